/*
 * NAME
 *      medreuse - the operator's re-use, delete and blank of one medium, each asked first
 *
 * SYNOPSIS
 *      void    MedMethodReuseMedia(MsgMessageO* message, MedMgrDoActionO* action);         4
 *      void    MedMethodReuseByMid(MsgMessageO* message, MedMgrDoActionO* action);        53
 *      void    MedMethodDeleteByMid(MsgMessageO* message, MedMgrDoActionO* action);       52
 *      void    MedMethodBlankMedia(MsgMessageO* message, MedMgrDoActionO* action);         5
 *      void    MedMethodBlankMediaByMid(MsgMessageO* message, MedMgrDoActionO* action); 108
 *      int32_t MedMethodConfirmBlankMedia(const char** text, const char* title,
 *                                         MedMgrDoActionO* action, MsgMessageO* message,
 *                                         TreeNodeO* media);
 *      int32_t MedMethodReuseMediaCallback(MedMgrCallbackArgsT* args);
 *      int32_t MedMethodReuseByMidCallback(MedMgrCallbackArgsT* args);
 *      int32_t MedMethodDeleteByMidCallback(MedMgrCallbackArgsT* args);
 *      int32_t MedMethodBlankMediaCallback(MedMgrCallbackArgsT* args);
 *
 * DESCRIPTION
 *      Each handler checks the privilege and the medium, gives a medium of the device tree
 *      the user lock (-2) while the operator is asked, and sends the confirmation; its
 *      callback acts on OK and always gives the lock back. Re-use retires every backup with
 *      data on the medium; delete removes the Media record of a medium in no library; blank
 *      queues a Blank request and leaves the blank lock (-4) for the queue.
 *
 *      WORM media are never re-used: by media id the Media record's type decides, so an
 *      offline WORM medium is refused too. A user re-uses or deletes only media of the
 *      groups he may act on. A medium that came online between a delete by media id and
 *      its answer is not deleted.
 *
 *      KIND                   FORMAT   FIELDS
 *      MEDMGR_BLANK_REQUEST   o;o;     media node, notify origin or null
 *      MEDMGR_BLANK_INFO      o;       media node
 */
#ifndef HV_MEDIAMANAGER_MEDREUSE_H
#define HV_MEDIAMANAGER_MEDREUSE_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"
#include "medmethod.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MEDMGR_BLANK_REQUEST "o;o;": the details of a queued blank; the first field is the media node. */
typedef struct MedMgrBlankRequestO {
    void* media;  /* o: TREENODE reference */
    void* notify; /* o: MEDMGR_NOTIFY_ORIGIN or null */
} MedMgrBlankRequestO;

/* MEDMGR_BLANK_INFO "o;" */
typedef struct MedMgrBlankInfoO {
    void* media; /* o: TREENODE reference */
} MedMgrBlankInfoO;

void MedMethodReuseMedia(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodReuseByMid(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodDeleteByMid(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodBlankMedia(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodBlankMediaByMid(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMethodConfirmBlankMedia(const char** text, const char* title, MedMgrDoActionO* action,
                                   MsgMessageO* message, TreeNodeO* media);
int32_t MedMethodReuseMediaCallback(MedMgrCallbackArgsT* args);
int32_t MedMethodReuseByMidCallback(MedMgrCallbackArgsT* args);
int32_t MedMethodDeleteByMidCallback(MedMgrCallbackArgsT* args);
int32_t MedMethodBlankMediaCallback(MedMgrCallbackArgsT* args);

#ifdef __cplusplus
}
#endif

#endif
