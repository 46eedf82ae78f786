/*
 * NAME
 *      guijobfilter - the job views' filters: the scheduler's filter window, the filter
 *                     contexts a job management screen holds, the kept filters file, and the
 *                     deletion of a screen's filters when it closes
 *
 * SYNOPSIS
 *      void    GuiJobFilterOpenWindow(int32_t slot);
 *      void    GuiJobFilterStore(int32_t slot, void* context, int32_t fromDefault);
 *      int32_t GuiJobFilterWriteFile(SchedFilterContextO* status, SchedFilterContextO* jobs);
 *      int32_t GuiJobFilterReadFile(ListO** out);
 *      void    GuiJobFilterSetUpSaved(int32_t slot);
 *      void    GuiJobFilterRegisterAgain(int32_t slot);
 *      int32_t GuiJobFilterDeleteOnClose(int32_t slot);
 *
 * DESCRIPTION
 *      Requests go to the slot's server's "Schedule Manager" with GuiJobMgmntProcessResults
 *      and the slot as context: 1441 opens the filter window for the selected tab's view,
 *      1444 registers a kept context (without its id) as the view's default filter, 1442
 *      deletes the screen's filters.
 *
 *      GuiJobFilterStore takes a FILTERCONTEXT of reply 1466 or 1445: it replaces the view's
 *      context (none when its filter id is null), lowers the view's refresh cookie by one and
 *      refreshes the selected tab; after 1445 (fromDefault 1) the kept filters file is written.
 *
 *      The kept filters file, <home>/gui/jobfiltr, is one serialised LIST of the contexts whose
 *      keep flag is set, the status view's first; with none the file is deleted. It is
 *      rewritten through ".new", fsync and rename.
 *
 *      GuiJobFilterDeleteOnClose drops both contexts and, when they held ids, busies the
 *      screen and sends one 1442 listing them (the status view's first): 1 when the close
 *      must wait for its reply.
 *
 * DIAGNOSTICS
 *      Traced under "JOBFILTER"; file and request failures are traced only.
 */
#ifndef HV_GUI_MOTIF_GUIJOBFILTER_H
#define HV_GUI_MOTIF_GUIJOBFILTER_H

#include <stdint.h>

#include "core/list.h"
#include "scheduler/schedfilters.h"

#ifdef __cplusplus
extern "C" {
#endif

void GuiJobFilterOpenWindow(int32_t slot);
void GuiJobFilterStore(int32_t slot, void* context, int32_t fromDefault);
int32_t GuiJobFilterWriteFile(SchedFilterContextO* status, SchedFilterContextO* jobs);
int32_t GuiJobFilterReadFile(ListO** out);
void GuiJobFilterSetUpSaved(int32_t slot);
void GuiJobFilterRegisterAgain(int32_t slot);
int32_t GuiJobFilterDeleteOnClose(int32_t slot);

#ifdef __cplusplus
}
#endif

#endif
