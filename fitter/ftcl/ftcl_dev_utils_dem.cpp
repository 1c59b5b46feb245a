#include "fitter/ftcl/ftcl_dev_utils.h"

#include <memory>
#include <sstream>

#include "fitter/ftcl/ftcl_command_frame.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/fit/cmp_facade.h"
#include "suite/hdb/hdb.h"

// ---- wrapper ----

CDB_CHIP_DB_ENTRY* ftcl_facade_chip_db_entry(CMP_FACADE* facade) {
    CDB_CMP_ENTRY* entry = facade != nullptr ? facade->get_cmp_entry() : nullptr;
    return entry != nullptr ? entry->get_db_entries()->get_chip_db_entry() : nullptr;
}

namespace {

// Holds the process-wide wrapper; destroyed when the library unloads.
std::unique_ptr<FTCL_DEM_WRAPPER>& wrapper_slot() {
    static std::unique_ptr<FTCL_DEM_WRAPPER> slot;
    return slot;
}

}  // namespace

FTCL_DEM_WRAPPER* FTCL_DEM_WRAPPER::instance() {
    CMP_FACADE* facade = KCU_FRAMEWORK::get_kcu_instance()->get_facade();
    CDB_CHIP_DB_ENTRY* chip = ftcl_facade_chip_db_entry(facade);
    if (chip == nullptr) {
        ftcl_error_line("no compiler facade with a chip database entry");
        return nullptr;
    }
    std::unique_ptr<FTCL_DEM_WRAPPER>& slot = wrapper_slot();
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    // The wrapper points into the netlist and device it was made for.
    if (slot && (slot->m_netlist != chip->get_atom_netlist() || slot->m_device != device)) slot.reset();
    if (!slot) {
        ftcl_print_line("Getting netlist...");
        slot = std::make_unique<FTCL_DEM_WRAPPER>(facade, chip->get_atom_netlist(), device);
    }
    // The model may have been shut down and made again since.
    slot->m_dem = PTI_DEM::get_instance(facade, 0);
    return slot.get();
}

FTCL_DEM_WRAPPER::FTCL_DEM_WRAPPER(CMP_FACADE* facade, CDB_ATOM_NETLIST* netlist, const DEV_DEVICE* device)
    : m_netlist(netlist), m_dem(nullptr), m_device(device) {
    ftcl_print_line("Getting DEM...");
    m_dem = PTI_DEM::get_instance(facade, 0);
    std::ostringstream ready;
    ready << "FTCL_DEM_WRAPPER ready. _dem " << static_cast<const void*>(m_dem);
    ftcl_print_line(ready.str());
    if (cfg_is_on("pti_dem_optdly", false)) {
        ftcl_print_line("FTCL_DEM_WRAPPER enabling p2p mode from ini");
        enable_p2p();
    }
}

void FTCL_DEM_WRAPPER::enable_p2p() {
    m_dem->set_mode(-2, 1);
    ftcl_print_line("Error: This p2p support in dem is WIP.");
}

void FTCL_DEM_WRAPPER::disable_p2p() { m_dem->set_mode(-3, 1); }

CDB_ATOM_ITERM* find_iterm_by_name(const FTCL_DEM_WRAPPER& dem, const std::string& atom, const std::string& term) {
    if (dem.get_netlist() == nullptr) return nullptr;
    for (CDB_ATOM_NODE* node : dem.get_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (node->get_instance_name() == nullptr || node->get_instance_name()->get_hpath_to_root() != atom) continue;
        for (CDB_ATOM_ITERM* t : node->iterms())
            if (term == t->get_wysiwyg_port_name()) return t;
    }
    return nullptr;
}

bool dem_estimate_delay(const FTCL_DEM_WRAPPER& dem, PTI_DEM::DELAY& out, CDB_ATOM_ITERM* iterm,
                        std::uint32_t src_x, std::uint32_t src_y, std::uint32_t src_z, std::uint32_t dst_x,
                        std::uint32_t dst_y, std::uint32_t dst_z, bool debug) {
    PTI_DEM* model = dem.get_dem();
    if (model->needs_refresh()) model->refresh();
    model->prepare_terminals({iterm}, true);
    const int sx = static_cast<int>(src_x);
    const int sy = static_cast<int>(src_y);
    const int dx = static_cast<int>(dst_x);
    const int dy = static_cast<int>(dst_y);
    return model->estimate_delay(&out, iterm, 0, sx, sy, sx, sy, static_cast<int>(src_z), dx, dy, dx, dy,
                                 static_cast<int>(dst_z), 0, debug);
}
