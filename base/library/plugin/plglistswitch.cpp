/*
 * NAME
 *      plglistswitch - the list-switch control: build, move entries, read the lists
 *
 * SUMMARY
 *      The renderer knows nothing of the control: a button press comes back as an ordinary
 *      screen callback and is answered with the whole control rebuilt on an update screen
 *      (kind 1) under the same ids. The update screen carries the returned tree's user data,
 *      so the owner recognises the next callback as its own.
 *
 * DIAGNOSTICS
 *      Trace lines (LISTSWITCH); errors of a move go to the GUI as 1726 texts.
 */
#include "plugin/plglistswitch.h"

#include <array>
#include <string>
#include <vector>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgscreenitem.h"

// Builds a pair of list boxes with a button in each direction, and moves the selected entries
// across when a button is pressed. Between calls only the context object is kept, with the widget
// ids, the owner's value and the label; the entries themselves are read back from the screen tree
// that comes with each callback. PlgCreateListSwitch makes the control and its context,
// PlgListSwitchAddListItems fills a list, and PlgListSwitchHandleCallback answers a press through
// move(), which calls PlgCreateListSwitch again with the old context. The same context is needed
// to read the lists from a returned tree.
HV_TRACE_MODULE("LISTSWITCH")

namespace {

using hv::ScopedObject;

// A list entry copied out of its tree or list object, so it can be regrouped and written to
// another screen without touching the source.
struct Entry {
    std::string text;
    int32_t selected;
    int32_t id; /* -1 for a new id */
};

bool isContext(const void* object) {
    return ObjCheckType(object, PLG_LIST_SWITCH_CONTEXT_MAGIC) != 0;
}

// Each side is passed to PlgSetPosition as five numbers in order. Where a widget is placed against
// another, the fourth number is that widget's id, so the other one must have been created first.
void attach(PlgScreenO* screen, int32_t id, std::initializer_list<std::array<int32_t, 5>> sides) {
    PositionO* position = nullptr;
    if (!PlgCreatePosition(&position, screen, id))
        return;
    for (const auto& s : sides)
        PlgSetPosition(position, s[0], s[1], s[2], s[3], s[4]);
    ObjRelease(&position);
}

// Only 1 means the first list; every other value selects the second.
int32_t listId(const PlgListSwitchContextO* context, int32_t which) {
    return which == 1 ? context->firstList : context->secondList;
}

/* entriesOf - the list entries under the list's node, in order */
std::vector<Entry> entriesOf(TreeNodeO* list) {
    std::vector<Entry> out;
    // A null list gives an empty result, which lets move() look up a node and pass it on without a
    // test of its own.
    for (TreeNodeO* child = list != nullptr ? list->firstChild : nullptr; child != nullptr;
         child = child->next) {
        auto* item = static_cast<ScreenItemO*>(child->object);
        // Children that are not list items are passed over without a trace, so the result may be
        // shorter than the node's child list.
        if (!ObjCheckType(item, SCREEN_ITEM_MAGIC) || item->type != PLG_ITEM_LIST_ITEM ||
            !ObjCheckType(item->typePart, LIST_ITEM_MAGIC))
            continue;
        auto* part = static_cast<ListItemO*>(item->typePart);
        out.push_back(Entry{part->text != nullptr ? part->text : "", part->selected, item->id});
    }
    return out;
}

bool addEntries(PlgScreenO* screen, int32_t list, const std::vector<Entry>& entries) {
    bool all = true;
    for (const Entry& e : entries) {
        // The creating call takes the id by address, so it gets a copy and the entry stays as it
        // was.
        int32_t id = e.id;
        // The call stands before the && so that it runs for every entry; one failure makes the
        // result false but does not stop the rest from being added.
        all = PlgCreateListItem(screen, &id, list, e.text.c_str(), e.selected) && all;
    }
    return all;
}

/* listNode - the list's node in the tree, which must hold an extended list box */
TreeNodeO* listNode(TreeO* tree, const PlgListSwitchContextO* context, int32_t which) {
    TreeNodeO* node = PlgGetScreenTreeNodeFromId(tree, listId(context, which));
    if (node == nullptr) {
        ModuleTrace(1, 1, TRACE_VERBOSE, "Unable to find list box node in screen tree");
        return nullptr;
    }
    auto* item = static_cast<ScreenItemO*>(node->object);
    if (!ObjCheckType(item->typePart, LIST_BOX_EXT_MAGIC)) {
        ModuleTrace(2, 1, TRACE_VERBOSE, "PlgListSwitchGetAllListItemsInternal : not a list box");
        return nullptr;
    }
    return node;
}

// Gives the texts as a new list of strings that the caller owns. An empty list box, or no selected
// entry when only those are wanted, is a 0 like any failure, and *out is then left unwritten. With
// entries a, b and c and only b selected, the full reading holds three strings and the selected
// one holds just b.
int32_t readList(ListO** out, TreeO* tree, PlgListSwitchContextO* context, int32_t which, bool onlySelected) {
    if (out == nullptr || !isContext(context))
        return 0;
    TreeNodeO* node = listNode(tree, context, which);
    if (node == nullptr)
        return 0;
    std::vector<Entry> entries = entriesOf(node);
    if (entries.empty()) {
        ModuleTrace(3, 1, TRACE_VERBOSE, "List switch list box has no list items");
        return 0;
    }
    ScopedObject<ListO> list;
    if (!ListCreateFromPool(list.out(), OBJ_STRING_MAGIC, MemGetDefaultPoolId()))
        return 0;
    for (const Entry& e : entries) {
        if (onlySelected && !e.selected)
            continue;
        ObjStringO* text = ObjStringNew(e.text.c_str());
        // The string is released here only when it did not get into the list; after a successful
        // push it is left to the list.
        if (text == nullptr || !ListPushLastItemInternal(list.p, reinterpret_cast<void**>(&text))) {
            ObjRelease(&text);
            return 0;
        }
    }
    if (list.p->count == 0)
        return 0;
    *out = list.take();
    return 1;
}

/* move - the control rebuilt on a new update screen with the selected source entries
 * moved; the error text for the GUI when it cannot be (empty: none) */
bool move(ScopedObject<PlgScreenO>& screen, std::string& error, TreeO* tree, PlgListSwitchContextO* context,
          int32_t from) {
    int32_t to = from == 1 ? 2 : 1;
    TreeNodeO* source = PlgGetScreenTreeNodeFromId(tree, listId(context, from));
    TreeNodeO* destination = PlgGetScreenTreeNodeFromId(tree, listId(context, to));
    std::vector<Entry> sourceEntries = entriesOf(source);
    // This also covers a source node that was not found, since entriesOf gives nothing for null;
    // source can therefore be dereferenced below.
    if (sourceEntries.empty()) {
        error = LocaleGetStaticString("No items in source list box", 936);
        return false;
    }
    auto* sourceItem = static_cast<ScreenItemO*>(source->object);
    auto* destinationItem = destination != nullptr ? static_cast<ScreenItemO*>(destination->object) : nullptr;
    if (!ObjCheckType(sourceItem->typePart, LIST_BOX_EXT_MAGIC) || destinationItem == nullptr ||
        !ObjCheckType(destinationItem->typePart, LIST_BOX_EXT_MAGIC)) {
        // error stays empty on this path, and the caller then sends its general text.
        ModuleTrace(4, 1, TRACE_VERBOSE, "Invalid screen items, Expected extended list objects");
        return false;
    }
    // The list box settings are not kept in the context, so they are read from the source list and
    // used for both lists of the rebuilt control.
    auto* shape = static_cast<ListBoxExtO*>(sourceItem->typePart);
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_UPDATE))
        return false;
    PlgSetUserData(screen.p, PlgGetScreenTreeUserData(tree));
    PlgListSwitchContextO* rebuilt = nullptr;
    int32_t group = -1;
    // Passing the context as the earlier one makes the new widgets take over its ids, so the
    // owner's context stays valid for the next press.
    if (!PlgCreateListSwitch(screen.p, &group, context->ownerValue, shape->multiple, shape->first,
                             shape->second, context->label, &rebuilt, context))
        return false;
    // The rebuilt context repeats the ids the owner already holds, so it is not needed any
    // further.
    ObjRelease(&rebuilt);
    // Both groups keep their order. With A, B and C in the source, B and C selected, and X in the
    // destination, the source keeps A and the destination becomes X, B, C.
    std::vector<Entry> kept, moved;
    for (const Entry& e : sourceEntries)
        (e.selected ? moved : kept).push_back(e);
    if (moved.empty()) {
        error = LocaleGetStaticString("No list items selected", 935);
        return false;
    }
    std::vector<Entry> destinationEntries = entriesOf(destination);
    // Moved entries arrive unselected, so that pressing the opposite button does not send them
    // straight back. They keep their ids; entries already in the destination keep their selection.
    for (Entry& e : moved)
        e.selected = 0;
    destinationEntries.insert(destinationEntries.end(), moved.begin(), moved.end());
    addEntries(screen.p, listId(context, from), kept);
    addEntries(screen.p, listId(context, to), destinationEntries);
    return true;
}

} // namespace

extern "C" {

/* PlgCreateListSwitch - the group box, the two lists and the two buttons */
int32_t PlgCreateListSwitch(PlgScreenO* screen, int32_t* groupId, int32_t ownerValue, int32_t multiple,
                            int32_t first, int32_t second, const char* label, PlgListSwitchContextO** context,
                            const PlgListSwitchContextO* earlier) {
    if (!ObjCheckType(screen, PLG_SCREEN_MAGIC) || context == nullptr)
        return 0;
    // Without a valid earlier context all ids start at -1, which asks for new ones; with one, the
    // five widgets are made under the ids they had before.
    bool reuse = isContext(earlier);
    int32_t group = reuse ? earlier->groupId : -1;
    int32_t left = reuse ? earlier->firstList : -1;
    int32_t right = reuse ? earlier->secondList : -1;
    int32_t toSecond = reuse ? earlier->toSecond : -1;
    int32_t toFirst = reuse ? earlier->toFirst : -1;
    if (!PlgCreateGroupBox(screen, &group, 0, label))
        return 0;
    // The widgets are made in a chain: each button is placed against the left list, the second
    // button also against the first, and the right list against the second button. Changing the
    // order would pass on ids that are not yet assigned.
    if (PlgCreateListBoxExtended(screen, &left, group, multiple, first, second))
        attach(screen, left, {{1, 2, 0, 0, 5}, {3, 2, 0, 0, 5}});
    if (PlgCreatePushButton(screen, &toSecond, group, "-->")) {
        // The button's own id is given for the action too; PlgListSwitchHandleCallback compares
        // the callback's id with it to find the direction.
        PlgAddAction(screen, toSecond, toSecond, PLG_ACTION_CALLBACK);
        attach(screen, toSecond, {{1, 3, 0, left, 0}, {3, 2, 0, 0, 30}});
    }
    if (PlgCreatePushButton(screen, &toFirst, group, "<--")) {
        PlgAddAction(screen, toFirst, toFirst, PLG_ACTION_CALLBACK);
        attach(screen, toFirst, {{1, 3, 0, left, 0}, {3, 3, 0, toSecond, 2}});
    }
    if (PlgCreateListBoxExtended(screen, &right, group, multiple, first, second))
        attach(screen, right, {{1, 3, 0, toFirst, 0}, {3, 2, 0, 0, 5}});
    PlgListSwitchContextO* made = nullptr;
    if (!ObjCreate(&made, PlgListSwitchContextO, PLG_LIST_SWITCH_CONTEXT_MAGIC,
                   PLG_LIST_SWITCH_CONTEXT_FORMAT, MemGetDefaultPoolId()))
        return 0;
    made->groupId = group;
    made->firstList = left;
    made->secondList = right;
    made->toSecond = toSecond;
    made->toFirst = toFirst;
    made->ownerValue = ownerValue;
    // The context keeps its own copy of the label, because move() needs it again on each rebuild,
    // long after the caller's string may be gone.
    made->label = label != nullptr ? StrDuplicateIntoPool(label, MemGetDefaultPoolId()) : nullptr;
    if (groupId != nullptr)
        *groupId = group;
    *context = made;
    return 1;
}

// Returns 1 once the message has been answered, with an update or with an error text, and 0
// without any reply when the callback is not for this control. An owner with several controls can
// thus offer the message to each in turn until one returns 1.
int32_t PlgListSwitchHandleCallback(MsgMessageO* message, PlgListSwitchContextO* context) {
    auto* callback = message != nullptr ? static_cast<PluginScreenCallbackO*>(message->body) : nullptr;
    if (!ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        ModuleTrace(5, 1, TRACE_VERBOSE, "PlgListSwitchHandleCallback: unable to get plugin callback");
        return 0;
    }
    if (!isContext(context)) {
        ModuleTrace(6, 1, TRACE_VERBOSE, "PlgListSwitchHandleCallback: Invalid args in ListSwitch calllback");
        return 0;
    }
    // 0 stands for no match; 1 and 2 name the list the entries leave, in the numbering that listId
    // uses.
    int32_t from = 0;
    if (callback->id == context->toSecond)
        from = 1;
    else if (callback->id == context->toFirst)
        from = 2;
    // A matching button id is not enough: both lists and the group box must also be in the
    // returned tree, since another screen could use the same id.
    if (from == 0 || PlgGetScreenTreeNodeFromId(callback->tree, context->firstList) == nullptr ||
        PlgGetScreenTreeNodeFromId(callback->tree, context->secondList) == nullptr ||
        PlgGetScreenTreeNodeFromId(callback->tree, context->groupId) == nullptr) {
        ModuleTrace(7, 0, TRACE_VERBOSE, "PlgListSwitchHandleCallback, callback not for us.");
        return 0;
    }
    ScopedObject<PlgScreenO> screen;
    std::string error;
    if (move(screen, error, callback->tree, context, from)) {
        ModuleTrace(8, 0, TRACE_VERBOSE, "PlgListSwitchHandleCallback: sending updated screen");
        MsgSendReply(message, PLUGIN_UPDATE_SCREEN_MSG, screen.p);
    } else {
        // An error still answers the message, so the GUI is not left waiting, and the message type
        // keeps the connection open for another try.
        ScopedObject<ObjStringO> text(ObjStringNew(error.empty() ? "List Switch Error" : error.c_str()));
        MsgSendReply(message, PLUGIN_ERROR_KEEP_CONNECTION_MSG, text.p);
    }
    return 1;
}

int32_t PlgListSwitchAddListItems(PlgScreenO* screen, PlgListSwitchContextO* context, ListO* entries,
                                  int32_t which) {
    if (!ObjCheckType(screen, PLG_SCREEN_MAGIC) || !isContext(context))
        return 0;
    if (!ObjCheckType(entries, LIST_MAGIC) || entries->count == 0) {
        ModuleTrace(9, 1, TRACE_VERBOSE, "PlgListSwitchAddListItems : no items to add");
        return 0;
    }
    std::vector<Entry> adding;
    // Three kinds of item are accepted, also mixed: a plain string becomes a new unselected entry,
    // a text with a selected flag becomes a new entry in that state, and a list item taken from a
    // screen keeps its id and selection.
    for (ListNodeO* node = entries->first; node != nullptr; node = node->next) {
        void* item = node->item;
        if (ObjCheckType(item, OBJ_STRING_MAGIC)) {
            const char* text = ObjGetString(item);
            adding.push_back(Entry{text != nullptr ? text : "", 0, -1});
        } else if (ObjCheckType(item, PLG_LIST_SWITCH_ITEM_SELECTED_MAGIC) &&
                   ObjCheckType(static_cast<PlgListSwitchItemSelectedO*>(item)->text, OBJ_STRING_MAGIC)) {
            auto* e = static_cast<PlgListSwitchItemSelectedO*>(item);
            const char* text = ObjGetString(e->text);
            adding.push_back(Entry{text != nullptr ? text : "", e->selected ? 1 : 0, -1});
        } else if (ObjCheckType(item, SCREEN_ITEM_MAGIC) &&
                   ObjCheckType(static_cast<ScreenItemO*>(item)->typePart, LIST_ITEM_MAGIC)) {
            auto* screenItem = static_cast<ScreenItemO*>(item);
            auto* part = static_cast<ListItemO*>(screenItem->typePart);
            adding.push_back(Entry{part->text != nullptr ? part->text : "", part->selected, screenItem->id});
        } else {
            ModuleTrace(10, 1, TRACE_VERBOSE, "PlgListSwitchAddListItemsInternal: invalid list item object");
            // The entries gathered before the unknown object are still added, although the result
            // is 0: two strings followed by a foreign object leave two new entries in the list,
            // and whatever follows is not looked at.
            addEntries(screen, listId(context, which), adding);
            return 0;
        }
    }
    return addEntries(screen, listId(context, which), adding) ? 1 : 0;
}

int32_t PlgListSwitchGetAllListItems(ListO** out, TreeO* tree, PlgListSwitchContextO* context,
                                     int32_t which) {
    return readList(out, tree, context, which, false);
}

int32_t PlgListSwitchGetSelectedItems(ListO** out, TreeO* tree, PlgListSwitchContextO* context,
                                      int32_t which) {
    // Returns 0 also when the list has entries but none is selected, so 0 does not by itself mean
    // a broken tree.
    return readList(out, tree, context, which, true);
}

} // extern "C"
