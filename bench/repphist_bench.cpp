// The reports plug-in's job history: a scan of 100,000, 1,000,000 and 10,000,000 records (about
// 27 MB, 270 MB and 2.7 GB) in refills of its 1,000,000-byte buffer, every record decoded and
// handed on, and the same scan with a time filter that passes one record in a hundred (the others
// skipped undecoded), next to reading the file with cat and to bare ObjReconstructFromMemorySized
// over the records held in memory. Each size's file is made, measured four ways and removed
// before the next; HV_REPPHIST_MAX (records) leaves out the sizes above it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/strbase.h"
#include "hv/bytes.h"
#include "hvtest.h"
#include "repphist.h"

namespace {

constexpr int kSizes[] = {100000, 1000000, 10000000};
constexpr int32_t kFirstTime = 1700000000;

/* one record of about 300 bytes: a title, header and footer names and two components */
std::string record(int i) {
    ReppHistoricReportJobInfoO* job = nullptr;
    ObjCreate(&job, ReppHistoricReportJobInfoO, REPP_HISTORIC_REPORT_JOB_INFO_MAGIC,
              REPP_HISTORIC_REPORT_JOB_INFO_FORMAT, MemGetDefaultPoolId());
    job->title = StrDuplicateIntoPool(
        ("Nightly media usage report for every library of the site, part " + std::to_string(i % 50)).c_str(),
        MemGetDefaultPoolId());
    job->header = StrDuplicateIntoPool("Default", MemGetDefaultPoolId());
    job->footer = StrDuplicateIntoPool("Default", MemGetDefaultPoolId());
    job->time = kFirstTime + i;
    job->jobId = i;
    job->instance = 1;
    job->phase = 1;
    job->components = ListNewFromPool(REPP_HISTORIC_COMPONENT_INFO_MAGIC, MemGetDefaultPoolId());
    for (const char* base : {"mediausage%20231114221320%002%media", "drivestats%20231114221321%000%drives"}) {
        ReppHistoricComponentInfoO* c = RepPNewHistoricComponent(base);
        ListPushLastItem(job->components, &c);
    }
    ObjBufferDescriptorT* descriptor = nullptr;
    ObjBufferDescriptorCreate(&descriptor, nullptr, 0, 0);
    unsigned char head[4];
    hv::PutLe32(head, uint32_t(job->time));
    ObjSerializeToBufferCustomHead(job, descriptor, 4, head, 1);
    void* buffer = nullptr;
    int32_t used = 0;
    ObjBufferDescriptorGetBuffer(&buffer, &used, descriptor);
    std::string out(static_cast<const char*>(buffer), size_t(used));
    ObjBufferDescriptorFree(&descriptor);
    ObjRelease(&job);
    return out;
}

/* Home - the one home of the process: its reports directory is read once, at initialisation */
struct Home {
    hvtest::TempHome home;
    Home() {
        home.write("config/configure.cfg", "[Directories]\nReports=" + home.file("reports") + "\n");
        ContextInitialize();
    }
};

/* History - jobhistory.bin of that many records, written over the one of another size */
struct History {
    std::string bytes;
    std::string path;
    explicit History(int records) {
        static Home home;
        bytes.reserve(size_t(records) * 300);
        for (int i = 0; i < records; i++)
            bytes += record(i);
        home.home.write("reports/jobhistory.bin", bytes);
        path = home.home.file("reports/jobhistory.bin");
    }
};

/* history - the history of the size asked, the one of another size removed first */
History& history(int records) {
    static std::unique_ptr<History> h;
    static int made = 0;
    if (h == nullptr || made != records) {
        h.reset();
        h = std::make_unique<History>(records);
        made = records;
    }
    return *h;
}

int32_t count(ReppHistoricReportJobInfoO*, void* cookie) {
    ++*static_cast<int64_t*>(cookie);
    return 1;
}

void BM_ScanWholeHistory(benchmark::State& state) {
    History& h = history(int(state.range(0)));
    int64_t seen = 0;
    for (auto _ : state) {
        seen = 0;
        if (RepPScanJobHistory(nullptr, 0, 0, count, &seen) != 1)
            state.SkipWithError("scan failed");
    }
    state.counters["records"] = double(seen);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(h.bytes.size()));
}

void BM_ScanWithTimeFilter(benchmark::State& state) {
    const int records = int(state.range(0));
    History& h = history(records);
    int64_t seen = 0;
    for (auto _ : state) {
        seen = 0;
        if (RepPScanJobHistory(nullptr, kFirstTime + records / 2,
                               kFirstTime + records / 2 + records / 100 - 1, count, &seen) != 1)
            state.SkipWithError("scan failed");
    }
    state.counters["records"] = double(seen);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(h.bytes.size()));
}

/* The reference: the same file read by cat into /dev/null. */
void BM_CatHistory(benchmark::State& state) {
    History& h = history(int(state.range(0)));
    const std::string command = "cat " + h.path + " >/dev/null";
    for (auto _ : state)
        if (system(command.c_str()) != 0)
            state.SkipWithError("cat failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(h.bytes.size()));
}

/* The reference: every record decoded from memory, nothing read or handed on. */
void BM_BareReconstruct(benchmark::State& state) {
    History& h = history(int(state.range(0)));
    for (auto _ : state) {
        for (size_t at = 0; at + 8 <= h.bytes.size();) {
            const uint32_t length = hv::GetLe32(h.bytes.data() + at);
            void* object = nullptr;
            ObjReconstructFromMemorySized(&object, h.bytes.data() + at + 8, int32_t(length) - 8);
            ObjRelease(&object);
            at += length;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(h.bytes.size()));
}

} // namespace

/* The four measures of one size run one after another, so that one file is held at a time. */
int main(int argc, char** argv) {
    long most = 0;
    if (const char* limit = getenv("HV_REPPHIST_MAX"))
        most = atol(limit);
    for (int records : kSizes) {
        if (most > 0 && records > most)
            continue;
        benchmark::RegisterBenchmark("BM_ScanWholeHistory", BM_ScanWholeHistory)
            ->Arg(records)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_ScanWithTimeFilter", BM_ScanWithTimeFilter)
            ->Arg(records)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_CatHistory", BM_CatHistory)
            ->Arg(records)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_BareReconstruct", BM_BareReconstruct)
            ->Arg(records)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
