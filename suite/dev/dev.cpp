/*
 * Creates devices on demand, keeps them by part name for the life of the world and answers
 * questions about them from the DEV_DEVICE_DATA that each device owns. create_device takes a kept
 * device if there is one, otherwise generates the data of a file part or takes over the data of a
 * hand-made part, and makes the result current. The basic, die and pad objects are views that hold
 * plain pointers into that data, so they must not outlive their device. A hand-made part has to be
 * registered before it can be created, and registering it again discards the device built from it.
 */
#include "suite/dev/dev.h"

#include <atomic>
#include <map>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/dev/dev_data.h"

namespace {

// The record stays after the data has moved into a device, so the part can still be found by name
// or number.
struct HAND_MADE_PART {
    DEV_PART_RECORD record;
    std::unique_ptr<DEV_DEVICE_DATA> data;  // taken by the first create_device
};

// Devices built in this world, by part name, and the hand-made parts.
struct DEV_MANAGER_STATE {
    // Held by pointer so that record addresses given out by the finders survive growth of the
    // vector.
    std::vector<std::unique_ptr<HAND_MADE_PART>> hand_made;
    std::map<std::string, std::unique_ptr<DEV_DEVICE>> devices;
    std::uint32_t next_hand_made_part = 0xFFFFFF00u;
};

DEV_MANAGER_STATE& state() { return suite::world_slot<DEV_MANAGER_STATE>(); }

// The current device is read on hot paths (routers ask for it per node), so
// it is kept outside the slot lookup; the world's reset clears it with the
// devices.
std::atomic<DEV_DEVICE*>& current() {
    static std::atomic<DEV_DEVICE*> c{nullptr};
    return c;
}

// The constructor of this static object installs the hook, so no start-up call is needed. Without
// it current() would keep pointing at a device the reset has deleted.
struct RESET_HOOK {
    RESET_HOOK() {
        suite::on_world_reset([] { current().store(nullptr); });
    }
} s_reset_hook;

}  // namespace

// ---- descriptions and basic information ----------------------------------------------

int DEV_ELEMENT_DESC::get_int_data(int key) const {
    auto it = m_int_data.find(key);
    // A missing key reads as 0, the same as a stored 0.
    return it == m_int_data.end() ? 0 : it->second;
}

DEV_FAMILY_ENUM DEV_BASIC_INFO::get_family_enum() const { return m_data->part.family; }
DEV_FAMILY_ENUM DEV_BASIC_INFO::get_base_family_enum() const { return m_data->part.base_family; }
DEV_FAMILY_ENUM DEV_BASIC_INFO::get_internal_family_enum() const { return m_data->part.internal_family; }
DEV_PART_ENUM DEV_BASIC_INFO::get_part_enum() const { return m_data->part.part; }
DEV_DEVICE_ENUM DEV_BASIC_INFO::get_device_enum() const { return m_data->part.device; }
DEV_DEVICE_ENUM DEV_BASIC_INFO::get_base_device_enum() const { return m_data->part.base_device; }
DEV_SPEED_ENUM DEV_BASIC_INFO::get_speed_enum() const { return static_cast<DEV_SPEED_ENUM>(m_data->part.speed_grade); }
int DEV_BASIC_INFO::get_speed_grade() const { return m_data->part.speed_grade; }
const std::string& DEV_BASIC_INFO::get_part_name() const { return m_data->part.name; }

// Tells a missing key from a stored 0, which get_int_data alone cannot do.
bool DEV_BASIC_INFO::is_valid_int_enum(int key) const { return m_data->part.int_data.count(key) != 0; }
int DEV_BASIC_INFO::get_int_data(int key) const {
    auto it = m_data->part.int_data.find(key);
    return it == m_data->part.int_data.end() ? 0 : it->second;
}
bool DEV_BASIC_INFO::is_valid_bool_enum(int key) const { return m_data->part.bool_data.count(key) != 0; }
bool DEV_BASIC_INFO::get_bool_data(int key) const {
    auto it = m_data->part.bool_data.find(key);
    // False means either a missing key or a stored false; is_valid_bool_enum separates the two.
    return it != m_data->part.bool_data.end() && it->second;
}
bool DEV_BASIC_INFO::has_family_trait(int trait) const { return m_data->part.family_traits.count(trait) != 0; }
bool DEV_BASIC_INFO::has_part_trait(int trait) const { return m_data->part.part_traits.count(trait) != 0; }
bool DEV_BASIC_INFO::has_device_trait(int trait) const { return m_data->part.device_traits.count(trait) != 0; }
bool DEV_BASIC_INFO::has_feature(const std::string& feature) const { return m_data->part.has_feature(feature); }
const DEV_PART_RECORD& DEV_BASIC_INFO::get_part_record() const { return m_data->part; }
const std::vector<DEV_TIMING_MODEL_INFO>& DEV_BASIC_INFO::get_timing_models() const {
    return m_data->part.timing_models;
}

// ---- speed grades ----
double DEV_BASIC_INFO::get_speed_grade_delay_ratio(int grade) const {
    const int own = m_data->part.speed_grade;
    auto own_scale = m_data->speed_scale.find(own);
    // The own grade answers 1.0 before the table matters, so it works even when the table has no
    // entry for it.
    if (grade == own) return 1.0;
    auto scale = m_data->speed_scale.find(grade);
    // A grade without a scale, or an own scale that cannot be divided by, gives 0.0, which callers
    // must read as "no ratio".
    if (scale == m_data->speed_scale.end() || own_scale == m_data->speed_scale.end() || own_scale->second <= 0.0)
        return 0.0;
    // With an own scale of 0.8 and 1.2 for the asked grade, the ratio is 1.5: delays grow by half.
    return scale->second / own_scale->second;
}
// ---- end speed grades ----

const DEV_ELEMENT_DESC* DEV_BASIC_INFO::get_element_by_enum(DEV_ELEMENT_ENUM element) const {
    if (element >= m_data->element_desc_index.size()) return nullptr;
    // The index table holds positions in element_descs, negative for an element the device lacks,
    // so the sign is tested before the cast.
    int i = m_data->element_desc_index[element];
    return i < 0 ? nullptr : &m_data->element_descs[static_cast<std::size_t>(i)];
}

const std::vector<DEV_ELEMENT_DESC>& DEV_BASIC_INFO::get_element_descs() const { return m_data->element_descs; }

// ---- pads -------------------------------------------------------------------------------

// Boolean datum of an edge: 1 top, 2 bottom, 3 left, 4 right.
bool DEV_PAD::is_valid_bool_enum(int key) const {
    // Indexed by edge, giving the one key that is true for it: edge 1 answers key 3 (left), edge 3
    // answers key 1 (top). Slot 0 is filler, and the range test keeps other edges from indexing
    // the table.
    static const int by_edge[5] = {0, 3, 4, 1, 2};
    return m_edge >= 1 && m_edge <= 4 && key == by_edge[m_edge];
}

std::uint32_t DEV_PAD_INFO::get_pad_count() const { return static_cast<std::uint32_t>(m_data->pads.size()); }

const DEV_PAD* DEV_PAD_INFO::get_pad(std::uint32_t index) const {
    return index < m_data->pads.size() ? &m_data->pads[index] : nullptr;
}

const DEV_PAD* DEV_PAD_INFO::get_pad_by_global_id(DEV_GID gid) const {
    if (!dev_is_place_gid(gid) || gid >= m_data->gid_count()) return nullptr;
    std::uint32_t tile = m_data->tile_index(m_data->gid_x[gid], m_data->gid_y[gid]);
    // The table may be empty as a whole, and 0xFFFFFFFF marks a tile without pads.
    if (m_data->tile_first_pad.empty() || m_data->tile_first_pad[tile] == 0xFFFFFFFFu) return nullptr;
    int pad = DYGR_PLACE_INFO(m_data).get_int_property(gid, 162);
    if (pad < 0) return nullptr;
    // The property is an offset from the tile's first pad, so a tile's pads must be contiguous in
    // the list: first pad 12 and offset 2 give pad 14. get_pad checks the upper bound.
    return get_pad(m_data->tile_first_pad[tile] + static_cast<std::uint32_t>(pad));
}

// ---- die ----------------------------------------------------------------------------------

DEV_DIE_INFO::DEV_DIE_INFO(const DEV_DEVICE_DATA* data)
    : m_data(data), m_dygr(std::make_unique<DYGR_DIE_INFO>(data, this)) {}

DEV_DIE_INFO::~DEV_DIE_INFO() = default;

bool DEV_DIE_INFO::load_data(int kind, const char* path) {
    suite::record("DEV_DIE_INFO::load_data", kind, path ? path : "");
    return true;
}

bool DEV_DIE_INFO::parse_location(const std::string& text, DEV_LOCATION_PARSE* parse) const {
    return dev_parse_location_text(*m_data, text, parse);
}

bool DEV_DIE_INFO::parse_site_location(const std::string& text, DEV_LOCATION* location) const {
    DEV_LOCATION_PARSE parse;
    // The result goes to a local first, so location is untouched when the text is refused.
    if (!dev_parse_location_text(*m_data, text, &parse) || parse.kind != 1) return false;
    // A block carries sub-location -1, a routing element a routing gid.
    if (parse.gid == DEV_ILLEGAL_GLOBAL_ID || !dev_is_place_gid(parse.gid) || parse.first.get_sub() < 0) return false;
    *location = parse.first;
    return true;
}

bool DEV_DIE_INFO::get_location(DEV_GID gid, DEV_LOCATION* location) const {
    // Place gids and routing gids are looked up in different tables; for a routing element its z
    // takes the place of the sub-location.
    if (dev_is_place_gid(gid)) return m_dygr->get_place_info()->get_location(gid, location);
    const DYGR_ROUTE_ELEMENT* e = m_dygr->get_route_info()->get_route_element(gid);
    if (e == nullptr) return false;
    *location = DEV_LOCATION(e->get_x(), e->get_y(), e->get_z());
    return true;
}

DEV_GID DEV_DIE_INFO::get_gid(const DEV_LOCATION& location, DEV_ELEMENT_ENUM element) const {
    const DYGR_PLACE_INFO* place = m_dygr->get_place_info();
    // Without an element, position and sub-location alone choose the site; with one, the element
    // takes part in the lookup.
    if (element == DEV_ELEMENT_INVALID)
        return place->get_site_gid(location.get_x(), location.get_y(), location.get_sub());
    return place->get_gid(element, location.get_x(), location.get_y(), location.get_sub());
}

int DEV_DIE_INFO::get_element_block_index(const DEV_ELEMENT_DESC* element, int die) const {
    if (element == nullptr || die != 0) return -1;
    // Scans in gid order, so the first block of the element wins. The result is that block's gid
    // as an int, the form get_block_row_span takes.
    for (DEV_GID g = 0; g < m_data->gid_count(); ++g)
        if (m_data->gid_sub[g] == 0xFFFF && m_data->gid_element[g] == element->get_element_enum())
            return static_cast<int>(g);
    return -1;
}

int DEV_DIE_INFO::get_block_row_span(int block_index) const {
    // A failed get_element_block_index (-1) lands here and counts as one row.
    if (block_index < 0 || static_cast<std::uint32_t>(block_index) >= m_data->gid_count()) return 1;
    const auto block = static_cast<DEV_GID>(block_index);
    const int x = m_data->gid_x[block];
    int rows = 1;
    // Counts upward from the block's own row, testing the grid before tile_index is used. A block
    // at y 4 that also fills rows 5 and 6 gives 3.
    while (m_data->in_grid(x, m_data->gid_y[block] + rows) &&
           m_data->tile_block[m_data->tile_index(x, m_data->gid_y[block] + rows)] == block)
        ++rows;
    return rows;
}

// ---- device and manager ------------------------------------------------------------------

DEV_DEVICE::DEV_DEVICE(std::unique_ptr<DEV_DEVICE_DATA> data) : m_data(std::move(data)) {
    // The views are built from m_data, since the parameter is already empty after the move.
    m_basic = std::make_unique<DEV_BASIC_INFO>(m_data.get());
    m_die = std::make_unique<DEV_DIE_INFO>(m_data.get());
    m_pads = std::make_unique<DEV_PAD_INFO>(m_data.get());
}

DEV_DEVICE::~DEV_DEVICE() = default;

const std::string& DEV_DEVICE::get_part_name() const { return m_data->part.name; }

DEV_DEVICE* DMGR_UTILITY::create_device(DEV_PART_ENUM part) {
    const DEV_PART_RECORD* record = suite::dev_find_part(part);
    // Devices are keyed by name, so the number is turned into a name first and both overloads
    // share one device.
    return record ? create_device(record->name) : nullptr;
}

DEV_DEVICE* DMGR_UTILITY::create_device(const std::string& part_name) {
    DEV_MANAGER_STATE& st = state();
    auto it = st.devices.find(part_name);
    if (it == st.devices.end()) {
        std::unique_ptr<DEV_DEVICE_DATA> data;
        // A file part takes precedence over a hand-made part of the same name.
        if (const DEV_PART_RECORD* file = suite::dev_find_file_part(part_name)) {
            data = suite::dev_generate_device(*file);
        } else {
            // The data can be taken only once; later calls find the finished device in the map and
            // do not come here.
            for (auto& hand : st.hand_made)
                if (hand->record.name == part_name && hand->data) data = std::move(hand->data);
        }
        // Failure stores nothing and leaves the current device as it was.
        if (!data) return nullptr;
        it = st.devices.emplace(part_name, std::make_unique<DEV_DEVICE>(std::move(data))).first;
    }
    // Runs for a kept device too, so each successful call changes the current device. A caller
    // that must not disturb it saves and restores it, as DBCM_DB_MANAGER::load_device does.
    current().store(it->second.get());
    return it->second.get();
}

// Acquire pairs with the stores, so a thread that sees the pointer also sees the device built
// before it was stored.
DEV_DEVICE* DMGR_UTILITY::get_current_device() { return current().load(std::memory_order_acquire); }

// Takes no ownership, and null is allowed; the device must live for as long as it is current.
void DMGR_UTILITY::set_current_device(DEV_DEVICE* device) { current().store(device); }

namespace suite {

// The data must not be null, and record must not refer to the stored record of the same name,
// which is erased before the copy is made.
void dev_register_hand_made_part(const DEV_PART_RECORD& record, std::unique_ptr<DEV_DEVICE_DATA> data) {
    DEV_MANAGER_STATE& st = state();
    // A part registered again replaces the earlier one and its device.
    for (auto it = st.hand_made.begin(); it != st.hand_made.end(); ++it)
        if ((*it)->record.name == record.name) {
            st.hand_made.erase(it);
            break;
        }
    auto dev = st.devices.find(record.name);
    if (dev != st.devices.end()) {
        // The current pointer is cleared before the erase deletes its device. Other pointers to
        // that device become invalid here.
        if (current().load() == dev->second.get()) current().store(nullptr);
        st.devices.erase(dev);
    }
    auto hand = std::make_unique<HAND_MADE_PART>();
    hand->record = record;
    hand->data = std::move(data);
    // DEV_BASIC_INFO reads the part from the data, not from the hand-made entry, so the record is
    // stored in both.
    hand->data->part = record;
    st.hand_made.push_back(std::move(hand));
}

const DEV_PART_RECORD* dev_find_hand_made_part(const std::string& name) {
    // A world in which this state was never made has no hand-made parts, so null is a normal
    // answer.
    DEV_MANAGER_STATE* st = world().find<DEV_MANAGER_STATE>();
    if (st == nullptr) return nullptr;
    for (auto& hand : st->hand_made)
        if (hand->record.name == name) return &hand->record;
    return nullptr;
}

const DEV_PART_RECORD* dev_find_hand_made_part(DEV_PART_ENUM part) {
    DEV_MANAGER_STATE* st = world().find<DEV_MANAGER_STATE>();
    if (st == nullptr) return nullptr;
    // If two parts share a number, the one registered first is returned.
    for (auto& hand : st->hand_made)
        if (hand->record.part == part) return &hand->record;
    return nullptr;
}

// Numbers count down within a world: 0xFFFFFF00 first, then 0xFFFFFEFF.
DEV_PART_ENUM dev_next_hand_made_part_enum() { return static_cast<DEV_PART_ENUM>(state().next_hand_made_part--); }

}  // namespace suite
