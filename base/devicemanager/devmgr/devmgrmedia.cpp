/*
 * devmgrmedia - the handlers of the media requests (open, load, unload, close, headers,
 * init, check, positions, read block, end segment) and of the small control messages
 * around a transfer (abort, reset stream offset, connection close, job manager exiting,
 * end-of-media warning reply, generated test errors).
 *
 * Each request handler checks the state it needs, calls the active driver table and
 * answers once through DevMgrSendManagerMsg; a wrong state never changes the state. A
 * driver operation that is absent counts as failed (257), so a request that arrives
 * before the drive is set up is answered, never crashed on.
 *
 * Headers are refused while a transfer runs or waits for its plug-in ("Device is busy"):
 * a label written under a running transfer would destroy the data being written. A label
 * starts the medium over, so a drive that a header read left inside the first segment, where
 * the block size cannot change, is returned to the medium's start before the size is set.
 */
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "core/cfg.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "devmgr.h"
#include "devmgrint.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

// Carries out the media manager's requests by calling the active driver table and reporting the
// outcome through DevMgrSendManagerMsg. Open takes the process from idle to open idle and close
// takes it back; load, unload, position, read block and end segment reach the drive only in open
// idle. Load, position and the header handlers also reset fields of gtTransferContext, the record
// that a later transfer works from, so a change to one of those resets affects more than the
// reply. The control message handlers at the end mainly set or clear flags in the two shared
// contexts, and their return value tells the message loop how to go on.
HV_TRACE_MODULE("DEVMGR")

using namespace devmgr;

namespace {

// Used by the plain open only; an open with a position tries once.
constexpr int32_t kOpenAttempts = 3;
constexpr int32_t kDefaultBlockSize = 32768;
// Lower limit of the header buffer, whatever block size is configured.
constexpr int32_t kSmallestHeaderBuffer = 4096;
// Upper limit for sizes that come from an option, a drive or a request, checked before memory is
// allocated for them.
constexpr int32_t kLargestBlock = 64 * 1024 * 1024;
// Stands in when the driver cannot tell the length. The reserve subtracted from it is never
// negative, so the result cannot overflow.
constexpr int64_t kUnknownMediaLength = INT64_MAX;

/* drv - calls an operation of the active driver table; an empty entry fails with 257 */
/* serialIn - the "Value" of [Device:Serial Number] in an option list, or "" */
std::string serialIn(ListO* options) {
    // The text is copied into a std::string so that the allocated buffer can be freed here. A
    // missing option and an empty one both come back as "", which the serial check treats as
    // unknown.
    char* value = nullptr;
    StnzOptionGetString(&value, options, "Device", "Serial Number", "");
    std::string serial = value != nullptr ? value : "";
    if (value != nullptr)
        MemFreeInternal(reinterpret_cast<void**>(&value));
    return serial;
}

// Waiting for the plug-in counts as busy too: the transfer is already assigned, although no data
// moves yet.
bool busyTransferring() {
    return gtDevMgr.state == DEVMGR_STATE_DATA_TRANSFER ||
           gtDevMgr.state == DEVMGR_STATE_DATA_TRANSFER_PENDING;
}

const char* boolText(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

// Seconds since the epoch, narrowed to the 32-bit time fields of the transfer context.
int32_t now() {
    return int32_t(time(nullptr));
}

/* openDevice - the open attempts with the serial check; the result and, when checking,
 * the identification list the driver filled */
int32_t openDevice(int32_t attempts, ListO** identification) {
    // The check is off unless the device's options turn it on. When it is off, the driver gets a
    // null list and a failed open is reported without one.
    int32_t check = optionBoolean("Scsi Tape", "Check Serial Number", 0);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                check ? "Check the serial number" : "Do not heck the serial number");
    *identification = check ? ListNewFromPool(0, MemGetDefaultPoolId()) : nullptr;
    // An open is accepted from idle only, so a second open fails without touching the drive. The
    // list is made before this test, so the caller has to release it on the failure paths as well.
    if (gtDevMgr.state != DEVMGR_STATE_IDLE || gtDevMgr.driver.OpenDevice == nullptr)
        return DEV_FAILED;
    int32_t result = DEV_FAILED;
    // The pause comes before each retry and not after the last failure: three attempts sleep
    // twice, 4 seconds at most, and a single attempt does not sleep. The process handles no other
    // message during the pause.
    for (int32_t attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            sleep(2);
        result = gtDevMgr.driver.OpenDevice(gtDevMgr.device, *identification);
        if (result == DEV_SUCCESS)
            break;
    }
    if (result != DEV_SUCCESS || !check)
        return result;
    // The drive is open at this point but may be a different one. On a mismatch it is closed
    // again, so that the drive agrees with the state, which is still idle. The result of that
    // close is dropped because the changed serial number is what the caller must hear about; the
    // check sets status whenever it returns 0.
    int32_t status = DEV_SUCCESS;
    if (!DevMgrCheckSerialNumber(&status, *identification)) {
        if (gtDevMgr.driver.CloseDevice != nullptr)
            gtDevMgr.driver.CloseDevice(gtDevMgr.device);
        return status;
    }
    return DEV_SUCCESS;
}

// Sends the reply for both kinds of open. Only success changes the state. A failure also carries
// the identification list, so the receiver can see what the drive reported about itself; the list
// is null when the serial check is off.
void answerOpen(int32_t result, ListO* identification) {
    if (result == DEV_SUCCESS) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Open device SUCCESS");
        DevMgrSendManagerMsg(DEVMGR_OPEN_DEVICE_RETURN_MSG, DEV_SUCCESS, "", nullptr, 0);
        gtDevMgr.state = DEVMGR_STATE_OPEN_IDLE;
    } else {
        DevMgrSendManagerMsg(DEVMGR_OPEN_DEVICE_RETURN_MSG, result, "Failed to open", identification, 1);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Open device FAILED");
    }
}

// Returns a new object that the caller must release, or null if none could be made. It is marked
// valid only when both the position and the block size were obtained; if the first query fails,
// the second is not made.
DevMgrPositionO* currentPosition() {
    auto* position = newObject<DevMgrPositionO>(DEVMGR_POSITION_MAGIC, DEVMGR_POSITION_FORMAT);
    if (position == nullptr)
        return nullptr;
    if (drv(&DevDriverOps::GetPosition, &position->segment, &position->block) == DEV_SUCCESS &&
        drv(&DevDriverOps::GetBlockSize, &position->blockSize) == DEV_SUCCESS)
        position->valid = 1;
    return position;
}

bool isInteger(const void* body) {
    return body != nullptr && ObjCheckType(body, OBJ_INTEGER_MAGIC);
}

// Signed and unsigned 64-bit bodies are both accepted, so the caller has to find out which one it
// has before reading the value.
bool isInt64(const void* body) {
    return body != nullptr && (ObjCheckType(body, OBJ_INT64_MAGIC) || ObjCheckType(body, OBJ_UINT64_MAGIC));
}

/* generateError - a test flag set from a boolean body, only when devmgr.cfg allows */
int32_t generateError(MsgMessageO* message, int32_t* flag) {
    // Requests from other processes are dropped before the configuration is looked at.
    if (!DevMgrFromManager(message))
        return eMsgWaitResultHandled;
    // The default is 0, so without the configuration entry the message has no effect. Where it is
    // allowed, a true body raises the flag and a false body lowers it again.
    int32_t allowed = 0;
    CfgGetBoolean(&allowed, "devmgr.cfg", "Test", "Allow Generated Errors", 0);
    if (allowed && message->body != nullptr && ObjCheckType(message->body, OBJ_BOOLEAN_MAGIC))
        *flag = ObjGetBoolean(message->body) != 0;
    return eMsgWaitResultHandled;
}

/* transferCompleteAborted - what the media manager is told when a transfer that never got
 * its plug-in connection is given up */
void sendPendingAborted(const char* text) {
    auto* complete = newObject<DevMgrDataTransferCompleteO>(DEVMGR_DATA_TRANSFER_COMPLETE_MAGIC,
                                                            DEVMGR_DATA_TRANSFER_COMPLETE_FORMAT);
    if (complete == nullptr)
        return;
    // No connection was ever made, so there is no count to give; -1 cannot be mistaken for a
    // transfer that moved 0 bytes.
    complete->bytes = -1;
    complete->flag1 = 0; /* hardware error */
    complete->flag2 = 1; /* aborted */
    DevMgrSendManagerMsg(DEVMGR_DATA_TRANSFER_COMPLETE_MSG, DEV_FAILED, text, complete, 0);
    ObjRelease(&complete);
}

} // namespace

/* ---- Shared helpers ---- */

int32_t DevMgrMediaKind(void) {
    // Despite its name, IsWorm returns a media kind code and not a yes or no, so compare it with a
    // DEV_MEDIA_KIND constant instead of testing it for nonzero. A driver without the operation
    // reports the default kind.
    return gtDevMgr.driver.IsWorm != nullptr ? gtDevMgr.driver.IsWorm(gtDevMgr.device)
                                             : DEV_MEDIA_KIND_DEFAULT;
}

// Returns 1 when the drive is acceptable and 0 when its serial number differs. Only two known,
// different numbers count as a mismatch: with "A1" configured, a drive reporting nothing or "A1"
// passes, while "B2" is logged, sets status to DEV_SERIAL_CHANGED and returns 0. On a pass, status
// is left as it was.
int32_t DevMgrCheckSerialNumber(int32_t* status, ListO* identification) {
    std::string configured = serialIn(deviceOptions());
    if (configured.empty())
        return 1;
    std::string reported = serialIn(identification);
    if (reported.empty() || reported == configured)
        return 1;
    if (status != nullptr)
        *status = DEV_SERIAL_CHANGED;
    // The device and its strings may be null, and a null pointer must not reach a %s in the log
    // text.
    const DevMgrDevFdO* d = gtDevMgr.device;
    LogMessage(100567, 96, &gtDevMgr.jobUnique, "%s %s: has changed serial number from '%s' to '%s'",
               d != nullptr && d->pszMachine != nullptr ? d->pszMachine : "",
               d != nullptr && d->pszName != nullptr ? d->pszName : "", configured.c_str(), reported.c_str());
    return 0;
}

/* ---- Request handlers ---- */

int32_t DevMgrProcessOpen(void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Open Request (BEGIN)");
    ListO* identification = nullptr;
    int32_t result = openDevice(kOpenAttempts, &identification);
    if (result == DEV_SUCCESS) {
        // The object left by an earlier open is released before the hook fills the slot again;
        // otherwise its reference would be lost.
        ObjRelease(&gtDevMgr.ndmpDevice);
        DevMgrVariantGetNdmpDevice(&gtDevMgr.ndmpDevice);
    }
    answerOpen(result, identification);
    ObjRelease(&identification);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Open Request (END)");
    return eMsgWaitResultHandled;
}

// Opens the drive with a single attempt and then puts it back where the body says. The body is the
// kind of object a close reply carries, so a position saved at close can be handed back here.
// Without a valid position this is a plain open. The reply reports the open alone, not the outcome
// of the positioning.
int32_t DevMgrVariantOpenWithPosition(void* body) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Open With Position Request (BEGIN)");
    ListO* identification = nullptr;
    int32_t result = openDevice(1, &identification);
    if (result == DEV_SUCCESS && body != nullptr && ObjCheckType(body, DEVMGR_POSITION_MAGIC)) {
        auto* position = static_cast<DevMgrPositionO*>(body);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "oPosition bValid %s Segment %ld block %ld size %ld",
                    boolText(position->valid), long(position->segment), long(position->block),
                    long(position->blockSize));
        if (position->valid) {
            // The block size is set before the position, because a drive standing inside a segment
            // may refuse to change it, the case writeHeader has to work around.
            drv(&DevDriverOps::SetBlockSize, position->blockSize);
            drv(&DevDriverOps::SetPosition, position->segment, position->block, 1);
        }
    }
    answerOpen(result, identification);
    ObjRelease(&identification);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Open With Position Request (END)");
    return eMsgWaitResultHandled;
}

int32_t DevMgrProcessLoad(void* body) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Load Request (BEGIN)");
    int32_t result = DEV_FAILED;
    // In any other state the driver is not called, and the preset DEV_FAILED becomes the reply.
    if (gtDevMgr.state == DEVMGR_STATE_OPEN_IDLE)
        result = drv(&DevDriverOps::LoadMedia, body);
    // A blank medium counts as loaded. DEV_BLANK_MEDIA from the driver turns into a reply with
    // DEV_SUCCESS whose blank field is set, so the receiver has to look at that field and not at
    // the status.
    if (gtDevMgr.state == DEVMGR_STATE_OPEN_IDLE && (result == DEV_SUCCESS || result == DEV_BLANK_MEDIA)) {
        // The flag describes the previous medium and must not carry over to the one just loaded.
        gtTransferContext.bAtEndOfMedia = 0;
        auto* loaded = newObject<DevMgrLoadMediaResultO>(DEVMGR_LOAD_MEDIA_RESULT_MAGIC,
                                                         DEVMGR_LOAD_MEDIA_RESULT_FORMAT);
        if (loaded != nullptr) {
            loaded->mediaKind = DevMgrMediaKind();
            loaded->blank = result == DEV_BLANK_MEDIA;
        }
        DevMgrSendManagerMsg(DEVMGR_LOAD_MEDIA_RETURN_MSG, DEV_SUCCESS, "", loaded, 0);
        ObjRelease(&loaded);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Loaded device successfully");
    } else {
        DevMgrSendManagerMsg(DEVMGR_LOAD_MEDIA_RETURN_MSG, result, "Failed to load", nullptr, 1);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to load device");
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Load Request (END)");
    return eMsgWaitResultHandled;
}

int32_t DevMgrProcessUnload(void* body) {
    if (body == nullptr || !ObjCheckType(body, OBJ_BOOLEAN_MAGIC)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unload was not given a boolean");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Unload Request (BEGIN)");
    int32_t result = DEV_FAILED;
    // The boolean is the driver's eject argument. Unloading leaves the state at open idle: the
    // medium goes but the drive stays open, so another load can follow without a new open.
    if (gtDevMgr.state == DEVMGR_STATE_OPEN_IDLE)
        result = drv(&DevDriverOps::UnloadMedia, ObjGetBoolean(body));
    if (result == DEV_SUCCESS) {
        DevMgrSendManagerMsg(DEVMGR_UNLOAD_MEDIA_RETURN_MSG, DEV_SUCCESS, "", nullptr, 0);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unload device SUCCESS");
    } else {
        DevMgrSendManagerMsg(DEVMGR_UNLOAD_MEDIA_RETURN_MSG, result, "Failed to unload", nullptr, 1);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unload device FAILED");
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Unload Request (END)");
    return eMsgWaitResultHandled;
}

int32_t DevMgrProcessClose(void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Close Request (BEGIN)");
    // Closing a drive that is not open succeeds, so a repeated close does no harm. The position
    // object in that reply is new and is not marked valid.
    if (gtDevMgr.state == DEVMGR_STATE_IDLE) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device idle no position");
        auto* position = newObject<DevMgrPositionO>(DEVMGR_POSITION_MAGIC, DEVMGR_POSITION_FORMAT);
        DevMgrSendManagerMsg(DEVMGR_CLOSE_DEVICE_RETURN_MSG, DEV_SUCCESS, "", position, 0);
        ObjRelease(&position);
    } else if (gtDevMgr.state == DEVMGR_STATE_OPEN_IDLE) {
        // The position has to be read before CloseDevice, while the drive can still be asked. It
        // goes out with the successful reply for use in a later open with position.
        DevMgrPositionO* position = currentPosition();
        if (position != nullptr && position->valid)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device at %ld:%ld size %ld", long(position->segment),
                        long(position->block), long(position->blockSize));
        else
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to get current position");
        // Called directly and not through drv, because a missing CloseDevice means there is
        // nothing to close and counts as success, where drv would return DEV_FAILED.
        int32_t result = gtDevMgr.driver.CloseDevice != nullptr ? gtDevMgr.driver.CloseDevice(gtDevMgr.device)
                                                                : DEV_SUCCESS;
        if (result == DEV_SUCCESS) {
            DevMgrSendManagerMsg(DEVMGR_CLOSE_DEVICE_RETURN_MSG, DEV_SUCCESS, "", position, 0);
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Close device succeeded");
            // The state and the job's log context are given up only after a successful close.
            // After a failure both stay as they were, and the close can be requested again.
            gtDevMgr.state = DEVMGR_STATE_IDLE;
            UniqueInvalidate(&gtDevMgr.jobUnique);
        } else {
            DevMgrSendManagerMsg(DEVMGR_CLOSE_DEVICE_RETURN_MSG, result, "Failed to close", nullptr, 1);
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to close device");
        }
        ObjRelease(&position);
    } else {
        DevMgrSendManagerMsg(DEVMGR_CLOSE_DEVICE_RETURN_MSG, DEV_FAILED, "Invalid state to close", nullptr,
                             1);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Close Request (END)");
    return eMsgWaitResultHandled;
}

int32_t DevMgrProcessReadHeader(void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Read Header Request (BEGIN)");
    if (busyTransferring()) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "We werent ready for that request");
        DevMgrSendManagerMsg(DEVMGR_READ_HEADER_RETURN_MSG, DEV_FAILED, "Device is busy", nullptr, 1);
        return eMsgWaitResultHandled;
    }
    auto* header = newObject<DevMgrHeaderO>(DEVMGR_HEADER_MAGIC, DEVMGR_HEADER_FORMAT);
    // The buffer follows the configured block size within fixed limits: 512 becomes 4096, 32768
    // stays, and anything above 64 MiB is cut to 64 MiB.
    int32_t size = optionInteger("Device", "Block Size", kDefaultBlockSize);
    if (size < kSmallestHeaderBuffer)
        size = kSmallestHeaderBuffer;
    if (size > kLargestBlock)
        size = kLargestBlock;
    std::string buffer(size_t(size), '\0');
    int32_t length = 0;
    auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
    int32_t result = drv(&DevDriverOps::ReadHeader, bytes, size, &length);
    // A drive without short reads cannot deliver a block larger than the buffer, but the driver
    // reports the real length. With a 32768 byte buffer and a reported 65536, the buffer grows to
    // 65536, the medium goes back to segment 0 and the header is read again. The upper limit keeps
    // a wild length from forcing a huge allocation.
    if (!optionBoolean("Device", "Supports Short Reads", 1) && length > size && length <= kLargestBlock) {
        size = length;
        buffer.assign(size_t(size), '\0');
        bytes = reinterpret_cast<uint8_t*>(buffer.data());
        gtTransferContext.bAtEndOfMedia = 0;
        if (drv(&DevDriverOps::PositionSegment, 0) == DEV_SUCCESS)
            result = drv(&DevDriverOps::ReadHeader, bytes, size, &length);
    }
    if (header != nullptr) {
        // These fields are filled even when the read failed, because the failure reply carries the
        // header object too. If the driver cannot tell about write protection, on stays 0 and the
        // medium is reported as writable.
        int32_t on = 0;
        drv(&DevDriverOps::IsWriteProtected, &on);
        header->writeProtected = on != 0;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media is Write Protected = %s",
                    boolText(header->writeProtected));
        char* media = nullptr;
        if (drv(&DevDriverOps::GetMediaString, &media) == DEV_SUCCESS && media != nullptr)
            header->mediaString = media;
        header->lengthRead = length;
        if (result == DEV_SUCCESS) {
            // Only a length inside the buffer shortens the copy. In a buffer of 32768, a length of
            // 1024 keeps 1024 bytes, while 0 or 40000 keeps 32768, so the copy never runs past the
            // end.
            int32_t kept = length > 0 && length < size ? length : size;
            header->data.data = MemAllocateFromPool(kept, MemGetDefaultPoolId());
            if (header->data.data != nullptr) {
                memcpy(header->data.data, bytes, size_t(kept));
                header->data.size = kept;
            }
        }
    }
    if (result == DEV_SUCCESS) {
        DevMgrSendManagerMsg(DEVMGR_READ_HEADER_RETURN_MSG, DEV_SUCCESS, "", header, 0);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Read header SUCCESS");
    } else {
        DevMgrSendManagerMsg(DEVMGR_READ_HEADER_RETURN_MSG, result, "Failed to read header", header, 1);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Read header FAILED");
    }
    ObjRelease(&header);
    gtDevMgr.state = DEVMGR_STATE_OPEN_IDLE;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Read Header Request (END)");
    return eMsgWaitResultHandled;
}

/* writeHeader - the steps of write header; false at the first that fails */
static bool writeHeader(DevMgrHeaderO* header) {
    int64_t length = 0, reserve = 0;
    if (drv(&DevDriverOps::GetLengthOfMedia, &length) != DEV_SUCCESS) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unable to get length of media");
        length = kUnknownMediaLength; /* written up to the drive's early warning */
    }
    // An unknown or negative reserve counts as none, so the usable length never exceeds the
    // medium's own length.
    if (drv(&DevDriverOps::GetMediaReserve, &reserve) != DEV_SUCCESS || reserve < 0)
        reserve = 0;
    // The reserve is held back from the usable length: 1000 MB with a reserve of 50 MB leaves 950
    // MB, which is also the first value of what the segment has left.
    gtTransferContext.llMediaLength = length - reserve;
    gtTransferContext.llSegmentLengthLeft = gtTransferContext.llMediaLength;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media reserve size %ld Mb", long(reserve / (1024 * 1024)));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media length set to %ld Mb",
                long(gtTransferContext.llMediaLength / (1024 * 1024)));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write a %ld byte header", long(header->data.size));
    // The label starts the medium over, so the offset, the transfer's identity and the times of
    // earlier work must not survive it.
    gtTransferContext.llSegmentOffset = 0;
    UniqueInvalidate(&gtTransferContext.unique);
    gtTransferContext.lOpenTime = gtTransferContext.lStartTime = now();
    // The drive's block size is set to the exact size of the label, so that the label is written
    // as one block. The same value stays behind in gtDevMgr.blockSize.
    gtDevMgr.blockSize = header->data.size;
    int32_t sized = drv(&DevDriverOps::SetBlockSize, gtDevMgr.blockSize);
    if (sized == DEV_BAD_BLOCK_SIZE) {
        /* A header read just before leaves the drive inside the first segment, where its block
         * size is fixed; the label starts the medium over, so it is set from the start. */
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Block size fixed in mid-segment, position to the start");
        if (drv(&DevDriverOps::PositionSegment, 0) == DEV_SUCCESS)
            sized = drv(&DevDriverOps::SetBlockSize, gtDevMgr.blockSize);
    }
    if (sized != DEV_SUCCESS) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set block size FAILED");
        return false;
    }
    // The segment is closed only if the label was written. Closing it ends the label's segment, so
    // whatever is written next belongs to the following one.
    if (drv(&DevDriverOps::WriteHeader, static_cast<const uint8_t*>(header->data.data), header->data.size) !=
            DEV_SUCCESS ||
        drv(&DevDriverOps::CloseWriteSegment) != DEV_SUCCESS) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write header FAILED");
        return false;
    }
    // A first estimate of 0 right after labelling is answered by moving the drive to the start and
    // then to segment 1, just behind the label, with the end-of-media flag cleared. The label is
    // already on the medium, so the results of these moves do not decide the outcome.
    if (DevMgrSpaceLeft(1) == 0) {
        gtTransferContext.bAtEndOfMedia = 0;
        drv(&DevDriverOps::PositionSegment, 0);
        drv(&DevDriverOps::PositionSegment, 1);
    }
    return true;
}

int32_t DevMgrProcessWriteHeader(void* body) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Write Header Request (BEGIN)");
    if (busyTransferring()) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "We werent ready for that request");
        DevMgrSendManagerMsg(DEVMGR_WRITE_HEADER_RETURN_MSG, DEV_FAILED, "Device is busy", nullptr, 1);
        return eMsgWaitResultHandled;
    }
    // Success needs both the written label and the transfer information that goes with the reply;
    // the information is generated only once the label is written. Failure at either step is
    // reported as plain DEV_FAILED, and the driver's own code is not passed on.
    DevMgrDataTransferCompleteO* info = nullptr;
    bool done = false;
    if (body == nullptr || !ObjCheckType(body, DEVMGR_HEADER_MAGIC))
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "WriteHeader was not given a DevMgrHeaderO");
    else
        done = writeHeader(static_cast<DevMgrHeaderO*>(body)) && DevMgrGenerateTransferInfo(&info, 1) == 1;
    if (done) {
        DevMgrSendManagerMsg(DEVMGR_WRITE_HEADER_RETURN_MSG, DEV_SUCCESS, "", info, 0);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write header SUCCESS");
    } else {
        DevMgrSendManagerMsg(DEVMGR_WRITE_HEADER_RETURN_MSG, DEV_FAILED, "", nullptr, 1);
    }
    ObjRelease(&info);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Write Header Request (END)");
    return eMsgWaitResultHandled;
}

// The tests run in a fixed order: the state, then write-once tape, then the driver. Write-once
// tape is refused with its own status, DEV_WORM_MEDIA, before InitMedia can touch it. Unlike load,
// this request is also accepted while the drive is idle, and it leaves the state alone.
int32_t DevMgrProcessInit(void* body) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Init Request (BEGIN)");
    if (gtDevMgr.state != DEVMGR_STATE_IDLE && gtDevMgr.state != DEVMGR_STATE_OPEN_IDLE) {
        DevMgrSendManagerMsg(DEVMGR_INIT_MEDIA_RETURN_MSG, DEV_FAILED, "", nullptr, 1);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Init Request FAILED Invalid state");
    } else if (gtDevMgr.driver.IsWorm != nullptr &&
               gtDevMgr.driver.IsWorm(gtDevMgr.device) == DEV_MEDIA_KIND_WORM_TAPE) {
        DevMgrSendManagerMsg(DEVMGR_INIT_MEDIA_RETURN_MSG, DEV_WORM_MEDIA, "", nullptr, 1);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Init Request FAILED worm media");
    } else if (drv(&DevDriverOps::InitMedia, body) == DEV_SUCCESS) {
        DevMgrSendManagerMsg(DEVMGR_INIT_MEDIA_RETURN_MSG, DEV_SUCCESS, "", nullptr, 0);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Init Request SUCCESS");
    } else {
        DevMgrSendManagerMsg(DEVMGR_INIT_MEDIA_RETURN_MSG, DEV_FAILED, "", nullptr, 1);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Init Request FAILED");
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Init Request (END)");
    return eMsgWaitResultHandled;
}

int32_t DevMgrProcessCheckMedia(void* body) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Check Media Request (BEGIN)");
    // The hook runs first, so that any change it makes to the device is in place before the driver
    // is asked about the medium. This handler does not test the state.
    DevMgrVariantCheckDeviceChanged(body);
    int32_t result =
        gtDevMgr.driver.CheckMedia != nullptr ? gtDevMgr.driver.CheckMedia(gtDevMgr.device) : DEV_FAILED;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Check Media returned %d", int(result));
    // The good result here is DEV_MEDIA_PRESENT and not DEV_SUCCESS; any other code from the
    // driver is passed on as a failure, with a trace dump.
    if (result == DEV_MEDIA_PRESENT) {
        auto* checked = newObject<DevMgrCheckMediaResultO>(DEVMGR_CHECK_MEDIA_RESULT_MAGIC,
                                                           DEVMGR_CHECK_MEDIA_RESULT_FORMAT);
        if (checked != nullptr)
            checked->mediaKind = DevMgrMediaKind();
        DevMgrSendManagerMsg(DEVMGR_CHECK_MEDIA_RETURN_MSG, DEV_MEDIA_PRESENT, "", checked, 0);
        ObjRelease(&checked);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media is in drive");
    } else {
        DevMgrSendManagerMsg(DEVMGR_CHECK_MEDIA_RETURN_MSG, result, "", nullptr, 1);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Could not find media in drive");
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Check Media Request (END)");
    return eMsgWaitResultHandled;
}

int32_t DevMgrProcessPosition(void* body) {
    if (!isInteger(body)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Position was not given a segment number");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Position Request (BEGIN)");
    int32_t segment = ObjGetInteger(body);
    if (gtDevMgr.state != DEVMGR_STATE_OPEN_IDLE) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "We werent ready for that request");
        DevMgrSendManagerMsg(DEVMGR_POSITION_MEDIA_RETURN_MSG, DEV_FAILED, "Device is busy", nullptr, 1);
        return eMsgWaitResultHandled;
    }
    int32_t current = 0, block = 0;
    // The end-of-media flag survives only a move that does not go backwards from a known segment
    // other than 0. From segment 5, a move to 7 keeps it and a move to 3 clears it; an unknown
    // position or segment 0 clears it as well.
    if (drv(&DevDriverOps::GetPosition, &current, &block) != DEV_SUCCESS || segment < current || current == 0)
        gtTransferContext.bAtEndOfMedia = 0;
    // The counters belong to the segment being left. They are cleared before the move, so they are
    // zero even if the positioning then fails.
    gtTransferContext.llSegmentDataWritten = 0;
    gtTransferContext.llTotalDataRead = 0;
    gtTransferContext.lBlocksInSegment = 0;
    int32_t result = DEV_FAILED;
    // The simulated error leaves the drive where it is, and the preset DEV_FAILED goes out as if
    // the driver had failed.
    if (gtDevMgr.generatePositionError)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Been asked to generate a Position Error");
    else
        result = drv(&DevDriverOps::PositionSegment, segment);
    if (result == DEV_SUCCESS) {
        if (segment == 0)
            gtTransferContext.bAtEndOfMedia = 0;
        // The estimate is made after the move, so it applies to the new position. It travels as a
        // signed 64-bit object, whereas the end segment reply uses an unsigned one.
        ObjInt64O* space = ObjInt64New(DevMgrSpaceLeft(1));
        DevMgrSendManagerMsg(DEVMGR_POSITION_MEDIA_RETURN_MSG, DEV_SUCCESS, "", space, 0);
        ObjRelease(&space);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Positioned to segment %ld", long(segment));
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Position segment failed");
        DevMgrSendManagerMsg(DEVMGR_POSITION_MEDIA_RETURN_MSG, result, "Position failed", nullptr, 1);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Position Request (END)");
    return eMsgWaitResultHandled;
}

// Only the idle state is refused, so the position can also be asked for during a transfer.
int32_t DevMgrProcessGetPosition(void*) {
    if (gtDevMgr.state == DEVMGR_STATE_IDLE) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "We were not ready for that request");
        auto* position = newObject<DevMgrPositionO>(DEVMGR_POSITION_MAGIC, DEVMGR_POSITION_FORMAT);
        DevMgrSendManagerMsg(DEVMGR_GET_POSITION_RETURN_MSG, DEV_FAILED, "", position, 0);
        ObjRelease(&position);
        return eMsgWaitResultHandled;
    }
    // The status is DEV_SUCCESS even when the driver could not give a position; the receiver has
    // to check the valid field.
    DevMgrPositionO* position = currentPosition();
    DevMgrSendManagerMsg(DEVMGR_GET_POSITION_RETURN_MSG, DEV_SUCCESS, "", position, 0);
    ObjRelease(&position);
    return eMsgWaitResultHandled;
}

// The reply object is made first, so that refusals carry one as well.
int32_t DevMgrProcessReadBlock(void* body) {
    auto* read =
        newObject<DevMgrReadBlockReturnO>(DEVMGR_READ_BLOCK_RETURN_MAGIC, DEVMGR_READ_BLOCK_RETURN_FORMAT);
    // A body that is not an integer becomes size 0 and is refused by the same test as a bad size.
    int32_t size = isInteger(body) ? ObjGetInteger(body) : 0;
    if (size <= 0 || size > kLargestBlock) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "We have not been given a block size");
        DevMgrSendManagerMsg(DEVMGR_READ_BLOCK_RETURN_MSG, DEV_FAILED, "No block size supplied", read, 1);
    } else if (gtDevMgr.state != DEVMGR_STATE_OPEN_IDLE) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "We were not ready for that request");
        DevMgrSendManagerMsg(DEVMGR_READ_BLOCK_RETURN_MSG, DEV_FAILED, "", read, 1);
    } else {
        // ReadData expects head room in front of the data. A request for 32768 bytes allocates
        // 32816, and the block is copied from offset 48 on.
        std::string buffer(size_t(size) + DEVMGR_BLOCK_HEADROOM, '\0');
        auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
        int32_t result = drv(&DevDriverOps::ReadData, bytes, size);
        if (read != nullptr) {
            // The data is attached whether or not the read succeeded, always at the full requested
            // size, so success must be checked before the bytes are used.
            read->success = result == DEV_SUCCESS;
            read->data.data = MemAllocateFromPool(size, MemGetDefaultPoolId());
            if (read->data.data != nullptr) {
                memcpy(read->data.data, bytes + DEVMGR_BLOCK_HEADROOM, size_t(size));
                read->data.size = size;
            }
        }
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Read %ld byte block %s = bSuccess, %lx = eDevResult",
                    long(size), boolText(result == DEV_SUCCESS), long(result));
        DevMgrSendManagerMsg(DEVMGR_READ_BLOCK_RETURN_MSG, result, "", read, result != DEV_SUCCESS);
    }
    ObjRelease(&read);
    return eMsgWaitResultHandled;
}

// Ends the segment being written and answers with the space that remains. The status starts as
// DEV_FAILED and is raised only after CloseWriteSegment succeeds, so every other path falls
// through to the failure reply.
int32_t DevMgrProcessWriteEndSegment(void*) {
    int32_t status = DEV_FAILED;
    void* result = nullptr;
    if (gtDevMgr.state != DEVMGR_STATE_OPEN_IDLE) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "We were not ready for that request");
    } else if (gtDevMgr.generateFilemarkError) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Been asked to generate a Filemark Error");
        // The simulated error is recorded as a media error of the transfer in addition to being
        // reported as a failure.
        DevMgrMediaError();
    } else if (drv(&DevDriverOps::CloseWriteSegment) == DEV_SUCCESS) {
        // The argument 0 asks for a later estimate, not the first one that positioning and
        // labelling request.
        result = ObjUInt64New(uint64_t(DevMgrSpaceLeft(0)));
        status = DEV_SUCCESS;
    }
    DevMgrSendManagerMsg(DEVMGR_WRITE_END_SEGMENT_RETURN_MSG, status, "", result, 0);
    ObjRelease(&result);
    return eMsgWaitResultHandled;
}

/* ---- Control messages ---- */

int32_t DevMgrProcessAbortDataTransfer(MsgMessageO* message, void*) {
    if (!DevMgrFromManager(message))
        return eMsgWaitResultHandled;
    // The abort is marked whatever the state is; a message from any other process returned above
    // without effect.
    DevMgrTransferAborted();
    return -1;
}

int32_t DevMgrResetStreamOffset(MsgMessageO* message, void*) {
    // The answer is a boolean sent straight back to the sender, not a reply to the media manager.
    // A body of the wrong type leaves the offset unchanged and is answered with false.
    int32_t ok = 0;
    if (isInt64(message->body)) {
        int64_t value = ObjCheckType(message->body, OBJ_INT64_MAGIC) ? ObjGetInt64(message->body)
                                                                     : int64_t(ObjGetUInt64(message->body));
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Resetting stream position from %lld to %lld",
                    static_cast<long long>(gtTransferContext.llSegmentOffset), static_cast<long long>(value));
        gtTransferContext.llSegmentOffset = value;
        ok = 1;
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Invalid args to DevMgrResetStreamOffset");
    }
    ObjBooleanO* answer = ObjBooleanNew(ok);
    MsgSendReply(message, DEVMGR_STREAM_OFFSET_RESET_MSG, answer);
    ObjRelease(&answer);
    return eMsgWaitResultHandled;
}

int32_t DevMgrConnectionClose(MsgMessageO*, void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevMgrConnectionClose()");
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got DEVMGR_DATA_CONNECTION_CLOSE_MSG in state '%s'",
                DevMgrStateName(gtDevMgr.state));
    // The result depends on the state. While the transfer still waits for its connection, the
    // close finishes it and -1 is returned. While data moves, the close is only noted for the data
    // path and 0 is returned. In other states nothing is recorded and the result is -1.
    int32_t result = -1;
    if (gtDevMgr.state == DEVMGR_STATE_DATA_TRANSFER_PENDING) {
        gtTransferContext.bTransferFinished = 1;
    } else if (gtDevMgr.state == DEVMGR_STATE_DATA_TRANSFER) {
        gtTransferContext.bGotConnectionClose = 1;
        result = 0;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%ld = DevMgrConnectionClose()", long(result));
    return result;
}

int32_t DevMgrJobMgrExiting(MsgMessageO* message, void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got DEVMGR_JOBMGR_EXITING_MSG in state '%s'",
                DevMgrStateName(gtDevMgr.state));
    // Only the job that holds the device matters here; the exit of another job's manager must not
    // abort this transfer.
    if (message->body == nullptr || !ObjCheckType(message->body, OBJ_UNIQUE_MAGIC) ||
        !UniqueEqual(ObjGetUnique(message->body), &gtDevMgr.jobUnique))
        return eMsgWaitResultHandled;
    // A transfer still waiting for its plug-in gets its completion message from here, before the
    // abort is marked. One that is already running is only marked as aborted.
    if (busyTransferring()) {
        if (gtDevMgr.state == DEVMGR_STATE_DATA_TRANSFER_PENDING)
            sendPendingAborted("Job Manager Exited Unexpectedlly");
        DevMgrTransferAborted();
        return -1;
    }
    gtDevMgr.ndmpTransferActive = 0;
    return eMsgWaitResultHandled;
}

int32_t DevMgrEomWarningReply(MsgMessageO*, void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got DEVMGR_EOM_WARNING_MSG clear bWaitForSync");
    // The arrival of the message is the whole answer; its body and sender are not looked at.
    gtTransferContext.bWaitForSync = 0;
    return eMsgWaitResultHandled;
}

int32_t DevMgrGenerateWriteError(MsgMessageO* message, void*) {
    return generateError(message, &gtDevMgr.generateWriteError);
}

int32_t DevMgrGenerateReadError(MsgMessageO* message, void*) {
    return generateError(message, &gtDevMgr.generateReadError);
}

// The flag is not reset by the error it causes: every position request fails until a message with
// a false body arrives. The filemark flag behaves the same way in the end segment handler.
int32_t DevMgrGeneratePositionError(MsgMessageO* message, void*) {
    return generateError(message, &gtDevMgr.generatePositionError);
}

int32_t DevMgrGenerateFilemarkError(MsgMessageO* message, void*) {
    return generateError(message, &gtDevMgr.generateFilemarkError);
}

/* The plug-in died while the transfer waited for it: the media manager hears of it once. */
void DevMgrPluginGoneWhilePending(void) {
    // The state is not tested here, so the caller must make sure that the transfer is still
    // waiting. The completion is marked as aborted and not as a hardware error.
    sendPendingAborted("Plugin has gone down");
}
