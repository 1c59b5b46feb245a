/*
 * Streams the graph's nodes and then the nets straight to the file, and checks the stream once on
 * opening and once at the end, since a failed stream stays failed.
 */
#include "suite/route/route_problem.h"

#include <fstream>

#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"

namespace suite {

bool write_route_problem(const DEV_DEVICE& device, const std::string& part, const std::vector<ROUTE_PROBLEM_NET>& nets,
                         const std::string& path, std::string* error) {
    std::ofstream out(path);
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    const DYGR_ROUTE_GRAPH& graph = *device.get_route_info()->get_route_graph(0);
    out << "korvane-routing-problem 1\npart " << part << "\nnodes " << graph.get_node_count() << "\n";
    for (std::uint32_t node = 0; node < graph.get_node_count(); ++node) {
        const DYGR_ROUTE_ELEMENT* e = graph.get_dygr_route_element(node);
        const char* kind = dev_element_name(e->get_element_enum());
        // A null or empty name becomes "?", so the fields after it keep their places.
        out << node << ' ' << (kind != nullptr && *kind != '\0' ? kind : "?") << ' ' << e->get_x() << ' '
            << e->get_y() << ' ' << e->get_length();
        for (const std::uint32_t* f = graph.fanout_begin(node); f != graph.fanout_end(node); ++f) out << ' ' << *f;
        out << '\n';
    }
    out << "nets " << nets.size() << '\n';
    // Source 5 with targets 9 and 12 gives "5 9 12"; a net without targets still gets its line,
    // which keeps the count above true.
    for (const ROUTE_PROBLEM_NET& net : nets) {
        out << net.source;
        for (std::uint32_t t : net.targets) out << ' ' << t;
        out << '\n';
    }
    // Buffered output may fail only when written out, so flush before the check.
    out.flush();
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace suite
