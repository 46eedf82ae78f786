/*
 * NAME
 *      avpprivs - privilege checks, the privilege catalogue and the privilege presets
 *
 * SYNOPSIS
 *      int32_t AudCheckPrivilege(MsgMessageO* message, const char* privilege);
 *      int32_t AudCheckPrivilegeForCookie(void* cookie, const char* privilege, const char* machine);
 *      int32_t CheckPrivilegeForUID(int32_t uid, const char* privilege, const char* machine);
 *      int32_t AudUserHasPrivilege(AudUserO* user, const char* privilege);
 *      int32_t AudSavePrivPreset(const char* name, void* privileges);
 *      handlers of 4023, 4029, 4079, 4090, 4092 and 4094
 *
 * DESCRIPTION
 *      A user holds a privilege when its all-privileges flag is set, or when its privilege
 *      map holds the name (compared case-sensitively). A user of local access only holds
 *      nothing for a request made from another machine than that of its logon. Every check
 *      that reaches a user, or finds none, is written to the audit trail: the privilege
 *      name, the account (or "UNKNOWN"), the UID (or -1), the machine and the verdict.
 *      A request over a channel that carries a logon is judged by that logon, whatever
 *      cookie the request itself holds.
 *
 *      privileges.cfg (config directory of the home) is the catalogue the GUI lists, read
 *      afresh for every request, one privilege a line:
 *          NAME <blanks or tabs> "description"
 *      The first empty line ends the catalogue. Lines are cut at 1023 characters. A line of
 *      a name alone gives that name with an empty description.
 *
 *      privpresets.bin (database directory) holds a LIST of AUD_PRIV_PRESET, newest first,
 *      names unique without regard to case; it is read for every request and written whole
 *      through the safe rewrite.
 *
 * DIAGNOSTICS
 *      Malformed and untrusted requests get no reply, except the check for a UID, which
 *      answers "not granted". Traced under "AVPPRIVS".
 */
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objmap.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "database/dbconfig.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/msgaud.h"

#include "auditor.h"
#include "avputil.h"

HV_TRACE_MODULE("AVPPRIVS")

namespace {

using avp::copy;
using avp::make;

using hv::PoolString;
using hv::ScopedObject;

constexpr size_t kLineLimit = 1023;

bool empty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

std::string machineOf(MsgAddressO* address) {
    const char* name = address != nullptr ? MsgGetMachineName(address) : nullptr;
    return name != nullptr ? name : "";
}

/* requestMachine - the machine of the process that sent the message (the one behind a
 * channel for a message that came over one) */
std::string requestMachine(MsgMessageO* message) {
    ScopedObject<MsgAddressO> sender;
    if (MsgGetSender(sender.out(), message) && sender.p != nullptr)
        return machineOf(sender.p);
    return "";
}

/* readLine - one line of at most kLineLimit characters, the rest of a longer one dropped;
 * false at the end of the file */
bool readLine(FILE* file, std::string* line) {
    line->clear();
    int c = 0;
    bool any = false;
    while ((c = fgetc(file)) != EOF) {
        any = true;
        if (c == '\n')
            return true;
        if (line->size() < kLineLimit)
            line->push_back(char(c));
    }
    return any;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

/* readPresets - privpresets.bin, or null when there is none */
ListO* readPresets() {
    PoolString path(AudGetPresetsFileName());
    void* read = nullptr;
    if (path.p == nullptr || !ObjReconstructFromFile(&read, path.p))
        return nullptr;
    if (!ObjCheckType(read, LIST_MAGIC)) {
        ObjRelease(&read);
        return nullptr;
    }
    return static_cast<ListO*>(read);
}

bool presetNamed(void* item, const char* name) {
    auto* preset = static_cast<AudPrivPresetO*>(item);
    return ObjCheckType(preset, AUD_PRIV_PRESET_MAGIC) && preset->name != nullptr &&
           StrCompareNoCase(preset->name, name) == 0;
}

/* trusted - the preset requests' rule, traced as they trace it */
bool trusted(MsgMessageO* message) {
    char* machine = nullptr;
    void* auth = nullptr;
    int32_t ok = AudMsgIsFromTrustedSource(&machine, &auth, message);
    if (machine != nullptr)
        MemFree(&machine);
    ObjRelease(&auth);
    if (!ok)
        ModuleTrace(1, 0, TRACE_ALWAYS, "Do not trust source of message");
    return ok == 1;
}

} // namespace

extern "C" {

/* AudUserHasPrivilege - the all-privileges flag, else the privilege map */
int32_t AudUserHasPrivilege(AudUserO* user, const char* privilege) {
    if (!ObjCheckType(user, AUD_USER_MAGIC) || privilege == nullptr)
        return 0;
    if (user->allPrivileges) {
        ModuleTrace(2, 0, TRACE_NORMAL, "All privileges are granted");
        return 1;
    }
    void* held = nullptr;
    auto* map = static_cast<ObjMapO*>(user->privilegeMap);
    if (map != nullptr && ObjMapFind(&held, map, privilege)) {
        ObjRelease(&held);
        ModuleTrace(3, 0, TRACE_NORMAL, "Privilege '%s' is granted", privilege);
        return 1;
    }
    ModuleTrace(4, 0, TRACE_NORMAL, "User is not granted '%s'", privilege);
    return 0;
}

/* AudGetChannelCookie - the logon recorded on the message's channel, one reference */
int32_t AudGetChannelCookie(void** cookie, MsgMessageO* message) {
    if (cookie != nullptr)
        *cookie = nullptr;
    if (message == nullptr || !MsgIsFromAChannel(message)) {
        ModuleTrace(5, 0, TRACE_NORMAL, "No Authorization Cookie - Message is not from a channel");
        return 0;
    }
    if (message->source == nullptr) {
        ModuleTrace(6, 0, TRACE_NORMAL, "No Authorization Cookie - Failed to get source of message");
        return 0;
    }
    void* auth = nullptr;
    if (!MsgChannelGetAuth(&auth, message->source) || auth == nullptr) {
        ModuleTrace(7, 0, TRACE_NORMAL, "No Authorization Cookie - Channel has no cookie");
        return 0;
    }
    if (cookie != nullptr)
        *cookie = auth;
    else
        ObjRelease(&auth);
    return 1;
}

/* AudCheckPrivilegeForCookie - the user of the cookie, the local-access rule, one audit record */
int32_t AudCheckPrivilegeForCookie(void* cookie, const char* privilege, const char* machine) {
    if (!ObjCheckType(cookie, AUD_COOKIE_MAGIC)) {
        ModuleTrace(8, 0, TRACE_ALWAYS, "Bad authorisation cookie type '%s'",
                    cookie != nullptr ? ObjNameFromObject(cookie) : "(null)");
        return 0;
    }
    if (empty(privilege)) {
        ModuleTrace(9, 0, TRACE_ALWAYS, "Empty privilege string");
        return 0;
    }
    AudCookieO* held = AudCookieInList(cookie);
    const char* logonMachine = held != nullptr ? held->machine : static_cast<AudCookieO*>(cookie)->machine;
    const char* from = machine != nullptr ? machine : "";
    ScopedObject<AudUserO> user;
    std::string name;
    int32_t uid = -1;
    int32_t result = 0;
    if (!AudUserFromCookie(user.out(), cookie)) {
        ModuleTrace(10, 0, TRACE_NORMAL, "Cookie gives no user");
        name = LocaleGetStaticString("UNKNOWN", 66);
    } else {
        name = user.p->account != nullptr ? user.p->account : "";
        uid = user.p->uid;
        if (user.p->localAccessOnly) {
            ModuleTrace(11, 0, TRACE_NORMAL, "User has local access only");
            ModuleTrace(12, 0, TRACE_NORMAL, "Logged in from '%s'", hv::orNull(logonMachine));
            ModuleTrace(13, 0, TRACE_NORMAL, "This check was made from '%s'", from);
            if (logonMachine != nullptr && StrCompareNoCase(logonMachine, from) == 0) {
                ModuleTrace(14, 0, TRACE_NORMAL, "Valid request source");
                result = AudUserHasPrivilege(user.p, privilege);
            } else {
                ModuleTrace(15, 0, TRACE_NORMAL, "Invalid request source for local user");
            }
        } else {
            result = AudUserHasPrivilege(user.p, privilege);
        }
    }
    AudAddAuditRecord(privilege, name.c_str(), uid, logonMachine != nullptr ? logonMachine : "", result,
                      nullptr);
    return result;
}

/* AudCheckPrivilege - the privilege for the user of the message's channel */
int32_t AudCheckPrivilege(MsgMessageO* message, const char* privilege) {
    if (empty(privilege)) {
        ModuleTrace(16, 0, TRACE_NORMAL, "Not authorised - empty privilege");
        return 0;
    }
    void* cookie = nullptr;
    if (!AudGetChannelCookie(&cookie, message)) {
        ModuleTrace(17, 0, TRACE_NORMAL,
                    "Not authorised for '%s' - not a channel or no authorization on channel", privilege);
        return 0;
    }
    std::string machine = requestMachine(message);
    int32_t result = AudCheckPrivilegeForCookie(cookie, privilege, machine.c_str());
    ObjRelease(&cookie);
    return result;
}

/* CheckPrivilegeForUID - the privilege for an account by UID (no local-access rule) */
int32_t CheckPrivilegeForUID(int32_t uid, const char* privilege, const char* machine) {
    if (empty(privilege)) {
        ModuleTrace(18, 0, TRACE_ALWAYS, "Empty privilege string");
        return 0;
    }
    ModuleTrace(19, 0, TRACE_NORMAL, "Checking privilege '%s' for UID '%ld'", privilege, long(uid));
    AudUserO* user = AudFindUserByUid(uid);
    std::string name;
    int32_t result = 0;
    if (user == nullptr) {
        ModuleTrace(20, 0, TRACE_NORMAL, "UID gives no user");
        name = LocaleGetStaticString("UNKNOWN", 65);
    } else {
        name = user->account != nullptr ? user->account : "";
        result = AudUserHasPrivilege(user, privilege);
    }
    AudAddAuditRecord(privilege, name.c_str(), uid, machine != nullptr ? machine : "", result, nullptr);
    return result;
}

/* AudGetPrivilegesFileName - config/privileges.cfg under the home directory */
char* AudGetPrivilegesFileName(void) {
    return PathHomeBuild("config", "privileges.cfg", nullptr);
}

/* AudGetPresetsFileName - privpresets.bin in the database directory */
char* AudGetPresetsFileName(void) {
    char* dir = nullptr;
    DbGetHomeDir(&dir);
    PoolString owned(dir);
    if (dir == nullptr)
        return nullptr;
    return copy((std::string(dir) + "/privpresets.bin").c_str());
}

/* AudReadPrivilegesFile - the catalogue up to its first empty line */
int32_t AudReadPrivilegesFile(ListO** out, const char* path) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    FILE* file = path != nullptr ? fopen(path, "r") : nullptr;
    if (file == nullptr)
        return 0;
    ListO* list = ListNewFromPool(AUD_PRIVILEGE_SPEC_MAGIC, MemGetDefaultPoolId());
    std::string line;
    while (list != nullptr && readLine(file, &line) && !line.empty()) {
        size_t start = 0;
        while (start < line.size() && isBlank(line[start]))
            start++;
        size_t end = start;
        while (end < line.size() && !isBlank(line[end]))
            end++;
        if (end == start)
            continue;
        std::string name;
        std::string description;
        if (end >= line.size()) {
            name = line.substr(start); /* a name alone */
        } else {
            std::string body = line.substr(0, line.size() - 1); /* the closing delimiter */
            name = body.substr(start, std::min(end, body.size()) - start);
            size_t at = end;
            while (at < body.size() && isBlank(body[at]))
                at++;
            if (at < body.size())
                at++; /* the opening delimiter */
            description = at < body.size() ? body.substr(at) : "";
        }
        AudPrivilegeSpecO* spec =
            make<AudPrivilegeSpecO>(AUD_PRIVILEGE_SPEC_MAGIC, AUD_PRIVILEGE_SPEC_FORMAT);
        if (spec == nullptr)
            break;
        spec->name = copy(name.c_str());
        spec->description = copy(description.c_str());
        ListAddLastItem(list, spec);
        ObjRelease(&spec);
    }
    fclose(file);
    *out = list;
    return list != nullptr ? 1 : 0;
}

/* AudSavePrivPreset - the preset at the front, any of the same name removed, written whole */
int32_t AudSavePrivPreset(const char* name, void* privileges) {
    if (empty(name))
        return 0;
    ListO* presets = readPresets();
    if (presets == nullptr) {
        ModuleTrace(21, 0, TRACE_NORMAL, "Have no existing presets - creating new list");
        presets = ListNewFromPool(AUD_PRIV_PRESET_MAGIC, MemGetDefaultPoolId());
        if (presets == nullptr)
            return 0;
    }
    for (ListNodeO* node = presets->first; node != nullptr;) {
        ListNodeO* next = node->next;
        if (presetNamed(node->item, name)) {
            ModuleTrace(22, 0, TRACE_NORMAL, "Found preset with same name (%s), removing",
                        hv::orNull(static_cast<AudPrivPresetO*>(node->item)->name));
            ListRemoveItem(node);
        }
        node = next;
    }
    AudPrivPresetO* preset = make<AudPrivPresetO>(AUD_PRIV_PRESET_MAGIC, AUD_PRIV_PRESET_FORMAT);
    int32_t result = 0;
    if (preset != nullptr) {
        preset->name = copy(name);
        if (privileges != nullptr)
            ObjIncRefCount(privileges);
        preset->privileges = privileges;
        ListAddFirstItem(presets, preset);
        ObjRelease(&preset);
        PoolString path(AudGetPresetsFileName());
        result = AudWriteStoreFile(path.p, presets);
    }
    ObjRelease(&presets);
    return result;
}

/* AudPresetsBackupState - privpresets.bin and its backup copy */
int32_t AudPresetsBackupState(int32_t state) {
    PoolString path(AudGetPresetsFileName());
    if (path.p == nullptr)
        return 0;
    std::string file = path.p;
    std::string copyPath = file.substr(0, file.size() - 4) + ".tmp";
    return AudBackupStateForFile(state, file.c_str(), copyPath.c_str());
}

/* AudGetPrivilegesHandler - AUD_GET_PRIVILEGES_REQUEST_MSG (4023): the catalogue */
int32_t AudGetPrivilegesHandler(MsgMessageO* message, void*) {
    ScopedObject<AudGetPrivilegesResponseO> response(make<AudGetPrivilegesResponseO>(
        AUD_GET_PRIVILEGES_RESPONSE_MAGIC, AUD_GET_PRIVILEGES_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    PoolString path(AudGetPrivilegesFileName());
    ListO* list = nullptr;
    if (AudReadPrivilegesFile(&list, path.p)) {
        response.p->success = 1;
        response.p->privileges = list;
    }
    MsgSendReply(message, AUD_GET_PRIVILEGES_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudCheckPrivilegeHandler - AUD_CHECK_PRIVILEGE_REQUEST_MSG (4029) */
int32_t AudCheckPrivilegeHandler(MsgMessageO* message, void*) {
    auto* request = static_cast<AudCheckPrivilegeRequestO*>(message->body);
    if (!ObjCheckType(request, AUD_CHECK_PRIVILEGE_REQUEST_MAGIC)) {
        ModuleTrace(23, 0, TRACE_ALWAYS, "Malformed privilege check request");
        return eMsgWaitResultHandled;
    }
    void* cookie = nullptr;
    if (AudGetChannelCookie(&cookie, message)) {
        ModuleTrace(24, 0, TRACE_NORMAL, "Message from authorised channel, got cookie");
    } else if (request->cookie != nullptr) {
        ModuleTrace(25, 0, TRACE_NORMAL, "Found cookie in request");
        cookie = request->cookie;
        ObjIncRefCount(cookie);
    }
    int32_t granted = 0;
    if (cookie == nullptr) {
        ModuleTrace(26, 0, TRACE_NORMAL, "Message from an unauthorised source");
    } else {
        std::string machine = requestMachine(message);
        granted = AudCheckPrivilegeForCookie(cookie, request->privilege, machine.c_str());
        ObjRelease(&cookie);
    }
    ScopedObject<AudCheckPrivilegeResponseO> response(make<AudCheckPrivilegeResponseO>(
        AUD_CHECK_PRIVILEGE_RESPONSE_MAGIC, AUD_CHECK_PRIVILEGE_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    response.p->granted = granted;
    response.p->privilege = copy(request->privilege);
    MsgSendReply(message, AUD_CHECK_PRIVILEGE_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudCheckPrivilegeForUidHandler - AUD_CHECK_PRIVILEGE_FOR_UID_REQUEST_MSG (4079) */
int32_t AudCheckPrivilegeForUidHandler(MsgMessageO* message, void*) {
    ScopedObject<AudCheckPrivilegeResponseO> response(make<AudCheckPrivilegeResponseO>(
        AUD_CHECK_PRIVILEGE_FOR_UID_RESPONSE_MAGIC, AUD_CHECK_PRIVILEGE_FOR_UID_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    auto* request = static_cast<AudCheckPrivilegeForUidRequestO*>(message->body);
    if (!AudMsgIsLocal(message)) {
        ModuleTrace(27, 0, TRACE_ALWAYS, "Refused privilege, source must be local");
    } else if (!ObjCheckType(request, AUD_CHECK_PRIVILEGE_FOR_UID_REQUEST_MAGIC)) {
        ModuleTrace(28, 0, TRACE_ALWAYS, "Bad object in privilege check message");
    } else {
        response.p->granted = CheckPrivilegeForUID(request->uid, request->privilege, SysLocalMachineName());
        ModuleTrace(29, 0, TRACE_NORMAL, "CheckPrivilegeForUID '%ld' '%s' = '%s'", long(request->uid),
                    hv::orNull(request->privilege), response.p->granted ? "TRUE" : "FALSE");
        response.p->privilege = copy(request->privilege);
    }
    MsgSendReply(message, AUD_CHECK_PRIVILEGE_FOR_UID_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudGetPresetsHandler - AUD_GET_PRIV_PRESETS_REQUEST_MSG (4090): the names in file order */
int32_t AudGetPresetsHandler(MsgMessageO* message, void*) {
    ModuleTrace(30, 0, TRACE_NORMAL, "Got GetPrivPresetsRequest");
    if (!trusted(message))
        return eMsgWaitResultHandled;
    auto* request = static_cast<AudGetPrivPresetsRequestO*>(message->body);
    if (!ObjCheckType(request, AUD_GET_PRIV_PRESETS_REQUEST_MAGIC)) {
        ModuleTrace(31, 0, TRACE_ALWAYS, "Malformed request");
        return eMsgWaitResultHandled;
    }
    ScopedObject<AudGetPrivPresetsResponseO> response(make<AudGetPrivPresetsResponseO>(
        AUD_GET_PRIV_PRESETS_RESPONSE_MAGIC, AUD_GET_PRIV_PRESETS_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    response.p->flag = request->flag;
    ListO* names = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    response.p->names = names;
    ScopedObject<ListO> presets(readPresets());
    if (presets.p != nullptr && names != nullptr)
        for (ListNodeO* node = presets.p->first; node != nullptr; node = node->next) {
            auto* preset = static_cast<AudPrivPresetO*>(node->item);
            if (!ObjCheckType(preset, AUD_PRIV_PRESET_MAGIC))
                continue;
            ModuleTrace(32, 0, TRACE_NORMAL, "Adding preset '%s'", hv::orNull(preset->name));
            ObjStringO* name = ObjStringNew(preset->name);
            ListAddLastItem(names, name);
            ObjRelease(&name);
        }
    MsgSendReply(message, AUD_GET_PRIV_PRESETS_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudSavePresetHandler - AUD_SAVE_PRIV_PRESET_REQUEST_MSG (4092) */
int32_t AudSavePresetHandler(MsgMessageO* message, void*) {
    if (!trusted(message))
        return eMsgWaitResultHandled;
    auto* request = static_cast<AudSavePrivPresetRequestO*>(message->body);
    if (!ObjCheckType(request, AUD_SAVE_PRIV_PRESET_REQUEST_MAGIC)) {
        ModuleTrace(33, 0, TRACE_ALWAYS, "Malformed request");
        return eMsgWaitResultHandled;
    }
    ScopedObject<AudSavePrivPresetResponseO> response(make<AudSavePrivPresetResponseO>(
        AUD_SAVE_PRIV_PRESET_RESPONSE_MAGIC, AUD_SAVE_PRIV_PRESET_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    if (empty(request->name))
        ModuleTrace(34, 0, TRACE_ALWAYS, "Empty preset name, failing");
    else
        response.p->success = AudSavePrivPreset(request->name, request->privileges);
    MsgSendReply(message, AUD_SAVE_PRIV_PRESET_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudLoadPresetHandler - AUD_LOAD_PRIV_PRESET_REQUEST_MSG (4094) */
int32_t AudLoadPresetHandler(MsgMessageO* message, void*) {
    if (!trusted(message))
        return eMsgWaitResultHandled;
    auto* request = static_cast<AudLoadPrivPresetRequestO*>(message->body);
    if (!ObjCheckType(request, AUD_LOAD_PRIV_PRESET_REQUEST_MAGIC)) {
        ModuleTrace(35, 0, TRACE_ALWAYS, "Malformed request");
        return eMsgWaitResultHandled;
    }
    ScopedObject<AudLoadPrivPresetResponseO> response(make<AudLoadPrivPresetResponseO>(
        AUD_LOAD_PRIV_PRESET_RESPONSE_MAGIC, AUD_LOAD_PRIV_PRESET_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    ScopedObject<ListO> presets(readPresets());
    if (presets.p != nullptr && request->name != nullptr)
        for (ListNodeO* node = presets.p->first; node != nullptr; node = node->next)
            if (presetNamed(node->item, request->name)) {
                ModuleTrace(36, 0, TRACE_NORMAL, "Found preset");
                auto* preset = static_cast<AudPrivPresetO*>(node->item);
                response.p->found = 1;
                response.p->name = copy(request->name);
                if (preset->privileges != nullptr)
                    ObjIncRefCount(preset->privileges);
                response.p->privileges = preset->privileges;
                break;
            }
    MsgSendReply(message, AUD_LOAD_PRIV_PRESET_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

} /* extern "C" */
