/*
 * Ties an atom netlist and its device together for the fitter and keeps the location constraints
 * of the atoms. Constructing an environment picks up the bound design, looks up its part, makes
 * the device current if another one is, and publishes the environment in s_env; the device wrapper
 * follows on first request, through the factory. Location assignments become constraints keyed by
 * atom id, and an open change journal is told before they change so that undo can restore them.
 * The closing functions bind a design and print a netlist as text.
 */
#include "suite/fit/fitcc.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "h/cdb_atom_netlist_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/fio.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_change_journal.h"
#include "suite/dev/arch.h"
#include "suite/dev/dev.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc_c2p_solver.h"
#include "suite/fit/fitcc_netlist_dumps.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/dev/dev_data.h"
#include "suite/legal/lregion.h"
#include "suite/legal/lsite.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"

// Points to the environment constructed last. A newer one simply takes the pointer over, and the
// older one is not put back when the newer one dies.
FITCC_ENV* FITCC_ENV::s_env = nullptr;

namespace {

// The design used when the open project offers no netlist. The part is looked up before it is
// stored, so a binding with a netlist has a known part.
struct FITCC_BINDING {
    CDB_ATOM_NETLIST* netlist = nullptr;
    std::string part;
};

// Belongs to the world, not to an environment: a factory handed to one environment also serves the
// later ones until another is set.
struct FITCC_FACTORY_SLOT {
    FITCC_DEVICE_FACTORY_FN factory = nullptr;
};

// The constructor of this static object registers the hook at program start. s_env is a plain
// static and no world slot, so without the hook it would still point at an environment of the old
// world after a reset. The hook clears the pointer only; it deletes nothing.
struct RESET_HOOK {
    RESET_HOOK() {
        suite::on_world_reset([] { FITCC_ENV::s_env = nullptr; });
    }
} reset_hook;

// Journal name of an atom: its path, else "#<id>".
std::string atom_label(const CDB_ATOM_NODE* atom, std::uint32_t id) {
    // The id is passed besides the atom because constraints are kept by id and the atom may no
    // longer be found; id 17 then reads "#17".
    return atom != nullptr ? cdb_atom_label(atom) : "#" + std::to_string(id);
}

}  // namespace

// ---- Constraints -------------------------------------------------------------

std::string FMAIN_LOCKED_CONSTRAINT::to_string() const {
    // Exact at 3, 4 with sub 2 gives "X3Y4N2", a box from 3, 4 to 5, 6 gives "X3Y4X5Y6", and a box
    // from 3, 4 to 3, 4 gives "X3Y4".
    std::ostringstream out;
    out << 'X' << x << 'Y' << y;
    if (exact)
        out << 'N' << sub;
    else if (x2 != x || y2 != y)  // a box of one tile reads as the tile
        out << 'X' << x2 << 'Y' << y2;
    return out.str();
}

const FMAIN_LOCKED_CONSTRAINT* FMAIN_LOCATION_CONSTRAINT::get_locked_constraint(int source) const {
    // These two values are searches and not stored sources. Both try user location, then user
    // region, then periphery floorplan, so an atom with a location and a region answers with the
    // location. The inner calls use plain sources, which ends the recursion after one level.
    if (source == FMAIN_SOURCE_SELECT_ANY_USER || source == FMAIN_SOURCE_SELECT_USER_BOX) {
        for (int s : {FMAIN_SOURCE_USER_LOCATION, FMAIN_SOURCE_USER_REGION, FMAIN_SOURCE_PERIPHERY_FLOORPLAN})
            if (const FMAIN_LOCKED_CONSTRAINT* c = get_locked_constraint(s)) return c;
        return nullptr;
    }
    for (const auto& c : m_locked)
        if (c.source == source) return &c;
    return nullptr;
}

const FMAIN_LOCKED_CONSTRAINT* FMAIN_LOCATION_CONSTRAINT::get_locked_constraint() const {
    // The front element has the lowest source number, because set_locked_constraint keeps the list
    // in ascending order.
    return m_locked.empty() ? nullptr : &m_locked.front();
}

// Keeps at most one constraint per source, in ascending source order. With sources 1 and 4 held, a
// new 3 goes in before the 4, while another 4 replaces the old one in place. Inserting or removing
// can invalidate pointers that get_locked_constraint gave out.
void FMAIN_LOCATION_CONSTRAINT::set_locked_constraint(const FMAIN_LOCKED_CONSTRAINT& constraint) {
    for (auto& c : m_locked)
        if (c.source == constraint.source) {
            c = constraint;
            return;
        }
    auto at = std::find_if(m_locked.begin(), m_locked.end(),
                           [&](const FMAIN_LOCKED_CONSTRAINT& c) { return c.source > constraint.source; });
    m_locked.insert(at, constraint);
}

bool FMAIN_LOCATION_CONSTRAINT::remove_locked_constraint(int source) {
    auto it = std::find_if(m_locked.begin(), m_locked.end(),
                           [&](const FMAIN_LOCKED_CONSTRAINT& c) { return c.source == source; });
    if (it == m_locked.end()) return false;
    m_locked.erase(it);
    return true;
}

// ---- Design --------------------------------------------------------------------

struct FITCC_DESIGN::CONSTRAINTS {
    // Being a std::map, it keeps pointers to other entries valid while atoms are added or removed,
    // and it yields ids in ascending order for the dump and the id list. An entry may hold no
    // locked constraint, for instance when only a region id was set.
    std::map<std::uint32_t, FMAIN_LOCATION_CONSTRAINT> by_atom;
    // Ids of the atoms insert_atom was told of.
    std::set<std::uint32_t> inserted;
};

FITCC_DESIGN::FITCC_DESIGN(FITCC_ENV* env) : m_env(env), m_constraints(std::make_unique<CONSTRAINTS>()) {}

// An open change journal gets the atom's constraint (or all of them for
// ~0) as it stands, to put back on undo.
void FITCC_DESIGN::constraints_will_change(std::uint32_t atom_id) {
    // Must run before the change, since it copies the state as it is now. Without an open journal
    // it costs nothing but this test.
    CDB_CHANGE_JOURNAL* journal = cdb_change_journal();
    if (journal == nullptr) return;
    std::map<std::uint32_t, FMAIN_LOCATION_CONSTRAINT>& by_atom = m_constraints->by_atom;
    if (atom_id == ALL_CONSTRAINTS) {
        // The undo action holds the saved map by value but the live map by reference, so it may
        // only run while this design exists.
        journal->side_data_will_change([&by_atom, saved = by_atom]() { by_atom = saved; }, m_constraints.get(),
                                       ALL_CONSTRAINTS);
        return;
    }
    // Stays empty when the atom has no entry yet. Undo then erases the entry instead of leaving an
    // empty one behind, which a lookup would report as existing.
    std::optional<FMAIN_LOCATION_CONSTRAINT> saved;
    if (auto it = by_atom.find(atom_id); it != by_atom.end()) saved = it->second;
    journal->side_data_will_change(
        [&by_atom, atom_id, saved]() {
            if (saved)
                by_atom[atom_id] = *saved;
            else
                by_atom.erase(atom_id);
        },
        m_constraints.get(), atom_id);
}

FITCC_DESIGN::~FITCC_DESIGN() = default;

void FITCC_DESIGN::insert_atom(CDB_ATOM_NODE* atom, bool a, bool b) {
    suite::record("FITCC_DESIGN::insert_atom", atom ? atom->get_string_hpath() : std::string("null"), a, b);
    if (atom == nullptr) return;
    std::set<std::uint32_t>& inserted = m_constraints->inserted;
    // A repeated insertion stops here and registers no undo. Otherwise undoing the second call
    // would erase the id that the first one had put in.
    if (!inserted.insert(atom->get_id()).second) return;
    // The address of the set is the key here, while constraints use the address of the whole
    // structure, so the two kinds of saved data for one atom stay apart.
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal())
        journal->side_data_will_change([&inserted, id = atom->get_id()]() { inserted.erase(id); }, &inserted,
                                       atom->get_id());
}

bool FITCC_DESIGN::knows_inserted_atom(const CDB_ATOM_NODE* atom) const {
    return atom != nullptr && m_constraints->inserted.count(atom->get_id()) != 0;
}

CDB_ATOM_NETLIST* FITCC_DESIGN::get_atom_netlist() const { return m_env ? m_env->get_atom_netlist() : nullptr; }

std::uint32_t FITCC_DESIGN::get_max_atom_id(bool flag) const {
    (void)flag;
    CDB_ATOM_NETLIST* netlist = get_atom_netlist();
    // The result is 0 without a netlist and for an empty one, so 0 does not prove that an atom
    // with that id exists. Each call walks the whole flattened netlist.
    std::uint32_t max_id = 0;
    if (netlist != nullptr)
        for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) max_id = std::max(max_id, atom->get_id());
    return max_id;
}

namespace {
// The netlist and the child netlists of its boxes, depth first.
void collect_netlists(CDB_ATOM_NETLIST* netlist, std::vector<CDB_ATOM_NETLIST*>& out) {
    out.push_back(netlist);
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::LOCAL))
        if (CDB_ATOM_BLACKBOX* box = atom->as_blackbox())
            if (box->get_child_netlist() != nullptr) collect_netlists(box->get_child_netlist(), out);
}
}  // namespace

// Searches a cached list of the netlist and its nested child netlists, each stored with the cookie
// it had when listed. The list is rebuilt when the top netlist is another one or a cookie differs.
// Only netlists are cached, not atoms. The first netlist that knows the id answers, so a parent
// wins over a child.
CDB_ATOM_NODE* FITCC_DESIGN::get_atom(std::uint32_t atom_id) const {
    CDB_ATOM_NETLIST* netlist = get_atom_netlist();
    if (netlist == nullptr) return nullptr;
    // A changed netlist may have gained or lost boxes; parents come first,
    // so a dropped child netlist is never read after its parent changed.
    bool current = !m_netlists.empty() && m_netlists.front().first == netlist;
    for (std::size_t k = 0; current && k < m_netlists.size(); ++k)
        current = m_netlists[k].first->get_cookie() == m_netlists[k].second;
    if (!current) {
        std::vector<CDB_ATOM_NETLIST*> netlists;
        collect_netlists(netlist, netlists);
        m_netlists.clear();
        for (CDB_ATOM_NETLIST* n : netlists) m_netlists.emplace_back(n, n->get_cookie());
    }
    for (const auto& entry : m_netlists)
        if (CDB_ATOM_NODE* atom = entry.first->get_atom_by_id(atom_id)) return atom;
    return nullptr;
}

namespace suite {
// Adding the nested cookies makes a change inside a box visible from the top: a top with cookie 5
// and two boxes with 2 and 3 gives 10, and if one box goes from 3 to 4 the sum becomes 11 although
// the top's own cookie is still 5.
std::uint64_t fitcc_netlist_cookie_sum(CDB_ATOM_NETLIST* netlist) {
    std::uint64_t cookie = netlist->get_cookie();
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::LOCAL))
        if (CDB_ATOM_BLACKBOX* box = atom->as_blackbox())
            if (box->get_child_netlist() != nullptr) cookie += fitcc_netlist_cookie_sum(box->get_child_netlist());
    return cookie;
}
}  // namespace suite

std::uint64_t FITCC_DESIGN::get_cookie() const {
    CDB_ATOM_NETLIST* netlist = get_atom_netlist();
    return netlist == nullptr ? 0 : suite::fitcc_netlist_cookie_sum(netlist);
}

bool FITCC_DESIGN::clear_existing_location_constraints() {
    suite::record("FITCC_DESIGN::clear_existing_location_constraints");
    // The whole map is saved for undo before it is emptied. The script decides only the return
    // value; the constraints are gone either way, and the record of inserted atoms is left alone.
    constraints_will_change(ALL_CONSTRAINTS);
    m_constraints->by_atom.clear();
    return suite::script_bool("FITCC_DESIGN::clear_existing_location_constraints", true);
}

int suite::fitcc_read_location_assignments(
    CDB_ATOM_NETLIST* netlist, const DEV_DEVICE* device,
    const std::function<void(CDB_ATOM_NODE*, const FMAIN_LOCKED_CONSTRAINT&)>& take) {
    int loaded = 0;
    HDB_NAMESPACE* name_space = HDB_NAMESPACE::get_current();
    if (netlist == nullptr || name_space == nullptr) return 0;
    // Assignments are matched by the address of the name object, not by its text, so both sides
    // must refer to the same HDB_INSTANCE_NAME. If two atoms share one, emplace keeps the atom met
    // first.
    std::unordered_map<const HDB_INSTANCE_NAME*, CDB_ATOM_NODE*> by_name;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        if (atom->get_instance_name() != nullptr) by_name.emplace(atom->get_instance_name(), atom);
    for (const HDB_OPTION* option : name_space->location_assignments()) {
        const HDB_ASSIGNMENT* a = option->get_assignment();
        const std::string& text = a->get_unmodified_value();
        auto it = by_name.find(a->get_to());
        if (it == by_name.end()) {
            msg_local_debug("SUITE", 2, "location assignment %s to %s: no such atom\n", text.c_str(),
                            a->get_to() ? a->get_to()->get_hpath_to_root().c_str() : "");
            continue;
        }
        DEV_LOCATION_PARSE parse;
        // An assignment whose atom or location cannot be found is skipped with a debug message and
        // is not counted. Without a device no text can be parsed, so the function then returns 0.
        if (device == nullptr || !dev_parse_location_text(device->data(), text, &parse)) {
            msg_local_debug("SUITE", 2, "location assignment %s to %s: no such location\n", text.c_str(),
                            it->second->get_string_hpath().c_str());
            continue;
        }
        FMAIN_LOCKED_CONSTRAINT c;
        c.source = FMAIN_SOURCE_USER_LOCATION;
        // The corners may come in either order, so they are sorted: X9Y2 and X4Y7 give x 4, y 2,
        // x2 9, y2 7. The rest of the code can then rely on x <= x2 and y <= y2.
        if (parse.kind == 2) {
            c.exact = false;
            c.x = std::min(parse.first.get_x(), parse.second.get_x());
            c.y = std::min(parse.first.get_y(), parse.second.get_y());
            c.x2 = std::max(parse.first.get_x(), parse.second.get_x());
            c.y2 = std::max(parse.first.get_y(), parse.second.get_y());
        } else if (parse.first.get_sub() >= 0) {
            c.x = parse.first.get_x();
            c.y = parse.first.get_y();
            c.sub = parse.first.get_sub();
        } else {
            // No sub position means that only the tile is known, so it is kept as a box of one
            // tile: X5Y3 gives x and x2 5, y and y2 3.
            c.exact = false;
            c.x = c.x2 = parse.first.get_x();
            c.y = c.y2 = parse.first.get_y();
        }
        take(it->second, c);
        if (!c.is_exact()) {
            // Short of a site, the assignment confines the atom to a box as
            // a user region does.
            FMAIN_LOCKED_CONSTRAINT region = c;
            region.source = FMAIN_SOURCE_USER_REGION;
            take(it->second, region);
        }
        // Counts assignments, not calls of take: a box or tile assignment calls take twice, under
        // two sources, but adds 1.
        ++loaded;
    }
    return loaded;
}

bool FITCC_DESIGN::load_atom_information_which_requires_basic_information_load() {
    FITCC_DEVICE* device = m_env ? m_env->get_device() : nullptr;
    const int loaded = suite::fitcc_read_location_assignments(
        get_atom_netlist(), device ? device->get_dev_device() : nullptr,
        [&](CDB_ATOM_NODE* atom, const FMAIN_LOCKED_CONSTRAINT& c) {
            // Replaces an earlier constraint of the same source, so when an atom has several
            // assignments the one read last stands.
            get_or_create_atom_location_constraint(atom->get_id())->set_locked_constraint(c);
        });
    // Members of named regions.
    if (CDB_ATOM_NETLIST* netlist = get_atom_netlist()) {
        const LREGION::MANAGER regions(netlist, device ? device->get_dev_device() : nullptr);
        // Region id 0 is valid; only a negative id means no region. Creating the entry inside the
        // test keeps atoms outside the named regions from getting empty entries.
        for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
            if (const int id = regions.get_named_region_id(atom); id >= 0)
                get_or_create_atom_location_constraint(atom->get_id())->set_plotwall_id(id);
    }
    // The number of assignments shows up in the journal only; the caller gets the scripted result
    // and cannot tell from it how many were loaded.
    suite::journal_add(
        suite::journal_format("FITCC_DESIGN::load_atom_information_which_requires_basic_information_load") + " -> " +
        std::to_string(loaded));
    return suite::script_bool("FITCC_DESIGN::load_atom_information_which_requires_basic_information_load", true);
}

// With an open journal even a mere read through this overload saves the atom's constraint for
// undo. Code that only looks should use the const overload, which saves nothing.
FMAIN_LOCATION_CONSTRAINT* FITCC_DESIGN::get_atom_location_constraint(std::uint32_t atom_id) {
    auto it = m_constraints->by_atom.find(atom_id);
    if (it == m_constraints->by_atom.end()) return nullptr;
    // The caller may change it through the pointer.
    constraints_will_change(atom_id);
    return &it->second;
}

const FMAIN_LOCATION_CONSTRAINT* FITCC_DESIGN::get_atom_location_constraint(std::uint32_t atom_id) const {
    auto it = m_constraints->by_atom.find(atom_id);
    return it == m_constraints->by_atom.end() ? nullptr : &it->second;
}

FMAIN_LOCATION_CONSTRAINT* FITCC_DESIGN::get_or_create_atom_location_constraint(std::uint32_t atom_id) {
    // Comes before the map access that may create the entry, so that undo learns the entry was
    // absent and removes it again.
    constraints_will_change(atom_id);
    return &m_constraints->by_atom[atom_id];
}

void FITCC_DESIGN::remove_atom_location_constraint(std::uint32_t atom_id) {
    constraints_will_change(atom_id);
    m_constraints->by_atom.erase(atom_id);
}

void FITCC_DESIGN::clear_atom_constraints(const CDB_ATOM_NODE* atom) {
    suite::record("FITCC_DESIGN::clear_atom_constraints", atom ? cdb_atom_label(atom) : std::string("null"));
    if (atom != nullptr) remove_atom_location_constraint(atom->get_id());
}

// ---- retiming ----
bool FITCC_DESIGN::copy_atom_location_constraints(const CDB_ATOM_NODE* source, CDB_ATOM_NODE* target, bool a,
                                                  bool b) {
    // Merges by source. If the source atom holds sources 1 and 3 and the target 3 and 5, the
    // target ends with 1 and 3 from the source atom and its own 5. The region id is not copied.
    // Without a locked constraint to copy, or without a target, nothing changes and the result is
    // false.
    const FMAIN_LOCATION_CONSTRAINT* from = source ? get_atom_location_constraint(source->get_id()) : nullptr;
    const bool any = from != nullptr && from->has_locked_constraint() && target != nullptr;
    if (any) {
        // A copy first: the target's entry may be made in the same map.
        const std::vector<FMAIN_LOCKED_CONSTRAINT> locked = from->locked_constraints();
        FMAIN_LOCATION_CONSTRAINT* to = get_or_create_atom_location_constraint(target->get_id());
        for (const FMAIN_LOCKED_CONSTRAINT& c : locked) to->set_locked_constraint(c);
    }
    suite::journal_add(suite::journal_format("FITCC_DESIGN::copy_atom_location_constraints",
                                             source ? cdb_atom_label(source) : std::string("null"),
                                             target ? cdb_atom_label(target) : std::string("null"), a, b) +
                       (any ? " -> true" : " -> false"));
    return any;
}
// ---- end retiming ----

std::vector<std::uint32_t> FITCC_DESIGN::get_constrained_atom_ids() const {
    std::vector<std::uint32_t> ids;
    // Entries that hold just a region id, or nothing, are passed over. The ids come out in
    // ascending order.
    for (const auto& [id, c] : m_constraints->by_atom)
        if (c.has_locked_constraint()) ids.push_back(id);
    return ids;
}

void FITCC_DESIGN::destroy_all_softlocked_constraints(bool keep_periphery) {
    suite::record("FITCC_DESIGN::destroy_all_softlocked_constraints", keep_periphery);
    constraints_will_change(ALL_CONSTRAINTS);
    for (auto it = m_constraints->by_atom.begin(); it != m_constraints->by_atom.end();) {
        // Only the constraint from the previous fit goes. An atom that also has a user location or
        // a region id keeps its entry with the rest; an entry left with nothing is erased, so that
        // lookups give null for it.
        it->second.remove_locked_constraint(FMAIN_SOURCE_PREVIOUS_FIT);
        const bool keep = it->second.has_locked_constraint() || it->second.has_plotwall();
        // The step to the next entry is made here and not in the loop head, because erase
        // invalidates the iterator and returns the following one.
        it = keep ? std::next(it) : m_constraints->by_atom.erase(it);
    }
}

void FITCC_DESIGN::write_user_location_constraints_to_db() {
    suite::record("FITCC_DESIGN::write_user_location_constraints_to_db");
}

bool FITCC_DESIGN::dump_user_location_constraints(const std::string& file) const {
    suite::record("FITCC_DESIGN::dump_user_location_constraints", file);
    std::ostringstream text;
    // Writes one line per locked constraint, so an atom with two sources gets two lines and one
    // with only a region id gets none. An atom no longer in the netlist is written by id, for
    // example "#17 X3Y4 source 2 propagated".
    for (const auto& [id, c] : m_constraints->by_atom)
        for (const auto& locked : c.locked_constraints())
            text << atom_label(get_atom(id), id) << ' ' << locked.to_string() << " source " << locked.source
                 << (locked.propagated ? " propagated" : "") << '\n';
    return suite::fio_write_text(file, text.str());
}

bool FITCC_DESIGN::dump_current_atom_netlist_to_atm_file(const std::string& file) const {
    suite::record("FITCC_DESIGN::dump_current_atom_netlist_to_atm_file", file);
    CDB_ATOM_NETLIST* netlist = get_atom_netlist();
    // Without a netlist the result is false and no file is written.
    return netlist != nullptr && suite::fio_write_text(file, suite::fitcc_atm_text(netlist));
}

// ---- Device ------------------------------------------------------------------

FITCC_DEVICE::FITCC_DEVICE(FITCC_ENV* env, DEV_DEVICE* device) : m_env(env), m_device(device) {
    suite::ledger_add("FITCC_DEVICE", this);
}

FITCC_DEVICE::~FITCC_DEVICE() { suite::ledger_remove("FITCC_DEVICE", this); }

int FITCC_DEVICE::get_width() const { return m_device ? m_device->get_place_info()->get_nx() : 0; }
int FITCC_DEVICE::get_height() const { return m_device ? m_device->get_place_info()->get_ny() : 0; }

const DEV_PAD* FITCC_DEVICE::get_pad_from_location(int x, int y, int sub) const {
    if (m_device == nullptr || sub < 0) return nullptr;
    const DYGR_PLACE_INFO* place = m_device->get_place_info();
    // The coordinates are tested before the tile is looked up; a position outside the grid gives
    // null like a tile without a matching pad.
    if (x < 0 || y < 0 || x >= place->get_nx() || y >= place->get_ny()) return nullptr;
    // An id listed for the tile counts only if it is no block and its own x, y and sub are the
    // ones asked for.
    for (const DEV_GID gid : place->get_block_ids(x, y))
        if (!place->is_block(gid) && place->get_x(gid) == x && place->get_y(gid) == y && place->get_sub(gid) == sub)
            return m_device->get_pad_info()->get_pad_by_global_id(gid);
    return nullptr;
}

bool FITCC_DEVICE::has_at_least_one_element_of_type(int element) const {
    return m_device != nullptr &&
           m_device->get_basic_info()->get_element_by_enum(static_cast<DEV_ELEMENT_ENUM>(element)) != nullptr;
}

bool FITCC_DEVICE::parse_location(const std::string& text, DEV_LOCATION_PARSE* parse) const {
    return m_device != nullptr && m_device->get_die_info()->parse_location(text, parse);
}

// The output is reset first and filled only on success, so a refused text leaves a default parse
// and not half a result. The site test applies to single locations only: X3Y4 is refused for want
// of a sub position, while a box passes as it is.
bool DLOC_TRANSLATOR::parse(const std::string& text, DEV_LOCATION_PARSE* parse) const {
    DEV_LOCATION_PARSE got;
    *parse = DEV_LOCATION_PARSE();
    if (!m_device->parse_location(text, &got)) return false;
    // One location must be a site (a name or X<x>Y<y>N<sub>): a point, a
    // block or a routing element is no full location.
    if (got.kind == 1 && (got.gid == DEV_ILLEGAL_GLOBAL_ID || !dev_is_place_gid(got.gid) ||
                          got.first.get(m_device->get_third_coordinate_enum()) < 0))
        return false;
    *parse = got;
    return true;
}

void FITCC_ENV::set_fitx_routing(bool on) {
    suite::record("FITCC_ENV::set_fitx_routing", on);
    m_fitx_routing = on;
}

namespace {
// On false the kind may be left unset, so callers must read it only after a true result.
bool kind_of_wysiwyg_type(KSYM type, CDB_ATOM_KIND* kind) {
    return !type.is_null() && cdb_vocabulary_kind_by_name(type.cname(), kind);
}
}  // namespace

std::vector<DEV_ELEMENT_ENUM> FITCC_DEVICE::get_compatible_element_enums(KSYM wysiwyg_type) const {
    CDB_ATOM_KIND kind;
    return kind_of_wysiwyg_type(wysiwyg_type, &kind) ? suite::site_elements_of_kind(kind)
                                                     : std::vector<DEV_ELEMENT_ENUM>{};
}

bool FITCC_DEVICE::can_atom_type_and_mode_be_placed_at_location(KSYM wysiwyg_type, DEV_PHYS_IMPL_ENUM mode, int x,
                                                                int y, int sub) const {
    CDB_ATOM_KIND kind;
    if (m_device == nullptr || !kind_of_wysiwyg_type(wysiwyg_type, &kind)) return false;
    const DEV_GID site = m_device->get_place_info()->get_site_gid(x, y, sub);
    // Both must hold: the position has a site, and that site takes the atom's kind in the given
    // mode. The first test keeps the illegal id from reaching site_holds.
    return site != DEV_ILLEGAL_GLOBAL_ID &&
           suite::site_holds(m_device->data(), site, kind, static_cast<std::uint16_t>(mode));
}

DEV_ELEMENT_ENUM FITCC_DEVICE::get_physical_location_type(int x, int y, int sub) const {
    (void)sub;
    if (m_device == nullptr) return DEV_ELEMENT_INVALID;
    const DEV_DEVICE_DATA& data = m_device->data();
    if (!data.in_grid(x, y)) return DEV_ELEMENT_INVALID;
    const DEV_GID block = data.tile_block[data.tile_index(x, y)];
    // Only the tile at the block's own position answers. A block placed at 4, 2 that also covers
    // 4, 3 gives its element for 4, 2 and DEV_ELEMENT_INVALID for 4, 3, so a scan over the grid
    // meets each block once.
    if (block == DEV_ILLEGAL_GLOBAL_ID || data.gid_x[block] != x || data.gid_y[block] != y) return DEV_ELEMENT_INVALID;
    return static_cast<DEV_ELEMENT_ENUM>(data.gid_element[block]);
}

CDB_ATOM_NETLIST* FITCC_ENV::get_atom_netlist() const {
    // An environment made without a design stays without one, even if a project is opened later.
    // Otherwise the netlist bound now is preferred, and the one seen at construction serves when
    // nothing is bound any more.
    if (m_netlist == nullptr) return nullptr;
    CDB_ATOM_NETLIST* now = suite::fitcc_current_design().netlist;
    return now != nullptr ? now : m_netlist;
}

const FMAIN_XACTO_REGION_LIST* FITCC_ENV::get_xacto_region_list() {
    // The list is built anew on each call, so a pointer from an earlier call is dead from here on.
    // Callers get null, not an empty list, when there is no netlist or no named region.
    m_xacto_regions.reset();
    if (get_atom_netlist() == nullptr) return nullptr;
    const LREGION::MANAGER regions(get_atom_netlist(), DMGR_UTILITY::get_current_device());
    if (regions.named_regions().empty()) return nullptr;
    std::vector<FMAIN_XACTO_REGION> views;
    for (const LREGION& r : regions.named_regions()) views.emplace_back(r.name, r.bboxes, r.floating, r.auto_size);
    m_xacto_regions = std::make_unique<FMAIN_XACTO_REGION_LIST>(std::move(views));
    return m_xacto_regions.get();
}

// ---- ECO and checker ---------------------------------------------------------------

bool FITCC_ECO::is_eco_compile() const {
    suite::record("FITCC_ECO::is_eco_compile");
    return suite::fitcc_state().eco_compile;
}

bool FITCC_ECO::eco_skip_vpr() const {
    suite::record("FITCC_ECO::eco_skip_vpr");
    return suite::fitcc_state().eco_skip_vpr;
}

void FITCC_ATOM_MOD_DRC::write_cached_atom_mod_info(const char* name) {
    suite::record("FITCC_ATOM_MOD_DRC::write_cached_atom_mod_info", name);
}

void FITCC_ATOM_MOD_DRC::refresh_if_necessary(bool flag) {
    suite::record("FITCC_ATOM_MOD_DRC::refresh_if_necessary", flag);
}

// ---- Environment ---------------------------------------------------------------

namespace {
// Counts up from 1 for the whole process and is not restarted by a world reset, so two
// environments that happen to get the same address still differ in their serial.
std::atomic<std::uint64_t> s_next_env_serial{1};
}  // namespace

FITCC_ENV::FITCC_ENV(CMP_FACADE* cmp, int mode, FITCC_DEVICE_FACTORY_FN device_factory)
    : m_cmp(cmp), m_serial(s_next_env_serial++), m_mode(mode) {
    // Without a bound design the environment is still made, but it has no netlist, part or design
    // object, and its accessors must be expected to return null.
    const suite::FITCC_BOUND_DESIGN bound = suite::fitcc_current_design();
    if (bound.netlist != nullptr) {
        const DEV_PART_RECORD* record = suite::dev_find_part(bound.part);
        if (record == nullptr) KORVANE_FAIL_IN("SUITE", "unknown part " + bound.part);
        m_netlist = bound.netlist;
        m_part = bound.part;
        m_base_family = static_cast<unsigned>(record->base_family);
        m_internal_family = static_cast<unsigned>(record->internal_family);
        DEV_DEVICE* current = DMGR_UTILITY::get_current_device();
        // A current device of the same part is kept; creating one happens only when there is none
        // or it is for another part.
        if (current == nullptr || current->get_part_name() != m_part) DMGR_UTILITY::create_device(m_part);
        if (!suite::fitcc_state().without_design) m_design = std::make_unique<FITCC_DESIGN>(this);
    }
    // A null factory leaves the one already set for the world in force instead of clearing it.
    if (device_factory != nullptr) set_fitcc_device_factory_fn(device_factory);
    watch_atom_locations();
    suite::ledger_add("FITCC_ENV", this);
    suite::record("FITCC_ENV::FITCC_ENV", cmp ? "cmp" : "null", mode, device_factory ? "factory" : "null",
                  m_part.empty() ? std::string("no design") : m_part);
    s_env = this;
}

namespace {
std::map<int, std::function<void(FITCC_ENV*)>>& env_death_listeners() {
    // Made on first use, so listeners can be added while other static objects are still being
    // constructed. It is shared by the whole process and not emptied by a world reset.
    static std::map<int, std::function<void(FITCC_ENV*)>> listeners;
    return listeners;
}
}  // namespace

int fitcc_add_env_death_listener(std::function<void(FITCC_ENV*)> listener) {
    static int next_id = 0;
    // Ids start at 1 and are not reused after a removal, so an old id cannot remove somebody
    // else's listener.
    env_death_listeners().emplace(++next_id, std::move(listener));
    return next_id;
}

void fitcc_remove_env_death_listener(int id) { env_death_listeners().erase(id); }

FITCC_ENV::~FITCC_ENV() {
    {
        // A listener may remove itself.
        const auto listeners = env_death_listeners();
        // Runs before the members are released, so listeners can still use the environment. Since
        // the loop goes over a copy, a listener that another one removes meanwhile is still called
        // this time.
        for (const auto& [id, listener] : listeners) listener(this);
    }
    // Released by hand while the environment is still whole. The design goes last of the four, so
    // the others can still reach it through the environment while they are destroyed.
    m_rtm_env.reset();
    m_amu.reset();
    m_device.reset();
    m_design.reset();
    suite::ledger_remove("FITCC_ENV", this);
    suite::record("FITCC_ENV::~FITCC_ENV");
    fitcc_c2p_release_reservations(this);
    // A newer environment may have taken the pointer over; clearing it without the test would hide
    // that one.
    if (s_env == this) s_env = nullptr;
}

void FITCC_ENV::set_fitcc_device_factory_fn(FITCC_DEVICE_FACTORY_FN factory) {
    suite::world_slot<FITCC_FACTORY_SLOT>().factory = factory;
}

FITCC_DEVICE_FACTORY_FN FITCC_ENV::get_fitcc_device_factory_fn() {
    return suite::world_slot<FITCC_FACTORY_SLOT>().factory;
}

FITCC_DEVICE* FITCC_ENV::get_device() {
    if (!m_device_made) {
        // Set before the factory runs, so a factory that asks for the device gets null instead of
        // calling itself without end. It also makes the first answer final: if there was no
        // factory or it returned null, one set later is not tried.
        m_device_made = true;
        if (FITCC_DEVICE_FACTORY_FN factory = get_fitcc_device_factory_fn()) m_device.reset(factory(this));
    }
    return m_device.get();
}

CDB_CHIP_DB_ENTRY* FITCC_ENV::get_chip_db_entry() const {
    KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design() : nullptr;
    return design ? design->get_current_settings()->get_chip_entry() : nullptr;
}

void FITCC_ENV::report_fitter_status(int percent, int stage) {
    suite::record("FITCC_ENV::report_fitter_status", percent, stage);
    // A copy: the listener may replace itself.
    auto listener = suite::fitcc_state().status_listener;
    if (listener) listener(percent, stage);
}

void FITCC_ENV::indicate_that_atom_netlist_is_modified() {
    suite::record("FITCC_ENV::indicate_that_atom_netlist_is_modified");
    m_modified = true;
    // This form marks the netlist as a whole and adds no id to m_modified_ids, unlike the form
    // that takes an atom.
    m_taints.indicate_that_atom_netlist_is_modified();
}

void FITCC_ENV::indicate_that_atom_netlist_is_modified(std::uint32_t atom_id, bool a, bool b) {
    // The atom is looked up for its journal label only. An id that is no longer found is still
    // noted and tainted, and an atom reported twice is listed twice.
    CDB_ATOM_NODE* atom = m_design ? m_design->get_atom(atom_id) : nullptr;
    suite::record("FITCC_ENV::indicate_that_atom_netlist_is_modified", atom_label(atom, atom_id), a, b);
    m_modified = true;
    m_modified_ids.push_back(atom_id);
    m_taints.taint_atom(atom_id);
}

AMM_ATOM_MOD_UTILITY* FITCC_ENV::create_atom_mod_utility_for_algorithm(int algorithm, FITCC_RDB_TABLE* table) {
    suite::record("FITCC_ENV::create_atom_mod_utility_for_algorithm", algorithm, table ? "table" : "null");
    // The environment keeps no pointer to this utility, so the caller has to delete it. The one
    // from get_algorithm_independent_amu is owned here and must not be deleted.
    return new AMM_ATOM_MOD_UTILITY(get_atom_netlist(), algorithm, table);
}

// ---- retiming ----
FITCC_RTM_ENV* FITCC_ENV::get_rtm_env() {
    // Tested on each call, so callers must be ready for null; the object itself is made once and
    // lives until the environment is destroyed.
    if (m_netlist == nullptr || !CUT_DEV_VELP_UTIL::is_velp_device(m_cmp, 0)) return nullptr;
    if (!m_rtm_env) m_rtm_env = std::make_unique<FITCC_RTM_ENV>(this);
    return m_rtm_env.get();
}
// ---- end retiming ----

AMM_ATOM_MOD_UTILITY* FITCC_ENV::get_algorithm_independent_amu() {
    if (!m_amu) m_amu = std::make_unique<AMM_ATOM_MOD_UTILITY>(m_netlist, AMM_ALGORITHM_INDEPENDENT, nullptr);
    return m_amu.get();
}

bool FITCC_ENV::clear_and_reload_plotwall_constraints() {
    return suite::record_bool("FITCC_ENV::clear_and_reload_plotwall_constraints", true);
}

// ---- Binding and state -------------------------------------------------------------

namespace suite {

void fitcc_bind_design(CDB_ATOM_NETLIST* netlist, const std::string& part) {
    FITCC_BINDING& b = world_slot<FITCC_BINDING>();
    // The old binding is dropped before anything is tested, so a null netlist unbinds and an
    // unknown part leaves nothing bound.
    b = FITCC_BINDING();
    if (!netlist) return;
    if (!dev_find_part(part)) KORVANE_FAIL_IN("SUITE", "unknown part " + part);
    b.netlist = netlist;
    b.part = part;
}

FITCC_BOUND_DESIGN fitcc_current_design() {
    // The open project comes first: an explicit binding is used only while the project's top
    // partition has no netlist. With neither, the returned netlist is null, which callers must
    // test.
    if (KHD_ROOT* root = KHD_ROOT::get())
        if (KHD_DESIGN* design = root->get_design())
            if (KHD_PARTITION* top = design->get_top_partition())
                if (top->get_netlist() != nullptr) return FITCC_BOUND_DESIGN{top->get_netlist(), design->get_part()};
    const FITCC_BINDING& b = world_slot<FITCC_BINDING>();
    return FITCC_BOUND_DESIGN{b.netlist, b.part};
}

FITCC_STATE& fitcc_state() { return world_slot<FITCC_STATE>(); }

void fitcc_set_status_listener(std::function<void(int percent, int stage)> listener) {
    fitcc_state().status_listener = std::move(listener);
}

namespace {
std::string iport_label(const CDB_ATOM_ITERM* t) {
    // The flag picks the input port names, as false does for outputs below. Index 3 of a port
    // called datain reads "datain[3]".
    return cdb_vocabulary_port_label(true, t->get_port_type()) + "[" + std::to_string(t->get_literal_index()) + "]";
}
std::string oport_label(const CDB_ATOM_OTERM* t) {
    return cdb_vocabulary_port_label(false, t->get_port_type()) + "[" + std::to_string(t->get_literal_index()) + "]";
}
}  // namespace

std::string fitcc_atm_text(CDB_ATOM_NETLIST* netlist) {
    std::ostringstream out;
    // The header is written even for a null netlist, so the text is never empty.
    out << "atm 1\n";
    if (netlist == nullptr) return out.str();
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        out << "atom " << atom->get_id() << ' ' << cdb_vocabulary_kind(atom->get_kind()).name << ' '
            << atom_label(atom, atom->get_id()) << ' ';
        // The location is written as its decimal number, or "-" when unplaced, so the text can be
        // made without a device.
        if (atom->get_location_index() == CDB_ATOM_UNPLACED)
            out << "-";
        else
            out << atom->get_location_index();
        out << ' ' << atom->get_location_element() << '\n';
        for (CDB_ATOM_ITERM* t : atom->iterms()) {
            out << "  in " << iport_label(t) << ' ';
            // A driver is looked at before a tie, so a driven input is shown with its source even
            // if a tie is also set; "open" means neither. Outputs get no lines of their own: they
            // appear only as sources, and one that drives nothing is not in the text.
            if (const CDB_ATOM_OTERM* src = t->get_source())
                out << atom_label(src->get_node(), src->get_node()->get_id()) << '.' << oport_label(src);
            else if (t->get_tie() == CDB_ATOM_TIE_VCC)
                out << "vcc";
            else if (t->get_tie() == CDB_ATOM_TIE_GND)
                out << "gnd";
            else
                out << "open";
            out << '\n';
        }
    }
    return out.str();
}

}  // namespace suite
