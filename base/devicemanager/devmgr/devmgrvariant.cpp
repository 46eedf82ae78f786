/*
 * devmgrvariant - the local program's variant: the drivers it offers, how a drive is set
 * up, the log file name, the NDMP requests it does not serve, and the log-page reading
 * service for drivers.
 *
 * Device interface types and their drivers: 0 null, 1 SCSI tape, 2 system tape, 3 SCSI
 * optical, 4 system optical, 6 disk file; 5 is refused. Only the drivers built into this
 * program can be chosen; a type whose driver is not in the list fails the set-up as an
 * unexpected type does.
 */
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/procbase.h"
#include "core/stnzoption.h"
#include "devmgr.h"
#include "devmgrstats.h"
#include "devmover.h"
#include "devtapescsi.h"
#include "devdiskfile.h"
#include "devoptical.h"
#include "hv/tracemodule.h"
#include "scsi/scsicmdset.h"

// Turns the device's interface type into one of the built-in drivers and copies that driver's
// operations into the shared gtDevMgr. The type is looked up in one table to get a driver name,
// and the name is then looked up in the driver list, so the two must agree on the text. The NDMP,
// tape and mover hooks give fixed answers or pass straight on to common code. Log-page values are
// read through the caller's SCSI handle, with the page, size and code taken from an option list.
HV_TRACE_MODULE("DEVMGR")

namespace {

struct InterfaceType {
    int32_t type;
    const char* driver;
    const char* title;
};

// The driver text must equal the driver's own name to the letter, because driverNamed compares
// with strcmp. The title text opens a bracket that DevMgrVariantSetupDevice closes after the drive
// name.
const InterfaceType kInterfaceTypes[] = {
    {0, "Null Devices", ": Null Device ("},   {1, "Scsi Tape", ": Tape Device ("},
    {2, "System Tape", ": Tape Device ("},    {3, "Scsi Optical", ": Optical Device ("},
    {4, "Sys Optical", ": Optical Device ("}, {6, "Disk", ": Disk File ("},
};

/* The drivers of this program, in list order, ended by an empty entry. */
const DevDriverOps* const kDrivers[] = {&gtDevTapeSysOps, &gtDevNullOps, &gtDevTapeScsiOps, &gtDevDiskFileOps,
                                        &gtDevOptScsiOps, &gtDevOptSysOps,
                                        nullptr};

const DevDriverOps* driverNamed(const char* name) {
    for (const DevDriverOps* const* d = kDrivers; *d != nullptr; ++d)
        if (strcmp((*d)->name, name) == 0)
            return *d;
    return nullptr;
}

// The default is stored in value first and also passed on, so the result is defined even if the
// call leaves value untouched.
int32_t optionInteger(ListO* options, const std::string& title, int32_t dflt) {
    int32_t value = dflt;
    StnzOptionGetInteger(&value, options, nullptr, title.c_str(), dflt);
    return value;
}

} // namespace

const DevDriverOps* const* DevMgrVariantGetDriverList(void) {
    return kDrivers;
}

// Returns 1 only when a driver was installed. A null device and an unusable type both return 0,
// before anything in gtDevMgr is changed.
int32_t DevMgrVariantSetupDevice(void) {
    DevMgrDevFdO* device = gtDevMgr.device;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Setup FD at %p", static_cast<void*>(device));
    if (device == nullptr)
        return 0;
    const InterfaceType* found = nullptr;
    for (const InterfaceType& t : kInterfaceTypes)
        if (t.type == device->lType)
            found = &t;
    const DevDriverOps* driver = found != nullptr ? driverNamed(found->driver) : nullptr;
    if (driver == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got unexpected device interface type (%ld)",
                    long(device->lType));
        return 0;
    }
    // For machine HOST and a type 1 drive named Tape0 the process title becomes "HOST: Tape Device
    // (Tape0)". A null name just leaves its place empty.
    std::string title = gtDevMgr.manager != nullptr && gtDevMgr.manager->machineName != nullptr
                            ? gtDevMgr.manager->machineName
                            : "";
    title += found->title;
    title += device->pszName != nullptr ? device->pszName : "";
    title += ")";
    ProcSetTitle(title.c_str());
    // The operations table is copied, not pointed to. The state becomes idle only after the driver
    // and the statistics settings are in place.
    gtDevMgr.driver = *driver;
    gtDevMgr.haveDriver = 1;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Found a device interface for type %ld", long(device->lType));
    DevMgrStatsReadConfig();
    gtDevMgr.state = DEVMGR_STATE_IDLE;
    return 1;
}

void DevMgrVariantLogFileName(char* out, int32_t size, const char* firstArgument) {
    snprintf(out, size_t(size), "hvdevmgr%s.log", firstArgument != nullptr ? firstArgument : "(null)");
}

int32_t DevMgrVariantOpenDeviceNdmp(void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevMgrOpenDeviceNdmp not suported");
    return -1;
}

// Reports success with a null device, so a caller has to look at the pointer and not only at the
// result.
int32_t DevMgrVariantGetNdmpDevice(void** out) {
    if (out != nullptr)
        *out = nullptr;
    return 1;
}

// With ndmpDrive at 0, connection options alone do not make the write path choose an NDMP channel;
// an NDMP media extension or the force setting is needed.
void DevMgrVariantInitialize(void) {
    gtDevMgr.ndmpDrive = 0;
    CommonMoverSetIdle();
}

void DevMgrVariantCleanup(void) {}

int32_t DevMgrVariantCheckDeviceChanged(void*) {
    return 1;
}

int32_t DevMgrVariantChannelDown(MsgMessageO* message, void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Received a Command channel down");
    if (message != nullptr && message->source != nullptr) {
        MsgAddressO* channel = message->source;
        // The message holds this address too, so an extra reference is taken for the time of the
        // close and dropped afterwards.
        ObjIncRefCount(channel);
        MsgChannelClose(&channel);
        ObjRelease(&channel);
    }
    return 0;
}

// The option names are the prefix plus a fixed ending: prefix "Foo" reads "FooLogPage",
// "FooLogPageSize" and so on. DEV_SUCCESS means that out->value was decoded.
int32_t DevMgrReadLogPageValue(DevMgrLogPageValueT* out, ListO* options, const char* prefix, ScsiFdO* scsi) {
    if (out == nullptr || prefix == nullptr)
        return DEV_FAILED;
    std::string p = prefix;
    int32_t page = optionInteger(options, p + "LogPage", -1);
    int32_t size = optionInteger(options, p + "LogPageSize", -1);
    int32_t code = optionInteger(options, p + "LogPageCode", -1);
    // A missing option comes back as -1, so this one test covers both unset and unusable settings.
    if (page < 1 || size < 1 || code < 1)
        return DEV_FAILED;
    // Multiplier and divisor are filled in before the handle is checked, so they are set even when
    // a null handle makes the call fail.
    out->multiplier = optionInteger(options, p + "LogPageValueMultiplier", 1);
    int32_t divisor = optionInteger(options, p + "LogPageValueDivisor", 1);
    // A divisor of 0 or less becomes 1, so dividing by it cannot fail.
    out->divisor = divisor < 1 ? 1 : divisor;
    // The SCSI LOG SENSE command carries its allocation length in 16 bits, which makes 65535 the
    // largest size.
    if (scsi == nullptr || size > 65535)
        return DEV_FAILED;
    std::string buffer(size_t(size), '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
    if (ScsiLogSense(scsi, page, bytes, size) != 0)
        return DEV_FAILED;
    return ScsiDecodeLogSenseInt64(bytes, size, code, &out->value) == 0 ? DEV_SUCCESS : DEV_FAILED;
}

/* ---- The mover hooks: the local program always uses its local mover ---- */

int32_t DevMgrVariantMoverListen(ListO** out, int32_t addressTypes, const char*, int64_t streamOffset,
                                 ListO* extensions) {
    return CommonMoverListen(out, addressTypes, nullptr, streamOffset, extensions);
}

int32_t DevMgrVariantCheckTape(void) {
    return 1;
}

int32_t DevMgrVariantTraceTapeState(const char* label) {
    return DevMgrTraceNdmpTapeState(nullptr, label);
}

int32_t DevMgrVariantUpdateTapeState(void) {
    return 1;
}

int32_t DevMgrNdmpRelease(void* cookie) {
    return CommonRelease(cookie);
}
