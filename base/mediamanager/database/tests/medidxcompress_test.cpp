/*
 * Index compression in-process: the scan picks indexes by their last access time (set with
 * touch -a -d), queued work is not queued twice, the compressor's replies become events,
 * logs and answers to the asker, an idle compressor is stopped, and its death drops or
 * answers what it had in progress.
 */
#include <stdlib.h>

#include <fstream>

#include "core/log.h"
#include "database/records.h"
#include "../../tests/medfixture.h"
#include "medbatch.h"
#include "medidxcompress.h"
#include "medmgr.h"
#include "medsend.h"
#include "messages/msgtypes.h"

namespace medtest {
namespace {

// One message caught on its way out, cut down to what the tests compare. The receiver is written
// as "machine:pid", such as "medhost:50", and is empty when there was no address.
struct Sent {
    std::string to;
    int32_t type;
    int32_t number;   /* of a compress request, else -1 */
    std::string text; /* of a GUI error */
};

// The callbacks set in SetUp capture nothing, so they need a place they can reach without the
// fixture. The vector outlives a single test, which is why SetUp clears it.
std::vector<Sent>& SentMessages() {
    static std::vector<Sent> sent;
    return sent;
}

// Pairs of log id and message text, in the order logged; kept and cleared like the sent messages.
std::vector<std::pair<int32_t, std::string>>& Logged() {
    static std::vector<std::pair<int32_t, std::string>> logged;
    return logged;
}

// The fixture stands in for both ends of the conversation: it catches what the code sends and
// logs, and feeds replies and deaths to the handlers directly. No compressor has to run for that.
class CompressTest : public MedTest {
protected:
    void SetUp() override {
        MedTest::SetUp();
        SentMessages().clear();
        Logged().clear();
        MedSendSetSink([](MsgAddressO* to, int32_t type, void* body) {
            Sent s{to != nullptr ? std::string(hv::orNull(MsgGetMachineName(to))) + ":" +
                                       std::to_string(MsgGetProcessId(to))
                                 : "",
                   type, -1, ""};
            // The body's type is checked before the cast, since other messages pass here too; for
            // those the number stays -1.
            if (ObjCheckType(body, CORE_COMPRESS_INDEXES_MAGIC))
                s.number = static_cast<CoreCompressIndexesO*>(body)->lNumber;
            // Type 0 marks an error text for the GUI, so just then is the body read as a string.
            if (type == 0)
                s.text = hv::orNull(ObjGetString(body));
            SentMessages().push_back(s);
        });
        // The fixture owns this address while the log code uses it, so TearDown unsets it there
        // before releasing it.
        ASSERT_EQ(MsgCreateAddress(&logDaemon_, "medhost", 7), 1);
        LogSetAddress(logDaemon_);
        LogSetSendCallback([](void*, int32_t type, void* record) -> int32_t {
            if (type == LOGD_LOG_MSG) {
                char* text = LogGetLogString(record, nullptr);
                Logged().push_back({LogGetLogId(record), hv::orNull(text)});
                MemFree(&text);
            }
            return 1;
        });
        // The limit of 30 counts days since the last access. The scan interval is taken in minutes
        // here, so moving the clock by 61 seconds makes the next scan due. The values are in place
        // before MedCompressInitialize runs.
        gtMedMgrConfig.compressIndexes = 30;
        gtMedMgrConfig.compressIndexesScan = 1;
        gtMedMgrConfig.compressScanInMinutes = 1;
        gtMedMgrConfig.compressInMinutes = 0;
        MedCompressInitialize();
    }
    // The callbacks are taken out after the compressor's state is released, so a message or log
    // from that release would still land in the vectors. The two config keys go back to 0 so that
    // later tests run without a scan.
    void TearDown() override {
        MedBatchListRelease(); /* a start-up batch of the compressor may still wait */
        MedCompressRelease();
        MedSendSetSink(nullptr);
        LogSetSendCallback(nullptr);
        LogUnsetAddress();
        ObjRelease(&logDaemon_);
        gtMedMgrConfig.compressIndexes = 0;
        gtMedMgrConfig.compressIndexesScan = 0;
        MedTest::TearDown();
    }

    /* A Backup record with an index file last read the given number of days ago. */
    std::string backup(const char* job, int daysAgo, UniqueT* idOut = nullptr) {
        UniqueT id = newId();
        MedMgrBackupRecordO* b = Backup(id, {newId()});
        // The job name that Backup() gave the record is freed first, as the pointer is about to be
        // overwritten.
        MemFree(&b->jobName);
        b->jobName = dup(job);
        int32_t record = 0;
        // The record has to be added first, because the path of the index file is derived from the
        // record number this call hands out.
        EXPECT_EQ(IndxAddObjectToTable(&record, MedDbTable(MEDDB_TABLE_BACKUP), b), 1);
        ObjRelease(&b);
        char* path = nullptr;
        EXPECT_EQ(MedDbGetIndexFilePath(&path, record), 1);
        std::string out = hv::orNull(path);
        MemFree(&path);
        std::filesystem::create_directories(std::filesystem::path(out).parent_path());
        std::ofstream(out) << "index of " << job;
        // Creating the file sets its access time to now, so touch must come last. With -a just the
        // access time moves; the modification time stays recent, and a scan that went by it would
        // pick nothing.
        std::string touch = "touch -a -d '" + std::to_string(daysAgo) + " days ago' '" + out + "'";
        EXPECT_EQ(system(touch.c_str()), 0);
        if (idOut != nullptr)
            *idOut = id;
        return out;
    }

    // The caller releases the record; null means that no backup with this id was found.
    MedMgrBackupRecordO* record(const UniqueT& id) {
        MedMgrBackupRecordO* b = nullptr;
        MedDbFindBackup(&b, &id);
        return b;
    }

    /* The compressor as its start-up batch leaves it: running, at medhost:99. */
    void compressorRunning() {
        MedCompressorStateT* s = MedCompressorState();
        ObjRelease(&s->oAddress);
        MsgCreateAddress(&s->oAddress, "medhost", 99);
        s->bRunning = 1;
        s->bStarting = 0;
    }

    /* A message as the GUI at medhost:50 sent it. */
    MsgMessageO* fromGui(int32_t pid = 50) {
        MsgMessageO* m = nullptr;
        ObjIntegerO* body = ObjIntegerNew(0);
        MsgCreate(&m, MsgLocalAddress(), PLUGIN_DO_ACTION_MSG, body);
        ObjRelease(&body);
        // The source that MsgCreate filled in is replaced, so answers to this message go to
        // medhost:pid, where the tests look for them.
        ObjRelease(&m->source);
        MsgCreateAddress(&m->source, "medhost", pid);
        return m;
    }

    // Plays the compressor's answer. The number must be one taken from a sent request, as it is
    // what ties the reply to the work in progress; the type picks the handler.
    void reply(int32_t type, int32_t number, int32_t result) {
        CoreCompressedIndexesO* body = nullptr;
        ObjCreate(&body, CoreCompressedIndexesO, CORE_COMPRESSED_INDEXES_MAGIC,
                  CORE_COMPRESSED_INDEXES_FORMAT, MemGetDefaultPoolId());
        body->lNumber = number;
        body->lResult = result;
        MsgMessageO* m = nullptr;
        MsgCreate(&m, MsgLocalAddress(), type, body);
        ObjRelease(&body);
        if (type == CORE_PLG_COMPRESSED_INDEXES_MSG)
            MedCompressHandleCompressedMsg(m);
        else
            MedCompressHandleUncompressedMsg(m);
        ObjRelease(&m);
    }

    // Reports the end of any process, a GUI or the compressor; which of the two it was is decided
    // by the address alone.
    void died(const char* machine, int32_t pid) {
        MsgAddressO* a = nullptr;
        MsgCreateAddress(&a, machine, pid);
        MedCompressDropRequestsFrom(a);
        ObjRelease(&a);
    }

    static bool logged(int32_t id, const std::string& text) {
        for (auto& l : Logged())
            if (l.first == id && l.second == text)
                return true;
        return false;
    }

    static int sentOfType(int32_t type) {
        int n = 0;
        for (const Sent& s : SentMessages())
            n += s.type == type;
        return n;
    }

    MsgAddressO* logDaemon_ = nullptr;
};

TEST_F(CompressTest, TheScanPicksIndexesNotReadForTheConfiguredDays) {
    // With the limit at 30 days, 31 is over it and 29 is not, so exactly one index is queued and
    // the log speaks of 1.
    std::string old = backup("old", 31);
    std::string recent = backup("recent", 29);
    MedCompressIndexScan();
    EXPECT_TRUE(MedCompressIndexIsQueued(old.c_str()));
    EXPECT_FALSE(MedCompressIndexIsQueued(recent.c_str()));
    EXPECT_EQ(MedCompressQueueCounts().pendingCompress, 1);
    EXPECT_TRUE(logged(100294, "Index scan identified 1 indexes for compression"));
    EXPECT_TRUE(hvtest::TracedStartingWith("TEST MODE! Next index scan at"));
    EXPECT_TRUE(hvtest::TracedContaining("Starting the compressor"))
        << "work found starts the compressor";

    /* the next scan, a minute on: the queued index is not queued again, nothing is logged */
    Logged().clear();
    ClockTime() += 61;
    MedCompressIndexScan();
    EXPECT_EQ(MedCompressQueueCounts().pendingCompress, 1);
    EXPECT_TRUE(Logged().empty());

    /* either key at 0 switches the scan off */
    for (auto off : {&MedMgrConfigT::compressIndexes, &MedMgrConfigT::compressIndexesScan}) {
        gtMedMgrConfig.compressIndexes = 30;
        gtMedMgrConfig.compressIndexesScan = 1;
        gtMedMgrConfig.*off = 0;
        std::string another = backup("another", 40);
        ClockTime() += 61;
        MedCompressIndexScan();
        EXPECT_FALSE(MedCompressIndexIsQueued(another.c_str()));
    }
}

TEST_F(CompressTest, RepliesBecomeEventsLogsAndAnswers) {
    UniqueT a, b, c, d;
    std::string pa = backup("alpha", 1, &a), pb = backup("beta", 1, &b), pc = backup("gamma", 1, &c),
                pd = backup("delta", 1, &d);
    compressorRunning();
    MsgMessageO* gui = fromGui();
    // One body serves as the prepared answer for the four requests. It is released before any
    // reply comes in, so the queue must hold on to it by itself.
    ObjIntegerO* prepared = ObjIntegerNew(4);
    auto queue = [&](bool compress, const UniqueT& id, const std::string& path, int32_t replyType) {
        MedMgrBackupRecordO* r = record(id);
        if (compress)
            MedCompressQueueIndex(gui, replyType, prepared, r, path.c_str());
        else
            MedCompressQueueUncompress(gui, replyType, prepared, r, path.c_str());
        ObjRelease(&r);
    };
    queue(true, a, pa, PLUGIN_UPDATE_TREE_MSG);     /* 0: fails */
    queue(true, b, pb, PLUGIN_UPDATE_TREE_MSG);     /* 1: done */
    queue(false, c, pc, PLUGIN_UPDATE_TREE_MSG);    /* 2: no disk space */
    queue(false, d, pd, PLUGIN_DISPLAY_SCREEN_MSG); /* 3: fails, but not a node action */
    ObjRelease(&prepared);
    ObjRelease(&gui);
    // Sending moves the work from the pending counts to the in-progress counts: 2 compressions and
    // 2 decompressions leave nothing pending.
    MedCompressSendRequests();
    EXPECT_EQ(sentOfType(CORE_PLG_COMPRESS_INDEXES_MSG), 2);
    EXPECT_EQ(sentOfType(CORE_PLG_UNCOMPRESS_INDEXES_MSG), 2);
    auto counts = MedCompressQueueCounts();
    EXPECT_EQ(counts.pendingCompress + counts.pendingUncompress, 0);
    EXPECT_EQ(counts.compressing, 2);
    EXPECT_EQ(counts.uncompressing, 2);
    EXPECT_TRUE(MedCompressIndexIsQueued(pa.c_str())) << "in progress counts as queued";
    std::vector<int32_t> numbers; /* request numbers in the order queued */
    for (const Sent& s : SentMessages())
        numbers.push_back(s.number);

    // The number is a position in the queue order above, not the request number itself. Result 0
    // is a failure, 1 is done, and 2 is the lack of disk space with its own log id. The answer is
    // what the GUI gets for it.
    struct Case {
        int32_t type, number, result;
        int32_t logId;
        std::string log;
        Sent answer;
    } cases[] = {
        {CORE_PLG_COMPRESSED_INDEXES_MSG,
         0,
         0,
         100060,
         "Failed to compress index for job 'alpha (",
         {"medhost:50", 0, -1, "Failed to compress index"}},
        {CORE_PLG_COMPRESSED_INDEXES_MSG,
         1,
         1,
         100060,
         "Index Compressed for job 'beta (",
         {"medhost:50", PLUGIN_UPDATE_TREE_MSG, -1, ""}},
        {CORE_PLG_UNCOMPRESSED_INDEXES_MSG,
         2,
         2,
         100035,
         "Insufficient free disk space for index decompression",
         {"medhost:50", 0, -1, "Failed to decompress index"}},
        {CORE_PLG_UNCOMPRESSED_INDEXES_MSG,
         3,
         0,
         100060,
         "Failed to decompress index for job 'delta (",
         {"medhost:50", PLUGIN_DISPLAY_SCREEN_MSG, -1, ""}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.log);
        SentMessages().clear();
        Logged().clear();
        // The position is turned into the real request number here; at() throws if fewer requests
        // were sent than the cases expect.
        reply(k.type, numbers.at(size_t(k.number)), k.result);
        ASSERT_EQ(SentMessages().size(), 1u);
        EXPECT_EQ(SentMessages()[0].to, k.answer.to);
        EXPECT_EQ(SentMessages()[0].type, k.answer.type);
        EXPECT_EQ(SentMessages()[0].text, k.answer.text);
        ASSERT_EQ(Logged().size(), 1u);
        // Just the start of the message is compared, as the text after the bracket differs from
        // run to run.
        EXPECT_TRUE(Logged()[0].second.find(k.log) != std::string::npos) << Logged()[0].second;
        EXPECT_EQ(Logged()[0].first, k.logId);
    }
    /* a reply matching nothing in progress is ignored */
    SentMessages().clear();
    // This request was answered in the first case and is no longer in progress, so even a success
    // reply for it must not reach the GUI again.
    reply(CORE_PLG_COMPRESSED_INDEXES_MSG, numbers[0], 1);
    EXPECT_TRUE(SentMessages().empty());
}

TEST_F(CompressTest, AnIdleCompressorIsStoppedAfterFiveMinutes) {
    UniqueT a;
    std::string pa = backup("alpha", 1, &a);
    compressorRunning();
    MedMgrBackupRecordO* r = record(a);
    // Nobody asked for this compression, so the reply below has no one to answer and merely leaves
    // the compressor without work.
    MedCompressQueueIndex(nullptr, 0, nullptr, r, pa.c_str());
    ObjRelease(&r);
    MedCompressSendRequests();
    reply(CORE_PLG_COMPRESSED_INDEXES_MSG, SentMessages().back().number, 1);
    SentMessages().clear();
    // The idle time is 300 seconds: 299 keeps the compressor, and 2 more make 301 and stop it. The
    // check is made inside MedCompressSendRequests, which is therefore called after each step.
    ClockTime() += 299;
    MedCompressSendRequests();
    EXPECT_EQ(sentOfType(PMGR_KILL_YOURSELF_MSG), 0) << "still within its idle time";
    ClockTime() += 2;
    MedCompressSendRequests();
    ASSERT_EQ(sentOfType(PMGR_KILL_YOURSELF_MSG), 1);
    EXPECT_EQ(SentMessages().back().to, "medhost:99");
    // The state is cleared as soon as the kill message is sent, without waiting for the process to
    // end.
    EXPECT_EQ(MedCompressorState()->oAddress, nullptr);
    EXPECT_EQ(MedCompressorState()->bRunning, 0);
}

TEST_F(CompressTest, TheCompressorsDeathAnswersOrDropsWhatItHad) {
    UniqueT a, b, c;
    std::string pa = backup("alpha", 1, &a), pb = backup("beta", 1, &b), pc = backup("gamma", 1, &c);
    compressorRunning();
    MsgMessageO* gui = fromGui();
    MsgMessageO* goneGui = fromGui(51);
    ObjIntegerO* prepared = ObjIntegerNew(1);
    MedMgrBackupRecordO* ra = record(a);
    MedMgrBackupRecordO* rb = record(b);
    MedMgrBackupRecordO* rc = record(c);
    // Three requests are in progress when the deaths come: a compression and a decompression for
    // the GUI at 50, and a decompression for the GUI at 51.
    MedCompressQueueIndex(gui, PLUGIN_UPDATE_TREE_MSG, prepared, ra, pa.c_str());
    MedCompressQueueUncompress(gui, PLUGIN_UPDATE_TREE_MSG, prepared, rb, pb.c_str());
    MedCompressQueueUncompress(goneGui, PLUGIN_UPDATE_TREE_MSG, prepared, rc, pc.c_str());
    MedCompressSendRequests();
    /* one more waits, not yet sent */
    MedCompressQueueIndex(nullptr, 0, nullptr, rc, pc.c_str());
    for (auto** o : {&ra, &rb, &rc})
        ObjRelease(o);
    ObjRelease(&prepared);
    ObjRelease(&gui);
    ObjRelease(&goneGui);

    died("medhost", 51); /* a GUI went away: its uncompress is dropped unanswered */
    EXPECT_EQ(MedCompressQueueCounts().uncompressing, 1);
    SentMessages().clear();
    died("medhost", 99);
    auto counts = MedCompressQueueCounts();
    EXPECT_EQ(counts.compressing, 0);
    EXPECT_EQ(counts.uncompressing, 0);
    EXPECT_EQ(counts.pendingCompress, 1) << "pending work waits for the next compressor";
    // Of the two requests left, just the decompression is answered. The compression asked for by
    // the same GUI is dropped without a message.
    ASSERT_EQ(SentMessages().size(), 1u);
    EXPECT_EQ(SentMessages()[0].to, "medhost:50");
    EXPECT_EQ(SentMessages()[0].text, "Failed to decompress index") << "not the prepared success";
    EXPECT_EQ(MedCompressorState()->oAddress, nullptr);
    EXPECT_EQ(MedCompressorState()->bRunning, 0);

    // Old trace lines are dropped so that the text found below must come from this call, which
    // sees one pending index and no running compressor.
    hvtest::TracedLines().clear();
    MedCompressSendRequests();
    EXPECT_TRUE(hvtest::TracedContaining("Starting the compressor"));
}

} // namespace
} // namespace medtest
