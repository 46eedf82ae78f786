// The reports database manager's transfers and transaction files on a running machine (the
// real process and communications managers in a private home): one s-record block of 100,000
// records (about 13 MB), sent whole as a file to a receiver process that parses every record,
// with "StatsSendBlockSize" 10, 64 and 256 KB, next to memcpy of the same bytes; and the same
// records stored into a table from a ready transaction file, one read buffer per message the
// process sends itself as the manager applies them, next to a direct storage run of the same
// records. Rates are by wall-clock time, the receiver being another process.
// bench/repdbxfer_vs_iperf.sh runs iperf3 on loopback for comparison.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "reports/repfields.h"
#include "reports/repsrecs.h"
#include "reports/repvalues.h"
#include "repdbmanager/rdbstore.h"
#include "repdbmanager/rdbtrans.h"
#include "repdbmanager/repdbmngr.h"

namespace {

// Sets up one shared Rig on first use: a machine, a forked receiver process, and the encoded
// records held both in memory and as a block file. The send benchmark passes that file to the
// receiver and handles messages until a callback reports the end. The transaction benchmark writes
// the same records to a file the storage layer names, then handles messages until nothing is left
// to apply. The direct benchmark walks the records in memory and stores them one by one. Each
// storage uses a new table name, since all of them share the rig's database.
constexpr int32_t kRecords = 100000;

// The same instant is passed to RDBCreateTable below, so the tables' creation time and the storage
// clock agree.
int32_t fixedClock(int32_t* out) {
    *out = 1700000000;
    return 1;
}

int32_t noRegistration(ListO*, const char*) {
    return 1;
}

RepFieldO* field(const char* name, int32_t type, bool primary) {
    RepFieldO* f = nullptr;
    ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId());
    f->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    f->niceName = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    f->type = type;
    // Matches the 100 bytes to which records() pads each name.
    f->characters = 100;
    f->nameLength = int32_t(strlen(name));
    f->primaryIndex = primary;
    return f;
}

ListO* fields() {
    ListO* list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    RepFieldO* id = field("ID", REP_TYPE_INTEGER, true);
    ListPushLastItem(list, &id);
    RepFieldO* name = field("NAME", REP_TYPE_STRING, false);
    ListPushLastItem(list, &name);
    return list;
}

/* records - the s-records of ids 0.. in order, each with its index and a 100-byte name */
std::string records(ListO* format) {
    std::string out;
    // One record serves for all ids; each pass changes its two values and encodes it again.
    RepRecordO* record = RepMakeBlankRecord(format, 0);
    auto* id = static_cast<RepRecordFieldO*>(record->values->first->item);
    auto* name = static_cast<RepRecordFieldO*>(record->values->first->next->item);
    for (int32_t i = 0; i < kRecords; i++) {
        // The integer is changed in place, while the string below is replaced by a new object.
        static_cast<ObjIntegerO*>(id->value)->value = i;
        std::string text = "record " + std::to_string(i) + " ";
        // Only ever pads: "record 42 " is 10 characters and gets 90 x's, and the longest prefix,
        // "record 99999 ", has 13.
        text.resize(100, 'x');
        ObjRelease(&name->value);
        name->value = ObjStringNew(text.c_str());
        // The id, low byte first: 258 gives 02 01 00 00.
        unsigned char index[4] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), uint8_t(i >> 24)};
        void* bytes = nullptr;
        int32_t size = 0;
        if (RepSRecordsRecordBytes(&bytes, &size, record, index) == 1)
            out.append(static_cast<char*>(bytes), size_t(size));
        MemFree(&bytes);
    }
    ObjRelease(&record);
    return out;
}

// Puts the header, which carries the table's name and fields, before the records. The name is in
// the header alone, so one body can serve blocks for different tables.
std::string blockOf(const char* table, ListO* format, const std::string& body) {
    void* head = nullptr;
    int32_t size = 0;
    std::string out;
    if (RepSRecordsInfoBytes(&head, &size, table, format) == 1)
        out.assign(static_cast<char*>(head), size_t(size));
    MemFree(&head);
    return out + body;
}

/* ---- The receiver process ---- */

int32_t gReceived = 0;

int32_t onBlock(RepSRecordsInfoO*, void*, char**) {
    return 1;
}
// Runs in the receiver process and so counts in that process's copy of gReceived, not in the
// sender's.
int32_t onRecord(const void*, int32_t, void*) {
    gReceived++;
    return 1;
}
void onEnd(int32_t, void*) {}

// Stays registered for the life of the receiver, so each new connection starts a receive of its
// own and one receiver serves all iterations.
int32_t onConnect(MsgMessageO* message, void*) {
    ObjStringO* cookie = ObjStringNew("receive");
    RepInitSRecordsReceive(onBlock, onRecord, onEnd, message, cookie);
    ObjRelease(&cookie);
    return eMsgWaitResultHandled;
}

// Never reports the wait as finished, which keeps the receiver handling messages until the Rig's
// destructor sends it SIGTERM.
int32_t forever(int32_t*, void*) {
    return 0;
}

int receiverMain(const std::string& idFile) {
    if (ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "srecord receiver", PROC_TAG_TRACE_FILE,
                           "receiver.log", PROC_TAG_END) != 1)
        return 10;
    // Must come before the id is published, because the sender may connect as soon as it can read
    // the id.
    MsgWaitAddHandler(DATA_CHANNEL_CONNECT_MSG, onConnect, nullptr);
    // Written under another name and then renamed, which is atomic: the parent polls for a
    // non-empty file and could otherwise read 12 out of 12345.
    hvtest::WriteFile(idFile + ".new", std::to_string(ProcGetId()));
    rename((idFile + ".new").c_str(), idFile.c_str());
    MsgWaitOnCallbackWithTimeout(forever, nullptr, nullptr);
    return 0;
}

/* ---- The machine, the receiver and this process's store ---- */

class Rig {
public:
    // Every early return leaves ok_ false, and the benchmarks that need the machine then skip
    // themselves.
    Rig() : machine_(hvtest::MachineOptions{}) {
        if (!machine_.Start()) {
            fprintf(stderr, "repdbxfer_bench: the machine did not start\n");
            return;
        }
        const std::string idFile = machine_.home.file("receiver.id");
        // Started before this process registers itself below, so that each of the two registers on
        // its own and the child inherits no registration from the sender.
        child_ = hvtest::StartChild([idFile] { return receiverMain(idFile); });
        // Registers the sender only once the receiver's id is there; a receiver that failed to
        // start shows up as the 30 seconds running out.
        if (!hvtest::WaitFor([&] { return !hvtest::ReadFile(idFile).empty(); }, std::chrono::seconds(30)) ||
            ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "srecord sender", PROC_TAG_TRACE_FILE,
                               "sender.log", PROC_TAG_END) != 1)
            return;
        MsgCreateAddress(&receiver_, SysLocalMachineName(), atoi(hvtest::ReadFile(idFile).c_str()));
        format_ = fields();
        body_ = records(format_);
        file_ = machine_.home.file("block");
        // The file is written once and sent again in every iteration, so building it is not part
        // of the measured time.
        hvtest::WriteFile(file_, blockOf("Sent", format_, body_));
        const std::string database = machine_.home.file("reports/dbmgr");
        mkdir(machine_.home.file("reports").c_str(), 0755);
        mkdir(database.c_str(), 0755);
        mkdir((database + "/tables").c_str(), 0755);
        // The directory, clock and registrar are set before RDBStorageInit, and transactions are
        // initialised after it.
        RDBSetDatabaseDir(database.c_str());
        RDBSetTimeSource(fixedClock);
        RDBSetTableRegistrar(noRegistration);
        ok_ = receiver_ != nullptr && RDBStorageInit() == 1;
        RDBTransactionsInit();
    }
    ~Rig() {
        if (ok_)
            RDBStorageShutdown();
        ObjRelease(&receiver_);
        ObjRelease(&format_);
        // child_ is -1 until the child is started, and kill with -1 would signal every process
        // this user may signal.
        if (child_ > 0) {
            kill(child_, SIGTERM);
            hvtest::WaitExit(child_, std::chrono::seconds(10));
        }
    }
    bool ok() const { return ok_; }
    hvtest::Machine& machine() { return machine_; }
    MsgAddressO* receiver() { return receiver_; }
    ListO* format() { return format_; }
    const std::string& body() const { return body_; }
    const std::string& file() const { return file_; }
    /* a fresh table name for each storage */
    std::string table() { return "T" + std::to_string(tables_++); }

private:
    // Declared first and so destroyed last: the machine outlives the receiver, which the
    // destructor stops.
    hvtest::Machine machine_;
    int child_ = -1;
    bool ok_ = false;
    MsgAddressO* receiver_ = nullptr;
    ListO* format_ = nullptr;
    std::string body_, file_;
    int tables_ = 0;
};

Rig& rig() {
    static Rig instance;
    return instance;
}

/* ---- The benchmarks ---- */

int32_t gSendOver = -1;
// Makes nextFile give the block file once per send; the benchmark clears it before each one.
bool gFileGiven = false;

// The first call hands out a copy of the path and returns 1; later calls return 4 and leave the
// name alone, so a send carries exactly one file.
int32_t nextFile(char** name, void*) {
    if (gFileGiven)
        return 4;
    gFileGiven = true;
    *name = StrDuplicateIntoPool(rig().file().c_str(), MemGetDefaultPoolId());
    return 1;
}

void sendOver(int32_t success, void*) {
    gSendOver = success;
}

// Ends the wait on any result, failure included; -1 means still running, and the caller then
// checks for 1.
int32_t sent(int32_t*, void*) {
    return gSendOver >= 0 ? 1 : 0;
}

void BM_SRecordFileSend(benchmark::State& state) {
    if (!rig().ok()) {
        state.SkipWithError("no machine");
        return;
    }
    // Written before the loop, so each size given to Arg has its own setting in place before its
    // first send.
    rig().machine().home.write("config/reports.cfg",
                               "[Reports]\nStatsSendBlockSize=" + std::to_string(state.range(0)) + "\n");
    for (auto _ : state) {
        // Both must be reset for each send. With the old values the wait would end at once and
        // nextFile would offer no file.
        gSendOver = -1;
        gFileGiven = false;
        ObjStringO* cookie = ObjStringNew("send");
        bool started = RepInitSRecordsSend(rig().receiver(), nextFile, sendOver, cookie) == 1;
        ObjRelease(&cookie);
        TimeTimeoutO* limit = nullptr;
        // Bounds the wait. If the limit passes, or the send never started, gSendOver is still -1
        // and the check below reports a failure.
        TimeCreateAndSetTimeout(&limit, 120, 0);
        if (started)
            MsgWaitOnCallbackWithTimeout(sent, nullptr, limit);
        ObjRelease(&limit);
        if (gSendOver != 1) {
            state.SkipWithError("the send failed");
            break;
        }
    }
    // Counts the records' bytes only, without the block's header, so the rate compares directly
    // with the memcpy benchmark.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rig().body().size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_SRecordFileSend)->Arg(10)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySameBytes(benchmark::State& state) {
    const std::string& from = rig().body();
    std::vector<char> to(from.size());
    for (auto _ : state) {
        memcpy(to.data(), from.data(), from.size());
        // This and the next call make the compiler treat the copy as used; otherwise it could drop
        // the memcpy.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Waits in slices of 10 ms, 100 to a second, so 300 seconds allow 30000 rounds. Waiting also lets
// this process handle the messages it sends itself, which carry the work forward. An arriving
// message cuts its slice short, so the limit is approximate. The count still applying decides the
// result, not the message.
bool applied(int seconds) {
    for (int i = 0; i < seconds * 100 && RDBTransactionsApplying() > 0; i++) {
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 0, 10);
        MsgMessageO* message = nullptr;
        MsgWaitMessageWithTimeout(&message, nullptr, RDB_APPLY_TRANS_FILE_OVER_MSG, limit);
        ObjRelease(&message);
        ObjRelease(&limit);
    }
    return RDBTransactionsApplying() == 0;
}

void BM_TransactionFileApplication(benchmark::State& state) {
    if (!rig().ok()) {
        state.SkipWithError("no machine");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::string name = rig().table();
        RdbTransactionO* transaction = nullptr;
        // The second call runs only if the table was made. Table, transaction and block header
        // must all carry the same name.
        bool made = RDBCreateTable(nullptr, name.c_str(), rig().format(), 1700000000) == 1 &&
                    RDBGetTransactionFile(&transaction, name.c_str()) == 1;
        if (made)
            hvtest::WriteFile(static_cast<RdbWriteTransactionFileO*>(transaction->payload)->path,
                              blockOf(name.c_str(), rig().format(), rig().body()));
        state.ResumeTiming();
        // Timing covers the hand-over and the whole application; making the table and writing the
        // file were done while the clock was stopped.
        if (!made || RDBTransactionFileReady(&transaction, name.c_str()) != 1 || !applied(300)) {
            state.SkipWithError("the transaction file was not applied");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_TransactionFileApplication)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DirectStorageRun(benchmark::State& state) {
    if (!rig().ok()) {
        state.SkipWithError("no machine");
        return;
    }
    const std::string& body = rig().body();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string name = rig().table();
        state.ResumeTiming();
        RdbStoringContextO* run = nullptr;
        if (RDBBeginRecordStorage(&run, name.c_str(), rig().format()) != 1) {
            state.SkipWithError("the storage run did not begin");
            break;
        }
        // Records lie end to end, each starting with its own length, low byte first and counting
        // those four bytes: 82 00 00 00 is 130, so the next record starts 130 bytes on. The
        // condition keeps the length's four bytes inside the body.
        for (size_t at = 0; at + 4 <= body.size();) {
            const auto* p = reinterpret_cast<const unsigned char*>(body.data() + at);
            // The cast makes the top byte's shift unsigned, as shifting a set high bit into an int
            // could overflow.
            const int32_t length = int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
            RDBStoreRecord(run, p, length);
            at += size_t(length);
        }
        // Inside the timed part, so the work of closing the run counts too.
        RDBEndRecordStorage(&run);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_DirectStorageRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
