/*
 * Describes the delay chains of I/O pads: which kinds exist, how long a setting delays, and which
 * pad and terminal an atom's chain belongs to. The constant KINDS table is the centre;
 * cut_delay_chain_kind() looks a kind up there, and the delay calculation and the CUT_ATOM_IO
 * getters read its row. Answers about single pins, defaults, fine chains and timing models come
 * instead from the shared suite::delay_chain_config(), which has to be filled before they are
 * asked. Both utility classes are made through create_util(), which differ for a family without
 * I/O support: one returns null, the other an object with empty kind lists.
 */
#include "suite/fit/cut_delay_chain.h"

#include <algorithm>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_family.h"
#include "suite/dev/dev_data.h"
#include "suite/timing/fdi.h"

namespace {

// Assignment variables (suite/data/acf_variables.json) and paired boolean
// parameters (cga.h) of the kinds; the device booleans are per family in
// suite/data/parts.json. Kinds 15 and 294 are one chain under two numbers
// (older and newer input-register chains) and share their variable. The
// linked input chains 144, 145 and 146 come with device boolean 114 and
// have no assignment variable: only the resolution sets them.
const CUT_DELAY_CHAIN_KIND KINDS[] = {
    {CUT_DELAY_CHAIN_PAD_TO_CORE_0, 1260, 65519, 160, 7, true},
    {CUT_DELAY_CHAIN_PAD_TO_CORE_1, 1261, 65518, 161, 1, true},
    {CUT_DELAY_CHAIN_TCO, 1262, 65517, 162, 3, false},
    {CUT_DELAY_CHAIN_PAD_TO_INPUT_REGISTER, 1263, 65516, 163, 31, true},
    {CUT_DELAY_CHAIN_TCOE, 1264, 65515, 164, 3, false},
    {CUT_DELAY_CHAIN_NEW_PAD_TO_INPUT_REGISTER, 1263, 65514, 165, 31, true},
    {CUT_DELAY_CHAIN_PAD_TO_DDIO_REGISTER, 1265, 65513, 166, 31, true},
    {CUT_DELAY_CHAIN_LINKED_OUTPUT, 1266, 65512, 167, 15, false},
    {CUT_DELAY_CHAIN_LINKED_OE, 1267, 65511, 168, 15, false},
    {CUT_DELAY_CHAIN_D1, 0, 65510, 114, 15, true},
    {CUT_DELAY_CHAIN_D2, 0, 65509, 114, 7, true},
    {CUT_DELAY_CHAIN_D3_0, 0, 65508, 114, 7, true},
    {CUT_DELAY_CHAIN_LINKED_INPUT, 0, 65507, 114, 15, true},
    {CUT_DELAY_CHAIN_PLL_INPUT, 0, 0, 0, 63, true},
    {CUT_DELAY_CHAIN_PLL_FEEDBACK, 0, 0, 0, 63, true},
};

// The one list of supported families. CUT_ATOM_IO tests the number it is given, while
// CUT_DELAY_CHAIN_UTIL also tries the base family.
bool has_io_utility(int family) { return family == 28 || family == 48 || family == 50; }

}  // namespace

// ---- setting delays ----

namespace {

// Seconds to whole picoseconds, in single precision, rounded half away from
// zero.
int seconds_to_ps(double seconds) {
    // The pass through float is part of the result and can change the last digit. The cast cuts
    // toward zero, so half is added with the sign of the value: 2.6e-12 becomes 3.1 and then 3,
    // and -2.6e-12 becomes -3.
    const float v = static_cast<float>(seconds);
    const double ps = static_cast<double>(v) * 1.0e12;
    return static_cast<int>(ps >= 0 ? ps + 0.5 : ps - 0.5);
}

// Fast models are settled first, so the speed grade changes slow results only. Grades other than 6
// and 12 scale by 1.0.
double speed_grade_scaler(bool fast, int speed_grade, bool family_28_48) {
    if (fast) return family_28_48 ? 0.76 : 0.5;
    if (speed_grade == 6) return family_28_48 ? 1.14 : 1.125;
    if (speed_grade == 12) return family_28_48 ? 1.23 : 1.342;
    return 1.0;
}

}  // namespace

// Picks the cell by orientation and the entry by corner. A missing cell or a corner outside the
// table gives 0, and a negative entry is raised to 0, so the step is never negative.
int cut_delay_chain_step_ps(const DEV_DEVICE_DATA& data, bool horizontal, int corner) {
    auto it = data.cell_delay_ps.find(horizontal ? "IO_DELAY_CHAIN_H" : "IO_DELAY_CHAIN_V");
    if (it == data.cell_delay_ps.end() || corner < 0 || corner >= static_cast<int>(it->second.size())) return 0;
    return std::max(0, it->second[static_cast<std::size_t>(corner)]);
}

// Three rules, chosen by kind: ordinary kinds multiply a step from the cell table, kind 448 uses a
// fixed factor, and the linked kinds 430, 431 and 446 use a fixed step or a share of a cell delay,
// depending on family. Settings above the kind's maximum are clamped, and whatever cannot be
// worked out gives 0.
int cut_delay_chain_setting_ps(const DEV_DEVICE_DATA& data, std::uint32_t kind, std::uint32_t setting, int corner,
                               bool horizontal) {
    const CUT_DELAY_CHAIN_KIND* k = cut_delay_chain_kind(kind);
    const bool linked = kind == 430 || kind == 431 || kind == 446;
    // Kind 448 keeps its rule though the stand-in does not offer it.
    const std::uint32_t max = k ? k->max_setting : 0;
    // Only a kind with a table row has a maximum to clamp to. With a maximum of 7 and a step of 50
    // ps, setting 9 counts as 7 and gives 350 ps.
    if (k != nullptr) setting = std::min(setting, max);
    // Refusing a linked kind whose maximum is 0 also protects the division by max at the end of
    // this function.
    if (setting == 0 || (k == nullptr && !linked && kind != 448) || (linked && max == 0)) return 0;
    if (!linked && kind != 448) return static_cast<int>(setting) * cut_delay_chain_step_ps(data, horizontal, corner);

    const auto& models = data.part.timing_models;
    // From here on the corner indexes the part's timing models, not the cell table, so it needs
    // its own range check.
    if (corner < 0 || corner >= static_cast<int>(models.size())) return 0;
    const bool fast = models[static_cast<std::size_t>(corner)].type == 1;
    const std::uint32_t family = data.part.family;
    const bool family_28_48 = family == 28 || family == 48;
    const double scaler = speed_grade_scaler(fast, data.part.speed_grade, family_28_48);
    // The result is cut, not rounded: setting 10 in family 28 with a slow model at speed grade 6
    // is 10 * 3.298 * 1.14 = 37.6, returned as 37.
    if (kind == 448)
        return static_cast<int>(static_cast<double>(setting) * (family_28_48 ? 3.298 : 4.471) * scaler);
    // Outside families 28 and 48 a linked step is 72 ps before scaling. Setting 4 at grade 6 gives
    // 1.125 * 288 = 324 ps, and with a fast model 0.5 * 288 = 144 ps.
    if (!family_28_48) return static_cast<int>(scaler * (static_cast<double>(setting) * 72.0));
    // Half the kind's cell delay, shared out over the settings.
    const int cell_type = kind == 430 ? 209 : kind == 431 ? 211 : 207;
    // The scaler is not applied on this path; the corner takes effect through the timing model
    // that supplies the delay.
    const FDI_CELL_DELAY cell = FDI_TIMING_MODEL(&data, corner).get_cell_delay(cell_type, 0);
    const double rise = 0.5 * cell.get_delay(0, 0, 0);
    const double fall = 0.5 * cell.get_delay(3, 0, 0);
    // The slower edge decides. The product is formed in double before the division, so small
    // settings are not lost: with a cell delay of 1 ns and a maximum of 15, setting 3 gives 3 *
    // 500 / 15 = 100 ps.
    return std::max(seconds_to_ps(setting * rise / max), seconds_to_ps(setting * fall / max));
}

// ---- end setting delays ----

const CUT_DELAY_CHAIN_KIND* cut_delay_chain_kind(std::uint32_t kind) {
    // A null result means the kind has no row, and callers must test for it. The pointer refers to
    // the constant table, so it stays valid and must not be freed.
    for (const CUT_DELAY_CHAIN_KIND& k : KINDS)
        if (k.kind == kind) return &k;
    return nullptr;
}

bool cdb_atom_is_delay_chain_pad(const CDB_ATOM_NODE* atom) {
    return atom != nullptr && (atom->is_io_ibuf() || atom->is_io_obuf());
}

// Finds the I/O buffer by the atom's role: a buffer is its own pad, an input register is followed
// back along its D input, and an output or output-enable register forward from Q. Other atoms, and
// registers that lead to no buffer, give null.
CDB_ATOM_NODE* cdb_io_pad_of(const CDB_ATOM_NODE* atom) {
    if (atom == nullptr) return nullptr;
    if (cdb_atom_is_delay_chain_pad(atom)) return const_cast<CDB_ATOM_NODE*>(atom);
    if (atom->is_input_register()) {
        // Back through the chain of input registers to the buffer; the hop
        // limit stops at a loop of registers.
        const CDB_ATOM_NODE* at = atom;
        // The starting register counts, so a chain of eight registers still reaches its buffer,
        // while with nine the walk stops on the last register and the result is null.
        for (int hop = 0; hop < 8 && at != nullptr && at->is_input_register(); ++hop) {
            const CDB_ATOM_ITERM* d = at->get_input_term_by_type(CDB_IPORT_D, 0);
            const CDB_ATOM_OTERM* src = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
            at = src ? src->get_node() : nullptr;
        }
        return at != nullptr && at->is_io_ibuf() ? const_cast<CDB_ATOM_NODE*>(at) : nullptr;
    }
    if (atom->is_output_register() || atom->is_oe_register()) {
        const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(CDB_OPORT_Q, 0);
        if (q == nullptr) return nullptr;
        // Looks at direct sinks only, with no walk through further registers. The first output
        // buffer reached at its data or enable input is taken; one reached at another input is
        // passed over.
        for (const CDB_ATOM_ITERM* t : q->cfanout(CDB_TRAVERSE::FLATTEN))
            if (t->get_node()->is_io_obuf() && (t->get_port_type() == CDB_IPORT_I || t->get_port_type() == CDB_IPORT_OE))
                return t->get_node();
    }
    return nullptr;
}

bool cdb_pad_uses_padout_term(const CDB_ATOM_NODE* atom) { return atom != nullptr && atom->is_io_obuf(); }

// An output buffer is identified by its PADOUT terminal, any other atom by its O terminal.
CDB_ATOM_OTERM* cdb_pad_assignment_term(const CDB_ATOM_NODE* atom) {
    if (atom == nullptr) return nullptr;
    return atom->get_output_term_by_type(cdb_pad_uses_padout_term(atom) ? CDB_OPORT_PADOUT : CDB_OPORT_O, 0);
}

// ---- CUT_ATOM_IO ----

CUT_ATOM_IO::~CUT_ATOM_IO() = default;

bool CUT_ATOM_IO::is_available(int base_family) { return has_io_utility(base_family); }

CUT_ATOM_IO* CUT_ATOM_IO::create_util(void*, int base_family, bool flag) {
    suite::record("CUT_ATOM_IO::create_util", base_family, flag);
    // The object comes from new and passes to the caller, who must also expect null for a family
    // without support.
    return has_io_utility(base_family) ? new CUT_ATOM_IO(base_family) : nullptr;
}

int CUT_ATOM_IO::get_delay_chain_acf_variable(std::uint32_t kind) {
    const CUT_DELAY_CHAIN_KIND* k = cut_delay_chain_kind(kind);
    // A result of 0 is ambiguous: it stands for a kind without a row and for one whose row has no
    // variable, such as the linked input chain.
    return k ? k->acf_variable : 0;
}

std::uint32_t CUT_ATOM_IO::get_delay_chain_cga_bool_enum(std::uint32_t kind) {
    const CUT_DELAY_CHAIN_KIND* k = cut_delay_chain_kind(kind);
    return k ? k->cga_bool : 0;
}

int CUT_ATOM_IO::get_delay_chain_dev_bool_enum(std::uint32_t kind) {
    const CUT_DELAY_CHAIN_KIND* k = cut_delay_chain_kind(kind);
    return k ? k->dev_bool : 0;
}

// Only the number 28 itself gives 2; a family derived from it is not mapped to its base here.
int CUT_ATOM_IO::get_max_pad_to_core_delay_chains(int family) { return family == 28 ? 2 : 1; }

bool CUT_ATOM_IO::is_delay_chain_used(const CDB_ATOM_NODE* atom, std::uint32_t kind) const {
    const CUT_DELAY_CHAIN_KIND* k = cut_delay_chain_kind(kind);
    // The PLL pseudo kinds (no paired parameter) sit on no pad.
    if (k == nullptr || k->cga_bool == 0 || !cdb_atom_is_delay_chain_pad(atom)) return false;
    // Decided by the direction of the buffer alone: an input chain on an input buffer, an output
    // chain on an output buffer. No setting is read, so true does not mean that a delay is set.
    return k->input_side ? atom->is_io_ibuf() : atom->is_io_obuf();
}

// ---- CUT_DELAY_CHAIN_UTIL ----

CUT_DELAY_CHAIN_UTIL::CUT_DELAY_CHAIN_UTIL(int family) {
    // A family made on one of those (its base family) has their kinds.
    if (!has_io_utility(family) &&
        !has_io_utility(DEV_FAMILY_MANAGER::get_base_family_enum(static_cast<DEV_FAMILY_ENUM>(family))))
        return;
    // The two lists overlap without one containing the other: TCOE and the DDIO register chain are
    // only in m_user, while the linked, D and PLL kinds are only in m_auto.
    m_user = {CUT_DELAY_CHAIN_PAD_TO_CORE_0, CUT_DELAY_CHAIN_PAD_TO_CORE_1, CUT_DELAY_CHAIN_TCO,
              CUT_DELAY_CHAIN_PAD_TO_INPUT_REGISTER, CUT_DELAY_CHAIN_TCOE,
              CUT_DELAY_CHAIN_NEW_PAD_TO_INPUT_REGISTER, CUT_DELAY_CHAIN_PAD_TO_DDIO_REGISTER};
    m_auto = {CUT_DELAY_CHAIN_PAD_TO_CORE_0, CUT_DELAY_CHAIN_PAD_TO_CORE_1, CUT_DELAY_CHAIN_TCO,
              CUT_DELAY_CHAIN_PAD_TO_INPUT_REGISTER, CUT_DELAY_CHAIN_NEW_PAD_TO_INPUT_REGISTER,
              CUT_DELAY_CHAIN_LINKED_OUTPUT, CUT_DELAY_CHAIN_LINKED_OE, CUT_DELAY_CHAIN_LINKED_INPUT,
              CUT_DELAY_CHAIN_D1, CUT_DELAY_CHAIN_D2, CUT_DELAY_CHAIN_D3_0,
              CUT_DELAY_CHAIN_PLL_INPUT, CUT_DELAY_CHAIN_PLL_FEEDBACK};
}

CUT_DELAY_CHAIN_UTIL::~CUT_DELAY_CHAIN_UTIL() = default;

CUT_DELAY_CHAIN_UTIL* CUT_DELAY_CHAIN_UTIL::create_util(void*, int family) {
    suite::record("CUT_DELAY_CHAIN_UTIL::create_util", family);
    // Never null, unlike CUT_ATOM_IO::create_util(); the caller owns the object.
    return new CUT_DELAY_CHAIN_UTIL(family);
}

std::uint32_t CUT_DELAY_CHAIN_UTIL::get_default_delay_chain_setting(const CDB_ATOM_NODE* atom, std::uint32_t kind,
                                                                    int, int, const DEV_PAD* pad, const void*, bool,
                                                                    bool horizontal) const {
    // The pad may be null and is used, like the atom, for the journal entry only.
    std::string where = "null";
    if (pad != nullptr)
        where = std::to_string(pad->get_x()) + "," + std::to_string(pad->get_y()) + "," +
                std::to_string(pad->get_index());
    suite::record("CUT_DELAY_CHAIN_UTIL::get_default_delay_chain_setting", cdb_atom_label(atom), kind, where,
                  horizontal);
    const auto& defaults = suite::delay_chain_config().defaults;
    // The key is kind and orientation together, so a default for one orientation does not serve
    // the other. Without an entry the setting is 0.
    auto it = defaults.find({kind, horizontal});
    return it == defaults.end() ? 0 : it->second;
}

bool CUT_ATOM_IO::is_pll_compensated_pin(const CDB_ATOM_NODE* atom) const {
    // Atoms are matched by label, not by pointer, so the configured text must equal
    // cdb_atom_label() exactly; is_dqs() and is_dqsn() work alike.
    return atom != nullptr && suite::delay_chain_config().pll_compensated_atoms.count(cdb_atom_label(atom)) != 0;
}

CDB_ATOM_NODE* CUT_ATOM_IO::get_io_companion(const CDB_ATOM_NODE* atom) const {
    if (atom == nullptr || atom->get_parent_netlist() == nullptr) return nullptr;
    const auto& companions = suite::delay_chain_config().companions;
    auto it = companions.find(cdb_atom_label(atom));
    if (it == companions.end()) return nullptr;
    // The configured companion is only a label, so the nodes of the atom's parent netlist are
    // searched for it. The first match is returned, and null when none has that label.
    for (CDB_ATOM_NODE* a : atom->get_parent_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
        if (cdb_atom_label(a) == it->second) return a;
    return nullptr;
}

bool CUT_DELAY_CHAIN_UTIL::is_dqs(const CDB_ATOM_NODE* atom) const {
    return atom != nullptr && suite::delay_chain_config().dqs_atoms.count(cdb_atom_label(atom)) != 0;
}

bool CUT_DELAY_CHAIN_UTIL::is_dqsn(const CDB_ATOM_NODE* atom) const {
    return atom != nullptr && suite::delay_chain_config().dqsn_atoms.count(cdb_atom_label(atom)) != 0;
}

bool CUT_DELAY_CHAIN_UTIL::has_fine_delay_chain(std::uint32_t kind) const {
    return suite::delay_chain_config().fine_companions.count(kind) != 0;
}

std::uint32_t CUT_DELAY_CHAIN_UTIL::get_fine_delay_chain_type(std::uint32_t kind) const {
    const auto& fine = suite::delay_chain_config().fine_companions;
    auto it = fine.find(kind);
    // All bits set means that there is no fine chain; 0 is not used for this.
    return it == fine.end() ? 0xFFFFFFFFu : it->second;
}

bool CUT_DELAY_CHAIN_UTIL::is_excluded_from_delay_chain_table(std::uint32_t kind) const {
    const suite::DELAY_CHAIN_CONFIG& config = suite::delay_chain_config();
    if (config.table_excluded.count(kind) != 0) return true;
    // A fine chain is left out because it belongs to its coarse one. With an entry 5 -> 9, kind 9
    // is excluded and kind 5 stays, unless table_excluded names it.
    for (const auto& entry : config.fine_companions)
        if (entry.second == kind) return true;
    return false;
}

int CUT_DELAY_CHAIN_UTIL::get_num_timing_models() const {
    const auto& models = suite::delay_chain_config().timing_models;
    // The 2 must equal the length of MODELS in get_timing_models(), since callers use this count
    // to walk that array.
    return models.empty() ? 2 : static_cast<int>(models.size());
}

const CUT_TIMING_MODEL* CUT_DELAY_CHAIN_UTIL::get_timing_models() const {
    static const CUT_TIMING_MODEL MODELS[] = {CUT_TIMING_MODEL_SLOW, CUT_TIMING_MODEL_FAST};
    const auto& models = suite::delay_chain_config().timing_models;
    // A configured list is returned as a pointer into its vector, so it holds only until that
    // vector changes.
    return models.empty() ? MODELS : models.data();
}

// Both slow models share index 0. A value outside the enumeration gives -1, which must not be used
// as an index.
int CUT_DELAY_CHAIN_UTIL::get_dat_timing_model(CUT_TIMING_MODEL model) {
    switch (model) {
    case CUT_TIMING_MODEL_SLOW:
    case CUT_TIMING_MODEL_SLOW_ALT: return 0;
    case CUT_TIMING_MODEL_FAST: return 1;
    }
    return -1;
}

const char* CUT_DELAY_CHAIN_UTIL::get_timing_mondel_type_string(CUT_TIMING_MODEL model) {
    switch (model) {
    case CUT_TIMING_MODEL_SLOW: return "SLOW";
    case CUT_TIMING_MODEL_SLOW_ALT: return "SLOW_ALT";
    case CUT_TIMING_MODEL_FAST: return "FAST";
    }
    return "UNKNOWN";
}

namespace suite {

// Returned by reference, so whoever fills it changes what existing utility objects answer as well;
// they keep no copy of it.
DELAY_CHAIN_CONFIG& delay_chain_config() { return world_slot<DELAY_CHAIN_CONFIG>(); }

}  // namespace suite
