// Fast preservation: the lifecycle, partition selection, keep sets, the
// routing to keep, the thin states with their routing and netlist filters,
// the switching of partition states, the routing exchange, the
// placement-database push and the debug dumps.
#include "fitter/fdrgn/fdrgn_bbic.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <cstdio>
#include <locale>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_main.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "fitter/fdrgn/fdrgn_routing_utils.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/korvane_check_sys.h"
#include "h/rapid_recompile_sys.h"
#include "suite/base/fio.h"
#include "suite/base/gen.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cga.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_stitched.h"
#include "suite/cdb/cdb_routing_model.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/cut.h"
#include "suite/fit/cut_lcell.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_post_fit.h"
#include "suite/fit/fmain.h"
#include "suite/dev/dygr.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/kdb.h"
#include "suite/hdb/khd_routing_splitter.h"
#include "h/kgl_forest_sort_sys.h"
#include "suite/sym/dstr.h"
#include "suite/timing/tdb_manager.h"

namespace {

// The assignment that admits device families other than the two below.
constexpr int ACF_BBIC_ANY_FAMILY = 1164;
constexpr std::uint32_t BBIC_FAMILY_DUSKAR = 28;
constexpr std::uint32_t BBIC_FAMILY_BRISA = 48;

// Set by fdrgn_bbic_initialize once its early exits are passed and cleared at the end of the final
// switch. The empty, restore and shutdown calls look at it to decide whether there are thin states
// to switch.
bool s_active = false;
// Running numbers for dump file names, so the files of one kind sort in the order in which they
// were written.
BBIC_DUMP_COUNTERS s_counters;

FDRGN_HACK_RECORD s_hack_user_message(__FILE__, __LINE__, "bbic", 476307,
                                      "User message when BBIC cannot be applied on partition");
FDRGN_HACK_RECORD s_hack_split_fit(__FILE__, __LINE__, "bbic", 476308, "Forbid split-fit + BBIC");

// The default design, checked at both steps, so callers use the result without a null test.
// Calling this without a KHD root stops the run, which is why shutdown looks at the root itself
// first.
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

// Compares without regard to case, upper-casing both sides in the current global locale. Strings
// of different length differ at once, which also keeps the loop inside b.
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

// Prints the share of atoms that stay in the fit, truncated to a whole percent: 2000 before and
// 500 after prints 25, 3 before and 2 after prints 66. An empty design prints 00 rather than
// dividing by zero.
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
    // The caller owns both flags as function statics, so each dump function settles the setting at
    // its own first call; switching it on later does not affect a function that has already asked.
    if (!read) {
        cached = cfg_is_on("khd_bbic_debug", false);
        read = true;
    }
    return cached;
}

}  // namespace

// ---- selection and eligibility ------------------------------------------------------------

bool bbic_find_fast_preserve_assignment(KHD_PARTITION* partition) {
    // An instance assignment decides alone: with a value other than AUTO it returns false here,
    // even when the global assignment says AUTO. The global one is consulted just for partitions
    // without an instance assignment.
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
    // An excluded top partition is remembered in result instead of returned at once, so the
    // message about missing preservation below can still be printed for it as well.
    if (partition->is_top() && !cfg_is_on("fdrgn_bbic_support_root", true)) {
        fdrgn_debug(2, "BBIC skipping top partition %s", partition->get_name().c_str());
        result = false;
    }
    const KHD_PARTITION_STATE* state = partition->get_state(KHD_PARTITION::s_unspecified);
    // A state without a netlist has nothing preserved, whatever the setting.
    const bool has_netlist = state != nullptr && state->get_netlist() != nullptr;
    // Three things together: a netlist exists, the state's path names the final snapshot, and the
    // netlist is not modifiable. A partition preserved at an earlier snapshot fails unless
    // fdrgn_bbic_support_any_preserved is on, and that option then asks for nothing beyond a
    // netlist.
    const bool preserved_at_final =
        has_netlist && is_final(state->get_db_state().get_path()) && !state->get_netlist()->is_modifiable();
    if (!has_netlist || (!preserved_at_final && !cfg_is_on("fdrgn_bbic_support_any_preserved", false))) {
        fdrgn_debug(2, "BBIC skipping partition %s because it is not preserved @ final",
                    partition->get_user_name().c_str());
        return false;
    }
    return result;
}

// Chooses the partitions to thin. Preservation is tested after the assignment, so the skip
// messages appear just for partitions that asked for the feature or when khd_enable_bbic covers
// the whole design. That setting is read once per process.
BBIC_PARTITION_SET bbic_select_partitions() {
    static const bool enable_all = cfg_is_on("khd_enable_bbic", false);
    BBIC_PARTITION_SET selected(60);
    for (KHD_PARTITION* p : bbic_design()->get_partitions()) {
        if (!enable_all && !bbic_find_fast_preserve_assignment(p)) continue;
        if (bbic_partition_supported(p)) selected.insert(p);
    }
    return selected;
}

// Decides from the mix of preserved and recompiled partitions whether thinning can pay off. A
// preserved top with one recompiled child passes. A recompiled top fails unless
// khd_bbic_allow_recompile_top is on, and a design where everything is preserved fails unless
// khd_bbic_allow_no_change_flow is on. The two refusals post user messages.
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
    // The second half of the test also catches a design in which no partition reports itself as
    // top.
    if (recompiled_top > 0 || preserved_top == 0) {
        if (!cfg_is_on("khd_bbic_allow_recompile_top", false)) {
            fdrgn_debug(2, "BBIC not supported: top partition not preserved");
            fdrgn_post_msg(fdrgn_bbic_disabled_top_partition_not_preserved_msg());
            return false;
        }
    }
    // A recompiled top that was let through above counts as work to do, so it does not also need a
    // recompiled child.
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
    // The number is taken after the early return, so a run with dumps off leaves the counter at 0
    // and a run with dumps on has no gaps in the netlist series.
    std::snprintf(name, sizeof name, "bbic-netlist-%03u-%s.dump", s_counters.netlist++, tag);
    fdrgn_debug(2, "Dumping netlist to %s", name);
    CUT_ATOM_DUMPER dumper(nullptr);
    (void)dumper.dump_atom_netlist(FIO_PATH(name), netlist, 1);
}

void bbic_dump_routing(const char* tag) {
    static bool cached = false, read = false;
    if (!dump_enabled_once(cached, read)) return;
    char name[256];
    // The number is used up before the routing is looked for: a chip entry without routing leaves
    // a gap in the series instead of shifting later numbers.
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
    // Walks the design's partition list instead of the set, so that the messages come out in the
    // design's order and not in that of a pointer set.
    for (KHD_PARTITION* p : bbic_design()->get_partitions())
        if (selected.find(p) != selected.end()) msg->add_msg(fdrgn_bbic_partition_msg(p->get_user_name()));
    fdrgn_post_msg(msg);
}

// ---- atom count -----------------------------------------------------------------------------

std::uint64_t bbic_atom_count(CDB_ATOM_NETLIST* netlist) {
    GEN_PROFILER scope("FDRGN", "bbic_atom_count", INT_MAX);
    std::uint64_t count = 0;
    if (netlist == nullptr) return 0;
    // A flattened walk goes through the boxes into the child netlists, so the figure depends on
    // the partitions being linked to their boxes. The counts before and after thinning are both
    // taken while they are. Boxes and hierarchy ports are scaffolding and stay out of the count.
    for (const CDB_ATOM_NODE* atom : netlist->cnodes(CDB_TRAVERSE::FLATTEN))
        if (atom->get_basic_type() != CDB_ATOM_BASIC_TYPE_BLACKBOX &&
            atom->get_basic_type() != CDB_ATOM_BASIC_TYPE_HIER_PORT)
            ++count;
    return count;
}

// ---- slacks ---------------------------------------------------------------------------------

CDB_RE_PRESSLACK_CONTAINER bbic_merge_partition_slacks() {
    // Collects the preserved slacks of the partitions' routing models and merges them with the
    // chip routing. The result is a separate container, so it survives the filtering of the
    // routing that the records belong to.
    GEN_PROFILER scope("FDRGN", "bbic_merge_partition_slacks", INT_MAX);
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
    GEN_PROFILER scope("FDRGN", "bbic_preserve_hidden_slacks", INT_MAX);
    int added = 0;
    // A slack record whose element is not in routing_to_keep would lose its place when the thin
    // routing replaces the full one. It is moved to the chip entry's hidden list, so the values
    // remain available while the routing is away. The keys are compared with the element values
    // that determine_routing_to_keep gathered.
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

// Takes down what refers to the current netlists before partitions change state: the timing
// utility, the record of modified atoms, the box links, the port map interface and the placement
// database's contents. The returned set holds 0 when the placement database was live, which tells
// bbic_push_to_place_db to refill it.
std::set<int> bbic_prepare_partition_switch() {
    GEN_PROFILER scope("FDRGN", "bbic_prepare_partition_switch", INT_MAX);
    std::set<int> flags;
    if (FITCC_ENV* env = FITCC_ENV::get_env()) env->delete_tdc_utility_completely();
    // Comes after the timing utility is deleted: a timing database that still held a netlist would
    // be left pointing at the one about to be switched out.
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
    // Keyed by the name object's address, so the lookup relies on a box and its partition sharing
    // one HDB_INSTANCE_NAME rather than two equal texts.
    std::unordered_map<const HDB_INSTANCE_NAME*, CDB_ATOM_BLACKBOX*> iname_to_box;
    // First pass: boxes are collected from the netlists active now, in thin or full states alike,
    // before a link is set. The second pass can then find the box of a nested partition whatever
    // the order of the partition list.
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
            // The top hangs from no box. Its active netlist becomes the chip entry's netlist, and
            // the DBCM bundle, when there is one, is pointed at the same object so that the two do
            // not drift apart after a switch.
            chip->set_atom_netlist(p->get_netlist());
            if (DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle())
                bundle->set_atom_netlist(chip->get_atom_netlist());
            continue;
        }
        auto find_it = iname_to_box.find(p->get_instance_name());
        // A partition without a box in an active netlist stops the run. That is why
        // bbic_filter_netlist keeps boxes that are not in the keep set: a thinned parent must
        // still offer a place for its children.
        KORVANE_CHECK(find_it != iname_to_box.end());
        CDB_ATOM_BLACKBOX* bb = find_it->second;
        KORVANE_CHECK(bb);
        bb->set_child_netlist(p->get_netlist());
    }
}

// Puts back what bbic_prepare_partition_switch took down, for the states active now. The order
// matters: relinking gives the chip entry its new flattened netlist, the chip routing is then
// merged and attached to that netlist, and the placement database is updated last from the
// finished result.
void bbic_push_to_place_db(const std::set<int>& flags, bool reuse_port_maps) {
    relink_partitions_to_boxes();
    bbic_refresh_port_maps(reuse_port_maps);
    bbic_rebuild_top_routing();
    // The thin switch reuses the port maps stored in the partitions. After the final switch they
    // are computed afresh, since the full contents are back and the run may have changed
    // placement; the netlist is declared modified first.
    if (!reuse_port_maps) {
        FITCC_ENV* env = FITCC_ENV::get_env();
        KORVANE_CHECK(env);
        env->indicate_that_atom_netlist_is_modified();
        (void)env->run_u2b2(env->tdc_get_atom_netlist_taint_manager());
    }
    if (flags.count(0) != 0) {
        GEN_PROFILER scope("FDRGN", "place_db_update", INT_MAX);
        fdrgn_debug(2, "BBIC is pushing new data to the PLACE_DB Singleton.");
        PLACE_DB::get().update(true);
    }
}

// Switches partitions that own a thin state to the given state; the others have one state and stay
// as they are. A final switch rebuilds the surrounding databases and ends fast preservation. One
// that is not final just relinks the netlists and reattaches the chip routing, so it can be undone
// by the next call.
void set_active_state_for_all_bbic_partitions(KHD_PARTITION::STATE_ENUM state, bool final) {
    GEN_PROFILER scope("FDRGN", "set_active_state_for_all_bbic_partitions", INT_MAX, "BBIC");
    std::set<int> flags;
    // Has to come before the states change, because unlinking walks down from the netlists that
    // are still active.
    if (final) flags = bbic_prepare_partition_switch();
    KHD_DESIGN* design = bbic_design();
    // What the run routed for the preserved partitions' nets goes into
    // their full routing before the chip routing is rebuilt from it (the
    // final switch) or a snapshot writes it.
    if (state == KHD_PARTITION::DEFAULT) bbic_keep_new_branches_in_full_routing();
    for (KHD_PARTITION* p : design->get_partitions())
        if (p->has_state(KHD_PARTITION::BBIC_DEPOPULATED)) p->set_active_state(state);
    if (!final) {
        // A partition that keeps one state (a recompiled one) hangs from the
        // box of its instance in the netlist now active above it: with a
        // thin top switched, its atoms were out of reach of the chip
        // routing, and a commit wrote none of its trees.
        relink_partitions_to_boxes();
        CDB_CHIP_DB_ENTRY* chip = design->get_current_settings()->get_chip_entry();
        CDB_RE_ROUTING* routing = chip != nullptr ? chip->get_routing() : nullptr;
        // The chip routing still knows the terminals of the previous netlists, so it is attached
        // again to the flattened hierarchy as it now stands. A routing that was not attached
        // before is left detached.
        if (routing != nullptr && routing->get_atom_netlist() != nullptr)
            routing->attach_atom_netlist(design->get_top_partition()->get_netlist(), CDB_TRAVERSE::FLATTEN);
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
    // Activates fast preservation: select, check, compute what to keep, build the thin states,
    // publish them. True means the fit may go on, including when the feature is declined; false is
    // returned just for an intermediate snapshot that khd_bbic_allow_splitfit forbids. The
    // refusals come before s_active is set, so the later calls then have nothing to switch.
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
    // Test mode: runs the keep strategy on the partitions, drops the resulting sets and returns,
    // so just the statistics in the log remain and no state is created.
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
    // Families 28 and 48 pass directly. Another family needs the assignment to be present and
    // true; otherwise the user gets a warning with the family's name and the fit goes on without
    // thinning.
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

    // The chip routing is first made the plain merge of the partitions' own routing. The slack
    // merge and the choice of routing to keep below both read it, so a stale chip routing would
    // spoil both.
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
    // Keep sets first, routing second: a route stays just where its ends stay. The slacks follow,
    // as they need to know which elements will be hidden. These steps read the full, linked
    // netlists, so they have to finish before the switch is prepared.
    BBIC_KEEP_SETS keep_sets = bbic_determine_keep_sets(selected);
    BBIC_ROUTING_TO_KEEP routing_to_keep(60);
    determine_routing_to_keep(keep_sets, routing_to_keep);
    bbic_preserve_hidden_slacks(design->get_current_settings()->get_chip_entry(), routing_to_keep, merged);
    // From here until bbic_push_to_place_db the hierarchy is unlinked and the port maps are gone;
    // nothing in between may rely on a flattened walk across partitions.
    const std::set<int> flags = bbic_prepare_partition_switch();
    const bool root_only = cfg_is_on("khd_bbic_debug_root_only", false);
    for (KHD_PARTITION* p : design->get_partitions()) {
        if (selected.find(p) == selected.end()) continue;
        if (root_only && !p->is_top()) continue;
        fdrgn_debug(2, "create_bbic_states_for_partition: %d %s", p->get_id(), p->get_name().c_str());
        // Indexed by partition id, not by position in the list. The set is released as soon as the
        // thin state exists: its pointers refer to the full netlist, and the state works with a
        // translated copy.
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
    {
        GEN_PROFILER stats("FDRGN", "dump_design_partition_stat", INT_MAX);
        KHD_DEBUG::dump_design_partition_stat(design);
    }
    return true;
}

bool fdrgn_bbic_is_active() { return s_active; }

// Goes back to the thin contents after a temporary restore. Not final, so the links and the
// routing attachment are renewed but the databases are not rebuilt.
void fdrgn_bbic_empty_state() {
    if (!s_active) return;
    set_active_state_for_all_bbic_partitions(KHD_PARTITION::BBIC_DEPOPULATED, false);
}

void fdrgn_bbic_restore_state() {
    GEN_PROFILER scope("FDRGN", "fdrgn_bbic_restore_state", INT_MAX, "BBIC");
    if (!s_active) return;
    KHD_DESIGN* design = bbic_design();
    // The current snapshot decides the kind of restore. Before the final snapshot the full
    // contents are needed for a while and the thin states stay usable; at the final snapshot the
    // switch is for good and clears s_active.
    const bool final = is_final(design->get_current_path());
    set_active_state_for_all_bbic_partitions(KHD_PARTITION::DEFAULT, final);
    if (!final || cfg_is_on("khd_inherit_preservation", false)) return;
    // The preserved parent of a recompiled partition becomes writable again.
    BBIC_PARTITION_SET work(60);
    for (KHD_PARTITION* p : design->get_partitions()) {
        // Looks for recompiled partitions, those with a modifiable netlist outside partial
        // reconfiguration, whose parent is preserved. The parents go into a set, so two recompiled
        // children of one parent count once, and the check below accepts at most one such parent.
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
    // Shutdown may come when the root or the design no longer exists, so both are tested here
    // instead of through bbic_design, which would stop the run.
    if (KHD_ROOT::get() != nullptr && KHD_ROOT::get()->get_design("") != nullptr)
        for (KHD_PARTITION* p : bbic_design()->get_partitions())
            if (p->has_state(KHD_PARTITION::BBIC_DEPOPULATED)) p->remove_state(KHD_PARTITION::BBIC_DEPOPULATED);
    print_closing_banner();
}

// ---- the stage driver's calls ---------------------------------------------------------------


void bbic_restore_all_partitions() {
    // The rest of the stage driver's restore depends on the partitions being full again: atom
    // information is reloaded, the partial reconfiguration utility is thrown away and built anew,
    // and the netlist is declared modified so that derived data is not reused.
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

// ---- keep sets ------------------------------------------------------------------------------

namespace {

FDRGN_HACK_RECORD s_hack_expand(__FILE__, __LINE__, "bbic", 476309, "Fix fitter/u2b2 and remove ugly bbic_expand_keep_set");
FDRGN_HACK_RECORD s_hack_blackboxify(__FILE__, __LINE__, "bbic", 476317,
                                     "Employ keep_to_boundary_reg + all_reg strategy if in conventional ITC design");

bool kept(const BBIC_KEEP_SET& keep, CDB_ATOM_NODE* atom) { return keep.atoms.find(atom) != keep.atoms.end(); }

// Registers that are not bypassed, RAMs and MAC blocks end the cone walks.
bool is_end_point(const CDB_ATOM_NODE* atom) {
    return (atom->is_ff() && !CUT_VELP_UTIL::is_ff_bypassed(atom)) || atom->is_ram() || atom->is_mac();
}

std::string short_path(const CDB_ATOM_NODE* atom) {
    return atom->get_instance_name() != nullptr ? atom->get_instance_name()->get_short_hpath() : std::string();
}

// The top netlist has no parent box and yields an empty string, as does a box without an instance
// name.
std::string netlist_path(CDB_ATOM_NETLIST* netlist) {
    const CDB_ATOM_BLACKBOX* box = netlist->get_parent_blackbox();
    return box != nullptr ? short_path(box) : std::string();
}

void sources_of(CDB_ATOM_NODE* atom, CDB_TRAVERSE traverse, std::vector<CDB_ATOM_NODE*>& out) {
    for (CDB_ATOM_ITERM* i : atom->iterms())
        if (CDB_ATOM_OTERM* s = i->get_source(traverse)) out.push_back(s->get_node());
}

// Global nets are left out on the load side: following a clock would pull in the registers it
// feeds across the partition. sources_of has no such test, as an input has a single driver.
void non_global_loads_of(CDB_ATOM_NODE* atom, CDB_TRAVERSE traverse, std::vector<CDB_ATOM_NODE*>& out) {
    for (CDB_ATOM_OTERM* o : atom->oterms())
        for (CDB_ATOM_ITERM* u : o->fanout(traverse))
            if (!u->is_global()) out.push_back(u->get_node());
}

// Depth first on an explicit stack: long combinational and carry chains
// would overflow the call stack. The neighbours of an atom are listed when
// the walk enters it (the netlist does not change meanwhile) and tested when
// it reaches them, so the atoms kept, their order and the count are those
// of the recursive walk: one for the start plus every newly kept atom that
// is not an end point.
template <class SET_OF, class NEXT>
unsigned walk_cone(CDB_ATOM_NODE* start, SET_OF set_of, NEXT next) {
    struct FRAME {
        std::vector<CDB_ATOM_NODE*> next;
        std::size_t pos = 0;
    };
    // The start is entered without the end point test, so a walk can begin at a register or at an
    // atom that is already kept and still visit its neighbours.
    set_of(start).atoms.insert(start);
    unsigned count = 1;
    std::vector<FRAME> stack(1);
    next(start, stack.back().next);
    while (!stack.empty()) {
        FRAME& top = stack.back();
        if (top.pos == top.next.size()) {
            stack.pop_back();
            continue;
        }
        CDB_ATOM_NODE* d = top.next[top.pos++];
        // An atom already in the set is not walked again, which ends the walk on loops and also
        // where an earlier walk has been. An end point is kept but not entered. Example: port,
        // then LUT, then register keeps three atoms and returns 2, the port and the LUT.
        if (!set_of(d).atoms.insert(d).second || is_end_point(d)) continue;
        ++count;
        stack.emplace_back();
        next(d, stack.back().next);
    }
    return count;
}

using BBIC_NETLIST_PARTITIONS = std::unordered_map<const CDB_ATOM_NETLIST*, KHD_PARTITION*>;

// Keyed by the netlists active now, so the map is good until a partition changes state; callers
// build it afresh.
BBIC_NETLIST_PARTITIONS netlist_partitions(KHD_DESIGN* design) {
    BBIC_NETLIST_PARTITIONS map;
    for (KHD_PARTITION* p : design->get_partitions()) map.emplace(p->get_netlist(), p);
    return map;
}

KHD_PARTITION* partition_of(const BBIC_NETLIST_PARTITIONS& map, const CDB_ATOM_NODE* atom) {
    auto find_it = map.find(atom->get_parent_netlist());
    KORVANE_CHECK(find_it != map.end());
    return find_it->second;
}

bool is_selected(const BBIC_PARTITION_SET& selected, KHD_PARTITION* p) { return selected.find(p) != selected.end(); }

// Null means the partition was not selected and keeps its full contents. Callers treat null as
// everything kept and an empty set as nothing kept, so the two must not be confused.
BBIC_KEEP_SET* keep_set_of(const BBIC_KEEP_SETS& keep_sets, const KHD_PARTITION* p) {
    const auto id = static_cast<std::size_t>(p->get_id());
    return id < keep_sets.size() ? keep_sets[id].get() : nullptr;
}

// Debug check that the keep sets agree across partition boundaries: for a connection from one
// partition into another, both ends stay or both ends go. Disagreements are listed first, and the
// run stops after the full list, so that one run shows them together.
void check_keep_sets(KHD_DESIGN* design, const BBIC_KEEP_SETS& keep_sets) {
    const BBIC_NETLIST_PARTITIONS netlist_to_partition = netlist_partitions(design);
    unsigned errors = 0;
    for (CDB_ATOM_NODE* n : design->get_top_partition()->get_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        KHD_PARTITION* pn = partition_of(netlist_to_partition, n);
        for (CDB_ATOM_ITERM* i : n->iterms()) {
            if (i->is_global() && bbic_skip_global_connections(pn)) continue;
            CDB_ATOM_OTERM* sl = i->get_source(CDB_TRAVERSE::LOCAL);
            CDB_ATOM_OTERM* sh = i->get_source(CDB_TRAVERSE::FLATTEN);
            // Equal local and flattened sources mean that the net does not cross a boundary; such
            // connections are not this check's concern.
            if (sl == nullptr || sh == nullptr || sl == sh) continue;
            KHD_PARTITION* src = partition_of(netlist_to_partition, sh->get_node());
            KHD_PARTITION* dst = partition_of(netlist_to_partition, n);
            if (src->get_id() == dst->get_id()) continue;
            const BBIC_KEEP_SET* sk = keep_set_of(keep_sets, src);
            const BBIC_KEEP_SET* dk = keep_set_of(keep_sets, dst);
            const bool src_kept = sk == nullptr || kept(*sk, sh->get_node());
            const bool dst_kept = dk == nullptr || kept(*dk, n);
            if (src_kept == dst_kept) continue;
            KHD_PARTITION* x = src_kept ? dst : src;
            KHD_PARTITION* parent = x->get_parent();
            const BBIC_KEEP_SET* pk = parent != nullptr ? keep_set_of(keep_sets, parent) : nullptr;
            // A mismatch is excused when the parent of the hidden side is itself thinned and does
            // not keep that partition's box: there is then no kept box for the connection to pass
            // through.
            if (pk != nullptr && (pk->atoms.empty() || !kept(*pk, x->get_netlist()->get_parent_blackbox()))) continue;
            fdrgn_debug(2, "BAD cross partition path %d -> %d (%d -> %d) (%s -> %s) %s -> %s",
                        static_cast<int>(sh->get_node()->get_id()), static_cast<int>(n->get_id()), src_kept ? 1 : 0,
                        dst_kept ? 1 : 0, src->get_name().c_str(), dst->get_name().c_str(),
                        sh->get_instance_name() != nullptr ? sh->get_instance_name()->get_short_hpath().c_str() : "",
                        short_path(n).c_str());
            ++errors;
        }
    }
    if (errors > 0) fdrgn_debug(2, "BBIC %u errors determining keep_set!!", errors);
    KORVANE_CHECK(errors == 0);
}

}  // namespace

// Keeps the logic that feeds an atom, inside one netlist, back to the first registers, RAMs or MAC
// blocks. The result is at least 1, for the start itself.
unsigned bbic_keep_fanin_cone(CDB_ATOM_NODE* atom, BBIC_KEEP_SET& keep) {
    return walk_cone(
        atom, [&](CDB_ATOM_NODE*) -> BBIC_KEEP_SET& { return keep; },
        [](CDB_ATOM_NODE* a, std::vector<CDB_ATOM_NODE*>& out) { sources_of(a, CDB_TRAVERSE::LOCAL, out); });
}

unsigned bbic_keep_fanout_cone(CDB_ATOM_NODE* atom, BBIC_KEEP_SET& keep) {
    return walk_cone(
        atom, [&](CDB_ATOM_NODE*) -> BBIC_KEEP_SET& { return keep; },
        [](CDB_ATOM_NODE* a, std::vector<CDB_ATOM_NODE*>& out) { non_global_loads_of(a, CDB_TRAVERSE::LOCAL, out); });
}

// Like the local walk, but the source is looked up through the hierarchy, and each atom goes into
// the set of the netlist it lives in. The map must have an entry for each netlist that can be
// reached, since a missing one makes at() throw; bbic_determine_keep_sets adds scratch sets for
// that reason.
unsigned bbic_keep_fanin_across_partitions(CDB_ATOM_NODE* atom, const BBIC_NETLIST_KEEP_SETS& map) {
    return walk_cone(
        atom, [&](CDB_ATOM_NODE* a) -> BBIC_KEEP_SET& { return *map.at(a->get_parent_netlist()); },
        [](CDB_ATOM_NODE* a, std::vector<CDB_ATOM_NODE*>& out) { sources_of(a, CDB_TRAVERSE::FLATTEN, out); });
}

unsigned bbic_keep_fanout_across_partitions(CDB_ATOM_NODE* atom, const BBIC_NETLIST_KEEP_SETS& map) {
    return walk_cone(
        atom, [&](CDB_ATOM_NODE* a) -> BBIC_KEEP_SET& { return *map.at(a->get_parent_netlist()); },
        [](CDB_ATOM_NODE* a, std::vector<CDB_ATOM_NODE*>& out) { non_global_loads_of(a, CDB_TRAVERSE::FLATTEN, out); });
}

// Tells whether global nets of a partition are left out of the keep decisions: yes for the top and
// for a partition that is, or lies below, a partial reconfiguration partition; no elsewhere. With
// khd_bbic_keep_reg on, the answer is no everywhere, and that setting is read once.
bool bbic_skip_global_connections(KHD_PARTITION* partition) {
    static const bool keep_reg = cfg_is_on("khd_bbic_keep_reg", false);
    if (keep_reg) return false;
    if (partition->is_top()) return true;
    for (KHD_PARTITION* p = partition; p != nullptr; p = p->get_parent())
        if (p->is_pr()) return true;
    return false;
}

void bbic_add_partition_ports(KHD_PARTITION* partition, CDB_ATOM_NETLIST* netlist, BBIC_KEEP_SET& keep) {
    unsigned added = 0;
    for (CDB_ATOM_NODE* a : netlist->nodes(CDB_TRAVERSE::LOCAL))
        if (a->is_port() && keep.atoms.insert(a).second) ++added;
    fdrgn_debug(2, "BBIC: Added %u ports for partition %s", added, partition->get_name().c_str());
}

// Adds what a partition needs whatever the cone walks found. Ports, periphery and EMIF logic
// concern the top alone; atoms on global nets, DSP blocks and the ground driver can concern other
// partitions too. A set that is still empty afterwards marks a partition that
// add_required_nodes_to_keep_set need not hold open.
void bbic_grab_top_nodes(KHD_PARTITION* partition, CDB_ATOM_NETLIST* netlist, BBIC_KEEP_SET& keep) {
    const bool top = partition->is_top();
    if (top && cfg_is_on("fdrgn_bbic_top_grab_ports", true)) bbic_add_partition_ports(partition, netlist, keep);
    if (top && cfg_is_on("fdrgn_bbic_top_grab_periph", true)) {
        unsigned count = 0;
        for (CDB_ATOM_NODE* a : netlist->nodes(CDB_TRAVERSE::LOCAL))
            if (CUT_ATOM_UTIL::must_be_in_periphery(a)) {
                keep.atoms.insert(a);
                ++count;
            }
        fdrgn_debug(2, "Added %u peripheral atoms", count);
    }
    if (top && cfg_is_on("fdrgn_bbic_top_grab_emif", true)) {
        std::set<std::uint32_t> ips;
        bbic_collect_emif_ips({A2C_INTERFACE::get_instance(), KSYM::get(KSYM_NS_METADATA, "EMIF"),
                               KSYM::get(KSYM_NS_METADATA, "RR_CLOUD")},
                              netlist, ips);
        unsigned count = 0;
        // Second pass over the netlist: the first one found the instance ids of the EMIF IPs, this
        // one keeps the atoms that carry such an id, also those that show no EMIF mark of their
        // own.
        if (!ips.empty())
            for (CDB_ATOM_NODE* a : netlist->nodes(CDB_TRAVERSE::LOCAL)) {
                const HDB_BASIC_IP_INFO info = HDB_IP::get_basic_ip_info(a->get_instance_name(), false);
                if (info.valid && ips.count(info.ip_instance_id) != 0) {
                    keep.atoms.insert(a);
                    ++count;
                }
            }
        fdrgn_debug(2, "Added %u EMIF atoms", count);
    }
    // Outside the top and partial reconfiguration, bbic_skip_global_connections says no, so atoms
    // with a global input are kept by default there. The two settings force the same for the top
    // or for everyone.
    const bool globals = (top && cfg_is_on("fdrgn_bbic_include_top_globals", false)) ||
                         cfg_is_on("fdrgn_bbic_include_globals", false) || !bbic_skip_global_connections(partition);
    if (globals) {
        unsigned count = 0;
        for (CDB_ATOM_NODE* a : netlist->nodes(CDB_TRAVERSE::LOCAL))
            for (CDB_ATOM_ITERM* i : a->iterms())
                if (i->is_global()) {
                    keep.atoms.insert(a);
                    ++count;
                    break;
                }
        fdrgn_debug(2, "BBIC: Added %u atoms with global iterms for partition %s", count, partition->get_name().c_str());
    }
    if (cfg_is_on("khd_bbic_keep_dsp", false)) {
        unsigned count = 0;
        for (CDB_ATOM_NODE* a : netlist->nodes(CDB_TRAVERSE::LOCAL))
            if ((a->is_mac() || a->is_other_dsp()) && keep.atoms.insert(a).second) ++count;
        fdrgn_debug(2, "Added %u dsp atoms", count);
    }
    // Tested last and just for a set that has something in it: adding the ground driver to an
    // empty set would turn a partition that can vanish completely into one that has to be kept.
    if (cfg_is_on("khd_bbic_keep_gnd_oterm", true) && !keep.atoms.empty())
        if (CDB_ATOM_OTERM* gnd = netlist->get_gnd_oterm()) keep.atoms.insert(gnd->get_node());
}

void bbic_collect_emif_ips(const BBIC_EMIF_CONTEXT& context, CDB_ATOM_NETLIST* netlist, std::set<std::uint32_t>& ips) {
    for (CDB_ATOM_NODE* a : netlist->nodes(CDB_TRAVERSE::LOCAL)) {
        // An atom belongs to an EMIF by its kind or, failing that, by its RR_CLOUD metadata. A
        // null symbol is rejected explicitly, so an atom without metadata does not match. Without
        // a directives interface the kind alone decides.
        bool emif = a->get_kind() == CDB_ATOM_KIND::EMIF;
        if (!emif && context.a2c != nullptr) {
            const KSYM cloud = context.a2c->get_atom_metadata(a, context.rr_cloud);
            emif = !cloud.is_null() && cloud == context.emif;
        }
        if (!emif) continue;
        const HDB_INSTANCE_NAME* name = a->get_instance_name();
        KORVANE_CHECK_TEXT(name != nullptr, "iname");
        const HDB_BASIC_IP_INFO info = HDB_IP::get_basic_ip_info(name, false);
        if (info.valid) ips.insert(info.ip_instance_id);
    }
}

void add_required_nodes_to_keep_set(const BBIC_PARTITION_SET& selected, BBIC_KEEP_SETS& keep_sets) {
    GEN_PROFILER scope("FDRGN", "bbic_add_required_nodes_to_keep_set", INT_MAX);
    KHD_DESIGN* design = bbic_design();
    for (KHD_PARTITION* p : design->get_partitions()) {
        if (!is_selected(selected, p)) continue;
        BBIC_KEEP_SET& keep = *keep_sets[static_cast<std::size_t>(p->get_id())];
        const unsigned before = keep.atoms.size();
        bbic_grab_top_nodes(p, p->get_netlist(), keep);
        fdrgn_debug(2, "add_required_nodes_to_keep_set[ %s ] : %u -> %u", p->get_name().c_str(), before,
                    keep.atoms.size());
        // Nothing kept means that the ancestors need not hold a box for this partition; the top
        // has no ancestors.
        if (keep.atoms.empty() || p->is_top()) continue;
        // Climbs from a partition that keeps something and puts its box into the keep set of each
        // selected parent on the way. Without the box the kept atoms would hang below a parent
        // that no longer connects them. The climb ends at the top or at an unselected parent,
        // which keeps everything anyway.
        for (KHD_PARTITION* t = p; is_selected(selected, t);) {
            fdrgn_debug(2, "KEEP partition %s - cannot be completely removed due to %u required nodes",
                        t->get_name().c_str(), keep_set_of(keep_sets, t)->atoms.size());
            KHD_PARTITION* parent = t->get_parent();
            if (parent != nullptr && is_selected(selected, parent)) {
                BBIC_KEEP_SET* parent_keep = keep_set_of(keep_sets, parent);
                KORVANE_CHECK_TEXT(parent_keep != nullptr,
                                   "keep_sets[tmp_partition->get_parent()->get_id()] != nullptr");
                parent_keep->atoms.insert(t->get_netlist()->get_parent_blackbox());
            }
            t = parent;
            if (t == nullptr || t->is_top()) break;
        }
    }
    const BBIC_NETLIST_PARTITIONS netlist_to_partition = netlist_partitions(design);
    auto selected_keep = [&](CDB_ATOM_NODE* a) -> BBIC_KEEP_SET* {
        KHD_PARTITION* p = partition_of(netlist_to_partition, a);
        KORVANE_CHECK(p);
        return is_selected(selected, p) ? keep_set_of(keep_sets, p) : nullptr;
    };
    unsigned count = 0;
    // Second step: what stays still needs its clocks and other global signals. For each atom that
    // stays, the drivers of its global inputs are added to their own partition's set; a driver in
    // an unselected partition is there already.
    for (CDB_ATOM_NODE* n : design->get_top_partition()->get_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        BBIC_KEEP_SET* own = selected_keep(n);
        if (own != nullptr && !kept(*own, n)) continue;
        for (CDB_ATOM_ITERM* i : n->iterms()) {
            if (!i->is_global()) continue;
            CDB_ATOM_OTERM* s = i->get_source(CDB_TRAVERSE::FLATTEN);
            if (s == nullptr) continue;
            CDB_ATOM_NODE* d = s->get_node();
            if (BBIC_KEEP_SET* k = selected_keep(d); k != nullptr && k->atoms.insert(d).second) ++count;
            // A LUT used as a wire just passes on a signal, so the drivers of its inputs are kept
            // as well, one level further back.
            if (!CUT_LCELL_UTIL::atom_is_wire_lut_used_for_routing(d)) continue;
            for (CDB_ATOM_ITERM* j : d->iterms()) {
                CDB_ATOM_OTERM* js = j->get_source(CDB_TRAVERSE::FLATTEN);
                if (js == nullptr) continue;
                CDB_ATOM_NODE* e = js->get_node();
                if (BBIC_KEEP_SET* k = selected_keep(e); k != nullptr && k->atoms.insert(e).second) ++count;
            }
        }
    }
    fdrgn_debug(2, "Added %u global drivers", count);
}

// Computes the atoms to keep per selected partition, in the order cones, required nodes,
// expansion. The cones start at the boundary with partitions that stay full; the expansion then
// closes the sets under rules that tie atoms together. The sets just grow, so a later step cannot
// undo an earlier one.
BBIC_KEEP_SETS bbic_determine_keep_sets(const BBIC_PARTITION_SET& selected) {
    GEN_PROFILER scope("FDRGN", "bbic_determine_keep_sets", INT_MAX, "BBIC");
    KHD_DESIGN* design = bbic_design();
    int largest = -1;
    for (KHD_PARTITION* p : design->get_partitions()) largest = std::max(largest, p->get_id());
    // Ids may have gaps: partitions 1, 3 and 7 give eight slots. An empty slot is how keep_set_of
    // recognises an unselected partition.
    const auto length = static_cast<std::size_t>(largest + 1);
    BBIC_KEEP_SETS keep_sets(length);
    for (KHD_PARTITION* p : selected) keep_sets[static_cast<std::size_t>(p->get_id())] = std::make_unique<BBIC_KEEP_SET>();
    // Unselected partitions get scratch sets: the walks across the hierarchy
    // insert into them, nothing reads them.
    BBIC_KEEP_SETS scratch(length);
    BBIC_NETLIST_KEEP_SETS map;
    for (KHD_PARTITION* p : design->get_partitions()) {
        const auto id = static_cast<std::size_t>(p->get_id());
        if (keep_sets[id] == nullptr) {
            scratch[id] = std::make_unique<BBIC_KEEP_SET>();
            map[p->get_netlist()] = scratch[id].get();
        } else {
            map[p->get_netlist()] = keep_sets[id].get();
        }
    }
    for (KHD_PARTITION* p : design->get_partitions()) {
        // Starts at the partitions that stay full. When such a partition sits in a selected
        // parent, the parent must keep the logic between the box and the nearest registers on both
        // sides, and that logic may run on into further partitions.
        if (is_selected(selected, p)) continue;
        KHD_PARTITION* q = p->get_parent();
        if (q != nullptr && is_selected(selected, q)) {
            CDB_ATOM_BLACKBOX* box = p->get_netlist()->get_parent_blackbox();
            KORVANE_CHECK(box);
            fdrgn_debug(2, "Update keep set for partition %s for bbox %s", q->get_name().c_str(), p->get_name().c_str());
            (void)bbic_keep_fanin_across_partitions(box, map);
            (void)bbic_keep_fanout_across_partitions(box, map);
            // An unselected grandparent keeps everything: no hand-over.
            KHD_PARTITION* g = q->get_parent();
            BBIC_KEEP_SET* g_keep = g != nullptr ? keep_set_of(keep_sets, g) : nullptr;
            if (g_keep != nullptr) {
                std::vector<CDB_ATOM_NODE*> inputs;
                for (CDB_ATOM_NODE* a : keep_set_of(keep_sets, q)->atoms) {
                    if (a->is_box() && a != box) {
                        fdrgn_debug(2, "Found sibling BBOX during timing traversal %d %s", static_cast<int>(a->get_id()),
                                    short_path(a).c_str());
                    } else if (a->is_port() && a->get_parent_netlist() == q->get_netlist()) {
                        fdrgn_debug(2, "Found port during timing traversal %d %s", static_cast<int>(a->get_id()),
                                    short_path(a).c_str());
                        if (a->is_input()) inputs.push_back(a);
                    }
                }
                // An input port reached in q means that the path goes on in the grandparent. The
                // matching terminal on q's box is found, the box is kept, and the fan-in cone of
                // its driver is kept in the grandparent. A port without an equivalent terminal is
                // passed over.
                for (CDB_ATOM_NODE* a : inputs) {
                    CDB_ATOM_ITERM* t = cdb_hier_get_equivalent_iterm(a->get_single_oterm(false));
                    if (t == nullptr) continue;
                    g_keep->atoms.insert(t->get_node());
                    CDB_ATOM_OTERM* src = t->get_source(CDB_TRAVERSE::LOCAL);
                    KORVANE_CHECK_TEXT(src != nullptr, "src_oterm");
                    (void)bbic_keep_fanin_cone(src->get_node(), *g_keep);
                }
            }
        }
        // The other direction: a selected child of a full partition faces logic that stays, so it
        // keeps its own boundary logic by the configured strategy.
        for (KHD_PARTITION* c : p->get_children())
            if (is_selected(selected, c)) bbic_blackboxify(c, c->get_netlist(), *keep_set_of(keep_sets, c));
    }
    if (cfg_is_on("khd_bbic_keep_all_partitions", false))
        for (KHD_PARTITION* p : design->get_partitions())
            if (is_selected(selected, p)) bbic_blackboxify(p, p->get_netlist(), *keep_set_of(keep_sets, p));
    // Before the expansion rounds, so that these atoms get their own companions as well: chains,
    // clock drivers, shared locations.
    add_required_nodes_to_keep_set(selected, keep_sets);

    const int max = cfg_get_int_value("fdrgn_bbic_max_expansions", 10);
    std::uint64_t done = 0;
    if (cfg_is_on("khd_bbic_expand_keep_set", true)) {
        s_hack_expand.print_once();
        // A negative setting compares as a huge unsigned bound: keep sets only
        // grow and are finite, so the loop still ends.
        while (done < static_cast<std::uint64_t>(static_cast<std::int64_t>(max))) {
            // One round has two halves that feed each other: expansion inside each partition may
            // keep a child's box, and a kept box makes the child keep its ports, which the next
            // round expands from. A round without growth ends the loop; the default bound is 10
            // rounds, and the quiet last round is counted too.
            bool changed = false;
            for (KHD_PARTITION* p : selected) {
                BBIC_KEEP_SET& keep = *keep_set_of(keep_sets, p);
                const unsigned before = keep.atoms.size();
                expand_nodes_to_keep(*p, *p->get_netlist(), keep);
                const unsigned after = keep.atoms.size();
                KORVANE_CHECK_TEXT(before <= after, "pre <= post");
                if (after > before) {
                    fdrgn_debug(2, "BBIC: expand_nodes_to_keep on partition %s %u -> %u", p->get_name().c_str(), before,
                                after);
                    changed = true;
                }
            }
            for (KHD_PARTITION* p : selected) {
                CDB_ATOM_BLACKBOX* b = p->get_netlist()->get_parent_blackbox();
                KHD_PARTITION* parent = p->get_parent();
                const BBIC_KEEP_SET* parent_keep = parent != nullptr ? keep_set_of(keep_sets, parent) : nullptr;
                // Ports are needed when the parent keeps this partition's box, even if nothing
                // inside was kept so far. The top has no box, and an unselected parent has no set
                // to look in.
                if (b == nullptr || parent_keep == nullptr || !kept(*parent_keep, b)) continue;
                BBIC_KEEP_SET& keep = *keep_set_of(keep_sets, p);
                const unsigned before = keep.atoms.size();
                bbic_add_partition_ports(p, p->get_netlist(), keep);
                KORVANE_CHECK_TEXT(before <= keep.atoms.size(), "pre <= post");
                if (keep.atoms.size() > before) changed = true;
            }
            ++done;
            if (!changed) break;
        }
    }
    unsigned removed = 0;
    for (KHD_PARTITION* p : selected)
        if (keep_set_of(keep_sets, p)->atoms.empty()) {
            fdrgn_debug(2, "BBIC completely removes partition %d (%s)", p->get_id(), p->get_name().c_str());
            ++removed;
        }
    fdrgn_debug(2, "BBIC completely removed %u partitions (%u expansions performed)", removed,
                static_cast<unsigned>(done));
    if (cfg_is_on("khd_bbic_check_keep_set", false)) check_keep_sets(design, keep_sets);
    return keep_sets;
}

// ---- expansion passes -----------------------------------------------------------------------

namespace {

constexpr std::uint32_t BBIC_PARAM_PULSE_WIDTH = 72;
constexpr std::uint32_t BBIC_PARAM_TIME_BORROW = 119;
constexpr std::uint32_t BBIC_PARAM_PARTNER = 429;
constexpr std::uint32_t BBIC_USAGE_SUM_OUT = 8;

bool chain_port_in(std::uint32_t t) { return t == CDB_IPORT_CIN || t == CDB_IPORT_SHAREIN; }
bool chain_port_out(std::uint32_t t) { return t == CDB_OPORT_COUT || t == CDB_OPORT_SHAREOUT; }

// A logic cell linked to another through its carry or share ports.
bool is_atom_part_of_chain(CDB_ATOM_NODE* atom) {
    if (!atom->is_lcell()) return false;
    for (CDB_ATOM_ITERM* i : atom->iterms())
        if (chain_port_in(i->get_port_type()) && i->get_source(CDB_TRAVERSE::LOCAL) != nullptr) return true;
    for (CDB_ATOM_OTERM* o : atom->oterms())
        if (chain_port_out(o->get_port_type()) && o->has_fanout(CDB_TRAVERSE::LOCAL)) return true;
    return false;
}

// Every atom joined to the atom through chain ports, either way.
std::vector<CDB_ATOM_NODE*> get_atoms_in_chain(CDB_ATOM_NODE* atom) {
    std::vector<CDB_ATOM_NODE*> chain;
    // Flood fill in both directions from the given atom, which is itself part of the result. An
    // atom is marked when it is queued, so it is listed once. The order is that of the stack and
    // not the carry order.
    KTL_HASH_SET_LITE<CDB_ATOM_NODE*> seen(60);
    std::vector<CDB_ATOM_NODE*> pending{atom};
    seen.insert(atom);
    while (!pending.empty()) {
        CDB_ATOM_NODE* a = pending.back();
        pending.pop_back();
        chain.push_back(a);
        for (CDB_ATOM_ITERM* i : a->iterms())
            if (chain_port_in(i->get_port_type()))
                if (CDB_ATOM_OTERM* s = i->get_source(CDB_TRAVERSE::LOCAL); s != nullptr && seen.insert(s->get_node()).second)
                    pending.push_back(s->get_node());
        for (CDB_ATOM_OTERM* o : a->oterms())
            if (chain_port_out(o->get_port_type()))
                for (CDB_ATOM_ITERM* u : o->fanout(CDB_TRAVERSE::LOCAL))
                    if (seen.insert(u->get_node()).second) pending.push_back(u->get_node());
    }
    return chain;
}

std::vector<CDB_ATOM_NODE*> kept_atoms(CDB_ATOM_NETLIST& netlist, const BBIC_KEEP_SET& keep) {
    // A snapshot in netlist order, so a pass can insert into the set while it loops over the
    // result. Atoms added by a pass are not in its own snapshot; the next round of
    // expand_nodes_to_keep handles them.
    std::vector<CDB_ATOM_NODE*> out;
    for (CDB_ATOM_NODE* a : netlist.nodes(CDB_TRAVERSE::LOCAL))
        if (kept(keep, a)) out.push_back(a);
    return out;
}

// A pad carries a signal into the chip (input or bidirectional) when its
// pad output drives something.
bool pad_drives_inward(CDB_ATOM_NODE* pad) {
    CDB_ATOM_OTERM* o = pad->get_output_term_by_type(CDB_OPORT_PADOUT, 0);
    return o != nullptr && o->has_fanout(CDB_TRAVERSE::LOCAL);
}

// Keeps the companions of I/O atoms: a pad's partner, the peripheral loads of a pad that drives
// inward, the logic feeding periphery atoms and registers behind output buffers, and the logic an
// input buffer drives. The cone walks stop at registers, so the core behind them is not pulled in.
void bbic_expand_peripheral(CDB_ATOM_NETLIST& netlist, BBIC_KEEP_SET& keep) {
    if (!cfg_is_on("khd_bbic_expand_peripheral", true)) return;
    for (CDB_ATOM_NODE* a : kept_atoms(netlist, keep)) {
        if (a->is_io_pad()) {
            std::int32_t partner = -1;
            if (cga_current_interface()->get_int_data(a, BBIC_PARAM_PARTNER, &partner))
                if (CDB_ATOM_NODE* p = a->get_parent_netlist()->get_atom_by_id(static_cast<std::uint32_t>(partner)))
                    keep.atoms.insert(p);
            if (pad_drives_inward(a)) {
                std::vector<CDB_ATOM_NODE*> loads;
                for (CDB_ATOM_OTERM* o : a->oterms())
                    for (CDB_ATOM_ITERM* u : o->fanout(CDB_TRAVERSE::LOCAL))
                        if (u->get_node()->is_peripheral()) loads.push_back(u->get_node());
                for (CDB_ATOM_NODE* l : loads) keep.atoms.insert(l);
            }
        }
        if (CUT_ATOM_UTIL::must_be_in_periphery(a)) (void)bbic_keep_fanin_cone(a, keep);
        // Input buffers: what they bring into the core stays with them.
        if (a->is_io_ibuf()) (void)bbic_keep_fanout_cone(a, keep);
        if (bbic_ff_drives_io_obuf(a)) (void)bbic_keep_fanin_cone(a, keep);
    }
}

void bbic_expand_chains(CDB_ATOM_NETLIST&, BBIC_KEEP_SET& keep) {
    if (!cfg_is_on("khd_bbic_expand_chains", true)) return;
    std::vector<CDB_ATOM_NODE*> chain;
    KTL_HASH_SET_LITE<CDB_ATOM_NODE*> in_chain(60);
    for (CDB_ATOM_NODE* k : keep.atoms)
        if (in_chain.find(k) == in_chain.end() && is_atom_part_of_chain(k))
            for (CDB_ATOM_NODE* c : get_atoms_in_chain(k))
                if (in_chain.insert(c).second) chain.push_back(c);
    const bool sumout = cfg_is_on("khd_bbic_expand_chain_sumout", true);
    const bool ff_driver = cfg_is_on("khd_bbic_expand_chain_bypass_ff_driver", false);
    for (CDB_ATOM_NODE* c : chain) {
        keep.atoms.insert(c);
        // A kept sum output also gets one kept load, unless it already has one. This is on by
        // default, while keeping the registers that drive chain cells has to be asked for.
        if (sumout)
            for (CDB_ATOM_OTERM* o : c->oterms())
                if (o->get_any_usage_as() == BBIC_USAGE_SUM_OUT) (void)bbic_keep_one_fanout(o, keep);
        if (ff_driver && c->is_lcell())
            for (CDB_ATOM_ITERM* i : c->iterms())
                if (CDB_ATOM_OTERM* s = i->get_source(CDB_TRAVERSE::FLATTEN); s != nullptr && s->get_node()->is_ff())
                    keep.atoms.insert(s->get_node());
    }
}

void bbic_expand_seven_luts(CDB_ATOM_NETLIST& netlist, BBIC_KEEP_SET& keep) {
    if (!cfg_is_on("khd_bbic_expand_seven_luts", true)) return;
    for (CDB_ATOM_NODE* l : kept_atoms(netlist, keep)) {
        if (!l->is_lcell()) continue;
        unsigned driven = 0;
        std::vector<CDB_ATOM_NODE*> candidates;
        // Counts the driven inputs and notes the drivers not yet kept. With seven or more driven
        // inputs the cell gets its full set of drivers: 7 driven and 5 of them kept adds 2, while
        // 6 driven adds none.
        for (CDB_ATOM_ITERM* i : l->iterms())
            if (CDB_ATOM_OTERM* s = i->get_source(CDB_TRAVERSE::LOCAL)) {
                ++driven;
                if (!kept(keep, s->get_node())) candidates.push_back(s->get_node());
            }
        if (driven >= 7)
            for (CDB_ATOM_NODE* c : candidates) keep.atoms.insert(c);
    }
}

void bbic_expand_lutram_fanout(CDB_ATOM_NETLIST& netlist, BBIC_KEEP_SET& keep) {
    if (!cfg_is_on("khd_bbic_expand_lutram_fanout", true)) return;
    for (CDB_ATOM_NODE* a : kept_atoms(netlist, keep))
        if (a->is_lutram())
            for (CDB_ATOM_OTERM* o : a->oterms()) (void)bbic_keep_one_fanout(o, keep);
}

// Where the location passes look atoms up; also checks the device.
struct BBIC_DIE {
    DEV_DIE_INFO* die = nullptr;
    int ale_size = 0;
};

// The device and its die must exist. The sub-location count per ALM comes from the device data;
// expand_lutram_slices and expand_nodes_to_keep additionally insist that it is 6.
BBIC_DIE current_die(const char* die_text) {
    DEV_DEVICE* dev_device = DMGR_UTILITY::get_current_device();
    KORVANE_CHECK(dev_device);
    BBIC_DIE d;
    d.die = dev_device->get_die_info();
    KORVANE_CHECK_TEXT(d.die != nullptr, die_text);
    d.ale_size = dev_device->get_basic_info()->get_int_data(32);
    return d;
}

// (x, y, sub-location) of a placed atom; false when it is unplaced or the
// die does not know the location.
bool atom_xys(const BBIC_DIE& d, const CDB_ATOM_NODE* atom, int& x, int& y, int& sub) {
    if (atom->get_location_index() == CDB_ATOM_UNPLACED) return false;
    DEV_LOCATION loc;
    if (!d.die->get_location(atom->get_location_index(), &loc)) return false;
    x = loc.get_x();
    y = loc.get_y();
    sub = loc.get_sub();
    return true;
}

using BBIC_ALM = std::tuple<int, int, int>;

bool atom_alm(const BBIC_DIE& d, const CDB_ATOM_NODE* atom, BBIC_ALM& alm) {
    int x = 0, y = 0, sub = 0;
    if (!atom_xys(d, atom, x, y, sub)) return false;
    // Integer division groups the sub-locations into ALMs: with 6 per ALM, 12 to 17 all give ALM
    // 2, so atoms with equal triples sit in the same ALM.
    alm = BBIC_ALM(x, y, sub / d.ale_size);
    return true;
}

// LUT RAM cells in one ALM stay together: the first pass notes the ALMs of the kept cells, the
// second keeps the remaining LUT RAM cells found there. Unplaced cells have no ALM and are neither
// a reason nor a candidate.
void expand_lutram_slices(CDB_ATOM_NETLIST& netlist, BBIC_KEEP_SET& keep) {
    if (!cfg_is_on("khd_bbic_expand_lutram_slices", true)) return;
    const BBIC_DIE d = current_die("dev_die_info");
    KORVANE_CHECK(d.ale_size == 6);
    std::set<BBIC_ALM> alms;
    BBIC_ALM alm;
    for (CDB_ATOM_NODE* a : netlist.nodes(CDB_TRAVERSE::LOCAL))
        if (a->is_lutram() && kept(keep, a) && atom_alm(d, a, alm)) alms.insert(alm);
    unsigned count = 0;
    for (CDB_ATOM_NODE* a : netlist.nodes(CDB_TRAVERSE::LOCAL))
        if (a->is_lutram() && !kept(keep, a) && atom_alm(d, a, alm) && alms.count(alm) != 0) {
            keep.atoms.insert(a);
            ++count;
        }
    fdrgn_debug(2, "expand_lutram_slices added %u nodes", count);
}

// The same idea for RAM atoms, but by x and y alone: one kept RAM atom holds the others at that
// place, whatever their sub-location. Off by default.
void expand_ram_slices(CDB_ATOM_NETLIST& netlist, BBIC_KEEP_SET& keep) {
    if (!cfg_is_on("khd_bbic_expand_ram_slices", false)) return;
    const BBIC_DIE d = current_die("dev_die_info");
    std::set<std::pair<int, int>> places;
    int x = 0, y = 0, sub = 0;
    for (CDB_ATOM_NODE* a : netlist.nodes(CDB_TRAVERSE::LOCAL))
        if (a->is_ram() && kept(keep, a) && atom_xys(d, a, x, y, sub)) places.emplace(x, y);
    unsigned count = 0;
    for (CDB_ATOM_NODE* a : netlist.nodes(CDB_TRAVERSE::LOCAL))
        if (a->is_ram() && !kept(keep, a) && atom_xys(d, a, x, y, sub) && places.count({x, y}) != 0) {
            keep.atoms.insert(a);
            ++count;
        }
    fdrgn_debug(2, "expand_ram_slices added %u nodes", count);
}

// ---- logic-module completion ----
// Where a logic-module ALM is: found, x, y, ALM index.
enum { BBIC_ALM_LOC_FOUND, BBIC_ALM_LOC_X, BBIC_ALM_LOC_Y, BBIC_ALM_LOC_ALM };
using BBIC_ALM_LOC = std::tuple<bool, std::uint32_t, std::uint32_t, std::uint32_t>;
using BBIC_ALM_LOCATION_FN = std::function<BBIC_ALM_LOC(const CDB_ATOM_NODE*)>;

// The place block of the atom's location gives x, y and the sub-location.
BBIC_ALM_LOCATION_FN alm_location_function(const BBIC_DIE& d) {
    // The lambda holds a copy of the device record, so it stays usable after this function
    // returns. An atom at no site gets false with zeros; callers must look at the flag first,
    // because 0, 0, 0 is otherwise a possible location.
    return [d](const CDB_ATOM_NODE* atom) -> BBIC_ALM_LOC {
        // Unplaced, or an interconnect register absorbed into routing: at no site.
        if (atom->get_location_index() == CDB_ATOM_UNPLACED || (atom->get_location_index() & 0x80000000u) != 0)
            return BBIC_ALM_LOC(false, 0, 0, 0);
        DEV_LOCATION loc;
        // The lookup that fills loc is the checked expression itself, so the coordinates below
        // depend on it being evaluated. A placed atom that the die does not know stops the run
        // here, unlike in atom_xys.
        KORVANE_CHECK_TEXT(d.die->get_location(atom->get_location_index(), &loc), "place_block");
        return BBIC_ALM_LOC(true, static_cast<std::uint32_t>(loc.get_x()), static_cast<std::uint32_t>(loc.get_y()),
                            static_cast<std::uint32_t>(loc.get_sub() / d.ale_size));
    };
}

// Follows the carry from each kept logic module forwards and backwards and keeps what it meets.
// Forwards it goes on just through a carry output with exactly one load. A step onto an atom that
// is already kept ends that direction. The return value tells the caller whether another round is
// due.
bool bbic_complete_logic_module_chains(CDB_ATOM_NETLIST&, BBIC_KEEP_SET& keep) {
    // A list of its own, since the walks below insert into the set that is being searched here.
    std::vector<CDB_ATOM_NODE*> modules;
    for (CDB_ATOM_NODE* a : keep.atoms)
        if (a->is_logic_module()) modules.push_back(a);
    bool added = false;
    for (CDB_ATOM_NODE* m : modules) {
        for (CDB_ATOM_NODE* x = m;;) {
            CDB_ATOM_OTERM* o = x->get_output_term_by_type(CDB_OPORT_COUT, 0);
            if (o == nullptr || !o->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN)) break;
            CDB_ATOM_NODE* y = (*o->fanout(CDB_TRAVERSE::FLATTEN).begin())->get_node();
            if (!keep.atoms.insert(y).second) break;
            added = true;
            x = y;
        }
        for (CDB_ATOM_NODE* x = m;;) {
            CDB_ATOM_ITERM* i = x->get_input_term_by_type(CDB_IPORT_CIN, 0);
            if (i == nullptr) break;
            CDB_ATOM_OTERM* s = i->get_source(CDB_TRAVERSE::FLATTEN);
            if (s == nullptr || !keep.atoms.insert(s->get_node()).second) break;
            added = true;
            x = s->get_node();
        }
    }
    return added;
}

// Keeps whole ALMs around logic modules: when one atom of such an ALM stays, the others stay too,
// and so do the drivers of the registers among them. A driver may itself be, or sit with, another
// logic module, so the caller repeats this together with the chain completion until neither adds
// anything.
bool bbic_complete_logic_module_alms(CDB_ATOM_NETLIST& netlist, BBIC_KEEP_SET& keep, const BBIC_ALM_LOCATION_FN& alm_of) {
    std::map<BBIC_ALM_LOC, std::vector<CDB_ATOM_NODE*>> atoms_in_logic_module_alms;
    for (CDB_ATOM_NODE* a : netlist.nodes(CDB_TRAVERSE::LOCAL)) {
        if (!a->is_logic_module()) continue;
        const BBIC_ALM_LOC alm_loc = alm_of(a);
        // Two rules about logic modules: each must be placed, and no two may share an ALM. The
        // second lets the map start each ALM with exactly one module.
        KORVANE_CHECK_TEXT(std::get<BBIC_ALM_LOC_FOUND>(alm_loc), "std::get<BBIC_ALM_LOC_FOUND>(alm_loc)");
        KORVANE_CHECK_TEXT(atoms_in_logic_module_alms.count(alm_loc) == 0,
                           "atoms_in_logic_module_alms.count( alm_loc ) == 0");
        atoms_in_logic_module_alms[alm_loc] = {a};
    }
    for (CDB_ATOM_NODE* a : netlist.nodes(CDB_TRAVERSE::LOCAL)) {
        if (a->is_logic_module()) continue;
        const BBIC_ALM_LOC alm_loc = alm_of(a);
        if (!std::get<BBIC_ALM_LOC_FOUND>(alm_loc)) continue;
        auto found = atoms_in_logic_module_alms.find(alm_loc);
        if (found != atoms_in_logic_module_alms.end()) found->second.push_back(a);
    }
    std::set<BBIC_ALM_LOC> touched;
    // An ALM is touched when a kept atom sits in it, be it the module or an ordinary LUT or
    // register. The ALMs are collected first and expanded afterwards, as the set may not change
    // while it is iterated.
    for (CDB_ATOM_NODE* a : keep.atoms) {
        const BBIC_ALM_LOC alm_loc = alm_of(a);
        if (std::get<BBIC_ALM_LOC_FOUND>(alm_loc) && atoms_in_logic_module_alms.count(alm_loc) != 0)
            touched.insert(alm_loc);
    }
    std::vector<CDB_ATOM_NODE*> atoms;
    for (const BBIC_ALM_LOC& t : touched)
        for (CDB_ATOM_NODE* a : atoms_in_logic_module_alms[t]) atoms.push_back(a);
    std::vector<CDB_ATOM_NODE*> drivers;
    for (CDB_ATOM_NODE* a : atoms)
        if (a->is_ff())
            for (CDB_ATOM_ITERM* i : a->iterms())
                if (CDB_ATOM_OTERM* s = i->get_source(CDB_TRAVERSE::LOCAL)) drivers.push_back(s->get_node());
    bool added = false;
    for (CDB_ATOM_NODE* a : atoms) added |= keep.atoms.insert(a).second;
    for (CDB_ATOM_NODE* a : drivers) added |= keep.atoms.insert(a).second;
    return added;
}
// ---- end logic-module completion ----

void expand_bypassed_ffs(CDB_ATOM_NETLIST& netlist, BBIC_KEEP_SET& keep) {
    if (!cfg_is_on("khd_bbic_expand_bypassed_ffs", false)) return;
    const BBIC_DIE d = current_die("dev_die_info");
    std::set<BBIC_ALM> alms;
    BBIC_ALM alm;
    unsigned bypassed = 0;
    // Records the ALMs that hold a kept bypassed register; the second pass then keeps the logic
    // cells and registers sharing them. An unplaced bypassed register is counted in the message
    // but ties nothing down. Off by default.
    for (CDB_ATOM_NODE* a : netlist.nodes(CDB_TRAVERSE::LOCAL))
        if (kept(keep, a) && CUT_VELP_UTIL::is_ff_bypassed(a)) {
            ++bypassed;
            if (atom_alm(d, a, alm)) alms.insert(alm);
        }
    unsigned count = 0;
    if (!alms.empty())
        for (CDB_ATOM_NODE* a : netlist.nodes(CDB_TRAVERSE::LOCAL))
            if (!kept(keep, a) && (a->is_lcell() || a->is_ff()) && atom_alm(d, a, alm) && alms.count(alm) != 0) {
                keep.atoms.insert(a);
                ++count;
            }
    fdrgn_debug(2, "expand_bypassed_ffs found %u bypassed_ffs, added %u nodes", bypassed, count);
}

void bbic_expand_feedback(CDB_ATOM_NETLIST&, BBIC_KEEP_SET& keep) {
    if (!cfg_is_on("khd_bbic_expand_qfbk", true)) return;
    A2C_INTERFACE* top = A2C_INTERFACE::get_instance();
    KORVANE_CHECK_TEXT(top != nullptr, "top_a2c");
    const KSYM qfb = KSYM::get(static_cast<KSYM_NAMESPACE_ENUM>(4), "QFB");
    std::vector<CDB_ATOM_NODE*> collected;
    for (CDB_ATOM_NODE* l : keep.atoms) {
        if (!l->is_lcell()) continue;
        for (CDB_ATOM_ITERM* t : l->iterms()) {
            CDB_ATOM_OTERM* s = t->get_source(CDB_TRAVERSE::LOCAL);
            // Looks for an input of a kept logic cell that a local register drives and that the
            // directives map to QFB; that register is then kept with the cell. Registers are
            // collected first and inserted after the loop over the set.
            if (s == nullptr || !s->get_node()->is_ff() || kept(keep, s->get_node())) continue;
            const A2C_INTERFACE::MAPPING mapping = top->get_atom_mapping(t);
            if (!mapping.empty() && mapping.front() == qfb) collected.push_back(s->get_node());
        }
    }
    for (CDB_ATOM_NODE* r : collected) keep.atoms.insert(r);
}

void expand_ffs(CDB_ATOM_NETLIST& netlist, BBIC_KEEP_SET& keep) {
    if (!cfg_is_on("khd_bbic_expand_ffs", true)) return;
    static const bool skew = cfg_is_on("fdrgn_bbic_expand_clk_skew_ffs", true);
    unsigned secondary = 0, velp_drivers = 0, skewed = 0, velps = 0, fanouts = 0, velp_ff_drivers = 0;
    for (CDB_ATOM_NODE* f : kept_atoms(netlist, keep)) {
        if (!f->is_ff()) continue;
        // A register marked or bypassed this way needs its data driver as well, so the D input is
        // followed for it. For an ordinary register the D input is left to the other passes.
        const bool velp_or_bypassed = CUT_ATOM_UTIL::is_velp_marked_reg(f) || CUT_VELP_UTIL::is_ff_bypassed(f);
        for (CDB_ATOM_ITERM* t : f->iterms()) {
            CDB_ATOM_OTERM* src = t->get_source(CDB_TRAVERSE::LOCAL);
            if (src == nullptr) continue;
            CDB_ATOM_NODE* s = src->get_node();
            if (kept(keep, s)) continue;
            const std::uint32_t type = t->get_port_type();
            // The drivers of the clock input and of port type 33 stay with a kept register. A
            // driver can meet this test and the next one; it is then counted in both messages but
            // is in the set once.
            if (type == CDB_IPORT_CLK || type == 33) {
                keep.atoms.insert(s);
                ++secondary;
            }
            if (CUT_ATOM_UTIL::is_velp_marked_reg(s) && type != CDB_IPORT_D) {
                keep.atoms.insert(s);
                ++velp_drivers;
            }
            if (velp_or_bypassed && type == CDB_IPORT_D) {
                keep.atoms.insert(s);
                ++velp_ff_drivers;
            }
        }
        bool special = false;
        if (skew && bbic_has_clock_skew_settings(f)) {
            ++skewed;
            special = true;
        }
        if (velp_or_bypassed) {
            ++velps;
            special = true;
        }
        // Registers with clock skew settings or a velp mark also keep one load of their output,
        // unless a load is kept already; such loads are not counted.
        if (special)
            if (CDB_ATOM_OTERM* o = f->get_preferred_oterm(); o != nullptr && bbic_keep_one_fanout(o, keep)) ++fanouts;
    }
    fdrgn_debug(2, "expand_ffs added %u + %u (velp) secondary signal drivers", secondary, velp_drivers);
    fdrgn_debug(2, "expand_ffs added %u fanouts for %u nodes with clock skew settings and %u velps", fanouts, skewed,
                velps);
    fdrgn_debug(2, "expand_ffs added %u drivers for velp ffs", velp_ff_drivers);
}

void expand_hierarchical(KHD_PARTITION& partition, CDB_ATOM_NETLIST& netlist, BBIC_KEEP_SET& keep) {
    const bool top = partition.is_top();
    const unsigned before = keep.atoms.size();
    // Walks the live netlist, not a snapshot: an atom kept during the pass is handled in the same
    // pass when it comes later in the list, otherwise in the next round.
    for (CDB_ATOM_NODE* node : netlist.nodes(CDB_TRAVERSE::LOCAL)) {
        if (!kept(keep, node)) {
            // The top's ports must be in the keep set by now, which bbic_grab_top_nodes sees to;
            // an unkept port is accepted just below the top.
            KORVANE_CHECK(!node->is_port() || !partition.is_top());
            continue;
        }
        if (node->is_port()) {
            // A port of the top gets its whole cone up to the registers. A port or box elsewhere
            // gets its direct neighbours, because the cones at partition boundaries were walked
            // when the keep sets were started.
            if (top) {
                if (node->is_output()) (void)bbic_keep_fanin_cone(node, keep);
                if (node->is_input()) (void)bbic_keep_fanout_cone(node, keep);
            } else {
                bbic_keep_neighbours(node, keep, bbic_skip_global_connections(&partition));
            }
        } else if (node->is_box()) {
            fdrgn_debug(2, "expand_hierarchical: box %s for partition %s", short_path(node).c_str(),
                        partition.get_name().c_str());
            bbic_keep_neighbours(node, keep, bbic_skip_global_connections(&partition));
        }
    }
    fdrgn_debug(2, "BBIC: expand_hierarchical added %u nodes for partition %s", keep.atoms.size() - before,
                partition.get_name().c_str());
}

void bbic_expand_global_fanout(CDB_ATOM_NETLIST& netlist, BBIC_KEEP_SET& keep) {
    if (!cfg_is_on("khd_bbic_expand_global_fanout", true)) return;
    unsigned count = 0;
    for (CDB_ATOM_NODE* a : kept_atoms(netlist, keep))
        for (CDB_ATOM_OTERM* o : a->oterms())
            for (CDB_ATOM_ITERM* u : o->fanout(CDB_TRAVERSE::LOCAL))
                if (u->is_global()) {
                    if (bbic_keep_one_fanout(o, keep)) ++count;
                    break;
                }
    fdrgn_debug(2, "bbic_expand_global_fanout added %u nodes", count);
}

}  // namespace

// Leaves an output with at least one kept load. Ports and boxes do not count as loads, and an
// output that already has a kept load is left alone. Among several, the highest atom id wins,
// which makes the choice independent of the fanout order: loads 12, 40 and 7 keep 40. True means
// that an atom was added.
bool bbic_keep_one_fanout(CDB_ATOM_OTERM* terminal, BBIC_KEEP_SET& keep) {
    CDB_ATOM_NODE* best = nullptr;
    for (CDB_ATOM_ITERM* u : terminal->fanout(CDB_TRAVERSE::LOCAL)) {
        CDB_ATOM_NODE* load = u->get_node();
        if (load->is_port() || load->is_box()) continue;
        if (kept(keep, load)) return false;
        if (best == nullptr || load->get_id() > best->get_id()) best = load;
    }
    if (best == nullptr) return false;
    keep.atoms.insert(best);
    return true;
}

// Keeps the direct drivers and loads of an atom inside its netlist. Boxes are accepted as drivers
// but not as loads, and global connections are passed over on both sides when skip_global is set.
void bbic_keep_neighbours(CDB_ATOM_NODE* atom, BBIC_KEEP_SET& keep, bool skip_global) {
    std::vector<CDB_ATOM_NODE*> found;
    for (CDB_ATOM_ITERM* t : atom->iterms())
        if (!(skip_global && t->is_global()))
            if (CDB_ATOM_OTERM* s = t->get_source(CDB_TRAVERSE::LOCAL)) found.push_back(s->get_node());
    for (CDB_ATOM_OTERM* o : atom->oterms())
        for (CDB_ATOM_ITERM* u : o->fanout(CDB_TRAVERSE::LOCAL))
            if (!(skip_global && u->is_global()) && !u->get_node()->is_box()) found.push_back(u->get_node());
    for (CDB_ATOM_NODE* a : found) keep.atoms.insert(a);
}

bool bbic_has_clock_skew_settings(CDB_ATOM_NODE* atom) {
    static const int tbff_threshold = cfg_get_int_value("fdrgn_bbic_tbff_threshold", 200);
    static const int pw_threshold = cfg_get_int_value("fdrgn_bbic_pw_threshold", 2);
    static const bool debug = cfg_is_on("fdrgn_bbic_tbff_debug", false);
    if (!atom->is_ff()) return false;
    std::uint32_t pulse_width = 0;
    std::int32_t time_borrow = 0;
    const bool has_pw = cga_current_interface()->get_enum_data(atom, BBIC_PARAM_PULSE_WIDTH, &pulse_width);
    const bool has_tb = cga_current_interface()->get_int_data(atom, BBIC_PARAM_TIME_BORROW, &time_borrow);
    // Both settings must be readable for the register to count; one alone is not enough. With the
    // default thresholds a time borrow of 200 or a pulse width of 2 qualifies, while 199 together
    // with 1 does not. The thresholds are read once per process.
    if (!has_pw || !has_tb) return false;
    const int pw = static_cast<int>(pulse_width);
    if (debug && (time_borrow >= 1 || pw >= 1))
        fdrgn_debug(2, "BBIC clock skew settings on atom %u: time borrow %d, pulse width %d", atom->get_id(), time_borrow,
                    pw);
    return time_borrow >= tbff_threshold || pw >= pw_threshold;
}

bool bbic_ff_drives_io_obuf(CDB_ATOM_NODE* atom) {
    if (!atom->is_ff()) return false;
    CDB_ATOM_OTERM* o = atom->get_preferred_oterm();
    if (o == nullptr) return false;
    // The fanout is followed through the hierarchy, so an output buffer in another partition
    // counts too; global loads are not singled out.
    for (CDB_ATOM_ITERM* u : o->fanout(CDB_TRAVERSE::FLATTEN))
        if (u->get_node()->is_io_obuf()) return true;
    return false;
}

// Runs the expansion passes over one partition until a whole round adds nothing, at most 10
// rounds. The passes depend on each other: a register kept for its ALM brings a clock driver,
// which may bring a chain. The set's size is a sufficient test for change, because no pass removes
// atoms.
void expand_nodes_to_keep(KHD_PARTITION& partition, CDB_ATOM_NETLIST& netlist, BBIC_KEEP_SET& keep) {
    const BBIC_DIE d = current_die("die_info");
    KORVANE_CHECK(d.ale_size == 6);
    const BBIC_ALM_LOCATION_FN alm_of = alm_location_function(d);
    bool has_logic_modules = false;
    for (CDB_ATOM_NODE* a : netlist.nodes(CDB_TRAVERSE::LOCAL))
        if (a->is_logic_module()) {
            has_logic_modules = true;
            break;
        }
    // Each pass in a profiling scope of its name: the benchmark reads them.
    auto run = [&](const char* name, void (*pass)(CDB_ATOM_NETLIST&, BBIC_KEEP_SET&)) {
        GEN_PROFILER scope("FDRGN", name, INT_MAX, "BBIC");
        pass(netlist, keep);
    };
    for (unsigned r = 0; r < 10; ++r) {
        const unsigned before = keep.atoms.size();
        run("bbic_expand_peripheral", bbic_expand_peripheral);
        run("bbic_expand_chains", bbic_expand_chains);
        run("bbic_expand_seven_luts", bbic_expand_seven_luts);
        run("bbic_expand_lutram_fanout", bbic_expand_lutram_fanout);
        run("expand_lutram_slices", expand_lutram_slices);
        run("expand_ram_slices", expand_ram_slices);
        run("bbic_expand_feedback", bbic_expand_feedback);
        // Chain and ALM completion feed each other, so they run in a loop of their own until both
        // report no change. The counter stops the run should that fail to settle within 999
        // passes. The netlist is searched for logic modules once at the top, which spares other
        // designs the work.
        if (has_logic_modules) {
            unsigned count = 0;
            for (;;) {
                KORVANE_CHECK_TEXT(++count < 1000, "++count < 1000");
                bool chains = false, alms = false;
                {
                    GEN_PROFILER scope("FDRGN", "bbic_complete_logic_module_chains", INT_MAX, "BBIC");
                    chains = bbic_complete_logic_module_chains(netlist, keep);
                }
                {
                    GEN_PROFILER scope("FDRGN", "bbic_complete_logic_module_alms", INT_MAX, "BBIC");
                    alms = bbic_complete_logic_module_alms(netlist, keep, alm_of);
                }
                if (!chains && !alms) break;
            }
        }
        run("expand_ffs", expand_ffs);
        run("expand_bypassed_ffs", expand_bypassed_ffs);
        {
            GEN_PROFILER scope("FDRGN", "expand_hierarchical", INT_MAX, "BBIC");
            expand_hierarchical(partition, netlist, keep);
        }
        run("bbic_expand_global_fanout", bbic_expand_global_fanout);
        if (keep.atoms.size() == before) return;
        fdrgn_debug(2, "expand_nodes_to_keep[%s:%u]: %u -> %u", partition.get_name().c_str(), r, before,
                    keep.atoms.size());
    }
}

// ---- keep strategies ------------------------------------------------------------------------

namespace {

// With bbic_hide_logic_to_preserved_partition on, an input port whose driver outside is missing or
// not modifiable starts no cone: nothing on the far side is being refitted. With the setting off,
// its default, the answer is no before a terminal is looked up.
bool hide_input_port(CDB_ATOM_NODE* port) {
    static const bool hide = cfg_is_on("bbic_hide_logic_to_preserved_partition", false);
    if (!hide) return false;
    CDB_ATOM_ITERM* iterm = cdb_hier_get_equivalent_iterm(port->get_single_oterm(false));
    KORVANE_CHECK(iterm);
    CDB_ATOM_OTERM* src = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    return src == nullptr || !src->get_node()->is_modifiable();
}

bool hide_output_port(CDB_ATOM_NODE* port) {
    static const bool hide = cfg_is_on("bbic_hide_logic_to_preserved_partition", false);
    if (!hide) return false;
    CDB_ATOM_OTERM* oterm = cdb_hier_get_equivalent_oterm(port->get_single_iterm(false));
    KORVANE_CHECK(oterm);
    // One modifiable load outside is enough to keep the logic behind the port visible; an output
    // without loads is hidden.
    for (CDB_ATOM_ITERM* u : oterm->fanout(CDB_TRAVERSE::FLATTEN))
        if (u->get_node()->is_modifiable()) return false;
    return true;
}

bool counted_in_stats(const CDB_ATOM_NODE* a) {
    return a->get_basic_type() != CDB_ATOM_BASIC_TYPE_BLACKBOX && a->get_basic_type() != CDB_ATOM_BASIC_TYPE_HIER_PORT;
}

void keep_remove_all(CDB_ATOM_NETLIST* netlist, BBIC_KEEP_SET& keep) {
    fdrgn_debug(2, ".. BBIC to only remove all nodes in netlist (except bp of course)");
    for (CDB_ATOM_NODE* a : netlist->nodes(CDB_TRAVERSE::LOCAL))
        if (a->is_port()) keep.atoms.insert(a);
}

}  // namespace

void bbic_print_keep_stats(CDB_ATOM_NETLIST* netlist, const BBIC_KEEP_SET& keep, const char* tag) {
    int total = 0;
    for (const CDB_ATOM_NODE* a : netlist->cnodes(CDB_TRAVERSE::FLATTEN))
        if (counted_in_stats(a)) ++total;
    int count = 0;
    for (const CDB_ATOM_NODE* a : keep.atoms)
        if (counted_in_stats(a)) ++count;
    // The total covers the flattened netlist, child partitions included, while the kept count
    // covers the given set, so a partition with large children shows a small percentage. An empty
    // netlist prints 100 instead of dividing by zero.
    const double percent = total == 0 ? 100.0 : static_cast<double>(count) / total * 100.0;
    fdrgn_debug(2, "BBIC stats @ %s: Netlist (%s) atoms(%d) ==> KEEPING (%d = %.2f%%)", tag,
                netlist_path(netlist).c_str(), total, count, percent);
}

// The thinnest strategy that still keeps logic: ports plus the first atom behind each, not walking
// on to a register. Global loads of an input port are left out.
void fdrgn_get_all_nodes_to_boundary_nodes(CDB_ATOM_NETLIST* netlist, BBIC_KEEP_SET& keep) {
    GEN_PROFILER scope("FDRGN", "fdrgn_get_all_nodes_to_boundary_nodes", INT_MAX, "BBIC");
    fdrgn_debug(2, ".. BBIC to only keep first nodes");
    for (CDB_ATOM_NODE* a : netlist->nodes(CDB_TRAVERSE::LOCAL)) {
        if (!a->is_port() || !a->is_input()) continue;
        keep.atoms.insert(a);
        if (CDB_ATOM_OTERM* o = a->get_single_oterm(false))
            for (CDB_ATOM_ITERM* u : o->fanout(CDB_TRAVERSE::FLATTEN))
                if (!u->is_global()) keep.atoms.insert(u->get_node());
    }
    bbic_print_keep_stats(netlist, keep, "After keeping up to first node at the input");
    for (CDB_ATOM_NODE* a : netlist->nodes(CDB_TRAVERSE::LOCAL)) {
        if (!a->is_port() || !a->is_output()) continue;
        keep.atoms.insert(a);
        if (CDB_ATOM_ITERM* i = a->get_single_iterm(false))
            if (CDB_ATOM_OTERM* s = i->get_source(CDB_TRAVERSE::LOCAL)) keep.atoms.insert(s->get_node());
    }
    bbic_print_keep_stats(netlist, keep, "After keeping up to first node at the output");
}

void fdrgn_get_all_nodes_to_boundary_registers(CDB_ATOM_NETLIST* netlist, BBIC_KEEP_SET& keep) {
    GEN_PROFILER scope("FDRGN", "fdrgn_get_all_nodes_to_boundary_registers", INT_MAX, "BBIC");
    fdrgn_debug(2, ".. BBIC to only keep nodes up to first registers");
    struct RECORD {
        CDB_ATOM_NODE* atom;
        int count;
    };
    std::vector<RECORD> records;
    for (CDB_ATOM_NODE* a : netlist->nodes(CDB_TRAVERSE::LOCAL)) {
        const bool port = a->is_port();
        // Boxes are walked both ways, because logic around a child partition is a boundary just
        // like the logic at the ports. The two cones of a box are recorded separately in the
        // statistics.
        const bool forward = (port && a->is_input() && !hide_input_port(a)) || a->is_box();
        const bool backward = (port && a->is_output() && !hide_output_port(a)) || a->is_box();
        if (forward) records.push_back({a, static_cast<int>(bbic_keep_fanout_cone(a, keep))});
        if (backward) records.push_back({a, static_cast<int>(bbic_keep_fanin_cone(a, keep))});
    }
    bbic_print_keep_stats(netlist, keep, "After expand to FF");
    // Largest cones first; the stable sort leaves equal counts in netlist order, so the log does
    // not vary. A count of 1 means that the walk entered nothing beyond its start, and such lines
    // are shown just on request.
    std::stable_sort(records.begin(), records.end(), [](const RECORD& x, const RECORD& y) { return x.count > y.count; });
    static const bool show_all = cfg_is_on("bbic_show_all_keep_node_stat", false);
    for (const RECORD& r : records)
        if (r.count > 1 || show_all)
            fdrgn_debug(2, ".... %s port(%s) led to %d keep nodes", r.atom->is_port() && r.atom->is_input() ? "input" : "output",
                        short_path(r.atom).c_str(), r.count);
}

// Picks one of three strategies: first nodes, when asked for; up to the first registers, the
// default; or ports alone, when both settings are off. The strategies add to what the set already
// holds, so it may be filled before the call.
void bbic_blackboxify(KHD_PARTITION* partition, CDB_ATOM_NETLIST* netlist, BBIC_KEEP_SET& keep) {
    KORVANE_CHECK(partition);
    KORVANE_CHECK(netlist);
    bbic_print_keep_stats(netlist, keep, "Before Blackboxify");
    s_hack_blackboxify.print_once();
    if (cfg_is_on("bbic_keep_to_boundary_node", false))
        fdrgn_get_all_nodes_to_boundary_nodes(netlist, keep);
    else if (cfg_is_on("bbic_keep_to_boundary_reg", true))
        fdrgn_get_all_nodes_to_boundary_registers(netlist, keep);
    else
        keep_remove_all(netlist, keep);
    bbic_print_keep_stats(netlist, keep, "After Blackboxify");
}

// ---- routing to keep and dead zones ---------------------------------------------------------

namespace {

constexpr CDB_RE_ROUTING_VELP_SKIP SKIP{};

struct BBIC_ROUTE_DEVICE {
    DEV_DEVICE* dev_device = nullptr;
    DEV_DIE_INFO* di = nullptr;
    DYGR_DIE_INFO* dy = nullptr;
    const DYGR_ROUTE_INFO* route_info = nullptr;
};

BBIC_ROUTE_DEVICE route_device() {
    BBIC_ROUTE_DEVICE d;
    DEV_DEVICE* dev_device = DMGR_UTILITY::get_current_device();
    KORVANE_CHECK(dev_device);
    DEV_DIE_INFO* di = dev_device->get_die_info();
    KORVANE_CHECK(di);
    DYGR_DIE_INFO* dy = di->get_dygr_die_info();
    KORVANE_CHECK(dy);
    const DYGR_ROUTE_INFO* route_info = dy->get_route_info();
    KORVANE_CHECK(route_info);
    d.dev_device = dev_device;
    d.di = di;
    d.dy = dy;
    d.route_info = route_info;
    return d;
}

// Whether value names a routing element of one of the kinds; an element the
// route graph does not know is of none.
bool is_element_of_kind(const DYGR_ROUTE_INFO* route_info, std::uint32_t value,
                        std::initializer_list<DEV_ELEMENT_ENUM> kinds) {
    if (!cdb_re_routing_is_element(value)) return false;
    const DYGR_ROUTE_ELEMENT* element = route_info->get_route_element(value);
    if (element == nullptr) return false;
    return std::find(kinds.begin(), kinds.end(), element->get_element_enum()) != kinds.end();
}

CMP_FACADE* bbic_cmp() {
    if (FITCC_ENV* env = FITCC_ENV::get_env(); env != nullptr && env->get_cmp() != nullptr) return env->get_cmp();
    return FMAIN_ENV::get_cmp_facade();
}

// Erases n with what hangs below it in the skip view: a register output
// whose input goes with n takes the route behind the register along
// (erasing the tree alone would leave that route as a tree of its own).
void erase_with_register_routes(CDB_RE_ROUTING& routing, int n) {
    std::vector<int> outputs;
    // The register outputs are listed before the erase, as the partner links are read from nodes
    // that are about to go. A partner with a parent belongs to another tree and is not taken
    // along.
    for (int m : routing.forest().pre_order(n))
        if (routing.is_hidden(m) && routing.parent(routing.get_velp_partner(m)) == -1)
            outputs.push_back(routing.get_velp_partner(m));
    routing.erase(n);
    // An index loop, because erasing one route can uncover further registers that are appended to
    // the list while it runs. The test for erased nodes handles an output that an earlier round
    // already removed.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const int q = outputs[i];
        if (routing.is_erased(q)) continue;
        for (int m : routing.forest().pre_order(q))
            if (routing.is_hidden(m) && routing.parent(routing.get_velp_partner(m)) == -1)
                outputs.push_back(routing.get_velp_partner(m));
        routing.erase(q);
    }
}

}  // namespace

// Removes the part of a route that serves this node alone. It climbs while the node has no sibling
// and then erases from there. Example: a wire feeds b, c, sink 1 and also d, sink 2: trimming sink
// 1 climbs to b and removes b, c and sink 1, and d stays.
void bbic_trim_routing_branch(int x, CDB_RE_ROUTING& routing, CDB_RE_ROUTING_MODIFIER& modifier,
                              const DYGR_ROUTE_INFO* route_info) {
    if (routing.get_parent(x, SKIP) != -1) {
        for (;;) {
            if (routing.get_next_sibling(x, SKIP) != -1 || routing.get_prev_sibling(x) != -1) break;
            const int p = routing.get_parent(x, SKIP);
            // The climb halts below a clock network element, which is left in place even if this
            // was its last branch. Without a halt it reaches the root and the whole tree goes.
            if (is_element_of_kind(route_info, routing.get_value(p), {DEV_ELEMENT_SCLK, DEV_ELEMENT_GCLK})) break;
            x = p;
            if (routing.get_parent(x, SKIP) == -1) break;
        }
    }
    modifier.set_changed(true);
    erase_with_register_routes(routing, x);
}

void bbic_erase_routing_to_sink(CDB_ATOM_ITERM* t, CDB_RE_ROUTING& routing, CDB_RE_ROUTING_MODIFIER& modifier,
                                const DYGR_ROUTE_INFO* route_info) {
    // A copy: trimming edits the sink table.
    const CDB_RE_ROUTING::SINK_ENTRY& entry = routing.find_sink_nodes(t, t->get_logical_port());
    const std::vector<int> sinks(entry.begin(), entry.end());
    // One terminal may have several sink nodes, and trimming one can already have removed another,
    // so each is tested again.
    for (int sink : sinks)
        if (!routing.is_erased(sink)) bbic_trim_routing_branch(sink, routing, modifier, route_info);
}

// Finds the routing elements that stay visible. It erases from a copy what the hidden atoms no
// longer need and then lists the elements that are left. The result drives the filter of the thin
// states and the choice of hidden slacks; the chip routing itself is not changed.
void determine_routing_to_keep(const BBIC_KEEP_SETS& keep_sets, BBIC_ROUTING_TO_KEEP& routing_to_keep) {
    GEN_PROFILER scope("FDRGN", "determine_routing_to_keep", INT_MAX, "BBIC");
    KHD_DESIGN* design = bbic_design();
    CDB_CHIP_DB_ENTRY* chip = design->get_current_settings()->get_chip_entry();
    CDB_ATOM_NETLIST* netlist = chip != nullptr ? chip->get_atom_netlist() : nullptr;
    KORVANE_CHECK(netlist);
    const BBIC_ROUTE_DEVICE device = route_device();
    const DYGR_ROUTE_INFO* route_info = device.route_info;

    CDB_RE_ROUTING routing;
    if (chip->get_routing() != nullptr) routing = *chip->get_routing();
    CDB_RE_ROUTING_MODIFIER modifier(routing, "bbic_determine_routing_to_keep");
    auto dump = [&](const char* tag) {
        if (!cfg_is_on("bbic_debug_routing", false)) return false;
        char name[256];
        std::snprintf(name, sizeof name, "bbic-routing-%03u-%s.dump", s_counters.routing_to_keep, tag);
        fdrgn_dump_re_routing_to_file(routing, name);
        return true;
    };
    dump("aaa");

    // Merges the keep sets into one lookup over the flattened design. A partition without a set
    // contributes the atoms of its netlist, since it stays whole.
    KTL_HASH_SET_LITE<CDB_ATOM_NODE*> kept(60);
    for (KHD_PARTITION* p : design->get_partitions()) {
        const std::size_t id = static_cast<std::size_t>(p->get_id());
        if (id < keep_sets.size() && keep_sets[id] != nullptr) {
            for (CDB_ATOM_NODE* atom : keep_sets[id]->atoms) kept.insert(atom);
        } else if (CDB_ATOM_NETLIST* own = p->get_netlist()) {
            for (CDB_ATOM_NODE* atom : own->nodes(CDB_TRAVERSE::LOCAL)) kept.insert(atom);
        }
    }
    auto is_kept = [&](CDB_ATOM_NODE* atom) { return kept.find(atom) != kept.end(); };
    const bool velp = CUT_DEV_VELP_UTIL::is_velp_device(bbic_cmp(), 0);

    unsigned nets = 0;
    // First pass, by driver: the nets of atoms that go are erased entirely, which is cheaper than
    // trimming them load by load.
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (is_kept(atom)) continue;
        for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
            modifier.erase(oterm);
            ++nets;
        }
    }
    unsigned connections = 0;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        const bool keep_dst = is_kept(atom);
        // Without interconnect registers a kept load needs no work here: either its driver stays,
        // and so does the route, or the net went in the first pass.
        if (!velp && keep_dst) continue;
        for (CDB_ATOM_ITERM* iterm : atom->iterms()) {
            CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
            if (source == nullptr) continue;
            const bool keep_src = is_kept(source->get_node());
            if (keep_dst && keep_src) continue;
            // One end stays and the other goes: the branch to this load is trimmed, while the
            // branches to kept loads of the same net survive.
            if (keep_dst != keep_src) {
                bbic_erase_routing_to_sink(iterm, routing, modifier, route_info);
                ++connections;
                continue;
            }
            // Both ends go. Without interconnect registers a global net went
            // with its driver above (a partition clocked from its own logic).
            if (!velp && iterm->is_global()) continue;
            if (CUT_ATOM_UTIL::is_velp_marked_reg(source->get_node())) {
                bbic_erase_routing_to_sink(iterm, routing, modifier, route_info);
                ++connections;
            }
        }
    }
    // A partition whose set is empty vanishes, so the routes from its box outputs to loads in the
    // parent's netlist are removed too. Partitions that keep something are not touched here.
    for (KHD_PARTITION* p : design->get_partitions()) {
        if (p->is_top()) continue;
        const std::size_t id = static_cast<std::size_t>(p->get_id());
        if (id >= keep_sets.size() || keep_sets[id] == nullptr || !keep_sets[id]->atoms.empty()) continue;
        CDB_ATOM_BLACKBOX* box = p->get_netlist() != nullptr ? p->get_netlist()->get_parent_blackbox() : nullptr;
        KORVANE_CHECK(box);
        for (CDB_ATOM_OTERM* oterm : box->oterms())
            for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::LOCAL))
                bbic_erase_routing_to_sink(load, routing, modifier, route_info);
    }
    fdrgn_debug(2, "Removed routing for %u nets and %u connections", nets, connections);

    // Dangling routing: trees without a branch, then branches that end on
    // a wire.
    std::vector<int> candidates;
    std::vector<int> leaves;
    // Collects first and trims afterwards, because trimming changes the root and leaf lists being
    // walked. A tree without a branch and a branch that ends on a wire both count as dangling;
    // leaves on the listed clock and LAB elements may stay.
    for (int root = routing.first_root(); root != -1; root = routing.next_sibling(root)) {
        if (routing.is_hidden(root)) continue;
        if (routing.get_first_child(root, SKIP) == -1) {
            candidates.push_back(root);
            continue;
        }
        for (int leaf : routing.leaves(root)) {
            if (!is_element_of_kind(route_info, routing.get_value(leaf), {DEV_ELEMENT_SCLK, DEV_ELEMENT_GCLK,
                                                                           DEV_ELEMENT_LAB_RE}) &&
                routing.is_routing_element(leaf))
                leaves.push_back(leaf);
        }
    }
    candidates.insert(candidates.end(), leaves.begin(), leaves.end());
    for (int n : candidates) {
        if (routing.is_erased(n) || routing.is_hidden(n)) continue;
        bbic_trim_routing_branch(n, routing, modifier, route_info);
    }

    // What is left is recorded by element value, the form in which bbic_filter_routing and the
    // hidden slack test compare it.
    for (int n : routing.pre_order())
        if (routing.is_routing_element(n)) routing_to_keep.insert(routing.get_value(n));
    if (dump("bbb")) ++s_counters.routing_to_keep;
}

// Counts the elements that f could still drive: neighbours that no net uses, local elements not
// counted. The result can reach 0, which detect_placement_dead_zones takes as a dead end.
unsigned bbic_count_free_fanouts(std::uint32_t e, const DYGR_ROUTE_INFO& route_info, const BBIC_GID_SET& used) {
    unsigned count = 0;
    for (auto it = route_info.begin_fanout_gids(e), end = route_info.end_fanout_gids(e); it != end; ++it) {
        const std::uint32_t g = CDB_RE_ROUTING_ELEMENT_BIT | it.neighbour();
        if (is_element_of_kind(&route_info, g, {DEV_ELEMENT_LOCAL})) continue;
        if (used.find(g) == used.end()) ++count;
    }
    return count;
}

// Reports empty places whose output wires could hardly get out through the existing routing. It
// works from the chip's crf network and the placed atoms, writes its findings to the log and
// changes neither placement nor routing.
void detect_placement_dead_zones() {
    GEN_PROFILER scope("FDRGN", "detect_placement_dead_zones", INT_MAX);
    KHD_DESIGN* design = bbic_design();
    CDB_CHIP_DB_ENTRY* chip = design->get_current_settings()->get_chip_entry();
    KORVANE_CHECK_TEXT(chip != nullptr, "crf");
    const CDB_CHIP_DB_ENTRY::NETWORK& crf = chip->get_crf_re_network();
    CDB_ATOM_NETLIST* netlist = chip->get_atom_netlist();
    KORVANE_CHECK(netlist);
    const BBIC_ROUTE_DEVICE device = route_device();
    const DYGR_ROUTE_INFO& route_info = *device.route_info;

    std::set<std::pair<int, int>> occupied;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (atom->get_location_index() == CDB_ATOM_UNPLACED) continue;
        DEV_LOCATION loc;
        if (device.di->get_location(atom->get_location_index(), &loc)) occupied.emplace(loc.get_x(), loc.get_y());
    }
    BBIC_GID_SET used(60);
    for (int n : crf.nodes()) used.insert(route_info.get_global_id(static_cast<std::uint32_t>(crf.value(n))));
    // For each unused LAB, RAM or DSP element at an unoccupied place, the number of used elements
    // it could have driven. A high count means that much of its way out is already taken.
    std::map<std::uint32_t, unsigned> claimed;
    for (int n : crf.nodes()) {
        const std::uint32_t e = route_info.get_global_id(static_cast<std::uint32_t>(crf.value(n)));
        if (is_element_of_kind(&route_info, e, {DEV_ELEMENT_LOCAL})) continue;
        for (auto it = route_info.begin_fanin_gids(e), end = route_info.end_fanin_gids(e); it != end; ++it) {
            const std::uint32_t f = CDB_RE_ROUTING_ELEMENT_BIT | it.neighbour();
            if (used.find(f) != used.end()) continue;
            if (!is_element_of_kind(&route_info, f, {DEV_ELEMENT_LAB_RE, DEV_ELEMENT_RAM_RE, DEV_ELEMENT_DSP_RE}))
                continue;
            const DYGR_ROUTE_ELEMENT* element = route_info.get_route_element(f);
            if (occupied.count({element->get_x(), element->get_y()}) != 0) continue;
            ++claimed[f];
        }
    }

    GEN_PROFILER usages("FDRGN", "check_output_re_usages", INT_MAX);
    const bool verbose = cfg_is_on("deadzone_verbose", false);
    const int threshold = cfg_get_int_value("deadzone_threshold", 1);
    const int effort = cfg_get_int_value("deadzone_effort", 5);
    unsigned blacklisted = 0;
    for (const auto& [f, c] : claimed) {
        // Elements with fewer claims than deadzone_effort, 5 by default, are skipped before the
        // fanout is counted, which keeps the search short.
        if (static_cast<long long>(c) < effort) continue;
        const DYGR_ROUTE_ELEMENT* element = route_info.get_route_element(f);
        const std::string name = route_info.get_name(f);
        const unsigned free = bbic_count_free_fanouts(f, route_info, used);
        if (verbose)
            fdrgn_debug(2, "Output RE at %d, %d (%u:%s) has %u free fanouts (%u claimed)", element->get_x(),
                        element->get_y(), f, name.c_str(), free, c);
        unsigned disc = 0;
        // With one way out left it is worth looking a step further: when that element has no free
        // fanout either, it is discounted. One free and one discounted gives 0, which the default
        // threshold of 1 reports; three free gives 3 and passes.
        if (free == 1) {
            for (auto it = route_info.begin_fanout_gids(f), end = route_info.end_fanout_gids(f); it != end; ++it) {
                const std::uint32_t g = CDB_RE_ROUTING_ELEMENT_BIT | it.neighbour();
                if (is_element_of_kind(&route_info, g, {DEV_ELEMENT_LOCAL}) || used.find(g) != used.end()) continue;
                if (bbic_count_free_fanouts(g, route_info, used) == 0) ++disc;
            }
        }
        // Signed: a negative threshold reports nothing.
        if (static_cast<long long>(free) - static_cast<long long>(disc) <= threshold) {
            fdrgn_debug(2, "BLACKLIST %d, %d due to RE %u:%s with used=%u disc=%u fanout=%u", element->get_x(),
                        element->get_y(), f, name.c_str(), c, disc, free);
            ++blacklisted;
        }
    }
    fdrgn_debug(2, "Blacklisted %u locations for %u interesting REs", blacklisted,
                static_cast<unsigned>(claimed.size()));
}

// ---- routing filter ---------------------------------------------------------------------------

namespace {

std::uint64_t s_filter_routing_dumps = 0;

// The state's "routing" model; a model of that name of another type is an
// internal error.
CDB_ROUTING_MODEL* state_routing_model(const KDB_STATE& state) {
    KDB_MODEL* model = state.get_model("routing");
    if (model == nullptr) return nullptr;
    if (model->get_type() != CDB_ROUTING_MODEL::s_model_type_string) {
        char text[4096];
        std::snprintf(text, sizeof text, "Model %s does not have type %s", "routing",
                      CDB_ROUTING_MODEL::s_model_type_string);
        KORVANE_CHECK_TEXT(false, text);
    }
    return static_cast<CDB_ROUTING_MODEL*>(model);
}

// Every erase of the filter counts on the tree and marks the modifier.
void erase_counted(CDB_RE_ROUTING& tree, CDB_RE_ROUTING_MODIFIER& modifier, int n) {
    tree.increment_erase_count();
    modifier.set_changed(true);
    tree.erase(n);
}

}  // namespace

// Cuts a thin state's routing down to what stays, in three steps: nets whose drivers go, elements
// not in routing_to_keep, and roots left without a branch. It needs the netlist still unfiltered,
// because it asks the atoms that are to go for their outputs.
void bbic_filter_routing(KHD_PARTITION* partition, KDB_STATE& state, CDB_ATOM_NETLIST* netlist,
                         const BBIC_KEEP_SET& keep, const BBIC_ROUTING_TO_KEEP& routing_to_keep) {
    GEN_PROFILER scope("FDRGN", "bbic_filter_routing", INT_MAX);
    CDB_ROUTING_MODEL* model = state_routing_model(state);
    if (model == nullptr) return;
    CDB_RE_ROUTING* re_routing = model->get_re_routing();
    KORVANE_CHECK(re_routing);
    CDB_RE_ROUTING& tree = *re_routing;
    tree.attach_atom_netlist(netlist, CDB_TRAVERSE::FLATTEN);
    const unsigned was = static_cast<unsigned>(tree.num_visible_nodes());
    const bool debug = cfg_is_on("bbic_filter_routing_debug", false);
    const std::string stem = "bbic_filter_routing-" + std::to_string(s_filter_routing_dumps);
    if (debug) fdrgn_dump_re_routing_to_file(tree, stem + "-pre.rt");

    // Nets by the logical port of their driver.
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint16_t>, int> roots;
    for (int root : tree.visible_children()) {
        const std::uint32_t v = tree.get_value(root);
        if (!cdb_re_routing_is_port(v) || !tree.get_port_info(v).is_output_atom_port()) continue;
        const CDB_RE_ROUTING::PORT_INFO& info = tree.get_port_info(v);
        roots.emplace(std::make_tuple(info.atom_id, info.port_type.id(), info.index), root);
    }
    CDB_RE_ROUTING_MODIFIER modifier(tree, "bbic_filter_routing");
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::LOCAL)) {
        if (keep.atoms.find(atom) != keep.atoms.end()) continue;
        for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
            const CDB_ATOM_LOGICAL_PORT lp = oterm->get_logical_port();
            auto it = roots.find(std::make_tuple(lp.get_atom_id(), lp.get_port().id(), lp.get_index()));
            if (it != roots.end() && !tree.is_erased(it->second)) erase_counted(tree, modifier, it->second);
        }
    }
    // Gathered before erasing, as the node list may not change while it is walked. The second test
    // skips nodes that went with a parent in the meantime.
    std::vector<int> unkept;
    for (int n : tree.nodes())
        if (tree.is_routing_element(n) && routing_to_keep.find(tree.get_value(n)) == routing_to_keep.end())
            unkept.push_back(n);
    for (int n : unkept)
        if (!tree.is_hidden(n) && !tree.is_erased(n)) erase_counted(tree, modifier, n);
    std::vector<int> empty;
    for (int root : tree.visible_children())
        if (tree.get_first_child(root, SKIP) == -1) empty.push_back(root);
    for (int root : empty)
        if (!tree.is_hidden(root) && !tree.is_erased(root)) erase_counted(tree, modifier, root);

    fdrgn_debug(2, "BBIC routing for partition %s routing=%u (was %u)", partition->get_name().c_str(),
                static_cast<unsigned>(tree.num_visible_nodes()), was);
    if (debug) {
        fdrgn_dump_re_routing_to_file(tree, stem + "-post.rt");
        ++s_filter_routing_dumps;
    }
    // Detached again, because bbic_filter_netlist is about to release atoms that the tree's tables
    // refer to.
    tree.attach_atom_netlist(nullptr, CDB_TRAVERSE::FLATTEN);
}

// ---- thin states ----------------------------------------------------------------------------

namespace {

// A missing model gives null and is left to the caller; a model of that name with another type
// stops the run, so the casts in the three functions below are justified.
KDB_MODEL* typed_model(KDB_STATE& state, const char* name, const char* type) {
    KDB_MODEL* model = state.get_model(name, false);
    if (model != nullptr && model->get_type() != type) {
        char text[4096];
        std::snprintf(text, sizeof text, "Model %s does not have type %s", name, type);
        KORVANE_FAIL_IN(KORVANE_MODULE, text);
    }
    return model;
}

}  // namespace

CDB_ATOM_KDB_MODEL* bbic_get_netlist_model(KDB_STATE& state, const char* name) {
    return static_cast<CDB_ATOM_KDB_MODEL*>(typed_model(state, name, CDB_ATOM_KDB_MODEL::s_model_type_string));
}

CDB_ROUTING_MODEL* bbic_get_routing_model(KDB_STATE& state, const char* name) {
    return static_cast<CDB_ROUTING_MODEL*>(typed_model(state, name, CDB_ROUTING_MODEL::s_model_type_string));
}

U2B2_MAPPING_MODEL* bbic_get_port_map_model(KDB_STATE& state, const char* name) {
    return static_cast<U2B2_MAPPING_MODEL*>(typed_model(state, name, U2B2_MAPPING_MODEL::s_model_type_string));
}

CDB_ATOM_NETLIST* bbic_get_state_netlist(KDB_STATE& state) {
    CDB_ATOM_KDB_MODEL* nm = bbic_get_netlist_model(state, "netlist");
    KORVANE_CHECK(nm);
    return nm->get_netlist();
}

void bbic_restore_next_atom_id(std::uint32_t saved) {
    // Resetting the id counter is refused while the ban is on, so the ban is lifted through its
    // setting, the counter is reset, and the ban is put back and verified.
    if (CDB_ATOM_NODE::is_id_manipulation_forbidden()) {
        cfg_set_off("forbid_atom_id_manipulation");
        CDB_ATOM_NODE::forbid_id_manipulation();
        CDB_ATOM_NODE::reset_next_id(saved);
        cfg_set_on("forbid_atom_id_manipulation");
        CDB_ATOM_NODE::forbid_id_manipulation();
        KORVANE_CHECK(CDB_ATOM_NODE::is_id_manipulation_forbidden());
    } else {
        CDB_ATOM_NODE::reset_next_id(saved);
    }
}

// Both netlists must hold the same atoms under the same ids and names. The translation of the keep
// set and the ports in the routing go by atom id alone, so a shifted numbering would silently keep
// the wrong atoms.
void bbic_check_atom_name_ids(CDB_ATOM_NETLIST* full, CDB_ATOM_NETLIST* reloaded) {
    std::unordered_map<std::uint32_t, int> atom_to_name_id_map;
    atom_to_name_id_map.reserve(full->size());
    for (CDB_ATOM_NODE* node : full->nodes(CDB_TRAVERSE::LOCAL))
        atom_to_name_id_map.emplace(node->get_id(), node->get_instance_name_id());
    for (CDB_ATOM_NODE* node : reloaded->nodes(CDB_TRAVERSE::LOCAL)) {
        auto find_it = atom_to_name_id_map.find(node->get_id());
        KORVANE_CHECK(find_it != atom_to_name_id_map.end());
        KORVANE_CHECK(find_it->second == node->get_instance_name_id());
    }
}

// Gives the thin state a netlist of its own by loading the full one again from its path. The two
// must be separate objects, because the copy is cut down while the full one waits for the restore.
// Atom ids are then aligned with the full netlist and the global id counter is put back.
void bbic_create_netlist_models(KDB_STATE& new_state, KDB_STATE& full_state) {
    GEN_PROFILER scope("FDRGN", "bbic_create_netlist_models", INT_MAX);
    // Loading creates atoms and so uses up ids. Restoring this value at the end keeps later atoms
    // from being numbered as if the copies were additions to the design.
    const std::uint32_t saved = CDB_ATOM_NODE::get_next_id();
    CDB_ATOM_KDB_MODEL* full_kdb_netlist_model = bbic_get_netlist_model(full_state, "netlist");
    KORVANE_CHECK(full_kdb_netlist_model);
    CDB_ATOM_NETLIST* full_netlist = full_kdb_netlist_model->get_netlist();
    KORVANE_CHECK(full_netlist);
    const KDB_PATH path = full_kdb_netlist_model->get_path();
    fdrgn_debug(2, "Reloading netlist from path: %s", path.as_string().c_str());
    fdrgn_debug(2, "BEFORE next_id=%u", CDB_ATOM_NODE::get_next_id());
    KDB_MODEL* empty_netlist_model = bbic_design()->get_database()->load_model(path, 0, 0);
    KORVANE_CHECK_TEXT(empty_netlist_model != nullptr &&
                           empty_netlist_model->get_type() == CDB_ATOM_KDB_MODEL::s_model_type_string,
                       "empty_netlist_model");
    KORVANE_CHECK(empty_netlist_model != full_kdb_netlist_model);
    fdrgn_debug(2, "AFTER next_id=%u", CDB_ATOM_NODE::get_next_id());
    // The state took over the full state's models before this call, so the shared entry has to go
    // before the reloaded one takes its name.
    new_state.remove_model("netlist");
    new_state.add_model(empty_netlist_model);
    CDB_ATOM_NETLIST* empty_netlist = static_cast<CDB_ATOM_KDB_MODEL*>(empty_netlist_model)->get_netlist();
    KORVANE_CHECK(empty_netlist);
    empty_netlist->sanity_check(0);
    KORVANE_CHECK(empty_netlist != full_netlist);
    KORVANE_CHECK(empty_netlist->size( CDB_TRAVERSE::LOCAL ) == full_netlist->size( CDB_TRAVERSE::LOCAL ));
    empty_netlist->set_namespace(full_netlist->get_namespace());
    // The reload numbered its atoms in list order, as the full netlist was.
    if (!full_netlist->empty())
        empty_netlist->reindex_ids(full_netlist->begin_raw_node_list()->get_id(), [](std::uint32_t, std::uint32_t) {});
    if (cfg_is_on("khd_bbic_debug_high", false)) {
        bbic_dump_netlist(full_netlist, "full");
        bbic_dump_netlist(empty_netlist, "empty-initial");
    }
    bbic_check_atom_name_ids(full_netlist, empty_netlist);
    bbic_restore_next_atom_id(saved);
}

void bbic_create_routing_models(KDB_STATE& new_state, KDB_STATE& full_state) {
    GEN_PROFILER scope("FDRGN", "bbic_create_routing_models", INT_MAX);
    CDB_ROUTING_MODEL* full_routing = bbic_get_routing_model(full_state, "routing");
    // A partition routed only in the chip routing has no model to copy; the
    // routing filter then has nothing to cut.
    if (full_routing == nullptr) return;
    // The three networks are copied one by one and a missing one stays null, since the position in
    // the list tells the model which network it is.
    std::vector<CDB_ROUTING_MODEL::NETWORK*> networks;
    for (unsigned index = 0; index < 3; ++index) {
        const CDB_ROUTING_MODEL::NETWORK* network = full_routing->get_network(index);
        networks.push_back(network != nullptr ? new CDB_ROUTING_MODEL::NETWORK(*network) : nullptr);
    }
    auto* empty_routing_model = new CDB_ROUTING_MODEL(networks);
    KORVANE_CHECK(empty_routing_model);
    CDB_ATOM_NETLIST* empty_netlist = bbic_get_state_netlist(new_state);
    KORVANE_CHECK(empty_netlist);
    empty_routing_model->set_atom_netlist(empty_netlist);
    // The copy holds the live trees alone: a full model split off the chip
    // routing keeps the chip's erased records, port table and element
    // counts, and copying those per partition cost the chip routing's size
    // each time. Detached: it must not point into the full netlist (the
    // filter attaches the reloaded one).
    auto tree = std::make_unique<CDB_RE_ROUTING>();
    if (const CDB_RE_ROUTING* full_tree = full_routing->get_re_routing()) {
        GEN_PROFILER copy("FDRGN", "copy_routing_tree", INT_MAX);
        (void)tree->merge_partition(*full_tree, [](unsigned int gid) { return gid; });
    }
    empty_routing_model->set_re_routing(std::move(tree));
    if (const auto* settings = full_routing->get_tile_settings()) empty_routing_model->set_tile_settings(*settings);
    if (const auto* usage = full_routing->get_tile_usage()) empty_routing_model->set_tile_usage(*usage);
    empty_routing_model->set_power_supply_voltages(full_routing->get_power_supply_voltages());
    // Replaces the entry taken over from the full state, as for the netlist. The path is that of
    // the full model, so the thin copy is known under the same place in the database.
    new_state.remove_model("routing");
    new_state.add_model(empty_routing_model);
    empty_routing_model->set_path(full_routing->get_path());
}

// The keep set points at atoms of the full netlist, but the filter works on the reloaded one. The
// two share ids, so the set is rebuilt by id: a kept atom 57 becomes the reloaded atom 57. The
// reasons are not carried over.
void bbic_translate_keep_set(BBIC_KEEP_SET& translated, const BBIC_KEEP_SET& keep, CDB_ATOM_NETLIST* netlist) {
    GEN_PROFILER scope("FDRGN", "bbic_translate_keep_set", INT_MAX);
    KORVANE_CHECK(netlist);
    std::unordered_set<std::uint32_t> ids;
    for (CDB_ATOM_NODE* atom : keep.atoms) ids.insert(atom->get_id());
    translated.reasons.clear();
    translated.atoms.clear();
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::LOCAL))
        if (ids.count(atom->get_id()) != 0) translated.atoms.insert(atom);
}

// Finds the inputs at which a connection crosses between kept and removed atoms, from both sides:
// inputs of kept atoms whose driver goes, and inputs of removed atoms whose driver stays. These
// are the places to disconnect.
void bbic_collect_boundary_iterms(BBIC_ITERM_SET& boundary, const BBIC_KEEP_SET& keep) {
    GEN_PROFILER scope("FDRGN", "bbic_collect_boundary_iterms", INT_MAX);
    boundary.clear();
    for (CDB_ATOM_NODE* atom : keep.atoms) {
        for (CDB_ATOM_ITERM* iterm : atom->iterms()) {
            CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL);
            if (source != nullptr && !kept(keep, source->get_node())) boundary.insert(iterm);
        }
        for (CDB_ATOM_OTERM* oterm : atom->oterms())
            for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::LOCAL))
                if (!kept(keep, load->get_node())) boundary.insert(load);
    }
}

// Gives the tie value an input receives when its driver is cut off: 1 when it is used as one of
// the listed port types, otherwise 2. The caller casts the number to CDB_ATOM_TIE.
int bbic_disconnect_state(CDB_ATOM_ITERM* iterm) {
    KORVANE_CHECK(iterm);
    for (std::uint32_t type : {33u, 12u, 13u, 14u, 15u, 16u, 17u, 18u})
        if (iterm->is_used_as(type)) return 1;
    return 2;
}

void bbic_filter_netlist(CDB_ATOM_NETLIST* netlist, const BBIC_KEEP_SET& keep, BBIC_ITERM_SET& boundary) {
    GEN_PROFILER scope("FDRGN", "bbic_filter_netlist", INT_MAX);
    const bool high = cfg_is_on("khd_bbic_debug_high", false);
    if (high) bbic_dump_netlist(netlist, "pre");
    std::vector<CDB_ATOM_NODE*> removed;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::LOCAL)) {
        if (kept(keep, atom)) continue;
        // Ordinary atoms outside the keep set are flagged and remembered. Boxes and ports are not
        // removed, as relink_partitions_to_boxes needs the boxes; they are just cut off.
        if (!atom->is_box() && !atom->is_port()) {
            atom->set_flags(CDB_ATOM_FLAG_REMOVE);
            removed.push_back(atom);
            continue;
        }
        // Boxes and ports stay, cut off from what goes.
        for (CDB_ATOM_ITERM* iterm : atom->iterms()) boundary.insert(iterm);
        for (CDB_ATOM_OTERM* oterm : atom->oterms())
            for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::LOCAL)) boundary.insert(load);
    }
    // Disconnecting comes before the removal, so that no remaining input refers to an atom that
    // has left the netlist. The set holds each input once, although both the boundary collection
    // and the loop above may name it.
    for (CDB_ATOM_ITERM* iterm : boundary) {
        KORVANE_CHECK(iterm);
        iterm->disconnect_from_source(static_cast<CDB_ATOM_TIE>(bbic_disconnect_state(iterm)));
    }
    netlist->remove_flagged_nodes();
    // Released after they have left the netlist; the list made above is then the one way left to
    // reach them.
    for (CDB_ATOM_NODE* atom : removed) atom->release(true);
    if (CDB_ATOM_NETLIST::CREATED_FROM_MAP* cfm = netlist->get_created_from_map();
        cfm != nullptr && cfg_is_on("fdrgn_bbic_clear_cfm", true))
        cfm->clear();
    fdrgn_debug(2, "Post filter-netlist size=%u", static_cast<unsigned>(netlist->size(1)));
    if (high) bbic_dump_netlist(netlist, "post");
}

void bbic_filter_partition(KHD_PARTITION* partition, KDB_STATE& new_state, const BBIC_KEEP_SET& translated,
                           const BBIC_ROUTING_TO_KEEP& routing_to_keep) {
    CDB_ATOM_KDB_MODEL* model = bbic_get_netlist_model(new_state, "netlist");
    CDB_ATOM_NETLIST* netlist = model != nullptr ? model->get_netlist() : nullptr;
    KORVANE_CHECK(netlist);
    BBIC_ITERM_SET boundary(60);
    // The order is fixed: the boundary is read from intact connections, the routing filter asks
    // the atoms to be removed for their outputs, and just then is the netlist cut.
    bbic_collect_boundary_iterms(boundary, translated);
    bbic_filter_routing(partition, new_state, netlist, translated, routing_to_keep);
    bbic_filter_netlist(netlist, translated, boundary);
}

// Builds the thin state of one partition and makes it the active one. The full state remains in
// place under its own name, which is what the later restore switches back to. The keep set must
// belong to the full netlist.
void create_bbic_states_for_partition(KHD_PARTITION* partition, BBIC_KEEP_SET* keep,
                                      const BBIC_ROUTING_TO_KEEP& routing_to_keep) {
    KORVANE_CHECK(partition);
    KORVANE_CHECK(keep);
    KDB_STATE& full = partition->get_state(KHD_PARTITION::s_unspecified)->get_db_state();
    KDB_STATE& fresh = partition->create_state(KHD_PARTITION::BBIC_DEPOPULATED)->get_db_state();
    {
        GEN_PROFILER scope("FDRGN", "bbic_take_over_state", INT_MAX);
        // The new state begins with the full state's contents; the netlist and routing models are
        // then replaced by separate copies, while the other models stay as taken over.
        fresh.take_over(full);
    }
    fresh.set_path(full.get_path());
    fresh.clear_dirty();
    full.clear_dirty();
    // The netlist comes first, because the routing model is tied to the new state's netlist when
    // it is created.
    bbic_create_netlist_models(fresh, full);
    bbic_create_routing_models(fresh, full);
    if (cfg_is_on("khd_bbic_debug_keep_reasons", false)) {
        fdrgn_debug(2, "Start dumping reasons why BBIC kept atoms");
        for (const std::string& reason : keep->reasons) fdrgn_debug(2, "   %s", reason.c_str());
        fdrgn_debug(2, "Done  dumping reasons why BBIC kept atoms");
    }
    auto translated = std::make_unique<BBIC_KEEP_SET>();
    bbic_translate_keep_set(*translated, *keep, bbic_get_state_netlist(fresh));
    bbic_filter_partition(partition, fresh, *translated, routing_to_keep);
    GEN_PROFILER scope("FDRGN", "activate_depopulated_state", INT_MAX);
    partition->set_active_state(boost::optional<KHD_PARTITION::STATE_ENUM>(KHD_PARTITION::BBIC_DEPOPULATED));
    KHD_UTILS::set_read_only_status(fresh, true);
}

// ---- port maps and cross-partition routing ----------------------------------------------------

void bbic_refresh_port_maps(bool reuse_port_maps) {
    GEN_PROFILER scope("FDRGN", "bbic_refresh_port_maps", INT_MAX);
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    KORVANE_CHECK(bundle);
    U2B2_PORT_MAP_DB* db = bundle->get_port_map_db();
    U2B2_CFG_DB_MANAGER* cfg = U2B2_CFG_DB_MANAGER::get_instance();
    if (db != nullptr) db->reset();
    if (cfg != nullptr) cfg->reset();
    cfg->set_atom_netlist_size(CDB_ATOM_NODE::get_next_id());
    for (KHD_PARTITION* p : bbic_design()->get_partitions()) {
        // Without reuse the stored maps are not merged and the databases stay empty after the
        // reset; bbic_push_to_place_db then has them computed.
        if (!reuse_port_maps) continue;
        U2B2_MAPPING_MODEL* m = bbic_get_port_map_model(p->get_state(KHD_PARTITION::s_unspecified)->get_db_state(),
                                                        U2B2_MAPPING_MODEL::s_model_type_string);
        if (db != nullptr && m != nullptr) db->merge(m->get_port_map_db());
        if (cfg != nullptr && m != nullptr) {
            const std::map<std::uint32_t, U2B2_COORD> locations = m->get_atom_locations();
            for (const auto& [id, coord] : locations)
                if (coord.z != -1) cfg->set_location(id, coord);
        }
    }
    if (cfg_is_on("khd_bbic_debug_high", false) && db != nullptr)
        db->debug_dump("post_bbic.port_map", U2B2_PORT_MAP_TYPE_PHYSICAL, bundle->get_device());
}

// Names the elements that remove_connectivity_for_iterm is told about: kinds 659 and 318. An
// element the route graph does not know is not one of them.
bool bbic_route_element_filter(const DYGR_ROUTE_INFO* route_info, unsigned int gid) {
    const DYGR_ROUTE_ELEMENT* element = route_info->get_route_element(gid);
    if (element == nullptr) return false;
    return element->get_element_enum() == 659 || element->get_element_enum() == 318;
}

namespace {

unsigned network_size(const CDB_ROUTING_MODEL::NETWORK* network) {
    return network != nullptr ? static_cast<unsigned>(network->num_live_nodes()) : 0U;
}

}  // namespace

// Removes the routing between a preserved parent and its recompiled children from the parent's
// routing model, so that the connections can be routed anew. It handles a single such parent and
// returns quietly when there is none or when it has no routing model.
void remove_cross_partition_routing() {
    GEN_PROFILER scope("FDRGN", "remove_cross_partition_routing", INT_MAX);
    KHD_DESIGN* design = bbic_design();
    BBIC_PARTITION_SET work(60);
    std::unordered_set<const CDB_ATOM_NODE*> modifiable_children;
    for (KHD_PARTITION* p : design->get_partitions()) {
        if (p->is_pr() || !p->has_netlist() || !p->get_netlist()->is_modifiable()) continue;
        KHD_PARTITION* parent = p->get_parent();
        if (parent == nullptr || !parent->has_netlist() || parent->get_netlist()->is_modifiable()) continue;
        work.insert(parent);
        modifiable_children.insert(p->get_netlist()->get_parent_blackbox());
    }
    if (work.empty()) return;
    KORVANE_CHECK(work.size() == 1U);
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    KORVANE_CHECK(bundle);
    U2B2_PORT_MAP_DB* port_map_db = bundle->get_port_map_db();
    KORVANE_CHECK(port_map_db);
    U2B2_PORT_MAP_INTERFACE* port_map_interface = U2B2_PORT_MAP_INTERFACE::get_instance(port_map_db, nullptr);
    KORVANE_CHECK(port_map_interface);
    DEV_DEVICE* dev_device = DMGR_UTILITY::get_current_device();
    KORVANE_CHECK(dev_device);
    DEV_DIE_INFO* di = dev_device->get_die_info();
    KORVANE_CHECK(di);
    DYGR_DIE_INFO* dy = di->get_dygr_die_info();
    KORVANE_CHECK(dy);
    const DYGR_ROUTE_INFO* route_info = dy->get_route_info();
    KORVANE_CHECK(route_info);
    CDB_ATOM_NETLIST* top = design->get_top_partition()->get_netlist();
    KHD_PARTITION* w = *work.begin();
    CDB_ROUTING_MODEL* r = bbic_get_routing_model(w->get_state(KHD_PARTITION::s_unspecified)->get_db_state(), "routing");
    if (r == nullptr) return;
    CDB_ROUTING_MODEL::NETWORK* blc = r->get_network(0);
    CDB_ROUTING_MODEL::NETWORK* fcd = r->get_network(2);
    CDB_ROUTING_MODEL::NETWORK* crf = r->get_network(1);
    auto modifier = std::make_unique<CDB_RE_STITCHED_NETWORK_MODIFIER>(top, blc, fcd, crf, route_info,
                                                                       port_map_interface);
    fdrgn_debug(2, "BEFORE: blc=%u, fcd=%u, crf=%u", network_size(blc), network_size(fcd), network_size(crf));
    // Three cases follow. An ordinary atom driven by a child box loses that connection. An input
    // of a child box loses the driver's routes except those to preserved loads. Other boxes are
    // just reported, and a child box driving another box stops the run.
    auto is_child_box = [&](const CDB_ATOM_NODE* atom) { return modifiable_children.count(atom) != 0; };
    for (CDB_ATOM_NODE* n : w->get_netlist()->nodes(CDB_TRAVERSE::LOCAL)) {
        if (!n->is_box()) {
            for (CDB_ATOM_ITERM* t : n->iterms()) {
                CDB_ATOM_OTERM* s = t->get_source(CDB_TRAVERSE::LOCAL);
                if (s != nullptr && s->get_node()->is_box() && is_child_box(s->get_node()))
                    modifier->remove_connectivity_for_iterm(
                        t, [route_info](unsigned int gid) { return bbic_route_element_filter(route_info, gid); });
            }
            continue;
        }
        if (is_child_box(n)) {
            for (CDB_ATOM_ITERM* t : n->iterms()) {
                CDB_ATOM_OTERM* s = t->get_source(CDB_TRAVERSE::LOCAL);
                if (s == nullptr) continue;
                CDB_ATOM_NODE* src_node = s->get_node();
                // Between a recompiled child and its parent's logic a box or port may be the
                // source just for a net with a global load; that net is left alone. Another net of
                // this kind stops the run at the checks.
                if (src_node->is_box() || src_node->is_port()) {
                    bool global_load = false;
                    for (CDB_ATOM_ITERM* f : s->fanout(CDB_TRAVERSE::LOCAL)) global_load = global_load || f->is_global();
                    if (global_load) continue;
                    KORVANE_CHECK(!src_node->is_box());
                    KORVANE_CHECK(!src_node->is_port());
                }
                // Loads in atoms that are not modifiable keep their routes, so just the branches
                // towards the recompiled logic are given up.
                std::vector<CDB_ATOM_ITERM*> fixed_sinks;
                for (CDB_ATOM_ITERM* f : s->fanout(CDB_TRAVERSE::FLATTEN))
                    if (!f->get_node()->is_modifiable()) fixed_sinks.push_back(f);
                modifier->remove_connectivity_for_oterm(s, &fixed_sinks);
            }
            continue;
        }
        for (CDB_ATOM_ITERM* t : n->iterms()) {
            CDB_ATOM_OTERM* s = t->get_source(CDB_TRAVERSE::LOCAL);
            if (s == nullptr) continue;
            CDB_ATOM_NODE* src_node = s->get_node();
            if (src_node->is_box()) {
                fdrgn_debug(2, "Found box -> box connection %d -> %d (%s -> %s)", src_node->get_id(), n->get_id(),
                            short_path(src_node).c_str(), short_path(n).c_str());
                KORVANE_CHECK_TEXT(!is_child_box(src_node), "!modifiable_children.exists( src_node )");
            } else if (src_node->is_port()) {
                fdrgn_debug(2, "Found port -> box connection %d -> %d (%s -> %s)", src_node->get_id(), n->get_id(),
                            short_path(src_node).c_str(), short_path(n).c_str());
            }
        }
    }
    // The modifier works on the model's networks in place, and the sizes are printed again after
    // the commit, so the two log lines show how much was removed.
    modifier->commit();
    fdrgn_debug(2, "AFTER: blc=%u, fcd=%u, crf=%u", network_size(blc), network_size(fcd), network_size(crf));
    modifier.reset();
}

// ---- routing exchange -------------------------------------------------------------------------

namespace {

using BBIC_NETWORK = CDB_CHIP_DB_ENTRY::NETWORK;

// Compares two sibling lists in step and puts the child lists on a stack, so deep trees do not
// recurse. Lists of different length differ when one ends first. Order counts, which is why the
// caller sorts both networks beforehand.
bool same_subtrees(const BBIC_NETWORK& a, int na, const BBIC_NETWORK& b, int nb) {
    std::vector<std::pair<int, int>> work{{na, nb}};
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        for (;;) {
            if ((x == -1) != (y == -1)) return false;
            if (x == -1) break;
            if (a.value(x) != b.value(y)) return false;
            work.emplace_back(a.first_child(x), b.first_child(y));
            x = a.next_sibling(x);
            y = b.next_sibling(y);
        }
    }
    return true;
}

// Equal root lists, tree by tree, node by node (both sorted first).
bool same_network(const BBIC_NETWORK& a, const BBIC_NETWORK& b) {
    return same_subtrees(a, a.first_root(), b, b.first_root());
}

void sort_network(BBIC_NETWORK& network) {
    fdrgn_forest_sort_children(network, network.roots(), KGL::VALUE_LESS<int>(), true);
}

}  // namespace

// Returns how many elements of the network are missing from the set and names each in the log, so
// a failing check still shows what was lost.
unsigned check_for_dropped_gids(const BBIC_GID_SET& gids, const CDB_CHIP_DB_ENTRY::NETWORK* network) {
    unsigned count = 0;
    for (int n : network->nodes()) {
        const std::uint32_t gid = static_cast<std::uint32_t>(network->value(n));
        if (gids.find(gid) != gids.end()) continue;
        fdrgn_debug(2, "Missing GID %u", gid);
        ++count;
    }
    return count;
}

// Splits the chip routing into routing models of the partitions that receive a push. The models
// are stored in the DEFAULT state, so the snapshot writer finds them there. With
// bbic_debug_routing_push on, it also verifies that the push left the chip networks unchanged and
// dropped no element.
void bbic_push_routing_to_partitions() {
    GEN_PROFILER scope("FDRGN", "bbic_push_routing_to_partitions", INT_MAX);
    KHD_DESIGN* design = bbic_design();
    CDB_CHIP_DB_ENTRY* chip = design->get_current_settings()->get_chip_entry();
    bbic_dump_routing("presplit");
    const bool verify = cfg_is_on("bbic_debug_routing_push", false);
    BBIC_NETWORK crf_before, blc_before, fcd_before;
    if (verify) {
        crf_before = chip->get_crf_re_network();
        blc_before = chip->get_blc_re_network();
        fcd_before = chip->get_fcd_re_network();
    }
    // Without inherited preservation the preserved parent of a recompiled
    // partition takes the push too, writable for the time of it.
    BBIC_PARTITION_SET work(60);
    if (!cfg_is_on("khd_inherit_preservation", true)) {
        for (KHD_PARTITION* p : design->get_partitions()) {
            if (p->is_pr() || !p->has_netlist() || !p->get_netlist()->is_modifiable()) continue;
            KHD_PARTITION* parent = p->get_parent();
            if (parent != nullptr && parent->has_netlist() && !parent->get_netlist()->is_modifiable())
                work.insert(parent);
        }
    }
    KORVANE_CHECK(work.size() <= 1U);
    // Remembers the parent opened for the push and its active state; both are put back at the end,
    // after the verification has read the DEFAULT states.
    KHD_PARTITION* writable = nullptr;
    KHD_PARTITION::STATE_ENUM remembered = KHD_PARTITION::DEFAULT;
    for (KHD_PARTITION* parent : work) {
        writable = parent;
        remembered = parent->get_active_state();
        parent->set_active_state(KHD_PARTITION::DEFAULT);
        KHD_UTILS::set_read_only_status(parent->get_state(KHD_PARTITION::DEFAULT)->get_db_state(), false);
    }

    const KHD_ROUTING_SPLITTER splitter(design);
    for (KHD_PARTITION* p : design->get_partitions()) {
        const bool in_work = work.find(p) != work.end();
        if (!in_work && !KHD_ROUTING_SPLITTER::receives_push(p)) continue;
        fdrgn_debug(2, "Push routing to partition %s", p->get_name().c_str());
        KDB_STATE& s = p->get_state(KHD_PARTITION::DEFAULT)->get_db_state();
        KDB_MODEL* nm = s.get_model("netlist");
        KORVANE_CHECK(nm);
        std::unique_ptr<CDB_ROUTING_MODEL> re_model(
            new CDB_ROUTING_MODEL(std::vector<BBIC_NETWORK*>{new BBIC_NETWORK, new BBIC_NETWORK, new BBIC_NETWORK}));
        KORVANE_CHECK(re_model);
        re_model->set_atom_netlist(p->get_netlist());
        re_model->set_re_routing(splitter.get_routing_for_partition(p));
        // The new model lives beside the partition's netlist model: same path, with the model part
        // replaced.
        KDB_PATH path = nm->get_path();
        path.set(KDB_PATH::MODEL, "routing");
        re_model->set_path(path);
        KORVANE_CHECK_TEXT(!in_work, "INI flow not yet updated for CDB_RE_ROUTING!");
        splitter.split_hslp_tiles(re_model.get(), p, p->get_netlist(), chip, KHD_SNAPSHOT(KHD_SNAPSHOT_BASE::ROUTED));
        // Every run pushes after routing and again in Finalize: the newer
        // model replaces the older.
        s.remove_model("routing");
        s.add_model(std::move(re_model));
    }
    bbic_dump_routing("postsplit");

    if (verify) {
        BBIC_NETWORK crf = chip->get_crf_re_network();
        BBIC_NETWORK blc = chip->get_blc_re_network();
        BBIC_NETWORK fcd = chip->get_fcd_re_network();
        // The comparison goes node by node in order, so the copies from before and after are
        // sorted alike; otherwise a mere change of order would look like a change of routing.
        for (BBIC_NETWORK* network : {&crf_before, &blc_before, &fcd_before, &crf, &blc, &fcd}) sort_network(*network);
        KORVANE_CHECK_TEXT(same_network(fcd_before, fcd), "fcd_ok");
        KORVANE_CHECK_TEXT(same_network(blc_before, blc), "blc_ok");
        KORVANE_CHECK_TEXT(same_network(crf_before, crf), "crf_ok");
        BBIC_GID_SET gids(60);
        for (KHD_PARTITION* p : design->get_partitions()) {
            KHD_PARTITION_STATE* state = p->get_state(KHD_PARTITION::DEFAULT);
            const CDB_ROUTING_MODEL* model = state ? state_routing_model(state->get_db_state()) : nullptr;
            if (model == nullptr || model->get_re_routing() == nullptr) continue;
            const CDB_RE_ROUTING& tree = *model->get_re_routing();
            // Gathers the elements that the partitions now hold. The marker bit is stripped,
            // because the networks store plain ids.
            for (auto ref : tree.node_refs())
                if (!tree.is_hidden(ref.id()) && cdb_re_routing_is_element(ref.value()))
                    gids.insert(ref.value() & ~CDB_RE_ROUTING_ELEMENT_BIT);
        }
        KORVANE_CHECK_TEXT(0 == check_for_dropped_gids(gids, &fcd), "0 == check_for_dropped_gids( &fcd )");
        KORVANE_CHECK_TEXT(0 == check_for_dropped_gids(gids, &blc), "0 == check_for_dropped_gids( &blc )");
        KORVANE_CHECK_TEXT(0 == check_for_dropped_gids(gids, &crf), "0 == check_for_dropped_gids( &crf )");
    }
    if (cfg_is_on("khd_bbic_debug_remerge", false)) {
        bbic_rebuild_top_routing();
        bbic_dump_routing("postsplit_remerge");
    }
    if (writable != nullptr) {
        KHD_UTILS::set_read_only_status(writable->get_state(KHD_PARTITION::DEFAULT)->get_db_state(), true);
        writable->set_active_state(remembered);
    }
}

namespace {

// The chip routing's share of each depopulated partition's full (DEFAULT)
// netlist: the trees whose drivers it holds, in the chip's order, split off
// in one walk of the chip routing. A register's output half goes with the
// tree that holds its input, and with its own driver's partition too when
// that tree is another's (there it is a tree of its own). A terminal the
// chip routing does not resolve (a port record waiting for an atom of the
// full contents) is left out with what hangs below it, and so is a tree
// whose driver it is: the run routed nothing for atoms it does not hold, so
// what the chip holds of them came from the full routing and merges to
// nothing new.
std::vector<std::unique_ptr<CDB_RE_ROUTING>> split_chip_routing_by_partition(
    const CDB_RE_ROUTING& top, const std::vector<const CDB_ATOM_NETLIST*>& netlists) {
    const std::size_t count = netlists.size();
    // The result has one entry per netlist, in the order given, and the caller pairs them by
    // index.
    std::vector<std::unique_ptr<CDB_RE_ROUTING>> out(count);
    if (count == 0) return out;
    auto driven_from = [&](int r, std::size_t k) {
        const std::uint32_t v = top.get_value(r);
        return cdb_re_routing_is_port(v) && v != CDB_RE_ROUTING_NONE_VALUE &&
               top.get_port_info(v).is_output_atom_port() &&
               netlists[k]->get_atom_by_id(top.get_port_info(v).atom_id) != nullptr;
    };
    // Per root, one flag per partition that takes it (at: where its flags
    // start in flags).
    std::unordered_map<int, std::size_t> at;
    std::vector<char> flags;
    // Answers for a root which partitions take its tree, and remembers the answer. A hidden root,
    // the output half of a register, also inherits the owners of the tree that holds its input.
    // The root is entered in the map before the recursion, so register loops end.
    std::function<std::size_t(int)> owners = [&](int r) -> std::size_t {
        if (auto it = at.find(r); it != at.end()) return it->second;
        // Positions are kept rather than pointers, since the recursive call can make the flag
        // vector grow and move.
        const std::size_t first = flags.size();
        flags.resize(first + count, 0);
        at.emplace(r, first);
        for (std::size_t k = 0; k < count; ++k) flags[first + k] = driven_from(r, k) ? 1 : 0;
        if (top.is_hidden(r)) {
            const std::size_t input = owners(top.find_root(top.get_velp_partner(r)));
            for (std::size_t k = 0; k < count; ++k) flags[first + k] = flags[first + k] | flags[input + k];
        }
        return first;
    };
    std::vector<std::vector<CDB_ATOM_OTERM*>> sources(count);
    for (int r = top.first_root(); r != -1; r = top.next_sibling(r)) {
        const std::size_t first = owners(r);
        const std::uint32_t rv = top.get_value(r);
        if (rv >= top.ports.size() || top.ports[rv].oterm == nullptr) continue;
        for (std::size_t k = 0; k < count; ++k)
            if (flags[first + k] != 0) sources[k].push_back(top.ports[rv].oterm);
    }
    for (std::size_t k = 0; k < count; ++k) {
        const CDB_RE_ROUTING_SAVED_TREES saved = top.save_trees(sources[k]);
        // Unresolved terminals go with their subtrees; register sides whose
        // other side stays out are sides no more.
        CDB_RE_ROUTING_SAVED_TREES kept;
        kept.sources = saved.sources;
        // Old position to new position, -1 for a node left out. Example: root, unresolved port,
        // its child, a second child of the root gives 0, -1, -1, 1. A node whose parent was left
        // out is left out as well, which works because parents come before their children in the
        // list.
        std::vector<int> index(saved.nodes.size(), -1);
        std::unordered_set<const CDB_ATOM_ITERM*> inputs;
        std::unordered_set<const CDB_ATOM_OTERM*> outputs;
        for (std::size_t i = 0; i < saved.nodes.size(); ++i) {
            const CDB_RE_ROUTING_SAVED_TREES::NODE& node = saved.nodes[i];
            const bool unresolved = cdb_re_routing_is_port(node.value) && node.value != CDB_RE_ROUTING_NONE_VALUE &&
                                    node.iterm == nullptr && node.oterm == nullptr;
            if (unresolved || (node.parent >= 0 && index[static_cast<std::size_t>(node.parent)] < 0)) continue;
            index[i] = static_cast<int>(kept.nodes.size());
            kept.nodes.push_back(node);
            kept.nodes.back().parent = node.parent < 0 ? -1 : index[static_cast<std::size_t>(node.parent)];
            if (node.hidden && node.iterm != nullptr) inputs.insert(node.iterm);
            if (node.hidden && node.oterm != nullptr) outputs.insert(node.oterm);
        }
        for (CDB_RE_ROUTING_SAVED_TREES::NODE& node : kept.nodes) {
            if (!node.hidden) continue;
            // A register side makes sense just as a pair. When the partner did not come along, the
            // mark is taken off and the node is restored as an ordinary terminal.
            if (node.iterm != nullptr ? outputs.count(node.partner_q) == 0 : inputs.count(node.partner_d) == 0)
                node.hidden = false;
        }
        out[k] = std::make_unique<CDB_RE_ROUTING>();
        CDB_RE_ROUTING_MODIFIER modifier(*out[k], "bbic full routing");
        modifier.restore_trees(kept);
    }
    return out;
}

// Whether merging share into full would add a node: each of share's trees
// is found in full by its driver and walked child by child (an element by
// its value, a sink by its terminal). Full must be attached to netlist,
// whose terminals its tables know; a register's pair counts as new.
bool adds_to_full_routing(const CDB_RE_ROUTING& share, const CDB_RE_ROUTING& full, const CDB_ATOM_NETLIST* netlist) {
    auto port_of = [](const CDB_RE_ROUTING& t, int n) -> const CDB_RE_ROUTING::PORT_INFO* {
        const std::uint32_t v = t.get_value(n);
        return cdb_re_routing_is_port(v) && v != CDB_RE_ROUTING_NONE_VALUE && v < t.port_info.size()
                   ? &t.get_port_info(v)
                   : nullptr;
    };
    // Two nodes match by logical port when both are ports, or by value when neither is. Port
    // values are indices into each tree's own table and cannot be compared across trees. A hidden
    // node matches nothing, so a register leads to a merge.
    auto same = [&](int a, int b) {
        if (share.is_hidden(a) || full.is_hidden(b)) return false;
        const CDB_RE_ROUTING::PORT_INFO* pa = port_of(share, a);
        const CDB_RE_ROUTING::PORT_INFO* pb = port_of(full, b);
        if (pa == nullptr || pb == nullptr)
            return pa == nullptr && pb == nullptr && share.get_value(a) == full.get_value(b);
        return pa->get_logical_port() == pb->get_logical_port();
    };
    for (int r = share.first_root(); r != -1; r = share.next_sibling(r)) {
        const CDB_RE_ROUTING::PORT_INFO* info = port_of(share, r);
        if (share.is_hidden(r) || info == nullptr || !info->is_output_atom_port()) return true;
        const CDB_ATOM_LOGICAL_PORT lp = info->get_logical_port();
        const CDB_ATOM_OTERM* oterm = netlist->find_oterm(lp);
        const int root = oterm != nullptr ? full.find_source_node(oterm, lp) : -1;
        if (root < 0) return true;
        std::vector<std::pair<int, int>> work{{r, root}};
        while (!work.empty()) {
            const auto [a, b] = work.back();
            work.pop_back();
            for (int c = share.first_child(a); c != -1; c = share.next_sibling(c)) {
                // A node of the share without a counterpart below the matching parent settles the
                // question at once. Branches that just the full routing has are not looked at, as
                // they do not make the share new.
                int match = -1;
                for (int d = full.first_child(b); d != -1 && match < 0; d = full.next_sibling(d))
                    if (same(c, d)) match = d;
                if (match < 0) return true;
                work.emplace_back(c, match);
            }
        }
    }
    return false;
}

}  // namespace

// Merges what the run routed back into the full routing of the thinned partitions. Each gets its
// share of the chip routing; old branches to sinks that are now reached from another pin are
// dropped first, so that the merge does not leave a sink with two routes.
void bbic_keep_new_branches_in_full_routing() {
    GEN_PROFILER scope("FDRGN", "bbic_keep_new_branches_in_full_routing", INT_MAX);
    KHD_DESIGN* design = bbic_design();
    CDB_CHIP_DB_ENTRY* chip = design->get_current_settings()->get_chip_entry();
    const CDB_RE_ROUTING* top = chip != nullptr ? chip->get_routing() : nullptr;
    if (top == nullptr) return;
    std::vector<CDB_RE_ROUTING*> fulls;
    std::vector<const CDB_ATOM_NETLIST*> netlists;
    for (KHD_PARTITION* p : design->get_partitions()) {
        if (!p->has_state(KHD_PARTITION::BBIC_DEPOPULATED)) continue;
        KHD_PARTITION_STATE* state = p->get_state(KHD_PARTITION::DEFAULT);
        CDB_ROUTING_MODEL* model = state ? state_routing_model(state->get_db_state()) : nullptr;
        CDB_ATOM_NETLIST* netlist = state ? state->get_netlist() : nullptr;
        if (model == nullptr || model->get_re_routing() == nullptr || netlist == nullptr) continue;
        fulls.push_back(model->get_re_routing());
        netlists.push_back(netlist);
    }
    const std::vector<std::unique_ptr<CDB_RE_ROUTING>> shares = split_chip_routing_by_partition(*top, netlists);
    for (std::size_t k = 0; k < fulls.size(); ++k) {
        const CDB_RE_ROUTING& own = *shares[k];
        // The run's tree wins: a sink it reaches from another pin than the
        // full tree does (a preserved terminal whose pin had to move) loses
        // its old branch, up to where that branch joins the rest.
        std::map<CDB_ATOM_LOGICAL_PORT, std::uint32_t> reached;
        for (int n : own.nodes()) {
            const std::uint32_t v = own.get_value(n);
            if (cdb_re_routing_is_port(v) && v != CDB_RE_ROUTING_NONE_VALUE &&
                own.get_port_info(v).is_input_atom_port() && own.is_routing_element(own.parent(n)))
                reached.emplace(own.get_port_info(v).get_logical_port(), own.get_value(own.parent(n)));
        }
        CDB_RE_ROUTING& full = *fulls[k];
        // Attached to its netlist, the full routing's tables find the sinks
        // and trees the share names, and a share that adds nothing (before
        // routing, or nets the run left alone) costs no walk of the full
        // routing and no merge; else the walk reads every node.
        bool attached = full.get_atom_netlist() == netlists[k];
        // A sink of another partition's atom (the net leaves the partition)
        // has no terminal in its tables: the walk finds it by its record.
        for (auto it = reached.begin(); attached && it != reached.end(); ++it)
            attached = netlists[k]->find_iterm(it->first) != nullptr;
        std::vector<int> stale;
        // A sink is stale when both trees feed it through a routing element and the two elements
        // differ. A sink the run did not reach keeps its branch.
        auto check_sink = [&](int n, const CDB_ATOM_LOGICAL_PORT& lp) {
            auto it = reached.find(lp);
            if (it != reached.end() && full.is_routing_element(full.parent(n)) &&
                it->second != full.get_value(full.parent(n)))
                stale.push_back(n);
        };
        if (attached) {
            for (const auto& [lp, pin] : reached)
                for (int n : full.find_sink_nodes(netlists[k]->find_iterm(lp), lp)) check_sink(n, lp);
        } else {
            for (int n : full.nodes()) {
                const std::uint32_t v = full.get_value(n);
                if (!cdb_re_routing_is_port(v) || v == CDB_RE_ROUTING_NONE_VALUE ||
                    !full.get_port_info(v).is_input_atom_port())
                    continue;
                check_sink(n, full.get_port_info(v).get_logical_port());
            }
        }
        if (!stale.empty()) {
            CDB_RE_ROUTING_MODIFIER modifier(full, "bbic full routing");
            for (int n : stale) {
                int up = full.parent(n);
                modifier.erase(n);
                // After a stale sink goes, the wires that led to it alone go too, from the bottom
                // up. The climb stops at the first wire that still has a child, or at the driver,
                // so other sinks of the net keep their route.
                while (up != -1 && full.is_routing_element(up) && full.first_child(up) == -1) {
                    const int next = full.parent(up);
                    modifier.erase(up);
                    up = next;
                }
            }
        }
        if (stale.empty() && attached && !adds_to_full_routing(own, full, netlists[k])) continue;
        (void)full.merge_partition(own, [](unsigned int gid) { return gid; });
    }
}

// Rebuilds the chip routing from the routing of the active states. It starts from nothing, so
// whatever just the chip routing held is lost; that is why new branches are saved into the full
// routing before a switch. Partitions without a routing model contribute nothing.
void bbic_rebuild_top_routing() {
    GEN_PROFILER scope("FDRGN", "bbic_rebuild_top_routing", INT_MAX);
    KHD_DESIGN* design = bbic_design();
    CDB_CHIP_DB_ENTRY* chip = design->get_current_settings()->get_chip_entry();
    CDB_RE_ROUTING* top = chip != nullptr ? chip->get_routing() : nullptr;
    if (top == nullptr) return;
    top->clear();
    // A merge into an attached tree attaches it again, walking the whole
    // netlist each time: the trees are merged detached (ports resolve by
    // atom id) and the netlist attached once at the end.
    top->attach_atom_netlist(nullptr, CDB_TRAVERSE::FLATTEN);
    for (KHD_PARTITION* p : design->get_partitions()) {
        KHD_PARTITION_STATE* state = p->get_state(KHD_PARTITION::s_unspecified);
        CDB_ROUTING_MODEL* model = state ? state_routing_model(state->get_db_state()) : nullptr;
        if (model == nullptr || model->get_re_routing() == nullptr) continue;
        CDB_RE_ROUTING& tree = *model->get_re_routing();
        // Each partition's tree is attached to its active netlist alone, since the trees of child
        // partitions are merged in their own turn.
        tree.attach_atom_netlist(p->get_netlist(), CDB_TRAVERSE::LOCAL);
        (void)top->merge_partition(tree, [](unsigned int gid) { return gid; });
    }
    top->attach_atom_netlist(chip->get_atom_netlist(), CDB_TRAVERSE::FLATTEN);
}
