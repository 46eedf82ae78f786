/* The set rows of the backup screen on the GUI bench with the real scheduler: the Schedule tab's
   Save As stores the tab as a set that a command-line session of the scheduler reads back,
   names compare exactly, only a listed name asks before it is overwritten, Load brings the
   values back and greys the covered widgets, Modify's Copy keeps the values but leaves the
   set, Delete empties the row, and the backup screen's Load lists the saved jobs. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/clisession.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "avptest.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "guibench.h"
#include "backuproad.h"
#include "guibenchsteps.h"
#include "jobs/jobstanza.h"
#include "messages/msgtypes.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedsets.h"

namespace {

const char kAdminPassword[] = "abcd";
const bool gSeedAdmin = hvtest::SeedAdminAtStart("HVTEST_GUISETS_SEED");

using hvtest::Xdo;
using hvtest::XdoOut;
constexpr auto Field = hvtest::DumpField;

const char kSetName[] = ".SHT_scheduleSetNameTxt";
const char kSetLoad[] = ".SHT_scheduleSetLoadBut";
const char kSetSave[] = ".SHT_scheduleSetSaveBut";
const char kSetDelete[] = ".SHT_scheduleSetDeleteBut";
const char kSetModify[] = ".SHT_scheduleSetModifyChk";
const char kTypeBox[] = ".SHT_repeatOptionToggleRadBox";

/* Ending - the first path of the dump below a backup or restore shell that ends so, "" when
   none: the screen's own tabs first, then its dialogs, then the manage dialogs' rows */
std::string Ending(const hvtest::GuiDump& dump, const std::string& end) {
    for (const char* below :
         {".BK_backupShell.BK_mainform.", ".BK_backupShell.SET_", ".BK_backupShell.okCancel",
          ".BK_backupShell.", ".RS_restoreShell.form.", ".RS_restoreShell."})
        for (const auto& [path, fields] : dump)
            if (path.rfind(below, 0) == 0 && path.size() >= end.size() &&
                path.compare(path.size() - end.size(), end.size(), end) == 0)
                return path;
    return "";
}

/* Viewable - the widget ending so is on show */
bool Viewable(const hvtest::GuiDump& dump, const std::string& end) {
    std::string path = Ending(dump, end);
    return !path.empty() && dump.at(path)[3] == "viewable";
}

/* Sensitive - "1" or "0" as the dump gives the widget's sensitivity, "" when it is not there */
std::string Sensitive(const hvtest::GuiDump& dump, const std::string& end) {
    std::string path = Ending(dump, end);
    return path.empty() ? "" : dump.at(path)[4];
}

std::string Value(const hvtest::GuiDump& dump, const std::string& end, const std::string& name) {
    return Field(dump, Ending(dump, end), name);
}

/* Press - a click in the middle of the widget ending so, once it is shown and takes input */
bool Press(hvtest::GuiBench& bench, const std::string& end) {
    std::string path;
    if (!hvtest::WaitFor(
            [&] {
                hvtest::GuiDump dump = bench.Take();
                path = Ending(dump, end);
                /* a gadget has no window of its own to be viewable */
                return !path.empty() &&
                       (dump[path][3] == "viewable" || dump[path][1].find("Gadget") != std::string::npos) &&
                       dump[path][4] == "1";
            },
            std::chrono::seconds(30))) {
        hvtest::GuiDump dump = bench.Take();
        std::string line;
        for (const auto& f : dump[Ending(dump, end)])
            line += f + " ";
        /* the screens' own trace lines, the last ones */
        std::string trace;
        for (const std::string& l :
             hvtest::TextLines(hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay")))
            if (l.find(" GUI ") != std::string::npos)
                trace += l + "\n";
        ADD_FAILURE() << end << " does not take input: " << line << "\n"
                      << trace.substr(trace.size() > 3000 ? trace.size() - 3000 : 0);
        return false;
    }
    return hvtest::ClickWidget(bench, path);
}

/* Count - the lines of a daemon's trace that hold the text */
size_t Count(hvtest::GuiBench& bench, const char* program, const std::string& text) {
    std::string trace = hvtest::TraceTextIn(bench.machine().home.path(), program);
    size_t count = 0;
    for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1))
        count++;
    return count;
}

/* Await - the next message of the type on the channel, or null after 30 seconds */
MsgMessageO* Await(MsgAddressO* channel, int32_t type) {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 30, 0);
    MsgMessageO* m = nullptr;
    MsgWaitMessageWithTimeout(&m, channel, type, limit);
    ObjRelease(&limit);
    return m;
}

/* SessionSets - the sets of a table as a command-line session of the scheduler reads them as
   the admin: "name" for each listed set (1416), then "name:type=T" for the one named (1418),
   the SCHEDULE_ARGS type of a schedule set; {"failed N"} when the probe failed */
std::vector<std::string> SessionSets(const std::string& home, const std::string& table,
                                     const std::string& one) {
    const std::string notes = home + "/sets.notes";
    hvtest::WriteFile(notes, "");
    int pid = hvtest::StartChild([&] {
        setenv(CLI_ACCOUNT_VARIABLE, "admin", 1);
        setenv(CLI_PASSWORD_VARIABLE, kAdminPassword, 1);
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Sets probe", PROC_TAG_END))
            return 90;
        MsgAddressO* channel = nullptr;
        char* error = nullptr;
        if (CliInitSession(&channel, &error, SysLocalMachineName(), eCliSessionScheduler) != 1)
            return 91;
        int result = 92;
        SchedGetSetListRequestO* list = nullptr;
        ObjCreate(&list, SchedGetSetListRequestO, SCHED_GET_SET_LIST_REQUEST_MAGIC,
                  SCHED_GET_SET_LIST_REQUEST_FORMAT, MemGetDefaultPoolId());
        list->table = StrDuplicateIntoPool(table.c_str(), MemGetDefaultPoolId());
        MsgSendObject(channel, SCHED_GET_SET_LIST_REQUEST_MSG, list);
        ObjRelease(&list);
        if (MsgMessageO* m = Await(channel, SCHED_GET_SET_LIST_REPLY_MSG)) {
            auto* r = static_cast<SchedGetSetListReplyO*>(m->body);
            for (ListNodeO* n = r != nullptr && r->success ? r->sets->first : nullptr; n != nullptr;
                 n = n->next)
                if (ObjCheckType(n->item, JOB_GUI_SET_RECORD_MAGIC))
                    hvtest::AppendLine(notes,
                                       std::string("set ") + static_cast<JobGuiSetRecordO*>(n->item)->name);
            ObjRelease(&m);
            result = 0;
        }
        if (!one.empty()) {
            SchedGetSetRequestO* get = nullptr;
            ObjCreate(&get, SchedGetSetRequestO, SCHED_GET_SET_REQUEST_MAGIC, SCHED_GET_SET_REQUEST_FORMAT,
                      MemGetDefaultPoolId());
            get->table = StrDuplicateIntoPool(table.c_str(), MemGetDefaultPoolId());
            get->name = StrDuplicateIntoPool(one.c_str(), MemGetDefaultPoolId());
            MsgSendObject(channel, SCHED_GET_SET_REQUEST_MSG, get);
            ObjRelease(&get);
            result = 93;
            if (MsgMessageO* m = Await(channel, SCHED_GET_SET_REPLY_MSG)) {
                auto* r = static_cast<SchedGetSetReplyO*>(m->body);
                auto* record =
                    r != nullptr && r->success ? static_cast<JobGuiSetRecordO*>(r->record) : nullptr;
                if (record != nullptr && ObjCheckType(record->object, ADVOPTIONS_MAGIC)) {
                    /* the restore type as extensions, then the pre script */
                    auto* o = static_cast<AdvOptionsO*>(record->object);
                    std::string line = "one " + one + ":latest=";
                    for (ListNodeO* n = o->extensions != nullptr ? o->extensions->first : nullptr;
                         n != nullptr; n = n->next)
                        if (ObjCheckType(n->item, RESTORE_LATEST_EXT_MAGIC))
                            line += std::to_string(static_cast<RestoreLatestExtO*>(n->item)->latest);
                    line += ":pre=" + std::to_string(o->preScript) + "," +
                            (o->preScriptName != nullptr ? o->preScriptName : "");
                    hvtest::AppendLine(notes, line);
                    result = 0;
                } else if (record != nullptr && ObjCheckType(record->object, RESTORE_SELECTIONS_MAGIC)) {
                    /* the view, whether the date range is on, and whether both trees came */
                    auto* r = static_cast<RestoreSelectionsO*>(record->object);
                    hvtest::AppendLine(notes, "one " + one + ":view=" + std::to_string(r->viewType) +
                                                  ":bydate=" + std::to_string(r->unused2) + ":trees=" +
                                                  std::to_string(ObjCheckType(r->tree, TREE_MAGIC)) +
                                                  std::to_string(ObjCheckType(r->clients, TREE_MAGIC)));
                    result = 0;
                } else if (record != nullptr && ObjCheckType(record->object, SCHEDULE_ARGS_MAGIC)) {
                    hvtest::AppendLine(notes,
                                       "one " + one + ":type=" +
                                           std::to_string(static_cast<ScheduleArgsO*>(record->object)->type));
                    result = 0;
                }
                ObjRelease(&m);
            }
        }
        MsgChannelClose(&channel);
        ProcCleanup(0);
        return result;
    });
    int status = hvtest::WaitExit(pid, std::chrono::seconds(90));
    if (status != 0)
        return {"failed " + std::to_string(status)};
    std::vector<std::string> out;
    for (const std::string& line : hvtest::LinesStartingWith(notes, "set "))
        out.push_back(line.substr(4));
    for (const std::string& line : hvtest::LinesStartingWith(notes, "one "))
        out.push_back(line.substr(4));
    return out;
}

hvtest::GuiBenchOptions Options() {
    hvtest::GuiBenchOptions options;
    options.servers = {"testhost"};
    options.scheduler = true;
    options.cliProxy = true;
    options.mediaManager = true;
    options.files = {
        {"config/privileges.cfg", hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg")},
        {"config/clientlist.txt", "testhost\n"}};
    return options;
}

/* WindowShown - a window of the title is on show */
bool WindowShown(hvtest::GuiBench& bench, const std::string& title) {
    return !hvtest::TextLines(XdoOut(bench, {"search", "--onlyvisible", "--name", title})).empty();
}

class SetRows : public ::testing::Test {
protected:
    void SetUp() override {
        bench_ = std::make_unique<hvtest::GuiBench>(Options());
        ASSERT_TRUE(avptest::SeedHome(bench_->machine().home.path(), "HVTEST_GUISETS_SEED", kAdminPassword));
        ASSERT_TRUE(bench_->Start());
        ASSERT_TRUE(hvtest::LogOnThroughDialog(*bench_, "admin", kAdminPassword));
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return !(main_ = hvtest::MainWindowId(*bench_, "Halvoren Backup")).empty(); }));
        ASSERT_TRUE(hvtest::MainWindowUnbusied(*bench_, std::chrono::seconds(30)));
        /* a key the main window gets while it is still busy is lost, so the user presses again */
        bool shown = false;
        for (int attempt = 0; attempt < 4 && !shown; attempt++)
            shown = Xdo(*bench_, {"key", "--window", main_, "b"}) &&
                    hvtest::WaitFor([&] { return WindowShown(*bench_, "^Halvoren Backup$"); },
                                    std::chrono::seconds(10));
        ASSERT_TRUE(shown);
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return Value(bench_->Take(), ".BK_logonNameLabel", "label") == "Logon : admin"; },
            std::chrono::seconds(30)));
    }
    void TearDown() override {
        if (bench_ && HasFailure())
            bench_->x().Screenshot(std::string("sets-failed-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string home() { return bench_->machine().home.path(); }

    /* ScheduleTab - the Schedule tab on show */
    bool ScheduleTab() {
        bool ok = Press(*bench_, ".tabBar.tab3") &&
                  hvtest::WaitFor([&] { return Viewable(bench_->Take(), kSetSave); });
        if (!ok) {
            hvtest::GuiDump d = bench_->Take();
            for (const char* e : {".tabBar.tab3", kSetSave}) {
                std::string line;
                for (const auto& f : d[Ending(d, e)])
                    line += f + " ";
                ADD_FAILURE() << e << ": " << line;
            }
        }
        return ok;
    }

    /* SaveAs - Save As, the name typed into the Save Set dialog and OK */
    bool SaveAs(const std::string& name) {
        hvtest::GuiBench& bench = *bench_;
        return Press(bench, kSetSave) && Press(bench, ".SET_saveSetNameInput") &&
               Xdo(bench, {"type", "--delay", "30", name}) && hvtest::WaitFor([&] {
                   return Value(bench.Take(), ".SET_saveSetNameInput", "value") == name;
               }) &&
               Press(bench, ".SET_saveOkButton");
    }

    /* LabelIs - the row's label shows the text */
    bool LabelIs(const std::string& text) {
        return hvtest::WaitFor([&] { return Value(bench_->Take(), kSetName, "label") == text; },
                               std::chrono::seconds(30));
    }

    std::unique_ptr<hvtest::GuiBench> bench_;
    std::string main_;
};

TEST_F(SetRows, SaveAsStoresTheScheduleAsASetNamesCompareExactlyAndOnlyAListedNameAsksToOverwrite) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(ScheduleTab());
    hvtest::GuiDump dump = bench.Take();
    /* a new job: no set in the row */
    EXPECT_EQ(Sensitive(dump, kSetDelete), "0");
    EXPECT_EQ(Sensitive(dump, kSetModify), "0");
    EXPECT_EQ(Sensitive(dump, kTypeBox), "1");
    /* a schedule that is not the new job's: Once */
    ASSERT_TRUE(Press(bench, ".SHT_onceTog"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Value(bench.Take(), ".SHT_onceTog", "set") == "1"; }));

    ASSERT_TRUE(SaveAs("Sched1"));
    ASSERT_TRUE(LabelIs("Sched1"));
    bench.x().Screenshot("sets-saved");
    dump = bench.Take();
    EXPECT_EQ(Sensitive(dump, kSetDelete), "1");
    EXPECT_EQ(Sensitive(dump, kSetModify), "1");
    EXPECT_EQ(Sensitive(dump, kTypeBox), "0") << "a saved set's widgets are greyed";
    EXPECT_EQ(Count(bench, "hvsched", "Got a message 1420 "), 1u);

    /* A name that differs in case only is another set, added without a question. */
    ASSERT_TRUE(SaveAs("sched1"));
    ASSERT_TRUE(LabelIs("sched1"));
    EXPECT_EQ(Count(bench, "hvsched", "Got a message 1420 "), 2u);
    EXPECT_EQ(Count(bench, "hvsched", "Got a message 1422 "), 0u);

    /* The name of a listed set asks; Cancel stores nothing, OK modifies that set. */
    ASSERT_TRUE(SaveAs("Sched1"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Viewable(bench.Take(), ".okCancelBox"); }));
    ASSERT_TRUE(Press(bench, ".okCancelBox.Cancel"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return !Viewable(bench.Take(), ".okCancelBox"); }));
    ASSERT_TRUE(SaveAs("Sched1"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Viewable(bench.Take(), ".okCancelBox"); }));
    /* the dump gives a box's lines joined */
    EXPECT_EQ(Value(bench.Take(), ".okCancelBox", "label"), "Set 'Sched1' exists.Do You wish to overwrite?");
    bench.x().Screenshot("sets-overwrite-question");
    ASSERT_TRUE(Press(bench, ".okCancelBox.OK"));
    ASSERT_TRUE(LabelIs("Sched1"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Count(bench, "hvsched", "Got a message 1422 ") == 1; }));
    EXPECT_EQ(Count(bench, "hvsched", "Got a message 1420 "), 2u);

    std::vector<std::string> sets = SessionSets(home(), "ScheduleSets", "Sched1");
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(std::count(sets.begin(), sets.end(), "Sched1"), 1) << sets[0];
    EXPECT_EQ(std::count(sets.begin(), sets.end(), "sched1"), 1) << sets[0];
    EXPECT_EQ(sets.back(), "Sched1:type=" + std::to_string(JOB_SCHEDULE_ONCE)) << sets.back();
}

TEST_F(SetRows, LoadBringsTheSetBackCopyLeavesItAndDeleteEmptiesTheRow) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(ScheduleTab());
    ASSERT_TRUE(Press(bench, ".SHT_onceTog"));
    ASSERT_TRUE(SaveAs("Sched1"));
    ASSERT_TRUE(LabelIs("Sched1"));

    /* New: the job starts again with no set and the new job's schedule */
    ASSERT_TRUE(Press(bench, ".BK_toolnewButton"));
    ASSERT_TRUE(LabelIs(""));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Value(bench.Take(), ".SHT_onceTog", "set") == "0"; }));
    ASSERT_TRUE(ScheduleTab());

    /* Load lists the table's sets, the first chosen; OK applies it */
    ASSERT_TRUE(Press(bench, kSetLoad));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Viewable(bench.Take(), ".SET_loadOkButton"); }));
    bench.x().Screenshot("sets-load-dialog");
    ASSERT_TRUE(Press(bench, ".SET_loadOkButton"));
    ASSERT_TRUE(LabelIs("Sched1"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Value(bench.Take(), ".SHT_onceTog", "set") == "1"; }));
    hvtest::GuiDump dump = bench.Take();
    EXPECT_EQ(Sensitive(dump, kTypeBox), "0");
    EXPECT_EQ(Count(bench, "hvsched", "Got a message 1418 "), 1u);

    /* Modify asks the auditor; the admin may, so the Modify Set dialog comes; Copy keeps the
       values but empties the label and greys Delete and Modify */
    ASSERT_TRUE(Press(bench, kSetModify));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Viewable(bench.Take(), ".SET_modifyCopyButton"); },
                                std::chrono::seconds(30)));
    ASSERT_TRUE(Press(bench, ".SET_modifyCopyButton"));
    ASSERT_TRUE(LabelIs(""));
    dump = bench.Take();
    EXPECT_EQ(Sensitive(dump, kSetDelete), "0");
    EXPECT_EQ(Sensitive(dump, kSetModify), "0");
    EXPECT_EQ(Value(dump, kSetModify, "set"), "0");
    EXPECT_EQ(Sensitive(dump, kTypeBox), "1");
    EXPECT_EQ(Value(dump, ".SHT_onceTog", "set"), "1") << "the values stay";

    /* Load again, then Delete with OK: the set is gone and the row has none */
    ASSERT_TRUE(Press(bench, kSetLoad));
    ASSERT_TRUE(Press(bench, ".SET_loadOkButton"));
    ASSERT_TRUE(LabelIs("Sched1"));
    ASSERT_TRUE(Press(bench, kSetDelete));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Viewable(bench.Take(), ".SET_deleteOkButton"); }));
    ASSERT_TRUE(Press(bench, ".SET_deleteOkButton"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Count(bench, "hvsched", "Got a message 1424 ") == 1; }));
    /* Delete greys as it is pressed; the row empties on the scheduler's answer */
    EXPECT_TRUE(hvtest::WaitFor([&] {
        dump = bench.Take();
        return Sensitive(dump, kSetDelete) == "0" && Value(dump, kSetName, "label").empty();
    })) << Value(dump, kSetName, "label");
    std::vector<std::string> sets = SessionSets(home(), "ScheduleSets", "");
    EXPECT_EQ(std::count(sets.begin(), sets.end(), "Sched1"), 0);
}

/* Load on the screen lists the server's saved backup jobs (1426) in the Load Job dialog; with
   none stored the list is empty and OK says so. */
TEST_F(SetRows, LoadListsTheSavedJobsAndOkWithoutAJobSaysSo) {
    hvtest::GuiBench& bench = *bench_;
    struct Screen {
        const char* shell;
        const char* load;
        const char* key; /* opens it, or null when it is open */
    };
    /* the backup screen of the fixture, then a restore screen (saved restore jobs) */
    const Screen screens[] = {{".BK_backupShell", ".BK_toolLoadButton", nullptr},
                              {".RS_restoreShell", ".RS_toolLoadButton", "r"}};
    size_t lists = 0;
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.shell);
        if (screen.key != nullptr) {
            ASSERT_TRUE(Xdo(bench, {"key", "--window", main_, screen.key}));
            ASSERT_TRUE(hvtest::WaitFor(
                [&] { return Value(bench.Take(), ".RS_logonNameLabel", "label") == "Logon : admin"; },
                std::chrono::seconds(30)));
        }
        const std::string box = std::string(screen.shell) + ".failureBox_popup.failureBox";
        ASSERT_TRUE(Press(bench, screen.load));
        ASSERT_TRUE(hvtest::WaitFor([&] { return Viewable(bench.Take(), ".SET_loadOkButton"); }));
        EXPECT_EQ(Count(bench, "hvsched", "Got a message 1426 "), ++lists);
        EXPECT_TRUE(hvtest::WaitFor([&] {
            return XdoOut(bench, {"search", "--onlyvisible", "--name", "^Load Job$"}) != "";
        })) << "the dialog is titled for jobs";
        EXPECT_EQ(Value(bench.Take(), ".SET_setLoadShell.setLoadDialog.input", "items"), "");
        ASSERT_TRUE(Press(bench, ".SET_loadOkButton"));
        EXPECT_TRUE(hvtest::WaitFor(
            [&] { return Field(bench.Take(), box, "label") == "Error no job selected for load"; }));
        bench.x().Screenshot(std::string("sets-no-job") + screen.shell);
        EXPECT_EQ(Count(bench, "hvsched", "Got a message 1428 "), 0u);
        ASSERT_TRUE(Press(bench, box + ".OK"));
        ASSERT_TRUE(Press(bench, ".SET_loadCancelButton"));
        /* Cancel gives the screen back */
        EXPECT_TRUE(hvtest::WaitFor([&] { return Sensitive(bench.Take(), screen.load) == "1"; }));
        ASSERT_TRUE(hvtest::WaitFor([&] { return !Viewable(bench.Take(), ".SET_loadOkButton"); }));
    }
}

/* The Advanced Options row stores the tab's options in their own table. */
TEST_F(SetRows, TheAdvancedOptionsRowSavesItsOwnSetTable) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Press(bench, ".tabBar.tab5"));
    /* tall enough for the tab's set row below its frames */
    std::string window = XdoOut(bench, {"search", "--onlyvisible", "--name", "^Halvoren Backup$"});
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(Xdo(bench, {"windowsize", "--sync", window, "640", "1010"}));
    ASSERT_TRUE(Press(bench, ".BKT_adOptsSetSaveBut"));
    ASSERT_TRUE(Press(bench, ".SET_saveSetNameInput"));
    ASSERT_TRUE(Xdo(bench, {"type", "--delay", "30", "Opts1"}));
    ASSERT_TRUE(Press(bench, ".SET_saveOkButton"));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return Value(bench.Take(), ".BKT_adOptsSetName", "label") == "Opts1"; }));
    EXPECT_EQ(Sensitive(bench.Take(), ".BKT_backupTypeFrame"), "0");
    std::vector<std::string> sets = SessionSets(home(), "BackupAdOptsSets", "");
    EXPECT_EQ(std::count(sets.begin(), sets.end(), "Opts1"), 1) << (sets.empty() ? "" : sets[0]);
}

/* Deleting a target set fetches both device trees of the screen again (a default method each,
   which the media manager answers), and only once each. */
TEST_F(SetRows, DeletingATargetSetFetchesTheScreensTwoDeviceTreesAgain) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Press(bench, ".tabBar.tab4"));
    std::string window = XdoOut(bench, {"search", "--onlyvisible", "--name", "^Halvoren Backup$"});
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(Xdo(bench, {"windowsize", "--sync", window, "640", "1010"}));
    ASSERT_TRUE(Press(bench, ".BKT_targetSetSaveBut"));
    ASSERT_TRUE(Press(bench, ".SET_saveSetNameInput"));
    ASSERT_TRUE(Xdo(bench, {"type", "--delay", "30", "T1"}));
    ASSERT_TRUE(Press(bench, ".SET_saveOkButton"));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return Value(bench.Take(), ".BKT_targetSetNameTxt", "label") == "T1"; }));
    EXPECT_EQ(Sensitive(bench.Take(), ".BKT_anyDeviceRad"), "0") << "a saved set's widgets are greyed";
    /* settled: the screen's own first fetches are in */
    size_t before = 0;
    ASSERT_TRUE(hvtest::WaitFor([&] {
        size_t now = Count(bench, "hvmedmgr", "Got a message 1701 ");
        bool same = now == before && now >= 2;
        before = now;
        return same;
    }));
    ASSERT_TRUE(Press(bench, ".BKT_targetSetDeleteBut"));
    ASSERT_TRUE(Press(bench, ".SET_deleteOkButton"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Count(bench, "hvsched", "Got a message 1424 ") == 1; }));
    EXPECT_TRUE(hvtest::WaitFor([&] {
        return Count(bench, "hvmedmgr", "Got a message 1701 ") == before + 2;
    })) << Count(bench, "hvmedmgr", "Got a message 1701 ")
        << " after " << before;
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return Value(bench.Take(), ".BKT_targetSetNameTxt", "label").empty(); }));
    EXPECT_EQ(Sensitive(bench.Take(), ".BKT_anyDeviceRad"), "1");
    std::vector<std::string> sets = SessionSets(home(), "BackupTargetSets", "");
    EXPECT_EQ(std::count(sets.begin(), sets.end(), "T1"), 0);
}

/* RestoreWindows - the mapped restore screens, found by title as a user would */
size_t RestoreWindows(hvtest::GuiBench& bench) {
    return hvtest::TextLines(XdoOut(bench, {"search", "--onlyvisible", "--name", "^Halvoren Restore$"}))
        .size();
}

/* DateOf - day, month and year of a date input as "d/m/yyyy", from its three fields */
std::string DateOf(const hvtest::GuiDump& dump, const std::string& from) {
    auto number = [&](const char* part) {
        return std::to_string(std::atoi(Value(dump, from + part + "Input", "value").c_str()));
    };
    return number("Day") + "/" + number("Month") + "/" + number("Year");
}

/* DateAgo - GNU date's "d/m/yyyy" of today less some days */
std::string DateAgo(hvtest::GuiBench& bench, int days) {
    auto run = bench.x().Tool("date", {"-d", std::to_string(days) + " days ago", "+%-d/%-m/%Y"});
    std::string out = run.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

using RestoreScreen = SetRows;

/* Key r opens a restore screen for a new job: "No Title", tab Selections, both dates greyed with
   the from date two days before today; "By Date Range" takes them; unticking "Use Pre Script"
   greys its inputs but keeps their text. */
TEST_F(RestoreScreen, ANewScreenShowsNoTitleSelectionsAndGreyedDatesTwoDaysApart) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Xdo(bench, {"key", "--window", main_, "r"}));
    ASSERT_TRUE(hvtest::WaitFor([&] { return RestoreWindows(bench) == 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return Value(bench.Take(), ".RS_logonNameLabel", "label") == "Logon : admin"; },
                        std::chrono::seconds(30)));
    bench.x().Screenshot("restore-opened");
    hvtest::GuiDump dump = bench.Take();
    EXPECT_EQ(Value(dump, ".RS_jobTitleInput", "value"), "No Title");
    {
        /* At the window's own 630 pixels the title field lies inside it, wide enough to read. */
        std::string shell = ".RS_restoreShell", title = Ending(dump, ".RS_jobTitleInput");
        ASSERT_GE(dump[shell].size(), 9u);
        ASSERT_FALSE(title.empty());
        EXPECT_EQ(std::stoi(dump[shell][7]), 630);
        EXPECT_LE(std::stoi(dump[title][5]) + std::stoi(dump[title][7]),
                  std::stoi(dump[shell][5]) + std::stoi(dump[shell][7]))
            << "the Job Title field runs off the window";
        EXPECT_GE(std::stoi(dump[title][7]), 100) << "the Job Title field is too narrow to read";
    }
    std::string firstTab;
    for (const auto& [path, fields] : dump)
        if (path.rfind(".RS_restoreShell.", 0) == 0 && path.size() > 12 &&
            path.compare(path.size() - 12, 12, ".tabBar.tab1") == 0)
            firstTab = path;
    EXPECT_EQ(Field(dump, firstTab, "tab_current"), "1") << firstTab;
    EXPECT_EQ(Value(dump, ".RST_byDateChk", "set"), "0");
    EXPECT_EQ(Sensitive(dump, ".RST_fromDateForm"), "0");
    EXPECT_EQ(Sensitive(dump, ".RST_toDateForm"), "0");
    EXPECT_EQ(DateOf(dump, ".RST_to"), DateAgo(bench, 0));
    EXPECT_EQ(DateOf(dump, ".RST_from"), DateAgo(bench, 2));

    ASSERT_TRUE(Press(bench, ".RST_byDateChk"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Sensitive(bench.Take(), ".RST_fromDateForm") == "1"; }));
    EXPECT_EQ(Sensitive(bench.Take(), ".RST_toDateForm"), "1");

    ASSERT_TRUE(Press(bench, ".tabBar.tab5"));
    ASSERT_TRUE(Press(bench, ".RST_usePreChk"));
    ASSERT_TRUE(Press(bench, ".RST_preNameInput"));
    ASSERT_TRUE(Xdo(bench, {"type", "--delay", "30", "/bin/true"}));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return Value(bench.Take(), ".RST_preNameInput", "value") == "/bin/true"; }));
    ASSERT_TRUE(Press(bench, ".RST_usePreChk"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Sensitive(bench.Take(), ".RST_preNameInput") == "0"; }));
    EXPECT_EQ(Value(bench.Take(), ".RST_preNameInput", "value"), "/bin/true");
    bench.x().Screenshot("restore-pre-script-off");
}

/* The restore screen's advanced options row: "Restore from latest backup" stores exactly one
   RESTORE_LATEST_EXT of 1, "Restore from selected backup" none; a pre script unticked keeps its
   text, which is saved. A command-line session of the scheduler reads the sets back. */
TEST_F(RestoreScreen, AdvancedOptionsSetsCarryTheRestoreTypeAndTheScriptsText) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Xdo(bench, {"key", "--window", main_, "r"}));
    ASSERT_TRUE(hvtest::WaitFor([&] { return RestoreWindows(bench) == 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return Value(bench.Take(), ".RS_logonNameLabel", "label") == "Logon : admin"; },
                        std::chrono::seconds(30)));
    std::string window = XdoOut(bench, {"search", "--onlyvisible", "--name", "^Halvoren Restore$"});
    window = window.substr(0, window.find('\n'));
    ASSERT_TRUE(Xdo(bench, {"windowsize", "--sync", window, "640", "1010"}));
    std::string tab5;
    for (const auto& [path, fields] : bench.Take())
        if (path.rfind(".RS_restoreShell.", 0) == 0 && path.size() > 12 &&
            path.compare(path.size() - 12, 12, ".tabBar.tab5") == 0)
            tab5 = path;
    ASSERT_TRUE(Press(bench, tab5));
    auto saveAs = [&](const std::string& name) {
        return Press(bench, ".RST_adOptsSetSaveBut") && Press(bench, ".SET_saveSetNameInput") &&
               Xdo(bench, {"type", "--delay", "30", name}) && Press(bench, ".SET_saveOkButton") &&
               hvtest::WaitFor([&] { return Value(bench.Take(), ".RST_adOptsSetNameTxt", "label") == name; });
    };
    ASSERT_TRUE(Press(bench, ".BKT_restoreLatestRad"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Value(bench.Take(), ".BKT_restoreLatestRad", "set") == "1"; }));
    ASSERT_TRUE(saveAs("R1"));
    EXPECT_EQ(Sensitive(bench.Take(), ".RST_scriptsFrame"), "0") << "a saved set's widgets are greyed";
    std::vector<std::string> sets = SessionSets(home(), "RestoreAdOptsSets", "R1");
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back(), "R1:latest=1:pre=0,");

    /* Modify: the admin may; Copy gives the widgets back for a new set */
    ASSERT_TRUE(Press(bench, ".RST_adOptsSetModifyChk"));
    ASSERT_TRUE(Press(bench, ".SET_modifyCopyButton"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Sensitive(bench.Take(), ".RST_scriptsFrame") == "1"; }));
    ASSERT_TRUE(Press(bench, ".BKT_restoreSelectedRad"));
    ASSERT_TRUE(Press(bench, ".RST_usePreChk"));
    ASSERT_TRUE(Press(bench, ".RST_preNameInput"));
    ASSERT_TRUE(Xdo(bench, {"type", "--delay", "30", "/bin/true"}));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return Value(bench.Take(), ".RST_preNameInput", "value") == "/bin/true"; }));
    ASSERT_TRUE(Press(bench, ".RST_usePreChk"));
    ASSERT_TRUE(saveAs("R2"));
    bench.x().Screenshot("restore-advanced-options-saved");
    sets = SessionSets(home(), "RestoreAdOptsSets", "R2");
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back(), "R2:latest=:pre=0,/bin/true");
    EXPECT_EQ(std::count(sets.begin(), sets.end(), "R1"), 1);
}

/* Five restore screens at most: a sixth rings the bell, says so and opens nothing. */
TEST_F(RestoreScreen, ASixthScreenIsRefusedWithItsMessage) {
    hvtest::GuiBench& bench = *bench_;
    for (size_t n = 1; n <= 5; n++) {
        ASSERT_TRUE(Xdo(bench, {"key", "--window", main_, "r"}));
        ASSERT_TRUE(hvtest::WaitFor([&] { return RestoreWindows(bench) == n; }, std::chrono::seconds(20)))
            << n;
    }
    ASSERT_TRUE(Xdo(bench, {"key", "--window", main_, "r"}));
    EXPECT_TRUE(hvtest::WaitFor([&] {
        return Value(bench.Take(), ".RS_restoreShell.failureBox_popup.failureBox", "label") ==
               "Too many restore screens open";
    }));
    bench.x().Screenshot("restore-too-many");
    EXPECT_EQ(RestoreWindows(bench), 5u);
}

/* The restore screen asks its server's media manager for the restore views after the logon:
   "Selection Method" lists "Plugin", "Backup Set" and "Job" in that order with the first
   chosen, and the Target Client tab shows the server's clients. Save sends the job to the
   scheduler (one 1401), whose refusal of a job that names no client is shown over the screen. */
TEST_F(RestoreScreen, TheViewsOfTheMediaManagerAreOfferedAndSaveSendsTheJobWhoseRefusalIsShown) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Xdo(bench, {"key", "--window", main_, "r"}));
    ASSERT_TRUE(hvtest::WaitFor([&] { return RestoreWindows(bench) == 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return Value(bench.Take(), ".RST_methodSelectionInput", "value") == "Plugin"; },
        std::chrono::seconds(30)))
        << Value(bench.Take(), ".RST_methodSelectionInput", "value");
    hvtest::GuiDump dump = bench.Take();
    EXPECT_EQ(Field(dump, Ending(dump, ".RST_methodList"), "items"), "Plugin\\nBackup Set\\nJob");
    bench.x().Screenshot("restore-views");
    ASSERT_TRUE(Press(bench, ".tabBar.tab3"));
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return backuproad::Nodes(bench.Take(), "1000017").rfind("node=/testhost/", 0) == 0; },
        std::chrono::seconds(30)))
        << backuproad::Nodes(bench.Take(), "1000017");
    bench.x().Screenshot("restore-target-clients");

    const size_t before = Count(bench, "hvsched", "Got a message 1401 ");
    ASSERT_TRUE(Press(bench, ".RS_toolSaveButton"));
    const std::string failure = ".RS_restoreShell.failureBox_popup.failureBox";
    std::string text;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            hvtest::GuiDump d = bench.Take();
            if (!Viewable(d, failure))
                return false;
            text = Field(d, Ending(d, failure), "label");
            return true;
        },
        std::chrono::seconds(30)));
    bench.x().Screenshot("restore-save-refused");
    /* the dump shows the label's lines joined */
    EXPECT_EQ(text, "Error Saving Job \"No Title\"No client selected");
    EXPECT_EQ(Count(bench, "hvsched", "Got a message 1401 "), before + 1);
}

/* The Selections tab's set row: Save As stores the tab's RESTORE_SELECTIONS in
   "RestoreSelectionSets" (read back by a command-line session of the scheduler) and greys the
   selection method, the filter and the Target Client tab; Load after New brings it back; Copy in
   Modify Set gives the widgets back and fetches both trees' tops again; Delete removes the set,
   gives the widgets back and fetches the selection tree from the media manager again, once. */
TEST_F(RestoreScreen, TheSelectionSetRowSavesTheSelectionsAndDeleteFetchesTheSelectionTreeAgain) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Xdo(bench, {"key", "--window", main_, "r"}));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return Value(bench.Take(), ".RST_methodSelectionInput", "value") == "Plugin"; },
        std::chrono::seconds(30)));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Count(bench, "hvguidisplay", "Restore filter -1 to -1, view 1") == 2; },
                                std::chrono::seconds(30)));
    /* wide enough for the row's Modify toggle at its right end */
    std::string window = XdoOut(bench, {"search", "--onlyvisible", "--name", "^Halvoren Restore$"});
    window = window.substr(0, window.find('\n'));
    ASSERT_TRUE(Xdo(bench, {"windowsize", "--sync", window, "760", "700"}));
    ASSERT_TRUE(Press(bench, ".RST_byDateChk"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Sensitive(bench.Take(), ".RST_fromDateForm") == "1"; }));
    ASSERT_TRUE(Press(bench, ".RST_selectionSetSaveBut"));
    ASSERT_TRUE(Press(bench, ".SET_saveSetNameInput"));
    ASSERT_TRUE(Xdo(bench, {"type", "--delay", "30", "Sel1"}));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Value(bench.Take(), ".SET_saveSetNameInput", "value") == "Sel1"; }));
    ASSERT_TRUE(Press(bench, ".SET_saveOkButton"));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return Value(bench.Take(), ".RST_selectionSetNameTxt", "label") == "Sel1"; }, std::chrono::seconds(30)));
    bench.x().Screenshot("restore-selection-set-saved");
    hvtest::GuiDump dump = bench.Take();
    EXPECT_EQ(Sensitive(dump, ".filterOpts"), "0") << "a saved set's widgets are greyed";
    EXPECT_EQ(Sensitive(dump, ".RST_methodComboBut"), "0");
    EXPECT_EQ(Sensitive(dump, ".RST_selectionSetDeleteBut"), "1");
    std::vector<std::string> sets = SessionSets(home(), "RestoreSelectionSets", "Sel1");
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back(), "Sel1:view=1:bydate=1:trees=11");
    EXPECT_EQ(std::count(sets.begin(), sets.end(), "Sel1"), 1);

    /* New empties the row and the filter; Load brings the set's filter back, greyed again */
    ASSERT_TRUE(Press(bench, ".RS_toolNewButton"));
    ASSERT_TRUE(hvtest::WaitFor([&] {
        hvtest::GuiDump d = bench.Take();
        return Value(d, ".RST_selectionSetNameTxt", "label").empty() && Value(d, ".RST_byDateChk", "set") == "0";
    }));
    const size_t asked = Count(bench, "hvsched", "Got a message 1418 "); /* the probe's own */
    ASSERT_TRUE(Press(bench, ".RST_selectionSetLoadBut"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Viewable(bench.Take(), ".SET_loadOkButton"); }, std::chrono::seconds(30)));
    ASSERT_TRUE(Press(bench, ".SET_loadOkButton"));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return Value(bench.Take(), ".RST_selectionSetNameTxt", "label") == "Sel1"; }, std::chrono::seconds(30)));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Value(bench.Take(), ".RST_byDateChk", "set") == "1"; }));
    EXPECT_EQ(Sensitive(bench.Take(), ".filterOpts"), "0");
    EXPECT_EQ(Count(bench, "hvsched", "Got a message 1418 "), asked + 1);

    /* Settled - the media manager's count of browse requests once the screen's own are in */
    auto settled = [&] {
        size_t before = 0;
        EXPECT_TRUE(hvtest::WaitFor([&] {
            size_t now = Count(bench, "hvmedmgr", "Got a message 1701 ");
            bool same = now == before && now >= 1;
            before = now;
            return same;
        }));
        return before;
    };

    /* Modify (the admin may), then Copy: the widgets come back and both trees' tops are fetched,
       the selection tree's from the media manager (the GUI traces each request's filter) */
    size_t before = settled();
    const size_t filters = Count(bench, "hvguidisplay", "Restore filter ");
    ASSERT_TRUE(Press(bench, ".RST_selectionSetModifyChk"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Viewable(bench.Take(), ".SET_modifyCopyButton"); },
                                std::chrono::seconds(30)));
    ASSERT_TRUE(Press(bench, ".SET_modifyCopyButton"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Sensitive(bench.Take(), ".filterOpts") == "1"; }));
    EXPECT_EQ(Value(bench.Take(), ".RST_selectionSetNameTxt", "label"), "");
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return Count(bench, "hvguidisplay", "Restore filter ") == filters + 2; }, std::chrono::seconds(30)))
        << Count(bench, "hvguidisplay", "Restore filter ") << " after " << filters;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return Count(bench, "hvmedmgr", "Got a message 1701 ") == before + 1; }, std::chrono::seconds(30)))
        << Count(bench, "hvmedmgr", "Got a message 1701 ") << " after " << before;

    ASSERT_TRUE(Press(bench, ".RST_selectionSetLoadBut"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Viewable(bench.Take(), ".SET_loadOkButton"); }, std::chrono::seconds(30)));
    ASSERT_TRUE(Press(bench, ".SET_loadOkButton"));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return Value(bench.Take(), ".RST_selectionSetNameTxt", "label") == "Sel1"; }, std::chrono::seconds(30)));
    before = settled();
    ASSERT_TRUE(Press(bench, ".RST_selectionSetDeleteBut"));
    ASSERT_TRUE(Press(bench, ".SET_deleteOkButton"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Count(bench, "hvsched", "Got a message 1424 ") == 1; }));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return Value(bench.Take(), ".RST_selectionSetNameTxt", "label").empty(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return Count(bench, "hvmedmgr", "Got a message 1701 ") == before + 1; }, std::chrono::seconds(30)))
        << Count(bench, "hvmedmgr", "Got a message 1701 ") << " after " << before;
    EXPECT_EQ(Sensitive(bench.Take(), ".filterOpts"), "1");
    sets = SessionSets(home(), "RestoreSelectionSets", "");
    EXPECT_EQ(std::count(sets.begin(), sets.end(), "Sel1"), 0);
    bench.x().Screenshot("restore-selection-set-deleted");
    EXPECT_EQ(Count(bench, "hvmedmgr", "Got a message 1701 "), before + 1);
}

/* Midnight - GNU date's local midnight of today less some days, in seconds */
std::string Midnight(hvtest::GuiBench& bench, int days) {
    auto run = bench.x().Tool("date", {"-d", "00:00 " + std::to_string(days) + " days ago", "+%s"});
    std::string out = run.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

/* The browse requests carry the filter: both ends -1 while "By Date Range" is unticked; ticked,
   the from date's midnight and the last second of the to date (GNU date's midnight + 86399).
   Apply Filter fetches the selection tree from the media manager again, once. */
TEST_F(RestoreScreen, TheFilterCarriesTheDateRangeAndApplyFilterFetchesTheSelectionTreeAgain) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Xdo(bench, {"key", "--window", main_, "r"}));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return Value(bench.Take(), ".RST_methodSelectionInput", "value") == "Plugin"; },
        std::chrono::seconds(30)));
    /* the selection tree's and the target tree's first fetch */
    ASSERT_TRUE(hvtest::WaitFor([&] { return Count(bench, "hvguidisplay", "Restore filter -1 to -1, view 1") == 2; },
                                std::chrono::seconds(30)))
        << Count(bench, "hvguidisplay", "Restore filter");
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return Count(bench, "hvmedmgr", "Got a message 1701 ") >= 1; }, std::chrono::seconds(30)));
    const size_t fetched = Count(bench, "hvmedmgr", "Got a message 1701 ");

    ASSERT_TRUE(Press(bench, ".RST_byDateChk"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Sensitive(bench.Take(), ".RST_fromDateForm") == "1"; }));
    ASSERT_TRUE(Press(bench, ".RST_applyFilterBut"));
    const std::string filter = "Restore filter " + Midnight(bench, 2) + " to " +
                               std::to_string(std::stoll(Midnight(bench, 0)) + 86399) + ", view 1";
    EXPECT_TRUE(hvtest::WaitFor([&] { return Count(bench, "hvguidisplay", filter) >= 1; }, std::chrono::seconds(30)))
        << filter;
    EXPECT_TRUE(hvtest::WaitFor([&] { return Count(bench, "hvmedmgr", "Got a message 1701 ") == fetched + 1; },
                                std::chrono::seconds(30)));
    EXPECT_EQ(Count(bench, "hvguidisplay", filter), 1u);
    bench.x().Screenshot("restore-filter-applied");
}

/* Sent - the scheduler's trace's requests 1401 and 1422, in the order they came */
std::vector<int> Sent(hvtest::GuiBench& bench) {
    std::vector<int> sent;
    for (const std::string& line :
         hvtest::TextLines(hvtest::TraceTextIn(bench.machine().home.path(), "hvsched")))
        for (int type : {1401, 1422})
            if (line.find("Got a message " + std::to_string(type) + " ") != std::string::npos)
                sent.push_back(type);
    return sent;
}

/* The advanced options row of either screen, the pre script that an edit ticks and fills, and
   the screen's own Save */
struct OptionsRow {
    const char* screen;
    const char* table;
    const char* name;
    const char* saveAs;
    const char* modify;
    const char* covered;
    const char* pre;
    const char* preName;
    const char* save;
};

/* A loaded set switched to Modify and edited is stored again under its own name when the job is
   saved: the scheduler gets the set's 1422 before the job's 1401 (the restore job is refused for
   naming no client, which does not matter here), the set read back holds the edit, no second set
   is added, and the row shows the stored set again. */
TEST_F(SetRows, SaveWithModifyTickedStoresTheSetBeforeTheJobOnEitherScreen) {
    hvtest::GuiBench& bench = *bench_;
    const OptionsRow rows[] = {
        {"^Halvoren Backup$", "BackupAdOptsSets", ".BKT_adOptsSetName", ".BKT_adOptsSetSaveBut",
         ".BKT_adOptsSetModifyChk", ".BKT_scriptFrame", ".BKT_usePreLab", ".BKT_preNameInput",
         ".BK_toolSaveButton"},
        {"^Halvoren Restore$", "RestoreAdOptsSets", ".RST_adOptsSetNameTxt", ".RST_adOptsSetSaveBut",
         ".RST_adOptsSetModifyChk", ".RST_scriptsFrame", ".RST_usePreChk", ".RST_preNameInput",
         ".RS_toolSaveButton"},
    };
    for (const OptionsRow& row : rows) {
        SCOPED_TRACE(row.table);
        if (std::string(row.screen) == "^Halvoren Restore$") {
            ASSERT_TRUE(Xdo(bench, {"key", "--window", main_, "r"}));
            ASSERT_TRUE(
                hvtest::WaitFor([&] { return RestoreWindows(bench) == 1; }, std::chrono::seconds(20)));
            ASSERT_TRUE(hvtest::WaitFor(
                [&] { return Value(bench.Take(), ".RS_logonNameLabel", "label") == "Logon : admin"; },
                std::chrono::seconds(30)));
        }
        /* tall enough for the tab's set row below its frames */
        std::string window = XdoOut(bench, {"search", "--onlyvisible", "--name", row.screen});
        window = window.substr(0, window.find('\n'));
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(Xdo(bench, {"windowsize", "--sync", window, "640", "1010"}));
        std::string tab5;
        const std::string shell =
            std::string(row.screen) == "^Halvoren Restore$" ? ".RS_restoreShell." : ".BK_backupShell.";
        for (const auto& [path, fields] : bench.Take())
            if (path.rfind(shell, 0) == 0 && hvtest::EndsWith(path, ".tabBar.tab5"))
                tab5 = path;
        ASSERT_TRUE(Press(bench, tab5));
        ASSERT_TRUE(Press(bench, row.saveAs));
        ASSERT_TRUE(Press(bench, ".SET_saveSetNameInput"));
        ASSERT_TRUE(Xdo(bench, {"type", "--delay", "30", "Opts1"}));
        ASSERT_TRUE(Press(bench, ".SET_saveOkButton"));
        ASSERT_TRUE(hvtest::WaitFor([&] { return Value(bench.Take(), row.name, "label") == "Opts1"; }));
        ASSERT_TRUE(hvtest::WaitFor([&] { return Sensitive(bench.Take(), row.covered) == "0"; }));

        /* Modify, allowed for the admin, then the dialog's Modify: the widgets come back */
        ASSERT_TRUE(Press(bench, row.modify));
        ASSERT_TRUE(Press(bench, ".SET_modifyButton"));
        ASSERT_TRUE(hvtest::WaitFor([&] { return Sensitive(bench.Take(), row.covered) == "1"; }));
        EXPECT_EQ(Value(bench.Take(), row.modify, "set"), "1");
        ASSERT_TRUE(Press(bench, row.pre));
        ASSERT_TRUE(Press(bench, row.preName));
        ASSERT_TRUE(Xdo(bench, {"type", "--delay", "30", "/bin/true"}));
        ASSERT_TRUE(
            hvtest::WaitFor([&] { return Value(bench.Take(), row.preName, "value") == "/bin/true"; }));

        const std::vector<int> before = Sent(bench);
        const size_t added = Count(bench, "hvsched", "Got a message 1420 ");
        ASSERT_TRUE(Press(bench, row.save));
        std::vector<int> after;
        EXPECT_TRUE(hvtest::WaitFor([&] { return (after = Sent(bench)).size() >= before.size() + 2; },
                                    std::chrono::seconds(30)));
        ASSERT_GE(after.size(), before.size());
        EXPECT_EQ(std::vector<int>(after.begin() + long(before.size()), after.end()),
                  (std::vector<int>{1422, 1401}));
        std::vector<std::string> sets = SessionSets(home(), row.table, "Opts1");
        ASSERT_FALSE(sets.empty());
        EXPECT_EQ(sets.back(), "Opts1:latest=:pre=1,/bin/true");
        EXPECT_EQ(std::count(sets.begin(), sets.end(), "Opts1"), 1);
        EXPECT_EQ(Count(bench, "hvsched", "Got a message 1420 "), added);
        EXPECT_TRUE(hvtest::WaitFor([&] {
            hvtest::GuiDump dump = bench.Take();
            return Value(dump, row.name, "label") == "Opts1" && Value(dump, row.modify, "set") == "0" &&
                   Sensitive(dump, row.covered) == "0";
        }));
        bench.x().Screenshot(std::string("sets-modified-saved-") + row.table);
        /* the job's answer, a notice or the restore job's refusal, put away */
        std::string answer;
        ASSERT_TRUE(hvtest::WaitFor(
            [&] {
                hvtest::GuiDump dump = bench.Take();
                for (const char* box : {"informationBox_popup.informationBox", "failureBox_popup.failureBox"})
                    if (Viewable(dump, shell + box))
                        answer = shell + box;
                return !answer.empty();
            },
            std::chrono::seconds(30)));
        ASSERT_TRUE(Press(bench, answer + ".OK"));
        ASSERT_TRUE(hvtest::WaitFor([&] { return !Viewable(bench.Take(), answer); }));
    }
}

} // namespace
