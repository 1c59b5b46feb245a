// Project assignment reader: the fuzz input is the revision's assignment
// file of a small project. Opening it either fails with a message naming
// that file (and its line where there is one) and leaves no project open,
// or opens the project.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "suite/dev/arch.h"
#include "suite/hdb/khd.h"
#include "suite/io/project.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// One project for the whole run: a cover and a latch on the small test part.
std::string project_dir() {
    static const std::string dir = [] {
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
        return (root / "little").string();
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string dir = project_dir();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string kqsf = std::filesystem::canonical(dir).string() + "/little.kqsf";
    std::ofstream(kqsf, std::ios::binary | std::ios::trunc) << text;
    // Each open starts from the source alone: an opened project keeps its
    // imported design as a snapshot of the part it was opened with.
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(dir) / "db", ec);
    std::string error;
    // This target fuzzes the reader, not the device builder: a text that
    // names another existing part is read, but not opened, as building one
    // of the large parts takes longer than the fuzzer's time limit.
    suite::io::PROJECT_INFO info;
    if (suite::io::project_read(dir, "", &info, &error) && info.part != "duskar_t1" &&
        suite::dev_find_part(info.part) != nullptr)
        return 0;
    error.clear();
    if (suite::project_open(dir, "", &error)) {
        suite::project_close();
        return 0;
    }
    fuzz_check(KHD_ROOT::get() == nullptr, "a failed open left the project open");
    fuzz_check(fuzz_names_file_and_line(error, kqsf, fuzz_line_count(text)) || error.rfind(kqsf + ": ", 0) == 0,
               "error without the assignment file: " + error);
    return 0;
}
