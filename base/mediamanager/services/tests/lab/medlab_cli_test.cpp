// Command-line requests to the media manager on the media lab (a disk-file library "LIB" of
// 2 drives, 20 slots and 2 ports on the real changer and device managers), sent by the GUI
// script client on its channel through the GUI proxy, which passes the user's logon on, and
// judged by the replies and by what find shows in the library directory. A user without the
// command-line privilege is refused for every kind and nothing moves; an unknown kind gets no answer; the
// serial-number kinds echo their own kind; a drive target of number 0 is looked up by position, and an
// indirect target naming the indirect type again finds nothing; an eject with waiting
// answers twice, the second time once the medium is back in its slot; an open door with
// waiting answers once with nothing to follow; a silo request on a robot library is refused;
// the status list filtered by the library lists its two drives; a blank by barcode with
// waiting answers again when the blank ends, and an unknown barcode is "Unable to identify
// media"; re-use of a medium with no backups marks it for re-use. Scan, label and bulk blank
// by label pattern: blank media needs no scan, a labelled one is scanned; a label of a blank
// medium with waiting answers again once written, and media outside the library only take a
// location; a bulk blank refuses short patterns and wrong passwords, matches exactly without
// "*", by prefix with it (never a shorter name), everything with blank-all, and answers once
// more per blanked medium when the tool waits; media of a group the user may not reach are
// left unlocked, and the reply promised last is the last one sent. Refusals: blank of read-only or WORM
// media, re-use of WORM media or of another group's, a new label on used media (its location may still
// change), and a blank of a medium held by an open GUI question until it is answered. Serial numbers:
// a check of a library whose drives are all held by open edit screens answers success with one "in
// use" record per bay and starts nothing; the manual changer is "Invalid Node type".
#include <gtest/gtest.h>

#include <algorithm>

#include "core/security.h"
#include "labbackup.h"
#include "labusers.h"
#include "logread.h"

#include "labgui.h"

namespace {

using namespace std::chrono_literals;
using labgui::On;

bool shows(medialab::Lab& lab, const std::string& path) {
    const std::vector<std::string> found = lab.Find();
    return std::find(found.begin(), found.end(), path) != found.end();
}

std::string listing(medialab::Lab& lab) {
    std::string s;
    for (const std::string& f : lab.Find())
        s += f + "\n";
    return s;
}

/* the drive directory holding the barcode, "" for none */
std::string driveHolding(medialab::Lab& lab, const std::string& barcode) {
    for (const std::string& f : lab.Find())
        if (f.rfind("drives/", 0) == 0 && f.size() > barcode.size() &&
            f.compare(f.size() - barcode.size() - 1, std::string::npos, "/" + barcode) == 0)
            return f.substr(7, f.find('/', 7) - 7);
    return "";
}

void* string(const char* text) {
    return ObjStringNew(text);
}

/* request - a CLI_REQUEST; takes the target's reference */
void* request(int32_t kind, int32_t specifier, void* target, bool wait = false) {
    CliRequestO* r = nullptr;
    ObjCreate(&r, CliRequestO, CLI_REQUEST_MAGIC, CLI_REQUEST_FORMAT, MemGetDefaultPoolId());
    r->request = target;
    r->specifier = specifier;
    r->code = kind;
    r->wait = wait ? 1 : 0;
    return r;
}

void* deviceSpec(int32_t drive, const char* name) {
    MedMgrCliDeviceSpecO* s = nullptr;
    ObjCreate(&s, MedMgrCliDeviceSpecO, CLI_DEVICE_SPEC_MAGIC, CLI_DEVICE_SPEC_FORMAT, MemGetDefaultPoolId());
    s->drive = drive;
    s->name = ObjStringNew(name);
    return s;
}

void* labelRequest(void* target, int32_t specifier) {
    MedMgrCliLabelRequestO* l = nullptr;
    ObjCreate(&l, MedMgrCliLabelRequestO, CLI_LABEL_REQUEST_MAGIC, CLI_LABEL_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    l->target = target;
    l->specifier = specifier;
    return l;
}

constexpr char kMaster[] = "Lab-Master-5";

/* setMaster - the master password in its stored form in security.cfg */
void setMaster(const std::string& home) {
    char* stored = nullptr;
    ASSERT_EQ(SecurityEncryptPassword(&stored, kMaster, kMaster), 1);
    std::string text = hvtest::ReadFile(home + "/config/security.cfg");
    text += std::string("\n[Passwords]\nMaster=") + stored + "\n";
    MemFree(&stored);
    hvtest::WriteFile(home + "/config/security.cfg", text);
}

/* labelParams - a CLI_LABEL_REQUEST naming the media by barcode (specifier 1) */
void* labelParams(const char* label, const char* location, const char* barcode) {
    auto* l = static_cast<MedMgrCliLabelRequestO*>(labelRequest(string(barcode), 1));
    l->label = label != nullptr ? string(label) : nullptr;
    l->location = location != nullptr ? string(location) : nullptr;
    return l;
}

/* bulkBlank - a kind 9 request on LIB: the pattern, the password as a tool sends it (the
 * stored form under the runtime's default key), and the blank-all flag when given */
void* bulkBlank(const char* pattern, const char* password, int all, bool wait) {
    MedMgrCliBulkBlankRequestO* b = nullptr;
    ObjCreate(&b, MedMgrCliBulkBlankRequestO, CLI_BULK_BLANK_MEDIA_REQUEST_MAGIC,
              CLI_BULK_BLANK_MEDIA_REQUEST_FORMAT, MemGetDefaultPoolId());
    b->library = string("LIB");
    b->pattern = string(pattern);
    char* stored = nullptr;
    SecurityEncryptPassword(&stored, password, nullptr);
    b->password = string(stored != nullptr ? stored : "");
    MemFree(&stored);
    if (all >= 0) {
        b->extension = ListNewFromPool(0, MemGetDefaultPoolId());
        void* flag = ObjBooleanNew(all);
        ListAddLastItem(b->extension, flag);
        ObjRelease(&flag);
    }
    return request(9, CLI_MEDIA_TARGET_SPECIFIER_BULK_BLANK_MEDIA_ID, b, wait);
}

void* statusFilter(const char* library) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    void* lib = ObjStringNew(library);
    ListAddLastItem(list, lib);
    ObjRelease(&lib);
    return list;
}

/* Cli - a step sending one command-line request; the body is made in the script client */
labgui::Step Cli(const std::string& tag, std::function<void*()> make, int replies = 1) {
    return {tag, MEDMGR_CLI_REQUEST_MSG, [make](const labgui::Nodes&, void*) { return make(); }, replies};
}

labgui::Step OnLib(const std::string& tag, int32_t kind, bool wait = false, int replies = 1) {
    return Cli(
        tag,
        [kind, wait] {
            return request(kind, CLI_MEDIA_TARGET_SPECIFIER_DEVICE_CHANGER_ID, string("LIB"), wait);
        },
        replies);
}

std::string dump(const labgui::Replies& replies) {
    std::string s;
    for (const auto& [tag, list] : replies)
        for (const labgui::Reply& r : list)
            s += tag + ": " + std::to_string(r.cliSuccess) + " kind " + std::to_string(r.cliKind) + " more " +
                 std::to_string(r.cliMore) + " '" + r.cliText + "'\n";
    return s;
}

TEST(MediaLabCli, ThePrivilegeGateRefusesEveryKindAndNothingMoves) {
    medialab::Lab lab(medialab::Standard());
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();
    const std::vector<std::string> before = lab.Find();

    std::vector<labgui::Step> steps;
    const std::vector<int32_t> kinds = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22, 23, 24, 25};
    for (int32_t kind : kinds)
        steps.push_back(OnLib("k" + std::to_string(kind), kind));
    labgui::Replies r = labgui::Play(lab, "ops", hvtest::kOpsPassword, steps, "ops");
    for (int32_t kind : kinds) {
        const std::string tag = "k" + std::to_string(kind);
        ASSERT_EQ(r[tag].size(), 1u) << tag << "\n" << dump(r);
        EXPECT_EQ(r[tag][0].cliSuccess, 0) << tag;
        EXPECT_EQ(r[tag][0].cliKind, kind) << tag;
        EXPECT_EQ(r[tag][0].cliMore, 0) << tag;
        EXPECT_EQ(r[tag][0].cliText,
                  kind == 25 ? "Permission denied" : "Permission denied - 'CLI tools' privilege required")
            << tag;
    }
    EXPECT_EQ(lab.Find(), before);
}

TEST(MediaLabCli, DispatchTargetsAndWaitingAsTheLabShowsThem) {
    medialab::Lab lab(medialab::Standard());
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();
    const char* admin = "admin";
    const std::string password = hvtest::kAdminPassword;

    // Kind 20 is unknown: no answer, so the next step's one reply is its own.
    labgui::Replies r = labgui::Play(
        lab, admin, password.c_str(),
        {OnLib("unknown", 20, false, 0), OnLib("check", 23), OnLib("update", 22), OnLib("silo", 24),
         Cli("zero",
             [] { return request(6, CLI_MEDIA_TARGET_SPECIFIER_DEVICE_DRIVE_ID, deviceSpec(0, "LIB")); }),
         Cli("twice",
             [] {
                 return request(
                     11, CLI_MEDIA_TARGET_SPECIFIER_IN_REQUEST,
                     labelRequest(labelRequest(string("B3"), 1), CLI_MEDIA_TARGET_SPECIFIER_IN_REQUEST));
             }),
         Cli("status", [] { return request(25, 0, statusFilter("LIB")); }),
         Cli("nolib", [] { return request(25, 0, statusFilter("NO-SUCH-LIB")); })},
        "1");
    const std::string d = dump(r);
    EXPECT_TRUE(r["unknown"].empty()) << d;
    ASSERT_EQ(r["check"].size(), 1u) << d;
    EXPECT_EQ(r["check"][0].cliKind, 23) << d;
    EXPECT_EQ(r["check"][0].cliSuccess, 1) << d;
    ASSERT_EQ(r["update"].size(), 1u) << d;
    EXPECT_EQ(r["update"][0].cliKind, 22) << d;
    EXPECT_EQ(r["update"][0].cliSuccess, 1) << d;
    ASSERT_EQ(r["silo"].size(), 1u) << d;
    EXPECT_EQ(r["silo"][0].cliSuccess, 0) << d;
    EXPECT_EQ(r["silo"][0].cliText, "Library is not a silo") << d;
    ASSERT_EQ(r["zero"].size(), 1u) << d;
    EXPECT_EQ(r["zero"][0].cliText, "Device Eject Failed - Unknown device") << d;
    ASSERT_EQ(r["twice"].size(), 1u) << d;
    EXPECT_EQ(r["twice"][0].cliSuccess, 0) << d;
    EXPECT_EQ(r["twice"][0].cliText, "Media not found") << d;
    ASSERT_EQ(r["status"].size(), 1u) << d;
    EXPECT_EQ(r["status"][0].cliText, "Finished drive status list.") << d;
    EXPECT_EQ(r["status"][0].cliRows.size(), 2u) << d;
    for (const std::string& row : r["status"][0].cliRows)
        EXPECT_EQ(row.rfind("LIB/", 0), 0u) << row;
    ASSERT_EQ(r["nolib"].size(), 1u) << d;
    EXPECT_TRUE(r["nolib"][0].cliRows.empty()) << d;
    const std::string trace = hvtest::TraceTextIn(lab.home, "hvmedmgr");
    EXPECT_NE(trace.find("Unknown CLI request received in media manager"), std::string::npos);
    EXPECT_EQ(trace.find("Got the device node from device name"), std::string::npos);

    // Load slot 1's medium into a drive from the GUI, then eject it by position with waiting.
    r = labgui::Play(lab, admin, password.c_str(), {labgui::Tree("tree"), On("load", 41, "SLOT  1")}, "2");
    ASSERT_TRUE(hvtest::WaitFor([&] { return !driveHolding(lab, "B1").empty(); }, 60s)) << listing(lab);
    const int32_t drive = std::stoi(driveHolding(lab, "B1"));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            labgui::Replies t = labgui::Play(lab, admin, password.c_str(), {labgui::Tree("t")}, "idle");
            return !t["t"].empty() && labgui::Has(t["t"][0], "DRIVE " + std::to_string(drive) + " (Idle)");
        },
        60s));
    r = labgui::Play(lab, admin, password.c_str(),
                     {Cli(
                         "eject",
                         [drive] {
                             return request(6, CLI_MEDIA_TARGET_SPECIFIER_DEVICE_DRIVE_ID,
                                            deviceSpec(drive, "LIB"), true);
                         },
                         2)},
                     "3");
    ASSERT_EQ(r["eject"].size(), 2u) << dump(r) << lab.Trace();
    EXPECT_EQ(r["eject"][0].cliSuccess, 1);
    EXPECT_EQ(r["eject"][0].cliMore, 1);
    EXPECT_EQ(r["eject"][0].cliKind, 6);
    EXPECT_EQ(r["eject"][0].cliText, "Waiting for device eject completion....");
    EXPECT_EQ(r["eject"][1].cliSuccess, 1);
    EXPECT_EQ(r["eject"][1].cliMore, 0);
    EXPECT_EQ(r["eject"][1].cliText, "Finished device eject successfully");
    EXPECT_TRUE(shows(lab, "slots/1/B1")) << listing(lab);

    // Open door with waiting: one answer, nothing to follow; then the door is closed again.
    r = labgui::Play(lab, admin, password.c_str(), {OnLib("open", 2, true), OnLib("close", 1)}, "4");
    ASSERT_EQ(r["open"].size(), 1u) << dump(r);
    EXPECT_EQ(r["open"][0].cliSuccess, 1) << dump(r);
    EXPECT_EQ(r["open"][0].cliMore, 0) << dump(r);
    EXPECT_EQ(r["open"][0].cliText, "Waiting for open door completion....") << dump(r);
    ASSERT_EQ(r["close"].size(), 1u) << dump(r);
    EXPECT_EQ(r["close"][0].cliKind, 1) << dump(r);
}

TEST(MediaLabCli, ABlankByBarcodeWithWaitingAnswersAgainWhenTheBlankEnds) {
    medialab::Lab lab(medialab::Standard());
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();
    labgui::Replies r = labgui::Play(
        lab, "admin", hvtest::kAdminPassword,
        {Cli(
             "blank", [] { return request(8, CLI_MEDIA_TARGET_SPECIFIER_BARCODE_ID, string("B3"), true); },
             2),
         Cli("nobody", [] { return request(8, CLI_MEDIA_TARGET_SPECIFIER_BARCODE_ID, string("NO-SUCH")); }),
         Cli("reuse", [] { return request(12, CLI_MEDIA_TARGET_SPECIFIER_BARCODE_ID, string("B4")); })},
        "1");
    const std::string d = dump(r);
    ASSERT_EQ(r["blank"].size(), 2u) << d << lab.Trace();
    EXPECT_EQ(r["blank"][0].cliKind, 8) << d;
    EXPECT_EQ(r["blank"][0].cliMore, 1) << d;
    EXPECT_EQ(r["blank"][0].cliText, "Waiting for blank media completion....") << d;
    EXPECT_EQ(r["blank"][1].cliSuccess, 1) << d;
    EXPECT_EQ(r["blank"][1].cliMore, 0) << d;
    EXPECT_EQ(r["blank"][1].cliText, "Finished blank media successfully") << d;
    ASSERT_EQ(r["nobody"].size(), 1u) << d;
    EXPECT_EQ(r["nobody"][0].cliSuccess, 0) << d;
    EXPECT_EQ(r["nobody"][0].cliText, "Unable to identify media") << d;
    ASSERT_EQ(r["reuse"].size(), 1u) << d;
    EXPECT_EQ(r["reuse"][0].cliKind, 12) << d;
    EXPECT_EQ(r["reuse"][0].cliSuccess, 1) << d;
    EXPECT_EQ(r["reuse"][0].cliText, "Successfully marked media marked for re-use") << d;
}

TEST(MediaLabCli, ScanAndLabelAsTheLabShowsThem) {
    medialab::Layout layout = medialab::Standard();
    layout.seedMore = [] {
        /* AWAY1 (barcode AWAY-B) is known to the database but sits in no library */
        const UniqueT mid = medtest::newId();
        MedMgrMediaO* record = medtest::Media(mid, "AWAY1");
        record->NodeType = MEDMGR_CLASS_DISK_MEDIA;
        MedDbNewMedia(record);
        ObjRelease(&record);
        MedMgrBarcodeO* b = nullptr;
        ObjCreate(&b, MedMgrBarcodeO, MEDMGR_BARCODE_MAGIC, MEDMGR_BARCODE_FORMAT, MemGetDefaultPoolId());
        b->Barcode = StrDuplicateIntoPool("AWAY-B", MemGetDefaultPoolId());
        b->Status = MEDMGR_MEDIA_VALID;
        b->Mid = mid;
        MedDbNewBarcode(b);
        ObjRelease(&b);
    };
    medialab::Lab lab(layout);
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();
    labgui::Replies r = labgui::Play(
        lab, "admin", hvtest::kAdminPassword,
        {Cli("blank", [] { return request(7, CLI_MEDIA_TARGET_SPECIFIER_BARCODE_ID, string("B3")); }),
         Cli("unknown", [] { return request(7, CLI_MEDIA_TARGET_SPECIFIER_BARCODE_ID, string("NO-SUCH")); }),
         Cli("labelled", [] { return request(7, CLI_MEDIA_TARGET_SPECIFIER_BARCODE_ID, string("B1")); }),
         Cli("offline",
             [] {
                 return request(10, CLI_MEDIA_TARGET_SPECIFIER_IN_REQUEST,
                                labelParams("X1", nullptr, "NO-SUCH"));
             }),
         Cli("moved",
             [] {
                 return request(10, CLI_MEDIA_TARGET_SPECIFIER_IN_REQUEST,
                                labelParams(nullptr, "Vault", "AWAY-B"), true);
             }),
         Cli("offline-label",
             [] {
                 return request(10, CLI_MEDIA_TARGET_SPECIFIER_IN_REQUEST,
                                labelParams("X1", "Vault", "AWAY-B"));
             }),
         Cli("nowhere",
             [] {
                 return request(10, CLI_MEDIA_TARGET_SPECIFIER_IN_REQUEST,
                                labelParams(nullptr, "Vault", "NO-SUCH"));
             }),
         Cli(
             "label",
             [] {
                 return request(10, CLI_MEDIA_TARGET_SPECIFIER_IN_REQUEST, labelParams("NEW4", nullptr, "B4"),
                                true);
             },
             2)},
        "1");
    const std::string d = dump(r);
    struct Case {
        const char* tag;
        int32_t kind, success;
        const char* text;
    };
    for (const Case& c :
         {Case{"blank", 7, 0, "Media does not need to be scanned"}, Case{"unknown", 7, 0, "Unknown media"},
          Case{"labelled", 7, 1, "Sent scan request successfully!"},
          Case{"offline", 10, 0, "Failed to find media"},
          /* only a location: it changes, and with waiting nothing is to follow */
          Case{"moved", 10, 1, "Sent label request successfully!"},
          Case{"offline-label", 10, 0, "Failed to find media"},
          Case{"nowhere", 10, 0, "Could not find media item with that barcode"}}) {
        ASSERT_FALSE(r[c.tag].empty()) << c.tag << "\n" << d;
        EXPECT_EQ(r[c.tag][0].cliKind, c.kind) << c.tag;
        EXPECT_EQ(r[c.tag][0].cliSuccess, c.success) << c.tag << "\n" << d;
        EXPECT_EQ(r[c.tag][0].cliText, c.text) << c.tag << "\n" << d;
        EXPECT_EQ(r[c.tag][0].cliMore, 0) << c.tag;
    }
    ASSERT_EQ(r["label"].size(), 2u) << d << lab.Trace();
    EXPECT_EQ(r["label"][0].cliMore, 1) << d;
    EXPECT_EQ(r["label"][0].cliText, "Waiting for label media completion....") << d;
    EXPECT_EQ(r["label"][1].cliSuccess, 1) << d;
    EXPECT_EQ(r["label"][1].cliMore, 0) << d;
    EXPECT_EQ(r["label"][1].cliText, "Finished label media successfully") << d;
    const std::string trace = lab.Trace();
    EXPECT_NE(trace.find("Updating location of offline media AWAY-B"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Set offsite to Vault"), std::string::npos);
    EXPECT_NE(trace.find("Offline media location updated."), std::string::npos);
}

TEST(MediaLabCli, BulkBlankByPatternWithAPassword) {
    medialab::Layout layout = medialab::Standard();
    layout.media = {{1, "B1", "ABC"}, {2, "B2", "ABCD"}, {3, "B3", "AB"}, {4, "B4", "XYZ"}, {5, "CLN1", ""}};
    medialab::Lab lab(layout);
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();
    const char* master = kMaster;
    setMaster(lab.home);
    labgui::Replies r =
        labgui::Play(lab, "admin", hvtest::kAdminPassword,
                     {Cli("short", [=] { return bulkBlank("AB", master, -1, false); }),
                      Cli("star", [=] { return bulkBlank("AB*", master, 0, false); }),
                      Cli("wrong", [=] { return bulkBlank("ABC*", "Not-The-Master-3", -1, false); }),
                      Cli(
                          "exact", [=] { return bulkBlank("ABC", master, -1, true); }, 2),
                      Cli(
                          "prefix", [=] { return bulkBlank("ABC*", master, -1, true); }, 2),
                      Cli(
                          "all", [=] { return bulkBlank("AB", master, 1, true); }, 3),
                      Cli("none", [=] { return bulkBlank("ABC*", master, -1, false); })},
                     "1");
    const std::string d = dump(r);
    for (const auto& [tag, text] : std::vector<std::pair<std::string, std::string>>{
             {"short", "A minimum of 3 charachters is required"},
             {"star", "Invalid media label specifier, a minimum of 3 characters is required"},
             {"wrong", "Invalid password supplied"},
             {"none", "No media suitable for blanking found"}}) {
        ASSERT_EQ(r[tag].size(), 1u) << tag << "\n" << d;
        EXPECT_EQ(r[tag][0].cliSuccess, 0) << tag;
        EXPECT_EQ(r[tag][0].cliKind, 9) << tag;
        EXPECT_EQ(r[tag][0].cliText, text) << tag;
    }
    /* "ABC" blanks ABC only, then "ABC*" only ABCD (not AB), then blank-all AB and XYZ: one
     * immediate answer and one per medium, the last with nothing to follow */
    for (const auto& [tag, media] :
         std::vector<std::pair<std::string, size_t>>{{"exact", 1}, {"prefix", 1}, {"all", 2}}) {
        ASSERT_EQ(r[tag].size(), media + 1) << tag << "\n" << d << lab.Trace();
        EXPECT_EQ(r[tag][0].cliText, "Waiting for bulk blank media completion....") << tag;
        EXPECT_EQ(r[tag][0].cliMore, 1) << tag;
        for (size_t k = 1; k <= media; ++k) {
            EXPECT_EQ(r[tag][k].cliSuccess, 1) << tag << k;
            EXPECT_EQ(r[tag][k].cliMore, k == media ? 0 : 1) << tag << k;
            EXPECT_EQ(r[tag][k].cliText,
                      k == media ? "Finished blank media successfully" : "Blanked media successfully")
                << tag << k;
        }
    }
    const std::string trace = lab.Trace();
    for (const char* name : {"ABC", "ABCD", "AB", "XYZ"}) {
        const std::string line = std::string("Blank media '") + name + "'";
        size_t at = trace.find(line);
        EXPECT_NE(at, std::string::npos) << name;
        EXPECT_EQ(trace.find(line, at + 1), std::string::npos) << name << " blanked twice";
    }
    /* the passwords reach no trace */
    EXPECT_EQ(trace.find(master), std::string::npos);
    EXPECT_EQ(trace.find("Not-The-Master-3"), std::string::npos);
}

/* inUse - the stored records of the id that say a bay is in use */
std::vector<std::string> inUse(medialab::Lab& lab, int32_t id) {
    std::vector<std::string> texts;
    for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(lab.home))
        if (r.logId == id && r.text.find("is in use") != std::string::npos)
            texts.push_back(r.text);
    return texts;
}

TEST(MediaLabCli, SerialNumbersOfABusyLibraryAndOfTheManualChanger) {
    medialab::Layout layout = medialab::Standard();
    layout.standaloneDrive = true;
    layout.logDaemon = true;
    medialab::Lab lab(layout);
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();
    ASSERT_TRUE(labgui::DrivesIdle(lab, 2)) << lab.Trace();
    /* Each drive of LIB is held by an open edit screen, one per session (a channel waits for
     * one answer at a time): the first session keeps drive 1 until the test lets it go on. */
    labgui::Step later = labgui::Tree("end");
    later.cue = "go on";
    labgui::Replies r;
    labgui::Replies first = labgui::PlayIn(
        lab.home, "admin", hvtest::kAdminPassword,
        {labgui::Tree("tree"), On("edit1", 60, "LIB>DRIVE 1"), later}, "hold", [&](const std::string& notes) {
            EXPECT_TRUE(hvtest::WaitFor(
                [&] { return !hvtest::LinesStartingWith(notes, "edit1 reply ").empty(); }, 60s));
            r = labgui::Play(lab, "admin", hvtest::kAdminPassword,
                             {labgui::Tree("tree"), On("edit2", 60, "LIB>DRIVE 2"), OnLib("check", 23),
                              Cli("manual",
                                  [] {
                                      return request(23, CLI_MEDIA_TARGET_SPECIFIER_DEVICE_CHANGER_ID,
                                                     string("Manual Change"));
                                  }),
                              Cli("manual-update",
                                  [] {
                                      return request(22, CLI_MEDIA_TARGET_SPECIFIER_DEVICE_CHANGER_ID,
                                                     string("Manual Change"));
                                  })},
                             "busy");
            hvtest::AppendLine(notes, "go on");
        });
    r["edit1"] = first["edit1"];
    const std::string d = dump(r) + labgui::Dump(r);
    for (const char* tag : {"edit1", "edit2"}) {
        ASSERT_EQ(r[tag].size(), 1u) << tag << "\n" << d;
        EXPECT_EQ(r[tag][0].type, PLUGIN_STANZA_SCREEN_MSG) << tag << "\n" << d;
    }
    ASSERT_EQ(r["check"].size(), 1u) << d;
    EXPECT_EQ(r["check"][0].cliSuccess, 1) << d;
    EXPECT_EQ(r["check"][0].cliKind, 23) << d;
    EXPECT_EQ(r["check"][0].cliMore, 0) << d;
    for (const char* tag : {"manual", "manual-update"}) {
        ASSERT_EQ(r[tag].size(), 1u) << tag << "\n" << d;
        EXPECT_EQ(r[tag][0].cliSuccess, 0) << tag << "\n" << d;
        EXPECT_EQ(r[tag][0].cliText, "Invalid Node type") << tag << "\n" << d;
    }
    /* one "in use" record per bay, each naming its own, and no check was started */
    std::vector<std::string> lines;
    ASSERT_TRUE(hvtest::WaitFor([&] { return (lines = inUse(lab, 100692)).size() >= 2; }, 30s))
        << lab.Trace();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0], lines[1]);
    EXPECT_TRUE(inUse(lab, 100693).empty());
    EXPECT_EQ(lab.Trace().find("MedBatchUpdateSerialNumber"), std::string::npos);
}

/* setRecord - the Media record of the barcode, changed by the edit */
void setRecord(const char* barcode, const std::function<void(MedMgrMediaO*)>& edit) {
    MedMgrBarcodeO* known = nullptr;
    ASSERT_EQ(MediaDbFindBarcode(&known, barcode), 1);
    MedMgrMediaO* record = nullptr;
    ASSERT_EQ(MedDbFindMedia(&record, &known->Mid), 1);
    ObjRelease(&known);
    edit(record);
    MedDbUpdateMedia(record);
    ObjRelease(&record);
}

TEST(MediaLabCli, BlankReuseAndLabelRefusals) {
    medialab::Layout layout = medialab::Standard();
    layout.media.push_back({6, "B6", "T6"});
    const labbackup::Seeded seeded = labbackup::New(78, 1);
    layout.seedMore = [seeded] {
        /* T1 (barcode B1) is WORM and holds a backup; T2 is read only and of the group VAULT */
        labbackup::Seed(seeded, "B1");
        setRecord("B1", [](MedMgrMediaO* m) { m->NodeType = MEDMGR_CLASS_WORM_TAPE_MEDIA; });
        setRecord("T2", [](MedMgrMediaO* m) {
            m->ReadOnly = 1;
            snprintf(m->Group, sizeof m->Group, "VAULT");
        });
        labusers::Add("viewer", labusers::kPassword, {"USER_ALLOWED_CLI_TOOLS", "REUSE_MEDIA", "BLANK_MEDIA"},
                      {"OTHER"});
    };
    medialab::Lab lab(layout);
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();
    auto byBarcode = [](int32_t kind, const char* barcode) {
        return
            [kind, barcode] { return request(kind, CLI_MEDIA_TARGET_SPECIFIER_BARCODE_ID, string(barcode)); };
    };
    labgui::Replies r =
        labgui::Play(lab, "admin", hvtest::kAdminPassword,
                     {Cli("blank-worm", byBarcode(8, "B1")), Cli("blank-readonly", byBarcode(8, "T2")),
                      Cli("reuse-worm", byBarcode(12, "B1")),
                      Cli("label-used",
                          [] {
                              return request(10, CLI_MEDIA_TARGET_SPECIFIER_IN_REQUEST,
                                             labelParams("NEW1", nullptr, "B1"));
                          }),
                      Cli("move-used",
                          [] {
                              return request(10, CLI_MEDIA_TARGET_SPECIFIER_IN_REQUEST,
                                             labelParams(nullptr, "Vault", "B1"));
                          })},
                     "1");
    labgui::Replies v =
        labgui::Play(lab, "viewer", labusers::kPassword, {Cli("reuse-other", byBarcode(12, "T2"))}, "viewer");
    r["reuse-other"] = v["reuse-other"];
    const std::string d = dump(r);
    struct Case {
        const char* tag;
        int32_t kind, success;
        const char* text;
    };
    for (const Case& c : {Case{"blank-worm", 8, 0, "Failed to blank media - Read Only media"},
                          Case{"blank-readonly", 8, 0, "Failed to blank media - Read Only media"},
                          Case{"reuse-worm", 12, 0, "Failed to mark for re-use"},
                          Case{"reuse-other", 12, 0, "Failed to mark for re-use"},
                          Case{"label-used", 10, 0, "Unable to label used media"},
                          Case{"move-used", 10, 1, "Sent label request successfully!"}}) {
        ASSERT_EQ(r[c.tag].size(), 1u) << c.tag << "\n" << d;
        EXPECT_EQ(r[c.tag][0].cliKind, c.kind) << c.tag;
        EXPECT_EQ(r[c.tag][0].cliSuccess, c.success) << c.tag << "\n" << d;
        EXPECT_EQ(r[c.tag][0].cliText, c.text) << c.tag << "\n" << d;
    }
    /* each refused for its own reason, before anything was queued */
    const std::string trace = lab.Trace();
    for (const char* reason : {"Media is write protected or WORM", "Media is marked Read Only",
                               "WORM media is never re-used", "User has no access to the media"})
        EXPECT_NE(trace.find(reason), std::string::npos) << reason;

    /* T6 is held by the GUI's open re-use question: a blank is refused until it is answered */
    labgui::Replies held =
        labgui::Play(lab, "admin", hvtest::kAdminPassword,
                     {labgui::Tree("tree"), On("hold", 4, "SLOT  6"), Cli("blank-busy", byBarcode(8, "B6")),
                      labgui::Answer("cancel", labgui::Pressed(8)), Cli("blank-free", byBarcode(8, "B6"))},
                     "held");
    const std::string h = labgui::Dump(held);
    ASSERT_EQ(held["hold"].size(), 1u) << h;
    EXPECT_EQ(held["hold"][0].Text(), "Are you sure you wish to re-use") << h;
    ASSERT_EQ(held["blank-busy"].size(), 1u) << h;
    EXPECT_EQ(held["blank-busy"][0].cliSuccess, 0) << h;
    EXPECT_EQ(held["blank-busy"][0].cliText, "Failed to blank media - media in use") << h;
    ASSERT_EQ(held["blank-free"].size(), 1u) << h;
    EXPECT_EQ(held["blank-free"][0].cliSuccess, 1) << h;
    EXPECT_EQ(held["blank-free"][0].cliText, "Sent blank request successfully!") << h;
    EXPECT_NE(lab.Trace().find("Media is in use"), std::string::npos);
}

TEST(MediaLabCli, ABulkBlankLeavesAnotherGroupsMediaUnlocked) {
    medialab::Layout layout = medialab::Standard();
    layout.media = {{1, "B1", "ABC1"}, {2, "B2", "ABC2"}, {3, "B3", ""}};
    layout.seedMore = [] {
        setRecord("B2", [](MedMgrMediaO* m) { snprintf(m->Group, sizeof m->Group, "VAULT"); });
        labusers::Add("viewer", labusers::kPassword, {"USER_ALLOWED_CLI_TOOLS", "BLANK_MEDIA"}, {"OTHER"});
    };
    medialab::Lab lab(layout);
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();
    setMaster(lab.home);
    labgui::Replies v = labgui::Play(lab, "viewer", labusers::kPassword,
                                     {Cli(
                                         "viewer", [] { return bulkBlank("ABC*", kMaster, -1, true); }, 2)},
                                     "v");
    /* the VAULT medium was not the viewer's to blank: free again, the administrator blanks it */
    labgui::Replies r = labgui::Play(lab, "admin", hvtest::kAdminPassword,
                                     {Cli(
                                         "admin", [] { return bulkBlank("ABC2", kMaster, -1, true); }, 2)},
                                     "a");
    r["viewer"] = v["viewer"];
    const std::string d = dump(r);
    /* ABC1 is the viewer's: its reply is the final one, though ABC2 came later in the list */
    ASSERT_EQ(r["viewer"].size(), 2u) << d << lab.Trace();
    EXPECT_EQ(r["viewer"][1].cliMore, 0) << d;
    EXPECT_EQ(r["viewer"][1].cliText, "Finished blank media successfully") << d;
    ASSERT_EQ(r["admin"].size(), 2u) << d << lab.Trace();
    EXPECT_EQ(r["admin"][1].cliText, "Finished blank media successfully") << d;
    const std::string trace = lab.Trace();
    EXPECT_NE(trace.find("User has no access to blank this media"), std::string::npos);
    size_t first = trace.find("Blank media 'ABC2'");
    ASSERT_NE(first, std::string::npos) << trace;
    EXPECT_EQ(trace.find("Blank media 'ABC2'", first + 1), std::string::npos);
}

} // namespace
