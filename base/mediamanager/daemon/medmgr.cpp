/*
 * medmgr - the media manager daemon's program entry, mediamgr.cfg, start-up, main loop,
 * task handler and the remembered lives of cleaning media.
 *
 * The loop receives one message at a time with the next-event timer as its time-out,
 * dispatches it (medmgrdispatch.cpp) and, when the state changed or an event fell due, runs
 * the routine work. Every pass first rereads mediamgr.cfg when its modification time moved
 * on; a missing file applies the defaults once and again only when the file comes back, so
 * an idle daemon sleeps until its next event (the routine scan, at most 300 s away).
 *
 * The lives of cleaning media are one MEDMGR_CLEAN_LIVES "o;o;" item in the device tree's
 * cookie list; each entry a MEDMGR_CLEAN_SLOT_LIFE "u;i;s;i;o;" keyed either by library
 * and slot (empty name) or by name (zero library and slot). They are stored with the tree.
 */
#include <libgen.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "auditor/audconnect.h"
#include "../../devicemanager/changers/chgmgr.h" /* CHG_FD and the element record, read by inventories */
#include "core/cfg.h"
#include "core/file.h"
#include "core/filesys.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "candidate.h"
#include "medacsls.h"
#include "medqueue.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/timer.h"
#include "medcli.h"
#include "backupfilter.h"
#include "backuprecords.h"
#include "retire.h"
#include "rotation.h"
#include "candidate.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medbatch.h"
#include "medconfig.h"
#include "medbatchcomposite.h"
#include "medscan.h"
#include "medmgr.h"
#include "medmethod.h"
#include "medidxcompress.h"
#include "medqueries.h"
#include "mixedmedia.h"
#include "medutil.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plgloop.h"
#include "reports/reptabprov.h"
#include "stats/statconnect.h"
#include "medstats.h"
#include "medtables.h"
#include "medroutine.h"

// Runs the daemon from start to stop and holds the timers and shared flags that decide when work
// is done. MedMgrMain reads the configuration, has MedMgrInitialize register the object kinds and
// then bring up timers, auditor channel, database and device tree, and repeats MedMgrMainLoopPass
// until gbMedMgrStop is set. Two pieces of shared state steer a pass: gbMedMgrStateChange asks for
// a look at the request queue, and gNextEvent limits how long the pass waits for a message. Work
// that must happen later is announced through MedMgrSetNextEvent, which keeps the soonest time.
// The cleaning-life functions at the end share one look-up and one update routine over the list
// stored with the device tree.
HV_TRACE_MODULE("MEDIAMGR")

MedMgrConfigT gtMedMgrConfig;
// Raised by MedMgrStateChange, by two timers and once at start-up. A pass clears it after looking
// at the queue, so several changes between two passes cost one queue pass.
int32_t gbMedMgrStateChange = 0;
// Tested between passes, so a pass that is under way when it is set still runs to its end.
int32_t gbMedMgrStop = 0;
int32_t glMedMgrRequestCookie = 0;
int32_t gbMedMgrDatabaseBusy = 0;
// Null until MedMgrInitialize creates it, which is why the loop's helpers test it before reading
// the count or the first node.
ListO* goMedMgrRequestQueue = nullptr;
ObjMapO* goMedMgrCallbacks = nullptr;
MsgAddressO* goMedMgrAuditor = nullptr;

namespace {

/* Seconds between routine scans while nothing asks for one sooner. */
constexpr int32_t kRoutineScanPeriod = 300;

std::string gConfigPath;
int32_t gConfigStamp = 0;      /* modification time of the last load */
bool gDefaultsApplied = false; /* the file was missing and its defaults are in force */
// The time the loop waits for at most. It is null while the configuration is read for the first
// time, because MedMgrMain does that before createTimers runs, so users outside the loop must test
// it.
TimeTimeoutO* gNextEvent = nullptr;
std::string gNextReason = "No event";
TimeTimeoutO* gRoutineScan = nullptr;
// Set to immediate once and then used as a source value for lowering other timers; it is not
// rearmed anywhere in the loop.
TimeTimeoutO* gImmediate = nullptr;
// Forces a queue pass after a quiet period. Its "never" state also means "not armed", which the
// loop tests before it starts a new period.
TimeTimeoutO* gFallback = nullptr;
// Handed to the queue processing, which can leave in it the time at which a waiting request must
// be looked at again.
TimeTimeoutO* gPendingTimeout = nullptr;

/* setIn - the time-out becomes now plus the seconds */
void setIn(TimeTimeoutO* timeout, int32_t seconds) {
    TimeOffsetO offset{seconds, 0};
    TimeSetTimeoutFromOffset(timeout, &offset);
}

TimeTimeoutO* newTimeout() {
    TimeTimeoutO* t = nullptr;
    TimeCreateTimeout(&t);
    return t;
}

// Each timer is created only if it is still null, because MedMgrRoutineScanTimer may already have
// made the routine-scan timer; the settings are applied in either case. Next event and routine
// scan start out due, so the first pass does not sleep and finds a scan waiting, while the
// fallback and pending timers start unarmed.
void createTimers() {
    if (gNextEvent == nullptr)
        gNextEvent = newTimeout();
    TimeSetTimeoutNow(gNextEvent);
    if (gRoutineScan == nullptr)
        gRoutineScan = newTimeout();
    TimeSetTimeoutImmediate(gRoutineScan);
    if (gImmediate == nullptr)
        gImmediate = newTimeout();
    TimeSetTimeoutImmediate(gImmediate);
    if (gFallback == nullptr)
        gFallback = newTimeout();
    TimeSetTimeoutNever(gFallback);
    if (gPendingTimeout == nullptr)
        gPendingTimeout = newTimeout();
    TimeSetTimeoutNever(gPendingTimeout);
}

// The variable holds the default before the call as well, so the result is defined even if the
// look-up leaves it untouched. A null list is passed on as it is; that is how the defaults are
// applied when the file is missing.
int32_t readInteger(ListO* list, const char* title, const char* key, int32_t dflt) {
    int32_t value = dflt;
    CfgGetIntegerFromList(&value, list, title, key, dflt);
    return value;
}

int32_t readBoolean(ListO* list, const char* title, const char* key, int32_t dflt) {
    int32_t value = dflt;
    CfgGetBooleanFromList(&value, list, title, key, dflt);
    // Any value other than zero becomes 1, so the configuration's flags can be compared with 1 as
    // well as tested for truth.
    return value != 0 ? 1 : 0;
}

/* applyConfig - every key in the order of the table's stanzas, from a list or none */
void applyConfig(ListO* list) {
    ModuleTrace(1, 0, TRACE_NORMAL, "Reload the config options");
    MedMgrConfigT& c = gtMedMgrConfig;
    c.sessionReleaseTimeout = readInteger(list, "Drives", "Session Release Timeout", 30);
    c.checkForEod = readBoolean(list, "Drives", "Check For EOD", 1);
    c.noPreventAllow = readBoolean(list, "Drives", "Do not issue Prevent/Allow commands", 0);
    c.checkSerialNumbers = readBoolean(list, "Drives", "Check Serial Numbers", 0);
    c.compressIndexes = readInteger(list, "Defaults", "Compress Indexes", 0);
    c.compressIndexesScan = readInteger(list, "Defaults", "Compress Indexes Scan", 0);
    c.labelWithBarcode = readBoolean(list, "Defaults", "Label with Barcode", 0);
    c.reasonsLimit = readInteger(list, "Defaults", "Reasons Limit", 64);
    c.driveRetryInterval = readInteger(list, "Defaults", "Drive Retry Interval", 60);
    char* format = nullptr;
    CfgGetStringFromList(&format, list, "Defaults", "Label Format", "CPIO");
    // Only "MTF", in upper or lower case, selects the MTF label. An unknown word or a null string
    // gives CPIO, so a typing mistake in the file does not stop the daemon.
    c.labelFormat = format != nullptr && strcasecmp(format, "MTF") == 0 ? MEDMGR_LABEL_FORMAT_MTF
                                                                        : MEDMGR_LABEL_FORMAT_CPIO;
    MemFree(&format);
    c.readPriority = readInteger(list, "Defaults", "Read Request Priority", 0);
    c.readPriorityBoost = readInteger(list, "Defaults", "Read Request Priority Boost", 0);
    c.writePriority = readInteger(list, "Defaults", "Write Request Priority", 0);
    c.writePriorityBoost = readInteger(list, "Defaults", "Write Request Priority Boost", 0);
    c.labelPriority = readInteger(list, "Defaults", "Label Request Priority", 0);
    c.blankPriority = readInteger(list, "Defaults", "Blank Request Priority", 0);
    c.scanPriority = readInteger(list, "Defaults", "Scan Request Priority", 0);
    c.expiredReadOnlyWritable = readBoolean(list, "Defaults", "Mark expired RO media as writable", 1);
    c.vdlPriorityOnRestore = readBoolean(list, "Defaults", "VDL Priority On Restore", 0);
    c.nonVdlPriorityOnRestore = readBoolean(list, "Defaults", "Non-VDL Priority On Restore", 0);
    c.bulkBlankTimeout = readInteger(list, "Default", "Bulk Blank Timeout", 120);
    c.bulkLabelTimeout = readInteger(list, "Default", "Bulk Label Timeout", 120);
    c.compressScanInMinutes = readBoolean(list, "Testing", "Compress Indexes Scan In Minutes", 0);
    c.compressInMinutes = readBoolean(list, "Testing", "Compress Indexes In Minutes", 0);
    c.minimumLife = readInteger(list, "Scanning", "minimum life", 86400);
    int32_t hours = readInteger(list, "Scanning", "Retire Interval", 1);
    // Hours become seconds within the range of int32_t. The default 1 gives 3600, -5 gives 0, and
    // anything above 596523 is cut to 596523 before multiplying, giving 2147482800; without the
    // cut the product would overflow.
    c.retireInterval = hours < 0 ? 0 : (hours > INT32_MAX / 3600 ? INT32_MAX / 3600 : hours) * 3600;
    // The combined key wins: when it is on, both restrictions are set and the two separate keys
    // are not read. When it is off, each restriction follows its own key.
    if (readBoolean(list, "Media Requests", "Available Drives And Media Only", 0)) {
        c.availableDrivesOnly = 1;
        c.availableMediaOnly = 1;
    } else {
        c.availableDrivesOnly = readBoolean(list, "Media Requests", "Available Drives Only", 0);
        c.availableMediaOnly = readBoolean(list, "Media Requests", "Available Media Only", 0);
    }
    c.fallbackScanPeriod = readInteger(list, "Timeout", "Request Fallback Scan Period", 300);
    c.cacheMediaData = readBoolean(list, "Performance", "Cache Media Data", 0);
    c.disableGuiStrings = readBoolean(list, "Performance", "Disable Gui Strings", 0);
    c.doNotShowAvailableDrives = readBoolean(list, "Performance", "Do Not Show Available Drives", 0);
    c.displayCandidateTree = readBoolean(list, "Debug", "Display Candidate Tree in Trace", 0);
    c.displayDeviceTree = readBoolean(list, "Debug", "Display Device Tree in Trace", 0);
    MedMgrMediaWeightingInitialize(list);
    c.memoryUsage = 0;
    // This value comes from monitor.cfg, under this program's own name, and not from the list. A
    // change to monitor.cfg alone is therefore picked up only when mediamgr.cfg is next applied.
    CfgGetInteger(&c.memoryUsage, "monitor.cfg", "Memory Usage", ProcName(), 0);
    ObjSetMonitor(c.memoryUsage, 0);
    // Makes the loop's next wait end at once, so new periods and restrictions take effect without
    // waiting for the old event time. On the first call the timer does not exist yet, and
    // createTimers makes it due anyway.
    if (gNextEvent != nullptr)
        TimeSetTimeoutImmediate(gNextEvent);
    MedMgrTreeChanged();
    ModuleTrace(2, 0, TRACE_NORMAL, "Reloaded Config Values");
}

/* ---- Cleaning lives ---- */

MedMgrCleanLivesO* cleanLives(bool create) {
    auto* cookie = static_cast<ListO*>(MedDevTreeGetCookie());
    void* found = nullptr;
    if (cookie != nullptr && ObjCheckType(cookie, LIST_MAGIC) &&
        ListGetExtensionItem(&found, cookie, MEDMGR_CLEAN_LIVES_MAGIC) == 1 && found != nullptr) {
        /* the list keeps the item; the reference the look-up gave is not kept */
        auto* lives = static_cast<MedMgrCleanLivesO*>(found);
        ObjRelease(&found);
        return lives;
    }
    if (!create)
        return nullptr;
    MedMgrCleanLivesO* lives = nullptr;
    if (!ObjCreate(&lives, MedMgrCleanLivesO, MEDMGR_CLEAN_LIVES_MAGIC, MEDMGR_CLEAN_LIVES_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    lives->entries = ListNewFromPool(MEDMGR_CLEAN_SLOT_LIFE_MAGIC, MemGetDefaultPoolId());
    // A cookie that is not a list is not extended; list then starts as null and is passed by
    // address to the call that adds the item.
    ListO* list = cookie != nullptr && ObjCheckType(cookie, LIST_MAGIC) ? cookie : nullptr;
    // The list found in the tree is borrowed, but the release further down runs whichever way the
    // list was obtained. Without this extra reference that release would give up one this function
    // never took.
    if (list != nullptr)
        ObjIncRefCount(list);
    ListSetExtensionItem(&list, lives);
    MedDevTreeSetCookie(list);
    ObjRelease(&list);
    // ObjRelease is given the address of lives, so the pointer is copied first. The object stays
    // alive through the reference the list holds.
    MedMgrCleanLivesO* held = lives;
    ObjRelease(&lives);
    return held;
}

// Walks the entries in order and returns the first node the predicate accepts. It returns the node
// and not the entry, because setLives needs the node to remove it. Null lives, or lives without a
// list, count as "not found", so callers can pass the result of cleanLives straight in.
template <typename Match> ListNodeO* findLife(MedMgrCleanLivesO* lives, Match match) {
    if (lives == nullptr || lives->entries == nullptr)
        return nullptr;
    for (ListNodeO* n = lives->entries->first; n != nullptr; n = n->next)
        if (match(static_cast<MedMgrCleanSlotLifeO*>(n->item)))
            return n;
    return nullptr;
}

// Sets, changes or forgets one entry. With no entry present, a count of 5 creates one, a later 4
// overwrites the number in place, and 0 or less removes the node. The predicate and fill must
// agree on the key: if fill wrote a key that match does not accept, each call would add another
// entry.
template <typename Match, typename Fill> void setLives(Match match, Fill fill, int32_t count) {
    // The holder is created only for a positive count, so forgetting something that was never
    // remembered does not add an empty item to the tree's cookie.
    MedMgrCleanLivesO* lives = cleanLives(count > 0);
    ListNodeO* found = findLife(lives, match);
    if (found != nullptr) {
        if (count > 0)
            static_cast<MedMgrCleanSlotLifeO*>(found->item)->lLives = count;
        else
            ListRemoveItem(found);
        return;
    }
    if (count <= 0 || lives == nullptr)
        return;
    MedMgrCleanSlotLifeO* entry = nullptr;
    if (!ObjCreate(&entry, MedMgrCleanSlotLifeO, MEDMGR_CLEAN_SLOT_LIFE_MAGIC, MEDMGR_CLEAN_SLOT_LIFE_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    fill(entry);
    // The count is stored here and not by fill, so fill has just the key fields to set.
    entry->lLives = count;
    // The push receives the address of entry, so the local pointer must not be used after it.
    ListPushLastItemInternal(lives->entries, reinterpret_cast<void**>(&entry));
}

/* ---- Wait handlers ---- */

int32_t waitTask(MsgMessageO* message, void*) {
    return MedMgrHandleTaskMsg(message);
}

// Completes the connection from within a wait. Default handlers are switched off in MedMgrMain, so
// without this one a peer that connects during a wait would not be answered by the wait itself.
int32_t waitConnect(MsgMessageO* message, void*) {
    MsgChannelCompleteInternal(nullptr, message, 1, 0, 1);
    return eMsgWaitResultHandled;
}

// Marks the message as handled without acting on it, so it is not kept as an unhandled one.
int32_t waitNothing(MsgMessageO*, void*) {
    return eMsgWaitResultHandled;
}

// A translator callback that accepts the object unchanged; returning 1 reports success.
int32_t acceptAllocatedMedia(void**) {
    return 1;
}

std::string logFileName() {
    char digits[32] = "";
    TimeToDateAndTimeNumericString(digits, int32_t(sizeof digits), TimeNow());
    // Only the first ten characters of the numeric time go into the name, so daemons started
    // within the span those characters cover share a file name. A shorter string is taken as it
    // is, and an empty one gives "hvmedmgr.log".
    return std::string("hvmedmgr") + std::string(digits).substr(0, 10) + ".log";
}

/* takeScanRequest - a routine scan somebody asked for lowers the routine-scan timer */
void takeScanRequest() {
    char reason[128] = "";
    if (!MedMgrTakeRoutineScanRequest(reason, int32_t(sizeof reason)))
        return;
    // Two timers are lowered on purpose: the routine-scan timer so that the scan counts as due,
    // and the next event below so that the pass gets beyond its early return. Lowering just the
    // first would leave the scan waiting for the next event.
    TimeSetTimeoutIfLower(gRoutineScan, gImmediate);
    MedMgrSetNextEvent(gImmediate, reason);
}

TreeO* gCandidates = nullptr; /* the candidate tree of the queue and the routine scan */

// The tree is created on first need and kept for later passes. After a failed creation the pointer
// is still null, so the next call tries again.
bool candidateTree() {
    return gCandidates != nullptr || MedCandidateTreeCreate(&gCandidates);
}

/* routineScan - the routine scan when it is due or a request could proceed */
void routineScan(bool proceed) {
    if (candidateTree())
        MedMgrRoutineScan(gCandidates, proceed);
    else
        setIn(gRoutineScan, kRoutineScanPeriod);
}

/* firstProcessable - a request neither on hold nor already served by a batch */
bool firstProcessable() {
    for (ListNodeO* n = goMedMgrRequestQueue != nullptr ? goMedMgrRequestQueue->first : nullptr; n != nullptr;
         n = n->next) {
        auto* request = static_cast<MedMgrRequestO*>(n->item);
        if (request->status != 11 && request->batchId == 0)
            return true;
    }
    return false;
}

/* processQueue - one pass over the request queue with a fresh candidate tree */
void processQueue() {
    if (!candidateTree())
        return;
    TreeO* candidates = gCandidates;
    // The tree is shared with the routine scan and survives between passes, so it is reset before
    // being filled. Otherwise candidates from an earlier pass, or from older restrictions, would
    // still be offered.
    MedCandidateTreeReset(candidates, gtMedMgrConfig.availableDrivesOnly, gtMedMgrConfig.availableMediaOnly);
    MedCandidateTreePopulate(candidates, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr);
    MedMgrProcessMediaRequestQueue(candidates, gPendingTimeout);
}

} // namespace

extern "C" {

// Can be called from anywhere in the daemon, as it just leaves a mark for the loop and does no
// work itself. A null reason skips the trace line but still raises the flag.
void MedMgrStateChange(const char* reason) {
    gbMedMgrStateChange = 1;
    if (reason != nullptr)
        ModuleTrace(4, 0, TRACE_VERBOSE, "State change: %s", reason);
}

void MedMgrTreeChanged(void) {
    MedUtilDeviceTreeChanged();
}

void MedMgrRequestsChanged(void) {
    // A running number and not a flag: two changes take it from 4 to 6, so a remembered value that
    // differs shows that the queue has changed since.
    glMedMgrRequestCookie++;
}

// Hands out the loop's own timer and not a copy, so a change made through it alters the loop's
// wait. The result is null before createTimers has run.
TimeTimeoutO* MedMgrNextEvent(void) {
    return gNextEvent;
}

// Both marks must be cleared. A zero stamp makes an existing file count as newer, and the cleared
// flag lets the defaults be applied again when the file is missing.
void MedMgrResetConfigStamp(void) {
    gConfigStamp = 0;
    gDefaultsApplied = false;
}

void MedMgrReadConfig(void) {
    if (gConfigPath.empty()) {
        char* path = CfgBuildPath("mediamgr.cfg");
        gConfigPath = path != nullptr ? path : "mediamgr.cfg";
        MemFree(&path);
    }
    SysStatT status;
    memset(&status, 0, sizeof status);
    if (FileStat(&status, gConfigPath.c_str(), 1) != 1) {
        // Stops a missing file from applying the defaults in each pass. Without it applyConfig
        // would make the next event due every time and the loop would never sleep.
        if (gDefaultsApplied)
            return;
        ModuleTrace(5, 0, TRACE_NORMAL, "Config file '%s' does not exist", gConfigPath.c_str());
        applyConfig(nullptr);
        gDefaultsApplied = true;
        gConfigStamp = 0;
        return;
    }
    // With a stamp of 1000, a file of time 1000 is skipped and one of 1001 is loaded. After a pass
    // that found no file, the time is ignored and the file is loaded even if it is older than the
    // one loaded before.
    if (status.modifyTime <= gConfigStamp && !gDefaultsApplied)
        return;
    ModuleTrace(6, 0, TRACE_NORMAL, "Config file '%s' has changed", gConfigPath.c_str());
    ListO* list = nullptr;
    StnzLoadStanzaListFromFile(&list, gConfigPath.c_str());
    // The stamp is the time taken before the load. If the file is saved again during the load and
    // gets a later time, the next pass sees the difference and loads it once more.
    gConfigStamp = status.modifyTime;
    gDefaultsApplied = false;
    applyConfig(list);
    ObjRelease(&list);
}

// Must run before objects of these kinds are created or received. It stops at the first kind that
// cannot be registered and returns 0, which ends the start-up; the kinds already registered stay
// registered.
int32_t MedMgrRegisterKinds(void) {
    struct Kind {
        // Where a real size is given, the C structure and the format string describe the same
        // memory, so a field added to one must be added to the other in the same place.
        int32_t size;
        uint32_t magic;
        const char* format;
        // Null for nearly every kind; an entry sets it when the object needs more than the
        // ordinary release, as the scan data does.
        ObjReleaseHookT release = nullptr;
    };
    static const Kind kinds[] = {
        {int32_t(sizeof(MedBatchO)), MEDMGR_BATCH_MAGIC, MEDMGR_BATCH_FORMAT},
        {int32_t(sizeof(MedBatchDataO)), MEDMGR_BATCH_DATA_MAGIC, MEDMGR_BATCH_DATA_FORMAT},
        {int32_t(sizeof(MedBatchStepO)), MEDMGR_BATCH_ENTRY_MAGIC, MEDMGR_BATCH_ENTRY_FORMAT},
        {int32_t(sizeof(MedBatchJumpPointO)), MEDMGR_BATCH_JUMP_POINT_MAGIC, MEDMGR_BATCH_JUMP_POINT_FORMAT},
        {int32_t(sizeof(MedMgrNotifyOriginO)), MEDMGR_NOTIFY_ORIGIN_MAGIC, MEDMGR_NOTIFY_ORIGIN_FORMAT},
        {int32_t(sizeof(MedMgrRequestO)), MEDMGR_REQUEST_MAGIC, MEDMGR_REQUEST_FORMAT},
        {int32_t(sizeof(MedMgrCleanLivesO)), MEDMGR_CLEAN_LIVES_MAGIC, MEDMGR_CLEAN_LIVES_FORMAT},
        {int32_t(sizeof(MedMgrCleanSlotLifeO)), MEDMGR_CLEAN_SLOT_LIFE_MAGIC, MEDMGR_CLEAN_SLOT_LIFE_FORMAT},
        {int32_t(sizeof(MedMgrCompressorStartedO)), CORE_COMPRESSOR_STARTED_MAGIC,
         CORE_COMPRESSOR_STARTED_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, BROWSE_BACKUP_INFO_MAGIC, BROWSE_BACKUP_INFO_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, BROWSE_BACKUP_INFO_EXT_MAGIC, BROWSE_BACKUP_INFO_EXT_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, RESTORE_VIEW_MAGIC, RESTORE_VIEW_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, DB_RESTORE_START_MAGIC, DB_RESTORE_START_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, DB_RESTORE_STATUS_MAGIC, DB_RESTORE_STATUS_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, DB_BACKUP_SIZE_MAGIC, DB_BACKUP_SIZE_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_MEDIA_MAGIC, MEDMGR_MEDIA_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_SEGMENT_DATA_MAGIC, MEDMGR_SEGMENT_DATA_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_SEGMENT_EXTENT_MAGIC, MEDMGR_SEGMENT_EXTENT_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_BARCODE_MAGIC, MEDMGR_BARCODE_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_DEVICE_TREE_MAGIC, MEDMGR_DEVICE_TREE_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_INCR_INDEX_INFO_MAGIC, MEDMGR_INCR_INDEX_INFO_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_DRIVE_STATS_MAGIC, MEDMGR_DRIVE_STATS_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_BACKUP_RECORD_INFO_MAGIC, MEDMGR_BACKUP_RECORD_INFO_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_GOT_BACKUP_RECORD_MAGIC, MEDMGR_GOT_BACKUP_RECORD_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_MEDIA_STATS_MAGIC, MEDMGR_MEDIA_STATS_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_TRANSFER_RATE_INFO_MAGIC, MEDMGR_TRANSFER_RATE_INFO_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_BLANK_INFO_MAGIC, MEDMGR_BLANK_INFO_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_BLANK_REQUEST_MAGIC, MEDMGR_BLANK_REQUEST_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_EXPIRY_INFO_MAGIC, MEDMGR_EXPIRY_INFO_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_CLOSE_EE_INFO_MAGIC, MEDMGR_CLOSE_EE_INFO_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_LIB_MEDIA_SCAN_MAGIC, MEDMGR_LIB_MEDIA_SCAN_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_LIB_SCAN_CONTEXT_MAGIC, MEDMGR_LIB_SCAN_CONTEXT_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_CONFIG_REPLY_MAGIC, MEDMGR_CONFIG_REPLY_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_PROPERTIES_MAGIC, MEDMGR_PROPERTIES_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_LABEL_MAGIC, MEDMGR_LABEL_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_LABEL_REQUEST_MAGIC, MEDMGR_LABEL_REQUEST_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_BULK_INFO_MAGIC, MEDMGR_BULK_INFO_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_BLANKABLE_MAGIC, MEDMGR_BLANKABLE_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_LABELABLE_MAGIC, MEDMGR_LABELABLE_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_LABEL_ITEM_MAGIC, MEDMGR_LABEL_ITEM_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_USABLE_MEDIA_MAGIC, MEDMGR_USABLE_MEDIA_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_USABLE_DRIVE_MAGIC, MEDMGR_USABLE_DRIVE_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_DEVICE_MEDIA_COMBO_MAGIC, MEDMGR_DEVICE_MEDIA_COMBO_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_BACKUP_FILTER_MAGIC, MEDMGR_BACKUP_FILTER_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_BACKUP_FILTER_REPLY_MAGIC, MEDMGR_BACKUP_FILTER_REPLY_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_MEDIA_TARGETS_MAGIC, MEDMGR_MEDIA_TARGETS_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC, MEDMGR_WRITE_MEDIA_REQ_INFO_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_MEDIA_ALLOCATION_MAGIC, MEDMGR_MEDIA_ALLOCATION_FORMAT},
        {int32_t(sizeof(MedScanDataO)), MEDMGR_SCAN_DATA_MAGIC, MEDMGR_SCAN_DATA_FORMAT,
         MedBatchScanDataRelease},
        {OBJ_SIZE_UNSPECIFIED, MED_DUMMY_DRIVE_BAY_MAGIC, MED_DUMMY_DRIVE_BAY_FORMAT},
        {int32_t(sizeof(DevMgrRequestHeaderO)), DEVMGR_REQUEST_HEADER_MAGIC, DEVMGR_REQUEST_HEADER_FORMAT},
        {int32_t(sizeof(DevMgrReturnO)), DEVMGR_RETURN_MAGIC, DEVMGR_RETURN_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, DEVMGR_MOVE_MEDIA_MAGIC, DEVMGR_MOVE_MEDIA_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, DEVMGR_INIT_MEDIA_MAGIC, DEVMGR_INIT_MEDIA_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, DEVMGR_HEADER_MAGIC, DEVMGR_HEADER_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, DEVMGR_DATA_TRANSFER_MAGIC, DEVMGR_DATA_TRANSFER_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, DEVMGR_RECOVER_SPACE_MAGIC, DEVMGR_RECOVER_SPACE_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MED_GET_DRIVE_INFO_LIST_REQUEST_MAGIC, MED_GET_DRIVE_INFO_LIST_REQUEST_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MED_GET_MEDIA_LIST_REQUEST_MAGIC, MED_GET_MEDIA_LIST_REQUEST_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MED_GET_SLOT_LIST_REQUEST_MAGIC, MED_GET_SLOT_LIST_REQUEST_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MED_GET_ENTRY_EXIT_PORT_LIST_REQUEST_MAGIC,
         MED_GET_ENTRY_EXIT_PORT_LIST_REQUEST_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, CORE_COMPRESSED_INDEXES_MAGIC, CORE_COMPRESSED_INDEXES_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, RESTORE_FILTER_MAGIC, RESTORE_FILTER_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_REGISTER_PLUGIN_MAGIC, MEDMGR_REGISTER_PLUGIN_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_REGISTERED_PLUGIN_MAGIC, MEDMGR_REGISTERED_PLUGIN_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MEDMGR_RESTORE_RUN_PLUGIN_MAGIC, MEDMGR_RESTORE_RUN_PLUGIN_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, AUD_FILTER_CLIENTS_REQUEST_MAGIC, AUD_FILTER_CLIENTS_REQUEST_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, AUD_FILTER_CLIENTS_RESPONSE_MAGIC, AUD_FILTER_CLIENTS_RESPONSE_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, MMGR_CAN_CLIENT_LOCALLY_ACCESS_STREAM_REQUEST_MAGIC,
         MMGR_CAN_CLIENT_LOCALLY_ACCESS_STREAM_REQUEST_FORMAT},
        {int32_t(sizeof(ChgFdO)), CHG_FD_MAGIC, CHG_FD_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, DRIVE_FD_MAGIC, DRIVE_FD_FORMAT},
        {int32_t(sizeof(ChgElementStatusResultO)), CHG_ELEMENT_STATUS_RESULT_MAGIC,
         CHG_ELEMENT_STATUS_RESULT_FORMAT},
        {int32_t(sizeof(MedMgrModifySimpleDeviceO)), MEDMGR_MODIFY_SIMPLE_DEVICE_MAGIC,
         MEDMGR_MODIFY_SIMPLE_DEVICE_FORMAT},
        {int32_t(sizeof(MedMgrLibraryConfigO)), MEDMGR_LIBRARY_CONFIG_MAGIC, MEDMGR_LIBRARY_CONFIG_FORMAT},
        {int32_t(sizeof(MedMgrForceCheckDriveO)), MEDMGR_FORCE_CHECK_DRIVE_MAGIC,
         MEDMGR_FORCE_CHECK_DRIVE_FORMAT},
        {int32_t(sizeof(AcslsVolumeIdO)), ACSLS_VOLUME_ID_MAGIC, ACSLS_VOLUME_ID_FORMAT},
        {int32_t(sizeof(DevMgrAcslsQueryMediaO)), DEVMGR_ACSLS_QUERY_DRIVE_MAGIC,
         DEVMGR_ACSLS_QUERY_DRIVE_FORMAT},
        {int32_t(sizeof(DevMgrAcslsQueryMediaO)), DEVMGR_ACSLS_QUERY_MEDIA_MAGIC,
         DEVMGR_ACSLS_QUERY_MEDIA_FORMAT},
    };
    for (const Kind& k : kinds) {
        ObjTemplateT* made = nullptr;
        if (!ObjTemplateCreateInternal(&made, k.size, k.magic, k.format, k.release)) {
            ModuleTrace(7, 1, TRACE_ALWAYS, "Failed to register %s", ObjNameFromMagic(k.magic));
            return 0;
        }
    }
    if (MedBatchCompositeRegisterKinds() != 1 || MedMgrCliRegisterKinds() != 1)
        return 0;
    // The batch list is set up last, when its own kinds and the catalogue kinds are known, and its
    // result becomes the result of the whole registration.
    return MedDbRegisterCatalogKinds() == 1 ? MedBatchListInit() : 0;
}

// May be called before createTimers; the timer made here is then kept by it. A new timer is due at
// once, which matches what createTimers would have set.
TimeTimeoutO* MedMgrRoutineScanTimer(void) {
    if (gRoutineScan == nullptr) {
        gRoutineScan = newTimeout();
        TimeSetTimeoutImmediate(gRoutineScan);
    }
    return gRoutineScan;
}

// Keeps the soonest of all announced times together with its reason. With the next event 300
// seconds away, an offer of 60 replaces it and a later offer of 120 is merely traced. A timer set
// to never is ignored, so callers can pass an unarmed timer without testing it.
void MedMgrSetNextEvent(TimeTimeoutO* timeout, const char* reason) {
    if (timeout == nullptr || TimeTimeoutIsNever(timeout) || gNextEvent == nullptr)
        return;
    if (TimeTimeoutHasExpiredRelative(timeout, gNextEvent)) {
        TimeSetTimeoutIfLower(gNextEvent, timeout);
        gNextReason = reason != nullptr ? reason : "";
        ModuleTrace(8, 0, TRACE_VERBOSE, "Next event reason set to : '%s'", gNextReason.c_str());
    } else {
        ModuleTrace(9, 0, TRACE_VERBOSE, "Next event '%s' sooner that '%s'", reason != nullptr ? reason : "",
                    gNextReason.c_str());
    }
}

int32_t MedMgrLoadSystemState(void) {
    ModuleTrace(10, 0, TRACE_NORMAL, "Load System State (BEGIN)");
    // Fatal, unlike the volume maps further down: without the device tree nothing that follows has
    // anything to work on.
    if (MedDevTreeLoadSystemState() != 1) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "Failed to load device tree");
        return 0;
    }
    /* Each ACSLS library starts with an empty map of its allocated media; the other libraries
     * type their bays and media from their mixed-media configuration. */
    TreeO* tree = MedDevTreeGetTree();
    for (TreeNodeO* n = tree != nullptr ? tree->first : nullptr; n != nullptr; n = n->next) {
        MedMgrItemO* item = MedDevTreeItem(n);
        if (item != nullptr && item->lKindBit == MEDMGR_KIND_CHANGER)
            MedMgrMixedMediaApplyToChanger(n, 0);
        if (item == nullptr || item->lKindBit != MEDMGR_KIND_ACSLS)
            continue;
        // The previous map is released first, so loading the state a second time starts from an
        // empty map and does not add the same media twice.
        ObjRelease(&item->oVolumeMap);
        item->oVolumeMap = ListNewFromPool(MEDMGR_ALLOCATED_MEDIA_MAGIC, MemGetDefaultPoolId());
    }
    /* and fills each map with the media the AllocatedMedia table gives the library */
    if (MedMgrAcslsLoadVolumeMaps() != 1)
        ModuleTrace(27, 1, TRACE_ALWAYS, "Failed to read the ACSLS volume maps");
    MedCandidateDriveHostListRebuild();
    ModuleTrace(12, 0, TRACE_NORMAL, "Load System State (END)");
    return 1;
}

// The order carries the dependencies: kinds before any list or object, timers before code that may
// announce an event, database before the system state. The request queue exists before the state
// is loaded. Any 0 makes MedMgrMain log the failure and leave without entering the loop.
int32_t MedMgrInitialize(void) {
    if (MedMgrRegisterKinds() != 1)
        return 0;
    createTimers();
    if (!MsgChannelOpenInternal(&goMedMgrAuditor, MsgAuditorAddress(), nullptr, nullptr, 1, 1, 1) ||
        goMedMgrAuditor == nullptr) {
        ModuleTrace(13, 1, TRACE_ALWAYS, "Failed to open channel to auditor");
        return 0;
    }
    // The tests are evaluated from left to right and stop at the first failure, so the auditor is
    // not connected when the database could not be opened.
    if (MedDatabaseInitialize() != 1 || MedBatchListInit() != 1 || AudConnect(SysLocalMachineName()) != 1)
        return 0;
    MedCompressInitialize();
    if (goMedMgrRequestQueue == nullptr)
        goMedMgrRequestQueue = ListNewFromPool(MEDMGR_REQUEST_MAGIC, MemGetDefaultPoolId());
    if (MedMgrLoadSystemState() != 1)
        return 0;
    if (goMedMgrCallbacks == nullptr && MedMethodCreateCallbackTable(&goMedMgrCallbacks) != 1)
        return 0;
    // The one optional service here. If it is absent the daemon still starts and skips the
    // announcement of its statistics.
    if (StatsConnect() != 1)
        ModuleTrace(14, 0, TRACE_NORMAL, "No statistics manager, the statistics tables stay unannounced");
    else
        MedMgrStatsInitialize();
    return 1;
}

// Called for tasks that arrive during a wait, through waitTask. The result tells the waiting code
// whether the message is used up, so a branch that has acted on the task must return "handled",
// even if its work failed.
int32_t MedMgrHandleTaskMsg(MsgMessageO* message) {
    if (message == nullptr || !ObjCheckType(message->body, PMGR_TASK_EXT_MAGIC))
        return eMsgWaitResultNotHandled;
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    ModuleTrace(15, 0, TRACE_NORMAL, "Interface Type %ld", long(task->interfaceType));
    if (task->interfaceType == PROC_INTERFACE_BROWSE) {
        ModuleTrace(16, 0, TRACE_NORMAL, "Attempt to connect back to GUI");
        MsgAddressO* gui = nullptr;
        if (!PlgConnectToGuiInternal(&gui, task, 1, 1) || gui == nullptr)
            ModuleTrace(17, 1, TRACE_ALWAYS, "Can't connect to GUI");
        // The address is released whether or not the connection came about; a failure is traced
        // and the task still counts as handled, so it is not tried again.
        ObjRelease(&gui);
        return eMsgWaitResultHandled;
    }
    // Connecting to the GUI is possible at any time, but the tasks below can start database or
    // table work. Inside a nested wait they are declined, so they do not begin in the middle of
    // the operation that is waiting.
    if (MsgWaitDepth() != 0)
        return eMsgWaitResultNotHandled;
    switch (task->interfaceType) {
    case 4:
        ModuleTrace(18, 0, TRACE_NORMAL, "Task was a start-of-day wake-up call");
        return eMsgWaitResultHandled;
    case 12:
        MedMgrDbBackupSizeTask(task);
        return eMsgWaitResultHandled;
    case 13:
        MedMgrDbRestoreTask(task);
        return eMsgWaitResultHandled;
    case PROC_INTERFACE_GET_TABLE:
        MedMgrTablesGetTable(task);
        return eMsgWaitResultHandled;
    case PROC_INTERFACE_GET_TABLE_FIELDS:
        MedMgrTablesGetTableFields(task);
        return eMsgWaitResultHandled;
    default:
        ModuleTrace(19, 0, TRACE_NORMAL, "Interface is not supported");
        return eMsgWaitResultNotHandled;
    }
}

// One turn: wait for a message or the next event, dispatch, then do the routine work if there is a
// reason. Most of the order below matters, because the next-event time is thrown away and rebuilt
// within the pass.
void MedMgrMainLoopPass(void) {
    // Stays false unless a state change is found below, so a pass woken by a timer alone does not
    // process the request queue.
    bool proceed = false;
    // Comes before the wait, since a changed file makes the next event due and so shortens this
    // very wait.
    MedMgrReadConfig();
    ObjMonitor();
    ModuleTrace(20, 0, TRACE_NORMAL, "Tree Refresh Cookie %ld, Media Request Cookie %ld",
                long(MedUtilDeviceTreeChangeCount()), long(glMedMgrRequestCookie));
    ModuleTrace(21, 0, TRACE_VERBOSE, "Next event '%s' in %ld", gNextReason.c_str(),
                long(TimeTimeoutLeft(gNextEvent)));
    ModuleTrace(22, 0, TRACE_VERBOSE, "Next routine scan in %ld", long(TimeTimeoutLeft(gRoutineScan)));
    MsgMessageO* message = nullptr;
    /* taken as the waits take it: a due alarm arrives naming the routine it runs */
    if (MsgWaitReceive(&message, gNextEvent) == 1 && message != nullptr) {
        MedMgrDispatchMessage(message);
        ObjRelease(&message);
    }
    MedCompressSendRequests();
    // Must come before the test for an early return, so that a scan requested by the message just
    // dispatched is done in this pass.
    takeScanRequest();
    if (TimeTimeoutHasExpired(gFallback)) {
        ModuleTrace(23, 0, TRACE_VERBOSE,
                    "Do a State Change as its time to force a media request queue scan");
        gbMedMgrStateChange = 1;
        // Back to "never", because the timer is rearmed below only in that state. Left expired, it
        // would stay so and ask for a queue pass each time.
        TimeSetTimeoutNever(gFallback);
    } else if (TimeTimeoutHasExpired(gPendingTimeout)) {
        ModuleTrace(24, 0, TRACE_VERBOSE,
                    "Do a state change as its time to check a media request queue timeout");
        gbMedMgrStateChange = 1;
    }
    // A message that changed nothing ends the pass here. The next event and its reason are still
    // valid and are left as they are.
    if (!gbMedMgrStateChange && !TimeTimeoutHasExpired(gNextEvent))
        return;
    // Cleared before the routine work, because that work may announce events of its own. Clearing
    // it later would lose them, and not clearing it would leave an expired time that ends each
    // wait at once.
    TimeSetTimeoutNever(gNextEvent);
    gNextReason = "No event";
    MediaMgrCheckRotation(0);
    MediaMgrRetireCleanSegments();
    MedCompressIndexScan();
    if (gbMedMgrStateChange) {
        proceed = firstProcessable();
        bool queued = goMedMgrRequestQueue != nullptr && goMedMgrRequestQueue->count > 0;
        // The fallback runs only while some request could proceed; a period of 0 or less turns it
        // off.
        if (queued && proceed && gtMedMgrConfig.fallbackScanPeriod >= 1) {
            // An armed timer is not pushed back. With a period of 300, armed at second 0, a state
            // change at second 100 still leaves the fallback due at 300 and not at 400, so
            // frequent changes cannot postpone it for ever.
            if (TimeTimeoutIsNever(gFallback))
                setIn(gFallback, gtMedMgrConfig.fallbackScanPeriod);
        } else {
            TimeSetTimeoutNever(gFallback);
        }
        // Cleared before the scan and the queue processing, so a change they raise survives into
        // the next pass instead of being wiped out here.
        gbMedMgrStateChange = 0;
    }
    MedMgrSetNextEvent(gFallback, "Fallback media request queue scan");
    routineScan(proceed);
    // Announced after the scan, so that the timer's new time is used and not the expired one that
    // led to this pass.
    MedMgrSetNextEvent(gRoutineScan, "Routine Scan");
    if (proceed) {
        // Forgets the time left by the previous queue pass. The processing then sets the timer
        // only if a request is still waiting on one, and the offer below ignores it otherwise.
        TimeSetTimeoutNever(gPendingTimeout);
        processQueue();
        MedMgrSetNextEvent(gPendingTimeout, "Pending media request timeout");
        ModuleTrace(25, 0, TRACE_VERBOSE, "Processed Media Request Queue");
    }
}

// Needs exactly one argument, which is passed on as the process's identifying text. A wrong count
// gives exit value 1; a failed initialization is reported through ProcSendSODReady(0) and the log,
// with exit value 0.
int MedMgrMain(int argc, char** argv) {
    if (argc != 2) {
        // basename may write into the string it is given, so it works on this copy and not on
        // argv.
        std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "hvmedmgr";
        fprintf(stderr, "%s: %s\n", basename(program.data()),
                LocaleGetStaticString("should only be started by Halvoren", 2299));
        return 1;
    }
    std::string logName = logFileName();
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_TRACE_FILE, logName.c_str(), PROC_TAG_ID_TEXT, argv[1], PROC_TAG_END))
        return 0;
    // Done before the initialization, because loading the system state creates lists of this kind
    // and fills them from the database.
    ObjSetTranslatorInternal(int32_t(sizeof(MedMgrAllocatedMediaO)), MEDMGR_ALLOCATED_MEDIA_MAGIC,
                             MEDMGR_ALLOCATED_MEDIA_FORMAT, nullptr, acceptAllocatedMedia);
    ProcSetTitle("Media Manager");
    // Read ahead of MedMgrInitialize so that the start-up code already finds the configured values
    // in gtMedMgrConfig.
    MedMgrReadConfig();
    LogSetClass("Media");
    LogSetAddress(MsgLocalAddress());
    bool ready = false;
    if (MedMgrInitialize() != 1) {
        LogMessage(100398, 112, nullptr, "%s",
                   LocaleGetStaticString("Media Manager failed to initialize", 0));
    } else {
        MsgWaitKeepUnhandledMessages();
        MsgWaitDisableDefaultHandlers();
        MsgWaitAddHandler(PMGR_TASK_MSG, waitTask, nullptr);
        MsgWaitAddHandler(MSG_CONNECT_MSG, waitConnect, nullptr);
        MsgWaitAddHandler(MSG_CONNECTED_MSG, waitNothing, nullptr);
        // Readiness is reported after the handlers are in place, so tasks sent in answer to it
        // meet a daemon that can take them.
        ProcSendSODReady(1);
        ready = true;
        LogMessage(100396, 32, nullptr, "%s", LocaleGetStaticString("Media Manager Starting", 0));
        // Makes the first pass look at the request queue without waiting for a message to report a
        // change.
        gbMedMgrStateChange = 1;
        while (!gbMedMgrStop)
            MedMgrMainLoopPass();
        ModuleTrace(26, 0, TRACE_ALWAYS, "Finished main Media Manager loop");
        MedDatabaseRelease();
        LogMessage(100397, 32, nullptr, "%s", LocaleGetStaticString("Media Manager Stopping", 0));
    }
    if (!ready)
        ProcSendSODReady(0);
    return 0;
}

/* ---- Cleaning lives ---- */

void MedMgrCleaningLivesFindBySlot(int32_t* lives, const UniqueT* library, int32_t slot) {
    if (lives == nullptr || library == nullptr)
        return;
    ListNodeO* n = findLife(cleanLives(false), [&](MedMgrCleanSlotLifeO* e) {
        // The empty name is part of the key. Entries kept by name have a zero library and slot 0,
        // so without this test a search for those values would pick up one of them.
        return (e->pszName == nullptr || e->pszName[0] == '\0') && UniqueEqual(&e->uItemId, library) &&
               e->lNumber == slot;
    });
    if (n != nullptr)
        *lives = static_cast<MedMgrCleanSlotLifeO*>(n->item)->lLives;
}

// The comparison is exact, so names differing in case are different media. A null or empty name is
// refused, as an empty one marks the entries kept by slot.
void MedMgrCleaningLivesFindByName(int32_t* lives, const char* name) {
    if (lives == nullptr || name == nullptr || name[0] == '\0')
        return;
    ListNodeO* n = findLife(cleanLives(false), [&](MedMgrCleanSlotLifeO* e) {
        return e->pszName != nullptr && strcmp(e->pszName, name) == 0;
    });
    if (n != nullptr)
        *lives = static_cast<MedMgrCleanSlotLifeO*>(n->item)->lLives;
}

// A count of 0 or less forgets the slot. Setting slot 7 to 20 and then to 0 leaves no entry, after
// which a look-up leaves its caller's value as it was.
void MedMgrCleaningLivesSetBySlot(const UniqueT* library, int32_t slot, int32_t lives) {
    if (library == nullptr)
        return;
    setLives(
        [&](MedMgrCleanSlotLifeO* e) {
            return (e->pszName == nullptr || e->pszName[0] == '\0') && UniqueEqual(&e->uItemId, library) &&
                   e->lNumber == slot;
        },
        [&](MedMgrCleanSlotLifeO* e) {
            e->uItemId = *library;
            e->lNumber = slot;
            e->pszName = StrDuplicateIntoPool("", MemGetDefaultPoolId());
        },
        lives);
}

void MedMgrCleaningLivesSetByName(const char* name, int32_t lives) {
    if (name == nullptr || name[0] == '\0')
        return;
    setLives([&](MedMgrCleanSlotLifeO* e) { return e->pszName != nullptr && strcmp(e->pszName, name) == 0; },
             [&](MedMgrCleanSlotLifeO* e) {
                 // Zeroing library and slot keeps the two sorts of key apart: the entry is
                 // identified by its name alone, wherever the medium is placed.
                 memset(&e->uItemId, 0, sizeof e->uItemId);
                 e->lNumber = 0;
                 e->pszName = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
             },
             lives);
}

} /* extern "C" */
