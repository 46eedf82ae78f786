/*
 * NAME
 *      repdgaudit - the report table "Audit" (see repdgaudit.h)
 *
 * DESCRIPTION
 *      audit.bin (owned by audit.cpp) has no header; entries follow one another:
 *
 *      OFFSET  SIZE  DESCRIPTION
 *      0       2     N, the length of the serialised record, unsigned, big-endian
 *      2       N     the AUDIT record, serialised
 */
#include "repdgaudit.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

#include "auditor.h"
#include "avputil.h"
#include "tables.h"

HV_TRACE_MODULE("REPDGAUD")

namespace {

using hv::ScopedObject;
using namespace avp::rep;

/* Fd - a descriptor closed when the scope ends */
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

enum Entry { kGot = 1, kEnd = 2, kFailed = 0 };

/* The path of audit.bin, looked up at every Init: finding it reads configure.cfg, which
 * costs more than the open, seek and read of an entry. */
std::string gAuditPath;

/* readEntry - the entry at the context's offset, the offset moved behind it */
Entry readEntry(RepAuditContextO* c, ScopedObject<AuditO>& out) {
    Fd file{!gAuditPath.empty() ? open(gAuditPath.c_str(), O_RDONLY | O_CLOEXEC) : -1};
    if (file.fd < 0) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to open audit trail file for reporting");
        return kFailed;
    }
    if (lseek(file.fd, off_t(c->offset), SEEK_SET) != off_t(c->offset)) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "Failed to set file position");
        return kFailed;
    }
    uint8_t length[2];
    if (avp::readAt(file.fd, length, sizeof length, off_t(c->offset)) != ssize_t(sizeof length))
        return kEnd;
    size_t n = (size_t(length[0]) << 8) | length[1];
    std::vector<uint8_t> entry(n);
    if (avp::readAt(file.fd, entry.data(), n, off_t(c->offset) + 2) != ssize_t(n)) {
        ModuleTrace(3, 0, TRACE_ALWAYS, "Failed to read record from audit file");
        return kFailed;
    }
    c->offset += int64_t(2 + n);
    void* record = nullptr;
    if (n == 0 || !ObjReconstructFromMemorySized(&record, entry.data(), int32_t(n)) ||
        !ObjCheckType(record, AUDIT_MAGIC)) {
        ObjRelease(&record);
        ModuleTrace(4, 0, TRACE_ALWAYS, "Failed to reconstruct audit record");
        return kFailed;
    }
    out.p = static_cast<AuditO*>(record);
    return kGot;
}

} // namespace

extern "C" {

int32_t RepAuditInit(void** context, RepDGParamsO*) {
    auto* c = newContext<RepAuditContextO>(context, REP_AUDIT_CONTEXT_MAGIC, REP_AUDIT_CONTEXT_FORMAT);
    if (c == nullptr)
        return 0;
    c->offset = 0;
    hv::PoolString path(AudGetAuditFileName());
    gAuditPath = path.p != nullptr ? path.p : "";
    *context = c;
    return 1;
}

int32_t RepAuditGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    auto* c = static_cast<RepAuditContextO*>(context);
    if (!ObjCheckType(c, REP_AUDIT_CONTEXT_MAGIC))
        return 0;
    ScopedObject<AuditO> entry;
    Entry got = readEntry(c, entry);
    if (got != kGot)
        return got;
    return fill(record, params,
                [&](RepRecordFieldO* slot, const char* name) {
                    return RepAuditFillRecordNode(slot, name, entry.p, c) == 1;
                })
               ? 1
               : 0;
}

int32_t RepAuditFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void*) {
    auto* a = static_cast<AuditO*>(row);
    if (strcasecmp(field, "systime") == 0)
        setInteger(slot, a->time);
    else if (strcasecmp(field, "time") == 0)
        setTime(slot, a->time);
    else if (strcasecmp(field, "date") == 0)
        setDate(slot, a->time);
    else if (strcasecmp(field, "sourcemachine") == 0)
        setText(slot, a->machine);
    else if (strcasecmp(field, "user") == 0)
        setText(slot, a->user);
    else if (strcasecmp(field, "UserId") == 0)
        setInteger(slot, a->uid);
    else if (strcasecmp(field, "operation") == 0)
        setText(slot, a->operation);
    else if (strcasecmp(field, "granted") == 0)
        setBoolean(slot, a->granted != 0);
    else
        return 0;
    return 1;
}

void RepAuditExit(void** context, RepDGParamsO*) {
    if (context != nullptr)
        ObjRelease(context);
}

int32_t RepAuditGiveFields(ListO** fields) {
    if (loadFields(fields, "audit"))
        return 1;
    ModuleTrace(5, 0, TRACE_ALWAYS, "Failed to load audit fields");
    return 0;
}

} /* extern "C" */
