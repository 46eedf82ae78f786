// The real hvlogdaemon after the real auditor in a server's start of day, driven from processes
// of the machine: log events set through the "Set Log Event" screen (a GUI script client), judged by
// the auditor's event list, by logevents.bin and by an inform that hears the raise; the "Logs"
// report table fetched by a task of interface 21 as the reports library makes it; and the
// command-line purge and dump, with and without a user allowed to use them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logdaemon/logdcli.h"
#include "logdaemon/logdevents.h"
#include "logdaemon/logdhandlers.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "reports/repfields.h"
#include "reports/repfilter.h"
#include "reports/reptabfetch.h"
#include "reports/reptables.h"
#include "guiscript.h"
#include "messages/msgaud.h"

namespace {

using namespace std::chrono_literals;

// Set in make() before any child is started, so that a child and the test work on the same file:
// children append lines with note(), the test reads them with notes().
std::string gNotes;
// The machine's home directory as a plain string, for the free functions and the captureless
// lambdas that run in children and cannot reach machine_.
std::string gHome;

// Apart from its exit status, a line appended here is how a client's finding gets back to the
// test, which compares the lines in the order they were written.
void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

// machine_ is empty until make() has run, and file(), stored() and traces() dereference it, so a
// test calls make() first. Each test gets a machine and a home of its own.
class EventsMachine : public ::testing::Test {
protected:
    // Everything the daemon reads at start has to be in the home before Start(): the db directory,
    // and the optional lines for the [Logdaemon] section. The parameters exist for the table test;
    // the others run with the defaults.
    void make(const std::string& logdaemonCfg = "", bool timeServer = false) {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms() + hvtest::GuiProxyStanza();
        options.procmgr = hvtest::LogDaemonStartOfDay(2);
        machine_ = std::make_unique<hvtest::Machine>(options);
        // Made before the start because the daemon keeps logevents.bin in it, and the first test
        // expects that file to exist, empty, as soon as the daemon is up.
        mkdir(machine_->home.file("db").c_str(), 0700);
        if (!logdaemonCfg.empty())
            machine_->home.write("config/logdaemon.cfg", "[Logdaemon]\n" + logdaemonCfg);
        /* The reports library serves a table only with the system time known. */
        if (timeServer)
            machine_->home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
        gNotes = machine_->home.file("client.notes");
        gHome = machine_->home.path();
        ASSERT_TRUE(machine_->IpcReady());
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        // A started process is not enough: the wait ends when the daemon's own start record can be
        // read back from the store, so a test begins with a daemon that already writes records.
        ASSERT_TRUE(hvtest::WaitFor([&] { return stored("LOG DAEMON STARTED"); }, 60s)) << traces();
    }
    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvlogdaemon"); }
    std::string file(const std::string& relative) const { return machine_->home.file(relative); }
    bool stored(const std::string& text) const { return hvtest::HasLoggedText(machine_->home.path(), text); }
    // With the default empty prefix every line of the notes file comes back. The file is not
    // emptied by reading, so a test that goes on to compare whole lists clears it first.
    std::vector<std::string> notes(const std::string& prefix = "") const {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }

    /* gui - the GUI script client playing the steps to the log daemon; its notes */
    std::vector<std::string> gui(const std::string& tag, std::vector<hvtest::GuiScriptStep> steps) {
        hvtest::GuiScript script;
        script.service = "Logging Daemon";
        // A notes file for each tag, apart from gNotes, so that the script client's lines do not
        // mix with those of note(). The tag also names the replies directory, so a test uses a new
        // tag for each run.
        script.notes = file(tag + ".notes");
        script.replies = file(tag);
        mkdir(script.replies.c_str(), 0755);
        hvtest::WriteFile(script.notes, "");
        script.steps = std::move(steps);
        // The script is captured by value, so the child plays its own copy of the steps and their
        // callbacks.
        int pid = hvtest::StartChild([script] { return hvtest::RunGuiScript(script); });
        // EXPECT and not ASSERT, because ASSERT needs a function returning void. After a failure
        // the replies noted so far are still returned and show in the caller's comparison.
        EXPECT_EQ(hvtest::WaitExit(pid, 120s), 0) << tag;
        std::vector<std::string> replies;
        // Lines of other kinds are dropped, so that a test can compare the exact list of replies
        // and their texts.
        for (const std::string& line : hvtest::LinesStartingWith(script.notes, ""))
            if (line.rfind("reply ", 0) == 0 || line.rfind("text ", 0) == 0)
                replies.push_back(line);
        return replies;
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

/* runClient - the work in a child adopted by the machine; its exit status */
int runClient(const std::function<int()>& work) {
    // A gtest failure inside the child would not reach the test's process, so the work reports by
    // its return value and by notes. 90 means that the process could not be initialised; the works
    // themselves return 20 when a call they depend on fails.
    int pid = hvtest::StartChild([work] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Log probe", PROC_TAG_TRACE_FILE, "probe.log",
                                PROC_TAG_END))
            return 90;
        LogSetAddress(MsgLocalAddress());
        // Registered before the work runs, since the works send and receive the log daemon's own
        // object types.
        LogdRegisterTemplates();
        // The result is taken before ProcCleanup(), so the work has to release its objects and
        // addresses itself before it returns.
        int result = work();
        ProcCleanup(0);
        return result;
    });
    // The limit covers the whole work, so the waits inside it have to fit. The longest, two calls
    // of heard(), can take 60 s each for the message and 20 s more for a file.
    return hvtest::WaitExit(pid, std::chrono::seconds(180));
}

// The result can be null when the message does not come, so callers check it before they touch the
// body. A message that came is the caller's to release, and its body goes with it.
MsgMessageO* next(int32_t type, int seconds = 30) {
    return hvtest::AwaitMessage(type, std::chrono::seconds(seconds));
}

// Takes the pointer by value, so that awaiting and releasing a reply whose content does not matter
// fits in one expression, as in drop(next(...)).
void drop(MsgMessageO* m) {
    ObjRelease(&m);
}

// The caller owns the address and releases it after sending, as cli() does when it was given no
// channel.
MsgAddressO* logDaemon() {
    return hvtest::LocalProcess(7);
}

/* ---- Log events ---- */

std::function<void*(void*)> details(int32_t logId, const char* text) {
    // The body is built when the step is played, in the script's child. The argument, the last
    // reply, is ignored, because this step opens the screen and does not answer one. Just the
    // pointer to the text is captured, so the text has to outlive the script; the callers pass
    // literals.
    return [logId, text](void*) -> void* {
        LogMessageDetailsO* d = nullptr;
        ObjCreate(&d, LogMessageDetailsO, LOG_MESSAGE_DETAILS_MAGIC, LOG_MESSAGE_DETAILS_FORMAT,
                  MemGetDefaultPoolId());
        d->logId = logId;
        d->text = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
        return d;
    };
}

// The tags press() hands over as the button pressed. setEvent() presses OK unless it is given
// kRemove.
constexpr int32_t kOk = 4;
constexpr int32_t kRemove = 3;

// The answer is made from the screen received last, so this step has to follow one that brought a
// screen. Text 1 is the event's name and text 2 its description; an empty name is passed on as it
// is.
std::function<void*(void*)> press(int32_t tag, const std::string& name, const std::string& description) {
    hvtest::GuiAnswer a;
    a.pressed = tag;
    a.texts = {{1, name}, {2, description}};
    return [a](void* last) { return hvtest::GuiScreenAnswer(last, a); };
}

/* setEvent - the screen for the log id and OK with the name: the four steps' replies */
std::vector<hvtest::GuiScriptStep> setEvent(int32_t logId, const std::string& name, int32_t tag = kOk) {
    // The first step brings one reply, the screen. The 2 of the second step stands for the two
    // replies to a pressed button: the one that closes the screen and the one that says the
    // setting is finished.
    return {hvtest::GuiScriptStep(LOGD_SET_EVENT_SCREEN_MSG, details(logId, "Drive %s jammed")),
            hvtest::GuiScriptStep(PLUGIN_SCREEN_CALLBACK_MSG, press(tag, name, "Drive trouble"), 2)};
}

/* eventsFile - "logId=name" for every entry of logevents.bin, "unreadable" when it is none */
std::vector<std::string> eventsFile(const std::string& path) {
    // The templates have to be known before the file is read, or its entries could not be rebuilt.
    // This runs in the test's own process, where runClient()'s registration has no effect.
    LogdEventsRegisterTemplates();
    void* object = nullptr;
    // A file that is missing, damaged or holds another type gives "unreadable", which keeps it
    // apart from a valid file without entries, which gives an empty vector.
    if (!ObjReconstructFromFile(&object, path.c_str()) || !ObjCheckType(object, LIST_MAGIC)) {
        // Needed on this path too: the file may have been rebuilt into an object that is merely
        // not a list.
        ObjRelease(&object);
        return {"unreadable"};
    }
    std::vector<std::string> out;
    // The entries keep the file's order, so the expected lists in the test also fix the order in
    // which the daemon writes them.
    for (ListNodeO* n = static_cast<ListO*>(object)->first; n != nullptr; n = n->next) {
        auto* e = static_cast<LogEventO*>(n->item);
        out.push_back(std::to_string(e->logId) + "=" + (e->name != nullptr ? e->name : ""));
    }
    ObjRelease(&object);
    return out;
}

/* eventNames - the names the auditor lists in the class "Log Daemon" */
std::vector<std::string> eventNames() {
    std::vector<std::string> names;
    // The auditor is asked from a client process, and the names travel back through gNotes,
    // because the child's vectors are lost when it exits.
    runClient([] {
        AudGetEventListRequestO* r = nullptr;
        ObjCreate(&r, AudGetEventListRequestO, AUD_GET_EVENT_LIST_REQUEST_MAGIC,
                  AUD_GET_EVENT_LIST_REQUEST_FORMAT, MemGetDefaultPoolId());
        r->eventClass = StrDuplicateIntoPool(LOGD_EVENT_CLASS, MemGetDefaultPoolId());
        MsgSendObject(MsgAuditorAddress(), AUD_GET_EVENT_LIST_REQUEST_MSG, r);
        ObjRelease(&r);
        MsgMessageO* m = next(AUD_GET_EVENT_LIST_RESPONSE_MSG);
        auto* answer = m != nullptr ? static_cast<AudGetEventListResponseO*>(m->body) : nullptr;
        auto* list = answer != nullptr ? static_cast<ListO*>(answer->list) : nullptr;
        for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
            auto* info = static_cast<AudEventInfoO*>(n->item);
            // The class is checked again on each entry, so an event of another class in the answer
            // could not be counted as one of the log daemon's. A null name is noted as an empty
            // one.
            if (info->eventClass != nullptr && std::string(info->eventClass) == LOGD_EVENT_CLASS)
                note(std::string("listed ") + (info->name != nullptr ? info->name : ""));
        }
        ObjRelease(&m);
        // Written whether or not an answer came; the test's side skips it when it collects the
        // names.
        note("listed end");
        return 0;
    });
    std::vector<std::string> lines = hvtest::LinesStartingWith(gNotes, "listed ");
    // Empties the notes so that the next notes() sees its own client's lines alone. Anything noted
    // earlier has to be read before eventNames() is called.
    hvtest::WriteFile(gNotes, "");
    for (const std::string& line : lines)
        if (line != "listed end")
            names.push_back(line.substr(7));
    std::sort(names.begin(), names.end());
    return names;
}

/* heard - the text and file of the next raise heard; the file's existence a moment later */
void heard(const std::string& prefix) {
    // The caller must already have an inform on the event. Each call takes one raise, so two
    // raises need two calls, in the order in which they were caused.
    MsgMessageO* m = next(AUD_EVENT_RAISED_MSG, 60);
    auto* raised = m != nullptr ? static_cast<AudEventRaisedO*>(m->body) : nullptr;
    // A raise that does not come, or has another body, is noted as "nothing" and the client goes
    // on, so the test fails on a readable list of notes and not on a crash in the child.
    if (!ObjCheckType(raised, AUD_EVENT_RAISED_MAGIC)) {
        note(prefix + " nothing");
        ObjRelease(&m);
        return;
    }
    note(prefix + " " + raised->name + " in " + raised->eventClass);
    auto* objects = static_cast<ListO*>(raised->objects);
    for (ListNodeO* n = objects != nullptr ? objects->first : nullptr; n != nullptr; n = n->next) {
        // The list mixes texts and files. Both are read through the same struct and told apart by
        // their magic; for a file, the text is its path.
        auto* item = static_cast<AudEventMsgO*>(n->item);
        if (ObjCheckType(item, AUD_EVENT_MSG_MAGIC))
            note(prefix + " text " + item->text);
        if (ObjCheckType(item, AUD_EVENT_FILE_MAGIC)) {
            std::string path = item->text;
            note(prefix + " file " + (access(path.c_str(), F_OK) == 0 ? "present" : "absent"));
            // The wait comes before the acknowledgement below, so the file is expected to vanish
            // without one. The 20 s give the removal time; a file still there after that is noted
            // as "kept".
            bool gone = hvtest::WaitFor([&] { return access(path.c_str(), F_OK) != 0; }, 20s);
            note(prefix + " file " + (gone ? "gone" : "kept"));
        }
    }
    // Acknowledged while the message still holds the raise; the release after it ends the life of
    // raised and of its texts.
    AudAcknowledgeEvent(raised);
    ObjRelease(&m);
}

// One story on one machine: each step starts from the event map the step before it left, so steps
// cannot be reordered or dropped without changing the lists expected after them.
TEST_F(EventsMachine, ALogEventIsSetOnTheScreenRaisedOnStoreRenamedAndKeptOutOfABackup) {
    make();
    const std::string bin = file("db/logevents.bin");
    EXPECT_EQ(eventsFile(bin), std::vector<std::string>{}) << "made empty at start";

    // Log id 0 has no screen; a known log id gives it, and OK registers and keeps the event.
    std::vector<std::string> n = gui(
        "first",
        {hvtest::GuiScriptStep(LOGD_SET_EVENT_SCREEN_MSG, details(0, "unassigned")),
         hvtest::GuiScriptStep(LOGD_SET_EVENT_SCREEN_MSG, details(100050, "Drive %s jammed")),
         hvtest::GuiScriptStep(PLUGIN_SCREEN_CALLBACK_MSG, press(kOk, "Tape Alert", "Drive trouble"), 2)});
    // Three steps give four replies. The refused log id 0 gives reply 1 with its text, the known
    // id gives the screen as reply 2, and OK gives replies 3 and 4. The refusal does not end the
    // script or the connection.
    EXPECT_EQ(n,
              (std::vector<std::string>{"reply 1 " + std::to_string(PLUGIN_ERROR_MSG),
                                        "text 1 Cannot set event on this log type: unassigned value",
                                        "reply 2 " + std::to_string(PLUGIN_DISPLAY_SCREEN_MSG),
                                        "reply 3 " + std::to_string(PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG),
                                        "reply 4 " + std::to_string(LOGD_SET_EVENT_SCREEN_FINISHED_MSG)}))
        << traces();
    EXPECT_EQ(eventsFile(bin), std::vector<std::string>{"100050=Tape Alert"});
    std::vector<std::string> names = eventNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Tape Alert"), 1);

    // A stored record of that log id raises the event: heard by an inform, with the text, and a
    // record carrying an object raises it with a file that is gone afterwards.
    ASSERT_EQ(runClient([] {
                  if (AudConnect(SysLocalMachineName()) != 1)
                      return 20;
                  // The inform is set before anything is logged, so that the first raise cannot be
                  // missed. The result goes into the notes and is expected to be 1.
                  note("inform " + std::to_string(AudInformOnEvent("Tape Alert", LOGD_EVENT_CLASS)));
                  LogSetClass("Robot");
                  // This log id has no event. It is logged first, so a raise made for it by
                  // mistake would be the one heard("plain") takes, and the text expected there
                  // would not match.
                  LogMessage(100051, 80, nullptr, "Another message");
                  LogMessage(100050, 80, nullptr, "Drive %d jammed", 3);
                  heard("plain");
                  ObjStringO* context = ObjStringNew("attached");
                  // The attached object is what makes the raise carry a file; the record before
                  // it, of the same log id but without an object, gives a text alone.
                  LogMessageWithContext(100050, 80, nullptr, context, "Drive %d jammed", 4);
                  ObjRelease(&context);
                  heard("object");
                  AudCancelInformOnEvent("Tape Alert", LOGD_EVENT_CLASS);
                  return 0;
              }),
              0);
    std::vector<std::string> h = notes();
    // One line for the inform, two for the plain raise (name and text) and four for the one with
    // the object (name, text, file present, file gone): 1 + 2 + 4 = 7. ASSERT, because the lines
    // below index into the list.
    ASSERT_EQ(h.size(), 7u) << traces();
    EXPECT_EQ(h[0], "inform 1");
    EXPECT_EQ(h[1], "plain Tape Alert in Log Daemon");
    // The text ends with a time that cannot be foretold, so the beginning is compared up to the
    // quote that opens the time, and below just the quote that closes it.
    EXPECT_EQ(h[2].rfind("plain text The client  'testhost' has reported  'Drive 3 jammed' at  '", 0), 0u)
        << h[2];
    EXPECT_EQ(h[2].back(), '\'');
    EXPECT_EQ(h[3], "object Tape Alert in Log Daemon");
    EXPECT_EQ(h[4].rfind("object text The client  'testhost' has reported  'Drive 4 jammed' at  '", 0), 0u);
    EXPECT_EQ(h[5], "object file present");
    EXPECT_EQ(h[6], "object file gone");
    // The comparison with "backup 1" further down takes the whole notes file, so these lines have
    // to go.
    hvtest::WriteFile(gNotes, "");

    // A rename unregisters the old name; OK with an empty name keeps nothing in the map.
    gui("rename", setEvent(100050, "Tape Alarm"));
    gui("empty", setEvent(100060, ""));
    EXPECT_EQ(eventsFile(bin), std::vector<std::string>{"100050=Tape Alarm"});
    names = eventNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Tape Alert"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Tape Alarm"), 1);

    // While the log events are backed up the map changes but the file is not rewritten; the
    // next save afterwards writes both changes.
    ASSERT_EQ(runClient([] {
                  MsgAddressO* daemon = logDaemon();
                  MsgSendObject(daemon, LOGD_START_BACKUP_LOGEVENTS_MSG, nullptr);
                  ObjRelease(&daemon);
                  // The reply is awaited before the client ends, so the daemon has entered the
                  // backup state before the script below changes the map.
                  MsgMessageO* m = next(LOGD_START_BACKUP_LOGEVENTS_REPLY_MSG);
                  note(std::string("backup ") +
                       (m != nullptr && ObjCheckType(m->body, OBJ_BOOLEAN_MAGIC)
                            ? std::to_string(static_cast<ObjBooleanO*>(m->body)->value)
                            : "none"));
                  ObjRelease(&m);
                  return 0;
              }),
              0);
    EXPECT_EQ(notes(), std::vector<std::string>{"backup 1"});
    // The inode is kept as well as the content: a file rewritten with the same entries and moved
    // into place would pass a comparison of content, but not one of inodes.
    struct stat before {};
    ASSERT_EQ(stat(bin.c_str(), &before), 0);
    // The screen works as usual during the backup. The entry lives in the daemon's memory alone
    // until a later save writes it.
    gui("during", setEvent(100070, "Late Event"));
    EXPECT_EQ(eventsFile(bin), std::vector<std::string>{"100050=Tape Alarm"});
    struct stat during {};
    ASSERT_EQ(stat(bin.c_str(), &during), 0);
    EXPECT_EQ(during.st_ino, before.st_ino) << "not replaced";
    ASSERT_EQ(runClient([] {
                  MsgAddressO* daemon = logDaemon();
                  MsgSendObject(daemon, LOGD_FINISHED_BACKUP_LOGEVENTS_MSG, nullptr);
                  ObjRelease(&daemon);
                  return 0;
              }),
              0);
    // This change makes the daemon save again, and the file then also gains 100070, which was set
    // during the backup.
    gui("after", setEvent(100080, "After Backup"));
    EXPECT_EQ(eventsFile(bin),
              (std::vector<std::string>{"100050=Tape Alarm", "100070=Late Event", "100080=After Backup"}));
    // Remove drops the entry and unregisters the name.
    gui("remove", setEvent(100080, "After Backup", kRemove));
    EXPECT_EQ(eventsFile(bin), (std::vector<std::string>{"100050=Tape Alarm", "100070=Late Event"}));
    names = eventNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "After Backup"), 0);
}

/* ---- The "Logs" table ---- */

RepTableInfoO* logsTable() {
    RepTableInfoO* info = nullptr;
    ObjCreate(&info, RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT, MemGetDefaultPoolId());
    // Table, process and machine have to agree with the names the test gives to
    // RepGetTableFieldsFromProc(), since the fields fetched there are used with this table.
    info->name = StrDuplicateIntoPool("Logs", MemGetDefaultPoolId());
    info->process = StrDuplicateIntoPool("Logging Daemon", MemGetDefaultPoolId());
    info->machine = StrDuplicateIntoPool("testhost", MemGetDefaultPoolId());
    return info;
}

// Both bounds belong to the range, as in the test's own selection with >= and <=. They are handed
// over as decimal text although the field is a number.
ListO* systimeBetween(int32_t lower, int32_t upper) {
    ListO* list = ListNewFromPool(REP_RESTRICTION_MAGIC, MemGetDefaultPoolId());
    RepRestrictionO* r = nullptr;
    ObjCreate(&r, RepRestrictionO, REP_RESTRICTION_MAGIC, REP_RESTRICTION_FORMAT, MemGetDefaultPoolId());
    r->table = StrDuplicateIntoPool("Logs", MemGetDefaultPoolId());
    r->field = StrDuplicateIntoPool("systime", MemGetDefaultPoolId());
    r->lowerText = StrDuplicateIntoPool(std::to_string(lower).c_str(), MemGetDefaultPoolId());
    r->upperText = StrDuplicateIntoPool(std::to_string(upper).c_str(), MemGetDefaultPoolId());
    ListAddLastItem(list, r);
    // The list keeps its own hold on the restriction, so just this function's reference is given
    // up here.
    ObjRelease(&r);
    return list;
}

/* valueText - a record value as a note: "null" for a field without value */
std::string valueText(RepRecordFieldO* f) {
    // A missing value in the normal state is kept apart from a field marked as having none. The
    // test relies on this for the three session fields, which have to be "null" and not "empty".
    if (f->value == nullptr)
        return f->state == REP_STATE_NORMAL ? "empty" : "null";
    if (ObjCheckType(f->value, OBJ_INTEGER_MAGIC))
        return std::to_string(static_cast<ObjIntegerO*>(f->value)->value);
    // The quotes keep a text such as null apart from the marker of the same spelling; the test
    // strips them again before it compares messages.
    if (ObjCheckType(f->value, OBJ_STRING_MAGIC))
        return std::string("'") + ObjGetString(f->value) + "'";
    // Dates and times are noted by their type alone, because their values depend on when the test
    // runs.
    if (ObjCheckType(f->value, REP_DATE_MAGIC))
        return "date";
    if (ObjCheckType(f->value, REP_TIME_MAGIC))
        return "time";
    return "other";
}

/* lastStamp - the stamp of the newest stored record whose text starts with the prefix */
int32_t lastStamp(const std::string& prefix) {
    // Stays -1 when no stored record matches, which is below any real clock, so batch() then goes
    // on at once.
    int32_t t = -1;
    for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(gHome))
        if (r.text.rfind(prefix, 0) == 0)
            t = std::max(t, r.time);
    return t;
}

/* batch - thirty records "<tag> i", stored, then the clock past their last stamp */
void batch(const std::string& tag) {
    for (int i = 0; i < 30; i++)
        LogMessage(100002, 32, nullptr, "%s %d", tag.c_str(), i);
    // The last record of the batch stands for all thirty; its stamp can be read once it is in the
    // store.
    hvtest::WaitFor([&] { return hvtest::HasLoggedText(gHome, tag + " 29"); }, 30s);
    int32_t last = lastStamp(tag + " ");
    // Stamps are whole seconds. With a last stamp of 1000 the wait ends when the clock reads 1001,
    // so the next batch cannot share a second with this one and a range of time can separate the
    // two.
    hvtest::WaitFor([&] { return int32_t(time(nullptr)) > last; }, 5s);
}

TEST_F(EventsMachine, TheLogsTableHasItsFieldsAndARestrictionOnTheTimeReadsOnlyOverlappingPages) {
    // The small page size spreads the ninety records of the three batches over several pages,
    // without which there would be no pages to leave out.
    make("Pagesize=512\n", true);
    ASSERT_EQ(runClient([] {
                  LogSetClass("Table");
                  batch("early");
                  batch("middle");
                  batch("late");
                  return 0;
              }),
              0);
    // Starts from the opposite extremes, so that the first matching record sets both bounds.
    int32_t lower = 0x7fffffff, upper = 0;
    for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(gHome))
        if (r.text.rfind("middle ", 0) == 0) {
            lower = std::min(lower, r.time);
            upper = std::max(upper, r.time);
        }
    // Each record in the range counts, whatever its text, since the restriction knows just the
    // time: a record of the daemon itself in those seconds belongs here too. A multiset, because
    // equal texts can occur more than once.
    std::multiset<std::string> expected;
    for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(gHome))
        if (r.time >= lower && r.time <= upper)
            expected.insert(r.text);
    ASSERT_GE(expected.size(), 30u);
    // The client's lambda captures nothing, so the bounds reach it through a file, as two numbers
    // with a space between them.
    hvtest::WriteFile(file("bounds"), std::to_string(lower) + " " + std::to_string(upper));

    ASSERT_EQ(runClient([] {
                  ListO* fields = nullptr;
                  if (RepGetTableFieldsFromProc(&fields, "Logging Daemon", "testhost", "Logs") != 0 ||
                      fields == nullptr)
                      return 20;
                  for (ListNodeO* n = fields->first; n != nullptr; n = n->next)
                      note(std::string("field ") + static_cast<RepFieldO*>(n->item)->name);
                  std::string bounds = hvtest::ReadFile(gHome + "/bounds");
                  // std::stoi stops at the space, so "100 160" gives 100, and the part after the
                  // space gives 160.
                  int32_t lo = std::stoi(bounds), hi = std::stoi(bounds.substr(bounds.find(' ') + 1));
                  RepTableInfoO* info = logsTable();
                  ListO* restrictions = systimeBetween(lo, hi);
                  RepTableO* table = nullptr;
                  note("fetch " + std::to_string(RepGetTableFromProc(&table, info, fields, restrictions,
                                                                     nullptr, nullptr, nullptr)));
                  for (ListNodeO* n = table != nullptr && table->records != nullptr ? table->records->first
                                                                                    : nullptr;
                       n != nullptr; n = n->next) {
                      auto* record = static_cast<RepRecordO*>(n->item);
                      std::string row;
                      // valueText() does not return an empty text, so row is empty just before the
                      // first value, and the bars come out strictly between the values.
                      for (ListNodeO* v = record->values->first; v != nullptr; v = v->next)
                          row += (row.empty() ? "" : "|") + valueText(static_cast<RepRecordFieldO*>(v->item));
                      note("row " + row);
                  }
                  ObjRelease(&table);
                  // A field the table does not have fails the fetch.
                  RepFieldO* bogus = nullptr;
                  // A copy of a real field with another name, so that the name is the one thing
                  // wrong with it.
                  ObjDuplicateObject(&bogus, fields->first->item, 0);
                  MemFree(&bogus->name);
                  bogus->name = StrDuplicateIntoPool("bogus", MemGetDefaultPoolId());
                  ListAddLastItem(fields, bogus);
                  ObjRelease(&bogus);
                  // Same table, same restriction and one unknown field more: the result changes
                  // from 0 to 1.
                  note("bogus " + std::to_string(RepGetTableFromProc(&table, info, fields, restrictions,
                                                                     nullptr, nullptr, nullptr)));
                  ObjRelease(&table);
                  ObjRelease(&restrictions);
                  ObjRelease(&info);
                  ObjRelease(&fields);
                  return 0;
              }),
              0);
    // The fields file names exactly the eleven fields, in this order.
    std::vector<std::string> fieldNames;
    for (const std::string& line : notes("field "))
        fieldNames.push_back(line.substr(6));
    EXPECT_EQ(fieldNames, (std::vector<std::string>{"LogID", "sid", "jobdefinitionid", "instanceid", "class",
                                                    "warn", "systime", "time", "date", "client", "message"}))
        << hvtest::TraceTextIn(gHome, "probe") << machine_->TraceText();
    EXPECT_EQ(notes("fetch "), std::vector<std::string>{"fetch 0"}) << hvtest::TraceTextIn(gHome, "probe");
    std::multiset<std::string> got;
    for (const std::string& line : notes("row ")) {
        std::vector<std::string> v;
        // Starts after "row ", four characters, and cuts at each bar; the rest after the last bar
        // is the message. A bar inside a value would give more than eleven parts and fail the size
        // check.
        size_t at = 4;
        for (size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1)
            v.push_back(line.substr(at, bar - at));
        v.push_back(line.substr(at));
        ASSERT_EQ(v.size(), 11u) << line;
        int32_t stamp = std::stoi(v[6]);
        EXPECT_GE(stamp, lower) << line;
        EXPECT_LE(stamp, upper) << line;
        // Takes the quotes off the message, so that 'middle 3' is compared as middle 3 with the
        // stored text.
        got.insert(v[10].substr(1, v[10].size() - 2));
        if (v[10].find("middle") != std::string::npos) {
            // No session: the session fields are null, not empty texts.
            EXPECT_EQ(v[1], "null") << line;
            EXPECT_EQ(v[2], "null") << line;
            EXPECT_EQ(v[3], "null") << line;
            EXPECT_EQ(v[0], "100002");
            EXPECT_EQ(v[4], "'Table'");
            EXPECT_EQ(v[5], "'Information'");
            EXPECT_EQ(v[7], "time");
            EXPECT_EQ(v[8], "date");
            EXPECT_EQ(v[9], "'testhost'");
        }
    }
    // Equality of the multisets says that no record in the range is missing, none comes from
    // outside it and none is delivered twice.
    EXPECT_EQ(got, expected);
    // Only the pages whose ranges overlap the restriction were opened.
    std::string t = traces();
    // The last occurrence of each line is taken, so traces of earlier scans do not count.
    size_t scanned = t.rfind("RepLogsCreateLogFileList: got ");
    size_t kept = t.rfind("RepLogsCreateLogFileList: list filtered to ");
    ASSERT_NE(scanned, std::string::npos);
    ASSERT_NE(kept, std::string::npos);
    // 30 and 43 are the lengths of the two searched texts, so the conversion starts at the number
    // that follows each.
    int all = std::stoi(t.substr(scanned + 30));
    int overlapping = std::stoi(t.substr(kept + 43));
    EXPECT_GE(all, 8) << "the records fill several pages";
    EXPECT_GE(overlapping, 1);
    // At least one page of the early and one of the late records has to be left out: of 8 pages,
    // at most 6 may be kept.
    EXPECT_LE(overlapping, all - 2) << "the pages of the early and the late records are left out";
    EXPECT_EQ(notes("bogus "), std::vector<std::string>{"bogus 1"});
}

/* ---- Command-line purge and dump ---- */

/* cli - one command-line request to the daemon (over the channel when one is given); its
 * answer as "success text", or "no answer" */
std::string cli(int32_t code, int32_t specifier, void* body, MsgAddressO* channel = nullptr) {
    CliRequestO* r = nullptr;
    ObjCreate(&r, CliRequestO, CLI_REQUEST_MAGIC, CLI_REQUEST_FORMAT, MemGetDefaultPoolId());
    // The body is handed over to the request: callers build it inline and keep no pointer to it.
    r->request = body;
    r->specifier = specifier;
    r->code = code;
    MsgAddressO* to = channel != nullptr ? channel : logDaemon();
    MsgSendObject(to, LOGD_CLI_REQUEST_MSG, r);
    // Just the address looked up here is released; a channel stays the caller's, who uses it for
    // the next request.
    if (channel == nullptr)
        ObjRelease(&to);
    ObjRelease(&r);
    // Codes 20 and 21 are answered, and their work may take a while. Any other code is expected to
    // stay without an answer, so that wait runs its full length and is kept to 3 s.
    MsgMessageO* m = next(LOGD_CLI_REPLY_MSG, code == 20 || code == 21 ? 60 : 3);
    auto* reply = m != nullptr ? static_cast<CliReplyO*>(m->body) : nullptr;
    std::string out = ObjCheckType(reply, CLI_REPLY_MAGIC)
                          ? std::to_string(reply->success) + " " + ObjGetString(reply->text) + " kind " +
                                std::to_string(reply->code)
                          : "no answer";
    ObjRelease(&m);
    return out;
}

void* purgeBefore(int32_t t) {
    LogdCliPurgeLogsRequestO* p = nullptr;
    ObjCreate(&p, LogdCliPurgeLogsRequestO, CLI_PURGE_LOGS_REQUEST_MAGIC, CLI_PURGE_LOGS_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    p->purgeTime = t;
    return p;
}

void* dumpAs(const char* name, int32_t minimumLevel) {
    LogdCliDumpLogsRequestO* d = nullptr;
    ObjCreate(&d, LogdCliDumpLogsRequestO, CLI_DUMP_LOGS_REQUEST_MAGIC, CLI_DUMP_LOGS_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    d->type = 1;
    d->name = ObjStringNew(name);
    // The whole request is built just for its filter, which carries the minimum level; the other
    // arguments set no restriction of the test's own.
    LogdRequestEntriesO* request =
        LogBuildRequest(0, nullptr, 0, -1, -1, nullptr, -1, minimumLevel, nullptr, nullptr, 0, nullptr, 0);
    d->filter = request->filter;
    // The filter now belongs to the dump request. Without this line, releasing the request would
    // take the filter along.
    request->filter = nullptr;
    ObjRelease(&request);
    return d;
}

// An hour ahead, so that a purge would cover everything stored so far. A refused purge that acted
// all the same would then show by the loss of "quiet entry".
int32_t later() {
    return int32_t(time(nullptr)) + 3600;
}

// The refused requests come before the purge that succeeds, because that one removes the records
// which show that the refusals changed nothing.
TEST_F(EventsMachine, CommandLinePurgesAndDumpsWithSpecifierNineAndNotDuringABackup) {
    make();
    ASSERT_EQ(runClient([] {
                  LogSetClass("Cli");
                  // Levels 32, 80 and 112 lie below, at and above the minimum of 80 asked for in
                  // the first dump, so the bound itself is tested as included.
                  LogMessage(100002, 32, nullptr, "quiet entry");
                  LogMessage(100003, 80, nullptr, "warning entry");
                  LogMessage(100004, 112, nullptr, "severe entry");
                  note("dump " + cli(21, 9, dumpAs("cli.txt", 80)));
                  note("dump specifier " + cli(21, 8, dumpAs("other.txt", 0)));
                  note("dump path " + cli(21, 9, dumpAs("../escape.txt", 0)));
                  note("dump body " + cli(21, 9, ObjStringNew("not a request")));
                  note("purge specifier " + cli(20, 8, purgeBefore(later())));
                  note("purge body " + cli(20, 9, ObjStringNew("not a request")));
                  note("unknown code " + cli(22, 9, purgeBefore(later())));
                  MsgAddressO* daemon = logDaemon();
                  MsgSendObject(daemon, LOGD_START_BACKUP_LOGS_MSG, nullptr);
                  // Awaited before the purge is sent, so that the purge meets a daemon already in
                  // the backup state.
                  drop(next(LOGD_START_BACKUP_LOGS_REPLY_MSG));
                  note("purge during backup " + cli(20, 9, purgeBefore(later())));
                  MsgSendObject(daemon, LOGD_FINISHED_BACKUP_LOGS_MSG, nullptr);
                  drop(next(LOGD_START_BACKUP_LOGS_REPLY_MSG));
                  ObjRelease(&daemon);
                  // Checked after the refused purges and before the real one; after that the
                  // record is gone in any case.
                  note("stored " + std::to_string(hvtest::HasLoggedText(gHome, "quiet entry")));
                  note("banner " +
                       std::to_string(hvtest::WaitFor(
                           [] { return hvtest::HasLoggedText(gHome, "CLI LOG DUMP COMMENCING"); }, 30s)));
                  // The same code, specifier and kind of body as the purge refused during the
                  // backup, so the end of the backup is what makes the difference.
                  note("purge " + cli(20, 9, purgeBefore(later())));
                  return 0;
              }),
              0);
    EXPECT_EQ(notes(),
              (std::vector<std::string>{
                  "dump 1 Exported logs to file successfully kind 20",
                  "dump specifier 0 Invalid dump request kind 20",
                  "dump path 0 Failed to export logs to file. kind 20",
                  "dump body 0 Invalid dump request kind 20",
                  "purge specifier 0 Invalid purge request kind 20",
                  "purge body 0 Invalid purge request kind 20",
                  "unknown code no answer",
                  "purge during backup 0 Unable to purge logs while logs are being backed up kind 20",
                  "stored 1",
                  "banner 1",
                  "purge 1 Purged logs kind 20",
              }))
        << traces();
    // The dump kept the minimum level it was given: awk counts the levels of its lines.
    hvtest::RunResult awk = hvtest::RunProgram(
        "/usr/bin/awk", {"-F\t", "$6 ~ /entry$/ { print $1 }", file("logs/dumps/text/cli.txt")});
    // The pattern on field 6 leaves out records other than the client's three entries. Field 1 is
    // the level's name: 80 gives Warning, 112 gives Severe Error, and the entry of level 32 is
    // missing.
    EXPECT_EQ(awk.out, "Warning\nSevere Error\n") << hvtest::ReadFile(file("logs/dumps/text/cli.txt"));
    EXPECT_NE(access(file("logs/dumps/text/other.txt").c_str(), F_OK), 0);
    EXPECT_NE(access(file("logs/escape.txt").c_str(), F_OK), 0);
    EXPECT_FALSE(stored("quiet entry")) << "purged";
}

// The requests are of the form that succeeds in the test before this one, but go over a channel
// opened without a logged on user, so the refusal comes from the channel.
TEST_F(EventsMachine, WithoutALoggedOnUserOnTheChannelTheCommandLineIsRefusedAndNothingActs) {
    make();
    ASSERT_EQ(runClient([] {
                  MsgAddressO* daemon = logDaemon();
                  MsgAddressO* channel = nullptr;
                  if (!MsgChannelOpenInternal(&channel, daemon, nullptr, nullptr, 1, 1, 1))
                      return 20;
                  ObjRelease(&daemon);
                  LogSetClass("Kept");
                  LogMessage(100002, 32, nullptr, "kept entry");
                  // The record has to be in the store before the purge is asked for, or its
                  // presence at the end would not show that the purge was refused.
                  hvtest::WaitFor([] { return hvtest::HasLoggedText(gHome, "kept entry"); }, 30s);
                  note("purge " + cli(20, 9, purgeBefore(later()), channel));
                  note("dump " + cli(21, 9, dumpAs("refused.txt", 0), channel));
                  MsgChannelClose(&channel);
                  return 0;
              }),
              0);
    const std::string refused = "0 Permission Denied - 'CLI tools' privilege required kind 20";
    EXPECT_EQ(notes(), (std::vector<std::string>{"purge " + refused, "dump " + refused})) << traces();
    // The refusals have to be more than texts: the record is still stored, and no dump file was
    // made.
    EXPECT_TRUE(stored("kept entry"));
    EXPECT_NE(access(file("logs/dumps/text/refused.txt").c_str(), F_OK), 0);
}

} // namespace
