#include "fitter/fitx/fitx_ops.h"

namespace {

const char* s_missing_operation = nullptr;

// Records the operation for the command's error text.
void missing(const char* operation) { s_missing_operation = operation; }

}  // namespace

namespace FITX {

const char* take_missing_operation() {
    const char* operation = s_missing_operation;
    s_missing_operation = nullptr;
    return operation;
}

bool apply_atom_settings(CDB_ATOM_NETLIST*) {
    missing("FITX::apply_atom_settings");
    return false;
}

bool run_u2b(const std::string&) {
    missing("FITX::run_u2b");
    return false;
}

bool check_ip_available(CDB_ATOM_NETLIST*) {
    missing("FITX::check_ip_available");
    return false;
}

bool insert_virtual_ios() {
    missing("FITX::insert_virtual_ios");
    return false;
}

bool populate_a2c_carry_chains() {
    missing("FITX::populate_a2c_carry_chains");
    return false;
}

void mark_as_velp(CDB_ATOM_NODE*) { missing("FITX::mark_as_velp"); }

boost::optional<CDB_ATOM_NODE*> find_atom_by_name(const std::string&, CDB_ATOM_NETLIST*) {
    missing("FITX::find_atom_by_name");
    return boost::none;
}

bool place_atom(unsigned, const std::string&, int, int, int, int) {
    missing("FITX::place_atom");
    return false;
}

bool place_atom(const std::string&, const std::string&, int, int, int, int) {
    missing("FITX::place_atom");
    return false;
}

bool place_atom(unsigned, const std::string&, unsigned) {
    missing("FITX::place_atom");
    return false;
}

bool place_atom(const std::string&, const std::string&, unsigned) {
    missing("FITX::place_atom");
    return false;
}

bool place_atom(unsigned, const std::string&) {
    missing("FITX::place_atom");
    return false;
}

bool place_atom(const std::string&, const std::string&) {
    missing("FITX::place_atom");
    return false;
}

bool place_constrained() {
    missing("FITX::place_constrained");
    return false;
}

bool place_unplaced_auto() {
    missing("FITX::place_unplaced_auto");
    return false;
}

bool route_auto() {
    missing("FITX::route_auto");
    return false;
}

int find_route_element_gid(const std::string&) {
    missing("FITX::find_route_element_gid");
    return -1;
}

boost::optional<KGL::FOREST<int, int>> print_route_trees(unsigned, const std::vector<unsigned>&) {
    missing("FITX::print_route_trees");
    return boost::none;
}

}  // namespace FITX
