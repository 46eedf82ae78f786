/*
 * NAME
 *      events - the catalogue of event types, its file, the static types and the start-up
 *      of the event unit
 *
 * SYNOPSIS
 *      int32_t AudEventsInit(void);
 *      int32_t AudAddEventType(AudEventTypeO* type);
 *      int32_t AudRemoveEventType(const AudEventKeyT* key);
 *      int32_t AudHandleRegisterEventRequest(MsgMessageO* message, void* cookie);
 *      int32_t AudHandleUnregisterEventRequest(MsgMessageO* message, void* cookie);
 *      int32_t AudHandleGetEventListRequest(MsgMessageO* message, void* cookie);
 *      void    AudBrowseEventClasses / AudBrowseEventsInClass / AudShowEventTypeScreen
 *
 * DESCRIPTION
 *      The types live in one OBJ_MAP ordered by class, then name, without regard to case;
 *      the class list holds every class a loaded or registered type had (removing the last
 *      type of a class leaves it until the next load). eventtypes.bin in the database
 *      directory is one serialised LIST of AUD_EVENT_TYPE in map order, rewritten whole
 *      through the safe rewrite after every change. config/staticevents.cfg names the
 *      static types, registered at every start and after a restore: stanzas titled
 *      "event" with "name", "class", "description" and their "... id" keys.
 *
 *      A type registered again, in whatever letter case, keeps its first spelling and its
 *      texts; only the static flag can be added to it.
 *
 *      Registering and unregistering are served for local processes and for proxied
 *      channels whose user holds EDIT_GLOBAL_NOTIFICATION; other senders are traced and
 *      answered with result 0.
 *
 * DIAGNOSTICS
 *      Traced under "AUDEVENT". A missing staticevents.cfg, an unwritable catalogue or
 *      fields of the "events" table that do not load fail the start-up.
 */
#include "events.h"

#include <string>

#include "auditor/audevent.h"
#include "auditor/audnottree.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objmap.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tree.h"
#include "database/dbconfig.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "reports/repfields.h"

#include "eventinform.h"
#include "eventraise.h"
#include "notify.h"
#include "avputil.h"

HV_TRACE_MODULE("AUDEVENT")

namespace {

using avp::copy;

using hv::orNull;
using hv::PoolString;
using hv::ScopedObject;

constexpr int32_t kMapGrowth = 10;
constexpr const char kEventTypesFile[] = "eventtypes.bin";
constexpr const char kLaunchesFile[] = "launches.bin";
constexpr const char kGlobalFile[] = "globalnotification.bin";
constexpr const char kEditGlobal[] = "EDIT_GLOBAL_NOTIFICATION";
constexpr int32_t kTreeReplace = 2;

ObjMapO* gTypes = nullptr;       /* AUD_EVENT_TYPE by {class, name} */
ListO* gClasses = nullptr;       /* OBJ_STRING, ascending without regard to case */
ListO* gHistoryFields = nullptr; /* REP_FIELD of the "events" table */
std::string gNames[3];           /* the kept file names */

int32_t sign(int32_t v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int32_t noCase(const char* a, const char* b) {
    return sign(StrCompareNoCase(a != nullptr ? a : "", b != nullptr ? b : ""));
}

int32_t compareTypes(const void* object, const void* arrayObject) {
    auto* a = static_cast<const AudEventTypeO*>(object);
    auto* b = static_cast<const AudEventTypeO*>(arrayObject);
    int32_t c = noCase(a->eventClass, b->eventClass);
    return c != 0 ? c : noCase(a->name, b->name);
}

int32_t compareTypeKey(const void* key, const void* arrayObject) {
    auto* k = static_cast<const AudEventKeyT*>(key);
    auto* b = static_cast<const AudEventTypeO*>(arrayObject);
    int32_t c = noCase(k->eventClass, b->eventClass);
    return c != 0 ? c : noCase(k->name, b->name);
}

std::string dbPath(const char* name) {
    char* dir = nullptr;
    DbGetHomeDir(&dir);
    PoolString owned(dir);
    return dir != nullptr ? std::string(dir) + "/" + name : std::string();
}

/* keptName - the path of one of the unit's files, kept in the process */
char* keptName(int index, const char* name) {
    gNames[index] = dbPath(name);
    return gNames[index].empty() ? nullptr : gNames[index].data();
}

bool isStatic(const AudEventTypeO* type) {
    if (type == nullptr || !ObjCheckType(type->extensions, LIST_MAGIC))
        return false;
    ScopedObject<AudStaticEventFlagO> flag;
    return ListGetExtensionItem(reinterpret_cast<void**>(flag.out()), static_cast<ListO*>(type->extensions),
                                AUD_STATIC_EVENT_FLAG_MAGIC) &&
           flag.p != nullptr && flag.p->isStatic == 1;
}

void markStatic(AudEventTypeO* type) {
    ScopedObject<AudStaticEventFlagO> flag;
    if (!ObjCreate(flag.out(), AudStaticEventFlagO, AUD_STATIC_EVENT_FLAG_MAGIC, AUD_STATIC_EVENT_FLAG_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    flag.p->isStatic = 1;
    ListSetExtensionItem(reinterpret_cast<ListO**>(&type->extensions), flag.p);
}

AudEventTypeO* newType() {
    AudEventTypeO* type = nullptr;
    ObjCreate(&type, AudEventTypeO, AUD_EVENT_TYPE_MAGIC, AUD_EVENT_TYPE_FORMAT, MemGetDefaultPoolId());
    return type;
}

/* addClass - into the class list, kept ascending, walking from its end */
void addClass(const char* eventClass) {
    if (gClasses == nullptr || eventClass == nullptr)
        return;
    ScopedObject<ObjStringO> item(ObjStringNew(eventClass));
    for (ListNodeO* node = gClasses->last; node != nullptr; node = node->previous) {
        int32_t c = noCase(eventClass, ObjGetString(node->item));
        if (c == 0)
            return;
        if (c > 0) {
            ListInsertAfter(node, item.p);
            return;
        }
    }
    ListAddFirstItem(gClasses, item.p);
}

template <typename F> void eachType(F visit) {
    if (gTypes == nullptr)
        return;
    ObjMapWalk(
        gTypes,
        [](void* item, void* argument) -> int32_t {
            (*static_cast<F*>(argument))(static_cast<AudEventTypeO*>(item));
            return 1;
        },
        &visit);
}

/* writeCatalogue - the map in order into eventtypes.bin */
int32_t writeCatalogue() {
    ScopedObject<ListO> list(ListNewFromPool(AUD_EVENT_TYPE_MAGIC, MemGetDefaultPoolId()));
    if (list.p == nullptr)
        return 0;
    eachType([&](AudEventTypeO* type) { ListAddLastItem(list.p, type); });
    const char* path = AudGetEventTypesFileName();
    int32_t written = AudWriteStoreFile(path, list.p);
    if (!written)
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to write event types to '%s'", orNull(path));
    return written;
}

void releaseTypes() {
    ObjMapRelease(&gTypes);
    ObjRelease(&gClasses);
}

int32_t createMap() {
    return ObjMapCreate(&gTypes, AUD_EVENT_TYPE_MAGIC, kMapGrowth, compareTypes, compareTypeKey, nullptr);
}

/* treeData - the GUI_TREE_DATA of a node, or null */
GuiTreeDataO* newTreeData(int32_t type, const char* name, int32_t state, void* userData) {
    GuiTreeDataO* data = nullptr;
    if (!ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    data->view.value = type;
    data->view.text = copy(name);
    data->server = copy(MsgGetMachineName(MsgLocalAddress()));
    data->integer = state;
    if (userData != nullptr)
        ObjIncRefCount(userData);
    data->object2 = userData;
    return data;
}

/* chosenNotifications - the qualifier's user's list, or the global list (borrowed) */
ListO* chosenNotifications(AudDoActionO* action) {
    if (action->qualifier == nullptr)
        return AudGlobalNotifications();
    if (!ObjCheckType(action->qualifier, OBJ_INTEGER_MAGIC))
        return nullptr;
    AudUserO* user = AudFindUserByUid(static_cast<ObjIntegerO*>(action->qualifier)->value);
    return user != nullptr && ObjCheckType(user->notifications, LIST_MAGIC)
               ? static_cast<ListO*>(user->notifications)
               : nullptr;
}

bool hasEntry(ListO* notifications, const char* eventClass, const char* name) {
    if (notifications == nullptr)
        return false;
    for (ListNodeO* node = notifications->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<AudEventNotificationO*>(node->item);
        if (ObjCheckType(entry, AUD_EVENT_NOTIFICATION_MAGIC) && AudSameText(entry->eventClass, eventClass) &&
            (name == nullptr || AudSameText(entry->name, name)))
            return true;
    }
    return false;
}

void replyTree(MsgMessageO* message, TreeO* tree) {
    ScopedObject<PluginUpdateTreeO> update;
    if (!ObjCreate(update.out(), PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    update.p->action = kTreeReplace;
    ObjIncRefCount(tree);
    update.p->tree = tree;
    MsgSendReply(message, PLUGIN_UPDATE_TREE_MSG, update.p);
}

GuiTreeDataO* selectedNode(AudDoActionO* action) {
    return ObjCheckType(action->node, GUI_TREE_DATA_MAGIC) ? static_cast<GuiTreeDataO*>(action->node)
                                                           : nullptr;
}

int32_t readInt(StnzT* stanza, const char* key) {
    int32_t value = 0;
    StnzGetInteger(stanza, key, 0, &value);
    return value;
}

} // namespace

extern "C" {

int32_t AudSameText(const char* a, const char* b) {
    if (a == nullptr || b == nullptr)
        return a == b ? 1 : 0;
    return StrCompareNoCase(a, b) == 0 ? 1 : 0;
}

char* AudGetEventTypesFileName(void) {
    return keptName(0, kEventTypesFile);
}

char* AudGetLaunchOnEventsFileName(void) {
    return keptName(1, kLaunchesFile);
}

char* AudGetGlobalNotificationFileName(void) {
    return keptName(2, kGlobalFile);
}

ListO* AudEventClasses(void) {
    return gClasses;
}

ListO* AudEventHistoryFields(void) {
    return gHistoryFields;
}

/* AudEventRequestAllowed - local, or a proxied channel whose user may edit notifications */
int32_t AudEventRequestAllowed(MsgMessageO* message, const char* what) {
    if (message != nullptr && message->source != nullptr && !MsgIsFromAChannel(message) &&
        MsgIsFromLocalMachine(message))
        return 1;
    PoolString machine;
    ScopedObject<void> authorisation;
    if (AudMsgIsFromTrustedSource(&machine.p, authorisation.out(), message) && authorisation.p != nullptr &&
        AudCheckPrivilege(message, kEditGlobal) == 1)
        return 1;
    ModuleTrace(2, 0, TRACE_ALWAYS, "Will not serve %s from this source", orNull(what));
    return 0;
}

AudEventTypeO* AudFindEventType(const AudEventKeyT* key) {
    if (gTypes == nullptr || key == nullptr)
        return nullptr;
    void* found = nullptr;
    if (!ObjMapFind(&found, gTypes, key) || found == nullptr)
        return nullptr;
    /* The map keeps its own reference: the record stays while it is in the map. */
    auto* type = static_cast<AudEventTypeO*>(found);
    ObjRelease(&found);
    return type;
}

/* AudLoadEventTypes - eventtypes.bin into the map, or a new empty catalogue */
int32_t AudLoadEventTypes(void) {
    ModuleTrace(3, 0, TRACE_NORMAL, "Loading event definitions");
    releaseTypes();
    gClasses = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    void* read = nullptr;
    const char* path = AudGetEventTypesFileName();
    if (path == nullptr || !ObjReconstructFromFile(&read, path) || !ObjCheckType(read, LIST_MAGIC)) {
        ObjRelease(&read);
        ModuleTrace(4, 0, TRACE_ALWAYS, "Creating new event type map - none currently found");
        if (!createMap())
            return 0;
        return writeCatalogue();
    }
    ScopedObject<ListO> list(static_cast<ListO*>(read));
    if (!createMap())
        return 0;
    for (ListNodeO* node = list.p->first; node != nullptr; node = node->next) {
        auto* type = static_cast<AudEventTypeO*>(node->item);
        if (!ObjCheckType(type, AUD_EVENT_TYPE_MAGIC))
            continue;
        void* held = nullptr;
        AudEventKeyT key{type->eventClass, type->name};
        if (ObjMapFind(&held, gTypes, &key)) {
            ObjRelease(&held);
            continue;
        }
        ObjMapInsert(gTypes, type);
        addClass(type->eventClass);
    }
    ModuleTrace(5, 0, TRACE_NORMAL, "Map contains '%ld' event types", long(ObjMapSize(gTypes)));
    return 1;
}

/* AudAddEventType - 1 registered, 3 there already (made static when asked), 0 not written */
int32_t AudAddEventType(AudEventTypeO* type) {
    if (!ObjCheckType(type, AUD_EVENT_TYPE_MAGIC) || gTypes == nullptr)
        return AUD_EVENT_FAILED;
    AudEventKeyT key{type->eventClass, type->name};
    AudEventTypeO* stored = AudFindEventType(&key);
    if (stored == nullptr) {
        ObjMapInsert(gTypes, type);
        ModuleTrace(6, 0, TRACE_NORMAL, "Registered new event type '%s'", orNull(type->name));
        addClass(type->eventClass);
        return writeCatalogue() ? AUD_EVENT_DONE : AUD_EVENT_FAILED;
    }
    ModuleTrace(7, 0, TRACE_NORMAL, "Event type '%s' already exists", orNull(type->name));
    if (isStatic(type) && !isStatic(stored)) {
        ModuleTrace(8, 0, TRACE_NORMAL, "Flagging existing type '%s' as static", orNull(stored->name));
        markStatic(stored);
        ObjMapUpdate(gTypes, stored);
        writeCatalogue();
    }
    return AUD_EVENT_EXISTS;
}

/* AudRemoveEventType - out of the map and the file, then its notification entries */
int32_t AudRemoveEventType(const AudEventKeyT* key) {
    AudEventTypeO* stored = AudFindEventType(key);
    if (stored == nullptr) {
        ModuleTrace(9, 0, TRACE_NORMAL, "Failed to remove event '%s' - not registered",
                    key != nullptr ? orNull(key->name) : "");
        return AUD_EVENT_FAILED;
    }
    /* The key's texts may belong to the type: keep copies past its removal. */
    std::string eventClass = orNull(key->eventClass), name = orNull(key->name);
    ModuleTrace(10, 0, TRACE_NORMAL, "Removed event type '%s'", name.c_str());
    ObjMapDelete(gTypes, key);
    if (!writeCatalogue())
        return AUD_EVENT_FAILED;
    AudRemoveNotificationsForEvent(eventClass.c_str(), name.c_str());
    AudRemoveGlobalNotificationsForEvent(eventClass.c_str(), name.c_str());
    return AUD_EVENT_DONE;
}

/* AudRegisterStaticEvents - the "event" stanzas of config/staticevents.cfg, made static */
int32_t AudRegisterStaticEvents(void) {
    PoolString path(PathHomeBuild("config", "staticevents.cfg", nullptr));
    StnzFileO* file = nullptr;
    if (path.p == nullptr || !StnzOpenFile(&file, path.p, STNZ_FILE_MODE_READ) || file == nullptr) {
        ModuleTrace(11, 0, TRACE_ALWAYS, "Failed to open static events file");
        return 0;
    }
    ListO* stanzas = nullptr;
    if (!StnzFileLoadStanzaList(&stanzas, file) || stanzas == nullptr) {
        ModuleTrace(12, 0, TRACE_ALWAYS, "Failed to load static events stanza list");
        StnzCloseFile(&file);
        return 0;
    }
    for (ListNodeO* node = stanzas->first; node != nullptr; node = node->next) {
        auto* item = static_cast<ObjStanzaO*>(node->item);
        StnzT* stanza = ObjCheckType(item, OBJ_STANZA_MAGIC) ? item->stanza : nullptr;
        if (stanza == nullptr || stanza->title == nullptr || StrCompareNoCase(stanza->title, "event") != 0)
            continue;
        ScopedObject<AudEventTypeO> type(newType());
        if (type.p == nullptr)
            continue;
        StnzGetString(stanza, "name", nullptr, &type.p->name);
        StnzGetString(stanza, "class", nullptr, &type.p->eventClass);
        StnzGetString(stanza, "description", nullptr, &type.p->description);
        type.p->nameId = readInt(stanza, "name id");
        type.p->classId = readInt(stanza, "class id");
        type.p->descriptionId = readInt(stanza, "description id");
        markStatic(type.p);
        if (type.p->name == nullptr || type.p->eventClass == nullptr || type.p->description == nullptr)
            continue;
        ModuleTrace(13, 0, TRACE_NORMAL, "Register static event '%s:%s'", type.p->name, type.p->eventClass);
        AudAddEventType(type.p);
    }
    ObjRelease(&stanzas);
    StnzCloseFile(&file);
    return 1;
}

/* AudEventsInit - the whole event unit, in the order its parts depend on one another */
int32_t AudEventsInit(void) {
    if (!AudLoadEventTypes() || !AudLoadGlobalNotification() || !AudRegisterStaticEvents() ||
        !AudLoadLaunches())
        return 0;
    ObjRelease(&gHistoryFields);
    gHistoryFields = ListNewFromPool(0, MemGetDefaultPoolId());
    if (gHistoryFields == nullptr || !RepLoadTableFields("events", gHistoryFields, 0)) {
        ModuleTrace(14, 0, TRACE_ALWAYS, "Failed to load event history record fields");
        return 0;
    }
    if (!AudRaiseInit())
        return 0;
    const struct {
        const char* eventClass;
        const char* name;
        const char* missing;
    } own[] = {
        {"Stats Collection", "Stats Manager Ready",
         "Cannot find stats manager ready event. Wont register self to hear it."},
        {"Machines", "Client Removed", "Cannot find client removed event. Wont register self to hear it."},
    };
    for (const auto& event : own) {
        AudEventKeyT key{event.eventClass, event.name};
        if (AudFindEventType(&key) == nullptr) {
            ModuleTrace(15, 0, TRACE_ALWAYS, "%s", event.missing);
            continue;
        }
        AudAddInform(&key, MsgLocalAddress());
    }
    return 1;
}

/* AudEventsCleanup - everything the unit holds, at the end of the process */
void AudEventsCleanup(void) {
    AudRaiseCleanup();
    AudInformCleanup();
    AudNotifyCleanup();
    ObjRelease(&gHistoryFields);
    releaseTypes();
}

/* GetAllEventTypes - a new LIST of AUD_EVENT_INFO, in map order */
int32_t GetAllEventTypes(ListO** out) {
    if (out == nullptr)
        return 0;
    *out = ListNewFromPool(AUD_EVENT_INFO_MAGIC, MemGetDefaultPoolId());
    if (*out == nullptr)
        return 0;
    eachType([&](AudEventTypeO* type) {
        ScopedObject<AudEventInfoO> info;
        if (!ObjCreate(info.out(), AudEventInfoO, AUD_EVENT_INFO_MAGIC, AUD_EVENT_INFO_FORMAT,
                       MemGetDefaultPoolId()))
            return;
        info.p->name = copy(type->name);
        info.p->eventClass = copy(type->eventClass);
        info.p->description = copy(type->description);
        if (isStatic(type))
            AudEventInfoSetIsStatic(info.p, 1);
        ListAddLastItem(*out, info.p);
    });
    return 1;
}

/* AudSetEventsBackupState - the unit's three files; after a restore everything reloads */
int32_t AudSetEventsBackupState(int32_t* errorCode, int32_t state) {
    const struct {
        const char* file;
        const char* copyName;
        int32_t code;
    } files[] = {{kLaunchesFile, "launches.tmp", 5},
                 {kEventTypesFile, "eventtypes.tmp", 7},
                 {kGlobalFile, "globalnotification.tmp", 6}};
    for (const auto& f : files)
        if (!AudBackupStateForFile(state, dbPath(f.file).c_str(), dbPath(f.copyName).c_str())) {
            if (errorCode != nullptr)
                *errorCode = f.code;
            return 0;
        }
    if (state == 2) {
        ModuleTrace(16, 0, TRACE_ALWAYS, "Reloading event types");
        AudLoadEventTypes();
        ModuleTrace(17, 0, TRACE_ALWAYS, "Reloading global notification profile");
        AudLoadGlobalNotification();
        ModuleTrace(18, 0, TRACE_ALWAYS, "Re-registering static events");
        AudRegisterStaticEvents();
        ModuleTrace(19, 0, TRACE_ALWAYS, "Reloading launch on events");
        AudLoadLaunches();
    }
    return 1;
}

/* AudHandleRegisterEventRequest - AUD_REGISTER_EVENT_REQUEST_MSG (4037) */
int32_t AudHandleRegisterEventRequest(MsgMessageO* message, void*) {
    ScopedObject<AudEventResponseO> response;
    if (!ObjCreate(response.out(), AudEventResponseO, AUD_REGISTER_EVENT_RESPONSE_MAGIC,
                   AUD_REGISTER_EVENT_RESPONSE_FORMAT, MemGetDefaultPoolId()))
        return eMsgWaitResultHandled;
    auto* request = static_cast<AudRegisterEventRequestO*>(message->body);
    if (!ObjCheckType(request, AUD_REGISTER_EVENT_REQUEST_MAGIC)) {
        ModuleTrace(20, 0, TRACE_ALWAYS, "Got munged AUD_REGISTER_EVENT request");
    } else {
        response.p->name = copy(request->name);
        response.p->eventClass = copy(request->eventClass);
        if (AudEventRequestAllowed(message, "AUD_REGISTER_EVENT")) {
            ScopedObject<AudEventTypeO> type(newType());
            if (type.p != nullptr) {
                type.p->name = copy(request->name);
                type.p->nameId = request->nameValue;
                type.p->eventClass = copy(request->eventClass);
                type.p->classId = request->classValue;
                type.p->description = copy(request->description);
                type.p->descriptionId = request->descriptionValue;
                response.p->result = AudAddEventType(type.p);
            }
        }
    }
    MsgSendReply(message, AUD_REGISTER_EVENT_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudHandleUnregisterEventRequest - AUD_UNREGISTER_EVENT_REQUEST_MSG (4039) */
int32_t AudHandleUnregisterEventRequest(MsgMessageO* message, void*) {
    ScopedObject<AudEventResponseO> response;
    if (!ObjCreate(response.out(), AudEventResponseO, AUD_UNREGISTER_EVENT_RESPONSE_MAGIC,
                   AUD_UNREGISTER_EVENT_RESPONSE_FORMAT, MemGetDefaultPoolId()))
        return eMsgWaitResultHandled;
    auto* request = static_cast<AudEventRequestO*>(message->body);
    if (!ObjCheckType(request, AUD_UNREGISTER_EVENT_REQUEST_MAGIC)) {
        ModuleTrace(21, 0, TRACE_ALWAYS, "Got munged AUD_UNREGISTER_EVENT request");
    } else {
        response.p->name = copy(request->name);
        response.p->eventClass = copy(request->eventClass);
        if (AudEventRequestAllowed(message, "AUD_UNREGISTER_EVENT")) {
            AudEventKeyT key{request->eventClass, request->name};
            response.p->result = AudRemoveEventType(&key);
            if (response.p->result == AUD_EVENT_DONE)
                ModuleTrace(22, 0, TRACE_NORMAL, "Unregistered '%s' event", orNull(request->name));
            else
                ModuleTrace(23, 0, TRACE_NORMAL, "Failed to unregister '%s' event", orNull(request->name));
        }
    }
    MsgSendReply(message, AUD_UNREGISTER_EVENT_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudHandleGetEventListRequest - AUD_GET_EVENT_LIST_REQUEST_MSG (4062) */
int32_t AudHandleGetEventListRequest(MsgMessageO* message, void*) {
    ScopedObject<AudGetEventListResponseO> response;
    if (!ObjCreate(response.out(), AudGetEventListResponseO, AUD_GET_EVENT_LIST_RESPONSE_MAGIC,
                   AUD_GET_EVENT_LIST_RESPONSE_FORMAT, MemGetDefaultPoolId()))
        return eMsgWaitResultHandled;
    auto* request = static_cast<AudGetEventListRequestO*>(message->body);
    if (!ObjCheckType(request, AUD_GET_EVENT_LIST_REQUEST_MAGIC)) {
        ModuleTrace(24, 0, TRACE_ALWAYS, "Bad request object attached to get event list request");
    } else {
        ScopedObject<ListO> all;
        GetAllEventTypes(all.out());
        ListO* list = ListNewFromPool(AUD_EVENT_INFO_MAGIC, MemGetDefaultPoolId());
        const char* filter = request->eventClass;
        for (ListNodeO* node = all.p != nullptr ? all.p->first : nullptr; node != nullptr;
             node = node->next) {
            auto* info = static_cast<AudEventInfoO*>(node->item);
            if (filter == nullptr || filter[0] == '\0' || AudSameText(info->eventClass, filter))
                ListAddLastItem(list, info);
        }
        response.p->success = 1;
        response.p->list = list;
    }
    MsgSendReply(message, AUD_GET_EVENT_LIST_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudBrowseEventClasses - action 14: one root node per class */
void AudBrowseEventClasses(AudDoActionO* action, MsgMessageO* message) {
    ListO* notifications = chosenNotifications(action);
    ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    if (tree.p == nullptr)
        return;
    TreeNodeO* last = nullptr;
    for (ListNodeO* node = gClasses != nullptr ? gClasses->first : nullptr; node != nullptr;
         node = node->next) {
        const char* eventClass = ObjGetString(node->item);
        ScopedObject<AudEventClassNameO> name;
        if (!ObjCreate(name.out(), AudEventClassNameO, AUD_EVENT_CLASS_NAME_MAGIC,
                       AUD_EVENT_CLASS_NAME_FORMAT, MemGetDefaultPoolId()))
            continue;
        name.p->eventClass = copy(eventClass);
        ScopedObject<GuiTreeDataO> data(newTreeData(
            AUD_NODE_EVENT_CLASS, eventClass, hasEntry(notifications, eventClass, nullptr) ? 1 : 0, name.p));
        if (data.p == nullptr)
            continue;
        last = last == nullptr ? TreeAddRootItem(data.p, tree.p) : TreeAddItem(data.p, last, TREE_AFTER);
    }
    replyTree(message, tree.p);
}

/* AudBrowseEventsInClass - action 15: the selected class node opened, with its events */
void AudBrowseEventsInClass(AudDoActionO* action, MsgMessageO* message) {
    ListO* notifications = chosenNotifications(action);
    GuiTreeDataO* selected = selectedNode(action);
    auto* className = selected != nullptr ? static_cast<AudEventClassNameO*>(selected->object2) : nullptr;
    if (!ObjCheckType(className, AUD_EVENT_CLASS_NAME_MAGIC)) {
        ModuleTrace(25, 0, TRACE_ALWAYS, "No class name object on plugin info");
        PlgSendErrorReply(message, "Cannot browse class, legacy class node");
        return;
    }
    ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    if (tree.p == nullptr)
        return;
    TreeNodeO* root = TreeAddRootItem(selected, tree.p);
    if (root != nullptr)
        root->open = 1;
    eachType([&](AudEventTypeO* type) {
        if (!AudSameText(type->eventClass, className->eventClass) || root == nullptr)
            return;
        ScopedObject<AudEventNameO> name;
        if (!ObjCreate(name.out(), AudEventNameO, AUD_EVENT_NAME_MAGIC, AUD_EVENT_NAME_FORMAT,
                       MemGetDefaultPoolId()))
            return;
        name.p->eventClass = copy(type->eventClass);
        name.p->name = copy(type->name);
        ScopedObject<GuiTreeDataO> data(
            newTreeData(AUD_NODE_EVENT, type->name,
                        hasEntry(notifications, type->eventClass, type->name) ? 1 : 0, name.p));
        if (data.p != nullptr)
            TreeAddItem(data.p, root, TREE_LAST_CHILD);
    });
    replyTree(message, tree.p);
}

/* AudShowEventTypeScreen - action 21: the name, class and description of the event */
void AudShowEventTypeScreen(AudDoActionO* action, MsgMessageO* message) {
    GuiTreeDataO* selected = selectedNode(action);
    auto* eventName = selected != nullptr ? static_cast<AudEventNameO*>(selected->object2) : nullptr;
    if (!ObjCheckType(eventName, AUD_EVENT_NAME_MAGIC)) {
        ModuleTrace(26, 0, TRACE_ALWAYS, "No event name on plugin info");
        PoolString text(LocaleGetString("No event info in tree", 56));
        PlgSendErrorReply(message, text.p);
        return;
    }
    AudEventKeyT key{eventName->eventClass, eventName->name};
    AudEventTypeO* type = AudFindEventType(&key);
    if (type == nullptr) {
        ModuleTrace(27, 0, TRACE_ALWAYS, "Failed to locate named event '%s'", orNull(eventName->name));
        PoolString text(LocaleGetString("Failed to locate named event", 55));
        PlgSendErrorReply(message, text.p);
        return;
    }
    ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), 0) || screen.p == nullptr)
        return;
    int32_t group = -1, grid = -1, button = -1; /* new ids */
    PlgCreateGroupBox(screen.p, &group, 0, LocaleGetStaticString("Event Type", 50));
    PlgCreateRowColMgr(screen.p, &grid, group, 2, 0);
    const char* rows[][2] = {{LocaleGetStaticString("Event Name:", 51), type->name},
                             {LocaleGetStaticString("Event Class:", 52), type->eventClass},
                             {LocaleGetStaticString("Description:", 53), type->description}};
    for (const auto& row : rows) {
        PlgCreateLabel(screen.p, nullptr, grid, row[0]);
        PlgCreateLabel(screen.p, nullptr, grid, orNull(row[1]));
    }
    PlgCreatePushButton(screen.p, &button, 0, LocaleGetStaticString("OK", 54));
    PlgAddAction(screen.p, button, 0, 8);
    MsgSendReply(message, PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG, screen.p);
}

} /* extern "C" */
