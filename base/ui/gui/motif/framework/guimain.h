/*
 * NAME
 *      guimain - the main window's behaviour: menus, toolbar and launch buttons, the
 *                single-key shortcuts, hiding the large buttons, the about box and the
 *                user level
 *
 * SYNOPSIS
 *      void GuiInitMainMgmnt(Widget shell);
 *      void KeyboardShortCutCB(Widget w, XEvent* event, String* params, Cardinal* count);
 *      void GuiMainLoadHideButtons(void);
 *      void GuiMainHideButtonsCB(Widget toggle, XtPointer client, XtPointer call);
 *      void GuiMainWindowSetLogonLabel(const char* user);
 *      void GuiMainWindowShowClock(int32_t flag);
 *      void GuiShowAboutBox(void);
 *      extern int32_t gGuiUserLevel;
 *
 * DESCRIPTION
 *      Every menu item, toolbar button, launch button and shortcut calls its screen's
 *      opener with the main window shell. Keys are read from the first column of the
 *      keyboard map, so Shift and Ctrl do not change them. Hiding the buttons shrinks the
 *      window to 350 x 80 (menu and toolbar); showing them gives 596 x 400. The state is
 *      kept as ".hv6gui" [Main Window] "Hide Buttons" under the home directory and applied
 *      at start. The user level (0, 4, 7, 10) starts at 10.
 */
#ifndef HV_GUI_MOTIF_GUIMAIN_H
#define HV_GUI_MOTIF_GUIMAIN_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t gGuiUserLevel;

void GuiInitMainMgmnt(Widget shell);
void KeyboardShortCutCB(Widget w, XEvent* event, String* params, Cardinal* count);
void GuiMainLoadHideButtons(void);
void GuiMainHideButtonsCB(Widget toggle, XtPointer client, XtPointer call);
void GuiMainWindowSetLogonLabel(const char* user);
void GuiMainWindowShowClock(int32_t flag);
void GuiShowAboutBox(void);

#ifdef __cplusplus
}
#endif

#endif
