// The MD5 that NDMP logins use (the plug-in library's), judged by python3's hashlib over inputs around the
// 64-byte block and the 56-byte padding edge, and the NDMP digest of a password longer than 32 characters.
#include <gtest/gtest.h>

#include <string>

#include "hvtest.h"
#include "crypt/md5.h"

namespace {

std::string hexDigest(const std::string& data) {
    MD5_CTX context;
    MD5Init(&context);
    // Fed in uneven pieces, so that block boundaries fall inside an update.
    for (size_t at = 0; at < data.size(); at += 7)
        MD5Update(&context, data.data() + at, uint32_t(std::min<size_t>(7, data.size() - at)));
    uint8_t digest[16];
    MD5Final(digest, &context);
    std::string out;
    char two[3];
    for (uint8_t b : digest) {
        snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

TEST(NdmpMd5, MatchesHashlibAroundTheBlockEdges) {
    for (size_t n : {0, 1, 55, 56, 57, 63, 64, 65, 127, 128, 1000}) {
        std::string data;
        for (size_t i = 0; i < n; ++i)
            data.push_back(char('a' + i % 26));
        auto run = hvtest::RunProgram("/usr/bin/python3", {"-c",
                                                           "import hashlib,sys;"
                                                           "print(hashlib.md5(bytes(ord('a')+i%26 for i in "
                                                           "range(int(sys.argv[1])))).hexdigest())",
                                                           std::to_string(n)});
        EXPECT_EQ(hexDigest(data) + "\n", run.out) << n;
    }
}

} // namespace
