/*
 * guijobcols - a view tree shown as a multi-column list (see guijobcols.h).
 */
#include "guijobcols.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <Xm/List.h>
#include <Xm/Xm.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/path.h"
#include "core/stnz.h"
#include "gui/guitree.h"
#include "hv/tracemodule.h"
#include "plugin/plgpath.h"
#include "scheduler/schedgui.h"

HV_TRACE_MODULE("GUIJOB")

namespace {

constexpr int32_t kMaximumRows = 4000;
constexpr int32_t kMaximumColumns = 16; /* the texts one row passes to the list */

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
    for (ListNodeO* at = static_cast<ListO*>(root->object2)->first; at != nullptr; at = at->next)
        if (ObjCheckType(at->item, GUI_SCHED_COLUMN_MAGIC))
            columns.push_back(static_cast<GuiSchedColumnO*>(at->item));
    return columns;
}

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

/* FirstCriterion - the first SORT_CRITERION of a criteria list, or null */
SortCriterionO* FirstCriterion(ListO* criteria) {
    if (!ObjCheckType(criteria, LIST_MAGIC))
        return nullptr;
    for (ListNodeO* at = criteria->first; at != nullptr; at = at->next)
        if (ObjCheckType(at->item, SORT_CRITERION_MAGIC))
            return static_cast<SortCriterionO*>(at->item);
    return nullptr;
}

/* SortValue - a row's integer under its sort key ("sortvalue_<column>"), 0 when it has none */
int32_t SortValue(TreeNodeO* node, const char* key) {
    GuiTreeDataO* data = DataOf(node);
    int32_t value = 0;
    if (data != nullptr && data->view.stanza != nullptr)
        StnzGetInteger(data->view.stanza, key, 0, &value);
    return value;
}

/* One row of a fill: its node and what it sorts by. */
struct FillRow {
    TreeNodeO* node;
    int32_t value; /* its sort value, for a list sorted by values */
    uint32_t key;  /* for a list sorted by texts, the place of its sort column's text */
};

/* FirstCell - the first of a row's cell values, or null */
ListNodeO* FirstCell(GuiSchedRowO* row) {
    return row != nullptr && ObjCheckType(row->columns, LIST_MAGIC) ? row->columns->first : nullptr;
}

/* CellText - the text a row shows in a column (a pool string) */
char* CellText(GuiSchedRowO* row, const std::vector<GuiSchedColumnO*>& columns, size_t column) {
    ListNodeO* cell = FirstCell(row);
    for (size_t c = 0; c < column && cell != nullptr; ++c)
        cell = cell->next;
    return GuiFormatCellText(cell, columns[column]);
}

/* SelectPositions - selects rows of the list (1-based positions) besides those selected: an
   extended list would replace the selection, so they are selected in multiple-selection mode */
void SelectPositions(Widget list, const std::vector<int>& positions) {
    unsigned char policy = XmBROWSE_SELECT;
    XtVaGetValues(list, XmNselectionPolicy, &policy, nullptr);
    if (policy == XmEXTENDED_SELECT)
        XtVaSetValues(list, XmNselectionPolicy, XmMULTIPLE_SELECT, nullptr);
    for (int position : positions)
        XmListSelectPos(list, position, False);
    if (policy == XmEXTENDED_SELECT)
        XtVaSetValues(list, XmNselectionPolicy, XmEXTENDED_SELECT, nullptr);
}

} // namespace

extern "C" {

/* GuiJobCreateWizzyColumns - makes a view's list from its column definitions, once */
int32_t GuiJobCreateWizzyColumns(GuiWizzyT** slot, TreeO* tree, Widget parent, int32_t viewType,
                                 GuiWizzyRowRoutineT methods, int32_t slotIndex,
                                 GuiWizzyRowRoutineT /*sorted*/, void* /*sortArgument*/, ListO* criteria,
                                 int32_t multiRow) {
    if (slot == nullptr || parent == nullptr)
        return 0;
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
        widths.push_back(column->width > 0 ? usable * column->width / 100 : 0);
        titles.push_back(column->heading != nullptr ? column->heading : "");
    }
    GuiWizzyT* list = GuiCreateWizzyLines(parent, static_cast<int32_t>(columns.size()), widths.data(),
                                          titles.data(), kMaximumRows);
    if (list == nullptr)
        return 0;
    if (methods != nullptr)
        GuiWizzyEnableMethods(list, methods, reinterpret_cast<void*>(static_cast<intptr_t>(slotIndex)));
    XtVaSetValues(GuiWizzyListWidget(list), XmNselectionPolicy,
                  multiRow ? XmEXTENDED_SELECT : XmBROWSE_SELECT, nullptr);
    GuiWizzyAddDestructor(list, ReleaseRow);
    if (SortCriterionO* criterion = FirstCriterion(criteria)) {
        const int32_t column = criterion->column;
        if (column >= 0 && column < static_cast<int32_t>(columns.size()))
            GuiWizzySort(list, columns[column]->sortType == GUI_SORT_VALUE ? GUI_SORT_VALUE : GUI_SORT_TEXT,
                         column, criterion->ascending ? 1 : 0);
        else
            ModuleTrace(1, 0, TRACE_ALWAYS, "View %ld sorts by column %ld of %ld, not sorted",
                        static_cast<long>(viewType), static_cast<long>(column),
                        static_cast<long>(columns.size()));
    }
    const std::string settings = SettingsFile(viewType);
    if (!settings.empty() && !GuiRestoreWizzyColSettings(list, settings.c_str()))
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "No column settings restored from %s", settings.c_str());
    *slot = list;
    return 1;
}

/* GuiJobFillWizzyList - shows the view tree's rows again, keeping the selected rows. The rows
   are ordered first and only those the list can hold are formatted; the list takes them while
   its refresh is off and shows them in one go. */
int32_t GuiJobFillWizzyList(GuiWizzyT* list, TreeO* tree, int32_t sort) {
    if (list == nullptr || tree == nullptr || tree->first == nullptr)
        return 0;
    std::vector<GuiSchedColumnO*> columns = Columns(tree);
    if (columns.empty() || columns.size() > static_cast<size_t>(kMaximumColumns))
        return 0;
    /* The selected rows' ids, each as often as it is selected, and the last one's. */
    std::unordered_map<int32_t, int32_t> selected;
    int32_t lastSelected = -1;
    bool anySelected = false;
    int32_t count = 0;
    if (GuiWizzySelectedRowT* rows = GuiGetSelectedWizzyRows(list, &count)) {
        for (int32_t i = 0; i < count; ++i)
            if (GuiSchedRowO* row = RowOf(static_cast<TreeNodeO*>(rows[i].rowData))) {
                ++selected[row->rowId];
                lastSelected = row->rowId;
                anySelected = true;
            }
        free(rows);
    }
    int32_t kind = 0, by = 0, ascending = 1;
    const bool sorted = sort == 1 && GuiWizzyGetSort(list, &kind, &by, &ascending) == 1;
    const bool byValue = sorted && kind == GUI_SORT_VALUE;
    const bool byText = sorted && !byValue && by >= 0 && static_cast<size_t>(by) < columns.size();
    const std::string valueKey = "sortvalue_" + std::to_string(by);
    std::vector<FillRow> fill;
    std::vector<std::string> keys;
    for (TreeNodeO* child = tree->first->firstChild; child != nullptr; child = child->next) {
        FillRow made{child, byValue ? SortValue(child, valueKey.c_str()) : 0, 0};
        if (byText) {
            char* text = CellText(RowOf(child), columns, static_cast<size_t>(by));
            made.key = static_cast<uint32_t>(keys.size());
            keys.emplace_back(text != nullptr ? text : "");
            MemFree(&text);
        }
        fill.push_back(made);
    }
    /* In the list's own order, so that each row goes in at the end, as the list would put it. */
    if (sorted)
        std::stable_sort(fill.begin(), fill.end(), [&](const FillRow& a, const FillRow& b) {
            int compare = 0; /* a column the tree has not: all equal, the tree's order */
            if (byValue)
                compare = a.value < b.value ? -1 : a.value > b.value ? 1 : 0;
            else if (byText)
                compare = keys[a.key].compare(keys[b.key]);
            return ascending ? compare < 0 : compare > 0;
        });
    GuiDisableWizzyRefresh(list);
    GuiEmptyWizzy(list);
    std::vector<char*> texts(kMaximumColumns + 1, nullptr);
    for (FillRow& made : fill) {
        if (!ObjIncRefCount(made.node))
            continue;
        GuiSchedRowO* row = RowOf(made.node);
        ListNodeO* cell = FirstCell(row);
        for (size_t c = 0; c < columns.size(); ++c) {
            texts[c] = GuiFormatCellText(cell, columns[c]);
            if (cell != nullptr)
                cell = cell->next;
        }
        const int32_t at = GuiVaAddWizzyRow(
            list, made.node, None, row != nullptr ? ColourOf(row->rowKind) : 0, texts[0], texts[1], texts[2],
            texts[3], texts[4], texts[5], texts[6], texts[7], texts[8], texts[9], texts[10], texts[11],
            texts[12], texts[13], texts[14], texts[15], texts[16], static_cast<char*>(nullptr));
        for (char*& text : texts)
            MemFree(&text);
        if (at < 0) { /* the list is full: the rows after this one cannot show either */
            void* held = made.node;
            ObjRelease(&held);
            break;
        }
    }
    GuiWizzyRefresh(list, 1);
    GuiEnableWizzyRefresh(list);
    /* Selected again by row id, wherever the rows now stand. */
    std::vector<int> again;
    int32_t remembered = -1;
    const int32_t shown = GuiWizzyRowCount(list);
    for (int32_t at = 0; at < shown; ++at) {
        GuiSchedRowO* row = RowOf(static_cast<TreeNodeO*>(GuiWizzyRowData(list, at)));
        if (row == nullptr)
            continue;
        auto found = selected.find(row->rowId);
        if (found != selected.end() && found->second > 0) {
            again.push_back(at + 1);
            --found->second;
        } else if (row->rowId == lastSelected && remembered < 0) {
            remembered = at;
        }
    }
    if (!again.empty())
        SelectPositions(GuiWizzyListWidget(list), again);
    else if (shown > 0)
        GuiSelectWizzyRow(list, anySelected && remembered >= 0 ? remembered : 0);
    return 1;
}

/* GuiJobAddDefaultSortCriterion - a view's default sort order appended to a criteria list */
int32_t GuiJobAddDefaultSortCriterion(int32_t viewType, ListO* list) {
    if (!ObjCheckType(list, LIST_MAGIC) || (viewType != 1000006 && viewType != 1000008))
        return 0;
    SortCriterionO* criterion = nullptr;
    if (!ObjCreate(&criterion, SortCriterionO, SORT_CRITERION_MAGIC, SORT_CRITERION_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    criterion->kind = 1;
    criterion->column = viewType == 1000006 ? 4 : 1;
    criterion->ascending = viewType == 1000006 ? 0 : 1;
    const int32_t added = ListAddLastItem(list, criterion);
    ObjRelease(&criterion);
    return added == 1 ? 1 : 0;
}

/* GuiJobSaveListColumns - a list's column settings to its view's file */
int32_t GuiJobSaveListColumns(GuiWizzyT* list, int32_t viewType) {
    if (list == nullptr)
        return 0;
    const std::string settings = SettingsFile(viewType);
    if (settings.empty())
        return 0;
    if (!GuiSaveWizzyColumnSettings(list, settings.c_str())) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to save column settings to %s", settings.c_str());
        return 0;
    }
    return 1;
}

} // extern "C"
