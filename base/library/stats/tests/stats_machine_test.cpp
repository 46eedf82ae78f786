// The statistics client on a running machine with the stand-in statistics manager (process 9):
// every announce result, a stray task return passed on to others, and ten thousand posts that
// arrive in order while the object count stays flat (one envelope is reused).
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "coretest.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "plugin/plgdata.h"
#include "reports/repfields.h"
#include "reports/repvalues.h"
#include "standin_statsmgr.h"
#include "stats/statconnect.h"
#include "stats/statrecords.h"

namespace {

ListO* statFields() {
    ListO* fields = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    for (auto [name, type] : {std::pair{"SEQ", REP_TYPE_INTEGER}, std::pair{"DRIVE", REP_TYPE_STRING}}) {
        RepFieldO* f = nullptr;
        if (ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId()) != 1)
            return fields;
        f->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        f->type = type;
        f->characters = 8;
        ListPushLastItem(fields, &f);
    }
    return fields;
}

/* ---- On a machine with the stand-in statistics manager ---- */

std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* The requester: one announce per knob setting the test wrote into knobs.<n>, then posts. */
int requester() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Stats requester", PROC_TAG_TRACE_FILE,
                            "stats-requester.log", PROC_TAG_END))
        return 20;
    if (StatsConnect() != 1)
        return 21;
    ListO* fields = statFields();
    const char* home = getenv("HVHOME");
    for (int n = 1;; n++) {
        std::string knobs = hvtest::ReadFile(std::string(home) + "/knobs." + std::to_string(n));
        if (knobs.empty())
            break;
        hvtest::SetStandinStatsKnobs(home, knobs);
        int32_t id = -5;
        int32_t result = StatAnnounceRecords(&id, fields, "drives", "srv1", 50);
        note("announce " + std::to_string(n) + " " + std::to_string(result) + " " + std::to_string(id));
    }
    RepRecordO* record = RepMakeBlankRecord(fields, 0);
    auto* seq = static_cast<RepRecordFieldO*>(record->values->first->item);
    int32_t before = 0;
    for (int i = 0; i < 10000; i++) {
        static_cast<ObjIntegerO*>(seq->value)->value = i;
        if (StatPostRecord(77, record, "drives", "srv1") != 1)
            return 22;
        if (i == 9)
            before = ObjCount();
    }
    auto* envelope =
        static_cast<StatPostRecordO*>(static_cast<PlgDataT*>(ContextGetPluginData())->statsEnvelope);
    note("objects " + std::to_string(ObjCount() - before));
    note(std::string("envelope ") +
         (envelope->record == nullptr && envelope->table == nullptr && envelope->server == nullptr
              ? "empty"
              : "holds"));
    ObjRelease(&record);
    ObjRelease(&fields);
    ProcCleanup(0);
    return 99;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "statsmgr")
            _exit(hvtest::RunStandinStatsManager(role.id));
    }
};
RoleHook gRoleHook;

TEST(StatsOnMachine, AnnounceResultsAndTenThousandPostsInOrder) {
    hvtest::MachineOptions options;
    options.programs = hvtest::StandinStatsManagerProgram();
    options.procmgr = hvtest::StandinStatsManagerStartOfDay();
    options.roles = {"statsmgr"};
    hvtest::Machine machine(options);
    ASSERT_TRUE(machine.IpcReady());
    machine.home.write("config/reports.cfg", "[Reports]\nEnableStatsCollection=true\n");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"answer refuse\n", "3 -5"},
        {"answer bad-body\n", "0 -5"},
        {"answer accept 77\nstray-return 4242\n", "1 77"},
        {"answer accept 78\n", "1 78"},
    };
    for (size_t i = 0; i < cases.size(); i++)
        machine.home.write("knobs." + std::to_string(i + 1), cases[i].first);
    gNotes = machine.home.file("notes.log");
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    EXPECT_EQ(0, hvtest::WaitExit(hvtest::StartChild(requester), std::chrono::seconds(120)))
        << hvtest::ReadFile(gNotes);
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "announce " + std::to_string(i + 1) + " "),
                  std::vector<std::string>{"announce " + std::to_string(i + 1) + " " + cases[i].second});
    // A task return comes from a process manager: the stray one the service sent itself was
    // dropped before any handler saw it, and the announce went on to its own answer.
    const std::string requesterTrace = hvtest::TraceTextIn(machine.home.path(), "stats-requester");
    EXPECT_NE(requesterTrace.find("Ignoring PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG from "), std::string::npos)
        << requesterTrace;
    EXPECT_NE(requesterTrace.find(": sender not entitled to it"), std::string::npos);
    EXPECT_EQ(requesterTrace.find("Seen task return msg that is not for me (want 2, was 4242)"),
              std::string::npos);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "objects "), std::vector<std::string>{"objects 0"});
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "envelope "), std::vector<std::string>{"envelope empty"});
    EXPECT_EQ(hvtest::StandinStatsReceived(machine.home.path(), "announce "),
              std::vector<std::string>(cases.size(), "announce drives srv1 2 50"));
    std::vector<std::string> posts;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            posts = hvtest::StandinStatsReceived(machine.home.path(), "post ");
            return posts.size() >= 10000;
        },
        std::chrono::seconds(60)))
        << posts.size();
    ASSERT_EQ(posts.size(), 10000u);
    for (int i = 0; i < 10000; i++)
        ASSERT_EQ(posts[size_t(i)], "post 77 drives srv1 " + std::to_string(i));
}

} // namespace
