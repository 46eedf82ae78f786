// The event history of the real auditor with the statistics manager (process 9), whose data
// block is read after the shutdown: sixty events raised before "Stats Manager Ready" give the
// first fifty records, in order and with their time, class, name and message, once the table is
// accepted, and later events go at once; a refused table (known to the manager with another
// first field) and statistics switched off post nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "statsmgrlab.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "reports/repfields.h"
#include "stats/statconnect.h"
#include "stats/statrecords.h"

#include "avptest.h"

namespace {

using namespace std::chrono_literals;

/* holdTable - announces the events table of this machine first, with a first field of another
 * name, so that the auditor's own announce is refused */
int holdTable() {
    if (StatsConnect() != 1)
        return 20;
    ListO* fields = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    RepFieldO* f = nullptr;
    ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId());
    f->name = StrDuplicateIntoPool("HOLDER", MemGetDefaultPoolId());
    f->type = REP_TYPE_STRING;
    f->characters = 8;
    ListPushLastItem(fields, &f);
    int32_t id = 0;
    int32_t accepted = StatAnnounceRecords(&id, fields, "events", SysLocalMachineName(), 30);
    ObjRelease(&fields);
    return accepted == 1 ? 0 : 21;
}

struct Case {
    const char* what;
    bool held;         /* the events table is known to the manager with another first field */
    bool collect;      /* reports.cfg [Reports] "EnableStatsCollection" */
    const char* trace; /* how the set-up ended */
    bool posted;
};

class EventStats : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs =
            hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) + statsmgrlab::Program();
        options.procmgr = statsmgrlab::StartOfDay(2) + hvtest::StartOfDayStanza("Auditor", 1, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        mkdir(machine_->home.file("db").c_str(), 0755);
        statsmgrlab::SetDirectory(machine_->home);
        machine_->home.write("config/reports.cfg", std::string("[Reports]\nEnableStatsCollection=") +
                                                       (GetParam().collect ? "true" : "false") + "\n");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        if (GetParam().held) {
            /* The probe connects to the statistics manager only with collection on. */
            machine_->home.write("config/reports.cfg", "[Reports]\nEnableStatsCollection=true\n");
            ASSERT_EQ(avptest::RunProbe("Table holder", holdTable), 0);
        }
        ASSERT_TRUE(hvtest::WaitFor([&] { return traced("Auditor started OK"); }, 60s)) << traces();
    }

    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvavp"); }
    bool traced(const std::string& text) const { return traces().find(text) != std::string::npos; }
    size_t occurrences(const std::string& part) const {
        std::string t = traces();
        size_t n = 0;
        for (size_t at = t.find(part); at != std::string::npos; at = t.find(part, at + 1))
            ++n;
        return n;
    }
    /* raise - the events from a probe; then the wait until the auditor has taken them all */
    void raise(const std::vector<std::pair<std::string, std::string>>& events) {
        size_t before = occurrences("Doing stats notification...");
        int status = avptest::RunProbe("Raiser", [events] {
            if (!AudConnect(SysLocalMachineName()))
                return 1;
            for (const auto& [name, text] : events)
                if (!(text.empty() ? AudRaiseEventVa(name.c_str(), "Tape Library", 0, 0, nullptr, nullptr)
                                   : AudRaiseEventWithMsg(name.c_str(), "Tape Library", text.c_str())))
                    return 2;
            return 0;
        });
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return occurrences("Doing stats notification...") >= before + events.size(); }, 60s));
    }
    void ready() {
        int status = avptest::RunProbe("Stats ready", [] {
            return AudConnect(SysLocalMachineName()) &&
                           AudRaiseEventVa("Stats Manager Ready", "Stats Collection", 0, 0, nullptr, nullptr)
                       ? 0
                       : 1;
        });
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(hvtest::WaitFor([&] { return traced(GetParam().trace); }, 60s)) << traces();
    }
    /* records - the records of the events table in the manager's blocks, each "v|v|..." */
    std::vector<std::string> records() const {
        std::vector<std::string> out;
        for (const std::vector<std::string>& v :
             statsmgrlab::BlockRecords(statsmgrlab::Directory(machine_->home), "events_testhost")) {
            std::string line;
            for (const std::string& value : v)
                line += (line.empty() ? "" : "|") + value;
            out.push_back(line);
        }
        return out;
    }
    std::string statsTrace() const { return hvtest::TraceTextIn(machine_->home.path(), "hvstatsmngr"); }

    std::unique_ptr<hvtest::Machine> machine_;
};

/* valuesOf - a record's values with its time checked and replaced by "T" */
std::string valuesOf(const std::string& line) {
    std::string rest = line;
    size_t bar = rest.find('|');
    long time = atol(rest.substr(0, bar).c_str());
    return (time > 1700000000 ? "T" : "bad time " + rest.substr(0, bar)) + rest.substr(bar);
}

TEST_P(EventStats, EventsRaisedBeforeTheManagerIsReadyWaitUpToFifty) {
    std::vector<std::pair<std::string, std::string>> early;
    for (int k = 1; k <= 60; ++k)
        early.push_back({"Early " + std::to_string(k), "drive " + std::to_string(k) + " offline"});
    raise(early);
    const std::string accepted = "Accept records for table 'events'/server 'testhost' from process 8";
    EXPECT_EQ(statsTrace().find(accepted), std::string::npos);
    ready();
    raise({{"Late 1", "door open"}, {"Late 2", ""}});
    if (!GetParam().posted) {
        EXPECT_EQ(statsTrace().find(accepted), std::string::npos);
        ASSERT_TRUE(machine_->Shutdown());
        EXPECT_TRUE(records().empty());
        return;
    }
    EXPECT_NE(statsTrace().find(accepted + ", announce id 100 (4 fields, cache 50)"), std::string::npos)
        << statsTrace();
    /* Every post has left the auditor; the shutdown flushes the manager's cache. */
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return occurrences("Posted stats mngr a record for table 'events'") >= 52; }, 30s));
    ASSERT_TRUE(machine_->Shutdown());
    std::vector<std::string> got = records();
    std::vector<std::string> expected;
    for (int k = 1; k <= 50; ++k)
        expected.push_back("T|Tape Library|Early " + std::to_string(k) + "|drive " + std::to_string(k) +
                           " offline");
    expected.push_back("T|Tape Library|Late 1|door open");
    expected.push_back("T|Tape Library|Late 2|");
    std::vector<std::string> seen;
    for (const std::string& line : got)
        seen.push_back(valuesOf(line));
    EXPECT_EQ(seen, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, EventStats,
    ::testing::Values(Case{"accepted", false, true, "Post 50 deferred event history records", true},
                      Case{"refused", true, true,
                           "Stats manager refused to accept stats. Wont try to provide any", false},
                      Case{"switched off", false, false, "AudSetupEventStats: failed to connect.", false}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name;
        for (const char* c = info.param.what; *c != '\0'; ++c)
            if (isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

} // namespace
