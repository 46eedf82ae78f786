/*
 * NAME
 *      guisel - selection trees and their merge with the trees the GUI shows
 *
 * DESCRIPTION
 *      The selection tree is sparse: a marked node and the ancestors that lead to it. Its
 *      nodes share their GUI_TREE_DATA with the display nodes they were taken from, so a
 *      mark cleared on one side is cleared on the other; only the grey stand-ins that the
 *      merge adds for marked nodes the display lacks are copies.
 *
 *      The display trees can be wide (a directory of tens of thousands of entries), so
 *      every pass over the display visits each node a fixed number of times and looks its
 *      counterpart up in the sparse selection, never the other way round except for the
 *      few selection nodes themselves.
 *
 *      Prunes run children before parents, so a chain of unmarked ancestors that held
 *      only the removed mark goes with it, while a node that carries a relocation stays
 *      (unmarked) because the relocation is part of what the selection records.
 */
#include "gui/guisel.h"

#include <string.h>

#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/treewalk.h"
#include "gui/guitree.h"
#include "hv/tracemodule.h"
#include "plugin/plgseltree.h"

HV_TRACE_MODULE("GUITREE")

namespace {

GuiTreeDataO* dataOf(TreeNodeO* node) {
    return node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(node->object)
               : nullptr;
}

const char* safe(const char* text) {
    return text != nullptr ? text : "";
}

/* matchingName - first value of "Identifier", else of "Label", else the node's name */
const char* matchingName(const GuiTreeDataO* data) {
    if (data == nullptr)
        return "";
    StnzKeyT* key = nullptr;
    if (data->view.stanza != nullptr && (StnzGetKey(&key, data->view.stanza, "Identifier") == 1 ||
                                         StnzGetKey(&key, data->view.stanza, "Label") == 1)) {
        if (key != nullptr && StnzKeyValueCount(key) >= 1)
            return safe(StnzKeyValue(key, 1));
    }
    return safe(data->view.text);
}

/* keyTrue - the node's own stanza has the key with the value "true", in any case */
bool keyTrue(TreeNodeO* node, const char* keyword) {
    const GuiTreeDataO* data = dataOf(node);
    StnzKeyT* key = nullptr;
    if (data == nullptr || data->view.stanza == nullptr ||
        StnzGetKey(&key, data->view.stanza, keyword) != 1 || key == nullptr || StnzKeyValueCount(key) < 1)
        return false;
    return StrCompareNoCase(safe(StnzKeyValue(key, 1)), "true") == 0;
}

/* keyTrueAbove - the key is true on the node or any of its ancestors */
bool keyTrueAbove(TreeNodeO* node, const char* keyword) {
    for (TreeNodeO* at = node; at != nullptr; at = at->parent)
        if (keyTrue(at, keyword))
            return true;
    return false;
}

int32_t stateOf(TreeNodeO* node) {
    const GuiTreeDataO* data = dataOf(node);
    return data != nullptr ? data->selection : 0;
}

bool marked(const GuiTreeDataO* data) {
    return data != nullptr && (data->flag2 != 0 || data->flag3 != 0);
}

bool hasRename(const GuiTreeDataO* data) {
    return data != nullptr && data->rename != nullptr;
}

/* setState - the state with the flags the table gives it */
void setState(GuiTreeDataO* data, int32_t state) {
    data->selection = state;
    data->flag2 = state == 2 || state == 3 ? 1 : 0;
    data->flag3 = state == 4 || state == 5 ? 1 : 0;
}

void setBranch(TreeNodeO* node, int32_t state) {
    if (GuiTreeDataO* data = dataOf(node))
        setState(data, state);
    for (TreeNodeO* child = node->firstChild; child != nullptr; child = child->next)
        setBranch(child, state);
}

/* replaceRename - the data's relocation becomes a copy of the given one (or none) */
void replaceRename(GuiTreeDataO* data, void* rename) {
    void* copy = nullptr;
    if (rename != nullptr)
        ObjDuplicate(&copy, rename);
    ObjRelease(&data->rename);
    data->rename = copy;
}

/* shareObject - the slot holds a new reference to the object */
void shareObject(void** slot, void* object) {
    if (*slot == object)
        return;
    if (object != nullptr)
        ObjIncRefCount(object);
    ObjRelease(slot);
    *slot = object;
}

bool sameNode(const GuiTreeDataO* a, const GuiTreeDataO* b) {
    return a->view.value == b->view.value && strcmp(matchingName(a), matchingName(b)) == 0;
}

/* findAmong - the first sibling from the given node that matches the data */
TreeNodeO* findAmong(TreeNodeO* first, const GuiTreeDataO* data) {
    for (TreeNodeO* at = first; at != nullptr; at = at->next)
        if (const GuiTreeDataO* candidate = dataOf(at))
            if (sameNode(candidate, data))
                return at;
    return nullptr;
}

TreeNodeO* counterpart(TreeO* tree, TreeNodeO* node) {
    return ObjCheckType(tree, TREE_MAGIC) && tree->first != nullptr ? GuiFindNodeInTree(tree, node, 0)
                                                                    : nullptr;
}

/* A node's identity within its level. The name stays owned by the node's data, which no
 * pass changes while its level is indexed. */
struct LevelKey {
    int32_t type;
    std::string_view name;
    bool operator==(const LevelKey& other) const { return type == other.type && name == other.name; }
};

struct LevelKeyHash {
    size_t operator()(const LevelKey& key) const {
        return std::hash<std::string_view>()(key.name) ^
               (static_cast<size_t>(key.type) * 0x9e3779b97f4a7c15u);
    }
};

LevelKey levelKey(const GuiTreeDataO* data) {
    return LevelKey{data->view.value, matchingName(data)};
}

/*
 * Finder - counterparts of the nodes of one level, looked up by an index of the other tree's
 * matching level. A pass visits siblings one after another, so the index is built once per
 * level and a wide level costs one look-up per node instead of a scan. The first match of a
 * level wins, as in GuiFindNodeInTree.
 */
class Finder {
public:
    explicit Finder(TreeO* tree) : tree_(tree) {}

    TreeNodeO* find(TreeNodeO* node) {
        const GuiTreeDataO* data = dataOf(node);
        if (data == nullptr || !ObjCheckType(tree_, TREE_MAGIC) || tree_->first == nullptr)
            return nullptr;
        if (!valid_ || node->parent != parent_)
            index(node->parent);
        auto found = level_.find(levelKey(data));
        return found != level_.end() ? found->second : nullptr;
    }
    void invalidate() { valid_ = false; }

private:
    void index(TreeNodeO* parent) {
        parent_ = parent;
        valid_ = true;
        level_.clear();
        TreeNodeO* first = tree_->first;
        if (parent != nullptr) {
            TreeNodeO* above = GuiFindNodeInTree(tree_, parent, 0);
            first = above != nullptr ? above->firstChild : nullptr;
        }
        for (TreeNodeO* at = first; at != nullptr; at = at->next)
            if (const GuiTreeDataO* data = dataOf(at))
                level_.emplace(levelKey(data), at);
    }

    TreeO* tree_;
    TreeNodeO* parent_ = nullptr;
    bool valid_ = false;
    std::unordered_map<LevelKey, TreeNodeO*, LevelKeyHash> level_;
};

bool allChildrenIn(TreeNodeO* node, int32_t state) {
    for (TreeNodeO* child = node->firstChild; child != nullptr; child = child->next)
        if (stateOf(child) != state)
            return false;
    return true;
}

/* updateAncestors - recompute the derived states upwards, stopping at an explicit mark */
void updateAncestors(TreeNodeO* node) {
    for (TreeNodeO* at = node->parent; at != nullptr; at = at->parent) {
        GuiTreeDataO* data = dataOf(at);
        if (data == nullptr)
            return;
        switch (data->selection) {
        case 1:
        case 10:
            data->selection = allChildrenIn(at, 1) ? 1 : 10;
            break;
        case 6:
        case 7:
            data->selection = allChildrenIn(at, 6) ? 6 : 7;
            break;
        case 8:
        case 9:
            data->selection = allChildrenIn(at, 8) ? 8 : 9;
            break;
        case 2:
        case 3:
            data->selection = allChildrenIn(at, 6) ? 2 : 3;
            return;
        case 4:
        case 5:
            data->selection = allChildrenIn(at, 8) ? 4 : 5;
            return;
        default:
            return;
        }
    }
}

/* pruneBranch - children first: unmarked leaves without relocation go, the rest are cleared */
void pruneBranch(TreeNodeO* node) {
    for (TreeNodeO* child = node->firstChild; child != nullptr;) {
        TreeNodeO* next = child->next;
        pruneBranch(child);
        child = next;
    }
    GuiTreeDataO* data = dataOf(node);
    if (node->firstChild == nullptr && !hasRename(data)) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Prune '%s' and below", safe(data ? data->view.text : nullptr));
        TreePruneBranch(node);
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Keep '%s' and below", safe(data ? data->view.text : nullptr));
    if (data != nullptr) {
        data->flag2 = 0;
        data->flag3 = 0;
        data->selection = 1;
    }
}

void pruneChildren(TreeNodeO* node) {
    for (TreeNodeO* child = node->firstChild; child != nullptr;) {
        TreeNodeO* next = child->next;
        pruneBranch(child);
        child = next;
    }
}

/* removeFromSelection - take the display node's counterpart and its empty ancestors away */
void removeFromSelection(TreeO* selection, TreeNodeO* node) {
    if (!ObjCheckType(selection, TREE_MAGIC) || selection->first == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Error in removing a item from the selection tree, tree empty");
        return;
    }
    TreeNodeO* found = GuiFindNodeInTree(selection, node, 0);
    if (found == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL,
                    "Error in removing a item from the selection tree, incomplete path");
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Prune the selection tree");
    TreeNodeO* parent = found->parent;
    pruneBranch(found);
    while (parent != nullptr) {
        TreeNodeO* up = parent->parent;
        GuiTreeDataO* data = dataOf(parent);
        if (parent->firstChild != nullptr || marked(data) || hasRename(data))
            break;
        TreePruneBranch(parent);
        parent = up;
    }
}

void dumpTrees(const char* selectionTitle, TreeO* selection, const char* displayTitle, TreeO* display) {
    if (!HvTraceAdmits(TRACE_LIBVERBOSE))
        return;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "%s", selectionTitle);
    GuiPrintTree(selection);
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "%s", displayTitle);
    GuiPrintTree(display);
}

bool branchHoldsMark(TreeNodeO* node) {
    if (marked(dataOf(node)))
        return true;
    for (TreeNodeO* child = node->firstChild; child != nullptr; child = child->next)
        if (branchHoldsMark(child))
            return true;
    return false;
}

/* branchRecords - some node of the branch is marked or relocated */
bool branchRecords(TreeNodeO* node) {
    const GuiTreeDataO* data = dataOf(node);
    if (marked(data) || hasRename(data))
        return true;
    for (TreeNodeO* child = node->firstChild; child != nullptr; child = child->next)
        if (branchRecords(child))
            return true;
    return false;
}

void setDisabledBranch(TreeNodeO* node, int32_t disabled) {
    if (GuiTreeDataO* data = dataOf(node))
        data->flag4 = disabled;
    for (TreeNodeO* child = node->firstChild; child != nullptr; child = child->next)
        setDisabledBranch(child, disabled);
}

/* disableParentsPeers - while an ancestor's branch holds a mark, its peers are disabled */
void disableParentsPeers(TreeNodeO* node) {
    for (TreeNodeO* at = node->parent; at != nullptr; at = at->parent) {
        int32_t holds = branchHoldsMark(at) ? 1 : 0;
        TreeNodeO* first = at->parent != nullptr ? at->parent->firstChild : at->tree->first;
        for (TreeNodeO* peer = first; peer != nullptr; peer = peer->next)
            if (peer != at)
                setDisabledBranch(peer, holds);
    }
}

/* walkToEnd - pre-order from the node to the end of its tree */
template <typename F> void walkToEnd(TreeNodeO* node, int32_t onlyOpen, F visit) {
    for (TreeNodeO* at = node; at != nullptr;) {
        visit(at);
        TreeNodeO* next = nullptr;
        if (TreeNextNode(&next, at, onlyOpen) != 1)
            break;
        at = next;
    }
}

void checkPeersToEnd(TreeO* selection, TreeNodeO* node) {
    walkToEnd(node, 1, [selection](TreeNodeO* at) { GuiCheckOnPeers(selection, at); });
}

/* takeFromSelection - an unmarked display node takes its counterpart's marks */
void takeFromSelection(TreeNodeO* found, GuiTreeDataO* data) {
    GuiTreeDataO* other = dataOf(found);
    if (other == nullptr)
        return;
    data->flag1 = marked(other) ? 1 : 0;
    if (other == data)
        return;
    data->flag2 = other->flag2;
    data->flag3 = other->flag3;
    data->selection = other->selection;
    replaceRename(data, other->rename);
    if (data->object2 == nullptr && other->object2 != nullptr)
        ObjDuplicate(&data->object2, other->object2);
}

/* giveToSelection - a marked or relocated display node is recorded in the selection */
void giveToSelection(TreeO* selection, TreeNodeO* node, GuiTreeDataO* data, TreeNodeO* found) {
    if (found == nullptr) {
        found = GuiAddToSelectionTree(selection, node);
    } else if (GuiTreeDataO* other = dataOf(found)) {
        other->flag2 = data->flag2;
        other->flag3 = data->flag3;
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Replace '%s' %p (%p) with '%s' %p (%p)", safe(other->view.text),
                    static_cast<void*>(other), other->object2, safe(data->view.text),
                    static_cast<void*>(data), data->object2);
        if (other != data) {
            if (data->object2 != nullptr)
                shareObject(&other->object2, data->object2);
            else
                shareObject(&data->object2, other->object2);
            replaceRename(other, data->rename);
        }
    }
    if (found == nullptr)
        return;
    if ((data->flag2 && keyTrueAbove(node, "Prune Ticks")) ||
        (data->flag3 && keyTrueAbove(node, "Prune Crosses"))) {
        TreePruneAllChildren(found);
        TreePruneAllChildren(node);
        TreeNodeClose(node);
    }
}

/* deriveState - the state of a display node from its marks or its parent */
void deriveState(TreeNodeO* node, GuiTreeDataO* data, TreeNodeO* found) {
    bool below = found != nullptr && found->firstChild != nullptr;
    if (data->flag2 || data->flag3) {
        data->selection = data->flag2 ? (below ? 3 : 2) : (below ? 5 : 4);
        updateAncestors(node);
        return;
    }
    if (node->parent == nullptr)
        return;
    switch (stateOf(node->parent)) {
    case 1:
        data->selection = 1;
        break;
    case 2:
    case 3:
    case 6:
    case 7:
        data->selection = below ? 7 : 6;
        break;
    case 4:
    case 5:
    case 8:
    case 9:
        data->selection = below ? 9 : 8;
        break;
    case 10:
        data->selection = below ? 10 : 1;
        break;
    default:
        break;
    }
}

/* greyCopy - a deep copy of a selection node's data that shows as not on the display */
GuiTreeDataO* greyCopy(const GuiTreeDataO* data) {
    GuiTreeDataO* copy = nullptr;
    if (ObjDuplicate(reinterpret_cast<void**>(&copy), data) != 1 || copy == nullptr)
        return nullptr;
    StnzRelease(&copy->view.stanza);
    StnzCreate(&copy->view.stanza, nullptr, "format", 1);
    StnzSetKeywordFromInteger(&copy->view.stanza, "rowcolour", GUI_SELECTION_GREY_ROWCOLOUR, 1);
    return copy;
}

/* insertSorted - place the grey copy among the siblings by node type and name */
TreeNodeO* insertSorted(TreeO* display, TreeNodeO* parent, GuiTreeDataO* copy, const GuiTreeDataO* original) {
    TreeNodeO* first = parent != nullptr ? parent->firstChild : display->first;
    const char* name = matchingName(original);
    TreeNodeO* lastOfType = nullptr;
    for (TreeNodeO* at = first; at != nullptr; at = at->next) {
        const GuiTreeDataO* sibling = dataOf(at);
        if (sibling == nullptr || sibling->view.value != original->view.value)
            continue;
        if (StrCompareNoCase(matchingName(sibling), name) >= 0)
            return TreeAddItem(copy, at, TREE_BEFORE);
        lastOfType = at;
    }
    if (lastOfType != nullptr)
        return TreeAddItem(copy, lastOfType, TREE_AFTER);
    if (first != nullptr)
        return TreeAddItem(copy, first, TREE_BEFORE);
    if (parent != nullptr)
        return TreeAddItem(copy, parent, TREE_LAST_CHILD);
    return TreeAddRootItem(copy, display);
}

/* showLevel - the selection nodes of one level (from first) that the display
 * lacks are shown in grey when their display parent is open; the display level is scanned
 * once against the few selection children, so a wide directory costs one pass */
void showLevel(TreeO* display, TreeNodeO* first, TreeNodeO* displayParent) {
    std::unordered_map<LevelKey, TreeNodeO*, LevelKeyHash> shown;
    for (TreeNodeO* at = first; at != nullptr; at = at->next)
        if (const GuiTreeDataO* data = dataOf(at))
            shown.emplace(levelKey(data), nullptr);
    TreeNodeO* siblings = displayParent != nullptr ? displayParent->firstChild : display->first;
    for (TreeNodeO* at = siblings; at != nullptr && !shown.empty(); at = at->next)
        if (const GuiTreeDataO* data = dataOf(at)) {
            auto found = shown.find(levelKey(data));
            if (found != shown.end() && found->second == nullptr)
                found->second = at; /* the first match of the level wins */
        }
    bool open = displayParent == nullptr || displayParent->open != 0;
    for (TreeNodeO* at = first; at != nullptr; at = at->next) {
        const GuiTreeDataO* data = dataOf(at);
        if (data == nullptr)
            continue;
        TreeNodeO*& match = shown[levelKey(data)];
        if (match != nullptr) {
            showLevel(display, at->firstChild, match);
            continue;
        }
        if (!open)
            continue;
        if (GuiTreeDataO* copy = greyCopy(data)) {
            match = insertSorted(display, displayParent, copy, data);
            ObjRelease(&copy);
        }
    }
}

/* showMissing - selection nodes the display lacks are shown in grey under open parents */
void showMissing(TreeO* selection, TreeO* display) {
    showLevel(display, selection->first, nullptr);
}

} // namespace

extern "C" {

/* GuiProcessTickAreaSelected - a click on a display node's tick area */
int32_t GuiProcessTickAreaSelected(TreeO* selection, TreeNodeO* node) {
    GuiTreeDataO* data = dataOf(node);
    if (data == nullptr)
        return 1;
    bool changed = false;
    switch (data->selection) {
    case 1:
    case 8:
    case 9:
    case 10:
        if (keyTrueAbove(node, "Disable Ticks"))
            break;
        setBranch(node, 6);
        setState(data, 2);
        GuiAddToSelectionTree(selection, node);
        changed = true;
        break;
    case 2:
    case 3: {
        int32_t parent = node->parent != nullptr ? stateOf(node->parent) : 0;
        bool excluded = parent == 4 || parent == 5 || parent == 8 || parent == 9;
        setBranch(node, excluded ? 8 : 1);
        removeFromSelection(selection, node);
        changed = true;
        break;
    }
    case 4:
    case 5:
        setBranch(node, 6);
        removeFromSelection(selection, node);
        changed = true;
        break;
    case 6:
    case 7:
        if (keyTrueAbove(node, "Disable Crosses"))
            break;
        setBranch(node, 8);
        setState(data, 4);
        GuiAddToSelectionTree(selection, node);
        changed = true;
        break;
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "non tick cross type");
        break;
    }
    if (changed) {
        updateAncestors(node);
        TreeWalkBranch(node, GuiCheckOnPeers, selection, 1);
        if (keyTrue(node, "Disable Parents Peers"))
            disableParentsPeers(node);
        GuiMergeSelectionAndDisplayTree(selection, node);
    }
    dumpTrees("After GuiProcessTickAreaSelected selection tree is", selection,
              "After GuiProcessTickAreaSelected disp-lay tree is", node->tree);
    return 1;
}

/* GuiAddToSelectionTree - the node and its ancestors in the selection, with the node's marks */
TreeNodeO* GuiAddToSelectionTree(TreeO* selection, TreeNodeO* node) {
    if (!ObjCheckType(selection, TREE_MAGIC) || dataOf(node) == nullptr)
        return nullptr;
    std::vector<TreeNodeO*> chain;
    for (TreeNodeO* at = node; at != nullptr; at = at->parent)
        if (dataOf(at) != nullptr)
            chain.insert(chain.begin(), at);
    TreeNodeO* reached = nullptr;
    for (size_t i = 0; i < chain.size(); ++i) {
        GuiTreeDataO* data = dataOf(chain[i]);
        TreeNodeO* first = i == 0 ? selection->first : reached->firstChild;
        TreeNodeO* found = findAmong(first, data);
        if (found != nullptr) {
            GuiTreeDataO* held = dataOf(found);
            held->flag2 = data->flag2;
            held->flag3 = data->flag3;
            held->selection = data->selection;
            if (i == 0) {
                ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Update root node of selection tree");
            } else {
                /* Something below this node is selected, so it is never "nothing selected". */
                if (held->selection == 1)
                    held->selection = 10;
                ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Update node %s in selection tree (%ld)",
                            safe(held->view.text), static_cast<long>(held->selection));
            }
            reached = found;
            continue;
        }
        if (i == 0) {
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Add root node to selection tree");
            reached =
                first != nullptr ? TreeAddItem(data, first, TREE_BEFORE) : TreeAddRootItem(data, selection);
        } else {
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Add node %s to selection tree", safe(data->view.text));
            reached = TreeAddItem(data, reached, TREE_FIRST_CHILD);
        }
        if (reached == nullptr)
            return nullptr;
    }
    if (reached != nullptr)
        pruneChildren(reached);
    return reached;
}

/* GuiMergeSelectionAndDisplayTree - marks from the selection into the display from the node on */
int32_t GuiMergeSelectionAndDisplayTree(TreeO* selection, TreeNodeO* node) {
    if (selection == nullptr || node == nullptr || dataOf(node) == nullptr)
        return 0;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "GuiMergeSelectionAndDisplayTree(%p,%p)",
                static_cast<void*>(selection), static_cast<void*>(node));
    TreeO* display = node->tree;
    dumpTrees("Before Merge selection tree is", selection, "display tree is", display);
    Finder marks(selection);
    walkToEnd(node, 0, [selection, &marks](TreeNodeO* at) {
        GuiTreeDataO* data = dataOf(at);
        if (data == nullptr)
            return;
        data->selection = 1;
        if (!marked(data) && !hasRename(data)) {
            takeFromSelection(marks.find(at), data);
            return;
        }
        giveToSelection(selection, at, data, marks.find(at));
        marks.invalidate(); /* the selection may have gained or lost nodes */
    });
    Finder states(selection);
    walkToEnd(node, 0, [&states](TreeNodeO* at) {
        if (GuiTreeDataO* data = dataOf(at))
            deriveState(at, data, states.find(at));
    });
    if (ObjCheckType(selection, TREE_MAGIC) && ObjCheckType(display, TREE_MAGIC))
        showMissing(selection, display);
    checkPeersToEnd(selection, node);
    dumpTrees("After Merge selection tree is", selection, "display tree is", display);
    return 1;
}

/* GuiMergeSelectionAndDisplayTreeNoTicks - only the exclusive peers, from the node on */
int32_t GuiMergeSelectionAndDisplayTreeNoTicks(TreeO* selection, TreeNodeO* node) {
    if (selection == nullptr || node == nullptr || dataOf(node) == nullptr)
        return 0;
    checkPeersToEnd(selection, node);
    return 1;
}

/* GuiCheckOnPeers - an exclusive node disables its peers while it is open or selected */
int32_t GuiCheckOnPeers(void* selection, TreeNodeO* node) {
    GuiTreeDataO* data = dataOf(node);
    if (data == nullptr || data->flag4 != 0 || data->excluded == 0)
        return TREE_WALK_CONTINUE;
    bool selected = node->open != 0 || data->flag2 != 0;
    if (!selected) {
        switch (stateOf(counterpart(static_cast<TreeO*>(selection), node))) {
        case 2:
        case 3:
        case 6:
        case 7:
        case 10:
            selected = true;
            break;
        default:
            break;
        }
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, selected ? "disable peers" : "enable peers");
    TreeNodeO* first = node->parent != nullptr ? node->parent->firstChild : node->tree->first;
    for (TreeNodeO* peer = first; peer != nullptr; peer = peer->next)
        if (peer != node)
            if (GuiTreeDataO* other = dataOf(peer))
                other->flag4 = selected ? 1 : 0;
    return TREE_WALK_CONTINUE;
}

/* GuiDisableSubmit - the node asks the GUI not to submit */
int32_t GuiDisableSubmit(TreeNodeO* node) {
    return keyTrue(node, "Disable Submit") ? 1 : 0;
}

/* GuiProcessNodeRenameInfo - the selection node at the path takes the source's relocation */
int32_t GuiProcessNodeRenameInfo(TreeO* selection, GuiTreeDataO* source, ListO* path) {
    if (!ObjCheckType(selection, TREE_MAGIC) || source == nullptr || path == nullptr)
        return 0;
    TreeNodeO* level = selection->first;
    TreeNodeO* found = nullptr;
    for (ListNodeO* item = path->first; item != nullptr; item = item->next) {
        if (!ObjCheckType(item->item, PATH_COMPONENT_MAGIC)) {
            found = nullptr;
            break;
        }
        const auto* component = static_cast<const PathComponentO*>(item->item);
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Walking node %s", safe(component->name));
        found = nullptr;
        for (TreeNodeO* at = level; at != nullptr && found == nullptr; at = at->next) {
            const GuiTreeDataO* data = dataOf(at);
            if (data != nullptr && data->view.value == component->type &&
                strcmp(matchingName(data), safe(component->name)) == 0)
                found = at;
        }
        if (found == nullptr)
            break;
        level = found->firstChild;
    }
    if (found == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Error in setting rename info - Node not in selection tree");
        return 0;
    }
    replaceRename(dataOf(found), source->rename);
    return 1;
}

/* GuiProcessRename - records or withdraws a relocation of the display node in the selection */
int32_t GuiProcessRename(TreeO* selection, TreeNodeO* source, TreeNodeO* node) {
    GuiTreeDataO* data = dataOf(node);
    const GuiTreeDataO* from = dataOf(source);
    if (data == nullptr || !ObjCheckType(selection, TREE_MAGIC))
        return 0;
    if (!hasRename(data) && !hasRename(from))
        return 1;
    TreeNodeO* found = counterpart(selection, node);
    if (found == nullptr)
        found = GuiAddToSelectionTree(selection, node);
    GuiTreeDataO* held = dataOf(found);
    if (held == nullptr)
        return 0;
    ObjRelease(&held->rename);
    if (hasRename(from)) {
        replaceRename(held, from->rename);
        return 1;
    }
    /* The relocation was withdrawn: the node stays only while its branch records something. */
    if (!branchRecords(found))
        removeFromSelection(selection, node);
    return 1;
}

/* GuiAddSelectionItemsToDisplayNode - the display node's children become its counterpart's */
int32_t GuiAddSelectionItemsToDisplayNode(TreeNodeO* node, TreeO* selection) {
    if (dataOf(node) == nullptr)
        return 0;
    TreePruneAllChildren(node);
    TreeNodeO* found = node->open ? counterpart(selection, node) : nullptr;
    if (found == nullptr)
        return 1;
    for (TreeNodeO* child = found->firstChild; child != nullptr; child = child->next)
        if (TreeNodeO* added = TreeAddItem(child->object, node, TREE_FIRST_CHILD))
            TreeNodeClose(added);
    return 1;
}

} // extern "C"
