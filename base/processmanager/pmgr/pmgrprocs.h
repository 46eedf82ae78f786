/*
 * NAME
 *      pmgrprocs.h - what the process files of hvpmgr share among themselves
 *
 * SYNOPSIS
 *      pmgrspawn.cpp   PmgrAddDeathNotify
 *      pmgrtask.cpp    PmgrAnswerPendingRequest, PmgrTaskRequestFromBody,
 *                      PmgrCheckRemoteRequest
 *      pmgrclient.cpp  PmgrLogLocaleToAllServers (through util.h UtilLogToAllServers)
 *
 * DESCRIPTION
 *      The process manager's message bodies are in messages/pmgr.h; MSG_IPC_CONNECT is
 *      MsgIpcConnectO of msgsend.h.
 */
#ifndef HV_PROCESSMANAGER_PMGRPROCS_H
#define HV_PROCESSMANAGER_PMGRPROCS_H

#include <stdint.h>

#include <string>

#include "pmgr.h"

extern "C" {

/* Log ids and levels of the process manager's notices. */
#define PMGR_LEVEL_BACKGROUND 16
#define PMGR_LEVEL_INFORMATION 32
#define PMGR_LEVEL_WARNING 80
#define PMGR_LEVEL_ERROR 96

/* The agent interface: skips the cookie check for services configured as agents. */
#define PMGR_INTERFACE_AGENT 17

/* ---- pmgrspawn.cpp ---- */
/* PmgrBodyHasFormat - the object's kind has exactly this field format */
int32_t PmgrBodyHasFormat(const void* object, const char* format);
/* PmgrAddDeathNotify - adds the address to the record's death-notify list (no duplicates) */
int32_t PmgrAddDeathNotify(PmgrProcControlT* record, MsgAddressO* address);

/* ---- pmgrtask.cpp ---- */
/* PmgrAnswerPendingRequest - answers and forgets the task request that started the record */
void PmgrAnswerPendingRequest(PmgrProcControlT* record);
/* PmgrTaskRequestFromBody - the body as an extended task request (the old kind converted);
 * one reference for the caller, or null when the body is neither kind */
PmgrGiveServiceATaskExtO* PmgrTaskRequestFromBody(void* body);
/* PmgrCheckRemoteRequest - the security check of a task applied to another request: 1 when
 * the message is local, or its credentials (a task request carried in the body) pass */
int32_t PmgrCheckRemoteRequest(MsgMessageO* message, void* credentials, const char* what);
/* PmgrSecurityReset - forgets the counted password failures (tests of one process) */
void PmgrSecurityReset(void);

/* ---- pmgrclient.cpp ---- */
/* PmgrLogLocaleToAllServers - the catalogue text (default, id) formatted with the
 * arguments, to every server */
void PmgrLogLocaleToAllServers(int32_t level, int32_t textId, const char* dflt, ...)
    __attribute__((format(printf, 3, 4)));
} /* extern "C" */

/* PmgrYesNo - a flag as the traces show it */
inline const char* PmgrYesNo(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

/* PmgrRequesterMachine - the machine a message came from (the sender behind a channel);
 * "" when none is known */
std::string PmgrRequesterMachine(const MsgMessageO* message);

#endif
