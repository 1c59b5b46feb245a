/*
 * Trims the routing trees of LPCLK clock buffers by erasing routing elements from the leaves
 * upwards, and marks the netlist as modified when it tried to erase something.
 */
#include "fitter/fdrgn/fdrgn_cleanup_dangling_lpclk_routing.h"

#include "fitter/fdrgn/fdrgn_debug.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cut_clkbuf.h"
#include "suite/fit/fitcc.h"

void fdrgn_cleanup_dangling_lpclk_routing(FITCC_ENV* env) {
    const bool verbose = cfg_is_on("fdrgn_verbose_dangling_routing_cleanupaf", false);
    CDB_ATOM_NETLIST* netlist = env->get_atom_netlist();
    CDB_RE_ROUTING& routing = *env->get_chip_db_entry()->get_routing();
    CDB_RE_ROUTING_MODIFIER modifier(routing, "fdrgn_cv_dangling_clock_cleanup");
    const CDB_RE_ROUTING_VELP_SKIP skip;
    bool changed = false;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (!atom->is_clkbuf() || CUT_CLKBUF_UTIL::get_clock_type(atom) != CGA_CLOCK_TYPE_LPCLK) continue;
        if (verbose) fdrgn_debug(2, "Processing LPCLK CLKBUF atom: %d\n", static_cast<int>(atom->get_id()));
        const CDB_ATOM_OTERM* oterm = atom->get_preferred_oterm();
        if (oterm == nullptr) continue;
        const int root = routing.find_source_node(oterm, oterm->get_logical_port());
        // A buffer whose output has no node in the routing has no tree to trim.
        if (root == -1) continue;
        int leaf = root;
        // Follows first children down to the node where a postorder walk begins. For a root
        // without children the loop does not run and leaf stays the root.
        for (int c = routing.get_first_child(leaf, skip); c != -1; c = routing.get_first_child(leaf, skip)) leaf = c;
        // Children come before their parents, so a branch whose elements
        // all end in elements goes leaf by leaf; a branch that reaches an
        // input terminal keeps its elements (erase_leaf refuses them).
        for (const int n : routing.postorder_nodes(root, leaf)) {
            // Nodes that are not routing elements, such as input terminals, are left alone, and so
            // they hold the branch above them.
            if (!cdb_re_routing_is_element(routing.get_value(n))) continue;
            modifier.erase_leaf(n);
            // Set for each attempt, whether or not erase_leaf took the node.
            changed = true;
        }
    }
    if (changed) env->indicate_that_atom_netlist_is_modified();
}
