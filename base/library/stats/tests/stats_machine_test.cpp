// The statistics client on a running machine with the statistics manager (process 9): the
// announce results it gives (accepted with the next announce id, refused), and ten thousand
// posts that the manager's data block holds in order while the client's object count stays flat
// (one envelope is reused).
#include <gtest/gtest.h>

#include <string.h>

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
#include "statsmgrlab.h"
#include "stats/statconnect.h"
#include "stats/statrecords.h"

namespace {

/* statFields - SEQ and DRIVE; SEQ as a primary index of the given type when one is given */
ListO* statFields(int32_t indexType = -1) {
    ListO* fields = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    for (auto [name, type] : {std::pair{"SEQ", indexType < 0 ? REP_TYPE_INTEGER : indexType},
                              std::pair{"DRIVE", int32_t(REP_TYPE_STRING)}}) {
        RepFieldO* f = nullptr;
        if (ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId()) != 1)
            return fields;
        f->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        f->type = type;
        f->characters = 8;
        f->primaryIndex = indexType >= 0 && strcmp(name, "SEQ") == 0;
        ListPushLastItem(fields, &f);
    }
    return fields;
}

/* ---- On a machine with the statistics manager ---- */

std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* The requester: the announces of the cases, noted with their results, then the posts. */
int requester() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Stats requester", PROC_TAG_TRACE_FILE,
                            "stats-requester.log", PROC_TAG_END))
        return 20;
    if (StatsConnect() != 1)
        return 21;
    ListO* fields = statFields();
    struct Case {
        const char* table;
        int32_t indexType;
    } cases[] = {{"drives", -1}, {"drives", -1}, {"labels", REP_TYPE_STRING}};
    int32_t posting = 0;
    for (size_t n = 0; n < sizeof cases / sizeof cases[0]; n++) {
        ListO* format = statFields(cases[n].indexType);
        int32_t id = -5;
        int32_t result = StatAnnounceRecords(&id, format, cases[n].table, "srv1", 50);
        note("announce " + std::to_string(n + 1) + " " + std::to_string(result) + " " + std::to_string(id));
        if (n == 0)
            posting = id;
        ObjRelease(&format);
    }
    RepRecordO* record = RepMakeBlankRecord(fields, 0);
    auto* seq = static_cast<RepRecordFieldO*>(record->values->first->item);
    int32_t before = 0;
    for (int i = 0; i < 10000; i++) {
        static_cast<ObjIntegerO*>(seq->value)->value = i;
        if (StatPostRecord(posting, record, "drives", "srv1") != 1)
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

TEST(StatsOnMachine, AnnounceResultsAndTenThousandPostsInOrder) {
    hvtest::MachineOptions options;
    options.programs = statsmgrlab::Program();
    options.procmgr = statsmgrlab::StartOfDay(1);
    hvtest::Machine machine(options);
    ASSERT_TRUE(machine.IpcReady());
    statsmgrlab::SetDirectory(machine.home);
    machine.home.write("config/reports.cfg", "[Reports]\nEnableStatsCollection=true\n");
    gNotes = machine.home.file("notes.log");
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    EXPECT_EQ(0, hvtest::WaitExit(hvtest::StartChild(requester), std::chrono::seconds(120)))
        << hvtest::ReadFile(gNotes);
    /* Accepted with the first and the next announce id; a string primary index is refused. */
    const std::vector<std::string> expected = {"1 1 100", "2 1 101", "3 3 -5"};
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "announce " + std::to_string(i + 1) + " "),
                  std::vector<std::string>{"announce " + expected[i]});
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "objects "), std::vector<std::string>{"objects 0"});
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "envelope "), std::vector<std::string>{"envelope empty"});
    /* The shutdown flushes the manager's cache into the current block. */
    ASSERT_TRUE(machine.Shutdown());
    std::vector<std::vector<std::string>> records =
        statsmgrlab::BlockRecords(statsmgrlab::Directory(machine.home), "drives_srv1");
    ASSERT_EQ(records.size(), 10000u) << hvtest::TraceTextIn(machine.home.path(), "hvstatsmngr");
    for (int i = 0; i < 10000; i++)
        ASSERT_EQ(records[size_t(i)], (std::vector<std::string>{std::to_string(i), ""})) << i;
}

} // namespace
