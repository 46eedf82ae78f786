/*
 * NAME
 *      audevent - event types, inform and launch requests, raising and acknowledging events,
 *      and the static flag of an event description
 *
 * DESCRIPTION
 *      Each request is one message to the connected auditor and, but for the raise and the
 *      acknowledgement, a wait for its answer from that very address (the waits are given
 *      the auditor as their source, so the same answer type from another process goes to
 *      the caller's other handlers). The six requests that differ only in their texts are
 *      rows of one table.
 *
 *      Results: 4 for a missing text, 2 without a connection, 5 when a register is not
 *      answered within 30 seconds, 0 when the exchange failed, else the answer's result
 *      field. A broadcast raise goes to process 8 of every server that servers.cfg
 *      [ostrale servers] "all servers" names, connected or not, and gives 0.
 *
 * DIAGNOSTICS
 *      Every failure is traced at ALWAYS; nothing is retried.
 */
#include "auditor/audevent.h"

#include <stdarg.h>

#include "audstate.h"
#include "auditor/audconnect.h"
#include "core/cfg.h"
#include "core/list.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

// Turns calls about events into messages to the auditor whose address AudConnect keeps, and the
// outcome into a result code. Six calls share exchange, which takes its message types, formats and
// trace texts from a table row and waits for the answer. Registering has its own path with a time
// limit, and raising an event is sent without waiting. The raise calls first gather their
// attachments in a list and then meet in raise, which sends to the connected auditor or to each
// server listed. Every object made here sits in a ScopedObject, so an early return releases it.
HV_TRACE_MODULE("AUDEVENT")

namespace {

using hv::orNull;
using hv::ScopedObject;

constexpr int32_t kRegisterSeconds = 30;
constexpr const char kServersFile[] = "servers.cfg";
constexpr const char kServersStanza[] = "ostrale servers";
constexpr const char kAllServersKey[] = "all servers";

/* One request that is answered by an interchange without a time limit. */
struct Exchange {
    // The rows below are filled by position, so a new field or another order here has to be
    // followed in all six of them.
    int32_t request;
    int32_t reply;
    uint32_t requestMagic;
    const char* requestFormat;
    // Used twice: the interchange is given it for the answer's body, and exchange picks the
    // answer's struct by it.
    uint32_t replyMagic;
    // Holds two "%s" for the plain rows and four for the launch rows. It must never have more than
    // four, as traceTexts passes exactly four texts.
    const char* badParams;    /* the trace of a missing text */
    // Traced as plain text, so unlike badParams it takes no arguments.
    const char* notConnected; /* the trace without a connection */
    const char* failed;       /* the trace of a failed exchange */
    bool launch;              /* the request carries the two further texts */
};

// A plain row: launch is false, so the body is an AudEventRequestO with name and class only.
const Exchange kUnregister{AUD_UNREGISTER_EVENT_REQUEST_MSG,
                           AUD_UNREGISTER_EVENT_RESPONSE_MSG,
                           AUD_UNREGISTER_EVENT_REQUEST_MAGIC,
                           AUD_UNREGISTER_EVENT_REQUEST_FORMAT,
                           AUD_UNREGISTER_EVENT_RESPONSE_MAGIC,
                           "AudUnRegisterEventType bad params ('%s', '%s')",
                           "Cannot unregister event - not connected to an Auditor",
                           "Failed to interchange unregsitration messages",
                           false};
const Exchange kInform{AUD_INFORM_ON_EVENT_REQUEST_MSG,
                       AUD_INFORM_ON_EVENT_RESPONSE_MSG,
                       AUD_INFORM_ON_EVENT_REQUEST_MAGIC,
                       AUD_INFORM_ON_EVENT_REQUEST_FORMAT,
                       AUD_INFORM_ON_EVENT_RESPONSE_MAGIC,
                       "AudInformOnEvent bad params ('%s', '%s')",
                       "Cannot register to be informed on event - not connected to an Auditor",
                       "Failed to interchange inform on event messages",
                       false};
const Exchange kCancelInform{AUD_CANCEL_EVENT_INFORM_REQUEST_MSG,
                             AUD_CANCEL_EVENT_INFORM_RESPONSE_MSG,
                             AUD_CANCEL_EVENT_INFORM_REQUEST_MAGIC,
                             AUD_CANCEL_EVENT_INFORM_REQUEST_FORMAT,
                             AUD_CANCEL_EVENT_INFORM_RESPONSE_MAGIC,
                             "AudCancelInformOnEvent bad params ('%s', '%s')",
                             "Cannot unregister to be informed on event - not connected to an Auditor",
                             "Failed to interchange cancel inform on event messages",
                             false};
// A launch row: the last field being true makes exchange insist on all four texts and makes
// requestBody build an AudLaunchRequestO. The flag has to fit the request's magic and format,
// since nothing else ties the struct to them.
const Exchange kLaunch{AUD_LAUNCH_ON_EVENT_REQUEST_MSG,
                       AUD_LAUNCH_ON_EVENT_RESPONSE_MSG,
                       AUD_LAUNCH_ON_EVENT_REQUEST_MAGIC,
                       AUD_LAUNCH_ON_EVENT_REQUEST_FORMAT,
                       AUD_LAUNCH_ON_EVENT_RESPONSE_MAGIC,
                       "AudLaunchOnEvent bad params ('%s', '%s', '%s', '%s')",
                       "Cannot register to be launched on event - not connected to an Auditor",
                       "Failed to interchange launch on event messages",
                       true};
// Cancelling needs the same four texts as the launch request.
const Exchange kCancelLaunch{AUD_CANCEL_EVENT_LAUNCH_REQUEST_MSG,
                             AUD_CANCEL_EVENT_LAUNCH_RESPONSE_MSG,
                             AUD_CANCEL_EVENT_LAUNCH_REQUEST_MAGIC,
                             AUD_CANCEL_EVENT_LAUNCH_REQUEST_FORMAT,
                             AUD_CANCEL_EVENT_LAUNCH_RESPONSE_MAGIC,
                             "AudCancelLaunchOnEvent bad params ('%s', '%s', '%s', '%s')",
                             "Cannot unregister to be launched on event - not connected to an Auditor",
                             "Failed to interchange cancel launch on event messages",
                             true};
/* The fourth text is a narrow string like the others: it is formatted with "%s". */
const Exchange kCheckLaunch{AUD_CHECK_REGISTERED_FOR_LAUNCH_REQUEST_MSG,
                            AUD_CHECK_REGISTERED_FOR_LAUNCH_RESPONSE_MSG,
                            AUD_CHECK_REGISTERED_FOR_LAUNCH_REQUEST_MAGIC,
                            AUD_CHECK_REGISTERED_FOR_LAUNCH_REQUEST_FORMAT,
                            AUD_CHECK_REGISTERED_FOR_LAUNCH_RESPONSE_MAGIC,
                            "AudCheckRegisteredForLaunch bad params ('%s', '%s', '%s', '%s')",
                            "Cannot check if process registered for launch - not connected to an Auditor",
                            "Failed to check if process registered for launch",
                            true};

/* traceTexts, traceLine - trace lines whose format comes from the table (the table's texts
 * are constants of this file, never a caller's) */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
void traceTexts(int32_t id, const char* format, const char* a, const char* b, const char* c, const char* d) {
    // A two-text format leaves the last two arguments unused, which printf-style formatting
    // allows. orNull stands in front of each because a missing text is the very reason for this
    // trace.
    ModuleTrace(id, 1, TRACE_ALWAYS, format, orNull(a), orNull(b), orNull(c), orNull(d));
}
void traceLine(int32_t id, const char* text) {
    // The text goes in as an argument, so a percent sign in it would not be read as a format.
    ModuleTrace(id, 1, TRACE_ALWAYS, "%s", text);
}
#pragma GCC diagnostic pop

/* requestBody - the request object of a table row */
void* requestBody(const Exchange& e, const char* name, const char* eventClass, const char* text1,
                  const char* text2) {
    // The two structs differ in their text fields, so the flag selects the struct and not just how
    // many fields are filled. The caller owns the result and has to check it for null.
    if (e.launch) {
        auto* body = aud::NewObject<AudLaunchRequestO>(e.requestMagic, e.requestFormat);
        if (body != nullptr) {
            body->name = aud::Copy(name);
            body->eventClass = aud::Copy(eventClass);
            body->text1 = aud::Copy(text1);
            body->text2 = aud::Copy(text2);
        }
        return body;
    }
    auto* body = aud::NewObject<AudEventRequestO>(e.requestMagic, e.requestFormat);
    if (body != nullptr) {
        body->name = aud::Copy(name);
        body->eventClass = aud::Copy(eventClass);
    }
    return body;
}

/* exchange - one request of the table: check, send, wait, the answer's result field */
int32_t exchange(const Exchange& e, const char* name, const char* eventClass, const char* text1,
                 const char* text2) {
    // The further texts are checked only for launch rows. AudInformOnEvent passes null for both
    // and goes on, while AudLaunchOnEvent with a null text2 stops here with 4.
    if (name == nullptr || eventClass == nullptr || (e.launch && (text1 == nullptr || text2 == nullptr))) {
        traceTexts(10, e.badParams, name, eventClass, text1, text2);
        return AUD_RESULT_BAD_ARGS;
    }
    // The address is borrowed from the plug-in data area, without a reference of its own, so it is
    // not released here.
    MsgAddressO* auditor = aud::Auditor();
    if (auditor == nullptr) {
        traceLine(11, e.notConnected);
        return AUD_RESULT_NOT_CONNECTED;
    }
    ScopedObject<void> body(requestBody(e, name, eventClass, text1, text2));
    ScopedObject<void> answer;
    // The body is tested first, so nothing is sent when it could not be made. That case, a failed
    // interchange and an empty answer all end in the same trace and the result 0.
    if (body.p == nullptr ||
        !MsgWaitInterchangeInternal(answer.out(), auditor, e.request, body.p, e.reply, e.replyMagic) ||
        answer.p == nullptr) {
        traceLine(12, e.failed);
        return AUD_RESULT_FAILED;
    }
    // The launch check is answered with a struct of its own, while the other five share
    // AudEventResponseO; reading the result through the wrong one could take it from another
    // place.
    if (e.replyMagic == AUD_CHECK_REGISTERED_FOR_LAUNCH_RESPONSE_MAGIC)
        return static_cast<AudCheckLaunchResponseO*>(answer.p)->result;
    return static_cast<AudEventResponseO*>(answer.p)->result;
}

/* newEventObject - an AUD_EVENT_MSG or AUD_EVENT_FILE holding the text */
AudEventMsgO* newEventObject(uint32_t magic, const char* format, const char* text) {
    // Messages and files use the same struct, with the path of a file held in text. Only the magic
    // and format tell the receiver which of the two it has.
    auto* object = aud::NewObject<AudEventMsgO>(magic, format);
    if (object != nullptr)
        object->text = aud::Copy(text);
    return object;
}

/* broadcast - the request to process 8 of every server listed, whatever the sends give */
void broadcast(AudRaiseEventRequestO* request) {
    ScopedObject<ListO> servers;
    // Without a server list nothing is sent, and raise still returns 0.
    if (!CfgGetValueList(servers.out(), kServersFile, kServersStanza, kAllServersKey) || servers.p == nullptr)
        return;
    for (ListNodeO* node = servers.p->first; node != nullptr; node = node->next) {
        const char* server = ObjGetString(node->item);
        // An empty entry is passed over without ending the loop, so the servers behind it are
        // still reached.
        if (server == nullptr || server[0] == '\0')
            continue;
        ModuleTrace(20, 0, TRACE_ALWAYS, "Raising event to server '%s'", server);
        ScopedObject<MsgAddressO> to;
        // The address is made afresh for each server and needs no AudConnect. A server that cannot
        // be reached does not stop the others, and the same request object serves for all of them.
        if (MsgCreateAddress(to.out(), server, AUD_AUDITOR_PROCESS_ID) && to.p != nullptr)
            MsgSendObject(to.p, AUD_RAISE_EVENT_REQUEST_MSG, request);
    }
}

/* raise - the raise with the attached objects already in a list (or none) */
int32_t raise(const char* name, const char* eventClass, int32_t toAll, int32_t flag, void* context,
              ListO* attached) {
    if (name == nullptr || eventClass == nullptr) {
        ModuleTrace(21, 1, TRACE_ALWAYS, "AudRaiseEventVa bad params ('%s', '%s' ...)", orNull(name),
                    orNull(eventClass));
        return AUD_RESULT_BAD_ARGS;
    }
    MsgAddressO* auditor = aud::Auditor();
    // Only the value 1 means every server. With 0, or with 2, the event goes to the connected
    // auditor and needs one; a broadcast goes on with a null auditor, which it does not use.
    if (toAll != 1 && auditor == nullptr) {
        ModuleTrace(22, 1, TRACE_ALWAYS, "Cannot raise event '%s' - not connected to an Auditor", name);
        return AUD_RESULT_NOT_CONNECTED;
    }
    ScopedObject<AudRaiseEventRequestO> request(
        aud::NewObject<AudRaiseEventRequestO>(AUD_RAISE_EVENT_REQUEST_MAGIC, AUD_RAISE_EVENT_REQUEST_FORMAT));
    if (request.p == nullptr)
        return AUD_RESULT_FAILED;
    request.p->name = aud::Copy(name);
    request.p->eventClass = aud::Copy(eventClass);
    request.p->flag = flag;
    // The request gets its own reference, so releasing it at the end of this function leaves the
    // caller's context as it was.
    if (context != nullptr)
        ObjIncRefCount(context);
    request.p->context = context;
    // An empty list counts as no attachments and is left out of the request. A list that is
    // attached gets a reference of its own, as the caller still releases its one.
    if (attached != nullptr && attached->count > 0) {
        ObjIncRefCount(attached);
        request.p->attached = attached;
    }
    if (toAll == 1) {
        broadcast(request.p);
        // This is the same value as a failure gives, so the result of a broadcast says nothing
        // about how many servers were reached.
        return 0;
    }
    if (!MsgSendObject(auditor, AUD_RAISE_EVENT_REQUEST_MSG, request.p)) {
        ModuleTrace(23, 1, TRACE_ALWAYS, "Failed to raise event '%s'", name);
        return AUD_RESULT_FAILED;
    }
    // 1 means that the event was sent, not that the auditor has dealt with it; no answer is
    // awaited.
    return 1;
}

/* attach - a list of the objects given, in order, nulls skipped */
ListO* attach(std::initializer_list<void*> objects) {
    ListO* list = nullptr;
    // If the list cannot be made, raise gets null and the event goes out without attachments.
    if (!ListCreateFromPool(&list, 0, MemGetDefaultPoolId()))
        return nullptr;
    // The order of the arguments becomes the order in the event, which is how raiseWith puts the
    // message before the file.
    for (void* object : objects)
        if (object != nullptr)
            ListAddLastItem(list, object);
    // The caller owns the list and releases it.
    return list;
}

/* raiseWith - a wrapper's raise: an AUD_EVENT_MSG and/or AUD_EVENT_FILE, the message first */
int32_t raiseWith(const char* name, const char* eventClass, bool withMsg, const char* text, bool withFile,
                  const char* path, int32_t flag, void* context) {
    // An object that is not wanted stays null and is skipped by attach. The flags decide this and
    // not the text, so a wrapper always states which kinds it sends.
    ScopedObject<AudEventMsgO> message(
        withMsg ? newEventObject(AUD_EVENT_MSG_MAGIC, AUD_EVENT_MSG_FORMAT, text) : nullptr);
    ScopedObject<AudEventMsgO> file(
        withFile ? newEventObject(AUD_EVENT_FILE_MAGIC, AUD_EVENT_FILE_FORMAT, path) : nullptr);
    // The list holds its own references to the two objects, since message and file give up theirs
    // when this function ends.
    ScopedObject<ListO> attached(attach({message.p, file.p}));
    // The 0 rules out a broadcast, so all the wrappers need a connected auditor.
    return raise(name, eventClass, 0, flag, context, attached.p);
}

} // namespace

extern "C" {

/* AudRegisterEventType - an event type to the auditor, answered within 30 seconds */
int32_t AudRegisterEventType(const char* name, int32_t nameValue, const char* eventClass, int32_t classValue,
                             const char* description, int32_t descriptionValue) {
    // Only the three texts are required; the numbers that go with them are passed on unchecked.
    if (name == nullptr || eventClass == nullptr || description == nullptr) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "AudRegisterEventType bad params ('%s', '%s', '%s')", orNull(name),
                    orNull(eventClass), orNull(description));
        return AUD_RESULT_BAD_ARGS;
    }
    MsgAddressO* auditor = aud::Auditor();
    if (auditor == nullptr) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Cannot register event - not connected to an Auditor");
        return AUD_RESULT_NOT_CONNECTED;
    }
    ScopedObject<AudRegisterEventRequestO> request(aud::NewObject<AudRegisterEventRequestO>(
        AUD_REGISTER_EVENT_REQUEST_MAGIC, AUD_REGISTER_EVENT_REQUEST_FORMAT));
    if (request.p == nullptr)
        return AUD_RESULT_FAILED;
    // Each text travels with its own number, so the pairs must not be mixed up when this is
    // changed.
    request.p->name = aud::Copy(name);
    request.p->nameValue = nameValue;
    request.p->eventClass = aud::Copy(eventClass);
    request.p->classValue = classValue;
    request.p->description = aud::Copy(description);
    request.p->descriptionValue = descriptionValue;
    // A request that could not be sent gives 0 at once, which keeps it apart from the 5 of an
    // auditor that stays silent.
    if (!MsgSendObject(auditor, AUD_REGISTER_EVENT_REQUEST_MSG, request.p)) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "Failed to send register event request");
        return AUD_RESULT_FAILED;
    }
    ScopedObject<TimeTimeoutO> limit;
    ScopedObject<MsgMessageO> answer;
    // The limit is made after the send, so the 30 seconds cover only the wait for the answer.
    // Failing to make the limit counts as no answer too.
    if (!TimeCreateAndSetTimeout(limit.out(), kRegisterSeconds, 0) ||
        !MsgWaitMessageWithTimeout(answer.out(), auditor, AUD_REGISTER_EVENT_RESPONSE_MSG, limit.p) ||
        answer.p == nullptr) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "Failed to get register event reply msg from Auditor");
        return AUD_RESULT_NO_ANSWER;
    }
    // The body belongs to the answer message, so its result has to be read before answer goes out
    // of scope.
    auto* response = static_cast<AudEventResponseO*>(answer.p->body);
    // This wait returns a whole message and is told only the message type, so the type of the body
    // has to be checked here before the cast is relied on; exchange instead hands the expected
    // magic to its interchange.
    if (!ObjCheckType(response, AUD_REGISTER_EVENT_RESPONSE_MAGIC)) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Bad/NULL response object attached to register event response msg");
        return AUD_RESULT_FAILED;
    }
    return response->result;
}

// The nulls stand for the launch texts, which exchange does not look at for this row.
int32_t AudUnRegisterEventType(const char* name, const char* eventClass) {
    return exchange(kUnregister, name, eventClass, nullptr, nullptr);
}

// Waits without a time limit, so an auditor that never answers holds the caller, unlike
// AudRegisterEventType.
int32_t AudInformOnEvent(const char* name, const char* eventClass) {
    return exchange(kInform, name, eventClass, nullptr, nullptr);
}

int32_t AudCancelInformOnEvent(const char* name, const char* eventClass) {
    return exchange(kCancelInform, name, eventClass, nullptr, nullptr);
}

// All four texts are required; a null in any of them gives 4 before the connection is looked at.
int32_t AudLaunchOnEvent(const char* name, const char* eventClass, const char* text1, const char* text2) {
    return exchange(kLaunch, name, eventClass, text1, text2);
}

int32_t AudCancelLaunchOnEvent(const char* name, const char* eventClass, const char* text1,
                               const char* text2) {
    return exchange(kCancelLaunch, name, eventClass, text1, text2);
}

// The value returned is the auditor's own result field, but 0, 2 and 4 can also come from this
// side when the question was not asked or not answered.
int32_t AudCheckRegisteredForLaunch(const char* name, const char* eventClass, const char* text1,
                                    const char* text2) {
    return exchange(kCheckLaunch, name, eventClass, text1, text2);
}

/* AudRaiseEventVa - the event with the objects that follow the context, up to the first null */
int32_t AudRaiseEventVa(const char* name, const char* eventClass, int32_t broadcast, int32_t flag,
                        void* context, ...) {
    // The list is made before name and class are checked, so running out of memory gives 0 even
    // for a call with a missing name.
    ScopedObject<ListO> attached;
    if (!ListCreateFromPool(attached.out(), 0, MemGetDefaultPoolId()))
        return AUD_RESULT_FAILED;
    va_list args;
    va_start(args, context);
    // The arguments carry no count, so the caller must end them with a null of pointer type, even
    // when there are no objects. Without it the loop reads past the arguments; a null in the
    // middle cuts off the objects behind it.
    for (void* object = va_arg(args, void*); object != nullptr; object = va_arg(args, void*))
        ListAddLastItem(attached.p, object);
    va_end(args);
    // With no objects the list is empty, and raise then sends the event without attachments.
    return raise(name, eventClass, broadcast, flag, context, attached.p);
}

// The flag is 0 and the context null here; a caller that needs either uses AudRaiseEventVa or the
// inform wrapper.
int32_t AudRaiseEventWithMsg(const char* name, const char* eventClass, const char* text) {
    return raiseWith(name, eventClass, true, text, false, nullptr, 0, nullptr);
}

// Only the path is sent, not what the file holds, so the path has to mean something to whoever
// handles the event.
int32_t AudRaiseEventWithFile(const char* name, const char* eventClass, const char* path) {
    return raiseWith(name, eventClass, false, nullptr, true, path, 0, nullptr);
}

// The path comes before the text here, while raiseWith takes the text first. Both are plain
// strings, so the compiler would not notice a swap.
int32_t AudRaiseEventWithMsgAndFile(const char* name, const char* eventClass, const char* path,
                                    const char* text) {
    return raiseWith(name, eventClass, true, text, true, path, 0, nullptr);
}

// Differs from the wrapper above by the flag 1 and the context; the context stays the caller's, as
// raise takes its own reference.
int32_t AudRaiseInformEventWithMsgAndFile(const char* name, const char* eventClass, const char* path,
                                          const char* text, void* context) {
    return raiseWith(name, eventClass, true, text, true, path, 1, context);
}

/* AudCreateEventMsg - a new AUD_EVENT_MSG holding the text */
int32_t AudCreateEventMsg(AudEventMsgO** out, const char* text) {
    // A null out is accepted and makes no object. The result is 1 in either case, so a caller
    // learns from *out whether there is an object, and then owns it.
    if (out != nullptr)
        *out = newEventObject(AUD_EVENT_MSG_MAGIC, AUD_EVENT_MSG_FORMAT, text);
    return 1;
}

/* AudAcknowledgeEvent - AUD_PROCESSED_EVENT_MSG for an event whose acknowledgement was asked */
int32_t AudAcknowledgeEvent(void* eventRaised) {
    auto* event = static_cast<AudEventRaisedO*>(eventRaised);
    // The argument is untyped, so its type is checked before any field is read.
    if (!ObjCheckType(event, AUD_EVENT_RAISED_MAGIC)) {
        ModuleTrace(30, 1, TRACE_ALWAYS, "AudAcknowledgeEvent - bad params (%p)", eventRaised);
        return AUD_RESULT_BAD_ARGS;
    }
    // This comes before the connection check: an event that wants no acknowledgement gives 1 even
    // without an auditor.
    if (!event->acknowledge) {
        ModuleTrace(31, 0, TRACE_LIBVERBOSE,
                    "Wont acknowledge event '%s' of class '%s' - Auditor has not requested ack",
                    orNull(event->name), orNull(event->eventClass));
        return 1;
    }
    MsgAddressO* auditor = aud::Auditor();
    if (auditor == nullptr) {
        ModuleTrace(32, 1, TRACE_ALWAYS, "Cannot acknowledge event - not connected to an Auditor");
        return AUD_RESULT_NOT_CONNECTED;
    }
    ModuleTrace(33, 0, TRACE_ALWAYS, "Sending event acknowledge message with id %ld", long(event->eventId));
    ScopedObject<AudProcessedEventO> processed(
        aud::NewObject<AudProcessedEventO>(AUD_PROCESSED_EVENT_MAGIC, AUD_PROCESSED_EVENT_FORMAT));
    if (processed.p == nullptr)
        return AUD_RESULT_FAILED;
    // The id is all that links the acknowledgement to the event; neither name nor class is sent
    // back.
    processed.p->eventId = event->eventId;
    MsgSendObject(auditor, AUD_PROCESSED_EVENT_MSG, processed.p);
    return 1;
}

/* AudEventInfoGetIsStatic - the description carries a true AUD_STATIC_EVENT_FLAG */
int32_t AudEventInfoGetIsStatic(void* eventInfo) {
    auto* info = static_cast<AudEventInfoO*>(eventInfo);
    // An object of another type and a description without extensions both read as not static.
    if (!ObjCheckType(info, AUD_EVENT_INFO_MAGIC) || info->extensions == nullptr)
        return 0;
    ScopedObject<AudStaticEventFlagO> flag;
    // The item found is put into a ScopedObject, so the reference received is released on return.
    if (!ListGetExtensionItem(reinterpret_cast<void**>(flag.out()), static_cast<ListO*>(info->extensions),
                              AUD_STATIC_EVENT_FLAG_MAGIC) ||
        flag.p == nullptr)
        return 0;
    // Any value other than 0 in the item is given back as 1.
    return flag.p->isStatic ? 1 : 0;
}

/* AudEventInfoSetIsStatic - 1 sets the flag item {1}; anything else removes it */
void AudEventInfoSetIsStatic(void* eventInfo, int32_t flag) {
    auto* info = static_cast<AudEventInfoO*>(eventInfo);
    if (!ObjCheckType(info, AUD_EVENT_INFO_MAGIC))
        return;
    // Only 1 sets the flag: 0 removes it, and so does 2. Since the getter gives 0 for a missing
    // item, clearing needs no item holding 0.
    if (flag != 1) {
        // With no extensions there is nothing to remove, and no list is made just for that.
        if (info->extensions != nullptr)
            ListRemoveExtensionItem(static_cast<ListO*>(info->extensions), AUD_STATIC_EVENT_FLAG_MAGIC);
        return;
    }
    ScopedObject<AudStaticEventFlagO> item(
        aud::NewObject<AudStaticEventFlagO>(AUD_STATIC_EVENT_FLAG_MAGIC, AUD_STATIC_EVENT_FLAG_FORMAT));
    if (item.p == nullptr)
        return;
    item.p->isStatic = 1;
    // The address of the list pointer is passed, not the list, because extensions may still be
    // null here and the call needs a place to put a new list. The local reference to the item is
    // released on return.
    ListSetExtensionItem(reinterpret_cast<ListO**>(&info->extensions), item.p);
}

} // extern "C"
