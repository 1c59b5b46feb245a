#pragma once
// KGL::search: a path search between two nodes of any graph, depth-first or
// breadth-first, through an expansion adaptor:
//
//   int num_nodes(const GRAPH&) const           node ids are 0 .. n-1
//   RANGE neighbours(const GRAPH&, int n) const  the ids to follow from n
//   bool filter(const GRAPH&, int n) const       optional: nodes the search
//                                                may use; a rejected source
//                                                fails the search at once
//
// The engines take a range of sources; search() passes one and builds a
// fresh engine per call. A depth-first engine kept between searches keeps
// its visited bitset: on graphs of SPARSE_RESET_MIN_NODES nodes or more it
// records the first visited ids and, when few were visited, clears only
// those bits before the next search instead of the whole set.
//
// A search from a node to itself succeeds only through a cycle back to it:
// the source is never marked visited (depth-first) and never gets a
// predecessor of its own before the search starts (breadth-first).
//
// Beside the form that stops at one target node, each engine has a target
// test form (search_until): a visitor asked of every node the search reaches
// (depth-first: when first visited; breadth-first: when dequeued), never of
// a source before a cycle leads back to it; the search stops at the first
// node it accepts. The breadth-first engine's predecessor map holds only the
// nodes it reached; nothing in it is sized to the graph.
#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "h/korvane_check_sys.h"
#include "h/ktl_bool_vector_sys.h"
#include "h/ktl_hash_lite_sys.h"
#include "suite/msg/msg.h"

namespace KGL {

enum SEARCH_STYLE { DEPTH_FIRST = 0, BREADTH_FIRST = 1 };

// Graph size from which the depth-first engine resets its bitset sparsely,
// and how many visited ids it records for that.
inline constexpr int SPARSE_RESET_MIN_NODES = 1000000;
inline constexpr std::size_t SPARSE_RESET_MAX_IDS = 1000;

template <class ADAPTOR, class GRAPH>
concept SEARCH_ADAPTOR_HAS_FILTER = requires(const ADAPTOR& a, const GRAPH& g, int n) {
    { a.filter(g, n) } -> std::convertible_to<bool>;
};

namespace search_detail {

template <class GRAPH, class ADAPTOR>
bool accepts(const GRAPH& graph, const ADAPTOR& adaptor, int n) {
    if constexpr (SEARCH_ADAPTOR_HAS_FILTER<ADAPTOR, GRAPH>) return adaptor.filter(graph, n);
    else return true;
}

}  // namespace search_detail

template <class GRAPH, class ADAPTOR>
class DEPTH_FIRST_SEARCH_ENGINE {
public:
    // sparse_reset_min_nodes: graphs from this size on reset sparsely.
    DEPTH_FIRST_SEARCH_ENGINE(const GRAPH& graph, const ADAPTOR& adaptor,
                              int sparse_reset_min_nodes = SPARSE_RESET_MIN_NODES)
        : m_graph(graph),
          m_adaptor(adaptor),
          m_num_nodes(adaptor.num_nodes(graph)),
          m_sparse(m_num_nodes >= sparse_reset_min_nodes) {
        m_visited.resize(static_cast<std::uint32_t>(m_num_nodes));
        if (m_sparse) m_recorded.reserve(SPARSE_RESET_MAX_IDS + 1);
    }

    // path: the ids from the source that reached the target to the target.
    template <class SOURCES>
    bool search(const SOURCES& sources, int target, std::vector<int>& path) {
        return search_until(sources, [target](int n) { return n == target; }, path);
    }

    // path: the ids from the source that reached the first node test
    // accepts to that node.
    template <class SOURCES, class TEST>
    bool search_until(const SOURCES& sources, const TEST& test, std::vector<int>& path) {
        path.clear();
        if (m_used) reset();
        m_used = true;
        for (const int source : sources) {
            if (!search_detail::accepts(m_graph, m_adaptor, source)) continue;
            m_frames.clear();
            push_frame(source);
            if (run(test)) {
                // The frames from the bottom up are the path.
                for (const FRAME& frame : m_frames) path.push_back(frame.node);
                return true;
            }
        }
        return false;
    }

    bool is_sparse() const { return m_sparse; }
    bool is_visited(int n) const { return m_visited[static_cast<std::uint32_t>(n)]; }

private:
    using RANGE = decltype(std::declval<const ADAPTOR&>().neighbours(std::declval<const GRAPH&>(), 0));
    using ITERATOR = decltype(std::declval<const RANGE&>().begin());
    using SENTINEL = decltype(std::declval<const RANGE&>().end());

    struct FRAME {
        int node;
        ITERATOR next;
        SENTINEL end;
    };

    void push_frame(int n) {
        const RANGE range = m_adaptor.neighbours(m_graph, n);
        m_frames.push_back(FRAME{n, range.begin(), range.end()});
    }

    template <class TEST>
    bool run(const TEST& test) {
        while (!m_frames.empty()) {
            FRAME& top = m_frames.back();
            if (top.next == top.end) {
                m_frames.pop_back();
                continue;
            }
            const int u = static_cast<int>(*top.next);
            ++top.next;
            if (is_visited(u) || !search_detail::accepts(m_graph, m_adaptor, u)) continue;
            mark_visited(u);
            push_frame(u);
            if (test(u)) return true;
        }
        return false;
    }

    void mark_visited(int n) {
        m_visited.set(static_cast<std::uint32_t>(n));
        if (m_sparse && m_recorded.size() <= SPARSE_RESET_MAX_IDS) m_recorded.push_back(n);
    }

    void reset() {
        if (m_sparse && m_recorded.size() <= SPARSE_RESET_MAX_IDS) {
            for (const int n : m_recorded) m_visited.set(static_cast<std::uint32_t>(n), false);
        } else if (!m_visited.empty()) {
            m_visited.resize(0);
            m_visited.resize(static_cast<std::uint32_t>(m_num_nodes));
        }
        m_recorded.clear();
    }

    const GRAPH& m_graph;
    const ADAPTOR& m_adaptor;
    int m_num_nodes;
    bool m_sparse;
    bool m_used = false;
    KTL_BOOL_VECTOR m_visited;
    // The first SPARSE_RESET_MAX_IDS + 1 visited ids (sparse graphs only).
    std::vector<int> m_recorded;
    std::vector<FRAME> m_frames;
};

template <class GRAPH, class ADAPTOR>
class BREADTH_FIRST_SEARCH_ENGINE {
public:
    // predecessor_size: the size the predecessor map is first made for (0:
    // the map's default).
    BREADTH_FIRST_SEARCH_ENGINE(const GRAPH& graph, const ADAPTOR& adaptor, unsigned predecessor_size = 0)
        : m_graph(graph), m_adaptor(adaptor), m_predecessor_size(predecessor_size) {}

    template <class SOURCES>
    bool search(const SOURCES& sources, int target, std::vector<int>& path) {
        return search_until(sources, [target](int n) { return n == target; }, path);
    }

    // path: the ids from the source to the first dequeued node that test
    // accepts, with the fewest edges; among equally near ones the first
    // discovered wins.
    template <class SOURCES, class TEST>
    bool search_until(const SOURCES& sources, const TEST& test, std::vector<int>& path) {
        path.clear();
        KTL_HASH_LITE<int, int> predecessor =
            m_predecessor_size > 0 ? KTL_HASH_LITE<int, int>(m_predecessor_size) : KTL_HASH_LITE<int, int>();
        std::vector<int> queue;
        std::size_t front = 0;
        for (const int source : sources)
            if (search_detail::accepts(m_graph, m_adaptor, source)) expand(source, predecessor, queue);
        for (;; ++front) {
            if (front == queue.size()) {
                m_reached = queue.size();
                return false;
            }
            if (test(queue[front])) break;
            expand(queue[front], predecessor, queue);
        }
        m_reached = queue.size();
        const int target = queue[front];
        for (const int source : sources)
            if (source != target) predecessor.erase(source);
        // Back from the target; a target that is a source ends the walk when
        // the cycle through it closes.
        path.push_back(target);
        for (auto it = predecessor.find(target); it != predecessor.end(); it = predecessor.find(it->second)) {
            path.push_back(it->second);
            if (it->second == target) break;
        }
        std::reverse(path.begin(), path.end());
        return true;
    }

    // Nodes the last search reached (queued), the sources aside.
    std::size_t reached() const { return m_reached; }

private:
    void expand(int v, KTL_HASH_LITE<int, int>& predecessor, std::vector<int>& queue) {
        for (const auto next : m_adaptor.neighbours(m_graph, v)) {
            const int u = static_cast<int>(next);
            if (!search_detail::accepts(m_graph, m_adaptor, u)) continue;
            if (predecessor.insert(u, v).second) queue.push_back(u);
        }
    }

    const GRAPH& m_graph;
    const ADAPTOR& m_adaptor;
    unsigned m_predecessor_size = 0;
    std::size_t m_reached = 0;
};

// path: cleared, then on success the ids from source to target.
template <class GRAPH, class ADAPTOR>
bool search(int source, int target, const GRAPH& graph, const ADAPTOR& adaptor, std::vector<int>& path,
            SEARCH_STYLE style) {
    path.clear();
    const int sources[1] = {source};
    switch (style) {
    case DEPTH_FIRST: return DEPTH_FIRST_SEARCH_ENGINE<GRAPH, ADAPTOR>(graph, adaptor).search(sources, target, path);
    case BREADTH_FIRST:
        return BREADTH_FIRST_SEARCH_ENGINE<GRAPH, ADAPTOR>(graph, adaptor).search(sources, target, path);
    }
    KORVANE_FAIL_IN(KORVANE_MODULE, "Unsupported search style");
}

// The target test form of search(): path cleared, then on success the ids
// from source to the first node test accepts.
template <class GRAPH, class ADAPTOR, class TEST>
bool search_until(int source, const TEST& test, const GRAPH& graph, const ADAPTOR& adaptor, std::vector<int>& path,
                  SEARCH_STYLE style) {
    path.clear();
    const int sources[1] = {source};
    switch (style) {
    case DEPTH_FIRST:
        return DEPTH_FIRST_SEARCH_ENGINE<GRAPH, ADAPTOR>(graph, adaptor).search_until(sources, test, path);
    case BREADTH_FIRST:
        return BREADTH_FIRST_SEARCH_ENGINE<GRAPH, ADAPTOR>(graph, adaptor).search_until(sources, test, path);
    }
    KORVANE_FAIL_IN(KORVANE_MODULE, "Unsupported search style");
}

}  // namespace KGL
