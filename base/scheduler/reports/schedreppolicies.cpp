/*
 * NAME
 *      schedreppolicies - the PolicyJobs, Policies and PolicyClients tables of the schedule
 *      manager's reports (see schedrep.h)
 *
 * DESCRIPTION
 *      All three read a snapshot of the stored policies taken at Init and change nothing.
 *      PolicyJobs and PolicyClients walk an inner list of each policy (its policy jobs, its
 *      clients), passing over the policies whose inner list is absent or empty.
 *
 *      KIND                          FORMAT     FIELDS
 *      REP_POLICY_JOBS_CONTEXT       o;o;o;o;   the policies not yet entered, the policy being
 *      REP_POLICY_CLIENTS_CONTEXT    o;o;o;o;   walked, its inner list (its items not yet
 *                                               given), the item being filled
 *      REP_POLICY_CONTEXT            o;o;       the policies not yet given, the one being filled
 *
 *      A stored client status outside 6 to 9 has no text: the value is Unknown and the run
 *      goes on.
 */
#include <string>

#include "core/list.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "hv/tracemodule.h"
#include "scheduler/schedrep.h"

// Serves three report tables from policy lists fetched at Init. PolicyJobs and PolicyClients share
// one nested walk: initNested loads the policies and enters the first that has items, giveNested
// hands out one item per call and moves on to the next policy when a list runs dry, and exitNested
// releases the state. The wrappers differ in the kind they pass, the function that picks the inner
// list and the field filler. Policies walks its list directly, one record per policy.
HV_TRACE_MODULE("SCHEDREP")

using namespace schedrep;

namespace {

/* REP_POLICY_JOBS_CONTEXT and REP_POLICY_CLIENTS_CONTEXT "o;o;o;o;" */
struct NestedContextO {
    // One structure serves two kinds, told apart by the magic that the wrappers pass to giveNested
    // and exitNested.
    ListO* policies; /* o: the policies not yet entered */
    // Held for as long as its items are given out, because the PolicyClients filler takes the
    // policy name from it.
    void* policy;    /* o: the policy being walked */
    ListO* items;    /* o: its policy jobs or clients not yet given (a new reference) */
    void* current;   /* o: the item being filled */
};

/* REP_POLICY_CONTEXT "o;o;" */
struct PolicyContextO {
    ListO* policies; /* o: the policies not yet given */
    void* current;   /* o: the policy being filled */
};

using Inner = ListO* (*)(SchedPolicyO*);

// Hands back the policy's own list without a reference; enter takes one before keeping it.
ListO* jobsOf(SchedPolicyO* policy) {
    return policy->jobs;
}
ListO* clientsOf(SchedPolicyO* policy) {
    return policy->clients;
}

/* enter - the next policy whose inner list holds an item, that list held; false when none is
 * left */
bool enter(NestedContextO* c, Inner inner) {
    // While items remain the loop is not entered, so calling this again does not skip anything.
    // With a first policy without items and a second with two, the call in Init stops at the
    // second, and the walk leaves it only after both items are taken.
    while (c->items == nullptr || c->items->first == nullptr) {
        ObjRelease(&c->items);
        void* policy = takeFirst(c->policies, &c->policy);
        if (policy == nullptr)
            return false;
        // An entry of another kind is passed over silently here, whereas
        // SchedRepPoliciesGiveRecord reports a failure for it.
        if (!ObjCheckType(policy, SCHED_POLICY_MAGIC))
            continue;
        ListO* list = inner(static_cast<SchedPolicyO*>(policy));
        // The list is kept only if the reference was obtained; otherwise the loop tries the next
        // policy. It is the policy's own list and not a copy, so taking items from it uses up the
        // list in the snapshot.
        if (ObjCheckType(list, LIST_MAGIC) && ObjIncRefCount(list) == 1)
            c->items = list;
    }
    return true;
}

// Returns 0 when the context cannot be made or the policies cannot be read, and in the second case
// releases the new context first.
int32_t initNested(void** context, uint32_t magic, const char* format, Inner inner) {
    auto* c =
        static_cast<NestedContextO*>(newContext(context, int32_t(sizeof(NestedContextO)), magic, format));
    if (c == nullptr)
        return 0;
    if (SchedDbGetPolicyList(&c->policies) != 1) {
        ObjRelease(&c);
        return 0;
    }
    // The result is not needed: if no policy has items the context is still handed out, and the
    // first GiveRecord reports the end of the table.
    enter(c, inner);
    *context = c;
    return 1;
}

/* giveNested - the next item of the walk, filled field by field */
int32_t giveNested(
    RepRecordO* record, void* context, RepDGParamsO* params, uint32_t magic, Inner inner, uint32_t kind,
    const char* bad,
    const std::function<int32_t(RepFieldO*, RepRecordFieldO*, void*, SchedPolicyO*, const char*)>& fill) {
    auto* c = static_cast<NestedContextO*>(context);
    // The kind is tested first because enter works on the members of the context. With no fields
    // requested the walk ends without moving.
    if (!ObjCheckType(c, magic) || !hasFields(params) || !enter(c, inner))
        return eRDGRNoMoreRecords;
    void* item = takeFirst(c->items, &c->current);
    // The item has already left the list, so a failure here costs one record and the next call
    // continues behind it.
    if (!ObjCheckType(item, kind)) {
        ModuleTrace(40, 1, TRACE_ALWAYS, "%s", bad);
        return 0;
    }
    auto* policy = static_cast<SchedPolicyO*>(c->policy);
    return fillFields(record, params,
                      [&](RepFieldO* field, RepRecordFieldO* value, const char* name) {
                          return fill(field, value, item, policy, name) == 1;
                      })
               ? 1
               : 0;
}

// The members are touched only when the kind matches, since the cast alone proves nothing about
// *context. The context itself is released in either case.
void exitNested(void** context, uint32_t magic) {
    if (context == nullptr)
        return;
    auto* c = static_cast<NestedContextO*>(*context);
    if (ObjCheckType(c, magic)) {
        ObjRelease(&c->policy);
        ObjRelease(&c->current);
        ObjRelease(&c->items);
    }
    ObjRelease(context);
}

// Takes the list's stored count without checking the kind of its items; an absent list counts as
// 0.
int32_t countOf(ListO* list) {
    return ObjCheckType(list, LIST_MAGIC) ? list->count : 0;
}

/* statusText - the status's text, Unknown when it has none */
void statusText(RepRecordFieldO* value, int32_t status) {
    // The lookup answers null for a status it has no text for, such as a client status of 5, and
    // the record still succeeds.
    const char* text = SchedPolicyStatusText(status);
    if (text != nullptr)
        setText(value, text);
    else
        unknown(value);
}

} // namespace

extern "C" {

int32_t SchedRepFillPolicyJobField(RepFieldO*, RepRecordFieldO* value, SchedQuasiJobO* job,
                                   const char* name) {
    // The field argument is unnamed because the name arrives separately. Here 0 means a missing
    // value or an object of another kind, and further down an unsupported name.
    if (value == nullptr || !ObjCheckType(job, SCHED_QUASI_JOB_MAGIC))
        return 0;
    if (is(name, "PolicyName")) {
        setTextOrNa(value, job->policy);
    } else if (is(name, "JobName")) {
        setTextOrNa(value, job->name);
    } else if (is(name, "Selections")) {
        setTextOrNa(value, job->selectionSet);
    } else if (is(name, "SelectionOptions")) {
        setTextOrNa(value, job->optionsSet);
    } else if (is(name, "Target")) {
        setTextOrNa(value, job->targetSet);
    } else if (is(name, "Schedule")) {
        setTextOrNa(value, job->scheduleSet);
    } else if (is(name, "AdvOptions")) {
        setTextOrNa(value, job->advancedSet);
    } else if (is(name, "JobActive")) {
        // The stored flag says inactive, so it is turned round: a job marked inactive reports 0.
        setBoolean(value, job->inactive ? 0 : 1);
    } else if (is(name, "JobList")) {
        // Lists the ids of the jobs made from this policy job, so jobs 12 and 15 give "12, 15".
        // The separator depends on whether an id has been written, so entries of another kind
        // leave no gap.
        std::string ids;
        for (ListNodeO* n = ObjCheckType(job->made, LIST_MAGIC) ? job->made->first : nullptr; n != nullptr;
             n = n->next)
            if (ObjCheckType(n->item, SCHED_POLICY_JOB_MAGIC))
                ids +=
                    (ids.empty() ? "" : ", ") + std::to_string(static_cast<SchedPolicyJobO*>(n->item)->jobId);
        // No ids means not applicable, in contrast to the clients field of
        // SchedRepFillPolicyField, which gives empty text for an empty list.
        if (ids.empty())
            na(value);
        else
            setText(value, ids.c_str());
    } else {
        ModuleTrace(41, 1, TRACE_ALWAYS, "PolicyJobs data grabber given unsupported field '%s'",
                    name != nullptr ? name : "(null)");
        return 0;
    }
    return 1;
}

int32_t SchedRepFillPolicyField(RepFieldO*, RepRecordFieldO* value, SchedPolicyO* policy, const char* name) {
    if (value == nullptr || !ObjCheckType(policy, SCHED_POLICY_MAGIC))
        return 0;
    if (is(name, "PolicyName")) {
        // A null name leaves the value as it came in and still counts as success. The two event
        // fields below behave the same way.
        if (policy->name != nullptr)
            setText(value, policy->name);
    } else if (is(name, "jobcount")) {
        setInteger(value, countOf(policy->jobs));
    } else if (is(name, "clientscount")) {
        setInteger(value, countOf(policy->clients));
    } else if (is(name, "warningevent")) {
        if (policy->warningEvent != nullptr)
            setText(value, policy->warningEvent);
    } else if (is(name, "failureevent")) {
        if (policy->failureEvent != nullptr)
            setText(value, policy->failureEvent);
    } else if (is(name, "status")) {
        // A policy's status is worked out from the policy object, while PolicyClients reports the
        // status stored with the client.
        statusText(value, SchedPolicyObjectStatus(policy, nullptr));
    } else if (is(name, "clients")) {
        std::string names;
        // Reserves room in advance and sets no limit; longer lists make the string grow.
        names.reserve(1000);
        for (ListNodeO* n = ObjCheckType(policy->clients, LIST_MAGIC) ? policy->clients->first : nullptr;
             n != nullptr; n = n->next) {
            auto* client = static_cast<SchedPolicyClientO*>(n->item);
            if (!ObjCheckType(client, SCHED_POLICY_CLIENT_MAGIC))
                continue;
            if (n != policy->clients->first)
                names += ",";
            // A client without a name still takes its place, so names a, null and c give "a,,c".
            names += client->name != nullptr ? client->name : "";
        }
        setText(value, names.c_str());
    } else {
        ModuleTrace(42, 1, TRACE_ALWAYS, "Policies data grabber given unsupported field '%s'",
                    name != nullptr ? name : "(null)");
        return 0;
    }
    return 1;
}

int32_t SchedRepFillPolicyClientField(RepFieldO*, RepRecordFieldO* value, SchedPolicyClientO* client,
                                      const char* name, SchedPolicyO* policy) {
    if (value == nullptr || !ObjCheckType(client, SCHED_POLICY_CLIENT_MAGIC))
        return 0;
    if (is(name, "PolicyName")) {
        // The policy is needed for this one field. If it is null or of another kind the value is
        // left untouched and the call still succeeds.
        if (ObjCheckType(policy, SCHED_POLICY_MAGIC) && policy->name != nullptr)
            setText(value, policy->name);
    } else if (is(name, "ClientName")) {
        if (client->name != nullptr)
            setText(value, client->name);
    } else if (is(name, "Status")) {
        statusText(value, client->status);
    } else {
        ModuleTrace(43, 1, TRACE_ALWAYS, "PolicyClients data grabber given unsupported field '%s'",
                    name != nullptr ? name : "(null)");
        return 0;
    }
    return 1;
}

// The magic and jobsOf must be the same pair that GiveRecord passes, because the list entered here
// is the one continued there.
int32_t SchedRepPolicyJobsInit(void** context, RepDGParamsO*) {
    return initNested(context, REP_POLICY_JOBS_CONTEXT_MAGIC, REP_POLICY_JOBS_CONTEXT_FORMAT, jobsOf);
}
int32_t SchedRepPolicyJobsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    return giveNested(
        record, context, params, REP_POLICY_JOBS_CONTEXT_MAGIC, jobsOf, SCHED_QUASI_JOB_MAGIC,
        "Bad set object in PolicyJobs data grabber",
        [](RepFieldO* field, RepRecordFieldO* value, void* item, SchedPolicyO*, const char* name) {
            // The policy argument is ignored, as a policy job carries the name of its policy
            // itself.
            return SchedRepFillPolicyJobField(field, value, static_cast<SchedQuasiJobO*>(item), name);
        });
}
void SchedRepPolicyJobsExit(void** context, RepDGParamsO*) {
    exitNested(context, REP_POLICY_JOBS_CONTEXT_MAGIC);
}
int32_t SchedRepPolicyJobsGiveFields(ListO** list) {
    return giveFields(list, "PolicyJobs", "Loaded policy jobs fields OK",
                      "Failed to load policy jobs fields");
}

int32_t SchedRepPolicyClientsInit(void** context, RepDGParamsO*) {
    return initNested(context, REP_POLICY_CLIENTS_CONTEXT_MAGIC, REP_POLICY_CLIENTS_CONTEXT_FORMAT,
                      clientsOf);
}
int32_t SchedRepPolicyClientsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    return giveNested(
        record, context, params, REP_POLICY_CLIENTS_CONTEXT_MAGIC, clientsOf, SCHED_POLICY_CLIENT_MAGIC,
        "Bad set object in PolicyClients data grabber",
        [](RepFieldO* field, RepRecordFieldO* value, void* item, SchedPolicyO* policy, const char* name) {
            // The policy being walked is passed along because the PolicyName field is read from it
            // and not from the client.
            return SchedRepFillPolicyClientField(field, value, static_cast<SchedPolicyClientO*>(item), name,
                                                 policy);
        });
}
void SchedRepPolicyClientsExit(void** context, RepDGParamsO*) {
    exitNested(context, REP_POLICY_CLIENTS_CONTEXT_MAGIC);
}
int32_t SchedRepPolicyClientsGiveFields(ListO** list) {
    return giveFields(list, "PolicyClients", "Loaded policy clients fields OK",
                      "Failed to load policy clients fields");
}

int32_t SchedRepPoliciesInit(void** context, RepDGParamsO*) {
    auto* c = static_cast<PolicyContextO*>(newContext(context, int32_t(sizeof(PolicyContextO)),
                                                      REP_POLICY_CONTEXT_MAGIC, REP_POLICY_CONTEXT_FORMAT));
    if (c == nullptr)
        return 0;
    // Without the policy list there is no table: the new context is released and Init fails, as in
    // initNested.
    if (SchedDbGetPolicyList(&c->policies) != 1) {
        ObjRelease(&c);
        return 0;
    }
    *context = c;
    return 1;
}
// A policy without jobs or clients still gets a record here, with counts of 0, although the two
// nested tables pass it over.
int32_t SchedRepPoliciesGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    auto* c = static_cast<PolicyContextO*>(context);
    if (!ObjCheckType(c, REP_POLICY_CONTEXT_MAGIC) || c->policies == nullptr ||
        c->policies->first == nullptr || !hasFields(params))
        return eRDGRNoMoreRecords;
    void* item = takeFirst(c->policies, &c->current);
    // The bad entry has been taken off the list by now, so the call after this failure moves on to
    // the next policy.
    if (!ObjCheckType(item, SCHED_POLICY_MAGIC)) {
        ModuleTrace(44, 1, TRACE_ALWAYS, "Bad set object in Policies data grabber");
        return 0;
    }
    auto* policy = static_cast<SchedPolicyO*>(item);
    return fillFields(record, params,
                      [policy](RepFieldO* field, RepRecordFieldO* value, const char* name) {
                          return SchedRepFillPolicyField(field, value, policy, name) == 1;
                      })
               ? 1
               : 0;
}
void SchedRepPoliciesExit(void** context, RepDGParamsO*) {
    if (context == nullptr)
        return;
    auto* c = static_cast<PolicyContextO*>(*context);
    // The policy last given is released only when the context is of this kind.
    if (ObjCheckType(c, REP_POLICY_CONTEXT_MAGIC))
        ObjRelease(&c->current);
    ObjRelease(context);
}
int32_t SchedRepPoliciesGiveFields(ListO** list) {
    return giveFields(list, "Policies", "Loaded policies fields OK", "Failed to load policies fields");
}

} /* extern "C" */
