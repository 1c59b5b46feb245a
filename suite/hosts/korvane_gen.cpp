// Makes projects and synthetic inputs.
//   korvane_gen project --blif <file> --part <part> [--pipeline N] <dir>
//   korvane_gen design --atoms N --seed S --part <part> <dir>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "suite/io/blif.h"
#include "suite/io/blif_pipeline.h"
#include "suite/io/design_gen.h"
#include "suite/io/design_json.h"
#include "suite/io/project.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: korvane_gen project --blif <file> --part <part> [--pipeline N] <dir>\n"
                 "       korvane_gen design --atoms N --seed S --part <part> <dir>\n");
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
// ---- end of registered projects ----

int make_project(int argc, char** argv) {
    std::string blif, part = suite::io::DEFAULT_PART, dir;
    unsigned long long pipeline = 0;
    bool pipelined = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--blif" && i + 1 < argc) blif = argv[++i];
        else if (a == "--part" && i + 1 < argc) part = argv[++i];
        else if (a == "--pipeline" && i + 1 < argc) {
            if (!parse_number(argv[++i], MAX_PIPELINE, &pipeline)) {
                std::fprintf(stderr, "korvane_gen: --pipeline expects a number from 0 to %llu, got '%s'\n",
                             MAX_PIPELINE, argv[i]);
                return 2;
            }
            pipelined = true;
        } else if (!a.empty() && a[0] != '-' && dir.empty()) dir = a;
        else return usage();
    }
    if (blif.empty() || dir.empty()) return usage();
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
    if (pipelined) {
        // Rebuilt from the registered circuit, which the same checks accept.
        clock = suite::io::blif_add_pipeline(&model, static_cast<unsigned>(pipeline));
        if (!suite::io::blif_build_design(model, blif, &design, &error) ||
            !write_design(design, blif, &folder, &source, &error)) {
            remove_temp_folder(folder);
            std::fprintf(stderr, "korvane_gen: %s\n", error.c_str());
            return 1;
        }
    }
    const bool ok = suite::io::project_create(dir, project_name(dir), part, source, &error) &&
                    (!pipelined || keep_registers_in_core(dir, "--pipeline", &error));
    remove_temp_folder(folder);
    if (!ok) {
        std::fprintf(stderr, "korvane_gen: %s\n", error.c_str());
        return 1;
    }
    std::printf("korvane_gen: project %s (part %s, %zu covers, %zu registers", dir.c_str(), part.c_str(),
                model.covers.size(), model.latches.size());
    if (pipelined) std::printf(", pipeline %llu on clock %s", pipeline, clock.c_str());
    std::printf(")\n");
    return 0;
}

// A project of a synthetic circuit (suite/io/design_gen.h) for a part; the
// circuit goes in as src/<name>.blif.
int make_design(int argc, char** argv) {
    std::string part = suite::io::DEFAULT_PART, dir;
    unsigned long long atoms = 0, seed = 1;
    bool have_atoms = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--atoms" && i + 1 < argc) {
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
    const bool ok = error.empty() && suite::io::project_create(dir, name, part, blif, &error);
    remove_temp_folder(folder);
    if (!ok) {
        std::fprintf(stderr, "korvane_gen: %s\n", error.c_str());
        return 1;
    }
    std::printf("korvane_gen: project %s (part %s, %llu atoms: %llu cells, %llu registers, %llu inputs, %llu outputs)\n",
                dir.c_str(), part.c_str(), static_cast<unsigned long long>(counts.atoms()),
                static_cast<unsigned long long>(counts.cells), static_cast<unsigned long long>(counts.registers),
                static_cast<unsigned long long>(counts.inputs), static_cast<unsigned long long>(counts.outputs));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    if (std::strcmp(argv[1], "project") == 0) return make_project(argc, argv);
    if (std::strcmp(argv[1], "design") == 0) return make_design(argc, argv);
    return usage();
}
