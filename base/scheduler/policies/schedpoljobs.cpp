/*
 * NAME
 *      schedpoljobs - the jobs a policy makes and the requests that change a policy
 *
 * DESCRIPTION
 *      See schedpoljobs.h. A request is handled to its end inside the message loop; its
 *      privilege, quota, user and event calls wait for the auditor meanwhile. The stored
 *      policy is written once, after all job changes of the request.
 */
#include "scheduler/schedpoljobs.h"

#include <string.h>

#include <string>
#include <vector>

#include "auditor/audevent.h"
#include "auditor/audusers.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "messages/msgtypes.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedsubmit.h"

#include "schedobj.h"

// Keeps the backup jobs of a policy in step with its definition, with one job for each active
// policy job on each client. The message handlers at the end check the body and hand over to save,
// applyClients or setEvents, which pass a Checks object, change jobs, write the policy and fill a
// Reply. The made list of each policy job ties stored job ids to clients. JobChanges remembers the
// ids one request added, so that undoMade can delete them when the policy write fails.
// SchedPolicyCustomised changes nothing; it compares stored jobs with their policy jobs.
HV_TRACE_MODULE("SCHEDPJB")

namespace {

using sched::create;

char* copyText(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// The old text is freed before the new one is copied, so text must not point at the field's own
// buffer. The callers here pass a text that belongs to another object.
void setText(char*& field, const char* text) {
    if (field != nullptr)
        MemFree(&field);
    field = copyText(text);
}

// Falls back to the text passed in when the catalogue has none for the id, so the result can be
// used unchecked. It is returned as a string because many callers append a policy name to it.
std::string loc(const char* text, int32_t id) {
    const char* found = LocaleGetStaticString(text, id);
    return found != nullptr ? found : text;
}

/* A reference released with the holder. */
template <typename T> struct Ref {
    T* p = nullptr;
    Ref() = default;
    // Takes over a reference the caller already owns and adds none. An object that is also held
    // elsewhere must have its count raised first, as cancelFirstPhase does. Copying is forbidden
    // because two holders would release the same reference.
    explicit Ref(T* object) : p(object) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { ObjRelease(&p); }
    void** out() { return reinterpret_cast<void**>(&p); }
};

// Kind 0 is used for a job's extension list, which mixes owner and mark objects; the other lists
// pass the magic of their single item type.
ListO* newList(uint32_t kind = 0) {
    return ListNewFromPool(kind, MemGetDefaultPoolId());
}

// A null list counts as 0, so a policy without clients or jobs can go through the quota sums like
// any other.
int32_t countOf(ListO* list) {
    return list != nullptr ? list->count : 0;
}

// A client list may hold policy client objects or plain string objects, and this reads the name
// from either. The pointer belongs to the item and must not outlive it. Null marks an item of
// another type, which the loops over clients skip.
const char* clientName(void* item) {
    if (ObjCheckType(item, SCHED_POLICY_CLIENT_MAGIC))
        return static_cast<SchedPolicyClientO*>(item)->name;
    if (ObjCheckType(item, OBJ_STRING_MAGIC))
        return ObjGetString(item);
    return nullptr;
}

// False for a null list or a null name. save and applyClients use it to find stored clients that
// the request no longer names; applyClients also uses it the other way round, to find clients the
// policy did not have.
bool holdsClient(ListO* clients, const char* name) {
    for (ListNodeO* n = clients != nullptr ? clients->first : nullptr; n != nullptr; n = n->next)
        if (name != nullptr && SchedPolicyMatchClientName(const_cast<char*>(name), n->item))
            return true;
    return false;
}

// Passes over plain string items, unlike holdsClient, because the callers want the status kept in
// a policy client object. The result is borrowed from the list.
SchedPolicyClientO* clientEntry(ListO* clients, const char* name) {
    for (ListNodeO* n = clients != nullptr ? clients->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, SCHED_POLICY_CLIENT_MAGIC) && name != nullptr &&
            SchedPolicyMatchClientName(const_cast<char*>(name), n->item))
            return static_cast<SchedPolicyClientO*>(n->item);
    return nullptr;
}

// save pairs stored and requested policy jobs through this name match alone. A renamed policy job
// therefore counts as one removed and one added: its old jobs are deleted and new ones are made.
SchedQuasiJobO* quasiNamed(ListO* jobs, const char* name) {
    for (ListNodeO* n = jobs != nullptr ? jobs->first : nullptr; n != nullptr; n = n->next)
        if (name != nullptr && SchedPolicyMatchJobName(const_cast<char*>(name), n->item))
            return static_cast<SchedQuasiJobO*>(n->item);
    return nullptr;
}

// Calls f for each policy job and does nothing for a null policy or a null job list. The next node
// is read after f returns, so f may change the made list of its job but must not remove the job
// itself from the policy.
template <typename F> void eachQuasi(SchedPolicyO* policy, F f) {
    for (ListNodeO* n = policy != nullptr && policy->jobs != nullptr ? policy->jobs->first : nullptr;
         n != nullptr; n = n->next)
        if (ObjCheckType(n->item, SCHED_QUASI_JOB_MAGIC))
            f(static_cast<SchedQuasiJobO*>(n->item));
}

/* cookieExtension - the extension list held in a list's cookie, where a phase's plug-in
 * list carries its selection options set */
void* cookieExtension(ListO* list, uint32_t magic) {
    // The cookie is an untyped pointer, so it is checked to be a list before it is walked. The
    // item returned is borrowed from that list.
    auto* extensions = list != nullptr ? static_cast<ListO*>(list->cookie) : nullptr;
    for (ListNodeO* n = ObjCheckType(extensions, LIST_MAGIC) ? extensions->first : nullptr; n != nullptr;
         n = n->next)
        if (ObjCheckType(n->item, magic))
            return n->item;
    return nullptr;
}

/* ---- the made jobs ---- */

/* What a request did to the made jobs, for its reply and for undoing it. */
struct JobChanges {
    std::string firstFailure; /* "POLICY:JOB:CLIENT" of the first job not made */
    int32_t failureId = 0;    /* the catalogue id of its text */
    // Ids of the jobs this request added to the database. Refreshed jobs are left out, since an
    // undo must not delete a job that existed before the request.
    std::vector<int32_t> made;
};

// Keeps the first failure and ignores later ones, as the reply has room for one. Policy "Daily",
// job "Docs" and client "pc1" give "Daily:Docs:pc1"; a null part becomes empty but its colon
// stays, so the text is never empty once a failure is noted.
void noteFailure(JobChanges& changes, const char* policy, const char* job, const char* client, int32_t id) {
    if (!changes.firstFailure.empty())
        return;
    changes.firstFailure = std::string(orEmpty(policy)) + ":" + orEmpty(job) + ":" + orEmpty(client);
    changes.failureId = id;
}

/* cancelFirstPhase - the job's waiting phase 1 taken out of the list, the table and the view */
void cancelFirstPhase(int32_t jobId) {
    SchedPhaseInfoO* found = nullptr;
    if (!SchedFindScheduledPhaseIgnoreFlags(jobId, 1, &found) || found == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_NORMAL, "Cancel current schedule for job %ld", long(jobId));
    Ref<SchedJobInstanceO> key;
    // The instance gets a reference of its own because it is used twice: unscheduling may drop the
    // entry that holds it, and the view still needs it afterwards to find what to remove.
    if (ObjIncRefCount(found->instance) == 1)
        key.p = found->instance;
    SchedUnschedulePhase(key.p);
    SchedGuiRemoveScheduledPhase(key.p);
}

/* schedule - the first phase of the job scheduled by its schedule set; a save first cancels
 * a waiting phase 1 and traces either outcome, apply clients traces a failure only */
void schedule(int32_t jobId, bool fromSave) {
    // The waiting phase goes first, so that a job whose schedule changed does not wait both at its
    // old time and at its new one.
    if (fromSave)
        cancelFirstPhase(jobId);
    bool ok = SchedSchedulePhase(jobId, -1, 1, -1, 0, 0, nullptr) == 1;
    if (fromSave && ok)
        ModuleTrace(2, 0, TRACE_NORMAL, "(Re)scheduled job to run for the new time");
    else if (fromSave)
        ModuleTrace(3, 0, TRACE_NORMAL, "Failed to (Re)schedule job %ld", long(jobId));
    else if (!ok)
        ModuleTrace(4, 0, TRACE_NORMAL, "Failed to schedule job %ld", long(jobId));
}

/* makeJob - a new job of the policy job for the client, added, listed and scheduled */
void makeJob(const char* policy, SchedQuasiJobO* quasi, const char* client, AudUserIdResponseO* user,
             bool fromSave, JobChanges& changes) {
    // Builds the record, stores it, notes it in the made list, then lists and schedules it. A
    // failure to build or store is recorded in changes and ends only this job; the caller goes on
    // with the next client or policy job. The catalogue ids differ by request: 3424 and 3425 for a
    // save, 3439 and 3440 for apply clients.
    Ref<JobRecordO> job;
    if (!SchedPolicyBuildJob(&job.p, quasi, client, user)) {
        ModuleTrace(5, 0, TRACE_ALWAYS, "Failed to build job for '%s:%s:%s'", orEmpty(policy),
                    orEmpty(quasi->name), orEmpty(client));
        noteFailure(changes, policy, quasi->name, client, fromSave ? 3424 : 3439);
        return;
    }
    // The add fills in the job id, which is -1 until then. The made entry, the undo list and the
    // scheduling all need the real id, so none of them can come before this call.
    if (SchedDbAddJob(&job.p->jobId, job.p) != 1) {
        ModuleTrace(6, 0, TRACE_ALWAYS, "Failed to add job '%s:%s:%s", orEmpty(policy), orEmpty(quasi->name),
                    orEmpty(client));
        noteFailure(changes, policy, quasi->name, client, fromSave ? 3425 : 3440);
        return;
    }
    // This entry is how later requests find the job again. The list keeps its own reference to it,
    // so the holder may release its one at the end of the method.
    Ref<SchedPolicyJobO> made(create<SchedPolicyJobO>(SCHED_POLICY_JOB_MAGIC, SCHED_POLICY_JOB_FORMAT));
    if (made.p != nullptr) {
        made.p->jobId = job.p->jobId;
        made.p->policy = copyText(policy);
        made.p->job = copyText(quasi->name);
        made.p->client = copyText(client);
        if (quasi->made == nullptr)
            quasi->made = newList(SCHED_POLICY_JOB_MAGIC);
        ListAddLastItem(quasi->made, made.p);
    }
    // Noted as soon as the job is stored, so that undoMade can recognise it if the policy write
    // fails later.
    changes.made.push_back(job.p->jobId);
    ModuleTrace(7, 0, TRACE_NORMAL, "Created new job '%s:%s:%s", orEmpty(policy), orEmpty(quasi->name),
                orEmpty(client));
    SchedAddJobToList(job.p);
    schedule(job.p->jobId, fromSave);
}

/* refreshJob - the made job rebuilt from the policy job under its id */
void refreshJob(const char* policy, SchedQuasiJobO* quasi, SchedPolicyJobO* made, AudUserIdResponseO* user) {
    // Builds a complete new record instead of editing the stored one, so all set names come from
    // the policy job again. Changes made to the job by hand are overwritten; its id and its stored
    // extensions are carried over.
    Ref<JobRecordO> job;
    if (!SchedPolicyBuildJob(&job.p, quasi, made->client, user)) {
        ModuleTrace(5, 0, TRACE_ALWAYS, "Failed to build job for '%s:%s:%s'", orEmpty(policy),
                    orEmpty(quasi->name), orEmpty(made->client));
        return;
    }
    ModuleTrace(8, 0, TRACE_NORMAL, "Modify existing job id %ld", long(made->jobId));
    // Replaces the -1 of a freshly built record, so that the write below changes the existing job.
    job.p->jobId = made->jobId;
    Ref<JobRecordO> stored;
    // When the stored record cannot be read, the extensions just built stay in place, with the
    // user of this request as owner.
    if (SchedDbGetJob(&stored.p, made->jobId) == 1 && stored.p != nullptr) {
        /* The first owner, the completion history and the mark stay with the job. */
        ObjRelease(&job.p->extensions);
        if (stored.p->extensions != nullptr)
            ListDuplicate(&job.p->extensions, stored.p->extensions);
        void* found = nullptr;
        ListGetExtensionItem(&found, job.p->extensions, POLICY_NAME_EXTENSION_MAGIC);
        Ref<PolicyNameExtensionO> mark(static_cast<PolicyNameExtensionO*>(found));
        if (mark.p == nullptr) {
            mark.p = create<PolicyNameExtensionO>(POLICY_NAME_EXTENSION_MAGIC, POLICY_NAME_EXTENSION_FORMAT);
            if (mark.p != nullptr)
                ListSetExtensionItem(&job.p->extensions, mark.p);
        }
        if (mark.p != nullptr) {
            // The mark is brought up to the present policy, job and client names, whether it came
            // from the stored record or was created just above.
            setText(mark.p->text1, policy);
            setText(mark.p->text2, quasi->name);
            setText(mark.p->client, made->client);
        }
    }
    // The listed version is taken out before the write and exactly one version goes back in: the
    // new record when the write succeeds, the stored one when it fails.
    SchedRemoveJobFromList(made->jobId);
    if (SchedDbModifyJob(job.p) != 1) {
        /* The stored job still runs as it was: it stays in the list and the views. */
        ModuleTrace(9, 0, TRACE_ALWAYS, "Failed to modify job %ld", long(made->jobId));
        if (stored.p != nullptr)
            SchedAddJobToList(stored.p);
        return;
    }
    SchedAddJobToList(job.p);
    // Passing true cancels a waiting phase 1, which may still carry a time from the schedule used
    // before this refresh.
    schedule(made->jobId, true);
}

/* deleteMade - every made job of the list (of the client, when one is given) removed; the
 * list is dropped once it holds none */
void deleteMade(SchedQuasiJobO* quasi, const char* client) {
    if (quasi->made == nullptr)
        return;
    for (ListNodeO *n = quasi->made->first, *next = nullptr; n != nullptr; n = next) {
        // Read before the delete, because SchedPolicyDeletePolicyJob removes the node from the
        // list once the job is gone.
        next = n->next;
        SchedPolicyDeletePolicyJob(const_cast<char*>(client), n);
    }
    // A job that could not be deleted keeps its entry, so the count can stay above 0 and the list
    // then survives with the jobs that are still stored.
    if (quasi->made->count == 0)
        ObjRelease(&quasi->made);
}

/* undoMade - the jobs made by a request whose policy could not be stored, deleted again */
void undoMade(SchedPolicyO* policy, const JobChanges& changes) {
    // Looks up the entries by id across all policy jobs, because changes holds plain ids without
    // their policy job. Entries for jobs from before the request do not match and stay.
    eachQuasi(policy, [&](SchedQuasiJobO* quasi) {
        for (ListNodeO *n = quasi->made != nullptr ? quasi->made->first : nullptr, *next = nullptr;
             n != nullptr; n = next) {
            next = n->next;
            auto* made = static_cast<SchedPolicyJobO*>(n->item);
            for (int32_t id : changes.made)
                if (ObjCheckType(made, SCHED_POLICY_JOB_MAGIC) && made->jobId == id) {
                    SchedPolicyDeletePolicyJob(nullptr, n);
                    // The entry may have been freed by the delete, so the search must stop before
                    // it reads the entry's job id again.
                    break;
                }
        }
    });
}

/* ---- the requests ---- */

struct Reply {
    // A reply starts as failed, so each early return only has to set its text; success is set
    // after the policy has been written.
    bool success = false;
    std::string text;
};

// A null or empty event name means that the policy raises no event for that state, so nothing is
// registered for it.
void registerEvents(const char* warning, const char* failure, int32_t warningId, int32_t failureId) {
    if (warning != nullptr && *warning != '\0')
        AudRegisterEventType(warning, 0, "Policy - User defined", 0,
                             loc("Raised by policy on entering warning state", warningId).c_str(), 0);
    if (failure != nullptr && *failure != '\0')
        AudRegisterEventType(failure, 0, "Policy - User defined", 0,
                             loc("Raised by policy on entering error state", failureId).c_str(), 0);
}

// A sink, when one is set, takes the event in place of the direct call, so an event is passed on
// once and never through both ways.
void raisePolicyEvent(const char* event, const std::string& text) {
    SchedJobEventSinkT sink = SchedGetJobEventSink();
    if (sink != nullptr)
        sink(event, "Policy", text.c_str());
    else
        AudRaiseEventWithMsg(event, "Policy", text.c_str());
}

/* The ids of one request's texts, in the order of the common checks. */
struct Texts {
    // The handlers report an invalid body themselves, so run does not read the first id. The last
    // two are read only when jobs are to be changed, which is why setEvents can pass 0 for them.
    int32_t invalid, noAuth, noUpdate, noSubmit, active;
};

/* Checks - the common checks of a request, holding what they found */
struct Checks {
    // Filled by run and released by the destructor on every return path. mayDelete needs the
    // context and withinQuota the authorisation, so run must have succeeded before either is
    // called.
    void* authorisation = nullptr;
    SchedPolicyMsgContextO* context = nullptr;
    AudUserIdResponseO* user = nullptr;
    ~Checks() {
        ObjRelease(&user);
        ObjRelease(&context);
        ObjRelease(&authorisation);
    }
    /* run - checks 2 to 5 (the body was checked by the caller); false with the reply's text */
    bool run(Reply& reply, MsgMessageO* message, const char* policy, const Texts& ids, bool jobs) {
        if (!SchedGetMsgChannelAuth(&authorisation, message)) {
            ModuleTrace(20, 0, TRACE_NORMAL, "Access denied for policy change");
            reply.text = loc("Permission denied - Failed to determine privileges", ids.noAuth);
            return false;
        }
        // The context is derived from the authorisation found above, and the permission checks
        // that follow all use it. The order of these calls is therefore fixed.
        SchedPolicyMsgGetContext(&context, authorisation);
        // This check also fetches the user, who later becomes the owner of new jobs and is named
        // in the policy event. The later checks pass null because the user is already held.
        if (!SchedPolicyAccessPermitted(&user, context, "UPDATE_POLICY")) {
            ModuleTrace(21, 0, TRACE_NORMAL, "'Administer Policies' Access denied for policy change");
            reply.text = loc("Permission denied - 'Administer Policies' privilege required", ids.noUpdate);
            return false;
        }
        // A change of event names touches no job, so it needs neither the right to submit jobs nor
        // a policy without active jobs.
        if (!jobs)
            return true;
        if (!SchedPolicyAccessPermitted(nullptr, context, "SUBMIT_BACKUP_JOB")) {
            ModuleTrace(22, 0, TRACE_NORMAL, "'Submit Backup Job' Access denied for policy change");
            reply.text = loc("Permission denied - 'Submit Backup Job' privilege required", ids.noSubmit);
            return false;
        }
        // Tested before any change is made, since the request may delete or rewrite the very jobs
        // that are running.
        if (SchedPolicyHasActiveJobs(policy)) {
            ModuleTrace(23, 0, TRACE_NORMAL, "Policy has busy jobs - access denied");
            reply.text = loc("Policy currently has active jobs. Please try again later.", ids.active);
            return false;
        }
        return true;
    }
    // Asked for only when the request drops a client or a policy job, so a user without this right
    // can still add to a policy or edit it.
    bool mayDelete(Reply& reply, int32_t id) {
        if (SchedPolicyAccessPermitted(nullptr, context, "DELETE_JOB"))
            return true;
        ModuleTrace(24, 0, TRACE_NORMAL, "'Delete Job' Access denied for policy change");
        reply.text = loc("Permission denied - 'Delete Job' privilege required", id);
        return false;
    }
    // The count is the number of jobs the request adds on balance. Zero or less passes without
    // asking the quota, so a policy that shrinks or keeps its size is not refused on this ground.
    bool withinQuota(Reply& reply, int32_t count, int32_t id) {
        if (count < 1 || SchedCheckJobQuota(authorisation, count) == 1)
            return true;
        ModuleTrace(25, 0, TRACE_NORMAL, "User will exceeded job quota");
        reply.text = loc("Permission denied - User will exceed job quota", id);
        return false;
    }
    const char* userName() const { return user != nullptr ? orEmpty(user->account) : ""; }
};

// The replies of all three changing requests share one body layout and differ in message type, and
// partly in magic and format. The caller's reference is handed back unchanged, so the requester
// can match the reply to its request.
void sendReply(MsgMessageO* message, int32_t type, uint32_t magic, const char* format, const Reply& reply,
               void* reference) {
    auto* body = create<SchedSavePolicyReplyO>(magic, format);
    if (body != nullptr) {
        body->success = reply.success ? 1 : 0;
        body->text = copyText(reply.text.c_str());
        // The reference still belongs to the request body, so the reply needs a count of its own
        // before it may hold it.
        if (reference != nullptr && ObjIncRefCount(reference) == 1)
            body->reference = reference;
    }
    MsgSendReply(message, type, body);
    ObjRelease(&body);
}

/* storedPolicy - the stored policy of the name, or null */
SchedPolicyO* storedPolicy(const char* name) {
    void* found = nullptr;
    // A missing policy and an object of the wrong type both come back as null, and a wrong object
    // is released here. A policy that is returned belongs to the caller, who puts it in a Ref.
    if (name == nullptr || !SchedDbGetPolicy(&found, name) || !ObjCheckType(found, SCHED_POLICY_MAGIC)) {
        ObjRelease(&found);
        return nullptr;
    }
    return static_cast<SchedPolicyO*>(found);
}

/* failureText - a reply's text naming the first job that could not be made */
void noteJobFailure(Reply& reply, const JobChanges& changes) {
    // The policy itself was stored, so success stays true and only the text is replaced, for
    // example by "Failed to create job for policy: Daily:Docs:pc1". It must run after the success
    // text is set, or that text would overwrite the failure.
    if (reply.success && !changes.firstFailure.empty())
        reply.text = loc("Failed to create job for policy: ", changes.failureId) + changes.firstFailure;
}

// All refusals come before the first change: common checks, quota, then the right to delete. After
// that, jobs that no longer belong are deleted, the rest refreshed or made, and the policy is
// written last because it carries the made lists with the new job ids.
void save(Reply& reply, MsgMessageO* message, SchedSavePolicyRequestO* request) {
    auto* policy = static_cast<SchedPolicyO*>(request->policy);
    Checks checks;
    if (!checks.run(reply, message, policy->name, {3414, 3416, 3417, 3418, 3419}, true))
        return;
    // The policy name inside each job is set from the policy itself, because SchedPolicyBuildJob
    // takes the name for the job's mark from there.
    eachQuasi(policy, [&](SchedQuasiJobO* quasi) { setText(quasi->policy, policy->name); });
    Ref<SchedPolicyO> stored(storedPolicy(policy->name));
    // Clients times policy jobs gives the number of jobs wanted. With 3 clients and 4 jobs against
    // a stored 2 and 5, the count is 12 - 10 = 2, so quota is asked for 2 more jobs. Inactive
    // policy jobs are counted as well.
    int32_t count = countOf(policy->clients) * countOf(policy->jobs);
    if (stored.p != nullptr)
        count -= countOf(stored.p->clients) * countOf(stored.p->jobs);
    if (!checks.withinQuota(reply, count, 3420))
        return;
    // The right to delete is needed only if a stored client or policy job is absent from the
    // request. A new policy can remove nothing and skips the test.
    if (stored.p != nullptr &&
        (SchedPolicyClientsRemoved(stored.p->clients, policy->clients) ||
         SchedPolicyJobsRemoved(stored.p->jobs, policy->jobs)) &&
        !checks.mayDelete(reply, 3421))
        return;

    // A new policy owns no jobs yet. Any made list the request brought is dropped, or the loops
    // below would refresh or delete jobs by ids that this policy never made.
    if (stored.p == nullptr) {
        eachQuasi(policy, [](SchedQuasiJobO* quasi) { ObjRelease(&quasi->made); });
    } else {
        ModuleTrace(26, 0, TRACE_NORMAL, "Update policy '%s'", orEmpty(policy->name));
        eachQuasi(stored.p, [&](SchedQuasiJobO* old) {
            SchedQuasiJobO* kept = quasiNamed(policy->jobs, old->name);
            if (kept != nullptr) {
                // The stored made list replaces whatever the request carried, because the database
                // knows which jobs exist. Both policies then share one list object, so the removal
                // of a client's jobs further down through the stored policy also shows in the new
                // one.
                ObjRelease(&kept->made);
                if (old->made != nullptr && ObjIncRefCount(old->made) == 1)
                    kept->made = old->made;
            } else {
                ModuleTrace(27, 0, TRACE_NORMAL, "Delete jobs for quasi job '%s:%s'", orEmpty(old->name),
                            orEmpty(old->policy));
                deleteMade(old, nullptr);
            }
        });
        // A policy job that is new to a stored policy has made nothing yet, so a made list that
        // came with the request is dropped here too.
        eachQuasi(policy, [&](SchedQuasiJobO* quasi) {
            if (quasiNamed(stored.p->jobs, quasi->name) == nullptr)
                ObjRelease(&quasi->made);
        });
        // Runs after the lists were shared and before jobs are made, so the creation loop finds no
        // entries left from the dropped clients except those that could not be deleted.
        for (ListNodeO* n = stored.p->clients != nullptr ? stored.p->clients->first : nullptr; n != nullptr;
             n = n->next) {
            const char* client = clientName(n->item);
            if (client == nullptr || holdsClient(policy->clients, client))
                continue;
            ModuleTrace(28, 0, TRACE_NORMAL, "Delete client '%s' from policy '%s'", client,
                        orEmpty(policy->name));
            eachQuasi(stored.p, [&](SchedQuasiJobO* old) { deleteMade(old, client); });
        }
    }
    registerEvents(policy->warningEvent, policy->failureEvent, 3422, 3423);

    JobChanges changes;
    eachQuasi(policy, [&](SchedQuasiJobO* quasi) {
        // An inactive policy job stays in the policy without jobs. Those it had are deleted here;
        // when it is saved as active again, the branch below makes them anew.
        if (quasi->inactive) {
            ModuleTrace(29, 0, TRACE_NORMAL, "Delete existing/dont create jobs for '%s:%s' - It's inactive",
                        orEmpty(quasi->name), orEmpty(quasi->policy));
            deleteMade(quasi, nullptr);
            return;
        }
        ModuleTrace(30, 0, TRACE_NORMAL, "Create jobs for '%s:%s'", orEmpty(quasi->name),
                    orEmpty(quasi->policy));
        if (quasi->made == nullptr)
            quasi->made = newList(SCHED_POLICY_JOB_MAGIC);
        for (ListNodeO* c = policy->clients != nullptr ? policy->clients->first : nullptr; c != nullptr;
             c = c->next) {
            const char* client = clientName(c->item);
            if (client == nullptr)
                continue;
            ModuleTrace(31, 0, TRACE_NORMAL, "Create job on '%s'", client);
            ListNodeO* found = nullptr;
            // A client that already has a job keeps it under the same id, through refreshJob; only
            // a client without one gets a new job. Saving an unchanged policy thus adds no second
            // set of jobs.
            if (quasi->made != nullptr &&
                ListSearch(quasi->made, SchedPolicyMatchJobClient, const_cast<char*>(client), &found) == 1 &&
                found != nullptr)
                refreshJob(policy->name, quasi, static_cast<SchedPolicyJobO*>(found->item), checks.user);
            else
                makeJob(policy->name, quasi, client, checks.user, true, changes);
        }
    });

    for (ListNodeO* n = policy->clients != nullptr ? policy->clients->first : nullptr; n != nullptr;
         n = n->next)
        if (ObjCheckType(n->item, SCHED_POLICY_CLIENT_MAGIC)) {
            auto* client = static_cast<SchedPolicyClientO*>(n->item);
            // Status is taken from the stored policy and not from the request, so a save can
            // neither clear nor forge an error state. A client that is new to the policy starts at
            // OK.
            SchedPolicyClientO* old =
                stored.p != nullptr ? clientEntry(stored.p->clients, client->name) : nullptr;
            client->status = old != nullptr ? old->status : SCHED_POLICY_OK;
        }

    bool existed = stored.p != nullptr;
    // The write comes after the job loops, so the made lists it stores already hold the ids of the
    // new jobs.
    bool ok = existed ? SchedDbModifyPolicy(policy->name, policy) == 1 : SchedDbAddPolicy(policy) == 1;
    std::string name = orEmpty(policy->name);
    if (!ok) {
        /* The made jobs of this request would run outside any stored policy. */
        undoMade(policy, changes);
        reply.text = existed ? loc("Failed to update policy ", 3427) + name
                             : loc("Failed to create policy ", 3429) + name;
        return;
    }
    reply.success = true;
    reply.text = existed ? loc("Successfully updated policy ", 3426) + name
                         : loc("Successfully created policy ", 3428) + name;
    // The change count and the event follow only a successful write, so a refused or failed
    // request announces nothing.
    SchedPolicyBumpChangeCount();
    raisePolicyEvent(existed ? "Policy Modified" : "Policy Created",
                     "Policy '" + name + (existed ? "' Modified by User '" : "' Created by User '") +
                         checks.userName() + "'");
    noteJobFailure(reply, changes);
}

// The request brings only a client list; the policy jobs come from the stored policy. Jobs are
// made for added clients and deleted for dropped ones, while a client present in both lists keeps
// its jobs untouched, where save would rebuild them.
void applyClients(Reply& reply, MsgMessageO* message, SchedPolicyApplyClientsRequestO* request) {
    Checks checks;
    if (!checks.run(reply, message, request->policy, {3430, 3432, 3433, 3434, 3435}, true))
        return;
    Ref<SchedPolicyO> stored(storedPolicy(request->policy));
    if (stored.p == nullptr) {
        reply.text = loc("Unable to update policy - details not found", 3436);
        return;
    }
    ListO* clients = request->clients;
    if (SchedPolicyClientsRemoved(stored.p->clients, clients) && !checks.mayDelete(reply, 3437))
        return;
    // Only the number of clients can change, so their difference is multiplied by the stored
    // policy jobs. Going from 2 to 5 clients with 3 jobs asks for (5 - 2) * 3 = 9; a shorter list
    // gives a negative count, which passes.
    int32_t count = (countOf(clients) - countOf(stored.p->clients)) * countOf(stored.p->jobs);
    if (!checks.withinQuota(reply, count, 3438))
        return;
    // Borrowed from the stored policy, which stays held until the method returns. Replacing its
    // client list further down does not touch the name.
    const char* name = stored.p->name;
    ModuleTrace(26, 0, TRACE_NORMAL, "Update policy '%s'", orEmpty(name));
    for (ListNodeO* n = stored.p->clients != nullptr ? stored.p->clients->first : nullptr; n != nullptr;
         n = n->next) {
        const char* client = clientName(n->item);
        if (client == nullptr || holdsClient(clients, client))
            continue;
        ModuleTrace(28, 0, TRACE_NORMAL, "Delete client '%s' from policy '%s'", client, orEmpty(name));
        eachQuasi(stored.p, [&](SchedQuasiJobO* quasi) { deleteMade(quasi, client); });
    }
    JobChanges changes;
    // Added clients are those missing from the stored list, so this loop has to finish before that
    // list is replaced below.
    for (ListNodeO* n = clients->first; n != nullptr; n = n->next) {
        const char* client = clientName(n->item);
        if (client == nullptr || holdsClient(stored.p->clients, client))
            continue;
        ModuleTrace(32, 0, TRACE_NORMAL, "Add client '%s' to policy '%s'", client, orEmpty(name));
        eachQuasi(stored.p, [&](SchedQuasiJobO* quasi) {
            if (quasi->inactive) {
                ModuleTrace(33, 0, TRACE_NORMAL, "Dont create jobs for '%s:%s' - It's inactive",
                            orEmpty(quasi->name), orEmpty(quasi->policy));
                return;
            }
            ModuleTrace(34, 0, TRACE_NORMAL, "Create jobs for '%s:%s' on '%s'", orEmpty(quasi->name),
                        orEmpty(quasi->policy), client);
            makeJob(name, quasi, client, checks.user, false, changes);
        });
    }
    /* A client the policy had keeps its stored status (only acknowledging errors resets
     * it); a new client starts at OK whatever the request carried. */
    for (ListNodeO* n = clients->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, SCHED_POLICY_CLIENT_MAGIC)) {
            auto* client = static_cast<SchedPolicyClientO*>(n->item);
            SchedPolicyClientO* old = clientEntry(stored.p->clients, client->name);
            client->status = old != nullptr ? old->status : SCHED_POLICY_OK;
        }
    // The old list may go only now, since the loops above compared against it and copied the
    // status from it. The new list is shared with the request body, hence the extra reference.
    ObjRelease(&stored.p->clients);
    ObjIncRefCount(clients);
    stored.p->clients = clients;
    std::string policyName = orEmpty(name);
    if (SchedDbModifyPolicy(name, stored.p) != 1) {
        // The policy in the database still has its former clients, so the jobs just made for new
        // ones are deleted again.
        undoMade(stored.p, changes);
        reply.text = loc("Failed to update policy ", 3442) + policyName;
        return;
    }
    reply.success = true;
    reply.text = loc("Successfully updated policy ", 3441) + policyName;
    raisePolicyEvent("Policy Modified",
                     "Policy '" + policyName + "' modified by user '" + checks.userName() + "'");
    SchedPolicyBumpChangeCount();
    noteJobFailure(reply, changes);
}

// The request carries a whole policy, but only its name and its two event names are read. They are
// copied into the stored policy, so clients, jobs and sets in the request have no effect.
void setEvents(Reply& reply, MsgMessageO* message, SchedSavePolicyRequestO* request) {
    auto* policy = static_cast<SchedPolicyO*>(request->policy);
    Checks checks;
    if (!checks.run(reply, message, policy->name, {3447, 3449, 3450, 0, 0}, false))
        return;
    std::string name = orEmpty(policy->name);
    Ref<SchedPolicyO> stored(storedPolicy(policy->name));
    if (stored.p == nullptr) {
        reply.text = loc("Failed to set events for policy", 3451) + name;
        return;
    }
    registerEvents(policy->warningEvent, policy->failureEvent, 3452, 3453);
    setText(stored.p->warningEvent, policy->warningEvent);
    setText(stored.p->failureEvent, policy->failureEvent);
    if (SchedDbModifyPolicy(stored.p->name, stored.p) != 1) {
        reply.text = loc("Failed to update policy ", 3455) + name;
        return;
    }
    reply.success = true;
    reply.text = loc("Successfully updated policy ", 3454) + name;
    SchedPolicyBumpChangeCount();
    raisePolicyEvent("Policy Modified",
                     "Policy '" + name + "' Events modified by User '" + checks.userName() + "'");
}

// A policy is found by its name, so a request whose policy has a null or empty name is turned away
// before any other check.
bool validPolicy(void* object) {
    return ObjCheckType(object, SCHED_POLICY_MAGIC) && static_cast<SchedPolicyO*>(object)->name != nullptr &&
           *static_cast<SchedPolicyO*>(object)->name != '\0';
}

/* customised - whether the made job no longer matches its policy job */
bool customised(SchedQuasiJobO* quasi, JobRecordO* job) {
    // The caller must have checked the description already. Only the names of the sets are
    // compared: pointing the job at another target set counts as customised, while editing the
    // contents of a set does not.
    JobDescriptionO* d = job->description;
    // The first phase alone is compared, as it is the only one that SchedPolicyBuildJob creates.
    auto* phase = d->phases != nullptr && d->phases->first != nullptr
                      ? static_cast<PhaseDescriptionO*>(d->phases->first->item)
                      : nullptr;
    if (!ObjCheckType(phase, PHASE_DESCRIPTION_MAGIC))
        return true; /* nothing left of what the policy made */
    // Null and empty text count as equal, so a set that was never chosen does not make a job look
    // customised.
    auto same = [](const char* a, const char* b) { return strcmp(orEmpty(a), orEmpty(b)) == 0; };
    // The name of the selection options set is not a field of the phase; SchedPolicyBuildJob puts
    // it in the cookie of the plug-in list, and it is read back from there.
    auto* options =
        static_cast<SelectionOptionsSetO*>(cookieExtension(phase->plugins, SELECTION_OPTIONS_SET_MAGIC));
    // All five set names must match. A phase that has lost its options entry counts as customised
    // even if the policy job names no options set.
    return !(same(phase->selectionSet, quasi->selectionSet) && same(phase->targetSet, quasi->targetSet) &&
             same(phase->scheduleSet, quasi->scheduleSet) && same(d->optionsSet, quasi->advancedSet) &&
             options != nullptr && same(options->name, quasi->optionsSet));
}

} // namespace

extern "C" {

int32_t SchedPolicyBuildJob(JobRecordO** out, SchedQuasiJobO* quasi, const char* client,
                            AudUserIdResponseO* user) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    // The out pointer is already null here, so a caller that gets 0 has nothing to release.
    if (!ObjCheckType(quasi, SCHED_QUASI_JOB_MAGIC) || client == nullptr)
        return 0;
    // The job sits in a holder while the parts are plain pointers. No return is taken between here
    // and the releases near the end, so each part is released whether the build succeeds or not.
    Ref<JobRecordO> job(create<JobRecordO>(JOB_RECORD_MAGIC, JOB_RECORD_FORMAT));
    auto* d = create<JobDescriptionO>(JOB_DESCRIPTION_MAGIC, JOB_DESCRIPTION_FORMAT);
    auto* phase = create<PhaseDescriptionO>(PHASE_DESCRIPTION_MAGIC, PHASE_DESCRIPTION_FORMAT);
    auto* plugin = create<PluginDescriptionO>(PLUGIN_DESCRIPTION_MAGIC, PLUGIN_DESCRIPTION_FORMAT);
    auto* options = create<SelectionOptionsSetO>(SELECTION_OPTIONS_SET_MAGIC, SELECTION_OPTIONS_SET_FORMAT);
    auto* owner = create<JobOwnerO>(JOB_OWNER_MAGIC, JOB_OWNER_FORMAT);
    auto* mark = create<PolicyNameExtensionO>(POLICY_NAME_EXTENSION_MAGIC, POLICY_NAME_EXTENSION_FORMAT);
    bool made = job.p != nullptr && d != nullptr && phase != nullptr && plugin != nullptr &&
                options != nullptr && owner != nullptr && mark != nullptr;
    if (made) {
        // No id exists yet: SchedDbAddJob supplies one for a new job, and refreshJob puts in the
        // id of the job it replaces.
        job.p->jobId = -1;
        job.p->type = JOB_TYPE_BACKUP;
        job.p->title = copyText(quasi->name);
        d->kind = JOB_DESCRIPTION_BACKUP;
        d->flag = 1;
        d->title = copyText(quasi->name);
        d->client = copyText(client);
        d->optionsSet = copyText(quasi->advancedSet);
        phase->kind = JOB_PHASE_BACKUP;
        phase->selectionSet = copyText(quasi->selectionSet);
        phase->scheduleSet = copyText(quasi->scheduleSet);
        phase->targetSet = copyText(quasi->targetSet);
        phase->flag = 1;
        plugin->main = 1;
        plugin->runsAfter = 0;
        options->name = copyText(quasi->optionsSet);
        phase->plugins = newList(PLUGIN_DESCRIPTION_MAGIC);
        d->phases = newList(PHASE_DESCRIPTION_MAGIC);
        // The steps are chained so that the first failure stops the rest and marks the whole build
        // as failed, instead of giving out a job without its plug-in, phase or options.
        made = phase->plugins != nullptr && d->phases != nullptr &&
               ListSetExtensionItem(reinterpret_cast<ListO**>(&phase->plugins->cookie), options) == 1 &&
               ListAddLastItem(phase->plugins, plugin) == 1 && ListAddLastItem(d->phases, phase) == 1;
        if (user != nullptr) {
            owner->uid = user->uid;
            owner->name = copyText(user->account);
        }
        mark->text1 = copyText(quasi->policy);
        mark->text2 = copyText(quasi->name);
        mark->client = copyText(client);
        job.p->extensions = newList();
        made = made && job.p->extensions != nullptr && ListAddLastItem(job.p->extensions, owner) == 1 &&
               ListAddLastItem(job.p->extensions, mark) == 1;
        // The record takes a reference of its own, because the local one is released below
        // together with those of the other parts.
        if (ObjIncRefCount(d) == 1)
            job.p->description = d;
    }
    // From here on, found tells whether the job may be handed out. The three lookups all run even
    // after one has failed, so the trace names every missing set in one go.
    bool found = made;
    JobGuiSetRecordO* set = nullptr;
    if (made) {
        // The selection set gives the job its primary plug-in and the tree of what to back up. The
        // tree is shared with the set by reference, not copied, so it outlives the release of the
        // set.
        if (SchedDbGetSet(&set, quasi->selectionSet, "BackupSelectionSets") == 1 && set != nullptr &&
            ObjCheckType(set->object, BACKUP_SELECTIONS_MAGIC)) {
            JobGetPrimaryPlugin(&d->plugin, &d->pluginType, set->object);
            TreeO* tree = static_cast<BackupSelectionsO*>(set->object)->tree;
            if (tree != nullptr && ObjIncRefCount(tree) == 1)
                plugin->tree = tree;
        } else {
            ModuleTrace(40, 0, TRACE_ALWAYS, "Failed to find selection set when ceating job for policy");
            found = false;
        }
        ObjRelease(&set);
        if (SchedDbGetSet(&set, quasi->optionsSet, "BackupSelOptionsSets") == 1 && set != nullptr) {
            if (set->object != nullptr && ObjIncRefCount(set->object) == 1)
                plugin->options = set->object;
        } else {
            ModuleTrace(41, 0, TRACE_ALWAYS,
                        "Failed to find selection options set when ceating job for policy");
            found = false;
        }
        ObjRelease(&set);
        // The description gets the schedule's text as a copy, next to the set name that the phase
        // holds.
        if (SchedDbGetSet(&set, quasi->scheduleSet, "ScheduleSets") == 1 && set != nullptr &&
            ObjCheckType(set->object, SCHEDULE_ARGS_MAGIC)) {
            d->scheduleText = copyText(static_cast<ScheduleArgsO*>(set->object)->text);
        } else {
            ModuleTrace(42, 0, TRACE_ALWAYS, "Failed to find schedule set when ceating job for policy");
            found = false;
        }
        ObjRelease(&set);
    }
    // The local references end here. What was linked into the job lives on through the references
    // its lists and fields hold; after a failed step the unlinked parts go now, and the job itself
    // goes with its holder.
    ObjRelease(&d);
    ObjRelease(&phase);
    ObjRelease(&plugin);
    ObjRelease(&options);
    ObjRelease(&owner);
    ObjRelease(&mark);
    if (!found)
        return 0;
    *out = job.p;
    // The caller now owns the reference. Without clearing the holder, its destructor would release
    // the job just handed out.
    job.p = nullptr;
    return 1;
}

// Removes one made job from the schedule, the view, the database, the job list and the made list,
// in that order. A null client matches any client. The node itself may disappear, so a caller that
// walks the list must read the next node first.
int32_t SchedPolicyDeletePolicyJob(void* client, ListNodeO* node) {
    auto* made = node != nullptr ? static_cast<SchedPolicyJobO*>(node->item) : nullptr;
    // Entries that do not match also return 1, so the result does not tell whether a job was
    // deleted; callers look at the made list instead.
    if (!ObjCheckType(made, SCHED_POLICY_JOB_MAGIC) || made->client == nullptr ||
        (client != nullptr && strcmp(made->client, static_cast<const char*>(client)) != 0))
        return 1;
    // Copied out because the made entry can be freed with its node, while the id is needed
    // throughout.
    int32_t id = made->jobId;
    ModuleTrace(50, 0, TRACE_NORMAL, "Delete job '%s:%s:%s' %ld", orEmpty(made->policy), orEmpty(made->job),
                made->client, long(id));
    Ref<JobRecordO> stored;
    int32_t phases = 2;
    if (SchedDbGetJob(&stored.p, id) == 1 && stored.p != nullptr && stored.p->description != nullptr)
        phases = countOf(stored.p->description->phases) + 1;
    // Counts down from one above the number of stored phases: a job with 1 phase is searched at 2
    // and then at 1. The same 2 is assumed when the record or its description cannot be read.
    for (int32_t p = phases; p >= 1; p--) {
        SchedPhaseInfoO* entry = nullptr;
        if (!SchedFindScheduledPhaseIgnoreFlags(id, p, &entry) || entry == nullptr)
            continue;
        // Keeps the entry alive over the view call, since it is still needed afterwards to take it
        // out of the schedule.
        Ref<SchedPhaseInfoO> held;
        if (ObjIncRefCount(entry) == 1)
            held.p = entry;
        // A held job and a scheduled phase are shown in different ways, so each has its own
        // removal; the entry then leaves the schedule by the same call.
        if (entry->onHold)
            SchedGuiRemoveHeldJob(entry);
        else
            SchedGuiRemoveScheduledPhase(entry->instance);
        SchedRemoveScheduledPhase(entry);
        SchedUpdateNextJobAlarm();
    }
    bool gone = SchedDbDeleteJob(id) == 1;
    if (gone) {
        SchedRemoveJobFromList(id);
    } else {
        ModuleTrace(51, 0, TRACE_ALWAYS, "Failed to delete job");
        /* A job still stored stays in its policy, so that it is not left running unowned. */
        Ref<JobRecordO> still;
        // A failed delete has two meanings. If the job cannot be fetched any more it was already
        // gone, and its entry is dropped; if it is still stored, the entry stays and a later
        // request can try again.
        gone = SchedDbGetJob(&still.p, id) != 1;
    }
    if (gone)
        ListRemoveItem(node);
    return 1;
}

int32_t SchedPolicyCustomised(MsgMessageO* message, void*) {
    auto* request = static_cast<SchedPolicyCustomisedRequestO*>(message->body);
    Ref<SchedPolicyCustomisedReplyO> reply(create<SchedPolicyCustomisedReplyO>(
        SCHED_POLICY_CUSTOMISED_REPLY_MAGIC, SCHED_POLICY_CUSTOMISED_REPLY_FORMAT));
    // Without a reply object there is nothing to fill, so the handler ends without sending one.
    if (reply.p == nullptr)
        return 0;
    bool valid = ObjCheckType(request, SCHED_POLICY_CUSTOMISED_REQUEST_MAGIC) && validPolicy(request->policy);
    // The type is tested again on its own, because the policy and the reference go back to the
    // requester even when the policy is refused for lack of a name. The fields may be read only if
    // the request has the right type.
    if (ObjCheckType(request, SCHED_POLICY_CUSTOMISED_REQUEST_MAGIC)) {
        if (request->policy != nullptr && ObjIncRefCount(request->policy) == 1)
            reply.p->policy = request->policy;
        if (request->reference != nullptr && ObjIncRefCount(request->reference) == 1)
            reply.p->reference = request->reference;
    }
    void* authorisation = nullptr;
    SchedPolicyMsgContextO* context = nullptr;
    if (!valid) {
        ModuleTrace(60, 0, TRACE_ALWAYS, "Unexpected message for SchedPolicyCustomised");
        reply.p->error = copyText(loc("Invalid policy submission, incorrect object type", 3411).c_str());
    } else if (!SchedGetMsgChannelAuth(&authorisation, message)) {
        ModuleTrace(61, 0, TRACE_NORMAL, "Access denied for policy check");
        reply.p->error = copyText(loc("Permission denied - Failed to determine privileges", 3412).c_str());
    } else if (SchedPolicyMsgGetContext(&context, authorisation),
               !SchedPolicyAccessPermitted(nullptr, context, "VIEW_POLICY")) {
        ModuleTrace(62, 0, TRACE_NORMAL, "'View Policies' Access denied for view policy");
        reply.p->error =
            copyText(loc("Permission denied - 'View Policies' privilege required", 3413).c_str());
    } else {
        // Success means that the check was made. A name with no stored policy also gets success,
        // with customised left at 0 and no job list.
        reply.p->success = 1;
        Ref<SchedPolicyO> stored(storedPolicy(static_cast<SchedPolicyO*>(request->policy)->name));
        eachQuasi(stored.p, [&](SchedQuasiJobO* quasi) {
            for (ListNodeO* n = quasi->made != nullptr ? quasi->made->first : nullptr; n != nullptr;
                 n = n->next) {
                auto* made = static_cast<SchedPolicyJobO*>(n->item);
                Ref<JobRecordO> job;
                // A job that cannot be read, or that has no proper description, cannot be compared
                // and is left out of the answer; it is not reported as customised.
                if (!ObjCheckType(made, SCHED_POLICY_JOB_MAGIC) || SchedDbGetJob(&job.p, made->jobId) != 1 ||
                    job.p == nullptr || !ObjCheckType(job.p->description, JOB_DESCRIPTION_MAGIC) ||
                    !customised(quasi, job.p))
                    continue;
                ModuleTrace(63, 0, TRACE_NORMAL,
                            "Job '%s' in policy '%s' for client '%s' has been customised",
                            orEmpty(quasi->name), orEmpty(quasi->policy), orEmpty(made->client));
                reply.p->customised = 1;
                if (reply.p->jobs == nullptr)
                    reply.p->jobs = newList(SCHED_POLICY_JOB_MAGIC);
                // The entry comes from the stored policy, which is released before the reply is
                // sent. The reply's list holds its own reference, so the entry stays valid.
                ListAddLastItem(reply.p->jobs, made);
            }
        });
    }
    MsgSendReply(message, SCHED_POLICY_CUSTOMISED_REPLY_MSG, reply.p);
    ObjRelease(&context);
    ObjRelease(&authorisation);
    return 0;
}

/* SchedPolicySave - SCHED_SAVE_POLICY_REQUEST_MSG: a policy created or replaced whole */
int32_t SchedPolicySave(MsgMessageO* message, void*) {
    auto* request = static_cast<SchedSavePolicyRequestO*>(message->body);
    Reply reply;
    void* reference = nullptr;
    if (!ObjCheckType(request, SCHED_SAVE_POLICY_REQUEST_MAGIC) || !validPolicy(request->policy)) {
        ModuleTrace(70, 0, TRACE_ALWAYS, "Unexpected message for SchedPolicySave");
        reply.text = loc("Invalid policy submission, incorrect object type", 3414);
    } else {
        // Read only after the type check, since the body may be some other object. For an invalid
        // request it stays null and the reply carries no reference.
        reference = request->reference;
        save(reply, message, request);
    }
    sendReply(message, SCHED_SAVE_POLICY_REPLY_MSG, SCHED_SAVE_POLICY_REPLY_MAGIC,
              SCHED_SAVE_POLICY_REPLY_FORMAT, reply, reference);
    return 0;
}

/* SchedSaveApplyClients - SCHED_POLICY_APPLY_CLIENTS_REQUEST_MSG: a stored policy's new clients */
int32_t SchedSaveApplyClients(MsgMessageO* message, void*) {
    auto* request = static_cast<SchedPolicyApplyClientsRequestO*>(message->body);
    Reply reply;
    void* reference = nullptr;
    // An empty client list is accepted and removes all clients of the policy, but a missing list
    // is refused, because applyClients reads the list without a null test.
    if (!ObjCheckType(request, SCHED_POLICY_APPLY_CLIENTS_REQUEST_MAGIC) || request->policy == nullptr ||
        *request->policy == '\0' || !ObjCheckType(request->clients, LIST_MAGIC)) {
        ModuleTrace(71, 0, TRACE_ALWAYS, "Unexpected message for SchedSaveApplyClients");
        reply.text = loc("Invalid policy submission, incorrect object type", 3430);
    } else {
        reference = request->reference;
        applyClients(reply, message, request);
    }
    sendReply(message, SCHED_POLICY_APPLY_CLIENTS_REPLY_MSG, SCHED_POLICY_APPLY_CLIENTS_REPLY_MAGIC,
              SCHED_POLICY_APPLY_CLIENTS_REPLY_FORMAT, reply, reference);
    return 0;
}

/* SchedPolicySetEvents - SCHED_SET_POLICY_EVENTS_REQUEST_MSG: a stored policy's event names */
int32_t SchedPolicySetEvents(MsgMessageO* message, void*) {
    auto* request = static_cast<SchedSavePolicyRequestO*>(message->body);
    Reply reply;
    void* reference = nullptr;
    if (!ObjCheckType(request, SCHED_SAVE_POLICY_REQUEST_MAGIC) || !validPolicy(request->policy)) {
        ModuleTrace(72, 0, TRACE_ALWAYS, "Unexpected message for SchedPolicySetEvents");
        reply.text = loc("Invalid policy submission, incorrect object type", 3447);
    } else {
        reference = request->reference;
        setEvents(reply, message, request);
    }
    // The reply has a message type of its own but uses the magic and format of the save reply,
    // just as the request uses the body of a save request.
    sendReply(message, SCHED_SET_POLICY_EVENTS_REPLY_MSG, SCHED_SAVE_POLICY_REPLY_MAGIC,
              SCHED_SAVE_POLICY_REPLY_FORMAT, reply, reference);
    return 0;
}

} /* extern "C" */
