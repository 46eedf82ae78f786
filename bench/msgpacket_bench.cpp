// Packets: a message to a local process and back (no file touched), the same for a machine
// found in a 50-stanza machines.dat (opened and scanned at each conversion), and the two
// name look-ups (binary search by number, search by name).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "hvtest.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/objwrappers.h"
#include "core/sys.h"
#include "messages/msgtypes.h"

namespace {

constexpr int kMachines = 50;

/* Home - a temporary home holding etc/machines.dat, made once per process */
class Home {
public:
    Home() {
        std::string text;
        for (int i = 0; i < kMachines; i++)
            text += "[machine" + std::to_string(i) + "]\nId=" + std::to_string(i + 2) +
                    "\nServer=FALSE\nNetworks=10.0.0." + std::to_string(i) + "\n\n";
        home_.write("etc/machines.dat", text);
        if (ContextInitialize() != 1)
            abort();
        SysSetLocalMachineName("benchhost");
        MsgNameMapCreate(&gtHvContext);
    }

private:
    hvtest::TempHome home_;
};

Home& home() {
    static Home instance;
    return instance;
}

void roundTrip(benchmark::State& state, const char* machine) {
    home();
    MsgAddressO* to = nullptr;
    MsgAddressO* from = nullptr;
    MsgCreateAddress(&to, machine, 12);
    MsgCreateAddress(&from, "benchhost", 40);
    ObjStringO* body = ObjStringNew("a short body of a few dozen bytes, like most requests");
    for (auto _ : state) {
        MsgPacketO* packet = nullptr;
        MsgMessageO* message = nullptr;
        if (!MsgCreatePacket(&packet, to, from, SCHED_SUBMIT_JOB_MSG, body) ||
            !MsgMessageFromPacket(&message, packet))
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(message);
        ObjRelease(&message);
        ObjRelease(&packet);
    }
    ObjRelease(&body);
    ObjRelease(&from);
    ObjRelease(&to);
}

void BM_LocalPacketRoundTrip(benchmark::State& state) {
    roundTrip(state, "benchhost");
}
BENCHMARK(BM_LocalPacketRoundTrip);

void BM_RemotePacketRoundTrip(benchmark::State& state) {
    roundTrip(state, "machine40"); // both ways scan machines.dat to the 41st stanza
}
BENCHMARK(BM_RemotePacketRoundTrip);

void BM_NameOfType(benchmark::State& state) {
    home();
    for (auto _ : state)
        benchmark::DoNotOptimize(MsgNameWithBuffer(NDMP_SVP_GET_DATA_ADDRESS_REPLY_MSG, nullptr, 0));
}
BENCHMARK(BM_NameOfType);

void BM_TypeFromName(benchmark::State& state) {
    home();
    int32_t type = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(MsgTypeFromName(&type, "ndmp_svp_get_data_address_reply_msg"));
}
BENCHMARK(BM_TypeFromName);

} // namespace
