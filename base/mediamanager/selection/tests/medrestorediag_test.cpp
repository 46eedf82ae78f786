/*
 * The diagnostic run for a waiting restore: the media holding the stream's needed segments,
 * the reasons a drive and media pair is refused, and the local-access question (6292).
 */
#include <algorithm>

#include "mediadiagnose.h"
#include "../../tests/restorefixture.h"

namespace medtest {
namespace {

// Stores segments of a stream on media in the tree, then asks which media and drives could serve a
// restore of it. diagnose() makes two separate calls for one request, the search for usable media
// and the full diagnosis, and leaves the results in a Run for the test to check. The last test
// goes another way: it hands a message to the local-access handler and reads what the fixture
// collected as answers. Segments refer to media by the id in the tree item, so the media must
// exist before its segments are stored.
class RestoreDiagnoseTest : public RestoreTest {
protected:
    std::string name(TreeNodeO* node) { return MedUtilNodeDisplayName(node); }

    /* A restore of the stream: the request and the reasons the diagnosis writes. */
    struct Run {
        std::vector<std::string> reasons;
        // Owned by the Run and released in its destructor. It stays null when the search finds
        // nothing. A copied Run would release the same list twice, so pass it by reference.
        ListO* media = nullptr; /* usable media */
        bool chosen = false;
        ~Run() { ObjRelease(&media); }
    };

    // Leaving out session keeps whatever session id the Request was built with. Give one when the
    // test depends on which job is asking.
    void diagnose(Run& run, const UniqueT& stream, const UniqueT* session = nullptr) {
        Request request(MEDMGR_REQUEST_RESTORE, false);
        request.r->streamId = stream;
        if (session != nullptr)
            request.r->sessionId = *session;
        // Only the media search writes to this list, and it is dropped unread. The reasons a test
        // sees come from the diagnosis below.
        ListO* reasons = ListNewFromPool(0, MemGetDefaultPoolId());
        MedMgrRestoreFindSuitableMedia(&run.media, request.r, reasons, 0, 0);
        MedMgrRequestO* queued = nullptr;
        ObjCreate(&queued, MedMgrRequestO, MEDMGR_REQUEST_MAGIC, MEDMGR_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        queued->details = request.r;
        // The queued request shares the details object with the local Request, and both give it up
        // at the end of this method, so each needs its own reference.
        ObjIncRefCount(request.r);
        queued->kind = MEDMGR_REQUEST_RESTORE;
        ListO* all = ListNewFromPool(0, MemGetDefaultPoolId());
        run.chosen = MedMgrDiagnoseRestoreRequest(all, queued, 0) == 1;
        run.reasons = medtest::Strings(all);
        ObjRelease(&all);
        ObjRelease(&queued);
        ObjRelease(&reasons);
    }

    static bool has(const std::vector<std::string>& list, const std::string& text) {
        return std::find(list.begin(), list.end(), text) != list.end();
    }
};

TEST_F(RestoreDiagnoseTest, AStreamOnTwoMediaListsBothWithTheirLastSegment) {
    TreeNodeO* lib = onlineLibrary("LIB");
    onlineDrive(lib, 1, "medhost");
    TreeNodeO* first = slotMedia(lib, 1);
    TreeNodeO* second = slotMedia(lib, 2);
    TreeNodeO* other = slotMedia(lib, 3);
    // The third media gets a record as well, so what sets it apart from the other two is that it
    // has no segment of the stream.
    for (TreeNodeO* m : {first, second, other})
        storeRecord(m, 0, 100);
    UniqueT stream = newId();
    const UniqueT& a = MedDevTreeItem(first)->uMediaId;
    const UniqueT& b = MedDevTreeItem(second)->uMediaId;
    /* copies of the stream's start: two on the first media, two on the second */
    segment(a, stream, 0, 10);
    segment(a, stream, 0, 15);
    segment(b, stream, 0, 30);
    segment(b, stream, 0, 5);
    Run run;
    diagnose(run, stream);
    ASSERT_NE(run.media, nullptr);
    std::vector<std::pair<TreeNodeO*, int64_t>> got;
    for (ListNodeO* n = run.media->first; n != nullptr; n = n->next) {
        auto* u = static_cast<MedMgrUsableMediaO*>(n->item);
        // A length of -1 marks an entry without a segment, which can't be mistaken for one of the
        // expected lengths.
        got.emplace_back(u->oMedia, u->oSegment != nullptr ? u->oSegment->Length : -1);
    }
    // For each media the longest copy must win, whatever the order of storing: the first has 10
    // then 15 and gives 15, the second has 30 then 5 and gives 30. Each media is listed once
    // despite its two copies.
    EXPECT_EQ(got, (std::vector<std::pair<TreeNodeO*, int64_t>>{{first, 15}, {second, 30}}));
    EXPECT_TRUE(has(run.reasons, "Mid '" + name(other) + "' does not contain required data"));
    EXPECT_TRUE(run.chosen);

    /* a stream with no segments at all */
    Run none;
    // With no segments the media pointer stays null instead of becoming an empty list, so users of
    // it must check for null.
    diagnose(none, newId());
    EXPECT_EQ(none.media, nullptr);
    EXPECT_TRUE(has(none.reasons, "No segments matching media request"));
    EXPECT_FALSE(none.chosen);
}

// Three drives, of which one can work: d1 has no suitable media in its own changer, busy belongs
// to the job already, and the standalone drive has a full copy loaded. The run can therefore
// succeed only through the standalone pair.
TEST_F(RestoreDiagnoseTest, PairsAcrossChangersAndDrivesOfTheSameJob) {
    TreeNodeO* lib1 = onlineLibrary("LIB1");
    TreeNodeO* lib2 = onlineLibrary("LIB2");
    TreeNodeO* manual = MedDevTreeAddSimpleDrive();
    TreeNodeO* d1 = onlineDrive(lib1, 1, "medhost");
    TreeNodeO* busy = onlineDrive(lib1, 2, "medhost");
    TreeNodeO* standalone = onlineDrive(manual, 3, "medhost");
    TreeNodeO* inLib2 = slotMedia(lib2, 1);
    TreeNodeO* inManual = driveMedia(standalone);
    for (TreeNodeO* m : {inLib2, inManual})
        storeRecord(m, 0, 100);
    UniqueT stream = newId();
    segment(MedDevTreeItem(inLib2)->uMediaId, stream, 0, 50);
    segment(MedDevTreeItem(inManual)->uMediaId, stream, 0, 100); /* a copy of the whole stream */
    /* another phase of the same job instance holds the second drive */
    UniqueT session = Session(900);
    MedDevTreeItem(busy)->lLock = 77;
    MedDevTreeItem(busy)->uLockSession = session;
    // Changes the phase in the drive's copy only. The request keeps the original session, so the
    // two differ in phase but belong to the same job instance, and the reason must be "already
    // used by this job".
    UniqueSetSessionPhase(&MedDevTreeItem(busy)->uLockSession, 2);
    Run run;
    diagnose(run, stream, &session);
    EXPECT_TRUE(has(run.reasons, name(d1) + ": Media " + name(inLib2) + " not in the same changer"));
    for (const std::string& r : run.reasons)
        EXPECT_EQ(r.find(name(d1) + ": Media " + name(inManual)), std::string::npos)
            << "media of a manual changer is passed over without a word: " << r;
    EXPECT_TRUE(has(run.reasons, name(busy) + ": Drive already used by this job"));
    bool availableHere = std::any_of(run.reasons.begin(), run.reasons.end(), [&](const std::string& r) {
        // rfind with position 0 tests for a prefix. Whatever follows "available" in the reason is
        // left unchecked.
        return r.rfind(name(standalone) + ": Media " + name(inManual) + ", combination is available", 0) == 0;
    });
    EXPECT_TRUE(availableHere) << "the standalone drive holds its media";
    EXPECT_TRUE(run.chosen);
    for (const std::string& r : run.reasons)
        EXPECT_EQ(r.find("%"), std::string::npos) << r;
}

TEST_F(RestoreDiagnoseTest, VdlPriorityStillFindsATapeDrive) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* tape = onlineDrive(lib, 1, "medhost");
    TreeNodeO* media = slotMedia(lib, 1);
    storeRecord(media, 0, 100);
    UniqueT stream = newId();
    segment(MedDevTreeItem(media)->uMediaId, stream, 0, 100);
    gtMedMgrConfig.vdlPriorityOnRestore = 1;
    Run run;
    diagnose(run, stream);
    // The configuration is global, so it is put back before the checks and later tests don't
    // inherit it.
    gtMedMgrConfig.vdlPriorityOnRestore = 0;
    EXPECT_TRUE(run.chosen) << "the second pass weighs every drive";
    // The count must be exactly 1. A result of 2 would mean that the tape drive had been weighed
    // in both passes.
    EXPECT_EQ(std::count_if(run.reasons.begin(), run.reasons.end(),
                            [&](const std::string& r) {
                                return r.rfind(name(tape) + ": Media " + name(media) +
                                                   ", combination is available",
                                               0) == 0;
                            }),
              1)
        << "the tape drive is weighed once, in the second pass";
}

TEST_F(RestoreDiagnoseTest, LocalAccessToAStreamWithoutSegmentsIsRefused) {
    TreeNodeO* lib = onlineLibrary("LIB");
    // The drive is on the same machine that the request names as client, so the refusal below does
    // not come from the client lacking a drive.
    onlineDrive(lib, 1, "medhost");
    MedCanClientLocallyAccessStreamRequestO* body = nullptr;
    ObjCreate(&body, MedCanClientLocallyAccessStreamRequestO,
              MMGR_CAN_CLIENT_LOCALLY_ACCESS_STREAM_REQUEST_MAGIC,
              MMGR_CAN_CLIENT_LOCALLY_ACCESS_STREAM_REQUEST_FORMAT, MemGetDefaultPoolId());
    body->pszClient = dup("medhost");
    body->uStreamId = newId();
    MsgMessageO* m = nullptr;
    MsgCreate(&m, MsgLocalAddress(), MMGR_CAN_CLIENT_LOCALLY_ACCESS_STREAM_REQUEST_MSG, body);
    // The handler reads the body through the message, so the test gives up its own reference as
    // soon as the message is built.
    ObjRelease(&body);
    MedMgrCanClientLocallyAccessStream(m);
    ObjRelease(&m);
    // Fatal on failure, because the lines below index the first answer.
    ASSERT_EQ(Answers().size(), 1u);
    EXPECT_EQ(Answers()[0].type, MMGR_CAN_CLIENT_LOCALLY_ACCESS_STREAM_RESPONSE_MSG);
    auto* answer = static_cast<MedCanClientLocallyAccessStreamResponseO*>(Answers()[0].body);
    EXPECT_STREQ(answer->pszClient, "medhost");
    // A refusal is still a reply: the response is sent, repeats the client name and carries 0.
    EXPECT_EQ(answer->bAnswer, 0);

    /* a body of another kind is not answered */
    ClearAnswers();
    // The message type stays right and only the body is an integer object, so the handler has to
    // check the body itself before using it.
    ObjIntegerO* wrong = ObjIntegerNew(1);
    MsgCreate(&m, MsgLocalAddress(), MMGR_CAN_CLIENT_LOCALLY_ACCESS_STREAM_REQUEST_MSG, wrong);
    ObjRelease(&wrong);
    MedMgrCanClientLocallyAccessStream(m);
    ObjRelease(&m);
    EXPECT_TRUE(Answers().empty());
}

} // namespace
} // namespace medtest
