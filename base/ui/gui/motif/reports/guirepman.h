/*
 * NAME
 *      guirepman - the reports management screen: the server's report jobs in a status and a
 *                  job view, and the entries to the report job editor and the report screens
 *
 * SYNOPSIS
 *      void    GuiInitReportsMgmnt(Widget parent);
 *      void    GuiOpenReportsMgmntScreen(Widget widget, XtPointer client, XtPointer call);
 *      void    GuiCloseAllReportsMgmntScreens(void);
 *      void    GuiReportsMgmntLocalMethod(GuiAsyncRequestO* request, PitMethodO* method, void* index);
 *      void    GuiReportsMgmntProcessResults(GuiAsyncReturnO* reply);
 *      GuiReportsMgmntScreen* GuiReportsMgmntScreenAt(int32_t index);
 *      int32_t GuiReportsMgmntCount(void);
 *
 * DESCRIPTION
 *      At most 4 screens are open; a screen's index (from 1) is the client data of its
 *      callbacks and, as an OBJ_INTEGER, the context of its requests. Only the view of the
 *      selected tab refreshes: selecting a tab stops the other view's timer and fills its own
 *      (status 1000054 on tab 1, jobs 1000052 on tab 2) at the jobs refresh rate. A server
 *      change gives both views the new server and selects the Status tab. The GUI's own row
 *      methods edit a job (46, 47), run it (50 viewing its report, 54 not), output a past
 *      run (52) and open its logs (11, 20). The opener keeps the main window's callback
 *      form; its arguments are not used.
 *
 * DIAGNOSTICS
 *      Traced under "REPMGMT". A reply for a closed screen is traced and dropped.
 */
#ifndef HV_GUI_MOTIF_GUIREPMAN_H
#define HV_GUI_MOTIF_GUIREPMAN_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "gui/guitree.h"
#include "guibasic.h"
#include "guicoms.h"
#include "guipanel.h"
#include "xcontrols/xcontrols.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GUI_REPORTS_MGMT_SCREENS 4

typedef struct GuiReportsMgmntScreen {
    int32_t index;
    GuiBasicScreenT* basicScreen;
    GuiTabsT* tabs;           /* 1 "Status", 2 "Jobs" */
    GuiTreePanel* jobView;    /* "Reports Job View" */
    GuiTreePanel* statusView; /* "Reports Status View" */
    int32_t jobViewKind;      /* 1000052 */
    int32_t statusViewKind;   /* 1000054 */
} GuiReportsMgmntScreen;

void GuiInitReportsMgmnt(Widget parent);
void GuiOpenReportsMgmntScreen(Widget widget, XtPointer client, XtPointer call);
void GuiCloseAllReportsMgmntScreens(void);
void GuiReportsMgmntLocalMethod(GuiAsyncRequestO* request, PitMethodO* method, void* index);
void GuiReportsMgmntProcessResults(GuiAsyncReturnO* reply);
GuiReportsMgmntScreen* GuiReportsMgmntScreenAt(int32_t index);
int32_t GuiReportsMgmntCount(void);

#ifdef __cplusplus
}
#endif

#endif
