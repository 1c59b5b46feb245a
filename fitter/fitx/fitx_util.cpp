// The location vocabulary of the staged fitter (atoms by id or name, current,
// assigned and parsed locations, the location setter, the block above a
// location) and the atom changes behind fitx_insert_virtual_ios and
// fitx_mark_as_velp.
#include <string>

#include "fitter/fitx/fitx_debug.h"
#include "fitter/fitx/fitx_ops.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/dsym_dev_element_enum_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/sym/dsym.h"

namespace {

// The virtual I/O atom: a 6-input LUT (atom type 201) whose output 9 stands
// for the pin; its input 12 takes what drove the pin.
const std::uint32_t VIRTUAL_IO_ATOM_TYPE = 201;
const std::uint32_t oport_type = CDB_OPORT_COMBOUT;
const std::uint32_t VIRTUAL_IO_INPUT = CDB_IPORT_DATAA;
const std::uint8_t VIRTUAL_IO_LUT_INPUTS = 6;
// The port's own terminals.
const std::uint32_t PORT_OUTPUT = CDB_OPORT_PORTOUT;
const std::uint32_t PORT_INPUT = CDB_IPORT_D;
// Interconnect-register marking of an atom.
const std::uint16_t VELP_MARK = CDB_MODE_INTERCONNECT_REG;

// The virtual I/O atom of a port: named as the port, in the port's netlist,
// with its LUT mask and the virtual I/O bit. The caller sets the pin flag.
CDB_ATOM_NODE* create_virtual_io_atom(CDB_ATOM_NODE* bp, AMM_ATOM_MOD_UTILITY* amu, std::uint64_t mask) {
    KORVANE_CHECK(bp);
    KORVANE_CHECK(bp->is_port());
    const HDB_INSTANCE_NAME* iname = bp->get_instance_name();
    KORVANE_CHECK(iname);
    CDB_ATOM_NODE* atom = amu->create_atom(VIRTUAL_IO_ATOM_TYPE, oport_type, iname, bp->get_parent_netlist());
    KORVANE_CHECK(atom);
    amu->set_lutmask(atom, VIRTUAL_IO_LUT_INPUTS, mask);
    KORVANE_CHECK(atom->bit_is_legal(CDB_ATOM_BITS_VIRTUAL_IO));
    atom->set_bit(CDB_ATOM_BITS_VIRTUAL_IO);
    return atom;
}

}  // namespace

namespace FITX {

boost::optional<CDB_ATOM_NODE*> find_atom_by_id(unsigned id, CDB_ATOM_NETLIST* netlist) {
    KORVANE_CHECK(netlist);
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        if (atom->get_id() == id) return atom;
    return boost::none;
}

boost::optional<CDB_ATOM_NODE*> find_atom_by_name(const std::string& name, CDB_ATOM_NETLIST* netlist) {
    KORVANE_CHECK(netlist);
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
        if (atom->get_string_hpath() == name) return atom;
    return boost::none;
}

DEV_ELEMENT_ENUM element_from_name(const std::string& name) {
    const KSYM symbol = KSYM::get(KSYM_NS_DEV_LOCATION_ELEMENT, gen_toupper(name).c_str());
    return symbol ? dsym_symbol_to_enum(symbol) : DEV_ELEMENT_INVALID;
}

boost::optional<LOCATION> get_current_location(const CDB_ATOM_NODE* atom) {
    if (atom->get_location_element() == 0 || atom->get_location_index() == CDB_ATOM_UNPLACED) return boost::none;
    return LOCATION{atom->get_location_index(), static_cast<DEV_ELEMENT_ENUM>(atom->get_location_element())};
}

boost::optional<LOCATION> parse_location(const std::string& text, DYGR_DIE_INFO* die_info) {
    DEV_LOCATION location;
    DEV_ELEMENT_DESC element;
    if (!die_info->parse_location(text, &location, &element)) return boost::none;
    const DEV_GID gid = die_info->get_gid(location, element);
    if (gid == DEV_ILLEGAL_GLOBAL_ID) return boost::none;
    return LOCATION{gid, element.get_element_enum()};
}

boost::optional<LOCATION> get_constrained_location(const CDB_ATOM_NODE* atom, DYGR_DIE_INFO* die_info) {
    const boost::optional<std::string> text = get_location_option(atom);
    if (!text) return boost::none;
    return parse_location(*text, die_info);
}

void set_atom_location(CDB_ATOM_NODE* atom, const LOCATION& location) {
    const char* element_name = device_element_name(location.element);
    FITX_DEBUG("Atom %s (%d) placed at location : GID: %d Element %s", atom->get_string_hpath().c_str(),
               static_cast<int>(atom->get_id()), static_cast<int>(location.gid), element_name);
    atom->set_location(location.gid, location.element);
}

int get_top_block_gid(int gid, DYGR_PLACE_INFO* place) {
    if (gid == -1) return -1;
    DYGR_PLACE_LOCATION location = place->get_location_object(static_cast<DEV_GID>(gid));
    if (!location.is_valid()) return -1;
    for (DYGR_PLACE_LOCATION parent = location.get_parent(); parent.is_valid(); parent = parent.get_parent())
        location = parent;
    return static_cast<int>(
        place->get_gid(location.get_element(), location.get_x(), location.get_y(), location.get_z()));
}

bool is_virtual_io(const CDB_ATOM_NODE* atom) {
    return atom->bit_is_legal(CDB_ATOM_BITS_VIRTUAL_IO) && atom->test_bit(CDB_ATOM_BITS_VIRTUAL_IO);
}

void insert_virtual_io(CDB_ATOM_NODE* bp, AMM_ATOM_MOD_UTILITY* amu) {
    KORVANE_CHECK(bp->is_port());
    CDB_ATOM_OTERM* out = bp->get_output_term_by_type(PORT_OUTPUT, 0);
    CDB_ATOM_ITERM* in = bp->get_input_term_by_type(PORT_INPUT, 0);
    const bool driving = cdb_is_connected(out, CDB_TRAVERSE::FLATTEN);
    const bool driven = in != nullptr && in->is_connected();
    if (driving && driven) insert_virtual_io_bidir(bp, amu);
    else if (driving) insert_virtual_io_input(bp, amu);
    else if (driven) insert_virtual_io_output(bp, amu);
    bp->set_bit(CDB_ATOM_BITS_VIRTUAL_IO);
}

// The LUT passes what drove the pin on to what the pin drove; the pin itself
// is left without connections.
void insert_virtual_io_bidir(CDB_ATOM_NODE* bp, AMM_ATOM_MOD_UTILITY* amu) {
    CDB_ATOM_NODE* atom = create_virtual_io_atom(bp, amu, CDB_LUTMASK::imask(VIRTUAL_IO_LUT_INPUTS, 0));
    atom->get_instance_name()->get_flags().set_bidir_pin(true);
    amu->move_fanout(bp->get_output_term_by_type(PORT_OUTPUT, 0), atom->get_output_term_by_type(oport_type, 0));
    AMM_CONNECTION cnct;
    amu->disconnect_iterm(bp->get_input_term_by_type(PORT_INPUT, 0), &cnct);
    if (cnct.oterm != nullptr) {
        KORVANE_CHECK(!cnct.oterm->has_fanout(CDB_TRAVERSE::FLATTEN));
        amu->reconnect(cnct, atom, VIRTUAL_IO_INPUT, 0);
    }
}

// The pin drives the LUT, which drives what the pin drove.
void insert_virtual_io_input(CDB_ATOM_NODE* bp, AMM_ATOM_MOD_UTILITY* amu) {
    CDB_ATOM_NODE* atom = create_virtual_io_atom(bp, amu, 0);
    KORVANE_CHECK_TEXT(atom->get_output_term_by_type(oport_type, 0) != nullptr,
                       "atom->get_output_term_by_type(oport_type)");
    atom->get_instance_name()->get_flags().set_input_pin(true);
    amu->move_fanout(bp, PORT_OUTPUT, atom, oport_type);
    amu->connect(bp, PORT_OUTPUT, 0, atom, VIRTUAL_IO_INPUT, 0);
}

// What drove the pin drives the LUT, which drives the pin.
void insert_virtual_io_output(CDB_ATOM_NODE* bp, AMM_ATOM_MOD_UTILITY* amu) {
    CDB_ATOM_NODE* atom = create_virtual_io_atom(bp, amu, CDB_LUTMASK::imask(VIRTUAL_IO_LUT_INPUTS, 0));
    atom->get_instance_name()->get_flags().set_output_pin(true);
    CDB_ATOM_ITERM* bp_iterm = bp->get_input_term_by_type(PORT_INPUT, 0);
    AMM_CONNECTION cnct;
    const bool disconnected = amu->disconnect_iterm(bp_iterm, &cnct);
    KORVANE_CHECK_TEXT(disconnected, "amu->disconnect_iterm(bp_iterm, &cnct)");
    if (cnct.oterm != nullptr) amu->reconnect(cnct, atom, VIRTUAL_IO_INPUT, 0);
    amu->connect(atom, oport_type, 0, bp, PORT_INPUT, 0);
}

void mark_as_velp(CDB_ATOM_NODE* atom) {
    if (atom == nullptr) return;
    atom->set_mode(VELP_MARK);
}

}  // namespace FITX
