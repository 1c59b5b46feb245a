#pragma once
// Power tiles of a chip: the tiles whose power setting a fit can change, as
// the chip database entry lists them (CDB_CHIP_DB_ENTRY::get_pwr_tile_setting_info).
// Nothing in the stand-in fills the list but the test API; marking the used
// tiles is recording.
#include <vector>

class CDB_CHIP_DB_ENTRY;
class DEV_DEVICE;

class CDB_PWR_TILE_SETTING_INFO {
public:
    struct TILE {
        int x = 0;
        int y = 0;
    };

    bool empty() const { return m_tiles.empty(); }
    const std::vector<TILE>& get_tiles() const { return m_tiles; }
    void add_tile(int x, int y) { m_tiles.push_back({x, y}); }
    void clear() { m_tiles.clear(); }

    // Marks the tiles that the chip's placement uses. Journal
    // "CDB_PWR_TILE_SETTING_INFO::set_used_tiles(<tiles>, <part>|null)".
    static void set_used_tiles(CDB_CHIP_DB_ENTRY* chip, const DEV_DEVICE* device);

private:
    std::vector<TILE> m_tiles;
};
