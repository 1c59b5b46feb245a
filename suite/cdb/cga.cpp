/*
 * Holds typed atom parameters in one ordered map and translates parameter names and numbers for
 * text input and labels. Typed setters funnel into set(), which reports the old value to an open
 * change journal before it writes; unset() and clear_atom() do the same before they erase. Typed
 * getters go through get() at NO_PORT, and those built on read_value fall back to a MAC default
 * when nothing is stored. The name lookups are linear scans over static tables and do not touch
 * the store. cga_current_interface() gives the world's store, and edits to that store alone reach
 * the change journal.
 */
#include "suite/cdb/cga.h"

#include <cstdlib>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_change_journal.h"

namespace {

// Indexed by the numeric value of CGA_KIND, so the order must follow that enumeration. A new kind
// also needs the loop bound in cga_vocabulary_lookup raised.
const char* const KIND_NAMES[] = {"bool", "byte", "uint", "int", "enum"};

struct CGA_SLOT {
    CGA_INTERFACE store;
};

// ---- DSP block merging ----
// Parameters every MAC has in the outside library, with their defaults: a
// MAC that does not set one reads the default (489, the boolean the merge
// reads on both MACs of a pair, is false).
std::optional<std::int64_t> mac_default(const CDB_ATOM_NODE* atom, CGA_KIND kind, std::uint32_t param) {
    // The default exists at read time only: get(), get_all() and the change journal still see the
    // parameter as not set.
    if (atom->is_mac() && kind == CGA_KIND::BYTE && param == 489) return 0;
    return std::nullopt;
}
// ---- end DSP block merging ----

template <class T>
bool read_value(const CGA_INTERFACE& cga, const CDB_ATOM_NODE* atom, CGA_KIND kind, std::uint32_t param, T* value) {
    // The lookup passes no port, so a value stored under a port type is not found here and has to
    // be read with get(). The stored 64-bit number is cast to the caller's type, which drops high
    // bits: 256 stored raw as a byte parameter reads back as 0.
    std::optional<std::int64_t> v = cga.get(atom->get_id(), kind, param);
    if (!v) v = mac_default(atom, kind, param);
    // Returning before the assignment leaves the caller's variable as it was, so callers may
    // preload it with their own default.
    if (!v) return false;
    *value = static_cast<T>(*v);
    return true;
}

}  // namespace

const std::vector<CGA_PARAMETER_ENTRY>& cga_vocabulary() {
    // Numbers are unique only within a kind: 65535 is an ENUM, a UINT and a BOOL entry at once, so
    // every search by number must compare the kind too. Searches take the first match, so names
    // must stay distinct.
    static const std::vector<CGA_PARAMETER_ENTRY> entries = {
        // ---- delay chains ----
        {CGA_KIND::ENUM, CGA_ENUM_DELAY_CHAIN_STEPS, "DELAY_CHAIN_STEPS", CGA_SCOPE::ATOM},
        // ---- end delay chains ----
        {CGA_KIND::ENUM, CGA_ENUM_OPERAND_SOURCE_MAX, "OPERAND_SOURCE_MAX", CGA_SCOPE::ATOM},
        {CGA_KIND::ENUM, CGA_ENUM_MAC_MODE, "MAC_MODE", CGA_SCOPE::ATOM},
        {CGA_KIND::ENUM, CGA_ENUM_MAC_CLK_PARAM_TYPE, "MAC_CLK_PARAM_TYPE", CGA_SCOPE::ATOM},
        {CGA_KIND::UINT, CGA_UINT_MAC_INPUT_WIDTH, "MAC_INPUT_WIDTH", CGA_SCOPE::INPUT_PORT},
        {CGA_KIND::UINT, CGA_UINT_MAC_INPUT_NATURAL_WIDTH, "MAC_INPUT_NATURAL_WIDTH", CGA_SCOPE::INPUT_PORT},
        {CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK, "MAC_INPUT_CLOCK", CGA_SCOPE::INPUT_PORT},
        {CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK_ENABLE, "MAC_INPUT_CLOCK_ENABLE", CGA_SCOPE::INPUT_PORT},
        {CGA_KIND::UINT, CGA_UINT_MAC_OUTPUT_WIDTH, "MAC_OUTPUT_WIDTH", CGA_SCOPE::OUTPUT_PORT},
        {CGA_KIND::BOOL, CGA_BOOL_MAC_INPUT_SIGNED, "MAC_INPUT_SIGNED", CGA_SCOPE::INPUT_PORT},
        // ---- DSP block merging ----
        {CGA_KIND::UINT, CGA_UINT_MAC_NUM_MULTIPLIERS, "MAC_NUM_MULTIPLIERS", CGA_SCOPE::ATOM},
        {CGA_KIND::UINT, CGA_UINT_MAC_OUTPUT_CLOCK, "MAC_OUTPUT_CLOCK", CGA_SCOPE::OUTPUT_PORT},
        {CGA_KIND::UINT, CGA_UINT_MAC_OUTPUT_CLOCK_ENABLE, "MAC_OUTPUT_CLOCK_ENABLE", CGA_SCOPE::OUTPUT_PORT},
        {CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK_INDEXED, "MAC_INPUT_CLOCK_INDEXED", CGA_SCOPE::INPUT_PORT},
        {CGA_KIND::UINT, CGA_UINT_MAC_INPUT_ENABLE_INDEXED, "MAC_INPUT_ENABLE_INDEXED", CGA_SCOPE::INPUT_PORT},
        {CGA_KIND::ENUM, CGA_ENUM_MAC_CLEAR_TYPE, "MAC_CLEAR_TYPE", CGA_SCOPE::ATOM},
        {CGA_KIND::ENUM, CGA_ENUM_MAC_OPERAND_SOURCE_A, "MAC_OPERAND_SOURCE_A", CGA_SCOPE::INPUT_PORT},
        {CGA_KIND::ENUM, CGA_ENUM_MAC_OPERAND_SOURCE_B, "MAC_OPERAND_SOURCE_B", CGA_SCOPE::INPUT_PORT},
        {CGA_KIND::BOOL, CGA_BOOL_MAC_PREADDER_USED, "MAC_PREADDER_USED", CGA_SCOPE::ATOM},
        {CGA_KIND::BOOL, CGA_BOOL_MAC_COEFFICIENT_USED, "MAC_COEFFICIENT_USED", CGA_SCOPE::ATOM},
        {CGA_KIND::BOOL, CGA_BOOL_MAC_PREADDER_SUBTRACT, "MAC_PREADDER_SUBTRACT", CGA_SCOPE::INPUT_PORT},
        // ---- end DSP block merging ----
        {CGA_KIND::UINT, CGA_UINT_RAM_ADDRESS_WIDTH, "RAM_ADDRESS_WIDTH", CGA_SCOPE::INPUT_PORT},
        {CGA_KIND::UINT, CGA_UINT_RAM_BYTE_ENABLE_MASK_WIDTH, "RAM_BYTE_ENABLE_MASK_WIDTH", CGA_SCOPE::INPUT_PORT},
        {CGA_KIND::UINT, CGA_UINT_RAM_DATA_WIDTH_MODE, "RAM_DATA_WIDTH_MODE", CGA_SCOPE::INPUT_PORT},
        {CGA_KIND::UINT, CGA_UINT_RAM_FIRST_BIT_NUMBER, "RAM_FIRST_BIT_NUMBER", CGA_SCOPE::INPUT_PORT},
        {CGA_KIND::ENUM, CGA_ENUM_CLKBUF_CLOCK_TYPE, "CLOCK_TYPE", CGA_SCOPE::ATOM},  // clock buffers
        {CGA_KIND::ENUM, CGA_ENUM_PLL_COMPENSATION_MODE, "PLL_COMPENSATION_MODE", CGA_SCOPE::ATOM},  // PLLs
        // ---- I/O settings ----
        {CGA_KIND::ENUM, CGA_ENUM_CURRENT_STRENGTH, "CURRENT_STRENGTH", CGA_SCOPE::ATOM},
        {CGA_KIND::INT, CGA_INT_SLEW_RATE, "SLEW_RATE", CGA_SCOPE::ATOM},
        {CGA_KIND::UINT, CGA_UINT_INPUT_DELAY_CHAIN, "INPUT_DELAY_CHAIN", CGA_SCOPE::ATOM},
        {CGA_KIND::UINT, CGA_UINT_INPUT_DELAY_CHAIN_LINKED, "INPUT_DELAY_CHAIN_LINKED", CGA_SCOPE::ATOM},
        {CGA_KIND::UINT, CGA_UINT_OUTPUT_DELAY_CHAIN, "OUTPUT_DELAY_CHAIN", CGA_SCOPE::ATOM},
        {CGA_KIND::UINT, CGA_UINT_OE_DELAY_CHAIN, "OE_DELAY_CHAIN", CGA_SCOPE::ATOM},
        {CGA_KIND::UINT, CGA_UINT_IO_12_LANE_INPUT_DATA_DELAY_CHAIN, "IO_12_LANE_INPUT_DATA_DELAY_CHAIN",
         CGA_SCOPE::ATOM},
        {CGA_KIND::UINT, CGA_UINT_IO_12_LANE_INPUT_STROBE_DELAY_CHAIN, "IO_12_LANE_INPUT_STROBE_DELAY_CHAIN",
         CGA_SCOPE::ATOM},
        // ---- end I/O settings ----
    };
    return entries;
}

// ---- clock-buffer clock types ----
namespace {
struct CLOCK_TYPE_NAME {
    std::uint32_t type;
    const char* name;
};
// CGA_CLOCK_TYPE_NONE is left out, so it has no name and no text can select it.
const CLOCK_TYPE_NAME CLOCK_TYPES[] = {
    {CGA_CLOCK_TYPE_GCLK, "GCLK"}, {CGA_CLOCK_TYPE_RCLK, "RCLK"}, {CGA_CLOCK_TYPE_LPCLK, "LPCLK"}};
}  // namespace

const char* cga_clock_type_name(std::uint32_t type) {
    for (const CLOCK_TYPE_NAME& t : CLOCK_TYPES)
        if (t.type == type) return t.name;
    // Reached for 0 and for any number outside the table, such as 3; callers must test for null
    // before making a string of the result.
    return nullptr;
}

bool cga_clock_type_by_name(const std::string& name, std::uint32_t* type) {
    for (const CLOCK_TYPE_NAME& t : CLOCK_TYPES)
        if (name == t.name) {
            *type = t.type;
            return true;
        }
    return false;
}
// ---- end clock-buffer clock types ----

const char* cga_kind_name(CGA_KIND kind) { return KIND_NAMES[static_cast<int>(kind)]; }

// Tries the text as a name first, then as a kind and number. On failure the entry is left
// unchanged.
bool cga_vocabulary_lookup(const std::string& text, CGA_PARAMETER_ENTRY* entry) {
    for (const CGA_PARAMETER_ENTRY& e : cga_vocabulary())
        if (text == e.name) {
            *entry = e;
            return true;
        }
    const std::size_t hash = text.find('#');
    // Text without '#', or with nothing after it, such as "byte#", is refused here, so the first
    // character of the number can be read below.
    if (hash == std::string::npos || hash + 1 >= text.size()) return false;
    for (int k = 0; k < 5; ++k) {
        // The whole text before '#' must equal the kind name. For "byte#483" hash is 4 and only
        // "byte" passes; "by#483" and "#483" match no kind.
        if (text.compare(0, hash, KIND_NAMES[k]) != 0 || hash != std::string(KIND_NAMES[k]).size()) continue;
        char* end = nullptr;
        const unsigned long n = std::strtoul(text.c_str() + hash + 1, &end, 10);
        // strtoul stops quietly at the first non-digit and accepts a sign, so "12x" and "-1" have
        // to be refused explicitly. The range test matters where unsigned long is 64 bits wide,
        // since the number is narrowed to 32 bits below.
        if (*end != '\0' || text[hash + 1] == '-' || text[hash + 1] == '+' || n > 0xFFFFFFFFul) return false;
        const auto kind = static_cast<CGA_KIND>(k);
        // A number that has a name yields its full entry, so its scope is kept: "uint#65535" gives
        // MAC_INPUT_WIDTH with INPUT_PORT scope, not a plain atom parameter.
        for (const CGA_PARAMETER_ENTRY& e : cga_vocabulary())
            if (e.kind == kind && e.number == n) {
                *entry = e;
                return true;
            }
        *entry = {kind, static_cast<std::uint32_t>(n), nullptr, CGA_SCOPE::ATOM};
        // The entry's name is null in this case; use cga_vocabulary_label to get printable text
        // for it.
        return true;
    }
    return false;
}

// Gives text that cga_vocabulary_lookup reads back to the same kind and number, for example
// "SLEW_RATE" for INT 284 and "byte#489" for a number without a name.
std::string cga_vocabulary_label(CGA_KIND kind, std::uint32_t number) {
    for (const CGA_PARAMETER_ENTRY& e : cga_vocabulary())
        if (e.kind == kind && e.number == number) return e.name;
    return std::string(cga_kind_name(kind)) + "#" + std::to_string(number);
}

// Returns only what was stored, with an empty result for an absent key, so a stored 0 stays
// distinct from "not set".
std::optional<std::int64_t> CGA_INTERFACE::get(std::uint32_t atom_id, CGA_KIND kind, std::uint32_t param,
                                               std::uint32_t port) const {
    auto it = m_values.find(KEY{atom_id, kind, param, port});
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

// ---- change journal of the netlist change library ----
// The world's store tells an open journal each value before it changes.
namespace {
// Must run before the map changes, because it reads the old value from the store itself.
void journal_parameter(const CGA_INTERFACE* store, std::uint32_t atom_id, CGA_KIND kind, std::uint32_t param,
                       std::uint32_t port) {
    CDB_CHANGE_JOURNAL* journal = cdb_change_journal();
    // A CGA_INTERFACE object other than the world's own store is edited without journal entries.
    if (journal == nullptr || store != cga_current_interface()) return;
    // An empty old value tells the journal that the parameter was not set, which differs from an
    // old value of 0.
    journal->parameter_will_change(atom_id, kind, param, port, store->get(atom_id, kind, param, port));
}
}  // namespace
// ---- end change journal of the netlist change library ----

void CGA_INTERFACE::set(std::uint32_t atom_id, CGA_KIND kind, std::uint32_t param, std::int64_t value,
                        std::uint32_t port) {
    journal_parameter(this, atom_id, kind, param, port);  // change journal
    // Inserts or overwrites. The journal has been told by now even if the new value equals the old
    // one.
    m_values[KEY{atom_id, kind, param, port}] = value;
}

bool CGA_INTERFACE::unset(std::uint32_t atom_id, CGA_KIND kind, std::uint32_t param, std::uint32_t port) {
    // The journal is told even when the key is absent; the old value is then empty and the method
    // returns false.
    journal_parameter(this, atom_id, kind, param, port);  // change journal
    return m_values.erase(KEY{atom_id, kind, param, port}) != 0;
}

void CGA_INTERFACE::clear_atom(std::uint32_t atom_id) {
    // The atom id leads the key, so an atom's values are contiguous. BOOL, 0, 0 is the smallest
    // possible rest of a key, so for atom 7 this finds its first value, or the start of a later
    // atom when it has none.
    auto first = m_values.lower_bound(KEY{atom_id, CGA_KIND::BOOL, 0, 0});
    auto last = first;
    while (last != m_values.end() && std::get<0>(last->first) == atom_id) ++last;
    // change journal
    for (auto it = first; it != last; ++it)
        journal_parameter(this, atom_id, std::get<1>(it->first), std::get<2>(it->first), std::get<3>(it->first));
    // Erasing waits until the whole range has been journalled, since journal_parameter looks each
    // old value up in this map.
    m_values.erase(first, last);
}

std::vector<CGA_INTERFACE::VALUE> CGA_INTERFACE::get_all(std::uint32_t atom_id) const {
    std::vector<VALUE> out;
    // Walks the same contiguous range as clear_atom; map order gives the result its sorting, with
    // NO_PORT last among the ports of one parameter.
    for (auto it = m_values.lower_bound(KEY{atom_id, CGA_KIND::BOOL, 0, 0});
         it != m_values.end() && std::get<0>(it->first) == atom_id; ++it)
        out.push_back({std::get<1>(it->first), std::get<2>(it->first), std::get<3>(it->first), it->second});
    return out;
}

// Any nonzero stored number reads as true, so a 2 written through set() is accepted.
bool CGA_INTERFACE::get_bool_data(const CDB_ATOM_NODE* atom, std::uint32_t param, bool* value) const {
    const std::optional<std::int64_t> v = get(atom->get_id(), CGA_KIND::BOOL, param);
    if (!v) return false;
    *value = *v != 0;
    return true;
}

// The one getter that mac_default can answer for: parameter 489 of a MAC reads 0 when not set.
// Like the other getters it dereferences the atom, so unlike the setters it needs a non-null one.
bool CGA_INTERFACE::get_byte_data(const CDB_ATOM_NODE* atom, std::uint32_t param, std::uint8_t* value) const {
    return read_value(*this, atom, CGA_KIND::BYTE, param, value);
}
bool CGA_INTERFACE::get_uint_data(const CDB_ATOM_NODE* atom, std::uint32_t param, std::uint32_t* value) const {
    return read_value(*this, atom, CGA_KIND::UINT, param, value);
}
bool CGA_INTERFACE::get_int_data(const CDB_ATOM_NODE* atom, std::uint32_t param, std::int32_t* value) const {
    return read_value(*this, atom, CGA_KIND::INT, param, value);
}
bool CGA_INTERFACE::get_enum_data(const CDB_ATOM_NODE* atom, std::uint32_t param, std::uint32_t* value) const {
    return read_value(*this, atom, CGA_KIND::ENUM, param, value);
}

// Stores under NO_PORT, as all typed setters do; per-port values need set() with a port.
bool CGA_INTERFACE::set_bool_data(const CDB_ATOM_NODE* atom, std::uint32_t param, bool value) {
    if (atom == nullptr) return false;
    set(atom->get_id(), CGA_KIND::BOOL, param, value ? 1 : 0);
    return true;
}
bool CGA_INTERFACE::set_byte_data(const CDB_ATOM_NODE* atom, std::uint32_t param, std::uint8_t value) {
    if (atom == nullptr) return false;
    set(atom->get_id(), CGA_KIND::BYTE, param, value);
    return true;
}
// The value widens without a sign, so 4294967295 is kept as that positive number and not as -1.
bool CGA_INTERFACE::set_uint_data(const CDB_ATOM_NODE* atom, std::uint32_t param, std::uint32_t value) {
    if (atom == nullptr) return false;
    set(atom->get_id(), CGA_KIND::UINT, param, value);
    return true;
}
// Widening keeps the sign, so -3 is stored as -3 and get_int_data returns it unchanged.
bool CGA_INTERFACE::set_int_data(const CDB_ATOM_NODE* atom, std::uint32_t param, std::int32_t value) {
    if (atom == nullptr) return false;
    set(atom->get_id(), CGA_KIND::INT, param, value);
    return true;
}
bool CGA_INTERFACE::set_enum_data(const CDB_ATOM_NODE* atom, std::uint32_t param, std::uint32_t value) {
    if (atom == nullptr) return false;
    set(atom->get_id(), CGA_KIND::ENUM, param, value);
    return true;
}

// journal_parameter compares store addresses with this result to recognise the world's store.
CGA_INTERFACE* cga_current_interface() { return &suite::world_slot<CGA_SLOT>().store; }

void cga_init_for(int family) {
    suite::record("cga_init_for", family);
    // Only the family number changes; the parameter map is neither cleared nor filtered.
    cga_current_interface()->m_family = family;
}

// ---- delay-chain symbols ----

CGA_TRANSLATOR* CGA_TRANSLATOR::get_instance() {
    static CGA_TRANSLATOR translator;
    return &translator;
}

KSYM_SCOPED_SYMBOL<CGA_PARAM_NAMESPACE> CGA_TRANSLATOR::get_cga_param_symbol_by_enum(CGA_TIME_DATA_ENUM value) const {
    // The PLL counter chains: I/O PLLs of family 28 (20..62), of the other
    // families (88..91), transceiver fractional PLLs (135..140).
    static const struct {
        std::uint32_t value;
        const char* name;
    } names[] = {{20, "TIME_IOPLL_M_BUF_DLY"},          {23, "TIME_IOPLL_M_FINE_DLY"},
                 {24, "TIME_IOPLL_M_COARSE_DLY"},       {29, "TIME_IOPLL_N_FINE_DLY"},
                 {30, "TIME_IOPLL_N_COARSE_DLY"},       {62, "TIME_IOPLL_N_BUF_DLY"},
                 {88, "TIME_IOPLL_M_CNT_FINE_DLY"},     {89, "TIME_IOPLL_M_CNT_COARSE_DLY"},
                 {90, "TIME_IOPLL_N_CNT_FINE_DLY"},     {91, "TIME_IOPLL_N_CNT_COARSE_DLY"},
                 {135, "TIME_CMU_FPLL_M_BUF_DLY"},      {136, "TIME_CMU_FPLL_M_COARSE_DLY"},
                 {137, "TIME_CMU_FPLL_M_FINE_DLY"},     {138, "TIME_CMU_FPLL_N_COARSE_DLY"},
                 {139, "TIME_CMU_FPLL_N_FINE_DLY"},     {140, "TIME_CMU_FPLL_N_BUF_DLY"}};
    // Starts with the numbered form and replaces it when the table has a name: 62 becomes
    // "TIME_IOPLL_N_BUF_DLY", while 21 stays "time#21".
    std::string name = "time#" + std::to_string(static_cast<std::uint32_t>(value));
    for (const auto& n : names)
        if (n.value == value) name = n.name;
    return KSYM_SCOPED_SYMBOL<CGA_PARAM_NAMESPACE>(KSYM::use(KSYM_NS_CGA_PARAM, name.c_str()));
}
