// Time sync between real machines of the lab: m1 is the time server, m2 runs its whole tree
// five seconds ahead under faketime and takes m1 as its source when m1 adds it as a client;
// m3 is a second server whose log daemon stores m2's notices and m2's coming up. Answers forged by other
// processes move nothing; a silent time server leaves the stored offset in force and is
// reported once. The rules of the measurement are checked on their own in a table.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hv/bytes.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "netmachines.h"

#include "../pmgrtime.h"

namespace {

using namespace std::chrono_literals;

/* ---- The measurement's rules ---- */

TEST(TimeSyncRules, OffsetsAveragesAndTheThreshold) {
    /* round trip 200 ms, server time 1000000, arrival 1000500 */
    EXPECT_EQ(TimeSyncOffset(1000500, 1000300, 1000000), 400);
    /* an odd round trip halves toward zero */
    EXPECT_EQ(TimeSyncOffset(1000, 999, 0), 1000);
    EXPECT_EQ(TimeSyncOffset(999, 1000, 0), 999);
    struct Average {
        std::vector<int64_t> values;
        int64_t expected;
    } averages[] = {{{10, 12, 11, 9, 13}, 11},
                    {{-3, -4}, -3},
                    {{7}, 7},
                    {{INT64_MAX, INT64_MAX}, INT64_MAX},
                    {{INT64_MIN, INT64_MIN, INT64_MIN}, INT64_MIN}};
    for (const Average& a : averages)
        EXPECT_EQ(TimeSyncAverage(a.values.data(), int32_t(a.values.size())), a.expected);
    EXPECT_EQ(TimeSyncAverage(nullptr, 0), 0);
    struct Threshold {
        int64_t stored, average, threshold;
        int32_t within;
    } thresholds[] = {{5000, 4000, 1000, 1},
                      {5000, 3999, 1000, 0},
                      {-500, 500, 1000, 1},
                      {-500, 501, 1000, 0},
                      {INT64_MIN, INT64_MAX, 1000, 0}};
    for (const Threshold& t : thresholds)
        EXPECT_EQ(TimeSyncWithinThreshold(t.stored, t.average, t.threshold), t.within)
            << t.stored << " " << t.average;
}

/* ---- The log of m3 ---- */

/* loggedCount - the records of m3's log daemon whose text is the text */
size_t loggedCount(const std::string& home, const std::string& text) {
    size_t n = 0;
    for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home))
        n += r.text == text;
    return n;
}

/* ---- Probes ---- */

struct Area {
    bool read = false;
    int64_t offset = 0;
    int valid = 0;
    std::string source;
};

/* area - the time area of the machine, read by a process that joins it */
Area area(nettest::NetMachine& m, const std::string& scratch) {
    std::string out = scratch + "/area-" + m.Name();
    unlink(out.c_str());
    int pid = m.Spawn([out] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "time probe", PROC_TAG_VIEWER, 1,
                                PROC_TAG_END))
            return 10;
        /* The block may be handed over after the start: the wait loop takes it. */
        hvtest::WaitFor(
            [] {
                TimeTimeoutO* wait = nullptr;
                TimeCreateAndSetTimeout(&wait, 0, 100);
                MsgWaitPollWithTimeout(wait);
                ObjRelease(&wait);
                return ProcGetTarnTimeArea() != nullptr;
            },
            10s);
        auto* a = static_cast<const unsigned char*>(ProcGetTarnTimeArea());
        if (a == nullptr)
            return 11;
        std::string source(reinterpret_cast<const char*>(a + TIME_AREA_SOURCE_AT));
        hvtest::WriteFile(out, std::to_string(int64_t(hv::GetLe64(a + TIME_AREA_OFFSET_AT))) + " " +
                                   std::to_string(hv::GetLe32(a + TIME_AREA_VALID_AT)) + " " + source + "\n");
        ProcCleanup(0);
        return 0;
    });
    Area result;
    int status = hvtest::WaitExit(pid, 30s);
    if (status != 0) {
        result.source = "probe status " + std::to_string(status);
        return result;
    }
    std::istringstream in(hvtest::ReadFile(out));
    result.read = bool(in >> result.offset >> result.valid);
    in >> result.source; /* none while the area holds no source */
    return result;
}

bool nearFive(const Area& a) {
    return a.read && a.valid == 1 && a.source == "m1" && std::llabs(a.offset - 5000) <= 50;
}

/* ask - from a process on the machine, one message to process 1 of another; waits for the
 * answer type when one is given and notes "<label> <first field>" */
int ask(nettest::NetMachine& from, const std::string& to, int32_t type, std::function<void*()> body,
        int32_t answer, const std::string& notes, const std::string& label) {
    bool local = to == from.Name(); /* the local machine is id 1, never listed */
    int pid = from.Spawn([=] {
        if (!nettest::JoinMachine("time prober") || (!local && nettest::WaitMachineId(to, 60s) == 0))
            return 10;
        MsgAddressO* address = nullptr;
        if (!MsgCreateAddress(&address, to.c_str(), 1))
            return 11;
        void* made = body();
        int sent = MsgSendObject(address, type, made);
        ObjRelease(&made);
        ObjRelease(&address);
        if (answer != 0) {
            MsgMessageO* reply = hvtest::AwaitMessage(answer, 30s);
            auto* accepted = reply != nullptr ? static_cast<int32_t*>(reply->body) : nullptr;
            hvtest::AppendLine(notes,
                               label + " " + (accepted != nullptr ? std::to_string(*accepted) : "none"));
            ObjRelease(&reply);
        }
        ProcCleanup(sent ? 0 : 12);
        return 13;
    });
    return hvtest::WaitExit(pid, 90s);
}

void* becomeClientBody() {
    struct Body {
        void* object;
    }* body = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&body), int32_t(sizeof(Body)),
                      PMGR_BECOME_CLIENT_REQUEST_MAGIC, "o;", nullptr, MemGetDefaultPoolId());
    return body;
}

/* forgedAnswer - an answer that would set a one-hour offset if it were believed */
void* forgedAnswer() {
    PmgrUtcRequestO* answer = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&answer), int32_t(sizeof(PmgrUtcRequestO)),
                      PMGR_UTC_REQUEST_MAGIC, PMGR_UTC_REQUEST_FORMAT, nullptr, MemGetDefaultPoolId());
    int64_t now = TimeNowAsInt64();
    answer->sendTime = now;
    answer->serverTime = now - 3600000;
    answer->results = ListNewFromPool(OBJ_INT64_MAGIC, MemGetDefaultPoolId());
    for (int i = 0; i < 10; ++i) {
        ObjInt64O* item = ObjInt64New(3600000);
        ListAddLastItem(answer->results, item);
        ObjRelease(&item);
    }
    answer->source = StrDuplicateIntoPool("m1", MemGetDefaultPoolId());
    return answer;
}

std::string stashed(nettest::NetMachine& m) {
    return hvtest::ReadFile(m.File("config/timeserver.cfg"));
}

/* offsetStored - "Offset From Server" of the machine's timeserver.cfg, or a huge value */
int64_t offsetStored(nettest::NetMachine& m) {
    std::string text = stashed(m);
    size_t at = text.find("Offset From Server=");
    return at == std::string::npos ? INT64_MAX : std::stoll(text.substr(at + 19));
}

/* timeTrace - the time service's lines of a machine's process-manager traces */
std::string timeTrace(nettest::NetMachine& m) {
    std::istringstream in(m.PmgrTrace());
    std::string lines;
    for (std::string line; std::getline(in, line);)
        if (line.find("PMGRTIME") != std::string::npos)
            lines += line + "\n";
    return lines;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(TimeSyncLab, AClientFiveSecondsAheadTakesItsServersTimeAndKeepsItWhenTheServerFallsSilent) {
    nettest::NetLab lab(3);
    ASSERT_TRUE(lab.Ok()) << lab.Error();

    nettest::NetMachineOptions o1("m1"), o2("m2"), o3("m3");
    o3.programs = hvtest::LogDaemonPrograms();
    o3.procmgr = hvtest::LogDaemonStartOfDay(1);
    const char* asan = getenv("ASAN_OPTIONS");
    o2.environment = {
        {"LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"},
        {"FAKETIME", "+5s"},
        {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
        {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
    nettest::NetMachine m1(lab, 0, o1), m2(lab, 1, o2), m3(lab, 2, o3);
    ASSERT_TRUE(m1.Ok() && m2.Ok() && m3.Ok());
    hvtest::WriteFile(m1.File("config/timeserver.cfg"), "[Time Synch]\nAm Time Server=true\n");
    hvtest::WriteFile(m3.File("config/timeserver.cfg"), "[Time Synch]\nAm Time Server=true\n");
    hvtest::WriteFile(m2.File("config/timeserver.cfg"),
                      "[Time Synch]\nSynchronization refresh frequency=2\n");
    hvtest::WriteFile(m2.File("config/security.cfg"),
                      "[Security]\nDisabled=true\nAllow addition as client=true\n");
    hvtest::WriteFile(m2.File("config/servers.cfg"), "[ostrale servers]\nall servers=m3\n");
    const std::string logHome = m3.File("");
    hvtest::PrepareLogDaemonHome(logHome);
    ASSERT_TRUE(m3.Start());
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(logHome); }, 30s));
    ASSERT_TRUE(m1.Start());
    ASSERT_TRUE(m2.Start());

    /* Without a source m2 knows no time. */
    Area before = area(m2, lab.Dir());
    EXPECT_TRUE(before.read && before.valid == 0) << before.source;

    std::string notes = lab.Dir() + "/probe.notes";
    ASSERT_EQ(ask(m1, "m2", PMGR_BECOME_CLIENT_REQUEST_MSG, becomeClientBody, PMGR_BECOME_CLIENT_RESPONSE_MSG,
                  notes, "join"),
              0);
    ASSERT_EQ(hvtest::LinesStartingWith(notes, "join"), std::vector<std::string>{"join 1"});
    auto joined = std::chrono::steady_clock::now();
    EXPECT_NE(stashed(m2).find("Source Time Server=m1"), std::string::npos) << stashed(m2);
    Area measured;
    ASSERT_TRUE(hvtest::WaitFor([&] { return nearFive(measured = area(m2, lab.Dir())); }, 10s))
        << measured.offset << " " << measured.valid << " " << measured.source << "\n"
        << timeTrace(m2);
    EXPECT_LE(std::chrono::steady_clock::now() - joined, 3s)
        << "one refresh of 2 s, and the probe's own time";
    EXPECT_LE(std::llabs(offsetStored(m2) - 5000), 50) << stashed(m2);
    EXPECT_NE(stashed(m2).find("Source of offset=m1"), std::string::npos);

    /* One-hour answers from processes that are not m1's process manager move nothing. */
    ASSERT_EQ(ask(m2, "m2", PMGR_UTC_RESPONSE_MSG, forgedAnswer, 0, notes, "forged"), 0);
    ASSERT_EQ(ask(m1, "m2", PMGR_UTC_RESPONSE_MSG, forgedAnswer, 0, notes, "forged"), 0);
    ASSERT_TRUE(hvtest::WaitFor([&] { return count(m2.PmgrTrace(), "Dropping a time answer") >= 2; }, 20s));
    std::string traceBefore = m2.PmgrTrace();
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return count(m2.PmgrTrace(), "Have gathered all time delta requests") >
                   count(traceBefore, "Have gathered all time delta requests");
        },
        10s));
    EXPECT_TRUE(nearFive(measured = area(m2, lab.Dir()))) << measured.offset;
    EXPECT_LE(std::llabs(offsetStored(m2) - 5000), 50) << stashed(m2);

    /* A second server joining only checks that its time agrees with the time server's. */
    ASSERT_EQ(ask(m3, "m2", PMGR_BECOME_CLIENT_REQUEST_MSG, becomeClientBody, PMGR_BECOME_CLIENT_RESPONSE_MSG,
                  notes, "second join"),
              0);
    EXPECT_EQ(hvtest::LinesStartingWith(notes, "second join"), std::vector<std::string>{"second join 1"});
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return m2.PmgrTrace().find("Server is within time difference threshold") != std::string::npos;
        },
        20s))
        << timeTrace(m2);
    EXPECT_NE(m2.PmgrTrace().find("Will check time consistency between servers 'm1' and 'm3'"),
              std::string::npos);
    EXPECT_NE(stashed(m2).find("Source Time Server=m1"), std::string::npos);
    EXPECT_TRUE(nearFive(measured = area(m2, lab.Dir()))) << measured.offset;

    /* m1 silent for m2; m2 restarted measures every 40 s, so the 30-second alarm fires. */
    std::string m1Address = lab.Address(0);
    for (const std::string& rule :
         {std::string("add table inet hvtime"),
          std::string("add chain inet hvtime in { type filter hook input priority 0 ; }"),
          std::string("add chain inet hvtime out { type filter hook output priority 0 ; }"),
          "add rule inet hvtime in ip saddr " + m1Address + " drop",
          "add rule inet hvtime out ip daddr " + m1Address + " drop"}) {
        std::vector<std::string> command = {"nft"};
        std::istringstream words(rule);
        for (std::string w; words >> w;)
            command.push_back(w);
        ASSERT_EQ(lab.Exec(1, command).status, 0) << rule;
    }
    std::string ts = stashed(m2);
    const std::string every2 = "Synchronization refresh frequency=2\n";
    size_t at = ts.find(every2);
    ASSERT_NE(at, std::string::npos);
    ts.replace(at, every2.size(), "Synchronization refresh frequency=40\n");
    hvtest::WriteFile(m2.File("config/timeserver.cfg"), ts);
    ASSERT_TRUE(m2.Stop());
    ASSERT_TRUE(m2.Start());
    EXPECT_TRUE(nearFive(measured = area(m2, lab.Dir())))
        << "the stored offset, before any answer: " << measured.offset << " " << measured.source;
    const std::string silent = "Time server for 'm2' is not responding!";
    EXPECT_TRUE(hvtest::WaitFor([&] { return loggedCount(logHome, silent) > 0; }, 45s));
    /* The next measurement goes unanswered too: still one notice. */
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return count(m2.PmgrTrace(), "Time server failed to respond!") >= 2; }, 60s));
    EXPECT_EQ(loggedCount(logHome, silent), 1u);
    /* m3's network manager told its log daemon of m2, which logs it on a message to itself. */
    hvtest::WaitFor([&] { return loggedCount(logHome, "Machine 'm2' has come up") >= 1; }, 30s);
    EXPECT_GE(loggedCount(logHome, "Machine 'm2' has come up"), 1u);
    EXPECT_TRUE(nearFive(measured = area(m2, lab.Dir()))) << measured.offset;

    /* m1 heard again: the next measurement is answered. */
    ASSERT_EQ(lab.Exec(1, {"nft", "delete", "table", "inet", "hvtime"}).status, 0);
    std::string healed = m2.PmgrTrace();
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return count(m2.PmgrTrace(), "Have gathered all time delta requests") >
                   count(healed, "Have gathered all time delta requests");
        },
        60s));
    EXPECT_TRUE(nearFive(measured = area(m2, lab.Dir())));
}

} // namespace
