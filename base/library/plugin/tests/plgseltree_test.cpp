// Selection trees into selection sets, in-process, with "/"-joined path routines of the test's own.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "coretest.h"
#include "plugin/plgpath.h"
#include "plugin/plgseltree.h"

namespace {

class PlgSelTree : public hvtest::CoreTest {
protected:
    /* The kinds' templates are made on first use and stay for the process's life. */
    PlgSelTree() { checkBlocks_ = false; }
};

/* The path routines: a path is "/" followed by the components joined by "/". */
struct PathBuilder {
    std::string path;
    int setPathResult = 1;
    int compares = 0;
};

int32_t resetPath(void* cookie) {
    static_cast<PathBuilder*>(cookie)->path.clear();
    return 1;
}
int32_t setPath(void* cookie, int32_t, const char* location) {
    auto* b = static_cast<PathBuilder*>(cookie);
    b->path = location;
    return b->setPathResult;
}
int32_t appendPath(void* cookie, int32_t, const char* name) {
    static_cast<PathBuilder*>(cookie)->path += std::string("/") + name;
    return 1;
}
const char* currentPath(void* cookie) {
    return static_cast<PathBuilder*>(cookie)->path.c_str();
}
int32_t comparePath(void* cookie, void* item, PathComponentO* component) {
    static_cast<PathBuilder*>(cookie)->compares++;
    return ObjCheckType(item, PATH_COMPONENT_MAGIC) &&
                   PathComponentEqual(static_cast<PathComponentO*>(item), component)
               ? 1
               : 0;
}

/* One node of a test tree, named by its path from the root level. */
struct NodeSpec {
    std::string path;
    int selection = 0;
    int excluded = 0;
    const char* newName = nullptr;
    const char* newLocation = nullptr;
    bool renameRecord = false; /* a record even when both parts are null */
};

struct Tree {
    TreeO* tree = nullptr;
    std::map<std::string, TreeNodeO*> nodes;
    ~Tree() { ObjRelease(&tree); }
};

GuiTreeDataO* newData(const std::string& name, int32_t type) {
    GuiTreeDataO* data = nullptr;
    ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    data->view.value = type;
    data->view.text = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    return data;
}

/* Builds the tree, making every node on the way to each path (root-level nodes type 2, others 100). */
void build(Tree& t, const std::vector<NodeSpec>& specs) {
    t.tree = TreeNewFromPool(MemGetDefaultPoolId());
    auto nodeAt = [&](const std::string& path) {
        size_t start = 0;
        TreeNodeO* parent = nullptr;
        while (true) {
            size_t slash = path.find('/', start);
            std::string prefix = path.substr(0, slash);
            if (t.nodes.count(prefix) == 0) {
                std::string name = path.substr(start, slash == std::string::npos ? slash : slash - start);
                GuiTreeDataO* data = newData(name, parent == nullptr ? 2 : 100);
                t.nodes[prefix] = parent == nullptr ? TreeAddRootItem(data, t.tree)
                                                    : TreeAddItem(data, parent, TREE_LAST_CHILD);
                ObjRelease(&data);
            }
            parent = t.nodes[prefix];
            if (slash == std::string::npos)
                return parent;
            start = slash + 1;
        }
    };
    for (const NodeSpec& spec : specs) {
        auto* data = static_cast<GuiTreeDataO*>(nodeAt(spec.path)->object);
        data->selection = spec.selection;
        data->excluded = spec.excluded;
        if (spec.newName != nullptr || spec.newLocation != nullptr || spec.renameRecord) {
            GuiRelocateNodeO* rename = nullptr;
            ObjCreate(&rename, GuiRelocateNodeO, GUI_RELOCATE_NODE_MAGIC, GUI_RELOCATE_NODE_FORMAT,
                      MemGetDefaultPoolId());
            rename->newName = StrDuplicateIntoPool(spec.newName, MemGetDefaultPoolId());
            rename->newLocation = StrDuplicateIntoPool(spec.newLocation, MemGetDefaultPoolId());
            data->rename = rename;
        }
    }
}

std::string nameOf(void* object) {
    if (ObjCheckType(object, PATH_COMPONENT_MAGIC))
        return static_cast<PathComponentO*>(object)->name;
    if (ObjCheckType(object, OBJ_STRING_MAGIC))
        return std::string("'") + ObjGetString(object) + "'";
    return "?";
}

/* An exclusions tree as "root(child(grandchild,...),...)". */
std::string render(TreeNodeO* node) {
    std::string text = nameOf(node->object);
    if (node->firstChild != nullptr) {
        text += "(";
        for (TreeNodeO* child = node->firstChild; child != nullptr; child = child->next)
            text += render(child) + (child->next != nullptr ? "," : "");
        text += ")";
    }
    return text;
}

struct SetView {
    std::string component, parents, exclusions, restorePath, restoreName;
    int depth;
    bool operator==(const SetView&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SetView& v) {
    return os << "{" << v.component << " depth " << v.depth << " parents '" << v.parents << "' excl "
              << v.exclusions << " -> '" << v.restorePath << "' '" << v.restoreName << "'}";
}

SetView view(void* set) {
    SetView v;
    v.component = PlgSelTreeGetComponent(set)->name;
    for (ListNodeO* n = PlgSelTreeGetParents(set)->first; n != nullptr; n = n->next)
        v.parents += (v.parents.empty() ? "" : "/") + nameOf(n->item);
    TreeO* exclusions = PlgSelTreeGetExclusions(set);
    v.exclusions = exclusions != nullptr ? render(exclusions->first) : "-";
    v.depth = PlgSelTreeGetDepth(set);
    v.restorePath = PlgSelTreeGetRestorePath(set);
    v.restoreName = PlgSelTreeGetRestoreName(set);
    return v;
}

int32_t selections(ListO** out, TreeO* tree, PathBuilder& builder) {
    return PlgSelTreeGetSelections(out, tree, &builder, resetPath, setPath, appendPath, currentPath,
                                   comparePath);
}

TEST_F(PlgSelTree, EdgeCasesMakeTheExpectedSets) {
    struct Case {
        const char* what;
        std::vector<NodeSpec> tree;
        std::vector<SetView> sets;
    };
    const std::vector<Case> cases = {
        {"two excluded files in one sub-folder share the sub-folder's item",
         {{"c/docs", 1}, {"c/docs/sub/a", 0, 1}, {"c/docs/sub/b", 0, 1}, {"c/docs/other"}},
         {{"docs", "c", "'docs'(sub(a,b))", "/c", "docs", 2}}},
        {"a renamed descendant is excluded from the folder and becomes a set of its own",
         {{"c/docs", 1}, {"c/docs/a.txt", 0, 0, "b.txt"}},
         {{"docs", "c", "'docs'(a.txt)", "/c", "docs", 2}, {"a.txt", "c/docs", "-", "/c/docs", "b.txt", 3}}},
        {"a ticked root-level node has no parents", {{"c", 1}, {"c/x"}}, {{"c", "", "-", "", "c", 1}}},
        {"nothing ticked gives an empty list", {{"c/docs"}, {"c/docs/a", 0, 1}}, {}},
        {"a new location only: the location is the path, the node's own name the name",
         {{"c/docs", 1, 0, nullptr, "/restore/here"}},
         {{"docs", "c", "-", "/restore/here", "docs", 2}}},
        {"a relocated descendant keeps its name and gets the location as its path",
         {{"c/docs", 1}, {"c/docs/sub/x", 0, 0, nullptr, "/elsewhere"}},
         {{"docs", "c", "'docs'(sub(x))", "/c", "docs", 2}, {"x", "c/docs/sub", "-", "/elsewhere", "x", 4}}},
        {"below a relocated folder a renamed file is written under the folder's new place",
         {{"c/docs", 1, 0, nullptr, "/r"}, {"c/docs/sub/f", 0, 0, "g"}},
         {{"docs", "c", "'docs'(sub(f))", "/r", "docs", 2}, {"f", "c/docs/sub", "-", "/r/docs/sub", "g", 4}}},
        {"an empty rename record is dropped and excludes nothing",
         {{"c/docs", 1}, {"c/docs/a", 0, 0, "", "", true}},
         {{"docs", "c", "-", "/c", "docs", 2}}},
        {"an excluded folder's branch is not entered: its ticked child is a set, not an exclusion twice",
         {{"c/docs", 1}, {"c/docs/old", 0, 1}, {"c/docs/old/keep", 1}},
         {{"docs", "c", "'docs'(old)", "/c", "docs", 2},
          {"keep", "c/docs/old", "-", "/c/docs/old", "keep", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        build(t, c.tree);
        PathBuilder builder;
        ListO* list = nullptr;
        ASSERT_EQ(selections(&list, t.tree, builder), 1);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->cookie, t.tree);
        std::vector<SetView> got;
        for (ListNodeO* n = list->first; n != nullptr; n = n->next)
            got.push_back(view(n->item));
        EXPECT_EQ(got, c.sets);
        ObjRelease(&list);
    }
}

TEST_F(PlgSelTree, SetsPointAtTheirNodesAndEmptyRenamesAreDropped) {
    Tree t;
    build(t, {{"c/docs", 1}, {"c/docs/a", 0, 0, "", "", true}, {"c/docs/b", 0, 0, "B"}});
    PathBuilder builder;
    ListO* list = nullptr;
    ASSERT_EQ(selections(&list, t.tree, builder), 1);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(PlgSelTreeGetTreeNode(list->first->item), t.nodes["c/docs"]);
    EXPECT_EQ(PlgSelTreeGetTreeNode(list->last->item), t.nodes["c/docs/b"]);
    /* The renamed node was ticked so that it became a set; the empty record is gone. */
    EXPECT_EQ(static_cast<GuiTreeDataO*>(t.nodes["c/docs/b"]->object)->selection, 1);
    EXPECT_EQ(static_cast<GuiTreeDataO*>(t.nodes["c/docs/a"]->object)->rename, nullptr);
    ObjRelease(&list);
}

TEST_F(PlgSelTree, RefusesBadArgumentsAndAFailingSetPath) {
    Tree t;
    build(t, {{"c/docs", 1, 0, nullptr, "/r"}});
    PathBuilder builder;
    ListO* list = nullptr;
    EXPECT_EQ(PlgSelTreeGetSelections(nullptr, t.tree, &builder, resetPath, setPath, appendPath, currentPath,
                                      comparePath),
              0);
    EXPECT_EQ(selections(&list, reinterpret_cast<TreeO*>(t.nodes["c"]->object), builder), 0);
    EXPECT_EQ(PlgSelTreeGetSelections(&list, t.tree, &builder, resetPath, setPath, appendPath, currentPath,
                                      nullptr),
              0);
    EXPECT_EQ(list, nullptr);
    builder.setPathResult = 0;
    EXPECT_EQ(selections(&list, t.tree, builder), 0);
    EXPECT_EQ(list, nullptr);
    /* Accessors of something that is not a set give nothing. */
    EXPECT_EQ(PlgSelTreeGetComponent(t.tree), nullptr);
    EXPECT_EQ(PlgSelTreeGetDepth(t.tree), 0);
    EXPECT_EQ(PlgSelTreeGetRestorePath(nullptr), nullptr);
}

TEST_F(PlgSelTree, ShowTracesEverySet) {
    Tree t;
    build(t, {{"c/docs", 1}, {"c/docs/sub/a", 0, 1}, {"c/docs/b", 0, 0, "B"}});
    PathBuilder builder;
    ListO* list = nullptr;
    ASSERT_EQ(selections(&list, t.tree, builder), 1);
    PlgSelTreeShowSelectionSets(list);
    EXPECT_TRUE(hvtest::Traced("SELECTION SET:"));
    EXPECT_TRUE(hvtest::Traced("Component = 'docs'"));
    EXPECT_TRUE(hvtest::Traced("Depth     = '2'"));
    EXPECT_TRUE(hvtest::Traced("Exclude: 'docs' 0 leaf FALSE"));
    EXPECT_TRUE(hvtest::Traced("Exclude: '100:sub' 1 leaf FALSE"));
    EXPECT_TRUE(hvtest::Traced("Exclude: '100:a' 2 leaf TRUE"));
    EXPECT_TRUE(hvtest::Traced("Parent: 'c'"));
    EXPECT_TRUE(hvtest::Traced("Restore Path = '/c/docs'"));
    EXPECT_TRUE(hvtest::Traced("Restore Name = 'B'"));
    ObjRelease(&list);
}

} // namespace
