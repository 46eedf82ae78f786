// Ignored devices benchmark: the filter of 200 scanned drives of one machine (a fifth of them
// ignored by their own stanza, a tenth by a serial number another stanza lists) against an
// ignoreddevices.cfg of 1,000 stanzas, the file read afresh as every request reads it; next to
// `grep -c -F -f` of the 200 names over the same file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/context.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "core/tree.h"
#include "hvtest.h"
#include "medignored.h"
#include "medmgr.h"
#include "medsend.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"

namespace {

// Must not be smaller than kScanned: the first 200 stanzas carry the device numbers of the scanned
// drives, and the other 800 are there only to be read and passed over.
constexpr int kStanzas = 1000;
constexpr int kScanned = 200;

char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

/* DRIVE_FD "o;s;s;s;i;ol;" */
struct DriveFd {
    // The members follow the order of the format string above, which describes them to the object
    // system. The request below fills in the path alone.
    ListO* options;
    char* path;
    char* vendor;
    char* product;
    int32_t reserved;
    void* local;
};

// The stanzas, the name list and the scanned drives all take their device names from here, so they
// match character for character.
std::string device(int n) {
    return "/dev/nst" + std::to_string(n);
}

struct Start {
    hvtest::TempHome home;
    std::string names;
    Start() {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_ALWAYS);
        SysSetLocalMachineName("benchhost");
        std::filesystem::create_directories(home.file("config"));
        MedMgrRegisterKinds();
        std::ofstream cfg(home.file("config/ignoreddevices.cfg"));
        for (int n = 0; n < kStanzas; ++n) {
            /* stanzas of other machines, and of scanhost every fifth scanned drive's; every
             * tenth stanza lists the serial of a scanned drive */
            bool own = n < kScanned && n % 5 == 0;
            // Stanza 5 becomes [scanhost:/dev/nst5] and names a scanned drive, while stanza 6
            // becomes [host6:/dev/nst6] and does not. That makes 40 stanzas for scanhost, all
            // among the first 200.
            cfg << "[" << (own ? "scanhost" : "host" + std::to_string(n)) << ":" << device(n) << "]\n"
                << "Ignore = true\nType = 1005111\n";
            // Numbers ending in 3 are never multiples of 5, so the two groups do not overlap: 20
            // scanned drives can be matched by serial alone, such as SER13 under host13, besides
            // the 40 matched by name. Serials from 203 upwards belong to no scanned drive.
            if (n % 10 == 3)
                cfg << "Serial Numbers = SER" << n << ",X" << n << "\n";
        }
        cfg.close();
        std::ofstream list(home.file("names.txt"));
        // The closing bracket ends each name, so that /dev/nst1 does not also match the stanzas of
        // /dev/nst10 or /dev/nst100.
        for (int n = 0; n < kScanned; ++n)
            list << "scanhost:" << device(n) << "]\n";
        names = home.file("names.txt");
        // The empty sink drops whatever is sent through it, so the benchmark needs no receiver.
        MedSendSetSink([](MsgAddressO*, int32_t, void*) {});
    }
};

Start& start() {
    static Start s;
    return s;
}

/* request - the scan of scanhost: one tree, its drives under the machine's node */
MsgMessageO* request() {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeDataO* host = nullptr;
    ObjCreate(&host, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    host->view.text = dup("scanhost");
    host->server = dup("scanhost");
    // The tree takes over the host object, which is why it is not released here. The drives below
    // pass to their parent node in the same way.
    TreeNodeO* root = TreePushRootItem(reinterpret_cast<void**>(&host), tree);
    for (int n = 0; n < kScanned; ++n) {
        DevMgrDevFdO* fd = nullptr;
        ObjCreate(&fd, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
        fd->pszName = dup(device(n).c_str());
        fd->pszMachine = dup("scanhost");
        StnzT* s = nullptr;
        StnzCreate(&s, "Device", "Serial Number", 2);
        // Same spelling as in the "Serial Numbers" lines of the file, without which the serial
        // match would find nothing.
        StnzSetKeywordFromString(&s, "Value", ("SER" + std::to_string(n)).c_str(), 1);
        fd->oOptions = ListNewFromPool(0, MemGetDefaultPoolId());
        ObjStanzaO* o = ObjStanzaNew(s);
        ListPushLastItemInternal(fd->oOptions, reinterpret_cast<void**>(&o));
        DriveFd* drive = nullptr;
        ObjCreate(&drive, DriveFd, DRIVE_FD_MAGIC, DRIVE_FD_FORMAT, MemGetDefaultPoolId());
        drive->path = dup(device(n).c_str());
        fd->oDeviceFd = drive;
        GuiTreeDataO* d = nullptr;
        ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
        d->view.text = dup(device(n).c_str());
        d->server = dup("scanhost");
        // The node now holds the drive description, with its options and device part beneath it,
        // so releasing the message later is the only clean-up.
        d->object1 = fd;
        TreePushItem(reinterpret_cast<void**>(&d), root, TREE_LAST_CHILD);
    }
    MedMgrFilterDeviceListRequestO* r = nullptr;
    ObjCreate(&r, MedMgrFilterDeviceListRequestO, MEDMGR_FILTER_DEVICE_LIST_REQUEST_MAGIC,
              MEDMGR_FILTER_DEVICE_LIST_REQUEST_FORMAT, MemGetDefaultPoolId());
    r->devices = ListNewFromPool(0, MemGetDefaultPoolId());
    ListPushLastItemInternal(r->devices, reinterpret_cast<void**>(&tree));
    MsgMessageO* m = nullptr;
    MsgCreate(&m, MsgLocalAddress(), MMGR_FILTER_DEVICE_LIST_REQUEST_MSG, r);
    // Drops the local reference only; the filter still reaches the request through the message.
    ObjRelease(&r);
    return m;
}

void BM_FilterScannedDevices(benchmark::State& state) {
    start();
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass gets its own tree, so no pass starts from one already filtered. Building and
        // releasing 200 drives happens with the clock stopped.
        MsgMessageO* m = request();
        state.ResumeTiming();
        MedMgrFilterDeviceList(m);
        state.PauseTiming();
        ObjRelease(&m);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kScanned);
}
BENCHMARK(BM_FilterScannedDevices)->Unit(benchmark::kMillisecond);

void BM_GrepNamesOverTheFile(benchmark::State& state) {
    Start& s = start();
    const std::string cfg = s.home.file("config/ignoreddevices.cfg");
    for (auto _ : state) {
        // The time includes starting the grep process, and grep too reads the file afresh on each
        // pass.
        hvtest::RunResult r = hvtest::RunProgram("/bin/grep", {"-c", "-F", "-f", s.names, cfg});
        benchmark::DoNotOptimize(r.out);
    }
    state.SetItemsProcessed(state.iterations() * kScanned);
}
BENCHMARK(BM_GrepNamesOverTheFile)->Unit(benchmark::kMillisecond);

} // namespace
