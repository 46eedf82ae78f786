/*
 * guibkschedtab - the schedule tab of the job screens (see guibkschedtab.h). The tab keeps no
 * state of its own beyond its widgets and the retries-on mark: every job shown passes through
 * the reset (a new job) or the show (a stored job or a set). The fourth repeat method toggle
 * carries its mode in its XmNuserData: 0 Specified Date (under Once), 1 Every (otherwise).
 */
#include "guibkschedtab.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "core/cfg.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "hv/tracemodule.h"

// Drives the schedule widgets of a job screen through one ScheduleTabContext, which holds the
// widget array, the number, time and date controls and the server combo. GuiInitScheduleTab must
// run first, since it creates the controls and registers the arm callbacks that the other
// functions rely on. A user's click goes through a callback to TypeChanged, MethodChanged or
// WeeksAll, which decide what is visible and sensitive. Programmatic changes set the toggles
// silently and call the same helpers directly. GuiScheduleTabGetArgs writes the widgets into a
// ScheduleArgsO and GuiScheduleTabShowArgs does the reverse, with retries and priority kept as
// extension items. The selected server's version decides whether those two can be edited or shown.
HV_TRACE_MODULE("GUI")

namespace {

// These counts are used as offsets from the first toggle of each group, so the widget indexes of
// the units, weeks, weekdays and month days must each stay consecutive and in order.
const int kUnits = 4, kWeeks = 5, kWeekDays = 7, kMonthDays = 31;

// A missing widget reads as off, so a test on an absent toggle falls through to the next choice.
bool On(Widget w) {
    return w != nullptr && XmToggleButtonGetState(w);
}

// The last argument, False, suppresses the value-changed callbacks, and arm callbacks come only
// from user input. Code that sets a toggle must therefore update the dependent areas itself.
void Set(Widget w, bool on) {
    if (w != nullptr)
        XmToggleButtonSetState(w, on ? True : False, False);
}

void Sensitive(Widget w, bool on) {
    if (w != nullptr)
        XtSetSensitive(w, on ? True : False);
}

void Label(Widget w, const char* text) {
    if (w == nullptr || text == nullptr)
        return;
    // The widget copies the label on XtVaSetValues, so the XmString made here still belongs to
    // this function and has to be freed below.
    XmString s = XmStringCreateLtoR(const_cast<char*>(text), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(w, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

/* Show - maps or unmaps an area; an area not yet realised keeps what the layout gave it */
void Show(Widget w, bool shown) {
    // Changes only the mapping: the area stays managed and keeps its place in the layout, unlike
    // ShowArea, which manages and unmanages its widget.
    if (w != nullptr && XtIsRealized(w))
        XtSetMappedWhenManaged(w, shown ? True : False);
}

/* ShowAlways - an options area, realised or not */
void ShowArea(Widget w, bool shown) {
    if (w == nullptr)
        return;
    if (shown)
        XtManageChild(w);
    else
        XtUnmanageChild(w);
}

// The mode travels as an integer inside the XtPointer resource, by way of intptr_t in both
// directions. TypeChanged writes it and MethodChanged reads it to tell what the fourth toggle
// currently means.
int32_t FourthMode(Widget* w) {
    XtPointer data = nullptr;
    XtVaGetValues(w[SHT_everyTog], XmNuserData, &data, nullptr);
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}

void SetFourthMode(Widget* w, int32_t mode) {
    XtVaSetValues(w[SHT_everyTog], XmNuserData, reinterpret_cast<XtPointer>(static_cast<intptr_t>(mode)),
                  nullptr);
}

/* ShowMethodArea - exactly one options area shown, the others insensitive */
void ShowMethodArea(ScheduleTabContext* c, int area) {
    // The area argument is a widget index, compared with the table entries, and not a position
    // from 0 to 3.
    Widget* w = c->widgets;
    const int areas[] = {SHT_everydayOpts, SHT_daysOfWeekOptsForm, SHT_daysOfMonthOptsForm,
                         SHT_everyOptsForm};
    for (int i = 0; i < 4; i++) {
        ShowArea(w[areas[i]], areas[i] == area);
        Sensitive(w[areas[i]], areas[i] == area);
    }
}

/* MethodChanged - the area of the set method; the fourth shows the date or Every by its mode */
void MethodChanged(ScheduleTabContext* c) {
    // The order of tests matters for the fourth toggle. With mode 1 it gets its own Every area;
    // with mode 0 it drops to the last branch, which shows the everyday area and raises the date
    // form in it.
    Widget* w = c->widgets;
    if (On(w[SHT_daysOfWeekTog])) {
        ShowMethodArea(c, SHT_daysOfWeekOptsForm);
    } else if (On(w[SHT_daysOfMonthTog])) {
        ShowMethodArea(c, SHT_daysOfMonthOptsForm);
    } else if (On(w[SHT_everyTog]) && FourthMode(w) == 1) {
        ShowMethodArea(c, SHT_everyOptsForm);
    } else {
        ShowMethodArea(c, SHT_everydayOpts);
        // XtWindow yields a usable window only after realization, so the raise is skipped for a
        // date form that has none yet.
        if (On(w[SHT_everyTog]) && w[SHT_dateForm] != nullptr && XtIsRealized(w[SHT_dateForm]))
            XRaiseWindow(XtDisplay(w[SHT_dateForm]), XtWindow(w[SHT_dateForm]));
    }
}

// Choosing all marks the five weeks and locks them. Choosing selected only unlocks them and leaves
// their marks, so the user starts from five marked weeks and clears the unwanted ones.
void WeeksAll(ScheduleTabContext* c, bool all) {
    Widget* w = c->widgets;
    Set(w[SHT_allTog], all);
    Set(w[SHT_selectedTog], !all);
    for (int i = 0; i < kWeeks; i++) {
        if (all)
            Set(w[SHT_firstTog + i], true);
        Sensitive(w[SHT_firstTog + i], !all);
    }
}

/* ResetSubOptions - what every change of schedule type starts from */
void ResetSubOptions(ScheduleTabContext* c) {
    // Returns to every day, a count of 1, days as the unit, all weeks, no weekday or month day,
    // and an empty trigger name. Whatever was there is lost, so a caller that fills in stored
    // values has to do it after this.
    Widget* w = c->widgets;
    Set(w[SHT_everydayTog], true);
    for (int i : {SHT_daysOfWeekTog, SHT_daysOfMonthTog, SHT_everyTog})
        Set(w[i], false);
    ShowMethodArea(c, SHT_everydayOpts);
    GuiSetNumInput(c->everyCount, 1);
    // A unit's value is its toggle's offset from SHT_everyHourTog; GuiScheduleTabGetArgs and
    // GuiScheduleTabShowArgs use the same mapping.
    for (int i = 0; i < kUnits; i++)
        Set(w[SHT_everyHourTog + i], i == JOB_UNIT_DAYS);
    WeeksAll(c, true);
    for (int i = 0; i < kWeekDays; i++)
        Set(w[SHT_sunTog + i], false);
    for (int i = 0; i < kMonthDays; i++)
        Set(w[SHT_dom1Tog + i], false);
    Set(w[SHT_domLastTog], false);
    XmTextFieldSetString(w[SHT_triggerNameInput], const_cast<char*>(""));
}

void MoveDateForm(Widget form, int x, int y) {
    if (form != nullptr)
        XtVaSetValues(form, XmNx, x, XmNy, y, nullptr);
}

/* TypeChanged - the areas and labels of a schedule type, then the sub-options reset */
void TypeChanged(ScheduleTabContext* c, int32_t type) {
    // Once and Repeating share one options form and differ in two labels, the fourth toggle's mode
    // and the place of the date form. Triggered swaps in the trigger form, and every other type,
    // Immediate included, hides both forms.
    Widget* w = c->widgets;
    switch (type) {
    case JOB_SCHEDULE_ONCE:
    case JOB_SCHEDULE_REPEATING: {
        bool once = type == JOB_SCHEDULE_ONCE;
        Label(w[SHT_everydayTog],
              once ? LocaleGetStaticString("Any Day", 4402) : LocaleGetStaticString("Every Day", 4404));
        Label(w[SHT_everyTog], once ? LocaleGetStaticString("Specified Date", 4403)
                                    : LocaleGetStaticString("Every ... ", 4405));
        // The mode has to be set before the MethodChanged call below, which reads it to choose the
        // area of the fourth toggle.
        SetFourthMode(w, once ? 0 : 1);
        // One date form serves both types: it is moved to 275,165 for Once and to 255,10 for
        // Repeating, where the from-date label is shown as well.
        if (once)
            MoveDateForm(w[SHT_dateForm], 275, 165);
        else
            MoveDateForm(w[SHT_dateForm], 255, 10);
        Show(w[SHT_fromDateLabel], !once);
        if (On(w[SHT_everyTog]))
            MethodChanged(c);
        Show(w[SHT_triggerForm], false);
        Show(w[SHT_repeatOptionsForm], true);
        break;
    }
    case JOB_SCHEDULE_TRIGGERED:
        Show(w[SHT_repeatOptionsForm], false);
        Show(w[SHT_triggerForm], true);
        break;
    default:
        Show(w[SHT_repeatOptionsForm], false);
        Show(w[SHT_triggerForm], false);
        break;
    }
    // The reset is last, so it also settles which method area is visible. GuiScheduleTabShowArgs
    // depends on this: it calls TypeChanged first and then puts the stored method, weeks and days
    // over the defaults.
    ResetSubOptions(c);
}

void SetRetriesOn(ScheduleTabContext* c, bool on) {
    // Records the state and enables the count and delay inputs to match. The job retries toggle's
    // own mark is not touched here, so code that sets the state without a click must set that mark
    // separately.
    c->retriesOn = on ? 1 : 0;
    for (int i : {SHT_retriesNumInput, SHT_retriesUpBut, SHT_retriesDownBut, SHT_retryForm,
                  SHT_retryHourInput, SHT_retryMinuteInput, SHT_retryUpBut, SHT_retryDownBut})
        Sensitive(c->widgets[i], on);
}

void SetPrioritySensitive(ScheduleTabContext* c, bool on) {
    for (int i : {SHT_priorityNumInput, SHT_priorityUpBut, SHT_priorityDownBut})
        Sensitive(c->widgets[i], on);
}

/* ---- Arm callbacks ---- */

void TypeCB(Widget w, XtPointer client, XtPointer) {
    auto* c = static_cast<ScheduleTabContext*>(client);
    if (c == nullptr)
        return;
    // The two tables run in parallel: the position of the armed toggle in the first gives its
    // schedule type in the second. A new type needs an entry in both and a higher loop bound.
    const int toggles[] = {SHT_immediateTog, SHT_onceTog, SHT_repeatTog, SHT_triggerTog};
    const int32_t types[] = {JOB_SCHEDULE_IMMEDIATE, JOB_SCHEDULE_ONCE, JOB_SCHEDULE_REPEATING,
                             JOB_SCHEDULE_TRIGGERED};
    for (int i = 0; i < 4; i++)
        if (c->widgets[toggles[i]] == w)
            TypeChanged(c, types[i]);
}

/* The arm comes before the radio box moves its mark: set it here, so that the area follows it. */
void MethodCB(Widget w, XtPointer client, XtPointer) {
    auto* c = static_cast<ScheduleTabContext*>(client);
    if (c == nullptr)
        return;
    for (int i : {SHT_everydayTog, SHT_daysOfWeekTog, SHT_daysOfMonthTog, SHT_everyTog})
        Set(c->widgets[i], c->widgets[i] == w);
    MethodChanged(c);
}

void WeeksCB(Widget w, XtPointer client, XtPointer) {
    auto* c = static_cast<ScheduleTabContext*>(client);
    // The armed widget itself tells the choice: SHT_allTog means all weeks, and the only other
    // toggle registered with this callback, SHT_selectedTog, means selected ones.
    if (c != nullptr)
        WeeksAll(c, w == c->widgets[SHT_allTog]);
}

void RetriesCB(Widget, XtPointer client, XtPointer) {
    auto* c = static_cast<ScheduleTabContext*>(client);
    if (c == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Bad user data setting retry toggle");
        return;
    }
    // At arm time the toggle's mark has not changed yet, so the new state is worked out from the
    // stored retriesOn and not read from the widget.
    SetRetriesOn(c, !c->retriesOn);
}

// Returns null without a combo. A name that is returned belongs to the caller, which releases it
// with free.
char* ServerName(ScheduleTabContext* c) {
    return c->serverCombo != nullptr ? GuiGetComboSelection(c->serverCombo) : nullptr;
}

int32_t VersionOf(const char* server) {
    int32_t version = 0;
    // A failed lookup and a version of zero or less both become GUI_SCHEDULE_UNKNOWN_VERSION, so
    // callers can compare the result with the gate without a separate error path.
    if (!MachInfoGetHVVersionAndBuild(&version, server) || version <= 0)
        version = GUI_SCHEDULE_UNKNOWN_VERSION;
    return version;
}

/* Extension - the list's item of a kind, or a new one put into the list */
template <typename T> T* Extension(ScheduleArgsO* args, uint32_t magic, const char* format) {
    // The returned pointer is borrowed: the reference from the lookup is released before
    // returning, and the item lives as long as the list holds it. Callers must not release it.
    void* item = nullptr;
    if (ListGetExtensionItem(&item, args->extensions, magic) == 1 && item != nullptr) {
        /* The list keeps its own reference. */
        T* found = static_cast<T*>(item);
        ObjRelease(&item);
        return found;
    }
    T* made = nullptr;
    if (!ObjCreate(&made, T, magic, format, MemGetDefaultPoolId()))
        return nullptr;
    ListSetExtensionItem(&args->extensions, made);
    ObjRelease(&made);
    // The second pass finds the item just stored and returns it by the same borrowed path. Only a
    // failed creation gives null.
    return Extension<T>(args, magic, format);
}

} // namespace

extern "C" {

/* GuiInitScheduleTab - the tab's controls and callbacks, once */
void GuiInitScheduleTab(ScheduleTabContext* c, int32_t jobKind, GuiComboT* server) {
    // Call this once per context: a second call would register each callback again, and one click
    // would then run it twice. The context is handed to the callbacks as client data, so it has to
    // outlive the widgets.
    if (c == nullptr || c->widgets == nullptr)
        return;
    Widget* w = c->widgets;
    c->jobKind = jobKind;
    c->serverCombo = server;
    XtPointer data = c;
    for (int i : {SHT_immediateTog, SHT_onceTog, SHT_repeatTog, SHT_triggerTog})
        XtAddCallback(w[i], XmNarmCallback, TypeCB, data);
    for (int i : {SHT_everydayTog, SHT_daysOfWeekTog, SHT_daysOfMonthTog, SHT_everyTog})
        XtAddCallback(w[i], XmNarmCallback, MethodCB, data);
    for (int i : {SHT_allTog, SHT_selectedTog})
        XtAddCallback(w[i], XmNarmCallback, WeeksCB, data);
    // Gives the fourth toggle a defined mode before any type has been chosen; TypeChanged
    // overwrites it for Once and Repeating.
    SetFourthMode(w, 1);
    c->everyCount =
        GuiManageNumInput(w[SHT_everyNumInput], w[SHT_everyUpBut], w[SHT_everyDownBut], 999, 1, 1, 1, 0);
    c->runTime =
        GuiManageTimeInput(w[SHT_startHourInput], w[SHT_startMinInput], w[SHT_timeUpBut], w[SHT_timeDownBut]);
    c->startDate = GuiManageDateInput(w[SHT_startYearInput], w[SHT_startMonthInput], w[SHT_startDayInput],
                                      w[SHT_dateUpBut], w[SHT_dateDownBut]);
    c->retryCount =
        GuiManageNumInput(w[SHT_retriesNumInput], w[SHT_retriesUpBut], w[SHT_retriesDownBut], 10, 1, 1, 1, 0);
    c->priority = GuiManageNumInput(w[SHT_priorityNumInput], w[SHT_priorityUpBut], w[SHT_priorityDownBut],
                                    100, 0, 0, 1, 0);
    c->retryInterval = GuiManageTimeInput(w[SHT_retryHourInput], w[SHT_retryMinuteInput], w[SHT_retryUpBut],
                                          w[SHT_retryDownBut]);
    XtAddCallback(w[SHT_jobRetriesTog], XmNarmCallback, RetriesCB, data);
}

/* GuiScheduleTabDefaultPriority - scheduler.cfg's default for the job kind, -1 without a context */
int32_t GuiScheduleTabDefaultPriority(ScheduleTabContext* c) {
    if (c == nullptr)
        return -1;
    // Kinds 0, 1 and 2 have their own keys and any other kind uses "Other". The value 50 is both
    // the starting value and the default passed to the lookup.
    const char* key = c->jobKind == 0   ? "Backup"
                      : c->jobKind == 1 ? "Restore"
                      : c->jobKind == 2 ? "Report"
                                        : "Other";
    int32_t priority = 50;
    CfgGetInteger(&priority, "scheduler.cfg", "Default Job Priorities", key, 50);
    return priority;
}

/* GuiScheduleTabServerVersion - the gate's number of the combo's server */
int32_t GuiScheduleTabServerVersion(ScheduleTabContext* c) {
    char* server = c != nullptr ? ServerName(c) : nullptr;
    // The result -1 means there was no context or no server name, which differs from a named
    // server whose version could not be found: that one gives GUI_SCHEDULE_UNKNOWN_VERSION.
    if (server == nullptr)
        return -1;
    int32_t version = VersionOf(server);
    free(server);
    return version;
}

/* GuiScheduleTabReset - a new job's schedule */
void GuiScheduleTabReset(ScheduleTabContext* c) {
    if (c == nullptr || c->widgets == nullptr)
        return;
    Widget* w = c->widgets;
    Label(w[SHT_scheduleSetNameTxt], "");
    Sensitive(w[SHT_repeatOptionToggleRadBox], true);
    Sensitive(w[SHT_repeatOptions], true);
    // Setting the toggles runs no arm callback, so the two option forms are hidden by hand below
    // and ResetSubOptions is called directly, giving the same result as TypeChanged for an
    // immediate job.
    Set(w[SHT_immediateTog], true);
    for (int i : {SHT_onceTog, SHT_repeatTog, SHT_triggerTog})
        Set(w[i], false);
    Show(w[SHT_repeatOptionsForm], false);
    Show(w[SHT_triggerForm], false);
    GuiSetTimeInputNow(c->runTime);
    GuiSetDateInputNow(c->startDate);
    ResetSubOptions(c);
    char* server = nullptr;
    if (c->serverCombo == nullptr)
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Server combo is NULL");
    else if ((server = ServerName(c)) == nullptr)
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "unable to get server name");
    // Without a server name the version is unknown, so the priority and retry widgets keep their
    // current state; the rest of the reset still applies.
    if (server != nullptr) {
        int32_t version = VersionOf(server);
        free(server);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "SCHEDULE_PRIORITY_EXT_SUPPORT is %ld, server version is %ld",
                    static_cast<long>(GUI_SCHEDULE_PRIORITY_EXT_SUPPORT), static_cast<long>(version));
        // A server below the gate gets the priority, the retry inputs and the retries toggle
        // disabled. From the gate upwards the priority takes the configured default and the retry
        // delay starts at 0 hours 1 minute, with retries off.
        if (version < GUI_SCHEDULE_PRIORITY_EXT_SUPPORT) {
            SetPrioritySensitive(c, false);
            SetRetriesOn(c, false);
            Sensitive(w[SHT_jobRetriesTog], false);
        } else {
            SetPrioritySensitive(c, true);
            GuiSetNumInput(c->priority, GuiScheduleTabDefaultPriority(c));
            GuiSetTimeInput(c->retryInterval, 0, 1);
            SetRetriesOn(c, false);
            Sensitive(w[SHT_jobRetriesTog], true);
            Set(w[SHT_jobRetriesTog], false);
        }
    }
    Sensitive(w[0], true);
}

/* GuiScheduleTabGetArgs - the widgets into an existing SCHEDULE_ARGS */
void GuiScheduleTabGetArgs(ScheduleArgsO* args, ScheduleTabContext* c) {
    // The object must already exist and be a SCHEDULE_ARGS; otherwise nothing is written. Its
    // fields are overwritten in place.
    if (c == nullptr || c->widgets == nullptr || !ObjCheckType(args, SCHEDULE_ARGS_MAGIC))
        return;
    Widget* w = c->widgets;
    bool once = On(w[SHT_onceTog]);
    // Repeating is the fallback when none of the other three toggles is on.
    args->type = On(w[SHT_immediateTog]) ? JOB_SCHEDULE_IMMEDIATE
                 : once                  ? JOB_SCHEDULE_ONCE
                 : On(w[SHT_triggerTog]) ? JOB_SCHEDULE_TRIGGERED
                                         : JOB_SCHEDULE_REPEATING;
    GuiGetDateInput(c->startDate, &args->year, &args->month, &args->day);
    GuiGetTimeInput(c->runTime, &args->hour, &args->minute);
    // The first and fourth toggles have two meanings each, so the type decides: the first gives
    // any day under Once and every day otherwise, the fourth the specified date under Once and
    // Every otherwise.
    if (On(w[SHT_everydayTog]))
        args->method = once ? JOB_REPEAT_ANY_DAY : JOB_REPEAT_EVERY_DAY;
    else if (On(w[SHT_daysOfWeekTog]))
        args->method = JOB_REPEAT_DAYS_OF_WEEK;
    else if (On(w[SHT_daysOfMonthTog]))
        args->method = JOB_REPEAT_DAYS_OF_MONTH;
    else
        args->method = once ? JOB_REPEAT_SPECIFIED_DATE : JOB_REPEAT_EVERY;
    // The first marked unit wins. With none marked, args->unit keeps the value it came with.
    for (int i = 0; i < kUnits; i++)
        if (On(w[SHT_everyHourTog + i])) {
            args->unit = i;
            break;
        }
    // The count is parsed from the field's text, and text without leading digits gives 0.
    // XmTextFieldGetString returns an allocated copy, hence the XtFree.
    char* count = XmTextFieldGetString(w[SHT_everyNumInput]);
    args->count = count != nullptr ? static_cast<int32_t>(strtol(count, nullptr, 10)) : 0;
    XtFree(count);
    memset(args->weeks, 0, sizeof args->weeks);
    memset(args->days, 0, sizeof args->days);
    memset(args->monthDays, 0, sizeof args->monthDays);
    for (int i = 0; i < kWeeks; i++)
        args->weeks[i] = On(w[SHT_firstTog + i]) ? 1 : 0;
    for (int i = 0; i < kWeekDays; i++)
        args->days[i] = On(w[SHT_sunTog + i]) ? 1 : 0;
    for (int i = 0; i < kMonthDays; i++)
        args->monthDays[i] = On(w[SHT_dom1Tog + i]) ? 1 : 0;
    args->lastDay = On(w[SHT_domLastTog]) ? 1 : 0;
    // The old trigger name is freed before the new one replaces it. The new text is a pool copy,
    // so the widget's own string can be released straight after.
    if (args->text != nullptr)
        MemFree(&args->text);
    char* trigger = XmTextFieldGetString(w[SHT_triggerNameInput]);
    args->text = StrDuplicateIntoPool(trigger != nullptr ? trigger : "", MemGetDefaultPoolId());
    XtFree(trigger);

    auto* retry = Extension<ScheduleRetryExtO>(args, SCHEDULE_RETRY_EXT_MAGIC, SCHEDULE_RETRY_EXT_FORMAT);
    if (retry != nullptr) {
        // The delay is stored in seconds: 1 hour 30 minutes becomes 1 * 3600 + 30 * 60 = 5400.
        // With the toggle off only the retry count is cleared, and a count of 0 is what
        // GuiScheduleTabShowArgs takes as retries off.
        if (On(w[SHT_jobRetriesTog])) {
            int32_t hours = 0, minutes = 0;
            GuiGetTimeInput(c->retryInterval, &hours, &minutes);
            retry->retries = GuiGetNumInput(c->retryCount);
            retry->delay = hours * 3600 + minutes * 60;
        } else {
            retry->retries = 0;
        }
    }
    auto* priority =
        Extension<SchedulePriorityExtO>(args, SCHEDULE_PRIORITY_EXT_MAGIC, SCHEDULE_PRIORITY_EXT_FORMAT);
    if (priority != nullptr)
        priority->priority = GuiGetNumInput(c->priority);
}

/* GuiScheduleTabShowArgs - a stored schedule in the widgets */
void GuiScheduleTabShowArgs(ScheduleTabContext* c, ScheduleArgsO* args) {
    if (c == nullptr || c->widgets == nullptr || !ObjCheckType(args, SCHEDULE_ARGS_MAGIC)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Schedule set invalid object");
        return;
    }
    Widget* w = c->widgets;
    const int types[] = {SHT_immediateTog, SHT_onceTog, SHT_repeatTog, SHT_triggerTog};
    // A type outside 0 to 3 is shown as Immediate. The type is also the position in the table
    // above, so type 2 marks SHT_repeatTog; the table order must follow the type values.
    int32_t type = args->type >= 0 && args->type <= 3 ? args->type : JOB_SCHEDULE_IMMEDIATE;
    for (int i = 0; i < 4; i++)
        Set(w[types[i]], i == type);
    // Must come before the stored values are filled in, because it ends in ResetSubOptions, which
    // clears the method, days, weeks, count and trigger name.
    TypeChanged(c, type);
    GuiSetDateInput(c->startDate, args->year, args->month, args->day);
    GuiSetTimeInput(c->runTime, args->hour, args->minute);
    XmTextFieldSetString(w[SHT_triggerNameInput], const_cast<char*>(args->text != nullptr ? args->text : ""));
    // Any method not named here lands on the fourth toggle, which covers both the specified date
    // and Every; the mode TypeChanged has just set tells MethodChanged which of them to show.
    int method = args->method == JOB_REPEAT_EVERY_DAY || args->method == JOB_REPEAT_ANY_DAY ? SHT_everydayTog
                 : args->method == JOB_REPEAT_DAYS_OF_WEEK  ? SHT_daysOfWeekTog
                 : args->method == JOB_REPEAT_DAYS_OF_MONTH ? SHT_daysOfMonthTog
                                                            : SHT_everyTog;
    for (int i : {SHT_everydayTog, SHT_daysOfWeekTog, SHT_daysOfMonthTog, SHT_everyTog})
        Set(w[i], i == method);
    MethodChanged(c);
    for (int i = 0; i < kUnits; i++)
        Set(w[SHT_everyHourTog + i], i == args->unit);
    char count[24];
    snprintf(count, sizeof count, "%ld", static_cast<long>(args->count));
    XmTextFieldSetString(w[SHT_everyNumInput], count);
    // All weeks is not stored but derived: weeks 1,1,1,1,1 mark the all toggle and lock the five,
    // while 1,1,0,1,1 marks selected and leaves them open to change.
    bool all = true;
    for (int i = 0; i < kWeeks; i++) {
        Set(w[SHT_firstTog + i], args->weeks[i] != 0);
        all = all && args->weeks[i] != 0;
    }
    Set(w[SHT_allTog], all);
    Set(w[SHT_selectedTog], !all);
    for (int i = 0; i < kWeeks; i++)
        Sensitive(w[SHT_firstTog + i], !all);
    for (int i = 0; i < kWeekDays; i++)
        Set(w[SHT_sunTog + i], args->days[i] != 0);
    for (int i = 0; i < kMonthDays; i++)
        Set(w[SHT_dom1Tog + i], args->monthDays[i] != 0);
    Set(w[SHT_domLastTog], args->lastDay != 0);

    // The schedule itself is already shown by now. Without a server name only the priority and
    // retry widgets are left as they were.
    char* server = ServerName(c);
    if (server == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to get server name");
        return;
    }
    bool gate = VersionOf(server) >= GUI_SCHEDULE_PRIORITY_EXT_SUPPORT;
    free(server);
    void* item = nullptr;
    // The configured default stands unless the server passes the gate and the list holds a
    // priority other than 0. A stored 0 therefore counts as not set and shows the default.
    int32_t priority = GuiScheduleTabDefaultPriority(c);
    if (gate && ListGetExtensionItem(&item, args->extensions, SCHEDULE_PRIORITY_EXT_MAGIC) == 1 &&
        item != nullptr && static_cast<SchedulePriorityExtO*>(item)->priority != 0)
        priority = static_cast<SchedulePriorityExtO*>(item)->priority;
    // The priority item is released before the same variable is used for the retry lookup, so its
    // reference is not lost.
    ObjRelease(&item);
    GuiSetNumInput(c->priority, priority);
    ScheduleRetryExtO* retry = nullptr;
    if (gate && ListGetExtensionItem(&item, args->extensions, SCHEDULE_RETRY_EXT_MAGIC) == 1 &&
        item != nullptr && static_cast<ScheduleRetryExtO*>(item)->retries != 0)
        retry = static_cast<ScheduleRetryExtO*>(item);
    if (retry != nullptr) {
        // Splits the seconds back into hours and minutes: 5400 gives 5400 / 3600 = 1 hour and
        // (5400 / 60) % 60 = 30 minutes. Seconds beyond a full minute are not shown.
        GuiSetTimeInput(c->retryInterval, retry->delay / 3600, (retry->delay / 60) % 60);
        SetRetriesOn(c, true);
        GuiSetNumInput(c->retryCount, retry->retries);
        Set(w[SHT_jobRetriesTog], true);
    } else {
        GuiSetTimeInput(c->retryInterval, 0, 1);
        SetRetriesOn(c, false);
        GuiSetNumInput(c->retryCount, 0);
        Set(w[SHT_jobRetriesTog], false);
    }
    // retry points into this item, so the reference is dropped only after its delay and count have
    // been read.
    ObjRelease(&item);
}

/* GuiScheduleTabSetWidgets - the widgets the set row enables and disables with itself */
int32_t GuiScheduleTabSetWidgets(ListO** out, ScheduleTabContext* c) {
    // Returns 1 with a new list that the caller must release, or 0 on failure. The output is
    // cleared before the other checks, so a failed call with a valid out leaves null there.
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (c == nullptr || c->widgets == nullptr)
        return 0;
    ListO* list = ListNewFromPool(GUI_WIDGET_MAGIC, MemGetDefaultPoolId());
    if (list == nullptr)
        return 0;
    for (int i : {SHT_repeatOptionToggleRadBox, SHT_repeatOptions, SHT_jobOptionsFrame}) {
        GuiWidgetItemO* item = nullptr;
        if (!ObjCreate(&item, GuiWidgetItemO, GUI_WIDGET_MAGIC, GUI_WIDGET_FORMAT, MemGetDefaultPoolId())) {
            // Releasing the list gives up the items added so far, so no partial list reaches the
            // caller.
            ObjRelease(&list);
            return 0;
        }
        item->widget = c->widgets[i];
        ListAddLastItem(list, item);
        ObjRelease(&item);
    }
    *out = list;
    return 1;
}

} // extern "C"
