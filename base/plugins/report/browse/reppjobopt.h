/*
 * NAME
 *      reppjobopt - report job options and completion events for the GUI's job editor
 *
 * SYNOPSIS
 *      int32_t RepPMakeJobOptionsScreens(ListO** screens, int32_t condition);
 *      int32_t RepPJobOptionsScreensWithEvents(ListO** screens, ListO* instances);
 *      int32_t RepPBuildJobOptionsScreen(PlgScreenO** screen, ListO* events, ListO* instances);
 *      void    RepPUpdateEventsCombo(PlgScreenO* screen, int32_t tag, ListO* events);
 *      int32_t RepPRegisterEvent(const char* name, const char* eventClass, const char* description);
 *      int32_t RepPGetJobOptions(MsgMessageO* message, void* cookie);
 *      int32_t RepPUpdateJobOptions(MsgMessageO* message, void* cookie);
 *      int32_t RepPPreSubmitJobCheck(MsgMessageO* message, void* cookie);
 *      int32_t RepPEditFilterComponent(MsgMessageO* message, void* cookie);
 *      int32_t RepPEditFilterComponentCallback(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      The job options screen (options screen kind 3) offers the events of the auditor's
 *      class "Report Job" for completion (tag 36), failure (37) and a met condition (38),
 *      and the switches "Keep filtered out records" (39), "Conditions of all components
 *      must be met to raise an event" (40) and "Run as condition check" (41).
 *
 *      The pre-submit check registers the three chosen event names in that class, in that
 *      order; an empty name means no event, a name already registered is no error.
 */
#ifndef HV_PLUGINS_REPORT_REPPJOBOPT_H
#define HV_PLUGINS_REPORT_REPPJOBOPT_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "messages/msgrepp.h"
#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REPP_PRE_SUBMIT_JOB_CHECK_REPLY "b;s;b;o;" */
typedef struct ReppPreSubmitJobCheckReplyO {
    int32_t success;     /* b */
    char* error;         /* s */
    int32_t asCondition; /* b: the "Run as condition check" value */
    void* reserved;      /* o */
} ReppPreSubmitJobCheckReplyO;


int32_t RepPMakeJobOptionsScreens(ListO** screens, int32_t condition);
int32_t RepPJobOptionsScreensWithEvents(ListO** screens, ListO* instances);
int32_t RepPBuildJobOptionsScreen(PlgScreenO** screen, ListO* events, ListO* instances);
void RepPUpdateEventsCombo(PlgScreenO* screen, int32_t tag, ListO* events);
int32_t RepPRegisterEvent(const char* name, const char* eventClass, const char* description);
int32_t RepPGetJobOptions(MsgMessageO* message, void* cookie);
int32_t RepPUpdateJobOptions(MsgMessageO* message, void* cookie);
int32_t RepPPreSubmitJobCheck(MsgMessageO* message, void* cookie);
int32_t RepPEditFilterComponent(MsgMessageO* message, void* cookie);
int32_t RepPEditFilterComponentCallback(MsgMessageO* message, void* cookie);

#ifdef __cplusplus
}
#endif

#endif
