/*
 * NAME
 *      repprunnow - running a report job at once from the GUI's browse session
 *
 * SYNOPSIS
 *      int32_t RepPRunJobNow(MsgMessageO* message, void* cookie);
 *      int32_t RepPGetInteractiveValues(char** title, ListO** filters, int32_t* cancelled,
 *                                       int32_t jobId, MsgAddressO* gui);
 *      int32_t RepPGetInteractiveExpressions(ListO** expressions, TreeO** tree, RepTemplateO* tmpl,
 *                                            const char* parameter, ListO* fields);
 *      int32_t RepPMakeInteractiveValuesScreen(PlgScreenO** screen, ListO* values);
 *      int32_t RepPAddInteractiveRows(int32_t* tag, int32_t parent, PlgScreenO* screen,
 *                                     ListO* expressions, ListO* fields, ListO* seen);
 *      int32_t RepPRunInteractiveValuesScreen(int32_t* cancelled, PlgScreenO* screen,
 *                                             MsgAddressO* gui, ListO* values);
 *      int32_t RepPGetInteractiveValuesFromScreen(char** error, int32_t* usersError, ListO* values,
 *                                                 PluginScreenCallbackO* callback);
 *      int32_t RepPGetListValuesFromScreen(int32_t* row, int32_t* usersError, ListO* expressions,
 *                                          PluginScreenCallbackO* callback, ListO* seen);
 *      int32_t RepPMakeAlternativeFilters(ListO** filters, ListO* values);
 *      int32_t RepPReplaceInteractiveExpressions(TreeO* tree, ListO* expressions);
 *      int32_t RepPSchedRunNowReplyHandler(MsgMessageO* message, void* context);
 *      int32_t RepPRunNowEventHandler(MsgMessageO* message, void* context);
 *      void    RepPSendRunJobReply(ReppRunJobContextO* context, int32_t success, int32_t html,
 *                                  const char* directory, const char* error);
 *
 * DESCRIPTION
 *      The GUI asks for a job of the scheduler to run now. Values of the job's interactive
 *      filter expressions are asked on a screen first and go to the job as replacement
 *      filter texts, one REPP_ALTERNATIVE_FILTERS per component in the job's order; a
 *      component whose class or fields cannot be read keeps an empty entry, so that the
 *      entries of the later components stay with their components.
 *
 *      When the GUI wants the output, a temporary completion event is registered for the
 *      run, and the request is answered when the report job raises it (its output copied to
 *      the GUI's machine and deleted here when that is another machine) or when the
 *      scheduler's "Job finished" event for the job comes first. Each pending request has
 *      its own context and handler registrations; the scheduler's reply and the events are
 *      taken by the request whose job id they carry, and passed on by the others.
 *
 *      Traces go under "REPPRUNJ".
 */
#ifndef HV_PLUGINS_REPORT_REPPRUNNOW_H
#define HV_PLUGINS_REPORT_REPPRUNNOW_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/tree.h"
#include "plugin/plgscreen.h"
#include "reports/reptemplate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REPP_RUN_JOB_REQUEST, format "i;s;b;o;". */
typedef struct ReppRunJobRequestO {
    int32_t jobId;        /* i */
    char* machine;        /* s: the GUI's machine */
    int32_t outputWanted; /* b */
    void* reserved;       /* o */
} ReppRunJobRequestO;

/* REPP_RUN_JOB_REPLY, format "b;b;s;b;s;s;o;". */
typedef struct ReppRunJobReplyO {
    int32_t success;   /* b */
    int32_t cancelled; /* b: the values screen was cancelled or closed */
    char* error;       /* s: null on success */
    int32_t html;      /* b */
    char* directory;   /* s: below reports/output; null without output */
    char* title;       /* s: the job's title */
    void* reserved;    /* o */
} ReppRunJobReplyO;

/* REPP_RUN_JOB_CONTEXT, format "o;s;s;i;s;b;o;": one pending request. */
typedef struct ReppRunJobContextO {
    MsgMessageO* request; /* o: held until the reply */
    char* eventName;      /* s: the temporary event, null without one */
    char* machine;        /* s: the GUI's machine */
    int32_t jobId;        /* i */
    char* title;          /* s */
    int32_t outputWanted; /* b */
    void* reserved;       /* o */
} ReppRunJobContextO;

/* REPP_INTERACTIVE_VALUES, format "s;o;o;o;o;o;o;o;o;": one component's expressions. */
typedef struct ReppInteractiveValuesO {
    char* niceName;  /* s: the template's nice name */
    ListO* fields;   /* o: the class's fields */
    ListO* lists[3]; /* o: include, exclude, condition expressions */
    TreeO* trees[3]; /* o: their filter trees, null for an empty filter */
    void* reserved;  /* o */
} ReppInteractiveValuesO;

/* REPP_INTERACTIVE_EXPRESSION, format "o;s;i;i;i;i;i;i;o;": one row of the values screen. */
typedef struct ReppInteractiveExpressionO {
    void* expression; /* o: REP_FILTER_EXPRESSION, overwritten with the entered values */
    char* fieldName;  /* s: nice name of its field */
    int32_t operatorTag, valueTag, stateTag, regexpTag, isStateTag, asAboveTag; /* i */
    void* reserved;                                                             /* o */
} ReppInteractiveExpressionO;

int32_t RepPRunJobNow(MsgMessageO* message, void* cookie);
int32_t RepPGetInteractiveValues(char** title, ListO** filters, int32_t* cancelled, int32_t jobId,
                                 MsgAddressO* gui);
int32_t RepPGetInteractiveExpressions(ListO** expressions, TreeO** tree, RepTemplateO* tmpl,
                                      const char* parameter, ListO* fields);
int32_t RepPMakeInteractiveValuesScreen(PlgScreenO** screen, ListO* values);
int32_t RepPAddInteractiveRows(int32_t* tag, int32_t parent, PlgScreenO* screen, ListO* expressions,
                               ListO* fields, ListO* seen);
int32_t RepPRunInteractiveValuesScreen(int32_t* cancelled, PlgScreenO* screen, MsgAddressO* gui,
                                       ListO* values);
int32_t RepPGetInteractiveValuesFromScreen(char** error, int32_t* usersError, ListO* values,
                                           PluginScreenCallbackO* callback);
int32_t RepPGetListValuesFromScreen(int32_t* row, int32_t* usersError, ListO* expressions,
                                    PluginScreenCallbackO* callback, ListO* seen);
int32_t RepPMakeAlternativeFilters(ListO** filters, ListO* values);
int32_t RepPReplaceInteractiveExpressions(TreeO* tree, ListO* expressions);
int32_t RepPSchedRunNowReplyHandler(MsgMessageO* message, void* context);
int32_t RepPRunNowEventHandler(MsgMessageO* message, void* context);
void RepPSendRunJobReply(ReppRunJobContextO* context, int32_t success, int32_t html, const char* directory,
                         const char* error);

#ifdef __cplusplus
}
#endif

#endif
