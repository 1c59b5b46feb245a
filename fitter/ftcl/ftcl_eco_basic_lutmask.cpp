// LUT mask edits of FTCL_ECO_BASIC: a new truth table for a LUT, written as
// a binary or hexadecimal mask value or as an equation ("EQ:" prefix).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_basic.h"
#include "fitter/ftcl/ftcl_eco_msgs.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/korvane_check_sys.h"
#include "suite/fit/cut_lcell.h"
#include "suite/tcl/vtcl.h"

namespace {

// Six inputs make 64 rows, which exactly fills the 64-bit mask. The fit test further down relies
// on this limit to keep its shift below 64.
constexpr int LUTMASK_MAX_NUM_INPUTS = 6;

// A decimal integer as the legacy words read their numbers: leading blanks
// skipped, text after the digits ignored; false without digits or outside
// the int range.
bool read_int(const std::string& text, int* value) {
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    // strtol alone would return 0 for a text without digits, so the first character after an
    // optional sign is looked at here. This way "-5" and "+5x" are numbers, while "-", "" and "x5"
    // are not.
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (!std::isdigit(static_cast<unsigned char>(*digits))) return false;
    // Cleared because strtol reports overflow through errno and leaves an old value standing
    // otherwise.
    errno = 0;
    const long n = std::strtol(p, nullptr, 10);
    if (errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
    *value = static_cast<int>(n);
    return true;
}

// The digits in base 2 or 16 as a 64-bit value; false when they do not fit.
bool read_digits(std::string_view digits, int base, std::uint64_t* value) {
    // Leading zeros are dropped before the length is judged, so a mask padded beyond 64 binary or
    // 16 hexadecimal digits is still read. A text of zeros only, or an empty one, ends up empty
    // and gives 0.
    const std::size_t first = digits.find_first_not_of('0');
    digits = first == std::string_view::npos ? std::string_view() : digits.substr(first);
    // With no leading zeros left, the digit count alone decides whether the value fits, so the
    // multiplication below cannot overflow.
    if (digits.size() > (base == 2 ? 64u : 16u)) return false;
    std::uint64_t v = 0;
    // The digits must already be checked and in lower case, as letters are counted from 'a'. In
    // base 16, "1f" goes from 1 to 1 * 16 + 15 = 31.
    for (const char c : digits)
        v = v * static_cast<std::uint64_t>(base) +
            static_cast<std::uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10);
    *value = v;
    return true;
}

}  // namespace

// Reads the mask text, the input count and the node name, in that order, and turns the text into a
// CDB_LUTMASK. The operand forms are refused here, before the design is touched; modify_lutmask
// then does the edit with its own checks.
bool FTCL_ECO_BASIC::parse_modify_lutmask(Tcl_Interp*, VTCL_ARGS* args) {
    std::string value = args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG1);
    const std::string count_text = args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG2);
    const std::string node = args->get_one_arg_pos_option(FTCL_AUTO_ARGUMENT_ARG3);
    ftcl_debug(2, "parse_modify_lutmask: %s %s %s", value.c_str(), count_text.c_str(), node.c_str());

    std::string equation;
    // The prefix is matched in capitals only, since lower-casing comes later and must not reach
    // the equation. Clearing the value marks the equation form for the rest of the method, so an
    // empty mask operand also takes that route, with an empty equation.
    if (value.rfind("EQ:", 0) == 0) {
        equation = value.substr(3);
        value.clear();
    }
    int count = 0;
    // The count is demanded for an equation as well, although only the numeric form puts it into
    // the mask.
    if (!read_int(count_text, &count) || count < 1 || count > LUTMASK_MAX_NUM_INPUTS) {
        ftcl_eco_post_error("ECO: Invalid number of LUT inputs %s. It must be an integer from 1 to 6.",
                            count_text.c_str());
        return false;
    }

    CDB_LUTMASK mask{0, 0};
    const char* reason = nullptr;
    if (value.empty()) {
        ftcl_debug(2, "modify_lutmask: equation is %s", equation.c_str());
        if (!mask.set_equation(equation, true)) reason = "Invalid lutmask equation";
    } else {
        // Lets "0X1F" and "0B10" match the prefixes below and gives read_digits the lower-case
        // letters it needs. A message about a bad value therefore shows it in lower case.
        std::transform(value.begin(), value.end(), value.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // substr throws when its start lies beyond the end, so a value of one character is cut at
        // its own length instead of at 2.
        const std::string_view digits = std::string_view(value).substr(std::min<std::size_t>(2, value.size()));
        const bool binary = value.rfind("0b", 0) == 0 && digits.find_first_not_of("01") == std::string_view::npos;
        const bool hex = !binary && value.rfind("0x", 0) == 0 && all_hex_digits(digits);
        std::uint64_t bits = 0;
        // A LUT with n inputs has 2^n rows, one mask bit each. With a count of 3, 0xff passes
        // because 0xff >> 8 is 0, while 0x1ff leaves 1 and is refused. With 6 inputs the shift
        // would be by 64, which C++ leaves undefined, so the count is compared first; any value
        // that read_digits accepts fits there.
        if (!binary && !hex) {
            reason = "Lutmask value invalid format";
        } else if (!read_digits(digits, binary ? 2 : 16, &bits) ||
                   (count < LUTMASK_MAX_NUM_INPUTS && (bits >> (1u << count)) != 0)) {
            // Bits the LUT has no row for would be dropped without a word.
            reason = "Lutmask value does not fit the LUT";
        } else {
            mask.inputs = static_cast<std::uint8_t>(count);
            mask.mask = bits;
        }
    }
    // Both forms meet here, and the message quotes whichever text was given: the value if there is
    // one, else the equation.
    if (reason != nullptr) {
        ftcl_debug(2, "%s", reason);
        ftcl_eco_post_message(make_EFTCL_ECO_INVALID_MASK_VALUE(!value.empty() ? value : equation));
        return false;
    }
    return modify_lutmask(node, mask, equation);
}

// Tries the mask on the atom itself: set it, check its inputs, legalise, and record the change
// only if all that held. The equation serves just the debug line and the change record; the mask
// alone decides what is written to the atom.
bool FTCL_ECO_BASIC::modify_lutmask(const std::string& node_name, const CDB_LUTMASK& mask,
                                    const std::string& equation) {
    ftcl_debug(2, "ECO: modify_lutmask - atom(%s), num=%d, mask=%llx, eqn=(%s)", node_name.c_str(),
               static_cast<int>(mask.inputs), static_cast<unsigned long long>(mask.mask), equation.c_str());
    FTCL_ECO_VCM* vcm = ftcl_eco_basic_engine();
    // Taken before the first change, so both failure paths below can go back to the same point.
    const FTCL_ECO_VCM::CHECKPOINT_ID id = vcm->get_checkpoint_id();
    CDB_ATOM_NODE* node = find_atom(node_name, false);
    if (node == nullptr) return false;
    if (!node->is_lcell()) {
        ftcl_debug(2, "%s is not an lcell atom.", node_name.c_str());
        ftcl_eco_post_message(make_EFTCL_ECO_NOT_LCELL(node_name));
        return false;
    }
    CDB_LUTMASK old_mask = CUT_LCELL_UTIL::get_lutmask(node);
    // The width comes from the atom's own LUT input count, with a separate helper for logic
    // modules, and replaces what get_lutmask filled in.
    old_mask.inputs = static_cast<std::uint8_t>(node->is_logic_module()
                                                    ? CUT_LOGIC_MODULE_UTIL::get_num_lut_inputs(node)
                                                    : CUT_LCELL_UTIL::get_num_lut_inputs(node));
    // The connection check takes nothing but the node, so the new mask has to be on the atom
    // before it can be judged against the connected inputs.
    vcm->get_vcm()->set_lutmask(node, mask);
    if (!CUT_LCELL_UTIL::all_lutmask_inputs_connected(node)) {
        vcm->get_vcm()->set_lutmask(node, old_mask);
        ftcl_eco_basic_roll_back(vcm, id);
        ftcl_eco_post_message(make_EFTCL_ECO_LUTMASK_MOD_FAIL(node_name));
        return false;
    }
    // An unplaced LUT or flip-flop skips legalisation and keeps the new mask at once; for the rest
    // a status other than OK undoes the edit.
    if (!is_unplaced_lut_or_ff(node) && legalize(vcm, nullptr).status != VCM_IMPLEMENT_STATUS_OK) {
        ftcl_debug(2, "Legalization failed");
        ftcl_eco_basic_roll_back(vcm, id);
        return false;
    }
    // Reached only by a change that stays, so a rolled-back edit leaves no entry.
    record_eco_change(make_lutmask_change_table("Modify Lutmask", node_name, old_mask.mask, mask.mask, equation),
                      vtcl_is_ipc_sh_mode());
    return true;
}

// True for an empty text. It accepts capitals too, so a caller that goes on to read_digits has to
// lower-case first.
bool FTCL_ECO_BASIC::all_hex_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}
