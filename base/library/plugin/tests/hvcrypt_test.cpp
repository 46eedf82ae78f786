// The cipher: CAST-128 against the published vectors and against openssl and Debian's
// python3-cryptography, MD5 against md5sum, and the key-hash block of a pass phrase.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "coretest.h"
#include "crypt/hvcrypt.h"
#include "crypt/md5.h"
#include "hvtest.h"

namespace {

// Checks the block cipher, the digest and the pass-phrase handle by comparing their output, as hex
// text, with fixed answers and with what outside programs compute from the same bytes. Raw bytes
// pass through hex and unhex, and the helpers openssl and python run a program, expect exit status
// 0 and return its result as hex. The lower tests drive cast_setkey and the MD5 calls directly.
// The upper ones go through a handle, which is initialized, given a phrase, used and then cleaned
// up. Since the handle's key is the phrase's MD5 digest, a test can recompute that digest and hand
// it to openssl as a plain key.
class HvCrypt : public hvtest::CoreTest {};

// Writes the high four bits of a byte first, so 0x2c becomes "2c", the order in which the outside
// tools print and the vectors are written.
std::string hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

std::vector<uint8_t> unhex(const std::string& text) {
    std::vector<uint8_t> out;
    // Takes two digits at a time; the bound i + 1 drops an odd last digit instead of reading a
    // lone one. std::stoi throws on a pair that does not start with a hex digit.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Python's print ends its line with a newline, which would make every comparison with a bare hex
// string fail.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

/* openssl enc -cast5-ecb -nopad over a file, the result as hex. */
std::string openssl(const hvtest::TempHome& home, const std::string& key, const std::vector<uint8_t>& data,
                    bool decrypt) {
    std::string in = home.file("ossl.in"), out = home.file("ossl.out");
    hvtest::WriteFile(in, std::string(data.begin(), data.end()));
    // With -K the key is used as given, with no pass phrase or salt involved. -nopad keeps the
    // output as long as the input, so data must be a multiple of 8 bytes. CAST5 lives in OpenSSL
    // 3's legacy provider, and naming a provider stops the default one from loading by itself, so
    // both are named.
    std::vector<std::string> args = {"enc",       "-cast5-ecb", "-nopad", "-K", key,    "-provider", "legacy",
                                     "-provider", "default",    "-in",    in,   "-out", out};
    if (decrypt)
        args.insert(args.begin() + 1, "-d");
    hvtest::RunResult run = hvtest::RunProgram("/usr/bin/openssl", args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string bytes = hvtest::ReadFile(out);
    return hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

/* Debian's python3-cryptography (the system interpreter, not one of PATH's). */
std::string python(const std::string& key, const std::string& plain) {
    const char code[] = R"(
import sys
from cryptography.hazmat.primitives.ciphers import Cipher, modes
try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import CAST5
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import CAST5
e = Cipher(CAST5(bytes.fromhex(sys.argv[1])), modes.ECB()).encryptor()
print((e.update(bytes.fromhex(sys.argv[2])) + e.finalize()).hex())
)";
    // After -c code, the key arrives as sys.argv[1] and the plain text as sys.argv[2], both in
    // hex.
    hvtest::RunResult run = hvtest::RunProgram("/usr/bin/python3", {"-W", "ignore", "-c", code, key, plain});
    EXPECT_EQ(run.status, 0) << run.err;
    return trimmed(run.out);
}

TEST_F(HvCrypt, PublishedVectorsForThreeKeyLengthsAgreeWithOpensslAndPython) {
    hvtest::TempHome home;
    const std::string plain = "0123456789abcdef";
    struct Case {
        std::string key, cipher;
        int rounds;
    };
    // The key length decides the rounds: 16 bytes give 16, while 10 bytes (80 bits, the longest
    // short key) and 5 bytes give 12.
    for (const Case& c :
         {Case{"0123456712345678234567893456789a", "238b4fe5847e44b2", 16},
          Case{"01234567123456782345", "eb6a711a2c02271b", 12}, Case{"0123456712", "7ac816d16e9b302e", 12}}) {
        SCOPED_TRACE(c.key);
        std::vector<uint8_t> key = unhex(c.key), in = unhex(plain);
        cast_key schedule;
        cast_setkey(&schedule, key.data(), int32_t(key.size()));
        EXPECT_EQ(schedule.rounds, c.rounds);
        uint8_t out[8], back[8];
        cast_encrypt(&schedule, in.data(), out);
        EXPECT_EQ(hex(out, 8), c.cipher);
        cast_decrypt(&schedule, out, back);
        EXPECT_EQ(hex(back, 8), plain);
        EXPECT_EQ(python(c.key, plain), c.cipher);
        // The command line pads a short key to 16 bytes; the same padded key here agrees.
        std::string padded = c.key + std::string(32 - c.key.size(), '0');
        std::vector<uint8_t> wide = unhex(padded);
        // Padding changes the cipher as well as the key: "0123456712" gains 22 zero digits, and as
        // a 16-byte key it runs 16 rounds instead of 12. Its result therefore differs from
        // c.cipher, and openssl is compared with a fresh out.
        cast_setkey(&schedule, wide.data(), 16);
        cast_encrypt(&schedule, in.data(), out);
        EXPECT_EQ(openssl(home, padded, in, false), hex(out, 8));
    }
}

TEST_F(HvCrypt, MaintenanceTestOfAMillionRoundsGivesThePublishedResult) {
    std::vector<uint8_t> a = unhex("0123456712345678234567893456789a"), b = a;
    cast_key k;
    // Each turn enciphers both halves of a under b, then both halves of b under the new a. The
    // order matters, since b's key is the a just written. The blocks are overwritten in place, so
    // cast_encrypt must cope with the same input and output pointer.
    for (int i = 0; i < 1000000; i++) {
        cast_setkey(&k, b.data(), 16);
        cast_encrypt(&k, a.data(), a.data());
        cast_encrypt(&k, a.data() + 8, a.data() + 8);
        cast_setkey(&k, a.data(), 16);
        cast_encrypt(&k, b.data(), b.data());
        cast_encrypt(&k, b.data() + 8, b.data() + 8);
    }
    EXPECT_EQ(hex(a.data(), 16), "eea9d0a249fd3ba6b3436fb89d6dca92");
    EXPECT_EQ(hex(b.data(), 16), "b2c95eb00c31ad7180ac05b8e83d696e");
}

TEST_F(HvCrypt, BlocksEncipheredHereDecipherUnderOpensslAndBack) {
    hvtest::TempHome home;
    // A fixed seed gives the same 32768 bytes, 4096 cipher blocks, on every run.
    std::mt19937 random(2144);
    std::vector<uint8_t> data(32768);
    for (auto& byte : data)
        byte = uint8_t(random());
    tCryptHandle* handle = nullptr;
    ASSERT_EQ(HVCryptInitialize(&handle), 0);
    const char* error = nullptr;
    ASSERT_EQ(HVCryptSetKey(handle, "correct horse battery", "cast128", "md5", &error), 0);
    uint8_t digest[16];
    MD5_CTX md5;
    MD5Init(&md5);
    MD5Update(&md5, "correct horse battery", 21);
    MD5Final(digest, &md5);
    std::vector<uint8_t> sealed(data.size());
    ASSERT_EQ(HVCryptEncrypt(handle, data.data(), sealed.data(), int32_t(data.size())), 0);
    // Both directions are compared because the mode has no IV or chaining: equal data under an
    // equal key must give equal bytes.
    EXPECT_EQ(openssl(home, hex(digest, 16), sealed, true), hex(data.data(), data.size()));
    EXPECT_EQ(openssl(home, hex(digest, 16), data, false), hex(sealed.data(), sealed.size()));
    // In place, and back.
    std::vector<uint8_t> copy = data;
    ASSERT_EQ(HVCryptEncrypt(handle, copy.data(), copy.data(), int32_t(copy.size())), 0);
    EXPECT_EQ(copy, sealed);
    ASSERT_EQ(HVCryptDecrypt(handle, copy.data(), copy.data(), int32_t(copy.size())), 0);
    EXPECT_EQ(copy, data);
    HVCryptCleanup(handle);
}

TEST_F(HvCrypt, Md5SuiteAgreesWithMd5sum) {
    hvtest::TempHome home;
    const std::vector<std::string> suite = {
        "",
        "a",
        "abc",
        "message digest",
        "abcdefghijklmnopqrstuvwxyz",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
        "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
        std::string(1000003, 'q')};
    for (const std::string& text : suite) {
        SCOPED_TRACE(text.substr(0, 20));
        uint8_t digest[16];
        MD5_CTX context;
        MD5Init(&context);
        // Fed in uneven pieces, which must not change the digest.
        for (size_t at = 0; at < text.size();) {
            // Pieces run from 1 to 97 bytes, so the loop always advances; "abc" goes in as 1 byte,
            // then 2. The empty text makes no MD5Update call at all.
            size_t n = std::min<size_t>(text.size() - at, 1 + at % 97);
            MD5Update(&context, text.data() + at, uint32_t(n));
            at += n;
        }
        MD5Final(digest, &context);
        EXPECT_EQ(context.count[0], 0u) << "the context is cleared";
        hvtest::WriteFile(home.file("md5.in"), text);
        hvtest::RunResult run = hvtest::RunProgram("/usr/bin/md5sum", {home.file("md5.in")});
        ASSERT_EQ(run.status, 0);
        // md5sum prints 32 hex digits and then the file name, which is cut off here.
        EXPECT_EQ(hex(digest, 16), run.out.substr(0, 32));
    }
}

TEST_F(HvCrypt, KeyHashBlockIsThePhraseEncipheredUnderItsDigest) {
    hvtest::TempHome home;
    tCryptHandle* handle = nullptr;
    ASSERT_EQ(HVCryptInitialize(&handle), 0);
    EXPECT_EQ(handle->schedule.rounds, 16);
    struct Case {
        std::string phrase;
        int32_t length;
    };
    // The block is the phrase filled with zeros to a multiple of 8: 3 bytes become 8, exactly 8
    // gain nothing, 9 become 16, and an empty phrase has no block.
    for (const Case& c : {Case{"abc", 8}, Case{"12345678", 8}, Case{"123456789", 16}, Case{"", 0}}) {
        SCOPED_TRACE(c.phrase);
        const char* error = nullptr;
        ASSERT_EQ(HVCryptSetKey(handle, c.phrase.c_str(), "", "", &error), 0);
        const uint8_t* block = nullptr;
        // Starts at -1 so that the 0 expected for the empty phrase has to be written by the call.
        int32_t length = -1;
        ASSERT_EQ(HVCryptGetKeyHash(handle, &block, &length), 0);
        ASSERT_EQ(length, c.length);
        if (length == 0)
            continue;
        uint8_t digest[16];
        MD5_CTX md5;
        MD5Init(&md5);
        MD5Update(&md5, c.phrase.data(), uint32_t(c.phrase.size()));
        MD5Final(digest, &md5);
        std::vector<uint8_t> padded(size_t(length), 0);
        memcpy(padded.data(), c.phrase.data(), c.phrase.size());
        EXPECT_EQ(hex(block, size_t(length)), openssl(home, hex(digest, 16), padded, false));
    }
    const char* error = nullptr;
    // Null names are accepted just as empty ones are. The handle last held the empty phrase, so
    // this also shows that a new phrase brings a block back.
    ASSERT_EQ(HVCryptSetKey(handle, "abc", nullptr, nullptr, &error), 0);
    const uint8_t* block = nullptr;
    int32_t length = 0;
    HVCryptGetKeyHash(handle, &block, &length);
    EXPECT_EQ(hex(block, size_t(length)), "9b46108bd7fa0cfa");
    HVCryptCleanup(handle);
}

TEST_F(HvCrypt, RefusalsNameWhatWasRefusedAndTouchNothing) {
    const char* error = nullptr;
    EXPECT_EQ(HVCryptSetKey(nullptr, "x", "", "", &error), -1);
    EXPECT_STREQ(error, "Null tCryptHandle passed.");
    tCryptHandle* handle = nullptr;
    ASSERT_EQ(HVCryptInitialize(&handle), 0);
    // Names are matched with their case: "CAST128" is refused where "cast128" is accepted below.
    EXPECT_EQ(HVCryptSetKey(handle, "x", "CAST128", "", &error), -1);
    EXPECT_STREQ(error, "Crypto algorithm 'CAST128' not recognised.");
    EXPECT_EQ(HVCryptSetKey(handle, "x", "cast128", "sha1", &error), -1);
    EXPECT_STREQ(error, "Key parser 'sha1' not recognised.");
    // A valid key is set first, so that the refusals below come from the length or the null handle
    // and not from a missing key.
    ASSERT_EQ(HVCryptSetKey(handle, "x", "cast128", "md5", &error), 0);
    uint8_t in[16] = {1, 2, 3}, out[16];
    memset(out, 0xAA, sizeof out);
    // 12 is not a multiple of the 8-byte block and 0 holds no block; both are refused, and the
    // 0xAA fill shows that nothing was written to out.
    EXPECT_EQ(HVCryptEncrypt(handle, in, out, 12), -1);
    EXPECT_EQ(HVCryptDecrypt(handle, in, out, 0), -1);
    EXPECT_EQ(HVCryptEncrypt(nullptr, in, out, 8), -1);
    for (uint8_t byte : out)
        EXPECT_EQ(byte, 0xAA);
    EXPECT_EQ(HVCryptGetKeyHash(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(HVCryptGetBlockSize(), 8);
    EXPECT_EQ(std::string(HVCryptGetDesc())
                  .rfind("CAST-128 encryption/decryption library (MD5 passphrase digest)", 0),
              0u);
    HVCryptCleanup(handle);
    HVCryptCleanup(nullptr);
}

} // namespace
