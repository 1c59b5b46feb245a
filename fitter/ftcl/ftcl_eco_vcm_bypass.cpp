// Removal of bypass registers: joins a register's data source straight to
// its fan-out. The plain removal leaves the joined connections to the
// editor's implement; the internal one, for a register fed inside its ALE,
// hands the register's routing and port mappings to the LUT that feeds it
// and takes everything back itself when the ALE turns illegal.
#include <tcl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"

namespace {

// Numbers of the removals that passed the bypass test, for the debug lines.
std::uint32_t s_bypass_removals = 0;
std::uint32_t s_internal_bypass_removals = 0;

constexpr std::uint32_t UNLIMITED = 0xFFFFFFFFu;

std::string short_name(const CDB_ATOM_NODE* node) {
    return node->get_instance_name() != nullptr ? node->get_instance_name()->get_short_hpath() : "";
}

// An ordinary register carrying the bypass mark.
bool is_marked_bypass_register(const CDB_ATOM_NODE* node) {
    if (!node->is_ff() || node->get_mode() != CDB_MODE_FF) return false;
    const CGA_INTERFACE* cga = cga_current_interface();
    bool bypass = false;
    return cga != nullptr && cga->get_bool_data(node, CGA_BOOL_BYPASS, &bypass) && bypass;
}

bool has_routing_sink(const CDB_RE_ROUTING* routing, const CDB_ATOM_ITERM* iterm) {
    return routing->get_sink_id(iterm) >= 0;
}

// The fan-out terminals of an output, in fan-out order (a copy: the edits
// below change the chain).
std::vector<CDB_ATOM_ITERM*> fanouts_of(CDB_ATOM_OTERM* oterm) {
    std::vector<CDB_ATOM_ITERM*> out;
    for (CDB_ATOM_ITERM* t : oterm->fanout(CDB_TRAVERSE::FLATTEN)) out.push_back(t);
    return out;
}

CDB_ATOM_NETLIST* design_netlist() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    KORVANE_CHECK_TEXT(netlist != nullptr, "atom_netlist");
    return netlist;
}

// Leading decimal digits; none, or more than 32 bits hold, read as unlimited.
std::uint32_t parse_maximum(const std::string& text) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return UNLIMITED;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UNLIMITED) return UNLIMITED;
    }
    return static_cast<std::uint32_t>(value);
}

// The auto-legalize setting as it was, whatever way the command ends.
class AUTO_LEGALIZE_SCOPE {
public:
    AUTO_LEGALIZE_SCOPE() : m_saved(ftcl_eco_engine_settings().auto_legalize) {
        ftcl_eco_engine_settings().auto_legalize = true;
    }
    ~AUTO_LEGALIZE_SCOPE() { ftcl_eco_engine_settings().auto_legalize = m_saved; }
    AUTO_LEGALIZE_SCOPE(const AUTO_LEGALIZE_SCOPE&) = delete;
    AUTO_LEGALIZE_SCOPE& operator=(const AUTO_LEGALIZE_SCOPE&) = delete;

private:
    bool m_saved;
};

}  // namespace

bool parse_remove_bypass_ff(const std::string& name) {
    GEN_PROFILER profile("FTCL", "remove_bypass_ff", 0, "ECO");
    CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) {
        ftcl_debug(2, "Failed to find node: %s", name.c_str());
        return false;
    }
    ftcl_debug(2, "remove_bypass_ff( %s )", name.c_str());
    return ftcl_eco_remove_bypass_ff(FTCL_ECO_VCM::get(), node);
}

bool parse_remove_internal_bypass_ff(const std::string& name) {
    GEN_PROFILER profile("FTCL", "remove_internal_bypass_ff", 0, "ECO");
    CDB_ATOM_NODE* node = get_node_by_name(name);
    if (node == nullptr) {
        ftcl_debug(2, "Failed to find node: %s", name.c_str());
        return false;
    }
    ftcl_debug(2, "remove_internal_bypass_ff( %s )", name.c_str());
    return ftcl_eco_remove_internal_bypass_ff(FTCL_ECO_VCM::get(), node);
}

bool parse_remove_all_bypass_ff(Tcl_Interp* interp, const std::string& maximum_text) {
    GEN_PROFILER profile("FTCL", "remove_all_bypass_ff", 0, "ECO");
    const std::uint32_t maximum = parse_maximum(maximum_text);
    // Every removal below is its own eco word: the dispatcher legalises
    // each and takes back the one whose legalisation fails.
    const AUTO_LEGALIZE_SCOPE auto_legalize;
    KORVANE_CHECK_TEXT(interp != nullptr, "tcl_interp");
    std::vector<std::string> names;
    if (maximum > 0)
        for (CDB_ATOM_NODE* node : design_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
            if (!is_marked_bypass_register(node) || !ftcl_eco_is_supported_bypass_ff(node)) continue;
            names.push_back(short_name(node));
            if (names.size() >= maximum) break;
        }
    std::uint32_t removed = 0;
    for (const std::string& name : names) {
        // The name is one word of the command, whatever characters it holds.
        const std::vector<std::string> words{"eco", "remove_bypass_ff", name};
        ftcl_debug(2, "ECO_TEST_INTERNAL: %s", ftcl_eco_words_text(words).c_str());
        if (ftcl_eco_eval_words(interp, words) == TCL_OK) ++removed;
    }
    ftcl_debug(2, "Removed %u bypass nodes, attempted=%u, maximum=%u", removed, static_cast<unsigned>(names.size()),
               maximum);
    return true;
}

bool parse_remove_all_internal_bypass_ff() {
    GEN_PROFILER profile("FTCL", "remove_all_internal_bypass_ff", 0, "ECO");
    const CDB_RE_ROUTING* routing = get_eco_routing();
    std::vector<CDB_ATOM_NODE*> candidates;
    for (CDB_ATOM_NODE* node : design_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!is_marked_bypass_register(node)) continue;
        const CDB_ATOM_ITERM* d = node->get_input_term_by_type(CDB_IPORT_D, 0);
        CDB_ATOM_OTERM* q = node->get_output_term_by_type(CDB_OPORT_Q, 0);
        if (d == nullptr || has_routing_sink(routing, d) || q == nullptr) continue;
        bool only_data_and_clock = true;
        for (const CDB_ATOM_ITERM* t : node->citerms())
            if (!t->is_used_as(CDB_IPORT_D) && !t->is_used_as(CDB_IPORT_CLK)) only_data_and_clock = false;
        if (!only_data_and_clock) continue;
        bool fanouts_routed = true;
        for (const CDB_ATOM_ITERM* t : q->fanout(CDB_TRAVERSE::FLATTEN))
            if (!has_routing_sink(routing, t)) fanouts_routed = false;
        if (fanouts_routed) candidates.push_back(node);
    }
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    std::uint32_t removed = 0;
    for (CDB_ATOM_NODE* node : candidates)
        if (ftcl_eco_remove_internal_bypass_ff(vcm, node)) ++removed;
    const bool ok = legalize(vcm, nullptr).status == VCM_IMPLEMENT_STATUS_OK;
    ftcl_debug(2, "Removed %u internal bypass nodes, attempted %u", removed, static_cast<unsigned>(candidates.size()));
    return ok;
}

bool ftcl_eco_remove_bypass_ff(FTCL_ECO_VCM* vcm, CDB_ATOM_NODE* node) {
    if (!ftcl_eco_is_supported_bypass_ff(node)) {
        ftcl_debug(2, "Not supported bypass_ff!");
        return false;
    }
    ftcl_debug(2, "remove_bypass_ff( %s ) === %u", short_name(node).c_str(), s_bypass_removals++);
    CDB_ATOM_ITERM* d = node->get_input_term_by_type(CDB_IPORT_D, 0);
    KORVANE_CHECK_TEXT(d != nullptr, "b_iterm");
    CDB_ATOM_OTERM* source = d->get_source(CDB_TRAVERSE::FLATTEN);
    KORVANE_CHECK_TEXT(source != nullptr, "a_oterm");
    CDB_ATOM_OTERM* q = node->get_output_term_by_type(CDB_OPORT_Q, 0);
    const std::vector<CDB_ATOM_ITERM*> fanouts = q != nullptr ? fanouts_of(q) : std::vector<CDB_ATOM_ITERM*>();
    ftcl_debug(2, "bypass_ff had %u fanouts", static_cast<unsigned>(fanouts.size()));
    const bool d_global = d->is_global();
    VCM* editor = vcm->get_vcm();
    editor->disconnect(d, true);
    for (CDB_ATOM_ITERM* t : fanouts) {
        VCM_CONNECTION connection = editor->disconnect(t, true);
        connection.set_source(source);
        if (d_global) connection.set_global(true);
        editor->connect(connection);
    }
    vcm->delete_node(node);
    return true;
}

bool ftcl_eco_remove_internal_bypass_ff(FTCL_ECO_VCM* vcm, CDB_ATOM_NODE* node) {
    if (!ftcl_eco_is_supported_bypass_ff(node)) return false;
    CDB_RE_ROUTING* routing = get_eco_routing();
    CDB_ATOM_ITERM* d = node->get_input_term_by_type(CDB_IPORT_D, 0);
    // Fed inside its ALE, the data input has no sink in the routing.
    if (d == nullptr || has_routing_sink(routing, d)) return false;
    const std::uint32_t number = s_internal_bypass_removals++;
    ftcl_debug(2, "remove_internal_bypass_ff( %s ) === %u", short_name(node).c_str(), number);
    CDB_ATOM_OTERM* q = node->get_output_term_by_type(CDB_OPORT_Q, 0);
    KORVANE_CHECK_TEXT(q != nullptr, "q_oterm");
    CDB_ATOM_OTERM* s = d->get_source(CDB_TRAVERSE::FLATTEN);
    KORVANE_CHECK_TEXT(s != nullptr, "a_oterm");

    // Everything below, the mappings and the routing included, goes into the
    // editor's journal: going back to this id puts all of it back exactly.
    const FTCL_ECO_VCM::CHECKPOINT_ID start = vcm->get_checkpoint_id();

    // The LUT's output takes over the register output's port mappings...
    if (A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance()) {
        for (const KSYM entry : a2c->get_atom_mapping(q)) a2c->set_atom_mapping(s, entry);
        a2c->delete_atom_mapping(q->get_logical_port());
    }
    // ...and the routing the register output drove.
    CDB_RE_ROUTING_MODIFIER modifier(*routing, "remove_all_internal_bypass_ff");
    modifier.replace_source(q, s);

    const bool d_global = d->is_global();
    VCM* editor = vcm->get_vcm();
    editor->disconnect(d, true);
    for (CDB_ATOM_ITERM* f : fanouts_of(q)) {
        const bool invert = f->is_inverted();
        const bool global = f->is_global() || d_global;
        editor->disconnect(f, false);
        vcm->connect(f, s, false, invert, global);
    }
    const std::uint32_t location = node->get_location_index();
    vcm->delete_node(node);

    if (ftcl_eco_check_ale_legality(PLACE_DB::get().get_ale_atoms_of(location))) return true;
    ftcl_debug(2, "Undoing internal bypass node %u due to ALE legality", static_cast<unsigned>(node->get_id()));
    const bool restored = vcm->restore_checkpoint(start);
    KORVANE_CHECK_TEXT(restored, "restore_checkpoint");
    return false;
}
