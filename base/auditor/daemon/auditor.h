/*
 * NAME
 *      auditor.h - private interface between the files of the auditor (hvavp)
 *
 * SYNOPSIS
 *      avp.cpp         command line, start-up, the handler table, main loop, clean-up
 *      avphandlers.cpp hello, tasks, GUI tree actions, events the auditor asked to be told of
 *      avptrust.cpp    trusted sources and screen callbacks
 *      audit.cpp       the audit trail (audit.bin): appends, start-of-day clean-up, purges,
 *                      its backup state
 *      avpbackup.cpp   the backup state of one store file, shared by every store
 *      avpusers.cpp    the user accounts and users.bin
 *      avplogon.cpp    logons, logon cookies, user-id requests and the session map
 *      avpprivs.cpp    privilege checks, the privilege catalogue and the presets
 *
 * DESCRIPTION
 *      One process, one thread, process id 8 on every server. Handlers have the wait
 *      loop's shape: 0 handled, 1 not this handler's (the next registration or the default
 *      handling gets it), 2 end the process. The handler table in avp.cpp registers them.
 *
 *      The audit trail's functions and the trust rule are kept in a library of their own
 *      (hvavpcore) that the program and its tests link.
 */
#ifndef HV_AUDITOR_AUDITOR_H
#define HV_AUDITOR_AUDITOR_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/unique.h"
#include "messages/msgaudadmin.h"
#include "messages/plgaction.h"

extern "C" {

/* AUD_SCREEN_CALLBACK "p;o;o;": one open screen waiting for the user's answer. */
typedef int32_t (*AudScreenRoutineT)(MsgMessageO* message, struct AudScreenCallbackO* record);
typedef struct AudScreenCallbackO {
    AudScreenRoutineT routine; /* p: returns 1 when the screen is finished */
    void* request;             /* o: the screen's context, one reference */
    MsgAddressO* source;       /* o: the process that asked for the screen */
} AudScreenCallbackO;

/* AUDIT "i;s;s;i;s;b;o;o;": one record of the audit trail. */
typedef struct AuditO {
    int32_t time;    /* i: seconds since 1970, server time where known */
    char* machine;   /* s: source machine */
    char* user;      /* s: account name */
    int32_t uid;     /* i: user id */
    char* operation; /* s: "LOGON" or a privilege name */
    int32_t granted; /* b */
    void* object;    /* o: caller's object, stored unchanged */
    void* spare;     /* o: null */
} AuditO;

/* PLUGIN_DO_ACTION: a GUI tree action; its qualifier is absent or an OBJ_INTEGER UID. */
typedef PluginDoActionO AudDoActionO;

/* One GUI action's routine; it sends its own replies. */
typedef void (*AudActionRoutineT)(AudDoActionO* action, MsgMessageO* message);

/* ---- avptrust.cpp ---- */
int32_t AudMsgIsFromTrustedSource(char** machineName, void** authorisation, MsgMessageO* message);
int32_t AudScreenCallbackHandler(MsgMessageO* message, void* cookie);

/* ---- avphandlers.cpp ---- */
int32_t AudHelloHandler(MsgMessageO* message, void* cookie);
int32_t AudTaskHandler(MsgMessageO* message, void* cookie);
int32_t AudInformOnEventHandler(MsgMessageO* message, void* cookie);
int32_t AudDoActionHandler(MsgMessageO* message, void* cookie);

/* ---- audit.cpp ---- */
int32_t AudAddAuditRecord(const char* operation, const char* user, int32_t uid, const char* machine,
                          int32_t granted, void* object);
int32_t AudAuditStartOfDay(void);
/* AudAuditSetBackupState - 1 when the state applied to audit.bin and audit.tmp */
int32_t AudAuditSetBackupState(int32_t state);

/* ---- avpbackup.cpp ---- */
int32_t AudBackupStateForFile(int32_t state, const char* file, const char* copy);
/* AudSetBackupState - the state applied to every store in turn; always 1, the code of the last
 * store that failed (0 when none did) in the error code */
int32_t AudSetBackupState(int32_t* errorCode, int32_t state);
int32_t AudStartBackupHandler(MsgMessageO* message, void* cookie);
int32_t AudFinishedBackupHandler(MsgMessageO* message, void* cookie);
int32_t AudStartRestoreHandler(MsgMessageO* message, void* cookie);
int32_t AudFinishedRestoreHandler(MsgMessageO* message, void* cookie);
void AudAuditPurgeCheck(void* cookie);
/* AudGetAuditFileName - the path of audit.bin; the caller frees it (MemFree); null on failure */
char* AudGetAuditFileName(void);
int32_t AudAuditPurgeByAge(void);
int32_t AudAuditPurgeBySize(void);

/* AUD_PRIVILEGE_SPEC: messages/msgaudadmin.h. */

/* AUD_USER: one account (field numbers in the comments). */
typedef struct AudUserO {
    void* privileges;        /* 0 o: LIST of AUD_PRIVILEGE_SPEC */
    void* privilegeMap;      /* 1 ol: OBJ_MAP of the same, by name; never stored */
    char* account;           /* 2 s: unique without regard to case */
    char* password;          /* 3 s: salted slow hash of the logon's password form, or null */
    int32_t uid;             /* 4 i */
    char* realName;          /* 5 s */
    char* email1;            /* 6 s */
    char* email2;            /* 7 s */
    char* email3;            /* 8 s */
    char* telephone;         /* 9 s */
    char* cellular;          /* 10 s */
    char* fax;               /* 11 s */
    char* pager;             /* 12 s */
    char* workstation;       /* 13 s */
    char* description;       /* 14 s */
    char* location;          /* 15 s */
    void* clientGroups;      /* 16 o: LIST of AUD_CLIENTGROUP_MEMBERSHIP */
    void* mediaGroups;       /* 17 o: LIST */
    int32_t allClientGroups; /* 18 b */
    int32_t allMediaGroups;  /* 19 b */
    int32_t allPrivileges;   /* 20 b */
    int32_t localAccessOnly; /* 21 b */
    int32_t mediaQuota;      /* 22 i */
    int32_t infiniteMedia;   /* 23 b */
    int32_t jobQuota;        /* 24 i */
    int32_t infiniteJobs;    /* 25 b */
    int32_t lastLogon;       /* 26 i: domain seconds, 0 = never */
    void* notifications;     /* 27 o: LIST of AUD_EVENT_NOTIFICATION */
    void* spare;             /* 28 o */
} AudUserO;

/* AUD_COOKIE "u;s;s;s;i;": one logon. */
typedef struct AudCookieO {
    UniqueT id;     /* u: 128 bits of it from the kernel's random source */
    char* account;  /* s: as the logon gave it */
    char* password; /* s: always null: nothing reads it */
    char* machine;  /* s: the logon machine */
    int32_t uid;    /* i */
} AudCookieO;

/* ---- avpusers.cpp ---- */
int32_t AudLoadUsers(void);
void AudUnloadUsers(void);
int32_t AudSaveUsers(void);
/* AudGetUsersFileName - the path of users.bin; the caller frees it (MemFree) */
char* AudGetUsersFileName(void);
int32_t AudAddUser(char** errorText, void* user);
void AudNewUser(void** user);
int32_t AudSetUserPassword(char** errorText, int32_t uid, const char* existing, const char* newPassword,
                           const char* confirm);
int32_t AudBuildPrivilegeMap(AudUserO* user);
int32_t AudEnsureUserAdminPrivilege(ListO* privileges);
/* AudFindUserByName, AudFindUserByUid - the record (borrowed) or null */
AudUserO* AudFindUserByName(const char* account);
AudUserO* AudFindUserByUid(int32_t uid);
/* AudUserPasswordMatches - does the logon's password form match the stored one; a stored
 * value of the old plain form that matches is replaced by its hash (not saved here) */
int32_t AudUserPasswordMatches(AudUserO* user, const char* given, int32_t* upgraded);
/* AudHashPassword - a new pool string: crypt's default method, a fresh salt; null on failure */
char* AudHashPassword(const char* text);
/* AudWriteStoreFile - the object serialised to the path through the safe rewrite, mode 0600
 * for a new file */
int32_t AudWriteStoreFile(const char* path, void* object);
/* the list version and the highest UID */
int32_t AudUsersListVersion(void);
int32_t AudUsersHighestUid(void);
int32_t AudUsersBackupState(int32_t state);
/* AudUsersListChanged - the list version raised by one */
void AudUsersListChanged(void);
/* AudRemoveUserByUid - the account removed, the version raised, the list saved; 0 when there
 * is no such account or the save failed */
int32_t AudRemoveUserByUid(int32_t uid);
/* AudResetUserPassword - the password blank and users.bin written at once */
int32_t AudResetUserPassword(int32_t uid);
/* AudRemoveNotificationsForEvent - every user's entries of exactly this class and name
 * (case-sensitive); saved once when any went; always 1 */
int32_t AudRemoveNotificationsForEvent(const char* eventClass, const char* name);
/* GetUserNotifysInfo - a new LIST of REP_NOTIFY_INFO: every user's notification entries */
int32_t GetUserNotifysInfo(ListO** out);

/* ---- avplogon.cpp ---- */
int32_t AudLogon(void* request, const char* machine, void** cookie);
int32_t AudCreateLogonCookie(void** cookie, const char* account, const char* password, const char* machine,
                             int32_t uid);
int32_t AudUserFromCookie(AudUserO** user, void* cookie);
/* AudCookieInList - the cookie of the list with the presented cookie's id (borrowed), or null */
AudCookieO* AudCookieInList(void* cookie);
int32_t AudUpdateSessionMap(int32_t uid, const UniqueT* sessionId);
int32_t AudFindSessionOwner(int32_t* uid, const UniqueT* sessionId);
char* AudGetSessionMapFileName(void);
int32_t AudSessionMapBackupState(int32_t state);
/* AudMsgIsLocal - sent by a process of this machine, not over a channel */
int32_t AudMsgIsLocal(MsgMessageO* message);
int32_t AudLogonHandler(MsgMessageO* message, void* cookie);
int32_t AudUserIdHandler(MsgMessageO* message, void* cookie);
int32_t AudRegisterSessionHandler(MsgMessageO* message, void* cookie);
int32_t AudRegisterSessionsHandler(MsgMessageO* message, void* cookie);
int32_t AudSessionOwnerHandler(MsgMessageO* message, void* cookie);

/* ---- avpprivs.cpp ---- */
int32_t AudGetChannelCookie(void** cookie, MsgMessageO* message);
int32_t AudCheckPrivilege(MsgMessageO* message, const char* privilege);
int32_t AudCheckPrivilegeForCookie(void* cookie, const char* privilege, const char* machine);
int32_t CheckPrivilegeForUID(int32_t uid, const char* privilege, const char* machine);
int32_t AudUserHasPrivilege(AudUserO* user, const char* privilege);
int32_t AudSavePrivPreset(const char* name, void* privileges);
char* AudGetPrivilegesFileName(void);
char* AudGetPresetsFileName(void);
/* AudReadPrivilegesFile - the catalogue as a new LIST of AUD_PRIVILEGE_SPEC; 0 when the file
 * does not open */
int32_t AudReadPrivilegesFile(ListO** out, const char* path);
int32_t AudPresetsBackupState(int32_t state);
int32_t AudGetPrivilegesHandler(MsgMessageO* message, void* cookie);
int32_t AudCheckPrivilegeHandler(MsgMessageO* message, void* cookie);
int32_t AudCheckPrivilegeForUidHandler(MsgMessageO* message, void* cookie);
int32_t AudGetPresetsHandler(MsgMessageO* message, void* cookie);
int32_t AudSavePresetHandler(MsgMessageO* message, void* cookie);
int32_t AudLoadPresetHandler(MsgMessageO* message, void* cookie);

} /* extern "C" */

#include <functional>
/* AudForEachUser - every user record, in list order */
void AudForEachUser(const std::function<void(AudUserO*)>& visit);

#endif
