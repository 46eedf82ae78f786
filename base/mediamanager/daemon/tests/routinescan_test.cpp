/*
 * The routine scan over device trees of the test's own making, on the test clock: restarts
 * of unavailable drives, the unload of idle media, the choice of cleaning media and the
 * moment of the next scan.
 */
#include <functional>

#include "core/timeout.h"
#include "coretest.h"
#include "medbatch.h"
#include "medmgr.h"
#include "medroutine.h"
#include "../../tests/selfixture.h"

namespace medtest {
namespace {

// Drives the routine scan against small device trees at fixed clock values and checks what it did.
// A test builds a library or standalone drive, sets times and states on the tree's items, then
// calls scan(), which sets the clock, makes the shared timer due and returns the seconds to the
// next scan. What the scan started is seen through the recorded trace, so traced() speaks of the
// latest scan alone. The timer outlives a single test, while the device tree is released between
// rows where a table needs a fresh library. Two tests also call the cleaning choice and the
// cleaning-due rules directly.
class RoutineScanTest : public SelTest {
protected:
    void SetUp() override {
        SelTest::SetUp();
        // The first call for the timer can create objects that stay alive after the test. Adding
        // the growth to objects_ counts them as expected; once the timer exists, the growth is 0.
        int32_t before = ObjCount();
        MedMgrRoutineScanTimer(); /* the daemon's, kept for the process */
        objects_ += ObjCount() - before;
        ASSERT_EQ(MedMgrRegisterKinds(), 1);
        MedMgrReadConfig();
        // Recording has to be on before the first scan, since the tests tell restarts, unloads and
        // polls by their trace lines.
        hvtest::StartRecordingTrace();
        ASSERT_EQ(MedCandidateTreeCreate(&tree_), 1);
    }
    void TearDown() override {
        // The candidate tree made in SetUp and the batch list that scans may fill go before the
        // base class tears down what it set up.
        ObjRelease(&tree_);
        MedBatchListRelease();
        SelTest::TearDown();
    }

    /* scan - one due scan at the time given; the seconds until the next one */
    int32_t scan(int32_t now) {
        // The clock is moved first, so the timer and the scan both work from the time given.
        ClockTime() = now;
        // Lines of an earlier scan would otherwise satisfy traced() for this one.
        hvtest::TracedLines().clear();
        // Makes the scan due whatever wait the previous one left, so rows can be closer together
        // than the interval.
        TimeSetTimeoutImmediate(MedMgrRoutineScanTimer());
        MedMgrRoutineScan(tree_, 0);
        // The time left is in milliseconds and is rounded up: 29001 ms gives 30 and 300000 ms
        // gives 300.
        return (TimeTimeoutLeft(MedMgrRoutineScanTimer()) + 999) / 1000;
    }

    // Matches part of a line, so callers need only the fixed words of a message.
    bool traced(const std::string& part) {
        for (const std::string& line : hvtest::TracedLines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    /* A slot of the library holding cleaning media with the lives left. */
    TreeNodeO* cleaningMedia(TreeNodeO* lib, int32_t number, int32_t lives) {
        // The slot is made first because the media node hangs below it. Its address is 1000 +
        // number, so numbers must differ within a library.
        TreeNodeO* slot = nullptr;
        EXPECT_EQ(MedDevTreeSlotNodeCreate(&slot, lib, number, 1000 + number, MEDMGR_CLASS_TAPE_MEDIA, 0, -1,
                                           3, MEDMGR_BARCODE_NONE, nullptr, 0, 0),
                  1);
        TreeNodeO* media = nullptr;
        EXPECT_EQ(MedDevTreeMediaCleanNodeCreate(&media, slot, MEDMGR_CLASS_TAPE_MEDIA, -1, -1,
                                                 MEDMGR_BARCODE_NONE, nullptr),
                  1);
        // For cleaning media, lCapacity carries the lives left, the value the choice compares.
        // Both locks are then cleared so that neither node counts as in use.
        MedDevTreeItem(media)->lCapacity = lives;
        MedDevTreeItem(media)->lLock = 0;
        MedDevTreeItem(slot)->lLock = 0;
        return media;
    }
};

// Covers both ends of the range: 13 and -1 lie outside the known codes and give the same text as
// code 4.
TEST_F(RoutineScanTest, DeviceStatusTexts) {
    const std::pair<int32_t, const char*> rows[] = {
        {0, "No Device Status"},  {1, "Unavailable Device"},     {2, "Online Device"},
        {3, "Offline Device"},    {4, "Unknown Device Status"},  {5, "Bad Device"},
        {6, "Restarting Device"}, {7, "Blocked Device"},         {8, "Available Device"},
        {9, "Unmapped Device"},   {10, "Forced Offline"},        {11, "Forced Online"},
        {12, "Forced Unload"},    {13, "Unknown Device Status"}, {-1, "Unknown Device Status"}};
    for (auto& [status, text] : rows)
        EXPECT_STREQ(MedMgrDeviceStatusString(status), text) << status;
}

// With nothing to restart, unload or clean, the wait is the full 300 s, and a second scan exactly
// then gives 300 again.
TEST_F(RoutineScanTest, HealthyDevicesAreScannedEveryFiveMinutes) {
    TreeNodeO* lib = onlineLibrary("lib");
    onlineDrive(lib, 1, "medhost");
    slotMedia(lib, 1);
    EXPECT_EQ(scan(1700000000), 300);
    EXPECT_EQ(scan(1700000300), 300);
    EXPECT_FALSE(traced("Initialise drive node"));
}

// The rows build on one another: the restart at t sets lLastStart, so at t + 30 there are 60 - 30
// = 30 s left, and at t + 60 the drive is due again.
TEST_F(RoutineScanTest, AnUnavailableDriveIsRestartedOncePerRetryInterval) {
    TreeNodeO* lib = onlineLibrary("lib");
    MedMgrItemO* d = MedDevTreeItem(onlineDrive(lib, 1, "medhost"));
    d->lStatus = MEDMGR_STATUS_UNAVAILABLE;
    d->lLastStart = 0;
    const int32_t t = 1700000000;
    struct Row {
        int32_t now;
        bool restarted;
        int32_t next;
    } rows[] = {
        {t, true, 60},       /* unknown drives: the next scan within 60 s */
        {t + 30, false, 30}, /* the interval ends 30 s later */
        {t + 59, false, 1},
        {t + 60, true, 60},
    };
    for (const Row& r : rows) {
        // A scan may change lock and status, so both are put back for the next row. lLastStart is
        // deliberately carried over, as it is what the interval is measured from.
        d->lLock = 0;
        d->lStatus = MEDMGR_STATUS_UNAVAILABLE;
        // Read before the scan, to show that a row without a restart leaves the start time
        // untouched.
        int32_t lastStart = d->lLastStart;
        EXPECT_EQ(scan(r.now), r.next) << r.now - t;
        EXPECT_EQ(traced("Initialise drive node"), r.restarted) << r.now - t;
        EXPECT_EQ(d->lLastStart, r.restarted ? r.now : lastStart) << r.now - t;
    }
}

// The delay counts in seconds from the bay's lLockTime. With delay 2, one idle second leaves 1 s
// to wait, and two are enough to unload; delay 0 turns unloading off, however long the media is
// idle.
TEST_F(RoutineScanTest, IdleMediaGoesHomeAfterTheLibrarysUnloadDelay) {
    struct Row {
        const char* delay;
        int32_t idle;
        bool unloaded;
        int32_t next;
    } rows[] = {
        {"2", 1, false, 1},
        {"2", 2, true, 300},
        {"0", 100000, false, 300},
    };
    const int32_t now = 1700000000;
    for (const Row& r : rows) {
        // Drops the previous row's library, so "lib" can be built again with another delay and the
        // scan sees one drive only.
        MedDevTreeRelease();
        TreeNodeO* lib = onlineLibrary("lib", Options({{"Library", "Unload Inactive Drive Delay", r.delay}}));
        TreeNodeO* drive = onlineDrive(lib, 1, "medhost");
        driveMedia(drive);
        MedDevTreeItem(drive->parent)->lLockTime = now - r.idle;
        EXPECT_EQ(scan(now), r.next) << r.delay << " " << r.idle;
        EXPECT_EQ(traced("Smart Media To Home (BEGIN)"), r.unloaded) << r.delay << " " << r.idle;
    }
}

// Media with 0 lives is passed over, so {0, 4} picks index 1. On a tie the first one stays: {2, 2}
// picks index 0.
TEST_F(RoutineScanTest, CleaningTakesTheMediaWithFewestLives) {
    struct Row {
        std::vector<int32_t> lives;
        int32_t chosen; /* index into lives, -1 none */
    } rows[] = {{{3, 1}, 1}, {{0}, -1}, {{2, 2}, 0}, {{0, 4}, 1}};
    for (const Row& r : rows) {
        MedDevTreeRelease();
        TreeNodeO* lib = onlineLibrary("lib", Options({{"Library", "Automatic Cleaning Supported", "TRUE"}}));
        TreeNodeO* drive = onlineDrive(lib, 1, "medhost");
        std::vector<TreeNodeO*> media;
        for (size_t i = 0; i < r.lives.size(); ++i)
            media.push_back(cleaningMedia(lib, int32_t(i + 1), r.lives[i]));
        // The walk hands this to the callback for the cleaning media it meets; oChosen starts null
        // and stays so if none has lives left.
        MedMgrCleaningChoiceT choice{lib, MedMgrMixedMediaGetBayDriveType(MedDevTreeItem(drive->parent)),
                                     nullptr};
        MedDevTreeWalkMedia(lib, MedMgrChooseCleaningMedia, &choice, MEDMGR_KIND_CLEANING_MEDIA);
        EXPECT_EQ(choice.oChosen, r.chosen < 0 ? nullptr : media[size_t(r.chosen)]) << r.lives.size();

        MedMgrItemO* bay = MedDevTreeItem(drive->parent);
        // The same choice is now made through the scan: a started cleaning clears the request,
        // while without usable media the request stays and bViewOption becomes 1.
        bay->bCleanRequested = 1;
        scan(1700000000);
        EXPECT_EQ(bay->bCleanRequested, r.chosen < 0 ? 1 : 0) << "asked for until a cleaning starts";
        EXPECT_EQ(bay->bViewOption, r.chosen < 0 ? 1 : 0) << "suspended without cleaning media";
    }
}

// The option is in minutes, counted from the bay's lLockTime: with "1" and 30 s idle, 30 s remain.
// "0" turns polling off, but a marker on the bay still forces one poll.
TEST_F(RoutineScanTest, EmptyStandaloneDrivesArePolled) {
    struct Row {
        const char* minutes;
        bool marker;
        int32_t idle;
        bool polled;
        int32_t next;
    } rows[] = {
        {"1", false, 30, false, 30}, /* polled a minute after the drive's last use */
        {"1", false, 60, true, 300},
        {"-5", false, 60, true, 300}, /* a negative delay is a minute */
        {"0", false, 100000, false, 300},
        {"0", true, 0, true, 300}, /* asked for: polled at once, and the marker goes */
    };
    const int32_t now = 1700000000;
    for (const Row& r : rows) {
        MedDevTreeRelease();
        TreeNodeO* manual = MedDevTreeAddSimpleDrive();
        TreeNodeO* b = bay(manual, 1);
        DevMgrDevFdO* fd = DevFd("tape0", "medhost", "Device Manager", 1,
                                 Options({{"Device", "Poll Empty Drive", r.minutes}}));
        MedDevTreeAddDrive(b, fd, 0);
        ObjRelease(&fd);
        // The drive node just added is the bay's last child; it must be online here to be
        // considered for polling.
        MedMgrItemO* d = MedDevTreeItem(b->lastChild);
        d->lStatus = MEDMGR_STATUS_ONLINE;
        MedMgrItemO* bayItem = MedDevTreeItem(b);
        bayItem->lLockTime = now - r.idle;
        if (r.marker) {
            auto* marker = ObjNew(MedMgrForceCheckDriveO, MEDMGR_FORCE_CHECK_DRIVE_MAGIC,
                                  MEDMGR_FORCE_CHECK_DRIVE_FORMAT, MemGetDefaultPoolId());
            marker->bForce = 1;
            ListSetExtensionItem(&bayItem->oExtensions, marker);
            ObjRelease(&marker);
        }
        std::string key = std::string(r.minutes) + " marker " + std::to_string(r.marker) + " idle " +
                          std::to_string(r.idle);
        EXPECT_EQ(scan(now), r.next) << key;
        EXPECT_EQ(traced("Batch Check Drive"), r.polled) << key;
        // Holds for rows with and without a marker: after the scan none may be left, or the drive
        // would be polled again. The list may be null, hence the test before the lookup.
        void* left = nullptr;
        EXPECT_FALSE(bayItem->oExtensions != nullptr &&
                     ListGetExtensionItem(&left, bayItem->oExtensions, MEDMGR_FORCE_CHECK_DRIVE_MAGIC) == 1)
            << key;
    }
}

// Limits are reached at equality. Data, hours and errors compare written plus read, less the count
// noted at the last cleaning: 3000 + 1600 - 1000 = 3600 s meets 1 hour, and 150 + 60 - 10 = 200
// meets 2 x 100 errors. A limit of 0 disables a rule even with its flag set.
TEST_F(RoutineScanTest, CleaningFallsDueByItsIntervalRules) {
    TreeNodeO* lib = onlineLibrary("lib");
    TreeNodeO* bayNode = onlineDrive(lib, 1, "medhost")->parent;
    MedMgrItemO* bay = MedDevTreeItem(bayNode);
    auto* stats =
        ObjNew(MedMgrBayStatsO, MEDMGR_BAY_STATS_MAGIC, MEDMGR_BAY_STATS_FORMAT, MemGetDefaultPoolId());
    auto* cleaned = ObjNew(MedMgrBayCleanStatsO, MEDMGR_BAY_CLEAN_STATS_MAGIC, MEDMGR_BAY_CLEAN_STATS_FORMAT,
                           MemGetDefaultPoolId());
    auto* interval = ObjNew(MedMgrCleanIntervalO, MEDMGR_CLEAN_INTERVAL_MAGIC, MEDMGR_CLEAN_INTERVAL_FORMAT,
                            MemGetDefaultPoolId());
    bay->oBayStats = stats;
    bay->oBayCleanStats = cleaned;
    bay->oCleanInterval = interval;
    const int32_t now = 1700000000;
    // 64 bits wide, because 5 * GiB is 5368709120 and does not fit an int32_t.
    const int64_t GiB = int64_t(1) << 30;
    struct Row {
        const char* what;
        int32_t rule;  /* 1 days, 2 data, 3 hours, 4 errors */
        int32_t limit; /* 0: the rule is off */
        std::function<void()> set;
        bool due;
    } rows[] = {
        {"2 days, cleaned 3 days ago", 1, 2, [&] { cleaned->lastCleaned = now - 3 * 86400; }, true},
        {"2 days, cleaned 1 day ago", 1, 2, [&] { cleaned->lastCleaned = now - 86400; }, false},
        {"days rule off", 1, 0, [&] { cleaned->lastCleaned = 0; }, false},
        {"5 GiB, 6 GiB moved", 2, 5,
         [&] { stats->bytesWritten = 4 * GiB, stats->bytesRead = 3 * GiB, cleaned->bytes = GiB; }, true},
        {"5 GiB, 4.9 GiB moved", 2, 5,
         [&] { stats->bytesWritten = 5 * GiB, stats->bytesRead = 0, cleaned->bytes = GiB / 10; }, false},
        {"1 hour, 3600 s used", 3, 1,
         [&] { stats->writeUses = 3000, stats->readUses = 1600, cleaned->uses = 1000; }, true},
        {"1 hour, 3599 s used", 3, 1,
         [&] { stats->writeUses = 3599, stats->readUses = 0, cleaned->uses = 0; }, false},
        {"2 (x100) errors, 200 more", 4, 2,
         [&] { stats->writeErrors = 150, stats->readErrors = 60, cleaned->errors = 10; }, true},
        {"2 (x100) errors, 199 more", 4, 2,
         [&] { stats->writeErrors = 199, stats->readErrors = 0, cleaned->errors = 0; }, false},
    };
    for (const Row& r : rows) {
        *stats = MedMgrBayStatsO{};
        *cleaned = MedMgrBayCleanStatsO{};
        // Starts out as just cleaned; the days rows move it back themselves.
        cleaned->lastCleaned = now;
        *interval = MedMgrCleanIntervalO{};
        // Rule n uses flag n and value n, found at index n - 1. Only the row's own rule is
        // switched on, so the result can't come from another.
        int32_t* flags[] = {&interval->flag1, &interval->flag2, &interval->flag3, &interval->flag4};
        int32_t* values[] = {&interval->value1, &interval->value2, &interval->value3, &interval->value4};
        *flags[r.rule - 1] = 1;
        *values[r.rule - 1] = r.limit;
        // Runs after the reset, which would otherwise wipe the row's figures.
        r.set();
        EXPECT_EQ(MedMgrBayCleaningDue(bayNode, now) == 1, r.due) << r.what;
    }
}

} // namespace
} // namespace medtest
