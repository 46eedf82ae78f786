/*
 * NAME
 *      guirepjobseam - what the report job editor needs of the report component editor
 *
 * SYNOPSIS
 *      extern GuiOpenComponentEditorT gGuiOpenReportEditorForNewJobComponent;
 *      extern GuiOpenComponentEditorT gGuiOpenReportEditorForJobComponent;
 *      extern GuiOpenComponentEditorT gGuiOpenReportEditorForTemplate;

typedef void (*GuiInPlaceEditedT)(int32_t zero, void* context, void* confirmed);
typedef void* (*GuiOpenInPlaceEditorT)(const char* server, const char* title, void* component, void* options,
                                       void* context, GuiInPlaceEditedT edited);

extern GuiOpenInPlaceEditorT gGuiOpenReportEditorInPlace;
 *      extern GuiOpenInPlaceEditorT   gGuiOpenReportEditorInPlace;
 *
 * DESCRIPTION
 *      The component editor sets these when it starts; until it does they are null and the
 *      job editor's New component and Edit only trace. Each opens a component editor on the
 *      server for the job editor given (its record, not owned), on a template name or, for
 *      a new component, none, and returns its screen handle (null when nothing opened). The
 *      component editor calls done with that record and the name of a template it saved for
 *      the job, or a null name when it closes.
 *
 *      gGuiOpenReportEditorInPlace opens the editor on a produced report's component (its
 *      title, report parameters and output options, held by reference) for the historic
 *      reports screen; the editor calls edited (0, context, its confirmed values) on Confirm
 *      and (0, context, null) when it goes. Null until the component editor starts.
 */
#ifndef HV_GUI_MOTIF_GUIREPJOBSEAM_H
#define HV_GUI_MOTIF_GUIREPJOBSEAM_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*GuiComponentEditorDoneT)(void* editor, const char* templateName);
typedef void* (*GuiOpenComponentEditorT)(const char* server, const char* templateName, void* editor,
                                         GuiComponentEditorDoneT done);

extern GuiOpenComponentEditorT gGuiOpenReportEditorForNewJobComponent;
extern GuiOpenComponentEditorT gGuiOpenReportEditorForJobComponent;
extern GuiOpenComponentEditorT gGuiOpenReportEditorForTemplate;

typedef void (*GuiInPlaceEditedT)(int32_t zero, void* context, void* confirmed);
typedef void* (*GuiOpenInPlaceEditorT)(const char* server, const char* title, void* component, void* options,
                                       void* context, GuiInPlaceEditedT edited);

extern GuiOpenInPlaceEditorT gGuiOpenReportEditorInPlace;

#ifdef __cplusplus
}
#endif

#endif
