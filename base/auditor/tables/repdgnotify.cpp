/*
 * NAME
 *      repdgnotify - the report table "Notifications" (see repdgnotify.h)
 */
#include "repdgnotify.h"

#include <strings.h>

#include <string>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

#include "auditor.h"
#include "eventraise.h"
#include "notify.h"
#include "tables.h"

HV_TRACE_MODULE("REPDGNOT")

namespace {

using hv::ScopedObject;
using namespace avp::rep;

/* environment - the method's variables as "name = 12, name = "text"" */
std::string environment(void* variables) {
    auto* list = static_cast<ListO*>(variables);
    std::string out;
    for (ListNodeO* n = ObjCheckType(list, LIST_MAGIC) ? list->first : nullptr; n != nullptr; n = n->next) {
        auto* v = static_cast<NotEnvVarO*>(n->item);
        if (!ObjCheckType(v, NOT_ENV_VAR_MAGIC))
            continue;
        std::string name = v->name != nullptr ? v->name : "";
        std::string value = v->isNumber ? std::to_string(v->number)
                                        : "\"" + std::string(v->text != nullptr ? v->text : "") + "\"";
        out += (out.empty() ? "" : ", ") + name + " = " + value;
    }
    return out;
}

} // namespace

extern "C" {

int32_t RepNotificationsInit(void** context, RepDGParamsO*) {
    hv::ScopedObject<RepNotifyContextO> c(
        newContext<RepNotifyContextO>(context, REP_NOTIFY_CONTEXT_MAGIC, REP_NOTIFY_CONTEXT_FORMAT));
    if (c.p == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "RepNotificationsInit(): could not create context object");
        return 0;
    }
    ScopedObject<ListO> global;
    if (!GetUserNotifysInfo(&c.p->rows) || c.p->rows == nullptr || !GetGlobalNotifysInfo(global.out()) ||
        global.p == nullptr) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "RepNotificationsInit(): failed to get the notification entries");
        return 0;
    }
    for (ListNodeO* n = global.p->first; n != nullptr; n = n->next)
        if (!ListAddLastItem(c.p->rows, n->item))
            return 0;
    *context = c.take();
    return 1;
}

int32_t RepNotificationsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    auto* c = static_cast<RepNotifyContextO*>(context);
    if (!ObjCheckType(c, REP_NOTIFY_CONTEXT_MAGIC))
        return 0;
    if (c->rows == nullptr || c->rows->first == nullptr)
        return eRDGRNoMoreRecords;
    if (!hasFields(params))
        return 0;
    void* row = nextRow(c->rows, &c->current);
    return fill(record, params,
                [&](RepRecordFieldO* slot, const char* name) {
                    return RepNotificationsFillRecordNode(slot, name, row, c) == 1;
                })
               ? 1
               : 0;
}

int32_t RepNotificationsFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void*) {
    auto* r = static_cast<RepNotifyInfoO*>(row);
    if (strcasecmp(field, "userid") == 0) {
        if (r->global)
            setState(slot, REP_STATE_NA);
        else
            setInteger(slot, r->uid);
    } else if (strcasecmp(field, "notifyclass") == 0) {
        setText(slot, r->eventClass);
    } else if (strcasecmp(field, "notifyevent") == 0) {
        setText(slot, r->name);
    } else if (strcasecmp(field, "notifymethod") == 0) {
        setText(slot, r->method);
    } else if (strcasecmp(field, "notifyenv") == 0) {
        setText(slot, environment(r->variables).c_str());
    } else {
        ModuleTrace(3, 0, TRACE_ALWAYS, "RepNotificationsFillRecordNode(): unrecognised field '%s'", field);
        return 0;
    }
    return 1;
}

void RepNotificationsExit(void** context, RepDGParamsO*) {
    if (context != nullptr)
        ObjRelease(context);
}

int32_t RepNotificationsGiveFields(ListO** fields) {
    if (loadFields(fields, "notifications"))
        return 1;
    ModuleTrace(4, 0, TRACE_ALWAYS, "Failed to load notifications fields");
    return 0;
}

} /* extern "C" */
