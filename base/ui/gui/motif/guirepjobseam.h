/*
 * NAME
 *      guirepjobseam - what the report job editor needs of the report component editor
 *
 * SYNOPSIS
 *      extern GuiOpenComponentEditorT gGuiOpenReportEditorForNewJobComponent;
 *      extern GuiOpenComponentEditorT gGuiOpenReportEditorForJobComponent;
 *      extern GuiOpenComponentEditorT gGuiOpenReportEditorForTemplate;
 *
 * DESCRIPTION
 *      The component editor sets these when it starts; until it does they are null and the
 *      job editor's New component and Edit only trace. Each opens a component editor on the
 *      server for the job editor given (its record, not owned), on a template name or, for
 *      a new component, none, and returns its screen handle (null when nothing opened). The
 *      component editor calls done with that record and the name of a template it saved for
 *      the job, or a null name when it closes.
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

#ifdef __cplusplus
}
#endif

#endif
