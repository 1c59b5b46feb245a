// Automatic placement: clustering passes, cluster placement and the driver
// behind fitx_place_unplaced_auto.
#include "fitter/fitx/fitx_cluster.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "fitter/fitx/fitx_debug.h"
#include "fitter/fitx/fitx_ops.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/cut_ram.h"
#include "suite/fit/fitcc.h"
#include "suite/legal/lblk.h"
#include "suite/legal/lregion.h"
#include "suite/sym/dsym.h"
#include "suite/sym/dstr.h"

namespace {

const int NO_LINE = 2147483647;
const int WHOLE_DEVICE = -1;  // region id of atoms without a region

// Options both LAB joins pass to the engine.
LBLK_OPTS lab_options() {
    LBLK_OPTS o;
    o.a = 2;
    const std::uint8_t bytes[12] = {1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1};
    std::copy(std::begin(bytes), std::end(bytes), o.b);
    o.c = 256;
    o.d = 256;
    o.e = 0;
    o.f = 0;
    o.g = -1;
    o.h = -1;
    return o;
}

// Both LAB joins call this before they build an LBLK_LAB, so it runs again for every candidate
// atom they are asked about.
void start_lab(CDB_ATOM_NODE* atom) {
    KORVANE_CHECK_TEXT(LBLK_LAB::initialize(), "LBLK_LAB::initialize()");
    LBLK_LAB::initialize_cache(atom->get_parent_netlist());
}

// Replays the cluster with each atom pinned to the sub-location it holds. The LAB joins add the
// newcomer to this transaction, so the engine judges the whole LAB from scratch and the caller's
// cluster stays untouched on refusal.
LBLK_TX_ON_ATOMS transaction_of(const FITX::CLUSTER& cluster) {
    LBLK_TX_ON_ATOMS tx;
    for (const auto& [sub, atom] : cluster) tx.add_atom(atom, sub);
    return tx;
}

A2C_INTERFACE* require_a2c() {
    A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
    KORVANE_CHECK_TEXT(a2c != nullptr, "a2c != nullptr");
    return a2c;
}

// The atom-to-cluster clusters by atom id: (cluster, sub-location) pairs in
// cluster order. Read once per pass; the mapping does not change while a
// pass runs.
struct A2C_INDEX {
    // An atom may be listed in several clusters, or at several sub-locations of one. A key exists
    // only if at least one pair was appended, so its vector is not empty.
    std::unordered_map<std::uint32_t, std::vector<std::pair<std::uint32_t, int>>> by_atom;
    std::uint32_t clusters = 0;
};

// One index shared by A2C_SCORE, join_a2c_location and the driver's first filter. Until
// read_a2c_index() has run it is empty, and every atom looks unlisted.
A2C_INDEX& a2c_index() {
    static A2C_INDEX index;
    return index;
}

void read_a2c_index() {
    const A2C_INTERFACE* a2c = require_a2c();
    A2C_INDEX& index = a2c_index();
    // The index outlives a pass, so a second reading without this would append every pair again.
    index.by_atom.clear();
    index.clusters = a2c->get_num_clusters();
    for (std::uint32_t i = 0; i < index.clusters; ++i)
        for (const auto& [id, sub] : a2c->get_cluster_of_atoms(i)) index.by_atom[id].emplace_back(i, sub);
}

// The atom-to-cluster cluster first listing the atom; -1 when none.
long first_a2c_cluster(const CDB_ATOM_NODE* atom) {
    const A2C_INDEX& index = a2c_index();
    auto it = index.by_atom.find(atom->get_id());
    // Pairs are appended in rising cluster number, so front() is the lowest-numbered cluster that
    // lists the atom.
    return it == index.by_atom.end() ? -1 : static_cast<long>(it->second.front().first);
}

int region_id(const CDB_ATOM_NODE* atom) {
    const LREGION::MANAGER& regions = LREGION::MANAGER::get();
    const LREGION::MANAGER::ITERATOR it = regions.get_region_iter(atom);
    return it == regions.end_regions() ? WHOLE_DEVICE : it->id;
}

std::string names_of(const FITX::CLUSTER& cluster) {
    // Sorted by sub-location first, so the names come out in the same order however CLUSTER
    // iterates.
    std::map<int, const CDB_ATOM_NODE*> ordered(cluster.begin(), cluster.end());
    std::string text;
    for (const auto& [sub, atom] : ordered) text += (text.empty() ? "" : ", ") + atom->get_string_hpath();
    return text;
}

// ---- Candidate orders ----------------------------------------------------------

class A2C_SCORE : public FITX::CLUSTER_SCORE {
public:
    void start(const FITX::REMAINING& remaining) override {
        read_a2c_index();
        m_by_id.clear();
        // Only atoms of this pass get in. The mapping may list others, and candidates() drops
        // those because their id is not found here.
        for (CDB_ATOM_NODE* atom : remaining) m_by_id[atom->get_id()] = atom;
    }
    void remove(CDB_ATOM_NODE* atom) override { m_by_id.erase(atom->get_id()); }
    // Offers the atoms of one atom-to-cluster cluster at a time. An empty cluster takes the one
    // that lists the first listed remaining atom; a started cluster stays with the one that lists
    // its own first member.
    std::function<CDB_ATOM_NODE*()> candidates(const FITX::CLUSTER& cluster, const FITX::REGION&,
                                               const FITX::REMAINING& remaining) override {
        long chosen = -1;
        if (cluster.empty()) {
            for (const CDB_ATOM_NODE* atom : remaining)
                if ((chosen = first_a2c_cluster(atom)) >= 0) break;
        } else {
            chosen = first_a2c_cluster(cluster.begin()->second);
        }
        // Shared ownership keeps the list alive after this call returns, because the returned
        // function walks it later and std::function needs a copyable target.
        auto order = std::make_shared<std::vector<CDB_ATOM_NODE*>>();
        if (chosen >= 0) {
            // 100 - sub-location, signed: lower sub-locations first.
            std::vector<std::pair<int, CDB_ATOM_NODE*>> listed;
            for (const auto& [id, sub] : require_a2c()->get_cluster_of_atoms(static_cast<std::uint32_t>(chosen))) {
                // Atoms already taken or refused were removed from m_by_id, so they are not
                // offered twice in a pass.
                auto it = m_by_id.find(id);
                if (it != m_by_id.end()) listed.emplace_back(sub, it->second);
            }
            std::stable_sort(listed.begin(), listed.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            // An atom listed at several sub-locations is offered once, at its lowest;
            // join_a2c_location tries the others itself. For example (7 at 3), (9 at 0), (7 at 1)
            // sorts to 9, 7, 7 and yields 9, 7.
            std::unordered_set<const CDB_ATOM_NODE*> seen;
            for (const auto& [sub, atom] : listed)
                if (seen.insert(atom).second) order->push_back(atom);
        }
        return [order, k = std::size_t{0}]() mutable { return k < order->size() ? (*order)[k++] : nullptr; };
    }

private:
    std::unordered_map<std::uint32_t, CDB_ATOM_NODE*> m_by_id;
};

// Atoms grouped by region: the score of an atom depends only on its region
// and the cluster's, so each distinct region is scored once per step.
class REGION_OVERLAP_SCORE : public FITX::CLUSTER_SCORE {
public:
    // Groups are keyed by region id, with one shared group for atoms without a region, so region
    // and area are fetched once per group rather than per atom.
    void start(const FITX::REMAINING& remaining) override {
        m_groups.clear();
        m_where.clear();
        std::unordered_map<int, std::size_t> group_of;
        for (CDB_ATOM_NODE* atom : remaining) {
            const int id = region_id(atom);
            auto [it, fresh] = group_of.try_emplace(id, m_groups.size());
            if (fresh) {
                GROUP g;
                g.region = FITX::get_atom_region(atom);
                g.area = FITX::get_region_area(g.region);
                m_groups.push_back(std::move(g));
            }
            GROUP& g = m_groups[it->second];
            // Records group and position so that remove() needs no search. The position must be
            // taken before the push_back, while size() is still the index the atom will get.
            m_where[atom] = {it->second, g.atoms.size()};
            g.atoms.push_back(atom);
        }
    }
    void remove(CDB_ATOM_NODE* atom) override {
        auto it = m_where.find(atom);
        if (it == m_where.end()) return;
        std::vector<CDB_ATOM_NODE*>& atoms = m_groups[it->second.first].atoms;
        const std::size_t pos = it->second.second;
        // Fills the gap with the last atom instead of shifting the rest: removing A from [A, B, C]
        // leaves [C, B], with C now at position 0. If the atom is itself the last one, it is
        // copied onto itself and then popped.
        atoms[pos] = atoms.back();
        m_where[atoms[pos]].second = pos;
        atoms.pop_back();
        m_where.erase(atom);
    }
    std::function<CDB_ATOM_NODE*()> candidates(const FITX::CLUSTER& cluster, const FITX::REGION& cluster_region,
                                               const FITX::REMAINING&) override {
        // cluster_nodes keeps this true: it starts from the whole device and skips any candidate
        // that would leave the region empty.
        KORVANE_CHECK_TEXT(!cluster_region.empty(), "!i_r.bboxes.empty()");
        const std::int64_t k_area = FITX::get_region_area(cluster_region);
        auto order = std::make_shared<std::vector<std::pair<double, const GROUP*>>>();
        for (const GROUP& g : m_groups) {
            if (g.atoms.empty()) continue;
            const std::int64_t overlap = FITX::get_region_area(FITX::intersect_regions(g.region, cluster_region));
            // Skipping disjoint groups also keeps the inversion below from dividing by zero.
            if (overlap == 0) continue;
            // The overlap is measured against the larger of the two areas, so a region that
            // closely matches the cluster's scores near 1 and a much larger or smaller one scores
            // low. With a cluster area of 100 and a group of 50 lying inside it, the score is 50 /
            // 100 = 0.5.
            double score = static_cast<double>(overlap) / static_cast<double>(std::max(k_area, g.area));
            // An empty cluster still has the whole-device region, so the inverse puts tightly
            // confined atoms first: a group covering a tenth of it scores 10, an unconfined one 1.
            // Clusters are thus seeded by the atoms with the least choice of place.
            if (cluster.empty()) score = 1.0 / score;
            // The pointer stays valid because m_groups grows only in start(). The atoms behind it
            // do move in remove(), so the returned function must not be called after a removal.
            order->emplace_back(score, &g);
        }
        std::stable_sort(order->begin(), order->end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        return [order, g = std::size_t{0}, k = std::size_t{0}]() mutable -> CDB_ATOM_NODE* {
            while (g < order->size()) {
                const std::vector<CDB_ATOM_NODE*>& atoms = (*order)[g].second->atoms;
                if (k < atoms.size()) return atoms[k++];
                ++g;
                k = 0;
            }
            return nullptr;
        };
    }

private:
    struct GROUP {
        FITX::REGION region;
        std::int64_t area = 0;
        std::vector<CDB_ATOM_NODE*> atoms;
    };
    std::vector<GROUP> m_groups;
    std::unordered_map<CDB_ATOM_NODE*, std::pair<std::size_t, std::size_t>> m_where;
};

// Scores 1/(k+1) by position in name order: the order of the remaining atoms
// never changes, so it is sorted once per pass.
class NAME_ORDER_SCORE : public FITX::CLUSTER_SCORE {
public:
    void start(const FITX::REMAINING& remaining) override {
        m_sorted.assign(remaining.begin(), remaining.end());
        // Each comparison builds both path strings, which makes sorting again for every candidate
        // request expensive.
        std::sort(m_sorted.begin(), m_sorted.end(), FITX::compare_atoms_by_name);
        m_first = 0;
    }
    // Nothing to update: candidates() checks each atom against the remaining set when it walks the
    // sorted list.
    void remove(CDB_ATOM_NODE*) override {}
    std::function<CDB_ATOM_NODE*()> candidates(const FITX::CLUSTER&, const FITX::REGION&,
                                               const FITX::REMAINING& remaining) override {
        while (m_first < m_sorted.size() && remaining.count(m_sorted[m_first]) == 0) ++m_first;
        // Starts at m_first, before which every atom is gone for good, and skips later gaps by
        // lookup. It holds a reference to the caller's set, so it must not outlive that set.
        return [this, &remaining, k = m_first]() mutable -> CDB_ATOM_NODE* {
            while (k < m_sorted.size())
                if (CDB_ATOM_NODE* atom = m_sorted[k++]; remaining.count(atom) != 0) return atom;
            return nullptr;
        };
    }

private:
    std::vector<CDB_ATOM_NODE*> m_sorted;
    std::size_t m_first = 0;
};

class UNIFORM_SCORE : public FITX::CLUSTER_SCORE {
public:
    void start(const FITX::REMAINING&) override {}
    void remove(CDB_ATOM_NODE*) override {}
    std::function<CDB_ATOM_NODE*()> candidates(const FITX::CLUSTER&, const FITX::REGION&,
                                               const FITX::REMAINING& remaining) override {
        // Walks the set itself, so the caller must not erase from it while still drawing
        // candidates; cluster_nodes puts its removals off for this reason.
        return [&remaining, it = remaining.begin()]() mutable -> CDB_ATOM_NODE* {
            return it == remaining.end() ? nullptr : *it++;
        };
    }
};

// ---- RAM blocks ------------------------------------------------------------------

// Slices per RAM block by address width; 0 for widths the table lacks.
unsigned ram_capacity(unsigned width) {
    // Each further address bit halves the number of slices, so slices times 2 to the width stays
    // the same: 40 * 512 = 20 * 1024 = 10 * 2048 = 20480.
    switch (width) {
    case 9: return 40;
    case 10: return 20;
    case 11: return 10;
    default: return 0;
    }
}

unsigned ram_width(const CDB_ATOM_NODE* atom, CDB_RAM_PORT_ENUM port) {
    // Narrower addresses are raised to 9, the first row of the table: a width of 5 counts as 9 and
    // gets 40 slices, not the 0 of an unknown width.
    return std::max(9u, CUT_RAM_UTIL::get_address_width(atom, port));
}

bool wide_ram(const CDB_ATOM_NODE* atom) {
    return ram_width(atom, CDB_RAM_PORT_A) > 11 || ram_width(atom, CDB_RAM_PORT_B) > 11;
}

// Needs a current device; require_device() throws a COMMAND_ERROR without one.
CUT_RAM_CHECKER_ATOM_PACKAGER ram_checker() {
    return CUT_RAM_CHECKER_ATOM_PACKAGER(FITX::require_device()->get_basic_info());
}

// ---- Location picks --------------------------------------------------------------

// The candidates of one region, in the place information's order, with the
// blocks chosen so far taken out.
struct REGION_CANDIDATES {
    // Must be in ascending order, because take() finds the block by binary search. In an unsorted
    // list a chosen block could be missed and handed out again.
    std::vector<unsigned> gids;
    void take(unsigned gid) {
        auto it = std::lower_bound(gids.begin(), gids.end(), gid);
        // A block that is not in the list is ignored, which is normal: a block chosen for one
        // region often lies outside the others.
        if (it != gids.end() && *it == gid) gids.erase(it);
    }
};

}  // namespace

namespace FITX {

std::unique_ptr<CLUSTER_SCORE> score_a2c_cluster() { return std::make_unique<A2C_SCORE>(); }
std::unique_ptr<CLUSTER_SCORE> score_region_overlap() { return std::make_unique<REGION_OVERLAP_SCORE>(); }
std::unique_ptr<CLUSTER_SCORE> score_name_order() { return std::make_unique<NAME_ORDER_SCORE>(); }
std::unique_ptr<CLUSTER_SCORE> score_uniform() { return std::make_unique<UNIFORM_SCORE>(); }

// Shorter paths come first, which puts numbered names in numeric order: "r9" sorts before "r10",
// where plain text order would reverse them. Atoms with equal paths are told apart by their first
// bit number on port A, so slices of one memory follow each other in bit order.
bool compare_atoms_by_name(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) {
    const std::string pa = a->get_string_hpath();
    const std::string pb = b->get_string_hpath();
    if (pa.size() != pb.size()) return pa.size() < pb.size();
    const int c = pa.compare(pb);  // char_traits<char> compares as unsigned bytes
    if (c != 0) return c < 0;
    return CUT_RAM_UTIL::get_first_bit_number(a, CDB_RAM_PORT_A) < CUT_RAM_UTIL::get_first_bit_number(b, CDB_RAM_PORT_A);
}

// ---- Join rules ----------------------------------------------------------------

boost::optional<CLUSTER> join_a2c_location(const CLUSTER& cluster, CDB_ATOM_NODE* atom) {
    // Checks only that the interface exists. The listings come from the shared index, which the
    // pass must have read beforehand.
    require_a2c();
    start_lab(atom);
    const A2C_INDEX& index = a2c_index();
    auto listed = index.by_atom.find(atom->get_id());
    if (listed == index.by_atom.end()) return boost::none;
    // Listings are tried in index order, and the first sub-location that is both free and accepted
    // by the engine wins. A refusal moves on to the next listing instead of ending the join.
    for (const auto& [i, sub] : listed->second) {
        // An atom the cluster holds is never replaced; each try starts afresh.
        if (cluster.count(sub) != 0) continue;
        LBLK_TX_ON_ATOMS tx = transaction_of(cluster);
        tx.add_atom(atom, sub);
        LBLK_LAB lab;
        if (!lab.apply(tx, lab_options())) continue;
        CLUSTER joined = cluster;
        joined[sub] = atom;
        return joined;
    }
    return boost::none;
}

boost::optional<CLUSTER> join_lab_legal(const CLUSTER& cluster, CDB_ATOM_NODE* atom) {
    start_lab(atom);
    LBLK_TX_ON_ATOMS tx = transaction_of(cluster);
    // No sub-location is given for the newcomer, unlike in join_a2c_location, so the engine picks
    // one.
    tx.add_atom(atom);
    LBLK_LAB lab;
    if (!lab.apply(tx, lab_options())) return boost::none;
    // The engine's assignment is the cluster: it may have moved atoms.
    CLUSTER joined;
    // Rebuilt from the engine's atoms rather than from the old cluster plus one, since old keys
    // may no longer match. Empty entries are skipped.
    for (CDB_ATOM_NODE* placed : lab.get_atoms())
        if (placed != nullptr) joined[lab.get_atom_location(placed, -1)] = placed;
    return joined;
}

// Sub-locations 0 to 59 form ten groups of six, and an atom may start only at offset 0 or 3 of a
// group, so a cluster holds at most 20. The first ten atoms get 0, 6, ... 54, one per group; the
// eleventh finds no empty group and gets 3, then 9, up to 57.
boost::optional<CLUSTER> join_group_slot(const CLUSTER& cluster, CDB_ATOM_NODE* atom) {
    const int GROUPS = 10;
    const int GROUP = 6;
    auto free = [&](int sub) { return cluster.count(sub) == 0; };
    int slot = -1;
    // Looks for a group with all six sub-locations free. Once a slot is found, the loop condition
    // also keeps the second search from running.
    for (int g = 0; g < GROUPS && slot < 0; ++g) {
        bool empty = true;
        for (int k = 0; k < GROUP; ++k) empty = empty && free(g * GROUP + k);
        if (empty) slot = g * GROUP;
    }
    for (int g = 0; g < GROUPS && slot < 0; ++g) {
        if (free(g * GROUP))
            slot = g * GROUP;
        else if (free(g * GROUP + 3))
            slot = g * GROUP + 3;
    }
    // The cheap test first: a full cluster refuses every candidate at once.
    if (slot < 0) return boost::none;
    // The newcomer is compared with one member only, since every other member passed the same test
    // on its way in. The first atom has nothing to match.
    if (!cluster.empty() && !ram_checker().all_non_datain_iterms_match(cluster.begin()->second, atom))
        return boost::none;
    CLUSTER joined = cluster;
    joined[slot] = atom;
    return joined;
}

boost::optional<CLUSTER> join_ram_block(const CLUSTER& cluster, CDB_ATOM_NODE* atom) {
    // Both widths are at least 9 after ram_width(), so past the wide_ram() test below they lie in
    // 9 to 11 and ram_capacity() is not 0.
    const unsigned width_a = ram_width(atom, CDB_RAM_PORT_A);
    const unsigned width_b = ram_width(atom, CDB_RAM_PORT_B);
    // The table stops at 11: a wider slice has a block of its own and keeps
    // its data-width modes.
    if (wide_ram(atom) || (!cluster.empty() && wide_ram(cluster.begin()->second))) {
        // Holds in both directions: a wide slice joins no started block, and nothing joins a block
        // that a wide slice started.
        if (!cluster.empty()) return boost::none;
        return CLUSTER{{0, atom}};
    }
    if (!cluster.empty()) {
        if (ram_capacity(std::min(width_a, width_b)) <= cluster.size()) return boost::none;
        // A slice with a byte-enable mask on either port can therefore only be the first member of
        // a block.
        if (CUT_RAM_UTIL::get_byte_enable_mask_width(atom, CDB_RAM_PORT_A) != 0 ||
            CUT_RAM_UTIL::get_byte_enable_mask_width(atom, CDB_RAM_PORT_B) != 0)
            return boost::none;
        if (!ram_checker().all_non_datain_iterms_match(cluster.begin()->second, atom)) return boost::none;
    }
    // This changes the atom itself, not just the returned cluster, and nothing undoes it. All
    // refusals must come before this point, and cluster_nodes tests the region before it calls the
    // join, so an atom that is turned down keeps its modes.
    CUT_RAM_UTIL::set_data_width_mode(atom, CDB_RAM_PORT_A, ram_capacity(width_a));
    CUT_RAM_UTIL::set_data_width_mode(atom, CDB_RAM_PORT_B, ram_capacity(width_b));
    CLUSTER joined = cluster;
    // Slices are numbered densely in joining order, 0, 1, 2 and so on, so the size is the next
    // free key.
    joined[static_cast<int>(cluster.size())] = atom;
    return joined;
}

boost::optional<CLUSTER> join_singleton(const CLUSTER& cluster, CDB_ATOM_NODE* atom) {
    if (!cluster.empty()) return boost::none;
    return CLUSTER{{0, atom}};
}

boost::optional<CLUSTER> join_lab_singleton(const CLUSTER& cluster, CDB_ATOM_NODE* atom) {
    if (!cluster.empty()) return boost::none;
    // Sub-location 0 is a LUT position: a register takes the first position
    // of its kind instead of a site it cannot sit on.
    const LALE_ATOM view(atom);
    for (int position = 0; position < LALE_ENGINE::SITES; ++position)
        if (LALE_ENGINE::position_holds(position, view)) return CLUSTER{{position, atom}};
    // When no position accepts the atom it still gets a cluster at 0, so this join never refuses
    // an atom offered to an empty cluster.
    return CLUSTER{{0, atom}};
}

// ---- Regions --------------------------------------------------------------------

const REGION& whole_device_region() {
    // Stands for no restriction: intersecting with it leaves a region inside these bounds as it
    // is, which makes it the starting value wherever regions are narrowed step by step.
    static const REGION whole{KTL::BBOX<2, int>(0, 0, 32767, 32767)};
    return whole;
}

REGION get_atom_region(const CDB_ATOM_NODE* atom) {
    const LREGION::MANAGER& regions = LREGION::MANAGER::get();
    const LREGION::MANAGER::ITERATOR it = regions.get_region_iter(atom);
    return it == regions.end_regions() ? whole_device_region() : it->bboxes;
}

// Intersects every box of one with every box of the other, so two boxes against three give up to
// six. An empty result means the regions have nothing in common.
REGION intersect_regions(const REGION& a, const REGION& b) {
    REGION out;
    for (const auto& p : a)
        for (const auto& q : b)
            if (const auto r = p.intersect(q); r.is_valid()) out.push_back(r);
    return out;
}

// Yields the whole device for an empty cluster and none as soon as the members share no area.
boost::optional<REGION> get_cluster_region(const CLUSTER& cluster) {
    REGION region = whole_device_region();
    for (const auto& [sub, atom] : cluster) {
        region = intersect_regions(region, get_atom_region(atom));
        if (region.empty()) return boost::none;
    }
    return region;
}

std::int64_t get_region_area(const REGION& region) {
    // A plain sum over the boxes, so area that two boxes share counts twice. It is used for
    // scoring and for ordering only.
    std::int64_t area = 0;
    for (const auto& box : region) area += box.area();
    return area;
}

// ---- Clustering -------------------------------------------------------------------

std::vector<CLUSTER> cluster_nodes(REMAINING& remaining, const CLUSTER_JOIN& join, CLUSTER_SCORE& score,
                                   int max_size) {
    // Greedy: each outer turn grows one cluster until it is full or no candidate joins. Taken and
    // refused atoms are erased from the caller's set, so what is left there on return was neither.
    // max_size must be at least 1, or the outer loop would make no progress.
    std::vector<CLUSTER> clusters;
    score.start(remaining);
    // The set and the score must change together; otherwise a score that keeps its own lists would
    // offer an atom that is already in a cluster.
    auto leave = [&](CDB_ATOM_NODE* atom) {
        remaining.erase(atom);
        score.remove(atom);
    };
    while (!remaining.empty()) {
        CLUSTER cluster;
        REGION region = whole_device_region();
        bool ended = false;  // an empty cluster found no candidate
        while (static_cast<int>(cluster.size()) < max_size && !remaining.empty()) {
            // Asked for afresh after every join, because both the cluster and its region have
            // changed and the order may depend on them.
            std::function<CDB_ATOM_NODE*()> next = score.candidates(cluster, region, remaining);
            // Only collected while candidates are being drawn. Erasing at once would invalidate
            // the position that next() holds in the set or in the score's lists.
            std::vector<CDB_ATOM_NODE*> refused;  // by the empty cluster
            CDB_ATOM_NODE* taken = nullptr;
            while (CDB_ATOM_NODE* candidate = next()) {
                // A cluster without a region could be placed nowhere.
                REGION joined_region = intersect_regions(region, get_atom_region(candidate));
                // Such an atom is passed over, not refused: it stays in the set and may fit a
                // later cluster with another region.
                if (joined_region.empty()) continue;
                boost::optional<CLUSTER> joined = join(cluster, candidate);
                if (!joined) {
                    if (cluster.empty()) refused.push_back(candidate);
                    continue;
                }
                // Cluster and region are replaced together, so region stays the intersection of
                // all members' regions and is never empty.
                cluster = std::move(*joined);
                region = std::move(joined_region);
                taken = candidate;
                break;
            }
            // What an empty cluster refuses no cluster of this pass takes: it
            // is left to the later passes and the first-fit placer.
            for (CDB_ATOM_NODE* atom : refused) {
                FITX_DEBUG("FITX::cluster_nodes: %s (%d) fits no cluster alone; left for later passes",
                           atom->get_string_hpath().c_str(), static_cast<int>(atom->get_id()));
                leave(atom);
            }
            if (taken == nullptr) {
                // Nothing taken and nothing refused means the next turn would see the same
                // candidates again, so the pass ends. After refusals it goes on, because the score
                // may now offer others: A2C_SCORE shows the atoms of only one atom-to-cluster
                // cluster at a time.
                ended = cluster.empty() && refused.empty();
                break;
            }
            leave(taken);
        }
        if (!cluster.empty()) clusters.push_back(std::move(cluster));
        if (ended) break;
    }
    return clusters;
}

std::vector<CLUSTER> cluster_pass(CDB_ATOM_NETLIST* netlist, const ATOM_FILTER& filter, const CLUSTER_JOIN& join,
                                  CLUSTER_SCORE& score, int max_size) {
    REMAINING remaining;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        if (filter(atom)) remaining.insert(atom);
    // Returns before the score is started, so a pass without atoms costs only the filtering.
    if (remaining.empty()) return {};
    return cluster_nodes(remaining, join, score, max_size);
}

// ---- Cluster placement --------------------------------------------------------------

boost::optional<unsigned> pick_random_location(const std::vector<unsigned>& candidates, DYGR_DIE_INFO*) {
    // An empty list must be caught here, as size() - 1 would wrap around to a huge upper bound.
    if (candidates.empty()) return boost::none;
    std::random_device device;
    std::seed_seq seeds{device(), device(), device(), device(), device(), device()};
    // The engine is seeded anew from the random device on every pick, so placements are not
    // repeatable from run to run.
    std::mt19937 engine(seeds);
    std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
    return candidates[pick(engine)];
}

boost::optional<unsigned> pick_first_location(const std::vector<unsigned>& candidates, DYGR_DIE_INFO*) {
    if (candidates.empty()) return boost::none;
    return candidates.front();
}

// Prefers the block whose distance from (cx, cy) is closest to r. With centre (10, 10) and r = 5,
// block (13, 14) is at distance 5 and scores 0, while (10, 12) is at distance 2 and scores 3, so
// the first wins.
LOCATION_PICK pick_ring_location(int cx, int cy, int r) {
    return [cx, cy, r](const std::vector<unsigned>& candidates, DYGR_DIE_INFO* die) -> boost::optional<unsigned> {
        const DYGR_PLACE_INFO* place = die->get_place_info();
        boost::optional<unsigned> best;
        double best_value = 1000000;
        for (unsigned gid : candidates) {
            const DYGR_PLACE_LOCATION location = place->get_location_object(gid);
            const int dx = std::abs(location.get_x() - cx);
            const int dy = std::abs(location.get_y() - cy);
            const double value = std::abs(r - std::sqrt(static_cast<double>(dx * dx + dy * dy)));
            // The strict comparison keeps the earliest candidate among equals. With no candidates
            // best stays unset, which the caller reads as no location.
            if (value < best_value) {
                best_value = value;
                best = gid;
            }
        }
        return best;
    };
}

void print_cluster(const CLUSTER& cluster) {
    if (!fitx_debug_is_on()) return;
    std::map<int, const CDB_ATOM_NODE*> ordered(cluster.begin(), cluster.end());
    for (const auto& [sub, atom] : ordered)
        fitx_debug_print(2, "sublocation : %d, atom : %s (%d)", sub, atom->get_string_hpath().c_str(),
                         static_cast<int>(atom->get_id()));
}

// Only computes the assignment; atoms get their locations in apply_cluster_placement. A throw part
// way therefore leaves no cluster of this pass half placed.
CLUSTER_PLACEMENT place_clusters(const std::vector<CLUSTER>& clusters, const LOCATION_PICK& pick,
                                 const USED_BLOCKS& used, DEV_ELEMENT_ENUM kind,
                                 const std::vector<unsigned>& implementations, DYGR_DIE_INFO* die) {
    const DYGR_PLACE_INFO* place = die->get_place_info();
    // Each cluster's region once; smaller areas first, clustering order
    // among equals.
    std::vector<REGION> regions;
    regions.reserve(clusters.size());
    for (const CLUSTER& cluster : clusters) {
        boost::optional<REGION> region = get_cluster_region(cluster);
        KORVANE_CHECK_TEXT(region.is_initialized(), "Could not get region for cluster");
        regions.push_back(std::move(*region));
    }
    // Sorts indices instead of the clusters, so that clusters, regions and areas keep matching by
    // position.
    std::vector<std::size_t> order(clusters.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<std::int64_t> areas(clusters.size());
    for (std::size_t i = 0; i < areas.size(); ++i) areas[i] = get_region_area(regions[i]);
    // Confined clusters choose first because they have the fewest alternatives. If an unrestricted
    // cluster went first, it could use up the only block a small region contains.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return areas[a] < areas[b]; });

    // Free blocks of the kind and an allowed implementation; per distinct
    // region those inside it, kept as blocks are chosen.
    REGION_CANDIDATES blocks;
    for (DEV_GID gid : place->gids(kind)) {
        if (used.count(gid) != 0) continue;
        const DEV_PHYS_IMPL_ENUM impl = place->get_location_object(gid).get_phys_impl();
        if (std::find(implementations.begin(), implementations.end(), static_cast<unsigned>(impl)) !=
            implementations.end())
            blocks.gids.push_back(gid);
    }
    std::vector<std::pair<REGION, REGION_CANDIDATES>> by_region;
    // Returns a reference into by_region, which a later call may invalidate by growing the vector,
    // so the result is used at once and not kept.
    auto candidates_of = [&](const REGION& region) -> REGION_CANDIDATES& {
        for (auto& [r, c] : by_region)
            if (r == region) return c;
        REGION_CANDIDATES c;
        // Built from the blocks still free at this moment, so a list first needed late in the loop
        // already lacks the blocks chosen before.
        for (unsigned gid : blocks.gids) {
            const KTL::POINT<2, int> at(place->get_x(gid), place->get_y(gid));
            if (std::any_of(region.begin(), region.end(), [&](const auto& box) { return box.contains(at); }))
                c.gids.push_back(gid);
        }
        by_region.emplace_back(region, std::move(c));
        return by_region.back().second;
    };

    CLUSTER_PLACEMENT placement;
    for (std::size_t i : order) {
        const boost::optional<unsigned> chosen = pick(candidates_of(regions[i]).gids, die);
        if (!chosen) {
            if (fitx_debug_is_on()) {
                fitx_debug_print(2, "CLUSTER DEV TYPE: %s", dsym_enum_to_symbol(kind).cname());
                for (unsigned impl : implementations)
                    fitx_debug_print(2, "\tphys_impl: %s", dstr_get_debug_string(static_cast<DEV_PHYS_IMPL_ENUM>(impl)));
                print_cluster(clusters[i]);
            }
            throw COMMAND_ERROR("no free " + std::string(dsym_enum_to_symbol(kind).cname()) +
                                " location of an allowed implementation inside its region for the cluster of " +
                                names_of(clusters[i]) + "; nothing of this placement pass was placed");
        }
        placement[*chosen] = clusters[i];
        blocks.take(*chosen);
        // The chosen block has to leave the lists already built as well as the general one, since
        // regions can overlap and would offer it again.
        for (auto& [r, c] : by_region) c.take(*chosen);
    }
    // The map is keyed by block, so two clusters given the same block would overwrite each other
    // and show up here as a smaller count.
    KORVANE_CHECK_TEXT(placement.size() == clusters.size(), "placement.size() == clusters.size()");
    return placement;
}

void apply_cluster_placement(const CLUSTER_PLACEMENT& placement, DYGR_DIE_INFO* die) {
    const DYGR_PLACE_INFO* place = die->get_place_info();
    for (const auto& [block, cluster] : placement) {
        const int x = place->get_x(block);
        const int y = place->get_y(block);
        for (const auto& [sub, atom] : cluster) {
            // The block supplies x and y and the cluster's key serves as z. No element kind is
            // given; the kind stored with the atom is read back from the gid found.
            const DEV_GID gid = place->get_gid(DEV_ELEMENT_INVALID, x, y, sub);
            KORVANE_CHECK_TEXT(gid != DEV_ILLEGAL_GLOBAL_ID, "place_gid != DEV_ILLEGAL_GLOBAL_ID");
            set_atom_location(atom, LOCATION{gid, place->get_element(gid)});
        }
    }
}

// ---- Driver ---------------------------------------------------------------------

USED_BLOCKS collect_used_blocks(CDB_ATOM_NETLIST* netlist, DYGR_DIE_INFO* die) {
    const DYGR_PLACE_INFO* place = die->get_place_info();
    USED_BLOCKS used;
    for (const CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        boost::optional<LOCATION> location = get_current_location(atom);
        if (!location) location = get_constrained_location(atom, die);
        // One atom marks its whole block as used, so place_clusters does not add a cluster to a
        // partly filled block. Routing gids belong to no block and are ignored.
        if (location && dev_is_place_gid(location->gid)) used.insert(place->get_block_gid(location->gid));
    }
    return used;
}

ATOM_FILTER make_element_filter(DEV_ELEMENT_ENUM kind, FITCC_DEVICE* device, DYGR_DIE_INFO* die) {
    const DYGR_PLACE_INFO* place = die->get_place_info();
    const std::vector<DEV_GID> gids = place->gids(kind);
    // The first location of the kind stands in for all of them. If the device has none, the object
    // stays invalid and the filter rejects every atom.
    const DYGR_PLACE_LOCATION first = gids.empty() ? DYGR_PLACE_LOCATION() : place->get_location_object(gids.front());
    // The filter keeps the raw device and die pointers, so both must outlive it.
    return [kind, device, die, first](const CDB_ATOM_NODE* atom) {
        if (atom->is_port()) return false;
        // Evaluated at each call, so atoms placed by an earlier pass drop out of the later ones by
        // themselves.
        if (get_current_location(atom) || get_constrained_location(atom, die)) return false;
        if (!first.is_valid()) return false;
        // Accepts an atom if one of its compatible kinds is the wanted one, or if the sample
        // location can hold that kind.
        for (DEV_ELEMENT_ENUM c : device->get_compatible_element_enums(atom->get_wysiwyg_type()))
            if (c == kind || first.can_hold(c, 0, true)) return true;
        return false;
    };
}

void place_unplaced_atoms(CDB_ATOM_NETLIST* netlist, FITCC_DEVICE* device, DYGR_DIE_INFO* die, int size) {
    const DYGR_PLACE_INFO* place = die->get_place_info();
    const int width = place->get_nx();
    const int height = place->get_ny();
    const ATOM_FILTER lab = make_element_filter(DEV_ELEMENT_LAB, device, die);
    const ATOM_FILTER dsp = make_element_filter(DEV_ELEMENT_DSP, device, die);
    const ATOM_FILTER ram = make_element_filter(DEV_ELEMENT_RAM, device, die);
    const ATOM_FILTER lutram = make_element_filter(DEV_ELEMENT_LUTRAM, device, die);

    // One row of the pass table: which atoms take part, how they are joined and ordered, how many
    // a cluster may hold, and on which blocks the clusters go.
    struct PASS {
        ATOM_FILTER filter;
        CLUSTER_JOIN join;
        std::unique_ptr<CLUSTER_SCORE> score;
        int max_size;
        LOCATION_PICK pick;
        DEV_ELEMENT_ENUM kind;
        std::vector<unsigned> implementations;
    };
    // Needed before the first pass even though A2C_SCORE::start() reads the index again:
    // cluster_pass runs the in_a2c filter before it starts the score, and with an empty index that
    // filter would select nothing.
    read_a2c_index();
    const ATOM_FILTER in_a2c = [](const CDB_ATOM_NODE* atom) { return first_a2c_cluster(atom) >= 0; };
    // Virtual I/Os are held back from the legal-LAB pass and reach the last one, which spreads
    // them on a ring around the centre.
    const ATOM_FILTER not_virtual_io = [lab](const CDB_ATOM_NODE* atom) { return !is_virtual_io(atom) && lab(atom); };
    // Order matters, since each pass sees only the blocks the earlier ones left, and the last
    // catches LAB atoms the others did not place. The limits of 100 do not bind: join_group_slot
    // stops at 20 and join_ram_block at 40. For a 100 by 60 die the ring has centre (50, 30) and
    // radius 30.
    PASS passes[] = {
        {in_a2c, join_a2c_location, score_a2c_cluster(), 20, pick_random_location, DEV_ELEMENT_LAB,
         {DEV_PHYS_IMPL_LAB}},
        {not_virtual_io, join_lab_legal, score_region_overlap(), size, pick_random_location, DEV_ELEMENT_LAB,
         {DEV_PHYS_IMPL_LAB}},
        {lutram, join_group_slot, score_name_order(), 100, pick_first_location, DEV_ELEMENT_LAB, {DEV_PHYS_IMPL_MLAB}},
        {ram, join_ram_block, score_name_order(), 100, pick_first_location, DEV_ELEMENT_RAM_BLOCK,
         {DEV_PHYS_IMPL_RAM_SLICE}},
        {dsp, join_singleton, score_uniform(), 1, pick_first_location, DEV_ELEMENT_DSP, {1}},
        {lab, join_lab_singleton, score_uniform(), 1, pick_ring_location(width / 2, height / 2, std::min(width, height) / 2),
         DEV_ELEMENT_LAB, {DEV_PHYS_IMPL_LAB}},
    };
    // Seconds of each phase, for the benchmark's debug line.
    using CLOCK = std::chrono::steady_clock;
    const auto seconds_since = [](CLOCK::time_point start) {
        return std::chrono::duration<double>(CLOCK::now() - start).count();
    };
    double clustering = 0, cluster_placement = 0;
    int number = 0;
    for (PASS& pass : passes) {
        ++number;
        CLOCK::time_point start = CLOCK::now();
        const std::vector<CLUSTER> clusters = cluster_pass(netlist, pass.filter, pass.join, *pass.score, pass.max_size);
        clustering += seconds_since(start);
        start = CLOCK::now();
        // Collected again for every pass, so that blocks filled by the pass before are excluded.
        const USED_BLOCKS used = collect_used_blocks(netlist, die);
        // Throws when a cluster finds no block. The placements of earlier passes have been applied
        // by then and remain.
        const CLUSTER_PLACEMENT placement =
            place_clusters(clusters, pass.pick, used, pass.kind, pass.implementations, die);
        apply_cluster_placement(placement, die);
        cluster_placement += seconds_since(start);
        FITX_DEBUG("FITX::place_unplaced_atoms: pass %d placed %d clusters", number,
                   static_cast<int>(placement.size()));
    }

    const CLOCK::time_point start = CLOCK::now();
    std::vector<CDB_ATOM_NODE*> unplaced;
    // First fit for whatever the passes left over. What it could place is applied before the check
    // below, so those atoms keep their locations even when the command ends in an error.
    apply_placements(place_nodes(netlist, device, die, &unplaced), die);
    if (fitx_debug_is_on())
        fitx_debug_print(1, "FITX::place_unplaced_atoms: clustering %.3f s, cluster placement %.3f s, first-fit %.3f s",
                         clustering, cluster_placement, seconds_since(start));
    if (unplaced.empty()) return;
    std::string names;
    // At most five names are listed: with seven atoms left, the message gives the count 7, five
    // paths and a closing ", ...".
    const std::size_t shown = std::min<std::size_t>(unplaced.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) names += (i ? ", " : "") + unplaced[i]->get_string_hpath();
    throw COMMAND_ERROR(std::to_string(unplaced.size()) +
                        " atoms were left unplaced, their first compatible location kind being full: " + names +
                        (shown < unplaced.size() ? ", ..." : ""));
}

}  // namespace FITX

// Everything required is looked up before any atom is touched, so a missing netlist or device
// changes nothing. Failures leave as COMMAND_ERROR; the return value is true whenever the call
// returns.
bool FITX::place_unplaced_auto() {
    GEN_PROFILER profile("FITX", "FIX::place_unplaced_auto", NO_LINE);
    FITCC_ENV* env = require_env();
    DYGR_DIE_INFO* die = require_die_info(require_device());
    CDB_ATOM_NETLIST* netlist = require_netlist(env);
    FITCC_DEVICE* device = env->get_device();
    if (device == nullptr) throw COMMAND_ERROR("the fitter environment has no device");
    // The 6 is the largest number of atoms in a cluster of the legal-LAB pass; the other passes
    // have limits of their own.
    place_unplaced_atoms(netlist, device, die, 6);
    return true;
}
