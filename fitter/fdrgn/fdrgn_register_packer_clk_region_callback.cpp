/*
 * Judges one proposed register packing at a time and, on approval, books what it uses, so that
 * later answers can depend on packings approved before. The constructor picks one of two back ends
 * for the object's lifetime: the chip-level manager, or the CCLK clock-resource checks on families
 * 50 and 15. Registers for RAM and DSP blocks take one shared path that asks and then books. I/O
 * registers on the CCLK path first need the user's locked buffer site translated into the single
 * register site that serves it.
 */
#include "fitter/fdrgn/fdrgn_register_packer_clk_region_callback.h"

#include <list>
#include <vector>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_register_packer_clk_region_callback";
// Families whose registers are checked against clock-resource use instead.
const unsigned CORVEL_FAMILY = 50;
const unsigned CORVEL_SX_FAMILY = 15;
// Location property shared by an I/O buffer and the registers that serve it.
const int IO_REGION_PROPERTY = 162;

[[noreturn]] void internal_error(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

}  // namespace

FDRGN_REGISTER_PACKER_CLK_REGION_CALLBACK::FDRGN_REGISTER_PACKER_CLK_REGION_CALLBACK() {
    FITCC_ENV* env = FITCC_ENV::get_env();
    const unsigned family = env->get_internal_family_code();
    // Set once here and read by both check methods. When it is false the manager is left
    // uninitialised, so no call may reach it.
    m_use_chip_manager = family != CORVEL_FAMILY && family != CORVEL_SX_FAMILY;
    if (m_use_chip_manager) {
        // Without a chip entry the manager starts from no routing.
        static const CDB_RE_ROUTING no_routing;
        // The chip entry may be absent or have no routing; both cases pass the empty routing
        // object, which is static so that a reference to it stays valid after the constructor
        // returns.
        const CDB_CHIP_DB_ENTRY* chip = env->get_chip_db_entry();
        m_chip_manager.initialize_devices(env->get_atom_netlist(), chip && chip->get_routing() ? *chip->get_routing() : no_routing, true, 1);
    }
}

FDRGN_REGISTER_PACKER_CLK_REGION_CALLBACK::~FDRGN_REGISTER_PACKER_CLK_REGION_CALLBACK() = default;

bool FDRGN_REGISTER_PACKER_CLK_REGION_CALLBACK::check_register_packing(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* target) {
    if (m_use_chip_manager) {
        // The question and the booking take the same arguments and must stay paired: a later
        // can_pack_atoms can take this packing into account only if pack_atoms has recorded it.
        const bool ok = m_chip_manager.can_pack_atoms(reg, target, 0);
        if (ok) m_chip_manager.pack_atoms(reg, target, 0);
        return ok;
    }
    const bool ok = CCLK::can_use_clocks(reg, target);
    if (ok) CCLK::use_clocks(reg, target);
    return ok;
}

bool FDRGN_REGISTER_PACKER_CLK_REGION_CALLBACK::check_io_register_packing(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* io_atom,
                                                                         int, FSAC_RP_EXPLANATION* explanation) {
    if (m_use_chip_manager) {
        if (m_chip_manager.can_pack_atoms(reg, io_atom, 0)) {
            m_chip_manager.pack_atoms(reg, io_atom, 0);
            return true;
        }
        if (explanation != nullptr) explanation->add_io_explanation(FSAC_IO_RP_STATUS_CLOCK_ILLEGAL, reg, io_atom);
        return false;
    }

    if (!io_atom->is_io_obuf() && !io_atom->is_io_ibuf())
        internal_error("io_atom->is_io_obuf() || io_atom->is_io_ibuf()", __LINE__);
    const bool obuf = io_atom->is_io_obuf();
    const DEV_ELEMENT_ENUM buffer_element = obuf ? DEV_ELEMENT_IO_OBUF : DEV_ELEMENT_IO_IBUF;
    const DEV_ELEMENT_ENUM register_element = obuf ? DEV_ELEMENT_IO_OREG : DEV_ELEMENT_IO_IREG;

    const FITCC_DESIGN* design = FITCC_ENV::get_env()->get_design();
    // No design, no constraint and no user lock all end as a null lock, which approves the packing
    // without asking CCLK.
    const FMAIN_LOCATION_CONSTRAINT* lc =
        design ? design->get_pre_or_post_fit_location_constraint(io_atom->get_id()) : nullptr;
    const FMAIN_LOCKED_CONSTRAINT* io_loc_locked =
        lc ? lc->get_locked_constraint(FMAIN_SOURCE_USER_LOCATION) : nullptr;
    // An unlocked I/O imposes nothing here.
    if (io_loc_locked == nullptr) return true;

    // A user may assign a block or a box to the buffer: which register site
    // serves it is then unknown, so the register stays out.
    if (!io_loc_locked->is_specified_exactly()) {
        fdrgn_debug(2, "Register %s not packed into I/O %s: its location %s is not an exact site\n",
                    reg->get_string_hpath().c_str(), io_atom->get_string_hpath().c_str(),
                    io_loc_locked->to_string().c_str());
        if (explanation != nullptr) explanation->add_io_explanation(FSAC_IO_RP_STATUS_CLOCK_ILLEGAL, reg, io_atom);
        return false;
    }

    DYGR_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
    // The lock names the buffer's site, not the register's, so the register is found by element
    // type and region property within the same x and y. Exactly one gid must match: for an output
    // buffer in region 3, the one IO_OREG there whose property is also 3. A second match, or none,
    // is an internal error.
    const DEV_GID buffer_gid = place->get_gid(buffer_element, io_loc_locked->x, io_loc_locked->y, io_loc_locked->sub);
    const int region = place->get_int_property(buffer_gid, IO_REGION_PROPERTY);
    DEV_GID target_gid = DEV_ILLEGAL_GLOBAL_ID;
    for (DEV_GID gid : place->get_block_ids(io_loc_locked->x, io_loc_locked->y)) {
        if (place->get_element(gid) != register_element || place->get_int_property(gid, IO_REGION_PROPERTY) != region)
            continue;
        if (target_gid != DEV_ILLEGAL_GLOBAL_ID) internal_error("target_gid == DEV_ILLEGAL_GLOBAL_ID", __LINE__);
        target_gid = gid;
    }
    if (target_gid == DEV_ILLEGAL_GLOBAL_ID) internal_error("target_gid != DEV_ILLEGAL_GLOBAL_ID", __LINE__);

    std::list<MSG_POST*> messages;
    if (CCLK::can_use_clocks(reg, target_gid, io_atom, messages)) {
        CCLK::use_clocks(reg, target_gid);
        return true;
    }
    // The message pointers are handed to the explanation if there is one; otherwise nobody else
    // holds them and they are deleted here.
    if (explanation != nullptr) {
        explanation->add_io_explanation(FSAC_IO_RP_STATUS_CLOCK_ILLEGAL, reg, io_atom);
        explanation->io_set_submessages(std::vector<MSG_POST*>(messages.begin(), messages.end()));
    } else {
        for (MSG_POST* msg : messages) delete msg;
    }
    return false;
}
