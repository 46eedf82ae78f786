/*
 * NAME
 *      guiassist - the assistant: a popup window of several panels shown one at a time, with
 *                  Next, Back, Cancel, Finish and optional buttons
 *
 * SYNOPSIS
 *      int  GuiAssistantCreate(GuiAssistant* a, Widget parent, long count, const char* shellName,
 *                              long startPanel);
 *      int  GuiAssistantAddOptionalButton(GuiAssistant* a, const char* label, long panel,
 *                                         GuiAssistantPanelFn callback, long count);
 *      void GuiAssistantCreatePanels(GuiAssistant* a, long count);
 *      int  GuiAssistantSet{Enter,Next,Back}Callback(GuiAssistant* a, GuiAssistantPanelFn, long panel);
 *      int  GuiAssistantSetAll{Enter,Next,Back}Callbacks(GuiAssistant* a, GuiAssistantPanelFn);
 *      int  GuiAssistantSet{Cancel,Finish}Callback(GuiAssistant* a, GuiAssistantFn);
 *      int  GuiAssistantSetStartCallback(GuiAssistant* a, GuiAssistantPanelFn);
 *      int  GuiAssistantSetPanelPicture(GuiAssistant* a, long panel, const char* bmp, int allPanels);
 *      int  GuiAssistantSetOptionalPicture(GuiAssistant* a, long panel, const char* bmp, int allPanels);
 *      void GuiAssistantStart(GuiAssistant* a, int show);   and the running operations below
 *
 * DESCRIPTION
 *      The owner gives the record's storage and runs one assistant in it at a time. Each panel
 *      is a frame of create_ADC_mainForm in the master form; the owner builds its page in the
 *      panel's details form. The first panel has Cancel and Next, the last Finish only, the
 *      ones between an optional button where one was added, Next, and Back when they come
 *      after the start panel. Cancel, the window manager's close of the assistant or of its
 *      parent, and a panel change after GuiAssistantStop end the assistant: the cancel
 *      callback runs once, the shell goes and the record is cleaned up (active 0). Finish
 *      only calls the finish callback. A count below 2 is refused.
 *
 * DIAGNOSTICS
 *      Traces under "ASST"; creation failures and setters without a panel table give 0.
 */
#ifndef HV_GUI_MOTIF_GUIASSIST_H
#define HV_GUI_MOTIF_GUIASSIST_H

#include <X11/Intrinsic.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*GuiAssistantFn)(void);
typedef void (*GuiAssistantPanelFn)(long panel);

typedef struct GuiAssistantPanel {
    Widget* frame; /* the create_ADC_mainForm record */
    long index;
    int skipped;
    GuiAssistantPanelFn enterCallback;
    GuiAssistantPanelFn nextCallback;
    GuiAssistantPanelFn backCallback;
    GuiAssistantPanelFn optionalCallback;
} GuiAssistantPanel;

typedef struct GuiAssistant {
    GuiAssistantPanel* panels;
    Widget shell;
    Widget masterForm;
    long count;
    long current;
    GuiAssistantFn cancelCallback;
    GuiAssistantFn finishCallback;
    GuiAssistantPanelFn startCallback;
    int waiting;
    int running;
    char** optionalLabels;
    int widened;
    int active;
    long startPanel;
} GuiAssistant;

int GuiAssistantCreate(GuiAssistant* a, Widget parent, long count, const char* shellName, long startPanel);
int GuiAssistantAddOptionalButton(GuiAssistant* a, const char* label, long panel,
                                  GuiAssistantPanelFn callback, long count);
void GuiAssistantCreatePanels(GuiAssistant* a, long count);
int GuiAssistantSetEnterCallback(GuiAssistant* a, GuiAssistantPanelFn callback, long panel);
int GuiAssistantSetNextCallback(GuiAssistant* a, GuiAssistantPanelFn callback, long panel);
int GuiAssistantSetBackCallback(GuiAssistant* a, GuiAssistantPanelFn callback, long panel);
int GuiAssistantSetAllEnterCallbacks(GuiAssistant* a, GuiAssistantPanelFn callback);
int GuiAssistantSetAllNextCallbacks(GuiAssistant* a, GuiAssistantPanelFn callback);
int GuiAssistantSetAllBackCallbacks(GuiAssistant* a, GuiAssistantPanelFn callback);
int GuiAssistantSetCancelCallback(GuiAssistant* a, GuiAssistantFn callback);
int GuiAssistantSetFinishCallback(GuiAssistant* a, GuiAssistantFn callback);
int GuiAssistantSetStartCallback(GuiAssistant* a, GuiAssistantPanelFn callback);
int GuiAssistantSetPanelPicture(GuiAssistant* a, long panel, const char* bmp, int allPanels);
int GuiAssistantSetOptionalPicture(GuiAssistant* a, long panel, const char* bmp, int allPanels);

void GuiAssistantStart(GuiAssistant* a, int show);
void GuiAssistantShowStartPanel(GuiAssistant* a);
void GuiAssistantPopup(GuiAssistant* a);
void GuiAssistantPopupModal(GuiAssistant* a);
void GuiAssistantHide(GuiAssistant* a);
void GuiAssistantSetWaiting(GuiAssistant* a);
void GuiAssistantEndWaiting(GuiAssistant* a);
void GuiAssistantStop(GuiAssistant* a);
void GuiAssistantSkipPanel(GuiAssistant* a);
void GuiAssistantGoToPanel(GuiAssistant* a, long panel);
void GuiAssistantSetCurrentPanel(GuiAssistant* a, long panel);
long GuiAssistantGetCurrentPanel(GuiAssistant* a);
Widget GuiAssistantGetDetailsForm(GuiAssistant* a, long panel);
Widget GuiAssistantGetMoreControlsForm(GuiAssistant* a, long panel);
Widget GuiAssistantGetMasterForm(GuiAssistant* a);
Widget GuiAssistantGetParent(GuiAssistant* a);
int GuiAssistantExists(const void* handle);

void GuiAssistantNextCB(Widget w, XtPointer client, XtPointer call);
void GuiAssistantBackCB(Widget w, XtPointer client, XtPointer call);
void GuiAssistantOptionalCB(Widget w, XtPointer client, XtPointer call);
void GuiAssistantFinishCB(Widget w, XtPointer client, XtPointer call);
void GuiAssistantCancelCB(Widget w, XtPointer client, XtPointer call);

#ifdef __cplusplus
}
#endif

#endif
