/*
 * NAME
 *      ndmpconfig - CONFIG queries of an NDMP connection and extension negotiation
 *
 * DESCRIPTION
 *      Each query is one interchange; it succeeds when the interchange worked and both the
 *      header's and the body's error are 0, and then replaces what the connection kept
 *      (identity strings, authentication mask and challenges, connection types, backup
 *      types). A failed query leaves the stored values as they were. Extension tables add
 *      messages to a connection, searched after its version table.
 *
 * DIAGNOSTICS
 *      Failures return 0 with trace lines (module NDMP); nothing is retried.
 */
#include <string.h>
#include <strings.h>

#include <string>

#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "ndmp/ndmp.h"

// Turns answers from an NDMP server into state on the channel object. A request goes out through
// NdmpMessageInterchange, directly or through query, and the reply body is checked for its
// expected kind before its fields are copied, moved or listed. Host and server information also
// feed NdmpAuthTypesSet, which may send further requests for challenges. The string getters then
// read the channel alone, so they give a fallback text until a query has filled it. From version 3
// on NdmpSupportedBackupType needs NdmpConfigGetButypes first. Extension negotiation adds message
// tables, trims the caller's wish list and records what was agreed.
HV_TRACE_MODULE("NDMP")

namespace {

using hv::orNull;
using hv::PoolString;
using hv::ScopedObject;

// Null is ruled out before the kind is looked at, so the public functions can use this as their
// one test of the channel argument before they touch a field.
bool isChannel(const void* object) {
    return object != nullptr && ObjCheckType(object, NDMP_CHANNEL_MAGIC);
}

// Gives null for null, so a string the server left out stays absent on the channel instead of
// becoming an empty one.
char* copyString(const char* text) {
    if (text == nullptr)
        return nullptr;
    size_t n = strlen(text);
    auto* out = static_cast<char*>(MemAllocateFromPool(int64_t(n) + 1, MemGetDefaultPoolId()));
    // Only n of the n + 1 bytes are written. The terminator comes from the pool allocation being
    // zero filled, so another allocator here would need an explicit final zero.
    memcpy(out, text, n);
    return out;
}

// The old string is freed before the new one is copied, so value must not point into the field's
// own old text. Pointers handed out earlier by the getters for this field end here too.
void replace(char** field, const char* value) {
    MemFree(field);
    *field = copyString(value);
}

/* query - one interchange; the reply when header and body report no error */
template <typename Reply>
Reply* query(ScopedObject<NdmpMessageO>& reply, NdmpChannelO* channel, int32_t code, uint32_t kind,
             void* body = nullptr, int32_t* headerError = nullptr, int32_t* bodyError = nullptr) {
    // The message stays in the caller's ScopedObject and the returned pointer points into it, so
    // the result may be used only while that reply lives. No error is traced here; callers that
    // want a trace line use the two optional error outputs.
    if (!NdmpMessageInterchange(reply.out(), channel, code, body))
        return nullptr;
    // The error outputs are written only as far as the checks get. After a failed interchange both
    // keep the caller's starting value, and after a header error or a body of another kind only
    // headerError is set. The starting value therefore tells "not reached" from a real code.
    if (headerError != nullptr)
        *headerError = reply.p->header->error;
    // The header error comes first because a body is expected only without one, and the kind is
    // checked before the cast so that the error field below is read from the right structure.
    if (reply.p->header->error != 0 || !ObjCheckType(reply.p->body, kind))
        return nullptr;
    auto* r = static_cast<Reply*>(reply.p->body);
    if (bodyError != nullptr)
        *bodyError = r->error;
    return r->error == 0 ? r : nullptr;
}

// Takes the field as a member pointer so that one test of channel, null and empty serves all the
// getters. The result is the channel's own string, not a copy: the caller must not free it and
// must not keep it across a query that replaces the field. Otherwise the localized text with the
// given id is returned, so the result cannot be told from a server that really reports that word.
const char* stored(NdmpChannelO* channel, char* NdmpChannelO::*field, int32_t textId) {
    if (isChannel(channel) && channel->*field != nullptr && *(channel->*field) != '\0')
        return channel->*field;
    return LocaleGetStaticString("Unknown", textId);
}

bool endsWithNoCase(const char* text, const char* suffix) {
    size_t n = strlen(text), m = strlen(suffix);
    // The length test must come first, since text + n - m would point before the text for a longer
    // suffix. With "nst0A" and "a", n is 5 and m is 1, so the comparison starts at index 4 and
    // matches.
    return m <= n && strcasecmp(text + n - m, suffix) == 0;
}

} // namespace

extern "C" {

/* NdmpAuthTypesSet - the authentication mask from a server's list, fetching the challenges */
int32_t NdmpAuthTypesSet(NdmpChannelO* channel, ListO* types) {
    if (!isChannel(channel))
        return 0;
    // The mask is rebuilt from nothing, so types from an earlier reply do not linger. A null or
    // empty list leaves it 0 and still counts as success.
    channel->authMask = 0;
    ModuleTrace(400, 0, TRACE_LIBNORMAL, "Supplied %ld Auth types",
                long(types != nullptr ? types->count : 0));
    for (ListNodeO* node = types != nullptr ? types->first : nullptr; node != nullptr; node = node->next) {
        auto* type = static_cast<NdmpAuthTypeO*>(node->item);
        switch (type->authType) {
        case NDMP_AUTH_NONE:
            channel->authMask |= NDMP_AUTH_MASK_NONE;
            break;
        case NDMP_AUTH_TEXT:
            channel->authMask |= NDMP_AUTH_MASK_TEXT;
            break;
        case NDMP_AUTH_MD5:
            channel->authMask |= NDMP_AUTH_MASK_MD5;
            // The challenge is fetched by another interchange while the list is being walked. Its
            // result is not looked at: the mask bit records that the server offers the type, even
            // when no challenge could be had.
            NdmpConfigGetAuthAttr(channel, NDMP_AUTH_MD5);
            break;
        case NDMP_AUTH_HALVOREN:
            channel->authMask |= NDMP_AUTH_MASK_HALVOREN;
            NdmpConfigGetAuthAttr(channel, NDMP_AUTH_HALVOREN);
            break;
        // Types unknown to this code are passed over, so a server offering additional ones does
        // not make the call fail.
        default:
            break;
        }
    }
    ModuleTrace(401, 0, TRACE_LIBNORMAL, "AuthTypes = %lx", (unsigned long)channel->authMask);
    return 1;
}

/* NdmpConfigGetHostInfo - host name, host id, OS type and version (and on version 2 the
 * authentication types) */
int32_t NdmpConfigGetHostInfo(NdmpChannelO* channel) {
    if (!isChannel(channel))
        return 0;
    // The version decides both the expected body kind and whether the reply carries authentication
    // types, so it is taken once and used for both.
    bool v2 = NdmpVersion(channel) == 2;
    ScopedObject<NdmpMessageO> reply;
    // The interchange is made directly rather than through query, because each kind of error has
    // its own trace line here and the expected kind depends on the version.
    if (!NdmpMessageInterchange(reply.out(), channel, NDMP_CONFIG_GET_HOST_INFO, nullptr))
        return 0;
    if (reply.p->header->error != 0) {
        ModuleTrace(410, 1, TRACE_ALWAYS, "Failed to request host info: %s",
                    NdmpErrorString(reply.p->header->error));
        return 0;
    }
    uint32_t kind = v2 ? NDMP_CONFIG_GET_HOST_INFO_REPLY_V2_MAGIC : NDMP_CONFIG_GET_HOST_INFO_REPLY_MAGIC;
    if (!ObjCheckType(reply.p->body, kind))
        return 0;
    /* Both forms begin with the same five fields. */
    auto* info = static_cast<NdmpConfigGetHostInfoReplyO*>(reply.p->body);
    if (info->error != 0) {
        ModuleTrace(411, 1, TRACE_ALWAYS,
                    v2 ? "Failed to get host info V2: %s" : "Failed to get host info V3: %s",
                    NdmpErrorString(info->error));
        return 0;
    }
    // The strings are copied because the reply that owns the originals is held only until this
    // function returns.
    replace(&channel->hostName, info->hostname);
    replace(&channel->hostId, info->hostid);
    replace(&channel->osType, info->osType);
    replace(&channel->osVersion, info->osVers);
    ModuleTrace(412, 0, TRACE_LIBNORMAL, "Set Hostname to '%s'", orNull(channel->hostName));
    ModuleTrace(413, 0, TRACE_LIBNORMAL, "Host '%s'", orNull(channel->hostName));
    ModuleTrace(414, 0, TRACE_LIBNORMAL, "Id   '%s'", orNull(channel->hostId));
    ModuleTrace(415, 0, TRACE_LIBNORMAL, "Type '%s'", orNull(channel->osType));
    ModuleTrace(416, 0, TRACE_LIBNORMAL, "Vers '%s'", orNull(channel->osVersion));
    // Only the version 2 body has this list, so the cast must stay behind the version test. The
    // list belongs to reply, which outlives the call and so stays valid during the interchanges
    // for the challenges, each of which uses a reply of its own.
    if (v2)
        NdmpAuthTypesSet(channel, static_cast<NdmpConfigGetHostInfoReplyV2O*>(reply.p->body)->authType);
    return 1;
}

/* NdmpConfigGetServerInfo - vendor, product, revision and the authentication types */
int32_t NdmpConfigGetServerInfo(NdmpChannelO* channel) {
    if (!isChannel(channel))
        return 0;
    ScopedObject<NdmpMessageO> reply;
    // With -1 as start, a first trace line of -1 means that no reply came at all. The body error
    // is traced only after a header error of 0, and -1 there means that the body was of another
    // kind.
    int32_t headerError = -1, bodyError = -1;
    auto* info = query<NdmpConfigGetServerInfoReplyO>(reply, channel, NDMP_CONFIG_GET_SERVER_INFO,
                                                      NDMP_CONFIG_GET_SERVER_INFO_REPLY_MAGIC, nullptr,
                                                      &headerError, &bodyError);
    ModuleTrace(420, 0, TRACE_LIBNORMAL, "%ld = header error", long(headerError));
    if (headerError == 0)
        ModuleTrace(421, 0, TRACE_LIBNORMAL, "%ld = body error", long(bodyError));
    if (info == nullptr)
        return 0;
    replace(&channel->vendor, info->vendorName);
    replace(&channel->product, info->productName);
    replace(&channel->revision, info->revisionNumber);
    ModuleTrace(422, 0, TRACE_LIBNORMAL, "Vendor  '%s'", orNull(channel->vendor));
    ModuleTrace(423, 0, TRACE_LIBNORMAL, "Product '%s'", orNull(channel->product));
    ModuleTrace(424, 0, TRACE_LIBNORMAL, "Version '%s'", orNull(channel->revision));
    NdmpAuthTypesSet(channel, info->authType);
    return 1;
}

/* NdmpConfigGetAuthAttr - the server's challenge for an authentication type */
int32_t NdmpConfigGetAuthAttr(NdmpChannelO* channel, int32_t type) {
    if (!isChannel(channel))
        return 0;
    ScopedObject<NdmpConfigGetAuthAttrRequestO> request(
        ObjNew(NdmpConfigGetAuthAttrRequestO, NDMP_CONFIG_GET_AUTH_ATTR_REQUEST_MAGIC,
               NDMP_CONFIG_GET_AUTH_ATTR_REQUEST_FORMAT, MemGetDefaultPoolId()));
    request.p->authType = type;
    ScopedObject<NdmpMessageO> reply;
    auto* attr = query<NdmpConfigGetAuthAttrReplyO>(reply, channel, NDMP_CONFIG_GET_AUTH_ATTR,
                                                    NDMP_CONFIG_GET_AUTH_ATTR_REPLY_MAGIC, request.p);
    if (attr == nullptr)
        return 0;
    // The form is chosen by what the reply says it carries, confirmed by the object's kind, and
    // not by the type asked for. A reply that fits neither form leaves the stored challenge as it
    // was, and the function still returns 1.
    if (attr->serverAttrType == NDMP_AUTH_MD5 && ObjCheckType(attr->serverAttr, NDMP_AUTH_ATTR_MD5_MAGIC)) {
        // This challenge is 64 raw bytes and may contain zeros, so it is copied by length and not
        // as a string.
        memcpy(channel->challenge, static_cast<NdmpAuthAttrMd5O*>(attr->serverAttr)->challenge, 64);
    } else if (attr->serverAttrType == NDMP_AUTH_HALVOREN &&
               ObjCheckType(attr->serverAttr, NDMP_AUTH_ATTR_HALVOREN_MAGIC)) {
        const char* text = static_cast<NdmpAuthAttrHalvorenO*>(attr->serverAttr)->challenge;
        // This form is text, so the whole buffer is cleared first to remove an earlier challenge's
        // bytes. Together with the limit of 63 characters below, that leaves at least one zero
        // after the text; longer texts are cut.
        memset(channel->challenge, 0, sizeof channel->challenge);
        if (text != nullptr)
            strncpy(reinterpret_cast<char*>(channel->challenge), text, 63);
    }
    return 1;
}

/* NdmpConfigGetConnectionTypes - the data connection types the server supports */
int32_t NdmpConfigGetConnectionTypes(int32_t* out, NdmpChannelO* channel) {
    if (!isChannel(channel))
        return 0;
    ScopedObject<NdmpMessageO> reply;
    auto* types = query<NdmpConfigGetConnectionTypeReplyO>(reply, channel, NDMP_CONFIG_GET_CONNECTION_TYPE,
                                                           NDMP_CONFIG_GET_CONNECTION_TYPE_REPLY_MAGIC);
    if (types == nullptr)
        return 0;
    static const char* const kNames[] = {"Supports LOCAL", "Supports TCP", "Supports FC", "Supports IPC"};
    channel->connectionTypes = 0;
    for (ListNodeO* node = types->addrTypes != nullptr ? types->addrTypes->first : nullptr; node != nullptr;
         node = node->next) {
        int32_t type = static_cast<NdmpAddrTypeO*>(node->item)->addrType;
        // The range test protects both the index into kNames and the shift. Other values are
        // ignored. Each type sets its own bit, so a list of 0 and 1 gives 0x1 | 0x2 = 0x3, and a
        // repeated type changes nothing.
        if (type >= 0 && type <= 3) {
            channel->connectionTypes |= 1 << type;
            ModuleTrace(430, 0, TRACE_LIBNORMAL, "%s", kNames[type]);
        }
    }
    if (out != nullptr)
        *out = channel->connectionTypes;
    return 1;
}

/* NdmpConfigGetButypes - the server's backup types */
int32_t NdmpConfigGetButypes(ListO** out, NdmpChannelO* channel) {
    if (!isChannel(channel))
        return 0;
    ScopedObject<NdmpMessageO> reply;
    auto* info = query<NdmpConfigGetButypeInfoReplyO>(reply, channel, NDMP_CONFIG_GET_BUTYPE_INFO,
                                                      NDMP_CONFIG_GET_BUTYPE_INFO_REPLY_MAGIC);
    if (info == nullptr)
        return 0;
    ObjRelease(&channel->butypes);
    // The list is moved, not copied: clearing the reply's pointer keeps it from being released
    // together with the reply, which would leave the channel with a dead list.
    channel->butypes = info->butypeInfo;
    info->butypeInfo = nullptr;
    // A server that sends no list gets an empty one, so after a success channel->butypes is not
    // null and can be given to the caller like any other.
    if (channel->butypes == nullptr)
        channel->butypes = ListNewFromPool(NDMP_BUTYPE_INFO_MAGIC, MemGetDefaultPoolId());
    if (out != nullptr) {
        // The caller gets a reference of its own to the list the channel keeps, and must release
        // it. Both see the same object, so a change made through one shows in the other.
        ObjIncRefCount(channel->butypes);
        *out = channel->butypes;
    }
    return 1;
}

/* NdmpSupportedBackupType - a backup type of the server by name */
int32_t NdmpSupportedBackupType(NdmpButypeInfoO** out, NdmpChannelO* channel, const char* name) {
    if (!isChannel(channel) || name == nullptr)
        return 0;
    // From version 3 on the answer comes from the list kept by NdmpConfigGetButypes and nothing is
    // sent; without that call no name is found. Below version 3 the server is asked about the one
    // name. Either way, a backup type handed out is a reference the caller must release.
    if (NdmpVersion(channel) >= 3) {
        for (ListNodeO* node = channel->butypes != nullptr ? channel->butypes->first : nullptr;
             node != nullptr; node = node->next) {
            auto* butype = static_cast<NdmpButypeInfoO*>(node->item);
            ModuleTrace(440, 0, TRACE_LIBVERBOSE, "oListNode = %p", static_cast<void*>(node));
            ModuleTrace(441, 0, TRACE_LIBVERBOSE, "oButype = %p '%s'", static_cast<void*>(butype),
                        orNull(butype->butypeName));
            if (butype->butypeName == nullptr || StrCompareNoCase(butype->butypeName, name) != 0)
                continue;
            for (ListNodeO* e = butype->defaultEnv != nullptr ? butype->defaultEnv->first : nullptr;
                 e != nullptr; e = e->next)
                ModuleTrace(442, 0, TRACE_LIBVERBOSE, "%s = '%s'",
                            orNull(static_cast<NdmpPvalO*>(e->item)->name),
                            orNull(static_cast<NdmpPvalO*>(e->item)->value));
            ModuleTrace(443, 0, TRACE_LIBVERBOSE, "Attr %lx", (unsigned long)butype->attrs);
            if (out != nullptr) {
                // The entry is shared with the channel's list. The added reference keeps it alive
                // for the caller even when a later query replaces that list.
                ObjIncRefCount(butype);
                *out = butype;
            }
            return 1;
        }
        return 0;
    }
    ScopedObject<NdmpConfigGetButypeAttrRequestO> request(
        ObjNew(NdmpConfigGetButypeAttrRequestO, NDMP_CONFIG_GET_BUTYPE_ATTR_REQUEST_MAGIC,
               NDMP_CONFIG_GET_BUTYPE_ATTR_REQUEST_FORMAT, MemGetDefaultPoolId()));
    request.p->name = copyString(name);
    ScopedObject<NdmpMessageO> reply;
    // This starts at 0 and not -1, so that the trace below appears only when the body itself
    // reported an error. A failed interchange or a header error returns 0 without a line from
    // here.
    int32_t bodyError = 0;
    auto* attr = query<NdmpConfigGetButypeAttrReplyO>(reply, channel, NDMP_CONFIG_GET_BUTYPE_ATTR,
                                                      NDMP_CONFIG_GET_BUTYPE_ATTR_REPLY_MAGIC, request.p,
                                                      nullptr, &bodyError);
    if (attr == nullptr) {
        if (bodyError != 0)
            ModuleTrace(444, 1, TRACE_ALWAYS, "Error getting attributes for '%s': %s", name,
                        NdmpErrorString(bodyError));
        return 0;
    }
    if (out != nullptr) {
        // The object is built in the newer form so that callers can read attrs alike on all
        // versions. Only the name and the attributes are filled in here, as the reply is used for
        // nothing else.
        auto* butype =
            ObjNew(NdmpButypeInfoO, NDMP_BUTYPE_INFO_MAGIC, NDMP_BUTYPE_INFO_FORMAT, MemGetDefaultPoolId());
        butype->butypeName = copyString(name);
        // The version 2 bits have the opposite sense: a clear bit sets its counterpart, and the
        // lowest two also change places. Attributes of 0 become 0x2 | 0x1 | 0x4 | 0x40 = 0x47, 0x1
        // becomes 0x1 | 0x4 | 0x40 = 0x45, and 0x27 becomes 0. Other version 2 bits have no
        // effect.
        uint32_t v2 = attr->attrs, v3 = 0;
        if (!(v2 & 0x1))
            v3 |= 0x2;
        if (!(v2 & 0x2))
            v3 |= 0x1;
        if (!(v2 & 0x4))
            v3 |= 0x4;
        if (!(v2 & 0x20))
            v3 |= 0x40;
        butype->attrs = v3;
        *out = butype;
    }
    return 1;
}

/* NdmpConfigGetFsInfo - the server's file systems, for the trace only */
int32_t NdmpConfigGetFsInfo(NdmpChannelO* channel) {
    if (!isChannel(channel))
        return 0;
    ScopedObject<NdmpMessageO> reply;
    if (!NdmpMessageInterchange(reply.out(), channel, NDMP_CONFIG_GET_FS_INFO, nullptr))
        return 0;
    if (reply.p->header->error != 0) {
        ModuleTrace(450, 1, TRACE_ALWAYS, "Failed to request fs info: %s",
                    NdmpErrorString(reply.p->header->error));
        return 0;
    }
    auto* info = static_cast<NdmpConfigGetFsInfoReplyO*>(reply.p->body);
    // The cast above only names the pointer; no field of the body may be read before this check
    // has confirmed its kind.
    if (!ObjCheckType(info, NDMP_CONFIG_GET_FS_INFO_REPLY_MAGIC))
        return 0;
    if (info->error != 0) {
        ModuleTrace(451, 1, TRACE_ALWAYS, "Failed to get fs info: %s", NdmpErrorString(info->error));
        return 0;
    }
    for (ListNodeO* node = info->fsInfo != nullptr ? info->fsInfo->first : nullptr; node != nullptr;
         node = node->next) {
        auto* fs = static_cast<NdmpFsInfoO*>(node->item);
        ModuleTrace(452, 0, TRACE_LIBNORMAL, "Unsupported      0x%08lx", (unsigned long)fs->unsupported);
        ModuleTrace(453, 0, TRACE_LIBNORMAL, "FsType           '%s'", orNull(fs->fsType));
        ModuleTrace(454, 0, TRACE_LIBNORMAL, "FsLogicalDevice  '%s'", orNull(fs->fsLogicalDevice));
        ModuleTrace(455, 0, TRACE_LIBNORMAL, "FsPhysicalDevice '%s'", orNull(fs->fsPhysicalDevice));
        ModuleTrace(456, 0, TRACE_LIBNORMAL, "TotalSize        %12lld", (long long)fs->totalSize);
        ModuleTrace(457, 0, TRACE_LIBNORMAL, "UsedSize         %12lld", (long long)fs->usedSize);
        ModuleTrace(458, 0, TRACE_LIBNORMAL, "AvailableSize    %12lld", (long long)fs->availSize);
        ModuleTrace(459, 0, TRACE_LIBNORMAL, "TotalInodes      %12lld", (long long)fs->totalInodes);
        ModuleTrace(460, 0, TRACE_LIBNORMAL, "UsedInodes       %12lld", (long long)fs->usedInodes);
        ModuleTrace(461, 0, TRACE_LIBNORMAL, "FsStatus         '%s'", orNull(fs->fsStatus));
        for (ListNodeO* e = fs->fsEnv != nullptr ? fs->fsEnv->first : nullptr; e != nullptr; e = e->next)
            ModuleTrace(462, 0, TRACE_LIBNORMAL, "  %s = '%s'",
                        orNull(static_cast<NdmpPvalO*>(e->item)->name),
                        orNull(static_cast<NdmpPvalO*>(e->item)->value));
    }
    return 1;
}

// This getter and its siblings send nothing. They accept a null channel, and each passes its own
// message id for the fallback text.
const char* NdmpConfigGetVendor(NdmpChannelO* channel) {
    return stored(channel, &NdmpChannelO::vendor, 814);
}
const char* NdmpConfigGetProduct(NdmpChannelO* channel) {
    return stored(channel, &NdmpChannelO::product, 815);
}
const char* NdmpConfigGetVersion(NdmpChannelO* channel) {
    return stored(channel, &NdmpChannelO::revision, 816);
}
const char* NdmpConfigGetHostName(NdmpChannelO* channel) {
    // A non-null object of another kind must be caught first, because the second branch reads
    // hostName and may do so only on a real channel. The branches only trace; stored repeats the
    // tests and supplies the fallback.
    if (channel != nullptr && !isChannel(channel))
        ModuleTrace(470, 1, TRACE_ALWAYS, "NdmpConfigGetHostName: oChannel is a %s",
                    orNull(ObjNameFromObject(channel)));
    else if (channel == nullptr || channel->hostName == nullptr || *channel->hostName == '\0')
        ModuleTrace(471, 1, TRACE_ALWAYS, "NdmpConfigGetHostName: no host name");
    return stored(channel, &NdmpChannelO::hostName, 817);
}
const char* NdmpConfigGetHostID(NdmpChannelO* channel) {
    return stored(channel, &NdmpChannelO::hostId, 818);
}
const char* NdmpConfigGetOSType(NdmpChannelO* channel) {
    return stored(channel, &NdmpChannelO::osType, 819);
}
const char* NdmpConfigGetOSVersion(NdmpChannelO* channel) {
    return stored(channel, &NdmpChannelO::osVersion, 820);
}

/* NdmpConfigGetScsiInfo - the device name of each SCSI device's first capability */
int32_t NdmpConfigGetScsiInfo(ListO** out, NdmpChannelO* channel) {
    if (!isChannel(channel))
        return 0;
    ScopedObject<NdmpMessageO> reply;
    auto* info = query<NdmpConfigGetScsiInfoReplyO>(reply, channel, NDMP_CONFIG_GET_SCSI_INFO,
                                                    NDMP_CONFIG_GET_SCSI_INFO_REPLY_MAGIC);
    if (info == nullptr)
        return 0;
    ListO* names = ListNewFromPool(0, MemGetDefaultPoolId());
    for (ListNodeO* node = info->scsiInfo != nullptr ? info->scsiInfo->first : nullptr; node != nullptr;
         node = node->next) {
        auto* device = static_cast<NdmpDeviceInfoO*>(node->item);
        // Devices without capabilities are left out, so positions in the result need not match
        // those in the server's list. The test also guarantees that first exists for the line
        // below.
        if (device->caplist == nullptr || device->caplist->count == 0)
            continue;
        auto* capability = static_cast<NdmpDeviceCapabilityO*>(device->caplist->first->item);
        // A capability without a device name still gives an entry, holding an empty string, so the
        // result has one entry for each device that has capabilities.
        ObjStringO* name = ObjStringNew(capability->device != nullptr ? capability->device : "");
        ListPushLastItem(names, &name);
    }
    // Without out the names have no taker and are released; the call then only tells whether the
    // query worked.
    if (out != nullptr)
        *out = names;
    else
        ObjRelease(&names);
    return 1;
}

/* NdmpConfigGetTapeInfo - the tape device names that neither rewind nor unload on close */
int32_t NdmpConfigGetTapeInfo(ListO** out, NdmpChannelO* channel) {
    if (!isChannel(channel))
        return 0;
    PoolString prefix, postfix;
    // Both filters come from the "Mover Server" options that NdmpSetServerType attaches to the
    // channel, so the server's type must be set before this call for them to take effect.
    StnzListGetString(&prefix.p, channel->options, nullptr, "Mover Server", "Tape Prefix", nullptr);
    StnzListGetString(&postfix.p, channel->options, nullptr, "Mover Server", "Tape Postfix", nullptr);
    ScopedObject<NdmpMessageO> reply;
    auto* info = query<NdmpConfigGetTapeInfoReplyO>(reply, channel, NDMP_CONFIG_GET_TAPE_INFO,
                                                    NDMP_CONFIG_GET_TAPE_INFO_REPLY_MAGIC);
    if (info == nullptr)
        return 0;
    ListO* names = ListNewFromPool(0, MemGetDefaultPoolId());
    for (ListNodeO* node = info->tapeInfo != nullptr ? info->tapeInfo->first : nullptr; node != nullptr;
         node = node->next) {
        auto* device = static_cast<NdmpDeviceInfoO*>(node->item);
        for (ListNodeO* c = device->caplist != nullptr ? device->caplist->first : nullptr; c != nullptr;
             c = c->next) {
            auto* capability = static_cast<NdmpDeviceCapabilityO*>(c->item);
            const char* name = capability->device != nullptr ? capability->device : "";
            // A set bit in either of the lowest two positions rules the name out: an attr of 0x1,
            // 0x2 or 0x3 is skipped, while 0x4 goes on to the filters.
            if ((capability->attr & 0x3) != 0)
                continue;
            // A null or empty filter lets every name through. Otherwise both ends must fit,
            // without regard to case: with prefix "/dev/nst" the name "/dev/NST0" passes and
            // "/dev/st0" does not. Since each capability is tested by itself, one device can
            // contribute several names or none.
            if (prefix.p != nullptr && *prefix.p != '\0' &&
                strncasecmp(name, prefix.p, strlen(prefix.p)) != 0)
                continue;
            if (postfix.p != nullptr && *postfix.p != '\0' && !endsWithNoCase(name, postfix.p))
                continue;
            ObjStringO* text = ObjStringNew(name);
            ListPushLastItem(names, &text);
        }
    }
    if (out != nullptr)
        *out = names;
    else
        ObjRelease(&names);
    return 1;
}

/* NdmpAddressConvert - a data-connection address in the version 4 form */
int32_t NdmpAddressConvert(void** out, void* address) {
    if (out == nullptr)
        return 0;
    // An address already in the new form is not copied: the caller gets another reference to the
    // same object. Every successful path thus leaves one reference to release, and a failure
    // leaves *out unwritten.
    if (ObjCheckType(address, NDMP_ADDRESS_MAGIC)) {
        ObjIncRefCount(address);
        *out = address;
        return 1;
    }
    if (!ObjCheckType(address, NDMP_ADDRESS_V2_MAGIC))
        return 0;
    auto* old = static_cast<NdmpAddressV2O*>(address);
    ScopedObject<NdmpAddressO> converted(
        ObjNew(NdmpAddressO, NDMP_ADDRESS_MAGIC, NDMP_ADDRESS_FORMAT, MemGetDefaultPoolId()));
    converted.p->addrType = old->addrType;
    switch (old->addrType) {
    case 0:
        break;
    // The old form holds a single TCP address where the new one holds a list, so the address and
    // port are copied into a new object that becomes the list's only item. ListPushLastItem takes
    // over the reference in tcp, so it is not released here.
    case 1: {
        auto* from = static_cast<NdmpTcpAddressV2O*>(old->addr);
        if (!ObjCheckType(from, NDMP_TCP_ADDRESS_V2_MAGIC))
            return 0;
        auto* tcp =
            ObjNew(NdmpTcpAddressO, NDMP_TCP_ADDRESS_MAGIC, NDMP_TCP_ADDRESS_FORMAT, MemGetDefaultPoolId());
        tcp->ipAddr = from->ipAddr;
        tcp->port = from->port;
        ListO* list = ListNewFromPool(NDMP_TCP_ADDRESS_MAGIC, MemGetDefaultPoolId());
        ListPushLastItem(list, &tcp);
        converted.p->addr = list;
        break;
    }
    case 2:
    case 3:
        // For these two types the inner address is the same in both forms and is shared. It needs
        // its own reference, because the old and the new object each release theirs.
        if (old->addr != nullptr)
            ObjIncRefCount(old->addr);
        converted.p->addr = old->addr;
        break;
    default:
        return 0;
    }
    *out = converted.take();
    return 1;
}

/* NdmpChannelAddExtension - add an extension message table once, with its definitions */
int32_t NdmpChannelAddExtension(NdmpChannelO* channel, const NdmpMessageRowT* table,
                                const XdrDefinitionT* definitions) {
    if (!isChannel(channel) || table == nullptr || definitions == nullptr)
        return 0;
    // Tables are told apart by their address, not their content. A table already present counts as
    // success and its definitions are not added again, so callers may repeat the call freely.
    for (ListNodeO* node = channel->extensions->first; node != nullptr; node = node->next)
        if (static_cast<NdmpMessageExtensionO*>(node->item)->table == table)
            return 1;
    auto* extension = ObjNew(NdmpMessageExtensionO, NDMP_MESSAGE_EXTENSION_MAGIC,
                             NDMP_MESSAGE_EXTENSION_FORMAT, MemGetDefaultPoolId());
    extension->table = table;
    ListPushLastItem(channel->extensions, &extension);
    return channel->session != nullptr ? XdrAddDefinitions(channel->session->xdr, definitions) : 0;
}

/* NdmpRemoveExtension - remove the extension of a table; its definitions stay */
int32_t NdmpRemoveExtension(NdmpChannelO* channel, const NdmpMessageRowT* table) {
    if (!isChannel(channel))
        return 0;
    for (ListNodeO* node = channel->extensions->first; node != nullptr; node = node->next) {
        if (static_cast<NdmpMessageExtensionO*>(node->item)->table == table) {
            // The function returns straight after the removal, so the loop does not read next from
            // a removed node.
            ListRemoveItem(node);
            return 1;
        }
    }
    return 0;
}

/* NdmpClientNegotiateExtensions - agree the wanted extension classes with the server */
int32_t NdmpClientNegotiateExtensions(NdmpChannelO* channel, ListO* wanted) {
    int32_t result = 0;
    // Every exit goes through this helper, so each call leaves exactly one trace line with its
    // result.
    auto done = [&](int32_t value) {
        ModuleTrace(480, 0, TRACE_LIBNORMAL, "%s=NdmpClientNegotiateExtensions(%p,%p)",
                    value ? "TRUE" : "FALSE", static_cast<void*>(channel), static_cast<void*>(wanted));
        return value;
    };
    if (!isChannel(channel) || wanted == nullptr || !ObjCheckType(wanted, LIST_MAGIC) || wanted->count < 1)
        return done(result);
    // The version table of these older connections does not cover the extension messages, so they
    // are added before the first one is sent below.
    if (NdmpVersion(channel) < 4) {
        ModuleTrace(481, 0, TRACE_LIBNORMAL, "Add extension msg defs for use on V3 connections");
        NdmpChannelAddExtension(channel, gNdmpV3ExtensionTable, gNdmpV3ExtensionDefinitions);
    }
    ScopedObject<NdmpMessageO> reply;
    if (!NdmpMessageInterchange(reply.out(), channel, NDMP_CONFIG_GET_EXT_LIST, nullptr))
        return done(0);
    auto* list = static_cast<NdmpConfigGetExtListReplyO*>(reply.p->body);
    if (!ObjCheckType(list, NDMP_CONFIG_GET_EXT_LIST_REPLY_MAGIC)) {
        ModuleTrace(482, 1, TRACE_ALWAYS, "NdmpClientNegotiateExtensions: No extended list received");
        return done(0);
    }
    if (reply.p->header->error != 0 || list->error != 0) {
        ModuleTrace(483, 1, TRACE_ALWAYS, "Got error response to NdmpGetExtList (0x%lx:0x%lx)",
                    (unsigned long)reply.p->header->error, (unsigned long)list->error);
        return done(0);
    }
    // Wishes the server cannot meet are removed from the caller's own list, so wanted is both
    // input and output. If the server offers class 5 in versions 1 and 2, a wish for version 2
    // stays and one for version 3 goes; there is no falling back to a lower version. The earlier
    // exits leave the list untouched, so callers must go by the result and not by what the list
    // holds.
    for (ListNodeO* node = wanted->first; node != nullptr;) {
        // The successor is read now because the node may be removed at the end of this pass.
        ListNodeO* next = node->next;
        auto* want = static_cast<NdmpClassVersionO*>(node->item);
        NdmpClassListO* found = nullptr;
        for (ListNodeO* s = list->classList != nullptr ? list->classList->first : nullptr;
             s != nullptr && !found; s = s->next) {
            auto* offered = static_cast<NdmpClassListO*>(s->item);
            ModuleTrace(484, 0, TRACE_LIBNORMAL, "Server has class %lx", (unsigned long)offered->extClassId);
            if (offered->extClassId == want->extClassId)
                found = offered;
        }
        bool versionFound = false;
        for (ListNodeO* v = found != nullptr && found->extVersion != nullptr ? found->extVersion->first
                                                                             : nullptr;
             v != nullptr && !versionFound; v = v->next) {
            uint32_t version = static_cast<NdmpVersionO*>(v->item)->version;
            ModuleTrace(485, 0, TRACE_LIBNORMAL, "Server has class %lx version %ld",
                        (unsigned long)found->extClassId, long(version));
            versionFound = version == want->extVersion;
        }
        if (!versionFound) {
            if (found != nullptr)
                ModuleTrace(486, 0, TRACE_ALWAYS, "Class %lx version %ld is not available",
                            (unsigned long)want->extClassId, long(want->extVersion));
            else
                ModuleTrace(487, 0, TRACE_ALWAYS, "Class %lx is not available",
                            (unsigned long)want->extClassId);
            ListRemoveItem(node);
        }
        node = next;
    }
    // Nothing is left to agree on, so the server is not sent an empty selection.
    if (wanted->count == 0)
        return done(0);
    ScopedObject<NdmpConfigSetExtListRequestO> request(
        ObjNew(NdmpConfigSetExtListRequestO, NDMP_CONFIG_SET_EXT_LIST_REQUEST_MAGIC,
               NDMP_CONFIG_SET_EXT_LIST_REQUEST_FORMAT, MemGetDefaultPoolId()));
    // The request releases selectedExt when it goes away. The extra reference keeps the caller's
    // list alive past that.
    ObjIncRefCount(wanted);
    request.p->selectedExt = wanted;
    ScopedObject<NdmpMessageO> set;
    int32_t headerError = -1, bodyError = -1;
    // The order of these tests matters: each one makes the next read valid, and the assignments
    // record how far things got. A part not reached keeps -1 and shows in the trace as all ones in
    // hexadecimal.
    if (!NdmpMessageInterchange(set.out(), channel, NDMP_CONFIG_SET_EXT_LIST, request.p) ||
        (headerError = set.p->header->error) != 0 || !ObjCheckType(set.p->body, NDMP_GENERIC_REPLY_MAGIC) ||
        (bodyError = static_cast<NdmpGenericReplyO*>(set.p->body)->error) != 0) {
        ModuleTrace(488, 1, TRACE_ALWAYS, "Failed to NdmpSetExtList (0x%lx:0x%lx)",
                    (unsigned long)headerError, (unsigned long)bodyError);
        // A refused selection means that nothing was agreed, so the list is emptied to keep the
        // caller from taking the remaining classes as usable.
        while (wanted->count > 0)
            ListRemoveFirstItem(wanted);
        return done(0);
    }
    ModuleTrace(489, 0, TRACE_LIBNORMAL, "Successfully negotiated %ld extensions", long(wanted->count));
    if (channel->negotiated == nullptr)
        channel->negotiated = ListNewFromPool(NDMP_CLASS_VERSION_MAGIC, MemGetDefaultPoolId());
    // The items are shared between the two lists, not copied. They are appended to what earlier
    // negotiations agreed, so the record grows over the life of the connection.
    for (ListNodeO* node = wanted->first; node != nullptr; node = node->next)
        ListAddLastItem(channel->negotiated, node->item);
    return done(1);
}

/* NdmpClientNegotiatedExtension - whether a class was agreed, and its version */
int32_t NdmpClientNegotiatedExtension(NdmpChannelO* channel, int32_t classId, int32_t* version) {
    int32_t result = 0;
    int32_t found = -1;
    if (isChannel(channel) && channel->negotiated != nullptr)
        for (ListNodeO* node = channel->negotiated->first; node != nullptr && !result; node = node->next) {
            auto* entry = static_cast<NdmpClassVersionO*>(node->item);
            // The stored id is unsigned and is converted to the parameter's type for the
            // comparison. The first entry of the class ends the loop, so with several entries the
            // earliest one's version is reported.
            if (int32_t(entry->extClassId) == classId) {
                result = 1;
                found = int32_t(entry->extVersion);
                // The output is written only on a match; for a class not agreed the caller's
                // variable keeps its value, and only the trace shows -1.
                if (version != nullptr)
                    *version = found;
            }
        }
    ModuleTrace(490, 0, TRACE_LIBNORMAL, "%s=NdmpClientNegotiatedExtension(%p,%ld,%ld)",
                result ? "TRUE" : "FALSE", static_cast<void*>(channel), long(classId), long(found));
    return result;
}

} // extern "C"
