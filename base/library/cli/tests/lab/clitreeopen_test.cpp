// Tree nodes opened through a plug-in on a channel: a process of the test plays the plug-in,
// notes each PLUGIN_DO_ACTION as it arrives and answers as the case asks, so that the request's
// fields, the tree given back or put in the node's place, and the texts of a wrong answer are
// seen as a tool sees them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cliutils.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "privseed.h" /* runProbe */

namespace {

using namespace std::chrono_literals;

// The plug-in process joins under this id and the tool looks it up by the same id, so both sides
// must use this one constant.
constexpr int32_t kPluginId = 44;

// The path of the notes file that both processes append to. The process bodies are lambdas that
// capture nothing, so they find the path here, and it must be set before the first child starts.
std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

// Sets only the type and the name and leaves the integer as ObjCreate made it; the expected notes
// show that as the 0 in "1005020/0".
GuiTreeDataO* data(int32_t type, const char* name) {
    GuiTreeDataO* d = nullptr;
    ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    d->view.value = type;
    d->view.text = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    return d;
}

/* treeOf - a tree of one root of the type with the children named */
TreeO* treeOf(int32_t type, const char* root, const std::vector<const char*>& children) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    void* d = data(type, root);
    TreeNodeO* top = TreePushRootItem(&d, tree);
    for (const char* c : children) {
        // Children get type 9 whatever the root's type is; names() prints no types, so only the
        // texts matter to the checks.
        void* child = data(9, c);
        TreePushItem(&child, top, TREE_LAST_CHILD);
    }
    return tree;
}

/* names - the tree's names in order, children in brackets */
std::string names(TreeNodeO* node) {
    // Siblings are walked in a loop and children by recursion, so a null node gives an empty
    // string. A root "fresh" with children "a" and "b" reads "fresh [a b]".
    std::string out;
    for (; node != nullptr; node = node->next) {
        if (!out.empty())
            out += " ";
        out += static_cast<GuiTreeDataO*>(node->object)->view.text;
        if (node->firstChild != nullptr)
            out += " [" + names(node->firstChild) + "]";
    }
    return out;
}

/* plugin - takes the tool's channel and answers each request: 2 with a fresh tree, 3 with
 * the opened node's new branch, 7 with a tree, then a body of another kind */
int plugin() {
    // The results 80, 81 and 82 tell which step failed: joining, completing the channel or waiting
    // for a request. The test accepts only 0.
    if (!hvtest::JoinAs(kPluginId))
        return 80;
    // Written only after the join, because the test waits for this line before it lets the tool
    // look for the plug-in.
    note("plugin up");
    MsgMessageO* connect = hvtest::AwaitMessage(MSG_CONNECT_MSG, 60s);
    MsgAddressO* channel = nullptr;
    if (connect == nullptr || MsgChannelCompleteInternal(&channel, connect, 1, 1, 1) != 1)
        return 81;
    ObjRelease(&connect);
    // One answer for each of the tool's four calls, in the same order: the new root, the node's
    // branch, then "seven" and "no tree". The 0 is never sent; it selects the body of another
    // kind.
    for (int32_t answer : {2, 3, 7, 0}) {
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 60, 0);
        MsgMessageO* m = nullptr;
        bool got = MsgWaitMessageWithTimeout(&m, channel, PLUGIN_DO_ACTION_MSG, limit) == 1 && m != nullptr;
        ObjRelease(&limit);
        if (!got)
            return 82;
        auto* action = static_cast<PluginDoActionO*>(m->body);
        auto* node = static_cast<GuiTreeDataO*>(action->node);
        auto* path = static_cast<ListO*>(action->path);
        // Stays 0 when the request carries no list, so a missing path and an empty one are noted
        // alike.
        int path_length = 0;
        for (ListNodeO* n = ObjCheckType(path, LIST_MAGIC) ? path->first : nullptr; n != nullptr; n = n->next)
            ++path_length;
        // Noted before the answer is sent, so the request is on record even when the tool rejects
        // what comes back.
        note("got action " + std::to_string(action->action) + " plugin " + std::to_string(action->method) +
             " pit " + std::to_string(action->pitVersion) + " qualifier " +
             (ObjCheckType(action->qualifier, OBJ_STRING_MAGIC) ? ObjGetString(action->qualifier) : "none") +
             " path " + std::to_string(path_length) + " node " +
             (ObjCheckType(node, GUI_TREE_DATA_MAGIC)
                  ? std::to_string(node->view.value) + "/" + std::to_string(node->integer)
                  : "none") +
             " flag " + std::to_string(action->flag));
        if (answer == 0) {
            // The message type is the one the tool waits for and only the body is wrong, so the
            // tool fails on the content and not by running out of time.
            ObjIntegerO* other = ObjIntegerNew(1);
            MsgSendObject(channel, PLUGIN_UPDATE_TREE_MSG, other);
            ObjRelease(&other);
        } else {
            PluginUpdateTreeO* update = nullptr;
            ObjCreate(&update, PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                      MemGetDefaultPoolId());
            // For 7 the message still holds a well-formed tree, so the action number is the only
            // thing wrong with that answer.
            update->action = answer;
            update->tree =
                answer == 2 ? treeOf(9, "fresh", {"a", "b"}) : treeOf(1005020, "LIB opened", {"drive 1"});
            MsgSendObject(channel, PLUGIN_UPDATE_TREE_MSG, update);
            ObjRelease(&update);
        }
        ObjRelease(&m);
    }
    // Keeps this end open until the tool closes its own, for at most 30 seconds; the result is the
    // same whether or not the message comes.
    MsgMessageO* down = hvtest::AwaitMessage(MSG_CHANNEL_DOWN_MSG, 30s);
    ObjRelease(&down);
    MsgChannelClose(&channel);
    ProcCleanup(0);
    return 0;
}

TEST(CliTreeOpen, TheRequestCarriesTheNodesActionAndTheAnswerTakesTheNodesPlace) {
    hvtest::Machine machine;
    gNotes = machine.home.file("notes");
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    int peer = hvtest::StartChild([] { return plugin(); });
    ASSERT_TRUE(hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gNotes, "plugin up").empty(); }, 30s));
    ASSERT_EQ(hvtest::runProbe(
                  "Cli tool",
                  [] {
                      MsgAddressO* to = hvtest::LocalProcess(kPluginId);
                      MsgAddressO* channel = nullptr;
                      if (MsgChannelOpenInternal(&channel, to, nullptr, nullptr, 1, 1, 1) != 1)
                          return 1;
                      ObjRelease(&to);
                      // The same name picks the cache directory and goes into each open call,
                      // which is how the 1234 written below comes back as "pit 1234" in the
                      // requests.
                      const char* server = SysLocalMachineName();
                      /* the version of the plug-in table this machine holds for the server */
                      const std::string cache = std::string(getenv("HVHOME")) + "/gui/CachedPits/" + server;
                      std::filesystem::create_directories(cache);
                      hvtest::WriteFile(cache + "/TimeStamp", "1234\n");
                      /* the root: a new tree */
                      TreeO* fresh = nullptr;
                      ObjStringO* qualifier = ObjStringNew("q");
                      // No node is given, yet the expected request holds one of type 1 with
                      // integer 4 and an empty path. This is the only call with a qualifier; the
                      // later ones are expected to show "none".
                      int32_t ok = CliTreeOpenNodeWithQualifier(&fresh, server, channel, nullptr,
                                                                CLI_MEDIA_TREE_PLUGIN, qualifier);
                      ObjRelease(&qualifier);
                      // The null check lets a failed open show up as a note with 0 and no names
                      // instead of ending the probe.
                      note("root " + std::to_string(ok) + " " +
                           (fresh != nullptr ? names(fresh->first) : ""));
                      ObjRelease(&fresh);
                      /* a node of a tree the caller holds: its branch is replaced */
                      TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
                      void* d = data(1, "srv");
                      TreeNodeO* top = TreePushRootItem(&d, tree);
                      void* l = data(1005020, "LIB");
                      TreeNodeO* library = TreePushItem(&l, top, TREE_LAST_CHILD);
                      // A child that must vanish: if the branch were added to and not replaced,
                      // "old slot" would still stand in the names noted below.
                      void* old = data(1005140, "old slot");
                      TreePushItem(&old, library, TREE_LAST_CHILD);
                      // The library node is passed again in the loop below, so it has to outlive
                      // this replacement; the later requests are expected to show its type 1005020
                      // still.
                      ok = CliTreeOpenNode(&tree, server, channel, library, CLI_DEVICE_TREE_PLUGIN);
                      note("node " + std::to_string(ok) + " " + names(tree->first));
                      /* answers that are no tree */
                      for (const char* label : {"seven", "no tree"}) {
                          // Captured anew around each call, so each note holds only the text of
                          // its own failure.
                          testing::internal::CaptureStderr();
                          ok = CliTreeOpenNode(&tree, server, channel, library, CLI_DEVICE_TREE_PLUGIN);
                          std::string err = testing::internal::GetCapturedStderr();
                          // Cuts the final line feed so that the note stays on one line. With no
                          // text at all, size() - 1 wraps to the largest value and substr gives an
                          // empty string.
                          note(std::string(label) + " " + std::to_string(ok) + " " +
                               err.substr(0, err.size() - 1) + " " + names(tree->first));
                      }
                      ObjRelease(&tree);
                      // Closing here is what ends the plug-in's wait for the channel to go down.
                      MsgChannelClose(&channel);
                      return 0;
                  },
                  "clitool.log"),
              0);
    // Exit 0 also shows that all four requests arrived, since a missing one ends the plug-in with
    // 82.
    EXPECT_EQ(hvtest::WaitExit(peer, 60s), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "got "),
              (std::vector<std::string>{
                  "got action 50 plugin 1000020 pit 1234 qualifier q path 0 node 1/4 flag 0",
                  "got action 55 plugin 1000005 pit 1234 qualifier none path 2 node 1005020/0 flag 0",
                  "got action 55 plugin 1000005 pit 1234 qualifier none path 2 node 1005020/0 flag 0",
                  "got action 55 plugin 1000005 pit 1234 qualifier none path 2 node 1005020/0 flag 0",
              }));
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "root "), std::vector<std::string>{"root 1 fresh [a b]"});
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "node "),
              std::vector<std::string>{"node 1 srv [LIB opened [drive 1]]"});
    // The 7 in the text is the answer's action number; the result is 0 and the tree reads as it
    // did after the successful open.
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "seven "),
              std::vector<std::string>{"seven 0 Unexpected response (7) srv [LIB opened [drive 1]]"});
    // Here the number is 55, the action of the request, as the answer's body has no action to
    // report.
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "no tree "),
              std::vector<std::string>{"no tree 0 Failed to obtain tree (55) srv [LIB opened [drive 1]]"});
    machine.Shutdown();
}

} // namespace
