/*
 * NAME
 *      repdggroups - the report table "Groups" (see repdggroups.h)
 */
#include "repdggroups.h"

#include <strings.h>

#include <string>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

#include "clientgroups.h"
#include "tables.h"

HV_TRACE_MODULE("REPDGGRP")

namespace {

using hv::ScopedObject;
using namespace avp::rep;

/* members - the member names joined by ", " */
std::string members(ListO* list) {
    std::string out;
    for (ListNodeO* n = ObjCheckType(list, LIST_MAGIC) ? list->first : nullptr; n != nullptr; n = n->next) {
        const char* name = ObjCheckType(n->item, OBJ_STRING_MAGIC) ? ObjGetString(n->item) : nullptr;
        if (name == nullptr)
            continue;
        out += (out.empty() ? "" : ", ") + std::string(name);
    }
    return out;
}

} // namespace

extern "C" {

int32_t RepGroupsInit(void** context, RepDGParamsO*) {
    hv::ScopedObject<RepGroupsContextO> c(
        newContext<RepGroupsContextO>(context, REP_GROUPS_CONTEXT_MAGIC, REP_GROUPS_CONTEXT_FORMAT));
    if (c.p == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "RepGroupsInit : could not create context object");
        return 0;
    }
    hv::PoolString path(AudGetClientGroupsFileName());
    c.p->groups = readStore(path.p);
    if (c.p->groups == nullptr) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "RepGroupsInit : problem reading client groups file");
        return 0;
    }
    *context = c.take();
    return 1;
}

int32_t RepGroupsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    auto* c = static_cast<RepGroupsContextO*>(context);
    if (!ObjCheckType(c, REP_GROUPS_CONTEXT_MAGIC))
        return 0;
    return giveRow(
        record, params, c->groups, &c->current, AUD_CLIENTGROUP_MAGIC,
        [] { ModuleTrace(3, 0, TRACE_ALWAYS, "Bad client group object in client group data grabber"); },
        [c](RepRecordFieldO* slot, const char* name, void* row) {
            return RepGroupsFillRecordNode(slot, name, row, c);
        });
}

int32_t RepGroupsFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void*) {
    auto* g = static_cast<AudClientGroupO*>(row);
    if (strcasecmp(field, "GroupId") == 0) {
        setInteger(slot, g->gid);
    } else if (strcasecmp(field, "name") == 0) {
        setText(slot, g->name);
    } else if (strcasecmp(field, "description") == 0) {
        setText(slot, g->description);
    } else if (strcasecmp(field, "members") == 0) {
        setText(slot, members(g->members).c_str());
    } else if (strcasecmp(field, "allclients") == 0) {
        setBoolean(slot, g->allClients != 0);
    } else {
        ModuleTrace(4, 0, TRACE_ALWAYS, "field '%s' unrecognised by client group data grabber", field);
        return 0;
    }
    return 1;
}

void RepGroupsExit(void** context, RepDGParamsO*) {
    if (context != nullptr)
        ObjRelease(context);
}

int32_t RepGroupsGiveFields(ListO** fields) {
    if (loadFields(fields, "groups"))
        return 1;
    ModuleTrace(5, 0, TRACE_ALWAYS, "Failed to load groups fields");
    return 0;
}

} /* extern "C" */
