/*
 * Computes fingerprints of the timing state so that two runs can be compared by a single number:
 * one over the netlist that goes into an analysis, one over the slacks that come out. Both feed a
 * running hash in a fixed traversal order, and the result then passes through the script lookup,
 * which may replace it. The refresh argument and the traversal settings calls only leave a journal
 * entry.
 */
#include "suite/timing/sta_debug.h"

#include "suite/base/journal.h"
#include "suite/timing/tdb_manager.h"

namespace {

// FNV-1a over 32-bit words.
struct HASH {
    std::uint64_t value = 1469598103934665603ull;
    void add(std::uint64_t word) {
        // Bytes are taken from the lowest up by shifting, so the result does not depend on the
        // byte order of the host.
        for (int i = 0; i < 8; ++i) {
            value ^= (word >> (8 * i)) & 0xFFu;
            value *= 1099511628211ull;
        }
    }
};

}  // namespace

std::uint64_t sta_debug_compute_incoming_tdb_netlist_cookie(bool refresh) {
    suite::record("sta_debug_compute_incoming_tdb_netlist_cookie", refresh);
    std::uint64_t cookie = 0;
    if (const TDB_NETLIST* tn = TDB_MANAGER::get()->get_tdb_netlist()) {
        HASH h;
        for (int n = 0; n < tn->node_count(); ++n) {
            h.add(tn->node_kind(n));
            h.add(tn->node_flags(n));
            h.add(tn->node_atom(n));
            h.add(tn->node_port_type(n));
            h.add(tn->node_index(n));
        }
        // Ids for which the netlist returns no edge are skipped and add nothing to the hash.
        for (std::uint32_t e = 0; e < tn->edge_count(); ++e)
            if (const TDB_EDGE* edge = tn->get_edge(static_cast<int>(e))) {
                h.add(static_cast<std::uint32_t>(edge->src_node));
                h.add(static_cast<std::uint32_t>(edge->dst_node));
                h.add(edge->flags);
                for (int c = 0; c < tn->corner_count(); ++c) {
                    // The cast through 32 unsigned bits keeps a negative delay from being
                    // sign-extended: -1 is hashed as 0xFFFFFFFF followed by four zero bytes.
                    h.add(static_cast<std::uint32_t>(tn->edge_max_delay(c, static_cast<int>(e))));
                    h.add(static_cast<std::uint32_t>(tn->edge_min_delay(c, static_cast<int>(e))));
                }
            }
        cookie = h.value;
    }
    return static_cast<std::uint64_t>(suite::script_int("sta_debug_compute_incoming_tdb_netlist_cookie",
                                                        static_cast<long long>(cookie)));
}

std::uint64_t sta_debug_compute_outgoing_slack_cookie(bool refresh) {
    suite::record("sta_debug_compute_outgoing_slack_cookie", refresh);
    std::uint64_t cookie = 0;
    if (const STA_RESULT* r = TDB_MANAGER::get()->get_analysis()) {
        HASH h;
        // The hash depends on order, so changing the sequence of these four tables changes the
        // cookie for identical slacks.
        for (const auto* table : {&r->edge_setup_slack, &r->edge_hold_slack, &r->node_setup_slack, &r->node_hold_slack})
            for (const auto& corner : *table)
                for (std::int32_t s : corner) h.add(static_cast<std::uint32_t>(s));
        cookie = h.value;
    }
    return static_cast<std::uint64_t>(
        suite::script_int("sta_debug_compute_outgoing_slack_cookie", static_cast<long long>(cookie)));
}

void sta_debug_remember_last_traversal_settings() { suite::record("sta_debug_remember_last_traversal_settings"); }

void sta_debug_restore_last_traversal_settings_and_refresh() {
    suite::record("sta_debug_restore_last_traversal_settings_and_refresh");
}
