// Bringing media into a drive, as the device and changer managers see it: a table of load
// batches and the requests each peer got in order (media already in the drive, in the other
// drive of a shared bay, a drive holding other media with and without a recorded home, VLS
// wrapping after success and failure, "Cannot move between drives", cleaning media), the
// plans of an ACSLS silo (no home slot, media straight from the wrong drive), and the home
// batch's refusals and its manual-changer form.
#include <ctype.h>

#include <functional>

#include "core/procapi.h"
#include "core/strbase.h"
#include "peerrig.h"

namespace {

using rig::joined;

// The start and check functions of the load table get this fixture by reference, so what they
// share is public. start puts its media nodes in m and e, and check reads them once the batch has
// run.
class PlanTest : public rig::RigTest {
public:
    MedMgrItemO* item(TreeNodeO* node) { return MedDevTreeItem(node); }
    bool under(TreeNodeO* media, TreeNodeO* holder) { return media->parent == holder; }
    TreeNodeO* m = nullptr; /* the media to load */
    TreeNodeO* e = nullptr; /* other media in the drive */
};

// One row of the load table. options are handed to build(), start places the media and returns the
// id of the batch it began, seen is the full list of requests in order, and check looks at the
// tree after the batch has ended.
struct LoadCase {
    const char* name;
    std::vector<std::array<const char*, 3>> options;
    // Runs after build(), so the nodes of the library exist by then. They do not exist yet when
    // the table itself is built.
    std::function<int32_t(PlanTest&)> start;
    const char* seen;
    std::function<void(PlanTest&)> check;
};

// The table is built on first use, so the parameter range, the name generator and the test body
// can ask for it in whatever order they run.
const std::vector<LoadCase>& loadCases() {
    static const std::vector<LoadCase> cases = {
        {"media in the drive",
         {},
         [](PlanTest& t) {
             t.m = t.media(t.c_, "M1");
             return MedBatchLoadDrive(t.m, t.c_);
         },
         "c:2551, c:2543",
         [](PlanTest& t) { EXPECT_TRUE(t.under(t.m, t.c_)); }},
        {"media in the other drive of a shared bay",
         {},
         [](PlanTest& t) {
             // Drives a and b hang under bay1 and share its one element address, so the changer
             // has nothing to move. Only the drives get requests, and the media node changes its
             // parent from b to a.
             t.m = t.media(t.b_, "M1");
             return MedBatchLoadDrive(t.m, t.a_);
         },
         "b:2553, a:2522, a:2543",
         [](PlanTest& t) { EXPECT_TRUE(t.under(t.m, t.a_)) << "relocated under the drive taking over"; }},
        {"other media goes to its recorded home",
         {},
         [](PlanTest& t) {
             t.m = t.media(t.slots_[0], "M1");
             t.e = t.media(t.c_, "E1", 4098);
             // s3 is locked before the batch starts, yet E1 still goes there because 4098 is its
             // recorded home. In "2>4098" the 2 is the element address of bay2.
             t.item(t.slots_[2])->lLock = MEDMGR_BATCH_SLOT_LOCK;
             return MedBatchLoadDrive(t.m, t.c_);
         },
         "c:2551, c:2545, chg:2563 2>4098, chg:2563 4096>2, c:2543, c:2557",
         [](PlanTest& t) {
             EXPECT_TRUE(t.under(t.e, t.slots_[2]));
             EXPECT_TRUE(t.under(t.m, t.c_));
             // s2 is the slot a search for a free one would have taken, so an untouched lock there
             // shows that no search was made.
             EXPECT_EQ(t.lockOf(t.slots_[1]), 0) << "no slot reserved anew";
             EXPECT_EQ(t.item(t.e)->lHome, 4098);
         }},
        {"other media without a home gets the first free slot",
         {},
         [](PlanTest& t) {
             t.m = t.media(t.slots_[0], "M1");
             // E1 has no home (-1). s1 holds M1, so s2 at 4097 is the first free slot: it is
             // locked for E1 and recorded as its home. s1 stays locked too although M1 has left
             // it, because M1 has to find its place again.
             t.e = t.media(t.c_, "E1");
             return MedBatchLoadDrive(t.m, t.c_);
         },
         "c:2551, c:2545, chg:2563 2>4097, chg:2563 4096>2, c:2543, c:2557",
         [](PlanTest& t) {
             EXPECT_TRUE(t.under(t.e, t.slots_[1]));
             EXPECT_EQ(t.lockOf(t.slots_[1]), MEDMGR_BATCH_SLOT_LOCK);
             EXPECT_EQ(t.item(t.e)->lHome, 4097);
             EXPECT_EQ(t.lockOf(t.slots_[0]), MEDMGR_BATCH_SLOT_LOCK) << "the loaded media's home is held";
             EXPECT_EQ(t.item(t.bay2_)->lHome, 4096);
         }},
        {"VLS wraps the unload and notifies after success",
         {{"Library", "Is a ADIC VLS", "TRUE"}},
         [](PlanTest& t) {
             // Same start as the row before, so the difference is the wrapping alone: 2440 and
             // 2442 name the pair 2>4097 on either side of the drive's 2545, no 2563 is sent for
             // that pair, and 2443 comes last, after the load.
             t.m = t.media(t.slots_[0], "M1");
             t.e = t.media(t.c_, "E1");
             return MedBatchLoadDrive(t.m, t.c_);
         },
         "c:2551, chg:2440 2>4097, c:2545, chg:2442 2>4097, chg:2563 4096>2, c:2543, c:2557, chg:2443",
         [](PlanTest& t) { EXPECT_TRUE(t.under(t.e, t.slots_[1])); }},
        {"VLS notifies after a failed move",
         {{"Library", "Is a ADIC VLS", "TRUE"}},
         [](PlanTest& t) {
             t.m = t.media(t.slots_[0], "M1");
             t.e = t.media(t.c_, "E1");
             // The changer still answers with status 0 but leaves out the element records. The
             // batch takes that as a failed move: M1 is never fetched from s1, while 2443 is sent
             // all the same.
             t.peers_["chg"]->bare.insert(DEVMGR_VLS_PREPARED_MSG);
             return MedBatchLoadDrive(t.m, t.c_);
         },
         "c:2551, chg:2440 2>4097, c:2545, chg:2442 2>4097, chg:2443",
         [](PlanTest& t) { EXPECT_TRUE(t.under(t.m, t.slots_[0])); }},
        {"a library that cannot move between drives goes by the home slot",
         {{"Library", "Cannot move between drives", "TRUE"}},
         [](PlanTest& t) {
             // M1 sits in b without a home. The move from bay1 to bay2 is split into 1>4096 and
             // 4096>2, which reserves s1 as the home slot, and that lock outlives the batch.
             t.m = t.media(t.b_, "M1");
             return MedBatchLoadDrive(t.m, t.c_);
         },
         "b:2551, b:2545, chg:2563 1>4096, chg:2563 4096>2, c:2551, c:2543, c:2557",
         [](PlanTest& t) {
             EXPECT_TRUE(t.under(t.m, t.c_));
             EXPECT_EQ(t.lockOf(t.slots_[0]), MEDMGR_BATCH_SLOT_LOCK);
         }},
        {"a library that moves between drives moves straight",
         {},
         [](PlanTest& t) {
             // The start of the row before without the option: one move 1>2 and no slot in
             // between.
             t.m = t.media(t.b_, "M1");
             return MedBatchLoadDrive(t.m, t.c_);
         },
         "b:2551, b:2545, chg:2563 1>2, c:2551, c:2543, c:2557",
         [](PlanTest& t) { EXPECT_TRUE(t.under(t.m, t.c_)); }},
        {"cleaning media gets no verify",
         {},
         [](PlanTest& t) {
             // The drive is empty, so nothing is sent to it before the move. Compared with the
             // rows that load ordinary media through the changer, the closing 2557 is missing.
             t.m = t.cleaning(t.slots_[0], "CLN1");
             return MedBatchLoadDrive(t.m, t.c_);
         },
         "chg:2563 4096>2, c:2551, c:2543",
         [](PlanTest& t) { EXPECT_NE(t.c_->firstChild, nullptr) << "the drive holds the cartridge"; }},
    };
    return cases;
}

// The parameter is an index into loadCases(), not the row itself.
class LoadTest : public PlanTest, public ::testing::WithParamInterface<size_t> {};

// Runs one row from build() to its check. The expected text covers the whole exchange, because
// run() also drains what the peers received without the batch waiting for an answer.
TEST_P(LoadTest, SendsWhatThePlanNeeds) {
    const LoadCase& c = loadCases()[GetParam()];
    SCOPED_TRACE(c.name);
    build(c.options);
    int32_t id = c.start(*this);
    ASSERT_GT(id, 0);
    EXPECT_EQ(joined(run(id)), c.seen);
    EXPECT_FALSE(MedBatchIdInUse(id)) << "the batch ended";
    c.check(*this);
    // A lock held by a batch is the batch's id, a positive number, so zero or a negative value
    // means the batch has let go. The slots are left out because a reserved home slot rightly
    // stays locked.
    for (TreeNodeO* n : {bay1_, bay2_, a_, b_, c_})
        EXPECT_LE(lockOf(n), 0) << name(n) << " was unlocked";
}

INSTANTIATE_TEST_SUITE_P(Table, LoadTest, ::testing::Range(size_t(0), loadCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string n;
                             // Test names may hold only letters, digits and underscores, so "media
                             // in the drive" becomes "media_in_the_drive". Two rows must not
                             // differ in punctuation alone, or their names would clash. The cast
                             // keeps isalnum defined for negative char values.
                             for (const char* p = loadCases()[info.param].name; *p != '\0'; ++p)
                                 n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

/* The plan alone, for libraries whose moves this rig does not serve. */
TEST_F(PlanTest, AcslsReservesNoHomeAndMovesStraightFromTheWrongDrive) {
    build();
    // build() makes the library a robot changer, so the class has to be changed after it and
    // before the batch is planned.
    item(lib_)->head.value = MEDMGR_CLASS_ACSLS;
    struct Row {
        const char* name;
        bool otherInDrive;
        TreeNodeO* from;
        const char* main;
    };
    // steps() prints a null slot as "-", so "move c>-" is an unload without a target slot. In the
    // second row b and bay1 are unlocked as soon as M1 has left them, before c is opened.
    const Row rows[] = {
        {"drive holds other media", true, nullptr,
         "open c@pos, online c, unload c, close c, move c>-, unlock E1, move s1>c, release, open c, online "
         "c, "
         "load c, verify M1"},
        {"media in a wrong drive", false, b_,
         "open b, online b, unload b, close b, move b>-, move M1>c, unlock b, unlock bay1, release, open c, "
         "online c, "
         "load c, verify M1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TreeNodeO* m = media(r.from != nullptr ? r.from : slots_[0], "M1");
        TreeNodeO* e = r.otherInDrive ? media(c_, "E1") : nullptr;
        // The planner spreads its steps over three batches. None of them is run: steps() only
        // reads the program of main.
        MedBatchO* lock = MedMgrBatchNew(nullptr);
        MedBatchO* main = MedMgrBatchNew(nullptr);
        MedBatchO* tail = MedMgrBatchNew(nullptr);
        MedBatchSmartMoveMediaToDevice(lock, main, tail, m, c_, 1, 0);
        EXPECT_EQ(joined(steps(main)), r.main);
        // M1 occupies s1 in the first row, so s2 is the slot E1 would have been given in a robot
        // library.
        EXPECT_EQ(lockOf(slots_[1]), 0) << "no home slot reserved";
        if (e != nullptr) {
            EXPECT_EQ(item(e)->lHome, -1);
        }
        // The batches go first because their step data points at the media nodes. The nodes then
        // have to leave the tree, or the next row would find a second M1 and a drive that is not
        // empty.
        ObjRelease(&lock);
        ObjRelease(&main);
        ObjRelease(&tail);
        MedDevTreeRemoveMediaNode(&m);
        if (e != nullptr)
            MedDevTreeRemoveMediaNode(&e);
    }
}

TEST_F(PlanTest, HomeBatchRefusesWhatItCannotTakeHome) {
    build();
    struct Row {
        const char* name;
        // A function rather than a node, since the last row changes the tree. Were it evaluated
        // with the table, c would already hold M1 when the "empty drive" row needs it empty.
        std::function<TreeNodeO*()> node;
        const char* error;
    };
    const Row rows[] = {
        {"a slot", [&] { return slots_[0]; }, "Unload failed - unsuitable node"},
        {"an empty drive", [&] { return c_; }, "Unload Failed - Unable to locate media"},
        {"no free slot",
         [&] {
             media(c_, "M1");
             for (TreeNodeO* s : slots_)
                 item(s)->lLock = MEDMGR_BATCH_SLOT_LOCK;
             return c_;
         },
         "Home Media Failed - Cannot locate a home slot"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        char* error = nullptr;
        EXPECT_EQ(MedBatchSmartMediaToHome(&error, r.node(), nullptr), 0);
        EXPECT_STREQ(error, r.error);
        MemFree(&error);
        // The list may not exist at all or may exist without entries; both mean that no batch was
        // started.
        ListO* batches = MedBatchList();
        EXPECT_TRUE(batches == nullptr || batches->first == nullptr) << "nothing started";
    }
}

TEST_F(PlanTest, HomeBatchMovesToTheHomeSlotOrAsksTheOperator) {
    for (int32_t changerType : {0, 1}) {
        SCOPED_TRACE(changerType == 1 ? "manual changer" : "robot");
        // Each pass needs a new library, since the batch moves M1, and an empty seen_, since run()
        // returns everything noted so far.
        MedDevTreeRelease();
        seen_.clear();
        build();
        item(lib_)->lChangerType = changerType;
        TreeNodeO* m = media(c_, "M1", 4097);
        char* error = nullptr;
        // The result is 0 here just as for a refusal. What tells success apart is that error stays
        // null and that a batch is in the list, which is also the only place to get its id.
        EXPECT_EQ(MedBatchSmartMediaToHome(&error, bay2_, nullptr), 0);
        EXPECT_EQ(error, nullptr);
        ListO* batches = MedBatchList();
        ASSERT_NE(batches->first, nullptr);
        int32_t id = static_cast<MedBatchO*>(batches->first->item)->Id;
        // M1's home 4097 is s2, so the robot gets 2>4097. With a manual changer the batch ends
        // after the drive's 2545, and M1 is dropped from the tree under c.
        EXPECT_EQ(joined(run(id)), changerType == 1 ? "c:2545" : "c:2545, chg:2563 2>4097");
        if (changerType == 1) {
            TreeNodeO* left = nullptr;
            EXPECT_EQ(MedDevTreeMediaNode(&left, c_, MEDMGR_MASK_MEDIA), 0) << "the operator takes it out";
        } else {
            EXPECT_EQ(m->parent, slots_[1]);
        }
    }
}

} // namespace

namespace {

TEST_F(PlanTest, ExportGoesToThePortWrappedForVls) {
    struct Row {
        const char* name;
        bool vls;
        bool fromDrive;
        const char* seen;
    };
    const Row rows[] = {
        {"from a slot", false, false, "chg:2563 4096>16"},
        {"from a drive of a VLS library", true, true, "chg:2440 2>16, c:2545, chg:2442 2>16, chg:2443"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MedDevTreeRelease();
        seen_.clear();
        if (r.vls)
            build({{"Library", "Is a ADIC VLS", "TRUE"}});
        else
            build();
        // The port has element address 16, the target in both rows. In the VLS row 2440 and 2442
        // carry the pair 2>16 and no 2563 is sent.
        TreeNodeO* port = nullptr;
        ASSERT_EQ(
            MedDevTreePortNodeCreate(&port, lib_, 3, 1, 16, 0, MEDMGR_CLASS_TAPE_MEDIA, -1, 0, nullptr, 0, 0),
            1);
        TreeNodeO* source = r.fromDrive ? c_ : slots_[0];
        TreeNodeO* m = media(source, "M1", r.fromDrive ? -1 : 4096);
        int32_t id = MedBatchExportMedia(lib_, source, m, port, r.fromDrive ? c_ : nullptr, nullptr);
        ASSERT_GT(id, 0);
        EXPECT_EQ(joined(run(id)), r.seen);
        EXPECT_EQ(m->parent, port);
        // Exported media belongs to no slot any more, so its home is cleared, also in the row
        // where it was 4096.
        EXPECT_EQ(item(m)->lHome, -1);
        EXPECT_EQ(lockOf(slots_[0]), 0) << "the slot the media left is free";
    }
}

TEST_F(PlanTest, CheckDriveClosesOnlyAnOnlineDriveAndInitDriveSkipsNdmp) {
    for (int32_t status : {MEDMGR_STATUS_ONLINE, MEDMGR_STATUS_AVAILABLE}) {
        SCOPED_TRACE(status == MEDMGR_STATUS_ONLINE ? "online" : "available");
        MedDevTreeRelease();
        seen_.clear();
        build();
        // The drive reports that it is empty; without this entry the rig would answer the check
        // with status 0.
        peers_["c"]->status = {{DEVMGR_CHECK_MEDIA_MSG, DEV_NO_MEDIA}};
        item(c_)->lStatus = status;
        int32_t id = MedBatchCheckDrive(c_, 1);
        ASSERT_GT(id, 0);
        EXPECT_EQ(joined(run(id)), status == MEDMGR_STATUS_ONLINE ? "c:2553, c:2549" : "c:2549");
    }
    // Hangs under bay1 of the library the last pass built. Both check batches have ended by now,
    // so an entry in the list could only come from MedBatchInitDrive.
    TreeNodeO* filer = drive(bay1_, "medhost", "filer1");
    EXPECT_EQ(MedBatchInitDrive(filer, 1), 0);
    ListO* batches = MedBatchList();
    EXPECT_TRUE(batches == nullptr || batches->first == nullptr) << "no batch for an NDMP drive";
}

TEST_F(PlanTest, AHandlerThatStartsForADriveUnmappedMeanwhileIsStopped) {
    build();
    MedMgrItemO* drive = item(c_);
    ObjRelease(&drive->oAddress); /* its handler is starting: the unmap finds no address */
    struct Row {
        int32_t status;
        int32_t result;
        bool adopted; /* otherwise the started handler is told to end */
    };
    const Row rows[] = {{MEDMGR_STATUS_UNMAPPED, MEDMGR_BATCH_ABORT, false},
                        {MEDMGR_STATUS_UNAVAILABLE, MEDMGR_BATCH_NEXT, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        seen_.clear();
        // The row before may have adopted an address, and each row has to begin without one.
        ObjRelease(&drive->oAddress);
        drive->lStatus = row.status;
        MedBatchO* b = MedMgrBatchNew(nullptr);
        MedBatchDataO* data = MedBatchDataNew();
        data->Slot[0] = c_; /* the device; no log flag */
        // The step data releases what its slots hold, so the node needs a reference of its own
        // here, as does the address put into the answer below.
        ObjIncRefCount(c_);
        auto* answer = rig::make<PmgrGiveServiceATaskReturnO>(PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC,
                                                              PMGR_GIVE_SERVICE_A_TASK_RETURN_FORMAT);
        answer->success = 1;
        answer->started = peers_["c"]->address;
        ObjIncRefCount(answer->started);
        MsgMessageO* m = peers_["c"]->channel.Request(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, answer);
        ObjRelease(&answer);
        // The return routine is called directly with the answer a started handler gives. For an
        // unmapped drive it aborts, leaves the address empty and tells the handler to end; for an
        // unavailable drive it adopts the address and the batch goes on.
        EXPECT_EQ(MedBatchDoRtDriverStartup(b, data, m), row.result);
        EXPECT_EQ(drive->oAddress != nullptr, row.adopted);
        // Nobody waits for the request to end, so it is in seen_ only after draining.
        drain();
        EXPECT_EQ(joined(seen_), row.adopted ? "" : "c:" + std::to_string(PMGR_KILL_YOURSELF_MSG));
        ObjRelease(&m);
        ObjRelease(&data);
        ObjRelease(&b);
    }
}

} // namespace
