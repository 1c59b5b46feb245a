/*
 * Collects a device piece by piece in two places, the part record m_record and the arrays of
 * m_data, while routing nodes and their fan-outs wait in m_elements and m_fanouts. Block types
 * come before blocks, and blocks before the covers and pin lookups that use their gids; placing a
 * block also creates its pin nodes. Registration flattens the fan-outs into one array, gives the
 * graph to the device data and hands that data to the device library. After that m_data is null,
 * which is how the guarded methods know that building has ended.
 */
#include "suite/testkit/device_builder.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "h/korvane_check_sys.h"
#include "suite/dev/arch.h"
#include "suite/dev/dev_data.h"
#include "suite/msg/msg.h"

namespace suite_test {

namespace {
// Being noreturn lets callers use it as the last statement of a value-returning function and rely
// on the checked condition afterwards.
[[noreturn]] void builder_error(const char* condition) { KORVANE_FAIL_IN("SUITE", condition); }

// The DSP tile type of the architecture (of the data folder in use), from
// its smallest part.
const DEV_TILE_TYPE& architecture_dsp_type() {
    // The mutex covers both lookup and insertion. Entries are not erased here and map nodes do not
    // move, so the returned reference stays valid after the lock is released.
    static std::mutex mutex;
    static std::map<std::string, DEV_TILE_TYPE> by_dir;
    const std::lock_guard<std::mutex> lock(mutex);
    // The data folder is the key, so a switch to another folder generates its own entry instead of
    // reusing a DSP tile from the previous one.
    const std::string dir = suite::dev_data_dir();
    auto it = by_dir.find(dir);
    if (it != by_dir.end()) return it->second;
    const DEV_PART_RECORD* part = suite::dev_find_file_part("duskar_t1");
    if (part == nullptr) builder_error("duskar_t1 in the catalogue");
    const std::unique_ptr<DEV_DEVICE_DATA> data = suite::dev_generate_device(*part);
    // The tile type is copied into the map because the generated device data is destroyed when
    // this function returns.
    for (const DEV_TILE_TYPE& t : data->tile_types)
        if (t.name == "DSP") return by_dir.emplace(dir, t).first->second;
    builder_error("a DSP tile in the architecture");
}
}  // namespace

// The do/while form makes the check a single statement, so it needs a semicolon and fits in an
// unbraced if. It has to run before m_data is dereferenced.
#define BUILDER_OPEN()                                            \
    do {                                                          \
        if (!m_data) builder_error("builder already registered"); \
    } while (0)

DEVICE_BUILDER::DEVICE_BUILDER(const std::string& part_name, int nx, int ny)
    : m_name(part_name), m_data(std::make_unique<DEV_DEVICE_DATA>()) {
    // Sides run from 1 to 4000. The largest grid has 16,000,000 tiles, and the product below is
    // formed in size_t.
    if (nx < 1 || ny < 1 || nx > 4000 || ny > 4000) builder_error("grid size");
    m_data->nx = nx;
    m_data->ny = ny;
    std::size_t tiles = static_cast<std::size_t>(nx) * ny;
    // EMPTY takes index 0, the value tile_type is filled with, so a tile reads as empty until a
    // block is placed on it.
    DEV_TILE_TYPE empty;
    empty.name = "EMPTY";
    m_data->tile_types.push_back(empty);
    m_data->tile_type.assign(tiles, 0);
    m_data->tile_block.assign(tiles, DEV_ILLEGAL_GLOBAL_ID);
    // 0xFFFFFFFF means that no pin or pad starts here. Zero could not serve, since it is a valid
    // node id.
    m_data->tile_first_pin.assign(tiles, 0xFFFFFFFFu);
    m_data->tile_first_pad.assign(tiles, 0xFFFFFFFFu);
    m_record.name = part_name;
    m_record.user_name = part_name;
    m_record.debug_name = part_name;
    m_record.family = m_record.base_family = m_record.internal_family = static_cast<DEV_FAMILY_ENUM>(28);
    m_record.family_user_name = "Duskar";
    m_record.family_debug_name = "DUSKAR";
    m_record.speed_grade = 6;
    // One default model goes with one column in the delay tables below. Each delay_ps row and
    // switch_ps must keep one entry per timing model, and delay class 0 is NONE with no delay.
    m_record.timing_models.push_back(DEV_TIMING_MODEL_INFO());
    m_data->delay_class_names.push_back("NONE");
    m_data->delay_ps.push_back({0});
    m_data->switch_ps.push_back(0);
}

// Defined here because the header only forward-declares DEV_DEVICE_DATA, and unique_ptr needs the
// complete type to delete it.
DEVICE_BUILDER::~DEVICE_BUILDER() = default;

// Overwrites all three family fields, so call base_family or internal_family afterwards when they
// should differ. Without a profile for the family, the user and debug names keep their previous
// values.
DEVICE_BUILDER& DEVICE_BUILDER::family(DEV_FAMILY_ENUM f) {
    BUILDER_OPEN();
    m_record.family = m_record.base_family = m_record.internal_family = f;
    if (const DEV_PART_RECORD* profile = suite::dev_find_family_profile(f)) {
        m_record.family_user_name = profile->family_user_name;
        m_record.family_debug_name = profile->family_debug_name;
    }
    return *this;
}
DEVICE_BUILDER& DEVICE_BUILDER::base_family(DEV_FAMILY_ENUM f) {
    m_record.base_family = f;
    return *this;
}
DEVICE_BUILDER& DEVICE_BUILDER::internal_family(DEV_FAMILY_ENUM f) {
    m_record.internal_family = f;
    return *this;
}
DEVICE_BUILDER& DEVICE_BUILDER::speed_grade(int grade) {
    m_record.speed_grade = grade;
    return *this;
}
DEVICE_BUILDER& DEVICE_BUILDER::family_trait(int trait) {
    m_record.family_traits.insert(trait);
    return *this;
}
DEVICE_BUILDER& DEVICE_BUILDER::part_trait(int trait) {
    m_record.part_traits.insert(trait);
    return *this;
}
DEVICE_BUILDER& DEVICE_BUILDER::bool_data(int key, bool value) {
    m_record.bool_data[key] = value;
    return *this;
}
DEVICE_BUILDER& DEVICE_BUILDER::int_data(int key, int value) {
    m_record.int_data[key] = value;
    return *this;
}
DEVICE_BUILDER& DEVICE_BUILDER::feature(const std::string& name) {
    m_record.features.insert(name);
    return *this;
}
DEVICE_BUILDER& DEVICE_BUILDER::element_data(DEV_ELEMENT_ENUM element, int key, int value) {
    BUILDER_OPEN();
    m_data->element_data[element][key] = value;
    return *this;
}

DEVICE_BUILDER& DEVICE_BUILDER::timing_model(const DEV_TIMING_MODEL_INFO& model) {
    BUILDER_OPEN();
    // The default model's column is dropped from every table together with the model. Delays set
    // before the first call are therefore lost and read 0 afterwards, so add models before setting
    // delays.
    if (m_default_model) {
        m_record.timing_models.clear();
        for (auto& row : m_data->delay_ps) row.clear();
        m_data->switch_ps.clear();
        m_default_model = false;
    }
    m_record.timing_models.push_back(model);
    // Widens every existing class, NONE included, by one zero entry to match the new model.
    for (auto& row : m_data->delay_ps) row.push_back(0);
    m_data->switch_ps.push_back(0);
    return *this;
}

// Values pair with timing models by position: missing ones become 0 and surplus ones are ignored.
// With two models, {120} gives the row {120, 0}. The first class added gets number 1, as NONE
// holds 0.
int DEVICE_BUILDER::delay_class(const std::string& name, const std::vector<int>& ps) {
    BUILDER_OPEN();
    std::vector<int> row(m_record.timing_models.size(), 0);
    for (std::size_t i = 0; i < row.size() && i < ps.size(); ++i) row[i] = ps[i];
    m_data->delay_class_names.push_back(name);
    m_data->delay_ps.push_back(row);
    // element stores the class number in eight bits. At most 255 classes including NONE are
    // accepted, so the highest number returned is 254.
    if (m_data->delay_ps.size() > 255) builder_error("delay classes");
    return static_cast<int>(m_data->delay_ps.size()) - 1;
}

// ---- delays by corner and speed grade ----
DEVICE_BUILDER& DEVICE_BUILDER::switch_delay(const std::vector<int>& ps) {
    // Overwrites only the corners supplied; a shorter list leaves the remaining entries as they
    // were.
    BUILDER_OPEN();
    for (std::size_t i = 0; i < m_data->switch_ps.size() && i < ps.size(); ++i) m_data->switch_ps[i] = ps[i];
    return *this;
}

DEVICE_BUILDER& DEVICE_BUILDER::cell_delay(const std::string& arc, const std::vector<int>& ps) {
    BUILDER_OPEN();
    // Unlike in delay_class, corners left out are marked missing, not zero. The row is sized by
    // the models present now, and timing_model does not widen it later.
    std::vector<int> row(m_record.timing_models.size(), DEV_DEVICE_DATA::DEV_DELAY_MISSING);
    for (std::size_t i = 0; i < row.size() && i < ps.size(); ++i) row[i] = ps[i];
    m_data->cell_delay_ps[arc] = row;
    return *this;
}

DEVICE_BUILDER& DEVICE_BUILDER::speed_scale(int grade, double factor) {
    BUILDER_OPEN();
    m_data->speed_scale[grade] = factor;
    return *this;
}
// ---- end delays by corner and speed grade ----

DEVICE_BUILDER& DEVICE_BUILDER::block_type(const std::string& name, DEV_ELEMENT_ENUM element,
                                           std::vector<DEV_ELEMENT_ENUM> sites, std::vector<PIN> pins, int pad_count,
                                           int pad_stride, int pad_first) {
    BUILDER_OPEN();
    DEV_TILE_TYPE t;
    t.name = name;
    t.block_element = element;
    t.site_elements = std::move(sites);
    for (const PIN& p : pins)
        t.pins.push_back(DEV_TILE_PIN{p.name, p.port_type, p.kind, static_cast<std::uint16_t>(p.index)});
    t.pad_count = pad_count;
    t.pad_stride = pad_stride;
    t.pad_first = pad_first;
    // Runs after the pins are in place, since pin_node later finds pins through the type's name
    // index.
    t.index_pins();
    m_data->tile_types.push_back(std::move(t));
    // tile_type stores the type index in eight bits, so the list is capped at 250 entries, EMPTY
    // included.
    if (m_data->tile_types.size() > 250) builder_error("block types");
    return *this;
}

DEV_GID DEVICE_BUILDER::block(int x, int y, const std::string& type) {
    BUILDER_OPEN();
    DEV_DEVICE_DATA& d = *m_data;
    if (!d.in_grid(x, y)) builder_error("block outside the grid");
    auto it =
        std::find_if(d.tile_types.begin(), d.tile_types.end(), [&](const DEV_TILE_TYPE& t) { return t.name == type; });
    if (it == d.tile_types.end()) builder_error("unknown block type");
    // Only the last block needs checking, because every earlier one passed the same test. An equal
    // index fails too, so a tile cannot be anchored twice: after (2,3), both (2,1) and (2,3) are
    // refused.
    if (d.gid_count() > 0) {
        DEV_GID last = d.gid_block.back();
        if (d.tile_index(d.gid_x[last], d.gid_y[last]) >= d.tile_index(x, y)) builder_error("blocks in (x, y) order");
    }
    std::uint32_t t = d.tile_index(x, y);
    d.tile_type[t] = static_cast<std::uint8_t>(it - d.tile_types.begin());
    DEV_GID b = d.add_block(x, y);
    // Recorded before the pins are added, so it is the node id of the first one. The loop appends
    // the pins without gaps, which pin_node relies on.
    d.tile_first_pin[t] = static_cast<std::uint32_t>(m_elements.size());
    for (const DEV_TILE_PIN& p : it->pins) {
        std::uint8_t flags = DYGR_ROUTE_NODE::FLAG_PIN;
        if (p.kind == DEV_ELEMENT_CLK_PIN) flags |= DYGR_ROUTE_NODE::FLAG_CLOCK;
        element(p.kind, x, y, 0, p.index, 0, 0, flags);
    }
    return b;
}

DEVICE_BUILDER& DEVICE_BUILDER::cover(int x, int y, DEV_GID block) {
    BUILDER_OPEN();
    // The block must already exist. Only tile_block changes, so the covered tile keeps its own
    // type and first pin.
    if (!m_data->in_grid(x, y) || block >= m_data->gid_count()) builder_error("cover");
    m_data->tile_block[m_data->tile_index(x, y)] = block;
    return *this;
}

DEVICE_BUILDER& DEVICE_BUILDER::dsp_blocks(int x, const std::vector<int>& anchors, int height) {
    BUILDER_OPEN();
    if (height < 1) builder_error("DSP height");
    const auto& types = m_data->tile_types;
    // A type already named DSP is used as it stands, so a test can define its own beforehand.
    if (std::none_of(types.begin(), types.end(), [](const DEV_TILE_TYPE& t) { return t.name == "DSP"; })) {
        // The pins and their services are the architecture's DSP tile's, so
        // MACs placed here map their ports as on a generated part.
        const DEV_TILE_TYPE& arch = architecture_dsp_type();
        std::vector<PIN> pins;
        for (const DEV_TILE_PIN& p : arch.pins) pins.push_back(PIN{p.name, p.port_type, p.kind, p.index});
        block_type("DSP", DEV_ELEMENT_DSP, {DEV_ELEMENT_MAC}, pins);
        // block_type has no parameter for services, so they are copied afterwards into the type it
        // has just appended.
        m_data->tile_types.back().services = arch.services;
    }
    for (int y : anchors) {
        const DEV_GID b = block(x, y, "DSP");
        // Rows above the anchor refer to its gid. Anchor 5 with height 4 covers rows 6 to 8, and a
        // row beyond the grid fails in cover.
        for (int k = 1; k < height; ++k) cover(x, y + k, b);
    }
    return *this;
}

DEVICE_BUILDER& DEVICE_BUILDER::dsp_run(int x, int y, int count, int height) {
    std::vector<int> anchors;
    // Anchors lie height rows apart, so the blocks touch without overlapping: y 1, count 3 and
    // height 4 give 1, 5 and 9.
    for (int k = 0; k < count; ++k) anchors.push_back(y + k * height);
    return dsp_blocks(x, anchors, height);
}

// Adds the pin's position in the type to the block's first node: first node 12 and position 3 give
// 15. An unknown block or pin name yields 0xFFFFFFFF, not an error.
std::uint32_t DEVICE_BUILDER::pin_node(DEV_GID block, const std::string& name) const {
    BUILDER_OPEN();
    const DEV_DEVICE_DATA& d = *m_data;
    if (block >= d.gid_count()) return 0xFFFFFFFFu;
    std::uint32_t t = d.tile_index(d.gid_x[block], d.gid_y[block]);
    const DEV_TILE_TYPE& type = d.tile_types[d.tile_type[t]];
    auto it = type.pin_by_name.find(name);
    return it == type.pin_by_name.end() ? 0xFFFFFFFFu : d.tile_first_pin[t] + static_cast<std::uint32_t>(it->second);
}

std::uint32_t DEVICE_BUILDER::element(DEV_ELEMENT_ENUM kind, int x, int y, int z, int index, int length, int direction,
                                      std::uint8_t flags, int delay_class) {
    BUILDER_OPEN();
    if (!m_data->in_grid(x, y)) builder_error("element outside the grid");
    m_elements.push_back(
        dev_route_element(kind, x, y, z, index, length, direction, flags, static_cast<std::uint8_t>(delay_class)));
    // Every element gets its own fan-out list, even an empty one, so one node id indexes both
    // vectors.
    m_fanouts.emplace_back();
    return static_cast<std::uint32_t>(m_elements.size() - 1);
}

DEVICE_BUILDER& DEVICE_BUILDER::edge(std::uint32_t from, std::uint32_t to) {
    BUILDER_OPEN();
    // Both ends must exist already, so create the nodes before joining them. Edges are directed
    // and repeated ones are kept.
    if (from >= m_elements.size() || to >= m_elements.size()) builder_error("edge between unknown elements");
    m_fanouts[from].push_back(to);
    return *this;
}

DEVICE_BUILDER& DEVICE_BUILDER::clock_region(int x1, int y1, int x2, int y2, int type) {
    BUILDER_OPEN();
    // Regions are numbered from 0 in the order of the calls.
    m_data->clock_regions.emplace_back(type, static_cast<int>(m_data->clock_regions.size()), x1, y1, x2, y2);
    return *this;
}

DEV_PART_ENUM DEVICE_BUILDER::register_part() {
    // A repeated call must return here, because m_data has been given away by then.
    if (m_registered) return m_record.part;
    m_registered = true;
    DEV_DEVICE_DATA& d = *m_data;
    // Parts built by hand share a number as part and device.
    if (const DEV_PART_RECORD* existing = suite::dev_find_hand_made_part(m_name))
        m_record.part = existing->part;
    else
        m_record.part = suite::dev_next_hand_made_part_enum();
    m_record.device = m_record.base_device = static_cast<DEV_DEVICE_ENUM>(m_record.part);
    std::vector<DYGR_ROUTE_ELEMENT> elements(m_elements.size() + 1);
    std::vector<std::uint32_t> fanout;
    for (std::size_t i = 0; i < m_elements.size(); ++i) {
        elements[i] = m_elements[i];
        // Each node stores where its targets start in the shared array. Fan-outs {1,2}, {} and {0}
        // become 1,2,0 with starts 0, 2 and 2.
        elements[i].m_fanout_begin = static_cast<std::uint32_t>(fanout.size());
        fanout.insert(fanout.end(), m_fanouts[i].begin(), m_fanouts[i].end());
        const DEV_ELEMENT_VOCABULARY_ENTRY* v = dev_vocabulary_find(m_elements[i].get_element_enum());
        int dir = m_elements[i].get_direction();
        // Only wires with a direction enter the length tables; directions up to
        // DYGR_DIRECTION_RIGHT count as horizontal, larger ones as vertical.
        if (v && v->role == DEV_ELEMENT_ROLE::WIRE && dir != 0) {
            auto& table = dir <= DYGR_DIRECTION_RIGHT ? d.h_wire_by_length : d.v_wire_by_length;
            table.emplace(m_elements[i].get_length(), m_elements[i].get_element_enum());
        }
    }
    d.graph = std::make_unique<DYGR_ROUTE_GRAPH>();
    d.graph->adopt(std::move(elements), std::move(fanout));
    // The device data receives its own copy of the record, so the part and device numbers must be
    // set before this.
    d.part = m_record;
    d.finish();
    suite::dev_register_hand_made_part(m_record, std::move(m_data));
    return m_record.part;
}

// Can be called repeatedly: registration happens once, while each call asks for the device by
// name.
DEV_DEVICE* DEVICE_BUILDER::create() {
    register_part();
    return DMGR_UTILITY::create_device(m_name);
}

}  // namespace suite_test
