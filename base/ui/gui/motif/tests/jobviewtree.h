/*
 * jobviewtree - view trees as the scheduler sends them, for the job view tests: a root of three
 * columns (10 %, 0 %, 50 %) and rows of (row id, row kind, name), and a field of a control's
 * widget dump.
 */
#ifndef HV_GUI_MOTIF_TESTS_JOBVIEWTREE_H
#define HV_GUI_MOTIF_TESTS_JOBVIEWTREE_H

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "gui/guitree.h"
#include "scheduler/schedgui.h"

/* viewNode - a view tree node whose second object field holds the given object */
inline TreeNodeO* viewNode(TreeO* tree, TreeNodeO* parent, void* object) {
    GuiTreeDataO* d = nullptr;
    ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    d->view.text = StrDuplicateIntoPool("n", MemGetDefaultPoolId());
    d->object2 = object;
    TreeNodeO* node = parent != nullptr ? TreeAddItem(d, parent, TREE_LAST_CHILD) : TreeAddRootItem(d, tree);
    ObjRelease(&d);
    return node;
}

/* viewTree - a root of three columns (10 %, 0 %, 50 %) and rows of (id, kind, text) */
inline TreeO* viewTree(const std::vector<std::tuple<int, int, const char*>>& rows) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    ListO* columns = ListNewFromPool(0, MemGetDefaultPoolId());
    for (auto [width, title] :
         std::vector<std::pair<int, const char*>>{{10, "Id"}, {0, "Kind"}, {50, "Name"}}) {
        GuiSchedColumnO* c = nullptr;
        ObjCreate(&c, GuiSchedColumnO, GUI_SCHED_COLUMN_MAGIC, GUI_SCHED_COLUMN_FORMAT,
                  MemGetDefaultPoolId());
        c->width = width;
        c->heading = StrDuplicateIntoPool(title, MemGetDefaultPoolId());
        c->valueType = 1;
        c->sortType = 1;
        ListAddLastItem(columns, c);
        ObjRelease(&c);
    }
    TreeNodeO* root = viewNode(tree, nullptr, columns);
    for (auto [id, kind, text] : rows) {
        GuiSchedRowO* r = nullptr;
        ObjCreate(&r, GuiSchedRowO, GUI_SCHED_ROW_MAGIC, GUI_SCHED_ROW_FORMAT, MemGetDefaultPoolId());
        r->rowId = id;
        r->jobId = id + 1000;
        r->rowKind = kind;
        r->columns = ListNewFromPool(0, MemGetDefaultPoolId());
        for (std::string cell : {std::to_string(id), std::to_string(kind), std::string(text)}) {
            ObjStringO* s = ObjStringNew(cell.c_str());
            ListAddLastItem(r->columns, s);
            ObjRelease(&s);
        }
        viewNode(tree, root, r);
    }
    return tree;
}

/* field - the value of "name=" in a widget dump, up to the next tab */
inline std::string field(const std::string& dump, const std::string& name) {
    size_t at = dump.find(name + "=");
    if (at == std::string::npos)
        return "";
    at += name.size() + 1;
    return dump.substr(at, dump.find('\t', at) - at);
}

#endif
