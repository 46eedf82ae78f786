/*
 * NAME
 *      hvmedmgr_driven - the media manager with an operator's requests read from a file
 *
 * SYNOPSIS
 *      hvmedmgr_driven INSTANCE        (started by the process manager as "Media Manager")
 *
 * DESCRIPTION
 *      The real media manager (MedMgrMain of the library) for tests that drive it against
 *      the real device and changer managers while its operator services (which make the
 *      details of label, blank and scan requests) are not built. It stands in front of
 *      MedMgrReadConfig, which the main loop calls at the start of every pass, and then:
 *
 *      - queues one request for each new line of "orders" in the home, as an operator
 *        would: "label TEXT", "blank" or "scan", on the first media node of the device
 *        tree, which gets the request's lock (lines it cannot serve are noted "refused");
 *      - rewrites "medstate" in the home: a line per robot library ("changer NAME status
 *        S"), per drive ("drive NAME status S"), per media node ("media NAME status S lock
 *        L") with its record when it has one ("record LOGICALID unavailable U count C left
 *        L"), per slot ("slot N full F lock L"), then "requests N" and "batches N".
 *
 *      A test wakes the loop after writing an order with any message to process 4; the
 *      pass that queues a request does not wait for the next message before it serves the
 *      queue.
 */
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/pathwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "medbatch.h"
#include "medbatchcomposite.h"
#include "medheader.h"
#include "medmgr.h"
#include "medprops.h"
#include "medqueue.h"
#include "medutil.h"
#include "orderhook.h"
#include "plugin/tapefmt.h"

namespace {

int32_t firstNode(void* context, TreeNodeO* node) {
    *static_cast<TreeNodeO**>(context) = node;
    return 1;
}

TreeNodeO* firstMedia() {
    TreeNodeO* found = nullptr;
    TreeNodeO* media = nullptr;
    return MedDevTreeSearchMedia(&found, nullptr, firstNode, &media, MEDMGR_KIND_MEDIA) ? found : nullptr;
}

void* labelOf(const std::string& text) {
    MedMgrLabelO* l = nullptr;
    ObjCreate(&l, MedMgrLabelO, MEDMGR_LABEL_MAGIC, MEDMGR_LABEL_FORMAT, MemGetDefaultPoolId());
    l->tapeFormat = TAPE_FORMAT_CPIO;
    l->logicalId = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
    l->group = StrDuplicateIntoPool("Weekly", MemGetDefaultPoolId());
    UniqueCreate(&l->mediaId);
    return l;
}

/* order - queues the request of one line; false when it cannot be served */
bool order(const std::string& line) {
    std::istringstream in(line);
    std::string word, text;
    in >> word >> std::ws;
    std::getline(in, text);
    TreeNodeO* media = firstMedia();
    if (media == nullptr)
        return false;
    ObjIncRefCount(media);
    void* details = nullptr;
    int32_t kind = -1;
    if (word == "label") {
        MedMgrLabelRequestO* r = nullptr;
        ObjCreate(&r, MedMgrLabelRequestO, MEDMGR_LABEL_REQUEST_MAGIC, MEDMGR_LABEL_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        r->label = labelOf(text);
        r->media = media;
        details = r;
        kind = MEDMGR_RQ_LABEL;
        MedDevTreeItem(media)->lLock = MEDMGR_BATCH_LABEL_LOCK;
    } else if (word == "blank" || word == "scan") {
        MedMgrScanRequestO* r = nullptr;
        ObjCreate(&r, MedMgrScanRequestO, MEDMGR_SCAN_REQUEST_MAGIC, MEDMGR_SCAN_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        r->media = media;
        details = r;
        kind = word == "blank" ? MEDMGR_RQ_BLANK : MEDMGR_RQ_SCAN;
        MedDevTreeItem(media)->lLock = word == "blank" ? MEDMGR_BATCH_BLANK_LOCK : MEDMGR_BATCH_SCAN_LOCK;
    } else {
        ObjRelease(&media);
        return false;
    }
    int32_t added = MedMgrAddRequest(nullptr, kind, &details, 0);
    ObjRelease(&details);
    /* this pass is yet to wait for a message: it must not, the queue has work */
    TimeSetTimeoutImmediate(MedMgrNextEvent());
    return added == 1;
}

struct StateWalk {
    std::ostringstream out;
};

int32_t noteDrive(void* context, TreeNodeO* node) {
    MedMgrItemO* item = MedDevTreeItem(node);
    static_cast<StateWalk*>(context)->out << "drive " << MedUtilGetItemName(item) << " status "
                                          << item->lStatus << "\n";
    return 1;
}

int32_t noteMedia(void* context, TreeNodeO* node) {
    MedMgrItemO* item = MedDevTreeItem(node);
    std::ostringstream& out = static_cast<StateWalk*>(context)->out;
    out << "media " << MedUtilGetItemName(item) << " status " << item->lMediaStatus << " lock " << item->lLock
        << "\n";
    hv::ScopedObject<MedMgrMediaO> record;
    if (item->lKind == MEDMGR_ITEM_MEDIA && MedUtilGetMediaData(record.out(), item) && record.p != nullptr)
        out << "record " << record.p->LogicalId << " unavailable " << record.p->Unavailable << " count "
            << record.p->SegmentCount << " left " << record.p->SpaceLeft << "\n";
    return 1;
}

int32_t noteSlot(void* context, TreeNodeO* node) {
    MedMgrItemO* item = MedDevTreeItem(node);
    TreeNodeO* media = nullptr;
    static_cast<StateWalk*>(context)->out << "slot " << item->lNumber << " full "
                                          << (MedDevTreeMediaNode(&media, node, MEDMGR_KIND_MEDIA) ? 1 : 0)
                                          << " lock " << item->lLock << "\n";
    return 1;
}

int32_t noteChanger(void* context, TreeNodeO* node) {
    MedMgrItemO* item = MedDevTreeItem(node);
    static_cast<StateWalk*>(context)->out << "changer " << MedUtilGetItemName(item) << " status "
                                          << item->lStatus << "\n";
    return 1;
}

/* writeState - the state of the tree and the queue, as "medstate" */
void writeState() {
    StateWalk walk;
    MedDevTreeWalkChangers(noteChanger, &walk, MEDMGR_KIND_CHANGER);
    MedDevTreeWalkDrives(nullptr, noteDrive, &walk, MEDMGR_KIND_DRIVE);
    MedDevTreeWalkMedia(nullptr, noteMedia, &walk, MEDMGR_KIND_MEDIA);
    MedDevTreeWalkSlots(nullptr, noteSlot, &walk, MEDMGR_KIND_SLOT);
    walk.out << "requests " << (goMedMgrRequestQueue != nullptr ? goMedMgrRequestQueue->count : 0) << "\n";
    walk.out << "batches " << (MedBatchList() != nullptr ? MedBatchList()->count : 0) << "\n";
    orderhook::writeState(walk.out.str());
}

bool gKindRegistered = false;

} // namespace

extern "C" void MedMgrReadConfig(void) {
    orderhook::readConfig();
    if (!gKindRegistered) {
        ObjTemplateT* made = nullptr;
        gKindRegistered =
            ObjTemplateCreateInternal(&made, int32_t(sizeof(MedMgrLabelRequestO)), MEDMGR_LABEL_REQUEST_MAGIC,
                                      MEDMGR_LABEL_REQUEST_FORMAT, nullptr) == 1;
    }
    if (MedBatchList() == nullptr)
        return; /* not initialised yet */
    orderhook::serveOrders(order);
    writeState();
}

int main(int argc, char** argv) {
    return orderhook::run(argc, argv);
}
