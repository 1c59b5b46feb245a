/*
 * Decides whether a cluster of atoms fits one LAB block and finds a sub-location for those that
 * come without one. A caller fills a transaction, and apply seats the fixed atoms, has the block
 * rules check them together, then tries places for the rest one by one. Rules by block type and
 * what was read of the atoms live in a shared world slot; initialize_cache has to name a netlist
 * before apply uses the stored atom data.
 */
#include "suite/legal/lblk.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/fit/fitcc.h"

namespace {

// What the rules read of an atom, kept while its netlist is unchanged.
struct LBLK_VIEW {
    std::uint64_t cookie = 0;  // of the atom's netlist when taken
    LALE_ATOM view;
};

struct LBLK_STATE {
    CDB_ATOM_NETLIST* netlist = nullptr;
    std::uint64_t cookie = 0;
    const DEV_DEVICE* device = nullptr;
    std::map<std::uint32_t, std::unique_ptr<LBLK_RULES>> rules;  // by block implementation
    std::unordered_map<const CDB_ATOM_NODE*, LBLK_VIEW> views;
};

const LALE_ATOM& view_of(LBLK_STATE& state, const CDB_ATOM_NODE* atom) {
    const CDB_ATOM_NETLIST* netlist = atom->get_parent_netlist();
    const std::uint64_t cookie = netlist != nullptr ? netlist->get_cookie() : 0;
    auto [it, fresh] = state.views.try_emplace(atom);
    // An entry is read anew when the netlist's cookie differs from the one stored, so an edit
    // between two calls is picked up without clearing the map.
    if (fresh || it->second.cookie != cookie) it->second = LBLK_VIEW{cookie, LALE_ATOM(atom)};
    return it->second.view;
}

}  // namespace

void LBLK_TX_ON_ATOMS::add_atom(CDB_ATOM_NODE* atom, int sub) {
    for (ENTRY& e : m_entries)
        if (e.atom == atom) {
            // The entry keeps its rank in the list, and apply seats free atoms in that order.
            e.sub = sub;
            return;
        }
    m_entries.push_back({atom, sub});
}

bool LBLK_LAB::is_supported() { return suite::record_bool("LBLK_LAB::is_supported", true); }

bool LBLK_LAB::initialize() { return suite::record_bool("LBLK_LAB::initialize", true); }

void LBLK_LAB::initialize_cache(CDB_ATOM_NETLIST* netlist) {
    // Rebuilt only after the netlist changed (or another one is given).
    LBLK_STATE& state = suite::world_slot<LBLK_STATE>();
    const std::uint64_t cookie = netlist != nullptr ? netlist->get_cookie() : 0;
    if (state.netlist == netlist && state.cookie == cookie) return;
    state.views.clear();
    state.netlist = netlist;
    state.cookie = cookie;
}

const LBLK_RULES* suite::lblk_rules_of_current_device(std::uint32_t block_impl) {
    // The current device, else the bound design's.
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr && !fitcc_current_design().part.empty()) device = DMGR_UTILITY::create_device(fitcc_current_design().part);
    if (device == nullptr) return nullptr;
    LBLK_STATE& state = suite::world_slot<LBLK_STATE>();
    if (state.device != device) {
        state.rules.clear();
        state.device = device;
    }
    auto it = state.rules.find(block_impl);
    if (it == state.rules.end()) {
        std::unique_ptr<LBLK_RULES> made;
        for (const DEV_TILE_TYPE& t : device->data().tile_types)
            if (t.block_element == DEV_ELEMENT_LAB && t.block_impl == block_impl) {
                made = std::make_unique<LBLK_RULES>(t);
                break;
            }
        // A missing block type is stored as null, so the tile types are searched once for it.
        it = state.rules.emplace(block_impl, std::move(made)).first;
    }
    return it->second.get();
}

bool LBLK_LAB::apply(const LBLK_TX_ON_ATOMS& tx, const LBLK_OPTS& options) {
    (void)options;
    const auto& entries = tx.get_entries();
    const bool lutram = std::any_of(entries.begin(), entries.end(), [](const LBLK_TX_ON_ATOMS::ENTRY& e) {
        return e.atom != nullptr && e.atom->is_lutram();
    });
    const LBLK_RULES* rules = suite::lblk_rules_of_current_device(lutram ? DEV_PHYS_IMPL_MLAB : DEV_PHYS_IMPL_LAB);
    auto fail = [&](LBLK_RULE rule, std::string reason) {
        m_rule = rule;
        m_reason = std::move(reason);
        return false;
    };
    if (rules == nullptr) return fail(LBLK_RULE::SITE_KIND, "the device has no such LAB block");
    const int sites = rules->get_site_count();
    LBLK_STATE& state = suite::world_slot<LBLK_STATE>();
    std::vector<LALE_ATOM> views;
    views.reserve(entries.size());
    for (const auto& e : entries) {
        if (e.atom != nullptr && state.netlist != nullptr)
            views.push_back(view_of(state, e.atom));
        else
            views.emplace_back(e.atom);
    }
    std::vector<CDB_ATOM_NODE*> atoms(static_cast<std::size_t>(sites), nullptr);
    std::vector<const LALE_ATOM*> at(static_cast<std::size_t>(sites), nullptr);
    // The place must exist, be free and suit the atom's kind. Sub-location 9 is tested as place 3
    // of its ALE, since 9 % 6 is 3.
    auto holds = [&](int sub, const LALE_ATOM& atom) {
        return sub >= 0 && sub < sites && at[static_cast<std::size_t>(sub)] == nullptr &&
               LALE_ENGINE::position_holds(sub % LALE_ENGINE::SITES, atom);
    };
    // Fixed atoms are seated before the rules run, so they are judged as a group. Two atoms given
    // the same sub-location fail here, because the second finds it taken.
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const auto& e = entries[k];
        if (e.atom == nullptr || e.sub < 0) continue;
        if (!holds(e.sub, views[k]))
            return fail(LBLK_RULE::SITE_KIND,
                        cdb_atom_label(e.atom) + " cannot take sub-location " + std::to_string(e.sub));
        atoms[static_cast<std::size_t>(e.sub)] = e.atom;
        at[static_cast<std::size_t>(e.sub)] = &views[k];
    }
    std::string why;
    LBLK_RULE rule = rules->check(at.data(), sites, &why);
    if (rule != LBLK_RULE::NONE) return fail(rule, why);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const auto& e = entries[k];
        if (e.atom == nullptr || e.sub >= 0) continue;
        // A register tries the half-ALE of the LUT that drives it first.
        std::vector<int> order;
        // With the driving LUT at sub-location 9, the order begins 10, 11 and then runs from 0
        // upwards; those two come up again in the sweep, which merely repeats a refusal.
        if (views[k].reg && views[k].d != nullptr) {
            auto driver = std::find(atoms.begin(), atoms.end(), views[k].d->get_node());
            if (driver != atoms.end()) {
                const int lut = static_cast<int>(driver - atoms.begin());
                if (LALE_ENGINE::is_lut_position(lut % LALE_ENGINE::SITES)) order = {lut + 1, lut + 2};
            }
        }
        for (int sub = 0; sub < sites; ++sub) order.push_back(sub);
        bool placed = false;
        for (int sub : order) {
            if (!holds(sub, views[k])) continue;
            // The atom is seated on trial, since check judges the whole block, and is taken out
            // again when refused. A place once accepted is not reconsidered for later atoms, so
            // the order of the entries can decide the outcome.
            at[static_cast<std::size_t>(sub)] = &views[k];
            rule = rules->check(at.data(), sites, &why);
            if (rule == LBLK_RULE::NONE) {
                atoms[static_cast<std::size_t>(sub)] = e.atom;
                placed = true;
                break;
            }
            at[static_cast<std::size_t>(sub)] = nullptr;
        }
        // The rule is still NONE when no place was free and of the right kind, so check did not
        // run for this atom; SITE_KIND is reported then.
        if (!placed)
            return fail(rule == LBLK_RULE::NONE ? LBLK_RULE::SITE_KIND : rule,
                        cdb_atom_label(e.atom) + " finds no sub-location" + (why.empty() ? "" : ": " + why));
    }
    // The placement is stored once no atom is left without a place, so a failed apply keeps the
    // former one.
    m_atoms = std::move(atoms);
    m_rule = LBLK_RULE::NONE;
    m_reason.clear();
    return true;
}

int LBLK_LAB::get_atom_location(const CDB_ATOM_NODE* atom, int fallback) const {
    auto it = std::find(m_atoms.begin(), m_atoms.end(), atom);
    // Free sub-locations hold null, so a null atom would match one of them without the explicit
    // test.
    return (atom == nullptr || it == m_atoms.end()) ? fallback : static_cast<int>(it - m_atoms.begin());
}
