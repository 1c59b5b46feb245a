/*
 * Frames a command handler: the words go through the command's generated parser, then the project
 * check may stop the handler, and the option readers later turn option texts into numbers. A
 * missing project becomes the interpreter's error, while a bad number is printed on standard
 * output. An option reader writes the caller's variable only after a valid text, so a handler
 * stores its default there before the call.
 */
#include "fitter/ftcl/ftcl_command_frame.h"

#include <iostream>

#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "suite/hdb/khd.h"

bool ftcl_begin_command(FTCL_PROCESS_ARGS process, VTCL_ARGS* args, int objc, Tcl_Obj* const objv[],
                        bool project_check, int* code) {
    bool done = false;
    *code = process(args, &done, objc, objv);
    // Help can end a command with TCL_OK, so the code alone does not tell whether to go on.
    if (*code != TCL_OK || done) return false;
    if (project_check && KHD_ROOT::get() == nullptr) {
        vtcl_error_msg_impl(vtcl_get_interpreter(), "%s",
                            "ERROR: No project is currently open. Open an existing project or create a new "
                            "project.");
        *code = TCL_ERROR;
        return false;
    }
    return true;
}

void ftcl_print_line(const std::string& line) { std::cout << line << std::endl; }

int ftcl_error_line(const std::string& text) {
    ftcl_print_line("ERROR: " + text);
    return TCL_ERROR;
}

bool ftcl_parse_gid(const std::string& text, std::uint32_t* gid) {
    // Ten digits are enough for 4294967295, and this limit keeps n far from overflowing 64 bits in
    // the loop. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // "4294967296" also has ten digits and is refused only here.
    if (n > 0xFFFFFFFFULL) return false;
    *gid = static_cast<std::uint32_t>(n);
    return true;
}

namespace {

// The option's text, or false when it is absent.
bool option_text(const VTCL_ARGS& args, int option, std::string* text) {
    Tcl_Obj* value = args.get_tcl_obj_one_arg_option(option);
    if (value == nullptr) return false;
    *text = Tcl_GetString(value);
    return true;
}

bool bad_number(int option, const char* expected, const std::string& text) {
    ftcl_error_line(std::string("-") + ftcl_auto_argument_name(option) + " expects " + expected + ", got '" + text +
                    "'");
    return false;
}

// A number read through one of the Tcl command library's accessors.
template <class NUMBER>
bool accessor_option(const VTCL_ARGS& args, int option, NUMBER (VTCL_ARGS::*accessor)(int, bool*) const,
                     const char* expected, NUMBER* value) {
    // The text tells an absent option from a bad one and is quoted in the error line; the accessor
    // does the conversion.
    std::string text;
    if (!option_text(args, option, &text)) return true;
    bool valid = false;
    const NUMBER n = (args.*accessor)(option, &valid);
    if (!valid) return bad_number(option, expected, text);
    *value = n;
    return true;
}

}  // namespace

bool ftcl_gid_option(const VTCL_ARGS& args, int option, std::uint32_t* value) {
    std::string text;
    if (!option_text(args, option, &text)) return true;
    // bad_number returns false, so the right-hand side prints the error and settles the result.
    return ftcl_parse_gid(text, value) || bad_number(option, "a gid", text);
}

bool ftcl_int_option(const VTCL_ARGS& args, int option, int* value) {
    return accessor_option(args, option, &VTCL_ARGS::get_int_arg_option, "an integer", value);
}

bool ftcl_uint_option(const VTCL_ARGS& args, int option, unsigned* value) {
    return accessor_option(args, option, &VTCL_ARGS::get_uint_arg_option, "an unsigned integer", value);
}
