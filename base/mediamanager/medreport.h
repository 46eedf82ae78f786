/*
 * NAME
 *      medreport - a backup's data report and its index actions: load, compress, uncompress
 *
 * SYNOPSIS
 *      void    MedMgrRestoreMediaReport(MedMgrDoActionO* action, MsgMessageO* message);        80
 *      void    MedMgrRestoreLoadIndexAction(MedMgrDoActionO* action, MsgMessageO* message);    81
 *      int32_t MedMgrRestoreLoadIndexCallback(MedMgrCallbackContextT* context);
 *      void    MedMgrRestoreCompressIndexAction(MedMgrDoActionO* action, MsgMessageO* message); 109
 *      void    MedMgrRestoreUncompressIndexAction(MedMgrDoActionO* action, MsgMessageO* message); 110
 *      int32_t MedMgrRestoreQueueIndexesForNode(MedMgrDoActionO* action, MsgMessageO* message,
 *                                               int32_t compress);
 *      int32_t MedMethodHandleScreenCallback(MsgMessageO* message);                  1711, 1723
 *      int32_t MedMethodCallCallback(MsgMessageO* message, void* title, void* text, void* entry,
 *                                    void* reply, TreeNodeO* changer);   (declared in medchgreply.h)
 *
 * DESCRIPTION
 *      Screens waiting for a GUI's answer are MEDMGR_CALLBACK records in goMedMgrCallbacks.
 *      MedMethodCallCallback calls a record's routine with the answer, or with none when the
 *      screen is withdrawn (its channel went down, its library went off line or opened its
 *      door: the context's closing flag is then set); an error the routine sets is shown to
 *      the GUI on a message screen. 1 when the screen is done and its record is to go.
 *      The report (a disposable screen, 1717) says how large the backup is, whether all its
 *      data is on media known to the database and online, which media hold which backup-wide
 *      ranges (data lines) and which hold its index. Load Index answers at once when the
 *      index file exists; otherwise it offers the media that hold the index and are in the
 *      device tree (1707) and, on OK, queues a "Load Index" media request (kind 6) whose
 *      details are a MEDMGR_LOAD_INDEX_REQUEST. Compress and uncompress queue work for the
 *      compressor; a backup node is answered with a tree update when the work is done (or
 *      at once when there is none to do), any other node queues every matching backup.
 *      Every failure is answered with a message screen naming the action.
 *
 *      KIND                             FORMAT
 *      MEDMGR_RESTORE_LOAD_INDEX_INFO   u;o;o;   BackupId, media ids, media map
 *      MEDMGR_LOAD_INDEX_REQUEST        u;o;i;   BackupId, media nodes, offline time
 */
#ifndef HV_MEDIAMANAGER_MEDREPORT_H
#define HV_MEDIAMANAGER_MEDREPORT_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/unique.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MedMgrRestoreLoadIndexInfoO {
    UniqueT uBackupId;
    ListO* oMediaIds; /* OBJ_UNIQUE, in the order offered */
    void* oMap;       /* MEDMGR_MID_MAP of those media */
} MedMgrRestoreLoadIndexInfoO;

typedef struct MedMgrLoadIndexRequestO {
    UniqueT uBackupId;
    ListO* oMedia;        /* TREENODEs of the chosen media */
    int32_t lOfflineTime; /* local time at which the loaded index goes offline again */
} MedMgrLoadIndexRequestO;

/* The call of a pending screen's function: what it is given and what it hands back. */
typedef struct MedMgrCallbackContextT {
    char* pszTitle;        /* out: title of an error screen (pool string) */
    char* pszError;        /* out: error text (pool string); null when there is none */
    void* oCallback;       /* the MEDMGR_CALLBACK record */
    MsgMessageO* oMessage; /* the GUI's answer */
    int32_t bClosing;
} MedMgrCallbackContextT;

/* MEDMGR_CALLBACK "p;o;o;o;i;" */
typedef int32_t (*MedMgrCallbackFunctionT)(MedMgrCallbackContextT* context);
typedef struct MedMgrCallbackO {
    MedMgrCallbackFunctionT function;
    MsgAddressO* oGui;
    MsgMessageO* oRequest;
    void* oContext;
    int32_t lSpare;
} MedMgrCallbackO;

void MedMgrRestoreMediaReport(MedMgrDoActionO* action, MsgMessageO* message);
void MedMgrRestoreLoadIndexAction(MedMgrDoActionO* action, MsgMessageO* message);
int32_t MedMgrRestoreLoadIndexCallback(MedMgrCallbackContextT* context);
void MedMgrRestoreCompressIndexAction(MedMgrDoActionO* action, MsgMessageO* message);
void MedMgrRestoreUncompressIndexAction(MedMgrDoActionO* action, MsgMessageO* message);
int32_t MedMgrRestoreQueueIndexesForNode(MedMgrDoActionO* action, MsgMessageO* message, int32_t compress);

/* A GUI's screen answer (1711, 1723) given to the routine of the pending screen it answers
 * (the callback whose GUI address, or whose request's channel, it came from); the callback
 * leaves the map when its routine says it is done. 0 when no screen waits for it. */
int32_t MedMethodHandleScreenCallback(MsgMessageO* message);

#ifdef __cplusplus
}
#endif

#endif
