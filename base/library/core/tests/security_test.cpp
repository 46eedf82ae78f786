// Security: cookies in security.cfg (stanza choice, own machine, security off, file mode),
// stored password forms, the root-password check against an openssl-made SHA-512 hash,
// the scrambler and the self-test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "hvtest.h"

namespace fs = std::filesystem;

namespace {

// Exercises the security functions in a temporary home, where each test writes its own
// security.cfg or lets the functions create it. Trace lines reach the tests through a callback
// that appends them to gTraces, which traced() then searches. The root password tests replace the
// source of the root entry with fakeRoot, steered by two globals. The fixture installs the trace
// callback before a test and takes both hooks out afterwards, so no test inherits them.
std::vector<std::string> gTraces;

// The message text starts TRACE_ENTRY_HEAD bytes into the entry. It is copied into a string, so
// the list does not depend on how long the entry lives.
int32_t collectTrace(const TraceEntryT* entry, int32_t, int32_t) {
    gTraces.emplace_back(reinterpret_cast<const char*>(entry) + TRACE_ENTRY_HEAD);
    return 1;
}

// Lines pile up for the whole test, so a check that something was not traced has to come before
// the step that traces it.
bool traced(const std::string& part) {
    for (const std::string& line : gTraces)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

class Security : public ::testing::Test {
protected:
    // Makes the config directory but no security.cfg, so a test that needs settings must write
    // them itself.
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        gTraces.clear();
        TraceSetCallback(collectTrace);
        fs::create_directories(home.file("config"));
    }
    // gtest runs this even after a failed ASSERT, so a fake root source cannot leak into the next
    // test.
    void TearDown() override {
        TraceSetCallback(nullptr);
        SecuritySetRootEntrySource(nullptr);
    }
    std::string cfgPath() const { return home.file("config/security.cfg"); }

    hvtest::TempHome home;
};

TEST_F(Security, OwnMachineReadsZeroWithoutTheFile) {
    // Starts at 7 so that the 0 expected below can only have been written by the call.
    int32_t cookie = 7;
    EXPECT_EQ(SecurityGetCookie(&cookie, SysLocalMachineName(), nullptr, 1), 1);
    EXPECT_EQ(cookie, 0);
    EXPECT_FALSE(fs::exists(cfgPath()));
    EXPECT_EQ(SecurityGetCookie(&cookie, "elsewhere", nullptr, 1), 0); // no file: no cookie
    EXPECT_EQ(cookie, -1);
}

TEST_F(Security, StanzaFollowsServiceAndDirection) {
    // All four cookies belong to one machine, so only the stanza keeps them apart, and the
    // distinct values let the text be searched by value. The lower-case "gui proxy" lands with the
    // clients: the service name is matched with regard to case.
    ASSERT_EQ(SecurityStoreCookie("m1", "GUI Proxy", 11, 1), 1);
    ASSERT_EQ(SecurityStoreCookie("m1", "gui proxy", 12, 1), 1);
    ASSERT_EQ(SecurityStoreCookie("m1", "GUI Proxy", 13, 0), 1);
    ASSERT_EQ(SecurityStoreCookie("m1", nullptr, 14, 0), 1);
    EXPECT_EQ(SecurityStoreCookie(nullptr, nullptr, 1, 0), 0);
    std::string text = hvtest::ReadFile(cfgPath());
    // Finds the value, then goes back to the nearest '[' to read the name of the stanza it stands
    // in. Both "= 11" and "=11" are accepted.
    auto stanzaOf = [&](const std::string& value) {
        size_t at = text.find("= " + value);
        if (at == std::string::npos)
            at = text.find("=" + value);
        size_t open = text.rfind('[', at);
        return text.substr(open + 1, text.find(']', open) - open - 1);
    };
    EXPECT_EQ(stanzaOf("11"), "Proxy Out Cookies") << text;
    EXPECT_EQ(stanzaOf("12"), "Client Out Cookies") << text;
    EXPECT_EQ(stanzaOf("13"), "Proxy In Cookies") << text;
    EXPECT_EQ(stanzaOf("14"), "Client In Cookies") << text;

    int32_t cookie = 0;
    EXPECT_EQ(SecurityGetCookie(&cookie, "m1", "GUI Proxy", 1), 1);
    EXPECT_EQ(cookie, 11);
    // A service other than "GUI Proxy" reads the client stanza, hence 12 and not 11.
    EXPECT_EQ(SecurityGetCookie(&cookie, "m1", "other", 1), 1);
    EXPECT_EQ(cookie, 12);

    struct stat st {};
    ASSERT_EQ(stat(cfgPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(SecurityRemoveClient("m1"), 1);
    EXPECT_EQ(SecurityGetCookie(&cookie, "m1", nullptr, 1), 0);
    EXPECT_EQ(SecurityRemoveServer("m1"), 1);
    EXPECT_EQ(SecurityGetCookie(&cookie, "m1", "GUI Proxy", 1), 0);
    EXPECT_EQ(SecurityRemoveClientInCookie("m1"), 1);
    EXPECT_EQ(SecurityGetCookie(&cookie, "m1", nullptr, 0), 0);
    EXPECT_EQ(cookie, -1);
    // The mode is checked again because removals change the file too, and it must stay private
    // afterwards.
    ASSERT_EQ(stat(cfgPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Security, AnExistingOpenFileIsMadePrivateOnWrite) {
    home.write("config/security.cfg", "[Client Out Cookies]\nm2 = 5\n");
    // Set explicitly, because the umask would otherwise decide the mode the file starts with.
    chmod(cfgPath().c_str(), 0644);
    ASSERT_EQ(SecurityStoreCookie("m3", nullptr, 6, 1), 1);
    struct stat st {};
    ASSERT_EQ(stat(cfgPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Security, SecurityOffOnlyOpensTheIncomingSide) {
    home.write("config/security.cfg", "[Security]\nDisabled = true\n[Client Out Cookies]\nm1 = 42\n");
    EXPECT_EQ(SecurityIsOff(), 1);
    int32_t cookie = -5;
    // No incoming cookie is stored for m1, yet the call succeeds with 0. The outgoing side still
    // reads the file: 42 for m1, and failure with -1 for the unknown m9.
    EXPECT_EQ(SecurityGetCookie(&cookie, "m1", nullptr, 0), 1);
    EXPECT_EQ(cookie, 0);
    EXPECT_EQ(SecurityGetCookie(&cookie, "m1", nullptr, 1), 1);
    EXPECT_EQ(cookie, 42);
    EXPECT_EQ(SecurityGetCookie(&cookie, "m9", nullptr, 1), 0);
    EXPECT_EQ(cookie, -1);
}

TEST_F(Security, MadeCookiesAreNeverTheSpecialValuesAndDiffer) {
    std::vector<int32_t> seen;
    for (int i = 0; i < 16; ++i) {
        int32_t c = 0;
        ASSERT_EQ(SecurityMakeCookie(&c), 1);
        // 0 is the answer for the own machine or with security off, and -1 means no cookie, so a
        // made cookie may be neither.
        EXPECT_NE(c, 0);
        EXPECT_NE(c, -1);
        seen.push_back(c);
    }
    // Sorting brings equal values together; unique then returns the old end only if it dropped
    // nothing.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(SecurityMakeCookie(nullptr), 0);
}

TEST_F(Security, PasswordFormsRoundTrip) {
    struct Case {
        const char* password;
        bool hex;
    };
    // The cases sit at the edges of the plain form: '"' (34) and '}' (125) stay plain, while blank
    // (32), a leading '!' (33) and '~' (126) force hex. The null entry stands for the
    // 200-character password.
    const Case cases[] = {
        {"abcXYZ0123", false}, {"with blank", true}, {"tilde~", true},   {"\"}", false},
        {"!start", true},      {"", false},          {"\x01\xff", true}, {nullptr, false},
    };
    std::string longPassword(200, 'q');
    for (const Case& c0 : cases) {
        const char* password = c0.password != nullptr ? c0.password : longPassword.c_str();
        for (const char* key : {"key one", "another key", ""}) {
            char* stored = nullptr;
            ASSERT_EQ(SecurityEncryptPassword(&stored, password, key), 1);
            if (c0.hex) {
                EXPECT_EQ(stored[0], '!') << password;
                // One '!' and two digits for each byte: "with blank" has 10 bytes and is stored in
                // 21 characters.
                EXPECT_EQ(strlen(stored), 1 + 2 * strlen(password));
                for (const char* p = stored + 1; *p; ++p)
                    EXPECT_TRUE(strchr("0123456789abcdef", *p)) << stored;
            } else {
                EXPECT_EQ(strlen(stored), strlen(password));
                for (const char* p = stored; *p; ++p) {
                    // The lower bound of 34 keeps '!' (33) out, so a plain form cannot be taken
                    // for a hex one.
                    EXPECT_GE(*p, 34);
                    EXPECT_LE(*p, 126);
                }
            }
            // An empty password is stored as an empty string, which decryption refuses, so it has
            // no way back to test.
            if (password[0] != '\0') {
                char* back = nullptr;
                ASSERT_EQ(SecurityDecryptPassword(&back, stored, key), 1);
                EXPECT_STREQ(back, password);
                MemFree(&back);
            }
            char buffer[512];
            ASSERT_EQ(SecurityEncryptPasswordToString(buffer, password, key, sizeof buffer), 1);
            EXPECT_STREQ(buffer, stored);
            MemFree(&stored);
        }
    }
    char* out = nullptr;
    EXPECT_EQ(SecurityEncryptPassword(nullptr, "x", "k"), 0);
    EXPECT_EQ(SecurityDecryptPassword(&out, "", "k"), 0);
    EXPECT_EQ(SecurityDecryptPassword(nullptr, "abc", "k"), 0);
    char small[4];
    // "four" needs 5 bytes with its terminator and is refused; "thr" fills the 4 exactly.
    EXPECT_EQ(SecurityEncryptPasswordToString(small, "four", "k", sizeof small), 0);
    EXPECT_EQ(SecurityEncryptPasswordToString(small, "thr", "k", sizeof small), 1);
    // A different key does not give the password back.
    char* stored = nullptr;
    ASSERT_EQ(SecurityEncryptPassword(&stored, "Secret99", "key one"), 1);
    // A wrong key still gives 1; only the resulting text differs, so the return value does not
    // tell whether the key was right.
    ASSERT_EQ(SecurityDecryptPassword(&out, stored, "key two"), 1);
    EXPECT_STRNE(out, "Secret99");
    MemFree(&out);
    MemFree(&stored);
    // Broken hex is decoded as far as it goes.
    ASSERT_EQ(SecurityEncryptPassword(&stored, "a b", "k"), 1);
    // Keeps '!' and the two digits of the first byte. Decoding stops at "zz", which leaves just
    // "a".
    std::string broken = std::string(stored).substr(0, 3) + "zz";
    ASSERT_EQ(SecurityDecryptPassword(&out, broken.c_str(), "k"), 1);
    EXPECT_STREQ(out, "a");
    MemFree(&out);
    MemFree(&stored);
}

TEST_F(Security, MasterKeyIsASettingWithADefault) {
    char* key = nullptr;
    ASSERT_EQ(SecurityGetMasterPasswordKey(&key), 1);
    EXPECT_STREQ(key, SECURITY_MASTER_KEY_DEFAULT);
    MemFree(&key);
    home.write("config/security.cfg", "[Passwords]\nMaster Key = site key\n");
    // The same context now returns the new value, so the key must be looked up at each call rather
    // than remembered from the first.
    ASSERT_EQ(SecurityGetMasterPasswordKey(&key), 1);
    EXPECT_STREQ(key, "site key");
    MemFree(&key);
}

// These outlive a test, so each test that installs fakeRoot sets both before its first check.
std::string gRootField;
bool gRootPresent = true;

// Gives three outcomes: 0 for no entry, 1 with a null field for an entry without a password, and 1
// with a pool copy of gRootField.
int32_t fakeRoot(char** field) {
    *field = nullptr;
    if (!gRootPresent)
        return 0;
    if (!gRootField.empty())
        *field = StrDuplicateIntoPool(gRootField.c_str(), MemGetDefaultPoolId());
    return 1;
}

TEST_F(Security, RootPasswordAgainstAnOpensslHash) {
    hvtest::RunResult made =
        hvtest::RunProgram("/usr/bin/openssl", {"passwd", "-6", "-salt", "Zx9saltQ", "right horse"});
    ASSERT_EQ(made.status, 0) << made.err;
    // Drops the newline that openssl prints after the hash, which would otherwise become part of
    // the field.
    gRootField = made.out.substr(0, made.out.find('\n'));
    ASSERT_EQ(gRootField.rfind("$6$", 0), 0u);
    gRootPresent = true;
    SecuritySetRootEntrySource(fakeRoot);

    EXPECT_EQ(SecurityCheckRootPassword("right horse"), 1);
    EXPECT_FALSE(traced("Root password check failed"));
    // Differs from the right password in the last letter only.
    EXPECT_EQ(SecurityCheckRootPassword("right horsf"), 0);
    EXPECT_TRUE(traced("Root password check failed"));
    EXPECT_EQ(SecurityCheckRootPassword(""), 0);
    EXPECT_EQ(SecurityCheckRootPassword(nullptr), 0);
    // "horsf" occurs only in the refused password, so finding it would mean that a password had
    // been written to the trace.
    for (const std::string& line : gTraces)
        EXPECT_EQ(line.find("horsf"), std::string::npos) << line;
}

TEST_F(Security, RootWithoutPasswordOrWithoutEntry) {
    SecuritySetRootEntrySource(fakeRoot);
    gRootPresent = true;
    gRootField.clear(); // no password set: only the empty password passes
    EXPECT_EQ(SecurityCheckRootPassword(""), 1);
    EXPECT_EQ(SecurityCheckRootPassword("anything"), 0);
    gRootField = "x"; // too short to be a hash
    EXPECT_EQ(SecurityCheckRootPassword("x"), 0);
    gRootPresent = false;
    // Without an entry even the empty password fails, unlike the entry without a password above.
    EXPECT_EQ(SecurityCheckRootPassword(""), 0);
}

TEST_F(Security, SaltedTextsDifferAndDesaltBack) {
    // '^' has a meaning of its own in salted text, so carets in the plain text, also several in a
    // row, must survive the way back.
    for (std::string plain :
         {std::string("hello world"), std::string("caret^^^in^it"), std::string(""), std::string(300, 'z')}) {
        char* a = StrDuplicateIntoPool(plain.c_str(), MemGetDefaultPoolId());
        char* b = StrDuplicateIntoPool(plain.c_str(), MemGetDefaultPoolId());
        ASSERT_EQ(SecuritySaltString(&a), 1);
        ASSERT_EQ(SecuritySaltString(&b), 1);
        // Holds for the empty string too: salting adds text even when there is nothing to salt.
        EXPECT_STRNE(a, b);
        // Bounds the growth: "hello world" has 11 characters, so 11 / 8 + 3 = 4 groups and at most
        // 22 + 32 + 1 = 55 characters.
        size_t groups = plain.size() / 8 + 3;
        EXPECT_LE(strlen(a), 2 * plain.size() + 8 * groups + 1);
        for (char* s : {a, b}) {
            char* back = nullptr;
            ASSERT_EQ(SecurityDesaltString(&back, s), 1) << s;
            EXPECT_EQ(std::string(back), plain);
            MemFree(&back);
        }
        MemFree(&a);
        MemFree(&b);
    }
    for (const char* bad : {"ab^5xy", "ab^", "ab^q"}) {
        char* out = nullptr;
        EXPECT_EQ(SecurityDesaltString(&out, bad), 0) << bad;
        // A refused text leaves the result null, so there is nothing to free.
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(Security, SelfTestAndAccessChecks) {
    EXPECT_EQ(SecurityTest(), 1);
    EXPECT_TRUE(traced("All security library tests passed okay"));
    EXPECT_EQ(SecurityCheckAccess("root", "backup"), 0);
    EXPECT_EQ(SecurityCheckAccessFromMessage(nullptr, "backup"), 0);
}

} // namespace
