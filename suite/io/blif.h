#pragma once
// BLIF reader: one flat .model of LUT covers (up to six inputs), latches and
// Yosys's flip-flop cells.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace suite::io {

struct BLIF_COVER {
    std::vector<std::string> inputs;
    std::string output;
    std::vector<std::string> rows;  // "<input plane> <output>" with the blank removed: e.g. "1-01"
    int line = 0;
};

// A control input of a register read from a flip-flop cell.
struct BLIF_CONTROL {
    std::string signal;  // empty when the register has none
    bool active_low = false;
};

struct BLIF_LATCH {
    std::string input;
    std::string output;
    std::string type;     // re, fe, ah, al, as; empty when not given
    std::string control;  // clock; empty when not given
    int init = 3;         // 0, 1, 2 (don't care), 3 (unknown); not kept
    int line = 0;
    // Controls of a register read from a flip-flop cell.
    BLIF_CONTROL enable;        // clock enable
    BLIF_CONTROL sync_reset;    // synchronous reset
    BLIF_CONTROL async_reset;   // asynchronous reset
    bool reset_to_one = false;  // the reset gives 1 (a set), not 0
};

struct BLIF_MODEL {
    std::string name;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<int> input_lines;   // line of each input's .inputs
    std::vector<int> output_lines;  // line of each output's .outputs
    std::vector<BLIF_COVER> covers;
    std::vector<BLIF_LATCH> latches;  // .latch lines and flip-flop cells
};

// Parses the text; covers whose inputs are all constants become constant
// covers. On failure returns false with "<file>:<line>: <reason>".
bool blif_parse(std::istream& in, const std::string& file, BLIF_MODEL* model, std::string* error);
bool blif_parse_file(const std::string& path, BLIF_MODEL* model, std::string* error);

// Truth table of a cover: bit i of the mask is the output for the input
// combination whose bit k is the value of input k. Covers listing the
// off-set (output 0) give the complement. False on a malformed cover.
bool blif_cover_mask(const BLIF_COVER& cover, std::uint64_t* mask, std::string* reason);

}  // namespace suite::io
