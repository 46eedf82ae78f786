// The auditor's client filter, in the auditor's own functions (one process, a private home):
// a filter request of 10,000 client names for a user in 100 groups of 1,000 members each
// (half of the names are members, half are not), next to a look-up of the same names in a
// std::unordered_set of the 100,000 members; and the access rule for one name at a time,
// which walks the groups and their members.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "clientgroups.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "hvtest.h"

namespace {

constexpr int kGroups = 100;
constexpr int kMembers = 1000;
constexpr int kNames = 10000;

std::string member(int n) {
    char name[32];
    snprintf(name, sizeof name, "host-%05d", n);
    return name;
}

struct World {
    hvtest::TempHome home;
    AudUserO* user = nullptr;
    ListO* candidates = nullptr;
    std::vector<std::string> names;
    std::unordered_set<std::string> set;

    World() {
        ContextInitialize();
        mkdir(home.file("db").c_str(), 0755);
        AudLoadUsers();
        AudLoadClientGroups();
        AudFindClientGroup(0)->allClients = 0;
        ObjCreate(&user, AudUserO, AUD_USER_MAGIC, AUD_USER_FORMAT, MemGetDefaultPoolId());
        ListO* memberships = ListNewFromPool(AUD_CLIENTGROUP_MEMBERSHIP_MAGIC, MemGetDefaultPoolId());
        for (int g = 0; g < kGroups; ++g) {
            AudAddClientGroupRequestO* request = nullptr;
            ObjCreate(&request, AudAddClientGroupRequestO, AUD_ADD_CLIENTGROUP_REQUEST_MAGIC,
                      AUD_ADD_CLIENTGROUP_REQUEST_FORMAT, MemGetDefaultPoolId());
            request->name =
                StrDuplicateIntoPool(("Group " + std::to_string(g)).c_str(), MemGetDefaultPoolId());
            AudAddClientGroup(request, nullptr);
            ObjRelease(&request);
            auto* group = static_cast<AudClientGroupO*>(AudClientGroupList()->last->item);
            for (int m = 0; m < kMembers; ++m) {
                std::string name = member(g * kMembers + m);
                ObjStringO* s = ObjStringNew(name.c_str());
                ListAddLastItem(group->members, s);
                ObjRelease(&s);
                set.insert(name);
            }
            AudClientGroupMembershipO* entry = nullptr;
            ObjCreate(&entry, AudClientGroupMembershipO, AUD_CLIENTGROUP_MEMBERSHIP_MAGIC,
                      AUD_CLIENTGROUP_MEMBERSHIP_FORMAT, MemGetDefaultPoolId());
            entry->gid = group->gid;
            ListAddLastItem(memberships, entry);
            ObjRelease(&entry);
        }
        user->clientGroups = memberships;
        candidates = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        for (int k = 0; k < kNames; ++k) {
            /* Even names are members spread over every group, odd names are nobody's. */
            std::string name = k % 2 == 0 ? member(k * 10) : "other-" + std::to_string(k);
            names.push_back(name);
            ObjStringO* s = ObjStringNew(name.c_str());
            ListAddLastItem(candidates, s);
            ObjRelease(&s);
        }
    }
};

World& world() {
    static World* w = new World();
    return *w;
}

void BM_FilterRequest(benchmark::State& state) {
    World& w = world();
    int32_t kept = 0;
    for (auto _ : state) {
        ListO* out = nullptr;
        AudFilterClientItems(w.user, nullptr, w.candidates, &out);
        kept = out->count;
        ObjRelease(&out);
    }
    state.counters["kept"] = kept;
    state.SetItemsProcessed(int64_t(state.iterations()) * kNames);
}
BENCHMARK(BM_FilterRequest)->Unit(benchmark::kMillisecond);

void BM_UnorderedSetLookup(benchmark::State& state) {
    World& w = world();
    int64_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const std::string& name : w.names)
            found += int64_t(w.set.count(name));
        benchmark::DoNotOptimize(found);
    }
    state.counters["kept"] = double(found);
    state.SetItemsProcessed(int64_t(state.iterations()) * kNames);
}
BENCHMARK(BM_UnorderedSetLookup)->Unit(benchmark::kMillisecond);

/* The access rule of one name, a member of the last group or of none (the worst cases). */
void BM_AccessRuleOneName(benchmark::State& state) {
    World& w = world();
    std::string name = state.range(0) ? member(kGroups * kMembers - 1) : "nobody";
    for (auto _ : state)
        benchmark::DoNotOptimize(AudUserHasClientAccess(w.user, name.c_str()));
}
BENCHMARK(BM_AccessRuleOneName)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
