// The restore search as the GUI meets it on a server of the whole backup road: a tree of
// about 2,000 files with names in mixed case is backed up by our data plug-in through the real
// scheduler, job manager and media manager; the GUI script client, logged on through the
// real auditor, gives "Core Plugin" a browse task and sends its searches. The matches are
// judged against what GNU find and grep select from the same tree, the cap against its
// warning, bad input against its message, and the temporary directory is left as it was.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../../../../tests/e2e/e2emachine.h"
#include "clientgroupseed.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "guiscript.h"

namespace {

using namespace std::chrono_literals;

struct RoleHook {
    RoleHook() { e2etest::SeedDriveRole(); }
} gRoleHook;

char* dup(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

struct Query {
    std::string pattern;
    bool ignoreCase = false;
    bool regExp = false;
    int32_t maximum = 100000;
};

/* searchBody - a CORE_RESTORE_SEARCH of the client's backups, all dates */
void* searchBody(const Query& q) {
    CoreRestoreSearchO* body = nullptr;
    ObjCreate(&body, CoreRestoreSearchO, CORE_RESTORE_SEARCH_MAGIC, CORE_RESTORE_SEARCH_FORMAT,
              MemGetDefaultPoolId());
    body->viewKind = 1;
    ListO* selection = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    ObjStringO* client = ObjStringNew("testhost");
    ListAddLastItem(selection, client);
    ObjRelease(&client);
    body->selection = selection;
    body->server = dup("testhost");
    body->from = -1;
    body->to = -1;
    body->maximum = q.maximum;
    body->pattern = q.pattern.empty() ? nullptr : dup(q.pattern);
    body->ignoreCase = q.ignoreCase ? 1 : 0;
    body->regExp = q.regExp ? 1 : 0;
    return body;
}

std::string text(const char* t) {
    return t != nullptr ? t : "";
}

/* labels - the label texts of a screen, "a|b" */
std::string labels(void* body) {
    auto* screen = static_cast<PlgScreenO*>(body);
    std::string out;
    std::function<void(TreeNodeO*)> walk = [&](TreeNodeO* node) {
        for (; node != nullptr; node = node->next) {
            auto* item = static_cast<ScreenItemO*>(node->object);
            if (ObjCheckType(item, SCREEN_ITEM_MAGIC) && item->type == PLG_ITEM_LABEL)
                out += (out.empty() ? "" : "|") + text(static_cast<LabelO*>(item->typePart)->text);
            walk(node->firstChild);
        }
    };
    if (ObjCheckType(screen, PLG_SCREEN_MAGIC) && screen->tree != nullptr)
        walk(screen->tree->first);
    return out;
}

/* noteReply - in the script client: "screen TEXT" for an error screen; for the tree, "warning TEXT"
 * for its cookie, "node LEVEL TYPE NAME" for the nodes above the matches and "match PATH" with
 * the path its components give, "/" between them, and "label NAME" with its stanza's Label */
std::function<void(int32_t, void*, int64_t)> noteReply(const std::string& file) {
    return [file](int32_t type, void* body, int64_t) {
        if (type == PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG) {
            hvtest::AppendLine(file, "screen " + labels(body));
            return;
        }
        auto* tree = static_cast<TreeO*>(body);
        if (type != CORE_PLG_RESTORE_SEARCH_REPLY_MSG || !ObjCheckType(tree, TREE_MAGIC)) {
            hvtest::AppendLine(file, "other " + std::to_string(type));
            return;
        }
        if (tree->cookie != nullptr)
            hvtest::AppendLine(file, "warning " + labels(tree->cookie));
        std::function<void(TreeNodeO*, int)> walk = [&](TreeNodeO* n, int level) {
            for (; n != nullptr; n = n->next) {
                auto* data = static_cast<GuiTreeDataO*>(n->object);
                if (level < 3) {
                    hvtest::AppendLine(file, "node " + std::to_string(level) + " " +
                                                 std::to_string(data->view.value) + " " +
                                                 text(data->view.text));
                    walk(n->firstChild, level + 1);
                    continue;
                }
                std::string path;
                auto* components = static_cast<ListO*>(data->object2);
                for (ListNodeO* c = components != nullptr ? components->first : nullptr; c != nullptr;
                     c = c->next)
                    path += (path.empty() ? "" : "/") + text(static_cast<PathComponentO*>(c->item)->name);
                char* label = nullptr;
                StnzGetString(data->view.stanza, "Label", nullptr, &label);
                hvtest::AppendLine(file, "match " + path);
                hvtest::AppendLine(file, "label " + text(label) + " " + text(data->view.text) + " " +
                                             std::to_string(data->flag1) + std::to_string(data->selection));
                MemFree(&label);
            }
        };
        walk(tree->first, 0);
    };
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

/* valuesOf - what follows "PREFIX " on the lines that start so */
std::vector<std::string> valuesOf(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : e2etest::WithPrefix(lines, prefix + " "))
        out.push_back(l.substr(prefix.size() + 1));
    return out;
}

class RestoreSearch : public ::testing::Test {
protected:
    /* The backed-up server is made once for the tests of a run; a failure to make it fails
     * each test instead of skipping them. */
    void SetUp() override {
        if (server_ == nullptr)
            prepare();
        ASSERT_TRUE(ready_);
    }
    static void prepare() {
        e2etest::ServerOptions options;
        options.morePrograms = hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg")) +
                               hvtest::GuiProxyStanza();
        server_ = new e2etest::Server(options);
        home_ = server_->home().path();
        ASSERT_TRUE(server_->Seeded());
        ASSERT_TRUE(hvtest::SeedClientGroup(home_));
        mkdir((home_ + "/tmp").c_str(), 0700); /* where the media manager writes a search's backups */
        hvtest::WriteFile(home_ + "/config/gui.cfg",
                          "[Servers]\nNames=testhost\n\n[Restore Search]\nMaximum Entries=4\n");
        tree_ = home_ + "/tree";
        makeTree();
        ASSERT_TRUE(server_->Start());
        ASSERT_TRUE(hvtest::AuditorStarted(home_));
        hvtest::RunResult r = server_->Drive({"backup", "Nightly", tree_});
        ASSERT_EQ(r.status, 0) << r.out << server_->Traces();
        ASSERT_NE(r.out.find("status Backup Completed"), std::string::npos) << r.out;
        ready_ = true;
    }
    static void TearDownTestSuite() {
        if (server_ != nullptr)
            server_->machine().Shutdown();
        delete server_;
        server_ = nullptr;
    }

    /* makeTree - 20 folders of 100 files whose names mix case and extensions, a folder whose
     * own name matches, and five files of an extension nothing else has */
    static void makeTree() {
        const char* stems[] = {"a", "Report", "NOTES", "minutes", "Doc"};
        const char* tails[] = {".doc", ".DOC",     ".Doc", ".docx", ".txt",
                               "doc",  ".dOc.bak", ".pdf", "",      ".DOCX"};
        mkdir(tree_.c_str(), 0755);
        for (int d = 0; d < 20; d++) {
            std::string dir = tree_ + "/" + (d % 2 ? "Dir" : "dir") + std::to_string(d);
            mkdir(dir.c_str(), 0755);
            for (int f = 0; f < 100; f++)
                hvtest::WriteFile(dir + "/" + stems[f % 5] + std::to_string(f) + tails[f / 10], "x");
        }
        mkdir((tree_ + "/Archive.DOC").c_str(), 0755);
        hvtest::WriteFile(tree_ + "/Archive.DOC/inner.txt", "y");
        for (int i = 1; i <= 5; i++)
            hvtest::WriteFile(tree_ + "/Dir3/q" + std::to_string(i) + ".xyz", "z");
    }

    /* search - the script client's searches as the account; the notes of its replies, one file per query */
    std::vector<std::vector<std::string>> search(const std::string& account, const char* password,
                                                 const std::vector<Query>& queries) {
        hvtest::GuiScript script;
        script.machine = "testhost";
        script.service = "Core Plugin";
        script.notes = home_ + "/gui.notes";
        script.replies = home_;
        script.account = account;
        script.password = password;
        std::vector<std::string> files;
        for (size_t i = 0; i < queries.size(); i++) {
            files.push_back(home_ + "/search-" + std::to_string(counter_++) + ".notes");
            Query q = queries[i];
            hvtest::GuiScriptStep step(CORE_PLG_RESTORE_SEARCH_MSG, [q](void*) { return searchBody(q); });
            step.seen = noteReply(files.back());
            script.steps.push_back(step);
        }
        int pid = hvtest::StartChild([script] { return hvtest::RunGuiScript(script); });
        EXPECT_EQ(hvtest::WaitExit(pid, 120s), 0) << hvtest::TraceTextIn(home_, "hvcoreplg");
        std::vector<std::vector<std::string>> out;
        for (const std::string& f : files)
            out.push_back(e2etest::Lines(hvtest::ReadFile(f)));
        return out;
    }

    /* found - the paths under the tree that the command prints, "./" left off, sorted */
    static std::vector<std::string> found(const std::string& command) {
        hvtest::RunResult r = hvtest::RunProgram("/bin/sh", {"-c", "cd '" + tree_ + "' && " + command});
        std::vector<std::string> out;
        for (std::string l : e2etest::Lines(r.out))
            out.push_back(l.compare(0, 2, "./") == 0 ? l.substr(2) : l);
        return sorted(out);
    }

    static std::vector<std::string> tmpEntries() { return found("ls -A '" + home_ + "/tmp' 2>/dev/null"); }

    static inline e2etest::Server* server_ = nullptr;
    static inline std::string home_, tree_;
    static inline int counter_ = 0;
    static inline bool ready_ = false;
};

TEST_F(RestoreSearch, WildcardsAndExpressionsFindWhatFindAndGrepSelect) {
    std::vector<std::string> tmpBefore = tmpEntries();
    auto replies =
        search("ADMIN", "",
               {{"*.doc", true, false, 100000}, {"doc", false, true, 100000}, {"A*", true, false, 100000}});
    ASSERT_EQ(replies.size(), 3u);

    std::vector<std::string> wildcard = found("find . -mindepth 1 -iname '*.doc'");
    ASSERT_GT(wildcard.size(), 100u);
    EXPECT_EQ(sorted(valuesOf(replies[0], "match")), wildcard);
    EXPECT_TRUE(valuesOf(replies[0], "warning").empty());
    /* mixed case is found, the longer extension is not */
    EXPECT_NE(std::find(wildcard.begin(), wildcard.end(), "dir0/a10.DOC"), wildcard.end());
    EXPECT_EQ(std::find(wildcard.begin(), wildcard.end(), "dir0/a30.docx"), wildcard.end());

    /* grep judges the base names; the paths of the lines it selects are the expected matches */
    std::vector<std::string> expression = found(
        "find . -mindepth 1 -printf '%f\\n' >../names && find . -mindepth 1 -printf '%P\\n' >../paths && "
        "grep -En doc ../names | cut -d: -f1 | awk 'NR==FNR{a[$1];next} FNR in a' - ../paths");
    ASSERT_GT(expression.size(), 100u);
    EXPECT_EQ(sorted(valuesOf(replies[1], "match")), expression);
    EXPECT_EQ(sorted(valuesOf(replies[2], "match")), found("find . -mindepth 1 -iname 'A*'"));

    /* the levels above the matches: the client, the plug-in, one backup of the job */
    std::vector<std::string> nodes = valuesOf(replies[0], "node");
    ASSERT_EQ(nodes.size(), 3u) << ::testing::PrintToString(replies[0]);
    EXPECT_EQ(nodes[0], "0 2 testhost");
    EXPECT_EQ(nodes[1].substr(0, 2), "1 ");
    EXPECT_NE(nodes[1].find("Data Plugin"), std::string::npos);
    EXPECT_EQ(nodes[2].substr(0, 10), "2 1008001 ");
    EXPECT_NE(nodes[2].find("Nightly (Saveset "), std::string::npos) << nodes[2];
    /* the index's delimiter rule, "/" after every component but the last, spells the path; a
       match is selectable and ticked */
    std::vector<std::string> labelled = valuesOf(replies[0], "label");
    EXPECT_NE(std::find(labelled.begin(), labelled.end(), "dir0/a0.doc dir0/a0.doc 11"), labelled.end());

    EXPECT_EQ(tmpEntries(), tmpBefore);
}

TEST_F(RestoreSearch, TheCapShowsTheFirstMatchesAndWarnsWithTheWholeCount) {
    auto replies = search("ADMIN", "", {{"*.xyz", false, false, 3}, {"*.xyz", false, false, 0}});
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(valuesOf(replies[0], "match").size(), 3u);
    EXPECT_EQ(valuesOf(replies[0], "warning"),
              std::vector<std::string>{"Matched 5 - Only displaying 3, please refine search"});
    /* 0 takes gui.cfg's "Maximum Entries" */
    EXPECT_EQ(valuesOf(replies[1], "match").size(), 4u);
    EXPECT_EQ(valuesOf(replies[1], "warning"),
              std::vector<std::string>{"Matched 5 - Only displaying 4, please refine search"});
}

TEST_F(RestoreSearch, BadInputAndHiddenClientsGetTheirMessages) {
    std::vector<std::string> tmpBefore = tmpEntries();
    auto replies = search("ADMIN", "",
                          {{"", false, false, 10}, {"(", false, true, 10}, {"*.nothing", false, false, 10}});
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], std::vector<std::string>{"screen Please enter a search pattern"});
    EXPECT_EQ(replies[1], std::vector<std::string>{"screen Invalid search pattern"});
    EXPECT_EQ(replies[2], std::vector<std::string>{"screen No Matches Found"});

    /* a user whose client groups do not hold the client sees none of its files */
    auto hidden = search("desk", hvtest::kDeskPassword, {{"*.doc", true, false, 10}});
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0], std::vector<std::string>{"screen No Matches Found"});
    EXPECT_NE(hvtest::TraceTextIn(home_, "hvcoreplg")
                  .find("Backups of client 'testhost' not available to the user"),
              std::string::npos);
    EXPECT_EQ(tmpEntries(), tmpBefore);
}

} // namespace
