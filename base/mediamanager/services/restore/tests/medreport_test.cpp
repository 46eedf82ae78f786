/*
 * A backup's data report and its index actions: the warnings by where its ranges lie, the
 * data lines of one media, Load Index with its screen and the request it queues, and the
 * compress and uncompress actions on backup and client nodes. Pending screens of any routine
 * take their own GUI's answers (1711 and 1723) and are withdrawn with their library.
 */
#include <time.h>

#include "medchgreply.h"
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

// Sends a backup's report, load, compress and uncompress actions as the GUI would and checks the
// screens, tree updates and queued work that result. SetUp() gives the tests two known media: one
// in an online library and one that has only a database record with a location. Segments and index
// records placed on them decide what a report or a Load Index says. Where a screen waits for an
// answer, answerScreen() plays the user, and the pending callbacks and the request queue show what
// came of it.
class ReportTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        TreeNodeO* lib = onlineLibrary("LIB");
        TreeNodeO* media = slotMedia(lib, 1);
        inTree_ = MedDevTreeItem(media)->uMediaId;
        inTreeNode_ = media;
        mediaRecord(inTree_, "TAPE-IN");
        // This media gets a database record but no node in the device tree, so it is known yet not
        // online, and reports show its location, "Vault 9", in place of "Online".
        away_ = newId();
        mediaRecord(away_, "TAPE-OUT", "Vault 9");
    }

    // The path and node name are the same for any backup; what picks the backup is the info object
    // attached to the node.
    MsgMessageO* backupAction(int32_t action, const Stored& s) {
        return request(action, {"alpha", "Files", "b"}, node(MEDMGR_NODE_BACKUP, "b", info(s)));
    }

    std::vector<std::string> report(const Stored& s) {
        // Earlier answers are dropped first, so the lines returned belong to this report alone
        // even when a test asks for several.
        ClearAnswers();
        act(backupAction(80, s));
        return screenLines(PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG);
    }

    /* The rows of the tables with the number of columns, in their order. */
    static std::vector<std::string> rows(const std::vector<std::string>& lines, long columns = 5) {
        // A table row starts with "R " and parts its cells with bars, so n columns means n - 1
        // bars: "TAPE-IN|0|49|Old|Online" has four and belongs to the data table of five columns,
        // while "TAPE-OUT|Vault 9" has one and belongs to the index table.
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.rfind("R ", 0) == 0 && std::count(l.begin(), l.end(), '|') == columns - 1)
                out.push_back(l.substr(2));
        return out;
    }

    /* The GUI's OK (or another tag's item) on the screen it was sent. */
    void TearDown() override {
        // The kept screen is given up before the base class takes down what the fixture built.
        ObjRelease(&screen_);
        RestoreTest::TearDown();
    }

    // Answers the last screen sent with the item that has the given tag: 7 acts as OK and 8 as
    // Cancel in these tests. When no new screen is among the answers, the one kept from an earlier
    // call is used, so a screen that stayed open can be answered again.
    void answerScreen(int32_t tag, bool closed = false) {
        for (Answer& a : Answers())
            if (a.type == PLUGIN_DISPLAY_SCREEN_MSG) {
                // The loop runs to the end, so the last screen wins; the one held before is
                // released first, and the new one gets a reference of its own so that it outlives
                // the list of answers.
                ObjRelease(&screen_);
                ObjIncRefCount(a.body);
                screen_ = static_cast<PlgScreenO*>(a.body);
            }
        PlgScreenO* screen = screen_;
        ASSERT_NE(screen, nullptr);
        PluginScreenCallbackO* body = nullptr;
        ObjCreate(&body, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC, PLUGIN_SCREEN_CALLBACK_FORMAT,
                  MemGetDefaultPoolId());
        body->closed = closed ? 1 : 0;
        // The callback body and the screen share one tree, so the count is raised before the body
        // takes its pointer.
        ObjIncRefCount(screen->tree);
        body->tree = screen->tree;
        int32_t id = 0;
        PlgGetScreenItemIdFromScreenAndUserTag(&id, screen, tag);
        body->id = id;
        screenCallback(body);
    }

    UniqueT inTree_{}, away_{};
    PlgScreenO* screen_ = nullptr; /* the last screen the GUI was sent */
    // Kept to check by identity that a queued request names this very node of the device tree.
    TreeNodeO* inTreeNode_ = nullptr;
};

TEST_F(ReportTest, WarningsSayWhetherTheDataIsAllThereAndOnline) {
    const char* notOnline = "L All data needed for restore is not online";
    const char* missing = "L WARNING: All data needed for a restore is not available";
    struct Piece {
        bool inLibrary;
        int64_t offset, length;
    };
    // The warning is compared further down by pointer and not by text, so a case must use one of
    // the two variables above, or null; a literal with the same words might not match.
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        const char* warning; /* null: none */
    } cases[] = {
        {"all in the library", {{true, 0, 60}, {true, 60, 40}}, nullptr},
        {"one range outside", {{true, 0, 60}, {false, 60, 40}}, notOnline},
        {"one range nowhere", {{true, 0, 60}}, missing},
        {"outside and nowhere", {{false, 0, 60}}, missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh backup for each case keeps the segments of one case from filling the gaps of the
        // next.
        Stored s = store({});
        for (const Piece& p : c.pieces)
            segment(p.inLibrary ? inTree_ : away_, s.streams[0], p.offset, p.length);
        std::vector<std::string> lines = report(s);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(hasLine(lines, "L Backup is 100 bytes"));
        EXPECT_EQ(hasLine(lines, notOnline), c.warning == notOnline);
        EXPECT_EQ(hasLine(lines, missing), c.warning == missing);
    }
}

// Ranges join only when one starts right where the other ends: 0 + 1,000,000 meets the second
// offset, which gives a single line from 0 to 1,999,999, the last byte being included.
TEST_F(ReportTest, DataLinesJoinRangesThatFollowEachOther) {
    Stored joined = store({.sizes = {2000000}});
    segment(inTree_, joined.streams[0], 0, 1000000);
    segment(inTree_, joined.streams[0], 1000000, 1000000);
    EXPECT_EQ(rows(report(joined)), std::vector<std::string>{"TAPE-IN|0|1,999,999|Old|Online"});

    // The first range ends at byte 49 and the next starts at 51, so byte 50 is on no media and the
    // two lines must stay apart.
    Stored gap = store({.sizes = {100}});
    segment(inTree_, gap.streams[0], 0, 50);
    segment(inTree_, gap.streams[0], 51, 49);
    EXPECT_EQ(rows(report(gap)),
              (std::vector<std::string>{"TAPE-IN|0|49|Old|Online", "TAPE-IN|51|99|Old|Online"}));

    /* two streams, the second new: backup-wide positions, mixed data, media known only from a segment */
    Stored mixed = store({.sizes = {100, 50}, .newStreams = {1}});
    // Positions in the report count through the whole backup: the second stream starts at 100, so
    // its bytes 0 to 49 show as 100 to 149. On the library media the two streams therefore join
    // into 0 to 149, marked Old/New because only the second one is new.
    segment(inTree_, mixed.streams[0], 0, 100);
    segment(inTree_, mixed.streams[1], 0, 50);
    // No media record is made for this id, so the report has neither name nor location for it and
    // falls back on "Unknown Media" and "Offline".
    const UniqueT unknown = newId();
    segment(unknown, mixed.streams[1], 0, 50);
    segment(away_, mixed.streams[0], 0, 100);
    indexOn(mixed.backupId, away_);
    std::vector<std::string> lines = report(mixed);
    EXPECT_EQ(rows(lines),
              (std::vector<std::string>{"TAPE-OUT|0|99|Old|Vault 9", "TAPE-IN|0|149|Old/New|Online",
                                        "Unknown Media|100|149|New|Offline"}));
    EXPECT_EQ(rows(lines, 2), std::vector<std::string>{"TAPE-OUT|Vault 9"});
    EXPECT_TRUE(hasLine(lines, "T Media containing index|Location"));
}

// Three causes are told apart: a node that carries no backup info, a backup deleted after the GUI
// got its id, and a backup that exists but has no segments.
TEST_F(ReportTest, ReportErrorsNameTheirCause) {
    ClearAnswers();
    act(request(80, {"alpha"}, node(MEDMGR_NODE_CLIENT, "alpha")));
    EXPECT_TRUE(hasLine(screenLines(PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG), "L Invalid Request Object"));
    Stored gone = store({});
    MedDbDeleteBackup(&gone.backupId);
    EXPECT_TRUE(hasLine(report(gone), "L Backup no longer exists"));
    Stored bare = store({});
    EXPECT_TRUE(hasLine(report(bare), "L Unable to get segments for saveset"));
}

// Walks one backup without an index file through the possible answers by adding index records step
// by step: no media holds the index, then only media outside the device tree, then one inside it.
// A backup whose index file exists is answered by a tree update, with no screen.
TEST_F(ReportTest, LoadIndexAnswersAtOnceOrOffersTheMediaHoldingIt) {
    Stored present = store({});
    PluginUpdateTreeO* u = act(backupAction(81, present));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->action, 2);
    EXPECT_EQ(dataOf(u->tree->first)->integer, 1);
    EXPECT_TRUE(screenLines(PLUGIN_DISPLAY_SCREEN_MSG).empty());

    Stored offline = store({.withIndex = false});
    act(backupAction(81, offline));
    EXPECT_TRUE(hasLine(screenLines(PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG), "L No Indexes found"));
    indexOn(offline.backupId, away_);
    act(backupAction(81, offline));
    EXPECT_TRUE(hasLine(screenLines(PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG), "L No Indexes online"));

    // Two media now hold the index, but only the one in the device tree can be offered, which is
    // why the screen has no choice to make.
    indexOn(offline.backupId, inTree_);
    act(backupAction(81, offline));
    std::vector<std::string> lines = screenLines(PLUGIN_DISPLAY_SCREEN_MSG);
    EXPECT_TRUE(hasLine(lines, "L Days to keep index"));
    EXPECT_FALSE(hasLine(lines, "S All Media in List")) << "one media: no choice to offer";
    // The open screen is one pending callback; answering it must remove the entry whether or not a
    // request is queued.
    ASSERT_EQ(ObjMapSize(goMedMgrCallbacks), 1);

    answerScreen(7);
    EXPECT_EQ(ObjMapSize(goMedMgrCallbacks), 0);
    ASSERT_EQ(goMedMgrRequestQueue->count, 1);
    auto* queued = static_cast<MedMgrRequestO*>(goMedMgrRequestQueue->first->item);
    EXPECT_EQ(queued->kind, 6);
    ASSERT_TRUE(ObjCheckType(queued->details, MEDMGR_LOAD_INDEX_REQUEST_MAGIC));
    auto* details = static_cast<MedMgrLoadIndexRequestO*>(queued->details);
    EXPECT_TRUE(UniqueEqual(&details->uBackupId, &offline.backupId));
    ASSERT_EQ(details->oMedia->count, 1);
    EXPECT_EQ(details->oMedia->first->item, inTreeNode_);
    // The untouched screen keeps the index for one day, 86400 seconds. The few seconds of
    // tolerance cover the time between the action and this check.
    EXPECT_NEAR(double(details->lOfflineTime), double(time(nullptr) + 86400), 5.0);
}

TEST_F(ReportTest, LoadIndexOffersAChoiceOfSeveralMedia) {
    // The library made by SetUp() is the first node of the device tree; a second media in it turns
    // the screen into a choice, with one "I " line for each media.
    TreeNodeO* second = slotMedia(MedDevTreeGetTree()->first, 2);
    Stored offline = store({.withIndex = false});
    indexOn(offline.backupId, inTree_);
    indexOn(offline.backupId, MedDevTreeItem(second)->uMediaId);
    act(backupAction(81, offline));
    std::vector<std::string> lines = screenLines(PLUGIN_DISPLAY_SCREEN_MSG);
    EXPECT_TRUE(hasLine(lines, "S All Media in List"));
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("I ", 0) == 0; }),
        2);
    answerScreen(0); /* neither OK nor Cancel: the screen stays */
    EXPECT_EQ(ObjMapSize(goMedMgrCallbacks), 1);
    // Cancel ends the wait like OK does, but leaves the request queue empty.
    answerScreen(8);
    EXPECT_EQ(ObjMapSize(goMedMgrCallbacks), 0);
    EXPECT_EQ(goMedMgrRequestQueue->count, 0);
}

TEST_F(ReportTest, CompressAndUncompressAnswerNowOrWhenTheWorkIsDone) {
    Stored a = store({});
    struct Case {
        int32_t action;
        bool queuedBefore;
        bool answeredNow;
        int32_t state;
    } cases[] = {
        {109, true, true, 4},   /* already queued: nothing to do */
        {109, false, false, 4}, /* queued: answered by the compressor's reply */
        {110, false, true, 1},  /* not compressed: nothing to do */
        {110, true, false, 1},  /* compressed or queued: an uncompress waits */
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Restarting the compressor empties its queues, so the counts of a case do not include
        // work from the one before.
        MedCompressRelease();
        MedCompressInitialize();
        // Queued without anyone to answer, so this entry cannot itself produce a tree update.
        if (c.queuedBefore)
            MedCompressQueueIndex(nullptr, 0, nullptr, nullptr, a.indexPath.c_str());
        // A null result means that the answer waits for the work to finish. The state is compared
        // only when an answer came, so the state column of the two waiting cases is not used.
        PluginUpdateTreeO* u = act(backupAction(c.action, a));
        EXPECT_EQ(u != nullptr, c.answeredNow);
        if (u != nullptr) {
            EXPECT_EQ(u->action, 1);
            EXPECT_EQ(dataOf(u->tree->first)->integer, c.state);
        }
        MedCompressCounts n = MedCompressQueueCounts();
        // Asking for compression twice still leaves one entry. An uncompress does not take away
        // the compress queued before it: the last case ends with one of both.
        EXPECT_EQ(n.pendingCompress, c.action == 109 ? 1 : int32_t(c.queuedBefore));
        EXPECT_EQ(n.pendingUncompress, c.action == 110 && c.queuedBefore ? 1 : 0);
    }
}

// The node is not a backup, so the answer comes at once while the work is only queued. The client
// node picks both jobs of alpha and leaves beta alone; the job node further down picks one backup,
// hence a single pending uncompress.
TEST_F(ReportTest, ANodeAboveBackupsQueuesEveryMatchingBackup) {
    std::filesystem::create_directories(home_.file("tmp")); /* the installation's temporary directory */
    Stored a = store({.client = "alpha"});
    Stored b = store({.client = "alpha", .job = "weekly"});
    Stored other = store({.client = "beta"});
    PluginUpdateTreeO* u = act(request(109, {"alpha"}, node(MEDMGR_NODE_CLIENT, "alpha")));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->action, 0);
    EXPECT_TRUE(MedCompressIndexIsQueued(a.indexPath.c_str()));
    EXPECT_TRUE(MedCompressIndexIsQueued(b.indexPath.c_str()));
    EXPECT_FALSE(MedCompressIndexIsQueued(other.indexPath.c_str()));
    /* a job node below the client: the client comes from the path */
    u = act(request(110, {"alpha", "weekly"}, node(MEDMGR_NODE_JOB, "weekly")));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(MedCompressQueueCounts().pendingUncompress, 1);
    act(request(109, {}, nullptr));
    EXPECT_TRUE(hasLine(screenLines(PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG), "L Invalid node data"));
}

} // namespace
} // namespace medtest
