// The user accounts in the auditor's own process: a fresh home's users.bin read back, adding
// and naming accounts, password changes against their edge cases, passwords at rest only as
// a salted hash that python3's crypt verifies, a password change written at once (and a
// failed write a failure), and logons with their cookies and audit records.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "auditor/audlogon.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "avptest.h"

namespace {

using avptest::BoxForm;
using avptest::WireForm;

class Users : public ::testing::Test {
protected:
    void SetUp() override {
        /* One home for the whole program: the core keeps the home directory it first saw. */
        static hvtest::TempHome shared;
        home_ = &shared;
        ASSERT_EQ(ContextInitialize(), 1);
        ASSERT_EQ(system(("rm -rf " + home_->file("db") + " " + home_->file("config")).c_str()), 0);
        mkdir(home_->file("db").c_str(), 0755);
        mkdir(home_->file("config").c_str(), 0755);
        ASSERT_EQ(AudLoadUsers(), 1);
        /* UIDs are never given twice in a process, whatever happens to users.bin: each test
         * counts from the highest UID given before it. */
        base_ = AudUsersHighestUid();
    }
    void TearDown() override { AudUnloadUsers(); }

    int base_ = 1;

    std::string usersFile() const { return home_->file("db/users.bin"); }

    /* add - a new account named so; its UID, or -1 with the error text */
    int add(const std::string& name, std::string* error = nullptr) {
        void* user = nullptr;
        AudNewUser(&user);
        auto* u = static_cast<AudUserO*>(user);
        MemFree(&u->account);
        u->account = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
        char* text = nullptr;
        int32_t ok = AudAddUser(&text, user);
        if (error != nullptr)
            *error = avptest::text(text);
        if (text != nullptr)
            MemFree(&text);
        int uid = ok ? u->uid : -1;
        ObjRelease(&user);
        return uid;
    }

    /* logon - AudLogon of the account with the password's logon form (none for null) */
    int32_t logon(const char* account, const char* password, const char* machine, void** cookie = nullptr) {
        AudLogonRequestO* request = nullptr;
        ObjCreate(&request, AudLogonRequestO, AUD_LOGON_REQUEST_MAGIC, AUD_LOGON_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        request->account = StrDuplicateIntoPool(account, MemGetDefaultPoolId());
        if (password != nullptr)
            request->password = StrDuplicateIntoPool(WireForm(password).c_str(), MemGetDefaultPoolId());
        void* made = nullptr;
        int32_t ok = AudLogon(request, machine, &made);
        ObjRelease(&request);
        if (cookie != nullptr)
            *cookie = made;
        else
            ObjRelease(&made);
        return ok;
    }

    hvtest::TempHome* home_ = nullptr;
};

TEST_F(Users, AFreshHomeHoldsDefaultThenAdminAndTheHighestUidOne) {
    int cookie = 0;
    std::vector<avptest::StoredUser> users = avptest::StoredUsers(usersFile(), &cookie);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].account, "default");
    EXPECT_EQ(users[0].uid, 0);
    EXPECT_TRUE(users[0].allPrivileges);
    EXPECT_TRUE(users[0].privileges.empty());
    EXPECT_EQ(users[1].account, "admin");
    EXPECT_EQ(users[1].uid, 1);
    EXPECT_TRUE(users[1].allPrivileges);
    EXPECT_EQ(users[1].privileges, std::vector<std::string>{"USER_ADMIN"});
    EXPECT_EQ(users[0].password, "");
    EXPECT_EQ(users[1].password, "");
    EXPECT_EQ(cookie, base_) << "1 in a fresh process (the real auditor's test shows it)";
    struct stat st {};
    ASSERT_EQ(stat(usersFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Users, AddingAndNamingAccounts) {
    std::string error;
    EXPECT_EQ(add("operator"), base_ + 1);
    EXPECT_EQ(add("ADMIN", &error), -1);
    EXPECT_EQ(error, "A user with this name already exists");
    EXPECT_EQ(add("Operator", &error), -1) << "names are unique without regard to case";
    ObjStringO* wrong = ObjStringNew("not a user");
    char* text = nullptr;
    EXPECT_EQ(AudAddUser(&text, wrong), 0);
    EXPECT_STREQ(text, "Got invalid new user object");
    MemFree(&text);
    ObjRelease(&wrong);
    EXPECT_EQ(add("third"), base_ + 2);
    EXPECT_EQ(add("fourth"), base_ + 3);

    /* New accounts: "New User", then the first free "New User [n]". */
    struct Case {
        std::vector<std::string> existing;
        const char* expected;
    } cases[] = {
        {{}, "New User"},
        {{"New User"}, "New User [2]"},
        {{"new user [2]"}, "New User [3]"},
    };
    for (const Case& c : cases) {
        for (const std::string& name : c.existing)
            ASSERT_GT(add(name), 0);
        void* user = nullptr;
        AudNewUser(&user);
        auto* u = static_cast<AudUserO*>(user);
        EXPECT_STREQ(u->account, c.expected);
        EXPECT_STREQ(u->description, "New User");
        EXPECT_TRUE(u->infiniteMedia && u->infiniteJobs);
        EXPECT_FALSE(u->allPrivileges);
        ObjRelease(&user);
    }

    /* A reload keeps the highest UID: UIDs are never given twice. */
    AudUnloadUsers();
    ASSERT_EQ(AudLoadUsers(), 1);
    int cookie = 0;
    std::vector<avptest::StoredUser> users = avptest::StoredUsers(usersFile(), &cookie);
    ASSERT_EQ(users.size(), 7u);
    EXPECT_EQ(users[2].account, "operator");
    EXPECT_EQ(cookie, base_ + 5);
    EXPECT_EQ(add("after reload"), base_ + 6);

    /* A password that comes with an added record is stored as its hash. */
    void* user = nullptr;
    AudNewUser(&user);
    auto* u = static_cast<AudUserO*>(user);
    MemFree(&u->account);
    u->account = StrDuplicateIntoPool("with password", MemGetDefaultPoolId());
    u->password = StrDuplicateIntoPool(WireForm("given-1").c_str(), MemGetDefaultPoolId());
    ASSERT_EQ(AudAddUser(nullptr, user), 1);
    ObjRelease(&user);
    users = avptest::StoredUsers(usersFile());
    ASSERT_EQ(users.size(), 9u);
    EXPECT_TRUE(avptest::PythonVerifies(WireForm("given-1"), users[8].password)) << users[8].password;
    EXPECT_EQ(logon("WITH PASSWORD", "given-1", SysLocalMachineName()), 1);
}

TEST_F(Users, AListMadeAgainKeepsTheHighestUidSoNoUidIsGivenTwice) {
    EXPECT_EQ(add("two"), base_ + 1);
    EXPECT_EQ(add("three"), base_ + 2);
    /* users.bin gone (a restore of nothing): the built-in accounts again, the highest UID kept. */
    AudUnloadUsers();
    ASSERT_EQ(unlink(usersFile().c_str()), 0);
    ASSERT_EQ(AudLoadUsers(), 1);
    int cookie = 0;
    EXPECT_EQ(avptest::StoredUsers(usersFile(), &cookie).size(), 2u);
    EXPECT_EQ(cookie, base_ + 2);
    EXPECT_EQ(add("four"), base_ + 3);
    /* A list without a cookie keeps the highest UID of the process. */
    AudUnloadUsers();
    void* read = nullptr;
    ASSERT_EQ(ObjReconstructFromFile(&read, usersFile().c_str()), 1);
    ObjRelease(&static_cast<ListO*>(read)->cookie);
    ASSERT_EQ(ObjSerializeToFile(read, usersFile().c_str()), 1);
    ObjRelease(&read);
    ASSERT_EQ(AudLoadUsers(), 1);
    EXPECT_EQ(add("five"), base_ + 4);
}

TEST_F(Users, AnUnreadableUsersFileIsKeptAsideNotOverwritten) {
    AudUnloadUsers();
    hvtest::WriteFile(usersFile(), "not a serialised list");
    ASSERT_EQ(AudLoadUsers(), 1);
    EXPECT_EQ(avptest::StoredUsers(usersFile()).size(), 2u);
    EXPECT_EQ(hvtest::ReadFile(usersFile() + ".unreadable"), "not a serialised list");
}

TEST_F(Users, PasswordChangesAndTheirTexts) {
    const int uid = add("operator");
    ASSERT_EQ(uid, base_ + 1);
    /* Every box is keyed with the account name, as the GUI sends it. */
    auto box = [](const char* password) { return BoxForm(password, "operator"); };
    struct Case {
        const char* what;
        int uid;
        std::string existing, fresh, confirm;
        bool hasFresh, hasConfirm;
        int32_t result;
        const char* error;
        const char* passwordAfter; /* the password that logs on afterwards, "" for none */
    } cases[] = {
        {"unknown uid", 9999, "", "", "", false, false, 0, "Failed to find user in list", ""},
        {"set from none", uid, "", box("Blue-42"), box("Blue-42"), true, true, 1, "", "Blue-42"},
        {"wrong existing", uid, box("blue-42"), box("x"), box("x"), true, true, 0,
         "Existing password entered incorrectly", "Blue-42"},
        {"no existing given", uid, "", box("x"), box("x"), true, true, 0,
         "Existing password entered incorrectly", "Blue-42"},
        {"new differ", uid, box("Blue-42"), box("one"), box("two"), true, true, 0,
         "New passwords fields do not match", "Blue-42"},
        {"only new", uid, box("Blue-42"), box("one"), "", true, false, 0, "New password fields do not match",
         "Blue-42"},
        {"change", uid, box("Blue-42"), box("Green 7"), box("Green 7"), true, true, 1, "", "Green 7"},
        {"clear", uid, box("Green 7"), "", "", false, false, 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char* error = nullptr;
        int32_t r = AudSetUserPassword(&error, c.uid, c.existing.empty() ? nullptr : c.existing.c_str(),
                                       c.hasFresh ? c.fresh.c_str() : nullptr,
                                       c.hasConfirm ? c.confirm.c_str() : nullptr);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(avptest::text(error), c.error);
        if (error != nullptr)
            MemFree(&error);
        /* What is on disk is what is in memory: a restart changes nothing. */
        AudUnloadUsers();
        ASSERT_EQ(AudLoadUsers(), 1);
        bool none = std::string(c.passwordAfter).empty();
        EXPECT_EQ(logon("operator", none ? nullptr : c.passwordAfter, SysLocalMachineName()), 1);
        if (!none) {
            EXPECT_EQ(logon("operator", "wrong", SysLocalMachineName()), 0);
        }
    }
}

TEST_F(Users, PasswordsAtRestAreSaltedHashesOfTheLogonForm) {
    const char kPassword[] = "Tq7-vorpal-Jabber";
    const int uid = add("operator");
    std::string wire = WireForm(kPassword);
    ASSERT_EQ(AudSetUserPassword(nullptr, uid, nullptr, BoxForm(kPassword, "operator").c_str(),
                                 BoxForm(kPassword, "operator").c_str()),
              1);
    std::vector<avptest::StoredUser> users = avptest::StoredUsers(usersFile());
    ASSERT_EQ(users.size(), 3u);
    std::string hash = users[2].password;
    EXPECT_EQ(hash.rfind("$", 0), 0u) << hash;
    EXPECT_TRUE(avptest::PythonVerifies(wire, hash));
    EXPECT_FALSE(avptest::PythonVerifies(WireForm("tq7-vorpal-jabber"), hash));
    for (const std::string& secret : {std::string(kPassword), wire})
        EXPECT_FALSE(avptest::GrepFinds(secret, home_->path())) << secret;

    /* Two accounts with one password hash differently: every hash has its own salt. */
    const int other = add("second");
    ASSERT_EQ(AudSetUserPassword(nullptr, other, nullptr, BoxForm(kPassword, "second").c_str(),
                                 BoxForm(kPassword, "second").c_str()),
              1);
    users = avptest::StoredUsers(usersFile());
    ASSERT_EQ(users.size(), 4u);
    EXPECT_NE(users[3].password, hash);
    EXPECT_TRUE(avptest::PythonVerifies(wire, users[3].password));

    /* A value still in the older form logs on once and is replaced by its hash there. */
    AudUserO* user = AudFindUserByUid(uid);
    ASSERT_NE(user, nullptr);
    MemFree(&user->password);
    user->password = StrDuplicateIntoPool(wire.c_str(), MemGetDefaultPoolId());
    ASSERT_EQ(AudSaveUsers(), 1);
    ASSERT_TRUE(avptest::GrepFinds(wire, usersFile()));
    EXPECT_EQ(logon("operator", kPassword, SysLocalMachineName()), 1);
    EXPECT_FALSE(avptest::GrepFinds(wire, usersFile()));
    users = avptest::StoredUsers(usersFile());
    EXPECT_TRUE(avptest::PythonVerifies(wire, users[2].password));
    EXPECT_EQ(logon("operator", kPassword, SysLocalMachineName()), 1);
}

TEST_F(Users, AFailedWriteFailsThePasswordChangeAndKeepsTheOldPassword) {
    const int uid = add("operator");
    ASSERT_EQ(AudSetUserPassword(nullptr, uid, nullptr, BoxForm("first", "operator").c_str(),
                                 BoxForm("first", "operator").c_str()),
              1);
    /* users.bin cannot be replaced: a directory stands in its place. */
    ASSERT_EQ(rename(usersFile().c_str(), (usersFile() + ".aside").c_str()), 0);
    ASSERT_EQ(mkdir(usersFile().c_str(), 0700), 0);
    char* error = nullptr;
    EXPECT_EQ(AudSetUserPassword(&error, uid, BoxForm("first", "operator").c_str(),
                                 BoxForm("second", "operator").c_str(),
                                 BoxForm("second", "operator").c_str()),
              0);
    EXPECT_STREQ(error, "Failed to write user list to disk");
    MemFree(&error);
    EXPECT_EQ(logon("operator", "first", SysLocalMachineName()), 1);
    EXPECT_EQ(logon("operator", "second", SysLocalMachineName()), 0);
    rmdir(usersFile().c_str());
}

TEST_F(Users, LogonsTheirCookiesAndAuditRecords) {
    const int uid = add("operator");
    ASSERT_EQ(AudSetUserPassword(nullptr, uid, nullptr, BoxForm("Pw-1", "operator").c_str(),
                                 BoxForm("Pw-1", "operator").c_str()),
              1);
    const std::string here = SysLocalMachineName();
    void* first = nullptr;
    void* second = nullptr;
    struct Case {
        const char* account;
        const char* password;
        std::string machine;
        int32_t result;
        avptest::Audit audit;
    } cases[] = {
        {"OPERATOR", "Pw-1", "elsewhere", 1, {"LOGON", "OPERATOR", "elsewhere", uid, true}},
        {"operator", "pw-1", here, 0, {"LOGON", "operator", here, uid, false}},
        {"nobody", "Pw-1", here, 0, {"LOGON", "nobody", here, -1, false}},
        /* no password: only from this machine */
        {"ADMIN", nullptr, here, 1, {"LOGON", "ADMIN", here, 1, true}},
        {"admin", nullptr, "elsewhere", 0, {"LOGON", "admin", "elsewhere", 1, false}},
        {"admin", "guess", here, 0, {"LOGON", "admin", here, 1, false}},
    };
    std::vector<avptest::Audit> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        void* cookie = nullptr;
        EXPECT_EQ(logon(c.account, c.password, c.machine.c_str(), &cookie), c.result);
        EXPECT_EQ(cookie != nullptr, c.result == 1);
        if (first == nullptr)
            first = cookie;
        else if (second == nullptr && cookie != nullptr)
            second = cookie;
        else
            ObjRelease(&cookie);
        expected.push_back(c.audit);
    }
    EXPECT_EQ(avptest::AuditEntries(home_->file("db/audit.bin")), expected);

    /* The cookies: the account as given, the logon machine, no password, ids that differ in
     * the 16 random bytes. */
    auto* a = static_cast<AudCookieO*>(first);
    auto* b = static_cast<AudCookieO*>(second);
    ASSERT_TRUE(ObjCheckType(a, AUD_COOKIE_MAGIC) && ObjCheckType(b, AUD_COOKIE_MAGIC));
    EXPECT_STREQ(a->account, "OPERATOR");
    EXPECT_STREQ(a->machine, "elsewhere");
    EXPECT_EQ(a->password, nullptr);
    EXPECT_EQ(a->uid, uid);
    EXPECT_NE(memcmp(a->id.bytes + 4, b->id.bytes + 4, 16), 0);

    /* A cookie is found by its whole id; the user is that of the listed cookie. */
    AudCookieO* copy = nullptr;
    ObjCreate(&copy, AudCookieO, AUD_COOKIE_MAGIC, AUD_COOKIE_FORMAT, MemGetDefaultPoolId());
    copy->id = a->id;
    copy->uid = 1;
    AudUserO* user = nullptr;
    ASSERT_EQ(AudUserFromCookie(&user, copy), 1);
    EXPECT_EQ(user->uid, uid);
    ObjRelease(&user);
    copy->id.bytes[10] ^= 1;
    EXPECT_EQ(AudUserFromCookie(&user, copy), 0);
    EXPECT_EQ(AudUserFromCookie(&user, nullptr), 0);
    ObjRelease(&copy);
    ObjRelease(&first);
    ObjRelease(&second);

    /* The last logon time is kept. */
    EXPECT_GT(AudFindUserByUid(uid)->lastLogon, 0);
}

TEST_F(Users, AnAccountOfLocalAccessOnlyCannotLogOnYet) {
    const int uid = add("local");
    AudFindUserByUid(uid)->localAccessOnly = 1;
    EXPECT_EQ(logon("local", nullptr, SysLocalMachineName()), 0);
    std::vector<avptest::Audit> audits = avptest::AuditEntries(home_->file("db/audit.bin"));
    ASSERT_EQ(audits.size(), 1u);
    EXPECT_EQ(audits[0].uid, -1);
    EXPECT_FALSE(audits[0].granted);
}

} // namespace
