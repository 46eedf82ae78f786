/*
 * NAME
 *      repdgusers - the report table "Users" (see repdgusers.h)
 */
#include "repdgusers.h"

#include <strings.h>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"

#include "auditor.h"
#include "tables.h"

// Reports the accounts directly from the user list read at Init, joined by UID with a usage list
// that is fetched by message when the request needs it. Init gathers both before it hands over the
// context, so filling a record needs no further file or message traffic. GiveRecord then takes
// users off their list one by one, while the usage list stays whole because any row may have to
// search it. Text fields are matched through a small table; several of the others choose between a
// value and a state.
HV_TRACE_MODULE("REPDGUSR")

namespace {

using hv::ScopedObject;
using namespace avp::rep;

constexpr int32_t kMediaManager = 4;
/* The media manager's answer is awaited this long: a request must end even when it is down. */
constexpr int32_t kUsageWaitSeconds = 20;
// Factor from the stored quota to the figure shown: a stored 3 becomes 3221225472, which no longer
// fits an int32_t.
constexpr int64_t kQuotaUnit = 1073741824;

/* mediaUsage - the media manager's usage list for the users, in their order; null on failure */
ListO* mediaUsage(ListO* users) {
    ScopedObject<ListO> uids(ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId()));
    if (uids.p == nullptr)
        return nullptr;
    // Items that are not users are skipped here without failing; GiveRecord is where such an item
    // aborts the table.
    for (ListNodeO* n = users->first; n != nullptr; n = n->next) {
        if (!ObjCheckType(n->item, AUD_USER_MAGIC))
            continue;
        ScopedObject<ObjIntegerO> uid(ObjIntegerNew(static_cast<AudUserO*>(n->item)->uid));
        if (uid.p == nullptr || !ListAddLastItem(uids.p, uid.p))
            return nullptr;
    }
    // The same address object serves the send and the wait, so it must be created before either.
    ScopedObject<MsgAddressO> manager;
    if (!MsgCreateAddress(manager.out(), SysLocalMachineName(), kMediaManager) ||
        !MsgSendObject(manager.p, MMGR_MEDIA_USAGE_REQUEST_MSG, uids.p))
        return nullptr;
    ScopedObject<TimeTimeoutO> limit;
    ScopedObject<MsgMessageO> reply;
    // The time limit is set only after the request has gone out, so the 20 seconds cover the wait
    // for the answer and not the sending.
    if (!TimeCreateAndSetTimeout(limit.out(), kUsageWaitSeconds, 0) ||
        !MsgWaitMessageWithTimeout(reply.out(), manager.p, MMGR_MEDIA_USAGE_REPLY_MSG, limit.p) ||
        reply.p == nullptr || !ObjCheckType(reply.p->body, LIST_MAGIC))
        return nullptr;
    // The body belongs to the reply, which is released on return; the extra reference keeps the
    // list alive and passes to the caller.
    ObjIncRefCount(reply.p->body);
    return static_cast<ListO*>(reply.p->body);
}

/* usageOf - the bytes the media manager gave for the UID; false when it gave none */
bool usageOf(ListO* usage, int32_t uid, int64_t* bytes) {
    // A linear search in which the first match wins. A null list finds nothing, and items of
    // another kind are passed over.
    for (ListNodeO* n = usage != nullptr ? usage->first : nullptr; n != nullptr; n = n->next) {
        auto* item = static_cast<MedMgrUserSpaceUsedO*>(n->item);
        if (ObjCheckType(item, MEDMGR_USER_SPACE_USED_MAGIC) && item->account == uid) {
            *bytes = item->bytes;
            return true;
        }
    }
    return false;
}

/* logon - one of the three last-logon fields, "Never" for an account never logged on */
void logon(RepRecordFieldO* slot, int32_t when, void (*shown)(RepRecordFieldO*, int32_t)) {
    // Zero is the stored mark for no logon. The setter comes in as a parameter so that the number,
    // time and date fields share this test.
    if (when == 0)
        setState(slot, REP_STATE_NEVER);
    else
        shown(slot, when);
}

} // namespace

extern "C" {

int32_t RepUsersInit(void** context, RepDGParamsO* params) {
    hv::ScopedObject<RepUsersContextO> c(
        newContext<RepUsersContextO>(context, REP_USERS_CONTEXT_MAGIC, REP_USERS_CONTEXT_FORMAT));
    if (c.p == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "RepUsersInit(): could not create context object");
        return 0;
    }
    hv::PoolString path(AudGetUsersFileName());
    // The list goes straight into the context, so a later failure in Init releases it together
    // with the context.
    c.p->users = readStore(path.p);
    if (c.p->users == nullptr) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "RepUsersInit(): failed to reconstruct user list");
        return 0;
    }
    if (asks(params, "mediaused")) {
        // This has to happen before any record is given, because GiveRecord removes users from the
        // list that supplies the UIDs.
        c.p->usage = mediaUsage(c.p->users);
        if (c.p->usage == nullptr) {
            ModuleTrace(3, 0, TRACE_ALWAYS, "RepUsersInit(): failed to get Media usage");
            return 0;
        }
    }
    *context = c.take();
    return 1;
}

int32_t RepUsersGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    auto* c = static_cast<RepUsersContextO*>(context);
    if (!ObjCheckType(c, REP_USERS_CONTEXT_MAGIC))
        return 0;
    return giveRow(
        record, params, c->users, &c->current, AUD_USER_MAGIC,
        [] { ModuleTrace(4, 0, TRACE_ALWAYS, "Bad user object in user data grabber"); },
        [c](RepRecordFieldO* slot, const char* name, void* row) {
            return RepUsersFillRecordNode(slot, name, row, c);
        });
}

int32_t RepUsersFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void* context) {
    auto* u = static_cast<AudUserO*>(row);
    auto* c = static_cast<RepUsersContextO*>(context);
    auto is = [field](const char* name) { return strcasecmp(field, name) == 0; };
    // Built anew for each call because the values point into the current row. A text that is null
    // is shown as empty by setText.
    const struct {
        const char* name;
        const char* value;
    } texts[] = {{"account", u->account},
                 {"name", u->realName},
                 {"email1", u->email1},
                 {"email2", u->email2},
                 {"email3", u->email3},
                 {"telephone", u->telephone},
                 {"cellular", u->cellular},
                 {"fax", u->fax},
                 {"pager", u->pager},
                 {"workstation", u->workstation},
                 {"description", u->description},
                 {"location", u->location}};
    for (const auto& t : texts)
        if (is(t.name)) {
            setText(slot, t.value);
            return 1;
        }
    int64_t bytes = 0;
    if (is("UserID")) {
        setInteger(slot, u->uid);
    } else if (is("mediaquota")) {
        // The flag decides first, so a stored quota is ignored when it is set. The quota is
        // widened to 64 bits before the multiplication, which would otherwise overflow from a
        // quota of 2 upwards.
        if (u->infiniteMedia)
            setState(slot, REP_STATE_UNLIMITED);
        else
            setInt64(slot, int64_t(u->mediaQuota) * kQuotaUnit);
    } else if (is("mediaused")) {
        // An answer of 0 bytes is shown as 0; Unknown is kept for a UID that the usage list does
        // not name.
        if (c != nullptr && usageOf(c->usage, u->uid, &bytes))
            setInt64(slot, bytes);
        else
            setState(slot, REP_STATE_UNKNOWN);
    } else if (is("jobquota")) {
        if (u->infiniteJobs)
            setState(slot, REP_STATE_UNLIMITED);
        else
            setInteger(slot, u->jobQuota);
    } else if (is("lastlogonsystime")) {
        logon(slot, u->lastLogon, setInteger);
    } else if (is("lastlogontime")) {
        logon(slot, u->lastLogon, setTime);
    } else if (is("lastlogondate")) {
        logon(slot, u->lastLogon, setDate);
    } else if (is("localaccessonly")) {
        setBoolean(slot, u->localAccessOnly != 0);
    } else {
        // Reached only when neither the text table nor the chain above knows the name; the 0
        // aborts the table.
        ModuleTrace(5, 0, TRACE_ALWAYS, "RepUsersFillRecordNode(): unrecognised field \"%s\"", field);
        return 0;
    }
    return 1;
}

void RepUsersExit(void** context, RepDGParamsO*) {
    // Releasing the context also lets go of the users not yet given, the usage list and the
    // current row.
    if (context != nullptr)
        ObjRelease(context);
}

int32_t RepUsersGiveFields(ListO** fields) {
    if (loadFields(fields, "users"))
        return 1;
    ModuleTrace(6, 0, TRACE_ALWAYS, "Failed to load users fields");
    return 0;
}

} /* extern "C" */
