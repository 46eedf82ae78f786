/*
 * NAME
 *      guirepfilter - the report component editor's filter tab: the Include, Exclude and
 *                     Condition filters, each as a list of clauses (simple view) or as the
 *                     server's filter tree (advanced view), and the condition's record count
 *
 * SYNOPSIS
 *      GuiReportFilterTab* GuiReportFilterTabCreate(Widget parent, int32_t screenIndex, const char* server,
 *                                                   Widget* shell, int32_t* busy);
 *      void    GuiReportFilterTabSetContext(GuiReportFilterTab* tab, void* context);
 *      char*   GuiReportFilterTabGetFilter(GuiReportFilterTab* tab, const char* name);
 *      int32_t GuiReportFilterTabGetRecordCount(int32_t* count, GuiReportFilterTab* tab, const char* name);
 *      void    GuiReportFilterTabSetSensitive(GuiReportFilterTab* tab, int32_t flag);
 *      void    GuiReportFilterTabChangeServer(GuiReportFilterTab* tab, const char* server);
 *      void    GuiReportFilterTabDestroy(GuiReportFilterTab* tab);
 *      void    GuiReportFilterTabProcessResults(GuiAsyncReturnO* reply);
 *
 * DESCRIPTION
 *      A simple filter's clauses are all joined by AND or all by OR ("Match all clauses",
 *      "Match any clause"). Every row of the clause list carries its own clause as row data,
 *      so Edit and Delete act on the clause shown in the row; a clause on a field the class
 *      lacks is shown by its name, marked unknown, and written back unchanged. An edit's
 *      reply replaces the clause the edit was asked for, wherever it stands by then.
 *      The tab follows its editor's server: a change of server moves its requests and its
 *      filter tree there. GetFilter gives a new pool string.
 *
 * DIAGNOSTICS
 *      Traced under "REPFILTAB".
 */
#ifndef HV_GUI_MOTIF_GUIREPFILTER_H
#define HV_GUI_MOTIF_GUIREPFILTER_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "guicoms.h"
#include "guipanel.h"
#include "xcontrols/xcontrols.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GUI_FILTER_INFO, "s;s;b;b;b;i;i;": one filter as the tab holds it. */
typedef struct GuiFilterInfoO {
    char* name;        /* s */
    char* text;        /* s */
    int32_t converted; /* b: it split into clauses with one kind of join when handed over */
    int32_t simple;    /* b: shown in the simple view */
    int32_t hasCount;  /* b: it has a record count */
    int32_t count;     /* i */
    int32_t lowest;    /* i */
} GuiFilterInfoO;

typedef struct GuiReportFilterTab {
    void* context; /* GUI_REPORT_FILTER_CONTEXT, one reference */
    Widget parent;
    int32_t screenIndex;
    int32_t index;
    char* server;
    Widget* shell;
    int32_t* busy;
    Widget* widgets; /* create_RFT_filterTabForm */
    GuiComboT* combo;
    int32_t currentPosition;
    GuiFilterInfoO* current; /* one reference */
    ListO* filters;          /* LIST of GUI_FILTER_INFO */
    ListO* clauses;          /* LIST of REP_FILTER_COMPONENT of the shown filter (simple view) */
    GuiTreePanel* filterTree;
    Widget simpleForm;
    Widget matchAll, matchAny;
    GuiWizzyT* clauseList;
    int32_t adding;
    int32_t matchAnyFlag;
    void* editing; /* the REP_FILTER_COMPONENT an edit was asked for, one reference */
} GuiReportFilterTab;

GuiReportFilterTab* GuiReportFilterTabCreate(Widget parent, int32_t screenIndex, const char* server,
                                             Widget* shell, int32_t* busy);
void GuiReportFilterTabSetContext(GuiReportFilterTab* tab, void* context);
char* GuiReportFilterTabGetFilter(GuiReportFilterTab* tab, const char* name);
int32_t GuiReportFilterTabGetRecordCount(int32_t* count, GuiReportFilterTab* tab, const char* name);
void GuiReportFilterTabSetSensitive(GuiReportFilterTab* tab, int32_t flag);
void GuiReportFilterTabChangeServer(GuiReportFilterTab* tab, const char* server);
void GuiReportFilterTabDestroy(GuiReportFilterTab* tab);
void GuiReportFilterTabProcessResults(GuiAsyncReturnO* reply);
void GuiReportFilterTabLocalMethod(GuiAsyncRequestO* request, PitMethodO* method, void* ownerData);

#ifdef __cplusplus
}
#endif

#endif
