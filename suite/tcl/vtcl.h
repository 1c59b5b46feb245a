#pragma once
// Tcl command library over the real Tcl 8.6: package set-up, command
// registration through trampolines, the suite's interpreter, and the parser
// of command arguments against generated command definitions.
#include <tcl.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// ---- Packages and commands -------------------------------------------------

// One command of a package's callback table; the table ends with an all-zero
// record. The leading word is reserved (always 0).
struct VTCL_CALLBACK {
    int reserved;
    const char* name;
    Tcl_ObjCmdProc* handler;
};

// Starts setting up (or, with unregistering, tearing down) the package ns,
// e.g. "::korvane::fdrgn" (a name without "::" goes under ::korvane).
void vtcl_begin_package_setup(const char* ns, const char* version, const char* library, const char* prefix,
                              bool unregistering);
// Creates <ns>::<name> in vtcl_get_interpreter() for every record; each
// command runs through a trampoline that turns an internal error into
// TCL_ERROR. Without an interpreter nothing is created.
void vtcl_register_callbacks(const VTCL_CALLBACK* table);
// Registering: exports every command of the namespace. Ends the set-up.
void vtcl_end_package_setup();
// Deletes the namespace of the package being set up and forgets the package.
void vtcl_unregister_package(Tcl_Interp* interp);

// Declares a package of a library as a static package of the process (no
// interpreter, no safe init), as Tcl_StaticPackage does. A library's static
// initialisers may run inside Tcl's load, which holds the lock that
// Tcl_StaticPackage takes, so the declaration waits in the suite until the
// command library next runs outside a load (Korvane_suite_Init, load,
// load_package) and hands it to Tcl there.
void vtcl_declare_static_package(const char* prefix, Tcl_PackageInitProc* init);
// Withdraws a declaration that Tcl has not been given yet (the library is
// unloading); one that Tcl has stays with Tcl.
void vtcl_withdraw_static_package(Tcl_PackageInitProc* init);
// Called by a package's Init with its interpreter: where the suite was never
// initialised (a plain load in stock tclsh) it is initialised in that
// interpreter first, so the package's commands have a home.
void vtcl_package_init(Tcl_Interp* interp);

// The interpreter in which the suite was last initialised, or null.
Tcl_Interp* vtcl_get_interpreter();
// True only while the suite's load_package performs a Tcl load of a library.
bool vtcl_is_dynamically_loading();
// Whether the shell runs in IPC shell mode (a world flag).
bool vtcl_is_ipc_sh_mode();

// Evaluates a script; echo prints it first. Returns the Tcl code.
int vtcl_tcl_eval(Tcl_Interp* interp, const char* script, bool echo = false);
inline int vtcl_tcl_eval(Tcl_Interp* interp, const std::string& script, bool echo = false) {
    return vtcl_tcl_eval(interp, script.c_str(), echo);
}
// Sets the interpreter's result to the printf-formatted error text.
void vtcl_error_msg_impl(Tcl_Interp* interp, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- Command definitions ---------------------------------------------------

enum VTCL_OPTION_KIND : std::int32_t {
    VTCL_OPTION_FLAG = 0,
    VTCL_OPTION_STRING = 1,
    VTCL_OPTION_INT = 3,
    VTCL_OPTION_UINT = 4,
    VTCL_OPTION_LIST = 5,
};

// One option of a command; a list ends with an all-zero record.
struct VTCL_CMD_OPTION {
    std::int32_t option;          // the command's option enumeration value
    std::int32_t kind;            // VTCL_OPTION_KIND
    std::uint8_t positional;      // 1: an operand given by position
    std::uint8_t optional;        // 1: optional, 0: required
    const int* admitted_values;   // null, or zero-terminated value enumerations
    const void* reserved;
};

// A generated command definition.
struct VTCL_CMD_DEFINITION {
    const char* package;                      // without namespace
    const char* command;
    const char* (*enum_name)(int option);     // option enumeration -> name
    int (*option_lookup)(const char* name);   // name or unambiguous prefix -> option, 0 none
    const char* (*value_name)(int value);     // value enumeration -> name
    int (*value_lookup)(const char* name);    // value name -> value enumeration, 0 none
    const VTCL_CMD_OPTION* options;
    const int* const* exclusive_groups;       // null-terminated lists of zero-terminated option lists
    const int* const* one_required_groups;
    const void* reserved;
};

// A parser built from a definition.
class VTCL_CMD {
public:
    explicit VTCL_CMD(const VTCL_CMD_DEFINITION* definition);
    explicit VTCL_CMD(const VTCL_CMD_DEFINITION& definition) : VTCL_CMD(&definition) {}

    const VTCL_CMD_DEFINITION& definition() const { return *m_def; }
    const char* name() const { return m_def->command ? m_def->command : ""; }
    // "Usage: <command> [-h | -help | -long_help] [-opt <string>] <operand>"
    std::string usage() const;

    const VTCL_CMD_OPTION* find_named(int option) const;
    const std::vector<const VTCL_CMD_OPTION*>& named() const { return m_named; }
    const std::vector<const VTCL_CMD_OPTION*>& positional() const { return m_positional; }
    bool is_help(int option) const;
    // Name of an option of this command (named, positional or help).
    std::string option_name(int option) const;

private:
    const VTCL_CMD_DEFINITION* m_def;
    std::vector<const VTCL_CMD_OPTION*> m_named;
    std::vector<const VTCL_CMD_OPTION*> m_positional;
    std::vector<std::pair<int, std::string>> m_help;  // h, help, long_help as the lookup knows them
};

// Parsed arguments of one command call.
class VTCL_ARGS {
public:
    VTCL_ARGS() = default;
    ~VTCL_ARGS();
    VTCL_ARGS(const VTCL_ARGS&) = delete;
    VTCL_ARGS& operator=(const VTCL_ARGS&) = delete;

    // Parses objv[1..objc-1] against the command. Help options set *done,
    // print the usage line and give TCL_OK; errors set *done and give
    // TCL_ERROR with "Error: <reason>" as the interpreter's result.
    int process_tcl_command_arguments(VTCL_CMD* cmd, bool* done, int objc, Tcl_Obj* const objv[]);

    bool get_no_arg_option(int option) const;
    // The value of a named option; "" when absent.
    std::string get_one_arg_option(int option) const;
    // A positional operand; "" when absent.
    std::string get_one_arg_pos_option(int option) const;
    int get_int_arg_option(int option, bool* valid) const;
    unsigned get_uint_arg_option(int option, bool* valid) const;
    int get_int_arg_pos_option(int option, bool* valid) const;
    unsigned get_uint_arg_pos_option(int option, bool* valid) const;
    // The value enumeration of an option with admitted values; 0 when absent.
    int get_enum_arg_option(int option) const;
    // The elements of a list option; empty when absent.
    std::vector<std::string> get_list_arg_option(int option) const;
    // The caller's object of the option's value; null when absent.
    Tcl_Obj* get_tcl_obj_one_arg_option(int option) const;

private:
    void clear();
    Tcl_Obj* value(int option) const;

    std::map<int, bool> m_flags;
    std::map<int, Tcl_Obj*> m_values;  // named values and positional operands, referenced
    std::map<int, int> m_enums;
};
