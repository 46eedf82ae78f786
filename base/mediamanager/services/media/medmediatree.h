/*
 * NAME
 *      medmediatree - who may act on which media, and the user's media tree (action 50 and
 *      its refresh, 6299)
 *
 * SYNOPSIS
 *      int32_t MedMethodUserMayAccessMedia(MsgMessageO* message, MedMgrItemO* media);
 *      int32_t MedMethodUserMayAccessGroup(MsgMessageO* message, MedMgrMediaO* record);
 *      int32_t MedMethodBuildUserMediaTree(TreeO** out, void* cookie);
 *      void    MedMethodOpenMediaTree(MedMgrDoActionO* action, MsgMessageO* message);   50
 *      int32_t MedMethodUserMediaNode(MedMediaTreeContext* context, MedMgrMediaO* record);
 *      int32_t MedMethodMediaNameCompare(const void* a, const void* b);
 *      int32_t MedMethodAddMediaBackups(TreeNodeO* mediaNode, MedMgrMediaO* record);
 *      void    MedMgrMediaTreeCheck(MsgMessageO* message);                              6299
 *      int32_t MedMethodFindMatchingNode(TreeNodeO** out, TreeNodeO* oldNode, TreeO* newTree);
 *      void    MedMgrHandleLibMediaScan(MsgMessageO* message);                          6301
 *
 * DESCRIPTION
 *      The auditor says, for the logon of the GUI's channel, which media groups its user
 *      may use (AUD_GET_USER_MEDIA_INFO_REQUEST_MSG, 4084, answered by 4085 within 10
 *      seconds); group names match without regard to case. Blank media is open to all,
 *      Bad, Other and ANSI media need "BLANK_BAD_MEDIA", "BLANK_OTHER_MEDIA" and
 *      "BLANK_ANSI_MEDIA", media of no group is open to every channel, media of a group
 *      only to users of that group (or of all groups). Anything the auditor does not
 *      answer, or answers malformed or refused, denies.
 *
 *      The media tree lists the user's media groups known to the media database (in that
 *      database's order), then the media of no group by label, ignoring case. A media
 *      node reads "LABEL (BARCODE) N% used SIZE left", or "FOREIGN:LABEL (BARCODE)" for
 *      media to import; its attached object is the OBJ_UNIQUE media id, its state 2 when
 *      the media is in the device tree. The tree check (6299) rebuilds the tree for the
 *      same logon and reopens the media and groups the GUI had open and may still see;
 *      it always answers 6300, without a body when it cannot.
 *
 *      A library scan keeps a MEDMGR_LIB_SCAN_CONTEXT among its library item's extensions
 *      until the last of its media is reported scanned (6301, a MEDMGR_LIB_MEDIA_SCAN the
 *      media manager sends itself); then the event "Library scan completed" is raised and
 *      the context goes. A notice of another scan, or of media not in the list, changes
 *      nothing.
 *
 *      KIND                      FORMAT     FIELDS
 *      MEDMGR_LIB_SCAN_CONTEXT   u;s;o;i;   scan id, library name, item ids to go, queued
 *      MEDMGR_LIB_MEDIA_SCAN     u;u;s;     item id of the media, scan id, library name
 *
 *      Action 50 always answers: when it is not asked over a channel with a logon, or the
 *      tree cannot be built, with PLUGIN_ERROR_MSG (1715) naming the reason.
 */
#ifndef HV_MEDIAMANAGER_MEDMEDIATREE_H
#define HV_MEDIAMANAGER_MEDMEDIATREE_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"
#include "devices/medmgrdatabase.h"
#include "mediamanager/mediamgr.h"
#include "medmgr.h"
#include "medutil.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GUI node types of the media tree. */
enum { MEDTREE_TYPE_BACKUP = 1005400, MEDTREE_TYPE_GROUP = 1005401 };

/* The state of one build of a media tree. */
typedef struct MedMediaTreeContext {
    TreeO* tree;          /* the tree being built */
    TreeNodeO* last;      /* the last node added */
    TreeNodeO* firstTop;  /* the first top-level node */
    const char* empty;    /* "" */
    int32_t addAsChild;   /* media go under last (an opened group) */
    MedMgrMidMapO* media; /* media id -> device-tree node */
} MedMediaTreeContext;

/* MEDMGR_LIB_SCAN_CONTEXT "u;s;o;i;" */
typedef struct MedMgrLibScanContextO {
    UniqueT scanId; /* u */
    char* library;  /* s */
    ListO* items;   /* o: OBJ_UNIQUE item ids of the media still to be scanned */
    int32_t queued; /* i: media queued by the scan */
} MedMgrLibScanContextO;

/* MEDMGR_LIB_MEDIA_SCAN "u;u;s;" */
typedef struct MedMgrLibMediaScanO {
    UniqueT itemId; /* u: the media scanned */
    UniqueT scanId; /* u */
    char* library;  /* s */
} MedMgrLibMediaScanO;

int32_t MedMethodUserMayAccessMedia(MsgMessageO* message, MedMgrItemO* media);
int32_t MedMethodUserMayAccessGroup(MsgMessageO* message, MedMgrMediaO* record);
int32_t MedMethodBuildUserMediaTree(TreeO** out, void* cookie);
void MedMethodOpenMediaTree(MedMgrDoActionO* action, MsgMessageO* message);
int32_t MedMethodUserMediaNode(MedMediaTreeContext* context, MedMgrMediaO* record);
int32_t MedMethodMediaNameCompare(const void* a, const void* b);
int32_t MedMethodAddMediaBackups(TreeNodeO* mediaNode, MedMgrMediaO* record);
int32_t MedMethodSegmentPositionCompare(const void* a, const void* b);
void MedMgrMediaTreeCheck(MsgMessageO* message);
int32_t MedMethodFindMatchingNode(TreeNodeO** out, TreeNodeO* oldNode, TreeO* newTree);
int32_t MedMethodReopenNode(TreeO* newTree, TreeNodeO* oldNode);
void MedMgrHandleLibMediaScan(MsgMessageO* message);

#ifdef __cplusplus
}
#endif

#endif
