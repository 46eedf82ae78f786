/*
 * guimethods - method requests answered from the cached plug-in tables (see guimethods.h).
 */
#include "guimethods.h"

#include <cstring>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "gui/guipit.h"
#include "gui/guitree.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "plugin/plgloop.h"

// Decides, before a request becomes a job, whether the cached plug-in tables can answer it.
// Actions are stamped with a table version and go on; method requests are looked up at once and,
// if the cache is unusable, replaced by a validation request that carries the original as its
// context. When the validation's reply arrives, the callback takes the original back out, repeats
// the lookup and answers it. Request bodies are read through their kind's format string instead of
// fixed structs, so a body of another shape yields null and not a wrong field.
HV_TRACE_MODULE("GUICOMS")

namespace {

// The address holds its plug-in as a general object, so the kind is checked before the cast; a
// missing request, address or process gives null.
ProcAddressO* Process(GuiAsyncRequestO* request) {
    FmanRequestPluginO* address = request != nullptr ? request->address : nullptr;
    return address != nullptr && ObjCheckType(address->plugin, PROC_ADDRESS_MAGIC)
               ? static_cast<ProcAddressO*>(address->plugin)
               : nullptr;
}

// The string still belongs to the process object and lasts only as long as the request keeps it.
const char* Machine(GuiAsyncRequestO* request) {
    ProcAddressO* process = Process(request);
    return process != nullptr ? process->machineName : nullptr;
}

/* FieldAt - the address of a field of an object whose kind's fields before it are all of
   known size (i, b: 4 bytes; s, o, p: a pointer), or null */
void* FieldAt(void* object, int field, char wanted) {
    uint32_t magic = 0;
    if (object == nullptr || ObjGetMagic(object, &magic) != 1)
        return nullptr;
    const ObjKindT* kind = ObjKindFind(magic);
    if (kind == nullptr || kind->format == nullptr)
        return nullptr;
    size_t offset = 0;
    int index = 0;
    for (const char* f = kind->format; *f != '\0'; f++) {
        if (*f == ';')
            continue;
        size_t size = (*f == 'i' || *f == 'b')                ? 4
                      : (*f == 's' || *f == 'o' || *f == 'p') ? sizeof(void*)
                                                              : 0;
        // A letter of unknown size makes every later offset unknowable, so the walk stops even if
        // the wanted field lies further on.
        if (size == 0)
            return nullptr;
        // Rounds up to the field's own alignment. For "i;o;" with 8-byte pointers, the i takes 0
        // to 3 and leaves offset 4; the o then starts at (4 + 7) / 8 * 8 = 8.
        offset = (offset + size - 1) / size * size;
        if (index == field)
            return *f == wanted ? static_cast<char*>(object) + offset : nullptr;
        offset += size;
        index++;
    }
    return nullptr;
}

// Accepts a body by its shape, an integer followed by an object, and not by its magic. That is
// just what the struct cast relies on.
GuiMethodRequestBodyO* MethodBody(GuiAsyncRequestO* request) {
    if (request == nullptr || request->body == nullptr)
        return nullptr;
    auto** items = static_cast<ListO**>(FieldAt(request->body, 1, 'o'));
    if (FieldAt(request->body, 0, 'i') == nullptr || items == nullptr)
        return nullptr;
    return static_cast<GuiMethodRequestBodyO*>(request->body);
}

/* OwningServer - the server named by the first item, else the machine of the address */
const char* OwningServer(GuiAsyncRequestO* request) {
    GuiMethodRequestBodyO* body = MethodBody(request);
    ListO* items = body != nullptr && ObjCheckType(body->items, LIST_MAGIC) ? body->items : nullptr;
    if (items != nullptr && items->first != nullptr) {
        // Two steps: field 1 of the item is an object, and field 3 of that object is the server's
        // name. A null or differently shaped object at either step falls through to the machine of
        // the address.
        auto** held = static_cast<void**>(FieldAt(items->first->item, 1, 'o'));
        auto** server = held != nullptr ? static_cast<char**>(FieldAt(*held, 3, 's')) : nullptr;
        if (server != nullptr && *server != nullptr && **server != '\0')
            return *server;
    }
    return Machine(request);
}

// Stays 0 when the body is null or its items are not a list.
int32_t ItemCount(GuiMethodRequestBodyO* body) {
    int32_t count = 0;
    if (body != nullptr && ObjCheckType(body->items, LIST_MAGIC))
        ListGetItemCount(body->items, &count);
    return count;
}

// Calls the request's callback directly, before returning. The reply takes its own references to
// request and body, so the caller still releases what it passed in, and a callback that keeps the
// reply needs a reference of its own. If the reply can't be created, the callback is not called.
void Answer(GuiAsyncRequestO* request, int32_t job, int32_t type, void* body) {
    GuiAsyncReturnO* reply = nullptr;
    if (!ObjCreate(&reply, GuiAsyncReturnO, GUI_ASYNC_RETURN_MAGIC, GUI_ASYNC_RETURN_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    ObjIncRefCount(request);
    reply->request = request;
    reply->jobNumber = job;
    reply->type = type;
    if (body != nullptr) {
        ObjIncRefCount(body);
        reply->body = body;
    }
    if (request->callback != nullptr)
        request->callback(reply);
    ObjRelease(&reply);
}

/* LookUp - the methods (1901) or default method (1900) of a server's cache; the result code
   of the lookup, with the answer's type and body */
int32_t LookUp(GuiAsyncRequestO* request, const char* server, int32_t* type, void** found) {
    GuiMethodRequestBodyO* body = MethodBody(request);
    ListO* nodes = nullptr;
    // A request without a usable body is still looked up, with node type 0 and no nodes.
    if (body != nullptr)
        GuiProcessWizzyListNodesForMethodRequest(&nodes, body->items);
    int32_t nodeType = body != nullptr ? body->nodeType : 0;
    // Only one or many matters to the lookup: three items give 1, a single item or none gives 0.
    int32_t several = ItemCount(body) > 1 ? 1 : 0;
    int32_t result = 1;
    *found = nullptr;
    // Any type other than the methods request takes the default method branch, so callers pass
    // only these two.
    if (request->type == DBPLG_GET_METHODS_MSG) {
        ListO* methods = nullptr;
        result = PitGetMethods(&methods, server, nodeType, nodes, several, PROC_INTERFACE_BROWSE);
        *type = result == 0 ? DBPLG_METHODS_MSG : DBPLG_METHODS_FAILED_MSG;
        *found = result == 0 ? methods : nullptr;
        // A result other than 0 may still leave an object behind; it is dropped here so that found
        // is set only on success. On success the reference passes to the caller.
        if (result != 0 && methods != nullptr)
            ObjRelease(&methods);
    } else {
        PitMethodO* method = nullptr;
        result = PitGetDefaultMethod(&method, server, nodeType, nodes, several, PROC_INTERFACE_BROWSE);
        *type = result == 0 ? DBPLG_DEFAULT_METHOD_MSG : DBPLG_DEFAULT_METHOD_FAILED_MSG;
        *found = result == 0 ? method : nullptr;
        if (result != 0 && method != nullptr)
            ObjRelease(&method);
    }
    if (nodes != nullptr)
        ObjRelease(&nodes);
    return result;
}

/* StampVersion - the first field of an action becomes the server's cached table version */
void StampVersion(GuiAsyncRequestO* request) {
    auto* version = static_cast<int32_t*>(FieldAt(request->body, 0, 'i'));
    if (version == nullptr)
        return;
    const char* server = Machine(request);
    // Only the single action has a node to look into. The multiple action keeps the machine of the
    // address.
    if (request->type == PLUGIN_DO_ACTION_MSG && ObjCheckType(request->body, PLUGIN_DO_ACTION_MAGIC)) {
        void* node = static_cast<PluginDoActionO*>(request->body)->node;
        auto* kind = static_cast<int32_t*>(FieldAt(node, 0, 'i'));
        auto** named = static_cast<char**>(FieldAt(node, 1, 's'));
        // A node whose first field is 3 names its own server in the second field, and the version
        // is then taken from that server's table.
        if (kind != nullptr && *kind == 3 && named != nullptr && *named != nullptr)
            server = *named;
    }
    // A failed version lookup stamps 0, overwriting whatever the screen had put in the field.
    int32_t stamp = 0;
    if (PitGetVersion(&stamp, server) != 1)
        stamp = 0;
    *version = stamp;
}

} // namespace

extern "C" {

/* GuiMakeValidatePitRequest - the table validation request that stands for a request */
int32_t GuiMakeValidatePitRequest(GuiAsyncRequestO** out, GuiAsyncRequestO* request) {
    // On every failure *out stays null and 0 is returned, so the caller can test either one.
    if (out == nullptr)
        return 0;
    *out = nullptr;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Updating PIT");
    if (request == nullptr || request->address == nullptr)
        return 0;
    GuiAsyncRequestO* validate = nullptr;
    CorePlgValidatePitO* body = nullptr;
    if (!ObjCreate(&validate, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    if (!ObjCreate(&body, CorePlgValidatePitO, CORE_PLG_VALIDATE_PIT_MAGIC, CORE_PLG_VALIDATE_PIT_FORMAT,
                   MemGetDefaultPoolId())) {
        ObjRelease(&validate);
        return 0;
    }
    validate->callback = GuiValidatePitReplyCB;
    // The validation holds a reference to the original, since the original must still exist when
    // the reply comes back.
    ObjIncRefCount(request);
    validate->context = request;
    // Same server and machine as the original, but addressed to the core plug-in, which the
    // original need not have been meant for.
    GuiCreatePluginAddress(&validate->address, request->address->server, Machine(request), "Core Plugin",
                           PROC_INTERFACE_BROWSE, nullptr);
    if (validate->address != nullptr) {
        // A password already set by the address creation is freed before the original's is copied
        // in; a null one is copied as an empty string.
        if (validate->address->password != nullptr)
            MemFree(&validate->address->password);
        validate->address->password = StrDuplicateIntoPool(
            request->address->password != nullptr ? request->address->password : "", MemGetDefaultPoolId());
        validate->address->flag = request->address->flag;
    }
    validate->type = CORE_PLG_VALIDATE_PIT_MSG;
    // The body's creation reference moves to the request, so it is not released here.
    validate->body = body;
    *out = validate;
    return 1;
}

/* GuiPrepareRequest - 0 when the request was answered here; else 1, maybe with a request
   to send in its place */
int32_t GuiPrepareRequest(GuiAsyncRequestO* request, GuiAsyncRequestO** replaced) {
    // Cleared first, so that each return without a replacement leaves null for the caller.
    if (replaced != nullptr)
        *replaced = nullptr;
    if (request == nullptr)
        return 1;
    switch (request->type) {
    case PLUGIN_DO_ACTION_MSG:
    case PLUGIN_DO_MULTIPLE_ACTION_MSG:
        StampVersion(request);
        return 1;
    case DBPLG_GET_DEFAULT_METHOD_MSG:
    case DBPLG_GET_METHODS_MSG: {
        const char* server = OwningServer(request);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "This tree node belongs to %s", server != nullptr ? server : "");
        if (request->type == DBPLG_GET_METHODS_MSG)
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Requesting methods from %s.",
                        server != nullptr ? server : "");
        int32_t type = 0;
        void* found = nullptr;
        int32_t result = LookUp(request, server, &type, &found);
        // 0 means found and 4 means the table was usable but held nothing fitting, so both are
        // final and answered now, the latter with a failed type and no body. Any other result asks
        // for a fresh table.
        if (result == 0 || result == 4) {
            if (result == 0)
                ModuleTrace(1, 0, TRACE_LIBNORMAL,
                            request->type == DBPLG_GET_METHODS_MSG ? "get info got methods"
                                                                   : "get info got default method");
            else
                ModuleTrace(1, 0, TRACE_LIBNORMAL,
                            request->type == DBPLG_GET_METHODS_MSG ? "get info found no methods"
                                                                   : "get info found no default method");
            // Job number 0 tells the callback that no job was made. It runs before this function
            // returns.
            Answer(request, 0, type, found);
            if (found != nullptr)
                ObjRelease(&found);
            return 0;
        }
        // If the validation can't be built, *replaced stays null and 1 is still returned, so the
        // original itself goes on.
        GuiMakeValidatePitRequest(replaced, request);
        return 1;
    }
    case CORE_PLG_VALIDATE_PIT_MSG:
        /* A validation sent again (after a password) is itself already the table request. */
        if (request->callback != GuiValidatePitReplyCB)
            GuiMakeValidatePitRequest(replaced, request);
        return 1;
    default:
        return 1;
    }
}

/* GuiValidatePitReplyCB - the table is fresh (or could not be had): the request it stood for
   is answered */
void GuiValidatePitReplyCB(GuiAsyncReturnO* reply) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Finished updating PIT");
    // The context check also covers the cast below: only a request made by
    // GuiMakeValidatePitRequest carries another request there.
    if (reply == nullptr || reply->request == nullptr ||
        !ObjCheckType(reply->request->context, GUI_ASYNC_REQUEST_MAGIC))
        return;
    auto* original = static_cast<GuiAsyncRequestO*>(reply->request->context);
    /* A proxy's word comes before the final reply: a method request waits for that, unless
       the proxy was given up, which no table will follow. */
    if (reply->type == PLUGIN_PROXY_FAILED_MSG) {
        auto* failed = ObjCheckType(reply->body, GUI_PROXY_FAILED_MAGIC)
                           ? static_cast<GuiProxyFailedO*>(reply->body)
                           : nullptr;
        // A screen's own validation gets this reply passed straight on. Its reply->request is the
        // substitute, and the screen's request is that one's context.
        if (original->type == CORE_PLG_VALIDATE_PIT_MSG) {
            if (original->callback != nullptr)
                original->callback(reply);
        } else if (failed != nullptr && !failed->cancel) {
            // Reached only with a proxy failure body whose cancel is 0; otherwise the method
            // request stays unanswered here and waits for the final reply.
            Answer(original, reply->jobNumber, DBPLG_UNABLE_TO_UPDATE_PIT_MSG, nullptr);
        }
        return;
    }
    if (reply->type != PLUGIN_JOB_FAILED_MSG) {
        switch (original->type) {
        case DBPLG_GET_METHODS_MSG:
        case DBPLG_GET_DEFAULT_METHOD_MSG: {
            const char* owner = OwningServer(original);
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "This tree node belongs to %s", owner != nullptr ? owner : "");
            /* The methods are looked up in the cache of the request's machine, the default
               method in that of the owning server. */
            const char* server = original->type == DBPLG_GET_METHODS_MSG ? Machine(original) : owner;
            int32_t type = 0;
            void* found = nullptr;
            // The result code is ignored this time: found or not, the type set by the lookup is
            // the answer. A second validation is never started, so an unusable table can't cause a
            // loop.
            LookUp(original, server, &type, &found);
            // Carries the validation's job number, unlike the immediate answer with 0.
            Answer(original, reply->jobNumber, type, found);
            if (found != nullptr)
                ObjRelease(&found);
            break;
        }
        case CORE_PLG_VALIDATE_PIT_MSG:
            if (original->callback != nullptr)
                original->callback(reply);
            break;
        default:
            break;
        }
        return;
    }
    // The job failed: a validation asked for by a screen gets the failure reply itself, while a
    // method request gets the message that the table could not be updated, with no body.
    if (original->type == CORE_PLG_VALIDATE_PIT_MSG) {
        if (original->callback != nullptr)
            original->callback(reply);
        return;
    }
    Answer(original, reply->jobNumber, DBPLG_UNABLE_TO_UPDATE_PIT_MSG, nullptr);
}

} // extern "C"
