/*
 * devicekit - what the device screens' in-process tests share: device node data as the core
 * plug-in sends it (a library whose changer reports its drive count, a drive), trees of them,
 * the GUI's own methods, the requests a screen traced as sent, the texts of the boxes over a
 * shell, a widget's own sensitivity and the media manager's answer to a save.
 */
#ifndef HV_UI_GUI_MOTIF_TESTS_DEVICEKIT_H
#define HV_UI_GUI_MOTIF_TESTS_DEVICEKIT_H

#include <algorithm>
#include <string>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/tree.h"
#include "coretest.h"
#include "gui/guitree.h"
#include "mediamanager/mediamgr.h"
#include "messages/msgdevmgr.h"
#include "plugin/plgpath.h"
#include "replykit.h"

namespace devicekit {

using replykit::Pool;

inline GuiTreeDataO* Data(const char* name, int32_t type, const char* server) {
    GuiTreeDataO* d = nullptr;
    ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    d->view.value = type;
    d->view.text = Pool(name);
    d->server = Pool(server);
    return d;
}

/* Library - a library node's data whose changer reports a drive count, or cannot (-1) */
inline GuiTreeDataO* Library(const char* name, int32_t drives) {
    GuiTreeDataO* d = Data(name, 1005020, "testhost");
    DevMgrDevFdO* fd = nullptr;
    ObjCreate(&fd, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
    fd->lType = 5;
    ChgFdO* changer = nullptr;
    ObjCreate(&changer, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
    changer->bOnline = drives >= 0 ? 1 : 0;
    changer->lDrives = drives >= 0 ? drives : 0;
    fd->oDeviceFd = changer;
    d->object2 = fd;
    return d;
}

inline GuiTreeDataO* Drive(const char* name) {
    return Data(name, 1005111, "testhost");
}

/* Tree - a device tree of the given roots, held by the test */
inline TreeO* Tree(std::initializer_list<GuiTreeDataO*> roots) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    for (auto it = std::rbegin(roots); it != std::rend(roots); ++it) {
        GuiTreeDataO* d = *it;
        TreeAddRootItem(d, tree);
        ObjRelease(&d);
    }
    return tree;
}

inline PitMethodO* GuiMethod(int32_t id) {
    PitMethodO* method = nullptr;
    ObjCreate(&method, PitMethodO, PIT_METHOD_MAGIC, PIT_METHOD_FORMAT, MemGetDefaultPoolId());
    method->methodId = id;
    ObjCreate(&method->address, ProcAddressO, PROC_ADDRESS_MAGIC, PROC_ADDRESS_FORMAT, MemGetDefaultPoolId());
    method->address->serviceName = Pool("GUI");
    return method;
}

/* Requested - how many times a request of the type was traced as sent */
inline int Requested(int32_t type, const char* service) {
    const std::string line = "Request " + std::to_string(type) + " to " + service;
    const auto& lines = hvtest::TracedLines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

inline bool Said(Widget shell, std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    for (std::string said : replykit::Messages(shell)) {
        said.erase(std::remove(said.begin(), said.end(), '\n'), said.end());
        if (said == text)
            return true;
    }
    return false;
}

inline std::string AllSaid(Widget shell) {
    std::string out;
    for (const std::string& s : replykit::Messages(shell))
        out += "[" + s + "] ";
    return out;
}

/* Sensitive - a widget's own sensitivity, whatever its busied shell says */
inline bool Sensitive(Widget w) {
    return w->core.sensitive == True;
}

/* MEDMGR_CONFIG_REPLY "i;s;" */
struct ConfigReply {
    int32_t code;
    char* text;
};

/* Answer - the media manager's answer to a save, handed to a reply routine */
inline void Answer(GuiAsyncCallbackT callback, int32_t type, int32_t code, const char* text) {
    auto* answer =
        static_cast<ConfigReply*>(ObjNewInternal(sizeof(ConfigReply), MEDMGR_CONFIG_REPLY_MAGIC,
                                                 MEDMGR_CONFIG_REPLY_FORMAT, nullptr, MemGetDefaultPoolId()));
    answer->code = code;
    answer->text = Pool(text);
    GuiAsyncRequestO* request = replykit::Request(nullptr, "testhost", nullptr);
    GuiAsyncReturnO* r = replykit::Reply(type, request, answer);
    callback(r);
    ObjRelease(&r);
    ObjRelease(&request);
}

} // namespace devicekit

#endif
