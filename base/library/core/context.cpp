/*
 * NAME
 *      context - the per-process context record and the start-up of the core modules
 *
 * DESCRIPTION
 *      ContextInitialize runs the 27 process-wide initialisers in their fixed order; the
 *      first that refuses has its step code (562 .. 692 in steps of 5) printed on standard
 *      output, alone, since tracing may not be up. Then the thread state of every module is
 *      built, in the thread order, which differs from the process order in one place: Sig
 *      comes before Path. Release runs the exact reverse of the thread order, tracing last
 *      so that the other modules can still trace while they release.
 *
 *      The plug-in data pointer doubles as the "thread state built" mark: it is filled on
 *      the first call and keeps its value across ContextResetThread, so a reset followed by
 *      ContextInitialize reruns the process-wide initialisers only.
 */
#include <stdio.h>
#include <iterator>
#include <sys/stat.h>

#include "core/context.h"
#include "core/list.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "modules.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("CONTEXT")

HvContextT gtHvContext;

namespace {

int32_t gInitialised = 0;
int32_t gMultipleContextsAllowed = 0;
int32_t gHasMultipleContexts = 0;
int32_t gHasMultipleThreads = 0;
const int32_t gMultipleContextsSupported = 0;

alignas(16) unsigned char gPluginData[CONTEXT_PLUGIN_DATA_SIZE];

#define HV_PROCESS_STEP(name) name##Initialize,
constexpr int32_t (*kProcessOrder[])(void) = {HV_MODULE_LIST(HV_PROCESS_STEP)};
#undef HV_PROCESS_STEP

struct ThreadStep {
    int32_t (*initialize)(HvContextT*);
    void (*release)(HvContextT*);
};

/* The thread order: the process order with Sig and Path swapped. */
constexpr ThreadStep kThreadOrder[] = {
    {TraceInitializeThread, TraceReleaseThread},
    {MemoryInitializeThread, MemoryReleaseThread},
    {SysInitializeThread, SysReleaseThread},
    {SigInitializeThread, SigReleaseThread},
    {PathInitializeThread, PathReleaseThread},
    {MapInitializeThread, MapReleaseThread},
    {ObjInitializeThread, ObjReleaseThread},
    {ListInitializeThread, ListReleaseThread},
    {TreeInitializeThread, TreeReleaseThread},
    {ObjMapInitializeThread, ObjMapReleaseThread},
    {ObjWrappersInitializeThread, ObjWrappersReleaseThread},
    {ProcApiInitializeThread, ProcApiReleaseThread},
    {StrBaseInitializeThread, StrBaseReleaseThread},
    {StnzFileInitializeThread, StnzFileReleaseThread},
    {NetInitializeThread, NetReleaseThread},
    {UniqueInitializeThread, UniqueReleaseThread},
    {TimeConvInitializeThread, TimeConvReleaseThread},
    {TimeInitializeThread, TimeReleaseThread},
    {LocaleInitializeThread, LocaleReleaseThread},
    {ShmInitializeThread, ShmReleaseThread},
    {SecurityInitializeThread, SecurityReleaseThread},
    {ProcessInitializeThread, ProcessReleaseThread},
    {MsgInitializeThread, MsgReleaseThread},
    {MsgWaitInitializeThread, MsgWaitReleaseThread},
    {TimerInitializeThread, TimerReleaseThread},
    {LogInitializeThread, LogReleaseThread},
    {DataChannelInitializeThread, DataChannelReleaseThread},
};

constexpr int32_t kFirstStepCode = 562;
constexpr int32_t kStepCodeInterval = 5;

static_assert(sizeof kProcessOrder / sizeof kProcessOrder[0] == 27);
static_assert(sizeof kThreadOrder / sizeof kThreadOrder[0] == 27);

} // namespace

extern "C" {

int32_t ContextInitialize(void) {
    bool initializeThread = false;
    if (!gHasMultipleContexts && gtHvContext.pluginData == nullptr) {
        gtHvContext.pluginData = gPluginData;
        initializeThread = true;
    }

    bool failed = false;
    if (!gInitialised) {
        umask(0);
        int32_t step = 0;
        for (auto initialize : kProcessOrder) {
            if (!initialize()) {
                printf("%d\n", kFirstStepCode + step * kStepCodeInterval);
                fflush(stdout);
                failed = true;
                break;
            }
            ++step;
        }
        if (!failed)
            gInitialised = 1;
    }

    ModuleTrace(1, 0, TRACE_LIBNORMAL, "bError = %s bInitializeThreadContext = %s", failed ? "TRUE" : "FALSE",
                initializeThread ? "TRUE" : "FALSE");

    if (!failed && initializeThread)
        return ContextInitializeThread();
    return failed ? 0 : 1;
}

int32_t ContextInitializeThread(void) {
    ModuleTrace(2, 0, TRACE_LIBNORMAL, "ContextInitializeThread");
    for (const auto& step : kThreadOrder) {
        if (!step.initialize(&gtHvContext)) {
            ContextReleaseThread();
            return 0;
        }
    }
    return 1;
}

void ContextReleaseThread(void) {
    /* Nothing writes counts into shared memory once the release has begun. */
    gtHvContext.process.slot = nullptr;
    for (auto step = std::rbegin(kThreadOrder); step != std::rend(kThreadOrder); ++step)
        step->release(&gtHvContext);
}

void ContextResetThread(void) {
    ContextReleaseThread();
    gInitialised = 0;
    gMultipleContextsAllowed = 0;
    gHasMultipleContexts = 0;
    gHasMultipleThreads = 0;
}

HvContextT* ContextGet(void) {
    return &gtHvContext;
}
void ContextSet(HvContextT*) {}

int32_t ContextIsInitialized(void) {
    return gInitialised;
}
int32_t ContextThreadIsInitialized(void) {
    return gInitialised == 1 && gHasMultipleContexts == 0 ? 1 : 0;
}
int32_t ContextValid(void) {
    return ContextThreadIsInitialized();
}
int32_t ContextMultipleContextsAllowed(void) {
    return gMultipleContextsAllowed;
}
int32_t ContextIsThreaded(void) {
    return gMultipleContextsAllowed;
}
int32_t ContextHasMultipleContexts(void) {
    return gHasMultipleContexts;
}
int32_t ContextHasMultipleThreads(void) {
    return gHasMultipleThreads;
}
int32_t ContextIsMultiThreaded(void) {
    return ContextHasMultipleThreads();
}

int32_t ContextAllowMultipleContexts(void) {
    if (!gInitialised && gMultipleContextsSupported == 1)
        gMultipleContextsAllowed = 1;
    return gMultipleContextsAllowed;
}

int32_t ContextAllowThreading(void) {
    return ContextAllowMultipleContexts();
}

void* ContextGetPluginData(void) {
    return gInitialised == 1 ? gtHvContext.pluginData : nullptr;
}

int32_t ContextSetThreadData(intptr_t value) {
    if (!ContextThreadIsInitialized())
        return 0;
    gtHvContext.threadData = value;
    return 1;
}

intptr_t ContextGetThreadData(void) {
    return ContextValid() ? gtHvContext.threadData : 0;
}

/* ContextSetContextObject - keep the object as the process's one context object of its kind */
int32_t ContextSetContextObject(void* object) {
    if (object == nullptr || !OBJ_MAGIC_IS_VALID(ObjHeaderOf(object)->magic)) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "ContextSetContextObject(%p) - not passed an object", object);
        ProcCrash(0);
        return 0;
    }
    auto* list = static_cast<ListO*>(gtHvContext.process.contextObjects);
    int32_t result = ListSetExtensionItem(&list, object);
    gtHvContext.process.contextObjects = list;
    return result;
}

/* ContextGetContextObject - a new reference to the context object of a kind */
int32_t ContextGetContextObject(void** out, uint32_t kind) {
    if (out == nullptr) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "ContextGetContextObject(%p, %ld) - bad params",
                    static_cast<void*>(out), long(kind));
        return 0;
    }
    return ListGetExtensionItem(out, static_cast<ListO*>(gtHvContext.process.contextObjects), kind);
}

} // extern "C"
