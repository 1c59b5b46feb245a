/*
 * Journals how many power tiles a chip entry lists, together with the device's part name; a null
 * entry counts as zero tiles, and no tile is changed.
 */
#include "suite/cdb/cdb_pwr_tile.h"

#include <string>

#include "suite/base/journal.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/dev/dev.h"

void CDB_PWR_TILE_SETTING_INFO::set_used_tiles(CDB_CHIP_DB_ENTRY* chip, const DEV_DEVICE* device) {
    const std::size_t tiles = chip ? chip->get_pwr_tile_setting_info().get_tiles().size() : 0;
    suite::record("CDB_PWR_TILE_SETTING_INFO::set_used_tiles", tiles,
                  device ? device->get_part_name() : std::string("null"));
}
