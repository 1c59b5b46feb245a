/*
 * Hands out zero-filled memory by moving a cursor through larger blocks. The blocks form a list
 * whose first entry serves requests, with the others behind it ordered by free space. A request
 * tries the first block, then the second, and otherwise makes a new one, whose size grows as more
 * blocks are needed. Destructors of objects placed in the pool are not run by it, so their owner
 * has to see to that before the pool goes.
 */
#pragma once
// Node pool of the chained KTL tables: nodes are carved from blocks that are
// freed all at once with the pool, never one by one.
#include <cstdint>
#include <cstring>
#include <new>

class KTL_NODE_POOL {
public:
    // Header placed in front of its own memory in a single allocation, so freeing the header frees
    // both. The sum of used and remaining bytes stays constant, which lets size() work without a
    // field.
    struct BLOCK {
        BLOCK* next;
        unsigned char* start;   // zero-filled when the block is made
        unsigned char* cursor;  // next free byte
        std::uint32_t remaining;

        std::uint32_t size() const { return static_cast<std::uint32_t>(cursor - start) + remaining; }
    };

    KTL_NODE_POOL() = default;
    KTL_NODE_POOL(const KTL_NODE_POOL&) = delete;
    KTL_NODE_POOL& operator=(const KTL_NODE_POOL&) = delete;
    ~KTL_NODE_POOL() {
        for (BLOCK* b = m_first; b != nullptr;) {
            BLOCK* next = b->next;
            ::operator delete(b);
            b = next;
        }
    }

    // Block size for a request of n bytes: fine steps for small blocks,
    // the allocator's own size classes above.
    static std::uint32_t allocation_size_class(std::uint32_t n) {
        if (n <= 8) return 8;
        if (n <= 64) return round_up(n, 8);
        if (n <= 128) return round_up(n, 16);
        if (n <= 256) return round_up(n, 32);
        if (n <= 512) return round_up(n, 64);
        if (n <= 1024) return round_up(n, 128);
        if (n <= 1792) return 1792;
        if (n <= 2688) return 2688;
        if (n <= 4032) return 4032;
        if (n <= 5376) return 5376;
        if (n <= 8128) return 8128;
        return round_up(n + 40, 64) - 40;
    }

    void* allocate(std::uint32_t request) {
        // Rounding to 8 keeps every cursor a multiple of 8 bytes from its block's start.
        const std::uint32_t s = round_up(request, 8);
        BLOCK* first = m_first;
        if (first != nullptr && first->remaining >= s) return carve(first, s);
        // Looking at the second block is enough: it has the most free space of those behind the
        // first, so if it is too small, the later ones are too.
        BLOCK* second = first != nullptr ? first->next : nullptr;
        if (second != nullptr && second->remaining >= s) {
            // The second block becomes the new first, and the old first is sorted in behind it.
            // Both are taken out beforehand so that the list is whole when they go back in.
            pop_front();
            pop_front();
            void* p = carve(second, s);
            push_front(second);
            reinsert(first);
            return p;
        }
        // A request of at least the next block size gets a block of exactly its own size and
        // leaves the countdown alone.
        std::uint32_t size = s;
        if (s < m_next_block_size) {
            size = allocation_size_class(m_next_block_size);
            // After every four blocks of the regular kind the size doubles, from 512 through 1024
            // and 2048 to the limit of 4096.
            if (--m_countdown == 0) {
                m_countdown = m_countdown_reset;
                const std::uint32_t doubled = m_next_block_size * 2;
                m_next_block_size = doubled < m_max_block_size ? doubled : m_max_block_size;
            }
        }
        BLOCK* block = make_block(size);
        void* p = carve(block, s);
        // Block sizes and requests are multiples of 8, so with a threshold of 7 this means nothing
        // is left. Such a block goes to the back and does not displace the current first one.
        if (block->remaining <= m_full_threshold) {
            push_back(block);
        } else {
            BLOCK* former_first = pop_front();
            push_front(block);
            if (former_first != nullptr) reinsert(former_first);
        }
        return p;
    }

    // Read-only view of the pool state.
    std::uint8_t countdown() const { return m_countdown; }
    std::uint8_t countdown_reset() const { return m_countdown_reset; }
    std::uint32_t next_block_size() const { return m_next_block_size; }
    std::uint32_t max_block_size() const { return m_max_block_size; }
    std::uint32_t full_threshold() const { return m_full_threshold; }
    const BLOCK* first_block() const { return m_first; }
    const BLOCK* last_block() const { return m_last; }

private:
    static std::uint32_t round_up(std::uint32_t n, std::uint32_t step) { return (n + step - 1) / step * step; }

    static BLOCK* make_block(std::uint32_t size) {
        void* raw = ::operator new(sizeof(BLOCK) + size);
        unsigned char* memory = static_cast<unsigned char*>(raw) + sizeof(BLOCK);
        // Memory is never taken back for reuse, so zeroing once here is enough for each carved
        // piece to start as zeros.
        std::memset(memory, 0, size);
        return ::new (raw) BLOCK{nullptr, memory, memory, size};
    }

    // The caller must have checked that s fits, as remaining is unsigned and would wrap.
    static void* carve(BLOCK* block, std::uint32_t s) {
        unsigned char* p = block->cursor;
        block->cursor += s;
        block->remaining -= s;
        return p;
    }

    BLOCK* pop_front() {
        BLOCK* b = m_first;
        if (b != nullptr) {
            m_first = b->next;
            // An emptied list must clear m_last too, or the next push would link to a block no
            // longer in it.
            if (m_first == nullptr) m_last = nullptr;
            b->next = nullptr;
        }
        return b;
    }
    void push_front(BLOCK* b) {
        b->next = m_first;
        m_first = b;
        if (m_last == nullptr) m_last = b;
    }
    void push_back(BLOCK* b) {
        b->next = nullptr;
        if (m_last != nullptr)
            m_last->next = b;
        else
            m_first = b;
        m_last = b;
    }
    // Keeps the blocks behind the first one ordered by decreasing free space,
    // exhausted blocks last; the first block is never displaced.
    void reinsert(BLOCK* b) {
        if (b->remaining <= m_full_threshold || m_first == nullptr) {
            push_back(b);
            return;
        }
        BLOCK* prev = m_first;
        for (BLOCK* cur = m_first->next; cur != nullptr; prev = cur, cur = cur->next) {
            // Among blocks with equal free space, the one put back goes in front.
            if (cur->remaining <= b->remaining) {
                b->next = cur;
                prev->next = b;
                return;
            }
        }
        push_back(b);
    }

    std::uint8_t m_countdown = 4;
    std::uint8_t m_countdown_reset = 4;
    std::uint32_t m_next_block_size = 512;
    std::uint32_t m_max_block_size = 4096;
    std::uint32_t m_full_threshold = 7;
    BLOCK* m_first = nullptr;
    BLOCK* m_last = nullptr;
};
