/*
 * medialab - a server running the real media manager, changer manager and device manager
 * on a disk-file library laid out by the test
 * Test tooling, a fixture.
 *
 * SYNOPSIS
 *      medialab::Layout layout = medialab::Standard();      2 drives, 20 slots, 2 ports, 5 media
 *      medialab::Lab lab(layout);                            machine made, directories laid out
 *      ASSERT_TRUE(lab.Start());                             seeded, started, inventory taken
 *      lab.Library();  lab.Find();                           the library directory, what find shows
 *      lab.MoveMedium("slots/3/B3", "slots/8");              a medium file moved by hand
 *      ASSERT_TRUE(lab.Rescan());                            off line and back: a new inventory
 *      lab.Fetch(tag, table, fields);                        a report table from the media manager
 *
 * DESCRIPTION
 *      The machine is a server of the auditor (process 1 at start of day), the built
 *      hvmedmgr ("Media Manager", process 4), hvchgmgr as "Changer Manager" and hvdevmgr as
 *      "Device Manager", both started by the media manager when its routine scan finds
 *      their devices; users and privileges are those of privseed.h. The library directory
 *      LIB (<home>/library) holds "slots/1" ... "slots/S", "drives/1" ... "drives/D" and
 *      "ports/1" ... "ports/P"; every medium is a sparse file named by its barcode in its
 *      slot. Barcodes starting "CLN" are cleaning media (the library's "Clean Barcode").
 *      Before the start the device tree (the library, drive N in bay N, and with
 *      standaloneDrive a disk-file drive <home>/standalone in a bay of its own) and the media
 *      database are seeded: a labelled medium has its Media record (disk media, in no group)
 *      and a barcode record naming it, a blank one a barcode record of status Blank, so that
 *      the inventory knows every medium by its barcode without a header scan.
 *
 *      A layout's libraryOptions join the library's device stanza ("Library" options,
 *      "Mixed Media" types); with logDaemon the log daemon starts before the media manager,
 *      so that the records a test looks for are stored.
 *
 *      Start waits for the first inventory of all the library's elements; Rescan takes the
 *      library directory away until the media manager marks the library off line, puts it
 *      back and waits for the inventory that follows. `find` over LIB is the truth a test
 *      compares the trees and tables with.
 *
 *      Fetch runs a probe process that asks the media manager for the table through the
 *      reports library with the fields named (all of them when none): the lines "<tag>
 *      result N" and one "<tag> row v|v|..." per record, in Noted. A value not Normal reads
 *      "<state>", a boolean "true" or "false", an id as hex.
 */
#ifndef HV_TESTS_MEDIALAB_H
#define HV_TESTS_MEDIALAB_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../base/mediamanager/tests/medfixture.h"
#include "../../base/mediamanager/tests/real/drivetree.h"
#include "core/context.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "database.h"
#include "devtree.h"
#include "disklibraryseed.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "medmgr.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "privseed.h"
#include "realmedmgr.h"
#include "reports/repfields.h"
#include "reports/reptabfetch.h"
#include "reports/reptables.h"
#include "reports/repvalues.h"

namespace medialab {

using namespace std::chrono_literals;

/* One medium file: its slot, its barcode (the file's name), and its label when it has one;
 * without a label it is blank, or, with a "CLN" barcode, cleaning media. */
struct Medium {
    int slot;
    std::string barcode;
    std::string label;
};

struct Layout {
    int drives = 2;
    int slots = 20;
    int ports = 2;
    std::vector<Medium> media;
    bool standaloneDrive = false;
    int64_t mediumBytes = int64_t(8) << 20;
    /* Run in the seeding child after the tree and the media records, before the tree is
     * saved: further records a test needs in the media database. */
    std::function<void()> seedMore;
    /* further options of the library's device stanza (section, name, value) */
    std::vector<std::array<std::string, 3>> libraryOptions;
    /* the log daemon runs too (before the media manager), so that log records are stored */
    bool logDaemon = false;
    /* further program stanzas of the machine, and start-of-day stanzas of those that start
     * with it (after the media manager) */
    std::string morePrograms;
    std::string moreStartOfDay;
};

/* Standard - the lab's library: T1 (barcode B1), T2 (barcode T2), blank B3 and B4, cleaning
 * CLN1, in slots 1 to 5 */
inline Layout Standard() {
    Layout layout;
    layout.media = {{1, "B1", "T1"}, {2, "T2", "T2"}, {3, "B3", ""}, {4, "B4", ""}, {5, "CLN1", ""}};
    return layout;
}

inline bool Cleaning(const Medium& m) {
    return m.barcode.rfind("CLN", 0) == 0;
}

/* valueText - a record value as text: its state in angle brackets when not Normal */
inline std::string ValueText(RepRecordFieldO* f) {
    if (f->state != REP_STATE_NORMAL)
        return "<" + std::to_string(f->state) + ">";
    void* v = f->value;
    if (ObjCheckType(v, OBJ_INTEGER_MAGIC))
        return std::to_string(ObjGetInteger(v));
    if (ObjCheckType(v, OBJ_INT64_MAGIC))
        return std::to_string(static_cast<ObjInt64O*>(v)->value);
    if (ObjCheckType(v, OBJ_STRING_MAGIC))
        return ObjGetString(v) != nullptr ? ObjGetString(v) : "";
    if (ObjCheckType(v, OBJ_UNIQUE_MAGIC)) {
        UniqueT id;
        memcpy(id.bytes, static_cast<ObjUniqueO*>(v)->id, sizeof id.bytes);
        return medtest::hex(id);
    }
    if (ObjCheckType(v, OBJ_BOOLEAN_MAGIC))
        return static_cast<ObjBooleanO*>(v)->value ? "true" : "false";
    return "<value>";
}

class Lab {
public:
    explicit Lab(Layout layout) : layout_(std::move(layout)) {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr")) +
                           hvtest::DevMgrProgramStanza() +
                           hvtest::ProgramStanza("Changer Manager", hvtest::BuiltProgram("hvchgmgr"));
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true) +
                          hvtest::StartOfDayStanza("Media Manager", layout_.logDaemon ? 3 : 2, true);
        if (layout_.logDaemon) {
            options.programs += hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon"));
            options.procmgr += hvtest::StartOfDayStanza("Logging Daemon", 2, true);
        }
        options.programs += hvtest::GuiProxyStanza() + layout_.morePrograms;
        options.procmgr += layout_.moreStartOfDay;
        machine = std::make_unique<hvtest::Machine>(options);
        home = machine->home.path();
        realmedmgr::PrepareHome(home);
        /* The reports library serves a table only with the system time known. */
        machine->home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
        notes = home + "/lab.notes";
    }
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;
    ~Lab() {
        if (started_)
            machine->Shutdown();
    }

    std::string Library() const { return home + "/library"; }
    std::string Standalone() const { return home + "/standalone"; }

    /* Start - the directories, the media files, the tree and the media database seeded, the
     * users seeded, the machine started and the first inventory taken; false on a failure */
    bool Start() {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (int n = 1; n <= layout_.slots; ++n)
            fs::create_directories(Library() + "/slots/" + std::to_string(n), ec);
        for (int n = 1; n <= layout_.drives; ++n)
            fs::create_directories(Library() + "/drives/" + std::to_string(n), ec);
        for (int n = 1; n <= layout_.ports; ++n)
            fs::create_directories(Library() + "/ports/" + std::to_string(n), ec);
        if (layout_.standaloneDrive)
            fs::create_directories(Standalone(), ec);
        for (const Medium& m : layout_.media)
            if (hvtest::RunProgram("/usr/bin/truncate",
                                   {"-s", std::to_string(layout_.mediumBytes),
                                    Library() + "/slots/" + std::to_string(m.slot) + "/" + m.barcode})
                    .status != 0)
                return false;
        if (!hvtest::seed(home) || seed() != 0)
            return false;
        if (!machine->Start())
            return false;
        started_ = true;
        return waitInventory(0);
    }

    /* Find - the library's element directories and media files as `find` lists them,
     * relative to the library, sorted */
    std::vector<std::string> Find() const {
        hvtest::RunResult r = hvtest::RunProgram(
            "/bin/sh", {"-c", "cd '" + Library() + "' && find . -mindepth 2 -not -name '.*' | sort"});
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line.substr(2));
        return lines;
    }

    /* MoveMedium - a medium file moved by hand into another element directory */
    bool MoveMedium(const std::string& from, const std::string& toDirectory) {
        std::error_code ec;
        std::filesystem::path source(Library() + "/" + from);
        std::filesystem::rename(source, Library() + "/" + toDirectory + "/" + source.filename().string(), ec);
        return !ec;
    }

    /* Rescan - the library off line and on line again, and the inventory that follows */
    bool Rescan() {
        size_t before = count("Mark library offline");
        size_t inventories = count(inventoryText());
        std::error_code ec;
        std::filesystem::rename(Library(), Library() + ".away", ec);
        if (ec)
            return false;
        bool offline = hvtest::WaitFor([&] { return count("Mark library offline") > before; }, 60s);
        std::filesystem::rename(Library() + ".away", Library(), ec);
        return offline && !ec && waitInventory(inventories);
    }

    std::string Trace() const { return hvtest::TraceTextIn(home, "hvmedmgr"); }

    /* Fetch - the table with the fields named (every field when none) from the running
     * media manager, into the notes */
    bool Fetch(const std::string& tag, const std::string& table, const std::vector<std::string>& fields) {
        const std::string file = notes;
        int pid = hvtest::StartChild([tag, table, fields, file] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Table probe", PROC_TAG_END))
                return 90;
            fetchInProbe(file, tag, table, fields);
            ProcCleanup(0);
            return 0;
        });
        return hvtest::WaitExit(pid, 120s) == 0;
    }

    /* Noted - the notes "<tag> <kind> ..." without their tag and kind */
    std::vector<std::string> Noted(const std::string& tag, const std::string& kind) const {
        std::vector<std::string> out;
        for (const std::string& line : hvtest::LinesStartingWith(notes, tag + " " + kind + " "))
            out.push_back(line.substr(tag.size() + kind.size() + 2));
        return out;
    }

    std::unique_ptr<hvtest::Machine> machine;
    std::string home;
    std::string notes;

private:
    /* the elements an inventory of the whole library reports */
    std::string inventoryText() const {
        return "Process " + std::to_string(layout_.slots + layout_.drives + layout_.ports) + " elements";
    }

    size_t count(const std::string& text) const {
        const std::string t = Trace();
        size_t n = 0;
        for (size_t at = t.find(text); at != std::string::npos; at = t.find(text, at + 1))
            ++n;
        return n;
    }

    bool waitInventory(size_t seen) {
        return hvtest::WaitFor([&] { return count(inventoryText()) > seen; }, 90s);
    }

    /* seed - in a child: the device tree and the media's records */
    int seed() {
        const std::string path = home, library = Library(), standalone = Standalone();
        const Layout layout = layout_;
        int pid = hvtest::StartChild([path, library, standalone, layout] {
            setenv("HVHOME", path.c_str(), 1);
            return realdrive::seedTree([&] {
                std::vector<std::array<const char*, 3>> options{{"Library", "Clean Barcode", "CLN"}};
                for (const auto& o : layout.libraryOptions)
                    options.push_back({o[0].c_str(), o[1].c_str(), o[2].c_str()});
                hvtest::AddDiskLibraryOf(library, "LIB", layout.drives, options);
                if (layout.standaloneDrive)
                    realdrive::standaloneDrive(standalone);
                for (const Medium& m : layout.media) {
                    if (Cleaning(m))
                        continue;
                    MedMgrItemO* item = MedMgrItemNew(MEDMGR_KIND_MEDIA);
                    item->lBarcodeState = MEDMGR_BARCODE_READ;
                    item->pszBarcode = StrDuplicateIntoPool(m.barcode.c_str(), MemGetDefaultPoolId());
                    if (m.label.empty()) {
                        UniqueInvalidate(&item->uMediaId);
                        item->lMediaStatus = MEDMGR_MEDIA_BLANK;
                    } else {
                        item->uMediaId = medtest::newId();
                        item->lMediaStatus = MEDMGR_MEDIA_VALID;
                        MedMgrMediaO* record = medtest::Media(item->uMediaId, m.label.c_str());
                        record->NodeType = MEDMGR_CLASS_DISK_MEDIA;
                        MedDbNewMedia(record);
                        ObjRelease(&record);
                    }
                    MediaDBarcodeAdd(item);
                    ObjRelease(&item);
                }
                if (layout.seedMore)
                    layout.seedMore();
            });
        });
        return hvtest::WaitExit(pid, 60s);
    }

    static void fetchInProbe(const std::string& file, const std::string& tag, const std::string& table,
                             const std::vector<std::string>& only) {
        auto note = [&](const std::string& line) { hvtest::AppendLine(file, line); };
        hv::ScopedObject<ListO> fields;
        if (RepGetTableFieldsFromProc(fields.out(), "Media Manager", SysLocalMachineName(), table.c_str()) !=
                0 ||
            fields.p == nullptr) {
            note(tag + " result fields-failed");
            return;
        }
        hv::ScopedObject<ListO> asked(ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId()));
        for (const std::string& name : only)
            for (ListNodeO* n = fields.p->first; n != nullptr; n = n->next)
                if (name == static_cast<RepFieldO*>(n->item)->name)
                    ListAddLastItem(asked.p, n->item);
        hv::ScopedObject<RepTableInfoO> info;
        ObjCreate(info.out(), RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT,
                  MemGetDefaultPoolId());
        info.p->name = medtest::dup(table.c_str());
        info.p->process = medtest::dup("Media Manager");
        info.p->machine = medtest::dup(SysLocalMachineName());
        hv::ScopedObject<RepTableO> got;
        int32_t result = RepGetTableFromProc(got.out(), info.p, only.empty() ? fields.p : asked.p, nullptr,
                                             nullptr, nullptr, nullptr);
        note(tag + " result " + std::to_string(result));
        for (ListNodeO* n = got.p != nullptr && got.p->records != nullptr ? got.p->records->first : nullptr;
             n != nullptr; n = n->next) {
            std::string row;
            for (ListNodeO* v = static_cast<RepRecordO*>(n->item)->values->first; v != nullptr; v = v->next)
                row += (row.empty() ? "" : "|") + ValueText(static_cast<RepRecordFieldO*>(v->item));
            note(tag + " row " + row);
        }
    }

    Layout layout_;
    bool started_ = false;
};

} // namespace medialab

#endif
