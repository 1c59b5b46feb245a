/*
 * Implements the atom netlist in memory: atoms with input and output terminals, linked into
 * netlists that nest through blackboxes. The factory carves atoms and terminals from slab pools;
 * add_node then joins an atom to a netlist, which indexes it by id and keeps its less common
 * values in side tables. Signals are fan-out chains threaded through the input terminals, and
 * set_source and unlink_from_source keep each chain in step with the terminals' sources. Edits
 * bump the netlist's cookie, and many also inform an open change journal, whose undo puts back
 * chains, slots, list places and masks without going through the public setters.
 */
#include "suite/cdb/cdb_atom_netlist.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_change_journal.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/msg/msg.h"

// What an atom and its terminals cost (64-bit): values few of them have
// live beside them, so that a netlist stays small.
static_assert(sizeof(void*) != 8 || sizeof(CDB_ATOM_NODE) == 136);
static_assert(sizeof(void*) != 8 || sizeof(CDB_ATOM_ITERM) == 32);
static_assert(sizeof(void*) != 8 || sizeof(CDB_ATOM_OTERM) == 32);

// Next id to hand out, shared by the atoms of all netlists. create_bare_node moves it past any
// explicit id it is given, so a new atom does not collide with a loaded one unless reset_next_id
// has lowered the counter.
std::uint32_t CDB_ATOM_NODE::s_next_id = 0;
int CDB_LUTMASK::max_num_inputs = 6;

namespace {

// While this is set, reset_next_id fails its check. forbid_id_manipulation loads it from the
// configuration, and a world reset clears it.
bool s_id_ban = false;

// The hook is registered during static initialization; the comma expression only yields a bool for
// the constant to hold. Without the reset, atom ids of a new world would go on from those of the
// world before.
const bool g_reset_hook_registered = (suite::on_world_reset([] {
                                          CDB_ATOM_NODE::s_next_id = 0;
                                          s_id_ban = false;
                                          CDB_LUTMASK::max_num_inputs = 6;
                                      }),
                                      true);

// ---- Slab pool -------------------------------------------------------------------

// Atoms, terminals and slot arrays are carved from blocks (growing to 64 KiB) and given
// back only with the whole pool.
class POOL {
public:
    static constexpr std::size_t BLOCK = 64 * 1024;

    void* allocate(std::size_t bytes) {
        // Rounds up to a multiple of 8, so that the cursor stays aligned for pointers: 13 bytes
        // become 20 & ~7 = 16, and 32 stay 32.
        bytes = (bytes + 7) & ~std::size_t(7);
        // The limit is 16 KiB. When a request does not fit the current block, the rest of that
        // block is given up, and this limit keeps the loss below a quarter of a full block.
        if (bytes > BLOCK / 4) {
            // Rare (very wide atoms): a block of its own, keeping the current one.
            m_blocks.emplace_back(new std::byte[bytes]);
            return m_blocks.back().get();
        }
        if (bytes > m_left) {
            // Blocks grow to full size, so that a small netlist stays small.
            m_block = std::min(BLOCK, std::max(BLOCK / 32, 2 * m_block));
            // Block sizes run 2048, 4096, 8192 and on to 65536. A first request of 3000 bytes does
            // not fit 2048, so the block jumps straight to full size, which holds whatever passed
            // the limit above.
            if (bytes > m_block) m_block = BLOCK;
            m_blocks.emplace_back(new std::byte[m_block]);
            m_cursor = m_blocks.back().get();
            m_left = m_block;
        }
        void* p = m_cursor;
        m_cursor += bytes;
        m_left -= bytes;
        return p;
    }

    // Port tables of the blackboxes carved from this pool. They own strings and vectors, so they
    // are held by unique_ptr and destroyed with the pool, while the blocks themselves are freed
    // without running a destructor for what was placed in them.
    std::vector<std::unique_ptr<CDB_ATOM_BLACKBOX::PORTS>> box_ports;

private:
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    std::byte* m_cursor = nullptr;
    std::size_t m_left = 0;
    std::size_t m_block = 0;  // size of the newest block
};

// Atoms made before they join a netlist.
struct WORLD_POOL {
    POOL pool;
};

struct LOCATION_HOOKS {
    std::vector<CDB_LOCATION_LISTENER> listeners;
};

// ---- Symbols -----------------------------------------------------------------------

KSYM_NAMESPACE wysiwyg_port_namespace() {
    static const KSYM_NAMESPACE ns = KSYM::use_namespace("CDB_WYSIWYG_PORT");
    return ns;
}

KSYM_NAMESPACE wysiwyg_type_namespace() {
    static const KSYM_NAMESPACE ns = KSYM::use_namespace("CDB_WYSIWYG_TYPE");
    return ns;
}

// The WYSIWYG type of a kind's atoms unless set otherwise; made with the
// first atom of the kind.
KSYM kind_wysiwyg_type(CDB_ATOM_KIND kind) {
    // Symbol ids by kind, with 0 standing for not made yet. No lock is taken: two threads may both
    // find 0, make the symbol and store it, which rests on KSYM::use giving one id per name.
    static std::atomic<std::uint32_t> type_symbols[static_cast<std::size_t>(CDB_ATOM_KIND::COUNT)];
    std::atomic<std::uint32_t>& cached = type_symbols[static_cast<std::size_t>(kind)];
    std::uint32_t sym = cached.load(std::memory_order_acquire);
    if (sym == 0) {
        sym = KSYM::use(wysiwyg_type_namespace(), cdb_vocabulary_kind(kind).name).id();
        cached.store(sym, std::memory_order_release);
    }
    return KSYM::from_id(sym);
}

// Symbols are process-wide, so the cache outlives world resets.
std::atomic<std::uint32_t> g_port_symbols[2][65536];

KSYM port_symbol(bool input, std::uint32_t port_type) {
    const KSYM_NAMESPACE_ENUM ns = input ? KSYM_NS_INPUT_PORT : KSYM_NS_OUTPUT_PORT;
    // Types too large for the table are not cached, so each call for one builds its label and asks
    // the symbol table again.
    if (port_type >= 65536) return KSYM::use(ns, cdb_vocabulary_port_label(input, port_type).c_str());
    // Row 0 holds the inputs and row 1 the outputs, since the same number can name one port among
    // inputs and another among outputs. The cached 0 means not made yet.
    std::atomic<std::uint32_t>& cached = g_port_symbols[input ? 0 : 1][port_type];
    std::uint32_t id = cached.load(std::memory_order_acquire);
    if (id == 0) {
        id = KSYM::use(ns, cdb_vocabulary_port_label(input, port_type).c_str()).id();
        cached.store(id, std::memory_order_release);
    }
    return KSYM::from_id(id);
}

std::atomic<std::uint32_t> g_fallback_names[2][65536];

// WYSIWYG name of a port outside the atom's definition; made for every new
// terminal, so cached like the port symbols.
KSYM fallback_wysiwyg_name(bool input, std::uint32_t port_type) {
    auto make = [&] {
        std::string name = cdb_vocabulary_port_label(input, port_type);
        // tolower is defined only for EOF and values of unsigned char, and a plain char may be
        // negative, hence the inner cast.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return KSYM::use(wysiwyg_port_namespace(), name.c_str());
    };
    if (port_type >= 65536) return make();
    std::atomic<std::uint32_t>& cached = g_fallback_names[input ? 0 : 1][port_type];
    std::uint32_t id = cached.load(std::memory_order_acquire);
    if (id == 0) {
        id = make().id();
        cached.store(id, std::memory_order_release);
    }
    return KSYM::from_id(id);
}

// The name a terminal of the kind's atom carries: its port's in the
// definition, else the port type's own.
KSYM wysiwyg_name_of(CDB_ATOM_KIND kind, bool input, std::uint32_t port_type, std::uint16_t index) {
    const CDB_ATOM_DEFINITION& def = CDB_ATOM_DEFINITION::get(kind);
    const std::uint32_t ports = input ? def.get_num_input_ports() : def.get_num_output_ports();
    for (std::uint32_t i = 0; i < ports; ++i) {
        // The port whose slots hold the terminal.
        const CDB_PORT_DEFINITION& p = input ? def.get_input_port(i) : def.get_output_port(i);
        // An index outside the width does not belong to this definition entry: with width 4, index
        // 3 gets the definition's name and index 4 goes on to the fallback. slot_of applies the
        // same test, so name and slot agree.
        if (p.port_type == port_type && index < p.width)
            return input ? def.get_input_wysiwyg_symbol(i) : def.get_output_wysiwyg_symbol(i);
    }
    return fallback_wysiwyg_name(input, port_type);
}

std::uint32_t port_type_of_symbol(KSYM port) {
    // A symbol from any namespace but the input ports' is looked up as an output port. find_iterm
    // and find_oterm therefore check the direction before they rely on the result.
    if (port.get_namespace().id() == KSYM_NS_INPUT_PORT) return cdb_vocabulary_input_port_type(port.name());
    return cdb_vocabulary_output_port_type(port.name());
}

}  // namespace

// An early-placement location: whole and real coordinates, each pair absent
// while negative.
struct CDB_ATOM_EPLACE {
    std::int32_t x = -1;
    std::int32_t y = -1;
    float real_x = -1.0f;
    float real_y = -1.0f;
    bool operator==(const CDB_ATOM_EPLACE&) const = default;
    bool has_whole() const { return x >= 0 && y >= 0; }
    bool has_real() const { return real_x >= 0 && real_y >= 0; }
};

namespace {

// ---- Tables by atom id --------------------------------------------------------------

// Grows a table by atom id to n entries. The tables grow as a netlist loads,
// one id at a time; by a quarter at a time rather than doubling, they hold
// about a tenth more than their ids instead of a third.
template <class T>
void grow_to(std::vector<T>& table, std::size_t n, const T& fill) {
    // A table of capacity 1000 that needs entry 1001 reserves 1000 + 250 + 16 = 1266, unless n is
    // larger still. The 16 gets an empty table started, where a quarter of nothing would not grow
    // it.
    if (n > table.capacity()) table.reserve(std::max(n, table.capacity() + table.capacity() / 4 + 16));
    table.resize(n, fill);
}

// Values by atom id: a flat array over the dense range of the ids, ids far
// from it in a map (ids read from a file can be anything), so that the array
// never spans much more than four times its values. An entry equal to T{} is
// no value. A value kept in the map while its id was far is found there
// until the id is set again, whatever the array has grown over since.
template <class T>
class ID_VALUES {
public:
    const T* find(std::uint32_t id) const {
        if (in_dense(id) && !(m_dense[id - m_base] == T{})) return &m_dense[id - m_base];
        if (m_sparse.empty()) return nullptr;
        auto it = m_sparse.find(id);
        return it != m_sparse.end() ? &it->second : nullptr;
    }

    void set(std::uint32_t id, const T& value) {
        // Storing the default is an erase, so that m_count counts real values only and find
        // reports the id as having none.
        if (value == T{}) return erase(id);
        // fits_dense accepts each id already inside the array, so an id that goes to the map has
        // no dense entry that could hide the map's value from find.
        if (!fits_dense(id)) {
            m_sparse[id] = value;
            return;
        }
        if (m_dense.empty()) {
            m_base = id;
        } else if (id < m_base) {
            // Inserting in front shifts the entries, so m_base has to move with them: with base
            // 100 and id 90, ten empty entries go in, and index 10 then stands for id 100.
            m_dense.insert(m_dense.begin(), m_base - id, T{});
            m_base = id;
        }
        const std::size_t at = id - m_base;
        if (at >= m_dense.size()) grow_to(m_dense, at + 1, T{});
        // Adds one only when the entry was empty. This must come before the assignment, after
        // which an overwrite and a first write look the same.
        m_count += m_dense[at] == T{};
        m_dense[at] = value;
        // The id may have been put in the map while it was far from the array. Dropping that copy
        // leaves the value in one place only.
        if (!m_sparse.empty()) m_sparse.erase(id);
    }

    // Clears both homes, because a value can sit in the map although the array covers its id by
    // now.
    void erase(std::uint32_t id) {
        if (in_dense(id) && !(m_dense[id - m_base] == T{})) {
            m_dense[id - m_base] = T{};
            --m_count;
        }
        if (!m_sparse.empty()) m_sparse.erase(id);
    }

    // Assigning a fresh object also lets go of the array's storage, which vector::clear would
    // keep, so a reused record starts small again.
    void clear() { *this = ID_VALUES(); }

private:
    // The first test has to come first: the subtraction is unsigned and would wrap for an id below
    // the base.
    bool in_dense(std::uint32_t id) const { return id >= m_base && id - m_base < m_dense.size(); }
    // Counts values, not writes: a value written again and again does not
    // let the array stretch towards a far id.
    bool fits_dense(std::uint32_t id) const {
        if (m_dense.empty() || in_dense(id)) return true;
        // The ends are computed in 64 bits, so that the span from id 0 to the largest 32-bit id
        // does not overflow to 0 and pass as a small one.
        const std::uint64_t low = std::min<std::uint64_t>(id, m_base);
        const std::uint64_t high = std::max<std::uint64_t>(id, m_base + m_dense.size() - 1);
        // Ten values with base 1000 allow a span of 4 * 11 + 4096 = 4140 ids. Id 5000 makes a span
        // of 4001 and goes into the array; id 6000 makes one of 5001 and goes into the map.
        return high - low + 1 <= 4 * (m_count + 1) + 4096;
    }

    std::uint32_t m_base = 0;
    std::size_t m_count = 0;  // entries of m_dense that hold a value
    std::vector<T> m_dense;
    std::unordered_map<std::uint32_t, T> m_sparse;
};

}  // namespace

// ---- Values few atoms and terminals have ----------------------------------------------

// Values few atoms and terminals have live beside them, not in them. A
// netlist keeps those of its atoms: an atom's by its id, a terminal's by the
// terminal (it has no id; its memory is not handed out again while the
// netlist lives, as pools give memory back only whole). An atom in no
// netlist keeps its own in a record of its own until it joins one, which
// takes them in. A bit of the object says whether it has a value here, so an
// object never reads an entry it did not write, and reading never makes
// anything: readers of one netlist may run side by side.
struct CDB_ATOM_SIDE_VALUES {
    ID_VALUES<CDB_ATOM_EPLACE> eplace;
    std::unordered_map<std::uint32_t, std::uint64_t> legal_bits;  // other than all
    std::unordered_map<std::uint32_t, std::uint64_t> set_bits;    // other than none
    std::unordered_map<std::uint32_t, std::uint32_t> flags;       // other than none
    std::unordered_map<std::uint32_t, KSYM> wysiwyg_types;        // other than the kind's
    std::unordered_map<const void*, std::uint32_t> usages;        // input and output terminals
    std::unordered_map<const CDB_ATOM_OTERM*, const HDB_INSTANCE_NAME*> oterm_names;

    // Hands every value to `to` (an atom joining a netlist) and is left empty.
    void move_into(CDB_ATOM_SIDE_VALUES& to, std::uint32_t id) {
        // A record serves one atom at a time, so its early placement can only be under that atom's
        // id and one lookup finds it. The terminals' maps are keyed by address and have to be
        // walked.
        if (const CDB_ATOM_EPLACE* e = eplace.find(id)) to.eplace.set(id, *e);
        for (const auto& [k, v] : legal_bits) to.legal_bits[k] = v;
        for (const auto& [k, v] : set_bits) to.set_bits[k] = v;
        for (const auto& [k, v] : flags) to.flags[k] = v;
        for (const auto& [k, v] : wysiwyg_types) to.wysiwyg_types[k] = v;
        for (const auto& [k, v] : usages) to.usages[k] = v;
        for (const auto& [k, v] : oterm_names) to.oterm_names[k] = v;
        eplace.clear();
        legal_bits.clear();
        set_bits.clear();
        flags.clear();
        wysiwyg_types.clear();
        usages.clear();
        oterm_names.clear();
    }
};

namespace {

// Records of atoms in no netlist, with the world (as the pool such atoms
// come from); a record an atom gave up on joining a netlist serves the next.
struct WAITING_VALUES {
    // A deque because atoms point at their records through m_waiting: emplace_back leaves the
    // existing elements of a deque where they are, while a vector would move them as it grew.
    std::deque<CDB_ATOM_SIDE_VALUES> records;
    // Records that add_node emptied and handed back; side_values_to_write takes from here before
    // it makes a new one.
    std::vector<CDB_ATOM_SIDE_VALUES*> free;
};

// Gives a pointer into the map, or null when there are no side values or no entry for the key; the
// callers turn null into their own default. It uses find and not operator[], so that a read does
// not insert an entry.
template <class MAP>
const typename MAP::mapped_type* find_kept(const CDB_ATOM_SIDE_VALUES* side, MAP CDB_ATOM_SIDE_VALUES::*member,
                                           const typename MAP::key_type& key) {
    if (side == nullptr) return nullptr;
    auto it = (side->*member).find(key);
    return it != (side->*member).end() ? &it->second : nullptr;
}

// Keeps the value under the object's bit, or drops it when it is the
// default. `side` gives the values to write (made for an atom in no netlist
// only when a value is kept).
template <class MAP, class BITS, class SIDE>
void keep(SIDE side, MAP CDB_ATOM_SIDE_VALUES::*member, const typename MAP::key_type& key,
          const typename MAP::mapped_type& value, bool is_default, BITS& bits, BITS bit) {
    // The bit guards the call of side(): writing the default to an atom in no netlist, with
    // nothing kept yet, does not make a record for it.
    if (is_default) {
        if ((bits & bit) != 0) (side().*member).erase(key);
        bits = static_cast<BITS>(bits & ~bit);
        return;
    }
    (side().*member)[key] = value;
    bits = static_cast<BITS>(bits | bit);
}

// ---- Slot arrays -------------------------------------------------------------------

// Slot arrays beyond the inline two live in the pool: the small vector is
// put into heap mode over pool memory by writing its three words (begin,
// end, end of capacity). Its own growth and destruction are never used on
// them.
template <class T>
void adopt_storage(KTL_SMALL_VECTOR<T*>& slots, T** begin, std::size_t size, std::size_t capacity) {
    // The copy below rests on the vector being exactly the words begin, end and end of capacity.
    // The assertion catches a change of size, but not a change in the order of the words.
    static_assert(sizeof(KTL_SMALL_VECTOR<T*>) == 3 * sizeof(void*));
    T** words[3] = {begin, begin + size, begin + capacity};
    // The former words are overwritten and what they pointed to is not freed. Old slots must
    // therefore be copied to the new storage before this, as set_slot does.
    std::memcpy(static_cast<void*>(&slots), words, sizeof(words));
}

}  // namespace

// ---- LUT masks -----------------------------------------------------------------------

namespace {

// LUT masks by atom id: nine bytes per id of the dense range (a hash node
// per mask cost about 56), ids far from it in a map, as the id table does.
class LUTMASK_TABLE {
public:
    // Copies the mask into *out and returns out, or returns null and leaves *out as it was. The
    // dense form splits a mask over two arrays, so there is no stored object to point at.
    const CDB_LUTMASK* find(std::uint32_t id, CDB_LUTMASK* out) const {
        if (id >= m_base && id - m_base < m_inputs.size() && m_inputs[id - m_base] != NONE) {
            *out = CDB_LUTMASK{m_inputs[id - m_base], m_masks[id - m_base]};
            return out;
        }
        if (m_sparse.empty()) return nullptr;
        auto it = m_sparse.find(id);
        if (it == m_sparse.end()) return nullptr;
        *out = it->second;
        return out;
    }

    void set(std::uint32_t id, const CDB_LUTMASK& mask) {
        // A mask whose input count is the empty mark keeps to the map.
        if (mask.inputs != NONE && fits_dense(id)) {
            if (m_inputs.empty()) {
                m_base = id;
            } else if (id < m_base) {
                // The two arrays have to grow and shift together: entry i of each belongs to id
                // m_base + i.
                m_inputs.insert(m_inputs.begin(), m_base - id, NONE);
                m_masks.insert(m_masks.begin(), m_base - id, 0);
                m_base = id;
            }
            const std::size_t at = id - m_base;
            if (at >= m_inputs.size()) {
                grow_to(m_inputs, at + 1, NONE);
                grow_to(m_masks, at + 1, std::uint64_t(0));
            }
            // Counts an id when it gets its first mask and not when one is replaced, since
            // fits_dense bases the allowed span on the number of masks.
            m_dense_count += m_inputs[at] == NONE;
            m_inputs[at] = mask.inputs;
            m_masks[at] = mask.mask;
            m_sparse.erase(id);
            return;
        }
        // The mask goes to the map here, and find reads the array first, so an older dense entry
        // would otherwise hide the new mask.
        erase_dense(id);
        m_sparse[id] = mask;
    }

    void erase(std::uint32_t id) {
        erase_dense(id);
        m_sparse.erase(id);
    }

private:
    // The mark for an empty entry sits in the input count, because the mask word has no spare
    // value: a mask of 0 is a real one, as the GND cell's shows.
    static constexpr std::uint8_t NONE = 0xFF;

    bool fits_dense(std::uint32_t id) const {
        if (m_inputs.empty() || (id >= m_base && id - m_base < m_inputs.size())) return true;
        const std::uint64_t low = std::min<std::uint64_t>(id, m_base);
        const std::uint64_t high = std::max<std::uint64_t>(id, m_base + m_inputs.size() - 1);
        return high - low + 1 <= 4 * (m_dense_count + 1) + 4096;
    }

    void erase_dense(std::uint32_t id) {
        if (id < m_base || id - m_base >= m_inputs.size()) return;
        const std::size_t at = id - m_base;
        // The count drops only if there was a mask. set and erase call this without knowing, and a
        // wrapped unsigned count would let the array stretch without bound.
        m_dense_count -= m_inputs[at] != NONE;
        m_inputs[at] = NONE;
        m_masks[at] = 0;
    }

    std::uint32_t m_base = 0;
    std::size_t m_dense_count = 0;
    std::vector<std::uint8_t> m_inputs;  // NONE: no mask
    std::vector<std::uint64_t> m_masks;
    std::unordered_map<std::uint32_t, CDB_LUTMASK> m_sparse;
};

}  // namespace

// ---- Pools of netlists and the world ---------------------------------------------------

struct CDB_ATOM_BLACKBOX::PORTS {
    // A port's position in this list is its index, which the bindings below store. add_port only
    // appends, so adding a port leaves the indices given out earlier as they were.
    std::vector<std::string> names;
    std::vector<std::pair<const CDB_ATOM_ITERM*, std::uint32_t>> iterms;
    std::vector<std::pair<const CDB_ATOM_OTERM*, std::uint32_t>> oterms;
};

struct CDB_ATOM_NETLIST::STATE {
    POOL pool;
    std::vector<CDB_ATOM_NODE*> by_id;  // linked atoms, indexed by id - id_base
    std::uint32_t id_base = 0;
    std::size_t dense_count = 0;  // atoms in by_id
    // Atoms whose ids lie far from the dense range (ids read from a file can
    // be anything): the dense index never grows much beyond its atoms.
    std::unordered_map<std::uint32_t, CDB_ATOM_NODE*> sparse_by_id;
    // Port atoms by leaf name, the lookup behind each step from a box into its child netlist.
    // Entries are made with emplace, so among ports of one name the first keeps the entry.
    std::unordered_map<std::string, CDB_ATOM_NODE*> port_atoms;
    CDB_ATOM_BLACKBOX* parent_box = nullptr;
    // Change counter. Atoms, terminals and the netlist itself bump it, so whoever remembers a
    // value can tell later that the netlist was edited in between.
    std::uint64_t cookie = 0;
    // Number of linked atoms. sanity_check compares it with the length of the list, so each path
    // that links or unlinks an atom has to adjust it.
    std::size_t size = 0;
    LUTMASK_TABLE lutmasks;  // by atom id
    CDB_ATOM_SIDE_VALUES side;  // values few of its atoms and terminals have
    // May still point at a driver whose atom has left the netlist; get_gnd_oterm tests for this,
    // so read the field through it.
    CDB_ATOM_OTERM* gnd_oterm = nullptr;
    HDB_NAMESPACE* name_space = nullptr;
    CDB_ATOM_NETLIST::CREATED_FROM_MAP created_from;
};

namespace {
POOL& pool_of(CDB_ATOM_NETLIST::STATE* state) {
    // Without a netlist the memory comes from the world's pool. It stays there when the atom joins
    // a netlist later, since add_node moves the atom's values but not the atom.
    return state != nullptr ? state->pool : suite::world_slot<WORLD_POOL>().pool;
}
}  // namespace

// ---- Logical ports -------------------------------------------------------------------

CDB_ATOM_LOGICAL_PORT::CDB_ATOM_LOGICAL_PORT(const CDB_ATOM_ITERM* iterm)
    : m_atom_id(iterm->get_node()->get_id()), m_port(iterm->get_port_symbol()), m_index(iterm->get_literal_index()) {}

// A logical port names a terminal by atom id, port symbol and index instead of by address.
// find_oterm turns the three back into a terminal, and after reindex_ids an older record may name
// another atom or none.
CDB_ATOM_LOGICAL_PORT::CDB_ATOM_LOGICAL_PORT(const CDB_ATOM_OTERM* oterm)
    : m_atom_id(oterm->get_node()->get_id()), m_port(oterm->get_port_symbol()), m_index(oterm->get_literal_index()) {}

// ---- Input terminals ---------------------------------------------------------------------

KSYM CDB_ATOM_ITERM::get_port_symbol() const { return port_symbol(true, m_port_type); }

KSYM CDB_ATOM_ITERM::get_wysiwyg_port_symbol() const {
    return wysiwyg_name_of(m_node->get_kind(), true, m_port_type, m_index);
}

// Only usages that differ from the port type are kept beside the netlist, so finding no entry
// means that the usage is the port type itself.
std::uint32_t CDB_ATOM_ITERM::get_set_usage() const {
    const std::uint32_t* usage =
        find_kept(m_node->side_values(), &CDB_ATOM_SIDE_VALUES::usages, static_cast<const void*>(this));
    return usage != nullptr ? *usage : m_port_type;
}

// Tells neither the journal nor the cookie. set_usage_as adds both, while CDB_CHANGE_UNDO::restore
// calls this directly and must not record a new change.
void CDB_ATOM_ITERM::store_usage(std::uint32_t usage) {
    keep([this]() -> CDB_ATOM_SIDE_VALUES& { return m_node->side_values_to_write(); }, &CDB_ATOM_SIDE_VALUES::usages,
         static_cast<const void*>(this), usage, usage == m_port_type, m_bits, USAGE_BIT);
}

void CDB_ATOM_ITERM::changed() const { m_node->changed(); }

namespace {
// The open change journal hears of a terminal's change first.
void iterm_will_change(CDB_ATOM_ITERM* iterm) {
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal()) journal->iterm_will_change(*iterm);
}
}  // namespace

KSYM CDB_ATOM_ITERM::get_any_usage_as_symbol() const { return port_symbol(true, get_usage()); }

void CDB_ATOM_ITERM::set_literal_index(std::uint16_t index) {
    // Writing the same index again leaves no journal entry and does not bump the cookie.
    if (index == m_index) return;
    iterm_will_change(this);
    // Only the index that the terminal reports changes; it keeps its slot in the atom.
    m_index = index;
    changed();
}

void CDB_ATOM_ITERM::set_usage_as(std::uint32_t port_type) {
    iterm_will_change(this);
    store_usage(port_type);
    changed();
}

void CDB_ATOM_ITERM::unlink_from_source() {
    CDB_ATOM_OTERM* source = m_source;
    if (source == nullptr) return;
    CDB_ATOM_ITERM* prev = nullptr;
    // The chain is linked in one direction only, so the predecessor has to be found by walking
    // from the head. Disconnecting the last of 1000 fan-outs passes the 999 before it.
    CDB_ATOM_ITERM* t = source->m_first_fanout;
    while (t != nullptr && t != this) {
        prev = t;
        t = t->m_next_fanout;
    }
    // A failure here means that source and chain disagree: the terminal names a source whose chain
    // does not contain it.
    KORVANE_CHECK_IN("SUITE", t == this);
    if (prev != nullptr)
        prev->m_next_fanout = m_next_fanout;
    else
        source->m_first_fanout = m_next_fanout;
    // When the last fan-out leaves, its predecessor becomes the tail, or null when the chain is
    // now empty. set_source appends at this tail, so a stale one would tie new fan-outs to a
    // terminal that has left.
    if (source->m_last_fanout == this) source->m_last_fanout = prev;
    m_next_fanout = nullptr;
    m_source = nullptr;
}

void CDB_ATOM_ITERM::set_source(CDB_ATOM_OTERM* source) {
    if (source != nullptr) {
        // Either side may be in no netlist yet, which the check lets through, so that atoms can be
        // wired up before they are added.
        const CDB_ATOM_NETLIST* mine = m_node->get_parent_netlist();
        const CDB_ATOM_NETLIST* theirs = source->m_node->get_parent_netlist();
        // Signals cross netlists only through hierarchy ports.
        KORVANE_CHECK_IN("SUITE", mine == nullptr || theirs == nullptr || mine == theirs);
    }
    // The journal has to be told while the terminal still has its old source, tie and place in the
    // chain; after the next line that place is lost.
    iterm_will_change(this);
    unlink_from_source();
    // The tie goes even when the new source is null. set_source(nullptr) thus leaves neither
    // driver nor tie, whereas disconnect_from_source leaves the tie it is given.
    m_bits = static_cast<std::uint16_t>(m_bits & ~TIE_MASK);
    if (source != nullptr) {
        m_source = source;
        m_next_fanout = nullptr;
        if (source->m_last_fanout != nullptr)
            source->m_last_fanout->m_next_fanout = this;
        else
            source->m_first_fanout = this;
        // New fan-outs go to the end, so the chain keeps the order of connection. Setting the same
        // source again moves the terminal to the end, since it was unlinked first.
        source->m_last_fanout = this;
    }
    changed();
}

void CDB_ATOM_ITERM::disconnect_from_source(CDB_ATOM_TIE state) {
    iterm_will_change(this);
    unlink_from_source();
    m_bits = static_cast<std::uint16_t>((m_bits & ~TIE_MASK) | state);
    changed();
}

void CDB_ATOM_ITERM::set_tie(CDB_ATOM_TIE tie) {
    iterm_will_change(this);
    // Touches the tie bits only: a terminal that has a source keeps it, and is_logical_gnd lets
    // the source count before the tie.
    m_bits = static_cast<std::uint16_t>((m_bits & ~TIE_MASK) | tie);
    changed();
}

void CDB_ATOM_ITERM::set_invert(bool on) {
    iterm_will_change(this);
    m_bits = static_cast<std::uint16_t>(on ? (m_bits | INVERT_BIT) : (m_bits & ~INVERT_BIT));
    changed();
}

void CDB_ATOM_ITERM::set_global(std::uint8_t kind) {
    iterm_will_change(this);
    // The kind takes four bits of m_bits and is cut to them, so 0x13 is kept as 3 and cannot spill
    // into the neighbouring bits.
    m_bits = static_cast<std::uint16_t>((m_bits & ~(0xF << GLOBAL_SHIFT)) | ((kind & 0xF) << GLOBAL_SHIFT));
    changed();
}

// LOCAL gives the direct source, which may be a port or a box. Any other mode goes on through
// hierarchy boundaries to the atom that drives the signal. An input fed by a box's output
// continues at the D input of the port atom inside the child netlist, and from there at that
// input's own source.
CDB_ATOM_OTERM* CDB_ATOM_ITERM::get_source(CDB_TRAVERSE traverse) const {
    CDB_ATOM_OTERM* source = m_source;
    if (traverse == CDB_TRAVERSE::LOCAL) return source;
    while (source != nullptr) {
        const CDB_ATOM_NODE* node = source->get_node();
        if (!node->is_port() && !node->is_box()) return source;
        CDB_ATOM_ITERM* across = cdb_hier_get_equivalent_iterm(source);
        // A design pin or a leaf blackbox drives the signal itself.
        if (across == nullptr) return source;
        // The terminal across the boundary may itself be unconnected. Then source becomes null,
        // the loop ends, and the caller learns that nothing drives the signal.
        source = across->m_source;
    }
    return nullptr;
}

// ---- Output terminals -----------------------------------------------------------------------

KSYM CDB_ATOM_OTERM::get_port_symbol() const { return port_symbol(false, m_port_type); }

KSYM CDB_ATOM_OTERM::get_wysiwyg_port_symbol() const {
    return wysiwyg_name_of(m_node->get_kind(), false, m_port_type, m_index);
}

std::uint32_t CDB_ATOM_OTERM::get_set_usage() const {
    const std::uint32_t* usage =
        find_kept(m_node->side_values(), &CDB_ATOM_SIDE_VALUES::usages, static_cast<const void*>(this));
    return usage != nullptr ? *usage : m_port_type;
}

const HDB_INSTANCE_NAME* CDB_ATOM_OTERM::get_set_instance_name() const {
    const HDB_INSTANCE_NAME* const* name =
        find_kept(m_node->side_values(), &CDB_ATOM_SIDE_VALUES::oterm_names, static_cast<const CDB_ATOM_OTERM*>(this));
    return name != nullptr ? *name : nullptr;
}

void CDB_ATOM_OTERM::changed() const { m_node->changed(); }

void CDB_ATOM_OTERM::set_usage_as(std::uint32_t port_type) {
    keep([this]() -> CDB_ATOM_SIDE_VALUES& { return m_node->side_values_to_write(); }, &CDB_ATOM_SIDE_VALUES::usages,
         static_cast<const void*>(this), port_type, port_type == m_port_type, m_bits, USAGE_BIT);
    changed();
}

void CDB_ATOM_OTERM::set_instance_name(const HDB_INSTANCE_NAME* name) {
    keep([this]() -> CDB_ATOM_SIDE_VALUES& { return m_node->side_values_to_write(); },
         &CDB_ATOM_SIDE_VALUES::oterm_names, static_cast<const CDB_ATOM_OTERM*>(this), name, name == nullptr, m_bits,
         NAME_BIT);
    changed();
}

std::string CDB_ATOM_OTERM::get_string_hpath() const {
    const HDB_INSTANCE_NAME* name = get_instance_name();
    return name != nullptr ? name->get_hpath_to_root() : m_node->get_string_hpath();
}

// The terminal leaves its former source, if it had one, and loses its tie, because the work is
// done by set_source.
void CDB_ATOM_OTERM::insert_fanout(CDB_ATOM_ITERM* iterm) { iterm->set_source(this); }

std::size_t CDB_ATOM_OTERM::get_number_of_local_fanouts() const {
    std::size_t n = 0;
    for (const CDB_ATOM_ITERM* t = m_first_fanout; t != nullptr; t = t->m_next_fanout) ++n;
    return n;
}

bool CDB_ATOM_OTERM::has_fanout(CDB_TRAVERSE traverse) const {
    if (traverse == CDB_TRAVERSE::LOCAL) return m_first_fanout != nullptr;
    return !cfanout(traverse).empty();
}

// ---- final placement checks ----
CDB_ATOM_ITERM* CDB_ATOM_OTERM::get_only_fanout_or_die(CDB_TRAVERSE traverse) {
    auto range = fanout(traverse);
    auto it = range.begin();
    // No fan-out at all gives null without failing, while two or more fail the check below.
    if (it == range.end()) return nullptr;
    CDB_ATOM_ITERM* only = *it;
    KORVANE_CHECK_TEXT_IN("SUITE", ++it == range.end(), "only one fanout");
    return only;
}
// ---- end of final placement checks ----

// ---- Atoms ------------------------------------------------------------------------------

// ---- SPaR preamble and final clock-gate clean-up ----
std::size_t CDB_ATOM_NODE::get_number_of_fanout(CDB_TRAVERSE traverse) const {
    std::size_t n = 0;
    for (const CDB_ATOM_OTERM* o : m_oterms) {
        // Atoms from create_bare_node start with null slots, and undo and destroy_iterm can leave
        // null ones behind, so a walk over slots has to skip them.
        if (o == nullptr) continue;
        if (traverse == CDB_TRAVERSE::LOCAL)
            n += o->get_number_of_local_fanouts();
        else
            for (const CDB_ATOM_ITERM* t : o->cfanout(traverse)) {
                (void)t;
                ++n;
            }
    }
    return n;
}
// ---- end SPaR preamble and final clock-gate clean-up ----

CDB_ATOM_NODE::CDB_ATOM_NODE(CDB_ATOM_KIND kind, std::uint32_t id) {
    // The kind's entry supplies the starting basic type, atom type and mode. The slot arrays are
    // not sized here but by create_bare_node, so an atom should be made through the factory.
    const CDB_KIND_ENTRY& e = cdb_vocabulary_kind(kind);
    m_id = id;
    m_basic_type = e.basic_type;
    m_atom_type = e.atom_type;
    m_mode = e.mode;
    m_kind = static_cast<std::uint8_t>(kind);
    kind_wysiwyg_type(kind);  // made here, so that reading it makes nothing
}

KSYM CDB_ATOM_NODE::get_wysiwyg_type() const {
    // The bit is asked before the hash map, so an atom that has its kind's type, the usual case,
    // is answered without a lookup.
    if ((m_state & STATE_WYSIWYG_TYPE) != 0)
        if (const KSYM* type = find_kept(side_values(), &CDB_ATOM_SIDE_VALUES::wysiwyg_types, m_id)) return *type;
    return kind_wysiwyg_type(get_kind());
}

void CDB_ATOM_NODE::keep_wysiwyg_type(KSYM type) {
    keep([this]() -> CDB_ATOM_SIDE_VALUES& { return side_values_to_write(); }, &CDB_ATOM_SIDE_VALUES::wysiwyg_types,
         m_id, type, type == kind_wysiwyg_type(get_kind()), m_state, STATE_WYSIWYG_TYPE);
}

void CDB_ATOM_NODE::changed() const {
    // An atom in no netlist has no cookie to bump, so changes made before add_node go uncounted;
    // add_node itself bumps it once.
    if (CDB_ATOM_NETLIST* netlist = get_parent_netlist()) netlist->bump_cookie();
}

void* CDB_ATOM_NODE::allocate(std::size_t bytes) {
    // Terminals and slot arrays made after the atom has joined a netlist come from that netlist's
    // pool, and those made before come from the world's.
    CDB_ATOM_NETLIST* netlist = get_parent_netlist();
    return pool_of(netlist != nullptr ? netlist->m_state.get() : nullptr).allocate(bytes);
}

// Puts a terminal into a slot. A slot past the end is not reached by filling up with nulls: the
// terminal is appended at size(), so callers pass an existing slot or exactly the next one.
template <class TERM>
void CDB_ATOM_NODE::set_slot(KTL_SMALL_VECTOR<TERM*>& slots, std::size_t slot, TERM* term) {
    if (slot < slots.size()) {
        slots[slot] = term;
        return;
    }
    const std::size_t n = slots.size();
    if (n < slots.capacity()) {
        slots.push_back(term);  // no growth: stays in its storage
        return;
    }
    // The array is full and doubles: 2 slots become 4, and 4 become 8. The former array stays
    // behind in the pool, which takes nothing back before it is destroyed as a whole.
    const std::size_t capacity = std::max<std::size_t>(4, 2 * n);
    TERM** storage = static_cast<TERM**>(allocate(capacity * sizeof(TERM*)));
    // The vector's own growth would allocate from the heap, and its buffer would not be freed, as
    // the atom's destructor is not run. So the slots are copied into pool memory by hand.
    std::memcpy(storage, slots.data(), n * sizeof(TERM*));
    storage[n] = term;
    adopt_storage(slots, storage, n + 1, capacity);
}

void CDB_ATOM_NODE::set_atom_type(std::uint16_t type) {
    m_atom_type = type;
    changed();
}

void CDB_ATOM_NODE::set_wysiwyg_type(KSYM type) {
    keep_wysiwyg_type(type);
    changed();
}

void CDB_ATOM_NODE::set_mode(std::uint16_t mode) {
    m_mode = mode;
    const CDB_ATOM_KIND kind = get_kind();
    // For registers the kind follows the mode, because is_interconnect_reg and the choice of
    // definition look at the kind. A mode that is in neither group leaves the kind alone, and
    // atoms of other kinds only store the mode.
    if (kind == CDB_ATOM_KIND::FF || kind == CDB_ATOM_KIND::INTERCONNECT_REG) {
        CDB_ATOM_KIND now = kind;
        if (mode == CDB_MODE_INTERCONNECT_REG)
            now = CDB_ATOM_KIND::INTERCONNECT_REG;
        else if (mode == CDB_MODE_FF || mode == CDB_MODE_IO_INPUT_FF || mode == CDB_MODE_IO_OUTPUT_FF ||
                 mode == CDB_MODE_IO_OE_FF)
            now = CDB_ATOM_KIND::FF;
        if (now != kind) {
            // The WYSIWYG type stays what it was.
            const KSYM type = get_wysiwyg_type();
            const CDB_KIND_ENTRY& e = cdb_vocabulary_kind(now);
            m_kind = static_cast<std::uint8_t>(now);
            m_atom_type = e.atom_type;
            // Before the change the type may have been the old kind's default and so not stored
            // anywhere. Measured against the new kind it is a value of its own, and it is kept
            // from here on.
            keep_wysiwyg_type(type);
        }
    }
    changed();
}

void CDB_ATOM_NODE::set_instance_name(const HDB_INSTANCE_NAME* name) {
    const HDB_INSTANCE_NAME* old = m_name;
    m_name = name;
    // Ports are found by leaf name, so a linked port has to move to its new entry. An atom that is
    // not linked yet is entered by add_node under the name it has then.
    if (is_linked() && is_port()) m_netlist->rename_port(this, old);
    changed();
}

std::string CDB_ATOM_NODE::get_string_hpath() const { return m_name != nullptr ? m_name->get_hpath_to_root() : ""; }

bool CDB_ATOM_NODE::is_modifiable() const {
    const CDB_ATOM_NETLIST* netlist = get_parent_netlist();
    // An atom in no netlist counts as modifiable, as there is nobody to forbid it.
    return netlist == nullptr || netlist->is_modifiable();
}

void CDB_ATOM_NODE::set_location(std::uint32_t index, std::uint32_t element) {
    // Journal and listeners run after the atom already has its new location, so the old one is
    // saved here for both.
    const std::uint32_t old_index = m_location_index;
    const std::uint32_t old_element = m_location_element;
    m_location_index = index;
    // An unplaced atom has element 0 whatever the caller passed, so two unplaced atoms do not
    // differ in a leftover element.
    m_location_element = index == CDB_ATOM_UNPLACED ? 0 : element;
    changed();
    // The change journal of an open netlist change manager.
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal()) journal->location_changed(this, old_index, old_element);
    // The placement database and the taint of the netlist follow here.
    if (LOCATION_HOOKS* hooks = suite::world().find<LOCATION_HOOKS>())
        for (const CDB_LOCATION_LISTENER& listener : hooks->listeners) listener(this, old_index, old_element);
}

void cdb_add_location_listener(CDB_LOCATION_LISTENER listener) {
    suite::world_slot<LOCATION_HOOKS>().listeners.push_back(std::move(listener));
}

const CDB_ATOM_SIDE_VALUES* CDB_ATOM_NODE::side_values() const {
    // While this bit is set the atom belongs to no netlist and its values are in its own record.
    // add_node moves them over and clears the bit. An atom with neither netlist nor record gives
    // null, which find_kept reads as no value.
    if ((m_state & STATE_WAITING) != 0) return m_waiting;
    return m_netlist != nullptr ? &m_netlist->m_state->side : nullptr;
}

CDB_ATOM_SIDE_VALUES& CDB_ATOM_NODE::side_values_to_write() {
    if ((m_state & STATE_WAITING) != 0) return *m_waiting;
    if (m_netlist != nullptr) return m_netlist->m_state->side;
    WAITING_VALUES& waiting = suite::world_slot<WAITING_VALUES>();
    // First value kept for an atom in no netlist. A record from the free list is empty, because
    // move_into clears it before add_node hands it back.
    if (!waiting.free.empty()) {
        m_waiting = waiting.free.back();
        waiting.free.pop_back();
    } else {
        m_waiting = &waiting.records.emplace_back();
    }
    m_state |= STATE_WAITING;
    return *m_waiting;
}

const CDB_ATOM_EPLACE* CDB_ATOM_NODE::find_eplace() const {
    if ((m_state & STATE_EPLACE) == 0) return nullptr;
    const CDB_ATOM_SIDE_VALUES* side = side_values();
    return side != nullptr ? side->eplace.find(m_id) : nullptr;
}

void CDB_ATOM_NODE::keep_eplace(const CDB_ATOM_EPLACE& e) {
    // With neither pair present there is nothing to keep, so the entry goes together with its bit.
    // If one pair is present the whole record is stored, and the other pair goes on reading as
    // absent.
    if (!e.has_whole() && !e.has_real()) {
        if ((m_state & STATE_EPLACE) != 0) side_values_to_write().eplace.erase(m_id);
        m_state = static_cast<std::uint8_t>(m_state & ~STATE_EPLACE);
    } else {
        side_values_to_write().eplace.set(m_id, e);
        m_state |= STATE_EPLACE;
    }
    changed();
}

bool CDB_ATOM_NODE::get_eplace_location(int& x, int& y) const {
    const CDB_ATOM_EPLACE* e = find_eplace();
    // On false x and y are left as the caller had them. A location with only real coordinates
    // counts as none here; the overload for doubles reads those.
    if (e == nullptr || !e->has_whole()) return false;
    x = e->x;
    y = e->y;
    return true;
}

bool CDB_ATOM_NODE::get_eplace_location(double& x, double& y) const {
    const CDB_ATOM_EPLACE* e = find_eplace();
    if (e == nullptr || !e->has_real()) return false;
    x = e->real_x;
    y = e->real_y;
    return true;
}

void CDB_ATOM_NODE::set_eplace_location(int x, int y) {
    const CDB_ATOM_EPLACE* now = find_eplace();
    // Starts from the location already kept, so that setting whole coordinates does not lose the
    // real ones. The overload for doubles does the same the other way round.
    CDB_ATOM_EPLACE e = now != nullptr ? *now : CDB_ATOM_EPLACE{};
    e.x = x;
    e.y = y;
    keep_eplace(e);
}

void CDB_ATOM_NODE::set_eplace_location(double x, double y) {
    const CDB_ATOM_EPLACE* now = find_eplace();
    CDB_ATOM_EPLACE e = now != nullptr ? *now : CDB_ATOM_EPLACE{};
    // Kept as float, so what is read back can differ in the last digits: 0.1 returns as about
    // 0.1000000015.
    e.real_x = static_cast<float>(x);
    e.real_y = static_cast<float>(y);
    keep_eplace(e);
}

void CDB_ATOM_NODE::clear_eplace_location() { keep_eplace(CDB_ATOM_EPLACE{}); }

std::uint64_t CDB_ATOM_NODE::get_kept_bits(bool set) const {
    const std::uint64_t* bits =
        find_kept(side_values(), set ? &CDB_ATOM_SIDE_VALUES::set_bits : &CDB_ATOM_SIDE_VALUES::legal_bits, m_id);
    // Without an entry no bit is set but all bits are legal, so the two defaults are opposites.
    // keep_bits drops a value equal to its default by the same rule.
    return bits != nullptr ? *bits : set ? 0 : ~std::uint64_t(0);
}

void CDB_ATOM_NODE::keep_bits(bool set, std::uint64_t bits) {
    keep([this]() -> CDB_ATOM_SIDE_VALUES& { return side_values_to_write(); },
         set ? &CDB_ATOM_SIDE_VALUES::set_bits : &CDB_ATOM_SIDE_VALUES::legal_bits, m_id, bits,
         bits == (set ? 0 : ~std::uint64_t(0)), m_state, set ? STATE_SET_BITS : STATE_LEGAL_BITS);
    changed();
}

void CDB_ATOM_NODE::set_bit(unsigned bit) {
    // Bits past 63 are ignored without an error, because shifting a 64-bit value by 64 or more is
    // undefined.
    if (bit >= 64) return;
    keep_bits(true, get_set_bits() | (std::uint64_t(1) << bit));
}

void CDB_ATOM_NODE::clear_bit(unsigned bit) {
    if (bit >= 64) return;
    keep_bits(true, get_set_bits() & ~(std::uint64_t(1) << bit));
}

void CDB_ATOM_NODE::set_legal_bits(std::uint64_t mask) { keep_bits(false, mask); }

std::uint32_t CDB_ATOM_NODE::get_kept_flags() const {
    const std::uint32_t* flags = find_kept(side_values(), &CDB_ATOM_SIDE_VALUES::flags, m_id);
    return flags != nullptr ? *flags : 0;
}

void CDB_ATOM_NODE::keep_flags(std::uint32_t flags) {
    keep([this]() -> CDB_ATOM_SIDE_VALUES& { return side_values_to_write(); }, &CDB_ATOM_SIDE_VALUES::flags, m_id,
         flags, flags == 0, m_state, STATE_FLAGS);
    changed();
}

void CDB_ATOM_NODE::set_flags(std::uint32_t mask) {
    const std::uint32_t flags = get_flags();
    // The journal hears of real changes only: flags 0101 with mask 0100 stay 0101 and make no
    // entry, while mask 0010 makes one holding the old 0101.
    if ((flags | mask) != flags)
        if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal()) journal->flags_will_change(this, flags);
    keep_flags(flags | mask);
}

void CDB_ATOM_NODE::clear_flags(std::uint32_t mask) {
    const std::uint32_t flags = get_flags();
    // Clearing mask 0010 from flags 0101 changes nothing, so the journal is not told.
    if ((flags & ~mask) != flags)
        if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal()) journal->flags_will_change(this, flags);
    keep_flags(flags & ~mask);
}

bool CDB_ATOM_NODE::is_lcell() const {
    // Wire LUTs and logic modules count as logic cells too, so callers that need one of these
    // kinds have to ask is_wire_lut or is_logic_module as well.
    return get_kind() == CDB_ATOM_KIND::LCELL || get_kind() == CDB_ATOM_KIND::WIRE_LUT ||
           get_kind() == CDB_ATOM_KIND::LOGIC_MODULE;
}
bool CDB_ATOM_NODE::is_logic_module() const { return get_kind() == CDB_ATOM_KIND::LOGIC_MODULE; }
bool CDB_ATOM_NODE::is_peripheral() const {
    switch (get_kind()) {
        case CDB_ATOM_KIND::IO_PAD:
        case CDB_ATOM_KIND::IO_IBUF:
        case CDB_ATOM_KIND::IO_OBUF:
        case CDB_ATOM_KIND::IO_PLL:
        case CDB_ATOM_KIND::XCVR_PLL:
        case CDB_ATOM_KIND::CLKBUF:
        case CDB_ATOM_KIND::SECTOR_CLOCK_GATE:
        case CDB_ATOM_KIND::EMIF_TRANSFER:
        case CDB_ATOM_KIND::UIB_TRANSFER:
        case CDB_ATOM_KIND::ESRAM_TRANSFER:
        case CDB_ATOM_KIND::EMIF: return true;
        case CDB_ATOM_KIND::FF:
            // A register is peripheral only in one of the three I/O modes. The kind alone would
            // count the core's registers as well.
            return get_mode() == CDB_MODE_IO_INPUT_FF || get_mode() == CDB_MODE_IO_OUTPUT_FF ||
                   get_mode() == CDB_MODE_IO_OE_FF;
        default: return false;
    }
}
bool CDB_ATOM_NODE::is_wire_lut() const { return get_kind() == CDB_ATOM_KIND::WIRE_LUT; }
bool CDB_ATOM_NODE::is_ff() const {
    return get_kind() == CDB_ATOM_KIND::FF || get_kind() == CDB_ATOM_KIND::INTERCONNECT_REG;
}
bool CDB_ATOM_NODE::is_interconnect_reg() const { return get_kind() == CDB_ATOM_KIND::INTERCONNECT_REG; }
bool CDB_ATOM_NODE::is_lutram() const { return get_kind() == CDB_ATOM_KIND::LUTRAM; }
bool CDB_ATOM_NODE::is_ram() const { return get_kind() == CDB_ATOM_KIND::RAM; }
bool CDB_ATOM_NODE::is_mac() const { return get_kind() == CDB_ATOM_KIND::MAC; }
bool CDB_ATOM_NODE::is_other_dsp() const { return get_kind() == CDB_ATOM_KIND::OTHER_DSP; }
bool CDB_ATOM_NODE::input_port_defaults_to_gnd(std::uint32_t port_type) const {
    return cdb_vocabulary_input_defaults_to_gnd(get_kind(), port_type);
}
bool CDB_ATOM_NODE::port_floats_high(KSYM usage) const {
    const std::uint32_t type = cdb_vocabulary_input_port_type(usage.name());
    // An unknown port name is neither high nor low, so it gives false instead of the negation of
    // whatever the vocabulary answers for it.
    return type != CDB_VOCABULARY_NONE && !input_port_defaults_to_gnd(type);
}
bool CDB_ATOM_NODE::has_programmable_inversion(KSYM usage) const {
    const std::uint32_t type = cdb_vocabulary_input_port_type(usage.name());
    return type != CDB_VOCABULARY_NONE && cdb_vocabulary_input_has_programmable_inversion(get_kind(), type);
}
bool CDB_ATOM_NODE::is_io_pad() const { return get_kind() == CDB_ATOM_KIND::IO_PAD; }
bool CDB_ATOM_NODE::is_io_ibuf() const { return get_kind() == CDB_ATOM_KIND::IO_IBUF; }
bool CDB_ATOM_NODE::is_io_obuf() const { return get_kind() == CDB_ATOM_KIND::IO_OBUF; }
bool CDB_ATOM_NODE::is_pll() const {
    return get_kind() == CDB_ATOM_KIND::IO_PLL || get_kind() == CDB_ATOM_KIND::XCVR_PLL;
}
bool CDB_ATOM_NODE::is_clkbuf() const { return get_kind() == CDB_ATOM_KIND::CLKBUF; }
bool CDB_ATOM_NODE::is_clock_gate() const { return get_kind() == CDB_ATOM_KIND::SECTOR_CLOCK_GATE; }
bool CDB_ATOM_NODE::is_clk_pulse() const { return get_kind() == CDB_ATOM_KIND::CLK_PULSE; }
bool CDB_ATOM_NODE::is_port() const { return m_basic_type == CDB_ATOM_BASIC_TYPE_HIER_PORT; }
bool CDB_ATOM_NODE::is_box() const { return m_basic_type == CDB_ATOM_BASIC_TYPE_BLACKBOX; }

namespace {
// Terminals 3 (out) and 20 (in) of a port atom; the input of an input port
// counts only while it is connected.
std::pair<bool, bool> port_sides(const CDB_ATOM_NODE* atom) {
    if (!atom->is_port()) return {false, false};
    // The input may have no terminal at all, so null is tested before the connection is looked at.
    const CDB_ATOM_ITERM* in = atom->get_input_term_by_type(CDB_IPORT_D, 0);
    return {atom->get_output_term_by_type(CDB_OPORT_PORTOUT, 0) != nullptr,
            in != nullptr && (atom->get_kind() != CDB_ATOM_KIND::PORT_IN || in->is_connected())};
}
}  // namespace

// A pin's input buffer is an input atom and its output buffer an output
// atom, as the pin is.
bool CDB_ATOM_NODE::is_input() const {
    if (is_io_ibuf()) return true;
    const auto [out, in] = port_sides(this);
    // Both sides together make a bidirectional port, so an input needs the output side alone.
    // is_output asks for the reverse and is_bidir for both.
    return out && !in;
}
bool CDB_ATOM_NODE::is_output() const {
    if (is_io_obuf()) return true;
    const auto [out, in] = port_sides(this);
    return in && !out;
}

// ---- I/O delay chains ----
namespace {
constexpr std::uint32_t ROLE_INPUT_REGISTER = 396;
constexpr std::uint32_t ROLE_OUTPUT_REGISTER = 397;
constexpr std::uint32_t ROLE_OE_REGISTER = 398;
}  // namespace

bool CDB_ATOM_NODE::is_io() const { return is_io_pad() || is_io_ibuf() || is_io_obuf() || is_io_register(); }
std::uint32_t CDB_ATOM_NODE::get_register_role() const {
    // The role of an ordinary register is its mode itself. Other atoms and interconnect registers
    // give 0, which matches none of the three roles above.
    return is_ff() && !is_interconnect_reg() ? get_mode() : 0u;
}
bool CDB_ATOM_NODE::is_input_register() const {
    if (!is_ff() || is_interconnect_reg()) return false;
    // The mode decides first in both directions. Only a register with some other mode is judged by
    // its wiring.
    if (get_mode() == ROLE_INPUT_REGISTER) return true;
    if (get_mode() == ROLE_OUTPUT_REGISTER || get_mode() == ROLE_OE_REGISTER) return false;
    const CDB_ATOM_ITERM* d = get_input_term_by_type(CDB_IPORT_D, 0);
    // Flattened, so that a buffer on the far side of a hierarchy boundary still counts as the
    // source of D.
    const CDB_ATOM_OTERM* src = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    return src != nullptr && src->get_node()->is_io_ibuf() && src->get_port_type() == CDB_OPORT_O;
}
bool CDB_ATOM_NODE::is_oe_register() const { return get_register_role() == ROLE_OE_REGISTER; }
bool CDB_ATOM_NODE::is_output_register() const { return get_register_role() == ROLE_OUTPUT_REGISTER; }
bool CDB_ATOM_NODE::is_io_register() const {
    return is_input_register() || is_oe_register() || is_output_register();
}
bool CDB_ATOM_NODE::is_second_input_register() const {
    if (!is_input_register()) return false;
    const CDB_ATOM_ITERM* d = get_input_term_by_type(CDB_IPORT_D, 0);
    const CDB_ATOM_OTERM* src = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    // The D input comes from a register here and not from an input buffer, so this atom can itself
    // be an input register only by its mode.
    return src != nullptr && src->get_node()->is_input_register();
}
bool CDB_ATOM_NODE::is_excluded_from_io_delay_chains() const {
    switch (get_kind()) {
        case CDB_ATOM_KIND::IO_PLL:
        case CDB_ATOM_KIND::XCVR_PLL:
        case CDB_ATOM_KIND::CLKBUF:
        case CDB_ATOM_KIND::SECTOR_CLOCK_GATE:
        case CDB_ATOM_KIND::CLK_PULSE:
        case CDB_ATOM_KIND::EMIF_TRANSFER:
        case CDB_ATOM_KIND::UIB_TRANSFER:
        case CDB_ATOM_KIND::ESRAM_TRANSFER: return true;
        default: return false;
    }
}
// ---- end I/O delay chains ----
bool CDB_ATOM_NODE::is_bidir() const {
    const auto [out, in] = port_sides(this);
    return in && out;
}

CDB_ATOM_BLACKBOX* CDB_ATOM_NODE::as_blackbox() {
    // create_bare_node makes a CDB_ATOM_BLACKBOX for exactly the atoms of kind BOX, and the cast
    // rests on that. Other atoms give null.
    return get_kind() == CDB_ATOM_KIND::BOX ? static_cast<CDB_ATOM_BLACKBOX*>(this) : nullptr;
}
const CDB_ATOM_BLACKBOX* CDB_ATOM_NODE::as_blackbox() const {
    return get_kind() == CDB_ATOM_KIND::BOX ? static_cast<const CDB_ATOM_BLACKBOX*>(this) : nullptr;
}

CDB_ATOM_ITERM* CDB_ATOM_NODE::get_input_term_by_type(std::uint32_t port_type, std::uint16_t index) const {
    const int slot = CDB_ATOM_DEFINITION::get(get_kind()).get_input_slot(port_type, index);
    // A port of the definition has a fixed slot, so the lookup is direct, and a null there means
    // that the terminal has not been made. Only ports outside the definition are searched for one
    // by one.
    if (slot >= 0) return static_cast<std::size_t>(slot) < m_iterms.size() ? m_iterms[slot] : nullptr;
    for (CDB_ATOM_ITERM* t : m_iterms)
        if (t != nullptr && t->m_port_type == port_type && t->m_index == index) return t;
    return nullptr;
}

CDB_ATOM_OTERM* CDB_ATOM_NODE::get_output_term_by_type(std::uint32_t port_type, std::uint16_t index) const {
    const int slot = CDB_ATOM_DEFINITION::get(get_kind()).get_output_slot(port_type, index);
    if (slot >= 0) return static_cast<std::size_t>(slot) < m_oterms.size() ? m_oterms[slot] : nullptr;
    for (CDB_ATOM_OTERM* t : m_oterms)
        if (t != nullptr && t->m_port_type == port_type && t->m_index == index) return t;
    return nullptr;
}

CDB_ATOM_ITERM* CDB_ATOM_NODE::create_input_term(std::uint32_t port_type, std::uint16_t index) {
    // Returns a terminal that is already there, with its connection untouched, so callers may ask
    // without testing first.
    if (CDB_ATOM_ITERM* existing = get_input_term_by_type(port_type, index)) return existing;
    const int slot = CDB_ATOM_DEFINITION::get(get_kind()).get_input_slot(port_type, index);
    auto* term = new (allocate(sizeof(CDB_ATOM_ITERM))) CDB_ATOM_ITERM(this, port_type, index);
    // A port outside the definition has no slot of its own and goes to the end, behind the defined
    // ones, so the slot numbers of defined ports do not shift.
    const std::size_t at = slot >= 0 ? static_cast<std::size_t>(slot) : m_iterms.size();
    // Has to be worked out before set_slot lengthens the array. It tells undo whether to shorten
    // the array again or only to empty the slot.
    const bool appended = at >= m_iterms.size();
    set_slot(m_iterms, at, term);
    changed();
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal()) journal->term_created(this, true, at, appended);
    return term;
}

CDB_ATOM_OTERM* CDB_ATOM_NODE::create_output_term(std::uint32_t port_type, std::uint16_t index) {
    if (CDB_ATOM_OTERM* existing = get_output_term_by_type(port_type, index)) return existing;
    const int slot = CDB_ATOM_DEFINITION::get(get_kind()).get_output_slot(port_type, index);
    auto* term = new (allocate(sizeof(CDB_ATOM_OTERM))) CDB_ATOM_OTERM(this, port_type, index);
    const std::size_t at = slot >= 0 ? static_cast<std::size_t>(slot) : m_oterms.size();
    const bool appended = at >= m_oterms.size();
    set_slot(m_oterms, at, term);
    changed();
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal()) journal->term_created(this, false, at, appended);
    return term;
}

CDB_ATOM_OTERM* CDB_ATOM_NODE::get_preferred_oterm() const {
    // The first terminal in slot order, so for ports of the definition the order in which the
    // definition lists them decides. Null when the atom has no output terminal.
    for (CDB_ATOM_OTERM* t : m_oterms)
        if (t != nullptr) return t;
    return nullptr;
}

// ---- interconnect-register depopulation ----
CDB_ATOM_ITERM* CDB_ATOM_NODE::get_single_iterm(bool must_exist) const {
    CDB_ATOM_ITERM* single = nullptr;
    int count = 0;
    for (CDB_ATOM_ITERM* t : m_iterms)
        if (t != nullptr && count++ == 0) single = t;
    // None and several are treated alike: null, or a failed check when the caller insists on
    // exactly one. The loop counts on after the first terminal to tell one from several.
    if (count != 1) {
        KORVANE_CHECK_TEXT_IN("SUITE", !must_exist, "single iterm");
        return nullptr;
    }
    return single;
}

CDB_ATOM_OTERM* CDB_ATOM_NODE::get_single_oterm(bool must_exist) const {
    CDB_ATOM_OTERM* single = nullptr;
    int count = 0;
    for (CDB_ATOM_OTERM* t : m_oterms)
        if (t != nullptr && count++ == 0) single = t;
    if (count != 1) {
        KORVANE_CHECK_TEXT_IN("SUITE", !must_exist, "single oterm");
        return nullptr;
    }
    return single;
}

int CDB_ATOM_OTERM::count_flatten_fanouts() const {
    int n = 0;
    for (const CDB_ATOM_ITERM* t : cfanout(CDB_TRAVERSE::FLATTEN)) {
        (void)t;
        ++n;
    }
    return n;
}

bool CDB_ATOM_OTERM::has_fanout_exactly(std::size_t n, CDB_TRAVERSE traverse) const {
    std::size_t seen = 0;
    // Stops at n + 1, which is enough to tell too many from exactly n: with n = 2 and 500 fan-outs
    // only three are visited.
    for (auto it = cfanout(traverse).begin(), end = cfanout(traverse).end(); it != end && seen <= n; ++it) ++seen;
    return seen == n;
}

// ---- resynthesis ----
bool CDB_ATOM_OTERM::has_fanout_greater_than(std::size_t n, CDB_TRAVERSE traverse) const {
    std::size_t seen = 0;
    // Seeing n + 1 settles the answer, so the walk ends there even on a very large fan-out.
    for (auto it = cfanout(traverse).begin(), end = cfanout(traverse).end(); it != end && seen <= n; ++it) ++seen;
    return seen > n;
}
// ---- end resynthesis ----

// ---- delay chains ----
namespace {
constexpr int DELAY_CHAIN_PAD_TO_CORE = 8;

// A core atom's non-global input.
bool may_link_pad_to_core(const CDB_ATOM_ITERM* t) {
    // I/O atoms, hierarchy ports, boxes and the clock and transfer atoms on the exclusion list are
    // not core logic, and a global input is reached over the clock network. None of them takes
    // part in the count of core inputs.
    const CDB_ATOM_NODE* atom = t->get_node();
    return !t->is_global() && !atom->is_io() && !atom->is_port() && !atom->is_box() &&
           !atom->is_excluded_from_io_delay_chains();
}

// The input's place among the core inputs its input buffer feeds (in the
// buffer's flattened fan-out order; 2 stands for any place after the
// second); -1 when it is not fed straight from a pin's input buffer.
int pad_to_core_position(const CDB_ATOM_ITERM* t) {
    if (!may_link_pad_to_core(t)) return -1;
    const CDB_ATOM_OTERM* src = t->get_source(CDB_TRAVERSE::FLATTEN);
    if (src == nullptr || !src->get_node()->is_io_ibuf() || src->get_port_type() != CDB_OPORT_O) return -1;
    int pos = 0;
    for (const CDB_ATOM_ITERM* f : src->cfanout(CDB_TRAVERSE::FLATTEN)) {
        // Compared before counting, so the first eligible input finds itself at 0.
        if (f == t) return pos;
        // Inputs that are not eligible do not move the position: for a fan-out order of core input
        // A, I/O input, core input B, A is at 0 and B at 1. Once two eligible inputs have gone by,
        // the exact place no longer matters to the caller.
        if (may_link_pad_to_core(f) && ++pos == 2) break;
    }
    return 2;
}
}  // namespace

bool CDB_ATOM_ITERM::has_io_usage(std::uint32_t port_type) const {
    switch (port_type) {
        case 380: return m_node->is_io_ibuf() && m_port_type == CDB_IPORT_PADIN;
        case 68: return m_node->is_io_obuf() && m_port_type == CDB_IPORT_I;
        default: return false;
    }
}

bool CDB_ATOM_OTERM::has_io_usage(std::uint32_t port_type) const {
    switch (port_type) {
        case 9: return m_node->is_io_ibuf() && m_port_type == CDB_OPORT_O;
        case 253: return m_node->is_output_register() && m_port_type == CDB_OPORT_Q;
        case 254: return m_node->is_oe_register() && m_port_type == CDB_OPORT_Q;
        case 510: return m_node->is_input_register() && m_port_type == CDB_OPORT_Q;
        default: return false;
    }
}

bool CDB_ATOM_ITERM::is_connected_to_delay_chain(int type) const {
    return type == DELAY_CHAIN_PAD_TO_CORE && pad_to_core_position(this) >= 0;
}

std::uint32_t CDB_ATOM_ITERM::get_delay_chain_index(int type) const {
    if (type != DELAY_CHAIN_PAD_TO_CORE) return 0xFFFFFFFFu;
    const int pos = pad_to_core_position(this);
    if (pos < 0) return 0xFFFFFFFFu;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    // With no current device the family is passed on as 0.
    const int family = device ? static_cast<int>(device->get_basic_info()->get_family_enum()) : 0;
    // Chain 1 goes only to the second core input, and only on a family with exactly two such
    // chains. The first input and those after the second get chain 0.
    return pos == 1 && CUT_ATOM_IO::get_max_pad_to_core_delay_chains(family) == 2 ? 1u : 0u;
}
// ---- end delay chains ----

bool CDB_ATOM_ITERM::is_logical_gnd() const {
    if (m_source != nullptr) return false;
    const CDB_ATOM_TIE tie = get_tie();
    // An inversion swaps the constants, so a VCC tie read through the inverter is a logical 0 and
    // a GND tie is not. A terminal with a source is not a constant here, whatever its source
    // computes.
    return is_inverted() ? tie == CDB_ATOM_TIE_VCC : tie == CDB_ATOM_TIE_GND;
}
// ---- end interconnect-register depopulation ----
// ---- register duplication and early retiming ----
bool CDB_ATOM_OTERM::has_fanout_less_than(std::size_t n, CDB_TRAVERSE traverse) const {
    std::size_t seen = 0;
    // Stops as soon as n fan-outs are seen, which already makes the answer false. For n = 0 it
    // visits nothing and gives false.
    for (auto it = cfanout(traverse).begin(), end = cfanout(traverse).end(); it != end && seen < n; ++it) ++seen;
    return seen < n;
}

// Finds the slot by comparing addresses. A terminal that is in no slot, such as a destroyed one,
// gives the number of slots, which destroy_iterm tests for.
std::size_t CDB_ATOM_ITERM::get_port_index() const {
    const std::size_t count = m_node->get_ordered_input_count();
    for (std::size_t slot = 0; slot < count; ++slot)
        if (m_node->get_iterm_in_slot(slot) == this) return slot;
    return count;
}

void CDB_ATOM_NODE::set_ordered_input_term(CDB_ATOM_ITERM* iterm, std::size_t index) {
    // Replaces what is in an existing slot and does not lengthen the array. The terminal that was
    // there keeps its memory and its connection; it is only no longer reachable through the slot.
    KORVANE_CHECK_TEXT_IN("SUITE", index < get_ordered_input_count(), "index < get_ordered_input_count()");
    KORVANE_CHECK_IN("SUITE", iterm == nullptr || iterm->get_node() == this);
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal()) journal->input_slot_will_change(this, index, m_iterms[index]);
    m_iterms[index] = iterm;
    changed();
}

void CDB_ATOM_FACTORY::destroy_iterm(CDB_ATOM_ITERM* iterm) {
    // A terminal that was destroyed before is recognised by its mark and left alone, which works
    // because its memory stays in the pool.
    if (iterm == nullptr || iterm->is_destroyed()) return;
    // The connection goes first; otherwise the source's fan-out chain would still run through a
    // terminal that its atom no longer lists.
    if (iterm->m_source != nullptr) iterm->set_source(nullptr);
    CDB_ATOM_NODE* node = iterm->get_node();
    const std::size_t slot = iterm->get_port_index();
    if (slot < node->get_ordered_input_count()) node->set_ordered_input_term(nullptr, slot);
    // The mark is a change of its own, so the journal is told here too. For a terminal without a
    // source this is the first time it hears of the terminal's state.
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal()) journal->iterm_will_change(*iterm);
    iterm->m_bits = static_cast<std::uint16_t>(iterm->m_bits | CDB_ATOM_ITERM::DESTROYED_BIT);
    node->changed();
}
// ---- end register duplication and early retiming ----

// ---- Blackboxes ----------------------------------------------------------------------

void CDB_ATOM_BLACKBOX::set_child_netlist(CDB_ATOM_NETLIST* child) {
    // Box and child point at each other. The former child forgets this box only if it still names
    // it, as it may have been given to another box in the meantime.
    if (m_child_netlist != nullptr && m_child_netlist->m_state->parent_box == this)
        m_child_netlist->m_state->parent_box = nullptr;
    m_child_netlist = child;
    if (child != nullptr) {
        child->m_state->parent_box = this;
        // What flattened walks find through the child changes with its parent, so the child's
        // cookie moves as well as the box's.
        child->bump_cookie();
    }
    changed();
}

std::uint32_t CDB_ATOM_BLACKBOX::get_port_count() const { return static_cast<std::uint32_t>(m_ports->names.size()); }

const char* CDB_ATOM_BLACKBOX::get_port_by_index(std::uint32_t index) const {
    // An index out of range gives an empty string and not null, so the result can be used as a
    // string without a test.
    return index < m_ports->names.size() ? m_ports->names[index].c_str() : "";
}

int CDB_ATOM_BLACKBOX::find_port(std::string_view name) const {
    for (std::size_t i = 0; i < m_ports->names.size(); ++i)
        if (m_ports->names[i] == name) return static_cast<int>(i);
    return -1;
}

// An open change journal gets the box's ports and bindings as they stand,
// so that undoing a made terminal also takes back its binding.
void CDB_ATOM_BLACKBOX::ports_will_change() {
    CDB_CHANGE_JOURNAL* journal = cdb_change_journal();
    if (journal == nullptr) return;
    // The closure holds a full copy of the table and the address to write it back to. The address
    // stays good because the pool owns the table through a unique_ptr, so a growing list of tables
    // does not move it.
    journal->side_data_will_change([ports = m_ports, saved = *m_ports]() { *ports = saved; }, m_ports);
}

std::uint32_t CDB_ATOM_BLACKBOX::add_port(std::string_view name) {
    const int found = find_port(name);
    // Adding a name twice gives the index of the first, so port names within a box stay unique and
    // find_port has one answer.
    if (found >= 0) return static_cast<std::uint32_t>(found);
    ports_will_change();
    m_ports->names.emplace_back(name);
    changed();
    return static_cast<std::uint32_t>(m_ports->names.size() - 1);
}

void CDB_ATOM_BLACKBOX::set_port_by_name(CDB_ATOM_ITERM* iterm, std::string_view name) {
    KORVANE_CHECK_IN("SUITE", iterm->get_node() == this);
    const std::uint32_t port = add_port(name);
    // add_port tells the journal only when it appends a port, so the change of binding below needs
    // a call of its own.
    ports_will_change();
    for (auto& b : m_ports->iterms)
        if (b.first == iterm) {
            // A terminal has one binding at most, so naming it again moves it to the other port;
            // the old port stays in the list.
            b.second = port;
            changed();
            return;
        }
    m_ports->iterms.emplace_back(iterm, port);
    changed();
}

void CDB_ATOM_BLACKBOX::set_port_by_name(CDB_ATOM_OTERM* oterm, std::string_view name) {
    KORVANE_CHECK_IN("SUITE", oterm->get_node() == this);
    const std::uint32_t port = add_port(name);
    ports_will_change();
    for (auto& b : m_ports->oterms)
        if (b.first == oterm) {
            b.second = port;
            changed();
            return;
        }
    m_ports->oterms.emplace_back(oterm, port);
    changed();
}

int CDB_ATOM_BLACKBOX::get_index(const CDB_ATOM_ITERM* iterm) const {
    for (const auto& b : m_ports->iterms)
        if (b.first == iterm) return static_cast<int>(b.second);
    // A terminal that was not bound to a port gives -1. port_atom_of tests for that, so the
    // boundary then counts as not crossable.
    return -1;
}

int CDB_ATOM_BLACKBOX::get_index(const CDB_ATOM_OTERM* oterm) const {
    for (const auto& b : m_ports->oterms)
        if (b.first == oterm) return static_cast<int>(b.second);
    return -1;
}

const char* CDB_ATOM_BLACKBOX::get_name(const CDB_ATOM_ITERM* iterm) const {
    const int i = get_index(iterm);
    return i >= 0 ? get_port_by_index(static_cast<std::uint32_t>(i)) : "";
}

const char* CDB_ATOM_BLACKBOX::get_name(const CDB_ATOM_OTERM* oterm) const {
    const int i = get_index(oterm);
    return i >= 0 ? get_port_by_index(static_cast<std::uint32_t>(i)) : "";
}

CDB_ATOM_ITERM* CDB_ATOM_BLACKBOX::get_iterm_of_port(std::uint32_t index) const {
    // If several terminals are bound to one port, the one bound first is returned.
    for (const auto& b : m_ports->iterms)
        if (b.second == index) return const_cast<CDB_ATOM_ITERM*>(b.first);
    return nullptr;
}

CDB_ATOM_OTERM* CDB_ATOM_BLACKBOX::get_oterm_of_port(std::uint32_t index) const {
    for (const auto& b : m_ports->oterms)
        if (b.second == index) return const_cast<CDB_ATOM_OTERM*>(b.first);
    return nullptr;
}

// ---- Hierarchy boundaries ---------------------------------------------------------------

namespace {

// The port atom of the child netlist that stands for a box's port.
CDB_ATOM_NODE* port_atom_of(const CDB_ATOM_BLACKBOX* box, int port) {
    const CDB_ATOM_NETLIST* child = box->get_child_netlist();
    // A leaf blackbox has no child netlist and an unbound terminal comes as port -1. Null then
    // tells the traversal that the signal ends at the box.
    if (child == nullptr || port < 0) return nullptr;
    return child->find_port_atom(box->get_port_by_index(static_cast<std::uint32_t>(port)));
}

// The box port that a port atom stands for: (box, port index), or (null, -1).
std::pair<CDB_ATOM_BLACKBOX*, int> box_port_of(const CDB_ATOM_NODE* port_atom) {
    const CDB_ATOM_NETLIST* netlist = port_atom->get_parent_netlist();
    if (netlist == nullptr || port_atom->get_instance_name() == nullptr) return {nullptr, -1};
    CDB_ATOM_BLACKBOX* box = netlist->get_parent_blackbox();
    // A netlist without a parent box is a top level, so its ports are design pins with nothing on
    // the far side.
    if (box == nullptr) return {nullptr, -1};
    // Port atom and box port are matched by leaf name alone. The port is -1 when the box has no
    // port of that name, so callers have to check the box and the port.
    return {box, box->find_port(port_atom->get_instance_name()->get_leaf_name())};
}

}  // namespace

// Crosses one boundary in the direction of the signal. From a box's input it goes to the PORTOUT
// terminal of the port atom inside the child; from a port atom's input it goes to the box's output
// terminal outside. Null means that the signal does not go on, or that the atom is neither box nor
// port.
CDB_ATOM_OTERM* cdb_hier_get_equivalent_oterm(CDB_ATOM_ITERM* iterm) {
    const CDB_ATOM_NODE* node = iterm->get_node();
    if (const CDB_ATOM_BLACKBOX* box = node->as_blackbox()) {
        CDB_ATOM_NODE* port = port_atom_of(box, box->get_index(iterm));
        return port != nullptr ? port->get_output_term_by_type(CDB_OPORT_PORTOUT, 0) : nullptr;
    }
    if (node->is_port()) {
        auto [box, port] = box_port_of(node);
        return box != nullptr && port >= 0 ? box->get_oterm_of_port(static_cast<std::uint32_t>(port)) : nullptr;
    }
    return nullptr;
}

const CDB_ATOM_OTERM* cdb_hier_get_equivalent_oterm(const CDB_ATOM_ITERM* iterm) {
    return cdb_hier_get_equivalent_oterm(const_cast<CDB_ATOM_ITERM*>(iterm));
}

// The same crossing against the direction of the signal, as get_source needs it: from a box's
// output to the D input of the port atom inside, and from a port atom's output to the box's input
// terminal outside.
CDB_ATOM_ITERM* cdb_hier_get_equivalent_iterm(CDB_ATOM_OTERM* oterm) {
    const CDB_ATOM_NODE* node = oterm->get_node();
    if (const CDB_ATOM_BLACKBOX* box = node->as_blackbox()) {
        CDB_ATOM_NODE* port = port_atom_of(box, box->get_index(oterm));
        return port != nullptr ? port->get_input_term_by_type(CDB_IPORT_D, 0) : nullptr;
    }
    if (node->is_port()) {
        auto [box, port] = box_port_of(node);
        return box != nullptr && port >= 0 ? box->get_iterm_of_port(static_cast<std::uint32_t>(port)) : nullptr;
    }
    return nullptr;
}

const CDB_ATOM_ITERM* cdb_hier_get_equivalent_iterm(const CDB_ATOM_OTERM* oterm) {
    return cdb_hier_get_equivalent_iterm(const_cast<CDB_ATOM_OTERM*>(oterm));
}

// ---- Netlist ------------------------------------------------------------------------------

CDB_ATOM_NETLIST::CDB_ATOM_NETLIST() : m_state(std::make_unique<STATE>()) {}

CDB_ATOM_NETLIST::~CDB_ATOM_NETLIST() {
    // Either side may go first: the box forgets its child, the child its box.
    if (m_state->parent_box != nullptr && m_state->parent_box->m_child_netlist == this)
        m_state->parent_box->m_child_netlist = nullptr;
    for (CDB_ATOM_NODE* box = m_blackbox_list_head; box != nullptr; box = box->m_next_blackbox) {
        CDB_ATOM_NETLIST* child = box->m_child_netlist;
        if (child != nullptr && child->m_state->parent_box == box) child->m_state->parent_box = nullptr;
    }
}

void* CDB_ATOM_NETLIST::allocate(std::size_t bytes) { return m_state->pool.allocate(bytes); }

std::size_t CDB_ATOM_NETLIST::size() const { return m_state->size; }

std::size_t CDB_ATOM_NETLIST::size(CDB_TRAVERSE traverse) const {
    if (traverse == CDB_TRAVERSE::LOCAL) return m_state->size;
    std::size_t n = 0;
    for (const CDB_ATOM_NODE* a : cnodes(traverse)) {
        (void)a;
        ++n;
    }
    return n;
}

void CDB_ATOM_NETLIST::sanity_check(int) const {
    const STATE& s = *m_state;
    std::size_t count = 0;
    const CDB_ATOM_NODE* prev = nullptr;
    for (const CDB_ATOM_NODE* n = m_node_list_head; n != nullptr; prev = n, n = n->m_next) {
        ++count;
        KORVANE_CHECK_TEXT_IN("SUITE", n->m_prev == prev, "node list links");
        KORVANE_CHECK_TEXT_IN("SUITE", n->get_parent_netlist() == this && n->is_linked() && !n->is_released(),
                              "linked atom of this netlist");
        // Looked up through get_atom_by_id, so this covers atoms in the dense index as well as
        // those in the map.
        KORVANE_CHECK_TEXT_IN("SUITE", get_atom_by_id(n->m_id) == n, "id table");
        for (const CDB_ATOM_ITERM* t : n->m_iterms) {
            if (t == nullptr || t->m_source == nullptr) continue;
            KORVANE_CHECK_TEXT_IN("SUITE", t->m_source->get_node()->get_parent_netlist() == this, "source in this netlist");
            // Each input searches its source's chain from the head, so a source with 100 fan-outs
            // costs 1 + 2 + ... + 100 = 5050 steps. This is a check for debugging and not for
            // inner loops.
            bool found = false;
            for (const CDB_ATOM_ITERM* f = t->m_source->m_first_fanout; f != nullptr && !found; f = f->m_next_fanout)
                found = f == t;
            KORVANE_CHECK_TEXT_IN("SUITE", found, "terminal in its source's fan-out chain");
        }
        for (const CDB_ATOM_OTERM* o : n->m_oterms)
            for (const CDB_ATOM_ITERM* f = o != nullptr ? o->m_first_fanout : nullptr; f != nullptr; f = f->m_next_fanout)
                KORVANE_CHECK_TEXT_IN("SUITE", f->m_source == o, "fan-out's source");
    }
    KORVANE_CHECK_TEXT_IN("SUITE", prev == m_node_list_tail, "node list tail");
    KORVANE_CHECK_TEXT_IN("SUITE", count == s.size, "node count");
}

void CDB_ATOM_NETLIST::reindex_ids(std::uint32_t first,
                                   const std::function<void(std::uint32_t, std::uint32_t)>& callback) {
    STATE& s = *m_state;
    std::vector<CDB_ATOM_NODE*> atoms;
    // List order decides the new numbers: the first atom gets first, the next one first + 1, and
    // so on.
    for (CDB_ATOM_NODE* n = m_node_list_head; n != nullptr; n = n->m_next) atoms.push_back(n);
    // All atoms leave the index while they still have their old ids, because unindex finds an
    // entry by the atom's current id.
    for (CDB_ATOM_NODE* n : atoms) unindex(n);
    // The new tables are built aside, because old and new ids can overlap. When atoms 5 and 6
    // become 6 and 7, writing in place would overwrite the mask of 6 before it was read.
    LUTMASK_TABLE masks;
    // The values by atom id follow the ids; the terminals' stay as they are.
    ID_VALUES<CDB_ATOM_EPLACE> eplace;
    std::unordered_map<std::uint32_t, std::uint64_t> legal_bits, set_bits;
    std::unordered_map<std::uint32_t, std::uint32_t> flags;
    std::unordered_map<std::uint32_t, KSYM> wysiwyg_types;
    std::uint32_t id = first;
    for (CDB_ATOM_NODE* n : atoms) {
        const std::uint32_t old = n->m_id;
        CDB_LUTMASK mask;
        if (s.lutmasks.find(old, &mask) != nullptr) masks.set(id, mask);
        if (const CDB_ATOM_EPLACE* e = n->find_eplace()) eplace.set(id, *e);
        if ((n->m_state & CDB_ATOM_NODE::STATE_LEGAL_BITS) != 0) legal_bits[id] = n->get_legal_bits();
        if ((n->m_state & CDB_ATOM_NODE::STATE_SET_BITS) != 0) set_bits[id] = n->get_set_bits();
        if ((n->m_state & CDB_ATOM_NODE::STATE_FLAGS) != 0) flags[id] = n->get_flags();
        if ((n->m_state & CDB_ATOM_NODE::STATE_WYSIWYG_TYPE) != 0) wysiwyg_types[id] = n->get_wysiwyg_type();
        // Only now may the id change: the getters above look values up by the atom's current id.
        n->m_id = id++;
        // Called once for each atom in list order. The index is empty until the last loop has run,
        // so the callback cannot look atoms up by id.
        if (callback) callback(old, n->m_id);
    }
    s.lutmasks = std::move(masks);
    s.side.eplace = std::move(eplace);
    s.side.legal_bits = std::move(legal_bits);
    s.side.set_bits = std::move(set_bits);
    s.side.flags = std::move(flags);
    s.side.wysiwyg_types = std::move(wysiwyg_types);
    s.by_id.clear();
    s.sparse_by_id.clear();
    s.dense_count = 0;
    for (CDB_ATOM_NODE* n : atoms) index(n);
    // Raised past the renumbered range when needed, and not lowered, since atoms of other netlists
    // may hold higher ids.
    if (id > CDB_ATOM_NODE::s_next_id) CDB_ATOM_NODE::s_next_id = id;
    bump_cookie();
}

CDB_ATOM_NETLIST::CREATED_FROM_MAP* CDB_ATOM_NETLIST::get_created_from_map() { return &m_state->created_from; }

void CDB_ATOM_NETLIST::set_modifiable(bool on) {
    m_is_modifiable = on;
    bump_cookie();
}

CDB_ATOM_BLACKBOX* CDB_ATOM_NETLIST::get_parent_blackbox() const { return m_state->parent_box; }

// ---- GND driver ----
CDB_ATOM_OTERM* CDB_ATOM_NETLIST::get_gnd_oterm() const {
    CDB_ATOM_OTERM* o = m_state->gnd_oterm;
    // A removed driver drives nothing here any more.
    if (o == nullptr || !o->get_node()->is_linked() || o->get_node()->get_parent_netlist() != this) return nullptr;
    return o;
}
void CDB_ATOM_NETLIST::set_gnd_oterm(CDB_ATOM_OTERM* oterm) {
    KORVANE_CHECK_TEXT_IN("SUITE", oterm == nullptr || oterm->get_node()->get_parent_netlist() == this,
                          "oterm->get_node()->get_parent_netlist() == this");
    if (oterm == m_state->gnd_oterm) return;
    // The closure writes the old pointer straight back, so that undoing does not come through this
    // setter and record another change.
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal())
        journal->side_data_will_change([state = m_state.get(), old = m_state->gnd_oterm]() { state->gnd_oterm = old; });
    m_state->gnd_oterm = oterm;
}

CDB_ATOM_OTERM* CDB_ATOM_NETLIST::get_or_create_gnd_oterm() {
    if (CDB_ATOM_OTERM* gnd = get_gnd_oterm()) return gnd;
    std::string base = "~GND";
    // Inside a box the name starts with the box's path, so each child netlist gets a GND name of
    // its own, such as "top|u1|~GND" for a box at top|u1.
    if (const CDB_ATOM_BLACKBOX* box = get_parent_blackbox(); box != nullptr && box->get_instance_name() != nullptr)
        base = box->get_instance_name()->get_hpath_to_root() + "|" + base;
    std::unordered_set<const HDB_INSTANCE_NAME*> taken;
    // Names are compared by address, which rests on intern giving one object for equal paths.
    // Unnamed atoms add a null, which does no harm as the candidates come from intern.
    for (const CDB_ATOM_NODE* node : cnodes(CDB_TRAVERSE::LOCAL)) taken.insert(node->get_instance_name());
    const HDB_INSTANCE_NAME* name = HDB_INSTANCE_NAME::intern(base);
    // A taken "~GND" becomes "~GND~1", then "~GND~2", until one is free.
    for (unsigned n = 1; taken.count(name) != 0; ++n) name = HDB_INSTANCE_NAME::intern(base + "~" + std::to_string(n));
    CDB_ATOM_NODE* cell = CDB_ATOM_FACTORY::create_node(CDB_ATOM_KIND::LCELL, this);
    cell->set_instance_name(name);
    // Has to come before set_gnd_oterm, which checks that the terminal's atom is in this netlist.
    add_node(cell);
    // A table of no inputs with mask 0 makes the cell's output a constant 0.
    set_lutmask(cell, CDB_LUTMASK{0, 0});
    CDB_ATOM_OTERM* gnd = cell->get_output_term_by_type(CDB_OPORT_COMBOUT, 0);
    KORVANE_CHECK_TEXT_IN("SUITE", gnd != nullptr, "gnd_oterm");
    set_gnd_oterm(gnd);
    return gnd;
}
// ---- end GND driver ----

std::uint64_t CDB_ATOM_NETLIST::get_cookie() const { return m_state->cookie; }
void CDB_ATOM_NETLIST::bump_cookie() { ++m_state->cookie; }
HDB_NAMESPACE* CDB_ATOM_NETLIST::get_namespace() const {
    return m_state->name_space != nullptr ? m_state->name_space : HDB_NAMESPACE::get_current();
}
void CDB_ATOM_NETLIST::set_namespace(HDB_NAMESPACE* name_space) { m_state->name_space = name_space; }

bool CDB_ATOM_NETLIST::get_lutmask(const CDB_ATOM_NODE* atom, CDB_LUTMASK* mask) const {
    return m_state->lutmasks.find(atom->get_id(), mask) != nullptr;
}

void CDB_ATOM_NETLIST::set_lutmask(const CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask) {
    // The journal is given the mask as it was. An atom that had none is reported as nullopt, so
    // that undo erases the entry instead of leaving an empty mask behind.
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal()) {
        CDB_LUTMASK old;
        journal->lutmask_will_change(this, atom, m_state->lutmasks.find(atom->get_id(), &old) != nullptr
                                                     ? std::optional<CDB_LUTMASK>(old)
                                                     : std::nullopt);
    }
    m_state->lutmasks.set(atom->get_id(), mask);
    bump_cookie();
}

void CDB_ATOM_NETLIST::index(CDB_ATOM_NODE* node) {
    STATE& s = *m_state;
    const std::uint32_t id = node->m_id;
    if (!s.by_id.empty()) {
        const std::uint64_t low = std::min<std::uint64_t>(id, s.id_base);
        const std::uint64_t high = std::max<std::uint64_t>(id, s.id_base + s.by_id.size() - 1);
        // The same limit as for the side values. With 100 atoms at ids 0 to 99 the index may span
        // 4 * 101 + 4096 = 4500 ids, so id 4499 is still indexed by position and id 4500 goes into
        // the map.
        if (high - low + 1 > 4 * (s.dense_count + 1) + 4096) {
            s.sparse_by_id[id] = node;
            return index_port(node);
        }
    }
    if (s.by_id.empty()) {
        s.id_base = id;
    } else if (id < s.id_base) {
        // Shifts the existing entries up, so the base moves down on the next line to keep position
        // and id in step.
        s.by_id.insert(s.by_id.begin(), s.id_base - id, nullptr);
        s.id_base = id;
    }
    const std::size_t at = id - s.id_base;
    if (at >= s.by_id.size()) grow_to(s.by_id, at + 1, static_cast<CDB_ATOM_NODE*>(nullptr));
    // If another linked atom already has this id, the newer one takes over the entry without being
    // counted twice. unindex compares addresses and so does not remove an entry that belongs to
    // the other atom.
    if (s.by_id[at] == nullptr) ++s.dense_count;
    s.by_id[at] = node;
    index_port(node);
}

void CDB_ATOM_NETLIST::index_port(CDB_ATOM_NODE* node) {
    STATE& s = *m_state;
    // A port without a name cannot be matched to a box port, so it stays out of the table until
    // set_instance_name gives it one.
    if (node->is_port() && node->m_name != nullptr)
        s.port_atoms.emplace(std::string(node->m_name->get_leaf_name()), node);
}

void CDB_ATOM_NETLIST::unindex(CDB_ATOM_NODE* node) {
    STATE& s = *m_state;
    const std::uint32_t id = node->m_id;
    if (id >= s.id_base && id - s.id_base < s.by_id.size() && s.by_id[id - s.id_base] == node) {
        s.by_id[id - s.id_base] = nullptr;
        --s.dense_count;
    } else if (auto sparse = s.sparse_by_id.find(id); sparse != s.sparse_by_id.end() && sparse->second == node) {
        s.sparse_by_id.erase(sparse);
    }
    if (node->is_port() && node->m_name != nullptr) {
        auto it = s.port_atoms.find(std::string(node->m_name->get_leaf_name()));
        // The entry may belong to another port of the same leaf name that was there first, so it
        // goes only if it points at this atom.
        if (it != s.port_atoms.end() && it->second == node) s.port_atoms.erase(it);
    }
}

// The atom already carries its new name when this runs, so the old one has to be passed in to find
// the entry to remove. An entry that belongs to another port of the old name is left alone.
void CDB_ATOM_NETLIST::rename_port(CDB_ATOM_NODE* node, const HDB_INSTANCE_NAME* old_name) {
    STATE& s = *m_state;
    if (old_name != nullptr) {
        auto it = s.port_atoms.find(std::string(old_name->get_leaf_name()));
        if (it != s.port_atoms.end() && it->second == node) s.port_atoms.erase(it);
    }
    if (node->m_name != nullptr) s.port_atoms.emplace(std::string(node->m_name->get_leaf_name()), node);
}

void CDB_ATOM_NETLIST::add_node(CDB_ATOM_NODE* node) {
    // An atom joins a netlist once. remove_node leaves it pointing at its netlist, so it comes
    // back through relink_node and not through here.
    KORVANE_CHECK_IN("SUITE", node->get_parent_netlist() == nullptr);
    // Values set while the atom was in no netlist join the netlist's; the
    // atom's record serves the next such atom.
    if ((node->m_state & CDB_ATOM_NODE::STATE_WAITING) != 0) {
        CDB_ATOM_SIDE_VALUES* waiting = node->m_waiting;
        // Moves the values while the atom is still marked as waiting; once the bit is cleared, its
        // getters read the netlist's tables and have to find the values there.
        waiting->move_into(m_state->side, node->m_id);
        suite::world_slot<WAITING_VALUES>().free.push_back(waiting);
        node->m_state = static_cast<std::uint8_t>(node->m_state & ~CDB_ATOM_NODE::STATE_WAITING);
    }
    node->m_netlist = this;
    node->m_prev = m_node_list_tail;
    node->m_next = nullptr;
    if (m_node_list_tail != nullptr)
        m_node_list_tail->m_next = node;
    else
        m_node_list_head = node;
    m_node_list_tail = node;
    // Boxes hang in a second list as well, so that the child netlists can be reached without
    // passing over each atom, as the destructor does.
    if (node->is_box()) {
        node->m_prev_blackbox = m_blackbox_list_tail;
        node->m_next_blackbox = nullptr;
        if (m_blackbox_list_tail != nullptr)
            m_blackbox_list_tail->m_next_blackbox = node;
        else
            m_blackbox_list_head = node;
        m_blackbox_list_tail = node;
    }
    node->m_state |= CDB_ATOM_NODE::STATE_LINKED;
    // The id index and, for a port, the name table take the atom in here, so it needs its final
    // id, and a port its name, for lookups to find it.
    index(node);
    ++m_state->size;
    bump_cookie();
    // Told last, when list, index and size all include the atom, so that undoing it is simply
    // CDB_CHANGE_UNDO::unlink.
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal()) journal->node_linked(node);
}

void CDB_ATOM_NETLIST::unlink(CDB_ATOM_NODE* node) {
    // The atom keeps its former neighbours for relink_node.
    if (node->m_prev != nullptr)
        node->m_prev->m_next = node->m_next;
    else
        m_node_list_head = node->m_next;
    if (node->m_next != nullptr)
        node->m_next->m_prev = node->m_prev;
    else
        m_node_list_tail = node->m_prev;
    if (node->is_box()) {
        if (node->m_prev_blackbox != nullptr)
            node->m_prev_blackbox->m_next_blackbox = node->m_next_blackbox;
        else
            m_blackbox_list_head = node->m_next_blackbox;
        if (node->m_next_blackbox != nullptr)
            node->m_next_blackbox->m_prev_blackbox = node->m_prev_blackbox;
        else
            m_blackbox_list_tail = node->m_prev_blackbox;
    }
    // Index, size and cookie are left to the callers: remove_node and CDB_CHANGE_UNDO::unlink each
    // follow up with all three.
    node->m_state = static_cast<std::uint8_t>(node->m_state & ~CDB_ATOM_NODE::STATE_LINKED);
}

void CDB_ATOM_NODE::release(bool) {
    // An atom has to be removed from its netlist before it is given up, and it can be given up
    // only once. After that relink_node refuses it until unrelease clears the mark.
    KORVANE_CHECK_TEXT_IN("SUITE", !is_linked(), "!is_linked()");
    KORVANE_CHECK_TEXT_IN("SUITE", !is_released(), "!is_released()");
    m_state |= STATE_RELEASED;
    // An open journal keeps the atom for its undo (the pool keeps its memory).
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal()) journal->node_released(this);
}

int CDB_ATOM_NODE::get_instance_name_id() const { return m_name != nullptr ? m_name->get_id() : 0; }

void CDB_ATOM_NODE::reset_next_id(std::uint32_t next) {
    KORVANE_CHECK_TEXT_IN("SUITE", !s_id_ban, "!is_id_manipulation_forbidden()");
    s_next_id = next;
}

void CDB_ATOM_NODE::forbid_id_manipulation() { s_id_ban = cfg_is_on("forbid_atom_id_manipulation", false); }

bool CDB_ATOM_NODE::is_id_manipulation_forbidden() { return s_id_ban; }

void CDB_ATOM_NETLIST::remove_node(CDB_ATOM_NODE* node) {
    KORVANE_CHECK_IN("SUITE", node->get_parent_netlist() == this);
    KORVANE_CHECK_IN("SUITE", node->is_linked());
    // Both sides are disconnected before the atom is unlinked. The chains run through the
    // terminals themselves, so a driver that stays would otherwise still list inputs of an atom
    // that is gone.
    for (CDB_ATOM_ITERM* t : node->m_iterms)
        if (t != nullptr && t->m_source != nullptr) t->set_source(nullptr);
    // set_source(nullptr) takes the first fan-out off the chain, so the chain gets shorter with
    // each turn until it is empty. The released inputs are left without a tie.
    for (CDB_ATOM_OTERM* o : node->m_oterms)
        while (o != nullptr && o->m_first_fanout != nullptr) o->m_first_fanout->set_source(nullptr);
    unlink(node);
    unindex(node);
    --m_state->size;
    bump_cookie();
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal()) journal->node_unlinked(node);
}

namespace {

// Inserts between prev and next when they are still neighbours in the list
// (head and tail stand in for null), else at the end.
template <class NEXT, class PREV>
void relink_in_list(CDB_ATOM_NODE* node, CDB_ATOM_NODE*& head, CDB_ATOM_NODE*& tail, NEXT next_of, PREV prev_of) {
    CDB_ATOM_NODE* prev = prev_of(node);
    CDB_ATOM_NODE* next = next_of(node);
    // Take a list A B C D from which B and then C are removed. Brought back in reverse order, C
    // finds A and D adjacent and B then finds A and C, so the order is restored. Brought back
    // first, B names C, which is not linked, and goes to the end.
    const bool prev_ok = prev != nullptr ? (prev->is_linked() && next_of(prev) == next) : head == next;
    const bool next_ok = next != nullptr ? (next->is_linked() && prev_of(next) == prev) : tail == prev;
    if (!(prev_ok && next_ok)) {
        // The old place is gone, so the node is appended. The writes below then do the same as
        // add_node would.
        prev = tail;
        next = nullptr;
    }
    prev_of(node) = prev;
    next_of(node) = next;
    if (prev != nullptr)
        next_of(prev) = node;
    else
        head = node;
    if (next != nullptr)
        prev_of(next) = node;
    else
        tail = node;
}

}  // namespace

// Brings back an atom that remove_node or an undo took out. It restores the places in the lists,
// the index and the size; connections that remove_node cut stay cut and have to be restored one
// terminal at a time.
void CDB_ATOM_NETLIST::relink_node(CDB_ATOM_NODE* node) {
    KORVANE_CHECK_IN("SUITE", node->get_parent_netlist() == this);
    KORVANE_CHECK_IN("SUITE", !node->is_linked());
    KORVANE_CHECK_IN("SUITE", !node->is_released());
    relink_in_list(
        node, m_node_list_head, m_node_list_tail, [](CDB_ATOM_NODE* n) -> CDB_ATOM_NODE*& { return n->m_next; },
        [](CDB_ATOM_NODE* n) -> CDB_ATOM_NODE*& { return n->m_prev; });
    // Boxes return to their own list too, with the old neighbours judged separately there. This
    // comes before the linked bit is set, so both lists see the node as still outside.
    if (node->is_box())
        relink_in_list(
            node, m_blackbox_list_head, m_blackbox_list_tail,
            [](CDB_ATOM_NODE* n) -> CDB_ATOM_NODE*& { return n->m_next_blackbox; },
            [](CDB_ATOM_NODE* n) -> CDB_ATOM_NODE*& { return n->m_prev_blackbox; });
    node->m_state |= CDB_ATOM_NODE::STATE_LINKED;
    index(node);
    ++m_state->size;
    bump_cookie();
    if (CDB_CHANGE_JOURNAL* journal = cdb_change_journal()) journal->node_linked(node);
}

std::size_t CDB_ATOM_NETLIST::remove_flagged_nodes() {
    // Collects first and removes afterwards, so that the walk does not run over a list that is
    // being changed.
    std::vector<CDB_ATOM_NODE*> flagged;
    for (CDB_ATOM_NODE* n = m_node_list_head; n != nullptr; n = n->m_next)
        if (n->test_flags(CDB_ATOM_FLAG_REMOVE)) flagged.push_back(n);
    for (CDB_ATOM_NODE* n : flagged) remove_node(n);
    return flagged.size();
}

CDB_ATOM_NODE* CDB_ATOM_NETLIST::get_atom_by_id(std::uint32_t id) const {
    const STATE& s = *m_state;
    // A null entry inside the dense range does not settle it: an atom entered in the map while its
    // id was far stays there after the index has grown over that id.
    if (id >= s.id_base && id - s.id_base < s.by_id.size() && s.by_id[id - s.id_base]) return s.by_id[id - s.id_base];
    auto sparse = s.sparse_by_id.find(id);
    return sparse == s.sparse_by_id.end() ? nullptr : sparse->second;
}

CDB_ATOM_NODE* CDB_ATOM_NETLIST::find_port_atom(std::string_view leaf_name) const {
    // The key is copied into a string because this map's hash does not accept a string_view.
    auto it = m_state->port_atoms.find(std::string(leaf_name));
    return it != m_state->port_atoms.end() ? it->second : nullptr;
}

CDB_ATOM_ITERM* CDB_ATOM_NETLIST::find_iterm(const CDB_ATOM_LOGICAL_PORT& port) const {
    // Resolves the record in two steps, atom by id and then terminal by port and index. An output
    // port, an unknown id, an unknown port name or a terminal that was not made gives null.
    if (!port.is_input()) return nullptr;
    const CDB_ATOM_NODE* node = get_atom_by_id(port.get_atom_id());
    const std::uint32_t type = port_type_of_symbol(port.get_port());
    if (node == nullptr || type == CDB_VOCABULARY_NONE) return nullptr;
    return node->get_input_term_by_type(type, port.get_index());
}

CDB_ATOM_OTERM* CDB_ATOM_NETLIST::find_oterm(const CDB_ATOM_LOGICAL_PORT& port) const {
    if (port.get_port().get_namespace().id() != KSYM_NS_OUTPUT_PORT) return nullptr;
    const CDB_ATOM_NODE* node = get_atom_by_id(port.get_atom_id());
    const std::uint32_t type = port_type_of_symbol(port.get_port());
    if (node == nullptr || type == CDB_VOCABULARY_NONE) return nullptr;
    return node->get_output_term_by_type(type, port.get_index());
}

// ---- Definitions and factory ----------------------------------------------------------

CDB_ATOM_DEFINITION::CDB_ATOM_DEFINITION(const CDB_KIND_ENTRY& entry)
    : m_entry(&entry),
      m_input_names(new KSYM[entry.input_count]),
      m_output_names(new KSYM[entry.output_count]) {
    for (std::uint32_t i = 0; i < entry.input_count; ++i) {
        // The slot count is the sum of the widths: ports of width 4 and 1 give 5 slots. slot_of
        // adds the widths up in the same order, so the two have to walk the ports alike.
        m_input_slots += entry.inputs[i].width;
        m_input_names[i] = KSYM::use(wysiwyg_port_namespace(), entry.inputs[i].wysiwyg_name);
    }
    for (std::uint32_t i = 0; i < entry.output_count; ++i) {
        m_output_slots += entry.outputs[i].width;
        m_output_names[i] = KSYM::use(wysiwyg_port_namespace(), entry.outputs[i].wysiwyg_name);
    }
}

const CDB_ATOM_DEFINITION& CDB_ATOM_DEFINITION::get(CDB_ATOM_KIND kind) {
    // Built on the first call, which C++ runs once even when several threads arrive together;
    // later calls only index the vector.
    static const std::vector<CDB_ATOM_DEFINITION>* all = [] {
        auto* defs = new std::vector<CDB_ATOM_DEFINITION>();  // lives for the process, like the symbols
        // Pushed in the order of the enumeration, because the lookup below uses the kind's value
        // as the position.
        for (std::size_t k = 0; k < static_cast<std::size_t>(CDB_ATOM_KIND::COUNT); ++k)
            defs->emplace_back(cdb_vocabulary_kind(static_cast<CDB_ATOM_KIND>(k)));
        return defs;
    }();
    return (*all)[static_cast<std::size_t>(kind)];
}

KSYM CDB_ATOM_DEFINITION::get_input_wysiwyg_symbol(std::uint32_t i) const { return m_input_names[i]; }
KSYM CDB_ATOM_DEFINITION::get_output_wysiwyg_symbol(std::uint32_t i) const { return m_output_names[i]; }

namespace {
int slot_of(const CDB_PORT_DEFINITION* ports, std::uint32_t count, std::uint32_t port_type, std::uint16_t index) {
    int offset = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // For ports of width 4, 1 and 8, index 3 of the third has slot 4 + 1 + 3 = 8. Index 8 of
        // the third is outside its width and gives -1 unless a later entry of the same type covers
        // it.
        if (ports[i].port_type == port_type && index < ports[i].width) return offset + index;
        offset += ports[i].width;
    }
    return -1;
}
}  // namespace

int CDB_ATOM_DEFINITION::get_input_slot(std::uint32_t port_type, std::uint16_t index) const {
    return slot_of(m_entry->inputs, m_entry->input_count, port_type, index);
}

int CDB_ATOM_DEFINITION::get_output_slot(std::uint32_t port_type, std::uint16_t index) const {
    return slot_of(m_entry->outputs, m_entry->output_count, port_type, index);
}

namespace {

template <class T>
void init_slots(KTL_SMALL_VECTOR<T*>& slots, std::size_t n, POOL& pool) {
    // Up to the inline capacity the slots live in the atom itself. Anything larger goes to the
    // pool with room for exactly n, so the first terminal appended after that makes set_slot move
    // the array.
    if (n <= KTL_SMALL_VECTOR<T*>::INLINE_CAPACITY) {
        slots.resize(n, nullptr);  // inline: no storage of its own
        return;
    }
    T** storage = static_cast<T**>(pool.allocate(n * sizeof(T*)));
    std::fill(storage, storage + n, nullptr);
    adopt_storage(slots, storage, n, n);
}

}  // namespace

CDB_ATOM_NODE* CDB_ATOM_FACTORY::create_node(CDB_ATOM_KIND kind, CDB_ATOM_NETLIST* pool_of_netlist) {
    // The id argument asks for the next free id. The netlist only lends its pool here: the atom is
    // not part of it until add_node is called.
    CDB_ATOM_NODE* node = create_bare_node(kind, CDB_VOCABULARY_NONE, pool_of_netlist);
    const CDB_ATOM_DEFINITION& def = CDB_ATOM_DEFINITION::get(kind);
    POOL& pool = pool_of(pool_of_netlist != nullptr ? pool_of_netlist->m_state.get() : nullptr);
    std::size_t slot = 0;
    for (std::uint32_t i = 0; i < def.get_num_input_ports(); ++i) {
        const CDB_PORT_DEFINITION& p = def.get_input_port(i);
        // slot runs on across the ports, so terminal k of a port lands where slot_of will look for
        // it. Ports of width 4 and 1 fill slots 0 to 3 and then slot 4.
        for (std::uint16_t k = 0; k < p.width; ++k, ++slot)
            node->m_iterms[slot] = new (pool.allocate(sizeof(CDB_ATOM_ITERM)))
                CDB_ATOM_ITERM(node, p.port_type, k);
    }
    slot = 0;
    for (std::uint32_t i = 0; i < def.get_num_output_ports(); ++i) {
        const CDB_PORT_DEFINITION& p = def.get_output_port(i);
        for (std::uint16_t k = 0; k < p.width; ++k, ++slot)
            node->m_oterms[slot] = new (pool.allocate(sizeof(CDB_ATOM_OTERM)))
                CDB_ATOM_OTERM(node, p.port_type, k);
    }
    return node;
}

CDB_ATOM_NODE* CDB_ATOM_FACTORY::create_bare_node(CDB_ATOM_KIND kind, std::uint32_t id,
                                                  CDB_ATOM_NETLIST* pool_of_netlist) {
    KORVANE_CHECK_IN("SUITE", kind < CDB_ATOM_KIND::COUNT);
    POOL& pool = pool_of(pool_of_netlist != nullptr ? pool_of_netlist->m_state.get() : nullptr);
    // An explicit id moves the counter only if it reaches it: with the counter at 10, id 40 sets
    // it to 41 and id 5 leaves it at 10.
    if (id == CDB_VOCABULARY_NONE)
        id = CDB_ATOM_NODE::s_next_id++;
    else if (id >= CDB_ATOM_NODE::s_next_id)
        CDB_ATOM_NODE::s_next_id = id + 1;
    CDB_ATOM_NODE* node;
    if (kind == CDB_ATOM_KIND::BOX) {
        // The table is made first, as the box takes a plain pointer to it on construction while
        // the pool keeps the ownership.
        pool.box_ports.push_back(std::make_unique<CDB_ATOM_BLACKBOX::PORTS>());
        node = new (pool.allocate(sizeof(CDB_ATOM_BLACKBOX))) CDB_ATOM_BLACKBOX(id, pool.box_ports.back().get());
    } else {
        node = new (pool.allocate(sizeof(CDB_ATOM_NODE))) CDB_ATOM_NODE(kind, id);
    }
    const CDB_ATOM_DEFINITION& def = CDB_ATOM_DEFINITION::get(kind);
    // The slots are sized but all null. create_node fills them at once, and otherwise
    // create_input_term and create_output_term make terminals as they are asked for.
    init_slots(node->m_iterms, def.get_num_input_slots(), pool);
    init_slots(node->m_oterms, def.get_num_output_slots(), pool);
    return node;
}

// ---- Undo of journalled netlist edits ------------------------------------------------

CDB_CHANGE_UNDO::ITERM_STATE CDB_CHANGE_UNDO::save(const CDB_ATOM_ITERM& iterm) {
    ITERM_STATE state;
    state.source = iterm.m_source;
    state.bits = iterm.m_bits;
    state.usage = iterm.get_usage();
    state.index = iterm.m_index;
    // Walks the source's chain up to the terminal, so that the last one passed is its predecessor.
    // It stays unset when the terminal is first in the chain.
    if (state.source != nullptr)
        for (CDB_ATOM_ITERM* t = state.source->m_first_fanout; t != nullptr && t != &iterm; t = t->m_next_fanout)
            state.after = t;
    return state;
}

void CDB_CHANGE_UNDO::restore(CDB_ATOM_ITERM& iterm, const ITERM_STATE& state) {
    // The terminal may have a different source by now, so it leaves that chain before the saved
    // one is entered.
    iterm.unlink_from_source();
    // The usage bit is the one kept beside now; store_usage sets it anew.
    iterm.m_bits = static_cast<std::uint16_t>((state.bits & ~CDB_ATOM_ITERM::USAGE_BIT) |
                                              (iterm.m_bits & CDB_ATOM_ITERM::USAGE_BIT));
    iterm.store_usage(state.usage);
    iterm.m_index = state.index;
    if (CDB_ATOM_OTERM* source = state.source) {
        // Back in its place in the chain: after `after`, else first.
        iterm.m_source = source;
        // The slot is whichever link has to point at the terminal, so head and middle need no
        // separate code. The saved predecessor has to be back in this chain already, which holds
        // when changes are undone in reverse order.
        CDB_ATOM_ITERM*& slot = state.after != nullptr ? state.after->m_next_fanout : source->m_first_fanout;
        iterm.m_next_fanout = slot;
        slot = &iterm;
        // With nothing after it the terminal is the last fan-out, and the source's tail has to say
        // so, or the next set_source would append behind the wrong one.
        if (iterm.m_next_fanout == nullptr) source->m_last_fanout = &iterm;
    }
    iterm.changed();
}

void CDB_CHANGE_UNDO::drop_term(CDB_ATOM_NODE* atom, bool input, std::size_t slot, bool appended) {
    if (input) {
        // A terminal that was appended and is still last shortens the array. In any other case the
        // slot is only emptied, so that the terminals behind it keep their slot numbers.
        if (appended && slot + 1 == atom->m_iterms.size())
            atom->m_iterms.resize(slot);
        else if (slot < atom->m_iterms.size())
            atom->m_iterms[slot] = nullptr;
    } else {
        if (appended && slot + 1 == atom->m_oterms.size())
            atom->m_oterms.resize(slot);
        else if (slot < atom->m_oterms.size())
            atom->m_oterms[slot] = nullptr;
    }
    atom->changed();
}

void CDB_CHANGE_UNDO::unlink(CDB_ATOM_NODE* atom) {
    CDB_ATOM_NETLIST* netlist = atom->get_parent_netlist();
    // Takes back an add_node. Unlike remove_node it neither cuts connections nor tells the
    // journal, so connections made after the atom was added have to be undone before this.
    if (netlist == nullptr || !atom->is_linked()) return;
    netlist->unlink(atom);
    netlist->unindex(atom);
    --netlist->m_state->size;
    netlist->bump_cookie();
}

void CDB_CHANGE_UNDO::relink(CDB_ATOM_NODE* atom) {
    CDB_ATOM_NETLIST* netlist = atom->get_parent_netlist();
    // An atom that is already linked is left alone, since relink_node would fail its check.
    if (netlist != nullptr && !atom->is_linked()) netlist->relink_node(atom);
}

void CDB_CHANGE_UNDO::restore_slot(CDB_ATOM_NODE* atom, std::size_t slot, CDB_ATOM_ITERM* iterm) {
    // Writes the slot directly, because set_ordered_input_term would report the undo to the
    // journal as a new change.
    if (slot < atom->m_iterms.size()) atom->m_iterms[slot] = iterm;
    atom->changed();
}

// ---- removal marks and given-up atoms ----
void CDB_CHANGE_UNDO::restore_flags(CDB_ATOM_NODE* atom, std::uint32_t old) {
    // Goes to keep_flags and not to set_flags or clear_flags, which would tell the journal and
    // could each change the flags in one direction only.
    atom->keep_flags(old);
}

void CDB_CHANGE_UNDO::unrelease(CDB_ATOM_NODE* atom) {
    atom->m_state = static_cast<std::uint8_t>(atom->m_state & ~CDB_ATOM_NODE::STATE_RELEASED);
}
// ---- end removal marks and given-up atoms ----

void CDB_CHANGE_UNDO::restore_lutmask(CDB_ATOM_NETLIST* netlist, const CDB_ATOM_NODE* atom,
                                      const std::optional<CDB_LUTMASK>& mask) {
    // Writes to the table directly, as set_lutmask would journal the undo itself. No mask means
    // that the atom had none before, so its entry is erased.
    if (mask)
        netlist->m_state->lutmasks.set(atom->get_id(), *mask);
    else
        netlist->m_state->lutmasks.erase(atom->get_id());
    netlist->bump_cookie();
}
