/*
 * NAME
 *      guibkschedtab - the schedule tab of the job screens: when a job runs, its retries and
 *                      its priority, read from and shown in the widgets of create_scheduleTab
 *
 * SYNOPSIS
 *      void    GuiInitScheduleTab(ScheduleTabContext* context, int32_t jobKind, GuiComboT* server);
 *      void    GuiScheduleTabReset(ScheduleTabContext* context);
 *      void    GuiScheduleTabGetArgs(ScheduleArgsO* args, ScheduleTabContext* context);
 *      void    GuiScheduleTabShowArgs(ScheduleTabContext* context, ScheduleArgsO* args);
 *      int32_t GuiScheduleTabDefaultPriority(ScheduleTabContext* context);
 *      int32_t GuiScheduleTabServerVersion(ScheduleTabContext* context);
 *      int32_t GuiScheduleTabSetWidgets(ListO** out, ScheduleTabContext* context);
 *
 * DESCRIPTION
 *      The owning screen makes the widgets with create_scheduleTab, keeps a context for the
 *      screen's lifetime and calls GuiInitScheduleTab once. Priority and retries are shown
 *      and honoured only for a server of version-and-build 7010000 or later; a server whose
 *      number cannot be read counts as 6050000. The default priority comes from the local
 *      scheduler.cfg [Default Job Priorities] by job kind (0 backup, 1 restore, 2 report,
 *      anything else other), 50 when the key is absent.
 *
 *      GuiScheduleTabSetWidgets makes a LIST of GUI_WIDGET items (each one widget pointer, of
 *      this process only): the type radio box, the repeat options frame and the job options
 *      frame, which the set row enables and disables together with itself.
 *
 * DIAGNOSTICS
 *      Traced under "GUI": an object of another kind, a missing server combo or name.
 */
#ifndef HV_GUI_MOTIF_GUIBKSCHEDTAB_H
#define HV_GUI_MOTIF_GUIBKSCHEDTAB_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "jobs/jobstanza.h"
#include "xcontrols/xcontrols.h"

 /* The first version-and-build that knows job priorities and retries. */
#define GUI_SCHEDULE_PRIORITY_EXT_SUPPORT 7010000
 /* What a server whose version cannot be read counts as. */
#define GUI_SCHEDULE_UNKNOWN_VERSION 6050000

                               /* Handles of create_scheduleTab used by the tab. */
                               enum {
                                   SHT_repeatOptionToggleRadBox = 1,
                                   SHT_immediateTog = 2,
                                   SHT_onceTog = 3,
                                   SHT_repeatTog = 4,
                                   SHT_triggerTog = 5,
                                   SHT_repeatOptions = 6,
                                   SHT_repeatOptionsForm = 7,
                                   SHT_timeForm = 8,
                                   SHT_startHourInput = 9,
                                   SHT_startMinInput = 10,
                                   SHT_timeUpBut = 11,
                                   SHT_timeDownBut = 12,
                                   SHT_dateForm = 13,
                                   SHT_fromDateLabel = 14,
                                   SHT_startDayInput = 15,
                                   SHT_startMonthInput = 16,
                                   SHT_startYearInput = 17,
                                   SHT_dateUpBut = 18,
                                   SHT_dateDownBut = 19,
                                   SHT_everydayTog = 20,
                                   SHT_daysOfWeekTog = 21,
                                   SHT_daysOfMonthTog = 22,
                                   SHT_everyTog = 23,
                                   SHT_everydayOpts = 24,
                                   SHT_everyOptsForm = 25,
                                   SHT_everyNumInput = 26,
                                   SHT_everyUpBut = 27,
                                   SHT_everyDownBut = 28,
                                   SHT_everyHourTog = 29, /* then day, week, month */
                                   SHT_daysOfWeekOptsForm = 33,
                                   SHT_sunTog = 34, /* to Saturday, 40 */
                                   SHT_allTog = 41,
                                   SHT_selectedTog = 42,
                                   SHT_firstTog = 43, /* to the last week, 47 */
                                   SHT_daysOfMonthOptsForm = 48,
                                   SHT_dom1Tog = 49, /* to 31, 79 */
                                   SHT_domLastTog = 80,
                                   SHT_triggerForm = 81,
                                   SHT_triggerNameInput = 82,
                                   SHT_scheduleSetNameTxt = 83,
                                   SHT_jobOptionsFrame = 88,
                                   SHT_jobRetriesTog = 91,
                                   SHT_retriesNumInput = 93,
                                   SHT_retriesUpBut = 94,
                                   SHT_retriesDownBut = 95,
                                   SHT_priorityNumInput = 98,
                                   SHT_priorityUpBut = 99,
                                   SHT_priorityDownBut = 100,
                                   SHT_retryForm = 101,
                                   SHT_retryHourInput = 103,
                                   SHT_retryMinuteInput = 104,
                                   SHT_retryUpBut = 105,
                                   SHT_retryDownBut = 106
                               };

#ifdef __cplusplus
 extern "C" {
#endif

 typedef struct ScheduleTabContext {
     Widget* widgets;              /* the record of create_scheduleTab */
     GuiTimeInputT* runTime;       /* SHT_startHourInput, SHT_startMinInput */
     GuiDateInputT* startDate;     /* day, month, year */
     GuiNumInputT* retryCount;     /* SHT_retriesNumInput */
     GuiNumInputT* priority;       /* SHT_priorityNumInput */
     GuiTimeInputT* retryInterval; /* SHT_retryHourInput, SHT_retryMinuteInput */
     int32_t jobKind;              /* 0 backup, 1 restore, 2 report, else other */
     GuiComboT* serverCombo;       /* the owning screen's */
     int32_t retriesOn;
     GuiNumInputT* everyCount; /* SHT_everyNumInput */
 } ScheduleTabContext;

 void GuiInitScheduleTab(ScheduleTabContext* context, int32_t jobKind, GuiComboT* server);
 void GuiScheduleTabReset(ScheduleTabContext* context);
 void GuiScheduleTabGetArgs(ScheduleArgsO* args, ScheduleTabContext* context);
 void GuiScheduleTabShowArgs(ScheduleTabContext* context, ScheduleArgsO* args);
 int32_t GuiScheduleTabDefaultPriority(ScheduleTabContext* context);
 /* The version-and-build of the combo's server, 6050000 when it cannot be read, -1 without a
    server name. */
 int32_t GuiScheduleTabServerVersion(ScheduleTabContext* context);
 int32_t GuiScheduleTabSetWidgets(ListO** out, ScheduleTabContext* context);

 /* GUI_WIDGET "p;" */
 typedef struct GuiWidgetItemO {
     Widget widget; /* p */
 } GuiWidgetItemO;

#ifdef __cplusplus
 }
#endif

#endif
