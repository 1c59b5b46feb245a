#pragma once
// Fast preservation (BBIC): preserved partitions are swapped for thin
// (BBIC_DEPOPULATED) states while the fitter stages run, and their full
// (DEFAULT) states come back at the end. The fitter flow drives the five
// exports; the stage driver asks whether it is active.
// The report scope is fdrgn_bbic_report.h.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "h/khd_enum_sys.h"
#include "h/ktl_hash_set_lite_sys.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_presslack.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/hdb/khd.h"
#include "suite/sym/ksym.h"

class A2C_INTERFACE;
class CDB_ATOM_ITERM;
class CDB_ATOM_KDB_MODEL;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_CHIP_DB_ENTRY;
class CDB_RE_ROUTING;
class CDB_RE_ROUTING_MODIFIER;
class CDB_ROUTING_MODEL;
class DYGR_ROUTE_INFO;
class KDB_STATE;
class U2B2_MAPPING_MODEL;

extern "C" {
// Selects partitions and, when every check passes, depopulates them. False
// only when committed intermediate snapshots forbid fast preservation; the
// snapshot argument is not used.
bool fdrgn_bbic_initialize(KHD_SNAPSHOT snapshot, bool split_fit, bool fast_forward, DEV_FAMILY_ENUM family);
// True while fast preservation holds depopulated partitions.
bool fdrgn_bbic_is_active();
// While active: the thin states become active.
void fdrgn_bbic_empty_state();
// While active: the full states come back; at the "final" snapshot this
// ends fast preservation.
void fdrgn_bbic_restore_state();
// Removes every thin state (ending fast preservation first when it is
// still active).
void fdrgn_bbic_shutdown();
}

// Splits the chip's routing back into the partitions' routing models.
void bbic_push_routing_to_partitions();
// Restores every depopulated partition to its full contents.
void bbic_restore_all_partitions();

// ---- internals, open to tests ----
using BBIC_PARTITION_SET = KTL_HASH_SET_LITE<KHD_PARTITION*>;
// Routing-element values of the routing that thin states keep.
using BBIC_ROUTING_TO_KEEP = KTL_HASH_SET_LITE<std::uint32_t>;

// The atoms of one selected partition that its thin state keeps.
struct BBIC_KEEP_SET {
    KTL_HASH_SET_LITE<CDB_ATOM_NODE*> atoms;
    std::vector<std::string> reasons;
};
// Indexed by partition id; null for partitions that are not selected.
using BBIC_KEEP_SETS = std::vector<std::unique_ptr<BBIC_KEEP_SET>>;

// Selection and eligibility.
BBIC_PARTITION_SET bbic_select_partitions();
bool bbic_find_fast_preserve_assignment(KHD_PARTITION* partition);
bool bbic_partition_supported(KHD_PARTITION* partition);
bool bbic_flow_supported();

// Debug dumps (written only with khd_bbic_debug, cached at each writer's
// first call) and the listing of the selected partitions.
void bbic_dump_netlist(CDB_ATOM_NETLIST* netlist, const char* tag);
void bbic_dump_routing(const char* tag);
void bbic_dump_directives(CDB_ATOM_NETLIST* netlist, A2C_INTERFACE* a2c, const char* tag);
void bbic_post_enabled_partitions(const BBIC_PARTITION_SET& selected);
struct BBIC_DUMP_COUNTERS {
    unsigned netlist = 0;
    unsigned routing = 0;
    unsigned directives = 0;
    unsigned routing_to_keep = 0;
};
BBIC_DUMP_COUNTERS bbic_dump_counters();

// Atoms of the netlist and of every linked child, boxes and ports left out.
std::uint64_t bbic_atom_count(CDB_ATOM_NETLIST* netlist);

// Switching.
CDB_RE_PRESSLACK_CONTAINER bbic_merge_partition_slacks();
void bbic_preserve_hidden_slacks(CDB_CHIP_DB_ENTRY* chip, const BBIC_ROUTING_TO_KEEP& routing_to_keep,
                                 const CDB_RE_PRESSLACK_CONTAINER& merged);
// 0 in the result: the placement database was initialised and is reset.
std::set<int> bbic_prepare_partition_switch();
void unlink_partitions();
void set_active_state_for_all_bbic_partitions(KHD_PARTITION::STATE_ENUM state, bool final);
void bbic_push_to_place_db(const std::set<int>& flags, bool reuse_port_maps);
void relink_partitions_to_boxes();

// Keep sets of the selected partitions (null entries for the others).
BBIC_KEEP_SETS bbic_determine_keep_sets(const BBIC_PARTITION_SET& selected);
// Every partition's netlist to its keep set (selected) or scratch set.
using BBIC_NETLIST_KEEP_SETS = std::map<CDB_ATOM_NETLIST*, BBIC_KEEP_SET*>;
void add_required_nodes_to_keep_set(const BBIC_PARTITION_SET& selected, BBIC_KEEP_SETS& keep_sets);
void bbic_grab_top_nodes(KHD_PARTITION* partition, CDB_ATOM_NETLIST* netlist, BBIC_KEEP_SET& keep);
void bbic_add_partition_ports(KHD_PARTITION* partition, CDB_ATOM_NETLIST* netlist, BBIC_KEEP_SET& keep);
// EMIF atoms are those of the EMIF kind and, with an atom-to-cluster
// interface, those whose rr_cloud metadata is emif.
struct BBIC_EMIF_CONTEXT {
    A2C_INTERFACE* a2c;
    KSYM emif;
    KSYM rr_cloud;
};
// The IP instances of the netlist's EMIF atoms.
void bbic_collect_emif_ips(const BBIC_EMIF_CONTEXT& context, CDB_ATOM_NETLIST* netlist, std::set<std::uint32_t>& ips);
// The cone walks keep the start atom and everything reached up to
// registers that are not bypassed, RAMs and MACs (kept, not walked); the
// count is one plus the newly kept atoms that are not such end points.
unsigned bbic_keep_fanin_cone(CDB_ATOM_NODE* atom, BBIC_KEEP_SET& keep);
unsigned bbic_keep_fanout_cone(CDB_ATOM_NODE* atom, BBIC_KEEP_SET& keep);
unsigned bbic_keep_fanin_across_partitions(CDB_ATOM_NODE* atom, const BBIC_NETLIST_KEEP_SETS& map);
unsigned bbic_keep_fanout_across_partitions(CDB_ATOM_NODE* atom, const BBIC_NETLIST_KEEP_SETS& map);
bool bbic_skip_global_connections(KHD_PARTITION* partition);
// Keep strategies.
void bbic_blackboxify(KHD_PARTITION* partition, CDB_ATOM_NETLIST* netlist, BBIC_KEEP_SET& keep);
void fdrgn_get_all_nodes_to_boundary_nodes(CDB_ATOM_NETLIST* netlist, BBIC_KEEP_SET& keep);
void fdrgn_get_all_nodes_to_boundary_registers(CDB_ATOM_NETLIST* netlist, BBIC_KEEP_SET& keep);
void bbic_print_keep_stats(CDB_ATOM_NETLIST* netlist, const BBIC_KEEP_SET& keep, const char* tag);
// Expansion passes: grows the keep set until it stops changing.
void expand_nodes_to_keep(KHD_PARTITION& partition, CDB_ATOM_NETLIST& netlist, BBIC_KEEP_SET& keep);
bool bbic_keep_one_fanout(CDB_ATOM_OTERM* terminal, BBIC_KEEP_SET& keep);
void bbic_keep_neighbours(CDB_ATOM_NODE* atom, BBIC_KEEP_SET& keep, bool skip_global);
bool bbic_has_clock_skew_settings(CDB_ATOM_NODE* atom);
bool bbic_ff_drives_io_obuf(CDB_ATOM_NODE* atom);

// Routing to keep: the routing elements of the chip routing that stay when
// the routing of every atom outside the keep sets is cut and what dangles
// is trimmed (on a private copy).
void determine_routing_to_keep(const BBIC_KEEP_SETS& keep_sets, BBIC_ROUTING_TO_KEEP& routing_to_keep);
// Removes the routing that reaches t, each sink's branch up to its
// branching point.
void bbic_erase_routing_to_sink(CDB_ATOM_ITERM* t, CDB_RE_ROUTING& routing, CDB_RE_ROUTING_MODIFIER& modifier,
                                const DYGR_ROUTE_INFO* route_info);
// Removes the branch that ends at x: up to the first node with another
// child, or below a clock spine or global clock, else the whole tree.
void bbic_trim_routing_branch(int x, CDB_RE_ROUTING& routing, CDB_RE_ROUTING_MODIFIER& modifier,
                              const DYGR_ROUTE_INFO* route_info);
// Debug lines on output elements of empty locations that feed the chip's
// routing and have few free fan-outs left.
using BBIC_GID_SET = KTL_HASH_SET_LITE<std::uint32_t>;
void detect_placement_dead_zones();
unsigned bbic_count_free_fanouts(std::uint32_t e, const DYGR_ROUTE_INFO& route_info, const BBIC_GID_SET& used);
// Cuts a thin state's routing model down to the kept drivers and the
// routing to keep.
void bbic_filter_routing(KHD_PARTITION* partition, KDB_STATE& state, CDB_ATOM_NETLIST* netlist,
                         const BBIC_KEEP_SET& keep, const BBIC_ROUTING_TO_KEEP& routing_to_keep);
// Routing exchange: the chip's routing tree again as the merge of the
// partitions' active-state routing models; the count (each printed) of a
// network's gids that the set lacks.
void bbic_rebuild_top_routing();
unsigned check_for_dropped_gids(const BBIC_GID_SET& gids, const CDB_CHIP_DB_ENTRY::NETWORK* network);
// Before the full states become active again (a commit's switch or the
// final one): a fast-preserved partition's full routing model (what a
// snapshot writes of it, and the final rebuild of the chip routing reads)
// takes what the run routed for its nets: branches to new sinks, and a sink
// the run reaches from another pin in place of its old branch.
void bbic_keep_new_branches_in_full_routing();

// Thin states: the partition's BBIC_DEPOPULATED state gets its own reloaded
// netlist and a copy of the routing model, cut down to the keep set and the
// routing to keep, and becomes the active, read-only state. The DEFAULT
// state is left as it was.
void create_bbic_states_for_partition(KHD_PARTITION* partition, BBIC_KEEP_SET* keep,
                                      const BBIC_ROUTING_TO_KEEP& routing_to_keep);
void bbic_create_netlist_models(KDB_STATE& new_state, KDB_STATE& full_state);
void bbic_create_routing_models(KDB_STATE& new_state, KDB_STATE& full_state);
void bbic_check_atom_name_ids(CDB_ATOM_NETLIST* full, CDB_ATOM_NETLIST* reloaded);
void bbic_restore_next_atom_id(std::uint32_t saved);
void bbic_translate_keep_set(BBIC_KEEP_SET& translated, const BBIC_KEEP_SET& keep, CDB_ATOM_NETLIST* netlist);
void bbic_filter_partition(KHD_PARTITION* partition, KDB_STATE& new_state, const BBIC_KEEP_SET& translated,
                           const BBIC_ROUTING_TO_KEEP& routing_to_keep);
using BBIC_ITERM_SET = KTL_HASH_SET_LITE<CDB_ATOM_ITERM*>;
void bbic_collect_boundary_iterms(BBIC_ITERM_SET& boundary, const BBIC_KEEP_SET& keep);
void bbic_filter_netlist(CDB_ATOM_NETLIST* netlist, const BBIC_KEEP_SET& keep, BBIC_ITERM_SET& boundary);
// The connect state (tie) a disconnected input takes: 1 for the data
// inputs and port type 33 (and 18), else 2.
int bbic_disconnect_state(CDB_ATOM_ITERM* iterm);
CDB_ATOM_NETLIST* bbic_get_state_netlist(KDB_STATE& state);
// The model of that name, null when absent; one of another type is an
// internal error.
CDB_ATOM_KDB_MODEL* bbic_get_netlist_model(KDB_STATE& state, const char* name);
CDB_ROUTING_MODEL* bbic_get_routing_model(KDB_STATE& state, const char* name);
U2B2_MAPPING_MODEL* bbic_get_port_map_model(KDB_STATE& state, const char* name);

// Port maps after a swap, and the preserved parent's routing to the boxes
// of its recompiled children.
void bbic_refresh_port_maps(bool reuse_port_maps);
void remove_cross_partition_routing();
// True for routing elements of kinds 659 and 318.
bool bbic_route_element_filter(const DYGR_ROUTE_INFO* route_info, unsigned int gid);
// ---- end internals ----
