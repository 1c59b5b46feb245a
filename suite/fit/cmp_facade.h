#pragma once
// Compiler facade: what the suite's compiler tells the fitter about the
// compilation. A facade binds to the current design when it is made (the
// open project's design, else the design given with suite::fitcc_bind_design)
// and keeps its answers for its life. Made with new by its user and deleted
// through the virtual destructor; kept in the ledger as CMP_FACADE. The
// newest live facade is the current one (KCU_*).
#include <memory>
#include <string>

#include "suite/dev/dev_vocabulary.h"

class CDB_CMP_ENTRY;
struct DEV_PART_RECORD;
class HDB_NAMESPACE;
class HDB_SECTION;
class MSG_REPORT;
class RDB_REPORT;

class CMP_FACADE {
public:
    CMP_FACADE();
    virtual ~CMP_FACADE();
    CMP_FACADE(const CMP_FACADE&) = delete;
    CMP_FACADE& operator=(const CMP_FACADE&) = delete;

    // The project's assignments; null without an open project.
    HDB_NAMESPACE* get_project_namespace() const;
    // The revision's global section; null without an open project.
    HDB_SECTION* get_option_interface() const;
    // The default message report.
    MSG_REPORT* get_report() const;
    // ---- restriction report ----
    // The open project's compilation report in the report database; null
    // without a project or when its report file cannot be read.
    RDB_REPORT* get_rdb_report() const;
    // ---- end restriction report ----
    // Family, part and device of the design's part; 0 when none is bound.
    DEV_FAMILY_ENUM get_device_family() const { return m_family; }
    DEV_PART_ENUM get_part() const { return m_part; }
    DEV_DEVICE_ENUM get_device() const { return m_device; }
    const std::string& get_part_name() const { return m_part_name; }
    // "<project folder>/output_files/<revision>" for a project on disk
    // (the folder is made when missing), "output_files/<revision>" for one
    // in memory, "output_files/fit" without a project.
    const std::string& get_output_base_name() const { return m_output_base; }
    // The revision's name ("fit" without a project).
    const std::string& get_name() const { return m_name; }
    // The design's name (the project's name; "fit" without a project).
    const std::string& get_design_name() const { return m_design_name; }

    // "Timing changed" flag; journalled as CMP_FACADE::set_timing_changed(<b>).
    bool get_timing_changed() const { return m_timing_changed; }
    void set_timing_changed(bool changed);
    // The fit-failure notification. Journal CMP_FACADE::notify_fit_failure(<b>).
    void notify_fit_failure(bool failed);
    bool get_fit_failed() const { return m_fit_failed; }
    // Scriptable boolean query. Journal and script
    // "CMP_FACADE::get_boolean_query", default false.
    bool get_boolean_query() const;
    // Notice that the design's delay-chain settings were resolved from
    // timing. Journal "CMP_FACADE::notify_delay_chains_resolved(<b>)".
    void notify_delay_chains_resolved(bool resolved);
    // ---- stage records ----
    // The compiler's record of a flow stage run (FSTR_FLOW_APP_NAME_*):
    // recording. Journal "CMP_FACADE::start_stage(<stage>)" and
    // "CMP_FACADE::set_stage_result(<stage>, <b>)".
    void start_stage(const std::string& stage);
    void set_stage_result(const std::string& stage, bool passed);
    // ---- end stage records ----

    // ---- compilation entry ----
    // The compilation: its database entries give the chip entry.
    CDB_CMP_ENTRY* get_cmp_entry() const { return m_cmp_entry.get(); }
    // ---- end compilation entry ----

private:
    friend CMP_FACADE* kcu_create_fake_fitter_environment(const std::string& part_user_name);
    struct FAKE {};
    // A facade of no design for the part, over an empty netlist; not kept
    // in the ledger (the framework owns it).
    CMP_FACADE(FAKE, const std::string& part_user_name);
    void bind_part(const DEV_PART_RECORD* record);

    DEV_FAMILY_ENUM m_family = DEV_FAMILY_INVALID;
    DEV_PART_ENUM m_part = DEV_PART_INVALID;
    DEV_DEVICE_ENUM m_device = DEV_DEVICE_INVALID;
    std::string m_part_name;
    std::string m_output_base;
    std::string m_name;
    std::string m_design_name;
    bool m_timing_changed = false;
    bool m_fit_failed = false;
    bool m_fake = false;
    std::unique_ptr<CDB_CMP_ENTRY> m_cmp_entry;
};

// The compiler's current facade (the newest live CMP_FACADE; null when none).
class KCU_FACADE_UTIL {
public:
    static KCU_FACADE_UTIL* get_instance();
    CMP_FACADE* get_facade() const;
};

// The compiler-utility framework: one instance per process, always there.
class KCU_FRAMEWORK {
public:
    static KCU_FRAMEWORK* get_kcu_instance();
    CMP_FACADE* get_facade() const;
};

// A facade without design for the part (by its user name), over an empty
// netlist, for tools that run without a compilation. The framework owns it
// (until the world resets) and it becomes the current facade. Journal
// "kcu_create_fake_fitter_environment(<part>)".
CMP_FACADE* kcu_create_fake_fitter_environment(const std::string& part_user_name);
