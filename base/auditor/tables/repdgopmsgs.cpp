/*
 * NAME
 *      repdgopmsgs - the report table "OpMsgs" (see repdgopmsgs.h)
 */
#include "repdgopmsgs.h"

#include <strings.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

#include "tables.h"

HV_TRACE_MODULE("REPDGOPMSG")

namespace {

using namespace avp::rep;

} // namespace

extern "C" {

int32_t RepOpMsgsInit(void** context, RepDGParamsO*) {
    hv::ScopedObject<RepOpMsgsContextO> c(
        newContext<RepOpMsgsContextO>(context, REP_OPMSGS_CONTEXT_MAGIC, REP_OPMSGS_CONTEXT_FORMAT));
    if (c.p == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "RepOpMsgsInit(): could not create context object");
        return 0;
    }
    if (!AudEnumOpMsgs(&c.p->enumeration, nullptr, nullptr, nullptr) || c.p->enumeration == nullptr) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "RepOpMsgsInit(): could not start the message enumeration");
        return 0;
    }
    *context = c.take();
    return 1;
}

int32_t RepOpMsgsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    auto* c = static_cast<RepOpMsgsContextO*>(context);
    if (!ObjCheckType(c, REP_OPMSGS_CONTEXT_MAGIC) || c->enumeration == nullptr)
        return 0;
    HvOpMsgMemHdrO* header = nullptr;
    int32_t error = 0;
    if (!AudEnumOpMsgsNext(&header, c->enumeration, &error) || header == nullptr) {
        if (error == 0)
            return eRDGRNoMoreRecords;
        ModuleTrace(3, 0, TRACE_ALWAYS, "RepOpMsgsGiveRecord:: type-%ld error occurred", long(error));
        return 0;
    }
    /* An unknown field stays blank: this table never aborts on one. */
    fill(record, params, [&](RepRecordFieldO* slot, const char* name) {
        RepOpMsgsFillRecordNode(slot, name, header, c);
        return true;
    });
    return 1;
}

int32_t RepOpMsgsFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void*) {
    auto* header = static_cast<HvOpMsgMemHdrO*>(row);
    HvOpMsgO* m = header->message;
    if (!ObjCheckType(m, HV_OP_MSG_MAGIC))
        return 0;
    if (strcasecmp(field, "opmsgid") == 0)
        setInteger(slot, m->id);
    else if (strcasecmp(field, "text") == 0)
        setText(slot, m->text);
    else if (strcasecmp(field, "systime") == 0)
        setInteger(slot, m->time);
    else if (strcasecmp(field, "date") == 0)
        setDate(slot, m->time);
    else if (strcasecmp(field, "time") == 0)
        setTime(slot, m->time);
    else if (strcasecmp(field, "outstanding") == 0)
        setBoolean(slot, header->status == AUD_OPMSG_PENDING);
    else
        return 0;
    return 1;
}

void RepOpMsgsExit(void** context, RepDGParamsO*) {
    if (context == nullptr)
        return;
    auto* c = static_cast<RepOpMsgsContextO*>(*context);
    if (ObjCheckType(c, REP_OPMSGS_CONTEXT_MAGIC) && c->enumeration != nullptr)
        AudEnumOpMsgsEnd(&c->enumeration);
    ObjRelease(context);
}

int32_t RepOpMsgsGiveFields(ListO** fields) {
    if (loadFields(fields, "opmsgs"))
        return 1;
    ModuleTrace(4, 0, TRACE_ALWAYS, "Failed to load opmsgs fields");
    return 0;
}

} /* extern "C" */
