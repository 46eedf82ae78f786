// Log records: the raw layout, formatting back, attached objects and the direct-log file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/sys.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

std::string take(char* text) {
    std::string out = text != nullptr ? text : "<absent>";
    if (text != nullptr)
        MemFree(&text);
    return out;
}

void* build(int32_t id, int32_t level, const UniqueT* session, void* object, const char* format, ...) {
    void* record = nullptr;
    va_list args;
    va_start(args, format);
    EXPECT_EQ(1, LogMessageVaBuildObject(&record, id, level, session, object, format, args));
    va_end(args);
    return record;
}

std::vector<std::string> argumentTexts(void* record) {
    const uint8_t* p = LogGetRawImage(record);
    size_t at = 11 + p[11];
    for (int i = 0; i < 3; i++)
        at += p[at];
    std::vector<std::string> out;
    int n = p[at++];
    for (int i = 0; i < n; i++) {
        out.emplace_back(reinterpret_cast<const char*>(p + at + 1), p[at] - 1);
        at += p[at];
    }
    return out;
}

TEST(Log, FormatsArgumentsByTheirType) {
    struct Case {
        const char* format;
        std::vector<std::string> args;
        const char* text;
    };
    std::string longText(300, 'x');
    void* records[] = {
        build(1, 32, nullptr, nullptr, "Copied %ld files from %s", 12L, "/home"),
        build(1, 32, nullptr, nullptr, "Done 100%%"),
        build(1, 32, nullptr, nullptr, "a %x b %d c %s", 0xbeefu, 7, "z"),
        build(1, 32, nullptr, nullptr, "%s|%s", longText.c_str(), static_cast<const char*>(nullptr)),
        // Conversions the record does not keep still take their arguments by C type, so the
        // ones after them stay in step: a double, a "*" width with its int, a long long.
        build(1, 32, nullptr, nullptr, "%5.2f then %s", 3.25, "ok"),
        build(1, 32, nullptr, nullptr, "%*d|%s|%lld|%d", 4, 9, "w", 1LL << 40, -3),
        build(1, 32, nullptr, nullptr, "%p %c %s", static_cast<void*>(longText.data()), 'q', "end"),
        // A 64-bit value for %ld keeps its low 32 bits, as a signed number.
        build(1, 32, nullptr, nullptr, "%ld", 0x1fffffffeL),
    };
    const Case cases[] = {
        {"Copied %ld files from %s", {"12", "/home"}, "Copied 12 files from /home"},
        {"Done 100%%", {"%"}, "Done 100%"},
        {"a %x b %d c %s", {"??????", "7", "z"}, "a ?????? b 7 c z"},
        {"%s|%s", {std::string(254, 'x'), "(null)"}, nullptr},
        {"%5.2f then %s", {"??????", "ok"}, "??????.2f then ok"},
        {"%*d|%s|%lld|%d", {"??????", "w", "0", "-3"}, nullptr},
        {"%p %c %s", {"??????", "??????", "end"}, "?????? ?????? end"},
        {"%ld", {"-2"}, "-2"},
    };
    static_assert(std::size(records) == std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].format);
        EXPECT_EQ(cases[i].args, argumentTexts(records[i]));
        if (cases[i].text != nullptr) {
            EXPECT_EQ(cases[i].text, take(LogGetLogString(records[i], nullptr)));
        }
        ObjRelease(&records[i]);
    }
}

TEST(Log, RawLayoutAndAccessors) {
    LogSetClass("Media");
    UniqueT session;
    ASSERT_EQ(1, UniqueCreateSessionId(&session, 4711, 2, 1));
    void* plain = build(123456, 80 | 0x80, nullptr, nullptr, "hello %s", "World");
    void* withSession = build(-5, 16, &session, nullptr, "x");
    const uint8_t* p = LogGetRawImage(plain);
    ASSERT_NE(nullptr, p);
    std::string client = SysLocalMachineName() != nullptr ? SysLocalMachineName() : "";
    EXPECT_EQ(1, p[11]);
    EXPECT_EQ(client.size() + 1, p[12]);
    EXPECT_EQ(LogGetRecordSize(plain), int(p[0] | p[1] << 8));
    EXPECT_EQ(123456, LogGetLogId(plain));
    EXPECT_EQ(80, LogGetWarnLevel(plain));
    EXPECT_TRUE(LogIsOperatorMsg(plain));
    EXPECT_FALSE(LogHasSessionId(plain));
    EXPECT_FALSE(LogHasObject(plain));
    EXPECT_EQ(0u, LogGetJobId(plain));
    EXPECT_EQ(client, take(LogGetClientString(plain)));
    EXPECT_EQ("Media", take(LogGetClassString(plain)));
    EXPECT_EQ("hello World", take(LogGetLogString(plain, "WORLD")));
    EXPECT_EQ("<absent>", take(LogGetLogString(plain, "nothere")));
    EXPECT_EQ(1, LogSetTimeStamp(plain, 1234567));
    EXPECT_EQ(1234567, LogGetTimeStamp(plain));

    const uint8_t* q = LogGetRawImage(withSession);
    EXPECT_EQ(33, q[11]);
    EXPECT_EQ(client.size() + 1, q[44]);
    EXPECT_TRUE(LogHasSessionId(withSession));
    EXPECT_EQ(4711u, LogGetJobId(withSession));
    EXPECT_EQ(-5, LogGetLogId(withSession));
    EXPECT_FALSE(LogIsOperatorMsg(withSession));
    ObjRelease(&plain);
    ObjRelease(&withSession);
    LogSetClass(nullptr);
}

TEST(Log, AttachedObjectComesBack) {
    ObjStringO* s = ObjStringNew("context text");
    void* record = build(9, 48, nullptr, s, "with %d", 3);
    EXPECT_TRUE(LogHasObject(record));
    ObjStringO* back = static_cast<ObjStringO*>(LogGetObject(record));
    ASSERT_NE(nullptr, back);
    EXPECT_STREQ("context text", back->text);
    EXPECT_EQ("with 3", take(LogGetLogString(record, nullptr)));
    ObjRelease(&back);
    ObjRelease(&record);
    ObjRelease(&s);
}

TEST(Log, TruncatedRecordIsRefused) {
    void* record = build(1, 16, nullptr, nullptr, "abc %s", "def");
    LogdMessageO* m = static_cast<LogdMessageO*>(record);
    m->data.size = 11;
    EXPECT_EQ(nullptr, LogGetRawImage(record));
    m->data.size = LogGetRecordSize(record);
    // A length field that runs past a text field's end is rejected by the walk.
    static_cast<uint8_t*>(m->data.data)[0] = 14;
    EXPECT_EQ(nullptr, LogGetLogString(record, nullptr));
    ObjRelease(&record);
}

TEST(Log, DirectLogFileHeaderAndRecords) {
    hvtest::TempHome home;
    home.write("logs", "a plain file in the way");
    LogUnsetAddress();
    EXPECT_EQ(1, LogMessage(10, 32, nullptr, "first %d", 1));
    EXPECT_EQ(1, LogMessage(11, 96, nullptr, "second %s", "two"));
    std::string file = hvtest::ReadFile(home.file("logs/direct-log"));
    ASSERT_GE(file.size(), 20u);
    EXPECT_EQ("R5GT", file.substr(0, 4));
    auto word = [&](size_t at) {
        return uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8 |
               uint32_t(uint8_t(file[at + 2])) << 16 | uint32_t(uint8_t(file[at + 3])) << 24;
    };
    EXPECT_EQ(file.size(), word(4));
    EXPECT_EQ(20u, word(8));
    EXPECT_EQ(std::string(8, '\0'), file.substr(12, 8));
    std::vector<std::string> texts;
    for (size_t at = 20; at < file.size();) {
        size_t length = uint8_t(file[at]) | uint8_t(file[at + 1]) << 8;
        ASSERT_LE(at + length, file.size());
        LogdMessageO* m = nullptr;
        ASSERT_TRUE(
            ObjCreate(&m, LogdMessageO, LOGD_MESSAGE_MAGIC, LOGD_MESSAGE_FORMAT, MemGetDefaultPoolId()));
        m->data.size = int32_t(length);
        m->data.data = MemAllocateFromPool(int32_t(length), MemGetDefaultPoolId());
        memcpy(m->data.data, file.data() + at, length);
        texts.push_back(take(LogGetLogString(m, nullptr)));
        ObjRelease(&m);
        at += length;
    }
    EXPECT_EQ((std::vector<std::string>{"first 1", "second two"}), texts);
}

TEST(Log, WarningLevelNames) {
    const std::pair<int, const char*> cases[] = {
        {16, "Background"}, {17, "Information"}, {48, "Job Message"},   {50, "Startup"},
        {80, "Warning"},    {96, "Error"},       {112, "Severe Error"}, {113, "Unknown"}};
    for (const auto& c : cases)
        EXPECT_STREQ(c.second, LogGetWarningLevelString(c.first)) << c.first;
}

} // namespace

namespace {

TEST(Log, DestinationAndLevelList) {
    MsgAddressO* given = nullptr;
    ASSERT_EQ(1, MsgCreateAddress(&given, "otherhost", 3));
    ASSERT_EQ(1, LogSetAddress(given));
    MsgAddressO* got = nullptr;
    ASSERT_EQ(1, LogGetAddress(&got));
    EXPECT_STREQ("otherhost", MsgGetMachineName(got));
    EXPECT_EQ(7, MsgGetProcessId(got));
    ObjRelease(&got);
    ObjRelease(&given);
    // The send routine takes over delivery once a log daemon address is set.
    static int calls = 0;
    LogSetSendCallback([](void* address, int32_t type, void* record) -> int32_t {
        calls += address != nullptr && type == LOGD_LOG_MSG && LogGetLogId(record) == 77;
        return 1;
    });
    EXPECT_EQ(1, LogMessage(77, 32, nullptr, "via callback"));
    EXPECT_EQ(1, calls);
    LogSetSendCallback(nullptr);
    LogUnsetAddress();
    EXPECT_EQ(0, LogGetAddress(&got));

    ListO* levels = nullptr;
    ASSERT_EQ(1, LogListWarningLevels(&levels));
    std::vector<int> values;
    int32_t count = 0;
    ListGetItemCount(levels, &count);
    for (int32_t i = 1; i <= count; i++) {
        ObjIntegerO* item = nullptr;
        ASSERT_EQ(1, ListGetNthItem(reinterpret_cast<void**>(&item), levels, i));
        values.push_back(item->value);
        ObjRelease(&item);
    }
    EXPECT_EQ((std::vector<int>{16, 32, 48, 64, 80, 96, 112, 127}), values);
    ObjRelease(&levels);
}

} // namespace

namespace {

TEST(Log, RequestCarriesTheFilter) {
    UniqueT session;
    ASSERT_EQ(1, UniqueCreateSessionId(&session, 9, 1, 1));
    ListO* classes = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    LogdRequestEntriesO* r =
        LogBuildRequest(0, "dump.log", -1, 100, -1, &session, 9, 48, classes, nullptr, 1, "disk", 1);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(-1, r->number);
    EXPECT_STREQ("dump.log", r->dumpFile);
    ASSERT_NE(nullptr, r->filter);
    EXPECT_EQ(1, r->filter->sessionGiven);
    EXPECT_EQ(1, UniqueEqual(&session, &r->filter->session));
    EXPECT_EQ(classes, r->filter->classes);
    EXPECT_EQ(nullptr, r->filter->clients);
    EXPECT_EQ(100, r->filter->startTime);
    EXPECT_EQ(-1, r->filter->endTime);
    EXPECT_STREQ("disk", r->filter->search);
    ObjRelease(&r);
    ObjRelease(&classes);
    LogdRequestEntriesO* plain =
        LogBuildRequest(0, nullptr, -1, -1, -1, nullptr, -1, 0, nullptr, nullptr, 0, nullptr, 0);
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(0, plain->filter->sessionGiven);
    EXPECT_EQ(nullptr, plain->dumpFile);
    ObjRelease(&plain);
}

} // namespace

namespace {

// Log catalogues: which ids are looked up, which file holds them, and the cache of lines.
class LogCatalogue : public hvtest::CoreTest {
protected:
    LogCatalogue() {
        traceLevel_ = TRACE_LIBVERBOSE;
        checkBlocks_ = false; /* the cache of catalogue lines outlives the test */
    }
    static std::string formatted(int32_t id) {
        void* record = build(id, 32, nullptr, nullptr, kEnglish, 12L, "/home");
        std::string text = take(LogGetLogString(record, nullptr));
        ObjRelease(&record);
        return text;
    }
    static constexpr const char* kEnglish = "Copied %ld files from %s";
    hvtest::TempHome home_;
};

TEST_F(LogCatalogue, IdsFilesAndTheCache) {
    home_.write("locale/French/logs/logs.ctl", "500 \"petit %ld %s\"\n"
                                               "100001 \"Copie de %ld fichiers depuis %s\"\n");
    home_.write("locale/French/logs/logs1099.ctl", "109900001 \"jamais %ld %s\"\n"
                                                   "109909998 \"jamais non plus %ld %s\"\n"
                                                   "109909999 \"lu %ld depuis %s\"\n");
    ASSERT_EQ(1, LogSetLocale("French"));
    const std::pair<int32_t, const char*> cases[] = {
        {500, "Copied 12 files from /home"},              /* ids up to 99999 stay English */
        {100001, "Copie de 12 fichiers depuis /home"},    /* logs.ctl */
        {100002, "Copied 12 files from /home"},           /* not in the catalogue */
        {109900001, "Copied 12 files from /home"},        /* the English-only range ... */
        {109900001 + 9997, "Copied 12 files from /home"}, /* ... to its last id */
        {109900001 + 9998, "lu 12 depuis /home"},         /* logs1099.ctl */
        {200012345, "Copied 12 files from /home"},        /* logs2000.ctl is missing */
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, formatted(c.first)) << c.first;
    EXPECT_TRUE(
        hvtest::Traced("Catalog '" + home_.file("locale/French/logs/logs2000.ctl") + "' cannot be opened!"));
    EXPECT_TRUE(hvtest::Traced("Found catalog entry for log ID of '100001'"));

    // Once read, a line is served from the cache, even with its file gone.
    ASSERT_EQ(0, unlink(home_.file("locale/French/logs/logs.ctl").c_str()));
    hvtest::TracedLines().clear();
    EXPECT_EQ("Copie de 12 fichiers depuis /home", formatted(100001));
    EXPECT_TRUE(hvtest::Traced("Found locale entry in map! (Copie de %ld fichiers depuis %s)"));
    EXPECT_FALSE(hvtest::TracedContaining("cannot be opened"));

    // Choosing the language again forgets directory and cache.
    EXPECT_EQ(0, LogSetLocale("French"));
    EXPECT_EQ("Copied 12 files from /home", formatted(100001));
}

TEST_F(LogCatalogue, EnglishNamesAndNamesWithoutCatalogue) {
    home_.write("locale/French/logs/logs.ctl", "100001 \"Copie de %ld fichiers depuis %s\"\n");
    home_.write("locale/logs/logs.ctl", "100001 \"outside %ld %s\"\n");
    for (const char* name : {"USEnglish", "ukenglish", "ENGLISH", static_cast<const char*>(nullptr)}) {
        ASSERT_EQ(1, LogSetLocale("French"));
        EXPECT_EQ(1, LogSetLocale(name)) << (name != nullptr ? name : "(null)");
        EXPECT_EQ("Copied 12 files from /home", formatted(100001));
    }
    // Only a directory right below <home>/locale names a language.
    for (const char* name : {"German", "", ".", "..", "../locale", "French/../French"}) {
        EXPECT_EQ(0, LogSetLocale(name)) << name;
        EXPECT_EQ("Copied 12 files from /home", formatted(100001)) << name;
    }
    EXPECT_TRUE(hvtest::Traced("Failed to find catalog '" + home_.file("locale/German/logs/logs.ctl") + "'"));
}

} // namespace
