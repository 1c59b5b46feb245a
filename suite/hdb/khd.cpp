/*
 * Holds the open project in memory and moves it to and from the snapshot folders under
 * db/<revision>/. The root owns the namespace and the design; the design owns its partitions,
 * whose states hold the netlist, routing and mapping models. project_open takes the lock, creates
 * the device, and then fills the design from the newest snapshot, from the design file, or from
 * the design file joined with preserved partitions of the final snapshot. Commit and reload both
 * pass through SNAPSHOT_DATA. Partitions are added parents first and destroyed in the reverse
 * order, because a parent's box refers to its child's netlist.
 */
#include "suite/hdb/khd.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/rdb/rdb.h"
#include "suite/timing/tdb_manager.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_routing_model.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/arch.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/u2b2.h"
#include "suite/hdb/acf_manager.h"
#include "suite/io/design_json.h"
#include "suite/io/project.h"
#include "suite/io/snapshot.h"
#include "suite/msg/msg.h"

namespace {

// The world's slot for the open project; a null root means that none is open.
struct KHD_WORLD {
    std::unique_ptr<KHD_ROOT> root;
};

// Serials stay unique across world resets, so a stale holder never mistakes
// a new project for its own.
std::atomic<std::uint64_t> g_next_serial{1};

// Moves the models of a database state into another snapshot.
// The design's entry for the timing netlist.
const char* const TIMING_NETLIST_MODEL = "timing_netlist";

// Changes the snapshot part of the models' paths only; the path of the state itself is left to the
// caller.
void set_models_snapshot(KDB_STATE& db, const std::string& snapshot) {
    for (KDB_MODEL* m : db.get_models()) {
        KDB_PATH mp = m->get_path();
        mp.set_snapshot(snapshot);
        m->set_path(mp);
    }
}

// The design as a snapshot to write: every state that has a netlist.
void design_to_snapshot(const KHD_DESIGN& design, suite::io::SNAPSHOT_DATA* out) {
    // The snapshot to write is the one the settings' path names, so the last set_current_snapshot
    // or set_current_path decides where a commit goes.
    const KDB_PATH& path = design.get_current_settings()->get_path();
    out->design = design.get_name();
    out->part = design.get_part();
    out->snapshot = path.get_snapshot();
    out->path = path;
    out->cookie = design.get_design_cookie();
    const CDB_CHIP_DB_ENTRY* chip = design.get_current_settings()->get_chip_entry();
    out->routing = chip ? chip->get_routing() : nullptr;
    if (chip != nullptr) {
        out->preserved_router_slacks = *chip->get_preserved_router_slacks();
        const KTL_HASH_SET_LITE<int>& hard = chip->get_crf_routing_constraint_nodes_explicitly_marked_as_hard();
        out->hard_routing_nodes.assign(hard.begin(), hard.end());
        // The hash set promises no order; sorting makes equal sets give equal lists in the
        // snapshot.
        std::sort(out->hard_routing_nodes.begin(), out->hard_routing_nodes.end());
    }
    for (const KHD_PARTITION* p : design.get_partitions()) {
        suite::io::SNAPSHOT_PARTITION sp;
        sp.name = p->get_name();
        sp.instance_path = p->get_instance_name() ? p->get_instance_name()->get_hpath_to_root() : std::string();
        // The parent is stored by its id, which is also its position in the partition list. The
        // root has no parent and gets -1.
        sp.parent = p->get_parent() ? p->get_parent()->get_id() : -1;
        sp.pr = p->is_pr();
        sp.active_state = p->get_active_state();
        sp.dangling_wires = p->get_dangling_wires();
        // A thin state lives within one run: the partition is written from
        // its DEFAULT state, netlist and routing model, and recorded active.
        const KHD_PARTITION_STATE* thin = p->get_state(KHD_PARTITION::BBIC_DEPOPULATED);
        if (thin != nullptr) {
            sp.active_state = KHD_PARTITION::DEFAULT;
            // The state loop below passes over the thin state, so this entry is the one place
            // where the snapshot data mentions its netlist.
            if (thin->get_netlist() != nullptr) sp.unwritten.push_back(thin->get_netlist());
            const KHD_PARTITION_STATE* full = p->get_state(KHD_PARTITION::DEFAULT);
            const auto* model = full ? dynamic_cast<const CDB_ROUTING_MODEL*>(full->get_db_state().get_model("routing"))
                                     : nullptr;
            // Set even when the DEFAULT state has no routing model; sp.routing is null in that
            // case.
            sp.own_routing = true;
            sp.routing = model != nullptr ? model->get_re_routing() : nullptr;
        }
        for (int s : {KHD_PARTITION::DEFAULT, KHD_PARTITION::BBIC_DEPOPULATED}) {
            // With this test only DEFAULT states reach the snapshot: a thin state is skipped here,
            // and where there is none the lookup below gives null.
            if (thin != nullptr && s == KHD_PARTITION::BBIC_DEPOPULATED) continue;
            const KHD_PARTITION_STATE* state = p->get_state(static_cast<KHD_PARTITION::STATE_ENUM>(s));
            if (state == nullptr) continue;
            suite::io::SNAPSHOT_STATE ss;
            ss.state = s;
            ss.read_only = state->get_db_state().is_read_only();
            ss.path = state->get_db_state().get_path();
            ss.netlist = state->get_netlist();
            // The mapping belongs to the DEFAULT state. The cast gives null when the state has no
            // mapping model, and the snapshot then carries none for it.
            if (s == KHD_PARTITION::DEFAULT)
                ss.mapping = dynamic_cast<const U2B2_MAPPING_MODEL*>(
                    state->get_db_state().get_model(U2B2_MAPPING_MODEL::s_model_type_string));
            sp.states.push_back(std::move(ss));
        }
        out->partitions.push_back(std::move(sp));
    }
}

// The DEFAULT state's mapping model anew from the port maps and the
// placement: for partitions compiled now (writable, not depopulated); the
// others keep the model they were read with.
void store_mapping_models(KHD_DESIGN* design) {
    // Bundle and device may both be missing. The model is made all the same, without port maps
    // when there is no bundle and without locations when there is no device.
    const DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    const U2B2_PORT_MAP_DB* db = bundle != nullptr ? bundle->get_port_map_db() : nullptr;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DEV_DIE_INFO* die = device != nullptr ? device->get_die_info() : nullptr;
    for (KHD_PARTITION* p : design->get_partitions()) {
        KHD_PARTITION_STATE* state = p->get_state(KHD_PARTITION::DEFAULT);
        if (state == nullptr || state->get_netlist() == nullptr || state->get_db_state().is_read_only() ||
            p->has_state(KHD_PARTITION::BBIC_DEPOPULATED))
            continue;
        auto model = std::make_unique<U2B2_MAPPING_MODEL>();
        CDB_ATOM_NETLIST* netlist = state->get_netlist();
        if (db != nullptr)
            for (auto e = db->begin_port_maps(); e != db->end_port_maps(); ++e) {
                // The same port map database is walked for every partition. A port whose atom this
                // netlist does not find is passed over, so a model gets the entries of its own
                // partition.
                const CDB_ATOM_NODE* atom = netlist->get_atom_by_id(e->port.get_atom_id());
                if (atom == nullptr) continue;
                for (const U2B2_PORT_MAP_STORE& st : e->container.stores())
                    model->get_port_map_db()->add(e->port, static_cast<U2B2_PORT_MAP_TYPE_ENUM>(st.type), st.value);
            }
        // An atom without a location, or with an index the die cannot resolve, gets no entry in
        // the map rather than a made-up coordinate.
        for (const CDB_ATOM_NODE* atom : netlist->cnodes(CDB_TRAVERSE::LOCAL)) {
            DEV_LOCATION loc;
            if (die == nullptr || atom->get_location_index() == CDB_ATOM_UNPLACED ||
                !die->get_location(atom->get_location_index(), &loc))
                continue;
            model->get_atom_locations()[atom->get_id()] = U2B2_COORD{loc.get_x(), loc.get_y(), loc.get_sub()};
        }
        KDB_PATH path = state->get_db_state().get_path();
        // The path must carry the model name before add_model, because the state finds and
        // compares models by that part.
        path.set(KDB_PATH::PARTITION, p->get_name());
        path.set(KDB_PATH::MODEL, U2B2_MAPPING_MODEL::s_model_type_string);
        model->set_path(path);
        // The earlier mapping model has to go first: add_model treats a second model of the same
        // name as an internal error, which a second commit would otherwise run into.
        state->get_db_state().remove_model(U2B2_MAPPING_MODEL::s_model_type_string);
        state->get_db_state().add_model(std::move(model));
    }
}

// Brings the mapping models up to date, then writes the design into the folder of its current
// snapshot. Only the open design is accepted, since the folder and the revision come from the
// root. False is returned only when snapshot_write fails.
bool commit(KHD_DESIGN* design, std::string* error) {
    const KHD_ROOT* root = KHD_ROOT::get();
    if (root == nullptr || root->get_design() != design)
        KORVANE_FAIL_IN("SUITE", "design == KHD_ROOT::get()->get_design()");
    store_mapping_models(design);
    // A project in memory has nowhere to write. Its mapping models were refreshed above, and the
    // commit counts as done.
    if (root->get_project_dir().empty()) return true;
    suite::io::SNAPSHOT_DATA data;
    design_to_snapshot(*design, &data);
    // With revision "top" and snapshot "final" this gives <project folder>/db/top/final.
    const std::string dir = root->get_project_dir() + "/db/" + root->get_revision() + "/" + data.snapshot;
    return suite::io::snapshot_write(dir, data, error);
}

// The partitions of a snapshot into the open design; the netlists move.
void add_snapshot_partitions(KHD_DESIGN* design, suite::io::SNAPSHOT_DATA& snap, const std::string& project,
                             const std::string& revision) {
    // Puts the open project's name and revision into a path the snapshot recorded; the other four
    // parts stay as they were written.
    auto local = [&](KDB_PATH p) {
        p.set(KDB_PATH::PROJECT, project);
        p.set(KDB_PATH::REVISION, revision);
        return p;
    };
    for (suite::io::SNAPSHOT_PARTITION& sp : snap.partitions) {
        auto active = static_cast<KHD_PARTITION::STATE_ENUM>(sp.active_state);
        suite::io::SNAPSHOT_STATE* first = nullptr;
        for (auto& s : sp.states)
            if (s.state == sp.active_state) first = &s;
        // The stored parent id is looked up among the partitions already added. This works because
        // the design starts empty here and a parent stands before its children in the list.
        KHD_PARTITION* parent = sp.parent < 0 ? nullptr : design->get_partition(sp.parent);
        KHD_PARTITION* p = design->add_partition(sp.name, HDB_INSTANCE_NAME::intern(sp.instance_path), parent, sp.pr,
                                                 std::make_unique<CDB_ATOM_KDB_MODEL>(std::move(first->owned)), active);
        p->get_dangling_wires() = sp.dangling_wires;
        // The active state already exists, made by add_partition with its netlist moved in. The
        // other states are created here and receive their own netlist when the snapshot holds one.
        for (auto& s : sp.states) {
            auto value = static_cast<KHD_PARTITION::STATE_ENUM>(s.state);
            KHD_PARTITION_STATE* state = p->get_state(value);
            if (state == nullptr) {
                state = p->create_state(value);
                if (s.owned) {
                    auto model = std::make_unique<CDB_ATOM_KDB_MODEL>(std::move(s.owned));
                    // model_path names the design's current snapshot. The call of
                    // set_models_snapshot at the end of this loop body moves the model to the
                    // snapshot recorded for the state.
                    model->set_path(design->model_path(sp.name, "netlist"));
                    state->get_db_state().add_model(std::move(model));
                }
            }
            if (s.mapping_owned) {
                KDB_PATH path = design->model_path(sp.name, U2B2_MAPPING_MODEL::s_model_type_string);
                s.mapping_owned->set_path(path);
                state->get_db_state().add_model(std::move(s.mapping_owned));
            }
            // Replaces the path that create_state took from the settings by the recorded one, so a
            // state may stand at another snapshot than the design does.
            state->get_db_state().set_path(local(s.path));
            state->get_db_state().set_read_only(s.read_only);
            set_models_snapshot(state->get_db_state(), s.path.get_snapshot());
        }
    }
    // Comes after all netlists are in place, because set_snapshot_cookie also notes the sum of
    // their cookies at this moment.
    design->set_snapshot_cookie(snap.cookie);
    // The chip routing is the snapshot's trees, with its preserved slacks.
    if (CDB_CHIP_DB_ENTRY* chip = design->get_current_settings()->get_chip_entry()) {
        // A snapshot without routing leaves the chip entry's routing object as it is; the slacks
        // and the hard nodes are replaced in either case.
        if (snap.routing != nullptr) *chip->get_routing() = *snap.routing;
        *chip->get_preserved_router_slacks() = snap.preserved_router_slacks;
        KTL_HASH_SET_LITE<int>& hard = chip->get_crf_routing_constraint_nodes_explicitly_marked_as_hard();
        // Emptied first, so that nodes marked before a reload do not mix with those of the
        // snapshot.
        hard.clear();
        for (int n : snap.hard_routing_nodes) hard.insert(n);
    }
}

// Replaces the design's partitions by those of a snapshot of its project.
bool reload(KHD_DESIGN* design, const std::string& snapshot, std::string* error) {
    const KHD_ROOT* root = KHD_ROOT::get();
    if (root == nullptr || root->get_design() != design)
        KORVANE_FAIL_IN("SUITE", "design == KHD_ROOT::get()->get_design()");
    if (root->get_project_dir().empty()) {
        *error = "the project has no folder";
        return false;
    }
    const std::string folder = root->get_project_dir() + "/db/" + root->get_revision() + "/" + snapshot;
    suite::io::SNAPSHOT_DATA snap;
    if (!suite::io::snapshot_read(folder, &snap, error)) return false;
    // A snapshot for another part is refused, as its locations and routing belong to that part's
    // device.
    if (snap.part != design->get_part()) {
        *error = folder + ": a snapshot for part '" + snap.part + "', but the design's part is '" + design->get_part() + "'";
        return false;
    }
    // The design changes only from here on. A snapshot that cannot be read, or that is for another
    // part, has already returned with the old partitions intact.
    design->remove_partitions();
    add_snapshot_partitions(design, snap, root->get_project_name(), root->get_revision());
    return true;
}

// Uses the steady clock, so a change of the system time while a project opens does not distort the
// result.
double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// ---- KHD_PARTITION -------------------------------------------------------------------------

const boost::optional<KHD_PARTITION::STATE_ENUM> KHD_PARTITION::s_unspecified = boost::none;

KHD_PARTITION::KHD_PARTITION(KHD_DESIGN* design, int id, std::string name, const HDB_INSTANCE_NAME* instance,
                             KHD_PARTITION* parent, bool pr)
    : m_design(design), m_id(id), m_name(std::move(name)), m_instance(instance), m_parent(parent), m_pr(pr) {}

KHD_PARTITION::~KHD_PARTITION() = default;

// Adds an empty state whose path is the design's current one with this partition's name. The
// caller adds the models. States are held by unique_ptr, so pointers to them stay valid when
// further states are added.
KHD_PARTITION_STATE* KHD_PARTITION::create_state(STATE_ENUM state) {
    if (has_state(state)) KORVANE_FAIL_IN("SUITE", "!has_state(" + std::to_string(state) + ")");
    m_states.push_back(std::make_unique<KHD_PARTITION_STATE>(state, m_design->model_path(m_name, "")));
    return m_states.back().get();
}

// Switches the state and then updates the two places that refer to the active netlist: the
// parent's box and the chip routing. Unlike get_state, it does not take s_unspecified, since "the
// active one" would name no new state.
void KHD_PARTITION::set_active_state(boost::optional<STATE_ENUM> state) {
    KORVANE_CHECK_IN("SUITE", state.has_value());
    if (!has_state(*state)) KORVANE_FAIL_IN("SUITE", "has_state(" + std::to_string(*state) + ")");
    m_active = *state;
    // The root partition sits in no box, so its m_box is null.
    if (m_box != nullptr) m_box->set_child_netlist(get_netlist());
    CDB_CHIP_DB_ENTRY* chip = m_design->get_current_settings()->get_chip_entry();
    // Only a routing that is attached to a netlist is attached again. It starts from the top
    // partition whichever partition changed, because the trees find their terminals across the
    // whole hierarchy.
    if (chip != nullptr && chip->get_routing() != nullptr && chip->get_routing()->get_atom_netlist() != nullptr)
        chip->get_routing()->attach_atom_netlist(m_design->get_top_partition()->get_netlist(), CDB_TRAVERSE::FLATTEN);
}

// The active state cannot be removed, since the parent's box and the chip routing refer to its
// netlist; make another state active first. Asking for a state that does not exist is an internal
// error as well.
void KHD_PARTITION::remove_state(STATE_ENUM state) {
    if (state == m_active) KORVANE_FAIL_IN("SUITE", "state != get_active_state()");
    for (auto it = m_states.begin(); it != m_states.end(); ++it)
        if ((*it)->get_state() == state) {
            m_states.erase(it);
            return;
        }
    KORVANE_FAIL_IN("SUITE", "has_state(" + std::to_string(state) + ")");
}

bool KHD_PARTITION::has_state(STATE_ENUM state) const { return get_state(state) != nullptr; }

KHD_PARTITION_STATE* KHD_PARTITION::get_state(boost::optional<STATE_ENUM> state) {
    // s_unspecified holds no value and so stands for the active state.
    const STATE_ENUM want = state ? *state : m_active;
    for (auto& s : m_states)
        if (s->get_state() == want) return s.get();
    return nullptr;
}

// Shares the search of the other overload, which changes nothing in the partition, so casting the
// const away has no effect on it.
const KHD_PARTITION_STATE* KHD_PARTITION::get_state(boost::optional<STATE_ENUM> state) const {
    return const_cast<KHD_PARTITION*>(this)->get_state(state);
}

// The netlist of the active state, so the answer changes with set_active_state. Null when that
// state is missing or has no netlist model.
CDB_ATOM_NETLIST* KHD_PARTITION::get_netlist() const {
    const KHD_PARTITION_STATE* s = get_state(s_unspecified);
    return s ? s->get_netlist() : nullptr;
}

// A routing model in the active state settles the question at once. Otherwise each local output
// terminal that needs a route must have a source node in the chip routing, and the first one
// without it makes the answer false. A netlist with no such terminal counts as routed, even when
// there is no chip routing at all.
bool KHD_PARTITION::has_routing() const {
    if (get_routing() != nullptr) return true;
    const CDB_ATOM_NETLIST* netlist = get_netlist();
    if (netlist == nullptr) return false;
    const CDB_CHIP_DB_ENTRY* chip = m_design->get_current_settings()->get_chip_entry();
    const CDB_RE_ROUTING* routing = chip ? chip->get_routing() : nullptr;
    // Routing with no netlist attached has no terminals to search, so it is treated like no
    // routing.
    if (routing != nullptr && routing->get_atom_netlist() == nullptr) routing = nullptr;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    for (const CDB_ATOM_NODE* atom : netlist->cnodes(CDB_TRAVERSE::LOCAL)) {
        if (atom->is_port() || atom->is_box()) continue;
        for (const CDB_ATOM_OTERM* oterm : atom->coterms()) {
            bool driven = false;
            if (device != nullptr) {
                // With a device, its pin rule decides whether the terminal needs a route. Without
                // one, a fan-out to something other than a port is taken as the sign, looked up
                // through the hierarchy so that sinks in other partitions count.
                driven = suite::u2b2_oterm_needs_pin(*device, oterm);
            } else {
                for (const CDB_ATOM_ITERM* sink : oterm->cfanout(CDB_TRAVERSE::FLATTEN))
                    driven = driven || !sink->get_node()->is_port();
            }
            if (driven && (routing == nullptr || routing->find_source_node(oterm, oterm->get_logical_port()) < 0))
                return false;
        }
    }
    return true;
}

// Looks in the active state only. A routing model in DEFAULT is not seen while the thin state is
// active.
KDB_MODEL* KHD_PARTITION::get_routing() const {
    const KHD_PARTITION_STATE* s = get_state(s_unspecified);
    return s ? s->get_db_state().get_model("routing") : nullptr;
}

// ---- second name form ----
std::string KHD_PARTITION::get_user_name() const {
    return m_instance != nullptr ? m_instance->get_hpath_to_root() : m_name;
}
// ---- end second name form ----

HDB_NAMESPACE* KHD_PARTITION::get_namespace() const {
    return const_cast<KHD_DESIGN*>(m_design)->get_current_settings()->get_namespace();
}

CDB_ATOM_NETLIST* KHD_PARTITION_STATE::get_netlist() const {
    // The cast gives null both when there is no model named "netlist" and when the model of that
    // name is of another type.
    auto* model = dynamic_cast<CDB_ATOM_KDB_MODEL*>(m_db.get_model("netlist"));
    return model ? model->get_netlist() : nullptr;
}

// ---- KHD_DESIGN ----------------------------------------------------------------------------

KHD_DESIGN::KHD_DESIGN(std::string name, std::string part, HDB_NAMESPACE* name_space, KDB_PATH current)
    : m_name(std::move(name)), m_part(std::move(part)), m_settings(name_space, std::move(current)),
      m_chip_entry(std::make_unique<CDB_CHIP_DB_ENTRY>(this)) {
    // The design owns the chip entry; the settings receive a plain pointer to it. That is how
    // get_chip_entry reaches it from here on.
    m_settings.set_chip_entry(m_chip_entry.get());
    // This entry carries just a type and a path. The path is set before add_model because the
    // state takes the model's name from it.
    auto timing = std::make_unique<KDB_MODEL>(TIMING_NETLIST_MODEL);
    timing->set_path(model_path("", TIMING_NETLIST_MODEL));
    m_settings.get_db_state().add_model(std::move(timing));
}

void KHD_DESIGN::set_current_path(const KDB_PATH& path) {
    suite::record("KHD_DESIGN::set_current_path", path.as_string());
    // The revision is fixed for as long as the project is open. Only the settings' path moves
    // here; partition states and models keep theirs.
    if (path.get_revision() != m_settings.get_path().get_revision())
        KORVANE_FAIL_IN("SUITE", "path.get_revision() == " + m_settings.get_path().get_revision());
    m_settings.get_db_state().set_path(path);
}

// Children first: a box refers to its child netlist.
KHD_DESIGN::~KHD_DESIGN() { remove_partitions(); }

// Pairs the snapshot's cookie with the netlists' cookie sum at this moment, from which
// get_design_cookie later sees whether a netlist has changed. Call it after the partitions have
// been added.
void KHD_DESIGN::set_snapshot_cookie(std::uint64_t cookie) {
    m_cookie = cookie;
    m_read_netlists_cookie = get_netlists_cookie();
}

std::uint64_t KHD_DESIGN::get_netlists_cookie() const {
    std::uint64_t sum = 0;
    // Only DEFAULT states are summed, so a netlist in a BBIC_DEPOPULATED state does not enter the
    // design's cookie.
    for (const KHD_PARTITION* p : m_partition_list)
        if (const KHD_PARTITION_STATE* state = p->get_state(KHD_PARTITION::DEFAULT))
            if (state->get_netlist() != nullptr) sum += state->get_netlist()->get_cookie();
    return sum;
}

std::uint64_t KHD_DESIGN::get_design_cookie() const {
    const std::uint64_t live = get_netlists_cookie();
    // If a snapshot with cookie 70 was read while the netlists summed to 12, the answer is 70 for
    // as long as the sum is 12. Once an edit makes the sum 13, the answer is 13. An m_cookie of 0
    // means that there is no snapshot cookie, and the live sum is used.
    return m_cookie != 0 && live == m_read_netlists_cookie ? m_cookie : live;
}

void KHD_DESIGN::remove_partitions() {
    // The chip routing's terminals belong to the netlists that go.
    if (m_chip_entry) m_chip_entry->get_routing()->attach_atom_netlist(nullptr, CDB_TRAVERSE::FLATTEN);
    // The list holds plain pointers, so it is emptied before their owners go. The owners are then
    // popped from the back, where the children stand, so a child goes before its parent; clear()
    // would not promise that order.
    m_partition_list.clear();
    while (!m_partitions.empty()) m_partitions.pop_back();
    // With 0 here get_design_cookie gives the live sum until set_snapshot_cookie is called again.
    m_cookie = 0;
}

KHD_PARTITION* KHD_DESIGN::get_partition(int id) const {
    // Ids are positions in the list. Any id outside it gives null, -1 for "no parent" included.
    return id >= 0 && id < static_cast<int>(m_partition_list.size()) ? m_partition_list[id] : nullptr;
}

// At most one partition can match, since add_partition refuses a name that is already taken.
KHD_PARTITION* KHD_DESIGN::find_partition(const std::string& name) const {
    for (KHD_PARTITION* p : m_partition_list)
        if (p->get_name() == name) return p;
    return nullptr;
}

// The root is the first partition added and so has id 0. Null while the design has no partitions.
KHD_PARTITION* KHD_DESIGN::get_top_partition() const { return get_partition(0); }

void KHD_DESIGN::set_partition_snapshot(KHD_PARTITION* partition, KHD_SNAPSHOT snapshot) {
    if (partition == nullptr || partition->get_design() != this)
        KORVANE_FAIL_IN("SUITE", "partition->get_design() == this");
    // Covers all states, not just the active one, and moves both a state's own path and the paths
    // of its models so that they keep naming the same snapshot. No file is touched.
    for (auto& s : partition->m_states) {
        KDB_STATE& db = s->get_db_state();
        KDB_PATH p = db.get_path();
        p.set_snapshot(snapshot.to_string());
        db.set_path(p);
        set_models_snapshot(db, snapshot.to_string());
    }
}

// Makes a partition together with its first state, which becomes the active one. The netlist must
// already be linked into a box of the parent's active netlist, so callers join the hierarchy
// before they add partitions. All conditions are checked before anything is changed.
KHD_PARTITION* KHD_DESIGN::add_partition(const std::string& name, const HDB_INSTANCE_NAME* instance,
                                         KHD_PARTITION* parent, bool pr, std::unique_ptr<CDB_ATOM_KDB_MODEL> netlist,
                                         KHD_PARTITION::STATE_ENUM state) {
    // The two sides differ in both wrong cases: an empty design given a parent, and a design with
    // partitions given none.
    if (m_partitions.empty() != (parent == nullptr))
        KORVANE_FAIL_IN("SUITE", "the root partition comes first, and only it");
    if (parent != nullptr && parent->get_design() != this) KORVANE_FAIL_IN("SUITE", "parent->get_design() == this");
    if (!netlist || netlist->get_netlist() == nullptr) KORVANE_FAIL_IN("SUITE", "netlist != nullptr");
    if (find_partition(name) != nullptr) KORVANE_FAIL_IN("SUITE", "!find_partition(" + name + ")");
    CDB_ATOM_BLACKBOX* box = nullptr;
    if (parent != nullptr) {
        box = netlist->get_netlist()->get_parent_blackbox();
        // The box must lie in the parent's active netlist; a box in another netlist, such as one
        // of an inactive state, is refused.
        if (box == nullptr || box->get_parent_netlist() != parent->get_netlist())
            KORVANE_FAIL_IN("SUITE", "netlist->get_parent_blackbox() != nullptr");
    }
    // The id equals the position in m_partitions and m_partition_list alike, as both grow together
    // and are emptied together.
    const int id = static_cast<int>(m_partitions.size());
    m_partitions.push_back(std::make_unique<KHD_PARTITION>(this, id, name, instance, parent, pr));
    KHD_PARTITION* p = m_partitions.back().get();
    m_partition_list.push_back(p);
    if (parent != nullptr) parent->m_children.push_back(p);
    // Names the model "netlist", the name under which get_netlist looks for it. This has to come
    // before add_model.
    netlist->set_path(model_path(name, "netlist"));
    KHD_PARTITION_STATE* created = p->create_state(state);
    // A preserved partition (read-only netlist) comes from an earlier compilation.
    created->set_imported(!netlist->get_netlist()->is_modifiable());
    created->get_db_state().add_model(std::move(netlist));
    // Set directly, not through set_active_state: the box was found from this very netlist, so
    // there is nothing to relink.
    p->m_active = state;
    p->m_box = box;
    // The chip routing finds the terminals of its trees in the design's
    // netlist, across the partitions.
    if (parent == nullptr) m_chip_entry->get_routing()->attach_atom_netlist(p->get_netlist(), CDB_TRAVERSE::FLATTEN);
    return p;
}

KDB_PATH KHD_DESIGN::model_path(const std::string& partition, const std::string& model) const {
    // Project, revision and snapshot come from the settings as they are now. A path made earlier
    // does not follow when the current snapshot changes.
    KDB_PATH p = m_settings.get_path();
    p.set(KDB_PATH::PARTITION, partition);
    p.set(KDB_PATH::NAME_SPACE, "");
    p.set(KDB_PATH::MODEL, model);
    return p;
}

// ---- KDB_DATABASE --------------------------------------------------------------------------

KDB_MODEL* KDB_DATABASE::load_model(const KDB_PATH& path, int, int) {
    const KHD_ROOT* root = KHD_ROOT::get();
    if (root == nullptr || path.get_model() != "netlist") return nullptr;
    KHD_DESIGN* design = root->get_design();
    // May be null. That matters only for the look in memory; a file is found by the path alone.
    KHD_PARTITION* partition = design->find_partition(path.get_partition());
    std::string text;
    std::string file;
    if (!root->get_project_dir().empty()) {
        // The folder is that of the path's own revision and snapshot, which need not be the
        // design's current ones.
        file = root->get_project_dir() + "/db/" + path.get_revision() + "/" + path.get_snapshot() + "/" +
               suite::io::snapshot_model_file(path.get_partition(), "netlist");
        std::ifstream in(file, std::ios::binary);
        // A file that is missing or cannot be opened leaves the text empty, which leads to the
        // look in memory below. An empty file does the same.
        if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (text.empty()) {
        // Not on disk: the partition's netlist of that path in memory.
        if (partition == nullptr) return nullptr;
        const CDB_ATOM_NETLIST* netlist = nullptr;
        for (int s : {KHD_PARTITION::DEFAULT, KHD_PARTITION::BBIC_DEPOPULATED}) {
            const KHD_PARTITION_STATE* state = partition->get_state(static_cast<KHD_PARTITION::STATE_ENUM>(s));
            const KDB_MODEL* model = state ? state->get_db_state().get_model("netlist") : nullptr;
            // The whole path has to match, snapshot included, so a netlist that has since moved to
            // another snapshot is not given out under its old name. DEFAULT is asked first and
            // wins when both states match.
            if (netlist == nullptr && model != nullptr && model->get_path() == path) netlist = state->get_netlist();
        }
        if (netlist == nullptr) return nullptr;
        suite::io::DESIGN_PARTITION_REF ref;
        ref.name = partition->get_name();
        ref.instance_path = partition->get_instance_name() ? partition->get_instance_name()->get_hpath_to_root() : "";
        ref.parent = partition->get_parent() ? partition->get_parent()->get_name() : "";
        ref.netlist = netlist;
        // Going through the text gives the caller a netlist of its own; the live one stays with
        // its state.
        text = suite::io::design_json_write_partition_text(design->get_name(), ref);
        // No file was read here, so the path's text takes the place of the file name handed to the
        // reader.
        file = path.as_string();
    }
    suite::io::DESIGN_DATA data;
    std::string parent;
    std::string error;
    if (!suite::io::design_json_read_partition_copy(text, file, &data, &parent, &error)) return nullptr;
    auto model = std::make_unique<CDB_ATOM_KDB_MODEL>(std::move(data.partitions[0].netlist));
    model->set_path(path);
    // Ownership passes to the caller through the plain pointer.
    return model.release();
}

// ---- KHD_DATABASE_UTILS --------------------------------------------------------------------

KHD_DATABASE_UTILS::KHD_DATABASE_UTILS(KHD_DESIGN* design) : m_design(design) {
    KORVANE_CHECK_IN("SUITE", design != nullptr);
}

// Reloads first when asked to, then moves the settings' path, then the models when asked to. A
// failed reload posts an error and returns before any path has moved, so the design still stands
// at its old snapshot.
bool KHD_DATABASE_UTILS::set_current_snapshot(KHD_SNAPSHOT snapshot, bool do_reload, bool move_models) {
    suite::record("KHD_DATABASE_UTILS::set_current_snapshot", snapshot.to_string(), do_reload, move_models);
    if (snapshot.value() < KHD_SNAPSHOT_BASE::SOURCE || snapshot.value() > KHD_SNAPSHOT_BASE::FINAL)
        KORVANE_FAIL_IN("SUITE", std::string("snapshot stage ") + snapshot.to_string());
    std::string error;
    if (do_reload && !reload(m_design, snapshot.to_string(), &error)) {
        MSG_E msg;
        msg.fill_args("Cannot load snapshot %1!s!: %2!s!", snapshot.to_string(), error);
        msg.post();
        return false;
    }
    KDB_STATE& settings = m_design->get_current_settings()->get_db_state();
    KDB_PATH path = settings.get_path();
    path.set_snapshot(snapshot.to_string());
    settings.set_path(path);
    // Without move_models only the settings name the new snapshot, and the partition states keep
    // the one they stood at. With it the settings' models and all partitions follow.
    if (move_models) {
        set_models_snapshot(settings, snapshot.to_string());
        for (KHD_PARTITION* p : m_design->get_partitions()) m_design->set_partition_snapshot(p, snapshot);
    }
    return true;
}

// Turns the name in the settings' path back into a stage. An empty name, or one from_string does
// not accept, gives INVALID instead of an error.
KHD_SNAPSHOT KHD_DATABASE_UTILS::get_current_snapshot() const {
    KHD_SNAPSHOT s;
    bool ok = false;
    const std::string& name = m_design->get_current_settings()->get_path().get_snapshot();
    if (!name.empty()) s.from_string(name, &ok);
    return ok ? s : KHD_SNAPSHOT(KHD_SNAPSHOT_BASE::INVALID);
}

bool KHD_DATABASE_UTILS::commit_design(bool full) {
    const std::string snapshot = m_design->get_current_settings()->get_path().get_snapshot();
    // Journalled before the attempt, so a commit that fails is in the journal too.
    suite::journal_add(suite::journal_format("KHD_DATABASE_UTILS::commit_design", full) + " -> " + snapshot);
    std::string error;
    if (commit(m_design, &error)) {
        // Each name is listed once, however often it is committed. For a project without a folder
        // this list is the sole record that a snapshot was committed, and KDB_SERVICE relies on
        // it.
        if (!m_design->has_committed(snapshot)) m_design->m_committed.push_back(snapshot);
        return true;
    }
    MSG_E msg;
    msg.fill_args("Cannot commit the design into snapshot %1!s!: %2!s!", snapshot, error);
    msg.post();
    return false;
}

// ---- committed snapshots ----
bool KHD_DESIGN::has_committed(const std::string& snapshot) const {
    return std::find(m_committed.begin(), m_committed.end(), snapshot) != m_committed.end();
}
// ---- end committed snapshots ----

// ---- model files ----
bool KHD_DATABASE_UTILS::model_exists(const KDB_PATH& path) const {
    const KHD_ROOT* root = KHD_ROOT::get();
    const std::string file = suite::io::snapshot_model_file(path.get_partition(), path.get_model());
    // Answers for files only: a project in memory, a model that has no file name in a snapshot,
    // and a path without a snapshot all give false.
    if (root == nullptr || root->get_project_dir().empty() || file.empty() || path.get_snapshot().empty()) return false;
    const std::filesystem::path dir =
        std::filesystem::path(root->get_project_dir()) / "db" / path.get_revision() / path.get_snapshot();
    // With an error code passed in, exists() reports a folder it cannot look into as false and
    // does not throw.
    std::error_code ignored;
    if (!std::filesystem::exists(dir / file, ignored)) return false;
    // Partition model files count only beside the snapshot's design.json. The timing netlist's
    // file counts on its own.
    return path.get_model() == "timing_netlist" || std::filesystem::exists(dir / "design.json", ignored);
}
// ---- end model files ----

void KHD_UTILS::set_read_only_status(KDB_STATE& state, bool read_only) {
    state.set_read_only(read_only);
    auto* model = dynamic_cast<CDB_ATOM_KDB_MODEL*>(state.get_model("netlist"));
    // The two flags are opposites, so they disagree exactly when they are equal: a modifiable
    // netlist in a state that becomes read-only gives true == true and is changed, while one
    // already unmodifiable gives false == true and is left alone.
    CDB_ATOM_NETLIST* netlist = model ? model->get_netlist() : nullptr;
    // Only a change moves the netlist's cookie.
    if (netlist != nullptr && netlist->is_modifiable() == read_only) netlist->set_modifiable(!read_only);
}

// ---- assignment queries ----
const std::string& ACF_ASSIGNMENT::get_unmodified_value(int) const { return m_assignment->get_unmodified_value(); }

namespace {
// An unknown name is an internal error and not an empty result, so a misspelt name in calling code
// does not pass for "not assigned".
int variable_of(const std::string& name) {
    int variable = 0;
    if (!acf_lookup_variable(name, &variable)) KORVANE_FAIL_IN("SUITE", "acf_lookup_variable(" + name + ")");
    return variable;
}
}  // namespace

std::optional<ACF_ASSIGNMENT> KHD_UTILS::get_acf_instance_assignment(const std::string& variable,
                                                                     const HDB_INSTANCE_NAME* instance) {
    // Looked up before the other tests, so an unknown name fails even when there is no instance or
    // no open project.
    const int number = variable_of(variable);
    if (instance == nullptr || KHD_ROOT::get() == nullptr) return std::nullopt;
    const HDB_OPTION* option = HDB_OPTION::get_option(instance, number, 0);
    if (option == nullptr) return std::nullopt;
    return ACF_ASSIGNMENT(option->get_assignment());
}

std::optional<ACF_ASSIGNMENT> KHD_UTILS::get_acf_global_assignment(const std::string& variable) {
    // As for instances, the name is checked even when no project is open.
    const int number = variable_of(variable);
    if (KHD_ROOT::get() == nullptr) return std::nullopt;
    const HDB_OPTION* option = HDB_OPTION::get_option(KHD_ROOT::get()->get_namespace(), number, 0);
    if (option == nullptr) return std::nullopt;
    return ACF_ASSIGNMENT(option->get_assignment());
}
// ---- end assignment queries ----

// ---- design statistics ----
void KHD_DEBUG::dump_design_partition_stat(const KHD_DESIGN* design) {
    // Builds name:state:atoms for each partition, joined by commas. A partition "top" whose active
    // state has the number 1 and holds 12 local atoms adds "top:1:12". A null design leaves the
    // brackets empty, and a partition without a netlist counts 0 atoms.
    std::string text;
    if (design != nullptr)
        for (const KHD_PARTITION* p : design->get_partitions()) {
            std::size_t atoms = 0;
            if (const CDB_ATOM_NETLIST* netlist = p->get_netlist())
                for (const CDB_ATOM_NODE* atom : netlist->cnodes(CDB_TRAVERSE::LOCAL)) {
                    (void)atom;
                    ++atoms;
                }
            if (!text.empty()) text += ",";
            text += p->get_name() + ":" + std::to_string(static_cast<int>(p->get_active_state())) + ":" +
                    std::to_string(atoms);
        }
    suite::journal_add("KHD_DEBUG::dump_design_partition_stat(" + text + ")");
}
// ---- end design statistics ----

// ---- KHD_ROOT ------------------------------------------------------------------------------

KHD_ROOT::KHD_ROOT(const suite::KHD_PROJECT_SPEC& spec, std::uint64_t serial)
    : m_dir(spec.dir),
      m_project(spec.project),
      m_revision(spec.revision),
      m_serial(serial),
      m_namespace(std::make_unique<HDB_NAMESPACE>(spec.revision)),
      m_design(std::make_unique<KHD_DESIGN>(spec.design, spec.part, m_namespace.get(),
                                            KDB_PATH(spec.project, spec.revision, spec.snapshot.to_string()))) {}

KHD_ROOT::~KHD_ROOT() {
    // The design's sections of instance names go with the namespace; the
    // design (netlists) first.
    m_design.reset();
}

KHD_ROOT* KHD_ROOT::get() {
    // find() does not create the slot, so asking for the root in a world that never opened a
    // project leaves that world as it was.
    KHD_WORLD* w = suite::world().find<KHD_WORLD>();
    return w ? w->root.get() : nullptr;
}

KHD_DESIGN* KHD_ROOT::get_design(const std::string& name) const {
    // The name is compared with the revision, not with the design's own name. An empty name means
    // the open design.
    return name.empty() || name == m_revision ? m_design.get() : nullptr;
}

HDB_NAMESPACE* HDB_NAMESPACE::get_current() {
    KHD_ROOT* root = KHD_ROOT::get();
    return root ? root->get_namespace() : nullptr;
}

// ---- Opening and closing -------------------------------------------------------------------

namespace suite {

KHD_ROOT* khd_open(const KHD_PROJECT_SPEC& spec) {
    // The old root goes before the new one is built, so the two do not exist side by side.
    khd_close();
    KHD_WORLD& w = world_slot<KHD_WORLD>();
    w.root = std::make_unique<KHD_ROOT>(spec, g_next_serial++);
    // The device family is an assignment every project has.
    if (const DEV_PART_RECORD* part = dev_find_part(spec.part); part && !part->family_user_name.empty())
        w.root->get_namespace()->get_global_section()->set_option(
            HDB_ASSIGNMENT(379, part->family_user_name, nullptr, nullptr, "", 0));
    return w.root.get();
}

void khd_close() {
    // Does nothing when no project was opened. The slot itself stays, with a null root.
    if (KHD_WORLD* w = world().find<KHD_WORLD>()) w->root.reset();
}

// Sets the assignments in list order and stops at the first one it cannot take. Those before it
// stay set, so a caller has to give up the project on false; project_open does so by closing it.
bool khd_add_assignments(const std::vector<io::RAW_ASSIGNMENT>& assignments, const std::string& file,
                         std::string* error) {
    KHD_ROOT* root = KHD_ROOT::get();
    KORVANE_CHECK_TEXT_IN("SUITE", root != nullptr, "KHD_ROOT::get() != nullptr");
    HDB_NAMESPACE* ns = root->get_namespace();
    // Held to the end of the function, so it covers all the set_option calls below.
    const ACF_REVISION_MANAGER::WRITE_LOCK writing;
    for (const io::RAW_ASSIGNMENT& a : assignments) {
        const std::string where = file + (a.line > 0 ? ":" + std::to_string(a.line) : std::string()) + ": ";
        // A LOCATION assignment is known by its kind, so its number is preset and the lookup by
        // name is skipped.
        int variable = ACF_VARIABLE_LOCATION;
        if (a.kind != io::RAW_ASSIGNMENT::LOCATION && !acf_lookup_variable(a.name, &variable)) {
            *error = where + "unknown assignment name '" + a.name + "'";
            return false;
        }
        std::string why;
        if (!acf_check_value(variable, a.value, &why)) {
            *error = where + why;
            return false;
        }
        const HDB_INSTANCE_NAME* to = HDB_INSTANCE_NAME::intern(a.to);
        const HDB_INSTANCE_NAME* from = HDB_INSTANCE_NAME::intern(a.from);
        HDB_ASSIGNMENT assignment(variable, a.value, to, from, file, a.line);
        // A global assignment goes into the namespace's section even if it names a target. Each
        // other kind needs an instance, whose section is made on first use. The assignment is
        // moved in one branch only.
        if (a.kind == io::RAW_ASSIGNMENT::GLOBAL) {
            ns->get_global_section()->set_option(std::move(assignment));
        } else if (to == nullptr) {
            *error = where + "assignment without a target instance";
            return false;
        } else {
            ns->get_or_create_instance_section(to)->set_option(std::move(assignment));
        }
    }
    return true;
}

// ---- preserved partitions from an earlier fit ----
namespace {

// The box of a partition in its parent's netlist: the box atom of that
// instance name.
CDB_ATOM_BLACKBOX* box_in(CDB_ATOM_NETLIST* parent, const HDB_INSTANCE_NAME* instance) {
    // Interned names are compared by pointer. The search is local, as the box must be in the
    // parent itself and not in a netlist below it.
    for (CDB_ATOM_NODE* atom : parent->nodes(CDB_TRAVERSE::LOCAL))
        if (atom->is_box() && atom->get_instance_name() == instance) return atom->as_blackbox();
    return nullptr;
}

// Whether the box's ports are the hierarchy ports of the netlist, by name.
bool ports_match(const CDB_ATOM_BLACKBOX* box, const CDB_ATOM_NETLIST* child, const std::string& path) {
    // Both sides become full names and are sorted, so order does not matter but number and
    // spelling do. For path "a|b" a box port "clk" becomes "a|b|clk", which must be the full name
    // of a port atom in the child.
    std::vector<std::string> ports, atoms;
    for (std::uint32_t k = 0; k < box->get_port_count(); ++k) ports.push_back(path + "|" + box->get_port_by_index(k));
    for (const CDB_ATOM_NODE* atom : child->cnodes(CDB_TRAVERSE::LOCAL))
        if (atom->is_port()) atoms.push_back(atom->get_string_hpath());
    std::sort(ports.begin(), ports.end());
    std::sort(atoms.begin(), atoms.end());
    return ports == atoms;
}

// Drops from the routing the trees of sources outside the kept netlists and,
// with cut_sinks, the sink nodes on atoms outside them with the wires that
// served only those sinks.
void keep_routing_of(CDB_RE_ROUTING& routing, const std::set<const CDB_ATOM_NETLIST*>& kept, bool cut_sinks) {
    auto in_kept = [&](const CDB_ATOM_NODE* atom) { return kept.count(atom->get_parent_netlist()) != 0; };
    // A node's value is either a routing element or an index into port_info. Elements, and indices
    // past its end, give -1.
    auto port_of = [&](int n) -> int {
        const std::uint32_t v = routing.get_value(n);
        return !cdb_re_routing_is_element(v) && v < routing.port_info.size() ? static_cast<int>(v) : -1;
    };
    CDB_RE_ROUTING_MODIFIER mod(routing, "preserved partitions");
    // The sources are collected first and erased afterwards, because erasing changes the forest
    // that the loop walks.
    std::vector<CDB_ATOM_OTERM*> sources;
    // Only the roots are visited, since the source of a tree stands at its root.
    for (int n = routing.first_root(); n != -1; n = routing.next_sibling(n)) {
        const int port = port_of(n);
        if (port >= 0 && routing.port_info[static_cast<std::size_t>(port)].is_output_atom_port() &&
            !in_kept(routing.ports[static_cast<std::size_t>(port)].oterm->get_node()))
            sources.push_back(routing.ports[static_cast<std::size_t>(port)].oterm);
    }
    for (CDB_ATOM_OTERM* oterm : sources) mod.erase(oterm);
    // Without cut_sinks the remaining trees stay whole, including their sinks in other partitions.
    if (!cut_sinks) return;
    std::vector<int> sinks;
    for (int n : routing.forest().nodes()) {
        const int port = port_of(n);
        if (port >= 0 && routing.port_info[static_cast<std::size_t>(port)].is_input_atom_port() &&
            !in_kept(routing.ports[static_cast<std::size_t>(port)].iterm->get_node()))
            sinks.push_back(n);
    }
    for (int sink : sinks) {
        // The parent has to be read before the sink is erased; the node cannot be asked
        // afterwards.
        int up = routing.parent(sink);
        mod.erase(sink);
        // Climbs while the wire above has no child left. With wires A-B-sink and a second branch
        // from A to a kept sink, erasing the sink leaves B childless, so B goes too; A still has a
        // child, and the climb ends there. A node that is not a wire, such as the source, ends it
        // as well.
        while (up != -1 && routing.is_routing_element(up) && routing.first_child(up) == -1) {
            const int next = routing.parent(up);
            mod.erase(up);
            up = next;
        }
    }
}

}  // namespace

// Opens src/ with its preserved partitions taken from the final snapshot:
// their netlists with locations and their routing trees (routing model and
// chip routing), in a state at "final" that is read-only.
bool open_preserved(const io::PROJECT_INFO& info, KHD_PROJECT_SPEC spec, std::string* error) {
    const std::string folder = info.db_dir() + "/final";
    // The preserved partitions' atoms first, numbered in list order (a thin
    // state's reload of a netlist gives back its ids by that order).
    io::SNAPSHOT_DATA fin;
    if (!io::snapshot_read(folder, &fin, error, true)) return false;
    if (fin.part != info.part) {
        *error = folder + ": a snapshot for part '" + fin.part + "', but the project's part is '" + info.part + "'";
        return false;
    }
    // The current design's atoms get fresh ids, after the preserved ones:
    // the ids its file holds may be the earlier fit's ids of other atoms.
    io::DESIGN_DATA src;
    std::ifstream in(info.design_file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A .json file is read from its text with every piece like "id": 17, removed, so that the
    // reader meets no such ids. Other files go through the general reader. The length is tested
    // first because size() - 5 would wrap around for a shorter name.
    if (info.design_file.size() < 5 || info.design_file.substr(info.design_file.size() - 5) != ".json") {
        if (!io::design_read_file(info.design_file, &src, error)) return false;
    } else if (!io::design_json_read_text(std::regex_replace(text, std::regex("\"id\"\\s*:\\s*[0-9]+\\s*,"), ""),
                                          info.design_file, &src, error)) {
        return false;
    }
    // These lists run parallel to src.partitions. netlists[i] is the netlist in use; owned[i]
    // holds it when it comes from src/ and is null for a preserved partition; from_final[i] is the
    // snapshot's partition, or null for one that is compiled again. kept is the set of preserved
    // netlists.
    std::vector<CDB_ATOM_NETLIST*> netlists;
    std::vector<std::unique_ptr<CDB_ATOM_NETLIST>> owned;
    std::vector<const io::SNAPSHOT_PARTITION*> from_final(src.partitions.size(), nullptr);
    std::set<const CDB_ATOM_NETLIST*> kept;
    for (std::size_t i = 0; i < src.partitions.size(); ++i) {
        io::DESIGN_PARTITION& p = src.partitions[i];
        if (!p.preserved) {
            netlists.push_back(p.netlist.get());
            owned.push_back(std::move(p.netlist));
            continue;
        }
        io::SNAPSHOT_STATE* state = nullptr;
        // Partitions of the two sources are matched by name, and only the DEFAULT state is taken.
        for (io::SNAPSHOT_PARTITION& sp : fin.partitions)
            if (sp.name == p.name) {
                from_final[i] = &sp;
                for (io::SNAPSHOT_STATE& st : sp.states)
                    if (st.state == KHD_PARTITION::DEFAULT) state = &st;
            }
        if (state == nullptr || state->netlist == nullptr) {
            *error = "partition " + p.name + ": preserved, but " + folder + " does not hold it";
            return false;
        }
        // This must come before add_partition, which marks a state as imported when its netlist is
        // not modifiable.
        state->netlist->set_modifiable(false);
        netlists.push_back(state->netlist);
        kept.insert(state->netlist);
        owned.push_back(nullptr);  // the snapshot keeps it until it is linked
    }
    // Netlists left behind let go of their children first: their boxes must
    // not reach the netlists linked below when they go.
    std::set<const CDB_ATOM_NETLIST*> used(netlists.begin(), netlists.end());
    // Two kinds are left behind: the design file's netlists of preserved partitions, since the
    // others were moved out above, and netlists of the final snapshot that no partition uses.
    std::vector<CDB_ATOM_NETLIST*> unused;
    for (io::DESIGN_PARTITION& p : src.partitions)
        if (p.netlist) unused.push_back(p.netlist.get());
    for (io::SNAPSHOT_PARTITION& sp : fin.partitions)
        for (io::SNAPSHOT_STATE& st : sp.states)
            if (st.netlist != nullptr && used.count(st.netlist) == 0) unused.push_back(st.netlist);
    for (CDB_ATOM_NETLIST* netlist : unused)
        for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::LOCAL))
            if (atom->is_box() && atom->as_blackbox()->get_child_netlist() != nullptr)
                atom->as_blackbox()->set_child_netlist(nullptr);
    // Every partition into the box of its instance in its parent.
    for (std::size_t i = 1; i < src.partitions.size(); ++i) {
        // The loop starts at 1 because partition 0 is the root, which sits in no box. The parent
        // number is a position in the same list, so netlists[] gives the parent's netlist from
        // whichever source it came.
        const io::DESIGN_PARTITION& p = src.partitions[i];
        CDB_ATOM_NETLIST* parent = netlists[static_cast<std::size_t>(p.parent)];
        CDB_ATOM_BLACKBOX* box = box_in(parent, HDB_INSTANCE_NAME::intern(p.instance_path));
        // The parent may have been edited since the earlier fit. A box that is gone, or whose port
        // names differ from those of the preserved netlist, cannot be joined to it.
        if (box == nullptr || !ports_match(box, netlists[i], p.instance_path)) {
            *error = "partition " + p.name + ": its ports no longer match box " + p.instance_path;
            return false;
        }
        // Partitions that come from the same source can be linked already; those boxes are left as
        // they are.
        if (box->get_child_netlist() != netlists[i]) box->set_child_netlist(netlists[i]);
    }
    // Preserved trees, without the sinks on recompiled atoms (routed again).
    CDB_RE_ROUTING* trees = fin.routing_owned.get();
    // kept holds all preserved netlists together, so a net that runs between two preserved
    // partitions keeps its tree and its sinks on both.
    if (trees != nullptr) keep_routing_of(*trees, kept, true);

    // The mismatches between src/ and the final snapshot found above return before this, while no
    // project is open yet.
    khd_open(spec);
    if (!khd_add_assignments(info.assignments, info.kqsf_path(), error)) return false;
    KHD_DESIGN* design = KHD_ROOT::get()->get_design();
    for (std::size_t i = 0; i < src.partitions.size(); ++i) {
        io::DESIGN_PARTITION& p = src.partitions[i];
        // Partitions are added in list order to an empty design, so list positions and partition
        // ids are the same numbers. The parent lookup here and the second loop below both depend
        // on this.
        KHD_PARTITION* parent = p.parent < 0 ? nullptr : design->get_partition(p.parent);
        std::unique_ptr<CDB_ATOM_KDB_MODEL> model;
        if (from_final[i] != nullptr) {
            io::SNAPSHOT_STATE* state = nullptr;
            // from_final points into fin.partitions, which does not change size, so the pointer
            // still holds. The const is cast away to move the netlist out; fin itself is not
            // const.
            for (io::SNAPSHOT_STATE& st : const_cast<io::SNAPSHOT_PARTITION*>(from_final[i])->states)
                if (st.state == KHD_PARTITION::DEFAULT) state = &st;
            model = std::make_unique<CDB_ATOM_KDB_MODEL>(std::move(state->owned));
        } else {
            model = std::make_unique<CDB_ATOM_KDB_MODEL>(std::move(owned[i]));
        }
        // The read-only flag and the "final" path are not set here. The state starts at the
        // design's current snapshot, and the second loop below corrects the preserved ones.
        design->add_partition(p.name, HDB_INSTANCE_NAME::intern(p.instance_path), parent, false, std::move(model));
    }
    CDB_CHIP_DB_ENTRY* chip = design->get_current_settings()->get_chip_entry();
    CDB_ATOM_NETLIST* root = design->get_top_partition()->get_netlist();
    if (trees != nullptr) {
        *chip->get_routing() = *trees;
        // The terminals of the copied trees are looked up in the joined design, from the root down
        // through the boxes.
        chip->get_routing()->attach_atom_netlist(root, CDB_TRAVERSE::FLATTEN);
    }
    for (std::size_t i = 0; i < src.partitions.size(); ++i) {
        // Partitions compiled again keep the writable state and the current snapshot that
        // add_partition gave them.
        if (from_final[i] == nullptr) continue;
        KHD_PARTITION* p = design->get_partition(static_cast<int>(i));
        KHD_PARTITION_STATE* state = p->get_state(KHD_PARTITION::DEFAULT);
        KDB_PATH path = state->get_db_state().get_path();
        // State and models go back to "final", the snapshot their contents come from, while the
        // design itself stands at its own current one.
        path.set_snapshot("final");
        state->get_db_state().set_path(path);
        set_models_snapshot(state->get_db_state(), "final");
        state->get_db_state().set_read_only(true);
        p->get_dangling_wires() = from_final[i]->dangling_wires;
        // Its routing model: a copy of the trees its atoms drive, with the
        // earlier fit's slacks on their elements.
        auto model = std::make_unique<CDB_ROUTING_MODEL>(path);
        KDB_PATH model_path = path;
        model_path.set(KDB_PATH::PARTITION, p->get_name());
        model_path.set(KDB_PATH::MODEL, "routing");
        model->set_path(model_path);
        // Starts from the whole chip routing and then cuts it down to this partition. The chip's
        // own copy is not changed by that.
        model->get_routing() = *chip->get_routing();
        model->get_routing().attach_atom_netlist(root, CDB_TRAVERSE::FLATTEN);
        // Sinks are not cut here: a net this partition drives into another keeps its full tree.
        // Sinks on atoms that are compiled again already went when the trees were taken over.
        keep_routing_of(model->get_routing(), {p->get_netlist()}, false);
        const std::vector<std::uint32_t> ids = model->get_routing_element_ids();
        // Taken after the cut, so the slack records copied below are just those whose key is an
        // element the remaining trees use.
        const std::set<std::uint32_t> used(ids.begin(), ids.end());
        for (const CDB_RE_PRESSLACK& record : fin.preserved_router_slacks)
            if (used.count(record.get_key()) != 0) model->get_preserved_slacks()->push_back(record);
        state->get_db_state().add_model(std::move(model));
        for (io::SNAPSHOT_STATE& st : const_cast<io::SNAPSHOT_PARTITION*>(from_final[i])->states)
            if (st.state == KHD_PARTITION::DEFAULT && st.mapping_owned) {
                // The earlier mapping is put back by hand, because store_mapping_models passes
                // over read-only states and would not make one for this partition.
                KDB_PATH mapping_path = model_path;
                mapping_path.set(KDB_PATH::MODEL, U2B2_MAPPING_MODEL::s_model_type_string);
                st.mapping_owned->set_path(mapping_path);
                state->get_db_state().add_model(std::move(st.mapping_owned));
            }
    }
    // Writes the joined design into the folder of its current snapshot. The final snapshot it was
    // taken from is not the target.
    return commit(design, error);
}
// ---- end preserved partitions from an earlier fit ----

bool project_open(const std::string& dir, const std::string& revision, std::string* error,
                  PROJECT_OPEN_TIMES* times) {
    // Closing first gives up the lock, the settings and the design of a project that is still
    // open.
    project_close();
    io::PROJECT_INFO info;
    if (!io::project_read(dir, revision, &info, error)) {
        cfg_clear_project();
        return false;
    }
    // The writer's lock before anything is read or written: a second
    // writer stops here.
    io::PROJECT_LOCK& lock = world_slot<io::PROJECT_LOCK>();
    if (!lock.acquire(info, error)) {
        cfg_clear_project();
        return false;
    }
    // Failures from here on end in this function. It is often called with *error itself, so the
    // assignment may be one of a string to itself, which std::string allows. project_close then
    // takes down whatever has been set up so far.
    auto failed = [&](const std::string& why) {
        *error = why;
        lock.release(true);
        project_close();
        return false;
    };
    // The device data lives in the installation or where suite_data_dir
    // points; a folder without the part catalogue is the user's to fix.
    if (const std::string catalogue = dev_data_dir() + "/parts.json"; !std::ifstream(catalogue)) {
        // This variable hides the parameter dir: it receives the value of the setting. The message
        // names the setting only when one is in force.
        std::string dir;
        return failed(cfg_lookup("suite_data_dir", &dir)
                          ? "Cannot use setting suite_data_dir=" + dir + ": " + catalogue + ": cannot open"
                          : catalogue + ": cannot open");
    }
    // The device comes before the design, because committing an imported design already asks the
    // current device for the atoms' locations.
    auto t0 = std::chrono::steady_clock::now();
    if (DMGR_UTILITY::create_device(info.part) == nullptr)
        return failed(info.kqsf_path() + ": unknown part '" + info.part + "'");
    if (times) times->device_s = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();

    // A project opened from src/ stands at the synthesized stage. When a snapshot folder is used,
    // its name and its design name are filled in below.
    KHD_PROJECT_SPEC spec{info.dir, info.name, info.revision, info.part, "", KHD_SNAPSHOT_BASE::SYNTHESIZED};
    // A design whose partitions are preserved from the earlier fit's final
    // snapshot opens from src/ with those partitions taken from it.
    bool preserved = false;
    if (!info.design_file.empty() && std::filesystem::exists(info.db_dir() + "/final/design.json")) {
        // Read for the preserved flags alone. open_preserved reads the file again, since it has to
        // number the atoms anew after those of the snapshot.
        io::DESIGN_DATA peek;
        // A design file that does not read is refused, not passed over for
        // the snapshot.
        if (!io::design_read_file(info.design_file, &peek, error)) return failed(*error);
        for (const io::DESIGN_PARTITION& p : peek.partitions) preserved = preserved || p.preserved;
    }
    // Decided before the newest snapshot is looked for, so a design file with preserved partitions
    // takes precedence over any snapshot.
    if (preserved) {
        if (!open_preserved(info, spec, error)) return failed(*error);
        if (times) times->design_s = seconds_since(t0);
        if (!rdb_load_project_reports(error)) return failed(*error);
        return true;
    }
    const std::string newest = io::snapshot_find_newest(info.db_dir());
    io::SNAPSHOT_DATA snap;
    io::DESIGN_DATA imported;
    if (!newest.empty()) {
        const std::string folder = info.db_dir() + "/" + newest;
        if (!io::snapshot_read(folder, &snap, error)) return failed(*error);
        if (snap.part != info.part)
            return failed(folder + ": a snapshot for part '" + snap.part + "', but the project's part is '" +
                          info.part + "'");
        // The folder and its contents have to agree: a folder "final" whose design.json names
        // another snapshot is refused, as the design and its states would otherwise stand at
        // different ones.
        if (snap.snapshot != newest || snap.path.get_snapshot() != newest)
            return failed(folder + "/design.json: names snapshot '" + snap.snapshot + "'");
        spec.design = snap.design;
        spec.snapshot.from_string(newest);
    } else {
        // Without a snapshot the design file is the only source left, so a project that has
        // neither cannot be opened.
        if (info.design_file.empty()) return failed(info.dir + "/src: no design file (.json or .blif)");
        if (!io::design_read_file(info.design_file, &imported, error)) return failed(*error);
        spec.design = imported.name;
    }

    // Snapshot or design file is read before this point because the root is built with the design
    // name and the snapshot they give.
    khd_open(spec);
    if (!khd_add_assignments(info.assignments, info.kqsf_path(), error)) return failed(*error);
    KHD_DESIGN* design = KHD_ROOT::get()->get_design();
    if (!newest.empty()) {
        // What comes from a snapshot is on disk already, so this branch does not commit.
        add_snapshot_partitions(design, snap, info.name, info.revision);
    } else {
        for (io::DESIGN_PARTITION& p : imported.partitions) {
            KHD_PARTITION* parent = p.parent < 0 ? nullptr : design->get_partition(p.parent);
            // The netlists' boxes must be linked by now, as add_partition looks for the parent's
            // box. A parent is found by its position, which is its id.
            design->add_partition(p.name, HDB_INSTANCE_NAME::intern(p.instance_path), parent, false,
                                  std::make_unique<CDB_ATOM_KDB_MODEL>(std::move(p.netlist)));
        }
        // An imported design is written out at once, so the next opening can start from a
        // snapshot.
        if (!commit(design, error)) return failed(*error);
    }
    // Taken here so that design_s includes the assignments and the commit of an import, but not
    // the loading of the reports.
    if (times) times->design_s = seconds_since(t0);
    // The report database of the revision comes with the project.
    if (!rdb_load_project_reports(error)) return failed(*error);
    return true;
}

void project_close() {
    // The timing netlist points into the design's netlists.
    TDB_MANAGER::get()->delete_tdb_netlist();
    rdb_drop_project_reports();
    // Destroys the design and the namespace. The timing netlist and the reports have gone before
    // it.
    khd_close();
    cfg_clear_project();
    // The lock is given back last, when the project's data is out of memory.
    world_slot<io::PROJECT_LOCK>().release();
}

}  // namespace suite

// A setting of the whole project and not of the partition, so all partitions give the same answer.
// It is off unless it has been set.
bool KHD_PARTITION::is_partial_recompile_design() const { return cfg_is_on("suite_partial_recompile", false); }
