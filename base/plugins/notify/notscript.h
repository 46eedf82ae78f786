/*
 * NAME
 *      notscript - notification scripts: running one for an event, listing a directory of them
 *
 * SYNOPSIS
 *      int32_t NotRunNotification(const NotNotificationO* notification, MsgAddressO* requester);
 *      void    NotListScripts(const void* query, MsgAddressO* requester);
 *      int32_t NotGetTextBetweenMarkers(char** out, const char* file, const char* start,
 *                                       const char* end, int32_t multiLine);
 *      int32_t NotGetNumFromScript(int32_t* out, const char* file, const char* marker);
 *      int32_t NotIsScriptName(const char* name);
 *
 * DESCRIPTION
 *      The scripts directory is "scripts" under the home directory. NotRunNotification runs
 *      the script the notification names, below that directory, with the notification's
 *      variables and HVCONTEXT (the file holding the serialised event context) in its
 *      environment; the script is executed directly, never through a shell, and only when
 *      its real path lies inside the scripts directory. A variable whose name begins with
 *      "LD_" is never set: it would steer the loader of the script's interpreter. A script
 *      that cannot be run or exits non-zero is told to the local auditor as an operator
 *      message and logged (100424); the outcome goes to the requester when the notification
 *      asks for it. It gives 1 when the script ran and exited 0.
 *
 *      NotListScripts answers a NOT_METHOD_LIST_QUERY with NOT_METHOD_LIST_RESULTS_MSG on
 *      every path; a query that is not one is answered with success false.
 *
 *      A script file's name ends in ".sh" and holds ".sh" nowhere before that. Its display
 *      name stands between HVNAMESTART and HVNAMEEND, its comment between HVCOMMENTSTART and
 *      HVCOMMENTEND (following lines begin with "#", which is dropped; they are joined by
 *      newlines), and a catalogue number for the comment may follow HVCOMMENTID.
 *
 *      KIND                      FORMAT          BODY
 *      NOT_NOTIFICATION          s;o;o;b;i;o;    NotNotificationO
 *      NOT_ENV_VAR               s;s;i;b;o;      NotEnvVarO
 *      NOT_SCRIPT_EXITED         b;i;o;          NotScriptExitedO
 *      NOT_METHOD_LIST_QUERY     s;o;o;          NotMethodListQueryO
 *      NOT_METHOD_LIST_RESULTS   o;b;o;o;        NotMethodListResultsO
 *      NOT_METHOD_INFO           s;s;s;          NotMethodInfoO
 *      HV_OP_MSG_REQ             s;o;o;          HvOpMsgReqO
 *
 * DIAGNOSTICS
 *      Traced under "NOTSCRPT"; every failure is a trace line and, for a script that did not
 *      run or failed, an operator message and log record 100424.
 */
#ifndef HV_PLUGINS_NOTIFY_NOTSCRIPT_H
#define HV_PLUGINS_NOTIFY_NOTSCRIPT_H

#include <stdint.h>

#include "auditor/audnottree.h" /* NotMethodInfoO */
#include "core/list.h"
#include "core/msgbase.h"

extern "C" {

typedef struct NotNotificationO {
    char* script;        /* s: relative to the scripts directory */
    ListO* environment;  /* o: LIST of NOT_ENV_VAR */
    void* context;       /* o: the event's context object */
    int32_t replyWanted; /* b */
    int32_t replyValue;  /* i: echoed in the reply */
    void* extensions;    /* o */
} NotNotificationO;

typedef struct NotEnvVarO {
    char* name;       /* s */
    char* text;       /* s */
    int32_t number;   /* i */
    int32_t isNumber; /* b: the number is used, as decimal text */
    void* extensions; /* o */
} NotEnvVarO;

typedef struct NotScriptExitedO {
    int32_t success;    /* b: ran and exited 0 */
    int32_t replyValue; /* i */
    void* extensions;   /* o */
} NotScriptExitedO;

typedef struct NotMethodListQueryO {
    char* directory;  /* s: below the scripts directory, or null */
    void* context;    /* o: returned in the reply */
    void* extensions; /* o */
} NotMethodListQueryO;

typedef struct NotMethodListResultsO {
    void* context;    /* o: the query's */
    int32_t success;  /* b: the directory was scanned */
    ListO* methods;   /* o: LIST of NOT_METHOD_INFO */
    void* extensions; /* o */
} NotMethodListResultsO;

typedef struct HvOpMsgReqO {
    char* text;    /* s */
    void* object1; /* o */
    void* object2; /* o */
} HvOpMsgReqO;

int32_t NotRunNotification(const NotNotificationO* notification, MsgAddressO* requester);
void NotListScripts(const void* query, MsgAddressO* requester);
int32_t NotGetTextBetweenMarkers(char** out, const char* file, const char* start, const char* end,
                                 int32_t multiLine);
int32_t NotGetNumFromScript(int32_t* out, const char* file, const char* marker);
int32_t NotIsScriptName(const char* name);

} // extern "C"

#endif
