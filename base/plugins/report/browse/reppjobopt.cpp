/*
 * NAME
 *      reppjobopt - report job options and completion events for the GUI's job editor
 *
 * DESCRIPTION
 *      The two definition arrays differ only in the default of "runascondition". The
 *      default of "keepfilteredout" is reports.cfg [reports] "DefaultKeepFilteredRecords";
 *      without that key it is FALSE, so that a missing key still gives a job its screen.
 */
#include "reppjobopt.h"

#include <string>

#include "auditor/audevent.h"
#include "core/cfg.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgaud.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"
#include "reppexprscr.h"
#include "reppoptscr.h"
#include "reppshared.h"
#include "reports/repfiltcomp.h"
#include "reports/repparams.h"
#include "reports/repvalues.h"

// Serves the GUI's job editor in three steps: it builds the options screen of a report job,
// refreshes the event choices of screens the GUI sends back, and registers the chosen events
// before the job is submitted. What ties the steps together is the user tags put on the screen
// items, since later requests carry whole screens and values are found in them by tag. Event names
// come from the auditor and go back to it under one event class. Editing a filter component is
// separate and takes two calls: the handler shows an expression screen, and its callback answers
// the original request once that screen is accepted or ended.
HV_TRACE_MODULE("REPPBRWS")

namespace {

// Used both to ask the auditor for events and to register them, so an event registered at
// submission is among those offered the next time. Changing it in one place alone would break
// that.
constexpr char kClass[] = "Report Job";
// User tags of the screen items. The builder attaches them, and the refresh and the pre-submit
// check look items up by them in screens returned by the GUI, so a tag must mean the same item in
// all three.
enum { kSuccess = 36, kFail = 37, kCondition = 38, kKeep = 39, kAllMust = 40, kAsCondition = 41 };

// The entry of type 0 with no name ends the array, because RepParamArrayToList is given no count.
// The parameter names must match those looked up in RepPBuildJobOptionsScreen, which refuses to
// build when one of the six is missing.
#define HV_JOB_PARAMS(condition)                                                                             \
    {                                                                                                        \
        {REP_TYPE_STRING, "successevent", "", 0, 0, " ", nullptr},                                           \
            {REP_TYPE_STRING, "failevent", "", 0, 0, " ", nullptr},                                          \
            {REP_TYPE_STRING, "conditionmetevent", "", 0, 0, " ", nullptr},                                  \
            {REP_TYPE_BOOLEAN, "keepfilteredout", "", 0, 0, "FALSE", nullptr},                               \
            {REP_TYPE_BOOLEAN, "allmustfail", "", 0, 0, "FALSE", nullptr},                                   \
            {REP_TYPE_BOOLEAN, "runascondition", "", 0, 0, condition, nullptr}, {                            \
            0, nullptr, "", 0, 0, nullptr, nullptr                                                           \
        }                                                                                                    \
    }

const RepParamDefT kJobParams[] = HV_JOB_PARAMS("FALSE");
const RepParamDefT kConditionParams[] = HV_JOB_PARAMS("TRUE");

// Callers pass the result straight on or copy it into a string, and none of them frees it.
const char* text(const char* fallback, int32_t id) {
    return LocaleGetStaticString(fallback, id);
}

/* eventList - the auditor's events of class "Report Job" (a new list), or null */
ListO* eventList(const char* noReply, const char* failed) {
    // Asks the auditor and waits for its answer. A null result means that the request could not be
    // made or was refused, which callers must keep apart from an empty list.
    hv::ScopedObject<AudGetEventListRequestO> ask;
    hv::ScopedObject<AudGetEventListResponseO> answer;
    MsgAddressO* auditor = MsgAuditorAddress();
    if (ObjCreate(ask.out(), AudGetEventListRequestO, AUD_GET_EVENT_LIST_REQUEST_MAGIC,
                  AUD_GET_EVENT_LIST_REQUEST_FORMAT, MemGetDefaultPoolId()) != 1 ||
        auditor == nullptr)
        return nullptr;
    ask.p->eventClass = StrDuplicateIntoPool(kClass, MemGetDefaultPoolId());
    // The exchange blocks until it ends. The first caller text is traced when no usable answer
    // came, the second when the auditor answered without success or without a list.
    if (MsgWaitInterchange(answer.out(), auditor, AUD_GET_EVENT_LIST_REQUEST_MSG, ask.p,
                           AUD_GET_EVENT_LIST_RESPONSE_MSG, AUD_GET_EVENT_LIST_RESPONSE_MAGIC) != 1 ||
        answer.p == nullptr) {
        ModuleTrace(600, 0, TRACE_ALWAYS, "%s", noReply);
        return nullptr;
    }
    if (answer.p->success != 1 || !ObjCheckType(answer.p->list, LIST_MAGIC)) {
        ModuleTrace(601, 0, TRACE_ALWAYS, "%s", failed);
        return nullptr;
    }
    // The list belongs to the answer, which is released on return. The extra reference keeps the
    // list alive and is the one the caller has to release.
    ObjIncRefCount(answer.p->list);
    return static_cast<ListO*>(answer.p->list);
}

// Attaches the top of an item to the previous item at offset 7. A previous id of 0 or less means
// there is nothing to attach to; that counts as success and sets no position.
bool below(PlgScreenO* screen, int32_t id, int32_t previous) {
    if (previous <= 0)
        return true;
    PositionO* position = nullptr;
    if (PlgCreatePosition(&position, screen, id) != 1)
        return false;
    const bool ok = PlgSetPosition(position, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, previous, 7) == 1;
    ObjRelease(&position);
    return ok;
}

// Puts an item next to the one named by left, on the same row. The row comes out right when above
// is the item that left itself hangs below, because both then use the same top attachment and the
// same offset 7.
bool beside(PlgScreenO* screen, int32_t id, int32_t left, int32_t above) {
    PositionO* position = nullptr;
    if (PlgCreatePosition(&position, screen, id) != 1)
        return false;
    const bool ok = PlgSetPosition(position, PLG_SIDE_LEFT, PLG_ATTACH_ITEM, 0, left, 7) == 1 &&
                    PlgSetPosition(position, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, above, 7) == 1;
    ObjRelease(&position);
    return ok;
}

// A missing value or one that is not a boolean reads as false, so the check box starts clear
// instead of the screen failing.
bool flagOf(RepParamInstanceO* instance) {
    return ObjCheckType(instance->value, OBJ_BOOLEAN_MAGIC) &&
           static_cast<ObjBooleanO*>(instance->value)->value;
}

// Gives a new message body owned by the caller, or null. Handlers leave success untouched when
// they refuse a request, so they count on a new body starting with it at 0.
template <typename T> T* newBody(uint32_t magic, const char* format) {
    T* body = nullptr;
    return ObjCreate(&body, T, magic, format, MemGetDefaultPoolId()) == 1 ? body : nullptr;
}

/* valueText - the text of a screen value read by tag from a list of screens */
bool valueText(std::string& out, ListO* screens, int32_t tag) {
    // False means the value was not found or is not a string. A string object without text gives
    // an empty result and true, which lets a job with no event chosen pass as valid.
    hv::ScopedObject<void> value;
    if (PlgGetValueByTagFromList(value.out(), screens, tag) != 1 || value.p == nullptr)
        return false;
    if (!ObjCheckType(value.p, OBJ_STRING_MAGIC))
        return false;
    const char* typed = ObjGetString(value.p);
    out = typed != nullptr ? typed : "";
    return true;
}

} // namespace

extern "C" {

/* RepPRegisterEvent - one event type of the class; an empty name is no event */
int32_t RepPRegisterEvent(const char* name, const char* eventClass, const char* description) {
    // Counts as success, so a job may leave any of its three events blank: with a success event of
    // "Done" and the other two empty, one event is registered and the check still passes.
    if (name == nullptr || name[0] == '\0') {
        ModuleTrace(610, 0, TRACE_NORMAL, "Dont register empty event name");
        return 1;
    }
    const int32_t result = AudRegisterEventType(name, 0, eventClass, 0, description, 0);
    if (result == 1) {
        ModuleTrace(611, 0, TRACE_NORMAL, "Registered new event '%s'", name);
        return 1;
    }
    // Result 3 is the auditor's answer for an event that exists already. Treating it like a new
    // registration lets the same job, or another job using the same event, be submitted again.
    if (result == 3) {
        ModuleTrace(612, 0, TRACE_NORMAL, "Event '%s' allready registered", name);
        return 1;
    }
    ModuleTrace(613, 0, TRACE_ALWAYS, "Failed to register event '%s'", name);
    return 0;
}

/* RepPBuildJobOptionsScreen - the job options screen with the events offered */
int32_t RepPBuildJobOptionsScreen(PlgScreenO** out, ListO* events, ListO* instances) {
    // The scoped screen is dropped on each early return, and the caller's pointer is written only
    // after the last item and action succeeded, so a half-built screen never gets out.
    hv::ScopedObject<PlgScreenO> screen;
    if (PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY) != 1 ||
        PlgSetScreenTitle(screen.p, text("Options", 2875)) != 1)
        return 0;
    PlgScreenO* s = screen.p;
    // RepPUpdateJobOptions reads this kind back and skips screens without it, so a screen left
    // unmarked would never have its events refreshed.
    RepPSetOptionsScreenKind(s, REPP_OPTS_SCREEN_JOB);
    const char* names[] = {"successevent",    "failevent",   "conditionmetevent",
                           "keepfilteredout", "allmustfail", "runascondition"};
    // Filled in the order of the names array, and the code below relies on those positions: 3 is
    // the keep flag, 4 the all-must-fail flag and 5 the run-as-condition flag. Reordering the
    // names means changing the indexes too.
    hv::ScopedObject<RepParamInstanceO> found[6];
    for (int i = 0; i < 6; i++)
        if (RepFindParamInstanceInList(found[i].out(), instances, names[i]) != 1) {
            ModuleTrace(620, 0, TRACE_ALWAYS, "Cannot get values for all condition check job parameters");
            return 0;
        }
    const bool asCondition = flagOf(found[5].p);
    int32_t run = -1, keep = -1, all = -1, success = -1, fail = -1, condition = -1;
    // The order of this chain matters: each item is attached below the one before it and needs
    // that item's id. From top to bottom it gives run, keep, all, success, fail and condition, and
    // the first failure stops the rest.
    bool ok = PlgCreateSelectionItem(s, &run, 0, text("Run as condition check", 2876), asCondition) == 1 &&
              PlgAddUserTag(s, run, kAsCondition) == 1 &&
              PlgCreateSelectionItem(s, &keep, 0, text("Keep filtered out records", 2877),
                                     flagOf(found[3].p)) == 1 &&
              PlgAddUserTag(s, keep, kKeep) == 1 && below(s, keep, run) &&
              PlgCreateSelectionItem(s, &all, 0,
                                     text("Conditions of all components must be met to raise an event", 2878),
                                     flagOf(found[4].p)) == 1 &&
              PlgAddUserTag(s, all, kAllMust) == 1 && below(s, all, keep) &&
              PlgCreateComboBox(s, &success, 0, 0, 1, 40) == 1 && PlgAddUserTag(s, success, kSuccess) == 1 &&
              below(s, success, all) && PlgCreateComboBox(s, &fail, 0, 0, 1, 40) == 1 &&
              PlgAddUserTag(s, fail, kFail) == 1 && below(s, fail, success) &&
              PlgCreateComboBox(s, &condition, 0, 0, 1, 40) == 1 &&
              PlgAddUserTag(s, condition, kCondition) == 1 && below(s, condition, fail);
    if (!ok)
        return 0;
    // Sets the starting state to match the run check box. An ordinary job has run clear, so the
    // all-must-fail box and the condition event are disabled and the success event is open; a
    // condition check has it the other way round. The failure event stays enabled in both.
    if (!asCondition) {
        PlgDisableScreenItem(s, all);
        PlgDisableScreenItem(s, condition);
    } else {
        PlgDisableScreenItem(s, success);
    }
    // A null or empty event list adds no entries, and the three combos are still shown.
    for (ListNodeO* n = ObjCheckType(events, LIST_MAGIC) ? events->first : nullptr; n != nullptr;
         n = n->next) {
        const char* name = hv::orNull(static_cast<AudEventInfoO*>(n->item)->name);
        // Every event is offered in all three combos, because the auditor's list does not say
        // which outcome an event was registered for.
        for (int32_t combo : {success, fail, condition}) {
            int32_t entry = -1;
            PlgCreateComboItem(s, &entry, combo, name);
        }
    }
    int32_t l1 = -1, l2 = -1, l3 = -1;
    // Labels come last because they attach to combos that must exist first. The first one, for
    // example, is set beside success and below all, which is the item success hangs below, so
    // label and combo share a row. The actions tie the run box to the same three items whose
    // starting state was set above, with one code for the pair and another for success.
    ok = PlgCreateLabel(s, &l1, 0, text("Event to raise on report completion", 2879)) == 1 &&
         beside(s, l1, success, all) &&
         PlgCreateLabel(s, &l2, 0, text("Event to raise on job failure", 2880)) == 1 &&
         beside(s, l2, fail, success) &&
         PlgCreateLabel(s, &l3, 0, text("Event to raise if condition is met", 2881)) == 1 &&
         beside(s, l3, condition, fail) && PlgAddAction(s, run, all, 3) == 1 &&
         PlgAddAction(s, run, condition, 3) == 1 && PlgAddAction(s, run, success, 4) == 1;
    if (!ok)
        return 0;
    *out = screen.take();
    return 1;
}

/* RepPJobOptionsScreensWithEvents - the job options screen with the auditor's events */
int32_t RepPJobOptionsScreensWithEvents(ListO** screens, ListO* instances) {
    hv::ScopedObject<ListO> events(
        eventList("Failed to get event list reply msg", "Failed to get event list from Auditor"));
    // Only a null list stops the screen. An auditor with no events of the class yet still gives a
    // screen, with nothing to choose in its combos.
    if (events.p == nullptr)
        return 0;
    hv::ScopedObject<PlgScreenO> screen;
    if (RepPBuildJobOptionsScreen(screen.out(), events.p, instances) != 1) {
        ModuleTrace(630, 0, TRACE_ALWAYS, "Failed when reporting job options plugin screens");
        return 0;
    }
    *screens = ListNewFromPool(PLG_SCREEN_MAGIC, MemGetDefaultPoolId());
    ListAddFirstItem(*screens, screen.p);
    return 1;
}

/* RepPMakeJobOptionsScreens - the job options screens with default values */
int32_t RepPMakeJobOptionsScreens(ListO** screens, int32_t condition) {
    // Turns the definitions into parameter instances with their defaults, overrides one of them
    // from the configuration, and hands them to the screen builder, which takes its check box
    // states from them.
    hv::ScopedObject<ListO> params, instances;
    // Exactly 1 selects the condition check defaults, so the screen opens with the run box ticked;
    // any other value gives an ordinary report job.
    if (RepParamArrayToList(params.out(), condition == 1 ? kConditionParams : kJobParams) != 1) {
        ModuleTrace(640, 0, TRACE_ALWAYS, "Failed to convert params to list");
        return 0;
    }
    if (RepCreateDefaultParamInstances(instances.out(), params.p) != 1)
        return 0;
    hv::PoolString keep;
    CfgGetString(keep.out(), "reports.cfg", "reports", "DefaultKeepFilteredRecords", "");
    hv::ScopedObject<RepParamInstanceO> keepInstance;
    void* value = nullptr;
    // The default is replaced only when the key has text, the text encodes as a boolean and the
    // parameter is found. With TRUE configured, the keep box opens ticked; text that cannot be
    // encoded leaves the built-in default in place.
    if (keep.p != nullptr && keep.p[0] != '\0' && RepEncodeData(&value, keep.p, REP_TYPE_BOOLEAN) == 1 &&
        RepFindParamInstanceInList(keepInstance.out(), instances.p, "keepfilteredout") == 1) {
        // The old default is released before its pointer is overwritten. The instance then takes
        // over the reference to the encoded value, which is why this branch does not release it.
        ObjRelease(&keepInstance.p->value);
        keepInstance.p->value = value;
    } else {
        // Needed for the case where the text was encoded but the parameter was not found, since
        // nothing else holds the value then.
        ObjRelease(&value);
    }
    const int32_t built = RepPJobOptionsScreensWithEvents(screens, instances.p);
    ModuleTrace(641, 0, TRACE_NORMAL,
                built ? "Built job options screens OK" : "Failed to build option screens");
    return built;
}

/* RepPUpdateEventsCombo - the event combo's entries again, keeping a chosen name the auditor lost */
void RepPUpdateEventsCombo(PlgScreenO* screen, int32_t tag, ListO* events) {
    // The selection is read before the entries are replaced, because it has to be handed back
    // along with the new list. If the item is missing or its value is not a string, the selection
    // counts as empty.
    hv::ScopedObject<void> value;
    ScreenItemO* item = PlgGetScreenItemFromUserTag(screen, tag);
    std::string selected;
    if (item != nullptr && PlgGetScreenItemValueTheRevenge(value.out(), item, screen, 1) == 1 &&
        ObjCheckType(value.p, OBJ_STRING_MAGIC))
        selected = hv::orNull(ObjGetString(value.p));
    hv::ScopedObject<ListO> names(ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId()));
    bool listed = false;
    for (ListNodeO* n = ObjCheckType(events, LIST_MAGIC) ? events->first : nullptr; n != nullptr;
         n = n->next) {
        const char* name = hv::orNull(static_cast<AudEventInfoO*>(n->item)->name);
        // Case is ignored, so a chosen "Done" is covered by the auditor's "done" and is not added
        // a second time.
        listed = listed || StrCompareNoCase(name, selected.c_str()) == 0;
        hv::ScopedObject<ObjStringO> entry(ObjStringNew(name));
        ListAddLastItem(names.p, entry.p);
    }
    // With events A and B from the auditor and C chosen, the combo gets A, B and C with C still
    // selected, so refreshing does not silently change the job. An empty selection needs no entry
    // of its own and takes the other branch.
    if (!selected.empty() && !listed) {
        ModuleTrace(650, 0, TRACE_NORMAL, "Selected event '%s' not in current event list. Add entry for it.",
                    selected.c_str());
        hv::ScopedObject<ObjStringO> entry(ObjStringNew(selected.c_str()));
        ListAddLastItem(names.p, entry.p);
    } else {
        ModuleTrace(651, 0, TRACE_NORMAL, "Selected event '%s' still in event list.", selected.c_str());
    }
    if (PlgSetComboItems(screen, tag, names.p, selected.c_str()) != 1)
        ModuleTrace(652, 0, TRACE_ALWAYS, "Cannot update events combo");
}

/* RepPGetJobOptions - the options screen of a new report job */
int32_t RepPGetJobOptions(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppObjectReplyO> reply(
        newBody<ReppObjectReplyO>(REPP_GET_JOB_OPTIONS_REPLY_MAGIC, REPP_GET_JOB_OPTIONS_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    hv::PoolString refusal;
    // Viewing rights are enough to see the options, while RepPPreSubmitJobCheck demands the right
    // to modify.
    if (RepPCheckViewOrModifyPrivilege(refusal.out(), message) != 1) {
        // A request without a body is accepted, since nothing is read from it; a body is refused
        // only when it is of another type.
        ModuleTrace(660, 0, TRACE_ALWAYS, "Privilege check failed for get job options msg");
    } else if (message->body != nullptr && !ObjCheckType(message->body, REPP_GET_JOB_OPTIONS_REQUEST_MAGIC)) {
        ModuleTrace(661, 0, TRACE_ALWAYS, "Bad get job options request object.");
    } else {
        ListO* screens = nullptr;
        // The 0 asks for the ordinary job defaults, so a new job does not start out as a condition
        // check.
        reply.p->success = RepPMakeJobOptionsScreens(&screens, 0);
        // The new list passes to the reply without an extra reference, as nothing else here keeps
        // it. It stays null when building failed.
        reply.p->object = screens;
    }
    ModuleTrace(662, 0, TRACE_NORMAL, "Send reply to request for job options. Success = %s",
                reply.p->success ? "TRUE" : "FALSE");
    MsgSendReply(message, REPP_GET_JOB_OPTIONS_REPLY_MSG, reply.p);
    return 0;
}

/* RepPUpdateJobOptions - the GUI's job options screens with their event lists refreshed */
int32_t RepPUpdateJobOptions(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppObjectReplyO> reply(
        newBody<ReppObjectReplyO>(REPP_UPDATE_JOB_OPTIONS_REPLY_MAGIC, REPP_UPDATE_JOB_OPTIONS_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto* request = static_cast<ReppObjectRequestO*>(message->body);
    hv::PoolString refusal;
    if (RepPCheckViewOrModifyPrivilege(refusal.out(), message) != 1) {
        ModuleTrace(670, 0, TRACE_ALWAYS, "Privilege check failed for update job options msg");
    } else if (!ObjCheckType(request, REPP_UPDATE_JOB_OPTIONS_REQUEST_MAGIC) ||
               !ObjCheckType(request->object, LIST_MAGIC)) {
        ModuleTrace(671, 0, TRACE_ALWAYS, "Bad update job options request object.");
    } else {
        auto* screens = static_cast<ListO*>(request->object);
        // The screens are changed in place. One that is not a job options screen is skipped
        // without failing the request, and it still goes back in the list.
        for (ListNodeO* n = screens->first; n != nullptr; n = n->next) {
            auto* screen = static_cast<PlgScreenO*>(n->item);
            if (!ObjCheckType(screen, PLG_SCREEN_MAGIC))
                continue;
            auto* data = static_cast<ReppOptsScreenDataO*>(PlgGetUserData(screen));
            if (!ObjCheckType(data, REPP_OPTS_SCREEN_DATA_MAGIC)) {
                ModuleTrace(672, 0, TRACE_ALWAYS, "Bad/NULL object attached to job options plugin screen");
                continue;
            }
            if (data->kind != REPP_OPTS_SCREEN_JOB) {
                ModuleTrace(673, 0, TRACE_ALWAYS, "Unrecognised options screen");
                continue;
            }
            // Fetched inside the loop, so the auditor is asked only once a job options screen has
            // been found. When it gives no list, that screen keeps its old entries and the reply
            // still reports success.
            hv::ScopedObject<ListO> events(
                eventList("Failed to get event list reply msg", "Failed to get event list"));
            if (events.p == nullptr)
                continue;
            for (int32_t tag : {kSuccess, kFail, kCondition})
                RepPUpdateEventsCombo(screen, tag, events.p);
        }
        // The request goes on owning the list, so the reply needs a reference of its own; without
        // it, both would release the same one.
        ObjIncRefCount(screens);
        reply.p->object = screens;
        reply.p->success = 1;
    }
    ModuleTrace(674, 0, TRACE_NORMAL, "Send reply to request for job options update. Success = %s",
                reply.p->success ? "TRUE" : "FALSE");
    MsgSendReply(message, REPP_UPDATE_JOB_OPTIONS_REPLY_MSG, reply.p);
    return 0;
}

/* RepPPreSubmitJobCheck - the job's events registered before it is submitted */
int32_t RepPPreSubmitJobCheck(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppPreSubmitJobCheckReplyO> reply(newBody<ReppPreSubmitJobCheckReplyO>(
        REPP_PRE_SUBMIT_JOB_CHECK_REPLY_MAGIC, REPP_PRE_SUBMIT_JOB_CHECK_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto* request = static_cast<ReppObjectRequestO*>(message->body);
    hv::PoolString refusal;
    // Traces the technical reason and puts the localized text in the reply for the user. Success
    // is not touched and so stays 0, which is what tells the GUI not to go on.
    auto fail = [&](const char* trace, const char* error, int32_t id) {
        ModuleTrace(680, 0, TRACE_ALWAYS, "%s", trace);
        reply.p->error = LocaleGetString(error, id);
    };
    if (RepPCheckPrivilege(refusal.out(), message, "MODIFY_EDIT_REPORTS") != 1) {
        ModuleTrace(681, 0, TRACE_ALWAYS, "Privilege check failed for pre submit job check msg");
    } else if (!ObjCheckType(request, REPP_PRE_SUBMIT_JOB_CHECK_REQUEST_MAGIC) ||
               !ObjCheckType(request->object, LIST_MAGIC)) {
        fail("Munged request object attached to pre submit job check request",
             "Internal error - Bad request object", 2891);
    } else {
        auto* screens = static_cast<ListO*>(request->object);
        std::string success, failure, condition;
        // All three names are read before the first one is registered, so a screen lacking one of
        // them registers nothing. Registration then runs in the same order, and a failure at a
        // later event leaves the earlier ones registered.
        if (!valueText(success, screens, kSuccess)) {
            fail("Failed to get success event", "Internal error - Failed to find success event", 2890);
        } else if (!valueText(failure, screens, kFail)) {
            fail("Failed to get fail event.", "Internal error - Failed to find failure event", 2889);
        } else if (!valueText(condition, screens, kCondition)) {
            fail("Failed to get condition event.", "Internal error - Failed to find condition event", 2888);
        } else if (RepPRegisterEvent(success.c_str(), kClass,
                                     text("Raised by some reporting jobs on report completion", 2882)) != 1) {
            fail("Error with success event", "Internal error - Error processing success event", 2887);
        } else if (RepPRegisterEvent(
                       failure.c_str(), kClass,
                       text("Raised by some reporting/condition checking jobs on failure", 2883)) != 1) {
            fail("Error with failure event", "Internal error - Error processing failure event", 2886);
        } else if (RepPRegisterEvent(
                       condition.c_str(), kClass,
                       text("Raised by some condition checking jobs when a condition is met", 2884)) != 1) {
            fail("Error with condition event", "Internal error - Error processing condition event", 2885);
        } else {
            // Tells the GUI whether the job is to run as a condition check. A missing or
            // non-boolean value does not fail the check; the flag just stays 0, meaning an
            // ordinary job.
            hv::ScopedObject<void> asCondition;
            if (PlgGetValueByTagFromList(asCondition.out(), screens, kAsCondition) == 1 &&
                ObjCheckType(asCondition.p, OBJ_BOOLEAN_MAGIC))
                reply.p->asCondition = static_cast<ObjBooleanO*>(asCondition.p)->value ? 1 : 0;
            reply.p->success = 1;
        }
    }
    ModuleTrace(682, 0, TRACE_NORMAL, "Sending pre-submit job check reply msg. Success = '%s'",
                reply.p->success ? "TRUE" : "FALSE");
    MsgSendReply(message, REPP_PRE_SUBMIT_JOB_CHECK_REPLY_MSG, reply.p);
    return 0;
}

/* RepPEditFilterComponent - the expression screen of one filter component of a job */
int32_t RepPEditFilterComponent(MsgMessageO* message, void*) {
    // On success this sends the screen but not the edit reply, which is left to
    // RepPEditFilterComponentCallback. On an error the edit reply goes out here and no callback is
    // registered.
    auto* request = static_cast<ReppEditFilterComponentRequestO*>(message->body);
    hv::PoolString refusal;
    std::string error;
    hv::ScopedObject<PlgScreenO> screen;
    if (RepPCheckPrivilege(refusal.out(), message, "MODIFY_EDIT_REPORTS") != 1) {
        error = hv::orNull(refusal.p);
    } else if (!ObjCheckType(request, REPP_EDIT_FILTER_COMPONENT_REQUEST_MAGIC) ||
               !ObjCheckType(request->component, REP_FILTER_COMPONENT_MAGIC)) {
        error = LocaleGetStaticString("Internal error - Bad request object", 2891);
    } else {
        auto* component = static_cast<RepFilterComponentO*>(request->component);
        hv::ScopedObject<RepFieldO> field;
        hv::ScopedObject<RepConstantO> constant;
        const char* end = nullptr;
        // The field must be found first, because its type is needed to decode the constant's text.
        // The names are looked up in the field list that came with the request.
        if (RepFindFieldInList(field.out(), component->field, request->fields) != 1 || field.p == nullptr) {
            ModuleTrace(690, 0, TRACE_ALWAYS, "Cannot find info on component field '%s'",
                        hv::orNull(component->field));
            error = text("Internal error - Cannot find field information", 2893);
        } else if (component->constant != nullptr && component->constant[0] != '\0' &&
                   RepConstantFromText(constant.out(), component->constant, &end, field.p->type) != 1) {
            ModuleTrace(691, 0, TRACE_ALWAYS, "Failed to decode constant in edit component request ('%s')",
                        component->constant);
            error = text("Internal error - Failed to decode constant", 2892);
        } else {
            // Null when the component has no constant or an empty one. The screen then opens with
            // all flags 0, state 0 and empty text.
            const RepConstantO* c = constant.p;
            const int32_t isState = c != nullptr && c->kind == REP_CONSTANT_STATE ? 1 : 0;
            // A state constant is passed as its state number with empty text, any other constant
            // as its text with state 0, so the screen never receives both. The flag bits are
            // reduced to 0 or 1 on the way.
            if (RepPMakeExpressionScreen(screen.out(), field.p, component->op, isState,
                                         c != nullptr && (c->flags & REP_CONSTANT_REGEXP) ? 1 : 0,
                                         c != nullptr && (c->flags & REP_CONSTANT_INTERACTIVE) ? 1 : 0,
                                         c != nullptr && (c->flags & REP_CONSTANT_INHERIT) ? 1 : 0,
                                         isState ? c->state : 0, c != nullptr && !isState ? c->text : "",
                                         request->fields) != 1)
                error = text("Internal error - Cannot find field information", 2893);
        }
    }
    // The error text is sent first, and the edit reply follows with no component and no success,
    // so the requester also gets the reply type it waits for.
    if (!error.empty()) {
        PlgSendErrorReplyKeepConnection(message, error.c_str());
        hv::ScopedObject<ReppObjectReplyO> reply(newBody<ReppObjectReplyO>(
            REPP_EDIT_FILTER_COMPONENT_REPLY_MAGIC, REPP_EDIT_FILTER_COMPONENT_REPLY_FORMAT));
        MsgSendReply(message, REPP_EDIT_FILTER_COMPONENT_REPLY_MSG, reply.p);
        return 0;
    }
    // Registered before the screen is sent, so that a quick answer finds its handler. The original
    // message is the cookie: the callback reads the component and fields from its body and replies
    // to it, so it must stay valid until then.
    MsgWaitAddHandler(PLUGIN_SCREEN_CALLBACK_MSG, RepPEditFilterComponentCallback, message);
    MsgSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
    ModuleTrace(692, 0, TRACE_NORMAL, "Sent component editing plugin screen");
    return 0;
}

/* RepPEditFilterComponentCallback - the component made again from the accepted expression */
int32_t RepPEditFilterComponentCallback(MsgMessageO* message, void* cookie) {
    // Two messages are in play: the one passed in is the screen's event, while the cookie is the
    // edit request that is still waiting for its answer.
    auto* requestMessage = static_cast<MsgMessageO*>(cookie);
    auto* request = static_cast<ReppEditFilterComponentRequestO*>(requestMessage->body);
    int32_t ended = 0, op = 0;
    hv::ScopedObject<RepFieldO> field;
    hv::ScopedObject<RepConstantO> constant;
    hv::PoolString shown;
    // Three outcomes are possible: made gives a new component, ended without made is a screen
    // closed without a result and is answered without success, and neither leaves the handler
    // registered for the next event.
    const int32_t made = RepPExpressionScreenCallback(&ended, field.out(), &op, constant.out(), shown.out(),
                                                      message, request->fields);
    if (!made && !ended)
        return 0; /* the screen stays open for a correction */
    hv::ScopedObject<ReppObjectReplyO> reply(newBody<ReppObjectReplyO>(
        REPP_EDIT_FILTER_COMPONENT_REPLY_MAGIC, REPP_EDIT_FILTER_COMPONENT_REPLY_FORMAT));
    if (made) {
        auto* old = static_cast<RepFilterComponentO*>(request->component);
        RepFilterComponentO* component = nullptr;
        // A new component is filled instead of changing the one in the request. If it cannot be
        // created, the reply still goes out, without success.
        if (ObjCreate(&component, RepFilterComponentO, REP_FILTER_COMPONENT_MAGIC,
                      REP_FILTER_COMPONENT_FORMAT, MemGetDefaultPoolId()) == 1) {
            component->field = StrDuplicateIntoPool(field.p->name, MemGetDefaultPoolId());
            component->op = op;
            RepConstantToText(&component->constant, constant.p);
            // The expression screen does not return this value, so it is carried over from the old
            // component; otherwise the edit would lose it.
            component->boolean = old->boolean;
            reply.p->object = component;
            reply.p->success = 1;
        }
    }
    // The message type, function and cookie are the same three given at registration. Left in
    // place, the handler would run again on later screen events for a request already answered.
    MsgWaitRemoveHandler(PLUGIN_SCREEN_CALLBACK_MSG, RepPEditFilterComponentCallback, cookie);
    // Goes to the original request, not to the screen event that triggered this call, because the
    // GUI expects the edit reply there.
    MsgSendReply(requestMessage, REPP_EDIT_FILTER_COMPONENT_REPLY_MSG, reply.p);
    return 0;
}

} // extern "C"
