/*
 * pvtracer - the tracing test program the process viewer's tests watch
 *
 * SYNOPSIS
 *      pvtracer [id] [--stubborn]
 *
 * DESCRIPTION
 *      Joins the machine under the id the process manager gives a configured program (or,
 *      without one, is adopted), with the title "PV Tracer" and trace level Normal, and then
 *      traces once a second "tick N" at Normal and "verbose tick N" at Verbose, so a test sees
 *      from the ring which level the process traces at. A request to die
 *      (PMGR_KILL_YOURSELF_MSG) ends it, unless it was started --stubborn: then it only
 *      traces "Ignoring the request to die" and only a hard kill ends it. A lost connection
 *      ends it as well; and so does a minute and a half, so a test's leftover never lingers.
 */
#include <stdarg.h>
#include <string.h>

#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "messages/msgtypes.h"

namespace {

constexpr int kLifeSeconds = 90;

void line(int32_t id, int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void line(int32_t id, int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    TraceMessageVa(nullptr, "PVTRACER", id, 0, level, format, args);
    va_end(args);
}

} // namespace

int main(int argc, char** argv) {
    const char* id = nullptr;
    bool stubborn = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--stubborn") == 0)
            stubborn = true;
        else if (id == nullptr)
            id = argv[i];
    }
    int32_t joined = id != nullptr
                         ? ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id, PROC_TAG_TITLE,
                                              "PV Tracer", PROC_TAG_END)
                         : ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "PV Tracer", PROC_TAG_END);
    if (!joined)
        return 10;
    TraceSetLevelInternal(TRACE_NORMAL);
    for (int tick = 1; tick <= kLifeSeconds; tick++) {
        line(1, TRACE_NORMAL, "tick %d", tick);
        line(2, TRACE_VERBOSE, "verbose tick %d", tick);
        TimeTimeoutO* second = nullptr;
        TimeCreateAndSetTimeout(&second, 1, 0);
        while (!TimeTimeoutHasExpired(second)) {
            MsgMessageO* message = nullptr;
            if (!MsgReceive(&message, second) || message == nullptr)
                break;
            int32_t type = message->type;
            ObjRelease(&message);
            if (type == PMGR_KILL_YOURSELF_MSG && stubborn) {
                line(3, TRACE_ALWAYS, "Ignoring the request to die");
            } else if (type == PMGR_KILL_YOURSELF_MSG ||
                       (type >= MSG_LOST_RECEIVE_QUEUE_MSG && type <= MSG_FATAL_SUBSYSTEM_ERROR_MSG)) {
                ObjRelease(&second);
                ProcCleanup(0);
                return 0;
            }
        }
        ObjRelease(&second);
    }
    ProcCleanup(0);
    return 0;
}
