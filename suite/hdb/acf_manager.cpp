/*
 * Gives read access to the open project's global assignments and guards them with a reader/writer
 * lock of the process. A reader takes read_lock(), asks get_value(), then calls read_unlock(); a
 * writer holds a WRITE_LOCK for its scope. get_value() takes no lock itself.
 */
#include "suite/hdb/acf_manager.h"

#include <atomic>
#include <shared_mutex>

#include "h/korvane_check_sys.h"
#include "suite/base/journal.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"

namespace {

// Process-wide, not in the world: a reset must not destroy a held lock.
std::shared_mutex& revision_lock() {
    static std::shared_mutex lock;
    return lock;
}

// Counts granted read locks, so that read_unlock() can catch a call without a matching lock before
// it touches the mutex.
std::atomic<int> g_readers{0};

}  // namespace

ACF_MANAGER* ACF_MANAGER::get_acf_manager() {
    static ACF_MANAGER manager;
    return &manager;
}

bool ACF_MANAGER::is_project_open() const { return KHD_ROOT::get() != nullptr; }

bool ACF_MANAGER::get_value(const ACF_INPUT_PARAMS& params, std::string* value) const {
    KHD_ROOT* root = KHD_ROOT::get();
    if (root == nullptr) return false;
    const HDB_OPTION* option = root->get_namespace()->get_global_section()->find_option(params.get_variable_type());
    if (option == nullptr) return false;
    *value = option->get_string_value();
    return true;
}

bool ACF_REVISION_MANAGER::read_lock(bool wait) {
    suite::record("ACF_REVISION_MANAGER::read_lock", wait);
    // Tested before locking, so a false result leaves nothing to unlock. A thread that already
    // holds WRITE_LOCK must not come here.
    if (KHD_ROOT::get() == nullptr) return false;
    if (wait)
        revision_lock().lock_shared();
    else if (!revision_lock().try_lock_shared())
        return false;
    ++g_readers;
    return true;
}

void ACF_REVISION_MANAGER::read_unlock() {
    suite::record("ACF_REVISION_MANAGER::read_unlock");
    KORVANE_CHECK_TEXT_IN("SUITE", g_readers.load() > 0, "readers > 0");
    --g_readers;
    revision_lock().unlock_shared();
}

int ACF_REVISION_MANAGER::readers() { return g_readers.load(); }

ACF_REVISION_MANAGER::WRITE_LOCK::WRITE_LOCK() { revision_lock().lock(); }
ACF_REVISION_MANAGER::WRITE_LOCK::~WRITE_LOCK() { revision_lock().unlock(); }
