/*
 * The password of the command line's bulk blank, in-process, as a tool sends it (the stored
 * form under the runtime's default key), by table: the master password passes, a wrong one
 * and none do not; with security disabled the master no longer passes and root's password
 * (an entry made by `openssl passwd -6` behind the root-entry seam) does, as it does with
 * security on. Neither password reaches the trace.
 */
#include "core/security.h"
#include "medcli.h"
#include "../../../tests/medfixture.h"

namespace medtest {
namespace {

constexpr char kMaster[] = "Master-Word-7";
constexpr char kRoot[] = "Root-Word-9";

class CliPassword : public MedTest {
protected:
    void SetUp() override {
        MedTest::SetUp();
        ASSERT_TRUE(UseRootPassword(kRoot));
    }
    void TearDown() override {
        SecuritySetRootEntrySource(nullptr);
        MedTest::TearDown();
    }

    void security(bool disabled) {
        char* stored = nullptr;
        ASSERT_EQ(SecurityEncryptPassword(&stored, kMaster, kMaster), 1);
        home_.write("config/security.cfg", std::string("[Security]\nDisabled=") +
                                               (disabled ? "TRUE" : "FALSE") +
                                               "\n[Passwords]\nMaster=" + stored + "\n");
        MemFree(&stored);
    }

    /* accepts - the typed password, sent as a tool sends it, passes */
    static int32_t accepts(const char* typed) {
        void* given = nullptr;
        if (typed != nullptr) {
            char* stored = nullptr;
            SecurityEncryptPassword(&stored, typed, nullptr);
            given = ObjStringNew(stored);
            MemFree(&stored);
        }
        int32_t result = MedMgrCliBulkBlankPassword(given);
        ObjRelease(&given);
        return result;
    }
};

TEST_F(CliPassword, TheMasterPassesUnlessSecurityIsDisabledAndRootAlwaysDoes) {
    struct Case {
        bool disabled;
        const char* typed;
        int32_t accepted;
    };
    for (const Case& c : {Case{false, kMaster, 1}, Case{false, kRoot, 1}, Case{false, "Not-The-Master-3", 0},
                          Case{false, "", 0}, Case{false, nullptr, 0}, Case{true, kMaster, 0},
                          Case{true, kRoot, 1}, Case{true, "Not-The-Master-3", 0}}) {
        security(c.disabled);
        EXPECT_EQ(accepts(c.typed), c.accepted)
            << (c.disabled ? "disabled " : "enabled ") << (c.typed != nullptr ? c.typed : "(none)");
    }
    for (const std::string& line : hvtest::TracedLines()) {
        EXPECT_EQ(line.find(kMaster), std::string::npos) << line;
        EXPECT_EQ(line.find(kRoot), std::string::npos) << line;
    }
}

} // namespace
} // namespace medtest
