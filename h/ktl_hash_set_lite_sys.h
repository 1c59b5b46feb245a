/*
 * Keeps a set of distinct keys by giving a shared chained-table base a node type that holds just a
 * key and a link. Hashing, lookup, linking and release are left to that base, and the class here
 * adds the set interface. A lookup or insert yields a node and its bucket, and both go into an
 * iterator, which hands them back to the base to find the following node. Keys are reachable only
 * as const through iterators, since a key changed in place would no longer match the chain it
 * hangs in.
 */
#pragma once
// KTL_HASH_SET_LITE: the set form of KTL_HASH_LITE (nodes of key and next),
// with the same buckets, growth, pool and iteration order.
#include "h/korvane_check_sys.h"
#include "h/ktl_hash_lite_sys.h"

namespace ktl_detail {

template <class K>
struct HASH_LITE_SET_NODE {
    using payload_type = K;
    // The remaining arguments build the key in place, and n becomes the node's successor, so a
    // node can be linked in front of a chain as it is made.
    template <class... ARGS>
    explicit HASH_LITE_SET_NODE(HASH_LITE_SET_NODE* n, ARGS&&... args) : payload(std::forward<ARGS>(args)...), next(n) {}
    const K& key() const { return payload; }

    K payload;
    HASH_LITE_SET_NODE* next;
};

}  // namespace ktl_detail

template <class K, class OPS = KTL_OPS<K>>
class KTL_HASH_SET_LITE;

template <class K, class OPS = KTL_OPS<K>>
class KTL_HASH_SET_LITE_CONST_ITERATOR {
public:
    using value_type = K;
    using reference = const K&;
    using pointer = const K*;
    using difference_type = std::ptrdiff_t;

    KTL_HASH_SET_LITE_CONST_ITERATOR() = default;

    reference operator*() const { return m_node->payload; }
    pointer operator->() const { return &m_node->payload; }
    // A default-built iterator has no set and fails the check, as does one whose set has changed
    // its bucket count since. An insert that leaves the count alone does not disturb the check.
    KTL_HASH_SET_LITE_CONST_ITERATOR& operator++() {
        // A rehash relinks every node: an older iterator cannot go on.
        KORVANE_CHECK_SAFE((m_set != 0) && (m_bucket_cnt == m_set->bucket_count()));
        m_node = m_set->next_node(const_cast<NODE*>(m_node), m_bucket);
        return *this;
    }
    KTL_HASH_SET_LITE_CONST_ITERATOR operator++(int) {
        KTL_HASH_SET_LITE_CONST_ITERATOR old = *this;
        ++*this;
        return old;
    }
    // Only nodes are compared. End iterators hold a null node and so are equal whatever their
    // bucket, which means that only iterators of the same set should be compared.
    bool operator==(const KTL_HASH_SET_LITE_CONST_ITERATOR& other) const { return m_node == other.m_node; }

private:
    friend class KTL_HASH_SET_LITE<K, OPS>;
    using NODE = ktl_detail::HASH_LITE_SET_NODE<K>;
    KTL_HASH_SET_LITE_CONST_ITERATOR(const KTL_HASH_SET_LITE<K, OPS>* set, const NODE* node, std::uint32_t bucket)
        : m_set(set), m_node(node), m_bucket(bucket), m_bucket_cnt(set->bucket_count()) {}

    const KTL_HASH_SET_LITE<K, OPS>* m_set = nullptr;
    const NODE* m_node = nullptr;
    std::uint32_t m_bucket = 0;
    // Bucket count at the time the iterator was made, kept for the check in operator++.
    std::uint32_t m_bucket_cnt = 0;
};

template <class K, class OPS>
class KTL_HASH_SET_LITE : public ktl_detail::HASH_LITE_CORE<ktl_detail::HASH_LITE_SET_NODE<K>, K, OPS> {
    using NODE = ktl_detail::HASH_LITE_SET_NODE<K>;
    using CORE = ktl_detail::HASH_LITE_CORE<NODE, K, OPS>;

public:
    using key_type = K;
    using value_type = K;
    using const_iterator = KTL_HASH_SET_LITE_CONST_ITERATOR<K, OPS>;
    using iterator = const_iterator;

    KTL_HASH_SET_LITE() = default;
    explicit KTL_HASH_SET_LITE(unsigned requested_size) : CORE(requested_size) {}
    KTL_HASH_SET_LITE(const KTL_HASH_SET_LITE& other) : CORE() { this->copy_from(other); }
    KTL_HASH_SET_LITE(KTL_HASH_SET_LITE&& other) noexcept : CORE() { this->move_from(other); }
    KTL_HASH_SET_LITE& operator=(const KTL_HASH_SET_LITE& other) {
        this->copy_from(other);
        return *this;
    }
    KTL_HASH_SET_LITE& operator=(KTL_HASH_SET_LITE&& other) noexcept {
        // Without this test a self-move would release the elements before move_from could take
        // them over.
        if (&other != this) {
            this->release_all();
            this->move_from(other);
        }
        return *this;
    }

    std::pair<const_iterator, bool> insert(const K& key) {
        std::uint32_t bucket = 0;
        // The iterator is built after insert_node returns, so it records the bucket count that
        // holds after any growth.
        auto [node, inserted] = this->insert_node(&bucket, key);
        return {const_iterator(this, node, bucket), inserted};
    }

    const_iterator find(const K& key) const {
        std::uint32_t bucket = 0;
        const NODE* node = this->find_node(key, &bucket);
        return node != nullptr ? const_iterator(this, node, bucket) : end();
    }

    bool erase(const K& key) { return this->erase_node(key); }

    const_iterator begin() const {
        std::uint32_t b = 0;
        const NODE* node = this->first_from(b);
        return const_iterator(this, node, b);
    }
    // The end is a null node with a bucket index one past the last, and it must not be
    // dereferenced.
    const_iterator end() const { return const_iterator(this, nullptr, this->m_bucket_count); }

private:
    friend class KTL_HASH_SET_LITE_CONST_ITERATOR<K, OPS>;
};
