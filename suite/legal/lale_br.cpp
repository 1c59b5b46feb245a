/*
 * Judges whether the atoms gathered in a LALE_BR_ARGS can share one ALE and returns a verdict with
 * its reason. The caller fills the arguments first and passes them to run, which finds the block
 * type and ALE the atoms stand in and hands the six places to an engine built for that type. Those
 * engines sit in a world slot and serve later runs on the same device. An engine without a device
 * checks the atoms by its own rules.
 */
#include "suite/legal/lale_br.h"

#include <memory>
#include <vector>

#include "h/korvane_check_sys.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dev_part_manager.h"

namespace {

// Each half of an ALE is a LUT place followed by its two register places, so LUT index 1 goes to
// place 3 and register index 2 to place 4.
constexpr int LUT_PLACES[LALE_ENGINE::LUTS_PER_ALE] = {0, 3};
constexpr int REGISTER_PLACES[LALE_ENGINE::REGISTERS_PER_ALE] = {1, 2, 4, 5};

// The rules of each block type of the device, made on first use.
struct LALE_BR_STATE {
    const DEV_DEVICE* device = nullptr;
    std::vector<std::unique_ptr<LALE_ENGINE>> by_type;
};

const LALE_ENGINE& rules_of_type(const DEV_DEVICE* device, std::size_t type) {
    LALE_BR_STATE& state = suite::world_slot<LALE_BR_STATE>();
    const DEV_DEVICE_DATA& d = device->data();
    // A type index means something within one device alone, so engines of another device are
    // dropped before the index is used. References returned earlier end here.
    if (state.device != device) {
        state.by_type.clear();
        state.device = device;
    }
    // Engines are held by pointer, so a resize of the vector leaves references to them valid.
    if (state.by_type.size() < d.tile_types.size()) state.by_type.resize(d.tile_types.size());
    std::unique_ptr<LALE_ENGINE>& rules = state.by_type[type];
    if (rules == nullptr) rules = std::make_unique<LALE_ENGINE>(d.tile_types[type]);
    return *rules;
}

// The block type and ALE a placed atom stands in; false for an atom that is
// not at a site of the device.
bool ale_of(const DEV_DEVICE_DATA& d, const CDB_ATOM_NODE* atom, std::size_t* type, int* ale) {
    const std::uint32_t gid = atom->get_location_index();
    // The range test comes before gid_sub is indexed. On false the outputs stay as the caller set
    // them.
    if (!dev_is_place_gid(gid) || gid >= d.gid_count() || d.gid_sub[gid] == 0xFFFF) return false;
    // The block's position gives its type, and the sub-location divided by the six sites gives the
    // ALE: sub-location 13 is in ALE 2.
    const DEV_GID block = d.gid_block[gid];
    *type = d.tile_type[d.tile_index(d.gid_x[block], d.gid_y[block])];
    *ale = d.gid_sub[gid] / LALE_ENGINE::SITES;
    return true;
}

// The first LAB-kind block type of the device with ALEs.
bool first_ale_type(const DEV_DEVICE_DATA& d, std::size_t* type) {
    for (std::size_t t = 0; t < d.tile_types.size(); ++t)
        if (d.tile_types[t].block_element == DEV_ELEMENT_LAB && d.tile_types[t].block_impl == DEV_PHYS_IMPL_LAB) {
            *type = t;
            return true;
        }
    return false;
}

}  // namespace

// ---- the engine ----------------------------------------------------------------------

LALE_ENGINE* LALE_ENGINE::create(DEV_FAMILY_ENUM family, DEV_DEVICE_ENUM base_device) {
    if (family != 28 && family != 48) return nullptr;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) return nullptr;
    const DEV_BASIC_INFO* info = device->get_basic_info();
    if (info->get_base_family_enum() != family) return nullptr;
    DEV_DEVICE_ENUM own = DEV_PART_MANAGER::get_base_device_of(info->get_device_enum());
    if (own == DEV_DEVICE_INVALID) own = info->get_device_enum();
    if (own != base_device) return nullptr;
    auto* engine = new LALE_ENGINE();
    engine->m_device = device;
    engine->m_ledger.on = true;
    suite::ledger_add("LALE_ENGINE", engine);
    return engine;
}

LALE_ENGINE::~LALE_ENGINE() {
    if (m_ledger.on) suite::ledger_remove("LALE_ENGINE", this);
}

LALE_BR_RESULT* LALE_ENGINE::run(const LALE_BR_ARGS& args) const {
    const CDB_ATOM_NODE* atoms[SITES];
    bool any = false;
    for (int p = 0; p < SITES; ++p) {
        atoms[p] = args.get_atom(p);
        any = any || atoms[p] != nullptr;
    }
    // A doubled place has kept its first atom alone, so the rules below would not see the second;
    // this must be answered before them.
    if (args.get_doubled_place() >= 0)
        return new LALE_BR_RESULT(LBLK_RULE::SITE_KIND,
                                  "ALE place " + std::to_string(args.get_doubled_place()) + " holds two atoms");
    if (!any) return new LALE_BR_RESULT(LBLK_RULE::NONE, "");
    const LALE_ENGINE* rules = this;
    int ale = 0;
    if (m_device != nullptr) {
        const DEV_DEVICE_DATA& d = m_device->data();
        std::size_t type = 0;
        bool found = false;
        // The first atom in place order that has a site settles block type and ALE for the whole
        // set.
        for (int p = 0; p < SITES && !found; ++p)
            if (atoms[p] != nullptr) found = ale_of(d, atoms[p], &type, &ale);
        // Atoms that are not placed yet are judged as if they stood in ALE 0 of the first LAB
        // type.
        if (!found) {
            ale = 0;
            found = first_ale_type(d, &type);
        }
        rules = found ? &rules_of_type(m_device, type) : nullptr;
    }
    if (rules == nullptr || ale >= rules->get_ale_count())
        return new LALE_BR_RESULT(LBLK_RULE::SITE_KIND, "the atoms stand in no ALE");
    std::string why;
    const LBLK_RULE rule = rules->check(ale, atoms, &why);
    // The text is dropped for a legal ALE, whatever check left in it.
    return new LALE_BR_RESULT(rule, rule == LBLK_RULE::NONE ? std::string() : why);
}

// ---- arguments -----------------------------------------------------------------------

LALE_BR_ARGS::LALE_BR_ARGS(int sites) {
    KORVANE_CHECK_TEXT_IN("SUITE", sites == LALE_ENGINE::SITES, "sites == LALE_ENGINE::SITES");
    suite::ledger_add("LALE_BR_ARGS", this);
}

LALE_BR_ARGS::~LALE_BR_ARGS() { suite::ledger_remove("LALE_BR_ARGS", this); }

void LALE_BR_ARGS::set_option(LALE_BR_OPTION option, bool on) {
    KORVANE_CHECK_TEXT_IN("SUITE", option < LALE_BR_OPTION_COUNT, "option");
    m_options[option] = on;
}

bool LALE_BR_ARGS::get_option(LALE_BR_OPTION option) const {
    // Unlike in set_option, an out-of-range option reads as off instead of failing a check.
    return option < LALE_BR_OPTION_COUNT && m_options[option];
}

void LALE_BR_ARGS::put(const CDB_ATOM_NODE* atom, int place) {
    // With A and then B added at LUT index 1, place 3 keeps A and m_doubled becomes 3. Later
    // clashes leave m_doubled alone, so the first one is reported.
    if (m_atoms[place] != nullptr) {
        if (m_doubled < 0) m_doubled = place;
        return;
    }
    m_atoms[place] = atom;
}

void LALE_BR_ARGS::add_lut_node(const CDB_ATOM_NODE* atom, int index) {
    KORVANE_CHECK_TEXT_IN("SUITE", index >= 0 && index < LALE_ENGINE::LUTS_PER_ALE, "lut index");
    put(atom, LUT_PLACES[index]);
}

void LALE_BR_ARGS::add_ff_node(const CDB_ATOM_NODE* atom, int index) {
    KORVANE_CHECK_TEXT_IN("SUITE", index >= 0 && index < LALE_ENGINE::REGISTERS_PER_ALE, "ff index");
    put(atom, REGISTER_PLACES[index]);
}

void LALE_BR_ARGS::populate_from_a2c(const A2C_INTERFACE* a2c) { m_populated = a2c != nullptr; }

const CDB_ATOM_NODE* LALE_BR_ARGS::get_atom(int place) const {
    return place >= 0 && place < LALE_ENGINE::SITES ? m_atoms[place] : nullptr;
}

// ---- results -------------------------------------------------------------------------

LALE_BR_RESULT::LALE_BR_RESULT(LBLK_RULE rule, std::string reason) : m_rule(rule), m_reason(std::move(reason)) {
    suite::ledger_add("LALE_BR_RESULT", this);
}

LALE_BR_RESULT::~LALE_BR_RESULT() { suite::ledger_remove("LALE_BR_RESULT", this); }
