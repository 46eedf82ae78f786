/*
 * NAME
 *      guirepfields - the report component editor's field selection panel: the fields a
 *                     component prints, as a list (simple view) or a free format (advanced)
 *
 * SYNOPSIS
 *      GuiFieldSelectPanel* GuiFieldSelectCreate(Widget tab, const char* fieldPre, const char* fieldPost,
 *                                                const char* recordPre, const char* recordPost,
 *                                                Widget* shell, int32_t* busy);
 *      int32_t GuiFieldSelectSetContext(GuiFieldSelectPanel* panel, void* context, int32_t keepSimple);
 *      char*   GuiFieldSelectGetFormat(GuiFieldSelectPanel* panel);
 *      int32_t GuiFieldSelectCount(GuiFieldSelectPanel* panel);
 *      int32_t GuiFieldSelectIsValid(GuiFieldSelectPanel* panel);
 *      int32_t GuiFieldSelectIsAdvanced(GuiFieldSelectPanel* panel);
 *      void    GuiFieldSelectDestroy(GuiFieldSelectPanel** panel);
 *      int32_t GuiFieldSelectSetView(GuiFieldSelectPanel* panel, int32_t advanced, const char* format);
 *
 * DESCRIPTION
 *      The simple view's format is generated from the selected fields with the output type's
 *      record and field texts; the advanced view's is the text typed. A switch to the simple
 *      view is refused while the format names a field the class lacks (the warning names
 *      it) and asked about when the format holds more than its list of fields. The view is
 *      kept in the context's advanced flag. Formats handed out are new pool strings.
 *
 * DIAGNOSTICS
 *      Traced under "FIELDSELECT".
 */
#ifndef HV_GUI_MOTIF_GUIREPFIELDS_H
#define HV_GUI_MOTIF_GUIREPFIELDS_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "guireportshow.h"
#include "xcontrols/xcontrols.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiReportFieldSelectContextO GuiReportFieldSelectContextO;

typedef struct GuiFieldSelectPanel {
    HSplitPanel* split;
    Widget parent;
    char *fieldPre, *fieldPost, *recordPre, *recordPost;
    char* format;
    ListO* available; /* LIST of REP_FIELD, alphabetical */
    ListO* selected;  /* LIST of REP_FIELD, in format order */
    GuiWizzyT* availableList;
    GuiWizzyT* selectedList;
    Widget advancedForm;                   /* "AdvancedViewForm", holding the selected list */
    Widget formatText;                     /* "input" */
    GuiReportFieldSelectContextO* context; /* one reference */
    Widget simpleRadio, advancedRadio;
    Widget* shell;
    int32_t* busy;
    Widget up, down, remove;
} GuiFieldSelectPanel;

GuiFieldSelectPanel* GuiFieldSelectCreate(Widget tab, const char* fieldPre, const char* fieldPost,
                                          const char* recordPre, const char* recordPost, Widget* shell,
                                          int32_t* busy);
int32_t GuiFieldSelectSetContext(GuiFieldSelectPanel* panel, void* context, int32_t keepSimple);
char* GuiFieldSelectGetFormat(GuiFieldSelectPanel* panel);
int32_t GuiFieldSelectCount(GuiFieldSelectPanel* panel);
int32_t GuiFieldSelectIsValid(GuiFieldSelectPanel* panel);
int32_t GuiFieldSelectIsAdvanced(GuiFieldSelectPanel* panel);
void GuiFieldSelectDestroy(GuiFieldSelectPanel** panel);
int32_t GuiFieldSelectSetView(GuiFieldSelectPanel* panel, int32_t advanced, const char* format);

#ifdef __cplusplus
}
#endif

#endif
