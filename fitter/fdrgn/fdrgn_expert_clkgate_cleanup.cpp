// Final clock-gate clean-up: sector-level clock gates that drive nothing
// after routing and repopulation go, together with the logic that fed only
// them, and so does their routing.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_routing_utils.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/sym/ksym.h"
#include "suite/timing/tdc.h"

namespace {

// Algorithm number of the clean-up's atom-modification utility.
const int CLKGATE_CLEANUP_ALGORITHM = 9;
// Timing-model set of the rebuild after the sweep.
const int TDC_DEFAULT_MODEL_SET = 5;

// Atoms the sweep must leave alone: a preserved partition's, design pins and
// I/O buffers, and boxes (their child netlists are partitions or black boxes).
bool may_remove(const CDB_ATOM_NODE* atom) {
    return atom->is_modifiable() && !atom->is_port() && !atom->is_io_pad() && !atom->is_io_ibuf() &&
           !atom->is_io_obuf() && !atom->is_box();
}

std::vector<CDB_ATOM_NODE*> collect_candidates(CDB_ATOM_NETLIST* netlist) {
    A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
    const KSYM group_key = KSYM::use(KSYM_NS_METADATA, "SECTOR_LEVEL_CLK_GATE_GROUP");
    std::vector<CDB_ATOM_NODE*> candidates;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (atom->get_default_dev_element() != DEV_ELEMENT_SECTOR_CLK_GATE) continue;
        const KSYM group = a2c->get_atom_metadata(atom, group_key);
        if (!group.is_null() && *group.cname() != '\0') candidates.push_back(atom);
    }
    return candidates;
}

void dump(const CDB_RE_ROUTING& routing, CDB_CHIP_DB_ENTRY* chip, const std::string& when) {
    fdrgn_dump_re_routing_to_file(routing, "stitched." + when + "_final_cleanup_sweeping");
    CUT_ATOM_DUMPER(chip).dump_current_atom_netlist("atom_netlist." + when + "_final_cleanup_sweeping", true);
}

// Removes the gate and, atom by atom, whatever fed only what was removed.
// An atom enters the queue when its last fan-out is broken.
void sweep(CDB_ATOM_NODE* gate, FITCC_DESIGN* design, CDB_RE_ROUTING_MODIFIER& modifier, AMM_ATOM_MOD_UTILITY& amu) {
    std::deque<CDB_ATOM_NODE*> queue{gate};
    while (!queue.empty()) {
        CDB_ATOM_NODE* atom = queue.front();
        queue.pop_front();
        for (CDB_ATOM_ITERM* iterm : atom->iterms()) {
            if (!iterm->is_connected()) continue;
            CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
            if (source == nullptr) continue;
            design->break_connection_between_iterm_and_oterm(source, iterm);
            CDB_ATOM_NODE* feeder = source->get_node();
            if (feeder != atom && feeder->get_number_of_fanout(CDB_TRAVERSE::LOCAL) == 0 && may_remove(feeder))
                queue.push_back(feeder);
        }
        modifier.erase(atom);
        amu.remove_node(atom, false);
    }
}

}  // namespace

bool FDRGN_EXPERT::final_clock_gate_cleanup() {
    static const bool skip = cfg_is_on("fdrgn_skip_sweeping_unused_slclkgates", false);
    static const bool verbose = cfg_is_on("fdrgn_final_cleanup_verbose_debug", false);
    if (skip) return true;

    const std::vector<CDB_ATOM_NODE*> candidates = collect_candidates(m_env->get_atom_netlist());
    if (candidates.empty()) return true;

    CDB_CHIP_DB_ENTRY* chip = m_env->get_chip_db_entry();
    CDB_RE_ROUTING& routing = *chip->get_routing();
    if (verbose) dump(routing, chip, "before");

    std::unique_ptr<AMM_ATOM_MOD_UTILITY> amu(
        m_env->create_atom_mod_utility_for_algorithm(CLKGATE_CLEANUP_ALGORITHM, nullptr));
    {
        CDB_RE_ROUTING_MODIFIER modifier(routing, "fdrgn_clkgate_cleanup");
        bool changed = false;
        for (CDB_ATOM_NODE* gate : candidates) {
            // A gate feeding a gate went with the sweep of the gate it fed.
            if (!gate->is_linked() || !may_remove(gate)) continue;
            const CDB_ATOM_OTERM* out = gate->get_output_term_by_type(CDB_OPORT_OUTCLK, 0);
            if (out == nullptr || out->get_number_of_local_fanouts() != 0) continue;
            sweep(gate, m_design, modifier, *amu);
            changed = true;
        }
        if (changed) {
            m_env->indicate_that_atom_netlist_is_modified();
            m_env->get_tdc_utility_or_create_if_necessary(FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES,
                                                          TDC_ACCESSORIES::INVOKE_MODE_3, TDC_DEFAULT_MODEL_SET, false,
                                                          false, false, false, nullptr, false, false);
            m_cmp->set_timing_changed(true);
        }
        if (verbose) dump(routing, chip, "after");
    }
    return true;
}
