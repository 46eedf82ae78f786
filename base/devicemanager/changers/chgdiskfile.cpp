/*
 * chgdiskfile - the disk-file library (changer type 7): a library directory whose "slots",
 * "drives" and "ports" hold numbered element directories; a medium is a file (or a
 * ".media" reference) in one of them, and a move is a rename from one element directory
 * into another.
 *
 * Element addresses: slots from 0 (slot n at n - 1), then drives, then ports; each range is
 * as long as the highest number found in its directory, so numbers may have gaps and a
 * missing number is an address without element. Only entries whose whole name is a
 * positive decimal number and that are directories are elements. ".bad", ".bad.lck" and
 * ".serial" in an element directory are not media; two media make the element state 5.
 *
 * CHG_DISK_CONTEXT "b;b;b;i;i;i;i;i;i;o;" (unused, offline, online, first and last drive,
 * slot and port addresses, element map) is the library's driver context; CHG_DISK_SLOT
 * "i;i;i;i;s;s;s;i;" (address, type, number, state, directory, medium name, file name,
 * entries counted) one element, kept in the map by address. diskdevices.cfg [Libraries]
 * "Location" keys name the libraries a device scan reports. Traces go under "CHGFILE".
 */
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "chgmgr.h"
#include "core/cfg.h"
#include "core/dirscan.h"
#include "core/file.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objmap.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "devtemplates.h"
#include "hv/tracemodule.h"
#include "poolobj.h"
#include "messages/msgtypes.h"
#include "plugin/plgdevices.h"
#include "plugin/plgpath.h"

HV_TRACE_MODULE("CHGFILE")

/* The table hvchgmgr takes for libraries of type 7. */
extern "C" const ChgOps gtChgDiskOps;

namespace {

using devmgr::newObject;
using devmgr::poolString;
using devmgr::setPoolString;

typedef struct ChgDiskSlotO {
    int32_t address;  /* i */
    int32_t type;     /* i: 2 slot, 4 drive, 3 port */
    int32_t number;   /* i */
    int32_t state;    /* i: 1 empty, 2 full, 5 more than one medium */
    char* directory;  /* s */
    char* mediumName; /* s */
    char* fileName;   /* s: the medium's own name, or ".media" */
    int32_t entries;  /* i */
} ChgDiskSlotO;

typedef struct ChgDiskContextO {
    int32_t unused;     /* b */
    int32_t offline;    /* b */
    int32_t online;     /* b */
    int32_t firstDrive; /* i */
    int32_t lastDrive;  /* i */
    int32_t firstSlot;  /* i */
    int32_t lastSlot;   /* i */
    int32_t firstPort;  /* i */
    int32_t lastPort;   /* i */
    ObjMapO* elements;  /* o: CHG_DISK_SLOT by address */
} ChgDiskContextO;

constexpr int32_t kStateAmbiguous = 5;
constexpr int32_t kLibraryNodeType = 1005020;

bool isDirectory(const std::string& path) {
    struct stat s;
    return !path.empty() && stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

bool exists(const std::string& path) {
    struct stat s;
    return lstat(path.c_str(), &s) == 0;
}

ChgFdO* chgOf(DevMgrDevFdO* device) {
    if (device == nullptr || device->oDeviceFd == nullptr || !ObjCheckType(device->oDeviceFd, CHG_FD_MAGIC))
        return nullptr;
    return static_cast<ChgFdO*>(device->oDeviceFd);
}

ChgDiskContextO* contextOf(ChgFdO* chg) {
    if (chg == nullptr || chg->oContext == nullptr || !ObjCheckType(chg->oContext, CHG_DISK_CONTEXT_MAGIC))
        return nullptr;
    return static_cast<ChgDiskContextO*>(chg->oContext);
}

std::string libraryPath(ChgFdO* chg) {
    return chg != nullptr && chg->pszPath != nullptr ? chg->pszPath : "";
}

int32_t compareSlots(const void* object, const void* arrayObject) {
    return static_cast<const ChgDiskSlotO*>(object)->address -
           static_cast<const ChgDiskSlotO*>(arrayObject)->address;
}

int32_t compareKey(const void* key, const void* arrayObject) {
    return *static_cast<const int32_t*>(key) - static_cast<const ChgDiskSlotO*>(arrayObject)->address;
}

ChgDiskSlotO* findElement(ChgDiskContextO* context, int32_t address) {
    void* found = nullptr;
    if (context == nullptr || context->elements == nullptr ||
        ObjMapFind(&found, context->elements, &address) != 1)
        return nullptr;
    auto* slot = static_cast<ChgDiskSlotO*>(found);
    ObjRelease(&found); /* the map keeps its reference */
    return slot;
}

/* positiveNumber - the whole name as one decimal number above 0, else 0 */
int32_t positiveNumber(const char* name) {
    if (name[0] < '1' || name[0] > '9')
        return 0;
    char* end = nullptr;
    long n = strtol(name, &end, 10);
    return *end == '\0' && n > 0 && n <= INT32_MAX / 4 ? int32_t(n) : 0;
}

bool readReference(const std::string& path, std::string* out) {
    FILE* f = fopen(path.c_str(), "re");
    if (f == nullptr)
        return false;
    char buffer[4097];
    size_t got = fread(buffer, 1, sizeof buffer - 1, f);
    bool ok = !ferror(f);
    fclose(f);
    out->assign(buffer, got);
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r'))
        out->pop_back();
    return ok;
}

/* examineEntry - one entry of an element directory */
int32_t examineEntry(const char* directory, const char* name, void* cookie) {
    auto* slot = static_cast<ChgDiskSlotO*>(cookie);
    if (strcasecmp(name, ".bad.lck") == 0 || strcasecmp(name, ".bad") == 0 ||
        strcasecmp(name, ".serial") == 0)
        return 1;
    slot->entries += 1;
    if (slot->entries >= 2) {
        slot->state = kStateAmbiguous;
        return 0;
    }
    if (strcmp(name, ".media") != 0) {
        setPoolString(&slot->mediumName, name);
        setPoolString(&slot->fileName, name);
        slot->state = CHG_STATE_FULL;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Found '%s' in slot type %ld %ld", name, long(slot->type),
                    long(slot->number));
        return 1;
    }
    const std::string path = std::string(directory) + "/" + name;
    std::string text;
    if (!readReference(path, &text)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to read reference file '%s'", path.c_str());
        slot->state = kStateAmbiguous;
        return 1;
    }
    size_t cut = text.find_last_of('/');
    setPoolString(&slot->mediumName, cut == std::string::npos ? text : text.substr(cut + 1));
    setPoolString(&slot->fileName, ".media");
    slot->state = CHG_STATE_FULL;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Found '%s' by reference in slot type %ld %ld", slot->mediumName,
                long(slot->type), long(slot->number));
    if (!exists(text))
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Reference file '%s' contains bad path '%s'", path.c_str(),
                    text.c_str());
    return 1;
}

struct ElementScan {
    ChgDiskContextO* context;
    int32_t type;
    int32_t base;    /* address of number 1 */
    int32_t highest; /* the count of this type */
};

/* ChgFileScanElementDir - one entry of "slots", "drives" or "ports" */
int32_t scanElementDir(const char* directory, const char* name, void* cookie) {
    auto* scan = static_cast<ElementScan*>(cookie);
    int32_t n = positiveNumber(name);
    const std::string path = std::string(directory) + "/" + name;
    if (n == 0 || !isDirectory(path))
        return 1;
    if (n > scan->highest)
        scan->highest = n;
    auto* slot = newObject<ChgDiskSlotO>(CHG_DISK_SLOT_MAGIC, CHG_DISK_SLOT_FORMAT);
    if (slot == nullptr)
        return 1;
    slot->address = scan->base + n - 1;
    slot->type = scan->type;
    slot->number = n;
    slot->state = CHG_STATE_EMPTY;
    slot->directory = poolString(path);
    slot->mediumName = poolString("");
    slot->fileName = poolString("");
    DirScanDirect(path.c_str(), examineEntry, slot);
    ObjMapUpdate(scan->context->elements, slot);
    ObjRelease(&slot);
    return 1;
}

/* scanType - the elements of one directory; the count of the type */
int32_t scanType(ChgDiskContextO* context, const std::string& library, const char* sub, int32_t type,
                 int32_t base) {
    ElementScan scan{context, type, base, 0};
    const std::string directory = library + "/" + sub;
    if (isDirectory(directory))
        DirScanDirect(directory.c_str(), scanElementDir, &scan);
    return scan.highest;
}

ChgDiskContextO* newContext() {
    auto* context = newObject<ChgDiskContextO>(CHG_DISK_CONTEXT_MAGIC, CHG_DISK_CONTEXT_FORMAT);
    if (context != nullptr && ObjMapCreateInternal(&context->elements, CHG_DISK_SLOT_MAGIC, 64, compareSlots,
                                                   compareKey, nullptr) != 1)
        ObjRelease(&context);
    return context;
}

void attach(ChgFdO* chg, ChgDiskContextO* context) {
    if (chg->oContext != nullptr)
        ObjRelease(&chg->oContext);
    chg->oContext = context;
}

/* cleanBarcode - the library's "Clean Barcode" option, empty when there is none */
const char* cleanBarcode(DevMgrDevFdO* device) {
    static std::string clean;
    char* value = nullptr;
    StnzListGetString(&value, device != nullptr ? device->oOptions : nullptr, "Library", "Clean Barcode",
                      "Value", "");
    clean = value != nullptr ? value : "";
    MemFree(&value);
    return clean.c_str();
}

/* ChgFileCreateElement - the element record of one element */
ChgElementStatusResultO* createElement(DevMgrDevFdO* device, const ChgDiskSlotO* slot) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Create Element type %ld slot %ld physical %ld barcode %s",
                long(slot->type), long(slot->number), long(slot->address), slot->mediumName);
    auto* record =
        newObject<ChgElementStatusResultO>(CHG_ELEMENT_STATUS_RESULT_MAGIC, CHG_ELEMENT_STATUS_RESULT_FORMAT);
    if (record == nullptr)
        return nullptr;
    record->lType = slot->type;
    record->lState = slot->state;
    record->lAddress = slot->address;
    record->lNumber = slot->number;
    record->lHome = -1;
    record->pszBarcode = poolString(slot->mediumName != nullptr ? slot->mediumName : "");
    const char* clean = cleanBarcode(device);
    bool cleaning = clean[0] != '\0' && strncasecmp(record->pszBarcode, clean, strlen(clean)) == 0;
    record->lBarcodeState = cleaning ? CHG_BARCODE_CLEANING : CHG_BARCODE_READ;
    return record;
}

struct Collect {
    DevMgrDevFdO* device;
    ListO* list;
    int32_t type; /* 0 all */
};

int32_t collect(void* item, void* argument) {
    auto* c = static_cast<Collect*>(argument);
    auto* slot = static_cast<ChgDiskSlotO*>(item);
    if (c->type == 0 || slot->type == c->type) {
        ChgElementStatusResultO* record = createElement(c->device, slot);
        if (record != nullptr)
            ListPushLastItem(c->list, &record);
    }
    return 1;
}

/* ChgFileGoOnline - a new inventory from the directories, into the list when one is given */
int32_t goOnline(DevMgrDevFdO* device, ListO* list) {
    ChgFdO* chg = chgOf(device);
    ChgDiskContextO* context = newContext();
    if (chg == nullptr || context == nullptr) {
        ObjRelease(&context);
        return CHG_FAILED;
    }
    attach(chg, context);
    chg->bOnline = 0;
    chg->lSlots = chg->lDrives = chg->lPorts = 0;
    context->offline = 1;
    const std::string library = libraryPath(chg);
    if (!isDirectory(library))
        return CHG_FAILED;
    chg->lSlots = scanType(context, library, "slots", CHG_ELEMENT_STORAGE, 0);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Found %ld Slots", long(chg->lSlots));
    context->firstSlot = 0;
    context->lastSlot = chg->lSlots - 1;
    context->firstDrive = chg->lSlots;
    chg->lDrives = scanType(context, library, "drives", CHG_ELEMENT_DRIVE, context->firstDrive);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Found %ld Drives", long(chg->lDrives));
    context->lastDrive = context->firstDrive + chg->lDrives - 1;
    context->firstPort = context->lastDrive + 1;
    chg->lPorts = scanType(context, library, "ports", CHG_ELEMENT_PORT, context->firstPort);
    context->lastPort = context->firstPort + chg->lPorts - 1;
    context->offline = 0;
    context->online = 1;
    chg->bOnline = 1;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set ONLINE");
    if (list != nullptr) {
        Collect c{device, list, 0};
        ObjMapWalk(context->elements, collect, &c);
    }
    return CHG_SUCCESS;
}

ListO* newList() {
    return ListNewFromPool(0, MemGetDefaultPoolId());
}

void setText(char** text, const char* value) {
    if (text == nullptr)
        return;
    MemFree(text);
    if (value != nullptr)
        *text = poolString(value);
}

/* resultRecord - the element's record, or one of state -1 for an address without element */
ChgElementStatusResultO* resultRecord(DevMgrDevFdO* device, ChgDiskSlotO* slot, int32_t address) {
    if (slot != nullptr)
        return createElement(device, slot);
    auto* record =
        newObject<ChgElementStatusResultO>(CHG_ELEMENT_STATUS_RESULT_MAGIC, CHG_ELEMENT_STATUS_RESULT_FORMAT);
    if (record != nullptr) {
        record->lState = -1;
        record->lAddress = address;
        record->lHome = -1;
        record->pszBarcode = poolString("");
    }
    return record;
}

/* driveSerials - the ".serial" first line of each numbered drive, or null when none was read */
StnzKeyT* driveSerials(const std::string& library, int32_t drives) {
    std::vector<std::string> serials(size_t(drives > 0 ? drives : 0));
    int32_t read = 0;
    for (int32_t n = 1; n <= drives; ++n) {
        const std::string path = library + "/drives/" + std::to_string(n) + "/.serial";
        FILE* f = fopen(path.c_str(), "re");
        if (f == nullptr)
            continue;
        char line[250];
        bool got = fgets(line, sizeof line, f) != nullptr;
        fclose(f);
        if (!got || strlen(line) <= 1) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to read a serial number");
            continue;
        }
        serials[size_t(n - 1)] = line;
        read = n;
    }
    if (read == 0)
        return nullptr;
    StnzKeyT* key = nullptr;
    if (StnzCreateKey(&key, "Value", read) != 1)
        return nullptr;
    for (int32_t n = 1; n <= read; ++n)
        StnzAddValueToKey(&key, serials[size_t(n - 1)].c_str());
    return key;
}

/* stanzaFirst - a stanza [category:title] holding the key, put in front of the list */
void stanzaFirst(ListO* options, const char* category, const char* title, StnzKeyT** value) {
    StnzT* stanza = nullptr;
    if (StnzCreate(&stanza, category, title, 2) != 1) {
        StnzReleaseKey(value);
        return;
    }
    StnzAddKeyToStanza(&stanza, value);
    ObjStanzaO* item = ObjStanzaNew(stanza);
    ListPushFirstItemInternal(options, reinterpret_cast<void**>(&item));
}

void autoScan(DevMgrDevFdO* device, ChgFdO* chg) {
    ListO* templates = DevTemplatesGetList(CHG_LIBRARY_DISK);
    GuiTemplateItemO *match = nullptr, *dflt = nullptr, *selected = nullptr;
    if (templates != nullptr &&
        DevicesGetMatch(&match, &dflt, &selected, templates, chg->pszVendor, chg->pszProduct, nullptr) == 1 &&
        match != nullptr) {
        StnzKeyT* name = nullptr;
        if (StnzCreateKeyFromValueList(&name, "Value", match->path) == 1)
            stanzaFirst(device->oOptions, "Device", "Auto Scan Template", &name);
    }
    ObjRelease(&match);
    ObjRelease(&dflt);
    ObjRelease(&selected);
    StnzKeyT* serials = driveSerials(libraryPath(chg), chg->lDrives);
    if (serials != nullptr)
        stanzaFirst(device->oOptions, "Library", "Drive Serial Numbers", &serials);
}

void reportLibrary(ChgSearchContextT* search, const char* location) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Make device node");
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set NodeName to '%s'", location);
    auto* device = newObject<DevMgrDevFdO>(DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT);
    auto* chg = newObject<ChgFdO>(CHG_FD_MAGIC, CHG_FD_FORMAT);
    ListO* options = newList();
    if (device == nullptr || chg == nullptr || options == nullptr) {
        ObjRelease(&device);
        ObjRelease(&chg);
        ObjRelease(&options);
        return;
    }
    device->pszName = poolString(location);
    device->pszService = poolString("Library Manager");
    device->lType = CHG_LIBRARY_DISK;
    device->pszMachine = poolString(SysLocalMachineName());
    chg->pszPath = poolString(location);
    chg->pszVendor = poolString("Ostrale");
    chg->pszProduct = poolString("Virtual Library");
    ObjIncRefCount(options);
    chg->oOptions = options;
    device->oOptions = options;
    device->oDeviceFd = chg;
    goOnline(device, nullptr);
    if (search->autoScan)
        autoScan(device, chg);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Build the scan entry for library with %ld drives (%s)",
                long(chg->lDrives), location);
    attach(chg, nullptr);
    GuiTreeDataO* data = newObject<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
    if (data != nullptr) {
        data->view.value = kLibraryNodeType;
        data->view.text = poolString(location);
        data->server = poolString(SysLocalMachineName());
        data->flag1 = 1;
        ObjIncRefCount(device);
        data->object2 = device;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Add %s to tree", location);
        if (search->root != nullptr)
            TreePushItem(reinterpret_cast<void**>(&data), search->root, TREE_LAST_CHILD);
        ObjRelease(&data);
    }
    if (search->channel != nullptr) {
        ObjStringO* text = ObjStringNew(location);
        MsgSendObject(search->channel, DEVMGR_FOUND_DEVICE_MSG, text);
        ObjRelease(&text);
    }
    ObjRelease(&device);
}

} // namespace

extern "C" {

void ChgFileRegisterKinds(void) {
    ObjTemplateT* made = nullptr;
    ObjTemplateCreateInternal(&made, int32_t(sizeof(ChgDiskContextO)), CHG_DISK_CONTEXT_MAGIC,
                              CHG_DISK_CONTEXT_FORMAT, nullptr);
    ObjTemplateCreateInternal(&made, int32_t(sizeof(ChgDiskSlotO)), CHG_DISK_SLOT_MAGIC, CHG_DISK_SLOT_FORMAT,
                              nullptr);
}

int32_t ChgFileOpen(DevMgrDevFdO* device) {
    ChgFileRegisterKinds();
    ChgFdO* chg = chgOf(device);
    if (chg == nullptr)
        return CHG_FAILED;
    const char* clean = cleanBarcode(device);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Clean Barcode '%s' (%ld)", clean, long(strlen(clean)));
    bool present = isDirectory(libraryPath(chg));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%ld = DiskFsOpen(%p)", long(present ? 1 : 0),
                static_cast<void*>(chg));
    if (!present)
        return CHG_FAILED;
    ChgDiskContextO* context = newContext();
    if (context == nullptr)
        return CHG_FAILED;
    attach(chg, context);
    return CHG_SUCCESS;
}

int32_t ChgFileClose(DevMgrDevFdO* device) {
    ChgFdO* chg = chgOf(device);
    if (chg == nullptr)
        return CHG_FAILED;
    attach(chg, nullptr);
    return CHG_SUCCESS;
}

int32_t ChgFileCheck(DevMgrDevFdO* device) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Check Device fd");
    if (device == nullptr || !ObjCheckType(device, DEVMGR_DEVFD_MAGIC)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Invalid oDevFd");
        ChgSendStatus(device, CHG_STATUS_INVALID_DEVICE, nullptr);
        return CHG_FAILED;
    }
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Check changer fd");
    ChgFdO* chg = chgOf(device);
    if (chg == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Invalid changer fd");
        ChgSendStatus(device, CHG_STATUS_INVALID_DEVICE, nullptr);
        return CHG_FAILED;
    }
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Check changer context");
    if (contextOf(chg) == nullptr && ChgFileOpen(device) != CHG_SUCCESS) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to open changer");
        ChgSendStatus(device, CHG_STATUS_OPEN_FAILED, nullptr);
        return CHG_FAILED;
    }
    ChgDiskContextO* context = contextOf(chg);
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Check if ready");
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Check if %s is a directory", libraryPath(chg).c_str());
    if (!isDirectory(libraryPath(chg))) {
        context->online = 0;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set OFFLINE");
        context->offline = 1;
        chg->bOnline = 0;
        ChgSendStatus(device, CHG_STATUS_OFFLINE, nullptr);
        return CHG_FAILED;
    }
    if (context->online)
        return CHG_SUCCESS;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "try to go ONLINE");
    ListO* list = newList();
    int32_t result = goOnline(device, list);
    if (result == CHG_SUCCESS) {
        context = contextOf(chg);
        bool online = context != nullptr && context->online;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, online ? "managned to go ONLINE" : "failed to go ONLINE");
        ChgSendStatus(device, online ? CHG_STATUS_ONLINE : CHG_STATUS_OFFLINE, list);
    }
    ObjRelease(&list);
    return result;
}

int32_t ChgFileScanDevices(void* search) {
    auto* s = static_cast<ChgSearchContextT*>(search);
    if (s == nullptr)
        return CHG_FAILED;
    ChgFileRegisterKinds();
    StnzT* libraries = nullptr;
    CfgGetStanza(&libraries, "diskdevices.cfg", "Libraries");
    int32_t count = libraries != nullptr ? libraries->keyCount : 0;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got %ld (%ld) keywords", long(count), long(count));
    for (int32_t k = 0; k < count; ++k) {
        StnzKeyT* key = libraries->keys[k];
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Keyword is '%s'", key->keyword);
        const char* location = StnzKeyValueCount(key) == 1 ? StnzKeyValue(key, 1) : nullptr;
        if (strcasecmp(key->keyword, "Location") == 0 && location != nullptr && location[0] != '\0')
            reportLibrary(s, location);
    }
    StnzRelease(&libraries);
    return CHG_SUCCESS;
}

int32_t ChgFileMoveMedia(DevMgrDevFdO* device, DevMgrMoveMediaO* request, DevMgrMoveMediaResultO* result,
                         char** text) {
    ChgDiskContextO* context = contextOf(chgOf(device));
    if (request == nullptr || context == nullptr)
        return CHG_FAILED;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Move media from %ld to %ld", long(request->lSource),
                long(request->lDestination));
    ChgDiskSlotO* source = findElement(context, request->lSource);
    ChgDiskSlotO* destination = findElement(context, request->lDestination);
    int32_t status = CHG_FAILED;
    if (source == nullptr || destination == nullptr) {
        if (source == nullptr)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Invalid source Address");
        if (destination == nullptr)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Invalid destination Address");
        setText(text, source == nullptr && destination == nullptr ? "Invalid source and destination addresses"
                      : source == nullptr                         ? "Invalid source address"
                                                                  : "Invalid destination address");
    } else if (source == destination && source->state == CHG_STATE_FULL) {
        status = CHG_SUCCESS;
    } else if (source->state != CHG_STATE_FULL) {
        setText(text, "Source address is empty");
    } else if (destination->state != CHG_STATE_EMPTY) {
        setText(text, "Destination address is not empty");
    } else {
        const std::string from = std::string(source->directory) + "/" + source->fileName;
        const std::string to = std::string(destination->directory) + "/" + source->fileName;
        if (exists(to)) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media file move destination '%s' already exists",
                        to.c_str());
        } else {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Moving '%s' to '%s'", from.c_str(), to.c_str());
            if (FileRenameAndMove(from.c_str(), to.c_str()) != 1) {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "file move '%s' to '%s' failed", from.c_str(),
                            to.c_str());
            } else {
                setPoolString(&destination->mediumName, source->mediumName);
                setPoolString(&destination->fileName, source->fileName);
                setPoolString(&source->mediumName, "");
                setPoolString(&source->fileName, "");
                source->state = CHG_STATE_EMPTY;
                destination->state = CHG_STATE_FULL;
                status = CHG_SUCCESS;
            }
        }
    }
    if (result != nullptr) {
        ObjRelease(&result->oSource);
        ObjRelease(&result->oDestination);
        result->oSource = resultRecord(device, source, request->lSource);
        result->oDestination = resultRecord(device, destination, request->lDestination);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Source %ld status %ld", long(request->lSource),
                    long(result->oSource != nullptr ? result->oSource->lState : -1));
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Destination %ld status %ld", long(request->lDestination),
                    long(result->oDestination != nullptr ? result->oDestination->lState : -1));
    }
    return status;
}

int32_t ChgFileAllowEntryExit(DevMgrDevFdO*) {
    return CHG_SUCCESS;
}

int32_t ChgFilePreventEntryExit(DevMgrDevFdO* device, ListO* ports) {
    ChgFdO* chg = chgOf(device);
    ChgDiskContextO* context = contextOf(chg);
    if (context == nullptr)
        return CHG_SUCCESS;
    const std::string library = libraryPath(chg);
    if (isDirectory(library) && isDirectory(library + "/ports")) {
        context->firstPort = context->lastDrive + 1;
        chg->lPorts = scanType(context, library, "ports", CHG_ELEMENT_PORT, context->firstPort);
        context->lastPort = context->firstPort + chg->lPorts - 1;
    }
    if (ports != nullptr) {
        Collect c{device, ports, CHG_ELEMENT_PORT};
        ObjMapWalk(context->elements, collect, &c);
    }
    return CHG_SUCCESS;
}

int32_t ChgFileStatusChanged(DevMgrDevFdO*) {
    return CHG_FAILED;
}

int32_t ChgFileAlign(DevMgrDevFdO*, DevMgrMoveMediaO*, DevMgrMoveMediaResultO*, char** text) {
    setText(text, "Unsupported function");
    return CHG_FAILED;
}

int32_t ChgFileIsReady(DevMgrDevFdO* device) {
    ChgDiskContextO* context = contextOf(chgOf(device));
    return context != nullptr && context->online ? CHG_SUCCESS : CHG_FAILED;
}

const ChgOps gtChgDiskOps = {
    ChgFileOpen,
    ChgFileClose,
    ChgFileCheck,
    ChgFileScanDevices,
    ChgFileMoveMedia,
    ChgFileAllowEntryExit,
    ChgFilePreventEntryExit,
    ChgFileStatusChanged,
    ChgFileAlign,
    ChgFileIsReady,
};

} // extern "C"
