// I/O setting edits of FTCL_ECO_BASIC: the current strength and the delay
// chains of a pin's pad, and the slew rate of the output buffer that drives
// it. Each edit checks the node and the value before it changes anything.
#include <cstdint>
#include <optional>
#include <string>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_basic.h"
#include "fitter/ftcl/ftcl_eco_msgs.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/cdb/cdb_io_pad.h"
#include "suite/cdb/cga.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut_legality.h"
#include "suite/hdb/acf.h"
#include "suite/msg/msg_post.h"
#include "suite/sym/dstr.h"
#include "suite/tcl/vtcl.h"

namespace {

// Each delay chain: its atom parameter, the label of messages and rows, the
// pad side it needs and the range variable of the assignment library.
struct DELAY_CHAIN_ROW {
    FTCL_ECO_DELAY_CHAIN_TYPE type;
    // Text for the debug trace, returned by delay_chain_type_to_string; the separate label below
    // is what the range error and the change row show.
    const char* name;
    // Plain integer code: the read takes it as it is, while each write wraps it in
    // CGA_UINT_DATA_ENUM.
    std::uint32_t parameter;
    const char* label;
    // True asks for an output or bidirectional pad, false for an input or bidirectional one, so a
    // bidirectional pad passes for either kind of chain.
    bool output_side;
    int range_variable;
};
// Rows are found by their type and not by position, so their order is free. The three input-side
// rows share range variable 1139 and so accept the same limits.
constexpr DELAY_CHAIN_ROW DELAY_CHAINS[] = {
    {FTCL_ECO_DELAY_CHAIN_TYPE::INPUT, "INPUT", CGA_UINT_INPUT_DELAY_CHAIN, "Input Delay Chain", false, 1139},
    {FTCL_ECO_DELAY_CHAIN_TYPE::OUTPUT, "OUTPUT", CGA_UINT_OUTPUT_DELAY_CHAIN, "Output Delay Chain", true, 1140},
    {FTCL_ECO_DELAY_CHAIN_TYPE::OE, "OE", CGA_UINT_OE_DELAY_CHAIN, "OE Delay Chain", true, 1141},
    {FTCL_ECO_DELAY_CHAIN_TYPE::IO_12_LANE_INPUT_DATA, "IO_12_LANE_INPUT_DATA",
     CGA_UINT_IO_12_LANE_INPUT_DATA_DELAY_CHAIN, "IO_12_LANE Input Data Delay Chain", false, 1139},
    {FTCL_ECO_DELAY_CHAIN_TYPE::IO_12_LANE_INPUT_STROBE, "IO_12_LANE_INPUT_STROBE",
     CGA_UINT_IO_12_LANE_INPUT_STROBE_DELAY_CHAIN, "IO_12_LANE Input Strobe Delay Chain", false, 1139},
};
// The assignment library is asked for the ranges of this family whatever the
// design's family is.
constexpr int DELAY_CHAIN_RANGE_FAMILY = 72;

// Walks the table and returns a pointer into it, valid for the whole run. An integer cast to the
// enum without a matching row, such as 7, gives null, which both callers handle.
const DELAY_CHAIN_ROW* delay_chain_row(FTCL_ECO_DELAY_CHAIN_TYPE type) {
    for (const DELAY_CHAIN_ROW& row : DELAY_CHAINS)
        if (row.type == type) return &row;
    return nullptr;
}

}  // namespace

// Tests the engine and the inner object behind get_vcm() together, because the edits go on to use
// both without a test of their own.
FTCL_ECO_VCM* ftcl_eco_basic_engine() {
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    KORVANE_CHECK_TEXT(vcm != nullptr && vcm->get_vcm() != nullptr, "vcm");
    return vcm;
}

// A value put back by hand would leave a parameter set that was absent
// before, so a failed edit goes back to its checkpoint instead.
void ftcl_eco_basic_roll_back(FTCL_ECO_VCM* vcm, std::uint64_t checkpoint) {
    // An unchanged id means that nothing was journalled since the edit began, so there is nothing
    // to restore. The restore's own result is dropped: the edit has already failed and reports
    // false either way.
    if (vcm->get_checkpoint_id() != checkpoint) (void)vcm->restore_checkpoint(checkpoint);
}

namespace {

// Last gate of each setting edit, reached also when the value was already set. Only
// VCM_IMPLEMENT_STATUS_OK counts as success; any other status takes the design back to the id that
// the edit read at its start.
bool legalize_or_roll_back(FTCL_ECO_VCM* vcm, FTCL_ECO_VCM::CHECKPOINT_ID id) {
    if (legalize(vcm, nullptr).status == VCM_IMPLEMENT_STATUS_OK) return true;
    ftcl_debug(2, "Legalization failed");
    ftcl_eco_basic_roll_back(vcm, id);
    return false;
}

// The pad of a pin: an output pin's driver, an input or bidirectional pin's
// first fan-out; null when the pin has none. Other nodes stay themselves.
CDB_ATOM_NODE* pin_to_pad(CDB_ATOM_NODE* node) {
    // Lets the user name the pad directly instead of the pin. The result is not proven to be a
    // pad, so callers still test it.
    if (!node->is_port()) return node;
    CDB_ATOM_NODE* pad = nullptr;
    if (node->is_output()) {
        // Walks backwards from data input 0 to the node that drives it. A missing terminal or a
        // missing source both end in null rather than a dereference.
        const CDB_ATOM_ITERM* in = node->get_input_term_by_type(CDB_IPORT_D, 0);
        const CDB_ATOM_OTERM* src = in != nullptr ? in->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        pad = src != nullptr ? src->get_node() : nullptr;
    } else if (node->is_input() || node->is_bidir()) {
        const CDB_ATOM_OTERM* out = node->get_output_term_by_type(CDB_OPORT_PORTOUT, 0);
        if (out != nullptr)
            for (const CDB_ATOM_ITERM* t : out->cfanout(CDB_TRAVERSE::FLATTEN)) {
                // Only the first fan-out counts; further ones are not looked at.
                pad = t->get_node();
                break;
            }
    } else {
        // A port with none of the three directions is handed back unchanged and left to the
        // caller's pad test.
        return node;
    }
    if (pad != nullptr) ftcl_debug(2, "pad is %s", pad->get_string_hpath().c_str());
    return pad;
}

// Called only after legalization has succeeded, so an edit that was rolled back leaves no row. The
// row carries the name the user gave, not that of the pad found behind it.
void record_io_row(const std::string& pin, const char* label, const std::string& before, const std::string& after) {
    record_eco_change(make_io_setting_change_table(pin, label, before, after), vtcl_is_ipc_sh_mode());
}

}  // namespace

// Resolves the name to a pad, checks the value's text, sets the parameter through the change
// engine, then checks legality, legalizes and records the change. The refusals before the
// parameter is set need no rollback, since nothing has been changed by then.
bool FTCL_ECO_BASIC::modify_current_strength(const std::string& pin, const std::string& value) {
    ftcl_debug(2, "ECO: modify_current_strength - pin(%s), val=%s", pin.c_str(), value.c_str());
    FTCL_ECO_VCM* vcm = ftcl_eco_basic_engine();
    // Must be read before the first parameter write, as this id is the state that every later
    // failure returns to.
    const FTCL_ECO_VCM::CHECKPOINT_ID id = vcm->get_checkpoint_id();
    CDB_ATOM_NODE* node = find_atom(pin, false);
    if (node == nullptr) return false;
    CDB_ATOM_NODE* pad = pin_to_pad(node);
    if (pad == nullptr || !pad->is_io() || !cdb_atom_is_pad(pad)) {
        post_message_now(make_EFTCL_ECO_INVALID_IO_TYPE("Current Strength", "I/O"));
        return false;
    }
    // The text has to be a known strength name before it is converted further down, so the
    // conversion never sees an unknown one.
    if (!dstr_exists_dev_current_strength_enum_by_string(value.c_str())) {
        ftcl_debug(2, "ECO: invalid current strength value (%s), will need to promote this to an error",
                   value.c_str());
        post_message_now(make_EFTCL_ECO_INVALID_CURRENT_STRENGTH_VALUE());
        return false;
    }
    // The result of the read is ignored, so this start value stands as the old strength if the
    // read fills nothing in.
    std::uint32_t old_value = DEV_CURRENT_STRENGTH_INVALID;
    (void)cga_current_interface()->get_enum_data(pad, CGA_ENUM_CURRENT_STRENGTH, &old_value);
    const DEV_CURRENT_STRENGTH_ENUM old_strength = static_cast<DEV_CURRENT_STRENGTH_ENUM>(old_value);
    const DEV_CURRENT_STRENGTH_ENUM new_strength = dstr_get_dev_current_strength_enum_by_string(value.c_str());
    const auto parameter = static_cast<CGA_ENUM_DATA_ENUM>(CGA_ENUM_CURRENT_STRENGTH);
    if (new_strength == old_strength) {
        ftcl_debug(2, "ECO: Orig current strength value is the same as %s, doing nothing. ", value.c_str());
    } else {
        // The parameter is written before the check because check_io_atom_legality receives only
        // the atom and judges it with the settings it holds at that moment.
        vcm->get_vcm()->set_atom_parameter(pad, parameter, new_strength);
        if (!check_io_atom_legality(pad)) {
            vcm->get_vcm()->set_atom_parameter(pad, parameter, old_strength);
            ftcl_eco_basic_roll_back(vcm, id);
            return false;
        }
    }
    // Runs for an unchanged value too, and the row then shows the same strength before and after.
    if (!legalize_or_roll_back(vcm, id)) return false;
    record_io_row(pin, "Current Strength", dstr_get_user_string(old_strength), dstr_get_user_string(new_strength));
    return true;
}

// Follows the same path as modify_current_strength, with the table row supplying the parameter,
// the pad side, the label and the range. The trace line may print the type before it is looked up,
// because an unknown code has a printable name.
bool FTCL_ECO_BASIC::modify_delay_chain(const std::string& pin, int value, FTCL_ECO_DELAY_CHAIN_TYPE type) {
    ftcl_debug(2, "ECO: modify_delay_chain - pin(%s), val=%d, type=(%s)", pin.c_str(), value,
               delay_chain_type_to_string(type));
    const DELAY_CHAIN_ROW* row = delay_chain_row(type);
    // A code outside the table names no parameter: nothing to change.
    if (row == nullptr) return false;
    FTCL_ECO_VCM* vcm = ftcl_eco_basic_engine();
    const FTCL_ECO_VCM::CHECKPOINT_ID id = vcm->get_checkpoint_id();
    CDB_ATOM_NODE* node = find_atom(pin, false);
    if (node == nullptr) return false;
    CDB_ATOM_NODE* pad = pin_to_pad(node);
    if (pad == nullptr || !pad->is_io() || !cdb_atom_is_pad(pad)) {
        ftcl_debug(2, "ECO: This is not a pin or a pad, need to promote this to an error");
        post_message_now(make_EFTCL_ECO_INVALID_IO_TYPE("Delay Chain", "I/O"));
        return false;
    }
    // The side is tested before the value, so a wrong pad is reported as such even when the value
    // is out of range as well.
    if (row->output_side && !cdb_pad_is_output(pad) && !cdb_pad_is_bidir(pad)) {
        ftcl_debug(2, "ECO: Not an output or bidir, promote to an error");
        post_message_now(make_EFTCL_ECO_INVALID_IO_TYPE("Delay Chain", "output or bidir"));
        return false;
    }
    if (!row->output_side && !cdb_pad_is_input(pad) && !cdb_pad_is_bidir(pad)) {
        ftcl_debug(2, "ECO: Not an input or bidir, promote to an error");
        post_message_now(make_EFTCL_ECO_INVALID_IO_TYPE("Delay Chain", "input or bidir"));
        return false;
    }
    // The lookup's result is ignored; if it fills neither limit, both stay 0 and only the value 0
    // is accepted.
    int min = 0;
    int max = 0;
    (void)acf_get_integer_range_for_variable(DELAY_CHAIN_RANGE_FAMILY, row->range_variable, &min, &max);
    // Both limits are inclusive: with a range of 0 to 7, 7 passes and 8 is refused. Testing the
    // signed value here, with a lower limit of 0, also stops -1 before the unsigned cast below
    // would turn it into 4294967295.
    if (value < min || value > max) {
        ftcl_eco_post_error("ECO: The specified %s value %d is invalid. It must be an integer ranging from %d to %d.",
                            row->label, value, min, max);
        return false;
    }
    std::uint32_t old_value = 0;
    (void)cga_current_interface()->get_uint_data(pad, row->parameter, &old_value);
    const auto new_value = static_cast<std::uint32_t>(value);
    if (old_value != new_value) {
        vcm->get_vcm()->set_atom_parameter(pad, CGA_UINT_DATA_ENUM{row->parameter}, new_value);
        if (!check_io_atom_legality(pad)) {
            vcm->get_vcm()->set_atom_parameter(pad, CGA_UINT_DATA_ENUM{row->parameter}, old_value);
            ftcl_eco_basic_roll_back(vcm, id);
            return false;
        }
        // Only the plain input chain has this linked parameter, which takes the same value. It is
        // written after the atom check has passed and only when the value really changed; if
        // legalization then fails, the checkpoint undoes both writes.
        if (type == FTCL_ECO_DELAY_CHAIN_TYPE::INPUT)
            vcm->get_vcm()->set_atom_parameter(pad, CGA_UINT_DATA_ENUM{CGA_UINT_INPUT_DELAY_CHAIN_LINKED}, new_value);
    } else {
        ftcl_debug(2, "Doing nothing. Values are the same");
    }
    if (!legalize_or_roll_back(vcm, id)) return false;
    record_io_row(pin, row->label, std::to_string(old_value), std::to_string(new_value));
    return true;
}

// Unlike the other two settings, this one is stored on the output buffer behind the pad, so the
// edit needs both atoms: the buffer to write to and the pad to reach it and to be checked with it.
bool FTCL_ECO_BASIC::modify_slew_rate(const std::string& pin, int value) {
    ftcl_debug(2, "ECO: modify_slew_rate - pin(%s), val=%d", pin.c_str(), value);
    FTCL_ECO_VCM* vcm = ftcl_eco_basic_engine();
    const FTCL_ECO_VCM::CHECKPOINT_ID id = vcm->get_checkpoint_id();
    // Holds whatever node the name finds, possibly a pin; the step below replaces an output or
    // bidirectional pin by its pad, which may be null.
    CDB_ATOM_NODE* pad = find_atom(pin, false);
    if (pad == nullptr) return false;
    // A bidirectional pin has an output side too: the label promises it.
    if (pad->is_port() && (pad->is_output() || pad->is_bidir())) pad = pin_to_pad(pad);
    // Stays null for a missing pad, a node that is no pad, a pad without an output side or one
    // without a buffer, so a single test below refuses all these cases with one message.
    CDB_ATOM_NODE* obuf = nullptr;
    if (pad != nullptr && cdb_atom_is_pad(pad) && (cdb_pad_is_output(pad) || cdb_pad_is_bidir(pad)))
        obuf = cdb_pad_output_buffer(pad);
    if (obuf == nullptr) {
        ftcl_debug(2, "ECO: This is not an output pad, need to promote this to an error");
        post_message_now(make_EFTCL_ECO_INVALID_IO_TYPE("Slew Rate", "output or bidir"));
        return false;
    }
    // Appears as the old value in the change row if the read fills nothing in.
    std::int32_t old_value = -1;
    (void)cga_current_interface()->get_int_data(obuf, CGA_INT_SLEW_RATE, &old_value);
    ftcl_debug(2, "ECO: obuf is %s, orig slew rate = %d", obuf->get_string_hpath().c_str(), old_value);
    const auto parameter = static_cast<CGA_INT_DATA_ENUM>(CGA_INT_SLEW_RATE);
    if (old_value != value) {
        vcm->get_vcm()->set_atom_parameter(obuf, parameter, value);
        // The buffer's new setting has to be legal for the pad as well. The pad is not checked
        // once the buffer has failed.
        if (!check_io_atom_legality(obuf) || !check_io_atom_legality(pad)) {
            vcm->get_vcm()->set_atom_parameter(obuf, parameter, old_value);
            ftcl_eco_basic_roll_back(vcm, id);
            return false;
        }
    } else {
        ftcl_debug(2, "ECO: Orig slew rate value is the same as %d, doing nothing. ", value);
    }
    if (!legalize_or_roll_back(vcm, id)) return false;
    record_io_row(pin, "Slew Rate", std::to_string(old_value), std::to_string(value));
    return true;
}

// Builds a new checker for each call from the current facade. Without a facade it still runs, with
// DEV_FAMILY_INVALID and a null project namespace for the message limit.
bool FTCL_ECO_BASIC::check_io_atom_legality(CDB_ATOM_NODE* node) {
    CMP_FACADE* facade = KCU_FACADE_UTIL::get_instance()->get_facade();
    const DEV_FAMILY_ENUM family = facade != nullptr ? facade->get_device_family() : DEV_FAMILY_INVALID;
    const std::optional<int> limit = cut_get_drc_detail_message_limit_from_global_namespace(
        facade != nullptr ? facade->get_project_namespace() : nullptr);
    CUT_ATOM_LEGALITY legality(family, limit);
    // Has to be set before check_atom, which runs on this same object.
    legality.set_post_fit_mode(true);
    return legality.check_atom(node, 2);
}

// Takes ownership: the pointer is dead after the call, so callers pass a freshly made message and
// keep no copy. Null is accepted and does nothing.
void FTCL_ECO_BASIC::post_message_now(MSG_POST* message) {
    if (message == nullptr) return;
    // The report is cleared before posting, so the message goes out without one.
    message->set_report(nullptr);
    message->post();
    delete message;
}

// Never returns null, so the result can go straight into a "%s" format. The text is a literal that
// the caller must not free.
const char* FTCL_ECO_BASIC::delay_chain_type_to_string(FTCL_ECO_DELAY_CHAIN_TYPE type) {
    const DELAY_CHAIN_ROW* row = delay_chain_row(type);
    return row != nullptr ? row->name : "UNKNOWN";
}
