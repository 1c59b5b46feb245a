/*
 * Replaces the maps of the listed ports in a filled port-map database with the world's override
 * values.
 */
#include "suite/dev/u2b2_overrides.h"

#include "suite/base/world.h"
#include "suite/dev/u2b2.h"

namespace suite {

U2B2_PORT_MAP_OVERRIDES& u2b2_port_map_overrides() { return world_slot<U2B2_PORT_MAP_OVERRIDES>(); }

void u2b2_apply_port_map_overrides(U2B2_PORT_MAP_DB& db) {
    for (const auto& [port, values] : u2b2_port_map_overrides().ports) {
        // Without this, new values would join the filled ones; an empty list leaves the port
        // unmapped.
        db.remove_port(port);
        for (std::uint32_t value : values) db.add(port, U2B2_PORT_MAP_TYPE_PHYSICAL, value);
    }
}

}  // namespace suite
