/*
 * NAME
 *      plgstring - display texts for byte counts, elapsed times and transfer rates
 *
 * DESCRIPTION
 *      Bytes: below 0 "Unknown"; up to 1023 "N bytes"; then Kbytes, Mbytes and Gbytes, each
 *      a whole number ("%.0f") when the count is a multiple of the unit, else "%.2f". The
 *      lower steps shift the integer, the last division by 1024 is done in double. Times:
 *      "N secs" up to 59 (and negative), "M mins S secs" up to 3599, then "H hours M mins".
 *      Rates: bytes per second (0 seconds counts as 1), then Kbytes/sec and Mbytes/sec.
 */
#include "plugin/plgstring.h"

#include <stdio.h>
#include <string.h>

#include "core/locale.h"
#include "core/strbase.h"

namespace {

constexpr int kWorkSize = 1024;

/* deliver - the caller's buffer cleared to its full size and the text copied in, cut to fit */
void deliver(char* buffer, int32_t size, const char* text) {
    memset(buffer, 0, size_t(size));
    StrCopySized(buffer, size, text);
}

/* scaled - "%.0f %s" of a whole number of units, else "%.2f %s" */
void scaled(char* work, double value, bool whole, int32_t wholeId, int32_t fractionId, const char* unit) {
    if (whole)
        snprintf(work, kWorkSize, "%.0f %s", value, LocaleGetStaticString(unit, wholeId));
    else
        snprintf(work, kWorkSize, "%.2f %s", value, LocaleGetStaticString(unit, fractionId));
}

} // namespace

extern "C" {

void PlgStringDataQuantity(char* buffer, int32_t size, int64_t bytes) {
    if (buffer == nullptr || size < 1)
        return;
    char work[kWorkSize];
    constexpr int64_t kK = 1024, kM = kK * 1024, kG = kM * 1024;
    const double third = 1.0 / 1024.0;
    if (bytes < 0)
        snprintf(work, sizeof work, "%s", LocaleGetStaticString("Unknown", 941));
    else if (bytes < kK)
        snprintf(work, sizeof work, "%ld %s", long(bytes), LocaleGetStaticString("bytes", 942));
    else if (bytes < kM)
        scaled(work, double(bytes) * third, bytes % kK == 0, 943, 944, "Kbytes");
    else if (bytes < kG)
        scaled(work, double(bytes >> 10) * third, bytes % kM == 0, 945, 946, "Mbytes");
    else
        scaled(work, double(bytes >> 20) * third, bytes % kG == 0, 947, 948, "Gbytes");
    deliver(buffer, size, work);
}

int32_t PlgStringElapseTime(char* buffer, int32_t size, int32_t seconds) {
    if (buffer == nullptr || size < 1)
        return 0;
    char work[kWorkSize];
    if (seconds < 60)
        snprintf(work, sizeof work, "%ld %s", long(seconds), LocaleGetStaticString("secs", 949));
    else if (seconds < 3600)
        snprintf(work, sizeof work, "%ld %s %ld %s", long(seconds / 60), LocaleGetStaticString("mins", 950),
                 long(seconds % 60), LocaleGetStaticString("secs", 951));
    else
        snprintf(work, sizeof work, "%ld %s %ld %s", long(seconds / 3600),
                 LocaleGetStaticString("hours", 952), long(seconds % 3600 / 60),
                 LocaleGetStaticString("mins", 953));
    deliver(buffer, size, work);
    return 1;
}

int32_t PlgStringTransferRate(char* buffer, int32_t size, int64_t bytes, int32_t seconds) {
    if (buffer == nullptr || size < 1)
        return 0;
    if (seconds == 0)
        seconds = 1;
    auto rate = int64_t(double(bytes) / double(seconds));
    char work[kWorkSize];
    constexpr int64_t kK = 1024, kM = kK * 1024;
    if (rate < kK)
        snprintf(work, sizeof work, "%ld %s", long(rate), LocaleGetStaticString("bytes/sec", 954));
    else if (rate < kM)
        scaled(work, double(rate) / 1024.0, rate % kK == 0, 955, 956, "Kbytes/sec");
    else
        scaled(work, double(rate >> 10) / 1024.0, rate % kM == 0, 957, 958, "Mbytes/sec");
    deliver(buffer, size, work);
    return 1;
}

} // extern "C"
