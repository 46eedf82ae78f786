/*
 * tracemodule - the private trace function of one source module.
 *
 * HV_TRACE_MODULE("NAME") defines, in the including .cpp, a static ModuleTrace(id, code,
 * level, format, ...) that passes the module's tag (its name in capitals followed by
 * eight blanks; trace lines keep the first eight characters) to TraceMessageVa.
 */
#ifndef HV_CORE_TRACEMODULE_H
#define HV_CORE_TRACEMODULE_H

#include <stdarg.h>

#include "core/context.h"
#include "core/trace.h"

#define HV_TRACE_MODULE(name)                                                                                \
    static const char kModuleTag[] = name "        ";                                                        \
    [[maybe_unused]] __attribute__((format(printf, 4, 5))) static void ModuleTrace(                          \
        int32_t id, int32_t code, int32_t level, const char* format, ...) {                                  \
        /* The level test comes first: an excluded line costs this one comparison. */                       \
        const TraceBufferT* active = gtHvContext.tracing.buffer;                                             \
        if (active == nullptr || level > active->level)                                                      \
            return;                                                                                          \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        TraceMessageVa(nullptr, kModuleTag, id, code, level, format, args);                                  \
        va_end(args);                                                                                        \
    }

#endif
