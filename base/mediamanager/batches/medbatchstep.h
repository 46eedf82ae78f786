/*
 * NAME
 *      medbatchstep - what the header, device, drive and scan steps of batches share: reading
 *      their data slots, their log records, the node checks and the requests to a drive's manager
 *
 * SYNOPSIS
 *      void* medstep::slot(argument, 1, TREENODE_MAGIC);
 *      medstep::record(batch, id, level, withTrace, format, ...);
 *      bool  medstep::present(batch, node, id, "Lost drive node from internal tree");
 *      bool  medstep::send(batch, drive, type, body);
 *
 * DESCRIPTION
 *      A private header of the media manager library. Records are written through the log
 *      daemon with the batch's session and, when asked, the last device trace as context;
 *      every record is traced with its log id too. Texts go through the locale catalogue.
 */
#ifndef HV_MEDIAMANAGER_MEDBATCHSTEP_H
#define HV_MEDIAMANAGER_MEDBATCHSTEP_H

#include <stdarg.h>
#include <stdio.h>

#include <string>

#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/strbase.h"
#include "core/objwrappers.h"
#include "devtree.h"
#include "medbatch.h"
#include "medutil.h"
#include "messages/msgdevmgr.h"

namespace medstep {

/* Log levels of the records. */
constexpr int32_t kBackground = 16, kInformation = 32, kWarning = 80, kError = 96;

inline MedBatchDataO* dataOf(void* argument) {
    return ObjCheckType(argument, MEDMGR_BATCH_DATA_MAGIC) ? static_cast<MedBatchDataO*>(argument) : nullptr;
}

/* slot - the object of the slot when it is of the kind; a wrong one is reported, an empty
 * slot is null */
inline void* slot(void* argument, int32_t number, uint32_t kind) {
    MedBatchDataO* data = dataOf(argument);
    if (data == nullptr || data->Slot[number - 1] == nullptr)
        return nullptr;
    if (!ObjCheckType(data->Slot[number - 1], kind)) {
        MedBatchDataBadArgument(data, number, kind);
        return nullptr;
    }
    return data->Slot[number - 1];
}

inline TreeNodeO* node(void* argument, int32_t number) {
    return static_cast<TreeNodeO*>(slot(argument, number, TREENODE_MAGIC));
}

/* logFlag - the OBJ_BOOLEAN of the slot; TRUE when there is none */
inline bool logFlag(void* argument, int32_t number) {
    void* flag = slot(argument, number, OBJ_BOOLEAN_MAGIC);
    return flag == nullptr || static_cast<ObjBooleanO*>(flag)->value != 0;
}

inline MedMgrItemO* itemOf(TreeNodeO* node) {
    return node != nullptr ? MedDevTreeItem(node) : nullptr;
}

inline const char* nameOf(TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    return item != nullptr ? MedUtilGetItemName(item) : "";
}

inline const char* prefixOf(TreeNodeO* node) {
    const char* prefix = node != nullptr ? MedUtilChangerPrefix(node) : nullptr;
    return prefix != nullptr ? prefix : "";
}

inline std::string describe(TreeNodeO* media) {
    MedMgrItemO* item = itemOf(media);
    const char* text = item != nullptr ? MedUtilDescribeMediaItem(item) : nullptr;
    return text != nullptr ? text : "";
}

inline const char* text(const char* english) {
    return LocaleGetStaticString(english, 0);
}

/* record - a step's log record; failures carry the last device trace as context */
inline void record(MedBatchO* batch, int32_t id, int32_t level, bool withTrace, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
inline void record(MedBatchO* batch, int32_t id, int32_t level, bool withTrace, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char line[1024];
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    LogMessageWithContext(id, level, &batch->SessionId, withTrace ? MedBatchLastDeviceTrace() : nullptr, "%s",
                          line);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Log %ld: %s", long(id), line);
}

/* present - the node is still in the device tree; otherwise its lost record is logged */
inline bool present(MedBatchO* batch, TreeNodeO* node, int32_t id, const char* lost) {
    if (node != nullptr && itemOf(node) != nullptr && MedBatchNodeInTree(node))
        return true;
    record(batch, id, kError, false, "%s", text(lost));
    return false;
}

inline void setText(TreeNodeO* node, const char* english, int32_t locale) {
    MedUtilSetItemText(itemOf(node), english != nullptr ? LocaleGetStaticString(english, locale) : nullptr);
}

inline MsgAddressO* managerOf(TreeNodeO* drive) {
    MedMgrItemO* item = itemOf(drive);
    return item != nullptr && ObjCheckType(item->oAddress, MSG_ADDRESS_MAGIC)
               ? static_cast<MsgAddressO*>(item->oAddress)
               : nullptr;
}

/* send - the request with the batch's header to the drive's manager */
inline bool send(MedBatchO* batch, TreeNodeO* drive, int32_t type, void* body) {
    MsgAddressO* to = managerOf(drive);
    return to != nullptr && MedBatchSendDeviceRequest(to, type, batch->Id, &batch->SessionId, body) == 1;
}

inline DevMgrDevFdO* devFdOf(TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    return item != nullptr && ObjCheckType(item->oDevFd, DEVMGR_DEVFD_MAGIC)
               ? static_cast<DevMgrDevFdO*>(item->oDevFd)
               : nullptr;
}

inline int32_t driveMediaClass(TreeNodeO* drive) {
    int32_t mediaClass = 0;
    MedUtilGetDriveMediaType(&mediaClass, devFdOf(drive));
    return mediaClass;
}

/* addStep - appends a step whose slots hold the objects, each with a new reference */
inline void addStep(MedBatchO* batch, MedBatchDoT doStep, MedBatchReturnT returnStep, const char* name,
                    int32_t locale, std::initializer_list<void*> objects) {
    MedBatchDataO* data = MedBatchDataNew();
    if (data != nullptr) {
        int i = 0;
        for (void* object : objects) {
            if (object != nullptr)
                ObjIncRefCount(object);
            data->Slot[i++] = object;
        }
    }
    MedBatchAddStep(batch, reinterpret_cast<void**>(&data), doStep, returnStep,
                    LocaleGetStaticString(name, locale));
}

/* raise - an auditor event of class "Media", traced with its text */
void raise(const char* name, const char* message);

/* markBad - the one way media is marked bad: the auditor hears it, the item shows "BAD" */
void markBad(TreeNodeO* media);

/* setNativeCapacity - records the bytes the medium holds when written from its start */
void setNativeCapacity(MedMgrMediaO* record, int64_t bytes);

/* bayCleaned - the bay's cleaning statistics once its drive cleaned itself; the tree is saved */
void bayCleaned(TreeNodeO* drive);

/* describeBatch - the batch's description, a catalogue text */
inline void describeBatch(MedBatchO* batch, const char* english, int32_t locale) {
    char* copy = StrDuplicateIntoPool(LocaleGetStaticString(english, locale), MemGetDefaultPoolId());
    MemFree(&batch->Description);
    batch->Description = copy;
}

/* notifyAtEnd - a MEDMGR_NOTIFY_ORIGIN becomes the batch's end notification; others are ignored */
inline void notifyAtEnd(MedBatchO* batch, void* notify) {
    if (!ObjCheckType(notify, MEDMGR_NOTIFY_ORIGIN_MAGIC))
        return;
    ObjRelease(&batch->EndNotify);
    ObjIncRefCount(notify);
    batch->EndNotify = notify;
}

} // namespace medstep

#endif
