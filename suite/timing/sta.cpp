/*
 * Reads timing constraints written as a Tcl script into STA_CONSTRAINTS, then computes setup and
 * hold slacks over a timing graph in picoseconds. The script runs in a temporary interpreter whose
 * commands append to the constraints. sta_analyze takes the finished constraints, finds the clock
 * of each register clock pin, then in each corner carries arrivals forward and required-time
 * offsets backward through the data edges and combines the two into slacks. STA_UPDATER repeats
 * part of that work on an existing result after data edge delays change. Times sit in flat tables
 * indexed by clock * node_count + node, which the passes and the slack queries share.
 */
#include "suite/timing/sta.h"

#include "suite/timing/sta_borrow.h"

#include <tbb/parallel_for.h>
#include <tcl.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <numeric>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/io/project.h"

// Returns the position of the first clock with this name, or -1. The position also holds in
// STA_RESULT::clocks, because sta_analyze copies this list first and then appends its implicit
// clocks after it.
int STA_CONSTRAINTS::find_clock(const std::string& name) const {
    for (std::size_t i = 0; i < clocks.size(); ++i)
        if (clocks[i].name == name) return static_cast<int>(i);
    return -1;
}

namespace suite {

namespace {

// ---- constraints reader ----------------------------------------------------------

// Collection commands return tagged names so that options can tell ports,
// cells and clocks apart.
constexpr const char* PORT_TAG = "port:";
constexpr const char* CELL_TAG = "cell:";
constexpr const char* CLOCK_TAG = "clock:";

// Leaves the text as the interpreter's result and returns TCL_ERROR, so a command can report and
// stop with a single return statement.
int fail(Tcl_Interp* interp, const std::string& text) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return TCL_ERROR;
}

// Appends to out without emptying it. The strings are copied, so the list object may be released
// afterwards. On a malformed list it returns false and Tcl leaves its message in interp, unless
// that is null.
bool list_of(Tcl_Interp* interp, Tcl_Obj* obj, std::vector<std::string>* out) {
    int n = 0;
    Tcl_Obj** items = nullptr;
    if (Tcl_ListObjGetElements(interp, obj, &n, &items) != TCL_OK) return false;
    for (int i = 0; i < n; ++i) out->push_back(Tcl_GetString(items[i]));
    return true;
}

// The client data is the tag itself, put before each element of each operand: with the port tag,
// {a b} becomes the list port:a port:b. Names are not looked up in a netlist here, so a name that
// exists nowhere passes through.
int collection(ClientData tag, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
    for (int i = 1; i < objc; ++i) {
        std::vector<std::string> names;
        if (!list_of(interp, objv[i], &names)) return TCL_ERROR;
        for (const std::string& n : names)
            Tcl_ListObjAppendElement(nullptr, result,
                                     Tcl_NewStringObj((static_cast<const char*>(tag) + n).c_str(), -1));
    }
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

// get_ports: a collection that also notes each operand with the line of the
// command it stands in.
struct PORT_READER {
    // Not owned. The reader lives on the stack of sta_read_constraints, which deletes the
    // interpreter before it returns, so the registered command cannot outlive it.
    STA_CONSTRAINTS* out;
    std::string file;
};

// Records the operands in port_patterns, then hands the untouched arguments to collection for the
// tagged result. The script thus gets the same kind of list as from the other collection commands.
int port_collection(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* reader = static_cast<PORT_READER*>(cd);
    // The line: that of the nearest frame below that runs get_ports.
    int line = 0, level = 0;
    if (Tcl_EvalEx(interp, "info frame", -1, 0) == TCL_OK)
        Tcl_GetIntFromObj(nullptr, Tcl_GetObjResult(interp), &level);
    // Goes from the innermost frame outwards and stops at the first one whose command text
    // contains get_ports and that yields a non-zero line. A frame without a line entry is passed
    // over.
    for (int i = level - 1; i > 0 && line == 0; --i) {
        const std::string query = "info frame " + std::to_string(i);
        if (Tcl_EvalEx(interp, query.c_str(), -1, 0) != TCL_OK) break;
        Tcl_Obj* frame = Tcl_GetObjResult(interp);
        // The frame dictionary is the interpreter's result, and cmd and at point into it, so a
        // reference is held while they are read. The two keys start with no references and need
        // one of their own before they can be released below.
        Tcl_IncrRefCount(frame);
        Tcl_Obj* cmd = nullptr;
        Tcl_Obj* at = nullptr;
        Tcl_Obj* cmd_key = Tcl_NewStringObj("cmd", -1);
        Tcl_Obj* line_key = Tcl_NewStringObj("line", -1);
        Tcl_IncrRefCount(cmd_key);
        Tcl_IncrRefCount(line_key);
        if (Tcl_DictObjGet(nullptr, frame, cmd_key, &cmd) == TCL_OK && cmd != nullptr &&
            std::string(Tcl_GetString(cmd)).find("get_ports") != std::string::npos &&
            Tcl_DictObjGet(nullptr, frame, line_key, &at) == TCL_OK && at != nullptr)
            Tcl_GetIntFromObj(nullptr, at, &line);
        Tcl_DecrRefCount(cmd_key);
        Tcl_DecrRefCount(line_key);
        Tcl_DecrRefCount(frame);
    }
    // The queries leave a frame dictionary or an error message behind as the result; clear it
    // before the command produces its own.
    Tcl_ResetResult(interp);
    for (int i = 1; i < objc; ++i) {
        std::vector<std::string> names;
        if (!list_of(interp, objv[i], &names)) return TCL_ERROR;
        for (const std::string& n : names) reader->out->port_patterns.push_back({n, reader->file, line});
    }
    return collection(const_cast<char*>(PORT_TAG), interp, objc, objv);
}

// Options of one command: "-name value" pairs (flags have no value) and
// positional operands.
struct ARGS {
    // Values of a repeated option are kept in script order. Commands that want one value take the
    // last, while set_clock_groups and set_false_path read the whole list. A flag is stored with
    // an empty string so that count() shows its presence.
    std::map<std::string, std::vector<std::string>> options;
    std::vector<std::string> positional;
};

// Starts at 1 because objv[0] is the command's name. A word that begins with a minus sign but
// reads as a number is an operand: -0.5 can therefore be a negative I/O delay, while -foo has to
// be a listed option or the command fails.
int parse_args(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], const std::set<std::string>& with_value,
               const std::set<std::string>& flags, ARGS* args) {
    for (int i = 1; i < objc; ++i) {
        const std::string w = Tcl_GetString(objv[i]);
        double number = 0;
        const bool numeric = Tcl_GetDoubleFromObj(nullptr, objv[i], &number) == TCL_OK;
        if (w.size() > 1 && w[0] == '-' && !numeric) {
            if (flags.count(w)) {
                args->options[w].push_back("");
            } else if (with_value.count(w)) {
                // The next word is taken as the value whatever it looks like, so "-period -5"
                // stores -5 and is refused later by the range check in create_clock.
                if (i + 1 >= objc) return fail(interp, "option \"" + w + "\" needs a value");
                args->options[w].push_back(Tcl_GetString(objv[++i]));
            } else {
                return fail(interp, "unknown option \"" + w + "\"");
            }
        } else {
            args->positional.push_back(w);
        }
    }
    return TCL_OK;
}

// Converts nanoseconds to whole picoseconds: "3.3334" gives 3333. Empty text, trailing characters
// such as in "10ns", infinities and NaN are refused and leave *ps as it was. A small positive
// value can round to 0, as 0.0004 does, so callers that need a positive time test the converted
// value.
bool to_ps(const std::string& text, std::int64_t* ps) {
    char* end = nullptr;
    const double ns = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(ns)) return false;
    *ps = std::llround(ns * 1000.0);
    return true;
}

int bad_value(Tcl_Interp* interp, const std::string& value, const std::string& option) {
    return fail(interp, "bad value \"" + value + "\" for " + option);
}

// Names of one tag from the tagged lists of operands; an operand of another
// tag or untagged fails.
bool names_of(Tcl_Interp* interp, const std::vector<std::string>& operands, const std::vector<const char*>& tags,
              std::vector<std::string>* out, const std::string& what) {
    // An operand may hold a whole collection, such as the result of get_ports, so it is parsed
    // again as a list. Names found before a bad item remain in out; the callers give up the
    // command in that case.
    for (const std::string& operand : operands) {
        Tcl_Obj* obj = Tcl_NewStringObj(operand.c_str(), -1);
        Tcl_IncrRefCount(obj);
        std::vector<std::string> items;
        const bool ok = list_of(interp, obj, &items);
        Tcl_DecrRefCount(obj);
        if (!ok) return false;
        for (const std::string& item : items) {
            bool matched = false;
            // The first tag that is a prefix of the item wins. An empty tag matches whatever is
            // left and so has to come last: with {CLOCK_TAG, ""}, both "clock:clk" and plain "clk"
            // yield clk.
            for (const char* tag : tags)
                if (!matched && item.rfind(tag, 0) == 0) {
                    out->push_back(item.substr(std::string(tag).size()));
                    matched = true;
                }
            if (!matched) {
                fail(interp, "bad value \"" + item + "\" for " + what);
                return false;
            }
        }
    }
    return true;
}

// The clock is built in a local and appended after the last check, so a refused command leaves the
// constraints unchanged.
int cmd_create_clock(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* c = static_cast<STA_CONSTRAINTS*>(cd);
    ARGS a;
    if (parse_args(interp, objc, objv, {"-name", "-period", "-waveform"}, {"-add"}, &a) != TCL_OK) return TCL_ERROR;
    STA_CLOCK clock;
    if (!a.options.count("-period")) return fail(interp, "missing -period");
    if (!to_ps(a.options["-period"].back(), &clock.period_ps) || clock.period_ps <= 0)
        return bad_value(interp, a.options["-period"].back(), "-period");
    // Without -waveform the clock falls half a period in, rounded down: 3333 ps gives 1666.
    clock.fall_ps = clock.period_ps / 2;
    if (a.options.count("-waveform")) {
        std::vector<std::string> edges;
        Tcl_Obj* obj = Tcl_NewStringObj(a.options["-waveform"].back().c_str(), -1);
        Tcl_IncrRefCount(obj);
        const bool ok = list_of(nullptr, obj, &edges);
        Tcl_DecrRefCount(obj);
        // The edges must be two times with 0 <= rise < fall and at most one period between them.
        // With a period of 10000 ps, {5 12} passes since 12000 <= 15000, while {0 12} fails. The
        // list is parsed with a null interpreter so that the message comes from bad_value.
        if (!ok || edges.size() != 2 || !to_ps(edges[0], &clock.rise_ps) || !to_ps(edges[1], &clock.fall_ps) ||
            clock.rise_ps < 0 || clock.fall_ps <= clock.rise_ps || clock.fall_ps > clock.rise_ps + clock.period_ps)
            return bad_value(interp, a.options["-waveform"].back(), "-waveform");
    }
    if (!names_of(interp, a.positional, {PORT_TAG, CELL_TAG}, &clock.targets, "the clock's targets"))
        return TCL_ERROR;
    // The name falls back to the first target with its tag removed, so a clock on [get_ports clk]
    // without -name is called clk. With neither a name nor a target the command fails.
    clock.name = a.options.count("-name") ? a.options["-name"].back()
                 : clock.targets.empty()  ? std::string()
                                          : clock.targets.front();
    if (clock.name.empty()) return fail(interp, "missing -name");
    if (c->find_clock(clock.name) >= 0) return fail(interp, "clock \"" + clock.name + "\" already exists");
    c->clocks.push_back(clock);
    return TCL_OK;
}

// The new clock's timing is derived from a master that is already in the list, so the master's
// command has to run earlier in the script.
int cmd_create_generated_clock(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* c = static_cast<STA_CONSTRAINTS*>(cd);
    ARGS a;
    if (parse_args(interp, objc, objv, {"-name", "-source", "-divide_by", "-multiply_by", "-master_clock"}, {"-add"},
                   &a) != TCL_OK)
        return TCL_ERROR;
    if (!a.options.count("-name")) return fail(interp, "missing -name");
    if (!a.options.count("-source")) return fail(interp, "missing -source");
    // The master: a clock by name, or the clock whose target the source is.
    std::vector<std::string> sources;
    if (!names_of(interp, {a.options["-source"].back()}, {PORT_TAG, CELL_TAG, CLOCK_TAG}, &sources, "-source"))
        return TCL_ERROR;
    int master = -1;
    for (const std::string& s : sources) {
        // A clock of that name takes precedence. Otherwise the earliest defined clock that has the
        // source among its targets is the master.
        master = c->find_clock(s);
        for (std::size_t i = 0; master < 0 && i < c->clocks.size(); ++i)
            if (std::count(c->clocks[i].targets.begin(), c->clocks[i].targets.end(), s)) master = static_cast<int>(i);
    }
    if (master < 0) return fail(interp, "no clock at source \"" + a.options["-source"].back() + "\"");
    int divide = 1, multiply = 1;
    // Both factors go through the same check, a whole decimal number from 1 to 1000000. An absent
    // option leaves its factor at 1.
    for (auto [option, value] : {std::pair{"-divide_by", &divide}, std::pair{"-multiply_by", &multiply}})
        if (a.options.count(option)) {
            const std::string& text = a.options[option].back();
            char* end = nullptr;
            const long v = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || v <= 0 || v > 1000000) return bad_value(interp, text, option);
            *value = static_cast<int>(v);
        }
    STA_CLOCK clock;
    clock.name = a.options["-name"].back();
    if (c->find_clock(clock.name) >= 0) return fail(interp, "clock \"" + clock.name + "\" already exists");
    // This reference points into the vector that the push_back below may reallocate, so the master
    // must not be read after that call.
    const STA_CLOCK& m = c->clocks[master];
    // Multiplying before dividing loses less to integer rounding. With a 10000 ps master, divide 3
    // and multiply 7, this gives 30000 / 7 = 4285, whereas dividing first would give 1428 * 3 =
    // 4284.
    clock.period_ps = m.period_ps * divide / multiply;
    // A zero period must not get through: sta_clock_relationship would have a common period of 0,
    // its loops would not run, and the extreme starting values would be returned as the
    // relationship.
    if (clock.period_ps <= 0) return fail(interp, "the generated clock's period is below 1 ps");
    clock.rise_ps = m.rise_ps;
    // The generated clock rises with its master and is high for half of its own period, whatever
    // the master's duty cycle.
    clock.fall_ps = clock.rise_ps + clock.period_ps / 2;
    if (!names_of(interp, a.positional, {PORT_TAG, CELL_TAG}, &clock.targets, "the clock's targets"))
        return TCL_ERROR;
    c->clocks.push_back(clock);
    return TCL_OK;
}

// Shared body of set_input_delay and set_output_delay; input selects the map to fill. The first
// operand is the delay and the rest are ports. The clock may be given tagged or as a bare name,
// but it has to be a single clock that already exists.
int io_delay(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], bool input) {
    auto* c = static_cast<STA_CONSTRAINTS*>(cd);
    ARGS a;
    if (parse_args(interp, objc, objv, {"-clock"}, {"-max", "-min", "-add_delay", "-clock_fall"}, &a) != TCL_OK)
        return TCL_ERROR;
    if (!a.options.count("-clock")) return fail(interp, "missing -clock");
    std::vector<std::string> clocks;
    if (!names_of(interp, {a.options["-clock"].back()}, {CLOCK_TAG, ""}, &clocks, "-clock")) return TCL_ERROR;
    if (clocks.size() != 1 || c->find_clock(clocks[0]) < 0)
        return fail(interp, "unknown clock \"" + a.options["-clock"].back() + "\"");
    if (a.positional.empty()) return fail(interp, "missing the delay");
    STA_IO_DELAY d{clocks[0], 0};
    if (!to_ps(a.positional.front(), &d.delay_ps)) return bad_value(interp, a.positional.front(), "the delay");
    std::vector<std::string> ports;
    if (!names_of(interp, std::vector<std::string>(a.positional.begin() + 1, a.positional.end()), {PORT_TAG}, &ports,
                  "the ports"))
        return TCL_ERROR;
    if (ports.empty()) return fail(interp, "missing the ports");
    // The map holds one delay for a port, so a later command on the same port replaces the earlier
    // one.
    for (const std::string& p : ports) (input ? c->input_delays : c->output_delays)[p] = d;
    return TCL_OK;
}

int cmd_set_input_delay(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) { return io_delay(cd, i, c, v, true); }
int cmd_set_output_delay(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) { return io_delay(cd, i, c, v, false); }

int cmd_set_false_path(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* c = static_cast<STA_CONSTRAINTS*>(cd);
    ARGS a;
    if (parse_args(interp, objc, objv, {"-from", "-to"}, {"-setup", "-hold"}, &a) != TCL_OK) return TCL_ERROR;
    if (!a.positional.empty()) return fail(interp, "unexpected \"" + a.positional.front() + "\"");
    std::vector<std::string> from, to;
    if (a.options.count("-from") && !names_of(interp, a.options["-from"], {CLOCK_TAG}, &from, "-from")) return TCL_ERROR;
    if (a.options.count("-to") && !names_of(interp, a.options["-to"], {CLOCK_TAG}, &to, "-to")) return TCL_ERROR;
    // A missing side means every clock.
    auto all = [&](std::vector<std::string>& side) {
        // The names are those of the clocks defined so far. A clock created further down the
        // script is not covered, so this command's place in the script matters.
        if (side.empty())
            for (const STA_CLOCK& k : c->clocks) side.push_back(k.name);
    };
    // Has to be tested before the empty sides are filled, since afterwards a command with neither
    // side would cut the paths between all clocks. An empty collection counts as a missing side.
    if (from.empty() && to.empty()) return fail(interp, "missing -from or -to");
    all(from);
    all(to);
    for (const auto& names : {from, to})
        for (const std::string& n : names)
            if (c->find_clock(n) < 0) return fail(interp, "unknown clock \"" + n + "\"");
    // Pairs are directed from launch to capture: -from a -to b leaves paths from b to a timed.
    for (const std::string& f : from)
        for (const std::string& t : to) c->false_paths.insert({f, t});
    return TCL_OK;
}

int cmd_set_clock_groups(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* c = static_cast<STA_CONSTRAINTS*>(cd);
    ARGS a;
    if (parse_args(interp, objc, objv, {"-group"}, {"-asynchronous", "-exclusive", "-logically_exclusive",
                                                   "-physically_exclusive"},
                   &a) != TCL_OK)
        return TCL_ERROR;
    if (!a.positional.empty()) return fail(interp, "unexpected \"" + a.positional.front() + "\"");
    // Indexing the map creates an empty entry when -group is absent, so that case also fails here,
    // with size 0.
    if (a.options["-group"].size() < 2) return fail(interp, "needs two -group options or more");
    std::vector<std::vector<std::string>> groups;
    for (const std::string& g : a.options["-group"]) {
        groups.emplace_back();
        if (!names_of(interp, {g}, {CLOCK_TAG, ""}, &groups.back(), "-group")) return TCL_ERROR;
        for (const std::string& n : groups.back())
            if (c->find_clock(n) < 0) return fail(interp, "unknown clock \"" + n + "\"");
    }
    // The groups are stored as names after each has been checked; sta_analyze later turns them
    // into clock pairs.
    c->asynchronous_groups.push_back(groups);
    return TCL_OK;
}

}  // namespace

// Runs the script in a fresh interpreter whose commands write straight into out. When a command
// fails, the script stops and out keeps what the earlier commands added, so a caller should not
// take false to mean that out is untouched.
bool sta_read_constraints(const std::string& text, const std::string& file, STA_CONSTRAINTS* out,
                          std::string* error) {
    Tcl_Interp* interp = io::create_bare_safe_interp();
    static const char* const tags[] = {PORT_TAG, CELL_TAG, CELL_TAG, CELL_TAG, CLOCK_TAG};
    static const char* const names[] = {"get_ports", "get_cells", "get_registers", "get_keepers", "get_clocks"};
    // Starts at 1 because get_ports, at index 0, is registered separately below with a procedure
    // that also notes source lines.
    for (int i = 1; i < 5; ++i)
        Tcl_CreateObjCommand(interp, names[i], collection, const_cast<char*>(tags[i]), nullptr);
    PORT_READER ports{out, file};
    Tcl_CreateObjCommand(interp, names[0], port_collection, &ports, nullptr);
    Tcl_CreateObjCommand(interp, "create_clock", cmd_create_clock, out, nullptr);
    Tcl_CreateObjCommand(interp, "create_generated_clock", cmd_create_generated_clock, out, nullptr);
    Tcl_CreateObjCommand(interp, "set_input_delay", cmd_set_input_delay, out, nullptr);
    Tcl_CreateObjCommand(interp, "set_output_delay", cmd_set_output_delay, out, nullptr);
    Tcl_CreateObjCommand(interp, "set_false_path", cmd_set_false_path, out, nullptr);
    Tcl_CreateObjCommand(interp, "set_clock_groups", cmd_set_clock_groups, out, nullptr);
    const int code = Tcl_EvalEx(interp, text.c_str(), static_cast<int>(text.size()), TCL_EVAL_GLOBAL);
    // The message is built from the interpreter's state, so it has to be taken before the
    // interpreter is deleted.
    if (code != TCL_OK) *error = io::tcl_error_at_line(interp, code, file);
    Tcl_DeleteInterp(interp);
    return code == TCL_OK;
}

// Compares each noted operand as an exact string with the hierarchical names of the input, output
// and bidirectional ports. Wildcards are not expanded: data* is reported unless a port really has
// that name. A name used on two lines gives two warnings.
std::vector<std::string> sta_unmatched_port_patterns(const STA_CONSTRAINTS& constraints, const CDB_ATOM_NETLIST& top) {
    std::vector<std::string> warnings;
    if (constraints.port_patterns.empty()) return warnings;
    std::set<std::string> pins;
    for (const CDB_ATOM_NODE* a : top.nodes(CDB_TRAVERSE::FLATTEN))
        if (a->is_port() && (a->is_input() || a->is_output() || a->is_bidir()))
            pins.insert(a->get_string_hpath());
    for (const STA_PORT_PATTERN& p : constraints.port_patterns)
        if (!pins.count(p.pattern))
            warnings.push_back(p.file + ":" + std::to_string(p.line) + ": port '" + p.pattern +
                               "' matches no port of the design");
    return warnings;
}

// A file that cannot be opened counts as no constraints and succeeds with out unchanged.
// sta_analyze can still work then, giving implicit clocks to the register clock pins it can trace.
bool sta_read_constraints_file(const std::string& path, STA_CONSTRAINTS* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    std::ostringstream s;
    s << in.rdbuf();
    return sta_read_constraints(s.str(), path, out, error);
}

// ---- analysis --------------------------------------------------------------------

std::pair<std::int64_t, std::int64_t> sta_clock_relationship(const STA_CLOCK& launch, const STA_CLOCK& capture) {
    // For launch edges within the common period, the setup relation is the least distance to the
    // next later capture edge. With both clocks rising at 0, a launch period of 5000 and a capture
    // period of 10000, edge 0 is 10000 away and edge 5000 is 5000 away, so setup is 5000.
    const std::int64_t pa = launch.period_ps, pb = capture.period_ps;
    // One common period, or a thousand launch periods when they share none sooner.
    const std::int64_t common = std::min(std::lcm(pa, pb), pa * 1000);
    std::int64_t setup = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t a = launch.rise_ps; a < launch.rise_ps + common; a += pa) {
        // j numbers the first capture edge strictly after a. Two formulas are needed because
        // integer division truncates towards zero. With capture rising at 15000 every 10000 and a
        // = 0, j is -(14999 / 10000) = -1, the edge at 5000. If both edges coincide, j moves on by
        // one whole capture period.
        const std::int64_t j = (a - capture.rise_ps) >= 0 ? (a - capture.rise_ps) / pb + 1
                                                          : -((capture.rise_ps - a - 1) / pb);
        setup = std::min(setup, capture.rise_ps + j * pb - a);
    }
    std::int64_t hold = std::numeric_limits<std::int64_t>::min();
    for (std::int64_t a = launch.rise_ps; a < launch.rise_ps + common; a += pa) {
        const std::int64_t j = (a - capture.rise_ps) >= 0 ? (a - capture.rise_ps) / pb + 1
                                                          : -((capture.rise_ps - a - 1) / pb);
        const std::int64_t b = capture.rise_ps + j * pb;
        // Hold checks sit next to the tightest setup pairs.
        if (b - a != setup) continue;
        // Two hold cases: this launch against the previous capture edge, and the next launch
        // against the same capture edge. The greater is the stricter. For periods 5000 and 10000
        // rising at 0, the pair 5000 to 10000 gives -5000 and 0, so hold is 0.
        hold = std::max({hold, b - pb - a, b - (a + pa)});
    }
    return {setup, hold};
}

namespace {

// The bound fits below the 32-bit limit of 2147483647, so an extreme sum saturates instead of
// wrapping round to the opposite sign. clamp_time does the same for arrivals and offsets.
std::int32_t clamp_slack(std::int64_t s) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, -2000000000, 2000000000)); }

// Times are summed in 64 bits and kept in 32 (STA_NO_TIME: none).
std::int32_t clamp_time(std::int64_t t) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, -2000000000, 2000000000)); }

// Decides which edges carry data times. Checks, clock network edges, disabled edges and
// loop-breaking edges are left out. The ordering, the propagation and the slack code all use this
// test, so they agree on the same graph.
bool is_data(const TDB_EDGE* e) {
    if (e->flags & (TDB_NETLIST::EDGE_LOOP_BREAKING | TDB_NETLIST::EDGE_DISABLED)) return false;
    const auto kind = TDB_NETLIST::edge_kind(e->flags);
    return kind == TDB_NETLIST::CELL_ARC || kind == TDB_NETLIST::DATA_INTERCONNECT;
}

// The kinds of atom through which the backward clock walk may continue. At another kind the walk
// stops, and that atom's name is taken as the clock's source.
bool clock_source(const CDB_ATOM_NODE* a) {
    return a->is_io_ibuf() || a->is_clkbuf() || a->is_clock_gate() || a->is_pll() || a->is_clk_pulse() ||
           a->is_wire_lut() || a->is_io_pad();
}

// The smaller slack is the worse, and TDB_NO_SLACK stands for none rather than for a number:
// starting from none, 120 gives 120, then -30 gives -30, and a further none leaves -30.
void keep_worse(std::int32_t& into, std::int32_t v) {
    if (v != TDB_NO_SLACK && (into == TDB_NO_SLACK || v < into)) into = v;
}

// Topological order over the data edges (loops are already broken).
std::vector<int> data_order(const TDB_NETLIST& tn) {
    // A node is appended once its last incoming data edge has been counted off, and the growing
    // vector doubles as the work queue. Parallel edges between two nodes are counted and removed
    // one by one. Nodes without data edges are included, while nodes on a cycle would be left out.
    const int n = tn.node_count();
    const int ne = static_cast<int>(tn.edge_count());
    std::vector<int> indegree(n, 0), order;
    order.reserve(n);
    for (int e = 0; e < ne; ++e)
        if (const TDB_EDGE* edge = tn.get_edge(e); edge && is_data(edge)) ++indegree[edge->dst_node];
    for (int v = 0; v < n; ++v)
        if (indegree[v] == 0) order.push_back(v);
    for (std::size_t i = 0; i < order.size(); ++i)
        for (int e = tn.first_fanout(order[i]); e >= 0; e = tn.get_edge(e)->next_fanout)
            if (const TDB_EDGE* edge = tn.get_edge(e); is_data(edge) && --indegree[edge->dst_node] == 0)
                order.push_back(edge->dst_node);
    return order;
}

// Worst setup and hold slack of an edge over its clock pairs.
void edge_slacks(const TDB_NETLIST& tn, STA_RESULT& r, int c, int e) {
    // Needs the finished arrivals and offsets of corner c. Both entries are computed afresh and
    // overwritten, so the call can be repeated when times or delays have changed, whether the
    // slack got better or worse.
    const int K = r.clock_count();
    std::int32_t setup = TDB_NO_SLACK, hold = TDB_NO_SLACK;
    for (int k = 0; k < K; ++k)
        for (int j = 0; j < K; ++j) {
            keep_worse(setup, sta_edge_pair_slack(tn, r, c, true, e, k, j));
            keep_worse(hold, sta_edge_pair_slack(tn, r, c, false, e, k, j));
        }
    r.edge_setup_slack[c][e] = setup;
    r.edge_hold_slack[c][e] = hold;
}

}  // namespace

// Slack of one edge for one launch and capture clock, computed on demand from the stored times.
// TDB_NO_SLACK means that the pair does not apply, for example when it is untimed or no arrival
// reaches the edge.
std::int32_t sta_edge_pair_slack(const TDB_NETLIST& tn, const STA_RESULT& r, int corner, bool setup, int edge,
                                 int launch, int capture) {
    // With given slacks an edge has one stored value that belongs to a single clock pair, {0, 0}
    // where none is recorded. Other pairs report none, so the worst over the pairs is the stored
    // value itself.
    if (r.given_slacks) {
        const auto& given = setup ? r.edge_setup_slack : r.edge_hold_slack;
        const std::pair<int, int> pair =
            edge >= 0 && edge < static_cast<int>(r.given_pair.size()) ? r.given_pair[edge] : std::pair<int, int>{0, 0};
        if (launch != pair.first || capture != pair.second || corner >= static_cast<int>(given.size()) || tn.get_edge(edge) == nullptr ||
            edge >= static_cast<int>(given[corner].size()))
            return TDB_NO_SLACK;
        return given[corner][edge];
    }
    const int K = r.clock_count(), n = r.node_count;
    const TDB_EDGE* e = tn.get_edge(edge);
    // (An edge added since the analysis may reach nodes it never saw.)
    if (e == nullptr || e->src_node >= n || e->dst_node >= n || !r.timed[launch * K + capture]) return TDB_NO_SLACK;
    const auto [setup_rel, hold_rel] = r.relationship[launch * K + capture];
    // Starts of the launch clock's and the capture clock's rows; adding a node number gives the
    // table index.
    const std::size_t kn = static_cast<std::size_t>(launch) * n, jn = static_cast<std::size_t>(capture) * n;
    if (TDB_NETLIST::edge_kind(e->flags) == TDB_NETLIST::CHECK && !(e->flags & TDB_NETLIST::EDGE_DISABLED)) {
        // The check at a register's data pin, against the clock of its clock pin.
        if (r.clock_of_node[e->src_node] != capture) return TDB_NO_SLACK;
        const std::int32_t a = (setup ? r.arrival_max : r.arrival_min)[corner][kn + e->dst_node];
        if (a == STA_NO_TIME) return TDB_NO_SLACK;
        // The check edge's maximum delay acts as the setup time and its minimum as the hold time.
        // Setup with relation 10000, earliest capture latency 800, setup time 100, no borrow and
        // arrival 7500 gives 3200. Hold with relation 0, earliest arrival 900, latest latency 850
        // and hold time 40 gives 10.
        return setup ? clamp_slack(setup_rel + std::int64_t{r.clock_latency_min[corner][e->src_node]} -
                                   (tn.edge_max_delay(corner, edge) - r.borrow_at(corner, e->dst_node)) - a)
                     : clamp_slack(a - (hold_rel + std::int64_t{r.clock_latency_max[corner][e->src_node]} +
                                        tn.edge_min_delay(corner, edge)));
    }
    // A disabled check fails the test above and ends up here too, along with the clock network's
    // edges.
    if (!is_data(e)) return TDB_NO_SLACK;
    if (setup) {
        // Joins the arrival at the edge's start with the requirement at its end. The offset
        // already contains what lies between that end and the capture. With relation 10000, offset
        // -1500, arrival 6000 and edge delay 700 the setup slack is 1800.
        const std::int32_t a = r.arrival_max[corner][kn + e->src_node], q = r.setup_offset[corner][jn + e->dst_node];
        if (a == STA_NO_TIME || q == STA_NO_TIME) return TDB_NO_SLACK;
        return clamp_slack(setup_rel + q - std::int64_t{a} - tn.edge_max_delay(corner, edge));
    }
    // For hold, data must arrive no earlier than the relation plus the offset: arrival 300 plus
    // delay 200 against 0 + 450 leaves 50.
    const std::int32_t a = r.arrival_min[corner][kn + e->src_node], h = r.hold_offset[corner][jn + e->dst_node];
    if (a == STA_NO_TIME || h == STA_NO_TIME) return TDB_NO_SLACK;
    return clamp_slack(std::int64_t{a} + tn.edge_min_delay(corner, edge) - (hold_rel + h));
}

// Takes the worst over the edges entering and leaving the node, as the stored node slacks do, but
// for one clock pair.
std::int32_t sta_node_pair_slack(const TDB_NETLIST& tn, const STA_RESULT& r, int corner, bool setup, int node,
                                 int launch, int capture) {
    std::int32_t worst = TDB_NO_SLACK;
    for (int e = tn.first_fanin(node); e >= 0; e = tn.get_edge(e)->next_fanin)
        keep_worse(worst, sta_edge_pair_slack(tn, r, corner, setup, e, launch, capture));
    for (int e = tn.first_fanout(node); e >= 0; e = tn.get_edge(e)->next_fanout)
        keep_worse(worst, sta_edge_pair_slack(tn, r, corner, setup, e, launch, capture));
    return worst;
}

// The order of the stages matters: tracing the clock pins may add implicit clocks, so the pair
// tables and per-clock rows are sized after that, and endpoints and launches need the clock found
// for each pin. Within a corner, clock latencies come before arrivals and offsets, and edge slacks
// come last.
STA_RESULT sta_analyze(const TDB_BUILT_NETLIST& built, CDB_ATOM_NETLIST& top, const STA_CONSTRAINTS& constraints) {
    const TDB_NETLIST& tn = *built.netlist;
    STA_RESULT r;
    r.clocks = constraints.clocks;
    const int n = tn.node_count();
    const int nc = tn.corner_count();
    const int ne = static_cast<int>(tn.edge_count());
    r.node_count = n;

    // Atoms by id (ids are dense), for names and kinds.
    std::vector<const CDB_ATOM_NODE*> atoms(CDB_ATOM_NODE::get_next_id(), nullptr);
    for (const CDB_ATOM_NODE* a : top.nodes(CDB_TRAVERSE::FLATTEN))
        if (a->get_id() < atoms.size()) atoms[a->get_id()] = a;
    auto atom_of = [&](int node) { return tn.node_atom(node) < atoms.size() ? atoms[tn.node_atom(node)] : nullptr; };
    auto name_of = [&](int node) {
        const CDB_ATOM_NODE* a = atom_of(node);
        return a == nullptr ? std::string() : a->get_string_hpath();
    };
    std::unordered_map<std::string, int> clock_at;  // target name -> clock
    // emplace keeps an existing entry, so when two clocks share a target the one defined first
    // owns it.
    for (std::size_t k = 0; k < r.clocks.size(); ++k)
        for (const std::string& t : r.clocks[k].targets) clock_at.emplace(t, static_cast<int>(k));

    // Clock of each register clock pin: back through buffers to a clock
    // target, else an implicit clock named after the source.
    std::int64_t default_ps = std::llround(cfg_get_double_value("suite_default_clock_period", 10.0) * 1000.0);
    // A configured period that rounds to 0 ps or below is replaced by 10000 ps, since clock
    // relationships need a positive period.
    if (default_ps <= 0) default_ps = 10000;
    r.clock_of_node.assign(n, -1);
    // The edges of each clock pin's clock network, from the pin back to the
    // clock's source: [clock_path_begin[i], clock_path_begin[i + 1]) of
    // clock_path for the i-th pin of clock_pins.
    std::vector<int> clock_pins, clock_path, clock_path_begin{0};
    for (int v = 0; v < n; ++v) {
        if (tn.node_role(v) != TDB_NETLIST::ROLE_REG_CLOCK) continue;
        // The walk takes two edges a round: the interconnect into the pin, then the arc from the
        // driver's output back to its input. A port feeding a register through one buffer gives
        // three edges: interconnect, arc, interconnect. It follows the first fan-in at each node.
        int at = v;
        std::string source;
        const std::size_t path_start = clock_path.size();
        // The bound of n rounds ends the walk even if the clock network loops back on itself.
        for (int steps = 0; steps < n; ++steps) {
            const int e = tn.first_fanin(at);
            if (e < 0) break;
            const int src = tn.get_edge(e)->src_node;
            source = name_of(src);
            clock_path.push_back(e);
            // Tested before asking whether the driver can be passed through, so a clock defined on
            // a buffer's output stops the walk there. The latency is then summed from that point
            // to the pin.
            if (clock_at.count(source)) break;
            const CDB_ATOM_NODE* a = atom_of(src);
            if (tn.node_kind(src) == TDB_NETLIST::PORT || a == nullptr || !clock_source(a)) break;
            // Through the buffer: its input pin's driver next.
            const int arc = tn.first_fanin(src);
            if (arc < 0) break;
            clock_path.push_back(arc);
            at = tn.get_edge(arc)->src_node;
        }
        // Without a source name the pin gets no clock and is not added to clock_pins. Its edges
        // are dropped, since the next pin's range starts at the current end of clock_path.
        if (source.empty()) {
            clock_path.resize(path_start);
            continue;
        }
        clock_pins.push_back(v);
        clock_path_begin.push_back(static_cast<int>(clock_path.size()));
        auto it = clock_at.find(source);
        // The new clock is also entered in clock_at, so further pins traced back to the same
        // source share it.
        if (it == clock_at.end()) {
            STA_CLOCK k;
            k.name = source;
            k.period_ps = default_ps;
            k.fall_ps = default_ps / 2;
            k.targets = {source};
            k.implicit = true;
            r.clocks.push_back(k);
            it = clock_at.emplace(source, static_cast<int>(r.clocks.size()) - 1).first;
        }
        r.clock_of_node[v] = it->second;
    }

    // Clock pairs: relationships, and whether the pair is timed.
    const int K = r.clock_count();
    r.relationship.resize(static_cast<std::size_t>(K) * K);
    r.timed.assign(static_cast<std::size_t>(K) * K, 1);
    for (int a = 0; a < K; ++a)
        for (int b = 0; b < K; ++b) {
            r.relationship[a * K + b] = sta_clock_relationship(r.clocks[a], r.clocks[b]);
            if (constraints.false_paths.count({r.clocks[a].name, r.clocks[b].name})) r.timed[a * K + b] = 0;
        }
    // Both orders of g and h are visited, so paths are cut in both directions. Groups {a b} and
    // {c} cut a-c, b-c, c-a and c-b, while a and b remain timed against each other.
    for (const auto& groups : constraints.asynchronous_groups)
        for (std::size_t g = 0; g < groups.size(); ++g)
            for (std::size_t h = 0; h < groups.size(); ++h)
                if (g != h)
                    for (const std::string& x : groups[g])
                        for (const std::string& y : groups[h]) {
                            const int a = constraints.find_clock(x), b = constraints.find_clock(y);
                            if (a >= 0 && b >= 0) r.timed[a * K + b] = 0;
                        }

    const std::vector<int> order = data_order(tn);

    // Endpoints: register data pins (capture clock, check edge) and output
    // ports with an output delay.
    struct ENDPOINT {
        int node;
        int clock;
        int check_edge;  // -1 for an output port
        std::int64_t output_delay;
    };
    std::vector<ENDPOINT> endpoints;
    std::vector<std::pair<int, std::pair<int, std::int64_t>>> launches;  // node, (clock, arrival)
    for (int v = 0; v < n; ++v) {
        const auto role = tn.node_role(v);
        if (role == TDB_NETLIST::ROLE_REG_DATA) {
            // A data pin becomes one endpoint for each check edge whose clock pin has a known
            // clock. Ports without an I/O delay in the constraints start or end nothing.
            for (int e = tn.first_fanin(v); e >= 0; e = tn.get_edge(e)->next_fanin) {
                const TDB_EDGE* edge = tn.get_edge(e);
                if (TDB_NETLIST::edge_kind(edge->flags) == TDB_NETLIST::CHECK && r.clock_of_node[edge->src_node] >= 0)
                    endpoints.push_back({v, r.clock_of_node[edge->src_node], e, 0});
            }
        } else if (role == TDB_NETLIST::ROLE_OUTPUT_PORT) {
            auto it = constraints.output_delays.find(name_of(v));
            if (it != constraints.output_delays.end())
                endpoints.push_back({v, constraints.find_clock(it->second.clock), -1, it->second.delay_ps});
        } else if (role == TDB_NETLIST::ROLE_REG_CLOCK && r.clock_of_node[v] >= 0) {
            launches.push_back({v, {r.clock_of_node[v], 0}});
        } else if (role == TDB_NETLIST::ROLE_INPUT_PORT) {
            auto it = constraints.input_delays.find(name_of(v));
            if (it != constraints.input_delays.end())
                launches.push_back({v, {constraints.find_clock(it->second.clock), it->second.delay_ps}});
        }
    }

    const std::size_t kn = static_cast<std::size_t>(K) * n;
    // The outer vectors get their full size before the parallel loop, so a corner's task fills its
    // own rows without resizing a shared vector.
    r.arrival_max.assign(nc, {});
    r.arrival_min.assign(nc, {});
    r.setup_offset.assign(nc, {});
    r.hold_offset.assign(nc, {});
    r.edge_setup_slack.assign(nc, std::vector<std::int32_t>(ne, TDB_NO_SLACK));
    r.edge_hold_slack = r.edge_setup_slack;
    r.node_setup_slack.assign(nc, std::vector<std::int32_t>(n, TDB_NO_SLACK));
    r.node_hold_slack = r.node_setup_slack;
    r.worst_setup_by_clock.assign(nc, std::vector<std::int32_t>(K, TDB_NO_SLACK));
    r.worst_hold_by_clock = r.worst_setup_by_clock;
    r.tns_setup_by_clock.assign(nc, std::vector<std::int64_t>(K, 0));
    r.tns_hold_by_clock = r.tns_setup_by_clock;
    r.clock_latency_max.assign(nc, std::vector<std::int32_t>(n, 0));
    r.clock_latency_min = r.clock_latency_max;
    // Borrow of the time-borrowing registers, on their data and clock pins.
    r.borrow.assign(nc, {});
    {
        const std::vector<std::vector<std::pair<int, int>>> credits = sta_borrow_credits(built);
        for (int c = 0; c < nc && c < static_cast<int>(credits.size()); ++c) {
            if (credits[c].empty()) continue;
            r.borrow[c].assign(n, 0);
            for (const std::pair<int, int>& credit : credits[c]) {
                r.borrow[c][credit.first] = credit.second;
                // The borrow is also put on the clock pin at the other end of the check. A borrow
                // of 300 lets data arrive 300 ps later at the data pin, and the same register then
                // launches its latest data 300 ps later.
                for (int e = tn.first_fanin(credit.first); e >= 0; e = tn.get_edge(e)->next_fanin) {
                    const TDB_EDGE* edge = tn.get_edge(e);
                    if (TDB_NETLIST::edge_kind(edge->flags) == TDB_NETLIST::CHECK &&
                        !(edge->flags & TDB_NETLIST::EDGE_DISABLED))
                        r.borrow[c][edge->src_node] = credit.second;
                }
            }
        }
    }

    // Corners are independent: each writes only its own rows.
    tbb::parallel_for(0, nc, [&](int c) {
        // Clock network delays of the register clock pins.
        std::vector<std::int32_t>& lmax = r.clock_latency_max[c];
        std::vector<std::int32_t>& lmin = r.clock_latency_min[c];
        for (std::size_t i = 0; i < clock_pins.size(); ++i) {
            // Late sums the maximum delays and early the minimum ones along the pin's whole path.
            // Edges of 200/150, 90/70 and 310/260 give 600 and 480. Pins outside clock_pins keep
            // 0, so an input port's launch time is its input delay alone.
            std::int64_t late = 0, early = 0;
            for (int k = clock_path_begin[i]; k < clock_path_begin[i + 1]; ++k) {
                late += tn.edge_max_delay(c, clock_path[k]);
                early += tn.edge_min_delay(c, clock_path[k]);
            }
            lmax[clock_pins[i]] = clamp_time(late);
            lmin[clock_pins[i]] = clamp_time(early);
        }
        // Arrivals per launch clock, forward.
        std::vector<std::int32_t>& amax = r.arrival_max[c];
        std::vector<std::int32_t>& amin = r.arrival_min[c];
        amax.assign(kn, STA_NO_TIME);
        amin.assign(kn, STA_NO_TIME);
        for (const auto& [v, launch] : launches) {
            const auto [k, t] = launch;
            if (k < 0) continue;
            const std::size_t i = static_cast<std::size_t>(k) * n + v;
            // A register launches when the clock reaches its clock pin.
            const std::int32_t late = clamp_time(t + lmax[v] + r.borrow_at(c, v)), early = clamp_time(t + lmin[v]);
            // The latest and earliest arrivals are set together, so testing the latest for
            // STA_NO_TIME answers for both. Borrow delays the late launch but not the early one,
            // so hold still assumes the earliest start.
            amax[i] = amax[i] == STA_NO_TIME ? late : std::max(amax[i], late);
            amin[i] = amin[i] == STA_NO_TIME ? early : std::min(amin[i], early);
        }
        // In topological order the times of u are final before they are passed on, so one sweep is
        // enough.
        for (int u : order)
            for (int e = tn.first_fanout(u); e >= 0; e = tn.get_edge(e)->next_fanout) {
                const TDB_EDGE* edge = tn.get_edge(e);
                if (!is_data(edge)) continue;
                const int v = edge->dst_node;
                const std::int64_t dmax = tn.edge_max_delay(c, e), dmin = tn.edge_min_delay(c, e);
                // Both indices step by n to visit the same two nodes in each launch clock's row:
                // with n = 100, node 7 is read at 7, 107, 207 and so on.
                for (std::size_t ku = u, kv = v; ku < kn; ku += n, kv += n) {
                    if (amax[ku] == STA_NO_TIME) continue;
                    const std::int32_t late = clamp_time(amax[ku] + dmax), early = clamp_time(amin[ku] + dmin);
                    if (amax[kv] == STA_NO_TIME) {
                        amax[kv] = late;
                        amin[kv] = early;
                    } else {
                        amax[kv] = std::max(amax[kv], late);
                        amin[kv] = std::min(amin[kv], early);
                    }
                }
            }
        // Required-time offsets per capture clock, backward from the endpoints.
        std::vector<std::int32_t>& q = r.setup_offset[c];
        std::vector<std::int32_t>& h = r.hold_offset[c];
        q.assign(kn, STA_NO_TIME);
        h.assign(kn, STA_NO_TIME);
        // Backward counterpart of the merge above. For setup the smaller offset is stricter, for
        // hold the greater. Both are first set together, so the setup entry shows whether the pair
        // exists.
        auto tighter = [](std::int32_t& setup_into, std::int32_t& hold_into, std::int64_t setup, std::int64_t hold) {
            if (setup_into == STA_NO_TIME) {
                setup_into = clamp_time(setup);
                hold_into = clamp_time(hold);
            } else {
                setup_into = std::min(setup_into, clamp_time(setup));
                hold_into = std::max(hold_into, clamp_time(hold));
            }
        };
        for (const ENDPOINT& ep : endpoints) {
            if (ep.clock < 0) continue;
            // A register captures when the clock reaches its clock pin: the
            // earliest arrival there bounds setup, the latest hold.
            const int pin = ep.check_edge >= 0 ? tn.get_edge(ep.check_edge)->src_node : -1;
            // tsu is how long before the capture edge data must be there. A setup time of 100 with
            // an earliest clock latency of 800 gives -700, so data may come 700 ps after the edge
            // and the offset is 700. An output delay of 2000 gives the offset -2000.
            const std::int64_t tsu = ep.check_edge >= 0 ? tn.edge_max_delay(c, ep.check_edge) -
                                                              std::int64_t{lmin[pin]} - r.borrow_at(c, ep.node)
                                                        : ep.output_delay;
            const std::int64_t th =
                ep.check_edge >= 0 ? tn.edge_min_delay(c, ep.check_edge) + std::int64_t{lmax[pin]} : -ep.output_delay;
            const std::size_t i = static_cast<std::size_t>(ep.clock) * n + ep.node;
            tighter(q[i], h[i], -tsu, th);
            std::int32_t endpoint_setup = TDB_NO_SLACK, endpoint_hold = TDB_NO_SLACK;
            // The endpoint's slack is the worst over the launch clocks that reach it on timed
            // pairs, and it is booked under the capture clock.
            for (int k = 0; k < K; ++k) {
                const std::size_t a = static_cast<std::size_t>(k) * n + ep.node;
                if (amax[a] == STA_NO_TIME || !r.timed[k * K + ep.clock]) continue;
                const auto [setup_rel, hold_rel] = r.relationship[k * K + ep.clock];
                keep_worse(endpoint_setup, clamp_slack(setup_rel - tsu - amax[a]));
                keep_worse(endpoint_hold, clamp_slack(amin[a] - (hold_rel + th)));
            }
            keep_worse(r.worst_setup_by_clock[c][ep.clock], endpoint_setup);
            keep_worse(r.worst_hold_by_clock[c][ep.clock], endpoint_hold);
            // Total negative slack takes an endpoint's worst value once: slacks of -50 and -20
            // from two launch clocks add -50, not -70.
            if (endpoint_setup != TDB_NO_SLACK && endpoint_setup < 0) r.tns_setup_by_clock[c][ep.clock] += endpoint_setup;
            if (endpoint_hold != TDB_NO_SLACK && endpoint_hold < 0) r.tns_hold_by_clock[c][ep.clock] += endpoint_hold;
        }
        // In reverse order the offsets after u are final before u is handled. If two fan-outs have
        // setup offsets 700 and 650 behind delays of 400 and 500, u gets min(300, 150) = 150.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const int u = *it;
            for (int e = tn.first_fanout(u); e >= 0; e = tn.get_edge(e)->next_fanout) {
                const TDB_EDGE* edge = tn.get_edge(e);
                if (!is_data(edge)) continue;
                const std::int64_t dmax = tn.edge_max_delay(c, e), dmin = tn.edge_min_delay(c, e);
                for (std::size_t ju = u, jv = edge->dst_node; ju < kn; ju += n, jv += n)
                    if (q[jv] != STA_NO_TIME) tighter(q[ju], h[ju], q[jv] - dmax, h[jv] - dmin);
            }
        }
        // An edge's slack is the worst over its clock pairs, a node's the
        // worst of its edges.
        for (int e = 0; e < ne; ++e) {
            const TDB_EDGE* edge = tn.get_edge(e);
            if (!edge) continue;
            edge_slacks(tn, r, c, e);
            for (int v : {edge->src_node, edge->dst_node}) {
                keep_worse(r.node_setup_slack[c][v], r.edge_setup_slack[c][e]);
                keep_worse(r.node_hold_slack[c][v], r.edge_hold_slack[c][e]);
            }
        }
    });
    // The edges themselves carry setup slack for one corner, the current one. With a negative
    // current corner they are left as they are.
    if (tn.current_corner() >= 0)
        for (int e = 0; e < ne; ++e)
            if (TDB_EDGE* edge = built.netlist->get_edge(e))
                edge->worst_setup_slack = r.edge_setup_slack[tn.current_corner()][e];
    return r;
}

// Ranks are positions in the topological order and let update visit nodes in dependency order
// without sorting the graph again. They describe the data edges as they stood at construction.
STA_UPDATER::STA_UPDATER(const TDB_BUILT_NETLIST& built, STA_RESULT& result) : m_built(built), m_r(result) {
    const std::vector<int> order = data_order(*built.netlist);
    m_rank.assign(static_cast<std::size_t>(built.netlist->node_count()), 0);
    for (std::size_t i = 0; i < order.size(); ++i) m_rank[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
}

// Takes the data edges whose delays changed and recomputes what depends on them. It refuses,
// before touching the result, when the slacks were given from outside or when an edge is missing
// or not a data edge: a changed clock or check edge would alter latencies or endpoint times, which
// stay fixed here.
bool STA_UPDATER::update(const std::vector<int>& edges) {
    const TDB_NETLIST& tn = *m_built.netlist;
    STA_RESULT& r = m_r;
    if (r.given_slacks) return false;
    for (int e : edges)
        if (const TDB_EDGE* edge = tn.get_edge(e); edge == nullptr || !is_data(edge)) return false;
    if (edges.empty()) return true;
    const int n = r.node_count, K = r.clock_count(), nc = static_cast<int>(r.arrival_max.size());
    // Launch points (clock pins, input ports) have no data fan-in and
    // endpoints (data pins, output ports) no data fan-out: their own times
    // come from the clock network and the constraints, which stay.
    auto launches = [&](int v) {
        const auto role = tn.node_role(v);
        return role == TDB_NETLIST::ROLE_REG_CLOCK || role == TDB_NETLIST::ROLE_INPUT_PORT;
    };
    auto ends = [&](int v) {
        const auto role = tn.node_role(v);
        return role == TDB_NETLIST::ROLE_REG_DATA || role == TDB_NETLIST::ROLE_OUTPUT_PORT;
    };
    tbb::parallel_for(0, nc, [&](int c) {
        std::vector<std::int32_t>& amax = r.arrival_max[c];
        std::vector<std::int32_t>& amin = r.arrival_min[c];
        std::vector<std::int32_t>& q = r.setup_offset[c];
        std::vector<std::int32_t>& h = r.hold_offset[c];
        std::vector<int> moved;  // nodes whose times moved
        std::unordered_set<int> queued;
        std::vector<std::pair<int, int>> heap;  // (rank, node)
        auto push = [&](int v, bool forward) {
            // A node enters the heap once per pass and stays marked after it is taken out. That is
            // enough because the rank order takes it after the changed nodes it depends on.
            if (!queued.insert(v).second) return;
            // Forward takes the lowest rank first, backward the highest.
            heap.emplace_back(forward ? -m_rank[v] : m_rank[v], v);
            // The standard heap yields its greatest entry, hence the negated rank going forward:
            // ranks 3 and 8 become -3 and -8, and 3 comes out first.
            std::push_heap(heap.begin(), heap.end());
        };
        auto pop = [&] {
            std::pop_heap(heap.begin(), heap.end());
            const int v = heap.back().second;
            heap.pop_back();
            return v;
        };
        std::vector<std::int32_t> late(K), early(K);
        // One direction's pass. Forward: the latest and earliest arrivals
        // from the data fan-in, launch points left alone. Backward: the
        // setup (least) and hold (greatest) required-time offsets from the
        // data fan-out, endpoints left alone.
        auto pass = [&](bool forward) {
            std::vector<std::int32_t>& a = forward ? amax : q;  // what a setup check reads
            std::vector<std::int32_t>& b = forward ? amin : h;  // what a hold check reads
            const auto first = [&](int v) { return forward ? tn.first_fanin(v) : tn.first_fanout(v); };
            const auto next = [&](const TDB_EDGE* e) { return forward ? e->next_fanin : e->next_fanout; };
            const auto across = [&](const TDB_EDGE* e) { return forward ? e->src_node : e->dst_node; };
            // Queues the neighbours that read this node's times: its fan-out going forward, its
            // fan-in going backward.
            const auto on = [&](int v) {
                for (int e = forward ? tn.first_fanout(v) : tn.first_fanin(v); e >= 0;
                     e = forward ? tn.get_edge(e)->next_fanout : tn.get_edge(e)->next_fanin)
                    if (is_data(tn.get_edge(e))) push(forward ? tn.get_edge(e)->dst_node : tn.get_edge(e)->src_node, forward);
            };
            // The marks of the forward pass would otherwise keep the same nodes out of the
            // backward pass.
            queued.clear();
            // A changed delay first affects the arrival at the edge's end and the offset at its
            // start, so the passes begin at opposite ends.
            for (int e : edges) push(forward ? tn.get_edge(e)->dst_node : tn.get_edge(e)->src_node, forward);
            while (!heap.empty()) {
                const int v = pop();
                if (forward ? launches(v) : ends(v)) continue;
                // The times are rebuilt from every data neighbour, because an old maximum cannot
                // simply be lowered: with inputs arriving at 500 and 450, if the first drops to
                // 400 the result is 450.
                std::fill(late.begin(), late.end(), STA_NO_TIME);
                std::fill(early.begin(), early.end(), STA_NO_TIME);
                for (int e = first(v); e >= 0; e = next(tn.get_edge(e))) {
                    const TDB_EDGE* edge = tn.get_edge(e);
                    if (!is_data(edge)) continue;
                    // Backward offsets shrink by the edge's delay, so negating it lets both
                    // directions use the same addition below.
                    const std::int64_t dmax = forward ? tn.edge_max_delay(c, e) : -tn.edge_max_delay(c, e);
                    const std::int64_t dmin = forward ? tn.edge_min_delay(c, e) : -tn.edge_min_delay(c, e);
                    for (int k = 0; k < K; ++k) {
                        const std::size_t i = static_cast<std::size_t>(k) * n + across(edge);
                        if (a[i] == STA_NO_TIME) continue;
                        const std::int32_t x = clamp_time(a[i] + dmax), y = clamp_time(b[i] + dmin);
                        late[k] = late[k] == STA_NO_TIME ? x : forward ? std::max(late[k], x) : std::min(late[k], x);
                        early[k] = early[k] == STA_NO_TIME ? y : forward ? std::min(early[k], y) : std::max(early[k], y);
                    }
                }
                bool changed = false;
                for (int k = 0; k < K; ++k) {
                    const std::size_t i = static_cast<std::size_t>(k) * n + v;
                    changed = changed || a[i] != late[k] || b[i] != early[k];
                    a[i] = late[k];
                    b[i] = early[k];
                }
                // If no clock's time moved, the nodes beyond cannot change through this one, and
                // the update stops spreading here.
                if (!changed) continue;
                moved.push_back(v);
                on(v);
            }
        };
        // The two passes write different tables and do not depend on each other, but both must
        // finish before slacks are taken.
        pass(true);
        pass(false);
        // Slacks of the edges at a moved time or a changed delay, then of
        // the nodes at their ends.
        std::unordered_set<int> around, nodes;
        // The changed edges are included even if no time moved, since their own delay enters their
        // slack. Edges on both sides of a moved node follow, which brings in the check edges at
        // register data pins.
        for (int e : edges) around.insert(e);
        for (int v : moved) {
            for (int e = tn.first_fanin(v); e >= 0; e = tn.get_edge(e)->next_fanin) around.insert(e);
            for (int e = tn.first_fanout(v); e >= 0; e = tn.get_edge(e)->next_fanout) around.insert(e);
        }
        for (int e : around) {
            edge_slacks(tn, r, c, e);
            nodes.insert(tn.get_edge(e)->src_node);
            nodes.insert(tn.get_edge(e)->dst_node);
        }
        for (int v : nodes) {
            // Starts from none instead of the stored value. Merging into an old -50 with
            // keep_worse could not show an improvement to 20. Untouched edges of the node still
            // contribute their stored slacks.
            std::int32_t setup = TDB_NO_SLACK, hold = TDB_NO_SLACK;
            for (int e = tn.first_fanin(v); e >= 0; e = tn.get_edge(e)->next_fanin) {
                keep_worse(setup, r.edge_setup_slack[c][e]);
                keep_worse(hold, r.edge_hold_slack[c][e]);
            }
            for (int e = tn.first_fanout(v); e >= 0; e = tn.get_edge(e)->next_fanout) {
                keep_worse(setup, r.edge_setup_slack[c][e]);
                keep_worse(hold, r.edge_hold_slack[c][e]);
            }
            r.node_setup_slack[c][v] = setup;
            r.node_hold_slack[c][v] = hold;
        }
        // The edge objects are shared by the corners; the task of the current corner alone writes
        // to them, so the parallel tasks do not collide.
        if (c == tn.current_corner())
            for (int e : around) m_built.netlist->get_edge(e)->worst_setup_slack = r.edge_setup_slack[c][e];
    });
    return true;
}

}  // namespace suite

// Leaves a journal entry with its own name and changes no timing data.
void sta_mark_sccs_as_potentially_stale() { suite::record("sta_mark_sccs_as_potentially_stale"); }
