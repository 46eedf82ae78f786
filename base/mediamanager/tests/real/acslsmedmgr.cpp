/*
 * NAME
 *      hvmedmgr_acsls - the media manager with an operator's orders for an ACSLS library
 *
 * SYNOPSIS
 *      hvmedmgr_acsls INSTANCE         (started by the process manager as "Media Manager")
 *
 * DESCRIPTION
 *      The real media manager (MedMgrMain of the library) for tests that drive an ACSLS
 *      library through its silo's changer manager while the operator services are not built.
 *
 *      In front of MedMgrLoadSystemState it reads the AllocatedMedia table into the ACSLS
 *      libraries' volume maps (MedMgrAcslsLoadVolumeMaps) after the tree is loaded, as the
 *      start-up does.
 *
 *      In front of MedMgrReadConfig, which the main loop calls at the start of every pass:
 *      - starts one batch for each new line of "orders" in the home: "load BARCODE" loads
 *        the volume into the first drive of the library (MedBatchLoadDrive), "unload" forces
 *        the first drive's media out (MedBatchForceUnload), "blank BARCODE" queues a blank
 *        request of the volume as the operator services would (its media locked for the
 *        blank, no requester); lines it cannot serve are noted in "orders.refused";
 *      - rewrites "medstate" in the home: "changer NAME status S" per library; per slot that
 *        holds media "slot BARCODE state B lock L media M" (M the media status); per bay "bay N
 *        barcode X state B lock L probe P" (P: seconds from now to the bay's next probe, 0 when
 *        it is not backing off); per drive "drive NAME status S media M" (M the barcode, "-"
 *        for none); "pending N" (the library's volumes of unknown place); a line "diagnosis
 *        TEXT" per reason a drive search of the library gives (MedUtilFindCandidateDevices);
 *        then "requests N" (the media request queue) and "batches N".
 *
 *      A test wakes the loop after writing an order with any message to process 4.
 */
#include <dlfcn.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "medacsls.h"
#include "medbatch.h"
#include "medbatchcomposite.h"
#include "mediadiagnose.h"
#include "medmgr.h"
#include "medqueue.h"
#include "medutil.h"
#include "orderhook.h"

namespace {

int32_t firstOf(void* context, TreeNodeO* node) {
    auto** found = static_cast<TreeNodeO**>(context);
    if (*found == nullptr)
        *found = node;
    return 1;
}

TreeNodeO* library() {
    TreeNodeO* found = nullptr;
    MedDevTreeWalkChangers(firstOf, &found, MEDMGR_KIND_ACSLS);
    return found;
}

TreeNodeO* firstDrive() {
    TreeNodeO* found = nullptr;
    if (TreeNodeO* lib = library())
        MedDevTreeWalkDrives(lib, firstOf, &found, MEDMGR_MASK_DRIVES);
    return found;
}

bool order(const std::string& line) {
    std::istringstream in(line);
    std::string word, barcode;
    in >> word >> barcode;
    TreeNodeO* drive = firstDrive();
    if (drive == nullptr)
        return false;
    if (word == "load") {
        TreeNodeO* media = nullptr;
        if (MedUtilFindMediaNodeByVolumeId(&media, library(), barcode.c_str()) != 1 || media == nullptr)
            return false;
        return MedBatchLoadDrive(media, drive) != 0;
    }
    if (word == "unload")
        return MedBatchForceUnload(drive) != 0;
    if (word == "blank") {
        /* queued as the operator services queue it: the media locked for the blank first */
        TreeNodeO* media = nullptr;
        if (MedUtilFindMediaNodeByVolumeId(&media, library(), barcode.c_str()) != 1 || media == nullptr)
            return false;
        MedMgrScanRequestO* r = nullptr;
        ObjCreate(&r, MedMgrScanRequestO, MEDMGR_SCAN_REQUEST_MAGIC, MEDMGR_SCAN_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        ObjIncRefCount(media);
        r->media = media;
        MedDevTreeItem(media)->lLock = MEDMGR_BATCH_BLANK_LOCK;
        void* details = r;
        int32_t added = MedMgrAddRequest(nullptr, MEDMGR_RQ_BLANK, &details, 0);
        ObjRelease(&details);
        return added == 1;
    }
    return false;
}

const char* text(const char* s) {
    return s != nullptr && s[0] != '\0' ? s : "-";
}

int32_t noteChanger(void* context, TreeNodeO* node) {
    MedMgrItemO* item = MedDevTreeItem(node);
    *static_cast<std::ostringstream*>(context)
        << "changer " << MedUtilGetItemName(item) << " status " << item->lStatus << "\n";
    return 1;
}

int32_t noteSlot(void* context, TreeNodeO* node) {
    TreeNodeO* media = nullptr;
    if (MedDevTreeMediaNode(&media, node, MEDMGR_MASK_MEDIA) != 1 || media == nullptr)
        return 1;
    MedMgrItemO* m = MedDevTreeItem(media);
    *static_cast<std::ostringstream*>(context)
        << "slot " << text(m->pszBarcode) << " state " << m->lBarcodeState << " lock "
        << MedDevTreeItem(node)->lLock << " media " << m->lMediaStatus << "\n";
    return 1;
}

int32_t noteBay(void* context, TreeNodeO* node) {
    MedMgrItemO* b = MedDevTreeItem(node);
    int32_t ahead = b->lLastProbe - MedUtilTimeNow();
    *static_cast<std::ostringstream*>(context)
        << "bay " << b->lNumber << " barcode " << text(b->pszBarcode) << " state " << b->lBarcodeState
        << " lock " << b->lLock << " probe " << (ahead > 0 ? ahead : 0) << "\n";
    return 1;
}

int32_t noteDrive(void* context, TreeNodeO* node) {
    MedMgrItemO* d = MedDevTreeItem(node);
    TreeNodeO* media = nullptr;
    const char* barcode = MedDevTreeMediaNode(&media, node, MEDMGR_MASK_MEDIA) == 1 && media != nullptr
                              ? MedDevTreeItem(media)->pszBarcode
                              : nullptr;
    *static_cast<std::ostringstream*>(context) << "drive " << MedUtilGetItemName(d) << " status "
                                               << d->lStatus << " media " << text(barcode) << "\n";
    return 1;
}

/* writeState - the state of the tree and the library, as "medstate" */
void writeState() {
    std::ostringstream out;
    MedDevTreeWalkChangers(noteChanger, &out, MEDMGR_MASK_CHANGERS);
    if (TreeNodeO* lib = library()) {
        MedDevTreeWalkSlots(lib, noteSlot, &out, MEDMGR_MASK_SLOTS);
        MedDevTreeWalkBays(lib, noteBay, &out);
        MedDevTreeWalkDrives(lib, noteDrive, &out, MEDMGR_MASK_DRIVES);
        ListO* pending = MedDevTreeItem(lib)->oPendingVolumes;
        out << "pending " << (pending != nullptr ? pending->count : 0) << "\n";
        hv::ScopedObject<ListO> reasons(ListNewFromPool(0, MemGetDefaultPoolId()));
        hv::ScopedObject<ListO> usable;
        MedUtilFindCandidateDevices(usable.out(), lib, nullptr, reasons.p, nullptr, nullptr, 0, 0, 0);
        for (ListNodeO* n = reasons.p->first; n != nullptr; n = n->next)
            if (const char* reason = ObjGetString(n->item))
                out << "diagnosis " << reason << "\n";
    }
    out << "requests " << (goMedMgrRequestQueue != nullptr ? goMedMgrRequestQueue->count : 0) << "\n";
    out << "batches " << (MedBatchList() != nullptr ? MedBatchList()->count : 0) << "\n";
    orderhook::writeState(out.str());
}

} // namespace

extern "C" int32_t MedMgrLoadSystemState(void) {
    using Real = int32_t (*)(void);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "MedMgrLoadSystemState"));
    int32_t loaded = real != nullptr ? real() : 0;
    if (loaded == 1)
        MedMgrAcslsLoadVolumeMaps();
    return loaded;
}

extern "C" void MedMgrReadConfig(void) {
    orderhook::readConfig();
    if (MedBatchList() == nullptr)
        return; /* not initialised yet */
    /* after an order this pass, yet to wait for a message, must not: a batch may have started */
    orderhook::serveOrders([](const std::string& line) {
        bool started = order(line);
        TimeSetTimeoutImmediate(MedMgrNextEvent());
        return started;
    });
    writeState();
}

int main(int argc, char** argv) {
    return orderhook::run(argc, argv);
}
