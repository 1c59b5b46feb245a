/*
 * Hangs each entry as a separately allocated node on the chain of its bucket. The bucket array and
 * the node pool are created together at the first insert and released together, so an unused table
 * holds neither. Inserts and rehashes relink nodes but never move them, so pointers and references
 * to a payload last until that entry is erased or the table is cleared, assigned to or destroyed.
 * Iterators also remember bucket positions and do not outlast a rehash. The map and its two
 * iterators are thin layers over the core, which does the hashing, linking and memory work.
 */
#pragma once
// KTL_HASH_LITE: chained hash map with prime bucket counts, growing by half
// at 80 % load. Nodes come from a per-table pool and are reused through a
// free list. Iteration runs bucket by bucket, newest node first within a
// bucket; many debug prints and work lists depend on that order.
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "h/korvane_check_sys.h"
#include "h/ktl_node_pool_sys.h"
#include "h/ktl_ops_sys.h"
#include "suite/base/ktl_extra.h"
#include "suite/msg/msg.h"

namespace ktl_detail {

// Chain machinery shared by KTL_HASH_LITE and KTL_HASH_SET_LITE. NODE holds
// its payload first and the next pointer last.
template <class NODE, class K, class OPS>
class HASH_LITE_CORE {
public:
    using payload_type = typename NODE::payload_type;

    HASH_LITE_CORE() : HASH_LITE_CORE(60) {}
    // Only the bucket count and threshold are set here; the array waits for ensure_storage.
    explicit HASH_LITE_CORE(unsigned requested_size) { set_bucket_count(ktl_hash_lite_get_next_prime(requested_size)); }
    ~HASH_LITE_CORE() {
        release_nodes();
        delete[] m_buckets;
    }
    HASH_LITE_CORE(const HASH_LITE_CORE&) = delete;
    HASH_LITE_CORE& operator=(const HASH_LITE_CORE&) = delete;

    std::uint32_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    std::uint32_t bucket_count() const { return m_bucket_count; }
    std::uint32_t grow_threshold() const { return m_threshold; }
    bool has_bucket_array() const { return m_buckets != nullptr; }
    const KTL_NODE_POOL* node_pool() const { return m_pool; }

    // n == 0 grows by half. Nodes keep their memory; each is pushed onto the
    // front of its new bucket, old buckets taken in index order.
    void rehash(unsigned n = 0) {
        // A nonzero n is used as given and is not rounded to a prime.
        const std::uint32_t new_count = n != 0 ? n : ktl_hash_lite_50_percent_increase_size(m_bucket_count);
        const std::uint32_t old_count = m_bucket_count;
        // Has to come before the relinking loop, because bucket_of divides by the current bucket
        // count.
        set_bucket_count(new_count);
        // Without a bucket array there are no nodes to relink, and the new count simply applies
        // when the array is made.
        if (m_buckets == nullptr) return;
        NODE** fresh = new NODE*[new_count]();
        for (std::uint32_t b = 0; b < old_count; ++b) {
            for (NODE* node = m_buckets[b]; node != nullptr;) {
                // The link is saved first, since the node's own next pointer is about to be
                // overwritten. Pushing to the front turns round nodes that stay together: a chain
                // C, B, A that lands in one bucket becomes A, B, C.
                NODE* next = node->next;
                NODE*& head = fresh[bucket_of(node->key())];
                node->next = head;
                head = node;
                node = next;
            }
        }
        delete[] m_buckets;
        m_buckets = fresh;
    }

    void clear() {
        release_nodes();
        // Drops the array as well and returns to the starting bucket count, so a table that had
        // grown gives its memory back. A table never filled keeps the count it was constructed
        // with.
        if (m_buckets != nullptr) {
            delete[] m_buckets;
            m_buckets = nullptr;
            set_bucket_count(ktl_hash_lite_get_next_prime(60));
        }
    }

protected:
    std::uint32_t bucket_of(const K& key) const { return OPS::hash(key) % m_bucket_count; }

    // Empty tables answer without touching the bucket array.
    NODE* find_node(const K& key, std::uint32_t* bucket = nullptr) const {
        // Also covers the table whose bucket array does not exist yet. In this case *bucket is
        // left unwritten, so callers may use it only when a node is returned.
        if (m_count == 0) return nullptr;
        const std::uint32_t b = bucket_of(key);
        if (bucket != nullptr) *bucket = b;
        for (NODE* node = m_buckets[b]; node != nullptr; node = node->next)
            if (OPS::equal(node->key(), key)) return node;
        return nullptr;
    }

    // Must run before new_node, which takes fresh nodes from the pool without checking that there
    // is one.
    void ensure_storage() {
        if (m_buckets == nullptr) {
            m_buckets = new NODE*[m_bucket_count]();
            m_pool = new KTL_NODE_POOL();
        }
    }

    // The node maker behind insert and copy; counts the entry.
    template <class... ARGS>
    NODE* new_node(NODE* next, ARGS&&... args) {
        NODE* node;
        // A recycled node has had its payload destroyed, but its next pointer is still live and
        // links the free list. So only the payload is constructed anew, and the list head moves on
        // before the link is overwritten.
        if (m_free_list != nullptr) {
            node = m_free_list;
            m_free_list = node->next;
            ::new (static_cast<void*>(&node->payload)) payload_type(std::forward<ARGS>(args)...);
            node->next = next;
        } else {
            node = ::new (m_pool->allocate(sizeof(NODE))) NODE(next, std::forward<ARGS>(args)...);
        }
        ++m_count;
        return node;
    }

    // Returns the node and its bucket, and whether it was inserted. A new node
    // always goes to the front of its chain.
    template <class... ARGS>
    std::pair<NODE*, bool> insert_node(std::uint32_t* bucket, const K& key, ARGS&&... args) {
        ensure_storage();
        if (NODE* found = find_node(key, bucket)) return {found, false};
        // Computed here and not taken from find_node, which does not report a bucket for an empty
        // table.
        std::uint32_t b = bucket_of(key);
        NODE* node = new_node(m_buckets[b], key, std::forward<ARGS>(args)...);
        m_buckets[b] = node;
        // Tested after linking, so the new node is relinked with the rest. With 61 buckets the
        // threshold is 61 * 4 / 5 = 48, and the 49th entry causes the rehash.
        if (m_count > m_threshold) {
            rehash(0);
            // The node keeps its address, but its bucket number may have changed, and the caller
            // stores that number in an iterator.
            b = bucket_of(key);
        }
        *bucket = b;
        return {node, true};
    }

    bool erase_node(const K& key) {
        if (m_count == 0) return false;
        // Points at whatever refers to the current node, the bucket head or the previous node's
        // next, so unlinking needs no special case for the first node.
        NODE** link = &m_buckets[bucket_of(key)];
        for (NODE* node = *link; node != nullptr; link = &node->next, node = node->next) {
            if (OPS::equal(node->key(), key)) {
                *link = node->next;
                node->payload.~payload_type();
                // From here on next leads into the free list and no longer along the chain. An
                // iterator standing on this node must therefore be advanced before the erase, not
                // after it.
                node->next = m_free_list;
                m_free_list = node;
                --m_count;
                return true;
            }
        }
        return false;
    }

    // First node at or after bucket b; b ends as the bucket count when none.
    NODE* first_from(std::uint32_t& b) const {
        // The iterator then gets the same bucket number that end() uses.
        if (m_buckets == nullptr) {
            b = m_bucket_count;
            return nullptr;
        }
        for (; b < m_bucket_count; ++b)
            if (m_buckets[b] != nullptr) return m_buckets[b];
        return nullptr;
    }
    NODE* next_node(NODE* node, std::uint32_t& b) const {
        if (node->next != nullptr) return node->next;
        // The chain is finished, so the search resumes at the following bucket.
        ++b;
        return first_from(b);
    }

    void copy_from(const HASH_LITE_CORE& other) {
        if (&other == this) return;
        // Frees the present contents, after which the other table's bucket count can be adopted
        // before any array is allocated.
        clear();
        m_bucket_count = other.m_bucket_count;
        m_threshold = other.m_threshold;
        if (other.m_buckets == nullptr) return;
        ensure_storage();
        std::uint32_t b = 0;
        // Equal bucket counts let each copy go straight into the bucket of its source, without
        // hashing. As each is put at the front, a chain C, B, A is copied as A, B, C.
        for (NODE* node = other.first_from(b); node != nullptr; node = other.next_node(node, b))
            m_buckets[b] = new_node(m_buckets[b], node->payload);
    }

    void move_from(HASH_LITE_CORE& other) {
        // Takes over the pointers without freeing anything, so this table must own no array, pool
        // or nodes at this point.
        m_count = other.m_count;
        m_bucket_count = other.m_bucket_count;
        m_threshold = other.m_threshold;
        m_buckets = other.m_buckets;
        m_free_list = other.m_free_list;
        m_pool = other.m_pool;
        other.m_count = 0;
        // The source is left as an empty table with the starting bucket count and creates its
        // storage again at its next insert.
        other.set_bucket_count(ktl_hash_lite_get_next_prime(60));
        other.m_buckets = nullptr;
        other.m_free_list = nullptr;
        other.m_pool = nullptr;
    }

    // Leaves the bucket count as it was; the move assignment that calls this sets it right
    // afterwards.
    void release_all() {
        release_nodes();
        delete[] m_buckets;
        m_buckets = nullptr;
    }

    std::uint32_t m_count = 0;
    std::uint32_t m_bucket_count;
    std::uint32_t m_threshold;
    NODE** m_buckets = nullptr;
    // Erased nodes, linked through next, whose memory still belongs to the pool.
    NODE* m_free_list = nullptr;
    KTL_NODE_POOL* m_pool = nullptr;

private:
    // Growth sets in at 80 % load.
    void set_bucket_count(std::uint32_t n) {
        m_bucket_count = n;
        m_threshold = n * 4 / 5;
    }

    // Destroys the stored payloads (nodes on the free list hold none) and
    // drops the pool with all its blocks.
    void release_nodes() {
        // No pool means that no node was ever made or that all are already gone.
        if (m_pool == nullptr) return;
        m_free_list = nullptr;
        m_count = 0;
        for (std::uint32_t b = 0; b < m_bucket_count; ++b) {
            // Reading next after the payload is destroyed is fine, as it lies outside the payload
            // and the pool still holds the memory.
            for (NODE* node = m_buckets[b]; node != nullptr; node = node->next) node->payload.~payload_type();
            m_buckets[b] = nullptr;
        }
        delete m_pool;
        m_pool = nullptr;
    }
};

template <class K, class V>
struct HASH_LITE_MAP_NODE {
    using payload_type = std::pair<const K, V>;
    // The arguments after the link go to the pair: a key and a value on insert, or a whole pair
    // when a table is copied.
    template <class... ARGS>
    explicit HASH_LITE_MAP_NODE(HASH_LITE_MAP_NODE* n, ARGS&&... args) : payload(std::forward<ARGS>(args)...), next(n) {}
    const K& key() const { return payload.first; }

    payload_type payload;
    HASH_LITE_MAP_NODE* next;
};

}  // namespace ktl_detail

// Declared ahead because the iterators name the table before it is defined. The default for OPS
// stands here only, since C++ does not allow it to be repeated at the definition.
template <class K, class V, class OPS = KTL_OPS<K>>
class KTL_HASH_LITE;

template <class K, class V, class OPS = KTL_OPS<K>>
class KTL_HASH_LITE_CONST_ITERATOR;

template <class K, class V, class OPS = KTL_OPS<K>>
class KTL_HASH_LITE_ITERATOR {
public:
    using value_type = std::pair<const K, V>;
    using reference = value_type&;
    using pointer = value_type*;
    using difference_type = std::ptrdiff_t;

    KTL_HASH_LITE_ITERATOR() = default;

    reference operator*() const { return m_node->payload; }
    pointer operator->() const { return &m_node->payload; }
    KTL_HASH_LITE_ITERATOR& operator++() {
        // A rehash relinks every node: an older iterator cannot go on.
        KORVANE_CHECK_SAFE((m_hash != 0) && (m_bucket_cnt == m_hash->bucket_count()));
        m_node = m_hash->next_node(m_node, m_bucket);
        return *this;
    }
    KTL_HASH_LITE_ITERATOR operator++(int) {
        KTL_HASH_LITE_ITERATOR old = *this;
        ++*this;
        return old;
    }
    // Nodes alone decide, so every end iterator is equal to every other, whatever its bucket. The
    // end iterator has no node and must not be advanced or dereferenced.
    bool operator==(const KTL_HASH_LITE_ITERATOR& other) const { return m_node == other.m_node; }

private:
    friend class KTL_HASH_LITE<K, V, OPS>;
    // Lets the const iterator copy the private fields when it is made from a mutable one.
    friend class KTL_HASH_LITE_CONST_ITERATOR<K, V, OPS>;
    using NODE = ktl_detail::HASH_LITE_MAP_NODE<K, V>;
    KTL_HASH_LITE_ITERATOR(KTL_HASH_LITE<K, V, OPS>* hash, NODE* node, std::uint32_t bucket)
        : m_hash(hash), m_node(node), m_bucket(bucket), m_bucket_cnt(hash->bucket_count()) {}

    KTL_HASH_LITE<K, V, OPS>* m_hash = nullptr;
    NODE* m_node = nullptr;
    std::uint32_t m_bucket = 0;
    // The table's bucket count when the iterator was made, compared at each advance.
    std::uint32_t m_bucket_cnt = 0;
};

template <class K, class V, class OPS>
class KTL_HASH_LITE_CONST_ITERATOR {
public:
    using value_type = std::pair<const K, V>;
    using reference = const value_type&;
    using pointer = const value_type*;
    using difference_type = std::ptrdiff_t;

    KTL_HASH_LITE_CONST_ITERATOR() = default;
    KTL_HASH_LITE_CONST_ITERATOR(const KTL_HASH_LITE_ITERATOR<K, V, OPS>& it)
        : m_hash(it.m_hash), m_node(it.m_node), m_bucket(it.m_bucket), m_bucket_cnt(it.m_bucket_cnt) {}

    reference operator*() const { return m_node->payload; }
    pointer operator->() const { return &m_node->payload; }
    KTL_HASH_LITE_CONST_ITERATOR& operator++() {
        KORVANE_CHECK_SAFE((m_hash != 0) && (m_bucket_cnt == m_hash->bucket_count()));
        // next_node takes a mutable node but only reads it, so the cast changes nothing in the
        // table.
        m_node = m_hash->next_node(const_cast<NODE*>(m_node), m_bucket);
        return *this;
    }
    KTL_HASH_LITE_CONST_ITERATOR operator++(int) {
        KTL_HASH_LITE_CONST_ITERATOR old = *this;
        ++*this;
        return old;
    }
    bool operator==(const KTL_HASH_LITE_CONST_ITERATOR& other) const { return m_node == other.m_node; }

private:
    friend class KTL_HASH_LITE<K, V, OPS>;
    using NODE = ktl_detail::HASH_LITE_MAP_NODE<K, V>;
    KTL_HASH_LITE_CONST_ITERATOR(const KTL_HASH_LITE<K, V, OPS>* hash, const NODE* node, std::uint32_t bucket)
        : m_hash(hash), m_node(node), m_bucket(bucket), m_bucket_cnt(hash->bucket_count()) {}

    const KTL_HASH_LITE<K, V, OPS>* m_hash = nullptr;
    const NODE* m_node = nullptr;
    std::uint32_t m_bucket = 0;
    std::uint32_t m_bucket_cnt = 0;
};

template <class K, class V, class OPS>
class KTL_HASH_LITE : public ktl_detail::HASH_LITE_CORE<ktl_detail::HASH_LITE_MAP_NODE<K, V>, K, OPS> {
    using NODE = ktl_detail::HASH_LITE_MAP_NODE<K, V>;
    using CORE = ktl_detail::HASH_LITE_CORE<NODE, K, OPS>;

public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<const K, V>;
    using iterator = KTL_HASH_LITE_ITERATOR<K, V, OPS>;
    using const_iterator = KTL_HASH_LITE_CONST_ITERATOR<K, V, OPS>;

    KTL_HASH_LITE() = default;
    // Bucket count: the prime the container library gives for the requested size.
    explicit KTL_HASH_LITE(unsigned requested_size) : CORE(requested_size) {}
    // The core starts with default counts and no storage, and copy_from then adopts the other
    // table's counts.
    KTL_HASH_LITE(const KTL_HASH_LITE& other) : CORE() { this->copy_from(other); }
    KTL_HASH_LITE(KTL_HASH_LITE&& other) noexcept : CORE() { this->move_from(other); }
    KTL_HASH_LITE& operator=(const KTL_HASH_LITE& other) {
        this->copy_from(other);
        return *this;
    }
    KTL_HASH_LITE& operator=(KTL_HASH_LITE&& other) noexcept {
        if (&other != this) {
            // Frees the old nodes and array first, because move_from overwrites the pointers.
            this->release_all();
            this->move_from(other);
        }
        return *this;
    }

    std::pair<iterator, bool> insert(const K& key, const V& value) {
        std::uint32_t bucket = 0;
        // A present key keeps its value, and the iterator then points at the existing entry.
        auto [node, inserted] = this->insert_node(&bucket, key, value);
        return {iterator(this, node, bucket), inserted};
    }

    // Find-or-insert; a new key starts with the value type's default (0).
    V& operator[](const K& key) {
        std::uint32_t bucket = 0;
        // V() is built on every call, even when the key is present and it goes unused. The
        // returned reference survives later rehashes, since nodes stay in place.
        return this->insert_node(&bucket, key, V()).first->payload.second;
    }

    iterator find(const K& key) {
        std::uint32_t bucket = 0;
        NODE* node = this->find_node(key, &bucket);
        return node != nullptr ? iterator(this, node, bucket) : end();
    }
    const_iterator find(const K& key) const {
        std::uint32_t bucket = 0;
        const NODE* node = this->find_node(key, &bucket);
        return node != nullptr ? const_iterator(this, node, bucket) : end();
    }

    V& at(const K& key) {
        NODE* node = this->find_node(key);
        // Unlike operator[], a missing key throws and leaves the table unchanged.
        if (node == nullptr) throw std::out_of_range("KTL_HASH_LITE key-not-found");
        return node->payload.second;
    }
    const V& at(const K& key) const { return const_cast<KTL_HASH_LITE*>(this)->at(key); }

    // The node goes to the free list for the next insert.
    bool erase(const K& key) { return this->erase_node(key); }

    iterator begin() {
        // first_from moves b on to the bucket of the first node, or to the bucket count when the
        // table is empty.
        std::uint32_t b = 0;
        NODE* node = this->first_from(b);
        return iterator(this, node, b);
    }
    iterator end() { return iterator(this, nullptr, this->m_bucket_count); }
    const_iterator begin() const {
        std::uint32_t b = 0;
        const NODE* node = this->first_from(b);
        return const_iterator(this, node, b);
    }
    const_iterator end() const { return const_iterator(this, nullptr, this->m_bucket_count); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

private:
    // Advancing an iterator calls next_node, which is protected in the core.
    friend class KTL_HASH_LITE_ITERATOR<K, V, OPS>;
    friend class KTL_HASH_LITE_CONST_ITERATOR<K, V, OPS>;
};
