/*
 * Media weights from "Media Weighting" and the backup filter, live and diagnostic.
 */
#include <filesystem>

#include "core/stnzfile.h"
#include "../../tests/selfixture.h"

namespace medtest {
namespace {

// Builds tapes in the slots of one online library, gives them hand-made records, and checks the
// weight a tape gets and whether the backup filter takes it. Weight tests load the configuration
// through loadWeights and then ask weightOf. Filter tests describe the wanted backup in a Request
// and mostly go through judge, which runs the live and the diagnostic filter on the same tape and
// requires one verdict from both. Releasing a search context also drops its media record, so each
// helper either takes a borrowed record back first or adds a reference.
class FilterTest : public SelTest {
protected:
    void SetUp() override {
        SelTest::SetUp();
        lib_ = onlineLibrary("Lib");
    }

    /* Reads mediamgr.cfg as the daemon hands it over (null when the file does not exist). */
    void loadWeights() {
        char* path = CfgBuildPath("mediamgr.cfg");
        ListO* list = nullptr;
        // Without the file the list stays null, and that null is what selects the other set of
        // default weights: a tape 90 % used then weighs 230 and not 240.
        if (std::filesystem::exists(path))
            StnzLoadStanzaListFromFile(&list, path);
        MemFree(&path);
        MedMgrMediaWeightingInitialize(list);
        ObjRelease(&list);
    }

    // Weighs the tape for a backup search, which is the 1 passed to the context; a context set up
    // with 0 there gives weight 0 even for blank media.
    int32_t weigh(TreeNodeO* media, MedMgrMediaO* m) {
        MedMediaSearchContext c;
        MedMgrMediaSearchContextInit(&c, nullptr, 1, nullptr, 0);
        c.oMedia = m;
        int32_t w = MedMgrMediaWeightCalculate(&c, MedDevTreeItem(media));
        // The record is only lent to the context. Clearing the field keeps the release below from
        // dropping the caller's reference.
        c.oMedia = nullptr;
        MedMgrMediaSearchContextRelease(&c);
        return w;
    }

    /* Weight of a tape with the amounts given (bytes; used -1 never scanned). */
    int32_t weightOf(int64_t left, int64_t used, int32_t status = MEDMGR_MEDIA_VALID, bool reuse = false) {
        // Each call takes a fresh slot, so the tapes of earlier calls stay where they are and no
        // slot is filled twice.
        TreeNodeO* media = slotMedia(lib_, ++slot_, status);
        MedMgrMediaO* m = record(media, left, used);
        m->Reuse = reuse;
        int32_t w = weigh(media, m);
        ObjRelease(&m);
        return w;
    }

    /* Runs both filters on media with record m (may be null); gives the live verdict and the reasons. */
    bool judge(Request& request, TreeNodeO* media, MedMgrMediaO* m,
               std::vector<std::string>* reasons = nullptr) {
        MedMediaSearchContext live;
        MedMgrMediaSearchContextInit(&live, request.r, 1, nullptr, 0);
        // The context drops one reference when it is released, so one is added for each of the two
        // runs and the caller still owns m afterwards. Blank media is judged with m null.
        ObjIncRefCount(m);
        live.oMedia = m;
        bool verdict = MedCandidateFilterBackupMedia(media, &live) != 0;
        MedMgrMediaSearchContextRelease(&live);

        // Passing a list is what makes the second context diagnostic: the filter writes its
        // reasons there, while the live run gets null.
        ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
        MedMediaSearchContext diag;
        MedMgrMediaSearchContextInit(&diag, request.r, 1, list, 0);
        ObjIncRefCount(m);
        diag.oMedia = m;
        bool diagnosed = MedMgrFilterBackupMedia(media, &diag) != 0;
        MedMgrMediaSearchContextRelease(&diag);
        EXPECT_EQ(verdict, diagnosed) << "the live and diagnostic filters disagree";
        // The caller's vector is replaced, not extended, so one vector can serve several calls in
        // a row.
        if (reasons != nullptr)
            *reasons = Strings(list);
        // Holds in both directions: an accepted tape leaves the list empty, and a refused one must
        // leave at least one reason.
        EXPECT_EQ(diagnosed, list->first == nullptr) << "a refusal carries its reasons";
        ObjRelease(&list);
        return verdict;
    }

    // The filter puts this display name and a colon before each reason, so expected texts are
    // built with it.
    std::string name(TreeNodeO* media) { return MedUtilNodeDisplayName(media); }

    TreeNodeO* lib_ = nullptr;
    // Number of the last slot filled through the counter. A test that also picks a slot by hand
    // must stay clear of it, as slot 90 does below.
    int32_t slot_ = 0;
};

TEST_F(FilterTest, WeightsWithTheConfigurationFilePresent) {
    // The key has no bearing on weights. Writing it creates mediamgr.cfg, so loadWeights finds a
    // file that exists but holds no weights of its own.
    ASSERT_EQ(CfgSetInteger("mediamgr.cfg", "Defaults", "Reasons Limit", 64), 1);
    loadWeights();
    struct Case {
        const char* what;
        // Shares are taken in whole megabytes. 512 KB left beside 1000 MB used counts as 0 of
        // 1000, so the tape is full and weighs 0; 200 KB used and 300 KB left count as 0 and 0, so
        // the tape weighs 50 like an empty one.
        int64_t left, used;
        int32_t status;
        bool reuse;
        int32_t weight;
    } cases[] = {
        {"labelled and empty", 1000 * MB, 0, MEDMGR_MEDIA_VALID, false, 50},
        {"50 % used", 500 * MB, 500 * MB, MEDMGR_MEDIA_VALID, false, 150},
        {"90 % used", 100 * MB, 900 * MB, MEDMGR_MEDIA_VALID, false, 240},
        {"97 % used", 30 * MB, 970 * MB, MEDMGR_MEDIA_VALID, false, 240},
        {"99 % used", 10 * MB, 990 * MB, MEDMGR_MEDIA_VALID, false, 240},
        {"100 % used", 0, 1000 * MB, MEDMGR_MEDIA_VALID, false, 0},
        {"under a megabyte left", 512 * 1024, 1000 * MB, MEDMGR_MEDIA_VALID, false, 0},
        {"blank", 0, 0, MEDMGR_MEDIA_BLANK, false, 20},
        {"marked for reuse", 0, 1000 * MB, MEDMGR_MEDIA_VALID, true, 30},
        {"never scanned", 1000 * MB, -1, MEDMGR_MEDIA_VALID, false, 25},
        {"200 KB of 500 KB used", 300 * 1024, 200 * 1024, MEDMGR_MEDIA_VALID, false, 50},
    };
    for (const Case& k : cases)
        EXPECT_EQ(weightOf(k.left, k.used, k.status, k.reuse), k.weight) << k.what;
}

TEST_F(FilterTest, WeightsWithoutTheFileAndWithValuesOutOfRange) {
    // No key has been written yet in this test, so this load runs without a file.
    loadWeights();
    EXPECT_EQ(weightOf(100 * MB, 900 * MB), 230) << "90 % without mediamgr.cfg";
    EXPECT_EQ(weightOf(500 * MB, 500 * MB), 150);

    ASSERT_EQ(CfgSetInteger("mediamgr.cfg", "Media Weighting", "Blank", 300), 1);
    // The 300 is added to the base of 50 for a labelled tape; the sum of 350 is then cut to 255.
    ASSERT_EQ(CfgSetInteger("mediamgr.cfg", "Media Weighting", "50PercentUsed", 300), 1);
    ASSERT_EQ(CfgSetInteger("mediamgr.cfg", "Media Weighting", "Scanned", 40), 1);
    // The weights are read at this call, so changed keys count only after loading again.
    loadWeights();
    EXPECT_EQ(weightOf(0, 0, MEDMGR_MEDIA_BLANK), 255) << "Blank is clamped";
    EXPECT_EQ(weightOf(500 * MB, 500 * MB), 255) << "the sum is capped";
    EXPECT_EQ(weightOf(1000 * MB, -1), 40);
    EXPECT_EQ(weightOf(1000 * MB, 0), 50) << "Scanned does not move the partly-used base";
    MedMediaSearchContext restore;
    // The 0 in third place makes this a search that is not for a backup, where even blank media,
    // set to 255 above, weighs nothing.
    MedMgrMediaSearchContextInit(&restore, nullptr, 0, nullptr, 0);
    EXPECT_EQ(MedMgrMediaWeightCalculate(&restore, MedDevTreeItem(slotMedia(lib_, 90, MEDMGR_MEDIA_BLANK))),
              0);
}

// Blank media carries no label yet. It passes only if labelling is automatic and the request does
// not ask for a particular label, which is choice 3; the same tape with choice 4 is accepted.
TEST_F(FilterTest, BlankMediaNeedsAutomaticLabellingAndNoTargetLabel) {
    TreeNodeO* blank = slotMedia(lib_, 1, MEDMGR_MEDIA_BLANK);
    struct Case {
        int32_t autoLabel, choice;
        bool accepted;
    } cases[] = {{0, 2, false}, {1, 2, true}, {1, 3, false}, {1, 4, true}};
    for (const Case& k : cases) {
        Request request;
        request.w->autoLabel = k.autoLabel;
        request.w->mediaChoice = k.choice;
        std::vector<std::string> reasons;
        EXPECT_EQ(judge(request, blank, nullptr, &reasons), k.accepted) << k.autoLabel << "/" << k.choice;
        if (!k.accepted) {
            EXPECT_EQ(reasons, (std::vector<std::string>{
                                   name(blank) +
                                   ": Media is blank and automatic labeling is disabled or targeted media"}));
        }
    }
}

// Each row breaks or just meets one rule of the filter. The rows come in neighbouring pairs where
// a limit matters: 10 MB left meets a minimum of 10 MB, one byte less does not.
TEST_F(FilterTest, RecordRulesTargetReuseSpaceFirstBackupAndFormat) {
    struct Case {
        const char* what;
        // 1 asks for media in no group, 2 takes any media, and 4 asks for the group named in
        // target.
        int32_t choice;
        const char* target;
        // Decides about records marked for reuse: 11 refuses them, 12 takes them even from another
        // group, and 13 takes them only from the target group.
        int32_t reuseRule;
        int32_t minimumMb;
        // When set, a tape with one segment still counts as fit for a first backup and one with
        // two does not, unless the record is marked for reuse.
        int32_t forceFirst;
        // 0 asks for no particular format; any other value must match the format of the record.
        int32_t format;
        /* the record */
        const char* group;
        bool reuse;
        int64_t left;
        int32_t segments;
        // Order matters, since the whole list is compared: "Wrong group" has to come before "Wrong
        // group for reuse".
        std::vector<std::string> reasons; /* empty: accepted */
    } cases[] = {
        {"reuse overrides a wrong group", 4, "B", 12, 0, 0, 0, "A", true, 0, 3, {}},
        {"reuse only of the target group",
         4,
         "B",
         13,
         0,
         0,
         0,
         "A",
         true,
         0,
         3,
         {"Wrong group", "Wrong group for reuse"}},
        {"never reuse", 2, "", 11, 0, 0, 0, "", true, 0, 3, {"Must not reuse media"}},
        {"any media not in a group", 1, "", 12, 0, 0, 0, "A", false, 10 * MB, 0, {"Media in a group"}},
        {"group matches ignoring case", 4, "b", 12, 0, 0, 0, "B", false, 10 * MB, 0, {}},
        {"exactly the minimum space", 2, "", 12, 10, 0, 0, "", false, 10 * MB, 0, {}},
        {"a byte short of the minimum", 2, "", 12, 10, 0, 0, "", false, 10 * MB - 1, 0, {"Not enough space"}},
        {"no space left", 2, "", 12, 0, 0, 0, "", false, 0, 0, {"Not enough space"}},
        {"reuse media is never short of space", 2, "", 12, 10, 1, 0, "", true, 0, 5, {}},
        {"first backup: one segment passes", 2, "", 12, 0, 1, 0, "", false, 10 * MB, 1, {}},
        {"first backup: two segments fail",
         2,
         "",
         12,
         0,
         1,
         0,
         "",
         false,
         10 * MB,
         2,
         {"Media is not empty"}},
        {"format wanted and held", 2, "", 12, 0, 0, 1, "", false, 10 * MB, 0, {}},
        {"format wanted, other held", 2, "", 12, 0, 0, 2, "", false, 10 * MB, 0, {"Incorrect media format"}},
    };
    for (const Case& k : cases) {
        Request request;
        request.w->mediaChoice = k.choice;
        request.target(k.target);
        request.w->reuse = k.reuseRule;
        request.w->minimumMb = k.minimumMb;
        request.w->forceFirst = k.forceFirst;
        // field12 carries the wanted media format.
        request.w->field12 = k.format;
        TreeNodeO* media = slotMedia(lib_, ++slot_);
        MedMgrMediaO* m = record(media, k.left, 0, k.group);
        m->Reuse = k.reuse;
        m->SegmentCount = k.segments;
        std::vector<std::string> reasons;
        EXPECT_EQ(judge(request, media, m, &reasons), k.reasons.empty()) << k.what;
        std::vector<std::string> expected;
        for (const std::string& r : k.reasons)
            expected.push_back(name(media) + ": " + r);
        EXPECT_EQ(reasons, expected) << k.what;
        ObjRelease(&m);
    }
}

TEST_F(FilterTest, TargetLabelStopsTheSearchAndFlagsStopTheDiagnosisEarly) {
    Request request;
    request.w->mediaChoice = 3;
    request.target("WEEKLY-1");
    TreeNodeO* media = slotMedia(lib_, 1);
    MedMgrMediaO* m = record(media, 10 * MB, 0, "", "weekly-1");
    MedMediaSearchContext c;
    MedMgrMediaSearchContextInit(&c, request.r, 1, nullptr, 0);
    // The context takes over the only reference to m. That is why m is not released here and can
    // be assigned again after the context is gone.
    c.oMedia = m;
    EXPECT_EQ(MedCandidateFilterBackupMedia(media, &c), 1);
    // A label names one particular tape, so a match, here ignoring case, also tells the search
    // that it need not look at further media.
    EXPECT_EQ(c.bStopLooking, 1);
    MedMgrMediaSearchContextRelease(&c);

    /* Unusable media in the wrong group with no space: the diagnosis names only the first fault. */
    Request other;
    other.w->mediaChoice = 4;
    other.target("B");
    media = slotMedia(lib_, 2);
    m = record(media, 0, 0, "A");
    // This is tested ahead of group and space. The tape breaks those rules too, with group A
    // against B and 0 bytes left, yet one reason is expected.
    m->NeedsToBeImported = 1;
    std::vector<std::string> reasons;
    EXPECT_FALSE(judge(other, media, m, &reasons));
    EXPECT_EQ(reasons, (std::vector<std::string>{name(media) + ": Media needs to be scanned"}));
    ObjRelease(&m);

    /* A read-only tape takes the backup of the session holding its read-only lock. */
    media = slotMedia(lib_, 3);
    m = record(media, 10 * MB, 0);
    m->ReadOnly = 1;
    EXPECT_FALSE(judge(other, media, m, &reasons));
    EXPECT_EQ(reasons, (std::vector<std::string>{name(media) + ": Media read only"}));
    // The lock alone is not enough for this tape, because the request still asks for group B. The
    // next two lines widen it to any media, so that the lock decides the result.
    m->ReadOnlyLock = other.r->sessionId;
    other.target("");
    other.w->mediaChoice = 2;
    EXPECT_TRUE(judge(other, media, m));
    ObjRelease(&m);
}

// Follows one tape of group Finance through a user without groups, a user holding the group in
// other letter case, and finally the same tape in no group.
TEST_F(FilterTest, GroupAccessOfARestrictedUser) {
    TreeNodeO* media = slotMedia(lib_, 1);
    MedMgrMediaO* m = record(media, 10 * MB, 0, "Finance");
    EXPECT_EQ(MedMgrCheckMediaGroupAccess(nullptr, m), 0);
    ListO* groups = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const char* g : {"Sales", "FINANCE"}) {
        ObjStringO* s = ObjStringNew(g);
        ListPushLastItemInternal(groups, reinterpret_cast<void**>(&s));
    }
    EXPECT_EQ(MedMgrCheckMediaGroupAccess(groups, m), 1);
    Request request;
    // Turns the group check on for the request. Its group list is still null here, which counts as
    // access to no group.
    request.r->groupsRestrict = 1;
    std::vector<std::string> reasons;
    EXPECT_FALSE(judge(request, media, m, &reasons));
    EXPECT_EQ(reasons, (std::vector<std::string>{name(media) + ": User doesn't have access"}));
    // The request takes the list over, so it is not released at the end of the test.
    request.r->groups = groups;
    EXPECT_TRUE(judge(request, media, m));
    m->Group[0] = '\0';
    EXPECT_EQ(MedMgrCheckMediaGroupAccess(nullptr, m), 1) << "media in no group is open to all";
    ObjRelease(&m);
}

// Two tapes with equal records differ only in one stored segment of the excluded stream. The
// verdict therefore has to come from the segment store and not from the record.
TEST_F(FilterTest, MediaHoldingAnExcludedStreamIsRefusedBlankMediaNever) {
    UniqueT excluded = newId();
    TreeNodeO* holding = slotMedia(lib_, 1);
    TreeNodeO* clean = slotMedia(lib_, 2);
    TreeNodeO* blank = slotMedia(lib_, 3, MEDMGR_MEDIA_BLANK);
    storeRecord(holding, 10 * MB, 5 * MB);
    storeRecord(clean, 10 * MB, 5 * MB);
    MedMgrSegmentInfoO* s = Segment(MedDevTreeItem(holding)->uMediaId, excluded, 0, 4096);
    ASSERT_EQ(MedDbAddSegment(s), 1);
    ObjRelease(&s);
    /* A segment of the blank media's id cannot exist on disk, but the rule must not even look. */
    s = Segment(MedDevTreeItem(blank)->uMediaId, excluded, 0, 4096);
    ASSERT_EQ(MedDbAddSegment(s), 1);
    ObjRelease(&s);

    Request request;
    MedMgrExcludedStreamsO* ext = nullptr;
    ObjCreate(&ext, MedMgrExcludedStreamsO, MEDMGR_EXCLUDED_STREAMS_MAGIC, MEDMGR_EXCLUDED_STREAMS_FORMAT,
              MemGetDefaultPoolId());
    ext->streams = Ids({excluded});
    request.extension(ext);
    // Judges a tape with the record found in the store, as opposed to a hand-made one. No record
    // was stored for the blank tape.
    auto judgeStored = [&](TreeNodeO* media, std::vector<std::string>* reasons) {
        MedMgrMediaO* m = nullptr;
        MedUtilGetMediaData(&m, MedDevTreeItem(media));
        bool verdict = judge(request, media, m, reasons);
        ObjRelease(&m);
        return verdict;
    };
    std::vector<std::string> reasons;
    EXPECT_FALSE(judgeStored(holding, &reasons));
    EXPECT_EQ(reasons, (std::vector<std::string>{name(holding) + ": Excluded from backup request"}));
    EXPECT_TRUE(judgeStored(clean, nullptr));
    EXPECT_TRUE(judgeStored(blank, nullptr));

    /* In the diagnosis, media the job already uses is not held against its exclusions. */
    MedMgrJobMediaO* used = nullptr;
    ObjCreate(&used, MedMgrJobMediaO, MEDMGR_JOB_MEDIA_MAGIC, MEDMGR_JOB_MEDIA_FORMAT, MemGetDefaultPoolId());
    used->mids = Ids({MedDevTreeItem(holding)->uMediaId});
    // The request now carries both extensions, the exclusions and the job's own media, and the
    // second one lifts the first for this tape.
    request.extension(used);
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    MedMediaSearchContext diag;
    MedMgrMediaSearchContextInit(&diag, request.r, 1, list, 0);
    // The record is fetched straight into the context, whose release drops it, so no extra
    // reference is needed.
    MedUtilGetMediaData(&diag.oMedia, MedDevTreeItem(holding));
    // The diagnostic filter is called directly, because judge would also demand the same verdict
    // from the live filter.
    EXPECT_EQ(MedMgrFilterBackupMedia(holding, &diag), 1);
    MedMgrMediaSearchContextRelease(&diag);
    ObjRelease(&list);
}

TEST_F(FilterTest, MediaLockedByThisJobsSessionIsRefused) {
    Request request;
    TreeNodeO* media = slotMedia(lib_, 1);
    MedMgrMediaO* m = record(media, 10 * MB, 0);
    MedMgrItemO* item = MedDevTreeItem(media);
    item->uLockSession = request.r->sessionId;
    // The lock value stays at 12 for both runs below. Only the session behind it changes, which
    // shows that the filter objects to the job's own lock and not to a lock as such.
    item->lLock = 12;
    std::vector<std::string> reasons;
    EXPECT_FALSE(judge(request, media, m, &reasons));
    EXPECT_EQ(reasons, (std::vector<std::string>{name(media) + ": Media already being used by this job"}));
    item->uLockSession = Session(901);
    EXPECT_TRUE(judge(request, media, m));
    ObjRelease(&m);
}

} // namespace
} // namespace medtest
