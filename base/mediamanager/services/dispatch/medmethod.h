/*
 * NAME
 *      medmethod - the GUI's actions on the media manager: the action table, the screens
 *      that wait for the user's answer, and the two small screens every action answers with
 *
 * SYNOPSIS
 *      int32_t MedMethodDoAction(MsgMessageO* message, MedMgrDoActionO* action);
 *      int32_t MedMethodHandleScreenCallback(MsgMessageO* message);                 1711, 1723
 *      int32_t MedMethodCallCallback(char** title, char** text, void** reply,
 *                                    MedMgrCallbackO* record, MsgMessageO* message,
 *                                    TreeNodeO* changer);
 *      int32_t MedMethodAddCallback(MedMgrCallbackO* record);
 *      int32_t MedMethodSendMessageScreen(MsgMessageO* message, const char* title,
 *                                         const char* line1, const char* line2);
 *      int32_t MedMethodSendConfirmScreen(MsgAddressO* address, const char* title, ListO* lines);
 *      int32_t MedMethodGetMediaNodeFromPath(TreeNodeO** out, ListO* path);
 *      TreeNodeO* MedMethodActionNode(MedMgrDoActionO* action);
 *      int32_t MedMethodCreateCallbackTable(ObjMapO** out);
 *
 * DESCRIPTION
 *      MedMethodDoAction runs the handler of the action number (5th field of the
 *      PLUGIN_DO_ACTION); a number without a handler, known or not, is answered with the
 *      message screen "Media Manager" / "Unknown Method", and 82 with "Search" / "Index
 *      unavailable". The message loop has already answered a poll whose change count is
 *      current.
 *
 *      An action that asks the user first keeps one MEDMGR_CALLBACK in goMedMgrCallbacks,
 *      an OBJ_MAP ordered by the channel id of the requester: one wait per GUI channel. A
 *      second wait on a channel cancels the first (its routine is called as on a lost
 *      channel, so that it frees what it locked) before it takes the place. The routine is
 *      given the six-word MedMgrCallbackArgsT; it answers 1 when the wait is over and its
 *      record goes, 0 when it stays (another screen was sent, or a cancellation by a
 *      changer that is not its own). With no message the wait is being cancelled: by its
 *      channel going down (no changer) or by the changer given.
 *
 *      A screen answer on a channel with no wait, or not on a channel at all, gets 1710 and
 *      an "Unknown Callback" message screen; otherwise the routine's title, text and reply
 *      object decide the answer (1710 + 1719 + screen, 1710 + 1706, 1709, or nothing).
 *      MedMethodHandleScreenCallback gives 1 when a wait took the answer, else 0.
 *
 *      KIND              FORMAT        FIELDS
 *      MEDMGR_CALLBACK   p;o;o;o;i;    routine, requester (a channel), extra, node, value
 *
 * DIAGNOSTICS
 *      None; every failure is answered to the GUI or traced.
 */
#ifndef HV_MEDIAMANAGER_MEDMETHOD_H
#define HV_MEDIAMANAGER_MEDMETHOD_H

#include <stdint.h>

#include "core/list.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "core/objmap.h"
#include "core/tree.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* User tags of the confirmation screen's buttons. */
enum { MEDMETHOD_TAG_OK = 7, MEDMETHOD_TAG_CANCEL = 8 };

struct MedMgrCallbackO;

/* The block a waiting routine is given, in this order. */
typedef struct MedMgrCallbackArgsT {
    char** title;                   /* where a message screen's title goes (pool string), or null */
    char** text;                    /* where its text goes (pool string, the caller frees), or null */
    void** reply;                   /* where a reply object goes (the caller releases), or null */
    struct MedMgrCallbackO* record; /* the MEDMGR_CALLBACK itself */
    MsgMessageO* message;           /* the screen answer, or null when the wait is cancelled */
    TreeNodeO* changer;             /* the changer that cancels, or null */
} MedMgrCallbackArgsT;

typedef int32_t (*MedMgrCallbackFunctionT)(MedMgrCallbackArgsT* args);

/* MEDMGR_CALLBACK "p;o;o;o;i;" */
typedef struct MedMgrCallbackO {
    MedMgrCallbackFunctionT callback; /* p: local */
    MsgAddressO* requester;           /* o: the source of the PLUGIN_DO_ACTION_MSG, a channel */
    void* extra;                      /* o: the handler's own */
    void* node;                       /* o: what the wait is about: a TREENODE reference, or state */
    int32_t value;                    /* i: the handler's own */
} MedMgrCallbackO;

int32_t MedMethodDoAction(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMethodHandleScreenCallback(MsgMessageO* message);
int32_t MedMethodCallCallback(char** title, char** text, void** reply, MedMgrCallbackO* record,
                              MsgMessageO* message, TreeNodeO* changer);
/* Takes the place of the record's channel in goMedMgrCallbacks (a new reference); 0 when the
 * requester is not a channel. */
int32_t MedMethodAddCallback(MedMgrCallbackO* record);
int32_t MedMethodSendMessageScreen(MsgMessageO* message, const char* title, const char* line1,
                                   const char* line2);
int32_t MedMethodSendConfirmScreen(MsgAddressO* address, const char* title, ListO* lines);
int32_t MedMethodGetMediaNodeFromPath(TreeNodeO** out, ListO* path);
/* The device-tree node that the action's GUI path names, or null (no action, no path, no node). */
TreeNodeO* MedMethodActionNode(MedMgrDoActionO* action);
/* The empty pending table, growth step 16. */
int32_t MedMethodCreateCallbackTable(ObjMapO** out);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* MedMethodLogClass - the log class held for the length of an answer (the log keeps the
 * pointer it is given), the one before it again at its end ("Media" when there was none) */
struct MedMethodLogClass {
    const char* previous;
    explicit MedMethodLogClass(const char* name) : previous(LogSetClass(name)) {}
    ~MedMethodLogClass() { LogSetClass(previous != nullptr ? previous : "Media"); }
    MedMethodLogClass(const MedMethodLogClass&) = delete;
    MedMethodLogClass& operator=(const MedMethodLogClass&) = delete;
};
#endif

#endif
