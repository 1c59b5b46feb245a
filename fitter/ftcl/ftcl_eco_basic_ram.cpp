// Shared RAM ports: a connect, disconnect or tie-off of a port that every
// RAM (and LUT-RAM) slice of a memory block shares is repeated on each slice
// at the edited one's location.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_basic.h"
#include "h/korvane_check_sys.h"
#include "suite/dev/place_db.h"

namespace {

// Shared by the RAM and the LUT-RAM slices of a block.
constexpr std::uint32_t SHARED_BY_ALL[] = {39, 40, 41, 42, 109, 110, 173, 3686, 3779, 3783, 3784};
// Shared by the RAM slices only.
constexpr std::uint32_t SHARED_BY_RAMS[] = {90, 91, 102, 103, 3764, 3774, 3799, 3814};

bool is_ram_kind(const CDB_ATOM_NODE* node) { return node->is_ram() || node->is_lutram(); }

// The RAM and LUT-RAM atoms at the node's tile, in atom-id order, the node
// among them. An unplaced node has no position, so it is alone.
std::vector<CDB_ATOM_NODE*> ram_siblings(CDB_ATOM_NODE* node) {
    std::vector<CDB_ATOM_NODE*> siblings;
    int x = 0;
    int y = 0;
    const std::uint32_t location = node->get_location_index();
    if (location == CDB_ATOM_UNPLACED || !PLACE_DB::get().get_xy_from_gid(location, &x, &y)) {
        ftcl_debug(2, "%s is not placed: no RAM shares its ports", node->get_string_hpath().c_str());
        return {node};
    }
    for (CDB_ATOM_NODE* atom : PLACE_DB::get().get_atoms_at(x, y))
        if (is_ram_kind(atom)) siblings.push_back(atom);
    if (std::find(siblings.begin(), siblings.end(), node) == siblings.end()) {
        const auto at = std::find_if(siblings.begin(), siblings.end(),
                                     [&](const CDB_ATOM_NODE* s) { return s->get_id() > node->get_id(); });
        siblings.insert(at, node);
    }
    return siblings;
}

// The sibling's terminal of the edited one's port type and index; a
// sibling without one is left out.
bool has_terminal(const CDB_ATOM_NODE* sibling, const CDB_ATOM_ITERM* edited) {
    if (sibling->get_input_term_by_type(edited->get_port_type(), edited->get_literal_index()) != nullptr) return true;
    ftcl_debug(2, "%s has no %s[%u]: left as it is", sibling->get_string_hpath().c_str(),
               edited->get_wysiwyg_port_name(), static_cast<unsigned>(edited->get_literal_index()));
    return false;
}

}  // namespace

bool ftcl_eco_is_shared_ram_port(std::uint32_t port_type, bool ram) {
    if (std::find(std::begin(SHARED_BY_ALL), std::end(SHARED_BY_ALL), port_type) != std::end(SHARED_BY_ALL))
        return true;
    return ram &&
           std::find(std::begin(SHARED_BY_RAMS), std::end(SHARED_BY_RAMS), port_type) != std::end(SHARED_BY_RAMS);
}

bool propagate_ram_port_change(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* new_source, const std::string& source) {
    KORVANE_CHECK_TEXT(iterm != nullptr, "iterm");
    CDB_ATOM_NODE* ram = iterm->get_node();
    KORVANE_CHECK_TEXT(ram->is_ram() || ram->is_lutram(), "ram->is_ram() || ram->is_lutram()");
    if (!ftcl_eco_is_shared_ram_port(iterm->get_port_type(), ram->is_ram())) return true;

    std::vector<CDB_ATOM_NODE*> siblings = ram_siblings(ram);
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [&](const CDB_ATOM_NODE* s) { return !has_terminal(s, iterm); }),
                   siblings.end());
    const std::string label =
        std::string(iterm->get_wysiwyg_port_name()) + "[" + std::to_string(iterm->get_literal_index()) + "]";
    // Read before the disconnect pass clears it.
    const bool tied = iterm->is_vcc_or_gnd();
    const bool to_vcc = tied && iterm->get_tie() == CDB_ATOM_TIE_VCC;

    bool status = true;
    for (CDB_ATOM_NODE* sibling : siblings)
        FTCL_ECO_BASIC::ram_sibling_remove(sibling, iterm, new_source != nullptr, status, source, label);
    if (tied) {
        // The sibling tie follows the edited terminal's tie, which its own
        // disconnect took away.
        if (to_vcc) iterm->set_vcc();
        else iterm->set_gnd();
        for (CDB_ATOM_NODE* sibling : siblings) FTCL_ECO_BASIC::ram_sibling_tie(sibling, iterm, status, source, label);
    } else if (new_source != nullptr) {
        for (CDB_ATOM_NODE* sibling : siblings)
            FTCL_ECO_BASIC::ram_sibling_connect(sibling, iterm, new_source, status, source, label);
    }
    ftcl_debug(2, "status=%d", status ? 1 : 0);
    return status;
}
