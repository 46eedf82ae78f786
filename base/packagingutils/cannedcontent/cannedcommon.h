/*
 * NAME
 *      cannedcommon - the start and the reply wait shared by the canned content installers
 *
 * SYNOPSIS
 *      bool CannedStart(CannedTool* tool, int argc, char** argv, const char* name, const char* logFile);
 *      bool CannedAwaitReply(MsgMessageO** out, MsgAddressO* channel, int32_t type, int seconds);
 *
 * DESCRIPTION
 *      A numeric first argument is the instance the process manager gave: the tool joins
 *      with it and works quietly. Otherwise it joins as a process started outside and writes
 *      its banner ("<name> - <copyright line>") to standard output. Either way it logs as
 *      class "System" to the server's log daemon. CannedStart writes "Failed to initialise.
 *      Giving up." when the tool cannot join; the tool then ends with status 0.
 */
#ifndef HV_PACKAGINGUTILS_CANNEDCOMMON_H
#define HV_PACKAGINGUTILS_CANNEDCOMMON_H

#include <ctype.h>
#include <stdio.h>

#include "cli/clisession.h"
#include "core/context.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/timeout.h"

struct CannedTool {
    bool interactive = true;
};

/* CannedStart - join the machine as the process manager's instance or as an outside process */
inline bool CannedStart(CannedTool* tool, int argc, char** argv, const char* name, const char* logFile) {
    tool->interactive = true;
    if (argc > 1 && argv[1][0] != '\0') {
        tool->interactive = false;
        for (const char* c = argv[1]; *c != '\0'; c++)
            if (!isdigit(static_cast<unsigned char>(*c)))
                tool->interactive = true;
    }
    if (tool->interactive) {
        printf("%s - %s\n", name, CliGetCopyrightMessage());
        fflush(stdout);
    }
    ContextInitialize();
    int32_t ok =
        tool->interactive
            ? ProcInitializeTags(PROC_TAG_START, PROC_TAG_TRACE_FILE, logFile, PROC_TAG_TRACE_BASE_NAME, 1,
                                 PROC_TAG_TITLE, name, PROC_TAG_END)
            : ProcInitializeTags(PROC_TAG_START, PROC_TAG_TRACE_FILE, logFile, PROC_TAG_TRACE_BASE_NAME, 1,
                                 PROC_TAG_ID_TEXT, argv[1], PROC_TAG_TITLE, name, PROC_TAG_END);
    if (!ok) {
        fputs("Failed to initialise. Giving up.\n", stderr);
        return false;
    }
    LogSetClass("System");
    LogLocally();
    return true;
}

/* CannedAwaitReply - the next message of the type from the channel within the seconds */
inline bool CannedAwaitReply(MsgMessageO** out, MsgAddressO* channel, int32_t type, int seconds) {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    int32_t result = MsgWaitMessageWithTimeout(out, channel, type, limit);
    ObjRelease(&limit);
    return result == 1 && *out != nullptr;
}

#endif
