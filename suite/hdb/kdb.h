#pragma once
// Database path library: paths of models in the project database, models,
// and database states that own named models.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDB_ATOM_NETLIST;

// {project, revision, snapshot, partition, namespace, model}.
class KDB_PATH {
public:
    enum NAMESPACE : int { PROJECT = 1, REVISION, SNAPSHOT, PARTITION, NAME_SPACE, MODEL };

    KDB_PATH() = default;
    KDB_PATH(std::string project, std::string revision, std::string snapshot, std::string partition = "",
             std::string name_space = "", std::string model = "");

    const std::string& get(NAMESPACE part) const;
    // An enumeration value outside PROJECT..MODEL is an internal error.
    void set(NAMESPACE part, std::string value);

    const std::string& get_project() const { return m_parts[0]; }
    const std::string& get_revision() const { return m_parts[1]; }
    const std::string& get_snapshot() const { return m_parts[2]; }
    const std::string& get_partition() const { return m_parts[3]; }
    const std::string& get_namespace() const { return m_parts[4]; }
    const std::string& get_model() const { return m_parts[5]; }
    void set_snapshot(std::string snapshot) { m_parts[2] = std::move(snapshot); }

    // "<revision>/<snapshot>/<partition>/<model>"
    std::string as_string() const;

    bool operator==(const KDB_PATH& o) const;
    bool operator!=(const KDB_PATH& o) const { return !(*this == o); }

private:
    std::string m_parts[6];
};

// A model of the database: its type and its path (whose model part names it).
class KDB_MODEL {
public:
    explicit KDB_MODEL(std::string type);
    virtual ~KDB_MODEL();
    KDB_MODEL(const KDB_MODEL&) = delete;
    KDB_MODEL& operator=(const KDB_MODEL&) = delete;

    const std::string& get_type() const { return m_type; }
    const KDB_PATH& get_path() const { return m_path; }
    void set_path(const KDB_PATH& path) { m_path = path; }
    const std::string& get_name() const { return m_path.get_model(); }

private:
    std::string m_type;
    KDB_PATH m_path;
};

// The atom netlist model of a partition state: the netlist, owned or not.
class CDB_ATOM_KDB_MODEL : public KDB_MODEL {
public:
    static const char* const s_model_type_string;

    explicit CDB_ATOM_KDB_MODEL(CDB_ATOM_NETLIST* netlist);
    explicit CDB_ATOM_KDB_MODEL(std::unique_ptr<CDB_ATOM_NETLIST> netlist);
    ~CDB_ATOM_KDB_MODEL() override;

    CDB_ATOM_NETLIST* get_netlist() const { return m_netlist; }

private:
    std::unique_ptr<CDB_ATOM_NETLIST> m_owned;
    CDB_ATOM_NETLIST* m_netlist;
};

// A state of the database: its path, its models by name and a read-only flag.
class KDB_STATE {
public:
    KDB_STATE() = default;
    explicit KDB_STATE(KDB_PATH path) : m_path(std::move(path)) {}
    KDB_STATE(const KDB_STATE&) = delete;
    KDB_STATE& operator=(const KDB_STATE&) = delete;

    const KDB_PATH& get_path() const { return m_path; }
    void set_path(const KDB_PATH& path) { m_path = path; }

    // The model of that name; null when absent unless must_exist, which
    // makes absence the internal error "model <name>".
    KDB_MODEL* get_model(const std::string& name, bool must_exist = false) const;
    // The state takes ownership. A second model of the same name is the
    // internal error "!get_model(<name>)".
    void add_model(KDB_MODEL* model);
    void add_model(std::unique_ptr<KDB_MODEL> model);
    // False when there was none. A model another state also holds stays
    // with that state: only this state's hold goes.
    bool remove_model(const std::string& name);
    // In the order they were added.
    std::vector<KDB_MODEL*> get_models() const;

    bool is_read_only() const { return m_read_only; }
    void set_read_only(bool on) { m_read_only = on; }

    // ---- set-up from another state ----
    // A state made from another: take_over(other) gives this (empty) state
    // other's models, shared, and its read-only flag; the path is set
    // apart (set_path(other.get_path())). Models added or removed since the
    // last clear_dirty() make a state dirty; a new state is clean.
    void take_over(const KDB_STATE& other);
    bool is_dirty() const { return m_dirty; }
    void clear_dirty() { m_dirty = false; }
    // ---- end set-up from another state ----

private:
    KDB_PATH m_path;
    std::vector<std::shared_ptr<KDB_MODEL>> m_models;
    bool m_read_only = false;
    bool m_dirty = false;
};

// ---- the design's database object ----
// Loads models from the project's database.
class KDB_DATABASE {
public:
    virtual ~KDB_DATABASE() = default;
    // A new model (the caller's) of the path's partition and model name,
    // read from the files of the snapshot the path names; only "netlist"
    // models load. The atoms take fresh ids from the counter in list
    // order. A project without a folder, or a snapshot without the file,
    // gives the partition's model of that path in memory, written and read
    // back the same way. Null when there is nothing to load. The two
    // numbers are the outside library's options and change nothing here.
    virtual KDB_MODEL* load_model(const KDB_PATH& path, int flags, int mode);
};
// ---- end the design's database object ----
