// Report writer benchmarks: one million records of six fields (string, integer, large integer,
// data count, boolean, time) written through a format in blocks of 500, as plain fixed-width
// text, as HTML table rows (values escaped) and as CSV (values quoted where needed); next to
// awk printf of the same rows from a tab-separated file and dd writing as many bytes.
// Rates are records per second (items_per_second) and bytes per second.
//
// HV_REPWRITE_BENCH_RECORDS sets another number of records (a quick run).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "core/context.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hvtest.h"
#include "reports/repfields.h"
#include "reports/repwrite.h"

namespace {

int recordCount() {
    const char* text = getenv("HV_REPWRITE_BENCH_RECORDS");
    const int n = text != nullptr ? atoi(text) : 0;
    return n > 0 ? n : 1000000;
}

struct Data {
    hvtest::TempHome home;
    ListO* fields = nullptr;
    ListO* records = nullptr;
    std::string rows; /* the same rows tab-separated, for awk */

    Data() {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_NORMAL);
        const std::pair<const char*, int32_t> layout[] = {
            {"NAME", REP_TYPE_STRING},      {"COUNT", REP_TYPE_INTEGER}, {"TOTAL", REP_TYPE_INT64},
            {"BYTES", REP_TYPE_DATA_COUNT}, {"DONE", REP_TYPE_BOOLEAN},  {"SPENT", REP_TYPE_TIME_PASSED}};
        fields = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
        for (auto [name, type] : layout) {
            RepFieldO* field = nullptr;
            ObjCreate(&field, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId());
            field->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
            field->type = type;
            field->characters = 12;
            field->nameLength = int32_t(strlen(name));
            ListPushLastItem(fields, &field);
        }
        records = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
        const int n = recordCount();
        for (int i = 0; i < n; i++) {
            const std::string name = "job <" + std::to_string(i % 977) + ">, \"nightly\"";
            void* values[] = {ObjStringNew(name.c_str()),     ObjIntegerNew(i),
                              ObjInt64New(int64_t(i) * 7919), ObjInt64New(int64_t(i) * 104729),
                              ObjBooleanNew(i & 1),           ObjIntegerNew(i % 86400)};
            RepRecordO* record = nullptr;
            ObjCreate(&record, RepRecordO, REP_RECORD_MAGIC, REP_RECORD_FORMAT, MemGetDefaultPoolId());
            record->values = ListNewFromPool(REP_RECORD_FIELD_MAGIC, MemGetDefaultPoolId());
            for (void* value : values) {
                RepRecordFieldO* item = nullptr;
                ObjCreate(&item, RepRecordFieldO, REP_RECORD_FIELD_MAGIC, REP_RECORD_FIELD_FORMAT,
                          MemGetDefaultPoolId());
                item->value = value;
                ListPushLastItem(record->values, &item);
            }
            ListPushLastItem(records, &record);
            rows += name + "\t" + std::to_string(i) + "\t" + std::to_string(int64_t(i) * 7919) + "\t" +
                    std::to_string(int64_t(i) * 104729) + "\t" + ((i & 1) ? "Yes" : "No") + "\t" +
                    std::to_string(i % 86400) + "\n";
        }
        hvtest::WriteFile(home.file("rows.tsv"), rows);
    }
};

Data& data() {
    static Data made;
    return made;
}

int64_t fileSize(const std::string& path) {
    struct stat seen;
    return stat(path.c_str(), &seen) == 0 ? int64_t(seen.st_size) : 0;
}

int64_t gLastBytes = 0; /* bytes of the last writer run, so that dd writes as many */

void writeRecords(benchmark::State& state, const char* format, int32_t escaping, int32_t variable) {
    Data& d = data();
    ListO* formatFields = nullptr;
    if (RepFieldsInString(&formatFields, format, d.fields) != REP_FIELD_FOUND) {
        state.SkipWithError("bad format");
        return;
    }
    const std::string path = d.home.file("out.txt");
    const int32_t before = RepSetOutputEscaping(escaping);
    for (auto _ : state) {
        FILE* file = fopen(path.c_str(), "wb");
        if (RepOutputRecords(d.records, d.fields, formatFields, format, file, 500, variable, nullptr,
                             nullptr) != 1)
            state.SkipWithError("write failed");
        fclose(file);
    }
    RepSetOutputEscaping(before);
    gLastBytes = fileSize(path);
    state.SetItemsProcessed(state.iterations() * int64_t(d.records->count));
    state.SetBytesProcessed(state.iterations() * gLastBytes);
    ObjRelease(&formatFields);
}

void BM_PlainText(benchmark::State& state) {
    writeRecords(state, "%NAME::24 %COUNT::8 %TOTAL::12 %BYTES::8 %DONE::3 %SPENT::8", REP_ESCAPE_NONE, 0);
}

void BM_HtmlText(benchmark::State& state) {
    writeRecords(
        state,
        "<tr><td>%NAME</td><td>%COUNT</td><td>%TOTAL</td><td>%BYTES</td><td>%DONE</td><td>%SPENT</td></tr>",
        REP_ESCAPE_HTML, 1);
}

void BM_Csv(benchmark::State& state) {
    writeRecords(state, "%NAME,%COUNT,%TOTAL,%BYTES,%DONE,%SPENT", REP_ESCAPE_CSV, 1);
}

/* awk printf of the same rows: fields read from a tab-separated file, printed fixed-width */
void BM_AwkPrintf(benchmark::State& state) {
    Data& d = data();
    const std::string out = d.home.file("awk.txt");
    for (auto _ : state) {
        hvtest::RunResult run = hvtest::RunProgram(
            "/usr/bin/awk",
            {"-F\t", "-v", "OFS=",
             "{ printf \"%-24.24s %-8s %-12s %-8s %-3s %-8s\\n\", $1, $2, $3, $4, $5, $6 > \"" + out + "\" }",
             d.home.file("rows.tsv")},
            {});
        if (run.status != 0)
            state.SkipWithError("awk failed");
    }
    state.SetItemsProcessed(state.iterations() * int64_t(d.records->count));
    state.SetBytesProcessed(state.iterations() * fileSize(out));
}

/* dd writing as many bytes as the last writer run, in blocks of 1 MiB */
void BM_DdWrite(benchmark::State& state) {
    Data& d = data();
    const int64_t bytes = gLastBytes > 0 ? gLastBytes : 100 << 20;
    const std::string count = std::to_string((bytes + (1 << 20) - 1) >> 20);
    for (auto _ : state) {
        hvtest::RunResult run = hvtest::RunProgram(
            "/bin/dd", {"if=/dev/zero", "of=" + d.home.file("dd.bin"), "bs=1M", "count=" + count}, {});
        if (run.status != 0)
            state.SkipWithError("dd failed");
    }
    state.SetBytesProcessed(state.iterations() * (int64_t(std::stoll(count)) << 20));
}

} // namespace

BENCHMARK(BM_PlainText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HtmlText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Csv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AwkPrintf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DdWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
