/*
 * Page-level storage under ZEROED_VECTOR. map and grow obtain whole pages and write the rounded
 * size back through bytes, which the caller keeps for a later grow or unmap. zero and copy_nonzero
 * keep dropped and copied ranges reading as zero while touching few pages.
 */
#include "suite/base/zeroed.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace suite::zeroed_detail {

namespace {

std::size_t page_size() {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// Zero counts as one byte because mmap refuses an empty length: with 4096-byte pages, 0 gives 4096
// and 4097 gives 8192.
std::size_t whole_pages(std::size_t bytes) {
    const std::size_t page = page_size();
    return (std::max<std::size_t>(bytes, 1) + page - 1) / page * page;
}

// Below this a shrink writes its zeros: fewer pages than a call to the
// system costs.
constexpr std::size_t RELEASE_PAGES = 16;

}  // namespace

void* map(std::size_t* bytes) {
    *bytes = whole_pages(*bytes);
    void* p = mmap(nullptr, *bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}

void unmap(void* data, std::size_t bytes) { munmap(data, bytes); }

void* grow(void* data, std::size_t old_bytes, std::size_t* bytes) {
    *bytes = whole_pages(*bytes);
    // A refusal leaves the old mapping in place, and reserve has not yet overwritten its pointer.
    void* p = mremap(data, old_bytes, *bytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}

void zero(void* data, std::size_t bytes) {
    const std::size_t page = page_size();
    auto* begin = static_cast<unsigned char*>(data);
    unsigned char* end = begin + bytes;
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const auto last = reinterpret_cast<std::uintptr_t>(end) / page * page;
    // The first test guards the unsigned subtraction, which would wrap for a range inside one
    // page. With 4096-byte pages, begin 4196 and 70000 bytes give first 8192 and last 73728:
    // exactly 16 pages, so they are released, and the 3996 bytes before and 468 after are written.
    if (last <= first || last - first < RELEASE_PAGES * page) {
        std::memset(begin, 0, bytes);
        return;
    }
    auto* whole = reinterpret_cast<unsigned char*>(first);
    auto* after = reinterpret_cast<unsigned char*>(last);
    std::memset(begin, 0, static_cast<std::size_t>(whole - begin));
    // A private anonymous mapping reads zero-filled pages after this.
    if (madvise(whole, static_cast<std::size_t>(after - whole), MADV_DONTNEED) != 0)
        std::memset(whole, 0, static_cast<std::size_t>(after - whole));
    std::memset(after, 0, static_cast<std::size_t>(end - after));
}

void copy_nonzero(void* to, const void* from, std::size_t bytes) {
    const std::size_t page = page_size();
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    for (std::size_t at = 0; at < bytes; at += page) {
        const std::size_t n = std::min(page, bytes - at);
        const unsigned char* chunk = in + at;
        // All zero: the first byte zero and every byte equal to the next.
        if (chunk[0] == 0 && std::memcmp(chunk, chunk + 1, n - 1) == 0) continue;
        std::memcpy(out + at, chunk, n);
    }
}

}  // namespace suite::zeroed_detail
