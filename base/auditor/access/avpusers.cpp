/*
 * NAME
 *      avpusers - the user accounts of the domain and users.bin
 *
 * SYNOPSIS
 *      int32_t AudLoadUsers(void);
 *      void    AudUnloadUsers(void);
 *      int32_t AudSaveUsers(void);
 *      int32_t AudAddUser(char** errorText, void* user);
 *      void    AudNewUser(void** user);
 *      int32_t AudSetUserPassword(char** errorText, int32_t uid, const char* existing,
 *                                 const char* newPassword, const char* confirm);
 *      int32_t AudBuildPrivilegeMap(AudUserO* user);
 *      int32_t AudEnsureUserAdminPrivilege(ListO* privileges);
 *
 * DESCRIPTION
 *      One LIST of AUD_USER in memory, in the order "default", "admin", then the accounts in
 *      the order they were added. users.bin in the database directory holds the whole list,
 *      serialised, with the highest UID given so far as the list's cookie (an OBJ_INTEGER);
 *      UIDs are never reused. The privilege map of each record (field 1) is local and
 *      rebuilt from field 0 at every load. Every change that must survive a restart writes
 *      the whole file again through the safe rewrite (".new", flush, rename, flush of the
 *      directory); a new users.bin is made mode 0600.
 *
 *      Field 3 never holds a password that would let its reader log on: it holds the salted
 *      slow hash (crypt's default method, salt from crypt_gensalt) of the text form a logon
 *      carries, which is SecurityEncryptPassword of the password keyed with itself. A value
 *      still in that older form is accepted once, at a logon that matches it, and replaced
 *      by its hash there. A password change is written to users.bin at once; a failed write
 *      fails the change and leaves the old password in memory too.
 *
 *      A users.bin that exists but cannot be read is renamed "users.bin.unreadable" before the
 *      built-in accounts are written, so that the accounts it held are not lost for good.
 *
 *      No password, plain or in any stored form, is ever traced.
 *
 * DIAGNOSTICS
 *      Traced under "AVPUSERS". A failed write gives "Failed to write user list to disk".
 */
#include <crypt.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/file.h"
#include "core/filestream.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objmap.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "database/dbconfig.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "auditor/audnottree.h"

#include "auditor.h"
#include "avputil.h"
#include "notify.h"

HV_TRACE_MODULE("AVPUSERS")

namespace {

using avp::copy;
using avp::dbFile;
using avp::make;

using hv::PoolString;
using hv::ScopedObject;

ListO* gUsers = nullptr;  /* LIST of AUD_USER, one reference */
int32_t gHighestUid = 1;  /* the last UID given */
int32_t gListVersion = 1; /* changes the GUI's list must show */

const char kUsersFile[] = "users.bin";
const char kUsersCopy[] = "users.tmp";
const char kUserAdmin[] = "USER_ADMIN";
const char kUnreadableSuffix[] = ".unreadable";

/* wipe - zeroes a secret before its memory goes back to the pool */
void wipe(char* text) {
    if (text == nullptr)
        return;
    volatile char* at = text;
    while (*at != '\0')
        *at++ = '\0';
}

void freeSecret(char** text) {
    if (*text == nullptr)
        return;
    wipe(*text);
    MemFree(text);
}

AudPrivilegeSpecO* newPrivilege(const char* name, const char* description) {
    AudPrivilegeSpecO* spec = nullptr;
    if (!ObjCreate(&spec, AudPrivilegeSpecO, AUD_PRIVILEGE_SPEC_MAGIC, AUD_PRIVILEGE_SPEC_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    spec->name = copy(name);
    spec->description = copy(description);
    return spec;
}

AudUserO* newRecord() {
    AudUserO* user = nullptr;
    if (!ObjCreate(&user, AudUserO, AUD_USER_MAGIC, AUD_USER_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    user->privileges = ListNewFromPool(AUD_PRIVILEGE_SPEC_MAGIC, MemGetDefaultPoolId());
    user->notifications = ListNewFromPool(0, MemGetDefaultPoolId());
    return user;
}

/* builtIn - "default" (UID 0) or "admin" (UID 1) as a fresh installation has them */
AudUserO* builtIn(bool admin) {
    AudUserO* user = newRecord();
    if (user == nullptr)
        return nullptr;
    user->account = copy(admin ? "admin" : "default");
    user->uid = admin ? 1 : 0;
    user->description = admin ? LocaleGetString("Built-in administrative account", 68)
                              : LocaleGetString("Default User Account", 67);
    if (admin) {
        AudPrivilegeSpecO* spec = newPrivilege(kUserAdmin, "Administer user accounts");
        ListAddLastItem(static_cast<ListO*>(user->privileges), spec);
        ObjRelease(&spec);
    }
    user->allPrivileges = 1;
    user->allClientGroups = 1;
    user->allMediaGroups = 1;
    user->infiniteMedia = 1;
    user->infiniteJobs = 1;
    return user;
}

int32_t compareByName(const void* object, const void* arrayObject) {
    return StrCompare(static_cast<const AudPrivilegeSpecO*>(object)->name,
                      static_cast<const AudPrivilegeSpecO*>(arrayObject)->name);
}

int32_t compareKey(const void* key, const void* arrayObject) {
    return StrCompare(static_cast<const char*>(key),
                      static_cast<const AudPrivilegeSpecO*>(arrayObject)->name);
}

/* fail - the locale text into the caller's place, and false */
int32_t fail(char** errorText, int32_t number, const char* text) {
    if (errorText != nullptr)
        *errorText = LocaleGetString(text, number);
    return 0;
}

/* sameText - equality of two texts of one length, in a time that does not tell where they
 * differ */
bool sameText(const char* a, const char* b) {
    size_t n = strlen(a);
    unsigned char differ = 0;
    for (size_t k = 0; k < n; k++)
        differ |= static_cast<unsigned char>(a[k] ^ b[k]);
    return differ == 0;
}

/* isHash - a value of crypt's "$id$..." form, as opposed to the older text form */
bool isHash(const char* stored) {
    return stored != nullptr && stored[0] == '$';
}

/* hashMatches - crypt of the given text with the stored setting gives the stored hash */
bool hashMatches(const char* given, const char* stored) {
    auto data = std::make_unique<crypt_data>();
    memset(data.get(), 0, sizeof *data);
    const char* made = crypt_r(given, stored, data.get());
    bool same = made != nullptr && made[0] != '*' && strlen(made) == strlen(stored) && sameText(made, stored);
    explicit_bzero(data.get(), sizeof *data);
    return same;
}

} // namespace

extern "C" {

/* AudHashPassword - a fresh salt of the default method and the hash of the text */
char* AudHashPassword(const char* text) {
    if (text == nullptr)
        return nullptr;
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, setting, int(sizeof setting)) == nullptr) {
        ModuleTrace(1, errno, TRACE_ALWAYS, "Failed to make a password salt");
        return nullptr;
    }
    auto data = std::make_unique<crypt_data>();
    memset(data.get(), 0, sizeof *data);
    const char* made = crypt_r(text, setting, data.get());
    char* result = made != nullptr && made[0] != '*' ? copy(made) : nullptr;
    explicit_bzero(data.get(), sizeof *data);
    if (result == nullptr)
        ModuleTrace(2, errno, TRACE_ALWAYS, "Failed to hash a password");
    return result;
}

/* AudUserPasswordMatches - the logon's form against field 3 (absent equals empty) */
int32_t AudUserPasswordMatches(AudUserO* user, const char* given, int32_t* upgraded) {
    if (upgraded != nullptr)
        *upgraded = 0;
    if (user == nullptr)
        return 0;
    const char* stored = user->password;
    bool givenEmpty = given == nullptr || given[0] == '\0';
    if (stored == nullptr || stored[0] == '\0')
        return givenEmpty ? 1 : 0;
    if (givenEmpty)
        return 0;
    if (isHash(stored))
        return hashMatches(given, stored) ? 1 : 0;
    /* The older form: the logon's text itself. Accepted once, then replaced by its hash. */
    if (strlen(given) != strlen(stored) || !sameText(given, stored))
        return 0;
    char* hashed = AudHashPassword(given);
    if (hashed != nullptr) {
        freeSecret(&user->password);
        user->password = hashed;
        if (upgraded != nullptr)
            *upgraded = 1;
        ModuleTrace(3, 0, TRACE_NORMAL, "Stored password of '%s' replaced by its hash",
                    hv::orNull(user->account));
    }
    return 1;
}

/* AudWriteStoreFile - serialise and commit through the safe rewrite */
int32_t AudWriteStoreFile(const char* path, void* object) {
    if (path == nullptr || object == nullptr)
        return 0;
    int32_t size = ObjSerializedSize(object);
    if (size <= 0)
        return 0;
    void* buffer = MemTryAllocateFromPool(size, MemGetDefaultPoolId());
    if (buffer == nullptr)
        return 0;
    int32_t used = size;
    bool made = ObjSerializeToMemory(object, buffer, &used) == 1 && used <= size;
    bool existed = FileExists(path) == 1;
    if (made && !existed) {
        /* The rewrite gives the new file the mode of the old: a first one is made private. */
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            close(fd);
    }
    int32_t committed = 0;
    ScopedObject<FileStreamO> stream;
    if (made && FileStreamOpen(stream.out(), path, FILE_MODE_UPDATE | FILE_MODE_BINARY)) {
        if (FileStreamStartRewrite(stream.p)) {
            if (FileStreamWrite(stream.p, buffer, used))
                committed = FileStreamCloseOutput(stream.p);
            else
                FileStreamCancelRewrite(stream.p);
        }
        FileStreamO* open = stream.take();
        FileStreamClose(&open);
    }
    if (!committed && !existed)
        FileDelete(path);
    memset(buffer, 0, size_t(size));
    MemFree(&buffer);
    return committed;
}

/* AudGetUsersFileName - users.bin in the database directory */
char* AudGetUsersFileName(void) {
    std::string path = dbFile(kUsersFile);
    return path.empty() ? nullptr : copy(path.c_str());
}

/* AudBuildPrivilegeMap - field 1 again from field 0; the first of equal names is kept */
int32_t AudBuildPrivilegeMap(AudUserO* user) {
    if (!ObjCheckType(user, AUD_USER_MAGIC))
        return 0;
    ObjMapO* old = static_cast<ObjMapO*>(user->privilegeMap);
    user->privilegeMap = nullptr;
    ObjMapRelease(&old);
    ObjMapO* map = nullptr;
    if (!ObjMapCreate(&map, AUD_PRIVILEGE_SPEC_MAGIC, 128, compareByName, compareKey, nullptr)) {
        ModuleTrace(4, 0, TRACE_ALWAYS, "Failed to create privilege map");
        return 0;
    }
    auto* list = static_cast<ListO*>(user->privileges);
    if (ObjCheckType(list, LIST_MAGIC))
        for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
            auto* spec = static_cast<AudPrivilegeSpecO*>(node->item);
            void* held = nullptr;
            if (!ObjCheckType(spec, AUD_PRIVILEGE_SPEC_MAGIC) || spec->name == nullptr)
                continue;
            if (ObjMapFind(&held, map, spec->name)) {
                ObjRelease(&held);
                continue;
            }
            ObjMapInsert(map, spec);
        }
    user->privilegeMap = map;
    ModuleTrace(5, 0, TRACE_NORMAL, "Privilege map for '%s' has '%ld' items", hv::orNull(user->account),
                long(ObjMapSize(map)));
    return 1;
}

/* AudEnsureUserAdminPrivilege - exactly one USER_ADMIN, last; true when there was one */
int32_t AudEnsureUserAdminPrivilege(ListO* privileges) {
    if (!ObjCheckType(privileges, LIST_MAGIC))
        return 0;
    int32_t removed = 0;
    for (ListNodeO* node = privileges->first; node != nullptr;) {
        ListNodeO* next = node->next;
        auto* spec = static_cast<AudPrivilegeSpecO*>(node->item);
        if (ObjCheckType(spec, AUD_PRIVILEGE_SPEC_MAGIC) && spec->name != nullptr &&
            StrCompareNoCase(spec->name, kUserAdmin) == 0) {
            ListRemoveItem(node);
            removed = 1;
        }
        node = next;
    }
    AudPrivilegeSpecO* spec = newPrivilege(kUserAdmin, "Administer user accounts");
    ListAddLastItem(privileges, spec);
    ObjRelease(&spec);
    return removed;
}

/* AudFindUserByName - the first account of that name without regard to case */
AudUserO* AudFindUserByName(const char* account) {
    if (gUsers == nullptr || account == nullptr)
        return nullptr;
    for (ListNodeO* node = gUsers->first; node != nullptr; node = node->next) {
        auto* user = static_cast<AudUserO*>(node->item);
        if (ObjCheckType(user, AUD_USER_MAGIC) && user->account != nullptr &&
            StrCompareNoCase(user->account, account) == 0)
            return user;
    }
    return nullptr;
}

/* AudFindUserByUid - the first account with the UID */
AudUserO* AudFindUserByUid(int32_t uid) {
    if (gUsers == nullptr)
        return nullptr;
    for (ListNodeO* node = gUsers->first; node != nullptr; node = node->next) {
        auto* user = static_cast<AudUserO*>(node->item);
        if (ObjCheckType(user, AUD_USER_MAGIC) && user->uid == uid)
            return user;
    }
    return nullptr;
}

/* AudSaveUsers - the whole list, the highest UID as its cookie */
int32_t AudSaveUsers(void) {
    if (gUsers == nullptr)
        return 0;
    ObjRelease(&gUsers->cookie);
    gUsers->cookie = ObjIntegerNew(gHighestUid);
    PoolString path(AudGetUsersFileName());
    return AudWriteStoreFile(path.p, gUsers);
}

/* AudLoadUsers - users.bin, or the two built-in accounts written to a new one */
int32_t AudLoadUsers(void) {
    ModuleTrace(6, 0, TRACE_NORMAL, "Loading user list");
    AudUnloadUsers();
    PoolString path(AudGetUsersFileName());
    void* read = nullptr;
    int32_t result = path.p != nullptr && ObjReconstructFromFile(&read, path.p) ? 1 : 0;
    auto* list = static_cast<ListO*>(read);
    if (ObjCheckType(list, LIST_MAGIC))
        ModuleTrace(7, 0, TRACE_NORMAL, "Reconstructed user list containing %ld names", long(list->count));
    else
        ModuleTrace(8, 0, TRACE_ALWAYS, "Failed to reconstruct users list from '%s'", hv::orNull(path.p));
    if (!ObjCheckType(list, LIST_MAGIC) || list->count == 0) {
        ObjRelease(&read);
        /* A file that exists but does not read is kept aside, not overwritten: the accounts
         * in it may still be recovered by hand. */
        if (!ObjCheckType(list, LIST_MAGIC) && path.p != nullptr && FileExists(path.p) == 1) {
            std::string aside = std::string(path.p) + kUnreadableSuffix;
            if (rename(path.p, aside.c_str()) == 0)
                ModuleTrace(16, 0, TRACE_ALWAYS, "Unreadable user list kept as '%s'", aside.c_str());
        }
        ModuleTrace(9, 0, TRACE_ALWAYS, "Creating new users list - none currently found");
        gUsers = ListNewFromPool(AUD_USER_MAGIC, MemGetDefaultPoolId());
        if (gUsers == nullptr)
            return 0;
        for (bool admin : {false, true}) {
            AudUserO* user = builtIn(admin);
            ListAddLastItem(gUsers, user);
            ObjRelease(&user);
        }
        result = AudSaveUsers();
    } else {
        gUsers = list;
    }
    if (ObjCheckType(gUsers->cookie, OBJ_INTEGER_MAGIC))
        gHighestUid = static_cast<ObjIntegerO*>(gUsers->cookie)->value;
    ModuleTrace(10, 0, TRACE_NORMAL, "Max UID = '%ld'", long(gHighestUid));
    for (ListNodeO* node = gUsers->first; node != nullptr; node = node->next)
        AudBuildPrivilegeMap(static_cast<AudUserO*>(node->item));
    return result;
}

/* AudUnloadUsers - releases the list and every privilege map */
void AudUnloadUsers(void) {
    if (gUsers == nullptr)
        return;
    for (ListNodeO* node = gUsers->first; node != nullptr; node = node->next) {
        auto* user = static_cast<AudUserO*>(node->item);
        if (!ObjCheckType(user, AUD_USER_MAGIC))
            continue;
        auto* map = static_cast<ObjMapO*>(user->privilegeMap);
        user->privilegeMap = nullptr;
        ObjMapRelease(&map);
        freeSecret(&user->password);
    }
    ObjRelease(&gUsers);
}

/* AudAddUser - appended with the next UID and saved */
int32_t AudAddUser(char** errorText, void* object) {
    if (errorText != nullptr)
        *errorText = nullptr;
    if (!ObjCheckType(object, AUD_USER_MAGIC) || gUsers == nullptr) {
        ModuleTrace(11, 0, TRACE_ALWAYS, "Bad object passed to AudAddUser");
        return fail(errorText, 73, "Got invalid new user object");
    }
    auto* user = static_cast<AudUserO*>(object);
    if (AudFindUserByName(user->account) != nullptr) {
        ModuleTrace(12, 0, TRACE_ALWAYS, "Failed to add user - A user with this name already exists");
        return fail(errorText, 72, "A user with this name already exists");
    }
    /* A password given with the record is stored only as its hash. */
    if (user->password != nullptr && user->password[0] != '\0' && !isHash(user->password)) {
        char* hashed = AudHashPassword(user->password);
        if (hashed == nullptr)
            return fail(errorText, 73, "Got invalid new user object");
        freeSecret(&user->password);
        user->password = hashed;
    }
    gHighestUid++;
    user->uid = gHighestUid;
    ListAddLastItem(gUsers, user);
    gListVersion++;
    if (!AudSaveUsers()) {
        ModuleTrace(13, 0, TRACE_ALWAYS, "Failed to serialize user list to disk");
        return fail(errorText, 71, "Failed to write user list to disk");
    }
    return 1;
}

/* AudNewUser - "New User", or the first "New User [n]" no account has */
void AudNewUser(void** out) {
    if (out == nullptr)
        return;
    *out = nullptr;
    AudUserO* user = newRecord();
    if (user == nullptr)
        return;
    char name[1024];
    snprintf(name, sizeof name, "%s", "New User");
    for (long counter = 2; AudFindUserByName(name) != nullptr; counter++)
        snprintf(name, sizeof name, "%s [%ld]", "New User", counter);
    user->account = copy(name);
    user->description = LocaleGetString("New User", 95);
    user->infiniteMedia = 1;
    user->infiniteJobs = 1;
    *out = user;
}

/* AudSetUserPassword - the GUI's three boxes, each keyed with the account name */
int32_t AudSetUserPassword(char** errorText, int32_t uid, const char* existing, const char* newPassword,
                           const char* confirm) {
    if (errorText != nullptr)
        *errorText = nullptr;
    AudUserO* user = AudFindUserByUid(uid);
    if (user == nullptr)
        return fail(errorText, 111, "Failed to find user in list");
    const char* key = user->account != nullptr ? user->account : "";

    /* form - the logon's form of a box: its plain text keyed with itself */
    auto form = [key](const char* box, char** out) -> bool {
        *out = nullptr;
        char* plain = nullptr;
        if (!SecurityDecryptPassword(&plain, box, key) || plain == nullptr)
            return false;
        bool ok = SecurityEncryptPassword(out, plain, plain) && *out != nullptr;
        freeSecret(&plain);
        return ok;
    };

    char* old = nullptr;
    if (existing != nullptr && existing[0] != '\0' && !form(existing, &old))
        return fail(errorText, 110, "Existing password entered incorrectly");
    int32_t upgraded = 0;
    bool right = AudUserPasswordMatches(user, old, &upgraded) == 1;
    freeSecret(&old);
    if (!right)
        return fail(errorText, 110, "Existing password entered incorrectly");

    if ((newPassword == nullptr) != (confirm == nullptr))
        return fail(errorText, 109, "New password fields do not match");
    char* replacement = nullptr;
    if (newPassword != nullptr) {
        char* plainNew = nullptr;
        char* plainConfirm = nullptr;
        bool decrypted = SecurityDecryptPassword(&plainNew, newPassword, key) && plainNew != nullptr &&
                         SecurityDecryptPassword(&plainConfirm, confirm, key) && plainConfirm != nullptr;
        bool same = decrypted && strcmp(plainNew, plainConfirm) == 0;
        char* wire = nullptr;
        if (same && plainNew[0] != '\0' && SecurityEncryptPassword(&wire, plainNew, plainNew))
            replacement = AudHashPassword(wire);
        bool made = same && (plainNew[0] == '\0' || replacement != nullptr);
        freeSecret(&wire);
        freeSecret(&plainNew);
        freeSecret(&plainConfirm);
        if (!decrypted)
            return 0;
        if (!same)
            return fail(errorText, 108, "New passwords fields do not match");
        if (!made)
            return 0;
    }
    /* Written at once: a change that only lived in memory would be lost by a restart. */
    char* previous = user->password;
    user->password = replacement;
    if (!AudSaveUsers()) {
        user->password = previous;
        freeSecret(&replacement);
        ModuleTrace(14, 0, TRACE_ALWAYS, "Failed to serialize user list to disk");
        return fail(errorText, 71, "Failed to write user list to disk");
    }
    freeSecret(&previous);
    return 1;
}

int32_t AudUsersListVersion(void) {
    return gListVersion;
}

int32_t AudUsersHighestUid(void) {
    return gHighestUid;
}

/* AudUsersBackupState - users.bin and its backup copy; reloaded after a restore */
int32_t AudUsersBackupState(int32_t state) {
    std::string file = dbFile(kUsersFile);
    std::string copyPath = dbFile(kUsersCopy);
    int32_t result = AudBackupStateForFile(state, file.c_str(), copyPath.c_str());
    if (result && state == 2) {
        ModuleTrace(15, 0, TRACE_ALWAYS, "Reload users from restored file");
        AudUnloadUsers();
        AudLoadUsers();
    }
    return result;
}

/* AudUsersListChanged - one more change the GUI's list must show */
void AudUsersListChanged(void) {
    gListVersion++;
}

/* AudRemoveUserByUid - the account taken out of the list; the version raised and the list saved */
int32_t AudRemoveUserByUid(int32_t uid) {
    AudUserO* user = AudFindUserByUid(uid);
    ListNodeO* node = nullptr;
    if (user == nullptr || !ListFindNode(&node, gUsers, user) || node == nullptr)
        return 0;
    ListRemoveItem(node);
    gListVersion++;
    return AudSaveUsers();
}

/* AudResetUserPassword - a blank password, written at once; the old one kept if the write fails */
int32_t AudResetUserPassword(int32_t uid) {
    AudUserO* user = AudFindUserByUid(uid);
    if (user == nullptr)
        return 0;
    char* previous = user->password;
    user->password = nullptr;
    if (!AudSaveUsers()) {
        user->password = previous;
        ModuleTrace(18, 0, TRACE_ALWAYS, "Failed to serialize user list to disk");
        return 0;
    }
    freeSecret(&previous);
    return 1;
}

/* AudRemoveNotificationsForEvent - the entries of the event out of every user's profile */
int32_t AudRemoveNotificationsForEvent(const char* eventClass, const char* name) {
    bool removed = false;
    for (ListNodeO* node = gUsers != nullptr ? gUsers->first : nullptr; node != nullptr; node = node->next) {
        auto* user = static_cast<AudUserO*>(node->item);
        auto* list = ObjCheckType(user, AUD_USER_MAGIC) ? static_cast<ListO*>(user->notifications) : nullptr;
        if (!ObjCheckType(list, LIST_MAGIC))
            continue;
        for (ListNodeO* item = list->first; item != nullptr;) {
            ListNodeO* next = item->next;
            auto* entry = static_cast<AudEventNotificationO*>(item->item);
            if (ObjCheckType(entry, AUD_EVENT_NOTIFICATION_MAGIC) && eventClass != nullptr &&
                name != nullptr && entry->eventClass != nullptr && entry->name != nullptr &&
                StrCompare(entry->eventClass, eventClass) == 0 && StrCompare(entry->name, name) == 0) {
                ListRemoveItem(item);
                removed = true;
            }
            item = next;
        }
    }
    if (removed && !AudSaveUsers())
        ModuleTrace(17, 0, TRACE_ALWAYS, "Failed to write user list to disk");
    return 1;
}

} /* extern "C" */

/* AudForEachUser - the records of the list in order */
/* GetUserNotifysInfo - one REP_NOTIFY_INFO per entry of every user's profile, users in list
 * order */
int32_t GetUserNotifysInfo(ListO** out) {
    if (out == nullptr)
        return 0;
    ScopedObject<ListO> rows(ListNewFromPool(REP_NOTIFY_INFO_MAGIC, MemGetDefaultPoolId()));
    *out = nullptr;
    if (rows.p == nullptr) {
        ModuleTrace(17, 0, TRACE_ALWAYS, "GetNotifysInfo(): list creation failed");
        return 0;
    }
    for (ListNodeO* u = gUsers != nullptr ? gUsers->first : nullptr; u != nullptr; u = u->next) {
        auto* user = static_cast<AudUserO*>(u->item);
        auto* list = ObjCheckType(user, AUD_USER_MAGIC) ? static_cast<ListO*>(user->notifications) : nullptr;
        for (ListNodeO* n = ObjCheckType(list, LIST_MAGIC) ? list->first : nullptr; n != nullptr;
             n = n->next) {
            auto* entry = static_cast<AudEventNotificationO*>(n->item);
            if (!ObjCheckType(entry, AUD_EVENT_NOTIFICATION_MAGIC))
                continue;
            ScopedObject<RepNotifyInfoO> info(
                make<RepNotifyInfoO>(REP_NOTIFY_INFO_MAGIC, REP_NOTIFY_INFO_FORMAT));
            if (info.p == nullptr) {
                ModuleTrace(18, 0, TRACE_ALWAYS, "GetUserNotifysInfo(): obj creation failed");
                return 0;
            }
            auto* method = static_cast<NotMethodInfoO*>(entry->method);
            info.p->global = 0;
            info.p->uid = user->uid;
            info.p->eventClass = copy(entry->eventClass);
            info.p->name = copy(entry->name);
            info.p->method = copy(ObjCheckType(method, NOT_METHOD_INFO_MAGIC) ? method->name : nullptr);
            if (entry->methodData != nullptr)
                ObjIncRefCount(entry->methodData);
            info.p->variables = entry->methodData;
            ListAddLastItem(rows.p, info.p);
        }
    }
    *out = rows.take();
    return 1;
}

void AudForEachUser(const std::function<void(AudUserO*)>& visit) {
    for (ListNodeO* node = gUsers != nullptr ? gUsers->first : nullptr; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, AUD_USER_MAGIC))
            visit(static_cast<AudUserO*>(node->item));
}
