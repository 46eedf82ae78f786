/*
 * medbrowse - the restore browse tree served to the administration GUI, built one level per
 * request from the Backup records and the registered placeholders. See medbrowse.h.
 *
 * The registered plug-ins live in a MEDMGR_REGISTERED_PLUGIN extension item of the device
 * tree's cookie list, so that they are saved and loaded with the device tree. A placeholder
 * is a Backup record with Id -1 whose options screen carries the plug-in's run information
 * (MEDMGR_RESTORE_RUN_PLUGIN) as an extension item of its user data.
 */
#include "medbrowse.h"

#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/vapp.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "medcoverage.h"
#include "medidxcompress.h"
#include "medreport.h"
#include "medsend.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"
#include "plugin/backindxmap.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "retire.h"

// Serves the restore browse requests of the GUI and keeps the placeholders of registered plug-ins.
// An expansion with an empty path lists the clients; one with a longer path fills a Listing, to
// which the placeholders and then the Backup records are offered through one filter, and its build
// function turns each accepted record into an item. The items are sorted, hung under the request's
// own node and sent as a tree. Both kinds of expansion ask the auditor first and send nothing when
// it gives no usable answer. Registering and unregistering edit the placeholder list in the device
// tree's cookie and then save the system state, so the next listing sees the change.
HV_TRACE_MODULE("MEDBRWSE")

namespace {

// The trace text in filterClients spells out 10 seconds by itself, so a change here has to be made
// there too.
constexpr int32_t kAuditorSeconds = 10;

// A null text gives an allocated empty string. setName and setServer free the old string with
// MemFree, so what they store has to be a copy like this one and not a borrowed pointer.
char* dup(const char* text) {
    return StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// T and the format have to describe the same layout. The pointer starts as null, so a creation
// that stores nothing is seen by the callers as null.
template <typename T> T* newRecord(uint32_t magic, const char* format) {
    T* r = nullptr;
    ObjCreate(&r, T, magic, format, MemGetDefaultPoolId());
    return r;
}

// Any other kind of object reads as "". The pointer is borrowed from the item and lasts no longer
// than its text.
const char* stringOf(void* item) {
    return ObjCheckType(item, OBJ_STRING_MAGIC) ? orEmpty(static_cast<ObjStringO*>(item)->text) : "";
}

/* pathNames - the names of a request's path: OBJ_STRINGs, or the PATH_COMPONENTs the GUI
   makes of the nodes from the top of its tree down to the one chosen */
std::vector<std::string> pathNames(void* path) {
    std::vector<std::string> out;
    // Anything but a list gives no names, which MedMgrRestoreExpandItem takes as a request for the
    // clients.
    if (!ObjCheckType(path, LIST_MAGIC))
        return out;
    // An item of neither kind still adds "", so the number of names stays the depth of the chosen
    // node.
    for (ListNodeO* n = static_cast<ListO*>(path)->first; n != nullptr; n = n->next)
        out.push_back(ObjCheckType(n->item, PATH_COMPONENT_MAGIC)
                          ? orEmpty(static_cast<PathComponentO*>(n->item)->name)
                          : stringOf(n->item));
    return out;
}

// The filter is borrowed from the action. Null means a qualifier of another kind, and
// MedMgrRestoreExpandItem turns such a request away below the top level.
RestoreFilterO* restoreFilter(MedMgrDoActionO* action) {
    return ObjCheckType(action->qualifier, RESTORE_FILTER_MAGIC)
               ? static_cast<RestoreFilterO*>(action->qualifier)
               : nullptr;
}

/* ---- Registered placeholders ---- */

MedMgrRegisteredPluginO* registered(bool create) {
    // The answer is borrowed: the cookie list holds the reference and callers must not release it.
    // Without create, null means that nothing has been registered yet.
    auto* cookie = static_cast<ListO*>(MedDevTreeGetCookie());
    void* found = nullptr;
    if (cookie != nullptr && ListGetExtensionItem(&found, cookie, MEDMGR_REGISTERED_PLUGIN_MAGIC) == 1 &&
        found != nullptr) {
        auto* r = static_cast<MedMgrRegisteredPluginO*>(found);
        ObjRelease(&found); /* the cookie list keeps it */
        return r;
    }
    if (!create)
        return nullptr;
    auto* r =
        newRecord<MedMgrRegisteredPluginO>(MEDMGR_REGISTERED_PLUGIN_MAGIC, MEDMGR_REGISTERED_PLUGIN_FORMAT);
    if (r == nullptr)
        return nullptr;
    r->oPlaceholders = ListNewFromPool(MEDMGR_BACKUP_RECORD_MAGIC, MemGetDefaultPoolId());
    // A cookie list that already exists belongs to the device tree and only gains the new item. A
    // fresh one is handed over after the item is in it, and the local reference is then given up.
    bool fresh = cookie == nullptr;
    if (fresh)
        cookie = ListNewFromPool(0, MemGetDefaultPoolId());
    ListSetExtensionItem(&cookie, r);
    if (fresh) {
        MedDevTreeSetCookie(cookie);
        ObjRelease(&cookie);
    }
    ObjRelease(&r);
    // Looking the item up again returns the one the cookie list really holds, or null if it could
    // not be stored. Passing false keeps this from creating, and so recursing, a second time.
    return registered(false);
}

// The mark is set by newPlaceholder. Records carrying it are left out of the set, job and backup
// listings and are not held to the date range, so they show up only as clients and plug-ins.
bool isPlaceholder(MedMgrBackupRecordO* record) {
    return record->id == -1;
}

// Null also serves as the test for a record whose node type and state are not dictated by a
// plug-in, as in AddBackupToList.
MedMgrRestoreRunPluginO* runInformation(MedMgrBackupRecordO* record) {
    if (!ObjCheckType(record->optionsScreen, PLG_SCREEN_MAGIC))
        return nullptr;
    void* data = static_cast<PlgScreenO*>(record->optionsScreen)->userData;
    void* found = nullptr;
    if (!ObjCheckType(data, LIST_MAGIC) ||
        ListGetExtensionItem(&found, static_cast<ListO*>(data), MEDMGR_RESTORE_RUN_PLUGIN_MAGIC) != 1)
        return nullptr;
    auto* run = static_cast<MedMgrRestoreRunPluginO*>(found);
    ObjRelease(&found); /* held by the screen */
    return run;
}

/* senderMachine - the machine of the registering process, or "" */
std::string senderMachine(MsgMessageO* message) {
    // The name is copied into the returned string before the scoped sender is released.
    hv::ScopedObject<MsgAddressO> sender;
    if (MsgGetSender(sender.out(), message) != 1 || sender.p == nullptr)
        return "";
    return orEmpty(MsgGetMachineName(sender.p));
}

// The caller owns the record returned. The client is the registering machine and the server is
// this one.
MedMgrBackupRecordO* newPlaceholder(const std::string& client, MedMgrRegisterPluginO* body) {
    auto* b = newRecord<MedMgrBackupRecordO>(MEDMGR_BACKUP_RECORD_MAGIC, MEDMGR_BACKUP_RECORD_FORMAT);
    hv::ScopedObject<PlgScreenO> screen;
    auto* run =
        newRecord<MedMgrRestoreRunPluginO>(MEDMGR_RESTORE_RUN_PLUGIN_MAGIC, MEDMGR_RESTORE_RUN_PLUGIN_FORMAT);
    // Whichever of the two records was made is released here; the screen goes with its scope.
    if (b == nullptr || run == nullptr || !PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY)) {
        ObjRelease(&b);
        ObjRelease(&run);
        return nullptr;
    }
    // No backup or session stands behind a placeholder, so both ids are marked invalid rather than
    // left looking like real ones.
    UniqueInvalidate(&b->backupId);
    UniqueInvalidate(&b->sessionId);
    b->client = dup(client.c_str());
    b->server = dup(SysLocalMachineName());
    b->pluginName = dup(body->pszPlugin);
    b->pluginId = body->lPluginId;
    b->id = -1;
    int32_t label = -1;
    PlgCreateLabel(screen.p, &label, 0, LocaleGetStaticString("No restore options for this plugin", 2361));
    run->bSetServer = body->bSetServer;
    run->bServerIsThisMachine = body->bServerIsThisMachine;
    run->lNodeType = body->lNodeType;
    run->lNodeState = body->lNodeState;
    // The run information hangs in a list and the list on the screen, which is where
    // runInformation looks for it. Each local reference is dropped once the holder has its own.
    ListO* data = ListNewFromPool(0, MemGetDefaultPoolId());
    ListSetExtensionItem(&data, run);
    ObjRelease(&run);
    PlgSetUserData(screen.p, data);
    ObjRelease(&data);
    // The screen moves into the record. Clearing screen.p keeps the scoped object from releasing
    // it on return.
    b->optionsScreen = screen.p;
    screen.p = nullptr;
    return b;
}

/* registrationOf - the body and the sender's machine, or false for a request to ignore */
bool registrationOf(MsgMessageO* message, MedMgrRegisterPluginO** body, std::string* machine) {
    // On success the body points into the message and is valid only as long as the message is.
    if (message == nullptr || !ObjCheckType(message->body, MEDMGR_REGISTER_PLUGIN_MAGIC))
        return false;
    *body = static_cast<MedMgrRegisterPluginO*>(message->body);
    *machine = senderMachine(message);
    // The machine becomes the client under which the placeholder is listed and the name becomes
    // the text of its item, so neither may be empty.
    if (machine->empty() || orEmpty((*body)->pszPlugin)[0] == '\0') {
        ModuleTrace(1, 0, TRACE_NORMAL, "Registration without a machine or plug-in name ignored");
        return false;
    }
    return true;
}

/* ---- Items ---- */

void setName(GuiTreeDataO* item, int32_t type, const char* name) {
    item->view.value = type;
    MemFree(&item->view.text);
    item->view.text = dup(name);
}

// A null server clears the field instead of storing an empty string.
void setServer(GuiTreeDataO* item, const char* server) {
    MemFree(&item->server);
    item->server = server != nullptr ? dup(server) : nullptr;
}

GuiTreeDataO* clientItem(const char* client) {
    GuiTreeDataO* item = MedMgrRestoreNewTreeData(0);
    if (item == nullptr)
        return nullptr;
    // The node type is 3 when VAppExists answers 1 for the name and 2 otherwise.
    setName(item, VAppExists(client) == 1 ? MEDMGR_NODE_VIRTUAL_CLIENT : MEDMGR_NODE_CLIENT, client);
    setServer(item, SysLocalMachineName());
    return item;
}

// A null or empty path counts as missing, so a record for which no index path was found ends up in
// state 3.
bool fileExists(const char* path) {
    struct stat st;
    return path != nullptr && path[0] != '\0' && stat(path, &st) == 0;
}

// Collects what a backup item carries with it: ids, names, index path, stream map and options
// screen. Null means that the record itself could not be made; the caller owns the result.
BrowseBackupInfoO* backupInfo(MedMgrBackupRecordO* record) {
    auto* info = newRecord<BrowseBackupInfoO>(BROWSE_BACKUP_INFO_MAGIC, BROWSE_BACKUP_INFO_FORMAT);
    if (info == nullptr)
        return nullptr;
    info->backupId = record->backupId;
    info->plugin = dup(record->pluginName);
    info->text2 = dup(record->client);
    char* path = nullptr;
    MedDbGetIndexFilePath(&path, record->id);
    // The path's memory passes to the info record. Text3 is never left null, because backupState
    // and the trace below read it.
    info->text3 = path != nullptr ? path : dup("");
    ListO* map = nullptr;
    if (ObjCheckType(record->streamMap, LIST_MAGIC)) {
        // The record's map is shared under an extra reference, not copied element by element. When
        // there is none, an empty list takes its place so that the extension item with backup set
        // and job id still has a holder.
        map = record->streamMap;
        ObjIncRefCount(map);
    } else {
        ModuleTrace(2, 0, TRACE_NORMAL, "Stream map for '%s' is a '%s'", info->text3,
                    record->streamMap != nullptr ? ObjNameFromObject(record->streamMap) : "NULL");
        map = ListNewFromPool(0, MemGetDefaultPoolId());
    }
    auto* ext = newRecord<BrowseBackupInfoExtO>(BROWSE_BACKUP_INFO_EXT_MAGIC, BROWSE_BACKUP_INFO_EXT_FORMAT);
    if (ext != nullptr) {
        ext->backupSet = dup(record->backupSet);
        ext->jobId = record->jobId;
        ListSetExtensionItem(&map, ext);
        ObjRelease(&ext);
    }
    // The reference taken or created above passes to the info record, so the map is not released
    // here.
    info->object1 = map;
    if (ObjCheckType(record->optionsScreen, PLG_SCREEN_MAGIC)) {
        auto* screen = static_cast<PlgScreenO*>(record->optionsScreen);
        ObjIncRefCount(screen);
        info->object2 = screen;
        ObjIntegerO* id = ObjIntegerNew(record->pluginId);
        ListO* data =
            ObjCheckType(screen->userData, LIST_MAGIC) ? static_cast<ListO*>(screen->userData) : nullptr;
        // The plug-in id is added beside whatever a user data list already holds, such as the run
        // information. A screen without user data gets a list for it, and user data of another
        // kind is left alone.
        if (data != nullptr || screen->userData == nullptr) {
            ListSetExtensionItem(&data, id);
            if (screen->userData == nullptr) {
                PlgSetUserData(screen, data);
                ObjRelease(&data);
            }
        }
        ObjRelease(&id);
    }
    return info;
}

/* ---- Backup state 2 ---- */

/* OnlineCheck - which backups have all their data on media of the device tree. Each backup
 * starts with one missing range per stream, [0, size - 1]; one walk of the Segments table cuts
 * them by every segment on an online media, and ends early once nothing is missing. Checking
 * the backups of a listing together reads the table once instead of once per backup. */
class OnlineCheck {
public:
    // Items that are not unique ids are skipped. A null or empty list leaves no media online, and
    // run then has nothing to read.
    explicit OnlineCheck(ListO* onlineMedia) {
        for (ListNodeO* n = onlineMedia != nullptr ? onlineMedia->first : nullptr; n != nullptr; n = n->next)
            if (ObjCheckType(n->item, OBJ_UNIQUE_MAGIC))
                online_.insert(key(static_cast<ObjUniqueO*>(n->item)->id));
    }

    /* add - a backup to check; its number is the order of adding */
    void add(MedMgrBackupRecordO* record) {
        size_t backup = missing_.size();
        // Every backup gets a slot, even one without a stream map, so that numbers keep matching
        // the order of adding. A count of 0 means nothing is missing: streams of 500, 0 and 200
        // bytes give a count of 2, while a backup with no stream above 0 bytes counts as online
        // from the start.
        missing_.push_back(0);
        if (!ObjCheckType(record->streamMap, LIST_MAGIC))
            return;
        for (ListNodeO* n = static_cast<ListO*>(record->streamMap)->first; n != nullptr; n = n->next) {
            if (!ObjCheckType(n->item, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC))
                continue;
            auto* e = static_cast<BackupIndexStreamMapEntryO*>(n->item);
            if (e->size <= 0)
                continue;
            streams_.push_back({backup, {{0, e->size - 1}}});
            // One stream id may belong to several backups, so each id keeps a list of streams.
            // Indexes are stored rather than pointers because streams_ may move its elements as it
            // grows.
            byStream_[key(e->globalId.bytes)].push_back(streams_.size() - 1);
            ++missing_[backup];
            ++left_;
        }
    }

    void run() {
        // With no media online the counts stay as add left them, so each backup that has data
        // answers as not online.
        if (left_ == 0 || online_.empty())
            return;
        ScanSegmentsTable(
            [](void* item, void* context) -> int32_t {
                auto* c = static_cast<OnlineCheck*>(context);
                auto* seg = static_cast<MedMgrSegmentInfoO*>(item);
                if (ObjCheckType(seg, MEDMGR_SEGMENT_INFO_MAGIC))
                    c->cut(seg);
                // Answering 0 ends the table walk as soon as no stream of any backup lacks data.
                return c->left_ > 0 ? 1 : 0;
            },
            this);
    }

    // Meaningful only after run, since until then the counts still hold every stream with data. A
    // number that was never added answers false.
    bool online(size_t backup) const { return backup < missing_.size() && missing_[backup] == 0; }

private:
    struct Range {
        int64_t start, end;
    };
    struct Stream {
        size_t backup;
        std::list<Range> missing;
    };

    // The id is 32 raw bytes. The length is given explicitly because a zero byte inside the id
    // would otherwise cut the key short and make different ids equal.
    static std::string key(const uint8_t* id) { return std::string(reinterpret_cast<const char*>(id), 32); }

    void cut(MedMgrSegmentInfoO* seg) {
        if (online_.count(key(seg->MidId.bytes)) == 0)
            return;
        auto found = byStream_.find(key(seg->StreamId.bytes));
        if (found == byStream_.end())
            return;
        for (size_t i : found->second) {
            Stream& s = streams_[i];
            // A stream that is already complete was counted off when its last range went. Skipping
            // it keeps a second copy of a segment from lowering the counts twice.
            if (s.missing.empty())
                continue;
            // Both ends are inclusive. For a stream of 1000 bytes, a segment at offset 0 with
            // length 400 cuts 0 to 399 and leaves [400, 999]; one at offset 400 with length 600
            // then cuts 400 to 999, the stream is complete and both counts drop by one.
            MedCoverageCut(s.missing, seg->Offset, seg->Offset + seg->Length - 1);
            if (s.missing.empty()) {
                --missing_[s.backup];
                --left_;
            }
        }
    }

    std::unordered_set<std::string> online_;
    std::vector<Stream> streams_;
    std::unordered_map<std::string, std::vector<size_t>> byStream_;
    std::vector<size_t> missing_; /* streams still missing data, per backup */
    // Always the sum of missing_, so both have to change together; run stops when it reaches 0.
    size_t left_ = 0;
};

/* ---- Listing under a client ---- */

struct Listing {
    // An empty plugin, job or set does not restrict the listing. At most one of the three is
    // filled, the one that belongs to the chosen view.
    std::string client, plugin, job, set;
    RestoreFilterO* filter = nullptr;
    ListO* onlineMedia = nullptr;
    std::vector<GuiTreeDataO*> items;       /* plug-ins, sets or jobs */
    std::vector<BackupListEntryO*> backups; /* backups */
    std::unique_ptr<OnlineCheck> check;     /* with the check-online flag: the state 2 candidates */
    std::vector<BackupListEntryO*> checked; /* in the check's order */
    // Called by MedMgrRestoreFilterRecord for each accepted record; it has to be set before offer
    // runs.
    void (*build)(Listing*, MedMgrBackupRecordO*) = nullptr;
    // The listing holds its own references to its items and entries. addChild takes further ones,
    // so a tree built from them is not affected. The checked vector only repeats pointers from
    // backups and is not released.
    ~Listing() {
        for (GuiTreeDataO* i : items)
            ObjRelease(&i);
        for (BackupListEntryO* b : backups)
            ObjRelease(&b);
        ObjRelease(&onlineMedia);
    }
};

// Case is ignored and a null name equals an empty one.
bool sameName(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), orEmpty(b)) == 0;
}

/* addNamed - an item of the type and name unless one of that name is listed */
GuiTreeDataO* addNamed(Listing* l, int32_t type, const char* name) {
    // The first record with a name decides the item, and later ones with the same name in other
    // case are dropped. Null therefore means either already listed or not created, and callers
    // have nothing to do in both cases.
    for (GuiTreeDataO* i : l->items)
        if (sameName(orEmpty(i->view.text), name))
            return nullptr;
    GuiTreeDataO* item = MedMgrRestoreNewTreeData(0);
    if (item == nullptr)
        return nullptr;
    setName(item, type, name);
    l->items.push_back(item);
    return item;
}

void AddPluginToList(Listing* l, MedMgrBackupRecordO* record) {
    // The plug-in id serves as the item's type until MedMgrRestoreSetNodeInfo replaces it from the
    // run information, if the record has any.
    GuiTreeDataO* item = addNamed(l, record->pluginId, record->pluginName);
    if (item != nullptr)
        MedMgrRestoreSetNodeInfo(item, record, l->client.c_str(), 0);
}

void AddJobToList(Listing* l, MedMgrBackupRecordO* record) {
    if (!isPlaceholder(record))
        addNamed(l, MEDMGR_NODE_JOB, record->jobName);
}

// Backups that belong to no set have nothing to show in this view.
void AddSetToList(Listing* l, MedMgrBackupRecordO* record) {
    if (!isPlaceholder(record) && orEmpty(record->backupSet)[0] != '\0')
        addNamed(l, MEDMGR_NODE_SET, record->backupSet);
}

int32_t backupState(const char* indexPath) {
    // The queue is asked before the file, so a queued index whose file is absent gives 4 and not
    // 3.
    if (MedCompressIndexIsQueued(indexPath))
        return 4;
    if (!fileExists(indexPath))
        return 3;
    return 1; /* 2 when the listing's online check finds all its data online */
}

void AddBackupToList(Listing* l, MedMgrBackupRecordO* record) {
    if (isPlaceholder(record))
        return;
    GuiTreeDataO* item = MedMgrRestoreNewTreeData(0);
    auto* entry = newRecord<BackupListEntryO>(BACKUP_LIST_ENTRY_MAGIC, BACKUP_LIST_ENTRY_FORMAT);
    BrowseBackupInfoO* info = backupInfo(record);
    // The entry is listed only if all three parts exist; otherwise those that were made are
    // released and the backup is left out.
    if (item == nullptr || entry == nullptr || info == nullptr) {
        ObjRelease(&item);
        ObjRelease(&entry);
        ObjRelease(&info);
        return;
    }
    char* name = nullptr;
    MedMgrBackupDisplayName(&name, record);
    setName(item, MEDMGR_NODE_BACKUP, orEmpty(name));
    MemFree(&name);
    item->integer = backupState(info->text3);
    item->object2 = info;
    // This has to follow the setting of type and state, because run information overrides both.
    MedMgrRestoreSetNodeInfo(item, record, l->client.c_str(), 1);
    entry->uSession = record->sessionId;
    entry->oItem = item;
    entry->lDate = record->date;
    l->backups.push_back(entry);
    // Only state 1 may be raised to 2: a missing or queued index keeps its own state, and so does
    // a state given by run information. The entry is pushed right along with add, so that position
    // i in checked is backup number i of the check.
    if (l->check != nullptr && item->integer == 1 && runInformation(record) == nullptr) {
        l->check->add(record); /* state 2 when the check finds all its data online */
        l->checked.push_back(entry);
    }
}

// Placeholders are offered before the table is read. In the plug-in view their item, with the type
// and state given at registration, is then the one that addNamed keeps when backups of the same
// plug-in follow.
void offer(Listing* l) {
    if (MedMgrRegisteredPluginO* r = registered(false); r != nullptr)
        for (ListNodeO* n = r->oPlaceholders->first; n != nullptr; n = n->next)
            MedMgrRestoreFilterRecord(static_cast<MedMgrBackupRecordO*>(n->item), l);
    ScanBackupsTable(
        [](void* record, void* context) -> int32_t {
            if (ObjCheckType(record, MEDMGR_BACKUP_RECORD_MAGIC))
                MedMgrRestoreFilterRecord(static_cast<MedMgrBackupRecordO*>(record), context);
            return 1;
        },
        l);
}

/* sessionKey - job id, instance and phase of a session id, for ordering */
std::tuple<uint32_t, uint32_t, int32_t> sessionKey(const UniqueT& id) {
    // Tuples compare from left to right, so (12, 5, 1) sorts before (12, 6, 0): the phase matters
    // only within the same job and instance.
    return {UniqueGetSessionJobId(&id), UniqueGetSessionInstance(&id), UniqueGetSessionPhase(&id)};
}

void addChild(TreeNodeO* root, void* item) {
    // The extra reference is the one the tree takes over; the listing releases its own later.
    ObjIncRefCount(item);
    TreePushItem(&item, root, TREE_LAST_CHILD);
}

void sendTree(MsgMessageO* message, TreeO* tree) {
    hv::ScopedObject<PluginUpdateTreeO> update;
    if (!ObjCreate(update.out(), PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    update.p->action = 2;
    // The update message gets its own reference, because the caller still releases the tree when
    // its scope ends.
    ObjIncRefCount(tree);
    update.p->tree = tree;
    MedSendReply(message, PLUGIN_UPDATE_TREE_MSG, update.p);
}

/* filterClients - the clients the auditor lets the requester's logon see, in its order */
bool filterClients(MsgMessageO* message, ListO* clients, std::vector<std::string>* out) {
    hv::ScopedObject<void> auth;
    // Without the logon of a channel there is nobody to filter for, so the request fails before
    // the auditor is asked.
    if (MedSendChannelAuth(auth.out(), message) != 1) {
        ModuleTrace(3, 0, TRACE_NORMAL, "List clients message must be from a channel");
        return false;
    }
    hv::ScopedObject<AudFilterClientsRequestO> request;
    if (!ObjCreate(request.out(), AudFilterClientsRequestO, AUD_FILTER_CLIENTS_REQUEST_MAGIC,
                   AUD_FILTER_CLIENTS_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return false;
    // The request and the local scopes each release what they hold, so the logon and the client
    // list both need a second reference here.
    request.p->cookie = auth.p;
    ObjIncRefCount(auth.p);
    request.p->items = clients;
    ObjIncRefCount(clients);
    ModuleTrace(4, 0, TRACE_NORMAL, "Waiting 10 sec for response from auditor");
    hv::ScopedObject<void> reply;
    if (MedSendAskAuditor(reply.out(), AUD_FILTER_CLIENTS_REQUEST_MSG, request.p,
                          AUD_FILTER_CLIENTS_RESPONSE_MSG, kAuditorSeconds) != 1) {
        ModuleTrace(5, 0, TRACE_NORMAL, "Auditor failed to respond to filter request");
        return false;
    }
    if (!ObjCheckType(reply.p, AUD_FILTER_CLIENTS_RESPONSE_MAGIC)) {
        ModuleTrace(6, 0, TRACE_NORMAL, "Malformed response from auditor");
        return false;
    }
    auto* response = static_cast<AudFilterClientsResponseO*>(reply.p);
    if (response->success != 1) {
        ModuleTrace(7, 0, TRACE_NORMAL, "Filter request failed (%s)", orEmpty(response->error));
        return false;
    }
    // A successful response without a list admits no client. Names are added to out only from here
    // on, so a failure leaves it untouched.
    for (ListNodeO* n = response->kept != nullptr ? response->kept->first : nullptr; n != nullptr;
         n = n->next)
        out->push_back(stringOf(n->item));
    ModuleTrace(8, 0, TRACE_NORMAL, "Now have '%ld' clients", long(out->size()));
    return true;
}

ListO* stringList(const std::vector<std::string>& names) {
    ListO* list = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const std::string& n : names) {
        ObjStringO* s = ObjStringNew(n.c_str());
        // The push takes over the string's reference, so there is no release after it.
        ListPushLastItemInternal(list, reinterpret_cast<void**>(&s));
    }
    return list;
}

void noteClient(std::vector<std::string>& names, const char* client) {
    // The first spelling met is kept: "SRV1" followed by "srv1" gives the one name "SRV1".
    for (const std::string& n : names)
        if (sameName(n, client))
            return;
    names.push_back(orEmpty(client));
}

/* rootTree - a tree holding the request's node as its only root */
TreeO* rootTree(MedMgrDoActionO* action, TreeNodeO** root) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    *root = nullptr;
    // A request without a node gives a tree without a root. MedMgrRestoreOpenTree sends it as it
    // is, while MedMgrRestoreListForClient gives up on a null root.
    if (tree != nullptr && action->node != nullptr) {
        void* node = action->node;
        ObjIncRefCount(node);
        *root = MedDevTreePushTopNode(tree, &node);
    }
    return tree;
}

} // namespace

extern "C" {

GuiTreeDataO* MedMgrRestoreNewTreeData(int32_t field4) {
    auto* item = newRecord<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
    if (item == nullptr)
        return nullptr;
    // The item's state. It stays 255 for clients, sets and jobs, and for plug-ins without run
    // information; backups get theirs in AddBackupToList.
    item->integer = 255;
    item->flag1 = field4;
    item->excluded = 1;
    return item;
}

void MedMgrRestoreSetNodeInfo(GuiTreeDataO* item, MedMgrBackupRecordO* record, const char* client,
                              int32_t backupItem) {
    MedMgrRestoreRunPluginO* run = runInformation(record);
    if (run == nullptr)
        return;
    // Unless the plug-in asked for a server to be set, the item keeps the one it has. Otherwise it
    // is this machine or the client, as registered.
    if (run->bSetServer)
        setServer(item, run->bServerIsThisMachine ? SysLocalMachineName() : client);
    item->view.value = run->lNodeType;
    item->integer = run->lNodeState;
    if (backupItem) {
        // Backup items come with their info already in place, so only the flag is copied.
        item->flag1 = run->bField4;
    } else if (run->lNodeType == MEDMGR_NODE_BACKUP && item->object2 == nullptr) {
        // A plug-in item that shows itself as a backup node needs backup info as well. It gets an
        // invalid id and an empty index path, since no stored backup stands behind it.
        auto* info = newRecord<BrowseBackupInfoO>(BROWSE_BACKUP_INFO_MAGIC, BROWSE_BACKUP_INFO_FORMAT);
        if (info != nullptr) {
            UniqueInvalidate(&info->backupId);
            info->plugin = dup(record->pluginName);
            info->text2 = dup(client);
            info->text3 = dup("");
            item->object2 = info;
        }
    }
}

int32_t MedMgrRestoreFilterRecord(MedMgrBackupRecordO* record, void* context) {
    // The context has to be a Listing whose client and build function are set. The answer is 1
    // whether or not the record was taken.
    auto* l = static_cast<Listing*>(context);
    if (!sameName(l->client, record->client))
        return 1;
    if ((!l->plugin.empty() && !sameName(l->plugin, record->pluginName)) ||
        (!l->job.empty() && !sameName(l->job, record->jobName)) ||
        (!l->set.empty() && !sameName(l->set, record->backupSet)))
        return 1;
    // Placeholders have no date of their own, so a date range must not hide them.
    if (l->filter != nullptr && !isPlaceholder(record)) {
        // Both limits are inclusive and -1 leaves an end open: from 1000 to 2000 keeps records
        // dated 1000 and 2000 and drops 2001.
        if (l->filter->lFrom != -1 && record->date < l->filter->lFrom)
            return 1;
        if (l->filter->lTo != -1 && record->date > l->filter->lTo)
            return 1;
    }
    l->build(l, record);
    return 1;
}

int32_t MedMgrRestoreBackupIsOnline(MedMgrBackupRecordO* record, ListO* onlineMedia) {
    // A check of its own for a single record, whose number is 0. Each call may walk the whole
    // Segments table, so a listing shares one OnlineCheck instead.
    OnlineCheck check(onlineMedia);
    check.add(record);
    check.run();
    return check.online(0) ? 1 : 0;
}

void MedMgrRestoreQueryViews(MsgMessageO* message) {
    hv::ScopedObject<ListO> views;
    views.p = ListNewFromPool(RESTORE_VIEW_MAGIC, MemGetDefaultPoolId());
    const struct {
        const char* text;
        int32_t id;
    } texts[] = {{"Plugin", 2311}, {"Backup Set", 2312}, {"Job", 2313}};
    int32_t number = 0;
    for (const auto& t : texts) {
        auto* v = newRecord<RestoreViewO>(RESTORE_VIEW_MAGIC, RESTORE_VIEW_FORMAT);
        if (v == nullptr)
            return;
        // The numbers follow the order of the texts and come back as the filter's lView, where 1
        // selects plug-ins, 2 sets and 3 jobs. Reordering the table would change what a chosen
        // view lists.
        v->lView = ++number;
        v->pszText = dup(LocaleGetStaticString(t.text, t.id));
        ListPushLastItemInternal(views.p, reinterpret_cast<void**>(&v));
    }
    MedSendReply(message, MMGR_RESTORE_VIEWS_MSG, views.p);
}

void MedMgrRestoreOpenTree(MedMgrDoActionO* action, MsgMessageO* message) {
    TreeNodeO* root = nullptr;
    hv::ScopedObject<TreeO> tree;
    tree.p = rootTree(action, &root);
    if (tree.p != nullptr)
        sendTree(message, tree.p);
}

void MedMgrRestoreListClients(MedMgrDoActionO*, MsgMessageO* message) {
    std::vector<std::string> names;
    // A machine that has registered a plug-in but has no backup yet is listed as well.
    if (MedMgrRegisteredPluginO* r = registered(false); r != nullptr)
        for (ListNodeO* n = r->oPlaceholders->first; n != nullptr; n = n->next)
            noteClient(names, static_cast<MedMgrBackupRecordO*>(n->item)->client);
    ScanBackupsTable(
        [](void* record, void* context) -> int32_t {
            if (ObjCheckType(record, MEDMGR_BACKUP_RECORD_MAGIC))
                noteClient(*static_cast<std::vector<std::string>*>(context),
                           static_cast<MedMgrBackupRecordO*>(record)->client);
            return 1;
        },
        &names);
    // The auditor receives the names sorted without regard to case; the tree then follows the
    // order of its answer.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    hv::ScopedObject<ListO> asked;
    asked.p = stringList(names);
    std::vector<std::string> admitted;
    if (!filterClients(message, asked.p, &admitted))
        return;
    hv::ScopedObject<TreeO> tree;
    tree.p = TreeNewFromPool(MemGetDefaultPoolId());
    for (const std::string& client : admitted) {
        void* item = clientItem(client.c_str());
        if (item != nullptr)
            MedDevTreePushTopNode(tree.p, &item);
    }
    ModuleTrace(9, 0, TRACE_NORMAL, "Added all clients to tree");
    sendTree(message, tree.p);
}

void MedMgrRestoreListForClient(MedMgrDoActionO* action, MsgMessageO* message) {
    std::vector<std::string> path = pathNames(action->path);
    RestoreFilterO* filter = restoreFilter(action);
    Listing l;
    // Relies on the checks in MedMgrRestoreExpandItem: one or two names in the path, a filter
    // present and a view from 1 to 3.
    l.client = path[0];
    l.filter = filter;
    {
        std::vector<std::string> admitted;
        hv::ScopedObject<ListO> one;
        // The client's name comes with the request and need not be one that was listed before, so
        // the auditor is asked again for just this name.
        one.p = stringList({l.client});
        if (!filterClients(message, one.p, &admitted) ||
            std::none_of(admitted.begin(), admitted.end(),
                         [&](const std::string& c) { return sameName(c, l.client.c_str()); }))
            return;
    }
    int32_t view = filter->lView;
    // One name asks for the plug-ins, sets or jobs of the client. A second name is the chosen one
    // of these and narrows the listing to its backups.
    if (path.size() == 1) {
        l.build = view == 1 ? AddPluginToList : view == 2 ? AddSetToList : AddJobToList;
    } else {
        (view == 1 ? l.plugin : view == 2 ? l.set : l.job) = path[1];
        l.build = AddBackupToList;
        // The ids of the media in the device tree are gathered before any record is offered,
        // because AddBackupToList adds candidates only if the check exists by then.
        if (filter->bCheckOnline) {
            l.onlineMedia = ListNewFromPool(OBJ_UNIQUE_MAGIC, MemGetDefaultPoolId());
            MedDevTreeWalkMedia(
                nullptr,
                [](void* context, TreeNodeO* node) -> int32_t {
                    MedMgrItemO* m = MedDevTreeItem(node);
                    if (m != nullptr && !UniqueIsInvalid(&m->uMediaId)) {
                        ObjUniqueO* u = ObjUniqueNewInternal(&m->uMediaId);
                        ListPushLastItemInternal(static_cast<ListO*>(context), reinterpret_cast<void**>(&u));
                    }
                    return 1;
                },
                l.onlineMedia, MEDMGR_KIND_MEDIA);
            l.check = std::make_unique<OnlineCheck>(l.onlineMedia);
        }
    }
    offer(&l);
    if (l.check != nullptr) {
        // The check runs once, after every candidate has been added, and the results go back to
        // the entries by position.
        l.check->run();
        for (size_t i = 0; i < l.checked.size(); ++i)
            if (l.check->online(i))
                l.checked[i]->oItem->integer = 2;
    }
    TreeNodeO* root = nullptr;
    hv::ScopedObject<TreeO> tree;
    tree.p = rootTree(action, &root);
    if (tree.p == nullptr || root == nullptr)
        return;
    TreeNodeOpen(root);
    if (l.build == AddBackupToList) {
        // Oldest first; backups of the same date are ordered by their session.
        std::stable_sort(l.backups.begin(), l.backups.end(), [](BackupListEntryO* a, BackupListEntryO* b) {
            if (a->lDate != b->lDate)
                return a->lDate < b->lDate;
            return sessionKey(a->uSession) < sessionKey(b->uSession);
        });
        for (BackupListEntryO* e : l.backups)
            addChild(root, e->oItem);
    } else {
        std::stable_sort(l.items.begin(), l.items.end(), [](GuiTreeDataO* a, GuiTreeDataO* b) {
            return strcasecmp(orEmpty(a->view.text), orEmpty(b->view.text)) < 0;
        });
        for (GuiTreeDataO* i : l.items)
            addChild(root, i);
    }
    sendTree(message, tree.p);
}

void MedMgrRestoreExpandItem(MedMgrDoActionO* action, MsgMessageO* message) {
    std::vector<std::string> path = pathNames(action->path);
    if (path.empty()) {
        MedMgrRestoreListClients(action, message);
        return;
    }
    RestoreFilterO* filter = restoreFilter(action);
    // Paths of one or two names are all that can be expanded here. Passing this test is what lets
    // MedMgrRestoreListForClient use the filter and the first name untested.
    if (filter == nullptr || path.size() > 2 || filter->lView < 1 || filter->lView > 3) {
        ModuleTrace(10, 0, TRACE_NORMAL, "Expansion of unknown view requested");
        return;
    }
    MedMgrRestoreListForClient(action, message);
}

void MedMgrRegisterPlugin(MsgMessageO* message) {
    MedMgrRegisterPluginO* body = nullptr;
    std::string machine;
    if (!registrationOf(message, &body, &machine))
        return;
    MedMgrRegisteredPluginO* r = registered(true);
    if (r == nullptr)
        return;
    for (ListNodeO* n = r->oPlaceholders->first; n != nullptr; n = n->next) {
        auto* b = static_cast<MedMgrBackupRecordO*>(n->item);
        // Machine and plug-in id together identify a placeholder. A repeated registration keeps
        // the existing one unchanged, even if its name, flags or node type differ.
        if (sameName(machine, b->client) && b->pluginId == body->lPluginId) {
            ModuleTrace(11, 0, TRACE_NORMAL, "Plug-in %ld of '%s' already registered", long(body->lPluginId),
                        machine.c_str());
            MedDevTreeSaveSystemState();
            return;
        }
    }
    MedMgrBackupRecordO* placeholder = newPlaceholder(machine, body);
    if (placeholder != nullptr)
        ListPushLastItemInternal(r->oPlaceholders, reinterpret_cast<void**>(&placeholder));
    // The placeholder list is part of the device tree's state, so without this save the
    // registration would not outlast the process.
    MedDevTreeSaveSystemState();
}

void MedMgrUnregisterPlugin(MsgMessageO* message) {
    MedMgrRegisterPluginO* body = nullptr;
    std::string machine;
    if (!registrationOf(message, &body, &machine))
        return;
    // Nothing is created just to be searched; without a list there is nothing to remove or save.
    MedMgrRegisteredPluginO* r = registered(false);
    if (r == nullptr)
        return;
    for (ListNodeO* n = r->oPlaceholders->first; n != nullptr; n = n->next) {
        auto* b = static_cast<MedMgrBackupRecordO*>(n->item);
        if (sameName(machine, b->client) && b->pluginId == body->lPluginId) {
            // The loop must stop here, as n may no longer be followed once it is removed. One
            // removal is enough, because MedMgrRegisterPlugin does not add a second placeholder
            // for the same machine and id.
            ListRemoveItem(n);
            break;
        }
    }
    MedDevTreeSaveSystemState();
}

int32_t MedMgrRestoreDoAction(MedMgrDoActionO* action, MsgMessageO* message) {
    using Handler = void (*)(MedMgrDoActionO*, MsgMessageO*);
    static const struct {
        int32_t action;
        Handler handler;
    } rows[] = {
        {2, MedMgrRestoreOpenTree},
        {30, MedMgrRestoreExpandItem},
        {80, MedMgrRestoreMediaReport},
        {81, MedMgrRestoreLoadIndexAction},
        {109, MedMgrRestoreCompressIndexAction},
        {110, MedMgrRestoreUncompressIndexAction},
    };
    for (const auto& r : rows)
        if (r.action == action->action) {
            r.handler(action, message);
            // 1 means that the action belongs to the restore services, not that it succeeded; the
            // handlers return nothing and answer the message themselves.
            return 1;
        }
    return 0;
}

} /* extern "C" */
