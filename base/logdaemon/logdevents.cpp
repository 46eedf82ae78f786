/*
 * NAME
 *      logdevents - log events, the "Set Log Event" screen and syslog (see logdevents.h)
 *
 * DESCRIPTION
 *      The map is ours: one LOG_EVENT reference per log id. logevents.bin holds a LIST of
 *      LOG_EVENT in log id order, written whole through the safe rewrite. The screen list
 *      holds a LOGD_SCREEN_CALLBACK for every screen still open on a GUI.
 */
#include "logdaemon/logdevents.h"

#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "auditor/audevent.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "database/dbconfig.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpackage.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

// Ties log ids to named events at the auditor and turns stored records into text for those events
// and for syslog. A screen request looks its id up in gMap, shows the found event or a provisional
// one, and notes the open screen in gScreens under a running number. The answer to that screen is
// matched by the number, and its handler changes the map, the auditor's registration and the saved
// file. When a record is stored, LogdRaiseForRecord consults the same map and raises the event.
// The templates have to be registered before these objects are created, and the globals carry no
// lock, so calls belong on one thread.
HV_TRACE_MODULE("LOGEVENTS")

namespace {

// buildScreen puts these tags on the two edit boxes and screenString asks for the text under the
// same number, so both sides have to agree.
constexpr int32_t kNameTag = 1;
constexpr int32_t kDescriptionTag = 2;
/* The buttons carry tags too, so that a client can find them without knowing their ids. */
constexpr int32_t kRemoveTag = 3;
constexpr int32_t kOkTag = 4;
constexpr int32_t kCancelTag = 5;
// The longest event text without its ending zero; the buffer in LogdRaiseForRecord is one larger,
// 512 bytes.
constexpr int kRaiseTextMax = 511;

// Being keyed by log id, the map holds at most one event per id, and walking it gives ascending
// ids, which is where the order in the saved file comes from.
std::map<int32_t, LogEventO*> gMap; /* one reference each */
// The value 1 stops LogdSaveLogEventTypes from touching the file; any other value lets it write.
int32_t gBackupState = 0;
ListO* gScreens = nullptr; /* LOGD_SCREEN_CALLBACK */
// Goes up by one per registered screen, so a late answer from an old screen does not match the
// entry of a newer one.
int32_t gNextScreen = 1;
int32_t gSyslogLevel = 127;

// Copies a string the caller owns and frees the original, so nothing is left to release. Null
// becomes an empty text, which means a missing value and an empty one look the same afterwards. Do
// not pass text that is only borrowed, such as a locale string.
std::string take(char* text) {
    std::string out = text != nullptr ? text : "";
    if (text != nullptr)
        MemFree(&text);
    return out;
}

// Texts that go into an event object or back to a C caller need pool memory, because the buffer of
// a std::string dies with the string.
char* poolCopy(const std::string& s) {
    return StrDuplicateIntoPool(s.c_str(), MemGetDefaultPoolId());
}

// The event gets its own copies of both texts. The caller holds the first reference and has to
// release it even after put, which takes another one for the map. Null means the object could not
// be created.
LogEventO* newEvent(int32_t logId, const std::string& name, const std::string& description) {
    LogEventO* event = nullptr;
    if (!ObjCreate(&event, LogEventO, LOG_EVENT_MAGIC, LOG_EVENT_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    event->logId = logId;
    event->name = poolCopy(name);
    event->description = poolCopy(description);
    return event;
}

void clearMap() {
    // std::map knows nothing of reference counts, so the map's reference on each event is given
    // back before the bare pointers are thrown away.
    for (auto& entry : gMap)
        ObjRelease(&entry.second);
    gMap.clear();
}

/* put - the event becomes the entry of its log id (the map takes a reference) */
void put(LogEventO* event) {
    // An event already stored under this id gives up its reference before its pointer is
    // overwritten, or it would leak. The caller's own reference to the new event is left alone and
    // remains the caller's to release.
    auto found = gMap.find(event->logId);
    if (found != gMap.end())
        ObjRelease(&found->second);
    ObjIncRefCount(event);
    gMap[event->logId] = event;
}

void drop(int32_t logId) {
    // An id without an event is no error and changes nothing. The release comes before the erase,
    // since the erase would lose the pointer.
    auto found = gMap.find(logId);
    if (found == gMap.end())
        return;
    ObjRelease(&found->second);
    gMap.erase(found);
}

std::string niceDate(int32_t t) {
    char text[128] = "";
    TimeToNiceDateString(text, int32_t(sizeof text), t);
    return text;
}

/* tmpObjectPath - "LogEvent.obj" in the tmp directory under the home directory */
std::string tmpObjectPath() {
    std::string home = take([] {
        char* v = nullptr;
        PathGetHomeDir(&v);
        return v;
    }());
    std::string dir = (home.empty() ? std::string(".") : home) + "/tmp";
    // The result is not looked at because the directory usually exists already; if it could not be
    // made, writing the file fails later and is traced there. Mode 0700 leaves access to the owner
    // alone. The file name is fixed, so one object has to be finished with before the next is
    // written.
    mkdir(dir.c_str(), 0700);
    return dir + "/LogEvent.obj";
}

/* ---- The screen ---- */

void label(PlgScreenO* s, int32_t parent, const char* text) {
    int32_t id = -1;
    PlgCreateLabel(s, &id, parent, text);
}

// The callback action makes a press come back to the daemon. The returned id is what
// eventScreenHandler compares with the id in the answer to tell Remove, OK and Cancel apart.
int32_t pushButton(PlgScreenO* s, int32_t parent, const char* text, int32_t tag) {
    int32_t id = -1;
    PlgCreatePushButton(s, &id, parent, text);
    PlgAddAction(s, id, 0, PLG_ACTION_CALLBACK);
    PlgAddUserTag(s, id, tag);
    return id;
}

// Declared ahead of its body because registerScreen stores its address in the list entry.
int32_t eventScreenHandler(MsgMessageO* message, void* context);

/* buildScreen - the "Set Log Event" screen for the event; its Remove and OK ids */
PlgScreenO* buildScreen(const LogEventO* event, bool isNew, const char* messageText, int32_t* removeId,
                        int32_t* okId) {
    PlgScreenO* s = nullptr;
    if (!PlgCreateScreen(&s, PLG_SCREEN_DISPLAY))
        return nullptr;
    PlgSetScreenTitle(s, LocaleGetStaticString("Set Log Event", 1159));
    int32_t row = -1, edit = -1, group = -1, grid = -1, buttons = -1;
    PlgCreateRowColMgr(s, &row, 0, 2, 0);
    label(s, row, LocaleGetStaticString("Event Name", 1150));
    PlgCreateEditBox(s, &edit, row, 256, 22, 1, event->name != nullptr ? event->name : "");
    PlgAddUserTag(s, edit, kNameTag);
    PlgCreateGroupBox(s, &group, 0, LocaleGetStaticString("Message Type", 1151));
    PlgCreateRowColMgr(s, &grid, group, 2, 0);
    label(s, grid, LocaleGetStaticString("Message:", 1152));
    label(s, grid, messageText != nullptr ? messageText : "");
    label(s, grid, LocaleGetStaticString("NB:", 1153));
    label(s, grid,
          LocaleGetStaticString("The variable contents of the log message do not apply to the log event",
                                1154));
    // Both variables still hold the ids of the first group and edit box; they go back to -1 so
    // that the create calls below start from the same value as the earlier ones.
    group = -1;
    edit = -1;
    PlgCreateGroupBox(s, &group, 0, LocaleGetStaticString("Description", 1155));
    PlgCreateEditBox(s, &edit, group, 256, 40, 7, event->description != nullptr ? event->description : "");
    PlgAddUserTag(s, edit, kDescriptionTag);
    PlgCreateRowColMgr(s, &buttons, 0, 0, 3);
    *removeId = pushButton(s, buttons, LocaleGetStaticString("Remove", 1156), kRemoveTag);
    *okId = pushButton(s, buttons, LocaleGetStaticString("OK", 1157), kOkTag);
    pushButton(s, buttons, LocaleGetStaticString("Cancel", 1158), kCancelTag);
    // A new event is not in the map yet, so there is nothing that Remove could take away.
    if (isNew)
        PlgDisableScreenItem(s, *removeId);
    return s;
}

/* registerScreen - the screen's number as its user data and its context in the list */
bool registerScreen(PlgScreenO* screen, int32_t removeId, int32_t okId, int32_t logId) {
    // The list is made when the first screen is registered, which is why LogdHandleScreenCallback
    // has to cope with a null list.
    if (gScreens == nullptr)
        gScreens = ListNewFromPool(LOGD_SCREEN_CALLBACK_MAGIC, MemGetDefaultPoolId());
    LogdEventScreenContextO* context = nullptr;
    LogdScreenCallbackO* entry = nullptr;
    if (gScreens == nullptr || !ObjCreate(&context, LogdEventScreenContextO, LOGD_EVENT_SCREEN_CONTEXT_MAGIC,
                                          LOGD_EVENT_SCREEN_CONTEXT_FORMAT, MemGetDefaultPoolId()))
        return false;
    context->removeId = removeId;
    context->okId = okId;
    context->logId = logId;
    if (!ObjCreate(&entry, LogdScreenCallbackO, LOGD_SCREEN_CALLBACK_MAGIC, LOGD_SCREEN_CALLBACK_FORMAT,
                   MemGetDefaultPoolId())) {
        // Nobody else holds the context at this point, so it is released here. Once the entry
        // exists, the reference passes to entry->context and this function no longer releases it.
        ObjRelease(&context);
        return false;
    }
    // The number is drawn after both objects exist, so a failure uses none up. It goes onto the
    // screen as user data and into the entry, and that pair is how an answer finds its context:
    // the first screen gets 1 in both places, the next one 2.
    int32_t number = gNextScreen++;
    ObjIntegerO* userData = ObjIntegerNew(number);
    PlgSetUserData(screen, userData);
    ObjRelease(&userData);
    entry->handler = eventScreenHandler;
    entry->context = context;
    entry->screen = number;
    ListAddLastItem(gScreens, entry);
    ObjRelease(&entry);
    ModuleTrace(1, 0, TRACE_NORMAL, "Added screen '%ld' to log plugin screen list", long(number));
    return true;
}

std::string screenString(PluginScreenCallbackO* callback, int32_t tag) {
    char* text = nullptr;
    PlgGetStringByUserTag(&text, callback, tag);
    return take(text);
}

/* unregister - the event type out of the auditor; false when it refused */
bool unregister(const std::string& name) {
    // Just the result 1 counts as success. On a removal the caller shows a refusal to the user; on
    // an update it goes on regardless, since the event is registered anew right after.
    if (AudUnRegisterEventType(name.c_str(), LOGD_EVENT_CLASS) == 1)
        return true;
    ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to UnRegister the log event '%s'", name.c_str());
    return false;
}

/* eventScreenHandler - the answer of a "Set Log Event" screen; always done with it */
int32_t eventScreenHandler(MsgMessageO* message, void* cookie) {
    ModuleTrace(3, 0, TRACE_NORMAL, "Got a callback message from 'Set Event' screen");
    auto* callback = static_cast<PluginScreenCallbackO*>(message->body);
    auto* context = static_cast<LogdEventScreenContextO*>(cookie);
    // A closed screen changes nothing: the request is answered with false before the edit boxes or
    // the button id are looked at.
    if (callback->closed) {
        ObjBooleanO* no = ObjBooleanNew(0);
        MsgSendReply(message, PLUGIN_CLOSE_SCREEN_MSG, no);
        ObjRelease(&no);
        return 1;
    }
    std::string error;
    // Without a tree there are no values to read, so the map stays as it is and the screen is just
    // closed.
    if (callback->tree != nullptr) {
        std::string name = screenString(callback, kNameTag);
        std::string description = screenString(callback, kDescriptionTag);
        ModuleTrace(4, 0, TRACE_NORMAL, "new event name is '%s'", name.c_str());
        ModuleTrace(5, 0, TRACE_VERBOSE, "the user message is '%s'", description.c_str());
        // Made before the button is known, because Remove and OK share the check that it exists.
        // The scoped holder keeps the handler's own reference, so the event goes away by itself
        // when the map does not take it.
        hv::ScopedObject<LogEventO> event(newEvent(context->logId, name, description));
        const LogEventO* old = LogdFindLogEvent(context->logId);
        // Copied as text because put and drop release the stored event, after which the old
        // pointer must not be followed.
        std::string oldName = old != nullptr && old->name != nullptr ? old->name : "";
        bool had = old != nullptr;
        if (event.p != nullptr && callback->id == context->removeId) {
            ModuleTrace(6, 0, TRACE_NORMAL, "Removing log event '%s'", name.c_str());
            if (unregister(name)) {
                drop(context->logId);
            } else {
                error = std::string(LocaleGetStaticString("The log event '", 1161)) + " " + name + " " +
                        LocaleGetStaticString("' does not exist!", 1162);
            }
            LogdSaveLogEventTypes();
        } else if (event.p != nullptr && callback->id == context->okId) {
            // The old name is unregistered first because the user may have changed it: renaming
            // "A" to "B" would otherwise leave "A" known to the auditor. put then replaces the
            // entry under the same log id.
            if (had) {
                ModuleTrace(7, 0, TRACE_NORMAL, "Update log event '%s'", name.c_str());
                unregister(oldName);
                put(event.p);
            } else {
                ModuleTrace(8, 0, TRACE_NORMAL, "Adding log event '%s'.....", name.c_str());
                if (!name.empty())
                    put(event.p);
            }
            if (AudRegisterEventType(name.c_str(), 0, LOGD_EVENT_CLASS, 0, description.c_str(), 0) != 1)
                ModuleTrace(9, 1, TRACE_ALWAYS, "Failed to Register the log event");
            LogdSaveLogEventTypes();
        }
    }
    ModuleTrace(10, 0, TRACE_NORMAL, "Closing 'set event' screen");
    // This reply keeps the connection, as more follows on it: an error text if there is one, and
    // then the message that the screen is finished.
    MsgSendReply(message, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
    if (!error.empty()) {
        ModuleTrace(11, 0, TRACE_NORMAL, "Displaying error to screen '%s'", error.c_str());
        hv::ScopedObject<MsgAddressO> source;
        if (MsgGetSource(source.out(), message))
            PluginErrorToGuiKeepConnection(source.p, error.c_str());
    }
    MsgSendReply(message, LOGD_SET_EVENT_SCREEN_FINISHED_MSG, nullptr);
    return 1;
}

/* logFields - client, class, job text and level name of a stored record */
struct RecordText {
    std::string client, recordClass, job, level, message;
};

// Gathers the texts that both the syslog line and the event message draw on. Strings from the
// record getters are owned and go through take, while the level name is copied without being
// freed. A record without a session shows "N/A" as its job.
RecordText recordText(void* record) {
    RecordText t;
    t.client = take(LogGetClientString(record));
    t.recordClass = take(LogGetClassString(record));
    t.job = LogHasSessionId(record) ? std::to_string(LogGetJobId(record))
                                    : std::string(LocaleGetStaticString("N/A", 1135));
    const char* level = LogGetWarningLevelString(LogGetWarnLevel(record));
    t.level = level != nullptr ? level : "";
    t.message = take(LogGetLogString(record, nullptr));
    return t;
}

} // namespace

extern "C" {

int32_t LogdEventsRegisterTemplates(void) {
    ObjTemplateT* t = nullptr;
    // The && chain stops at the first template that cannot be made. It has to run before the first
    // ObjCreate of one of these kinds.
    return ObjTemplateCreateInternal(&t, int32_t(sizeof(LogEventO)), LOG_EVENT_MAGIC, LOG_EVENT_FORMAT,
                                     nullptr) &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(LogdScreenCallbackO)), LOGD_SCREEN_CALLBACK_MAGIC,
                                     LOGD_SCREEN_CALLBACK_FORMAT, nullptr) &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(LogdEventScreenContextO)),
                                     LOGD_EVENT_SCREEN_CONTEXT_MAGIC, LOGD_EVENT_SCREEN_CONTEXT_FORMAT,
                                     nullptr) &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(LogMessageDetailsO)), LOG_MESSAGE_DETAILS_MAGIC,
                                     LOG_MESSAGE_DETAILS_FORMAT, nullptr);
}

// The caller frees the returned pool string. Without a database home directory the path falls back
// to "./logevents.bin".
char* logdGetLogEventTypesFileName(void) {
    std::string dir = take([] {
        char* v = nullptr;
        DbGetHomeDir(&v);
        return v;
    }());
    std::string path = (dir.empty() ? std::string(".") : dir) + "/logevents.bin";
    ModuleTrace(12, 0, TRACE_VERBOSE, "logdGetLogEventTypesFileName = '%s'", path.c_str());
    return poolCopy(path);
}

int32_t LogdLoadLogEventTypes(void) {
    ModuleTrace(13, 0, TRACE_NORMAL, "Loading event definitions");
    std::string path = take(logdGetLogEventTypesFileName());
    // The map is emptied before the file is read, so a reload after a restore replaces the
    // definitions instead of mixing old and new ones.
    clearMap();
    hv::ScopedObject<ListO> list;
    // On a first start there is no file. An empty one is written then, and the result is that of
    // the save, which is 0 during a backup.
    if (access(path.c_str(), F_OK) != 0 ||
        !ObjReconstructFromFile(reinterpret_cast<void**>(list.out()), path.c_str())) {
        ModuleTrace(14, 0, TRACE_NORMAL, "Creating new log event map - no existing types found");
        return LogdSaveLogEventTypes();
    }
    if (!ObjCheckType(list.p, LIST_MAGIC))
        return 0;
    for (ListNodeO* node = list.p->first; node != nullptr; node = node->next) {
        auto* event = static_cast<LogEventO*>(node->item);
        // A foreign item is skipped and the rest still load. If two items carry the same log id,
        // put lets the later one win.
        if (!ObjCheckType(event, LOG_EVENT_MAGIC))
            continue;
        ModuleTrace(15, 0, TRACE_VERBOSE, "Adding log event type '%s' to map",
                    event->name != nullptr ? event->name : "");
        put(event);
    }
    ModuleTrace(16, 0, TRACE_NORMAL, "Log entry map contains '%ld' event types", long(gMap.size()));
    return 1;
}

int32_t LogdSaveLogEventTypes(void) {
    // The file has to stay unchanged while it is copied. Changes made meanwhile live on in the
    // map, and as a save writes the whole map, the next one after the backup carries them along.
    if (gBackupState == 1) {
        ModuleTrace(17, 0, TRACE_NORMAL, "Log events being backed-up, not saving entry file");
        return 0;
    }
    hv::ScopedObject<ListO> list(ListNewFromPool(LOG_EVENT_MAGIC, MemGetDefaultPoolId()));
    if (list.p == nullptr)
        return 0;
    for (auto& entry : gMap)
        ListAddLastItem(list.p, entry.second);
    std::string path = take(logdGetLogEventTypesFileName());
    if (!PlgInstallSafeWriteObject(path.c_str(), list.p)) {
        ModuleTrace(18, 1, TRACE_ALWAYS, "Failed to write '%s'", path.c_str());
        return 0;
    }
    return 1;
}

const LogEventO* LogdFindLogEvent(int32_t logId) {
    // The pointer is borrowed from the map without a reference. It holds until put, drop or
    // clearMap touches that id, so copy what is needed before calling them.
    auto found = gMap.find(logId);
    return found != gMap.end() ? found->second : nullptr;
}

void LogdSetLogEventsBackupState(int32_t state) {
    gBackupState = state;
    ModuleTrace(19, 0, TRACE_NORMAL, "The log events subsystem is now in state '%ld'", long(state));
}

void LogdRaiseForRecord(void* record) {
    const LogEventO* event = LogdFindLogEvent(LogGetLogId(record));
    // An event without a name cannot be raised, and leaving here spares records without an event
    // the work of collecting texts.
    if (event == nullptr || event->name == nullptr || event->name[0] == '\0')
        return;
    ModuleTrace(20, 0, TRACE_VERBOSE, "Found log event to raise");
    RecordText t = recordText(record);
    char text[kRaiseTextMax + 1];
    // The result is cut at 511 characters. Record texts are passed as arguments and not as the
    // format, so a percent sign in them is copied as it is. The temporary string from niceDate
    // lives until the whole call is over, which keeps its c_str valid.
    snprintf(text, sizeof text, "%s '%s' %s '%s' %s '%s'", LocaleGetStaticString("The client ", 1145),
             t.client.c_str(), LocaleGetStaticString("has reported ", 1146), t.message.c_str(),
             LocaleGetStaticString("at ", 1147), niceDate(LogGetTimeStamp(record)).c_str());
    std::string name = event->name;
    if (LogHasObject(record)) {
        std::string path = tmpObjectPath();
        hv::ScopedObject<void> object(LogGetObject(record));
        ModuleTrace(21, 0, TRACE_NORMAL, "Raising the log event Log Event '%s' with a file and message.....",
                    name.c_str());
        // The chain stops at the first step that fails, so the auditor is not pointed at a file
        // that was not written. The wait and the unlink below run in either case and hold the
        // caller up for two seconds.
        if (object.p == nullptr || !ObjSerializeToFile(object.p, path.c_str()) ||
            AudRaiseEventWithMsgAndFile(name.c_str(), LOGD_EVENT_CLASS, path.c_str(), text) != 1)
            ModuleTrace(22, 1, TRACE_ALWAYS, "Failed to raise the Log Event '%s'", name.c_str());
        /* The auditor reads the file after the raise arrives: it stays a moment. */
        std::this_thread::sleep_for(std::chrono::seconds(2));
        unlink(path.c_str());
    } else {
        ModuleTrace(23, 0, TRACE_NORMAL, "Raising the log event '%s' with a message...", name.c_str());
        if (AudRaiseEventWithMsg(name.c_str(), LOGD_EVENT_CLASS, text) != 1)
            ModuleTrace(24, 1, TRACE_ALWAYS, "Failed to raise the Log Event '%s'", name.c_str());
    }
}

int32_t LogdHandleSetEventScreen(MsgMessageO* message, void*) {
    ModuleTrace(25, 0, TRACE_NORMAL, "Received request to Show event screen");
    auto* details = static_cast<LogMessageDetailsO*>(message->body);
    if (!ObjCheckType(details, LOG_MESSAGE_DETAILS_MAGIC)) {
        ModuleTrace(26, 1, TRACE_ALWAYS, "Failed to get the 'Log Message Details' object from the message");
        return eMsgWaitResultHandled;
    }
    // These two ids mean that the message has no id of its own. Since the map goes by log id, an
    // event stored there would fire for unrelated messages.
    if (details->logId == 0 || details->logId == -1) {
        ObjStringO* text =
            ObjStringNew(LocaleGetStaticString("Cannot set event on this log type: unassigned value", 1148));
        MsgSendReply(message, PLUGIN_ERROR_MSG, text);
        ObjRelease(&text);
        return eMsgWaitResultHandled;
    }
    ModuleTrace(27, 0, TRACE_NORMAL, "Desired Log Id is '%ld'", long(details->logId));
    const LogEventO* found = LogdFindLogEvent(details->logId);
    hv::ScopedObject<LogEventO> fresh;
    // The provisional event stays out of the map; OK is what puts one in. A set fresh.p also
    // serves as the isNew flag that disables Remove.
    if (found == nullptr) {
        fresh.p =
            newEvent(details->logId, "", LocaleGetStaticString("<Add Log event description here>", 1149));
        found = fresh.p;
    }
    int32_t removeId = -1, okId = -1;
    hv::ScopedObject<PlgScreenO> screen(
        found != nullptr ? buildScreen(found, fresh.p != nullptr, details->text, &removeId, &okId) : nullptr);
    // The screen is registered before it is sent, so its entry is in place when the answer comes.
    // A null screen ends the test early and is not registered.
    if (screen.p == nullptr || !registerScreen(screen.p, removeId, okId, details->logId)) {
        hv::ScopedObject<MsgAddressO> source;
        if (MsgGetSource(source.out(), message))
            PluginErrorToGui(source.p,
                             LocaleGetStaticString("Failed to create screen for 'Set Event'", 1160));
        return eMsgWaitResultHandled;
    }
    if (MsgSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p))
        ModuleTrace(28, 0, TRACE_NORMAL, "Sent 'Set Event' plugin screen to GUI");
    else
        ModuleTrace(29, 1, TRACE_ALWAYS, "Failed to send 'Set Event' plugin screen to GUI");
    return eMsgWaitResultHandled;
}

int32_t LogdHandleScreenCallback(MsgMessageO* message, void*) {
    auto* callback = static_cast<PluginScreenCallbackO*>(message->body);
    if (!ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        ModuleTrace(30, 1, TRACE_ALWAYS, "callback Message is not of type PLUGIN_SCREEN_CALLBACK");
        return eMsgWaitResultHandled;
    }
    // The number set by registerScreen comes back with the answer. Anything without an integer
    // there is not one of these screens and is left without a reply.
    auto* number = static_cast<ObjIntegerO*>(PlgGetScreenTreeUserData(callback->tree));
    if (!ObjCheckType(number, OBJ_INTEGER_MAGIC))
        return eMsgWaitResultHandled;
    ModuleTrace(31, 0, TRACE_VERBOSE, " Search for ScreenId value '%ld'", long(number->value));
    ModuleTrace(32, 0, TRACE_VERBOSE, "Check if callback response is for one of our screens");
    if (gScreens == nullptr || gScreens->count == 0) {
        ModuleTrace(33, 0, TRACE_VERBOSE, "No items in the screens list '%ld'", long(number->value));
        return eMsgWaitResultHandled;
    }
    for (ListNodeO* node = gScreens->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<LogdScreenCallbackO*>(node->item);
        if (entry->screen != number->value)
            continue;
        ModuleTrace(34, 0, TRACE_VERBOSE, "Found a matching log callback screen context object in the list");
        ModuleTrace(35, 0, TRACE_VERBOSE, "Callback is from a known source,calling handler..");
        // Removing the node makes the entry and its context unusable, so the walk has to end here;
        // the break below sees to that, and the number is unique, so no other entry is missed.
        if (entry->handler(message, entry->context) == 1) {
            ModuleTrace(36, 0, TRACE_VERBOSE, "Will now remove this screen from the global list");
            ListRemoveItem(node);
            ModuleTrace(37, 0, TRACE_VERBOSE, "Removed the log callback plugin screen item from the list");
        }
        break;
    }
    return eMsgWaitResultHandled;
}

void LogdSyslogStart(int32_t level) {
    gSyslogLevel = level;
    ModuleTrace(38, 0, TRACE_NORMAL, "Sending entries above warn level '%ld' to external log.", long(level));
    // openlog keeps the pointer to the name, so it has to be text that lasts, like this literal.
    // LOG_PID adds the process id to the lines, and LOG_CONS falls back to the console when the
    // system logger cannot be reached.
    openlog("Halvoren", LOG_PID | LOG_CONS, LOG_DAEMON);
}

char* LogdSyslogText(void* record) {
    RecordText t = recordText(record);
    // With English texts a record without a session reads: Client: 'a' Class: 'b' Job: 'N/A'
    // Warnlevel: 'c' Msg: 'd'. The caller frees the returned copy.
    std::string text = std::string(LocaleGetStaticString("Client", 1136)) + ": '" + t.client + "' " +
                       LocaleGetStaticString("Class", 1137) + ": '" + t.recordClass + "' " +
                       LocaleGetStaticString("Job", 1138) + ": '" + t.job + "' " +
                       LocaleGetStaticString("Warnlevel", 1139) + ": '" + t.level + "' " +
                       LocaleGetStaticString("Msg:", 1140) + " '" + t.message + "'";
    return poolCopy(text);
}

void LogdSyslogForward(void* record) {
    std::string text = take(LogdSyslogText(record));
    ModuleTrace(39, 0, TRACE_VERBOSE, "Logging message to Unix SysLog '%s'", text.c_str());
    // The record text goes in through a fixed "%s", because syslog would otherwise read percent
    // signs in a logged message as conversions.
    syslog(LOG_NOTICE, "Halvoren: %s", text.c_str());
}

} // extern "C"
