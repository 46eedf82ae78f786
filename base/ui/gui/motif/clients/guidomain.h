/*
 * NAME
 *      guidomain - the domain management screen: the servers this GUI controls and the
 *                  available servers its own machine knows, finding a machine, adding,
 *                  removing and checking servers, the default server, and the legacy list
 *
 * SYNOPSIS
 *      void    GuiInitServerMgmnt(Widget parent);
 *      void    GuiOpenServerMgmntScreen(Widget widget, XtPointer client, XtPointer call);
 *      void    GuiCloseAllServerMgmntScreens(void);
 *      void    GuiServerMgmntProcessResults(GuiAsyncReturnO* reply);
 *      void    GuiServerMgmntSetup(void);
 *      void    GuiServerRequestAvailable(void);
 *      void    GuiServerMethodSelectedCB(PitMethodO* method, void* data);
 *      int32_t GuiServerWriteLegacyServers(ListO* machines);
 *      GuiServerMgmntScreen* GuiServerMgmntScreenRecord(void);
 *
 * DESCRIPTION
 *      One screen, built hidden at start-up. It has no logon and no server combo: every
 *      request goes to the "Core Plugin" of the GUI's own machine, or of a server node, on
 *      process interface 5, which the core plug-in serves only for its own machine's tasks.
 *      gui.cfg [Servers] "Names" is the core plug-in's to write (the first is the default
 *      server); the screen writes [Servers] "Legacy Servers" itself: at every available
 *      servers answer the list is made anew from the machines whose stanza's "HVVersion"
 *      (default 0) is below 7000, so a server no longer available drops out of it.
 *
 *      GuiServerWriteLegacyServers takes a LIST of NMGR_MACHINE_DETAILS and leaves it as it
 *      was. It sets the key in the text of gui.cfg under the file's exclusive ".lck" lock and
 *      commits it by the file stream's safe rewrite: only the key's own line changes (later
 *      lines of the keyword in that stanza go; a missing key follows the stanza's last key; a
 *      missing stanza is added at the end), and comments, blank lines and the order of
 *      stanzas and keys stay byte for byte. The displayable stanza [Servers:Legacy Servers]
 *      takes the list in its "value" key where the file has one. 1, or 0 when the write
 *      failed.
 *
 * DIAGNOSTICS
 *      Traced under "SERVERMGMNT". Refusals of the core plug-in are shown by the plug-in reply
 *      handler; a false add or default answer changes nothing.
 */
#ifndef HV_GUI_MOTIF_GUIDOMAIN_H
#define HV_GUI_MOTIF_GUIDOMAIN_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "core/tree.h"
#include "gui/guitree.h"
#include "guicoms.h"
#include "xcontrols/xcontrols.h"

#define GUI_VIEW_CONTROLLED_SERVERS 1000010
#define GUI_VIEW_AVAILABLE_SERVERS 1000012
#define GUI_LOCAL_INTERFACE 5 /* PROC_INTERFACE_HELLO */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiServerMgmntScreen {
    Widget* widgets; /* create_SR_serverMgmntShell */
    int32_t busy;
    TreeO* serversTree; /* view 1000010 */
    GuiTreeHolderT* serversHolder;
    TreeO* availableTree; /* view 1000012 */
    GuiTreeHolderT* availableHolder;
    void* methodsReply; /* the last DBPLG_METHODS_MSG body, one reference */
    int32_t built;
} GuiServerMgmntScreen;

void GuiInitServerMgmnt(Widget parent);
void GuiOpenServerMgmntScreen(Widget widget, XtPointer client, XtPointer call);
void GuiCloseAllServerMgmntScreens(void);
void GuiServerMgmntProcessResults(GuiAsyncReturnO* reply);
void GuiServerMgmntSetup(void);
void GuiServerRequestAvailable(void);
void GuiServerMethodSelectedCB(PitMethodO* method, void* data);
int32_t GuiServerWriteLegacyServers(ListO* machines);
GuiServerMgmntScreen* GuiServerMgmntScreenRecord(void);

#ifdef __cplusplus
}
#endif

#endif
