/*
 * tracemodule - the private trace function of one source module.
 *
 * HV_TRACE_MODULE("NAME") defines, in the including .cpp, a static ModuleTraceLine(id, code,
 * level, format, ...) that passes the module's tag (its name in capitals followed by
 * eight blanks; trace lines keep the first eight characters) to TraceMessageVa.
 *
 * ModuleTrace(id, code, level, format, ...) is the call every module makes. It tests the
 * level before anything else, so that the arguments of an excluded line (a message-type
 * name looked up, an address formatted) are never computed: on the paths every packet takes
 * they would cost more than the work they describe. It is an expression of type void, and
 * its level argument is read twice.
 */
#ifndef HV_HV_TRACEMODULE_H
#define HV_HV_TRACEMODULE_H

#include <stdarg.h>

#include "core/context.h"
#include "core/trace.h"

/* HvTraceAdmits - a line of this level would be written */
#define HvTraceAdmits(wanted)                                                                                \
    (gtHvContext.tracing.buffer != nullptr && (wanted) <= gtHvContext.tracing.buffer->level)

#define ModuleTrace(id, code, wanted, ...)                                                                   \
    (HvTraceAdmits(wanted) ? ModuleTraceLine((id), (code), (wanted), __VA_ARGS__) : (void)0)

#define HV_TRACE_MODULE(name)                                                                                \
    static const char kModuleTag[] = name "        ";                                                        \
    [[maybe_unused]] __attribute__((format(printf, 4, 5))) static void ModuleTraceLine(                      \
        int32_t id, int32_t code, int32_t level, const char* format, ...) {                                  \
        /* The level test comes first: an excluded line costs this one comparison. */                        \
        const TraceBufferT* active = gtHvContext.tracing.buffer;                                             \
        if (active == nullptr || level > active->level)                                                      \
            return;                                                                                          \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        TraceMessageVa(nullptr, kModuleTag, id, code, level, format, args);                                  \
        va_end(args);                                                                                        \
    }

#endif
