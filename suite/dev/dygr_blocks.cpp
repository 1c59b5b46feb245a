// Place blocks, physical implementations and block types of the routing-graph
// library, and the queries by pin kind and index: views over the device's
// arrays, made on first use and kept with the device (a world value).
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "suite/base/world.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"

namespace {

// Names a pin by position, not by address: type indexes tile_types and pin indexes the pins of
// that type, so find_pin can hand back both from one lookup.
struct PIN_REF {
    std::uint32_t type = 0;
    std::uint32_t pin = 0;
};

// What one device's views hold.
struct BLOCK_MODEL {
    // Held by pointer so that the addresses given to the physical implementations stay good while
    // the vector grows.
    std::vector<std::unique_ptr<DYGR_BLOCK_TYPE>> types;
    std::vector<std::unique_ptr<DYGR_PHYS_IMPL>> impls;  // by tile type; null without a block
    std::unique_ptr<DYGR_PHYS_IMPL> velp;
    std::unordered_map<std::uint32_t, PIN_REF> pins;  // (kind << 16 | index) -> first such pin
    std::unordered_map<DEV_GID, std::unique_ptr<DYGR_PLACE_BLOCK>> blocks;
};

// One model per device data, keyed by its address. The single mutex covers the map and the models
// in it, because get_block still adds views to a model after it was built.
struct BLOCK_MODELS {
    std::mutex mutex;
    std::map<const DEV_DEVICE_DATA*, std::unique_ptr<BLOCK_MODEL>> by_data;
};

// The kind goes above the low 16 bits and the index into them: kind 3 with index 5 gives 0x30005.
// The index is cut to 16 bits, so find_pin turns away anything outside 0 to 0xFFFF before it asks
// for a key.
std::uint32_t pin_key(DEV_ELEMENT_ENUM element, int index) {
    return static_cast<std::uint32_t>(element) << 16 | (static_cast<std::uint32_t>(index) & 0xFFFFu);
}

// The shared VELP implementation comes first because subblocks of the tile types point at it.
// After that each tile type adds exactly one entry to impls, null or not, so impls[t] belongs to
// tile_types[t]; get_block indexes by that rule.
void build(const DEV_DEVICE_DATA& d, BLOCK_MODEL& m) {
    m.types.push_back(std::make_unique<DYGR_BLOCK_TYPE>("VELP", false, false, std::vector<std::uint16_t>{}));
    m.velp = std::make_unique<DYGR_PHYS_IMPL>("VELP", DEV_PHYS_IMPL_VELP, m.types.back().get(), 0);
    for (std::uint32_t t = 0; t < d.tile_types.size(); ++t) {
        const DEV_TILE_TYPE& type = d.tile_types[t];
        // emplace leaves an existing key alone, so when several tile types have a pin of the same
        // kind and index, the first in table order answers. This runs before the block test, so
        // pins of tile types without a block are found too.
        for (std::uint32_t p = 0; p < type.pins.size(); ++p)
            m.pins.emplace(pin_key(type.pins[p].kind, type.pins[p].index), PIN_REF{t, p});
        if (type.block_element == DEV_ELEMENT_INVALID) {
            m.impls.push_back(nullptr);
            continue;
        }
        const bool blc = type.block_element == DEV_ELEMENT_LAB;
        std::vector<std::uint16_t> kinds;
        if (blc)
            for (const DEV_TILE_PIN& pin : type.pins) kinds.push_back(static_cast<std::uint16_t>(pin.kind));
        // unique removes only neighbouring duplicates, hence the sort: 7, 3, 7 becomes 3, 7, 7 and
        // then 3, 7. For a block that is not a LAB the list stays empty.
        std::sort(kinds.begin(), kinds.end());
        kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
        m.types.push_back(
            std::make_unique<DYGR_BLOCK_TYPE>(type.name, !type.site_elements.empty(), blc, std::move(kinds)));
        auto impl = std::make_unique<DYGR_PHYS_IMPL>(type.name, type.block_impl, m.types.back().get(),
                                                     static_cast<std::uint32_t>(type.pins.size()));
        // The position z becomes the name's suffix, so the third site ends in _N2. A site that is
        // not a VELP site gets no implementation, and its subblock then reports
        // DEV_PHYS_IMPL_NONE.
        for (std::size_t z = 0; z < type.site_elements.size(); ++z)
            impl->add_subblock(DYGR_BLK_SUBBLOCK_INFO(
                std::string(dev_element_name(type.site_elements[z])) + "_N" + std::to_string(z),
                type.site_elements[z], type.is_velp_site(z) ? m.velp.get() : nullptr));
        m.impls.push_back(std::move(impl));
    }
}

// The device's model, built on first use; the caller holds the lock.
BLOCK_MODEL& model_of(const DEV_DEVICE_DATA& d) {
    BLOCK_MODELS& models = suite::world_slot<BLOCK_MODELS>();
    auto& slot = models.by_data[&d];
    if (!slot) {
        slot = std::make_unique<BLOCK_MODEL>();
        build(d, *slot);
    }
    return *slot;
}

std::mutex& models_mutex() { return suite::world_slot<BLOCK_MODELS>().mutex; }

// Writes *type only when the pin is found. Both results point into the device data, not into the
// model, so they may be used after the lock is released.
const DEV_TILE_PIN* find_pin(const DEV_DEVICE_DATA& d, DEV_ELEMENT_ENUM element, int index, const DEV_TILE_TYPE** type) {
    if (index < 0 || index > 0xFFFF) return nullptr;
    std::lock_guard<std::mutex> lock(models_mutex());
    const BLOCK_MODEL& m = model_of(d);
    auto it = m.pins.find(pin_key(element, index));
    if (it == m.pins.end()) return nullptr;
    *type = &d.tile_types[it->second.type];
    return &(*type)->pins[it->second.pin];
}

}  // namespace

// ---- blocks ----------------------------------------------------------------------

DYGR_BLK_SUBBLOCK_INFO::DYGR_BLK_SUBBLOCK_INFO(std::string name, DEV_ELEMENT_ENUM element, const DYGR_PHYS_IMPL* impl)
    : m_name(std::move(name)), m_element(element), m_impl(impl) {}

DEV_PHYS_IMPL_ENUM DYGR_BLK_SUBBLOCK_INFO::get_phys_impl_enum() const {
    return m_impl ? m_impl->get_phys_impl_enum() : DEV_PHYS_IMPL_NONE;
}

DYGR_PLACE_BLOCK::DYGR_PLACE_BLOCK(const DYGR_PLACE_INFO* place, DEV_GID gid, const DYGR_PLACE_BLOCK* parent,
                                   const DYGR_PHYS_IMPL* impl)
    : m_place(place), m_gid(gid), m_parent(parent), m_impl(impl) {}

std::string DYGR_PLACE_BLOCK::get_name() const { return m_place->get_name(m_gid); }

// A view without a parent is the block itself and answers 0; a site answers its sub-location.
int DYGR_PLACE_BLOCK::get_z() const { return m_parent ? m_place->get_sub(m_gid) : 0; }

DEV_ELEMENT_ENUM DYGR_PLACE_BLOCK::get_element_enum() const { return m_place->get_element(m_gid); }

bool DYGR_PLACE_BLOCK::has_subblocks() const { return m_parent == nullptr && m_place->get_sub_count(m_gid) > 0; }

// Makes a view on the first request and returns the same pointer afterwards. The map owns the
// views through unique_ptr, so rehashing does not move them and callers can keep the pointer after
// the lock is gone. The mutex is not recursive: code that runs under it must not call get_block or
// find_pin.
const DYGR_PLACE_BLOCK* DYGR_PLACE_INFO::get_block(DEV_GID gid) const {
    if (gid >= m_data->gid_count()) return nullptr;
    std::lock_guard<std::mutex> lock(models_mutex());
    BLOCK_MODEL& m = model_of(*m_data);
    auto make = [&](DEV_GID g) -> const DYGR_PLACE_BLOCK* {
        auto& slot = m.blocks[g];
        if (slot) return slot.get();
        const DEV_GID block = m_data->gid_block[g];
        const DEV_TILE_TYPE& type = m_data->type_at(m_data->gid_x[block], m_data->gid_y[block]);
        // The distance from the start of tile_types is the type's index, which relies on type_at
        // returning a reference into that very array.
        const std::uint32_t t = static_cast<std::uint32_t>(&type - m_data->tile_types.data());
        if (g == block) {
            slot = std::make_unique<DYGR_PLACE_BLOCK>(this, g, nullptr, m.impls[t].get());
        } else {
            // The lookup succeeds because the block's view was made just before the site's.
            auto parent = m.blocks.find(block);
            const bool velp = type.is_velp_site(m_data->gid_sub[g]);
            slot = std::make_unique<DYGR_PLACE_BLOCK>(this, g, parent->second.get(), velp ? m.velp.get() : nullptr);
        }
        return slot.get();
    };
    // The block must come first, since a site's view takes its parent from the map. If gid is the
    // block itself, the second call finds the slot filled and returns it.
    make(m_data->gid_block[gid]);
    return make(gid);
}

// ---- pins by kind and index, extents, targets --------------------------------------

DYGR_ROUTE_GID_RANGE DYGR_ROUTE_INFO::gids() const { return DYGR_ROUTE_GID_RANGE(get_node_count()); }

// Each output pointer may be null when the caller does not need that value, and none is written
// when no pin matches. A port type other than DYGR_PORT_OUT is reported as DYGR_PORT_IN.
bool DYGR_ROUTE_INFO::get_port_owner(DEV_ELEMENT_ENUM element, int index, DEV_ELEMENT_ENUM* owner, int* port_type,
                                     std::string* name) const {
    const DEV_TILE_TYPE* type = nullptr;
    const DEV_TILE_PIN* pin = find_pin(*m_data, element, index, &type);
    if (pin == nullptr) return false;
    if (owner) *owner = type->block_element;
    if (port_type) *port_type = pin->port_type == DYGR_PORT_OUT ? DYGR_PORT_OUT : DYGR_PORT_IN;
    if (name) *name = pin->name;
    return true;
}

bool DYGR_ROUTE_INFO::get_port_label(DEV_ELEMENT_ENUM element, int index, std::string* label) const {
    const DEV_TILE_TYPE* type = nullptr;
    const DEV_TILE_PIN* pin = find_pin(*m_data, element, index, &type);
    if (pin == nullptr) return false;
    *label = type->name + "." + pin->name;
    return true;
}

// The extents are the highest coordinates, not the counts: 10 columns give 9.
int DYGR_ROUTE_INFO::get_x_extent() const { return m_data->nx - 1; }
int DYGR_ROUTE_INFO::get_y_extent() const { return m_data->ny - 1; }

// A target is an input pin of a LAB whose name starts with "leim". rfind with position 0 can match
// only at the start, so it serves as a prefix test.
bool DYGR_ROUTE_INFO::is_target(DEV_GID gid) const {
    const DYGR_ROUTE_ELEMENT* e = get_route_element(gid);
    if (e == nullptr || !e->is_pin()) return false;
    DEV_ELEMENT_ENUM owner = DEV_ELEMENT_INVALID;
    int port_type = 0;
    std::string name;
    return get_port_owner(e->get_element_enum(), e->get_index(), &owner, &port_type, &name) &&
           owner == DEV_ELEMENT_LAB && port_type == DYGR_PORT_IN && name.rfind("leim", 0) == 0;
}

// ---- place blocks of atom locations (hold repair) ----
int DYGR_PLACE_BLOCK::get_x() const { return m_place->get_x(m_gid); }

int DYGR_PLACE_BLOCK::get_y() const { return m_place->get_y(m_gid); }

const DYGR_PLACE_BLOCK* DYGR_PLACE_INFO::get_place_block(DEV_GID location) const {
    // Turned away before the routing bit is tested, so the illegal id is never read as a node
    // number.
    if (location == DEV_ILLEGAL_GLOBAL_ID) return nullptr;
    if (location & DEV_ROUTE_GID_BIT) {
        // A routing element lies in the block of its tile, if the tile has one.
        const std::uint32_t node = location & ~DEV_ROUTE_GID_BIT;
        if (!m_data->graph || node >= m_data->graph->get_node_count()) return nullptr;
        const DYGR_ROUTE_ELEMENT* e = m_data->graph->get_dygr_route_element(node);
        const DEV_GID block = get_block_at(e->get_x(), e->get_y());
        return block == DEV_ILLEGAL_GLOBAL_ID ? nullptr : get_block(block);
    }
    // The bound is tested before gid_block is read. A site resolves to the block that holds it, so
    // the answer is a top-level view and not the site's own.
    if (location >= m_data->gid_count() || m_data->gid_block[location] == DEV_ILLEGAL_GLOBAL_ID) return nullptr;
    return get_block(m_data->gid_block[location]);
}

bool DYGR_PLACE_INFO::has_place_block(DEV_GID location) const { return get_place_block(location) != nullptr; }
// ---- end place blocks of atom locations ----
