/*
 * NAME
 *      hvrparams - the report tool's parameters: the template chosen, the session with the
 *      server's "Reports Producer", the report's parameter set and the tool's own parameters
 *
 * SYNOPSIS
 *      int32_t HvrGatherParams(RepParamsO** params, HvReportParamsO** tool, MsgAddressO** channel,
 *                              int argc, char** argv);
 *      int32_t HvrLocalServer(char** server, const char* given);
 *      int32_t HvrOpenSession(MsgAddressO** channel, char** error, const char* server);
 *      int32_t HvrAsk(MsgMessageO** reply, MsgAddressO* channel, int32_t type, void* body,
 *                     int32_t replyType, int32_t seconds);
 *      T*      HvrNewBody<T>(uint32_t magic, const char* format);
 *
 * DESCRIPTION
 *      HvrGatherParams takes the template (local file, stored template or the class's
 *      default one, in that precedence), opens the session, checks the output type against
 *      the server's types and fills the parameter set: the template's values first, the
 *      command line's over them, and the wildcard format "*" of plain text expanded into
 *      every field of the class. Each failure prints its text; the result is then 0 and
 *      nothing is given back. On success the caller owns the three objects.
 *
 *      HvrLocalServer gives the named server, else this machine's name when configure.cfg
 *      [Details] "Server" is true; 0 when there is neither. HvrOpenSession opens a session
 *      of type 5. HvrAsk sends the request on the channel and waits the seconds (below 1:
 *      without limit) for the reply of its type; the channel going down ends the wait. It
 *      gives 1 with the reply, 0 when none came.
 *
 *      HVREPORT_PARAMS "s;b;s;s;s;s;s;s;": output directory; append; overall header name and
 *      text; overall footer name and text; report name; title.
 *
 * DIAGNOSTICS
 *      Trace tag HVRPARAMS.
 */
#ifndef HV_UI_CLI_HVREPORT_HVRPARAMS_H
#define HV_UI_CLI_HVREPORT_HVRPARAMS_H

#include <stdint.h>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "reports/repparams.h"

typedef struct HvReportParamsO {
    char* outputDir;         /* s: null for standard output */
    int32_t append;          /* b */
    char* overallHeaderName; /* s */
    char* overallHeaderText; /* s */
    char* overallFooterName; /* s */
    char* overallFooterText; /* s */
    char* reportName;        /* s */
    char* title;             /* s */
} HvReportParamsO;

/* The time limit of every request but the generation's. */
#define HVR_REQUEST_SECONDS 30

int32_t HvrGatherParams(RepParamsO** params, HvReportParamsO** tool, MsgAddressO** channel, int argc,
                        char** argv);
int32_t HvrLocalServer(char** server, const char* given);
int32_t HvrOpenSession(MsgAddressO** channel, char** error, const char* server);
int32_t HvrAsk(MsgMessageO** reply, MsgAddressO* channel, int32_t type, void* body, int32_t replyType,
               int32_t seconds);

/* HvrNewBody - a new request body of the kind, or null */
template <typename T> T* HvrNewBody(uint32_t magic, const char* format) {
    T* body = nullptr;
    return ObjCreate(&body, T, magic, format, MemGetDefaultPoolId()) == 1 ? body : nullptr;
}

#endif
