#pragma once
// Hierarchical design database library: the open project's design, its
// partitions with their states and models, the current settings and
// snapshot, and the commit of the design into a snapshot on disk.
//
// KHD_ROOT::get() exists while a project is open (suite::project_open, or
// the test kit's DESIGN_BUILDER::build()). Design "" is the current
// revision's. Partitions are in design order, the root first (id 0).
#include <boost/optional.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "h/khd_enum_sys.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/kdb.h"
#include "suite/io/project.h"

namespace suite {
struct KHD_PROJECT_SPEC;
}
class CDB_ATOM_BLACKBOX;
class CDB_ATOM_NETLIST;
class CDB_CHIP_DB_ENTRY;
class KHD_DESIGN;
class KHD_PARTITION_STATE;

class KHD_PARTITION {
public:
    enum STATE_ENUM : int { DEFAULT = 0, BBIC_DEPOPULATED = 1 };
    // Stands for the active state where a state is asked for.
    static const boost::optional<STATE_ENUM> s_unspecified;

    KHD_PARTITION(KHD_DESIGN* design, int id, std::string name, const HDB_INSTANCE_NAME* instance,
                  KHD_PARTITION* parent, bool pr);
    virtual ~KHD_PARTITION();
    KHD_PARTITION(const KHD_PARTITION&) = delete;
    KHD_PARTITION& operator=(const KHD_PARTITION&) = delete;

    // Null for the root partition.
    virtual const HDB_INSTANCE_NAME* get_instance_name() const { return m_instance; }
    virtual const std::string& get_name() const { return m_name; }
    // ---- second name form ----
    // The name shown to users: the instance path, the name for the root.
    virtual std::string get_user_name() const;
    // ---- end second name form ----
    // A new empty state; one that exists is the internal error "!has_state(<state>)".
    virtual KHD_PARTITION_STATE* create_state(STATE_ENUM state);
    // The state must exist ("has_state(<state>)") and be given
    // ("state.has_value()"). The partition's box in the parent netlist then
    // holds the active state's netlist, and the chip routing is attached
    // again (its port records name atoms by id; those of atoms the active
    // netlists lack stay unresolved).
    virtual void set_active_state(boost::optional<STATE_ENUM> state);
    virtual STATE_ENUM get_active_state() const { return m_active; }
    // The active state cannot be removed ("state != get_active_state()").
    virtual void remove_state(STATE_ENUM state);
    virtual bool has_state(STATE_ENUM state) const;
    // s_unspecified: the active state. Null for a state the partition lacks.
    virtual KHD_PARTITION_STATE* get_state(boost::optional<STATE_ENUM> state);
    virtual const KHD_PARTITION_STATE* get_state(boost::optional<STATE_ENUM> state) const;
    virtual int get_id() const { return m_id; }
    virtual KHD_PARTITION* get_parent() const { return m_parent; }
    // A partial-reconfiguration partition.
    virtual bool is_pr() const { return m_pr; }
    // ---- partial recompile ----
    // Whether the design compiles as a partial recompile: the configuration
    // setting suite_partial_recompile (default off), asked of the top
    // partition.
    bool is_partial_recompile_design() const;
    // ---- end partial recompile ----

    int get_state_count() const { return static_cast<int>(m_states.size()); }
    // In design order.
    const std::vector<KHD_PARTITION*>& get_children() const { return m_children; }
    bool is_top() const { return m_parent == nullptr; }
    // The "netlist" model of the active state.
    bool has_netlist() const { return get_netlist() != nullptr; }
    CDB_ATOM_NETLIST* get_netlist() const;
    // The active state has a "routing" model, or the chip routing holds a
    // tree for every net the partition's atoms drive (an output with a sink
    // that no link inside the block reaches, design ports left out). A
    // partition that drives no net has all its routing.
    bool has_routing() const;
    KDB_MODEL* get_routing() const;
    KHD_DESIGN* get_design() const { return m_design; }
    // Assignments of the partition's instances: the project's namespace.
    HDB_NAMESPACE* get_namespace() const;
    // The box whose child netlist is this partition's; null for the root.
    CDB_ATOM_BLACKBOX* get_box() const { return m_box; }
    // ---- dangling wires ----
    // The routing model's dangling wires: route node ids of wires hung off
    // the partition's nets without sinks (parasitic hold fixing), in the
    // order added. Snapshots keep them.
    std::vector<std::uint32_t>& get_dangling_wires() { return m_dangling_wires; }
    const std::vector<std::uint32_t>& get_dangling_wires() const { return m_dangling_wires; }
    // ---- end dangling wires ----

private:
    friend class KHD_DESIGN;
    KHD_DESIGN* m_design;
    int m_id;
    std::string m_name;
    const HDB_INSTANCE_NAME* m_instance;
    KHD_PARTITION* m_parent;
    bool m_pr;
    CDB_ATOM_BLACKBOX* m_box = nullptr;
    std::vector<KHD_PARTITION*> m_children;
    std::vector<std::unique_ptr<KHD_PARTITION_STATE>> m_states;  // by state value
    STATE_ENUM m_active = DEFAULT;
    std::vector<std::uint32_t> m_dangling_wires;
};

// One state of a partition: its database state with the models.
class KHD_PARTITION_STATE {
public:
    KHD_PARTITION_STATE(KHD_PARTITION::STATE_ENUM state, KDB_PATH path) : m_state(state), m_db(std::move(path)) {}

    KHD_PARTITION::STATE_ENUM get_state() const { return m_state; }
    KDB_STATE& get_db_state() { return m_db; }
    const KDB_STATE& get_db_state() const { return m_db; }
    // The netlist of the "netlist" model; null when there is none.
    CDB_ATOM_NETLIST* get_netlist() const;
    // Imported from an earlier compilation: set for the partitions the
    // design file marks preserved.
    bool is_imported() const { return m_imported; }
    void set_imported(bool on) { m_imported = on; }

private:
    KHD_PARTITION::STATE_ENUM m_state;
    KDB_STATE m_db;
    bool m_imported = false;
};

// The design's current settings: the database state whose path names the
// current snapshot and holds the design's models, the option interface of
// the project's assignments, and the chip database entry.
class KHD_SETTINGS {
public:
    KHD_SETTINGS(HDB_NAMESPACE* name_space, KDB_PATH path) : m_namespace(name_space), m_db(std::move(path)) {}

    KDB_STATE& get_db_state() { return m_db; }
    const KDB_STATE& get_db_state() const { return m_db; }
    const KDB_PATH& get_path() const { return m_db.get_path(); }
    // The revision's global section.
    HDB_SECTION* get_option_interface() const { return m_namespace->get_global_section(); }
    HDB_NAMESPACE* get_namespace() const { return m_namespace; }
    // The design's chip database entry (made with the design).
    CDB_CHIP_DB_ENTRY* get_chip_entry() const { return m_chip; }
    void set_chip_entry(CDB_CHIP_DB_ENTRY* chip) { m_chip = chip; }

private:
    HDB_NAMESPACE* m_namespace;
    KDB_STATE m_db;
    CDB_CHIP_DB_ENTRY* m_chip = nullptr;
};

class KHD_DATABASE_UTILS {
public:
    explicit KHD_DATABASE_UTILS(KHD_DESIGN* design);

    // Makes the snapshot (source .. final) current. With reload the design's
    // partitions are first replaced by those of the snapshot on disk (their
    // netlists are new: pointers to the old ones go stale); a snapshot that
    // cannot be read posts an error message and gives false, changing
    // nothing. With move_models the models of the design and of every
    // partition state move to the snapshot too; otherwise they keep their
    // paths.
    bool set_current_snapshot(KHD_SNAPSHOT snapshot, bool reload, bool move_models);
    KHD_SNAPSHOT get_current_snapshot() const;
    // Writes the in-memory design into the current snapshot of the
    // project's database (db/<revision>/<snapshot>/). A project without a
    // folder (the test kit's) records the call only. A failed write posts
    // an error message and returns false.
    bool commit_design(bool full);
    // ---- model files ----
    // Whether the project's database on disk holds the model of the path
    // (revision, snapshot, partition, model): the snapshot folder has the
    // model's file, and for a partition's netlist or routing it is a
    // complete snapshot. False without a project folder or for a model
    // that has no file.
    bool model_exists(const KDB_PATH& path) const;
    // ---- end model files ----

private:
    KHD_DESIGN* m_design;
};

class KHD_DESIGN {
public:
    KHD_DESIGN(std::string name, std::string part, HDB_NAMESPACE* name_space, KDB_PATH current);
    ~KHD_DESIGN();
    KHD_DESIGN(const KHD_DESIGN&) = delete;
    KHD_DESIGN& operator=(const KHD_DESIGN&) = delete;

    const std::string& get_name() const { return m_name; }
    const std::string& get_part() const { return m_part; }
    // In design order, the root first.
    const std::vector<KHD_PARTITION*>& get_partitions() const { return m_partition_list; }
    // Null for an id or name without a partition.
    KHD_PARTITION* get_partition(int id) const;
    KHD_PARTITION* find_partition(const std::string& name) const;
    KHD_PARTITION* get_top_partition() const;
    KHD_SETTINGS* get_current_settings() { return &m_settings; }
    const KHD_SETTINGS* get_current_settings() const { return &m_settings; }
    // The design's models (those of the current settings' database state):
    // from the start the "timing_netlist" entry (type "timing_netlist",
    // partition ""), whose path says where the timing netlist's disk copy
    // belongs.
    std::vector<KDB_MODEL*> get_models() const { return m_settings.get_db_state().get_models(); }
    // The current database path, and making another (a copy with another
    // snapshot, say) current; its revision must be the design's. Journal
    // "KHD_DESIGN::set_current_path(<path as string>)".
    const KDB_PATH& get_current_path() const { return m_settings.get_path(); }
    void set_current_path(const KDB_PATH& path);
    // Gives every model of the partition's states the snapshot.
    void set_partition_snapshot(KHD_PARTITION* partition, KHD_SNAPSHOT snapshot);
    KHD_DATABASE_UTILS get_database_utils() { return KHD_DATABASE_UTILS(this); }
    // The project database the design's models load from.
    KDB_DATABASE* get_database() { return &m_database; }
    // The cookie the design was read with from its snapshot; 0 otherwise.
    std::uint64_t get_snapshot_cookie() const { return m_cookie; }
    // Also notes the netlists' cookies, which tell whether the design has
    // changed since.
    void set_snapshot_cookie(std::uint64_t cookie);
    // The sum of the DEFAULT states' netlist cookies.
    std::uint64_t get_netlists_cookie() const;
    // The design's cookie: the one it was read with while its netlists are
    // unchanged since, else the netlists' cookie. Snapshots and the timing
    // netlist's disk copy record it.
    std::uint64_t get_design_cookie() const;

    // Adds a partition in design order with one state, made active, holding
    // the netlist model. The first partition is the root (no parent); every
    // other one's netlist must be the child netlist of a box in its parent's
    // netlist ("netlist->get_parent_blackbox() != nullptr").
    KHD_PARTITION* add_partition(const std::string& name, const HDB_INSTANCE_NAME* instance, KHD_PARTITION* parent,
                                 bool pr, std::unique_ptr<CDB_ATOM_KDB_MODEL> netlist,
                                 KHD_PARTITION::STATE_ENUM state = KHD_PARTITION::DEFAULT);
    // Drops every partition (and the netlists the models own).
    void remove_partitions();
    // The path of a model of the current snapshot.
    KDB_PATH model_path(const std::string& partition, const std::string& model) const;
    // ---- committed snapshots ----
    // Whether a commit of this design into the snapshot succeeded in this
    // process (a project in memory only records its commits).
    bool has_committed(const std::string& snapshot) const;
    // ---- end committed snapshots ----

private:
    friend class KHD_DATABASE_UTILS;
    std::vector<std::string> m_committed;
    std::string m_name;
    std::string m_part;
    KHD_SETTINGS m_settings;
    std::vector<std::unique_ptr<KHD_PARTITION>> m_partitions;
    std::vector<KHD_PARTITION*> m_partition_list;
    std::uint64_t m_cookie = 0;
    std::uint64_t m_read_netlists_cookie = 0;
    // Made with the design; the current settings point at it.
    std::unique_ptr<CDB_CHIP_DB_ENTRY> m_chip_entry;
    KDB_DATABASE m_database;
};

class KHD_ROOT {
public:
    // Null while no project is open.
    static KHD_ROOT* get();

    KHD_ROOT(const suite::KHD_PROJECT_SPEC& spec, std::uint64_t serial);
    ~KHD_ROOT();
    KHD_ROOT(const KHD_ROOT&) = delete;
    KHD_ROOT& operator=(const KHD_ROOT&) = delete;

    // "" and the revision's name give the current design; other names null.
    KHD_DESIGN* get_design(const std::string& name = "") const;
    // The revision's name.
    const std::string& get_name() const { return m_revision; }
    const std::string& get_project_name() const { return m_project; }
    // Absolute; "" for a project that lives only in memory.
    const std::string& get_project_dir() const { return m_dir; }
    const std::string& get_revision() const { return m_revision; }
    HDB_NAMESPACE* get_namespace() const { return m_namespace.get(); }
    // Tells projects apart across close and open.
    std::uint64_t get_serial() const { return m_serial; }

private:
    std::string m_dir;
    std::string m_project;
    std::string m_revision;
    std::uint64_t m_serial;
    std::unique_ptr<HDB_NAMESPACE> m_namespace;
    std::unique_ptr<KHD_DESIGN> m_design;
};

// An assignment as the assignment library answers a query.
class ACF_ASSIGNMENT {
public:
    explicit ACF_ASSIGNMENT(const HDB_ASSIGNMENT* assignment) : m_assignment(assignment) {}
    // The value as written (the index picks a value of a list; one here).
    const std::string& get_unmodified_value(int index) const;

private:
    const HDB_ASSIGNMENT* m_assignment;
};

class KHD_UTILS {
public:
    // The state's flag and its netlist's modifiable flag together: a
    // read-only state's netlist is not modifiable. A flag, not a lock.
    static void set_read_only_status(KDB_STATE& state, bool read_only);
    // ---- assignment queries ----
    // The assignment of the named variable on the instance itself (no
    // inheritance), or the project's global one; empty when absent or
    // without an open project. An unknown name is the internal error
    // "acf_lookup_variable(<name>)".
    static std::optional<ACF_ASSIGNMENT> get_acf_instance_assignment(const std::string& variable,
                                                                      const HDB_INSTANCE_NAME* instance);
    static std::optional<ACF_ASSIGNMENT> get_acf_global_assignment(const std::string& variable);
    // ---- end assignment queries ----
    // ---- partition ancestry (suite/hdb/khd_utils.cpp) ----
    // The nearest partition that is a or b or an ancestor of both; null
    // when they share none (different designs) or one is null.
    static KHD_PARTITION* get_lowest_common_ancestor_partition(KHD_PARTITION* a, KHD_PARTITION* b);
    // ---- end partition ancestry ----
};

// ---- design statistics ----
class KHD_DEBUG {
public:
    // Journal "KHD_DEBUG::dump_design_partition_stat(<partitions>)" with the
    // partitions as "<name>:<active state>:<atoms>" joined by ",".
    static void dump_design_partition_stat(const KHD_DESIGN* design);
};
// ---- end design statistics ----

namespace suite {

// What an open project is made of.
struct KHD_PROJECT_SPEC {
    std::string dir;  // "" for a project in memory
    std::string project;
    std::string revision;
    std::string part;
    std::string design;
    KHD_SNAPSHOT snapshot = KHD_SNAPSHOT_BASE::SYNTHESIZED;
};

// Opens a project with an empty design (closing the open one): the root,
// the revision's namespace and the design with its current settings. The
// global section gets the device family (variable 379) from the part.
KHD_ROOT* khd_open(const KHD_PROJECT_SPEC& spec);
void khd_close();

// Enters the project file's assignments into the open project's namespace:
// global ones into the global section, instance ones into the sections of
// their -to instances, locations as LOCATION options of their instances.
// An unknown name or a value that does not fit its variable is an error
// "<file>:<line>: <why>" (the line left out when unknown).
bool khd_add_assignments(const std::vector<io::RAW_ASSIGNMENT>& assignments, const std::string& file,
                         std::string* error);

struct PROJECT_OPEN_TIMES {
    double device_s = 0.0;
    double design_s = 0.0;
};

// Opens a project directory: reads it (project file, assignments, project
// settings), makes the part's device current, loads the design from the
// newest snapshot of db/<revision>/ (newest by stage order) or imports src/
// into the snapshot "synthesized" and writes that, and enters the
// assignments. An empty revision is the default one. On failure nothing is
// open and error says why.
bool project_open(const std::string& dir, const std::string& revision, std::string* error,
                  PROJECT_OPEN_TIMES* times = nullptr);
// Closes the open project (if any) and drops the timing netlist in memory
// and the project's settings.
void project_close();

}  // namespace suite
