// Tcl option tables: the argument words of a command of stagerun or
// tilewalk, resolved through the command's generated lookups and converted
// by the suite's argument parser. A call is refused with "Error: <reason>"
// or parsed, and then every getter of every option answers.
#include <tcl.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_tcl_args_auto.h"
#include "fitter/fitx/fitx_tcl_args_auto.h"
#include "suite/tcl/suite_tcl.h"
#include "suite/tcl/vtcl.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Collects pointers into the generated tables, fdrgn commands first. The order matters: the first
// input byte is an index into this list, so adding or moving a command makes saved inputs exercise
// a different one.
std::vector<const VTCL_CMD_DEFINITION*> definitions() {
    std::vector<const VTCL_CMD_DEFINITION*> all;
    for (const VTCL_CMD_DEFINITION& d : fdrgn_auto_command_definitions) all.push_back(&d);
    for (const VTCL_CMD_DEFINITION& d : fitx_command_definitions) all.push_back(&d);
    return all;
}

// Created on the first call and kept for the whole run. The stdout redirection affects the entire
// process, while fuzz_check reports on stderr and stays visible.
Tcl_Interp* interpreter() {
    static Tcl_Interp* interp = [] {
        // Help options print the usage line: not the fuzzer's output.
        std::freopen("/dev/null", "w", stdout);
        Tcl_Interp* i = Tcl_CreateInterp();
        Korvane_suite_Init(i);
        return i;
    }();
    return interp;
}

// Asks for every option in the table, including those the call did not give, so the getters must
// cope with absent options. Apart from enumerations, the answers are ignored: returning at all is
// the property.
void ask_every_getter(const VTCL_CMD_DEFINITION& def, const VTCL_ARGS& args) {
    for (const VTCL_CMD_OPTION* o = def.options; o && o->option != 0; ++o) {
        bool valid = false;
        switch (o->kind) {
        case VTCL_OPTION_FLAG: args.get_no_arg_option(o->option); break;
        case VTCL_OPTION_INT:
            o->positional ? args.get_int_arg_pos_option(o->option, &valid) : args.get_int_arg_option(o->option, &valid);
            break;
        case VTCL_OPTION_UINT:
            o->positional ? args.get_uint_arg_pos_option(o->option, &valid)
                          : args.get_uint_arg_option(o->option, &valid);
            break;
        case VTCL_OPTION_LIST: args.get_list_arg_option(o->option); break;
        default:
            o->positional ? args.get_one_arg_pos_option(o->option) : args.get_one_arg_option(o->option);
            args.get_tcl_obj_one_arg_option(o->option);
        }
        if (o->admitted_values) {
            const int value = args.get_enum_arg_option(o->option);
            bool admitted = value == 0;
            // The list ends at 0, so 0 cannot be listed and is accepted beforehand. With {3, 5,
            // 0}, the value 5 matches at the second entry, while 4 reaches the end and aborts.
            for (const int* v = o->admitted_values; *v && !admitted; ++v) admitted = *v == value;
            fuzz_check(admitted, std::string(def.command) + ": enumeration " + std::to_string(value) + " not admitted");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static const std::vector<const VTCL_CMD_DEFINITION*> all = definitions();
    if (size < 1) return 0;
    Tcl_Interp* interp = interpreter();
    // The modulo maps any byte to a command: in a list of 10, byte 23 picks index 3.
    const VTCL_CMD_DEFINITION& def = *all[data[0] % all.size()];
    // The words as Tcl would pass them: a list after the command's name.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    int count = 0;
    const char** words = nullptr;
    // c_str() ends the list at the first NUL byte. Text that is no valid Tcl list, such as an
    // unmatched brace, is skipped, as it yields no words to parse.
    if (Tcl_SplitList(nullptr, text.c_str(), &count, &words) != TCL_OK) return 0;
    std::vector<Tcl_Obj*> objv;
    objv.push_back(Tcl_NewStringObj(def.command, -1));
    for (int i = 0; i < count; ++i) objv.push_back(Tcl_NewStringObj(words[i], -1));
    // Tcl_SplitList puts the array and its strings in one block, so one free releases both. The
    // objects already hold copies.
    Tcl_Free(reinterpret_cast<char*>(words));
    // New objects start with a count of zero; holding a reference keeps them alive if the parser
    // takes and drops its own.
    for (Tcl_Obj* o : objv) Tcl_IncrRefCount(o);
    {
        // The inner block destroys cmd and args before the word references are released below.
        VTCL_CMD cmd(&def);
        VTCL_ARGS args;
        bool done = false;
        // The interpreter is shared between inputs, so an old result must not pass for this call's
        // error text.
        Tcl_ResetResult(interp);
        const int code = args.process_tcl_command_arguments(&cmd, &done, static_cast<int>(objv.size()), objv.data());
        if (code == TCL_ERROR) {
            const std::string result = Tcl_GetStringResult(interp);
            fuzz_check(done, std::string(def.command) + ": an error that does not end the command");
            // "Error: " is 7 characters long; a longer result means that a reason follows.
            fuzz_check(result.rfind("Error: ", 0) == 0 && result.size() > 7,
                       std::string(def.command) + ": error text '" + result + "'");
        } else {
            fuzz_check(code == TCL_OK, std::string(def.command) + ": code " + std::to_string(code));
            // With done set, the command ended during parsing and the getters are not asked.
            if (!done) ask_every_getter(def, args);
        }
    }
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    return 0;
}
