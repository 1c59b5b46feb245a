#include "suite/timing/tdc.h"

#include <bit>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/fit/fitcc.h"
#include "suite/timing/tdb_manager.h"

// ---- accessories -----------------------------------------------------------------

TDB_NETLIST* TDC_ACCESSORIES::get_tdb_netlist() const { return TDB_MANAGER::get()->get_tdb_netlist(); }

// ---- early retiming ----
void TDC_ACCESSORIES::delete_tan_utility_nodes_and_assignments() {
    suite::record("TDC_ACCESSORIES::delete_tan_utility_nodes_and_assignments");
}
// ---- end early retiming ----

void TDC_ACCESSORIES::begin_report_timing(CMP_FACADE* cmp) {
    suite::record("TDC_ACCESSORIES::begin_report_timing", cmp ? "cmp" : "null");
}

void TDC_ACCESSORIES::end_report_timing(CMP_FACADE* cmp) {
    suite::record("TDC_ACCESSORIES::end_report_timing", cmp ? "cmp" : "null");
}

void TDC_ACCESSORIES::report_timing(const std::string& label, bool all_corners) {
    suite::record("TDC_ACCESSORIES::report_timing", label, all_corners);
}

void TDC_ACCESSORIES::prepare_routing_aware_delay_calculation() {
    suite::record("TDC_ACCESSORIES::prepare_routing_aware_delay_calculation");
}

void TDC_ACCESSORIES::set_calculation_options(const TDC_CALCULATION_OPTIONS& options) {
    const std::string flags = std::to_string(options.use_routing_delays) + std::to_string(options.use_local_routing) +
                              std::to_string(options.estimate_unrouted) + std::to_string(options.router_mode);
    suite::record("TDC_ACCESSORIES::set_calculation_options", flags);
    m_options = options;
}

TDC_ACCESSORIES* tdc_get_accessories() { return &suite::world_slot<TDC_ACCESSORIES>(); }

// ---- id set ----------------------------------------------------------------------

TDC_ATOM_ID_SET::const_iterator::const_iterator(CHUNK_ITER chunk, CHUNK_ITER end) : m_chunk(chunk), m_end(end) {
    settle(0);
}

void TDC_ATOM_ID_SET::const_iterator::settle(int from_bit) {
    while (m_chunk != m_end) {
        const std::uint64_t bits = from_bit >= 64 ? 0 : (m_chunk->second >> from_bit) << from_bit;
        if (bits != 0) {
            m_id = m_chunk->first * 64u + static_cast<std::uint32_t>(std::countr_zero(bits));
            return;
        }
        ++m_chunk;
        from_bit = 0;
    }
    m_id = 0;
}

TDC_ATOM_ID_SET::const_iterator& TDC_ATOM_ID_SET::const_iterator::operator++() {
    settle(static_cast<int>(m_id % 64u) + 1);
    return *this;
}

bool TDC_ATOM_ID_SET::contains(std::uint32_t id) const {
    auto it = m_chunks.find(id / 64u);
    return it != m_chunks.end() && ((it->second >> (id % 64u)) & 1u) != 0;
}

bool TDC_ATOM_ID_SET::insert(std::uint32_t id) {
    std::uint64_t& bits = m_chunks[id / 64u];
    const std::uint64_t bit = std::uint64_t{1} << (id % 64u);
    if ((bits & bit) != 0) return false;
    bits |= bit;
    ++m_size;
    return true;
}

void TDC_ATOM_ID_SET::clear() {
    m_chunks.clear();
    m_size = 0;
}

// ---- taint manager ---------------------------------------------------------------

void TDC_ATOM_NETLIST_TAINT_MANAGER::taint_atom(std::uint32_t atom_id) {
    m_ids.insert(atom_id);
    m_exact = false;
}

void TDC_ATOM_NETLIST_TAINT_MANAGER::indicate_that_atom_netlist_is_modified() {
    m_global = true;
    m_exact = false;
}

void TDC_ATOM_NETLIST_TAINT_MANAGER::clear_tainted_atom_ids() {
    m_ids.clear();
    m_global = false;
}

TDC_ATOM_NETLIST_TAINT_MANAGER* tdc_get_atom_netlist_taint_manager() {
    FITCC_ENV* env = FITCC_ENV::get_env();
    return env ? env->tdc_get_atom_netlist_taint_manager() : nullptr;
}
