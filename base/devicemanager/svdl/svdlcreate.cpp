/*
 * svdlcreate - the creation dialogue of a virtual disk library (see svdlcreate.h)
 */
#include "svdlcreate.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include <map>

#include "core/cfg.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/strbase.h"
#include "hv/tracemodule.h"
#include "hv/scoped.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "messages/pmgr.h"
#include "plugin/plggui.h"
#include "plugin/plgloop.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

HV_TRACE_MODULE("SVDLPLGN")

using hv::PoolString;
using hv::ScopedObject;

namespace {

const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWYXYZ0123456789";

const char* text(const char* dflt, int32_t number) {
    return LocaleGetStaticString(dflt, number);
}

void wipe(char* secret) {
    if (secret != nullptr)
        explicit_bzero(secret, strlen(secret));
}

/* A string reply of the type given to a message. */
void replyText(MsgMessageO* message, int32_t type, const char* words) {
    ScopedObject<ObjStringO> body(ObjStringNew(words));
    if (!MsgSendReply(message, type, body.p))
        ModuleTrace(1, 1, TRACE_ALWAYS, "Failed to send message %ld to the GUI", long(type));
}

std::string byteCount(int64_t count) {
    PoolString made(SVDLFormatByteCount(count));
    return made.p != nullptr ? made.p : "";
}

std::string formattedText(const RawLibDeviceInfoT* device) {
    if (device->formatted)
        return "****** TRUE ******";
    return "FALSE";
}

int64_t configuredKB(const char* key, int32_t dflt) {
    int32_t kb = dflt;
    CfgGetInteger(&kb, SVDL_CFG_FILE, SVDL_CFG_STANZA, key, dflt);
    return int64_t(kb) * 1024;
}

/* A whole 32-bit number of a screen field, nothing after it. */
bool readNumber(PluginScreenCallbackO* callback, int32_t tag, int32_t* out) {
    PoolString value;
    if (!PlgGetStringByUserTag(&value.p, callback, tag) || value.p == nullptr || value.p[0] == '\0')
        return false;
    return StrToInteger(value.p, out) == 1;
}

/* Two-column label/value rows under a row/column manager. */
void addPair(PlgScreenO* screen, int32_t parent, const char* label, const std::string& value) {
    int32_t id = -1;
    PlgCreateLabel(screen, &id, parent, label);
    id = -1;
    PlgCreateLabel(screen, &id, parent, value.c_str());
}

void replaceLabel(PlgScreenO* update, int32_t id, const std::string& value) {
    if (id > 0)
        PlgCreateLabel(update, &id, 0, value.c_str());
}

int32_t checkFormatParams(CreateSvdlContextT* c, RawLibFormatSizesT* sizes) {
    return RawLibCheckFormatParams(
        c->chosen->deviceSize, c->chosen->blockSize, RawLibReservedSize(c->chosen->deviceSize), c->headerSize,
        c->driveTableSize, c->mediaTableSize, c->drives, c->media, c->mediaSize, sizes);
}

/* CREATE_SVDL_CONTEXT "I;I;I;I;i;i;s;o;o;i;i;i;i;i;i;o;o;i;": the cookie of a dialogue's screen
 * callback handler (handler cookies are objects). The dialogue's state is the C++ context it
 * names; the raw device entries of that state are not objects. */
struct CreateSvdlContextO {
    int64_t headerSize, driveTableSize, mediaTableSize, mediaSize;
    int32_t drives, media;
    char* prefix;
    void *devices, *chosen;
    int32_t labelIds[5];
    int32_t spare;
    void *action, *screen;
    int32_t spare2;
};

std::map<void*, CreateSvdlContextT*> gDialogues;

CreateSvdlContextT* dialogueOf(void* cookie) {
    auto found = gDialogues.find(cookie);
    return found != gDialogues.end() ? found->second : nullptr;
}

void endDialogue(void* cookie) {
    MsgWaitRemoveHandler(PLUGIN_SCREEN_CALLBACK_MSG, SVDLScreenCallback, cookie);
    delete dialogueOf(cookie);
    gDialogues.erase(cookie);
    ObjRelease(&cookie);
}

} // namespace

CreateSvdlContextT::~CreateSvdlContextT() {
    RawLibFreeDeviceInfo(devices, deviceCount);
    ObjRelease(&action);
    ObjRelease(&screen);
}

std::string SVDLBarcodePrefixAt(int64_t t) {
    std::string prefix;
    for (int i = 0; i < 7; ++i) {
        int64_t index = t % 35;
        if (index < 0)
            index += 35; /* a clock before 1970 still gives letters of the alphabet */
        prefix += kAlphabet[index];
        t /= 35;
    }
    return prefix;
}

std::string SVDLRequiredSizeText(int64_t total, int64_t deviceSize) {
    char percent[64];
    double share = deviceSize > 0 ? double(total) / double(deviceSize) * 100.0 : 0.0;
    snprintf(percent, sizeof percent, "%.3f", share);
    return byteCount(total) + " (" + percent +
           (total <= deviceSize ? text("% utilization)", 476) : text("% : EXCEEDS DEVICE CAPACITY)", 477));
}

bool SVDLPasswordAccepted(const char* clear) {
    if (clear == nullptr || clear[0] == '\0')
        return false; /* an empty password would pass root's check where root has none */
    int32_t disabled = 0;
    CfgGetBoolean(&disabled, SECURITY_FILE, "Security", "Disabled", 0);
    bool good = false;
    if (!disabled) {
        PoolString stored;
        CfgGetString(&stored.p, SECURITY_FILE, "Passwords", "Master", nullptr);
        PoolString plain;
        if (stored.p != nullptr && stored.p[0] != '\0' &&
            SecurityDecryptPassword(&plain.p, stored.p, clear) && plain.p != nullptr)
            good = strcmp(plain.p, clear) == 0;
        wipe(plain.p);
    }
    return good || SecurityCheckRootPassword(clear) == 1;
}

extern "C" {

char* SVDLMakeBarcodePrefix(void) {
    struct timeval now {};
    gettimeofday(&now, nullptr);
    int64_t ms = int64_t(now.tv_sec) * 1000 + now.tv_usec / 1000;
    return StrDuplicateIntoPool(SVDLBarcodePrefixAt(ms).c_str(), MemGetDefaultPoolId());
}

char* SVDLFormatByteCount(int64_t count) {
    if (count <= 0)
        return StrDuplicateIntoPool(text("0 bytes", 474), MemGetDefaultPoolId());
    std::string digits = std::to_string(count);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    grouped += text(" bytes", 473);
    return StrDuplicateIntoPool(grouped.c_str(), MemGetDefaultPoolId());
}

PlgScreenO* SVDLBuildSettingsScreen(CreateSvdlContextT* c) {
    ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return nullptr;
    PlgScreenO* s = screen.p;
    PlgSetScreenTitle(s, text("Create New Shared Virtual Disk Library", 456));
    int32_t group = -1, grid = -1, buttons = -1, id = -1;
    PlgCreateGroupBox(s, &group, 0, text("Library Settings", 443));
    PlgCreateRowColMgr(s, &grid, group, 2, 0);

    PlgCreateLabel(s, &id, grid, text("Library device", 444));
    int32_t combo = -1;
    PlgCreateComboBox(s, &combo, grid, 0, 0, 40);
    for (int32_t i = 0; i < c->deviceCount; ++i) {
        id = -1;
        PlgCreateComboItem(s, &id, combo, c->devices[i]->path.c_str());
    }
    PlgAddUserTag(s, combo, SVDL_TAG_DEVICE);
    PlgAddAction(s, combo, combo, PLG_ACTION_CALLBACK);

    const struct {
        const char* label;
        int32_t number;
    } deviceLabels[] = {{"Device description", 445},
                        {"Device size", 446},
                        {"Device block size", 447},
                        {"Previously formatted as SVDL?", 448}};
    for (int i = 0; i < 4; ++i) {
        id = -1;
        PlgCreateLabel(s, &id, grid, text(deviceLabels[i].label, deviceLabels[i].number));
        PlgCreateLabel(s, &c->labelIds[i], grid, "");
    }

    PoolString prefix(SVDLMakeBarcodePrefix());
    const struct {
        const char* label;
        int32_t number, tag, maximum, width;
    } boxes[] = {{"Barcode prefix", 449, SVDL_TAG_PREFIX, 7, 40},
                 {"Number of drives", 450, SVDL_TAG_DRIVES, 4, 10},
                 {"Number of media items", 451, SVDL_TAG_MEDIA, 4, 10},
                 {"Media capacity (MB)", 452, SVDL_TAG_MEDIA_MB, 10, 10}};
    for (const auto& box : boxes) {
        id = -1;
        PlgCreateLabel(s, &id, grid, text(box.label, box.number));
        id = -1;
        PlgCreateEditBox(s, &id, grid, box.maximum, box.width, 1, box.tag == SVDL_TAG_PREFIX ? prefix.p : "");
        PlgAddUserTag(s, id, box.tag);
    }
    id = -1;
    PlgCreatePushButton(s, &id, grid, text("Calculate size required", 453));
    PlgAddUserTag(s, id, SVDL_TAG_CALCULATE);
    PlgAddAction(s, id, id, PLG_ACTION_CALLBACK);
    PlgCreateLabel(s, &c->labelIds[4], grid, std::string(24, ' ').c_str());

    PlgCreateRowColMgr(s, &buttons, 0, 2, 0);
    const struct {
        const char* label;
        int32_t number, tag;
    } pushes[] = {{"  OK  ", 454, SVDL_TAG_OK}, {"Cancel", 455, SVDL_TAG_CANCEL}};
    for (const auto& push : pushes) {
        id = -1;
        PlgCreatePushButton(s, &id, buttons, text(push.label, push.number));
        PlgAddUserTag(s, id, push.tag);
        PlgAddAction(s, id, id, PLG_ACTION_CALLBACK);
    }
    PlgScreenO* made = screen.p;
    screen.p = nullptr;
    return made;
}

int32_t SVDLAddLibOpenGui(CreateSvdlContextT** out, MsgMessageO* action) {
    auto* c = new CreateSvdlContextT;
    c->devices = RawLibScanRawDevices(1, &c->deviceCount);
    if (c->devices == nullptr && c->deviceCount < 0) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "SVDLAddLibOpenGui: failed to scan for devices");
        replyText(action, PLUGIN_ERROR_MSG, text("Failed to scan for raw devices", 6307));
        delete c;
        return 0;
    }
    c->action = action;
    ObjIncRefCount(action);
    PlgScreenO* screen = SVDLBuildSettingsScreen(c);
    if (screen == nullptr || !MsgSendReply(action, PLUGIN_DISPLAY_SCREEN_MSG, screen)) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "SVDLAddLibOpenGui: failed to send the settings screen");
        ObjRelease(&screen);
        delete c;
        return 0;
    }
    c->screen = screen;
    *out = c;
    return 1;
}

int32_t RefreshParams(PluginScreenCallbackO* callback, CreateSvdlContextT* c) {
    int64_t header = configuredKB("LibHeaderKB", 5120);
    int64_t driveTable = configuredKB("DriveTableKB", 1024);
    int64_t mediaTable = configuredKB("MediaTableKB", 5120);
    PoolString prefix;
    if (!PlgGetStringByUserTag(&prefix.p, callback, SVDL_TAG_PREFIX) || prefix.p == nullptr) {
        ModuleTrace(4, 1, TRACE_NORMAL, "RefreshParams: failed to get barcode prefix");
        return 0;
    }
    c->prefix = prefix.p;
    int32_t drives = 0, media = 0, mb = 0;
    if (!readNumber(callback, SVDL_TAG_DRIVES, &drives)) {
        ModuleTrace(5, 1, TRACE_NORMAL, "RefreshParams: failed to get drive count");
        return 0;
    }
    c->drives = drives;
    if (!readNumber(callback, SVDL_TAG_MEDIA, &media)) {
        ModuleTrace(6, 1, TRACE_NORMAL, "RefreshParams: failed to get media count");
        return 0;
    }
    c->media = media;
    if (!readNumber(callback, SVDL_TAG_MEDIA_MB, &mb)) {
        ModuleTrace(7, 1, TRACE_NORMAL, "RefreshParams: failed to get media size");
        return 0;
    }
    c->mediaSize = int64_t(mb) * 1048576;
    c->headerSize = header;
    c->driveTableSize = driveTable;
    c->mediaTableSize = mediaTable;
    return 1;
}

int32_t HandleDeviceSelection(PluginScreenCallbackO* callback, PlgScreenO* update, CreateSvdlContextT* c) {
    PoolString path;
    if (!PlgGetStringByUserTag(&path.p, callback, SVDL_TAG_DEVICE) || path.p == nullptr || path.p[0] == '\0')
        return 1;
    ModuleTrace(8, 0, TRACE_NORMAL, "HandleDeviceSelection: device %s chosen", path.p);
    if (c->chosen != nullptr && c->chosen->path == path.p)
        return 1;
    RawLibDeviceInfoT* found = nullptr;
    for (int32_t i = 0; i < c->deviceCount && found == nullptr; ++i)
        if (c->devices[i]->path == path.p)
            found = c->devices[i];
    if (found == nullptr) {
        for (int i = 1; i < 4; ++i)
            replaceLabel(update, c->labelIds[i], "");
        return 1;
    }
    c->chosen = found;
    replaceLabel(update, c->labelIds[0], found->description);
    replaceLabel(update, c->labelIds[1], byteCount(found->deviceSize));
    replaceLabel(update, c->labelIds[2], byteCount(found->blockSize));
    replaceLabel(update, c->labelIds[3], formattedText(found));
    if (found->formatted)
        replyText(c->action, PLUGIN_ERROR_KEEP_CONNECTION_MSG,
                  text("Warning: the selected physical drive is already formatted as an SVDL.\nCreation of a "
                       "new SVDL on this drive WILL erase the existing SVDL and the data it contains.",
                       475));
    return 1;
}

int32_t SVDLShowRequiredSize(PluginScreenCallbackO*, PlgScreenO* update, CreateSvdlContextT* c) {
    if (c->chosen == nullptr) {
        replaceLabel(update, c->labelIds[4], "");
        return 1;
    }
    RawLibFormatSizesT sizes{};
    checkFormatParams(c, &sizes);
    replaceLabel(update, c->labelIds[4], SVDLRequiredSizeText(sizes.total, c->chosen->deviceSize));
    return 1;
}

int32_t SVDLCheckParams(CreateSvdlContextT* c) {
    if (c->chosen == nullptr || c->media > SVDL_MAX_MEDIA)
        return 0;
    RawLibFormatSizesT sizes{};
    return checkFormatParams(c, &sizes);
}

PlgScreenO* SVDLBuildConfirmScreen(CreateSvdlContextT* c) {
    ScopedObject<PlgScreenO> screen;
    if (c->chosen == nullptr || !PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return nullptr;
    PlgScreenO* s = screen.p;
    PlgSetScreenTitle(s, text("Final Confirmation", 472));
    int32_t group = -1, grid = -1, entries = -1, buttons = -1, id = -1;
    PlgCreateGroupBox(s, &group, 0, text("SVDL creation parameters", 457));
    PlgCreateRowColMgr(s, &grid, group, 2, 0);
    addPair(s, grid, text("Device:", 458), c->chosen->path);
    addPair(s, grid, text("Previously formatted as SVDL?:", 459), formattedText(c->chosen));
    addPair(s, grid, text("Barcode prefix:", 460), c->prefix);
    addPair(s, grid, text("Number of drives:", 461), std::to_string(c->drives));
    addPair(s, grid, text("Number of media items:", 462), std::to_string(c->media));
    addPair(s, grid, text("Media capacity:", 463), byteCount(c->mediaSize));
    addPair(s, grid, text("Library header size:", 464), byteCount(c->headerSize));
    addPair(s, grid, text("Drive table size:", 465), byteCount(c->driveTableSize));
    addPair(s, grid, text("Media table size:", 466), byteCount(c->mediaTableSize));

    char warning[1024];
    snprintf(
        warning, sizeof warning,
        text("WARNING: creation of this library will permanently overwrite existing data on this "
             "device.\nTo continue, enter the Halvoren password below, enter '%s' in the box below,\nthen "
             "click 'Format' as final confirmation.\nYou will receive no further warnings.",
             6305),
        SVDL_CONFIRM_PHRASE);
    PlgCreateLabel(s, &id, 0, warning);

    PlgCreateRowColMgr(s, &entries, 0, 2, 0);
    id = -1;
    PlgCreateLabel(s, &id, entries, text("Password", 468));
    PoolString key;
    CfgGetString(&key.p, SVDL_CFG_FILE, SVDL_CFG_STANZA, SVDL_TRANSPORT_KEY_KEYWORD,
                 SVDL_TRANSPORT_KEY_DEFAULT);
    id = -1;
    PlgCreateGetPasswordBox(s, &id, entries, 20, key.p != nullptr ? key.p : SVDL_TRANSPORT_KEY_DEFAULT);
    PlgAddUserTag(s, id, SVDL_TAG_PASSWORD);
    id = -1;
    PlgCreateLabel(s, &id, entries, text("Confirmation phrase", 469));
    id = -1;
    PlgCreateEditBox(s, &id, entries, 20, 20, 1, "");
    PlgAddUserTag(s, id, SVDL_TAG_PHRASE);

    PlgCreateRowColMgr(s, &buttons, 0, 2, 0);
    const struct {
        const char* label;
        int32_t number, tag;
    } pushes[] = {{"Format", 470, SVDL_TAG_FORMAT}, {"Cancel", 471, SVDL_TAG_CANCEL}};
    for (const auto& push : pushes) {
        id = -1;
        PlgCreatePushButton(s, &id, buttons, text(push.label, push.number));
        PlgAddUserTag(s, id, push.tag);
        PlgAddAction(s, id, id, PLG_ACTION_CALLBACK);
    }
    screen.p = nullptr;
    return s;
}

int32_t SVDLOpenConfirmGui(PluginScreenCallbackO*, CreateSvdlContextT* c) {
    ScopedObject<PlgScreenO> screen(SVDLBuildConfirmScreen(c));
    return screen.p != nullptr && MsgSendReply(c->action, PLUGIN_DISPLAY_SCREEN_MSG, screen.p) ? 1 : 0;
}

int32_t SVDLCheckPassword(PluginScreenCallbackO* callback, int32_t* phraseOk, int32_t* passwordOk) {
    *phraseOk = 0;
    *passwordOk = 0;
    PoolString phrase;
    if (PlgGetStringByUserTag(&phrase.p, callback, SVDL_TAG_PHRASE) && phrase.p != nullptr)
        *phraseOk = strcmp(phrase.p, SVDL_CONFIRM_PHRASE) == 0;
    PoolString key;
    CfgGetString(&key.p, SVDL_CFG_FILE, SVDL_CFG_STANZA, SVDL_TRANSPORT_KEY_KEYWORD,
                 SVDL_TRANSPORT_KEY_DEFAULT);
    PoolString clear;
    if (PlgGetPasswordByUserTag(&clear.p, callback, SVDL_TAG_PASSWORD,
                                key.p != nullptr ? key.p : SVDL_TRANSPORT_KEY_DEFAULT))
        *passwordOk = SVDLPasswordAccepted(clear.p) ? 1 : 0;
    wipe(clear.p);
    return 1;
}

int32_t FormatLibrary(PluginScreenCallbackO*, CreateSvdlContextT* c) {
    if (c->chosen == nullptr) {
        ModuleTrace(9, 1, TRACE_ALWAYS, "FormatLibrary : no device selected");
        return 0;
    }
    if (!SVDLCheckParams(c)) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "FormatLibrary: SVDL creation parameter check failed");
        return 0;
    }
    const char* path = c->chosen->path.c_str();
    RawLibHandleT* device = RawLibOpenDevice(path);
    if (device == nullptr) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "FormatLibrary: failed to open device %s", path);
        return 0;
    }
    char name[128];
    snprintf(name, sizeof name, "%s-%ld", c->prefix.c_str(), long(c->drives));
    int32_t done = RawLibFormat(device, c->headerSize, c->driveTableSize, c->mediaTableSize, c->drives,
                                c->media, c->mediaSize, name, c->prefix.c_str());
    if (done)
        ModuleTrace(12, 0, TRACE_NORMAL, "FormatLibrary: format of %s succeeded", path);
    else
        ModuleTrace(13, 1, TRACE_ALWAYS, "FormatLibrary: format of %s failed", path);
    RawLibCloseDevice(device);
    return done ? 1 : 0;
}

int32_t SVDLScreenCallback(MsgMessageO* message, void* cookie) {
    CreateSvdlContextT* c = dialogueOf(cookie);
    if (c == nullptr)
        return -1;
    auto* callback = message != nullptr ? static_cast<PluginScreenCallbackO*>(message->body) : nullptr;
    if (!ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC))
        return -1;
    if (callback->closed) {
        ModuleTrace(14, 0, TRACE_NORMAL, "Screen closed by force");
        MsgSendReply(message, PLUGIN_CLOSE_SCREEN_MSG, nullptr);
        endDialogue(cookie);
        return 2;
    }
    ScreenItemO* item = PlgGetScreenTreeItemFromId(callback->tree, callback->id);
    int32_t tag = item != nullptr ? item->userTag : 0;
    switch (tag) {
    case SVDL_TAG_DEVICE:
    case SVDL_TAG_CALCULATE: {
        ModuleTrace(15, 0, TRACE_NORMAL, "recalculate creation params");
        ScopedObject<PlgScreenO> update;
        if (!PlgCreateScreen(update.out(), PLG_SCREEN_UPDATE))
            return 0;
        bool read = RefreshParams(callback, c) == 1;
        HandleDeviceSelection(callback, update.p, c);
        if (read)
            SVDLShowRequiredSize(callback, update.p, c);
        else if (tag == SVDL_TAG_CALCULATE)
            replaceLabel(update.p, c->labelIds[4], text("{empty or non-numeric parameters}", 438));
        MsgSendReply(message, PLUGIN_UPDATE_SCREEN_MSG, update.p);
        return 0;
    }
    case SVDL_TAG_OK:
        ModuleTrace(16, 0, TRACE_NORMAL, "Got OK callback");
        if (RefreshParams(callback, c) && SVDLCheckParams(c)) {
            MsgSendReply(message, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
            SVDLOpenConfirmGui(callback, c);
        } else {
            replyText(message, PLUGIN_ERROR_KEEP_CONNECTION_MSG, text("Invalid creation parameters", 437));
        }
        return 0;
    case SVDL_TAG_CANCEL:
        ModuleTrace(17, 0, TRACE_NORMAL, "Got cancel callback");
        MsgSendReply(message, PLUGIN_CLOSE_SCREEN_MSG, nullptr);
        endDialogue(cookie);
        return 0;
    case SVDL_TAG_FORMAT: {
        int32_t phraseOk = 0, passwordOk = 0;
        SVDLCheckPassword(callback, &phraseOk, &passwordOk);
        if (!passwordOk) {
            replyText(message, PLUGIN_ERROR_KEEP_CONNECTION_MSG, text("Password Required", 439));
        } else if (!phraseOk) {
            replyText(message, PLUGIN_ERROR_KEEP_CONNECTION_MSG, text("Confirmation Phrase Required", 440));
        } else {
            int32_t done = FormatLibrary(callback, c);
            MsgSendReply(message, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
            replyText(message, PLUGIN_ERROR_MSG,
                      done ? text("Library created", 441) : text("Failed to create SVDL library", 442));
            endDialogue(cookie);
        }
        return 0;
    }
    default:
        ModuleTrace(18, 1, TRACE_NORMAL, "Callback generated by unexpected object");
        return -1;
    }
}

int32_t DoActionHandler(MsgMessageO* message, void*) {
    auto* action = message != nullptr ? static_cast<PluginDoActionO*>(message->body) : nullptr;
    if (!ObjCheckType(action, PLUGIN_DO_ACTION_MAGIC)) {
        ModuleTrace(19, 1, TRACE_ALWAYS, "Failed to get object in action handler");
        return -1;
    }
    if (action->action == SVDL_CREATE_LIBRARY) {
        ModuleTrace(20, 0, TRACE_NORMAL, "Action = SVDL_CREATE_LIBRARY");
        CreateSvdlContextT* c = nullptr;
        CreateSvdlContextO* cookie = nullptr;
        if (SVDLAddLibOpenGui(&c, message) && c != nullptr) {
            if (!ObjCreate(&cookie, CreateSvdlContextO, CREATE_SVDL_CONTEXT_MAGIC, CREATE_SVDL_CONTEXT_FORMAT,
                           MemGetDefaultPoolId())) {
                delete c;
                return -1;
            }
            gDialogues[cookie] = c;
            MsgWaitAddHandler(PLUGIN_SCREEN_CALLBACK_MSG, SVDLScreenCallback, cookie);
        }
    } else {
        ModuleTrace(21, 0, TRACE_NORMAL, "Encountered unknown action. Ignoring.");
    }
    return 0;
}

int32_t SVDLRunGuiSession(void* task) {
    ScopedObject<MsgAddressO> gui;
    if (!PlgConnectToGuiInternal(gui.out(), task, 1, 1) || gui.p == nullptr) {
        ModuleTrace(22, 1, TRACE_ALWAYS, "Failed to connect to the GUI");
        return 0;
    }
    MsgWaitAddHandler(PLUGIN_DO_ACTION_MSG, DoActionHandler, nullptr);
    ScopedObject<MsgMessageO> down;
    MsgWaitMessageWithTimeout(down.out(), gui.p, MSG_CHANNEL_DOWN_MSG, nullptr);
    ModuleTrace(23, 0, TRACE_NORMAL, "Got MSG_CHANNEL_DOWN message");
    return 1;
}

} // extern "C"
