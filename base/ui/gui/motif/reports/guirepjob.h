/*
 * NAME
 *      guirepjob - the report job editor: a reporting or condition-checking job put together
 *                  from report components, saved, submitted or run at once; and the run and
 *                  historic output requests every report screen uses
 *
 * SYNOPSIS
 *      void    GuiInitReportJobEditor(Widget parent);
 *      void    GuiOpenReportJobEditor(Widget widget, int32_t kind, const char* server, Widget parent,
 *                                     int32_t* parentBusy);
 *      void    GuiOpenReportJobEditorForJob(int32_t jobId, Widget parent, int32_t* parentBusy);
 *      void    GuiCloseAllReportJobEditorScreens(void);
 *      void    GuiJobEditorUpdateTabs(GuiReportJobEditorScreen* screen);
 *      void    GuiReportJobEditorProcessResults(GuiAsyncReturnO* reply);
 *      void    GuiReportJobEditorLocalMethod(GuiAsyncRequestO* request, PitMethodO* method, void* index);
 *      void    GuiReportJobEditorSave(int32_t index, int32_t saveOnly, int32_t runAndView);
 *      int32_t GuiRunReportJob(void* context, const char* server, int32_t jobId, Widget busyWindow,
 *                              int32_t* busy, GuiAsyncCallbackT callback, int32_t view);
 *      void    GuiHandleRunReportJobReply(Widget parent, void* reply);
 *      int32_t GuiReportsSendRequest(const char* server, int32_t index, const char* service,
 *                                    int32_t type, void* body, Widget shell, int32_t* busy,
 *                                    GuiAsyncCallbackT callback);
 *      int32_t GuiRequestHistoricReportOutput(int32_t context, const char* server, int32_t jobId,
 *                                             Widget busyWindow, int32_t* busy,
 *                                             GuiAsyncCallbackT callback, int32_t instance,
 *                                             int32_t phase);
 *      GuiReportJobEditorScreen* GuiReportJobEditorAt(int32_t index);
 *      int32_t GuiReportJobEditorCount(int32_t kind);
 *
 * DESCRIPTION
 *      At most 5 reporting (kind 0) and 5 condition-checking (kind 1) editors are open, 8 in
 *      all; an editor's index (from 1) is the client data of its callbacks and, as an
 *      OBJ_INTEGER, the context of its requests. Opening asks the "Reports Producer" for the
 *      output types (2914), then the job options (2930); an editor on a stored job then asks
 *      the "Schedule Manager" for it (1428) and has the plug-in refresh its options (2932) and
 *      components (2949). Save, Submit and "Save, run and view" have the plug-in vet the job
 *      (2940), hand it to the scheduler (1401) and, for the last, run it with its report
 *      shown (2946). The job kind written into the record follows the plug-in's vetting: a
 *      job whose options ask for a condition check is stored as one whatever the editor.
 *
 *      The component editor is a screen of its own; the job editor reaches it through the
 *      seam of guirepjobseam.h and works without it (New component and Edit then trace and
 *      change nothing).
 *
 *      GuiRunReportJob sends REPP_RUN_JOB_REQUEST_MSG (view 1: the report comes back and is
 *      shown) with a reference to the caller's context object, and
 *      GuiRequestHistoricReportOutput REPP_OUTPUT_HISTORIC_JOB_REQUEST_MSG (2957) with the
 *      caller's index as an OBJ_INTEGER context; both busy the window when queued: 1, else 0.
 *      GuiHandleRunReportJobReply shows a successful run's report over the parent.
 *
 * DIAGNOSTICS
 *      Traced under "REPJOBED". Replies for an editor no longer open are ignored.
 */
#ifndef HV_GUI_MOTIF_GUIREPJOB_H
#define HV_GUI_MOTIF_GUIREPJOB_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "gui/guirep.h"
#include "gui/guitree.h"
#include "guibasic.h"
#include "guibkschedtab.h"
#include "guicoms.h"
#include "guipanel.h"
#include "guireportshow.h"
#include "xcontrols/xcontrols.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GUI_REPORT_JOB_EDITORS 8        /* editors open at once, both kinds */
#define GUI_REPORT_JOB_EDITORS_KIND 5   /* editors of one kind */
#define GUI_REPORT_JOB_OPTION_PANELS 20 /* option tabs that get a panel */

/* The component list and the output types, shared with the Components tab ("o;o;"). */
typedef struct GuiReportsComponentSelectContext {
    ListO* components;  /* the context's LIST of REPP_JOB_COMPONENT */
    ListO* outputTypes; /* LIST of REPP_OUTPUT_TYPE_INFO */
} GuiReportsComponentSelectContext;

/* GuiRunJobReplyO (REPP_RUN_JOB_REPLY) is guireportshow.h's. */

typedef struct GuiReportJobEditorScreen {
    GuiBasicScreenT* basicScreen;
    GuiTabsT* tabs;
    int32_t index;
    int32_t jobKind;    /* 0 reporting, 1 condition checking */
    int32_t jobId;      /* the job to load on opening, -1 new */
    ListO* outputTypes; /* LIST of REPP_OUTPUT_TYPE_INFO */
    ListO* jobOptions;  /* LIST of option screens */
    ListO* selectedComponents;
    GuiReportsJobContextO* context;
    GuiReportsComponentSelectContext componentSelect;
    Widget* componentTab; /* create_RCT_componentTabForm */
    GuiComboT* viewCombo;
    GuiTreePanel* templateTree;
    GuiWizzyT* selectedList;
    void* headerFooterPanel; /* the header and footer panel, when there is one */
    ScheduleTabContext scheduleTab;
    int32_t optionPanelCount;
    Widget optionPanels[GUI_REPORT_JOB_OPTION_PANELS]; /* this editor's panels by option tab */
    Widget optionItems[GUI_REPORT_JOB_OPTION_PANELS];  /* the View menu's item of each option tab */
    int32_t componentMode;                             /* 0 add, 2 edit in the component editor, 3 replace */
    int32_t saveOnly;
    int32_t runAndView;
    int32_t widgetsBuilt;
    void* componentEditor;
    Widget parentWindow;
    int32_t* parentBusy;
    int32_t replaceRow;
    int32_t counted; /* taken into its kind's count */
} GuiReportJobEditorScreen;

void GuiInitReportJobEditor(Widget parent);
void GuiOpenReportJobEditor(Widget widget, int32_t kind, const char* server, Widget parent,
                            int32_t* parentBusy);
void GuiOpenReportJobEditorForJob(int32_t jobId, Widget parent, int32_t* parentBusy);
void GuiCloseAllReportJobEditorScreens(void);
void GuiJobEditorUpdateTabs(GuiReportJobEditorScreen* screen);
void GuiReportJobEditorProcessResults(GuiAsyncReturnO* reply);
void GuiReportJobEditorLocalMethod(GuiAsyncRequestO* request, PitMethodO* method, void* index);
void GuiReportJobEditorSave(int32_t index, int32_t saveOnly, int32_t runAndView);
int32_t GuiRunReportJob(void* context, const char* server, int32_t jobId, Widget busyWindow, int32_t* busy,
                        GuiAsyncCallbackT callback, int32_t view);
void GuiHandleRunReportJobReply(Widget parent, void* reply);
int32_t GuiReportsSendRequest(const char* server, int32_t index, const char* service, int32_t type,
                              void* body, Widget shell, int32_t* busy, GuiAsyncCallbackT callback);
int32_t GuiRequestHistoricReportOutput(int32_t context, const char* server, int32_t jobId, Widget busyWindow,
                                       int32_t* busy, GuiAsyncCallbackT callback, int32_t instance,
                                       int32_t phase);
GuiReportJobEditorScreen* GuiReportJobEditorAt(int32_t index);
int32_t GuiReportJobEditorCount(int32_t kind);

#ifdef __cplusplus
}

struct GuiSchedRowO;
/* GuiReportJobRowAction - a report job row's own methods on a job or status screen: edit (46,
   47), run (50 viewing, 54 not) and the output of the row's past run (52); replies go to the
   callback with the screen's index as their context */
void GuiReportJobRowAction(int32_t index, const char* server, GuiSchedRowO* row, int32_t method, Widget shell,
                           int32_t* busy, GuiAsyncCallbackT callback);
#endif

#endif
