// Fast preservation: the lifecycle, partition selection, the switching of
// partition states and its preparation, the placement-database push and the
// debug dumps. The steps that build thin states are placeholders for now.
#include "fitter/fdrgn/fdrgn_bbic.h"

#include <climits>
#include <cstdio>
#include <locale>
#include <optional>
#include <unordered_map>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "fitter/fdrgn/fdrgn_routing_utils.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/korvane_check_sys.h"
#include "h/rapid_recompile_sys.h"
#include "suite/base/fio.h"
#include "suite/base/gen.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_routing_model.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/place_db.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_post_fit.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/kdb.h"
#include "suite/sym/dstr.h"
#include "suite/timing/tdb_manager.h"

namespace {

// The assignment that admits device families other than the two below.
constexpr int ACF_BBIC_ANY_FAMILY = 1164;
constexpr std::uint32_t BBIC_FAMILY_DUSKAR = 28;
constexpr std::uint32_t BBIC_FAMILY_BRISA = 48;

bool s_active = false;
BBIC_DUMP_COUNTERS s_counters;

FDRGN_HACK_RECORD s_hack_user_message(__FILE__, __LINE__, "bbic", 476307,
                                      "User message when BBIC cannot be applied on partition");
FDRGN_HACK_RECORD s_hack_split_fit(__FILE__, __LINE__, "bbic", 476308, "Forbid split-fit + BBIC");

KHD_DESIGN* bbic_design() {
    KHD_ROOT* root = KHD_ROOT::get();
    KORVANE_CHECK(root != nullptr);
    KHD_DESIGN* design = root->get_design("");
    KORVANE_CHECK(design != nullptr);
    return design;
}

KHD_SNAPSHOT snapshot_of(const KDB_PATH& path) {
    KHD_SNAPSHOT s;
    s.from_string(path.get_snapshot());
    return s;
}

bool is_final(const KDB_PATH& path) { return snapshot_of(path) == KHD_SNAPSHOT_BASE::FINAL; }

// Preserved: a netlist that is not modifiable. No netlist counts as
// recompiled.
bool is_preserved(const KHD_PARTITION* p) { return p->has_netlist() && !p->get_netlist()->is_modifiable(); }

bool equals_upper(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    const std::locale locale;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(a[i], locale) != std::toupper(b[i], locale)) return false;
    return true;
}

const char* const s_activation_banner[] = {
    "+-----------------------------------------------------+",
    "|                                                     |",
    "|    ____   ____   _   ____                           |",
    "|   | __ ) | __ ) (_) / ___|                          |",
    "|   |  _ \\ |  _ \\ | || |                              |",
    "|   | |_) || |_) || || |___                           |",
    "|   |____/ |____/ |_| \\____|                          |",
    "|                                                     |",
    "|   Fast preservation is active: preserved partitions |",
    "|   are thin black boxes until the final restore.     |",
    "|                                                     |",
    "|        +------+      +------+      +------+         |",
    "|        | top  |----->| keep |----->| full |         |",
    "|        +------+      +------+      +------+         |",
    "|                                                     |",
    "|   Stages skip work that needs full partitions.      |",
    "|   Debug dumps: khd_bbic_debug=on                    |",
    "|                                                     |",
    "|                                                     |",
    "+-----------------------------------------------------+",
    "|   More: fitter/fdrgn/README.md, fast preservation   |",
};

const char* const s_closing_banner[] = {
    "        +----+",
    "       /    /|",
    "      +----+ |",
    "      |    | +",
    "      |    |/|",
    "      +----+ |",
    "     /    /| +",
    "    +----+ |/",
    "    |    | +----+",
    "    |    |/    /|",
    "    +----+----+ |",
    "    |         | +",
    "    |         |/",
    "    +---------+",
    "        BBiC",
};

void print_activation_banner() {
    for (const char* line : s_activation_banner) fdrgn_debug(2, "%s", line);
}

void print_closing_banner() {
    for (const char* line : s_closing_banner) fdrgn_debug(2, "%s", line);
}

void print_result_banner(std::uint64_t before, std::uint64_t after) {
    // 64 bits: after * 100 leaves int far below the largest designs.
    const int percent = before == 0 ? 0 : static_cast<int>(after * 100 / before);
    const char* empty = "|                                                |";
    fdrgn_debug(2, "%s", "+------------------------------------------------+");
    fdrgn_debug(2, "%s", empty);
    fdrgn_debug(2, "%s", empty);
    fdrgn_debug(2, "%s", "|              ____   ____   _   ____           |");
    fdrgn_debug(2, "%s", "|             | __ ) | __ ) (_) / ___|          |");
    fdrgn_debug(2, "%s", "|             |  _ \\ |  _ \\ | || |___           |");
    fdrgn_debug(2, "%s", "|             |____/ |____/ |_| \\____|          |");
    fdrgn_debug(2, "%s", empty);
    fdrgn_debug(2, "|             (_  B B i C %02d%% (_                |", percent);
    for (int i = 0; i < 7; ++i) fdrgn_debug(2, "%s", empty);
    fdrgn_debug(2, "%s", "|          of the atoms stay in the fit          |");
    fdrgn_debug(2, "%s", "+------------------------------------------------+");
    fdrgn_debug(2, "| Before: %llu", static_cast<unsigned long long>(before));
    fdrgn_debug(2, "| After : %llu", static_cast<unsigned long long>(after));
}

// The setting as the writer saw it first in this process.
bool dump_enabled_once(bool& cached, bool& read) {
    if (!read) {
        cached = cfg_is_on("khd_bbic_debug", false);
        read = true;
    }
    return cached;
}

}  // namespace

// ---- selection and eligibility ------------------------------------------------------------

bool bbic_find_fast_preserve_assignment(KHD_PARTITION* partition) {
    if (auto a = KHD_UTILS::get_acf_instance_assignment("FAST_PRESERVE", partition->get_instance_name())) {
        const bool on = equals_upper(a->get_unmodified_value(0), "AUTO");
        if (on) fdrgn_debug(2, "... Found FAST_PRESERVE inst assignment for Partition %s", partition->get_name().c_str());
        return on;
    }
    auto a = KHD_UTILS::get_acf_global_assignment("FAST_PRESERVE");
    if (!a) return false;
    const bool on = equals_upper(a->get_unmodified_value(0), "AUTO");
    if (on) fdrgn_debug(2, "... Found FAST_PRESERVE global assignment for Partition %s", partition->get_name().c_str());
    return on;
}

bool bbic_partition_supported(KHD_PARTITION* partition) {
    s_hack_user_message.print_once();
    s_hack_split_fit.print_once();
    bool result = true;
    if (partition->is_top() && !cfg_is_on("fdrgn_bbic_support_root", true)) {
        fdrgn_debug(2, "BBIC skipping top partition %s", partition->get_name().c_str());
        result = false;
    }
    const KHD_PARTITION_STATE* state = partition->get_state(KHD_PARTITION::s_unspecified);
    // A state without a netlist has nothing preserved, whatever the setting.
    const bool has_netlist = state != nullptr && state->get_netlist() != nullptr;
    const bool preserved_at_final =
        has_netlist && is_final(state->get_db_state().get_path()) && !state->get_netlist()->is_modifiable();
    if (!has_netlist || (!preserved_at_final && !cfg_is_on("fdrgn_bbic_support_any_preserved", false))) {
        fdrgn_debug(2, "BBIC skipping partition %s because it is not preserved @ final",
                    partition->get_user_name().c_str());
        return false;
    }
    return result;
}

BBIC_PARTITION_SET bbic_select_partitions() {
    static const bool enable_all = cfg_is_on("khd_enable_bbic", false);
    BBIC_PARTITION_SET selected(60);
    for (KHD_PARTITION* p : bbic_design()->get_partitions()) {
        if (!enable_all && !bbic_find_fast_preserve_assignment(p)) continue;
        if (bbic_partition_supported(p)) selected.insert(p);
    }
    return selected;
}

bool bbic_flow_supported() {
    int recompiled_top = 0;
    int preserved_top = 0;
    int recompiled_other = 0;
    for (const KHD_PARTITION* p : bbic_design()->get_partitions()) {
        const bool preserved = is_preserved(p);
        if (p->is_top())
            ++(preserved ? preserved_top : recompiled_top);
        else if (!preserved)
            ++recompiled_other;
    }
    if (recompiled_top > 0 || preserved_top == 0) {
        if (!cfg_is_on("khd_bbic_allow_recompile_top", false)) {
            fdrgn_debug(2, "BBIC not supported: top partition not preserved");
            fdrgn_post_msg(fdrgn_bbic_disabled_top_partition_not_preserved_msg());
            return false;
        }
    }
    if (recompiled_other > 0 || recompiled_top > 0) return true;
    if (cfg_is_on("khd_bbic_allow_no_change_flow", false)) return true;
    fdrgn_debug(2, "BBIC not supported: nothing recompiled!?");
    fdrgn_post_msg(fdrgn_bbic_disabled_all_partitions_preserved_msg());
    return false;
}

// ---- debug dumps and the listing ------------------------------------------------------------

void bbic_dump_netlist(CDB_ATOM_NETLIST* netlist, const char* tag) {
    static bool cached = false, read = false;
    if (!dump_enabled_once(cached, read)) return;
    char name[256];
    std::snprintf(name, sizeof name, "bbic-netlist-%03u-%s.dump", s_counters.netlist++, tag);
    fdrgn_debug(2, "Dumping netlist to %s", name);
    CUT_ATOM_DUMPER dumper(nullptr);
    (void)dumper.dump_atom_netlist(FIO_PATH(name), netlist, 1);
}

void bbic_dump_routing(const char* tag) {
    static bool cached = false, read = false;
    if (!dump_enabled_once(cached, read)) return;
    char name[256];
    std::snprintf(name, sizeof name, "bbic-routing-%03u-%s.rt", s_counters.routing++, tag);
    const CDB_CHIP_DB_ENTRY* chip = bbic_design()->get_current_settings()->get_chip_entry();
    if (chip != nullptr && chip->get_routing() != nullptr) fdrgn_dump_re_routing_to_file(*chip->get_routing(), name);
}

void bbic_dump_directives(CDB_ATOM_NETLIST* netlist, A2C_INTERFACE* a2c, const char* tag) {
    static bool cached = false, read = false;
    if (!dump_enabled_once(cached, read)) return;
    char name[256];
    std::snprintf(name, sizeof name, "bbic-directives-%03u-%s.dump", s_counters.directives++, tag);
    fdrgn_debug(2, "Dumping directives to %s", name);
    if (a2c != nullptr) (void)a2c->debug_dump(netlist, name);
}

BBIC_DUMP_COUNTERS bbic_dump_counters() { return s_counters; }

void bbic_post_enabled_partitions(const BBIC_PARTITION_SET& selected) {
    if (selected.empty()) return;
    MSG_I* msg = fdrgn_bbic_enabled_for_partitions_msg();
    for (KHD_PARTITION* p : bbic_design()->get_partitions())
        if (selected.find(p) != selected.end()) msg->add_msg(fdrgn_bbic_partition_msg(p->get_user_name()));
    fdrgn_post_msg(msg);
}

// ---- atom count -----------------------------------------------------------------------------

std::uint64_t bbic_atom_count(CDB_ATOM_NETLIST* netlist) {
    std::uint64_t count = 0;
    if (netlist == nullptr) return 0;
    for (const CDB_ATOM_NODE* atom : netlist->cnodes(CDB_TRAVERSE::FLATTEN))
        if (atom->get_basic_type() != CDB_ATOM_BASIC_TYPE_BLACKBOX &&
            atom->get_basic_type() != CDB_ATOM_BASIC_TYPE_HIER_PORT)
            ++count;
    return count;
}

// ---- slacks ---------------------------------------------------------------------------------

CDB_RE_PRESSLACK_CONTAINER bbic_merge_partition_slacks() {
    KHD_DESIGN* design = bbic_design();
    std::vector<const CDB_RE_PRESSLACK_CONTAINER*> containers;
    // A partition routed only in the chip routing has no model: its slacks
    // are the chip's already.
    for (const KHD_PARTITION* p : design->get_partitions())
        if (p->has_routing())
            if (const auto* model = dynamic_cast<const CDB_ROUTING_MODEL*>(p->get_routing()))
                containers.push_back(model->get_preserved_slacks());
    const CDB_CHIP_DB_ENTRY* chip = design->get_current_settings()->get_chip_entry();
    return CDB_RE_PRESSLACK_UTIL::merge_partition_slacks(containers, chip ? chip->get_routing() : nullptr);
}

void bbic_preserve_hidden_slacks(CDB_CHIP_DB_ENTRY* chip, const BBIC_ROUTING_TO_KEEP& routing_to_keep,
                                 const CDB_RE_PRESSLACK_CONTAINER& merged) {
    int added = 0;
    for (const CDB_RE_PRESSLACK& record : merged)
        if (routing_to_keep.find(record.get_key()) == routing_to_keep.end()) {
            chip->get_preserved_slacks_on_routing_hidden_by_bbic()->push_back(record);
            ++added;
        }
    fdrgn_debug(2, "BBIC Preserved %d slack records on hidden routing", added);
}

// ---- switching ------------------------------------------------------------------------------

void unlink_partitions() {
    GEN_PROFILER scope("FDRGN", "unlink_partitions", INT_MAX);
    std::vector<CDB_ATOM_NODE*> boxes;
    std::vector<CDB_ATOM_NETLIST*> pending{bbic_design()->get_top_partition()->get_netlist()};
    while (!pending.empty()) {
        CDB_ATOM_NETLIST* netlist = pending.back();
        pending.pop_back();
        if (netlist == nullptr) continue;
        for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::LOCAL)) {
            if (!atom->is_box()) continue;
            boxes.push_back(atom);
            if (CDB_ATOM_BLACKBOX* box = atom->as_blackbox(); box != nullptr && box->get_child_netlist() != nullptr)
                pending.push_back(box->get_child_netlist());
        }
    }
    for (CDB_ATOM_NODE* atom : boxes) {
        CDB_ATOM_BLACKBOX* box = atom->as_blackbox();
        KORVANE_CHECK(box);
        box->set_child_netlist(nullptr);
    }
}

std::set<int> bbic_prepare_partition_switch() {
    std::set<int> flags;
    if (FITCC_ENV* env = FITCC_ENV::get_env()) env->delete_tdc_utility_completely();
    KORVANE_CHECK(TDB_MANAGER::get() == nullptr || TDB_MANAGER::get()->get_tdb_netlist() == nullptr);
    RAPID_RECOMPILE_OP::get_spar_modified_atom_ids().clear();
    unlink_partitions();
    U2B2_PORT_MAP_INTERFACE::destroy_instance();
    if (PLACE_DB::is_initted()) {
        PLACE_DB::get().reset();
        flags.insert(0);
    }
    return flags;
}

void relink_partitions_to_boxes() {
    GEN_PROFILER scope("FDRGN", "relink_partitions_to_boxes", INT_MAX);
    KHD_DESIGN* design = bbic_design();
    std::unordered_map<const HDB_INSTANCE_NAME*, CDB_ATOM_BLACKBOX*> iname_to_box;
    for (KHD_PARTITION* p : design->get_partitions()) {
        CDB_ATOM_NETLIST* netlist = p->get_netlist();
        if (netlist == nullptr) continue;
        for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::LOCAL)) {
            if (!atom->is_box()) continue;
            CDB_ATOM_BLACKBOX* bb = atom->as_blackbox();
            KORVANE_CHECK(bb);
            iname_to_box.emplace(bb->get_instance_name(), bb);  // the first box met wins
        }
    }
    CDB_CHIP_DB_ENTRY* chip = design->get_current_settings()->get_chip_entry();
    for (KHD_PARTITION* p : design->get_partitions()) {
        if (p->is_top()) {
            chip->set_atom_netlist(p->get_netlist());
            if (DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle())
                bundle->set_atom_netlist(chip->get_atom_netlist());
            continue;
        }
        auto find_it = iname_to_box.find(p->get_instance_name());
        KORVANE_CHECK(find_it != iname_to_box.end());
        CDB_ATOM_BLACKBOX* bb = find_it->second;
        KORVANE_CHECK(bb);
        bb->set_child_netlist(p->get_netlist());
    }
}

void bbic_push_to_place_db(const std::set<int>& flags, bool reuse_port_maps) {
    relink_partitions_to_boxes();
    bbic_refresh_port_maps(reuse_port_maps);
    bbic_rebuild_top_routing();
    if (!reuse_port_maps) {
        FITCC_ENV* env = FITCC_ENV::get_env();
        KORVANE_CHECK(env);
        env->indicate_that_atom_netlist_is_modified();
        (void)env->run_u2b2(env->tdc_get_atom_netlist_taint_manager());
    }
    if (flags.count(0) != 0) {
        fdrgn_debug(2, "BBIC is pushing new data to the PLACE_DB Singleton.");
        PLACE_DB::get().update(true);
    }
}

void set_active_state_for_all_bbic_partitions(KHD_PARTITION::STATE_ENUM state, bool final) {
    GEN_PROFILER scope("FDRGN", "set_active_state_for_all_bbic_partitions", INT_MAX, "BBIC");
    std::set<int> flags;
    if (final) flags = bbic_prepare_partition_switch();
    KHD_DESIGN* design = bbic_design();
    for (KHD_PARTITION* p : design->get_partitions())
        if (p->has_state(KHD_PARTITION::BBIC_DEPOPULATED)) p->set_active_state(state);
    if (!final) {
        if (DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle())
            bundle->set_atom_netlist(design->get_top_partition()->get_netlist());
        return;
    }
    bbic_push_to_place_db(flags, false);
    s_active = false;
    if (cfg_is_on("khd_bbic_debug", false)) {
        bbic_dump_netlist(design->get_top_partition()->get_netlist(), "done");
        bbic_dump_routing("done");
    }
}

// ---- the exports ----------------------------------------------------------------------------

bool fdrgn_bbic_initialize(KHD_SNAPSHOT, bool split_fit, bool fast_forward, DEV_FAMILY_ENUM family) {
    GEN_PROFILER scope("FDRGN", "bbic_initialize", INT_MAX, "BBIC");
    BBIC_PARTITION_SET selected = bbic_select_partitions();
    if (selected.empty()) {
        fdrgn_debug(2, "Nothing to BBIC!");
        return true;
    }
    if (cfg_is_on("khd_disable_bbic", false)) {
        fdrgn_debug(2, "BBIC off due to INI");
        return true;
    }
    if (fast_forward) {
        fdrgn_post_msg(fdrgn_bbic_fast_forward_not_allowed_msg());
        return true;
    }
    if (split_fit) {
        fdrgn_post_msg(fdrgn_bbic_split_fit_not_allowed_msg());
        return true;
    }
    KHD_DESIGN* design = bbic_design();
    if (cfg_is_on("bbic_test_blackboxify", false)) {
        for (KHD_PARTITION* p : design->get_partitions()) {
            BBIC_KEEP_SET keep;
            bbic_blackboxify(p, p->get_netlist(), keep);
        }
        return true;
    }
    if (!bbic_flow_supported()) {
        fdrgn_debug(2, "BBIC is not active, and warning was outputted");
        return true;
    }
    if (family != BBIC_FAMILY_BRISA && family != BBIC_FAMILY_DUSKAR) {
        const auto any = HDB_DERIVED_OPTION<ACF_VALUE_BOOL, 0>::get_single_option(
            design->get_current_settings()->get_option_interface(), ACF_BBIC_ANY_FAMILY, false);
        if (!any || !any->get_value()) {
            fdrgn_post_msg(fdrgn_bbic_unsupported_family_warning_msg(dstr_get_user_string(family)));
            return true;
        }
    }
    bbic_post_enabled_partitions(selected);
    std::string reason;
    if (fdrgn_write_intermediate_snapshot(&reason) && !cfg_is_on("khd_bbic_allow_splitfit", true)) {
        fdrgn_post_msg(fdrgn_bbic_write_intermediate_snapshot_not_allowed_msg(reason));
        return false;
    }
    DEV_DEVICE* dev_device = DMGR_UTILITY::get_current_device();
    KORVANE_CHECK(dev_device);
    DEV_DIE_INFO* di = dev_device->get_die_info();
    KORVANE_CHECK(di);
    (void)di->load_data(4, "");
    (void)di->load_data(2, "");

    print_activation_banner();
    fdrgn_debug(2, "BBIC activated - buckle up!");
    s_active = true;

    bbic_rebuild_top_routing();
    const CDB_RE_PRESSLACK_CONTAINER merged = bbic_merge_partition_slacks();
    KHD_PARTITION* top = design->get_top_partition();
    bbic_dump_netlist(top->get_netlist(), "initial");
    if (cfg_is_on("khd_bbic_debug", false)) {
        bbic_dump_directives(top->get_netlist(), A2C_INTERFACE::get_instance(), "initial");
        bbic_dump_routing("initial");
    }
    const std::uint64_t before = bbic_atom_count(top->get_netlist());
    if (cfg_is_on("khd_inherit_preservation", false)) remove_cross_partition_routing();
    if (cfg_is_on("khd_detect_placement_dead_zones", false)) detect_placement_dead_zones();
    BBIC_KEEP_SETS keep_sets = bbic_determine_keep_sets(selected);
    BBIC_ROUTING_TO_KEEP routing_to_keep(60);
    determine_routing_to_keep(keep_sets, routing_to_keep);
    bbic_preserve_hidden_slacks(design->get_current_settings()->get_chip_entry(), routing_to_keep, merged);
    const std::set<int> flags = bbic_prepare_partition_switch();
    const bool root_only = cfg_is_on("khd_bbic_debug_root_only", false);
    for (KHD_PARTITION* p : design->get_partitions()) {
        if (selected.find(p) == selected.end()) continue;
        if (root_only && !p->is_top()) continue;
        fdrgn_debug(2, "create_bbic_states_for_partition: %d %s", p->get_id(), p->get_name().c_str());
        std::unique_ptr<BBIC_KEEP_SET>& keep = keep_sets[static_cast<std::size_t>(p->get_id())];
        create_bbic_states_for_partition(p, keep.get(), routing_to_keep);
        keep.reset();
    }
    KORVANE_CHECK_TEXT(!root_only, "!ini_debug_top");
    fdrgn_debug(2, "Blackboxed %u partitions", selected.size());
    bbic_push_to_place_db(flags, true);
    bbic_dump_netlist(top->get_netlist(), "bboxed");
    bbic_dump_routing("bboxed");
    const std::uint64_t after = bbic_atom_count(top->get_netlist());
    print_result_banner(before, after);
    fdrgn_debug(2, "Post-BBIC Design Stats");
    KHD_DEBUG::dump_design_partition_stat(design);
    return true;
}

bool fdrgn_bbic_is_active() { return s_active; }

void fdrgn_bbic_empty_state() {
    if (!s_active) return;
    set_active_state_for_all_bbic_partitions(KHD_PARTITION::BBIC_DEPOPULATED, false);
}

void fdrgn_bbic_restore_state() {
    GEN_PROFILER scope("FDRGN", "fdrgn_bbic_restore_state", INT_MAX, "BBIC");
    if (!s_active) return;
    KHD_DESIGN* design = bbic_design();
    const bool final = is_final(design->get_current_path());
    set_active_state_for_all_bbic_partitions(KHD_PARTITION::DEFAULT, final);
    if (!final || cfg_is_on("khd_inherit_preservation", false)) return;
    // The preserved parent of a recompiled partition becomes writable again.
    BBIC_PARTITION_SET work(60);
    for (KHD_PARTITION* p : design->get_partitions()) {
        if (p->is_pr() || !p->has_netlist() || !p->get_netlist()->is_modifiable()) continue;
        KHD_PARTITION* parent = p->get_parent();
        if (parent == nullptr || !parent->has_netlist()) continue;
        if (!parent->get_netlist()->is_modifiable()) work.insert(parent);
    }
    KORVANE_CHECK(work.size() <= 1U);
    for (KHD_PARTITION* parent : work)
        KHD_UTILS::set_read_only_status(parent->get_state(KHD_PARTITION::s_unspecified)->get_db_state(), false);
}

void fdrgn_bbic_shutdown() {
    GEN_PROFILER scope("FDRGN", "bbic_shutdown", INT_MAX, "BBIC");
    // The thin states cannot go while partitions point at them: a run that
    // stopped before the final restore makes it here.
    if (s_active) set_active_state_for_all_bbic_partitions(KHD_PARTITION::DEFAULT, true);
    if (KHD_ROOT::get() != nullptr && KHD_ROOT::get()->get_design("") != nullptr)
        for (KHD_PARTITION* p : bbic_design()->get_partitions())
            if (p->has_state(KHD_PARTITION::BBIC_DEPOPULATED)) p->remove_state(KHD_PARTITION::BBIC_DEPOPULATED);
    print_closing_banner();
}

// ---- the stage driver's calls ---------------------------------------------------------------

void bbic_push_routing_to_partitions() {
    // Exchanging routing with thin states comes with them; full partitions
    // already share the chip routing.
    GEN_PROFILER scope("FDRGN", "bbic_push_routing_to_partitions", INT_MAX);
}

void bbic_restore_all_partitions() {
    fdrgn_bbic_restore_state();
    fdrgn_debug(2, "BBIC: Done - restored all original partition contents!");
    FITCC_ENV* env = FITCC_ENV::get_env();
    KORVANE_CHECK(env);
    env->get_design()->load_basic_atom_information();
    FITCC_KHD_PR_UTILITY::destroy_instance();
    FITCC_KHD_PR_UTILITY* pr_util = FITCC_KHD_PR_UTILITY::get_new_instance();
    KORVANE_CHECK(pr_util);
    env->indicate_that_atom_netlist_is_modified();
}

// ---- placeholders of the thin states ------------------------------------------------------

BBIC_KEEP_SETS bbic_determine_keep_sets(const BBIC_PARTITION_SET& selected) {
    BBIC_KEEP_SETS keep_sets;
    for (KHD_PARTITION* p : bbic_design()->get_partitions()) {
        const auto id = static_cast<std::size_t>(p->get_id());
        if (keep_sets.size() <= id) keep_sets.resize(id + 1);
        if (selected.find(p) != selected.end()) keep_sets[id] = std::make_unique<BBIC_KEEP_SET>();
    }
    return keep_sets;
}

void bbic_blackboxify(KHD_PARTITION*, CDB_ATOM_NETLIST*, BBIC_KEEP_SET&) {}

void determine_routing_to_keep(const BBIC_KEEP_SETS&, BBIC_ROUTING_TO_KEEP& routing_to_keep) {
    // Thin states keep all routing until they are built.
    const CDB_CHIP_DB_ENTRY* chip = bbic_design()->get_current_settings()->get_chip_entry();
    const CDB_RE_ROUTING* routing = chip ? chip->get_routing() : nullptr;
    if (routing == nullptr) return;
    for (int n : routing->nodes())
        if (routing->is_routing_element(n)) routing_to_keep.insert(static_cast<std::uint32_t>(routing->get_value(n)));
}

void detect_placement_dead_zones() {}

void create_bbic_states_for_partition(KHD_PARTITION*, BBIC_KEEP_SET*, const BBIC_ROUTING_TO_KEEP&) {}

void remove_cross_partition_routing() {}

void bbic_refresh_port_maps(bool) {}

void bbic_rebuild_top_routing() {}
