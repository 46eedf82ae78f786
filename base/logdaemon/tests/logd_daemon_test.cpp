// The real hvlogdaemon in a server's start of day after the real auditor, tested through its
// messages from processes of the machine: the fresh pages (read by python3's struct), the
// start banner stored before records that came earlier, readers in batches and then live,
// readers with an end time, cancels, purges by request and during a backup of the log
// files, binary and text dumps read back (awk counts the text fields), dump names that are
// not bare names, the dump list, purges, dumps and the command-line permission refused
// over a channel without a logged-on user, and every record sent before a stop stored.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/msgconnect.h"
#include "core/msgchannel.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logdaemon/logdhandlers.h"
#include "logdaemon/logdpurge.h"
#include "logread.h"
#include "messages/msgtypes.h"

namespace {

using namespace std::chrono_literals;

// Path of the notes file in the current machine's home. The probes are child processes, so nothing
// they set in memory reaches the test; they append their findings here and the test compares the
// lines afterwards. `make` sets it before a child is started, which is how the child knows the
// path.
std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* A process of the start of day that sends records to process 7 from before the log daemon
 * runs until it has stored some of them. */
int earlyLogger(const std::string& id) {
    // 10 tells a failed start apart from the normal end, 0.
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Early logger",
                            PROC_TAG_END))
        return 10;
    LogSetClass("Early");
    LogSetAddress(MsgLocalAddress());
    /* Under load the log daemon's start can take longer than any fixed run of records, so
     * the logger goes on until some are stored (three minutes at most). */
    const char* home = getenv("HVHOME");
    // 9000 rounds of 20 ms make the 180 seconds.
    for (int i = 0; i < 9000; i++) {
        // Reading the log files back costs more than sending a record, so it is done in every 25th
        // round, about twice a second. Without HVHOME there is nothing to look in and all the
        // rounds are run.
        if (i % 25 == 0 && home != nullptr && hvtest::HasLoggedText(home, "early "))
            break;
        LogMessage(100001, 32, nullptr, "early %d", i);
        TimeTimeoutO* pause = nullptr;
        TimeCreateAndSetTimeout(&pause, 0, 20);
        MsgWaitPollWithTimeout(pause);
        ObjRelease(&pause);
    }
    // The caller leaves by `_exit`, which runs no exit handlers and no destructors, so the cleanup
    // has to be called here.
    ProcCleanup(0);
    return 0;
}

// Turns this test binary into the early logger when it is started in that role. The constructor of
// a global runs before `main`, so the process ends in `_exit` without reaching a test. In an
// ordinary run the role has another name and the constructor does nothing. What it calls must not
// rely on anything that `main` sets up.
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "early")
            _exit(earlyLogger(role.id));
    }
};
// Nothing reads this object; its construction is its whole use. Without it a process started as
// "early" would go on into the tests.
RoleHook gRoleHook;

// Each test gets a machine of its own and must call `make` first: `machine_` is null until then,
// and `file`, `stored`, `records` and `traces` all go through it.
class LogDaemonMachine : public ::testing::Test {
protected:
    // Builds the machine, fills its home, starts it and returns once the log daemon's banner is
    // stored. The options must be complete before the machine is constructed, and the files in its
    // home must be there before `Start`. It returns void because the ASSERT macros leave a
    // function by a plain return.
    void make(const std::string& logdaemonCfg = "", bool early = false) {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms();
        options.procmgr = hvtest::LogDaemonStartOfDay(2);
        if (early) {
            // Two entries are needed: the program's definition, and a start-of-day stanza, which
            // goes in front of the log daemon's.
            options.programs += hvtest::ProgramStanza("Early Logger", "bin/early.sh");
            options.procmgr = hvtest::StartOfDayStanza("Early Logger", 1, false) + options.procmgr;
        }
        machine_ = std::make_unique<hvtest::Machine>(options);
        if (early)
            hvtest::RoleScript(machine_->home, "early", "early");
        // The home exists once the machine is constructed, so the role script, this directory and
        // the configuration are made between the constructor and `Start`.
        mkdir(machine_->home.file("db").c_str(), 0700);
        if (!logdaemonCfg.empty())
            machine_->home.write("config/logdaemon.cfg", "[Logdaemon]\n" + logdaemonCfg);
        // Set anew for each machine, so that one test doesn't read the notes of another.
        gNotes = machine_->home.file("client.notes");
        ASSERT_TRUE(machine_->IpcReady());
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        // `Start` alone doesn't show that records are being stored. The banner in the log files
        // does, and the tests send their requests right after this. On failure the daemon's trace
        // is printed.
        ASSERT_TRUE(hvtest::WaitFor([&] { return stored("LOG DAEMON STARTED"); }, 60s)) << traces();
    }
    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvlogdaemon"); }
    std::string file(const std::string& relative) const { return machine_->home.file(relative); }
    bool stored(const std::string& text) const { return hvtest::HasLoggedText(machine_->home.path(), text); }
    std::vector<hvtest::LoggedRecord> records() const {
        return hvtest::ReadLoggedRecords(machine_->home.path());
    }
    // The empty prefix matches every line, so this is the whole notes file in the order it was
    // written.
    std::vector<std::string> notes() const { return hvtest::LinesStartingWith(gNotes, ""); }

    std::unique_ptr<hvtest::Machine> machine_;
};

/* runClient - the work in a child adopted by the machine; its exit status */
int runClient(const std::function<int()>& work) {
    // 90 is kept for a child that couldn't join the machine; the probes themselves return 0, 1 or
    // 20, so the status tells where it failed. The 180 seconds are for the whole of the work, its
    // waits added up: five waits of 30 seconds, as in the purge test, take 150 at worst.
    int pid = hvtest::StartChild([work] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Log probe", PROC_TAG_END))
            return 90;
        LogSetAddress(MsgLocalAddress());
        // The result is kept across the cleanup, which has to come after the last message the work
        // sends or awaits.
        int result = work();
        ProcCleanup(0);
        return result;
    });
    return hvtest::WaitExit(pid, std::chrono::seconds(180));
}

/* The next message of the types within the deadline, or null. */
MsgMessageO* next(std::vector<int32_t> types, int seconds = 30) {
    // The wait reads the types up to a closing -1. The vector is taken by value, so the mark goes
    // on a copy and `kAnswers` can be passed again and again.
    types.push_back(-1);
    TimeTimeoutO* timeout = nullptr;
    // One timeout serves all rounds of the loop. A wait that returns early without a message goes
    // round again but doesn't move the deadline. The message returned belongs to the caller, who
    // releases it.
    TimeCreateAndSetTimeout(&timeout, seconds, 0);
    MsgMessageO* m = nullptr;
    while (m == nullptr) {
        int32_t result = MsgWaitMultipleMessagesWithTimeout(&m, nullptr, types.data(), timeout);
        if (m == nullptr && (result == eMsgWaitResultTimeout || TimeTimeoutHasExpired(timeout)))
            break;
    }
    ObjRelease(&timeout);
    return m;
}

// The log daemon is process 7 of the machine. The caller owns the address and releases it.
MsgAddressO* logDaemon() {
    return hvtest::LocalProcess(7);
}

// Sends straight to process 7, not over a channel. The body stays the caller's: the purge test
// sends one integer twice and releases it after the second time. Requests that carry no data pass
// null.
void send(int32_t type, void* body) {
    MsgAddressO* to = logDaemon();
    MsgSendObject(to, type, body);
    ObjRelease(&to);
}

// The list keeps its own hold on each string, so the local one is released in the loop. No names
// give an empty list, not null, and the daemon treats the two differently: an empty list lets no
// record through, null sets no filter by class.
ListO* classList(const std::vector<std::string>& names) {
    ListO* list = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const std::string& n : names) {
        ObjStringO* s = ObjStringNew(n.c_str());
        ListAddLastItem(list, s);
        ObjRelease(&s);
    }
    return list;
}

// Asks for stored records; the answers come back as messages of the types in `kAnswers`. An empty
// vector of classes is sent as null and so means all classes. With `endTime` -1 a read of the log
// files goes live after the stored records, with a time it ends. `dumpFile` names a binary dump to
// read in place of the log files.
void request(const std::vector<std::string>& classes, int32_t endTime, const char* dumpFile = nullptr) {
    ListO* list = classList(classes);
    LogdRequestEntriesO* r = LogBuildRequest(0, dumpFile, 0, -1, endTime, nullptr, -1, 0,
                                             classes.empty() ? nullptr : list, nullptr, 0, nullptr, 0);
    ObjRelease(&list);
    send(LOGD_REQUEST_ENTRIES_MSG, r);
    ObjRelease(&r);
}

// Takes over a text allocated by the log library: copies it, frees it and gives the copy. Null
// becomes an empty string, so callers need no check of their own.
std::string take(char* text) {
    std::string out = text != nullptr ? text : "";
    if (text != nullptr)
        MemFree(&text);
    return out;
}

/* The texts of a LOGD_LOG_MSG batch. */
std::vector<std::string> texts(MsgMessageO* m) {
    std::vector<std::string> out;
    auto* list = static_cast<ListO*>(m->body);
    // A body that isn't a list counts as no records and shows up as "batch 0". The list belongs to
    // the message, so the message must not be released before the texts are copied.
    if (!ObjCheckType(list, LIST_MAGIC))
        return out;
    for (ListNodeO* n = list->first; n != nullptr; n = n->next)
        out.push_back(take(LogGetLogString(n->item, nullptr)));
    return out;
}

/* describe - one line per answer: batches by size, the end messages by name */
std::string describe(MsgMessageO* m) {
    switch (m->type) {
    case LOGD_LOG_MSG:
        return "batch " + std::to_string(texts(m).size());
    case LOGD_GOING_LIVE_MSG:
        return "live";
    case LOGD_END_OF_REQUEST_MSG:
        return "end";
    case PLUGIN_CANCEL_REPLY_MSG:
        return "cancelled";
    default:
        return "type " + std::to_string(m->type);
    }
}

// Written without the closing -1, which `next` adds.
const std::vector<int32_t> kAnswers = {LOGD_LOG_MSG, LOGD_GOING_LIVE_MSG, LOGD_END_OF_REQUEST_MSG,
                                       PLUGIN_CANCEL_REPLY_MSG};

/* answersUntil - notes each answer until one of the final type (or silence) */
void answersUntil(int32_t last, const std::string& prefix) {
    // The final answer is noted too, and so is anything that comes before it, so an unexpected
    // batch shows up in the comparison. Each answer has its own 30 seconds; after that "silence"
    // is noted and the probe goes on instead of hanging.
    for (;;) {
        MsgMessageO* m = next(kAnswers);
        if (m == nullptr) {
            note(prefix + "silence");
            return;
        }
        note(prefix + describe(m));
        // Read before the release, which may free the message.
        bool done = m->type == last;
        ObjRelease(&m);
        if (done)
            return;
    }
}

TEST_F(LogDaemonMachine, AFreshServerHasItsPagesItsBannerFirstAndEarlierRecordsAfterIt) {
    make("", true);
    struct stat st {};
    ASSERT_EQ(stat(file("logs/log-0").c_str(), &st), 0);
    // 256 KiB. Both pages have their full size from the start, though the records so far are in
    // log-0.
    EXPECT_EQ(st.st_size, 262144);
    ASSERT_EQ(stat(file("logs/log-1").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 262144);
    EXPECT_EQ(hvtest::ReadFile(file("logs/LogNum")), "0\n");
    // `make` waits for the banner only, and the early records are stored after it, so they need a
    // wait of their own.
    ASSERT_TRUE(hvtest::WaitFor([&] { return stored("early "); }, 60s)) << traces();
    std::vector<hvtest::LoggedRecord> r = records();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].text, "============================= LOG DAEMON STARTED ====================");
    EXPECT_EQ(r[0].level, 64);
    EXPECT_EQ(r[0].recordClass, "Log Daemon");
    // Whatever the early logger sent before the banner was stored behind it.
    for (size_t i = 1; i < r.size(); i++)
        EXPECT_GE(r[i].time, r[0].time);
    // The header as python3's struct reads it: the banner's time is the first-record time.
    hvtest::RunResult py =
        hvtest::RunProgram("/usr/bin/python3", {"-c",
                                                "import struct,sys\n"
                                                "d=open(sys.argv[1],'rb').read()\n"
                                                "m,e,s,f,l=struct.unpack('<4sIIii',d[:20])\n"
                                                "size,=struct.unpack('<H',d[s:s+2])\n"
                                                "stamp,=struct.unpack('<i',d[s+2:s+6])\n"
                                                "print(m.decode(),s,f==stamp,l>=f,e>s+size-1)",
                                                file("logs/log-0")});
    // The header is 20 bytes, little-endian and unpadded: a 4-byte mark, two unsigned offsets and
    // the first and last record times. The first record starts at 20, right behind it, with a
    // 2-byte size and a 4-byte time. The last check wants the other offset at or past that
    // record's end: for a record of 300 bytes, above 319 and so at least 320.
    EXPECT_EQ(py.out, "R5GT 20 True True True\n") << py.err;
    // The banner's context is the server information screen.
    EXPECT_GT(r[0].raw.size(), 200u);
}

TEST_F(LogDaemonMachine, TheSameWithoutAnEarlyLoggerTimesOfBannerInBothFields) {
    make();
    hvtest::RunResult py =
        hvtest::RunProgram("/usr/bin/python3", {"-c",
                                                "import struct,sys\n"
                                                "d=open(sys.argv[1],'rb').read()\n"
                                                "m,e,s,f,l=struct.unpack('<4sIIii',d[:20])\n"
                                                "stamp,=struct.unpack('<i',d[s+2:s+6])\n"
                                                "print(m.decode(),s,f==stamp,l>=stamp)",
                                                file("logs/log-0")});
    // The first time equals the banner's stamp exactly. The last one may be later, since other
    // records can be stored before python reads the page.
    EXPECT_EQ(py.out, "R5GT 20 True True\n") << py.err;
    EXPECT_EQ(records().front().logId, 1113);
}

TEST_F(LogDaemonMachine, AReaderGetsBatchesThenGoesLiveAndAReaderWithAnEndTimeGetsTheEnd) {
    make();
    // The 130 stored records of class Batch come as 64, 64 and 2. The Other record would make the
    // last batch 3 if the class filter failed.
    ASSERT_EQ(runClient([] {
                  LogSetClass("Batch");
                  for (int i = 0; i < 130; i++)
                      LogMessage(100002, 32, nullptr, "stored %d", i);
                  LogSetClass("Other");
                  LogMessage(100003, 32, nullptr, "not a batch record");
                  // The records and the request go from one process to the same daemon, so the
                  // records are there when the request is handled; the expected batch sizes rest
                  // on this.
                  request({"Batch"}, -1);
                  answersUntil(LOGD_GOING_LIVE_MSG, "first ");
                  LogSetClass("Batch");
                  LogMessage(100002, 32, nullptr, "live %d", 1);
                  LogSetClass("Other");
                  // Sent between two matching records: if the filter weren't applied to live
                  // updates, this text would take the place of "live 2" in the notes.
                  LogMessage(100003, 32, nullptr, "not live");
                  LogSetClass("Batch");
                  LogMessage(100002, 32, nullptr, "live %d", 2);
                  // Each live record is expected in a message of its own. Two in one message would
                  // leave the second round with "none".
                  for (int i = 0; i < 2; i++) {
                      MsgMessageO* m = next({LOGD_LOG_MSG});
                      for (const std::string& t : m != nullptr ? texts(m) : std::vector<std::string>{"none"})
                          note("live update " + t);
                      ObjRelease(&m);
                  }
                  send(LOGD_CANCEL_REQUEST_MSG, nullptr);
                  answersUntil(PLUGIN_CANCEL_REPLY_MSG, "cancel ");
                  // With an end time: the stored matches, the end, and nothing live.
                  request({"Batch"}, int32_t(time(nullptr)) + 3600);
                  // The two live records are stored by now, so 132 match: 64, 64 and 4.
                  answersUntil(LOGD_END_OF_REQUEST_MSG, "second ");
                  // The class is still Batch and the end time is an hour away, so this record
                  // matches the request in both. Its absence shows that a request is over once its
                  // end has been sent.
                  LogMessage(100002, 32, nullptr, "after the end");
                  // This wait is meant to run out, so a passing run spends the full 3 seconds
                  // here.
                  MsgMessageO* late = next({LOGD_LOG_MSG}, 3);
                  note(late != nullptr ? "late update" : "no late update");
                  ObjRelease(&late);
                  // An empty classes list passes nothing.
                  LogSetClass("Batch");
                  // `request` can't be used for this, as it turns an empty vector into null, which
                  // means all classes. The end time makes the daemon close with an end message, so
                  // that the only note is "empty end".
                  ListO* none = classList({});
                  LogdRequestEntriesO* r = LogBuildRequest(0, nullptr, 0, -1, int32_t(time(nullptr)) + 3600,
                                                           nullptr, -1, 0, none, nullptr, 0, nullptr, 0);
                  ObjRelease(&none);
                  send(LOGD_REQUEST_ENTRIES_MSG, r);
                  ObjRelease(&r);
                  answersUntil(LOGD_END_OF_REQUEST_MSG, "empty ");
                  return 0;
              }),
              0);
    EXPECT_EQ(notes(),
              (std::vector<std::string>{"first batch 64", "first batch 64", "first batch 2", "first live",
                                        "live update live 1", "live update live 2", "cancel cancelled",
                                        "second batch 64", "second batch 64", "second batch 4", "second end",
                                        "no late update", "empty end"}));
}

/* A burst of records and at once the machine's shutdown (the process manager's kill comes on
 * a connection of its own): every record is stored, with the stop banner once. */
TEST_F(LogDaemonMachine, EveryRecordSentBeforeTheStopIsStored) {
    make();
    constexpr int kSent = 1500;
    // The client doesn't wait until its records are stored. `runClient` returns when it has
    // exited, and the shutdown follows at once, with records possibly still on their way.
    ASSERT_EQ(runClient([] {
                  LogSetClass("Stop");
                  for (int i = 0; i < kSent; i++)
                      LogMessage(100002, 32, nullptr, "before the stop %d", i);
                  return 0;
              }),
              0);
    ASSERT_TRUE(machine_->Shutdown()) << traces();
    int sent = 0, banners = 0;
    for (const hvtest::LoggedRecord& r : records()) {
        // `rfind` with position 0 tests for a prefix. The counts are compared for equality, so a
        // record stored twice fails the test just as a lost one does.
        sent += r.text.rfind("before the stop ", 0) == 0 ? 1 : 0;
        banners += r.text.find("LOG DAEMON SHUTTING DOWN") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(sent, kSent);
    EXPECT_EQ(banners, 1);
}

TEST_F(LogDaemonMachine, PurgesByRequestAndNotDuringABackupOfTheLogFiles) {
    make();
    ASSERT_EQ(runClient([] {
                  LogSetClass("Purged");
                  for (int i = 0; i < 5; i++)
                      LogMessage(100002, 32, nullptr, "old %d", i);
                  // A purge time before every record changes nothing.
                  ObjIntegerO* early = ObjIntegerNew(1000);
                  send(LOGD_PURGE_ENTRIES_MSG, early);
                  ObjRelease(&early);
                  MsgMessageO* m = next({LOGD_PURGE_ENTRIES_REPLY_MSG});
                  note(std::string("early ") + (m != nullptr ? ObjGetString(m->body) : "none"));
                  ObjRelease(&m);
                  // During a backup of the log files purges are refused.
                  send(LOGD_START_BACKUP_LOGS_MSG, nullptr);
                  m = next({LOGD_START_BACKUP_LOGS_REPLY_MSG});
                  if (m != nullptr) {
                      auto* reply = static_cast<LogdBackupReplyO*>(m->body);
                      // The names point into the message, so they are noted before it is released.
                      for (ListNodeO* n = reply->files != nullptr ? reply->files->first : nullptr;
                           n != nullptr; n = n->next)
                          note(std::string("backup ") +
                               ObjGetString(static_cast<LogBackupLogFileO*>(n->item)->storeName));
                  }
                  ObjRelease(&m);
                  // An hour past the newest record. The same object is sent again after the
                  // backup, so the two purges differ in nothing but the state of the backup.
                  ObjIntegerO* late = ObjIntegerNew(int32_t(time(nullptr)) + 3600);
                  send(LOGD_PURGE_ENTRIES_MSG, late);
                  m = next({LOGD_PURGE_ENTRIES_REPLY_MSG});
                  note(std::string("during ") + (m != nullptr ? ObjGetString(m->body) : "none"));
                  ObjRelease(&m);
                  send(LOGD_FINISHED_BACKUP_LOGS_MSG, nullptr);
                  // The end of a backup is answered with the same message type as its start. The
                  // first reply has been taken by now, so this one belongs to the end.
                  m = next({LOGD_START_BACKUP_LOGS_REPLY_MSG});
                  note(m != nullptr ? "finished" : "not finished");
                  ObjRelease(&m);
                  // A purge time after every record deletes the pages that hold records.
                  send(LOGD_PURGE_ENTRIES_MSG, late);
                  ObjRelease(&late);
                  m = next({LOGD_PURGE_ENTRIES_REPLY_MSG});
                  note(std::string("after ") + (m != nullptr ? ObjGetString(m->body) : "none"));
                  ObjRelease(&m);
                  return 0;
              }),
              0);
    std::vector<std::string> n = notes();
    // Fatal, because `front` and `back` must not be called on an empty vector.
    ASSERT_GE(n.size(), 5u);
    EXPECT_EQ(n.front(), "early Purged logs");
    // The page in use is handed out as a copy, log-0_temp, while log-1 goes under its own name.
    // The files are looked up by name, so their order in the reply doesn't matter.
    EXPECT_NE(std::find(n.begin(), n.end(), "backup log-0_temp"), n.end());
    EXPECT_NE(std::find(n.begin(), n.end(), "backup LogNum"), n.end());
    EXPECT_NE(std::find(n.begin(), n.end(), "backup log-1"), n.end());
    EXPECT_NE(std::find(n.begin(), n.end(), "during Unable to purge logs while logs are being backed up"),
              n.end());
    EXPECT_NE(std::find(n.begin(), n.end(), "finished"), n.end());
    EXPECT_EQ(n.back(), "after Purged logs");
    EXPECT_NE(access(file("logs/log-0_temp").c_str(), F_OK), 0) << "the copy goes with the backup's end";
    EXPECT_FALSE(stored("old 0"));
    // The page was made anew and takes records again.
    ASSERT_EQ(runClient([] { return LogMessage(100002, 32, nullptr, "after the purge") == 1 ? 0 : 1; }), 0);
    EXPECT_TRUE(hvtest::WaitFor([&] { return stored("after the purge"); }, 30s));
    EXPECT_EQ(hvtest::ReadFile(file("logs/LogNum")), "0\n");
}

// Asks for one dump and notes the success flag and text of the reply. Type 2 writes a binary file
// under logs/dumps/binary and adds .hlg to the name; type 1 writes a text file under
// logs/dumps/text with the name as given.
void dump(const char* name, int32_t type) {
    LogdDumpRequestO* d = nullptr;
    ObjCreate(&d, LogdDumpRequestO, LOGD_DUMP_REQUEST_MAGIC, LOGD_DUMP_REQUEST_FORMAT, MemGetDefaultPoolId());
    d->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    d->type = type;
    d->request = LogBuildRequest(0, nullptr, 0, -1, -1, nullptr, -1, 96, nullptr, nullptr, 0, nullptr, 0);
    send(LOGD_DUMP_ENTRIES_MSG, d);
    ObjRelease(&d);
    MsgMessageO* m = next({LOGD_DUMP_RETURN_MSG}, 60);
    // `r` points into the message, so the note is made before the release below.
    auto* r = m != nullptr ? static_cast<LogdDumpReturnO*>(m->body) : nullptr;
    note(std::string("dump ") + name + " " +
         (r != nullptr ? std::to_string(r->success) + " " + (r->text != nullptr ? r->text : "") : "none"));
    ObjRelease(&m);
}

TEST_F(LogDaemonMachine, DumpsAreWrittenReadBackAndListed) {
    make();
    ASSERT_EQ(runClient([] {
                  LogSetClass("Dumped");
                  for (int i = 0; i < 20; i++)
                      LogMessage(100002, 32, nullptr, "dumped %d", i);
                  dump("x", 2);
                  dump("t.txt", 1);
                  dump("../x", 2);
                  dump("../y", 1);
                  // The binary dump read back as a caller-specified log file.
                  request({}, -1, "x.hlg");
                  for (;;) {
                      MsgMessageO* m = next(kAnswers);
                      // The first answer that isn't a batch ends the loop and is noted; "read back
                      // end" is the one expected.
                      if (m == nullptr || m->type != LOGD_LOG_MSG) {
                          note(m != nullptr ? "read back " + describe(m) : "read back silence");
                          ObjRelease(&m);
                          break;
                      }
                      auto* list = static_cast<ListO*>(m->body);
                      for (ListNodeO* n = list->first; n != nullptr; n = n->next) {
                          auto* record = static_cast<LogdMessageO*>(n->item);
                          // Size, time and text in the same form as the expected lines built from
                          // the file further down, so the two lists can be compared as strings.
                          note("raw " + std::to_string(record->data.size) + ":" +
                               std::to_string(LogGetTimeStamp(record)) + ":" +
                               take(LogGetLogString(record, nullptr)));
                      }
                      ObjRelease(&m);
                  }
                  send(LOGD_LIST_DUMPS_MSG, nullptr);
                  MsgMessageO* m = next({LOGD_LIST_OF_DUMPS_MSG});
                  auto* list = m != nullptr ? static_cast<ListO*>(m->body) : nullptr;
                  for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
                      note(std::string("listed ") + ObjGetString(n->item));
                  ObjRelease(&m);
                  return 0;
              }),
              0);
    std::vector<std::string> n = notes();
    ASSERT_GE(n.size(), 4u);
    EXPECT_EQ(n[0], "dump x 1 Exported logs to file successfully");
    EXPECT_EQ(n[1], "dump t.txt 1 Exported logs to file successfully");
    EXPECT_EQ(n[2], "dump ../x 0 Failed to export logs to file.");
    EXPECT_EQ(n[3], "dump ../y 0 Failed to export logs to file.");
    // Places where the refused names could have led: "../x" taken from logs/dumps/binary is
    // logs/dumps/x.hlg, and from logs/dumps it is logs/x.hlg.
    for (const char* stray : {"logs/dumps/x", "logs/dumps/x.hlg", "logs/x.hlg", "logs/dumps/y", "logs/y"})
        EXPECT_NE(access(file(stray).c_str(), F_OK), 0) << stray;
    // Every record of the dump file, and the same again from the daemon reading it back.
    std::vector<std::string> expected;
    for (const hvtest::LoggedRecord& r : hvtest::ReadPageRecords(file("logs/dumps/binary/x.hlg")))
        expected.push_back("raw " + std::to_string(r.raw.size()) + ":" + std::to_string(r.time) + ":" +
                           r.text);
    ASSERT_GE(expected.size(), 22u) << "the banner, twenty records, the dump's banner and its closing record";
    std::vector<std::string> got;
    for (const std::string& line : n)
        if (line.rfind("raw ", 0) == 0)
            got.push_back(line);
    // Compares whole vectors, so order, number and content of the records must all agree.
    EXPECT_EQ(got, expected);
    EXPECT_NE(expected.back().find("=========== LOG DUMP.  From"), std::string::npos);
    EXPECT_NE(std::find(n.begin(), n.end(), "read back end"), n.end());
    EXPECT_NE(std::find(n.begin(), n.end(), "listed x.hlg"), n.end());
    // The text dump: a banner, an empty line, then six tab-separated fields a line.
    hvtest::RunResult awk =
        hvtest::RunProgram("/usr/bin/awk", {"-F\t", "NR > 2 { n[NF]++ } END { for (k in n) print k, n[k] }",
                                            file("logs/dumps/text/t.txt")});
    // awk counts the lines after the second by their number of fields. If all have six, it prints
    // one line, such as "6 30"; one line with a further tab would add "7 1". Hence the checks for
    // a leading "6 " and for exactly one newline.
    EXPECT_EQ(awk.status, 0);
    EXPECT_EQ(awk.out.substr(0, 2), "6 ") << awk.out;
    EXPECT_EQ(std::count(awk.out.begin(), awk.out.end(), '\n'), 1) << awk.out;
    std::string text = hvtest::ReadFile(file("logs/dumps/text/t.txt"));
    EXPECT_EQ(text.rfind("**** Textual log dump from Halvoren host 'testhost' at date '", 0), 0u) << text;
    EXPECT_NE(text.find("Information\t"), std::string::npos);
    EXPECT_NE(text.find("\tDumped\ttesthost\tdumped 19\n"), std::string::npos) << text;
}

/* channelToDaemon - a channel to the log daemon; its user is whoever the auditor records on
 * it, and here nobody logs on over it */
MsgAddressO* channelToDaemon() {
    MsgAddressO* daemon = logDaemon();
    MsgAddressO* channel = nullptr;
    // On failure the caller gets null. On success it owns the channel and ends it with
    // `MsgChannelClose`; the daemon's address is needed for the opening alone.
    if (!MsgChannelOpenInternal(&channel, daemon, nullptr, nullptr, 1, 1, 1))
        channel = nullptr;
    ObjRelease(&daemon);
    return channel;
}

TEST_F(LogDaemonMachine, OverAChannelWithoutALoggedOnUserPurgesDumpsAndTheCliCheckAreRefused) {
    make();
    ASSERT_EQ(runClient([] {
                  MsgAddressO* channel = channelToDaemon();
                  if (channel == nullptr)
                      return 20;
                  LogSetClass("Kept");
                  LogMessage(100002, 32, nullptr, "kept");
                  // An hour ahead, so a purge that was let through would delete the "kept" record
                  // checked at the end.
                  ObjIntegerO* late = ObjIntegerNew(int32_t(time(nullptr)) + 3600);
                  MsgSendObject(channel, LOGD_PURGE_ENTRIES_MSG, late);
                  ObjRelease(&late);
                  MsgMessageO* m = next({LOGD_PURGE_ENTRIES_REPLY_MSG}, 60);
                  note(std::string("purge ") + (m != nullptr ? ObjGetString(m->body) : "none"));
                  ObjRelease(&m);
                  // Built by hand because `dump` sends straight to process 7, where the same kind
                  // of request is granted; here it has to travel over the channel.
                  LogdDumpRequestO* d = nullptr;
                  ObjCreate(&d, LogdDumpRequestO, LOGD_DUMP_REQUEST_MAGIC, LOGD_DUMP_REQUEST_FORMAT,
                            MemGetDefaultPoolId());
                  d->name = StrDuplicateIntoPool("nobody", MemGetDefaultPoolId());
                  d->type = 2;
                  d->request =
                      LogBuildRequest(0, nullptr, 0, -1, -1, nullptr, -1, 0, nullptr, nullptr, 0, nullptr, 0);
                  MsgSendObject(channel, LOGD_DUMP_ENTRIES_MSG, d);
                  ObjRelease(&d);
                  m = next({LOGD_DUMP_RETURN_MSG}, 60);
                  auto* r = m != nullptr ? static_cast<LogdDumpReturnO*>(m->body) : nullptr;
                  note(std::string("dump ") +
                       (r != nullptr ? std::to_string(r->success) + " " + (r->text != nullptr ? r->text : "")
                                     : "none"));
                  ObjRelease(&m);
                  // Without an authorisation on its channel the tool gets no answer.
                  MsgSendObject(channel, CLI_PERMISSION_ALLOWED_REQUEST_MSG, nullptr);
                  // No answer is the right outcome, so this wait runs its full 5 seconds.
                  m = next({CLI_PERMISSION_ALLOWED_REPLY_MSG}, 5);
                  note(m != nullptr ? "cli answered" : "cli unanswered");
                  ObjRelease(&m);
                  MsgChannelClose(&channel);
                  return 0;
              }),
              0);
    EXPECT_EQ(notes(), (std::vector<std::string>{"purge Permission Denied - 'Purge logs' privilege required",
                                                 "dump 0 Permission Denied - 'Dump logs' privilege required",
                                                 "cli unanswered"}));
    // The file a granted binary dump named "nobody" would have made.
    EXPECT_NE(access(file("logs/dumps/binary/nobody.hlg").c_str(), F_OK), 0);
    EXPECT_TRUE(stored("kept")) << "nothing purged";
}

} // namespace
