#pragma once
// ROUTING_BUILDER: routing trees by hand, node by node, for tests, over a
// design made with DESIGN_BUILDER.
//
//   ROUTING_BUILDER rb(routing, design);
//   int s = rb.source("top|a", CDB_OPORT_COMBOUT);
//   int w = rb.path(s, {12, 13});              // element numbers
//   auto [d, q] = rb.reg(w, "top|v");           // hidden pair on element 13
//   rb.sink(rb.wire(q, 14), "top|r", CDB_IPORT_D);
//
// Every edit goes through one CDB_RE_ROUTING_MODIFIER named
// "routing_builder", closed by commit() or by the builder's destructor.
// Unknown atoms or terminals throw std::invalid_argument.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "suite/cdb/cdb_re_routing.h"
#include "suite/testkit/design_builder.h"

namespace suite_test {

class ROUTING_BUILDER {
public:
    // Attaches the design's top netlist (hierarchically) when the routing
    // has no netlist yet.
    ROUTING_BUILDER(CDB_RE_ROUTING& routing, const DESIGN& design);
    ~ROUTING_BUILDER();
    ROUTING_BUILDER(const ROUTING_BUILDER&) = delete;
    ROUTING_BUILDER& operator=(const ROUTING_BUILDER&) = delete;

    CDB_RE_ROUTING& routing() const { return m_routing; }

    // The source node of an atom's output terminal (a new root).
    int source(const std::string& atom, std::uint32_t oport, std::uint16_t index = 0);
    int virtual_source();
    // A routing element (element number, bit 31 added) as the last child.
    int wire(int parent, std::uint32_t element);
    // A chain of elements below parent; returns the last one.
    int path(int parent, std::initializer_list<std::uint32_t> elements);
    int sink(int parent, const std::string& atom, std::uint32_t iport, std::uint16_t index = 0);
    int virtual_sink(int parent);
    // The interconnect register `atom` (data input D, output Q) absorbed on
    // element node e: e's children move behind the register. Returns the
    // hidden pair {data-input sink node, output source node}. With far, the
    // pair is linked through the far-partner table.
    std::pair<int, int> reg(int e, const std::string& atom, bool far = false);
    // An erased record: a node made and erased again; returns its id, which
    // the next new node takes.
    int hole();
    void erase(int node);

    // Closes the builder's modifier (the tree's change count goes up).
    void commit();

private:
    CDB_RE_ROUTING_MODIFIER& modifier();

    CDB_RE_ROUTING& m_routing;
    const DESIGN& m_design;
    std::unique_ptr<CDB_RE_ROUTING_MODIFIER> m_modifier;
};

// The routing without node ids, for comparing routings an undo built anew:
// each root's tree in pre-order, a line per node (its depth, element value
// or atom id and port, and a register side's other side), the trees sorted.
std::string routing_shape(const CDB_RE_ROUTING& routing);

}  // namespace suite_test
