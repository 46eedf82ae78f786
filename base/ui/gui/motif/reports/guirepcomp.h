/*
 * NAME
 *      guirepcomp - the report component editor: one report template of a server (its class,
 *                   filters, sort order, fields, header, footer and output type) built, loaded
 *                   and saved through the server's "Reports Producer"
 *
 * SYNOPSIS
 *      GuiReportEditorScreen* GuiOpenReportEditor(const char* server, Widget openerShell);
 *      GuiReportEditorScreen* GuiOpenReportEditorForJobComponent(const char* server, const char* name,
 *                                                                void* callerContext,
 *                                                                GuiReportEditorCallbackT callback);
 *      GuiReportEditorScreen* GuiOpenReportEditorForTemplate(... the same four ...);
 *      GuiReportEditorScreen* GuiOpenReportEditorForNewJobComponent(const char* server, void* callerContext,
 *                                                                   GuiReportEditorCallbackT callback);
 *      GuiReportEditorScreen* GuiOpenReportEditorInPlace(const char* server, const char* title,
 *                                                        void* component, void* options,
 *                                                        void* callbackContext, GuiReportEditorCallbackT
 * callback); void GuiCloseAllReportEditorScreens(void); void GuiReportEditorSetParentShell(Widget shell);
 *      void GuiReportEditorProcessResults(GuiAsyncReturnO* reply);
 *
 * DESCRIPTION
 *      Modes: 0 standalone, 1 in place (a produced report's component), 2 a job's component,
 *      3 a template for a job, 4 a new component for a job. At most four editors are open;
 *      each is found by its index in the editors' list, which every request carries.
 *
 *      The opener's callback is called (0, caller context, template name) after a save to
 *      the job in modes 2 to 4, (0, callback context, GuiReportEditorConfirmed*) on Confirm in
 *      mode 1, and with a null result when the editor goes. The openers copy what they are
 *      given; in place, the component and options objects are held by reference.
 *
 *      A title that holds a double quote is refused (it would end the template's quoted
 *      value); an empty one too.
 *
 * DIAGNOSTICS
 *      Traced under "REPEDIT".
 */
#ifndef HV_GUI_MOTIF_GUIREPCOMP_H
#define HV_GUI_MOTIF_GUIREPCOMP_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "gui/guirep.h"
#include "guibasic.h"
#include "guicoms.h"
#include "guirepfields.h"
#include "guirepfilter.h"
#include "guirephdr.h"
#include "guirepsort.h"
#include "messages/msgrepp.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*GuiReportEditorCallbackT)(int32_t zero, void* context, void* result);

/* What Confirm hands back in place. */
typedef struct GuiReportEditorConfirmed {
    void* options;     /* the component's output options */
    void* component;   /* the produced report's control object */
    const char* title; /* the component title */
} GuiReportEditorConfirmed;

typedef struct GuiReportEditorOpenRecord {
    char* server;
    char* templateName;
    void* callerContext;
    int32_t mode;
    GuiReportEditorCallbackT callback;
    void* callbackContext;
    void* component; /* mode 1: one reference */
    void* options;   /* mode 1: one reference */
    Widget openerShell;
} GuiReportEditorOpenRecord;

typedef struct GuiReportEditorScreen {
    GuiBasicScreenT* screen;
    int32_t index;
    int32_t inPlace;
    GuiTabsT* tabs;
    ListO* outputTypes; /* LIST of REPP_OUTPUT_TYPE_INFO */
    ListO* operators;
    int32_t advancedFilterView;
    int32_t defaultOutputType;
    GuiReportComponentContextO* component;
    ReppTemplateDetailsO* loadingTemplate;
    GuiReportFilterTab* filterTab;
    GuiHeaderFooterPanel* headerFooter;
    GuiSortPanel* sortPanel;
    GuiFieldSelectPanel* fieldPanel;
    int32_t optionsPanels;
    GuiReportEditorOpenRecord* open;
    int32_t saveToJob;
    int32_t keepSimpleView;
    int32_t toolbarSet;
    Widget extraTabItems[15];
    Widget outputTypeItem;
    int32_t disabled;
    int32_t hasClass;   /* the toolbar of a chosen class is up */
    Widget extraButton; /* modes 3 and 4: the set-output-type button */
    Widget saveToJobItem;
} GuiReportEditorScreen;

GuiReportEditorScreen* GuiOpenReportEditor(const char* server, Widget openerShell);
GuiReportEditorScreen* GuiOpenReportEditorForJobComponent(const char* server, const char* name,
                                                          void* callerContext,
                                                          GuiReportEditorCallbackT callback);
GuiReportEditorScreen* GuiOpenReportEditorForTemplate(const char* server, const char* name,
                                                      void* callerContext, GuiReportEditorCallbackT callback);
GuiReportEditorScreen* GuiOpenReportEditorForNewJobComponent(const char* server, void* callerContext,
                                                             GuiReportEditorCallbackT callback);
GuiReportEditorScreen* GuiOpenReportEditorInPlace(const char* server, const char* title, void* component,
                                                  void* options, void* callbackContext,
                                                  GuiReportEditorCallbackT callback);
void GuiCloseAllReportEditorScreens(void);
void GuiReportEditorSetParentShell(Widget shell);
void GuiInitReportEditor(Widget parent);
void GuiReportEditorProcessResults(GuiAsyncReturnO* reply);

void GuiReportEditorOnServerChanged(Widget widget, XtPointer client, XtPointer call);
void GuiReportEditorDestroy(Widget widget, XtPointer client, XtPointer call);
void GuiReportEditorOnNew(Widget widget, XtPointer client, XtPointer call);
void GuiReportEditorOnLoad(Widget widget, XtPointer client, XtPointer call);
void GuiReportEditorSave(Widget widget, XtPointer client, XtPointer call);
void GuiReportEditorOnSaveToJob(Widget widget, XtPointer client, XtPointer call);
void GuiReportEditorOnConfirm(Widget widget, XtPointer client, XtPointer call);
void GuiReportEditorOnSetOutputType(Widget widget, XtPointer client, XtPointer call);
void GuiReportEditorRequestTemplate(GuiReportEditorScreen* editor, const char* name);
void GuiReportEditorLayoutTabs(GuiReportEditorScreen* editor);
void GuiReportEditorGatherTabs(GuiReportEditorScreen* editor);
int32_t GuiReportEditorCheckTitle(GuiReportEditorScreen* editor, const char* title);
void GuiReportEditorSetUpInPlace(GuiReportEditorScreen* editor);
/* The steps of the reply routine: the classes, class fields, template list and template replies. */
void GuiReportEditorChooseClass(GuiReportEditorScreen* editor, ReppIdListReplyO* reply);
int32_t GuiReportEditorOnClassFields(GuiReportEditorScreen* editor, ReppIdListReplyO* reply);
void GuiReportEditorOnNewClassFields(GuiReportEditorScreen* editor, ListO* fields);
void GuiReportEditorOnLoadedClassFields(GuiReportEditorScreen* editor, ListO* fields);
void GuiReportEditorChooseTemplate(GuiReportEditorScreen* editor, ReppIdListReplyO* reply);
void GuiReportEditorOnTemplate(GuiReportEditorScreen* editor, ReppIdListReplyO* reply);

#ifdef __cplusplus
}
#endif

#endif
