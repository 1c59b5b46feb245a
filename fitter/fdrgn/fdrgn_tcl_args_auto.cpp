// Generated from the command definitions of ::korvane::fdrgn and
// ::korvane::eco_fitter.
#include "fitter/fdrgn/fdrgn_tcl_args_auto.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "fitter/fdrgn/fdrgn_tcl_handlers.h"
#include "h/fdrgn_option_table_sys.h"
#include "h/ktl_hash_sys.h"
#include "h/ktl_ops_sys.h"
#include "suite/base/gen.h"
#include "suite/msg/msg.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_tcl_args_auto";

// Indexed by FDRGN_AUTO_ARGUMENT_ENUM.
const char* const ARGUMENT_NAMES[] = {"", "h", "help", "long_help", "hold_guard", "setup_guard"};

// Pairs one accepted spelling with its FDRGN_AUTO_ARGUMENT_ENUM value; several spellings may give
// the same value, as the prefix arrays below do.
struct NAME_ENTRY {
    const char* name;
    int value;
};

// A name-to-value table filled once by its constructor and only read afterwards. The array sizes
// are deduced from the arguments, so the source arrays need no count and no end record.
class NAME_TABLE : public FDRGN_OPTION_TABLE {
public:
    template <std::size_t N>
    explicit NAME_TABLE(const NAME_ENTRY (&names)[N]) {
        add(names, N);
    }
    // Joins the help prefixes with those of a command's own options. The two arrays used here have
    // no spelling in common, so the order of the two add calls does not affect any result.
    template <std::size_t N, std::size_t M>
    NAME_TABLE(const NAME_ENTRY (&names)[N], const NAME_ENTRY (&more)[M]) {
        add(names, N);
        add(more, M);
    }

private:
    void add(const NAME_ENTRY* names, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) insert(names[i].name, names[i].value);
    }
};

// The full option names.
const NAME_TABLE& common_table() {
    // The spellings come from ARGUMENT_NAMES, so a name accepted by the lookups is the same text
    // that fdrgn_auto_argument_name gives back for its value. Index 0, the empty name, is left
    // out.
    static const NAME_ENTRY names[] = {
        {ARGUMENT_NAMES[1], FDRGN_AUTO_ARGUMENT_H},
        {ARGUMENT_NAMES[2], FDRGN_AUTO_ARGUMENT_HELP},
        {ARGUMENT_NAMES[3], FDRGN_AUTO_ARGUMENT_LONG_HELP},
        {ARGUMENT_NAMES[4], FDRGN_AUTO_ARGUMENT_HOLD_GUARD},
        {ARGUMENT_NAMES[5], FDRGN_AUTO_ARGUMENT_SETUP_GUARD},
    };
    // Built by the first lookup that needs it and then shared by all commands; C++ makes this
    // initialization happen once even when threads race for it.
    static const NAME_TABLE table(names);
    return table;
}

// Proper prefixes that no other option of the command shares ("h" is an
// option itself).
const NAME_ENTRY HELP_PREFIXES[] = {
    {"he", FDRGN_AUTO_ARGUMENT_HELP},
    {"hel", FDRGN_AUTO_ARGUMENT_HELP},
    {"l", FDRGN_AUTO_ARGUMENT_LONG_HELP},
    {"lo", FDRGN_AUTO_ARGUMENT_LONG_HELP},
    {"lon", FDRGN_AUTO_ARGUMENT_LONG_HELP},
    {"long", FDRGN_AUTO_ARGUMENT_LONG_HELP},
    {"long_", FDRGN_AUTO_ARGUMENT_LONG_HELP},
    {"long_h", FDRGN_AUTO_ARGUMENT_LONG_HELP},
    {"long_he", FDRGN_AUTO_ARGUMENT_LONG_HELP},
    {"long_hel", FDRGN_AUTO_ARGUMENT_LONG_HELP},
};

// Prefixes of the two guard options, kept apart from the help prefixes because only
// test_remove_wireluts takes them. "ho" is the shortest for hold_guard since "h" is an option
// itself, while a lone "s" is enough for setup_guard. A new option of that command starting with
// "s" or "ho" would make some of these entries ambiguous, and they would have to go.
const NAME_ENTRY GUARD_PREFIXES[] = {
    {"ho", FDRGN_AUTO_ARGUMENT_HOLD_GUARD},
    {"hol", FDRGN_AUTO_ARGUMENT_HOLD_GUARD},
    {"hold", FDRGN_AUTO_ARGUMENT_HOLD_GUARD},
    {"hold_", FDRGN_AUTO_ARGUMENT_HOLD_GUARD},
    {"hold_g", FDRGN_AUTO_ARGUMENT_HOLD_GUARD},
    {"hold_gu", FDRGN_AUTO_ARGUMENT_HOLD_GUARD},
    {"hold_gua", FDRGN_AUTO_ARGUMENT_HOLD_GUARD},
    {"hold_guar", FDRGN_AUTO_ARGUMENT_HOLD_GUARD},
    {"s", FDRGN_AUTO_ARGUMENT_SETUP_GUARD},
    {"se", FDRGN_AUTO_ARGUMENT_SETUP_GUARD},
    {"set", FDRGN_AUTO_ARGUMENT_SETUP_GUARD},
    {"setu", FDRGN_AUTO_ARGUMENT_SETUP_GUARD},
    {"setup", FDRGN_AUTO_ARGUMENT_SETUP_GUARD},
    {"setup_", FDRGN_AUTO_ARGUMENT_SETUP_GUARD},
    {"setup_g", FDRGN_AUTO_ARGUMENT_SETUP_GUARD},
    {"setup_gu", FDRGN_AUTO_ARGUMENT_SETUP_GUARD},
    {"setup_gua", FDRGN_AUTO_ARGUMENT_SETUP_GUARD},
    {"setup_guar", FDRGN_AUTO_ARGUMENT_SETUP_GUARD},
};

// A full name from the common table when it is an option of the command
// (values 1 to last_common), else the command's prefix table.
int lookup(const char* name, int last_common, const NAME_TABLE& prefixes) {
    // An absent name gets END (6), which keeps it distinct from NONE (0), the value for a name
    // that is present but unknown. The test also keeps a null pointer away from the tables.
    if (!name || !*name) return FDRGN_AUTO_ARGUMENT_END;
    const int common = common_table().value_of(name);
    // The common table knows all five full names, so the upper bound is what hides the options a
    // command lacks. With last_common 3, "hold_guard" is found as 4, fails the test and goes on to
    // the prefix table, which has no full names; with last_common 5 it is returned at once. This
    // relies on the help options having the lowest enum values.
    if (common >= FDRGN_AUTO_ARGUMENT_H && common <= last_common) return common;
    return prefixes.value_of(name);
}

// For commands with no options of their own: the bound LONG_HELP (3) admits h, help and long_help
// and shuts out both guards.
int help_only_lookup(const char* name, const NAME_TABLE& prefixes) {
    return lookup(name, FDRGN_AUTO_ARGUMENT_LONG_HELP, prefixes);
}

// The command objects, built on first use of their command and kept until
// the library unloads.
class COMMAND_OBJECTS {
public:
    // A null slot means "not built yet", and a plain pointer array is not cleared by itself, so
    // get() depends on this loop.
    COMMAND_OBJECTS() {
        for (VTCL_CMD*& slot : m_slots) slot = nullptr;
    }
    // Owns the objects it built; slots of commands that were never used are still null, and
    // deleting null does nothing.
    ~COMMAND_OBJECTS() {
        for (VTCL_CMD*& slot : m_slots) {
            delete slot;
            slot = nullptr;
        }
    }
    COMMAND_OBJECTS(const COMMAND_OBJECTS&) = delete;
    COMMAND_OBJECTS& operator=(const COMMAND_OBJECTS&) = delete;

    // Returns the command's object, building it on the first request. The lock covers both the
    // test and the creation, so two threads cannot build the same slot twice. The pointer is used
    // after the lock is released, which works because slots are emptied only by the destructor.
    // The slot is not range-checked: it must be 0 to FDRGN_AUTO_COMMAND_COUNT - 1.
    VTCL_CMD* get(int slot) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The slot number indexes the definitions too, so the order of FDRGN_AUTO_COMMAND and that
        // of fdrgn_auto_command_definitions must agree; otherwise a command would be parsed with
        // another one's options.
        if (!m_slots[slot]) m_slots[slot] = new VTCL_CMD(&fdrgn_auto_command_definitions[slot]);
        return m_slots[slot];
    }

private:
    std::mutex m_mutex;
    VTCL_CMD* m_slots[FDRGN_AUTO_COMMAND_COUNT];
};

// The common path of all the *_args functions: it picks the command's lasting object by slot and
// lets the caller's VTCL_ARGS parse the words against it. The parsed values belong to the caller's
// call, while the command object is reused from call to call.
int process(int slot, VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]) {
    if (!args) MSG_INTERNAL_ERROR::report("args != 0", "FDRGN", SOURCE_FILE, __LINE__);
    // One set for all commands, created when the first of them processes its arguments.
    static COMMAND_OBJECTS objects;
    return args->process_tcl_command_arguments(objects.get(slot), done, objc, objv);
}

// Only the end record: a command without options of its own still points to a terminated list. The
// help options are not listed, they are known through the lookup alone.
const VTCL_CMD_OPTION NO_OPTIONS[] = {
    {0, 0, 0, 0, nullptr, nullptr},
};

// Both guards are taken as strings, so the parser does not judge the number; the handler converts
// the text itself and warns when that fails.
const VTCL_CMD_OPTION REMOVE_WIRELUTS_OPTIONS[] = {
    {FDRGN_AUTO_ARGUMENT_HOLD_GUARD, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {FDRGN_AUTO_ARGUMENT_SETUP_GUARD, VTCL_OPTION_STRING, 0, 1, nullptr, nullptr},
    {0, 0, 0, 0, nullptr, nullptr},
};

}  // namespace

// Turns a value back into its option name, the reverse of the lookups. NONE (0) is refused like
// END (6) and above; the empty entry at index 0 only keeps the array aligned with the enum.
const char* fdrgn_auto_argument_name(int value) {
    if (value < FDRGN_AUTO_ARGUMENT_H || value >= FDRGN_AUTO_ARGUMENT_END)
        MSG_INTERNAL_ERROR::report("The calling function has passed an illegal FDRGN_AUTO_ARGUMENT_ENUM", "FDRGN",
                                   SOURCE_FILE, __LINE__);
    return ARGUMENT_NAMES[value];
}

// ---- Option lookups ----------------------------------------------------------

int fdrgn_auto_fdrgn_do_dsp_sign_ext_lookup(const char* name) {
    // Each lookup has its own static table, built on its first call. For this command "hel" gives
    // HELP (2) through the table, and "ho" is not found because the guard prefixes are absent.
    static const NAME_TABLE prefixes(HELP_PREFIXES);
    return help_only_lookup(name, prefixes);
}

int fdrgn_auto_fdrgn_do_ram_op_lookup(const char* name) {
    static const NAME_TABLE prefixes(HELP_PREFIXES);
    return help_only_lookup(name, prefixes);
}

int fdrgn_auto_test_resynthesis_lookup(const char* name) {
    static const NAME_TABLE prefixes(HELP_PREFIXES);
    return help_only_lookup(name, prefixes);
}

int fdrgn_auto_test_retiming_lookup(const char* name) {
    static const NAME_TABLE prefixes(HELP_PREFIXES);
    return help_only_lookup(name, prefixes);
}

int fdrgn_auto_test_reroute_lookup(const char* name) {
    static const NAME_TABLE prefixes(HELP_PREFIXES);
    return help_only_lookup(name, prefixes);
}

int fdrgn_auto_test_replace_lookup(const char* name) {
    static const NAME_TABLE prefixes(HELP_PREFIXES);
    return help_only_lookup(name, prefixes);
}

int fdrgn_auto_test_bypass_removal_lookup(const char* name) {
    static const NAME_TABLE prefixes(HELP_PREFIXES);
    return help_only_lookup(name, prefixes);
}

int fdrgn_auto_test_useful_skew_lookup(const char* name) {
    static const NAME_TABLE prefixes(HELP_PREFIXES);
    return help_only_lookup(name, prefixes);
}

// The one lookup that also knows the guards. Both the wider bound and the second prefix array are
// needed: the bound admits the full "setup_guard", the array admits shortened forms such as
// "setup_g", and both give 5.
int fdrgn_auto_test_remove_wireluts_lookup(const char* name) {
    static const NAME_TABLE prefixes(HELP_PREFIXES, GUARD_PREFIXES);
    return lookup(name, FDRGN_AUTO_ARGUMENT_SETUP_GUARD, prefixes);
}

int fdrgn_auto_test_route_hold_fixup_lookup(const char* name) {
    static const NAME_TABLE prefixes(HELP_PREFIXES);
    return help_only_lookup(name, prefixes);
}

int fdrgn_auto_test_tbff_lookup(const char* name) {
    static const NAME_TABLE prefixes(HELP_PREFIXES);
    return help_only_lookup(name, prefixes);
}

int fdrgn_auto_clear_tbff_lookup(const char* name) {
    static const NAME_TABLE prefixes(HELP_PREFIXES);
    return help_only_lookup(name, prefixes);
}

int fdrgn_auto_port_translation_lookup(const char* name) {
    static const NAME_TABLE prefixes(HELP_PREFIXES);
    return help_only_lookup(name, prefixes);
}

// ---- Command definitions -------------------------------------------------------

const VTCL_CMD_DEFINITION fdrgn_auto_command_definitions[FDRGN_AUTO_COMMAND_COUNT] = {
    {"fdrgn", "fdrgn_do_dsp_sign_ext", fdrgn_auto_argument_name, fdrgn_auto_fdrgn_do_dsp_sign_ext_lookup, nullptr,
     nullptr, NO_OPTIONS, nullptr, nullptr, nullptr},
    {"fdrgn", "fdrgn_do_ram_op", fdrgn_auto_argument_name, fdrgn_auto_fdrgn_do_ram_op_lookup, nullptr, nullptr,
     NO_OPTIONS, nullptr, nullptr, nullptr},
    {"eco_fitter", "test_resynthesis", fdrgn_auto_argument_name, fdrgn_auto_test_resynthesis_lookup, nullptr, nullptr,
     NO_OPTIONS, nullptr, nullptr, nullptr},
    {"eco_fitter", "test_retiming", fdrgn_auto_argument_name, fdrgn_auto_test_retiming_lookup, nullptr, nullptr,
     NO_OPTIONS, nullptr, nullptr, nullptr},
    {"eco_fitter", "test_reroute", fdrgn_auto_argument_name, fdrgn_auto_test_reroute_lookup, nullptr, nullptr,
     NO_OPTIONS, nullptr, nullptr, nullptr},
    {"eco_fitter", "test_replace", fdrgn_auto_argument_name, fdrgn_auto_test_replace_lookup, nullptr, nullptr,
     NO_OPTIONS, nullptr, nullptr, nullptr},
    {"eco_fitter", "test_bypass_removal", fdrgn_auto_argument_name, fdrgn_auto_test_bypass_removal_lookup, nullptr,
     nullptr, NO_OPTIONS, nullptr, nullptr, nullptr},
    {"eco_fitter", "test_useful_skew", fdrgn_auto_argument_name, fdrgn_auto_test_useful_skew_lookup, nullptr, nullptr,
     NO_OPTIONS, nullptr, nullptr, nullptr},
    {"eco_fitter", "test_remove_wireluts", fdrgn_auto_argument_name, fdrgn_auto_test_remove_wireluts_lookup, nullptr,
     nullptr, REMOVE_WIRELUTS_OPTIONS, nullptr, nullptr, nullptr},
    {"eco_fitter", "test_route_hold_fixup", fdrgn_auto_argument_name, fdrgn_auto_test_route_hold_fixup_lookup,
     nullptr, nullptr, NO_OPTIONS, nullptr, nullptr, nullptr},
    {"eco_fitter", "test_tbff", fdrgn_auto_argument_name, fdrgn_auto_test_tbff_lookup, nullptr, nullptr, NO_OPTIONS,
     nullptr, nullptr, nullptr},
    {"eco_fitter", "clear_tbff", fdrgn_auto_argument_name, fdrgn_auto_clear_tbff_lookup, nullptr, nullptr, NO_OPTIONS,
     nullptr, nullptr, nullptr},
    {"eco_fitter", "port_translation", fdrgn_auto_argument_name, fdrgn_auto_port_translation_lookup, nullptr, nullptr,
     NO_OPTIONS, nullptr, nullptr, nullptr},
};

// ---- Argument processing ----------------------------------------------------------

int fdrgn_auto_fdrgn_do_dsp_sign_ext_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]) {
    // The slot constant is what ties this function to its definition, and through it to the
    // command's own lookup and option list.
    return process(FDRGN_AUTO_FDRGN_DO_DSP_SIGN_EXT, args, done, objc, objv);
}

int fdrgn_auto_fdrgn_do_ram_op_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]) {
    return process(FDRGN_AUTO_FDRGN_DO_RAM_OP, args, done, objc, objv);
}

int fdrgn_auto_test_resynthesis_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]) {
    return process(FDRGN_AUTO_TEST_RESYNTHESIS, args, done, objc, objv);
}

int fdrgn_auto_test_retiming_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]) {
    return process(FDRGN_AUTO_TEST_RETIMING, args, done, objc, objv);
}

int fdrgn_auto_test_reroute_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]) {
    return process(FDRGN_AUTO_TEST_REROUTE, args, done, objc, objv);
}

int fdrgn_auto_test_replace_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]) {
    return process(FDRGN_AUTO_TEST_REPLACE, args, done, objc, objv);
}

int fdrgn_auto_test_bypass_removal_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]) {
    return process(FDRGN_AUTO_TEST_BYPASS_REMOVAL, args, done, objc, objv);
}

int fdrgn_auto_test_useful_skew_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]) {
    return process(FDRGN_AUTO_TEST_USEFUL_SKEW, args, done, objc, objv);
}

// Slot 8 selects the ninth definition, the one with REMOVE_WIRELUTS_OPTIONS, so the handler can
// afterwards read both guards from args.
int fdrgn_auto_test_remove_wireluts_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]) {
    return process(FDRGN_AUTO_TEST_REMOVE_WIRELUTS, args, done, objc, objv);
}

int fdrgn_auto_test_route_hold_fixup_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]) {
    return process(FDRGN_AUTO_TEST_ROUTE_HOLD_FIXUP, args, done, objc, objv);
}

// Reached for "optimize_tbff" as well as "test_tbff", since both names share one handler;
// whichever was typed, the definition used is that of test_tbff.
int fdrgn_auto_test_tbff_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]) {
    return process(FDRGN_AUTO_TEST_TBFF, args, done, objc, objv);
}

int fdrgn_auto_clear_tbff_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]) {
    return process(FDRGN_AUTO_CLEAR_TBFF, args, done, objc, objv);
}

int fdrgn_auto_port_translation_args(VTCL_ARGS* args, bool* done, int objc, Tcl_Obj* const objv[]) {
    return process(FDRGN_AUTO_PORT_TRANSLATION, args, done, objc, objv);
}

// ---- Callback tables -----------------------------------------------------------

const VTCL_CALLBACK fdrgn_eco_fitter_callbacks[] = {
    {0, "bsyn_resynthesis", fdrgn_tcl_test_resynthesis},
    {0, "test_resynthesis", fdrgn_tcl_test_resynthesis},
    {0, "bsyn_retiming", fdrgn_tcl_test_retiming},
    {0, "test_retiming", fdrgn_tcl_test_retiming},
    {0, "bsyn_reroute", fdrgn_tcl_test_reroute},
    {0, "test_reroute", fdrgn_tcl_test_reroute},
    {0, "bsyn_replace", fdrgn_tcl_test_replace},
    {0, "test_replace", fdrgn_tcl_test_replace},
    {0, "bsyn_bypass_removal", fdrgn_tcl_test_bypass_removal},
    {0, "test_bypass_removal", fdrgn_tcl_test_bypass_removal},
    {0, "bsyn_useful_skew", fdrgn_tcl_test_useful_skew},
    {0, "test_useful_skew", fdrgn_tcl_test_useful_skew},
    {0, "bsyn_remove_wireluts", fdrgn_tcl_test_remove_wireluts},
    {0, "test_remove_wireluts", fdrgn_tcl_test_remove_wireluts},
    {0, "fdrgn_irspar", fdrgn_tcl_test_route_hold_fixup},
    {0, "test_route_hold_fixup", fdrgn_tcl_test_route_hold_fixup},
    {0, "optimize_tbff", fdrgn_tcl_test_tbff},
    {0, "test_tbff", fdrgn_tcl_test_tbff},
    {0, "clear_tbff", fdrgn_tcl_clear_tbff},
    {0, "port_translation", fdrgn_tcl_port_translation},
    {0, nullptr, nullptr},
};

// Unlike the eco_fitter table, this one gives each handler a single name. New records must go
// before the all-zero one that ends it.
const VTCL_CALLBACK fdrgn_fdrgn_callbacks[] = {
    {0, "fdrgn_do_dsp_sign_ext", fdrgn_tcl_fdrgn_do_dsp_sign_ext},
    {0, "fdrgn_do_ram_op", fdrgn_tcl_fdrgn_do_ram_op},
    {0, nullptr, nullptr},
};

// ---- Package registration ---------------------------------------------------------

int fdrgn_eco_fitter_register_tcl() {
    // The callback table holds bare command names and no package, so the package is named here and
    // the registration has to stay between the begin and end calls.
    vtcl_begin_package_setup("::korvane::eco_fitter", "1.0", nullptr, nullptr, false);
    vtcl_register_callbacks(fdrgn_eco_fitter_callbacks);
    vtcl_end_package_setup();
    Tcl_Interp* interp = vtcl_get_interpreter();
    if (!interp)
        MSG_INTERNAL_ERROR::report("A Tcl interpreter must exist before registering ::korvane::eco_fitter!", "FDRGN",
                                   SOURCE_FILE, __LINE__);
    // The version is given both here and to vtcl_begin_package_setup; change them together. Tcl
    // answers with TCL_ERROR if the interpreter already has this package in a different version.
    return Tcl_PkgProvideEx(interp, "::korvane::eco_fitter", "1.0", nullptr);
}

// Same sequence as for eco_fitter: set up, register, close the setup, then provide the package in
// the suite's interpreter.
int fdrgn_fdrgn_register_tcl() {
    vtcl_begin_package_setup("::korvane::fdrgn", "1.0", nullptr, nullptr, false);
    vtcl_register_callbacks(fdrgn_fdrgn_callbacks);
    vtcl_end_package_setup();
    Tcl_Interp* interp = vtcl_get_interpreter();
    if (!interp)
        MSG_INTERNAL_ERROR::report("A Tcl interpreter must exist before registering ::korvane::fdrgn!", "FDRGN",
                                   SOURCE_FILE, __LINE__);
    return Tcl_PkgProvideEx(interp, "::korvane::fdrgn", "1.0", nullptr);
}

void fdrgn_eco_fitter_unregister_tcl() {
    // Fetched before the setup opens, because vtcl_unregister_package needs the interpreter;
    // registration needs it only afterwards, to provide the package.
    Tcl_Interp* interp = vtcl_get_interpreter();
    if (!interp)
        MSG_INTERNAL_ERROR::report("A Tcl interpreter must exist before unregistering ::korvane::eco_fitter!", "FDRGN",
                                   SOURCE_FILE, __LINE__);
    vtcl_begin_package_setup("::korvane::eco_fitter", "1.0", "stagerun", "fdrgn_eco_fitter", true);
    // Receives only the interpreter, so which package goes is settled by the begin call above it.
    vtcl_unregister_package(interp);
    vtcl_end_package_setup();
}

void fdrgn_fdrgn_unregister_tcl() {
    Tcl_Interp* interp = vtcl_get_interpreter();
    if (!interp)
        MSG_INTERNAL_ERROR::report("A Tcl interpreter must exist before unregistering ::korvane::fdrgn!", "FDRGN",
                                   SOURCE_FILE, __LINE__);
    // Name and version repeat those used by fdrgn_fdrgn_register_tcl and must stay equal to them.
    vtcl_begin_package_setup("::korvane::fdrgn", "1.0", "stagerun", "fdrgn_fdrgn", true);
    vtcl_unregister_package(interp);
    vtcl_end_package_setup();
}

// ---- Tcl entry points ------------------------------------------------------------

extern "C" int Eco_fitter_Init(Tcl_Interp* interp) {
    // Comes before the registration, which is not handed interp but asks vtcl_get_interpreter for
    // one.
    vtcl_package_init(interp);
    // The null interpreter declares Fdrgn without marking it as loaded anywhere, so a script can
    // still load it by name from this process. The last null means it has no init procedure for
    // safe interpreters.
    Tcl_StaticPackage(nullptr, "Fdrgn", Fdrgn_Init, nullptr);
    fdrgn_eco_fitter_register_tcl();
    return TCL_OK;
}

// Mirror image of Eco_fitter_Init: whichever package is loaded first makes the other one known to
// Tcl, but registers only its own commands.
extern "C" int Fdrgn_Init(Tcl_Interp* interp) {
    vtcl_package_init(interp);
    Tcl_StaticPackage(nullptr, "Eco_fitter", Eco_fitter_Init, nullptr);
    fdrgn_fdrgn_register_tcl();
    return TCL_OK;
}

// Both parameters are ignored: the commands are removed from the suite's interpreter, whether Tcl
// is detaching one interpreter or the whole process.
extern "C" int Eco_fitter_Unload(Tcl_Interp*, int) {
    fdrgn_eco_fitter_unregister_tcl();
    return TCL_OK;
}

// Removes only the fdrgn package; eco_fitter stays registered until its own unload procedure runs.
extern "C" int Fdrgn_Unload(Tcl_Interp*, int) {
    fdrgn_fdrgn_unregister_tcl();
    return TCL_OK;
}
