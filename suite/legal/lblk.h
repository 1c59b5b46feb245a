#pragma once
// The block legality library's LAB: whether a cluster of atoms fits one
// LAB-kind block, and at which sub-locations. The rules are LBLK_RULES
// (lale.h) over the current device's LAB block type (its MLAB type when
// the cluster holds LUT-RAM), so that what apply accepts routes pin for pin.
#include <cstdint>
#include <string>
#include <vector>

#include "suite/legal/lale.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;

// Options of apply, in the library's field order. The stand-in reads none
// of them; callers pass the values their algorithm fixes.
struct LBLK_OPTS {
    std::int32_t a = 0;
    std::uint8_t b[12] = {};
    std::int64_t c = 0;
    std::int32_t d = 0;
    std::int16_t e = 0;
    std::int8_t f = 0;
    std::int16_t g = 0;
    std::int16_t h = 0;
};

// Atoms to apply, each at a sub-location or left to the LAB (-1). Adding an
// atom that the transaction holds moves its entry.
class LBLK_TX_ON_ATOMS {
public:
    struct ENTRY {
        CDB_ATOM_NODE* atom = nullptr;
        int sub = -1;
    };
    void add_atom(CDB_ATOM_NODE* atom, int sub);
    void add_atom(CDB_ATOM_NODE* atom) { add_atom(atom, -1); }
    const std::vector<ENTRY>& get_entries() const { return m_entries; }

private:
    std::vector<ENTRY> m_entries;
};

class LBLK_LAB {
public:
    // Journal "LBLK_LAB::is_supported()"; script, default true.
    static bool is_supported();
    // Journal "LBLK_LAB::initialize()"; script, default true.
    static bool initialize();
    // The netlist the next LABs read. What the rules read of each atom is
    // kept from then on and dropped only when that netlist (or the atom's
    // own) has changed since, or another netlist is given.
    static void initialize_cache(CDB_ATOM_NETLIST* netlist);

    LBLK_LAB() = default;

    // Places the transaction's atoms in an empty block: atoms with a
    // sub-location there, then the others in order, each at the first free
    // sub-location where the block stays legal (a register first beside the
    // LUT that drives it). On success get_atoms and get_atom_location give
    // the result; on failure they keep the previous one and get_last_rule /
    // get_last_reason say why.
    bool apply(const LBLK_TX_ON_ATOMS& tx, const LBLK_OPTS& options = {});

    // Atoms by sub-location, null where free.
    const std::vector<CDB_ATOM_NODE*>& get_atoms() const { return m_atoms; }
    // The atom's sub-location, or fallback when the block does not hold it.
    int get_atom_location(const CDB_ATOM_NODE* atom, int fallback) const;

    LBLK_RULE get_last_rule() const { return m_rule; }
    const std::string& get_last_reason() const { return m_reason; }

private:
    std::vector<CDB_ATOM_NODE*> m_atoms;
    LBLK_RULE m_rule = LBLK_RULE::NONE;
    std::string m_reason;
};

namespace suite {
// The rules of a block type of the current device: the first LAB-kind
// block type with that physical implementation (392 LAB, 393 MLAB); null
// without a device or such a block type. Kept per device.
const LBLK_RULES* lblk_rules_of_current_device(std::uint32_t block_impl);
}  // namespace suite
