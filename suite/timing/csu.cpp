/*
 * Hands out a single interconnect delay for every kind of connection. initialize fetches the
 * figure from the current device, and get_ic_delay then creates one element per key on first
 * request, each carrying that figure. A successful initialize has to come first.
 */
#include "suite/timing/csu.h"

#include <vector>

#include "suite/base/journal.h"
#include "suite/dev/dev.h"
#include "suite/timing/tdb_build.h"

bool CSU_TABLE_TIMING_MODEL<CSU_ATOM_NETLIST_TYPES>::initialize(DEV_FAMILY_ENUM family, DEV_DEVICE_ENUM device, bool a,
                                                                bool b, bool c) {
    m_initialized = false;
    // Destroys the elements, so pointers obtained from get_ic_delay before this call are no longer
    // valid.
    m_elements.clear();
    if (const DEV_DEVICE* dev = DMGR_UTILITY::get_current_device()) {
        const std::vector<DEV_TIMING_MODEL_INFO>& models = dev->get_basic_info()->get_timing_models();
        for (std::size_t i = 0; i < models.size() && !m_initialized; ++i) {
            // With corner types 1, 0, 0 the estimate of index 1 is taken, and the loop then ends
            // through m_initialized.
            if (models[i].type != 0) continue;
            m_delay_ps = suite::tdb_wire_estimate(*dev, static_cast<int>(i)).unplaced_ps;
            m_initialized = true;
        }
    }
    suite::record("CSU_TABLE_TIMING_MODEL::initialize", static_cast<std::uint32_t>(family),
                  static_cast<std::uint32_t>(device), a, b, c, m_initialized);
    return m_initialized;
}

const CSU_IC_ELEMENT* CSU_TABLE_TIMING_MODEL<CSU_ATOM_NETLIST_TYPES>::get_ic_delay(std::uint32_t src_atom_type,
                                                                                   std::uint32_t src_port_usage,
                                                                                   std::uint32_t dst_atom_type,
                                                                                   std::uint32_t dst_port_type) {
    if (!m_initialized) return nullptr;
    // Keys fold into 64 bits: atom types are 16-bit, port numbers below 2^16.
    const std::uint64_t key = (std::uint64_t{src_atom_type & 0xFFFFu} << 48) |
                              (std::uint64_t{src_port_usage & 0xFFFFu} << 32) |
                              (std::uint64_t{dst_atom_type & 0xFFFFu} << 16) | (dst_port_type & 0xFFFFu);
    // A repeated key returns the element already stored. Growth of an unordered_map does not move
    // its elements, so earlier pointers stay valid.
    return &m_elements.try_emplace(key, m_delay_ps).first->second;
}
