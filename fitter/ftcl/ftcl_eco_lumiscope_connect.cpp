// The tap flow's side facing the debug-instrumentation facade: its tap
// list, the tap connections and the check of what got connected.
#include <memory>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_lumiscope.h"
#include "fitter/ftcl/ftcl_eco_lumiscope_flow.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/spam.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/tcl/vtcl.h"

namespace {

// Upper bound on the registers one tap's chain may hold. The walk in
// ftcl_lmsc_collect_pipeline_ffs stops at this length, so nothing that works on its result sees a
// longer chain.
constexpr unsigned MAX_PIPELINE_FFS = 6;
// Node flag of a periphery port (a design pin).
constexpr unsigned PERIPHERY_PORT_BIT = 5;

// Gives null for a node without input terminals. resolve_port relies on this to turn down such a
// port, which is why its callers may insist on a non-null terminal afterwards.
CDB_ATOM_ITERM* first_iterm(CDB_ATOM_NODE* node) {
    for (CDB_ATOM_ITERM* iterm : node->iterms()) return iterm;
    return nullptr;
}

// The one fan-out terminal of an output that has exactly one; null otherwise.
CDB_ATOM_ITERM* only_fanout(CDB_ATOM_OTERM* oterm) {
    // A null output is accepted, so callers can pass get_preferred_oterm() unchecked. Because the
    // count was tested first, the loop returns on its first pass, and the failure below it is
    // reached only if the count and the iteration disagree.
    if (oterm == nullptr || !oterm->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN)) return nullptr;
    for (CDB_ATOM_ITERM* iterm : oterm->fanout(CDB_TRAVERSE::FLATTEN)) return iterm;
    KORVANE_FAIL_IN(KORVANE_MODULE, "dst_iterm");
}

// The flag alone is not enough here: the port must also sit in a netlist that has no parent
// blackbox. A flagged port inside a nested netlist is handled as an ordinary boundary port.
bool is_periphery_port(const CDB_ATOM_NODE* node) {
    return node->test_bit(PERIPHERY_PORT_BIT) && node->get_parent_netlist()->get_parent_blackbox() == nullptr;
}

// The source of a terminal across the hierarchy; null for none.
CDB_ATOM_OTERM* flat_source(const CDB_ATOM_ITERM* iterm) {
    return iterm != nullptr ? iterm->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
}

// Text for debug lines only. It falls back from the terminal's own name to its node's path, and
// from there to the node id, so the result is printable even for null or unnamed objects.
std::string oterm_path(const CDB_ATOM_OTERM* oterm) {
    if (oterm == nullptr) return "nullptr";
    if (oterm->get_instance_name() != nullptr) return oterm->get_instance_name()->get_short_hpath();
    return ftcl_lmsc_node_path(oterm->get_node());
}

// Whether a register of the chain touches a terminal that failed to route.
bool chain_failed_before(const std::vector<CDB_ATOM_NODE*>& chain, const std::set<CDB_ATOM_LOGICAL_PORT>& failing) {
    // Looks at both sides of each register: its own inputs, and the loads of its outputs across
    // the hierarchy. The second part also catches a failed route from the last register into the
    // logic behind the chain.
    for (CDB_ATOM_NODE* ff : chain) {
        for (CDB_ATOM_ITERM* iterm : ff->iterms())
            if (failing.count(iterm->get_logical_port()) != 0) return true;
        for (CDB_ATOM_OTERM* oterm : ff->oterms())
            for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
                if (failing.count(load->get_logical_port()) != 0) return true;
    }
    return false;
}

// "eco connect <source> <port terminal>" with the connect-in-progress flag
// up only for its evaluation.
bool connect_tap(Tcl_Interp* interp, const std::string& source, CDB_ATOM_ITERM* bp_iterm) {
    const std::string command = ftcl_eco_words_text({"eco", "connect", source, iterm_to_string(bp_iterm)});
    ftcl_debug(2, "ECO_LMSC: %s", command.c_str());
    // The flag is lowered by a destructor, which runs after the return expression has been
    // evaluated. It is therefore up for the whole connect and down again on every way out.
    struct FLAG {
        FLAG() { ftcl_lmsc_set_tap_connect_in_progress(true); }
        ~FLAG() { ftcl_lmsc_set_tap_connect_in_progress(false); }
    } flag;
    return ftcl_lmsc_eval_bool(interp, command, LMSC_EVAL_FORM::DRIVER);
}

// The driver a tie connects from. A netlist without a ground driver gets
// one made and placed at the run's first tie (after the tap's checkpoint,
// so a restore takes it back and a later tie makes it again).
const std::string& tie_source(LMSC_CONNECT_RUN& run) {
    CDB_ATOM_NETLIST* netlist = run.env->get_atom_netlist();
    // With a driver already present, run.gnd_name is returned as it stands, so it must hold that
    // driver's path by then, either from whoever filled in the run or from an earlier tie.
    if (netlist->get_gnd_oterm() != nullptr) return run.gnd_name;
    CDB_ATOM_NODE* gnd = netlist->get_or_create_gnd_oterm()->get_node();
    // The new node has to be known to the name lookup before the place command below and the later
    // connect refer to it by name. A failed placement is only logged, and the name is still
    // returned for the connect.
    ECO_NAME_LOOKUP::add_node(gnd);
    run.gnd_name = ftcl_lmsc_node_path(gnd);
    ftcl_debug(2, "SPAM made GND=%s", run.gnd_name.c_str());
    if (!ftcl_lmsc_eval_words(run.interp, {"eco", "place_node", run.gnd_name}, LMSC_EVAL_FORM::DRIVER))
        ftcl_debug(2, "Failed to place %s", run.gnd_name.c_str());
    return run.gnd_name;
}

// Null means the tap cannot be handled: no such node, a node that is not a port, or a port without
// an input terminal. The last case is reported as not found. Callers that print their own message
// pass quiet.
CDB_ATOM_NODE* resolve_port(const std::string& bp_name, bool quiet) {
    CDB_ATOM_NODE* node = get_node_by_name(bp_name);
    if (node != nullptr && !node->is_port()) {
        if (!quiet) ftcl_debug(2, "BP not port: %s", bp_name.c_str());
        return nullptr;
    }
    if (node == nullptr || first_iterm(node) == nullptr) {
        if (!quiet) ftcl_debug(2, "BP not found: %s", bp_name.c_str());
        return nullptr;
    }
    return node;
}

const HDB_INSTANCE_NAME* signal_name(const CDB_ATOM_OTERM* oterm) {
    return oterm->get_instance_name() != nullptr ? oterm->get_instance_name() : oterm->get_node()->get_instance_name();
}

// The hierarchy database's related name of an instance; null for none.
const HDB_INSTANCE_NAME* related_name(const HDB_INSTANCE_NAME* name) { return name->get_related_instance_name(); }

// Two names of one signal: the actual one's related name is the expected
// one, or both have the same related name.
bool names_related(const HDB_INSTANCE_NAME* actual, const HDB_INSTANCE_NAME* expected) {
    const HDB_INSTANCE_NAME* related = actual != nullptr ? related_name(actual) : nullptr;
    // Without this test two names that both lack a related name would compare equal as null, and
    // unrelated signals would pass as connected.
    if (related == nullptr || expected == nullptr) return false;
    return related == expected || related == related_name(expected);
}

}  // namespace

// Adds the named ports of each partition's own level to the name lookup, skipping those already
// there, so it can be repeated at will. It runs ahead of the loops that resolve taps by name, and
// again after a restore. Without a lookup or a design it does nothing.
void ftcl_lmsc_enter_boundary_ports() {
    KHD_ROOT* root = KHD_ROOT::get();
    if (ECO_NAME_LOOKUP::get() == nullptr || root == nullptr || root->get_design() == nullptr) return;
    for (KHD_PARTITION* partition : root->get_design()->get_partitions()) {
        CDB_ATOM_NETLIST* netlist = partition->get_netlist();
        if (netlist == nullptr) continue;
        for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::LOCAL)) {
            const HDB_INSTANCE_NAME* name = node->get_instance_name();
            if (node->is_port() && name != nullptr && ECO_NAME_LOOKUP::find_node(name) == nullptr)
                ECO_NAME_LOOKUP::add_node(node);
        }
    }
}

std::string ftcl_lmsc_node_path(const CDB_ATOM_NODE* node) {
    if (node == nullptr) return "nullptr";
    const HDB_INSTANCE_NAME* name = node->get_instance_name();
    return name != nullptr ? name->get_short_hpath() : std::to_string(node->get_id());
}

CDB_ATOM_NODE* ftcl_lmsc_resolve_boundary_port(const std::string& bp_name) { return resolve_port(bp_name, false); }

// Can run once per factory: the first check fails if one already exists. The result is the
// facade's own verdict, and m_connections is filled either way, so a false return does not mean an
// empty list.
bool FTCL_ECO_LUMISCOPE::init_spam() {
    KORVANE_CHECK_TEXT(m_spam_factory == nullptr, "m_spam_factory == nullptr");
    m_spam_factory = std::make_unique<SPAM_FACTORY>();
    KORVANE_CHECK_TEXT(m_spam_factory != nullptr, "m_spam_factory");
    FITCC_ENV* env = FITCC_ENV::s_env;
    KORVANE_CHECK_TEXT(env != nullptr, "env");
    CMP_FACADE* cmp = env->get_cmp();
    KORVANE_CHECK_TEXT(cmp != nullptr, "cmp");
    KHD_ROOT* root = KHD_ROOT::get();
    m_spam_iface = m_spam_factory->create_facade(root != nullptr ? root->get_namespace() : nullptr, cmp);
    KORVANE_CHECK_TEXT(m_spam_iface != nullptr, "m_spam_iface");
    std::vector<CDB_ATOM_NODE*> ports;
    // The facade picks its taps from these ports, so they are gathered before it is asked.
    ftcl_lmsc_collect_boundary_ports(&ports);
    std::vector<SPAM_TAP> taps;
    bool ok = true;
    m_spam_iface->get_post_fit_taps(&taps, ports, SPAM_FACTORY::lumiscope_or_multitap_enabled(cmp), &ok);
    // Kept by name: the port node is found again at every run.
    m_connections.clear();
    for (const SPAM_TAP& tap : taps) {
        if (tap.bp_node == nullptr || tap.bp_node->get_instance_name() == nullptr) {
            ftcl_debug(2, "BP not found: %s", ftcl_lmsc_node_path(tap.bp_node).c_str());
            continue;
        }
        m_connections.push_back({tap.bp_node->get_instance_name()->get_short_hpath(), tap.target});
    }
    // Counts what the facade returned, including taps skipped above for lack of a named port. With
    // 5 taps of which 1 is skipped, this prints 5 while m_connections holds 4.
    ftcl_debug(2, "SPAM: Found %u post-fit tap connections to process...", static_cast<unsigned>(taps.size()));
    ftcl_debug(2, "SPAM %s.", ok ? "succeeded" : "failed");
    return ok;
}

// The output is cleared before the design is looked up, so it comes back empty, not stale, when no
// design is loaded. Each partition contributes only the nodes of its own level.
void ftcl_lmsc_collect_boundary_ports(std::vector<CDB_ATOM_NODE*>* ports) {
    ports->clear();
    KHD_ROOT* root = KHD_ROOT::get();
    if (root == nullptr || root->get_design() == nullptr) return;
    for (KHD_PARTITION* partition : root->get_design()->get_partitions()) {
        CDB_ATOM_NETLIST* netlist = partition->get_netlist();
        if (netlist == nullptr) continue;
        unsigned nodes = 0;
        unsigned count = 0;
        for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::LOCAL)) {
            ++nodes;
            if (!node->is_port()) continue;
            ports->push_back(node);
            ++count;
        }
        ftcl_debug(2, "Partition \"%s\" has %u ports (%u total nodes)", partition->get_user_name().c_str(), count,
                   nodes);
    }
    ftcl_debug(2, "SPAM: Found %u boundary ports in the design", static_cast<unsigned>(ports->size()));
}

std::vector<CDB_ATOM_NODE*> ftcl_lmsc_collect_pipeline_ffs(CDB_ATOM_ITERM* bp_iterm) {
    CDB_ATOM_NODE* bp_node = bp_iterm != nullptr ? bp_iterm->get_node() : nullptr;
    KORVANE_CHECK_TEXT(bp_node != nullptr, "bp_node");
    KORVANE_CHECK_TEXT(bp_node->is_port(), "bp_node->is_port()");
    std::vector<CDB_ATOM_NODE*> chain;
    // The walk starts at the port's output and follows single fan-outs. It ends at a branch, at an
    // output without loads or at the first node that is not a register, so the chain is an
    // unbranched run in signal order and may be empty.
    CDB_ATOM_OTERM* oterm = bp_node->get_preferred_oterm();
    while (oterm != nullptr) {
        CDB_ATOM_ITERM* dst = only_fanout(oterm);
        if (dst == nullptr) break;
        CDB_ATOM_NODE* node = dst->get_node();
        KORVANE_CHECK_TEXT(node != nullptr, "dst_node");
        if (!node->is_ff()) break;
        chain.push_back(node);
        // Tested after the push, so the sixth register is kept and a seventh is not visited. This
        // also bounds the walk should registers form a loop.
        if (chain.size() >= MAX_PIPELINE_FFS) break;
        oterm = node->get_preferred_oterm();
    }
    return chain;
}

// Each tap goes through the same steps: find the port, decide between target and ground, connect,
// then in a final run re-place its registers and, with one_by_one, legalize or take back. True is
// returned only by a final run that met no periphery port; an early run always returns false.
bool ftcl_lmsc_make_connections(LMSC_CONNECT_RUN& run, bool one_by_one) {
    FTCL_ECO_VCM* vcm = FTCL_ECO_VCM::get();
    ftcl_lmsc_enter_boundary_ports();
    unsigned periphery = 0;
    unsigned needs_translation = 0;
    for (const LMSC_TAP_CONNECTION& tap : *run.connections) {
        // Found again in every attempt: a restore may have moved things.
        CDB_ATOM_NODE* bp_node = resolve_port(tap.bp_name, true);
        if (bp_node == nullptr) {
            ftcl_debug(2, "BP not found: %s", tap.bp_name.c_str());
            continue;
        }
        CDB_ATOM_ITERM* bp_iterm = first_iterm(bp_node);
        KORVANE_CHECK_TEXT(bp_iterm != nullptr, "bp_iterm");
        const bool final = !run.early;
        bool tie = false;
        // The timing question is put to Tcl only in a final run with dont_tap set. A target for
        // which it answers yes is not tapped, and the port is tied to ground.
        if (final && run.dont_tap &&
            ftcl_lmsc_eval_words(run.interp, {"eco", "get_info", "is_timing_dt", tap.target}, LMSC_EVAL_FORM::DRIVER))
            tie = true;
        const bool periphery_port = is_periphery_port(bp_node);
        CDB_ATOM_ITERM* top_iterm = nullptr;
        CDB_ATOM_OTERM* previous_source = nullptr;
        if (periphery_port) {
            ++periphery;
            // Must be asked before the connect below, which may give the terminal a source. It
            // counts periphery ports that had none on entry, and any such port triggers the
            // translation at the end.
            if (flat_source(ftcl_eco_resolve_port_iterm(bp_iterm)) == nullptr) ++needs_translation;
        } else {
            CDB_ATOM_OTERM* bp_oterm = bp_node->get_preferred_oterm();
            top_iterm = bp_oterm != nullptr ? cdb_hier_get_equivalent_iterm(bp_oterm) : nullptr;
            // Remembered before the connect so that the code after it can tell whether the port's
            // driver really changed. For a periphery port top_iterm stays null, which later rules
            // out re-placement.
            previous_source = flat_source(top_iterm);
            // A tapped path that ends in a logic cell driving nothing
            // observes nothing: ground it.
            CDB_ATOM_ITERM* dst = only_fanout(bp_oterm);
            if (dst != nullptr && dst->get_node()->is_lcell()) {
                bool drives = false;
                for (CDB_ATOM_OTERM* out : dst->get_node()->oterms())
                    if (out->has_fanout(CDB_TRAVERSE::FLATTEN)) drives = true;
                if (!drives) tie = true;
            }
        }
        // Both values are taken before tie_source or the connect touches the netlist, so a restore
        // covers everything this tap does, including a ground driver made for it.
        const FTCL_ECO_VCM::CHECKPOINT_ID checkpoint = vcm->get_checkpoint_id();
        const std::size_t undo_depth = vcm->checkpoints().size();
        if (!tie && run.failing_ports.count(bp_node->get_id()) != 0) tie = true;
        const bool connected = connect_tap(run.interp, tie ? tie_source(run) : tap.target, bp_iterm);
        // An early run only makes the connections. The ground fallback, the register placement,
        // the counters and the legalization below belong to the final run.
        if (run.early) continue;

        std::size_t found = 0;
        unsigned replaced = 0;
        if (connected) {
            // A connect that leaves the port on the driver it already had does not count as a
            // move, and its registers keep their placement.
            const bool moved = top_iterm != nullptr && flat_source(top_iterm) != previous_source;
            if (run.replace && !tie && !periphery_port && moved) {
                const std::vector<CDB_ATOM_NODE*> chain = ftcl_lmsc_collect_pipeline_ffs(bp_iterm);
                found = chain.size();
                ftcl_debug(2, "Found %u pipeline ffs in LMSC partition for port %s", static_cast<unsigned>(found),
                           ftcl_lmsc_node_path(bp_node).c_str());
                // A single register is left where it is; re-placement starts at two. The length
                // still goes into found, so a chain of 1 is reported as 1 found, 0 re-placed.
                if (chain.size() > 1) {
                    bool failed_before = false;
                    if (!run.failing_iterms.empty()) {
                        ftcl_debug(2, "Checking if pipeline failed before... %u failed_iterms",
                                   static_cast<unsigned>(run.failing_iterms.size()));
                        failed_before = chain_failed_before(chain, run.failing_iterms);
                        if (failed_before)
                            ftcl_debug(2, "Routing re-placed pipeline failed before - leaving original placement...");
                    }
                    // Registers whose terminals are among the failed routes keep their placement,
                    // so replaced stays 0 for them although found holds the chain length.
                    if (!failed_before) replaced = ftcl_lmsc_place_pipeline_ffs(run.interp, tap.target, chain);
                }
            }
        } else if (tie) {
            // Ground itself would not connect: the tap stays open and the
            // connection check reports it.
            ftcl_debug(2, "Failed to tie %s to %s", ftcl_lmsc_node_path(bp_node).c_str(), run.gnd_name.c_str());
        } else if (!connect_tap(run.interp, tie_source(run), bp_iterm)) {
            ftcl_debug(2, "Failed to tie %s to %s", ftcl_lmsc_node_path(bp_node).c_str(), run.gnd_name.c_str());
        }
        run.num_found_ffs += static_cast<unsigned>(found);
        run.num_replaced_ffs += replaced;
        // Read after the connect, so the line shows the driver the port has now, which may be
        // ground and not the requested target. Periphery ports have no top_iterm and show the
        // target text.
        const std::string source = top_iterm != nullptr ? oterm_path(flat_source(top_iterm)) : tap.target;
        ftcl_debug(2, "SPAM: %s, %s, %u, %u", ftcl_lmsc_node_path(bp_node).c_str(), source.c_str(),
                   static_cast<unsigned>(found), replaced);
        if (one_by_one) {
            // A deferred legalization counts as a failure: the tap stays only if legality was
            // established now. Checking after each tap pins an illegal result on the tap that
            // caused it, so the others survive.
            const bool legal = ftcl_lmsc_eval_bool(run.interp, "eco legalize", LMSC_EVAL_FORM::DRIVER) &&
                               !ftcl_eco_last_legalize_deferred();
            if (!legal) {
                ftcl_debug(2, "Taking back the tap of %s", ftcl_lmsc_node_path(bp_node).c_str());
                if (vcm->restore_checkpoint(checkpoint)) {
                    // Drops the undo entries added since the tap began, for example from 7 back to
                    // 4 when the tap added 3. The size test keeps resize from growing the list if
                    // the restore already shortened it.
                    if (vcm->checkpoints().size() > undo_depth) vcm->checkpoints().resize(undo_depth);
                } else {
                    ftcl_debug(2, "Cannot restore checkpoint %u: its undo data was dropped",
                               static_cast<unsigned>(checkpoint));
                }
                // The index and the name entries may refer to nodes the restore removed or
                // replaced, so the index is dropped and the ports are entered again before the
                // next tap is resolved.
                ftcl_lmsc_clear_port_index();
                ftcl_lmsc_enter_boundary_ports();
            }
        }
    }
    ftcl_debug(2, "Found %u modified periphery nodes (early_lmsc=%d)", periphery, run.early ? 1 : 0);
    if (periphery == 0 && !run.early) return true;
    // Done once after all taps, not per port: the old timing utility is deleted, the prefit step
    // runs, and the port translation comes last. A run whose periphery ports all had sources skips
    // this.
    if (needs_translation != 0) {
        FITCC_ENV* env = run.env;
        KORVANE_CHECK_TEXT(env != nullptr, "env");
        env->delete_tdc_utility_completely();
        env->run_u2b2_prefit();
        vtcl_tcl_eval(run.interp, "load_package fdrgn; port_translation");
    }
    return false;
}

// Compares, tap by tap, the driver the port has with the one its target stands for. Results are
// appended, not cleared first, and a tap whose port is missing adds no entry, so entries must be
// matched by bp_node and not by index.
void ftcl_lmsc_check_connections(const std::vector<LMSC_TAP_CONNECTION>& connections,
                                 std::vector<LMSC_CONNECTION_RESULT>* results) {
    ftcl_lmsc_enter_boundary_ports();
    unsigned made = 0;
    for (const LMSC_TAP_CONNECTION& tap : connections) {
        CDB_ATOM_NODE* bp_node = resolve_port(tap.bp_name, true);
        if (bp_node == nullptr) {
            ftcl_debug(2, "LMSC BP %s is not in the design (%s)", tap.bp_name.c_str(), tap.target.c_str());
            continue;
        }
        CDB_ATOM_ITERM* bp_iterm = first_iterm(bp_node);
        KORVANE_CHECK_TEXT(bp_iterm != nullptr, "bp_iterm");
        // What the tap should see: a hierarchy port stands for its driver.
        CDB_ATOM_OTERM* expected = get_oterm_by_name(tap.target);
        if (expected != nullptr && expected->get_node()->is_port()) {
            CDB_ATOM_NODE* port = expected->get_node();
            // A periphery port is followed through its own input terminal, any other port through
            // the matching terminal on the far side of the boundary. If neither exists,
            // flat_source turns the null into a null driver.
            const CDB_ATOM_ITERM* across =
                port->test_bit(PERIPHERY_PORT_BIT) ? first_iterm(port) : cdb_hier_get_equivalent_iterm(expected);
            expected = flat_source(across);
        }
        CDB_ATOM_OTERM* actual = flat_source(ftcl_eco_resolve_port_iterm(bp_iterm));
        bool connected = actual == expected;
        // Different terminals can still carry one signal under two names, so the names are
        // compared before the tap is called unconnected.
        if (!connected && actual != nullptr && expected != nullptr)
            connected = names_related(signal_name(actual), signal_name(expected));
        if (connected)
            ++made;
        else
            ftcl_debug(2, "LMSC BP %d %s is connected to %s instead of %s (%s)", static_cast<int>(bp_node->get_id()),
                       ftcl_lmsc_node_path(bp_node).c_str(), oterm_path(actual).c_str(), oterm_path(expected).c_str(),
                       tap.target.c_str());
        if (results != nullptr) results->push_back({bp_node, connected});
    }
    // The total includes taps whose port was not found. With 5 taps, 1 port missing and 3 matches
    // it prints 3 of 5, while results gained 4 entries.
    ftcl_debug(2, "ECO_LUMISCOPE: made %u of %u requested connections", made,
               static_cast<unsigned>(connections.size()));
}
