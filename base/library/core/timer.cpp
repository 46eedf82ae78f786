/*
 * NAME
 *      timer - alarms delivered as messages to the process itself
 *
 * DESCRIPTION
 *      The alarm list (context, timers.alarms) is a LIST of TIMR_EVENT objects ordered from
 *      the latest to the earliest due time, so the next alarm to fire is always the last
 *      item and firing takes from the end. A new alarm that is not later than the earliest
 *      goes to the end at once; any other is inserted before the first item that is not
 *      later than it, behind alarms of the same time set before it.
 *
 *      Firing happens only inside the message layer's calls (TimrClearTimers): the
 *      process is single-threaded and nothing here runs from a signal. An alarm is taken
 *      out of the list before its message is queued, so whatever the send does, the list
 *      never holds an alarm that has already fired.
 *
 *      The TIMER_CALLBACK body holds plain pointers of this process; it is queued for the
 *      process itself and never leaves it.
 *
 * DIAGNOSTICS
 *      Wrong kinds of time argument and failed creations make the setters return 0 and
 *      add nothing. An alarm that cannot be queued is traced at ALWAYS and dropped.
 */
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/timer.h"

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/timeout.h"
#include "messages/msgtypes.h"
#include "modules.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("TIMER")

namespace {

ListO* alarms() {
    return static_cast<ListO*>(gtHvContext.timers.alarms);
}

TimeTimeoutO* record() {
    return static_cast<TimeTimeoutO*>(gtHvContext.timers.timeout);
}

const char* truth(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

void* asPointer(TimerRoutineT routine) {
    return reinterpret_cast<void*>(routine);
}

TimeTimeoutO* dueTime(const ListNodeO* node) {
    return static_cast<TimrEventO*>(node->item)->timeout;
}

/* newEvent - a TIMR_EVENT holding a new callback and one more reference to the time-out */
TimrEventO* newEvent(TimerRoutineT routine, void* cookie, TimeTimeoutO* timeout) {
    TimerCallbackO* callback = nullptr;
    if (!ObjCreate(&callback, TimerCallbackO, TIMER_CALLBACK_MAGIC, TIMER_CALLBACK_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    TimrEventO* event = nullptr;
    if (!ObjCreate(&event, TimrEventO, TIMR_EVENT_MAGIC, TIMR_EVENT_FORMAT, MemGetDefaultPoolId())) {
        ObjRelease(&callback);
        return nullptr;
    }
    callback->routine = routine;
    callback->cookie = cookie;
    event->callback = callback;
    ObjIncRefCount(timeout);
    event->timeout = timeout;
    return event;
}

/* addAlarm - puts a new alarm for the time-out into its place in the list */
int32_t addAlarm(TimerRoutineT routine, void* cookie, TimeTimeoutO* timeout) {
    ListO* list = alarms();
    if (list == nullptr)
        return 0;
    TimrEventO* event = newEvent(routine, cookie, timeout);
    if (event == nullptr)
        return 0;
    /* The first item not later than the new alarm, or null to append it as the earliest. */
    ListNodeO* node = nullptr;
    if (list->last != nullptr && !TimeTimeoutHasExpiredRelative(timeout, dueTime(list->last))) {
        node = list->first;
        while (node != nullptr && !TimeTimeoutHasExpiredRelative(dueTime(node), timeout))
            node = node->next;
    }
    int32_t result = node != nullptr ? ListInsertBefore(node, event) : ListAddLastItem(list, event);
    ObjRelease(&event);
    return result == 1 ? 1 : 0;
}

/* deliver - queues the alarm's callback for this process */
void deliver(TimrEventO* event) {
    /* The wait loop finds the callback again by its identity among the process's own fired
       alarms; nothing it calls comes from the bytes of the message. */
    MsgWaitNoteFiredAlarm(event->callback);
    if (!MsgSendObjectToSelf(TIMER_CALLBACK_MSG, event->callback))
        ModuleTrace(1, 1, TRACE_ALWAYS, "Timer (%p, %p) could not be queued",
                    asPointer(event->callback->routine), event->callback->cookie);
}

} // namespace

extern "C" {

/* TimrSetAlarm - an alarm due at the absolute time-out, which the alarm keeps */
int32_t TimrSetAlarm(TimerRoutineT routine, void* cookie, TimeTimeoutO* timeout) {
    int32_t result = ObjCheckType(timeout, TIME_TIMEOUT_MAGIC) ? addAlarm(routine, cookie, timeout) : 0;
    ModuleTrace(2, 0, TRACE_LIBNORMAL, "%s = TimrSetAlarm(%p, %p, %p)", truth(result), asPointer(routine),
                cookie, static_cast<void*>(timeout));
    return result;
}

/* TimrSetAlarmRelative - an alarm due the offset from now */
int32_t TimrSetAlarmRelative(TimerRoutineT routine, void* cookie, TimeOffsetO* offset) {
    int32_t result = 0;
    TimeTimeoutO* timeout = nullptr;
    if (ObjCheckType(offset, TIME_OFFSET_MAGIC) && TimeCreateTimeout(&timeout) &&
        TimeSetTimeoutFromOffset(timeout, offset))
        result = addAlarm(routine, cookie, timeout);
    ObjRelease(&timeout);
    ModuleTrace(3, 0, TRACE_LIBNORMAL, "%s = TimrSetAlarmRelative(%p, %p, %p)", truth(result),
                asPointer(routine), cookie, static_cast<void*>(offset));
    return result;
}

/* TimrResetAlarm - removes the latest-due alarm with the routine and cookie */
int32_t TimrResetAlarm(TimerRoutineT routine, void* cookie) {
    int32_t result = 0;
    ListO* list = alarms();
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next) {
        const TimerCallbackO* callback = static_cast<TimrEventO*>(node->item)->callback;
        if (callback->routine == routine && callback->cookie == cookie) {
            result = ListRemoveItem(node) == 1 ? 1 : 0;
            break;
        }
    }
    ModuleTrace(4, 0, TRACE_LIBNORMAL, "%s = TimrResetAlarm(%p, %p)", truth(result), asPointer(routine),
                cookie);
    return result;
}

/* TimrNextEvent - the module's record, set to the earliest due time or to never */
TimeTimeoutO* TimrNextEvent(void) {
    TimeTimeoutO* next = record();
    if (next == nullptr)
        return nullptr;
    ListO* list = alarms();
    if (list != nullptr && list->last != nullptr)
        TimeTimeoutCopy(next, dueTime(list->last));
    else
        TimeSetTimeoutNever(next);
    return next;
}

/* TimrClearTimers - queues every alarm that is due, earliest first */
void TimrClearTimers(void) {
    ListO* list = alarms();
    TimeTimeoutO* now = record();
    if (list == nullptr || now == nullptr || list->last == nullptr)
        return;
    TimeSetTimeoutNow(now);
    ModuleTrace(5, 0, TRACE_LIBNORMAL, "Timer at %ld.%03ld", long(now->seconds), long(now->milliseconds));
    while (list->last != nullptr) {
        auto* event = static_cast<TimrEventO*>(list->last->item);
        ModuleTrace(6, 0, TRACE_LIBNORMAL, "Next Event (%p, %p) at %ld.%03ld",
                    asPointer(event->callback->routine), event->callback->cookie,
                    long(event->timeout->seconds), long(event->timeout->milliseconds));
        if (!TimeTimeoutHasExpiredRelative(event->timeout, now))
            break;
        TimrEventO* due = nullptr;
        if (!ListPopLastItem(list, &due))
            break;
        deliver(due);
        ObjRelease(&due);
    }
}

int32_t TimerInitialize(void) {
    ObjTemplateT* t = nullptr;
    return ObjTemplateCreateInternal(&t, int32_t(sizeof(TimrEventO)), TIMR_EVENT_MAGIC, TIMR_EVENT_FORMAT,
                                     nullptr) &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(TimerCallbackO)), TIMER_CALLBACK_MAGIC,
                                     TIMER_CALLBACK_FORMAT, nullptr);
}

/* TimerInitializeThread - an empty alarm list and a record set to never */
int32_t TimerInitializeThread(HvContextT* context) {
    if (context->timers.alarms != nullptr)
        return 1;
    ListO* list = nullptr;
    TimeTimeoutO* timeout = nullptr;
    if (!ListCreateFromPool(&list, TIMR_EVENT_MAGIC, MemGetDefaultPoolId()) || !TimeCreateTimeout(&timeout)) {
        ObjRelease(&list);
        return 0;
    }
    TimeSetTimeoutNever(timeout);
    context->timers.alarms = list;
    context->timers.timeout = timeout;
    return 1;
}

/* TimerReleaseThread - drops pending alarms without firing them */
void TimerReleaseThread(HvContextT* context) {
    ObjRelease(&context->timers.alarms);
    ObjRelease(&context->timers.timeout);
}

} // extern "C"
