/*
 * NAME
 *      guiadddev - the add device screen: one window for the whole GUI, shown as "Add Library",
 *                  "Add Standalone Device" or "Edit Device", where the operator builds a
 *                  device's overview (library, drive bays, drives) from the server's device
 *                  trees, chooses templates and pictures, and saves it to the media manager
 *
 * SYNOPSIS
 *      void    GuiInitAddDevMgmnt(Widget parent);
 *      void    GuiOpenAddLibraryScreen(const char* server, const char* user);
 *      void    GuiOpenAddStandaloneScreen(const char* server, const char* user);
 *      void    GuiOpenEditDeviceScreen(const char* server, ListO* path, int32_t standalone,
 *                                      const char* user);
 *      void    GuiAddDevProcessResults(GuiAsyncReturnO* reply);
 *      void    GuiAddDevDoOwnAction(GuiAsyncRequestO* request, PitMethodO* method);
 *      void    GuiCloseAddDevScreen(Widget widget, XtPointer client, XtPointer call);
 *      void    GuiAddDevRequestTemplates(GuiComboT* combo, TreeNodeO* node, GuiComboRoutineT chosen);
 *      void    GuiAddDevTemplateSelected(GuiComboT* combo, ListO* list, Widget label, Widget details,
 *                                        TreeNodeO* node);
 *      void    GuiLoadDevicePicture(Widget label, const char* file);
 *      void    GuiAddDevSave(Widget widget, XtPointer client, XtPointer call);
 *      void    GuiAddDevSharedScanStep(void);
 *      void    GuiEnsureAllOverviewNodeHaveTemplates(void);
 *      GuiAddDevScreen* GuiAddDevScreenRecord(void);
 *      int32_t GuiAddDevPicturePath(char** out, ListO* components);
 *
 * DESCRIPTION
 *      The overview is a tree: its root the library (node type 1005020) or the stand-alone
 *      entry (1005010), its children the drive bays (1005171, or 1005140 in the stand-alone
 *      form) each carrying a MED_DUMMY_DRIVE_BAY with its number from 1, its grandchildren
 *      copies of the drives put in the bays, named "<machine>: <drive>". Every request goes
 *      to a service of the screen's server and answers in GuiAddDevProcessResults; the window
 *      is busied while one is out.
 *
 *      A template's picture is the file its "image" value list names under the home
 *      directory; GuiAddDevPicturePath refuses a list with a component that is empty, "." or
 *      ".." or holds a "/", so that nothing outside the home is read or written. A picture
 *      fetched from the server is written there without following links and kept.
 *
 * DIAGNOSTICS
 *      Refusals are dialog boxes over the window; traces under "ADDDEV", every request sent
 *      traced as "Request <type> to <service>".
 */
#ifndef HV_GUI_MOTIF_GUIADDDEV_H
#define HV_GUI_MOTIF_GUIADDDEV_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "core/tree.h"
#include "gui/guitree.h"
#include "guicoms.h"
#include "xcontrols/xcontrols.h"

#ifdef __cplusplus
extern "C" {
#endif

/* View types of the screen's trees. */
#define GUI_VIEW_ADDDEV_DRIVES 1000014
#define GUI_VIEW_ADDDEV_LIBRARIES 1000015
#define GUI_VIEW_ADDDEV_OVERVIEW 1000016

/* GUI_DEVICE_DETAILS_CONTEXT "p;p;": a templates request's combo and its selection routine. */
typedef struct GuiDeviceDetailsContextO {
    void* combo;    /* p: GuiComboT* */
    void* callback; /* p: GuiComboRoutineT */
} GuiDeviceDetailsContextO;

/* REQUEST_FULL_TEMPLATE_CONTEXT "o;o;": the overview node and the chosen GUI_TEMPLATE_ITEM. */
typedef struct RequestFullTemplateContextO {
    TreeNodeO* node; /* o */
    void* item;      /* o */
} RequestFullTemplateContextO;

/* The media manager's save bodies, MEDMGR_LIBRARY_CONFIG "o;b;" and
   MEDMGR_MODIFY_SIMPLE_DEVICE "b;", and its answer "i;s;", as the add device and device
   configuration screens send and read them. */
typedef struct GuiMedMgrLibraryConfigO {
    void* tree;     /* o: the overview tree */
    int32_t modify; /* b */
} GuiMedMgrLibraryConfigO;
typedef struct GuiMedMgrModifySimpleDeviceO {
    int32_t modify; /* b */
} GuiMedMgrModifySimpleDeviceO;
typedef struct GuiMedMgrConfigReplyO {
    int32_t code; /* i */
    char* text;   /* s */
} GuiMedMgrConfigReplyO;

typedef struct GuiAddDevScreen {
    Widget* widgets;  /* create_AD_addDevShell */
    Widget* drives;   /* create_drivesTab */
    Widget* library;  /* create_librayTab */
    Widget* overview; /* create_ADT_overviewTab */
    GuiTabsT* tabs;
    int32_t busy;
    char* server;
    GuiTreeHolderT* overviewHolder;
    TreeO* overviewTree;
    GuiTreeHolderT* drivesHolder;
    TreeO* drivesTree;
    GuiTreeHolderT* librariesHolder;
    TreeO* librariesTree;
    GuiComboT* libraryCombo;
    GuiComboT* driveCombo;
    GuiNumInputT* bayInput;
    void* methodsReply;
    int32_t edit;
    int32_t modified;
    int32_t standalone;
    int32_t sharedScan;
    GuiTreeHolderT* sharedHolder;
    TreeO* sharedTree;
    TreeNodeO* scanPosition;
    /* kept beside the Part's fields */
    char* user;
    TreeO *drivesSelection, *librariesSelection, *sharedSelection;
    ListO* libraryTemplates; /* the combos' lists, one reference each */
    ListO* driveTemplates;
    int32_t bays; /* the bay input's upper bound */
    int32_t built;
} GuiAddDevScreen;

void GuiInitAddDevMgmnt(Widget parent);
void GuiOpenAddLibraryScreen(const char* server, const char* user);
void GuiOpenAddStandaloneScreen(const char* server, const char* user);
void GuiOpenEditDeviceScreen(const char* server, ListO* path, int32_t standalone, const char* user);
void GuiAddDevProcessResults(GuiAsyncReturnO* reply);
void GuiAddDevDoOwnAction(GuiAsyncRequestO* request, PitMethodO* method);
void GuiCloseAddDevScreen(Widget widget, XtPointer client, XtPointer call);
void GuiAddDevRequestTemplates(GuiComboT* combo, TreeNodeO* node, GuiComboRoutineT chosen);
void GuiAddDevTemplateSelected(GuiComboT* combo, ListO* list, Widget label, Widget details, TreeNodeO* node);
void GuiLoadDevicePicture(Widget label, const char* file);
void GuiAddDevSave(Widget widget, XtPointer client, XtPointer call);
void GuiAddDevSharedScanStep(void);
void GuiEnsureAllOverviewNodeHaveTemplates(void);
GuiAddDevScreen* GuiAddDevScreenRecord(void);
int32_t GuiAddDevPicturePath(char** out, ListO* components);
int32_t GuiAddDevWritePicture(const char* file, int32_t size, const void* bytes);

#ifdef __cplusplus
}
#endif

#endif
