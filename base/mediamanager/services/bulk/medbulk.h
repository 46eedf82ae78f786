/*
 * NAME
 *      medbulk - the operator's blank of many media of one library in one request, and the
 *      bulk request record and time-out that bulk label and the silo volume screens share
 *
 * SYNOPSIS
 *      void    MedMethodBulkBlank(MsgMessageO* message, MedMgrDoActionO* action);          100
 *      int32_t MedMethodBulkBlankOpen(MsgMessageO* message, TreeNodeO* library);
 *      int32_t MedMethodBulkBlankCallback(MedMgrCallbackArgsT* args);
 *      void    MedMethodBulkTimeout(void* bulkInfo);
 *      int32_t MedMethodBulkNewInfo(MedMgrBulkInfoO** out, TreeNodeO* library, const char* word);
 *      int32_t MedMethodBulkStillListed(TreeNodeO** out, MedMgrBulkInfoO* info, void* entry);
 *      int32_t MedMethodBulkEnd(MedMgrBulkInfoO* info);
 *      void    MedMethodBulkFreeMedium(MedMgrItemO* item);
 *      void    MedMethodBlankableMedia(ListO* found, TreeNodeO* library);
 *      template <typename Sides> void MedBulkPlace(PlgScreenO* screen, int32_t id, Sides sides);
 *
 * DESCRIPTION
 *      MedMethodBulkBlank lists the library's media that may be blanked, gives each the user
 *      lock (-2) and shows one screen that asks for the master (or root) password and the
 *      word "BLANK". The answer queues one Blank request per chosen medium under the blank
 *      lock (-4) and gives the others back. The screen waits at most [Default] "Bulk Blank
 *      Timeout" seconds of mediamgr.cfg; then MedMethodBulkTimeout frees the media and the
 *      next answer on the channel gets "Bulk Blank Request Timed out".
 *
 *      MedMethodBulkBlankOpen is the part after the privilege and the library are checked:
 *      the media listed and held, the screen sent and the wait set; 1 when a screen went.
 *
 *      The screen key that the password box carries is made afresh for each screen from the
 *      kernel's random source and kept beside the pending record; neither it, the typed
 *      password nor the master password is traced or logged.
 *
 *      The answer's list box names media by position: entry n is the n-th listed medium.
 *      Media the answer's list does not reach are given back, so none stays held.
 *
 *      MedMethodBulkNewInfo makes the empty record of a bulk request (entries list empty,
 *      the library node kept as a plain pointer: it is compared, never followed).
 *      MedMethodBulkStillListed finds an entry's medium (an OBJ_UNIQUE item id or a
 *      MEDMGR_LABEL_ITEM) in the device tree under the record's library. MedMethodBulkEnd
 *      marks the record done, gives back every listed medium that still holds the user lock
 *      and removes the alarm, releasing the alarm's reference. MedMethodBulkFreeMedium gives
 *      one medium's user lock back and leaves any other lock alone; MedMethodBlankableMedia is
 *      the collector of the screen's list, for the command line's bulk blank; MedBulkPlace (C++) gives a
 *      screen item a position whose sides the caller sets.
 *
 *      KIND               FORMAT                                            FIELDS
 *      MEDMGR_BULK_INFO   o;b;b;o;s;s;s;s;s;s;s;i;i;b;b;b;b;b;b;b;b;p;s;   see MedMgrBulkInfoO
 *      MEDMGR_BLANKABLE   o;o;                                              media node, storage node
 *
 * DIAGNOSTICS
 *      None; every refusal is answered to the GUI, logged or traced.
 */
#ifndef HV_MEDIAMANAGER_MEDBULK_H
#define HV_MEDIAMANAGER_MEDBULK_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/tree.h"
#include "medmethod.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* User tags of the bulk screens. */
enum {
    MEDBULK_TAG_LIST = 23,
    MEDBULK_TAG_ALL_MEDIA = 24,
    MEDBULK_TAG_CONFIRM = 25,
    MEDBULK_TAG_PASSWORD = 36
};

/* MEDMGR_BULK_INFO "o;b;b;o;s;s;s;s;s;s;s;i;i;b;b;b;b;b;b;b;b;p;s;" */
typedef struct MedMgrBulkInfoO {
    void* request;      /*  1 o: the PLUGIN_DO_ACTION_MSG (label, allocate), a reference */
    int32_t done;       /*  2 b: the answer was acted on, or the request ended */
    int32_t timedOut;   /*  3 b: set by MedMethodBulkTimeout */
    ListO* entries;     /*  4 o: OBJ_UNIQUE item ids (blank) or MEDMGR_LABEL_ITEM (label) */
    char* title;        /*  5 s: screen title (label) */
    char* group;        /*  6 s: media group typed or chosen */
    char* labelFormat;  /*  7 s: printf format of user labels */
    char* noneText;     /*  8 s: "<None>" */
    char* typed;        /*  9 s: text of the confirmation box */
    char* labelText;    /* 10 s: user label text */
    char* seed;         /* 11 s: user label seed */
    int32_t next;       /* 12 i: next user label number */
    int32_t count;      /* 13 i: listed or selected entries */
    int32_t blank;      /* 14 b: type filters: Blank */
    int32_t other;      /* 15 b: Other */
    int32_t old5;       /* 16 b: Halvoren 5 */
    int32_t reusable;   /* 17 b: Reusable */
    int32_t barcode;    /* 18 b: label kinds: Barcode */
    int32_t machine;    /* 19 b: Machine and Date */
    int32_t user;       /* 20 b: User */
    int32_t allMedia;   /* 21 b: "All Media in List" */
    TreeNodeO* library; /* 22 p: the library's device-tree node, local */
    char* word;         /* 23 s: the confirmation word */
} MedMgrBulkInfoO;

/* MEDMGR_BLANKABLE "o;o;" */
typedef struct MedMgrBlankableO {
    void* media;   /* o: TREENODE reference */
    void* storage; /* o: TREENODE reference */
} MedMgrBlankableO;

void MedMethodBulkBlank(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMethodBulkBlankOpen(MsgMessageO* message, TreeNodeO* library);
int32_t MedMethodBulkBlankCallback(MedMgrCallbackArgsT* args);
void MedMethodBulkTimeout(void* bulkInfo);
int32_t MedMethodBulkNewInfo(MedMgrBulkInfoO** out, TreeNodeO* library, const char* word);
int32_t MedMethodBulkStillListed(TreeNodeO** out, MedMgrBulkInfoO* info, void* entry);
int32_t MedMethodBulkEnd(MedMgrBulkInfoO* info);
void MedMethodBulkFreeMedium(MedMgrItemO* item);
/* The media of the library that may be blanked, each held with the user lock (-2) and listed
 * into found as a MEDMGR_BLANKABLE, in walk order. */
void MedMethodBlankableMedia(ListO* found, TreeNodeO* library);

#ifdef __cplusplus
}

#include "plugin/plgscreen.h"

template <typename Sides> void MedBulkPlace(PlgScreenO* screen, int32_t id, Sides sides) {
    PositionO* at = nullptr;
    if (PlgCreatePosition(&at, screen, id)) {
        sides(at);
        ObjRelease(&at);
    }
}
#endif

#endif
