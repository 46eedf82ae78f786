/*
 * modules - the start-up entry points of the 27 core modules, in start-up order.
 *
 * Each module Xxx exports XxxInitialize (process-wide, returns 1 or 0),
 * XxxInitializeThread (per thread, returns 1 or 0) and XxxReleaseThread (safe to call
 * when the module's InitializeThread never ran). The context module calls them; the
 * module headers declare the same functions for their own callers.
 */
#ifndef HV_CORE_MODULES_H
#define HV_CORE_MODULES_H

#include "core/context.h"

#define HV_MODULE_LIST(X)                                                                                    \
    X(Trace)                                                                                                 \
    X(Memory)                                                                                                \
    X(Sys)                                                                                                   \
    X(Path)                                                                                                  \
    X(Sig)                                                                                                   \
    X(Map)                                                                                                   \
    X(Obj)                                                                                                   \
    X(List)                                                                                                  \
    X(Tree)                                                                                                  \
    X(ObjMap)                                                                                                \
    X(ObjWrappers)                                                                                           \
    X(ProcApi)                                                                                               \
    X(StrBase)                                                                                               \
    X(StnzFile)                                                                                              \
    X(Net)                                                                                                   \
    X(Unique)                                                                                                \
    X(TimeConv)                                                                                              \
    X(Time)                                                                                                  \
    X(Locale)                                                                                                \
    X(Shm)                                                                                                   \
    X(Security)                                                                                              \
    X(Process)                                                                                               \
    X(Msg)                                                                                                   \
    X(MsgWait)                                                                                               \
    X(Timer)                                                                                                 \
    X(Log)                                                                                                   \
    X(DataChannel)

#ifdef __cplusplus
extern "C" {
#endif

#define HV_DECLARE_MODULE(name)                                                                              \
    int32_t name##Initialize(void);                                                                          \
    int32_t name##InitializeThread(HvContextT* context);                                                     \
    void name##ReleaseThread(HvContextT* context);
HV_MODULE_LIST(HV_DECLARE_MODULE)
#undef HV_DECLARE_MODULE

#ifdef __cplusplus
}
#endif

/* Defines the three entry points of a module that has nothing to set up. */
#define HV_EMPTY_MODULE(name)                                                                                \
    extern "C" int32_t name##Initialize(void) {                                                              \
        return 1;                                                                                            \
    }                                                                                                        \
    extern "C" int32_t name##InitializeThread(HvContextT*) {                                                 \
        return 1;                                                                                            \
    }                                                                                                        \
    extern "C" void name##ReleaseThread(HvContextT*) {}

#endif
