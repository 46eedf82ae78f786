/*
 * guiclock - the clock of the status lines and the help pages (see guiclock.h).
 */
#include "guiclock.h"

#include <cstdio>

#include <Xm/Xm.h>

#include "core/cfg.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/timeconv.h"
#include "hv/tracemodule.h"
#include "logonlayout.h"

HV_TRACE_MODULE("GUIUPDATE")

namespace {

const unsigned long kTickMs = 10000;
const TimeT kWatchdogSeconds = 60;

/* GUI_WIDGET "p;" */
struct GuiWidgetO {
    Widget widget; /* p */
};

ListO* gLabels = nullptr;
TimeT gLastTick = 0;
int64_t gOffset = 0;
XtIntervalId gPending = 0; /* the armed tick, 0 while one runs */

XtAppContext App() {
    return XtWidgetToApplicationContext(gLoadingShell);
}

void Tick(XtPointer, XtIntervalId* id);

XtIntervalId Arm() {
    gPending = XtAppAddTimeOut(App(), kTickMs, Tick, nullptr);
    return gPending;
}

/* ClockText - the time to show: server time by the offset, or "??????" when none is known */
void ClockText(char* text, size_t size) {
    int32_t timeServer = 0;
    CfgGetBoolean(&timeServer, "timeserver.cfg", "Time Synch", "Am Time Server", 0);
    TimeT shown = 0;
    if (timeServer) {
        gOffset = 0;
        shown = TimeNow();
    } else {
        int32_t age = 0;
        CfgGetInteger(&age, "timeserver.cfg", "Ostrale Time", "Age of Offset", 0);
        if (age == -1) {
            snprintf(text, size, "??????");
            return;
        }
        CfgGetInt64(&gOffset, "timeserver.cfg", "Ostrale Time", "Offset From Server", 0);
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "TarnTime delta = %lld", static_cast<long long>(gOffset));
        shown = TimeNow() - static_cast<TimeT>(gOffset / 1000);
    }
    TimeBreakdownT local{};
    TimeToBreakdownStruct(&local, shown);
    snprintf(text, size, "%02ld:%02ld", static_cast<long>(local.timeOfDay.hour),
             static_cast<long>(local.timeOfDay.minute));
}

/* Tick - shows the time in every registered label and arms the next tick */
void Tick(XtPointer, XtIntervalId* id) {
    gPending = 0;
    gLastTick = TimeNow();
    char text[40];
    ClockText(text, sizeof text);
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Time update process id %d",
                id != nullptr ? static_cast<int>(*id) : 0);
    XmString now = XmStringCreateLtoR(text, const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
    for (ListNodeO* node = gLabels != nullptr ? gLabels->first : nullptr; node != nullptr;
         node = node->next) {
        Widget label = static_cast<GuiWidgetO*>(node->item)->widget;
        XmString shown = nullptr;
        XtVaGetValues(label, XmNlabelString, &shown, nullptr);
        if (shown == nullptr || !XmStringCompare(shown, now))
            XtVaSetValues(label, XmNlabelString, now, nullptr);
        if (shown != nullptr)
            XmStringFree(shown);
    }
    XmStringFree(now);
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Time update new timer id %d", static_cast<int>(Arm()));
}

} // namespace

extern "C" {

/* GuiStartClock - makes the label list and arms the first tick */
void GuiStartClock(void) {
    if (gLabels == nullptr)
        gLabels = ListNewFromPool(GUI_WIDGET_MAGIC, MemGetDefaultPoolId());
    gLastTick = TimeNow();
    if (gPending != 0)
        XtRemoveTimeOut(gPending);
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Time update first timer id %d", static_cast<int>(Arm()));
}

/* GuiRegisterTimeWidget - the label shows the time from the next tick on */
void GuiRegisterTimeWidget(Widget label) {
    if (gLabels == nullptr)
        gLabels = ListNewFromPool(GUI_WIDGET_MAGIC, MemGetDefaultPoolId());
    GuiWidgetO* entry = nullptr;
    if (!ObjCreate(&entry, GuiWidgetO, GUI_WIDGET_MAGIC, GUI_WIDGET_FORMAT, MemGetDefaultPoolId()))
        return;
    entry->widget = label;
    ListPushLastItem(gLabels, &entry);
    if (entry != nullptr)
        ObjRelease(&entry);
}

/* GuiUnregisterTimeWidget - removes the label's first entry */
void GuiUnregisterTimeWidget(Widget label) {
    for (ListNodeO* node = gLabels != nullptr ? gLabels->first : nullptr; node != nullptr; node = node->next)
        if (static_cast<GuiWidgetO*>(node->item)->widget == label) {
            ListRemoveItem(node);
            return;
        }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "No widget found to unregister");
}

/* GuiCheckClock - re-arms a clock that has not ticked for a minute, in place of its pending tick */
void GuiCheckClock(void) {
    if (gLabels == nullptr || TimeNow() - gLastTick <= kWatchdogSeconds)
        return;
    ModuleTrace(1, 0, TRACE_ALWAYS, "HAD TO RESTART UPDATE TIMER");
    /* The late tick of the old chain would start a second chain beside the new one. */
    if (gPending != 0)
        XtRemoveTimeOut(gPending);
    gLastTick = TimeNow();
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Time update first timer id %d", static_cast<int>(Arm()));
}

} // extern "C"
