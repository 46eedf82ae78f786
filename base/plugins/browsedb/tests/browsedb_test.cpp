// The backup index browse plug-in as a GUI session drives it: hvbrowsedb started by its task
// lists a node of an index the test wrote (sorted, each name once, "container" where the entry
// has children), refuses a missing index and a path the index no longer holds, offers the
// rename screen the entry's rename type allows, and keeps or removes the rename information as
// the screen comes back. Over the index of a tree that the real job and media managers backed up
// with our data plug-in, a directory lists exactly what find lists in it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "plugin/backindx.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgseltree.h"
#include "servicetask.h"
#include "../../../../tests/e2e/e2emachine.h"

namespace {

using namespace std::chrono_literals;

// The constructor is the whole point of the type: the namespace-scope object below runs
// SeedDriveRole during static initialisation, before main starts and so before a test runs.
struct RoleHook {
    RoleHook() { e2etest::SeedDriveRole(); }
};
RoleHook gRoleHook;

// Gives a message object its own pool copy of the text. Such fields are freed with MemFree, as
// answer does with an edit box, so they must never point into a std::string.
char* dup(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

// Rows are written in order and depth makes the tree: an entry's children follow it one level
// deeper, so inner at 3 right after beta at 2 makes beta a container.
struct Row {
    int32_t depth;
    std::string name;
    int32_t type;
    // Narrowed to a char when written. A higher level lists earlier, whatever the name: late with
    // 5 comes before alpha with 0.
    int32_t sortLevel = 0;
    int32_t rename = -1; /* the entry's own rename type, -1 for none */
};

/* writeIndex - the rows as an index at the path, with the index's default rename type */
bool writeIndex(const std::string& path, const std::vector<Row>& rows, int32_t defaultRename) {
    BackupIndexO* index = nullptr;
    if (BackupIndexCreate(&index, path.c_str(), nullptr, nullptr) != 1)
        return false;
    // A negative value leaves the index without a default type set here; an entry without a type
    // of its own falls back on this default.
    if (defaultRename >= 0)
        BackupIndexSetDefaultRename(index, defaultRename);
    bool ok = true;
    for (const Row& r : rows) {
        // Zeroed anew for each row, so that neither a name nor a rename type carries over from the
        // row before.
        BackupIndexEntry e{};
        e.lDepth = r.depth;
        e.lType = r.type;
        e.lLocalStreamId = 1;
        e.SortLevel = char(r.sortLevel);
        e.pszName = dup(r.name);
        if (r.rename >= 0)
            BackupIndexEntrySetRename(&e, r.rename);
        // The call stands left of the && so that it runs for every row even after one has failed;
        // ok only remembers that some call did.
        ok = BackupIndexAddEntry(index, &e) == 1 && ok;
        BackupIndexEntryRelease(&e);
    }
    // Closed even when an entry failed, and a failing close makes the whole result false, so a
    // test does not go on with a half-written index.
    ok = BackupIndexClose(index) == 1 && ok;
    BackupIndexRelease(&index);
    return ok;
}

/* ---- the GUI's side ---- */

GuiTreeDataO* node(const std::string& name, int32_t type) {
    GuiTreeDataO* data = nullptr;
    ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    // The type is put in view.value because act copies it from there into the action's method.
    data->view.value = type;
    data->view.text = dup(name);
    return data;
}

/* path - the backup node naming the index, then the components below it */
ListO* path(const std::string& index, const std::vector<std::pair<std::string, int32_t>>& below) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    PathComponentO* backup = nullptr;
    PathComponentCreate(&backup, "Backup", PLG_BACKUP_NODE_TYPE);
    BrowseBackupInfoO* info = nullptr;
    ObjCreate(&info, BrowseBackupInfoO, BROWSE_BACKUP_INFO_MAGIC, BROWSE_BACKUP_INFO_FORMAT,
              MemGetDefaultPoolId());
    // This is where a request names its index file. The reference from ObjCreate passes to the
    // component with the assignment below, which is why info is not released here as backup is.
    info->text3 = dup(index);
    backup->object = info;
    ListAddLastItem(list, backup);
    ObjRelease(&backup);
    // With nothing below, the path is the backup node alone, which is how the tests ask for the
    // top level of an index.
    for (const auto& [name, type] : below) {
        PathComponentO* c = nullptr;
        PathComponentCreate(&c, name.c_str(), type);
        ListAddLastItem(list, c);
        ObjRelease(&c);
    }
    return list;
}

// Returns the first message of a wanted type, which the caller must release, or null at the
// deadline. Each receive has a short limit of its own so that the loop comes back to check the
// deadline even when nothing arrives.
MsgMessageO* awaitOneOf(const std::vector<int32_t>& types, std::chrono::seconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 1, 0);
        MsgMessageO* m = nullptr;
        bool got = MsgReceive(&m, limit) && m != nullptr;
        ObjRelease(&limit);
        if (got && std::find(types.begin(), types.end(), MsgType(m)) != types.end())
            return m;
        // Reached with a message of another type, which is dropped for good, or with null when the
        // receive timed out.
        ObjRelease(&m);
    }
    return nullptr;
}

// The message types that count as a reply. describe relies on this list: it names four of them and
// reads whatever is left as a tree update, so a type added here needs a case there.
const std::vector<int32_t> kReplies = {PLUGIN_UPDATE_TREE_MSG, PLUGIN_ERROR_MSG, PLUGIN_DISPLAY_SCREEN_MSG,
                                       PLUGIN_OPTIONS_SCREEN_MSG, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG};

/* describe - a reply as text: "tree A name[:container]...", "error TEXT", "screen TAGS", "options" */
std::string describe(MsgMessageO* m) {
    // A reply that never came becomes text too, so a timeout shows up as a difference in the notes
    // instead of a crash in the child.
    if (m == nullptr)
        return "none";
    switch (MsgType(m)) {
    case PLUGIN_ERROR_MSG:
        return std::string("error ") + (ObjGetString(m->body) != nullptr ? ObjGetString(m->body) : "");
    case PLUGIN_OPTIONS_SCREEN_MSG:
        return "options";
    case PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG:
        return "close";
    case PLUGIN_DISPLAY_SCREEN_MSG: {
        std::string tags;
        auto* screen = static_cast<PlgScreenO*>(m->body);
        // Tries the tags 1 to 7 and writes down those the screen has: a screen with the rename
        // part only gives "12345", one with both parts "1234567".
        for (int32_t tag = 1; tag <= 7; ++tag)
            if (PlgGetScreenTreeItemFromUserTag(screen->tree, tag) != nullptr)
                tags += std::to_string(tag);
        return "screen " + tags + " " + (screen->title != nullptr ? screen->title : "");
    }
    default:
        break;
    }
    auto* update = static_cast<PluginUpdateTreeO*>(m->body);
    std::string said = "tree " + std::to_string(update->action);
    // An update may carry no tree, as the "no change" answer to a cancelled screen does; the text
    // then ends after the action number, "tree 0".
    for (TreeNodeO* n = update->tree != nullptr ? update->tree->first : nullptr; n != nullptr; n = n->next) {
        auto* d = static_cast<GuiTreeDataO*>(n->object);
        said += std::string(" ") + d->view.text + (n->open ? "+" : "");
        // Rename information is shown as {name,location} with "-" for a null part, so a new name
        // alone reads "{renamed,-}" and a node without the information has no braces at all.
        if (auto* r = static_cast<GuiRelocateNodeO*>(d->rename); ObjCheckType(r, GUI_RELOCATE_NODE_MAGIC))
            said += std::string("{") + (r->newName ? r->newName : "-") + "," +
                    (r->newLocation ? r->newLocation : "-") + "}";
        for (TreeNodeO* c = n->firstChild; c != nullptr; c = c->next) {
            auto* cd = static_cast<GuiTreeDataO*>(c->object);
            // Preset to -1 so that a child whose stanza has no "container" value shows as "?" and
            // is told apart from one that says 0. The expected texts hold no "?", so the plug-in
            // has to set the value on every child.
            int32_t container = -1;
            StnzGetBoolean(cd->view.stanza, "container", -1, &container);
            // names takes this text apart again, so the " (", the ", " and the closing bracket
            // must change in both places together.
            said += std::string(c == n->firstChild ? " (" : ", ") + cd->view.text +
                    (container == 1   ? "/"
                     : container == 0 ? ""
                                      : "?");
        }
        if (n->firstChild != nullptr)
            said += ")";
    }
    return said;
}

/* act - one action; its replies described, in order, until the last one an action ends with */
std::string act(MsgAddressO* plugin, int32_t number, ListO* where, GuiTreeDataO* data,
                MsgMessageO** screen = nullptr) {
    PluginDoActionO* action = nullptr;
    ObjCreate(&action, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
              MemGetDefaultPoolId());
    action->action = number;
    action->method = data != nullptr ? data->view.value : 0;
    // The path and the node go to the action without an extra reference, and releasing the action
    // gives them up. Every call therefore needs a newly built path and node.
    action->path = where;
    action->node = data;
    MsgSendObject(plugin, PLUGIN_DO_ACTION_MSG, action);
    ObjRelease(&action);
    std::string said;
    // An options reply announces another one, so the loop reads on after it: action 5 gives
    // "options | tree 2 ...". Any other reply, or a timeout, ends it.
    for (;;) {
        MsgMessageO* m = awaitOneOf(kReplies, 30s);
        said += (said.empty() ? "" : " | ") + describe(m);
        // Worked out before the message is released below.
        bool more = m != nullptr && MsgType(m) == PLUGIN_OPTIONS_SCREEN_MSG;
        // A caller that asked for the screen gets the message with its reference and must release
        // it; otherwise it is released like the other replies.
        if (m != nullptr && MsgType(m) == PLUGIN_DISPLAY_SCREEN_MSG && screen != nullptr)
            *screen = m;
        else
            ObjRelease(&m);
        if (!more)
            return said;
    }
}

/* answer - the screen sent back with the button's tag, the boxes ticked and texts as given */
std::string answer(MsgAddressO* plugin, PlgScreenO* screen, int32_t button, bool renameBox,
                   const char* newName) {
    // The box and the edit field are looked up by tag and skipped when the screen lacks them. The
    // changes are made in the caller's screen, so they are still there when the same screen is
    // sent back again.
    if (ScreenItemO* box = PlgGetScreenTreeItemFromUserTag(screen->tree, 4))
        static_cast<SelectionItemO*>(box->typePart)->selected = renameBox ? 1 : 0;
    if (ScreenItemO* edit = PlgGetScreenTreeItemFromUserTag(screen->tree, 5);
        edit != nullptr && newName != nullptr) {
        auto* part = static_cast<EditBoxO*>(edit->typePart);
        // The old text is freed before its pointer is overwritten. A null newName leaves the field
        // as it is.
        MemFree(&part->text);
        part->text = dup(newName);
    }
    PluginScreenCallbackO* callback = nullptr;
    ObjCreate(&callback, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC, PLUGIN_SCREEN_CALLBACK_FORMAT,
              MemGetDefaultPoolId());
    callback->value = button;
    // The callback shares the screen's tree and gives up a reference when it is released below.
    // Without this increment the caller's screen would lose its tree after the first answer, yet
    // the test sends the same screen three times.
    ObjIncRefCount(screen->tree);
    callback->tree = screen->tree;
    MsgSendObject(plugin, PLUGIN_SCREEN_CALLBACK_MSG, callback);
    ObjRelease(&callback);
    std::string said;
    // A screen sent back is answered by two messages, the close and the tree update, also after a
    // cancel. A missing one is noted as "none" after its wait.
    for (int k = 0; k < 2; ++k) {
        MsgMessageO* m = awaitOneOf(kReplies, 30s);
        said += (k == 0 ? "" : " | ") + describe(m);
        ObjRelease(&m);
    }
    return said;
}

// The path of the file through which the child process reports to the test, as the two share no
// memory after the start. It must be set before StartChild, or the child would write somewhere
// else.
std::string gNotes;
void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

constexpr int32_t kDir = 2, kFile = 3;

TEST(BrowseDb, ListsRefusesAndRenamesAsTheIndexAllows) {
    hvtest::MachineOptions options;
    options.programs = hvtest::ProgramStanza("Database Browser", hvtest::BuiltProgram("hvbrowsedb"));
    hvtest::Machine machine(options);
    const std::string index = machine.home.file("backup.idx");
    // The rows cover one case each: alpha twice for the duplicate name, beta with type 0 to refuse
    // a rename, alpha with type 3 against the default 1, and late with a sort level that beats its
    // name.
    ASSERT_TRUE(writeIndex(index,
                           {{1, "top", kDir},
                            {2, "zeta", kFile},
                            {2, "alpha", kFile, 0, 3},
                            {2, "beta", kDir, 0, 0},
                            {3, "inner", kFile},
                            {2, "alpha", kFile},
                            {2, "late", kFile, 5},
                            {1, "other", kFile}},
                           1));
    gNotes = machine.home.file("notes");
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    std::string missing = machine.home.file("gone.idx");
    std::string home = machine.home.path();
    // The child plays the GUI and makes no expectations itself: it notes what it was told and
    // returns a different number for each step that can fail, so the exit status says where it
    // stopped.
    int gui = hvtest::StartChild([index, missing, home] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "GUI", PROC_TAG_END))
            return 90;
        MsgAddressO* plugin = hvtest::StartService(SysLocalMachineName(), "Database Browser", 1, nullptr);
        if (plugin == nullptr)
            return 91;
        /* Requests go to it once it has its task, as a GUI's go once the plug-in connected. */
        if (!hvtest::WaitFor(
                [&] {
                    return hvtest::TraceTextIn(home, "hvbrowsedb").find("Initializing...") !=
                           std::string::npos;
                },
                30s))
            return 93;
        note("5 " + act(plugin, 5, path(index, {}), node("Backup", PLG_BACKUP_NODE_TYPE)));
        // The prefixes 5, 7 and 6 are the action numbers. Action 7 is expected to bring the node
        // open with its children, action 6 the same node closed and bare.
        note("7 " + act(plugin, 7, path(index, {{"top", kDir}}), node("top", kDir)));
        note("6 " + act(plugin, 6, path(index, {{"top", kDir}}), node("top", kDir)));
        // Three refused requests in a row, followed by others that must be answered, so they also
        // show that an error does not end the session.
        note("missing " + act(plugin, 5, path(missing, {}), node("Backup", PLG_BACKUP_NODE_TYPE)));
        note("gone " +
             act(plugin, 7, path(index, {{"top", kDir}, {"nothere", kDir}}), node("nothere", kDir)));
        // An empty path has no backup node to name an index, which must be told apart from an
        // index file that is gone.
        note("no backup " + act(plugin, 7, ListNewFromPool(0, MemGetDefaultPoolId()), node("x", kDir)));
        // From here the prefixes 0, 1 and 3 are the rename types of the entries; the action is 8
        // each time.
        note("0 " + act(plugin, 8, path(index, {{"top", kDir}, {"beta", kDir}}), node("beta", kDir)));
        /* alpha's own type 3: the rename part only; zeta the index's type 1: both parts. */
        note("1 " + act(plugin, 8, path(index, {{"top", kDir}, {"zeta", kFile}}), node("zeta", kFile)));
        GuiTreeDataO* alpha = node("alpha", kFile);
        // The node already carries a new name, so that the unticked answer below has something to
        // remove.
        GuiRelocateNodeO* old = nullptr;
        ObjCreate(&old, GuiRelocateNodeO, GUI_RELOCATE_NODE_MAGIC, GUI_RELOCATE_NODE_FORMAT,
                  MemGetDefaultPoolId());
        old->newName = dup("old");
        alpha->rename = old;
        MsgMessageO* screen = nullptr;
        note("3 " + act(plugin, 8, path(index, {{"top", kDir}, {"alpha", kFile}}), alpha, &screen));
        if (screen == nullptr)
            return 92;
        note("unticked " + answer(plugin, static_cast<PlgScreenO*>(screen->body), 2, false, nullptr));
        // The answer before closed the screen, so the action is asked again before the next one.
        // Its own prefix keeps these lines out of those read for "3 ".
        note("again3 " +
             act(plugin, 8, path(index, {{"top", kDir}, {"alpha", kFile}}), node("alpha", kFile)));
        note("ticked " + answer(plugin, static_cast<PlgScreenO*>(screen->body), 2, true, "renamed"));
        note("again3 " +
             act(plugin, 8, path(index, {{"top", kDir}, {"alpha", kFile}}), node("alpha", kFile)));
        // Sent with the box ticked and a new name on purpose: the cancel button must win over both
        // and give "tree 0".
        note("cancel " + answer(plugin, static_cast<PlgScreenO*>(screen->body), 3, true, "ignored"));
        note("other " + act(plugin, 99, path(index, {}), node("top", kDir)));
        ObjRelease(&screen);
        ProcKillProcess(plugin, 0);
        ObjRelease(&plugin);
        ProcCleanup(0);
        return 0;
    });
    // The notes are complete only once the child has ended, so its exit is checked before any of
    // them is read.
    ASSERT_EQ(hvtest::WaitExit(gui, 120s), 0) << hvtest::TraceTextIn(machine.home.path(), "");
    // Gives all lines with the prefix, and the whole list is compared, so a missing or a repeated
    // note fails as well.
    auto said = [&](const std::string& prefix) { return hvtest::LinesStartingWith(gNotes, prefix); };
    EXPECT_EQ(said("5 "), std::vector<std::string>{"5 options | tree 2 Backup+ (other, top/)"});
    /* The higher sort key first, then names in byte order; the second alpha is listed once. */
    EXPECT_EQ(said("7 "), std::vector<std::string>{"7 tree 2 top+ (late, alpha, beta/, zeta)"});
    EXPECT_EQ(said("6 "), std::vector<std::string>{"6 tree 2 top"});
    EXPECT_EQ(said("missing "), std::vector<std::string>{"missing error Offline/Missing backup index"});
    EXPECT_EQ(said("gone "), std::vector<std::string>{"gone error Failed to resolve request"});
    EXPECT_EQ(said("no backup "), std::vector<std::string>{"no backup error Missing backup index"});
    EXPECT_EQ(said("0 "), std::vector<std::string>{"0 error Rename not allowed"});
    EXPECT_EQ(said("1 "), std::vector<std::string>{"1 screen 1234567 Restore Rename - zeta"});
    EXPECT_EQ(said("3 "), std::vector<std::string>{"3 screen 12345 Restore Rename - alpha"});
    EXPECT_EQ(said("unticked "), std::vector<std::string>{"unticked close | tree 1 alpha"})
        << "OK with the box unticked removes the rename information";
    EXPECT_EQ(said("ticked "), std::vector<std::string>{"ticked close | tree 1 alpha{renamed,-}"});
    EXPECT_EQ(said("cancel "), std::vector<std::string>{"cancel close | tree 0"});
    EXPECT_EQ(said("other "), std::vector<std::string>{"other error Unsupported action"});
}

/* names - the children of a tree reply, "name/" for a container, sorted */
std::vector<std::string> names(const std::string& said) {
    std::vector<std::string> out;
    size_t open = said.find(" (");
    if (open == std::string::npos)
        return out;
    // Cuts out what stands between the brackets: in "x (a, b/)" open is 1 and the size 9, so 5
    // characters from position 3 give "a, b/". Names in the tested tree must not hold " (" or ",
    // ".
    std::string list = said.substr(open + 2, said.size() - open - 3);
    for (size_t at = 0; at <= list.size();) {
        size_t comma = list.find(", ", at);
        out.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        // After the last name the position goes past the end, which stops the loop; its <= would
        // let the size itself through once more.
        at = comma == std::string::npos ? list.size() + 1 : comma + 2;
    }
    std::sort(out.begin(), out.end());
    return out;
}

/* found - what find lists directly in the directory, sorted; "name/" for a directory that holds
 * anything: a container is an entry with children, so an empty directory is none */
std::vector<std::string> found(const std::string& dir) {
    // The doubled backslash leaves the \n for find to expand. The depth limits leave out the
    // directory itself and everything below its direct entries.
    std::vector<std::string> out = e2etest::Lines(
        hvtest::RunProgram("/usr/bin/find", {dir, "-mindepth", "1", "-maxdepth", "1", "-printf", "%f\\n"})
            .out);
    std::vector<std::string> full =
        e2etest::Lines(hvtest::RunProgram("/usr/bin/find", {dir, "-mindepth", "1", "-maxdepth", "1", "-type",
                                                            "d", "!", "-empty", "-printf", "%f\\n"})
                           .out);
    for (std::string& name : out)
        if (std::find(full.begin(), full.end(), name) != full.end())
            name += "/";
    // Sorted only now because the slash changes the order: "a" comes before "a b", but "a/" after
    // it. names sorts with the slashes on too, so both lists end up alike.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(BrowseDbRoad, ADirectoryOfABackedUpTreeListsWhatFindLists) {
    e2etest::Server server;
    ASSERT_TRUE(server.Seeded());
    const hvtest::TempHome& home = server.home();
    // The stanza is added to the programs already configured, which the backup needs, and before
    // the server starts.
    home.write("config/programs.cfg",
               hvtest::ReadFile(home.file("config/programs.cfg")) +
                   hvtest::ProgramStanza("Database Browser", hvtest::BuiltProgram("hvbrowsedb")));
    const std::string source = home.file("source");
    std::filesystem::create_directories(source + "/a/b/c");
    std::filesystem::create_directories(source + "/empty dir");
    hvtest::WriteFile(source + "/top.txt", "top\n");
    hvtest::WriteFile(source + "/a/one", "x");
    hvtest::WriteFile(source + "/a/b/none", "");
    hvtest::WriteFile(source + "/a/b/c/deep", "z");
    hvtest::WriteFile(source + "/a/with space", "y");
    // A link is an entry without children: find prints its own name and does not count it as a
    // directory, so it must be listed without a slash.
    std::filesystem::create_symlink("../top.txt", source + "/a/link");
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();
    hvtest::RunResult backup = server.Drive({"backup", "Nightly", source});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();
    hvtest::RunResult browse = server.Drive({"browse", "Nightly"});
    std::vector<std::string> at = e2etest::WithPrefix(e2etest::Lines(browse.out), "index ");
    ASSERT_EQ(at.size(), 1u) << browse.out << browse.err;
    // Drops the six characters of "index " and keeps the path.
    const std::string index = at[0].substr(6);
    gNotes = home.file("road.notes");
    std::string dir = home.path();
    int gui = hvtest::StartChild([index, dir] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "GUI", PROC_TAG_END))
            return 90;
        MsgAddressO* plugin = hvtest::StartService(SysLocalMachineName(), "Database Browser", 1, nullptr);
        if (plugin == nullptr)
            return 91;
        if (!hvtest::WaitFor(
                [&] {
                    return hvtest::TraceTextIn(dir, "hvbrowsedb").find("Initializing...") !=
                           std::string::npos;
                },
                30s))
            return 93;
        note("top " + act(plugin, 5, path(index, {}), node("Backup", PLG_BACKUP_NODE_TYPE)));
        /* Type 0 finds an entry of any type. */
        note("a " + act(plugin, 7, path(index, {{"a", 0}}), node("a", 0)));
        note("b " + act(plugin, 7, path(index, {{"a", 0}, {"b", 0}}), node("b", 0)));
        // Has no children to show, so the expected reply is the opened node alone, without
        // brackets.
        note("empty " + act(plugin, 7, path(index, {{"empty dir", 0}}), node("empty dir", 0)));
        ProcKillProcess(plugin, 0);
        ObjRelease(&plugin);
        ProcCleanup(0);
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(gui, 120s), 0) << hvtest::TraceTextIn(dir, "hvbrowsedb");
    // Anything but exactly one line gives "(none)", from which names makes an empty list, so a
    // lost note cannot match a directory that holds something.
    auto said = [&](const std::string& prefix) {
        std::vector<std::string> lines = hvtest::LinesStartingWith(gNotes, prefix);
        return lines.size() == 1 ? lines[0] : std::string("(none)");
    };
    // The top level of the index is compared with the contents of source, not with source itself,
    // which is why the request paths start at "a".
    EXPECT_EQ(names(said("top ")), found(source)) << said("top ");
    EXPECT_EQ(names(said("a ")), found(source + "/a")) << said("a ");
    EXPECT_EQ(names(said("b ")), found(source + "/a/b")) << said("b ");
    EXPECT_EQ(said("empty "), "empty tree 2 empty dir+");
    // Makes sure that find did see the empty directory, and without a slash, so the comparison of
    // the top level really covers that case.
    std::vector<std::string> top = found(source);
    EXPECT_NE(std::find(top.begin(), top.end(), "empty dir"), top.end())
        << "the empty directory, as no container";
}

/* A command-line session: the plug-in says it is ready to its requester, which then opens the
 * channel the session's requests and answers travel on; the channel's loss ends the plug-in. */
TEST(BrowseDb, ACommandLineSessionBrowsesOverTheChannelItsProxyOpens) {
    hvtest::MachineOptions options;
    options.programs = hvtest::ProgramStanza("Database Browser", hvtest::BuiltProgram("hvbrowsedb"));
    hvtest::Machine machine(options);
    const std::string index = machine.home.file("backup.idx");
    ASSERT_TRUE(writeIndex(index, {{1, "top", kDir}, {2, "leaf", kFile}}, 1));
    gNotes = machine.home.file("notes");
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    int proxy = hvtest::StartChild([index] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Cli Proxy of the test", PROC_TAG_END))
            return 90;
        MsgAddressO* plugin = hvtest::StartService(SysLocalMachineName(), "Database Browser", 35, nullptr);
        // The ready message has to come before the channel is opened. When the service did not
        // start there is nothing to wait for, and both failures return 91.
        MsgMessageO* ready = plugin != nullptr ? hvtest::AwaitMessage(CLI_PROCESS_READY_MSG, 30s) : nullptr;
        if (ready == nullptr)
            return 91;
        ObjRelease(&ready);
        MsgAddressO* channel = nullptr;
        if (MsgChannelOpenInternal(&channel, plugin, nullptr, nullptr, 1, 1, 1) != 1 || channel == nullptr)
            return 92;
        // The request goes to the channel instead of the plug-in's own address; act works the same
        // with either.
        note("cli " + act(channel, 7, path(index, {{"top", kDir}}), node("top", kDir)));
        // The plug-in is not killed here as in the other tests: closing the channel alone has to
        // end it, and the last expectation looks for that.
        MsgChannelClose(&channel);
        ObjRelease(&plugin);
        ProcCleanup(0);
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(proxy, 120s), 0) << hvtest::TraceTextIn(machine.home.path(), "hvbrowsedb");
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "cli "), std::vector<std::string>{"cli tree 2 top+ (leaf)"});
    // The plug-in ends in its own time after the child is gone, so its trace is polled instead of
    // read once.
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(machine.home.path(), "hvbrowsedb").find("Exited from main loop") !=
                   std::string::npos;
        },
        30s))
        << "the loss of the channel ends the session";
}

} // namespace
