/*
 * NAME
 *      schedsets - the named sets of the schedule database and the requests that read and
 *      change them
 *
 * SYNOPSIS
 *      int32_t     SchedGetSetList(MsgMessageO* message, void* cookie);             1416
 *      int32_t     SchedGetSet(MsgMessageO* message, void* cookie);                 1418
 *      int32_t     SchedAddSet(MsgMessageO* message, void* cookie);                 1420
 *      int32_t     SchedModifySet(MsgMessageO* message, void* cookie);              1422
 *      int32_t     SchedDeleteSet(MsgMessageO* message, void* cookie);              1424
 *      int32_t     SchedGetBackupSelectionSets(MsgMessageO* message, void* cookie); 1439
 *      int32_t     SchedCliSubmitSet(MsgMessageO* message, void* request);      1460 kind 19
 *      const char* SchedGetSetTypeTitle(const char* table);
 *      int32_t     SchedRegisterSetEvents(void* setData);
 *      int32_t     SchedGetPolicyReadyPlugins(ListO** out);
 *
 * DESCRIPTION
 *      Every handler sends exactly one reply on the next message number. Reading needs
 *      "VIEW_SETS" of the user logged on to the channel the request came on; changing needs
 *      "ADMINISTER_SETS"; the command-line submission needs "USER_ALLOWED_CLI_TOOLS" first.
 *      A set read (1418) off any channel is served to a process of this machine that did
 *      not come through a proxy: the job manager of a running job reads its sets so.
 *
 *      A listing keeps a selection set only when the user may access the client of every
 *      root node of its tree; when the auditor cannot say, the listing succeeds with no
 *      sets. A changed schedule set, by modify, add or command-line submission, moves the
 *      next runs of the jobs that use it.
 *
 *      SchedGetSetTypeTitle gives the catalogue text (not a copy) of a table's set kind.
 *      SchedRegisterSetEvents registers the user-defined events an ADVOPTIONS names; 0
 *      only for a null object. SchedGetPolicyReadyPlugins lists scheduler.cfg [Policy
 *      Permitted Plugins] "Names"; 0 when the stanza or key is missing.
 *
 *      KIND                                  FORMAT       FIELDS
 *      SCHED_GET_SET_LIST_REQUEST            i;s;         reference, table
 *      SCHED_GET_SET_LIST_REQUEST_V2         i;s;o;       reference, table, extensions
 *      SCHED_GET_SET_LIST_REPLY              i;b;s;s;o;   reference, success, text, table, records
 *      SCHED_DELETE_SET_REQUEST              i;s;s;       reference, table, set name
 *      SCHED_DELETE_SET_REPLY                i;b;s;       reference, success, text
 *      SET_SEARCH_DETAILS_EXTENSION          o;o;         what listings match, spare
 *      SCHED_POLICY_PERMITTED_SETS_EXTENSION i;o;         1: policy-ready sets only, spare
 *      SCHED_SET_REQUEST_AUTH_COOKIE_EXTENSION o;o;       the caller's logon, spare
 *      SCHED_BACKUP_SELECTION_SET_LIST_REPLY i;o;o;       reference, SCHED_BACKUP_SELECTION_SET_INFO list,
 * spare
 */
#ifndef HV_SCHEDULER_SCHEDSETS_H
#define HV_SCHEDULER_SCHEDSETS_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SchedGetSetListRequestO {
    int32_t reference; /* i */
    char* table;       /* s */
} SchedGetSetListRequestO;

/* The V2 request begins as the first one does. */
typedef struct SchedGetSetListRequestV2O {
    int32_t reference; /* i */
    char* table;       /* s */
    ListO* extension;  /* o: SET_SEARCH_DETAILS_EXTENSION, SCHED_POLICY_PERMITTED_SETS_EXTENSION */
} SchedGetSetListRequestV2O;

typedef struct SchedGetSetListReplyO {
    int32_t reference; /* i */
    int32_t success;   /* b */
    char* error;       /* s */
    char* table;       /* s */
    ListO* sets;       /* o: JOB_GUI_SET_RECORD in Name order */
} SchedGetSetListReplyO;

typedef struct SchedDeleteSetRequestO {
    int32_t reference; /* i */
    char* table;       /* s */
    char* name;        /* s */
} SchedDeleteSetRequestO;

typedef struct SchedDeleteSetReplyO {
    int32_t reference; /* i */
    int32_t success;   /* b */
    char* error;       /* s */
} SchedDeleteSetReplyO;

typedef struct SetSearchDetailsExtensionO {
    void* details; /* o */
    void* spare;   /* o */
} SetSearchDetailsExtensionO;

/* PLUGIN_TYPE_EXTENSION: the plug-in an options screen or a set belongs to. */
typedef struct PluginTypeExtensionO {
    char* name;  /* s: the plug-in's name */
    int32_t id;  /* i: the plug-in's id */
    void* spare; /* o: null */
} PluginTypeExtensionO;

typedef struct SchedPolicyPermittedSetsExtensionO {
    int32_t permitted; /* i: 1 for the policy-ready sets only */
    void* spare;       /* o */
} SchedPolicyPermittedSetsExtensionO;

typedef struct SchedSetRequestAuthCookieExtensionO {
    void* cookie; /* o: the caller's logon authorisation */
    void* spare;  /* o */
} SchedSetRequestAuthCookieExtensionO;

typedef struct SchedBackupSelectionSetListReplyO {
    int32_t reference; /* i */
    ListO* sets;       /* o: SCHED_BACKUP_SELECTION_SET_INFO */
    void* spare;       /* o */
} SchedBackupSelectionSetListReplyO;

int32_t SchedGetSetList(MsgMessageO* message, void* cookie);
int32_t SchedGetSet(MsgMessageO* message, void* cookie);
int32_t SchedAddSet(MsgMessageO* message, void* cookie);
int32_t SchedModifySet(MsgMessageO* message, void* cookie);
int32_t SchedDeleteSet(MsgMessageO* message, void* cookie);
int32_t SchedGetBackupSelectionSets(MsgMessageO* message, void* cookie);
int32_t SchedCliSubmitSet(MsgMessageO* message, void* request);
const char* SchedGetSetTypeTitle(const char* table);
int32_t SchedRegisterSetEvents(void* setData);
int32_t SchedGetPolicyReadyPlugins(ListO** out);

#ifdef __cplusplus
}
#endif

#endif
