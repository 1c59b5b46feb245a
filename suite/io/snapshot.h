#pragma once
// Snapshots of a revision's design database:
//   db/<revision>/<snapshot>/design.json       korvane-snapshot, version 1:
//       design, part, snapshot, cookie, current path, partitions with their
//       states, active state and models
//   db/<revision>/<snapshot>/<partition>.netlist.json
//       the partition's netlist as a korvane-design document of one
//       partition (with locations); "<partition>.<state>.netlist.json" for
//       states other than DEFAULT
//   db/<revision>/<snapshot>/<partition>.routing.json
//       korvane-routing, version 1: the routing trees whose source atom is
//       in the partition's netlist, in the routing's order. A tree is
//       {"root": <terminal>|null, "nodes": [[<value>, <parent>], ...]}: the
//       nodes below the root in pre-order, parent 0 being the root and k
//       the k-th node; a value is a routing gid (a number), an input
//       terminal (a sink) or null (a virtual sink). An element holding an
//       interconnect register adds the register's data input and output:
//       [<gid>, <parent>, <d terminal>, <q terminal>]; the nodes after it
//       are the route behind the register. A terminal is
//       "<atom path>/<port>[<index>]".
//   db/<revision>/<snapshot>/<partition>.mapping.json
//       korvane-mapping, version 1: the DEFAULT state's mapping model,
//       atoms named by their place in the netlist's list order (the ids
//       go with the netlist): "ports": [[<atom>, "i"|"o", <port type>,
//       <index>, <map type>, <value>], ...], "locations": [[<atom>, <x>,
//       <y>, <z>], ...]
//   db/<revision>/<snapshot>/timing.json
//       the timing netlist's disk copy (suite/timing/tdb_manager.h), written
//       beside the snapshot; replacing the folder keeps it
// File names escape every byte outside [A-Za-z0-9_-] of a partition name as
// %XX, so a name cannot leave the folder. Readers refuse another major
// version; writers write a temporary folder beside the target and rename it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "suite/cdb/cdb_presslack.h"
#include "suite/hdb/kdb.h"

class CDB_ATOM_NETLIST;
class CDB_RE_ROUTING;
class U2B2_MAPPING_MODEL;

namespace suite::io {

inline constexpr const char* SNAPSHOT_FORMAT = "korvane-snapshot";
inline constexpr int SNAPSHOT_VERSION = 1;

struct SNAPSHOT_STATE {
    int state = 0;
    bool read_only = false;
    KDB_PATH path;
    // Written from netlist; read into owned (netlist then points at it).
    CDB_ATOM_NETLIST* netlist = nullptr;
    std::unique_ptr<CDB_ATOM_NETLIST> owned;
    // The mapping model (DEFAULT states): written from mapping, read into
    // mapping_owned; none when null.
    const U2B2_MAPPING_MODEL* mapping = nullptr;
    std::unique_ptr<U2B2_MAPPING_MODEL> mapping_owned;
    SNAPSHOT_STATE();
    ~SNAPSHOT_STATE();
    SNAPSHOT_STATE(SNAPSHOT_STATE&&) noexcept;
    SNAPSHOT_STATE& operator=(SNAPSHOT_STATE&&) noexcept;
};

struct SNAPSHOT_PARTITION {
    std::string name;
    std::string instance_path;  // "" for the root
    int parent = -1;            // index of an earlier partition; -1 for the root
    bool pr = false;
    int active_state = 0;
    std::vector<SNAPSHOT_STATE> states;
    // The routing model's dangling wires (route node ids); optional in files.
    std::vector<std::uint32_t> dangling_wires;
    // Written only: with own_routing the partition's trees are those of
    // routing (its DEFAULT state's routing model, none when null), their
    // terminals found by atom id over the written netlists, instead of the
    // chip routing's; the chip routing's trees of atoms of the netlists in
    // unwritten (states in memory that are not written) are left out, and
    // boxes may hold those netlists.
    bool own_routing = false;
    const CDB_RE_ROUTING* routing = nullptr;
    std::vector<const CDB_ATOM_NETLIST*> unwritten;
};

struct SNAPSHOT_DATA {
    std::string design;
    std::string part;
    std::string snapshot;
    std::uint64_t cookie = 0;
    KDB_PATH path;  // the design's current path
    // Design order, root first. After reading, each partition's active
    // netlist is the child netlist of the box at its instance path in its
    // parent's active netlist.
    std::vector<SNAPSHOT_PARTITION> partitions;
    // Written from routing (null: no trees); read into routing_owned over the
    // root's active netlist (routing then points at it). Reading checks every
    // terminal against the netlists and every element against the part's
    // device.
    const CDB_RE_ROUTING* routing = nullptr;
    std::unique_ptr<CDB_RE_ROUTING> routing_owned;
    // The chip's preserved router slacks; optional in files.
    CDB_RE_PRESSLACK_CONTAINER preserved_router_slacks;
    // The chip's routing nodes marked hard, ascending; optional in files.
    std::vector<int> hard_routing_nodes;
    SNAPSHOT_DATA();
    ~SNAPSHOT_DATA();
    SNAPSHOT_DATA(SNAPSHOT_DATA&&) noexcept;
    SNAPSHOT_DATA& operator=(SNAPSHOT_DATA&&) noexcept;
};

// Writes the snapshot folder dir (db/<revision>/<snapshot>) through a
// temporary folder; an earlier snapshot of that name is replaced only when
// the new one is complete. A netlist that holds a box with a child netlist
// of no partition cannot be written. False with the reason on failure;
// nothing of the attempt stays behind.
bool snapshot_write(const std::string& dir, const SNAPSHOT_DATA& data, std::string* error);
// With fresh_ids the netlists' atoms are numbered from the counter in list
// order, partition by partition, instead of by the files' ids. Without
// mappings the states get no mapping model and its files are not read
// (a reader of the netlists and trees alone, such as the post-fit check,
// need not hold a million atoms' port maps).
bool snapshot_read(const std::string& dir, SNAPSHOT_DATA* data, std::string* error, bool fresh_ids = false,
                   bool mappings = true);
// The newest snapshot of a revision folder by stage order (source ..
// final) that has a design.json; "" when there is none.
std::string snapshot_find_newest(const std::string& revision_dir);
// A partition name as a file-name stem.
std::string snapshot_file_stem(const std::string& partition);
// ---- model files ----
// The file of a snapshot folder that holds a model of the partition
// ("netlist" of the default state, "routing"; "timing_netlist" of the
// design, whatever the partition); "" for a model that has no file.
std::string snapshot_model_file(const std::string& partition, const std::string& model);
// ---- end model files ----

}  // namespace suite::io
