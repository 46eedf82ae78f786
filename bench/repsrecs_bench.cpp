// S-record blocks: the receiver's parser cutting a stream of blocks back into records, in
// MB/s and records/s, for data blocks of 10 KB (the default "StatsSendBlockSize") and of
// 1024 KB, with records of 64 and of 1024 bytes. BM_CopyStream is the reference in the same
// run: memcpy of the same stream in the same data-block pieces.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "reports/repfields.h"
#include "reports/repsrecs.h"

namespace {

int64_t gRecords = 0;

int32_t onRecord(const void*, int32_t, void*) {
    gRecords++;
    return 1;
}

/* one block: its info, then records of recordSize bytes, about 4 MB in all */
std::string stream(int recordSize) {
    static bool started = false;
    if (!started) {
        ContextInitialize();
        started = true;
    }
    ListO* fields = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    RepFieldO* f = nullptr;
    ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId());
    f->name = StrDuplicateIntoPool("ID", MemGetDefaultPoolId());
    f->type = REP_TYPE_INTEGER;
    f->characters = 8;
    ListPushLastItem(fields, &f);
    void* bytes = nullptr;
    int32_t size = 0;
    RepSRecordsInfoBytes(&bytes, &size, "bench", fields);
    std::string out(static_cast<char*>(bytes), size_t(size));
    MemFree(&bytes);
    ObjRelease(&fields);
    std::string record(size_t(recordSize), 'x');
    uint32_t length = uint32_t(recordSize);
    memcpy(record.data(), &length, 4);
    while (out.size() < 4u * 1024 * 1024)
        out += record;
    return out;
}

void BM_ParseStream(benchmark::State& state) {
    const size_t block = size_t(state.range(0)) * 1024;
    const std::string data = stream(int(state.range(1)));
    std::vector<char> piece(block);
    int64_t records = 0;
    for (auto _ : state) {
        RepSRecordsReceiveContextO* c = nullptr;
        RepSRecordsReceiveContextCreate(&c, nullptr, onRecord, nullptr, nullptr);
        gRecords = 0;
        for (size_t at = 0; at < data.size(); at += block) {
            size_t n = std::min(block, data.size() - at);
            memcpy(piece.data(), data.data() + at, n); /* as a data block would hold it */
            RepSRecordsParseBuffer(c, at == 0, piece.data(), int32_t(n));
        }
        records += gRecords;
        ObjRelease(&c);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseStream)->Args({10, 64})->Args({10, 1024})->Args({1024, 64})->Args({1024, 1024});

void BM_CopyStream(benchmark::State& state) {
    const size_t block = size_t(state.range(0)) * 1024;
    const std::string data = stream(64);
    std::vector<char> piece(block);
    for (auto _ : state) {
        for (size_t at = 0; at < data.size(); at += block) {
            size_t n = std::min(block, data.size() - at);
            memcpy(piece.data(), data.data() + at, n);
            benchmark::DoNotOptimize(piece.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_CopyStream)->Arg(10)->Arg(1024);

} // namespace
