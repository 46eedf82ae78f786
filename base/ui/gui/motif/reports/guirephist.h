/*
 * NAME
 *      guirephist - the historic reports screen: reports the server produced in the past,
 *                   chosen by job or by component and output again as one report
 *
 * SYNOPSIS
 *      void    GuiOpenHistoricReportsScreen(Widget parent, XtPointer server, XtPointer call);
 *      void    GuiCloseAllHistoricReportsScreens(void);
 *      void    GuiHistoricReportsProcessResults(GuiAsyncReturnO* reply);
 *      void    GuiHistoricReportsViewReport(int32_t index);
 *      void    GuiHistoricReportsReset(int32_t index);
 *      GuiHistoricComponentPanel* GuiHistoricComponentPanelCreate(Widget parent, const char* server,
 *                  int32_t owner, Widget* ownerShell, int32_t* ownerBusy, ListO* outputTypes);
 *      void    GuiHistoricComponentPanelDestroy(GuiHistoricComponentPanel** panel);
 *      ListO*  GuiHistoricComponentPanelChosen(GuiHistoricComponentPanel* panel);
 *      int32_t GuiHistoricComponentPanelApplyConditions(GuiHistoricComponentPanel* panel);
 *      void    GuiHistoricComponentPanelSetServer(GuiHistoricComponentPanel* panel, const char* server);
 *      void    GuiHistoricComponentPanelClear(GuiHistoricComponentPanel* panel);
 *      void    GuiHistoricComponentPanelResetToJobs(GuiHistoricComponentPanel* panel);
 *      void    GuiHistoricComponentsLocalMethod(GuiAsyncRequestO* request, PitMethodO* method, void* index);
 *      void    GuiHistoricComponentsProcessResults(GuiAsyncReturnO* reply);
 *      GuiHistoricReportsScreen* GuiHistoricReportsScreenAt(int32_t index);
 *      int32_t GuiHistoricReportsCount(void);
 *
 * DESCRIPTION
 *      At most 4 screens are open. A screen's index is the client data of its callbacks and,
 *      as an OBJ_INTEGER, the context of its requests; its components panel has an index of
 *      its own in the panel list. The panels exist after the first output types reply. The
 *      server argument of the opener is a server name, or null for the default server.
 *
 * DIAGNOSTICS
 *      Traced under "REPHIST". A reply for a closed screen or panel is traced and dropped.
 */
#ifndef HV_GUI_MOTIF_GUIREPHIST_H
#define HV_GUI_MOTIF_GUIREPHIST_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "guibasic.h"
#include "guicoms.h"
#include "guipanel.h"
#include "guireportshow.h"
#include "xcontrols/xcontrols.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GUI_HISTORIC_REPORTS_SCREENS 4

typedef struct GuiHistoricComponentPanel {
    HSplitPanel* splitPanel;
    int32_t index;
    int32_t owner;
    char* server;
    Widget* ownerShell;
    int32_t* ownerBusy;
    GuiTreePanel* tree; /* "Historic component panel" */
    GuiWizzyT* chosenList;
    ListO* chosen;        /* REPP_HISTORIC_COMPONENT, one per row */
    GuiComboT* viewCombo; /* "Viewing Method" */
    Widget jobsButton;
    Widget componentsButton;
    int32_t jobsView;
    ListO* outputTypes;
    int32_t view; /* the node kind the tree shows */
} GuiHistoricComponentPanel;

typedef struct GuiHistoricReportsScreen {
    GuiBasicScreenT* basicScreen;
    int32_t index;
    ListO* outputTypes;
    GuiTabsT* tabs; /* 1 "Components", 2 "Header/footer" */
    GuiHistoricComponentPanel* componentsPanel;
    char* header; /* the overall header and footer names */
    char* footer;
    void* headerFooterPanel; /* GuiHeaderFooterPanel of tab 2, when it could be made */
    int32_t widgetsBuilt;
    int32_t noClose; /* a component is being edited */
} GuiHistoricReportsScreen;

void GuiOpenHistoricReportsScreen(Widget parent, XtPointer server, XtPointer call);
void GuiCloseAllHistoricReportsScreens(void);
void GuiHistoricReportsProcessResults(GuiAsyncReturnO* reply);
void GuiHistoricReportsViewReport(int32_t index);
void GuiHistoricReportsReset(int32_t index);
GuiHistoricComponentPanel* GuiHistoricComponentPanelCreate(Widget parent, const char* server, int32_t owner,
                                                           Widget* ownerShell, int32_t* ownerBusy,
                                                           ListO* outputTypes);
void GuiHistoricComponentPanelDestroy(GuiHistoricComponentPanel** panel);
ListO* GuiHistoricComponentPanelChosen(GuiHistoricComponentPanel* panel);
int32_t GuiHistoricComponentPanelApplyConditions(GuiHistoricComponentPanel* panel);
void GuiHistoricComponentPanelSetServer(GuiHistoricComponentPanel* panel, const char* server);
void GuiHistoricComponentPanelClear(GuiHistoricComponentPanel* panel);
void GuiHistoricComponentPanelResetToJobs(GuiHistoricComponentPanel* panel);
void GuiHistoricComponentsLocalMethod(GuiAsyncRequestO* request, PitMethodO* method, void* index);
void GuiHistoricComponentsProcessResults(GuiAsyncReturnO* reply);
GuiHistoricReportsScreen* GuiHistoricReportsScreenAt(int32_t index);
int32_t GuiHistoricReportsCount(void);

#ifdef __cplusplus
}
#endif

#endif
