#include "suite/legal/lchip.h"

#include <sstream>
#include <string>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/msg/msg.h"

namespace {

// Terminals of a RAM or MAC that carry data: connected inputs and outputs.
int connected_terminals(CDB_ATOM_NODE* atom) {
    int n = 0;
    for (CDB_ATOM_ITERM* in : atom->iterms())
        if (in->get_source() != nullptr) ++n;
    for (CDB_ATOM_OTERM* out : atom->oterms())
        if (out->get_first_fanout() != nullptr) ++n;
    return n;
}

int capacity(CDB_ATOM_NODE* target) {
    if (target->is_io_ibuf() || target->is_io_obuf()) return 1;
    if (target->is_ram() || target->is_mac()) return connected_terminals(target);
    return 0;
}

}  // namespace

LCHIP_MANAGER::LCHIP_MANAGER() = default;
LCHIP_MANAGER::~LCHIP_MANAGER() = default;

bool LCHIP_MANAGER::initialize_devices(CDB_ATOM_NETLIST*, const CDB_RE_ROUTING&, bool flag, int mode) {
    suite::record("LCHIP_MANAGER::initialize_devices", flag, mode);
    return suite::script_bool("LCHIP_MANAGER::initialize_devices", true);
}

bool LCHIP_MANAGER::can_pack_atoms(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* target, int mode) {
    suite::record("LCHIP_MANAGER::can_pack_atoms", cdb_atom_label(reg), cdb_atom_label(target), mode);
    if (auto scripted = suite::script_take("LCHIP_MANAGER::can_pack_atoms")) return scripted->as_bool();
    if (reg == nullptr || target == nullptr || m_packed.count(reg->get_id()) != 0) return false;
    return packed_into(target) < capacity(target);
}

bool LCHIP_MANAGER::pack_atoms(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* target, int mode) {
    suite::record("LCHIP_MANAGER::pack_atoms", cdb_atom_label(reg), cdb_atom_label(target), mode);
    if (reg == nullptr || target == nullptr) return false;
    m_packed.insert(reg->get_id());
    ++m_used[target->get_id()];
    return true;
}

int LCHIP_MANAGER::packed_into(const CDB_ATOM_NODE* target) const {
    auto it = target ? m_used.find(target->get_id()) : m_used.end();
    return it == m_used.end() ? 0 : it->second;
}

bool CCLK::can_use_clocks(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* target) {
    suite::record("CCLK::can_use_clocks", cdb_atom_label(reg), cdb_atom_label(target));
    return suite::script_bool("CCLK::can_use_clocks", true);
}

bool CCLK::use_clocks(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* target) {
    suite::record("CCLK::use_clocks", cdb_atom_label(reg), cdb_atom_label(target));
    return suite::script_bool("CCLK::use_clocks", true);
}

bool CCLK::can_use_clocks(CDB_ATOM_NODE* reg, DEV_GID gid, CDB_ATOM_NODE* io_atom, std::list<MSG_POST*>& messages) {
    suite::record("CCLK::can_use_clocks", cdb_atom_label(reg), gid, cdb_atom_label(io_atom));
    const bool ok = suite::script_bool("CCLK::can_use_clocks", true);
    if (!ok) {
        std::istringstream texts(suite::script_string("CCLK::can_use_clocks.messages", ""));
        for (std::string text; std::getline(texts, text, '|');) {
            if (text.empty()) continue;
            auto* msg = new MSG_I();
            msg->fill_args("%1!s!", text);
            messages.push_back(msg);
        }
    }
    return ok;
}

bool CCLK::use_clocks(CDB_ATOM_NODE* reg, DEV_GID gid) {
    suite::record("CCLK::use_clocks", cdb_atom_label(reg), gid);
    return suite::script_bool("CCLK::use_clocks", true);
}

bool CCLK::init_pr() { return suite::record_bool("CCLK::init_pr", true); }

void lchip_unroute_rowclocks(CDB_CHIP_DB_ENTRY* chip) { suite::record("lchip_unroute_rowclocks", chip ? "chip" : "null"); }

bool lchip_rewire_spine_tap_to_sector_level_clk_gate(CDB_CHIP_DB_ENTRY* chip) {
    suite::record("lchip_rewire_spine_tap_to_sector_level_clk_gate", chip ? "chip" : "null");
    return suite::script_bool("lchip_rewire_spine_tap_to_sector_level_clk_gate", true);
}
