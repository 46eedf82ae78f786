// The statistics manager on a running machine, started by the process manager: a poster
// announces through the statistics client and posts records shuffled within windows of ten; a
// server registers and asks for its statistics, and receives them over the reports library's
// s-record receiver into a file that a decoder of the byte layout judges. Announce cases (same
// fields, a superset, a string primary index, names that are no leaf names, a post one field
// short), a client machine's registration, a transfer the server cuts short, a kill that waits
// for a transfer, and a late record that the auditor hears of as "Cache Too Small".
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/datachannel.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/statsmgr.h"
#include "reports/repfields.h"
#include "reports/repsrecs.h"
#include "reports/repvalues.h"
#include "statsmgrlab.h"
#include "stats/statconnect.h"
#include "stats/statrecords.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The tests start a machine whose process manager runs the statistics manager, then drive it from
// child processes that post records, register as a server, receive blocks or ask for a kill. A
// child reports through its exit status, 0 for the expected course, and through lines appended to
// the file that gNotes names. The StatsMachine constructor sets that path, so it has to run before
// a child starts. Inside a server child the message handlers write gServer and the waiting loop in
// server() reads it. The test bodies then compare notes, traces, received files and block
// directories.
std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

std::string home() {
    const char* h = getenv("HVHOME");
    return h != nullptr ? h : ".";
}

/* fields - SEQ (the given type, primary index) then the named string fields */
ListO* fields(int32_t indexType, const std::vector<const char*>& more) {
    ListO* list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    auto add = [&](const char* name, int32_t type, bool primary) {
        RepFieldO* f = nullptr;
        ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId());
        f->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        f->type = type;
        f->characters = 8;
        f->primaryIndex = primary;
        ListPushLastItem(list, &f);
    };
    // SEQ has to go in first: post() writes the index value through the first value of a record,
    // and announcer() takes the first field alone to build its short format. The names in more
    // follow in the given order, as strings outside the primary index.
    add("SEQ", indexType, true);
    for (const char* name : more)
        add(name, REP_TYPE_STRING, false);
    return list;
}

bool join(const char* title) {
    return ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, title, PROC_TAG_TRACE_FILE,
                              (std::string(title) + ".log").c_str(), PROC_TAG_END) == 1;
}

/* post - records of the table with the given first values */
int32_t post(int32_t id, ListO* format, const std::vector<int32_t>& seqs, const char* table) {
    // One record serves the whole sequence. Between posts just the index value is rewritten, so
    // NAME stays as the blank record has it, which is the empty string the late-record test
    // expects beside each number.
    RepRecordO* record = RepMakeBlankRecord(format, 0);
    // The cast to an integer object further down holds only when the format's first field is an
    // integer, so a format with a string or time index must not be passed here.
    auto* seq = static_cast<RepRecordFieldO*>(record->values->first->item);
    for (int32_t value : seqs) {
        static_cast<ObjIntegerO*>(seq->value)->value = value;
        // A result of 1 means that the client took the posts, not that the manager kept the
        // records: the manager's rejections are seen in its trace.
        if (StatPostRecord(id, record, table, "") != 1)
            return 0;
    }
    ObjRelease(&record);
    return 1;
}

/* poster - announces "drives" at cache 30 and posts 0..99, shuffled within windows of ten */
int poster() {
    if (!join("stats-poster") || StatsConnect() != 1)
        return 20;
    ListO* format = fields(REP_TYPE_INTEGER, {"NAME"});
    int32_t id = 0;
    int32_t result = StatAnnounceRecords(&id, format, "drives", "", 30);
    note("announce " + std::to_string(result) + " " + std::to_string(id));
    std::vector<int32_t> seqs;
    // The seed is fixed, so a failing run can be repeated with the same posting order.
    std::mt19937 random(7);
    // Shuffling stays inside a window: 9 may come before 0, but 10 cannot. The disorder therefore
    // spans fewer than ten places, well inside the cache of 30, and when the thirtieth record
    // arrives 0 to 29 are all present, so the oldest ten can be written in order.
    for (int32_t window = 0; window < 100; window += 10) {
        std::vector<int32_t> part;
        for (int32_t i = 0; i < 10; i++)
            part.push_back(window + i);
        std::shuffle(part.begin(), part.end(), random);
        seqs.insert(seqs.end(), part.begin(), part.end());
    }
    int32_t posted = post(id, format, seqs, "drives");
    /* The posts are ahead of anything this process sends later: a second announce answered
     * means the manager has handled them. */
    int32_t again = 0;
    StatAnnounceRecords(&again, format, "drives", "", 30);
    ObjRelease(&format);
    ProcCleanup(0);
    return posted == 1 ? 0 : 21;
}

std::string currentBlock() {
    std::string text = hvtest::ReadFile(home() + "/stats/currentblock");
    // When the file holds no newline, find gives npos and substr returns the whole text, so an
    // empty file gives an empty string.
    return text.substr(0, text.find('\n'));
}

/* announcer - the announce cases, each noted with its result, announce id and whether the
 * current block moved; then a post one field short and one with an unknown announce id */
int announcer() {
    if (!join("stats-announcer") || StatsConnect() != 1)
        return 20;
    // The order of the cases matters. "first" creates the table that "same", "superset" and
    // "index-mismatch" are judged against, and accepted announces take the ids 100, 101 and 102 in
    // turn. "same" differs in the case of the table name alone, which must still reach the same
    // table.
    struct Case {
        const char* name;
        const char* table;
        int32_t indexType;
        std::vector<const char*> more;
    } cases[] = {
        {"first", "drives", REP_TYPE_INTEGER, {"NAME"}},
        {"same", "DRIVES", REP_TYPE_INTEGER, {"NAME"}},
        {"superset", "drives", REP_TYPE_INTEGER, {"NAME", "EXTRA"}},
        {"string-index", "labels", REP_TYPE_STRING, {"NAME"}},
        {"index-mismatch", "drives", REP_TYPE_SYSTIME, {"NAME"}},
        {"path", "../x", REP_TYPE_INTEGER, {"NAME"}},
        {"dot", ".", REP_TYPE_INTEGER, {"NAME"}},
        {"slash", "a/b", REP_TYPE_INTEGER, {"NAME"}},
    };
    for (const Case& c : cases) {
        ListO* format = fields(c.indexType, c.more);
        // The block is read before and after the announce, so the note tells whether this one
        // announce moved it. The superset case is the one expected to do so.
        std::string before = currentBlock();
        // Starting from -1 lets the note show that a refused announce left the id untouched: the
        // refusals are expected as "3 -1".
        int32_t id = -1;
        int32_t result = StatAnnounceRecords(&id, format, c.table, "", 30);
        note(std::string("case ") + c.name + " " + std::to_string(result) + " " + std::to_string(id) + " " +
             (currentBlock() == before ? "same-block" : "new-block"));
        ObjRelease(&format);
    }
    ListO* shorter = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    ListO* format = fields(REP_TYPE_INTEGER, {"NAME"});
    // The short format borrows the SEQ field from the full one, so a record made from it has one
    // value where the announce promised two.
    ListAddLastItem(shorter, format->first->item);
    // Id 100 came from the case "first", whose format has two fields. The test expects the
    // complaint to name two, not the three that the superset brought to the table later.
    post(100, shorter, {1}, "drives");
    // No announce in this run was given 555, so the record has the right shape but no contributor
    // to belong to. The results of both posts are ignored because the test looks for the
    // rejections in the trace.
    post(555, format, {2}, "drives");
    /* An announce answered after them: the posts have been handled. */
    int32_t id = 0;
    StatAnnounceRecords(&id, format, "drives", "", 30);
    ObjRelease(&shorter);
    ObjRelease(&format);
    ProcCleanup(0);
    return 0;
}

/* latePoster - 0..29 in order (the thirtieth writes 0..9), then 5, older than 9 on disk */
int latePoster() {
    if (!join("stats-late-poster") || StatsConnect() != 1)
        return 20;
    ListO* format = fields(REP_TYPE_INTEGER, {"NAME"});
    int32_t id = 0;
    if (StatAnnounceRecords(&id, format, "drives", "", 30) != 1)
        return 21;
    std::vector<int32_t> seqs;
    for (int32_t seq = 0; seq < 30; seq++)
        seqs.push_back(seq);
    // By now 0 to 9 are on disk, so 5 can no longer be sorted into place. It is the thirty-first
    // post and the one the manager has to treat as late.
    seqs.push_back(5);
    int32_t posted = post(id, format, seqs, "drives");
    int32_t again = 0;
    StatAnnounceRecords(&again, format, "drives", "", 30);
    ObjRelease(&format);
    ProcCleanup(0);
    return posted == 1 ? 0 : 22;
}

/* ---- The server: the reports library's s-record receiver ---- */

struct ServerState {
    // The -1 in ended, wont and registered means that nothing has arrived yet. The waits in
    // server() test for >= 0, because 0 is itself an outcome: a client machine is answered with
    // "registered 0" and "wont 0".
    int ended = -1;        /* the receive's end callback */
    int wont = -1;         /* reason of a 4403 */
    int registered = -1;   /* success of 4400 */
    int blocks = 0;        /* blocks dumped */
    bool cutShort = false; /* leave after the first data block */
    bool connected = false;
    bool hold = false; /* take the transfer only once the file "go" exists */
};
// The handlers get no cookie, so they share this one object with server(). They run while server()
// waits in the message loop.
ServerState gServer;

int32_t onRegReply(MsgMessageO* message, void*) {
    auto* reply = static_cast<StatServerRegReplyO*>(message->body);
    // A body of the wrong kind counts as a failed registration, so the wait in server() ends at
    // once instead of running to its limit.
    gServer.registered = ObjCheckType(reply, STAT_SERVER_REG_REPLY_MAGIC) ? reply->success : 0;
    if (ObjCheckType(reply, STAT_SERVER_REG_REPLY_MAGIC) && reply->tables != nullptr)
        for (ListNodeO* n = reply->tables->first; n != nullptr; n = n->next)
            note(std::string("provided ") + static_cast<StatProvidedTableO*>(n->item)->table);
    return eMsgWaitResultHandled;
}

int32_t onWont(MsgMessageO* message, void*) {
    auto* wont = static_cast<StatWontGiveStatsO*>(message->body);
    // 99 marks a body of the wrong kind. It ends the wait like a real reason and shows up in the
    // notes as "wont 99", which no test expects.
    gServer.wont = ObjCheckType(wont, STAT_WONT_GIVE_STATS_MAGIC) ? wont->reason : 99;
    return eMsgWaitResultHandled;
}

int32_t onBlock(RepSRecordsInfoO* info, void*, char** dumpName) {
    // The process id keeps the files of successive server children apart and the counter those of
    // one request, for example received.4242.0.drives. StatsMachine::received() finds them by the
    // "received." prefix, and a test looks for the table name at the end.
    std::string path = home() + "/received." + std::to_string(getpid()) + "." +
                       std::to_string(gServer.blocks++) + "." +
                       (info != nullptr && info->table != nullptr ? info->table : "-");
    *dumpName = StrDuplicateIntoPool(path.c_str(), MemGetDefaultPoolId());
    return 5;
}

void onEnd(int32_t success, void*) {
    gServer.ended = success;
}

template <typename F> bool waitUntil(F done, int seconds);

int32_t onConnect(MsgMessageO* message, void*) {
    gServer.connected = true;
    if (gServer.cutShort) {
        /* Take one data block and leave without a word: the channel dies under the sender. */
        DataChannelO* channel = nullptr;
        if (DataChannelAcceptConnection(&channel, message) == DC_OK) {
            for (;;) {
                void* block = nullptr;
                // DC_RETRY is answered by polling for messages and asking again; the first other
                // result ends the loop, so at most one data block is taken.
                int32_t got = DataChannelGetReceiveBuffer(&block, channel);
                if (got == DC_RETRY) {
                    MsgWaitPoll();
                    continue;
                }
                break;
            }
        }
        note("cut");
        // _exit skips ProcCleanup and the destructors, so nothing tells the sender goodbye. The
        // note has to be written before it, and the status 0 lets the test tell this planned end
        // from a failed one.
        _exit(0);
    }
    if (gServer.hold) {
        /* Every data block is taken, but the end is confirmed only once the file "go" exists:
         * the sender waits for the confirmation in its message loop. */
        DataChannelO* channel = nullptr;
        if (DataChannelAcceptConnection(&channel, message) != DC_OK)
            _exit(30);
        // used starts at 1 just to enter the loop. A block with no bytes used marks the end of the
        // data and stops it, after that block too has been released.
        for (int32_t used = 1; used > 0;) {
            void* block = nullptr;
            int32_t got = DataChannelGetReceiveBuffer(&block, channel);
            if (got == DC_RETRY) {
                MsgWaitPoll();
                continue;
            }
            if (got != DC_OK || block == nullptr)
                _exit(31);
            // The count is read while the block is still held; after DataChannelReleaseBuffer the
            // block must not be touched.
            DataBlockGetBytesUsed(block, &used);
            DataChannelReleaseBuffer(block, channel);
        }
        note("holding");
        /* A file is no message: the condition is looked at ten times a second, for a minute. */
        for (int tenths = 0; !fs::exists(home() + "/go"); tenths++) {
            // 600 waits of 100 milliseconds make the minute. The statuses 30, 31 and 32 tell a
            // refused connection, a broken transfer and a missing "go" file apart when the test
            // collects the child.
            if (tenths == 600)
                _exit(32);
            TimeTimeoutO* tick = nullptr;
            TimeCreateAndSetTimeout(&tick, 0, 100);
            // The callback reports 0 each time, so the wait lasts for the whole tick while the
            // message loop keeps running.
            MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, tick);
            ObjRelease(&tick);
        }
        DataChannelRelease(&channel);
        // This mode bypasses the reports library's receiver, so the closing message that the
        // sender waits for is sent by hand, and ended is set here because onEnd does not run. No
        // file is written either.
        MsgSendObject(message->source, LIB_REP_SRECORDS_CHANNEL_CLOSED_MSG, nullptr);
        gServer.ended = 1;
        return eMsgWaitResultHandled;
    }
    // When the receive cannot be started, ended is set here so that server() notes "ended 0"
    // rather than waiting out its limit.
    if (RepInitSRecordsReceive(onBlock, nullptr, onEnd, message, nullptr) != 1)
        gServer.ended = 0;
    return eMsgWaitResultHandled;
}

bool giveTask(int32_t interfaceType, void* body) {
    ProcAddressO* address = nullptr;
    if (!ProcCreateAddress(&address, SysLocalMachineName(), STAT_MANAGER_SERVICE, interfaceType))
        return false;
    int32_t taskId = 0;
    // Success means that the task was handed over. The answer arrives later as a message, so its
    // handler has to be registered before this is called.
    bool ok = ProcGiveServiceATaskWithID(&taskId, address, nullptr, nullptr, 0, body) == 1;
    ObjRelease(&address);
    return ok;
}

template <typename F> bool waitUntil(F done, int seconds) {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    // The callback has no captures and gets its state through the cookie. Box carries the address
    // of done, which stays valid because the wait returns before this function does.
    struct Box {
        F* f;
    } box{&done};
    MsgWaitOnCallbackWithTimeout(
        [](int32_t* result, void* cookie) -> int32_t {
            if (!(*static_cast<Box*>(cookie)->f)())
                return 0;
            *result = eMsgWaitResultSuccess;
            return 1;
        },
        &box, limit);
    ObjRelease(&limit);
    // The condition is asked once more instead of trusting the wait's result, so one that came
    // true right at the limit still counts.
    return done();
}

/* server - registers (asking for the table list) and asks for statistics, as often as the
 * environment says; notes each outcome */
int server(bool cutShort, int requests, bool hold = false) {
    if (!join("stats-server"))
        return 20;
    gServer.cutShort = cutShort;
    gServer.hold = hold;
    // The handlers go in before the first task is given, since the replies are handled inside the
    // waits that follow.
    MsgWaitAddHandler(STAT_SERVER_REG_REPLY_MSG, onRegReply, nullptr);
    MsgWaitAddHandler(STAT_WONT_GIVE_STATS_MSG, onWont, nullptr);
    MsgWaitAddHandler(DATA_CHANNEL_CONNECT_MSG, onConnect, nullptr);
    StatServerRegRequestO* reg = nullptr;
    ObjCreate(&reg, StatServerRegRequestO, STAT_SERVER_REG_REQUEST_MAGIC, STAT_SERVER_REG_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    reg->contactId = 5;
    reg->wantTables = 1;
    if (!giveTask(PROC_INTERFACE_STATS_SERVER_REG, reg) ||
        !waitUntil([] { return gServer.registered >= 0; }, 60))
        return 21;
    ObjRelease(&reg);
    note("registered " + std::to_string(gServer.registered));
    // With requests at 0 the child registers and leaves, which is how the late-record test gets a
    // registered server that fetches nothing.
    for (int i = 0; i < requests; i++) {
        // The outcome of the previous request has to be cleared before the next is sent, or the
        // wait below would end at once on the old values. The initialisers follow the member order
        // of ServerState, so a member added there must be fitted in here too.
        gServer = ServerState{-1, -1, gServer.registered, 0, cutShort, false, hold};
        StatGiveStatsRequestO* give = nullptr;
        ObjCreate(&give, StatGiveStatsRequestO, STAT_GIVE_STATS_REQUEST_MAGIC, STAT_GIVE_STATS_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        give->contactId = 6;
        // A request ends in one of two ways: a refusal sets wont, a transfer sets ended. With
        // cutShort the process exits inside onConnect and this wait does not return.
        if (!giveTask(PROC_INTERFACE_GIVE_STATS, give) ||
            !waitUntil([] { return gServer.wont >= 0 || gServer.ended >= 0; }, 150))
            return 22;
        ObjRelease(&give);
        note(gServer.wont >= 0 ? "wont " + std::to_string(gServer.wont)
                               : "ended " + std::to_string(gServer.ended));
    }
    ProcCleanup(0);
    return 0;
}

/* ---- The machine ---- */

struct StatsMachine {
    // The three arguments vary the machine: whether it is configured as a server, extra lines for
    // the [Reports] section, and whether an auditor runs beside the statistics manager. All
    // configuration is written here, so it is in place before Start().
    explicit StatsMachine(bool server = true, const std::string& reports = "", bool auditor = false) {
        hvtest::MachineOptions options;
        options.programs = statsmgrlab::Program();
        // With an auditor the first start-of-day place goes to it, and the statistics manager
        // moves from 1 to 2.
        options.procmgr = statsmgrlab::StartOfDay(auditor ? 2 : 1);
        if (auditor) {
            options.programs += hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp"));
            options.procmgr += hvtest::StartOfDayStanza("Auditor", 1, true);
        }
        options.configureExtra = std::string("[Details]\nServer=") + (server ? "true" : "false") + "\n\n";
        machine = std::make_unique<hvtest::Machine>(options);
        statsmgrlab::SetDirectory(machine->home);
        if (auditor) {
            fs::create_directories(machine->home.file("db"));
            machine->home.write("config/servers.cfg", "[ostrale servers]\nall servers=testhost\n");
        }
        // The extra text is appended directly under [Reports], so it must consist of complete
        // lines of that section, such as "StatsSendBlockSize=1\n".
        machine->home.write("config/reports.cfg", "[Reports]\nEnableStatsCollection=true\n" + reports);
        gNotes = machine->home.file("notes.log");
    }
    bool Start() { return machine->Start(); }
    std::string dir() const { return statsmgrlab::Directory(machine->home); }
    // The trace is read afresh on each call, which lets traced() be used as a condition inside
    // WaitFor.
    std::string traces() const { return hvtest::TraceTextIn(machine->home.path(), "hvstatsmngr"); }
    bool traced(const std::string& text) const { return traces().find(text) != std::string::npos; }
    std::vector<std::string> notes(const std::string& prefix) const {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }
    std::vector<std::string> received() const {
        std::vector<std::string> out;
        // Lock files beside the received ones are left out, and the result is sorted because a
        // directory iterator gives no fixed order.
        for (const auto& e : fs::directory_iterator(machine->home.path()))
            if (e.path().filename().string().rfind("received.", 0) == 0 && e.path().extension() != ".lck")
                out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::unique_ptr<hvtest::Machine> machine;
};

std::string decode(const std::string& path) {
    hvtest::RunResult r = hvtest::RunProgram(
        "/usr/bin/python3",
        {std::string(HV_SOURCE_DIR) + "/base/statsmanager/tests/srecords.py", "--indexed", path});
    // The decoder's first word is dropped and the rest of its first line kept. Without a blank,
    // find gives npos, and npos + 1 wraps to 0, so the whole output stays for the failure message.
    std::string out = r.out.substr(r.out.find(' ') + 1);
    return out.substr(0, out.find('\n'));
}

std::vector<int> indexes(const std::string& decoded) {
    std::vector<int> out;
    size_t at = decoded.find("indexes ");
    // Output without an index list gives an empty vector, so a decoder error shows as a wrong
    // count in the test.
    if (at == std::string::npos)
        return out;
    std::string list = decoded.substr(at + 8);
    // For "7,12" the first round finds the comma at 1, takes "7" and moves p to 2; the second
    // finds none, takes "12" and sets p to the size, which ends the loop.
    for (size_t p = 0; p < list.size();) {
        size_t comma = list.find(',', p);
        out.push_back(std::stoi(list.substr(p, comma - p)));
        p = comma == std::string::npos ? list.size() : comma + 1;
    }
    return out;
}

std::vector<std::string> blockDirs(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_directory())
            out.push_back(e.path().filename().string());
    // The names are sorted as text, so "10" would come before "2". The file currentblock is not a
    // directory and does not appear.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(StatsManagerOnMachine, AServerReceivesOneHundredRecordsInOrderAndTheBlockGoes) {
    StatsMachine m;
    ASSERT_TRUE(m.Start()) << m.machine->TraceText();
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return m.traced("Stats manager started OK. Waiting for msgs..."); }, 30s))
        << m.traces();
    // The poster has to finish first: its last announce was answered after its posts, so the
    // hundred records are with the manager before a server asks.
    ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild(poster), 120s), 0) << m.traces();
    EXPECT_EQ(m.notes("announce "), std::vector<std::string>{"announce 1 100"});
    ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild([] { return server(false, 2); }), 180s), 0) << m.traces();
    EXPECT_EQ(m.notes("registered "), std::vector<std::string>{"registered 1"});
    EXPECT_EQ(m.notes("provided "), std::vector<std::string>{"provided drives"});
    /* The first request gets the block; the second finds nothing new. */
    EXPECT_EQ(m.notes("ended "), std::vector<std::string>{"ended 1"}) << m.traces();
    EXPECT_EQ(m.notes("wont "), std::vector<std::string>{"wont 3"});
    std::vector<std::string> files = m.received();
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    EXPECT_NE(files[0].find(".drives"), std::string::npos);
    std::string decoded = decode(files[0]);
    std::vector<int> got = indexes(decoded);
    // Both checks are needed: the count shows that none was lost or doubled, the order that the
    // shuffled windows were sorted on the way.
    ASSERT_EQ(got.size(), 100u) << decoded;
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end())) << decoded;
    EXPECT_EQ(got.front(), 0);
    EXPECT_EQ(got.back(), 99);
    /* Block 0 went once the server had it; only the current block is left. */
    EXPECT_FALSE(fs::exists(m.dir() + "/0"));
    // The trailing newline is cut from currentblock, and the comparison demands exactly one
    // directory with that name.
    EXPECT_EQ(
        blockDirs(m.dir()),
        std::vector<std::string>{hvtest::ReadFile(m.dir() + "/currentblock")
                                     .substr(0, hvtest::ReadFile(m.dir() + "/currentblock").size() - 1)});
}

TEST(StatsManagerOnMachine, AnnouncesAreJudgedByTheirFormatAndName) {
    StatsMachine m;
    ASSERT_TRUE(m.Start()) << m.machine->TraceText();
    ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild(announcer), 120s), 0) << m.traces();
    const std::vector<std::string> expected = {
        "case first 1 100 same-block",
        "case same 1 101 same-block",
        "case superset 1 102 new-block",
        "case string-index 3 -1 same-block",
        "case index-mismatch 3 -1 same-block",
        "case path 3 -1 same-block",
        "case dot 3 -1 same-block",
        "case slash 3 -1 same-block",
    };
    EXPECT_EQ(m.notes("case "), expected) << m.traces();
    EXPECT_TRUE(m.traced("Field type of primary index not supported. Wont accept new table 'labels'"));
    EXPECT_TRUE(m.traced("in table 'drives' - primary index field mismatch"));
    EXPECT_TRUE(m.traced("has sent record with 1 fields - expected 2 fields. Reject record.")) << m.traces();
    EXPECT_TRUE(m.traced("is not contributing to table 'drives' - rejecting record"));
    /* Nothing was made outside the statistics directory for the refused names. */
    EXPECT_FALSE(fs::exists(m.machine->home.file("x")));
    EXPECT_FALSE(fs::exists(m.dir() + "/a"));
    // A name such as "a/b" taken literally would leave a directory inside a block, so the entries
    // of the blocks have to be plain files.
    for (const std::string& block : blockDirs(m.dir()))
        for (const auto& e : fs::directory_iterator(m.dir() + "/" + block))
            EXPECT_TRUE(e.is_regular_file()) << e.path();
}

TEST(StatsManagerOnMachine, AClientMachineIsNeitherRegisteredNorServed) {
    StatsMachine m(false);
    ASSERT_TRUE(m.Start()) << m.machine->TraceText();
    // The child still exits with 0, because a refused registration and a refused request are both
    // answers that end its waits.
    ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild([] { return server(false, 1); }), 120s), 0) << m.traces();
    EXPECT_EQ(m.notes("registered "), std::vector<std::string>{"registered 0"});
    EXPECT_EQ(m.notes("wont "), std::vector<std::string>{"wont 0"});
    EXPECT_TRUE(m.traced("Refused registration of 'testhost' - not a server")) << m.traces();
    EXPECT_TRUE(m.received().empty());
}

TEST(StatsManagerOnMachine, ATransferCutShortLeavesTheBlockForTheNextRequest) {
    /* Data blocks of 1 KB, so that the hundred records take several. */
    StatsMachine m(true, "StatsSendBlockSize=1\n");
    ASSERT_TRUE(m.Start()) << m.machine->TraceText();
    ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild(poster), 120s), 0) << m.traces();
    ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild([] { return server(true, 1); }), 120s), 0) << m.traces();
    EXPECT_EQ(m.notes("cut"), std::vector<std::string>{"cut"});
    // The next server may ask only after the manager has given up the first transfer; until that
    // trace appears the block still belongs to it.
    ASSERT_TRUE(hvtest::WaitFor([&] { return m.traced("its blocks stay unsent"); }, 150s)) << m.traces();
    EXPECT_TRUE(fs::exists(m.dir() + "/0/drives"));
    ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild([] { return server(false, 1); }), 180s), 0) << m.traces();
    EXPECT_EQ(m.notes("ended "), std::vector<std::string>{"ended 1"}) << m.traces();
    std::vector<std::string> files = m.received();
    // The child that was cut short neither dumps a file nor notes an "ended" line, so the single
    // file and note come from the second server.
    ASSERT_EQ(files.size(), 1u);
    std::vector<int> got = indexes(decode(files[0]));
    EXPECT_EQ(got.size(), 100u);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_FALSE(fs::exists(m.dir() + "/0"));
}

TEST(StatsManagerOnMachine, AKillDuringATransferWaitsForItsEnd) {
    StatsMachine m;
    ASSERT_TRUE(m.Start()) << m.machine->TraceText();
    ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild(poster), 120s), 0) << m.traces();
    // The receiver is left running. Its "holding" note shows that the data was taken but not
    // confirmed, which is the state the kill has to meet.
    int receiver = hvtest::StartChild([] { return server(false, 1, true); });
    ASSERT_TRUE(hvtest::WaitFor([&] { return !m.notes("holding").empty(); }, 60s)) << m.traces();
    /* The process manager passes the kill on to process 9 while the transfer waits. */
    ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild([] {
                                   if (!join("stats-killer"))
                                       return 20;
                                   MsgAddressO* address = nullptr;
                                   MsgCreateAddress(&address, SysLocalMachineName(), STAT_MANAGER_PROCESS_ID);
                                   int32_t sent = ProcKillProcess(address, 0);
                                   ObjRelease(&address);
                                   ProcCleanup(0);
                                   return sent == 1 ? 0 : 21;
                               }),
                               60s),
              0);
    // The kill must have reached the process manager before the next check means anything;
    // otherwise a manager that is still running would prove nothing.
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return m.machine->Traced("Been asked to kill the process testhost:9"); }, 60s))
        << m.machine->TraceText();
    EXPECT_FALSE(m.traced("Stats manager exiting..."));
    // Creating the file lets the receiver confirm the transfer, and the manager's exit is expected
    // only after that.
    hvtest::WriteFile(m.machine->home.file("go"), "");
    ASSERT_EQ(hvtest::WaitExit(receiver, 180s), 0) << m.traces();
    EXPECT_EQ(m.notes("ended "), std::vector<std::string>{"ended 1"}) << m.traces();
    ASSERT_TRUE(hvtest::WaitFor([&] { return m.traced("Stats manager exiting..."); }, 60s)) << m.traces();
    EXPECT_TRUE(m.traced("1 stats transmissions in progress. Wait for them to finish...")) << m.traces();
    /* The block was released at the transfer's successful end, before the exit. */
    EXPECT_FALSE(fs::exists(m.dir() + "/0"));
}

TEST(StatsManagerOnMachine, AnOlderRecordRaisesCacheTooSmallAndStartsANewBlock) {
    StatsMachine m(true, "", true);
    ASSERT_TRUE(m.Start()) << m.machine->TraceText();
    /* A registered server keeps the finished block. */
    ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild([] { return server(false, 0); }), 120s), 0) << m.traces();
    ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild(latePoster), 120s), 0) << m.traces();
    // No wait is needed for this trace, since the late poster's final announce was answered after
    // record 5. The auditor is a separate process, so its trace is waited for below.
    EXPECT_TRUE(
        m.traced("received record with index before record already written to disk for table 'drives'. "
                 "ENLARGE CACHE."))
        << m.traces();
    const std::string auditor = hvtest::TraceTextIn(m.machine->home.path(), "hvavp");
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(m.machine->home.path(), "hvavp")
                       .find("Will raise event 'Cache Too Small'") != std::string::npos;
        },
        30s))
        << auditor;
    /* The shutdown flushes the caches: block 0 holds 0..29, block 1 starts again with its
     * header and holds the late record. */
    ASSERT_TRUE(m.machine->Shutdown());
    std::vector<std::vector<std::string>> expected;
    for (int seq = 0; seq < 30; seq++)
        expected.push_back({std::to_string(seq), ""});
    // 5 is expected twice, once in its place in block 0 and once after 29, which makes 31 rows of
    // SEQ and an empty NAME.
    expected.push_back({"5", ""});
    EXPECT_EQ(statsmgrlab::BlockRecords(m.dir(), "drives"), expected) << "blocks 0 and 1";
    EXPECT_EQ(decode(m.dir() + "/1/drives").substr(0, 7), "header ");
    EXPECT_EQ(indexes(decode(m.dir() + "/1/drives")), std::vector<int>{5});
}

} // namespace
