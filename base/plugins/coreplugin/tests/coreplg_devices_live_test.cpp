// Device pictures and device templates as the GUI's device screens ask hvcoreplg for them,
// started by the real process manager for the GUI script client: a picture under the home
// comes back equal under cmp, and components that would leave the home or a link on the way
// get the error text; the template of a device is preselected as its type, vendor, product
// and configured template say.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "mediamanager/mediamgr.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "plugin/plgdevices.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "guiscript.h"

namespace {

using namespace std::chrono_literals;

char* dup(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

ListO* strings(const std::vector<std::string>& parts) {
    ListO* list = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const std::string& p : parts) {
        ObjStringO* s = ObjStringNew(p.c_str());
        ListAddLastItem(list, s);
        ObjRelease(&s);
    }
    return list;
}

std::string joined(ListO* list) {
    std::string out;
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
        out += (out.empty() ? "" : "/") +
               std::string(ObjGetString(n->item) != nullptr ? ObjGetString(n->item) : "");
    return out;
}

struct Device {
    int32_t type;
    std::string vendor, product, identification;
    std::vector<std::string> configured; /* its [TEMPLATES] entry, or none */
};

/* deviceNode - the GUI_TREE_DATA of a device, its DEVMGR_DEVFD attached */
void* deviceNode(const Device& d) {
    DevMgrDevFdO* fd = nullptr;
    ObjCreate(&fd, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
    fd->lType = d.type;
    fd->oOptions = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
    StnzListSetKeywordFromString(fd->oOptions, "Device", "Identification", "String", d.identification.c_str(),
                                 1);
    if (!d.configured.empty()) {
        ListO* path = strings(d.configured);
        StnzListSetKeywordFromValueList(fd->oOptions, nullptr, "TEMPLATES", DevicesTypeString(d.type), path,
                                        1);
        ObjRelease(&path);
    }
    DevDriveFdO* id = nullptr;
    ObjCreate(&id, DevDriveFdO, DRIVE_FD_MAGIC, DRIVE_FD_FORMAT, MemGetDefaultPoolId());
    id->vendor = dup(d.vendor);
    id->product = dup(d.product);
    fd->oDeviceFd = id;
    GuiTreeDataO* node = nullptr;
    ObjCreate(&node, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    node->view.value = 1;
    node->view.text = dup("device");
    node->object2 = fd;
    return node;
}

/* noteAnswer - in the script client: "error TEXT", "picture" with the bytes written to the file,
 * "selected PATH" for a template list (or "selected none"), "full N" for a full template */
std::function<void(int32_t, void*, int64_t)> noteAnswer(const std::string& notes, const std::string& bytes) {
    return [notes, bytes](int32_t type, void* body, int64_t) {
        if (type == PLUGIN_ERROR_MSG) {
            hvtest::AppendLine(
                notes, "error " + std::string(ObjGetString(body) != nullptr ? ObjGetString(body) : ""));
        } else if (type == CORE_PLG_DEVICE_PICTURE_MSG) {
            struct Bitmap {
                ListO* path;
                ObjDataT data;
            }* b = static_cast<Bitmap*>(body);
            hvtest::WriteFile(bytes, std::string(static_cast<char*>(b->data.data), size_t(b->data.size)));
            hvtest::AppendLine(notes, "picture " + joined(b->path));
        } else if (type == CORE_PLG_DEVICE_TEMPLATES_MSG) {
            std::string selected;
            for (ListNodeO* n = static_cast<ListO*>(body)->first; n != nullptr; n = n->next) {
                auto* item = static_cast<GuiTemplateItemO*>(n->item);
                if (item->flag)
                    selected += (selected.empty() ? "" : ",") + joined(item->path);
            }
            hvtest::AppendLine(notes, "selected " + (selected.empty() ? "none" : selected));
        } else if (type == CORE_PLG_FULL_DEVICE_TEMPLATE_MSG) {
            int32_t count = 0;
            ListGetItemCount(static_cast<ListO*>(body), &count);
            hvtest::AppendLine(notes, "full " + std::to_string(count));
        } else {
            hvtest::AppendLine(notes, "other " + std::to_string(type));
        }
    };
}

/* listDevices - action 14 (libraries) or 15 (drives) on the server's devices node */
void* listDevices(int32_t action) {
    PluginDoActionO* body = nullptr;
    ObjCreate(&body, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    body->action = action;
    GuiTreeDataO* node = nullptr;
    ObjCreate(&node, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    node->view.value = 1000050;
    node->view.text = dup("Devices");
    body->node = node;
    return body;
}

/* noteTree - in the script client: "update A" of a tree update, then "root NAME", "driver NAME" and
 * "device NAME" for its nodes; "progress TEXT" for a progress text */
std::function<void(int32_t, void*, int64_t)> noteTree(const std::string& notes) {
    return [notes](int32_t type, void* body, int64_t) {
        if (type == PLUGIN_PROGRESS_MSG) {
            hvtest::AppendLine(
                notes, "progress " + std::string(ObjGetString(body) != nullptr ? ObjGetString(body) : ""));
            return;
        }
        auto* update = static_cast<PluginUpdateTreeO*>(body);
        if (type != PLUGIN_UPDATE_TREE_MSG || !ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC)) {
            hvtest::AppendLine(notes, "other " + std::to_string(type));
            return;
        }
        hvtest::AppendLine(notes, "update " + std::to_string(update->action));
        std::function<void(TreeNodeO*, int)> walk = [&](TreeNodeO* n, int level) {
            for (; n != nullptr; n = n->next) {
                auto* data = static_cast<GuiTreeDataO*>(n->object);
                std::string name = data->view.text != nullptr ? data->view.text : "";
                if (level == 0)
                    hvtest::AppendLine(notes, "root " + name + (n->open ? " open" : ""));
                else if (level == 1)
                    hvtest::AppendLine(notes, "driver " + name);
                else
                    hvtest::AppendLine(notes, "device " + name);
                walk(n->firstChild, level + 1);
            }
        };
        walk(update->tree != nullptr ? update->tree->first : nullptr, 0);
    };
}

class CoreDevices : public ::testing::Test {
protected:
    void SetUp() override { make(""); }
    void make(const std::string& devicePrograms) {
        hvtest::MachineOptions options;
        options.programs = hvtest::LogDaemonPrograms() + devicePrograms +
                           hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg")) +
                           hvtest::GuiProxyStanza();
        options.procmgr = hvtest::LogDaemonStartOfDay(1);
        machine_ = std::make_unique<hvtest::Machine>(options);
        home_ = machine_->home.path();
        hvtest::PrepareLogDaemonHome(home_);
        notes_ = home_ + "/answers.notes";
    }
    void TearDown() override {
        if (machine_ != nullptr)
            machine_->Shutdown();
    }

    /* play - each request's answer noted, in order */
    std::vector<std::string> play(const std::vector<std::pair<int32_t, std::function<void*()>>>& requests,
                                  bool trees = false) {
        hvtest::GuiScript script;
        script.machine = "testhost";
        script.service = "Core Plugin";
        script.notes = home_ + "/gui.notes";
        script.replies = home_;
        for (const auto& [type, make] : requests) {
            auto body = make;
            hvtest::GuiScriptStep step(type, [body](void*) { return body(); });
            step.seen = trees ? noteTree(notes_) : noteAnswer(notes_, home_ + "/got.bin");
            step.interim = {PLUGIN_PROGRESS_MSG};
            script.steps.push_back(step);
        }
        int pid = hvtest::StartChild([script] { return hvtest::RunGuiScript(script); });
        EXPECT_EQ(hvtest::WaitExit(pid, 120s), 0) << hvtest::TraceTextIn(home_, "hvcoreplg");
        return hvtest::LinesStartingWith(notes_, "");
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string home_, notes_;
};

TEST_F(CoreDevices, APictureUnderTheHomeComesBackWholeAndNoOtherPathIsOpened) {
    mkdir((home_ + "/pictures").c_str(), 0755);
    std::string picture;
    for (int i = 0; i < 70000; i++)
        picture += char((i * 131 + 7) % 251);
    hvtest::WriteFile(home_ + "/pictures/drive.xpm", picture);
    hvtest::WriteFile(home_ + "/outside.xpm", "outside the pictures");
    ASSERT_EQ(symlink((home_ + "/outside.xpm").c_str(), (home_ + "/pictures/link.xpm").c_str()), 0);
    ASSERT_EQ(symlink(home_.c_str(), (home_ + "/pictures/up").c_str()), 0);
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    auto picture_of = [](std::vector<std::string> parts) {
        return std::pair<int32_t, std::function<void*()>>{CORE_PLG_GET_DEVICE_PICTURE_MSG,
                                                          [parts] { return strings(parts); }};
    };
    const std::string refused = "error Failed to get device picture from server";
    std::vector<std::string> answers =
        play({picture_of({"pictures", "drive.xpm"}), picture_of({"pictures", "..", "outside.xpm"}),
              picture_of({"pictures/drive.xpm"}), picture_of({"pictures", "link.xpm"}),
              picture_of({"pictures", "up", "outside.xpm"}), picture_of({"pictures", "none.xpm"})});
    EXPECT_EQ(answers, (std::vector<std::string>{"picture pictures/drive.xpm", refused, refused, refused,
                                                 refused, refused}));
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {home_ + "/pictures/drive.xpm", home_ + "/got.bin"}).status,
              0);
}

TEST_F(CoreDevices, TheTemplateOfADeviceIsPreselectedByTypeVendorProductAndConfiguration) {
    auto tpl = [](const char* type, const char* vendor, const char* product) {
        return std::string("[Device]\nType=") + type + "\nVendor=" + vendor + "\nProduct=" + product + "\n\n";
    };
    machine_->home.write("devices/a_hp.tpl", tpl("SCSI Tape", "HP", "Ultrium"));
    machine_->home.write("devices/b_ibm.tpl", tpl("SCSI Tape", "IBM", "ULT3580-TD3"));
    machine_->home.write("devices/c_default.tpl",
                         "[Device]\nType=SCSI Tape\nVendor=Sony\nProduct=x\nDefault=true\n\n");
    machine_->home.write("devices/lib_hp.tpl", tpl("SCSI Library", "HP", "Ultrium"));
    machine_->home.write("devices/lib_ibm.tpl", tpl("SCSI Library", "IBM", "ULT3580-TD3"));
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    const std::string ibm = "IBM     ULT3580-TD3     5AT0";
    auto templates_of = [](Device d) {
        return std::pair<int32_t, std::function<void*()>>{CORE_PLG_GET_DEVICE_TEMPLATES_MSG,
                                                          [d] { return deviceNode(d); }};
    };
    auto full_of = [](std::vector<std::string> parts) {
        return std::pair<int32_t, std::function<void*()>>{CORE_PLG_GET_FULL_DEVICE_TEMPLATE_MSG,
                                                          [parts] { return strings(parts); }};
    };
    ASSERT_EQ(symlink((home_ + "/devices/a_hp.tpl").c_str(), (home_ + "/devices/link.tpl").c_str()), 0);
    std::vector<std::string> answers = play({
        /* a drive: its alternative vendor and product match better */
        templates_of({1, "HP", "Ultrium 3", ibm, {}}),
        /* a library: vendor and product alone */
        templates_of({5, "HP", "Ultrium 3", ibm, {}}),
        /* the configured template wins over a better match */
        templates_of({1, "HP", "Ultrium 3", ibm, {"devices", "a_hp.tpl"}}),
        /* nothing matches: the vendor's default */
        templates_of({1, "Sony", "AIT", "", {}}),
        full_of({"devices", "a_hp.tpl"}),
        full_of({"devices", "..", "config", "a.tpl"}),
        full_of({"devices", "link.tpl"}),
    });
    const std::string refused = "error Failed to get full device details";
    ASSERT_EQ(answers.size(), 7u) << hvtest::TraceTextIn(home_, "hvcoreplg");
    EXPECT_EQ(answers[0], "selected devices/b_ibm.tpl");
    EXPECT_EQ(answers[1], "selected devices/lib_hp.tpl");
    EXPECT_EQ(answers[2], "selected devices/a_hp.tpl");
    EXPECT_EQ(answers[3], "selected devices/c_default.tpl");
    EXPECT_EQ(answers[4].rfind("full ", 0), 0u) << answers[4];
    EXPECT_EQ(answers[5], refused);
    EXPECT_EQ(answers[6], refused);
}

TEST_F(CoreDevices, ADeviceScanSendsOneTreeOfTheProgramsThatAnswerAndNoChangeWithoutDevices) {
    machine_->Shutdown();
    machine_.reset();
    const std::string devmgr = hvtest::BuiltProgram("hvdevmgr");
    make("[Device Manager]\nunix=" + devmgr +
         "\nDevice=true\n\n[Missing Devices]\nunix=bin/not-there.sh\nDevice=true\n\n"
         "[Not A Device]\nunix=bin/not-there.sh\n\n[Second Devices]\nunix=" +
         devmgr + "\nDevice=true\n\n");
    const std::string disk = home_ + "/diskdrive";
    mkdir(disk.c_str(), 0755);
    hvtest::WriteFile(home_ + "/config/diskdevices.cfg", "[Drives]\nLocation=" + disk + "\n\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    auto list = [](int32_t action) {
        return std::pair<int32_t, std::function<void*()>>{PLUGIN_DO_ACTION_MSG,
                                                          [action] { return listDevices(action); }};
    };
    std::vector<std::string> answers = play({list(15), list(14)}, true);
    std::vector<std::string> tree, progress;
    for (const std::string& a : answers)
        (a.rfind("progress ", 0) == 0 ? progress : tree).push_back(a);
    EXPECT_EQ(tree, (std::vector<std::string>{"update 2", "root Devices open", "driver Disk",
                                              "device " + disk, "driver Disk", "device " + disk,
                                              /* no program has a library: no change */
                                              "update 0"}))
        << hvtest::TraceTextIn(home_, "hvcoreplg");
    EXPECT_EQ(progress.size(), 2u) << "each drive found is told as it comes";
    std::string trace = hvtest::TraceTextIn(home_, "hvcoreplg");
    EXPECT_NE(trace.find("Failed to start process ("), std::string::npos);
    EXPECT_NE(trace.find("Tree is empty"), std::string::npos);
}

TEST_F(CoreDevices, AMachineWithoutDeviceProgramsAnswersNoChangeAtOnce) {
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    std::vector<std::string> answers = play({{PLUGIN_DO_ACTION_MSG, [] { return listDevices(15); }}}, true);
    EXPECT_EQ(answers, std::vector<std::string>{"update 0"});
}

} // namespace
