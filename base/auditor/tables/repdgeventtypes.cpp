/*
 * NAME
 *      repdgeventtypes - the report table "EventTypes" (see repdgeventtypes.h)
 */
#include "repdgeventtypes.h"

#include <strings.h>

#include "auditor/audevent.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

#include "events.h"
#include "tables.h"

HV_TRACE_MODULE("REPDGEVEN")

namespace {

using namespace avp::rep;

} // namespace

extern "C" {

int32_t RepEventTypesInit(void** context, RepDGParamsO*) {
    hv::ScopedObject<RepEventTypesContextO> c(newContext<RepEventTypesContextO>(
        context, REP_EVENTTYPES_CONTEXT_MAGIC, REP_EVENTTYPES_CONTEXT_FORMAT));
    if (c.p == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "RepEventTypesInit(): could not create context object");
        return 0;
    }
    if (!GetAllEventTypes(&c.p->types) || c.p->types == nullptr) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "RepEventTypesInit(): failed to get the event types");
        return 0;
    }
    *context = c.take();
    return 1;
}

int32_t RepEventTypesGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    auto* c = static_cast<RepEventTypesContextO*>(context);
    if (!ObjCheckType(c, REP_EVENTTYPES_CONTEXT_MAGIC))
        return 0;
    return giveRow(
        record, params, c->types, &c->current, AUD_EVENT_INFO_MAGIC,
        [] { ModuleTrace(3, 0, TRACE_ALWAYS, "Bad event type object in EventTypes data grabber"); },
        [c](RepRecordFieldO* slot, const char* name, void* row) {
            return RepEventTypesFillRecordNode(slot, name, row, c);
        });
}

int32_t RepEventTypesFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void*) {
    auto* e = static_cast<AudEventInfoO*>(row);
    if (strcasecmp(field, "class") == 0) {
        setText(slot, e->eventClass);
    } else if (strcasecmp(field, "name") == 0) {
        setText(slot, e->name);
    } else if (strcasecmp(field, "description") == 0) {
        setText(slot, e->description);
    } else if (strcasecmp(field, "user") == 0) {
        setBoolean(slot, AudEventInfoGetIsStatic(e) == 0);
    } else {
        ModuleTrace(4, 0, TRACE_ALWAYS, "RepEventTypesFillRecordNode(): unrecognised field '%s'", field);
        return 0;
    }
    return 1;
}

void RepEventTypesExit(void** context, RepDGParamsO*) {
    if (context != nullptr)
        ObjRelease(context);
}

int32_t RepEventTypesGiveFields(ListO** fields) {
    if (loadFields(fields, "eventtypes"))
        return 1;
    ModuleTrace(5, 0, TRACE_ALWAYS, "Failed to load eventtypes fields");
    return 0;
}

} /* extern "C" */
