// Design JSON reader: a document is refused with an error naming the file
// (and its line) and no design, or its design writes and reads back the same.
#include <cstdint>
#include <string>

#include "suite/io/design_json.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const FUZZ_WORLD_RESET reset;  // after the design is gone
    const std::string text(reinterpret_cast<const char*>(data), size);
    suite::io::DESIGN_DATA design;
    std::string error;
    if (!suite::io::design_json_read_text(text, "in.json", &design, &error)) {
        fuzz_check(fuzz_names_file_and_line(error, "in.json", fuzz_line_count(text)),
                   "error without file and line: " + error);
        fuzz_check(design.partitions.empty(), "a refused document left a design");
        return 0;
    }
    const std::string written = suite::io::design_json_write_text(design);
    suite::io::DESIGN_DATA back;
    fuzz_check(suite::io::design_json_read_text(written, "back.json", &back, &error), "round trip: " + error);
    fuzz_check(suite::io::design_json_write_text(back) == written, "round trip changed the design");
    return 0;
}
