/*
 * NAME
 *      schedfiltereval - the rows a job view keeps: row-type exclusions, the filter a view
 *      request names, and each row's test against that filter
 *
 * DESCRIPTION
 *      See schedfiltereval.h. Nothing is kept from one view request to the next: the
 *      exclusions are read from scheduler.cfg and the filter is looked up anew each time,
 *      and a text pattern is compiled for the one value it is tried on and freed at once.
 *      A filter is read column by column against the row, so one whose components do not
 *      match the view's columns by number and type is never applied.
 *
 *      Every failure to find or match the filter leaves the view to its exclusions; no
 *      failure reaches the GUI.
 */
#include "scheduler/schedfiltereval.h"

#include <string.h>
#include <strings.h>

#include <string>

#include "core/cfg.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/timeconv.h"
#include "core/unique.h"
#include "hv/tracemodule.h"
#include "plugin/plgpath.h"
#include "scheduler/schedfilters.h"
#include "scheduler/schedgui.h"

#include "schedtext.h"

HV_TRACE_MODULE("SCHEDFLT")

namespace {

using sched::locale;

void addExclusion(ListO* list, int32_t type) {
    ObjIntegerO* value = ObjIntegerNew(type);
    ListAddLastItem(list, value);
    ObjRelease(&value);
}

/* readFlag - the option into out, its default when it cannot be read; false then */
bool readFlag(int32_t* out, const char* stanza, const char* key) {
    return CfgGetBoolean(out, "scheduler.cfg", stanza, key, 1) == 1;
}

int32_t integerOf(void* value, int32_t dflt) {
    return ObjCheckType(value, OBJ_INTEGER_MAGIC) ? static_cast<ObjIntegerO*>(value)->value : dflt;
}

const char* textOf(void* value) {
    return ObjCheckType(value, OBJ_STRING_MAGIC) ? static_cast<ObjStringO*>(value)->text : nullptr;
}

/* regexOf - the pattern as an expression matching the whole value: "*" and "?" are the
 * wildcards, every character the expression language gives a meaning stands for itself */
std::string regexOf(const char* pattern) {
    std::string out = "^";
    for (const char* p = pattern; *p != '\0'; p++) {
        if (*p == '*')
            out += ".*";
        else if (*p == '?')
            out += '.';
        else if (strchr("$()+.[]^{|}\\", *p) != nullptr)
            out += std::string("\\") + *p;
        else
            out += *p;
    }
    return out + "$";
}

/* matches - one pattern tried on the value */
bool matches(const char* pattern, const char* value) {
    if (pattern == nullptr || pattern[0] == '\0') {
        ModuleTrace(100, 0, TRACE_VERBOSE, "Got null filter string, possibly no string specified");
        return true;
    }
    if (strcasecmp(pattern, locale("ANY", 3278).c_str()) == 0) {
        ModuleTrace(101, 0, TRACE_VERBOSE, "Match '%s' with 'Any'", value);
        return strcasecmp(value, locale("n/a", 3279).c_str()) != 0;
    }
    regex_t expression;
    if (SchedFilterCompileRegex(&expression, pattern) != 1) {
        ModuleTrace(121, 0, TRACE_NORMAL, "failed to create regex");
        return false;
    }
    bool matched = regexec(&expression, value, 0, nullptr, 0) == 0;
    regfree(&expression);
    return matched;
}

/* inRange - start -1 read as 0 and end -1 as the value itself */
bool inRange(const SchedFilterComponentO* component, int32_t value) {
    int32_t start = integerOf(component->start, -1);
    int32_t end = integerOf(component->end, -1);
    if (start == -1)
        start = 0;
    if (end == -1)
        end = value;
    return start <= value && value <= end;
}

SchedFilterJobGroupO* groupOf(ListO* extension) {
    for (ListNodeO* n = extension != nullptr ? extension->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, FILTERJOBGROUP_EXTENSION_MAGIC))
            return static_cast<SchedFilterJobGroupO*>(n->item);
    return nullptr;
}

void* columnValue(const GuiSchedRowO* row, int32_t number) {
    int32_t n = 0;
    for (ListNodeO* c = row->columns != nullptr ? row->columns->first : nullptr; c != nullptr; c = c->next)
        if (++n == number)
            return c->item;
    return nullptr;
}

/* dueWithin - a scheduled row due no later than the group's run-within time from now */
bool dueWithin(const SchedFilterJobGroupO* group, const GuiSchedRowO* row) {
    auto* context = static_cast<SchedGuiRowContextO*>(row->context);
    if (!ObjCheckType(context, SCHED_GUI_ROW_CONTEXT_MAGIC))
        return false;
    int64_t span = int64_t(group->runWithin) * (group->unit == 1 ? 86400 : 3600);
    auto limit = int32_t(uint32_t(int64_t(TimeNow()) + span));
    return context->runTime <= limit;
}

/* completedPasses - a completed row by its run status: errors only, or warnings and errors */
bool completedPasses(const SchedFilterJobGroupO* group, const GuiSchedRowO* row) {
    if ((!group->errorsOnly && !group->warningsOrErrors) || group->statusColumn == 0)
        return true;
    const char* status = textOf(columnValue(row, group->statusColumn));
    if (status == nullptr)
        return true;
    if (strcasestr(status, locale("Completed", 3280).c_str()) == nullptr)
        return true;
    if (group->errorsOnly)
        return false;
    return strcasestr(status, locale("Warning", 3281).c_str()) != nullptr;
}

/* groupPasses - the row by its kind against the status view's job group */
bool groupPasses(const SchedFilterJobGroupO* group, const GuiSchedRowO* row) {
    switch (row->rowKind) {
    case SCHED_ROW_SCHEDULED:
    case SCHED_ROW_HELD:
    case SCHED_ROW_STOPPED:
        if (!group->showScheduled)
            return false;
        if (group->runWithin == 0)
            return true;
        return row->rowKind == SCHED_ROW_SCHEDULED && dueWithin(group, row);
    case SCHED_ROW_ACTIVE:
        return group->showRunning != 0;
    case SCHED_ROW_COMPLETED:
        return group->showCompleted != 0 && completedPasses(group, row);
    default:
        return true;
    }
}

/* next - the node after this one in pre-order, or null */
TreeNodeO* next(TreeNodeO* node) {
    if (node->firstChild != nullptr)
        return node->firstChild;
    for (; node != nullptr; node = node->parent)
        if (node->next != nullptr)
            return node->next;
    return nullptr;
}

const char* idText(void* id) {
    return ObjCheckType(id, FILTERID_MAGIC) ? UniqueToString(&static_cast<SchedFilterIdO*>(id)->id) : "";
}

} // namespace

extern "C" {

/* SchedFilterGetRowTypeExclusions - the row types the view leaves out */
int32_t SchedFilterGetRowTypeExclusions(ListO** out, int32_t viewId) {
    if (out == nullptr) {
        ModuleTrace(102, 0, TRACE_ALWAYS, "Invalid return list pointer");
        return 0;
    }
    *out = nullptr;
    int32_t jobs = 1, policyReports = 1, policyRestores = 1;
    /* An absent key reads as unreadable: its documented default stands for it, so that a
     * scheduler.cfg without the key still leaves the report rows out. */
    if (viewId >= 1000006 && viewId <= 1000008 && !readFlag(&jobs, "Jobs", "Reports Excluded"))
        ModuleTrace(103, 0, TRACE_VERBOSE, "Failed to get 'Reports excluded' option");
    *out = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    if (*out == nullptr)
        return 0;
    if (viewId >= 1000006 && viewId <= 1000008) {
        if (jobs) {
            addExclusion(*out, 1007005);
            addExclusion(*out, 1007006);
        }
    } else if (viewId == 1000051) {
        readFlag(&policyReports, "Policies", "Reports Excluded");
        readFlag(&policyRestores, "Policies", "Restore Jobs Excluded");
        if (policyReports) {
            ModuleTrace(104, 0, TRACE_NORMAL, "Excluding reports from view ");
            addExclusion(*out, 1007005);
            addExclusion(*out, 1007006);
        }
        if (policyRestores) {
            ModuleTrace(105, 0, TRACE_NORMAL, "Excluding restores from view ");
            addExclusion(*out, 1007002);
        }
    } else if (viewId >= 1000052 && viewId <= 1000054) {
        addExclusion(*out, 1007001);
        addExclusion(*out, 1007002);
    }
    return 1;
}

/* SchedFilterRowTypeAllowed - whether the row node's type is outside the exclusions */
int32_t SchedFilterRowTypeAllowed(void* row, ListO* exclusions) {
    if (exclusions == nullptr)
        return 1;
    GuiTreeDataO* data = nullptr;
    if (ObjCheckType(row, TREENODE_MAGIC) &&
        ObjCheckType(static_cast<TreeNodeO*>(row)->object, GUI_TREE_DATA_MAGIC))
        data = static_cast<GuiTreeDataO*>(static_cast<TreeNodeO*>(row)->object);
    else if (ObjCheckType(row, GUI_TREE_DATA_MAGIC))
        data = static_cast<GuiTreeDataO*>(row);
    if (data == nullptr) {
        ModuleTrace(106, 0, TRACE_NORMAL, "Failed to be given row type exclusions list");
        return 0;
    }
    for (ListNodeO* n = exclusions->first; n != nullptr; n = n->next)
        if (integerOf(n->item, 0) == data->view.value)
            return 0;
    return 1;
}

/* SchedFilterFindForView - the stored filter the view request names, when it fits the view */
int32_t SchedFilterFindForView(void** out, MsgMessageO* request) {
    if (out == nullptr || request == nullptr) {
        ModuleTrace(107, 0, TRACE_NORMAL, "Job management filter passed bad parameters");
        return 0;
    }
    *out = nullptr;
    auto* action = static_cast<SchedDoActionO*>(request->body);
    if (!ObjCheckType(action, PLUGIN_DO_ACTION_MAGIC)) {
        ModuleTrace(108, 0, TRACE_NORMAL,
                    "Unable to get plugin action from message for job filtering. Filter failed");
        return 0;
    }
    if (!ObjCheckType(action->qualifier, FILTERID_MAGIC)) {
        ModuleTrace(109, 0, TRACE_NORMAL, "No Filter requested for view %d", int(action->method));
        return 0;
    }
    ModuleTrace(110, 0, TRACE_NORMAL, "looking for filter with id %s.", idText(action->qualifier));
    void* found = nullptr;
    if (SchedFilterFindInMap(&found, action->qualifier) != 1) {
        ModuleTrace(111, 0, TRACE_NORMAL, "Failed to get filter with id %s. Filter failed",
                    idText(action->qualifier));
        return 0;
    }
    ModuleTrace(112, 0, TRACE_NORMAL, "found filter with id %s.", idText(action->qualifier));
    auto* filter = static_cast<SchedFilterContextO*>(found);
    ListO* columns = nullptr;
    bool fits = false;
    if (filter->view != action->method) {
        ModuleTrace(113, 0, TRACE_NORMAL,
                    "Retrieved filter but requested view %ld does not match filter view %ld. Filter failed",
                    long(action->method), long(filter->view));
    } else if (SchedGuiGetViewColumns(&columns, nullptr, action->method) != 1 || columns == nullptr) {
        ModuleTrace(114, 0, TRACE_NORMAL,
                    "Unable to get column count for filter column check. Filter failed ");
    } else if ((filter->components != nullptr ? filter->components->count : 0) != columns->count) {
        ModuleTrace(
            115, 0, TRACE_NORMAL,
            "job management screen columns do not match filter component count for view %ld. Filter failed",
            long(action->method));
    } else {
        fits = true;
        ListNodeO* c = filter->components->first;
        for (ListNodeO* k = columns->first; k != nullptr && c != nullptr && fits; k = k->next, c = c->next) {
            auto* component = static_cast<SchedFilterComponentO*>(c->item);
            auto* column = static_cast<GuiSchedColumnO*>(k->item);
            fits = ObjCheckType(component, FILTERCOMPONENT_MAGIC) &&
                   ObjCheckType(column, GUI_SCHED_COLUMN_MAGIC) && component->type == column->valueType;
        }
        if (!fits)
            ModuleTrace(116, 0, TRACE_NORMAL, "Column mismatch in job management filter, filter failed");
    }
    ObjRelease(&columns);
    if (!fits) {
        ObjRelease(&found);
        return 0;
    }
    ModuleTrace(117, 0, TRACE_NORMAL, "Filter found and tab columns match");
    *out = found;
    return 1;
}

/* SchedFilterCompileRegex - the pattern compiled as a whole-value, case-blind expression */
int32_t SchedFilterCompileRegex(regex_t* out, const char* pattern) {
    if (out == nullptr || pattern == nullptr ||
        regcomp(out, regexOf(pattern).c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB) != 0) {
        ModuleTrace(118, 0, TRACE_NORMAL, "Failed to compile Regex");
        return 0;
    }
    return 1;
}

/* SchedFilterString - whether any pattern of the text component matches the value */
int32_t SchedFilterString(void* object, void* value) {
    auto* component = static_cast<SchedFilterComponentO*>(object);
    const char* text = textOf(value);
    if (!ObjCheckType(component, FILTERCOMPONENT_MAGIC) || text == nullptr ||
        !ObjCheckType(component->texts, LIST_MAGIC)) {
        ModuleTrace(119, 0, TRACE_NORMAL, "Nothing in text filter list");
        return 0;
    }
    if (component->texts->first == nullptr) {
        ModuleTrace(120, 0, TRACE_NORMAL, "first node of filter component is null");
        return 0;
    }
    bool matched = false;
    for (ListNodeO* n = component->texts->first; n != nullptr; n = n->next) {
        if (ObjCheckType(n->item, OBJ_STRING_MAGIC) && matches(textOf(n->item), text))
            matched = true;
    }
    return matched ? 1 : 0;
}

/* SchedFilterNumber - whether the value lies in the component's range */
int32_t SchedFilterNumber(void* object, void* value) {
    auto* component = static_cast<SchedFilterComponentO*>(object);
    if (!ObjCheckType(component, FILTERCOMPONENT_MAGIC) || !ObjCheckType(value, OBJ_INTEGER_MAGIC))
        return 0;
    int32_t v = integerOf(value, 0);
    ModuleTrace(122, 0, TRACE_VERBOSE, "Filter range is %ld to %ld, filtering value %ld",
                long(integerOf(component->start, -1)), long(integerOf(component->end, -1)), long(v));
    return inRange(component, v) ? 1 : 0;
}

/* SchedFilterTimeDate - whether the time lies in the component's range */
int32_t SchedFilterTimeDate(void* object, void* value) {
    auto* component = static_cast<SchedFilterComponentO*>(object);
    if (!ObjCheckType(component, FILTERCOMPONENT_MAGIC) || !ObjCheckType(value, OBJ_INTEGER_MAGIC))
        return 0;
    return inRange(component, integerOf(value, 0)) ? 1 : 0;
}

/* SchedFilterRowPasses - the row's kind against the job group, then each active component
 * against its column's value */
int32_t SchedFilterRowPasses(void* object, void* rowData) {
    auto* filter = static_cast<SchedFilterContextO*>(object);
    GuiSchedRowO* row = SchedGuiRowOf(rowData);
    if (!ObjCheckType(filter, FILTERCONTEXT_MAGIC) || row == nullptr)
        return 1;
    if (const SchedFilterJobGroupO* group = groupOf(filter->extension))
        if (!groupPasses(group, row))
            return 0;
    ListNodeO* value = row->columns != nullptr ? row->columns->first : nullptr;
    for (ListNodeO* c = filter->components != nullptr ? filter->components->first : nullptr;
         c != nullptr && value != nullptr; c = c->next, value = value->next) {
        auto* component = static_cast<SchedFilterComponentO*>(c->item);
        if (!ObjCheckType(component, FILTERCOMPONENT_MAGIC) || !component->active)
            continue;
        int32_t passed = 1;
        switch (component->type) {
        case 1:
            ModuleTrace(123, 0, TRACE_VERBOSE, "Applying Text filter");
            passed = SchedFilterString(component, value->item);
            break;
        case 2:
            ModuleTrace(124, 0, TRACE_VERBOSE, "Applying Numeric filter");
            passed = SchedFilterNumber(component, value->item);
            break;
        case 3:
            ModuleTrace(125, 0, TRACE_VERBOSE, "Applying Date/Time filter");
            passed = SchedFilterTimeDate(component, value->item);
            break;
        default:
            ModuleTrace(126, 0, TRACE_NORMAL, "Got bad filter column type, filter failed");
        }
        if (passed != 1)
            return 0;
    }
    return 1;
}

/* SchedFilterJobTree - the flat tree of the view's rows that its exclusions and the
 * request's filter keep */
int32_t SchedFilterJobTree(TreeO** out, int32_t* filtered, TreeO* view, MsgMessageO* request,
                           int32_t viewId) {
    if (out == nullptr || filtered == nullptr)
        return 0;
    *out = nullptr;
    *filtered = 0;
    if (view == nullptr || request == nullptr)
        return 0;
    void* filter = nullptr;
    SchedFilterFindForView(&filter, request);
    ListO* exclusions = nullptr;
    SchedFilterGetRowTypeExclusions(&exclusions, viewId);
    if (filter == nullptr && exclusions == nullptr) {
        ModuleTrace(127, 0, TRACE_NORMAL, "Failed to set up filter");
        return 0;
    }
    TreeNodeO* root = view->first;
    TreeO* tree = root != nullptr ? TreeNewFromPool(MemGetDefaultPoolId()) : nullptr;
    TreeNodeO* top = tree != nullptr ? TreeAddRootItem(root->object, tree) : nullptr;
    if (top == nullptr) {
        ModuleTrace(128, 0, TRACE_ALWAYS,
                    "Failed to get root of old tree for job management filter. Filter failed");
        ObjRelease(&tree);
    }
    for (TreeNodeO* n = top != nullptr ? next(root) : nullptr; n != nullptr; n = next(n)) {
        if (SchedFilterRowTypeAllowed(n, exclusions) != 1)
            continue;
        if (filter != nullptr && SchedFilterRowPasses(filter, n->object) != 1)
            continue;
        TreeAddItem(n->object, top, TREE_LAST_CHILD);
    }
    ObjRelease(&filter);
    ObjRelease(&exclusions);
    if (tree == nullptr)
        return 0;
    *out = tree;
    *filtered = 1;
    return 1;
}

} /* extern "C" */
