// Corners written to disk and dropped from memory (serialised corner work).
#include <algorithm>
#include <string>

#include "suite/base/journal.h"
#include "suite/timing/tdb_corner.h"
#include "suite/timing/tdb_manager.h"

bool TDB_CORNER_MANAGER::erase_corner(const TDB_TIMING_MODEL& corner) {
    suite::record("TDB_CORNER_MANAGER::erase_corner", corner.get_debug_string());
    if (std::find(m_loaded.begin(), m_loaded.end(), corner) == m_loaded.end()) return false;
    if (!is_erased(corner)) m_erased.push_back(corner);
    return true;
}

bool TDB_CORNER_MANAGER::is_erased(const TDB_TIMING_MODEL& corner) const {
    return std::find(m_erased.begin(), m_erased.end(), corner) != m_erased.end();
}

bool TDB_MANAGER::write_tdb_corners_to_disk(const std::vector<TDB_TIMING_MODEL>& corners) {
    suite::record("TDB_MANAGER::write_tdb_corners_to_disk", tdb_models_debug_text(corners));
    if (!has_tdb_netlist()) return false;
    // The disk copy holds every corner of the netlist: writing it again
    // keeps the listed ones.
    return write_tdb_netlist_to_disk();
}
