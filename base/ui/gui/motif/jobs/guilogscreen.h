/*
 * NAME
 *      guilogscreen - the log screens: five records of a server's live log with their filter
 *                     dialog, the log list that other screens reuse, dump, purge, the log
 *                     source and the viewer of an entry's attached context
 *
 * SYNOPSIS
 *      void    GuiInitLogMgmnt(Widget parent);
 *      void    GuiOpenLogScreen(Widget widget, XtPointer show, XtPointer call);
 *      void    GuiOpenLogScreenForJob(int32_t jobId, void* session, const char* server);
 *      int32_t GuiLogOpenScreen(int32_t show, int32_t forJob, int32_t jobId, void* session,
 *                               const char* server);
 *      void    GuiCloseAllLogScreens(void);
 *      GuiWizzyT* GuiLogListCreate(Widget form);
 *      void    GuiLogListAddEntries(GuiWizzyT* list, const char* match, ListO* records);
 *      void    GuiLogHandleReply(GuiAsyncReturnO* reply);
 *      void    GuiLogContextShow(GuiWizzyT* list, Widget parent, int32_t* busy);
 *
 * DESCRIPTION
 *      A record is built once (record 0 hidden at start-up) and lives as long as the GUI;
 *      opening reuses the first built record that is not shown, else builds the next; a sixth
 *      open rings the bell and warns "Too many Log Management screens open". Every request
 *      carries GuiLogHandleReply and an OBJ_INTEGER of the record's index. A screen holds at
 *      most one entries request: each new one cancels the last. A request without an end
 *      turns live (LOGD_GOING_LIVE_MSG) and keeps adding rows until it is cancelled.
 *
 *      GuiOpenLogScreenForJob opens a screen filtered on one job of one server ("First
 *      Event", "Filter on Job"); session, an OBJ_UNIQUE or null, is borrowed (the screen takes
 *      its own reference). The log list is six columns of GuiLogRow rows; a row keeps the
 *      entry's attached object, which GuiLogContextShow shows (a text in a viewer that can save
 *      it under <home>/dump, a plug-in screen, or a stanza list as a screen).
 *
 *      Dump and purge ask the server's auditor for "DUMP_LOGS" and "PURGE_LOGS" first; a dump
 *      covers the times of the list's first to last row with the screen's filter over all jobs
 *      and sessions, and is not sent before the screen made any entries request.
 *
 * DIAGNOSTICS
 *      Traced under "LOGSCRN". Replies for a record that is not shown are dropped.
 */
#ifndef HV_GUI_MOTIF_GUILOGSCREEN_H
#define HV_GUI_MOTIF_GUILOGSCREEN_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "guicoms.h"
#include "xcontrols/xcontrols.h"

#define GUI_LOG_SCREENS 5

#ifdef __cplusplus
extern "C" {
#endif

/* The user data of every log list row. */
typedef struct GuiLogRow {
    int32_t logId;     /* the entry's number in the log catalogue */
    void* object;      /* the entry's attached object, one reference, or null */
    char* text;        /* the formatted message */
    int32_t timeStamp; /* seconds */
} GuiLogRow;

void GuiInitLogMgmnt(Widget parent);
void GuiOpenLogScreen(Widget widget, XtPointer show, XtPointer call);
void GuiOpenLogScreenForJob(int32_t jobId, void* session, const char* server);
int32_t GuiLogOpenScreen(int32_t show, int32_t forJob, int32_t jobId, void* session, const char* server);
void GuiCloseAllLogScreens(void);
void GuiLogCloseScreen(int32_t index);

GuiWizzyT* GuiLogListCreate(Widget form);
void GuiLogListAddEntries(GuiWizzyT* list, const char* match, ListO* records);
void GuiLogListFreeRow(void* row);

void GuiLogHandleReply(GuiAsyncReturnO* reply);
void GuiLogRequestCancelled(GuiAsyncReturnO* reply);
void GuiLogRequestEntries(int32_t index);
void GuiLogFilterSetDefaults(int32_t index);
void GuiLogFilterUpdateSensitivity(int32_t index);
void GuiLogServerChangedCB(GuiComboT* combo, int32_t item, const char* text, void* index);
void GuiLogLogonDone(const char* user, const char* server, void* index);
void GuiLogSetClientToggles(int32_t index, ListO* clients);
void GuiLogDropSessionCB(Widget widget, XtPointer index, XtPointer call);

void GuiLogDumpCB(Widget widget, XtPointer index, XtPointer call);
void GuiLogPurgeCB(Widget widget, XtPointer index, XtPointer call);
void GuiLogSourceCB(Widget widget, XtPointer index, XtPointer call);
void GuiLogPrivilegeChecked(int32_t index, int32_t allowed, const char* privilege, void* data);
void GuiLogDumpOkCB(Widget widget, XtPointer index, XtPointer call);
void GuiLogPurgeOkCB(Widget widget, XtPointer index, XtPointer call);
void GuiLogSourceOkCB(Widget widget, XtPointer index, XtPointer call);
void GuiLogSourceSelectCB(Widget widget, XtPointer index, XtPointer call);

void GuiLogContextShow(GuiWizzyT* list, Widget parent, int32_t* busy);

#ifdef __cplusplus
}
#endif

#endif
