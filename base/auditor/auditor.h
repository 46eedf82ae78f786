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

#include "core/msgbase.h"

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

/* PLUGIN_DO_ACTION "i;i;o;o;i;o;o;b;i;": a GUI tree action. */
typedef struct AudDoActionO {
    int32_t field1;  /* i */
    int32_t field2;  /* i */
    void* qualifier; /* o: absent, or an OBJ_INTEGER holding a UID */
    void* version;   /* o: OBJ_INTEGER, the list version the GUI holds */
    int32_t action;  /* i: the action number */
    void* path;      /* o: LIST of PATH_COMPONENT to the selected node's parent */
    void* node;      /* o: GUI_TREE_DATA of the selected node */
    int32_t flag;    /* b */
    int32_t field9;  /* i */
} AudDoActionO;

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
void AudAuditPurgeCheck(void* cookie);
/* AudGetAuditFileName - the path of audit.bin; the caller frees it (MemFree); null on failure */
char* AudGetAuditFileName(void);
int32_t AudAuditPurgeByAge(void);
int32_t AudAuditPurgeBySize(void);

} /* extern "C" */

#endif
