/*
 * NAME
 *      repprunnow - running a report job at once from the GUI's browse session
 *
 * DESCRIPTION
 *      The request handler waits inside the session's single thread: up to 60 seconds for
 *      the job from the scheduler, and without limit for the values screen, while the
 *      session's other handlers go on serving the GUI. Once the scheduler is asked, the
 *      request is pending until RepPSendRunJobReply answers it.
 */
#include "repprunnow.h"

#include <cstring>
#include <string>

#include "auditor/audevent.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "messages/jobfetch.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"
#include "repphist.h"
#include "reppmake.h"
#include "reppshared.h"
#include "reports/repfields.h"
#include "reports/repfilter.h"
#include "reports/repoutput.h"
#include "reports/repparams.h"
#include "reports/repclass.h"
#include "reports/reptables.h"
#include "reports/reputil.h"
#include "reports/repvalues.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedreq.h"

// Runs a report job at once for the GUI and replies with the outcome and, if wanted, the output.
// RepPRunJobNow fetches the job record, shows a values screen when the job's templates hold
// interactive filter expressions, turns the entries into replacement filter texts and asks the
// scheduler to run the job. From then on a ReppRunJobContextO, shared as cookie by the scheduler
// reply handler and the event handler, carries the pending request. When output is wanted, a
// temporary event announces the finished report, and a "Job finished" event for the same job is
// taken as failure. RepPSendRunJobReply ends a pending request and releases the context, which
// must not be touched afterwards.
HV_TRACE_MODULE("REPPRUNJ")

namespace {

const int32_t kSchedulerProcess = 5;
const int32_t kGetJobSeconds = 60;
// Item tags start well above the two button tags, so a row's tag cannot be mistaken for OK or
// Cancel.
const int32_t kFirstTag = 1000;
// User tags of the two buttons; RepPRunInteractiveValuesScreen compares the callback's value with
// them.
const int32_t kOk = 1, kCancel = 2;
const char kTemporaryClass[] = "Reporting Temporary";
const char kJobFinished[] = "Job finished";
const char kJobClass[] = "Job";
// The index into this table is also the index into lists and trees of a component, into the group
// titles, the error words and the three texts of an alternative filter. Changing the order here
// means changing all of them.
const char* const kParameters[3] = {"include", "exclude", "condition"};
// Listed in the order of the operator ids, because a row preselects its entry by op + 1: op 2 asks
// for entry 3, which is ">".
const char* const kOperators[] = {"=", "!=", ">", ">=", "<", "<="};
// State ids 0 to 4 are offered in the state combo, in that order.
constexpr int32_t kStates = 5;

const char* text(const char* fallback, int32_t id) {
    return LocaleGetStaticString(fallback, id);
}

// Null stays null, so optional texts can be copied without a test at each call.
char* poolCopy(const char* value) {
    return value != nullptr ? StrDuplicateIntoPool(value, MemGetDefaultPoolId()) : nullptr;
}

// Null when the object cannot be created; the caller owns the result and must test it.
template <typename T> T* newBody(uint32_t magic, const char* format) {
    T* body = nullptr;
    return ObjCreate(&body, T, magic, format, MemGetDefaultPoolId()) == 1 ? body : nullptr;
}

// A null matches nothing, not even another null. A context without an event name can therefore not
// match a raised event by accident.
bool sameNoCase(const char* a, const char* b) {
    return a != nullptr && b != nullptr && StrCompareNoCase(a, b) == 0;
}

/* fieldAt - the field of the list at the 0-based index (borrowed), or null */
RepFieldO* fieldAt(ListO* fields, int32_t index) {
    // Filter expressions hold their field as a position in the class's field list, so this walk
    // turns the number into the field. A negative or too large index, like a null list, gives
    // null.
    int32_t i = 0;
    for (ListNodeO* n = fields != nullptr ? fields->first : nullptr; n != nullptr; n = n->next, i++)
        if (i == index)
            return static_cast<RepFieldO*>(n->item);
    return nullptr;
}

/* extensionItem - the object of the kind in an extension list, or the object itself (borrowed) */
void* extensionItem(void* objects, uint32_t magic) {
    // Extensions may arrive as one object or as a list of mixed objects; both forms are accepted,
    // and in a list the first object of the kind wins. The result lives as long as the objects
    // passed in.
    if (ObjCheckType(objects, magic))
        return objects;
    if (!ObjCheckType(objects, LIST_MAGIC))
        return nullptr;
    for (ListNodeO* n = static_cast<ListO*>(objects)->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, magic))
            return n->item;
    return nullptr;
}

/* failureReply - a request that never became pending answered unsuccessfully */
void failureReply(MsgMessageO* message, int32_t cancelled, const char* error, const char* title) {
    // For refusals before the handlers are installed. Once a context is pending,
    // RepPSendRunJobReply has to answer instead, since only that also removes handlers and events.
    hv::ScopedObject<ReppRunJobReplyO> reply(
        newBody<ReppRunJobReplyO>(REPP_RUN_JOB_REPLY_MAGIC, REPP_RUN_JOB_REPLY_FORMAT));
    if (reply.p == nullptr)
        return;
    // Lets the GUI tell a user's own cancel from a real failure; an error text may accompany
    // either.
    reply.p->cancelled = cancelled;
    reply.p->error = poolCopy(error);
    reply.p->title = poolCopy(title);
    ModuleTrace(1, 0, TRACE_ALWAYS, "Sending failure run-job reply");
    MsgSendReply(message, REPP_RUN_JOB_REPLY_MSG, reply.p);
}

/* closeScreen - the values screen closed on the GUI */
void closeScreen(MsgAddressO* gui) {
    MsgSendObject(gui, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
}

/* sendError - an error text shown by the GUI, the connection kept */
void sendError(MsgAddressO* gui, const char* error) {
    // The GUI keeps its connection after this message, so the values screen can go on being used
    // when the caller decides so.
    hv::ScopedObject<ObjStringO> body(ObjStringNew(error));
    MsgSendObject(gui, PLUGIN_ERROR_KEEP_CONNECTION_MSG, body.p);
}

bool callbackAction(PlgScreenO* screen, int32_t id) {
    return PlgAddAction(screen, id, 0, PLG_ACTION_CALLBACK) == 1;
}

/* getJob - the job record from the local scheduler (new), or null */
JobRecordO* getJob(int32_t jobId) {
    // Asks the scheduler on the local machine and waits for its reply, at most kGetJobSeconds;
    // null covers a timeout, a refusal and a record of the wrong type alike.
    hv::ScopedObject<MsgAddressO> scheduler;
    hv::ScopedObject<SchedGetJobRequestO> request(
        newBody<SchedGetJobRequestO>(SCHED_GET_JOB_REQUEST_MAGIC, SCHED_GET_JOB_REQUEST_FORMAT));
    if (request.p == nullptr ||
        MsgCreateAddress(scheduler.out(), SysLocalMachineName(), kSchedulerProcess) != 1)
        return nullptr;
    request.p->jobId = jobId;
    hv::ScopedObject<SchedGetJobReplyO> reply;
    if (MsgWaitInterchangeTimeoutInternal(reinterpret_cast<void**>(reply.out()), scheduler.p,
                                          SCHED_GET_JOB_REQUEST_MSG, request.p, SCHED_GET_JOB_REPLY_MSG,
                                          SCHED_GET_JOB_REPLY_MAGIC, kGetJobSeconds) != 1 ||
        reply.p == nullptr) {
        ModuleTrace(10, 0, TRACE_ALWAYS,
                    "Failed to do msg interchange to get reporting job %ld from scheduler", long(jobId));
        return nullptr;
    }
    // An answer that arrived is not yet a success: both the flag and the type of the record inside
    // are checked before the cast.
    if (reply.p->success != 1 || !ObjCheckType(reply.p->record, JOB_RECORD_MAGIC)) {
        ModuleTrace(11, 0, TRACE_ALWAYS, "Failed to do to get reporting job %ld from scheduler", long(jobId));
        return nullptr;
    }
    auto* record = static_cast<JobRecordO*>(reply.p->record);
    // The record belongs to the reply, which is released on return, so the caller's own reference
    // is counted first.
    ObjIncRefCount(record);
    return record;
}

/* componentValues - the interactive values of one component (new); null with *stop set when
 * its template cannot be loaded, null alone when the component is passed over */
ReppInteractiveValuesO* componentValues(bool* stop, ReppJobComponentO* component) {
    *stop = false;
    // Both the component and the info inside it are type-checked; if either is wrong, info and
    // file stay null and the load below fails with *stop set.
    ReppTemplateInfoO* info = ObjCheckType(component, REPP_JOB_COMPONENT_MAGIC) &&
                                      ObjCheckType(component->info, REPP_TEMPLATE_INFO_MAGIC)
                                  ? component->info
                                  : nullptr;
    // Only the template's name is taken from the job record; the path is built here, below the
    // templates directory.
    const char* file = info != nullptr ? info->name : nullptr;
    hv::PoolString path;
    hv::ScopedObject<RepTemplateO> tmpl;
    /* a template name comes from a job record: a leaf name only, inside templates */
    if (file == nullptr || *file == '\0' || std::strchr(file, '/') != nullptr ||
        std::strcmp(file, "..") == 0 || RepPathBuild(path.out(), "templates", file, (char*)nullptr) != 1 ||
        RepTemplateAlloc(path.p, tmpl.out()) != 1) {
        ModuleTrace(20, 0, TRACE_ALWAYS, "Failed to load template '%s'", hv::orNull(file));
        *stop = true;
        return nullptr;
    }
    hv::ScopedObject<ObjStringO> cls;
    // From here on a failure returns null with *stop still false: the component has no interactive
    // values to offer, and the run goes on without them.
    if (RepTemplateGetParamUsingArray(cls.out(), tmpl.p, RepGetStdParamInformation(), "class") != 1 ||
        ObjGetString(cls.p) == nullptr) {
        ModuleTrace(21, 0, TRACE_ALWAYS, "Cannot get class from template");
        return nullptr;
    }
    hv::ScopedObject<RepTableO> table;
    // This call reports success as 0, unlike most calls around it that give 1.
    if (RepGetClassFields(table.out(), ObjGetString(cls.p)) != 0 || table.p == nullptr) {
        ModuleTrace(22, 0, TRACE_ALWAYS, "Failed to get fields of class '%s'", ObjGetString(cls.p));
        return nullptr;
    }
    hv::ScopedObject<ReppInteractiveValuesO> values(
        newBody<ReppInteractiveValuesO>(REPP_INTERACTIVE_VALUES_MAGIC, REPP_INTERACTIVE_VALUES_FORMAT));
    if (values.p == nullptr)
        return nullptr;
    values.p->niceName = poolCopy(info->niceName != nullptr ? info->niceName : file);
    // The field list is shared with the class table, which is released on return; the extra count
    // keeps the list alive with the values.
    values.p->fields = table.p->fields;
    ObjIncRefCount(values.p->fields);
    // One pass each for include, exclude and condition, all resolved against the same field list,
    // so the field indexes in the expressions agree with values.p->fields.
    for (int32_t i = 0; i < 3; i++)
        if (RepPGetInteractiveExpressions(&values.p->lists[i], &values.p->trees[i], tmpl.p, kParameters[i],
                                          values.p->fields) != 1) {
            ModuleTrace(23, 0, TRACE_ALWAYS, "Failed to get interactive expressions for template '%s'",
                        values.p->niceName);
            return nullptr;
        }
    return values.take();
}

// A null list counts as empty, which is the normal case for a filter parameter without interactive
// expressions.
int32_t listLength(ListO* list) {
    int32_t n = 0;
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next)
        n++;
    return n;
}

/* asAbove - the first row seen whose field has the nice name (borrowed), or null */
ReppInteractiveExpressionO* asAbove(ListO* seen, const char* name) {
    // Finds the earliest row in screen order, not the nearest: if rows 1 and 4 on the same field
    // were both recorded, row 7 gets row 1. A row without a field name finds none.
    for (ListNodeO* n = seen != nullptr ? seen->first : nullptr; n != nullptr; n = n->next) {
        auto* row = static_cast<ReppInteractiveExpressionO*>(n->item);
        if (sameNoCase(row->fieldName, name))
            return row;
    }
    return nullptr;
}

/* unregister - the temporary event's informs and its type gone */
void dropTemporaryEvent(const char* name) {
    // Informs are cancelled before the type is unregistered, so there is no inform left on a type
    // that no longer exists.
    AudCancelInformOnEvent(name, kTemporaryClass);
    AudCancelInformOnEvent(kJobFinished, kJobClass);
    AudUnRegisterEventType(name, kTemporaryClass);
}

} // namespace

extern "C" {

/* RepPGetInteractiveExpressions - one filter parameter's interactive expressions and its tree */
int32_t RepPGetInteractiveExpressions(ListO** expressions, TreeO** tree, RepTemplateO* tmpl,
                                      const char* parameter, ListO* fields) {
    *expressions = nullptr;
    *tree = nullptr;
    // Success with both results null means that the parameter is absent or empty. With a filter
    // text both are set, and the list may still be empty when nothing in the filter is
    // interactive.
    hv::ScopedObject<ObjStringO> value;
    if (RepTemplateGetParamUsingArray(value.out(), tmpl, RepGetStdParamInformation(), parameter) != 1 ||
        ObjGetString(value.p) == nullptr || ObjGetString(value.p)[0] == '\0')
        return 1;
    const char* filter = ObjGetString(value.p);
    hv::ScopedObject<ListO> found;
    // The flat list drives the screen rows and the tree is what gets turned back into text. Both
    // come from the same filter and fields, which lets RepPReplaceInteractiveExpressions pair them
    // by order later.
    if (RepFindInteractiveExpressions(found.out(), filter, fields) != 1) {
        ModuleTrace(30, 0, TRACE_ALWAYS, "Failed to get interactive expressions for param '%s'", parameter);
        return 0;
    }
    hv::ScopedObject<TreeO> made(RepMakeFilterTree(filter, fields));
    if (made.p == nullptr) {
        ModuleTrace(31, 0, TRACE_ALWAYS, "Cannot get filter tree when getting interactive expressions");
        return 0;
    }
    // Built in a scoped list and handed out only at the end, so a failure halfway leaves both
    // results null.
    hv::ScopedObject<ListO> list(ListNewFromPool(REPP_INTERACTIVE_EXPRESSION_MAGIC, MemGetDefaultPoolId()));
    if (list.p == nullptr)
        return 0;
    for (ListNodeO* n = found.p != nullptr ? found.p->first : nullptr; n != nullptr; n = n->next) {
        auto* expression = static_cast<RepFilterExpressionO*>(n->item);
        ReppInteractiveExpressionO* row = newBody<ReppInteractiveExpressionO>(
            REPP_INTERACTIVE_EXPRESSION_MAGIC, REPP_INTERACTIVE_EXPRESSION_FORMAT);
        if (row == nullptr)
            return 0;
        // The expression is shared with the found list, which goes away on return; the row needs a
        // reference of its own.
        ObjIncRefCount(expression);
        row->expression = expression;
        // An index without a field leaves the name null here; the missing field is refused later,
        // when the row is put on the screen.
        RepFieldO* field = fieldAt(fields, expression->field);
        row->fieldName = poolCopy(field != nullptr ? field->niceName : nullptr);
        ListPushLastItem(list.p, &row);
    }
    *expressions = list.take();
    *tree = made.take();
    return 1;
}

/* RepPAddInteractiveRows - one screen row per interactive expression of a list */
int32_t RepPAddInteractiveRows(int32_t* tag, int32_t parent, PlgScreenO* screen, ListO* expressions,
                               ListO* fields, ListO* seen) {
    // Tags are stored in the row itself, and reading the screen back depends on them: the same row
    // objects must be kept from building the screen to the last callback.
    for (ListNodeO* n = expressions != nullptr ? expressions->first : nullptr; n != nullptr; n = n->next) {
        auto* row = static_cast<ReppInteractiveExpressionO*>(n->item);
        auto* expression = static_cast<RepFilterExpressionO*>(row->expression);
        RepConstantO* constant = expression->constant;
        RepFieldO* field = fieldAt(fields, expression->field);
        // Without a constant there is nothing to edit, and without a field no label or type;
        // either one fails the whole screen, not just this row.
        if (constant == nullptr || field == nullptr)
            return 0;
        const bool isState = constant->kind == REP_CONSTANT_STATE;
        // Six consecutive tags per row. Starting from 1000 the first row gets operator 1000, value
        // 1001, state 1002, regexp 1003, "State" 1004 and "As above" 1005, and the second row
        // begins at 1006.
        row->operatorTag = *tag;
        row->valueTag = *tag + 1;
        row->stateTag = *tag + 2;
        row->regexpTag = *tag + 3;
        row->isStateTag = *tag + 4;
        row->asAboveTag = *tag + 5;
        *tag += 6;
        // Shows the field's name with its type in brackets, so the user can see what kind of
        // constant is expected.
        const std::string label = std::string(hv::orNull(field->niceName)) + " (" +
                                  hv::orNull(RepGetFieldTypeString(field->type)) + ")";
        int32_t fieldBox = -1, opCombo = -1, valueBox = -1, stateCombo = -1, stateItem = -1, regexpItem = -1,
                aboveItem = -1;
        // The field label is an edit box that is disabled at once: the field is shown but cannot
        // be changed. That matters later, since the entered expression must still name the same
        // field as its tree node.
        if (PlgCreateEditBox(screen, &fieldBox, parent, 200, 20, 1, label.c_str()) != 1 ||
            PlgDisableScreenItem(screen, fieldBox) != 1 ||
            PlgCreateComboBox(screen, &opCombo, parent, expression->op + 1, 0, 6) != 1 ||
            PlgAddUserTag(screen, opCombo, row->operatorTag) != 1)
            return 0;
        for (const char* symbol : kOperators) {
            int32_t entry = -1;
            if (PlgCreateComboItem(screen, &entry, opCombo, symbol) != 1)
                return 0;
        }
        // A state constant has no value to show, so its box starts empty; the box is created all
        // the same because the user may untick "State".
        if (PlgCreateEditBox(screen, &valueBox, parent, 500, 40, 1,
                             isState ? "" : hv::orNull(constant->text)) != 1 ||
            PlgAddUserTag(screen, valueBox, row->valueTag) != 1 ||
            PlgCreateComboBox(screen, &stateCombo, parent, (isState ? constant->state : 0) + 1, 0, 40) != 1 ||
            PlgAddUserTag(screen, stateCombo, row->stateTag) != 1)
            return 0;
        // The entries follow the state ids, so that preselecting with state + 1 hits the right
        // one: state 2 asks for the third entry.
        for (int32_t id = 0; id < kStates; id++) {
            int32_t entry = -1;
            hv::PoolString stateText(RepStateToText(id));
            if (PlgCreateComboItem(screen, &entry, stateCombo, hv::orNull(stateText.p)) != 1)
                return 0;
        }
        // Value box and state combo both exist in each row, but just the one that fits the current
        // constant starts visible.
        PlgHideScreenItem(screen, isState ? valueBox : stateCombo);
        if (PlgCreateSelectionItem(screen, &stateItem, parent, text("State", 2972), isState ? 1 : 0) != 1 ||
            PlgAddUserTag(screen, stateItem, row->isStateTag) != 1 ||
            PlgCreateSelectionItem(screen, &regexpItem, parent, text("Regexp", 2973),
                                   (constant->flags & REP_CONSTANT_REGEXP) != 0 ? 1 : 0) != 1 ||
            PlgAddUserTag(screen, regexpItem, row->regexpTag) != 1)
            return 0;
        // The regexp item is hidden for other field types, yet it stays on the screen because its
        // tag is read back for each row.
        if (field->type != REP_TYPE_STRING)
            PlgHideScreenItem(screen, regexpItem);
        // seen runs on through all three lists and all components, so a row can refer to one in an
        // earlier group box.
        ReppInteractiveExpressionO* earlier = asAbove(seen, row->fieldName);
        RepFieldO* earlierField =
            earlier != nullptr
                ? fieldAt(fields, static_cast<RepFilterExpressionO*>(earlier->expression)->field)
                : nullptr;
        // "As above" is offered only when the earlier row's expression has the same type and,
        // where its field is found, the field types agree as well; otherwise the constant could
        // not be taken over as it is.
        const bool offered =
            earlier != nullptr &&
            static_cast<RepFilterExpressionO*>(earlier->expression)->type == expression->type &&
            (earlierField == nullptr || earlierField->type == field->type);
        if (PlgCreateSelectionItem(screen, &aboveItem, parent, text("As above", 2974),
                                   offered && (constant->flags & REP_CONSTANT_INHERIT) != 0 ? 1 : 0) != 1 ||
            PlgAddUserTag(screen, aboveItem, row->asAboveTag) != 1)
            return 0;
        // A row that cannot refer upwards becomes a candidate for later rows on the same field.
        // The hidden item is still created, as reading back expects it.
        if (!offered) {
            PlgHideScreenItem(screen, aboveItem);
            // The list takes over the reference it is handed, while the expressions list keeps its
            // own, hence the extra count.
            ObjIncRefCount(row);
            ReppInteractiveExpressionO* kept = row;
            ListPushLastItem(seen, &kept);
        }
        /* "State" swaps the value box for the state combo; "As above" takes the row's value
         * from the earlier row, so its own value items are disabled while it is ticked */
        if (PlgAddAction(screen, stateItem, stateCombo, 1) != 1 ||
            PlgAddAction(screen, stateItem, valueBox, 2) != 1 ||
            PlgAddAction(screen, aboveItem, stateItem, 4) != 1 ||
            PlgAddAction(screen, aboveItem, regexpItem, 4) != 1 ||
            PlgAddAction(screen, aboveItem, stateCombo, 4) != 1 ||
            PlgAddAction(screen, aboveItem, valueBox, 4) != 1)
            return 0;
    }
    return 1;
}

/* RepPMakeInteractiveValuesScreen - the "Set filters for report" screen */
int32_t RepPMakeInteractiveValuesScreen(PlgScreenO** screen, ListO* values) {
    *screen = nullptr;
    // The screen is handed over only when complete; on any failure the scoped object discards the
    // half-built one.
    hv::ScopedObject<PlgScreenO> made;
    if (PlgCreateScreen(made.out(), PLG_SCREEN_DISPLAY) != 1 ||
        PlgSetScreenTitle(made.p, text("Set filters for report", 2966)) != 1)
        return 0;
    // One list for the whole screen, not one per component, which is what lets "As above" reach
    // across group boxes.
    hv::ScopedObject<ListO> seen(ListNewFromPool(REPP_INTERACTIVE_EXPRESSION_MAGIC, MemGetDefaultPoolId()));
    const struct {
        // The title ends in an opening quote, and the component's name and the closing quote are
        // added in code: 'Disks' gives "Inclusion filter values for component 'Disks'". A
        // translated text has to end the same way.
        const char* title;
        int32_t id;
    } kTitles[3] = {{"Inclusion filter values for component '", 2967},
                    {"Exclusion filter values for component '", 2968},
                    {"Condition filter values for component '", 2969}};
    // Runs on over all groups without being reset, so no two rows of the screen share a tag.
    int32_t tag = kFirstTag;
    for (ListNodeO* n = values != nullptr ? values->first : nullptr; n != nullptr; n = n->next) {
        auto* component = static_cast<ReppInteractiveValuesO*>(n->item);
        for (int32_t i = 0; i < 3; i++) {
            // A parameter without interactive expressions gets no group box, so the user does not
            // see empty frames.
            if (listLength(component->lists[i]) == 0)
                continue;
            const std::string title =
                std::string(text(kTitles[i].title, kTitles[i].id)) + hv::orNull(component->niceName) + "'";
            int32_t group = -1;
            if (PlgCreateGroupBox(made.p, &group, 0, title.c_str()) != 1 ||
                RepPAddInteractiveRows(&tag, group, made.p, component->lists[i], component->fields, seen.p) !=
                    1)
                return 0;
        }
    }
    // Both buttons need their user tag and a callback action: without the action a press would not
    // be sent back, and without the tag it could not be told apart.
    int32_t okId = -1, cancelId = -1;
    if (PlgCreatePushButton(made.p, &okId, 0, text("  OK  ", 2970)) != 1 ||
        PlgAddUserTag(made.p, okId, kOk) != 1 ||
        PlgCreatePushButton(made.p, &cancelId, 0, text("Cancel", 2971)) != 1 ||
        PlgAddUserTag(made.p, cancelId, kCancel) != 1 || !callbackAction(made.p, okId) ||
        !callbackAction(made.p, cancelId))
        return 0;
    *screen = made.take();
    return 1;
}

/* RepPGetListValuesFromScreen - one list's entered values into its expressions */
int32_t RepPGetListValuesFromScreen(int32_t* row, int32_t* usersError, ListO* expressions,
                                    PluginScreenCallbackO* callback, ListO* seen) {
    *row = 0;
    *usersError = 0;
    // Walks the rows in the order in which the screen was built; entries are written straight into
    // the expressions that the rows share.
    for (ListNodeO* n = expressions != nullptr ? expressions->first : nullptr; n != nullptr; n = n->next) {
        // Counts from 1 and before anything can fail, so on an error it is the number of the
        // failing row as the user counts it inside the group.
        ++*row;
        auto* entry = static_cast<ReppInteractiveExpressionO*>(n->item);
        auto* expression = static_cast<RepFilterExpressionO*>(entry->expression);
        hv::PoolString symbol, value, stateText;
        int32_t regexp = 0, isState = 0, above = 0;
        // All six values are fetched whatever is ticked or hidden. One that cannot be read is an
        // internal error, not a mistake of the user, so *usersError stays 0.
        if (PlgGetStringByUserTag(symbol.out(), callback, entry->operatorTag) != 1 ||
            PlgGetStringByUserTag(value.out(), callback, entry->valueTag) != 1 ||
            PlgGetStringByUserTag(stateText.out(), callback, entry->stateTag) != 1 ||
            PlgGetBooleanByUserTag(&regexp, callback, entry->regexpTag) != 1 ||
            PlgGetBooleanByUserTag(&isState, callback, entry->isStateTag) != 1 ||
            PlgGetBooleanByUserTag(&above, callback, entry->asAboveTag) != 1) {
            ModuleTrace(40, 0, TRACE_ALWAYS, "Failed to get values for all screen items");
            return 0;
        }
        // The combo gives back the symbol's text, which is turned into an operator id again; an
        // unknown symbol is an internal error too.
        const int32_t op = symbol.p != nullptr ? RepOperatorIdFromSymbol(symbol.p) : -1;
        if (op < 0)
            return 0;
        // Set before "As above" is looked at, because only the constant is taken from the earlier
        // row; the operator is the row's own.
        expression->op = op;
        if (above) {
            ReppInteractiveExpressionO* earlier = asAbove(seen, entry->fieldName);
            if (earlier == nullptr) {
                ModuleTrace(41, 0, TRACE_ALWAYS,
                            "Failed to find previous as-above expression with field name '%s'",
                            hv::orNull(entry->fieldName));
                return 0;
            }
            // A duplicate, so that the two expressions own separate constants and releasing or
            // changing one leaves the other alone.
            void* copy = nullptr;
            if (ObjDuplicate(&copy, static_cast<RepFilterExpressionO*>(earlier->expression)->constant) != 1)
                return 0;
            // The old constant is released only after the duplicate exists, so a failed
            // duplication leaves the expression with a valid constant.
            ObjRelease(&expression->constant);
            expression->constant = static_cast<RepConstantO*>(copy);
            continue;
        }
        RepConstantO* constant = expression->constant;
        // The other flags are cleared along with this assignment; apart from regexp, nothing of
        // the marks from the template's text survives in an entered constant.
        constant->flags = regexp ? REP_CONSTANT_REGEXP : 0;
        if (!isState) {
            void* encoded = nullptr;
            // The text must encode to the constant's data type. This is the one failure blamed on
            // the user, and it is checked before the old value is replaced, so the row still holds
            // its former value while the user corrects it.
            if (value.p == nullptr || value.p[0] == '\0' ||
                RepEncodeData(&encoded, value.p, constant->type) != 1) {
                ObjRelease(&encoded);
                ModuleTrace(42, 0, TRACE_ALWAYS, "Failed to encode constant '%s' to data type %ld",
                            hv::orNull(value.p), long(constant->type));
                *usersError = 1;
                return 0;
            }
            constant->kind = REP_CONSTANT_VALUE;
            constant->state = 0;
            // The encoded value and its text are replaced together, since both describe the same
            // constant.
            ObjRelease(&constant->value);
            constant->value = encoded;
            MemFree(&constant->text);
            constant->text = poolCopy(value.p);
            // Recorded after its new value is in place, so a later row with "As above" ticked
            // copies what was just entered and not the template's default.
            ObjIncRefCount(entry);
            ReppInteractiveExpressionO* kept = entry;
            ListPushLastItem(seen, &kept);
        } else {
            int32_t state = -1;
            // The state's displayed text is turned back into its id; as the combo offers fixed
            // texts, a failure here is not put down to the user.
            if (stateText.p == nullptr || RepStateTextToState(&state, stateText.p) != 1) {
                ModuleTrace(43, 0, TRACE_ALWAYS, "Failed to get constant state id of state '%s'",
                            hv::orNull(stateText.p));
                return 0;
            }
            constant->kind = REP_CONSTANT_STATE;
            constant->state = state;
        }
    }
    return 1;
}

/* RepPGetInteractiveValuesFromScreen - every component's entered values */
int32_t RepPGetInteractiveValuesFromScreen(char** error, int32_t* usersError, ListO* values,
                                           PluginScreenCallbackO* callback) {
    *error = nullptr;
    *usersError = 0;
    // Filled afresh at each press of OK, so rows read in an attempt that failed do not stay on as
    // candidates in the next.
    hv::ScopedObject<ListO> seen(ListNewFromPool(REPP_INTERACTIVE_EXPRESSION_MAGIC, MemGetDefaultPoolId()));
    const struct {
        const char* word;
        int32_t id;
    } kWords[3] = {{"include", 2955}, {"exclude", 2954}, {"condition", 2953}};
    for (ListNodeO* n = values != nullptr ? values->first : nullptr; n != nullptr; n = n->next) {
        auto* component = static_cast<ReppInteractiveValuesO*>(n->item);
        for (int32_t i = 0; i < 3; i++) {
            int32_t row = 0;
            // Stops at the first bad row; the user hears of one error per press of OK.
            if (RepPGetListValuesFromScreen(&row, usersError, component->lists[i], callback, seen.p) == 1)
                continue;
            // For a bad entry in the second row of an include filter this gives "Bad constant
            // format for item 2 in include filter for component " and the name. Any other failure
            // gets a general text, since the user could do nothing with the details.
            const std::string message =
                *usersError ? std::string(text("Bad constant format for item ", 2956)) + std::to_string(row) +
                                  text(" in ", 2957) + text(kWords[i].word, kWords[i].id) +
                                  text(" filter for component ", 2958) + hv::orNull(component->niceName)
                            : std::string(text("Internal error retrieving filter values", 2959));
            *error = poolCopy(message.c_str());
            return 0;
        }
        ModuleTrace(50, 0, TRACE_NORMAL, "Got all values from screen OK for component '%s'",
                    hv::orNull(component->niceName));
    }
    return 1;
}

/* RepPRunInteractiveValuesScreen - the values screen shown until OK with valid values, or not */
int32_t RepPRunInteractiveValuesScreen(int32_t* cancelled, PlgScreenO* screen, MsgAddressO* gui,
                                       ListO* values) {
    *cancelled = 0;
    // From here the screen is open on the GUI, and the paths below differ in whether they still
    // have to close it.
    MsgSendObject(gui, PLUGIN_DISPLAY_SCREEN_MSG, screen);
    ModuleTrace(60, 0, TRACE_NORMAL, "Sent interactive values plugin screen");
    for (;;) {
        // Scoped inside the loop, so each callback message is released before the next one is
        // waited for, also on continue.
        hv::ScopedObject<MsgMessageO> message;
        // Accepts only screen callbacks from this GUI address. The null stands in place of a time
        // limit: the user may take as long as needed.
        if (MsgWaitMessageWithTimeout(message.out(), gui, PLUGIN_SCREEN_CALLBACK_MSG, nullptr) != 1 ||
            message.p == nullptr) {
            ModuleTrace(61, 0, TRACE_ALWAYS, "Failed to wait for screen callback msg");
            return 0;
        }
        auto* callback = static_cast<PluginScreenCallbackO*>(message.p->body);
        if (!ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
            ModuleTrace(62, 0, TRACE_ALWAYS, "Failed to get screen callback object");
            closeScreen(gui);
            return 0;
        }
        // The screen is already gone on the GUI, so unlike Cancel no close message is sent.
        if (callback->closed) {
            *cancelled = 1;
            ModuleTrace(63, 0, TRACE_NORMAL, "Interactive values screen forced closed");
            return 0;
        }
        if (callback->value == kOk) {
            ModuleTrace(64, 0, TRACE_NORMAL, "Interactive values OK pressed.");
            hv::PoolString error;
            int32_t usersError = 0;
            // On success the entered values are now inside the expressions of values, and nothing
            // more is needed from the screen.
            if (RepPGetInteractiveValuesFromScreen(error.out(), &usersError, values, callback) == 1) {
                ModuleTrace(65, 0, TRACE_NORMAL,
                            "Succesfully got interactive values from screen. Close the screen");
                closeScreen(gui);
                return 1;
            }
            // A user's error sends the text and waits again with the same screen and tags; an
            // internal error gives up, since another try would meet the same fault.
            if (usersError) {
                sendError(gui, error.p);
                continue; /* the screen stays for a correction */
            }
            ModuleTrace(66, 0, TRACE_ALWAYS, "Internal error retrieving values - close screen");
            sendError(gui, text("Internal error retrieving values from screen", 2975));
            closeScreen(gui);
            return 0;
        }
        if (callback->value == kCancel) {
            ModuleTrace(67, 0, TRACE_NORMAL, "Interactive values Cancel pressed.");
            closeScreen(gui);
            *cancelled = 1;
            return 0;
        }
        ModuleTrace(68, 0, TRACE_ALWAYS,
                    "Callback from unexpecetd control on interactive values editing screen");
        closeScreen(gui);
        sendError(gui, text("Unexpecetd screen callback", 2976));
        return 0;
    }
}

/* RepPReplaceInteractiveExpressions - the entered expressions into the tree's interactive nodes */
int32_t RepPReplaceInteractiveExpressions(TreeO* tree, ListO* expressions) {
    // The list is consumed in step with the walk: the first interactive node met takes the first
    // entry, and so on. The entries must therefore stand in the tree's pre-order.
    ListNodeO* next = expressions != nullptr ? expressions->first : nullptr;
    /* pre-order without recursion: down to the first child, else along, else up and along */
    TreeNodeO* node = tree != nullptr ? tree->first : nullptr;
    // Example: an AND node with leaves A and B is visited as AND, A, B. From A the walk goes along
    // to B; B has neither child nor sibling, so it climbs to AND and past it, where node becomes
    // null and the loop ends.
    while (node != nullptr) {
        auto* expression = static_cast<RepFilterExpressionO*>(node->object);
        // Only leaves marked interactive take part; fixed expressions and operator nodes are
        // passed without using up an entry.
        if (ObjCheckType(expression, REP_FILTER_EXPRESSION_MAGIC) && expression->constant != nullptr &&
            (expression->constant->flags & REP_CONSTANT_INTERACTIVE) != 0) {
            auto* entry = next != nullptr ? static_cast<ReppInteractiveExpressionO*>(next->item) : nullptr;
            auto* entered =
                entry != nullptr ? static_cast<RepFilterExpressionO*>(entry->expression) : nullptr;
            // Guards against list and tree having fallen out of step. Field and type must agree,
            // but the operator is left out of the comparison because the user may have changed it.
            if (entered == nullptr || entered->field != expression->field ||
                entered->type != expression->type) {
                ModuleTrace(70, 0, TRACE_ALWAYS,
                            "No/mismatched interactive value for expression on tree marked for interactive "
                            "retrieval");
                return 0;
            }
            // Replaced in place; on a later mismatch the nodes done so far stay replaced, so a
            // tree that gave 0 must not be turned into text.
            if (TreeReplaceObject(node, entered) != 1)
                return 0;
            ModuleTrace(
                71, 0, TRACE_NORMAL,
                "Replaced expression for interactive tree expression node. Field = '%ld', constant = '%s'",
                long(entered->field),
                hv::orNull(entered->constant != nullptr ? entered->constant->text : nullptr));
            next = next->next;
        }
        if (node->firstChild != nullptr) {
            node = node->firstChild;
            continue;
        }
        // Climbs until a node with a following sibling is found; running off the root leaves null,
        // which ends the outer loop.
        while (node != nullptr && node->next == nullptr)
            node = node->parent;
        if (node != nullptr)
            node = node->next;
    }
    // Entries left over mean that the tree had fewer interactive nodes than the screen had rows,
    // so some input would be lost; that is an error too.
    if (next != nullptr) {
        long left = 0;
        for (ListNodeO* n = next; n != nullptr; n = n->next)
            left++;
        ModuleTrace(72, 0, TRACE_ALWAYS,
                    "Error replacing interactive expressions - have %ld replacing nodes left", left);
        return 0;
    }
    return 1;
}

/* RepPMakeAlternativeFilters - the replacement filter texts, one entry per component */
int32_t RepPMakeAlternativeFilters(ListO** filters, ListO* values) {
    *filters = nullptr;
    // The entries match the job's components by position, so there has to be one for each
    // component, even an empty one.
    hv::ScopedObject<ListO> list(ListNewFromPool(REPP_ALTERNATIVE_FILTERS_MAGIC, MemGetDefaultPoolId()));
    if (list.p == nullptr)
        return 0;
    for (ListNodeO* n = values != nullptr ? values->first : nullptr; n != nullptr; n = n->next) {
        auto* component = static_cast<ReppInteractiveValuesO*>(n->item);
        ReppAlternativeFiltersO* entry =
            newBody<ReppAlternativeFiltersO>(REPP_ALTERNATIVE_FILTERS_MAGIC, REPP_ALTERNATIVE_FILTERS_FORMAT);
        if (entry == nullptr)
            return 0;
        // Owns the entry while its texts are being made, so each early return below releases it.
        hv::ScopedObject<ReppAlternativeFiltersO> held(entry);
        // Same order as kParameters and as the lists and trees of a component.
        char** texts[3] = {&entry->include, &entry->exclude, &entry->condition};
        /* a component passed over (its class unreadable) has no lists: an empty entry */
        if (ObjCheckType(component, REPP_INTERACTIVE_VALUES_MAGIC)) {
            for (int32_t i = 0; i < 3; i++) {
                // With no rows in the list there is nothing to replace, and the tree goes on
                // unchanged to be turned into text.
                if (listLength(component->lists[i]) != 0 &&
                    RepPReplaceInteractiveExpressions(component->trees[i], component->lists[i]) != 1) {
                    ModuleTrace(80, 0, TRACE_ALWAYS,
                                "Failed to replace %s values with interactive values for component '%s'",
                                kParameters[i], hv::orNull(component->niceName));
                    return 0;
                }
                // A filter without interactive parts is written out as well; only a parameter that
                // was absent or empty has no tree, and its text is left unset.
                if (component->trees[i] != nullptr &&
                    RepFilterTreeToText(texts[i], component->trees[i], component->fields) != 1) {
                    ModuleTrace(81, 0, TRACE_ALWAYS, "Failed to create %s textual filters", kParameters[i]);
                    return 0;
                }
            }
            ModuleTrace(82, 0, TRACE_NORMAL, "Created textual filters OK for component '%s'",
                        hv::orNull(component->niceName));
        }
        ListPushLastItem(list.p, &held.p);
    }
    *filters = list.take();
    return 1;
}

/* RepPGetInteractiveValues - the job's title and, after asking the user, its replacement filters */
int32_t RepPGetInteractiveValues(char** title, ListO** filters, int32_t* cancelled, int32_t jobId,
                                 MsgAddressO* gui) {
    *filters = nullptr;
    *cancelled = 0;
    // The scheduler's record is needed just during this call: for the title, and for the
    // components in its extension.
    hv::ScopedObject<JobRecordO> record(getJob(jobId));
    if (record.p == nullptr)
        return 0;
    // The old title is freed, so on entry *title must be null or an allocated string. It is set
    // before anything else can go wrong, so even a failure reply can name the job.
    MemFree(title);
    *title = poolCopy(record.p->title);
    auto* extension =
        static_cast<ReportJobExtensionO*>(extensionItem(record.p->extensions, REPORT_JOB_EXTENSION_MAGIC));
    if (extension == nullptr) {
        ModuleTrace(90, 0, TRACE_ALWAYS, "Cannot get reporting job extension object");
        return 0;
    }
    hv::ScopedObject<ListO> values(ListNewFromPool(REPP_INTERACTIVE_VALUES_MAGIC, MemGetDefaultPoolId()));
    if (values.p == nullptr)
        return 0;
    int32_t count = 0;
    // Components of another kind than a list count as none: the loop is skipped and the job runs
    // with its own filters.
    auto* components = static_cast<ListO*>(extension->components);
    for (ListNodeO* n = ObjCheckType(components, LIST_MAGIC) ? components->first : nullptr; n != nullptr;
         n = n->next) {
        bool stop = false;
        // A template that cannot be loaded ends the request, because the job could not be run as
        // meant; other trouble only passes the component over.
        ReppInteractiveValuesO* component = componentValues(&stop, static_cast<ReppJobComponentO*>(n->item));
        if (stop)
            return 0;
        /* a component passed over keeps an empty place, so the later ones stay in theirs */
        if (component == nullptr)
            component = newBody<ReppInteractiveValuesO>(REPP_INTERACTIVE_VALUES_MAGIC,
                                                        REPP_INTERACTIVE_VALUES_FORMAT);
        if (component == nullptr)
            return 0;
        // Counts over all components and all three parameters, since a single interactive
        // expression is enough to need the screen.
        for (int32_t i = 0; i < 3; i++)
            count += listLength(component->lists[i]);
        // This call leaves the caller its reference, which is then released, unlike
        // ListPushLastItem, which takes over the one it is given.
        ListAddLastItem(values.p, component);
        ObjRelease(&component);
    }
    // Success with *filters null: the user is not asked, and the request to the scheduler carries
    // no replacement filters.
    if (count == 0) {
        ModuleTrace(91, 0, TRACE_NORMAL, "No interactive expressions in this report");
        return 1;
    }
    hv::ScopedObject<PlgScreenO> screen;
    if (RepPMakeInteractiveValuesScreen(screen.out(), values.p) != 1)
        return 0;
    // Returns 0 for a cancel as well as for an error; *cancelled tells the caller which it was.
    if (RepPRunInteractiveValuesScreen(cancelled, screen.p, gui, values.p) != 1) {
        ModuleTrace(92, 0, TRACE_ALWAYS,
                    "Run now cancelled due to interactive filter screen cancel/error. Cancelled = '%s'",
                    *cancelled ? "TRUE" : "FALSE");
        return 0;
    }
    // Comes last, as it replaces expressions inside the trees and so needs the final values from
    // the screen.
    if (RepPMakeAlternativeFilters(filters, values.p) != 1) {
        ModuleTrace(93, 0, TRACE_ALWAYS, "Failed when generating final textual filters");
        return 0;
    }
    ModuleTrace(94, 0, TRACE_NORMAL, "Succesfully got interactive values");
    return 1;
}

/* RepPSendRunJobReply - the pending request answered and ended */
void RepPSendRunJobReply(ReppRunJobContextO* context, int32_t success, int32_t html, const char* directory,
                         const char* error) {
    // The events exist only for requests that want output, and they are dropped first, so no
    // further inform is asked for a request that is ending.
    if (context->outputWanted && context->eventName != nullptr)
        dropTemporaryEvent(context->eventName);
    hv::ScopedObject<ReppRunJobReplyO> reply(
        newBody<ReppRunJobReplyO>(REPP_RUN_JOB_REPLY_MAGIC, REPP_RUN_JOB_REPLY_FORMAT));
    // If the reply object cannot be created the GUI gets no answer, but the handlers and the
    // context are still cleaned up below.
    if (reply.p != nullptr) {
        reply.p->success = success;
        reply.p->error = poolCopy(error);
        reply.p->html = html;
        reply.p->directory = poolCopy(directory);
        // Copied because the context and its title are released at the end of this method.
        reply.p->title = poolCopy(context->title);
        MsgSendReply(context->request, REPP_RUN_JOB_REPLY_MSG, reply.p);
    }
    ModuleTrace(100, 0, TRACE_NORMAL, "Send reply to run job now request. Success = '%s', output dir = '%s'",
                success ? "TRUE" : "FALSE", hv::orNull(directory));
    // Handlers are removed by function and cookie together, so those of other pending requests,
    // which have other contexts, stay. With output wanted, this one may already have been removed
    // when the scheduler agreed.
    MsgWaitRemoveHandler(SCHED_RUN_JOB_NOW_REPLY_MSG, RepPSchedRunNowReplyHandler, context);
    if (context->outputWanted)
        MsgWaitRemoveHandler(AUD_EVENT_RAISED_MSG, RepPRunNowEventHandler, context);
    // Comes after both handlers are gone, as either would otherwise be called with a released
    // context. The caller's pointer is dead from here on.
    ObjRelease(&context);
}

/* RepPSchedRunNowReplyHandler - the scheduler's answer to this request's run-now */
int32_t RepPSchedRunNowReplyHandler(MsgMessageO* message, void* cookie) {
    auto* context = static_cast<ReppRunJobContextO*>(cookie);
    // A message without a body of the right type is treated as a failed request, since no job id
    // can be read from it.
    auto* reply = message != nullptr ? static_cast<SchedRunJobNowReplyO*>(message->body) : nullptr;
    if (!ObjCheckType(reply, SCHED_RUN_JOB_NOW_REPLY_MAGIC)) {
        ModuleTrace(110, 0, TRACE_ALWAYS, "Bad sched run job now reply object");
        RepPSendRunJobReply(context, 0, 0, nullptr, text("Bad Scheduler run job now reply object", 2961));
        return 0;
    }
    if (reply->jobId != context->jobId)
        return 1; /* another pending request's */
    // Refused by the scheduler: no job will run, so no event would ever end the request and it has
    // to be answered now.
    if (reply->success != 1) {
        ModuleTrace(
            111, 0, TRACE_ALWAYS,
            "Scheduler says that run now failed. Send failure reply to original run job now request.");
        RepPSendRunJobReply(context, 0, 0, nullptr, text("Request to Scheduler to run job failed", 2960));
        return 0;
    }
    // Agreeing to run says nothing about the output yet, so the context stays pending and the
    // event handler takes over.
    if (context->outputWanted) {
        ModuleTrace(112, 0, TRACE_NORMAL,
                    "Scheduler says that run now request suceeded. Wait for the job completed event.");
        /* only the events end this request now */
        MsgWaitRemoveHandler(SCHED_RUN_JOB_NOW_REPLY_MSG, RepPSchedRunNowReplyHandler, context);
        return 0;
    }
    ModuleTrace(113, 0, TRACE_NORMAL,
                "Scheduler says that run now request suceeded. Reply to original messgae now.");
    // Without output wanted, the scheduler's agreement is all that the GUI waits for: success,
    // with no directory.
    RepPSendRunJobReply(context, 1, 0, nullptr, nullptr);
    return 0;
}

/* RepPRunNowEventHandler - the temporary event or "Job finished" of this request's job */
int32_t RepPRunNowEventHandler(MsgMessageO* message, void* cookie) {
    auto* context = static_cast<ReppRunJobContextO*>(cookie);
    auto* event = message != nullptr ? static_cast<AudEventRaisedO*>(message->body) : nullptr;
    // Returning 1 leaves the message to others; 0 says that it was dealt with here.
    if (!ObjCheckType(event, AUD_EVENT_RAISED_MAGIC))
        return 1; /* another pending request answers it, or nobody */
    ModuleTrace(120, 0, TRACE_NORMAL, "Heard that event '%s' class '%s' has been raised",
                hv::orNull(event->name), hv::orNull(event->eventClass));
    // The name was made unique for this request, so a match on name and class needs no further
    // comparison of job ids.
    if (sameNoCase(event->name, context->eventName) && sameNoCase(event->eventClass, kTemporaryClass)) {
        ModuleTrace(121, 0, TRACE_NORMAL, "Heard report produced event");
        auto* produced = static_cast<RepProducedReportEventO*>(
            extensionItem(event->objects, REP_PRODUCED_REPORT_EVENT_MAGIC));
        // The event arrived but does not say where the output is; waiting longer would bring
        // nothing more, so the request ends as failed.
        if (produced == nullptr || produced->leaf == nullptr) {
            ModuleTrace(122, 0, TRACE_ALWAYS, "No report details object on report produced event");
            AudAcknowledgeEvent(event);
            RepPSendRunJobReply(context, 0, 0, nullptr,
                                text("Missing details on report produced event", 2963));
            return 0;
        }
        // Leaf and html are copied out of the event before it is acknowledged and the request is
        // ended.
        const std::string leaf = produced->leaf;
        const int32_t html = produced->html;
        // The GUI is on this machine and can read the output where it lies; nothing is copied or
        // deleted.
        if (sameNoCase(context->machine, SysLocalMachineName())) {
            AudAcknowledgeEvent(event);
            RepPSendRunJobReply(context, 1, html, leaf.c_str(), nullptr);
            return 0;
        }
        hv::PoolString path;
        // The leaf comes from an event and is used for a copy and then a deletion, so it must be a
        // plain name: no slash, neither "." nor "..". Without that test a name such as "../x"
        // would lead out of the output directory.
        const bool built = leaf.find('/') == std::string::npos && leaf != ".." && leaf != "." &&
                           RepPathBuild(path.out(), "output", leaf.c_str(), (char*)nullptr) == 1;
        const bool copied = built && RepXferOutputToMachine(path.p, context->machine, leaf.c_str()) == 1;
        if (copied)
            ModuleTrace(123, 0, TRACE_NORMAL, "Done cross machine xfer of output to machine '%s'",
                        context->machine);
        else
            ModuleTrace(124, 0, TRACE_ALWAYS, "Failed to do cross machine xfer to '%s'",
                        hv::orNull(context->machine));
        // Deleted whether or not the transfer succeeded: the output was kept only for this
        // request, and no one on this machine will fetch it.
        if (built)
            RepDeleteOutputReport(path.p);
        AudAcknowledgeEvent(event);
        // The reply waits for the transfer, so when the GUI hears of success the output is already
        // on its own machine.
        if (copied)
            RepPSendRunJobReply(context, 1, html, leaf.c_str(), nullptr);
        else
            RepPSendRunJobReply(context, 0, 0, nullptr,
                                text("Failed to transfer output to GUI machine", 2962));
        return 0;
    }
    // Raised for each job that ends, so the job id inside decides whether it concerns this
    // request.
    if (sameNoCase(event->name, kJobFinished) && sameNoCase(event->eventClass, kJobClass)) {
        auto* job = static_cast<JobCompletedEventContextO*>(
            extensionItem(event->objects, JOB_COMPLETED_EVENT_CONTEXT_MAGIC));
        // Without details it cannot be told whose job finished; it is passed on and this request
        // keeps waiting.
        if (job == nullptr) {
            ModuleTrace(125, 0, TRACE_NORMAL,
                        "Heard job completed event, but cannot get job details. Will ignore the event.");
            return 1;
        }
        if (job->jobId != context->jobId) {
            ModuleTrace(126, 0, TRACE_NORMAL,
                        "Heard job completed event but it was about job %ld. I want job %ld. Ignore event.",
                        long(job->jobId), long(context->jobId));
            return 1;
        }
        // A successful run has raised the temporary event first, and that would have ended this
        // request and removed this handler. Getting here with the right job id therefore means
        // that no output was produced.
        ModuleTrace(127, 0, TRACE_ALWAYS,
                    "Heard job complete event. Would have heard report produced event first if job suceeded");
        AudAcknowledgeEvent(event);
        RepPSendRunJobReply(context, 0, 0, nullptr,
                            text("Failed when running job to produce output. Please see job log.", 2964));
        return 0;
    }
    ModuleTrace(128, 0, TRACE_NORMAL, "Heard about event '%s':'%s' that I dont care about",
                hv::orNull(event->name), hv::orNull(event->eventClass));
    return 1;
}

/* RepPRunJobNow - the GUI's request to run a report job now */
int32_t RepPRunJobNow(MsgMessageO* message, void*) {
    // Declared outside the lambda because the failure reply after it uses them, when everything
    // created inside has been released.
    hv::PoolString refusal, title;
    std::string error;
    int32_t cancelled = 0;
    // Only a cast so far; the type is checked below, after the privilege, and the request must not
    // be read before that.
    auto* request = message != nullptr ? static_cast<ReppRunJobRequestO*>(message->body) : nullptr;
    // A lambda so that each refusal can set error and simply return, with the reply and the purge
    // in one place after it. An empty error means that the request is pending or has already been
    // answered, so each refusal must leave a text.
    [&] {
        if (RepPCheckPrivilege(refusal.out(), message, "VIEW_RUN_REPORTS") != 1) {
            ModuleTrace(130, 0, TRACE_ALWAYS, "VIEW_REPORT privilege not granted");
            error = hv::orNull(refusal.p);
            return;
        }
        if (!ObjCheckType(request, REPP_RUN_JOB_REQUEST_MAGIC)) {
            ModuleTrace(131, 0, TRACE_ALWAYS, "Munged run job request object");
            error = text("Bad request object", 2952);
            return;
        }
        int32_t now = 0;
        if (TarnTime(&now) != 1) {
            ModuleTrace(132, 0, TRACE_ALWAYS, "Cannot get TarnTime");
            error = text("Failed to get Ostrale Time", 2951);
            return;
        }
        RepSetTimeNow(TimeT(now));
        hv::ScopedObject<ReppRunJobContextO> context(
            newBody<ReppRunJobContextO>(REPP_RUN_JOB_CONTEXT_MAGIC, REPP_RUN_JOB_CONTEXT_FORMAT));
        hv::ScopedObject<MsgAddressO> gui;
        hv::ScopedObject<ListO> filters;
        // Fills the context's title directly. The call may wait long for the user, and nothing is
        // pending yet: no event and no handler needs undoing if it fails.
        if (context.p == nullptr || MsgGetSource(gui.out(), message) != 1 ||
            RepPGetInteractiveValues(&context.p->title, filters.out(), &cancelled, request->jobId, gui.p) !=
                1) {
            ModuleTrace(133, 0, TRACE_ALWAYS, "Cannot get interactive filter values");
            error = text("Cannot get interactive filter values", 2950);
            // The context is released when the lambda returns, so the title is copied out for the
            // failure reply.
            if (context.p != nullptr)
                title.p = poolCopy(context.p->title);
            return;
        }
        hv::ScopedObject<ReppRunJobArgsO> args(
            newBody<ReppRunJobArgsO>(REPP_RUN_JOB_ARGS_MAGIC, REPP_RUN_JOB_ARGS_FORMAT));
        if (args.p == nullptr) {
            error = text("Request to Scheduler to run job failed", 2960);
            return;
        }
        args.p->noFailureEvent = 1;
        // Null when the job has no interactive expressions.
        args.p->filters = filters.take();
        // This setup comes before the job is started, since an event raised before the inform is
        // in place would be missed.
        if (request->outputWanted) {
            char name[201];
            // Job id plus the current time in hexadecimal keeps requests for the same job apart:
            // job 42 at time value 255 gives "Temp Rep Event 42-ff". Even the longest numbers stay
            // far below the 201 bytes.
            std::snprintf(name, sizeof name, "Temp Rep Event %ld-%llx", long(request->jobId),
                          static_cast<unsigned long long>(TimeNowAsInt64()));
            if (AudRegisterEventType(name, 0, kTemporaryClass, 0,
                                     text("Temporary event used by the reporting system", 2946), 0) != 1) {
                ModuleTrace(134, 0, TRACE_ALWAYS, "Failed to register temporary event '%s'", name);
                error = text("Failed to register temporary completion event", 2949);
                return;
            }
            // Each failing step undoes exactly what was set up before it, in reverse; a new step
            // here needs the same.
            if (AudInformOnEvent(name, kTemporaryClass) != 1) {
                ModuleTrace(135, 0, TRACE_ALWAYS, "Failed to register to be informed on temporary event");
                error = text("Failed to register to hear temporary completion event", 2948);
                AudUnRegisterEventType(name, kTemporaryClass);
                return;
            }
            // The second event covers jobs that end without producing a report; without it such a
            // request would stay pending for good.
            if (AudInformOnEvent(kJobFinished, kJobClass) != 1) {
                ModuleTrace(136, 0, TRACE_ALWAYS, "Failed to register to be informed on job completed event");
                error = text("Failed to register to hear job completion event", 2947);
                AudCancelInformOnEvent(name, kTemporaryClass);
                AudUnRegisterEventType(name, kTemporaryClass);
                return;
            }
            ModuleTrace(137, 0, TRACE_NORMAL, "Done job completion event setup OK");
            // The name is kept twice: in the arguments for the job that is to raise the event, and
            // in the context for recognising and dropping it.
            args.p->eventName = poolCopy(name);
            args.p->eventClass = poolCopy(kTemporaryClass);
            args.p->keepOutput = 1;
            args.p->runConditionAsReport = 1;
            context.p->eventName = poolCopy(name);
        }
        hv::ScopedObject<SchedRunJobNowRequestO> run(newBody<SchedRunJobNowRequestO>(
            SCHED_RUN_JOB_NOW_REQUEST_MAGIC, SCHED_RUN_JOB_NOW_REQUEST_FORMAT));
        hv::ScopedObject<MsgAddressO> scheduler;
        if (run.p == nullptr ||
            MsgCreateAddress(scheduler.out(), SysLocalMachineName(), kSchedulerProcess) != 1) {
            // No handler is installed yet, so only the event setup has to be undone, and the
            // common failure reply does the answering.
            if (context.p->eventName != nullptr)
                dropTemporaryEvent(context.p->eventName);
            error = text("Request to Scheduler to run job failed", 2960);
            return;
        }
        run.p->jobId = request->jobId;
        run.p->instructions = args.take();
        // The reply is sent long after this handler has returned, so the message needs a count of
        // its own until then.
        ObjIncRefCount(message);
        context.p->request = message;
        // A request that names no machine is taken as coming from this one, which makes the event
        // handler skip the transfer.
        context.p->machine =
            poolCopy(request->machine != nullptr && request->machine[0] != '\0' ? request->machine
                                                                                : SysLocalMachineName());
        context.p->jobId = request->jobId;
        // Reduced to 0 or 1; the reply and event code decide by it whether an event handler and a
        // temporary event exist.
        context.p->outputWanted = request->outputWanted ? 1 : 0;
        /* the handlers are in place before the scheduler can answer; the context is theirs */
        ReppRunJobContextO* pending = context.take();
        MsgWaitAddHandler(SCHED_RUN_JOB_NOW_REPLY_MSG, RepPSchedRunNowReplyHandler, pending);
        if (pending->outputWanted)
            MsgWaitAddHandler(AUD_EVENT_RAISED_MSG, RepPRunNowEventHandler, pending);
        ModuleTrace(138, 0, TRACE_NORMAL, "Send request to scheduler to run reports job %ld",
                    long(request->jobId));
        // A failed send goes through RepPSendRunJobReply, as the handlers are already installed.
        // It sets no error text, so the failure reply below is not sent a second time.
        if (MsgSendObject(scheduler.p, SCHED_RUN_JOB_NOW_REQUEST_MSG, run.p) != 1)
            RepPSendRunJobReply(pending, 0, 0, nullptr, text("Request to Scheduler to run job failed", 2960));
    }();
    // Only requests that never became pending get here with a text; cancelled is 1 if the user
    // closed or cancelled the values screen.
    if (!error.empty())
        failureReply(message, cancelled, error.c_str(), title.p);
    // Runs at the end of each request, whether it was refused or is now pending.
    PurgeOldProdJobs();
    return 0;
}

} // extern "C"
