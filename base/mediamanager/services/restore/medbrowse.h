/*
 * NAME
 *      medbrowse - the restore browse tree: clients, then plug-ins, backup sets or jobs, then
 *      backups, one level per request, and the registered placeholder plug-ins
 *
 * SYNOPSIS
 *      void MedMgrRestoreQueryViews(MsgMessageO* message);                     6222 -> 6223
 *      void MedMgrRestoreOpenTree(MedMgrDoActionO* action, MsgMessageO* message);    action 2
 *      void MedMgrRestoreExpandItem(MedMgrDoActionO* action, MsgMessageO* message);  action 30
 *      void MedMgrRegisterPlugin(MsgMessageO* message);                        6286
 *      void MedMgrUnregisterPlugin(MsgMessageO* message);                      6287
 *      int32_t MedMgrRestoreDoAction(MedMgrDoActionO* action, MsgMessageO* message);
 *
 * DESCRIPTION
 *      Every expansion reads the whole Backup table (and the registered placeholders before
 *      it). A listing is answered only for a request that came on a channel whose logon the
 *      auditor's client filter (4031) admits for the client: the top level lists the clients
 *      in the order of the auditor's answer; below it, a client the filter refuses gets no
 *      answer. A backup's state is 1, 2 (all its data on media in the device tree, asked for
 *      by the filter's check-online flag), 3 (index file missing) or 4 (index compressed or
 *      queued for compression). MedMgrRestoreDoAction hands the restore actions (2, 30, 80,
 *      81, 109, 110) of PLUGIN_DO_ACTION to their handlers and answers 0 for any other.
 *
 *      KIND                        FORMAT
 *      RESTORE_FILTER              i;i;b;i;      from, to (-1 open), check online, view
 *      RESTORE_VIEW                i;i;s;        view, 0, text
 *      BACKUP_LIST_ENTRY           u;o;i;        SessionId, item, Date
 *      MEDMGR_REGISTERED_PLUGIN    o;o;          placeholder Backup records (Id -1), empty
 *      MEDMGR_RESTORE_RUN_PLUGIN   b;b;b;i;i;o;  set server, server is this machine, field 4,
 *                                                node type, node state, empty
 *      MEDMGR_REGISTER_PLUGIN      s;i;b;b;i;i;  plug-in name, id, two flags, type, state
 *
 * DIAGNOSTICS
 *      Requests that cannot be served (not from a channel, the auditor failing or silent for
 *      10 seconds, an unknown view or a path of three names) are traced and not answered.
 */
#ifndef HV_MEDIAMANAGER_MEDBROWSE_H
#define HV_MEDIAMANAGER_MEDBROWSE_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/tree.h"
#include "devices/medmgrdatabase.h"
#include "medmgr.h"
#include "plugin/plgpath.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    MEDMGR_NODE_CLIENT = 2,
    MEDMGR_NODE_VIRTUAL_CLIENT = 3,
    MEDMGR_NODE_BACKUP = 1008001,
    MEDMGR_NODE_JOB = 1008002,
    MEDMGR_NODE_SET = 1008003
};

typedef struct RestoreFilterO {
    int32_t lFrom;        /* i: -1 open */
    int32_t lTo;          /* i: -1 open; the GUI gives the end of the chosen day */
    int32_t bCheckOnline; /* b */
    int32_t lView;        /* i: 1 plug-in, 2 backup set, 3 job */
} RestoreFilterO;

typedef struct RestoreViewO {
    int32_t lView;
    int32_t lZero;
    char* pszText;
} RestoreViewO;

typedef struct BackupListEntryO {
    UniqueT uSession;
    GuiTreeDataO* oItem;
    int32_t lDate;
} BackupListEntryO;

typedef struct MedMgrRegisteredPluginO {
    ListO* oPlaceholders; /* MEDMGR_BACKUP_RECORD with Id -1 */
    void* oSpare;
} MedMgrRegisteredPluginO;

typedef struct MedMgrRestoreRunPluginO {
    int32_t bSetServer;
    int32_t bServerIsThisMachine;
    int32_t bField4;
    int32_t lNodeType;
    int32_t lNodeState;
    void* oSpare;
} MedMgrRestoreRunPluginO;

typedef struct MedMgrRegisterPluginO {
    char* pszPlugin;
    int32_t lPluginId;
    int32_t bSetServer;
    int32_t bServerIsThisMachine;
    int32_t lNodeType;
    int32_t lNodeState;
} MedMgrRegisterPluginO;

void MedMgrRestoreQueryViews(MsgMessageO* message);
void MedMgrRestoreOpenTree(MedMgrDoActionO* action, MsgMessageO* message);
void MedMgrRestoreExpandItem(MedMgrDoActionO* action, MsgMessageO* message);
void MedMgrRestoreListClients(MedMgrDoActionO* action, MsgMessageO* message);
void MedMgrRestoreListForClient(MedMgrDoActionO* action, MsgMessageO* message);
int32_t MedMgrRestoreFilterRecord(MedMgrBackupRecordO* record, void* context);
int32_t MedMgrRestoreBackupIsOnline(MedMgrBackupRecordO* record, ListO* onlineMedia);
GuiTreeDataO* MedMgrRestoreNewTreeData(int32_t field4);
void MedMgrRestoreSetNodeInfo(GuiTreeDataO* item, MedMgrBackupRecordO* record, const char* client,
                              int32_t backupItem);
void MedMgrRegisterPlugin(MsgMessageO* message);
void MedMgrUnregisterPlugin(MsgMessageO* message);
int32_t MedMgrRestoreDoAction(MedMgrDoActionO* action, MsgMessageO* message);

#ifdef __cplusplus
}
#endif

#endif
