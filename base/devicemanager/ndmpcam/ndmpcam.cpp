/*
 * ndmpcam - opening, identifying, passing commands to and closing SCSI devices that an NDMP
 * server owns, in place of the SCSI library's open, close and scan.
 *
 * The process holds one NDMP connection (goNdmpChannel), made by the first open and shared
 * by every handle; it is connected to the server named by that open's address, and an
 * address on any other server is refused rather than opened on the wrong machine. The 48
 * internal descriptors each hold one device's NDMP names and the server behaviour
 * settings read at open ("Mover Server" settings of the server type).
 *
 * EXECUTE_CDB request (NDMP): flags 1 data in, 2 data out, 0 none; time-out in ms; the CDB;
 * data out. Reply: NDMP error, SCSI status, bytes out, data in, sense. An NDMP error answer
 * (NOT_SUPPORTED, ILLEGAL_ARGS) is reported to the caller as CHECK CONDITION, ILLEGAL
 * REQUEST 20/00; a tape whose server refuses pass-through is marked dumb: its standard
 * INQUIRY is made up here from the server's vendor and the tape's model, TEST UNIT READY and
 * LOAD succeed on the open tape, MODE SENSE gives a variable-block descriptor, and every
 * other pass-through command is ILLEGAL REQUEST 20/00.
 */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "core/cfg.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "core/stnzlist.h"
#include "core/stnzoption.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "ndmpcamint.h"
#include "scsi/scsicmdset.h"

HV_TRACE_MODULE("CAMNDMP")

using hv::ScopedObject;

namespace {

using ndmpcam::Entry;

NdmpO* gSession = nullptr;
NdmpChannelO* goNdmpChannel = nullptr;
std::string gServer; /* the server goNdmpChannel is connected to */
Entry gEntries[NDMPCAM_FDS];
bool gExtensionListSilent = false; /* the connection's server never answered the extension list */
constexpr int32_t kExtensionListSeconds = 3;

const char* tf(int32_t v) {
    return v ? "TRUE" : "FALSE";
}

/* ---- The incremental-backup extension ---- */

const NdmpMessageRowT kIncrTable[] = {
    {NDMP_INCR_DIR_LIST, "INCR_DIR_LIST", 1, NDMP_INCR_DIR_LIST_REQUEST_MAGIC, NDMP_GENERIC_REPLY_MAGIC,
     NDMP_INCR_DIR_LIST_REQUEST_MSG, NDMP_INCR_DIR_LIST_REPLY_MSG},
    {NDMP_INCR_NOTIFY_DIR_START, "INCR_NOTIFY_DIR_START", 1, NDMP_INCR_NOTIFY_DIR_START_POST_MAGIC, 0,
     NDMP_INCR_NOTIFY_DIR_START_POST_MSG, 0},
    {NDMP_INCR_BACKUP_INDEX, "INCR_BACKUP_INDEX", 1, NDMP_INCR_BACKUP_INDEX_REQUEST_MAGIC,
     NDMP_GENERIC_REPLY_MAGIC, NDMP_INCR_BACKUP_INDEX_REQUEST_MSG, NDMP_INCR_BACKUP_INDEX_REPLY_MSG},
    {-1, nullptr, 0, 0, 0, 0, 0},
};

const XdrDefinitionT kIncrDefinitions[] = {
    {"NDMP_INCR_DIR_LIST_REQUEST", int32_t(sizeof(NdmpIncrDirListRequestO)), NDMP_INCR_DIR_LIST_REQUEST_MAGIC,
     NDMP_INCR_DIR_LIST_REQUEST_FORMAT, "A NDMP_FILE_NAME;A NDMP_FILE;iu;"},
    {"NDMP_INCR_NOTIFY_DIR_START_POST", int32_t(sizeof(NdmpIncrNotifyDirStartPostO)),
     NDMP_INCR_NOTIFY_DIR_START_POST_MAGIC, NDMP_INCR_NOTIFY_DIR_START_POST_FORMAT, "A NDMP_FILE_NAME;iu;"},
    {"NDMP_INCR_BACKUP_INDEX_REQUEST", int32_t(sizeof(NdmpIncrBackupIndexRequestO)),
     NDMP_INCR_BACKUP_INDEX_REQUEST_MAGIC, NDMP_INCR_BACKUP_INDEX_REQUEST_FORMAT, "iu;i;n32768;"},
    {nullptr, 0, 0, nullptr, nullptr},
};

/* serverAnswersExtensionList - whether the server answers CONFIG_GET_EXT_LIST at all: some
 * servers never reply to it, and the library's exchange would wait for ever */
bool serverAnswersExtensionList(NdmpChannelO* channel) {
    if (NdmpVersion(channel) < 4)
        NdmpChannelAddExtension(channel, gNdmpV3ExtensionTable, gNdmpV3ExtensionDefinitions);
    if (!NdmpChannelSendRequest(channel, NDMP_CONFIG_GET_EXT_LIST, nullptr))
        return false;
    ScopedObject<TimeTimeoutO> limit;
    TimeCreateAndSetTimeout(limit.out(), kExtensionListSeconds, 0);
    ScopedObject<MsgMessageO> reply;
    return MsgWaitMessageWithTimeout(reply.out(), channel->address, NDMP_CONFIG_GET_EXT_LIST_REPLY_MSG,
                                     limit.p) == 1 &&
           reply.p != nullptr;
}

void ensureIncrExtension(NdmpChannelO* channel) {
    int32_t version = 0;
    if (NdmpClientNegotiatedExtension(channel, NDMP_INCR_CLASS, &version) || gExtensionListSilent)
        return;
    if (!serverAnswersExtensionList(channel)) {
        gExtensionListSilent = true;
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Failed to negotiate INCR extensions");
        return;
    }
    ScopedObject<ListO> wanted(ListNewFromPool(0, MemGetDefaultPoolId()));
    auto* cv =
        ObjNew(NdmpClassVersionO, NDMP_CLASS_VERSION_MAGIC, NDMP_CLASS_VERSION_FORMAT, MemGetDefaultPoolId());
    cv->extClassId = NDMP_INCR_CLASS;
    cv->extVersion = NDMP_INCR_VERSION;
    ListPushLastItem(wanted.p, &cv);
    if (NdmpClientNegotiateExtensions(channel, wanted.p) &&
        NdmpChannelAddExtension(channel, kIncrTable, kIncrDefinitions)) {
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Successfully negotiated INCR extensions");
    } else {
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Failed to negotiate INCR extensions");
    }
}

/* ---- The connection ---- */

/* channelDown - the connection is lost: the drive is re-initialised by a new process */
int32_t channelDown(MsgMessageO* message, void*) {
    if (goNdmpChannel == nullptr || !NdmpMessageIsFromChannel(goNdmpChannel, message))
        return 1;
    ModuleTrace(__LINE__, 0, TRACE_ALWAYS, "Ndmp channel has closed unexpectedly");
    LogMessage(100554, 96, nullptr, "Ndmp channel has closed unexpectedly, re-initializing drive");
    ProcCleanup(0);
    return 0;
}

void addDownHandler() {
    MsgWaitAddHandler(NDMP_CHANNEL_DOWN_MSG, channelDown, nullptr);
}

void removeDownHandler() {
    MsgWaitRemoveHandler(NDMP_CHANNEL_DOWN_MSG, channelDown, nullptr);
}

/* connect - log in to the server into goNdmpChannel */
bool connect(const char* server) {
    if (gSession == nullptr && !NdmpInitialize(&gSession, nullptr))
        return false;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "goNdmpChannel = %p", static_cast<void*>(goNdmpChannel));
    NdmpChannelO* before = goNdmpChannel;
    if (!NdmpConnectLogin(&goNdmpChannel, gSession, server, 0, 0, "ndmpversions.cfg", "ndmp.cfg") ||
        goNdmpChannel == nullptr) {
        goNdmpChannel = nullptr;
        return false;
    }
    gServer = server;
    gExtensionListSilent = false;
    addDownHandler();
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "goNdmpChannel at %p now %p", static_cast<void*>(before),
                static_cast<void*>(goNdmpChannel));
    return true;
}

void dropChannel() {
    if (goNdmpChannel == nullptr)
        return;
    removeDownHandler();
    NdmpConnectClose(goNdmpChannel);
    if (!NdmpChannelDisconnect(&goNdmpChannel))
        ObjRelease(&goNdmpChannel);
    goNdmpChannel = nullptr;
    gServer.clear();
}

/* ---- Addresses and settings ---- */

struct Address {
    bool tape = false;
    std::string server, device;
};

bool parseAddress(const char* path, Address* a) {
    if (path == nullptr)
        return false;
    char server[81] = {}, device[81] = {};
    if (sscanf(path, "Tape %80[^:]:%80s", server, device) == 2)
        a->tape = true;
    else if (sscanf(path, "Device %80[^:]:%80s", server, device) == 2)
        a->tape = false;
    else
        return false;
    if (server[0] == '\0' || device[0] == '\0')
        return false;
    a->server = server;
    a->device = device;
    return true;
}

int32_t setting(const char* key, int32_t dflt) {
    int32_t value = dflt;
    StnzListGetBoolean(&value, NdmpGetOptions(goNdmpChannel), nullptr, "Mover Server", key, dflt);
    return value != 0;
}

int32_t integerSetting(const char* key, int32_t dflt) {
    int32_t value = dflt;
    StnzListGetInteger(&value, NdmpGetOptions(goNdmpChannel), nullptr, "Mover Server", key, dflt);
    return value;
}

void resetFlags(Entry& e) {
    e = Entry{};
    bool v4 = NdmpVersion(goNdmpChannel) >= 4;
    e.bHasRawOpen = v4;
    e.bDoesNotPassFM = v4;
}

void readSettings(Entry& e) {
    bool v4 = NdmpVersion(goNdmpChannel) >= 4;
    e.bAtl = setting("ATL Workaround", 0);
    e.bSixByteOnly = setting("Only Six Byte Tape Commands", 0);
    e.bCheckForSense = setting("Check For Sense Data", 0);
    e.bHasRawOpen = setting("Has Raw Open", v4);
    e.bDoesNotPassFM = setting("Does Not Pass Filemarks", v4);
    e.bNeedReopenOnError = setting("Needs Reopen on Error", 0);
    e.lRawMode = integerSetting("Raw Mode", 2);
    e.bHasTUR = setting("Has Test Unit Ready", 0);
    e.bNoResidue = setting("Does Not Give Residue", 0);
    e.bInvalidResidue = setting("Gives Invalid Residue", 0);
    e.bExtraFilemarks = setting("Writes Extra Filemarks", 0);
    e.bUseScsiForScan = setting("Use SCSI for Scan", 0);
    e.bUseScsiForOpen = setting("Use SCSI for Open", 0);
    e.bSupportCleaningTapes = setting("Support Cleaning Tapes", 1);
    e.bDoRealLoad = setting("Do Real Load", 1);
}

void traceFlags(const Entry& e) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bAtl                  = %s", tf(e.bAtl));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bOpened               = %s", tf(e.bOpened));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bScsiOpen             = %s", tf(e.bScsiOpen));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bSixByteOnly          = %s", tf(e.bSixByteOnly));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bCheckForSense        = %s", tf(e.bCheckForSense));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bHasRawOpen           = %s", tf(e.bHasRawOpen));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bDoesNotPassFM        = %s", tf(e.bDoesNotPassFM));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bNeedReopenOnError    = %s", tf(e.bNeedReopenOnError));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bHasTUR               = %s", tf(e.bHasTUR));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bNoResidue            = %s", tf(e.bNoResidue));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "lRawMode              = %ld (%lx)", long(e.lRawMode),
                static_cast<unsigned long>(e.lRawMode));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bUseSCSIForScan       = %s", tf(e.bUseScsiForScan));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bUseSCSIForOpen       = %s", tf(e.bUseScsiForOpen));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bScanning             = %s", tf(e.bScanning));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bSupportCleaningTapes = %s", tf(e.bSupportCleaningTapes));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bDoRealLoad           = %s", tf(e.bDoRealLoad));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bInvalidResidue        = %s", tf(e.bInvalidResidue));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bExtraFilemarks        = %s", tf(e.bExtraFilemarks));
}

/* copyOption - the setting into the handle's options as entry "Device" / NAME, key "Value" */
void copyOption(ScsiFdO* handle, const char* name, int32_t value) {
    if (handle->options == nullptr)
        handle->options = ListNewFromPool(0, MemGetDefaultPoolId());
    StnzOptionSetBoolean(handle->options, "Device", name, value);
}

/* ---- Open ---- */

/* openTapeEntry - the tape opens of an entry, in their order; true when open afterwards */
void openTapeEntry(Entry& e, const char* scsiName) {
    if (e.bScanning && e.bUseScsiForScan && NdmpScsiOpen(goNdmpChannel, scsiName)) {
        e.bScsiOpen = 1;
        return;
    }
    e.bScanning = e.bScanning ? 1 : 0;
    if (e.bHasRawOpen && ndmpcam::OpenTape(e, e.lRawMode, "Open")) {
        e.lOpenMode = 2;
        return;
    }
    if (e.bUseScsiForOpen) {
        e.bScsiOpen = NdmpScsiOpen(goNdmpChannel, scsiName) ? 1 : 0;
        return;
    }
    if (e.bHasRawOpen)
        return;
    if (ndmpcam::OpenTape(e, NDMP_TAPE_WRITE_MODE, "Open"))
        return;
    if (NdmpTapeLastError(goNdmpChannel) != 10)
        ndmpcam::OpenTape(e, NDMP_TAPE_READ_MODE, "Open");
}

int32_t openDevice(ScsiFdO* handle, ListO* identification, bool scanning) {
    if (handle == nullptr || !ObjCheckType(handle, SCSI_FD_MAGIC)) {
        ModuleTrace(__LINE__, 0, TRACE_ALWAYS, "Invalid argument");
        return 257;
    }
    int32_t index = -1;
    for (int32_t i = 0; i < NDMPCAM_FDS && index < 0; ++i)
        if (!gEntries[i].bInUse)
            index = i;
    if (index < 0) {
        ModuleTrace(__LINE__, 0, TRACE_ALWAYS, "(NDMP) Run out of internal FDs");
        return 257;
    }
    Address a;
    if (!parseAddress(handle->path, &a))
        return 257;
    if (goNdmpChannel == nullptr) {
        if (!connect(a.server.c_str()))
            return 257;
    } else if (strcasecmp(gServer.c_str(), a.server.c_str()) != 0) {
        ModuleTrace(__LINE__, 0, TRACE_ALWAYS, "Device on server '%s' but connected to '%s'",
                    a.server.c_str(), gServer.c_str());
        return 257;
    }
    ensureIncrExtension(goNdmpChannel);
    Entry& e = gEntries[index];
    resetFlags(e);
    e.bScanning = scanning ? 1 : 0;
    if (a.tape) {
        readSettings(e);
        bool v4 = NdmpVersion(goNdmpChannel) >= 4;
        if (v4) {
            handle->transport = ScsiCamCmdTapeV4;
            e.pszScsiDevice = a.device;
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Use ScsiCamCmdTapeV4");
        } else {
            handle->transport = ScsiCamCmdTapeV2;
            e.pszScsiDevice = e.bAtl ? "spt0" : a.device;
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Use ScsiCamCmdTapeV2");
        }
        e.pszTapeDevice = a.device;
        e.oNdmpChannel = goNdmpChannel;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ScsiOpen: open Tape");
        traceFlags(e);
        openTapeEntry(e, e.pszScsiDevice.c_str());
        handle->deviceType = 1;
        copyOption(handle, "Cleaning Tapes Supported", e.bSupportCleaningTapes);
        copyOption(handle, "Do Real Load", e.bDoRealLoad);
    } else {
        e.oNdmpChannel = goNdmpChannel;
        e.pszScsiDevice = a.device;
        e.bScsiOpen = NdmpScsiOpen(goNdmpChannel, a.device.c_str()) ? 1 : 0;
        if (!e.bScsiOpen) {
            e = Entry{};
            return 257;
        }
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Use ScsiCamCmdGeneric");
        handle->transport = ScsiCamCmdGeneric;
        handle->deviceType = 8;
    }
    ObjIncRefCount(goNdmpChannel);
    e.bInUse = 1;
    e.bIsTape = a.tape ? 1 : 0;
    handle->descriptor = index;
    ScsiSetTimeouts(handle);
    if (a.tape) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ScsiOpen: valid Tape");
        traceFlags(e);
    }
    int32_t result = 257;
    if (e.bOpened || e.bScsiOpen) {
        ModuleTrace(__LINE__, 0, TRACE_LIBVERBOSE, "(NDMP) OPEN SUCCESS");
        uint8_t inquiry[50] = {};
        if (ScsiInquiryWithIdentification(handle, inquiry, int32_t(sizeof inquiry), identification) == 0) {
            handle->deviceType |= 0x100;
            result = 0;
        }
    }
    if (result != 0)
        ScsiClose(handle);
    return result;
}

/* ---- Pass-through ---- */

int32_t dataOffset(const ScsiCmdO* c) {
    return c->direction == SCSI_DIR_OUT_HEADROOM || c->direction == SCSI_DIR_IN_HEADROOM ? SCSI_HEADROOM : 0;
}

bool dataIn(const ScsiCmdO* c) {
    return c->direction == SCSI_DIR_IN || c->direction == SCSI_DIR_IN_HEADROOM;
}

bool dataOut(const ScsiCmdO* c) {
    return c->direction == SCSI_DIR_OUT || c->direction == SCSI_DIR_OUT_HEADROOM;
}

void padded(uint8_t* to, size_t size, const char* text) {
    memset(to, ' ', size);
    size_t n = text != nullptr ? strlen(text) : 0;
    memcpy(to, text, n < size ? n : size);
}

/* tapeModel - the model CONFIG_GET_TAPE_INFO gives for the tape device, or the first one */
std::string tapeModel(const Entry& e) {
    ScopedObject<NdmpMessageO> reply;
    std::string first;
    if (!NdmpMessageInterchange(reply.out(), goNdmpChannel, NDMP_CONFIG_GET_TAPE_INFO, nullptr) ||
        reply.p == nullptr || reply.p->header == nullptr || reply.p->header->error != 0 ||
        !ObjCheckType(reply.p->body, NDMP_CONFIG_GET_TAPE_INFO_REPLY_MAGIC))
        return "NDMP Tape";
    auto* info = static_cast<NdmpConfigGetTapeInfoReplyO*>(reply.p->body);
    for (ListNodeO* n = info->tapeInfo != nullptr ? info->tapeInfo->first : nullptr; n != nullptr;
         n = n->next) {
        auto* device = static_cast<NdmpDeviceInfoO*>(n->item);
        if (device == nullptr || device->model == nullptr)
            continue;
        if (first.empty())
            first = device->model;
        for (ListNodeO* c = device->caplist != nullptr ? device->caplist->first : nullptr; c != nullptr;
             c = c->next) {
            auto* cap = static_cast<NdmpDeviceCapabilityO*>(c->item);
            if (cap != nullptr && cap->device != nullptr && e.pszTapeDevice == cap->device)
                return device->model;
        }
    }
    return first.empty() ? "NDMP Tape" : first;
}

/* dumbAnswer - what the transport says for a tape whose server takes no pass-through */
int32_t dumbAnswer(const Entry& e, ScsiCmdO* c) {
    uint8_t op = c->cdb[0];
    /* TEST UNIT READY and LOAD: the tape is open when we get here (the load's reopen and
     * rewind follow in the tape emulation). */
    if (op == 0x00 || op == 0x1B) {
        c->status = 0;
        return 0;
    }
    /* MODE SENSE(6) of the block descriptor: variable blocks; the emulation puts in the size. */
    if (op == 0x1A && c->cdb[2] == 0 && dataIn(c) && c->data != nullptr && c->dataLength >= 12) {
        uint8_t* d = static_cast<uint8_t*>(c->data) + dataOffset(c);
        memset(d, 0, size_t(c->dataLength));
        d[0] = 11;
        d[2] = 0x10; /* buffered */
        d[3] = 8;
        c->status = 0;
        return 0;
    }
    if (op != 0x12 || (c->cdb[1] & 1) != 0 || !dataIn(c) || c->data == nullptr) {
        ndmpcam::SetSense(c, 0x05, 0x20);
        return 0;
    }
    uint8_t answer[36] = {};
    answer[0] = 0x01; /* sequential access */
    answer[1] = 0x80; /* removable */
    answer[2] = 0x02;
    answer[3] = 0x02;
    answer[4] = sizeof answer - 5;
    padded(answer + 8, 8, goNdmpChannel->vendor);
    padded(answer + 16, 16, tapeModel(e).c_str());
    padded(answer + 32, 4, goNdmpChannel->revision != nullptr ? goNdmpChannel->revision : "0001");
    int32_t n = c->dataLength < int32_t(sizeof answer) ? c->dataLength : int32_t(sizeof answer);
    memset(static_cast<uint8_t*>(c->data) + dataOffset(c), 0, size_t(c->dataLength));
    memcpy(static_cast<uint8_t*>(c->data) + dataOffset(c), answer, size_t(n));
    c->status = 0;
    return 0;
}

bool refusal(int32_t error) {
    return error == NDMP_NOT_SUPPORTED_ERR || error == NDMP_ILLEGAL_ARGS_ERR;
}

void traceCdb(const ScsiCmdO* c) {
    const uint8_t* b = c->cdb;
    if (c->cdbLength == 6)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "CMD %02x %02x %02x %02x %02x %02x", b[0], b[1], b[2], b[3],
                    b[4], b[5]);
    else if (c->cdbLength == 10)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "CMD %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x", b[0],
                    b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9]);
}

} // namespace

namespace ndmpcam {

Entry* EntryOf(ScsiFdO* handle) {
    if (handle == nullptr || handle->descriptor < 0 || handle->descriptor >= NDMPCAM_FDS)
        return nullptr;
    Entry& e = gEntries[handle->descriptor];
    return e.bInUse ? &e : nullptr;
}

bool OpenTape(Entry& e, int32_t mode, const char* label) {
    if (!NdmpTapeOpen(e.oNdmpChannel, e.pszTapeDevice.c_str(), mode))
        return false;
    e.lOpenMode = mode == NDMP_TAPE_WRITE_MODE ? 1 : mode == NDMP_TAPE_READ_MODE ? 0 : 2;
    e.bOpened = 1;
    e.bWritten = 0;
    NdmpCamTraceTapeState(nullptr, e.oNdmpChannel, label);
    return true;
}

bool Connect(const char* server) {
    return goNdmpChannel != nullptr || connect(server);
}

void ReleaseSession() {
    dropChannel();
    if (gSession != nullptr) {
        MsgHandlerRemove(NdmpSessionPoll, gSession);
        ObjRelease(&gSession);
    }
}

int32_t OpenForScan(ScsiFdO* handle) {
    return openDevice(handle, handle != nullptr ? handle->options : nullptr, true);
}

void CloseTape(Entry& e) {
    if (e.bOpened)
        NdmpTapeClose(e.oNdmpChannel);
    e.bOpened = 0;
    e.bWritten = 0;
}

void CloseScsi(Entry& e) {
    if (e.bScsiOpen)
        NdmpScsiClose(e.oNdmpChannel);
    e.bScsiOpen = 0;
}

void SetSense(ScsiCmdO* c, uint8_t flagsAndKey, uint8_t asc, uint32_t information) {
    memset(c->sense, 0, SCSI_SENSE_LENGTH);
    c->sense[0] = 0x70;
    c->sense[2] = flagsAndKey;
    c->sense[3] = uint8_t(information >> 24);
    c->sense[4] = uint8_t(information >> 16);
    c->sense[5] = uint8_t(information >> 8);
    c->sense[6] = uint8_t(information);
    c->sense[7] = 10;
    c->sense[12] = asc;
    c->status = 2;
}

} // namespace ndmpcam

extern "C" {

NdmpChannelO* NdmpCamChannel(void) {
    return goNdmpChannel;
}

NdmpO* NdmpCamSession(void) {
    return gSession;
}

int32_t ScsiOpenWithIdentification(ScsiFdO* handle, ListO* identification) {
    return openDevice(handle, identification, false);
}

int32_t ScsiOpen(ScsiFdO* handle) {
    return openDevice(handle, handle != nullptr ? handle->options : nullptr, false);
}

int32_t ScsiClose(ScsiFdO* handle) {
    Entry* e = ndmpcam::EntryOf(handle);
    if (e == nullptr)
        return 257;
    if (e->bIsTape) {
        if (e->bOpened) {
            ScopedObject<NdmpMoverGetStateReplyO> mover;
            if (NdmpMoverState(mover.out(), e->oNdmpChannel) && mover.p != nullptr) {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Mover in state %ld", long(mover.p->state));
                if (mover.p->state == 1 || mover.p->state == 2) {
                    ModuleTrace(__LINE__, 0, TRACE_ALWAYS, "Mover in an active state, abort any transfer");
                    NdmpMoverAbort(e->oNdmpChannel);
                }
            }
            ndmpcam::CloseTape(*e);
        } else {
            ndmpcam::CloseScsi(*e);
        }
    } else {
        ndmpcam::CloseScsi(*e);
    }
    ObjRelease(&e->oNdmpChannel);
    *e = Entry{};
    handle->descriptor = -1;
    return 0;
}

int32_t ScsiCamCmdGeneric(ScsiFdO* handle, ScsiCmdO* c) {
    Entry* e = ndmpcam::EntryOf(handle);
    if (e == nullptr || c == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_ALWAYS, "Invalid handle %ld",
                    long(handle != nullptr ? handle->descriptor : -1));
        return 257;
    }
    if (e->bIsTape && e->bSixByteOnly && c->cdbLength != 6) {
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Only 6 byte tape commands supported");
        c->status = 274;
        return 0;
    }
    NdmpChannelO* channel = e->oNdmpChannel;
    if (e->bIsTape && !e->bScsiOpen && NdmpTapeIsDumb(channel))
        return dumbAnswer(*e, c);
    ScopedObject<NdmpExecuteCdbRequestO> request(
        ObjNew(NdmpExecuteCdbRequestO, NDMP_EXECUTE_CDB_REQUEST_MAGIC, NDMP_EXECUTE_CDB_REQUEST_FORMAT,
               MemGetDefaultPoolId()));
    uint8_t* data = c->data != nullptr ? static_cast<uint8_t*>(c->data) + dataOffset(c) : nullptr;
    if (dataOut(c)) {
        request.p->flags = 2;
        request.p->dataout.size = data != nullptr ? c->dataLength : 0;
        request.p->dataout.data = data;
    } else if (dataIn(c)) {
        request.p->flags = 1;
        request.p->datainLen = uint32_t(c->dataLength);
    }
    request.p->timeout = c->timeout > 0 ? uint32_t(c->timeout) * 1000u : 600000u;
    request.p->cdb.size = c->cdbLength;
    request.p->cdb.data = c->cdb;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Generic flags %lx, In %lu Out %lu, %p, Time %lu len %ld Cmd %x",
                static_cast<unsigned long>(request.p->flags),
                static_cast<unsigned long>(request.p->datainLen),
                static_cast<unsigned long>(request.p->dataout.size), c->data,
                static_cast<unsigned long>(request.p->timeout), long(c->cdbLength), unsigned(c->cdb[0]));
    traceCdb(c);
    ScopedObject<NdmpExecuteCdbReplyO> reply;
    int32_t sent = e->bScsiOpen ? NdmpScsiExecuteCdb(reply.out(), channel, request.p)
                                : NdmpTapeExecuteCdb(reply.out(), channel, request.p);
    /* The buffers stay the caller's. */
    request.p->cdb.size = 0;
    request.p->cdb.data = nullptr;
    request.p->dataout.size = 0;
    request.p->dataout.data = nullptr;
    if (!sent || reply.p == nullptr) {
        bool answered =
            channel != nullptr && !channel->down && (e->bScsiOpen || refusal(NdmpTapeLastError(channel)));
        if (!answered)
            return 257;
        /* The server answered with an error instead of running the command. */
        if (e->bIsTape && !e->bScsiOpen) {
            ModuleTrace(__LINE__, 0, TRACE_ALWAYS, "Server refuses pass-through: tape is dumb");
            NdmpTapeSetDumb(channel);
            return dumbAnswer(*e, c);
        }
        ndmpcam::SetSense(c, 0x05, 0x20);
        return 0;
    }
    const NdmpExecuteCdbReplyO& r = *reply.p;
    c->status = int32_t(r.status & 0x1E);
    const uint8_t* sense = static_cast<const uint8_t*>(r.extSense.data);
    int32_t senseLength = sense != nullptr ? r.extSense.size : 0;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Generic status %lx Sense Length %ld UseSCSI %s Code %x",
                static_cast<unsigned long>(c->status), long(senseLength), tf(e->bScsiOpen),
                senseLength >= 3 ? unsigned(sense[2]) : unsigned(-1));
    if (c->status == 2 || (e->bCheckForSense && senseLength >= 3 && sense[2] != 0)) {
        c->status = 2;
        memset(c->sense, 0, SCSI_SENSE_LENGTH);
        memcpy(c->sense, sense, size_t(senseLength < SCSI_SENSE_LENGTH ? senseLength : SCSI_SENSE_LENGTH));
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE,
                    "Generic sense 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x (0x%02x 0x%02x)", c->sense[2],
                    c->sense[3], c->sense[4], c->sense[5], c->sense[6], c->sense[12], c->sense[13]);
        return 0;
    }
    if (r.error != 0) {
        ModuleTrace(__LINE__, 0, TRACE_ALWAYS, "Body Error Execute CDB Reply: %s", NdmpErrorString(r.error));
        if (!refusal(r.error))
            return 257;
        if (e->bIsTape && !e->bScsiOpen) {
            NdmpTapeSetDumb(channel);
            return dumbAnswer(*e, c);
        }
        ndmpcam::SetSense(c, 0x05, 0x20);
        return 0;
    }
    if (c->status != 0)
        return 257;
    if (dataIn(c) && data != nullptr && r.datain.data != nullptr) {
        int32_t n = r.datain.size < c->dataLength ? r.datain.size : c->dataLength;
        memcpy(data, r.datain.data, size_t(n));
    }
    return 0;
}

int32_t NdmpCamCheckTape(ScsiFdO* handle, int32_t readWrite) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "NdmpCamCheckTape(%p, %s)", static_cast<void*>(handle),
                tf(readWrite));
    Entry* e = ndmpcam::EntryOf(handle);
    int32_t result = 0;
    if (e != nullptr && e->bIsTape) {
        if (e->bExtraFilemarks) {
            ndmpcam::CloseScsi(*e);
            if (e->bOpened && ((readWrite && e->lOpenMode != 1) || (!readWrite && e->lOpenMode == 1)))
                ndmpcam::CloseTape(*e);
            if (!e->bOpened) {
                bool open = !readWrite && ndmpcam::OpenTape(*e, NDMP_TAPE_READ_MODE, "Open Read Only Extra");
                if (!open && !ndmpcam::OpenTape(*e, NDMP_TAPE_WRITE_MODE, "Open Read/Write Extra") &&
                    NdmpTapeLastError(e->oNdmpChannel) != 10)
                    ndmpcam::OpenTape(*e, NDMP_TAPE_READ_MODE, "Open Read Only Extra");
            }
        } else if (!e->bOpened) {
            ndmpcam::CloseScsi(*e);
            if (!ndmpcam::OpenTape(*e, NDMP_TAPE_WRITE_MODE, "Open Read/Write") &&
                NdmpTapeLastError(e->oNdmpChannel) != 10)
                ndmpcam::OpenTape(*e, NDMP_TAPE_READ_MODE, "Open Read Only");
        }
        result = e->bOpened;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s = NdmpCamCheckTape(%p, %s)", tf(result),
                static_cast<void*>(handle), tf(readWrite));
    return result;
}

void NdmpCamCloseChannel(void) {
    dropChannel();
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "goNdmpChannel = %p", static_cast<void*>(goNdmpChannel));
}

NdmpChannelO* NdmpCamGetChannel(ScsiFdO* handle) {
    if (handle == nullptr || !ObjCheckType(handle, SCSI_FD_MAGIC))
        return nullptr;
    Entry* e = ndmpcam::EntryOf(handle);
    NdmpChannelO* channel = e != nullptr ? e->oNdmpChannel : nullptr;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Fd %ld has channel %p", long(handle->descriptor),
                static_cast<void*>(channel));
    return channel;
}

int32_t NdmpCamSetWritten(ScsiFdO* handle) {
    Entry* e = ndmpcam::EntryOf(handle);
    if (e == nullptr)
        return 0;
    e->bWritten = 1;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Have written to media");
    return 1;
}

int32_t NdmpCamTraceTapeState(NdmpTapeGetStateReplyO** out, NdmpChannelO* channel, const char* label) {
    ScopedObject<NdmpTapeGetStateReplyO> s;
    if (!NdmpTapeState(s.out(), channel) || s.p == nullptr)
        return 0;
    const NdmpTapeGetStateReplyO& r = *s.p;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "TapeState: %s", label != nullptr ? label : "");
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "  Unsupported     = 0x%lx",
                static_cast<unsigned long>(r.unsupported));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "  Flags             = 0x%lx",
                static_cast<unsigned long>(r.flags));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "  File Number     = %lu", static_cast<unsigned long>(r.fileNum));
    if ((r.unsupported & 0x2) == 0)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "  Soft Errors     = %lu",
                    static_cast<unsigned long>(r.softErrors));
    if ((r.unsupported & 0x4) == 0)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "  Block Size      = %lu",
                    static_cast<unsigned long>(r.blockSize));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "  Block Number    = %lu", static_cast<unsigned long>(r.blockno));
    if ((r.unsupported & 0x10) == 0)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "  Total Space     = %llu",
                    static_cast<unsigned long long>(r.totalSpace));
    if ((r.unsupported & 0x20) == 0)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "  Space Remaining = %llu",
                    static_cast<unsigned long long>(r.spaceRemain));
    if (out != nullptr)
        *out = s.take();
    return 1;
}

} // extern "C"
