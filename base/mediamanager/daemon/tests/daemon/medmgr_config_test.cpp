// mediamgr.cfg in-process: the settings as a table of files (label format, retire interval,
// the available-only switches), defaults when the file is missing applied once and again
// when the file appears, and the tree refresh cookie moving on with every reload.
#include <utime.h>

#include <string>

#include "../../../tests/medfixture.h"
#include "medmgr.h"

namespace {

// Writes mediamgr.cfg under the fixture's home, calls MedMgrReadConfig in-process and checks the
// result in the global gtMedMgrConfig. Whether a file is read depends on its modification time
// against a remembered stamp, so tests either reset that stamp or set the file's time themselves.
// The tree cookie's change count shows how many reads took effect. The last two tests cover the
// remaining lives of cleaning media and how they share the device tree's cookie list with other
// items.
class MedMgrConfigTest : public medtest::MedTest {
protected:
    // The stamp is reset because a file rewritten moments after the last one may not carry a later
    // time, and would then be skipped with the previous case's settings still in place.
    void load(const std::string& text) {
        home_.write("config/mediamgr.cfg", text);
        MedMgrResetConfigStamp();
        MedMgrReadConfig();
    }
};

TEST_F(MedMgrConfigTest, SettingsAsATable) {
    struct Case {
        const char* file;
        int32_t labelFormat;
        // The number in the file times 3600: 2 gives 7200, a missing key gives 3600 and -5 ends up
        // as 0.
        int32_t retireInterval;
        int32_t drivesOnly;
        int32_t mediaOnly;
    };
    // The label format ignores case, and an unknown value such as xyz falls back to CPIO. The
    // combined drives and media switch turns both settings on even when the separate switches in
    // the same file say FALSE.
    const Case cases[] = {
        {"[Defaults]\nLabel Format=mtf\n", MEDMGR_LABEL_FORMAT_MTF, 3600, 0, 0},
        {"[Defaults]\nLabel Format=MTF\n", MEDMGR_LABEL_FORMAT_MTF, 3600, 0, 0},
        {"[Defaults]\nLabel Format=CPIO\n", MEDMGR_LABEL_FORMAT_CPIO, 3600, 0, 0},
        {"[Defaults]\nLabel Format=xyz\n", MEDMGR_LABEL_FORMAT_CPIO, 3600, 0, 0},
        {"[Defaults]\n", MEDMGR_LABEL_FORMAT_CPIO, 3600, 0, 0},
        {"[Scanning]\nRetire Interval=-5\n", MEDMGR_LABEL_FORMAT_CPIO, 0, 0, 0},
        {"[Scanning]\nRetire Interval=2\n", MEDMGR_LABEL_FORMAT_CPIO, 7200, 0, 0},
        {"[Media Requests]\nAvailable Drives And Media Only=TRUE\nAvailable Drives Only=FALSE\n"
         "Available Media Only=FALSE\n",
         MEDMGR_LABEL_FORMAT_CPIO, 3600, 1, 1},
        {"[Media Requests]\nAvailable Media Only=TRUE\n", MEDMGR_LABEL_FORMAT_CPIO, 3600, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        load(c.file);
        EXPECT_EQ(gtMedMgrConfig.labelFormat, c.labelFormat);
        EXPECT_EQ(gtMedMgrConfig.retireInterval, c.retireInterval);
        EXPECT_EQ(gtMedMgrConfig.availableDrivesOnly, c.drivesOnly);
        EXPECT_EQ(gtMedMgrConfig.availableMediaOnly, c.mediaOnly);
        EXPECT_EQ(gtMedMgrConfig.sessionReleaseTimeout, 30) << "a key not in the file keeps its default";
        EXPECT_EQ(gtMedMgrConfig.fallbackScanPeriod, 300);
    }
}

TEST_F(MedMgrConfigTest, AMissingFileAppliesItsDefaultsOnce) {
    MedMgrResetConfigStamp();
    // Taken before the first read, so the later checks count changes from here: one for the
    // defaults, one for the new file, one for the later time.
    int32_t cookie = MedUtilDeviceTreeChangeCount();
    MedMgrReadConfig();
    MedMgrReadConfig();
    int missing = 0;
    for (const std::string& line : hvtest::TracedLines())
        missing += line.find("does not exist") != std::string::npos;
    EXPECT_EQ(missing, 1) << "the defaults are applied once while the file stays missing";
    EXPECT_EQ(MedUtilDeviceTreeChangeCount(), cookie + 1);
    EXPECT_EQ(gtMedMgrConfig.reasonsLimit, 64);

    /* the file appears: it is read, and read again only when its time moves on */
    home_.write("config/mediamgr.cfg", "[Defaults]\nReasons Limit=5\n");
    MedMgrReadConfig();
    EXPECT_EQ(gtMedMgrConfig.reasonsLimit, 5);
    EXPECT_EQ(MedUtilDeviceTreeChangeCount(), cookie + 2);
    home_.write("config/mediamgr.cfg", "[Defaults]\nReasons Limit=6\n");
    // A time in 2001, well before the stamp of the file just read, so the new content with limit 6
    // must be ignored.
    struct utimbuf old = {1000000000, 1000000000};
    ASSERT_EQ(utime(home_.file("config/mediamgr.cfg").c_str(), &old), 0);
    MedMgrReadConfig();
    EXPECT_EQ(gtMedMgrConfig.reasonsLimit, 5) << "an older file is not read again";
    // A time in 2033, later than the stamp. The content is the same as in the skipped read, so the
    // time alone makes the difference.
    struct utimbuf later = {2000000000, 2000000000};
    ASSERT_EQ(utime(home_.file("config/mediamgr.cfg").c_str(), &later), 0);
    MedMgrReadConfig();
    EXPECT_EQ(gtMedMgrConfig.reasonsLimit, 6);
    EXPECT_EQ(MedUtilDeviceTreeChangeCount(), cookie + 3);
}

TEST_F(MedMgrConfigTest, CleaningLivesByNameAndSlot) {
    UniqueT library = medtest::newId();
    MedMgrCleaningLivesSetByName("CLN001", 3);
    MedMgrCleaningLivesSetBySlot(&library, 4, 7);
    int32_t lives = -1;
    MedMgrCleaningLivesFindByName(&lives, "CLN001");
    EXPECT_EQ(lives, 3);
    MedMgrCleaningLivesFindBySlot(&lives, &library, 4);
    EXPECT_EQ(lives, 7);
    MedMgrCleaningLivesSetByName("CLN001", 0);
    // Set back to -1 so that a lookup which finds nothing can be told from one that returns 7 or
    // 0.
    lives = -1;
    MedMgrCleaningLivesFindByName(&lives, "CLN001");
    EXPECT_EQ(lives, -1) << "0 lives forget the entry and the caller's value stays";
    // An empty name is not stored, so the lookup below leaves the -1 from before in place instead
    // of giving 4.
    MedMgrCleaningLivesSetByName("", 4);
    MedMgrCleaningLivesFindByName(&lives, "");
    EXPECT_EQ(lives, -1);
}

TEST_F(MedMgrConfigTest, CleaningLivesJoinTheOtherItemsOfTheTreeCookie) {
    ListO* cookie = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjStringO* other = ObjStringNew("registered plug-ins");
    ListAddLastItem(cookie, other);
    MedDevTreeSetCookie(cookie);
    // Drops only the test's own hold on the list; the device tree keeps the cookie it was given.
    ObjRelease(&cookie);
    MedMgrCleaningLivesSetByName("CLN002", 3);
    auto* held = static_cast<ListO*>(MedDevTreeGetCookie());
    ASSERT_NE(held, nullptr);
    // The item added by the test plus one for the cleaning lives, which must be appended and not
    // replace the list.
    EXPECT_EQ(held->count, 2);
    EXPECT_EQ(held->first->item, static_cast<void*>(other)) << "the other item stays where it was";
    // Held until after the comparison, so the address could not have been reused by another
    // object.
    ObjRelease(&other);
    int32_t lives = 0;
    MedMgrCleaningLivesFindByName(&lives, "CLN002");
    EXPECT_EQ(lives, 3);
}

} // namespace
