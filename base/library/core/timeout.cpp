/*
 * NAME
 *      timeout - time-outs, offsets, the millisecond clock and the server time
 *
 * DESCRIPTION
 *      A time-out is an absolute time (seconds since 1970, milliseconds); never is (-1, -1)
 *      and immediate is (0, 0). The clock is gettimeofday, microseconds cut down to
 *      milliseconds. Every operation checks its pointers and fails (0, or -1 for the
 *      measuring functions) without side effects on a null one.
 *
 *      The server time reads the time area that the process manager writes into its shared
 *      memory block. It may be rewritten at any moment; readers take the valid word, the
 *      offset and the name without locking and never read past the area, so a name
 *      without its zero byte is cut at the end of its field.
 *
 * SERVER-TIME AREA (48 bytes, little-endian, in the process manager's block)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       8     offset in milliseconds, signed: local clock minus server clock
 *      8       4     valid: 1 when an offset is known, anything else when not
 *      12      36    name of the time source, ending with a zero byte
 */
#include "core/timeout.h"

#include <string.h>
#include <sys/time.h>

#include <algorithm>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "hv/bytes.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("TIME")

namespace {

constexpr int32_t kNever = -1;
/* Above this many seconds a difference in milliseconds no longer fits 32 bits. */
constexpr int64_t kMaxDifferenceSeconds = 2147482;

struct Now {
    int32_t seconds;
    int32_t milliseconds;
};

Now clockNow() {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    return Now{int32_t(tv.tv_sec), int32_t(tv.tv_usec / 1000)};
}

bool isNever(const TimeTimeoutO* t) {
    return t->seconds == kNever && t->milliseconds == kNever;
}

/* addNormalised - base plus the interval, whole seconds carried out of the milliseconds */
void addNormalised(TimeTimeoutO* out, int32_t baseSeconds, int32_t baseMilliseconds, int32_t seconds,
                   int32_t milliseconds) {
    int64_t s = int64_t(baseSeconds) + seconds;
    int64_t ms = int64_t(baseMilliseconds) + milliseconds;
    if (ms > 999) {
        s += ms / 1000;
        ms %= 1000;
    }
    out->seconds = int32_t(s);
    out->milliseconds = int32_t(ms);
}

/* laterThan - a is strictly later than b; neither is never */
bool laterThan(int32_t aSeconds, int32_t aMilliseconds, int32_t bSeconds, int32_t bMilliseconds) {
    return aSeconds > bSeconds || (aSeconds == bSeconds && aMilliseconds > bMilliseconds);
}

/* setTimeval - the interval from (fromSeconds, fromMilliseconds) until the time-out */
void setTimeval(struct timeval* out, const TimeTimeoutO* t, int32_t fromSeconds, int32_t fromMilliseconds) {
    int64_t s = int64_t(t->seconds) - fromSeconds;
    int64_t ms = int64_t(t->milliseconds) - fromMilliseconds;
    if (ms < 0) {
        ms += 1000;
        s -= 1;
    }
    if (s < 0 || (s == 0 && ms <= 0)) {
        out->tv_sec = 0;
        out->tv_usec = 0;
        return;
    }
    out->tv_sec = time_t(s);
    out->tv_usec = suseconds_t(ms * 1000);
}

int32_t createTimeout(TimeTimeoutO** out) {
    if (out == nullptr)
        return 0;
    return ObjCreate(out, TimeTimeoutO, TIME_TIMEOUT_MAGIC, TIME_TIMEOUT_FORMAT, MemGetDefaultPoolId());
}

const unsigned char* timeArea() {
    void* area = ProcGetTarnTimeArea();
    return static_cast<const unsigned char*>(area);
}

/* validArea - the area when it holds a known offset, else null */
const unsigned char* validArea() {
    const unsigned char* area = timeArea();
    if (area == nullptr || hv::GetLe32(area + TIME_AREA_VALID_AT) != 1)
        return nullptr;
    return area;
}

int64_t serverNowMilliseconds(const unsigned char* area) {
    return TimeNowAsInt64() - int64_t(hv::GetLe64(area + TIME_AREA_OFFSET_AT));
}

} // namespace

/* ===== Objects ===== */

/* TimeCreateTimeout - a new time-out that never expires */
int32_t TimeCreateTimeout(TimeTimeoutO** out) {
    if (!createTimeout(out))
        return 0;
    TimeSetTimeoutNever(*out);
    return 1;
}

/* TimeCreateAndSetTimeout - a new time-out the interval from now */
int32_t TimeCreateAndSetTimeout(TimeTimeoutO** out, int32_t seconds, int32_t milliseconds) {
    if (!createTimeout(out))
        return 0;
    Now now = clockNow();
    addNormalised(*out, now.seconds, now.milliseconds, seconds, milliseconds);
    return 1;
}

/* TimeTimeoutClone - a new time-out with the same value */
int32_t TimeTimeoutClone(TimeTimeoutO** out, const TimeTimeoutO* timeout) {
    if (timeout == nullptr || !createTimeout(out))
        return 0;
    **out = *timeout;
    return 1;
}

/* TimeCreateOffset - a new interval */
int32_t TimeCreateOffset(TimeOffsetO** out, int32_t seconds, int32_t milliseconds) {
    if (out == nullptr ||
        !ObjCreate(out, TimeOffsetO, TIME_OFFSET_MAGIC, TIME_OFFSET_FORMAT, MemGetDefaultPoolId()))
        return 0;
    (*out)->seconds = seconds;
    (*out)->milliseconds = milliseconds;
    return 1;
}

/* TimeSetOffset - set both fields of an interval */
int32_t TimeSetOffset(TimeOffsetO* offset, int32_t seconds, int32_t milliseconds) {
    if (offset == nullptr) {
        ModuleTrace(1, 1, TRACE_LIBNORMAL, "Cannot set offset of NULL TimeOffsetO");
        return 0;
    }
    offset->seconds = seconds;
    offset->milliseconds = milliseconds;
    return 1;
}

/* ===== Setting time-outs ===== */

/* TimeSetTimeout - a whole second */
int32_t TimeSetTimeout(TimeTimeoutO* timeout, int32_t seconds) {
    if (timeout == nullptr) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "NULL timeout passed to TimeSetTimeout");
        return 0;
    }
    timeout->seconds = seconds;
    timeout->milliseconds = 0;
    return 1;
}

int32_t TimeSetTimeoutNow(TimeTimeoutO* timeout) {
    if (timeout == nullptr)
        return 0;
    Now now = clockNow();
    timeout->seconds = now.seconds;
    timeout->milliseconds = now.milliseconds;
    return 1;
}

int32_t TimeSetTimeoutNever(TimeTimeoutO* timeout) {
    if (timeout == nullptr)
        return 0;
    timeout->seconds = kNever;
    timeout->milliseconds = kNever;
    return 1;
}

int32_t TimeSetTimeoutImmediate(TimeTimeoutO* timeout) {
    if (timeout == nullptr)
        return 0;
    timeout->seconds = 0;
    timeout->milliseconds = 0;
    return 1;
}

/* TimeSetTimeoutFromOffset - now plus the interval */
int32_t TimeSetTimeoutFromOffset(TimeTimeoutO* timeout, const TimeOffsetO* offset) {
    if (timeout == nullptr || offset == nullptr)
        return 0;
    Now now = clockNow();
    addNormalised(timeout, now.seconds, now.milliseconds, offset->seconds, offset->milliseconds);
    return 1;
}

/* TimeSetTimeoutRelative - the reference plus the interval */
int32_t TimeSetTimeoutRelative(TimeTimeoutO* out, const TimeOffsetO* offset, const TimeTimeoutO* reference) {
    if (out == nullptr || offset == nullptr || reference == nullptr)
        return 0;
    addNormalised(out, reference->seconds, reference->milliseconds, offset->seconds, offset->milliseconds);
    return 1;
}

/* TimeSetTimeoutIfLower - lower the time-out to the other one when that is earlier */
int32_t TimeSetTimeoutIfLower(TimeTimeoutO* timeout, const TimeTimeoutO* other) {
    if (timeout == nullptr || other == nullptr)
        return 0;
    if (isNever(other))
        return 1;
    if (isNever(timeout) ||
        laterThan(timeout->seconds, timeout->milliseconds, other->seconds, other->milliseconds))
        *timeout = *other;
    return 1;
}

int32_t TimeTimeoutCopy(TimeTimeoutO* destination, const TimeTimeoutO* source) {
    if (destination == nullptr || source == nullptr)
        return 0;
    *destination = *source;
    return 1;
}

/* ===== Testing and measuring ===== */

int32_t TimeTimeoutIsNever(const TimeTimeoutO* timeout) {
    return timeout == nullptr || isNever(timeout);
}

/* TimeTimeoutHasExpired - the time-out is not later than now */
int32_t TimeTimeoutHasExpired(const TimeTimeoutO* timeout) {
    if (TimeTimeoutIsNever(timeout))
        return 0;
    Now now = clockNow();
    return !laterThan(timeout->seconds, timeout->milliseconds, now.seconds, now.milliseconds);
}

/* TimeTimeoutHasExpiredRelative - a is not later than b */
int32_t TimeTimeoutHasExpiredRelative(const TimeTimeoutO* a, const TimeTimeoutO* b) {
    if (a == nullptr || isNever(a) || b == nullptr)
        return 0;
    if (isNever(b))
        return 1;
    return !laterThan(a->seconds, a->milliseconds, b->seconds, b->milliseconds);
}

/* TimeTimeoutLeft - milliseconds from now until the time-out, 0 when past */
int32_t TimeTimeoutLeft(const TimeTimeoutO* timeout) {
    if (timeout == nullptr)
        return -1;
    Now now = clockNow();
    int64_t left = (int64_t(timeout->seconds) - now.seconds) * 1000 +
                   (int64_t(timeout->milliseconds) - now.milliseconds);
    /* A time-out more than 24 days ahead does not fit 32 bits; wrapping would make it look
     * expired (or arbitrarily near), so it is held at the largest value instead. */
    return int32_t(std::clamp<int64_t>(left, 0, INT32_MAX));
}

/* TimeTimeoutLeftRelative - milliseconds from b until a, 0 when past */
int32_t TimeTimeoutLeftRelative(const TimeTimeoutO* a, const TimeTimeoutO* b) {
    if (a == nullptr || b == nullptr) {
        ModuleTrace(3, 1, TRACE_LIBNORMAL, "Timeout -1 - invalid timeout pointer");
        return -1;
    }
    int64_t seconds = int64_t(a->seconds) - b->seconds;
    if (seconds > kMaxDifferenceSeconds) {
        ModuleTrace(4, 1, TRACE_LIBNORMAL, "Timeout -1 - timeout difference: %ld - %ld", long(a->seconds),
                    long(b->seconds));
        return -1;
    }
    int64_t left = seconds * 1000 + (int64_t(a->milliseconds) - b->milliseconds);
    return left < 0 ? 0 : int32_t(left);
}

/* TimeSetTimeval - the interval from now until the time-out, (0, 0) when not ahead */
int32_t TimeSetTimeval(struct timeval* out, const TimeTimeoutO* timeout) {
    if (out == nullptr || timeout == nullptr)
        return 0;
    Now now = clockNow();
    setTimeval(out, timeout, now.seconds, now.milliseconds);
    return 1;
}

/* TimeSetTimevalRelative - the interval from b until a */
int32_t TimeSetTimevalRelative(struct timeval* out, const TimeTimeoutO* a, const TimeTimeoutO* b) {
    if (out == nullptr || a == nullptr || b == nullptr)
        return 0;
    setTimeval(out, a, b->seconds, b->milliseconds);
    return 1;
}

/* TimeNowAsInt64 - milliseconds since 1970 */
int64_t TimeNowAsInt64(void) {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    return int64_t(tv.tv_sec) * 1000 + int64_t(tv.tv_usec) / 1000;
}

/* ===== Server time ===== */

/* TarnTime - the server time in seconds, when an offset is known */
int32_t TarnTime(int32_t* out) {
    const unsigned char* area = validArea();
    if (area == nullptr)
        return 0;
    if (out != nullptr)
        *out = int32_t(serverNowMilliseconds(area) / 1000);
    return 1;
}

/* TarnTimeAsInt64 - the server time in milliseconds, when an offset is known */
int32_t TarnTimeAsInt64(int64_t* out) {
    const unsigned char* area = validArea();
    if (area == nullptr)
        return 0;
    if (out != nullptr)
        *out = serverNowMilliseconds(area);
    return 1;
}

/* TarnTimeGetSource - a copy of the time server's name, when an offset is known */
int32_t TarnTimeGetSource(char** out) {
    const unsigned char* area = validArea();
    if (area == nullptr || out == nullptr)
        return 0;
    const char* name = reinterpret_cast<const char*>(area + TIME_AREA_SOURCE_AT);
    size_t length = strnlen(name, TIME_AREA_SOURCE_SIZE - 1);
    char* copy = static_cast<char*>(MemAllocateFromPool(int64_t(length) + 1, MemGetDefaultPoolId()));
    if (copy == nullptr)
        return 0;
    memcpy(copy, name, length);
    *out = copy;
    return 1;
}

/* ===== Module ===== */

int32_t TimeInitialize(void) {
    ObjTemplateT* t = nullptr;
    return ObjTemplateCreateInternal(&t, int32_t(sizeof(TimeTimeoutO)), TIME_TIMEOUT_MAGIC,
                                     TIME_TIMEOUT_FORMAT, nullptr) &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(TimeOffsetO)), TIME_OFFSET_MAGIC, TIME_OFFSET_FORMAT,
                                     nullptr);
}

int32_t TimeInitializeThread(HvContextT*) {
    return 1;
}

void TimeReleaseThread(HvContextT*) {}
