// The hidden engine-test words: many random or exhaustive edits on the
// loaded design, each tried for real and kept or undone by its
// legalisation. Their orders repeat run after run (each shuffle seeds its
// own generator with 1); the editor's undo data is dropped after each
// finished step, so what they keep cannot be undone.
#include <tcl.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"
#include "suite/tcl/vtcl.h"

namespace {

constexpr std::uint32_t DEFAULT_COUNT = 100;
// A bypass register with more fan-outs than this is left alone.
constexpr std::size_t MAX_BYPASS_FANOUT = 999;

// The count operand: empty is the default; otherwise only decimal digits
// whose value fits 32 bits. False, with a debug line, for anything else.
bool read_count(const char* word, const std::string& text, std::uint32_t* count) {
    if (text.empty()) {
        *count = DEFAULT_COUNT;
        return true;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') value = UINT64_MAX;
        if (value == UINT64_MAX) break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX) value = UINT64_MAX;
    }
    if (value == UINT64_MAX) {
        ftcl_debug(2, "%s: the count must be a 32-bit decimal number, not '%s'", word, text.c_str());
        return false;
    }
    *count = static_cast<std::uint32_t>(value);
    return true;
}

CDB_ATOM_NETLIST* design_netlist() {
    FITCC_ENV* env = FITCC_ENV::s_env;
    CDB_ATOM_NETLIST* netlist = env != nullptr ? env->get_atom_netlist() : nullptr;
    KORVANE_CHECK_TEXT(netlist != nullptr, "netlist");
    return netlist;
}

FTCL_ECO_VCM* engine() {
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    KORVANE_CHECK_TEXT(vcm != nullptr && vcm->get_vcm() != nullptr, "vcm");
    return vcm;
}

Tcl_Interp* interpreter() {
    Tcl_Interp* interp = vtcl_get_interpreter();
    KORVANE_CHECK_TEXT(interp != nullptr, "tcl_interp");
    return interp;
}

std::string short_name(const CDB_ATOM_NODE* node) {
    const HDB_INSTANCE_NAME* name = node->get_instance_name();
    return name != nullptr ? name->get_short_hpath() : node->get_string_hpath();
}

// An ordinary register (not an interconnect one) the engine may change.
bool is_lab_register(const CDB_ATOM_NODE* node) {
    return node->is_ff() && node->get_mode() == DEV_PHYS_IMPL_LAB && node->is_modifiable();
}

bool is_bypass(const CDB_ATOM_NODE* node) {
    bool value = false;
    return cga_current_interface()->get_bool_data(node, CGA_BOOL_BYPASS, &value) && value;
}

// A legalisation that implemented the changes; a deferred one did not.
bool legalized(FTCL_ECO_VCM* vcm) {
    return legalize(vcm, nullptr).status == VCM_IMPLEMENT_STATUS_OK && !ftcl_eco_last_legalize_deferred();
}

void drop_undo_data(FTCL_ECO_VCM* vcm) { vcm->get_vcm()->clear_checkpoint_data(); }

// Evaluates one engine command of a test, after its debug line.
int eval_test_command(Tcl_Interp* interp, const std::vector<std::string>& words) {
    const std::string command = ftcl_eco_words_text(words);
    ftcl_debug(2, "ECO_TEST_INTERNAL: %s", command.c_str());
    return ftcl_eco_eval_words(interp, words);
}

// ---- __internal_test ------------------------------------------------------------------

// Moves registers into interconnect registers; the ids of the registers
// to undo and of the nodes to try as bypass registers.
void move_phase(FTCL_ECO_VCM* vcm, std::uint32_t requested, std::vector<std::uint32_t>* undo_list,
                std::vector<std::uint32_t>* bypass_list) {
    // The candidates first: the moves add atoms to the netlist walked.
    std::vector<std::uint32_t> registers;
    for (CDB_ATOM_NODE* node : design_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
        if (is_lab_register(node)) registers.push_back(node->get_id());
    std::uint32_t attempted = 0;
    std::uint32_t moved = 0;
    for (const std::uint32_t id : registers) {
        if (attempted >= requested) break;
        CDB_ATOM_NODE* node = ftcl_eco_design_atom(id);
        if (node == nullptr) continue;
        const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = vcm->get_checkpoint_id();
        const bool forward = moved % 4 != 3;
        const bool done = forward ? move_forward_to_velp(vcm, node, VCM_NO_GID)
                                  : move_backward_to_velp(vcm, node, VCM_NO_GID);
        if (!done) continue;
        ++attempted;
        if (!legalized(vcm)) {
            vcm->restore_checkpoint(checkpoint);
        } else {
            if (moved % 2 == 1) {
                undo_list->push_back(id);
            } else {
                if (CDB_ATOM_OTERM* q = node->get_output_term_by_type(CDB_OPORT_Q, 0))
                    for (CDB_ATOM_ITERM* fanout : q->fanout(CDB_TRAVERSE::FLATTEN))
                        bypass_list->push_back(fanout->get_node()->get_id());
            }
            ++moved;
        }
        drop_undo_data(vcm);
    }
    ftcl_debug(2, "Attempted to move %u FFs into VELPs (num_moved=%u, num_requested=%u)", attempted, moved,
               requested);
}

// Takes the registers on the list out again: their fan-out goes back to the
// data source. False when the one legalisation failed (all taken back).
bool undo_phase(FTCL_ECO_VCM* vcm, const std::vector<std::uint32_t>& undo_list) {
    const FTCL_ECO_VCM::CHECKPOINT_ID before = vcm->get_checkpoint_id();
    for (const std::uint32_t id : undo_list) {
        CDB_ATOM_NODE* node = ftcl_eco_design_atom(id);
        if (node == nullptr) continue;
        CDB_ATOM_ITERM* d = node->get_input_term_by_type(CDB_IPORT_D, 0);
        CDB_ATOM_OTERM* q = node->get_output_term_by_type(CDB_OPORT_Q, 0);
        CDB_ATOM_OTERM* source = d != nullptr ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        if (source == nullptr || q == nullptr) {
            ftcl_debug(2, "Cannot undo %s: no data source or no output", short_name(node).c_str());
            continue;
        }
        std::vector<CDB_ATOM_ITERM*> fanouts;
        for (CDB_ATOM_ITERM* fanout : q->fanout(CDB_TRAVERSE::FLATTEN)) fanouts.push_back(fanout);
        vcm->get_vcm()->disconnect(d, false);
        for (CDB_ATOM_ITERM* fanout : fanouts) vcm->connect(fanout, source, false, fanout->is_inverted(), false);
        vcm->delete_node(node);
        // Only a set mark is cleared: writing false over false would count
        // the source as changed, and a changed pin fails implement.
        if (is_bypass(source->get_node()))
            vcm->get_vcm()->set_atom_parameter(source->get_node(), CGA_BOOL_BYPASS, false);
    }
    bool ok = true;
    if (!undo_list.empty()) {
        ok = legalized(vcm);
        if (!ok) {
            ftcl_debug(2, "Undoing the FFs moved into VELPs failed to legalize; restoring");
            vcm->restore_checkpoint(before);
        }
        drop_undo_data(vcm);
    }
    ftcl_debug(2, "Undid %u FFs into VELPs", static_cast<unsigned>(undo_list.size()));
    return ok;
}

// The fan-out of the output through the hierarchy.
std::size_t fanout_count(CDB_ATOM_OTERM* q) {
    std::size_t count = 0;
    for (CDB_ATOM_ITERM* fanout : q->fanout(CDB_TRAVERSE::FLATTEN)) {
        (void)fanout;
        ++count;
    }
    return count;
}

void bypass_phase(FTCL_ECO_VCM* vcm, const std::vector<std::uint32_t>& bypass_list) {
    std::uint32_t removed = 0;
    for (const std::uint32_t id : bypass_list) {
        CDB_ATOM_NODE* node = ftcl_eco_design_atom(id);
        if (node == nullptr) continue;
        CDB_ATOM_OTERM* q = node->get_output_term_by_type(CDB_OPORT_Q, 0);
        if (q == nullptr || fanout_count(q) > MAX_BYPASS_FANOUT) continue;
        const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = vcm->get_checkpoint_id();
        if (ftcl_eco_remove_bypass_ff(vcm, node) && legalized(vcm))
            ++removed;
        else
            vcm->restore_checkpoint(checkpoint);
        drop_undo_data(vcm);
    }
    ftcl_debug(2, "Removed %u bypass registers (attempted %u)", removed, static_cast<unsigned>(bypass_list.size()));
}

// ---- __internal_test_plc ------------------------------------------------------------------

// The first free site beside the node's tile: left, below, right, above.
std::uint32_t neighbour_site(FTCL_ECO_VCM* vcm, CDB_ATOM_NODE* node, int x, int y) {
    std::vector<VCM_XY> tiles;
    if (x > 0) tiles.push_back({x - 1, y});
    if (y > 0) tiles.push_back({x, y - 1});
    tiles.push_back({x + 1, y});
    tiles.push_back({x, y + 1});
    for (const VCM_XY& xy : tiles) {
        const VCM_FIND_LOC_RESULT found = vcm->get_vcm()->find_location_at_xy(node, xy, nullptr);
        if (found.gid != VCM_NO_GID) return found.gid;
    }
    return VCM_NO_GID;
}

// One move in direct mode, kept when it legalises.
void move_directly(FTCL_ECO_VCM* vcm, CDB_ATOM_NODE* node, std::uint32_t gid,
                   FTCL_ECO_VCM::CHECKPOINT_ID checkpoint) {
    if (!vcm->set_location(node, gid)) {
        ftcl_debug(2, "  could not complete move to target location");
        vcm->restore_checkpoint(checkpoint);
        return;
    }
    if (!legalized(vcm)) {
        ftcl_debug(2, "  legalization failed!");
        vcm->restore_checkpoint(checkpoint);
        return;
    }
    ftcl_debug(2, "Successfully moved node %u %s to gid %u", node->get_id(), short_name(node).c_str(), gid);
    drop_undo_data(vcm);
}

}  // namespace

bool parse_internal_test(const std::string& operand) {
    std::uint32_t requested = 0;
    if (!read_count("__internal_test", operand, &requested)) return false;
    ftcl_debug(2, "Perform %u random commands", requested);
    design_netlist();
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env->get_chip_db_entry() != nullptr && env->get_chip_db_entry()->get_routing() != nullptr,
                       "routing");
    FTCL_ECO_VCM* vcm = engine();
    std::vector<std::uint32_t> undo_list;
    std::vector<std::uint32_t> bypass_list;
    move_phase(vcm, requested, &undo_list, &bypass_list);
    if (!undo_phase(vcm, undo_list)) {
        ftcl_debug(2, "Skipping the bypass register removals");
        return false;
    }
    bypass_phase(vcm, bypass_list);
    return true;
}

bool parse_internal_test_periph_wireluts(const std::string& operand) {
    std::uint32_t requested = 0;
    if (!read_count("__internal_test_periph_wireluts", operand, &requested)) return false;
    Tcl_Interp* interp = interpreter();

    std::uint32_t added = 0;
    for (const CDB_ATOM_LOGICAL_PORT& port :
         ftcl_eco_collect_reroute_candidates(ftcl_eco_filter_periph_wirelut_connection)) {
        if (added >= requested) break;
        CDB_ATOM_NODE* node = ftcl_eco_design_atom(port.get_atom_id());
        KORVANE_CHECK_TEXT(node != nullptr, "atom");
        CDB_ATOM_ITERM* iterm = node->get_parent_netlist()->find_iterm(port);
        KORVANE_CHECK_TEXT(iterm != nullptr, "iterm");
        // The terminal's name is one word of the command, whatever it holds.
        const std::string name = short_name(node) + "/" + iterm->get_wysiwyg_port_name() + "[" +
                                 std::to_string(iterm->get_literal_index()) + "]";
        eval_test_command(interp, {"eco", "add_wirelut", name});
        ++added;
    }
    ftcl_debug(2, "ECO_TEST_INTERNAL tried to add %u wireluts", added);

    std::uint32_t removed = 0;
    for (const CDB_ATOM_LOGICAL_PORT& port :
         ftcl_eco_collect_reroute_candidates(ftcl_eco_filter_periph_wirelut_removal)) {
        if (removed >= requested) break;
        // A wire LUT with several candidate inputs is gone after its first
        // removal: nothing left to remove.
        CDB_ATOM_NODE* node = ftcl_eco_design_atom(port.get_atom_id());
        if (node == nullptr) {
            ftcl_debug(2, "ECO_TEST_INTERNAL: wirelut %u already removed", port.get_atom_id());
            continue;
        }
        eval_test_command(interp, {"eco", "remove_wirelut", short_name(node)});
        ++removed;
    }
    ftcl_debug(2, "ECO_TEST_INTERNAL tried to removed %u wireluts", removed);
    return true;
}

bool parse_internal_test_plc(const std::string& operand) {
    std::uint32_t requested = 0;
    if (!read_count("__internal_test_plc", operand, &requested)) return false;
    const bool use_tcl = cfg_is_on("vcm_internal_test_use_tcl_api", true);
    CDB_ATOM_NETLIST* netlist = design_netlist();
    KORVANE_CHECK_TEXT(PLACE_DB::is_initted(), "place_db");

    std::vector<std::uint32_t> nodes;
    int combs = 0;
    int ffs = 0;
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!node->is_modifiable()) continue;
        if (node->is_lcell()) {
            ftcl_debug(2, "Adding placeable lcell comb id %u %s", node->get_id(), short_name(node).c_str());
            ++combs;
        } else if (is_lab_register(node)) {
            ftcl_debug(2, "Adding placeable lcell ff id %u %s", node->get_id(), short_name(node).c_str());
            ++ffs;
        } else {
            continue;
        }
        nodes.push_back(node->get_id());
    }
    if (nodes.empty()) {
        ftcl_debug(2, "No placeable objects");
        return true;
    }
    ftcl_debug(2, "Got %d combs and %d ffs that can be placed", combs, ffs);
    ftcl_debug(2, "Performing %u random placement commands", requested);

    Tcl_Interp* interp = interpreter();
    if (use_tcl) vtcl_tcl_eval(interp, "eco set_auto_legalize on");
    std::mt19937 random(1);
    std::shuffle(nodes.begin(), nodes.end(), random);

    FTCL_ECO_VCM* vcm = engine();
    for (std::uint32_t i = 0; i < requested; ++i) {
        CDB_ATOM_NODE* node = ftcl_eco_design_atom(nodes[i % nodes.size()]);
        if (node == nullptr) continue;
        const std::uint32_t gid = node->get_location_index();
        int x = 0;
        int y = 0;
        if (gid == VCM_NO_GID || !PLACE_DB::get().get_xy_from_gid(gid, &x, &y)) continue;
        // Tcl mode: a nested eco word may have replaced the engine.
        vcm = engine();
        const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = vcm->get_checkpoint_id();
        ftcl_debug(2, "Finding new placement for node %u %s at gid %u", node->get_id(), short_name(node).c_str(), gid);
        const std::uint32_t target = neighbour_site(vcm, node, x, y);
        // The search tries sites for real; a trial that keeps nothing goes
        // back to the checkpoint, so no node stays marked as changed.
        if (target == VCM_NO_GID) {
            ftcl_debug(2, "  could not find an alternative location");
            vcm->restore_checkpoint(checkpoint);
            continue;
        }
        if (!use_tcl) {
            move_directly(vcm, node, target, checkpoint);
            continue;
        }
        const std::uint32_t id = node->get_id();
        const std::string name = short_name(node);
        // The word answers 1 only when the move was made and legalised.
        if (eval_test_command(interp, {"eco", "move_node", name, "GID:" + std::to_string(target)}) == TCL_OK &&
            ftcl_eco_int_result(interp).value_or(0) == 1)
            ftcl_debug(2, "Successfully moved node %u %s to gid %u", id, name.c_str(), target);
        else
            engine()->restore_checkpoint(checkpoint);
    }
    return true;
}

bool parse_internal_test_reroute_velps(const std::string& operand) {
    std::uint32_t requested = 0;
    if (!read_count("__internal_test_reroute_velps", operand, &requested)) return false;
    ftcl_debug(2, "Perform %u random k=1 c2c velp reroutes", requested);
    ftcl_eco_reroute_candidates(requested, ftcl_eco_filter_reroute_velps);
    return true;
}

bool parse_internal_test_reroute_pins(const std::string& operand) {
    std::uint32_t requested = 0;
    if (!read_count("__internal_test_reroute_pins", operand, &requested)) return false;
    ftcl_debug(2, "Perform %u random pin reroutes", requested);
    ftcl_eco_reroute_candidates(requested, ftcl_eco_filter_reroute_pins);
    return true;
}
