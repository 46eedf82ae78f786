/*
 * NAME
 *      ndmpcam - SCSI device handles reached through an NDMP server
 *
 * SYNOPSIS
 *      int32_t ScsiOpen(ScsiFdO* handle);
 *      int32_t ScsiOpenWithIdentification(ScsiFdO* handle, ListO* identification);
 *      int32_t ScsiClose(ScsiFdO* handle);
 *      void    ScsiScanDevices(ScsiReportT report, void* user);
 *      int32_t ScsiCamCmdGeneric(ScsiFdO* handle, ScsiCmdO* command);
 *      int32_t ScsiCamCmdTapeV2(ScsiFdO* handle, ScsiCmdO* command);
 *      int32_t ScsiCamCmdTapeV4(ScsiFdO* handle, ScsiCmdO* command);
 *      int32_t NdmpCamCheckTape(ScsiFdO* handle, int32_t readWrite);
 *      void    NdmpCamCloseChannel(void);
 *      NdmpChannelO* NdmpCamGetChannel(ScsiFdO* handle);
 *      int32_t NdmpCamSetWritten(ScsiFdO* handle);
 *      int32_t NdmpCamTraceTapeState(NdmpTapeGetStateReplyO** out, NdmpChannelO* channel, const char* label);
 *
 * DESCRIPTION
 *      The programs that drive tapes and robots on an NDMP server link this module, whose
 *      four Scsi* functions take the place of the SCSI library's of the same names. Device
 *      addresses are "Tape SERVER:DEVICE" and "Device SERVER:DEVICE", SERVER a stanza of
 *      ndmp.cfg. The process has one NDMP connection (made by the first open, shared by
 *      every handle) and 48 internal descriptors; a handle's descriptor is its index.
 *      Robots pass every command through NDMP_SCSI_EXECUTE_CDB; tapes carry data and
 *      motion commands with NDMP TAPE requests and report their outcome as SCSI status and
 *      sense (ndmpcamtape.cpp), everything else through NDMP_TAPE_EXECUTE_CDB. A tape whose
 *      server refuses pass-through is made dumb: its INQUIRY is then answered here.
 *
 * DIAGNOSTICS
 *      Opens return 0 or 257; transports return 0 when the command was carried (status and
 *      sense in the command) and 257 when not. An address on another server than the one
 *      the process is connected to is refused. Loss of the connection ends the process.
 */
#ifndef HV_DEVICEMANAGER_NDMPCAM_H
#define HV_DEVICEMANAGER_NDMPCAM_H

#include <stdint.h>

#include "core/list.h"
#include "ndmp/ndmp.h"
#include "scsi/scsicmd.h"
#include "scsi/scsiopen.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NDMPCAM_FDS 48

/* The incremental-backup extension class and its messages. */
#define NDMP_INCR_CLASS 0x2100
#define NDMP_INCR_VERSION 2
#define NDMP_INCR_NOTIFY_DIR_START 0x21000100
#define NDMP_INCR_DIR_LIST 0x21000101
#define NDMP_INCR_BACKUP_INDEX 0x21000102

/* NDMP_INCR_DIR_LIST_REQUEST "o;o;i;" */
typedef struct NdmpIncrDirListRequestO {
    ListO* names; /* of NDMP_FILE_NAME */
    ListO* files; /* of NDMP_FILE */
    uint32_t flags;
} NdmpIncrDirListRequestO;

/* NDMP_INCR_NOTIFY_DIR_START_POST "o;i;" */
typedef struct NdmpIncrNotifyDirStartPostO {
    ListO* names; /* of NDMP_FILE_NAME */
    uint32_t node;
} NdmpIncrNotifyDirStartPostO;

/* NDMP_INCR_BACKUP_INDEX_REQUEST "i;i;n32768;" */
typedef struct NdmpIncrBackupIndexRequestO {
    uint32_t index;
    int32_t length;
    uint8_t data[32768];
} NdmpIncrBackupIndexRequestO;

int32_t ScsiCamCmdGeneric(ScsiFdO* handle, ScsiCmdO* command);
int32_t ScsiCamCmdTapeV2(ScsiFdO* handle, ScsiCmdO* command);
int32_t ScsiCamCmdTapeV4(ScsiFdO* handle, ScsiCmdO* command);
int32_t NdmpCamCheckTape(ScsiFdO* handle, int32_t readWrite);
void NdmpCamCloseChannel(void);
NdmpChannelO* NdmpCamGetChannel(ScsiFdO* handle);
int32_t NdmpCamSetWritten(ScsiFdO* handle);
int32_t NdmpCamTraceTapeState(NdmpTapeGetStateReplyO** out, NdmpChannelO* channel, const char* label);

/* The process's connection (null while there is none) and the session it was made in. */
NdmpChannelO* NdmpCamChannel(void);
NdmpO* NdmpCamSession(void);

#ifdef __cplusplus
}
#endif

#endif
