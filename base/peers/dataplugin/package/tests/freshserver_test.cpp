// A new server made the way ./run.sh makes one (scripts/machine-defaults.sh and then
// scripts/install-plugins.sh on the home, as operatorroad::ServerDefaults runs them), with
// nothing written by the test: the installed-software register lists the data plug-in's
// package, its plug-in information table holds the plug-in, and, once the machine runs, the
// server's own core plug-in, asked as the backup screen asks it through the GUI foreman and the
// GUI proxy, lists the server as its client and our data plug-in on it. A second run of the
// install keeps the package it finds installed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "guiscript.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "operatorroad.h"
#include "pitseed.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"

namespace {

using namespace std::chrono_literals;

std::string text(const char* t) {
    return t != nullptr ? t : "";
}

/* nodes - "NAME/TYPE" of each node of the chain and, indented below it, of its children */
std::string nodes(TreeNodeO* node, const std::string& indent = "") {
    std::string out;
    for (; node != nullptr; node = node->next) {
        auto* data = static_cast<GuiTreeDataO*>(node->object);
        out += " " + indent + text(data->view.text) + "/" + std::to_string(data->view.value);
        out += nodes(node->firstChild, indent + "-");
    }
    return out;
}

/* noteTree - "TAG TYPE" and the nodes of a tree update, or the text of an error; the plug-in
   table the plug-in sends ahead of its answer and its progress are not noted */
std::function<void(int32_t, void*, int64_t)> noteTree(const std::string& notes, const std::string& tag) {
    return [notes, tag](int32_t type, void* body, int64_t) {
        if (type == PLUGIN_PROGRESS_MSG || type == PLUGIN_UPDATE_PIT_MSG)
            return;
        std::string line = tag + " " + std::to_string(type);
        if (ObjCheckType(body, OBJ_STRING_MAGIC))
            line += " " + text(ObjGetString(body));
        else if (auto* update = static_cast<PluginUpdateTreeO*>(body);
                 ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC))
            line += nodes(update->tree != nullptr ? update->tree->first : nullptr);
        hvtest::AppendLine(notes, line);
    };
}

/* action - a PLUGIN_DO_ACTION of the action number, on the client node of the name when one is given */
std::function<void*(void*)> action(int32_t number, const std::string& client = "") {
    return [number, client](void*) -> void* {
        PluginDoActionO* body = nullptr;
        ObjCreate(&body, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                  MemGetDefaultPoolId());
        body->action = number;
        if (!client.empty()) {
            GuiTreeDataO* node = nullptr;
            ObjCreate(&node, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
            node->view.value = 2;
            node->view.text = StrDuplicateIntoPool(client.c_str(), MemGetDefaultPoolId());
            body->node = node;
        }
        return body;
    };
}

TEST(AFreshServer, ListsItselfAsItsOwnClientWithTheDataPluginItsPackageInstalled) {
    hvtest::Machine m;
    const std::string home = m.home.path();
    const std::string defaults = operatorroad::ServerDefaults(m);
    ASSERT_NE(defaults, "") << "the defaults or the install of the packages failed";
    EXPECT_NE(defaults.find("Successfully installed 'Data Plugin'"), std::string::npos) << defaults;

    /* The register, as the package tools list it, and the plug-in table as the library reads it. */
    hvtest::RunResult listed = hvtest::RunProgram(home + "/bin/dropmodule", {"-list"}, {{"HVHOME", home}});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(hvtest::TextLines(listed.out), (std::vector<std::string>{"Data Plugin"})) << listed.out;
    EXPECT_EQ(pitseed::PluginNames(home + "/pit"), (std::vector<std::string>{"Data Plugin"}));

    /* A later run of the install finds the package installed and keeps it. */
    std::string again;
    ASSERT_TRUE(backuproad::InstallPlugins(home, &again)) << again;
    EXPECT_NE(again.find("Keeping the installed package Data Plugin"), std::string::npos) << again;
    EXPECT_EQ(again.find("Successfully installed"), std::string::npos) << again;

    ASSERT_TRUE(m.Start(120s));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::TraceTextIn(home, "hvavp").find("Auditor started OK.") != std::string::npos; },
        60s));

    /* The backup screen's road: the clients of the server (action 2), then the plug-ins of the
       client opened (action 7), asked of the core plug-in as the new auditor's admin. */
    const std::string notes = home + "/core.notes";
    hvtest::WriteFile(notes, "");
    hvtest::GuiScript script = hvtest::GuiScriptFor("Core Plugin", notes, home, "admin", "");
    for (auto [number, client, tag] : {std::tuple{2, "", "clients"}, std::tuple{7, "testhost", "plugins"}}) {
        hvtest::GuiScriptStep step(PLUGIN_DO_ACTION_MSG, action(number, client));
        step.seen = noteTree(notes, tag);
        step.interim = {PLUGIN_PROGRESS_MSG, PLUGIN_UPDATE_PIT_MSG};
        script.steps.push_back(step);
    }
    ASSERT_EQ(hvtest::PlayGuiScript(script, 180), 0)
        << hvtest::ReadFile(notes) << hvtest::TraceTextIn(home, "hvcoreplg");
    EXPECT_EQ(hvtest::LinesStartingWith(notes, "clients "),
              (std::vector<std::string>{"clients 1706 testhost/2"}))
        << hvtest::ReadFile(notes);
    EXPECT_EQ(hvtest::LinesStartingWith(notes, "plugins "),
              (std::vector<std::string>{"plugins 1706 testhost/2 -Data Plugin/1050000"}))
        << hvtest::ReadFile(notes) << hvtest::TraceTextIn(home, "hvcoreplg");
    /* the list the core plug-in read is the one the defaults wrote, untouched */
    EXPECT_EQ(hvtest::ReadFile(home + "/config/clientlist.txt"), "testhost\n");
}

} // namespace
