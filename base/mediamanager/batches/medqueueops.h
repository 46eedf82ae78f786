/*
 * NAME
 *      medqueueops - the media request queue as the operator sees it: its list (21), one
 *      request's status (70), hold (72), release (73) and priority (74)
 *
 * SYNOPSIS
 *      void    MedMethodDisplayMediaRequests(MsgMessageO* message, MedMgrDoActionO* action);   21
 *      void    MedMethodDoActionRequestStatus(MsgMessageO* message, MedMgrDoActionO* action);  70
 *      void    MedMethodDoActionHoldRequest(MsgMessageO* message, MedMgrDoActionO* action);    72
 *      void    MedMethodDoActionUnholdRequest(MsgMessageO* message, MedMgrDoActionO* action);  73
 *      void    MedMethodDoActionSetPriority(MsgMessageO* message, MedMgrDoActionO* action);    74
 *      int32_t MedMethodSetPriorityCallback(MedMgrCallbackArgsT* args);
 *      GuiTreeDataO* NewNodeFromMedReq(ListNodeO* node);
 *      int32_t MedMethodRequestHasId(const void* number, const void* request);
 *
 * DESCRIPTION
 *      A request node (type 1005300) reads "Backup Request 12 for job 34, Priority 30,
 *      Status Queued"; its state is 1 while the request is on hold and its item id the
 *      request number as an OBJ_INTEGER. Every action finds its request again by that
 *      number: one that left the queue answers "Media request no longer present".
 *
 *      Hold takes any waiting request to "On Hold" (11); a held request keeps its place
 *      and still expires, but is not served. Release puts it back to "Queued" (1). A new
 *      priority re-inserts the request where the number puts it (0, "Background", at the
 *      end); a number outside 0 to 100 is taken as the nearer end. Each change moves the
 *      queue's change count on and is posted to "mediarequests" ("On hold", "Off hold",
 *      "Priority increased", "Priority decreased").
 *
 *      Action 70 needs "VIEW_MEDIA_REQUESTS", 72 to 74 "MANAGE_MEDIA_REQUESTS".
 */
#ifndef HV_MEDIAMANAGER_MEDQUEUEOPS_H
#define HV_MEDIAMANAGER_MEDQUEUEOPS_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "medmethod.h"
#include "medmgr.h"
#include "plugin/plgpath.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { MEDQUEUE_TYPE_REQUEST = 1005300, MEDQUEUE_TAG_PRIORITY = 22 };

void MedMethodDisplayMediaRequests(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodDoActionRequestStatus(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodDoActionHoldRequest(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodDoActionUnholdRequest(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodDoActionSetPriority(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMethodSetPriorityCallback(MedMgrCallbackArgsT* args);
GuiTreeDataO* NewNodeFromMedReq(ListNodeO* node);
int32_t MedMethodRequestHasId(const void* number, const void* request);

#ifdef __cplusplus
}
#endif

#endif
