#pragma once
// Compiler facade: what the suite's compiler tells the fitter about the
// compilation. A facade binds to the current design when it is made (the
// open project's design, else the design given with suite::fitcc_bind_design)
// and keeps its answers for its life. Made with new by its user and deleted
// through the virtual destructor; kept in the ledger as CMP_FACADE. The
// newest live facade is the current one (KCU_*).
#include <string>

#include "suite/dev/dev_vocabulary.h"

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

private:
    DEV_FAMILY_ENUM m_family = DEV_FAMILY_INVALID;
    DEV_PART_ENUM m_part = DEV_PART_INVALID;
    DEV_DEVICE_ENUM m_device = DEV_DEVICE_INVALID;
    std::string m_part_name;
    std::string m_output_base;
    std::string m_name;
    std::string m_design_name;
    bool m_timing_changed = false;
    bool m_fit_failed = false;
};

// The compiler's current facade (the newest live CMP_FACADE; null when none).
class KCU_FACADE_UTIL {
public:
    static KCU_FACADE_UTIL* get_instance();
    CMP_FACADE* get_facade() const;
};

class KCU_FRAMEWORK {
public:
    static KCU_FRAMEWORK* get_kcu_instance();
    CMP_FACADE* get_facade() const;
};
