// The media manager's statistics records of one backup on the real road, with statistics
// collection switched on and the statistics manager started at start of day, whose data blocks
// are read after the shutdown: the job's media
// request yields "mediarequests" records Received, Started and Completed, in that order, and
// its data transfer one "mediatransfers" record of kind "Write" whose byte count is the length
// the media database records for the backup's segment; "mediacapacities" is announced but
// gets no record. The media manager's report tables, fetched through the reports library, list
// the server's one standalone drive (in no library) and the medium the media database names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/procapi.h"
#include "core/procbase.h"
#include "e2emachine.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "reports/repfields.h"
#include "reports/reptabfetch.h"
#include "reports/reptables.h"
#include "reports/repvalues.h"
#include "statsmgrlab.h"

namespace {

using namespace std::chrono_literals;

struct RoleHook {
    RoleHook() { e2etest::SeedDriveRole(); }
};
RoleHook gRoleHook;

/* values - the values of the table's records in the statistics manager's blocks; the media
 * manager announces its tables for the server that controls it, this one */
std::vector<std::vector<std::string>> values(const std::string& home, const std::string& table) {
    return statsmgrlab::BlockRecords(home + "/stats", table + "_testhost");
}

/* posts - how many records the media manager has posted to the table */
size_t posts(const std::string& home, const std::string& table) {
    std::string t = hvtest::TraceTextIn(home, "hvmedmgr");
    const std::string line = "Posted stats mngr a record for table '" + table + "'";
    size_t n = 0;
    for (size_t at = t.find(line); at != std::string::npos; at = t.find(line, at + 1))
        ++n;
    return n;
}

/* valueText - a record value as text: "<state N>" when it is not Normal */
std::string valueText(RepRecordFieldO* f) {
    if (f->state != REP_STATE_NORMAL)
        return "<state " + std::to_string(f->state) + ">";
    void* v = f->value;
    if (ObjCheckType(v, OBJ_INTEGER_MAGIC))
        return std::to_string(ObjGetInteger(v));
    if (ObjCheckType(v, OBJ_INT64_MAGIC))
        return std::to_string(static_cast<ObjInt64O*>(v)->value);
    if (ObjCheckType(v, OBJ_STRING_MAGIC))
        return ObjGetString(v) != nullptr ? ObjGetString(v) : "";
    if (ObjCheckType(v, OBJ_BOOLEAN_MAGIC))
        return static_cast<ObjBooleanO*>(v)->value ? "true" : "false";
    if (ObjCheckType(v, OBJ_UNIQUE_MAGIC)) {
        UniqueT id;
        memcpy(id.bytes, static_cast<ObjUniqueO*>(v)->id, sizeof id.bytes);
        return UniqueToString(&id);
    }
    return "<value>";
}

/* tableRows - in a process of the machine: the media manager's table with the fields named,
 * each record as "v|v|..." into the file; false when the probe failed */
bool tableRows(const std::string& file, const char* table, const std::vector<std::string>& only) {
    int pid = hvtest::StartChild([&] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Table probe", PROC_TAG_END))
            return 90;
        int status = 91;
        ListO* fields = nullptr;
        if (RepGetTableFieldsFromProc(&fields, "Media Manager", SysLocalMachineName(), table) == 0 &&
            fields != nullptr) {
            ListO* asked = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
            for (const std::string& name : only)
                for (ListNodeO* n = fields->first; n != nullptr; n = n->next)
                    if (name == static_cast<RepFieldO*>(n->item)->name)
                        ListAddLastItem(asked, n->item);
            RepTableInfoO* info = nullptr;
            ObjCreate(&info, RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT,
                      MemGetDefaultPoolId());
            info->name = StrDuplicateIntoPool(table, MemGetDefaultPoolId());
            info->process = StrDuplicateIntoPool("Media Manager", MemGetDefaultPoolId());
            info->machine = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
            RepTableO* got = nullptr;
            if (RepGetTableFromProc(&got, info, asked, nullptr, nullptr, nullptr, nullptr) == 0) {
                status = 0;
                for (ListNodeO* n = got != nullptr && got->records != nullptr ? got->records->first : nullptr;
                     n != nullptr; n = n->next) {
                    std::string row;
                    for (ListNodeO* v = static_cast<RepRecordO*>(n->item)->values->first; v != nullptr;
                         v = v->next)
                        row += (row.empty() ? "" : "|") + valueText(static_cast<RepRecordFieldO*>(v->item));
                    hvtest::AppendLine(file, row);
                }
            }
            ObjRelease(&got);
            ObjRelease(&info);
            ObjRelease(&asked);
        }
        ObjRelease(&fields);
        ProcCleanup(0);
        return status;
    });
    return hvtest::WaitExit(pid, 120s) == 0;
}

TEST(StatisticsOfABackup, TheMediaRequestAndItsTransferAreRecorded) {
    e2etest::ServerOptions options;
    options.procmgr = statsmgrlab::StartOfDay(2) + e2etest::ServerStartOfDay();
    e2etest::Server server(options);
    ASSERT_TRUE(server.Seeded());
    const std::string home = server.home().path();
    std::string reports = hvtest::ReadFile(server.home().file("config/reports.cfg"));
    ASSERT_NE(reports.find("[Reports]\n"), std::string::npos);
    reports.replace(reports.find("[Reports]\n"), 10, "[Reports]\nEnableStatsCollection=true\n");
    server.home().write("config/reports.cfg", reports);
    const std::string source = server.home().file("source");
    std::filesystem::create_directories(source + "/d");
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i) + " of the file\n";
    hvtest::WriteFile(source + "/d/file", text);
    /* The reports library serves a table only with the system time known. */
    server.home().write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();

    hvtest::RunResult backup = server.Drive({"backup", "Counted", source});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();
    std::vector<std::string> job = e2etest::WithPrefix(e2etest::Lines(backup.out), "job ");
    ASSERT_EQ(job.size(), 1u) << backup.out;
    const std::string jobId = job[0].substr(4);

    // The media manager announces its three tables once, in their order (other programs
    // announce theirs).
    const std::string statsTrace = hvtest::TraceTextIn(home, "hvstatsmngr");
    std::vector<std::string> announced;
    const std::string accept = "Accept records for table '";
    for (size_t at = statsTrace.find(accept); at != std::string::npos; at = statsTrace.find(accept, at + 1)) {
        std::string table = statsTrace.substr(at + accept.size(),
                                              statsTrace.find('\'', at + accept.size()) - at - accept.size());
        if (table.rfind("media", 0) == 0)
            announced.push_back(table);
    }
    EXPECT_EQ(announced, (std::vector<std::string>{"mediarequests", "mediatransfers", "mediacapacities"}))
        << statsTrace;

    // The batch that served the request posts its records when it ends, which may come just
    // after the job's end: Received, Started and Completed, then the transfer.
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return posts(home, "mediarequests") >= 3 && posts(home, "mediatransfers") >= 1; }, 60s))
        << hvtest::TraceTextIn(home, "hvmedmgr");

    // The report tables of the same server: its one standalone drive, and the medium that
    // holds the backup's segment (checked against the media database below).
    const std::string drives = server.home().file("drives.rows"), media = server.home().file("media.rows");
    ASSERT_TRUE(tableRows(drives, "Drives", {"libdrive", "bay", "libraryname", "drivemachine"}));
    EXPECT_EQ(e2etest::Lines(hvtest::ReadFile(drives)),
              (std::vector<std::string>{"false|<state 1>|<state 1>|" + std::string("testhost")}));
    ASSERT_TRUE(tableRows(media, "Media", {"mediaid", "label"}));

    // The records are in the blocks once the statistics manager has flushed its caches at
    // the shutdown. "mediarequests": time|session|job|instance|request number|event.
    ASSERT_TRUE(server.machine().Shutdown());
    std::vector<std::string> events;
    for (const std::vector<std::string>& v : values(home, "mediarequests"))
        if (v.size() == 6 && v[2] == jobId)
            events.push_back(v[5]);
    EXPECT_EQ(events, (std::vector<std::string>{"Received", "Started", "Completed"}))
        << hvtest::TraceTextIn(home, "hvstatsmngr");

    // "mediatransfers": received|started|now|session|job|instance|request number|kind|bytes.
    std::vector<std::vector<std::string>> transfers;
    for (const std::vector<std::string>& v : values(home, "mediatransfers"))
        if (v.size() == 9 && v[4] == jobId)
            transfers.push_back(v);
    ASSERT_EQ(transfers.size(), 1u) << hvtest::TraceTextIn(home, "hvstatsmngr");
    const std::vector<std::string>& t = transfers[0];
    EXPECT_EQ(t[7], "Write");
    EXPECT_LE(std::stoll(t[0]), std::stoll(t[1])) << "received before started";
    EXPECT_LE(std::stoll(t[1]), std::stoll(t[2])) << "started before the end";
    std::vector<std::string> segments = e2etest::WithPrefix(e2etest::Lines(server.Backups()), "segment ");
    ASSERT_EQ(segments.size(), 1u) << server.Backups();
    std::istringstream segment(segments[0]);
    std::string word, position, offset, length;
    segment >> word >> position >> offset >> length;
    EXPECT_EQ(t[8], length) << "the bytes the drive wrote for the backup's one segment";
    std::string mid;
    segment >> mid;
    std::vector<std::string> listed = e2etest::Lines(hvtest::ReadFile(media));
    ASSERT_EQ(listed.size(), 1u) << "the one blank medium the server was given";
    EXPECT_EQ(listed[0].substr(0, listed[0].find('|')), mid);

    EXPECT_TRUE(values(home, "mediacapacities").empty());
}

} // namespace
