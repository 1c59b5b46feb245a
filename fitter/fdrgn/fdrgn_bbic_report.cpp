// Report scope of fast preservation: full read-only netlists for reporting.
#include "fitter/fdrgn/fdrgn_bbic_report.h"

#include <boost/optional.hpp>
#include <climits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cfg/cfg.h"
#include "suite/hdb/khd.h"

// What the scope changed and needs for putting it back: the child each parent box had, the active
// state each partition had, and the read-only flag each state had. The pointers are borrowed from
// the design, which has to outlive the record.
struct FDRGN_BBIC_REPORT_RECORD {
    std::vector<std::pair<CDB_ATOM_BLACKBOX*, CDB_ATOM_NETLIST*>> child_netlists;
    std::vector<std::pair<KHD_PARTITION*, boost::optional<KHD_PARTITION::STATE_ENUM>>> active_states;
    std::vector<std::pair<KHD_PARTITION_STATE*, bool>> read_only_flags;
    // Set by prepare only once its checks have passed. Null tells restore that nothing was
    // changed, as when the option was off at construction.
    KHD_DESIGN* design = nullptr;
};

namespace {

// Gives every listed state the same value and ignores the saved flags; restore writes those back
// in its own loop.
void set_read_only(const std::vector<std::pair<KHD_PARTITION_STATE*, bool>>& flags, bool on) {
    for (const auto& [state, saved] : flags) KHD_UTILS::set_read_only_status(state->get_db_state(), on);
}

// A state without a netlist has no read-only flag to keep.
void save_flag(std::vector<std::pair<KHD_PARTITION_STATE*, bool>>& flags, KHD_PARTITION_STATE* state) {
    if (state == nullptr || state->get_netlist() == nullptr) return;
    // Kept as the inverse of is_modifiable(): a modifiable netlist is saved as false, and restore
    // hands that false to set_read_only_status.
    flags.emplace_back(state, !state->get_netlist()->is_modifiable());
}

}  // namespace

// Works in two passes over the partitions. The index of boxes has to be complete before the
// linking starts, because a partition may be listed before the one whose netlist holds its box.
void bbic_report_relink(KHD_DESIGN& design) {
    std::unordered_map<const HDB_INSTANCE_NAME*, CDB_ATOM_BLACKBOX*> iname_to_box;
    for (KHD_PARTITION* p : design.get_partitions()) {
        CDB_ATOM_NETLIST* netlist = p->get_netlist();
        if (netlist == nullptr) continue;
        for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::LOCAL)) {
            if (!atom->is_box()) continue;
            CDB_ATOM_BLACKBOX* bb = atom->as_blackbox();
            KORVANE_CHECK(bb);
            // The key is the name pointer, so boxes and partitions match by identity of the name
            // object. When two boxes share a name, emplace keeps the first.
            iname_to_box.emplace(bb->get_instance_name(), bb);
        }
    }
    for (KHD_PARTITION* p : design.get_partitions()) {
        if (p->is_top()) {
            // The top partition has no box above it, so its netlist goes to the chip entry
            // instead.
            design.get_current_settings()->get_chip_entry()->set_atom_netlist(p->get_netlist());
            continue;
        }
        auto find_it = iname_to_box.find(p->get_instance_name());
        // Each partition except the top needs a box, even one without a netlist; its box then gets
        // null as its child.
        KORVANE_CHECK(find_it != iname_to_box.end());
        CDB_ATOM_BLACKBOX* bb = find_it->second;
        KORVANE_CHECK(bb);
        bb->set_child_netlist(p->get_netlist());
    }
}

// Check, record, unlock, unlink, switch, relink, lock. The old values are all recorded before the
// first change, since they can't be read back afterwards.
void bbic_report_prepare(FDRGN_BBIC_REPORT_RECORD& record, KHD_DESIGN& design) {
    if (!cfg_is_on("fdrgn_bbic_reporting", true)) return;
    GEN_PROFILER scope("FDRGN", "FDRGN_BBIC_REPORT_DETAILS: Prepare Atom Netlist for Reporting", INT_MAX);
    // Checked before anything changes.
    for (KHD_PARTITION* p : design.get_partitions()) {
        const boost::optional<KHD_PARTITION::STATE_ENUM> active_state = p->get_active_state();
        // No active state is accepted too. Any state besides these two stops here, while the
        // design is still untouched.
        KORVANE_CHECK(!active_state || active_state.get() == KHD_PARTITION::STATE_ENUM::DEFAULT ||
                      active_state.get() == KHD_PARTITION::STATE_ENUM::BBIC_DEPOPULATED);
    }
    record.design = &design;
    std::vector<CDB_ATOM_BLACKBOX*> boxes;
    // Collected while the original states are active, because the parent box is asked of the
    // partition's current netlist.
    for (KHD_PARTITION* p : design.get_partitions())
        if (p->has_netlist())
            if (CDB_ATOM_BLACKBOX* box = p->get_netlist()->get_parent_blackbox()) boxes.push_back(box);
    for (CDB_ATOM_BLACKBOX* box : boxes) record.child_netlists.emplace_back(box, box->get_child_netlist());
    // A partition with no active state is stored as an empty optional, which restore skips.
    for (KHD_PARTITION* p : design.get_partitions())
        record.active_states.emplace_back(p, boost::optional<KHD_PARTITION::STATE_ENUM>(p->get_active_state()));
    for (KHD_PARTITION* p : design.get_partitions()) save_flag(record.read_only_flags, p->get_state(KHD_PARTITION::DEFAULT));
    for (KHD_PARTITION* p : design.get_partitions())
        if (p->has_state(KHD_PARTITION::BBIC_DEPOPULATED))
            save_flag(record.read_only_flags, p->get_state(KHD_PARTITION::BBIC_DEPOPULATED));
    // The links and active states below are changed with the flags off; they go on only after the
    // relink.
    set_read_only(record.read_only_flags, false);
    for (CDB_ATOM_BLACKBOX* box : boxes) box->set_child_netlist(nullptr);
    for (KHD_PARTITION* p : design.get_partitions()) p->set_active_state(KHD_PARTITION::DEFAULT);
    bbic_report_relink(design);
    set_read_only(record.read_only_flags, true);
    KHD_PARTITION* top = design.get_top_partition();
    // Covers a design without a top partition as well: the relink sets no netlist for it, so null
    // is installed here.
    design.get_current_settings()->get_chip_entry()->set_atom_netlist(top ? top->get_netlist() : nullptr);
    fdrgn_debug(2, "FDRGN_BBIC_REPORT:  full read only netlist is active");
}

// Undoes prepare from the record. Unlocking comes first and the saved flags come last, so that
// links and states are written while the flags are off.
void bbic_report_restore(FDRGN_BBIC_REPORT_RECORD& record) {
    if (cfg_is_on("fdrgn_bbic_reporting", true) && record.design != nullptr) {
        GEN_PROFILER scope("FDRGN", "FDRGN_BBIC_REPORT_DETAILS: Restore Atom Netlist After Reporting", INT_MAX);
        set_read_only(record.read_only_flags, false);
        for (const auto& [p, state] : record.active_states)
            if (state) p->set_active_state(state);
        for (const auto& [box, child] : record.child_netlists) box->set_child_netlist(child);
        for (const auto& [state, saved] : record.read_only_flags)
            KHD_UTILS::set_read_only_status(state->get_db_state(), saved);
        // Asked after the states are back, so the chip entry gets the netlist of the top
        // partition's restored state.
        KHD_PARTITION* top = record.design->get_top_partition();
        record.design->get_current_settings()->get_chip_entry()->set_atom_netlist(top ? top->get_netlist() : nullptr);
    }
    // Emptied even when nothing was restored, so a second call has no old states, links or flags
    // to write.
    record.child_netlists.clear();
    record.active_states.clear();
    record.read_only_flags.clear();
}

FDRGN_BBIC_REPORT::FDRGN_BBIC_REPORT(KHD_DESIGN& design) : m_record(std::make_unique<FDRGN_BBIC_REPORT_RECORD>()) {
    bbic_report_prepare(*m_record, design);
}

FDRGN_BBIC_REPORT::~FDRGN_BBIC_REPORT() { bbic_report_restore(*m_record); }
