/*
 * Numbers the blocks of a device as chip-model instances and translates between place gids,
 * routing gids and those instance ids. A port value goes through the route info to a block gid and
 * then through m_of to an instance, while m_blocks leads back from an instance to its block. The
 * manager, the installed bundle and the shared utilities sit in one world slot, and chips and
 * devices are found again by part number. dbcm_load_bundle runs the whole chain: part name,
 * record, chip, then a bundle around the netlist.
 */
#include "suite/dev/dbcm.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/sym/dstr.h"

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative char values.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Members are destroyed in reverse order, so the bundle, which points into a chip, goes before the
// manager that owns the chips.
struct DBCM_WORLD {
    std::unique_ptr<DBCM_DB_MANAGER> manager;
    std::unique_ptr<DBCM_BUNDLE> bundle;
    // Shared device utilities by (die, device), while a holder keeps them.
    std::map<std::pair<const void*, const void*>, std::weak_ptr<CUT_DEV_DYGR_DBCM_UTIL>> utils;
};

DBCM_WORLD& dbcm_world() { return suite::world_slot<DBCM_WORLD>(); }

const DYGR_ROUTE_INFO* route_info_of(const DEV_DEVICE* device) { return device ? device->get_route_info() : nullptr; }

}  // namespace

// ---- chip model ----------------------------------------------------------------

DBCM_TREE::DBCM_TREE(const DEV_DEVICE* device) : m_device(device) {
    // A null device leaves both tables empty, and the lookups below then answer INVALID, an
    // illegal gid or an empty string.
    if (device == nullptr) return;
    const DEV_DEVICE_DATA& d = device->data();
    // Ids follow ascending gid order, and sub 0xFFFF marks a block. If gids 0 and 5 are blocks and
    // 1 to 4 are sites, the blocks become instances 0 and 1 and m_of holds 0->0 and 5->1.
    for (std::uint32_t gid = 0; gid < d.gid_count(); ++gid)
        if (d.gid_sub[gid] == 0xFFFF) {
            m_of.emplace(gid, static_cast<std::uint32_t>(m_blocks.size()));
            m_blocks.push_back(static_cast<DEV_GID>(gid));
        }
}

std::uint32_t DBCM_TREE::get_instance_id(DEV_GID place_gid) const {
    if (m_device == nullptr) return INVALID;
    const DEV_DEVICE_DATA& d = m_device->data();
    // The range test must come before gid_block is indexed with the gid.
    if (place_gid == DEV_ILLEGAL_GLOBAL_ID || place_gid >= d.gid_count()) return INVALID;
    // Going through gid_block folds a site into its block, so both give the same instance id.
    auto it = m_of.find(static_cast<std::uint32_t>(d.gid_block[place_gid]));
    return it == m_of.end() ? INVALID : it->second;
}

std::uint32_t DBCM_TREE::find_instance(const std::string& name) const {
    if (m_device == nullptr) return INVALID;
    DEV_LOCATION_PARSE parse;
    if (!m_device->get_die_info()->parse_location(name, &parse) || parse.kind != 1) return INVALID;
    const std::uint32_t instance = get_instance_id(parse.gid);
    // A site's location parses with kind 1 as well and would fold into its block here. Comparing
    // the block's own name with the text lets only the block's name through, in either case of
    // letters.
    return instance != INVALID && lower(get_instance_name(instance)) == lower(name) ? instance : INVALID;
}

DEV_GID DBCM_TREE::get_block_gid(std::uint32_t instance) const {
    // The bound also catches INVALID, so callers may pass the result of a failed lookup straight
    // in.
    return instance < m_blocks.size() ? m_blocks[instance] : DEV_ILLEGAL_GLOBAL_ID;
}

std::string DBCM_TREE::get_instance_name(std::uint32_t instance) const {
    const DEV_GID block = get_block_gid(instance);
    // A legal block gid implies a non-null m_device, since m_blocks is filled only from a device.
    return block == DEV_ILLEGAL_GLOBAL_ID ? std::string() : m_device->get_place_info()->get_name(block);
}

std::uint32_t DBCM_TREE::get_port_instance_id(std::uint32_t port) const {
    const DYGR_ROUTE_INFO* route = route_info_of(m_device);
    DEV_GID block = DEV_ILLEGAL_GLOBAL_ID;
    // Only the block is asked for; null is passed for the outputs that are not needed.
    if (route == nullptr || !route->get_port_info(static_cast<DEV_GID>(port), &block, nullptr, nullptr)) return INVALID;
    return get_instance_id(block);
}

std::string DBCM_TREE::get_icd_port_name(std::uint32_t port) const {
    const DYGR_ROUTE_INFO* route = route_info_of(m_device);
    std::string name;
    if (route == nullptr || !route->get_port_info(static_cast<DEV_GID>(port), nullptr, nullptr, &name)) return "";
    return name;
}

std::uint32_t DBCM_TREE::find_port(std::uint32_t instance, const std::string& icd_name) const {
    const DYGR_ROUTE_INFO* route = route_info_of(m_device);
    const DEV_GID block = get_block_gid(instance);
    if (route == nullptr || block == DEV_ILLEGAL_GLOBAL_ID) return INVALID;
    const DEV_GID gid = route->get_block_icd_port_gid(block, 3, icd_name.c_str());
    // The illegal gid is translated rather than cast, because callers of the tree test ids against
    // INVALID.
    return gid == DEV_ILLEGAL_GLOBAL_ID ? INVALID : static_cast<std::uint32_t>(gid);
}

// ---- intent instances and their locations ----
std::uint32_t DBCM_TREE::get_intent_instance(std::uint32_t instance) const {
    return instance < m_blocks.size() ? instance : INVALID;
}

std::string DBCM_TREE::get_intent_instance_name(std::uint32_t intent) const { return get_instance_name(intent); }

bool DBCM_TREE::get_location(const std::string& name, LOCATION* location) const {
    // An unknown name becomes INVALID and then an illegal gid, so this one test covers it before
    // location is written.
    const DEV_GID block = get_block_gid(find_instance(name));
    if (block == DEV_ILLEGAL_GLOBAL_ID) return false;
    const DYGR_PLACE_INFO* place = m_device->get_place_info();
    location->x = place->get_x(block);
    location->y = place->get_y(block);
    location->index = 0;  // an instance is a tile's block, the first place block there
    return true;
}
// ---- end intent instances and their locations ----

DEV_PART_ENUM DBCM_DEVICE::get_part_enum() const {
    return m_device ? m_device->get_basic_info()->get_part_enum() : DEV_PART_INVALID;
}

// ---- manager -------------------------------------------------------------------

DBCM_DB_MANAGER* DBCM_DB_MANAGER::get_or_create_instance() {
    DBCM_WORLD& w = dbcm_world();
    if (!w.manager) {
        w.manager = std::make_unique<DBCM_DB_MANAGER>();
        // Journalled only when the manager is made, so later calls leave no trace, unlike
        // create_instance, which journals each call.
        suite::record("DBCM_DB_MANAGER::get_or_create_instance");
    }
    return w.manager.get();
}

DBCM_DB_MANAGER* DBCM_DB_MANAGER::get_instance() { return dbcm_world().manager.get(); }

DBCM_DB_MANAGER* DBCM_DB_MANAGER::create_instance(const std::string& name) {
    suite::record("DBCM_DB_MANAGER::create_instance", name);
    DBCM_WORLD& w = dbcm_world();
    if (!w.manager) w.manager = std::make_unique<DBCM_DB_MANAGER>();
    return w.manager.get();
}

DBCM_CHIP* DBCM_DB_MANAGER::read_or_create_chip(DEV_PART_ENUM part) {
    // The first chip whose device has this part number is reused, and the journal gets one entry
    // whether the chip is found, made or refused.
    for (const auto& chip : m_chips)
        if (chip->get_device()->get_part_enum() == part) {
            suite::record("DBCM_DB_MANAGER::read_or_create_chip", chip->get_device()->get_dev_device()->get_part_name());
            return chip.get();
        }
    const DBCM_DEVICE* device = load_device(part);
    suite::record("DBCM_DB_MANAGER::read_or_create_chip",
                  device ? device->get_dev_device()->get_part_name() : std::string("unknown"));
    return device ? create_chip(device) : nullptr;
}

const DBCM_DEVICE* DBCM_DB_MANAGER::load_device(DEV_PART_ENUM part) {
    for (const auto& device : m_devices)
        if (device->get_part_enum() == part) return device.get();
    // Building the device may change the current one; keep it as it was.
    DEV_DEVICE* current = DMGR_UTILITY::get_current_device();
    DEV_DEVICE* device = DMGR_UTILITY::create_device(part);
    // With no earlier current device there is nothing to put back, and the device just created
    // stays current.
    if (current != nullptr) DMGR_UTILITY::set_current_device(current);
    if (device == nullptr) return nullptr;
    // Each device has its own allocation, so the raw pointers held by chips stay valid when the
    // vector grows.
    m_devices.push_back(std::make_unique<DBCM_DEVICE>(device));
    return m_devices.back().get();
}

const DBCM_DEVICE* U2B2_DEVICE_LOADER::load_bcm_device(DEV_PART_ENUM part) {
    const DBCM_DEVICE* device = DBCM_DB_MANAGER::get_or_create_instance()->load_device(part);
    suite::record("U2B2_DEVICE_LOADER::load_bcm_device",
                  device ? device->get_dev_device()->get_part_name() : std::string("unknown"));
    return device;
}

U2B2_DEVICE_LOADER* u2b2_device_loader() {
    // The loader holds no data, so one object can serve all worlds; the devices come from the
    // current world's manager.
    static U2B2_DEVICE_LOADER loader;
    return &loader;
}

// Does not look for an existing chip of the same part. The chip keeps only a pointer, so the
// caller's device must outlive it.
DBCM_CHIP* DBCM_DB_MANAGER::create_chip(const DBCM_DEVICE* device) {
    m_chips.push_back(std::make_unique<DBCM_CHIP>(device));
    return m_chips.back().get();
}

// ---- bundle --------------------------------------------------------------------

DBCM_BUNDLE::DBCM_BUNDLE(DBCM_CHIP* chip, CDB_ATOM_NETLIST* netlist, U2B2_PORT_MAP_DB* port_map_db)
    : m_chip(chip), m_netlist(netlist), m_port_map_db(port_map_db) {
    // m_port_map_db is the pointer readers use in both cases; m_own_db is set only when the bundle
    // must delete the database itself.
    if (m_port_map_db == nullptr) {
        m_own_db = std::make_unique<U2B2_PORT_MAP_DB>();
        m_port_map_db = m_own_db.get();
    }
}

DBCM_BUNDLE::~DBCM_BUNDLE() = default;

DBCM_BUNDLE* DBCM_BUNDLE_SINGLETON::get_bundle() {
    DBCM_WORLD* w = suite::world().find<DBCM_WORLD>();
    return w ? w->bundle.get() : nullptr;
}

void DBCM_BUNDLE_SINGLETON::create_instance(DBCM_BUNDLE* bundle) {
    const DBCM_DEVICE* device = bundle ? bundle->get_device() : nullptr;
    suite::record("DBCM_BUNDLE_SINGLETON::create_instance",
                  device && device->get_dev_device() ? device->get_dev_device()->get_part_name() : std::string("null"));
    // The bundle must come from new and must not be the one already installed, since reset deletes
    // the former object.
    dbcm_world().bundle.reset(bundle);
}

void DBCM_BUNDLE_SINGLETON::destroy_instance() {
    suite::record("DBCM_BUNDLE_SINGLETON::destroy_instance");
    if (DBCM_WORLD* w = suite::world().find<DBCM_WORLD>()) w->bundle.reset();
}

// ---- device utility ------------------------------------------------------------

CUT_DEV_DYGR_DBCM_UTIL::CUT_DEV_DYGR_DBCM_UTIL(DYGR_DIE_INFO* die, const DBCM_DEVICE* device)
    : m_die(die), m_device(device) {}

DEV_GID CUT_DEV_DYGR_DBCM_UTIL::get_top_level_dygr_port_gid(std::uint32_t port) const {
    const DYGR_ROUTE_INFO* route = m_die ? m_die->get_route_info() : nullptr;
    // Port ids and routing gids share one numbering, so the value is only checked against this die
    // and then returned unchanged.
    if (route == nullptr || !route->get_port_info(static_cast<DEV_GID>(port), nullptr, nullptr, nullptr))
        return DEV_ILLEGAL_GLOBAL_ID;
    return static_cast<DEV_GID>(port);
}

std::uint32_t CUT_DEV_DYGR_DBCM_UTIL::get_top_level_dbcm_instance_id(DEV_GID place_gid) const {
    if (m_device == nullptr) return DBCM_TREE::INVALID;
    // The illegal gid is kept out of this branch and gets its INVALID from get_instance_id below.
    if ((place_gid & 0x80000000u) != 0 && place_gid != DEV_ILLEGAL_GLOBAL_ID) {
        const DYGR_ROUTE_INFO* route = m_die != nullptr ? m_die->get_route_info() : nullptr;
        const DYGR_ROUTE_ELEMENT* element = route ? route->get_route_element(place_gid) : nullptr;
        const DEV_DEVICE* device = m_device->get_tree()->get_dev_device();
        if (element == nullptr || device == nullptr) return DBCM_TREE::INVALID;
        const DEV_DEVICE_DATA& d = device->data();
        // Coordinates are checked before tile_index uses them: with nx 10, x 9 passes and x 10
        // gives INVALID.
        if (element->get_x() < 0 || element->get_x() >= d.nx || element->get_y() < 0 || element->get_y() >= d.ny)
            return DBCM_TREE::INVALID;
        return m_device->get_tree()->get_instance_id(d.tile_block[d.tile_index(element->get_x(), element->get_y())]);
    }
    return m_device->get_tree()->get_instance_id(place_gid);
}

DEV_GID CUT_DEV_DYGR_DBCM_UTIL::get_top_level_dygr_block_gid(std::uint32_t instance) const {
    return m_device ? m_device->get_tree()->get_block_gid(instance) : DEV_ILLEGAL_GLOBAL_ID;
}

std::shared_ptr<CUT_DEV_DYGR_DBCM_UTIL> cut_dev_obtain_dygr_dbcm_util(DYGR_DIE_INFO* die, const DBCM_DEVICE* device) {
    DBCM_WORLD& w = dbcm_world();
    // A new pair gets an empty weak_ptr, whose lock is null just like an expired one, so first use
    // and renewal take the same path. The map does not keep the utility alive.
    auto& slot = w.utils[{die, device}];
    std::shared_ptr<CUT_DEV_DYGR_DBCM_UTIL> util = slot.lock();
    if (!util) {
        util = std::make_shared<CUT_DEV_DYGR_DBCM_UTIL>(die, device);
        slot = util;
    }
    return util;
}

namespace suite {

DBCM_BUNDLE* dbcm_load_bundle(CDB_ATOM_NETLIST* netlist, const std::string& part) {
    const DEV_PART_RECORD* record = dev_find_part(part);
    if (record == nullptr) return nullptr;
    DBCM_CHIP* chip = DBCM_DB_MANAGER::get_or_create_instance()->read_or_create_chip(record->part);
    if (chip == nullptr) return nullptr;
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    // For the same chip the installed bundle stays, with its port-map database and its address;
    // only the netlist changes. For another chip the old bundle is deleted, and pointers to it
    // must be dropped.
    if (bundle != nullptr && bundle->get_chip() == chip) {
        bundle->set_atom_netlist(netlist);
        return bundle;
    }
    DBCM_BUNDLE_SINGLETON::create_instance(new DBCM_BUNDLE(chip, netlist, nullptr));
    return DBCM_BUNDLE_SINGLETON::get_bundle();
}

}  // namespace suite
