// The auditor's report table "Audit" over a trail of 100,000 entries.
//
// AuditTable100k: every entry given as a record of the table with all its fields filled, as
// the reports library asks for them (the provider opens audit.bin, seeks and closes it again
// for every record). Next to it SequentialRead100k: one open and one read of the whole file,
// every entry rebuilt into its AUDIT record, the reference for what the reopening costs.
//
// HV_AUDTABLES_BENCH_ENTRIES sets another number of entries (for a quick run).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/trace.h"
#include "hvtest.h"
#include "reports/repvalues.h"

#include "auditor.h"
#include "repdgaudit.h"

namespace {

long entries() {
    const char* n = getenv("HV_AUDTABLES_BENCH_ENTRIES");
    return n != nullptr && atol(n) > 0 ? atol(n) : 100000;
}

/* Trail - a home whose audit.bin holds the entries, made once */
struct Trail {
    hvtest::TempHome home;
    Trail() {
        home.write("config/configure.cfg",
                   "[Machine]\nName=benchhost\n[Directories]\nReports=" + home.file("reports") + "\n");
        home.write("reports/fields/auditfields",
                   hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/reports/fields/auditfields"));
        home.write("db/.keep", "");
        ContextInitialize();
        TraceSetLevelInternal(TRACE_ALWAYS);
        for (long i = 0; i < entries(); i++) {
            std::string user = "user" + std::to_string(i % 500);
            AudAddAuditRecord(i % 3 ? "BACKUP_OWN" : "LOGON", user.c_str(), int32_t(i % 500), "client1",
                              i % 7 != 0, nullptr);
        }
    }
    std::string path() const { return home.file("db/audit.bin"); }
};

Trail& trail() {
    static Trail t;
    return t;
}

void AuditTable100k(benchmark::State& state) {
    trail();
    RepDGParamsO* params = nullptr;
    ObjCreate(&params, RepDGParamsO, REP_DG_PARAMS_MAGIC, REP_DG_PARAMS_FORMAT, MemGetDefaultPoolId());
    if (params == nullptr || !RepAuditGiveFields(&params->fields)) {
        ObjRelease(&params);
        state.SkipWithError("no fields");
        return;
    }
    long given = 0;
    for (auto _ : state) {
        given = 0;
        void* context = nullptr;
        if (!RepAuditInit(&context, params))
            break;
        for (;;) {
            RepRecordO* record = RepMakeBlankRecord(params->fields, 0);
            int32_t got = RepAuditGiveRecord(record, context, params);
            ObjRelease(&record);
            if (got != 1)
                break;
            given++;
        }
        RepAuditExit(&context, params);
    }
    ObjRelease(&params);
    if (given != entries())
        state.SkipWithError("records missing");
    state.SetItemsProcessed(int64_t(state.iterations()) * given);
}
BENCHMARK(AuditTable100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void SequentialRead100k(benchmark::State& state) {
    const std::string path = trail().path();
    long rebuilt = 0;
    for (auto _ : state) {
        rebuilt = 0;
        std::string data = hvtest::ReadFile(path);
        for (size_t at = 0; at + 2 <= data.size();) {
            size_t n = (size_t(uint8_t(data[at])) << 8) | uint8_t(data[at + 1]);
            if (at + 2 + n > data.size())
                break;
            void* record = nullptr;
            if (ObjReconstructFromMemorySized(&record, data.data() + at + 2, int32_t(n)) &&
                ObjCheckType(record, AUDIT_MAGIC))
                rebuilt++;
            ObjRelease(&record);
            at += 2 + n;
        }
    }
    if (rebuilt != entries())
        state.SkipWithError("records missing");
    state.SetItemsProcessed(int64_t(state.iterations()) * rebuilt);
}
BENCHMARK(SequentialRead100k)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
