/*
 * NAME
 *      medcli - the media manager's command-line requests (see medcli.h)
 *
 * DESCRIPTION
 *      Each handler makes one reply, fills it on the way and sends it once at its end, so
 *      every known kind is answered exactly once whatever fails. A waiting request's
 *      notify origin is made before the operation runs; the operation's batch takes its
 *      own reference, and the handler drops its one when it answers.
 */
#include "medcli.h"

#include <string.h>

#include <string>
#include <vector>

#include "auditor/audevent.h"
#include "core/cfg.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "core/unique.h"
#include "candidate.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medbatch.h"
#include "medbatchcomposite.h"
#include "medbatchmaint.h"
#include "medbulk.h"
#include "medchgreply.h"
#include "medmediatree.h"
#include "medmgr.h"
#include "medmoves.h"
#include "medportdoor.h"
#include "medprops.h"
#include "medqueue.h"
#include "medreuse.h"
#include "retire.h"
#include "medutil.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"

// Answers the media manager's command-line requests. MedMgrCliHandleRequest picks a handler by the
// request's code; the handler collects its outcome in an Answer, and send() turns that into the
// reply. On the usual path a handler passes gate(), finds its node with MedMgrCliFindTargetNode
// and then calls the operation or queues a request, locking the medium before it is queued. For a
// tool that waits, makeNotify() prepares a second reply that travels with the operation, and the
// first reply's flag says whether to go on reading. The serial-number and silo functions at the
// end do the work behind their handlers and can also be called from elsewhere.
HV_TRACE_MODULE("MEDCLI")

namespace {

// The result is kept and passed on as a plain pointer and never freed by the callers here. Log
// texts are looked up with id 0.
const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

/* The state of one request's answer. */
struct Answer {
    // Message and request are borrowed from the caller and must outlive the answer, which is a
    // local of the handler.
    MsgMessageO* message;
    CliRequestO* request;
    int32_t kind; /* the kind the reply names */
    bool success = false;
    std::string text; /* an error text set on the way wins */
    // Tells a text that was set, even an empty one, from none at all; without it the reply's text
    // stays null.
    bool textSet = false;
    // Goes out as the reply's flag and tells the tool that another reply will follow. It may be
    // set only when something will really send that reply, or the tool waits for nothing.
    bool more = false;
    void* result = nullptr; /* a reference, handed to the reply */
    hv::ScopedObject<void> notify;

    Answer(MsgMessageO* m, CliRequestO* r, int32_t k) : message(m), request(r), kind(k) {}
    // Covers the case where the reply could not be made. After a normal send the pointer is
    // already null.
    ~Answer() { ObjRelease(&result); }

    // A null text becomes an empty one but still counts as set, so a later default text does not
    // replace it.
    void fail(const char* t) {
        success = false;
        text = t != nullptr ? t : "";
        textSet = true;
    }
    // Leaves success alone, so it suits texts that go with either outcome.
    void setText(const char* t) {
        text = t != nullptr ? t : "";
        textSet = true;
    }
};

/* send - the immediate reply of the answer; the handler's name traced on failure */
int32_t send(Answer& a, const char* handler) {
    CliReplyO* reply = nullptr;
    if (!ObjCreate(&reply, CliReplyO, CLI_REPLY_MAGIC, CLI_REPLY_FORMAT, MemGetDefaultPoolId())) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "%s failed to send the MEDMGR_CLI_REPLY_MSG", handler);
        // Without a reply object nothing can be sent, but the caller still learns how the
        // operation itself went.
        return a.success ? 1 : 0;
    }
    reply->success = a.success ? 1 : 0;
    reply->text = a.textSet ? ObjStringNew(a.text.c_str()) : nullptr;
    reply->code = a.kind;
    reply->flag = a.more ? 1 : 0;
    // The reply takes over the reference. Clearing the answer's pointer keeps the destructor from
    // releasing the same object again.
    reply->result = a.result;
    a.result = nullptr;
    if (MsgSendReply(a.message, MEDMGR_CLI_REPLY_MSG, reply) != 1)
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "%s failed to send the MEDMGR_CLI_REPLY_MSG", handler);
    ObjRelease(&reply);
    // Reports the operation's outcome, not the sending: a reply that could not be delivered is
    // traced and nothing more.
    return a.success ? 1 : 0;
}

/* makeNotify - the promise of the final reply: success, the finished text, no more */
void makeNotify(Answer& a, const char* finished, bool more = false) {
    MedMgrNotifyOriginO* origin = nullptr;
    CliReplyO* final = nullptr;
    // Without a sender to reply to, or without memory, a.notify stays null. That is why the
    // handlers test it before they announce a later reply.
    if (a.message == nullptr || a.message->source == nullptr ||
        !ObjCreate(&origin, MedMgrNotifyOriginO, MEDMGR_NOTIFY_ORIGIN_MAGIC, MEDMGR_NOTIFY_ORIGIN_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    if (!ObjCreate(&final, CliReplyO, CLI_REPLY_MAGIC, CLI_REPLY_FORMAT, MemGetDefaultPoolId())) {
        ObjRelease(&origin);
        return;
    }
    // The content is written as a success in advance, since this object is made before the
    // operation has started.
    final->success = 1;
    final->text = ObjStringNew(finished);
    final->flag = more ? 1 : 0;
    // The origin needs its own reference to the sender's address, because it is used after this
    // message has been dealt with.
    ObjIncRefCount(a.message->source);
    origin->address = a.message->source;
    // The origin takes over the reference to the reply made above, so the reply is not released
    // here.
    origin->object = final;
    origin->type = MEDMGR_CLI_REPLY_MSG;
    // A notice made earlier for the same answer is dropped before the new one is stored.
    ObjRelease(&a.notify.p);
    a.notify.p = origin;
}

/* gate - the command-line privilege, then the kind's own (null for none) */
bool gate(Answer& a, const char* privilege, const char* refusal) {
    // The general privilege comes first and brings its own refusal text; refusal belongs to the
    // operation's privilege. On false the answer is already filled in, so the caller only has to
    // send it.
    const char* text = nullptr;
    if (MedMgrCliCheckPrivilege(&text, a.message) != 1) {
        a.fail(text);
        return false;
    }
    if (privilege != nullptr && MedUtilCheckPrivilege(a.message, privilege) != 1) {
        a.fail(refusal);
        return false;
    }
    return true;
}

/* ---- Doors and entry/exit ports ---- */

struct DoorKind {
    // This privilege is asked for on top of the general command-line one. Each text is stored with
    // its locale id and translated when it is used.
    const char* privilege;
    const char* refusal;
    int32_t refusalId;
    const char* notFound;
    int32_t notFoundId;
    const char* done;
    int32_t doneId;
};

int32_t doorOrPort(MsgMessageO* message, CliRequestO* request, int32_t kind, const DoorKind& k,
                   const char* handler) {
    Answer a(message, request, kind);
    TreeNodeO* library = nullptr;
    // The empty branch is intended: gate() has already stored the refusal, and the chain leads
    // straight to send(). The other handlers use the same form.
    if (!gate(a, k.privilege, L(k.refusal, k.refusalId))) {
    } else if (MedMgrCliFindTargetNode(&library, request) != 1) {
        if (kind == MMGR_CLI_OPEN_DOOR)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to get the lirary node");
        a.fail(L(k.notFound, k.notFoundId));
    } else {
        hv::PoolString error;
        int32_t done = 0;
        if (kind == MMGR_CLI_CLOSE_DOOR) {
            done = MedMethodCloseDoorRequest(&error.p, library);
        } else if (kind == MMGR_CLI_OPEN_DOOR) {
            done = MedMethodOpenDoorRequest(&error.p, library);
        } else if (kind == MMGR_CLI_OPEN_EE_PORT) {
            done = MedMethodOpenEEPortRequest(&error.p, library);
        } else {
            // The media type can come in a request object or as a plain string. With neither, the
            // type stays null and the port is closed without one; that is traced but is no
            // refusal.
            const char* type = nullptr;
            void* target = request->request;
            if (ObjCheckType(target, CLI_CLOSE_EE_PORT_REQUEST_MAGIC)) {
                type = ObjGetString(static_cast<MedMgrCliCloseEEPortRequestO*>(target)->mediaType);
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media type specified is '%s'", hv::orNull(type));
            } else if (ObjCheckType(target, OBJ_STRING_MAGIC)) {
                type = ObjGetString(target);
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media type is specified as '%s'", hv::orNull(type));
            } else {
                ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "Failed to get CloseEEPort Request object type");
            }
            // The call needs somewhere to store this, but its value plays no part in the reply.
            int32_t screenSent = 0;
            MedMethodCloseEEPortRequest(&error.p, nullptr, library,
                                        kind == MMGR_CLI_CLOSE_EE_PORT_WITH_CLEANING_MEDIA, type,
                                        &screenSent);
            // This call is judged by its error text alone: none, or an empty one, counts as done.
            done = error.p == nullptr || error.p[0] == '\0';
        }
        a.success = done == 1;
        // An error text outweighs the return value, so an operation that returns 1 but leaves a
        // text is still reported as failed.
        if (error.p != nullptr && error.p[0] != '\0')
            a.fail(error.p);
        else if (a.success && kind == MMGR_CLI_OPEN_DOOR && request->wait) {
            /* no final reply follows an open door: the tool is told there is no more */
            a.setText(L("Waiting for open door completion....", 1323));
        } else if (a.success)
            a.setText(L(k.done, k.doneId));
    }
    return send(a, handler);
}

/* ---- Eject and export ---- */

int32_t eject(MsgMessageO* message, CliRequestO* request) {
    Answer a(message, request, MMGR_CLI_DEVICE_EJECT);
    TreeNodeO* drive = nullptr;
    if (!gate(a, "LOADUNLOAD_MEDIA",
              L("Permission Denied - 'Load/unload media from drives' Privilege required", 1335))) {
    } else if (MedMgrCliFindTargetNode(&drive, request) != 1) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to get request node");
        a.fail(L("Device Eject Failed - Unknown device", 1334));
    } else {
        // The notice has to exist before the unload starts, because it is handed over in that
        // call.
        if (request->wait)
            makeNotify(a, "Finished device eject successfully");
        hv::PoolString error;
        a.success = MedMethodUnloadMedia(&error.p, drive, a.notify.p) == 1;
        if (error.p != nullptr && error.p[0] != '\0')
            a.fail(error.p);
        else if (a.success && request->wait && a.notify.p != nullptr) {
            // Waiting is announced only if the notice could be made. Otherwise the reply falls
            // through to the plain "sent" text and the tool stops reading.
            a.setText(L("Waiting for device eject completion....", 1336));
            a.more = true;
        } else if (a.success)
            a.setText(L("Sent device eject request successfully!", 1337));
    }
    return send(a, "MedMgrCliDeviceEject");
}

/* exportNode - the place the media is exported from: its slot, drive or port, else itself */
TreeNodeO* exportNode(TreeNodeO* media) {
    TreeNodeO* parent = nullptr;
    // The search may find a slot further up the tree, so the result counts only if it is the
    // medium's direct parent. The same test guards the drive and port cases below.
    if (MedDevTreeParentNode(&parent, media, MEDMGR_KIND_SLOT | MEDMGR_KIND_CLEANING_SLOT) == 1 &&
        parent == media->parent) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Parent node is a slot");
        return parent;
    }
    if (MedDevTreeParentNode(&parent, media, MEDMGR_KIND_DRIVE | MEDMGR_KIND_NDMP_DRIVE) == 1 &&
        parent == media->parent) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Parent node is a drive");
        return parent;
    }
    if (MedDevTreeParentNode(&parent, media,
                             MEDMGR_KIND_ENTRY_EXIT_PORT | MEDMGR_KIND_IN_PORT | MEDMGR_KIND_OUT_PORT) == 1 &&
        parent == media->parent) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Parent node is an entry exit port");
        return parent;
    }
    // No slot, drive or port directly above: the medium itself is handed to the export.
    return media;
}

int32_t exportMedia(MsgMessageO* message, CliRequestO* request) {
    Answer a(message, request, MMGR_CLI_EXPORT_MEDIA);
    TreeNodeO* media = nullptr;
    if (!gate(a, "EXPORT_MEDIA", L("Permission denied - 'Export Media' privilege required", 1379))) {
    } else if (MedMgrCliFindTargetNode(&media, request) != 1) {
        a.fail(L("Media not found", 1378));
    } else {
        TreeNodeO* node = exportNode(media);
        if (request->wait)
            makeNotify(a, "Finished export media successfully");
        hv::PoolString error;
        // The return value is not used; the error text decides whether the request was accepted.
        MedMethodExportMediaRequest(&error.p, node, a.notify.p);
        if (error.p != nullptr && error.p[0] != '\0') {
            a.fail(error.p);
        } else {
            a.success = true;
            // Marked as changed only after the export was accepted; a refusal leaves the tree as
            // it was.
            MedMgrTreeChanged();
            if (request->wait && a.notify.p != nullptr) {
                a.setText(L("Waiting for export media completion....", 1380));
                a.more = true;
            } else {
                a.setText(L("Sent export request successfully!", 1381));
            }
        }
    }
    return send(a, "MedMgrCliExportMedia");
}

/* ---- Blank ---- */

int32_t blank(MsgMessageO* message, CliRequestO* request) {
    Answer a(message, request, MMGR_CLI_BLANK_MEDIA);
    TreeNodeO* node = nullptr;
    MedMgrItemO* item = nullptr;
    // Stays null when the medium has no database record. The checks below allow for that, so such
    // a medium is judged by its item alone.
    MedMgrMediaO* record = nullptr;
    if (!gate(a, "BLANK_MEDIA", L("Permission Denied - 'Blank Media' privilege required", 1350))) {
    } else if (MedMgrCliFindTargetNode(&node, request) != 1) {
        a.fail(L("Unable to identify media", 1349));
    } else if ((item = MedDevTreeItem(node)) == nullptr || item->lKind != MEDMGR_ITEM_MEDIA) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Not a Media Node");
        a.fail(L("Failed to locate Media", 1347));
    } else if (MedMethodUserMayAccessMedia(message, item) != 1) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User has no access to the media");
        a.fail(L("User has no access to MID", 1348));
    } else if (MedUtilGetMediaData(&record, item) == 1 && record != nullptr && record->ReadOnly) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media is marked Read Only");
        a.fail(L("Failed to blank media - Read Only media", 1345));
    } else if (item->bWriteProtected || item->lMediaClass == MEDMGR_CLASS_WORM_TAPE_MEDIA ||
               (record != nullptr && record->NodeType == MEDMGR_CLASS_WORM_TAPE_MEDIA)) {
        /* as the GUI's blank: write-protected and WORM media are never blanked */
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media is write protected or WORM");
        a.fail(L("Failed to blank media - Read Only media", 1345));
    } else if (item->lLock != MEDMGR_BATCH_UNLOCKED) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media is in use");
        a.fail(L("Failed to blank media - media in use", 1346));
    } else {
        // LogSetClass returns the class in force before, which is put back right after the message
        // so that later log lines are not filed under this one.
        const char* was = LogSetClass("Media");
        LogMessage(100292, 32, nullptr, L("User requested media '%s' be blanked", 0),
                   MedUtilGetItemName(item));
        LogSetClass(was);
        if (request->wait)
            makeNotify(a, "Finished blank media successfully");
        MedMgrBlankRequestO* blankRequest = nullptr;
        if (ObjCreate(&blankRequest, MedMgrBlankRequestO, MEDMGR_BLANK_REQUEST_MAGIC,
                      MEDMGR_BLANK_REQUEST_FORMAT, MemGetDefaultPoolId())) {
            // The request holds its own references to the medium and to the notice, since both are
            // used after this handler has returned and dropped its own.
            ObjIncRefCount(node);
            blankRequest->media = node;
            if (a.notify.p != nullptr) {
                ObjIncRefCount(a.notify.p);
                blankRequest->notify = a.notify.p;
            }
            MedMgrTreeChanged();
            // The lock goes on before the request is queued, so that the medium is already claimed
            // when the queue gets to see it. If queueing fails the lock is taken off again, or the
            // medium would stay busy with no request to free it.
            item->lLock = MEDMGR_BATCH_BLANK_LOCK;
            // The queue takes the request over through this pointer, so the release below goes
            // through details and not through blankRequest, which may no longer be ours.
            void* details = blankRequest;
            a.success = MedMgrAddRequest(nullptr, 3, &details, -1) == 1;
            ObjRelease(&details);
            if (!a.success)
                item->lLock = MEDMGR_BATCH_UNLOCKED;
        }
        // The final reply comes from the queued work, so more is set only when the request was
        // really queued and carries a notice.
        if (a.success && request->wait && a.notify.p != nullptr) {
            a.setText(L("Waiting for blank media completion....", 1351));
            a.more = true;
        } else if (a.success) {
            a.setText(L("Sent blank request successfully!", 1352));
        }
    }
    if (record != nullptr)
        ObjRelease(&record);
    return send(a, "MedMgrCliBlankMedia");
}

/* ---- Scan ---- */

int32_t scan(MsgMessageO* message, CliRequestO* request) {
    Answer a(message, request, MMGR_CLI_SCAN_MEDIA);
    TreeNodeO* node = nullptr;
    MedMgrItemO* item = nullptr;
    if (!gate(a, "SCAN_MEDIA", L(" Permission Denied - 'Scan foreign media' privilege required ", 1342))) {
    } else if (MedMgrCliFindTargetNode(&node, request) != 1 || (item = MedDevTreeItem(node)) == nullptr) {
        a.fail(L("Unknown media", 1341));
    } else if (item->lLock != MEDMGR_BATCH_UNLOCKED) {
        // A busy medium is refused in the reply and also logged, so the aborted request can be
        // found later on the server's side.
        LogMessage(100291, 32, nullptr, "%s",
                   L("User request to scan media aborted, media no longer available", 0));
        a.fail(L("Media is busy", 1340));
    } else if (item->lMediaStatus != MEDMGR_MEDIA_UNKNOWN && item->lMediaStatus != MEDMGR_MEDIA_VALID) {
        // Media in another state, such as blank ones, are turned away; unknown and valid ones can
        // be scanned.
        a.fail(L("Media does not need to be scanned", 1339));
    } else {
        TreeNodeO* changer = nullptr;
        hv::ScopedObject<TreeO> candidates;
        // The drive found here only proves that one can take the medium. It is not passed on with
        // the scan request.
        TreeNodeO* drive = nullptr;
        const bool filled =
            MedDevTreeParentNode(&changer, node,
                                 MEDMGR_KIND_CHANGER | MEDMGR_KIND_MANUAL_CHANGER | MEDMGR_KIND_ACSLS) == 1 &&
            MedCandidateTreeCreate(candidates.out()) == 1 &&
            MedCandidateTreePopulate(candidates.p, changer, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr) == 1;
        if (!filled) {
            a.success = false;
        } else if (MedCandidateFindDriveForMedia(&drive, candidates.p, node, 0, 0) == 1 && drive != nullptr) {
            if (request->wait)
                makeNotify(a, "Finished scan media successfully");
            MedMgrScanRequestO* scanRequest = nullptr;
            if (ObjCreate(&scanRequest, MedMgrScanRequestO, MEDMGR_SCAN_REQUEST_MAGIC,
                          MEDMGR_SCAN_REQUEST_FORMAT, MemGetDefaultPoolId())) {
                // As with a blank, the request gets its own references, and the medium is locked
                // before queueing and unlocked if queueing fails.
                ObjIncRefCount(node);
                scanRequest->media = node;
                if (a.notify.p != nullptr) {
                    ObjIncRefCount(a.notify.p);
                    scanRequest->notify = a.notify.p;
                }
                MedMgrTreeChanged();
                item->lLock = MEDMGR_BATCH_SCAN_LOCK;
                void* details = scanRequest;
                a.success = MedMgrAddRequest(nullptr, MEDMGR_RQ_SCAN, &details, -1) == 1;
                ObjRelease(&details);
                if (!a.success)
                    item->lLock = MEDMGR_BATCH_UNLOCKED;
            }
        } else {
            MedCandidateRootO* root = MedCandidateTreeRootRecord(candidates.p);
            // Neither flag set means that no drive of this library can do the task, which is
            // logged and reported as its own refusal.
            if (root == nullptr || (!root->bDrivePossibleForTask && !root->bDriveAvailableForTask)) {
                LogMessage(100290, 32, nullptr, "%s",
                           L("User request to scan media aborted, no suitable drive", 0));
                a.fail(L("No drive available", 1338));
            }
        }
        if (a.success && request->wait && a.notify.p != nullptr) {
            a.setText(L("Waiting for scan media completion....", 1343));
            a.more = true;
        }
    }
    if (!a.textSet)
        a.setText(L("Sent scan request successfully!", 1344));
    return send(a, "MedMgrCliScanMedia");
}

/* ---- Label ---- */

const char* stringOf(void* object) {
    // An object of another type reads as a string that was not given, so callers need only a null
    // check.
    return ObjCheckType(object, OBJ_STRING_MAGIC) ? ObjGetString(object) : nullptr;
}

// Frees the field's old text first and never leaves it null: a null text is stored as an empty
// string.
void setPoolText(char** field, const char* text) {
    if (*field != nullptr)
        MemFree(field);
    *field = StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

} // namespace

// Collects the medium's present properties in one object and passes it on with the wanted values,
// so that MedMethodApplyMediaProperties can compare the two. Returns 1 on success. On 0 text
// usually holds the reason, but it is left untouched if the item is missing or memory runs out.
extern "C" int32_t MedMgrCliLabelMediaItem(const char** text, const char* label, const char* group,
                                           const char* location, TreeNodeO* media, void* notify) {
    const char* ignored = nullptr;
    // A caller that does not want the reason may pass null; the later assignments then go to a
    // local.
    if (text == nullptr)
        text = &ignored;
    MedMgrItemO* item = MedDevTreeItem(media);
    hv::ScopedObject<MedMgrPropertiesO> p;
    if (item == nullptr || !ObjCreate(p.out(), MedMgrPropertiesO, MEDMGR_PROPERTIES_MAGIC,
                                      MEDMGR_PROPERTIES_FORMAT, MemGetDefaultPoolId()))
        return 0;
    const char* none = L("<None>", 1595);
    hv::ScopedObject<MedMgrMediaO> record;
    int32_t tapeFormat = 0;
    // These values hold for a medium without a database record: not used and free to be labelled,
    // unless it is write-protected.
    bool used = false, labelable = true;
    if (MedUtilGetMediaData(record.out(), item) == 1 && record.p != nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Found existing media in database");
        tapeFormat = record.p->TapeFormat;
        p.p->mediaId = record.p->Mid;
        // The segments themselves are not wanted, so no list is passed; the return value alone
        // tells whether the medium holds any.
        used = MedDbGetMediaSegments(nullptr, &record.p->Mid) == 1;
        labelable = !record.p->Unusable && !record.p->NeedsToBeImported && !record.p->ReadOnly;
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No existing media found in the database");
        tapeFormat = MedUtilGetLabelFormat(media, 0);
        p.p->mediaId = item->uMediaId;
    }
    if (!labelable || item->bWriteProtected) {
        *text = L("Unable to label media", 1316);
        return 0;
    }
    // A used medium keeps its label and group, but a request that gives only a location passes
    // this check.
    if (used && (label != nullptr || group != nullptr)) {
        *text = L("Unable to label used media", 1317);
        return 0;
    }
    // Missing and empty values are both shown as "<None>", the form in which an unset label, group
    // or location is given to the comparison.
    auto field = [&](const char* value) { return value != nullptr && value[0] != '\0' ? value : none; };
    setPoolText(&p.p->label, record.p != nullptr ? field(record.p->LogicalId) : none);
    setPoolText(&p.p->group, record.p != nullptr ? field(record.p->Group) : none);
    setPoolText(&p.p->offsite, record.p != nullptr ? field(record.p->OffsiteLocation) : none);
    /* a medium of no fixed format is relabelled in the library's default, not as MTF */
    const char* format = tapeFormat == 1   ? L("CPIO", 1596)
                         : tapeFormat == 2 ? L("MTF", 1597)
                                           : L("Default", 1604);
    setPoolText(&p.p->format, format);
    p.p->readOnly = record.p != nullptr ? record.p->ReadOnly : 0;
    p.p->unusable = record.p != nullptr ? record.p->Unusable : 0;
    p.p->writeProtected = item->bWriteProtected;
    // The properties object owns a reference to the medium and drops it when p goes out of scope.
    ObjIncRefCount(media);
    p.p->media = media;
    const char* error = nullptr;
    // Here 0 means success, unlike the calls around it that return 1, and an error text counts as
    // failure even then. Read-only and unusable are passed with their present values, so this path
    // changes neither.
    if (MedMethodApplyMediaProperties(&error, group, label, location, format, p.p->readOnly, p.p->unusable,
                                      labelable ? 1 : 0, p.p, notify) != 0 ||
        error != nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to update the media");
        *text = error != nullptr ? error : L("Unable to label media", 1316);
        return 0;
    }
    return 1;
}

namespace {

int32_t labelMedia(MsgMessageO* message, CliRequestO* request) {
    Answer a(message, request, MMGR_CLI_LABEL_MEDIA);
    // A request body of another type leaves all parameters null; the medium may still be found,
    // but nothing is asked to change.
    auto* parameters = ObjCheckType(request->request, CLI_LABEL_REQUEST_MAGIC)
                           ? static_cast<MedMgrCliLabelRequestO*>(request->request)
                           : nullptr;
    const char* label = parameters != nullptr ? stringOf(parameters->label) : nullptr;
    const char* group = parameters != nullptr ? stringOf(parameters->group) : nullptr;
    const char* location = parameters != nullptr ? stringOf(parameters->location) : nullptr;
    TreeNodeO* node = nullptr;
    MedMgrItemO* item = nullptr;
    if (!gate(a, "LABEL_MEDIA", L("Permission denied - 'Write media labels' privilege required", 1364))) {
    } else if (MedMgrCliFindTargetNode(&node, request) != 1) {
        const char* barcode = parameters != nullptr ? stringOf(parameters->target) : nullptr;
        // Applies only when a location and a barcode are given and neither label nor group,
        // because writing those would need the medium in a drive.
        if (label == nullptr && group == nullptr && location != nullptr && barcode != nullptr) {
            /* media outside every library: only its location can change */
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Updating location of offline media %s", barcode);
            const char* error = nullptr;
            if (MedMethodSetOffsiteByBarcode(&error, barcode, location) == 1) {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Offline media location updated.");
                a.success = true;
            } else {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to update location of offline media");
                a.fail(error != nullptr ? error : L("Failed to find media", 1363));
            }
        } else {
            a.fail(L("Failed to find media", 1363));
        }
    } else if ((item = MedDevTreeItem(node)) == nullptr || item->lKind != MEDMGR_ITEM_MEDIA) {
        a.fail(L("Item is not media", 1362));
    } else if (item->lLock != MEDMGR_BATCH_UNLOCKED) {
        // The lock belongs to other work on the medium, so no label may be queued on top of it.
        a.fail(L("Media is busy", 1361));
    } else {
        if (request->wait) {
            // Made before labelling starts, because the notice goes down with the call to the
            // queued label.
            makeNotify(a, "Finished label media successfully");
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Made notify object");
        }
        const char* error = nullptr;
        a.success = MedMgrCliLabelMediaItem(&error, label, group, location, node, a.notify.p) == 1;
        if (!a.success) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unable to label media '%s'", hv::orNull(error));
            // The reason may be null, for instance when memory ran out; fail() turns that into an
            // empty text.
            a.fail(error);
        } else if (request->wait && a.notify.p != nullptr && item->lLock != MEDMGR_BATCH_UNLOCKED) {
            /* a label was queued: its batch sends the final reply */
            a.setText(L("Waiting for label media completion....", 1365));
            // The lock tells whether a label was queued. If just the location changed, the medium
            // is still unlocked, no batch will report an end, and the reply below says "sent"
            // without promising more.
            a.more = true;
        }
    }
    if (a.success && !a.textSet)
        a.setText(L("Sent label request successfully!", 1366));
    return send(a, "MedMgrCliLabelMedia");
}

/* ---- Bulk blank ---- */

} // namespace

/* MedMgrCliBulkBlankPassword - the typed password (stored form, the runtime's default key)
 * is the master password, unless security is disabled, or else the machine's root password */
extern "C" int32_t MedMgrCliBulkBlankPassword(void* given) {
    // With security disabled the master password is not accepted, and only the check against the
    // machine's root password remains.
    int32_t disabled = 0;
    CfgGetBoolean(&disabled, SECURITY_FILE, "Security", "Disabled", 0);
    char* stored = nullptr;
    CfgGetString(&stored, SECURITY_FILE, "Passwords", "Master", nullptr);
    char* typed = nullptr;
    // The password arrives in stored form and is decrypted first. An object that is not a string
    // leaves typed null.
    if (stringOf(given) != nullptr)
        SecurityDecryptPassword(&typed, stringOf(given), nullptr);
    char* master = nullptr;
    // The stored master password is decrypted with the typed one as its key and then compared with
    // it, so the typed password serves both as key and as expected result.
    if (typed != nullptr && typed[0] != '\0' && stored != nullptr)
        SecurityDecryptPassword(&master, stored, typed);
    bool accepted =
        !disabled && typed != nullptr && typed[0] != '\0' && master != nullptr && strcmp(typed, master) == 0;
    if (!accepted)
        accepted = SecurityCheckRootPassword(typed != nullptr ? typed : "") == 1;
    for (char** s : {&typed, &stored, &master})
        if (*s != nullptr) {
            // The plain texts are wiped before the memory goes back to the pool. explicit_bzero is
            // used because a plain memset just before a free may be optimised away, and strlen has
            // to run while the string is still intact.
            explicit_bzero(*s, strlen(*s));
            MemFree(s);
        }
    return accepted ? 1 : 0;
}

namespace {

int32_t bulkBlank(MsgMessageO* message, CliRequestO* request) {
    Answer a(message, request, MMGR_CLI_BULK_BLANK_MEDIA);
    if (!gate(a, "BLANK_MEDIA", L("Permission Denied - 'Blank Media' privilege required", 1350)))
        return send(a, "MedMgrCliBulkBlankMedia");
    // A body of the wrong type is answered as a failure without a text; the reason is in the trace
    // only.
    if (!ObjCheckType(request->request, CLI_BULK_BLANK_MEDIA_REQUEST_MAGIC)) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "Received invalid request object");
        return send(a, "MedMgrCliBulkBlankMedia");
    }
    auto* bulk = static_cast<MedMgrCliBulkBlankRequestO*>(request->request);
    std::string pattern = stringOf(bulk->pattern) != nullptr ? stringOf(bulk->pattern) : "";
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media label is '%s'", pattern.c_str());
    bool all = false;
    // The first item of the extension list, if it is a boolean, asks for every blankable medium. A
    // missing or different item leaves all false, so the pattern then has to meet the rules below.
    if (ObjCheckType(bulk->extension, LIST_MAGIC)) {
        ListNodeO* first = bulk->extension->first;
        if (first != nullptr && ObjCheckType(first->item, OBJ_BOOLEAN_MAGIC))
            all = ObjGetBoolean(first->item) != 0;
        else
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to get bulk blank extension item");
    }
    if (!all && pattern.size() < 3) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Invalid number of chars in medialabel");
        a.fail(L("A minimum of 3 charachters is required", 1353));
        return send(a, "MedMgrCliBulkBlankMedia");
    }
    // The star may not be among the first three characters: AB* is refused, ABC* is accepted.
    // Together with the length check this leaves at least three fixed characters, unless all media
    // were asked for.
    if (!all && pattern.substr(0, 3).find('*') != std::string::npos) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Invalid plugin search type '%s'", pattern.c_str());
        a.fail(L("Invalid media label specifier, a minimum of 3 characters is required", 1354));
        return send(a, "MedMgrCliBulkBlankMedia");
    }
    bool prefix = false;
    // The pattern is cut at its first star and whatever follows is ignored: ABC*9 matches like
    // ABC*, by the prefix ABC.
    if (size_t star = pattern.find('*'); star != std::string::npos) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "WildCard =='%s', media label of '%s'", pattern.c_str(),
                    pattern.substr(0, star).c_str());
        pattern.resize(star);
        prefix = true;
    }
    // Checked before the media are listed, because listing holds them, and a refusal after that
    // would have to give them back.
    if (MedMgrCliBulkBlankPassword(bulk->password) != 1) {
        a.fail(L("Invalid password supplied", 1357));
        return send(a, "MedMgrCliBulkBlankMedia");
    }
    TreeNodeO* library = nullptr;
    MedMgrItemO* libraryItem = nullptr;
    // The target must be a library, and one that moves its media itself; a manual one is reported
    // as not found.
    if (MedMgrCliFindTargetNode(&library, request) != 1 ||
        (libraryItem = MedDevTreeItem(library)) == nullptr || libraryItem->lKind != MEDMGR_ITEM_CHANGER ||
        libraryItem->lChangerType == MEDMGR_CHANGER_MANUAL) {
        a.fail(L("Library not found", 1356));
        return send(a, "MedMgrCliBulkBlankMedia");
    }
    hv::ScopedObject<ListO> found(ListNewFromPool(MEDMGR_BLANKABLE_MAGIC, MemGetDefaultPoolId()));
    // The media listed here come back held. From this point each entry must end up either queued
    // for a blank or unlocked.
    MedMethodBlankableMedia(found.p, library);
    auto mediaOf = [](void* entry) -> TreeNodeO* {
        return ObjCheckType(entry, MEDMGR_BLANKABLE_MAGIC)
                   ? static_cast<TreeNodeO*>(static_cast<MedMgrBlankableO*>(entry)->media)
                   : nullptr;
    };
    // With a prefix ABC the names ABC and ABC001 both match; without a star only the exact name
    // does. If all media were asked for, the comparison is still traced but does not matter.
    auto matches = [&](MedMgrItemO* item) {
        const char* name = item != nullptr ? MedUtilGetItemName(item) : nullptr;
        const std::string n = name != nullptr ? name : "";
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Blankable compare %s(size=%ld) == %s(size=%ld) ", n.c_str(),
                    long(n.size()), pattern.c_str(), long(pattern.size()));
        bool match = prefix ? (name == nullptr
                                   ? pattern.empty()
                                   : n.compare(0, pattern.size(), pattern) == 0 && n.size() >= pattern.size())
                            : n == pattern;
        return match || all;
    };
    /* Media of groups the user may not reach are no matches (as in the GUI's bulk blank), so
     * that the last reply promised is the last one sent. */
    std::vector<int> chosen; /* per listed entry: 1 blank, 0 give back, -1 not a medium */
    long matched = 0;
    // This first pass only decides and counts. The number of matches has to be known before the
    // first blank is queued, so that the second pass can tell which one is the last.
    for (ListNodeO* n = found.p->first; n != nullptr; n = n->next) {
        TreeNodeO* media = mediaOf(n->item);
        int choice = -1;
        if (media != nullptr) {
            MedMgrItemO* item = MedDevTreeItem(media);
            choice = matches(item) ? 1 : 0;
            if (choice == 1 && MedMethodUserMayAccessMedia(message, item) != 1) {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User has no access to blank this media");
                choice = 0;
            }
        }
        matched += choice == 1 ? 1 : 0;
        chosen.push_back(choice);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Matched blankable items==%ld", matched);
    long issued = 0;
    size_t at = 0;
    std::vector<void*> queued; /* the notices of the blanks queued, in order (held) */
    for (ListNodeO* n = found.p->first; n != nullptr; n = n->next) {
        // The index moves on for every entry, before any continue, so that choices and list stay
        // in step. The list must not change between the two passes.
        const int choice = chosen[at++];
        TreeNodeO* media = mediaOf(n->item);
        if (choice < 0) {
            ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "Invalid item found in blankable list");
            continue;
        }
        MedMgrItemO* item = MedDevTreeItem(media);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "CLI Bulk blank comparing media '%s'=='%s', BlankAllMedia==%s",
                    MedUtilGetItemName(item), pattern.c_str(), all ? "TRUE" : "FALSE");
        if (choice == 0) {
            // Gives back the hold from the listing on a medium that does not match or that the
            // user may not reach.
            item->lLock = MEDMGR_BATCH_UNLOCKED;
            continue;
        }
        ++issued;
        // Drops the notice of the medium before. Requests already queued keep it through their own
        // references.
        ObjRelease(&a.notify.p);
        if (request->wait) {
            const bool last = issued >= matched;
            // Every blank gets its own notice: with three matches, two say that more will follow
            // and the third says it is finished.
            makeNotify(a, last ? "Finished blank media successfully" : "Blanked media successfully", !last);
        }
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Blank media '%s'", MedUtilGetItemName(item));
        {
            const char* was = LogSetClass("GUI");
            LogMessage(100292, 32, nullptr, L("User requested media '%s' be blanked", 0),
                       MedUtilGetItemName(item));
            LogSetClass(was);
        }
        MedMgrBlankRequestO* blankRequest = nullptr;
        if (!ObjCreate(&blankRequest, MedMgrBlankRequestO, MEDMGR_BLANK_REQUEST_MAGIC,
                       MEDMGR_BLANK_REQUEST_FORMAT, MemGetDefaultPoolId())) {
            // This medium gets no request, so its hold is given back here; the loop goes on with
            // the others.
            item->lLock = MEDMGR_BATCH_UNLOCKED;
            continue;
        }
        item->lLock = MEDMGR_BATCH_BLANK_LOCK;
        ObjIncRefCount(media);
        blankRequest->media = media;
        if (a.notify.p != nullptr) {
            ObjIncRefCount(a.notify.p);
            blankRequest->notify = a.notify.p;
        }
        void* details = blankRequest;
        if (MedMgrAddRequest(nullptr, MEDMGR_RQ_BLANK, &details, -1) == 1) {
            // One queued blank is enough for the whole request to count as a success.
            a.success = true;
            if (a.notify.p != nullptr) {
                // Held once more so that text and flag can still be corrected after the loop, when
                // it is known which blanks were queued.
                ObjIncRefCount(a.notify.p);
                queued.push_back(a.notify.p);
            }
        } else {
            item->lLock = MEDMGR_BATCH_UNLOCKED;
        }
        ObjRelease(&details);
    }
    /* The blanks run on as many drives as the library has and end in any order, while the tool
     * stops reading at the reply that says nothing follows: that reply goes with the last blank
     * to end, and one whose queueing failed leaves no promise unkept. */
    for (size_t k = 0; k < queued.size(); ++k) {
        auto* origin = static_cast<MedMgrNotifyOriginO*>(queued[k]);
        if (!ObjCheckType(origin->object, CLI_REPLY_MAGIC))
            continue;
        auto* reply = static_cast<CliReplyO*>(origin->object);
        // The last notice is chosen among the blanks really queued. If three matched and the third
        // could not be queued, the second now ends the series: the flags become 1 and 0.
        const bool last = k + 1 == queued.size();
        ObjRelease(&reply->text);
        reply->text = ObjStringNew(last ? "Finished blank media successfully" : "Blanked media successfully");
        reply->flag = last ? 0 : 1;
    }
    // Hands over the whole series in order, after the texts and flags are final.
    MedBatchOrderEndNotices(queued.data(), int32_t(queued.size()));
    // Drops the references taken for the list; the queued requests still hold theirs.
    for (void*& q : queued)
        ObjRelease(&q);
    MedMgrTreeChanged();
    // Reached when nothing matched, and also when no matching medium could be queued.
    if (!a.success) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No media suitable for blanking found");
        a.fail(L("No media suitable for blanking found", 1355));
    } else if (request->wait) {
        a.setText(L("Waiting for bulk blank media completion....", 1359));
        a.more = true;
    } else {
        a.setText(L("Sent bulk blank request successfully!", 1360));
    }
    return send(a, "MedMgrCliBulkBlankMedia");
}

/* ---- Serial numbers and silo ---- */

int32_t serialNumbers(MsgMessageO* message, CliRequestO* request, int32_t check) {
    // Two kinds share this handler, so the reply names the request's own code instead of a fixed
    // one.
    Answer a(message, request, request->code);
    TreeNodeO* node = nullptr;
    // No further privilege applies here; the general command-line one is enough.
    if (!gate(a, nullptr, nullptr)) {
    } else if (MedMgrCliFindTargetNode(&node, request) != 1) {
        // The same request can name a bay or a library, and the specifier decides which of the two
        // the refusal speaks of.
        if (request->specifier == CLI_MEDIA_TARGET_SPECIFIER_BAY_ID) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to get the bay node");
            a.fail(L("Failed to find the bay", 1382));
        } else {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to get the library node");
            a.fail(L("Failed to find the library", 1383));
        }
    } else {
        const char* error = nullptr;
        // Success means that the node was of a fitting kind. A bay that is in use is only logged
        // and does not make the request fail.
        a.success = MedMethodDriveSerialNumbers(&error, node, check) == 1;
        if (error != nullptr)
            a.setText(error);
    }
    return send(a, "MedMgrCliUpdateSerialNumber");
}

int32_t syncSilo(MsgMessageO* message, CliRequestO* request) {
    Answer a(message, request, request->code);
    TreeNodeO* node = nullptr;
    if (!gate(a, nullptr, nullptr)) {
    } else if (MedMgrCliFindTargetNode(&node, request) != 1) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to get the library node");
        a.fail(L("Failed to find the library", 1385));
    } else {
        const char* error = nullptr;
        // The text is filled in only for a node that is not a silo library; on success the reply
        // carries none.
        a.success = MedMethodSyncSiloMedia(&error, node) == 1;
        if (error != nullptr)
            a.setText(error);
    }
    return send(a, "MedMgrCliSyncronizeSiloMedia");
}

/* ---- Re-use ---- */

int32_t reuse(MsgMessageO* message, CliRequestO* request) {
    Answer a(message, request, MMGR_CLI_REUSE_MEDIA);
    TreeNodeO* node = nullptr;
    MedMgrItemO* item = nullptr;
    MedMgrMediaO* record = nullptr;
    if (!gate(a, "REUSE_MEDIA",
              L(" Permission Denied - 'Mark media for re-use' privilege required ", 1370))) {
    } else if (MedMgrCliFindTargetNode(&node, request) != 1 || (item = MedDevTreeItem(node)) == nullptr ||
               item->lKind != MEDMGR_ITEM_MEDIA) {
        a.fail(L("Media no longer available", 1369));
    } else {
        MedMgrTreeChanged();
        // A missing record is no obstacle: record stays null and the WORM test then relies on the
        // item's class alone.
        MedUtilGetMediaData(&record, item);
        /* as the GUI's re-use: WORM media by its Media record's type, and only media of the
         * user's groups */
        if (item->lMediaClass == MEDMGR_CLASS_WORM_TAPE_MEDIA ||
            (record != nullptr && record->NodeType == MEDMGR_CLASS_WORM_TAPE_MEDIA)) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "WORM media is never re-used");
            a.fail(L("Failed to mark for re-use", 1368));
        } else if (MedMethodUserMayAccessMedia(message, item) != 1) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User has no access to the media");
            a.fail(L("Failed to mark for re-use", 1368));
        } else if (MediaMgrRetireMedia(&item->uMediaId, MEDMGR_BATCH_UNLOCKED, 0) == 1) {
            const char* was = LogSetClass("GUI");
            LogMessage(100293, 32, nullptr, L("User marked media '%s' for re-use", 0),
                       MedUtilGetItemName(item));
            LogSetClass(was);
            a.success = true;
            // Re-use is done when the call returns, so nothing is queued, no notice is made and
            // the wait flag has no effect here.
            a.setText(L("Successfully marked media marked for re-use", 1367));
        } else {
            a.fail(L("Failed to mark for re-use", 1368));
        }
    }
    if (!a.success && !a.textSet)
        a.setText(L("Failed to mark media for re-use!", 1371));
    if (record != nullptr)
        ObjRelease(&record);
    return send(a, "MedMgrCliReuseMedia");
}

/* ---- ASF load and release ---- */

int32_t asfLoad(MsgMessageO* message, CliRequestO* request) {
    Answer a(message, request, MMGR_CLI_ASF_LOAD_MEDIA);
    MedMgrAsf2MountReplyO* result = nullptr;
    // The result is made first, with the failure code 1, so that a refusal also carries one. The
    // code changes to 0 only after the request has been queued.
    if (ObjCreate(&result, MedMgrAsf2MountReplyO, MEDMGR_ASF2_MOUNT_REPLY_MAGIC,
                  MEDMGR_ASF2_MOUNT_REPLY_FORMAT, MemGetDefaultPoolId())) {
        result->code = 1;
        a.result = result;
    }
    // The cast comes before the type is known; the pointer is used only after the check in the
    // chain below.
    auto* mount = static_cast<MedMgrAsf2MountRequestO*>(request->request);
    if (!gate(a, "LOADUNLOAD_MEDIA",
              L("Permission Denied - 'Load/unload media from drives' privilege required", 1372))) {
    } else if (!ObjCheckType(mount, MEDMGR_ASF2_MOUNT_REQUEST_MAGIC)) {
        a.fail(L("Failed to send asf load media request!", 1375));
    } else {
        if (request->wait) {
            makeNotify(a, "Finished asf load media successfully");
            if (a.notify.p != nullptr) {
                // The request object comes from the message and may already carry a notice, which
                // is released before ours replaces it.
                ObjRelease(&mount->notify);
                ObjIncRefCount(a.notify.p);
                mount->notify = a.notify.p;
            }
        }
        /* the queue takes the request over; the message's body keeps its own reference */
        ObjIncRefCount(mount);
        void* details = mount;
        // The sender is passed as the origin of the request, which the blank and scan requests
        // leave null.
        a.success = MedMgrAddRequest(message->source, 4, &details, -1) == 1;
        ObjRelease(&details);
        if (!a.success) {
            a.fail(L("Failed to send asf load media request!", 1375));
        } else {
            if (result != nullptr)
                result->code = 0;
            if (request->wait && a.notify.p != nullptr) {
                a.setText(L("Waiting for asf load media completion....", 1373));
                a.more = true;
            } else {
                a.setText(L("Sent asf load media request successfully!", 1374));
            }
        }
    }
    return send(a, "MedMgrCliAsfLoadMedia");
}

int32_t asfRelease(MsgMessageO* message, CliRequestO* request) {
    Answer a(message, request, CLI_ASF_RELEASE_DRIVE);
    MedMgrAsf2UnmountReplyO* result = nullptr;
    if (ObjCreate(&result, MedMgrAsf2UnmountReplyO, MEDMGR_ASF2_UNMOUNT_REPLY_MAGIC,
                  MEDMGR_ASF2_UNMOUNT_REPLY_FORMAT, MemGetDefaultPoolId())) {
        // Starts as a failure, so a refusal before the unmount still returns a result that says
        // so.
        result->code = 1;
        a.result = result;
    }
    auto* unmount = static_cast<MedMgrAsf2UnmountRequestO*>(request->request);
    if (!gate(a, nullptr, nullptr)) {
    } else if (!ObjCheckType(unmount, MEDMGR_ASF2_UNMOUNT_REQUEST_MAGIC) || result == nullptr) {
        // A missing result object is refused too, because the unmount writes its outcome into it.
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "Failed to get a unmount request object");
        a.fail(L("Failed to send asf release media from drive request", 1377));
    } else {
        a.success = MedMgrAsfUnmountDevice(result, message, unmount) == 1;
        a.setText(a.success ? L("Sent release asf media from drive request", 1376)
                            : L("Failed to send asf release media from drive request", 1377));
    }
    return send(a, "MedMgrCliAsfReleaseDrive");
}

/* ---- Drive status list ---- */

struct StatusWalk {
    // Null in either name means that no filter applies. The names point into the request, which
    // outlives the walk.
    const char* library;
    const char* device;
    ListO* list;
};

/* libraryOf - the name of the library above the drive's bay, or null for a stand-alone drive */
const char* libraryOf(TreeNodeO* drive) {
    TreeNodeO* changer = nullptr;
    // Only changers and silos are looked for, so a drive below a manual changer is listed without
    // a library.
    if (MedDevTreeParentNode(&changer, drive, MEDMGR_KIND_CHANGER | MEDMGR_KIND_ACSLS) != 1)
        return nullptr;
    MedMgrItemO* item = MedDevTreeItem(changer);
    if (item == nullptr || item->oDevFd == nullptr)
        return nullptr;
    return item->head.text;
}

int32_t statusStep(void* context, TreeNodeO* drive) {
    auto* w = static_cast<StatusWalk*>(context);
    MedMgrItemO* item = MedDevTreeItem(drive);
    // Returning 1 continues the walk, so drives that do not qualify are skipped. The 0 further
    // down, when no row can be made, ends it and makes the whole request fail.
    if (item == nullptr)
        return 1;
    const char* library = libraryOf(drive);
    const char* device = item->head.text;
    // The filter is compared with the full name in the item, before the machine part is cut off
    // for display.
    if (w->device != nullptr && (device == nullptr || strcmp(device, w->device) != 0))
        return 1;
    if (w->library != nullptr && (library == nullptr || strcmp(library, w->library) != 0))
        return 1;
    MedMgrCliDriveStatusO* row = nullptr;
    if (!ObjCreate(&row, MedMgrCliDriveStatusO, CLI_DRIVE_STATUS_MAGIC, CLI_DRIVE_STATUS_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    auto* devFd = static_cast<DevMgrDevFdO*>(item->oDevFd);
    MemPoolId pool = MemGetDefaultPoolId();
    row->machine = StrDuplicateIntoPool(devFd != nullptr ? hv::orNull(devFd->pszMachine) : "", pool);
    row->library = library != nullptr ? StrDuplicateIntoPool(library, pool) : nullptr;
    std::string name = device != nullptr ? device : "";
    if (library != nullptr) {
        name = MedUtilGetItemName(item);
        /* the library names its drives "name:machine"; the machine is listed apart */
        if (devFd != nullptr && devFd->pszMachine != nullptr) {
            const std::string tail = std::string(":") + devFd->pszMachine;
            // With machine hostA the name DRIVE1:hostA becomes DRIVE1. The size test keeps a name
            // that consists of the tail alone from ending up empty.
            if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                name.resize(name.size() - tail.size());
        }
    }
    row->drive = StrDuplicateIntoPool(name.c_str(), pool);
    row->mediaStatus = StrDuplicateIntoPool(MedUtilMediaStatusName(item->lMediaStatus), pool);
    hv::PoolString status;
    MedUtilDriveStatusString(&status.p, item);
    row->driveStatus = StrDuplicateIntoPool(status.p != nullptr ? status.p : "", pool);
    if (devFd != nullptr) {
        StnzOptionGetInteger(&row->blockSize, devFd->oOptions, "Device", "Block Size", 0);
        StnzOptionGetInteger(&row->bufferSize, devFd->oOptions, "Device", "Total Buffer Size", 0);
    }
    // The list takes its own reference to the row, so the local one is released.
    ListAddLastItem(w->list, row);
    ObjRelease(&row);
    return 1;
}

/* the two strings of a status filter: a LIST of two OBJ_STRINGs */
const char* filterString(void* filter, int32_t index) {
    // Any other kind of object, or a list that is too short, gives null, which the walk treats as
    // no filter.
    if (!ObjCheckType(filter, LIST_MAGIC))
        return nullptr;
    int32_t k = 0;
    for (ListNodeO* n = static_cast<ListO*>(filter)->first; n != nullptr; n = n->next, ++k)
        if (k == index)
            return ObjCheckType(n->item, OBJ_STRING_MAGIC) ? ObjGetString(n->item) : nullptr;
    return nullptr;
}

int32_t listStatus(MsgMessageO* message, CliRequestO* request) {
    Answer a(message, request, request->code);
    const char* denied = nullptr;
    // Does not go through gate(): a refusal here has its own fixed text, and the text from the
    // check is dropped.
    if (MedMgrCliCheckPrivilege(&denied, message) != 1) {
        a.fail("Permission denied");
        return send(a, "MedMgrCliListStatus");
    }
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    // The first string of the filter is the library, the second the drive's device name.
    StatusWalk w{filterString(request->request, 0), filterString(request->request, 1), list};
    a.success =
        MedDevTreeWalkDrives(nullptr, statusStep, &w, MEDMGR_KIND_DRIVE | MEDMGR_KIND_NDMP_DRIVE) == 1;
    a.setText("Finished drive status list.");
    // The list goes out with the reply even if the walk was cut short, holding the rows made up to
    // then.
    a.result = list;
    return send(a, "MedMgrCliListStatus");
}

// Doubles as the test for a known kind: null makes the dispatcher drop the request. A new kind
// therefore needs an entry here as well as in the dispatcher's switch.
const char* kindName(int32_t kind) {
    switch (kind) {
    case 1:
        return "MMGR_CLI_CLOSE_DOOR";
    case 2:
        return "MMGR_CLI_OPEN_DOOR";
    case 3:
        return "MMGR_CLI_OPEN_EE_PORT";
    case 4:
        return "MMGR_CLI_CLOSE_EE_PORT";
    case 5:
        return "MMGR_CLI_CLOSE_EE_PORT_WITH_CLEANING_MEDIA";
    case 6:
        return "MMGR_CLI_DEVICE_EJECT";
    case 7:
        return "MMGR_CLI_SCAN_MEDIA";
    case 8:
        return "MMGR_CLI_BLANK_MEDIA";
    case 9:
        return "MMGR_CLI_BULK_BLANK_MEDIA";
    case 10:
        return "MMGR_CLI_LABEL_MEDIA";
    case 11:
        return "MMGR_CLI_EXPORT_MEDIA";
    case 12:
        return "MMGR_CLI_REUSE_MEDIA";
    case 13:
        return "MMGR_CLI_ASF_LOAD_MEDIA";
    case 14:
        return "CLI_ASF_RELEASE_DRIVE";
    case 22:
        return "CLI_UPDATE_SERIAL_NUMBER";
    case 23:
        return "CLI_CHECK_SERIAL_NUMBER";
    case 24:
        return "CLI_SYNC_SILO_MEDIA";
    case 25:
        return "CLI_LIST_STATUS";
    default:
        return nullptr;
    }
}

// Used for the trace only, so an unlisted number gives a printable word rather than null.
const char* specifierName(int32_t type) {
    switch (type) {
    case 1:
        return "CLI_MEDIA_TARGET_SPECIFIER_BARCODE_ID";
    case 2:
        return "CLI_MEDIA_TARGET_SPECIFIER_MEDIA_LABEL_ID";
    case 3:
        return "CLI_MEDIA_TARGET_SPECIFIER_LIBRARY_SLOT_ID";
    case 4:
        return "CLI_MEDIA_TARGET_SPECIFIER_DEVICE_CHANGER_ID";
    case 5:
        return "CLI_MEDIA_TARGET_SPECIFIER_DEVICE_DRIVE_ID";
    case 6:
        return "CLI_MEDIA_TARGET_SPECIFIER_IN_REQUEST";
    case 8:
        return "CLI_MEDIA_TARGET_SPECIFIER_BULK_BLANK_MEDIA_ID";
    case 11:
        return "CLI_MEDIA_TARGET_SPECIFIER_BAY_ID";
    default:
        return "unknown";
    }
}

/* the indirect target of type 6: the 4th and 5th fields of a CLI_LABEL_REQUEST */
bool indirect(void** target, int32_t* type, void* parameters) {
    if (!ObjCheckType(parameters, CLI_LABEL_REQUEST_MAGIC))
        return false;
    auto* p = static_cast<MedMgrCliLabelRequestO*>(parameters);
    *target = p->target;
    *type = p->specifier;
    return true;
}

// Each case checks the object's type before casting it, since the specifier and the object come
// from the request separately and may not fit together. The result may still be a null node, which
// the caller tests.
bool findByType(TreeNodeO** out, void* target, int32_t type, int32_t kind) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "request specifier type %s", specifierName(type));
    switch (type) {
    case CLI_MEDIA_TARGET_SPECIFIER_BARCODE_ID:
        return ObjCheckType(target, OBJ_STRING_MAGIC) &&
               MedUtilGetMediaNodeFromBarcode(out, ObjGetString(target)) == 1;
    case CLI_MEDIA_TARGET_SPECIFIER_MEDIA_LABEL_ID:
        return ObjCheckType(target, OBJ_STRING_MAGIC) &&
               MedUtilGetMediaNodeFromMediaLabel(out, ObjGetString(target)) == 1;
    case CLI_MEDIA_TARGET_SPECIFIER_LIBRARY_SLOT_ID: {
        if (!ObjCheckType(target, CLI_LIB_SLOT_SPEC_MAGIC)) {
            ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "Failed to get valid CLI_LIB_SLOT_SPEC");
            return false;
        }
        auto* s = static_cast<MedMgrCliLibSlotSpecO*>(target);
        const char* library = ObjCheckType(s->library, OBJ_STRING_MAGIC) ? ObjGetString(s->library) : nullptr;
        return library != nullptr &&
               MedUtilGetMediaNodeFromLibraryNameAndSlotNumber(out, library, s->slot) == 1;
    }
    case CLI_MEDIA_TARGET_SPECIFIER_DEVICE_CHANGER_ID: {
        const char* name = nullptr;
        // When a port is closed the library name can sit inside the request object next to the
        // media type; otherwise the target is the name itself.
        if ((kind == MMGR_CLI_CLOSE_EE_PORT || kind == MMGR_CLI_CLOSE_EE_PORT_WITH_CLEANING_MEDIA) &&
            ObjCheckType(target, CLI_CLOSE_EE_PORT_REQUEST_MAGIC)) {
            void* library = static_cast<MedMgrCliCloseEEPortRequestO*>(target)->library;
            name = ObjCheckType(library, OBJ_STRING_MAGIC) ? ObjGetString(library) : nullptr;
        } else if (ObjCheckType(target, OBJ_STRING_MAGIC)) {
            name = ObjGetString(target);
        } else {
            ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "Failed to get device changer specifier");
        }
        return name != nullptr && MedUtilGetLibraryNodeFromLibraryName(out, name) == 1;
    }
    case CLI_MEDIA_TARGET_SPECIFIER_DEVICE_DRIVE_ID: {
        if (!ObjCheckType(target, CLI_DEVICE_SPEC_MAGIC)) {
            ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "Failed to get a valid device spec");
            return false;
        }
        auto* s = static_cast<MedMgrCliDeviceSpecO*>(target);
        const char* name = ObjCheckType(s->name, OBJ_STRING_MAGIC) ? ObjGetString(s->name) : nullptr;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device specifier - drive number'%ld' - device name'%s'",
                    long(s->drive), hv::orNull(name));
        // A position other than -1 is looked up together with the name; -1 means that the name
        // alone identifies the drive.
        if (s->drive != -1) {
            if (MedUtilGetDeviceNodeFromDevicePosition(out, name, s->drive) != 1)
                return false;
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got the device node from device position");
            return true;
        }
        if (MedUtilGetDeviceNodeFromDeviceName(out, name) != 1)
            return false;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got the device node from device name");
        return true;
    }
    case CLI_MEDIA_TARGET_SPECIFIER_BULK_BLANK_MEDIA_ID: {
        if (!ObjCheckType(target, CLI_BULK_BLANK_MEDIA_REQUEST_MAGIC))
            return false;
        // The specifier leads to the library to be searched, not to a medium; the media are picked
        // later by the handler.
        void* library = static_cast<MedMgrCliBulkBlankRequestO*>(target)->library;
        return ObjCheckType(library, OBJ_STRING_MAGIC) &&
               MedUtilGetLibraryNodeFromLibraryName(out, ObjGetString(library)) == 1;
    }
    case CLI_MEDIA_TARGET_SPECIFIER_BAY_ID: {
        if (!ObjCheckType(target, CLI_BAY_SPEC_MAGIC)) {
            ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "Failed to get a valid bay spec");
            return false;
        }
        auto* s = static_cast<MedMgrCliBaySpecO*>(target);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Bay specifier library name'%s' bay name '%s'",
                    hv::orNull(s->library), hv::orNull(s->bay));
        return MedUtilGetBayNodeFromLibraryAndBayName(out, s->library, s->bay) == 1;
    }
    default:
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "Unknown sepcifier type '%ld'", long(type));
        return false;
    }
}

/* ---- Serial-number walk ---- */

int32_t driveLockedStep(void* busy, TreeNodeO* drive) {
    // Adapter for the drive walk; the decision is made in the exported function. baySerialStep
    // does the same for bays.
    return MedMethodDriveIsLocked(busy, drive);
}

int32_t baySerialStep(void* check, TreeNodeO* bay) {
    return MedMethodBaySerialNumber(check, bay);
}

// Raises the audit event and writes the log line for one user request. The format must take
// exactly one string, since arg is the only argument passed.
void serialEvent(const char* name, const char* message, int32_t logId, const char* format, const char* arg) {
    const char* was = LogSetClass("GUI");
    AudRaiseEventWithMsg(name, "Device", message);
    LogMessage(logId, 32, nullptr, L(format, 0), arg);
    LogSetClass(was);
}

} // namespace

extern "C" {

int32_t MedMgrCliRegisterKinds(void) {
    struct Kind {
        int32_t size;
        uint32_t magic;
        const char* format;
    };
    // Size, magic and format describe one structure together, so a field added to any of these
    // types has to be reflected in its format.
    static const Kind kinds[] = {
        {int32_t(sizeof(CliRequestO)), CLI_REQUEST_MAGIC, CLI_REQUEST_FORMAT},
        {int32_t(sizeof(CliReplyO)), CLI_REPLY_MAGIC, CLI_REPLY_FORMAT},
        {int32_t(sizeof(MedMgrCliLibSlotSpecO)), CLI_LIB_SLOT_SPEC_MAGIC, CLI_LIB_SLOT_SPEC_FORMAT},
        {int32_t(sizeof(MedMgrCliDeviceSpecO)), CLI_DEVICE_SPEC_MAGIC, CLI_DEVICE_SPEC_FORMAT},
        {int32_t(sizeof(MedMgrCliBaySpecO)), CLI_BAY_SPEC_MAGIC, CLI_BAY_SPEC_FORMAT},
        {int32_t(sizeof(MedMgrCliCloseEEPortRequestO)), CLI_CLOSE_EE_PORT_REQUEST_MAGIC,
         CLI_CLOSE_EE_PORT_REQUEST_FORMAT},
        {int32_t(sizeof(MedMgrCliBulkBlankRequestO)), CLI_BULK_BLANK_MEDIA_REQUEST_MAGIC,
         CLI_BULK_BLANK_MEDIA_REQUEST_FORMAT},
        {int32_t(sizeof(MedMgrCliLabelRequestO)), CLI_LABEL_REQUEST_MAGIC, CLI_LABEL_REQUEST_FORMAT},
        {int32_t(sizeof(MedMgrCliDriveStatusO)), CLI_DRIVE_STATUS_MAGIC, CLI_DRIVE_STATUS_FORMAT},
    };
    for (const Kind& k : kinds) {
        ObjTemplateT* made = nullptr;
        // Stops at the first template that cannot be made; those made before it are not undone.
        if (!ObjTemplateCreateInternal(&made, k.size, k.magic, k.format, nullptr))
            return 0;
    }
    return 1;
}

// The text is written only on a refusal, and may be null if the caller does not need it.
int32_t MedMgrCliCheckPrivilege(const char** text, MsgMessageO* message) {
    if (MedUtilCheckPrivilege(message, "USER_ALLOWED_CLI_TOOLS") == 1)
        return 1;
    if (text != nullptr)
        *text = L("Permission denied - 'CLI tools' privilege required", 1315);
    return 0;
}

// Turns the specifier and target of a request into a node of the device tree. The caller's pointer
// is written only on success, so after a 0 it still holds its old value.
int32_t MedMgrCliFindTargetNode(TreeNodeO** out, CliRequestO* request) {
    if (out == nullptr || !ObjCheckType(request, CLI_REQUEST_MAGIC))
        return 0;
    void* target = request->request;
    int32_t type = request->specifier;
    /* the indirection is applied once: an indirect type of 6 again finds nothing */
    if (type == CLI_MEDIA_TARGET_SPECIFIER_IN_REQUEST && !indirect(&target, &type, request->request))
        return 0;
    if (type == CLI_MEDIA_TARGET_SPECIFIER_IN_REQUEST) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "Unknown sepcifier type '%ld'", long(type));
        return 0;
    }
    // A lookup that reports success but gives no node is treated as not found, so callers can rely
    // on a node after a 1.
    TreeNodeO* found = nullptr;
    if (!findByType(&found, target, type, request->code) || found == nullptr)
        return 0;
    *out = found;
    return 1;
}

// A body of the wrong type or an unknown code is traced and gets no reply; only the known kinds
// below are answered.
void MedMgrCliHandleRequest(MsgMessageO* message) {
    auto* request = message != nullptr ? static_cast<CliRequestO*>(message->body) : nullptr;
    if (!ObjCheckType(request, CLI_REQUEST_MAGIC)) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "Failed to get CLI request object from message");
        return;
    }
    const char* name = kindName(request->code);
    if (name == nullptr) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "Unknown CLI request received in media manager");
        return;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Received CLI request %s", name);
    // The rows follow the request codes 1 to 5: close door, open door, open port, close port,
    // close port with cleaning media. They are indexed with the code minus one, as are the handler
    // names below, so the order of both tables is fixed.
    static const DoorKind kDoors[] = {
        {"DOOR_OPENCLOSE", "Permission Denied - 'Open and close library doors' privilege required ", 1319,
         "Failed to find library", 1318, "Successfully closed the door", 1320},
        {"DOOR_OPENCLOSE", " Permission Denied - 'Open and close library doors' privilege required ", 1322,
         "Failed to find the library", 1321, "Sent open door successfully!", 1324},
        {"EEPORT_OPENCLOSE", "Permission Denied - 'Open and close entry/exit ports' privilege required'",
         1326, "Library not found", 1325, "Successfully opened the entry exit port", 1327},
        {"EEPORT_OPENCLOSE", "Permission Denied - 'Open and close etry/exit ports' privilege required", 1329,
         "Library not found", 1328, "Successfully closed the entry exit port", 1330},
        {"EEPORT_OPENCLOSE", "Permission denied - 'open and close entry/exit ports' privilege required", 1332,
         "Library not found", 1331, "Successfully closed the entry exit port", 1333},
    };
    static const char* const kDoorHandlers[] = {"MedMgrCliCloseDoor", "MedMgrCliOpenDoor",
                                                "MedMgrCliOpenEEPort", "MedMgrCliCloseEEPort",
                                                "MedMgrCliCloseEEPortWithCleaningMedia"};
    switch (request->code) {
    case MMGR_CLI_CLOSE_DOOR:
    case MMGR_CLI_OPEN_DOOR:
    case MMGR_CLI_OPEN_EE_PORT:
    case MMGR_CLI_CLOSE_EE_PORT:
    case MMGR_CLI_CLOSE_EE_PORT_WITH_CLEANING_MEDIA:
        doorOrPort(message, request, request->code, kDoors[request->code - 1],
                   kDoorHandlers[request->code - 1]);
        break;
    case MMGR_CLI_DEVICE_EJECT:
        eject(message, request);
        break;
    case MMGR_CLI_SCAN_MEDIA:
        scan(message, request);
        break;
    case MMGR_CLI_BLANK_MEDIA:
        blank(message, request);
        break;
    case MMGR_CLI_BULK_BLANK_MEDIA:
        bulkBlank(message, request);
        break;
    case MMGR_CLI_LABEL_MEDIA:
        labelMedia(message, request);
        break;
    case MMGR_CLI_EXPORT_MEDIA:
        exportMedia(message, request);
        break;
    case MMGR_CLI_REUSE_MEDIA:
        reuse(message, request);
        break;
    case MMGR_CLI_ASF_LOAD_MEDIA:
        asfLoad(message, request);
        break;
    case CLI_ASF_RELEASE_DRIVE:
        asfRelease(message, request);
        break;
    case CLI_UPDATE_SERIAL_NUMBER:
        // The last argument separates the two kinds: 0 updates the serial numbers, 1 only checks
        // them.
        serialNumbers(message, request, 0);
        break;
    case CLI_CHECK_SERIAL_NUMBER:
        serialNumbers(message, request, 1);
        break;
    case CLI_SYNC_SILO_MEDIA:
        syncSilo(message, request);
        break;
    case CLI_LIST_STATUS:
        listStatus(message, request);
        break;
    default:
        break;
    }
}

// Callback of the drive walk. The first locked drive sets the flag and ends the walk with 0, as
// one is enough to make the bay busy. The flag is never cleared here, so the caller has to start
// it at 0.
int32_t MedMethodDriveIsLocked(void* busy, TreeNodeO* drive) {
    MedMgrItemO* item = MedDevTreeItem(drive);
    if (item != nullptr && item->lLock != 0) {
        *static_cast<int32_t*>(busy) = 1;
        return 0;
    }
    return 1;
}

// Callback of the bay walk, also called directly for a single bay. It returns 1 in every case, so
// a bay that is busy or cannot be handled is logged or passed over and the walk goes on to the
// next.
int32_t MedMethodBaySerialNumber(void* check, TreeNodeO* bay) {
    const int32_t checkOnly = *static_cast<int32_t*>(check) == 1 ? 1 : 0;
    TreeNodeO* changer = nullptr;
    if (MedDevTreeParentNode(&changer, bay, MEDMGR_KIND_CHANGER | MEDMGR_KIND_ACSLS) != 1 ||
        changer == nullptr) {
        LogMessage(checkOnly ? 100694 : 100695, 32, nullptr,
                   L(checkOnly ? "Unable to locate changer containing bay %s, unable to check serial number"
                               : "Unable to locate changer containing bay %s, unable to update serial number",
                     0),
                   MedUtilNodeDisplayName(bay));
        return 1;
    }
    MedMgrItemO* library = MedDevTreeItem(changer);
    MedMgrItemO* item = MedDevTreeItem(bay);
    if (item == nullptr)
        return 1;
    // A silo bay without a device address is passed over without a log line.
    if (library != nullptr && (library->lKindBit & MEDMGR_KIND_ACSLS) != 0 && item->oDeviceAddress == nullptr)
        return 1;
    int32_t busy = 0;
    // A session lock counts only while it names a valid session; with an invalid id the bay is
    // treated as free. Other locks make the bay busy as they stand.
    if (item->lLock == MEDMGR_BATCH_HARD_SESSION_LOCK)
        busy = UniqueIsInvalid(&item->uLockSession) ? 0 : 1;
    else if (item->lLock != 0)
        busy = 1;
    // The drives are looked at only if the bay itself is free, and any locked drive in it then
    // makes the bay busy.
    if (!busy)
        MedDevTreeWalkDrives(bay, driveLockedStep, &busy, MEDMGR_KIND_DRIVE | MEDMGR_KIND_NDMP_DRIVE);
    if (!busy) {
        MedBatchUpdateSerialNumber(bay, checkOnly);
        return 1;
    }
    LogMessage(checkOnly ? 100692 : 100693, 32, nullptr,
               L(checkOnly ? "%sBay %s is in use will not check serial number"
                           : "%sBay %s is in use will not update serial number",
                 0),
               MedUtilChangerPrefix(changer), MedUtilNodeDisplayName(bay));
    return 1;
}

// Accepts a library or a single bay. For a library it returns 1 once the bays have been walked,
// whatever happened at each of them; bays that were in use show up in the log only.
int32_t MedMethodDriveSerialNumbers(const char** text, TreeNodeO* node, int32_t check) {
    MedMgrItemO* item = MedDevTreeItem(node);
    // Held in a local because the walk and the bay function take it by address.
    int32_t checkOnly = check == 1 ? 1 : 0;
    if (item != nullptr && item->lKind == MEDMGR_ITEM_CHANGER) {
        // A manual library is refused before the event is raised, so no audit entry is left for
        // it.
        if (item->lChangerType == MEDMGR_CHANGER_MANUAL) {
            if (text != nullptr)
                *text = L("Invalid Node type", 1536);
            return 0;
        }
        const char* name = MedUtilNodeDisplayName(node);
        if (checkOnly)
            serialEvent("Check serial numbers of all drives", name, 100696,
                        "%s: User requested check serial numbers of all drives", name);
        else
            serialEvent("Update serial numbers of all drives", name, 100697,
                        "%s: User requested update serial numbers of all drives", name);
        MedDevTreeWalkBays(node, baySerialStep, &checkOnly);
        return 1;
    }
    if (item != nullptr && item->lKind == MEDMGR_ITEM_BAY) {
        const char* name = MedUtilNodeDisplayName(node);
        if (checkOnly)
            serialEvent("Check serial number of drive", name, 100698,
                        "User requested check serial number of %s", name);
        else
            serialEvent("Update serial number of drive", name, 100699,
                        "User requested update serial number of %s", name);
        MedMethodBaySerialNumber(&checkOnly, node);
        return 1;
    }
    if (text != nullptr)
        *text = L("Invalid Node type", 1537);
    return 0;
}

// Accepts silo libraries only, and tells a node that is no library from a library that is no silo.
// On success text is left untouched.
int32_t MedMethodSyncSiloMedia(const char** text, TreeNodeO* node) {
    MedMgrItemO* item = MedDevTreeItem(node);
    if (item == nullptr || item->lKind != MEDMGR_ITEM_CHANGER) {
        if (text != nullptr)
            *text = L("Invalid Node type", 1539);
        return 0;
    }
    if ((item->lKindBit & MEDMGR_KIND_ACSLS) == 0) {
        if (text != nullptr)
            *text = L("Library is not a silo", 1538);
        return 0;
    }
    const char* name = MedUtilNodeDisplayName(node);
    // The event and the log line are written before the work is started, so the request is on
    // record whatever comes of it.
    serialEvent("Syncronize silo media", name, 100700,
                "%s: User requested allocated media list to be syncronized with library contents", name);
    MedBatchSyncronizeSiloMedia(node);
    return 1;
}

} // extern "C"
