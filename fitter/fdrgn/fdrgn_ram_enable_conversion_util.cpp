/*
 * Builds the logic cells that combine a RAM's enables. The OR, AND and dual variants share one
 * builder and differ only in name suffix and LUT mask. The builder works through the environment,
 * design and report table held by the base class, and the single instance is published by the
 * function at the end.
 */
#include "fitter/fdrgn/fdrgn_ram_enable_conversion_util.h"

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/fit/cut_lcell.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_utils.h"
#include "suite/fit/fmain.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_ram_enable_conversion_util";
// Factory code of a logic cell; output port type of its combinational output.
const int ATOM_FACTORY_LCELL = 9;
const std::uint32_t LCELL_OUTPUT_PORT = 9;
// Marks a name the fitter made.
const std::uint32_t SYNTHESIZED_NAME_FLAG = 0x4000;
// Netlist modification report: a cell was created.
const int NETLIST_MOD_ACTION_CREATED = 1;

// With the mask indexed by the input values, each digit 7 is binary 0111: the output is low only
// when the two lowest inputs are both high, which is an OR of the inverted inputs.
const std::uint64_t MASK_OR = 0x7777777777777777ULL;
// Each digit 1 is binary 0001: the output is high only when the two lowest inputs are both low, an
// AND of the inverted inputs.
const std::uint64_t MASK_AND = 0x1111111111111111ULL;
// The pattern repeats every eight entries, with entries 0 to 2 set: the third input must be low
// and the first two not both high.
const std::uint64_t MASK_DUAL = 0x0707070707070707ULL;

[[noreturn]] void fail(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

void check_family(const FITCC_ENV* env, int line) {
    const unsigned family = env->get_internal_family_code();
    if (family != 15 && family != 50) fail("Unsupported family", line);
}

}  // namespace

CDB_ATOM_NODE* FDRGN_RAM_ENABLE_CONVERSION_UTIL::create_enable_lcell(CDB_ATOM_NODE* ram, const char* suffix,
                                                                     std::uint64_t mask) {
    if (ram == nullptr) fail("atom != NULL", __LINE__);
    const HDB_INSTANCE_NAME* name = m_design->create_unique_synthesized_name(ram->get_instance_name(), suffix, true);
    name->get_flags().set_flag(SYNTHESIZED_NAME_FLAG);
    check_family(m_env, __LINE__);

    CDB_ATOM_NODE* cell = CDB_ATOM_FACTORY::create_node(ATOM_FACTORY_LCELL, false);
    cell->set_instance_name(name);
    ram->get_parent_netlist()->add_node(cell);

    // Only the output terminal is made here, under the cell's own name; the cell is returned
    // without input terminals. The report entry below reads its name and port type from this
    // terminal, so it must exist first.
    CDB_ATOM_OTERM* out = cell->create_output_term(LCELL_OUTPUT_PORT, 0);
    out->set_instance_name(name);

    FITCC_RDB_NETLIST_MOD mod(out->get_instance_name(), cell->get_wysiwyg_type().name(), NETLIST_MOD_ACTION_CREATED, 0,
                              0);
    mod.set_output_port(out->get_port_type());
    m_table->add_netlist_modification(mod);

    m_design->insert_atom(cell, true, true);

    CDB_LUTMASK lutmask;
    // The 64 mask bits cover the 2^6 = 64 combinations of six inputs.
    lutmask.set_value(6, mask);
    CUT_LCELL_UTIL::set_sum_lutmask(cell, lutmask, false);
    return cell;
}

CDB_ATOM_NODE* FDRGN_RAM_ENABLE_CONVERSION_UTIL::create_ram_enable_or_lcell(CDB_ATOM_NODE* ram) {
    CDB_ATOM_NODE* cell = create_enable_lcell(ram, "RAM_ENABLE_OR", MASK_OR);
    check_family(m_env, __LINE__);
    return cell;
}

CDB_ATOM_NODE* FDRGN_RAM_ENABLE_CONVERSION_UTIL::create_ram_enable_and_lcell(CDB_ATOM_NODE* ram) {
    CDB_ATOM_NODE* cell = create_enable_lcell(ram, "RAM_ENABLE_AND", MASK_AND);
    check_family(m_env, __LINE__);
    return cell;
}

CDB_ATOM_NODE* FDRGN_RAM_ENABLE_CONVERSION_UTIL::create_ram_enable_dual_lcell(CDB_ATOM_NODE* ram) {
    return create_enable_lcell(ram, "RAM_ENABLE_DUAL", MASK_DUAL);
}

void fdrgn_create_ram_enable_conversion_util() {
    // A second call is an internal error, so an installed instance is not replaced while the main
    // library holds its pointer.
    if (FSAC_RAM_ENABLE_CONVERSION_UTIL::s_utility != nullptr) fail("s_utility == NULL", __LINE__);
    FSAC_RAM_ENABLE_CONVERSION_UTIL::s_utility = new FDRGN_RAM_ENABLE_CONVERSION_UTIL();
    FMAIN_ENV::set_ram_enable_conversion_util(FSAC_RAM_ENABLE_CONVERSION_UTIL::s_utility);
}
