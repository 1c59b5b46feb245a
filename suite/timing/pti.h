#pragma once
// Delay annotation library: the delay estimation manager, the routing
// annotator and the delay annotator's rebuild of parts of the timing netlist
// (behaving).
#include <cstdint>
#include <utility>
#include <vector>

#include "suite/dev/dev_vocabulary.h"
#include "suite/timing/tdb.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_CHIP_DB_ENTRY;
class DYGR_ROUTE_INFO;
struct DEV_DEVICE_DATA;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CMP_FACADE;

class PTI_DEM {
public:
    // The manager; made on first call (journal "PTI_DEM::get_instance()" then).
    static PTI_DEM* get_instance();
    // Shuts the manager down (whether or not one was made). Journal
    // "PTI_DEM::shutdown()".
    static void shutdown();

    // ---- delay estimation ----
    // The same manager, for a facade's design (kind 0, the only one).
    static PTI_DEM* get_instance(CMP_FACADE* cmp, int kind);

    // An estimate: values 0 and 1 the minimum (fast corner), 2 and 3 the
    // maximum (slow corner), in seconds.
    struct DELAY {
        float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    };
    // Modes: (-2, 1) switches point-to-point mode on, (-3, 1) off; other
    // pairs change nothing. Returns whether the mode was on before.
    bool set_mode(int mode, int value);
    bool is_p2p_mode() const { return m_p2p; }
    // Whether the open design's atom netlist changed (another netlist or
    // cookie) since the last refresh; refresh() takes it in and forgets the
    // prepared terminals.
    bool needs_refresh() const;
    void refresh();
    // Makes input terminals ready for estimates until the next refresh.
    void prepare_terminals(const std::vector<CDB_ATOM_ITERM*>& iterms, bool flag);
    // The delay into a prepared terminal from the source window to the
    // destination window (the windows' first corners count): the timing
    // netlist's placed-but-unrouted figure a + b x Manhattan distance, the
    // maximum at the current device's first slow corner, the minimum at its
    // first fast one (the slow one without). False without a device, for a
    // terminal not prepared or a corner outside the grid. The two integers
    // and the debug flag are the library's and not looked at.
    bool estimate_delay(DELAY* out, const CDB_ATOM_ITERM* iterm, int a, int src_x1, int src_y1, int src_x2,
                        int src_y2, int src_z, int dst_x1, int dst_y1, int dst_x2, int dst_y2, int dst_z, int b,
                        bool debug) const;

private:
    bool m_p2p = false;
    const CDB_ATOM_NETLIST* m_netlist = nullptr;
    std::uint64_t m_cookie = 0;
    std::vector<const CDB_ATOM_ITERM*> m_prepared;
    // ---- end delay estimation ----
};

// ---- routing annotator ----
// Delays of routing elements and of the edges between them, for one timing
// model (corner and speed grade) over the current device. Wire classes are
// the (element kind, delay class) pairs of wires and local lines, numbered
// in that order; pins and clock elements have none. Every hop holds four
// equal values in seconds: an element's delay or the switch delay at the
// model's corner, scaled to its speed grade; TDB_RE_HOP::MISSING where the
// corner has no such delay.
class PTI_ROUTING_ANNOTATOR {
public:
    struct FLAGS {
        std::uint8_t flags[5] = {0, 0, 0, 0, 0};
        std::uint64_t reserved = 0;
    };

    // The first model counts (the defaults without one); chip entry, facade
    // and flags are the library's and not looked at.
    PTI_ROUTING_ANNOTATOR(CDB_CHIP_DB_ENTRY* chip, const std::vector<TDB_TIMING_MODEL>& models, CMP_FACADE* cmp,
                          const FLAGS& flags);

    int get_num_wire_classes() const { return static_cast<int>(m_classes.size()); }
    // The wire class of an element; none_value for a gid without one.
    int get_wire_class(DEV_GID gid, int none_value) const;
    // A class's element kind, delay class, largest fan-out and element
    // count; false for a class outside 0 .. get_num_wire_classes() - 1.
    bool get_wire_class_details(int wire_class, DEV_ELEMENT_ENUM* element, int* delay_class, int* fanout_count,
                                int* element_count) const;
    // The class's delay through any fan-out: hop = the class's element
    // delay, child cleared. False for an unknown class or a negative index.
    bool get_wire_class_fanout_delay(TDB_RE_HOP& hop, TDB_RE_HOP& child, int wire_class, int fanout_index,
                                     int reserved) const;
    // The driver delay of a class: the switch delay.
    void get_avg_driver_delay(TDB_RE_HOP& hop, int wire_class) const;
    // The step from one element to a fan-out of it: wire = the switch delay
    // of the edge, child = the target's delay. From the invalid gid (a
    // driver outside the graph) the step into `to` counts one switch as
    // well. False, hops unchanged, when `to` names no element or `from` is
    // an element without an edge to it. The parent gid is not looked at.
    bool get_gid_to_gid_delay(TDB_RE_HOP& wire, TDB_RE_HOP& child, DEV_GID from, DEV_GID to, DEV_GID parent) const;

private:
    struct CLASS {
        DEV_ELEMENT_ENUM element;
        int delay_class;
        int fanout_count;
        int element_count;
    };
    float element_seconds(int delay_class) const;
    float switch_seconds() const;

    const DEV_DEVICE_DATA* m_data = nullptr;
    const DYGR_ROUTE_INFO* m_route = nullptr;
    int m_corner = -1;     // index into the part's models, -1: none
    double m_ratio = 0.0;  // speed grade over the part's own
    std::vector<CLASS> m_classes;
    // By element kind: (delay class, wire class) pairs.
    std::vector<std::vector<std::pair<int, int>>> m_class_by_kind;
};
// ---- end routing annotator ----

// ---- delay annotator ----
// The annotator of the timing netlist in memory (TDB_MANAGER). The flag of
// the constructor is kept for the journal only; the facade's design is the
// open design the timing netlist was built from.
class PTI_DELAY_ANNOTATOR {
public:
    PTI_DELAY_ANNOTATOR(CMP_FACADE* cmp, bool incremental) : m_incremental(incremental) { (void)cmp; }

    // Rebuilds the timing of changed atoms in the timing netlist in memory:
    // the interconnect edges out of the output terminals, out of every
    // output terminal of the changed atoms and into their input terminals
    // (the sources' edges), and into the input terminals. Atoms deleted or
    // created change the netlist's nodes: then the whole netlist is built
    // again (dropping its analysis, as every build does). False, changing nothing, without a timing netlist in memory.
    // Journal "PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms(<b>, {<atoms>},
    // {<iterms>}, {<deleted ids>}, {<oterms>}, {<created atoms>})" with the
    // constructor's flag first.
    bool rebuild_netlist_for_atoms(const std::vector<CDB_ATOM_NODE*>& changed_atoms,
                                   const std::vector<CDB_ATOM_ITERM*>& iterms,
                                   const std::vector<std::uint32_t>& deleted_atom_ids,
                                   const std::vector<CDB_ATOM_OTERM*>& oterms,
                                   const std::vector<CDB_ATOM_NODE*>& created_atoms);

private:
    bool m_incremental;
};
// ---- end delay annotator ----
