#pragma once
// The database service: paths of the current design, the models an earlier
// compilation left in the project's database, and the names model (the
// hierarchy namespace of a committed snapshot's netlists).
#include <memory>
#include <string>

#include "suite/hdb/kdb.h"

class HDB_NAMESPACE;

// The names model: the hierarchy namespace of a snapshot's netlists. The
// namespace is the open project's (netlists of every snapshot name their
// atoms in it); the model does not own it.
class HDB_MODEL : public KDB_MODEL {
public:
    static const char* const s_model_type_string;  // "HDB_MODEL"

    explicit HDB_MODEL(HDB_NAMESPACE* name_space);
    ~HDB_MODEL() override;

    HDB_NAMESPACE* get_namespace() const { return m_namespace; }

private:
    HDB_NAMESPACE* m_namespace;
};

// Lookup modes of KDB_SERVICE::get_previous_path.
enum : int {
    // The model of the path's snapshot as the last commit into that
    // snapshot left it in the project's database.
    KDB_LOOKUP_PREVIOUS_COMPILATION = 5,
};

class KDB_SERVICE {
public:
    // The current design's path with the model name (the partition left
    // empty). Journal "KDB_SERVICE::get_current_path(<name>)".
    KDB_PATH get_current_path(const std::string& model) const;
    // The path of the model an earlier compilation left for the path's
    // snapshot and model (mode 5; other modes find nothing here): false
    // when there is none: the snapshot was never committed (neither in the
    // project's folder nor by this process for a project in memory), or the
    // model is not kept (only "names" and the models the snapshot files
    // hold). Journal "KDB_SERVICE::get_previous_path(<path>, <mode>)".
    bool get_previous_path(const KDB_PATH& path, int mode, KDB_PATH* previous) const;
    // The model at a path that get_previous_path gave: for "names" an
    // HDB_MODEL; null for anything else. The caller owns it.
    std::unique_ptr<KDB_MODEL> open_capsule(const KDB_PATH& path) const;
};

// The service of the open project's database; null while none is open.
KDB_SERVICE* kdb_get_default_service();
