/*
 * NAME
 *      repdgprivs - the report table "Privileges" (see repdgprivs.h)
 */
#include "repdgprivs.h"

#include <strings.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

#include "auditor.h"
#include "avputil.h"
#include "tables.h"

// Flattens the user store into rows of one privilege each while the context is built, then hands
// those rows out one per GiveRecord call. Init has to succeed first, since the later calls work on
// the row list it leaves in the context. The user list itself is let go when Init ends, so a row
// carries both the UID and the privilege text that its fields show. A user or entry of the wrong
// kind fails the whole request instead of giving a partial table.
HV_TRACE_MODULE("REPDGPRV")

namespace {

using hv::ScopedObject;
using namespace avp::rep;

bool addRow(ListO* rows, int32_t uid, const char* privilege) {
    // The scoped holder drops this function's reference on every return, so a row that was added
    // lives on through the list alone.
    ScopedObject<RepPrivO> row(avp::make<RepPrivO>(REP_PRIV_MAGIC, REP_PRIV_FORMAT));
    if (row.p == nullptr)
        return false;
    row.p->uid = uid;
    // An entry without a name still gives a row, with empty text as its privilege.
    row.p->privilege = avp::copy(privilege != nullptr ? privilege : "");
    return ListAddLastItem(rows, row.p) != 0;
}

/* userRows - the user's "ALL" row when it holds every privilege, then one per listed entry */
bool userRows(ListO* rows, AudUserO* user) {
    // The flag and the list are independent: a user with the flag set and two listed entries gives
    // three rows, "ALL" first.
    if (user->allPrivileges && !addRow(rows, user->uid, "ALL"))
        return false;
    auto* list = static_cast<ListO*>(user->privileges);
    // A value that fails the list check counts as having no entries, so it does not fail the user.
    for (ListNodeO* n = ObjCheckType(list, LIST_MAGIC) ? list->first : nullptr; n != nullptr; n = n->next) {
        auto* spec = static_cast<AudPrivilegeSpecO*>(n->item);
        if (!ObjCheckType(spec, AUD_PRIVILEGE_SPEC_MAGIC)) {
            uint32_t magic = 0;
            // The kind is looked up only to name the stray object in the trace.
            const ObjKindT* kind = ObjGetMagic(spec, &magic) ? ObjKindFind(magic) : nullptr;
            ModuleTrace(1, 0, TRACE_ALWAYS, "RepPrivilegesIntiuserCB(): bad object, type %s",
                        kind != nullptr ? kind->name : "unknown");
            return false;
        }
        if (!addRow(rows, user->uid, spec->name))
            return false;
    }
    return true;
}

} // namespace

extern "C" {

int32_t RepPrivilegesInit(void** context, RepDGParamsO*) {
    // The holder owns the context until take() at the end; an earlier return releases it and
    // leaves the caller's pointer null.
    hv::ScopedObject<RepPrivsContextO> c(
        newContext<RepPrivsContextO>(context, REP_PRIVS_CONTEXT_MAGIC, REP_PRIVS_CONTEXT_FORMAT));
    if (c.p == nullptr)
        return 0;
    hv::PoolString path(AudGetUsersFileName());
    ScopedObject<ListO> users(readStore(path.p));
    if (users.p == nullptr) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "RepPrivilegesInit(): failed to reconstruct user list");
        return 0;
    }
    c.p->rows = ListNewFromPool(REP_PRIV_MAGIC, MemGetDefaultPoolId());
    if (c.p->rows == nullptr)
        return 0;
    // An empty user list passes: no rows are made, and the first GiveRecord answers 2.
    for (ListNodeO* n = users.p->first; n != nullptr; n = n->next) {
        if (ObjCheckType(n->item, AUD_USER_MAGIC) && userRows(c.p->rows, static_cast<AudUserO*>(n->item)))
            continue;
        ModuleTrace(3, 0, TRACE_ALWAYS, "RepPrivilegesInit(): failed to extract privs");
        return 0;
    }
    *context = c.take();
    return 1;
}

int32_t RepPrivilegesGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    auto* c = static_cast<RepPrivsContextO*>(context);
    if (!ObjCheckType(c, REP_PRIVS_CONTEXT_MAGIC))
        return 0;
    // Rows are used up as they are given, so a second walk needs a new Init.
    return giveRow(
        record, params, c->rows, &c->current, REP_PRIV_MAGIC,
        [] { ModuleTrace(4, 0, TRACE_ALWAYS, "Bad priv object in privs data grabber"); },
        [c](RepRecordFieldO* slot, const char* name, void* row) {
            return RepPrivilegesFillRecordNode(slot, name, row, c);
        });
}

int32_t RepPrivilegesFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void*) {
    auto* p = static_cast<RepPrivO*>(row);
    if (strcasecmp(field, "userid") == 0) {
        setInteger(slot, p->uid);
    } else if (strcasecmp(field, "privilege") == 0) {
        setText(slot, p->privilege);
    } else {
        // The 0 stops the filling of the record, and GiveRecord then answers 0 as well.
        ModuleTrace(5, 0, TRACE_ALWAYS, "RepPrivilegesFillRecordNode(): unknown field '%s'", field);
        return 0;
    }
    return 1;
}

void RepPrivilegesExit(void** context, RepDGParamsO*) {
    if (context != nullptr)
        ObjRelease(context);
}

int32_t RepPrivilegesGiveFields(ListO** fields) {
    if (loadFields(fields, "privileges"))
        return 1;
    ModuleTrace(6, 0, TRACE_ALWAYS, "Failed to load privileges fields");
    return 0;
}

} /* extern "C" */
