/*
 * guijobcols - a view tree shown as a multi-column list (see guijobcols.h).
 */
#include "guijobcols.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include <Xm/List.h>
#include <Xm/Xm.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/path.h"
#include "gui/guitree.h"
#include "hv/tracemodule.h"
#include "plugin/plgpath.h"
#include "scheduler/schedgui.h"

// Builds a Motif multi-column list from a view tree and refills it on demand. The tree's first
// node carries the column definitions and its children are the rows, so creation and filling both
// read the columns through the same helper and apply the same limit. Creation has to come first,
// since it registers the routine that drops the node reference each filled row holds. A fill notes
// the selected row ids, empties the list, adds the children in tree order and selects the noted
// ids again.
HV_TRACE_MODULE("GUIJOB")

namespace {

constexpr int32_t kMaximumRows = 4000;
constexpr int32_t kMaximumColumns = 16; /* the texts one row passes to the list */

// Null for a null node or one whose object is of another type, so callers can pass a node
// unchecked and test only the result.
GuiTreeDataO* DataOf(TreeNodeO* node) {
    return node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(node->object)
               : nullptr;
}

/* Columns - the root's column definitions, in order */
std::vector<GuiSchedColumnO*> Columns(TreeO* tree) {
    std::vector<GuiSchedColumnO*> columns;
    GuiTreeDataO* root = tree != nullptr ? DataOf(tree->first) : nullptr;
    if (root == nullptr || !ObjCheckType(root->object2, LIST_MAGIC))
        return columns;
    // Items of another type are skipped without leaving a gap. The pointers are borrowed: no
    // reference is taken, so they are good only while the tree keeps its column list.
    for (ListNodeO* at = static_cast<ListO*>(root->object2)->first; at != nullptr; at = at->next)
        if (ObjCheckType(at->item, GUI_SCHED_COLUMN_MAGIC))
            columns.push_back(static_cast<GuiSchedColumnO*>(at->item));
    return columns;
}

// The field read here holds the column list on the root but the row on a child, hence the type
// check before the cast.
GuiSchedRowO* RowOf(TreeNodeO* node) {
    GuiTreeDataO* data = DataOf(node);
    return data != nullptr && ObjCheckType(data->object2, GUI_SCHED_ROW_MAGIC)
               ? static_cast<GuiSchedRowO*>(data->object2)
               : nullptr;
}

int32_t ColourOf(int32_t kind) {
    switch (kind) {
    case 1:
    case 4:
    case 5:
        return gcWizzyScheduledJobs;
    case 2:
        return gcWizzyRunningJobs;
    case 3:
        return gcWizzyCompletedJobs;
    default:
        return 0;
    }
}

// Gives back the reference a fill took on the row's tree node. ObjRelease gets the address of the
// local parameter, so the caller's own pointer is not changed.
void ReleaseRow(void* rowData) {
    if (rowData != nullptr)
        ObjRelease(&rowData);
}

/* SettingsFile - the saved column settings of a view, or empty */
std::string SettingsFile(int32_t viewType) {
    const char* name = viewType == 1000006   ? "jobcolumn.status"
                       : viewType == 1000008 ? "jobcolumn.job"
                                             : nullptr;
    char* home = nullptr;
    if (name == nullptr || !PathGetHomeDir(&home) || home == nullptr)
        return "";
    std::string path = std::string(home) + "/gui/" + name;
    MemFree(&home);
    return path;
}

/* SelectAlso - adds a row to the selection: an extended list would replace it, so the row
   is selected in multiple-selection mode */
void SelectAlso(Widget list, int position) {
    // Xt writes this resource through the pointer in its own size, so the variable must be an
    // unsigned char and not an int.
    unsigned char policy = XmBROWSE_SELECT;
    XtVaGetValues(list, XmNselectionPolicy, &policy, nullptr);
    if (policy == XmEXTENDED_SELECT)
        XtVaSetValues(list, XmNselectionPolicy, XmMULTIPLE_SELECT, nullptr);
    // False keeps the list's selection callbacks from running for a selection the user did not
    // make.
    XmListSelectPos(list, position, False);
    if (policy == XmEXTENDED_SELECT)
        XtVaSetValues(list, XmNselectionPolicy, XmEXTENDED_SELECT, nullptr);
}

} // namespace

extern "C" {

/* GuiJobCreateWizzyColumns - makes a view's list from its column definitions, once */
int32_t GuiJobCreateWizzyColumns(GuiWizzyT** slot, TreeO* tree, Widget parent, int32_t viewType,
                                 GuiWizzyRowRoutineT methods, int32_t slotIndex,
                                 GuiWizzyRowRoutineT /*sorted*/, void* /*sortArgument*/, ListO* /*criteria*/,
                                 int32_t multiRow) {
    if (slot == nullptr || parent == nullptr)
        return 0;
    // A filled slot counts as success and is left as it is, so column definitions that change
    // later do not alter an existing list.
    if (*slot != nullptr)
        return 1;
    std::vector<GuiSchedColumnO*> columns = Columns(tree);
    if (columns.empty() || columns.size() > static_cast<size_t>(kMaximumColumns)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "View %ld has %ld column definitions, no list made",
                    static_cast<long>(viewType), static_cast<long>(columns.size()));
        return 0;
    }
    Dimension width = 0;
    XtVaGetValues(parent, XmNwidth, &width, nullptr);
    const int32_t usable = static_cast<int32_t>(width) - 25;
    std::vector<int32_t> widths;
    std::vector<const char*> titles;
    for (GuiSchedColumnO* column : columns) {
        // Integer arithmetic, rounded towards zero: a parent 825 wide leaves 800, and a column of
        // 25 percent gets 800 * 25 / 100 = 200.
        widths.push_back(column->width > 0 ? usable * column->width / 100 : 0);
        titles.push_back(column->heading != nullptr ? column->heading : "");
    }
    GuiWizzyT* list = GuiCreateWizzyLines(parent, static_cast<int32_t>(columns.size()), widths.data(),
                                          titles.data(), kMaximumRows);
    if (list == nullptr)
        return 0;
    // The slot index travels inside the pointer value itself, so nothing is allocated for it and
    // the routine must convert it back, not dereference it.
    if (methods != nullptr)
        GuiWizzyEnableMethods(list, methods, reinterpret_cast<void*>(static_cast<intptr_t>(slotIndex)));
    XtVaSetValues(GuiWizzyListWidget(list), XmNselectionPolicy,
                  multiRow ? XmEXTENDED_SELECT : XmBROWSE_SELECT, nullptr);
    GuiWizzyAddDestructor(list, ReleaseRow);
    // Missing or unreadable settings do not fail the creation. The slot is set only after this, so
    // a call that failed earlier leaves it null and can be repeated.
    const std::string settings = SettingsFile(viewType);
    if (!settings.empty() && !GuiRestoreWizzyColSettings(list, settings.c_str()))
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "No column settings restored from %s", settings.c_str());
    *slot = list;
    return 1;
}

/* GuiJobFillWizzyList - shows the view tree's rows again, keeping the selected rows */
int32_t GuiJobFillWizzyList(GuiWizzyT* list, TreeO* tree, int32_t /*sort*/) {
    if (list == nullptr || tree == nullptr || tree->first == nullptr)
        return 0;
    std::vector<GuiSchedColumnO*> columns = Columns(tree);
    if (columns.empty() || columns.size() > static_cast<size_t>(kMaximumColumns))
        return 0;
    // Read before the list is emptied, because that releases the rows' nodes. Ids are kept since
    // positions may differ after the fill.
    std::vector<int32_t> selected;
    int32_t lastSelected = -1;
    bool anySelected = false;
    int32_t count = 0;
    if (GuiWizzySelectedRowT* rows = GuiGetSelectedWizzyRows(list, &count)) {
        for (int32_t i = 0; i < count; ++i)
            if (GuiSchedRowO* row = RowOf(static_cast<TreeNodeO*>(rows[i].rowData))) {
                selected.push_back(row->rowId);
                lastSelected = row->rowId;
                anySelected = true;
            }
        free(rows);
    }
    Widget widget = GuiWizzyListWidget(list);
    GuiEmptyWizzy(list);
    int32_t remembered = -1;
    bool reselected = false;
    int32_t number = 0;
    for (TreeNodeO* child = tree->first->firstChild; child != nullptr; child = child->next) {
        GuiSchedRowO* row = RowOf(child);
        ListNodeO* cell =
            row != nullptr && ObjCheckType(row->columns, LIST_MAGIC) ? row->columns->first : nullptr;
        std::vector<char*> texts;
        for (GuiSchedColumnO* column : columns) {
            // Called for every column even when the row has run out of cells, so each text stays
            // under its own heading.
            texts.push_back(GuiFormatCellText(cell, column));
            if (cell != nullptr)
                cell = cell->next;
        }
        // Pads to the 17 texts the call below always passes. With 3 columns, entries 3 to 16 are
        // null; with the full 16, entry 16 is still null.
        texts.resize(kMaximumColumns + 1, nullptr);
        if (!ObjIncRefCount(child))
            continue;
        const int32_t at = GuiVaAddWizzyRow(
            list, child, None, row != nullptr ? ColourOf(row->rowKind) : 0, texts[0], texts[1], texts[2],
            texts[3], texts[4], texts[5], texts[6], texts[7], texts[8], texts[9], texts[10], texts[11],
            texts[12], texts[13], texts[14], texts[15], texts[16], static_cast<char*>(nullptr));
        for (char*& text : texts)
            MemFree(&text);
        // The list did not take the row, so the reference taken for it is given back here, and the
        // remaining children are not tried.
        if (at < 0) {
            void* held = child;
            ObjRelease(&held);
            break;
        }
        ++number;
        if (row == nullptr)
            continue;
        // One noted id is used up per match, so an id noted twice selects at most two rows. Motif
        // counts positions from 1, hence the added 1 below.
        auto found = std::find(selected.begin(), selected.end(), row->rowId);
        if (found != selected.end()) {
            SelectAlso(widget, at + 1);
            selected.erase(found);
            reselected = true;
        } else if (row->rowId == lastSelected) {
            remembered = at;
        }
    }
    // Leaves a non-empty list with a selection: if nothing was selected before the fill, the first
    // row is taken.
    if (!reselected && number > 0)
        GuiSelectWizzyRow(list, anySelected && remembered >= 0 ? remembered : 0);
    return 1;
}

} // extern "C"
