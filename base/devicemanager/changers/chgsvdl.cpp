/*
 * chgsvdl - the changer of virtual disk libraries (library type 7 in hvsvdlchgmgr)
 *
 * A load writes the medium's entry offset into the drive entry, an unload writes 0 (through
 * svdlaccess, which flushes the device); the drives' device managers see the change at their
 * next look. Every medium has its own slot (medium i is slot address i; drive j follows at
 * media + j), so the only moves are slot to drive, drive to its medium's own slot and drive
 * to drive. This process alone writes drive entries, so the inventory is reported once per
 * opening.
 *
 * Safe form: a load is refused when any drive entry, re-read from the disk, already names the
 * medium, so that two device managers never write one medium.
 */
#include <stdio.h>
#include <string.h>

#include <string>

#include "chgmgr.h"
#include "core/list.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzlist.h"
#include "core/sys.h"
#include "core/tree.h"
#include "devtemplates.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgdevices.h"
#include "plugin/plgpath.h"
#include "poolobj.h"
#include "svdlaccess.h"

// Drives a virtual disk library through the table of changer operations at the end. An open hangs
// a context with the library handle on the device's CHG_FD, and the other operations reach the
// library through it. The first check after an open copies the counts into CHG_FD and reports
// slots and drives; later checks send nothing. A move re-reads the drive entries, picks unload,
// load or transfer from the address ranges, and hands back fresh records of both ends. A scan
// opens each library it finds just long enough to describe it, using a device of its own.
HV_TRACE_MODULE("CHGRAW")

extern "C" const ChgOps gtChgRawOps;

namespace {

using devmgr::newObject;
using devmgr::poolString;

/* CHG_RAW_CONTEXT: the open library and whether its inventory was reported. */
typedef struct ChgRawContextO {
    RawLibT* lib;        /* p: closed by the kind's release hook */
    // Set by ChgInitialize and cleared when ChgOpenRaw really opens the library, so the first
    // check after a reopen reports the inventory again.
    int32_t initialised; /* b */
} ChgRawContextO;

// Goes into the view of each library's tree node built by scanOne.
constexpr int32_t kLibraryNodeType = 1005020;

// Runs when the last reference to a context goes away. The handle may be null by then, because
// ChgCloseRaw and scanOne clear it after closing the library themselves.
void releaseContext(void* object) {
    auto* c = static_cast<ChgRawContextO*>(object);
    RawLibClose(c->lib);
    c->lib = nullptr;
}

// Ties the context's magic and format to its release hook. Both ChgOpenRaw and ChgScanDevicesRaw
// call it before they make a context, so it runs many times in one process.
void registerKinds() {
    ObjTemplateT* made = nullptr;
    ObjTemplateCreateInternal(&made, int32_t(sizeof(ChgRawContextO)), CHG_RAW_CONTEXT_MAGIC,
                              CHG_RAW_CONTEXT_FORMAT, releaseContext);
}

// Checks the kind of the device and of the object hanging on it before casting, because oDeviceFd
// can hold other kinds. Null, a wrong kind and a missing CHG_FD all give null.
ChgFdO* chgOf(DevMgrDevFdO* device) {
    if (device == nullptr || !ObjCheckType(device, DEVMGR_DEVFD_MAGIC) || device->oDeviceFd == nullptr ||
        !ObjCheckType(device->oDeviceFd, CHG_FD_MAGIC))
        return nullptr;
    return static_cast<ChgFdO*>(device->oDeviceFd);
}

// Accepts a null CHG_FD, so that it can be chained with chgOf and the callers need just one test
// at the end.
ChgRawContextO* contextOf(ChgFdO* chg) {
    if (chg == nullptr || chg->oContext == nullptr || !ObjCheckType(chg->oContext, CHG_RAW_CONTEXT_MAGIC))
        return nullptr;
    return static_cast<ChgRawContextO*>(chg->oContext);
}

// Null means either that there is no valid context or that the library is closed; callers that
// must tell these apart use contextOf.
RawLibT* libOf(DevMgrDevFdO* device) {
    ChgRawContextO* c = contextOf(chgOf(device));
    return c != nullptr ? c->lib : nullptr;
}

// Replaces the caller's message and frees the one it held, so *text must be null or an owned
// string on entry. A null text means the caller wants no message.
void setText(char** text, const std::string& value) {
    if (text == nullptr)
        return;
    MemFree(text);
    *text = poolString(value);
}

// State and home start at -1, meaning unknown. A record for an address without an element keeps
// these values.
ChgElementStatusResultO* newRecord() {
    auto* r =
        newObject<ChgElementStatusResultO>(CHG_ELEMENT_STATUS_RESULT_MAGIC, CHG_ELEMENT_STATUS_RESULT_FORMAT);
    if (r != nullptr) {
        r->lState = -1;
        r->lHome = -1;
    }
    return r;
}

} // namespace

/* ChgRawCreateElement - the element record of a drive or a slot (its medium) */
static ChgElementStatusResultO* ChgRawCreateElement(RawLibT* lib, int32_t address) {
    // Addresses index lib->slots directly. With 3 media and 2 drives, 0 to 2 are slots, 3 and 4
    // are drives, and 5 has no element. The result is null only when the record cannot be made; a
    // bad address still gives a record, with state -1 and an empty barcode.
    ChgElementStatusResultO* r = newRecord();
    if (r == nullptr)
        return nullptr;
    r->lAddress = address;
    void* element = lib != nullptr && address >= 0 && size_t(address) < lib->slots.size()
                        ? lib->slots[size_t(address)]
                        : nullptr;
    if (element == nullptr) {
        ModuleTrace(__LINE__, 1, TRACE_NORMAL, "ChgRawCreateElement: bad object object");
        r->pszBarcode = poolString("");
        return r;
    }
    // The entries of lib->slots are untyped, so the address alone decides which type to cast to.
    // This test must agree with the order in which slots and drives are laid out.
    if (address >= lib->media) {
        auto* d = static_cast<RawLibDriveT*>(element);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ChgRawCreateElement: adding a drive");
        r->lType = CHG_ELEMENT_DRIVE;
        r->lNumber = d->index;
        r->lState = d->media != nullptr ? CHG_STATE_FULL : CHG_STATE_EMPTY;
        r->lBarcodeState = d->media != nullptr ? CHG_BARCODE_READ : CHG_BARCODE_NONE;
        r->pszBarcode = poolString(d->media != nullptr ? d->media->barcode : "");
        // The home of a loaded medium is its own slot address, which is the one slot that
        // ChgMoveMediaRaw accepts for the unload. An empty drive has -1.
        r->lHome = d->media != nullptr ? d->media->address : -1;
        return r;
    }
    auto* m = static_cast<RawLibMediaT*>(element);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ChgRawCreateElement: adding a slot");
    // A medium with drive -1 lies in its slot. Once loaded, its slot is reported empty and without
    // a barcode, while the drive's record carries the barcode, so one medium never shows up in two
    // places.
    const bool home = m->drive == -1;
    r->lType = CHG_ELEMENT_STORAGE;
    r->lNumber = m->number;
    r->lState = home ? CHG_STATE_FULL : CHG_STATE_EMPTY;
    r->lBarcodeState = home ? CHG_BARCODE_READ : CHG_BARCODE_NONE;
    r->pszBarcode = poolString(home ? m->barcode : "");
    r->lHome = 0;
    return r;
}

/* ChgInitialize - counts into CHG_FD and, with a list, every slot then every drive */
static int32_t ChgInitialize(DevMgrDevFdO* device, ListO* list) {
    // Also used by scanOne with a null list, where only the counts are wanted. Everything comes
    // from the open library in memory; the disk is not read here.
    ChgFdO* chg = chgOf(device);
    RawLibT* lib = libOf(device);
    if (chg == nullptr || lib == nullptr)
        return CHG_FAILED;
    chg->bOnline = 1;
    chg->lDrives = lib->drives;
    chg->lSlots = lib->media;
    chg->lPorts = 0;
    // Set before the list is built, so elements that could not be listed do not cause a second
    // report at the next check.
    contextOf(chg)->initialised = 1;
    if (list == nullptr)
        return CHG_SUCCESS;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ChgInitialize: good list, walking elements...");
    int32_t listed = 0;
    // Ascending addresses give slots first, then drives: with 3 media and 2 drives, a runs from 0
    // to 4. Only records that were really pushed are counted, and the local pointer is released
    // either way.
    for (int32_t a = 0; a < lib->media + lib->drives; ++a) {
        ChgElementStatusResultO* r = ChgRawCreateElement(lib, a);
        if (r != nullptr && ListPushLastItem(list, &r) == 1)
            ++listed;
        ObjRelease(&r);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ChgInitialize:  %d drives, %d media, %d elements listed",
                int(lib->drives), int(lib->media), int(listed));
    return CHG_SUCCESS;
}

/* ChgDriveSerialRaw - key "Value" with every drive's name, in drive order */
static StnzKeyT* ChgDriveSerialRaw(RawLibT* lib) {
    // The drive names serve as serial numbers here. Their order must stay that of driveList, since
    // a reader can match a value to a drive only by its position.
    if (lib == nullptr) {
        ModuleTrace(__LINE__, 1, TRACE_NORMAL, "ChgDriveSerialRaw: bad context on changer");
        return nullptr;
    }
    StnzKeyT* key = nullptr;
    if (StnzCreateKey(&key, "Value", int32_t(lib->driveList.size())) != 1)
        return nullptr;
    for (auto& d : lib->driveList)
        StnzAddValueToKey(&key, d->name.c_str());
    return key;
}

/* stanzaInFront - [category:title] holding the key, put first in the options */
static void stanzaInFront(ListO* options, const char* category, const char* title, StnzKeyT** key) {
    // Takes over the caller's key: it is released if the stanza cannot be made and otherwise goes
    // into the stanza. The caller must not use it afterwards.
    StnzT* stanza = nullptr;
    if (StnzCreate(&stanza, category, title, 2) != 1) {
        StnzReleaseKey(key);
        return;
    }
    StnzAddKeyToStanza(&stanza, key);
    ObjStanzaO* item = ObjStanzaNew(stanza);
    ListPushFirstItemInternal(options, reinterpret_cast<void**>(&item));
}

static void scanOne(ChgSearchContextT* search, ListO* templates, const std::string& path) {
    // Builds a complete device description for one path, hands it to the tree and the channel, and
    // closes the library again. A library that cannot be opened is traced and skipped, so the scan
    // goes on with the next one.
    RawLibT* lib = RawLibOpen(path.c_str(), 1);
    if (lib == nullptr) {
        ModuleTrace(__LINE__, 1, TRACE_NORMAL, "ChgScanDevicesRaw: failed to open %s", path.c_str());
        return;
    }
    auto* device = newObject<DevMgrDevFdO>(DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT);
    auto* chg = newObject<ChgFdO>(CHG_FD_MAGIC, CHG_FD_FORMAT);
    auto* context = newObject<ChgRawContextO>(CHG_RAW_CONTEXT_MAGIC, CHG_RAW_CONTEXT_FORMAT);
    ListO* options = ListNewFromPool(0, MemGetDefaultPoolId());
    // The context does not own the library yet, so it is closed by hand here. After the next
    // assignment, releasing the context would close it as well.
    if (device == nullptr || chg == nullptr || context == nullptr || options == nullptr) {
        RawLibClose(lib);
        ObjRelease(&device);
        ObjRelease(&chg);
        ObjRelease(&context);
        ObjRelease(&options);
        return;
    }
    context->lib = lib;
    device->pszName = poolString(path);
    device->pszService = poolString("SVDL Library Manager");
    device->lType = CHG_LIBRARY_DISK;
    device->pszMachine = poolString(SysLocalMachineName());
    device->oOptions = options;
    chg->pszPath = poolString(path);
    chg->pszVendor = poolString("Ostrale");
    chg->pszProduct = poolString("SVDL");
    // Device and CHG_FD share one options list, and each drops its own reference, hence the second
    // count. Stanzas put in front further down are therefore seen through both.
    ObjIncRefCount(options);
    chg->oOptions = options;
    chg->oContext = context;
    device->oDeviceFd = chg;
    // Must come before the library is closed at the end, because it copies the drive and slot
    // counts that the trace and the finished record show.
    ChgInitialize(device, nullptr);
    if (search->autoScan) {
        GuiTemplateItemO *match = nullptr, *dflt = nullptr, *selected = nullptr;
        if (templates != nullptr &&
            DevicesGetMatch(&match, &dflt, &selected, templates, chg->pszVendor, chg->pszProduct, nullptr) ==
                1 &&
            match != nullptr) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ChgScanDevicesRaw: found template match for %s",
                        path.c_str());
            /* The serials go in front first, so that the template stanza ends up first. */
            if (StnzKeyT* serials = ChgDriveSerialRaw(lib))
                stanzaInFront(options, "Library", "Drive Serial Numbers", &serials);
            StnzKeyT* name = nullptr;
            if (StnzCreateKeyFromValueList(&name, "Value", match->path) == 1)
                stanzaInFront(options, "Device", "Auto Scan Template", &name);
        } else {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ChgScanDevicesRaw: no template match for %s",
                        path.c_str());
        }
        ObjRelease(&match);
        ObjRelease(&dflt);
        ObjRelease(&selected);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                "Have scanned raw library %s : %d drives, %d slots, %d ports, context = %p", path.c_str(),
                int(chg->lDrives), int(chg->lSlots), int(chg->lPorts), static_cast<void*>(context));
    GuiTreeDataO* data = newObject<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
    if (data != nullptr) {
        data->view.value = kLibraryNodeType;
        data->view.text = poolString(path);
        data->server = poolString(SysLocalMachineName());
        data->flag1 = 2;
        // The tree node needs its own reference, because the release at the end of this function
        // gives up the local one.
        ObjIncRefCount(device);
        data->object2 = device;
        if (search->root != nullptr)
            TreePushItem(reinterpret_cast<void**>(&data), search->root, TREE_LAST_CHILD);
        ObjRelease(&data);
    }
    if (search->channel != nullptr) {
        ObjStringO* text = ObjStringNew(path.c_str());
        MsgSendObject(search->channel, DEVMGR_FOUND_DEVICE_MSG, text);
        ObjRelease(&text);
    }
    /* The library is closed again; the record keeps the counts. */
    RawLibClose(context->lib);
    // The device may live on in the tree. With the handle left in place, the release hook would
    // later close the same library a second time.
    context->lib = nullptr;
    ObjRelease(&device);
}

extern "C" {

int32_t ChgOpenRaw(DevMgrDevFdO* device) {
    // Safe to repeat: an existing context is kept, and an open library is left alone with its
    // inventory flag unchanged. ChgCheckDeviceRaw calls it at each check for this reason.
    registerKinds();
    ChgFdO* chg = chgOf(device);
    if (chg == nullptr)
        return CHG_FAILED;
    ChgRawContextO* context = contextOf(chg);
    if (context == nullptr) {
        context = newObject<ChgRawContextO>(CHG_RAW_CONTEXT_MAGIC, CHG_RAW_CONTEXT_FORMAT);
        if (context == nullptr)
            return CHG_FAILED;
        // Reached when oContext is null or of another kind; whatever was there is released before
        // the new context takes its place.
        ObjRelease(&chg->oContext);
        chg->oContext = context;
    }
    if (context->lib != nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ChgOpenRaw(): library already open");
        return CHG_SUCCESS;
    }
    context->lib = RawLibOpen(chg->pszPath, 1);
    if (context->lib == nullptr) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "ChgOpenRaw: failed to open library %s",
                    chg->pszPath != nullptr ? chg->pszPath : "");
        return CHG_FAILED;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ChgOpenRaw(): had to fully reopen library");
    // Only a real open gets here, so the next check sends the whole inventory again. This also
    // holds when ChgMoveMediaRaw did the opening.
    context->initialised = 0;
    return CHG_SUCCESS;
}

int32_t ChgCloseRaw(DevMgrDevFdO* device) {
    // Closes the library but leaves the context on the CHG_FD for the next open. A second close in
    // a row finds no handle and fails.
    ChgRawContextO* context = contextOf(chgOf(device));
    if (context == nullptr) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "ChgCloseRaw: bad context encountered");
        return CHG_FAILED;
    }
    if (context->lib == nullptr) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "ChgCloseRaw: bad device handle encountered");
        return CHG_FAILED;
    }
    RawLibClose(context->lib);
    context->lib = nullptr;
    return CHG_SUCCESS;
}

int32_t ChgCheckDeviceRaw(DevMgrDevFdO* device) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ChgCheckDeviceRaw() called.");
    if (device == nullptr || !ObjCheckType(device, DEVMGR_DEVFD_MAGIC)) {
        ModuleTrace(__LINE__, 1, TRACE_NORMAL, "ChgCheckDevicRaw: Invalid oDevFd");
        // A status is sent for an invalid device or CHG_FD, but not when the open below fails;
        // that failure shows only in the return value and the trace.
        ChgSendStatus(device, CHG_STATUS_INVALID_DEVICE, nullptr);
        return CHG_FAILED;
    }
    if (chgOf(device) == nullptr) {
        ModuleTrace(__LINE__, 1, TRACE_NORMAL, "ChgCheckDevicRaw: Invalid changer Fd");
        ChgSendStatus(device, CHG_STATUS_INVALID_DEVICE, nullptr);
        return CHG_FAILED;
    }
    if (ChgOpenRaw(device) != CHG_SUCCESS) {
        ModuleTrace(__LINE__, 1, TRACE_NORMAL, "ChgCheckDeviceRaw: could not open changer");
        return CHG_FAILED;
    }
    // The context cannot be null here, because ChgOpenRaw has just succeeded and left a valid one.
    // A set flag means the inventory of this opening was already reported.
    if (contextOf(chgOf(device))->initialised)
        return CHG_SUCCESS;
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    int32_t result = ChgInitialize(device, list);
    if (result == CHG_SUCCESS)
        ChgSendStatus(device, CHG_STATUS_ONLINE, list);
    ObjRelease(&list);
    return result;
}

int32_t ChgScanDevicesRaw(void* search) {
    auto* s = static_cast<ChgSearchContextT*>(search);
    if (s == nullptr)
        return CHG_FAILED;
    registerKinds();
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ChgScanDeviceRaw(): reporting raw libraries");
    // Templates matter only to an automatic scan; otherwise the list stays null, which scanOne
    // allows for.
    ListO* templates = s->autoScan ? DevTemplatesGetList(CHG_LIBRARY_DISK) : nullptr;
    int32_t count = 0;
    RawLibDeviceInfoT** found = RawLibScanRawDevices(0, &count);
    // Failures of single libraries are not passed on, so the scan succeeds even when none could be
    // opened or found.
    for (int32_t i = 0; i < count; ++i)
        scanOne(s, templates, found[i]->path);
    RawLibFreeDeviceInfo(found, count);
    return CHG_SUCCESS;
}

int32_t ChgMoveMediaRaw(DevMgrDevFdO* device, DevMgrMoveMediaO* request, DevMgrMoveMediaResultO* result,
                        char** text) {
    // Opens the library on demand, so a move works without a check before it. Past this line the
    // library handle is valid.
    if (request == nullptr || (libOf(device) == nullptr && ChgOpenRaw(device) != CHG_SUCCESS))
        return CHG_FAILED;
    RawLibT* lib = libOf(device);
    // With 3 media and 2 drives, 1 to 4 is a load, 4 to 3 a transfer, and 4 to 1 an unload that
    // works only if the medium's home is 1. Slot to slot, 3 to 3 and address 5 all end in the last
    // branch.
    const int32_t from = request->lSource, to = request->lDestination;
    const int32_t elements = lib->media + lib->drives;
    // The two ranges do not overlap and leave out addresses past the end. driveAt and mediaAt cast
    // without a check, so they may be used only after the matching range test.
    auto isDrive = [&](int32_t a) { return a >= lib->media && a < elements; };
    auto isSlot = [&](int32_t a) { return a >= 0 && a < lib->media; };
    auto driveAt = [&](int32_t a) { return static_cast<RawLibDriveT*>(lib->slots[size_t(a)]); };
    auto mediaAt = [&](int32_t a) { return static_cast<RawLibMediaT*>(lib->slots[size_t(a)]); };
    /* The drive entries as the disk holds them now. */
    for (auto& d : lib->driveList)
        RawLibDriveRefresh(d.get());
    int32_t status = CHG_FAILED;
    if (isDrive(from) && isSlot(to)) {
        RawLibDriveT* d = driveAt(from);
        // A medium can go back to its own slot only. An empty drive or a foreign slot leaves the
        // status at failed, with a trace but no message text.
        if (d->media != nullptr && d->media->address == to) {
            status = RawLibDriveUnloadMedia(d) ? CHG_SUCCESS : CHG_FAILED;
        } else {
            ModuleTrace(__LINE__, 1, TRACE_NORMAL,
                        "ChgMoveMediaRaw: cannot unload media %d (home address %d) into slot  %d",
                        d->media != nullptr ? int(d->media->number) : -1,
                        d->media != nullptr ? int(d->media->address) : -1, int(to));
        }
    } else if (isSlot(from) && isDrive(to)) {
        RawLibDriveT* d = driveAt(to);
        RawLibMediaT* m = mediaAt(from);
        // The offset is tested besides the medium pointer: a drive entry that holds an offset
        // without a matching medium also counts as occupied and must not be overwritten.
        if (d->media != nullptr || d->loadedOffset != 0) {
            ModuleTrace(__LINE__, 1, TRACE_NORMAL, "ChgMoveMediaRaw: drive contains something, cannot load");
            setText(text, "Drive contains something, cannot load");
        } else if (m->drive != -1) {
            ModuleTrace(__LINE__, 1, TRACE_NORMAL, "ChgMoveMediaRaw: media %s is in drive %d, cannot load",
                        m->barcode.c_str(), int(m->drive));
            setText(text, "Media is in another drive, cannot load");
        } else {
            status = RawLibDriveLoadMedia(d, m) ? CHG_SUCCESS : CHG_FAILED;
        }
    } else if (isDrive(from) && isDrive(to) && from != to) {
        RawLibDriveT* source = driveAt(from);
        RawLibDriveT* destination = driveAt(to);
        // Kept before the unload, because both the load into the destination and the way back need
        // the medium after the source drive has let go of it.
        RawLibMediaT* m = source->media;
        if (destination->media != nullptr || m == nullptr) {
            ModuleTrace(__LINE__, 1, TRACE_NORMAL, "ChgMoveMediaRaw: failed during 'tween drive transfer");
        } else if (RawLibDriveUnloadMedia(source)) {
            if (RawLibDriveLoadMedia(destination, m))
                status = CHG_SUCCESS;
            else
                RawLibDriveLoadMedia(source, m); /* back where it was */
        }
    } else {
        ModuleTrace(__LINE__, 1, TRACE_NORMAL,
                    "ChgMoveMediaRaw: nonsensical move requested (slot %d -> slot %d", int(from), int(to));
        char t[128];
        snprintf(t, sizeof t, "Nonsensical move (slot %ld -> slot %ld), cannot perform.", long(from),
                 long(to));
        setText(text, t);
    }
    if (result != nullptr) {
        // The records are made after the attempt, whether it worked or not, so they show where
        // things are now. Old records in the result are released first, and an address out of
        // range still gets a record, with state -1.
        ObjRelease(&result->oSource);
        ObjRelease(&result->oDestination);
        result->oSource = ChgRawCreateElement(lib, from);
        result->oDestination = ChgRawCreateElement(lib, to);
    }
    for (auto [name, r] : {std::pair{"Source", result != nullptr ? result->oSource : nullptr},
                           std::pair{"Destination", result != nullptr ? result->oDestination : nullptr}}) {
        // A null record means that the caller passed no result or that the record could not be
        // made; both are only traced.
        if (r == nullptr)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ChgMoveMediaRaw: %s is null",
                        name[0] == 'S' ? "source" : "destination");
        else
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ChgMoveMediaRaw: %s: type = %d, home address = %d", name,
                        int(r->lType), int(r->lHome));
    }
    return status;
}

int32_t ChgRawAllowEntryExit(DevMgrDevFdO*) {
    // These libraries have no entry/exit ports (ChgInitialize sets lPorts to 0), so both port
    // operations answer not supported rather than failed.
    return CHG_NOT_SUPPORTED;
}

int32_t ChgRawPreventEntryExit(DevMgrDevFdO*, ListO*) {
    return CHG_NOT_SUPPORTED;
}

int32_t ChgRawStatusChanged(DevMgrDevFdO*) {
    return CHG_FAILED;
}

int32_t ChgRawAlign(DevMgrDevFdO*, DevMgrMoveMediaO*, DevMgrMoveMediaResultO*, char** text) {
    setText(text, "Unsupported function");
    return CHG_FAILED;
}

int32_t ChgIsOnlineRaw(DevMgrDevFdO* device) {
    // Looks at the open handle, not at bOnline, which ChgCloseRaw leaves unchanged.
    return libOf(device) != nullptr ? CHG_SUCCESS : CHG_FAILED;
}

// The initialisers are positional, so their order must follow the members of ChgOps. The extern
// declaration near the top gives this const object external linkage; without it C++ would keep it
// local to the file.
const ChgOps gtChgRawOps = {
    ChgOpenRaw,      ChgCloseRaw,          ChgCheckDeviceRaw,      ChgScanDevicesRaw,
    ChgMoveMediaRaw, ChgRawAllowEntryExit, ChgRawPreventEntryExit, ChgRawStatusChanged,
    ChgRawAlign,     ChgIsOnlineRaw,
};

} // extern "C"
