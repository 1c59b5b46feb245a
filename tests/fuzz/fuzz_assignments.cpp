// Project assignment reader: the fuzz input is the revision's assignment
// file of a small project. Reading it either fails with a message naming
// that file (and its line where there is one), or gives assignments that
// the project's database takes, or refuses naming that file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "suite/hdb/khd.h"
#include "suite/io/project.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

struct PROJECT {
    std::string kqsf;  // the assignment file as the reader names it
    suite::KHD_PROJECT_SPEC spec;
};

// Made and opened once for the whole run (device, imported design, first
// snapshot): a cover and a latch on the small test part. Each input is
// then read as an open reads the file, into a fresh database of the
// project.
const PROJECT& project() {
    static const PROJECT made = [] {
        namespace fs = std::filesystem;
        const fs::path root = fs::temp_directory_path() / ("korvane_fuzz_" + std::to_string(::getpid()));
        fs::create_directories(root);
        const fs::path blif = root / "little.blif";
        std::ofstream(blif) << ".model little\n.inputs a clk\n.outputs q\n.names a n\n0 1\n.latch n q re clk 0\n.end\n";
        std::string error;
        fuzz_check(suite::io::project_create((root / "little").string(), "little", "duskar_t1", blif.string(), &error),
                   "project: " + error);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("korvane_fuzz_" + std::to_string(::getpid())),
                                        ec);
        });
        const std::string dir = fs::canonical(root / "little").string();
        fuzz_check(suite::project_open(dir, "", &error), "open: " + error);
        suite::project_close();
        return PROJECT{dir + "/little.kqsf",
                       suite::KHD_PROJECT_SPEC{dir, "little", "little", "duskar_t1", "little"}};
    }();
    return made;
}

bool names_the_file(const std::string& error, const std::string& kqsf, const std::string& text) {
    return fuzz_names_file_and_line(error, kqsf, fuzz_line_count(text)) || error.rfind(kqsf + ": ", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const PROJECT& p = project();
    const FUZZ_WORLD_RESET reset;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // One reader for the run: each file reads as if it were the first.
    static suite::io::ASSIGNMENT_READER* const reader = new suite::io::ASSIGNMENT_READER;
    suite::io::PROJECT_INFO info;
    std::string error;
    if (!reader->read(text, p.kqsf, &info, &error)) {
        fuzz_check(names_the_file(error, p.kqsf, text), "error without the assignment file: " + error);
        return 0;
    }
    suite::khd_open(p.spec);
    const bool taken = suite::khd_add_assignments(info.assignments, p.kqsf, &error);
    suite::khd_close();
    fuzz_check(taken || names_the_file(error, p.kqsf, text), "refusal without the assignment file: " + error);
    return 0;
}
