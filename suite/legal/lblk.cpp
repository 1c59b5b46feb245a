#include "suite/legal/lblk.h"

#include <algorithm>
#include <map>
#include <memory>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/fit/fitcc.h"

namespace {

struct LBLK_STATE {
    CDB_ATOM_NETLIST* netlist = nullptr;
    const DEV_DEVICE* device = nullptr;
    std::map<std::uint32_t, std::unique_ptr<LBLK_RULES>> rules;  // by block implementation
};

}  // namespace

void LBLK_TX_ON_ATOMS::add_atom(CDB_ATOM_NODE* atom, int sub) {
    for (ENTRY& e : m_entries)
        if (e.atom == atom) {
            e.sub = sub;
            return;
        }
    m_entries.push_back({atom, sub});
}

bool LBLK_LAB::is_supported() { return suite::record_bool("LBLK_LAB::is_supported", true); }

bool LBLK_LAB::initialize() { return suite::record_bool("LBLK_LAB::initialize", true); }

void LBLK_LAB::initialize_cache(CDB_ATOM_NETLIST* netlist) { suite::world_slot<LBLK_STATE>().netlist = netlist; }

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
    std::vector<CDB_ATOM_NODE*> atoms(static_cast<std::size_t>(sites), nullptr);
    auto holds = [&](int sub, const CDB_ATOM_NODE* atom) {
        return sub >= 0 && sub < sites && atoms[static_cast<std::size_t>(sub)] == nullptr &&
               LALE_ENGINE::position_holds(sub % LALE_ENGINE::SITES, atom);
    };
    for (const auto& e : entries) {
        if (e.atom == nullptr || e.sub < 0) continue;
        if (!holds(e.sub, e.atom))
            return fail(LBLK_RULE::SITE_KIND,
                        cdb_atom_label(e.atom) + " cannot take sub-location " + std::to_string(e.sub));
        atoms[static_cast<std::size_t>(e.sub)] = e.atom;
    }
    std::string why;
    LBLK_RULE rule = rules->check(atoms.data(), sites, &why);
    if (rule != LBLK_RULE::NONE) return fail(rule, why);
    for (const auto& e : entries) {
        if (e.atom == nullptr || e.sub >= 0) continue;
        // A register tries the half-ALE of the LUT that drives it first.
        std::vector<int> order;
        if (e.atom->is_ff()) {
            const CDB_ATOM_ITERM* d = e.atom->get_input_term_by_type(CDB_IPORT_D, 0);
            const CDB_ATOM_OTERM* s = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
            auto at = s ? std::find(atoms.begin(), atoms.end(), s->get_node()) : atoms.end();
            if (at != atoms.end()) {
                const int lut = static_cast<int>(at - atoms.begin());
                if (LALE_ENGINE::is_lut_position(lut % LALE_ENGINE::SITES)) order = {lut + 1, lut + 2};
            }
        }
        for (int sub = 0; sub < sites; ++sub) order.push_back(sub);
        bool placed = false;
        for (int sub : order) {
            if (!holds(sub, e.atom)) continue;
            atoms[static_cast<std::size_t>(sub)] = e.atom;
            rule = rules->check(atoms.data(), sites, &why);
            if (rule == LBLK_RULE::NONE) {
                placed = true;
                break;
            }
            atoms[static_cast<std::size_t>(sub)] = nullptr;
        }
        if (!placed)
            return fail(rule == LBLK_RULE::NONE ? LBLK_RULE::SITE_KIND : rule,
                        cdb_atom_label(e.atom) + " finds no sub-location" + (why.empty() ? "" : ": " + why));
    }
    m_atoms = std::move(atoms);
    m_rule = LBLK_RULE::NONE;
    m_reason.clear();
    return true;
}

int LBLK_LAB::get_atom_location(const CDB_ATOM_NODE* atom, int fallback) const {
    auto it = std::find(m_atoms.begin(), m_atoms.end(), atom);
    return (atom == nullptr || it == m_atoms.end()) ? fallback : static_cast<int>(it - m_atoms.begin());
}
