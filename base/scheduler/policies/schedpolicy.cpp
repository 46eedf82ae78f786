/*
 * NAME
 *      schedpolicy - policy records, the per-request policy context, the policy queries and
 *      status updates, and the least of the set and job-filter requests
 *
 * DESCRIPTION
 *      See schedpolicy.h. Policies are rows of the "Policies" table; every request reads
 *      them afresh into its context, so nothing of a policy is kept here between requests
 *      but the change counter. Making, refreshing and removing the jobs of a policy and the
 *      requests that change policies live in schedpoljobs.cpp.
 *
 *      The set requests have their own module (schedsets.cpp); every request of the family
 *      that the scheduler answers has its own handler in the scheduler's table
 *      (schedstart.cpp). SchedPolicyRequestHandler, which traces a request and takes it
 *      without an answer, is in that table for none of them. Privilege checks ask the
 *      connected auditor (AUD_CHECK_PRIVILEGE_REQUEST_MSG 4029 with the
 *      user's logon cookie, answered by 4030) and wait for its answer inside the handler,
 *      so no other request is served meanwhile; a check without a cookie, or one the
 *      auditor does not answer within 20 seconds, grants nothing.
 *
 *      A request "came on a channel" when its source is a channel address (no machine
 *      name); the user is the logon cookie recorded on that channel.
 */
#include <string.h>
#include <strings.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "auditor/audevent.h"
#include "auditor/audusers.h"
#include "core/cfg.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/timeout.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "core/vapp.h"
#include "hv/tracemodule.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"
#include "plugin/plgdata.h"
#include "plugin/plgpath.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedpolicy.h"

#include "schedobj.h"
#include "schedsnap.h"

// Answers queries about policies and folds job results into their stored per-client status. A
// request handler first builds a context from the cookie of the message's channel; it carries the
// policies and backup jobs as read at that moment and gathers granted privileges and accessible
// clients as they are first needed. Visibility follows from matching a policy's client names
// against those accessible clients. Job results go the other way: a completion code becomes a
// status, is stored when it worsens the client's entry, and may raise an event when the policy's
// overall status moves. An index over one context serves lookups by name, id and client.
HV_TRACE_MODULE("SCHEDPOL")

namespace {

/* The policy/job change counter: 0 until the first change, lives as long as the process. */
int32_t gChangeCount = 0;
// Bounds every question sent through SchedAskAuditor, not just privilege checks. The wait is
// exclusive, so raising this value raises the longest stall one unanswered question can cause.
constexpr int32_t kPrivilegeSeconds = 20;

using sched::create;

/* The index of one context's snapshot (schedsnap.h). One context is indexed at a time: the
 * request being answered. Its lists are only read while it lives, so the same lists of the
 * same length are the lists indexed; the index goes with the context (forgetContext). */
struct SnapshotIndex {
    // The first five fields are the key that says which context the maps describe. The maps hold
    // borrowed pointers into that context's lists, so they must not be used once the context or
    // its lists are gone.
    const void* context = nullptr;
    const ListO* policies = nullptr;
    const ListO* jobs = nullptr;
    int32_t policyCount = 0, jobCount = 0;
    std::unordered_map<std::string, SchedPolicyO*> byName;
    std::unordered_map<int32_t, JobRecordO*> byId;
    // Answers of VAppExists by client name, negative ones included, so a name is asked about once
    // per indexed context.
    std::unordered_map<std::string, bool> virtualClients;
    /* the made jobs of a snapshot policy's policy job by client, made when first asked */
    std::unordered_map<const SchedQuasiJobO*, std::unordered_map<std::string, SchedPolicyJobO*>> madeByClient;
    // Resets the key together with the maps. A key left behind could match a later context made at
    // the same address, and the maps would then hand out pointers into released records.
    void clear() {
        context = nullptr;
        policies = jobs = nullptr;
        policyCount = jobCount = 0;
        byName.clear();
        byId.clear();
        virtualClients.clear();
        madeByClient.clear();
    }
} gSnapshot;

int32_t countOf(const ListO* list) {
    return list != nullptr ? list->count : 0;
}

// Returns the index for this context, rebuilding it when the key differs. Switching between two
// live contexts works, but each switch throws the other's maps away and walks both lists again.
SnapshotIndex* snapshotIndex(SchedPolicyMsgContextO* context) {
    if (context == nullptr)
        return nullptr;
    SnapshotIndex& x = gSnapshot;
    // The comparison sees a replaced list or a changed length. An item swapped for another in
    // place would go unnoticed, which is why the lists must stay as they are while the context is
    // in use.
    if (x.context == context && x.policies == context->policies && x.jobs == context->jobs &&
        x.policyCount == countOf(context->policies) && x.jobCount == countOf(context->jobs))
        return &x;
    x.clear();
    x.context = context;
    x.policies = context->policies;
    x.jobs = context->jobs;
    x.policyCount = countOf(context->policies);
    x.jobCount = countOf(context->jobs);
    // Policies without a name are left out. With duplicate names emplace keeps the first one in
    // list order, and the same holds for job ids below.
    for (ListNodeO* n = context->policies != nullptr ? context->policies->first : nullptr; n != nullptr;
         n = n->next)
        if (ObjCheckType(n->item, SCHED_POLICY_MAGIC) && static_cast<SchedPolicyO*>(n->item)->name != nullptr)
            x.byName.emplace(static_cast<SchedPolicyO*>(n->item)->name, static_cast<SchedPolicyO*>(n->item));
    for (ListNodeO* n = context->jobs != nullptr ? context->jobs->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, JOB_RECORD_MAGIC))
            x.byId.emplace(static_cast<JobRecordO*>(n->item)->jobId, static_cast<JobRecordO*>(n->item));
    return &x;
}

/* forgetContext - the release hook of a context: its index goes with it */
void forgetContext(void* body) {
    // The hook runs for every context released, so it compares first: releasing another context
    // must not drop the index of the one being served.
    if (gSnapshot.context == body)
        gSnapshot.clear();
}

/* channelAuth - the logon cookie of the channel the message came on (one reference) */
bool channelAuth(void** out, MsgMessageO* message) {
    *out = nullptr;
    MsgAddressO* source = nullptr;
    if (!MsgGetSource(&source, message))
        return false;
    // A source with a machine name is refused before the channel is asked, leaving the output
    // null. The caller owns the cookie it receives and must release it.
    bool ok = source->machineName == nullptr && MsgChannelGetAuth(out, source) == 1;
    ObjRelease(&source);
    return ok;
}

/* auditor - the connected auditor (borrowed), else the local one */
MsgAddressO* auditor() {
    // The result is borrowed on both paths, so callers must not release it. Without plugin data or
    // a connected auditor in it, the local address is used, and that may be null, which
    // SchedAskAuditor handles.
    PlgDataT* data = PlgData();
    if (data != nullptr && data->auditorAddress != nullptr)
        return static_cast<MsgAddressO*>(data->auditorAddress);
    return MsgAuditorAddress();
}

/* askAuditor - one privilege question to the auditor, waited for exclusively */
int32_t askAuditor(void* authorisation, const char* privilege) {
    AudCheckPrivilegeRequestO* request = nullptr;
    // Failing to build the request returns 0, the same as a refusal, so a lack of memory cannot
    // turn into a grant.
    if (!ObjCreate(&request, AudCheckPrivilegeRequestO, AUD_CHECK_PRIVILEGE_REQUEST_MAGIC,
                   AUD_CHECK_PRIVILEGE_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return 0;
    // The request keeps the cookie in one of its fields, so it is given a reference of its own;
    // the caller's reference stays with the caller when the request is released.
    ObjIncRefCount(authorisation);
    request->cookie = authorisation;
    request->privilege = StrDuplicateIntoPool(privilege, MemGetDefaultPoolId());
    void* body = nullptr;
    int32_t asked =
        SchedAskAuditor(&body, AUD_CHECK_PRIVILEGE_REQUEST_MSG, request, AUD_CHECK_PRIVILEGE_RESPONSE_MSG);
    ObjRelease(&request);
    int32_t result = 0;
    auto* response = static_cast<AudCheckPrivilegeResponseO*>(body);
    // Starting from 0, the result becomes 1 on a single path: an answer arrived, has the right
    // type, names the privilege asked about and says granted. Silence and malformed answers are
    // traced and end as refusals.
    if (asked != 1) {
        ModuleTrace(13, 1, TRACE_ALWAYS, "No privilege check response from auditor");
    } else if (ObjCheckType(response, AUD_CHECK_PRIVILEGE_RESPONSE_MAGIC) && response->privilege != nullptr &&
               strcmp(response->privilege, privilege) == 0) {
        /* An answer about another privilege is a stale one: it grants nothing here. */
        result = response->granted ? 1 : 0;
    } else {
        ModuleTrace(12, 1, TRACE_ALWAYS, "Invalid privilege check response from auditor");
    }
    ObjRelease(&body);
    ModuleTrace(14, 0, TRACE_NORMAL, "Privilege '%s' %s", privilege, result ? "granted" : "refused");
    return result;
}

} // namespace

extern "C" {

/* SchedGetMsgChannelAuth - the logon cookie of the channel the message came on */
int32_t SchedGetMsgChannelAuth(void** out, MsgMessageO* message) {
    if (out == nullptr)
        return 0;
    return channelAuth(out, message) && *out != nullptr ? 1 : 0;
}

// Sends one question to the auditor and waits for a reply of the given type. On 1 the caller owns
// the body in out and must release it; its type is not checked here, so the caller has to do that.
// On 0 out is null. The request body remains the caller's to release.
int32_t SchedAskAuditor(void** out, int32_t type, void* body, int32_t replyType) {
    *out = nullptr;
    MsgAddressO* to = auditor();
    if (to == nullptr) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Not connected to an auditor");
        return 0;
    }
    if (!MsgSendObject(to, type, body)) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "Failed to send request %ld to auditor", long(type));
        return 0;
    }
    TimeTimeoutO* limit = nullptr;
    MsgMessageO* answer = nullptr;
    int32_t answered = 0;
    // The wait names both the auditor's address and the reply type, so the result is taken from a
    // matching message. If the timeout object cannot be made, no wait is started and the question
    // counts as unanswered.
    if (TimeCreateAndSetTimeout(&limit, kPrivilegeSeconds, 0) &&
        MsgWaitExclusiveWithTimeout(&answer, to, replyType, limit) == eMsgWaitResultSuccess &&
        answer != nullptr) {
        *out = answer->body;
        // The body has been handed to the caller, so it is detached from the message; otherwise
        // releasing the message below would release the body the caller is about to read.
        answer->body = nullptr;
        answered = 1;
    }
    ObjRelease(&answer);
    ObjRelease(&limit);
    return answered;
}

/* SchedCheckPrivilege - 1 when the auditor confirms the user of the cookie holds the privilege */
int32_t SchedCheckPrivilege(void* authorisation, const char* privilege) {
    // A request without a logon cookie is refused here without troubling the auditor, so it costs
    // no wait.
    if (authorisation == nullptr || privilege == nullptr)
        return 0;
    return askAuditor(authorisation, privilege);
}

/* SchedPolicyRequestHandler - a request of the family with no handler of its own: traced and taken */
int32_t SchedPolicyRequestHandler(MsgMessageO* message, void*) {
    ModuleTrace(1, 0, TRACE_ALWAYS, "Request %ld of the policy and set family is not served",
                long(message != nullptr ? message->type : -1));
    return 0;
}

/* SchedPolicyGetChangeCount - the change counter, 0 while no change was counted */
int32_t SchedPolicyGetChangeCount(void) {
    return gChangeCount;
}

/* SchedPolicyBumpChangeCount - one more change; the first gives 1 */
void SchedPolicyBumpChangeCount(void) {
    gChangeCount++;
}

} /* extern "C" */

/* ---- policy records, context, access and queries ---- */

namespace {

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

/* clientNameOf - the name of a client entry: an OBJ_STRING or a SCHED_POLICY_CLIENT */
const char* clientNameOf(void* item) {
    if (ObjCheckType(item, OBJ_STRING_MAGIC))
        return ObjGetString(item);
    if (ObjCheckType(item, SCHED_POLICY_CLIENT_MAGIC))
        return static_cast<SchedPolicyClientO*>(item)->name;
    return nullptr;
}

// Linear search with a caller-chosen match function, which gets the name first and the list item
// second. A null list or name counts as not held, so a client list that could not be obtained
// gives access to no named client.
bool holdsName(ListO* list, const char* name, ListSearchFunctionT match) {
    if (list == nullptr || name == nullptr)
        return false;
    for (ListNodeO* n = list->first; n != nullptr; n = n->next)
        if (match(const_cast<char*>(name), n->item))
            return true;
    return false;
}

/* addUnique - the name appended as an OBJ_STRING unless the list holds it */
void addUnique(ListO* list, const char* name) {
    if (name == nullptr || holdsName(list, name, SchedPolicyMatchString))
        return;
    ObjStringO* s = ObjStringNew(name);
    ListAddLastItem(list, s);
    ObjRelease(&s);
}

/* rankOf - the merge rank of a status: 1 wins over all below */
int32_t rankOf(int32_t status) {
    switch (status) {
    case SCHED_POLICY_ERRORS:
        return 1;
    case SCHED_POLICY_WARNINGS:
        return 2;
    case SCHED_POLICY_HELD:
        return 3;
    case SCHED_POLICY_OK:
        return 4;
    // A value outside the known set ranks below OK, so any known status replaces it in a merge and
    // counts as worse than it.
    default:
        return 5;
    }
}

/* channelContext - the context of a request, made with the authorisation of its channel */
SchedPolicyMsgContextO* channelContext(MsgMessageO* message) {
    void* authorisation = nullptr;
    channelAuth(&authorisation, message);
    SchedPolicyMsgContextO* context = nullptr;
    SchedPolicyMsgGetContext(&context, authorisation);
    // The context took its own reference to the cookie, so the one obtained from the channel is
    // dropped here.
    ObjRelease(&authorisation);
    return context;
}

/* namedPolicy - the stored policy named by a request body that is an OBJ_STRING */
SchedPolicyO* namedPolicy(MsgMessageO* message) {
    if (message == nullptr || !ObjCheckType(message->body, OBJ_STRING_MAGIC))
        return nullptr;
    // The policy is read from the database, not taken from the context, so the caller owns it and
    // must release it. An object of the wrong type is released here and reported like a missing
    // policy.
    void* policy = nullptr;
    if (!SchedDbGetPolicy(&policy, ObjGetString(message->body)) ||
        !ObjCheckType(policy, SCHED_POLICY_MAGIC)) {
        ObjRelease(&policy);
        return nullptr;
    }
    return static_cast<SchedPolicyO*>(policy);
}

// Finds the entry that carries the client's status. Plain string entries have no status and are
// skipped, names compare with case, and the first match wins. The pointer is borrowed from the
// policy, so changes through it alter the policy object itself.
SchedPolicyClientO* clientEntry(SchedPolicyO* policy, const char* client) {
    if (policy == nullptr || policy->clients == nullptr || client == nullptr)
        return nullptr;
    for (ListNodeO* n = policy->clients->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, SCHED_POLICY_CLIENT_MAGIC)) {
            auto* c = static_cast<SchedPolicyClientO*>(n->item);
            if (c->name != nullptr && strcmp(c->name, client) == 0)
                return c;
        }
    return nullptr;
}

/* raiseStateEvent - the policy's warning or failure event for its new overall status */
void raiseStateEvent(SchedPolicyO* policy, int32_t overall, const char* job, const char* client) {
    // The event stays null for an OK or held status and for a policy whose matching event is null
    // or blank; nothing is raised then.
    const char* event = nullptr;
    const char* state = nullptr;
    const char* ending = nullptr;
    if (overall == SCHED_POLICY_WARNINGS && policy->warningEvent != nullptr &&
        *policy->warningEvent != '\0') {
        event = policy->warningEvent;
        state = "' Entered Warning state. Job '";
        ending = "' Completed with Warnings";
    } else if (overall == SCHED_POLICY_ERRORS && policy->failureEvent != nullptr &&
               *policy->failureEvent != '\0') {
        event = policy->failureEvent;
        state = "' Entered Error state. Job '";
        ending = "' Completed with Errors";
    }
    if (event == nullptr)
        return;
    // With policy Daily, job Full, client srv1 and an overall status of errors the text reads:
    // Policy 'Daily' Entered Error state. Job 'Full' on Client 'srv1' Completed with Errors. The
    // quotes are split over the fragments, so state and ending must be edited together with this
    // line.
    std::string text = std::string("Policy '") + orEmpty(policy->name) + state + orEmpty(job) +
                       "' on Client '" + orEmpty(client) + ending;
    // An installed sink receives the event in place of the auditor, not in addition to it.
    SchedJobEventSinkT sink = SchedGetJobEventSink();
    if (sink != nullptr)
        sink(event, "Policy - User defined", text.c_str());
    else
        AudRaiseEventWithMsg(event, "Policy - User defined", text.c_str());
}

/* worsens - the new status ranks strictly above the old one */
bool worsens(int32_t status, int32_t old) {
    // A lower rank is worse. Equal ranks give false, so a second warning on a client already in
    // warning changes nothing.
    return rankOf(status) < rankOf(old);
}

} // namespace

extern "C" {

// Accepts both kinds of client entry, plain strings and policy clients, so it can compare lists of
// either form. The key must be a C string.
int32_t SchedPolicyMatchClientName(void* key, void* item) {
    const char* name = clientNameOf(item);
    return key != nullptr && name != nullptr && strcmp(name, static_cast<const char*>(key)) == 0 ? 1 : 0;
}

int32_t SchedPolicyMatchString(void* key, void* item) {
    return key != nullptr && ObjCheckType(item, OBJ_STRING_MAGIC) && ObjGetString(item) != nullptr &&
                   strcmp(ObjGetString(item), static_cast<const char*>(key)) == 0
               ? 1
               : 0;
}

/* SchedPolicyMatchJobName - a policy job of the name */
int32_t SchedPolicyMatchJobName(void* key, void* item) {
    if (key == nullptr || item == nullptr)
        return 0;
    const char* name =
        ObjCheckType(item, SCHED_QUASI_JOB_MAGIC) ? static_cast<SchedQuasiJobO*>(item)->name : nullptr;
    return name != nullptr && strcmp(name, static_cast<const char*>(key)) == 0 ? 1 : 0;
}

int32_t SchedPolicyMatchJobClient(void* key, void* item) {
    return key != nullptr && ObjCheckType(item, SCHED_POLICY_JOB_MAGIC) &&
                   static_cast<SchedPolicyJobO*>(item)->client != nullptr &&
                   strcmp(static_cast<SchedPolicyJobO*>(item)->client, static_cast<const char*>(key)) == 0
               ? 1
               : 0;
}

// The key points to an int32_t here, unlike the string keys of the other match functions, so this
// one cannot be passed to holdsName.
int32_t SchedPolicyMatchNodeType(void* key, void* item) {
    return key != nullptr && ObjCheckType(item, PATH_COMPONENT_MAGIC) &&
                   static_cast<PathComponentO*>(item)->type == *static_cast<int32_t*>(key)
               ? 1
               : 0;
}

/* SchedPolicyCompareNames - policies by name, without case */
int32_t SchedPolicyCompareNames(void* a, void* b) {
    // An item of another type or without a name compares as an empty string and so sorts before
    // named policies. Names that differ just in case compare as equal here, although the match
    // functions above tell them apart.
    const char* x = ObjCheckType(a, SCHED_POLICY_MAGIC) ? static_cast<SchedPolicyO*>(a)->name : nullptr;
    const char* y = ObjCheckType(b, SCHED_POLICY_MAGIC) ? static_cast<SchedPolicyO*>(b)->name : nullptr;
    return strcasecmp(orEmpty(x), orEmpty(y));
}

/* SchedPolicyMsgGetContext - a request's context: the policies and backup jobs read now */
int32_t SchedPolicyMsgGetContext(SchedPolicyMsgContextO** out, void* authorisation) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    // forgetContext is registered as the release hook, which ties the life of the snapshot index
    // to the context. Without it the index could outlive the lists its pointers lead into.
    ObjCreateInternal(reinterpret_cast<void**>(out), int32_t(sizeof(SchedPolicyMsgContextO)),
                      SCHED_POLICY_MSG_CONTEXT_MAGIC, SCHED_POLICY_MSG_CONTEXT_FORMAT, forgetContext,
                      MemGetDefaultPoolId());
    if (*out == nullptr)
        return 0;
    // The cookie is kept only when a reference to it was obtained. Otherwise the field stays unset
    // and the privilege checks made through this context refuse.
    if (authorisation != nullptr && ObjIncRefCount(authorisation) == 1)
        (*out)->authorisation = authorisation;
    if (!SchedDbGetPolicyList(&(*out)->policies))
        (*out)->policies = nullptr;
    if (!SchedDbGetJobList(&(*out)->jobs, JOB_TYPE_BACKUP, 0))
        ObjRelease(&(*out)->jobs);
    // The context is returned even when one or both lists could not be read. Code that uses it
    // must accept null lists, as the walks in this module do by treating them as empty.
    return 1;
}

// Checks a privilege and, when user is given, also supplies the user's identity with a reference
// the caller must release. Both answers are remembered in the context, so repeated checks within a
// request need no further question to the auditor.
int32_t SchedPolicyAccessPermitted(AudUserIdResponseO** user, SchedPolicyMsgContextO* context,
                                   const char* privilege) {
    if (user != nullptr)
        *user = nullptr;
    ModuleTrace(30, 0, TRACE_NORMAL, "SchedPolicyAccessPermitted(%s)", orEmpty(privilege));
    bool granted = false;
    if (context != nullptr && privilege != nullptr) {
        granted = holdsName(context->granted, privilege, SchedPolicyMatchString);
        // Grants are remembered but refusals are not: asking again for a refused privilege repeats
        // the question and its possible wait. If the list cannot be made, the grant still holds
        // for this call.
        if (!granted && SchedCheckPrivilege(context->authorisation, privilege) == 1) {
            if (context->granted == nullptr)
                context->granted = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
            ObjStringO* name = ObjStringNew(privilege);
            if (context->granted != nullptr)
                ListAddFirstItem(context->granted, name);
            ObjRelease(&name);
            granted = true;
        }
    }
    bool result = granted;
    // A caller that wants the user gets 0 when the identity cannot be found, even though the
    // privilege was granted, so a result of 1 guarantees a usable user. A caller passing null
    // skips this lookup.
    if (granted && user != nullptr) {
        if (context->user == nullptr) {
            AudUserIdResponseO* answer = nullptr;
            if (AudGetUser(nullptr, &answer, context->authorisation) == 1 && answer != nullptr &&
                answer->success)
                context->user = answer;
            else
                ObjRelease(&answer);
        }
        if (context->user == nullptr) {
            result = false;
        } else {
            ObjIncRefCount(context->user);
            *user = context->user;
        }
    }
    if (!granted)
        ModuleTrace(31, 0, TRACE_NORMAL, "Permission denied for policy access");
    ModuleTrace(32, 0, TRACE_NORMAL, "%s=SchedPolicyAccessPermitted(%s)", result ? "TRUE" : "FALSE",
                orEmpty(privilege));
    return result ? 1 : 0;
}

// Collects the distinct client names of the context's policies and of its jobs that no policy
// made, then has SchedGetFilteredClientList reduce them for the user's cookie. The gathered names
// are unfiltered and must not be returned directly.
int32_t SchedPolicyGetAllAccessibleClients(ListO** out, SchedPolicyMsgContextO* context) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (context == nullptr)
        return 0;
    ListO* names = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    if (names == nullptr)
        return 0;
    if (context->policies == nullptr || context->policies->count == 0)
        ModuleTrace(33, 0, TRACE_NORMAL, "No policies in cached policy list");
    for (ListNodeO* n = context->policies != nullptr ? context->policies->first : nullptr; n != nullptr;
         n = n->next)
        if (ObjCheckType(n->item, SCHED_POLICY_MAGIC) &&
            static_cast<SchedPolicyO*>(n->item)->clients != nullptr)
            for (ListNodeO* c = static_cast<SchedPolicyO*>(n->item)->clients->first; c != nullptr;
                 c = c->next)
                addUnique(names, clientNameOf(c->item));
    if (context->jobs == nullptr || context->jobs->count == 0)
        ModuleTrace(34, 0, TRACE_NORMAL, "No jobs in cached jobs list");
    for (ListNodeO* n = context->jobs != nullptr ? context->jobs->first : nullptr; n != nullptr;
         n = n->next) {
        auto* job = static_cast<JobRecordO*>(n->item);
        if (!ObjCheckType(job, JOB_RECORD_MAGIC) || !ObjCheckType(job->description, JOB_DESCRIPTION_MAGIC))
            continue;
        // A job carrying the policy name extension was made by a policy, and clients of policies
        // were gathered above, so just unmarked jobs add names here. The extension item comes with
        // a reference that is released in both cases.
        void* mark = nullptr;
        ListGetExtensionItem(&mark, job->extensions, POLICY_NAME_EXTENSION_MAGIC);
        if (mark == nullptr)
            addUnique(names, job->description->client);
        ObjRelease(&mark);
    }
    SchedGetFilteredClientList(out, names, context->authorisation);
    ObjRelease(&names);
    ModuleTrace(35, 0, TRACE_NORMAL, "SchedPolicyGetAllAccessibleClients got %ld clients",
                long(*out != nullptr ? (*out)->count : 0));
    return *out != nullptr ? 1 : 0;
}

// Gives the accessible clients from the context's cache, filling it on first use. A failed attempt
// leaves the cache empty, so the next call tries again. The caller gets its own reference to the
// shared list and must not change that list.
int32_t SchedPolicyGetAllClients(ListO** out, SchedPolicyMsgContextO* context) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (context != nullptr && context->clients == nullptr) {
        ListO* clients = nullptr;
        if (SchedPolicyGetAllAccessibleClients(&clients, context) && clients != nullptr)
            context->clients = clients;
        else
            ModuleTrace(36, 0, TRACE_NORMAL, "Failed to get authorised client list");
    }
    if (context != nullptr && context->clients != nullptr) {
        ObjIncRefCount(context->clients);
        *out = context->clients;
    }
    ModuleTrace(37, 0, TRACE_NORMAL, "%s=SchedPolicyGetAllClients()", *out != nullptr ? "TRUE" : "FALSE");
    return *out != nullptr ? 1 : 0;
}

// Keeps the entries whose names the user may see, in their original order and with duplicates. An
// empty result still returns 1; 0 means the output list could not be provided, so callers must
// look at the count and not just at the return value.
int32_t SchedFilterPolicyClientList(ListO** out, ListO* clients, SchedPolicyMsgContextO* context) {
    if (out == nullptr)
        return 0;
    ModuleTrace(38, 0, TRACE_NORMAL, "SchedFilterPolicyClientList of %ld entries",
                long(clients != nullptr ? clients->count : 0));
    *out = ListNewFromPool(0, MemGetDefaultPoolId());
    if (*out == nullptr)
        return 0;
    ListO* accessible = nullptr;
    // An empty input needs no accessible list, which spares the gathering and filtering of all
    // client names.
    if (clients != nullptr && clients->count > 0)
        SchedPolicyGetAllClients(&accessible, context);
    for (ListNodeO* n = clients != nullptr ? clients->first : nullptr; n != nullptr; n = n->next)
        if (holdsName(accessible, clientNameOf(n->item), SchedPolicyMatchString))
            ListAddLastItem(*out, n->item);
    ObjRelease(&accessible);
    ModuleTrace(39, 0, TRACE_NORMAL, "SchedFilterPolicyClientList returning %ld entries",
                long((*out)->count));
    return 1;
}

int32_t SchedPolicyIsAccessible(SchedPolicyO* policy, SchedPolicyMsgContextO* context) {
    if (!ObjCheckType(policy, SCHED_POLICY_MAGIC))
        return 0;
    // Access is all or nothing: the filtered list must be as long as the policy's own. With
    // clients A, B and C of which the user may see A and B, 2 differs from 3 and the policy is
    // hidden. A policy without clients is visible to everyone, even when no context could be made.
    int32_t wanted = policy->clients != nullptr ? policy->clients->count : 0;
    if (wanted == 0)
        return 1;
    ListO* kept = nullptr;
    int32_t ok =
        SchedFilterPolicyClientList(&kept, policy->clients, context) && kept->count == wanted ? 1 : 0;
    ObjRelease(&kept);
    return ok;
}

// Judges each policy with SchedPolicyIsAccessible, which also drops items of another type.
// Accessible clients come from the context's snapshot, so a client first introduced by a policy
// stored after that snapshot does not count as accessible.
int32_t SchedPolicyFilterAccessiblePolicies(ListO** out, ListO* policies, SchedPolicyMsgContextO* context) {
    if (out == nullptr)
        return 0;
    *out = ListNewFromPool(SCHED_POLICY_MAGIC, MemGetDefaultPoolId());
    if (*out == nullptr)
        return 0;
    for (ListNodeO* n = policies != nullptr ? policies->first : nullptr; n != nullptr; n = n->next)
        if (SchedPolicyIsAccessible(static_cast<SchedPolicyO*>(n->item), context))
            ListAddLastItem(*out, n->item);
    return 1;
}

// Reads the policy afresh and stops at the first made job that is active. A missing policy gives
// 0, the same as a policy with no active job.
int32_t SchedPolicyHasActiveJobs(const char* name) {
    void* found = nullptr;
    if (name == nullptr || !SchedDbGetPolicy(&found, name))
        return 0;
    auto* policy = static_cast<SchedPolicyO*>(found);
    int32_t active = 0;
    for (ListNodeO* q = ObjCheckType(policy, SCHED_POLICY_MAGIC) && policy->jobs != nullptr
                            ? policy->jobs->first
                            : nullptr;
         q != nullptr && !active; q = q->next) {
        auto* quasi = static_cast<SchedQuasiJobO*>(q->item);
        if (!ObjCheckType(quasi, SCHED_QUASI_JOB_MAGIC) || quasi->made == nullptr)
            continue;
        for (ListNodeO* m = quasi->made->first; m != nullptr && !active; m = m->next) {
            auto* made = static_cast<SchedPolicyJobO*>(m->item);
            if (ObjCheckType(made, SCHED_POLICY_JOB_MAGIC) && SchedJobIsActive(made->jobId)) {
                ModuleTrace(40, 0, TRACE_NORMAL, "Policy '%s' Job '%s' Client '%s' has an active phase",
                            orEmpty(policy->name), orEmpty(quasi->name), orEmpty(made->client));
                active = 1;
            }
        }
    }
    ObjRelease(&found);
    return active;
}

// Reports whether some named client of the old list is absent from the new one. From A, B to B, C
// the answer is 1 because A is gone; from A to A, B it is 0, since additions do not count. A null
// new list means every named client was removed.
int32_t SchedPolicyClientsRemoved(ListO* before, ListO* after) {
    for (ListNodeO* n = before != nullptr ? before->first : nullptr; n != nullptr; n = n->next) {
        const char* name = clientNameOf(n->item);
        if (name != nullptr && !holdsName(after, name, SchedPolicyMatchClientName))
            return 1;
    }
    return 0;
}

// Works by job name alone, so renaming a job counts as removing it, while changing its contents
// under the same name does not.
int32_t SchedPolicyJobsRemoved(ListO* before, ListO* after) {
    for (ListNodeO* n = before != nullptr ? before->first : nullptr; n != nullptr; n = n->next) {
        if (!ObjCheckType(n->item, SCHED_QUASI_JOB_MAGIC))
            continue;
        const char* name = static_cast<SchedQuasiJobO*>(n->item)->name;
        if (name != nullptr && !holdsName(after, name, SchedPolicyMatchJobName))
            return 1;
    }
    return 0;
}

// Returns the worse of two statuses by rank, not by numeric value. Held merged with OK gives held,
// as rank 3 beats 4; held merged with warnings gives warnings. On equal ranks the second argument
// is returned.
int32_t SchedPolicyMergeStatus(int32_t a, int32_t b) {
    int32_t merged = rankOf(a) < rankOf(b) ? a : b;
    ModuleTrace(41, 0, TRACE_VERBOSE, "%ld=SchedPolicyMergeStatus(%ld,%ld)", long(merged), long(a), long(b));
    return merged;
}

int32_t SchedPolicyStatusFromCompletion(int32_t* out, int32_t completion) {
    if (out == nullptr)
        return 0;
    *out = completion == 1 ? SCHED_POLICY_OK : completion == 2 ? SCHED_POLICY_WARNINGS : SCHED_POLICY_ERRORS;
    return 1;
}

// Gives one client's status, or the worst over all clients when client is null. An unknown client
// or an object of another type reads as OK, so OK alone does not prove that the client belongs to
// the policy.
int32_t SchedPolicyObjectStatus(SchedPolicyO* policy, const char* client) {
    if (!ObjCheckType(policy, SCHED_POLICY_MAGIC))
        return SCHED_POLICY_OK;
    if (client != nullptr) {
        SchedPolicyClientO* entry = clientEntry(policy, client);
        return entry != nullptr ? entry->status : SCHED_POLICY_OK;
    }
    int32_t status = SCHED_POLICY_OK;
    for (ListNodeO* n = policy->clients != nullptr ? policy->clients->first : nullptr; n != nullptr;
         n = n->next)
        if (ObjCheckType(n->item, SCHED_POLICY_CLIENT_MAGIC))
            status = SchedPolicyMergeStatus(static_cast<SchedPolicyClientO*>(n->item)->status, status);
    return status;
}

// Reads the policy from the database, so it reflects what is stored and not changes made to an
// object in memory. A policy that cannot be read also reports OK.
int32_t SchedPolicyGetStatus(const char* name, const char* client) {
    void* policy = nullptr;
    if (name == nullptr || !SchedDbGetPolicy(&policy, name))
        return SCHED_POLICY_OK;
    int32_t status = SchedPolicyObjectStatus(static_cast<SchedPolicyO*>(policy), client);
    ObjRelease(&policy);
    return status;
}

/* SchedPolicyStatusText - a value outside the table is a caller's mistake, never a reason to
 * end the schedule manager: it is traced and named by nothing */
const char* SchedPolicyStatusText(int32_t status) {
    switch (status) {
    case SCHED_POLICY_OK:
        return LocaleGetStaticString("OK", 3443);
    case SCHED_POLICY_WARNINGS:
        return LocaleGetStaticString("Warnings", 3444);
    case SCHED_POLICY_ERRORS:
        return LocaleGetStaticString("Errors", 3445);
    case SCHED_POLICY_HELD:
        return LocaleGetStaticString("Held", 3446);
    default:
        ModuleTrace(42, 1, TRACE_ALWAYS, "Unknown status %ld", long(status));
        return nullptr;
    }
}

/* SchedPolicyGetList - SCHED_GET_POLICY_LIST_REQUEST_MSG: the policies the user may see */
int32_t SchedPolicyGetList(MsgMessageO* message, void*) {
    SchedPolicyMsgContextO* context = channelContext(message);
    ListO* policies = nullptr;
    ListO* kept = nullptr;
    // With no stored policies the reply has a null body; when policies exist but the user may see
    // none, it carries an empty list. Clients of this request have to accept both.
    if (SchedDbGetPolicyList(&policies) && policies != nullptr && policies->count > 0)
        SchedPolicyFilterAccessiblePolicies(&kept, policies, context);
    MsgSendReply(message, SCHED_GET_POLICY_LIST_REPLY_MSG, kept);
    ObjRelease(&kept);
    ObjRelease(&policies);
    ObjRelease(&context);
    return 0;
}

/* SchedPolicyGet - SCHED_GET_POLICY_REQUEST_MSG: the policy when the user may see all its
 * clients; anything else is answered with an empty body */
int32_t SchedPolicyGet(MsgMessageO* message, void*) {
    SchedPolicyMsgContextO* context = channelContext(message);
    SchedPolicyO* policy = namedPolicy(message);
    bool shown = policy != nullptr && SchedPolicyIsAccessible(policy, context);
    MsgSendReply(message, SCHED_GET_POLICY_REPLY_MSG, shown ? policy : nullptr);
    ObjRelease(&policy);
    ObjRelease(&context);
    return 0;
}

/* SchedPolicyGetClients - SCHED_GET_POLICY_CLIENTS_REQUEST_MSG: the clients the user may see */
int32_t SchedPolicyGetClients(MsgMessageO* message, void*) {
    SchedPolicyMsgContextO* context = channelContext(message);
    SchedPolicyO* policy = namedPolicy(message);
    ListO* kept = nullptr;
    if (policy != nullptr)
        SchedFilterPolicyClientList(&kept, policy->clients, context);
    MsgSendReply(message, SCHED_GET_POLICY_CLIENTS_REPLY_MSG, kept);
    ObjRelease(&kept);
    ObjRelease(&policy);
    ObjRelease(&context);
    return 0;
}

/* ---- status from job results ---- */

int32_t SchedPolicyUpdateJobStatus(const char* name, const char* client, const char* title, int32_t code) {
    int32_t status = SCHED_POLICY_OK;
    SchedPolicyStatusFromCompletion(&status, code);
    if (name == nullptr || client == nullptr)
        return 0;
    // The overall status is taken before anything is stored, for comparison afterwards. If client
    // A is OK and B has warnings, errors on A move the policy from warnings to errors and an event
    // may follow; if B already had errors, A's entry is still stored but the policy has not moved.
    int32_t before = SchedPolicyGetStatus(name, nullptr);
    void* found = nullptr;
    if (!SchedDbGetPolicy(&found, name))
        return 0;
    auto* policy = static_cast<SchedPolicyO*>(found);
    SchedPolicyClientO* entry =
        ObjCheckType(policy, SCHED_POLICY_MAGIC) ? clientEntry(policy, client) : nullptr;
    int32_t stored = 0;
    // A result is stored just when it is worse than the entry, so a successful job does not clear
    // an earlier warning or error. The return value is therefore 0 both when nothing worsened and
    // when the store failed.
    if (entry != nullptr && worsens(status, entry->status)) {
        entry->status = status;
        stored = SchedDbModifyPolicy(name, policy) == 1 ? 1 : 0;
    }
    if (stored) {
        int32_t after = SchedPolicyGetStatus(name, nullptr);
        if (after != before) {
            ModuleTrace(43, 0, TRACE_NORMAL, "Policy '%s' was %ld, now %ld", name, long(before), long(after));
            raiseStateEvent(policy, after, title, client);
        }
    }
    // The policy is released last because the event raised above uses strings that belong to it.
    ObjRelease(&found);
    return stored;
}

// Batch form of SchedPolicyUpdateJobStatus. It prunes the caller's list: items that match no
// policy client, do not worsen its status or cannot be stored are removed, so what is left
// afterwards are the updates that took effect.
void SchedPolicyUpdateJobStatusList(ListO* updates) {
    if (updates == nullptr || updates->count == 0)
        return;
    ListO* names = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (ListNodeO* n = updates->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, SCHED_POLICY_STATUS_UPDATE_MAGIC))
            addUnique(names, static_cast<SchedPolicyStatusUpdateO*>(n->item)->policy);
    // The policies are fetched once for the whole batch, under their distinct names. Items naming
    // the same policy then work on the same object, so later items see the changes of earlier
    // ones.
    ListO* records = nullptr;
    SchedDbGetPoliciesByName(&records, names);
    ObjRelease(&names);
    /* What each item changed: its policy (shared by the items of one policy) and, when the
     * overall status moved, the new one. */
    struct Change {
        ListNodeO* node;
        SchedPolicyO* policy;
        int32_t overall;
    };
    std::vector<Change> changes;
    for (ListNodeO *n = updates->first, *next = nullptr; n != nullptr; n = next) {
        // The successor is read first because the current node may be removed from the list
        // further down.
        next = n->next;
        auto* item = static_cast<SchedPolicyStatusUpdateO*>(n->item);
        SchedPolicyO* policy = nullptr;
        for (ListNodeO* r = records != nullptr ? records->first : nullptr;
             r != nullptr && policy == nullptr && ObjCheckType(item, SCHED_POLICY_STATUS_UPDATE_MAGIC);
             r = r->next) {
            auto* record = static_cast<JobGuiSetRecordO*>(r->item);
            if (ObjCheckType(record, JOB_GUI_POLICY_RECORD_MAGIC) &&
                ObjCheckType(record->object, SCHED_POLICY_MAGIC) && item->policy != nullptr &&
                strcmp(orEmpty(static_cast<SchedPolicyO*>(record->object)->name), item->policy) == 0)
                policy = static_cast<SchedPolicyO*>(record->object);
        }
        int32_t status = SCHED_POLICY_OK;
        if (ObjCheckType(item, SCHED_POLICY_STATUS_UPDATE_MAGIC))
            SchedPolicyStatusFromCompletion(&status, item->status);
        SchedPolicyClientO* entry = policy != nullptr ? clientEntry(policy, item->client) : nullptr;
        if (entry == nullptr || !worsens(status, entry->status)) {
            ListRemoveItem(n);
            continue;
        }
        // Comparing around each item gives the step it caused. With clients A and B both OK,
        // warnings on A move the policy to warnings and are recorded with that status; warnings on
        // B then leave it there and are recorded with 0, so one event follows and not two.
        int32_t before = SchedPolicyObjectStatus(policy, nullptr);
        entry->status = status;
        int32_t after = SchedPolicyObjectStatus(policy, nullptr);
        changes.push_back({n, policy, after != before ? after : 0});
    }
    // Storing starts after all items have been applied in memory, so the first write of a policy
    // already contains the changes of its later items. The event comes after the write, and an
    // item whose write fails raises none.
    for (Change& c : changes) {
        if (SchedDbModifyPolicy(c.policy->name, c.policy) != 1) {
            ListRemoveItem(c.node);
            c.node = nullptr;
            continue;
        }
        if (c.overall != 0) {
            auto* item = static_cast<SchedPolicyStatusUpdateO*>(c.node->item);
            ModuleTrace(43, 0, TRACE_NORMAL, "Policy '%s' now %ld", orEmpty(c.policy->name), long(c.overall));
            raiseStateEvent(c.policy, c.overall, item->job, item->client);
        }
    }
    // The changes borrow their policies from these records, so the records must live until the
    // last write and event are done.
    ObjRelease(&records);
}

} /* extern "C" */

namespace sched {

// Looks a policy up in the context's snapshot, with case. The result is borrowed and lives as long
// as the context. The end iterator of the global map merely gives the variable a value when there
// is no index; it is not dereferenced.
SchedPolicyO* snapshotPolicyNamed(SchedPolicyMsgContextO* context, const char* name) {
    SnapshotIndex* x = name != nullptr ? snapshotIndex(context) : nullptr;
    auto found = x != nullptr ? x->byName.find(name) : gSnapshot.byName.end();
    return x != nullptr && found != x->byName.end() ? found->second : nullptr;
}

// Finds a backup job of the snapshot by id. A null result may also mean the job was stored after
// the context was made, as the database is not asked.
JobRecordO* snapshotJob(SchedPolicyMsgContextO* context, int32_t jobId) {
    SnapshotIndex* x = snapshotIndex(context);
    auto found = x != nullptr ? x->byId.find(jobId) : gSnapshot.byId.end();
    return x != nullptr && found != x->byId.end() ? found->second : nullptr;
}

// Finds the job a policy job made for one client. The client map of a policy job is built on its
// first lookup and then reused, so its made list must not change while the context is in use. The
// caller must pass a policy job belonging to the given policy, which is not verified here.
SchedPolicyJobO* snapshotMadeJob(SchedPolicyMsgContextO* context, SchedPolicyO* policy, SchedQuasiJobO* quasi,
                                 const char* client) {
    SnapshotIndex* x = client != nullptr && ObjCheckType(policy, SCHED_POLICY_MAGIC) &&
                               ObjCheckType(quasi, SCHED_QUASI_JOB_MAGIC)
                           ? snapshotIndex(context)
                           : nullptr;
    // The policy must be the very object held in the snapshot, not another copy with the same
    // name. Maps are keyed by the policy job's address, and a copy could be released and its
    // address reused while the context still lives.
    if (x == nullptr || policy->name == nullptr || snapshotPolicyNamed(context, policy->name) != policy)
        return nullptr;
    auto indexed = x->madeByClient.find(quasi);
    if (indexed == x->madeByClient.end()) {
        indexed = x->madeByClient.emplace(quasi, std::unordered_map<std::string, SchedPolicyJobO*>()).first;
        // Made jobs without a client are left out, and for a client listed twice the first made
        // job is the one returned.
        for (ListNodeO* n = quasi->made != nullptr ? quasi->made->first : nullptr; n != nullptr; n = n->next)
            if (ObjCheckType(n->item, SCHED_POLICY_JOB_MAGIC) &&
                static_cast<SchedPolicyJobO*>(n->item)->client)
                indexed->second.emplace(static_cast<SchedPolicyJobO*>(n->item)->client,
                                        static_cast<SchedPolicyJobO*>(n->item));
    }
    auto found = indexed->second.find(client);
    return found != indexed->second.end() ? found->second : nullptr;
}

bool snapshotVirtualClient(SchedPolicyMsgContextO* context, const char* name) {
    SnapshotIndex* x = name != nullptr ? snapshotIndex(context) : nullptr;
    // Without a context there is nowhere to keep the answer, so VAppExists is asked directly. With
    // one, the first answer stands for as long as the index is kept.
    if (x == nullptr)
        return name != nullptr && VAppExists(name) == 1;
    auto found = x->virtualClients.find(name);
    if (found == x->virtualClients.end())
        found = x->virtualClients.emplace(name, VAppExists(name) == 1).first;
    return found->second;
}

} // namespace sched
