/*
 * NAME
 *      guitree - helpers over the trees the GUI shows
 *
 * DESCRIPTION
 *      Nodes are matched across trees (a refreshed tree against the one on screen, a
 *      plug-in's partial update against the display) by node type and matching name, so
 *      that a node keeps its place whatever the plug-in chose to show as its label.
 *
 *      The search-result conversion never changes the search tree: the hit's component is
 *      read in place, and a hit without naming details is refused before anything of its
 *      chain is placed, so a refused hit leaves no half-built branch in the result.
 *
 *      Objects put into trees and lists are added with a new reference and the local one
 *      released, so every exit path releases what it made.
 */
#include "gui/guitree.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "core/trace.h"
#include "core/treewalk.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/nmgr.h"
#include "plugin/plgscreen.h"
#include "plugin/plgseltree.h"
#include "scheduler/schedgui.h"

// Finds, matches, builds and updates GUI trees whose nodes carry GuiTreeDataO objects, and turns
// such trees into paths, lists and table rows. The small helpers in the unnamed namespace do the
// groundwork: checked casts, choice of a node's name, masked copying and creation of objects. The
// exported functions combine them, and several have the shape of a callback for a tree walk or for
// TreeUpdateTreeFromTree. Nothing is kept between calls, so state travels through the trees, lists
// and cookies passed in. Results are written to an out pointer in most builders, and some lookups
// return borrowed nodes while others add a reference.
HV_TRACE_MODULE("GUITREE")

namespace {

using hv::ScopedObject;

// Casts a node's item only after its type magic has been checked, so a null node or an item of
// another kind gives null. Searches take that null as "skip this node", while functions handed one
// particular node mostly refuse the call; either way the result has to be tested before use.
GuiTreeDataO* dataOf(TreeNodeO* node) {
    return node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(node->object)
               : nullptr;
}

// Needed because strcmp, std::string and "%s" formatting all require a real string, while names in
// nodes and records may be null.
const char* safe(const char* text) {
    return text != nullptr ? text : "";
}

/* keyValue - the key when the stanza has it; first gets its first value, or null */
bool keyValue(const GuiTreeDataO* data, const char* keyword, const char** first) {
    *first = nullptr;
    // Both outputs start as null, so a caller that reuses one variable for several keywords never
    // sees the value of an earlier lookup.
    StnzKeyT* key = nullptr;
    if (data == nullptr || data->view.stanza == nullptr ||
        StnzGetKey(&key, data->view.stanza, keyword) != 1 || key == nullptr)
        return false;
    // Values are numbered from 1, so the first one is asked for as 1 and only when the count
    // allows it.
    if (StnzKeyValueCount(key) >= 1)
        *first = StnzKeyValue(key, 1);
    // True says that the key exists, not that it has a value: a key without values returns true
    // and leaves *first null. Callers that need text must test both.
    return true;
}

// Treats a missing key, a key without values and an empty first value alike, which lets pathName
// move on to its next choice in all three cases.
const char* nonEmptyValue(const GuiTreeDataO* data, const char* keyword) {
    const char* value = nullptr;
    return keyValue(data, keyword, &value) && value != nullptr && *value != '\0' ? value : nullptr;
}

/* pathName - "Identifier", else "Label", when not empty; else the node's name */
const char* pathName(const GuiTreeDataO* data) {
    if (data == nullptr)
        return "";
    // An empty "Identifier" is passed over here: with "Identifier" empty and "Label" set to "Disk"
    // the path name is "Disk", whereas matchingName returns the empty text for the same node.
    // Paths and matching across trees can therefore use different names for one node.
    if (const char* value = nonEmptyValue(data, "Identifier"))
        return value;
    if (const char* value = nonEmptyValue(data, "Label"))
        return value;
    return safe(data->view.text);
}

/* matchingName - like the path name, but an empty first value still counts */
const char* matchingName(const GuiTreeDataO* data) {
    if (data == nullptr)
        return "";
    const char* value = nullptr;
    // The presence of the key decides, not its content, so "Label" is read only when the stanza
    // has no "Identifier" at all. A null value after both lookups means that the displayed text is
    // used.
    if (!keyValue(data, "Identifier", &value))
        keyValue(data, "Label", &value); /* an "Identifier" without values falls back to the name */
    if (value == nullptr)
        return safe(data->view.text);
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Use alternate name '%s' instead of '%s'", value,
                safe(data->view.text));
    return value;
}

// The rename field is cast only after a type check, so a caller sees either a real relocation
// record or null.
GuiRelocateNodeO* renameOf(const GuiTreeDataO* data) {
    return data != nullptr && ObjCheckType(data->rename, GUI_RELOCATE_NODE_MAGIC)
               ? static_cast<GuiRelocateNodeO*>(data->rename)
               : nullptr;
}

// Judges by the selection state and not by flag2, which GuiFindFirstTickedTreeNode and
// GuiAddRootNodesToList test instead, so the two can disagree about a node. State 10 is also what
// ReplaceSearchNodeWithBranch gives to the parents it builds. The data must not be null.
bool isTicked(const GuiTreeDataO* data) {
    switch (data->selection) {
    case 2:
    case 3:
    case 6:
    case 7:
    case 10:
        return true;
    default:
        return false;
    }
}

// Both the node type and the name must agree, with upper and lower case kept apart. Neither
// argument may be null; callers check dataOf first.
bool sameNode(const GuiTreeDataO* a, const GuiTreeDataO* b) {
    return a->view.value == b->view.value && strcmp(matchingName(a), matchingName(b)) == 0;
}

// The caller receives the one reference made here and must release it or hand it on, which is why
// the results go straight into a ScopedObject. The pointer starts as null and callers test it,
// since creation can fail.
GuiTreeDataO* newTreeData() {
    GuiTreeDataO* data = nullptr;
    ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    return data;
}

/* addRootLast - place the object after the last node of the tree's top level */
TreeNodeO* addRootLast(void* object, TreeO* tree) {
    // An empty tree has no last node to be placed after, so the first object has to go in as a
    // root item.
    return tree->last != nullptr ? TreeAddItem(object, tree->last, TREE_AFTER)
                                 : TreeAddRootItem(object, tree);
}

// A null text is copied as an empty string. The copy belongs to the caller or to the object whose
// field receives it, independent of where the text came from.
char* poolCopy(const char* text) {
    return StrDuplicateIntoPool(safe(text), MemGetDefaultPoolId());
}

// Reading through unsigned char matters: where plain char is signed, a byte such as 0xE9 would be
// negative and would pass the comparison with 0x7f. An empty text counts as seven-bit.
bool sevenBit(const char* text) {
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); *at != '\0'; ++at)
        if (*at > 0x7f)
            return false;
    return true;
}

// Writes one trace line per node, indented by three spaces for each level after a leading one.
// Depth 2, text "Disk", selection 3 and flag2 set give seven spaces followed by "Disk 3 (ticked)".
// A node without tree data is skipped and the walk goes on.
int32_t printNode(void* /*cookie*/, TreeNodeO* node, int32_t depth) {
    const GuiTreeDataO* data = dataOf(node);
    if (data == nullptr)
        return TREE_WALK_CONTINUE;
    std::string line = " ";
    for (int32_t i = 0; i < depth; ++i)
        line += "   ";
    line += safe(data->view.text);
    line += " " + std::to_string(data->selection) + " ";
    if (data->flag2)
        line += "(ticked)";
    if (data->flag3)
        line += "(crossed)";
    if (data->flag4)
        line += " Disabled";
    if (data->rename != nullptr)
        line += " Relocated";
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "%s", line.c_str());
    return TREE_WALK_CONTINUE;
}

/* copyMasked - the fields of a partial update that its mask selects */
void copyMasked(GuiTreeDataO* to, const GuiTreeDataO* from, int32_t mask) {
    // Each bit selects one field and the others stay as they are. A mask of 20, which is 16 + 4,
    // copies selection and flag2 only; a mask of 0 changes nothing.
    if (mask & 1)
        to->integer = from->integer;
    if (mask & 2)
        to->flag1 = from->flag1;
    if (mask & 4)
        to->flag2 = from->flag2;
    if (mask & 8)
        to->flag3 = from->flag3;
    if (mask & 16)
        to->selection = from->selection;
    if (mask & 32)
        to->flag4 = from->flag4;
}

// Applies the same source to the node itself and then, by recursion, to its whole subtree. A node
// without tree data is left alone, but its children are still visited. The node must not be null.
void copyMaskedToBranch(TreeNodeO* node, const GuiTreeDataO* from, int32_t mask) {
    if (GuiTreeDataO* data = dataOf(node))
        copyMasked(data, from, mask);
    for (TreeNodeO* child = node->firstChild; child != nullptr; child = child->next)
        copyMaskedToBranch(child, from, mask);
}

// Search results keep their naming details in the component's object field; null means that the
// field holds something else, and ReplaceSearchNodeWithBranch then gives up on the hit.
CoreSearchComponentDetailsO* detailsOf(const PathComponentO* component) {
    return ObjCheckType(component->object, CORE_SEARCH_COMPONENT_DETAILS_MAGIC)
               ? static_cast<CoreSearchComponentDetailsO*>(component->object)
               : nullptr;
}

// Sets the names of the new node from the component's name together with the display name and its
// encoding. The details must not be null, so detailsOf has to be checked beforehand.
bool nameFromComponent(GuiTreeDataO* data, const PathComponentO* component,
                       const CoreSearchComponentDetailsO* details) {
    return PlgSetTreeNodeNamesFromIndexEntryDetails(data, component->name, details->encoding,
                                                    details->displayName) == 1;
}

/* The references a conversion holds until they are placed, released however it ends. */
struct HeldData {
    // Each entry stands for one reference owned by this holder. Placing an item in a tree does not
    // remove it from here, as the tree takes a reference of its own.
    std::vector<GuiTreeDataO*> items;
    HeldData() = default;
    // Copying is ruled out because two holders with the same pointers would release each reference
    // twice.
    HeldData(const HeldData&) = delete;
    HeldData& operator=(const HeldData&) = delete;
    ~HeldData() {
        for (GuiTreeDataO*& item : items)
            ObjRelease(&item);
    }
};

// Records a node by displayed name and type only, without its position in the tree. The list takes
// its own reference to the record, so the local one can be dropped on every way out.
bool appendOpenInfo(ListO* list, const GuiTreeDataO* data) {
    ScopedObject<GuiNodeOpenInfoO> info;
    if (!ObjCreate(info.out(), GuiNodeOpenInfoO, GUI_NODE_OPEN_INFO_MAGIC, GUI_NODE_OPEN_INFO_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    // The name is copied so that the record stays usable after the tree it was taken from has been
    // replaced.
    info.p->name = poolCopy(data->view.text);
    info.p->nodeType = data->view.value;
    return ListAddLastItem(list, info.p) == 1;
}

} // namespace

extern "C" {

/* ---- Dumps and names ---- */

void GuiPrintTree(TreeO* tree) {
    // The type check has to come first, as it guards the read of tree->first.
    if (!ObjCheckType(tree, TREE_MAGIC) || tree->first == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Tree Empty");
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Dump of Tree ........");
    TreeWalkWithDepth(tree, printNode, nullptr, 0);
}

// Gives the name used for matching across trees, which is not always the text shown on screen. The
// result is not a copy, so the caller must not free it.
const char* GuiGetNodeRealName(GuiTreeDataO* data) {
    return ObjCheckType(data, GUI_TREE_DATA_MAGIC) ? matchingName(data) : nullptr;
}

// Builds the text to show for a node and returns the same pool copy that it stores in *out, so
// there is one string to free and not two. When utf8 is given it works both ways: on entry 1 says
// that the caller accepts UTF-8, and on return it is 0 unless UTF-8 text was accepted and used.
char* GuiTreeItemName(char** out, void* object, int32_t* utf8) {
    if (out == nullptr || !ObjCheckType(object, GUI_TREE_DATA_MAGIC))
        return nullptr;
    const auto* data = static_cast<const GuiTreeDataO*>(object);
    const GuiRelocateNodeO* rename = renameOf(data);
    // A renamed node gets a suffix from the message texts, so UTF-8 is switched off before the
    // label is chosen. The "UTF8Display" value can then be used only when it is pure seven-bit,
    // and so reads the same once the suffix is appended.
    if (rename != nullptr && utf8 != nullptr)
        *utf8 = 0;
    std::string text;
    const char* value = nullptr;
    // Without a utf8 pointer the caller could not be told about the encoding, so this key is not
    // even looked up. A seven-bit value is usable whatever the caller accepts, as its bytes are
    // the same in ASCII and UTF-8.
    if (utf8 != nullptr && keyValue(data, "UTF8Display", &value) && value != nullptr &&
        (*utf8 == 1 || sevenBit(value)))
        text = value;
    // Reached with empty text both when the first key was unusable and when its value was empty.
    // The flag is cleared even if "display text" is missing as well, because the node's own text
    // is then used.
    if (text.empty()) {
        if (keyValue(data, "display text", &value) && value != nullptr)
            text = value;
        if (utf8 != nullptr)
            *utf8 = 0;
    }
    if (text.empty())
        text = safe(data->view.text);
    if (rename != nullptr) {
        const bool hasName = rename->newName != nullptr && *rename->newName != '\0';
        const bool hasLocation = rename->newLocation != nullptr && *rename->newLocation != '\0';
        // Both parts present give one combined suffix. With the default texts, label "A", new
        // location "L" and new name "N" produce "A (Changed to: L , N)"; a name alone gives "A
        // (Renamed to: N)". A record with neither part leaves the label as it is.
        if (hasName && hasLocation)
            text = text + LocaleGetStaticString(" (Changed to: ", 787) + rename->newLocation +
                   LocaleGetStaticString(" , ", 788) + rename->newName + LocaleGetStaticString(")", 789);
        else if (hasName)
            text = text + LocaleGetStaticString(" (Renamed to: ", 783) + rename->newName +
                   LocaleGetStaticString(")", 784);
        else if (hasLocation)
            text = text + LocaleGetStaticString(" (Relocated to: ", 785) + rename->newLocation +
                   LocaleGetStaticString(")", 786);
    }
    *out = poolCopy(text.c_str());
    return *out;
}

/* ---- Searching ---- */

TreeNodeO* GuiFindNodeInTree(TreeO* tree, TreeNodeO* node, int32_t tickedOnly) {
    // The node usually belongs to another tree, so it serves only as a description of the place to
    // look for: its chain of ancestors is followed downwards in the given tree. The match returned
    // is borrowed, without a new reference.
    if (!ObjCheckType(tree, TREE_MAGIC) || dataOf(node) == nullptr)
        return nullptr;
    std::vector<const GuiTreeDataO*> chain;
    // Climbing meets the nodes from the bottom up, and inserting at the front turns them round, so
    // that chain[0] is the topmost one. Ancestors without tree data are left out and take up no
    // level in the search.
    for (TreeNodeO* at = node; at != nullptr; at = at->parent)
        if (const GuiTreeDataO* data = dataOf(at))
            chain.insert(chain.begin(), data);
    TreeNodeO* level = tree->first;
    for (size_t i = 0; i < chain.size(); ++i) {
        TreeNodeO* match = nullptr;
        // The first sibling that matches is final. If the search fails further down, later
        // siblings with the same type and name are not tried.
        for (TreeNodeO* candidate = level; candidate != nullptr && match == nullptr;
             candidate = candidate->next) {
            const GuiTreeDataO* data = dataOf(candidate);
            if (data == nullptr)
                continue;
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Match check '%s' to '%s'", matchingName(chain[i]),
                        matchingName(data));
            if (sameNode(data, chain[i]))
                match = candidate;
        }
        if (match == nullptr)
            return nullptr;
        // The tick is asked only of the last node in the chain; ancestors need not be ticked. An
        // unticked match gives null, just like no match.
        if (i + 1 == chain.size())
            return !tickedOnly || isTicked(dataOf(match)) ? match : nullptr;
        if (match->firstChild == nullptr)
            return nullptr;
        level = match->firstChild;
    }
    return nullptr;
}

// Compares the displayed text, ignoring case, with every node that the traversal reaches and not
// only with the top level. GuiBuildAvailableMachinesTree relies on this to leave out machines that
// are already present.
int32_t GuiIsNameInTree(TreeO* tree, const char* name) {
    if (!ObjCheckType(tree, TREE_MAGIC) || name == nullptr)
        return 0;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Search from tree node %p looking for %s",
                static_cast<void*>(tree->first), name);
    for (TreeNodeO* node = tree->first; node != nullptr;) {
        if (const GuiTreeDataO* data = dataOf(node)) {
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "GuiFindName compare %s with %s", name,
                        safe(data->view.text));
            if (StrCompareNoCase(safe(data->view.text), name) == 0)
                return 1;
        }
        TreeNodeO* next = nullptr;
        if (TreeNextNode(&next, node, 0) != 1)
            break;
        node = next;
    }
    return 0;
}

// Follows the path one level per element, comparing case-sensitively with pathName, the same name
// that GuiAddToPathList puts into a path. Node types are not compared. *out is written only on
// success, and the node in it is borrowed.
int32_t GuiFindNodeByPath(TreeNodeO** out, TreeO* tree, ListO* path) {
    if (out == nullptr || !ObjCheckType(tree, TREE_MAGIC) || !ObjCheckType(path, LIST_MAGIC) ||
        path->first == nullptr)
        return 0;
    TreeNodeO* level = tree->first;
    TreeNodeO* match = nullptr;
    for (ListNodeO* element = path->first; element != nullptr; element = element->next) {
        const char* wanted = nullptr;
        // A path may mix components and plain string objects. An element of another kind, or one
        // without a name, ends the search with 0.
        if (ObjCheckType(element->item, PATH_COMPONENT_MAGIC))
            wanted = static_cast<PathComponentO*>(element->item)->name;
        else if (ObjCheckType(element->item, OBJ_STRING_MAGIC))
            wanted = ObjGetString(element->item);
        if (wanted == nullptr)
            return 0;
        match = nullptr;
        for (TreeNodeO* candidate = level; candidate != nullptr; candidate = candidate->next)
            if (dataOf(candidate) != nullptr && strcmp(pathName(dataOf(candidate)), wanted) == 0) {
                match = candidate;
                break;
            }
        if (match == nullptr)
            return 0;
        // May become null for a node without children. That is fine after the last element, while
        // one more element finds no candidate and the function returns 0.
        level = match->firstChild;
    }
    *out = match;
    return 1;
}

int32_t GuiFindFirstTickedTreeNode(TreeNodeO** out, TreeO* tree) {
    if (out == nullptr || !ObjCheckType(tree, TREE_MAGIC))
        return 0;
    for (TreeNodeO* node = tree->first; node != nullptr;) {
        const GuiTreeDataO* data = dataOf(node);
        // Unlike the path and ancestor lookups, this one adds a reference to the tree node, which
        // the caller has to release. If that reference cannot be taken, the search moves on to the
        // next node.
        if (data != nullptr && data->flag2 && ObjIncRefCount(node)) {
            *out = node;
            return 1;
        }
        TreeNodeO* next = nullptr;
        if (TreeNextNode(&next, node, 0) != 1)
            break;
        node = next;
    }
    return 0;
}

// The search starts with the node itself, so a node that already has the wanted type is its own
// answer. The result is borrowed, and *out stays untouched when 0 is returned.
int32_t GetAncestorNodeType(TreeNodeO** out, TreeNodeO* node, int32_t nodeType) {
    if (out == nullptr)
        return 0;
    for (TreeNodeO* at = node; at != nullptr; at = at->parent) {
        const GuiTreeDataO* data = dataOf(at);
        if (data != nullptr && data->view.value == nodeType) {
            *out = at;
            return 1;
        }
    }
    return 0;
}

// Here the tree holds screen items and not GuiTreeDataO objects, so dataOf would reject its nodes
// and the item type is checked directly. The first item with the id supplies its user tag; without
// one *out is unchanged.
int32_t GuiFindScreenItemId(int32_t* out, int32_t itemId, TreeO* items) {
    if (out == nullptr || !ObjCheckType(items, TREE_MAGIC))
        return 0;
    for (TreeNodeO* node = items->first; node != nullptr;) {
        if (ObjCheckType(node->object, SCREEN_ITEM_MAGIC) &&
            static_cast<ScreenItemO*>(node->object)->id == itemId) {
            *out = static_cast<ScreenItemO*>(node->object)->userTag;
            return 1;
        }
        TreeNodeO* next = nullptr;
        if (TreeNextNode(&next, node, 0) != 1)
            break;
        node = next;
    }
    return 0;
}

int32_t GuiGetUserTagFromItemId(int32_t* out, int32_t itemId, TreeO* items) {
    return GuiFindScreenItemId(out, itemId, items);
}

// The caller owns the reference added to the returned screen and has to release it.
struct PlgScreenO* GuiGetOptionsScreenFromBackupNode(TreeO* tree) {
    if (!ObjCheckType(tree, TREE_MAGIC))
        return nullptr;
    for (TreeNodeO* node = tree->first; node != nullptr;) {
        GuiTreeDataO* data = dataOf(node);
        // The first backup node settles the result: if its object is no screen, null is returned
        // without looking for another backup node.
        if (data != nullptr && data->view.value == PLG_BACKUP_NODE_TYPE)
            return ObjCheckType(data->object2, PLG_SCREEN_MAGIC) && ObjIncRefCount(data->object2)
                       ? static_cast<PlgScreenO*>(data->object2)
                       : nullptr;
        TreeNodeO* next = nullptr;
        if (TreeNextNode(&next, node, 0) != 1)
            break;
        node = next;
    }
    return nullptr;
}

/* ---- Paths and servers ---- */

int32_t GuiAddToPathList(ListO* list, TreeNodeO* node) {
    // Adds the node at the front of the list, which is what lets GuiTreeGetPath climb from the
    // leaf to the root and still end up with a path in root-first order.
    const GuiTreeDataO* data = dataOf(node);
    if (!ObjCheckType(list, LIST_MAGIC) || data == nullptr)
        return 0;
    ScopedObject<PathComponentO> component;
    if (!PathComponentCreate(component.out(), pathName(data), data->view.value))
        return 0;
    // The component shares the node's object2 and holds its own reference to it. If the reference
    // cannot be taken the field is left unset, so that releasing the component gives back nothing
    // it does not own.
    if (data->object2 != nullptr && ObjIncRefCount(data->object2))
        component.p->object = data->object2;
    return ListAddFirstItem(list, component.p) == 1 ? 1 : 0;
}

// For node C below B below A the list becomes A, B, C. An ancestor without tree data makes the
// whole call fail, since a path with a missing level would lead to a different place. The
// unfinished list is then released and *out is not set.
int32_t GuiTreeGetPath(ListO** out, TreeNodeO* node) {
    if (out == nullptr || dataOf(node) == nullptr)
        return 0;
    ScopedObject<ListO> list;
    if (!ListCreateFromPool(list.out(), PATH_COMPONENT_MAGIC, MemGetDefaultPoolId()))
        return 0;
    for (TreeNodeO* at = node; at != nullptr; at = at->parent)
        if (!GuiAddToPathList(list.p, at))
            return 0;
    *out = list.take();
    return 1;
}

// The server name is inherited: the nearest node upwards with a non-empty server decides, starting
// with the node itself. The pointer belongs to that node's data and must not be freed;
// GuiGetNodeServer hands out a copy instead.
const char* GuiNodeMachineName(TreeNodeO* node) {
    for (TreeNodeO* at = node; at != nullptr; at = at->parent) {
        const GuiTreeDataO* data = dataOf(at);
        if (data != nullptr && data->server != nullptr && *data->server != '\0')
            return data->server;
    }
    return nullptr;
}

int32_t GuiGetNodeServer(TreeNodeO* node, char** out) {
    const char* name = GuiNodeMachineName(node);
    if (name == nullptr || out == nullptr)
        return 0;
    *out = poolCopy(name);
    return *out != nullptr ? 1 : 0;
}

int32_t GuiGetPluginDetails(char** name, int32_t* nodeType, TreeNodeO* node) {
    const GuiTreeDataO* data = dataOf(node);
    if (data == nullptr || name == nullptr || nodeType == nullptr)
        return 0;
    const char* plugin = nullptr;
    // The result is ignored on purpose of the next step: a missing key and a key without values
    // both leave plugin null, and the displayed text is used. An empty first value, however, is
    // copied as it is.
    keyValue(data, "Plugin Name", &plugin);
    *name = poolCopy(plugin != nullptr ? plugin : data->view.text);
    *nodeType = data->view.value;
    return 1;
}

// Climbs until a node has the "Plugin Name" key, even one without values, and reports that node.
// If none has it, the ancestor directly below the top level is used: in Root / Files / Disk,
// asking for Disk without any key reports Files. A node without tree data on the way ends the
// climb with 0.
int32_t GuiGetPluginDetailsForDisplayNode(char** name, int32_t* nodeType, TreeNodeO* node) {
    const char* unused = nullptr;
    for (TreeNodeO* at = node; at != nullptr; at = at->parent) {
        const GuiTreeDataO* data = dataOf(at);
        if (data == nullptr)
            return 0;
        if (keyValue(data, "Plugin Name", &unused))
            return GuiGetPluginDetails(name, nodeType, at);
        if (at->parent == nullptr)
            return 0; /* a top-level node without the key */
        if (at->parent->parent == nullptr)
            return GuiGetPluginDetails(name, nodeType, at); /* the child of a top-level node */
    }
    return 0;
}

/* ---- Building and changing trees ---- */

int32_t GuiBuildAvailableMachinesTree(ListO* machines, TreeO* existing, TreeO** out, int32_t serversOnly,
                                      const char* server) {
    // The machine list is emptied by this call: its items are popped, used and released here, so a
    // caller cannot use the same list again afterwards.
    if (out == nullptr || !ObjCheckType(machines, LIST_MAGIC))
        return 0;
    ScopedObject<TreeO> tree;
    if (!TreeCreateFromPool(tree.out(), MemGetDefaultPoolId()))
        return 0;
    std::vector<NmgrMachineDetailsO*> items;
    void* item = nullptr;
    while (machines->first != nullptr && ListPopFirstItemInternal(machines, &item) == 1) {
        if (ObjCheckType(item, NMGR_MACHINE_DETAILS_MAGIC))
            items.push_back(static_cast<NmgrMachineDetailsO*>(item));
        else
            ObjRelease(&item); /* only machine details are sorted by name */
    }
    // A machine without a stanza sorts under the empty name. It is filtered out only in the loop
    // below, which also releases it.
    auto nameOf = [](const NmgrMachineDetailsO* m) {
        return m->stanza != nullptr ? safe(m->stanza->title) : "";
    };
    // The sort ignores case, and being stable it keeps machines whose names differ only in case in
    // the order in which the list supplied them.
    std::stable_sort(items.begin(), items.end(),
                     [&](const NmgrMachineDetailsO* a, const NmgrMachineDetailsO* b) {
                         return StrCompareNoCase(nameOf(a), nameOf(b)) < 0;
                     });
    int32_t added = 0;
    for (NmgrMachineDetailsO* machine : items) {
        // A machine is dropped without a stanza, when it is no server although only servers are
        // wanted, or when its name already occurs anywhere in the existing tree. An existing
        // argument that is no tree simply disables the last test.
        const bool usable =
            ObjCheckType(machine, NMGR_MACHINE_DETAILS_MAGIC) && machine->stanza != nullptr &&
            (!serversOnly || machine->server == 1) &&
            !(ObjCheckType(existing, TREE_MAGIC) && GuiIsNameInTree(existing, nameOf(machine)));
        if (usable) {
            ScopedObject<GuiTreeDataO> data(newTreeData());
            if (data.p != nullptr) {
                data.p->view.value = machine->server == 1 ? 1 : 2;
                data.p->view.text = poolCopy(nameOf(machine));
                StnzCopy(&data.p->view.stanza, machine->stanza);
                // Status other than 1 always gives 2. With status 1 the value is 1 if only servers
                // are listed or access is granted, and 3 otherwise. GuiAddRootNodesToList later
                // reads these values when it skips unavailable machines.
                data.p->integer = machine->status != 1 ? 2 : (serversOnly || machine->securityAccess ? 1 : 3);
                data.p->server = server != nullptr ? poolCopy(server) : nullptr;
                data.p->excluded = 1;
                ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Add %s to available machines", nameOf(machine));
                // The machine named like the server, ignoring case, goes in as a root item instead
                // of after the last node, so it does not follow the sorted order of the others.
                const bool first = server != nullptr && StrCompareNoCase(nameOf(machine), server) == 0;
                TreeNodeO* placed = first ? TreeAddRootItem(data.p, tree.p) : addRootLast(data.p, tree.p);
                added += placed != nullptr ? 1 : 0;
            }
        }
        // Runs for unusable machines too, as each popped item has to be given back here. The new
        // node keeps only copies of the machine's texts and stanza.
        ObjRelease(&machine);
    }
    *out = tree.take();
    // The tree is handed over even when nothing was added, so a result of 0 can still come with an
    // empty tree that the caller has to release.
    return added > 0 ? 1 : 0;
}

// Only the direct children are added, in their order and sharing the same item objects;
// grandchildren are not followed. If one cannot be added, the children placed before it remain.
int32_t GuiAddChildrenToTree(TreeNodeO* destination, TreeNodeO* source) {
    if (destination == nullptr || source == nullptr)
        return 0;
    for (TreeNodeO* child = source->firstChild; child != nullptr; child = child->next) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Add child to the tree");
        if (TreeAddItem(child->object, destination, TREE_LAST_CHILD) == nullptr)
            return 0;
    }
    return 1;
}

// Converts one node of the search tree into a branch of the result tree passed as cookie. The
// chain of parents is gathered first, the part that the result already has is reused, and the rest
// is added with the hit as its leaf.
int32_t ReplaceSearchNodeWithBranch(void* cookie, TreeNodeO* searchNode) {
    auto* result = static_cast<TreeO*>(cookie);
    const GuiTreeDataO* search = dataOf(searchNode);
    // A node that is neither ticked nor crossed contributes nothing, which counts as success; 0 is
    // kept for real failures.
    if (!ObjCheckType(result, TREE_MAGIC) || search == nullptr || (!search->flag2 && !search->flag3))
        return 1;
    auto* components =
        ObjCheckType(search->object2, LIST_MAGIC) ? static_cast<ListO*>(search->object2) : nullptr;
    // The last path component is the hit itself and those before it are its parents, so a hit
    // without a usable last component cannot be converted.
    if (components == nullptr || components->last == nullptr ||
        !ObjCheckType(components->last->item, PATH_COMPONENT_MAGIC))
        return 0;
    const auto* hit = static_cast<PathComponentO*>(components->last->item);
    const CoreSearchComponentDetailsO* hitDetails = detailsOf(hit);
    if (hitDetails == nullptr) {
        ModuleTrace(
            1, 0, TRACE_ALWAYS,
            "No CoreSearchComponentDetailsO object on selecetd item '%s' when converting search results",
            safe(hit->name));
        ProcCrash(0);
        return 0;
    }

    /* The chain to place: the search node's ancestors as they are, then the hit's parents. */
    HeldData chain;
    std::vector<TreeNodeO*> ancestors;
    for (TreeNodeO* at = searchNode->parent; at != nullptr; at = at->parent)
        ancestors.insert(ancestors.begin(), at);
    // These data objects are shared with the search tree and not copied, hence the extra reference
    // for the holder. Ancestors without tree data are left out of the chain.
    for (TreeNodeO* at : ancestors)
        if (GuiTreeDataO* data = dataOf(at); data != nullptr && ObjIncRefCount(data))
            chain.items.push_back(data);
    // Stops before the last element, because the hit becomes the leaf and needs different fields.
    for (ListNodeO* element = components->first; element != components->last; element = element->next) {
        if (!ObjCheckType(element->item, PATH_COMPONENT_MAGIC))
            continue;
        const auto* component = static_cast<PathComponentO*>(element->item);
        const CoreSearchComponentDetailsO* details = detailsOf(component);
        if (details == nullptr) {
            ModuleTrace(
                1, 0, TRACE_ALWAYS,
                "No CoreSearchComponentDetailsO object on parent item '%s' when converting search results",
                safe(component->name));
            ProcCrash(0);
            return 0;
        }
        ScopedObject<GuiTreeDataO> data(newTreeData());
        if (data.p == nullptr || !nameFromComponent(data.p, component, details))
            return 0;
        data.p->view.value = component->type;
        data.p->flag1 = 1;
        data.p->excluded = 0;
        // Parents get the fixed state 10, which isTicked counts as ticked, whereas the leaf
        // further down takes its state from the search node.
        data.p->selection = 10;
        chain.items.push_back(data.take());
    }

    ScopedObject<GuiTreeDataO> leaf(newTreeData());
    if (leaf.p == nullptr || !nameFromComponent(leaf.p, hit, hitDetails))
        return 0;
    // The leaf takes its name from the path component but its type, tick state and rename from the
    // search node. The rename record is shared, so it is set only once a reference has been
    // obtained.
    leaf.p->view.value = search->view.value;
    leaf.p->integer = search->integer;
    leaf.p->flag2 = search->flag2;
    leaf.p->flag3 = search->flag3;
    leaf.p->selection = search->selection;
    if (search->rename != nullptr && ObjIncRefCount(search->rename))
        leaf.p->rename = search->rename;
    leaf.p->flag1 = 1;

    TreeNodeO* parent = nullptr;
    TreeNodeO* level = result->first;
    size_t placed = 0;
    // Follows the chain down the result tree as far as it already exists, so hits with common
    // parents end up in one branch. For the chain A, B, C and a result that holds A / B, placed
    // stops at 2 with parent at B, and only C has to be added. Here the displayed text alone
    // decides, not the node type.
    while (placed < chain.items.size() && level != nullptr) {
        TreeNodeO* match = nullptr;
        for (TreeNodeO* candidate = level; candidate != nullptr && match == nullptr;
             candidate = candidate->next)
            if (dataOf(candidate) != nullptr &&
                strcmp(safe(dataOf(candidate)->view.text), safe(chain.items[placed]->view.text)) == 0)
                match = candidate;
        if (match == nullptr)
            break;
        parent = match;
        ++placed;
        level = match->firstChild;
    }
    // After the first missing level everything below is missing too, so the remaining items are
    // appended one under another. With no parent yet, the first of them goes to the end of the top
    // level.
    for (; placed < chain.items.size(); ++placed) {
        parent = parent != nullptr ? TreeAddItem(chain.items[placed], parent, TREE_LAST_CHILD)
                                   : addRootLast(chain.items[placed], result);
        if (parent == nullptr)
            return 0;
    }
    // A hit without any parents leaves parent null and becomes a top-level node. The local
    // reference to the leaf is dropped on return, the tree keeping its own.
    TreeNodeO* added =
        parent != nullptr ? TreeAddItem(leaf.p, parent, TREE_LAST_CHILD) : addRootLast(leaf.p, result);
    return added != nullptr ? 1 : 0;
}

int32_t GuiBuildTreeFromSearchResults(TreeO** out, TreeO* search) {
    if (out == nullptr || !ObjCheckType(search, TREE_MAGIC))
        return 0;
    ScopedObject<TreeO> tree;
    if (!TreeCreateFromPool(tree.out(), MemGetDefaultPoolId()))
        return 0;
    // Each selected search node adds its branch to the same tree, which travels through the walk
    // as the cookie.
    int32_t result = TreeWalk(search, ReplaceSearchNodeWithBranch, tree.p, 0);
    GuiPrintTree(tree.p);
    *out = tree.take();
    // The tree has been handed over whatever the walk returned, so the caller owns it even when
    // the result reports a failure.
    return result;
}

// Applies a plug-in's partial update, whose mask and scope come in an extension item attached to
// the list in update->cookie. Without that extension there is no way to tell which fields are
// meant, and the call returns 0.
int32_t GuiTreeUpdateNodesInPath(TreeO* display, TreeO* update) {
    if (!ObjCheckType(display, TREE_MAGIC) || !ObjCheckType(update, TREE_MAGIC) ||
        !ObjCheckType(update->cookie, LIST_MAGIC))
        return 0;
    ScopedObject<PluginUpdateTreePathExtensionO> extension;
    void* found = nullptr;
    if (ListGetExtensionItem(&found, static_cast<ListO*>(update->cookie),
                             PLUGIN_UPDATE_TREE_PATH_EXTENSION_MAGIC) != 1 ||
        found == nullptr)
        return 0;
    // Putting the found item into the scoped holder makes sure its reference is released on each
    // return below.
    extension.p = static_cast<PluginUpdateTreePathExtensionO*>(found);
    TreeNodeO* level = display->first;
    TreeNodeO* last = nullptr;
    TreeNodeO* step = update->first;
    // The update tree is read as a single line of first children, each step one level deeper, and
    // siblings in it are not looked at.
    for (; step != nullptr; step = step->firstChild) {
        const GuiTreeDataO* wanted = dataOf(step);
        TreeNodeO* match = nullptr;
        for (TreeNodeO* candidate = level; wanted != nullptr && candidate != nullptr && match == nullptr;
             candidate = candidate->next)
            if (dataOf(candidate) != nullptr && sameNode(dataOf(candidate), wanted))
                match = candidate;
        // A path that the display does not have is no error and still returns 1. Levels matched
        // before this point keep their new values, and the branch copy below is not reached.
        if (match == nullptr)
            return 1;
        copyMasked(dataOf(match), wanted, extension.p->mask);
        last = match;
        level = match->firstChild;
    }
    // Only when the whole path was found can the update extend below it. The values then come from
    // the extension's source object, not from the last step, and are applied to the last node as
    // well as to its descendants.
    if (last != nullptr && extension.p->branch == 1 && ObjCheckType(extension.p->source, GUI_TREE_DATA_MAGIC))
        copyMaskedToBranch(last, extension.p->source, extension.p->mask);
    return 1;
}

// Walks two trees side by side and lets the caller's callbacks decide which nodes belong together
// and what is changed. The result is 1 if at least one pair of top-level nodes matched and its
// update returned nonzero.
int32_t TreeUpdateTreeFromTree(TreeO* tree, TreeO* other, GuiTreeUpdateOpsT* operations) {
    if (operations == nullptr || operations->match == nullptr || operations->update == nullptr ||
        !ObjCheckType(tree, TREE_MAGIC) || !ObjCheckType(other, TREE_MAGIC))
        return 0;
    const GuiTreeUpdateOpsT& ops = *operations;
    // Held in a std::function so that the lambda can call itself for the children. It returns what
    // update reported and not whether the nodes matched, so a matched pair whose update returns 0
    // does not stop the search for a further partner.
    std::function<bool(TreeNodeO*, TreeNodeO*)> process = [&](TreeNodeO* a, TreeNodeO* b) {
        if (!ops.match(a, b))
            return false;
        const bool result = ops.update(a, b) != 0;
        // Children are compared only if both sides have some under the onlyOpen rule. Results from
        // below do not change the value returned for the parent.
        if (TreeNodeHasChildren(a, ops.onlyOpen) && TreeNodeHasChildren(b, ops.onlyOpen))
            for (TreeNodeO* childA = a->firstChild; childA != nullptr; childA = childA->next) {
                // Unless descendAlways is set, a child without children of its own is not offered
                // to the callbacks, so only inner nodes are compared below the top level.
                if (!ops.descendAlways && childA->firstChild == nullptr)
                    continue;
                for (TreeNodeO* childB = b->firstChild; childB != nullptr; childB = childB->next)
                    if (process(childA, childB))
                        break;
            }
        return result;
    };
    int32_t any = 0;
    for (TreeNodeO* a = tree->first; a != nullptr; a = a->next)
        for (TreeNodeO* b = other->first; b != nullptr; b = b->next)
            if (process(a, b)) {
                any = 1;
                break;
            }
    return any;
}

int32_t CreateDummyOpenClosePitMethods(PitMethodO** out, int32_t which) {
    if (out == nullptr)
        return 0;
    ScopedObject<PitMethodO> method;
    ScopedObject<ProcAddressO> address;
    // Both objects are created before any field is filled. If the second one fails, the scoped
    // holders release whatever exists and *out remains untouched.
    if (!ObjCreate(method.out(), PitMethodO, PIT_METHOD_MAGIC, PIT_METHOD_FORMAT, MemGetDefaultPoolId()) ||
        !ObjCreate(address.out(), ProcAddressO, PROC_ADDRESS_MAGIC, PROC_ADDRESS_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    // A which of 1 gives "Close" and any other value "Open"; the two methods are otherwise
    // identical.
    method.p->name =
        poolCopy(which == 1 ? LocaleGetStaticString("Close", 790) : LocaleGetStaticString("Open", 791));
    address.p->machineName = poolCopy("dummy");
    address.p->serviceName = poolCopy("GUI");
    address.p->interfaceType = 99;
    // Ownership of the address passes to the method, so the holder must let go of it here to avoid
    // releasing it twice.
    method.p->address = address.take();
    method.p->methodId = 30;
    *out = method.take();
    return 1;
}

/* ---- Lists ---- */

char* GuiFormatCellText(ListNodeO* cell, GuiSchedColumnO* column) {
    // Turns one cell into text according to its column's value type. The result is always a new
    // pool string, even for an unknown type or a missing column, so callers can free it in the
    // same way each time.
    void* value = cell != nullptr ? cell->item : nullptr;
    if (column == nullptr)
        return poolCopy("");
    switch (column->valueType) {
    case 1:
        return poolCopy(ObjCheckType(value, OBJ_STRING_MAGIC) ? ObjGetString(value) : "");
    case 2: {
        char text[32];
        // A value of the wrong type is shown as 0. Even a 64-bit number needs at most 20
        // characters and the terminator, so 32 bytes are enough.
        snprintf(text, sizeof text, "%ld",
                 static_cast<long>(ObjCheckType(value, OBJ_INTEGER_MAGIC) ? ObjGetInteger(value) : 0));
        return poolCopy(text);
    }
    case 3: {
        const TimeT when =
            static_cast<TimeT>(ObjCheckType(value, OBJ_INTEGER_MAGIC) ? ObjGetInteger(value) : 0);
        // The buffers start as empty strings, so the text below can be put together even if a
        // conversion writes nothing.
        char clock[64] = "";
        char date[128] = "";
        TimeToTimeOfDayStringInternal(clock, sizeof clock, when, 0);
        TimeToLongDateStringInternal(date, sizeof date, when, 0, 0);
        // Keeps the first five characters of the clock text, so "14:05:33" would appear as
        // "14:05", then three blanks and the date. A shorter clock text is taken whole.
        std::string text = std::string(clock).substr(0, 5) + "   " + date;
        return poolCopy(text.c_str());
    }
    default:
        return poolCopy("");
    }
}

int32_t GuiSetWizzyListRowsFromTree(TreeO* tree, GuiWizzyRowT row, GuiWizzyCellT cell, int32_t selectedRowId,
                                    void* cookie) {
    if (!ObjCheckType(tree, TREE_MAGIC) || row == nullptr || dataOf(tree->first) == nullptr)
        return 0;
    // The first root node acts as the table header: its object2 holds the column definitions and
    // its children are the rows.
    const GuiTreeDataO* header = dataOf(tree->first);
    if (!ObjCheckType(header->object2, LIST_MAGIC))
        return 0;
    const auto* columns = static_cast<ListO*>(header->object2);
    int32_t index = 0;
    for (TreeNodeO* node = tree->first->firstChild; node != nullptr; node = node->next) {
        GuiTreeDataO* data = dataOf(node);
        if (data == nullptr || !ObjCheckType(data->object2, GUI_SCHED_ROW_MAGIC))
            continue;
        const auto* record = static_cast<GuiSchedRowO*>(data->object2);
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Got Row %ld, node type %ld, status %ld",
                    static_cast<long>(record->rowId), static_cast<long>(data->view.value),
                    static_cast<long>(data->integer));
        // Values and column definitions are parallel lists and belong together by position, so
        // both are advanced in step from here on.
        ListNodeO* value = ObjCheckType(record->columns, LIST_MAGIC) ? record->columns->first : nullptr;
        ListNodeO* column = columns->first;
        auto* columnRecord = column != nullptr && ObjCheckType(column->item, GUI_SCHED_COLUMN_MAGIC)
                                 ? static_cast<GuiSchedColumnO*>(column->item)
                                 : nullptr;
        char* text = GuiFormatCellText(value, columnRecord);
        // The row callback gets the text of the first column and may refuse the row. The text is
        // freed right after the call, so a callback that wants to keep it has to copy it.
        const int32_t accepted = row(index, safe(text), record->rowId == selectedRowId, data, cookie);
        MemFree(&text);
        // A refused row does not use up its index. If the second of three rows is refused, the
        // callback sees the indexes 0, 1 and 1, which keeps the accepted rows numbered without
        // gaps.
        if (!accepted)
            continue;
        int32_t columnIndex = 1;
        // Column 0 has been passed to the row callback already, so both lists move on by one
        // before the first cell. The loop ends with the shorter list; surplus values or columns
        // are ignored.
        for (value = value != nullptr ? value->next : nullptr,
            column = column != nullptr ? column->next : nullptr;
             value != nullptr && column != nullptr;
             value = value->next, column = column->next, ++columnIndex) {
            if (cell == nullptr)
                break;
            columnRecord = ObjCheckType(column->item, GUI_SCHED_COLUMN_MAGIC)
                               ? static_cast<GuiSchedColumnO*>(column->item)
                               : nullptr;
            char* cellText = GuiFormatCellText(value, columnRecord);
            cell(index, columnIndex, safe(cellText), cookie);
            MemFree(&cellText);
        }
        ++index;
    }
    return 1;
}

namespace {

/* integerField - field n (from 0) of a record, when its kind's format makes it a boolean or an
 * integer */
bool integerField(const void* record, int32_t n, int32_t* out) {
    // Works on a record whose C++ type is not known here: the object's own field table supplies
    // type and offset. Records without a valid magic or table, and positions outside it, are
    // refused and leave *out unchanged.
    const ObjDbDataT* db = ObjHasValidGlobalMagic(record) ? ObjGetDbData(record) : nullptr;
    if (db == nullptr || db->fields == nullptr || n < 0 || n >= db->fieldCount)
        return false;
    const ObjFieldT& field = db->fields[n];
    if (field.type != OBJ_FIELD_BOOLEAN && field.type != OBJ_FIELD_INTEGER)
        return false;
    // Copied byte by byte because the record is known only as raw memory; memcpy needs neither a
    // typed pointer nor any alignment.
    memcpy(out, static_cast<const char*>(record) + field.offset, sizeof *out);
    return true;
}

/* columnShown - the column state's fifth field is 1 */
bool columnShown(const ListNodeO* state) {
    // A missing state, or one whose field cannot be read as an integer, counts as hidden, so a
    // column is shown only on an explicit 1.
    int32_t shown = 0;
    return state != nullptr && integerField(state->item, 4, &shown) && shown == 1;
}

/* takeSelected - whether the row id is among the selected rows; its record leaves the list */
bool takeSelected(ListO* selected, int32_t rowId) {
    if (!ObjCheckType(selected, LIST_MAGIC))
        return false;
    for (ListNodeO* node = selected->first; node != nullptr; node = node->next) {
        int32_t id = 0;
        // The id is the record's first field. Returning right after the removal matters, as the
        // loop must not read the next pointer of a removed node; a second entry with the same id
        // stays in the list.
        if (integerField(node->item, 0, &id) && id == rowId) {
            ListRemoveItem(node);
            return true;
        }
    }
    return false;
}

} // namespace

// Does the same as GuiSetWizzyListRowsFromTree but leaves out hidden columns and takes a list of
// selected rows in place of a single id. That list shrinks during the call, and what remains are
// the entries that no displayed row has claimed.
int32_t GuiSetWizzyListRowsFromTreeWithColumnHiding(TreeO* tree, ListO* columnStates, GuiWizzyRowT row,
                                                    GuiWizzyCellT cell, ListO* selectedRows, void* cookie) {
    if (!ObjCheckType(tree, TREE_MAGIC) || row == nullptr || dataOf(tree->first) == nullptr)
        return 0;
    const GuiTreeDataO* header = dataOf(tree->first);
    if (!ObjCheckType(header->object2, LIST_MAGIC))
        return 0;
    const auto* columns = static_cast<ListO*>(header->object2);
    // If columnStates is not a list, every column counts as hidden. No row is then shown, yet the
    // call still returns 1.
    ListNodeO* firstState = ObjCheckType(columnStates, LIST_MAGIC) ? columnStates->first : nullptr;
    int32_t index = 0;
    for (TreeNodeO* node = tree->first->firstChild; node != nullptr; node = node->next) {
        GuiTreeDataO* data = dataOf(node);
        if (data == nullptr || !ObjCheckType(data->object2, GUI_SCHED_ROW_MAGIC))
            continue;
        const auto* record = static_cast<GuiSchedRowO*>(data->object2);
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Got Row %ld, node type %ld, status %ld",
                    static_cast<long>(record->rowId), static_cast<long>(data->view.value),
                    static_cast<long>(data->integer));
        /* The shown cells of the row, each with its column, from the first column again. */
        std::vector<std::pair<ListNodeO*, GuiSchedColumnO*>> shown;
        ListNodeO* value = ObjCheckType(record->columns, LIST_MAGIC) ? record->columns->first : nullptr;
        ListNodeO* state = firstState;
        // The three lists run in parallel, and state may end early without stopping the loop; the
        // columns after it are then hidden.
        for (ListNodeO* column = columns->first; value != nullptr && column != nullptr;
             value = value->next, column = column->next, state = state != nullptr ? state->next : nullptr) {
            if (columnShown(state))
                shown.emplace_back(value, ObjCheckType(column->item, GUI_SCHED_COLUMN_MAGIC)
                                              ? static_cast<GuiSchedColumnO*>(column->item)
                                              : nullptr);
        }
        // Has to come before takeSelected, so that a row without visible cells does not remove its
        // entry from the selection.
        if (shown.empty())
            continue;
        const bool selected = takeSelected(selectedRows, record->rowId);
        char* text = GuiFormatCellText(shown[0].first, shown[0].second);
        const int32_t accepted = row(index, safe(text), selected, data, cookie);
        MemFree(&text);
        if (!accepted)
            continue;
        // Indexes count the shown columns only. With columns 0, 2 and 3 visible, column 0 goes to
        // the row callback, and 2 and 3 arrive as cells 1 and 2.
        for (size_t i = 1; i < shown.size() && cell != nullptr; i++) {
            char* cellText = GuiFormatCellText(shown[i].first, shown[i].second);
            cell(index, static_cast<int32_t>(i), safe(cellText), cookie);
            MemFree(&cellText);
        }
        ++index;
    }
    return 1;
}

int32_t GuiAddRootNodesToList(ListO* list, TreeO* tree, int32_t tickedOnly, int32_t skipUnavailable) {
    if (!ObjCheckType(list, LIST_MAGIC) || !ObjCheckType(tree, TREE_MAGIC))
        return 0;
    for (TreeNodeO* node = tree->first; node != nullptr; node = node->next) {
        const GuiTreeDataO* data = dataOf(node);
        if (data == nullptr)
            continue;
        // Concerns type 2 nodes only; type 1 nodes stay whatever their state. For a tree from
        // GuiBuildAvailableMachinesTree it drops the non-server machines whose status was not 1,
        // as those carry the value 2.
        if (skipUnavailable && data->view.value == 2 && data->integer != 1 && data->integer != 3)
            continue;
        if (tickedOnly && !data->flag2)
            continue;
        appendOpenInfo(list, data);
    }
    return 1;
}

// Meant for a tree walk with the list as cookie. It returns the continue code in every case, so
// closed nodes and nodes without data do not end the walk.
int32_t GuiAddOpenNodesToList(void* cookie, TreeNodeO* node) {
    auto* list = static_cast<ListO*>(cookie);
    const GuiTreeDataO* data = dataOf(node);
    if (data != nullptr && node->open && ObjCheckType(list, LIST_MAGIC)) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Store open node %s %ld", safe(data->view.text),
                    static_cast<long>(data->view.value));
        appendOpenInfo(list, data);
    }
    return TREE_WALK_CONTINUE;
}

// Looks for a record made by appendOpenInfo and consumes it, so each stored entry reopens one
// node. With two entries of the same name and type, two such nodes return 1 and a third returns 0.
int32_t GuiFindOpenNode(ListO* list, GuiTreeDataO* data) {
    if (!ObjCheckType(list, LIST_MAGIC) || !ObjCheckType(data, GUI_TREE_DATA_MAGIC))
        return 0;
    for (ListNodeO* entry = list->first; entry != nullptr; entry = entry->next) {
        if (!ObjCheckType(entry->item, GUI_NODE_OPEN_INFO_MAGIC))
            continue;
        const auto* info = static_cast<GuiNodeOpenInfoO*>(entry->item);
        // The displayed text is compared here and not matchingName, because that is what
        // appendOpenInfo stored.
        if (info->nodeType == data->view.value && strcmp(safe(info->name), safe(data->view.text)) == 0) {
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Found node %s %ld that needs opening", safe(info->name),
                        static_cast<long>(info->nodeType));
            ListRemoveItem(entry);
            return 1;
        }
    }
    return 0;
}

int32_t GuiProcessWizzyListNodesForMethodRequest(ListO** out, ListO* selected) {
    if (out == nullptr || !ObjCheckType(selected, LIST_MAGIC))
        return 0;
    ScopedObject<ListO> list;
    if (!ListCreateFromPool(list.out(), GUI_SELECTED_NODE_INFO_MAGIC, MemGetDefaultPoolId()))
        return 0;
    std::vector<std::pair<int32_t, int32_t>> kept;
    for (ListNodeO* entry = selected->first; entry != nullptr; entry = entry->next) {
        if (!ObjCheckType(entry->item, GUI_SELECTED_NODE_INFO_MAGIC))
            continue;
        const auto* info = static_cast<GuiSelectedNodeInfoO*>(entry->item);
        if (!ObjCheckType(info->data, GUI_TREE_DATA_MAGIC))
            continue;
        // One representative is kept for each pair of node type and integer value, the first in
        // list order. Nodes (1, 3), (1, 3) and (2, 3) give two entries. The kept entries are the
        // original objects, not copies.
        const std::pair<int32_t, int32_t> combination{info->data->view.value, info->data->integer};
        if (std::find(kept.begin(), kept.end(), combination) != kept.end())
            continue;
        kept.push_back(combination);
        if (ListAddLastItem(list.p, entry->item) != 1)
            return 0;
    }
    *out = list.take();
    return 1;
}

int32_t GuiConvertTreeNodesToSelectionNodeInfos(ListO** out, ListO* nodes) {
    if (out == nullptr || !ObjCheckType(nodes, LIST_MAGIC))
        return 0;
    ScopedObject<ListO> list;
    if (!ListCreateFromPool(list.out(), GUI_SELECTED_NODE_INFO_MAGIC, MemGetDefaultPoolId()))
        return 0;
    // Entries that are no tree nodes, or that carry no tree data, are skipped. A node whose path
    // cannot be built makes the whole call fail instead, and the partial list is released.
    for (ListNodeO* entry = nodes->first; entry != nullptr; entry = entry->next) {
        if (!ObjCheckType(entry->item, TREENODE_MAGIC))
            continue;
        auto* node = static_cast<TreeNodeO*>(entry->item);
        GuiTreeDataO* data = dataOf(node);
        ScopedObject<GuiSelectedNodeInfoO> info;
        if (data == nullptr || !ObjCreate(info.out(), GuiSelectedNodeInfoO, GUI_SELECTED_NODE_INFO_MAGIC,
                                          GUI_SELECTED_NODE_INFO_FORMAT, MemGetDefaultPoolId()))
            continue;
        if (!GuiTreeGetPath(&info.p->path, node) || !ObjIncRefCount(data))
            return 0;
        // Set only after the reference was taken, so the record owns what it points to and the
        // data stays valid for as long as the record lives.
        info.p->data = data;
        info.p->open = node->open;
        if (ListAddLastItem(list.p, info.p) != 1)
            return 0;
    }
    *out = list.take();
    return 1;
}

/* ---- Tree comparison callbacks ---- */

int32_t CompareNodePathNameCB(TreeNodeO* a, TreeNodeO* b) {
    // Usable as a match callback for TreeUpdateTreeFromTree: 1 means the same path name and 0
    // anything else. Missing nodes or data never match, not even with each other, and the node
    // type is not considered.
    if (a == nullptr || b == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Trying to compare null tree nodes");
        return 0;
    }
    const GuiTreeDataO* dataA = dataOf(a);
    const GuiTreeDataO* dataB = dataOf(b);
    if (dataA == nullptr || dataB == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "tree nodes contain no data");
        return 0;
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Comparing nodename %s with nodename %s", pathName(dataA),
                pathName(dataB));
    return strcmp(pathName(dataA), pathName(dataB)) == 0 ? 1 : 0;
}

// Matches only if both nodes are open; two closed nodes do not count as equal.
int32_t CompareNodeOpenAttCB(TreeNodeO* a, TreeNodeO* b) {
    return a != nullptr && b != nullptr && a->open && b->open ? 1 : 0;
}

// Copies the open state from the second node to the first, so the direction depends on the order
// of the arguments. It always reports success, which lets TreeUpdateTreeFromTree stop at the first
// partner that matches.
int32_t NodeUpdateOpenAttCB(TreeNodeO* a, TreeNodeO* b) {
    if (a != nullptr && b != nullptr)
        a->open = b->open;
    return 1;
}

} // extern "C"
