/*
 * Keeps track of the current compilation facade and answers the fitter's questions about the
 * compilation. A facade takes its part, names and output base once, in its constructor, and then
 * joins the world's stack; its destructor takes it out again, so the KCU lookups return the newest
 * one still alive. The project namespace, options and reports are instead looked up on each call
 * and follow whatever project is open then. Notifications go to the journal, and some also set a
 * flag on the facade. Fake facades skip the ledger and are stacked by the function that makes
 * them.
 */
#include "suite/fit/cmp_facade.h"

#include <algorithm>
#include <vector>

#include "suite/base/fio.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/dev/arch.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg_post.h"
#include "suite/sym/dstr.h"
#include "suite/rdb/rdb.h"

namespace {

// Live facades, oldest first; the last one is the current facade. The fake
// facades that the framework owns go with the world.
struct FACADE_STACK {
    // Plain pointers that own nothing: a regular facade belongs to its creator, a fake one to the
    // list below.
    std::vector<CMP_FACADE*> live;
    std::vector<std::unique_ptr<CMP_FACADE>> fakes;
};

FACADE_STACK& stack() { return suite::world_slot<FACADE_STACK>(); }

KHD_DESIGN* current_design() {
    KHD_ROOT* root = KHD_ROOT::get();
    return root ? root->get_design() : nullptr;
}

}  // namespace

// A null record leaves the invalid family, part and device and the empty part name in place.
void CMP_FACADE::bind_part(const DEV_PART_RECORD* record) {
    if (record != nullptr) {
        m_family = record->family;
        m_part = record->part;
        m_device = record->device;
        m_part_name = record->name;
    }
}

CMP_FACADE::CMP_FACADE() : m_cmp_entry(std::make_unique<CDB_CMP_ENTRY>()) {
    const std::string part = suite::fitcc_current_design().part;
    bind_part(part.empty() ? nullptr : suite::dev_find_part(part));
    KHD_ROOT* root = KHD_ROOT::get();
    if (root != nullptr) {
        // Set before the output base, which ends in this name.
        m_name = root->get_revision();
        m_design_name = root->get_project_name();
        if (root->get_project_dir().empty()) {
            m_output_base = "output_files/" + m_name;
        } else {
            const FIO_PATH folder = FIO_PATH(root->get_project_dir()) / "output_files";
            FIO_FILE_SYSTEM::create(folder);
            m_output_base = (folder / m_name).str();
        }
    } else {
        m_name = m_design_name = "fit";
        m_output_base = "output_files/fit";
    }
    suite::ledger_add("CMP_FACADE", this);
    suite::record("CMP_FACADE::CMP_FACADE", m_part_name.empty() ? std::string("no design") : m_part_name);
    stack().live.push_back(this);
}

CMP_FACADE::CMP_FACADE(FAKE, const std::string& part_user_name)
    : m_output_base("output_files/fit"),
      m_name("fit"),
      m_design_name("fit"),
      m_fake(true),
      m_cmp_entry(std::make_unique<CDB_CMP_ENTRY>(
          std::make_unique<CDB_CHIP_DB_ENTRY>(std::make_unique<CDB_ATOM_NETLIST>()))) {
    // Neither the ledger nor the stack is touched here, which is why the destructor can return
    // early for a fake.
    bind_part(suite::dev_find_part(dstr_get_dev_part_enum_by_string(part_user_name.c_str())));
}

CMP_FACADE::~CMP_FACADE() {
    // The world is going: its facade stack with it.
    if (m_fake) return;
    auto& live = stack().live;
    // Erased by value, since facades may be deleted in any order. With A, B and C live, deleting B
    // leaves C current; deleting C then makes A current.
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    suite::ledger_remove("CMP_FACADE", this);
    suite::record("CMP_FACADE::~CMP_FACADE");
}

HDB_NAMESPACE* CMP_FACADE::get_project_namespace() const {
    KHD_ROOT* root = KHD_ROOT::get();
    return root ? root->get_namespace() : nullptr;
}

HDB_SECTION* CMP_FACADE::get_option_interface() const {
    KHD_DESIGN* design = current_design();
    return design ? design->get_current_settings()->get_option_interface() : nullptr;
}

MSG_REPORT* CMP_FACADE::get_report() const { return msg_get_default_report(); }

// ---- restriction report ----
RDB_REPORT* CMP_FACADE::get_rdb_report() const { return suite::rdb_compilation_report(); }
// ---- end restriction report ----

void CMP_FACADE::set_timing_changed(bool changed) {
    suite::record("CMP_FACADE::set_timing_changed", changed);
    m_timing_changed = changed;
}

void CMP_FACADE::notify_fit_failure(bool failed) {
    suite::record("CMP_FACADE::notify_fit_failure", failed);
    m_fit_failed = failed;
}

// Journal only: unlike the two notifications above, no flag is kept.
void CMP_FACADE::notify_delay_chains_resolved(bool resolved) {
    suite::record("CMP_FACADE::notify_delay_chains_resolved", resolved);
}

void CMP_FACADE::start_stage(const std::string& stage) { suite::record("CMP_FACADE::start_stage", stage); }

void CMP_FACADE::set_stage_result(const std::string& stage, bool passed) {
    suite::record("CMP_FACADE::set_stage_result", stage, passed);
}

bool CMP_FACADE::get_boolean_query() const {
    return suite::record_bool("CMP_FACADE::get_boolean_query", false);
}

KCU_FACADE_UTIL* KCU_FACADE_UTIL::get_instance() {
    // Holds no state of its own, so one instance can serve the whole process while the facades it
    // finds belong to the world.
    static KCU_FACADE_UTIL instance;
    return &instance;
}

CMP_FACADE* KCU_FACADE_UTIL::get_facade() const {
    const auto& live = stack().live;
    return live.empty() ? nullptr : live.back();
}

KCU_FRAMEWORK* KCU_FRAMEWORK::get_kcu_instance() {
    static KCU_FRAMEWORK instance;
    return &instance;
}

CMP_FACADE* KCU_FRAMEWORK::get_facade() const { return KCU_FACADE_UTIL::get_instance()->get_facade(); }

CMP_FACADE* kcu_create_fake_fitter_environment(const std::string& part_user_name) {
    suite::record("kcu_create_fake_fitter_environment", part_user_name);
    FACADE_STACK& facades = stack();
    // The private constructor and its FAKE tag are open to this friend but not to
    // std::make_unique, hence the plain new.
    facades.fakes.push_back(std::unique_ptr<CMP_FACADE>(new CMP_FACADE(CMP_FACADE::FAKE{}, part_user_name)));
    facades.live.push_back(facades.fakes.back().get());
    return facades.live.back();
}
