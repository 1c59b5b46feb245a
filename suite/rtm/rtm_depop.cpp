/*
 * Decides which core registers may be turned into interconnect registers, and turns them when
 * asked. One ordered refusal check feeds both the candidate list and the report, so the two agree
 * about a register as long as the netlist does not change between them. The forced step does not
 * consult that check: it tests just that the atom is a modifiable register, so a caller that wants
 * the refusals honoured has to pass the candidate list.
 */
#include "suite/rtm/rtm_depop.h"

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/legal/lchip.h"
#include "suite/msg/msg.h"
#include "suite/rdb/rdb.h"
#include "suite/rtm/rtm.h"
#include "suite/rtm/rtm_retime.h"
#include "suite/sym/ksym.h"
#include "suite/timing/tdc.h"

namespace suite {

namespace {

// The registers the question is asked of: core and I/O registers, not
// interconnect registers.
bool is_asked(const CDB_ATOM_NODE* atom) { return atom->is_ff() && !CUT_ATOM_UTIL::is_velp_marked_reg(atom); }

}  // namespace

bool rtm_is_retimer_locked(const CDB_ATOM_NODE* reg) {
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    if (a2c == nullptr) return false;
    // A missing metadata interface, a missing value and a value other than LOCKED all count as
    // unlocked.
    const KSYM value = a2c->get_atom_metadata(reg, KSYM::use(KSYM_NS_METADATA, "RETIMER_NO_TOUCH"));
    return value && value.name() == "LOCKED";
}

std::string rtm_depop_refusal(const CDB_ATOM_NODE* reg) {
    if (reg->get_mode() != CDB_MODE_FF) return "periphery register";
    if (!reg->is_modifiable()) return "not modifiable";
    if (rtm_is_retimer_locked(reg)) return "locked";
    const FITCC_ENV* env = FITCC_ENV::get_env();
    if (rtm_has_exact_location_constraint(env ? env->get_design() : nullptr, reg)) return "location constraint";
    const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
    if (d == nullptr || d->get_source(CDB_TRAVERSE::FLATTEN) == nullptr) return "no data input";
    if (!rtm_drives_only_data_and_clock(reg)) return "secondary signal";
    if (!LCHIP_VELP_MANAGER::supports_core_atom_clock(reg)) return "clock not global";
    return "";
}

std::vector<CDB_ATOM_NODE*> rtm_depop_candidates(RTM_ENV* env) {
    std::vector<CDB_ATOM_NODE*> out;
    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    const int max = cfg_get_int_value("suite_rtm_depop_max", -1);
    if (netlist == nullptr) return out;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        // The sign is tested first, because a cast of -1 would turn into a huge limit. A limit of
        // 0 gives an empty list, and a limit of 2 ends the walk once two registers are in.
        if (max >= 0 && out.size() >= static_cast<std::size_t>(max)) break;
        if (is_asked(atom) && rtm_depop_refusal(atom).empty()) out.push_back(atom);
    }
    return out;
}

bool rtm_force_depopulate(std::vector<CDB_ATOM_NODE*>& registers, TDC_ATOM_NETLIST_TAINT_MANAGER* taints) {
    bool all = true;
    for (CDB_ATOM_NODE* reg : registers) {
        // A skipped entry does not end the loop, so a false result can still come with registers
        // that were changed.
        if (reg == nullptr || !reg->is_ff() || !reg->is_modifiable()) {
            all = false;
            continue;
        }
        reg->set_mode(CDB_MODE_INTERCONNECT_REG);
        if (reg->get_location_index() != CDB_ATOM_UNPLACED) reg->clear_location();
        if (taints != nullptr) taints->taint_atom(reg->get_id());
        msg_local_debug("SUITE", 2, "depopulated %s\n", cdb_atom_label(reg).c_str());
    }
    return all;
}

void rtm_write_restriction_report(RTM_ENV* env, RDB_TABLE_OBJECT* table) {
    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    if (table == nullptr || netlist == nullptr) return;
    // The columns are set before the first row, so a netlist with no refusals still gives a table
    // with its headings.
    table->set_columns({"Register", "Reason"});
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!is_asked(atom)) continue;
        const std::string reason = rtm_depop_refusal(atom);
        if (!reason.empty()) table->add_row({cdb_atom_label(atom), reason});
    }
}

}  // namespace suite
