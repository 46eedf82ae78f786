/*
 * NAME
 *      plggui - replies to the GUI, configuration editing through a stanza screen, and
 *      object cookies
 *
 * SUMMARY
 *      The configuration editor answers only its own requester: the stanza screen goes to
 *      the request's sender and only that sender's 1723 is taken; what it sends back is
 *      merged into the file as read (values of known keys of known stanzas only) and written
 *      with the configuration layer's safe rewrite, so an answer can neither add settings
 *      nor change another file.
 *
 *      Cookies live in the plug-in data area: the next number and a map from number to one
 *      object reference, made on first use and released by a clean-up routine.
 *
 * DIAGNOSTICS
 *      Send failures are returned, not reported. A stanza-screen answer from another sender
 *      is traced at ALWAYS and dropped.
 */
#include "plugin/plggui.h"

#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <map>
#include <new>

#include "core/cfg.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgdata.h"
#include "plugin/plgscreenitem.h"

HV_TRACE_MODULE("PLGLIB")

namespace {

using hv::PoolString;
using hv::ScopedObject;

using CookieMap = std::map<int32_t, void*>;

int32_t replyText(MsgMessageO* message, int32_t type, const char* text) {
    ScopedObject<ObjStringO> body(ObjStringNew(text));
    if (message == nullptr || body.p == nullptr)
        return 0;
    return MsgSendReply(message, type, body.p);
}

int32_t sendText(MsgAddressO* address, int32_t type, const char* text) {
    ScopedObject<ObjStringO> body(ObjStringNew(text));
    if (address == nullptr || body.p == nullptr)
        return 0;
    return MsgSendObject(address, type, body.p);
}

/* ---- Positions ---- */

void attach(PlgScreenO* screen, int32_t id, int32_t side, int32_t type, int32_t value, int32_t target,
            int32_t offset) {
    PositionO* position = nullptr;
    if (screen->tree != nullptr) {
        ScreenItemO* item = PlgGetScreenItem(screen, id);
        if (item != nullptr && item->position != nullptr) {
            PlgSetPosition(item->position, side, type, value, target, offset);
            return;
        }
    }
    if (PlgCreatePosition(&position, screen, id)) {
        PlgSetPosition(position, side, type, value, target, offset);
        ObjRelease(&position);
    }
}

/* ---- Configuration merge ---- */

/* mergeStanza - the edited values of the keys the stanza already has, each key kept in its
 * place so that the file changes only where a value did */
void mergeStanza(ObjStanzaO* original, const StnzT* edited) {
    for (int32_t k = 0; k < edited->keyCount; k++) {
        const StnzKeyT* key = edited->keys[k];
        if (key == nullptr || key->keyword == nullptr)
            continue;
        StnzT* stanza = original->stanza;
        for (int32_t i = 0; i < stanza->keyCount; i++) {
            StnzKeyT*& slot = stanza->keys[i];
            if (slot == nullptr || strcasecmp(slot->keyword, key->keyword) != 0)
                continue;
            while (slot->valueCount > 0)
                StnzRemoveValueFromKey(slot, slot->valueCount);
            for (int32_t v = 1; v <= key->valueCount; v++)
                StnzAddValueToKey(&slot, StnzKeyValue(key, v));
            break;
        }
    }
}

void mergeList(ListO* original, ListO* edited) {
    for (ListNodeO* node = edited->first; node != nullptr; node = node->next) {
        if (!ObjCheckType(node->item, OBJ_STANZA_MAGIC))
            continue;
        const StnzT* stanza = static_cast<ObjStanzaO*>(node->item)->stanza;
        ObjStanzaO* target = nullptr;
        if (stanza != nullptr && stanza->title != nullptr &&
            StnzListFindStanzaObject(&target, original, stanza->category, stanza->title) && target != nullptr)
            mergeStanza(target, stanza);
    }
}

/* awaitOwnCallback - the requester's stanza-screen answer; others are traced and dropped */
MsgMessageO* awaitOwnCallback(MsgAddressO* source) {
    for (;;) {
        MsgMessageO* message = nullptr;
        if (!MsgWaitMessageWithTimeout(&message, nullptr, PLUGIN_STANZA_SCREEN_CALLBACK_MSG, nullptr) ||
            message == nullptr)
            return nullptr;
        if (MsgIsFrom(message, source))
            return message;
        ModuleTrace(601, 1, TRACE_ALWAYS, "Stanza screen answer from another process ignored");
        ObjRelease(&message);
    }
}

/* ---- Cookies ---- */

CookieMap*& cookieMap() {
    return reinterpret_cast<CookieMap*&>(PlgData()->cookieMap);
}

void releaseCookies(void*, int32_t) {
    if (PlgData() == nullptr || cookieMap() == nullptr)
        return;
    for (auto& entry : *cookieMap())
        ObjRelease(&entry.second);
    delete cookieMap();
    cookieMap() = nullptr;
}

} // namespace

extern "C" {

int32_t PlgSendErrorReply(MsgMessageO* message, const char* text) {
    ModuleTrace(602, 1, TRACE_VERBOSE, "Send error reply: '%s'", hv::orNull(text));
    return replyText(message, PLUGIN_ERROR_MSG, text);
}

int32_t PlgSendErrorReplyKeepConnection(MsgMessageO* message, const char* text) {
    ModuleTrace(603, 1, TRACE_VERBOSE, "Send error reply keep connection: '%s'", hv::orNull(text));
    return replyText(message, PLUGIN_ERROR_KEEP_CONNECTION_MSG, text);
}

int32_t PlgSendErrorDetailsReply(MsgMessageO* message, void* details, int32_t keep) {
    const char* text = nullptr;
    const char* format = ObjGetDescriptor(details);
    if (format != nullptr && format[0] == 's')
        text = *static_cast<char**>(details);
    ModuleTrace(604, 1, TRACE_VERBOSE, "Send error reply: '%s'", hv::orNull(text));
    if (message == nullptr)
        return 0;
    return MsgSendReply(message, keep == 1 ? PLUGIN_ERROR_KEEP_CONNECTION_MSG : PLUGIN_ERROR_MSG, details);
}

int32_t PlgSendInfoReply(MsgMessageO* message, const char* text) {
    return replyText(message, PLUGIN_ERROR_MSG, text);
}

int32_t PluginErrorToGui(MsgAddressO* address, const char* text) {
    ModuleTrace(605, 1, TRACE_VERBOSE, "Send error reply: '%s'", hv::orNull(text));
    return sendText(address, PLUGIN_ERROR_MSG, text);
}

int32_t PluginErrorToGuiKeepConnection(MsgAddressO* address, const char* text) {
    ModuleTrace(606, 1, TRACE_VERBOSE, "Send error reply keep connection: '%s'", hv::orNull(text));
    return sendText(address, PLUGIN_ERROR_KEEP_CONNECTION_MSG, text);
}

int32_t PlgUpdateTree(MsgMessageO* message, int32_t action, TreeO* tree, TreeNodeO* node) {
    ScopedObject<PluginUpdateTreeO> body;
    if (message == nullptr || !ObjCreate(body.out(), PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC,
                                         PLUGIN_UPDATE_TREE_FORMAT, MemGetDefaultPoolId()))
        return 0;
    body.p->action = action;
    if (tree != nullptr && ObjIncRefCount(tree))
        body.p->tree = tree;
    if (node != nullptr && ObjIncRefCount(node))
        body.p->node = node;
    return MsgSendReply(message, PLUGIN_UPDATE_TREE_MSG, body.p);
}

int32_t PlgSendBackupOptionsScreen(MsgMessageO* message, PlgScreenO* screen) {
    if (message == nullptr)
        return 0;
    if (screen != nullptr)
        return MsgSendReply(message, PLUGIN_OPTIONS_SCREEN_MSG, screen);
    ModuleTrace(607, 0, TRACE_VERBOSE, "No options screen - sending default");
    ScopedObject<PlgScreenO> fallback;
    if (!PlgCreateScreen(fallback.out(), PLG_SCREEN_DISPLAY))
        return 0;
    int32_t id = -1;
    if (PlgCreateLabel(fallback.p, &id, 0, LocaleGetStaticString("No backup options for this plugin", 856))) {
        attach(fallback.p, id, PLG_SIDE_LEFT, PLG_ATTACH_PARENT, 0, 0, 0);
        attach(fallback.p, id, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 5, 0, 0);
    }
    return MsgSendReply(message, PLUGIN_OPTIONS_SCREEN_MSG, fallback.p);
}

int32_t PlgBuildAboutScreen(PlgScreenO** out, const char* first, const char* second, const char* third) {
    return PlgBuildAboutScreenEx(out, -1, first, second, third, nullptr);
}

/* PlgBuildAboutScreenEx - icon, three lines, an optional extra line and an OK button */
int32_t PlgBuildAboutScreenEx(PlgScreenO** out, int32_t icon, const char* first, const char* second,
                              const char* third, const char* extra) {
    ScopedObject<PlgScreenO> screen;
    if (out == nullptr || !PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return 0;
    PlgScreenO* s = screen.p;
    PlgSetScreenTitle(s, LocaleGetStaticString("About", 857));
    int32_t previous = 0;
    if (icon != -1) {
        int32_t id = -1;
        if (PlgCreateBitmap(s, &id, 0, icon)) {
            attach(s, id, PLG_SIDE_LEFT, PLG_ATTACH_PARENT, 0, 0, 0);
            attach(s, id, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 10);
            previous = id;
        }
    }
    int32_t id = -1;
    if (PlgCreateLabel(s, &id, 0, first)) {
        attach(s, id, PLG_SIDE_LEFT, PLG_ATTACH_PARENT, 0, 0, 0);
        if (previous != 0)
            attach(s, id, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, previous, 10);
        else
            attach(s, id, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 10);
        previous = id;
    }
    id = -1;
    if (PlgCreateLabel(s, &id, 0, second)) {
        attach(s, id, PLG_SIDE_LEFT, PLG_ATTACH_PARENT, 0, 0, 0);
        attach(s, id, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, previous, 14);
        previous = id;
    }
    id = -1;
    if (PlgCreateLabel(s, &id, 0, third)) {
        attach(s, id, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 5, 0, 0);
        attach(s, id, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, previous, 14);
        previous = id;
    }
    if (extra != nullptr) {
        id = -1;
        if (PlgCreateLabel(s, &id, 0, extra)) {
            attach(s, id, PLG_SIDE_LEFT, PLG_ATTACH_PARENT, 0, 0, 0);
            attach(s, id, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, previous, 14);
            previous = id;
        }
    }
    id = -1;
    if (PlgCreatePushButton(s, &id, 0, LocaleGetStaticString("OK", 862))) {
        PlgAddAction(s, id, id, PLG_ACTION_CLOSE);
        attach(s, id, PLG_SIDE_LEFT, PLG_ATTACH_PARENT, 0, 0, 0);
        attach(s, id, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, previous, 14);
    }
    ObjRelease(out);
    *out = screen.take();
    return 1;
}

int32_t PlgSendAboutScreen(MsgMessageO* message, PlgScreenO* screen) {
    if (message == nullptr || !ObjCheckType(screen, PLG_SCREEN_MAGIC))
        return 0;
    return MsgSendReply(message, PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG, screen);
}

/* PlgConfigure - lets the requester edit the whole configuration file */
int32_t PlgConfigure(MsgMessageO* request, const char* file) {
    if (request == nullptr || request->source == nullptr || file == nullptr)
        return 0;
    MsgAddressO* source = request->source;
    PoolString path(CfgBuildPath(file));
    struct stat info {};
    if (path.p == nullptr || stat(path.p, &info) != 0) {
        PluginErrorToGui(source, "Configuration file not present");
        return 0;
    }
    ScopedObject<ListO> stanzas;
    if (!CfgGetStanzaList(stanzas.out(), file) || stanzas.p == nullptr) {
        PluginErrorToGui(source, "Corrupt configuration file");
        return 0;
    }
    ScopedObject<PluginStanzaScreenO> screen;
    if (!ObjCreate(screen.out(), PluginStanzaScreenO, PLUGIN_STANZA_SCREEN_MAGIC, PLUGIN_STANZA_SCREEN_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    screen.p->title = LocaleGetString("Configure", 863);
    /* The GUI gets its own copy: the list read here is what the answer is merged into. */
    if (!ListDuplicate(&screen.p->stanzas, stanzas.p))
        return 0;
    screen.p->value = 2;
    MsgSendReply(request, PLUGIN_STANZA_SCREEN_MSG, screen.p);

    ScopedObject<MsgMessageO> answer(awaitOwnCallback(source));
    auto* body = answer.p != nullptr ? static_cast<PluginStanzaScreenCallbackO*>(answer.p->body) : nullptr;
    if (!ObjCheckType(body, PLUGIN_STANZA_SCREEN_CALLBACK_MAGIC)) {
        PluginErrorToGui(source, "Internal error");
        return 0;
    }
    if (body->closed) {
        ScopedObject<ObjBooleanO> no(ObjBooleanNew(0));
        MsgSendReply(request, PLUGIN_CLOSE_SCREEN_MSG, no.p);
        return 1;
    }
    if (body->answer == 0 && ObjCheckType(body->stanzas, LIST_MAGIC)) {
        mergeList(stanzas.p, body->stanzas);
        /* A rewrite that fails is no save: the GUI must not close as though it were. */
        if (!CfgReplaceStanzaList(file, stanzas.p)) {
            ModuleTrace(614, 1, TRACE_ALWAYS, "Failed to write configuration file %s", file);
            PluginErrorToGui(source, "Internal error");
            return 0;
        }
    }
    MsgSendReply(answer.p, PLUGIN_CLOSE_SCREEN_MSG, nullptr);
    return 1;
}

/* PlgCookieFromObject - keeps the object under the next number */
int32_t PlgCookieFromObject(ObjIntegerO** out, void* object) {
    if (out == nullptr || PlgData() == nullptr)
        return 0;
    int32_t number = PlgData()->cookieCounter++;
    ObjIntegerO* cookie = nullptr;
    bool stored = false;
    if (object != nullptr && ObjIntegerCreate(&cookie, number)) {
        if (cookieMap() == nullptr) {
            cookieMap() = new (std::nothrow) CookieMap;
            if (cookieMap() != nullptr)
                ProcAddCleanupRoutine(releaseCookies, nullptr);
        }
        if (cookieMap() != nullptr && ObjIncRefCount(object)) {
            (*cookieMap())[number] = object;
            stored = true;
        }
    }
    if (!stored) {
        ObjRelease(&cookie);
        ModuleTrace(608, 1, TRACE_VERBOSE, "Failed to store object");
        return 0;
    }
    uint32_t magic = 0;
    ObjGetMagic(object, &magic);
    ModuleTrace(609, 0, TRACE_VERBOSE, "Stored object, magic 0x%lx (cookie %ld)",
                static_cast<unsigned long>(magic), long(number));
    *out = cookie;
    return 1;
}

/* PlgCookieToObject - the object kept under the cookie, once */
int32_t PlgCookieToObject(void** out, ObjIntegerO* cookie) {
    if (out == nullptr) {
        ModuleTrace(610, 1, TRACE_VERBOSE, "No return pointer provided");
        return 0;
    }
    if (!ObjCheckType(cookie, OBJ_INTEGER_MAGIC)) {
        ModuleTrace(611, 1, TRACE_VERBOSE, "No cookie provided");
        return 0;
    }
    int32_t number = ObjGetInteger(cookie);
    CookieMap* map = PlgData() != nullptr ? cookieMap() : nullptr;
    auto found = map != nullptr ? map->find(number) : CookieMap::iterator{};
    if (map == nullptr || found == map->end()) {
        ModuleTrace(612, 1, TRACE_VERBOSE, "No object for cookie %ld", long(number));
        return 0;
    }
    *out = found->second; /* the map's reference passes to the caller */
    map->erase(found);
    uint32_t magic = 0;
    ObjGetMagic(*out, &magic);
    ModuleTrace(613, 0, TRACE_VERBOSE, "Retrieved object with magic 0x%lx (cookie %ld)",
                static_cast<unsigned long>(magic), long(number));
    return 1;
}

} // extern "C"
