/*
 * devscan - the device scan tool's process: its task, the GUI's device list requests, the
 * scans over the machine's device programs and the list files they keep.
 */
#include "devscan.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plgloop.h"
#include "plugin/plgpath.h"

// Runs a process around a message loop: DevScanMain registers the permanent handlers, and
// taskHandler turns a task into either the start-of-day scan or a GUI connection whose requests
// reach listRequest. DevScanListDevices sets up a scan context, takes the lock files, registers
// kScanHandlers with the context as cookie and can return while programs still work. The answers
// pass through answer() to the shared round code and then to DevScanCheckComplete, which starts
// the drives pass or replies, writes the lists, removes the handlers and drops the locks. Its done
// message wakes DevScanMain, where gStop decides whether the process goes on.
HV_TRACE_MODULE("DEVSCAN")

namespace {

constexpr int32_t kTaskStartOfDay = 4;
constexpr mode_t kLockMode = 0640; /* readable by the group, never by everybody */

// Set by startOfDay and read in DevScanMain after each wait: the done message of a start-of-day
// scan ends the process, while with a GUI the loop waits for the next request.
int32_t gStop = 0;

/* ---- Lock files and list files ---- */

struct Kind {
    // The lock sits on a file of its own because writeDurably renames a new file over the list and
    // startOfDay unlinks it. A record lock belongs to the inode, so one taken on the list itself
    // would stay with the replaced file.
    const char* dat;
    const char* lck;
    const char* label;
};
const Kind kDrives = {"drives.dat", "drives.dat.lck", "Drives"};
const Kind kLibraries = {"libraries.dat", "libraries.dat.lck", "Libraries"};

std::string etcPath(const char* name) {
    char* built = PathHomeBuild("etc", name, nullptr);
    std::string path = built != nullptr ? built : "";
    MemFree(&built);
    return path;
}

/* lockKind - the kind's lock file opened (made 0640 when missing) and locked whole; -1 when
 * either failed */
int32_t lockKind(const Kind& kind, short type) {
    std::string path = etcPath(kind.lck);
    // Opened for reading and writing alike, since fcntl grants a read lock only on a readable
    // descriptor and a write lock only on a writable one.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kLockMode);
    if (fd < 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to open %s: %s", path.c_str(), strerror(errno));
        return -1;
    }
    struct flock lock = {};
    // l_start and l_len stay 0 from the initialiser. Counted from SEEK_SET, a length of 0 reaches
    // to the end of the file however far it grows.
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    int rc;
    // F_SETLKW sleeps until the lock is granted; a signal can cut the sleep short with EINTR, and
    // the call is then made again.
    do
        rc = fcntl(fd, F_SETLKW, &lock);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to lock %s: %s", path.c_str(), strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

// Closing the descriptor releases the record lock, so no F_UNLCK is needed. The -1 left behind
// makes a second call do nothing.
void unlockKind(int32_t* fd) {
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

void sendDone() {
    MsgSendObject(MsgLocalAddress(), DEVSCAN_DONE_MSG, nullptr);
}

/* ---- The scan context ---- */

DevScanEntryT* entries(DevScanContextO* context) {
    return static_cast<DevScanEntryT*>(context->tEntries.data);
}

// Derived from the byte size, so it is 0 when DevScanListDevices had nothing to allocate or the
// allocation failed; DevScanAskProgram then adds no entry.
int32_t capacity(DevScanContextO* context) {
    return context->tEntries.size / int32_t(sizeof(DevScanEntryT));
}

const char* kindName(const void* object) {
    uint32_t magic = 0;
    const ObjKindT* kind =
        object != nullptr && ObjGetMagic(object, &magic) == 1 ? ObjKindFind(magic) : nullptr;
    return kind != nullptr ? kind->name : "(null)";
}

DevMgrDeviceSearchO* newSearch(int32_t type, DevMgrAutoScanO* autoScan) {
    DevMgrDeviceSearchO* search = nullptr;
    if (ObjCreate(&search, DevMgrDeviceSearchO, DEVMGR_DEVICE_SEARCH_MAGIC, DEVMGR_DEVICE_SEARCH_FORMAT,
                  MemGetDefaultPoolId()) != 1)
        return nullptr;
    search->lSearchType = type;
    search->oExtensions = ListNewFromPool(0, MemGetDefaultPoolId());
    if (search->oExtensions != nullptr && autoScan != nullptr)
        ListAddLastItem(search->oExtensions, autoScan);
    return search;
}

DevScanDeviceListReplyO* newReply() {
    DevScanDeviceListReplyO* reply = nullptr;
    if (ObjCreate(&reply, DevScanDeviceListReplyO, DEVSCAN_DEVICE_LIST_REPLY_MAGIC,
                  DEVSCAN_DEVICE_LIST_REPLY_FORMAT, MemGetDefaultPoolId()) != 1)
        return nullptr;
    reply->oTrees = ListNewFromPool(0, MemGetDefaultPoolId());
    return reply;
}

/* resultTree - the entry's result tree, when its reply is a search that holds one */
TreeO* resultTree(const DevScanEntryT* entry) {
    // A reply that is not a search, or a search that came back without a tree, gives null and so
    // adds nothing to the lists. The tree still belongs to the reply: take it before
    // DevScanReleaseEntry is called on the entry.
    if (!ObjCheckType(entry->reply, DEVMGR_DEVICE_SEARCH_MAGIC))
        return nullptr;
    void* tree = static_cast<DevMgrDeviceSearchO*>(entry->reply)->oResult;
    return ObjCheckType(tree, TREE_MAGIC) ? static_cast<TreeO*>(tree) : nullptr;
}

void traceNodes(const char* label, TreeNodeO* node) {
    for (; node != nullptr; node = node->next) {
        auto* data = static_cast<GuiTreeDataO*>(node->object);
        if (ObjCheckType(data, GUI_TREE_DATA_MAGIC))
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s: %s %ld (%s)", label,
                        data->view.text != nullptr ? data->view.text : "", long(data->view.value),
                        data->server != nullptr ? data->server : "");
        else
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s: unexpected object %s", label, kindName(node->object));
        traceNodes(label, node->firstChild);
    }
}

bool syncPath(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

/* writeDurably - the list goes to a ".new" file that is flushed and renamed over the old one,
 * so that a crash leaves the old list or the new one, never a torn file */
bool writeDurably(void* reply, const std::string& path) {
    std::string fresh = path + ".new";
    // The flush must come before the rename, otherwise the new name could reach the disk ahead of
    // the data and a crash could leave a partial list. When one of the three steps fails, the .new
    // file is removed and the old list stays.
    if (ObjSerializeToFile(reply, fresh.c_str()) != 1 || !syncPath(fresh, O_RDONLY) ||
        rename(fresh.c_str(), path.c_str()) != 0) {
        unlink(fresh.c_str());
        return false;
    }
    // The rename is a change to the directory, which needs a flush of its own to survive a crash.
    // A failure here returns false although the new list is already in place.
    return syncPath(etcPath(""), O_RDONLY | O_DIRECTORY);
}

void writeList(const Kind& kind, DevScanDeviceListReplyO* reply) {
    for (ListNodeO* n = reply->oTrees != nullptr ? reply->oTrees->first : nullptr; n != nullptr; n = n->next)
        traceNodes(kind.label, TreeFirstNode(static_cast<TreeO*>(n->item)));
    std::string path = etcPath(kind.dat);
    if (!writeDurably(reply, path))
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to write %s", path.c_str());
}

/* ---- The scan's handlers ---- */

/* answer - one answer of the round taken by the shared code; the scan checked when it was ours */
int32_t answer(MsgMessageO* message, void* cookie,
               int32_t (*take)(DevScanEntryT* entries, int32_t count, MsgMessageO* message)) {
    // A negative result from take means that no entry of this scan claims the message, so it is
    // reported as not handled. Any other result may have finished the last open entry, hence the
    // completion check after each one.
    auto* context = static_cast<DevScanContextO*>(cookie);
    if (take(entries(context), context->lEntries, message) < 0)
        return eMsgWaitResultNotHandled;
    return DevScanCheckComplete(context);
}

int32_t taskReturn(MsgMessageO* message, void* cookie) {
    return answer(message, cookie, DevScanOnTaskReturn);
}

int32_t processDied(MsgMessageO* message, void* cookie) {
    return answer(message, cookie, DevScanOnProcessDied);
}

int32_t scanConnect(MsgMessageO* message, void* cookie) {
    return answer(message, cookie, DevScanOnConnect);
}

int32_t scanConnected(MsgMessageO* message, void* cookie) {
    return answer(message, cookie, DevScanOnConnected);
}

// Device managers send this for each drive they add while searching. The names are not used here,
// because the trees arrive with DEVMGR_GET_LIST_RETURN_MSG, so the message is just absorbed.
int32_t foundDevice(MsgMessageO*, void*) {
    return eMsgWaitResultHandled;
}

int32_t listReturn(MsgMessageO* message, void* cookie) {
    return answer(message, cookie, DevScanOnListReturn);
}

int32_t scanChannelDown(MsgMessageO* message, void* cookie) {
    return answer(message, cookie, DevScanOnChannelDown);
}

struct ScanHandler {
    int32_t type;
    MsgWaitHandlerT handler;
};
// The same table serves the registration in DevScanListDevices and the removal in
// DevScanCheckComplete, so a row added here is also removed. A handler left behind would go on
// being called for a finished scan.
const ScanHandler kScanHandlers[] = {
    {PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, taskReturn},
    {PMGR_PROCESS_DIED_MSG, processDied},
    {MSG_CONNECT_MSG, scanConnect},
    {MSG_CONNECTED_MSG, scanConnected},
    {DEVMGR_FOUND_DEVICE_MSG, foundDevice},
    {DEVMGR_GET_LIST_RETURN_MSG, listReturn},
    {MSG_CHANNEL_DOWN_MSG, scanChannelDown},
};

/* ---- The permanent handlers and the GUI's ---- */

int32_t guiChannelDown(MsgMessageO* message, void* cookie) {
    // Channels of device programs can go down during a scan with the same message type. Only the
    // GUI's own address, kept as the cookie, may end the process here.
    if (!MsgAddressEqual(message->source, static_cast<MsgAddressO*>(cookie)))
        return eMsgWaitResultNotHandled;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Channel to GUI gone down");
    return eMsgWaitResultExit;
}

/* cachedList - the kind's list file read under its read lock, when it holds a reply */
DevScanDeviceListReplyO* cachedList(const Kind& kind) {
    // A scan holds the write lock until its list is written, so this waits out a scan run by
    // another process and then reads the finished list. On null, listRequest falls back to a fresh
    // scan.
    int32_t fd = lockKind(kind, F_RDLCK);
    if (fd < 0)
        return nullptr;
    void* object = nullptr;
    std::string path = etcPath(kind.dat);
    if (access(path.c_str(), F_OK) == 0)
        ObjReconstructFromFile(&object, path.c_str());
    unlockKind(&fd);
    if (object != nullptr && !ObjCheckType(object, DEVSCAN_DEVICE_LIST_REPLY_MAGIC))
        ObjRelease(&object);
    return static_cast<DevScanDeviceListReplyO*>(object);
}

int32_t listRequest(MsgMessageO* message, void* cookie) {
    auto* gui = static_cast<MsgAddressO*>(cookie);
    if (!ObjCheckType(message->body, DEVSCAN_DEVICE_LIST_REQUEST_MAGIC))
        return eMsgWaitResultError;
    auto* request = static_cast<DevScanDeviceListRequestO*>(message->body);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s = bForceScan %ld = type",
                request->bForceScan ? "TRUE" : "FALSE", long(request->lScanType));
    if (!request->bForceScan &&
        (request->lScanType == DEVSCAN_DRIVES || request->lScanType == DEVSCAN_LIBRARIES)) {
        DevScanDeviceListReplyO* cached =
            cachedList(request->lScanType == DEVSCAN_DRIVES ? kDrives : kLibraries);
        if (cached != nullptr) {
            MsgSendObject(gui, DEVSCAN_DEVICE_LIST_REPLY_MSG, cached);
            ObjRelease(&cached);
            sendDone();
            return eMsgWaitResultHandled;
        }
    }
    DevScanListDevices(gui, request->lScanType);
    return eMsgWaitResultHandled;
}

/* startOfDay - both lists thrown away under their write locks, then the configured scan */
int32_t startOfDay() {
    // Set first, so that the flag already stands when the done message arrives, even for a scan
    // that completes inside DevScanListDevices, as one without device programs does.
    gStop = 1;
    for (const Kind* kind : {&kDrives, &kLibraries}) {
        // Waits for readers and for scans of other processes. The lock is dropped again before the
        // scan below, which takes its own; a list that does not exist counts as deleted.
        int32_t fd = lockKind(*kind, F_WRLCK);
        std::string path = etcPath(kind->dat);
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to delete %s: %s", path.c_str(), strerror(errno));
        unlockKind(&fd);
    }
    char* value = nullptr;
    CfgGetString(&value, "hvdevscan.cfg", "Start Of Day", "Auto Scan", "");
    int32_t type = 0;
    if (value != nullptr && strcasecmp(value, "Drives") == 0)
        type = DEVSCAN_DRIVES;
    else if (value != nullptr && strcasecmp(value, "Libraries") == 0)
        type = DEVSCAN_LIBRARIES;
    else if (value != nullptr && strcasecmp(value, "Both") == 0)
        type = DEVSCAN_BOTH;
    MemFree(&value);
    // A missing or unknown setting leaves type 0. The lists stay deleted and no scan runs that
    // could send the done message, hence the error result.
    if (type == 0)
        return eMsgWaitResultError;
    DevScanListDevices(nullptr, type);
    return eMsgWaitResultHandled;
}

int32_t taskHandler(MsgMessageO* message, void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got task message");
    if (!ObjCheckType(message->body, PMGR_TASK_EXT_MAGIC))
        return eMsgWaitResultError;
    if (MsgIsFrom(message, MsgProcMgrAddress()) != 1) {
        /* Only the process manager hands out tasks: anyone else could throw the lists away. */
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Drop a task that did not come from the process manager");
        return eMsgWaitResultHandled;
    }
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    LogSetClass("System");
    LogSetAddress(task->requester != nullptr ? task->requester : message->source);
    if (task->interfaceType == kTaskStartOfDay)
        return startOfDay();
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Make Message Channel Connection available for GUI");
    MsgAddressO* gui = nullptr;
    if (PlgConnectToGuiInternal(&gui, task, 1, 1) != 1 || gui == nullptr) {
        ObjRelease(&gui);
        return eMsgWaitResultExit;
    }
    MsgWaitAddHandler(DEVSCAN_DEVICE_LIST_REQUEST_MSG, listRequest, gui);
    MsgWaitAddHandler(MSG_CHANNEL_DOWN_MSG, guiChannelDown, gui);
    ObjRelease(&gui);
    return eMsgWaitResultHandled;
}

int32_t killHandler(MsgMessageO* message, void*) {
    if (MsgWaitSenderIsEntitled(message) != 1)
        return eMsgWaitResultHandled;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got kill yourself message");
    return eMsgWaitResultExit;
}

int32_t connectHandler(MsgMessageO* message, void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got connect message");
    MsgChannelCompleteInternal(nullptr, message, 1, 0, 1);
    return eMsgWaitResultHandled;
}

} // namespace

// Must run before objects of these kinds are created or read from a file. Size, magic and format
// describe one struct together, so a field added to a struct needs its letter in the format too.
void DevScanRegisterKinds(void) {
    struct KindRow {
        int32_t size;
        uint32_t magic;
        const char* format;
    };
    static const KindRow kinds[] = {
        {int32_t(sizeof(DevScanDeviceListRequestO)), DEVSCAN_DEVICE_LIST_REQUEST_MAGIC,
         DEVSCAN_DEVICE_LIST_REQUEST_FORMAT},
        {int32_t(sizeof(DevScanDeviceListReplyO)), DEVSCAN_DEVICE_LIST_REPLY_MAGIC,
         DEVSCAN_DEVICE_LIST_REPLY_FORMAT},
        {int32_t(sizeof(DevMgrDeviceSearchO)), DEVMGR_DEVICE_SEARCH_MAGIC, DEVMGR_DEVICE_SEARCH_FORMAT},
        {int32_t(sizeof(DevMgrAutoScanO)), DEVMGR_AUTO_SCAN_MAGIC, DEVMGR_AUTO_SCAN_FORMAT},
        {int32_t(sizeof(DevScanContextO)), DEVSCAN_CONTEXT_MAGIC, DEVSCAN_CONTEXT_FORMAT},
    };
    for (const KindRow& k : kinds) {
        ObjTemplateT* made = nullptr;
        ObjTemplateCreateInternal(&made, k.size, k.magic, k.format, nullptr);
    }
}

// Takes the next free entry and gives the program its search. The count is raised before the
// search goes out, so the entry already lies within lEntries when answers are matched. A full
// table gives 0: nothing was asked, nothing is to be waited for.
int32_t DevScanAskProgram(DevScanContextO* context, const char* program, int32_t libraries) {
    int32_t index = context->lEntries;
    if (index >= capacity(context))
        return 0;
    DevMgrDeviceSearchO* search = libraries ? context->oLibrariesSearch : context->oDrivesSearch;
    DevScanEntryT* entry = &entries(context)[index];
    *entry = DevScanEntryT{};
    entry->program = StrDuplicateIntoPool(program, MemGetDefaultPoolId());
    entry->library = libraries ? 1 : 0;
    context->lEntries = index + 1;
    return DevScanGiveSearch(entry, program, search, index);
}

// Runs after each claimed answer and once directly from DevScanListDevices. Take a start-of-day
// scan of both kinds with 3 programs: entries 0 to 2 are library searches, and when they are done,
// entries 3 to 5 are added as drive searches. Once those are done too, onlyLibraries is false, so
// the second pass cannot start again and the scan is finished.
int32_t DevScanCheckComplete(DevScanContextO* context) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Checking %ld entries", long(context->lEntries));
    bool allDone = true;
    bool onlyLibraries = true;
    for (int32_t i = 0; i < context->lEntries; ++i) {
        DevScanEntryT* e = &entries(context)[i];
        if (e->done)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%ld Complete", long(i));
        allDone = allDone && e->done;
        onlyLibraries = onlyLibraries && e->library;
    }
    // Both searches exist only in a scan of both kinds. The test of lEntries keeps out an empty
    // table, over which both flags keep their initial true.
    if (allDone && onlyLibraries && context->lEntries > 0 && context->oRequester == nullptr &&
        context->oLibrariesSearch != nullptr && context->oDrivesSearch != nullptr) {
        /* The libraries pass is over: the same programs are asked for drives. */
        std::vector<std::string> programs;
        // The names are gathered before anybody is asked, because DevScanAskProgram raises
        // lEntries, the bound of this loop; asking from inside it would keep moving the end away.
        for (int32_t i = 0; i < context->lEntries; ++i)
            programs.push_back(entries(context)[i].program != nullptr ? entries(context)[i].program : "");
        // If no search could be given, allDone stays true and the scan completes within this same
        // call.
        for (const std::string& program : programs)
            if (DevScanAskProgram(context, program.c_str(), 0))
                allDone = false;
    }
    if (!allDone)
        return eMsgWaitResultHandled;
    DevScanDeviceListReplyO* drives = newReply();
    DevScanDeviceListReplyO* libraries = newReply();
    // The requester gets the trees of both kinds of entry in one reply, sent ahead of the file
    // writes so that it does not wait for the flushes.
    if (context->oRequester != nullptr) {
        DevScanDeviceListReplyO* all = newReply();
        for (int32_t i = 0; all != nullptr && i < context->lEntries; ++i)
            if (TreeO* tree = resultTree(&entries(context)[i]))
                ListAddLastItem(all->oTrees, tree);
        MsgSendObject(context->oRequester, DEVSCAN_DEVICE_LIST_REPLY_MSG, all);
        ObjRelease(&all);
    }
    bool hadDrives = false, hadLibraries = false;
    // The trees are now sorted by kind for the files. Each must be listed before its entry is
    // released, and the program name is freed by hand because the table is a plain data field
    // whose inner pointers the context's format does not describe.
    for (int32_t i = 0; i < context->lEntries; ++i) {
        DevScanEntryT* e = &entries(context)[i];
        DevScanDeviceListReplyO* into = e->library ? libraries : drives;
        (e->library ? hadLibraries : hadDrives) = true;
        if (TreeO* tree = resultTree(e); tree != nullptr && into != nullptr)
            ListAddLastItem(into->oTrees, tree);
        DevScanReleaseEntry(e);
        MemFree(&e->program);
    }
    // A list is written only if its kind had entries and its lock was obtained. Without device
    // programs the file is left as it was; programs that answered but found nothing still produce
    // a new list.
    if (hadDrives && context->lDrivesLock >= 0 && drives != nullptr)
        writeList(kDrives, drives);
    if (hadLibraries && context->lLibrariesLock >= 0 && libraries != nullptr)
        writeList(kLibraries, libraries);
    ObjRelease(&drives);
    ObjRelease(&libraries);
    sendDone();
    for (const ScanHandler& h : kScanHandlers)
        MsgWaitRemoveHandler(h.type, h.handler, context);
    // The locks go last, after the writes, so that a waiting reader or scan does not get in before
    // the list is in place.
    unlockKind(&context->lDrivesLock);
    unlockKind(&context->lLibrariesLock);
    return eMsgWaitResultHandled;
}

// Returns 1 for a scan that was started, which need not be finished: later results arrive through
// the handlers. 0 means that the context or the auto-scan item could not be created, and nothing
// was locked or registered.
int32_t DevScanListDevices(MsgAddressO* requester, int32_t type) {
    DevScanContextO* context = nullptr;
    DevMgrAutoScanO* autoScan = nullptr;
    if (ObjCreate(&context, DevScanContextO, DEVSCAN_CONTEXT_MAGIC, DEVSCAN_CONTEXT_FORMAT,
                  MemGetDefaultPoolId()) != 1 ||
        ObjCreate(&autoScan, DevMgrAutoScanO, DEVMGR_AUTO_SCAN_MAGIC, DEVMGR_AUTO_SCAN_FORMAT,
                  MemGetDefaultPoolId()) != 1) {
        ObjRelease(&context);
        return 0;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevScanListDevices(%p, %d)", static_cast<void*>(requester),
                int(type));
    autoScan->bAutoScan = 1;
    context->lScanType = type;
    // Must be -1 before any lock is tried: 0 is a valid descriptor, and unlockKind would close it.
    context->lDrivesLock = -1;
    context->lLibrariesLock = -1;
    if (requester != nullptr) {
        ObjIncRefCount(requester);
        context->oRequester = requester;
    }
    int32_t kinds = 0;
    // DEVSCAN_BOTH counts only without a requester. With one it selects neither kind, so no
    // program is asked and the reply goes out at once with an empty list. Libraries are locked
    // before drives; keep that order, since two processes taking the locks in opposite orders
    // could wait for each other forever.
    if (type == DEVSCAN_LIBRARIES || (type == DEVSCAN_BOTH && requester == nullptr)) {
        context->oLibrariesSearch = newSearch(1, autoScan);
        context->lLibrariesLock = lockKind(kLibraries, F_WRLCK);
        ++kinds;
    }
    if (type == DEVSCAN_DRIVES || (type == DEVSCAN_BOTH && requester == nullptr)) {
        context->oDrivesSearch = newSearch(2, autoScan);
        context->lDrivesLock = lockKind(kDrives, F_WRLCK);
        ++kinds;
    }
    ObjRelease(&autoScan);
    std::vector<std::string> programs;
    hv::ScopedObject<ListO> devicePrograms(DevScanDevicePrograms());
    for (ListNodeO* n = devicePrograms.p != nullptr ? devicePrograms.p->first : nullptr; n != nullptr;
         n = n->next)
        programs.push_back(ObjGetString(n->item) != nullptr ? ObjGetString(n->item) : "");
    // One entry for each program and kind: 3 programs and both kinds make 6, of which the
    // libraries pass uses 3 and the drives pass the rest. The table is not enlarged later.
    int32_t size = int32_t(programs.size()) * kinds * int32_t(sizeof(DevScanEntryT));
    if (size > 0) {
        context->tEntries.data = MemAllocateFromPool(size, MemGetDefaultPoolId());
        if (context->tEntries.data != nullptr) {
            memset(context->tEntries.data, 0, size_t(size));
            context->tEntries.size = size;
        }
    }
    // Registered before the first search is given, so that a quick answer or an early death finds
    // its handler.
    for (const ScanHandler& h : kScanHandlers)
        MsgWaitAddHandler(h.type, h.handler, context);
    DevMgrDeviceSearchO* first =
        context->oLibrariesSearch != nullptr ? context->oLibrariesSearch : context->oDrivesSearch;
    for (const std::string& program : programs)
        if (first != nullptr)
            DevScanAskProgram(context, program.c_str(), first == context->oLibrariesSearch);
    // Needed for a scan with nothing to wait for, such as one without device programs: no message
    // would come to trigger the completion.
    DevScanCheckComplete(context);
    // Only the local reference goes. Answers still to come reach the context as the cookie of the
    // scan's handlers.
    ObjRelease(&context);
    return 1;
}

int DevScanMain(int argc, char** argv) {
    if (argc != 2)
        return 1;
    char logName[256];
    snprintf(logName, sizeof logName, "hvdevicescan%s.log", argv[1]);
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_TRACE_FILE, logName, PROC_TAG_ID_TEXT, argv[1], PROC_TAG_END))
        return 1;
    DevScanRegisterKinds();
    MsgWaitAddHandler(PMGR_TASK_MSG, taskHandler, nullptr);
    MsgWaitAddHandler(PMGR_KILL_YOURSELF_MSG, killHandler, nullptr);
    MsgWaitAddHandler(MSG_CONNECT_MSG, connectHandler, nullptr);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Handle messages");
    // The handlers do their work inside the wait, which gives 1 when a done message has come. With
    // a GUI gStop is 0 and the loop goes round; a start-of-day run, or a wait that ends in another
    // way, leaves it.
    for (;;) {
        MsgMessageO* done = nullptr;
        int32_t got = MsgWaitMessageWithTimeout(&done, nullptr, DEVSCAN_DONE_MSG, nullptr);
        ObjRelease(&done);
        if (got != 1 || gStop)
            break;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Handled Messages");
    ProcCleanup(0);
    return 0;
}
