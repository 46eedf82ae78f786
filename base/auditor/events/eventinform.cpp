/*
 * NAME
 *      eventinform - processes to inform and services to launch when an event is raised
 *
 * SYNOPSIS
 *      int32_t AudAddInform(const AudEventKeyT* key, MsgAddressO* address);
 *      int32_t AudLoadLaunches(void);
 *      void    AudEventsProcessDied(MsgAddressO* dead);
 *      int32_t AudHandleInformOnEventRequest ... AudHandleCheckRegisteredForLaunchRequest
 *
 * DESCRIPTION
 *      Two OBJ_MAPs of AUD_INFORM_ON_EVENT / AUD_LAUNCH_ON_EVENT, ordered by class, then
 *      name, without regard to case; an entry stays when its list empties. Informs are
 *      never stored and are dropped for a process at its death notice. Launches are kept in
 *      launches.bin (one serialised LIST of AUD_LAUNCH_ON_EVENT in map order), rewritten
 *      through the safe rewrite after every registration and every cancel, so a cancelled
 *      launch stays cancelled across a restart.
 *
 *      A stored launch has the auditor give tasks with its own standing on every raise, so
 *      the five requests are served only for local processes and for proxied channels whose
 *      user holds EDIT_GLOBAL_NOTIFICATION; others are traced and answered with result 0.
 *
 * DIAGNOSTICS
 *      Traced under "AUDEVENT". launches.bin that cannot be written after a registration
 *      is a warning; the launch stays in memory.
 */
#include "eventinform.h"

#include <string>

#include "auditor/audevent.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objmap.h"
#include "core/objserial.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

#include "eventraise.h"
#include "avputil.h"

// Keeps, per event, a list of processes to notify and a list of programs to start, in two maps
// that share one entry structure and differ by magic. The message handlers run alike: check the
// body's magic, build the response, ask AudEventRequestAllowed, work on the map, then reply.
// Informs live only in memory and shrink through cancels and death notices. Launches are loaded by
// AudLoadLaunches, which drops whatever the launch map held, and are written back after each
// change. Entries returned by the lookups are borrowed from the maps, so they must not be released
// by the caller.
HV_TRACE_MODULE("AUDEVENT")

namespace {

using avp::copy;

using hv::orNull;
using hv::ScopedObject;

constexpr int32_t kMapGrowth = 10;
// Goes into the address of each launch program. Cancel and check compare machine and service
// alone, so this number plays no part in finding a registration again.
constexpr int32_t kLaunchInterface = 26;

// Null until the first AudAddInform for a registered event type; find() treats a null map as one
// without entries.
ObjMapO* gInforms = nullptr;
// Made by AudLoadLaunches or, failing that, by the first launch request. Its entries are handled
// as AudInformOnEventO too, but carry AUD_LAUNCH_ON_EVENT_MAGIC and list ProcAddressO items
// instead of MsgAddressO ones.
ObjMapO* gLaunches = nullptr;

// A null string counts as an empty one, so a key with a null class finds an entry whose class is
// "". The result is reduced to -1, 0 or 1 whatever the size of the difference.
int32_t noCase(const char* a, const char* b) {
    int32_t c = StrCompareNoCase(a != nullptr ? a : "", b != nullptr ? b : "");
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The name decides only between equal classes: "disk"/"zap" sorts before "net"/"alarm" because
// "disk" comes before "net". The cast serves the entries of both maps.
int32_t compareEntries(const void* object, const void* arrayObject) {
    auto* a = static_cast<const AudInformOnEventO*>(object);
    auto* b = static_cast<const AudInformOnEventO*>(arrayObject);
    int32_t c = noCase(a->eventClass, b->eventClass);
    return c != 0 ? c : noCase(a->name, b->name);
}

// Must order exactly as compareEntries does, or a lookup by key could miss an entry that was
// inserted by the other comparison.
int32_t compareEntryKey(const void* key, const void* arrayObject) {
    auto* k = static_cast<const AudEventKeyT*>(key);
    auto* b = static_cast<const AudInformOnEventO*>(arrayObject);
    int32_t c = noCase(k->eventClass, b->eventClass);
    return c != 0 ? c : noCase(k->name, b->name);
}

// An existing map is kept and counts as success, so callers can run this before each insert. The
// magic matters only when the map is really made.
bool createMap(ObjMapO** map, uint32_t magic) {
    return *map != nullptr || ObjMapCreate(map, magic, kMapGrowth, compareEntries, compareEntryKey, nullptr);
}

// Gives a borrowed entry: the reference handed out by the lookup is dropped again, and the pointer
// stays good only as long as the map keeps the entry. A null map, a null key and a missing event
// all give null.
AudInformOnEventO* find(ObjMapO* map, const AudEventKeyT* key) {
    void* found = nullptr;
    if (map == nullptr || key == nullptr || !ObjMapFind(&found, map, key) || found == nullptr)
        return nullptr;
    auto* entry = static_cast<AudInformOnEventO*>(found);
    ObjRelease(&found); /* the map holds its own */
    return entry;
}

/* entryFor - the event's entry, made and inserted when there is none */
AudInformOnEventO* entryFor(ObjMapO* map, uint32_t magic, const AudEventKeyT* key, bool* made) {
    *made = false;
    // An entry whose list has emptied is found here as well and filled again, with made left
    // false.
    if (AudInformOnEventO* entry = find(map, key))
        return entry;
    // The holder drops its reference on every way out. After a failed list or insert that discards
    // the half-built entry; after a successful insert the map's own reference keeps it alive.
    ScopedObject<AudInformOnEventO> entry;
    if (!ObjCreate(entry.out(), AudInformOnEventO, magic,
                   magic == AUD_INFORM_ON_EVENT_MAGIC ? AUD_INFORM_ON_EVENT_FORMAT
                                                      : AUD_LAUNCH_ON_EVENT_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    // The key merely borrows its strings, in the handlers from the request body, while the entry
    // has to outlive that message.
    entry.p->eventClass = copy(key->eventClass);
    entry.p->name = copy(key->name);
    entry.p->entries = ListNewFromPool(0, MemGetDefaultPoolId());
    if (entry.p->entries == nullptr || !ObjMapInsert(map, entry.p))
        return nullptr;
    *made = true;
    return entry.p; /* the map holds it now */
}

// The result is not set here, so it keeps the 0 that a malformed or refused request is answered
// with; handlers change it once they have an outcome. For a malformed request name and class are
// passed as null, since its body cannot be read.
AudEventResponseO* newResponse(uint32_t magic, const char* format, const char* name, const char* eventClass) {
    AudEventResponseO* response = nullptr;
    if (!ObjCreate(&response, AudEventResponseO, magic, format, MemGetDefaultPoolId()))
        return nullptr;
    response->name = copy(name);
    response->eventClass = copy(eventClass);
    return response;
}

// Exact comparison, unlike noCase. A null on either side is never a match, not even against
// another null, so a cancel that lacks its machine or service removes nothing.
bool sameCase(const char* a, const char* b) {
    return a != nullptr && b != nullptr && StrCompare(a, b) == 0;
}

/* removeAddress - every (or only the first) item of the list equal to the address */
int32_t removeAddress(ListO* list, MsgAddressO* address, bool all) {
    // With the list A, B, A and the address A, all=true removes both and returns 2, leaving B;
    // all=false removes the first and returns 1, leaving B, A. A null list returns 0.
    int32_t removed = 0;
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr;) {
        // Read before the removal, because the node may be gone once ListRemoveItem has run.
        ListNodeO* next = node->next;
        if (MsgAddressEqual(static_cast<MsgAddressO*>(node->item), address)) {
            ListRemoveItem(node);
            removed++;
            if (!all)
                break;
        }
        node = next;
    }
    return removed;
}

/* The request of one of the launch requests and its four strings. */
AudLaunchRequestO* launchRequest(MsgMessageO* message, uint32_t magic) {
    // The three launch requests share one structure, with the service in text1 and the machine in
    // text2, and are told apart by magic. The pointer returned belongs to the message; null means
    // the body was of another kind.
    auto* request = static_cast<AudLaunchRequestO*>(message->body);
    return ObjCheckType(request, magic) ? request : nullptr;
}

} // namespace

extern "C" {

// A result other than null does not mean that someone is waiting: the list inside may be empty.
AudInformOnEventO* AudFindInform(const AudEventKeyT* key) {
    return find(gInforms, key);
}

AudInformOnEventO* AudFindLaunch(const AudEventKeyT* key) {
    return find(gLaunches, key);
}

/* AudAddInform - the address appended to the event's informs; 6 for an unknown type */
int32_t AudAddInform(const AudEventKeyT* key, MsgAddressO* address) {
    if (key == nullptr || !ObjCheckType(address, MSG_ADDRESS_MAGIC))
        return AUD_EVENT_FAILED;
    // Checked before entryFor, so that a request for an unknown event leaves no empty entry
    // behind.
    if (AudFindEventType(key) == nullptr) {
        ModuleTrace(40, 0, TRACE_NORMAL, "Event type '%s' is not registered", orNull(key->name));
        return AUD_EVENT_NOT_REGISTERED;
    }
    if (!createMap(&gInforms, AUD_INFORM_ON_EVENT_MAGIC))
        return AUD_EVENT_FAILED;
    bool made = false;
    AudInformOnEventO* entry = entryFor(gInforms, AUD_INFORM_ON_EVENT_MAGIC, key, &made);
    if (entry == nullptr)
        return AUD_EVENT_FAILED;
    if (made)
        ModuleTrace(41, 0, TRACE_NORMAL, "Added new inform for event type '%s'", orNull(key->name));
    else
        ModuleTrace(42, 0, TRACE_NORMAL, "Found inform for event  type '%s'", orNull(key->name));
    // The list gets a new address built from machine name and process id, not the object passed
    // in, which in the request handler is the message's source.
    ScopedObject<MsgAddressO> kept;
    MsgCreateAddress(kept.out(), MsgGetMachineName(address), MsgGetProcessId(address));
    // There is no search for an earlier registration: a process that asks twice is listed twice
    // and needs two cancels. The list has to hold its own reference, since kept gives up its one
    // on return.
    ListAddLastItem(entry->entries, kept.p);
    return AUD_EVENT_DONE;
}

/* AudSaveLaunches - the launch map in order over launches.bin */
int32_t AudSaveLaunches(void) {
    // A temporary list that refers to the map's own entries and serves just to give the file its
    // shape.
    ScopedObject<ListO> list(ListNewFromPool(AUD_LAUNCH_ON_EVENT_MAGIC, MemGetDefaultPoolId()));
    if (list.p == nullptr)
        return 0;
    // Without a map the list stays empty and is still written, so the file exists and holds a
    // valid list.
    if (gLaunches != nullptr)
        ObjMapWalk(
            gLaunches,
            [](void* item, void* into) -> int32_t {
                ListAddLastItem(static_cast<ListO*>(into), item);
                return 1;
            },
            list.p);
    return AudWriteStoreFile(AudGetLaunchOnEventsFileName(), list.p);
}

/* AudLoadLaunches - launches.bin into the launch map, or a new empty file */
int32_t AudLoadLaunches(void) {
    ModuleTrace(43, 0, TRACE_NORMAL, "Loading launch definitions");
    // Dropped first so that a second load replaces the map instead of adding to it. createMap
    // builds a new one only if the pointer is null after this.
    ObjMapRelease(&gLaunches);
    if (!createMap(&gLaunches, AUD_LAUNCH_ON_EVENT_MAGIC))
        return 0;
    void* read = nullptr;
    const char* path = AudGetLaunchOnEventsFileName();
    // No path, a file that cannot be rebuilt and an object that is not a list all take the same
    // way: start with an empty map.
    if (path == nullptr || !ObjReconstructFromFile(&read, path) || !ObjCheckType(read, LIST_MAGIC)) {
        ObjRelease(&read);
        ModuleTrace(44, 0, TRACE_ALWAYS, "Creating new launch map - none currently found");
        // The map has just been created, so an empty list is what gets stored, and the outcome of
        // that write is the outcome of the load.
        return AudSaveLaunches();
    }
    ScopedObject<ListO> list(static_cast<ListO*>(read));
    for (ListNodeO* node = list.p->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<AudInformOnEventO*>(node->item);
        // Checked here once, because the cancel and check handlers walk entry->entries without
        // testing it. An unfit item is skipped and the rest still load.
        if (!ObjCheckType(entry, AUD_LAUNCH_ON_EVENT_MAGIC) || !ObjCheckType(entry->entries, LIST_MAGIC))
            continue;
        AudEventKeyT key{entry->eventClass, entry->name};
        // The first entry of an event wins. As keys ignore case, "Disk/Full" and "disk/FULL" are
        // the same event, and the second would be skipped.
        if (find(gLaunches, &key) != nullptr)
            continue;
        ModuleTrace(45, 0, TRACE_NORMAL, "Adding launch '%s/%s' to map", orNull(entry->eventClass),
                    orNull(entry->name));
        // The entry read from the file goes into the map as it is, with its program list; the
        // map's reference keeps it when the list is released on return.
        ObjMapInsert(gLaunches, entry);
    }
    ModuleTrace(46, 0, TRACE_NORMAL, "Map contains '%ld' launch on events", long(ObjMapSize(gLaunches)));
    return 1;
}

// Nothing is saved here: launches were already written at each change, and informs are not stored.
void AudInformCleanup(void) {
    ObjMapRelease(&gInforms);
    ObjMapRelease(&gLaunches);
}

/* AudEventsProcessDied - the dead process out of every inform, then out of the tracking */
void AudEventsProcessDied(MsgAddressO* dead) {
    ModuleTrace(47, 0, TRACE_NORMAL, "Event subsystem process died handler entered");
    if (!ObjCheckType(dead, MSG_ADDRESS_MAGIC))
        return;
    // Only informs name processes. Launches name a machine and a service, so a death leaves them
    // alone.
    if (gInforms != nullptr)
        ObjMapWalk(
            gInforms,
            [](void* item, void* address) -> int32_t {
                auto* entry = static_cast<AudInformOnEventO*>(item);
                // All matches go, since one process may be listed several times for the same
                // event.
                if (removeAddress(entry->entries, static_cast<MsgAddressO*>(address), true) > 0)
                    ModuleTrace(48, 0, TRACE_NORMAL, "Removing dead process from event inform '%s'",
                                orNull(entry->name));
                return 1;
            },
            dead);
    AudEventProcessorsDied(dead);
}

/* AudProcessDiedHandler - PMGR_PROCESS_DIED_MSG (1006) */
int32_t AudProcessDiedHandler(MsgMessageO* message, void*) {
    auto* died = static_cast<PmgrProcessDiedO*>(message->body);
    if (!ObjCheckType(died, PMGR_PROCESS_DIED_MAGIC)) {
        ModuleTrace(49, 0, TRACE_ALWAYS, "Malformed PMGR_PROCESS_DIED_MSG");
        return eMsgWaitResultHandled;
    }
    /* Only a process manager reports deaths (that of the machine where a task ran). */
    if (MsgIsFromAChannel(message) || message->source == nullptr || MsgGetProcessId(message->source) != 1) {
        // Reached for a message over a channel, one without a source, or one from a process whose
        // id is not 1. The machine is not compared, so managers of other machines are heard too.
        ModuleTrace(50, 0, TRACE_ALWAYS, "Ignoring death notice that is not from the process manager");
        return eMsgWaitResultHandled;
    }
    AudEventsProcessDied(died->address);
    return eMsgWaitResultHandled;
}

/* AudHandleInformOnEventRequest - AUD_INFORM_ON_EVENT_REQUEST_MSG (4041) */
int32_t AudHandleInformOnEventRequest(MsgMessageO* message, void*) {
    auto* request = static_cast<AudEventRequestO*>(message->body);
    bool good = ObjCheckType(request, AUD_INFORM_ON_EVENT_REQUEST_MAGIC);
    // Built before the request is judged, so that malformed and refused requests get an answer as
    // well. If it cannot be made, the message counts as handled and no reply goes out.
    ScopedObject<AudEventResponseO> response(
        newResponse(AUD_INFORM_ON_EVENT_RESPONSE_MAGIC, AUD_INFORM_ON_EVENT_RESPONSE_FORMAT,
                    good ? request->name : nullptr, good ? request->eventClass : nullptr));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    if (!good) {
        ModuleTrace(51, 0, TRACE_ALWAYS, "Got munged AUD_INFORM_ON_EVENT request");
    } else if (AudEventRequestAllowed(message, "AUD_INFORM_ON_EVENT")) {
        ModuleTrace(52, 0, TRACE_NORMAL, "Will register to inform on '%s' event", orNull(request->name));
        AudEventKeyT key{request->eventClass, request->name};
        // The sender itself is registered; the request has no say in which process is informed.
        response.p->result = AudAddInform(&key, message->source);
    }
    MsgSendReply(message, AUD_INFORM_ON_EVENT_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudHandleCancelEventInformRequest - AUD_CANCEL_EVENT_INFORM_REQUEST_MSG (4043) */
int32_t AudHandleCancelEventInformRequest(MsgMessageO* message, void*) {
    auto* request = static_cast<AudEventRequestO*>(message->body);
    bool good = ObjCheckType(request, AUD_CANCEL_EVENT_INFORM_REQUEST_MAGIC);
    ScopedObject<AudEventResponseO> response(
        newResponse(AUD_CANCEL_EVENT_INFORM_RESPONSE_MAGIC, AUD_CANCEL_EVENT_INFORM_RESPONSE_FORMAT,
                    good ? request->name : nullptr, good ? request->eventClass : nullptr));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    if (!good) {
        ModuleTrace(53, 0, TRACE_ALWAYS, "Got munged AUD_CANCEL_EVENT_INFORM request");
    } else if (AudEventRequestAllowed(message, "AUD_CANCEL_EVENT_INFORM")) {
        AudEventKeyT key{request->eventClass, request->name};
        // A process that registers once and cancels twice hears AUD_EVENT_DONE, then
        // AUD_EVENT_NOT_INFORMED, because the emptied entry is still found.
        AudInformOnEventO* entry = AudFindInform(&key);
        if (entry == nullptr) {
            ModuleTrace(54, 0, TRACE_NORMAL, "No processes registered for inform on event type '%s'",
                        orNull(request->name));
            // Here this means that no inform entry exists for the event; the event type itself is
            // not looked up.
            response.p->result = AUD_EVENT_NOT_REGISTERED;
        } else if (removeAddress(entry->entries, message->source, false) > 0) {
            ModuleTrace(55, 0, TRACE_NORMAL, "Removing source from inform list");
            response.p->result = AUD_EVENT_DONE;
        } else {
            response.p->result = AUD_EVENT_NOT_INFORMED;
        }
    }
    MsgSendReply(message, AUD_CANCEL_EVENT_INFORM_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudHandleLaunchOnEventRequest - AUD_LAUNCH_ON_EVENT_REQUEST_MSG (4048) */
int32_t AudHandleLaunchOnEventRequest(MsgMessageO* message, void*) {
    AudLaunchRequestO* request = launchRequest(message, AUD_LAUNCH_ON_EVENT_REQUEST_MAGIC);
    ScopedObject<AudEventResponseO> response(newResponse(
        AUD_LAUNCH_ON_EVENT_RESPONSE_MAGIC, AUD_LAUNCH_ON_EVENT_RESPONSE_FORMAT,
        request != nullptr ? request->name : nullptr, request != nullptr ? request->eventClass : nullptr));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    if (request == nullptr) {
        ModuleTrace(56, 0, TRACE_ALWAYS, "Got munged AUD_LAUNCH_ON_EVENT request");
    } else if (AudEventRequestAllowed(message, "AUD_LAUNCH_ON_EVENT")) {
        AudEventKeyT key{request->eventClass, request->name};
        const char* service = request->text1;
        const char* machine = request->text2;
        ScopedObject<ProcAddressO> program;
        if (AudFindEventType(&key) == nullptr) {
            ModuleTrace(57, 0, TRACE_NORMAL, "Event type '%s' is not registered", orNull(request->name));
            response.p->result = AUD_EVENT_NOT_REGISTERED;
        } else {
            ModuleTrace(58, 0, TRACE_NORMAL, "Will give task to '%s:%s' on event '%s'", orNull(machine),
                        orNull(service), orNull(request->name));
            // The entry stays null when machine or service is missing or empty, or when the
            // address, the map or the entry cannot be made. The reply then carries result 0 and
            // nothing is written.
            bool made = false;
            AudInformOnEventO* entry = nullptr;
            if (machine != nullptr && service != nullptr && machine[0] != '\0' && service[0] != '\0' &&
                ProcCreateAddress(program.out(), machine, service, kLaunchInterface) &&
                program.p != nullptr && createMap(&gLaunches, AUD_LAUNCH_ON_EVENT_MAGIC))
                entry = entryFor(gLaunches, AUD_LAUNCH_ON_EVENT_MAGIC, &key, &made);
            if (entry != nullptr) {
                ModuleTrace(made ? 59 : 60, 0, TRACE_NORMAL,
                            made ? "Added new launch for event type '%s'"
                                 : "Found launch for event  type '%s'",
                            orNull(request->name));
                // Appended without looking for the same program, so a repeated request lists it
                // twice and each cancel takes one away.
                ListAddLastItem(entry->entries, program.p);
                // Set before the save: the launch is active in memory even if the write fails, and
                // the requester is told so.
                response.p->result = AUD_EVENT_DONE;
                if (!AudSaveLaunches())
                    ModuleTrace(61, 0, TRACE_ALWAYS,
                                "Warning - failed ot write registered-for-launch info back to disk");
            }
        }
    }
    MsgSendReply(message, AUD_LAUNCH_ON_EVENT_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudHandleCancelEventLaunchRequest - AUD_CANCEL_EVENT_LAUNCH_REQUEST_MSG (4050) */
int32_t AudHandleCancelEventLaunchRequest(MsgMessageO* message, void*) {
    AudLaunchRequestO* request = launchRequest(message, AUD_CANCEL_EVENT_LAUNCH_REQUEST_MAGIC);
    ScopedObject<AudEventResponseO> response(newResponse(
        AUD_CANCEL_EVENT_LAUNCH_RESPONSE_MAGIC, AUD_CANCEL_EVENT_LAUNCH_RESPONSE_FORMAT,
        request != nullptr ? request->name : nullptr, request != nullptr ? request->eventClass : nullptr));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    if (request == nullptr) {
        ModuleTrace(62, 0, TRACE_ALWAYS, "Got munged AUD_CANCEL_EVENT_LAUNCH request");
    } else if (AudEventRequestAllowed(message, "AUD_CANCEL_EVENT_LAUNCH")) {
        AudEventKeyT key{request->eventClass, request->name};
        AudInformOnEventO* entry = AudFindLaunch(&key);
        if (entry == nullptr) {
            ModuleTrace(63, 0, TRACE_NORMAL, "No processes registered for launch on event type '%s'",
                        orNull(request->name));
            response.p->result = AUD_EVENT_NOT_REGISTERED;
        } else {
            // Stands unless a program matches, which also covers an entry whose list is empty.
            response.p->result = AUD_EVENT_NOT_LAUNCHED;
            for (ListNodeO* node = entry->entries->first; node != nullptr; node = node->next) {
                auto* program = static_cast<ProcAddressO*>(node->item);
                if (ObjCheckType(program, PROC_ADDRESS_MAGIC) &&
                    sameCase(program->machineName, request->text2) &&
                    sameCase(program->serviceName, request->text1)) {
                    ModuleTrace(64, 0, TRACE_NORMAL, "Removing program from launch list");
                    // The node must not be used after this; the break below leaves the loop before
                    // node->next would be read.
                    ListRemoveItem(node);
                    response.p->result = AUD_EVENT_DONE;
                    /* Written at once: a restart must not bring the cancelled launch back. */
                    if (!AudSaveLaunches())
                        ModuleTrace(65, 0, TRACE_ALWAYS,
                                    "Warning - failed to write cancelled launch to disk");
                    break;
                }
            }
        }
    }
    MsgSendReply(message, AUD_CANCEL_EVENT_LAUNCH_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudHandleCheckRegisteredForLaunchRequest - AUD_CHECK_REGISTERED_FOR_LAUNCH_REQUEST_MSG (4052) */
int32_t AudHandleCheckRegisteredForLaunchRequest(MsgMessageO* message, void*) {
    AudLaunchRequestO* request = launchRequest(message, AUD_CHECK_REGISTERED_FOR_LAUNCH_REQUEST_MAGIC);
    ScopedObject<AudCheckLaunchResponseO> response;
    if (!ObjCreate(response.out(), AudCheckLaunchResponseO, AUD_CHECK_REGISTERED_FOR_LAUNCH_RESPONSE_MAGIC,
                   AUD_CHECK_REGISTERED_FOR_LAUNCH_RESPONSE_FORMAT, MemGetDefaultPoolId()))
        return eMsgWaitResultHandled;
    if (request == nullptr) {
        ModuleTrace(66, 0, TRACE_ALWAYS, "Got munged AUD_CHECK_REGISTERED_FOR_LAUNCH_REQUEST request");
    } else {
        // The question is echoed before the permission check, so a refused requester still gets
        // its own strings back, with result 0.
        response.p->name = copy(request->name);
        response.p->eventClass = copy(request->eventClass);
        response.p->text1 = copy(request->text1);
        response.p->text2 = copy(request->text2);
        if (AudEventRequestAllowed(message, "AUD_CHECK_REGISTERED_FOR_LAUNCH")) {
            AudEventKeyT key{request->eventClass, request->name};
            AudInformOnEventO* entry = AudFindLaunch(&key);
            // Tested ahead of the entry, because loading does not compare launches with the known
            // event types: a stored launch whose type is unknown is reported as
            // AUD_EVENT_NOT_REGISTERED.
            if (AudFindEventType(&key) == nullptr) {
                ModuleTrace(
                    67, 0, TRACE_NORMAL,
                    "Cannot check if proc registered for launch on event '%s' - event is not registered",
                    orNull(request->name));
                response.p->result = AUD_EVENT_NOT_REGISTERED;
            } else if (entry == nullptr) {
                ModuleTrace(68, 0, TRACE_NORMAL, "No processes regisetered for launch on event '%s'",
                            orNull(request->name));
                response.p->result = AUD_EVENT_NOT_LAUNCHED;
            } else {
                // The same answer as for a missing entry, so a requester cannot tell an emptied
                // list from an event that never had a launch. A match below replaces it, and the
                // walk going on afterwards does not change it back.
                response.p->result = AUD_EVENT_NOT_LAUNCHED;
                for (ListNodeO* node = entry->entries->first; node != nullptr; node = node->next) {
                    auto* program = static_cast<ProcAddressO*>(node->item);
                    if (ObjCheckType(program, PROC_ADDRESS_MAGIC) &&
                        AudSameText(program->serviceName, request->text1) &&
                        AudSameText(program->machineName, request->text2))
                        response.p->result = AUD_EVENT_LAUNCHED;
                }
            }
        }
    }
    MsgSendReply(message, AUD_CHECK_REGISTERED_FOR_LAUNCH_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

} /* extern "C" */
