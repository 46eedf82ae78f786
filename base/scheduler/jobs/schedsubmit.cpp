/*
 * NAME
 *      schedsubmit - job submission of the schedule manager
 *
 * DESCRIPTION
 *      See schedsubmit.h. Each question to the auditor is waited for exclusively, for up
 *      to 20 seconds, so that no other request is served in the middle of a submission.
 */
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "auditor/audevent.h"
#include "auditor/audlogon.h"
#include "auditor/audusers.h"
#include "core/cfg.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "hv/tracemodule.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedsubmit.h"
#include "scheduler/schedcli.h"

#include "schedobj.h"

// Takes a submitted job from message to reply: it authorises the sender, checks the record, stores
// it, lists it and schedules its first phase. SchedSubmitJobHandler and SchedCliSubmitJob first
// obtain an authorisation object, from the channel or, in the former, from a hook plugin's logon,
// then hand it to SchedSubmitJob, which does the work. That object travels as the cookie in the
// questions put to the auditor through ask. Failures come back as a 0 result plus an error text
// that the handler puts in its reply and then frees. SchedSubmitPhaseHandler is a separate entry
// that schedules a further phase of a job instance.
HV_TRACE_MODULE("SCHEDSUB")

namespace {

constexpr int32_t kAuditorSeconds = 20;
// Has a section per client machine, from which this code reads the keys Plugins (a list), Account
// and Password.
const char kHookFile[] = "hookplugs.cfg";

using sched::create;

// Null stays null, so optional fields can be copied without a test. The copy comes from the
// default pool and belongs to whoever receives it.
char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

// Replaces the caller's error text; a null error means the caller wants none. With a nonzero id
// the text is looked up in the locale strings, with id 0 it is copied as it stands, as for a
// reason that the auditor has already worded.
void setError(char** error, const char* text, int32_t id) {
    if (error == nullptr)
        return;
    // The earlier text is freed first, so setting an error twice leaves just the last one and
    // leaks nothing.
    MemFree(error);
    *error = id != 0 ? LocaleGetString(text, id) : dup(text);
}

// failed means that no question went out; unanswered means that it was sent but no usable reply
// arrived within the limit. An answer body may be read only after answered.
enum class Asked { answered, unanswered, failed };

/* ask - a request of the auditor's that carries only the caller's cookie (in the body's field
 * Cookie) and its answer of the type */
template <class Body, void* Body::*Cookie>
Asked ask(MsgMessageO** answer, uint32_t magic, const char* format, int32_t type, int32_t replyType,
          void* authorisation) {
    *answer = nullptr;
    // The answer is cleared before this point, so callers can release it on each outcome,
    // including the early returns below.
    auto* request = create<Body>(magic, format);
    if (request == nullptr)
        return Asked::failed;
    // The request gets a reference of its own to the authorisation; the caller keeps the one it
    // came with. If no reference can be taken, the question goes out without a cookie.
    if (authorisation != nullptr && ObjIncRefCount(authorisation) == 1)
        request->*Cookie = authorisation;
    MsgAddressO* auditor = MsgAuditorAddress();
    int32_t sent = MsgSendObject(auditor, type, request);
    // The request is let go whether or not the send worked, which is why the result is kept in
    // sent and tested afterwards.
    ObjRelease(&request);
    if (!sent)
        return Asked::failed;
    TimeTimeoutO* limit = nullptr;
    // The chain stops at the first failure: without a timeout object there is no wait at all, so a
    // submission cannot hang on an unlimited one. That case counts as unanswered too.
    bool got = TimeCreateAndSetTimeout(&limit, kAuditorSeconds, 0) &&
               MsgWaitExclusiveWithTimeout(answer, auditor, replyType, limit) == eMsgWaitResultSuccess &&
               *answer != nullptr;
    ObjRelease(&limit);
    return got ? Asked::answered : Asked::unanswered;
}

// Null when the description is not a job description or names no plugin, so callers must test the
// result. The text still belongs to the record and must not be freed.
const char* primaryPlugin(const JobRecordO* record) {
    return ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC) ? record->description->plugin : nullptr;
}

const char* clientName(const JobRecordO* record) {
    return ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC) ? record->description->client : nullptr;
}

/* hookFileTrusted - hookplugs.cfg may be read: owned by this user, mode 0600 */
bool hookFileTrusted() {
    char* path = CfgBuildPath(kHookFile);
    struct stat st {};
    // The mask 07777 takes in the set-id and sticky bits as well as the permissions, so 0640
    // fails, and so does 04600. A path that cannot be built or a file that cannot be examined also
    // gives false.
    bool trusted =
        path != nullptr && stat(path, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 07777) == 0600;
    MemFree(&path);
    return trusted;
}

// Compares whole names without regard to case: "Files" matches "FILES" but not "Files2". A null
// list holds nothing, and items that are not strings are passed over.
bool listHolds(ListO* list, const std::string& name) {
    if (list == nullptr)
        return false;
    for (ListNodeO* n = list->first; n != nullptr; n = n->next) {
        auto* s = static_cast<ObjStringO*>(n->item);
        if (ObjCheckType(s, OBJ_STRING_MAGIC) && s->text != nullptr && strcasecmp(s->text, name.c_str()) == 0)
            return true;
    }
    return false;
}

// Walks the siblings in a loop and their children by recursion, stopping at the first selected
// node. An unselected parent does not end the search, since a node deeper down may be selected. A
// null node gives false.
bool selectionNotEmpty(TreeNodeO* node) {
    for (; node != nullptr; node = node->next) {
        auto* data = static_cast<GuiTreeDataO*>(node->object);
        /* included, or marked included as a tick in the GUI leaves a node */
        if (ObjCheckType(data, GUI_TREE_DATA_MAGIC) && (data->selection == 1 || data->flag2 != 0))
            return true;
        if (selectionNotEmpty(node->firstChild))
            return true;
    }
    return false;
}

// Reads three optional event names from the job's options and registers those that are filled in.
// If just "Event Failure" has a value, one event type is registered, under that value as its name.
void registerUserEvents(JobRecordO* record) {
    static const struct {
        const char* key;
        const char* description;
        int32_t id;
    } kEvents[] = {{"Event Success", "Raised by job on successful completion", 3327},
                   {"Event Warning", "Raised by job on completion with warnings", 3328},
                   {"Event Failure", "Raised by job on job failure", 3329}};
    // The description is used without a check here, so the record must have passed
    // SchedValidateJobRecord first; SchedSubmitJob sees to that order.
    StnzT* options = record->description->options;
    if (options == nullptr)
        return;
    for (const auto& e : kEvents) {
        char* name = nullptr;
        if (StnzGetString(options, e.key, nullptr, &name) == 1 && name != nullptr && *name != '\0') {
            const char* description = LocaleGetStaticString(e.description, e.id);
            AudRegisterEventType(name, 0, "Job - User defined", 0, description, 0);
        }
        // Freed in each round, also when the name was empty and nothing was registered.
        MemFree(&name);
    }
}

/* stampOwner - the JOB_OWNER of the submitting user, in place of any earlier one */
void stampOwner(JobRecordO* record, int32_t uid, const char* name) {
    // The new owner is created before the old one is touched, so if creation fails the record
    // keeps the owner it had.
    auto* owner = create<JobOwnerO>(JOB_OWNER_MAGIC, JOB_OWNER_FORMAT);
    if (owner == nullptr)
        return;
    owner->uid = uid;
    owner->name = dup(name);
    if (record->extensions == nullptr)
        record->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
    // Removing before adding keeps a single owner in the list when a job is edited; the other way
    // round, the new owner would be open to removal as well.
    ListRemoveExtensionItem(record->extensions, JOB_OWNER_MAGIC);
    ListAddLastItem(record->extensions, owner);
    ObjRelease(&owner);
}

/* checkJobPermission - step 7: the client and the reports rule */
bool checkJobPermission(void* authorisation, JobRecordO* record) {
    // Points into the record and may be null. Both branches below cope with that: the reports rule
    // refuses a null client, and SchedUserMayAccessClient accepts one only from a user who may use
    // all clients.
    const char* client = clientName(record);
    bool allowed = true;
    // Types 3 and 4 are the reports jobs, the same pair that submissionChecks maps to
    // MODIFY_EDIT_REPORTS. They are judged by machine and plugin alone, and the auditor is not
    // asked for the user's clients.
    if (record->type == 3 || record->type == 4) {
        if (client == nullptr || strcasecmp(client, SysLocalMachineName()) != 0) {
            ModuleTrace(10, 0, TRACE_ALWAYS, "Reports jobs must always run on the server!");
            allowed = false;
        } else if (primaryPlugin(record) == nullptr ||
                   strcasecmp(primaryPlugin(record), "Reports Producer") != 0) {
            ModuleTrace(11, 0, TRACE_ALWAYS, "Report job must use reports plugin");
            allowed = false;
        }
    } else if (SchedUserMayAccessClient(authorisation, client) != 1) {
        ModuleTrace(12, 0, TRACE_ALWAYS, "User not allowed access to client '%s'",
                    client != nullptr ? client : "");
        allowed = false;
    }
    if (!allowed)
        ModuleTrace(13, 0, TRACE_ALWAYS, "Not allowed to submit this job");
    return allowed;
}

/* scheduleFirstPhase - step 13; false with the error set */
bool scheduleFirstPhase(char** error, JobRecordO* record, bool storeOnly, const std::string& user) {
    const std::string title = record->title != nullptr ? record->title : "";
    // Looks for phase 1 of this job in the scheduled list. A new job has just received its id, so
    // a hit normally means that a stored job was edited while waiting to run.
    SchedPhaseInfoO* existing = SchedFindScheduledPhase(record->jobId, 1);
    if (existing != nullptr) {
        // The old entry has to go first, because the phase list takes a job and phase pair once
        // and refuses a second entry. Scheduling again then works from the edited record.
        SchedUnschedulePhase(existing->instance);
        // The second argument is the instance and the third the phase, as the call in
        // SchedSubmitPhaseHandler shows. Here -1 stands in for an instance, since none is running
        // yet, and 1 is the first phase.
        if (SchedSchedulePhase(record->jobId, -1, 1, -1, 0, 0, nullptr) != 1) {
            setError(error, "Unable to re-schedule phase", 3331);
            return false;
        }
        SchedRaiseJobEvent("Job Scheduled",
                           ("Job '" + title + "' Re-scheduled by User '" + user + "'").c_str());
        return true;
    }
    // Reached only when phase 1 was not listed. Editing a job that is already scheduled therefore
    // re-schedules it even if the submission says store only.
    if (storeOnly) {
        ModuleTrace(14, 0, TRACE_NORMAL, "Stored job, no need to schedule");
        return true;
    }
    if (SchedSchedulePhase(record->jobId, -1, 1, -1, 0, 0, nullptr) != 1) {
        ModuleTrace(15, 0, TRACE_ALWAYS, "Failed to schedule job %ld", long(record->jobId));
        setError(error, "Unable to schedule phase", 3330);
        return false;
    }
    SchedRaiseJobEvent("Job Scheduled", ("Job '" + title + "' Scheduled by User '" + user + "'").c_str());
    return true;
}

// Runs the checks in the order privilege, quota, record content, and stops at the first refusal.
// The job type picks the privilege; a type other than 1 to 4 has none and is refused as permission
// denied without asking for a privilege.
bool submissionChecks(char** error, JobRecordO* record, void* authorisation, bool modification) {
    const char* privilege = record->type == 1                        ? "SUBMIT_BACKUP_JOB"
                            : record->type == 2                      ? "SUBMIT_RESTORE_JOB"
                            : record->type == 3 || record->type == 4 ? "MODIFY_EDIT_REPORTS"
                                                                     : nullptr;
    if (privilege == nullptr)
        ModuleTrace(16, 0, TRACE_ALWAYS, "Unknown job type!");
    if (privilege == nullptr || SchedCheckPrivilege(authorisation, privilege) != 1) {
        setError(error, "Job submission refused - permission denied", 3338);
        return false;
    }
    /* Editing a stored job does not add one. */
    if (SchedCheckJobQuota(authorisation, modification ? 0 : 1) != 1) {
        setError(error, "Job submission refused - user exceeds job quota", 3336);
        return false;
    }
    // The validator has already put its own message in error, so none is set here.
    if (SchedValidateJobRecord(error, record) != 1) {
        ModuleTrace(17, 0, TRACE_ALWAYS, "Got bad job description");
        return false;
    }
    return true;
}

/* The command-line request and answer "o;i;i;b;o;" and "b;o;i;i;b;o;o;" are looked up by name
 * in the kind registry: the kinds belong to the command-line requests. */
const ObjKindT* kindNamed(const char* name) {
    // Entries are compared by exact name and the first match wins. Null comes back for an unknown
    // name or an absent table, and callers must test for it before using magic or format.
    int32_t count = 0;
    const ObjKindT* table = ObjKindTable(&count);
    for (int32_t i = 0; table != nullptr && i < count; ++i)
        if (strcmp(table[i].name, name) == 0)
            return &table[i];
    return nullptr;
}

} // namespace

extern "C" {

// Returns 1 if the user's stored jobs plus newJobs stay within the quota. With a quota of 5 and 5
// jobs stored, a new job gives 5 + 1 = 6 and is refused, while an edit gives 5 + 0 = 5 and passes.
// A missing, malformed or unsuccessful answer gives 0.
int32_t SchedCheckJobQuota(void* authorisation, int32_t newJobs) {
    MsgMessageO* answer = nullptr;
    Asked asked = ask<AudGetUserJobQuotaRequestO, &AudGetUserJobQuotaRequestO::cookie>(
        &answer, AUD_GET_USER_JOB_QUOTA_REQUEST_MAGIC, AUD_GET_USER_JOB_QUOTA_REQUEST_FORMAT,
        AUD_GET_USER_JOB_QUOTA_REQUEST_MSG, AUD_GET_USER_JOB_QUOTA_RESPONSE_MSG, authorisation);
    auto* r = asked == Asked::answered ? static_cast<AudGetUserJobQuotaResponseO*>(answer->body) : nullptr;
    int32_t allowed = 0;
    if (!ObjCheckType(r, AUD_GET_USER_JOB_QUOTA_RESPONSE_MAGIC) || !r->success) {
        ModuleTrace(20, 0, TRACE_ALWAYS, "Request failed!");
    } else if (r->infiniteJobs) {
        allowed = 1;
    } else if (SchedDbCountUserJobs(r->uid) + newJobs <= r->jobQuota) {
        ModuleTrace(21, 0, TRACE_NORMAL, "Within quota - will allow submission");
        allowed = 1;
    }
    // r points into the answer's body, so the answer may be released only after the last use of r.
    ObjRelease(&answer);
    return allowed;
}

// Asks the auditor which clients the user may use and looks for this one, ignoring case. The
// result starts at 0 and turns to 1 only on a well-formed, successful answer, so an auditor that
// does not reply means refusal.
int32_t SchedUserMayAccessClient(void* authorisation, const char* client) {
    MsgMessageO* answer = nullptr;
    Asked asked = ask<AudAllowedClientsRequestO, &AudAllowedClientsRequestO::cookie>(
        &answer, AUD_ALLOWED_CLIENTS_REQUEST_MAGIC, AUD_ALLOWED_CLIENTS_REQUEST_FORMAT,
        AUD_ALLOWED_CLIENTS_REQUEST_MSG, AUD_ALLOWED_CLIENTS_RESPONSE_MSG, authorisation);
    int32_t allowed = 0;
    auto* r = asked == Asked::answered ? static_cast<AudAllowedClientsResponseO*>(answer->body) : nullptr;
    if (asked != Asked::answered)
        ModuleTrace(22, 0, TRACE_ALWAYS, "Failed to get response from auditor");
    else if (!ObjCheckType(r, AUD_ALLOWED_CLIENTS_RESPONSE_MAGIC))
        ModuleTrace(23, 0, TRACE_ALWAYS, "Malformed response");
    else if (!r->success)
        ModuleTrace(24, 0, TRACE_ALWAYS, "Request failed - '%s'", r->error != nullptr ? r->error : "");
    else if (r->allClients)
        allowed = 1;
    else if (client != nullptr)
        allowed = listHolds(r->clients, client) ? 1 : 0;
    ObjRelease(&answer);
    return allowed;
}

// Returns 1 if the record can be run, otherwise 0 with error set. Title, client and plugin are
// required for each job type; a restore job must also say what to restore, by a selection set, by
// a selected node in the tree or, failing both, by belonging to a hook plugin.
int32_t SchedValidateJobRecord(char** error, JobRecordO* record) {
    JobDescriptionO* d = ObjCheckType(record, JOB_RECORD_MAGIC) ? record->description : nullptr;
    if (!ObjCheckType(d, JOB_DESCRIPTION_MAGIC)) {
        setError(error, "Internal error - bad job description object", 3351);
        return 0;
    }
    if (d->title == nullptr || *d->title == '\0') {
        setError(error, "No job title supplied", 3352);
        return 0;
    }
    if (d->client == nullptr || *d->client == '\0') {
        setError(error, "No client selected", 3353);
        return 0;
    }
    if (d->plugin == nullptr || *d->plugin == '\0') {
        setError(error, "No primary plugin present", 3354);
        return 0;
    }
    if (record->type != JOB_TYPE_RESTORE)
        return 1;
    // The first phase of kind 1 or 2 is taken as the main one, and later ones are not looked at.
    // Items of another type in the list are skipped.
    PhaseDescriptionO* main = nullptr;
    for (ListNodeO* n = d->phases != nullptr ? d->phases->first : nullptr; n != nullptr && main == nullptr;
         n = n->next) {
        auto* p = static_cast<PhaseDescriptionO*>(n->item);
        if (ObjCheckType(p, PHASE_DESCRIPTION_MAGIC) && (p->kind == 1 || p->kind == 2))
            main = p;
    }
    if (main == nullptr) {
        setError(error, "Internal error - no main phase", 3357);
        return 0;
    }
    // A named selection set is enough by itself; the plugin's tree is then not examined.
    if (main->selectionSet != nullptr && *main->selectionSet != '\0')
        return 1;
    PluginDescriptionO* primary = nullptr;
    for (ListNodeO* n = main->plugins != nullptr ? main->plugins->first : nullptr;
         n != nullptr && primary == nullptr; n = n->next) {
        auto* p = static_cast<PluginDescriptionO*>(n->item);
        if (ObjCheckType(p, PLUGIN_DESCRIPTION_MAGIC) && p->main == 1)
            primary = p;
    }
    if (primary == nullptr) {
        setError(error, "Internal error - no primary plugin information", 3356);
        return 0;
    }
    if (primary->tree != nullptr && selectionNotEmpty(primary->tree->first))
        return 1;
    // An empty selection is accepted for a plugin listed for this client in hookplugs.cfg. This
    // comes last so that the file is read only when the record itself shows no selection.
    if (SchedIsHookPluginClient(d->client, d->plugin) == 1) {
        ModuleTrace(30, 0, TRACE_NORMAL, "Allowing submission of restore job from hook plugin");
        return 1;
    }
    setError(error, "No items selected", 3355);
    return 0;
}

// Returns 1 if the client's Plugins list in hookplugs.cfg names the plugin. The file's owner and
// mode are checked before its content is read, and a file that fails counts as having no entry.
int32_t SchedIsHookPluginClient(const char* client, const char* plugin) {
    if (client == nullptr || plugin == nullptr || !hookFileTrusted())
        return 0;
    ListO* plugins = nullptr;
    CfgGetValueList(&plugins, kHookFile, client, "Plugins");
    bool found = listHolds(plugins, plugin);
    ObjRelease(&plugins);
    if (found)
        ModuleTrace(31, 0, TRACE_NORMAL, "Matching hook plugin (client '%s', plugin '%s')", client, plugin);
    return found ? 1 : 0;
}

// Decides whether a submission that did not come through a channel may go on. The plugin must be
// listed for the client, the message must come from that client's machine, and the configured
// account must log on to the auditor. On success the logon is handed out in authorisation and the
// caller must release it.
int32_t SchedIsTrustedHookPlugin(void** authorisation, MsgMessageO* message) {
    // Cleared before the first return, so the caller can release it whatever the result.
    if (authorisation != nullptr)
        *authorisation = nullptr;
    auto* submission = static_cast<SchedJobSubmissionExtO*>(message->body);
    auto* record = ObjCheckType(submission, SCHED_JOB_SUBMISSION_EXT_MAGIC)
                       ? static_cast<JobRecordO*>(submission->jobRecord)
                       : nullptr;
    if (!ObjCheckType(record, JOB_RECORD_MAGIC) || clientName(record) == nullptr ||
        primaryPlugin(record) == nullptr) {
        ModuleTrace(40, 0, TRACE_ALWAYS, "Got invalid submission information");
        return 0;
    }
    // These three texts belong to the record inside the message and are used for logging right to
    // the end, so they must not be freed here.
    const char* title = record->title != nullptr ? record->title : "";
    const char* client = clientName(record);
    const char* plugin = primaryPlugin(record);
    ListO* plugins = nullptr;
    if (hookFileTrusted())
        CfgGetValueList(&plugins, kHookFile, client, "Plugins");
    // Still null both when the file failed its check and when the client has no list, so the two
    // cases end in the same refusal and log message.
    if (plugins == nullptr) {
        ModuleTrace(41, 0, TRACE_ALWAYS, "No entry for '%s' in hookplugs.cfg", client);
        LogMessage(
            100540, 96, nullptr,
            "Failed to submit job '%s' using plugin '%s' on client '%s'. Need entry in hookplugs.cfg to "
            "support this plugin",
            title, plugin, client);
        return 0;
    }
    // What follows the first colon is cut off before the lookup: "Name:part" is searched as
    // "Name", and a name without a colon stays whole. The log messages keep the full plugin name.
    std::string base = plugin;
    if (base.find(':') != std::string::npos)
        base.erase(base.find(':'));
    bool listed = listHolds(plugins, base);
    ObjRelease(&plugins);
    if (!listed) {
        ModuleTrace(42, 0, TRACE_ALWAYS, "Failed to find entry for plugin '%s' from '%s'", base.c_str(),
                    client);
        LogMessage(
            100539, 96, nullptr,
            "Failed to submit job '%s' using plugin '%s' on client '%s'. Need entry for this plugin in "
            "hookplugs.cfg",
            title, plugin, client);
        return 0;
    }
    MsgAddressO* source = nullptr;
    // The sender's machine name must equal the client named in the job, ignoring case, so that one
    // client cannot submit jobs for another. An unknown source counts as no match.
    bool fromClient = MsgGetSource(&source, message) && source->machineName != nullptr &&
                      strcasecmp(source->machineName, client) == 0;
    ObjRelease(&source);
    if (!fromClient) {
        ModuleTrace(43, 0, TRACE_ALWAYS, "Submission not for source client, denied");
        return 0;
    }
    char* account = nullptr;
    char* stored = nullptr;
    CfgGetString(&account, kHookFile, client, "Account", nullptr);
    CfgGetString(&stored, kHookFile, client, "Password", nullptr);
    int32_t trusted = 0;
    if (account == nullptr || *account == '\0') {
        ModuleTrace(44, 0, TRACE_ALWAYS, "No account specified");
        LogMessage(100538, 96, nullptr,
                   "Failed to submit job '%s' using plugin '%s' on client '%s'. No password specified in "
                   "hookplugs.cfg",
                   title, plugin, client);
    } else {
        char* key = nullptr;
        CfgGetString(&key, "scheduler.cfg", "Jobs", "Hook Key", SCHED_DEFAULT_HOOK_KEY);
        char* password = nullptr;
        if (stored != nullptr && *stored != '\0')
            SecurityDecryptPassword(&password, stored, key != nullptr ? key : SCHED_DEFAULT_HOOK_KEY);
        void* logon = nullptr;
        if (AudValidateLogon(account, password, &logon) == 1 && logon != nullptr) {
            ModuleTrace(45, 0, TRACE_NORMAL, "Legacy hook plugin is trusted");
            // Ownership of the logon passes to the caller here. A caller that passed null wants
            // just the yes or no, so the logon is released at once.
            if (authorisation != nullptr)
                *authorisation = logon;
            else
                ObjRelease(&logon);
            trusted = 1;
        } else {
            ObjRelease(&logon);
            ModuleTrace(46, 0, TRACE_ALWAYS, "Failed to log on to auditor");
            LogMessage(100537, 96, nullptr,
                       "Failed to submit job '%s' using plugin '%s' on client '%s'. Logon refused", title,
                       plugin, client);
        }
        // The decrypted password is overwritten before its memory is returned to the pool, so the
        // plain text does not stay behind there.
        if (password != nullptr) {
            memset(password, 0, strlen(password));
            MemFree(&password);
        }
        MemFree(&key);
    }
    MemFree(&account);
    MemFree(&stored);
    return trusted;
}

// Carries out a submission for an already obtained authorisation. The stages run one after another
// under the flag ok: once one fails, the later ones are skipped, but control still reaches the
// end, where success or failure is logged. Returns 1 only if the job was stored and its first
// phase dealt with.
int32_t SchedSubmitJob(char** error, SchedJobSubmissionExtO* submission, MsgMessageO*, void* authorisation) {
    auto* record = ObjCheckType(submission, SCHED_JOB_SUBMISSION_EXT_MAGIC)
                       ? static_cast<JobRecordO*>(submission->jobRecord)
                       : nullptr;
    if (!ObjCheckType(record, JOB_RECORD_MAGIC)) {
        ModuleTrace(50, 0, TRACE_ALWAYS, "Job submission object was invalid");
        return 0;
    }
    // An id above 0 marks an edit of a stored job. With 0 or less the job is new, and
    // SchedDbAddJob supplies the id that is written back to the record below.
    bool modification = record->jobId > 0;
    bool ok = submissionChecks(error, record, authorisation, modification);
    std::string user;
    int32_t uid = 0;
    if (ok) {
        MsgMessageO* answer = nullptr;
        // This request type carries the authorisation in its field named request, not cookie. The
        // answer supplies the uid and account name for the owner stamp and the event texts.
        Asked asked = ask<AudUserIdRequestO, &AudUserIdRequestO::request>(
            &answer, AUD_USER_ID_REQUEST_MAGIC, AUD_USER_ID_REQUEST_FORMAT, AUD_USER_ID_REQUEST_MSG,
            AUD_USER_ID_RESPONSE_MSG, authorisation);
        auto* r = asked == Asked::answered ? static_cast<AudUserIdResponseO*>(answer->body) : nullptr;
        if (asked != Asked::answered) {
            setError(error, "Failed to get user info from auditor", 3335);
            ok = false;
        } else if (!ObjCheckType(r, AUD_USER_ID_RESPONSE_MAGIC)) {
            setError(error, "Invalid user info from auditor", 3334);
            ok = false;
        } else if (!r->success) {
            // The auditor's own reason is passed on unchanged: id 0 makes setError copy it instead
            // of looking it up.
            setError(error, r->reason != nullptr ? r->reason : "", 0);
            ok = false;
        } else {
            uid = r->uid;
            user = r->account != nullptr ? r->account : "";
        }
        ObjRelease(&answer);
    }
    // Comes after the user lookup and before anything is changed, so a refused job leaves the
    // database, the lists and the record's owner as they were.
    if (ok && !checkJobPermission(authorisation, record)) {
        setError(error, "Suspicious job, not allowed to submit", 3333);
        ok = false;
    }
    const std::string title = record->title != nullptr ? record->title : "";
    if (ok) {
        std::string text =
            "Job '" + title + "' " + (modification ? "Modified" : "Created") + " by User '" + user + "'";
        SchedRaiseJobEvent(modification ? "Job Modified" : "Job Created", text.c_str());
        // Must precede the database calls, so that the record handed to them already carries its
        // owner.
        stampOwner(record, uid, user.c_str());
        if (!modification) {
            ModuleTrace(51, 0, TRACE_NORMAL, "Adding new job");
            int32_t id = 0;
            ok = SchedDbAddJob(&id, record) == 1;
            if (ok)
                record->jobId = id;
        } else {
            ModuleTrace(52, 0, TRACE_NORMAL, "Job id %ld: replacing existing job", long(record->jobId));
            // Drops the list's reference to the old record and removes its GUI rows;
            // SchedAddJobToList below enters the edited record afresh.
            SchedRemoveJobFromList(record->jobId);
            ok = SchedDbModifyJob(record) == 1;
        }
        if (!ok)
            setError(error, "Failed to store job in database", 3332);
    }
    if (ok) {
        registerUserEvents(record);
        // The job is listed before its phase is scheduled, because the phase list reads a row's
        // GUI node type from the listed job and falls back to -1 when it finds none.
        SchedAddJobToList(record);
        ok = scheduleFirstPhase(error, record, submission->storeOnly != 0, user);
    }
    if (ok) {
        // The log class is switched for this one message and then restored, so later messages keep
        // the class they had.
        const char* previous = LogSetClass("GUI");
        LogMessage(100535, 32, nullptr, "Job %ld '%s' Submitted", long(record->jobId), title.c_str());
        LogSetClass(previous);
    } else {
        std::string quoted = title.empty() ? "" : " '" + title + "'";
        // The error text goes into the log as the message's context; without one, an empty string
        // is used.
        ObjStringO* context = ObjStringNew(error != nullptr && *error != nullptr ? *error : "");
        LogMessageWithContext(100536, 32, nullptr, context, "Failed to submit job %s", quoted.c_str());
        ObjRelease(&context);
    }
    return ok ? 1 : 0;
}

// Builds and sends the answer to a submission. A null or wrongly typed submission still gets a
// reply, holding just the result and the error, and the problem is logged. The error text is
// copied, so the caller goes on owning its own.
int32_t SchedSendSubmitJobReply(MsgMessageO* message, SchedJobSubmissionExtO* submission, int32_t result,
                                const char* error) {
    auto* reply = create<SchedSubmitJobReplyO>(SCHED_SUBMIT_JOB_REPLY_MAGIC, SCHED_SUBMIT_JOB_REPLY_FORMAT);
    if (reply == nullptr)
        return 0;
    reply->success = result;
    reply->error = dup(error);
    if (ObjCheckType(submission, SCHED_JOB_SUBMISSION_EXT_MAGIC)) {
        reply->storeOnly = submission->storeOnly;
        auto* record = static_cast<JobRecordO*>(submission->jobRecord);
        bool valid = ObjCheckType(record, JOB_RECORD_MAGIC);
        reply->title = dup(valid && record->title != nullptr ? record->title : "<no title>");
        // Read after SchedSubmitJob has run, so for a new job this is the id that the database
        // assigned.
        reply->jobId = valid ? record->jobId : 0;
        // The sender's context object is returned in the reply, with a reference of its own so
        // that the message and the reply can be released independently.
        if (submission->context != nullptr && ObjIncRefCount(submission->context) == 1)
            reply->context = submission->context;
    } else {
        LogMessage(100542, 112, nullptr, "Failed to get valid job submission info");
    }
    int32_t sent = MsgSendReply(message, SCHED_SUBMIT_JOB_REPLY_MSG, reply);
    ObjRelease(&reply);
    return sent;
}

// Chooses the source of the authorisation: a channel message uses the channel's, another message
// must pass the hook plugin test. The outcome travels in the reply, while the return value is 0 in
// each case.
int32_t SchedSubmitJobHandler(MsgMessageO* message, void*) {
    char* error = nullptr;
    int32_t result = 0;
    bool looked = false; /* the submission reached SchedSubmitJob */
    auto* submission = static_cast<SchedJobSubmissionExtO*>(message->body);
    bool valid = ObjCheckType(submission, SCHED_JOB_SUBMISSION_EXT_MAGIC);
    void* auth = nullptr;
    if (MsgIsFromAChannel(message)) {
        if (SchedGetMsgChannelAuth(&auth, message) != 1)
            setError(&error, "Failed to get channel authorisation to submit job", 3344);
        else if (!valid)
            setError(&error, "Invalid job submission, incorrect object type", 3343);
        else
            looked = true;
    } else if (SchedIsTrustedHookPlugin(&auth, message) != 1) {
        ModuleTrace(60, 0, TRACE_ALWAYS, "Submit job messages must come from a channel!");
        setError(&error, "Got SUBMIT_JOB message from a non-channel source", 3346);
    } else if (!valid) {
        setError(&error, "Invalid job submission, incorrect object type", 3345);
    } else {
        looked = true;
    }
    if (looked)
        result = SchedSubmitJob(&error, submission, message, auth);
    ObjRelease(&auth);
    // A submission turned away before SchedSubmitJob is withheld from the reply, so none of its
    // title, id or context is sent back. The reply must go out before error is freed.
    SchedSendSubmitJobReply(message, looked ? submission : nullptr, result, error);
    MemFree(&error);
    return 0;
}

// The command-line way in: it accepts channel messages only and asks for two privileges before
// SchedSubmitJob makes its own checks by job type. SUBMIT_BACKUP_JOB is therefore needed here even
// for a restore or reports job. Returns the submission's result, also when the reply could not be
// sent.
int32_t SchedCliSubmitJob(MsgMessageO* message, void* cliRequest) {
    char* error = nullptr;
    int32_t result = 0, jobId = 0;
    const ObjKindT* requestKind = kindNamed("CLI_REQUEST");
    auto* request = requestKind != nullptr && ObjCheckType(cliRequest, requestKind->magic)
                        ? static_cast<CliRequestO*>(cliRequest)
                        : nullptr;
    // Not yet checked for its type; SchedSubmitJob does that, and a null or wrong object makes it
    // return 0.
    auto* submission = request != nullptr ? static_cast<SchedJobSubmissionExtO*>(request->request) : nullptr;
    void* auth = nullptr;
    if (!MsgIsFromAChannel(message)) {
        ModuleTrace(80, 0, TRACE_ALWAYS, "Submit job messages must come from a channel!");
        setError(&error, "Got SUBMIT_JOB message from a non-channel source", 3342);
    } else if (SchedGetMsgChannelAuth(&auth, message) != 1) {
        ModuleTrace(81, 0, TRACE_ALWAYS, "Failed to get channel authorisation");
        setError(&error, "Failed to get channel authorisation to sublit job", 3341);
    } else if (SchedCheckPrivilege(auth, "USER_ALLOWED_CLI_TOOLS") != 1) {
        setError(&error, "Permission denied - 'CLI tools' privilege required", 3340);
    } else if (SchedCheckPrivilege(auth, "SUBMIT_BACKUP_JOB") != 1) {
        setError(&error, "Permission denied - 'Submit backup jobs' privilege required", 3339);
    } else {
        result = SchedSubmitJob(&error, submission, message, auth);
    }
    ObjRelease(&auth);
    // The id is fetched only now because a new job receives it during SchedSubmitJob. The types
    // are checked again since this point is also reached after a refusal; without a valid record
    // the id stays 0.
    if (ObjCheckType(submission, SCHED_JOB_SUBMISSION_EXT_MAGIC) &&
        ObjCheckType(submission->jobRecord, JOB_RECORD_MAGIC))
        jobId = static_cast<JobRecordO*>(submission->jobRecord)->jobId;
    const ObjKindT* replyKind = kindNamed("CLI_REPLY");
    CliReplyO* reply = nullptr;
    if (replyKind != nullptr)
        ObjCreateInternal(reinterpret_cast<void**>(&reply), int32_t(sizeof(CliReplyO)), replyKind->magic,
                          replyKind->format, nullptr, MemGetDefaultPoolId());
    if (reply != nullptr) {
        reply->success = result;
        reply->text = ObjStringNew(error != nullptr ? error : "");
        reply->jobId = jobId;
        reply->code = 18;
    }
    if (reply == nullptr || MsgSendReply(message, SCHED_CLI_REPLY_MSG, reply) != 1)
        ModuleTrace(82, 0, TRACE_ALWAYS, "SchedCliSubmitJob failed to send the SCHED_CLI_REPLY_MSG");
    ObjRelease(&reply);
    MemFree(&error);
    return result;
}

// Schedules the phase named by a job instance and replies with that instance. A message without a
// valid instance is dropped with no reply. A sender that is not local gets the same "Invalid
// phase" answer as a phase that could not be scheduled.
int32_t SchedSubmitPhaseHandler(MsgMessageO* message, void*) {
    auto* body = static_cast<SchedPhaseSubmissionO*>(message->body);
    auto* instance = ObjCheckType(body, SCHED_PHASE_SUBMISSION_MAGIC)
                         ? static_cast<SchedJobInstanceO*>(body->instance)
                         : nullptr;
    if (!ObjCheckType(instance, JOB_INSTANCE_MAGIC)) {
        ModuleTrace(70, 0, TRACE_ALWAYS, "Ignored badly formed SUBMIT_PHASE_MSG");
        return 0;
    }
    /* Only the processes of this machine schedule phases of running instances. */
    bool local = SchedFromLocalProcess(message) == 1;
    auto* reply = create<SchedPhaseSubmittedO>(SCHED_PHASE_SUBMITTED_MAGIC, SCHED_PHASE_SUBMITTED_FORMAT);
    if (reply == nullptr)
        return 0;
    if (local && SchedSchedulePhase(instance->jobId, instance->instance, instance->phase, -1, 0, 0,
                                    instance->sessionId) == 1) {
        reply->success = 1;
    } else {
        reply->code = 2321;
        reply->error = LocaleGetString("Invalid phase", 3347);
    }
    // The instance belongs to the message's body, so the reply needs its own reference; releasing
    // the reply would otherwise take away the one that the body still holds.
    ObjIncRefCount(instance);
    reply->instance = instance;
    MsgSendReply(message, SCHED_SUBMIT_PHASE_REPLY_MSG, reply);
    ObjRelease(&reply);
    return 0;
}

} /* extern "C" */
