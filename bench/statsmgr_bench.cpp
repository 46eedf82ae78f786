// Posts per second into the real statistics manager of a machine, for a table with a primary
// index and a cache of 30, 300 and 3000 records, next to the same number of empty
// STAT_POST_RECORD_MSG (4402) messages, which the manager drops at once. One batch is 1000 posts
// (indexes ascending, shuffled within windows of ten) followed by one announce of the table
// again, so a batch ends only when the manager has handled every post of it.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "reports/repfields.h"
#include "reports/repvalues.h"
#include "statsmgrlab.h"
#include "stats/statconnect.h"
#include "stats/statrecords.h"

namespace {

constexpr int kBatch = 1000;

hvtest::MachineOptions options() {
    hvtest::MachineOptions o;
    o.programs = statsmgrlab::Program();
    o.procmgr = statsmgrlab::StartOfDay(1);
    o.traceFiles = false; /* the manager at its configured trace level */
    return o;
}

ListO* fields() {
    ListO* list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    for (auto [name, type] : {std::pair{"SEQ", REP_TYPE_INTEGER}, std::pair{"NAME", REP_TYPE_STRING}}) {
        RepFieldO* f = nullptr;
        ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId());
        f->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        f->type = type;
        f->characters = 8;
        f->primaryIndex = type == REP_TYPE_INTEGER;
        ListPushLastItem(list, &f);
    }
    return list;
}

class Setting {
public:
    Setting() : machine_(options()) {
        statsmgrlab::SetDirectory(machine_.home);
        machine_.home.write("config/reports.cfg", "[Reports]\nEnableStatsCollection=true\n");
        if (!machine_.Start() ||
            !ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Stats bench", PROC_TAG_END) ||
            StatsConnect() != 1)
            abort();
        format_ = fields();
        record_ = RepMakeBlankRecord(format_, 0);
        std::mt19937 random(11);
        for (int window = 0; window < kBatch; window += 10) {
            std::vector<int32_t> part;
            for (int i = 0; i < 10; i++)
                part.push_back(window + i);
            std::shuffle(part.begin(), part.end(), random);
            order_.insert(order_.end(), part.begin(), part.end());
        }
    }
    ~Setting() {
        ObjRelease(&record_);
        ObjRelease(&format_);
        MsgQuickExit(1);
        machine_.Shutdown();
    }

    /* announce - the table of the cache size; its announce id, or 0 */
    int32_t announce(int32_t cache) {
        int32_t id = 0;
        return StatAnnounceRecords(&id, format_, ("bench" + std::to_string(cache)).c_str(), "", cache) == 1
                   ? id
                   : 0;
    }

    bool posts(int32_t cache, int32_t id) {
        auto* seq =
            static_cast<ObjIntegerO*>(static_cast<RepRecordFieldO*>(record_->values->first->item)->value);
        const std::string table = "bench" + std::to_string(cache);
        for (int32_t value : order_) {
            seq->value = next_ + value;
            if (StatPostRecord(id, record_, table.c_str(), "") != 1)
                return false;
        }
        next_ += kBatch;
        return announce(cache) != 0;
    }

    bool emptyPosts() {
        MsgAddressO* manager = nullptr;
        MsgCreateAddress(&manager, SysLocalMachineName(), STAT_MANAGER_PROCESS_ID);
        bool sent = true;
        for (int k = 0; k < kBatch && sent; ++k)
            sent = MsgSendObject(manager, STAT_POST_RECORD_MSG, nullptr) == 1;
        ObjRelease(&manager);
        return sent && announce(30) != 0;
    }

private:
    hvtest::Machine machine_;
    ListO* format_ = nullptr;
    RepRecordO* record_ = nullptr;
    std::vector<int32_t> order_;
    int32_t next_ = 0;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

void BM_EmptyPostMessages(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state)
        if (!s.emptyPosts())
            state.SkipWithError("the manager stopped answering");
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_PostsAtCacheSize(benchmark::State& state) {
    Setting& s = setting();
    const int32_t cache = int32_t(state.range(0));
    int32_t id = s.announce(cache);
    if (id == 0) {
        state.SkipWithError("announce refused");
        return;
    }
    for (auto _ : state)
        if (!s.posts(cache, id))
            state.SkipWithError("the manager stopped answering");
    state.SetItemsProcessed(state.iterations() * kBatch);
}

} // namespace

BENCHMARK(BM_EmptyPostMessages)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PostsAtCacheSize)->Arg(30)->Arg(300)->Arg(3000)->UseRealTime()->MinTime(2.0);
