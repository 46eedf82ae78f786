/*
 * NAME
 *      plgloop - plug-in process start-up and the state-table message loop
 *
 * SUMMARY
 *      PlgInitialize registers a plug-in that the process manager started; PlgGenericLoop
 *      receives its messages and walks the plug-in's tables, state by state, until the
 *      terminal state; PlgDefaultMessageHandler takes what no table of the plug-in took.
 *
 * DESCRIPTION
 *      The current state lives in the plug-in data area and is read afresh after every
 *      message and idle call, so a handler changes state simply with PlgSetState.
 *
 *      The loop receives through the core wait loop's own receive (MsgWaitReceive): a
 *      timer callback then names an alarm this process fired, never a routine of the
 *      message's choosing. Kill, trace-to-file and timer messages are checked against the
 *      senders the wait loop entitles to them (MsgWaitSenderIsEntitled) before they act.
 *
 * DIAGNOSTICS
 *      Table faults and messages nobody handles are traced at ALWAYS; malformed bodies of
 *      the default cases are traced and dropped, never answered.
 */
#include "plugin/plgloop.h"

#include <stdio.h>
#include <string.h>

#include "core/locale.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "messages/msgtypes.h"
#include "plugin/plgdata.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("PLGLIB")

namespace {

using hv::ScopedObject;

/* PMGR_TASK "o;i;o;i;" and PMGR_TASK_EXT, as far as the first three fields go */
struct TaskView {
    MsgAddressO* requester;
    int32_t interfaceType;
    void* authorisation;
};
/* PMGR_GIVE_SERVICE_A_TASK_RETURN, the first two fields */
struct TaskReturnView {
    int32_t success;
    int32_t error;
};
/* CMGR_MACHINE_DOWN "s;" */
struct MachineDownView {
    char* machineName;
};

const char* messageName(int32_t type) {
    return MsgNameWithBuffer(type, nullptr, 0);
}

/* dispatch - the handler of the first pair of the message's type; 0 when none */
int32_t dispatch(const PlgMsgHandlerTable* table, MsgMessageO* message) {
    if (table == nullptr)
        return 0;
    for (const PlgMsgHandlerTable* pair = table; pair->handler != nullptr; ++pair) {
        if (pair->type != message->type)
            continue;
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Calling routine at %p for message type %ld",
                    reinterpret_cast<void*>(pair->handler), long(message->type));
        return pair->handler(message);
    }
    return 0;
}

/* tableIsValid - every state below the terminal one described by its own entry */
bool tableIsValid(PlgStateTable* table, int32_t terminal) {
    bool valid = true;
    for (int32_t i = 0; i < terminal; ++i) {
        ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Checking state %ld", long(i));
        const PlgStateDetailsT* details = table != nullptr ? table[i] : nullptr;
        if (details == nullptr) {
            ModuleTrace(3, 1, TRACE_ALWAYS, "No details for state %ld", long(i));
            valid = false;
            continue;
        }
        ModuleTrace(4, 0, TRACE_LIBVERBOSE, "State name is '%s'", hv::orNull(details->name));
        if (details->state != i) {
            ModuleTrace(5, 1, TRACE_ALWAYS, "Details for state %ld refer to state %ld", long(details->state),
                        long(i));
            valid = false;
        }
    }
    return valid;
}

int32_t killRequest(MsgMessageO* message) {
    if (!MsgWaitSenderIsEntitled(message))
        return 1; /* dropped */
    ModuleTrace(6, 0, TRACE_ALWAYS, "Been asked to die");
    ProcCleanup(0);
    return 2;
}

int32_t unknownMessage(MsgMessageO* message) {
    auto* body = static_cast<MsgUnknownO*>(message->body);
    if (ObjCheckType(body, MSG_UNKNOWN_MAGIC)) {
        ModuleTrace(7, 0, TRACE_NORMAL, "Message of type %ld was unexpected by client", long(body->type));
        ModuleTrace(8, 0, TRACE_NORMAL, "Reason given: %s", hv::orNull(body->reason));
    }
    return 0;
}

int32_t taskReturn(MsgMessageO* message) {
    auto* body = static_cast<TaskReturnView*>(message->body);
    if (!ObjCheckType(body, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
        ModuleTrace(9, 1, TRACE_NORMAL, "Invalid task reply message");
        return -1;
    }
    if (body->success) {
        ModuleTrace(10, 0, TRACE_NORMAL, "Started process OK");
        return 0;
    }
    ModuleTrace(11, 1, TRACE_NORMAL, "Process failed to start (error %ld)", long(body->error));
    return -1;
}

int32_t task(MsgMessageO* message) {
    void* body = message->body;
    if (!ObjCheckType(body, PMGR_TASK_MAGIC) && !ObjCheckType(body, PMGR_TASK_EXT_MAGIC)) {
        ModuleTrace(12, 1, TRACE_NORMAL, "Malformed task message");
        return 0;
    }
    if (static_cast<TaskView*>(body)->interfaceType != PROC_INTERFACE_BROWSE) {
        ModuleTrace(13, 1, TRACE_NORMAL, "Unsupported interface");
        return 0;
    }
    ModuleTrace(14, 0, TRACE_NORMAL, "Connecting to GUI");
    PlgConnectToGuiInternal(nullptr, body, 1, 0);
    return 1;
}

int32_t machineDown(MsgMessageO* message) {
    auto* body = static_cast<MachineDownView*>(message->body);
    const char* name = ObjCheckType(body, CMGR_MACHINE_DOWN_MAGIC) ? body->machineName : nullptr;
    ModuleTrace(15, 0, TRACE_NORMAL, "Machine down: %s", hv::orNull(name));
    return 0;
}

int32_t ping(MsgMessageO* message) {
    MsgPong(message);
    return 0;
}

int32_t connect(MsgMessageO* message) {
    MsgChannelCompleteInternal(nullptr, message, 1, 0, 1);
    return 0;
}

int32_t connected(MsgMessageO*) {
    ModuleTrace(16, 0, TRACE_NORMAL, "Point-to-point connection was completed");
    return 0;
}

int32_t timerCallback(MsgMessageO* message) {
    /* The wait loop runs only an alarm that this process fired, found by its identity. */
    if (MsgWaitSenderIsEntitled(message))
        MsgWaitRunTimerCallback(message);
    return 0;
}

int32_t traceToFile(MsgMessageO* message) {
    if (!MsgWaitSenderIsEntitled(message))
        return 0;
    auto* body = static_cast<ObjStringO*>(message->body);
    if (ObjCheckType(body, OBJ_STRING_MAGIC) && body->text != nullptr)
        TraceToFileNoConfig(body->text); /* refuses anything but a name in the trace directory */
    else
        TraceSetCallback(nullptr);
    return 0;
}

struct DefaultCase {
    int32_t type;
    int32_t (*handle)(MsgMessageO* message);
};

const DefaultCase kDefaults[] = {
    {MSG_UNKNOWN_MSG, unknownMessage},
    {PMGR_KILL_YOURSELF_MSG, killRequest},
    {PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, taskReturn},
    {PMGR_TASK_MSG, task},
    {CMGR_MACHINE_DOWN_MSG, machineDown},
    {MSG_PING_MSG, ping},
    {MSG_CONNECT_MSG, connect},
    {MSG_CONNECTED_MSG, connected},
    {TIMER_CALLBACK_MSG, timerCallback},
    {TRACE_TO_FILE_MSG, traceToFile},
};

bool isGuiInterface(int32_t type) {
    return type == PROC_INTERFACE_BROWSE || type == PROC_INTERFACE_HELLO || type == PROC_INTERFACE_PROGRESS ||
           type == PROC_INTERFACE_AGENT;
}

} // namespace

extern "C" {

/* PlgInitialize - register a plug-in that the process manager started */
int32_t PlgInitialize(int32_t argc, char** argv, int32_t progressSize) {
    if (argc != 2 || argv == nullptr || argv[1] == nullptr) {
        const char* program = argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : "plugin";
        /* Before the context exists the catalogue cannot be read: the default text stands. */
        const char* text = ContextIsInitialized()
                               ? LocaleGetStaticString("Should be invoked by Process Manager", 937)
                               : "Should be invoked by Process Manager";
        fprintf(stderr, "%s: %s\n", program, text);
        return 0;
    }
    /* The core keeps one progress area of its own size: a plug-in asks for one or none.
     * The trace file (where configure.cfg asks for one) is named after the program. */
    const char* leaf = argv[0] != nullptr ? strrchr(argv[0], '/') : nullptr;
    leaf = leaf != nullptr ? leaf + 1 : argv[0] != nullptr ? argv[0] : "plugin";
    int32_t result =
        ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, argv[1], PROC_TAG_WAITS_FOR_TASK, 1,
                           PROC_TAG_PROGRESS_BUFFER, progressSize > 0 ? 1 : 0, PROC_TAG_TRACE_FILE, leaf,
                           PROC_TAG_TRACE_BASE_NAME, 1, PROC_TAG_TRACE_VALUE, 3, PROC_TAG_END);
    ModuleTrace(17, 0, TRACE_LIBNORMAL, "Waiting for task");
    ModuleTrace(18, 0, TRACE_LIBNORMAL, "Have initialized");
    return result;
}

void PlgSetState(int32_t state) {
    PlgDataT* data = PlgData();
    if (data == nullptr)
        return;
    ModuleTrace(19, 0, TRACE_LIBNORMAL, "SetState: Change from state %ld to state %ld", long(data->state),
                long(state));
    data->state = state;
}

int32_t PlgGetState(void) {
    PlgDataT* data = PlgData();
    return data != nullptr ? data->state : 0;
}

/* PlgGenericLoop - receive and dispatch until the terminal state */
void PlgGenericLoop(PlgStateTable* table, PlgMsgHandlerTable* independent, int32_t terminal) {
    ModuleTrace(20, 0, TRACE_LIBNORMAL, "Terminal state: %ld", long(terminal));
    if (!tableIsValid(table, terminal))
        return;
    ScopedObject<TimeTimeoutO> timeout;
    if (!TimeCreateTimeout(timeout.out()))
        return;
    while (PlgGetState() != terminal) {
        ObjMonitor();
        int32_t state = PlgGetState();
        if (state < 0 || state >= terminal) {
            /* A state the table does not describe: nothing to dispatch with. */
            ModuleTrace(21, 1, TRACE_ALWAYS, "No details for state %ld", long(state));
            return;
        }
        const PlgStateDetailsT* details = table[state];
        if (details->idle == nullptr) {
            ModuleTrace(22, 0, TRACE_LIBVERBOSE, "Waiting for message in state '%s'",
                        hv::orNull(details->name));
            TimeSetTimeoutNever(timeout.p);
        } else {
            TimeSetTimeoutImmediate(timeout.p);
        }
        ScopedObject<MsgMessageO> message;
        if (!MsgWaitReceive(message.out(), timeout.p) || message.p == nullptr) {
            if (details->idle != nullptr)
                details->idle();
            continue;
        }
        ModuleTrace(23, 0, TRACE_LIBNORMAL, "Received message of type %s (in state %ld)",
                    messageName(message.p->type), long(state));
        if (dispatch(details->handlers, message.p) != 0) {
            ModuleTrace(24, 0, TRACE_LIBVERBOSE, "Was processed by state-dependent handler");
        } else if (dispatch(independent, message.p) != 0) {
            ModuleTrace(25, 0, TRACE_LIBVERBOSE, "Was processed by state-independent handler");
        } else {
            ModuleTrace(26, 0, TRACE_LIBVERBOSE, "Using default message handler");
            PlgDefaultMessageHandler(message.p);
        }
    }
}

/* PlgDefaultMessageHandler - what every process of the system may be sent */
int32_t PlgDefaultMessageHandler(MsgMessageO* message) {
    if (!ObjCheckType(message, MSG_MESSAGE_MAGIC))
        return 0;
    for (const DefaultCase& entry : kDefaults)
        if (entry.type == message->type)
            return entry.handle(message);
    ModuleTrace(27, 1, TRACE_ALWAYS, "Message '%s' unexpected in state (%ld)", messageName(message->type),
                long(PlgGetState()));
    return 1;
}

/* PlgConnectToGuiInternal - open the channel back to the GUI that gave the task */
int32_t PlgConnectToGuiInternal(MsgAddressO** out, void* task, int32_t blocking, int32_t wait) {
    ScopedObject<ObjStringO> name(ObjStringNew("GUI"));
    int32_t result = 0;
    if (ObjCheckType(task, PMGR_TASK_MAGIC) || ObjCheckType(task, PMGR_TASK_EXT_MAGIC)) {
        auto* view = static_cast<TaskView*>(task);
        if (isGuiInterface(view->interfaceType))
            result =
                MsgChannelOpenInternal(out, view->requester, view->authorisation, name.p, blocking, wait, 1);
    }
    ModuleTrace(28, 0, TRACE_LIBNORMAL, "%s = PlgConnectToGuiInternal()", result ? "TRUE" : "FALSE");
    return result;
}

/* ---- Thin wrappers over the core wait loop ---- */

int32_t PlgMsgAddHandler(int32_t type, MsgWaitHandlerT routine, void* cookie) {
    return MsgWaitAddHandler(type, routine, cookie);
}

int32_t PlgMsgRemoveHandler(int32_t type, MsgWaitHandlerT routine, void* cookie) {
    MsgWaitRemoveHandler(type, routine, cookie);
    return 1;
}

int32_t PlgMsgRemoveHandlerByCookie(void* cookie) {
    MsgWaitRemoveHandlerByCookie(cookie);
    return 1;
}

int32_t PlgMsgWait(MsgMessageO** out, MsgAddressO* source, int32_t type) {
    return MsgWaitMessageWithTimeout(out, source, type, nullptr);
}

int32_t PlgMsgWaitWithTimeout(MsgMessageO** out, MsgAddressO* source, int32_t type, TimeTimeoutO* timeout) {
    return MsgWaitMessageWithTimeout(out, source, type, timeout);
}

int32_t PlgMsgPoll(void) {
    return MsgWaitPoll();
}

int32_t PlgMsgInterchangeInternal(void** out, MsgAddressO* address, int32_t type, void* body,
                                  int32_t replyType, uint32_t replyKind) {
    return MsgWaitInterchangeInternal(out, address, type, body, replyType, replyKind);
}

} // extern "C"
