/*
 * NAME
 *      unique - 32-byte unique ids and session ids
 *
 * DESCRIPTION
 *      Ids are made without any central authority, so the creating machine's address, the
 *      time, a random number, the process id and a per-process sequence together make the
 *      base unique. The address is looked up once at module start: a process without a
 *      usable address must not start, since its ids could collide with another machine's.
 *
 *      Every field is read and written through get/put helpers in little-endian order, so
 *      the 32 bytes are the same on every machine that stores or receives them.
 *
 *      The text form always has room for the widest value: phase and sub-phase are written
 *      as their four 16-bit hexadecimal digits, and the session part is shown whenever any
 *      of its bytes is set, so that UniqueFromString gives back exactly the id that
 *      UniqueToString printed.
 *
 * LAYOUT (every field little-endian)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     IPv4 address, first octet most significant (byte 0 = last octet)
 *      4       4     creation time, seconds since 1970
 *      8       4     rand()
 *      12      4     operating-system process id
 *      16      4     per-process sequence, from 0
 *      20      4     job id (0 in a plain id)
 *      24      4     instance
 *      28      2     phase, signed
 *      30      2     sub-phase, signed
 *
 * TEXT FORM
 *      OFFSET  SIZE  DESCRIPTION
 *      0       40    the 20 base bytes, two lower-case hexadecimal digits each
 *      40      1     blank                      (only when the session part is not zero)
 *      41      8     job id, "%08x"
 *      49      1     blank
 *      50      8     instance, "%08x"
 *      58      1     blank
 *      59      4     phase, "%04x" of its 16 bits
 *      63      1     blank
 *      64      4     sub-phase, "%04x" of its 16 bits
 *
 * DIAGNOSTICS
 *      UniqueInitialize writes its refusal to standard error, because tracing may not be
 *      set up yet and the context start-up stops on it.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/context.h"
#include "core/net.h"
#include "core/procbase.h"
#include "core/unique.h"
#include "modules.h"
#include "hv/bytes.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("UNIQUE")

namespace {

constexpr int kIpAt = 0;
constexpr int kTimeAt = 4;
constexpr int kRandomAt = 8;
constexpr int kProcessAt = 12;
constexpr int kSequenceAt = 16;
constexpr int kJobAt = 20;
constexpr int kInstanceAt = 24;
constexpr int kPhaseAt = 28;
constexpr int kSubPhaseAt = 30;

constexpr size_t kBaseTextLength = 2 * UNIQUE_BASE_SIZE;
constexpr size_t kSessionTextLength = 68;
/* Blanks of the session text and where each number starts and how many digits it has. */
constexpr size_t kBlankAt[] = {40, 49, 58, 63};
struct TextField {
    size_t at;
    size_t digits;
};
constexpr TextField kJobText = {41, 8};
constexpr TextField kInstanceText = {50, 8};
constexpr TextField kPhaseText = {59, 4};
constexpr TextField kSubPhaseText = {64, 4};

static_assert(sizeof(UniqueT) == UNIQUE_SIZE, "a unique id is exactly 32 bytes");
static_assert(UNIQUE_TEXT_SIZE == kSessionTextLength + 1, "the text size holds the longest form");
static_assert(sizeof(((ContextUniqueT*)nullptr)->text) >= UNIQUE_TEXT_SIZE, "context text buffer too small");

/* Per-process state: the machine's address, the sequence and whether rand() is seeded. */
uint32_t gMachineAddress = 0;
uint32_t gSequence = 0;
bool gSeeded = false;

uint32_t get32(const UniqueT* id, int at) {
    return hv::GetLe32(id->bytes + at);
}

void put32(UniqueT* id, int at, uint32_t value) {
    hv::PutLe32(id->bytes + at, value);
}

uint16_t get16(const UniqueT* id, int at) {
    return hv::GetLe16(id->bytes + at);
}

void put16(UniqueT* id, int at, uint16_t value) {
    hv::PutLe16(id->bytes + at, value);
}

/* The 16-bit signed fields sign-extended to 32 bits. */
int32_t getSigned16(const UniqueT* id, int at) {
    return int32_t(int16_t(get16(id, at)));
}

bool isZero(const UniqueT* id, int from, int to) {
    for (int i = from; i < to; ++i)
        if (id->bytes[i] != 0)
            return false;
    return true;
}

int32_t sign(int32_t value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

/* Lexicographic order of the first `length` bytes, as unsigned values. */
int32_t compareBytes(const UniqueT* a, const UniqueT* b, size_t length) {
    return sign(memcmp(a->bytes, b->bytes, length));
}

/* A null id sorts before every id, so that sorting tolerates holes. */
bool nullOrder(const UniqueT* a, const UniqueT* b, int32_t* result) {
    if (a != nullptr && b != nullptr)
        return false;
    *result = a == b ? 0 : (a == nullptr ? -1 : 1);
    return true;
}

int32_t numberCompare(const UniqueT* a, const UniqueT* b, int at) {
    return sign(int32_t(get32(a, at) - get32(b, at)));
}

bool usable(const UniqueT* id) {
    return id != nullptr && !UniqueIsInvalid(id);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

uint32_t parseHex(const char* text, TextField field) {
    uint32_t value = 0;
    for (size_t i = 0; i < field.digits; ++i)
        value = (value << 4) | uint32_t(hexValue(text[field.at + i]));
    return value;
}

bool isBlankPosition(size_t at) {
    for (size_t blank : kBlankAt)
        if (blank == at)
            return true;
    return false;
}

/* Only the exact 40- or 68-character shapes are ids; anything else is refused whole. */
bool wellFormed(const char* text, size_t length) {
    if (length != kBaseTextLength && length != kSessionTextLength)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (isBlankPosition(i)) {
            if (text[i] != ' ')
                return false;
        } else if (hexValue(text[i]) < 0) {
            return false;
        }
    }
    return true;
}

} // namespace

/* UniqueInitialize - find and keep the machine's address. */
extern "C" int32_t UniqueInitialize(void) {
    NetAddressT local;
    memset(&local, 0, sizeof local);
    if (!NetGetLocalHostAddress(&local)) {
        fputs("Unique seeding failed - can't get hostname\n", stderr);
        return 0;
    }
    uint32_t address = NetGetIpAddress(&local);
    if (address == 0) {
        fputs("Unique seeding failed, invalid IP address\n", stderr);
        return 0;
    }
    gMachineAddress = address;
    return 1;
}

extern "C" int32_t UniqueInitializeThread(HvContextT* context) {
    (void)context;
    return 1;
}

extern "C" void UniqueReleaseThread(HvContextT* context) {
    (void)context;
}

/* UniqueCreate - make a new plain id. */
extern "C" int32_t UniqueCreate(UniqueT* id) {
    if (id == nullptr)
        return 0;
    if (gMachineAddress == 0)
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to get IP address of machine");
    memset(id->bytes, 0, sizeof id->bytes);
    const time_t now = time(nullptr);
    if (!gSeeded) {
        srand(unsigned(now));
        gSeeded = true;
    }
    put32(id, kIpAt, gMachineAddress);
    put32(id, kTimeAt, uint32_t(now));
    put32(id, kRandomAt, uint32_t(rand()));
    put32(id, kProcessAt, uint32_t(ProcGetRealId()));
    put32(id, kSequenceAt, gSequence++);
    return 1;
}

/* UniqueCreateSessionId - make a new id and give it a session part. */
extern "C" int32_t UniqueCreateSessionId(UniqueT* id, uint32_t jobId, uint32_t instance, int32_t phase) {
    if (!UniqueCreate(id))
        return 0;
    put32(id, kJobAt, jobId);
    put32(id, kInstanceAt, instance);
    put16(id, kPhaseAt, uint16_t(phase));
    return 1;
}

extern "C" int32_t UniqueInvalidate(UniqueT* id) {
    if (id != nullptr)
        memset(id->bytes, 0, sizeof id->bytes);
    return 0;
}

extern "C" int32_t UniqueIsInvalid(const UniqueT* id) {
    return id == nullptr || isZero(id, 0, UNIQUE_SIZE) ? 1 : 0;
}

extern "C" int32_t UniqueCompare(const UniqueT* a, const UniqueT* b) {
    int32_t result;
    if (nullOrder(a, b, &result))
        return result;
    return compareBytes(a, b, UNIQUE_SIZE);
}

extern "C" int32_t UniqueBaseCompare(const UniqueT* a, const UniqueT* b) {
    int32_t result;
    if (nullOrder(a, b, &result))
        return result;
    return compareBytes(a, b, UNIQUE_BASE_SIZE);
}

extern "C" int32_t UniqueJobCompare(const UniqueT* a, const UniqueT* b) {
    int32_t result;
    if (nullOrder(a, b, &result))
        return result;
    result = compareBytes(a, b, UNIQUE_BASE_SIZE);
    return result != 0 ? result : numberCompare(a, b, kJobAt);
}

extern "C" int32_t UniqueInstanceCompare(const UniqueT* a, const UniqueT* b) {
    int32_t result = UniqueJobCompare(a, b);
    if (result != 0 || a == nullptr || b == nullptr)
        return result;
    return numberCompare(a, b, kInstanceAt);
}

extern "C" int32_t UniqueEqual(const UniqueT* a, const UniqueT* b) {
    return a != nullptr && b != nullptr && UniqueCompare(a, b) == 0 ? 1 : 0;
}

extern "C" int32_t UniqueBaseEqual(const UniqueT* a, const UniqueT* b) {
    return a != nullptr && b != nullptr && UniqueBaseCompare(a, b) == 0 ? 1 : 0;
}

extern "C" int32_t UniqueJobEqual(const UniqueT* a, const UniqueT* b) {
    return a != nullptr && b != nullptr && UniqueJobCompare(a, b) == 0 ? 1 : 0;
}

extern "C" int32_t UniqueInstanceEqual(const UniqueT* a, const UniqueT* b) {
    return a != nullptr && b != nullptr && UniqueInstanceCompare(a, b) == 0 ? 1 : 0;
}

/* UniqueSameSessionInstance - same base, job and instance; phase and sub-phase ignored. */
extern "C" int32_t UniqueSameSessionInstance(const UniqueT* a, const UniqueT* b) {
    return a != nullptr && b != nullptr && memcmp(a->bytes, b->bytes, kPhaseAt) == 0 ? 1 : 0;
}

/* UniqueSameSessionPhase - the same session phase; the sub-phase is ignored. */
extern "C" int32_t UniqueSameSessionPhase(const UniqueT* a, const UniqueT* b) {
    return a != nullptr && b != nullptr && memcmp(a->bytes, b->bytes, kSubPhaseAt) == 0 ? 1 : 0;
}

extern "C" uint32_t UniqueGetSessionJobId(const UniqueT* id) {
    return id != nullptr ? get32(id, kJobAt) : 0;
}

extern "C" uint32_t UniqueGetSessionInstance(const UniqueT* id) {
    return id != nullptr ? get32(id, kInstanceAt) : 0;
}

extern "C" int32_t UniqueGetSessionPhase(const UniqueT* id) {
    return id != nullptr ? getSigned16(id, kPhaseAt) : 0;
}

extern "C" int32_t UniqueGetSessionSubPhase(int32_t* out, const UniqueT* id) {
    if (out == nullptr || !usable(id))
        return 0;
    *out = getSigned16(id, kSubPhaseAt);
    return 1;
}

/* UniqueGetJobId - the job id; succeeds only for an id that belongs to a job. */
extern "C" int32_t UniqueGetJobId(const UniqueT* id, uint32_t* out) {
    if (id == nullptr || out == nullptr)
        return 0;
    *out = get32(id, kJobAt);
    return *out != 0 ? 1 : 0;
}

extern "C" int32_t UniqueSetJobId(UniqueT* id, uint32_t jobId) {
    if (!usable(id))
        return 0;
    put32(id, kJobAt, jobId);
    return 1;
}

extern "C" int32_t UniqueSetSessionInstance(UniqueT* id, uint32_t instance) {
    if (!usable(id))
        return 0;
    put32(id, kInstanceAt, instance);
    return 1;
}

/* UniqueSetSessionPhase - a new phase starts again at sub-phase 0. */
extern "C" int32_t UniqueSetSessionPhase(UniqueT* id, int32_t phase) {
    if (!usable(id))
        return 0;
    put16(id, kPhaseAt, uint16_t(phase));
    put16(id, kSubPhaseAt, 0);
    return 1;
}

extern "C" int32_t UniqueIncrementSessionSubPhase(UniqueT* id) {
    if (!usable(id))
        return 0;
    put16(id, kSubPhaseAt, uint16_t(get16(id, kSubPhaseAt) + 1));
    return 1;
}

extern "C" int32_t UniqueDecode(const UniqueT* id, uint32_t out[9]) {
    if (id == nullptr || out == nullptr)
        return 0;
    if (UniqueIsInvalid(id))
        return 1;
    out[0] = get32(id, kIpAt);
    out[1] = get32(id, kTimeAt);
    out[2] = get32(id, kRandomAt);
    out[3] = get32(id, kProcessAt);
    out[4] = get32(id, kSequenceAt);
    out[5] = get32(id, kJobAt);
    out[6] = get32(id, kInstanceAt);
    out[7] = uint32_t(getSigned16(id, kPhaseAt));
    out[8] = uint32_t(getSigned16(id, kSubPhaseAt));
    return 1;
}

/* UniqueToString - the text form, in the process's buffer until the next call. */
extern "C" char* UniqueToString(const UniqueT* id) {
    char* text = gtHvContext.unique.text;
    const size_t size = sizeof gtHvContext.unique.text;
    if (id == nullptr) {
        snprintf(text, size, "(null)");
        return text;
    }
    if (UniqueIsInvalid(id)) {
        snprintf(text, size, "(invalid)");
        return text;
    }
    for (int i = 0; i < UNIQUE_BASE_SIZE; ++i)
        snprintf(text + 2 * i, size - 2 * size_t(i), "%02x", unsigned(id->bytes[i]));
    if (!isZero(id, kJobAt, UNIQUE_SIZE))
        snprintf(text + kBaseTextLength, size - kBaseTextLength, " %08x %08x %04x %04x",
                 unsigned(get32(id, kJobAt)), unsigned(get32(id, kInstanceAt)), unsigned(get16(id, kPhaseAt)),
                 unsigned(get16(id, kSubPhaseAt)));
    return text;
}

/* UniqueFromString - read a text form back; malformed text leaves out as it was. */
extern "C" int32_t UniqueFromString(UniqueT* out, const char* text) {
    if (out == nullptr || text == nullptr)
        return 0;
    const size_t length = strnlen(text, kSessionTextLength + 1);
    if (!wellFormed(text, length))
        return 0;
    UniqueT id;
    memset(&id, 0, sizeof id);
    for (size_t i = 0; i < UNIQUE_BASE_SIZE; ++i)
        id.bytes[i] = uint8_t(parseHex(text, TextField{2 * i, 2}));
    if (length == kSessionTextLength) {
        put32(&id, kJobAt, parseHex(text, kJobText));
        put32(&id, kInstanceAt, parseHex(text, kInstanceText));
        put16(&id, kPhaseAt, uint16_t(parseHex(text, kPhaseText)));
        put16(&id, kSubPhaseAt, uint16_t(parseHex(text, kSubPhaseText)));
    }
    *out = id;
    return 1;
}
