#pragma once
// What every command of ::korvane::fitter_utilities does around its own
// work: argument processing and the project check, printed lines, "ERROR:"
// lines, and the reading of numbers from option texts.
#include <tcl.h>

#include <cstdint>
#include <string>

#include "suite/tcl/vtcl.h"

// A command's generated argument processing (ftcl_process_<command>_args).
using FTCL_PROCESS_ARGS = int (*)(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]);

// Parses the words into args and, with project_check, refuses to go on
// without an open project ("ERROR: No project is currently open. ..." as the
// interpreter's error). True when the handler goes on; otherwise *code is
// what the handler returns (the parse's code, TCL_OK after help, TCL_ERROR
// without a project).
bool ftcl_begin_command(FTCL_PROCESS_ARGS process, VTCL_ARGS* args, int objc, Tcl_Obj* const objv[],
                        bool project_check, int* code);

// One line of a command's output on standard output, flushed.
void ftcl_print_line(const std::string& line);
// Prints "ERROR: <text>" and gives TCL_ERROR, for the handler to return.
int ftcl_error_line(const std::string& text);

// Numbers in option texts. An absent option leaves *value as it is and
// answers true. A text that is no such number prints
// "ERROR: -<option> expects <a gid | an integer | an unsigned integer>, got '<text>'"
// and answers false; the handler then returns TCL_ERROR.
// A gid is an unsigned decimal number within 32 bits (4294967295 included).
bool ftcl_gid_option(const VTCL_ARGS& args, int option, std::uint32_t* value);
// Through the Tcl command library's int and uint accessors.
bool ftcl_int_option(const VTCL_ARGS& args, int option, int* value);
bool ftcl_uint_option(const VTCL_ARGS& args, int option, unsigned* value);
// Whether the text is a gid as above.
bool ftcl_parse_gid(const std::string& text, std::uint32_t* gid);
