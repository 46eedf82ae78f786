/*
 * selfixture - builders for the media selection tests: backup and restore requests, media
 * with their Media records, online drives on named machines, and a candidate tree filled
 * by routines that admit every device and media of the device tree.
 */
#ifndef HV_MEDIAMANAGER_TESTS_SELFIXTURE_H
#define HV_MEDIAMANAGER_TESTS_SELFIXTURE_H

#include "backupfilter.h"
#include "candidate.h"
#include "medfixture.h"
#include "mixedmedia.h"
#include "plugin/backstream.h"

namespace medtest {

constexpr int64_t MB = 1048576;

inline MsgAddressO* Address(const char* machine, int32_t pid = 7) {
    MsgAddressO* a = nullptr;
    ObjCreate(&a, MsgAddressO, MSG_ADDRESS_MAGIC, MSG_ADDRESS_FORMAT, MemGetDefaultPoolId());
    a->machineName = dup(machine);
    a->processId = pid;
    return a;
}

inline UniqueT Session(uint32_t job, uint32_t instance = 1) {
    UniqueT id;
    UniqueCreateSessionId(&id, job, instance, 1);
    return id;
}

/* A request and its write information; the object owns both. */
struct Request {
    MedMgrMediaRequestO* r = nullptr;
    MedMgrWriteMediaReqInfoO* w = nullptr;
    explicit Request(int32_t type = MEDMGR_REQUEST_BACKUP, bool withInfo = true) {
        ObjCreate(&r, MedMgrMediaRequestO, MEDMGR_MEDIA_REQUEST_MAGIC, MEDMGR_MEDIA_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        r->requestType = type;
        r->sessionId = Session(900);
        UniqueInvalidate(&r->streamId);
        UniqueInvalidate(&r->backupId);
        r->sender = Address("medhost");
        r->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
        if (withInfo) {
            ObjCreate(&w, MedMgrWriteMediaReqInfoO, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC,
                      MEDMGR_WRITE_MEDIA_REQ_INFO_FORMAT, MemGetDefaultPoolId());
            w->mediaChoice = 2;
            w->autoLabel = 1;
            w->reuse = 12;
            w->labelOrGroup = dup("");
            r->writeInfo = w; /* the request holds the reference */
        }
    }
    ~Request() { ObjRelease(&r); }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    void target(const char* name) {
        MemFree(&w->labelOrGroup);
        w->labelOrGroup = dup(name);
    }
    void extension(void* object) { ListPushLastItemInternal(r->extensions, &object); }
};

/* A population routine that admits everything (the routine scan's own come later). */
inline int32_t admit(TreeNodeO*, MedCandidatePopulateContext*) {
    return 1;
}

class SelTest : public MedTest {
protected:
    void SetUp() override {
        MedTest::SetUp();
        MedMgrMediaWeightingInitialize(nullptr);
        MedCandidateDriveHostListRelease();
    }
    void TearDown() override {
        ObjRelease(&tree_);
        MedCandidateDriveHostListRelease();
        MedTest::TearDown();
    }

    /* A Media record for the item; space in bytes (used -1: never scanned). */
    MedMgrMediaO* record(TreeNodeO* media, int64_t left, int64_t used, const char* group = "",
                         const char* label = nullptr) {
        MedMgrItemO* item = MedDevTreeItem(media);
        std::string own = "T" + hex(item->uMediaId).substr(56, 8);
        MedMgrMediaO* m = Media(item->uMediaId, label != nullptr ? label : own.c_str(), group);
        m->SpaceLeft = left;
        m->SpaceUsed = used;
        EXPECT_EQ(MedDbNewMedia(m), 1);
        return m; /* the caller releases */
    }
    void storeRecord(TreeNodeO* media, int64_t left, int64_t used, const char* group = "") {
        MedMgrMediaO* m = record(media, left, used, group);
        ObjRelease(&m);
    }

    /* Valid media in slot number of the library. */
    TreeNodeO* slotMedia(TreeNodeO* lib, int32_t number, int32_t status = MEDMGR_MEDIA_VALID) {
        TreeNodeO* slot = nullptr;
        EXPECT_EQ(MedDevTreeSlotNodeCreate(&slot, lib, number, 1000 + number, MEDMGR_CLASS_TAPE_MEDIA, 1, -1,
                                           3, MEDMGR_BARCODE_NONE, nullptr, 0, 0),
                  1);
        TreeNodeO* media = slot->firstChild;
        nameMedia(media);
        MedDevTreeItem(media)->lMediaStatus = status;
        MedDevTreeItem(media)->lLock = 0;
        MedDevTreeItem(slot)->lLock = 0;
        return media;
    }

    /* Media loaded into the drive. */
    TreeNodeO* driveMedia(TreeNodeO* driveNode, int32_t status = MEDMGR_MEDIA_VALID) {
        TreeNodeO* media = nullptr;
        EXPECT_EQ(MedDevTreeMediaNodeCreate(&media, driveNode, MEDMGR_CLASS_TAPE_MEDIA, -1, -1,
                                            MEDMGR_BARCODE_NONE, nullptr, 0),
                  1);
        nameMedia(media);
        MedDevTreeItem(media)->lMediaStatus = status;
        return media;
    }

    /* A media id and a name of its own: MEDIA1, MEDIA2 ... */
    void nameMedia(TreeNodeO* media) {
        MedMgrItemO* item = MedDevTreeItem(media);
        item->uMediaId = newId();
        MedUtilSetItemOwnName(item, ("MEDIA" + std::to_string(++mediaCount_)).c_str());
    }

    /* An online drive in a new bay, served from machine, of device version 3. */
    TreeNodeO* onlineDrive(TreeNodeO* lib, int32_t bayNumber, const char* machine) {
        TreeNodeO* b = bay(lib, bayNumber);
        TreeNodeO* d = drive(b, machine);
        MedMgrItemO* item = MedDevTreeItem(d);
        item->lStatus = MEDMGR_STATUS_ONLINE;
        item->lVersion = 3;
        item->lNumber = bayNumber;
        MedUtilSetItemOwnName(item, ("DRIVE" + std::to_string(bayNumber)).c_str());
        ObjRelease(&item->oAddress);
        item->oAddress = Address(machine, 100 + bayNumber);
        return d;
    }

    TreeNodeO* onlineLibrary(const char* name, ListO* options = nullptr) {
        TreeNodeO* lib = library(name, options);
        MedMgrItemO* item = MedDevTreeItem(lib);
        item->lStatus = MEDMGR_STATUS_ONLINE;
        item->lDoorState = 1;
        return lib;
    }

    /* Reset and fill the pass's tree (every device and media admitted). */
    MedCandidateRootO* populate(bool drivesOnly = false, bool mediaOnly = false) {
        if (tree_ == nullptr) {
            EXPECT_EQ(MedCandidateTreeCreate(&tree_), 1);
        }
        MedCandidateTreeReset(tree_, drivesOnly, mediaOnly);
        MedCandidateDriveHostListRebuild();
        EXPECT_EQ(MedCandidateTreePopulate(tree_, nullptr, 0, admit, admit, admit, admit, admit, admit, admit,
                                           admit, nullptr),
                  1);
        return MedCandidateTreeGetRoot(tree_);
    }

    /* One backup request answered from the tree: the chosen pair, or {null, null}. */
    std::pair<TreeNodeO*, TreeNodeO*> choose(Request& request, int32_t* weight = nullptr) {
        MedCandidateTreeGetRoot(tree_);
        MedCandidateFindDrives(tree_, nullptr, nullptr, request.r, nullptr, 0, 0, 0, -2);
        if (request.r->requestType == MEDMGR_REQUEST_BACKUP)
            MedCandidateFindSuitableBackupMediaNodes(tree_, request.r, 0);
        MedMgrDeviceMediaComboO* combo = nullptr;
        std::pair<TreeNodeO*, TreeNodeO*> out{nullptr, nullptr};
        if (MedCandidateFindCombination(&combo, tree_, request.r, 0, 1) && combo != nullptr) {
            out = {combo->oDrive, combo->oMedia};
            if (weight != nullptr)
                *weight = combo->lWeight;
        }
        ObjRelease(&combo);
        return out;
    }

    TreeO* tree_ = nullptr;
    int32_t mediaCount_ = 0;
};

} // namespace medtest

#endif
