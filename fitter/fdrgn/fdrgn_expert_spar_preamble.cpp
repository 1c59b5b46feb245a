// SPaR preamble: prepares the hold-fixing route pass of the placer/router
// facade. It keeps the partitions' routing, switches the recompile state to
// hold fix-up, decides which input terminals keep their present routing, and
// merges every net at its routing registers for the other sinks.
#include <climits>
#include <cstdint>

#include "fitter/fdrgn/fdrgn_bbic.h"
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "fitter/fdrgn/fdrgn_routing_utils.h"
#include "fitter/fdrgn/fdrgn_settings.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/ktl_dense_hash_sys.h"
#include "h/rapid_recompile_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_routing_model.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/kpr_wireluts.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"

namespace {

// Turns the present routing into constraints for a route pass that repairs hold times.
// spar_preamble secures the routing before it touches the recompile state, then gathers the
// partitions' element ids, which is_fixed compares with the routes of each input terminal. The
// terminals that pass go into a shared register context, and the merge of each driver's net reads
// that context. The context must be complete before the first merge, since the tests follow routes
// that merging changes.
const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_expert";

[[noreturn]] void fail(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

using ELEMENT_SET = KTL::DENSE_HASH_SET<std::uint32_t>;
using ITERM_SET = KTL::DENSE_HASH_SET<const CDB_ATOM_ITERM*>;

// The routing elements of every partition's stored routing.
ELEMENT_SET partition_routing_elements() {
    // Stays empty when there is no open design or no partition holds a routing of the expected
    // type; is_fixed then leaves out its route walk.
    ELEMENT_SET elements;
    KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design("") : nullptr;
    if (design == nullptr) return elements;
    for (const KHD_PARTITION* partition : design->get_partitions()) {
        // The cast gives null both for a partition without routing and for another kind of model,
        // so one test passes over both.
        const auto* model = dynamic_cast<const CDB_ROUTING_MODEL*>(partition->get_routing());
        if (model == nullptr) continue;
        for (std::uint32_t id : model->get_routing_element_ids()) elements.insert(id);
    }
    return elements;
}

// Kinds whose inputs keep their routing, asked in this order.
bool is_kind_with_fixed_inputs(const CDB_ATOM_NODE* atom) {
    return atom->is_ram() || atom->is_lutram() || atom->is_mac() || atom->is_io_pad() || atom->is_io_ibuf() ||
           atom->is_io_obuf() || atom->is_pll() || atom->is_clkbuf() || atom->is_clock_gate() ||
           atom->is_clk_pulse();
}

// Whether a route from a sink of the terminal up to its driver passes an
// element of the partitions' routing.
bool reaches_partition_routing(const CDB_RE_ROUTING& routing, const CDB_ATOM_ITERM* iterm,
                               const ELEMENT_SET& elements) {
    // Climbs the parent links from each sink until -1, and one hit on any sink is enough. With
    // parent(7) = 4 and parent(4) = -1, a walk from sink 7 tests 7, then 4, and stops. A node's
    // value is looked up only if the node is a routing element.
    for (int sink : routing.find_sink_nodes(iterm, iterm->get_logical_port()))
        for (int n = sink; n != -1; n = routing.get_parent(n, CDB_RE_ROUTING_VELP_SKIP()))
            if (routing.is_routing_element(n) && elements.contains(routing.get_value(n))) return true;
    return false;
}

// The first rule that holds fixes the terminal.
bool is_fixed(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* iterm, const CDB_RE_ROUTING& routing,
              const ELEMENT_SET& elements) {
    if (iterm->is_global()) return true;
    // A locked sink is not enough by itself: its source must also be missing, not modifiable or an
    // output wirelut. A locked sink driven by an ordinary modifiable atom goes on to the rules
    // below.
    if (!atom->is_modifiable() || KPR::WIRELUTS::is_pr_input_wirelut(atom)) {
        const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
        if (source == nullptr || !source->get_node()->is_modifiable() ||
            KPR::WIRELUTS::is_pr_output_wirelut(source->get_node()))
            return true;
    }
    if (is_kind_with_fixed_inputs(atom)) return true;
    // The costly walk comes last, and is skipped when the set is empty and nothing could match.
    return !elements.empty() && reaches_partition_routing(routing, iterm, elements);
}

}  // namespace

void FDRGN_EXPERT::spar_preamble() {
    GEN_PROFILER scope("FDRGN", "spar_preamble", INT_MAX);
    // If no intermediate snapshot is written, the routing is pushed to the partitions instead.
    // This has to precede the change of recompile state and the collection of partition elements
    // below.
    if (!fdrgn_write_intermediate_snapshot(nullptr)) bbic_push_routing_to_partitions();
    RAPID_RECOMPILE_OP::parse_recompile_argument("routed -hold_fixup");
    RAPID_RECOMPILE_OP::reset_rapid_recompile_to_current();

    FITCC_ENV* env = FITCC_ENV::get_env();
    if (env == nullptr) fail("env", __LINE__);
    CDB_CHIP_DB_ENTRY* chip_entry = env->get_chip_db_entry();
    if (chip_entry == nullptr) fail("chip_entry", __LINE__);
    CDB_ATOM_NETLIST* netlist = chip_entry->get_atom_netlist();
    CDB_RE_ROUTING& routing = *chip_entry->get_routing();

    if (g_fdrgn_spar_debug) fdrgn_dump_re_routing_to_file(routing, "spar_hard_routing_constraints-stitched1.echo");

    const ELEMENT_SET partition_elements = partition_routing_elements();
    FDRGN_ROUTING_REGISTER_CONTEXT registers;
    registers.chip_db_entry = chip_entry;
    // A full pass of its own: the decisions are finished before any net is merged, so they do not
    // depend on the order in which atoms are visited.
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        for (CDB_ATOM_ITERM* iterm : atom->iterms())
            if (is_fixed(atom, iterm, routing, partition_elements)) registers.fixed_iterms.insert(iterm);

    {
        // Lives for this block only, so the modifier is gone before the method returns.
        CDB_RE_ROUTING_MODIFIER modifier(routing, "spar_preamble");
        DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        if (device == nullptr) fail("dev_device", __LINE__);
        DEV_DIE_INFO* die = device->get_die_info();
        // A missing die is passed on as null, so the check below covers both it and a die without
        // this information.
        DYGR_DIE_INFO* die_info = die ? die->get_dygr_die_info() : nullptr;
        if (die_info == nullptr) fail("di", __LINE__);
        const DYGR_ROUTE_INFO* route_info = die_info->get_route_info();
        if (route_info == nullptr) fail("dy", __LINE__);
        const FDRGN_ROUTING_GRAPH_CONTEXT graph{route_info, chip_entry};
        for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
            for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
                // A negative node means that the output has no source in the routing, so there is
                // nothing to merge.
                const int source = routing.find_source_node(oterm, oterm->get_logical_port());
                if (source >= 0) merge_re_routing_at_routing_registers(modifier, source, graph, registers);
            }

        fdrgn_debug(2, "spar_preamble: filtered %u iterms\n", registers.fixed_iterms.size());
        // Left off on return; do_post_route_ops switches it on again for the devices that need it.
        env->enable_u2b2_routing(false);
        if (g_fdrgn_spar_debug) fdrgn_dump_re_routing_to_file(routing, "spar_hard_routing_constraints-stitched.echo");
    }
}
