// Options of the hierarchy database that the staged fitter reads: an atom's
// location assignment, and the assignments that become atom parameters
// (fitx_apply_atom_settings).
#include <cstdint>
#include <map>
#include <string>

#include "fitter/fitx/fitx_hdb_util.h"
#include "fitter/fitx/fitx_ops.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/hdb/hdb.h"

namespace {

// One setter per value kind; an option of each table's kind feeds it.
template <int KIND, class SET>
bool apply_table(const std::map<ACF_VARIABLE_TYPE_ENUM, std::uint32_t>& table, const HDB_INSTANCE_NAME* iname, bool ok,
                 SET set) {
    for (const auto& [variable, parameter] : table) {
        const auto option = HDB_DERIVED_OPTION<KIND, 0>::get_single_option(iname, variable, true);
        // Once a setter failed the options are still read, but nothing more is set.
        if (option && ok) ok = set(parameter, option->get_value());
    }
    return ok;
}

}  // namespace

const FITX_ATOM_SETTING_TABLES& fitx_atom_setting_tables() {
    static const FITX_ATOM_SETTING_TABLES tables = [] {
        FITX_ATOM_SETTING_TABLES t;
        t.bool_table[static_cast<ACF_VARIABLE_TYPE_ENUM>(1204)] = 5;
        return t;
    }();
    return tables;
}

namespace FITX {

boost::optional<std::string> get_location_option(const CDB_ATOM_NODE* atom) {
    const HDB_OPTION* option = HDB_LOCATION_OPTION::get_option(atom->get_instance_name(), true);
    if (option == nullptr) return boost::none;
    return option->get_string_value();
}

bool apply_atom_settings(CDB_ATOM_NETLIST* netlist) {
    CGA_INTERFACE* interface = cga_current_interface();
    KORVANE_CHECK_TEXT(interface != nullptr, "cga_interface");
    const FITX_ATOM_SETTING_TABLES& tables = fitx_atom_setting_tables();
    bool ok = true;
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        KORVANE_CHECK(node);
        const HDB_INSTANCE_NAME* iname = node->get_instance_name();
        KORVANE_CHECK(iname);
        ok = apply_table<ACF_VALUE_BOOL>(tables.bool_table, iname, ok, [&](std::uint32_t parameter, bool value) {
            return interface->set_bool_data(node, parameter, value);
        });
        ok = apply_table<ACF_VALUE_INT>(tables.int_table, iname, ok, [&](std::uint32_t parameter, int value) {
            return interface->set_uint_data(node, parameter, static_cast<std::uint32_t>(value));
        });
        ok = apply_table<ACF_VALUE_ENUM>(
            tables.enum_table, iname, ok, [&](std::uint32_t parameter, ACF_ENUM_VALUE_ENUM value) {
                return interface->set_enum_data(node, parameter, static_cast<std::uint32_t>(value));
            });
    }
    return ok;
}

}  // namespace FITX
