// coreplg_clients_bench - the "Clients" report table of the core plug-in over 500 clients, next
// to 500 plain machine-status round trips (1306/1307) to the same network manager.
//
// HV_COREPLG_BENCH_CLIENTS sets another number of clients (5000 and 50000 for the tables ten
// and a hundred times as large); both benchmarks of a run use the same machine, so each run
// measures the table beside its bound at one size. Above 500 clients fewer iterations are
// timed (two at 5000, one at 50000).
//
// The machine s1 (a server) lists itself and 500 clients c000 … c499 in its client list; each
// client has a stanza in machines.dat with its description, addresses (dotted: the network
// manager keeps only a contact address that resolves), type, version and build, and is an
// alias of this machine (Loopback), so the network manager knows it as up and answers for it
// at once without any connection being tried.
//
// BM_ClientsTable: one fetch of the whole table, all nine fields, through the reports library,
// as a report asks for it: the process manager starts hvcoreplg for the task, the plug-in
// gathers every record (per client: the current-details question behind MachInfoFind, the
// stanza reads, and one status question each for "Status" and "HaveAccess") and hands them
// over. Counters: records per fetch, and clients per second.
// BM_StatusRoundTrips: the bound: 500 status requests, one per client, each waited for before
// the next, from this process straight to the network manager. Counters: round trips per
// second.
//
// The fetch is checked once before it is timed: 501 records, and c000's written out as a CSV
// report carries its seeded description and addresses. The machine runs without trace files,
// so that tracing is not what is measured. It is set up on first use and shut down at exit,
// also when the set-up failed (the benchmarks then skip).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/nmgr.h"
#include "reports/repfields.h"
#include "reports/reptabfetch.h"
#include "reports/reptables.h"
#include "reports/repvalues.h"
#include "reports/repwrite.h"

namespace {

constexpr char kServer[] = "s1";
int sized(const char* name, int fallback) {
    const char* text = getenv(name);
    int n = text != nullptr ? atoi(text) : 0;
    return n > 0 ? n : fallback;
}
const int kClients = sized("HV_COREPLG_BENCH_CLIENTS", 500);
const int kIterations = kClients <= 500 ? 5 : std::max(1, 10000 / kClients);
constexpr int32_t kNetworkManager = 3;

char* dup(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

std::string clientName(int k) {
    char name[16];
    snprintf(name, sizeof name, "c%03d", k);
    return name;
}

/* seededMachines - machines.dat: every client an alias of this machine, fully described */
std::string seededMachines() {
    std::string text;
    for (int k = 0; k < kClients; ++k) {
        std::string name = clientName(k);
        text += "[" + name + "]\nId=" + std::to_string(k + 4) +
                "\nNetworks=127.0.0.1\nLoopback=true\nType=unix\nServer=false\n"
                "Description=Client " +
                name.substr(1) + " of the bench domain\nPreferred Address=10.1." + std::to_string(k / 256) +
                "." + std::to_string(k % 256) + "\nContact Address=10.2." + std::to_string(k / 256) + "." +
                std::to_string(k % 256) + "\nHVVersion=7010\nHVBuildlevel=12\n\n";
    }
    return text;
}

hvtest::MachineOptions options() {
    hvtest::MachineOptions o;
    o.name = kServer;
    o.configureExtra = "[Details]\nServer=TRUE\n";
    o.programs = hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg"));
    o.machines = seededMachines();
    o.traceFiles = false;
    return o;
}

class Setting {
public:
    Setting() : machine_(options()) {
        std::string clients = std::string(kServer) + "\n";
        for (int k = kClients - 1; k >= 0; --k)
            clients += clientName(k) + "\n";
        machine_.home.write("config/clientlist.txt", clients);
        /* the domain time of the reports' tables */
        machine_.home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
        /* MachineAnswers' child joins before this process does, so none inherits its connection */
        if (!machine_.Start(std::chrono::seconds(120 + kClients / 250))) {
            fprintf(stderr, "the machine did not start\n%s", machine_.TraceText().c_str());
            return;
        }
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Clients bench", PROC_TAG_END)) {
            fprintf(stderr, "could not join the machine\n");
            return;
        }
        joined_ = true;
        if (RepGetTableFieldsFromProc(fields_.out(), "Core Plugin", kServer, "Clients") != 0 ||
            fields_.p == nullptr) {
            fprintf(stderr, "no fields of the Clients table\n");
            return;
        }
        ObjCreate(info_.out(), RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT,
                  MemGetDefaultPoolId());
        info_.p->name = dup("Clients");
        info_.p->process = dup("Core Plugin");
        info_.p->machine = dup(kServer);
        checked_ = check();
    }
    ~Setting() {
        ObjRelease(&fields_.p);
        ObjRelease(&info_.p);
        /* leaves the machine as ProcCleanup does, but without exiting here and so leaving the
         * machine and its home behind */
        if (joined_)
            ProcRelease(0);
        machine_.Shutdown();
    }

    /* checked - the machine serves and the table came back as seeded */
    bool checked() const { return checked_; }

    /* table - one fetch of the whole table; its records, or -1 */
    int table() {
        hv::ScopedObject<RepTableO> got;
        if (RepGetTableFromProc(got.out(), info_.p, fields_.p, nullptr, nullptr, nullptr, nullptr) != 0 ||
            got.p == nullptr || got.p->records == nullptr)
            return -1;
        int32_t count = 0;
        ListGetItemCount(got.p->records, &count);
        return count;
    }

    /* statusRoundTrips - one status request per client, each answer awaited; false on a miss */
    bool statusRoundTrips() {
        hv::ScopedObject<MsgAddressO> manager;
        if (!MsgCreateAddress(manager.out(), kServer, kNetworkManager))
            return false;
        for (int k = 0; k < kClients; ++k) {
            hv::ScopedObject<NmgrMachineStatusRequestO> request;
            if (!ObjCreate(request.out(), NmgrMachineStatusRequestO, NMGR_MACHINE_STATUS_REQUEST_MAGIC,
                           NMGR_MACHINE_STATUS_REQUEST_FORMAT, MemGetDefaultPoolId()) ||
                !ListCreateFromPool(&request.p->machines, NMGR_MACHINE_STATUS_MAGIC, MemGetDefaultPoolId()))
                return false;
            NmgrMachineStatusO* item = nullptr;
            if (!ObjCreate(&item, NmgrMachineStatusO, NMGR_MACHINE_STATUS_MAGIC, NMGR_MACHINE_STATUS_FORMAT,
                           MemGetDefaultPoolId()))
                return false;
            item->name = dup(clientName(k));
            ListAddLastItem(request.p->machines, item);
            ObjRelease(&item);
            if (!MsgSendObject(manager.p, NMGR_MACHINE_STATUS_REQUEST_MSG, request.p))
                return false;
            hv::ScopedObject<TimeTimeoutO> limit;
            TimeCreateAndSetTimeout(limit.out(), 30, 0);
            hv::ScopedObject<MsgMessageO> answer;
            if (MsgWaitExclusiveWithTimeout(answer.out(), manager.p, NMGR_MACHINE_STATUS_RESULTS_MSG,
                                            limit.p) != eMsgWaitResultSuccess ||
                answer.p == nullptr)
                return false;
            auto* results = static_cast<NmgrMachineStatusRequestO*>(answer.p->body);
            if (!ObjCheckType(results, NMGR_MACHINE_STATUS_REQUEST_MAGIC) || results->machines == nullptr ||
                results->machines->first == nullptr ||
                static_cast<NmgrMachineStatusO*>(results->machines->first->item)->status != 1)
                return false;
        }
        return true;
    }

private:
    /* check - the server and every client come back, c000 with what its stanza says */
    bool check() {
        hv::ScopedObject<RepTableO> got;
        if (RepGetTableFromProc(got.out(), info_.p, fields_.p, nullptr, nullptr, nullptr, nullptr) != 0 ||
            got.p == nullptr || got.p->records == nullptr) {
            fprintf(stderr, "the Clients table was not given\n");
            return false;
        }
        int32_t count = 0;
        ListGetItemCount(got.p->records, &count);
        std::string format;
        for (ListNodeO* n = fields_.p->first; n != nullptr; n = n->next)
            format += std::string(format.empty() ? "" : ",") + "%" + static_cast<RepFieldO*>(n->item)->name;
        hv::ScopedObject<ListO> formatFields;
        if (RepFieldsInString(formatFields.out(), format.c_str(), fields_.p) != REP_FIELD_FOUND)
            return false;
        std::string csv = machine_.home.file("clients.csv");
        FILE* out = fopen(csv.c_str(), "wb");
        if (out == nullptr)
            return false;
        RepSetOutputEscaping(REP_ESCAPE_CSV);
        bool written = RepOutputRecords(got.p->records, fields_.p, formatFields.p, format.c_str(), out,
                                        kClients + 1, 1, nullptr, nullptr) == 1;
        fclose(out);
        std::string text = hvtest::ReadFile(csv);
        std::string first = "\nc000,Client 000 of the bench domain,10.1.0.0,10.2.0.0,Unix,";
        size_t at = text.find(first);
        size_t end = at != std::string::npos ? text.find('\n', at + 1) : std::string::npos;
        bool up = end != std::string::npos && text.substr(at, end - at).find(",UP,") != std::string::npos;
        if (count != kClients + 1 || !written || !up) {
            fprintf(stderr, "the Clients table: %d records, c000 %s\n%.400s\n", int(count),
                    up ? "as seeded" : "not as seeded", text.c_str());
            return false;
        }
        return true;
    }

    hvtest::Machine machine_;
    hv::ScopedObject<ListO> fields_;
    hv::ScopedObject<RepTableInfoO> info_;
    bool joined_ = false;
    bool checked_ = false;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

void BM_ClientsTable(benchmark::State& state) {
    Setting& s = setting();
    if (!s.checked()) {
        state.SkipWithError("the Clients table is not as seeded");
        return;
    }
    int records = 0;
    for (auto _ : state)
        if ((records = s.table()) != kClients + 1) {
            state.SkipWithError("the Clients table was not given whole");
            break;
        }
    state.counters["records"] = records;
    state.counters["clients/s"] =
        benchmark::Counter(double(state.iterations()) * kClients, benchmark::Counter::kIsRate);
}

void BM_StatusRoundTrips(benchmark::State& state) {
    Setting& s = setting();
    if (!s.checked()) {
        state.SkipWithError("the machine is not as seeded");
        return;
    }
    for (auto _ : state)
        if (!s.statusRoundTrips()) {
            state.SkipWithError("a status request went unanswered");
            break;
        }
    state.counters["round trips/s"] =
        benchmark::Counter(double(state.iterations()) * kClients, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_ClientsTable)
    ->Arg(kClients)
    ->Iterations(kIterations)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusRoundTrips)
    ->Arg(kClients)
    ->Iterations(kIterations)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
