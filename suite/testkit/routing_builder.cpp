/*
 * Builds routing trees node by node through one modifier and prints routings in a form free of
 * node ids. Each call that adds a node returns its id, which the next call takes as parent. The
 * first edit opens the modifier, commit() or the destructor closes it, and an edit after commit()
 * opens a new one. The builder keeps references only, so the routing and the design must outlive
 * it.
 */
#include "suite/testkit/routing_builder.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "h/cdb_re_routing_sys.h"

namespace suite_test {

ROUTING_BUILDER::ROUTING_BUILDER(CDB_RE_ROUTING& routing, const DESIGN& design)
    : m_routing(routing), m_design(design) {
    // A netlist that is already attached stays, even if it is not this design's.
    if (m_routing.get_atom_netlist() == nullptr) m_routing.attach_atom_netlist(design.top(), CDB_TRAVERSE::FLATTEN);
}

ROUTING_BUILDER::~ROUTING_BUILDER() { commit(); }

CDB_RE_ROUTING_MODIFIER& ROUTING_BUILDER::modifier() {
    // Opened on first use, so a builder that makes no edit opens no modifier.
    if (!m_modifier) m_modifier = std::make_unique<CDB_RE_ROUTING_MODIFIER>(m_routing, "routing_builder");
    return *m_modifier;
}

void ROUTING_BUILDER::commit() { m_modifier.reset(); }

int ROUTING_BUILDER::source(const std::string& atom, std::uint32_t oport, std::uint16_t index) {
    return modifier().insert_source(m_design.oterm(atom, oport, index));
}

int ROUTING_BUILDER::virtual_source() { return modifier().insert_virtual_source(); }

int ROUTING_BUILDER::wire(int parent, std::uint32_t element) {
    return modifier().append_child(parent, element | CDB_RE_ROUTING_ELEMENT_BIT);
}

int ROUTING_BUILDER::path(int parent, std::initializer_list<std::uint32_t> elements) {
    int n = parent;
    // Each element becomes the parent of the next: {12, 13} puts 12 below parent and 13 below 12.
    // An empty list returns parent itself.
    for (std::uint32_t e : elements) n = wire(n, e);
    return n;
}

int ROUTING_BUILDER::sink(int parent, const std::string& atom, std::uint32_t iport, std::uint16_t index) {
    return modifier().insert_sink(parent, m_design.iterm(atom, iport, index));
}

int ROUTING_BUILDER::virtual_sink(int parent) { return modifier().insert_virtual_sink(parent); }

std::pair<int, int> ROUTING_BUILDER::reg(int e, const std::string& atom, bool far) {
    CDB_ATOM_ITERM* d = m_design.iterm(atom, CDB_IPORT_D);
    CDB_ATOM_OTERM* q = m_design.oterm(atom, CDB_OPORT_Q);
    const int dn = modifier().insert_routing_register(e, d, q, far);
    // The insertion returns the data-input side only; the output side is its partner, and nodes
    // behind the register are added below that second id.
    return {dn, m_routing.get_velp_partner(dn)};
}

int ROUTING_BUILDER::hole() {
    // A virtual source fits here because it needs no atom or terminal from the design.
    const int n = modifier().insert_virtual_source();
    modifier().erase(n);
    return n;
}

void ROUTING_BUILDER::erase(int node) { modifier().erase(node); }

std::string routing_shape(const CDB_RE_ROUTING& r) {
    auto label = [&](int n) {
        const std::uint32_t v = r.get_value(n);
        if (!cdb_re_routing_is_port(v)) return std::to_string(v);
        const CDB_RE_ROUTING::PORT_INFO& info = r.get_port_info(v);
        return std::to_string(info.atom_id) + ":" + (info.port_type.is_null() ? "?" : info.port_type.name()) + "[" +
               std::to_string(info.index) + "]";
    };
    std::vector<std::string> trees;
    for (int root = r.first_root(); root >= 0; root = r.next_sibling(root)) {
        std::string tree;
        // An explicit stack replaces recursion, and each entry carries its depth for the
        // indentation.
        std::vector<std::pair<int, int>> stack{{root, 0}};
        while (!stack.empty()) {
            const auto [n, depth] = stack.back();
            stack.pop_back();
            tree += std::string(static_cast<std::size_t>(depth) * 2, ' ') + label(n);
            if (r.is_hidden(n)) tree += " <-> " + label(r.get_velp_partner(n));
            tree += "\n";
            std::vector<int> children;
            for (int c = r.first_child(n); c >= 0; c = r.next_sibling(c)) children.push_back(c);
            // Pushed in reverse so that the first child is popped first; this keeps the siblings
            // in tree order.
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, depth + 1);
        }
        trees.push_back(tree);
    }
    // Sorting makes the order of the roots irrelevant, while a different order of children still
    // shows as a difference.
    std::sort(trees.begin(), trees.end());
    std::string out;
    for (const std::string& t : trees) out += t;
    return out;
}

}  // namespace suite_test
