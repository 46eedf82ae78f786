// The auditor's session map and logons, in the auditor's own functions (one process, its
// database directory in a private home):
//   - owner look-ups with 10^6 registrations: a miss of the cache read from the 36 MB
//     sessionmap.bin (a record at a random place), and a cache hit, next to a look-up in a
//     std::unordered_map of the same ids and one sequential read of the whole file;
//   - logons per second with 10, 1,000 and 10,000 accounts (the one logging on has a
//     password; each logon verifies its salted hash, writes users.bin whole through the safe
//     rewrite and appends to the audit trail), next to one write (and flush) of users.bin's
//     bytes.
// The file look-ups run before any registration, so their cache is empty.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "auditor.h"
#include "auditor/audlogon.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/bytes.h"
#include "hvtest.h"

namespace {

constexpr int kRegistrations = 1000000;
constexpr size_t kRecord = 36;

struct Home {
    hvtest::TempHome home;
    Home() {
        mkdir(home.file("db").c_str(), 0755);
        mkdir(home.file("config").c_str(), 0755);
        if (!ContextInitialize())
            abort();
    }
};

Home& home() {
    static Home h;
    return h;
}

UniqueT idOf(int k) {
    UniqueT id{};
    hv::PutLe32(id.bytes, 0x0a000001u);
    hv::PutLe32(id.bytes + 4, uint32_t(k));
    hv::PutLe32(id.bytes + 20, uint32_t(k * 7 + 1));
    return id;
}

/* sessionmap.bin with the registrations, written directly (outside the timing) */
const std::string& mapFile() {
    static std::string path = [] {
        std::string p = home().home.file("db/sessionmap.bin");
        std::vector<unsigned char> bytes(size_t(kRegistrations) * kRecord);
        for (int k = 0; k < kRegistrations; ++k) {
            UniqueT id = idOf(k);
            hv::PutLe32(bytes.data() + size_t(k) * kRecord, uint32_t(k % 5000));
            memcpy(bytes.data() + size_t(k) * kRecord + 4, id.bytes, UNIQUE_SIZE);
        }
        hvtest::WriteFile(p, std::string(bytes.begin(), bytes.end()));
        return p;
    }();
    return path;
}

void BM_OwnerFromFile(benchmark::State& state) {
    mapFile();
    std::mt19937 random(7);
    for (auto _ : state) {
        UniqueT id = idOf(int(random() % kRegistrations));
        int32_t uid = 0;
        if (!AudFindSessionOwner(&uid, &id))
            state.SkipWithError("not found");
        benchmark::DoNotOptimize(uid);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OwnerFromFile)->Unit(benchmark::kMillisecond);

void BM_SequentialReadOfTheFile(benchmark::State& state) {
    const std::string& path = mapFile();
    std::vector<unsigned char> block(3600);
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "rb");
        size_t total = 0;
        for (size_t got; (got = fread(block.data(), 1, block.size(), f)) > 0;)
            total += got;
        fclose(f);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRegistrations * int64_t(kRecord));
}
BENCHMARK(BM_SequentialReadOfTheFile)->Unit(benchmark::kMillisecond);

void BM_OwnerFromCache(benchmark::State& state) {
    static bool registered = [] {
        for (int k = 0; k < kRegistrations; ++k) {
            UniqueT id = idOf(k);
            AudUpdateSessionMap(k % 5000, &id);
        }
        return true;
    }();
    benchmark::DoNotOptimize(registered);
    std::mt19937 random(7);
    for (auto _ : state) {
        UniqueT id = idOf(int(random() % kRegistrations));
        int32_t uid = 0;
        if (!AudFindSessionOwner(&uid, &id))
            state.SkipWithError("not found");
        benchmark::DoNotOptimize(uid);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OwnerFromCache)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapLookUp(benchmark::State& state) {
    static std::unordered_map<std::string, int32_t> map = [] {
        std::unordered_map<std::string, int32_t> m;
        m.reserve(kRegistrations);
        for (int k = 0; k < kRegistrations; ++k) {
            UniqueT id = idOf(k);
            m[std::string(reinterpret_cast<char*>(id.bytes), UNIQUE_SIZE)] = k % 5000;
        }
        return m;
    }();
    std::mt19937 random(7);
    for (auto _ : state) {
        UniqueT id = idOf(int(random() % kRegistrations));
        auto it = map.find(std::string(reinterpret_cast<char*>(id.bytes), UNIQUE_SIZE));
        benchmark::DoNotOptimize(it);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapLookUp);

const char kPassword[] = "Bench-password-1";

/* users - users.bin with the built-in accounts and n more; the last one has the password */
void users(int n) {
    AudUnloadUsers();
    unlink(home().home.file("db/users.bin").c_str());
    if (!AudLoadUsers())
        abort();
    ListO* list = ListNewFromPool(AUD_USER_MAGIC, MemGetDefaultPoolId());
    for (int k = 0; k < n + 2; ++k) {
        void* made = nullptr;
        AudNewUser(&made);
        auto* u = static_cast<AudUserO*>(made);
        MemFree(&u->account);
        std::string name = k == 0 ? "default" : k == 1 ? "admin" : "user" + std::to_string(k);
        u->account = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
        u->uid = k;
        if (k == n + 1) {
            char* wire = nullptr;
            SecurityEncryptPassword(&wire, kPassword, kPassword);
            u->password = AudHashPassword(wire);
            MemFree(&wire);
        }
        ListAddLastItem(list, made);
        ObjRelease(&made);
    }
    list->cookie = ObjIntegerNew(n + 1);
    char* path = AudGetUsersFileName();
    if (!AudWriteStoreFile(path, list))
        abort();
    MemFree(&path);
    ObjRelease(&list);
    if (!AudLoadUsers())
        abort();
}

void BM_Logon(benchmark::State& state) {
    int n = int(state.range(0));
    users(n);
    AudLogonRequestO* request = nullptr;
    ObjCreate(&request, AudLogonRequestO, AUD_LOGON_REQUEST_MAGIC, AUD_LOGON_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    request->account = StrDuplicateIntoPool(("user" + std::to_string(n + 1)).c_str(), MemGetDefaultPoolId());
    SecurityEncryptPassword(&request->password, kPassword, kPassword);
    for (auto _ : state) {
        void* cookie = nullptr;
        if (!AudLogon(request, SysLocalMachineName(), &cookie))
            state.SkipWithError("logon refused");
        ObjRelease(&cookie);
    }
    ObjRelease(&request);
    struct stat st {};
    stat(home().home.file("db/users.bin").c_str(), &st);
    state.counters["users.bin bytes"] = double(st.st_size);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Logon)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_WriteOfUsersBinBytes(benchmark::State& state) {
    users(int(state.range(0)));
    std::string bytes = hvtest::ReadFile(home().home.file("db/users.bin"));
    std::string path = home().home.file("db/plain.bin");
    for (auto _ : state) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || fsync(fd) != 0)
            state.SkipWithError("write failed");
        close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_WriteOfUsersBinBytes)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
