// Path components, the backup node of a restore tree and tree-node names, in-process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "coretest.h"
#include "plugin/plgpath.h"

namespace {

class PlgPath : public hvtest::CoreTest {
protected:
    /* The kinds' templates are made on first use and stay for the process's life. */
    PlgPath() { checkBlocks_ = false; }
};

// Returns the component names in order. A failed conversion gives an empty vector, which stays
// distinct from the single empty name that an empty path yields.
std::vector<std::string> split(const char* path) {
    ListO* list = nullptr;
    std::vector<std::string> names;
    if (ConvertPathToComponentList(&list, path) == 1)
        for (ListNodeO* node = list->first; node != nullptr; node = node->next)
            names.push_back(static_cast<PathComponentO*>(node->item)->name);
    // The names were copied into strings above, so releasing the list cannot leave the result
    // pointing at freed components.
    ObjRelease(&list);
    return names;
}

TEST_F(PlgPath, SplitsAtBothSeparatorsKeepingEmptyComponents) {
    const std::string longName(2000, 'x'); /* longer than any fixed buffer: kept whole */
    struct Case {
        std::string path;
        std::vector<std::string> names;
    };
    // Each separator ends one component, so n separators give n + 1 names. The first path has four
    // separators and five names: an empty one before the leading slash and another between the two
    // adjacent slashes.
    for (const Case& c : {Case{"/a\\b//c", {"", "a", "b", "", "c"}}, Case{"plain", {"plain"}}, Case{"", {""}},
                          Case{"d/" + longName, {"d", longName}}}) {
        EXPECT_EQ(split(c.path.c_str()), c.names) << c.path;
    }
    // A null path is refused with 0, unlike the empty path above, which converts to one empty
    // name.
    ListO* list = nullptr;
    EXPECT_EQ(ConvertPathToComponentList(&list, nullptr), 0);
    EXPECT_EQ(ConvertPathToComponentList(nullptr, "a"), 0);
}

TEST_F(PlgPath, JoinsWithASlashAndComparesTypeAndName) {
    ListO* list = nullptr;
    ASSERT_EQ(ConvertPathToComponentList(&list, "a\\b"), 1);
    char* path = nullptr;
    // The list does not remember which separator was used, so a path split at a backslash comes
    // back with a slash.
    ASSERT_EQ(ConvertComponentListToPath(&path, list), 1);
    EXPECT_STREQ(path, "a/b");
    MemFree(&path);
    ObjRelease(&list);
    PathComponentO *x1 = nullptr, *x2 = nullptr, *y1 = nullptr;
    PathComponentCreate(&x1, "x", 1);
    PathComponentCreate(&x2, "x", 2);
    PathComponentCreate(&y1, "x", 1);
    // x1 and x2 differ in type alone, which is enough to make them unequal. x1 and y1 are separate
    // objects with the same fields, so equality cannot rest on the pointers.
    EXPECT_EQ(PathComponentEqual(x1, x2), 0);
    EXPECT_EQ(PathComponentEqual(x1, y1), 1);
    ObjRelease(&x1);
    ObjRelease(&x2);
    ObjRelease(&y1);
    EXPECT_EQ(PlgPathBuild(), 0);
}

// Makes tree-node data whose view.value carries the type that the backup search looks for. The
// caller must release it.
GuiTreeDataO* node(int32_t type) {
    GuiTreeDataO* data = nullptr;
    ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    data->view.value = type;
    return data;
}

TEST_F(PlgPath, FindsTheBackupNodeOnlyAlongTheLeftmostChain) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeDataO* machine = node(1);
    GuiTreeDataO* other = node(2);
    GuiTreeDataO* backup = node(PLG_BACKUP_NODE_TYPE);
    TreeNodeO* root = TreeAddRootItem(machine, tree);
    TreeNodeO* first = TreeAddItem(other, root, TREE_LAST_CHILD);
    TreeNodeO* second = TreeAddItem(backup, root, TREE_LAST_CHILD);
    TreeNodeO* found = nullptr;
    EXPECT_EQ(PlgFindBackupNode(&found, tree), 0); /* a second child is not looked at */
    // Moving the backup node before its sibling makes it the root's first child, so the leftmost
    // chain now runs from the root to it.
    TreeMoveBranch(second, first, TREE_BEFORE);
    EXPECT_EQ(PlgFindBackupNode(&found, tree), 1);
    EXPECT_EQ(found, second);
    ObjRelease(&machine);
    ObjRelease(&other);
    ObjRelease(&backup);
    ObjRelease(&tree);
}

// Reads the first value of a keyword in the node's stanza. A missing stanza, key or value gives
// "-", so a test can compare absence as text and no string is built from null.
std::string key(const GuiTreeDataO* data, const char* keyword) {
    StnzKeyT* found = nullptr;
    if (data->view.stanza == nullptr || StnzGetKey(&found, data->view.stanza, keyword) != 1 ||
        found == nullptr)
        return "-";
    return StnzKeyValue(found, 1) != nullptr ? StnzKeyValue(found, 1) : "-";
}

TEST_F(PlgPath, TreeNodeNamesFromIndexEntryDetails) {
    GuiTreeDataO* data = node(5);
    /* Kind 2, not ASCII, no display name: the stanza holds the name, the node no name. */
    EXPECT_EQ(PlgSetTreeNodeNamesFromIndexEntryDetails(data, "caf\xc3\xa9", 2, nullptr), 1);
    EXPECT_EQ(data->view.text, nullptr);
    for (const char* k : {"Identifier", "Label", "UTF8Display"})
        EXPECT_EQ(key(data, k), "caf\xc3\xa9") << k;
    /* A display name names the node; kind 1 sets no UTF8Display of its own. */
    GuiTreeDataO* plain = node(5);
    EXPECT_EQ(PlgSetTreeNodeNamesFromIndexEntryDetails(plain, "etc", 1, "Etc"), 1);
    EXPECT_STREQ(plain->view.text, "Etc");
    // The stanza keeps the name "etc" while the node shows the display name "Etc".
    EXPECT_EQ(key(plain, "Label"), "etc");
    EXPECT_EQ(key(plain, "UTF8Display"), "-");
    ObjStringO* wrong = ObjStringNew("x");
    // An object of another kind and a null name are both refused with 0.
    EXPECT_EQ(PlgSetTreeNodeNamesFromIndexEntryDetails(wrong, "n", 1, nullptr), 0);
    EXPECT_EQ(PlgSetTreeNodeNamesFromIndexEntryDetails(data, nullptr, 1, nullptr), 0);
    ObjRelease(&wrong);
    ObjRelease(&data);
    ObjRelease(&plain);
}

} // namespace
