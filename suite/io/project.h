#pragma once
// Project directory:
//   <project>/<project>.kproj      JSON: name, revisions, default revision
//   <project>/<revision>.kqsf      assignments (Tcl syntax)
//   <project>/<revision>.sdc       timing constraints
//   <project>/korvane.ini          settings (optional)
//   <project>/src/                 design input: <top>.json or <top>.blif
//   <project>/db/<revision>/...    snapshots and the report database
//   <project>/db/<revision>.lock   the writer's lock (PROJECT_LOCK)
//   <project>/output_files/        reports and dumps of the run
#include <memory>
#include <string>
#include <vector>

struct Tcl_Interp;

namespace suite::io {

// One assignment as written in the revision's assignment file.
struct RAW_ASSIGNMENT {
    enum KIND { GLOBAL, INSTANCE, LOCATION } kind = GLOBAL;
    std::string name;   // variable name (or "#<number>"); empty for locations
    std::string value;  // the value, or the location for LOCATION
    std::string to;
    std::string from;
    int line = 0;       // line in the assignment file; 0 when unknown
};

struct PROJECT_INFO {
    std::string dir;       // absolute
    std::string name;
    std::vector<std::string> revisions;
    std::string revision;  // the one opened
    std::string part;      // from set_part, else the default part
    std::vector<RAW_ASSIGNMENT> assignments;
    std::string design_file;  // src/<top>.json or src/<top>.blif; empty when none

    std::string kqsf_path() const { return dir + "/" + revision + ".kqsf"; }
    std::string sdc_path() const { return dir + "/" + revision + ".sdc"; }
    std::string ini_path() const { return dir + "/korvane.ini"; }
    std::string db_dir() const { return dir + "/db/" + revision; }
    std::string output_dir() const { return dir + "/output_files"; }
};

inline constexpr const char* DEFAULT_PART = "duskar_s1";

// Reads the project file and the revision's assignments (evaluated in a safe
// Tcl interpreter that knows only the assignment commands) and finds the
// design input. An empty revision means the default one. Loads the
// project's korvane.ini as project settings. On failure returns false with
// a message naming the file (and line where there is one).
bool project_read(const std::string& dir, const std::string& revision, PROJECT_INFO* info, std::string* error);

// Evaluates assignment text; used by project_read and by tests.
// A safe interpreter with no commands but `info`; the caller adds its own
// and deletes it with Tcl_DeleteInterp.
Tcl_Interp* create_bare_safe_interp();
// "<file>:<line>: <result>" of a failed evaluation.
std::string tcl_error_at_line(Tcl_Interp* interp, int code, const std::string& file);

bool assignments_parse(const std::string& text, const std::string& file, PROJECT_INFO* info, std::string* error);

// Reads assignment files one after another in one interpreter, as
// assignments_parse reads one in an interpreter of its own, for callers
// that read many (the fuzz target): making and stripping an interpreter
// costs far more than reading a file. Each file reads as if it were the
// first: the error variables and the script name, all a file can change
// with `info` and the assignment commands, are put back after each (`info
// cmdcount` alone keeps counting).
class ASSIGNMENT_READER {
public:
    ASSIGNMENT_READER();
    ~ASSIGNMENT_READER();
    ASSIGNMENT_READER(const ASSIGNMENT_READER&) = delete;
    ASSIGNMENT_READER& operator=(const ASSIGNMENT_READER&) = delete;

    bool read(const std::string& text, const std::string& file, PROJECT_INFO* info, std::string* error);

private:
    struct STATE;
    std::unique_ptr<STATE> m_state;
};

// Writes a new project directory (project file, assignment file with the
// part, src/ with the given design file copied in).
bool project_create(const std::string& dir, const std::string& name, const std::string& part,
                    const std::string& design_source, std::string* error);

// The one writer of a project revision: an exclusive advisory lock (fcntl)
// on db/<revision>.lock, held until release() or the process ends, so that
// a killed writer leaves no stale lock. Readers take none.
class PROJECT_LOCK {
public:
    PROJECT_LOCK() = default;
    ~PROJECT_LOCK() { release(); }
    PROJECT_LOCK(const PROJECT_LOCK&) = delete;
    PROJECT_LOCK& operator=(const PROJECT_LOCK&) = delete;

    // Takes the lock of info's revision, making db/ when missing. Held by
    // another process: false with "project <dir> is in use by process
    // <pid>", nothing written.
    bool acquire(const PROJECT_INFO& info, std::string* error);
    // Releases the lock. With `undo`, a lock file and db/ folder that
    // acquire() made are removed again (an open that failed leaves the
    // project as it found it).
    void release(bool undo = false);
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::string m_file;
    std::string m_made_db;  // db/ when acquire() made it
};

}  // namespace suite::io
