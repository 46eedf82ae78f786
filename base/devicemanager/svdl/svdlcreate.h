/*
 * NAME
 *      svdlcreate - the screens of the plug-in hvsvdl that creates a virtual disk library
 *
 * SYNOPSIS
 *      int32_t SVDLRunGuiSession(void* task);
 *      int32_t DoActionHandler(MsgMessageO* message, void* cookie);
 *      int32_t SVDLAddLibOpenGui(CreateSvdlContextT** out, MsgMessageO* action);
 *      int32_t SVDLScreenCallback(MsgMessageO* message, void* context);
 *      int32_t SVDLCheckPassword(PluginScreenCallbackO* callback, int32_t* phraseOk,
 *                                int32_t* passwordOk);
 *      char* SVDLMakeBarcodePrefix(void);
 *      char* SVDLFormatByteCount(int64_t count);
 *
 * DESCRIPTION
 *      One action, SVDL_CREATE_LIBRARY (1), opens the settings screen: a raw device from the
 *      raw disk scan, the barcode prefix, drives, media and the medium size in MB. Choosing a
 *      device or "Calculate size required" answers with an update screen; OK with valid
 *      parameters opens the confirmation screen, whose "Format" formats the device with
 *      RawLibFormat once the administrator password and the phrase "HQSSUU HYBT" are right.
 *
 *      Settings: svdl.cfg [SVDLCreate] "LibHeaderKB" (5120), "DriveTableKB" (1024),
 *      "MediaTableKB" (5120), read at every recalculation, and "Password Transport Key", the
 *      18 lower-case letters under which the GUI sends the typed password
 *      (SVDL_TRANSPORT_KEY_DEFAULT when unset). The password is checked against
 *      security.cfg [Passwords] "Master" (deciphered with the typed password as key) unless
 *      [Security] "Disabled", else against root's password. The clear password is never
 *      traced and is wiped as soon as the check is done.
 *
 *      Strings handed out are new in the default pool (MemFree).
 *
 * DIAGNOSTICS
 *      Traces under "SVDLPLGN"; the GUI gets the catalogue texts 437-477, 6305 and 6307.
 */
#ifndef HV_DEVICEMANAGER_SVDLCREATE_H
#define HV_DEVICEMANAGER_SVDLCREATE_H

#include <stdint.h>

#include "core/msgbase.h"
#include "plugin/plgscreen.h"
#include "svdlaccess.h"

#define SVDL_CREATE_LIBRARY 1
#define SVDL_CONFIRM_PHRASE "HQSSUU HYBT"
#define SVDL_CFG_FILE "svdl.cfg"
#define SVDL_CFG_STANZA "SVDLCreate"
#define SVDL_TRANSPORT_KEY_KEYWORD "Password Transport Key"
#define SVDL_TRANSPORT_KEY_DEFAULT "qzvmrtkdwplhbnxsgc"
#define SVDL_MAX_MEDIA 9999

/* User tags of the two screens. */
enum {
    SVDL_TAG_DEVICE = 10,
    SVDL_TAG_PREFIX = 12,
    SVDL_TAG_DRIVES = 13,
    SVDL_TAG_MEDIA = 14,
    SVDL_TAG_MEDIA_MB = 15,
    SVDL_TAG_CALCULATE = 16,
    SVDL_TAG_OK = 17,
    SVDL_TAG_CANCEL = 18,
    SVDL_TAG_FORMAT = 19,
    SVDL_TAG_PASSWORD = 20,
    SVDL_TAG_PHRASE = 21
};

#ifdef __cplusplus
#include <string>
#include <vector>

/* The state of one creation dialogue, the cookie of its screen callback handler. */
struct CreateSvdlContextT {
    int64_t headerSize = 0, driveTableSize = 0, mediaTableSize = 0, mediaSize = 0;
    int32_t drives = 0, media = 0;
    std::string prefix;
    RawLibDeviceInfoT** devices = nullptr;
    int32_t deviceCount = 0;
    RawLibDeviceInfoT* chosen = nullptr; /* one of devices, or null */
    /* description, size, block size, formatted, required size */
    int32_t labelIds[5] = {-1, -1, -1, -1, -1};
    MsgMessageO* action = nullptr; /* one reference */
    PlgScreenO* screen = nullptr;  /* one reference */
    ~CreateSvdlContextT();
};

/* The prefix of a time in milliseconds (SVDLMakeBarcodePrefix takes the clock's). */
std::string SVDLBarcodePrefixAt(int64_t milliseconds);
/* The required-size label for a total T on a device of the size given. */
std::string SVDLRequiredSizeText(int64_t total, int64_t deviceSize);
/* Whether a clear password is the administrator's (see DESCRIPTION). */
bool SVDLPasswordAccepted(const char* clear);
/* The two screens of a dialogue as they are sent (one new reference), or null. */
extern "C" PlgScreenO* SVDLBuildSettingsScreen(CreateSvdlContextT* context);
extern "C" PlgScreenO* SVDLBuildConfirmScreen(CreateSvdlContextT* context);
#else
typedef struct CreateSvdlContextT CreateSvdlContextT;
#endif

#ifdef __cplusplus
extern "C" {
#endif

int32_t SVDLRunGuiSession(void* task);
int32_t DoActionHandler(MsgMessageO* message, void* cookie);
int32_t SVDLAddLibOpenGui(CreateSvdlContextT** out, MsgMessageO* action);
int32_t SVDLScreenCallback(MsgMessageO* message, void* context);
int32_t RefreshParams(PluginScreenCallbackO* callback, CreateSvdlContextT* context);
int32_t HandleDeviceSelection(PluginScreenCallbackO* callback, PlgScreenO* update,
                              CreateSvdlContextT* context);
int32_t SVDLShowRequiredSize(PluginScreenCallbackO* callback, PlgScreenO* update,
                             CreateSvdlContextT* context);
int32_t SVDLCheckParams(CreateSvdlContextT* context);
int32_t SVDLOpenConfirmGui(PluginScreenCallbackO* callback, CreateSvdlContextT* context);
int32_t SVDLCheckPassword(PluginScreenCallbackO* callback, int32_t* phraseOk, int32_t* passwordOk);
int32_t FormatLibrary(PluginScreenCallbackO* callback, CreateSvdlContextT* context);
char* SVDLMakeBarcodePrefix(void);
char* SVDLFormatByteCount(int64_t count);

#ifdef __cplusplus
}
#endif

#endif
