/*
 * NAME
 *      plgfilexfer - file transfer between processes: both sides of the exchange
 *
 * SUMMARY
 *      A handle is a slot number (0-31) of the plug-in data area; a used slot holds a
 *      PLG_FILE_XFER_HANDLE. An allowance takes a slot in mode 3; a request takes one in
 *      the mode of its local side. A slot lives until its transfer completes (close or
 *      closed), is refused, or the process ends.
 *
 * DESCRIPTION
 *      Order of a GET by A from B: A REQUEST(1); B RESPONSE(1); A READ; B WRITE; A READ;
 *      ... B WRITE(last); A CLOSE; B CLOSED and completes; A completes on CLOSED. A PUT
 *      swaps the roles of the data blocks: A sends WRITE after the RESPONSE, B asks for the
 *      next with READ, sends CLOSE after the last block, and A answers CLOSED.
 *
 *      Every handler first checks the sender against the allowed peers. A sender that is
 *      not allowed is traced and dropped: ending the process instead would let any local
 *      process end a backup by sending one message.
 *
 *      The sender reads a block into a buffer on its stack; the data field refers to that
 *      buffer while the message is built (the packet copies it) and is detached before the
 *      body is released.
 *
 *      A side whose write fails, or whose source cannot be read, answers the peer with a
 *      response of status 0 naming the peer's handle instead of the next message of the
 *      exchange: the peer completes with 0 as for a refused request, rather than waiting
 *      for ever or taking a short file for a whole one.
 *
 * DIAGNOSTICS
 *      Refusals, breaches and failed writes are traced at ALWAYS. A write that fails, or a
 *      source that cannot be read, completes both sides with status 0.
 */
#include "plugin/plgfilexfer.h"

#include <stdio.h>
#include <string.h>

#include "core/filesys.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "messages/msgtypes.h"
#include "plugin/plgdata.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("PLGLIB")

namespace {

using hv::ScopedObject;

PlgDataT& data() {
    return *PlgData();
}

PlgFileXferHandleO*& slotAt(int32_t handle) {
    return reinterpret_cast<PlgFileXferHandleO*&>(data().fileXferSlots[handle]);
}

bool validHandle(int32_t handle) {
    return handle >= 0 && handle < PLG_FILE_XFER_SLOTS;
}

/* ---- Slots ---- */

int32_t findUnusedHandle() {
    for (int32_t i = 0; i < PLG_FILE_XFER_SLOTS; ++i)
        if (slotAt(i) == nullptr) {
            ModuleTrace(201, 0, TRACE_LIBVERBOSE, "FindUnusedHandle - returning '%d'", i);
            return i;
        }
    return -1;
}

/* allocateHandle - a new handle object in the lowest free slot; -1 when none is free */
int32_t allocateHandle(const char* name, int32_t mode) {
    int32_t handle = findUnusedHandle();
    if (handle < 0)
        return -1;
    PlgFileXferHandleO* slot = nullptr;
    if (!ObjCreate(&slot, PlgFileXferHandleO, PLG_FILE_XFER_HANDLE_MAGIC, PLG_FILE_XFER_HANDLE_FORMAT,
                   MemGetDefaultPoolId()))
        return -1;
    slot->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    slot->mode = mode;
    slot->slot = handle;
    slot->peerHandle = -1;
    slotAt(handle) = slot;
    ModuleTrace(202, 0, TRACE_LIBVERBOSE, "AllocateHandle: '%s' '%ld' '%d'", name, long(mode), handle);
    return handle;
}

bool openFile(PlgFileXferHandleO* slot) {
    if (slot->stream != nullptr)
        return false;
    int32_t mode = 0;
    if (slot->mode == PLG_FILE_XFER_READ) {
        ModuleTrace(203, 0, TRACE_LIBNORMAL, "Opening file '%s' for reading", slot->name);
        mode = FILE_MODE_READ | FILE_MODE_BINARY;
    } else if (slot->mode == PLG_FILE_XFER_WRITE) {
        ModuleTrace(204, 0, TRACE_LIBNORMAL, "Opening file '%s' for writing", slot->name);
        mode = FILE_MODE_WRITE | FILE_MODE_BINARY;
    } else {
        ModuleTrace(205, 1, TRACE_ALWAYS, "Internal error - bad call to OpenFile");
        return false;
    }
    FILE* stream = nullptr;
    if (!FileSysFOpen(&stream, slot->name, mode) || stream == nullptr)
        return false;
    slot->stream = stream;
    return true;
}

void closeStream(PlgFileXferHandleO* slot) {
    if (slot->stream != nullptr && !slot->callerOwned)
        FileSysFClose(&slot->stream);
    slot->stream = nullptr;
}

/* complete - the transfer of a slot is over: close, tell its owner, free the slot */
void complete(int32_t handle, int32_t status) {
    PlgFileXferHandleO* slot = slotAt(handle);
    if (slot == nullptr)
        return;
    /* The slot leaves the table first: the routine may start the next transfer. */
    slotAt(handle) = nullptr;
    slot->status = status;
    closeStream(slot);
    if (slot->routine != nullptr)
        slot->routine(slot->status, slot->value, slot->cookie);
    ObjRelease(&slot);
}

void releaseAll(void*, int32_t);

/* ---- Peers ---- */

ListO* peers() {
    return static_cast<ListO*>(data().fileXferPeers);
}

bool peerAllowed(const MsgMessageO* message) {
    ScopedObject<MsgAddressO> sender;
    if (!MsgSenderAddressFromSourceAddress(sender.out(), message->source) || sender.p == nullptr)
        return false;
    ModuleTrace(206, 0, TRACE_LIBVERBOSE, "Checking if %ld:%s is allowed to file xfer",
                long(sender.p->processId), hv::orNull(sender.p->machineName));
    bool allowed = false;
    ListO* list = peers();
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr && !allowed;
         node = node->next)
        allowed = MsgAddressEqual(static_cast<MsgAddressO*>(node->item), sender.p) == 1;
    ModuleTrace(207, 0, TRACE_LIBVERBOSE, "FileXfer Allowed = '%s'", allowed ? "TRUE" : "FALSE");
    if (!allowed)
        ModuleTrace(208, 1, TRACE_ALWAYS, "FileXfer security breach: %s from %ld:%s dropped",
                    MsgNameWithBuffer(message->type, nullptr, 0), long(sender.p->processId),
                    hv::orNull(sender.p->machineName));
    return allowed;
}

/* ---- Messages ---- */

bool sendInteger(const MsgMessageO* to, int32_t type, int32_t value) {
    ScopedObject<ObjIntegerO> body(ObjIntegerNew(value));
    return body.p != nullptr && MsgSendReply(to, type, body.p) == 1;
}

/* abandon - this side of the transfer failed: the peer is told with a refusal (status 0)
 * naming its own handle, so that it completes with that status instead of waiting for the
 * next block or reporting a short file as done; then the local slot completes with 0 */
void abandon(const MsgMessageO* to, int32_t handle) {
    PlgFileXferHandleO* slot = slotAt(handle);
    ScopedObject<PlgFileXferResponseO> refusal;
    if (slot->peerHandle >= 0 && ObjCreate(refusal.out(), PlgFileXferResponseO, PLG_FILE_XFER_RESPONSE_MAGIC,
                                           PLG_FILE_XFER_RESPONSE_FORMAT, MemGetDefaultPoolId())) {
        refusal.p->status = PLG_FILE_XFER_STATUS_NOT_OPENED;
        refusal.p->requesterHandle = slot->peerHandle;
        refusal.p->responderHandle = -1;
        MsgSendReply(to, PLG_FILE_XFER_RESPONSE_MSG, refusal.p);
    }
    complete(handle, 0);
}

/* sendBlock - the next block of a sending slot, in answer to the message */
void sendBlock(const MsgMessageO* to, int32_t handle) {
    PlgFileXferHandleO* slot = slotAt(handle);
    if (slot->stream == nullptr) {
        ModuleTrace(209, 1, TRACE_ALWAYS, "Source file handle not open for reading");
        return;
    }
    uint8_t buffer[PLG_FILE_XFER_BLOCK];
    size_t got = 0;
    bool last = false;
    while (got < sizeof buffer) {
        size_t n = fread(buffer + got, 1, sizeof buffer - got, slot->stream);
        got += n;
        if (n == 0) {
            if (ferror(slot->stream)) {
                /* Ending the data here would let the receiver keep a short file as a whole one. */
                ModuleTrace(210, 1, TRACE_ALWAYS, "Failed to read from xfer file '%s'", slot->name);
                abandon(to, handle);
                return;
            }
            last = true;
            break;
        }
    }
    ScopedObject<PlgFileXferWriteO> body;
    if (!ObjCreate(body.out(), PlgFileXferWriteO, PLG_FILE_XFER_WRITE_MAGIC, PLG_FILE_XFER_WRITE_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    body.p->handle = slot->peerHandle;
    body.p->last = last ? 1 : 0;
    body.p->data.size = int32_t(got);
    body.p->data.data = got > 0 ? buffer : nullptr;
    ModuleTrace(211, 0, TRACE_LIBVERBOSE, "Sending %ld bytes of data", long(got));
    MsgSendReply(to, PLG_FILE_XFER_WRITE_MSG, body.p);
    body.p->data.size = 0; /* the buffer is ours, not the object's */
    body.p->data.data = nullptr;
}

int32_t onRequest(MsgMessageO* message) {
    if (!peerAllowed(message))
        return 0;
    auto* request = static_cast<PlgFileXferRequestO*>(message->body);
    if (!ObjCheckType(request, PLG_FILE_XFER_REQUEST_MAGIC)) {
        ModuleTrace(212, 1, TRACE_NORMAL, "Bad object attached to file transfer request");
        return 0;
    }
    int32_t status = PLG_FILE_XFER_STATUS_BAD_TYPE;
    int32_t handle = -1;
    int32_t mode = 0;
    if (request->type == 1) {
        ModuleTrace(213, 0, TRACE_LIBNORMAL, "Peer has asked to read file");
        mode = PLG_FILE_XFER_READ;
    } else if (request->type == 2) {
        ModuleTrace(214, 0, TRACE_LIBNORMAL, "Peer has asked to write file");
        mode = PLG_FILE_XFER_WRITE;
    } else {
        ModuleTrace(215, 1, TRACE_ALWAYS, "Unknown file transfer request type received");
    }
    if (mode != 0 && request->name != nullptr) {
        for (int32_t i = 0; i < PLG_FILE_XFER_SLOTS && handle < 0; ++i) {
            PlgFileXferHandleO* slot = slotAt(i);
            /* Only an allowance not yet in use matches: a slot serves one transfer. */
            if (slot != nullptr && slot->mode == PLG_FILE_XFER_ALLOWED &&
                strcmp(slot->name, request->name) == 0) {
                ModuleTrace(216, 0, TRACE_LIBVERBOSE, "Found matching handle '%d'", i);
                handle = i;
            }
        }
        if (handle < 0 && data().fileXferSecurityDisabled) {
            handle = allocateHandle(request->name, mode);
            if (handle >= 0)
                ModuleTrace(217, 0, TRACE_LIBNORMAL, "Using insecure handle '%d'", handle);
            else {
                ModuleTrace(218, 1, TRACE_ALWAYS, "Failed to allocate handle for insecure file transfer");
                status = PLG_FILE_XFER_STATUS_NO_SLOT;
            }
        } else if (handle < 0) {
            ModuleTrace(219, 1, TRACE_ALWAYS, "Failed to obtain local handle for transfer operation");
            status = PLG_FILE_XFER_STATUS_NO_HANDLE;
        }
    } else if (mode != 0) {
        status = PLG_FILE_XFER_STATUS_NO_HANDLE;
    }
    if (handle >= 0) {
        PlgFileXferHandleO* slot = slotAt(handle);
        ModuleTrace(220, 0, TRACE_LIBVERBOSE, "Selected handle '%d'", handle);
        slot->mode = mode;
        slot->peerHandle = request->handle;
        if (openFile(slot)) {
            ModuleTrace(221, 0, TRACE_LIBVERBOSE, "FileHandle = '%p'", static_cast<void*>(slot->stream));
            status = PLG_FILE_XFER_STATUS_GRANTED;
        } else {
            ModuleTrace(222, 1, TRACE_ALWAYS, "Failed to open file");
            status = PLG_FILE_XFER_STATUS_NOT_OPENED;
            /* The allowance is spent: the slot goes at once rather than at process end. */
            complete(handle, status);
        }
    }
    ScopedObject<PlgFileXferResponseO> response;
    if (ObjCreate(response.out(), PlgFileXferResponseO, PLG_FILE_XFER_RESPONSE_MAGIC,
                  PLG_FILE_XFER_RESPONSE_FORMAT, MemGetDefaultPoolId())) {
        response.p->status = status;
        response.p->requesterHandle = request->handle;
        response.p->responderHandle = status == PLG_FILE_XFER_STATUS_GRANTED ? handle : -1;
        MsgSendReply(message, PLG_FILE_XFER_RESPONSE_MSG, response.p);
    }
    return 0;
}

int32_t onResponse(MsgMessageO* message) {
    if (!peerAllowed(message))
        return 0;
    auto* response = static_cast<PlgFileXferResponseO*>(message->body);
    if (!ObjCheckType(response, PLG_FILE_XFER_RESPONSE_MAGIC)) {
        ModuleTrace(223, 1, TRACE_NORMAL, "Bad object with file transfer response");
        return 0;
    }
    int32_t handle = response->requesterHandle;
    if (!validHandle(handle) || slotAt(handle) == nullptr) {
        ModuleTrace(224, 1, TRACE_NORMAL, "Absurd handle value: %d", handle);
        return 0;
    }
    PlgFileXferHandleO* slot = slotAt(handle);
    if (response->status != PLG_FILE_XFER_STATUS_GRANTED) {
        ModuleTrace(225, 1, TRACE_ALWAYS, "Peer denied access");
        complete(handle, response->status);
        return 0;
    }
    slot->peerHandle = response->responderHandle;
    if (slot->mode == PLG_FILE_XFER_READ) {
        sendBlock(message, handle);
    } else if (slot->mode == PLG_FILE_XFER_WRITE) {
        sendInteger(message, PLG_FILE_XFER_READ_MSG, slot->peerHandle);
    } else {
        MsgSendReply(message, PLG_FILE_XFER_ERROR_MSG, nullptr);
        ModuleTrace(226, 1, TRACE_ALWAYS, "Unknown file mode (%d)", slot->mode);
    }
    return 0;
}

int32_t onRead(MsgMessageO* message) {
    if (!peerAllowed(message))
        return 0;
    if (!ObjCheckType(message->body, OBJ_INTEGER_MAGIC)) {
        ModuleTrace(227, 1, TRACE_NORMAL, "HandleReadMsg: No object with read request");
        return 0;
    }
    int32_t handle = ObjGetInteger(message->body);
    if (!validHandle(handle)) {
        ModuleTrace(228, 1, TRACE_NORMAL, "Absurd handle value: %d", handle);
        return 0;
    }
    if (slotAt(handle) == nullptr || slotAt(handle)->mode != PLG_FILE_XFER_READ) {
        ModuleTrace(229, 1, TRACE_NORMAL, "Handle not open");
        return 0;
    }
    sendBlock(message, handle);
    return 0;
}

/* writeAll - the whole block into the stream; false when a write stores nothing */
bool writeAll(FILE* stream, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        size_t n = fwrite(bytes, 1, size, stream);
        if (n == 0)
            return false;
        bytes += n;
        size -= n;
    }
    return true;
}

int32_t onWrite(MsgMessageO* message) {
    if (!peerAllowed(message))
        return 0;
    auto* block = static_cast<PlgFileXferWriteO*>(message->body);
    if (!ObjCheckType(block, PLG_FILE_XFER_WRITE_MAGIC)) {
        ModuleTrace(230, 1, TRACE_NORMAL, "FileXferHandleWriteMsg - Bad request object");
        return 0;
    }
    int32_t handle = block->handle;
    if (!validHandle(handle)) {
        ModuleTrace(231, 1, TRACE_NORMAL, "Absurd handle value: %d", handle);
        return 0;
    }
    PlgFileXferHandleO* slot = slotAt(handle);
    if (slot == nullptr || slot->mode != PLG_FILE_XFER_WRITE) {
        ModuleTrace(232, 1, TRACE_NORMAL, "ERROR! Handle '%d' was NULL!", handle);
        return 0;
    }
    if (slot->stream == nullptr) {
        ModuleTrace(233, 1, TRACE_ALWAYS, "No file pointer for write operation");
        abandon(message, handle);
        return 0;
    }
    if (block->data.size < 0 || block->data.size > PLG_FILE_XFER_BLOCK ||
        (block->data.size > 0 && block->data.data == nullptr) ||
        !writeAll(slot->stream, static_cast<const uint8_t*>(block->data.data), size_t(block->data.size))) {
        /* What was received cannot be kept: the transfer fails here, never reported done. */
        ModuleTrace(234, 1, TRACE_ALWAYS, "Failed to write to xfer file!");
        abandon(message, handle);
        return 0;
    }
    if (block->last) {
        if (fflush(slot->stream) != 0) {
            ModuleTrace(235, 1, TRACE_ALWAYS, "Failed to write to xfer file!");
            abandon(message, handle);
            return 0;
        }
        sendInteger(message, PLG_FILE_XFER_CLOSE_MSG, slot->peerHandle);
    } else {
        sendInteger(message, PLG_FILE_XFER_READ_MSG, slot->peerHandle);
    }
    return 0;
}

int32_t onClose(MsgMessageO* message) {
    ModuleTrace(236, 0, TRACE_LIBNORMAL, "Close file transfer handle");
    if (!peerAllowed(message))
        return 0;
    if (!ObjCheckType(message->body, OBJ_INTEGER_MAGIC)) {
        ModuleTrace(237, 1, TRACE_NORMAL, "Malformed file xfer close message");
        return 0;
    }
    int32_t handle = ObjGetInteger(message->body);
    if (!validHandle(handle) || slotAt(handle) == nullptr || slotAt(handle)->mode != PLG_FILE_XFER_READ) {
        ModuleTrace(238, 1, TRACE_NORMAL, "HandleCloseMsg: Handle is already NULL");
        return 0;
    }
    PlgFileXferHandleO* slot = slotAt(handle);
    sendInteger(message, PLG_FILE_XFER_CLOSED_MSG, slot->peerHandle);
    complete(handle, 1);
    return 0;
}

int32_t onClosed(MsgMessageO* message) {
    ModuleTrace(239, 0, TRACE_LIBNORMAL, "Close file transfer handle");
    if (!peerAllowed(message))
        return 0;
    if (!ObjCheckType(message->body, OBJ_INTEGER_MAGIC)) {
        ModuleTrace(240, 1, TRACE_NORMAL, "HandleClosedMsg: Malformed closed message");
        return 0;
    }
    int32_t handle = ObjGetInteger(message->body);
    if (!validHandle(handle) || slotAt(handle) == nullptr || slotAt(handle)->mode != PLG_FILE_XFER_WRITE) {
        ModuleTrace(241, 1, TRACE_NORMAL, "HandleClosedMsg: Handle was already NULL");
        return 0;
    }
    complete(handle, 1);
    return 0;
}

/* ---- Registration in the core wait loop ---- */

struct Handler {
    int32_t type;
    int32_t (*handle)(MsgMessageO*);
    MsgWaitHandlerT registered;
};

template <int32_t (*F)(MsgMessageO*)> int32_t registered(MsgMessageO* message, void*) {
    F(message);
    return eMsgWaitResultHandled;
}

const Handler kHandlers[] = {
    {PLG_FILE_XFER_REQUEST_MSG, onRequest, registered<onRequest>},
    {PLG_FILE_XFER_RESPONSE_MSG, onResponse, registered<onResponse>},
    {PLG_FILE_XFER_READ_MSG, onRead, registered<onRead>},
    {PLG_FILE_XFER_WRITE_MSG, onWrite, registered<onWrite>},
    {PLG_FILE_XFER_CLOSE_MSG, onClose, registered<onClose>},
    {PLG_FILE_XFER_CLOSED_MSG, onClosed, registered<onClosed>},
};

/* installHandlers - on first use: the six handlers and the clean-up that undoes them */
bool installHandlers() {
    if (PlgData() == nullptr)
        return false;
    if (data().fileXferHandlersInstalled)
        return true;
    for (const Handler& h : kHandlers)
        MsgWaitAddHandler(h.type, h.registered, nullptr);
    data().fileXferHandlersInstalled = 1;
    ProcAddCleanupRoutine(releaseAll, nullptr);
    return true;
}

void releaseAll(void*, int32_t) {
    for (int32_t i = 0; i < PLG_FILE_XFER_SLOTS; ++i) {
        PlgFileXferHandleO* slot = slotAt(i);
        if (slot == nullptr)
            continue;
        slotAt(i) = nullptr;
        closeStream(slot);
        ObjRelease(&slot);
    }
    for (const Handler& h : kHandlers)
        MsgWaitRemoveHandler(h.type, h.registered, nullptr);
    ObjRelease(&data().fileXferPeers);
    data().fileXferHandlersInstalled = 0;
}

/* exported - a handler of a plug-in's table: 1 once the handlers are installed */
int32_t exported(int32_t (*handle)(MsgMessageO*), MsgMessageO* message) {
    if (PlgData() == nullptr || !data().fileXferHandlersInstalled ||
        !ObjCheckType(message, MSG_MESSAGE_MAGIC))
        return 0;
    handle(message);
    return 1;
}

} // namespace

extern "C" {

/* PlgFileXferAllow - one transfer of the local file may be served */
int32_t PlgFileXferAllow(const char* name) {
    if (name == nullptr || !installHandlers()) {
        ModuleTrace(242, 1, TRACE_ALWAYS, "Bad arguments to PlgFileXferAllow!");
        return 4;
    }
    ModuleTrace(243, 0, TRACE_LIBNORMAL, "PlgFileXferAllow(%s)", name);
    if (data().fileXferSecurityDisabled) {
        ModuleTrace(244, 0, TRACE_LIBNORMAL, "File transfer security disabled: '%s'", name);
        return 1;
    }
    if (allocateHandle(name, PLG_FILE_XFER_ALLOWED) < 0) {
        ModuleTrace(245, 1, TRACE_ALWAYS, "Too many file transfer handles active");
        return 3;
    }
    return 1;
}

int32_t PlgFileXferAllowAll(void) {
    if (!installHandlers())
        return 0;
    ModuleTrace(246, 0, TRACE_ALWAYS, "File transfer security disabled");
    data().fileXferSecurityDisabled = 1;
    return 1;
}

int32_t PlgFileXferAllowPeer(MsgAddressO* address) {
    /* A channel is allowed as the process at its other end: that is whom requests name. */
    ScopedObject<MsgAddressO> sender;
    if (!ObjCheckType(address, MSG_ADDRESS_MAGIC) ||
        !MsgSenderAddressFromSourceAddress(sender.out(), address) || sender.p == nullptr ||
        !installHandlers())
        return 0;
    address = sender.p;
    if (peers() == nullptr) {
        ListO* list = nullptr;
        if (!ListCreateFromPool(&list, MSG_ADDRESS_MAGIC, MemGetDefaultPoolId()))
            return 0;
        data().fileXferPeers = list;
    }
    ScopedObject<MsgAddressO> copy;
    if (!MsgCreateAddress(copy.out(), address->machineName != nullptr ? address->machineName : "",
                          address->processId))
        return 0;
    ListAddLastItem(peers(), copy.p);
    ModuleTrace(247, 0, TRACE_LIBNORMAL, "Adding %ld:%s as an allowed file xfer peer",
                long(address->processId), hv::orNull(address->machineName));
    ModuleTrace(248, 0, TRACE_LIBNORMAL, "Now have '%ld' file xfer peers", long(peers()->count));
    return 1;
}

int32_t PlgFileXferDisallowPeer(MsgAddressO* address) {
    ListO* list = PlgData() != nullptr ? peers() : nullptr;
    ScopedObject<MsgAddressO> sender;
    if (list == nullptr || !ObjCheckType(address, MSG_ADDRESS_MAGIC) ||
        !MsgSenderAddressFromSourceAddress(sender.out(), address) || sender.p == nullptr)
        return 0;
    address = sender.p;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        if (MsgAddressEqual(static_cast<MsgAddressO*>(node->item), address)) {
            ModuleTrace(249, 0, TRACE_LIBNORMAL, "Removing allowed file xfer peer");
            ListRemoveItem(node);
            break;
        }
    ModuleTrace(250, 0, TRACE_LIBNORMAL, "Now have '%ld' file xfer peers", long(list->count));
    return 0;
}

/* PlgFileXferRequestByHandle - start a GET or PUT with the peer */
int32_t PlgFileXferRequestByHandle(MsgAddressO* peer, const char* operation, const char* peerFile,
                                   const char* localFile, FILE* stream, PlgFileXferCompletionT routine,
                                   void* cookie) {
    if (!ObjCheckType(peer, MSG_ADDRESS_MAGIC) || operation == nullptr || peerFile == nullptr ||
        localFile == nullptr || routine == nullptr || !installHandlers()) {
        ModuleTrace(251, 1, TRACE_ALWAYS, "Invalid argument to PlgFileXferRequest");
        return 0;
    }
    int32_t requestType = 0;
    int32_t mode = 0;
    if (strcmp(operation, "GET") == 0) {
        requestType = 1;
        mode = PLG_FILE_XFER_WRITE;
    } else if (strcmp(operation, "PUT") == 0) {
        requestType = 2;
        mode = PLG_FILE_XFER_READ;
    } else {
        ModuleTrace(252, 1, TRACE_ALWAYS, "Unsupported operation (%s)", operation);
        ModuleTrace(253, 1, TRACE_ALWAYS, "Invalid argument to PlgFileXferRequest");
        return 5;
    }
    int32_t handle = allocateHandle(localFile, mode);
    if (handle < 0) {
        ModuleTrace(254, 1, TRACE_ALWAYS, "Too many file transfer sessions");
        return 3;
    }
    PlgFileXferHandleO* slot = slotAt(handle);
    slot->routine = routine;
    if (cookie != nullptr && ObjCheck(cookie)) {
        ObjIncRefCount(cookie);
        slot->cookie = cookie;
    }
    if (stream != nullptr) {
        slot->stream = stream;
        slot->callerOwned = 1;
    } else if (!openFile(slot)) {
        ModuleTrace(255, 1, TRACE_ALWAYS, "Failed to open file");
        slotAt(handle) = nullptr;
        ObjRelease(&slot);
        return 0;
    }
    ScopedObject<PlgFileXferRequestO> request;
    if (!ObjCreate(request.out(), PlgFileXferRequestO, PLG_FILE_XFER_REQUEST_MAGIC,
                   PLG_FILE_XFER_REQUEST_FORMAT, MemGetDefaultPoolId())) {
        slotAt(handle) = nullptr;
        closeStream(slot);
        ObjRelease(&slot);
        return 0;
    }
    request.p->type = requestType;
    request.p->name = StrDuplicateIntoPool(peerFile, MemGetDefaultPoolId());
    request.p->handle = handle;
    if (!MsgSendObject(peer, PLG_FILE_XFER_REQUEST_MSG, request.p)) {
        ModuleTrace(256, 1, TRACE_ALWAYS, "Failed to send file xfer message to peer");
        slotAt(handle) = nullptr;
        closeStream(slot);
        ObjRelease(&slot);
        return 0;
    }
    return 1;
}

int32_t PlgFileXferRequest(MsgAddressO* peer, const char* operation, const char* peerFile,
                           const char* localFile, PlgFileXferCompletionT routine, void* cookie) {
    return PlgFileXferRequestByHandle(peer, operation, peerFile, localFile, nullptr, routine, cookie);
}

int32_t PlgFileXferHandleRequestMessage(MsgMessageO* message) {
    return exported(onRequest, message);
}
int32_t PlgFileXferHandleResponseMessage(MsgMessageO* message) {
    return exported(onResponse, message);
}
int32_t PlgFileXferHandleReadMsg(MsgMessageO* message) {
    return exported(onRead, message);
}
int32_t PlgFileXferHandleWriteMsg(MsgMessageO* message) {
    return exported(onWrite, message);
}
int32_t PlgFileXferHandleCloseMsg(MsgMessageO* message) {
    return exported(onClose, message);
}
int32_t PlgFileXferHandleClosedMsg(MsgMessageO* message) {
    return exported(onClosed, message);
}

} // extern "C"
