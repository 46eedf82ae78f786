/*
 * NAME
 *      medmoves - the operator's media moves in a library: unload to the home slot, import
 *      from the in port (with the "Media Type" screen of a mixed-media library), export to a
 *      port, load into a drive the media manager picks, and move to a slot the operator names
 *
 * SYNOPSIS
 *      void    MedMethodReturnMediaToHome(MsgMessageO* message, MedMgrDoActionO* action);    8
 *      void    MedMethodImportMedia(MsgMessageO* message, MedMgrDoActionO* action);          19
 *      void    MedMethodImportCleaningMedia(MsgMessageO* message, MedMgrDoActionO* action);  92
 *      void    MedMethodExportMedia(MsgMessageO* message, MedMgrDoActionO* action);          16
 *      void    MedMethodLoadMedia(MsgMessageO* message, MedMgrDoActionO* action);            41
 *      void    MedMethodMoveMedia(MsgMessageO* message, MedMgrDoActionO* action);            42
 *      int32_t MedMethodLibraryReadyForMove(char** text, TreeNodeO* node);
 *      int32_t MedMethodUnloadMedia(char** text, TreeNodeO* node, void* notify);
 *      int32_t MedMethodImportFromInPort(char** text, const char* title, MsgMessageO* message,
 *                                        TreeNodeO* changer, int32_t cleaning, const char* type);
 *      int32_t MedMethodImportToHomeSlot(char** text, const char* title, TreeNodeO* changer,
 *                                        TreeNodeO* port, int32_t cleaning, int32_t type);
 *      int32_t MedMethodExportMediaRequest(char** text, TreeNodeO* node, void* notify);
 *      ...
 *
 * DESCRIPTION
 *      None of these moves anything itself: each checks that the library can move media
 *      now (MedMethodLibraryReadyForMove: a manual changer always can, another changer when
 *      it is on line with its door state 1 or 8), writes its event and log line under the
 *      log class "GUI", and hands the move to the batch engine. The workers set a text (a
 *      pool string the caller frees) on a refusal; a refusal changes nothing.
 *
 *      A mixed-media library without a type named asks the operator for the type of the
 *      media in its in port on the "Media Type" screen (combo box tag 54); the wait's node is
 *      a MEDMGR_CLOSE_EE_INFO. A failed answer (no type, an unknown one, an unreadable
 *      object) shows its text and ends the wait: the screen is closed by then, so no answer
 *      could come for a record kept. Without a type list the media go with the type -2.
 *
 *      Import takes the first free in port, or, in a library whose port is an entry/exit
 *      port, the first free entry/exit port that holds a medium; it puts the medium into
 *      the first free and empty slot of the type. Export takes the first entry/exit port
 *      that is free and empty, or the first free out port; an ACSLS library, which queues
 *      no export, answers "Changer cannot export media".
 *
 *      Move holds the medium with the user lock (-2) from its screen to the answer; every
 *      answer frees it first. The destination is named by its logical or its physical
 *      (element address plus one) slot number.
 *
 *      KIND                   FORMAT      FIELDS
 *      MEDMGR_CLOSE_EE_INFO   o;o;s;b;    changer node, in port node, title, cleaning
 */
#ifndef HV_MEDIAMANAGER_MEDMOVES_H
#define HV_MEDIAMANAGER_MEDMOVES_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"
#include "medmethod.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* User tags of the move and media type screens. */
enum {
    MEDMOVES_TAG_LOGICAL = 51,
    MEDMOVES_TAG_PHYSICAL = 52,
    MEDMOVES_TAG_SLOT = 53,
    MEDMOVES_TAG_MEDIA_TYPE = 54
};

/* MEDMGR_CLOSE_EE_INFO "o;o;s;b;" */
typedef struct MedMgrCloseEEInfoO {
    void* changer;    /* o: TREENODE, the library */
    void* inPort;     /* o: TREENODE, the in port to import from, or null */
    char* title;      /* s: the operation's title */
    int32_t cleaning; /* b: the media are cleaning media */
} MedMgrCloseEEInfoO;

void MedMethodReturnMediaToHome(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodImportMedia(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodImportCleaningMedia(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodExportMedia(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodLoadMedia(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodMoveMedia(MsgMessageO* message, MedMgrDoActionO* action);

int32_t MedMethodLibraryReadyForMove(char** text, TreeNodeO* node);
int32_t MedMethodUnloadMedia(char** text, TreeNodeO* node, void* notify);
int32_t MedMethodImportFromInPort(char** text, const char* title, MsgMessageO* message, TreeNodeO* changer,
                                  int32_t cleaning, const char* type);
int32_t MedMethodImportToHomeSlot(char** text, const char* title, TreeNodeO* changer, TreeNodeO* port,
                                  int32_t cleaning, int32_t type);
int32_t MedMethodImportMediaTypeCallback(MedMgrCallbackArgsT* args);
int32_t MedMethodFindFreeInPort(TreeNodeO** out, TreeNodeO* changer);
int32_t MedMethodInPortIsFree(void* context, TreeNodeO* port);
int32_t MedMethodExportMediaRequest(char** text, TreeNodeO* node, void* notify);
int32_t MedMethodFindExportPort(TreeNodeO** out, TreeNodeO* changer, TreeNodeO* media);
int32_t MedMethodExportPortIsFree(void* media, TreeNodeO* port);
int32_t MedMgrMethodsMoveMediaCallback(MedMgrCallbackArgsT* args);
/* The "Media Type" screen of a mixed-media library: combo box tag 54, OK 7, Cancel 8. */
int32_t MedMethodSendMediaTypeScreen(MsgMessageO* message, const char* title, TreeNodeO* changer,
                                     const char* label, int32_t labelId, int32_t okId, int32_t cancelId);

#ifdef __cplusplus
}
#endif

#endif
