/*
 * Answers yes/no questions about a device part and about single atoms, and writes an atom netlist
 * out as text or as a JSON subgraph. The part predicates hold no state: each call rebuilds a
 * VELP_CONFIG from part features, settings and the overrides, then picks one field, so a changed
 * setting or override shows at the next call. The atom queries read only the atom or terminal they
 * get, and build on each other, as the simple-register test does on the periphery test. The dump
 * functions share one text generator and differ in how they find the netlist and what they
 * journal.
 */
#include "suite/fit/cut.h"

#include <map>
#include <sstream>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/fio.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/arch.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"

namespace suite {

// Handed out by reference so that a caller can set or reset single fields; velp_config() reads
// them afresh on each call.
VELP_OVERRIDES& velp_overrides() { return world_slot<VELP_OVERRIDES>(); }

// Works in two passes: derive each value from features and settings, then lay the overrides on
// top. Later lines read fields set earlier in c, so velp_device must come before retimer_enabled,
// and both before the values that depend on them.
VELP_CONFIG velp_config(const std::string& part) {
    const std::string name = part.empty() ? fitcc_current_design().part : part;
    // With no part name, or a name that is not found, record stays null and each feature counts as
    // absent.
    const DEV_PART_RECORD* record = name.empty() ? nullptr : dev_find_part(name);
    auto feature = [&](const char* f) { return record != nullptr && record->has_feature(f); };
    auto on = [](const char* setting, bool fallback) { return cfg_is_on(setting, fallback) != VANDREL_FALSE; };

    VELP_CONFIG c;
    // The feature is only the default here, so the setting can turn the value on for a part
    // without the feature, or off for one with it.
    c.velp_device = on("suite_velp_device", feature("interconnect_registers"));
    // Here the retimer feature is a hard condition: no setting can replace it. The force setting
    // wins over suite_velp_retimer, since both tests must pass.
    c.retimer_enabled = c.velp_device && feature("retimer") && !on("force_disable_vela_retimer", false) &&
                        on("suite_velp_retimer", true);
    c.fast_forward_emulate = on("suite_velp_fast_forward_emulate", false);
    c.debugging_flow = on("suite_velp_debugging_flow", false);
    c.depopulation = c.retimer_enabled && on("suite_velp_depopulation", true);
    // Not tied to the retimer, unlike depopulation above: it can be on while retimer_enabled is
    // false.
    c.depopulation_by_instance = on("suite_velp_depopulation_by_instance", false);
    c.early_retiming = c.retimer_enabled && feature("early_retiming") && on("suite_velp_early_retiming", true);
    c.rfpar = c.retimer_enabled && on("suite_velp_rfpar", false);
    c.vela_aware_optimize_timing = c.velp_device && on("suite_velp_vela_aware_optimize_timing", true);

    // Overrides come last and touch just their own field; nothing is derived again. Overriding
    // velp_device to false leaves a derived retimer_enabled of true as it is, so a test that wants
    // both off must set both.
    const VELP_OVERRIDES& o = velp_overrides();
    auto apply = [](bool& value, const std::optional<bool>& given) {
        // An empty optional keeps the derived value, while an optional holding false does replace
        // it; hence the test for presence and not for the value.
        if (given) value = *given;
    };
    apply(c.velp_device, o.velp_device);
    apply(c.retimer_enabled, o.retimer_enabled);
    apply(c.fast_forward_emulate, o.fast_forward_emulate);
    apply(c.debugging_flow, o.debugging_flow);
    apply(c.depopulation, o.depopulation);
    apply(c.depopulation_by_instance, o.depopulation_by_instance);
    apply(c.early_retiming, o.early_retiming);
    apply(c.rfpar, o.rfpar);
    apply(c.vela_aware_optimize_timing, o.vela_aware_optimize_timing);
    return c;
}

namespace {

// The first argument selects the input or the output port names, so the two helpers must not be
// swapped.
std::string iport_name(const CDB_ATOM_ITERM* t) { return cdb_vocabulary_port_label(true, t->get_port_type()); }
std::string oport_name(const CDB_ATOM_OTERM* t) { return cdb_vocabulary_port_label(false, t->get_port_type()); }

std::string iport_label(const CDB_ATOM_ITERM* t) {
    return iport_name(t) + "[" + std::to_string(t->get_literal_index()) + "]";
}

}  // namespace

// Walks the flattened node list once and prints each atom with its terminals below it. A null
// netlist gives an empty text, not a header.
std::string cut_atom_dump_text(CDB_ATOM_NETLIST* netlist) {
    std::ostringstream out;
    if (netlist == nullptr) return out.str();
    const CDB_ATOM_BLACKBOX* box = netlist->get_parent_blackbox();
    out << "netlist " << (box ? cdb_atom_label(box) : std::string("top")) << '\n';
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        out << atom->get_id() << ' ' << cdb_vocabulary_kind(atom->get_kind()).name << ' ' << cdb_atom_label(atom) << " loc=";
        // The unplaced marker is tested first so that it is never printed as a number. An atom at
        // index 12, element 3 prints "loc=12/3".
        if (atom->get_location_index() == CDB_ATOM_UNPLACED)
            out << '-';
        else
            out << atom->get_location_index() << '/' << atom->get_location_element();
        out << '\n';
        for (CDB_ATOM_ITERM* t : atom->iterms()) {
            out << "  " << iport_label(t) << " <- ";
            // A source is looked for before the tie, so a terminal that has both is shown with its
            // source; "open" is left for one with neither.
            if (const CDB_ATOM_OTERM* src = t->get_source())
                out << cdb_terminal_label(src);
            else if (t->get_tie() == CDB_ATOM_TIE_VCC)
                out << "VCC";
            else if (t->get_tie() == CDB_ATOM_TIE_GND)
                out << "GND";
            else
                out << "open";
            out << '\n';
        }
        // The number counts local fanouts, not sinks across the hierarchy.
        for (CDB_ATOM_OTERM* t : atom->oterms())
            out << "  " << oport_name(t) << '[' << t->get_literal_index() << "] -> " << t->get_number_of_local_fanouts()
                << " fanouts\n";
    }
    return out.str();
}

}  // namespace suite

// ---- Vela predicates --------------------------------------------------------------

namespace {
// A null facade becomes the empty name, which velp_config() resolves to the current design's part.
// This is how the predicates below accept null.
std::string part_of(CMP_FACADE* cmp) { return cmp ? cmp->get_part_name() : std::string(); }
}  // namespace

bool CUT_DEV_VELP_UTIL::is_velp_device(CMP_FACADE* cmp, int) { return suite::velp_config(part_of(cmp)).velp_device; }

bool CUT_DEV_VELP_UTIL::is_vela_retimer_enabled(CMP_FACADE* cmp) {
    return suite::velp_config(part_of(cmp)).retimer_enabled;
}

// The disabled test comes first, so emulation matters only with the retimer on: retimer_enabled
// false and fast_forward_emulate true still give 1, not 2.
int CUT_DEV_VELP_UTIL::get_vela_retimer_state(CMP_FACADE* cmp) {
    const suite::VELP_CONFIG c = suite::velp_config(part_of(cmp));
    if (!c.retimer_enabled) return CUT_VELA_RETIMER_DISABLED;
    return c.fast_forward_emulate ? CUT_VELA_RETIMER_FAST_FORWARD_EMULATE : CUT_VELA_RETIMER_ENABLED;
}

// Needs no facade: this value comes from a setting and its override alone, so the part makes no
// difference.
bool CUT_DEV_VELP_UTIL::is_vela_retimer_fast_forward_emulate_enabled() {
    return suite::velp_config().fast_forward_emulate;
}

bool CUT_DEV_VELP_UTIL::is_vela_retimer_debugging_flow_enabled() { return suite::velp_config().debugging_flow; }

bool CUT_DEV_VELP_UTIL::is_velp_depopulation_enabled(CMP_FACADE* cmp, CDB_ATOM_NETLIST*) {
    return suite::velp_config(part_of(cmp)).depopulation;
}

bool CUT_DEV_VELP_UTIL::is_velp_depopulation_enabled_by_instance(CMP_FACADE* cmp, CDB_ATOM_NETLIST*) {
    return suite::velp_config(part_of(cmp)).depopulation_by_instance;
}

bool CUT_DEV_VELP_UTIL::is_early_retiming_enabled(CMP_FACADE* cmp) {
    return suite::velp_config(part_of(cmp)).early_retiming;
}

bool CUT_DEV_VELP_UTIL::is_rfpar_enabled(CMP_FACADE* cmp, CDB_ATOM_NETLIST*) {
    return suite::velp_config(part_of(cmp)).rfpar;
}

// ---- resynthesis ----
bool CUT_DEV_VELP_UTIL::is_vela_aware_optimize_timing_enabled() { return suite::velp_config().vela_aware_optimize_timing; }
// ---- end resynthesis ----

// ---- final placement checks ----

bool CUT_DEV_VELP_UTIL::is_velp_gid(const DYGR_DIE_INFO* die, DEV_GID id) {
    // The kind of gid is checked before the route lookup, so that is_velp_capable() is asked about
    // routing gids only.
    if (die == nullptr || !dev_is_route_gid(id)) return false;
    return die->get_route_info()->is_velp_capable(id);
}

namespace {
// The caller passes the level at which this clear acts. A tie to the other level, or a terminal
// the atom does not have, counts as not in use.
bool clear_in_use(const CDB_ATOM_NODE* atom, std::uint32_t port_type, CDB_ATOM_TIE active) {
    const CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(port_type, 0);
    return iterm != nullptr && (iterm->is_connected() || iterm->get_tie() == active);
}
}  // namespace

bool CUT_VELP_UTIL::is_ff_bypassed(const CDB_ATOM_NODE* atom) {
    if (atom == nullptr || !atom->is_ff()) return false;
    const CGA_INTERFACE* cga = cga_current_interface();
    bool bypassed = false;
    // The mark counts only when the read succeeds. Without a parameter interface, or when the read
    // fails, the register is taken as not bypassed.
    return cga != nullptr && cga->get_bool_data(atom, CGA_BOOL_BYPASS, &bypassed) && bypassed;
}

// The null test must stay ahead of is_periphery_ff(), which reads the atom without checking it.
bool CUT_VELP_UTIL::is_ff_atom_a_simple_ff(const CDB_ATOM_NODE* atom) {
    if (atom == nullptr || !atom->is_ff() || CUT_ATOM_UTIL::is_periphery_ff(atom)) return false;
    // The active levels differ: CLRN clears when low, so a tie to GND is a use and a tie to VCC is
    // not; for SCLR it is the other way round.
    return !clear_in_use(atom, CDB_IPORT_CLRN, CDB_ATOM_TIE_GND) &&
           !clear_in_use(atom, CDB_IPORT_SCLR, CDB_ATOM_TIE_VCC);
}

// ---- end of final placement checks ----

bool CUT_UTIL::validate_location_assignments(CDB_CHIP_DB_ENTRY* chip) {
    return suite::record_bool("CUT_UTIL::validate_location_assignments", true, chip ? "chip" : "null");
}

bool CUT_ATOM_UTIL::is_velp_marked_reg(const CDB_ATOM_NODE* atom) {
    return atom != nullptr && atom->is_ff() && atom->get_mode() == CDB_MODE_INTERCONNECT_REG;
}

// A port counts only if its netlist hangs below a box. The top netlist has no parent box, which is
// what keeps design pins out.
bool CUT_ATOM_UTIL::is_hierarchical(const CDB_ATOM_NODE* atom) {
    if (atom == nullptr) return false;
    if (atom->is_box()) return true;
    const CDB_ATOM_NETLIST* netlist = atom->get_parent_netlist();
    return atom->is_port() && netlist != nullptr && netlist->get_parent_blackbox() != nullptr;
}

bool CUT_ATOM_UTIL::is_velp_marked_reg_with_place_check(const CDB_ATOM_NODE* atom, bool place_check) {
    return is_velp_marked_reg(atom) && (!place_check || atom->get_location_element() != DEV_ELEMENT_INVALID);
}

// Sources are resolved through the hierarchy, so two terminals fed through different boundary
// ports can still match. Source, inversion and tie must all agree: two VCC ties with different
// inversion are not identical. Two null pointers are equal, one null is not.
bool cut_are_iterms_identical(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return a->get_source(CDB_TRAVERSE::FLATTEN) == b->get_source(CDB_TRAVERSE::FLATTEN) &&
           a->is_inverted() == b->is_inverted() && a->get_tie() == b->get_tie();
}

// ---- Dumper -----------------------------------------------------------------------

bool CUT_ATOM_DUMPER::dump_current_atom_netlist(const std::string& path, bool verbose) {
    // Journaled before the netlist is checked, so a call that ends in false leaves its entry too.
    suite::record("CUT_ATOM_DUMPER::dump_current_atom_netlist", path, verbose);
    // The environment wins whenever there is one; if its netlist is null, the current design's is
    // not tried instead.
    CDB_ATOM_NETLIST* netlist =
        FITCC_ENV::get_env() ? FITCC_ENV::get_env()->get_atom_netlist() : suite::fitcc_current_design().netlist;
    return netlist != nullptr && suite::fio_write_text(path, suite::cut_atom_dump_text(netlist));
}

bool CUT_ATOM_DUMPER::dump_atom_netlist(const FIO_PATH& path, CDB_ATOM_NETLIST* netlist, int mode) {
    suite::record("CUT_ATOM_DUMPER::dump_atom_netlist", path.str(), mode);
    return netlist != nullptr && suite::fio_write_text(path.str(), suite::cut_atom_dump_text(netlist));
}

// ---- interconnect-register depopulation ----
bool cut_dump_atom_netlist(const std::string& path, CDB_ATOM_NETLIST* netlist, bool verbose) {
    suite::record("cut_dump_atom_netlist", path, verbose);
    return netlist != nullptr && suite::fio_write_text(path, suite::cut_atom_dump_text(netlist));
}
// ---- end interconnect-register depopulation ----

// ---- Subgraph export ------------------------------------------------------------------

json::Object CUT_ATOM_NETLIST_SUBGRAPH_IMPORT_EXPORT::filter_and_export_subgraph(
    const std::set<std::uint32_t>& atoms, const std::set<std::uint32_t>& sinks, CDB_ATOM_NETLIST* netlist,
    int traversal) {
    // Built in two passes over the same atom order, first the atoms, then the inputs of the sinks.
    // A null netlist still gives a complete object, with both arrays empty.
    json::Object root;
    root.add("format", json::String("korvane-subgraph"));
    root.add("version", json::Number(1));
    json::Array atom_list;
    json::Array connections;
    if (netlist != nullptr) {
        const CDB_TRAVERSE source_mode = traversal == 0 ? CDB_TRAVERSE::LOCAL : CDB_TRAVERSE::FLATTEN;
        // The order is captured once so that both arrays follow the netlist's order and not the
        // ascending ids of the sets.
        std::vector<CDB_ATOM_NODE*> in_order;
        for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) in_order.push_back(atom);
        for (CDB_ATOM_NODE* atom : in_order) {
            if (!atoms.count(atom->get_id())) continue;
            json::Object a;
            a.add("id", json::Number(atom->get_id()));
            a.add("name", json::String(cdb_atom_label(atom)));
            a.add("kind", json::String(cdb_vocabulary_kind(atom->get_kind()).name));
            if (atom->get_location_index() == CDB_ATOM_UNPLACED)
                a.add("location", json::Null());
            else
                a.add("location", json::Number(atom->get_location_index()));
            a.add("element", json::Number(atom->get_location_element()));
            atom_list.push_back(std::move(a));
        }
        for (CDB_ATOM_NODE* atom : in_order) {
            // A sink need not be in atoms. With atoms {1, 2} and sinks {2, 3}, a wire from 1 to 3
            // is exported though 3 has no entry in the atom list, so a reader must accept a "to"
            // id that is not listed.
            if (!sinks.count(atom->get_id())) continue;
            for (CDB_ATOM_ITERM* t : atom->iterms()) {
                json::Object c;
                if (const CDB_ATOM_OTERM* src = t->get_source(source_mode)) {
                    // A source outside the chosen atoms drops the whole connection: the half-built
                    // object is discarded before it reaches the array.
                    if (!atoms.count(src->get_node()->get_id())) continue;
                    c.add("from", json::Number(src->get_node()->get_id()));
                    c.add("from_port", json::String(suite::oport_name(src)));
                    c.add("from_index", json::Number(src->get_literal_index()));
                    c.add("to", json::Number(atom->get_id()));
                    c.add("to_port", json::String(suite::iport_name(t)));
                    c.add("to_index", json::Number(t->get_literal_index()));
                } else if (t->is_vcc_or_gnd()) {
                    // A tie has no driving atom, so the "from" fields are left out and "tie" takes
                    // their place.
                    c.add("to", json::Number(atom->get_id()));
                    c.add("to_port", json::String(suite::iport_name(t)));
                    c.add("to_index", json::Number(t->get_literal_index()));
                    c.add("tie", json::String(t->get_tie() == CDB_ATOM_TIE_VCC ? "vcc" : "gnd"));
                } else {
                    continue;
                }
                connections.push_back(std::move(c));
            }
        }
    }
    root.add("atoms", std::move(atom_list));
    root.add("connections", std::move(connections));
    return root;
}

// The atom must not be null, as its kind is read at once. The kinds in the switch are settled
// first; the rest is decided by the atom's own predicates and by the register mode.
bool CUT_ATOM_UTIL::must_be_in_periphery(const CDB_ATOM_NODE* atom) {
    // The EMIF, UIB and ESRAM atoms have only sites of their periphery blocks.
    switch (atom->get_kind()) {
        case CDB_ATOM_KIND::EMIF:
        case CDB_ATOM_KIND::EMIF_TRANSFER:
        case CDB_ATOM_KIND::UIB_TRANSFER:
        case CDB_ATOM_KIND::ESRAM_TRANSFER: return true;
        default: break;
    }
    return atom->is_io_pad() || atom->is_io_ibuf() || atom->is_io_obuf() || atom->is_pll() || atom->is_clkbuf() ||
           is_periphery_ff(atom);
}

// Also needs a non-null atom. The mode alone does not decide: the atom must be a register as well.
bool CUT_ATOM_UTIL::is_periphery_ff(const CDB_ATOM_NODE* atom) {
    const std::uint16_t mode = atom->get_mode();
    return atom->is_ff() && (mode == CDB_MODE_IO_INPUT_FF || mode == CDB_MODE_IO_OUTPUT_FF || mode == CDB_MODE_IO_OE_FF);
}
// ---- register duplication ----
bool CUT_ATOM_UTIL::is_iterm_clock(const CDB_ATOM_ITERM* iterm) {
    // The second test catches a terminal of another port type that serves as a clock.
    return iterm != nullptr && (iterm->get_port_type() == CDB_IPORT_CLK || iterm->is_used_as(CDB_IPORT_CLK));
}

bool CUT_ATOM_UTIL::is_clear_iterm_sclear(const CDB_ATOM_ITERM* iterm) {
    // Both conditions are needed: a terminal of port type SCLR is not reported here, only a CLRN
    // terminal put to that use.
    return iterm != nullptr && iterm->get_port_type() == CDB_IPORT_CLRN && iterm->is_used_as(CDB_IPORT_SCLR);
}
// ---- end register duplication ----
