/*
 * NAME
 *      avplogon - logons, logon cookies, user-id requests and the session map
 *
 * SYNOPSIS
 *      int32_t AudLogon(void* request, const char* machine, void** cookie);
 *      int32_t AudCreateLogonCookie(void** cookie, const char* account, const char* password,
 *                                   const char* machine, int32_t uid);
 *      int32_t AudUserFromCookie(AudUserO** user, void* cookie);
 *      int32_t AudUpdateSessionMap(int32_t uid, const UniqueT* sessionId);
 *      int32_t AudFindSessionOwner(int32_t* uid, const UniqueT* sessionId);
 *      handlers of 4007, 4035, 4081, 4097 and 4082
 *
 * DESCRIPTION
 *      A logon comes from a process of this machine or through a proxy; the logon machine
 *      is the machine of the process behind the proxy, else this one. A successful logon
 *      makes an AUD_COOKIE, keeps it in the cookie list for the life of the process and
 *      records it as the authorisation of the channel the logon came over (a failed logon
 *      clears that authorisation). The answer is sent once as the reply and, for a logon
 *      over a channel, once more to the process behind the channel.
 *
 *      A cookie's id is a unique id whose 16 bytes from offset 4 (time, random number, pid
 *      and sequence) are replaced by 128 bits from the kernel's random source, so that no
 *      one can guess a live cookie; its password field is always empty. A cookie is found
 *      only by its whole id; the user is then found by the UID of the cookie in the list,
 *      never by a field of the presented copy.
 *
 *      An account without a password logs on only from this machine; from elsewhere the
 *      logon fails as a wrong password does. An account of local access only logs on only
 *      from a client its client groups cover (the access rule of clientgroups.cpp).
 *
 *      sessionmap.bin, in the database directory, is appended to and never rewritten:
 *
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     UID, signed, little-endian
 *      4       32    the job session's unique id, as its 32 bytes
 *
 *      The cache holds every registration of the running process, newest first in the
 *      search order; it is not bounded and never reordered. A look-up that misses it reads
 *      the file from the start in blocks of 100 records, the oldest record winning.
 *
 * DIAGNOSTICS
 *      A request from a source not allowed for it is traced and gets no reply. A failed
 *      append raises "Update session map failed" (class "Audit"). Traced under "AVPLOGON";
 *      no password, in any form, is ever traced.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>

#include <string>
#include <vector>

#include "auditor/audevent.h"
#include "auditor/audlogon.h"
#include "auditor/audusers.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "database/dbconfig.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/msgaud.h"

#include "auditor.h"
#include "avputil.h"
#include "clientgroups.h"

HV_TRACE_MODULE("AVPLOGON")

namespace {

using avp::copy;
using avp::dbFile;
using avp::make;

using hv::PoolString;
using hv::ScopedObject;

constexpr size_t kRecordSize = 4 + UNIQUE_SIZE;
constexpr size_t kBlockRecords = 100;
const char kSessionFile[] = "sessionmap.bin";
const char kSessionCopy[] = "sessionmap.tmp";

ListO* gCookies = nullptr; /* LIST of AUD_COOKIE, in the order of logon */

/* One registration of the cache. */
struct CacheEntry {
    int32_t uid;
    UniqueT id;
};
std::vector<CacheEntry>* gCache = nullptr; /* oldest first: searched from the back */

std::string machineOf(MsgAddressO* address) {
    const char* name = address != nullptr ? MsgGetMachineName(address) : nullptr;
    return name != nullptr ? name : "";
}

/* logonMachine - the machine behind the proxy, or this one */
std::string logonMachine(MsgMessageO* message) {
    void* peer = nullptr;
    if (MsgGetProxyPeer(&peer, message) && peer != nullptr) {
        std::string name = machineOf(static_cast<MsgAddressO*>(peer));
        ObjRelease(&peer);
        return name;
    }
    return SysLocalMachineName();
}

int32_t domainSeconds() {
    int32_t now = 0;
    if (TarnTime(&now))
        return now;
    return int32_t(TimeNow());
}

} // namespace

extern "C" {

/* AudMsgIsLocal - a process of this machine, not over a channel */
int32_t AudMsgIsLocal(MsgMessageO* message) {
    return message != nullptr && message->source != nullptr && !MsgIsFromAChannel(message) &&
                   MsgIsFromLocalMachine(message)
               ? 1
               : 0;
}

/* AudCreateLogonCookie - a new cookie, one reference to the caller, one in the list */
int32_t AudCreateLogonCookie(void** cookie, const char* account, const char* password, const char* machine,
                             int32_t uid) {
    (void)password; /* a cookie never carries the password: nothing reads it */
    if (cookie == nullptr || account == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Bad arguments to AudCreateLogonCookie");
        return 0;
    }
    *cookie = nullptr;
    AudCookieO* made = make<AudCookieO>(AUD_COOKIE_MAGIC, AUD_COOKIE_FORMAT);
    if (made == nullptr)
        return 0;
    int32_t ok = UniqueCreate(&made->id);
    constexpr size_t kRandomAt = 4;
    constexpr size_t kRandomBytes = 16;
    if (ok && getrandom(made->id.bytes + kRandomAt, kRandomBytes, 0) != ssize_t(kRandomBytes)) {
        ModuleTrace(2, errno, TRACE_ALWAYS, "Failed to read the kernel's random source for a cookie");
        ok = 0;
    }
    if (!ok) {
        ObjRelease(&made);
        return 0;
    }
    made->account = copy(account);
    made->machine = copy(machine);
    made->uid = uid;
    if (gCookies == nullptr)
        gCookies = ListNewFromPool(AUD_COOKIE_MAGIC, MemGetDefaultPoolId());
    if (gCookies == nullptr || !ListAddLastItem(gCookies, made)) {
        ObjRelease(&made);
        return 0;
    }
    *cookie = made;
    return 1;
}

/* AudCookieInList - the listed cookie with the presented one's whole id */
AudCookieO* AudCookieInList(void* cookie) {
    if (!ObjCheckType(cookie, AUD_COOKIE_MAGIC) || gCookies == nullptr)
        return nullptr;
    const UniqueT* wanted = &static_cast<AudCookieO*>(cookie)->id;
    for (ListNodeO* node = gCookies->first; node != nullptr; node = node->next) {
        auto* held = static_cast<AudCookieO*>(node->item);
        if (UniqueEqual(&held->id, wanted))
            return held;
    }
    return nullptr;
}

/* AudUserFromCookie - the account a presented cookie stands for, one reference */
int32_t AudUserFromCookie(AudUserO** user, void* cookie) {
    if (user != nullptr)
        *user = nullptr;
    if (cookie == nullptr) {
        ModuleTrace(3, 0, TRACE_NORMAL, "Given empty cookie field to AudUserFromCookie");
        return 0;
    }
    AudCookieO* held = AudCookieInList(cookie);
    if (held == nullptr) {
        ModuleTrace(4, 0, TRACE_NORMAL, "Cookie not found in global list");
        return 0;
    }
    AudUserO* found = AudFindUserByUid(held->uid);
    if (found == nullptr)
        return 0;
    if (user != nullptr) {
        ObjIncRefCount(found);
        *user = found;
    }
    return 1;
}

/* AudLogon - the account, its rule of access and its password; a cookie when all agree */
int32_t AudLogon(void* object, const char* machine, void** cookie) {
    if (cookie != nullptr)
        *cookie = nullptr;
    auto* request = static_cast<AudLogonRequestO*>(object);
    if (!ObjCheckType(request, AUD_LOGON_REQUEST_MAGIC))
        return 0;
    const char* from = machine != nullptr ? machine : "";
    int32_t auditUid = -1;
    int32_t result = 0;
    AudUserO* user = AudFindUserByName(request->account);
    if (user != nullptr) {
        ModuleTrace(5, 0, TRACE_NORMAL, "User is local only = '%s', logon was from '%s'",
                    user->localAccessOnly ? "TRUE" : "FALSE", from);
        bool noPassword = user->password == nullptr || user->password[0] == '\0';
        if (user->localAccessOnly && !AudUserHasClientAccess(user, from)) {
            ModuleTrace(6, 0, TRACE_NORMAL, "Not allowed to logon from this source");
        } else if (noPassword && StrCompareNoCase(from, SysLocalMachineName()) != 0) {
            auditUid = user->uid;
            ModuleTrace(7, 0, TRACE_NORMAL, "Account without a password, logon refused from another machine");
        } else {
            auditUid = user->uid;
            int32_t upgraded = 0;
            if (AudUserPasswordMatches(user, request->password, &upgraded)) {
                ModuleTrace(8, 0, TRACE_NORMAL, "Found matching password");
                user->lastLogon = domainSeconds();
                AudSaveUsers();
                void* made = nullptr;
                result = AudCreateLogonCookie(&made, request->account, nullptr, from, user->uid);
                if (cookie != nullptr)
                    *cookie = made;
                else
                    ObjRelease(&made);
            }
        }
    }
    ModuleTrace(9, 0, TRACE_NORMAL, "AudLogon(%s) = '%s'", hv::orNull(request->account),
                result ? "TRUE" : "FALSE");
    AudAddAuditRecord("LOGON", request->account, auditUid, from, result, nullptr);
    return result;
}

/* AudLogonHandler - AUD_LOGON_REQUEST_MSG (4007) */
int32_t AudLogonHandler(MsgMessageO* message, void*) {
    bool proxied = MsgIsFromAProxy(message) == 1;
    if (!proxied && !AudMsgIsLocal(message)) {
        ModuleTrace(10, 0, TRACE_ALWAYS, "Refusing logon from untrusted source");
        return eMsgWaitResultHandled;
    }
    std::string machine = logonMachine(message);
    ScopedObject<AudLogonResponseO> response(
        make<AudLogonResponseO>(AUD_LOGON_RESPONSE_MAGIC, AUD_LOGON_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    if (!ObjCheckType(message->body, AUD_LOGON_REQUEST_MAGIC)) {
        ModuleTrace(11, 0, TRACE_ALWAYS, "Malformed logon request message");
    } else {
        void* cookie = nullptr;
        response.p->success = AudLogon(message->body, machine.c_str(), &cookie);
        response.p->result = cookie;
    }
    MsgSendReply(message, AUD_LOGON_RESPONSE_MSG, response.p);
    if (MsgIsFromAChannel(message)) {
        ModuleTrace(12, 0, TRACE_NORMAL, "Sending authorisation out-of-channel");
        MsgChannelSetAuth(message->source, response.p->success ? response.p->result : nullptr);
        ScopedObject<MsgAddressO> sender;
        if (MsgGetSender(sender.out(), message) && sender.p != nullptr)
            MsgSendObject(sender.p, AUD_LOGON_RESPONSE_MSG, response.p);
    }
    return eMsgWaitResultHandled;
}

/* AudUserIdHandler - AUD_USER_ID_REQUEST_MSG (4035) */
int32_t AudUserIdHandler(MsgMessageO* message, void*) {
    if (!AudMsgIsLocal(message)) {
        ModuleTrace(13, 0, TRACE_ALWAYS, "Will not accept user id request from remote source");
        return eMsgWaitResultHandled;
    }
    ScopedObject<AudUserIdResponseO> response(
        make<AudUserIdResponseO>(AUD_USER_ID_RESPONSE_MAGIC, AUD_USER_ID_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    auto* request = static_cast<AudUserIdRequestO*>(message->body);
    if (!ObjCheckType(request, AUD_USER_ID_REQUEST_MAGIC)) {
        response.p->reason = LocaleGetString("Malformed user id request message", 121);
    } else {
        ScopedObject<AudUserO> user;
        if (AudUserFromCookie(user.out(), request->request)) {
            response.p->success = 1;
            response.p->uid = user.p->uid;
            response.p->account = copy(user.p->account);
        }
    }
    MsgSendReply(message, AUD_USER_ID_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudGetSessionMapFileName - sessionmap.bin in the database directory */
char* AudGetSessionMapFileName(void) {
    std::string path = dbFile(kSessionFile);
    return path.empty() ? nullptr : copy(path.c_str());
}

/* AudUpdateSessionMap - one record appended, then the cache */
int32_t AudUpdateSessionMap(int32_t uid, const UniqueT* sessionId) {
    if (sessionId == nullptr)
        return 0;
    PoolString path(AudGetSessionMapFileName());
    FILE* file = path.p != nullptr ? fopen(path.p, "ab") : nullptr;
    bool written = false;
    if (file == nullptr) {
        ModuleTrace(14, errno, TRACE_ALWAYS, "Failed to update session map");
    } else {
        unsigned char record[kRecordSize];
        hv::PutLe32(record, uint32_t(uid));
        memcpy(record + 4, sessionId->bytes, UNIQUE_SIZE);
        written = fwrite(record, 1, sizeof record, file) == sizeof record && fflush(file) == 0;
        if (fclose(file) != 0)
            written = false;
        if (!written)
            ModuleTrace(15, errno, TRACE_ALWAYS, "Failed to write to mapping file");
    }
    if (!written) {
        AudRaiseEventVa("Update session map failed", "Audit", 0, 0, nullptr, nullptr);
        return 0;
    }
    if (gCache == nullptr) {
        ModuleTrace(16, 0, TRACE_NORMAL, "Creating new LRU cache");
        gCache = new std::vector<CacheEntry>();
    }
    gCache->push_back(CacheEntry{uid, *sessionId});
    ModuleTrace(17, 0, TRACE_NORMAL, "Added entry to cache (now has '%ld' entries)", long(gCache->size()));
    return 1;
}

/* AudFindSessionOwner - the newest registration of this run, else the oldest in the file */
int32_t AudFindSessionOwner(int32_t* uid, const UniqueT* sessionId) {
    if (sessionId == nullptr)
        return 0;
    if (gCache != nullptr)
        for (auto it = gCache->rbegin(); it != gCache->rend(); ++it)
            if (UniqueEqual(&it->id, sessionId)) {
                if (uid != nullptr)
                    *uid = it->uid;
                return 1;
            }
    ModuleTrace(18, 0, TRACE_NORMAL, "Entry not in cache, will search the file");
    PoolString path(AudGetSessionMapFileName());
    FILE* file = path.p != nullptr ? fopen(path.p, "rb") : nullptr;
    if (file == nullptr) {
        ModuleTrace(19, errno, TRACE_NORMAL, "Failed to open session map file");
        return 0;
    }
    std::vector<unsigned char> block(kRecordSize * kBlockRecords);
    int32_t found = 0;
    for (;;) {
        size_t got = fread(block.data(), 1, block.size(), file);
        for (size_t at = 0; at + kRecordSize <= got; at += kRecordSize)
            if (memcmp(block.data() + at + 4, sessionId->bytes, UNIQUE_SIZE) == 0) {
                if (uid != nullptr)
                    *uid = int32_t(hv::GetLe32(block.data() + at));
                found = 1;
                break;
            }
        if (found)
            break;
        if (got < block.size()) {
            if (ferror(file))
                ModuleTrace(20, errno, TRACE_NORMAL, "Read failed, probably EOF");
            else
                ModuleTrace(21, 0, TRACE_NORMAL, "Short read, probably EOF");
            break;
        }
    }
    fclose(file);
    return found;
}

/* AudSessionMapBackupState - sessionmap.bin and its backup copy */
int32_t AudSessionMapBackupState(int32_t state) {
    std::string file = dbFile(kSessionFile);
    std::string copyPath = dbFile(kSessionCopy);
    return AudBackupStateForFile(state, file.c_str(), copyPath.c_str());
}

/* AudRegisterSessionHandler - AUD_REGISTER_SESSION_ID_MSG (4081), no reply */
int32_t AudRegisterSessionHandler(MsgMessageO* message, void*) {
    if (!AudMsgIsLocal(message)) {
        ModuleTrace(22, 0, TRACE_ALWAYS, "Will not accept REGISTER_SESSION_ID from remote source");
        return eMsgWaitResultHandled;
    }
    auto* request = static_cast<AudRegisterSessionIdO*>(message->body);
    if (!ObjCheckType(request, AUD_REGISTER_SESSION_ID_MAGIC)) {
        ModuleTrace(23, 0, TRACE_ALWAYS, "Malformed request!");
        return eMsgWaitResultHandled;
    }
    AudUpdateSessionMap(request->uid, &request->id);
    return eMsgWaitResultHandled;
}

/* AudRegisterSessionsHandler - AUD_REGISTER_MULTIPLE_SESSION_IDS_MSG (4097), no reply */
int32_t AudRegisterSessionsHandler(MsgMessageO* message, void*) {
    if (!AudMsgIsLocal(message)) {
        ModuleTrace(24, 0, TRACE_ALWAYS, "Will not accept REGISTER_SESSION_ID from remote source");
        return eMsgWaitResultHandled;
    }
    auto* request = static_cast<AudRegisterSessionIdsO*>(message->body);
    if (!ObjCheckType(request, AUD_REGISTER_MULTIPLE_SESSION_IDS_MAGIC)) {
        ModuleTrace(25, 0, TRACE_ALWAYS, "Malformed request!");
        return eMsgWaitResultHandled;
    }
    auto* list = static_cast<ListO*>(request->sessions);
    if (ObjCheckType(list, LIST_MAGIC))
        for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
            auto* one = static_cast<AudRegisterSessionIdO*>(node->item);
            if (ObjCheckType(one, AUD_REGISTER_SESSION_ID_MAGIC))
                AudUpdateSessionMap(one->uid, &one->id);
        }
    return eMsgWaitResultHandled;
}

/* AudSessionOwnerHandler - AUD_GET_SESSION_OWNER_REQUEST_MSG (4082) */
int32_t AudSessionOwnerHandler(MsgMessageO* message, void*) {
    if (!AudMsgIsLocal(message)) {
        ModuleTrace(26, 0, TRACE_ALWAYS, "Will not accept GET_SESSION_OWNER from remote source");
        return eMsgWaitResultHandled;
    }
    auto* request = static_cast<AudSessionOwnerRequestO*>(message->body);
    if (!ObjCheckType(request, AUD_GET_SESSION_OWNER_REQUEST_MAGIC)) {
        ModuleTrace(27, 0, TRACE_ALWAYS, "Got bad request object");
        return eMsgWaitResultHandled;
    }
    ScopedObject<AudSessionOwnerResponseO> response(make<AudSessionOwnerResponseO>(
        AUD_GET_SESSION_OWNER_RESPONSE_MAGIC, AUD_GET_SESSION_OWNER_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    int32_t uid = 0;
    response.p->found = AudFindSessionOwner(&uid, &request->id);
    response.p->uid = response.p->found ? uid : 0;
    MsgSendReply(message, AUD_GET_SESSION_OWNER_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

} /* extern "C" */
