#pragma once
// The assignment manager of the open project: assignment values by
// variable number, read under the revision's read lock.
//
// The revision lock lives in this process: readers share it, and the
// assignment writer of the process (khd_add_assignments) holds it alone. It
// never touches db/<revision>.lock: the fcntl lock there
// (suite::io::PROJECT_LOCK) keeps other writing processes out, and a second
// lock or a closed descriptor on that file from this process would turn the
// writer lock into a read lock or drop it. Readers in other processes
// (korvane_fit --check-only) take no lock, so the writer never blocks them.
#include <string>

#include "suite/hdb/acf.h"

// What is asked of the manager: the variable.
class ACF_INPUT_PARAMS {
public:
    void set_variable_type(int variable) { m_variable = variable; }
    int get_variable_type() const { return m_variable; }

private:
    int m_variable = ACF_VARIABLE_NONE;
};

class ACF_MANAGER {
public:
    // The process's manager; never null.
    static ACF_MANAGER* get_acf_manager();

    bool is_project_open() const;
    // The value of the open project's global assignment of the variable;
    // false when it has none or no project is open.
    bool get_value(const ACF_INPUT_PARAMS& params, std::string* value) const;
};

class ACF_REVISION_MANAGER {
public:
    // Shares the open revision's lock. With wait it waits while a writer of
    // this process holds it; without, that gives false. False when no
    // project is open. Journal "ACF_REVISION_MANAGER::read_lock(<wait>)".
    static bool read_lock(bool wait);
    // Internal error "readers > 0" without a read lock held. Journalled.
    static void read_unlock();
    // Read locks held now.
    static int readers();

    // The writer side, held while assignments are entered.
    class WRITE_LOCK {
    public:
        WRITE_LOCK();
        ~WRITE_LOCK();
        WRITE_LOCK(const WRITE_LOCK&) = delete;
        WRITE_LOCK& operator=(const WRITE_LOCK&) = delete;
    };
};
