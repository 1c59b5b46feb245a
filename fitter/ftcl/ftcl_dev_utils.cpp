/*
 * Maps device names and direction codes to the values the fitter commands work with, and prints an
 * atom netlist as text. The lookups are stateless: unknown input gives a fallback value, not an
 * error. The netlist printer walks the flattened hierarchy once and sends each atom, then its
 * input and output terminals, through one shared line printer.
 */
#include "fitter/ftcl/ftcl_dev_utils.h"

#include <string>

#include "fitter/ftcl/ftcl_command_frame.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/ksym_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/dbs_translator.h"
#include "suite/dev/dygr.h"
#include "suite/hdb/hdb.h"
#include "suite/sym/dsym.h"

// ---- shared routines ----

DEV_ELEMENT_ENUM device_element_from_name(const std::string& name) {
    const std::string text = gen_toupper(name);
    const KSYM symbol = KSYM::get(KSYM_NS_DEV_LOCATION_ELEMENT, text.c_str());
    // An unknown name and a symbol that maps to no element both end as the generic element, so
    // callers detect failure by comparing with that, not only with DEV_ELEMENT_INVALID.
    if (symbol.is_null()) return dsym_get_generic_dev_element_enum();
    const DEV_ELEMENT_ENUM element =
        dsym_symbol_to_enum(KSYM_SCOPED_SYMBOL<DEV_LOCATION_ELEMENT_NAMESPACE>(symbol));
    return element == DEV_ELEMENT_INVALID ? dsym_get_generic_dev_element_enum() : element;
}

// With length 4 at (10,4), direction 1 gives (14,4) and direction 4 gives (10,8); other directions
// keep (10,4).
FTCL_MUX_LOC routing_element_mux_loc(const DYGR_ROUTE_ELEMENT& element) {
    FTCL_MUX_LOC loc{element.get_x(), element.get_y()};
    if (element.get_direction() == 1) loc.x += element.get_length();
    if (element.get_direction() == 4) loc.y += element.get_length();
    return loc;
}

const char* direction_name(int direction) {
    switch (direction) {
        case 1:
            return "LEFT";
        case 2:
            return "RIGHT";
        case 3:
            return "UP";
        case 4:
            return "DOWN";
        default:
            return "NODIR";
    }
}

// ---- netlist commands ----

namespace {

// PORT_TYPE selects the debug-name overload through the cast, so it must match the terminal class.
template <class TERM, class PORT_TYPE>
void print_term(int k, const TERM* term) {
    ftcl_print_line("  Term [" + std::to_string(k) + "] " + term->get_wysiwyg_port_name() + " " +
                    std::to_string(static_cast<unsigned>(term->get_literal_index())) + " " +
                    DBS_TRANSLATOR::get_debug_string_name(static_cast<PORT_TYPE>(term->get_port_type())));
}

}  // namespace

void print_atom_netlist(CDB_ATOM_NETLIST* netlist) {
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        // Preset so that a location call that sets nothing prints as (-1,-1).
        int x = -1;
        int y = -1;
        atom->get_eplace_location(x, y);
        const std::string kind =
            atom->is_lcell() ? "LUT"
            : atom->is_ff()  ? "FF"
                             : DBS_TRANSLATOR::get_debug_string_name(static_cast<CDB_ATOM_BASIC_TYPE>(atom->get_basic_type()));
        ftcl_print_line("Atom [" + std::to_string(atom->get_id()) + "] gid " +
                        std::to_string(atom->get_location_index()) + " " + kind + " " +
                        atom->get_instance_name()->get_hpath_to_root() + " (" + std::to_string(x) + "," +
                        std::to_string(y) + ")");
        ftcl_print_line("Iterms ");
        int k = 0;
        for (const CDB_ATOM_ITERM* term : atom->iterms()) print_term<CDB_ATOM_ITERM, CDB_INPUT_PORT_TYPE>(k++, term);
        ftcl_print_line("Oterms ");
        // Output terminals are numbered from 0 again, apart from the inputs.
        k = 0;
        for (const CDB_ATOM_OTERM* term : atom->oterms()) print_term<CDB_ATOM_OTERM, CDB_OUTPUT_PORT_TYPE>(k++, term);
    }
}
