/*
 * NAME
 *      medbulklabel - the operator's label of many media of one library in one request, and
 *      the naming of the new labels
 *
 * SYNOPSIS
 *      void    MedMethodBulkLabel(MsgMessageO* message, MedMgrDoActionO* action);          101
 *      int32_t MedMethodBulkLabelOpen(MsgMessageO* message, TreeNodeO* library);
 *      int32_t MedMethodBulkLabelCallback(MedMgrCallbackArgsT* args);
 *      int32_t MedMethodBulkLabelScreen(MedMgrBulkInfoO* info);
 *      int32_t MedMethodBulkLabelFormat(MedMgrBulkInfoO* info);
 *      int32_t MedMethodQueueLabelRequest(const char* display, const char* label, const char* group,
 *                                         TreeNodeO* media);
 *
 * DESCRIPTION
 *      MedMethodBulkLabel lists the library's media that may be labelled (blank, Other,
 *      Halvoren 5 and Valid media that hold no backups), gives each the user lock and shows
 *      one screen on which the operator filters the list by kind of media, chooses how the
 *      labels are made (barcodes, machine name and date, or a text with a running number),
 *      a group, picks the media and confirms with "LABEL". Each picked medium gets a Label
 *      request under the label lock (-5); the others are given back. A change of a filter or
 *      of the label kind sends the screen again, built from the record. The screen waits at
 *      most [Default] "Bulk Label Timeout" seconds (MedMethodBulkTimeout of medbulk).
 *
 *      MedMethodBulkLabelOpen is the part after the privilege and the library are checked;
 *      1 when a screen went.
 *
 *      A medium is offered only when the user may act on it (its group, and the BLANK_*
 *      privilege its kind needs), as a bulk blank checks it. The answer's list names the
 *      listed media by position, so two media that show the same text are told apart.
 *
 *      MedMethodBulkLabelFormat checks the user label text (not empty, no "%") and the seed
 *      (empty, blanks only, or one decimal number of at most nine digits between blanks) and
 *      sets the label format and the first number; a refusal empties the text and the seed.
 *      The number of a user label is formatted alone and the text put in front of it.
 *
 *      KIND                FORMAT           FIELDS
 *      MEDMGR_LABELABLE    o;o;             media node, storage node
 *      MEDMGR_LABEL_ITEM   o;b;b;i;s;s;s;   media node, listed/selected, has barcode, status,
 *                                           display text, barcode, new label
 *
 * DIAGNOSTICS
 *      None; every refusal is answered to the GUI, logged or traced.
 */
#ifndef HV_MEDIAMANAGER_MEDBULKLABEL_H
#define HV_MEDIAMANAGER_MEDBULKLABEL_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"
#include "medbulk.h"
#include "medmethod.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* User tags of the bulk label screen. */
enum {
    MEDBULK_TAG_GROUP = 4,
    MEDBULK_TAG_LABEL_TEXT = 26,
    MEDBULK_TAG_SEED = 27,
    MEDBULK_TAG_OTHER = 28,
    MEDBULK_TAG_BLANK = 29,
    MEDBULK_TAG_BARCODE = 30,
    MEDBULK_TAG_MACHINE = 31,
    MEDBULK_TAG_USER = 32,
    MEDBULK_TAG_OLD5 = 33,
    MEDBULK_TAG_REUSABLE = 34
};

/* MEDMGR_LABELABLE "o;o;" */
typedef struct MedMgrLabelableO {
    void* media;   /* o: TREENODE reference */
    void* storage; /* o: TREENODE reference */
} MedMgrLabelableO;

/* MEDMGR_LABEL_ITEM "o;b;b;i;s;s;s;" */
typedef struct MedMgrLabelItemO {
    void* media;        /* o: TREENODE reference */
    int32_t flag;       /* b: listed by the list filler, then selected by the answer */
    int32_t hasBarcode; /* b */
    int32_t status;     /* i: media status when listed */
    char* display;      /* s: "storage: name" and " (barcode)" */
    char* barcode;      /* s: or null */
    char* label;        /* s: the new label, once queued */
} MedMgrLabelItemO;

void MedMethodBulkLabel(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMethodBulkLabelOpen(MsgMessageO* message, TreeNodeO* library);
int32_t MedMethodBulkLabelCallback(MedMgrCallbackArgsT* args);
int32_t MedMethodBulkLabelScreen(MedMgrBulkInfoO* info);
int32_t MedMethodBulkLabelFormat(MedMgrBulkInfoO* info);
int32_t MedMethodQueueLabelRequest(const char* display, const char* label, const char* group,
                                   TreeNodeO* media);

#ifdef __cplusplus
}
#endif

#endif
