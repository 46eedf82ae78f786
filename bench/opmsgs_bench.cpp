// Operator messages stored, flagged and deleted per second in the auditor's own store (512 KB
// message files in a temporary home), next to dd writing the same bytes, one record a block,
// to the same file system. A stored message is one record write and one header write; a flag
// one record-header read and write and, at the end of the request, the file header; a
// deletion an enumeration of the file up to the record, then the same writes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "hvtest.h"

#include "operatormessages.h"

namespace {

const std::string kText =
    "Notification script 'global/page-operator.sh' failed with status 3 for event Disk Full";

hvtest::TempHome& home() {
    static hvtest::TempHome h;
    return h;
}

/* freshStore - an empty messages directory and the store started on it */
void freshStore() {
    OpMsgCleanup();
    hvtest::TempHome& h = home(); /* HVHOME before the core reads it */
    static bool context = ContextInitialize() == 1;
    (void)context;
    h.write("config/audit.cfg", "[Message]\nFile Size=512\n");
    if (system(("rm -rf " + home().file("messages")).c_str()) != 0 || !OpMsgInit())
        abort();
}

int32_t storeOne() {
    int32_t id = 0;
    if (!AudStoreOpMsg(kText.c_str(), nullptr, nullptr, &id))
        abort();
    return id;
}

/* oneId - a list of one id, for the change routines */
struct OneId {
    ListO* list = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    ObjIntegerO* item = ObjIntegerNew(0);
    OneId() { ListAddLastItem(list, item); }
    ~OneId() {
        ObjRelease(&item);
        ObjRelease(&list);
    }
    ListO* of(int32_t id) {
        item->value = id;
        return list;
    }
};

void BM_Store(benchmark::State& state) {
    freshStore();
    for (auto _ : state)
        benchmark::DoNotOptimize(storeOne());
    state.SetItemsProcessed(state.iterations());
    OpMsgCleanup();
}
BENCHMARK(BM_Store);

void BM_FlagAndUnflag(benchmark::State& state) {
    freshStore();
    std::vector<int32_t> ids;
    for (int k = 0; k < 1000; ++k)
        ids.push_back(storeOne());
    OneId one;
    size_t at = 0;
    int32_t flag = 1;
    for (auto _ : state) {
        AudToggleOpMsgs(one.of(ids[at]), flag);
        if (++at == ids.size()) {
            at = 0;
            flag = 1 - flag;
        }
    }
    state.SetItemsProcessed(state.iterations());
    OpMsgCleanup();
}
BENCHMARK(BM_FlagAndUnflag);

/* Deletes from the newest message back, so the files hold 1000 live messages at most. */
void BM_Delete(benchmark::State& state) {
    freshStore();
    OneId one;
    std::vector<int32_t> ids;
    for (auto _ : state) {
        if (ids.empty()) {
            state.PauseTiming();
            for (int k = 0; k < 1000; ++k)
                ids.push_back(storeOne());
            state.ResumeTiming();
        }
        AudHandleDeleteOpMsgs(one.of(ids.back()));
        ids.pop_back();
    }
    state.SetItemsProcessed(state.iterations());
    OpMsgCleanup();
}
BENCHMARK(BM_Delete);

/* The reference: dd writes as many records of a stored message's size, one a block. */
void BM_DdSameBytes(benchmark::State& state) {
    HvOpMsgO* message = nullptr;
    ObjCreate(&message, HvOpMsgO, HV_OP_MSG_MAGIC, HV_OP_MSG_FORMAT, MemGetDefaultPoolId());
    message->text = StrDuplicateIntoPool(kText.c_str(), MemGetDefaultPoolId());
    const int32_t record = ObjSerializedSize(message) + 20;
    ObjRelease(&message);
    const int count = 10000;
    const std::string out = home().file("dd.out");
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        hvtest::RunResult r =
            hvtest::RunProgram("/bin/dd", {"if=/dev/zero", "of=" + out, "bs=" + std::to_string(record),
                                           "count=" + std::to_string(count), "status=none"});
        auto end = std::chrono::steady_clock::now();
        if (r.status != 0)
            state.SkipWithError("dd failed");
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["record_bytes"] = record;
}
BENCHMARK(BM_DdSameBytes)->UseManualTime()->Iterations(5);

} // namespace
