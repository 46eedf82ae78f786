/*
 * devmgrndmpvariant - the device-manager variant of hvndmpdevmgr: a tape drive on an NDMP
 * server, driven by the SCSI tape driver through the NDMP handles of ndmpcam. These
 * definitions take the place of the local program's variant hooks in this program.
 *
 * A transfer uses the server's own mover when the data side can reach it (local when the
 * data comes from the drive's own server and the drive does local connections, else TCP);
 * otherwise the device manager's local mover serves it. After a mover halt or pause the
 * device manager's idea of the tape position is synchronised with the server's.
 *
 * The device state moves 0 -> 1 at set-up, 1 -> 2 with a successful open, and back to 0
 * when a request names another drive.
 */
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "core/log.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgwait.h"
#include "core/net.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/stnzlist.h"
#include "core/stnzoption.h"
#include "core/objwrappers.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "devmgr.h"
#include "devmgrint.h"
#include "devmgrndmp.h"
#include "devmgrstats.h"
#include "devmover.h"
#include "devtapescsi.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "ndmpcam/ndmpcam.h"

HV_TRACE_MODULE("DEVMGR")

using hv::ScopedObject;
using namespace devmgr;

namespace {

constexpr int32_t kOpenAttempts = 3;

int32_t blockSize() {
    return gtTransferContext.lBlockSize > 0 ? gtTransferContext.lBlockSize : gtDevMgr.blockSize;
}

/* The "Ndmp Tape" driver: the SCSI tape driver's operations under this program's name. */
DevDriverOps ndmpTapeOps() {
    DevDriverOps ops = gtDevTapeScsiOps;
    ops.name = "Ndmp Tape";
    return ops;
}

const DevDriverOps* ndmpTapeDriver() {
    static const DevDriverOps ops = ndmpTapeOps();
    return &ops;
}

/* scsiHandle - the SCSI handle of the current device while the driver has it open */
ScsiFdO* scsiHandle() {
    DevMgrDevFdO* device = gtDevMgr.device;
    if (device == nullptr || device->oDeviceFd == nullptr || !ObjCheckType(device->oDeviceFd, DRIVE_FD_MAGIC))
        return nullptr;
    void** slot = DevMgrDriverContextSlot(device);
    if (slot == nullptr || *slot == nullptr || !ObjCheckType(*slot, SCSI_TAPE_CONTEXT_MAGIC))
        return nullptr;
    return static_cast<ScsiTapeContextO*>(*slot)->handle;
}

/* driveAddress - the address in a device's drive record */
const char* driveAddress(DevMgrDevFdO* device) {
    if (device == nullptr || device->oDeviceFd == nullptr || !ObjCheckType(device->oDeviceFd, DRIVE_FD_MAGIC))
        return "";
    const char* name = static_cast<DevDriveFdO*>(device->oDeviceFd)->name;
    return name != nullptr ? name : "";
}

NdmpChannelO* driveChannel() {
    return NdmpCamGetChannel(scsiHandle());
}

int32_t moverServerOption(NdmpChannelO* channel, const char* name, int32_t dflt) {
    int32_t value = dflt;
    if (channel != nullptr)
        StnzListGetBoolean(&value, NdmpGetOptions(channel), nullptr, "Mover Server", name, dflt);
    return value != 0;
}

std::string optionString(const char* category, const char* name) {
    char* text = nullptr;
    StnzOptionGetString(&text, deviceOptions(), category, name, "");
    std::string out = text != nullptr ? text : "";
    MemFree(&text);
    return out;
}

bool hasDataServer(NdmpChannelO* channel) {
    StnzT* stanza = nullptr;
    return channel != nullptr &&
           StnzListFindStanza(&stanza, NdmpGetOptions(channel), nullptr, "Data Server") == 1 &&
           stanza != nullptr;
}

bool isRestore() {
    return gtDevMgrMover.mode == DEVMGR_MOVER_MODE_RESTORE;
}

void restart(DevMgrDevFdO* device, int32_t* result) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Restart with new device");
    NdmpCamCloseChannel();
    ObjIncRefCount(device);
    ObjRelease(&gtDevMgr.device);
    gtDevMgr.device = device;
    gtDevMgr.state = DEVMGR_STATE_UNINITIALIZED;
    *result = DevMgrVariantSetupDevice();
}

/* openAttempts - the driver's open, up to attempts times 2 s apart, and the serial check */
int32_t openAttempts(int32_t attempts, bool check, ListO* serials) {
    if (gtDevMgr.state != DEVMGR_STATE_IDLE || gtDevMgr.driver.OpenDevice == nullptr)
        return DEV_FAILED;
    int32_t status = DEV_FAILED;
    for (int32_t attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            sleep(2);
        status = gtDevMgr.driver.OpenDevice(gtDevMgr.device, serials);
        if (status != DEV_SUCCESS)
            continue;
        if (check && !DevMgrCheckSerialNumber(&status, serials)) {
            if (gtDevMgr.driver.CloseDevice != nullptr)
                gtDevMgr.driver.CloseDevice(gtDevMgr.device);
            return status;
        }
        return DEV_SUCCESS;
    }
    return status;
}

/* openAndReply - the common part of both open requests */
void openAndReply(int32_t attempts, int32_t replyType, const char* success, const char* failure) {
    bool check = optionBoolean("Scsi Tape", "Check Serial Number", 0);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                check ? "Check the serial number" : "Do not check the serial number");
    ScopedObject<ListO> serials(check ? ListNewFromPool(0, MemGetDefaultPoolId()) : nullptr);
    int32_t status = openAttempts(attempts, check, serials.p);
    if (status == DEV_SUCCESS) {
        ObjRelease(&gtDevMgr.ndmpDevice);
        DevMgrVariantGetNdmpDevice(&gtDevMgr.ndmpDevice);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, success, gtDevMgr.ndmpDevice);
        DevMgrSendManagerMsg(replyType, DEV_SUCCESS, "", nullptr, 0);
        gtDevMgr.state = DEVMGR_STATE_OPEN_IDLE;
    } else {
        DevMgrSendManagerMsg(replyType, status, "Failed to open", serials.p, 1);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s", failure);
    }
}

/* setWindow - the mover window of the transfer's direction */
int32_t setWindow(NdmpChannelO* channel) {
    if (isRestore())
        return DevMgrNdmpMoverSetReadWindow(channel);
    gtTransferContext.bNoMoreEstimates = 0;
    return DevMgrNdmpMoverSetWriteWindow(channel);
}

void logDevice(int32_t id, const char* what) {
    const DevMgrDevFdO* d = gtDevMgr.device;
    ObjStringO* dump = nullptr;
    TraceDumpToString(&dump, gtDevMgr.haveRequestStart ? &gtDevMgr.requestStart : nullptr);
    LogMessageWithContext(id, 96, &gtDevMgr.jobUnique, dump, "%s %s: %s",
                          d != nullptr && d->pszService != nullptr ? d->pszService : "",
                          d != nullptr && d->pszName != nullptr ? d->pszName : "", what);
    ObjRelease(&dump);
}

NdmpAddressV2O* newAddress(int32_t type, void* data) {
    auto* address = newObject<NdmpAddressV2O>(NDMP_ADDRESS_V2_MAGIC, NDMP_ADDRESS_V2_FORMAT);
    if (address != nullptr) {
        address->addrType = type;
        address->addr = data;
    }
    return address;
}

void addTcp(ListO* list, uint32_t ip, uint32_t port) {
    auto* tcp = newObject<NdmpTcpAddressV2O>(NDMP_TCP_ADDRESS_V2_MAGIC, NDMP_TCP_ADDRESS_V2_FORMAT);
    if (tcp == nullptr)
        return;
    tcp->ipAddr = ip;
    tcp->port = port;
    NdmpAddressV2O* address = newAddress(NDMP_ADDR_TCP, tcp);
    if (address != nullptr)
        ListPushLastItem(list, &address);
}

/* configuredAddresses - the drive server's "Addresses" of ndmp.cfg that resolve, in order */
void addConfiguredAddresses(ListO* list, const std::string& server, uint32_t port) {
    hv::ScopedStanza stanza;
    if (!NdmpGetServer(&stanza.p, server.c_str(), "ndmp.cfg") || stanza.p == nullptr)
        return;
    ScopedObject<ListO> values;
    if (!StnzGetValueList(stanza.p, "Addresses", values.out()) || values.p == nullptr)
        return;
    for (ListNodeO* n = values.p->first; n != nullptr; n = n->next) {
        NetAddressT address{};
        auto* name = static_cast<ObjStringO*>(n->item);
        if (name != nullptr && ObjCheckType(name, OBJ_STRING_MAGIC) && name->text != nullptr &&
            NetGetHostAddress(&address, name->text) == 1)
            addTcp(list, NetGetIpAddress(&address), port);
    }
}

/* addressList - the listen reply as the data side's address list */
ListO* addressList(NdmpAddressO* reply, int32_t type, const std::string& drive, const std::string& data) {
    ListO* list = nullptr;
    ListCreateFromPool(&list, NDMP_ADDRESS_V2_MAGIC, MemGetDefaultPoolId());
    if (list == nullptr)
        return nullptr;
    if (type == NDMP_ADDR_LOCAL) {
        NdmpAddressV2O* local = newAddress(NDMP_ADDR_LOCAL, nullptr);
        if (local != nullptr)
            ListPushLastItem(list, &local);
        return list;
    }
    if (reply == nullptr)
        return list;
    if (reply->addrType == NDMP_ADDR_FC || reply->addrType == NDMP_ADDR_IPC) {
        ObjIncRefCount(reply->addr);
        NdmpAddressV2O* a = newAddress(reply->addrType, reply->addr);
        if (a != nullptr)
            ListPushLastItem(list, &a);
        return list;
    }
    auto* tcps = static_cast<ListO*>(reply->addr);
    if (tcps == nullptr || tcps->first == nullptr)
        return list;
    auto* first = static_cast<NdmpTcpAddressO*>(tcps->first->item);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Listen on 0x%08x:%ld", unsigned(first->ipAddr),
                long(first->port));
    if (!moverServerOption(driveChannel(), "Do Not add Addresses", 0)) {
        if (drive == data)
            addTcp(list, 0x7F000001u, first->port);
        addConfiguredAddresses(list, drive, first->port);
    }
    for (ListNodeO* n = tcps->first; n != nullptr; n = n->next) {
        auto* t = static_cast<NdmpTcpAddressO*>(n->item);
        addTcp(list, t->ipAddr, t->port);
    }
    return list;
}

/* dataServiceIdle - the drive server's data service back to idle before a transfer */
void dataServiceIdle(NdmpChannelO* channel) {
    if (!hasDataServer(channel))
        return;
    ScopedObject<NdmpDataGetStateReplyO> state;
    if (!NdmpDataState(state.out(), channel) || state.p == nullptr)
        return;
    if (state.p->state == 1 || state.p->state == 3) {
        NdmpDataAbort(channel);
        NdmpDataStop(channel);
    } else if (state.p->state == 2) {
        NdmpDataStop(channel);
    }
}

} // namespace

/* ---- The variant hooks ---- */

const DevDriverOps* const* DevMgrVariantGetDriverList(void) {
    static const DevDriverOps* const list[] = {ndmpTapeDriver(), nullptr};
    return list;
}

int32_t DevMgrVariantSetupDevice(void) {
    DevMgrDevFdO* device = gtDevMgr.device;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Setup FD at %p", static_cast<void*>(device));
    if (device == nullptr || device->lType != 1)
        return 0;
    std::string title = gtDevMgr.manager != nullptr && gtDevMgr.manager->machineName != nullptr
                            ? gtDevMgr.manager->machineName
                            : "";
    title += ": Tape Device (";
    title += device->pszName != nullptr ? device->pszName : "";
    title += ")";
    ProcSetTitle(title.c_str());
    gtDevMgr.driver = *ndmpTapeDriver();
    gtDevMgr.haveDriver = 1;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Found a device interface for type %ld", long(device->lType));
    DevMgrStatsReadConfig();
    gtDevMgr.state = DEVMGR_STATE_IDLE;
    return 1;
}

void DevMgrVariantLogFileName(char* out, int32_t size, const char* firstArgument) {
    char name[64];
    snprintf(name, sizeof name, "hvndmpdevmgr%s.log", firstArgument != nullptr ? firstArgument : "(null)");
    snprintf(out, size_t(size), "%s", name);
}

int32_t DevMgrVariantCheckDeviceChanged(void* body) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Check if DevFd has changed");
    if (body == nullptr || !ObjCheckType(body, DEVMGR_DEVFD_MAGIC)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No DevFd object supplied");
        return 0;
    }
    auto* device = static_cast<DevMgrDevFdO*>(body);
    int32_t result = 1;
    if (gtDevMgr.device == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No current device use '%s'", driveAddress(device));
        restart(device, &result);
        return result;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Compare '%s' with '%s'", driveAddress(device),
                driveAddress(gtDevMgr.device));
    if (strcmp(driveAddress(device), driveAddress(gtDevMgr.device)) != 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Different device swap");
        restart(device, &result);
    }
    return result;
}

int32_t DevMgrVariantOpenDeviceNdmp(void* body) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Open NDMP Request (BEGIN)");
    if (DevMgrVariantCheckDeviceChanged(body) == 1) {
        openAndReply(kOpenAttempts, DEVMGR_OPEN_DEVICE_NDMP_RETURN_MSG, "Open device NDMP SUCCESS %p",
                     "Open NDMP device FAILED");
    } else {
        DevMgrSendManagerMsg(DEVMGR_OPEN_DEVICE_NDMP_RETURN_MSG, DEV_FAILED, "Failed to open", nullptr, 1);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Open NDMP device FAILED");
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Open NDMP Request (END)");
    return eMsgWaitResultHandled;
}

int32_t DevMgrVariantOpenWithPosition(void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Open With Posiiton Message NDMP (BEGIN)");
    /* The position the request carries is not applied: through NDMP it is taken as lost. */
    openAndReply(1, DEVMGR_OPEN_DEVICE_RETURN_MSG, "Open device SUCCESS always lose position",
                 "Open device FAILED");
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Open With Position message NDMP (END)");
    return eMsgWaitResultHandled;
}

int32_t DevMgrVariantGetNdmpDevice(void** out) {
    ScsiFdO* handle = scsiHandle();
    if (out == nullptr || handle == nullptr)
        return 0;
    NdmpChannelO* channel = NdmpCamGetChannel(handle);
    if (channel != nullptr)
        ObjIncRefCount(channel);
    *out = channel;
    return 1;
}

void DevMgrVariantInitialize(void) {
    DevMgrNdmpProxyRegister();
    CommonMoverSetIdle();
    gtDevMgr.ndmpDrive = 1;
}

void DevMgrVariantCleanup(void) {
    NdmpCamCloseChannel();
}

int32_t DevMgrVariantChannelDown(MsgMessageO* message, void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Received a Command channel down");
    if (message == nullptr)
        return eMsgWaitResultHandled;
    if (DevMgrNdmpProxyIsChannel(message)) {
        DevMgrNdmpProxyClose();
        NdmpChannelO* channel = driveChannel();
        if (hasDataServer(channel) && !NdmpDataAbort(channel) && NdmpDataLastError(channel) == -1)
            return eMsgWaitResultHandled;
        if (hasDataServer(channel))
            NdmpDataStop(channel);
        return eMsgWaitResultHandled;
    }
    if (message->source != nullptr) {
        MsgAddressO* source = message->source;
        ObjIncRefCount(source);
        MsgChannelClose(&source);
        ObjRelease(&source);
    }
    return eMsgWaitResultHandled;
}

int32_t DevMgrVariantMoverListen(ListO** out, int32_t addressTypes, const char* server, int64_t streamOffset,
                                 ListO* extensions) {
    if (out == nullptr || server == nullptr || *server == '\0')
        return 0;
    DevMgrMoverContextT& m = gtDevMgrMover;
    m.windowOverride[0] = m.windowOverride[1] = m.windowOverride[2] = 0;
    for (ListNodeO* n = extensions != nullptr ? extensions->first : nullptr; n != nullptr; n = n->next)
        if (n->item != nullptr && ObjCheckType(n->item, DEVMGR_NDMP_WINDOW_OVERRIDE_MAGIC)) {
            auto* o = static_cast<DevMgrNdmpWindowOverrideO*>(n->item);
            m.windowOverride[0] = o->local;
            m.windowOverride[1] = o->tcp;
            m.windowOverride[2] = o->ipc;
        }
    int32_t doesLocal = optionBoolean("NDMP", "Does Local", 0);
    optionBoolean("NDMP", "Does IPC", 0); /* read, but no rule of the choice uses it */
    int32_t doesTcp = optionBoolean("NDMP", "Does TCP", 0);
    std::string drive = optionString("NDMP", "Name");
    m.llNdmpStreamOffset = streamOffset;
    NdmpChannelO* channel = driveChannel();
    if (channel == nullptr || !NdmpMoverSetRecordSize(channel, uint32_t(blockSize()))) {
        if (channel != nullptr)
            NdmpMoverAbort(channel);
        return 0;
    }
    dataServiceIdle(channel);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device is on NDMP Server '%s'", drive.c_str());
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Data is from NDMP Server '%s'", server);
    int32_t type = -1;
    if (strcasecmp(drive.c_str(), server) == 0 && doesLocal && (addressTypes & 1))
        type = NDMP_ADDR_LOCAL;
    else if (doesTcp && (addressTypes & 2))
        type = NDMP_ADDR_TCP;
    if (isRestore() && moverServerOption(channel, "Position Before Listen", 0)) {
        int32_t block = 0;
        if (DevMgrMoveToRestoreStart(&block) != 0)
            return 0;
    }
    if (type < 0) {
        int32_t listened = CommonMoverListen(out, addressTypes, nullptr, streamOffset, extensions);
        if (!listened) {
            logDevice(100008, "Unable to find suitable connection type");
            ModuleTrace(__LINE__, 0, TRACE_ALWAYS, "Unable to find suitable connection type");
        }
        return listened;
    }
    bool v4 = NdmpVersion(channel) >= 4;
    /* The server's mover serves the transfer from here on: the window set before the listen
     * must reach it, not the local mover. */
    ObjRelease(&m.connection);
    ObjIncRefCount(channel);
    m.connection = channel;
    if (v4 && setWindow(channel) != 1) {
        ObjRelease(&m.connection);
        return 0;
    }
    ScsiFdO* handle = scsiHandle();
    NdmpCamCheckTape(handle, isRestore() ? 0 : 1);
    DevMgrTraceNdmpTapeState(nullptr, "Before Listen");
    if (type == NDMP_ADDR_TCP)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Try to use TCP connection");
    ScopedObject<NdmpAddressO> reply;
    if (!NdmpMoverListen(reply.out(), channel, type,
                         isRestore() ? NDMP_MOVER_MODE_WRITE : NDMP_MOVER_MODE_READ)) {
        logDevice(100009, "Unable to get the mover to listen");
        ModuleTrace(__LINE__, 0, TRACE_ALWAYS, "Failed to get the mover to listen");
        ObjRelease(&m.connection);
        return 0;
    }
    m.addressType = type == NDMP_ADDR_LOCAL ? DEVMGR_MOVER_ADDRESS_LOCAL : DEVMGR_MOVER_ADDRESS_TCP;
    if (!v4) {
        setWindow(channel);
        NdmpCamCheckTape(handle, isRestore() ? 0 : 1);
    }
    DevMgrTraceNdmpTapeState(nullptr, "After Listen");
    *out = addressList(reply.p, type, drive, server);
    return *out != nullptr ? 1 : 0;
}

int32_t DevMgrVariantCheckTape(void) {
    return NdmpCamCheckTape(scsiHandle(), 1);
}

int32_t DevMgrVariantUpdateTapeState(void) {
    return NdmpCamSetWritten(scsiHandle());
}

int32_t DevMgrVariantTraceTapeState(const char* label) {
    ScopedObject<NdmpTapeGetStateReplyO> tape;
    if (!DevMgrTraceNdmpTapeState(tape.out(), label) || tape.p == nullptr)
        return 0;
    int32_t file = 0, block = 0;
    drv(&DevDriverOps::GetPosition, &file, &block);
    NdmpChannelO* channel = gtDevMgrMover.connection;
    bool fileValid = tape.p->fileNum != 0xFFFFFFFFu;
    if (fileValid && moverServerOption(channel, "Bad Fileno", 0)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "File Number is mis-reported as %lu",
                    static_cast<unsigned long>(tape.p->fileNum));
        fileValid = false;
    }
    if (fileValid)
        file = int32_t(tape.p->fileNum);
    bool blockValid = tape.p->blockno != 0xFFFFFFFFu;
    if (blockValid && moverServerOption(channel, "Bad Blockno", 0)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Block Number is mis-reported as %lu",
                    static_cast<unsigned long>(tape.p->blockno));
        blockValid = false;
    }
    if (isRestore()) {
        if (blockValid)
            block = int32_t(tape.p->blockno);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set tape to %ld:%ld", long(file), long(block));
        drv(&DevDriverOps::SetPosition, file, block, 1);
    } else {
        ScopedObject<NdmpMoverGetStateReplyO> mover;
        DevMgrMoverState(mover.out());
        uint32_t recordSize = mover.p != nullptr ? mover.p->recordSize : 0;
        DevMgrTransferContextT& t = gtTransferContext;
        if (blockValid) {
            t.llSegmentDataWritten = int64_t(tape.p->blockno) * recordSize;
            block = int32_t(tape.p->blockno);
        } else {
            uint32_t records = mover.p != nullptr ? mover.p->recordNum : 0;
            int64_t moved = int64_t(records) * int64_t(recordSize);
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "RecordNum         %12lu",
                        static_cast<unsigned long>(records));
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "RecordSize        %12lu",
                        static_cast<unsigned long>(recordSize));
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Start             %12llu",
                        static_cast<unsigned long long>(gtDevMgrMover.llNdmpStreamOffset));
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Offset            %12lld",
                        static_cast<long long>(t.llSegmentOffset));
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "BytesMoved         %12lld",
                        static_cast<long long>(moved));
            t.llSegmentDataWritten += moved - gtDevMgrMover.llNdmpStreamOffset;
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "SegmentDataWritten %12lld",
                        static_cast<long long>(t.llSegmentDataWritten));
            gtDevMgrMover.llNdmpStreamOffset = moved;
            int32_t size = blockSize() > 0 ? blockSize() : 1;
            block = int32_t((t.llSegmentDataWritten + size - 1) / size);
        }
        drv(&DevDriverOps::SetPosition, file, block, moverServerOption(channel, "Test on Sync", 1));
    }
    drv(&DevDriverOps::GetPosition, &file, &block);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device Manager thinks it at %ld:%ld after SyncronizeMedia",
                long(file), long(block));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device Manager thinks if has written %lld bytes to segment",
                static_cast<long long>(gtTransferContext.llSegmentDataWritten));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Syncronized");
    return 1;
}

int32_t DevMgrNdmpRelease(void*) {
    DevMgrMoverStop();
    return 1;
}
