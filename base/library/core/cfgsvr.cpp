/*
 * NAME
 *      cfgsvr - the remote configuration protocol: requests for a virtual client's
 *      configuration, sent to the configuration manager (process 13) and served there
 *
 * DESCRIPTION
 *      Client. A call builds a CFG_SVR_CONFIG_REQUEST, sends it as message 4701 to
 *      (server, 13) and waits at most 30 seconds for message 4702. The process has one
 *      request outstanding at a time, but an answer may come after its caller gave up;
 *      so every request carries a new OBJ_UNIQUE tag (field 15) and only the reply that
 *      holds the same tag (field 6) is taken. Other 4702 messages are dropped with a trace
 *      and the wait goes on against the same deadline.
 *
 *      Server. A request names a virtual client and a file; both come from another
 *      process and are checked before anything touches the disk: the client must be a
 *      plain name that this machine's vmachines.cfg knows, the file a plain name other
 *      than security.cfg and encryption.cfg. The files served are always those of
 *      <home>/config/vmachines/<client>; a directory named in the request (field 7) is
 *      traced and ignored. The work itself is the local configuration layer's, under its
 *      file locks. Every request gets exactly one reply; every refusal is a reply with
 *      success false and a trace at ALWAYS.
 *
 *      Request (CFG_SVR_CONFIG_REQUEST, "i;s;s;s;s;s;s;o;s;o;o;b;b;b;o;"), fields in order:
 *      FIELD  TYPE  DESCRIPTION
 *      1      i     request code, 1 to 13
 *      2      s     client: the virtual client
 *      3      s     category (remove stanza)
 *      4      s     configuration file name
 *      5      s     stanza title; category of [category:title] for the entry requests
 *      6      s     keyword; title of [category:title] for the entry requests
 *      7      s     alternative directory (absent from the front end; ignored by the server)
 *      8      o     value: OBJ_STRING, or LIST of OBJ_STRING
 *      9      s     reserved, absent
 *      10     o     stanza: CFG_STNZ
 *      11     o     stanza list: LIST of OBJ_STANZA
 *      12     b     reserved, false
 *      13     b     no-duplicates flag
 *      14     b     ignore-case flag
 *      15     o     tag: OBJ_UNIQUE of this request
 *
 *      Reply (CFG_SVR_CONFIG_REPLY, "i;b;o;o;o;o;"):
 *      FIELD  TYPE  DESCRIPTION
 *      1      i     request code, 0 when no handler ran
 *      2      b     success
 *      3      o     key: CFG_STNZ_KEY (get key)
 *      4      o     stanza: CFG_STNZ (get stanza)
 *      5      o     list: stanza list, or the value list after an entry change
 *      6      o     tag: the request's OBJ_UNIQUE, copied
 *
 *      CFG_STNZ ("s;s;i;i;o;o;"): category, title, key count, key capacity, keys (LIST of
 *      CFG_STNZ_KEY), reserved. CFG_STNZ_KEY ("s;i;i;o;o;"): keyword, value count, value
 *      capacity, values (LIST of OBJ_STRING, an absent value without text), reserved.
 *      Counts that arrive are never trusted: room is made for the items actually received,
 *      and a key whose value count exceeds its values is refused.
 *
 * DIAGNOSTICS
 *      Failures are traces at ALWAYS and 0 results, never a report to the operator.
 */
#include <string.h>

#include <algorithm>
#include <iterator>

#include "core/cfglocal.h"
#include "core/cfgsvr.h"
#include "core/cfgutil.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "core/unique.h"
#include "core/vapp.h"
#include "messages/msgtypes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("SERVERCONF")

namespace {

using hv::orNull;
using hv::PoolString;
using Stanza = hv::ScopedStanza;
template <typename T> using Object = hv::ScopedObject<T>;

using Request = CfgSvrConfigRequestO;
using Reply = CfgSvrConfigReplyO;

constexpr const char kVirtualClientDir[] = "config/vmachines";

/* Settings that never leave the machine that owns them, whoever asks. */
const char* const kRefusedFiles[] = {"security.cfg", "encryption.cfg"};

/* Key - a key record released when it goes out of scope */
struct Key {
    StnzKeyT* p = nullptr;
    ~Key() {
        if (p != nullptr)
            StnzReleaseKey(&p);
    }
};

bool present(const char* text) {
    return text != nullptr && text[0] != '\0';
}

char* copy(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

/* copied - a copy of the text, false when the text was given but could not be copied */
bool copied(char** field, const char* text) {
    *field = copy(text);
    return text == nullptr || *field != nullptr;
}

bool isList(const void* object) {
    return object != nullptr && ObjCheckType(object, LIST_MAGIC);
}

/* reference - the object with one more reference, for a field that will own it */
template <typename T> T* reference(T* object) {
    if (object != nullptr)
        ObjIncRefCount(object);
    return object;
}

/* handOver - gives the caller what a guard held */
template <typename T> int32_t handOver(T** out, T*& held) {
    *out = held;
    held = nullptr;
    return 1;
}

/* ---- Tags ---- */

/* newTag - a fresh OBJ_UNIQUE naming one request */
ObjUniqueO* newTag() {
    UniqueT id;
    if (!UniqueCreate(&id))
        return nullptr;
    return ObjUniqueNewInternal(&id);
}

/* sameTag - the reply answers the request that carries this tag */
bool sameTag(const void* tag, const void* replyTag) {
    const UniqueT* mine = ObjGetUnique(tag);
    const UniqueT* theirs = ObjGetUnique(replyTag);
    return mine != nullptr && theirs != nullptr && UniqueEqual(mine, theirs) == 1;
}

} // namespace

extern "C" {

/* Once registered, a body of these kinds in another shape is refused when it is read, so
   every object of them that this process handles has the layout of our records. */
int32_t CfgSvrInitialize(void) {
    static bool done = false;
    if (done)
        return 1;
    struct Kind {
        int32_t size;
        uint32_t magic;
        const char* format;
    };
    const Kind kinds[] = {
        {int32_t(sizeof(CfgSvrConfigRequestO)), CFG_SVR_CONFIG_REQUEST_MAGIC, CFG_SVR_CONFIG_REQUEST_FORMAT},
        {int32_t(sizeof(CfgSvrConfigReplyO)), CFG_SVR_CONFIG_REPLY_MAGIC, CFG_SVR_CONFIG_REPLY_FORMAT},
        {int32_t(sizeof(CfgStnzO)), CFG_STNZ_MAGIC, CFG_STNZ_FORMAT},
        {int32_t(sizeof(CfgStnzKeyO)), CFG_STNZ_KEY_MAGIC, CFG_STNZ_KEY_FORMAT},
    };
    for (const Kind& kind : kinds) {
        ObjTemplateT* t = nullptr;
        if (!ObjTemplateCreateInternal(&t, kind.size, kind.magic, kind.format, nullptr))
            return 0;
    }
    done = true;
    return 1;
}

/* ===== Conversions ===== */

int32_t CfgSvrStnzKeyObjectFromStnzKeyType(CfgStnzKeyO** out, const StnzKeyT* key) {
    Object<CfgStnzKeyO> object;
    bool ok =
        out != nullptr && key != nullptr && CfgSvrInitialize() &&
        ObjCreate(&object.p, CfgStnzKeyO, CFG_STNZ_KEY_MAGIC, CFG_STNZ_KEY_FORMAT, MemGetDefaultPoolId()) &&
        copied(&object.p->keyword, key->keyword) && StnzKeyGetValueList(key, &object.p->values);
    if (!ok) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "CfgSvrStnzKeyObjectFromStnzKeyType Failed");
        return 0;
    }
    object.p->valueCount = key->valueCount;
    object.p->valueCapacity = key->valueCapacity;
    return handOver(out, object.p);
}

int32_t CfgSvrStnzKeyTypeFromStnzKeyObject(StnzKeyT** out, const CfgStnzKeyO* object) {
    Key key;
    bool ok =
        CfgSvrInitialize() && out != nullptr && object != nullptr && ObjCheckType(object, CFG_STNZ_KEY_MAGIC);
    int32_t count = ok ? object->valueCount : 0;
    ListO* values = ok && isList(object->values) ? object->values : nullptr;
    /* The count comes from another process: never more values than were sent. */
    ok = ok && count >= 0 && count <= (values != nullptr ? values->count : 0) &&
         StnzCreateKey(&key.p, object->keyword, std::max(count, 1));
    ListNodeO* node = values != nullptr ? values->first : nullptr;
    for (int32_t i = 0; ok && i < count; i++) {
        ok = node != nullptr && StnzAddValueToKey(&key.p, ObjGetString(node->item)) == 1;
        node = ok ? node->next : nullptr;
    }
    if (!ok) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "CfgSvrStnzKeyTypeFromStnzKeyObject failed");
        return 0;
    }
    return handOver(out, key.p);
}

int32_t CfgSvrStanzaObjectFromStanzaType(CfgStnzO** out, const StnzT* stanza) {
    Object<CfgStnzO> object;
    bool ok = out != nullptr && stanza != nullptr && CfgSvrInitialize() &&
              ObjCreate(&object.p, CfgStnzO, CFG_STNZ_MAGIC, CFG_STNZ_FORMAT, MemGetDefaultPoolId()) &&
              copied(&object.p->category, stanza->category) && copied(&object.p->title, stanza->title) &&
              (object.p->keys = ListNewFromPool(CFG_STNZ_KEY_MAGIC, MemGetDefaultPoolId())) != nullptr;
    for (int32_t i = 0; ok && i < stanza->keyCount; i++) {
        if (stanza->keys[i] == nullptr)
            continue;
        CfgStnzKeyO* key = nullptr;
        if (!CfgSvrStnzKeyObjectFromStnzKeyType(&key, stanza->keys[i]) ||
            !ListPushLastItem(object.p->keys, &key)) {
            ObjRelease(&key);
            ModuleTrace(3, 1, TRACE_ALWAYS, "Stnz Key creation failed, cancelling Stnz object creation");
            ok = false;
        }
    }
    if (!ok) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "CfgSvrStanzaObjectFromStanzaType failed");
        return 0;
    }
    object.p->keyCount = stanza->keyCount;
    object.p->keyCapacity = stanza->keyCapacity;
    return handOver(out, object.p);
}

int32_t CfgSvrStanzaTypeFromStanzaObject(StnzT** out, const CfgStnzO* object) {
    Stanza stanza;
    bool ok = CfgSvrInitialize() && out != nullptr && object != nullptr &&
              ObjCheckType(object, CFG_STNZ_MAGIC) && isList(object->keys) && object->keys->count > 0 &&
              StnzCreate(&stanza.p, object->category, object->title, object->keys->count);
    /* Every key must arrive: a stanza with keys silently missing would be written back
       short by an add or replace. */
    for (ListNodeO* node = ok ? object->keys->first : nullptr; ok && node != nullptr; node = node->next) {
        Key key;
        ok = CfgSvrStnzKeyTypeFromStnzKeyObject(&key.p, static_cast<const CfgStnzKeyO*>(node->item)) &&
             StnzAddKeyToStanza(&stanza.p, &key.p);
    }
    if (!ok) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "CfgSvrStanzaTypeFromStanzaObject failed");
        return 0;
    }
    return handOver(out, stanza.p);
}

/* ===== Client side ===== */

int32_t CfgSvrSendConfigRequest(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request, const char* server,
                                int32_t requestCode) {
    ModuleTrace(6, 0, TRACE_LIBVERBOSE, "CfgSvrSendConfigRequest");
    if (!CfgSvrInitialize() || request == nullptr || !ObjCheckType(request, CFG_SVR_CONFIG_REQUEST_MAGIC)) {
        ModuleTrace(7, 1, TRACE_ALWAYS, "Invalid server config request");
        return 0;
    }
    ModuleTrace(
        8, 0, TRACE_LIBVERBOSE,
        "Client name: %s, Stanza Catagory : %s, Stanza file : %s, Stanza Title : %s, Stanza Keyword : "
        "%s, Stanza Alt path : %s",
        orNull(request->client), orNull(request->category), orNull(request->file), orNull(request->title),
        orNull(request->keyword), orNull(request->altDir));
    request->requestCode = requestCode;
    ObjRelease(&request->tag);
    request->tag = newTag();
    Object<MsgAddressO> address;
    if (request->tag == nullptr || !MsgCreateAddress(&address.p, server, CFG_SVR_PROCESS_ID)) {
        ModuleTrace(9, 1, TRACE_ALWAYS, "Failed to create address, server %s", orNull(server));
        return 0;
    }
    if (!MsgSendObject(address.p, CFG_SVR_CONFIG_REQUEST_MSG, request)) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Failed to send config request");
        return 0;
    }
    Object<TimeTimeoutO> timeout;
    if (!TimeCreateAndSetTimeout(&timeout.p, CFG_SVR_REPLY_TIMEOUT, 0))
        return 0;
    Object<Reply> answer;
    while (answer.p == nullptr) {
        Object<MsgMessageO> message;
        if (!MsgWaitMessageWithTimeout(&message.p, nullptr, CFG_SVR_CONFIG_REPLY_MSG, timeout.p)) {
            ModuleTrace(11, 1, TRACE_ALWAYS, "Remote config operation failed");
            return 0;
        }
        Object<Reply> body;
        if (!MsgGetObject(&body.p, message.p, CFG_SVR_CONFIG_REPLY_MAGIC) || body.p == nullptr) {
            ModuleTrace(12, 1, TRACE_ALWAYS, "Unexpected object in remote cfg reply");
            continue;
        }
        if (!sameTag(request->tag, body.p->tag)) {
            ModuleTrace(13, 1, TRACE_ALWAYS, "Dropped a remote config reply that answers another request");
            continue;
        }
        answer.p = body.p;
        body.p = nullptr;
    }
    int32_t success = answer.p->success ? 1 : 0;
    if (success)
        ModuleTrace(14, 0, TRACE_LIBVERBOSE, "Remote config call succeeded");
    else
        ModuleTrace(15, 1, TRACE_ALWAYS, "Failed to get config reply object");
    if (reply != nullptr) {
        *reply = answer.p;
        answer.p = nullptr;
    }
    return success;
}

} // extern "C"

namespace {

/* remoteCall - one client call: the request made and filled, sent, and its reply taken.
   fill(request) and take(reply) say whether their part worked. */
template <typename Fill, typename Take>
int32_t remoteCall(const char* name, int32_t code, const char* client, const char* server, const char* file,
                   const char* dir, Fill fill, Take take) {
    ModuleTrace(16, 0, TRACE_LIBVERBOSE, "%s", name);
    if (!present(client) || !present(server)) {
        ModuleTrace(17, 1, TRACE_ALWAYS, "Remote config - invalid client : %s or server : %s", orNull(client),
                    orNull(server));
        return 0;
    }
    Object<Request> request;
    Object<Reply> reply;
    bool ok = CfgSvrInitialize() &&
              ObjCreate(&request.p, Request, CFG_SVR_CONFIG_REQUEST_MAGIC, CFG_SVR_CONFIG_REQUEST_FORMAT,
                        MemGetDefaultPoolId()) &&
              copied(&request.p->client, client) && copied(&request.p->file, file) &&
              copied(&request.p->altDir, dir) && fill(request.p) &&
              CfgSvrSendConfigRequest(&reply.p, request.p, server, code) && take(reply.p);
    if (!ok) {
        ModuleTrace(18, 1, TRACE_ALWAYS, "%s failed", name);
        return 0;
    }
    return 1;
}

/* withTexts - a filler that sets the title and keyword fields */
auto withTexts(const char* title, const char* keyword) {
    return [=](Request* r) { return copied(&r->title, title) && copied(&r->keyword, keyword); };
}

/* withText - title, keyword and a text value as an OBJ_STRING */
auto withText(const char* title, const char* keyword, const char* value) {
    return [=](Request* r) {
        return withTexts(title, keyword)(r) && (r->value = ObjStringNew(value)) != nullptr;
    };
}

bool nothing(Reply*) {
    return true;
}

/* takeList - reply field 5 into the caller's variable, when the caller wants it */
auto takeList(ListO** out) {
    return [=](Reply* reply) {
        if (out == nullptr)
            return true;
        if (!isList(reply->list))
            return false;
        *out = reference(reply->list);
        return true;
    };
}

/* entered - the entry trace of a client function built on another one */
void entered(const char* name) {
    ModuleTrace(34, 0, TRACE_LIBVERBOSE, "%s", name);
}

/* setText - a setter that sends its value as decimal or boolean text */
int32_t setText(const char* client, const char* server, const char* file, const char* title,
                const char* keyword, const char* dir, char* text) {
    PoolString value{text};
    if (value.p == nullptr)
        return 0;
    return CfgSvrSetString(client, server, file, title, keyword, dir, value.p);
}

} // namespace

extern "C" {

int32_t CfgSvrGetKey(StnzKeyT** out, const char* client, const char* server, const char* file,
                     const char* title, const char* keyword, const char* dir) {
    if (out == nullptr || client == nullptr || server == nullptr || file == nullptr || title == nullptr ||
        keyword == nullptr) {
        ModuleTrace(
            19, 1, TRACE_ALWAYS,
            "Invalid arguments to CfgSvrGetKey. Client : %s, Server : %s, File : %s, Title : %s, Key : %s",
            orNull(client), orNull(server), orNull(file), orNull(title), orNull(keyword));
        return 0;
    }
    return remoteCall(
        "CfgSvrGetKey", CFG_SVR_GET_KEY, client, server, file, dir, withTexts(title, keyword),
        [out](Reply* reply) { return CfgSvrStnzKeyTypeFromStnzKeyObject(out, reply->key) == 1; });
}

int32_t CfgSvrGetBoolean(int32_t* out, const char* client, const char* server, const char* file,
                         const char* title, const char* keyword, const char* dir, int32_t dflt) {
    entered("CfgSvrGetBoolean");
    Key key;
    CfgSvrGetKey(&key.p, client, server, file, title, keyword, dir);
    return hv::cfg::KeyToBoolean(key.p, out, dflt);
}

int32_t CfgSvrGetInteger(int32_t* out, const char* client, const char* server, const char* file,
                         const char* title, const char* keyword, const char* dir, int32_t dflt) {
    entered("CfgSvrGetInteger");
    Key key;
    CfgSvrGetKey(&key.p, client, server, file, title, keyword, dir);
    return hv::cfg::KeyToInteger(key.p, out, dflt);
}

int32_t CfgSvrGetInt64(int64_t* out, const char* client, const char* server, const char* file,
                       const char* title, const char* keyword, const char* dir, int64_t dflt) {
    entered("CfgSvrGetInt64");
    Key key;
    CfgSvrGetKey(&key.p, client, server, file, title, keyword, dir);
    return hv::cfg::KeyToInt64(key.p, out, dflt);
}

int32_t CfgSvrGetString(char** out, const char* client, const char* server, const char* file,
                        const char* title, const char* keyword, const char* dir, const char* dflt) {
    entered("CfgSvrGetString");
    Key key;
    CfgSvrGetKey(&key.p, client, server, file, title, keyword, dir);
    return hv::cfg::KeyToString(key.p, out, dflt);
}

int32_t CfgSvrGetValueList(ListO** out, const char* client, const char* server, const char* file,
                           const char* title, const char* keyword, const char* dir) {
    entered("CfgSvrGetValueList");
    Key key;
    if (!CfgSvrGetKey(&key.p, client, server, file, title, keyword, dir))
        return 0;
    return hv::cfg::KeyToValueList(key.p, out);
}

int32_t CfgSvrGetStanza(StnzT** out, const char* client, const char* server, const char* file,
                        const char* title, const char* dir) {
    auto fill = [=](Request* r) { return out != nullptr && copied(&r->title, title); };
    auto take = [out](Reply* reply) {
        if (!ObjCheckType(reply->stanza, CFG_STNZ_MAGIC)) {
            ModuleTrace(20, 1, TRACE_ALWAYS, "Got unexpected object from server stanza request");
            return false;
        }
        return CfgSvrStanzaTypeFromStanzaObject(out, reply->stanza) == 1;
    };
    return remoteCall("CfgSvrGetStanza", CFG_SVR_GET_STANZA, client, server, file, dir, fill, take);
}

int32_t CfgSvrGetStanzaList(ListO** out, const char* client, const char* server, const char* file,
                            const char* dir) {
    auto take = [out](Reply* reply) {
        if (!isList(reply->list)) {
            ModuleTrace(21, 1, TRACE_ALWAYS, "Got unexpected object from server stanza list request");
            return false;
        }
        *out = reference(reply->list);
        return true;
    };
    return remoteCall(
        "CfgSvrGetStanzaList", CFG_SVR_GET_STANZA_LIST, client, server, file, dir,
        [out](Request*) { return out != nullptr; }, take);
}

int32_t CfgSvrReplaceStanzaList(const char* client, const char* server, const char* file, const char* dir,
                                ListO* stanzaList) {
    auto fill = [stanzaList](Request* r) {
        r->stanzaList = reference(stanzaList);
        return isList(stanzaList);
    };
    return remoteCall("CfgSvrReplaceStanzaList", CFG_SVR_REPLACE_STANZA_LIST, client, server, file, dir, fill,
                      nothing);
}

int32_t CfgSvrAddStanza(const char* client, const char* server, const char* file, const char* dir,
                        StnzT* stanza) {
    return remoteCall(
        "CfgSvrAddStanza", CFG_SVR_ADD_STANZA, client, server, file, dir,
        [stanza](Request* r) { return CfgSvrStanzaObjectFromStanzaType(&r->stanza, stanza) == 1; }, nothing);
}

int32_t CfgSvrReplaceStanza(const char* client, const char* server, const char* file, const char* dir,
                            StnzT* stanza) {
    return remoteCall(
        "CfgSvrReplaceStanza", CFG_SVR_REPLACE_STANZA, client, server, file, dir,
        [stanza](Request* r) { return CfgSvrStanzaObjectFromStanzaType(&r->stanza, stanza) == 1; }, nothing);
}

int32_t CfgSvrRemoveStanza(const char* client, const char* server, const char* category, const char* title,
                           const char* file, const char* dir) {
    auto fill = [=](Request* r) { return copied(&r->category, category) && copied(&r->title, title); };
    return remoteCall("CfgSvrRemoveStanza", CFG_SVR_REMOVE_STANZA, client, server, file, dir, fill, nothing);
}

int32_t CfgSvrSetKey(const char* client, const char* server, const char* file, const char* title,
                     const char* keyword, void* value, const char* dir) {
    auto fill = [=](Request* r) {
        r->value = reference(value);
        return withTexts(title, keyword)(r);
    };
    return remoteCall("CfgSvrSetKey", CFG_SVR_SET_KEY, client, server, file, dir, fill, nothing);
}

int32_t CfgSvrSetBoolean(const char* client, const char* server, const char* file, const char* title,
                         const char* keyword, const char* dir, int32_t value) {
    entered("CfgSvrSetBoolean");
    char* text = nullptr;
    StrFromBoolean(&text, value);
    return setText(client, server, file, title, keyword, dir, text);
}

int32_t CfgSvrSetInteger(const char* client, const char* server, const char* file, const char* title,
                         const char* keyword, const char* dir, int32_t value) {
    entered("CfgSvrSetInteger");
    char* text = nullptr;
    StrFromInteger(&text, value);
    return setText(client, server, file, title, keyword, dir, text);
}

int32_t CfgSvrSetInt64(const char* client, const char* server, const char* file, const char* title,
                       const char* keyword, const char* dir, int64_t value) {
    entered("CfgSvrSetInt64");
    char* text = nullptr;
    StrFromInt64(&text, value);
    return setText(client, server, file, title, keyword, dir, text);
}

int32_t CfgSvrSetString(const char* client, const char* server, const char* file, const char* title,
                        const char* keyword, const char* dir, const char* value) {
    entered("CfgSvrSetString");
    Object<ObjStringO> text;
    text.p = ObjStringNew(value);
    if (text.p == nullptr)
        return 0;
    return CfgSvrSetKey(client, server, file, title, keyword, text.p, dir);
}

int32_t CfgSvrSetValueList(const char* client, const char* server, const char* file, const char* title,
                           const char* keyword, const char* dir, ListO* value) {
    entered("CfgSvrSetValueList");
    if (!isList(value)) {
        ModuleTrace(35, 1, TRACE_ALWAYS, "CfgSvrSetValueList failed");
        return 0;
    }
    return CfgSvrSetKey(client, server, file, title, keyword, value, dir);
}

int32_t CfgSvrRemoveKey(const char* client, const char* server, const char* file, const char* title,
                        const char* keyword, const char* dir) {
    return remoteCall("CfgSvrRemoveKey", CFG_SVR_REMOVE_KEY, client, server, file, dir,
                      withTexts(title, keyword), nothing);
}

int32_t CfgSvrAddEntryToValueList(ListO** out, const char* client, const char* server, const char* file,
                                  const char* category, const char* title, const char* value,
                                  int32_t noDuplicates, int32_t ignoreCase, const char* dir) {
    auto fill = [=](Request* r) {
        r->noDuplicates = noDuplicates ? 1 : 0;
        r->ignoreCase = ignoreCase ? 1 : 0;
        return withText(category, title, value)(r);
    };
    return remoteCall("CfgSvrAddEntryToValueList", CFG_SVR_ADD_ENTRY_TO_VALUE_LIST, client, server, file, dir,
                      fill, takeList(out));
}

int32_t CfgSvrRemoveEntryFromValueList(ListO** out, const char* client, const char* server, const char* file,
                                       const char* category, const char* title, const char* value,
                                       int32_t ignoreCase, const char* dir) {
    auto fill = [=](Request* r) {
        r->ignoreCase = ignoreCase ? 1 : 0;
        return withText(category, title, value)(r);
    };
    return remoteCall("CfgSvrRemoveEntryFromValueList", CFG_SVR_REMOVE_ENTRY_FROM_VALUE_LIST, client, server,
                      file, dir, fill, takeList(out));
}

int32_t CfgSvrAddValueToKey(const char* client, const char* server, const char* file, const char* title,
                            const char* keyword, const char* value, const char* dir) {
    return remoteCall("CfgSvrAddValueToKey", CFG_SVR_ADD_VALUE_TO_KEY, client, server, file, dir,
                      withText(title, keyword, value), nothing);
}

int32_t CfgSvrRemoveValueFromKey(const char* client, const char* server, const char* file, const char* title,
                                 const char* keyword, const char* value, const char* dir) {
    return remoteCall("CfgSvrRemoveValueFromKey", CFG_SVR_REMOVE_VALUE_FROM_KEY, client, server, file, dir,
                      withText(title, keyword, value), nothing);
}

/* ===== Server side ===== */

char* CfgSvrBuildPathOnly(const char* client, const char* dir) {
    char* path = nullptr;
    if (dir != nullptr)
        path = copy(dir);
    else if (client != nullptr)
        path = PathBuild(kVirtualClientDir, client, nullptr);
    if (path == nullptr)
        ModuleTrace(22, 1, TRACE_ALWAYS, "CfgSvrBuildPathOnly failed");
    return path;
}

} // extern "C"

namespace {

/* plainName - a single name that cannot leave the directory it is looked up in */
bool plainName(const char* name) {
    return present(name) && strchr(name, '/') == nullptr && strstr(name, "..") == nullptr &&
           strcmp(name, ".") != 0;
}

bool refusedFile(const char* file) {
    return std::any_of(std::begin(kRefusedFiles), std::end(kRefusedFiles),
                       [file](const char* refused) { return StrCompareNoCase(file, refused) == 0; });
}

/* newReply - a reply with success false, carrying the request's code and tag */
Reply* newReply(const Request* request) {
    Reply* reply = nullptr;
    if (!CfgSvrInitialize() || !ObjCreate(&reply, Reply, CFG_SVR_CONFIG_REPLY_MAGIC,
                                          CFG_SVR_CONFIG_REPLY_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    if (request != nullptr && ObjCheckType(request, CFG_SVR_CONFIG_REQUEST_MAGIC)) {
        reply->requestCode = request->requestCode;
        if (ObjGetUnique(request->tag) != nullptr)
            reply->tag = reference(request->tag);
    }
    return reply;
}

/* servedDirectory - the client's directory, when the request may be served at all */
char* servedDirectory(const Request* request) {
    if (!plainName(request->client)) {
        ModuleTrace(23, 1, TRACE_ALWAYS, "Refused config request: client name '%s' is not a plain name",
                    orNull(request->client));
        return nullptr;
    }
    if (!VAppExists(request->client)) {
        ModuleTrace(24, 1, TRACE_ALWAYS, "Refused config request: '%s' is not a known virtual client",
                    request->client);
        return nullptr;
    }
    if (!plainName(request->file)) {
        ModuleTrace(25, 1, TRACE_ALWAYS, "Refused config request: file name '%s' is not a plain name",
                    orNull(request->file));
        return nullptr;
    }
    if (refusedFile(request->file)) {
        ModuleTrace(26, 1, TRACE_ALWAYS, "Refused config request: '%s' is never served to another machine",
                    request->file);
        return nullptr;
    }
    if (request->altDir != nullptr)
        ModuleTrace(27, 0, TRACE_ALWAYS, "Ignored the requested directory '%s'; serving %s/%s",
                    request->altDir, kVirtualClientDir, request->client);
    return CfgSvrBuildPathOnly(request->client, nullptr);
}

/* serve - the frame of every handler: the reply made, the request checked and its
   directory chosen, the local operation run, the outcome stored in the reply, which goes
   to the caller in every case. operation(request, reply, directory) gives the result. */
template <typename Operation>
int32_t serve(Reply** out, Request* request, const char* handler, Operation operation) {
    Object<Reply> reply;
    reply.p = newReply(request);
    if (reply.p == nullptr)
        return 0;
    int32_t result = 0;
    if (request == nullptr || !ObjCheckType(request, CFG_SVR_CONFIG_REQUEST_MAGIC)) {
        ModuleTrace(28, 1, TRACE_ALWAYS, "Got invalid server config request object");
    } else {
        PoolString dir{servedDirectory(request)};
        if (dir.p != nullptr)
            result = operation(request, reply.p, dir.p) ? 1 : 0;
    }
    reply.p->success = result;
    if (!result)
        ModuleTrace(29, 1, TRACE_ALWAYS, "%s returned FALSE", handler);
    if (out != nullptr) {
        *out = reply.p;
        reply.p = nullptr;
    }
    return result;
}

const char* textOf(const Request* request) {
    return ObjGetString(request->value);
}

} // namespace

extern "C" {

int32_t CfgSvrHandleCfgGetKey(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request) {
    return serve(reply, request, "CfgSvrHandleCfgGetKey", [](Request* r, Reply* answer, const char* dir) {
        Key key;
        return CfgLocalGetKey(&key.p, r->file, r->title, r->keyword, dir) &&
               CfgSvrStnzKeyObjectFromStnzKeyType(&answer->key, key.p);
    });
}

/* The local set rule with the value already in text form: the displayable form where the
   file has it, else the plain form; a value list when field 8 is a LIST. */
int32_t CfgSvrHandleCfgAddKey(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request) {
    return serve(reply, request, "CfgSvrHandleCfgAddKey", [](Request* r, Reply*, const char* dir) {
        if (isList(r->value))
            return CfgLocalSetValueList(r->file, r->title, r->keyword, static_cast<ListO*>(r->value), dir) ==
                   1;
        return CfgLocalSetString(r->file, r->title, r->keyword, textOf(r), dir) == 1;
    });
}

int32_t CfgSvrHandleCfgRemoveKey(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request) {
    return serve(reply, request, "CfgSvrHandleCfgRemoveKey", [](Request* r, Reply*, const char* dir) {
        return CfgLocalRemoveKey(r->file, r->title, r->keyword, dir) == 1;
    });
}

int32_t CfgSvrHandleCfgGetStanza(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request) {
    return serve(reply, request, "CfgSvrHandleCfgGetStanza", [](Request* r, Reply* answer, const char* dir) {
        Stanza stanza;
        return CfgLocalGetStanza(&stanza.p, r->file, r->title, dir) &&
               CfgSvrStanzaObjectFromStanzaType(&answer->stanza, stanza.p);
    });
}

int32_t CfgSvrHandleCfgGetStanzaList(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request) {
    return serve(reply, request, "CfgSvrHandleCfgGetStanzaList",
                 [](Request* r, Reply* answer, const char* dir) {
                     return CfgLocalGetStanzaList(&answer->list, r->file, dir) == 1;
                 });
}

int32_t CfgSvrHandleReplaceStanzaList(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request) {
    return serve(reply, request, "CfgSvrHandleReplaceStanzaList", [](Request* r, Reply*, const char* dir) {
        return CfgLocalReplaceStanzaList(r->file, r->stanzaList, dir) == 1;
    });
}

int32_t CfgSvrHandleCfgAddStanza(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request) {
    return serve(reply, request, "CfgSvrHandleCfgAddStanza", [](Request* r, Reply*, const char* dir) {
        Stanza stanza;
        return CfgSvrStanzaTypeFromStanzaObject(&stanza.p, r->stanza) &&
               CfgLocalAddStanza(stanza.p, r->file, dir);
    });
}

int32_t CfgSvrHandleCfgReplaceStanza(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request) {
    return serve(reply, request, "CfgSvrHandleCfgReplaceStanza", [](Request* r, Reply*, const char* dir) {
        Stanza stanza;
        return CfgSvrStanzaTypeFromStanzaObject(&stanza.p, r->stanza) &&
               CfgLocalReplaceStanza(stanza.p, r->file, dir);
    });
}

int32_t CfgSvrHandleCfgRemoveStanza(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request) {
    return serve(reply, request, "CfgSvrHandleCfgRemoveStanza", [](Request* r, Reply*, const char* dir) {
        return CfgLocalRemoveStanza(r->category, r->file, r->title, dir) == 1;
    });
}

int32_t CfgSvrHandleCfgAddEntryToValueList(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request) {
    return serve(reply, request, "CfgSvrHandleCfgAddEntryToValueList",
                 [](Request* r, Reply* answer, const char* dir) {
                     return CfgLocalAddEntryToValueList(&answer->list, r->file, r->title, r->keyword,
                                                        textOf(r), r->noDuplicates, r->ignoreCase, dir) == 1;
                 });
}

int32_t CfgSvrHandleCfgRemoveEntryFromValueList(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request) {
    return serve(reply, request, "CfgSvrHandleCfgRemoveEntryFromValueList",
                 [](Request* r, Reply* answer, const char* dir) {
                     return CfgLocalRemoveEntryFromValueList(&answer->list, r->file, r->title, r->keyword,
                                                             textOf(r), r->ignoreCase, dir) == 1;
                 });
}

int32_t CfgSvrHandleCfgAddValueToKey(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request) {
    return serve(reply, request, "CfgSvrHandleCfgAddValueToKey", [](Request* r, Reply*, const char* dir) {
        return CfgLocalAddValueToKey(r->file, r->title, r->keyword, textOf(r), dir) == 1;
    });
}

int32_t CfgSvrHandleCfgRemoveValueFromKey(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request) {
    return serve(reply, request, "CfgSvrHandleCfgRemoveValueFromKey",
                 [](Request* r, Reply*, const char* dir) {
                     return CfgLocalRemoveValueFromKey(r->file, r->title, r->keyword, textOf(r), dir) == 1;
                 });
}

} // extern "C"

namespace {

using Handler = int32_t (*)(CfgSvrConfigReplyO**, CfgSvrConfigRequestO*);

/* The handlers by request code, 1 to 13. */
const Handler kHandlers[] = {
    CfgSvrHandleCfgGetKey,
    CfgSvrHandleCfgAddKey,
    CfgSvrHandleCfgRemoveKey,
    CfgSvrHandleCfgGetStanza,
    CfgSvrHandleCfgGetStanzaList,
    CfgSvrHandleReplaceStanzaList,
    CfgSvrHandleCfgAddStanza,
    CfgSvrHandleCfgReplaceStanza,
    CfgSvrHandleCfgRemoveStanza,
    CfgSvrHandleCfgAddEntryToValueList,
    CfgSvrHandleCfgRemoveEntryFromValueList,
    CfgSvrHandleCfgAddValueToKey,
    CfgSvrHandleCfgRemoveValueFromKey,
};
constexpr int32_t kHandlerCount = int32_t(sizeof kHandlers / sizeof kHandlers[0]);

} // namespace

extern "C" {

int32_t CfgSvrProcessConfigRequest(CfgSvrConfigReplyO** reply, CfgSvrConfigRequestO* request) {
    bool valid =
        CfgSvrInitialize() && request != nullptr && ObjCheckType(request, CFG_SVR_CONFIG_REQUEST_MAGIC);
    ModuleTrace(
        30, 0, TRACE_LIBVERBOSE,
        "CfgSvrProcessConfigRequest for clientname: %s, stanzafile: %s, stanzatitle: %s, keyword: %s, alt "
        "path: %s, request type: %ld",
        orNull(valid ? request->client : nullptr), orNull(valid ? request->file : nullptr),
        orNull(valid ? request->title : nullptr), orNull(valid ? request->keyword : nullptr),
        orNull(valid ? request->altDir : nullptr), long(valid ? request->requestCode : 0));
    Object<Reply> answer;
    if (!valid) {
        ModuleTrace(31, 1, TRACE_ALWAYS, "Got invalid server config request object");
    } else if (request->requestCode < 1 || request->requestCode > kHandlerCount) {
        ModuleTrace(32, 1, TRACE_ALWAYS, "Got unexpected server config request");
    } else {
        kHandlers[request->requestCode - 1](&answer.p, request);
    }
    if (answer.p == nullptr) {
        /* No handler ran: the reply still carries the tag, so the requester learns the
           outcome now instead of at the end of its wait. */
        answer.p = newReply(valid ? request : nullptr);
        if (answer.p == nullptr)
            return 0;
        answer.p->requestCode = 0;
    }
    int32_t success = answer.p->success ? 1 : 0;
    if (!success)
        ModuleTrace(33, 0, TRACE_ALWAYS, "config server request returning %s", "FALSE");
    if (reply != nullptr) {
        *reply = answer.p;
        answer.p = nullptr;
    }
    return success;
}

} // extern "C"
