/*
 * NAME
 *      statservers - the statistics directory and the registered servers of regservers.bin
 *
 * DESCRIPTION
 *      The list in memory is the truth while the daemon runs; the file follows it after
 *      every change. The file is one object stream without a head (the form that
 *      ObjReconstructFromFile reads), written through the core file streams' safe rewrite.
 */
#include "statservers.h"

#include <string.h>
#include <sys/stat.h>

#include <vector>

#include "auditor/audevent.h"
#include "core/filestream.h"
#include "core/filesys.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "statblocks.h"

HV_TRACE_MODULE("HVSTATMG")

using hv::ScopedObject;

namespace {

std::string localeText(const char* dflt, int32_t id) {
    hv::PoolString text(LocaleGetString(dflt, id));
    return text.p != nullptr ? text.p : dflt;
}

std::string gDirectory;
ListO* gServers = nullptr;

std::string serversPath() {
    return gDirectory + "/regservers.bin";
}

} // namespace

/* StatSetDirectory - the statistics directory every path is made from */
void StatSetDirectory(const std::string& path) {
    gDirectory = path;
    while (gDirectory.size() > 1 && gDirectory.back() == '/')
        gDirectory.pop_back();
}

/* StatDirectory - the statistics directory */
const std::string& StatDirectory() {
    return gDirectory;
}

/* StatIsLeafName - whether the name can stand as one file name in a directory */
bool StatIsLeafName(const char* name) {
    if (name == nullptr || *name == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    return strpbrk(name, "/\\") == nullptr;
}

/* StatWriteFileSafely - the bytes become the file through the safe rewrite */
bool StatWriteFileSafely(const std::string& path, const void* bytes, size_t size) {
    ScopedObject<FileStreamO> stream;
    if (!FileStreamOpen(stream.out(), path.c_str(), FILE_MODE_UPDATE_CREATE | FILE_MODE_BINARY))
        return false;
    bool committed = false;
    if (FileStreamStartRewrite(stream.p)) {
        if (size == 0 || FileStreamWrite(stream.p, bytes, int32_t(size)))
            committed = FileStreamCloseOutput(stream.p) == 1;
        else
            FileStreamCancelRewrite(stream.p);
    }
    FileStreamO* open = stream.take();
    FileStreamClose(&open);
    return committed;
}

/* StatSaveServers - regservers.bin rewritten from the list in memory */
bool StatSaveServers() {
    int32_t size = gServers != nullptr ? ObjSerializedSize(gServers) : 0;
    std::vector<unsigned char> bytes(size > 0 ? size_t(size) : 0);
    if (size <= 0 || ObjSerializeToMemorySized(gServers, bytes.data(), size) != size ||
        !StatWriteFileSafely(serversPath(), bytes.data(), bytes.size())) {
        ModuleTrace(40, 1, TRACE_ALWAYS, "Failed to serialize servers list");
        return false;
    }
    return true;
}

/* StatLoadServers - the list from regservers.bin, or a new empty one written at once */
bool StatLoadServers() {
    ObjRelease(&gServers);
    void* loaded = nullptr;
    struct stat info;
    if (stat(serversPath().c_str(), &info) == 0 &&
        ObjReconstructFromFile(&loaded, serversPath().c_str()) == 1 && ObjCheckType(loaded, LIST_MAGIC)) {
        gServers = static_cast<ListO*>(loaded);
        /* Only entries of the right kind stay: a damaged entry cannot be served. */
        for (ListNodeO* node = gServers->first; node != nullptr;) {
            ListNodeO* next = node->next;
            auto* server = static_cast<StatRegServerO*>(node->item);
            if (!ObjCheckType(server, STAT_REG_SERVER_MAGIC) || server->server == nullptr) {
                ListRemoveItem(node);
            } else {
                server->transmitting = 0;
                if (!ObjCheckType(server->unsent, LIST_MAGIC)) {
                    ObjRelease(&server->unsent);
                    ListCreateFromPool(&server->unsent, OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
                }
            }
            node = next;
        }
        ModuleTrace(41, 0, TRACE_NORMAL, "Loaded %ld registered servers", long(gServers->count));
        return true;
    }
    ObjRelease(&loaded);
    if (!ListCreateFromPool(&gServers, STAT_REG_SERVER_MAGIC, MemGetDefaultPoolId()))
        return false;
    return StatSaveServers();
}

/* StatServers - the registered servers */
ListO* StatServers() {
    return gServers;
}

/* StatFindServer - the entry of the server, names compared without case; null when none */
StatRegServerO* StatFindServer(const char* name) {
    if (gServers == nullptr || name == nullptr)
        return nullptr;
    for (ListNodeO* node = gServers->first; node != nullptr; node = node->next) {
        auto* server = static_cast<StatRegServerO*>(node->item);
        if (StrCompareNoCase(server->server, name) == 0)
            return server;
    }
    return nullptr;
}

/* StatAppendServer - a new entry: empty unsent list, heard of now, no transmission */
StatRegServerO* StatAppendServer(const char* name) {
    ScopedObject<StatRegServerO> server;
    if (gServers == nullptr || !ObjCreate(server.out(), StatRegServerO, STAT_REG_SERVER_MAGIC,
                                          STAT_REG_SERVER_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    server.p->server = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    server.p->lastHeard = int32_t(TimeNow());
    if (!ListCreateFromPool(&server.p->unsent, OBJ_INTEGER_MAGIC, MemGetDefaultPoolId()) ||
        ListAddLastItem(gServers, server.p) != 1)
        return nullptr;
    return server.p; /* the list holds its reference */
}

/* StatRemoveServer - the entry leaves the list (and is released) */
void StatRemoveServer(StatRegServerO* server) {
    if (gServers == nullptr)
        return;
    for (ListNodeO* node = gServers->first; node != nullptr; node = node->next)
        if (node->item == server) {
            ListRemoveItem(node);
            return;
        }
}

/* StatDeregisterVanishedServers - every server not heard of for more than the threshold, and
 * not in a transfer, releases its blocks and leaves the list; "Lost Server" is raised for each */
void StatDeregisterVanishedServers(int32_t hours, int64_t now) {
    const int64_t limit = int64_t(hours) * 3600;
    bool any = false;
    for (ListNodeO* node = gServers != nullptr ? gServers->first : nullptr; node != nullptr;) {
        ListNodeO* next = node->next;
        auto* server = static_cast<StatRegServerO*>(node->item);
        if (!server->transmitting && now - int64_t(server->lastHeard) > limit) {
            for (ListNodeO* b = server->unsent->first; b != nullptr; b = b->next)
                StatReleaseBlock(ObjGetInteger(b->item));
            std::string text =
                localeText("Server '", 3494) + server->server +
                localeText("has not requested stats for ", 3495) + std::to_string(hours) +
                localeText(" hours. The server has been de-registered and information will not be "
                           "held for it unless it re-registers.",
                           3496);
            ModuleTrace(42, 1, TRACE_ALWAYS, "De-registered server '%s'", server->server);
            AudEventMsgO* event = nullptr;
            if (AudCreateEventMsg(&event, text.c_str()) == 1) {
                AudRaiseEventVa("Lost Server", "Stats Collection", 1, 0, nullptr, event, nullptr);
                ObjRelease(&event);
            }
            ListRemoveItem(node);
            any = true;
        }
        node = next;
    }
    if (any)
        StatSaveServers();
}

/* StatServersRelease - the list goes */
void StatServersRelease() {
    ObjRelease(&gServers);
}
