// Unique ids and session ids: the byte layout a new id gets, the session fields, the four
// depths of comparison, decoding, and the text form read back to the same bytes.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/unique.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

class Unique : public hvtest::CoreTest {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        CoreTest::SetUp();
    }
};

UniqueT fromBytes(std::initializer_list<std::pair<int, uint8_t>> set) {
    UniqueT id;
    memset(&id, 0, sizeof id);
    for (auto [at, value] : set)
        id.bytes[at] = value;
    return id;
}

std::string hex(const uint8_t* bytes, size_t count) {
    std::string out;
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

/* The machine's address as the system's resolver gives it, judged by python3. */
uint32_t resolverAddress() {
    hvtest::RunResult r = hvtest::RunProgram(
        "/usr/bin/python3",
        {"-c", "import socket,struct;"
               "print(struct.unpack('>I',socket.inet_aton(socket.gethostbyname(socket.gethostname())))[0])"});
    EXPECT_EQ(r.status, 0) << r.err;
    return uint32_t(std::stoul(r.out));
}

} // namespace

TEST_F(Unique, NewIdsCarryAddressTimePidAndSequence) {
    const uint32_t address = resolverAddress();
    const uint32_t before = uint32_t(time(nullptr));
    UniqueT first, second;
    ASSERT_EQ(UniqueCreate(&first), 1);
    ASSERT_EQ(UniqueCreate(&second), 1);
    const uint32_t after = uint32_t(time(nullptr));
    EXPECT_EQ(UniqueCreate(nullptr), 0);

    uint32_t a[9], b[9];
    ASSERT_EQ(UniqueDecode(&first, a), 1);
    ASSERT_EQ(UniqueDecode(&second, b), 1);
    EXPECT_EQ(a[0], address);
    EXPECT_GE(a[1], before);
    EXPECT_LE(a[1], after);
    EXPECT_EQ(a[3], uint32_t(getpid()));
    EXPECT_EQ(a[4], 0u); // the process's first id
    EXPECT_EQ(b[4], 1u);
    for (int i = 5; i < 9; ++i)
        EXPECT_EQ(a[i], 0u) << "session field " << i;

    // Byte 0 holds the address's last octet: the text opens with the octets reversed.
    char lead[9];
    snprintf(lead, sizeof lead, "%02x%02x%02x%02x", address & 0xff, (address >> 8) & 0xff,
             (address >> 16) & 0xff, address >> 24);
    const std::string text = UniqueToString(&first);
    EXPECT_EQ(text.size(), 40u);
    EXPECT_EQ(text.substr(0, 8), lead);
    EXPECT_EQ(UniqueEqual(&first, &second), 0);
    EXPECT_EQ(UniqueIsInvalid(&first), 0);
}

TEST_F(Unique, FieldsAreLittleEndian) {
    // 192.168.1.10 as the id of a machine with that address stores it.
    UniqueT id;
    ASSERT_EQ(UniqueFromString(&id, "0a01a8c0"
                                    "04030201"
                                    "08070605"
                                    "0c0b0a09"
                                    "100f0e0d"
                                    " 00000005 00000002 fffe 8001"),
              1);
    uint32_t out[9];
    ASSERT_EQ(UniqueDecode(&id, out), 1);
    const uint32_t expected[9] = {0xc0a8010a, 0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10,
                                  5,          2,          0xfffffffe, 0xffff8001};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], expected[i]) << "field " << i;
    EXPECT_EQ(id.bytes[0], 0x0a);
    EXPECT_EQ(id.bytes[3], 0xc0);
    EXPECT_EQ(id.bytes[28], 0xfe);
    EXPECT_EQ(id.bytes[29], 0xff);
    EXPECT_EQ(UniqueGetSessionPhase(&id), -2);
    int32_t sub = 0;
    ASSERT_EQ(UniqueGetSessionSubPhase(&sub, &id), 1);
    EXPECT_EQ(sub, -32767);
}

TEST_F(Unique, SessionIdPrintsItsSessionPart) {
    UniqueT id;
    ASSERT_EQ(UniqueCreateSessionId(&id, 5, 2, 3), 1);
    EXPECT_EQ(std::string(UniqueToString(&id)), hex(id.bytes, 20) + " 00000005 00000002 0003 0000");
    EXPECT_EQ(UniqueGetSessionJobId(&id), 5u);
    EXPECT_EQ(UniqueGetSessionInstance(&id), 2u);
    EXPECT_EQ(UniqueGetSessionPhase(&id), 3);

    // Only the low 16 bits of the phase are kept.
    ASSERT_EQ(UniqueCreateSessionId(&id, 1, 1, 0x12345), 1);
    EXPECT_EQ(UniqueGetSessionPhase(&id), 0x2345);
}

TEST_F(Unique, SessionFieldSetters) {
    UniqueT id;
    ASSERT_EQ(UniqueCreateSessionId(&id, 9, 1, 4), 1);
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(UniqueIncrementSessionSubPhase(&id), 1);
    int32_t sub = -1;
    ASSERT_EQ(UniqueGetSessionSubPhase(&sub, &id), 1);
    EXPECT_EQ(sub, 7);

    ASSERT_EQ(UniqueSetSessionPhase(&id, 6), 1); // a new phase starts at sub-phase 0
    ASSERT_EQ(UniqueGetSessionSubPhase(&sub, &id), 1);
    EXPECT_EQ(sub, 0);
    EXPECT_EQ(UniqueGetSessionPhase(&id), 6);

    id.bytes[30] = 0xff; // sub-phase 0xffff wraps to 0
    id.bytes[31] = 0xff;
    ASSERT_EQ(UniqueIncrementSessionSubPhase(&id), 1);
    ASSERT_EQ(UniqueGetSessionSubPhase(&sub, &id), 1);
    EXPECT_EQ(sub, 0);

    ASSERT_EQ(UniqueSetJobId(&id, 77), 1);
    ASSERT_EQ(UniqueSetSessionInstance(&id, 3), 1);
    uint32_t job = 0;
    EXPECT_EQ(UniqueGetJobId(&id, &job), 1);
    EXPECT_EQ(job, 77u);
    EXPECT_EQ(UniqueGetSessionInstance(&id), 3u);

    // A plain id has no job: the job id is stored but the answer is 0.
    UniqueT plain;
    ASSERT_EQ(UniqueCreate(&plain), 1);
    job = 99;
    EXPECT_EQ(UniqueGetJobId(&plain, &job), 0);
    EXPECT_EQ(job, 0u);

    // Null and invalid ids are refused and left untouched.
    UniqueT invalid;
    EXPECT_EQ(UniqueInvalidate(&invalid), 0);
    EXPECT_EQ(UniqueIsInvalid(&invalid), 1);
    EXPECT_EQ(UniqueSetJobId(&invalid, 1), 0);
    EXPECT_EQ(UniqueSetSessionInstance(&invalid, 1), 0);
    EXPECT_EQ(UniqueSetSessionPhase(&invalid, 1), 0);
    EXPECT_EQ(UniqueIncrementSessionSubPhase(&invalid), 0);
    EXPECT_EQ(UniqueIsInvalid(&invalid), 1);
    EXPECT_EQ(UniqueGetSessionSubPhase(&sub, &invalid), 0);
    EXPECT_EQ(UniqueSetJobId(nullptr, 1), 0);
    EXPECT_EQ(UniqueIncrementSessionSubPhase(nullptr), 0);
    EXPECT_EQ(UniqueGetSessionSubPhase(&sub, nullptr), 0);
    EXPECT_EQ(UniqueGetSessionJobId(nullptr), 0u);
    EXPECT_EQ(UniqueGetSessionInstance(nullptr), 0u);
    EXPECT_EQ(UniqueGetSessionPhase(nullptr), 0);
    EXPECT_EQ(UniqueGetJobId(nullptr, &job), 0);
}

TEST_F(Unique, ComparisonsAtEveryDepth) {
    const UniqueT base = fromBytes({{0, 0x10}, {19, 0x20}, {20, 1}, {24, 1}, {28, 1}, {30, 1}});
    auto with = [&](std::initializer_list<std::pair<int, uint8_t>> set) {
        UniqueT id = base;
        for (auto [at, value] : set)
            id.bytes[at] = value;
        return id;
    };
    struct Case {
        const char* what;
        UniqueT b;
        int compare, baseCompare, jobCompare, instanceCompare;
        int sameInstance, samePhase;
    } cases[] = {
        {"identical", base, 0, 0, 0, 0, 1, 1},
        {"base byte 0 larger", with({{0, 0x11}}), -1, -1, -1, -1, 0, 0},
        {"base byte 19 smaller", with({{19, 0x1f}}), 1, 1, 1, 1, 0, 0},
        {"base byte 0x80 (unsigned)", with({{5, 0x80}}), -1, -1, -1, -1, 0, 0},
        {"job larger", with({{20, 2}}), -1, 0, -1, -1, 0, 0},
        // Job 0x100 against 1: the bytes (low byte first) order it lower, the numbers higher.
        {"job as a number", with({{20, 0}, {21, 1}}), 1, 0, -1, -1, 0, 0},
        // 1 - 0x80000002 is 0x7fffffff as a 32-bit difference: positive.
        {"job by 32-bit difference", with({{20, 2}, {23, 0x80}}), -1, 0, 1, 1, 0, 0},
        {"instance smaller", with({{24, 0}}), 1, 0, 0, 1, 0, 0},
        {"instance as a number", with({{24, 0}, {25, 1}}), 1, 0, 0, -1, 0, 0},
        {"instance by 32-bit difference", with({{24, 2}, {27, 0x80}}), -1, 0, 0, 1, 0, 0},
        {"phase differs", with({{28, 2}}), -1, 0, 0, 0, 1, 0},
        {"sub-phase differs", with({{30, 9}}), -1, 0, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UniqueCompare(&base, &c.b), c.compare);
        EXPECT_EQ(UniqueCompare(&c.b, &base), -c.compare);
        EXPECT_EQ(UniqueBaseCompare(&base, &c.b), c.baseCompare);
        EXPECT_EQ(UniqueJobCompare(&base, &c.b), c.jobCompare);
        EXPECT_EQ(UniqueInstanceCompare(&base, &c.b), c.instanceCompare);
        EXPECT_EQ(UniqueEqual(&base, &c.b), c.compare == 0);
        EXPECT_EQ(UniqueBaseEqual(&base, &c.b), c.baseCompare == 0);
        EXPECT_EQ(UniqueJobEqual(&base, &c.b), c.jobCompare == 0);
        EXPECT_EQ(UniqueInstanceEqual(&base, &c.b), c.instanceCompare == 0);
        EXPECT_EQ(UniqueSameSessionInstance(&base, &c.b), c.sameInstance);
        EXPECT_EQ(UniqueSameSessionPhase(&base, &c.b), c.samePhase);
    }
    EXPECT_EQ(UniqueSameSessionInstance(&base, nullptr), 0);
    EXPECT_EQ(UniqueSameSessionPhase(nullptr, &base), 0);
    EXPECT_EQ(UniqueEqual(nullptr, &base), 0);
    EXPECT_EQ(UniqueCompare(nullptr, &base), -1);
    EXPECT_EQ(UniqueCompare(&base, nullptr), 1);
}

TEST_F(Unique, DecodeOfInvalidOrNull) {
    UniqueT invalid;
    UniqueInvalidate(&invalid);
    uint32_t out[9];
    memset(out, 0xab, sizeof out);
    EXPECT_EQ(UniqueDecode(&invalid, out), 1);
    for (uint32_t word : out)
        EXPECT_EQ(word, 0xababababu); // untouched
    EXPECT_EQ(UniqueDecode(nullptr, out), 0);
    EXPECT_EQ(UniqueDecode(&invalid, nullptr), 0);
}

TEST_F(Unique, EveryTextFormReadsBackToTheSameId) {
    UniqueT made;
    ASSERT_EQ(UniqueCreate(&made), 1);
    auto session = [&](uint8_t job0, uint8_t inst0, uint16_t phase, uint16_t sub) {
        UniqueT id = made;
        id.bytes[20] = job0;
        id.bytes[24] = inst0;
        id.bytes[28] = uint8_t(phase);
        id.bytes[29] = uint8_t(phase >> 8);
        id.bytes[30] = uint8_t(sub);
        id.bytes[31] = uint8_t(sub >> 8);
        return id;
    };
    struct Case {
        const char* what;
        UniqueT id;
        size_t length;
    } cases[] = {
        {"plain", made, 40},
        {"session, small phase", session(5, 2, 3, 7), 68},
        {"phase 0x8000", session(5, 2, 0x8000, 0), 68},
        {"phase and sub-phase 0xffff", session(1, 1, 0xffff, 0xffff), 68},
        {"all session bytes set",
         fromBytes({{0, 1},
                    {20, 0xff},
                    {21, 0xff},
                    {22, 0xff},
                    {23, 0xff},
                    {24, 0xff},
                    {25, 0xff},
                    {26, 0xff},
                    {27, 0xff}}),
         68},
        {"job 0 with an instance", session(0, 4, 0, 0), 68},
        {"job 0 with only a sub-phase", session(0, 0, 0, 1), 68},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = UniqueToString(&c.id);
        EXPECT_EQ(text.size(), c.length) << text;
        UniqueT back;
        memset(&back, 0x5a, sizeof back);
        ASSERT_EQ(UniqueFromString(&back, text.c_str()), 1) << text;
        EXPECT_EQ(memcmp(back.bytes, c.id.bytes, sizeof back.bytes), 0) << text;
    }
    // Upper-case digits are read too.
    UniqueT upper;
    ASSERT_EQ(UniqueFromString(&upper, "0A01A8C0000000000000000000000000000000FF"), 1);
    EXPECT_EQ(upper.bytes[19], 0xff);

    EXPECT_EQ(std::string(UniqueToString(nullptr)), "(null)");
    UniqueT invalid;
    UniqueInvalidate(&invalid);
    EXPECT_EQ(std::string(UniqueToString(&invalid)), "(invalid)");
}

TEST_F(Unique, MalformedTextIsRefusedAndLeavesTheIdAlone) {
    const std::string good40 = "0a01a8c0000000000000000000000000000000ff";
    const std::string good68 = good40 + " 00000005 00000002 0003 0000";
    auto replaced = [](std::string s, size_t at, char c) {
        s[at] = c;
        return s;
    };
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"empty", ""},
        {"39 characters", good40.substr(0, 39)},
        {"41 characters", good40 + " "},
        {"41 characters, a digit", good40 + "1"},
        {"67 characters", good68.substr(0, 67)},
        {"69 characters", good68 + "0"},
        {"sign-extended phase", good40 + " 00000005 00000002 ffff8000 0000"},
        {"non-hex in base", replaced(good40, 7, 'g')},
        {"blank in base", replaced(good40, 0, ' ')},
        {"no blank at 40", replaced(good68, 40, '0')},
        {"no blank at 49", replaced(good68, 49, '0')},
        {"no blank at 58", replaced(good68, 58, '0')},
        {"no blank at 63", replaced(good68, 63, '0')},
        {"non-hex in job", replaced(good68, 45, 'x')},
        {"minus in phase", replaced(good68, 59, '-')},
        {"prefix 0x in instance", replaced(replaced(good68, 50, '0'), 51, 'x')},
        {"(invalid)", "(invalid)"},
    };
    UniqueT kept;
    ASSERT_EQ(UniqueCreateSessionId(&kept, 1, 2, 3), 1);
    for (const auto& [what, text] : bad) {
        SCOPED_TRACE(what);
        UniqueT out = kept;
        EXPECT_EQ(UniqueFromString(&out, text.c_str()), 0);
        EXPECT_EQ(UniqueEqual(&out, &kept), 1);
    }
    EXPECT_EQ(UniqueFromString(nullptr, good40.c_str()), 0);
    UniqueT out = kept;
    EXPECT_EQ(UniqueFromString(&out, nullptr), 0);
    EXPECT_EQ(UniqueEqual(&out, &kept), 1);
}

TEST_F(Unique, ValueObjectsGetNewIds) {
    ObjUniqueO* plain = ObjUniqueNewInternal(nullptr);
    ObjUniqueO* session = ObjUniqueNewSessionId(5, 2, 3);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(session, nullptr);
    const UniqueT* p = reinterpret_cast<const UniqueT*>(plain->id);
    const UniqueT* s = reinterpret_cast<const UniqueT*>(session->id);
    uint32_t fields[9];
    ASSERT_EQ(UniqueDecode(p, fields), 1);
    EXPECT_EQ(UniqueIsInvalid(p), 0);
    EXPECT_EQ(fields[3], uint32_t(getpid()));
    EXPECT_EQ(fields[5], 0u);
    ASSERT_EQ(UniqueDecode(s, fields), 1);
    EXPECT_EQ(fields[3], uint32_t(getpid()));
    EXPECT_EQ(fields[5], 5u);
    EXPECT_EQ(fields[6], 2u);
    EXPECT_EQ(fields[7], 3u);
    EXPECT_EQ(UniqueBaseEqual(p, s), 0);
    ObjRelease(&plain);
    ObjRelease(&session);
}
