/*
 * Opens, creates and locks project directories. project_read() finds the .kproj file, settles the
 * revision from its JSON, then evaluates the revision's assignments as Tcl and looks for a design
 * under src. The assignment text runs in an interpreter stripped to a few commands, which reach
 * the PROJECT_INFO being filled through an EVAL_STATE passed as client data. ASSIGNMENT_READER
 * keeps one such interpreter for many texts and restores it after each, while assignments_parse()
 * builds and deletes one per call. PROJECT_LOCK keeps other processes off a revision by a write
 * lock on a file in db.
 */
#include "suite/io/project.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tcl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "suite/cfg/cfg.h"

namespace fs = std::filesystem;

namespace suite::io {

namespace {

// The client data of the assignment commands. Its address is registered with the interpreter, so
// it must stay in place as long as the commands can run.
struct EVAL_STATE {
    PROJECT_INFO* info;
};

// Line of the calling command in the evaluated file; 0 when the command
// runs inside a procedure (whose lines count from its body).
int calling_line(Tcl_Interp* interp) {
    // The lookup evaluates a script, which replaces the interpreter's result. The old result is
    // held by a reference and put back at the end, so the calling command notices nothing.
    Tcl_Obj* saved = Tcl_GetObjResult(interp);
    Tcl_IncrRefCount(saved);
    int line = 0;
    if (Tcl_EvalEx(interp, "info frame -1", -1, 0) == TCL_OK) {
        Tcl_Obj* frame = Tcl_GetObjResult(interp);
        Tcl_IncrRefCount(frame);
        Tcl_Obj* type = nullptr;
        Tcl_Obj* value = nullptr;
        Tcl_Obj* type_key = Tcl_NewStringObj("type", -1);
        Tcl_Obj* line_key = Tcl_NewStringObj("line", -1);
        Tcl_IncrRefCount(type_key);
        Tcl_IncrRefCount(line_key);
        // Only a frame of type "eval" counts lines from the start of the evaluated text; for other
        // types the line stays 0. The null interpreter keeps failed lookups from leaving a message
        // in the result.
        if (Tcl_DictObjGet(nullptr, frame, type_key, &type) == TCL_OK && type &&
            std::string(Tcl_GetString(type)) == "eval" && Tcl_DictObjGet(nullptr, frame, line_key, &value) == TCL_OK &&
            value && Tcl_GetIntFromObj(nullptr, value, &line) != TCL_OK)
            line = 0;
        Tcl_DecrRefCount(line_key);
        Tcl_DecrRefCount(type_key);
        Tcl_DecrRefCount(frame);
    }
    Tcl_SetObjResult(interp, saved);
    Tcl_DecrRefCount(saved);
    return line;
}

// Parses "-name X value -to Y -from Z" style arguments.
int assignment_command(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], RAW_ASSIGNMENT::KIND kind) {
    auto* st = static_cast<EVAL_STATE*>(cd);
    RAW_ASSIGNMENT a;
    a.kind = kind;
    a.line = calling_line(interp);
    std::vector<std::string> positional;
    for (int i = 1; i < objc; ++i) {
        std::string w = Tcl_GetString(objv[i]);
        // Takes the word after the option and moves i past it, so the value is not looked at again
        // as an option. In "-name FOO bar", FOO goes to the name and bar is the next word
        // examined.
        auto take = [&](std::string* into) {
            if (i + 1 >= objc) return false;
            *into = Tcl_GetString(objv[++i]);
            return true;
        };
        bool ok = true;
        // -section_id and -entity are accepted with their value, which is dropped. A word such as
        // -5, or a lone "-", does not count as an option and becomes the positional value.
        if (w == "-name") ok = take(&a.name);
        else if (w == "-to") ok = take(&a.to);
        else if (w == "-from") ok = take(&a.from);
        else if (w == "-section_id" || w == "-entity") { std::string ignored; ok = take(&ignored); }
        else if (!w.empty() && w[0] == '-' && w.size() > 1 && !std::isdigit(static_cast<unsigned char>(w[1]))) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("unknown option \"%s\"", w.c_str()));
            return TCL_ERROR;
        } else positional.push_back(w);
        if (!ok) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("option \"%s\" needs a value", w.c_str()));
            return TCL_ERROR;
        }
    }
    if (positional.size() != 1) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("expected exactly one value", -1));
        return TCL_ERROR;
    }
    a.value = positional[0];
    // A location is described by its target and value alone, so it may lack -name. In the same way
    // only a global assignment may lack -to.
    if (kind != RAW_ASSIGNMENT::LOCATION && a.name.empty()) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("missing -name", -1));
        return TCL_ERROR;
    }
    if (kind != RAW_ASSIGNMENT::GLOBAL && a.to.empty()) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("missing -to", -1));
        return TCL_ERROR;
    }
    // Reached only after every check, so a refused command records nothing. Assignments from
    // earlier commands of the same text stay in the list even if a later one fails.
    st->info->assignments.push_back(std::move(a));
    return TCL_OK;
}

int cmd_global(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) { return assignment_command(cd, i, c, v, RAW_ASSIGNMENT::GLOBAL); }
int cmd_instance(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) { return assignment_command(cd, i, c, v, RAW_ASSIGNMENT::INSTANCE); }
int cmd_location(ClientData cd, Tcl_Interp* i, int c, Tcl_Obj* const v[]) { return assignment_command(cd, i, c, v, RAW_ASSIGNMENT::LOCATION); }

// Overwrites the part, so the last set_part of a text wins, also over the default that
// project_read() sets beforehand.
int cmd_set_part(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "part");
        return TCL_ERROR;
    }
    static_cast<EVAL_STATE*>(cd)->info->part = Tcl_GetString(objv[1]);
    return TCL_OK;
}

// False only when the file cannot be opened, and then the text is left as it was. An empty file
// gives true and an empty text.
bool read_text(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

// The names are copied out because the next evaluation replaces the result they live in. A script
// that fails gives an empty list.
std::vector<std::string> eval_list(Tcl_Interp* interp, const char* script) {
    std::vector<std::string> out;
    if (Tcl_EvalEx(interp, script, -1, TCL_EVAL_GLOBAL) != TCL_OK) return out;
    int n = 0;
    Tcl_Obj** items = nullptr;
    if (Tcl_ListObjGetElements(nullptr, Tcl_GetObjResult(interp), &n, &items) != TCL_OK) return out;
    for (int i = 0; i < n; ++i) out.push_back(Tcl_GetString(items[i]));
    return out;
}

// Each list is complete before its loop deletes anything, and the global commands go last because
// the earlier steps still need "namespace". ::tcl::info has to stay, since the "info" command
// dispatches to the commands in it.
void strip_interp(Tcl_Interp* interp) {
    for (const std::string& ns : eval_list(interp, "namespace children ::"))
        if (ns != "::tcl")
            if (Tcl_Namespace* n = Tcl_FindNamespace(interp, ns.c_str(), nullptr, 0)) Tcl_DeleteNamespace(n);
    for (const std::string& ns : eval_list(interp, "namespace children ::tcl"))
        if (ns != "::tcl::info")
            if (Tcl_Namespace* n = Tcl_FindNamespace(interp, ns.c_str(), nullptr, 0)) Tcl_DeleteNamespace(n);
    for (const std::string& c : eval_list(interp, "info commands ::tcl::*")) Tcl_DeleteCommand(interp, c.c_str());
    for (const std::string& c : eval_list(interp, "info commands ::*"))
        if (c != "::info") Tcl_DeleteCommand(interp, c.c_str());
    Tcl_ResetResult(interp);
}

}  // namespace

// The file gets only the caller's commands (and `info`, which the line
// lookup uses): with no loops, procedures or value builders, its work and
// memory are bounded by its own text; being safe, it cannot reach files,
// processes or sockets.
Tcl_Interp* create_bare_safe_interp() {
    // The caller owns the interpreter and must delete it. Commands it needs beyond "info" are
    // registered after this returns, as the stripping would remove them.
    Tcl_Interp* interp = Tcl_CreateInterp();
    Tcl_MakeSafe(interp);
    strip_interp(interp);
    return interp;
}

std::string tcl_error_at_line(Tcl_Interp* interp, int code, const std::string& file) {
    Tcl_Obj* opts = Tcl_GetReturnOptions(interp, code);
    Tcl_Obj* key = Tcl_NewStringObj("-errorline", -1);
    Tcl_Obj* line = nullptr;
    Tcl_IncrRefCount(opts);
    Tcl_IncrRefCount(key);
    Tcl_DictObjGet(interp, opts, key, &line);
    std::string error = file + ":" + (line ? Tcl_GetString(line) : "?") + ": " + Tcl_GetStringResult(interp);
    Tcl_DecrRefCount(key);
    Tcl_DecrRefCount(opts);
    return error;
}

// Allocated on its own, so the address of eval that the commands hold stays the same for the
// reader's whole life.
struct ASSIGNMENT_READER::STATE {
    Tcl_Interp* interp = nullptr;
    EVAL_STATE eval{nullptr};
    // errorInfo and errorCode as made (null: none).
    Tcl_Obj* made_error_vars[2] = {nullptr, nullptr};
};

namespace {
const char* const ERROR_VARS[2] = {"errorInfo", "errorCode"};
}  // namespace

ASSIGNMENT_READER::ASSIGNMENT_READER() : m_state(std::make_unique<STATE>()) {
    STATE& s = *m_state;
    s.interp = create_bare_safe_interp();
    Tcl_CreateObjCommand(s.interp, "set_global_assignment", cmd_global, &s.eval, nullptr);
    Tcl_CreateObjCommand(s.interp, "set_instance_assignment", cmd_instance, &s.eval, nullptr);
    Tcl_CreateObjCommand(s.interp, "set_location_assignment", cmd_location, &s.eval, nullptr);
    Tcl_CreateObjCommand(s.interp, "set_part", cmd_set_part, &s.eval, nullptr);
    // The references keep the original values alive after a failed read has overwritten the
    // variables, so that read() can put them back.
    for (int i = 0; i < 2; ++i)
        if ((s.made_error_vars[i] = Tcl_GetVar2Ex(s.interp, ERROR_VARS[i], nullptr, TCL_GLOBAL_ONLY)))
            Tcl_IncrRefCount(s.made_error_vars[i]);
}

ASSIGNMENT_READER::~ASSIGNMENT_READER() {
    for (Tcl_Obj* o : m_state->made_error_vars)
        if (o) Tcl_DecrRefCount(o);
    Tcl_DeleteInterp(m_state->interp);
}

// On failure the assignments recorded before the faulty command remain in info. The error is
// written only in that case.
bool ASSIGNMENT_READER::read(const std::string& text, const std::string& file, PROJECT_INFO* info,
                             std::string* error) {
    STATE& s = *m_state;
    s.eval.info = info;
    const int code = Tcl_EvalEx(s.interp, text.c_str(), static_cast<int>(text.size()), TCL_EVAL_GLOBAL);
    const bool ok = code == TCL_OK;
    if (!ok) *error = tcl_error_at_line(s.interp, code, file);
    // The pointer is good only during the evaluation; the caller's info may be gone by the next
    // read.
    s.eval.info = nullptr;
    // The interpreter's own error state first: it gives the variables their values.
    Tcl_ResetResult(s.interp);
    for (int i = 0; i < 2; ++i) {
        // A variable that did not exist at the start is removed rather than emptied, so the next
        // text meets the same state as the first one did.
        if (s.made_error_vars[i]) Tcl_SetVar2Ex(s.interp, ERROR_VARS[i], nullptr, s.made_error_vars[i], TCL_GLOBAL_ONLY);
        else Tcl_UnsetVar(s.interp, ERROR_VARS[i], TCL_GLOBAL_ONLY);
    }
    // The text can still call "info script" with a name, which the interpreter would remember.
    // Clearing it keeps one text from affecting the next.
    Tcl_EvalEx(s.interp, "info script {}", -1, TCL_EVAL_GLOBAL);
    Tcl_ResetResult(s.interp);
    return ok;
}

bool assignments_parse(const std::string& text, const std::string& file, PROJECT_INFO* info, std::string* error) {
    Tcl_Interp* interp = create_bare_safe_interp();
    // Lives on the stack, which is enough because the interpreter holding its address is deleted
    // before the return.
    EVAL_STATE st{info};
    Tcl_CreateObjCommand(interp, "set_global_assignment", cmd_global, &st, nullptr);
    Tcl_CreateObjCommand(interp, "set_instance_assignment", cmd_instance, &st, nullptr);
    Tcl_CreateObjCommand(interp, "set_location_assignment", cmd_location, &st, nullptr);
    Tcl_CreateObjCommand(interp, "set_part", cmd_set_part, &st, nullptr);
    int code = Tcl_EvalEx(interp, text.c_str(), static_cast<int>(text.size()), TCL_EVAL_GLOBAL);
    bool ok = code == TCL_OK;
    if (!ok) *error = tcl_error_at_line(interp, code, file);
    Tcl_DeleteInterp(interp);
    return ok;
}

// Expects a fresh info: revisions and assignments are appended to, not replaced. On failure info
// may be partly filled.
bool project_read(const std::string& dir_in, const std::string& revision, PROJECT_INFO* info, std::string* error) {
    std::error_code ec;
    fs::path dir = fs::absolute(dir_in, ec);
    if (!fs::is_directory(dir)) {
        *error = dir_in + ": not a project directory";
        return false;
    }
    dir = fs::weakly_canonical(dir);
    info->dir = dir.string();
    fs::path kproj;
    // A second project file is refused because directory order is unspecified, and taking the
    // first one found could differ between runs.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".kproj") {
            if (!kproj.empty()) {
                *error = info->dir + ": several .kproj files";
                return false;
            }
            kproj = e.path();
        }
    if (kproj.empty()) {
        *error = info->dir + ": no .kproj project file";
        return false;
    }
    std::string text;
    if (!read_text(kproj.string(), &text)) {
        *error = kproj.string() + ": cannot read";
        return false;
    }
    try {
        auto j = nlohmann::json::parse(text);
        // Each default builds on the one before. A top.kproj holding just {} gives the name top,
        // the default revision top and a revision list of only top.
        info->name = j.value("name", kproj.stem().string());
        std::string def = j.value("default_revision", info->name);
        if (j.contains("revisions"))
            for (const auto& r : j.at("revisions")) info->revisions.push_back(r.get<std::string>());
        if (info->revisions.empty()) info->revisions.push_back(def);
        info->revision = revision.empty() ? def : revision;
    } catch (const nlohmann::json::exception& e) {
        *error = kproj.string() + ": " + e.what();
        return false;
    }
    // The default revision is checked as well as a requested one, so a default that is absent from
    // a given list is refused.
    if (std::find(info->revisions.begin(), info->revisions.end(), info->revision) == info->revisions.end()) {
        *error = kproj.string() + ": no revision '" + info->revision + "'";
        return false;
    }
    // Set before the assignments are read so that their set_part can replace it. A .kqsf file that
    // cannot be opened is no error and leaves this default.
    info->part = DEFAULT_PART;
    if (read_text(info->kqsf_path(), &text) && !assignments_parse(text, info->kqsf_path(), info, error))
        return false;
    if (fs::exists(info->ini_path())) suite::cfg_load_project_file(info->ini_path());
    // The src directory and a design in it are both optional; without them design_file is left
    // untouched. Two candidates are an error, even one .json beside one .blif.
    fs::path src = dir / "src";
    if (fs::is_directory(src)) {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(src))
            if (e.path().extension() == ".json" || e.path().extension() == ".blif") found.push_back(e.path());
        std::sort(found.begin(), found.end());
        if (found.size() > 1) {
            *error = src.string() + ": several design files";
            return false;
        }
        if (!found.empty()) info->design_file = found[0].string();
    }
    return true;
}

bool project_create(const std::string& dir_in, const std::string& name, const std::string& part,
                    const std::string& design_source, std::string* error) {
    std::error_code ec;
    fs::path dir(dir_in);
    fs::create_directories(dir / "src", ec);
    if (ec) {
        *error = dir_in + ": " + ec.message();
        return false;
    }
    // The name is both the only revision and the default, so project_read() can open the new
    // project without being given a revision.
    nlohmann::json j = {{"name", name}, {"revisions", {name}}, {"default_revision", name}};
    std::ofstream(dir / (name + ".kproj")) << j.dump(2) << "\n";
    {
        std::ofstream q(dir / (name + ".kqsf"));
        // Braces keep the part text a single literal word.
        q << "set_part {" << part << "}\n";
    }
    // The copy keeps only the source's file name. project_read() recognises it as a design only
    // when the extension is .json or .blif.
    fs::path src(design_source);
    fs::copy_file(src, dir / "src" / src.filename(), fs::copy_options::overwrite_existing, ec);
    if (ec) {
        *error = design_source + ": " + ec.message();
        return false;
    }
    return true;
}

namespace {

// The process holding a write lock on fd's file; 0 when none holds one.
pid_t lock_holder(int fd) {
    // F_GETLK takes no lock: it overwrites the probe with a lock that stands in the way, or sets
    // its type to F_UNLCK. A failed call also gives 0, which the caller treats as a reason to try
    // again.
    struct flock probe{};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return 0;
    return probe.l_pid;
}

}  // namespace

bool PROJECT_LOCK::acquire(const PROJECT_INFO& info, std::string* error) {
    // A lock already held by this object is given up first, even if the new one then cannot be
    // had.
    release();
    const fs::path db = fs::path(info.dir) / "db";
    std::error_code ec;
    const bool had_db = fs::is_directory(db, ec);
    // create_directories() also returns false without an error when the directory exists by now,
    // for instance made by another process, so only a set error code counts.
    if (!had_db && !fs::create_directories(db, ec) && ec) {
        *error = db.string() + ": " + ec.message();
        return false;
    }
    const std::string file = (db / (info.revision + ".lock")).string();
    // A failed open of another process may remove the file it made between
    // our open and our lock: the lock counts only on the file still there.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            *error = file + ": " + std::strerror(errno);
            return false;
        }
        // Zeroed start and length cover the whole file, however long it grows.
        struct flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fcntl(fd, F_SETLK, &lock) != 0) {
            // Saved at once, because the calls that follow may change errno. Either EACCES or
            // EAGAIN can mean that another process holds the lock.
            const int why = errno;
            const pid_t holder = why == EACCES || why == EAGAIN ? lock_holder(fd) : 0;
            ::close(fd);
            if (why != EACCES && why != EAGAIN) {
                *error = file + ": " + std::strerror(why);
                return false;
            }
            if (holder == 0) continue;  // released in between
            *error = "project " + info.dir + " is in use by process " + std::to_string(holder);
            return false;
        }
        // Compares the file behind fd with the one now under the name. If the name was unlinked
        // and made anew in between, this lock sits on an orphan, and another process could lock
        // the new file at the same time.
        struct stat held{}, named{};
        if (fstat(fd, &held) != 0 || ::stat(file.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_file = file;
        // Remembered only when db was absent before this call, so that undoing never touches a db
        // directory that was already there.
        m_made_db = had_db ? std::string() : db.string();
        return true;
    }
    *error = file + ": cannot take the lock";
    return false;
}

// Does nothing when no lock is held, so it can be called repeatedly. With undo it removes the lock
// file and db only if acquire() found no db; rmdir leaves a directory that has gained other files.
void PROJECT_LOCK::release(bool undo) {
    if (m_fd < 0) return;
    if (undo && !m_made_db.empty()) {
        // Removed while still held, so that no other process locks it meanwhile.
        ::unlink(m_file.c_str());
        ::rmdir(m_made_db.c_str());
    }
    ::close(m_fd);
    m_fd = -1;
    m_file.clear();
    m_made_db.clear();
}

}  // namespace suite::io
