/*
 * NAME
 *      guirephdr - the header and footer panel of the report screens: the server's headers
 *                  and footers as two trees, the ticked node of each the chosen one, New and
 *                  Add image
 *
 * SYNOPSIS
 *      GuiHeaderFooterPanel* GuiHeaderFooterPanelCreate(Widget parent, int32_t screenIndex, const char*
 * server, Widget* shell, int32_t* busy, const char* header, const char* footer, int32_t kind); int32_t
 * GuiHeaderFooterPanelSetContext(GuiHeaderFooterPanel* panel, void* context); void
 * GuiHeaderFooterPanelGetHeader(char** name, GuiHeaderFooterPanel* panel); void
 * GuiHeaderFooterPanelGetFooter(char** name, GuiHeaderFooterPanel* panel); void
 * GuiHeaderFooterPanelChangeServer(GuiHeaderFooterPanel* panel, const char* server); void
 * GuiHeaderFooterPanelDisable(GuiHeaderFooterPanel* panel); void
 * GuiHeaderFooterPanelEnable(GuiHeaderFooterPanel* panel); void
 * GuiHeaderFooterPanelDestroy(GuiHeaderFooterPanel** panel); void
 * GuiHeaderFooterProcessResults(GuiAsyncReturnO* reply);
 *
 * DESCRIPTION
 *      Kind 1 is a report job's headers and footers, 2 a component's. The panel is found again
 *      by its index in the panels' list, which its requests carry. Add image sends the chosen
 *      file's bytes as they are, with its leaf name, to the server, which keeps them beside
 *      that header or footer. Get writes a new pool string, or leaves the name as it was when
 *      no node is ticked.
 *
 * DIAGNOSTICS
 *      Traced under "HEADFOOT".
 */
#ifndef HV_GUI_MOTIF_GUIREPHDR_H
#define HV_GUI_MOTIF_GUIREPHDR_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "guicoms.h"
#include "guipanel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiHeaderFooterWidgets {
    Widget panelForm, headerFrame, footerFrame, headerForm, footerForm, headerNew, footerNew;
} GuiHeaderFooterWidgets;

typedef struct GuiHeaderFooterPanel {
    GuiHeaderFooterWidgets* widgets;
    GuiTreePanel* headerTree;
    GuiTreePanel* footerTree;
    char* server;
    int32_t screenIndex;
    int32_t index;
    Widget* shell;
    int32_t* busy;
    void* context; /* GUI_HEADER_FOOTER_CONTEXT, one reference */
    int32_t refreshRate;
    int32_t kind;
} GuiHeaderFooterPanel;

GuiHeaderFooterPanel* GuiHeaderFooterPanelCreate(Widget parent, int32_t screenIndex, const char* server,
                                                 Widget* shell, int32_t* busy, const char* header,
                                                 const char* footer, int32_t kind);
int32_t GuiHeaderFooterPanelSetContext(GuiHeaderFooterPanel* panel, void* context);
void GuiHeaderFooterPanelGetHeader(char** name, GuiHeaderFooterPanel* panel);
void GuiHeaderFooterPanelGetFooter(char** name, GuiHeaderFooterPanel* panel);
void GuiHeaderFooterPanelChangeServer(GuiHeaderFooterPanel* panel, const char* server);
void GuiHeaderFooterPanelDisable(GuiHeaderFooterPanel* panel);
void GuiHeaderFooterPanelEnable(GuiHeaderFooterPanel* panel);
void GuiHeaderFooterPanelDestroy(GuiHeaderFooterPanel** panel);
void GuiHeaderFooterLocalMethod(GuiAsyncRequestO* request, PitMethodO* method, void* ownerData);
void GuiHeaderFooterRequestNew(GuiHeaderFooterPanel* panel, int32_t header);
void GuiHeaderFooterOnImageChosen(GuiHeaderFooterPanel* panel, const char* file, TreeNodeO* node);
void GuiHeaderFooterProcessResults(GuiAsyncReturnO* reply);

#ifdef __cplusplus
}
#endif

#endif
