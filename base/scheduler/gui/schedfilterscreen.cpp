/*
 * NAME
 *      schedfilterscreen - the filter screen of a job view: its items, tags, initial values
 *      and enabling actions, and the read-back of the returned screen into its context
 *
 * DESCRIPTION
 *      See schedfilterscreen.h. The screen's items stand in one column layout at the root,
 *      in the order they are made, so that the GUI shows them in that order. The context
 *      attached to the screen is new; the filter being edited only pre-fills the items (its
 *      components in the screen's own order: time/date first, then text and number), and
 *      only the id is carried over, so that OK replaces the stored filter under that id.
 *
 *      Values come back from the GUI: a tag names an item only through the returned tree,
 *      and an item of another kind than expected reads as missing.
 */
#include "scheduler/schedfilterscreen.h"

#include <string.h>

#include <string>

#include "core/cfg.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strwrap.h"
#include "core/timeconv.h"
#include "hv/tracemodule.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"
#include "scheduler/schedgui.h"

#include "schedobj.h"
#include "schedtext.h"

// Turns a view's columns into screen items and turns the returned items back into filter values.
// The two halves meet only through tags: one counter numbers the value items while the screen is
// built, each component or group keeps its numbers in a list, and the readers pick them out again
// by position. The order in which an Add function tags its items is therefore a contract with the
// matching Read function, and both must change together. The context travels with the screen as
// its user data, so reading fills the same components that were made during the build. An edited
// filter is only read from during the build, through a cursor that must meet its components in the
// order the columns are walked.
HV_TRACE_MODULE("SCHEDFLT")

namespace {

using sched::create;
using sched::locale;

// Action kinds handed to PlgAddAction: the first two switch a target item on or off, the third
// makes a button report back.
constexpr int32_t kEnable = 3;
constexpr int32_t kDisable = 4;
constexpr int32_t kCallback = 5;
// Two days in seconds (2 * 24 * 60 * 60), the distance before now at which an unset From input
// starts.
constexpr int32_t kTwoDays = 172800;

ListO* newTags() {
    return ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
}

/* item - a new item made by the creator under the parent; its id, or 0 */
template <typename F> int32_t item(F&& creator) {
    // The creator writes the new id through the pointer and must return 1 for it to count. Any
    // other result becomes 0, so callers can test an id against zero whatever was left in the
    // variable.
    int32_t id = -1;
    return creator(&id) == 1 ? id : 0;
}

int32_t label(PlgScreenO* screen, int32_t parent, const std::string& text) {
    return item([&](int32_t* id) { return PlgCreateLabel(screen, id, parent, text.c_str()); });
}

int32_t radio(PlgScreenO* screen, int32_t parent, const std::string& text, bool selected) {
    return item([&](int32_t* id) {
        return PlgCreateRadioButton(screen, id, parent, text.c_str(), selected ? 1 : 0);
    });
}

int32_t check(PlgScreenO* screen, int32_t parent, const std::string& text, bool selected) {
    return item([&](int32_t* id) {
        return PlgCreateSelectionItem(screen, id, parent, text.c_str(), selected ? 1 : 0);
    });
}

int32_t radioGroup(PlgScreenO* screen, int32_t parent) {
    return item([&](int32_t* id) { return PlgCreateRadioMgr(screen, id, parent); });
}

/* act - the action on each target of the source item */
void act(PlgScreenO* screen, int32_t source, int32_t kind, std::initializer_list<int32_t> targets) {
    // Adds one action per target, all with the same source and kind, so a single item can switch
    // several inputs.
    for (int32_t target : targets)
        PlgAddAction(screen, source, target, kind);
}

void disable(PlgScreenO* screen, std::initializer_list<int32_t> items) {
    for (int32_t id : items)
        PlgDisableScreenItem(screen, id);
}

// Only looks at the value and does not release it, so it suits borrowed fields and list items. A
// value of another kind gives the default instead of being misread.
int32_t integerOf(void* value, int32_t dflt) {
    return ObjCheckType(value, OBJ_INTEGER_MAGIC) ? static_cast<ObjIntegerO*>(value)->value : dflt;
}

/* taken - the value of the tagged item as a boolean or integer; false when it has none */
bool takeBoolean(int32_t* out, TreeO* returned, ListNodeO* tag) {
    // The fetched value is a reference owned here and released on both outcomes. The output is
    // written only on success, so a caller's preset survives an item that is missing or of another
    // kind.
    void* value = SchedFilterGetTaggedValue(returned, tag);
    bool ok = ObjCheckType(value, OBJ_BOOLEAN_MAGIC);
    if (ok)
        *out = ObjGetBoolean(value) ? 1 : 0;
    ObjRelease(&value);
    return ok;
}

// Same contract as takeBoolean: the output stays as it was unless an integer was found, and the
// fetched reference is released either way.
bool takeInteger(int32_t* out, TreeO* returned, ListNodeO* tag) {
    void* value = SchedFilterGetTaggedValue(returned, tag);
    bool ok = ObjCheckType(value, OBJ_INTEGER_MAGIC);
    if (ok)
        *out = static_cast<ObjIntegerO*>(value)->value;
    ObjRelease(&value);
    return ok;
}

/* nth - the tag list's node n (from 0), or null */
ListNodeO* nth(ListO* tags, int n) {
    // Walks n steps from the first node. A null list or one that is too short ends in null, which
    // SchedFilterGetTaggedValue treats as no tag, so the readers need no length check of their
    // own.
    ListNodeO* node = tags != nullptr ? tags->first : nullptr;
    while (node != nullptr && n-- > 0)
        node = node->next;
    return node;
}

/* compose - the local time of the date's day at the time value's UTC hour and minute */
int32_t compose(int32_t timeValue, int32_t dateValue, int32_t second) {
    // The clock part and the day part come from two separate inputs and are merged before
    // conversion. A time value of 34200 breaks down to 09:30 UTC, so with second 59 the result is
    // 09:30:59 local time on the day of dateValue. The time value's own date and seconds are
    // dropped. A failed conversion gives -1.
    TimeBreakdownT clock{};
    TimeDateT date{};
    TimeToUTCBreakdownStruct(&clock, timeValue);
    TimeToDateStruct(&date, dateValue);
    TimeBreakdownT local{};
    local.timeOfDay = {clock.timeOfDay.hour, clock.timeOfDay.minute, second};
    local.date = date;
    TimeT out = -1;
    return TimeFromBreakdown(&out, &local) == 1 ? out : -1;
}

// Releases the old bounds before storing new ones, since the component owns both objects. It also
// marks the component active, so call it only with bounds that were read successfully.
void setRange(SchedFilterComponentO* component, int32_t start, int32_t end) {
    ObjRelease(&component->start);
    ObjRelease(&component->end);
    component->start = ObjIntegerNew(start);
    component->end = ObjIntegerNew(end);
    component->active = 1;
}

// Drops the bounds but does not touch the active flag; SchedFilterFromScreen has already set that
// to 0 before it gets here.
void clearRange(SchedFilterComponentO* component) {
    ObjRelease(&component->start);
    ObjRelease(&component->end);
}

// Makes a component of the column's value type with an empty tag list, ready for an Add function.
// The caller owns the result. If the tag list cannot be made, the component is released, and the
// return relies on ObjRelease having cleared the pointer to hand back null.
SchedFilterComponentO* newComponent(int32_t type) {
    auto* component = create<SchedFilterComponentO>(FILTERCOMPONENT_MAGIC, FILTERCOMPONENT_FORMAT);
    if (component == nullptr)
        return nullptr;
    component->type = type;
    component->tags = newTags();
    if (component->tags == nullptr)
        ObjRelease(&component);
    return component;
}

/* Edited - the components of the filter being edited, taken one after the other */
struct Edited {
    // Node of the component to be offered next; null when no filter is edited or the list is used
    // up.
    ListNodeO* next = nullptr;
    /* take - the next component when it is of the type, else none (the cursor moves on) */
    SchedFilterComponentO* take(int32_t type) {
        // The cursor advances even when the type does not match, so one call uses up one stored
        // component per column. If a stored text component meets a number column, that column
        // starts with defaults and the next column is compared with the following component. The
        // returned pointer is borrowed and lives only as long as the edited filter.
        ListNodeO* node = next;
        if (node == nullptr)
            return nullptr;
        next = node->next;
        auto* component = static_cast<SchedFilterComponentO*>(node->item);
        return ObjCheckType(component, FILTERCOMPONENT_MAGIC) && component->type == type ? component
                                                                                         : nullptr;
    }
};

// Finds the first job group entry in an extension list that may hold other kinds of object. The
// result is borrowed from the list; a null list gives null.
SchedFilterJobGroupO* groupOf(ListO* extension) {
    for (ListNodeO* n = extension != nullptr ? extension->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, FILTERJOBGROUP_EXTENSION_MAGIC))
            return static_cast<SchedFilterJobGroupO*>(n->item);
    return nullptr;
}

/* newGroup - the job group options: the edited filter's, else all three kinds shown */
SchedFilterJobGroupO* newGroup(const SchedFilterJobGroupO* edited) {
    // Copies the options but neither the tags nor the status column: tags are numbered afresh for
    // each screen, and buildItems works out the column again from the current view.
    auto* group =
        create<SchedFilterJobGroupO>(FILTERJOBGROUP_EXTENSION_MAGIC, FILTERJOBGROUP_EXTENSION_FORMAT);
    if (group == nullptr)
        return nullptr;
    if (edited != nullptr) {
        group->showScheduled = edited->showScheduled;
        group->runWithin = edited->runWithin;
        group->unit = edited->unit;
        group->showRunning = edited->showRunning;
        group->showCompleted = edited->showCompleted;
        group->errorsOnly = edited->errorsOnly;
        group->warningsOrErrors = edited->warningsOrErrors;
    } else {
        group->showScheduled = group->showRunning = group->showCompleted = 1;
    }
    // Without a tag list the group could not be read back, so it is released and the caller gets
    // null, as in newComponent.
    group->tags = newTags();
    if (group->tags == nullptr)
        ObjRelease(&group);
    return group;
}

/* addJobGroup - the status view's "Job Status" group, its eight items tagged */
void addJobGroup(PlgScreenO* screen, int32_t parent, int32_t* counter, SchedFilterJobGroupO* group) {
    int32_t box = item([&](int32_t* id) {
        return PlgCreateGroupBox(screen, id, parent, locale("Job Status", 3262).c_str());
    });
    int32_t grid = item([&](int32_t* id) { return PlgCreateRowColMgr(screen, id, box, 8, 3); });
    ListO* tags = group->tags;

    // A runWithin of 0 stands for "All", so the flag picks the selected radio button, the number
    // first shown (12 instead of 0) and whether the count and unit inputs start disabled.
    bool all = group->runWithin == 0;
    int32_t scheduled = check(screen, grid, locale("Scheduled Jobs", 3263), group->showScheduled != 0);
    int32_t within = radioGroup(screen, grid);
    int32_t allScheduled = radio(screen, within, locale("All", 3264), all);
    int32_t toRun = radio(screen, within, locale("To run within", 3265), !all);
    label(screen, grid, " ");
    label(screen, grid, " ");
    int32_t count = item([&](int32_t* id) {
        return PlgCreateNumInputWithRange(screen, id, grid, all ? 12 : group->runWithin, 999, 1, 3);
    });
    int32_t units = radioGroup(screen, grid);
    int32_t hours = radio(screen, units, locale("Hours", 3266), group->unit == 0);
    int32_t days = radio(screen, units, locale("Days", 3267), group->unit == 1);
    int32_t running = check(screen, grid, locale("Running Jobs", 3268), group->showRunning != 0);
    label(screen, grid, "");
    int32_t completed = check(screen, grid, locale("Completed Jobs", 3269), group->showCompleted != 0);
    int32_t outcome = radioGroup(screen, grid);
    // Not tagged: "All" is the case where neither of the other two outcome buttons is set. "To run
    // within" and "Days" are left untagged for the same reason, as their partners' values decide
    // them.
    radio(screen, outcome, locale("All", 3270), !group->errorsOnly && !group->warningsOrErrors);
    int32_t warnings = radio(screen, outcome, locale("Completed with warnings or errors", 3271),
                             group->warningsOrErrors != 0);
    int32_t errors = radio(screen, outcome, locale("Completed with errors", 3272), group->errorsOnly != 0);

    // This order is what readJobGroup indexes: 0 scheduled, 1 all, 2 count, 3 hours, 4 running, 5
    // completed, 6 errors only, 7 warnings or errors. The last two are swapped against their order
    // on the screen, so do not reorder this list to match the layout.
    for (int32_t id : {scheduled, allScheduled, count, hours, running, completed, errors, warnings})
        SchedFilterAddTag(screen, id, counter, tags);
    // The actions describe what happens on later clicks; the starting state does not follow from
    // them and is set by the explicit disable below.
    act(screen, allScheduled, kDisable, {count, hours, days});
    act(screen, toRun, kEnable, {count, hours, days});
    act(screen, scheduled, kEnable, {allScheduled, toRun, count, units});
    if (all)
        disable(screen, {count, hours, days});
}

/* readJobGroup - the group's options from its eight tagged items; unread ones kept */
void readJobGroup(TreeO* returned, SchedFilterJobGroupO* group) {
    // Dependent options are read only when the choice above them makes them matter. With Scheduled
    // ticked, "All" off, a count of 24 and "Hours" on, runWithin becomes 24 and unit 0; with "All"
    // on, runWithin becomes 0 and unit keeps its value. With Scheduled unticked, both keep what
    // they had.
    ListO* tags = group->tags;
    int32_t value = 0;
    if (takeBoolean(&value, returned, nth(tags, 0))) {
        group->showScheduled = value;
        int32_t all = 0;
        if (value && takeBoolean(&all, returned, nth(tags, 1))) {
            if (all) {
                group->runWithin = 0;
            } else if (takeInteger(&value, returned, nth(tags, 2))) {
                // The shared variable now holds the count; showScheduled was stored before it was
                // overwritten.
                group->runWithin = value;
                int32_t hours = 0;
                if (takeBoolean(&hours, returned, nth(tags, 3)))
                    group->unit = hours ? 0 : 1;
            }
        }
    }
    if (takeBoolean(&value, returned, nth(tags, 4)))
        group->showRunning = value;
    if (takeBoolean(&value, returned, nth(tags, 5))) {
        // The two outcome flags are read whether Completed is ticked or not, as long as its box
        // could be read.
        group->showCompleted = value;
        if (takeBoolean(&value, returned, nth(tags, 6)))
            group->errorsOnly = value;
        if (takeBoolean(&value, returned, nth(tags, 7)))
            group->warningsOrErrors = value;
    }
}

/* appendComponent - the component added to the context's list (the list takes a reference) */
bool appendComponent(SchedFilterContextO* context, SchedFilterComponentO* component) {
    // Uses up the caller's reference on success and failure alike, so the component must not be
    // touched after this call. A null component counts as not added.
    bool added = component != nullptr && ListAddLastItem(context->components, component) == 1;
    ObjRelease(&component);
    return added;
}

/* addButtons - OK, Cancel and Reset side by side, each calling back with its own id */
bool addButtons(PlgScreenO* screen, int32_t parent, SchedFilterContextO* context) {
    int32_t row = item([&](int32_t* id) { return PlgCreateRowColMgr(screen, id, parent, 1, 3); });
    // The button ids are kept in the context so that a callback, which carries the button's own
    // id, can be matched to OK, Cancel or Reset.
    int32_t* fields[] = {&context->okId, &context->cancelId, &context->resetId};
    const std::string labels[] = {locale("OK", 3275), locale("Cancel", 3276), locale("Reset", 3277)};
    for (int i = 0; i < 3; i++) {
        int32_t button =
            item([&](int32_t* id) { return PlgCreatePushButton(screen, id, row, labels[i].c_str()); });
        // A screen without one of its buttons is of no use, so the failure goes up through
        // buildItems and the whole screen is dropped.
        if (button == 0)
            return false;
        *fields[i] = button;
        PlgAddAction(screen, button, button, kCallback);
    }
    return true;
}

/* buildItems - every item of the screen under the form, the context's components with them */
bool buildItems(PlgScreenO* screen, int32_t form, SchedFilterContextO* context, ListO* columns,
                SchedFilterContextO* edited) {
    // Numbering starts at 1 because 0 means "no tag" both in SchedFilterGetTaggedValue and in the
    // context's defaultTag.
    int32_t counter = 1;
    Edited cursor;
    if (edited != nullptr && edited->components != nullptr)
        cursor.next = edited->components->first;
    // Counts the text and number columns met in the first pass. When there are none, the second
    // pass, its grid and the job status group are all left out.
    int32_t others = 0;
    for (ListNodeO* n = columns->first; n != nullptr; n = n->next) {
        auto* column = static_cast<GuiSchedColumnO*>(n->item);
        if (!ObjCheckType(column, GUI_SCHED_COLUMN_MAGIC)) {
            ModuleTrace(60, 0, TRACE_NORMAL, "Got null column details");
            continue;
        }
        // Time/date columns are handled in a pass of their own, each with its own group box
        // directly under the form. The context's components are appended in this same order, which
        // is the order the cursor expects when the filter is edited later.
        if (column->valueType == 3) {
            SchedFilterComponentO* component = newComponent(3);
            if (component == nullptr)
                return false;
            SchedFilterAddTimeDateComponent(screen, column->heading, form, &counter, component->tags,
                                            cursor.take(3));
            if (!appendComponent(context, component))
                return false;
        } else if (column->valueType == 1 || column->valueType == 2) {
            others++;
        }
    }
    if (others > 0) {
        SchedFilterJobGroupO* group = nullptr;
        if (context->view == SCHED_VIEW_STATUS) {
            group = newGroup(edited != nullptr ? groupOf(edited->extension) : nullptr);
            if (group == nullptr)
                return false;
            // The group is handed to the extension list and the local reference released. Looking
            // it up again through groupOf then gives a pointer borrowed from the context, and null
            // if the list could not be made or the group did not get into it.
            ObjRelease(&context->extension);
            context->extension = ListNewFromPool(0, MemGetDefaultPoolId());
            if (context->extension != nullptr)
                ListAddLastItem(context->extension, group);
            ObjRelease(&group);
            group = groupOf(context->extension);
            if (group == nullptr)
                return false;
            addJobGroup(screen, form, &counter, group);
        }
        // Five cells to a row: two text columns fill one row as box, edit, spacer, box, edit (2 +
        // 1 + 2).
        int32_t grid = item([&](int32_t* id) { return PlgCreateRowColMgr(screen, id, form, 0, 5); });
        int32_t number = 0, made = 0;
        const std::string runStatus = locale("Run Status", 3273);
        for (ListNodeO* n = columns->first; n != nullptr; n = n->next) {
            // Counts every node, including those skipped below, so the number is the column's
            // one-based place in the whole view. A status column in third place gets 3 even if the
            // first column is a time/date one.
            number++;
            auto* column = static_cast<GuiSchedColumnO*>(n->item);
            // Objects that are not columns were already traced in the first pass, so they are
            // skipped silently here.
            if (!ObjCheckType(column, GUI_SCHED_COLUMN_MAGIC) || column->valueType == 3)
                continue;
            if (column->valueType != 1 && column->valueType != 2) {
                ModuleTrace(61, 0, TRACE_NORMAL, "Job filter passed unknown column type");
                continue;
            }
            SchedFilterComponentO* component = newComponent(column->valueType);
            if (component == nullptr)
                return false;
            // Both functions share one signature, so the value type picks the function and
            // everything after it is common. The same type is given to the cursor, so only a
            // component of that kind can pre-fill the items.
            auto add = column->valueType == 1 ? SchedFilterAddTextComponent : SchedFilterAddRangeComponent;
            add(screen, column->heading, grid, &counter, component->tags, cursor.take(column->valueType));
            if (!appendComponent(context, component))
                return false;
            // The spacer follows the first, third, fifth and so on, separating the two halves of a
            // row.
            if (++made % 2 == 1)
                label(screen, grid, "     ");
            // The status column is recognised by its localized heading, so both texts must come
            // from the same locale. The group is non-null only in the status view.
            if (group != nullptr && column->heading != nullptr && runStatus == column->heading)
                group->statusColumn = number;
        }
    }
    ModuleTrace(62, 0, TRACE_NORMAL, "Allocated %ld tags", long(counter));
    int32_t isDefault = check(screen, form, locale("Set as default filter", 3274),
                              edited != nullptr && edited->isDefault != 0);
    // Must be taken before SchedFilterAddTag, which moves the counter on. This tag belongs to no
    // component, so it is kept as a plain number in the context and no list is passed.
    context->defaultTag = counter;
    SchedFilterAddTag(screen, isDefault, &counter, nullptr);
    return addButtons(screen, form, context);
}

} // namespace

extern "C" {

/* SchedFilterAddTag - the counter's tag bound to the item and appended to the list */
int32_t SchedFilterAddTag(PlgScreenO* screen, int32_t id, int32_t* counter, ListO* tags) {
    // Without a counter there is no number to give, so nothing is tagged.
    if (counter == nullptr)
        return 0;
    ModuleTrace(63, 0, TRACE_VERBOSE, "Adding tag number %ld", long(*counter));
    PlgAddUserTag(screen, id, *counter);
    if (tags != nullptr) {
        // The list keeps the tag number for the readers; the local reference is released once the
        // node has been added.
        ObjIntegerO* tag = ObjIntegerNew(*counter);
        ListAddLastItem(tags, tag);
        ObjRelease(&tag);
    }
    (*counter)++;
    ModuleTrace(64, 0, TRACE_VERBOSE, "Inc tag to %ld", long(*counter));
    return 1;
}

/* SchedFilterAddTimeDateComponent - From and To of a time/date column, each a radio pair
 * (first or last job, or a time given) and a date and time input */
int32_t SchedFilterAddTimeDateComponent(PlgScreenO* screen, const char* name, int32_t parent,
                                        int32_t* counter, ListO* tags, SchedFilterComponentO* edited) {
    int32_t box = item([&](int32_t* id) { return PlgCreateGroupBox(screen, id, parent, name); });
    int32_t grid = item([&](int32_t* id) { return PlgCreateRowColMgr(screen, id, box, 2, 6); });
    // Stops before any tag is handed out, so the counter and the tag list stay as they were.
    if (grid == 0)
        return 0;
    int32_t now = TimeNow();
    // 0 and -1 are the stored forms of "from the first job" and "to the last job". They also serve
    // as defaults, so a missing filter and a bound that is not an integer both select the open
    // buttons.
    int32_t start = edited != nullptr ? integerOf(edited->start, 0) : 0;
    int32_t end = edited != nullptr ? integerOf(edited->end, -1) : -1;
    // One end of the range: its texts, whether a time was given, and the time its date and time
    // inputs start with.
    struct Side {
        std::string heading, open, given;
        bool specified;
        int32_t shown;
    };
    // An open end still needs something sensible in its inputs in case the user picks "Specify
    // time". For a new filter, From shows the moment two days ago and To shows now, all four
    // inputs disabled.
    const Side sides[] = {{locale("From:", 3254), locale("First Job", 3255), locale("Specify time: ", 3256),
                           start != 0, start != 0 ? start : now - kTwoDays},
                          {locale("To:", 3257), locale("Last Job", 3258), locale("Specify time: ", 3259),
                           end != -1, end != -1 ? end : now}};
    for (const Side& side : sides) {
        label(screen, grid, side.heading);
        int32_t pair = radioGroup(screen, grid);
        int32_t open = radio(screen, pair, side.open, !side.specified);
        int32_t given = radio(screen, pair, side.given, side.specified);
        label(screen, grid, "  ");
        int32_t date = item([&](int32_t* id) { return PlgCreateDateInput(screen, id, grid, side.shown); });
        label(screen, grid, "  ");
        int32_t time = item([&](int32_t* id) { return PlgCreateTimeInput(screen, id, grid, side.shown); });
        // Four tags per side, From first: 0 to 3 are open, given, date and time, and 4 to 7 the
        // same for To. SchedFilterReadTimeDate depends on these places. The "given" tags at 1 and
        // 5 are not read there but hold their slots.
        for (int32_t id : {open, given, date, time})
            SchedFilterAddTag(screen, id, counter, tags);
        act(screen, given, kEnable, {date, time});
        act(screen, open, kDisable, {date, time});
        // Matches the inputs to the button selected at the start; the actions above cover later
        // changes.
        if (!side.specified)
            disable(screen, {date, time});
    }
    return 1;
}

/* SchedFilterAddRangeComponent - a number column's check box and From and To inputs */
int32_t SchedFilterAddRangeComponent(PlgScreenO* screen, const char* name, int32_t parent, int32_t* counter,
                                     ListO* tags, SchedFilterComponentO* edited) {
    // Stored bounds are shown only if the component was active; otherwise both inputs start at 1
    // and are disabled.
    bool active = edited != nullptr && edited->active != 0;
    int32_t maximum = 32000;
    // The upper limit of both inputs can be set in the scheduler's configuration; 32000 applies
    // when it is not.
    CfgGetInteger(&maximum, "scheduler.cfg", "Jobs", "Maximum Input Job Id", 32000);
    int32_t box = check(screen, parent, name != nullptr ? name : "", active);
    if (box == 0)
        return 0;
    // The box takes tag place 0 and the loop below adds From at 1 and To at 2, the places
    // SchedFilterReadRange looks at.
    SchedFilterAddTag(screen, box, counter, tags);
    struct Input {
        std::string heading;
        int32_t value;
    };
    const Input inputs[] = {{locale("From:", 3260), active ? integerOf(edited->start, 1) : 1},
                            {locale("To:", 3261), active ? integerOf(edited->end, 1) : 1}};
    for (const Input& input : inputs) {
        label(screen, parent, input.heading);
        int32_t field = item([&](int32_t* id) {
            return PlgCreateNumInputWithRange(screen, id, parent, input.value, maximum, 0, 5);
        });
        SchedFilterAddTag(screen, field, counter, tags);
        act(screen, box, kEnable, {field});
        if (!active)
            disable(screen, {field});
    }
    return 1;
}

/* SchedFilterAddTextComponent - a text column's check box and the edit box of its patterns */
int32_t SchedFilterAddTextComponent(PlgScreenO* screen, const char* name, int32_t parent, int32_t* counter,
                                    ListO* tags, SchedFilterComponentO* edited) {
    char* joined = nullptr;
    // The patterns are joined only for an active component, so in the other cases joined stays
    // null and the edit box starts empty. If joining fails, the column starts unticked.
    bool active = edited != nullptr && edited->active != 0 && StrFromStrList(&joined, edited->texts) == 1;
    if (edited != nullptr && !active)
        ModuleTrace(65, 0, TRACE_NORMAL, "Failed to get existing filter text value");
    int32_t box = check(screen, parent, name != nullptr ? name : "", active);
    int32_t edit = item([&](int32_t* id) {
        return PlgCreateEditBox(screen, id, parent, 100, 40, 1, active ? joined : nullptr);
    });
    // Freed before the check below so that the early return does not leak it.
    MemFree(&joined);
    // Both items are required before either is tagged, so the tag list holds the full pair (box at
    // 0, edit box at 1) or nothing.
    if (box == 0 || edit == 0)
        return 0;
    SchedFilterAddTag(screen, box, counter, tags);
    SchedFilterAddTag(screen, edit, counter, tags);
    act(screen, box, kEnable, {edit});
    if (!active)
        disable(screen, {edit});
    return 1;
}

/* SchedFilterBuildScreen - the filter screen of the request's view, its new context attached */
int32_t SchedFilterBuildScreen(PlgScreenO** out, SchedJobFilterScreenInfoO* request) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    // The output is already null at this point, so a caller sees null on every failure path.
    if (!ObjCheckType(request, SCHED_JOB_FILTER_SCREEN_INFO_MAGIC))
        return 0;
    ListO* columns = nullptr;
    char* title = nullptr;
    if (SchedGuiGetViewColumns(&columns, &title, request->view) != 1) {
        ModuleTrace(66, 0, TRACE_ALWAYS,
                    "Job screen filter unable to get column details to create plugin screen");
        MemFree(&title);
        return 0;
    }
    auto* context = create<SchedFilterContextO>(FILTERCONTEXT_MAGIC, FILTERCONTEXT_FORMAT);
    PlgScreenO* screen = nullptr;
    // The conditions run in order, so no screen is created unless the columns and the context are
    // there.
    bool ok = columns != nullptr && context != nullptr && PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY) == 1;
    if (ok) {
        context->view = request->view;
        context->screen = request->screen;
        // The component list must exist before buildItems, which appends to it for each column.
        context->components = ListNewFromPool(FILTERCOMPONENT_MAGIC, MemGetDefaultPoolId());
        PlgSetScreenTitle(screen, title);
        ok = context->components != nullptr;
    }
    void* edited = nullptr;
    if (ok && ObjCheckType(request->filterId, FILTERID_MAGIC)) {
        ModuleTrace(67, 0, TRACE_NORMAL, "Gui advises existing filter");
        // A filter id that is not found in the map is no error: edited stays null, the items get
        // their defaults, and the id is still carried over below.
        if (SchedFilterFindInMap(&edited, request->filterId) == 1)
            ModuleTrace(68, 0, TRACE_NORMAL, "Found existing filter");
        // The context keeps its own reference to the id, separate from the request's.
        ObjIncRefCount(request->filterId);
        context->id = request->filterId;
    } else if (ok) {
        ModuleTrace(69, 0, TRACE_NORMAL, "No existing filter");
    }
    int32_t form = ok ? item([&](int32_t* id) { return PlgCreateRowColMgr(screen, id, 0, 0, 1); }) : 0;
    // The context is attached last, once its components, tags and button ids are complete.
    // SchedFilterFromScreen cannot work without it, so failing to attach it fails the build.
    ok = form != 0 && buildItems(screen, form, context, columns, static_cast<SchedFilterContextO*>(edited)) &&
         PlgSetUserData(screen, context) == 1;
    // Released only now because the cursor in buildItems borrows components from the edited
    // filter. These releases run on success and failure alike; the screen alone is kept when all
    // went well.
    ObjRelease(&edited);
    ObjRelease(&context);
    ObjRelease(&columns);
    MemFree(&title);
    if (!ok) {
        ObjRelease(&screen);
        return 0;
    }
    *out = screen;
    return 1;
}

/* SchedFilterGetTaggedValue - the value of the item bound to the tag of the node, or null */
void* SchedFilterGetTaggedValue(TreeO* returned, ListNodeO* tag) {
    // A null node or an item that is not an integer gives 0, which is never a real tag, so the
    // tree is not searched for it.
    int32_t number = tag != nullptr ? integerOf(tag->item, 0) : 0;
    ScreenItemO* found = number != 0 ? PlgGetScreenTreeItemFromUserTag(returned, number) : nullptr;
    if (found == nullptr) {
        ModuleTrace(70, 0, TRACE_NORMAL, "Failed to get plugin screen item, tag %ld", long(number));
        return nullptr;
    }
    void* value = nullptr;
    // On success the value belongs to the caller, who must release it. On failure anything already
    // placed in it is released here and null returned.
    if (PlgGetScreenTreeItemValue(&value, found, returned) != 1) {
        ModuleTrace(71, 0, TRACE_NORMAL, "Failed to get plugin screen item value, tag %ld", long(number));
        ObjRelease(&value);
        return nullptr;
    }
    return value;
}

/* SchedFilterReadText - the patterns of a ticked text column, split at its commas */
int32_t SchedFilterReadText(TreeO* returned, ListO* tags, ListO** patterns) {
    if (patterns == nullptr)
        return 0;
    *patterns = nullptr;
    // Returns 0 both for an unticked box and for a value that cannot be read; the traces tell the
    // two apart. The caller can go by the patterns pointer, which was set to null first.
    int32_t ticked = 0;
    if (!takeBoolean(&ticked, returned, nth(tags, 0))) {
        ModuleTrace(72, 0, TRACE_NORMAL, "Failed to get text filter checkbox value");
        return 0;
    }
    if (!ticked) {
        ModuleTrace(73, 0, TRACE_NORMAL, "Filter option not checked for text component");
        return 0;
    }
    void* value = SchedFilterGetTaggedValue(returned, nth(tags, 1));
    // The text is borrowed from the value object, so that object is released only after the string
    // has been split.
    const char* text =
        ObjCheckType(value, OBJ_STRING_MAGIC) ? static_cast<ObjStringO*>(value)->text : nullptr;
    int32_t read = text != nullptr && StrValueListFromString(patterns, text) == 1 ? 1 : 0;
    if (!read)
        ModuleTrace(74, 0, TRACE_NORMAL, "Failed to get text filter string");
    ObjRelease(&value);
    return read;
}

/* SchedFilterReadRange - From and To of a ticked number column */
int32_t SchedFilterReadRange(TreeO* returned, ListO* tags, int32_t* start, int32_t* end) {
    int32_t ticked = 0;
    // An unticked box and an unreadable one both give 0, and neither output is written.
    if (start == nullptr || end == nullptr || !takeBoolean(&ticked, returned, nth(tags, 0)) || !ticked)
        return 0;
    if (!takeInteger(start, returned, nth(tags, 1))) {
        ModuleTrace(75, 0, TRACE_NORMAL, "Error getting range start date, filtering from first job");
        return 0;
    }
    ModuleTrace(76, 0, TRACE_NORMAL, "Range start value is %ld", long(*start));
    // The start has already been stored when the end turns out to be unreadable, so the outputs
    // count only when 1 is returned.
    if (!takeInteger(end, returned, nth(tags, 2))) {
        ModuleTrace(77, 0, TRACE_NORMAL, "Error getting range end date, filtering to last job");
        return 0;
    }
    ModuleTrace(78, 0, TRACE_NORMAL, "Range end value is %ld", long(*end));
    return 1;
}

/* SchedFilterReadTimeDate - the start and end of a time/date column: 0 for the first job,
 * -1 for the last, else the minute given */
int32_t SchedFilterReadTimeDate(TreeO* returned, ListO* tags, int32_t* start, int32_t* end) {
    if (start == nullptr || end == nullptr)
        return 0;
    // The initial values already stand for an open range: a startTime of 0 leads to a start of 0,
    // and an endTime of -1 to an end of -1. They survive when the "First Job" or "Last Job" button
    // is on, because the inputs are then not read.
    int32_t first = 0, last = 0, startDate = 0, startTime = 0, endDate = 0, endTime = -1;
    // If the button's value is missing, the side is treated as a given time, and the date and time
    // must then both be readable or the whole range is refused.
    if (!takeBoolean(&first, returned, nth(tags, 0)) || !first) {
        if (!takeInteger(&startDate, returned, nth(tags, 2)) ||
            !takeInteger(&startTime, returned, nth(tags, 3))) {
            ModuleTrace(79, 0, TRACE_NORMAL, "Error getting filter start date defaulting to first job");
            return 0;
        }
    }
    if (!takeBoolean(&last, returned, nth(tags, 4)) || !last) {
        if (!takeInteger(&endDate, returned, nth(tags, 6)) ||
            !takeInteger(&endTime, returned, nth(tags, 7))) {
            ModuleTrace(80, 0, TRACE_NORMAL, "Error getting filter end date defaulting to last job");
            return 0;
        }
    }
    // A start left at its initial 0 stays open. Otherwise the start is set to second 0 and the end
    // to second 59, so that the whole last minute is included: 09:30 to 09:30 covers 09:30:00 to
    // 09:30:59.
    if (startTime < 1) {
        ModuleTrace(81, 0, TRACE_NORMAL, "filtering from 0, from first job");
        *start = 0;
    } else {
        *start = compose(startTime, startDate, 0);
    }
    *end = endTime == -1 ? -1 : compose(endTime, endDate, 59);
    return 1;
}

/* SchedFilterFromScreen - the returned screen's values read into its attached context */
int32_t SchedFilterFromScreen(TreeO* returned) {
    ModuleTrace(82, 0, TRACE_NORMAL, "Building filter from plugin screen");
    // The context is borrowed from the returned screen and changed in place; it is not released
    // here. Its components still hold the tags given out when the screen was built.
    auto* context = static_cast<SchedFilterContextO*>(PlgGetScreenTreeUserData(returned));
    if (!ObjCheckType(context, FILTERCONTEXT_MAGIC)) {
        ModuleTrace(83, 0, TRACE_ALWAYS, "No filter context received with plugin screen, cannot set filter");
        return 0;
    }
    if (!ObjCheckType(context->components, LIST_MAGIC)) {
        ModuleTrace(84, 0, TRACE_ALWAYS, "Filter context does not have a component list. Cannot set filter");
        return 0;
    }
    for (ListNodeO* n = context->components->first; n != nullptr; n = n->next) {
        auto* component = static_cast<SchedFilterComponentO*>(n->item);
        if (!ObjCheckType(component, FILTERCOMPONENT_MAGIC))
            continue;
        // Each component starts as inactive and becomes active only if its values are read, so an
        // unticked or unreadable column drops out of the filter without failing the others.
        component->active = 0;
        int32_t start = 0, end = 0;
        switch (component->type) {
        case 1: {
            ListO* patterns = nullptr;
            // The return value is not needed: patterns is null unless reading succeeded, and that
            // decides the active flag. The component takes over the new list after its old one is
            // released.
            SchedFilterReadText(returned, component->tags, &patterns);
            ObjRelease(&component->texts);
            component->texts = patterns;
            component->active = patterns != nullptr ? 1 : 0;
            break;
        }
        // Start and end are used only when the reader returns 1, since it may have filled just one
        // of them.
        case 2:
            if (SchedFilterReadRange(returned, component->tags, &start, &end) == 1)
                setRange(component, start, end);
            else
                clearRange(component);
            break;
        case 3:
            if (SchedFilterReadTimeDate(returned, component->tags, &start, &end) == 1)
                setRange(component, start, end);
            else
                clearRange(component);
            break;
        default:
            ModuleTrace(85, 0, TRACE_NORMAL, "Trying to create filter for unknown column type");
        }
    }
    // Only a context built for the status view carries a group, so for other views there is
    // nothing to read here.
    if (SchedFilterJobGroupO* group = groupOf(context->extension))
        readJobGroup(returned, group);
    ScreenItemO* box =
        context->defaultTag != 0 ? PlgGetScreenTreeItemFromUserTag(returned, context->defaultTag) : nullptr;
    void* value = nullptr;
    // The default flag is optional: if its box or value cannot be read, isDefault keeps its
    // present value and the filter is still accepted.
    if (box == nullptr) {
        ModuleTrace(86, 0, TRACE_NORMAL, "Could not get default filter screen item");
    } else if (PlgGetScreenTreeItemValue(&value, box, returned) != 1 ||
               !ObjCheckType(value, OBJ_BOOLEAN_MAGIC)) {
        ModuleTrace(87, 0, TRACE_NORMAL, "Failed to get default filter item value from plugin screen");
    } else {
        context->isDefault = ObjGetBoolean(value) ? 1 : 0;
        if (context->isDefault)
            ModuleTrace(88, 0, TRACE_NORMAL, "Scheduler building default filter");
    }
    // Covers all three branches; value is still null if the box was not found.
    ObjRelease(&value);
    return 1;
}

} /* extern "C" */
