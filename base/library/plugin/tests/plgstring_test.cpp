// Display texts of quantities, times and rates, in-process.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "coretest.h"
#include "plugin/plgstring.h"

namespace {

class PlgString : public hvtest::CoreTest {
protected:
    PlgString() { checkBlocks_ = false; } /* the locale cache stays for the process's life */
};

std::string quantity(int64_t bytes) {
    char buffer[128];
    PlgStringDataQuantity(buffer, sizeof buffer, bytes);
    return buffer;
}

std::string elapsed(int32_t seconds) {
    char buffer[128];
    EXPECT_EQ(PlgStringElapseTime(buffer, sizeof buffer, seconds), 1);
    return buffer;
}

std::string rate(int64_t bytes, int32_t seconds) {
    char buffer[128];
    EXPECT_EQ(PlgStringTransferRate(buffer, sizeof buffer, bytes, seconds), 1);
    return buffer;
}

TEST_F(PlgString, QuantitiesInBinaryUnits) {
    const int64_t kG = int64_t(1) << 30;
    struct Case {
        int64_t bytes;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "0 bytes"}, Case{1023, "1023 bytes"}, Case{1024, "1 Kbytes"}, Case{1536, "1.50 Kbytes"},
          Case{1048575, "1024.00 Kbytes"}, Case{1048576, "1 Mbytes"}, Case{1572864, "1.50 Mbytes"},
          Case{kG, "1 Gbytes"}, Case{kG * 5 / 2, "2.50 Gbytes"}, Case{kG * 3000, "3000 Gbytes"},
          Case{-1, "Unknown"}})
        EXPECT_EQ(quantity(c.bytes), c.text) << c.bytes;
}

TEST_F(PlgString, ElapsedTimesInSecondsMinutesAndHours) {
    struct Case {
        int32_t seconds;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "0 secs"}, Case{59, "59 secs"}, Case{-5, "-5 secs"}, Case{60, "1 mins 0 secs"},
          Case{3599, "59 mins 59 secs"}, Case{3600, "1 hours 0 mins"}, Case{90061, "25 hours 1 mins"}})
        EXPECT_EQ(elapsed(c.seconds), c.text) << c.seconds;
}

TEST_F(PlgString, RatesPerSecondWithZeroSecondsCountedAsOne) {
    struct Case {
        int64_t bytes;
        int32_t seconds;
        const char* text;
    };
    for (const Case& c :
         {Case{10240, 0, "10 Kbytes/sec"}, Case{3000, 2, "1.46 Kbytes/sec"}, Case{2000, 2, "1000 bytes/sec"},
          Case{-4096, 1, "-4096 bytes/sec"}, Case{3145728, 1, "3 Mbytes/sec"},
          Case{int64_t(5) << 40, 2, "2621440 Mbytes/sec"}, Case{1572864, 1, "1.50 Mbytes/sec"}})
        EXPECT_EQ(rate(c.bytes, c.seconds), c.text) << c.bytes << "/" << c.seconds;
}

TEST_F(PlgString, ShortBuffersGetACutTextAndTheWholeBufferCleared) {
    char buffer[8];
    memset(buffer, 'Z', sizeof buffer);
    PlgStringDataQuantity(buffer, 5, 1023);
    EXPECT_STREQ(buffer, "1023");
    EXPECT_EQ(buffer[5], 'Z'); /* nothing written past the size given */
    memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(PlgStringElapseTime(buffer, 1, 60), 1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'Z');
    EXPECT_EQ(PlgStringElapseTime(buffer, 0, 60), 0);
    EXPECT_EQ(PlgStringTransferRate(nullptr, 10, 1, 1), 0);
    PlgStringDataQuantity(nullptr, 10, 1); /* nothing to do, no crash */
}

} // namespace
