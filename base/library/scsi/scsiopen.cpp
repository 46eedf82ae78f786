/*
 * NAME
 *      scsiopen - device names, opening and closing handles, and the device scan
 *
 * DESCRIPTION
 *      Generic nodes are held in ScsiFdTable (48 slots); a generic handle's descriptor is its
 *      slot index, a tape handle's descriptor the node's own. BTL and "SL_" names are found by
 *      walking /dev for "sg" nodes; a scan stops at the first node that matches. The generic
 *      driver's version is read once per process from the first node that needs it.
 *
 * DIAGNOSTICS
 *      Every failure is 257 with trace lines (module CAM); a scan never fails as a whole.
 */
#include "scsi/scsiopen.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mtio.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/cfg.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "scsi/scsicmdset.h"
#include "scsi/scsitransport.h"

HV_TRACE_MODULE("CAM")

namespace {

constexpr int32_t kFailed = 257;
constexpr int32_t kNewDriver = 30000;
constexpr int32_t kOldestScannable = 20135;

enum class Kind { Btl, Serial, Generic, Tape };

bool isHandle(const void* object) {
    return object != nullptr && ObjCheckType(object, SCSI_FD_MAGIC);
}

/* parseBtl - exactly four numbers "%ld-%ld.%ld.%ld" with nothing behind them */
bool parseBtl(const char* path, ScsiDeviceO* address) {
    long h, c, i, l;
    char tail;
    if (sscanf(path, "%ld-%ld.%ld.%ld%c", &h, &c, &i, &l, &tail) != 4)
        return false;
    *address = {int32_t(h), int32_t(c), int32_t(i), int32_t(l)};
    return true;
}

Kind classify(const char* path, ScsiDeviceO* address) {
    ScsiDeviceO unused;
    if (parseBtl(path, address != nullptr ? address : &unused))
        return Kind::Btl;
    if (strncmp(path, "SL_", 3) == 0)
        return Kind::Serial;
    if (strncmp(path, "/dev/sg", 7) == 0)
        return Kind::Generic;
    return Kind::Tape;
}

/* openProbe - open a node read-only and non-blocking, read-write when read-only is refused */
int openProbe(const std::string& path, const char* who) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0)
        return fd;
    int error = errno;
    ModuleTrace(200, 1, TRACE_LIBNORMAL, "%sFailed to open (O_RDONLY) '%s': %s", who, path.c_str(),
                strerror(error));
    if (error != EACCES)
        return -1;
    fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0 && *who == '\0')
        ModuleTrace(201, 1, TRACE_LIBNORMAL, "Failed to open '%s': %s", path.c_str(), strerror(errno));
    return fd;
}

/* scanDev - call visit(name) for each /dev entry starting with prefix until it returns false */
void scanDev(const char* prefix, const std::function<bool(const char*)>& visit) {
    DIR* dir = opendir("/dev");
    if (dir == nullptr)
        return;
    size_t n = strlen(prefix);
    while (struct dirent* entry = readdir(dir)) {
        if (strncmp(entry->d_name, prefix, n) != 0)
            continue;
        if (!visit(entry->d_name))
            break;
    }
    closedir(dir);
}

/* ScsiFindDevice - the generic node of an address */
std::string findDevice(const ScsiDeviceO& wanted) {
    std::string found;
    scanDev("sg", [&](const char* name) {
        std::string path = std::string("/dev/") + name;
        int fd = openProbe(path, "ScsiFindDevice; ");
        if (fd < 0)
            return true;
        ScsiDeviceO a;
        bool match = false;
        if (ScsiGetCamId(fd, &a)) {
            ModuleTrace(210, 0, TRACE_LIBVERBOSE, "ScsiGetCamId check host_no %ld %ld", long(a.host),
                        long(wanted.host));
            ModuleTrace(211, 0, TRACE_LIBVERBOSE, "ScsiGetCamId check channel %ld %ld", long(a.channel),
                        long(wanted.channel));
            ModuleTrace(212, 0, TRACE_LIBVERBOSE, "ScsiGetCamId check scsi_id %ld %ld", long(a.id),
                        long(wanted.id));
            ModuleTrace(213, 0, TRACE_LIBVERBOSE, "ScsiGetCamId check lun %ld %ld", long(a.lun),
                        long(wanted.lun));
            match = a.host == wanted.host && a.channel == wanted.channel && a.id == wanted.id &&
                    a.lun == wanted.lun;
        }
        close(fd);
        if (match)
            found = path;
        return !match;
    });
    return found;
}

/* ScsiFindDeviceWithSerialNum - the generic node whose unit serial number is serial */
std::string findDeviceWithSerialNum(const char* serial) {
    std::string found;
    scanDev("sg", [&](const char* name) {
        std::string path = std::string("/dev/") + name;
        int fd = openProbe(path, "ScsiFindDeviceWithSerialNum; ");
        if (fd < 0)
            return true;
        char* text = nullptr;
        bool match = ScsiGetSerialNumber(fd, &text) == 1 && strcmp(text, serial) == 0;
        if (text != nullptr)
            MemFree(&text);
        close(fd);
        if (match)
            found = path;
        return !match;
    });
    return found;
}

/* trimmedCopy - bytes as a pool string without trailing blanks */
char* trimmedCopy(const uint8_t* bytes, int32_t n) {
    while (n > 0 && bytes[n - 1] == ' ')
        --n;
    return StrDuplicateIntoPool(std::string(reinterpret_cast<const char*>(bytes), size_t(n)).c_str(),
                                MemGetDefaultPoolId());
}

int32_t openTape(ScsiFdO* handle) {
    int fd = open(handle->path, O_RDWR);
    if (fd < 0) {
        handle->lastError = errno;
        return kFailed;
    }
    handle->descriptor = fd;
    struct mtop flags = {};
    flags.mt_op = MTSETDRVBUFFER;
    flags.mt_count = MT_ST_BOOLEANS;
    if (ioctl(fd, MTIOCTOP, &flags) == 0)
        ModuleTrace(220, 0, TRACE_LIBNORMAL, "(LINUX) SET FLAGS SUCCESSFUL");
    else
        ModuleTrace(221, 1, TRACE_LIBNORMAL, "(LINUX) FAILED TO FLAGS: %s", strerror(errno));
    handle->transport = ScsiTapeEmulationTransport;
    uint8_t inquiry[50];
    if (ScsiInquiry(handle, inquiry, sizeof inquiry) != 0) {
        ModuleTrace(222, 1, TRACE_ALWAYS, "(LINUX) INQUIRY COMMAND FAILED");
        ScsiClose(handle);
        ModuleTrace(223, 1, TRACE_ALWAYS, "(LINUX) OPEN FAILED: %s", strerror(handle->lastError));
        return kFailed;
    }
    return 0;
}

int32_t openGeneric(ScsiFdO* handle, Kind kind, const ScsiDeviceO& address, ListO* list) {
    int32_t index = 0;
    while (index < SCSI_FD_SLOTS && ScsiFdTable[index].inUse)
        ++index;
    if (index == SCSI_FD_SLOTS) {
        ModuleTrace(230, 1, TRACE_ALWAYS, "(LINUX) Run out of internal FDs");
        return kFailed;
    }
    ModuleTrace(231, 0, TRACE_LIBNORMAL, "(LINUX) OPEN device node [%s]", handle->path);
    std::string node = kind == Kind::Btl      ? findDevice(address)
                       : kind == Kind::Serial ? findDeviceWithSerialNum(handle->path + 3)
                                              : std::string(handle->path);
    if (node.empty())
        return kFailed;
    int fd = open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        handle->lastError = errno;
        return kFailed;
    }
    ScsiReadSgVersion(fd);
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0)
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    ScsiFdSlotT& slot = ScsiFdTable[index];
    slot = {};
    slot.descriptor = fd;
    int reserve = 0;
    slot.reserveAdjustable = ioctl(fd, SG_GET_RESERVED_SIZE, &reserve) == 0 ? 1 : 0;
    slot.reservedSize = reserve;
    ModuleTrace(232, 0, TRACE_LIBNORMAL, "Initial reserve %d", int(reserve));
    slot.inUse = 1;
    handle->descriptor = index;
    if (giScsiSgVersion >= kNewDriver) {
        slot.reservedSize = 65536;
        ModuleTrace(233, 0, TRACE_LIBNORMAL, "Using version 3 SG CAM");
        handle->transport = ScsiSgIoTransport;
    } else {
        ModuleTrace(234, 0, TRACE_LIBNORMAL, "Using traditional SG CAM");
        handle->transport = ScsiSgReadWriteTransport;
    }
    uint8_t inquiry[50];
    if (ScsiInquiryWithIdentification(handle, inquiry, sizeof inquiry, list) != 0) {
        ModuleTrace(235, 1, TRACE_ALWAYS, "(LINUX) INQUIRY COMMAND FAILED");
        ScsiClose(handle);
        ModuleTrace(236, 1, TRACE_ALWAYS, "(LINUX) OPEN FAILED: %s", strerror(handle->lastError));
        return kFailed;
    }
    return 0;
}

/* serialPage - INQUIRY page 0x80 through SG_IO on a bare descriptor */
bool serialPage(int fd, uint8_t* page, int32_t size, int32_t* received) {
    uint8_t cdb[6] = {0x12, 0x01, 0x80, 0x00, 0xFC, 0x00};
    uint8_t sense[SCSI_SENSE_LENGTH] = {};
    sg_io_hdr_t io = {};
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.cmd_len = sizeof cdb;
    io.cmdp = cdb;
    io.dxferp = page;
    io.dxfer_len = unsigned(size);
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    io.timeout = 5000;
    if (ioctl(fd, SG_IO, &io) < 0) {
        ModuleTrace(240, 1, TRACE_LIBNORMAL, "Failed to send SG_IO ioctl (%s)", strerror(errno));
        return false;
    }
    if (io.host_status != 0 || io.status != 0) {
        if (io.masked_status * 2 == 2)
            ModuleTrace(241, 0, TRACE_LIBNORMAL, "Sense Key: '%x', Ext Sense: '%x', Qual: '%x'",
                        unsigned(sense[2]), unsigned(sense[12]), unsigned(sense[13]));
        else if (io.masked_status * 2 == 8)
            ModuleTrace(242, 0, TRACE_LIBNORMAL, "BUSY");
        else
            ModuleTrace(243, 1, TRACE_LIBNORMAL, "Unexpected status");
        return false;
    }
    *received = size - io.resid;
    if (*received < 0 || *received > size)
        *received = size;
    return true;
}

bool useBtlNaming() {
    int32_t btl = 0;
    CfgGetBoolean(&btl, "scsi.cfg", "SCSI", "Use BTL naming", 0);
    return btl != 0;
}

void addAllowResize(ScsiFdO* handle) {
    StnzT* stanza = nullptr;
    if (StnzCreate(&stanza, "Configuration", "Allow Resize", 4) != 1)
        return;
    StnzSetKeywordFromString(&stanza, "Tab Name", "Configuration", 0);
    StnzSetKeywordFromString(&stanza, "Type", "CheckBox", 0);
    StnzSetKeywordFromString(&stanza, "Label", "Allow Block Resize", 0);
    StnzSetKeywordFromString(&stanza, "Value", "true", 0);
    ObjStanzaO* item = ObjStanzaNew(stanza); /* takes the stanza over */
    if (item == nullptr)
        StnzRelease(&stanza);
    else {
        ListAddFirstItem(handle->options, item);
        ObjRelease(&item);
    }
}

bool sameAddress(const ScsiDeviceO* a, const ScsiDeviceO* b) {
    return a->host == b->host && a->channel == b->channel && a->id == b->id && a->lun == b->lun;
}

bool listed(ListO* addresses, const ScsiDeviceO& a) {
    for (ListNodeO* n = addresses->first; n != nullptr; n = n->next)
        if (sameAddress(static_cast<ScsiDeviceO*>(n->item), &a))
            return true;
    return false;
}

void remember(ListO* addresses, const ScsiDeviceO& a) {
    ScsiDeviceO* item = ObjNew(ScsiDeviceO, SCSI_DEVICE_MAGIC, SCSI_DEVICE_FORMAT, MemGetDefaultPoolId());
    if (item == nullptr)
        return;
    *item = a;
    ListAddLastItem(addresses, item);
    ObjRelease(&item);
}

} // namespace

extern "C" {

ScsiFdSlotT ScsiFdTable[SCSI_FD_SLOTS];
int32_t giScsiSgVersion = -1;

int32_t ScsiReadSgVersion(int32_t descriptor) {
    if (giScsiSgVersion == -1) {
        int version = 0;
        if (ioctl(descriptor, SG_GET_VERSION_NUM, &version) == 0) {
            giScsiSgVersion = version;
            ModuleTrace(250, 0, TRACE_LIBNORMAL, "SG driver version %d", int(version));
        }
    }
    return giScsiSgVersion;
}

int32_t ScsiOpen(ScsiFdO* handle) {
    if (!isHandle(handle)) {
        ModuleTrace(251, 1, TRACE_ALWAYS, "(LINUX) OPEN FAILED: Invalid object");
        return kFailed;
    }
    return ScsiOpenWithIdentification(handle, handle->options);
}

int32_t ScsiOpenWithIdentification(ScsiFdO* handle, ListO* identification) {
    if (!isHandle(handle) || handle->path == nullptr) {
        ModuleTrace(251, 1, TRACE_ALWAYS, "(LINUX) OPEN FAILED: Invalid object");
        return kFailed;
    }
    ScsiDeviceO address{};
    Kind kind = classify(handle->path, &address);
    int32_t result =
        kind == Kind::Tape ? openTape(handle) : openGeneric(handle, kind, address, identification);
    if (result == 0)
        ModuleTrace(252, 0, TRACE_LIBNORMAL, "(LINUX) OPEN SUCCESS [%ld]", long(handle->descriptor));
    return result;
}

int32_t ScsiClose(ScsiFdO* handle) {
    if (!isHandle(handle) || handle->path == nullptr)
        return kFailed;
    if (classify(handle->path, nullptr) == Kind::Tape) {
        if (handle->descriptor < 0 || close(handle->descriptor) != 0)
            return kFailed;
        handle->descriptor = -1;
        return 0;
    }
    int32_t index = handle->descriptor;
    if (index < 0 || index >= SCSI_FD_SLOTS || !ScsiFdTable[index].inUse)
        return kFailed;
    int rc = close(ScsiFdTable[index].descriptor);
    ScsiFdTable[index] = {};
    handle->descriptor = -1;
    return rc == 0 ? 0 : kFailed;
}

int32_t ScsiGetCamId(int32_t descriptor, ScsiDeviceO* address) {
    struct sg_scsi_id id = {};
    if (ioctl(descriptor, SG_GET_SCSI_ID, &id) == 0) {
        *address = {id.host_no, id.channel, id.scsi_id, id.lun};
        return 1;
    }
    int32_t idlun[2] = {0, 0};
    int32_t bus = 0;
    if (ioctl(descriptor, SCSI_IOCTL_GET_IDLUN, idlun) != 0 ||
        ioctl(descriptor, SCSI_IOCTL_GET_BUS_NUMBER, &bus) != 0)
        return 0;
    *address = {bus, (idlun[0] >> 16) & 0xFF, idlun[0] & 0xFF, (idlun[0] >> 8) & 0xFF};
    return 1;
}

int32_t ScsiGetSerialNumber(int32_t descriptor, char** text) {
    if (ScsiReadSgVersion(descriptor) < kNewDriver) {
        ModuleTrace(260, 0, TRACE_LIBNORMAL, "Traditional SG CAM unsupported");
        return 0;
    }
    ModuleTrace(261, 0, TRACE_LIBVERBOSE, "Using version 3 SG CAM");
    uint8_t page[252] = {};
    int32_t received = 0;
    if (!serialPage(descriptor, page, sizeof page, &received) || received < 4 || page[1] != 0x80)
        return 0;
    /* The length byte is believed only as far as the device sent bytes. */
    int32_t n = page[3];
    if (n > 246)
        n = 246;
    if (n > received - 4)
        n = received - 4;
    *text = trimmedCopy(page + 4, n);
    return *text != nullptr ? 1 : 0;
}

void ScsiScanDevices(ScsiReportT report, void* user) {
    if (report == nullptr)
        return;
    hv::ScopedObject<ListO> addresses(ListNewFromPool(0, MemGetDefaultPoolId()));
    bool found = false;
    scanDev("sg", [&](const char* name) {
        std::string path = std::string("/dev/") + name;
        int fd = openProbe(path, "");
        if (fd < 0)
            return true;
        ScsiDeviceO address{};
        bool addressed = ScsiGetCamId(fd, &address) == 1;
        int error = errno;
        char* serial = nullptr;
        if (!useBtlNaming())
            ScsiGetSerialNumber(fd, &serial);
        close(fd);
        hv::PoolString serialText(serial);
        if (!addressed) {
            ModuleTrace(270, 1, TRACE_LIBNORMAL, "Failed to get scsi address of '%s': %s", path.c_str(),
                        strerror(error));
            return true;
        }
        if (listed(addresses.p, address)) {
            ModuleTrace(271, 0, TRACE_LIBNORMAL, "Duplicate device '%s'", path.c_str());
            return true;
        }
        char deviceName[300];
        if (serialText.p != nullptr)
            snprintf(deviceName, sizeof deviceName, "SL_%s", serialText.p);
        else
            snprintf(deviceName, sizeof deviceName, "%d-%d.%d.%d", int(address.host), int(address.channel),
                     int(address.id), int(address.lun));
        hv::ScopedObject<ScsiFdO> handle(ScsiCreateFdObject(deviceName, nullptr));
        if (handle.p != nullptr && ScsiOpen(handle.p) == 0) {
            int version = 0;
            bool newer =
                ioctl(ScsiFdTable[handle.p->descriptor].descriptor, SG_GET_VERSION_NUM, &version) == 0 &&
                version > kOldestScannable;
            if (newer) {
                remember(addresses.p, address);
                found = true;
                report(handle.p, user);
            } else if ((handle.p->deviceType & 0xFF) == 8) {
                remember(addresses.p, address);
                report(handle.p, user);
            }
            ScsiClose(handle.p);
        }
        return true;
    });
    if (found)
        return;
    scanDev("nst", [&](const char* name) {
        std::string path = std::string("/dev/") + name;
        hv::ScopedObject<ScsiFdO> handle(ScsiCreateFdObject(path.c_str(), nullptr));
        if (handle.p != nullptr && ScsiOpen(handle.p) == 0) {
            if ((handle.p->deviceType & 0xFF) == 1) {
                addAllowResize(handle.p);
                report(handle.p, user);
            }
            ScsiClose(handle.p);
        }
        return true;
    });
}

} // extern "C"
