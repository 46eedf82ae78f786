// The report editor's template list: 10,000 template files read, sorted by nice name and the
// reply list serialised as the template list request sends it, next to cat reading every
// template into /dev/null and ls | sort -f ordering the names.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "reppregtab.h"

namespace {

constexpr int kTemplates = 10000;

struct Templates {
    hvtest::TempHome home;
    Templates() {
        ContextInitialize();
        home.write("config/configure.cfg", "[Directories]\nReports=" + home.file("reports") + "\n");
        home.write("config/reports.cfg",
                   hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/reports/reports.cfg"));
        for (int i = 0; i < kTemplates; i++)
            home.write("reports/templates/t" + std::to_string(i),
                       "%NICENAME \"Media usage of library " + std::to_string((i * 7919) % kTemplates) +
                           "\"\n%CLASS \"Media\"\n%OUTPUTTYPE " + std::to_string(i % 3) +
                           "\n%FORMAT \"%label %pool %bytes\"\n%INCLUDE \"%bytes > 0\"\n");
    }
};

Templates& templates() {
    static Templates t;
    return t;
}

void BM_TemplateList(benchmark::State& state) {
    templates();
    int64_t listed = 0, bytes = 0;
    for (auto _ : state) {
        ListO* list = nullptr;
        if (RepPGetAvailTemplates(&list) != 1 || list == nullptr) {
            state.SkipWithError("list failed");
            break;
        }
        listed = list->count;
        ObjBufferDescriptorT* descriptor = nullptr;
        ObjBufferDescriptorCreate(&descriptor, nullptr, 0, 0);
        ObjSerializeToBuffer(list, REPP_GET_TEMPLATE_LIST_REPLY_MSG, descriptor);
        void* buffer = nullptr;
        int32_t used = 0;
        ObjBufferDescriptorGetBuffer(&buffer, &used, descriptor);
        bytes = used;
        ObjBufferDescriptorFree(&descriptor);
        ObjRelease(&list);
    }
    state.counters["templates"] = double(listed);
    state.counters["reply_bytes"] = double(bytes);
}
BENCHMARK(BM_TemplateList)->Unit(benchmark::kMillisecond);

/* The reference: every template file read once. */
void BM_CatTemplates(benchmark::State& state) {
    const std::string command = "cat " + templates().home.file("reports/templates") + "/* >/dev/null";
    for (auto _ : state)
        if (system(command.c_str()) != 0)
            state.SkipWithError("cat failed");
}
BENCHMARK(BM_CatTemplates)->Unit(benchmark::kMillisecond);

/* The reference: the names listed and sorted without regard to case. */
void BM_LsSortTemplates(benchmark::State& state) {
    const std::string command =
        "cd " + templates().home.file("reports/templates") + " && ls | sort -f >/dev/null";
    for (auto _ : state)
        if (system(command.c_str()) != 0)
            state.SkipWithError("ls failed");
}
BENCHMARK(BM_LsSortTemplates)->Unit(benchmark::kMillisecond);

} // namespace
