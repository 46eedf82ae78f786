/*
 * scanmedium - what the media step test and the scan benchmark share: a batch run to its
 * end by the message pump, the bytes of a segment that begins with a backup's on-tape index
 * (as the plug-in lays it: the index's saveset, padding to the block, the tagged record and
 * segment list, the index), a label request, and a drive in a bay of a library.
 */
#ifndef HV_MEDMGR_TESTS_SCANMEDIUM_H
#define HV_MEDMGR_TESTS_SCANMEDIUM_H

#include <chrono>
#include <functional>
#include <string>

#include "../batch/batchnotes.h"
#include "core/memory.h"
#include "core/objserial.h"
#include "core/strbase.h"
#include "database.h"
#include "devtree.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "medbatch.h"
#include "medheader.h"
#include "plugin/ontapeindex.h"
#include "plugin/tapefmt.h"

namespace scanmedium {

/* run - the batch of the steps with a "done" and an "ABORT" tail; its outcome */
inline std::string run(const std::function<void(MedBatchO*)>& steps,
                       std::chrono::seconds deadline = std::chrono::seconds(60)) {
    batchtest::gRan.clear();
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    steps(batch);
    batchtest::note(batch, "done");
    MedBatchAddEnd(batch);
    MedBatchAddLabel(batch, "ABORT");
    batchtest::note(batch, "aborted");
    MedBatchAddEnd(batch);
    int32_t id = MedBatchStart(&batch, 1);
    if (!batchtest::pump([&] { return !MedBatchIdInUse(id); }, deadline))
        return "timed out";
    return batchtest::gRan.empty() ? "nothing" : batchtest::gRan.back();
}

inline std::string serialised(void* object) {
    std::string bytes(size_t(ObjSerializedSize(object)), '\0');
    ObjSerializeToMemorySized(object, bytes.data(), int32_t(bytes.size()));
    return bytes;
}

inline void putTagged(std::string& out, uint32_t tag, const std::string& bytes) {
    char head[8];
    hv::PutLe32(head, tag);
    hv::PutLe32(head + 4, uint32_t(bytes.size()));
    out.append(head, 8);
    out += bytes;
}

/* indexSegment - a segment that starts with the on-tape index of one backup, whose one
 * stream a session of job 40 + data wrote into segment `data` of the media; a long job name
 * makes the backup record (and so the index's header) longer */
inline std::string indexSegment(const UniqueT& mid, int32_t data, const std::string& index, int32_t block,
                                const std::string& jobName = "job") {
    UniqueT session, stream, backupId;
    UniqueCreateSessionId(&session, 40 + uint32_t(data), 1, 1);
    UniqueCreate(&stream);
    UniqueCreate(&backupId);
    hv::ScopedObject<MedMgrBackupRecordO> backup;
    ObjCreate(backup.out(), MedMgrBackupRecordO, MEDMGR_BACKUP_RECORD_MAGIC, MEDMGR_BACKUP_RECORD_FORMAT,
              MemGetDefaultPoolId());
    backup.p->backupId = backupId;
    UniqueInvalidate(&backup.p->sessionId);
    backup.p->client = StrDuplicateIntoPool("client", MemGetDefaultPoolId());
    backup.p->jobName = StrDuplicateIntoPool(jobName.c_str(), MemGetDefaultPoolId());
    hv::ScopedObject<MedMgrSegmentInfoO> segment;
    ObjCreate(segment.out(), MedMgrSegmentInfoO, MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT,
              MemGetDefaultPoolId());
    segment.p->MidId = mid;
    UniqueCreate(&segment.p->SegmentId);
    segment.p->StreamId = stream;
    segment.p->BackupId = backupId;
    segment.p->SessionId = session;
    segment.p->Length = 4096;
    segment.p->Position = data;
    segment.p->Compression = 1000;
    hv::ScopedObject<ListO> segments;
    segments.p = ListNewFromPool(MEDMGR_SEGMENT_INFO_MAGIC, MemGetDefaultPoolId());
    ListAddLastItem(segments.p, segment.p);
    hv::ScopedObject<TapeDataO> saveset, end;
    OnTapeIndexBuild(saveset.out(), end.out(), TAPE_FORMAT_CPIO, data + 1);
    std::string out(static_cast<const char*>(saveset.p->data.data), size_t(saveset.p->data.size));
    out.resize((out.size() + size_t(block) - 1) / size_t(block) * size_t(block), '\0');
    putTagged(out, ON_TAPE_INDEX_RECORD_TAG, serialised(backup.p));
    putTagged(out, ON_TAPE_INDEX_SEGMENTS_TAG, serialised(segments.p));
    char size[8];
    hv::PutLe64(size, index.size());
    out.append(size, 8);
    return out + index;
}

inline MedMgrLabelO* label(const std::string& text, const UniqueT& mid, void* statistics = nullptr) {
    MedMgrLabelO* l = nullptr;
    ObjCreate(&l, MedMgrLabelO, MEDMGR_LABEL_MAGIC, MEDMGR_LABEL_FORMAT, MemGetDefaultPoolId());
    l->tapeFormat = TAPE_FORMAT_CPIO;
    l->logicalId = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
    l->group = StrDuplicateIntoPool("Weekly", MemGetDefaultPoolId());
    l->mediaId = mid;
    if (statistics != nullptr)
        ObjIncRefCount(statistics);
    l->statistics = statistics;
    return l;
}

/* addDrive - a drive NAME served by SERVICE of this machine, in bay NUMBER of the library; of
 * device type 1 (a tape) unless another is given (6: a disk-file drive whose name is its
 * directory) */
inline TreeNodeO* addDrive(TreeNodeO* library, int32_t number, const char* name, const char* service,
                           const char* machine, ListO* options = nullptr, int32_t type = 1) {
    TreeNodeO* bay = nullptr;
    MedDevTreeBayNew(&bay, library, number, nullptr, MEDMGR_CLASS_BAY);
    DevMgrDevFdO* fd = nullptr;
    ObjCreate(&fd, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
    fd->pszName = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    fd->pszMachine = StrDuplicateIntoPool(machine, MemGetDefaultPoolId());
    fd->pszService = StrDuplicateIntoPool(service, MemGetDefaultPoolId());
    fd->lType = type;
    fd->oOptions = options;
    MedDevTreeAddDrive(bay, fd, 0);
    ObjRelease(&fd);
    return bay->lastChild;
}

/* library - a robot library "lib" with its bays and slots groups */
inline TreeNodeO* library(const char* machine) {
    DevMgrDevFdO* fd = nullptr;
    ObjCreate(&fd, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
    fd->pszName = StrDuplicateIntoPool("lib", MemGetDefaultPoolId());
    fd->pszMachine = StrDuplicateIntoPool(machine, MemGetDefaultPoolId());
    fd->pszService = StrDuplicateIntoPool("Changer Manager", MemGetDefaultPoolId());
    fd->lType = 5;
    TreeNodeO* lib = nullptr;
    MedDevTreeChangerNew(&lib, fd, "lib", MEDMGR_CLASS_TAPE_MEDIA);
    ObjRelease(&fd);
    MedDevTreeBaysGroupNew(lib);
    MedDevTreeSlotsGroupNew(lib);
    return lib;
}

} // namespace scanmedium

#endif
