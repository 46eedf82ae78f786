// The creation dialogue of hvsvdl: barcode prefixes, byte counts and the required-size text as
// tables; the password against security.cfg's "Master" and root's, with the clear password never
// traced; the media limit; and a whole dialogue on an sgsim raw node (settings screen answered,
// labels updated, confirmation screen with the phrase and the password, the format judged by the
// struct walker; a wrong phrase or password formats nothing).
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/security.h"
#include "core/strbase.h"
#include "coretest.h"
#include "hv/scoped.h"
#include "plugin/plgscreenvalue.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "plugin/plgscreenitem.h"
#include "guiscript.h"
#include "svdlcreate.h"
#include "svdltest.h"

namespace {

using hv::PoolString;
using scsitest::InShimChild;
using scsitest::Passed;
using svdltest::RawDevice;
using svdltest::Rig;
using svdltest::Walk;

constexpr long long kMiB = 1 << 20;

std::string owned(char* text) {
    std::string s = text != nullptr ? text : "(null)";
    if (text != nullptr)
        MemFree(&text);
    return s;
}

class SvdlCreate : public hvtest::CoreTest {};

TEST_F(SvdlCreate, BarcodePrefixIsSevenBase35DigitsLeastSignificantFirst) {
    const struct {
        int64_t ms;
        const char* prefix;
    } cases[] = {
        {0, "AAAAAAA"},
        {35, "ABAAAAA"},
        {1, "BAAAAAA"},
        {34, "9AAAAAA"},
        {21, "YAAAAAA"},
        {23, "YAAAAAA"},
        {22, "XAAAAAA"},
        {35 * 35 + 2, "CAB"
                      "AAAA"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SVDLBarcodePrefixAt(c.ms), c.prefix) << c.ms;
    for (int64_t ms : {int64_t(1798000000000), int64_t(-1), INT64_MAX, INT64_MIN}) {
        std::string p = SVDLBarcodePrefixAt(ms);
        EXPECT_EQ(p.size(), 7u) << ms;
        EXPECT_EQ(p.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ0123456789"), std::string::npos) << p;
    }
    std::string now = owned(SVDLMakeBarcodePrefix());
    EXPECT_EQ(now.size(), 7u);
    EXPECT_EQ(now.find_first_of("IO"), std::string::npos) << now;
}

TEST_F(SvdlCreate, ByteCountsGroupThreeDigits) {
    const struct {
        int64_t count;
        const char* shown;
    } cases[] = {
        {0, "0 bytes"},
        {-5, "0 bytes"},
        {1, "1 bytes"},
        {999, "999 bytes"},
        {1000, "1,000 bytes"},
        {1048576, "1,048,576 bytes"},
        {100000, "100,000 bytes"},
        {INT64_MAX, "9,223,372,036,854,775,807 bytes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(owned(SVDLFormatByteCount(c.count)), c.shown) << c.count;
}

TEST_F(SvdlCreate, RequiredSizeShowsUtilisationOrExcess) {
    EXPECT_EQ(SVDLRequiredSizeText(268435456, 268435456), "268,435,456 bytes (100.000% utilization)");
    EXPECT_EQ(SVDLRequiredSizeText(1000, 4000), "1,000 bytes (25.000% utilization)");
    EXPECT_EQ(SVDLRequiredSizeText(268435457, 268435456),
              "268,435,457 bytes (100.000% : EXCEEDS DEVICE CAPACITY)");
    EXPECT_EQ(SVDLRequiredSizeText(3000, 2000), "3,000 bytes (150.000% : EXCEEDS DEVICE CAPACITY)");
}

TEST_F(SvdlCreate, ActionOfAnotherKindOfBodyIsRefusedUnread) {
    // A one-word integer: reading an action number out of it would run past its end.
    ObjIntegerO* number = ObjIntegerNew(SVDL_CREATE_LIBRARY);
    MsgMessageO* message = nullptr;
    ASSERT_EQ(MsgCreate(&message, MsgLocalAddress(), PLUGIN_DO_ACTION_MSG, number), 1);
    EXPECT_EQ(DoActionHandler(message, nullptr), -1);
    ObjRelease(&message);
    ObjRelease(&number);
    EXPECT_EQ(DoActionHandler(nullptr, nullptr), -1);
}

TEST_F(SvdlCreate, MediaLimitAndMissingDevice) {
    RawLibDeviceInfoT device;
    device.deviceSize = 1LL << 40;
    device.blockSize = 512;
    device.path = "/dev/raw/raw1";
    CreateSvdlContextT c;
    c.headerSize = 5120 * 1024;
    c.driveTableSize = 1024 * 1024;
    c.mediaTableSize = 5120 * 1024;
    c.drives = 2;
    c.mediaSize = kMiB;
    c.media = 9999;
    EXPECT_EQ(SVDLCheckParams(&c), 0); // no device chosen
    c.chosen = &device;
    EXPECT_EQ(SVDLCheckParams(&c), 1);
    c.media = 10000;
    EXPECT_EQ(SVDLCheckParams(&c), 0);
    c.chosen = nullptr; // the device is the test's own
}

/* security.cfg with the master password enciphered with itself as key, as it is stored. */
void writeSecurity(const hvtest::TempHome& home, const char* password, bool disabled) {
    char* stored = nullptr;
    ASSERT_EQ(SecurityEncryptPassword(&stored, password, password), 1);
    std::string value; // as the stanza file escapes it
    for (const char* p = stored; *p != '\0'; ++p)
        value += (*p == '!' || *p == ',') ? std::string("!") + *p : std::string(1, *p);
    home.write("config/security.cfg", "[Passwords]\nMaster=" + value +
                                          "\n[Security]\nDisabled=" + (disabled ? "TRUE" : "FALSE") + "\n");
    MemFree(&stored);
}

std::string gRoot;
int32_t fakeRoot(char** field) {
    *field = gRoot.empty() ? nullptr : StrDuplicateIntoPool(gRoot.c_str(), MemGetDefaultPoolId());
    return 1;
}

/* The confirmation screen answered: phrase and password typed, "Format" pressed. */
int32_t checkTyped(CreateSvdlContextT* c, const std::string& phrase, const std::string& password,
                   int32_t* passwordOk) {
    PlgScreenO* screen = SVDLBuildConfirmScreen(c);
    EXPECT_NE(screen, nullptr);
    if (screen == nullptr)
        return -1;
    hvtest::GuiAnswer answer;
    answer.pressed = SVDL_TAG_FORMAT;
    answer.texts = {{SVDL_TAG_PHRASE, phrase}};
    auto* callback = static_cast<PluginScreenCallbackO*>(hvtest::GuiScreenAnswer(screen, answer));
    ScreenItemO* box = PlgGetScreenTreeItemFromUserTag(callback->tree, SVDL_TAG_PASSWORD);
    EXPECT_TRUE(box != nullptr && box->type == PLG_ITEM_GET_PASSWORD);
    auto* part = static_cast<GetPasswordBoxO*>(box->typePart);
    /* The GUI sends the typed password under the key the box carries. */
    EXPECT_STREQ(part->key, SVDL_TRANSPORT_KEY_DEFAULT);
    if (part->stored != nullptr)
        MemFree(&part->stored);
    SecurityEncryptPassword(&part->stored, password.c_str(), part->key);
    int32_t phraseOk = -1;
    *passwordOk = -1;
    SVDLCheckPassword(callback, &phraseOk, passwordOk);
    ObjRelease(&callback);
    ObjRelease(&screen);
    return phraseOk;
}

/* The configuration layer keeps the files it has read in pool blocks of its own. */
class SvdlCreateConfig : public hvtest::CoreTest {
protected:
    SvdlCreateConfig() { checkBlocks_ = false; }
};

TEST_F(SvdlCreateConfig, PasswordAndPhraseOfTheConfirmationScreen) {
    hvtest::TempHome home;
    ASSERT_EQ(PathInitialize(), 1); // the configuration is read from this home
    writeSecurity(home, "Kettle 42", false);
    SecuritySetRootEntrySource(fakeRoot);
    gRoot.clear();
    RawLibDeviceInfoT device;
    device.path = "/dev/raw/raw1";
    CreateSvdlContextT c;
    c.chosen = &device;
    const struct {
        const char* phrase;
        const char* password;
        int32_t phraseOk, passwordOk;
    } cases[] = {
        {"HQSSUU HYBT", "Kettle 42", 1, 1},  {"hqssuu hybt", "Kettle 42", 0, 1},
        {"HQSSUU  HYBT", "Kettle 42", 0, 1}, {"HQSSUU HYBT ", "Kettle 42", 0, 1},
        {"HQSSUU HYBT", "kettle 42", 1, 0},  {"HQSSUU HYBT", "", 1, 0},
    };
    hvtest::StartRecordingTrace();
    for (const auto& k : cases) {
        int32_t passwordOk = 0;
        EXPECT_EQ(checkTyped(&c, k.phrase, k.password, &passwordOk), k.phraseOk) << k.phrase;
        EXPECT_EQ(passwordOk, k.passwordOk) << k.password;
    }
    hvtest::StopRecordingTrace();
    for (const std::string& line : hvtest::TracedLines())
        EXPECT_EQ(line.find("ettle 42"), std::string::npos) << line;

    /* With security disabled only root's password opens it; an empty one never does. */
    writeSecurity(home, "Kettle 42", true);
    EXPECT_FALSE(SVDLPasswordAccepted("Kettle 42"));
    gRoot = "$6$Zx9saltQ$"; // no password hashes to this
    EXPECT_FALSE(SVDLPasswordAccepted(""));
    writeSecurity(home, "Kettle 42", false);
    EXPECT_TRUE(SVDLPasswordAccepted("Kettle 42"));

    /* A transport key set in svdl.cfg is the one the box carries and the one that deciphers. */
    home.write("config/svdl.cfg", "[SVDLCreate]\nPassword Transport Key=abcdefghijklmnopqr\n");
    PlgScreenO* screen = SVDLBuildConfirmScreen(&c);
    ScreenItemO* box = PlgGetScreenItemFromUserTag(screen, SVDL_TAG_PASSWORD);
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(static_cast<GetPasswordBoxO*>(box->typePart)->key, "abcdefghijklmnopqr");
    ObjRelease(&screen);
    SecuritySetRootEntrySource(nullptr);
    c.chosen = nullptr;
}

/* The text of the label with the id given in an update screen, or "(absent)". */
std::string labelIn(PlgScreenO* update, int32_t id) {
    ScreenItemO* item = PlgGetScreenItem(update, id);
    if (item == nullptr || item->type != PLG_ITEM_LABEL)
        return "(absent)";
    const char* t = static_cast<LabelO*>(item->typePart)->text;
    return t != nullptr ? t : "";
}

/* The settings screen answered: a device chosen in the combo box, the fields typed. */
PluginScreenCallbackO* answerSettings(PlgScreenO* screen, const std::string& device,
                                      const std::string& drives, int32_t pressed) {
    hvtest::GuiAnswer answer;
    answer.pressed = pressed;
    answer.texts = {{SVDL_TAG_PREFIX, "TSTABCD"},
                    {SVDL_TAG_DRIVES, drives},
                    {SVDL_TAG_MEDIA, "10"},
                    {SVDL_TAG_MEDIA_MB, "16"}};
    auto* callback = static_cast<PluginScreenCallbackO*>(hvtest::GuiScreenAnswer(screen, answer));
    ScreenItemO* combo = PlgGetScreenTreeItemFromUserTag(callback->tree, SVDL_TAG_DEVICE);
    if (combo != nullptr && combo->type == PLG_ITEM_COMBO_BOX) {
        auto* part = static_cast<ComboBoxO*>(combo->typePart);
        if (part->text != nullptr)
            MemFree(&part->text);
        part->text = StrDuplicateIntoPool(device.c_str(), MemGetDefaultPoolId());
    }
    return callback;
}

class SvdlCreateRig : public scsitest::ScsiTest {};

TEST_F(SvdlCreateRig, DialogueFormatsTheChosenRawDevice) {
    if (!InShimChild()) {
        Rig rig({256 * kMiB, 64 * kMiB});
        ASSERT_TRUE(rig.ok());
        hvtest::RunResult child = rig.run();
        ASSERT_TRUE(Passed(child)) << child.out << child.err;
        hvtest::RunResult w = Walk(rig.loop(0), {"check", "2", "10", std::to_string(16 * kMiB), "TSTABCD"});
        EXPECT_EQ(w.status, 0) << w.out << w.err;
        EXPECT_EQ(w.out, "OK R=10485760 B=512 H=512\n"); // svdl.cfg asks for the smallest tables
        /* The disk not chosen has no library on it. */
        hvtest::RunResult other =
            Walk(rig.loop(1), {"check", "2", "10", std::to_string(16 * kMiB), "TSTABCD"});
        EXPECT_NE(other.status, 0) << other.out;
        return;
    }
    hvtest::TempHome settings; // the child's own home, so that its configuration is the test's
    ASSERT_EQ(PathInitialize(), 1);
    settings.write("config/svdl.cfg", "[SVDLCreate]\nLibHeaderKB=0\nDriveTableKB=0\nMediaTableKB=0\n");
    writeSecurity(settings, "Kettle 42", false);

    CreateSvdlContextT c;
    c.devices = RawLibScanRawDevices(1, &c.deviceCount);
    ASSERT_GE(c.deviceCount, 2);
    PlgScreenO* screen = SVDLBuildSettingsScreen(&c);
    ASSERT_NE(screen, nullptr);
    EXPECT_STREQ(PlgGetScreenTitle(screen), "Create New Shared Virtual Disk Library");
    std::vector<std::string> entries;
    TreeNodeO* combo = PlgGetScreenNodeFromUserTag(screen, SVDL_TAG_DEVICE);
    ASSERT_NE(combo, nullptr);
    for (TreeNodeO* n = combo->firstChild; n != nullptr; n = n->next)
        entries.push_back(static_cast<ComboItemO*>(static_cast<ScreenItemO*>(n->object)->typePart)->text);
    EXPECT_NE(std::find(entries.begin(), entries.end(), RawDevice(1)), entries.end());
    PoolString prefix;
    ASSERT_EQ(PlgGetStringFromScreen(&prefix.p, screen, SVDL_TAG_PREFIX), 1);
    EXPECT_EQ(strlen(prefix.p), 7u);

    /* Non-numeric drives: the parameters are not read. */
    PluginScreenCallbackO* bad = answerSettings(screen, RawDevice(1), "2x", SVDL_TAG_CALCULATE);
    EXPECT_EQ(RefreshParams(bad, &c), 0);
    ObjRelease(&bad);

    /* Device chosen and Calculate: the four device labels and the required size. */
    PluginScreenCallbackO* callback = answerSettings(screen, RawDevice(1), "2", SVDL_TAG_CALCULATE);
    PlgScreenO* update = nullptr;
    ASSERT_EQ(PlgCreateScreen(&update, PLG_SCREEN_UPDATE), 1);
    ASSERT_EQ(RefreshParams(callback, &c), 1);
    EXPECT_EQ(c.headerSize, 0); // not the default of 5120 KiB
    EXPECT_EQ(c.mediaSize, 16 * kMiB);
    HandleDeviceSelection(callback, update, &c);
    ASSERT_NE(c.chosen, nullptr);
    EXPECT_EQ(labelIn(update, c.labelIds[0]), "HVSIM RAWDISK, rev=0001");
    EXPECT_EQ(labelIn(update, c.labelIds[1]), "268,435,456 bytes");
    EXPECT_EQ(labelIn(update, c.labelIds[2]), "512 bytes");
    EXPECT_EQ(labelIn(update, c.labelIds[3]), "FALSE");
    SVDLShowRequiredSize(callback, update, &c);
    RawLibFormatSizesT sizes{};
    RawLibCheckFormatParams(256 * kMiB, 512, RawLibReservedSize(256 * kMiB), 0, 0, 0, 2, 10, 16 * kMiB,
                            &sizes);
    EXPECT_EQ(labelIn(update, c.labelIds[4]), SVDLRequiredSizeText(sizes.total, 256 * kMiB));
    EXPECT_NE(labelIn(update, c.labelIds[4]).find("% utilization)"), std::string::npos);
    ObjRelease(&update);

    /* The same device again changes no device label. */
    ASSERT_EQ(PlgCreateScreen(&update, PLG_SCREEN_UPDATE), 1);
    HandleDeviceSelection(callback, update, &c);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(labelIn(update, c.labelIds[i]), "(absent)") << i;
    ObjRelease(&update);
    EXPECT_EQ(SVDLCheckParams(&c), 1);

    /* The confirmation screen shows what will be formatted. */
    PlgScreenO* confirm = SVDLBuildConfirmScreen(&c);
    ASSERT_NE(confirm, nullptr);
    EXPECT_STREQ(PlgGetScreenTitle(confirm), "Final Confirmation");
    ObjRelease(&confirm);

    /* A wrong phrase, then a wrong password, are told apart. */
    int32_t passwordOk = 0;
    EXPECT_EQ(checkTyped(&c, "hqssuu hybt", "Kettle 42", &passwordOk), 0);
    EXPECT_EQ(checkTyped(&c, "HQSSUU HYBT", "Kettle 4", &passwordOk), 1);
    EXPECT_EQ(passwordOk, 0);

    /* Both right: the first disk is formatted with what the screens showed. */
    EXPECT_EQ(checkTyped(&c, "HQSSUU HYBT", "Kettle 42", &passwordOk), 1);
    EXPECT_EQ(passwordOk, 1);
    EXPECT_EQ(FormatLibrary(callback, &c), 1);
    ObjRelease(&callback);
    ObjRelease(&screen);
    RawLibT* lib = RawLibOpen(RawDevice(1).c_str(), 0);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->name, "TSTABCD-2");
    RawLibClose(lib);
}

} // namespace
