/*
 * NAME
 *      schedsets - the set requests of the schedule manager: list, read, add, modify and
 *      delete a named set, the backup selection set search and the command-line submission
 *
 * DESCRIPTION
 *      See schedsets.h. The sets themselves live in the eight set tables of the schedule
 *      database (scheddb.cpp); nothing is kept here between requests. Privilege checks and
 *      the client filter ask the auditor and wait for it inside the handler, so no other
 *      request is served meanwhile.
 *
 *      A selection set names its clients at the root of its tree (a backup selection's
 *      tree is its 1st field, a restore selection's its 3rd), each root item's text the
 *      client; the first child of a client is its plug-in. A listing checks every root
 *      client, not the first only: a set that also names a client the user may not see
 *      would otherwise show that client's selections.
 */
#include "scheduler/schedsets.h"

#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "auditor/audevent.h"
#include "auditor/audusers.h"
#include "core/cfg.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "scheduler/schedcli.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedpolicy.h"

#include "schedobj.h"

// Serves the requests that list, read, add, change, delete and search named sets. A handler
// creates its reply first, takes the logon from the message and asks for the privilege, then calls
// the set tables of the schedule database. Refusals go back in the same reply as results, so the
// sender is answered whenever the reply could be created. Over a channel, reading needs
// "VIEW_SETS" and changing needs "ADMINISTER_SETS". After a changed set is stored, the jobs that
// use it are rescheduled, and for that the stored version has to be read before it is overwritten.
HV_TRACE_MODULE("SCHEDSET")

namespace {

using sched::create;

// One table of the database with the title shown for it: text is the default wording and id the
// locale message that can replace it.
struct Title {
    const char* table;
    const char* text;
    int32_t id;
};

// Searched from the top by SchedGetSetTypeTitle, without regard to case, so "backuptargetsets"
// gives "Backup target set" under id 3463. A table without an entry here is titled "Unknown set
// type".
const Title kTitles[] = {
    {"ScheduleSets", "Schedule set", 3461},
    {"BackupSelectionSets", "Backup selection set", 3462},
    {"BackupTargetSets", "Backup target set", 3463},
    {"BackupAdOptsSets", "Backup advanced options set", 3464},
    {"RestoreSelectionSets", "Restore selection set", 3465},
    {"RestoreTargetClientSets", "Restore target client set", 3466},
    {"RestoreAdOptsSets", "Restore advanced options set", 3467},
    {"BackupSelOptionsSets", "Backup selection options set", 3468},
};

/* channelAuth - the logon cookie of the channel the message came on (one reference) */
bool channelAuth(void** out, MsgMessageO* message) {
    // Only an answer of 1 counts as success. The reference in *out belongs to the caller, and the
    // handlers release it on their common way out, whether the request was granted or refused.
    return SchedGetMsgChannelAuth(out, message) == 1;
}

// Tells whether the message came over a channel, which shows in a source address without a machine
// name. False also covers a source that could not be read, so callers then take their non-channel
// path and its own check.
bool onChannel(MsgMessageO* message) {
    MsgAddressO* source = nullptr;
    if (!MsgGetSource(&source, message))
        return false;
    bool channel = source->machineName == nullptr;
    ObjRelease(&source);
    return channel;
}

// Any answer other than 1 counts as a refusal, so a question that fails denies the request rather
// than letting it through.
bool granted(void* authorisation, const char* privilege) {
    return SchedCheckPrivilege(authorisation, privilege) == 1;
}

// Gives the allocated form of a locale text, for a reply's error field. The static form must not
// be put there, because the reply owns that field and SchedGetSetList also frees it with MemFree.
char* text(const char* dflt, int32_t id) {
    return LocaleGetString(dflt, id);
}

/* The refusals of a changing request, by handler. */
struct ChangeTexts {
    int32_t wrongKind, noAuth, noPrivilege;
};

/* mayChange - the channel's logon holds "ADMINISTER_SETS"; else the refusal in *error */
bool mayChange(void** authorisation, char** error, MsgMessageO* message, const ChangeTexts& t) {
    // Fills *error only when it returns false, and overwrites whatever pointer is there, so the
    // caller must not have set a text before. When the privilege is missing, *authorisation
    // already holds a reference, so the caller releases it after a refusal too.
    if (!channelAuth(authorisation, message)) {
        *error = text("Permission denied - Failed to determine privileges", t.noAuth);
        return false;
    }
    if (!granted(*authorisation, "ADMINISTER_SETS")) {
        *error = text("Permission denied - 'Administer Sets' privilege required", t.noPrivilege);
        return false;
    }
    return true;
}

const char* itemText(const TreeNodeO* node) {
    // The object of a node is checked before the cast, so a node that carries something else has
    // no text. The pointer returned is borrowed from the tree and is good only as long as the tree
    // is.
    if (node == nullptr || !ObjCheckType(node->object, GUI_TREE_DATA_MAGIC))
        return nullptr;
    return static_cast<const GuiTreeDataO*>(node->object)->view.text;
}

/* selectionTree - the tree of a backup or restore selection set's data, or null */
TreeO* selectionTree(const JobGuiSetRecordO* record) {
    // The magic of the data object, not the name of the table, decides which layout is read. Sets
    // of the other kinds, such as targets or options, have no client tree and give null.
    if (ObjCheckType(record->object, BACKUP_SELECTIONS_MAGIC))
        return static_cast<BackupSelectionsO*>(record->object)->tree;
    if (ObjCheckType(record->object, RESTORE_SELECTIONS_MAGIC))
        return static_cast<RestoreSelectionsO*>(record->object)->tree;
    return nullptr;
}

/* rootClients - the roots of the tree that name a client */
std::vector<const TreeNodeO*> rootClients(const JobGuiSetRecordO* record) {
    // The nodes are borrowed from the record, so the result must not outlive it. Roots without a
    // text are left out; a set without a selection tree gives an empty result.
    std::vector<const TreeNodeO*> out;
    TreeO* tree = selectionTree(record);
    for (const TreeNodeO* n = ObjCheckType(tree, TREE_MAGIC) ? tree->first : nullptr; n != nullptr;
         n = n->next)
        if (itemText(n) != nullptr)
            out.push_back(n);
    return out;
}

// Compares names without regard to case. A null list contains nothing, which filterListing relies
// on when no permitted plug-ins could be read.
bool listed(ListO* names, const char* name) {
    for (ListNodeO* n = names != nullptr ? names->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, OBJ_STRING_MAGIC) &&
            strcasecmp(static_cast<ObjStringO*>(n->item)->text, name) == 0)
            return true;
    return false;
}

void addName(ListO* names, const char* name) {
    ObjStringO* value = ObjStringNew(name);
    ListAddLastItem(names, value);
    // Drops the local reference once the string is in the list, which leaves the list to keep it
    // alive.
    ObjRelease(&value);
}

/* clientsAllowed - every root client of the set is among the accessible ones */
bool clientsAllowed(const JobGuiSetRecordO* record, ListO* accessible) {
    // One client outside the accessible list is enough to refuse the whole set. A set that names
    // no client passes, which is how target and options sets stay in a listing.
    for (const TreeNodeO* root : rootClients(record))
        if (!listed(accessible, itemText(root)))
            return false;
    return true;
}

/* policyReady - a backup selection set whose plug-in is permitted (any case) */
bool policyReady(const JobGuiSetRecordO* record, ListO* permitted) {
    const char* plugin = nullptr;
    if (ObjCheckType(record->object, BACKUP_SELECTIONS_MAGIC)) {
        // The plug-in is read from the first root that names a client. Without such a root, or
        // when that root has no child with a text, plugin stays null and the set is not kept.
        std::vector<const TreeNodeO*> roots = rootClients(record);
        plugin = roots.empty() ? nullptr : itemText(roots.front()->firstChild);
    }
    // A set of another kind than a backup selection never gets a plug-in here, so a listing
    // limited to permitted plug-ins drops it.
    bool keep = plugin != nullptr && listed(permitted, plugin);
    if (!keep)
        ModuleTrace(3, 0, TRACE_NORMAL, "Remove '%s' Plugin '%s'",
                    record->name != nullptr ? record->name : "", plugin != nullptr ? plugin : "None");
    return keep;
}

/* filterListing - the sets the user may see, and with plug-ins the policy-ready ones only;
 * false when the auditor could not say which clients the user may access */
bool filterListing(ListO* sets, void* authorisation, bool byPlugin, ListO* permitted) {
    // Works in two passes so that the auditor is asked once for the whole listing and not once for
    // each set. Say set A names web1 and db1, and set B names WEB1: the question holds web1 and
    // db1. If only web1 comes back, A is removed because of db1, while B stays, since case does
    // not count.
    ListO* clients = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    if (clients == nullptr)
        return false;
    for (ListNodeO* n = sets->first; n != nullptr; n = n->next)
        for (const TreeNodeO* root : rootClients(static_cast<JobGuiSetRecordO*>(n->item)))
            if (!listed(clients, itemText(root)))
                addName(clients, itemText(root));
    ListO* accessible = nullptr;
    bool asked = SchedGetFilteredClientList(&accessible, clients, authorisation) == 1;
    ObjRelease(&clients);
    // On false the list has not been filtered at all, so the caller must discard it and not send
    // it.
    if (!asked)
        return false;
    for (ListNodeO* n = sets->first; n != nullptr;) {
        // The next node is taken before the current one may be removed, because a removed node can
        // no longer be used to go on.
        ListNodeO* next = n->next;
        auto* record = static_cast<JobGuiSetRecordO*>(n->item);
        // The client check comes first and applies to every listing; the plug-in check is added
        // only when the request asked for it.
        if (!clientsAllowed(record, accessible) || (byPlugin && !policyReady(record, permitted)))
            ListRemoveItem(n);
        n = next;
    }
    ObjRelease(&accessible);
    return true;
}

/* userNameOf - the account of the logon, or "Unknown" when the auditor does not say */
std::string userNameOf(void* authorisation) {
    AudUserIdResponseO* answer = nullptr;
    std::string name = "Unknown";
    // The account is copied into the string before the answer is released, as the pointer would
    // not outlive it. A null logon is not asked about and gives "Unknown".
    if (authorisation != nullptr && AudGetUser(nullptr, &answer, authorisation) == 1 && answer != nullptr &&
        answer->account != nullptr)
        name = answer->account;
    ObjRelease(&answer);
    return name;
}

void registerEvent(const char* name, const char* description, int32_t id) {
    // An event name left empty in the options means there is no event to register for that
    // outcome.
    if (name == nullptr || *name == '\0')
        return;
    AudRegisterEventType(name, 0, "Job - User defined", 0, LocaleGetStaticString(description, id), 0);
}

/* saveRecord - the record stored under its name: added, modified when it differs, or left
 * as it is when the same; jobs using a changed set follow it. *id gets a new set's id. */
bool saveRecord(int32_t* id, void* authorisation, JobGuiSetRecordO* record, const char* table) {
    JobGuiSetRecordO* stored = nullptr;
    // No set under this name means an add. This is the only path that writes *id; when the name is
    // already stored, the caller's value stays as it was.
    if (!SchedDbGetSet(&stored, record->name, table))
        return SchedDbAddSet(id, authorisation, record, table) == 1;
    // The record takes over the stored id before the comparison, so the two are compared under the
    // same id and the modification is made under that id as well.
    record->id = stored->id;
    bool same = ObjCompare(record, stored) == 1;
    // An identical record counts as saved without a write, and then no job is rescheduled.
    bool saved = same || SchedDbModifySet(authorisation, record, table) == 1;
    // The stored copy is the version from before the change, read above because the table now
    // holds the new one. It has to stay alive until this call returns.
    if (!same && saved)
        SchedReScheduleJobsWithSet(record->name, stored, table);
    ObjRelease(&stored);
    return saved;
}

} // namespace

extern "C" {

const char* SchedGetSetTypeTitle(const char* table) {
    for (const Title& t : kTitles)
        if (table != nullptr && strcasecmp(table, t.table) == 0)
            return LocaleGetStaticString(t.text, t.id);
    return LocaleGetStaticString("Unknown set type", 3469);
}

// Reads the plug-in names from scheduler.cfg. Success needs both an answer of 1 and a list, so
// after a 1 the caller can use *out, and it releases the list itself.
int32_t SchedGetPolicyReadyPlugins(ListO** out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    return CfgGetValueList(out, "scheduler.cfg", "Policy Permitted Plugins", "Names") == 1 && *out != nullptr
               ? 1
               : 0;
}

int32_t SchedRegisterSetEvents(void* setData) {
    if (setData == nullptr)
        return 0;
    // Only advanced options carry event names. Other set data has nothing to register and still
    // counts as success; 0 is returned for null alone.
    if (!ObjCheckType(setData, ADVOPTIONS_MAGIC))
        return 1;
    auto* options = static_cast<AdvOptionsO*>(setData);
    registerEvent(options->eventSuccess, "Raised by job on successful completion", 3470);
    registerEvent(options->eventWarning, "Raised by job on completion with warnings", 3471);
    registerEvent(options->eventFailure, "Raised by job on job failure", 3472);
    return 1;
}

/* SchedGetSetList - SCHED_GET_SET_LIST_REQUEST_MSG: the sets of a table the user may see */
int32_t SchedGetSetList(MsgMessageO* message, void*) {
    auto* reply = create<SchedGetSetListReplyO>(SCHED_GET_SET_LIST_REPLY_MAGIC, "i;b;s;s;o;");
    if (reply == nullptr)
        return 0;
    auto* request = static_cast<SchedGetSetListRequestO*>(message->body);
    // Both versions of the request are accepted. The table and the reference are read below
    // through the first version's type for either one, so the second must begin with the same
    // fields.
    const bool v2 = ObjCheckType(request, SCHED_GET_SET_LIST_REQUEST_V2_MAGIC);
    const bool wellFormed = v2 || ObjCheckType(request, SCHED_GET_SET_LIST_REQUEST_MAGIC);
    void* details = nullptr;
    ListO* permitted = nullptr;
    bool byPlugin = false;
    if (!wellFormed) {
        reply->error = text("Invalid set request, incorrect object type", 3456);
    } else if (v2) {
        ListO* extensions = static_cast<SchedGetSetListRequestV2O*>(message->body)->extension;
        // The search details go to the database query as they are. They stay null for a
        // first-version request.
        ListGetExtensionItem(&details, extensions, SET_SEARCH_DETAILS_EXTENSION_MAGIC);
        void* found = nullptr;
        ListGetExtensionItem(&found, extensions, SCHED_POLICY_PERMITTED_SETS_EXTENSION_MAGIC);
        if (found != nullptr && static_cast<SchedPolicyPermittedSetsExtensionO*>(found)->permitted == 1) {
            // Set before the plug-ins are read, so the limit holds even when that fails: permitted
            // is then null, no plug-in is found in it, and filterListing removes every set.
            byPlugin = true;
            if (!SchedGetPolicyReadyPlugins(&permitted))
                ModuleTrace(2, 0, TRACE_ALWAYS, "No policy ready plugin found!");
        }
        ObjRelease(&found);
    }
    void* authorisation = nullptr;
    if (!channelAuth(&authorisation, message)) {
        // A malformed request has already put a text in the reply, which must be freed before it
        // is replaced. The logon and the privilege are checked even for such a request, so a
        // sender without rights gets the permission text and not the one about the object type.
        MemFree(&reply->error);
        reply->error = text("Permission denied - Failed to determine privileges", 3457);
    } else if (!granted(authorisation, "VIEW_SETS")) {
        MemFree(&reply->error);
        reply->error = text("Permission denied - 'View Sets' privilege required", 3458);
    } else if (wellFormed) {
        reply->table = StrDuplicateIntoPool(request->table, MemGetDefaultPoolId());
        ListO* sets = nullptr;
        if (SchedDbGetSetNameList(&sets, request->table, details) == 1) {
            // The reply takes over the list before it is filtered, so the filter works on what
            // will be sent, and releasing the reply releases the list too.
            reply->sets = sets;
            if (!filterListing(sets, authorisation, byPlugin, permitted))
                ObjRelease(&reply->sets); /* never the unfiltered list */
            reply->success = 1;
        }
    }
    // A body of an unknown type has no reference that could be read, so its reply goes out without
    // one.
    if (wellFormed)
        reply->reference = request->reference;
    MsgSendReply(message, SCHED_GET_SET_LIST_REPLY_MSG, reply);
    ObjRelease(&authorisation);
    ObjRelease(&details);
    ObjRelease(&permitted);
    ObjRelease(&reply);
    return 0;
}

/* SchedGetSet - SCHED_GET_SET_REQUEST_MSG: one set record by table and name */
int32_t SchedGetSet(MsgMessageO* message, void*) {
    SchedGetSetReplyO* reply = create<SchedGetSetReplyO>(SCHED_GET_SET_REPLY_MAGIC, "i;b;s;o;");
    if (reply == nullptr)
        return 0;
    auto* request = static_cast<SchedGetSetRequestO*>(message->body);
    if (!ObjCheckType(request, SCHED_GET_SET_REQUEST_MAGIC)) {
        reply->error = text("Invalid set request, incorrect object type", 3459);
    } else {
        reply->reference = request->reference;
        bool allowed = false;
        if (onChannel(message)) {
            // The logon serves only for this one check, so it is released before the database is
            // read.
            void* authorisation = nullptr;
            allowed = channelAuth(&authorisation, message) && granted(authorisation, "VIEW_SETS");
            ObjRelease(&authorisation);
        } else {
            /* A job manager of this machine reads the sets of its job. */
            allowed = SchedFromLocalProcess(message) == 1;
        }
        if (!allowed) {
            reply->error = text("Permission denied - 'View Sets' privilege required", 3460);
        } else {
            JobGuiSetRecordO* record = nullptr;
            // The answer of the database becomes the success flag directly. The record found
            // passes to the reply, which is released after sending.
            reply->success = SchedDbGetSet(&record, request->name, request->table);
            reply->record = record;
        }
    }
    MsgSendReply(message, SCHED_GET_SET_REPLY_MSG, reply);
    ObjRelease(&reply);
    return 0;
}

/* SchedAddSet - SCHED_ADD_SET_REQUEST_MSG: a new set, or a changed one under its name */
int32_t SchedAddSet(MsgMessageO* message, void*) {
    SchedSaveSetReplyO* reply = create<SchedSaveSetReplyO>(SCHED_SAVE_SET_REPLY_MAGIC, "i;b;s;i;");
    if (reply == nullptr)
        return 0;
    auto* request = static_cast<SchedSaveSetRequestO*>(message->body);
    void* authorisation = nullptr;
    if (!ObjCheckType(request, SCHED_SAVE_SET_REQUEST_MAGIC) ||
        !ObjCheckType(request->record, JOB_GUI_SET_RECORD_MAGIC)) {
        // This also covers a request of the right type whose record is of another kind; the record
        // is checked before its name or its data is touched.
        reply->error = text("Invalid set request, incorrect object type", 3473);
    } else if (reply->reference = request->reference, !channelAuth(&authorisation, message)) {
        // The reference is copied by the left side of the comma in the condition above, before the
        // logon is looked up, so the refusals from here on carry it as well.
        reply->error = text("Permission denied - Failed to determine privileges", 3474);
    } else if (!granted(authorisation, "ADMINISTER_SETS")) {
        reply->error = text("Permission denied - 'Administer Sets' privilege required", 3475);
    } else {
        auto* record = static_cast<JobGuiSetRecordO*>(request->record);
        JobGuiSetRecordO* stored = nullptr;
        if (!SchedDbGetSet(&stored, record->name, request->table)) {
            // The events are registered before the set is stored, so that the types are already
            // announced when the set can be used. An unchanged set skips this.
            SchedRegisterSetEvents(record->object);
            reply->success = SchedDbAddSet(&reply->id, authorisation, record, request->table);
        } else {
            // As in saveRecord, the stored id is taken over first, so that both sides are compared
            // under one id and the existing set is the one rewritten.
            record->id = stored->id;
            bool same = ObjCompare(record, stored) == 1;
            if (!same)
                SchedRegisterSetEvents(record->object);
            reply->success = same ? 1 : SchedDbModifySet(authorisation, record, request->table);
            /* The jobs that use the set follow its change. */
            if (!same && reply->success == 1)
                SchedReScheduleJobsWithSet(record->name, stored, request->table);
            ObjRelease(&stored);
        }
    }
    ObjRelease(&authorisation);
    MsgSendReply(message, SCHED_ADD_SET_REPLY_MSG, reply);
    ObjRelease(&reply);
    return 0;
}

/* SchedModifySet - SCHED_MODIFY_SET_REQUEST_MSG: a stored set rewritten under its id */
int32_t SchedModifySet(MsgMessageO* message, void*) {
    auto* reply = create<SchedSaveSetReplyO>(SCHED_SAVE_SET_REPLY_MAGIC, "i;b;s;i;");
    if (reply == nullptr)
        return 0;
    auto* request = static_cast<SchedSaveSetRequestO*>(message->body);
    void* authorisation = nullptr;
    if (!ObjCheckType(request, SCHED_SAVE_SET_REQUEST_MAGIC) ||
        !ObjCheckType(request->record, JOB_GUI_SET_RECORD_MAGIC)) {
        // Only the type is tested here. The two permission refusals come from mayChange, which
        // takes their ids from the braces below: 3477 for an undetermined logon and 3478 for the
        // missing privilege.
        reply->error = text("Invalid set request, incorrect object type", 3476);
    } else if (mayChange(&authorisation, &reply->error, message, {3476, 3477, 3478})) {
        auto* record = static_cast<JobGuiSetRecordO*>(request->record);
        SchedRegisterSetEvents(record->object);
        JobGuiSetRecordO* stored = nullptr;
        // Read before the write, since afterwards the table no longer holds the earlier version
        // that the rescheduling is given.
        SchedDbGetSet(&stored, record->name, request->table);
        reply->reference = request->reference;
        // The set is written under the id the record brings along, unlike SchedAddSet, which first
        // takes over the id found by name.
        if (SchedDbModifySet(authorisation, record, request->table) == 1) {
            reply->id = record->id;
            reply->success = 1;
            SchedReScheduleJobsWithSet(record->name, stored, request->table);
        }
        ObjRelease(&stored);
    }
    // Returns the reference for refused requests too, including one whose record is of the wrong
    // kind. Only a request of the wrong type goes without.
    if (ObjCheckType(request, SCHED_SAVE_SET_REQUEST_MAGIC))
        reply->reference = request->reference;
    ObjRelease(&authorisation);
    MsgSendReply(message, SCHED_MODIFY_SET_REPLY_MSG, reply);
    ObjRelease(&reply);
    return 0;
}

/* SchedDeleteSet - SCHED_DELETE_SET_REQUEST_MSG: a set deleted by name, told as an event */
int32_t SchedDeleteSet(MsgMessageO* message, void*) {
    auto* reply = create<SchedDeleteSetReplyO>(SCHED_DELETE_SET_REPLY_MAGIC, "i;b;s;");
    if (reply == nullptr)
        return 0;
    auto* request = static_cast<SchedDeleteSetRequestO*>(message->body);
    void* authorisation = nullptr;
    if (!ObjCheckType(request, SCHED_DELETE_SET_REQUEST_MAGIC)) {
        reply->error = text("Invalid set request, incorrect object type", 3479);
    } else if (reply->reference = request->reference,
               mayChange(&authorisation, &reply->error, message, {3479, 3480, 3481})) {
        // Reduces the database's answer to 1 or 0, and the test below depends on that: a delete
        // that failed raises no event and writes no log line.
        reply->success = SchedDbDeleteSet(request->name, request->table) == 1 ? 1 : 0;
        // The name is looked up while the logon is still held; it is needed for the event text.
        std::string user = userNameOf(authorisation);
        if (reply->success == 1) {
            // The log class is switched for this one message and put back afterwards, because
            // later messages would otherwise be written under "GUI" as well.
            const char* previous = LogSetClass("GUI");
            std::string said = std::string(SchedGetSetTypeTitle(request->table)) + " '" + request->name +
                               "' has been deleted by user '" + user + "'";
            AudRaiseEventWithMsg("Set Deleted", "Job", said.c_str());
            LogMessage(100544, 32, nullptr, "Set '%s' deleted", request->name);
            LogSetClass(previous);
        }
    }
    ObjRelease(&authorisation);
    MsgSendReply(message, SCHED_DELETE_SET_REPLY_MSG, reply);
    ObjRelease(&reply);
    return 0;
}

/* SchedGetBackupSelectionSets - SCHED_BACKUP_SELECTION_SET_LIST_REQUEST_MSG: the search */
int32_t SchedGetBackupSelectionSets(MsgMessageO* message, void*) {
    // This reply is filled with a reference and sets but no error text. A refused or malformed
    // search is therefore answered without sets, and the reason appears only in the trace.
    auto* reply =
        create<SchedBackupSelectionSetListReplyO>(SCHED_BACKUP_SELECTION_SET_LIST_REPLY_MAGIC, "i;o;o;");
    if (reply == nullptr)
        return 0;
    auto* request = static_cast<SchedBackupSelectionSetListRequestO*>(message->body);
    if (!ObjCheckType(request, SCHED_BACKUP_SELECTION_SET_LIST_REQUEST_MAGIC)) {
        ModuleTrace(4, 0, TRACE_ALWAYS, "Got malformed get set request");
    } else {
        void* authorisation = nullptr;
        if (onChannel(message)) {
            // The result is not tested here because a failure leaves authorisation null, which is
            // refused below together with a missing cookie.
            channelAuth(&authorisation, message);
        } else {
            void* found = nullptr;
            ListGetExtensionItem(&found, request->extension, SCHED_SET_REQUEST_AUTH_COOKIE_EXTENSION_MAGIC);
            auto* cookie = static_cast<SchedSetRequestAuthCookieExtensionO*>(found);
            // Takes a reference of its own on the cookie. The extension is released a few lines
            // on, and the common release of authorisation at the end needs a reference to give
            // back, as it has on the channel path.
            if (cookie != nullptr && cookie->cookie != nullptr && ObjIncRefCount(cookie->cookie) == 1) {
                ModuleTrace(5, 0, TRACE_NORMAL, "Got auth cookie in set request");
                authorisation = cookie->cookie;
            } else {
                ModuleTrace(6, 0, TRACE_NORMAL, "No authosrisation supplied in set request");
            }
            ObjRelease(&found);
        }
        reply->reference = request->reference;
        // Both ways of getting a logon meet here, so a cookie sent from outside a channel must
        // carry the same privilege as a channel's logon.
        if (authorisation == nullptr || !granted(authorisation, "VIEW_SETS")) {
            ModuleTrace(7, 0, TRACE_NORMAL, "Access denied for view sets");
        } else {
            ListO* sets = nullptr;
            if (SchedDbFindBackupSelectionSets(&sets, request) == 1)
                reply->sets = sets;
        }
        ObjRelease(&authorisation);
    }
    MsgSendReply(message, SCHED_BACKUP_SELECTION_SET_LIST_REPLY_MSG, reply);
    ObjRelease(&reply);
    return 0;
}

/* SchedCliSubmitSet - kind 19 of a CLI_REQUEST: a set saved from a command-line tool */
int32_t SchedCliSubmitSet(MsgMessageO* message, void* cliRequest) {
    auto* reply = create<CliReplyO>(CLI_REPLY_MAGIC, CLI_REPLY_FORMAT);
    if (reply == nullptr)
        return 0;
    void* authorisation = nullptr;
    // Points to a static locale text or stays null, so there is nothing to free. Null at the end
    // means the set was saved, and the reply then has no text.
    const char* said = nullptr;
    // The checks run from the source to the logon to the two privileges, and the first that fails
    // decides the text. The set itself is looked at only after all of them have passed.
    if (!MsgIsFromAChannel(message)) {
        said = LocaleGetStaticString("Got SUBMIT_SET message from a non-channel source", 3486);
    } else if (!channelAuth(&authorisation, message)) {
        said = LocaleGetStaticString("Failed to get channel authorisation to sublit set", 3485);
    } else if (!granted(authorisation, "USER_ALLOWED_CLI_TOOLS")) {
        said = LocaleGetStaticString("Permission denied - 'CLI tools' privilege required", 3484);
    } else if (!granted(authorisation, "ADMINISTER_SETS")) {
        said = LocaleGetStaticString("Permission denied - 'Administer Sets' privilege required", 3483);
    } else {
        auto* cli = static_cast<CliRequestO*>(cliRequest);
        auto* request = cli != nullptr ? static_cast<SchedSaveSetRequestO*>(cli->request) : nullptr;
        int32_t id = 0;
        // A wrong request type, a wrong record kind and a failed write all end in the same text.
        // The order matters: the record is read only once the request's type is known.
        if (ObjCheckType(request, SCHED_SAVE_SET_REQUEST_MAGIC) &&
            ObjCheckType(request->record, JOB_GUI_SET_RECORD_MAGIC) &&
            saveRecord(&id, authorisation, static_cast<JobGuiSetRecordO*>(request->record), request->table)) {
            reply->success = 1;
            // The job id field carries the id of the set here. It is the new id after an add, and
            // 0 when the name was already stored, because saveRecord then leaves id alone.
            reply->jobId = id;
        } else {
            said = LocaleGetStaticString("Failed to save set to scheduler database", 3482);
        }
    }
    ObjRelease(&authorisation);
    reply->text = said != nullptr ? ObjStringNew(said) : nullptr;
    // Repeats the kind of the command-line request being answered.
    reply->code = 19;
    reply->flag = 0;
    // Taken before the reply is released, since it is this handler's return value. A reply that
    // could not be sent is only traced and does not change it: the set is stored all the same.
    int32_t ok = reply->success;
    if (MsgSendReply(message, SCHED_CLI_REPLY_MSG, reply) != 1)
        ModuleTrace(8, 0, TRACE_ALWAYS, "SchedCliSubmitSet failed to send the SCHED_CLI_REPLY_MSG");
    ObjRelease(&reply);
    return ok;
}

} /* extern "C" */
