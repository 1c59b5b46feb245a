/*
 * Maps keys to values through an array of bucket heads, each leading to a chain of separately
 * allocated nodes that the table owns. Insert, find and erase go through the same lookup, which
 * reduces the hash modulo the bucket count and walks one chain. Growth happens only in reserve,
 * which insert calls before it picks a bucket. Nodes are relinked and never moved, so pointers to
 * elements last until erase, clear or destruction. Iterators also carry a bucket index, which
 * growth makes stale, so a walk must not continue across a growing insert.
 */
#pragma once
// KTL_HASH: chained hash map with doubly linked chains, nodes taken one by one
// from the heap. It grows before holding n entries when (n / 4) * 5 exceeds
// the bucket count.
#include <cstdint>
#include <type_traits>
#include <utility>

#include "h/ktl_ops_sys.h"
#include "suite/base/ktl_extra.h"

template <class K, class V, class OPS = KTL_OPS<K>>
class KTL_HASH {
    // The prev pointer is null exactly for the first node of a chain; erase relies on this to tell
    // whether the bucket head must change.
    struct NODE {
        std::pair<const K, V> payload;
        NODE* next;
        NODE* prev;
    };

    template <bool IS_CONST>
    class ITERATOR {
        using TABLE_PTR = std::conditional_t<IS_CONST, const KTL_HASH*, KTL_HASH*>;

    public:
        using value_type = std::pair<const K, V>;
        using reference = std::conditional_t<IS_CONST, const value_type&, value_type&>;
        using pointer = std::conditional_t<IS_CONST, const value_type*, value_type*>;
        using difference_type = std::ptrdiff_t;

        ITERATOR() = default;
        ITERATOR(TABLE_PTR table, NODE* node, std::uint32_t bucket) : m_table(table), m_node(node), m_bucket(bucket) {}
        // Lets a mutable iterator turn into a const one. The template condition removes this
        // constructor from the mutable iterator, so the opposite conversion does not exist.
        template <bool C = IS_CONST, class = std::enable_if_t<C>>
        ITERATOR(const ITERATOR<false>& other) : m_table(other.m_table), m_node(other.m_node), m_bucket(other.m_bucket) {}

        reference operator*() const { return m_node->payload; }
        pointer operator->() const { return &m_node->payload; }
        // The iterator must stand on a node, as m_node is read without a test; advancing end() is
        // not allowed.
        ITERATOR& operator++() {
            if (m_node->next != nullptr) {
                m_node = m_node->next;
            } else {
                ++m_bucket;
                // first_from moves m_bucket on to the bucket it finds, so the index stays in step
                // with the node. After the last node it leaves the bucket count and null, the same
                // state as end().
                m_node = m_table->first_from(m_bucket);
            }
            return *this;
        }
        ITERATOR operator++(int) {
            ITERATOR old = *this;
            ++*this;
            return old;
        }
        bool operator==(const ITERATOR& other) const { return m_node == other.m_node; }

    private:
        friend class KTL_HASH;
        template <bool>
        friend class ITERATOR;
        TABLE_PTR m_table = nullptr;
        NODE* m_node = nullptr;
        std::uint32_t m_bucket = 0;
    };

public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<const K, V>;
    using iterator = ITERATOR<false>;
    using const_iterator = ITERATOR<true>;

    // A request for zero buckets becomes one, because bucket_of divides by the count. The trailing
    // parentheses set all heads to null.
    explicit KTL_HASH(std::uint32_t bucket_count = 61)
        : m_bucket_count(bucket_count != 0 ? bucket_count : 1), m_buckets(new NODE*[m_bucket_count]()) {}
    // The table owns its nodes through raw pointers, so a memberwise copy would free them twice.
    // Declaring these also means that no move operations are generated.
    KTL_HASH(const KTL_HASH&) = delete;
    KTL_HASH& operator=(const KTL_HASH&) = delete;
    ~KTL_HASH() {
        clear();
        delete[] m_buckets;
    }

    // Frees every node, zeroing each bucket; the bucket count stays.
    void clear() {
        for (std::uint32_t b = 0; b < m_bucket_count; ++b) {
            for (NODE* node = m_buckets[b]; node != nullptr;) {
                // The link has to be read before the node that holds it is deleted.
                NODE* next = node->next;
                delete node;
                node = next;
            }
            m_buckets[b] = nullptr;
        }
        m_count = 0;
    }

    std::uint32_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    std::uint32_t bucket_count() const { return m_bucket_count; }

    // A new key goes to the front of its chain.
    std::pair<iterator, bool> insert(const K& key, const V& value) {
        // A key already present keeps its old value; the caller gets its position and false.
        if (NODE* found = find_node(key)) return {iterator(this, found, bucket_of(key)), false};
        // Growth comes before bucket_of, since a new bucket count gives the key a different
        // bucket. It also leaves references into existing elements valid, so value may refer to
        // one.
        reserve(m_count + 1);
        const std::uint32_t b = bucket_of(key);
        NODE* node = new NODE{{key, value}, m_buckets[b], nullptr};
        if (node->next != nullptr) node->next->prev = node;
        m_buckets[b] = node;
        ++m_count;
        return {iterator(this, node, b), true};
    }

    iterator find(const K& key) {
        NODE* node = find_node(key);
        return node != nullptr ? iterator(this, node, bucket_of(key)) : end();
    }
    const_iterator find(const K& key) const {
        NODE* node = find_node(key);
        return node != nullptr ? const_iterator(this, node, bucket_of(key)) : end();
    }

    // The key may be a reference into the node being erased, because its last use, in bucket_of,
    // comes before the delete.
    bool erase(const K& key) {
        NODE* node = find_node(key);
        if (node == nullptr) return false;
        if (node->prev != nullptr)
            node->prev->next = node->next;
        else
            m_buckets[bucket_of(key)] = node->next;
        if (node->next != nullptr) node->next->prev = node->prev;
        delete node;
        --m_count;
        return true;
    }

    iterator begin() {
        std::uint32_t b = 0;
        NODE* node = first_from(b);
        return iterator(this, node, b);
    }
    iterator end() { return iterator(this, nullptr, m_bucket_count); }
    const_iterator begin() const {
        std::uint32_t b = 0;
        NODE* node = first_from(b);
        return const_iterator(this, node, b);
    }
    const_iterator end() const { return const_iterator(this, nullptr, m_bucket_count); }

private:
    std::uint32_t bucket_of(const K& key) const { return OPS::hash(key) % m_bucket_count; }

    NODE* find_node(const K& key) const {
        for (NODE* node = m_buckets[bucket_of(key)]; node != nullptr; node = node->next)
            if (OPS::equal(node->payload.first, key)) return node;
        return nullptr;
    }

    // Searches from b onwards and leaves b at the bucket found, or at the bucket count when the
    // rest are empty.
    NODE* first_from(std::uint32_t& b) const {
        for (; b < m_bucket_count; ++b)
            if (m_buckets[b] != nullptr) return m_buckets[b];
        return nullptr;
    }

public:
    // Growth check before holding n entries; every node is relinked at the
    // front of its new bucket.
    void reserve(std::uint32_t n) {
        // The division drops the remainder, so the limit moves in steps of four entries. With 61
        // buckets, n = 51 gives 12 * 5 = 60 and nothing happens, while n = 52 gives 13 * 5 = 65
        // and the table grows.
        const std::uint32_t wanted = (n / 4) * 5;
        if (wanted <= m_bucket_count) return;
        const std::uint32_t new_count = ktl_hash_50_percent_increase_size(wanted);
        // The new array is allocated before any node is touched, so a failed allocation leaves the
        // table as it was.
        NODE** fresh = new NODE*[new_count]();
        for (std::uint32_t b = 0; b < m_bucket_count; ++b) {
            for (NODE* node = m_buckets[b]; node != nullptr;) {
                NODE* next = node->next;
                NODE*& head = fresh[OPS::hash(node->payload.first) % new_count];
                // The old links are overwritten here, which is why next was saved first. Two
                // neighbours A, B that share a new bucket end up as B, A, so growth can change the
                // iteration order.
                node->prev = nullptr;
                node->next = head;
                if (head != nullptr) head->prev = node;
                head = node;
                node = next;
            }
        }
        delete[] m_buckets;
        m_buckets = fresh;
        m_bucket_count = new_count;
    }

private:
    // Must stay declared before m_buckets: members are initialized in this order, and the array
    // size is read from this one.
    std::uint32_t m_bucket_count;
    NODE** m_buckets;
    std::uint32_t m_count = 0;
};
