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

    // ---- connection delays (resynthesis) ----
    // What a client tells the manager about one connection. Every slot's
    // default answers false (unknown); a client overrides those it knows.
    class CONNECTION_CALLBACKS {
    public:
        virtual ~CONNECTION_CALLBACKS() = default;
        // 1: grid coordinates of source and destination.
        virtual bool get_coordinates(std::uint16_t* src_x, std::uint16_t* src_y, std::uint16_t* dst_x,
                                     std::uint16_t* dst_y) const;
        // 2: the same with the sub-locations inside the tiles.
        virtual bool get_coordinates_and_sublocations(std::uint16_t* src_x, std::uint16_t* src_y,
                                                      std::uint16_t* src_sub, std::uint16_t* dst_x,
                                                      std::uint16_t* dst_y, std::uint16_t* dst_sub) const;
        // 3: the source's fan-out count.
        virtual bool get_fanout_count(int* count) const;
        // 4: whether the connection may use dedicated routing.
        virtual bool get_dedicated_routing(std::uint8_t* flag) const;
        // 5, 6: the device elements of source and destination.
        virtual bool get_source_element(int* element) const;
        virtual bool get_destination_element(int* element) const;
        // 7: the wire class of a known route.
        virtual bool get_wire_class(int* wire_class) const;
        // 8: a scale for the estimate.
        virtual bool get_delay_scale(float* scale) const;
        // 9: the speed grade to estimate for.
        virtual bool get_speed_grade(int* grade) const;
        // 10: the destination's input port type; the largest value means
        // "any".
        virtual bool get_destination_port_type(std::uint32_t* port_type) const;
    };
    // The answer to a connection-delay query, in 32-bit words: the validity,
    // the Manhattan distance in tiles, then the maximum delay at the slow
    // corner as rise and fall (words 3 and 4, seconds) and the minimum at
    // the fast one.
    struct CONNECTION_DELAY {
        std::int32_t valid = 0;
        std::int32_t distance = 0;
        float max_rise = 0.0f;
        float max_fall = 0.0f;
        float min_rise = 0.0f;
        float min_fall = 0.0f;
    };
    static_assert(sizeof(CONNECTION_DELAY) == 24, "six 32-bit words");
    // The delay of the connection into iterm, from the callbacks'
    // coordinates (slot 1) and the current device's delay per distance
    // (a + b x Manhattan distance, as the timing netlist estimates a placed
    // but unrouted connection). Invalid without coordinates or a device.
    // Script "PTI_DEM::get_connection_delay" (seconds) gives max_rise then
    // max_fall instead. Journal "PTI_DEM::get_connection_delay(<iterm>, <flag>)".
    CONNECTION_DELAY get_connection_delay(const CDB_ATOM_ITERM* iterm, const CONNECTION_CALLBACKS& callbacks,
                                          int flag) const;
    // ---- end connection delays ----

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
    // (the sources' edges), and into the input terminals, and the hold check
    // of a changed interconnect register from its pulse level. Atoms deleted or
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
    // ---- multi-corner build ----
    // Delay annotation of the listed corners: the timing netlist in memory
    // is built again over the open design with its loaded corners and the
    // listed ones (part order), and they become the corner manager's; an
    // analysis there was runs again. Without a netlist in memory it is
    // built over the open design in the normal mode. False without an
    // open design, a device, or with a model the part does not have. The
    // mode and the two flags are journalled only. Journal
    // "PTI_DELAY_ANNOTATOR::build_multicorner(<mode>, <b>, {<model>,...}, <b>) -> <b>".
    bool build_multicorner(int mode, bool flag1, const std::vector<TDB_TIMING_MODEL>& models, bool flag2);
    // ---- end multi-corner build ----
    // ---- model unloading (suite/timing/pti_local.cpp) ----
    // Whether the delay models may all be unloaded: script
    // "PTI_DELAY_ANNOTATOR::is_unload_all_models_allowed", default true.
    static bool is_unload_all_models_allowed();
    // Recording: journal "PTI_DELAY_ANNOTATOR::unload_all_models(<b>)".
    static void unload_all_models(bool all);
    // Recording: journal "PTI_DELAY_ANNOTATOR::force_unload_all_models(<b>)".
    static void force_unload_all_models(bool all);
    // ---- end model unloading ----

private:
    bool m_incremental;
};
// ---- end delay annotator ----
