// The steps of a job without a script, from its selection tree, over a directory of the test's
// own: what a tick takes, what a cross below it takes out again, the directories written before
// an entry ticked deep down, and nothing for a tree that marks nothing. Cases as a table: the
// marks, then the names the steps write.
#include <gtest/gtest.h>

#include <filesystem>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "coretest.h"
#include "hvtest.h"
#include "plugin/plgpath.h"
#include "selections.h"
#include "seltreenode.h"

namespace {

struct Mark {
    std::string path; /* below the plug-in's node, "" for the node itself */
    char mark;        /* 't' ticked, 'x' crossed */
};

class Selections : public hvtest::CoreTest {
protected:
    Selections() { checkBlocks_ = false; /* kind templates are made on first use and stay */ }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        for (const char* file : {"top/a/x", "top/a/w", "top/a/y/z", "top/b/q", "top/c d/f"})
            home_.write(file, "data\n");
    }

    TreeNodeO* Add(TreeO* tree, TreeNodeO* parent, int32_t type, const std::string& name) {
        return AddSelTreeNode(tree, parent, type, name, 10);
    }

    /* Names - the names the steps write, after checking the steps around them */
    std::vector<std::string> Names(const std::vector<Mark>& marks) {
        TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
        TreeNodeO* client = Add(tree, nullptr, 2, "testhost");
        TreeNodeO* plugin = Add(tree, client, 1050000, "Data Plugin");
        for (const Mark& m : marks) {
            TreeNodeO* node = plugin;
            std::istringstream parts(m.path);
            std::string part, so_far = home_.file("top");
            while (std::getline(parts, part, '/')) {
                so_far += "/" + part;
                node = Add(tree, node, std::filesystem::is_directory(so_far) ? 1050001 : 1050002, part);
            }
            auto* d = static_cast<GuiTreeDataO*>(node->object);
            d->flag2 = m.mark == 't';
            d->flag3 = m.mark == 'x';
            d->selection = m.mark == 't' ? 2 : 4;
        }
        std::vector<std::string> steps = DataPluginSelectionSteps(tree, home_.file("top"));
        ObjRelease(&tree);
        std::vector<std::string> names;
        if (steps.empty())
            return names;
        EXPECT_GE(steps.size(), 5u);
        EXPECT_EQ(steps[0], "backup");
        EXPECT_EQ(steps[1], "fmtbegin 1");
        EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
                  (std::vector<std::string>{"fmtend", "close", "storeindex"}));
        for (size_t i = 2; i + 3 < steps.size(); i++) {
            std::istringstream words(steps[i]);
            std::string op, local, name;
            words >> op >> std::quoted(local) >> std::quoted(name);
            EXPECT_EQ(op, "fmtentry");
            EXPECT_EQ(local, home_.file("top") + "/" + name) << "an entry is read from where its name says";
            names.push_back(name);
        }
        return names;
    }

    hvtest::TempHome home_;
};

using Written = std::vector<std::string>;

TEST_F(Selections, TheStepsWriteWhatTheTicksTakeAndLeaveOutWhatACrossTakesOut) {
    struct Case {
        const char* what;
        std::vector<Mark> marks;
        Written written;
    } cases[] = {
        {"a ticked directory, all of it, a directory before its entries, by name",
         {{"a", 't'}},
         {"a", "a/w", "a/x", "a/y", "a/y/z"}},
        {"a cross below a tick takes its branch out", {{"a", 't'}, {"a/y", 'x'}}, {"a", "a/w", "a/x"}},
        {"a tick below a cross takes it back in", {{"a", 't'}, {"a/y", 'x'}, {"a/y/z", 't'}},
         {"a", "a/w", "a/x", "a/y", "a/y/z"}},
        {"a file ticked deep down comes after the directories that lead to it", {{"a/y/z", 't'}},
         {"a", "a/y", "a/y/z"}},
        {"two ticks side by side, a name with a space", {{"b", 't'}, {"c d/f", 't'}}, {"b", "b/q", "c d", "c d/f"}},
        {"the plug-in's node ticked takes its whole directory",
         {{"", 't'}},
         {"a", "a/w", "a/x", "a/y", "a/y/z", "b", "b/q", "c d", "c d/f"}},
        {"a tick on a name the directory lacks takes nothing", {{"gone", 't'}}, {}},
        {"nothing marked", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Names(c.marks), c.written) << c.what;
}

TEST_F(Selections, ATreeWithoutThePluginsNodeOrOfAnotherKindGivesNoSteps) {
    EXPECT_TRUE(DataPluginSelectionSteps(nullptr, home_.file("top")).empty());
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    Add(tree, nullptr, 2, "testhost");
    EXPECT_TRUE(DataPluginSelectionSteps(tree, home_.file("top")).empty()) << "a client alone";
    ObjRelease(&tree);
}

} // namespace
