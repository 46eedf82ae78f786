// Privileges in the auditor's own process: the checks by cookie and by UID against their
// edge cases in one table, each with its one audit record (none for a granted check when
// only denied requests are audited), the catalogue file's reading rules and the shipped
// catalogue, and presets saved under names that differ only in case.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "avptest.h"

namespace {

// Only the name is filled in, as the caller's own pool copy. The caller owns the returned
// reference and must release it.
AudPrivilegeSpecO* spec(const char* name) {
    AudPrivilegeSpecO* s = nullptr;
    ObjCreate(&s, AudPrivilegeSpecO, AUD_PRIVILEGE_SPEC_MAGIC, AUD_PRIVILEGE_SPEC_FORMAT,
              MemGetDefaultPoolId());
    s->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    return s;
}

// The list is created with the magic of the items it will hold and is returned owned by the
// caller. Names go in at the end, so the list keeps the order given.
ListO* privilegeList(const std::vector<const char*>& names) {
    ListO* list = ListNewFromPool(AUD_PRIVILEGE_SPEC_MAGIC, MemGetDefaultPoolId());
    for (const char* name : names) {
        AudPrivilegeSpecO* s = spec(name);
        ListAddLastItem(list, s);
        // The local reference is dropped once the list has the item, so releasing the list later
        // is all the cleanup a caller has to do.
        ObjRelease(&s);
    }
    return list;
}

// Each test runs in the same process and the same home directory, so isolation comes from emptying
// the directories and reloading the users around each test rather than from a fresh home.
class Privileges : public ::testing::Test {
protected:
    void SetUp() override {
        /* One home for the whole program: the core keeps the home directory it first saw. */
        static hvtest::TempHome shared;
        home_ = &shared;
        ASSERT_EQ(ContextInitialize(), 1);
        // Both directories go before the users are loaded. Otherwise audit records of an earlier
        // test would show up in the exact comparisons, and an audit.cfg left behind could switch
        // off the records of granted checks.
        ASSERT_EQ(system(("rm -rf " + home_->file("db") + " " + home_->file("config")).c_str()), 0);
        mkdir(home_->file("db").c_str(), 0755);
        mkdir(home_->file("config").c_str(), 0755);
        // With db just emptied, this load starts without stored accounts. The cookie test still
        // counts on an admin account with UID 1 being there afterwards.
        ASSERT_EQ(AudLoadUsers(), 1);
    }
    void TearDown() override { AudUnloadUsers(); }

    /* account - a new account holding the privileges; its UID */
    int account(const char* name, const std::vector<const char*>& privileges, bool local) {
        void* user = nullptr;
        AudNewUser(&user);
        auto* u = static_cast<AudUserO*>(user);
        // The new user comes with its own account name and privilege list. Each is given back
        // before its pointer is overwritten, or it would leak.
        MemFree(&u->account);
        u->account = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        ObjRelease(&u->privileges);
        u->privileges = privilegeList(privileges);
        u->localAccessOnly = local ? 1 : 0;
        EXPECT_EQ(AudAddUser(nullptr, user), 1);
        // The privilege list was swapped directly in the structure, so the map has to be built
        // from the new list before any check is made against this account.
        AudBuildPrivilegeMap(u);
        // The UID is copied out while the local reference still holds the user; after the release
        // the object must not be touched through this pointer.
        int uid = u->uid;
        ObjRelease(&user);
        return uid;
    }

    // The file is read afresh on every call, so a comparison covers the whole trail since SetUp
    // and not just the latest record.
    std::vector<avptest::Audit> audits() const { return avptest::AuditEntries(home_->file("db/audit.bin")); }

    hvtest::TempHome* home_ = nullptr;
};

// The expected trail grows case by case and is compared in full after each check. That catches a
// missing record, a second one, or one written where none is due. The order of the table therefore
// matters.
TEST_F(Privileges, ChecksByCookieAndByUidEachWithOneAuditRecord) {
    const int ops = account("ops", {"USER_ADMIN", "VIEW_SETS"}, false);
    const int local = account("local", {"VIEW_SETS"}, true);
    /* Cookies as logons make them (a local-only account cannot log on until client groups
     * exist, so its cookie is made directly). */
    void* opsCookie = nullptr;
    void* localCookie = nullptr;
    void* adminCookie = nullptr;
    // The machine given here is the logon machine. Checks by cookie are audited under it, whatever
    // machine the request names: the "held" case asks from beta and is recorded as alpha.
    ASSERT_EQ(AudCreateLogonCookie(&opsCookie, "ops", nullptr, "alpha", ops), 1);
    ASSERT_EQ(AudCreateLogonCookie(&localCookie, "local", nullptr, "alpha", local), 1);
    ASSERT_EQ(AudCreateLogonCookie(&adminCookie, "admin", nullptr, "alpha", 1), 1);
    // This object has the right type and even carries UID 1, the admin's, but was not made by
    // AudCreateLogonCookie. The check must deny it and record account UNKNOWN with UID -1, keeping
    // only the machine gamma from the cookie.
    AudCookieO* stranger = nullptr;
    ObjCreate(&stranger, AudCookieO, AUD_COOKIE_MAGIC, AUD_COOKIE_FORMAT, MemGetDefaultPoolId());
    stranger->machine = StrDuplicateIntoPool("gamma", MemGetDefaultPoolId());
    stranger->uid = 1;
    // A valid object of another type: the check has to refuse it by its type and write no record.
    ObjStringO* notACookie = ObjStringNew("cookie");

    struct Case {
        const char* what;
        void* cookie; /* null: by UID */
        // Read only when cookie is null; the rows with a cookie leave it 0.
        int uid;
        const char* privilege;
        // The machine the request comes from. By cookie it decides the local-only rule, where
        // ALPHA matches the logon machine alpha. By UID there is no logon machine, so the rule is
        // not applied and this name goes into the record.
        const char* machine;
        int32_t granted;
        // False for the rows that are refused without a record: an empty privilege name or an
        // object that is no cookie. Their audit member stays empty and is not used.
        bool audited;
        avptest::Audit audit;
    } cases[] = {
        {"all privileges, a name no catalogue has",
         adminCookie,
         0,
         "NOT_IN_ANY_CATALOGUE",
         "alpha",
         1,
         true,
         {"NOT_IN_ANY_CATALOGUE", "admin", "alpha", 1, true}},
        {"held", opsCookie, 0, "VIEW_SETS", "beta", 1, true, {"VIEW_SETS", "ops", "alpha", ops, true}},
        {"other case not held",
         opsCookie,
         0,
         "user_admin",
         "alpha",
         0,
         true,
         {"user_admin", "ops", "alpha", ops, false}},
        {"not held",
         opsCookie,
         0,
         "PURGE_LOGS",
         "alpha",
         0,
         true,
         {"PURGE_LOGS", "ops", "alpha", ops, false}},
        {"local only, from its logon machine",
         localCookie,
         0,
         "VIEW_SETS",
         "ALPHA",
         1,
         true,
         {"VIEW_SETS", "local", "alpha", local, true}},
        {"local only, held, from another machine",
         localCookie,
         0,
         "VIEW_SETS",
         "beta",
         0,
         true,
         {"VIEW_SETS", "local", "alpha", local, false}},
        {"local only, not held, from another machine",
         localCookie,
         0,
         "PURGE_LOGS",
         "beta",
         0,
         true,
         {"PURGE_LOGS", "local", "alpha", local, false}},
        {"cookie of no logon",
         stranger,
         0,
         "VIEW_SETS",
         "alpha",
         0,
         true,
         {"VIEW_SETS", "UNKNOWN", "gamma", -1, false}},
        {"not a cookie", notACookie, 0, "VIEW_SETS", "alpha", 0, false, {}},
        {"empty name", opsCookie, 0, "", "alpha", 0, false, {}},
        {"by UID, local rule does not apply",
         nullptr,
         local,
         "VIEW_SETS",
         "delta",
         1,
         true,
         {"VIEW_SETS", "local", "delta", local, true}},
        {"by UID, upper case only",
         nullptr,
         ops,
         "view_sets",
         "delta",
         0,
         true,
         {"view_sets", "ops", "delta", ops, false}},
        {"by unknown UID",
         nullptr,
         7777,
         "VIEW_SETS",
         "delta",
         0,
         true,
         {"VIEW_SETS", "UNKNOWN", "delta", 7777, false}},
        {"by UID, empty name", nullptr, ops, "", "delta", 0, false, {}},
    };
    std::vector<avptest::Audit> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t granted = c.cookie != nullptr ? AudCheckPrivilegeForCookie(c.cookie, c.privilege, c.machine)
                                              : CheckPrivilegeForUID(c.uid, c.privilege, c.machine);
        EXPECT_EQ(granted, c.granted);
        if (c.audited)
            expected.push_back(c.audit);
        EXPECT_EQ(audits(), expected);
    }

    /* Only denied requests audited: a granted check adds nothing, a denied one its record. */
    hvtest::WriteFile(home_->file("config/audit.cfg"), "[Audit]\nAudit denied requests only=true\n");
    // No reload call is made after the file is written, so the setting must take effect in the
    // running process from the next check on.
    EXPECT_EQ(AudCheckPrivilegeForCookie(opsCookie, "VIEW_SETS", "alpha"), 1);
    EXPECT_EQ(CheckPrivilegeForUID(ops, "VIEW_SETS", "alpha"), 1);
    EXPECT_EQ(audits(), expected);
    EXPECT_EQ(AudCheckPrivilegeForCookie(opsCookie, "PURGE_LOGS", "alpha"), 0);
    expected.push_back({"PURGE_LOGS", "ops", "alpha", ops, false});
    EXPECT_EQ(audits(), expected);

    // The loop releases through a copy of each pointer, so the named variables are not reset and
    // must not be used after this.
    for (void* o :
         {opsCookie, localCookie, adminCookie, static_cast<void*>(stranger), static_cast<void*>(notACookie)})
        ObjRelease(&o);
}

// A line of length zero ends the reading, while one holding only spaces is skipped. In the first
// case C_THREE stands after the empty line and must not appear.
TEST_F(Privileges, TheCatalogueFileIsReadUpToItsFirstEmptyLine) {
    struct Case {
        const char* what;
        // In the long case, LONG, the space and the opening quote take 6 of the 1023 characters,
        // which leaves 1017; the expected description has 1016, one fewer. The rest of the line is
        // dropped and not taken for an entry, as NEXT follows directly.
        std::string text;
        std::vector<std::pair<std::string, std::string>> expected;
    } cases[] = {
        {"third line empty",
         "A_ONE \"First\"\nB_TWO\t\t\"Second one\"\n\nC_THREE \"never read\"\n",
         {{"A_ONE", "First"}, {"B_TWO", "Second one"}}},
        {"blank lines skipped, name alone",
         "   \nA_ONE \"First\"\nNAME_ONLY\n",
         {{"A_ONE", "First"}, {"NAME_ONLY", ""}}},
        {"no newline at the end", "A_ONE \"First\"", {{"A_ONE", "First"}}},
        {"long line cut at 1023",
         "LONG \"" + std::string(2000, 'x') + "\"\nNEXT \"n\"\n",
         {{"LONG", std::string(1023 - 7, 'x')}, {"NEXT", "n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hvtest::WriteFile(home_->file("config/privileges.cfg"), c.text);
        // The returned path belongs to the caller, hence the MemFree once the file has been read.
        char* path = AudGetPrivilegesFileName();
        ListO* list = nullptr;
        ASSERT_EQ(AudReadPrivilegesFile(&list, path), 1);
        MemFree(&path);
        std::vector<std::pair<std::string, std::string>> got;
        for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
            auto* s = static_cast<AudPrivilegeSpecO*>(node->item);
            got.emplace_back(avptest::text(s->name), avptest::text(s->description));
        }
        EXPECT_EQ(got, c.expected);
        ObjRelease(&list);
    }
    // A missing file gives 0 and leaves the list pointer null, so there is nothing to release.
    ListO* none = nullptr;
    EXPECT_EQ(AudReadPrivilegesFile(&none, home_->file("config/missing.cfg").c_str()), 0);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Privileges, TheShippedCatalogueHoldsEveryNameTheProgramsAskFor) {
    ListO* list = nullptr;
    // This reads the catalogue in the source tree, not one in the temporary home, so the test
    // depends on HV_SOURCE_DIR being set by the build.
    ASSERT_EQ(AudReadPrivilegesFile(&list, (std::string(HV_SOURCE_DIR) + "/config/privileges.cfg").c_str()),
              1);
    // Names and descriptions are copied into strings, which lets the list go before the checks. A
    // name listed twice would keep its last description.
    std::map<std::string, std::string> held;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* s = static_cast<AudPrivilegeSpecO*>(node->item);
        held[avptest::text(s->name)] = avptest::text(s->description);
    }
    ObjRelease(&list);
    const char* names[] = {
        "USER_ADMIN",
        "RESET_USER_PASSWORD",
        "CLIENTGROUP_ADMIN",
        "EDIT_GLOBAL_NOTIFICATION",
        "MANAGE_OP_MESSAGES",
        "SUBMIT_BACKUP_JOB",
        "SUBMIT_RESTORE_JOB",
        "VIEW_BACKUP_JOBS",
        "VIEW_RESTORE_JOBS",
        "RUN_JOB_NOW",
        "ABORT_JOB",
        "DELETE_JOB",
        "DELETE_SCHEDULED_PHASE",
        "ADMINISTER_SETS",
        "VIEW_SETS",
        "MODIFY_EDIT_REPORTS",
        "USER_ALLOWED_CLI_TOOLS",
        "BLANK_MEDIA",
        "BLANK_BAD_MEDIA",
        "BLANK_ANSI_MEDIA",
        "BLANK_OTHER_MEDIA",
        "CHECK_DEVICE",
        "CLEAN_DRIVE",
        "DOOR_OPENCLOSE",
        "EDIT_DRIVE",
        "EEPORT_OPENCLOSE",
        "EXPORT_MEDIA",
        "IMPORT_MEDIA",
        "ITEM_STATUS",
        "LABEL_MEDIA",
        "LIBRARY_ADD",
        "LOADUNLOAD_MEDIA",
        "MANAGE_CLEANING",
        "MANAGE_DEVICES",
        "MANAGE_MEDIA_REQUESTS",
        "MODIFY_BACKUP_EXPIRY",
        "REMOVE_DEVICE",
        "REMOVE_MEDIA",
        "REUSE_MEDIA",
        "SCAN_MEDIA",
        "SIMPLE_DRIVE_ADD",
        "VIEW_BACKUP_EXPIRY",
        "VIEW_MEDIA_PROPERTIES",
        "VIEW_MEDIA_REQUESTS",
        "ADDREMOVE_CLIENTS",
        "ADDREMOVE_VIRTUALCLIENTS",
        "CONFIGURE_CLIENT",
        "GET_CLIENT_PROPERTIES",
        "MANAGE_SOFTWARE",
        "VIEW_RUN_REPORTS",
        "DUMP_LOGS",
        "PURGE_LOGS",
    };
    for (const char* name : names) {
        // The count has to come first: indexing the map with a missing name inserts an empty
        // entry, after which the count would be 1.
        EXPECT_EQ(held.count(name), 1u) << name;
        EXPECT_FALSE(held[name].empty()) << name;
    }
    EXPECT_EQ(held["USER_ADMIN"], "Administer user accounts");
    EXPECT_EQ(held["RESET_USER_PASSWORD"], "Reset password for user");
    EXPECT_EQ(held["CLIENTGROUP_ADMIN"], "Administer client groups");
}

// The third step differs from the first only in case, so it must take that preset's place with its
// own spelling and privileges. Three saves leave two presets, OPERATORS ahead of Backup.
TEST_F(Privileges, APresetSavedUnderAnothersNameInOtherCapitalsLeavesOneFirst) {
    struct Step {
        const char* name;
        std::vector<const char*> privileges;
    } steps[] = {
        {"Operators", {"VIEW_SETS"}}, {"Backup", {"SUBMIT_BACKUP_JOB"}}, {"OPERATORS", {"ABORT_JOB"}}};
    for (const Step& s : steps) {
        ListO* list = privilegeList(s.privileges);
        EXPECT_EQ(AudSavePrivPreset(s.name, list), 1);
        ObjRelease(&list);
    }
    // An empty name is refused, and the names read back below show that it added no preset.
    EXPECT_EQ(AudSavePrivPreset("", nullptr), 0);
    char* path = AudGetPresetsFileName();
    void* read = nullptr;
    ASSERT_EQ(ObjReconstructFromFile(&read, path), 1);
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0);
    // The mask removes the file type bits; what remains must be read and write for the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    MemFree(&path);
    // The file gives back an object of unknown type, so the type is asserted before the casts to a
    // list.
    ASSERT_TRUE(ObjCheckType(read, LIST_MAGIC));
    std::vector<std::string> names, firstPrivileges;
    for (ListNodeO* node = static_cast<ListO*>(read)->first; node != nullptr; node = node->next) {
        // Each item is an array of pointers: slot 0 holds the preset's name, slot 1 its list of
        // privileges.
        auto* preset = static_cast<char**>(node->item);
        names.push_back(avptest::text(preset[0]));
    }
    // The same array seen as untyped pointers, to reach the list in slot 1. It is borrowed from
    // the outer list, so that list is released only at the end.
    auto* first = reinterpret_cast<void**>(static_cast<ListO*>(read)->first->item);
    for (ListNodeO* node = static_cast<ListO*>(first[1])->first; node != nullptr; node = node->next)
        firstPrivileges.push_back(avptest::text(static_cast<AudPrivilegeSpecO*>(node->item)->name));
    EXPECT_EQ(names, (std::vector<std::string>{"OPERATORS", "Backup"}));
    EXPECT_EQ(firstPrivileges, std::vector<std::string>{"ABORT_JOB"});
    ObjRelease(&read);
}

} // namespace
