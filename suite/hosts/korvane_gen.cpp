// Makes projects and synthetic inputs.
//   korvane_gen project --blif <file> --part <part> <dir>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "suite/io/blif.h"
#include "suite/io/design_json.h"
#include "suite/io/project.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: korvane_gen project --blif <file> --part <part> <dir>\n");
    return 2;
}

int make_project(int argc, char** argv) {
    std::string blif, part = suite::io::DEFAULT_PART, dir;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--blif" && i + 1 < argc) blif = argv[++i];
        else if (a == "--part" && i + 1 < argc) part = argv[++i];
        else if (!a.empty() && a[0] != '-' && dir.empty()) dir = a;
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
    std::string name = std::filesystem::path(dir).filename().string();
    if (name.empty()) name = std::filesystem::path(dir).parent_path().filename().string();
    if (!suite::io::project_create(dir, name, part, blif, &error)) {
        std::fprintf(stderr, "korvane_gen: %s\n", error.c_str());
        return 1;
    }
    std::printf("korvane_gen: project %s (part %s, %zu covers, %zu registers)\n", dir.c_str(), part.c_str(),
                model.covers.size(), model.latches.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    if (std::strcmp(argv[1], "project") == 0) return make_project(argc, argv);
    return usage();
}
