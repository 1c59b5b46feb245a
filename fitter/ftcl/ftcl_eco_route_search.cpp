// Breadth-first and depth-first path searches over the routing graph.
#include "fitter/ftcl/ftcl_eco_route_search.h"

#include <algorithm>
#include <span>

#include "h/dygr_route_graph_sys.h"
#include "h/ftcl_route_fanout_edge_range_sys.h"
#include "h/kgl_search_detail_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/dev/dygr.h"

namespace {

// The predecessor map of a breadth-first search starts this small: it holds
// only the elements a search reaches.
constexpr unsigned PREDECESSOR_MAP_SIZE = 60;

// The fan-out edges of an element as the element ids they lead to.
class FANOUT_TARGETS {
public:
    // Wraps the graph's own edge iterator so that dereferencing gives the id of the edge's target
    // rather than the edge. It offers what a range-based for loop needs: dereference, increment
    // and comparison.
    class ITERATOR {
    public:
        explicit ITERATOR(DYGR_ROUTE_FANOUT_EDGE_ITER it) : m_it(it) {}
        std::uint32_t operator*() const { return (*m_it).target; }
        ITERATOR& operator++() {
            ++m_it;
            return *this;
        }
        bool operator==(const ITERATOR& other) const { return m_it == other.m_it; }
        bool operator!=(const ITERATOR& other) const { return !(*this == other); }

    private:
        DYGR_ROUTE_FANOUT_EDGE_ITER m_it;
    };

    FANOUT_TARGETS(const DYGR_ROUTE_GRAPH& graph, std::uint32_t node)
        : m_range(ftcl_route_fanout_edge_range(&graph, node)) {}
    ITERATOR begin() const { return ITERATOR(m_range.first); }
    ITERATOR end() const { return ITERATOR(m_range.second); }

private:
    // The first and the past-the-end edge iterator, fetched once on construction. Targets are read
    // from the edges while iterating, so no list of ids is built.
    std::pair<DYGR_ROUTE_FANOUT_EDGE_ITER, DYGR_ROUTE_FANOUT_EDGE_ITER> m_range;
};

// The adaptor picks the direction of a search: this one expands towards the loads, FANIN_ADAPTOR
// towards the drivers. Both must offer the same two calls with int node numbers, since search()
// hands either one to the same engines.
struct FANOUT_ADAPTOR {
    int num_nodes(const DYGR_ROUTE_GRAPH& graph) const { return static_cast<int>(graph.get_node_count()); }
    FANOUT_TARGETS neighbours(const DYGR_ROUTE_GRAPH& graph, int n) const {
        return FANOUT_TARGETS(graph, static_cast<std::uint32_t>(n));
    }
};

// Fan-ins up to the element's fan-in count.
struct FANIN_ADAPTOR {
    int num_nodes(const DYGR_ROUTE_GRAPH& graph) const { return static_cast<int>(graph.get_node_count()); }
    // The span only refers to the graph's fan-in entries, so nothing is allocated per visited
    // element. An element with fan-in count 0 gives an empty span and ends that branch of the
    // search.
    std::span<const std::uint32_t> neighbours(const DYGR_ROUTE_GRAPH& graph, int n) const {
        const auto node = static_cast<std::uint32_t>(n);
        return {graph.fanin_begin(node), graph.get_fanin_size(node)};
    }
};

// Whether an element is of the target type and not the excluded element.
class TARGET_TEST {
public:
    explicit TARGET_TEST(const FTCL_ECO_ROUTE_TARGET& target) : m_target(target) {
        KORVANE_CHECK_TEXT(target.route_info != nullptr, "route_info");
        m_graph = target.route_info->get_route_graph();
        KORVANE_CHECK_TEXT(m_graph != nullptr, "route_graph");
    }
    bool operator()(int n) const {
        const auto node = static_cast<std::uint32_t>(n);
        // The exclusion is compared first, so the excluded element is rejected whatever its type.
        // With FTCL_ECO_ROUTE_NO_ELEMENT as the excluded id, the type alone decides.
        return node != m_target.excluded &&
               m_graph->get_dygr_route_element(node)->get_route_node()->m_element == m_target.target_type;
    }

private:
    // Held by reference: the target must outlive the test. The public functions keep theirs alive
    // for the whole search.
    const FTCL_ECO_ROUTE_TARGET& m_target;
    const DYGR_ROUTE_GRAPH* m_graph = nullptr;
};

// The search itself: the path from the source to the found element in the
// direction of expansion.
template <class ADAPTOR>
bool search(const FTCL_ECO_ROUTE_TARGET& target, std::uint32_t source, const DYGR_ROUTE_GRAPH& graph,
            std::vector<std::uint32_t>* path, std::uint32_t style) {
    KORVANE_CHECK_TEXT(path != nullptr, "path");
    if (style != KGL::DEPTH_FIRST && style != KGL::BREADTH_FIRST)
        KORVANE_FAIL_IN(KORVANE_MODULE, "Unsupported search style");
    // Checked before the id is narrowed to int and handed to an engine as a start node.
    KORVANE_CHECK_TEXT(source < graph.get_node_count(), "source < graph.get_node_count()");
    // Cleared before the search, so a failed search leaves an empty path and not the result of an
    // earlier call.
    path->clear();
    const ADAPTOR adaptor;
    const TARGET_TEST test(target);
    const int sources[1] = {static_cast<int>(source)};
    std::vector<int> found;
    const bool ok =
        style == KGL::BREADTH_FIRST
            ? KGL::BREADTH_FIRST_SEARCH_ENGINE<DYGR_ROUTE_GRAPH, ADAPTOR>(graph, adaptor, PREDECESSOR_MAP_SIZE)
                  .search_until(sources, test, found)
            : KGL::DEPTH_FIRST_SEARCH_ENGINE<DYGR_ROUTE_GRAPH, ADAPTOR>(graph, adaptor)
                  .search_until(sources, test, found);
    if (!ok) return false;
    path->assign(found.begin(), found.end());
    return !path->empty();
}

}  // namespace

bool ftcl_eco_search_fanin(const FTCL_ECO_ROUTE_TARGET& target, std::uint32_t source, const DYGR_ROUTE_GRAPH& graph,
                           std::vector<std::uint32_t>* path, std::uint32_t style) {
    // Works on a copy because the caller's target is const and may carry an excluded element meant
    // for the excluding search. Resetting it here keeps that element from affecting this one.
    FTCL_ECO_ROUTE_TARGET any = target;
    any.excluded = FTCL_ECO_ROUTE_NO_ELEMENT;
    if (!search<FANIN_ADAPTOR>(any, source, graph, path, style)) return false;
    // Expanded towards the drivers: the found element drives the path.
    std::reverse(path->begin(), path->end());
    return true;
}

bool ftcl_eco_search_fanout(std::uint32_t source, const FTCL_ECO_ROUTE_TARGET& target, const DYGR_ROUTE_GRAPH& graph,
                            std::vector<std::uint32_t>* path, std::uint32_t style) {
    FTCL_ECO_ROUTE_TARGET any = target;
    any.excluded = FTCL_ECO_ROUTE_NO_ELEMENT;
    return search<FANOUT_ADAPTOR>(any, source, graph, path, style);
}

bool ftcl_eco_search_fanout_excluding(std::uint32_t source, const FTCL_ECO_ROUTE_TARGET& target,
                                      const DYGR_ROUTE_GRAPH& graph, std::vector<std::uint32_t>* path,
                                      std::uint32_t style) {
    // Passes the caller's target unchanged, so its excluded element takes effect. Fan-out
    // expansion already runs in signal direction, so the path needs no reversal.
    return search<FANOUT_ADAPTOR>(target, source, graph, path, style);
}
