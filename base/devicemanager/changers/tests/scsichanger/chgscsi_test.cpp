// The SCSI medium changer driver on sgsim's changer (one drive, four slots, one port):
// going online with the inventory and barcodes, moves and the align read back from the
// changer's CDB log, element status answers sgsim is told to give (a short report, barcodes
// to be re-read, cleaning prefixes, a truncated page), a geometry change while online, unit
// attentions, and the drive serial numbers.
//
// Every test runs in two halves: the parent starts sgsim, sets its fault script and reads
// the CDB log afterwards; the child, run again under the shim, drives the changer.
#include <gtest/gtest.h>

#include <stdio.h>

#include <array>
#include <string>
#include <vector>

#include "../../../../library/scsi/tests/scsitest.h"
#include "chgscsi.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "devmgrclient.h"
#include "scsi/scsilut.h"

namespace {

using hvsg::SgSim;
using scsitest::InShimChild;
using scsitest::Passed;
using scsitest::RunSelf;

constexpr int32_t kPort = 0x10, kDrive = 0x100, kSlot = 0x1000;

/* One element descriptor of an answer sgsim is told to give. */
struct Desc {
    int32_t address;
    uint8_t flags;    /* 0x01 full, 0x04 exception, 0x08 access */
    int32_t code = 0; /* ASC/ASCQ */
    std::string tag;  /* primary volume tag, blank-padded to 32 */
};

/* elementAnswer - a READ ELEMENT STATUS answer in hex: one page of the type, with volume
 * tags; elements and report are the header's counts when given (else the true ones) */
std::string elementAnswer(uint8_t type, const std::vector<Desc>& descs, int elements = -1, int report = -1) {
    const int length = 48;
    std::vector<uint8_t> d(16 + descs.size() * length, 0);
    int pageBytes = int(descs.size()) * length;
    d[0] = uint8_t(descs.empty() ? 0 : descs[0].address >> 8);
    d[1] = uint8_t(descs.empty() ? 0 : descs[0].address);
    int n = elements >= 0 ? elements : int(descs.size());
    d[2] = uint8_t(n >> 8);
    d[3] = uint8_t(n);
    int r = report >= 0 ? report : 8 + pageBytes;
    d[5] = uint8_t(r >> 16);
    d[6] = uint8_t(r >> 8);
    d[7] = uint8_t(r);
    d[8] = type;
    d[9] = 0x80;
    d[11] = length;
    d[13] = uint8_t(pageBytes >> 16);
    d[14] = uint8_t(pageBytes >> 8);
    d[15] = uint8_t(pageBytes);
    for (size_t i = 0; i < descs.size(); ++i) {
        uint8_t* e = &d[16 + i * length];
        e[0] = uint8_t(descs[i].address >> 8);
        e[1] = uint8_t(descs[i].address);
        e[2] = descs[i].flags;
        e[4] = uint8_t(descs[i].code >> 8);
        e[5] = uint8_t(descs[i].code);
        if (!descs[i].tag.empty()) {
            std::string tag = descs[i].tag;
            tag.resize(32, ' ');
            memcpy(&e[12], tag.data(), 32);
        }
    }
    std::string hex;
    char byte[3];
    for (uint8_t b : d) {
        snprintf(byte, sizeof byte, "%02x", b);
        hex += byte;
    }
    return hex;
}

/* The element address assignment page of a changer with the given number of slots. */
std::string geometryAnswer(int slots) {
    char hex[64];
    snprintf(hex, sizeof hex, "17000000%s%04x%04x%04x%04x%04x%04x%04x%04x0000", "1d12", 0, 1, kSlot, slots,
             kPort, 1, kDrive, 1);
    return hex;
}

class ScsiChanger : public scsitest::ScsiTest {
protected:
    void TearDown() override {
        if (device_ != nullptr) {
            if (ChgScsiContextOf(device_) != nullptr)
                gtChgScsiOps.Close(device_);
            gtChgMgr.device = nullptr;
            ObjRelease(&device_);
        }
        scsitest::ScsiTest::TearDown();
    }

    /* The parent's half: sgsim with the library, a cartridge in slot 1, and fault lines. */
    void startSim(const std::vector<std::string>& faults = {}) {
        std::string image = home_.file("t.img");
        scsitest::TapeImage(image, {{512}});
        sim_ = std::make_unique<SgSim>(
            home_.path(), "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001\n"
                          "changer lib0 sg=1 btl=0:0:5:0 serial=LIB00001 slots=4 ports=1 drives=drv0\n"
                          "medium HVT001L5 image=" +
                              image + " slot=lib0:1\n");
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        for (const auto& f : faults)
            ASSERT_EQ(sim_->control(f), 0) << f;
    }
    void runChild(const std::string& word = "") {
        sim_->clearLog("sg1");
        auto r = RunSelf(*sim_, home_.path(), word);
        EXPECT_TRUE(Passed(r)) << r.out << r.err;
    }
    /* The CDBs the child sent whose operation code is one of codes. */
    std::vector<std::string> cdbs(const std::vector<std::string>& codes) const {
        std::vector<std::string> out;
        for (const auto& line : sim_->log("sg1"))
            for (const auto& code : codes)
                if (line.rfind("CDB " + code + " ", 0) == 0)
                    out.push_back(line);
        return out;
    }

    /* The child's half: the library's records with these option rows, not yet opened. */
    void library(const std::vector<std::array<const char*, 3>>& options = {}) {
        if (device_ != nullptr) {
            if (ChgScsiContextOf(device_) != nullptr)
                gtChgScsiOps.Close(device_);
            ObjRelease(&device_);
        }
        ScsiInitLookupTables(nullptr);
        ChgMgrRegisterKinds();
        device_ = static_cast<DevMgrDevFdO*>(hvtest::NullDrive(options, CHG_LIBRARY_SCSI));
        ChgFdO* chg = nullptr;
        ASSERT_EQ(ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId()), 1);
        chg->pszPath = StrDuplicateIntoPool("/dev/sg1", MemGetDefaultPoolId());
        device_->oDeviceFd = chg;
        gtChgMgr.device = device_;
    }
    ChgFdO* chg() const { return static_cast<ChgFdO*>(device_->oDeviceFd); }
    ChgScsiContextO* context() const { return ChgScsiContextOf(device_); }
    /* Opened with the ranges of sgsim's changer known, as if online, without reading it. */
    void openWithRanges() {
        ASSERT_EQ(gtChgScsiOps.Open(device_), 0);
        ChgScsiContextO* x = context();
        x->lFirstSlot = kSlot, x->lLastSlot = kSlot + 3;
        x->lFirstPort = x->lLastPort = kPort;
        x->lFirstDrive = x->lLastDrive = kDrive;
        chg()->lSlots = 4, chg()->lPorts = 1, chg()->lDrives = 1;
    }
    /* The elements of one type, as "address state barcode-state 'barcode' home". */
    std::vector<std::string> elements(int32_t type, int32_t first, int32_t count, bool* read = nullptr) {
        ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
        int32_t ok = ChmGetElementsStatus(context(), type, first, count, list);
        if (read != nullptr)
            *read = ok != 0;
        std::vector<std::string> out;
        for (ListNodeO* n = list->first; n != nullptr; n = n->next)
            out.push_back(describe(static_cast<ChgElementStatusResultO*>(n->item)));
        ObjRelease(&list);
        return out;
    }
    static std::string describe(const ChgElementStatusResultO* e) {
        if (e == nullptr)
            return "none";
        char text[128];
        snprintf(text, sizeof text, "%x %d %d '%s' %d", unsigned(e->lAddress), int(e->lState),
                 int(e->lBarcodeState), e->pszBarcode != nullptr ? e->pszBarcode : "", int(e->lHome));
        return text;
    }
    /* The statuses ChgSendStatus was called with, in order. */
    static std::vector<long> statuses() {
        std::vector<long> out;
        for (const auto& line : hvtest::TracedLines()) {
            long status = 0;
            if (line.rfind("ChgSendStatus(", 0) == 0 &&
                sscanf(line.c_str(), "ChgSendStatus(%*[^,], %ld", &status) == 1)
                out.push_back(status);
        }
        return out;
    }

    scsitest::Home home_;
    std::unique_ptr<SgSim> sim_;
    DevMgrDevFdO* device_ = nullptr;
};

TEST_F(ScsiChanger, GoesOnlineWithItsInventoryAndMovesMedia) {
    if (InShimChild()) {
        library({{"SCSI Library", "Use Home Address", "TRUE"}, {"SCSI Library", "Ignore EEPorts", "TRUE"}});
        EXPECT_EQ(gtChgScsiOps.IsReady(device_), CHG_FAILED);
        ASSERT_EQ(gtChgScsiOps.Check(device_), 0);
        EXPECT_EQ(gtChgScsiOps.IsReady(device_), 0);
        EXPECT_EQ(statuses(), (std::vector<long>{CHG_STATUS_ONLINE}));
        EXPECT_EQ(chg()->lSlots, 4);
        EXPECT_EQ(chg()->lDrives, 1);
        EXPECT_EQ(chg()->lPorts, 1) << "ignored ports are still counted";
        EXPECT_EQ(elements(CHG_ELEMENT_STORAGE, kSlot, 4),
                  (std::vector<std::string>{"1000 2 2 'HVT001L5' -1", "1001 1 1 '' -1", "1002 1 1 '' -1",
                                            "1003 1 1 '' -1"}));
        EXPECT_TRUE(elements(CHG_ELEMENT_PORT, kPort, 1).empty());

        DevMgrMoveMediaO request{kSlot, kDrive, {}};
        DevMgrMoveMediaResultO result{};
        char* text = StrDuplicateIntoPool("stale", MemGetDefaultPoolId());
        EXPECT_EQ(gtChgScsiOps.MoveMedia(device_, &request, &result, &text), 0);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(describe(result.oSource), "1000 1 1 '' -1");
        /* The drive reports where its cartridge came from. */
        EXPECT_EQ(describe(result.oDestination), "100 2 2 'HVT001L5' 4096");
        ObjRelease(&result.oSource);
        ObjRelease(&result.oDestination);

        struct Bad {
            int32_t source, destination;
            const char* text;
        } bad[] = {{0x5000, kDrive, "Invalid source address"},
                   {kDrive, 0x7, "Invalid destination address"},
                   {0x5000, 0x7, "Invalid source and destination addresses"}};
        for (const Bad& b : bad) {
            DevMgrMoveMediaO r{b.source, b.destination, {}};
            EXPECT_EQ(gtChgScsiOps.MoveMedia(device_, &r, &result, &text), CHG_FAILED);
            EXPECT_STREQ(text, b.text);
            ObjRelease(&result.oSource);
            ObjRelease(&result.oDestination);
        }
        DevMgrMoveMediaO align{kDrive, kSlot, {}};
        EXPECT_EQ(gtChgScsiOps.AlignElements(device_, &align, &result, &text), 0);
        ObjRelease(&result.oSource);
        ObjRelease(&result.oDestination);
        MemFree(&text);
        return;
    }
    startSim();
    runChild();
    EXPECT_EQ(cdbs({"a5", "e5"}), (std::vector<std::string>{"CDB a5 00 00 00 10 00 01 00 00 00 00 00",
                                                            "CDB e5 00 00 00 01 00 10 00 00 00 00 00"}))
        << "refused addresses reach no command";
    EXPECT_EQ(cdbs({"07"}).size(), 1u) << "INITIALIZE ELEMENT STATUS once when going online";
}

TEST_F(ScsiChanger, ElementStatusAnswers) {
    struct Case {
        const char* word;
        std::vector<std::string> faults;
    };
    const std::string voltagFull = elementAnswer(2, {{kSlot, 0x09, 0, "HVT001L5"}});
    const std::string askReread = elementAnswer(2, {{kSlot, 0x0D, 0x8300, ""}});
    const std::string clean = elementAnswer(2, {{kSlot, 0x09, 0, "  clean01 "}});
    /* Three descriptors announced, one delivered: the page ends inside the second. */
    const std::string truncated = elementAnswer(2, {{kSlot, 0x09, 0, "HVT001L5"}}, 3, 8 + 48 + 20);
    const std::string shortReport = "0000000000000004";
    const std::string noAccess = elementAnswer(2, {{kSlot, 0x0D, 0x3B11, "HVT001L5"}});
    auto twice = [](const std::string& data) {
        return std::vector<std::string>{"fault sg1 op=b8 data=" + data, "fault sg1 op=b8 data=" + data};
    };
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"short", {"fault sg1 op=b8 data=" + shortReport}},
        {"reread", join(twice(askReread), twice(voltagFull))},
        {"reread-again", join(twice(askReread), twice(askReread))},
        {"clean", twice(clean)},
        {"truncated", twice(truncated)},
        {"noaccess", twice(noAccess)},
    };
    if (InShimChild()) {
        std::string word = scsitest::Case();
        library({{"Library", "Clean Barcode", "CLEAN"}});
        if (word == "short") {
            /* A report length below 8: no elements, and the library does not come online. */
            EXPECT_EQ(gtChgScsiOps.Check(device_), 0);
            EXPECT_EQ(gtChgScsiOps.IsReady(device_), CHG_FAILED);
            EXPECT_TRUE(statuses().empty());
            return;
        }
        openWithRanges();
        bool read = false;
        auto got = elements(CHG_ELEMENT_STORAGE, kSlot, 1, &read);
        if (word == "reread") {
            EXPECT_TRUE(read);
            EXPECT_EQ(got, (std::vector<std::string>{"1000 2 2 'HVT001L5' -1"}));
        } else if (word == "reread-again" || word == "truncated") {
            EXPECT_FALSE(read);
            EXPECT_TRUE(got.empty());
        } else if (word == "clean") {
            EXPECT_EQ(got, (std::vector<std::string>{"1000 2 6 'clean01' -1"}));
        } else if (word == "noaccess") {
            /* Not examined further: no barcode is taken from it. */
            EXPECT_EQ(got, (std::vector<std::string>{"1000 6 5 '' -1"}));
        }
        return;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        startSim(c.faults);
        runChild(c.word);
        std::string word = c.word;
        if (word == "reread" || word == "reread-again") {
            /* Each 0x8300 answer costs one range initialisation of that element. */
            EXPECT_EQ(cdbs({"e7"}), (std::vector<std::string>(word == "reread" ? 1 : 2,
                                                              "CDB e7 01 10 00 00 00 00 01 00 00")));
            EXPECT_EQ(cdbs({"b8"}).size(), 4u);
        }
        sim_.reset();
    }
}

TEST_F(ScsiChanger, GeometryChangeWhileOnlineReadsOnlyTheChangedTypes) {
    if (InShimChild()) {
        library();
        openWithRanges();
        context()->bOnline = 1;
        EXPECT_EQ(gtChgScsiOps.Check(device_), 0);
        EXPECT_EQ(statuses(), (std::vector<long>{CHG_STATUS_GEOMETRY_CHANGED}));
        EXPECT_EQ(chg()->lSlots, 8);
        EXPECT_EQ(context()->lLastSlot, kSlot + 7);
        return;
    }
    startSim({"fault sg1 op=1a data=" + geometryAnswer(8)});
    runChild();
    /* Storage elements only: probe and full read. */
    EXPECT_EQ(cdbs({"b8"}), (std::vector<std::string>{"CDB b8 12 10 00 00 08 00 00 00 fc 00 00",
                                                      "CDB b8 12 10 00 00 08 00 00 00 d0 00 00"}));
}

TEST_F(ScsiChanger, UnitAttentionsBlockCommandsUnlessIgnored) {
    struct Case {
        const char* option; /* "SCSI Library" boolean set TRUE, or null */
        int asc, ascq;
        int32_t result;
    } cases[] = {
        {nullptr, 0x28, 0x00, CHG_UNIT_ATTENTION}, {"Ignore Media Change", 0x28, 0x00, 0},
        {nullptr, 0x2A, 0x01, CHG_UNIT_ATTENTION}, {"Ignore Mode Change", 0x2A, 0x01, 0},
        {"Ignore EEPort accesses", 0x2B, 0x14, 0},
    };
    if (InShimChild()) {
        const Case& c = cases[std::stoi(scsitest::Case())];
        if (c.option != nullptr)
            library({{"SCSI Library", c.option, "TRUE"}});
        else
            library();
        ASSERT_EQ(gtChgScsiOps.Open(device_), 0);
        EXPECT_EQ(GchScsiGetGeometry(context(), std::array<int32_t, 8>{}.data()), c.result);
        if (c.result == CHG_UNIT_ATTENTION) {
            /* Nothing is sent while the attention stands; StatusChanged clears it once. */
            EXPECT_EQ(elements(CHG_ELEMENT_STORAGE, kSlot, 1), std::vector<std::string>{});
            EXPECT_EQ(gtChgScsiOps.StatusChanged(device_), 0);
            EXPECT_EQ(gtChgScsiOps.StatusChanged(device_), CHG_FAILED);
        }
        return;
    }
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.option != nullptr ? c.option : "none");
        char line[96];
        snprintf(line, sizeof line, "fault sg1 op=1a status=02 key=06 asc=%02x ascq=%02x count=1", c.asc,
                 c.ascq);
        startSim({line});
        runChild(std::to_string(i));
        /* A refused attention is sent once, an ignored one once more at once. */
        EXPECT_EQ(cdbs({"1a"}).size(), c.result == 0 ? 2u : 1u);
        EXPECT_TRUE(cdbs({"b8"}).empty());
        sim_.reset();
    }
}

TEST_F(ScsiChanger, ACleaningCartridgeTheLibraryPutsBackIsReported) {
    if (InShimChild()) {
        library({{"Library", "Returns cleaning tape to slot", "TRUE"}});
        openWithRanges();
        DevMgrMoveMediaO request{kSlot, kDrive, {}};
        DevMgrMoveMediaResultO result{};
        char* text = nullptr;
        EXPECT_EQ(gtChgScsiOps.MoveMedia(device_, &request, &result, &text), CHG_CLEANING_RETURNED);
        EXPECT_TRUE(scsitest::Count("Cleaning tape returned to slot automatically") == 1);
        /* The cartridge is still in its slot. */
        EXPECT_EQ(describe(result.oSource), "1000 2 2 'HVT001L5' -1");
        ObjRelease(&result.oSource);
        ObjRelease(&result.oDestination);
        if (text != nullptr)
            MemFree(&text);
        return;
    }
    startSim({"fault sg1 op=a5 status=02 key=02 asc=30 ascq=03 count=1"});
    runChild();
}

TEST_F(ScsiChanger, DriveSerialNumbersFromTheDriveDescriptors) {
    if (InShimChild()) {
        library();
        openWithRanges();
        ListO* options = hvtest::DriveOptions(
            {{"Drive Serial Numbers", "Offset", "52"}, {"Drive Serial Numbers", "Length", "8"}});
        StnzKeyT* key = nullptr;
        /* Without asking for the identifiers the drive's descriptor has none. */
        EXPECT_EQ(ChmDriveSerial(&key, context(), kDrive, 1, options), 0);
        StnzKeyT* ask = nullptr;
        ASSERT_EQ(StnzCreateKey(&ask, "Value", 2), 1);
        StnzAddValueToKey(&ask, "6");
        StnzAddValueToKey(&ask, "0");
        StnzT* stanza = nullptr;
        ASSERT_EQ(StnzCreate(&stanza, "Drive Serial Numbers", "Request Serial Numbers", 2), 1);
        StnzAddKeyToStanza(&stanza, &ask);
        ObjStanzaO* item = ObjStanzaNew(stanza);
        ListPushLastItemInternal(options, reinterpret_cast<void**>(&item));
        ASSERT_EQ(ChmDriveSerial(&key, context(), kDrive, 1, options), 1);
        ASSERT_EQ(StnzKeyValueCount(key), 1);
        EXPECT_STREQ(StnzKeyValue(key, 1), "DRV00001");
        StnzReleaseKey(&key);
        ObjRelease(&options);
        return;
    }
    startSim();
    runChild();
    auto reads = cdbs({"b8"});
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[2].substr(0, 26), "CDB b8 14 01 00 00 01 01 0") << "DVCID asked in byte 6";
}

} // namespace
