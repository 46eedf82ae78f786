/*
 * NAME
 *      schedfilters - the filter store of the job views and the filter requests: the filter
 *      screen (1441) and its buttons (1711), delete (1442), store as default (1444), a policy
 *      screen's filter (1456) and a filter from ready components (1458)
 *
 * DESCRIPTION
 *      See schedfilters.h. The store holds one reference to each context; a context handed
 *      back in a reply is the stored one. A filter made from components or for a policy
 *      screen has one component per column of its view, in the view's column order, so that
 *      a filter is read column by column against the view's rows.
 */
#include "scheduler/schedfilters.h"

#include <string.h>

#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objmap.h"
#include "core/objwrappers.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgscreen.h"
#include "scheduler/schedfilterscreen.h"
#include "scheduler/schedgui.h"

#include "schedobj.h"

// Keeps the job views' filters in one process-wide map ordered by filter id, and answers the
// requests that build, store and delete them. A request's body is checked for its type, turned
// into a context with one component per view column, and passed to SchedFilterAddToMap, which
// gives it an id if it has none. The reply carries the stored context, so the caller learns that
// id and can name the filter in a later view request. SchedFilterFindInMap is the way back from id
// to context. Failures reach the sender as a reply without a context, since the handlers return 0
// either way.
HV_TRACE_MODULE("SCHEDFLT")

namespace {

using sched::create;

// Null until the first add creates the map. Find and delete treat null as an empty store, so they
// need no set-up call before them.
ObjMapO* gFilters = nullptr;

// Gives null for a null context and for one whose id is absent or of another type. Callers use
// that as the test for "not yet identified". The pointer reaches into the context's id object, so
// it must not be used after that id is released.
const UniqueT* idOf(const void* context) {
    auto* c = static_cast<const SchedFilterContextO*>(context);
    return c != nullptr && ObjCheckType(c->id, FILTERID_MAGIC) ? &c->id->id : nullptr;
}

// Reduces a comparison result to -1, 0 or 1, for instance -7 to -1, so that both map comparators
// give the same three values.
int32_t sign(int32_t value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

// Returns a context with an empty component list and no id chosen, or null when either object
// cannot be made. The caller owns the one reference. The last return relies on ObjRelease clearing
// the pointer it is given, as do the loops below that test context after a release.
SchedFilterContextO* newContext(int32_t view, int32_t screen) {
    auto* context = create<SchedFilterContextO>(FILTERCONTEXT_MAGIC, FILTERCONTEXT_FORMAT);
    if (context == nullptr)
        return nullptr;
    context->view = view;
    context->screen = screen;
    context->components = ListNewFromPool(FILTERCOMPONENT_MAGIC, MemGetDefaultPoolId());
    if (context->components == nullptr)
        ObjRelease(&context);
    return context;
}

// The type must be the column's valueType: the row test picks text (1), number (2) or date/time
// (3) by it, and a filter whose types differ from the view's columns is refused. The component is
// not marked active here, so it holds its column's place until a caller gives it something to
// test.
SchedFilterComponentO* newComponent(int32_t type) {
    auto* component = create<SchedFilterComponentO>(FILTERCOMPONENT_MAGIC, FILTERCOMPONENT_FORMAT);
    if (component != nullptr)
        component->type = type;
    return component;
}

/* append - the component added to the context's list (the list takes its own reference) */
bool append(SchedFilterContextO* context, SchedFilterComponentO* component) {
    // A null component counts as a failure, so callers can pass a creation result straight in and
    // check once.
    return component != nullptr && ListAddLastItem(context->components, component) == 1;
}

/* columnsOf - the view's columns (one reference), or null */
ListO* columnsOf(int32_t view) {
    ListO* columns = nullptr;
    return SchedGuiGetViewColumns(&columns, nullptr, view) == 1 ? columns : nullptr;
}

const char* textOf(void* value) {
    return ObjCheckType(value, OBJ_STRING_MAGIC) ? static_cast<ObjStringO*>(value)->text : nullptr;
}

// A null list and an empty one both mean that the request does not restrict that column.
bool filled(ListO* list) {
    return list != nullptr && list->count > 0;
}

// The -1 for a missing or non-integer item is also what the range test reads as an open bound:
// start -1 becomes 0, and end -1 becomes the tested value itself.
int32_t integerAt(ListNodeO* node) {
    return node != nullptr && ObjCheckType(node->item, OBJ_INTEGER_MAGIC)
               ? static_cast<ObjIntegerO*>(node->item)->value
               : -1;
}

/* reply - the answer, with the body or none */
void reply(MsgMessageO* message, int32_t type, void* body) {
    MsgSendReply(message, type, body);
}

/* policyComponent - the component of one column of a policy screen's view */
SchedFilterComponentO* policyComponent(const GuiSchedColumnO* column, const SchedPolicyFilterO* request) {
    // The component is returned even when nothing in the request applies to the column, because
    // the filter needs an entry there to stay in step with the columns. Null means only that it
    // could not be created.
    SchedFilterComponentO* component = newComponent(column->valueType);
    if (component == nullptr || column->heading == nullptr)
        return component;
    const char* heading = column->heading;
    struct Named {
        const char* text;
        int32_t id;
        ListO* values;
    };
    // Headings are compared exactly, case included, with the localized text, so these names and
    // message ids have to give the same strings as the view's column headings.
    const Named named[] = {{"Policy", 3282, request->policies},
                           {"Job Title", 3283, request->titles},
                           {"Id", 3284, request->ids},
                           {"Client", 3285, request->clients}};
    for (const Named& n : named) {
        if (strcmp(heading, LocaleGetStaticString(n.text, n.id)) != 0 || !filled(n.values))
            continue;
        // The id list is picked out by its pointer, as the one entry that becomes a range instead
        // of a list of patterns.
        if (n.values == request->ids) {
            if (column->valueType != 2)
                continue;
            // Only the first and last ids count, so the list has to run from lowest to highest.
            // Ids 12, 15, 19 give the range 12 to 19, which also lets 13 through.
            component->start = ObjIntegerNew(integerAt(n.values->first));
            component->end = ObjIntegerNew(integerAt(n.values->last));
            ModuleTrace(20, 0, TRACE_NORMAL, "Add filter for job ids %ld - %ld",
                        long(integerAt(n.values->first)), long(integerAt(n.values->last)));
        } else {
            if (column->valueType != 1)
                continue;
            // The list is shared with the request, not copied, so the component takes its own
            // reference. A row passes when at least one of the patterns matches.
            ObjIncRefCount(n.values);
            component->texts = n.values;
        }
        // Reached only when the heading, the values and the column type all fit. A heading match
        // with the wrong type leaves the component inactive, and the row test skips it.
        component->active = 1;
        break;
    }
    return component;
}

/* componentFor - the request's ready component for the column (one reference), or null */
SchedFilterComponentO* componentFor(const GuiSchedColumnO* column, ListO* entries) {
    for (ListNodeO* n = entries != nullptr ? entries->first : nullptr; n != nullptr; n = n->next) {
        auto* entry = static_cast<SchedFilterCompColumnO*>(n->item);
        if (!ObjCheckType(entry, FILTERCOMPCOLUMN_MAGIC)) {
            ModuleTrace(30, 0, TRACE_NORMAL, "Expecting FilterCompColumnNameO, got something else");
            continue;
        }
        const char* name = textOf(entry->name);
        // The name must equal the heading exactly. An unusable entry is passed over and the search
        // goes on, so with duplicate names the first entry of the right type wins.
        if (name == nullptr || column->heading == nullptr || strcmp(name, column->heading) != 0 ||
            !ObjCheckType(entry->component, FILTERCOMPONENT_MAGIC))
            continue;
        if (entry->component->type != column->valueType) {
            ModuleTrace(31, 0, TRACE_NORMAL, "Column names match but types don't");
            continue;
        }
        // This marks the request's own component, which the new filter then shares. The added
        // reference belongs to the caller, who releases it once the list has taken its own.
        entry->component->active = 1;
        ObjIncRefCount(entry->component);
        return entry->component;
    }
    return nullptr;
}

/* fromComponents - the new context of the request's view from its ready components */
SchedFilterContextO* fromComponents(SchedFilterContextO* request) {
    ListO* columns = columnsOf(request->view);
    if (columns == nullptr) {
        ModuleTrace(32, 0, TRACE_ALWAYS, "Failed to get columns for view %ld", long(request->view));
        return nullptr;
    }
    // The request's id is not carried over, so storing the result allocates a new id instead of
    // updating an earlier filter.
    SchedFilterContextO* context = newContext(request->view, request->screen);
    if (context == nullptr)
        ModuleTrace(33, 0, TRACE_ALWAYS, "Object creation failed");
    for (ListNodeO* n = columns->first; n != nullptr && context != nullptr; n = n->next) {
        auto* column = static_cast<GuiSchedColumnO*>(n->item);
        if (!ObjCheckType(column, GUI_SCHED_COLUMN_MAGIC))
            continue;
        // A column the request does not name gets an inactive placeholder. With four columns and a
        // component for the third only, the context has four components with just the third
        // active, which satisfies the count and type checks made when a view looks the filter up.
        SchedFilterComponentO* component = componentFor(column, request->components);
        if (component == nullptr)
            component = newComponent(column->valueType);
        if (!append(context, component))
            ObjRelease(&context);
        // The list holds its own reference by now, so this drops the local one. It is needed after
        // a failed append too.
        ObjRelease(&component);
    }
    ObjRelease(&columns);
    return context;
}

/* screenReply - a new answer to the filter screen: set or not, the context or none */
SchedJobFilterScreenInfoReplyO* screenReply(int32_t set, SchedFilterContextO* context) {
    auto* answer = create<SchedJobFilterScreenInfoReplyO>(SCHED_JOB_FILTER_SCREEN_INFO_REPLY_MAGIC,
                                                          SCHED_JOB_FILTER_SCREEN_INFO_REPLY_FORMAT);
    if (answer == nullptr)
        return nullptr;
    // The context is attached only if its count could be raised, so the answer never holds a
    // reference it did not take.
    answer->set = set;
    if (context != nullptr && ObjIncRefCount(context) == 1)
        answer->context = context;
    return answer;
}

/* pressed - the button of the returned screen acted on; the reply filled for OK and Reset */
void pressed(SchedFilterContextO* context, int32_t button, SchedJobFilterScreenInfoReplyO* answer) {
    // The button ids are read from the context itself. Cancel, an unknown button and an OK whose
    // store fails all return early, leaving the answer at set 0 with no context.
    if (button == context->okId) {
        ModuleTrace(40, 0, TRACE_NORMAL, "Adding filter to filter map");
        if (SchedFilterAddToMap(context) != 1)
            return;
    } else if (button == context->cancelId) {
        ModuleTrace(41, 0, TRACE_NORMAL, "Filter cancel button");
        return;
    } else if (button == context->resetId) {
        ModuleTrace(42, 0, TRACE_NORMAL, "Filter reset button");
        if (idOf(context) != nullptr) {
            // The map entry must go before the id is released, because the id is the key it is
            // found by. Without an id the context counts as new, so a later add allocates another
            // one.
            SchedFilterDeleteFromMap(context->id);
            ObjRelease(&context->id);
        }
    } else {
        ModuleTrace(43, 0, TRACE_NORMAL, "Unknown filter button, do nothing");
        return;
    }
    // Reached after a stored OK or a Reset. The old context is released before the field is
    // overwritten, and the new one gets a reference of its own for the answer.
    answer->set = 1;
    ObjRelease(&answer->context);
    ObjIncRefCount(context);
    answer->context = context;
}

} // namespace

extern "C" {

int32_t SchedFilterCompareContexts(const void* a, const void* b) {
    const UniqueT* x = idOf(a);
    const UniqueT* y = idOf(b);
    // Contexts without an id sort before those with one and equal each other, which keeps the
    // order total.
    if (x == nullptr || y == nullptr)
        return x == y ? 0 : x == nullptr ? -1 : 1;
    return sign(UniqueCompare(x, y));
}

// The key is the bare UniqueT, not the id object around it, so callers pass the address of its id
// field. The order has to agree with SchedFilterCompareContexts, or lookups would miss entries
// placed by the other comparator.
int32_t SchedFilterCompareKey(const void* key, const void* context) {
    const UniqueT* y = idOf(context);
    if (key == nullptr || y == nullptr)
        return key == y ? 0 : key == nullptr ? -1 : 1;
    return sign(UniqueCompare(static_cast<const UniqueT*>(key), y));
}

int32_t SchedFilterAddToMap(void* object) {
    auto* context = static_cast<SchedFilterContextO*>(object);
    if (!ObjCheckType(context, FILTERCONTEXT_MAGIC))
        return 0;
    // Creation is tried again on each add while the map is null. A failure does not return here;
    // the null test before ObjMapUpdate turns it into a 0 result.
    if (gFilters == nullptr &&
        ObjMapCreateInternal(&gFilters, FILTERCONTEXT_MAGIC, 100, SchedFilterCompareContexts,
                             SchedFilterCompareKey, nullptr) != 1) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create filter map, filtering will be disabled");
        gFilters = nullptr;
    }
    // The id must be settled before the map sees the context, since entries are ordered by it. A
    // context that brings an id keeps it; otherwise the new id is written into the caller's
    // object, which is how replies come to carry it.
    if (idOf(context) != nullptr) {
        ModuleTrace(2, 0, TRACE_NORMAL, "Updating filter on Id %s", UniqueToString(idOf(context)));
    } else {
        ObjRelease(&context->id);
        context->id = create<SchedFilterIdO>(FILTERID_MAGIC, FILTERID_FORMAT);
        if (context->id == nullptr || UniqueCreate(&context->id->id) != 1) {
            ObjRelease(&context->id);
            ModuleTrace(3, 0, TRACE_ALWAYS,
                        "Unable to create unique filter identifier, this filter is cancelled");
            return 0;
        }
        ModuleTrace(4, 0, TRACE_NORMAL, "allocated new filter id is %s", UniqueToString(idOf(context)));
    }
    if (gFilters == nullptr || ObjMapUpdate(gFilters, context) != 1) {
        ModuleTrace(5, 0, TRACE_ALWAYS, "Failed to enter filter in map, filter cancelled");
        return 0;
    }
    ModuleTrace(6, 0, TRACE_NORMAL, "Inserted filter into filter map");
    return 1;
}

int32_t SchedFilterDeleteFromMap(void* filterId) {
    auto* id = static_cast<SchedFilterIdO*>(filterId);
    if (!ObjCheckType(id, FILTERID_MAGIC))
        return 0;
    ModuleTrace(7, 0, TRACE_NORMAL, "Deleting filter id %s.", UniqueToString(&id->id));
    // Returns 1 only when the map reports a deletion; a store not yet created gives 0.
    return gFilters != nullptr && ObjMapDelete(gFilters, &id->id) == 1 ? 1 : 0;
}

int32_t SchedFilterFindInMap(void** out, void* filterId) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    auto* id = static_cast<SchedFilterIdO*>(filterId);
    if (gFilters == nullptr || !ObjCheckType(id, FILTERID_MAGIC))
        return 0;
    // Success requires a non-null result as well. The view lookup releases what it gets here when
    // the filter does not fit, so the result is handled as a reference owned by the caller.
    return ObjMapFind(out, gFilters, &id->id) == 1 && *out != nullptr ? 1 : 0;
}

/* SchedDeleteJobFilters - SCHED_DELETE_JOB_FILTERS_REQUEST_MSG: the named filters forgotten */
int32_t SchedDeleteJobFilters(MsgMessageO* message, void*) {
    auto* request = static_cast<SchedJobFilterDeletesInfoO*>(message->body);
    if (!ObjCheckType(request, SCHED_JOB_FILTER_DELETES_INFO_MAGIC)) {
        ModuleTrace(10, 0, TRACE_ALWAYS, "Got a SCHED_JOB_FILTER_DELETES_INFO message but cannot get object");
    } else {
        // Each id is tried on its own, and a failed one does not stop the rest. Failures are only
        // traced: the reply has no body whatever happened.
        for (ListNodeO* n = request->ids != nullptr ? request->ids->first : nullptr; n != nullptr;
             n = n->next) {
            auto* id = static_cast<SchedFilterIdO*>(n->item);
            ModuleTrace(11, 0, TRACE_NORMAL, "Attempting to delete filter id %s",
                        ObjCheckType(id, FILTERID_MAGIC) ? UniqueToString(&id->id) : "(invalid)");
            if (SchedFilterDeleteFromMap(id) == 1)
                ModuleTrace(12, 0, TRACE_NORMAL, "Deletion succeeded");
            else
                ModuleTrace(13, 0, TRACE_NORMAL, "Deletion failed");
        }
    }
    reply(message, SCHED_DELETE_JOB_FILTERS_REPLY_MSG, nullptr);
    return 0;
}

/* SchedSetDefaultJobFilter - SCHED_SET_DEFAULT_JOB_FILTER_REQUEST_MSG: the context stored */
int32_t SchedSetDefaultJobFilter(MsgMessageO* message, void*) {
    auto* context = static_cast<SchedFilterContextO*>(message->body);
    if (!ObjCheckType(context, FILTERCONTEXT_MAGIC)) {
        ModuleTrace(14, 0, TRACE_ALWAYS, "Unable to get default filter description from message");
        reply(message, SCHED_SET_DEFAULT_JOB_FILTER_REPLY_MSG, nullptr);
        return 0;
    }
    ModuleTrace(15, 0, TRACE_NORMAL, "Setting default filter");
    ModuleTrace(16, 0, TRACE_NORMAL, "Adding filter to filter map");
    // The message's own context is what goes into the store, so the reply returns the same object,
    // now with its id. A null body tells the sender that storing failed.
    bool stored = SchedFilterAddToMap(context) == 1;
    reply(message, SCHED_SET_DEFAULT_JOB_FILTER_REPLY_MSG, stored ? context : nullptr);
    return 0;
}

/* SchedPolicyFilterJobList - SCHED_APPLY_POLICY_FILTER_REQUEST_MSG: a policy screen's filter */
int32_t SchedPolicyFilterJobList(MsgMessageO* message, void*) {
    auto* request = static_cast<SchedPolicyFilterO*>(message->body);
    if (!ObjCheckType(request, SCHED_POLICY_FILTER_MAGIC)) {
        reply(message, SCHED_APPLY_POLICY_FILTER_REPLY_MSG, nullptr);
        return 0;
    }
    ModuleTrace(21, 0, TRACE_NORMAL, "SchedPolicyFilterJobList building policy screen filter");
    SchedFilterContextO* context = newContext(request->view, request->screen);
    if (context != nullptr && ObjCheckType(request->existing, FILTERID_MAGIC)) {
        ModuleTrace(22, 0, TRACE_NORMAL, "Gui has existing policy filter");
        // Reusing the GUI's id makes the add below update that filter under the same id. The id
        // object is shared, hence the extra reference.
        ObjIncRefCount(request->existing);
        context->id = request->existing;
    } else {
        ModuleTrace(23, 0, TRACE_NORMAL, "No existing filter");
    }
    ListO* columns = context != nullptr ? columnsOf(request->view) : nullptr;
    // Also true when the context could not be created, so one branch covers both failures and the
    // rest runs only with both present.
    if (columns == nullptr) {
        ModuleTrace(24, 0, TRACE_ALWAYS, "Failed to get column list for policy screen view");
        ObjRelease(&context);
    }
    for (ListNodeO* n = columns != nullptr ? columns->first : nullptr; n != nullptr && context != nullptr;
         n = n->next) {
        auto* column = static_cast<GuiSchedColumnO*>(n->item);
        SchedFilterComponentO* component =
            ObjCheckType(column, GUI_SCHED_COLUMN_MAGIC) ? policyComponent(column, request) : nullptr;
        // An item that is not a column, or a component that cannot be made, gives up the whole
        // filter. Leaving a gap would shift every later component onto the wrong column.
        if (!append(context, component))
            ObjRelease(&context);
        ObjRelease(&component);
    }
    ObjRelease(&columns);
    if (context != nullptr) {
        ModuleTrace(25, 0, TRACE_NORMAL, "Add filter (%ld items) to filter map",
                    long(context->components->count));
        if (SchedFilterAddToMap(context) != 1) {
            ModuleTrace(26, 0, TRACE_ALWAYS, "Failed to add filter to filter map");
            ObjRelease(&context);
        }
    }
    // The context is null here after any failure above. The local reference is released only after
    // the reply; a stored filter lives on through the map's reference.
    reply(message, SCHED_APPLY_POLICY_FILTER_REPLY_MSG, context);
    ObjRelease(&context);
    return 0;
}

/* SchedFilterFromComponents - SCHED_FILTER_FROM_COMPONENTS_REQUEST_MSG: a new filter */
int32_t SchedFilterFromComponents(MsgMessageO* message, void*) {
    auto* request = static_cast<SchedFilterContextO*>(message->body);
    SchedFilterContextO* context = nullptr;
    if (!ObjCheckType(request, FILTERCONTEXT_MAGIC)) {
        ModuleTrace(34, 0, TRACE_ALWAYS, "Unable to get filter context from message");
    } else {
        ModuleTrace(35, 0, TRACE_NORMAL, "Creating filter from filter components");
        context = fromComponents(request);
        // The release in the other branch also covers a context that was built but not stored, so
        // the sender never receives a filter that cannot be found by id.
        if (context != nullptr && SchedFilterAddToMap(context) == 1)
            ModuleTrace(36, 0, TRACE_NORMAL, "Filter added to filter map with id %s",
                        UniqueToString(idOf(context)));
        else
            ObjRelease(&context);
    }
    if (context == nullptr)
        ModuleTrace(37, 0, TRACE_ALWAYS, "Creating filter from components failed");
    reply(message, SCHED_FILTER_FROM_COMPONENTS_REPLY_MSG, context);
    ObjRelease(&context);
    return 0;
}

/* SchedJobFilterScreenInfo - SCHED_JOB_FILTER_SCREEN_INFO_MSG: the filter screen of a view */
int32_t SchedJobFilterScreenInfo(MsgMessageO* message, void*) {
    auto* request = static_cast<SchedJobFilterScreenInfoO*>(message->body);
    PlgScreenO* screen = nullptr;
    if (!ObjCheckType(request, SCHED_JOB_FILTER_SCREEN_INFO_MAGIC)) {
        ModuleTrace(44, 0, TRACE_ALWAYS, "cant get filter request");
    } else {
        ModuleTrace(45, 0, TRACE_NORMAL,
                    "got plugin screen message, creating plugin screen for view %ld, screen %ld",
                    long(request->view), long(request->screen));
        SchedFilterBuildScreen(&screen, request);
    }
    // The screen pointer alone decides the outcome, so a wrong request type and a failed build
    // both end in the answer with set 0.
    if (screen != nullptr) {
        ModuleTrace(46, 0, TRACE_NORMAL, "Sending job filter plugin screen for view %ld",
                    long(request->view));
        reply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen);
        ObjRelease(&screen);
        return 0;
    }
    ModuleTrace(47, 0, TRACE_NORMAL, "Send 'failed to edit filter' reply");
    SchedJobFilterScreenInfoReplyO* answer = screenReply(0, nullptr);
    reply(message, SCHED_JOB_FILTER_SCREEN_INFO_REPLY_MSG, answer);
    ObjRelease(&answer);
    return 0;
}

/* SchedFilterScreenCallback - PLUGIN_SCREEN_CALLBACK_MSG: a button of the filter screen */
int32_t SchedFilterScreenCallback(MsgMessageO* message, void*) {
    // Prepared first as "not set", so each path that does not reach the end of pressed sends that
    // answer unchanged.
    SchedJobFilterScreenInfoReplyO* answer = screenReply(0, nullptr);
    ModuleTrace(48, 0, TRACE_NORMAL, "Got filter plugin screen callback");
    auto* callback = static_cast<PluginScreenCallbackO*>(message->body);
    bool closed = false;
    if (!ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        ModuleTrace(49, 0, TRACE_ALWAYS, "can't get filter screen plugin callback object");
    } else if (callback->closed) {
        closed = true;
    } else {
        ModuleTrace(50, 0, TRACE_NORMAL, "Got callback message for callback id %ld", long(callback->id));
        // The screen's values are read back before any button is acted on, because OK stores the
        // context attached to the tree. If the reading fails, no button takes effect.
        if (SchedFilterFromScreen(callback->tree) == 1 && answer != nullptr)
            pressed(static_cast<SchedFilterContextO*>(PlgGetScreenTreeUserData(callback->tree)), callback->id,
                    answer);
    }
    // One callback can get two replies: the first closes the screen but keeps the connection, so
    // the result can follow on it. If the screen is already closed, only the result is sent.
    if (!closed)
        reply(message, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
    reply(message, SCHED_JOB_FILTER_SCREEN_INFO_REPLY_MSG, answer);
    ObjRelease(&answer);
    return 0;
}

} /* extern "C" */
