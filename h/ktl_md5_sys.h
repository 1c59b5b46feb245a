/*
 * Digests a message that may arrive in pieces of any size. Input is cut into 64-byte blocks, and
 * each full block is mixed into four 32-bit state words; an incomplete rest waits in a buffer for
 * the next call. The total length alone tells how full that buffer is. Asking for the digest pads
 * and closes a copy, so the running object is not disturbed.
 */
#pragma once
// KTL_MD5: the MD5 message digest (RFC 1321) of a byte stream, rendered as
// 32 lower-case hexadecimal digits. Not for security: names and content
// stamps only. Its tables are constexpr locals, never function-local
// statics: those are unique symbols, which would keep a library loaded at
// run time from ever unloading.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class KTL_MD5 {
public:
    KTL_MD5() = default;

    // Appends bytes to the message.
    void update(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        // Fill level of m_block, taken before the length grows. For example, 70 bytes put into a
        // new object process one block and keep 6; a further 60 first add 58 to complete the
        // block, then keep 2.
        std::size_t used = static_cast<std::size_t>(m_length % 64);
        m_length += size;
        if (used != 0) {
            const std::size_t take = size < 64 - used ? size : 64 - used;
            std::memcpy(m_block + used, p, take);
            p += take;
            size -= take;
            used += take;
            // The input ran out before the block was full, so it must not be transformed yet.
            if (used < 64) return;
            transform(m_block);
        }
        // Whole blocks are read straight from the input, without a detour through m_block.
        for (; size >= 64; p += 64, size -= 64) transform(p);
        if (size != 0) std::memcpy(m_block, p, size);
    }
    void update(std::string_view text) { update(text.data(), text.size()); }

    // The digest of everything appended so far; the object stays usable for
    // more input.
    std::string hex_digest() const {
        // finish appends padding and changes the state, so it works on a copy.
        KTL_MD5 done = *this;
        unsigned char digest[16];
        done.finish(digest);
        constexpr char digits[] = "0123456789abcdef";
        std::string hex(32, '0');
        for (int i = 0; i < 16; ++i) {
            // The high half of each byte comes first, so 0xd4 is written as d4.
            hex[2 * i] = digits[digest[i] >> 4];
            hex[2 * i + 1] = digits[digest[i] & 15];
        }
        return hex;
    }

    // The digest of one text.
    static std::string hex_digest(std::string_view text) {
        KTL_MD5 md5;
        md5.update(text);
        return md5.hex_digest();
    }

private:
    // c must lie between 1 and 31, as a shift by 32 would be undefined; the shift table stays
    // within 4 to 23.
    static std::uint32_t rotl(std::uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

    void finish(unsigned char digest[16]) {
        // The bit count must be taken before padding, because update also adds the padding to
        // m_length.
        const std::uint64_t bits = m_length * 8;
        constexpr unsigned char pad[64] = {0x80};
        const std::size_t used = static_cast<std::size_t>(m_length % 64);
        // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. With 3 bytes used it
        // adds 53; with 60 used it adds 60 and runs into a further block. At least one byte is
        // added, and at most 64, the size of pad.
        update(pad, used < 56 ? 56 - used : 120 - used);
        unsigned char tail[8];
        for (int i = 0; i < 8; ++i) tail[i] = static_cast<unsigned char>(bits >> (8 * i));
        // These 8 bytes complete the last block, so update transforms it and m_state is final.
        update(tail, 8);
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 4; ++b) digest[4 * i + b] = static_cast<unsigned char>(m_state[i] >> (8 * b));
    }

    void transform(const unsigned char* block) {
        constexpr std::uint32_t k[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        constexpr int shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                      5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                      4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                      6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        std::uint32_t m[16];
        // Words are put together byte by byte, low byte first, so the result depends neither on
        // the host's byte order nor on the alignment of block.
        for (int i = 0; i < 16; ++i)
            m[i] = std::uint32_t(block[4 * i]) | std::uint32_t(block[4 * i + 1]) << 8 |
                   std::uint32_t(block[4 * i + 2]) << 16 | std::uint32_t(block[4 * i + 3]) << 24;
        std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                // Each group of 16 steps uses every message word once, in its own order. Here step
                // 16 takes word 1 and step 17 takes word 6; in the next group step 32 takes word
                // 5.
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // The old d is held back because the shifts below overwrite it; a takes it only after
            // its own old value has gone into the new b.
            const std::uint32_t next = d;
            d = c;
            c = b;
            b = b + rotl(a + f + k[i] + m[g], shift[i]);
            a = next;
        }
        // The result is added to the earlier state, wrapping at 32 bits, so every block depends on
        // those before it and their order matters.
        m_state[0] += a;
        m_state[1] += b;
        m_state[2] += c;
        m_state[3] += d;
    }

    std::uint32_t m_state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::uint64_t m_length = 0;  // bytes appended
    unsigned char m_block[64] = {};
};
