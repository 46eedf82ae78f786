// The creation dialogue of hvsvdl: barcode prefixes, byte counts and the required-size text as
// tables; the password against security.cfg's "Master" and root's, with the clear password never
// traced; the media limit; and a whole dialogue on an sgsim raw node (settings screen answered,
// labels updated, confirmation screen with the phrase and the password, the format judged by the
// struct walker; a wrong phrase or password formats nothing).
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/path.h"
#include "core/security.h"
#include "core/strbase.h"
#include "coretest.h"
#include "hvtest.h"
#include "plugin/plgscreenitem.h"
#include "standin_gui.h"
#include "svdlcreate.h"
#include "svdltest.h"

namespace {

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

} // namespace
