/*
 * medbatchcomposite - the composite batches: what the daemon and the queue ask for when a
 * device or media operation must be done. Each builder assembles the steps into one batch,
 * names it and starts it. Builders that move media fill three working batches in parallel
 * (locks and request steps; the plan's work and the builder's own; "ABORT", the plan's
 * closing VLS step, the unlocks and End) and append them in that order; the lock batch is
 * the one that runs. Unlocks run in reverse order of the locks: media, drive, bay.
 *
 * The queue hands a chosen drive and media to these builders (medqueue.cpp).
 */
#include <string>

#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/strbase.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "jobs/jobrecord.h"
#include "medbatchcomposite.h"
#include "medbatchdevice.h"
#include "medbatchdrive.h"
#include "medbatchheader.h"
#include "medbatchstep.h"
#include "medqueue.h"
#include "medscan.h"
#include "medutil.h"
#include "messages/msgmed.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

using namespace medstep;

namespace {

constexpr int32_t kJobMessage = 48;

// Any non-zero value is stored as 1, so a caller's int can be passed straight in. The result is
// null when the object cannot be created, and the caller owns the reference it gets.
ObjBooleanO* flagNew(int32_t value) {
    ObjBooleanO* flag = nullptr;
    ObjCreate(&flag, ObjBooleanO, OBJ_BOOLEAN_MAGIC, OBJ_BOOLEAN_FORMAT, MemGetDefaultPoolId());
    if (flag != nullptr)
        flag->value = value ? 1 : 0;
    return flag;
}

/* Flag - an OBJ_BOOLEAN for a step's log or start flag, released with the builder */
struct Flag {
    // The object lives until the builder's scope ends, which is after the batch has been started,
    // because the return expression is evaluated before the destructor runs.
    explicit Flag(int32_t value) : p(flagNew(value)) {}
    ~Flag() { ObjRelease(&p); }
    // A copy would hold the same pointer without a reference of its own, and the two destructors
    // would release it twice.
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;
    ObjBooleanO* p;
};

// Null comes back both for a null node and for a node with no bay above it, so callers that need a
// bay must test the result. Only a lookup result of 1 counts as found.
TreeNodeO* bayOf(TreeNodeO* node) {
    TreeNodeO* bay = nullptr;
    return node != nullptr && MedDevTreeParentNode(&bay, node, MEDMGR_KIND_BAY) == 1 ? bay : nullptr;
}

bool isMediaItem(TreeNodeO* media) {
    MedMgrItemO* item = itemOf(media);
    return item != nullptr && item->lKind == MEDMGR_ITEM_MEDIA;
}

/* field - the n-th field (from 1) of an object when it is an object field, else null */
void* field(void* object, int32_t n) {
    // The object's own template gives the type and offset of the field, so the details of
    // different request kinds can be read without knowing their struct. The type test keeps an
    // integer or string field from being taken for an object pointer. Asking for field 3 of a
    // two-field object gives null. The pointer returned is borrowed: no reference is added.
    ObjTemplateT* t = object != nullptr ? ObjGetTemplateFromObject(object) : nullptr;
    if (t == nullptr || n < 1 || n > t->db.fieldCount || t->db.fields[n - 1].type != OBJ_FIELD_OBJECT)
        return nullptr;
    return *reinterpret_cast<void**>(static_cast<char*>(object) + t->db.fields[n - 1].offset);
}

// Queue entries carry details of several kinds, so the kind is checked before the cast. The result
// is borrowed from the entry and is null for every other kind of request.
MedMgrMediaRequestO* mediaRequestOf(MedMgrRequestO* entry) {
    return entry != nullptr && ObjCheckType(entry->details, MEDMGR_MEDIA_REQUEST_MAGIC)
               ? static_cast<MedMgrMediaRequestO*>(entry->details)
               : nullptr;
}

// Gives the batch its own reference to the queue entry, so the entry outlives a step that deletes
// the request from the queue. A null entry leaves the batch as it was.
void setRequest(MedBatchO* batch, MedMgrRequestO* entry) {
    if (entry == nullptr)
        return;
    ObjRelease(&batch->Request);
    ObjIncRefCount(entry);
    batch->Request = entry;
}

/* The three working batches of a media-moving builder. */
struct Working {
    // All three batches get the same session, or none when it is null.
    explicit Working(const UniqueT* session = nullptr)
        : lock(MedMgrBatchNew(session)), main(MedMgrBatchNew(session)), tail(MedMgrBatchNew(session)) {}
    ~Working() {
        ObjRelease(&lock);
        ObjRelease(&main);
        ObjRelease(&tail);
    }
    // Two copies would release the same three batches twice.
    Working(const Working&) = delete;
    Working& operator=(const Working&) = delete;

    /* locks - Lock(bay), Lock(drive), Lock(media); "ABORT" opens the tail */
    void locks(TreeNodeO* media, TreeNodeO* drive) {
        // The three nodes are remembered here because plan and unlocks read them from the members.
        // This method must therefore run before both.
        bay = bayOf(drive);
        this->media = media;
        this->drive = drive;
        MedBatchAddLock(lock, bay);
        MedBatchAddLock(lock, drive);
        MedBatchAddLock(lock, media);
        // The label must enter the tail before the plan adds its closing step. That step and the
        // unlocks then lie behind the label and are reached both when the main steps run through
        // and when a jump goes to "ABORT".
        MedBatchAddLabel(tail, "ABORT");
    }
    // Call it before adding the builder's own steps to main: steps are kept in the order they are
    // added, so positioning or header steps must come after the plan's moves.
    void plan(int32_t verify, int32_t load) {
        MedBatchSmartMoveMediaToDevice(lock, main, tail, media, drive, verify, load);
    }
    // Must be the last addition to the tail, since End closes the batch and the plan's closing
    // step has to run while the nodes are still locked.
    void unlocks() {
        MedBatchAddUnlock(tail, media);
        MedBatchAddUnlock(tail, drive);
        MedBatchAddUnlock(tail, bay);
        MedBatchAddEnd(tail);
    }
    /* start - appended, named and started; the id of the batch that runs */
    int32_t start(const char* english, int32_t locale, int32_t runNow = 1) {
        // The order of the two arguments is the order of execution: main directly after the locks,
        // then the tail. The name goes on the lock batch because that one is started.
        MedBatchAppendBatches(lock, &main, &tail);
        describeBatch(lock, english, locale);
        return MedBatchStart(&lock, runNow);
    }

    MedBatchO* lock;
    MedBatchO* main;
    MedBatchO* tail;
    TreeNodeO* bay = nullptr;
    TreeNodeO* media = nullptr;
    TreeNodeO* drive = nullptr;
};

/* tail - the common end of a single batch: "ABORT", the unlocks in the order given, End */
void tail(MedBatchO* batch, std::initializer_list<TreeNodeO*> unlocks) {
    // The caller gives the nodes in reverse order of its locks: MedBatchCheckDrive locks bay then
    // drive and passes {drive, bay}.
    MedBatchAddLabel(batch, "ABORT");
    for (TreeNodeO* node : unlocks)
        MedBatchAddUnlock(batch, node);
    MedBatchAddEnd(batch);
}

// The batch pointer is a by-value copy, so whatever MedBatchStart does to it is not seen by the
// caller. Builders return at once and do not touch their batch again.
int32_t startSingle(MedBatchO* batch, const char* english, int32_t locale) {
    describeBatch(batch, english, locale);
    return MedBatchStart(&batch, 1);
}

/* backupLabel - the label a backup writes on blank or reusable media first */
MedMgrLabelO* backupLabel(TreeNodeO* media, MedMgrRequestO* entry, MedMgrMediaO* record) {
    // Fills the label in three parts: the group from the write request, the tape format from the
    // old record or the request, and the identity from the old record or newly made. The caller
    // owns the label and releases it; null means it could not be created.
    MedMgrLabelO* label = nullptr;
    if (!ObjCreate(&label, MedMgrLabelO, MEDMGR_LABEL_MAGIC, MEDMGR_LABEL_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    MedMgrMediaRequestO* details = mediaRequestOf(entry);
    auto* write = details != nullptr && ObjCheckType(details->writeInfo, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC)
                      ? static_cast<MedMgrWriteMediaReqInfoO*>(details->writeInfo)
                      : nullptr;
    MemPoolId pool = MemGetDefaultPoolId();
    if (write != nullptr) {
        if (write->mediaChoice == 4 && write->labelOrGroup != nullptr)
            label->group = StrDuplicateIntoPool(write->labelOrGroup, pool);
        int32_t requested = write->field12;
        // Reused media keeps its recorded format only if the request asks for 0 or 3. With a
        // recorded format of 2, a request for 0 gives 2, while a request for 1 goes to
        // MedUtilGetLabelFormat with 1.
        if (record != nullptr && record->Reuse && (requested == 0 || requested == 3)) {
            label->tapeFormat = record->TapeFormat;
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Re-use tape maintaining tape format %ld",
                          long(record->TapeFormat));
        } else {
            label->tapeFormat = MedUtilGetLabelFormat(media, requested);
        }
    } else {
        label->tapeFormat = MedUtilGetLabelFormat(media, 0);
    }
    if (record != nullptr) {
        label->mediaId = record->Mid;
        // The old id is kept except for its job part, which goes up by one: job 7 becomes 8. The
        // rewritten media thus differs from its former contents but stays recognisable as their
        // successor.
        UniqueSetJobId(&label->mediaId, UniqueGetSessionJobId(&record->Mid) + 1);
        if (record->Statistics != nullptr) {
            // The record and the label now share the statistics and each releases them, so the
            // label needs its own reference.
            ObjIncRefCount(record->Statistics);
            label->statistics = record->Statistics;
        }
        label->logicalId = StrDuplicateIntoPool(record->LogicalId, pool);
    } else {
        MedMgrItemO* item = itemOf(media);
        // Media without a record gets a new logical name, based on the barcode if the node has an
        // item, and a wholly new id.
        label->logicalId = MedDbNewMediaLabel(item != nullptr ? item->pszBarcode : nullptr);
        UniqueCreate(&label->mediaId);
    }
    return label;
}

/* assignedScreen - the "Media Request Details" screen of record 100680 */
PlgScreenO* assignedScreen(MedMgrRequestO* entry, int32_t id) {
    PlgScreenO* screen = nullptr;
    if (!PlgCreateScreen(&screen, 0) || screen == nullptr)
        return nullptr;
    PlgSetScreenTitle(screen, LocaleGetStaticString("Media Request Details", 1280));
    // Without media request details the screen still shows the batch number and the button, but no
    // request type or session. Every type other than backup is shown as "Restore".
    MedMgrMediaRequestO* details = mediaRequestOf(entry);
    if (details != nullptr) {
        PlgCreateLabel(screen, nullptr, 0,
                       details->requestType == MEDMGR_RQ_BACKUP ? LocaleGetStaticString("Backup", 0)
                                                                : LocaleGetStaticString("Restore", 0));
        PlgCreateLabel(screen, nullptr, 0, UniqueToString(&details->sessionId));
    }
    PlgCreateLabel(screen, nullptr, 0, LocaleGetStaticString("Batch", 1281));
    PlgCreateIntegerLabel(screen, nullptr, 0, id);
    int32_t button = 0;
    PlgCreatePushButton(screen, &button, 0, LocaleGetStaticString("  OK  ", 1282));
    // The action needs the button id that PlgCreatePushButton has just stored, so it cannot be
    // added earlier.
    PlgAddAction(screen, button, 0, 8);
    return screen;
}

} // namespace

extern "C" {

int32_t MedBatchInitChanger(TreeNodeO* changer, int32_t start) {
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    Flag startFlag(start), yes(1);
    MedBatchAddLock(batch, changer);
    // The use count goes up while the batch is being built, not in a step, so it does not depend
    // on how far the batch gets.
    if (itemOf(changer) != nullptr)
        itemOf(changer)->lUseCount++;
    MedBatchAddDriverStartup(batch, changer, startFlag.p);
    MedBatchAddDriverConfirmation(batch, changer, yes.p);
    MedBatchAddDriverOffline(batch, changer, yes.p);
    tail(batch, {changer});
    return startSingle(batch, "Initialize changer", 1257);
}

int32_t MedBatchInitDrive(TreeNodeO* drive, int32_t start) {
    MedMgrItemO* item = itemOf(drive);
    // NDMP drives get no batch here. The 0 is returned before anything is created, so there is
    // nothing to release.
    if (item == nullptr || item->lKindBit == MEDMGR_KIND_NDMP_DRIVE)
        return 0;
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    Flag startFlag(start), yes(1), no(0);
    MedBatchAddLock(batch, drive);
    MedBatchAddDriverStartup(batch, drive, startFlag.p);
    MedBatchAddDriverConfirmation(batch, drive, yes.p);
    MedBatchAddDriverAvailable(batch, drive, no.p);
    tail(batch, {drive});
    return startSingle(batch, "Initialize drive", 1258);
}

int32_t MedBatchCheckDrive(TreeNodeO* drive, int32_t flag) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch Check Drive %s (BEGIN)", nameOf(drive));
    TreeNodeO* bay = bayOf(drive);
    if (bay == nullptr || itemOf(drive) == nullptr)
        return 0;
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    Flag logFlag(flag);
    MedBatchAddLock(batch, bay);
    // This is a direct call and not a step, so it acts while the batch is built. The two masks
    // together are 0x00FF.
    MedBatchSetBayFlag(bay, 0x00F0 | 0x000F, 0);
    MedBatchAddLock(batch, drive);
    // The status is read at build time: the close step exists only if the drive was online when
    // the check was requested.
    if (itemOf(drive)->lStatus == MEDMGR_STATUS_ONLINE)
        MedBatchAddCloseDevice(batch, drive, nullptr, logFlag.p);
    MedBatchAddMediaCheck(batch, drive, logFlag.p);
    // A jump to this label passes over the close and media check steps and goes on with bringing
    // the driver online.
    MedBatchAddLabel(batch, "ONLINE");
    MedBatchAddDriverOnline(batch, drive, logFlag.p);
    tail(batch, {drive, bay});
    return startSingle(batch, "Check drive", 1259);
}

int32_t MedBatchCheckHeader(TreeNodeO* media, TreeNodeO* drive) {
    Working w;
    w.locks(media, drive);
    w.plan(1, 0);
    // Position 0 comes before the read because the plan's moves may leave the media anywhere.
    MedBatchAddPositionMedia(w.main, drive, 0);
    MedBatchAddReadMediaHeader(w.main, media, drive);
    w.unlocks();
    return w.start("Check media header", 1260);
}

int32_t MedBatchLoadDrive(TreeNodeO* media, TreeNodeO* drive) {
    Working w;
    w.locks(media, drive);
    // Verification is asked for only when the node is a media item; other kinds are loaded without
    // it.
    w.plan(isMediaItem(media) ? 1 : 0, 0);
    w.unlocks();
    return w.start("Load media", 1261);
}

int32_t MedBatchMoveMediaToSlot(TreeNodeO* source, TreeNodeO* slot, const char* description, int32_t home) {
    TreeNodeO* media = nullptr;
    // The lookup is skipped for a source without an item. Anything but a result of 1 resets media
    // to null, so a half-filled result is not used.
    if (source == nullptr || itemOf(source) == nullptr ||
        MedUtilFindMediaNode(&media, source, MEDMGR_MASK_MEDIA) != 1)
        media = nullptr;
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    MedBatchAddLock(batch, slot);
    MedBatchAddLock(batch, media);
    MedBatchAddMoveMedia(batch, MedUtilChangerOf(source), source, slot, home, 0);
    tail(batch, {media, slot});
    // The caller supplies the text, so it is copied for the batch to own and set directly. That is
    // why this builder does not go through startSingle, which would name the batch from a message.
    char* copy = StrDuplicateIntoPool(description != nullptr ? description : "", MemGetDefaultPoolId());
    MemFree(&batch->Description);
    batch->Description = copy;
    return MedBatchStart(&batch, 1);
}

int32_t MedBatchForceUnload(TreeNodeO* drive) {
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    MedBatchAddLock(batch, drive);
    // There is no destination and no media node, so the move is added with media type -1 and the
    // unknown flag set, and only the drive is locked.
    MedBatchAddMoveMedia(batch, MedUtilChangerOf(drive), drive, nullptr, -1, 1);
    tail(batch, {drive});
    return startSingle(batch, "Forced Unload of Media", 1262);
}

int32_t MedBatchCleanDrive(TreeNodeO* cleaning, TreeNodeO* drive) {
    Working w;
    w.locks(cleaning, drive);
    // The one plan here with load set and verify off. Main gets no steps from this builder, so the
    // plan does all the work.
    w.plan(0, 1);
    w.unlocks();
    return w.start("Clean Drive", 1263);
}

int32_t MedBatchAsfLockDrive(TreeNodeO* media, TreeNodeO* drive, MedMgrRequestO* entry) {
    if (bayOf(drive) == nullptr)
        return 0;
    Working w;
    w.locks(media, drive);
    w.plan(isMediaItem(media) ? 1 : 0, 0);
    MedBatchAddRequestLock(w.lock, entry);
    MedBatchAddPositionMedia(w.main, drive, 0);
    MedBatchAddCloseDevice(w.main, drive, nullptr, nullptr);
    MedBatchAddAsfLock(w.main, drive, entry);
    // Deleting the request comes after the ASF lock step, so the entry stays queued until the
    // drive has been handed over.
    MedBatchAddDeleteRequest(w.main, entry);
    w.unlocks();
    setRequest(w.lock, entry);
    if (entry != nullptr && ObjCheckType(entry->details, MEDMGR_ASF2_MOUNT_REQUEST_MAGIC))
        notifyAtEnd(w.lock, static_cast<MedMgrAsf2MountRequestO*>(entry->details)->notify);
    w.start("ASF Lock Drive", 1264);
    // Returns 1 for a started batch, not its id as most builders here do.
    return 1;
}

int32_t MedBatchScanMedia(TreeNodeO* media, TreeNodeO* drive, void* notify, MedMgrRequestO* entry) {
    hv::ScopedObject<MedMgrMediaO> known;
    // Scanning needs the database record for block size, format and starting segment. Without it
    // the request is deleted from the queue, so that it is not picked again, and 0 is returned.
    if (!isMediaItem(media) || !MedUtilGetMediaData(known.out(), itemOf(media))) {
        std::string described = describe(media);
        LogMessage(100271, kInformation, nullptr, LocaleGetStaticString("Will not scan %s", 0),
                   described.c_str());
        MedMgrDeleteRequest(entry, 0, 8);
        return 0;
    }
    Working w;
    w.locks(media, drive);
    w.plan(1, 0);
    MedBatchAddDeleteRequest(w.lock, entry);
    // Media marked for recovery is scanned from its last recorded segment, other media from the
    // first. With a SegmentCount of 12 the scan starts at 12 if NeedsToBeRecovered is 1, else at
    // 1.
    int32_t first = known.p->NeedsToBeRecovered == 1 ? known.p->SegmentCount : 1;
    std::string described = describe(media);
    LogMessage(100270, kInformation, nullptr, LocaleGetStaticString("Scan %s from segment %ld", 0),
               described.c_str(), long(first));
    MedBatchAddScanMedia(w.main, media, drive, known.p->BlockSize, first, known.p->TapeFormat);
    w.unlocks();
    notifyAtEnd(w.lock, notify);
    return w.start("Scan media", 1265);
}

int32_t MedBatchBlankMedia(TreeNodeO* media, TreeNodeO* drive, MedMgrRequestO* entry) {
    Working w;
    w.locks(media, drive);
    // The present header is not verified, because InitMedia is about to replace what is on the
    // media. The verify step after it checks the new state.
    w.plan(0, 0);
    MedBatchAddRequestLock(w.lock, entry);
    MedBatchAddDeleteRequest(w.lock, entry);
    MedBatchAddInitMedia(w.main, media, drive);
    MedBatchAddPositionMedia(w.main, drive, 0);
    MedBatchAddVerifyMediaHeader(w.main, media, drive);
    w.unlocks();
    setRequest(w.lock, entry);
    // The origin to notify is field 2 in this request's details but field 3 in a label request's,
    // where field 1 is the label.
    notifyAtEnd(w.lock, entry != nullptr ? field(entry->details, 2) : nullptr);
    return w.start("Blank media", 1277);
}

int32_t MedBatchLabelMedia(TreeNodeO* media, TreeNodeO* drive, MedMgrRequestO* entry) {
    Working w;
    w.locks(media, drive);
    w.plan(1, 0);
    MedBatchAddRequestLock(w.lock, entry);
    MedBatchAddDeleteRequest(w.lock, entry);
    void* label = entry != nullptr ? field(entry->details, 1) : nullptr;
    MedBatchAddPositionMedia(w.main, drive, 0);
    MedBatchWriteMediaHeader(w.main, media, drive,
                             ObjCheckType(label, MEDMGR_LABEL_MAGIC) ? static_cast<MedMgrLabelO*>(label)
                                                                     : nullptr);
    // Writing the header moves the media on, so it must be positioned to 0 again before the header
    // can be read back and compared.
    MedBatchAddPositionMedia(w.main, drive, 0);
    MedBatchAddVerifyMediaHeader(w.main, media, drive);
    w.unlocks();
    setRequest(w.lock, entry);
    notifyAtEnd(w.lock, entry != nullptr ? field(entry->details, 3) : nullptr);
    return w.start("Label media", 1278);
}

// Builds the batch that hands a loaded drive to a job. A non-null readParameter selects a read,
// null a write. Returns the batch id, or 0 if the entry or either item is missing.
int32_t MedBatchAssignMediaToPlugin(TreeNodeO* media, TreeNodeO* drive, MedMgrRequestO* entry,
                                    void* readParameter) {
    MedMgrMediaRequestO* details = mediaRequestOf(entry);
    if (entry == nullptr || itemOf(media) == nullptr || itemOf(drive) == nullptr)
        return 0;
    Working w(details != nullptr ? &details->sessionId : &entry->session);
    DevMgrDataTransferO* transfer = nullptr;
    ObjCreate(&transfer, DevMgrDataTransferO, DEVMGR_DATA_TRANSFER_MAGIC, DEVMGR_DATA_TRANSFER_FORMAT,
              MemGetDefaultPoolId());
    // Working::locks is not used, because it would open the tail with "ABORT" and this batch needs
    // "END" there.
    w.bay = bayOf(drive);
    w.media = media;
    w.drive = drive;
    MedBatchAddLock(w.lock, w.bay);
    MedBatchAddLock(w.lock, drive);
    MedBatchAddLock(w.lock, media);
    MedBatchAddRequestLock(w.lock, entry);
    MedBatchAddLabel(w.tail, "END");
    w.plan(1, 0);
    if (readParameter != nullptr) {
        MedBatchAddPrepareReadTransfer(w.main, media, entry,
                                       ObjCheckType(readParameter, MEDMGR_SEGMENT_INFO_MAGIC)
                                           ? static_cast<MedMgrSegmentInfoO*>(readParameter)
                                           : nullptr,
                                       transfer);
    } else {
        hv::ScopedObject<MedMgrMediaO> known;
        bool haveRecord = isMediaItem(media) && MedUtilGetMediaData(known.out(), itemOf(media));
        // Blank or reusable media is labelled before the backup: the present header is verified
        // first, then the new one is written and verified, each step from position 0. Other media
        // goes straight to the write transfer.
        if (itemOf(media)->lMediaStatus == MEDMGR_MEDIA_BLANK || (haveRecord && known.p->Reuse)) {
            MedMgrLabelO* label = backupLabel(media, entry, haveRecord ? known.p : nullptr);
            MedBatchAddPositionMedia(w.main, drive, 0);
            MedBatchAddVerifyMediaHeader(w.main, media, drive);
            MedBatchAddPositionMedia(w.main, drive, 0);
            MedBatchWriteMediaHeader(w.main, media, drive, label);
            MedBatchAddPositionMedia(w.main, drive, 0);
            MedBatchAddVerifyMediaHeader(w.main, media, drive);
            ObjRelease(&label);
        }
        // The label follows the header steps, so a jump here prepares another write without
        // labelling the media again.
        MedBatchAddLabel(w.main, "REALLOCATE");
        MedBatchAddPrepareWriteTransfer(w.main, media, entry, drive, transfer);
    }
    // The prepare step and both assign steps hold the same transfer object, so what one step
    // stores in it reaches the next. The plug-in is assigned to the device first.
    MedBatchAddAssignPluginToDevice(w.main, drive, entry, transfer);
    MedBatchAddAssignDeviceToPlugin(w.main, drive, media, entry, transfer);
    ObjRelease(&transfer);
    MedBatchAddUnlock(w.tail, media);
    MedBatchAddUnlock(w.tail, drive);
    MedBatchAddUnlock(w.tail, w.bay);
    MedBatchAddEnd(w.tail);
    // The abort path lies behind End, so a normal run never enters it. It runs "ABORT", unlocks
    // the request, then jumps back to "END" for the media, drive and bay unlocks. A normal run
    // reaches those unlocks without the request unlock.
    MedBatchAddLabel(w.tail, "ABORT");
    MedBatchAddRequestUnlock(w.tail, entry);
    MedBatchAddJump(w.tail, "END");
    MedBatchAppendBatches(w.lock, &w.main, &w.tail);
    setRequest(w.lock, entry);
    describeBatch(w.lock, "Media Request", 1279);
    // Started with 0 so that it does not run yet: the id is needed for the screen, and the job's
    // log should show the assignment before the steps begin. MedBatchRun sets it going below.
    int32_t id = MedBatchStart(&w.lock, 0);
    PlgScreenO* screen = assignedScreen(entry, id);
    char line[1024];
    // Text beyond 1023 characters is cut off. The finished line is logged through "%s", so a
    // percent sign in a media or drive name is not taken as a format.
    snprintf(line, sizeof line, LocaleGetStaticString("%sJob has been assigned media %s in '%s'", 0),
             prefixOf(drive), describe(media).c_str(), nameOf(drive));
    LogMessageWithContext(100680, kJobMessage, details != nullptr ? &details->sessionId : &entry->session,
                          screen, "%s", line);
    ObjRelease(&screen);
    MedBatchRun(id, 1, nullptr);
    return id;
}

} /* extern "C" */
