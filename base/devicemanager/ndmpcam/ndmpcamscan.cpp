/*
 * ndmpcamscan - the device scan over NDMP: every server of ndmp.cfg in turn, its robots
 * and then its tapes (from the server's device lists, or the server stanza's "Arms" and
 * "Tapes" value lists when it has none), each opened as a scan and handed to the caller
 * with the device templates of devices/ndmpdevice.tpl, ndmplibrary.tpl and ndmpdrive.tpl
 * added to its options. A server or device that fails is skipped.
 */
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/stnzlist.h"
#include "core/stnzoption.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "ndmpcamint.h"

// Visits the configured servers one at a time and reports the devices that can be opened on them.
// ScsiScanDevices drops the process's connection, logs in to the next server, collects robot and
// tape names and gives each to scanDevice, which opens a handle, has addTemplates fill its
// options, calls the report function and closes the handle. The steps share the one connection:
// addTemplates questions it about the server, so it has to stay up until the server's last device
// is done.
HV_TRACE_MODULE("CAMNDMP")

using hv::ScopedObject;

namespace {

/* deviceNames - the texts of a name list of the CONFIG device queries */
std::vector<std::string> deviceNames(ListO* names) {
    // The texts are copied, so the result outlives the list they came from. Null items, items of
    // another kind and strings without text are dropped.
    std::vector<std::string> out;
    for (ListNodeO* n = names != nullptr ? names->first : nullptr; n != nullptr; n = n->next) {
        auto* name = static_cast<ObjStringO*>(n->item);
        if (name != nullptr && ObjCheckType(name, OBJ_STRING_MAGIC) && name->text != nullptr)
            out.emplace_back(name->text);
    }
    return out;
}

/* templates - the stanzas of a template file under the home directory (empty when unreadable) */
ListO* templates(const char* leaf) {
    char* home = nullptr;
    ListO* list = nullptr;
    if (PathGetHomeDir(&home) && home != nullptr) {
        std::string path = std::string(home) + "/devices/" + leaf;
        if (!StnzLoadStanzaListFromFile(&list, path.c_str()))
            list = nullptr;
    }
    MemFree(&home);
    // An unreadable file still gives a list, so callers can add stanzas and move items without a
    // null check.
    return list != nullptr ? list : ListNewFromPool(0, MemGetDefaultPoolId());
}

/* setEntry - KEY of the option stanza [CATEGORY:TITLE] of a list, made when missing */
void setEntry(ListO* list, const char* category, const char* title, const char* key, const char* value) {
    for (ListNodeO* n = list->first; n != nullptr; n = n->next) {
        StnzT* s = ObjGetStanza(n->item);
        // Category and title match without regard to case and the first match wins, so a stanza
        // that came from a template is changed in place and not doubled.
        if (s != nullptr && s->category != nullptr && s->title != nullptr &&
            strcasecmp(s->category, category) == 0 && strcasecmp(s->title, title) == 0) {
            StnzSetKeywordFromString(&s, key, value, 1);
            // The keyword call was given the address of s, so the pointer is stored back in the
            // item in case it changed.
            ObjSetStanza(n->item, s);
            return;
        }
    }
    StnzT* s = nullptr;
    StnzCreate(&s, category, title, 1);
    StnzSetKeywordFromString(&s, key, value, 1);
    void* item = ObjStanzaNew(s);
    ListPushLastItem(list, &item);
}

// A nonzero value is written as 1, so a masked bit such as types & NDMP_ADDR_MASK_TCP can be
// passed as it is.
void setFlag(ListO* list, const char* title, int32_t value) {
    setEntry(list, "NDMP", title, "Value", value ? "1" : "0");
}

int32_t serverSetting(NdmpChannelO* channel, const char* key, int32_t dflt) {
    // Starting from the default gives a usable answer even when the lookup leaves the variable
    // alone.
    int32_t value = dflt;
    StnzListGetBoolean(&value, NdmpGetOptions(channel), nullptr, "Mover Server", key, dflt);
    return value != 0;
}

void moveAll(ListO* to, ListO* from) {
    while (from->first != nullptr) {
        void* item = from->first->item;
        // The reference is taken before the node goes, so the item is still held while it is in
        // neither list. Taking the first node each time keeps the order and leaves the source
        // empty.
        ObjIncRefCount(item);
        ListRemoveItem(from->first);
        ListPushLastItem(to, &item);
    }
}

void addTemplates(ScsiFdO* handle, const char* server) {
    NdmpChannelO* channel = NdmpCamChannel();
    ScopedObject<ListO> all(templates("ndmpdevice.tpl"));
    // The stanza is made when the template lacks it, so the options carry the server's name even
    // if the template file could not be read.
    setEntry(all.p, "NDMP", "Name", "value", server);
    // SCSI type 8 is a medium changer and type 1 a tape drive. This mask keeps bit 8 too, so 0x108
    // is not taken as a robot, while the tape test ignores that bit and accepts 0x101. A dumb tape
    // gets the general template alone.
    if ((handle->deviceType & 0x1FF) == 8) {
        ScopedObject<ListO> library(templates("ndmplibrary.tpl"));
        moveAll(all.p, library.p);
    } else if ((handle->deviceType & 0xFF) == 1 && !NdmpTapeIsDumb(channel)) {
        ScopedObject<ListO> drive(templates("ndmpdrive.tpl"));
        int32_t types = 0;
        // When the query fails, the three address flags keep what the drive template says.
        if (NdmpConfigGetConnectionTypes(&types, channel)) {
            setFlag(drive.p, "Does Local", types & NDMP_ADDR_MASK_LOCAL);
            setFlag(drive.p, "Does IPC", types & NDMP_ADDR_MASK_IPC);
            setFlag(drive.p, "Does TCP", types & NDMP_ADDR_MASK_TCP);
        }
        int32_t direct = serverSetting(channel, "Does Direct Backup", 1);
        int32_t restore = serverSetting(channel, "Restore Window", 1);
        setFlag(drive.p, "Does Direct Backup", direct);
        setFlag(drive.p, "Does Direct Restore", restore);
        // With "Restore Window" off this flag is 0, whatever the server's own setting is.
        setFlag(drive.p, "Allow Non-Ndmp Transfers",
                restore ? serverSetting(channel, "Allow NonNdmp Transfers", 0) : 0);
        moveAll(all.p, drive.p);
    }
    if (handle->options == nullptr)
        handle->options = ListNewFromPool(0, MemGetDefaultPoolId());
    moveAll(handle->options, all.p);
}

void scanDevice(const std::string& prefix, const std::string& name, const char* server, ScsiReportT report,
                void* user) {
    std::string address = prefix + ":" + name;
    if (address.size() > 1024)
        return;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Add Device '%s'", address.c_str());
    ScopedObject<ScsiFdO> handle(ScsiCreateFdObject(address.c_str(), nullptr));
    if (handle.p == nullptr || ndmpcam::OpenForScan(handle.p) != 0)
        return;
    addTemplates(handle.p, server);
    // The options are complete by now, and the handle stays open just for the length of this call.
    report(handle.p, user);
    ScsiClose(handle.p);
}

std::vector<std::string> valueList(StnzT* server, const char* key) {
    ScopedObject<ListO> values;
    if (server == nullptr || !StnzGetValueList(server, key, values.out()))
        return {};
    return deviceNames(values.p);
}

} // namespace

extern "C" void ScsiScanDevices(ScsiReportT report, void* user) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ScsiScanDevices(%p, %p)", reinterpret_cast<void*>(report), user);
    if (report == nullptr)
        return;
    ScopedObject<ListO> servers;
    if (!NdmpServerList(servers.out(), "ndmp.cfg") || servers.p == nullptr)
        return;
    for (ListNodeO* n = servers.p->first; n != nullptr; n = n->next) {
        StnzT* stanza = ObjGetStanza(n->item);
        if (stanza == nullptr || stanza->title == nullptr)
            continue;
        std::string server = stanza->title;
        // An open is refused for a server other than the connected one, so a connection left from
        // earlier has to go before the login.
        NdmpCamCloseChannel();
        if (!ndmpcam::Connect(server.c_str()))
            continue;
        NdmpChannelO* channel = NdmpCamChannel();
        std::vector<std::string> arms, tapes;
        ScopedObject<ListO> infos;
        // The stanza's list stands in below version 3 or when the query fails. A query that
        // succeeds with an empty list gives no robots and does not fall back.
        if (NdmpVersion(channel) >= 3 && NdmpConfigGetScsiInfo(infos.out(), channel))
            arms = deviceNames(infos.p);
        else
            arms = valueList(stanza, "Arms");
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Found %ld arms", long(arms.size()));
        ScopedObject<ListO> tapeInfos;
        if (NdmpVersion(channel) >= 3 && NdmpConfigGetTapeInfo(tapeInfos.out(), channel))
            tapes = deviceNames(tapeInfos.p);
        else
            tapes = valueList(stanza, "Tapes");
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Found %ld tapes", long(tapes.size()));
        for (const auto& arm : arms)
            scanDevice("Device " + server, arm, server.c_str(), report, user);
        for (const auto& tape : tapes)
            scanDevice("Tape " + server, tape, server.c_str(), report, user);
        NdmpCamCloseChannel();
    }
}
