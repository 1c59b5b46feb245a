// Rerouting one connection, and the reroute trial loop of the test words.
// The editor only marks a connection here; the next legalisation rips up
// its own wires and routes it again.
#include <algorithm>
#include <random>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/gen.h"
#include "suite/fit/fitcc.h"

bool parse_reroute(const std::string& operand) {
    GEN_PROFILER profile("FTCL", "reroute_iterm", 0, "ECO");
    ftcl_debug(2, "reroute_iterm( %s )", operand.c_str());
    CDB_ATOM_ITERM* iterm = ftcl_eco_find_iterm(operand, false);
    if (iterm == nullptr) {
        ftcl_debug(2, "Failed to find iterm: %s", operand.c_str());
        return false;
    }
    if (iterm->get_source(CDB_TRAVERSE::FLATTEN) == nullptr) {
        ftcl_debug(2, "No driver...");
        return false;
    }
    if (!ftcl_eco_is_routing_modifiable(iterm)) {
        ftcl_debug(2, "Routing is read-only");
        return false;
    }
    ftcl_eco_set_last_iterm(iterm);
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    KORVANE_CHECK_TEXT(vcm != nullptr, "vcm");
    return ftcl_eco_reroute_action(vcm, iterm);
}

bool ftcl_eco_reroute_action(FTCL_ECO_VCM* vcm, CDB_ATOM_ITERM* iterm) {
    KORVANE_CHECK_TEXT(vcm != nullptr && vcm->get_vcm() != nullptr, "vcm");
    vcm->get_vcm()->reroute(iterm);
    return true;
}

std::vector<CDB_ATOM_LOGICAL_PORT> ftcl_eco_collect_reroute_candidates(FTCL_ECO_ITERM_FILTER filter) {
    FITCC_ENV* env = FITCC_ENV::s_env;
    CDB_ATOM_NETLIST* netlist = env != nullptr ? env->get_atom_netlist() : nullptr;
    KORVANE_CHECK_TEXT(netlist != nullptr, "netlist");
    std::vector<CDB_ATOM_LOGICAL_PORT> candidates;
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        for (CDB_ATOM_ITERM* iterm : node->iterms())
            if (filter(iterm)) candidates.push_back(iterm->get_logical_port());
    // The same sample on every run over the same netlist.
    std::mt19937 random(1);
    std::shuffle(candidates.begin(), candidates.end(), random);
    return candidates;
}

void ftcl_eco_reroute_candidates(std::uint32_t requested, FTCL_ECO_ITERM_FILTER filter) {
    const std::vector<CDB_ATOM_LOGICAL_PORT> candidates = ftcl_eco_collect_reroute_candidates(filter);
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    KORVANE_CHECK_TEXT(vcm != nullptr && vcm->get_vcm() != nullptr, "vcm");
    std::uint32_t attempted = 0;
    std::uint32_t rerouted = 0;
    for (const CDB_ATOM_LOGICAL_PORT& port : candidates) {
        // An earlier trial may have taken the atom or its terminal away;
        // partitions' atoms are found as well as the top netlist's.
        CDB_ATOM_NODE* node = ftcl_eco_design_atom(port.get_atom_id());
        if (node == nullptr) continue;
        CDB_ATOM_ITERM* iterm = node->get_parent_netlist()->find_iterm(port);
        if (iterm == nullptr) continue;
        const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = vcm->get_checkpoint_id();
        ftcl_eco_reroute_action(vcm, iterm);
        // A deferred legalisation routed nothing: the trial failed.
        const VCM_RESULT result = legalize(vcm, nullptr);
        if (result.status == VCM_IMPLEMENT_STATUS_OK && !ftcl_eco_last_legalize_deferred())
            ++rerouted;
        else
            vcm->restore_checkpoint(checkpoint);
        vcm->get_vcm()->clear_checkpoint_data();
        if (++attempted == requested) break;
    }
    ftcl_debug(2, "Successfully rerouted %u of %u attempted connections (requested=%u, candidates=%u)", rerouted,
               attempted, requested, static_cast<unsigned>(candidates.size()));
}
