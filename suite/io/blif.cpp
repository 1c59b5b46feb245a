/*
 * Reads BLIF text into a BLIF_MODEL and computes the truth tables of its covers. READER turns
 * physical lines into logical ones, split cuts them into words, and blif_parse dispatches on the
 * first word: a leading dot starts a construct, other text is a row of the cover just opened.
 * Flip-flop cells go through blif_yosys_register. After the last line the covers are checked as a
 * whole with blif_cover_mask, and only then are constants folded, so folding meets well-formed
 * covers. The first error ends the parse and can leave the model partly filled.
 */
#include "suite/io/blif.h"

#include <algorithm>
#include <fstream>
#include <istream>
#include <sstream>

#include "suite/io/blif_yosys.h"

namespace suite::io {

namespace {

// Every byte that separates words is blank (a logical line holds no line
// end).
const char* const BLANKS = " \t\v\f\r";

// Clears the output first, so one vector can serve line after line; a blank string gives no words.
void split(const std::string& s, std::vector<std::string>* out) {
    out->clear();
    for (size_t at = s.find_first_not_of(BLANKS); at != std::string::npos; at = s.find_first_not_of(BLANKS, at)) {
        // find_first_of gives npos for a word that runs to the end of the string; min brings that
        // back to the string's size.
        const size_t end = std::min(s.find_first_of(BLANKS, at), s.size());
        out->emplace_back(s, at, end - at);
        at = end;
    }
}

// Holds the stream by reference, so the stream must outlive it. line_no counts physical lines
// read; start_line is where the current logical line began and is the number most errors carry.
struct READER {
    std::istream& in;
    int line_no = 0;
    int start_line = 0;

    // One logical line: comments dropped, backslash continuations joined.
    bool next(std::string* logical) {
        logical->clear();
        std::string raw;
        bool have = false;
        while (std::getline(in, raw)) {
            ++line_no;
            // Continuation lines leave start_line alone, so an error in a joined line names its
            // first physical line.
            if (!have) start_line = line_no;
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            // The comment is cut before the backslash is looked for, so a backslash inside a
            // comment continues nothing.
            size_t hash = raw.find('#');
            if (hash != std::string::npos) raw.resize(hash);
            bool cont = false;
            size_t end = raw.find_last_not_of(BLANKS);
            if (end != std::string::npos && raw[end] == '\\') {
                raw.resize(end);
                cont = true;
            }
            logical->append(raw);
            // The blank keeps the last word of one physical line apart from the first word of the
            // next one.
            logical->push_back(' ');
            have = true;
            if (!cont) {
                // A logical line without words is skipped, so a true return promises at least one
                // word; blif_parse relies on that when it takes words[0].
                if (logical->find_first_not_of(BLANKS) == std::string::npos) {
                    logical->clear();
                    have = false;
                    continue;
                }
                return true;
            }
        }
        // Reached at the end of the text, where have is still set only if the last line ended in a
        // backslash. What was gathered counts if it holds a word.
        return have && logical->find_first_not_of(BLANKS) != std::string::npos;
    }
};

}  // namespace

namespace {

// A row of a cover of n inputs: its input plane of 0, 1 and -, then its
// output, 0 or 1.
bool row_shape_ok(const std::string& row, size_t n, std::string* reason) {
    if (row.size() != n + 1) {
        *reason = "cover row '" + row + "' does not match " + std::to_string(n) + " inputs";
        return false;
    }
    const char out = row[n];
    if (out != '0' && out != '1') {
        *reason = "cover row '" + row + "' has output '" + std::string(1, out) + "'";
        return false;
    }
    return true;
}

// Indexes the first n characters of the row, so row_shape_ok must have passed first.
bool row_inputs_ok(const std::string& row, size_t n, std::string* reason) {
    for (size_t k = 0; k < n; ++k)
        if (row[k] != '0' && row[k] != '1' && row[k] != '-') {
            *reason = "cover row '" + row + "' has input value '" + std::string(1, row[k]) + "'";
            return false;
        }
    return true;
}

}  // namespace

// Tries each row against each input combination. For three inputs, row 1-01 has care 5 and value
// 1, so combinations 1 and 3 match and the mask is 0x0A; with output 0 instead, the result is the
// complement within eight bits, 0xF5. A cover without rows gives mask 0, the constant 0. The mask
// is written on success only.
bool blif_cover_mask(const BLIF_COVER& cover, std::uint64_t* mask, std::string* reason) {
    const size_t n = cover.inputs.size();
    // The 64-bit mask has one bit per combination, and six inputs use all 2^6 = 64 of them.
    if (n > 6) {
        *reason = "cover of " + std::to_string(n) + " inputs; at most 6 are supported";
        return false;
    }
    const unsigned combos = 1u << n;
    std::uint64_t on = 0;
    char polarity = 0;
    for (const std::string& row : cover.rows) {
        if (!row_shape_ok(row, n, reason)) return false;
        const char out = row[n];
        if (polarity && polarity != out) {
            *reason = "cover mixes on-set and off-set rows";
            return false;
        }
        polarity = out;
        if (!row_inputs_ok(row, n, reason)) return false;
        // The row matches the combinations that agree with it on its cared-for inputs.
        unsigned care = 0, value = 0;
        for (size_t k = 0; k < n; ++k) {
            if (row[k] != '-') care |= 1u << k;
            if (row[k] == '1') value |= 1u << k;
        }
        for (unsigned c = 0; c < combos; ++c)
            if ((c & care) == value) on |= std::uint64_t(1) << c;
    }
    // Shifting a 64-bit value by 64 is undefined, so six inputs get the full mask directly. Two
    // inputs give (1 << 4) - 1 = 0xF.
    const std::uint64_t all = combos == 64 ? ~std::uint64_t(0) : ((std::uint64_t(1) << combos) - 1);
    *mask = polarity == '0' ? (~on & all) : on;
    return true;
}

// Appends to the lists of the model it is given and does not clear them first.
bool blif_parse(std::istream& in, const std::string& file, BLIF_MODEL* model, std::string* error) {
    READER r{in};
    std::string logical;
    bool seen_model = false, seen_end = false;
    // The cover that rows go to, or null. It points into model->covers, where a push_back may move
    // the elements, so each dot line clears it before another cover can be added.
    BLIF_COVER* cover = nullptr;
    auto fail = [&](int line, const std::string& why) {
        *error = file + ":" + std::to_string(line) + ": " + why;
        return false;
    };
    std::vector<std::string> words;
    while (r.next(&logical)) {
        split(logical, &words);
        const int line = r.start_line;
        const std::string& head = words[0];
        if (head[0] != '.') {
            if (!cover) return fail(line, "unexpected text '" + head + "' outside a .names cover");
            std::string row;
            // Without inputs there is no input plane and the row is the output alone. Otherwise
            // plane and output are joined, so that 1-0 and 1 are stored as 1-01.
            if (cover->inputs.empty()) {
                if (words.size() != 1) return fail(line, "constant cover row must be a single value");
                row = words[0];
            } else {
                if (words.size() != 2) return fail(line, "cover row must have an input plane and an output");
                row = words[0] + words[1];
            }
            // Check the row's shape here, so the error names its own line.
            std::string reason;
            if (!row_shape_ok(row, cover->inputs.size(), &reason) ||
                !row_inputs_ok(row, cover->inputs.size(), &reason))
                return fail(line, reason);
            cover->rows.push_back(std::move(row));
            continue;
        }
        cover = nullptr;
        if (seen_end) return fail(line, "text after .end");
        if (head == ".model") {
            if (seen_model) return fail(line, "several models are not supported");
            seen_model = true;
            model->name = words.size() > 1 ? words[1] : "top";
        } else if (!seen_model) {
            return fail(line, "'" + head + "' before .model");
        } else if (head == ".inputs") {
            model->inputs.insert(model->inputs.end(), words.begin() + 1, words.end());
            // resize gives this line to the new entries only, so names from an earlier .inputs
            // keep theirs. The outputs work the same way.
            model->input_lines.resize(model->inputs.size(), line);
        } else if (head == ".outputs") {
            model->outputs.insert(model->outputs.end(), words.begin() + 1, words.end());
            model->output_lines.resize(model->outputs.size(), line);
        } else if (head == ".names") {
            // Also guards the unsigned subtraction below, which would wrap around for a lone
            // .names.
            if (words.size() < 2) return fail(line, ".names without an output");
            if (words.size() - 2 > 6)
                return fail(line, ".names with " + std::to_string(words.size() - 2) +
                                      " inputs; at most 6 are supported");
            BLIF_COVER c;
            c.inputs.assign(words.begin() + 1, words.end() - 1);
            c.output = words.back();
            c.line = line;
            model->covers.push_back(std::move(c));
            cover = &model->covers.back();
        } else if (head == ".latch") {
            // The word count tells which optional parts are present: three words have none, four
            // have an init value, five a type and control, six all of them. In ".latch d q 2" the
            // 2 is therefore the init value, not a type.
            if (words.size() < 3 || words.size() > 6) return fail(line, ".latch needs <input> <output> [<type> <control>] [<init>]");
            BLIF_LATCH l;
            l.input = words[1];
            l.output = words[2];
            l.line = line;
            size_t next = 3;
            if (words.size() >= 5) {
                l.type = words[3];
                l.control = words[4];
                if (l.type != "re" && l.type != "fe" && l.type != "ah" && l.type != "al" && l.type != "as")
                    return fail(line, "unknown latch type '" + l.type + "'");
                next = 5;
            }
            if (next < words.size()) {
                const std::string& init = words[next];
                if (init.size() != 1 || init[0] < '0' || init[0] > '3') return fail(line, "bad latch init value '" + init + "'");
                l.init = init[0] - '0';
                ++next;
            }
            if (next != words.size()) return fail(line, "malformed .latch");
            model->latches.push_back(std::move(l));
        } else if (head == ".end") {
            // The flag only makes later text an error; a model without .end is accepted.
            seen_end = true;
        } else if (head == ".subckt") {
            BLIF_LATCH reg;
            std::string reason;
            switch (blif_yosys_register(words, &reg, &reason)) {
            case BLIF_CELL_READ::REGISTER:
                // The cell reader does not set the line, so it is filled in here.
                reg.line = line;
                model->latches.push_back(std::move(reg));
                break;
            case BLIF_CELL_READ::REFUSED: return fail(line, reason);
            case BLIF_CELL_READ::UNKNOWN: return fail(line, "'.subckt' is not supported; the model must be flat");
            }
        } else if (head == ".gate" || head == ".mlatch") {
            return fail(line, "'" + head + "' is not supported; the model must be flat");
        } else {
            return fail(line, "unsupported construct '" + head + "'");
        }
    }
    // No construct is to blame here, so the error names the last line read, or 0 for empty text.
    if (!seen_model) return fail(r.line_no, "no .model");
    // Each row was checked on its own line already. What can still fail is a cover that mixes rows
    // of output 0 and output 1, so the error names the .names line.
    for (const BLIF_COVER& c : model->covers) {
        std::uint64_t mask = 0;
        std::string reason;
        if (!blif_cover_mask(c, &mask, &reason)) return fail(c.line, reason);
    }
    blif_fold_constant_covers(model);
    return true;
}

// The path also serves as the file name in front of the parser's errors.
bool blif_parse_file(const std::string& path, BLIF_MODEL* model, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = path + ": cannot open";
        return false;
    }
    return blif_parse(in, path, model, error);
}

}  // namespace suite::io
