/*
 * Keeps the LUT-RAM utility and the register-packing hints in one per-world state struct, edits
 * the atom netlist for the design class, and turns netlist changes into rows of a fit report
 * table. The utility is deleted here when replaced or destroyed, and FMAIN_ENV is handed the same
 * pointer. Rows collect in FITCC_RDB_TABLE and reach the report's current folder through
 * write_rows, called from flush and from the destructor. The report pointer is taken at
 * construction, so the report has to outlive the table.
 */
#include "suite/fit/fitcc_utils.h"

#include <memory>
#include <sstream>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fmain.h"
#include "suite/hdb/hdb.h"
#include "suite/rdb/rdb.h"

namespace {

struct FITCC_UTILS_STATE {
    FITCC_LUT_RAM_UTILITY* lut_ram = nullptr;
    suite::INSTALLED<FITCC_REGISTER_PACKING_HINTS_FOR_VPR> hints;
};

FITCC_UTILS_STATE& state() { return suite::world_slot<FITCC_UTILS_STATE>(); }

// A path counts as taken if an atom or one of its output terminals bears it, as both kinds of name
// are compared by full hierarchical path. Without a netlist nothing is taken, so the first
// candidate wins.
bool name_taken(CDB_ATOM_NETLIST* netlist, const std::string& path) {
    if (netlist == nullptr) return false;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (atom->get_string_hpath() == path) return true;
        for (CDB_ATOM_OTERM* t : atom->oterms())
            if (t->get_instance_name() != nullptr && t->get_instance_name()->get_hpath_to_root() == path) return true;
    }
    return false;
}

}  // namespace

// ---- LUT-RAM, PDC, hints ---------------------------------------------------------

FITCC_LUT_RAM_UTILITY::FITCC_LUT_RAM_UTILITY(int mode)
    : LEDGER_OBJECT("FITCC_LUT_RAM_UTILITY", std::to_string(mode)), m_mode(mode) {}

FITCC_LUT_RAM_UTILITY* FITCC_LUT_RAM_UTILITY::create_utility(int mode) {
    suite::record("FITCC_LUT_RAM_UTILITY::create_utility", mode);
    FITCC_UTILS_STATE& st = state();
    // Deleting null does nothing, so the first call works too; pointers returned by an earlier
    // call are dead from here on.
    delete st.lut_ram;
    st.lut_ram = new FITCC_LUT_RAM_UTILITY(mode);
    FMAIN_ENV::set_lut_ram_utility(st.lut_ram);
    return st.lut_ram;
}

FITCC_LUT_RAM_UTILITY* FITCC_LUT_RAM_UTILITY::get_utility() { return state().lut_ram; }

void FITCC_LUT_RAM_UTILITY::destroy_utility() {
    suite::record("FITCC_LUT_RAM_UTILITY::destroy_utility");
    FITCC_UTILS_STATE& st = state();
    delete st.lut_ram;
    // Left dangling, the pointer would be deleted again by the next create_utility or
    // destroy_utility.
    st.lut_ram = nullptr;
}

void FITCC_ENV::set_register_packing_hints_for_vpr(FITCC_REGISTER_PACKING_HINTS_FOR_VPR* hints) {
    state().hints.set("FITCC_ENV::set_register_packing_hints_for_vpr", "FITCC_REGISTER_PACKING_HINTS_FOR_VPR", hints);
}

FITCC_REGISTER_PACKING_HINTS_FOR_VPR* FITCC_ENV::get_register_packing_hints_for_vpr() { return state().hints.get(); }

void FITCC_ENV::free_register_packing_hints_for_vpr() {
    suite::record("FITCC_ENV::free_register_packing_hints_for_vpr");
    delete get_register_packing_hints_for_vpr();
    // Assigning an empty slot drops the pointer and its remembered ledger entry together, without
    // a second journal line from set().
    state().hints = {};
}

void FITCC_ENV::set_atom_dup_util(FSAC_ATOM_DUP_UTILITY* util) {
    m_atom_dup_util = util;
    suite::record("FITCC_ENV::set_atom_dup_util", util ? "FSAC_ATOM_DUP_UTILITY" : "null");
}

void FITCC_ENV::set_lut_ram_conversion_util(FSAC_LUT_RAM_CONVERSION_UTIL* util) {
    m_lut_ram_conversion_util = util;
    suite::record("FITCC_ENV::set_lut_ram_conversion_util", util ? "FSAC_LUT_RAM_CONVERSION_UTIL" : "null");
}

// ---- Netlist changes of the design -----------------------------------------------

const HDB_INSTANCE_NAME* FITCC_DESIGN::create_unique_synthesized_name(const HDB_INSTANCE_NAME* base,
                                                                      const std::string& suffix, bool unique) {
    // A base named top|a with suffix dup gives top|a~dup; a null base leaves the suffix alone as
    // the stem.
    const std::string stem = (base ? base->get_hpath_to_root() + "~" : std::string()) + suffix;
    std::string path = stem;
    // If top|a~dup is taken, top|a~dup~1 is tried, then top|a~dup~2, built from the stem so that
    // numbers do not pile up. With unique false the loop is skipped and a name already in use may
    // be returned.
    for (int n = 1; unique && name_taken(get_atom_netlist(), path); ++n) path = stem + "~" + std::to_string(n);
    return HDB_INSTANCE_NAME::intern(path);
}

// ---- rapid recompile ----
void FITCC_DESIGN::cleanup_atom_before_deletion(std::uint32_t atom_id) {
    suite::record("FITCC_DESIGN::cleanup_atom_before_deletion", atom_id);
    // Works by id and drops just the location constraint; deleting the atom is left to the caller.
    remove_atom_location_constraint(atom_id);
}
// ---- end rapid recompile ----

// ---- interconnect-register depopulation ----
void FITCC_DESIGN::update_atom_info_for_high_fanout_depop() {
    suite::record("FITCC_DESIGN::update_atom_info_for_high_fanout_depop");
}
// ---- end interconnect-register depopulation ----

// ---- early retiming ----
void FITCC_DESIGN::reset_new_atom_list() { suite::record("FITCC_DESIGN::reset_new_atom_list"); }

void FITCC_DESIGN::update_atom_info_for_early_retime(std::vector<CDB_ATOM_NODE*>& atoms, bool flag) {
    suite::record("FITCC_DESIGN::update_atom_info_for_early_retime", std::to_string(atoms.size()) + " atoms", flag);
}
// ---- end early retiming ----

void FITCC_DESIGN::insert_fanout(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink) {
    // Journalled before the null test, so an attempt with a missing terminal is recorded although
    // no link is made.
    suite::record("FITCC_DESIGN::insert_fanout", cdb_terminal_label(source), cdb_terminal_label(sink));
    if (source != nullptr && sink != nullptr) source->insert_fanout(sink);
}

bool FITCC_DESIGN::break_connection_between_iterm_and_oterm(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink) {
    suite::record("FITCC_DESIGN::break_connection_between_iterm_and_oterm", cdb_terminal_label(source), cdb_terminal_label(sink));
    // A sink fed by some other source keeps its connection; true means that exactly this link was
    // cut.
    if (source == nullptr || sink == nullptr || sink->get_source() != source) return false;
    sink->disconnect_from_source();
    return true;
}

// ---- Report rows ---------------------------------------------------------------

FITCC_RDB_NETLIST_MOD::FITCC_RDB_NETLIST_MOD(const HDB_INSTANCE_NAME* name, const std::string& wysiwyg_type,
                                             int action, int list, int reason,
                                             const std::vector<std::uint32_t>& other_nodes)
    : m_name(name), m_wysiwyg(wysiwyg_type), m_action(action), m_list(list), m_reason(reason),
      m_other_nodes(other_nodes) {}

std::string FITCC_RDB_NETLIST_MOD::describe() const {
    std::ostringstream out;
    out << (m_name ? m_name->get_hpath_to_root() : std::string("null")) << ", " << m_wysiwyg << ", action "
        << m_action << ", list " << m_list << ", reason " << m_reason << ", nodes " << m_other_nodes.size()
        << ", oport ";
    // Ports are 32-bit unsigned values held in 64 bits, so -1 can mean unset without clashing with
    // a real port; port 0 prints as 0.
    if (m_output_port < 0)
        out << '-';
    else
        out << m_output_port;
    if (m_destination != nullptr) {
        out << ", to " << m_destination->get_hpath_to_root() << ", " << m_destination_wysiwyg << ", iport ";
        if (m_destination_port < 0)
            out << '-';
        else
            out << m_destination_port;
    }
    return out.str();
}

// ---- netlist-modification reasons (depopulation) ----
FITCC_RDB_TABLE::FITCC_RDB_TABLE(FITCC_ENV* env) {
    suite::record("FITCC_RDB_TABLE::FITCC_RDB_TABLE", env ? "env" : "null");
    CMP_FACADE* cmp = env != nullptr ? env->get_cmp() : nullptr;
    // Stays null without an environment or a compiler facade; write_rows then writes nothing,
    // though rows are still collected.
    m_report = cmp != nullptr ? cmp->get_rdb_report() : nullptr;
}

namespace {

std::string rdb_action_text(int action) {
    switch (action) {
        case 13: return "Placed and Routed";
        case 14: return "Placed but Not Routed";
        default: return std::to_string(action);
    }
}

// An unset port (-1) becomes an empty cell, port 0 becomes 0.
std::string rdb_port_text(std::int64_t port) { return port < 0 ? std::string() : std::to_string(port); }

std::string rdb_name_text(const HDB_INSTANCE_NAME* name) {
    return name != nullptr ? name->get_hpath_to_root() : std::string();
}

}  // namespace

FITCC_RDB_TABLE::~FITCC_RDB_TABLE() { write_rows(); }

void FITCC_RDB_TABLE::flush() {
    // Counts the rows held before they are cleared; the same number is journalled when there is no
    // report to write to.
    suite::journal_add(suite::journal_format("FITCC_RDB_TABLE::flush") + " -> " + std::to_string(m_rows.size()));
    write_rows();
    m_rows.clear();
}

void FITCC_RDB_TABLE::write_rows() {
    if (m_report == nullptr || m_rows.empty()) return;
    RDB_FOLDER* folder = m_report->get_current_folder();
    static const char* const TITLE = "Netlist Optimizations";
    RDB_TABLE_OBJECT* table = nullptr;
    // The kind is checked before the cast because another sort of object could bear the same
    // title; it is then passed over and a new table is added.
    if (RDB_OBJECT* found = folder->find(TITLE); found != nullptr && found->get_kind() == RDB_OBJECT::TABLE)
        table = static_cast<RDB_TABLE_OBJECT*>(found);
    if (table == nullptr) {
        auto made = std::make_unique<RDB_TABLE_OBJECT>(
            TITLE, std::vector<std::string>{"Node", "Node Type", "Output Port", "Destination Node", "Destination Type",
                                            "Destination Port", "Action", "List", "Reason"});
        made->set_creator_module("FIT");
        table = static_cast<RDB_TABLE_OBJECT*>(folder->add(std::move(made)));
    }
    // Cells follow the column order given above, so a change to one needs the same change to the
    // other.
    for (const FITCC_RDB_NETLIST_MOD& row : m_rows)
        table->add_row({rdb_name_text(row.get_name()), row.get_wysiwyg_type(), rdb_port_text(row.get_output_port()),
                        rdb_name_text(row.get_destination_node()), row.get_destination_wysiwyg_type(),
                        rdb_port_text(row.get_destination_input_port()), rdb_action_text(row.get_action()),
                        std::to_string(row.get_list()), std::to_string(row.get_reason())});
}

void FITCC_RDB_TABLE::set_algorithm(int algorithm) {
    suite::record("FITCC_RDB_TABLE::set_algorithm", algorithm);
    m_algorithm = algorithm;
}

void FITCC_RDB_TABLE::push_reason(int reason) {
    suite::record("FITCC_RDB_TABLE::push_reason", reason);
    m_reasons.push_back(reason);
}

void FITCC_RDB_TABLE::pop_reason() {
    suite::record("FITCC_RDB_TABLE::pop_reason");
    // Calling pop_back on an empty vector is undefined, so an unmatched pop is recorded and
    // otherwise ignored.
    if (!m_reasons.empty()) m_reasons.pop_back();
}
// ---- end netlist-modification reasons ----

void FITCC_RDB_TABLE::add_netlist_modification(const FITCC_RDB_NETLIST_MOD& row) {
    // The row is stored as given; the algorithm and the reason stack are not merged into it, so
    // its maker must supply the reason.
    suite::record("FITCC_RDB_TABLE::add_netlist_modification", row.describe());
    m_rows.push_back(row);
}

void FITCC_PERIPHERY_FLOW::flush_atom_mod_report() { suite::record("FITCC_PERIPHERY_FLOW::flush_atom_mod_report"); }

bool FITCC_PDC_UTILITY::extra_effort_pdc_is_on() {
    return suite::record_bool("FITCC_PDC_UTILITY::extra_effort_pdc_is_on", false);
}

void FITCC_PDC_UTILITY::load_signal_activity_data() { suite::record("FITCC_PDC_UTILITY::load_signal_activity_data"); }
