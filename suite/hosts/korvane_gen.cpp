// Makes projects and synthetic inputs.
//   korvane_gen project --blif <file> --part <part> [--pipeline N [--taps T]]
//                       [--register-io [--period PS]] [--assign VAR=VALUE]... <dir>
//   korvane_gen design --atoms N --seed S --part <part> [--transfers N] [--macs M]
//                      [--clock-gates N] [--partitions P] [--assign VAR=VALUE]... <dir>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "suite/dev/arch.h"
#include "suite/hdb/acf.h"
#include "suite/hdb/hdb.h"
#include "suite/io/blif.h"
#include "suite/io/blif_pipeline.h"
#include "suite/io/design_gen.h"
#include "suite/io/design_json.h"
#include "suite/io/project.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: korvane_gen project --blif <file> --part <part> [--pipeline N [--taps T]]\n"
                 "                           [--register-io [--period PS]] [--assign VAR=VALUE]... <dir>\n"
                 "       korvane_gen design --atoms N --seed S --part <part> [--transfers N] [--macs M]\n"
                 "                          [--clock-gates N] [--partitions P] [--assign VAR=VALUE]... <dir>\n");
    return 2;
}

// The project's name: the last component of its folder.
std::string project_name(const std::string& dir) {
    std::string name = std::filesystem::path(dir).filename().string();
    if (name.empty()) name = std::filesystem::path(dir).parent_path().filename().string();
    return name;
}

// A whole decimal number that fits; false for anything else.
bool parse_number(const std::string& text, unsigned long long max, unsigned long long* value) {
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0 && *value <= max;
}

// A private temporary folder for the design file a project copies in.
bool make_temp_folder(std::string* folder, std::string* error) {
    std::error_code ec;
    *folder = (std::filesystem::temp_directory_path(ec) / "korvane_gen_XXXXXX").string();
    if (::mkdtemp(folder->data()) != nullptr) return true;
    *error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    folder->clear();
    return false;
}

void remove_temp_folder(const std::string& folder) {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
}

// ---- registered projects ----
// Most registers a --pipeline chain may hold in front of an output.
constexpr unsigned long long MAX_PIPELINE = 64;

// The project's korvane.ini turns register packing off, so that the
// registers added around the pins stay in the core.
bool keep_registers_in_core(const std::string& dir, const char* option, std::string* error) {
    const std::string ini = dir + "/korvane.ini";
    std::ofstream out(ini, std::ios::app);
    out << "# " << option << ": the registers at the pins stay in the core.\n"
        << "fdrgn_enable_regpack = off\n";
    out.flush();
    if (!out) *error = ini + ": cannot write";
    return static_cast<bool>(out);
}

// The circuit with its registers goes in as src/<circuit>.json.
bool write_design(const suite::io::DESIGN_DATA& design, const std::string& blif, std::string* folder,
                  std::string* file, std::string* error) {
    if (!make_temp_folder(folder, error)) return false;
    *file = *folder + "/" + std::filesystem::path(blif).stem().string() + ".json";
    return suite::io::design_json_write(*file, design, error);
}
// ---- transfer assignments ----
// Where an --assign goes: periphery-to-core variables on the registers
// behind the inputs, core-to-periphery ones on the registers in front of the
// outputs, the transfer optimisation switch on the project.
enum class ASSIGN_SCOPE { PROJECT, INPUT_REGISTERS, OUTPUT_REGISTERS };

struct ASSIGNMENT {
    int variable = 0;
    std::string value;
    ASSIGN_SCOPE scope = ASSIGN_SCOPE::PROJECT;
};

// "VAR=VALUE": VAR a variable name or #<number> of a transfer variable, the
// value of that variable's type. false with the reason otherwise.
bool parse_assignment(const std::string& text, ASSIGNMENT* a, std::string* error) {
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) {
        *error = "--assign expects VAR=VALUE, got '" + text + "'";
        return false;
    }
    const std::string name = text.substr(0, eq);
    a->value = text.substr(eq + 1);
    if (!acf_lookup_variable(name, &a->variable)) {
        *error = "--assign: unknown assignment variable '" + name + "'";
        return false;
    }
    const int v = a->variable;
    if (v == 839) a->scope = ASSIGN_SCOPE::PROJECT;
    else if (v >= 841 && v <= 845) a->scope = ASSIGN_SCOPE::INPUT_REGISTERS;
    else if (v == 840 || v == 846 || (v >= 848 && v <= 851)) a->scope = ASSIGN_SCOPE::OUTPUT_REGISTERS;
    else {
        *error = "--assign: " + acf_variable_name(v) + " is not a periphery-core transfer assignment";
        return false;
    }
    std::string why;
    if (!acf_check_value(v, a->value, &why)) {
        *error = "--assign: " + why;
        return false;
    }
    return true;
}

// --assign's argument added to the list; false (the reason printed) when
// it is refused.
bool take_assignment(const std::string& text, std::vector<ASSIGNMENT>* assignments) {
    ASSIGNMENT assignment;
    std::string why;
    if (!parse_assignment(text, &assignment, &why)) {
        std::fprintf(stderr, "korvane_gen: %s\n", why.c_str());
        return false;
    }
    assignments->push_back(assignment);
    return true;
}

// A value as one literal Tcl word.
std::string tcl_word(const std::string& text) {
    std::string w = "{";
    for (char c : text) {
        if (c == '{' || c == '}' || c == '\\') w += '\\';
        w += c;
    }
    return w + "}";
}

// Appends the assignments to the project's assignment file: per register
// scope one instance assignment per register.
bool write_assignments(const std::string& dir, const std::vector<ASSIGNMENT>& assignments,
                       const std::vector<std::string>& input_registers,
                       const std::vector<std::string>& output_registers, std::string* error) {
    if (assignments.empty()) return true;
    const std::string file = dir + "/" + project_name(dir) + ".kqsf";
    std::ofstream out(file, std::ios::app);
    for (const ASSIGNMENT& a : assignments) {
        const std::string name = acf_variable_name(a.variable);
        if (a.scope == ASSIGN_SCOPE::PROJECT) {
            out << "set_global_assignment -name " << name << " " << tcl_word(a.value) << "\n";
            continue;
        }
        for (const std::string& r : a.scope == ASSIGN_SCOPE::INPUT_REGISTERS ? input_registers : output_registers)
            out << "set_instance_assignment -name " << name << " " << tcl_word(a.value) << " -to " << tcl_word(r)
                << "\n";
    }
    out.flush();
    if (!out) *error = file + ": cannot write";
    return static_cast<bool>(out);
}
// ---- end of transfer assignments ----

// ---- registered inputs and outputs ----
// Most and default clock period of --register-io, in ps.
constexpr unsigned long long MAX_PERIOD_PS = 1000000000ull;
constexpr unsigned long long DEFAULT_PERIOD_PS = 10000ull;

// The constraints of a registered project: the clock at its pin, and input
// and output delays of two fifths of the period on the other pins.
bool write_register_io_constraints(const std::string& dir, const std::string& clock, unsigned long long period_ps,
                                   const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                                   std::string* error) {
    const std::string file = dir + "/" + project_name(dir) + ".sdc";
    std::ofstream out(file);
    auto ns = [](unsigned long long ps) {
        std::string t = std::to_string(ps / 1000) + "." + std::to_string(1000 + ps % 1000).substr(1);
        while (t.back() == '0') t.pop_back();
        if (t.back() == '.') t.pop_back();
        return t;
    };
    auto ports = [&](const std::vector<std::string>& names) {
        std::string list;
        for (const std::string& n : names) list += (list.empty() ? "" : " ") + tcl_word(n);
        return "[get_ports {" + list + "}]";
    };
    out << "create_clock -name " << tcl_word(clock) << " -period " << ns(period_ps) << " [get_ports "
        << tcl_word(clock) << "]\n";
    const std::string io_delay = ns(period_ps * 2 / 5);
    if (!inputs.empty())
        out << "set_input_delay -clock " << tcl_word(clock) << " " << io_delay << " " << ports(inputs) << "\n";
    if (!outputs.empty())
        out << "set_output_delay -clock " << tcl_word(clock) << " " << io_delay << " " << ports(outputs) << "\n";
    out.flush();
    if (!out) *error = file + ": cannot write";
    return static_cast<bool>(out);
}
// ---- end of registered inputs and outputs ----
// ---- post-fit taps ----
// Most taps --taps may ask for, and the pipeline registers behind each
// boundary port.
constexpr unsigned long long MAX_TAPS = 256;
constexpr int TAP_PIPELINE = 3;

struct TAP {
    std::string port;
    std::string target;
};

// Adds to the design (JSON text) an instrumentation partition "lmsc" (box
// lmsc under the top) with n boundary ports lmsc|bp<k>, each tied to ground
// outside and read inside by three pipeline registers lmsc|bp<k>_pipe0..2
// on the clock pin `clock` (through port lmsc|clk) that lead into capture
// logic (logic cell lmsc|bp<k>_capture and its register
// lmsc|bp<k>_capture_q). The taps: port k observes the k-th of n register
// outputs spread evenly over the design's registers in design order; where
// the registers are too few, logic-cell outputs spread the same way over
// the cells take the remaining places. The same circuit gives the same taps.
bool add_taps(const std::string& text, unsigned long long n, const std::string& clock, std::string* out_text,
              std::vector<TAP>* taps, std::string* error) {
    using json = nlohmann::ordered_json;
    json doc = json::parse(text);
    json& root = doc.at("partitions").at(0);
    json& atoms = root.at("atoms");
    long long next_id = 0;
    std::vector<std::string> registers, cells;
    for (const auto& a : atoms) {
        next_id = std::max(next_id, a.at("id").get<long long>() + 1);
        const std::string kind = a.at("kind");
        if (kind == "FF") registers.push_back(a.at("name"));
        else if (kind == "LCELL") cells.push_back(a.at("name"));
    }
    if (registers.size() + cells.size() < n) {
        *error = "--taps: the design has " + std::to_string(registers.size()) + " registers and " +
                 std::to_string(cells.size()) + " logic cells, too few for " + std::to_string(n) + " taps";
        return false;
    }
    const std::size_t from_registers = std::min<std::size_t>(registers.size(), n);
    for (std::size_t k = 0; k < from_registers; ++k)
        taps->push_back(TAP{"", registers[k * registers.size() / from_registers]});
    const std::size_t from_cells = n - from_registers;
    for (std::size_t k = 0; k < from_cells; ++k) taps->push_back(TAP{"", cells[k * cells.size() / from_cells]});

    auto add = [&](json& list, const json& atom) {
        json ordered = {{"id", next_id++}};
        for (const auto& [key, value] : atom.items()) ordered[key] = value;
        list.push_back(std::move(ordered));
    };
    json inside = json::array(), box_in = json::array();
    const std::string clk = "lmsc|clk/PORTOUT[0]";
    auto reg = [&](const std::string& name, const std::string& d) {
        add(inside, {{"name", name}, {"kind", "FF"},
                     {"in", json::array({json::array({"D", 0, "d", d}), json::array({"CLK", 0, "clk", clk})})},
                     {"out", json::array({json::array({"Q", 0, "q"})})}});
    };
    for (unsigned long long k = 0; k < n; ++k) {
        const std::string bp = "lmsc|bp" + std::to_string(k);
        (*taps)[k].port = bp;
        add(inside, {{"name", bp}, {"kind", "PORT_IN"}, {"in", json::array()},
                     {"out", json::array({json::array({"PORTOUT", 0, "portout"})})}});
        std::string d = bp + "/PORTOUT[0]";
        for (int s = 0; s < TAP_PIPELINE; ++s) {
            const std::string name = bp + "_pipe" + std::to_string(s);
            reg(name, d);
            d = name + "/Q[0]";
        }
        add(inside, {{"name", bp + "_capture"}, {"kind", "LCELL"}, {"lutmask", {{"inputs", 6}, {"mask", "0xaaaa"}}},
                     {"in", json::array({json::array({"DATAA", 0, "DATAA", d})})},
                     {"out", json::array({json::array({"COMBOUT", 0, "combout"})})}});
        reg(bp + "_capture_q", bp + "_capture/COMBOUT[0]");
        box_in.push_back(json::array({"D", k, "bp" + std::to_string(k), "gnd"}));
    }
    add(inside, {{"name", "lmsc|clk"}, {"kind", "PORT_IN"}, {"in", json::array()},
                 {"out", json::array({json::array({"PORTOUT", 0, "portout"})})}});
    box_in.push_back(json::array({"D", n, "clk", clock + "~input/O[0]"}));
    add(atoms, {{"name", "lmsc"}, {"kind", "BOX"}, {"in", box_in}, {"out", json::array()}});
    json part = {{"name", "lmsc"}, {"instance_path", "lmsc"}, {"parent", root.at("name")}, {"preserved", false},
                 {"atoms", std::move(inside)}};
    doc.at("partitions").push_back(std::move(part));
    *out_text = doc.dump() + "\n";
    return true;
}

// The LMSC file <dir>/<project>.lmsc with the taps, and its LMSC_FILE
// assignment (relative to the project folder).
bool write_taps(const std::string& dir, const std::vector<TAP>& taps, std::string* error) {
    const std::string name = project_name(dir) + ".lmsc";
    nlohmann::ordered_json doc = {{"taps", nlohmann::ordered_json::array()}, {"refuse", false}};
    for (const TAP& t : taps) doc["taps"].push_back({{"port", t.port}, {"target", t.target}});
    const std::string file = dir + "/" + name;
    std::ofstream out(file);
    out << doc.dump(2) << "\n";
    out.flush();
    if (!out) {
        *error = file + ": cannot write";
        return false;
    }
    const std::string kqsf = dir + "/" + project_name(dir) + ".kqsf";
    std::ofstream assignments(kqsf, std::ios::app);
    assignments << "# The post-fit taps of the instrumentation partition lmsc.\n"
                << "set_global_assignment -name LMSC_FILE " << tcl_word(name) << "\n";
    assignments.flush();
    if (!assignments) *error = kqsf + ": cannot write";
    return static_cast<bool>(assignments);
}
// The design file rewritten in place with the instrumentation partition.
bool write_tapped_design(const std::string& file, unsigned long long n, const std::string& clock,
                         std::vector<TAP>* taps, std::string* error) {
    std::string text, tapped;
    {
        std::ifstream in(file);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) {
            *error = file + ": cannot read";
            return false;
        }
    }
    if (!add_taps(text, n, clock, &tapped, taps, error)) return false;
    std::ofstream out(file);
    out << tapped;
    out.flush();
    if (!out) *error = file + ": cannot write";
    return static_cast<bool>(out);
}
// ---- end of post-fit taps ----
// ---- end of registered projects ----

int make_project(int argc, char** argv) {
    std::string blif, part = suite::io::DEFAULT_PART, dir;
    unsigned long long pipeline = 0, period = DEFAULT_PERIOD_PS, taps = 0;
    bool pipelined = false, register_io = false, have_period = false;
    std::vector<ASSIGNMENT> assignments;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--blif" && i + 1 < argc) blif = argv[++i];
        else if (a == "--part" && i + 1 < argc) part = argv[++i];
        else if (a == "--register-io") register_io = true;
        else if (a == "--period" && i + 1 < argc) {
            if (!parse_number(argv[++i], MAX_PERIOD_PS, &period) || period == 0) {
                std::fprintf(stderr, "korvane_gen: --period expects ps from 1 to %llu, got '%s'\n", MAX_PERIOD_PS,
                             argv[i]);
                return 2;
            }
            have_period = true;
        } else if (a == "--assign" && i + 1 < argc) {
            if (!take_assignment(argv[++i], &assignments)) return 2;
        } else if (a == "--pipeline" && i + 1 < argc) {
            if (!parse_number(argv[++i], MAX_PIPELINE, &pipeline)) {
                std::fprintf(stderr, "korvane_gen: --pipeline expects a number from 0 to %llu, got '%s'\n",
                             MAX_PIPELINE, argv[i]);
                return 2;
            }
            pipelined = true;
        } else if (a == "--taps" && i + 1 < argc) {
            if (!parse_number(argv[++i], MAX_TAPS, &taps) || taps == 0) {
                std::fprintf(stderr, "korvane_gen: --taps expects a number from 1 to %llu, got '%s'\n", MAX_TAPS,
                             argv[i]);
                return 2;
            }
        } else if (!a.empty() && a[0] != '-' && dir.empty()) dir = a;
        else return usage();
    }
    if (blif.empty() || dir.empty()) return usage();
    if (taps > 0 && !pipelined) {
        std::fprintf(stderr, "korvane_gen: --taps needs --pipeline (its clock clocks the tap pipelines)\n");
        return usage();
    }
    if (register_io && pipelined) {
        std::fprintf(stderr, "korvane_gen: --register-io and --pipeline both add registers at the pins; give one\n");
        return 2;
    }
    if (have_period && !register_io) {
        std::fprintf(stderr, "korvane_gen: --period needs --register-io\n");
        return 2;
    }
    for (const ASSIGNMENT& a : assignments)
        if (a.scope != ASSIGN_SCOPE::PROJECT && !register_io) {
            std::fprintf(stderr, "korvane_gen: --assign %s needs --register-io (its registers)\n",
                         acf_variable_name(a.variable).c_str());
            return 2;
        }
    // Refuse, before making anything, a circuit that korvane_fit would refuse:
    // the same reader builds the netlist here.
    suite::io::BLIF_MODEL model;
    suite::io::DESIGN_DATA design;
    std::string error;
    if (!suite::io::blif_parse_file(blif, &model, &error) || !suite::io::blif_build_design(model, blif, &design, &error)) {
        std::fprintf(stderr, "korvane_gen: %s\n", error.c_str());
        return 1;
    }
    std::string source = blif, folder, clock;
    std::vector<std::string> input_registers, output_registers, input_pins, output_pins;
    std::vector<TAP> tap_list;
    if (pipelined || register_io) {
        // Rebuilt from the registered circuit, which the same checks accept.
        const std::size_t own_latches = model.latches.size();
        clock = suite::io::blif_add_pipeline(&model, register_io ? 1u : static_cast<unsigned>(pipeline));
        // The added registers: those behind inputs are named after their
        // outputs, those driving an output pin take the reader's "~reg".
        const std::set<std::string> outputs(model.outputs.begin(), model.outputs.end());
        for (std::size_t i = own_latches; i < model.latches.size(); ++i) {
            const suite::io::BLIF_LATCH& l = model.latches[i];
            if (outputs.count(l.output)) {
                output_registers.push_back(l.output + "~reg");
                output_pins.push_back(l.output);
            } else {
                input_registers.push_back(l.output);
                input_pins.push_back(l.input);
            }
        }
        // The pipeline registers' outputs are the signals a logic analyser
        // may tap: their names carry the tappable mark into the design file.
        if (pipelined)
            for (const std::vector<std::string>* names : {&input_registers, &output_registers})
                for (const std::string& name : *names)
                    HDB_INSTANCE_NAME::intern(name)->get_flags().set_flag(HDB_INSTANCE_NAME_FLAG::TAPPABLE);
        if (!suite::io::blif_build_design(model, blif, &design, &error) ||
            !write_design(design, blif, &folder, &source, &error) ||
            (taps > 0 && !write_tapped_design(source, taps, clock, &tap_list, &error))) {
            remove_temp_folder(folder);
            std::fprintf(stderr, "korvane_gen: %s\n", error.c_str());
            return 1;
        }
    }
    const bool ok =
        suite::io::project_create(dir, project_name(dir), part, source, &error) &&
        (!pipelined || keep_registers_in_core(dir, "--pipeline", &error)) &&
        (!register_io || (keep_registers_in_core(dir, "--register-io", &error) &&
                          write_register_io_constraints(dir, clock, period, input_pins, output_pins, &error))) &&
        write_assignments(dir, assignments, input_registers, output_registers, &error) &&
        (tap_list.empty() || write_taps(dir, tap_list, &error));
    remove_temp_folder(folder);
    if (!ok) {
        std::fprintf(stderr, "korvane_gen: %s\n", error.c_str());
        return 1;
    }
    std::printf("korvane_gen: project %s (part %s, %zu covers, %zu registers", dir.c_str(), part.c_str(),
                model.covers.size(), model.latches.size());
    if (pipelined) std::printf(", pipeline %llu on clock %s", pipeline, clock.c_str());
    if (!tap_list.empty()) std::printf(", %zu taps in %s.lmsc", tap_list.size(), project_name(dir).c_str());
    if (register_io)
        std::printf(", registered pins on clock %s of %llu ps, %zu assignments", clock.c_str(), period,
                    assignments.size());
    std::printf(")\n");
    return 0;
}

// ---- transfer registers of synthetic designs ----
// Most transfers --transfers may ask for.
constexpr unsigned long long MAX_TRANSFERS = 100000;

// Adds n core registers on periphery ports to the design: capture registers
// (periphery to core) on the first half of the ports, launch registers (core
// to periphery) on the rest, each capture register feeding the launch
// register of its number. The ports are the EMIF block's data pins while the
// part has one and pins remain, then new I/O pins. All run on the design's
// clock input. The registers' names go into the two lists.
bool add_transfers(const std::string& circuit, const std::string& part, unsigned long long n, const std::string& file,
                   std::vector<std::string>* captures, std::vector<std::string>* launches, std::string* error) {
    suite::io::BLIF_MODEL model;
    suite::io::DESIGN_DATA design;
    if (!suite::io::blif_parse_file(circuit, &model, error) ||
        !suite::io::blif_build_design(model, circuit, &design, error))
        return false;
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(suite::io::design_json_write_text(design));
    nlohmann::ordered_json& atoms = doc.at("partitions").at(0).at("atoms");
    long long next_id = 0;
    for (const auto& a : atoms) next_id = std::max(next_id, a.at("id").get<long long>() + 1);
    // The reader wants the members in the writer's order: id, name, kind, ...
    auto add = [&](const nlohmann::ordered_json& atom) {
        nlohmann::ordered_json ordered = {{"id", next_id++}};
        for (const auto& [key, value] : atom.items()) ordered[key] = value;
        atoms.push_back(std::move(ordered));
    };
    using json = nlohmann::ordered_json;
    const std::string clock = "clk~input/O[0]";
    const DEV_PART_RECORD* record = suite::dev_find_part(part);
    const bool emif =
        record != nullptr && std::count(record->periphery.begin(), record->periphery.end(), std::string("EMIF")) > 0;
    constexpr unsigned long long EMIF_PINS = 8;  // data pins each way
    const unsigned long long n_capture = (n + 1) / 2, n_launch = n / 2;
    json emif_in = json::array(), emif_out = json::array();
    for (unsigned long long k = 0; k < n_capture; ++k) {
        const std::string reg = "tcap" + std::to_string(k);
        std::string source;
        if (emif && k < EMIF_PINS) {
            emif_out.push_back(json::array({"EMIFDATAOUT", k, "emifdataout[" + std::to_string(k) + "]"}));
            source = "t~emif/EMIFDATAOUT[" + std::to_string(k) + "]";
        } else {
            const std::string pin = "tin" + std::to_string(k);
            add({{"name", pin}, {"kind", "PORT_IN"}, {"in", json::array()}, {"out", json::array({json::array({"PORTOUT", 0, "portout"})})}});
            add({{"name", pin + "~input"}, {"kind", "IO_IBUF"},
                 {"in", json::array({json::array({"PADIN", 0, "padin", pin + "/PORTOUT[0]"})})},
                 {"out", json::array({json::array({"O", 0, "o"})})}});
            source = pin + "~input/O[0]";
        }
        add({{"name", reg}, {"kind", "FF"},
             {"in", json::array({json::array({"D", 0, "d", source}), json::array({"CLK", 0, "clk", clock})})},
             {"out", json::array({json::array({"Q", 0, "q"})})}});
        captures->push_back(reg);
    }
    for (unsigned long long k = 0; k < n_launch; ++k) {
        const std::string reg = "tlaunch" + std::to_string(k);
        add({{"name", reg}, {"kind", "FF"},
             {"in", json::array({json::array({"D", 0, "d", "tcap" + std::to_string(k) + "/Q[0]"}),
                                 json::array({"CLK", 0, "clk", clock})})},
             {"out", json::array({json::array({"Q", 0, "q"})})}});
        launches->push_back(reg);
        if (emif && k < EMIF_PINS) {
            emif_in.push_back(json::array({"EMIFDATAIN", k, "emifdatain[" + std::to_string(k) + "]", reg + "/Q[0]"}));
            continue;
        }
        const std::string pin = "tout" + std::to_string(k);
        add({{"name", pin + "~output"}, {"kind", "IO_OBUF"},
             {"in", json::array({json::array({"I", 0, "i", reg + "/Q[0]"})})},
             {"out", json::array({json::array({"PADOUT", 0, "padout"})})}});
        add({{"name", pin}, {"kind", "PORT_OUT"},
             {"in", json::array({json::array({"D", 0, "d", pin + "~output/PADOUT[0]"})})}, {"out", json::array()}});
    }
    if (!emif_in.empty() || !emif_out.empty()) add({{"name", "t~emif"}, {"kind", "EMIF"}, {"in", emif_in}, {"out", emif_out}});
    std::ofstream out(file);
    out << doc.dump() << "\n";
    out.flush();
    if (!out) *error = file + ": cannot write";
    return static_cast<bool>(out);
}
// ---- end of transfer registers of synthetic designs ----

// ---- sector clock gates of synthetic designs ----
// Most gates --clock-gates may ask for: the gate sites of a PLL block.
constexpr unsigned long long MAX_CLOCK_GATES = 32;

// The design in `source` (BLIF or design JSON) as design JSON text.
bool design_json_text(const std::string& source, std::string* text, std::string* error) {
    if (std::filesystem::path(source).extension() == ".json") {
        std::ifstream in(source);
        text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in) {
            *error = source + ": cannot read";
            return false;
        }
        return true;
    }
    suite::io::BLIF_MODEL model;
    suite::io::DESIGN_DATA design;
    if (!suite::io::blif_parse_file(source, &model, error) || !suite::io::blif_build_design(model, source, &design, error))
        return false;
    *text = suite::io::design_json_write_text(design);
    return true;
}

// Puts the registers of the design in `source` (BLIF or design JSON) that
// the clock input clocks behind one sector clock-gate group of n gates
// (group 0, g0 its original), register k on gate k mod n, the gates
// enabled by a new input pin clk_en, and writes the design JSON to `file`.
// The gates' outputs stay global clocks of the registers.
bool add_clock_gates(const std::string& source, unsigned long long n, const std::string& file, std::string* error) {
    std::string text;
    if (!design_json_text(source, &text, error)) return false;
    using json = nlohmann::ordered_json;
    json doc = json::parse(text);
    json& atoms = doc.at("partitions").at(0).at("atoms");
    long long next_id = 0;
    for (const auto& a : atoms) next_id = std::max(next_id, a.at("id").get<long long>() + 1);
    const std::string clock = "clk~input/O[0]";
    unsigned long long k = 0;
    for (auto& a : atoms) {
        if (a.at("kind") != "FF" || !a.contains("in")) continue;
        for (auto& term : a.at("in"))
            if (term.size() >= 4 && term[0] == "CLK" && term[3] == clock)
                term[3] = "g" + std::to_string(k++ % n) + "/OUTCLK[0]";
    }
    if (k == 0) {
        *error = "--clock-gates: no register of the design is clocked by its clock input";
        return false;
    }
    // The reader wants the members in the writer's order: id, name, kind, ...
    auto add = [&](const json& atom) {
        json ordered = {{"id", next_id++}};
        for (const auto& [key, value] : atom.items()) ordered[key] = value;
        atoms.push_back(std::move(ordered));
    };
    add({{"name", "clk_en"},
         {"kind", "PORT_IN"},
         {"in", json::array()},
         {"out", json::array({json::array({"PORTOUT", 0, "portout"})})}});
    add({{"name", "clk_en~input"},
         {"kind", "IO_IBUF"},
         {"in", json::array({json::array({"PADIN", 0, "padin", "clk_en/PORTOUT[0]"})})},
         {"out", json::array({json::array({"O", 0, "o"})})}});
    for (unsigned long long g = 0; g < n; ++g) {
        json meta = {{"SECTOR_LEVEL_CLK_GATE_GROUP", "0"}};
        if (g == 0) meta["SECTOR_LEVEL_CLK_GATE"] = "ORIGINAL";
        add({{"name", "g" + std::to_string(g)},
             {"kind", "SECTOR_CLOCK_GATE"},
             {"meta", meta},
             {"in", json::array({json::array({"INCLK", 0, "inclk", clock}),
                                 json::array({"ENA", 0, "ena", "clk_en~input/O[0]"})})},
             {"out", json::array({json::array({"OUTCLK", 0, "outclk"})})}});
    }
    std::ofstream out(file);
    out << doc.dump() << "\n";
    out.flush();
    if (!out) *error = file + ": cannot write";
    return static_cast<bool>(out);
}
// ---- end of sector clock gates of synthetic designs ----

// ---- DSP block merging ----
// Most MACs --macs may ask for.
constexpr unsigned long long MAX_MACS = 100000;
// Operand and product widths of the generated MACs: narrow and unsigned, so
// that two of them share a DSP block.
constexpr int MAC_OPERAND_WIDTH = 4;
constexpr int MAC_PRODUCT_WIDTH = 2 * MAC_OPERAND_WIDTH;

// Adds n one-multiplier mode-2 MACs to the design in `source` (BLIF or
// design JSON) and writes the design JSON to `file`: MAC k multiplies the
// outputs of registers k + 1 .. k + 2w (its two w-bit operands) and its
// product's low bit feeds the data input of register k, so each MAC is fed
// by and feeds the generated logic. The design needs at least n registers.
bool add_macs(const std::string& source, unsigned long long n, const std::string& file, std::string* error) {
    std::string text;
    if (!design_json_text(source, &text, error)) return false;
    using json = nlohmann::ordered_json;
    json doc = json::parse(text);
    json& atoms = doc.at("partitions").at(0).at("atoms");
    long long next_id = 0;
    std::vector<std::size_t> registers;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        next_id = std::max(next_id, atoms[i].at("id").get<long long>() + 1);
        if (atoms[i].at("kind") == "FF" && atoms[i].contains("in")) registers.push_back(i);
    }
    if (registers.size() < n) {
        *error = "--macs " + std::to_string(n) + " needs as many registers; the design has " +
                 std::to_string(registers.size());
        return false;
    }
    std::vector<std::string> outputs;
    for (std::size_t r : registers) outputs.push_back(atoms[r].at("name").get<std::string>() + "/Q[0]");
    json added = json::array();
    for (unsigned long long k = 0; k < n; ++k) {
        const std::string name = "mac" + std::to_string(k);
        json in = json::array();
        for (int b = 0; b < 2 * MAC_OPERAND_WIDTH; ++b) {
            const int port = b < MAC_OPERAND_WIDTH ? 408 : 409;
            const int bit = b % MAC_OPERAND_WIDTH;
            in.push_back(json::array({"MAC_IN_" + std::to_string(port), bit, "mac_in_" + std::to_string(port),
                                      outputs[(k + 1 + static_cast<unsigned long long>(b)) % outputs.size()]}));
        }
        json out = json::array();
        for (int b = 0; b < MAC_PRODUCT_WIDTH; ++b) out.push_back(json::array({"MAC_OUT_363", b, "mac_out_363"}));
        json params = {{"MAC_MODE", 2},
                       {"MAC_INPUT_WIDTH", {{"MAC_IN_408", MAC_OPERAND_WIDTH}, {"MAC_IN_409", MAC_OPERAND_WIDTH}}},
                       {"MAC_OUTPUT_WIDTH", {{"MAC_OUT_363", MAC_PRODUCT_WIDTH}}}};
        json atom = {{"id", next_id++}, {"name", name}, {"kind", "MAC"}, {"params", params}, {"in", in}, {"out", out}};
        added.push_back(std::move(atom));
        for (auto& term : atoms[registers[k]].at("in"))
            if (term.size() >= 4 && term[0] == "D") term[3] = name + "/MAC_OUT_363[0]";
    }
    for (auto& a : added) atoms.push_back(std::move(a));
    std::ofstream out(file);
    out << doc.dump() << "\n";
    out.flush();
    if (!out) *error = file + ": cannot write";
    return static_cast<bool>(out);
}
// ---- end DSP block merging ----

// ---- partitions of synthetic designs ----
// Most partitions --partitions may ask for.
constexpr unsigned long long MAX_PARTITIONS = 64;

// Splits the logic of the design in `source` (BLIF or design JSON) into n
// boxes p0 .. p<n-1> under the top, partitions P0 .. P<n-1>: cells and
// registers go in n + 1 equal shares, the last staying in the top with the
// pins. A signal between two boxes passes a top-level buffer
// (box to box connections are not made); a box gets one port per signal
// that crosses its boundary. Each box also gains a carry chain and a LUT-RAM
// driven by its share, each feeding a register on the design's clock.
bool add_partitions(const std::string& source, unsigned long long n, const std::string& file, std::string* error) {
    using json = nlohmann::ordered_json;
    std::string text;
    if (!design_json_text(source, &text, error)) return false;
    json doc = json::parse(text);
    json& root = doc.at("partitions").at(0);
    json all = std::move(root.at("atoms"));
    long long next_id = 0;
    for (const auto& a : all) next_id = std::max(next_id, a.at("id").get<long long>() + 1);
    auto is_logic = [](const json& a) {
        const std::string kind = a.at("kind");
        return kind == "LCELL" || kind == "FF";
    };
    // Cells and registers each in n + 1 shares by their order: the
    // generator connects neighbours, and register k reads near cell
    // k * cells / registers, so a share holds logic that belongs together.
    std::vector<std::size_t> cells, registers;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (is_logic(all[i])) (all[i].at("kind") == "FF" ? registers : cells).push_back(i);
    if (cells.size() < n + 1 || registers.size() < n + 1) {
        *error = "--partitions: too few logic cells for " + std::to_string(n) + " partitions";
        return false;
    }
    const json lcell_template = all[cells.front()];
    std::map<std::string, int> owner;  // atom name -> box number, -1 the top
    for (const auto& a : all) owner[a.at("name")] = -1;
    std::vector<std::size_t> heads(n, all.size());  // per box: its first cell
    for (const std::vector<std::size_t>* list : {&cells, &registers})
        for (std::size_t k = 0; k < list->size(); ++k) {
            const std::size_t box = k * (n + 1) / list->size();
            if (box >= n) break;
            owner[all[(*list)[k]].at("name")] = static_cast<int>(box);
            if (list == &cells && heads[box] == all.size()) heads[box] = (*list)[k];
        }
    auto inst = [](int box) { return "p" + std::to_string(box); };
    auto local = [&](const std::string& name) {
        const int o = owner.at(name);
        return o < 0 ? name : inst(o) + "|" + name;
    };

    std::vector<json> top_atoms;
    std::vector<std::vector<json>> box_atoms(n);
    std::vector<json> box_in(n, json::array()), box_out(n, json::array());
    std::vector<int> box_terms(n, 0);
    std::map<std::string, std::string> out_port, buffer;           // signal -> top-level reference
    std::vector<std::map<std::string, std::string>> in_port(n);    // top-level reference -> port output
    auto add = [&](std::vector<json>& list, const json& atom) {
        json ordered = {{"id", next_id++}};
        for (const auto& [key, value] : atom.items()) ordered[key] = value;
        list.push_back(std::move(ordered));
    };
    // The signal at the top: the box output it leaves by, or the top atom.
    auto to_top = [&](int box, const std::string& signal) -> std::string {
        if (box < 0) return signal;
        auto it = out_port.find(signal);
        if (it != out_port.end()) return it->second;
        const int k = box_terms[box]++;
        const std::string port = "o" + std::to_string(k);
        add(box_atoms[box], {{"name", inst(box) + "|" + port}, {"kind", "PORT_OUT"},
                             {"in", json::array({json::array({"D", 0, "d", inst(box) + "|" + signal})})},
                             {"out", json::array()}});
        box_out[box].push_back(json::array({"PORTOUT", k, port}));
        return out_port[signal] = inst(box) + "/PORTOUT[" + std::to_string(k) + "]";
    };
    auto into_box = [&](int box, const std::string& top_ref) -> std::string {
        auto it = in_port[box].find(top_ref);
        if (it != in_port[box].end()) return it->second;
        const int k = box_terms[box]++;
        const std::string port = "i" + std::to_string(k);
        add(box_atoms[box], {{"name", inst(box) + "|" + port}, {"kind", "PORT_IN"}, {"in", json::array()},
                             {"out", json::array({json::array({"PORTOUT", 0, "portout"})})}});
        box_in[box].push_back(json::array({"D", k, port, top_ref}));
        return in_port[box][top_ref] = inst(box) + "|" + port + "/PORTOUT[0]";
    };
    auto new_lcell = [&](const std::string& name) {
        json cell = lcell_template;
        cell.erase("id");
        cell["name"] = name;
        cell["lutmask"] = {{"inputs", 6}, {"mask", "0xaaaa"}};
        for (auto& term : cell.at("in"))
            if (term.size() >= 4) term[3] = nullptr;
        return cell;
    };
    // The reference `ref` read by an atom of box `to` (-1 the top).
    auto route = [&](const std::string& ref, int to) -> std::string {
        const std::size_t slash = ref.rfind('/');
        const std::string name = ref.substr(0, slash), pin = ref.substr(slash);
        const int from = owner.count(name) ? owner.at(name) : -1;
        if (from == to) return local(name) + pin;
        std::string top_ref = to_top(from, name + pin);
        if (from >= 0 && to >= 0) {
            auto it = buffer.find(top_ref);
            if (it == buffer.end()) {
                const std::string b = "pbuf" + std::to_string(buffer.size());
                json cell = new_lcell(b);
                cell.at("in")[0][3] = top_ref;
                add(top_atoms, cell);
                it = buffer.emplace(top_ref, b + "/COMBOUT[0]").first;
            }
            top_ref = it->second;
        }
        return to < 0 ? top_ref : into_box(to, top_ref);
    };
    std::vector<std::string> head_refs;  // per box: its first cell's output
    for (unsigned long long b = 0; b < n; ++b) head_refs.push_back(local(all[heads[b]].at("name")) + "/COMBOUT[0]");
    for (json& a : all) {
        const int o = owner.at(a.at("name"));
        for (auto& term : a.at("in"))
            if (term.size() >= 4 && term[3].is_string()) term[3] = route(term[3].get<std::string>(), o);
        a["name"] = local(a.at("name"));
        (o < 0 ? top_atoms : box_atoms[static_cast<std::size_t>(o)]).push_back(std::move(a));
    }
    for (unsigned long long b = 0; b < n; ++b) {
        const int box = static_cast<int>(b);
        const std::string p = inst(box) + "|";
        const std::string clock = route("clk~input/O[0]", box);
        auto reg = [&](const std::string& name, const std::string& d) {
            add(box_atoms[b], {{"name", p + name}, {"kind", "FF"},
                               {"in", json::array({json::array({"D", 0, "d", d}), json::array({"CLK", 0, "clk", clock})})},
                               {"out", json::array({json::array({"Q", 0, "q"})})}});
        };
        // A chain of three cells behind the share's first atom.
        for (int c = 0; c < 3; ++c) {
            const json data = c == 0 ? json(head_refs[b]) : json(nullptr);
            const json carry = c == 0 ? json(nullptr) : json(p + "gc" + std::to_string(c - 1) + "/COUT[0]");
            add(box_atoms[b], {{"name", p + "gc" + std::to_string(c)}, {"kind", "LCELL"},
                               {"lutmask", {{"inputs", 6}, {"mask", "0x6666"}}},
                               {"in", json::array({json::array({"DATAA", 0, "DATAA", data}),
                                                   json::array({"CIN", 0, "cin", carry})})},
                               {"out", json::array({json::array({"COMBOUT", 0, "combout"}),
                                                    json::array({"COUT", 0, "cout"})})}});
        }
        reg("gcr", p + "gc2/COMBOUT[0]");
        add(box_atoms[b], {{"name", p + "gm"}, {"kind", "LUTRAM"},
                           {"in", json::array({json::array({"PORTADATAIN", 0, "portadatain", p + "gcr/Q[0]"}),
                                               json::array({"PORTAADDR", 0, "portaaddr", p + "gc0/COMBOUT[0]"})})},
                           {"out", json::array({json::array({"PORTADATAOUT", 0, "portadataout"})})}});
        reg("gmr", p + "gm/PORTADATAOUT[0]");
        add(top_atoms, {{"name", inst(box)}, {"kind", "BOX"}, {"in", box_in[b]}, {"out", box_out[b]}});
    }
    root["atoms"] = json::array();
    for (json& a : top_atoms) root["atoms"].push_back(std::move(a));
    const std::string root_name = root.at("name");
    for (unsigned long long b = 0; b < n; ++b) {
        json part = {{"name", "P" + std::to_string(b)}, {"instance_path", inst(static_cast<int>(b))},
                     {"parent", root_name}, {"preserved", false}, {"atoms", json::array()}};
        for (json& a : box_atoms[b]) part["atoms"].push_back(std::move(a));
        doc.at("partitions").push_back(std::move(part));
    }
    std::ofstream out(file);
    out << doc.dump() << "\n";
    out.flush();
    if (!out) *error = file + ": cannot write";
    return static_cast<bool>(out);
}
// ---- end of partitions of synthetic designs ----

// A project of a synthetic circuit (suite/io/design_gen.h) for a part; the
// circuit goes in as src/<name>.blif (src/<name>.json with transfers or
// clock gates).
int make_design(int argc, char** argv) {
    std::string part = suite::io::DEFAULT_PART, dir;
    unsigned long long atoms = 0, seed = 1, transfers = 0, clock_gates = 0, macs = 0, partitions = 0;
    bool have_atoms = false;
    std::vector<ASSIGNMENT> assignments;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--transfers" && i + 1 < argc) {
            if (!parse_number(argv[++i], MAX_TRANSFERS, &transfers)) {
                std::fprintf(stderr, "korvane_gen: --transfers expects a number from 0 to %llu, got '%s'\n",
                             MAX_TRANSFERS, argv[i]);
                return 2;
            }
        } else if (a == "--clock-gates" && i + 1 < argc) {
            if (!parse_number(argv[++i], MAX_CLOCK_GATES, &clock_gates) || clock_gates == 0) {
                std::fprintf(stderr, "korvane_gen: --clock-gates expects a number from 1 to %llu, got '%s'\n",
                             MAX_CLOCK_GATES, argv[i]);
                return 2;
            }
        } else if (a == "--partitions" && i + 1 < argc) {
            if (!parse_number(argv[++i], MAX_PARTITIONS, &partitions) || partitions == 0) {
                std::fprintf(stderr, "korvane_gen: --partitions expects a number from 1 to %llu, got '%s'\n",
                             MAX_PARTITIONS, argv[i]);
                return 2;
            }
        } else if (a == "--assign" && i + 1 < argc) {
            if (!take_assignment(argv[++i], &assignments)) return 2;
        } else if (a == "--macs" && i + 1 < argc) {
            if (!parse_number(argv[++i], MAX_MACS, &macs) || macs == 0) {
                std::fprintf(stderr, "korvane_gen: --macs expects a number from 1 to %llu, got '%s'\n", MAX_MACS,
                             argv[i]);
                return 2;
            }
        } else if (a == "--atoms" && i + 1 < argc) {
            if (!parse_number(argv[++i], 1ull << 40, &atoms) || atoms == 0) {
                std::fprintf(stderr, "korvane_gen: --atoms expects a positive number, got '%s'\n", argv[i]);
                return 2;
            }
            have_atoms = true;
        } else if (a == "--seed" && i + 1 < argc) {
            if (!parse_number(argv[++i], 0xffffffffull, &seed)) {
                std::fprintf(stderr, "korvane_gen: --seed expects a number below 2^32, got '%s'\n", argv[i]);
                return 2;
            }
        } else if (a == "--part" && i + 1 < argc) part = argv[++i];
        else if (!a.empty() && a[0] != '-' && dir.empty()) dir = a;
        else return usage();
    }
    if (!have_atoms || dir.empty()) return usage();
    const std::string name = project_name(dir);
    if (name.empty()) return usage();
    if (clock_gates > 0) {
        const DEV_PART_RECORD* record = suite::dev_find_part(part);
        if (record == nullptr || !record->has_feature("sector_clock_gates")) {
            std::fprintf(stderr, "korvane_gen: --clock-gates needs a part with sector clock gates; %s has none\n",
                         part.c_str());
            return 2;
        }
    }
    for (const ASSIGNMENT& a : assignments)
        if (a.scope != ASSIGN_SCOPE::PROJECT && transfers == 0) {
            std::fprintf(stderr, "korvane_gen: --assign %s needs --transfers (its registers)\n",
                         acf_variable_name(a.variable).c_str());
            return 2;
        }

    // Written into a private temporary folder, then copied in like any circuit.
    std::string folder, error;
    if (!make_temp_folder(&folder, &error)) {
        std::fprintf(stderr, "korvane_gen: %s\n", error.c_str());
        return 1;
    }
    const std::string blif = folder + "/" + name + ".blif";
    suite::io::DESIGN_GEN_COUNTS counts;
    {
        std::ofstream out(blif);
        if (out) counts = suite::io::design_generate_blif(out, atoms, static_cast<std::uint32_t>(seed));
        if (!out) error = blif + ": cannot write";
    }
    std::vector<std::string> captures, launches;
    std::string source = blif;
    if (error.empty() && transfers > 0) {
        source = folder + "/" + name + ".json";
        add_transfers(blif, part, transfers, source, &captures, &launches, &error);
    }
    if (error.empty() && clock_gates > 0) {
        const std::string gated = folder + "/" + name + ".json";
        if (add_clock_gates(source, clock_gates, gated, &error)) source = gated;
    }
    if (error.empty() && macs > 0) {
        const std::string with_macs = folder + "/" + name + ".json";
        if (add_macs(source, macs, with_macs, &error)) source = with_macs;
        // MAC merging on (assignment 818).
        assignments.push_back(ASSIGNMENT{818, "ON", ASSIGN_SCOPE::PROJECT});
    }
    if (error.empty() && partitions > 0) {
        const std::string split = folder + "/" + name + ".json";
        if (add_partitions(source, partitions, split, &error)) source = split;
    }
    const bool ok = error.empty() && suite::io::project_create(dir, name, part, source, &error) &&
                    write_assignments(dir, assignments, captures, launches, &error);
    remove_temp_folder(folder);
    if (!ok) {
        std::fprintf(stderr, "korvane_gen: %s\n", error.c_str());
        return 1;
    }
    std::printf("korvane_gen: project %s (part %s, %llu atoms: %llu cells, %llu registers, %llu inputs, %llu outputs",
                dir.c_str(), part.c_str(), static_cast<unsigned long long>(counts.atoms()),
                static_cast<unsigned long long>(counts.cells), static_cast<unsigned long long>(counts.registers),
                static_cast<unsigned long long>(counts.inputs), static_cast<unsigned long long>(counts.outputs));
    if (transfers > 0)
        std::printf("; %llu transfers: %zu capture, %zu launch registers, %zu assignments", transfers, captures.size(),
                    launches.size(), assignments.size());
    if (clock_gates > 0) std::printf("; %llu sector clock gates", clock_gates);
    if (partitions > 0) std::printf("; %llu partitions", partitions);
    if (macs > 0) std::printf("; %llu MACs", macs);
    std::printf(")\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    if (std::strcmp(argv[1], "project") == 0) return make_project(argc, argv);
    if (std::strcmp(argv[1], "design") == 0) return make_design(argc, argv);
    return usage();
}
