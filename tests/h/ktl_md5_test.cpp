// KTL_MD5: the digest of RFC 1321's test suite, however the message is fed.
#include <string>

#include "h/ktl_md5_sys.h"
#include "suite/testkit/suite_test.h"

namespace {

using KtlMd5Test = suite_test::WORLD_TEST;

struct MD5_CASE {
    const char* text;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const MD5_CASE rfc_cases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST_F(KtlMd5Test, DigestsTheRfcSuiteInLowerCaseHex) {
    for (const MD5_CASE& c : rfc_cases) EXPECT_EQ(KTL_MD5::hex_digest(c.text), c.digest) << '"' << c.text << '"';
}

TEST_F(KtlMd5Test, SameDigestWhereverTheMessageIsSplit) {
    // The 80-byte message crosses a block boundary; every split point and
    // byte-by-byte feeding must give the one digest.
    const MD5_CASE& c = rfc_cases[6];
    const std::string text = c.text;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        KTL_MD5 md5;
        md5.update(std::string_view(text).substr(0, cut));
        md5.update(std::string_view(text).substr(cut));
        EXPECT_EQ(md5.hex_digest(), c.digest) << "cut at " << cut;
    }
    KTL_MD5 bytes;
    for (char ch : text) bytes.update(&ch, 1);
    EXPECT_EQ(bytes.hex_digest(), c.digest);
}

TEST_F(KtlMd5Test, ReadingTheDigestLeavesTheMessageOpen) {
    KTL_MD5 md5;
    md5.update("message");
    EXPECT_EQ(md5.hex_digest(), KTL_MD5::hex_digest("message"));
    EXPECT_EQ(md5.hex_digest(), KTL_MD5::hex_digest("message"));
    md5.update(" digest");
    EXPECT_EQ(md5.hex_digest(), "f96b697d7cb7938d525a2f31aaf161d0");
}

// Message lengths around the padding limits (55, 56, 63, 64 bytes) need one
// or two closing blocks; their digests are the reference values of the
// same messages of 'a's.
TEST_F(KtlMd5Test, PadsMessagesAtTheBlockLimits) {
    const MD5_CASE cases[] = {
        {"55", "ef1772b6dff9a122358552954ad0df65"},
        {"56", "3b0c8ac703f828b04c6c197006d17218"},
        {"63", "b06521f39153d618550606be297466d5"},
        {"64", "014842d480b571495a4a0363793f7367"},
    };
    for (const MD5_CASE& c : cases)
        EXPECT_EQ(KTL_MD5::hex_digest(std::string(std::stoul(c.text), 'a')), c.digest) << c.text << " bytes";
}

}  // namespace
