/*
 * NAME
 *      reppcli - the report command-line session: lists for the report tool and the
 *      generation of a report, written on the server and delivered to the tool's machine
 *
 * SYNOPSIS
 *      void    RepPCliSession(void* task);
 *      int32_t RepPCliGetOutputTypes(MsgMessageO* message, void* cookie);
 *      int32_t RepPCliGenerateReport(MsgMessageO* message, void* cookie);
 *      int32_t RepPCliGetTemplate(MsgMessageO* message, void* cookie);
 *      int32_t RepPCliGetClassFields(MsgMessageO* message, void* cookie);
 *      int32_t RepPCliGetFieldTypeInfo(MsgMessageO* message, void* cookie);
 *      int32_t RepPCliGetClassTemplate(MsgMessageO* message, void* cookie);
 *      int32_t RepPCliGetClasses(MsgMessageO* message, void* cookie);
 *      int32_t RepPCliGetTemplateList(MsgMessageO* message, void* cookie);
 *      int32_t RepPCliHeadFootFields(MsgMessageO* message, void* cookie);
 *      int32_t RepPCliInitOutputDir(char** directory, char** file, int32_t remote, int32_t html,
 *                                   const char* requested);
 *      int32_t RepPCliOutputOverallHeadFoot(const char* name, const char* text, const char* directory,
 *                                           const char* title, int32_t html, int32_t footer,
 *                                           ListO* fields, RepControlO* control);
 *      int32_t RepPCliMatchTemplateCB(const char* directory, const char* name, void* context);
 *
 * DESCRIPTION
 *      The command-line proxy gives the task (its requester is the proxy); the session says
 *      it is ready (CLI_PROCESS_READY_MSG), takes the proxy's channel within 30 seconds and
 *      serves the nine requests until the channel goes down. Every request needs the user's
 *      USER_ALLOWED_CLI_TOOLS and then VIEW_RUN_REPORTS, and every request is answered.
 *
 *      A requested output directory is one leaf name below the reports directory's
 *      "output", whether it exists (the output is added to it) or is made; any other name
 *      fails before anything is written. For another machine the output is made in a new
 *      "clireport" directory, transferred under the requested name (or its own) and removed
 *      here. A failed request removes only a directory it made itself.
 */
#ifndef HV_PLUGINS_REPORT_REPPCLI_H
#define HV_PLUGINS_REPORT_REPPCLI_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "reports/repcontrol.h"

#ifdef __cplusplus
extern "C" {
#endif

void RepPCliSession(void* task);
int32_t RepPCliGetOutputTypes(MsgMessageO* message, void* cookie);
int32_t RepPCliGenerateReport(MsgMessageO* message, void* cookie);
int32_t RepPCliGetTemplate(MsgMessageO* message, void* cookie);
int32_t RepPCliGetClassFields(MsgMessageO* message, void* cookie);
int32_t RepPCliGetFieldTypeInfo(MsgMessageO* message, void* cookie);
int32_t RepPCliGetClassTemplate(MsgMessageO* message, void* cookie);
int32_t RepPCliGetClasses(MsgMessageO* message, void* cookie);
int32_t RepPCliGetTemplateList(MsgMessageO* message, void* cookie);
int32_t RepPCliHeadFootFields(MsgMessageO* message, void* cookie);
int32_t RepPCliInitOutputDir(char** directory, char** file, int32_t remote, int32_t html,
                             const char* requested);
int32_t RepPCliOutputOverallHeadFoot(const char* name, const char* text, const char* directory,
                                     const char* title, int32_t html, int32_t footer, ListO* fields,
                                     RepControlO* control);
int32_t RepPCliMatchTemplateCB(const char* directory, const char* name, void* context);

#ifdef __cplusplus
}
#endif

#endif
