// The suite's sta_internal package: debug dumps of the timing netlist in
// memory and of the constraints its analysis ran with.
//   dump_dot <file> [<pattern>]  the graph in Graphviz form: the nodes whose
//                                name matches the glob pattern (default *),
//                                the edges between them
//   report_sdc -file <file>      the constraints as a constraints file
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "suite/tcl/suite_tcl.h"
#include "suite/tcl/vtcl.h"
#include "suite/timing/sta.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_manager.h"

namespace {

int fail(Tcl_Interp* interp, const std::string& text) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(("Error: " + text).c_str(), -1));
    return TCL_ERROR;
}

// A Graphviz string literal.
std::string dot_quote(const std::string& text) {
    std::string q = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

std::string ns(std::int64_t ps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ps) / 1000.0);
    return text;
}

// A name list for get_ports / get_clocks, braced as Tcl needs.
std::string names(const std::vector<std::string>& list) {
    std::string words;
    for (const std::string& n : list) words += (words.empty() ? "" : " ") + suite::vtcl_quote(n);
    return "{" + words + "}";
}

const char* edge_kind_name(std::uint32_t flags) {
    switch (TDB_NETLIST::edge_kind(flags)) {
        case TDB_NETLIST::CELL_ARC: return "cell";
        case TDB_NETLIST::DATA_INTERCONNECT: return "ic";
        case TDB_NETLIST::CLOCK_INTERCONNECT: return "clock";
        default: return "check";
    }
}

// Nodes are named n<id>; each edge is labelled with its kind, its maximum
// and minimum delay at the current corner and the slack of the last analysis.
int dump_dot_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc < 2 || objc > 3) return fail(interp, "usage: dump_dot <file> [<pattern>]");
    const std::string file = Tcl_GetString(objv[1]);
    const char* pattern = objc > 2 ? Tcl_GetString(objv[2]) : "*";
    const TDB_NETLIST* tn = TDB_MANAGER::get()->get_tdb_netlist();
    if (tn == nullptr) return fail(interp, "dump_dot: no timing netlist");
    std::ofstream out(file, std::ios::trunc);
    if (!out) return fail(interp, "dump_dot: cannot write " + file);
    std::vector<char> shown(static_cast<std::size_t>(tn->node_count()), 0);
    out << "digraph timing {\n";
    for (int n = 0; n < tn->node_count(); ++n) {
        const std::string name = tn->get_node(n)->get_string_name(0);
        if (!Tcl_StringMatch(name.c_str(), pattern)) continue;
        shown[static_cast<std::size_t>(n)] = 1;
        out << "  n" << n << " [label=" << dot_quote(name) << "];\n";
    }
    for (int n = 0; n < tn->node_count(); ++n) {
        if (!shown[static_cast<std::size_t>(n)]) continue;
        for (int e = tn->first_fanout(n); e >= 0; e = tn->get_edge(e)->next_fanout) {
            const TDB_EDGE* edge = tn->get_edge(e);
            if (!shown[static_cast<std::size_t>(edge->dst_node)]) continue;
            std::string label = std::string(edge_kind_name(edge->flags)) + " " + ns(edge->delay[0]) + "/" +
                                ns(edge->delay[2]);
            if (edge->worst_setup_slack != TDB_NO_SLACK) label += " slack " + ns(edge->worst_setup_slack);
            out << "  n" << n << " -> n" << edge->dst_node << " [label=" << dot_quote(label) << "];\n";
        }
    }
    out << "}\n";
    out.close();
    if (!out) return fail(interp, "dump_dot: cannot write " + file);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// The constraints of the last analysis (run first when none ran), as the
// constraint reader reads them: clocks with their derived periods, I/O
// delays, false paths and asynchronous groups, times in ns.
int report_sdc_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 3 || std::string(Tcl_GetString(objv[1])) != "-file")
        return fail(interp, "usage: report_sdc -file <file>");
    const std::string file = Tcl_GetString(objv[2]);
    TDB_MANAGER* manager = TDB_MANAGER::get();
    if (!manager->has_tdb_netlist()) return fail(interp, "report_sdc: no timing netlist");
    if (manager->get_analysis() == nullptr && !manager->run_analysis())
        return fail(interp, "report_sdc: the timing analysis failed");
    const STA_CONSTRAINTS& c = manager->get_analysis_constraints();
    std::ofstream out(file, std::ios::trunc);
    if (!out) return fail(interp, "report_sdc: cannot write " + file);
    for (const STA_CLOCK& clock : c.clocks) {
        if (clock.implicit) continue;
        out << "create_clock -name " << suite::vtcl_quote(clock.name) << " -period " << ns(clock.period_ps)
            << " -waveform {" << ns(clock.rise_ps) << " " << ns(clock.fall_ps) << "}";
        if (!clock.targets.empty()) out << " [get_ports " << names(clock.targets) << "]";
        out << "\n";
    }
    for (const auto& entry : c.input_delays)
        out << "set_input_delay -clock " << suite::vtcl_quote(entry.second.clock) << " " << ns(entry.second.delay_ps)
            << " [get_ports " << names({entry.first}) << "]\n";
    for (const auto& entry : c.output_delays)
        out << "set_output_delay -clock " << suite::vtcl_quote(entry.second.clock) << " " << ns(entry.second.delay_ps)
            << " [get_ports " << names({entry.first}) << "]\n";
    for (const auto& path : c.false_paths)
        out << "set_false_path -from [get_clocks " << names({path.first}) << "] -to [get_clocks "
            << names({path.second}) << "]\n";
    for (const auto& groups : c.asynchronous_groups) {
        out << "set_clock_groups -asynchronous";
        for (const auto& group : groups) out << " -group " << names(group);
        out << "\n";
    }
    out.close();
    if (!out) return fail(interp, "report_sdc: cannot write " + file);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

}  // namespace

extern "C" int Sta_internal_Init(Tcl_Interp* interp) {
    vtcl_package_init(interp);
    suite::vtcl_create_command(interp, "::korvane::sta_internal::dump_dot", dump_dot_cmd);
    suite::vtcl_create_command(interp, "::korvane::sta_internal::report_sdc", report_sdc_cmd);
    if (Tcl_Eval(interp, "namespace eval ::korvane::sta_internal {namespace export *}") != TCL_OK) return TCL_ERROR;
    return Tcl_PkgProvideEx(interp, "::korvane::sta_internal", "1.0", nullptr);
}

namespace suite {

void tcl_declare_sta_internal() {
    // Process-wide: Tcl keeps static packages for the whole process.
    static std::once_flag once;
    std::call_once(once, [] { vtcl_declare_static_package("Sta_internal", Sta_internal_Init); });
}

}  // namespace suite
