// BLIF reader: a circuit is refused with "<file>:<line>: <reason>" and no
// design, or becomes a whole netlist (every atom input driven or tied) that
// survives the design JSON round trip.
#include <cstdint>
#include <sstream>
#include <string>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/io/blif.h"
#include "suite/io/design_json.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const FUZZ_WORLD_RESET reset;  // after the design and the model are gone
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Upper bound for the line number in a message. Text ending in a newline counts one line more
    // than it has, so "a\n" gives 2 and an error reported at the end of the input still passes.
    const int lines = fuzz_line_count(text);
    std::istringstream in(text);
    suite::io::BLIF_MODEL model;
    std::string error;
    if (!suite::io::blif_parse(in, "in.blif", &model, &error)) {
        fuzz_check(fuzz_names_file_and_line(error, "in.blif", lines), "parse error without file and line: " + error);
        return 0;
    }
    suite::io::DESIGN_DATA design;
    if (!suite::io::blif_build_design(model, "in.blif", &design, &error)) {
        fuzz_check(fuzz_names_file_and_line(error, "in.blif", lines), "netlist error without file and line: " + error);
        // Checked apart from the message, because the builder could fail halfway and leave
        // partitions behind.
        fuzz_check(design.partitions.empty(), "a refused circuit left a design");
        return 0;
    }
    size_t cells = 0;
    for (const suite::io::BLIF_COVER& c : model.covers) cells += !c.inputs.empty();
    // Each model input and output gives two atoms, each latch one, and each cover one unless it
    // has no inputs. Inputs a and clk, output q, one cover reading a and one latch give 4 + 2 + 1
    // + 1 = 8.
    const size_t expected = 2 * model.inputs.size() + 2 * model.outputs.size() + cells + model.latches.size();
    size_t atoms = 0;
    // FLATTEN also counts atoms inside boxes. A null source is accepted only on a terminal that
    // has a tie.
    for (const CDB_ATOM_NODE* atom : design.top()->cnodes(CDB_TRAVERSE::FLATTEN)) {
        ++atoms;
        for (const CDB_ATOM_ITERM* term : atom->citerms())
            if (term->get_source() == nullptr && term->get_tie() == CDB_ATOM_TIE_NONE)
                fuzz_check(false, "an input of " + atom->get_string_hpath() + " is left unconnected");
    }
    fuzz_check(atoms == expected, "atom count " + std::to_string(atoms) + ", expected " + std::to_string(expected));
    const std::string written = suite::io::design_json_write_text(design);
    suite::io::DESIGN_DATA back;
    fuzz_check(suite::io::design_json_read_text(written, "back.json", &back, &error), "round trip: " + error);
    // Compares the two texts, so the writer must give the same order and format for equal designs.
    fuzz_check(suite::io::design_json_write_text(back) == written, "round trip changed the design");
    return 0;
}
