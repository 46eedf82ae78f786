/*
 * NAME
 *      audnottree - notification lists to notification trees and back
 *
 * DESCRIPTION
 *      Tree levels: event class nodes at the root, their event nodes, and one method node
 *      per notification below its event. A node's data object is the tree data's eleventh
 *      field, the user data the auditor's browse gives its nodes (the tenth is the GUI's
 *      own private data of a shown node); class and event nodes are found by their data
 *      (AUD_EVENT_CLASS_NAME, AUD_EVENT_NAME), matched without regard to case, and a node
 *      whose data is of another kind never matches. A method node counts as chosen when
 *      the GUI has ticked it. New class nodes go after the last root node and new nodes
 *      below a node after its last child, so a list grouped by class and event comes back
 *      from the tree in its own order.
 *
 * DIAGNOSTICS
 *      Traced at ALWAYS; a failed walk leaves the caller's list place untouched.
 */
#include "auditor/audnottree.h"

#include "audstate.h"
#include "core/msgbase.h"
#include "core/objkinds.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/treewalk.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgpath.h"

HV_TRACE_MODULE("AUDEVENT")

namespace {

using hv::ScopedObject;

constexpr const char kMethodStanza[] = "Notification Method";
constexpr const char kMethodKey[] = "method";
constexpr const char kUnknownMethod[] = "UNKNOWN LAMER";
/* The GUI's tick state of a ticked node whose whole branch is included. */
constexpr int32_t kTicked = 2;

GuiTreeDataO* treeData(TreeNodeO* node) {
    auto* data = node != nullptr ? static_cast<GuiTreeDataO*>(node->object) : nullptr;
    return ObjCheckType(data, GUI_TREE_DATA_MAGIC) ? data : nullptr;
}

bool sameText(const char* a, const char* b) {
    return a != nullptr && b != nullptr && StrCompareNoCase(a, b) == 0;
}

/* newNode - tree data of the type and name, on the local machine, holding the data object */
GuiTreeDataO* newNode(int32_t type, const char* name, void* object) {
    auto* data = aud::NewObject<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
    if (data == nullptr)
        return nullptr;
    data->view.value = type;
    data->view.text = aud::Copy(name);
    data->server = aud::Copy(MsgGetMachineName(MsgLocalAddress()));
    if (object != nullptr)
        ObjIncRefCount(object);
    data->object2 = object;
    return data;
}

/* addAfterLast - the node below parent (or at the root) after the last one there */
TreeNodeO* addAfterLast(TreeO* tree, TreeNodeO* parent, void* object) {
    if (parent != nullptr)
        return TreeAddItem(object, parent, TREE_LAST_CHILD);
    return tree->last != nullptr ? TreeAddItem(object, tree->last, TREE_AFTER)
                                 : TreeAddRootItem(object, tree);
}

TreeNodeO* findClass(TreeO* tree, const char* eventClass) {
    for (TreeNodeO* node = tree->first; node != nullptr; node = node->next) {
        GuiTreeDataO* data = treeData(node);
        auto* name = data != nullptr ? static_cast<AudEventClassNameO*>(data->object2) : nullptr;
        if (!ObjCheckType(name, AUD_EVENT_CLASS_NAME_MAGIC)) {
            ModuleTrace(40, 1, TRACE_ALWAYS, "No class name on plugin info");
            continue;
        }
        if (sameText(name->eventClass, eventClass))
            return node;
    }
    return nullptr;
}

TreeNodeO* findEvent(TreeNodeO* classNode, const char* event) {
    for (TreeNodeO* node = classNode->firstChild; node != nullptr; node = node->next) {
        GuiTreeDataO* data = treeData(node);
        auto* name = data != nullptr ? static_cast<AudEventNameO*>(data->object2) : nullptr;
        if (!ObjCheckType(name, AUD_EVENT_NAME_MAGIC)) {
            ModuleTrace(41, 1, TRACE_ALWAYS, "No event name on plugin info");
            continue;
        }
        if (sameText(name->name, event))
            return node;
    }
    return nullptr;
}

TreeNodeO* classNode(TreeO* tree, const char* eventClass) {
    if (TreeNodeO* found = findClass(tree, eventClass))
        return found;
    ScopedObject<AudEventClassNameO> name(
        aud::NewObject<AudEventClassNameO>(AUD_EVENT_CLASS_NAME_MAGIC, AUD_EVENT_CLASS_NAME_FORMAT));
    if (name.p == nullptr)
        return nullptr;
    name.p->eventClass = aud::Copy(eventClass);
    ScopedObject<GuiTreeDataO> data(newNode(AUD_NODE_EVENT_CLASS, eventClass, name.p));
    return data.p != nullptr ? addAfterLast(tree, nullptr, data.p) : nullptr;
}

TreeNodeO* eventNode(TreeO* tree, TreeNodeO* parent, const char* eventClass, const char* event) {
    if (TreeNodeO* found = findEvent(parent, event))
        return found;
    ScopedObject<AudEventNameO> name(
        aud::NewObject<AudEventNameO>(AUD_EVENT_NAME_MAGIC, AUD_EVENT_NAME_FORMAT));
    if (name.p == nullptr)
        return nullptr;
    name.p->eventClass = aud::Copy(eventClass);
    name.p->name = aud::Copy(event);
    ScopedObject<GuiTreeDataO> data(newNode(AUD_NODE_EVENT, event, name.p));
    return data.p != nullptr ? addAfterLast(tree, parent, data.p) : nullptr;
}

void methodNode(TreeO* tree, TreeNodeO* parent, const AudEventNotificationO* notification) {
    auto* info = static_cast<NotMethodInfoO*>(notification->method);
    bool haveInfo = ObjCheckType(info, NOT_METHOD_INFO_MAGIC);
    void* methodData =
        ObjCheckType(notification->methodData, LIST_MAGIC) ? notification->methodData : nullptr;
    ScopedObject<GuiTreeDataO> data(
        newNode(AUD_NODE_NOTIFICATION_METHOD, haveInfo ? info->name : nullptr, methodData));
    if (data.p == nullptr)
        return;
    /* ticked, as the GUI's selection marks a ticked node: its ticked flag and tick state */
    data.p->flag2 = 1;
    data.p->selection = kTicked;
    if (!StnzCreate(&data.p->view.stanza, "", kMethodStanza, 0))
        return;
    if (haveInfo && info->method != nullptr)
        StnzSetKeywordFromString(&data.p->view.stanza, kMethodKey, info->method, 1);
    addAfterLast(tree, parent, data.p);
}

/* The walk of tree to list: the list being made. */
struct Collect {
    ListO* list;
};

/* notificationOf - the notification of a selected method node, or null */
AudEventNotificationO* notificationOf(TreeNodeO* node, GuiTreeDataO* data) {
    GuiTreeDataO* parent = treeData(node->parent);
    auto* event = parent != nullptr ? static_cast<AudEventNameO*>(parent->object2) : nullptr;
    if (!ObjCheckType(event, AUD_EVENT_NAME_MAGIC)) {
        ModuleTrace(42, 1, TRACE_ALWAYS,
                    "Cannot add this method, can't find event name on parent's plugin info");
        return nullptr;
    }
    ScopedObject<NotMethodInfoO> info(
        aud::NewObject<NotMethodInfoO>(NOT_METHOD_INFO_MAGIC, NOT_METHOD_INFO_FORMAT));
    ScopedObject<AudEventNotificationO> notification(
        aud::NewObject<AudEventNotificationO>(AUD_EVENT_NOTIFICATION_MAGIC, AUD_EVENT_NOTIFICATION_FORMAT));
    if (info.p == nullptr || notification.p == nullptr)
        return nullptr;
    info.p->name = aud::Copy(data->view.text);
    StnzGetString(data->view.stanza, kMethodKey, kUnknownMethod, &info.p->method);
    notification.p->name = aud::Copy(event->name);
    notification.p->eventClass = aud::Copy(event->eventClass);
    notification.p->method = info.take();
    if (ObjCheckType(data->object2, LIST_MAGIC)) {
        ObjIncRefCount(data->object2);
        notification.p->methodData = data->object2;
    }
    return notification.take();
}

int32_t collect(void* cookie, TreeNodeO* node) {
    auto* into = static_cast<Collect*>(cookie);
    GuiTreeDataO* data = treeData(node);
    if (data == nullptr || data->flag2 != 1)
        return TREE_WALK_CONTINUE;
    ScopedObject<AudEventNotificationO> notification(notificationOf(node, data));
    if (notification.p != nullptr && !ListAddLastItem(into->list, notification.p))
        return TREE_WALK_ABORT;
    return TREE_WALK_CONTINUE;
}

} // namespace

extern "C" {

/* AudNotTreeFromNotList - a new tree of classes, events and methods from the notifications */
void AudNotTreeFromNotList(TreeO** tree, ListO* notifications) {
    if (tree == nullptr)
        return;
    ScopedObject<TreeO> made;
    if (!TreeCreateFromPool(made.out(), MemGetDefaultPoolId()))
        return;
    if (ObjCheckType(notifications, LIST_MAGIC)) {
        for (ListNodeO* item = notifications->first; item != nullptr; item = item->next) {
            auto* notification = static_cast<AudEventNotificationO*>(item->item);
            if (!ObjCheckType(notification, AUD_EVENT_NOTIFICATION_MAGIC))
                continue;
            TreeNodeO* classAt = classNode(made.p, notification->eventClass);
            TreeNodeO* eventAt =
                classAt != nullptr ? eventNode(made.p, classAt, notification->eventClass, notification->name)
                                   : nullptr;
            if (eventAt != nullptr)
                methodNode(made.p, eventAt, notification);
        }
    }
    *tree = made.take();
}

/* AudNotTreeToNotList - the notifications of the selected method nodes, in pre-order */
void AudNotTreeToNotList(ListO** notifications, TreeO* tree) {
    if (notifications == nullptr)
        return;
    ScopedObject<ListO> list;
    if (!ListCreateFromPool(list.out(), AUD_EVENT_NOTIFICATION_MAGIC, MemGetDefaultPoolId()))
        return;
    Collect into{list.p};
    if (!ObjCheckType(tree, TREE_MAGIC) || !TreeWalk(tree, collect, &into, 0)) {
        ModuleTrace(43, 1, TRACE_ALWAYS, "Failed to walk selection tree");
        return;
    }
    *notifications = list.take();
}

} // extern "C"
