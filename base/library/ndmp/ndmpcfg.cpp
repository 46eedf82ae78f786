/*
 * NAME
 *      ndmpcfg - the NDMP server file (ndmp.cfg) and the versions file (ndmpversions.cfg)
 *
 * DESCRIPTION
 *      ndmp.cfg holds one stanza per server, titled with the server's name and without
 *      category, with "Account" or "Use Default Account"; the stanza "Default Values" holds
 *      the default account and is reserved. The file holds encrypted passwords, so this
 *      module keeps it readable by its owner only (0600).
 *
 *      ndmpversions.cfg recognises a server's make: in the stanza "Version <n>" of the
 *      agreed version, each key names a server type and its values 3 to 9 are prefixes
 *      matched, with case, against host name, host id, OS type, OS version, vendor, product
 *      and revision; an empty pattern matches anything and the first key whose patterns all
 *      match wins. The type's "Data Server" and "Mover Server" stanzas (category = type) are
 *      copied onto the connection without their category.
 *
 * DIAGNOSTICS
 *      Operations return 1 for success and 0 for failure, with trace lines (module NDMP).
 */
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/cfg.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "ndmp/ndmp.h"

HV_TRACE_MODULE("NDMP")

namespace {

using hv::orNull;
using hv::PoolString;
using hv::ScopedObject;

constexpr char kDefaultValues[] = "Default Values";

bool isReserved(const char* title) {
    return title != nullptr && StrCompareNoCase(title, kDefaultValues) == 0;
}

bool isChannel(const void* object) {
    return object != nullptr && ObjCheckType(object, NDMP_CHANNEL_MAGIC);
}

/* ownerOnly - make sure the server file exists and only its owner can read it */
void ownerOnly(const char* file) {
    PoolString path(CfgBuildPath(file));
    if (path.p == nullptr)
        return;
    int fd = open(path.p, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        fchmod(fd, 0600);
        close(fd);
    }
}

/* identity - the connection's string for pattern position n (3 to 9) */
const char* identity(NdmpChannelO* channel, int32_t n) {
    switch (n) {
    case 3:
        return channel->hostName;
    case 4:
        return channel->hostId;
    case 5:
        return channel->osType;
    case 6:
        return channel->osVersion;
    case 7:
        return channel->vendor;
    case 8:
        return channel->product;
    default:
        return channel->revision;
    }
}

bool keyMatches(NdmpChannelO* channel, const StnzKeyT* key) {
    int32_t count = StnzKeyValueCount(key);
    if (count < 3)
        return false;
    for (int32_t n = 3; n <= 9 && n <= count; ++n) {
        const char* pattern = StnzKeyValue(key, n);
        if (pattern == nullptr || *pattern == '\0')
            continue;
        const char* text = identity(channel, n);
        if (text == nullptr || strncmp(text, pattern, strlen(pattern)) != 0)
            return false;
    }
    return true;
}

char* copyString(const char* text) {
    size_t n = strlen(text);
    auto* out = static_cast<char*>(MemAllocateFromPool(int64_t(n) + 1, MemGetDefaultPoolId()));
    memcpy(out, text, n);
    return out;
}

/* attachOptions - copy one option stanza of the type onto the connection, without category */
void attachOptions(NdmpChannelO* channel, ListO* stanzas, const char* type, const char* title) {
    for (ListNodeO* node = stanzas->first; node != nullptr; node = node->next) {
        StnzT* stanza = ObjGetStanza(node->item);
        if (stanza == nullptr || StrCompareNoCase(stanza->category, type) != 0 ||
            StrCompareNoCase(stanza->title, title) != 0)
            continue;
        StnzT* copy = nullptr;
        if (!StnzCopy(&copy, stanza))
            return;
        MemFree(&copy->category);
        ModuleTrace(120, 0, TRACE_LIBNORMAL, "Created '%s:%s'", orNull(copy->category), orNull(copy->title));
        for (int32_t k = 0; k < copy->keyCount; ++k)
            ModuleTrace(121, 0, TRACE_LIBNORMAL, "%s = '%s'", copy->keys[k]->keyword,
                        orNull(StnzKeyValue(copy->keys[k], 1)));
        ObjStanzaO* object = ObjStanzaNew(copy);
        ListPushLastItem(channel->options, &object);
        return;
    }
}

} // namespace

extern "C" {

/* NdmpServerList - the server stanzas of the server file, in file order */
int32_t NdmpServerList(ListO** out, const char* serverFile) {
    if (out == nullptr || serverFile == nullptr || *serverFile == '\0')
        return 0;
    ScopedObject<ListO> all;
    ListO* servers = ListNewFromPool(0, MemGetDefaultPoolId());
    if (CfgGetStanzaList(all.out(), serverFile) && all.p != nullptr) {
        for (ListNodeO* node = all.p->first; node != nullptr; node = node->next) {
            StnzT* stanza = ObjGetStanza(node->item);
            if (stanza == nullptr)
                continue;
            ModuleTrace(100, 0, TRACE_LIBVERBOSE, "Catagory %s Title %s", orNull(stanza->category),
                        orNull(stanza->title));
            StnzKeyT* key = nullptr;
            if (isReserved(stanza->title)) {
                ModuleTrace(101, 0, TRACE_LIBVERBOSE, "Reserved title");
            } else if (stanza->category != nullptr) {
                ModuleTrace(102, 0, TRACE_LIBVERBOSE, "Catagory not allowed");
            } else if (!StnzGetKey(&key, stanza, "Account") &&
                       !StnzGetKey(&key, stanza, "Use Default Account")) {
                ModuleTrace(103, 0, TRACE_LIBVERBOSE, "No Account");
            } else {
                ListAddLastItem(servers, node->item);
            }
        }
    }
    ModuleTrace(104, 0, TRACE_LIBNORMAL, "Found %ld servers", long(servers->count));
    *out = servers;
    return 1;
}

/* NdmpGetServer - the server stanza of a name, compared without case */
int32_t NdmpGetServer(StnzT** out, const char* server, const char* serverFile) {
    if (server == nullptr || *server == '\0')
        return 0;
    ScopedObject<ListO> servers;
    if (!NdmpServerList(servers.out(), serverFile))
        return 0;
    for (ListNodeO* node = servers.p->first; node != nullptr; node = node->next) {
        StnzT* stanza = ObjGetStanza(node->item);
        if (StrCompareNoCase(stanza->title, server) != 0)
            continue;
        return out == nullptr || StnzCopy(out, stanza) ? 1 : 0;
    }
    return 0;
}

/* NdmpAddServer - write a server stanza, replacing one of the same title */
int32_t NdmpAddServer(StnzT* stanza, const char* serverFile) {
    if (stanza == nullptr || serverFile == nullptr || *serverFile == '\0' || isReserved(stanza->title))
        return 0;
    ownerOnly(serverFile);
    return CfgReplaceStanza(stanza, serverFile);
}

/* NdmpRemoveServer - remove a server's stanza */
int32_t NdmpRemoveServer(const char* server, const char* serverFile) {
    if (server == nullptr || *server == '\0' || serverFile == nullptr || isReserved(server))
        return 0;
    ownerOnly(serverFile);
    return CfgRemoveStanza(nullptr, server, serverFile);
}

ListO* NdmpGetOptions(NdmpChannelO* channel) {
    return isChannel(channel) ? channel->options : nullptr;
}

const char* NdmpServerType(NdmpChannelO* channel) {
    return isChannel(channel) ? channel->serverType : nullptr;
}

/* NdmpSetServerType - recognise the server's make and attach its option stanzas */
int32_t NdmpSetServerType(NdmpChannelO* channel, const char* versionsFile, const char* defaultType) {
    if (!isChannel(channel) || channel->version == nullptr)
        return 0;
    ScopedObject<ListO> stanzas;
    if (versionsFile == nullptr || !CfgGetStanzaList(stanzas.out(), versionsFile) || stanzas.p == nullptr)
        return 0;
    std::string title = "Version " + std::to_string(channel->version->version);
    StnzT* versionStanza = nullptr;
    for (ListNodeO* node = stanzas.p->first; node != nullptr && versionStanza == nullptr; node = node->next) {
        StnzT* stanza = ObjGetStanza(node->item);
        if (stanza != nullptr && stanza->category == nullptr &&
            StrCompareNoCase(stanza->title, title.c_str()) == 0)
            versionStanza = stanza;
    }
    if (versionStanza == nullptr)
        return 0;
    ModuleTrace(110, 0, TRACE_LIBNORMAL, "Version %ld has %ld Keys", long(channel->version->version),
                long(versionStanza->keyCount));
    const char* type = defaultType;
    ModuleTrace(111, 0, TRACE_LIBNORMAL, "Default Server Type '%s'", orNull(defaultType));
    for (int32_t k = 0; k < versionStanza->keyCount; ++k) {
        if (keyMatches(channel, versionStanza->keys[k])) {
            type = versionStanza->keys[k]->keyword;
            break;
        }
    }
    if (type == nullptr || *type == '\0')
        return 0;
    ObjRelease(&channel->options);
    MemFree(&channel->serverType);
    channel->options = ListNewFromPool(0, MemGetDefaultPoolId());
    channel->serverType = copyString(type);
    attachOptions(channel, stanzas.p, type, "Data Server");
    attachOptions(channel, stanzas.p, type, "Mover Server");
    return 1;
}

} // extern "C"
