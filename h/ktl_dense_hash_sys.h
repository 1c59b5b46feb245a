/*
 * Keeps entries in raw memory and constructs and destroys them by hand, with the state bits alone
 * telling which slots hold a live object. Lookups and inserts go through find_slot, which walks
 * from the hashed position until it meets the key or a free slot, so one free slot must always
 * remain. An insert lets resize grow or tidy the table and then constructs the entry in the slot
 * found. A rebuild moves the entries, so slots, iterators and references taken before it are void,
 * while erase leaves the other entries where they are.
 */
#pragma once
// KTL::DENSE_HASH: open-addressing map (and KTL::DENSE_HASH_SET) over one flat
// entry array of power-of-two capacity, with two state bits per slot
// (occupied, deleted). The load stays at or below three quarters; a table is
// rebuilt at the next insert once an eighth of its slots are deleted.
// Deleted slots are never reused by an insert: they vanish at the rebuild.
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "h/ktl_ops_sys.h"

namespace KTL {

namespace detail {

template <class ENTRY>
struct DENSE_MAP_KEY {
    static const auto& key(const ENTRY& e) { return e.first; }
};
template <class K>
struct DENSE_SET_KEY {
    static const K& key(const K& e) { return e; }
};

template <class TABLE, class ENTRY, bool IS_CONST>
class DENSE_HASH_ITERATOR {
    using TABLE_PTR = std::conditional_t<IS_CONST, const TABLE*, TABLE*>;

public:
    using value_type = ENTRY;
    using reference = std::conditional_t<IS_CONST, const ENTRY&, ENTRY&>;
    using pointer = std::conditional_t<IS_CONST, const ENTRY*, ENTRY*>;
    using difference_type = std::ptrdiff_t;

    DENSE_HASH_ITERATOR() = default;
    DENSE_HASH_ITERATOR(TABLE_PTR table, std::uint32_t slot) : m_table(table), m_slot(slot) {}
    // Converts a mutable iterator to a const one. The condition removes this constructor from the
    // mutable iterator, so the opposite conversion does not compile.
    template <bool C = IS_CONST, class = std::enable_if_t<C>>
    DENSE_HASH_ITERATOR(const DENSE_HASH_ITERATOR<TABLE, ENTRY, false>& other)
        : m_table(other.table()), m_slot(other.slot()) {}

    // Through a mutable iterator the key can be written too, but it must not be changed: the entry
    // would stay in the slot of its old hash, where a lookup may no longer find it.
    reference operator*() const { return m_table->slot_entry(m_slot); }
    pointer operator->() const { return &m_table->slot_entry(m_slot); }
    // Walks in slot order, which follows from hashes and capacity and not from insertion, so a
    // rebuild can change it. After the last entry the slot equals the capacity, which is what
    // end() holds.
    DENSE_HASH_ITERATOR& operator++() {
        m_slot = m_table->next_occupied(m_slot + 1);
        return *this;
    }
    DENSE_HASH_ITERATOR operator++(int) {
        DENSE_HASH_ITERATOR old = *this;
        ++*this;
        return old;
    }
    // Compares slots only, so both iterators must belong to the same table.
    bool operator==(const DENSE_HASH_ITERATOR& other) const { return m_slot == other.m_slot; }

    std::uint32_t slot() const { return m_slot; }
    TABLE_PTR table() const { return m_table; }

private:
    TABLE_PTR m_table = nullptr;
    std::uint32_t m_slot = 0;
};

// Storage, probing and rebuilds shared by the map and the set.
template <class K, class ENTRY, class OPS, class KEY_OF>
class DENSE_HASH_BASE {
public:
    using key_type = K;
    using value_type = ENTRY;
    using iterator = DENSE_HASH_ITERATOR<DENSE_HASH_BASE, ENTRY, false>;
    using const_iterator = DENSE_HASH_ITERATOR<DENSE_HASH_BASE, ENTRY, true>;

    DENSE_HASH_BASE() = default;
    DENSE_HASH_BASE(const DENSE_HASH_BASE&) = delete;
    DENSE_HASH_BASE& operator=(const DENSE_HASH_BASE&) = delete;
    DENSE_HASH_BASE(DENSE_HASH_BASE&& other) noexcept { take(other); }
    DENSE_HASH_BASE& operator=(DENSE_HASH_BASE&& other) noexcept {
        if (&other != this) {
            // The current entries go first, since take overwrites the pointers without freeing
            // anything.
            release();
            take(other);
        }
        return *this;
    }
    ~DENSE_HASH_BASE() { release(); }

    std::uint32_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::uint32_t capacity() const { return m_capacity; }
    std::uint32_t deleted_count() const { return m_deleted; }

    bool is_occupied(std::uint32_t slot) const { return (state_of(m_state, slot) & OCCUPIED) != 0; }
    bool is_deleted(std::uint32_t slot) const { return (state_of(m_state, slot) & DELETED) != 0; }
    ENTRY& slot_entry(std::uint32_t slot) { return m_entries[slot]; }
    const ENTRY& slot_entry(std::uint32_t slot) const { return m_entries[slot]; }

    // First occupied slot at or after slot, the capacity when none.
    std::uint32_t next_occupied(std::uint32_t slot) const {
        while (slot < m_capacity && !is_occupied(slot)) ++slot;
        return slot;
    }

    // The slot holding key, else the first slot that is neither occupied nor
    // deleted. Only for a nonzero capacity.
    std::uint32_t find_slot(const K& key) const {
        // The mask works because the capacity is a power of two. With capacity 16 it is 15, and
        // hash 1 starts at 37 & 15 = 5. As 37 is odd, hashes that differ in their low bits still
        // start at different slots.
        const std::uint32_t mask = m_capacity - 1;
        std::uint32_t slot = (OPS::hash(key) * 37u) & mask;
        for (std::uint32_t step = 1;; ++step) {
            const unsigned bits = state_of(m_state, slot);
            // An occupied slot with another key and a deleted slot both let the walk go on, since
            // the key may have been placed further along while this slot was in use. Only a slot
            // with no state bits proves that the key is absent.
            if (bits & OCCUPIED) {
                if (OPS::equal(KEY_OF::key(m_entries[slot]), key)) return slot;
            } else if (bits == 0) {
                return slot;
            }
            // The step grows by one each time, so from slot 5 the walk visits 6, 8, 11 and so on.
            // In a power-of-two table these growing steps reach every slot, so a free one is found
            // wherever it lies.
            slot = (slot + step) & mask;
        }
    }

    // Rebuild check for holding n entries; true when it rebuilt. Never sizes
    // the table below its current entries, so a small n cannot lose any.
    bool resize(std::uint32_t n) {
        if (n < m_size) n = m_size;
        // This is 4n / 3 rounded up, the smallest capacity that keeps n entries within three
        // quarters: 6 entries need 8 slots, 7 need 10 and so get 16.
        const std::uint64_t need = (4ull * n + 2) / 3;
        // With 16 slots one deleted slot is tolerated (8 < 16) and two force a rebuild. The new
        // capacity comes from n alone, so such a rebuild may also shrink the table: 5 entries in
        // 16 slots end up in 8.
        if (need <= m_capacity && static_cast<std::uint64_t>(m_deleted) * 8 < m_capacity) return false;
        std::uint32_t capacity = 0;
        // For n = 0 the capacity stays 0, and the rebuild gives up both arrays.
        if (n != 0) {
            capacity = 1;
            while (capacity < need) capacity <<= 1;
        }
        rebuild(capacity);
        return true;
    }

    bool erase(const K& key) {
        if (m_capacity == 0) return false;
        const std::uint32_t slot = find_slot(key);
        if (!is_occupied(slot)) return false;
        m_entries[slot].~ENTRY();
        // The slot is marked deleted and not free, because a free slot would end the walk early
        // for keys that were placed past it.
        set_state(m_state, slot, DELETED);
        --m_size;
        ++m_deleted;
        return true;
    }

    // Keeps the arrays for the next fill.
    void clear() {
        // Destructors must run before the state is wiped, as the state is the only record of which
        // slots hold objects.
        for (std::uint32_t s = 0; s < m_capacity; ++s)
            if (is_occupied(s)) m_entries[s].~ENTRY();
        // Deleted marks vanish as well, so the next fill starts with short walks.
        if (m_capacity != 0) std::memset(m_state, 0, (2ull * m_capacity + 7) / 8);
        m_size = 0;
        m_deleted = 0;
    }

    iterator find(const K& key) {
        // find_slot needs at least one slot: with capacity 0 the mask would be all ones and there
        // would be no state to read.
        if (m_capacity == 0) return end();
        const std::uint32_t slot = find_slot(key);
        return is_occupied(slot) ? iterator(this, slot) : end();
    }
    const_iterator find(const K& key) const {
        if (m_capacity == 0) return end();
        const std::uint32_t slot = find_slot(key);
        return is_occupied(slot) ? const_iterator(this, slot) : end();
    }
    bool contains(const K& key) const { return find(key) != end(); }

    iterator begin() { return iterator(this, next_occupied(0)); }
    iterator end() { return iterator(this, m_capacity); }
    const_iterator begin() const { return const_iterator(this, next_occupied(0)); }
    const_iterator end() const { return const_iterator(this, m_capacity); }

    // (bits + 7) / 8 zero-filled bytes, none for 0 bits.
    static unsigned char* allocate_state_bits(std::uint64_t bits) {
        if (bits == 0) return nullptr;
        const std::size_t bytes = static_cast<std::size_t>((bits + 7) / 8);
        unsigned char* p = new unsigned char[bytes];
        std::memset(p, 0, bytes);
        return p;
    }

protected:
    // Puts a new entry, made from args, into a free slot.
    template <class... ARGS>
    ENTRY& construct(std::uint32_t slot, ARGS&&... args) {
        // The slot must come from find_slot after the last rebuild and must not be occupied, since
        // the entry is built over whatever memory is there.
        set_state(m_state, slot, OCCUPIED);
        ++m_size;
        return *::new (static_cast<void*>(&m_entries[slot])) ENTRY(std::forward<ARGS>(args)...);
    }

    // A present key keeps its entry; args make the entry of a new one.
    template <class... ARGS>
    std::pair<iterator, bool> insert_entry(const K& key, ARGS&&... args) {
        // Comes before the probe because a rebuild renumbers the slots. It runs for a present key
        // too: inserting one into a table with 3 entries in 4 slots asks for room for 4 and
        // rebuilds to 8.
        resize(m_size + 1);
        const std::uint32_t slot = find_slot(key);
        const bool inserted = !is_occupied(slot);
        if (inserted) construct(slot, std::forward<ARGS>(args)...);
        return {iterator(this, slot), inserted};
    }

    // Raw memory for m_capacity entries; only the slots marked occupied hold constructed objects.
    ENTRY* m_entries = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
    unsigned char* m_state = nullptr;
    std::uint32_t m_deleted = 0;

private:
    // The two state bits of a slot.
    static constexpr unsigned OCCUPIED = 1u;
    static constexpr unsigned DELETED = 2u;
    static unsigned state_of(const unsigned char* state, std::uint32_t slot) {
        // Four slots share a byte: slot 6 has its two bits in byte 1, shifted by 4.
        return (state[slot >> 2] >> ((slot & 3) * 2)) & 3u;
    }
    static void set_state(unsigned char* state, std::uint32_t slot, unsigned bits) {
        const unsigned shift = (slot & 3) * 2;
        state[slot >> 2] = static_cast<unsigned char>((state[slot >> 2] & ~(3u << shift)) | (bits << shift));
    }

    void rebuild(std::uint32_t capacity) {
        ENTRY* old_entries = m_entries;
        unsigned char* old_state = m_state;
        const std::uint32_t old_capacity = m_capacity;
        // The new arrays and capacity are put in place first, because find_slot below reads the
        // members and has to probe the new table.
        m_entries = capacity != 0 ? static_cast<ENTRY*>(::operator new(sizeof(ENTRY) * capacity)) : nullptr;
        m_state = allocate_state_bits(2ull * capacity);
        m_capacity = capacity;
        m_deleted = 0;
        for (std::uint32_t s = 0; s < old_capacity; ++s) {
            if ((state_of(old_state, s) & OCCUPIED) == 0) continue;
            // The key is hashed while it still sits in the old entry, before the move empties it.
            // Keys in a table are distinct, so the result is always a free slot.
            const std::uint32_t slot = find_slot(KEY_OF::key(old_entries[s]));
            set_state(m_state, slot, OCCUPIED);
            ::new (static_cast<void*>(&m_entries[slot])) ENTRY(std::move(old_entries[s]));
            old_entries[s].~ENTRY();
        }
        if (old_capacity != 0) {
            ::operator delete(old_entries);
            delete[] old_state;
        }
    }

    void release() {
        // Capacity 0 means that neither array exists.
        if (m_capacity == 0) return;
        for (std::uint32_t s = 0; s < m_capacity; ++s)
            if (is_occupied(s)) m_entries[s].~ENTRY();
        ::operator delete(m_entries);
        delete[] m_state;
        m_entries = nullptr;
        m_state = nullptr;
        m_capacity = 0;
        m_size = 0;
        m_deleted = 0;
    }

    // A moved-from table is left empty, not with a size and no slots.
    void take(DENSE_HASH_BASE& other) {
        m_entries = other.m_entries;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        m_state = other.m_state;
        m_deleted = other.m_deleted;
        other.m_entries = nullptr;
        other.m_size = 0;
        other.m_capacity = 0;
        other.m_state = nullptr;
        other.m_deleted = 0;
    }
};

}  // namespace detail

template <class K, class V, class OPS = KTL_OPS<K>>
class DENSE_HASH : public detail::DENSE_HASH_BASE<K, std::pair<K, V>, OPS, detail::DENSE_MAP_KEY<std::pair<K, V>>> {
    using BASE = detail::DENSE_HASH_BASE<K, std::pair<K, V>, OPS, detail::DENSE_MAP_KEY<std::pair<K, V>>>;

public:
    using mapped_type = V;
    using typename BASE::const_iterator;
    using typename BASE::iterator;
    using typename BASE::value_type;

    DENSE_HASH() = default;
    DENSE_HASH(DENSE_HASH&&) noexcept = default;
    DENSE_HASH& operator=(DENSE_HASH&&) noexcept = default;

    // Returns the slot and whether the key was new; a present key keeps its value.
    std::pair<iterator, bool> insert(const K& key, const V& value) { return this->insert_entry(key, key, value); }

    // Sizes once for the whole range, then inserts element by element.
    template <class IT>
        requires requires(IT it) {
            it->first;
            it->second;
            ++it;
        }
    void insert(IT first, IT last) {
        std::uint32_t n = 0;
        // The range is walked twice, so its iterators must allow a second pass. They must not
        // point into this table, as the resize may rebuild it.
        for (IT it = first; it != last; ++it) ++n;
        // Makes room as if every key were new; duplicates merely leave spare slots.
        this->resize(this->m_size + n);
        for (; first != last; ++first) insert(first->first, first->second);
    }

    // The value of key, made with V() (0) when absent.
    V& find_or_insert(const K& key) {
        std::uint32_t slot = 0;
        bool probed = false;
        // Probes before any resize, so that looking up a present key never rebuilds the table and
        // earlier references stay valid.
        if (this->m_capacity != 0) {
            slot = this->find_slot(key);
            if (this->is_occupied(slot)) return this->m_entries[slot].second;
            probed = true;
        }
        // The free slot found above is still right when nothing was rebuilt; after a rebuild it
        // must be looked up again. resize stands first in the condition because it has to run in
        // every case.
        if (this->resize(this->m_size + 1) || !probed) slot = this->find_slot(key);
        return this->construct(slot, key, V()).second;
    }
    V& operator[](const K& key) { return find_or_insert(key); }

    V& at(const K& key) {
        // A nonzero size implies a nonzero capacity, which find_slot requires.
        if (this->m_size != 0) {
            const std::uint32_t slot = this->find_slot(key);
            if (this->is_occupied(slot)) return this->m_entries[slot].second;
        }
        throw std::out_of_range("Key not found");
    }
    // The cast is sound because the mutable version only reads the table and hands out a
    // reference.
    const V& at(const K& key) const { return const_cast<DENSE_HASH*>(this)->at(key); }
};

template <class K, class OPS = KTL_OPS<K>>
class DENSE_HASH_SET : public detail::DENSE_HASH_BASE<K, K, OPS, detail::DENSE_SET_KEY<K>> {
    using BASE = detail::DENSE_HASH_BASE<K, K, OPS, detail::DENSE_SET_KEY<K>>;

public:
    using typename BASE::const_iterator;
    using typename BASE::iterator;

    DENSE_HASH_SET() = default;
    DENSE_HASH_SET(DENSE_HASH_SET&&) noexcept = default;
    DENSE_HASH_SET& operator=(DENSE_HASH_SET&&) noexcept = default;

    // The first argument is the key to look for, the second the one the new element is copied
    // from.
    std::pair<iterator, bool> insert(const K& key) { return this->insert_entry(key, key); }

    template <class IT>
        requires requires(IT it) {
            K(*it);
            ++it;
        }
    void insert(IT first, IT last) {
        std::uint32_t n = 0;
        for (IT it = first; it != last; ++it) ++n;
        this->resize(this->m_size + n);
        for (; first != last; ++first) insert(*first);
    }
};

}  // namespace KTL
