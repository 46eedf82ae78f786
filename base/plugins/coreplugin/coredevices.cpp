/*
 * NAME
 *      coredevices - device pictures and device templates for the GUI's device screens
 *
 * SYNOPSIS
 *      int32_t CoreGetDevicePictureHandler(MsgMessageO* message, void* cookie);
 *      int32_t CoreGetDeviceTemplatesHandler(MsgMessageO* message, void* cookie);
 *      int32_t CorePlgGetFullDeviceTemplate(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      A picture (2134) is a file under the home named by a list of path components; its
 *      bytes go back whole as BITMAP_FILE (2135). The templates of a device (2130) are those
 *      of its device type, the configured one, else the best match on vendor and product,
 *      else the default marked selected (2131); a full template (2132) is one template with
 *      everything it inherits (2133). Answers go to the GUI address.
 *
 *      Components come from the GUI and are taken as leaf names only: none may be empty,
 *      ".", ".." or hold a "/". A picture is opened one component at a time from the home
 *      directory without following a link at any step; a template path must start with the
 *      templates directory "devices" and no component of it may be a link. Anything else
 *      gets the error text, and nothing is opened.
 *
 *      KIND          FORMAT   BODY
 *      BITMAP_FILE   o;d;     the component list, the picture's bytes
 *
 * DIAGNOSTICS
 *      Traced under "COREPLG".
 */
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "coreplg.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/stnz.h"
#include "core/stnzlist.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "mediamanager/mediamgr.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "plugin/plgdevices.h"
#include "plugin/plggui.h"
#include "plugin/plgpackage.h"
#include "plugin/plgpath.h"

HV_TRACE_MODULE("COREPLG")

namespace {

/* The identification record of a device descriptor, as far as read here. */
struct IdentificationO {
    void* options;
    char* path;
    char* vendor;
    char* product;
};

/* leafNames - the list's components, when every one is an OBJ_STRING leaf name */
bool leafNames(void* body, std::vector<std::string>* out) {
    if (!ObjCheckType(body, LIST_MAGIC) || static_cast<ListO*>(body)->first == nullptr)
        return false;
    for (ListNodeO* n = static_cast<ListO*>(body)->first; n != nullptr; n = n->next) {
        const char* name = ObjCheckType(n->item, OBJ_STRING_MAGIC) ? ObjGetString(n->item) : nullptr;
        if (name == nullptr || !PlgInstallLeafNameIsSafe(name) || strchr(name, '/') != nullptr)
            return false;
        out->push_back(name);
    }
    return true;
}

/* readPicture - the file's bytes, opened one component at a time from the home without
 * following links, read in one read that delivers every byte */
bool readPicture(const std::vector<std::string>& parts, std::string* bytes) {
    std::string home = hv::HomeDir();
    int dir = home.empty() ? -1 : open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; dir >= 0 && i + 1 < parts.size(); i++) {
        int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        dir = next;
    }
    int fd = dir >= 0 ? openat(dir, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (dir >= 0)
        close(dir);
    struct stat st {};
    bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        bytes->resize(size_t(st.st_size));
        ok = read(fd, bytes->data(), bytes->size()) == ssize_t(bytes->size());
    }
    if (fd >= 0)
        close(fd);
    return ok;
}

/* templatePathIsSafe - leaf names under the templates directory, no link on the way */
bool templatePathIsSafe(void* body) {
    std::vector<std::string> parts;
    if (!leafNames(body, &parts) || parts.size() < 2 || parts[0] != "devices")
        return false;
    std::string path = hv::HomeDir();
    for (const std::string& part : parts) {
        path += "/" + part;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
            return false;
    }
    return true;
}

/* selectTemplate - the configured template, else the best match, else the default, marked */
void selectTemplate(ListO* templates, DevMgrDevFdO* device) {
    auto* identification = static_cast<IdentificationO*>(device->oDeviceFd);
    const char* format = identification != nullptr && ObjCheck(identification)
                             ? ObjGetFormat(ObjGetTemplateFromObject(identification))
                             : nullptr;
    if (device->lType < 1 || device->lType > 8 || format == nullptr || strncmp(format, "o;s;s;s;", 8) != 0 ||
        identification->vendor == nullptr || identification->product == nullptr) {
        ModuleTrace(300, 0, TRACE_NORMAL, "Nothing is selected");
        return;
    }
    char *altVendor = nullptr, *altProduct = nullptr;
    bool library = device->lType == 5 || device->lType == 7 || device->lType == 8;
    if (!library) {
        DevicesGetAltVendor(&altVendor, device);
        DevicesGetAltProduct(&altProduct, device);
    }
    char* configured = nullptr;
    hv::ScopedObject<ListO> configuredList;
    const char* typeName = DevicesTypeString(device->lType);
    if (typeName != nullptr &&
        StnzListGetValueList(configuredList.out(), device->oOptions, nullptr, "TEMPLATES", typeName) &&
        configuredList.p != nullptr)
        configured = PathRelativeFromValueList(configuredList.p);
    GuiTemplateItemO *match = nullptr, *dflt = nullptr, *selected = nullptr;
    DevicesGetMatchAlt(&match, &dflt, &selected, templates, identification->vendor, identification->product,
                       altVendor, altProduct, configured);
    if (selected != nullptr) {
        ModuleTrace(301, 0, TRACE_NORMAL, "Selected is selected");
        selected->flag = 1;
    } else if (match != nullptr) {
        ModuleTrace(302, 0, TRACE_NORMAL, "Match is selected");
        match->flag = 1;
    } else if (dflt != nullptr) {
        ModuleTrace(303, 0, TRACE_NORMAL, "Default is selected");
        dflt->flag = 1;
    } else {
        ModuleTrace(300, 0, TRACE_NORMAL, "Nothing is selected");
    }
    MemFree(&altVendor);
    MemFree(&altProduct);
    MemFree(&configured);
    ModuleTrace(304, 0, TRACE_NORMAL, "Done");
}

int32_t sendToGui(int32_t type, void* body) {
    CoreState& s = CoreGlobal();
    return s.gui != nullptr ? MsgSendObject(s.gui, type, body) : 0;
}

} // namespace

extern "C" {

int32_t CoreGetDevicePictureHandler(MsgMessageO* message, void*) {
    std::vector<std::string> parts;
    std::string bytes;
    BitmapFileO* bitmap = nullptr;
    if (!leafNames(message->body, &parts) || !readPicture(parts, &bytes) ||
        !ObjCreate(&bitmap, BitmapFileO, BITMAP_FILE_MAGIC, BITMAP_FILE_FORMAT, MemGetDefaultPoolId())) {
        CoreSendErrorToGui(CoreText("Failed to get device picture from server", 2520));
        return eMsgWaitResultHandled;
    }
    hv::ScopedObject<BitmapFileO> answer(bitmap);
    ObjIncRefCount(message->body);
    answer.p->path = static_cast<ListO*>(message->body);
    if (!bytes.empty()) {
        answer.p->data.data = MemAllocateFromPool(int64_t(bytes.size()), MemGetDefaultPoolId());
        if (answer.p->data.data == nullptr) {
            CoreSendErrorToGui(CoreText("Failed to get device picture from server", 2520));
            return eMsgWaitResultHandled;
        }
        memcpy(answer.p->data.data, bytes.data(), bytes.size());
        answer.p->data.size = int32_t(bytes.size());
    }
    sendToGui(CORE_PLG_DEVICE_PICTURE_MSG, answer.p);
    return eMsgWaitResultHandled;
}

int32_t CoreGetDeviceTemplatesHandler(MsgMessageO* message, void*) {
    auto* node = static_cast<GuiTreeDataO*>(message->body);
    auto* device =
        ObjCheckType(node, GUI_TREE_DATA_MAGIC) ? static_cast<DevMgrDevFdO*>(node->object2) : nullptr;
    hv::ScopedObject<ListO> templates;
    if (!ObjCheckType(device, DEVMGR_DEVFD_MAGIC) || !DevicesGetTemplates(templates.out(), device->lType) ||
        templates.p == nullptr) {
        CoreSendErrorToGui(CoreText("Failed to get device details", 2521));
        return eMsgWaitResultHandled;
    }
    selectTemplate(templates.p, device);
    sendToGui(CORE_PLG_DEVICE_TEMPLATES_MSG, templates.p);
    return eMsgWaitResultHandled;
}

int32_t CorePlgGetFullDeviceTemplate(MsgMessageO* message, void*) {
    ModuleTrace(310, 0, TRACE_NORMAL, "CorePlgGetFullDeviceTemplate - enter");
    hv::ScopedObject<ListO> full;
    if (!templatePathIsSafe(message->body) ||
        !DeviceGetFullTemplate(full.out(), static_cast<ListO*>(message->body)) || full.p == nullptr)
        CoreSendErrorToGui(CoreText("Failed to get full device details", 2522));
    else
        sendToGui(CORE_PLG_FULL_DEVICE_TEMPLATE_MSG, full.p);
    ModuleTrace(311, 0, TRACE_NORMAL, "CorePlgGetFullDeviceTemplate - leave");
    return eMsgWaitResultHandled;
}
}
