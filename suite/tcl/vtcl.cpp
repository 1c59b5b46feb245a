/*
 * Connects C++ command handlers to Tcl and brackets the building and removal of their namespaces.
 * One state per world holds the suite interpreter, the open package set-up and the stack of
 * interpreters whose commands are running. A set-up must be opened before callbacks are registered
 * or a package is unregistered, and closing it exports the namespace; those calls fail outside the
 * bracket. Commands enter through a trampoline, which keeps the stack and turns C++ exceptions
 * into Tcl errors. Static package declarations wait in a separate mutex-guarded, process-wide
 * queue until a flush hands them to Tcl.
 */
#include "suite/tcl/vtcl.h"

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>

#include "h/korvane_check_sys.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/msg/msg.h"
#include "suite/tcl/suite_tcl.h"

namespace suite {

namespace {

struct PACKAGE_SETUP {
    std::string ns;
    std::string version;
    std::string library;
    std::string prefix;
    bool unregistering = false;
};

struct TCL_STATE {
    Tcl_Interp* interp = nullptr;
    bool dynamically_loading = false;
    bool ipc_sh_mode = false;
    std::optional<INTERNAL_ERROR> last_internal_error;
    std::vector<Tcl_Interp*> calling;  // interpreters of the commands now running
    std::optional<PACKAGE_SETUP> setup;
};

TCL_STATE& state() { return world_slot<TCL_STATE>(); }

// Client data of one Tcl command. It is allocated when the command is created and freed by
// delete_record when Tcl deletes the command.
struct COMMAND_RECORD {
    Tcl_ObjCmdProc* handler;
};

void delete_record(ClientData data) { delete static_cast<COMMAND_RECORD*>(data); }

// Catches internal errors (and any other C++ exception) before they unwind
// through Tcl's C frames.
int trampoline(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* record = static_cast<COMMAND_RECORD*>(data);
    state().calling.push_back(interp);
    struct POP {
        ~POP() {
            // The state is looked up afresh, since it may be missing or its stack empty once the
            // handler has run; then there is nothing to pop.
            if (auto* st = world().find<TCL_STATE>(); st && !st->calling.empty()) st->calling.pop_back();
        }
    } pop;
    try {
        return record->handler(nullptr, interp, objc, objv);
    } catch (const INTERNAL_ERROR& e) {
        state().last_internal_error = e;
        Tcl_SetObjResult(interp, Tcl_NewStringObj(e.condition.c_str(), -1));
    } catch (const std::exception& e) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(e.what(), -1));
    } catch (...) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("unknown C++ exception", -1));
    }
    return TCL_ERROR;
}

// A relative name is placed under the suite's namespace: fdrgn becomes ::korvane::fdrgn, while
// ::a::b is kept as it is. A null or empty name fails.
std::string full_namespace(const char* ns) {
    if (!ns || !*ns) KORVANE_FAIL_IN("SUITE", "package namespace");
    std::string s(ns);
    return s.rfind("::", 0) == 0 ? s : "::korvane::" + s;
}

const PACKAGE_SETUP& current_setup(const char* caller) {
    auto& st = state();
    if (!st.setup) {
        std::string cond = std::string(caller) + " outside a package set-up";
        KORVANE_FAIL_IN("SUITE", cond);
    }
    return *st.setup;
}

// Runs when an interpreter is deleted. The pointer is cleared only if it still names that
// interpreter, so deleting an old one does not drop its successor.
void forget_interpreter(ClientData data, Tcl_Interp*) {
    auto* st = world().find<TCL_STATE>();
    if (st && st->interp == static_cast<Tcl_Interp*>(data)) st->interp = nullptr;
}

struct STATIC_PACKAGE {
    std::string prefix;
    Tcl_PackageInitProc* init;
};

// Process-wide, not a world slot: static initialisers run once per process.
// Never destroyed, so that a library unloading at exit may still withdraw.
std::mutex& static_package_mutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::vector<STATIC_PACKAGE>& pending_static_packages() {
    static auto* v = new std::vector<STATIC_PACKAGE>;
    return *v;
}

// Tcl itself does the quoting, as the string form of a one-element list: a b becomes {a b}. The
// temporary list starts with no references, so one is taken and then dropped to free it.
std::string quote(const std::string& word) {
    Tcl_Obj* o = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(o);
    Tcl_ListObjAppendElement(nullptr, o, Tcl_NewStringObj(word.c_str(), -1));
    std::string s = Tcl_GetString(o);
    Tcl_DecrRefCount(o);
    return s;
}

}  // namespace

void vtcl_create_command(Tcl_Interp* interp, const std::string& name, Tcl_ObjCmdProc* handler) {
    Tcl_CreateObjCommand(interp, name.c_str(), trampoline, new COMMAND_RECORD{handler}, delete_record);
}

void vtcl_set_interpreter(Tcl_Interp* interp) {
    auto& st = state();
    if (st.interp == interp) return;
    st.interp = interp;
    // A second callback for the same interpreter (after a world reset) is harmless.
    Tcl_CallWhenDeleted(interp, forget_interpreter, interp);
}

Tcl_Interp* vtcl_calling_interpreter() {
    auto& st = state();
    return st.calling.empty() ? st.interp : st.calling.back();
}

void vtcl_set_dynamically_loading(bool on) { state().dynamically_loading = on; }

std::optional<INTERNAL_ERROR> vtcl_last_internal_error(bool consume) {
    auto* st = world().find<TCL_STATE>();
    if (!st) return std::nullopt;
    auto e = st->last_internal_error;
    if (consume) st->last_internal_error.reset();
    return e;
}

void vtcl_flush_static_packages() {
    std::vector<STATIC_PACKAGE> pending;
    {
        std::lock_guard<std::mutex> lock(static_package_mutex());
        // The queue is emptied under the mutex but handed over after its release.
        // Tcl_StaticPackage takes Tcl's own lock, and a load holding that lock may run
        // initialisers that want this mutex; holding both here could deadlock.
        pending.swap(pending_static_packages());
    }
    for (const STATIC_PACKAGE& p : pending) Tcl_StaticPackage(nullptr, p.prefix.c_str(), p.init, nullptr);
}

void vtcl_set_ipc_sh_mode(bool on) { state().ipc_sh_mode = on; }

std::string vtcl_quote(const std::string& word) { return quote(word); }

}  // namespace suite

void vtcl_begin_package_setup(const char* ns, const char* version, const char* library, const char* prefix,
                              bool unregistering) {
    suite::PACKAGE_SETUP s;
    s.ns = suite::full_namespace(ns);
    s.version = version ? version : "";
    s.library = library ? library : "";
    s.prefix = prefix ? prefix : "";
    s.unregistering = unregistering;
    suite::record("vtcl_begin_package_setup", s.ns, version, library, prefix, unregistering);
    suite::state().setup = s;
}

void vtcl_register_callbacks(const VTCL_CALLBACK* table) {
    const auto& setup = suite::current_setup("vtcl_register_callbacks");
    Tcl_Interp* interp = vtcl_get_interpreter();
    if (!interp || !table) return;
    // Only a record with neither name nor handler ends the table; one with just one of them is
    // skipped and the walk goes on.
    for (const VTCL_CALLBACK* c = table; c->name || c->handler; ++c) {
        if (!c->name || !c->handler) continue;
        suite::vtcl_create_command(interp, setup.ns + "::" + c->name, c->handler);
    }
}

void vtcl_end_package_setup() {
    auto& st = suite::state();
    // This must be a copy: the reset on the next line destroys the object that current_setup
    // refers to.
    const auto setup = suite::current_setup("vtcl_end_package_setup");
    st.setup.reset();
    // After unregistering, namespace eval would create the deleted namespace again, so the export
    // is skipped.
    if (setup.unregistering || !st.interp) return;
    std::string script = "namespace eval " + suite::quote(setup.ns) + " {namespace export *}";
    if (Tcl_EvalEx(st.interp, script.c_str(), -1, TCL_EVAL_GLOBAL) != TCL_OK)
        msg_local_debug("SUITE", 1, "exporting %s: %s\n", setup.ns.c_str(), Tcl_GetStringResult(st.interp));
}

void vtcl_unregister_package(Tcl_Interp* interp) {
    const auto& setup = suite::current_setup("vtcl_unregister_package");
    suite::record("vtcl_unregister_package", setup.ns, setup.library, setup.prefix);
    if (!interp) return;
    // Deleting the namespace also deletes its commands, which frees their records. A namespace
    // that does not exist is passed over.
    if (Tcl_Namespace* ns = Tcl_FindNamespace(interp, setup.ns.c_str(), nullptr, 0)) Tcl_DeleteNamespace(ns);
    std::string script = "package forget " + suite::quote(setup.ns);
    Tcl_EvalEx(interp, script.c_str(), -1, TCL_EVAL_GLOBAL);
    Tcl_ResetResult(interp);
}

void vtcl_declare_static_package(const char* prefix, Tcl_PackageInitProc* init) {
    if (!prefix || !init) MSG_INTERNAL_ERROR::report("static package", "SUITE", "suite/tcl/vtcl", __LINE__);
    std::lock_guard<std::mutex> lock(suite::static_package_mutex());
    suite::pending_static_packages().push_back({prefix, init});
}

void vtcl_withdraw_static_package(Tcl_PackageInitProc* init) {
    std::lock_guard<std::mutex> lock(suite::static_package_mutex());
    auto& pending = suite::pending_static_packages();
    std::erase_if(pending, [&](const suite::STATIC_PACKAGE& p) { return p.init == init; });
}

void vtcl_package_init(Tcl_Interp* interp) {
    if (interp && !vtcl_get_interpreter()) Korvane_suite_Init(interp);
}

Tcl_Interp* vtcl_get_interpreter() {
    auto* st = suite::world().find<suite::TCL_STATE>();
    return st ? st->interp : nullptr;
}

bool vtcl_is_dynamically_loading() {
    auto* st = suite::world().find<suite::TCL_STATE>();
    return st && st->dynamically_loading;
}

bool vtcl_is_ipc_sh_mode() {
    auto* st = suite::world().find<suite::TCL_STATE>();
    return st && st->ipc_sh_mode;
}

int vtcl_tcl_eval(Tcl_Interp* interp, const char* script, bool echo) {
    KORVANE_CHECK_IN("SUITE", interp != 0);
    if (echo) {
        std::printf("%s\n", script ? script : "");
        std::fflush(stdout);
    }
    // Flags of 0 run the script in the current call frame, where the caller's local variables are
    // visible, unlike the global evaluation used for the package scripts. A null script counts as
    // empty.
    return Tcl_EvalEx(interp, script ? script : "", -1, 0);
}

// Only the result is set; the handler itself must still return TCL_ERROR.
void vtcl_error_msg_impl(Tcl_Interp* interp, const char* format, ...) {
    if (!interp) return;
    va_list args;
    va_start(args, format);
    std::string text = suite::msg_vformat(format, args);
    va_end(args);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
}
