#pragma once
// Incremental router library (ZIZAD): routes connections added to an
// existing routing with the stand-in router and commits them into the
// routing trees. The other nets' trees stay as they are and hold their
// elements while the new connections are routed.
//
// Journal: "ZIZAD::INCREMENTAL_ROUTER::add_connection(<source>, <sink>)",
// "ZIZAD::INCREMENTAL_ROUTER::route_all_new_connections() -> <n>",
// "ZIZAD::INCREMENTAL_ROUTER::commit() -> <b>".
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "suite/dev/dev_vocabulary.h"
#include "suite/route/router.h"
#include "suite/timing/tdb.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;
class DYGR_ROUTE_GRAPH;
class DYGR_ROUTE_INFO;
class U2B2_PORT_MAP_DB;
class VCM;

namespace ZIZAD {

// ---- delay budgets of the netlist change library ----
// A delay range in ps, in the router's scale (slow-hot element and switch
// delays of a path, as the timing analysis sums them); 2147483647 is none.
struct DELAY_BUDGET {
    int min;
    int max;
};
// ---- end delay budgets of the netlist change library ----

// Zero fields take the stand-in router's settings of the run.
struct IR_PARAMS {
    int max_iterations = 0;
    int bbox_margin = 0;
};

// The routes found for the added connections, per driven net.
class IR_RESULT {
public:
    bool routing_succeeded() const { return m_ok; }

    // ---- delay budgets of the netlist change library ----
    // The delays along the path from source to sink, one entry per segment
    // (cut at interconnect registers), as the netlist change library
    // recorded them after committing; empty when it recorded none.
    std::vector<DELAY_BUDGET> get_delay_estimate(const CDB_ATOM_OTERM* source, const CDB_ATOM_ITERM* sink) const;
    // The sinks of the connections that failed (the first failing one).
    const std::vector<CDB_ATOM_ITERM*>& get_failed_sinks() const { return m_failed; }
    // ---- end delay budgets of the netlist change library ----

private:
    friend class INCREMENTAL_ROUTER;
    // ---- delay budgets of the netlist change library ----
    friend class ::VCM;
    struct ESTIMATE {
        const CDB_ATOM_OTERM* source;
        const CDB_ATOM_ITERM* sink;
        std::vector<DELAY_BUDGET> delays;
    };
    std::vector<ESTIMATE> m_estimates;
    std::vector<CDB_ATOM_ITERM*> m_failed;
    // ---- end delay budgets of the netlist change library ----
    struct NET {
        CDB_ATOM_OTERM* driver = nullptr;
        std::vector<CDB_ATOM_ITERM*> sinks;  // one per connection of the router net
        std::vector<int> existing;           // tree node ids of the router tree's first nodes
        suite::ROUTE_NET route;
    };
    bool m_ok = false;
    std::uint64_t m_serial = 0;
    std::vector<NET> m_nets;
};

class INCREMENTAL_ROUTER {
public:
    // Over the routing (its netlist attached) and the current device's graph.
    INCREMENTAL_ROUTER(CDB_RE_ROUTING* routing, const DYGR_ROUTE_GRAPH* graph);
    ~INCREMENTAL_ROUTER();
    INCREMENTAL_ROUTER(const INCREMENTAL_ROUTER&) = delete;
    INCREMENTAL_ROUTER& operator=(const INCREMENTAL_ROUTER&) = delete;

    void add_connection(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink);
    // ---- delay budgets of the netlist change library ----
    // A connection whose path delay must stay within budget (either end
    // 2147483647 for none): below the minimum the router detours through
    // free wires as far as the maximum allows; over the maximum it fails.
    void add_connection(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink, DELAY_BUDGET budget);
    // ---- end delay budgets of the netlist change library ----
    // Routes every connection added since the last call, each from its
    // driver's existing tree (or its output pin) to the sink's pin, from the
    // device bundle's port maps. An interconnect register's output starts
    // at the element holding it; its data input ends at that element. A connection whose sink needs no pin (a link
    // inside its block) is no route. Fails when a terminal has no pin, there
    // is no port map, or the router fails.
    IR_RESULT route_all_new_connections(const IR_PARAMS& params);
    // Writes the result's routes into the routing: new elements under their
    // tree parents, each sink under its pin. False for a result that did not
    // succeed; a result committed before adds nothing (true).
    bool commit(IR_RESULT result, CDB_RE_ROUTING* routing);

private:
    CDB_RE_ROUTING* m_routing;
    const DYGR_ROUTE_GRAPH* m_graph;
    std::vector<std::pair<CDB_ATOM_OTERM*, CDB_ATOM_ITERM*>> m_connections;
    // ---- delay budgets of the netlist change library ----
    // One per connection; none for those added without a budget.
    std::vector<std::optional<DELAY_BUDGET>> m_budgets;
    // ---- end delay budgets of the netlist change library ----
    std::uint64_t m_next_serial = 1;
    std::vector<std::uint64_t> m_committed;
};

// ---- delay scales of the incremental router ----
// The router measures delays at the part's slow hot corner (its slow model
// of highest temperature). A corner's delay scale is the sum of its routing
// element delays over those of the slow hot corner; the two ratios are the
// fast corner's scale over each slow corner's, the slow hot one first (the
// part's first slow model of other temperature second, the same ratio when
// there is none), each in (0, 1]. Slacks of the analysis at a corner turn
// into the router's scale by dividing by that corner's scale; the values
// 2147483647 (none) and -2147483647 (illegal) pass unchanged.
class IR_DELAY_UTILS {
public:
    // The utility of the current device when it is of that device and part
    // (one per device and part, shared); null otherwise. Journal
    // "ZIZAD::IR_DELAY_UTILS::get(<device>, <part>)".
    static std::shared_ptr<IR_DELAY_UTILS> get(DEV_DEVICE_ENUM device, DEV_PART_ENUM part);

    float get_hot_delay_ratio() const { return m_hot_ratio; }
    float get_cold_delay_ratio() const { return m_cold_ratio; }
    const TDB_TIMING_MODEL& get_slow_hot_timing_model() const { return m_slow_hot; }
    // The model's delay scale against the slow hot corner; 1 for a model the
    // part does not have.
    double get_delay_scale(const TDB_TIMING_MODEL& model) const;
    // A slack at a corner in the router's scale, rounded to the nearest ps
    // and kept within +-2147483646.
    int convert_sta_hold_slack_to_ir(int slack, const TDB_TIMING_MODEL& model) const;
    int convert_sta_setup_slack_to_ir(int slack, const TDB_TIMING_MODEL& model) const;

    IR_DELAY_UTILS(std::vector<TDB_TIMING_MODEL> models, std::vector<double> scales, int slow_hot);

private:
    std::vector<TDB_TIMING_MODEL> m_models;
    std::vector<double> m_scales;
    TDB_TIMING_MODEL m_slow_hot;
    float m_hot_ratio = 1.0f;
    float m_cold_ratio = 1.0f;
};
// ---- end delay scales of the incremental router ----

// The routing-graph node of a terminal's first physical port;
// suite::ROUTE_NONE when it has none.
std::uint32_t pin_node(const CDB_ATOM_OTERM* term, const U2B2_PORT_MAP_DB& db, const DYGR_ROUTE_INFO& route);
std::uint32_t pin_node(const CDB_ATOM_ITERM* term, const U2B2_PORT_MAP_DB& db, const DYGR_ROUTE_INFO& route);
// The node a connection to the sink ends at: an interconnect register's
// data input ends at the routing element holding the register, any other
// terminal at its pin.
std::uint32_t sink_node(const CDB_ATOM_ITERM* sink, const U2B2_PORT_MAP_DB& db, const DYGR_ROUTE_INFO& route);

// ---- Finalize's incremental-router self-test ----
// The library's own test of the incremental router, run when a fitter run
// asks for it. Recording: journal "ZIZAD::test_zizad_incremental_router()".
void test_zizad_incremental_router();
// ---- end Finalize's incremental-router self-test ----

}  // namespace ZIZAD
