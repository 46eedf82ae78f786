/*
 * NAME
 *      devscanround - one round of a device scan: every "Device" program of programs.cfg given a
 *      device search task, and the answers that finish its entry
 *
 * SYNOPSIS
 *      ListO*  DevScanDevicePrograms(void);
 *      int32_t DevScanGiveSearch(DevScanEntryT* entry, const char* program, void* search, int32_t index);
 *      int32_t DevScanEntryOf(DevScanEntryT* entries, int32_t count, const MsgAddressO* address);
 *      int32_t DevScanOnTaskReturn(DevScanEntryT* entries, int32_t count, MsgMessageO* message);
 *      int32_t DevScanOnProcessDied(DevScanEntryT* entries, int32_t count, MsgMessageO* message);
 *      int32_t DevScanOnConnect(DevScanEntryT* entries, int32_t count, MsgMessageO* message);
 *      int32_t DevScanOnConnected(DevScanEntryT* entries, int32_t count, MsgMessageO* message);
 *      int32_t DevScanOnListReturn(DevScanEntryT* entries, int32_t count, MsgMessageO* message);
 *      int32_t DevScanOnChannelDown(DevScanEntryT* entries, int32_t count, MsgMessageO* message);
 *      void    DevScanReleaseEntry(DevScanEntryT* entry);
 *
 * DESCRIPTION
 *      The device scan tool and the core plug-in ask the same programs the same way: the
 *      programs are the titles of the programs.cfg stanzas whose boolean "Device" is true, in
 *      file order; each gets a task on interface 45 with the search object and the index of
 *      its entry as task id, and is watched for its death once started, so that a program
 *      that dies before it answers does not hold the scan open. An entry is finished when its
 *      program could not be started, died, failed to connect or lost its channel, or sent
 *      its DEVMGR_GET_LIST_RETURN_MSG (whose body the entry keeps).
 *
 *      The On functions take one answer: they return the index of the entry it was for, or -1
 *      when it belongs to no entry of the table (the caller leaves it unhandled then). A
 *      channel that goes down is closed, whoever's it was.
 *
 * DIAGNOSTICS
 *      Traced under "DEVSCAN".
 */
#ifndef HV_PLUGIN_DEVSCANROUND_H
#define HV_PLUGIN_DEVSCANROUND_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One task given to a device program. */
typedef struct DevScanEntryT {
    MsgAddressO* process; /* the started program, from the task result */
    MsgAddressO* channel; /* the command channel it connected */
    void* reply;          /* the object of its DEVMGR_GET_LIST_RETURN_MSG */
    int32_t done;         /* no more waiting for this entry */
    int32_t library;      /* the task was the libraries search */
    char* program;        /* the programs.cfg stanza name */
} DevScanEntryT;

ListO* DevScanDevicePrograms(void);
int32_t DevScanGiveSearch(DevScanEntryT* entry, const char* program, void* search, int32_t index);
int32_t DevScanEntryOf(DevScanEntryT* entries, int32_t count, const MsgAddressO* address);
int32_t DevScanOnTaskReturn(DevScanEntryT* entries, int32_t count, MsgMessageO* message);
int32_t DevScanOnProcessDied(DevScanEntryT* entries, int32_t count, MsgMessageO* message);
int32_t DevScanOnConnect(DevScanEntryT* entries, int32_t count, MsgMessageO* message);
int32_t DevScanOnConnected(DevScanEntryT* entries, int32_t count, MsgMessageO* message);
int32_t DevScanOnListReturn(DevScanEntryT* entries, int32_t count, MsgMessageO* message);
int32_t DevScanOnChannelDown(DevScanEntryT* entries, int32_t count, MsgMessageO* message);
void DevScanReleaseEntry(DevScanEntryT* entry);

#ifdef __cplusplus
}
#endif

#endif
