// Bulk blank and bulk label through the running media manager, the real auditor and the GUI
// script client on the media lab, with both time-outs at 2 s: a user without BLANK_MEDIA is refused;
// the screen lists the two labelled media and neither the blank nor the cleaning ones; an
// answer after the time-out gets "Bulk Blank Request Timed out" and the media are free again;
// a wrong password leaves the screen open, "blank" with the master password queues both and
// the batches blank them, after which nothing is left to blank; no trace or log record holds a
// password. Then a bulk label by the user text "T" and seed 007 over the four blank media with
// barcodes, whose labels the batches write (read back from the label blocks by python3), and a
// bulk label answered after its time-out.
#include <gtest/gtest.h>

#include <fstream>

#include "core/security.h"
#include "labgui.h"
#include "logread.h"
#include "medmethod.h"

namespace {

using namespace std::chrono_literals;
using labgui::Answer;
using labgui::On;

constexpr char kMaster[] = "Lab-Master-5";
constexpr char kWrong[] = "Not-The-Master-3";

/* setMaster - the domain's master password in its stored form in security.cfg */
void setMaster(const std::string& home) {
    char* stored = nullptr;
    ASSERT_EQ(SecurityEncryptPassword(&stored, kMaster, kMaster), 1);
    const std::string path = home + "/config/security.cfg";
    std::string text = hvtest::ReadFile(path);
    const std::string line = std::string("Master=") + stored + "\n";
    MemFree(&stored);
    const size_t at = text.find("[Passwords]\n");
    if (at == std::string::npos)
        text += "\n[Passwords]\n" + line;
    else
        text.insert(at + 12, line);
    hvtest::WriteFile(path, text);
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::vector<std::string> listed(const labgui::Reply& r) {
    std::vector<std::string> out;
    for (const labgui::Item& i : r.items)
        if (i.type == PLG_ITEM_LIST_ITEM)
            out.push_back(i.value);
    return out;
}

/* afterTimeout - the step's cue written once the media manager has timed the screen out */
std::function<void(const std::string&)> afterTimeout(medialab::Lab& lab, size_t before) {
    return [&lab, before](const std::string& notes) {
        EXPECT_TRUE(
            hvtest::WaitFor([&] { return count(lab.Trace(), "Bulk request timed out") > before; }, 60s));
        hvtest::AppendLine(notes, "go");
    };
}

labgui::Typed blankAnswer(const std::string& password) {
    labgui::Typed t;
    t.answer.pressed = MEDMETHOD_TAG_OK;
    t.answer.texts = {{25, "blank"}};
    t.passwords = {{36, password}};
    return t;
}

/* labelIn - the logical id of the label block in the medium file, as python3 reads it */
std::string labelIn(const std::string& file) {
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read(1<<20)\n"
        "i=d.find(struct.pack('<I',0xC93513B2))\n"
        "print(struct.unpack_from('<Ii128s',d,i)[2].split(b'\\0')[0].decode() if i>=0 else '')\n";
    hvtest::RunResult r = hvtest::RunProgram("/usr/bin/python3", {"-c", script, file});
    return r.status == 0 ? r.out.substr(0, r.out.find('\n')) : "(python3 failed)";
}

TEST(MediaLabBulk, BlankAndLabelManyMedia) {
    medialab::Layout layout = medialab::Standard();
    layout.logDaemon = true;
    medialab::Lab lab(layout);
    {
        std::ofstream cfg(lab.home + "/config/mediamgr.cfg", std::ios::app);
        cfg << "\n[Default]\nBulk Blank Timeout=2\nBulk Label Timeout=2\n";
    }
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();
    setMaster(lab.home);

    labgui::Replies ops =
        labgui::Play(lab, "ops", hvtest::kOpsPassword, {labgui::Tree("tree"), On("bulk", 100, "LIB")}, "ops");
    ASSERT_EQ(ops["bulk"].size(), 1u) << labgui::Dump(ops);
    EXPECT_EQ(ops["bulk"][0].title, "Bulk Blank Media");
    EXPECT_EQ(ops["bulk"][0].Text(), "Permission denied");

    // the screen waits 2 s: the late answer is told so, and the media are free again
    labgui::Step late = Answer("late", blankAnswer(kMaster), 2);
    late.cue = "go";
    labgui::Replies r = labgui::Play(lab, "admin", hvtest::kAdminPassword,
                                     {labgui::Tree("tree"), On("bulk", 100, "LIB"), late}, "1",
                                     afterTimeout(lab, count(lab.Trace(), "Bulk request timed out")));
    std::string d = labgui::Dump(r);
    ASSERT_EQ(r["bulk"].size(), 1u) << d;
    EXPECT_EQ(r["bulk"][0].type, PLUGIN_DISPLAY_SCREEN_MSG) << d;
    EXPECT_EQ(r["bulk"][0].title, "Bulk Blank Media") << d;
    std::vector<std::string> shown = listed(r["bulk"][0]);
    ASSERT_EQ(shown.size(), 2u) << d;
    EXPECT_NE(shown[0].find(": T1 (B1)"), std::string::npos) << d;
    EXPECT_NE(shown[1].find(": T2"), std::string::npos) << d;
    ASSERT_EQ(r["late"].size(), 2u) << d;
    EXPECT_EQ(r["late"][1].Text(), "Bulk Blank Request Timed out") << d;

    // a wrong password keeps the screen; "blank" with the master password queues both
    r = labgui::Play(lab, "admin", hvtest::kAdminPassword,
                     {labgui::Tree("tree"), On("bulk", 100, "LIB"), Answer("wrong", blankAnswer(kWrong)),
                      Answer("ok", blankAnswer(kMaster))},
                     "2");
    d = labgui::Dump(r);
    ASSERT_EQ(r["bulk"].size(), 1u) << d;
    EXPECT_EQ(listed(r["bulk"][0]).size(), 2u) << d;
    ASSERT_EQ(r["wrong"].size(), 1u) << d;
    EXPECT_EQ(r["wrong"][0].type, PLUGIN_UPDATE_SCREEN_MSG) << d;
    ASSERT_EQ(r["ok"].size(), 1u) << d;
    EXPECT_EQ(r["ok"][0].type, PLUGIN_CLOSE_SCREEN_MSG) << d;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return count(hvtest::TraceTextIn(lab.home, "hvavp"), "Will raise event 'Media Blanked'") >= 2;
        },
        180s))
        << lab.Trace();

    r = labgui::Play(lab, "admin", hvtest::kAdminPassword, {labgui::Tree("tree"), On("none", 100, "LIB")},
                     "3");
    ASSERT_EQ(r["none"].size(), 1u) << labgui::Dump(r);
    EXPECT_EQ(r["none"][0].Text(), "Failed to locate Media suitable for blanking") << labgui::Dump(r);
    EXPECT_TRUE(hvtest::WaitForLoggedId(lab.home, 100706, "be blanked"));
    for (const hvtest::LoggedRecord& rec : hvtest::ReadLoggedRecords(lab.home)) {
        EXPECT_EQ(rec.text.find(kMaster), std::string::npos) << rec.text;
        EXPECT_EQ(rec.text.find(kWrong), std::string::npos) << rec.text;
    }
    for (const char* program : {"hvmedmgr", "hvavp", "hvlogdaemon"}) {
        const std::string traces = hvtest::TraceTextIn(lab.home, program);
        EXPECT_EQ(traces.find(kMaster), std::string::npos) << program;
        EXPECT_EQ(traces.find(kWrong), std::string::npos) << program;
    }

    // the four blank media with barcodes, labelled "T 007" ... "T 010" in list order
    labgui::Typed user;
    user.answer.pressed = 32;
    user.radio = 32;
    labgui::Typed ok;
    ok.answer.pressed = MEDMETHOD_TAG_OK;
    ok.radio = 32;
    ok.answer.texts = {{25, "LABEL"}, {26, "T"}, {27, "007"}};
    ok.answer.flags = {{24, true}};
    r = labgui::Play(
        lab, "admin", hvtest::kAdminPassword,
        {labgui::Tree("tree"), On("label", 101, "LIB"), Answer("user", user, 2), Answer("ok", ok)}, "4");
    d = labgui::Dump(r);
    ASSERT_EQ(r["label"].size(), 1u) << d;
    EXPECT_EQ(r["label"][0].title, "Bulk Label Media") << d;
    const std::vector<std::string> blanks = listed(r["label"][0]);
    ASSERT_EQ(blanks.size(), 4u) << d;
    ASSERT_EQ(r["user"].size(), 2u) << d;
    EXPECT_EQ(r["user"][0].type, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG) << d;
    EXPECT_EQ(listed(r["user"][1]), blanks) << d;
    ASSERT_EQ(r["ok"].size(), 1u) << d;
    EXPECT_EQ(r["ok"][0].type, PLUGIN_CLOSE_SCREEN_MSG) << d;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return count(hvtest::TraceTextIn(lab.home, "hvavp"), "Will raise event 'Media Labelled'") >= 4;
        },
        180s))
        << lab.Trace();
    // the media went home after their batches: each slot's file carries its label
    std::map<std::string, std::string> written;
    for (const medialab::Medium& m : layout.media)
        if (!medialab::Cleaning(m))
            for (const std::string& line : lab.Find())
                if (line.size() > m.barcode.size() &&
                    line.compare(line.size() - m.barcode.size() - 1, std::string::npos, "/" + m.barcode) == 0)
                    written[m.barcode] = labelIn(lab.Library() + "/" + line);
    /* the labels go in list order: the n-th listed medium, named by its barcode, gets 007 + n */
    std::map<std::string, std::string> expected;
    for (size_t n = 0; n < blanks.size(); ++n) {
        const size_t open = blanks[n].rfind('('), close = blanks[n].rfind(')');
        ASSERT_TRUE(open != std::string::npos && close > open) << blanks[n];
        std::string label = std::to_string(7 + n);
        label = "T " + std::string(label.size() < 3 ? 3 - label.size() : 0, '0') + label;
        expected[blanks[n].substr(open + 1, close - open - 1)] = label;
    }
    EXPECT_EQ(written, expected);

    // the label screen waits 2 s as well
    labgui::Step lateLabel = Answer("late", ok, 2);
    lateLabel.cue = "go";
    r = labgui::Play(lab, "admin", hvtest::kAdminPassword,
                     {labgui::Tree("tree"), On("label", 101, "LIB"), lateLabel}, "5",
                     afterTimeout(lab, count(lab.Trace(), "Bulk request timed out")));
    d = labgui::Dump(r);
    ASSERT_EQ(r["label"].size(), 1u) << d;
    EXPECT_EQ(r["label"][0].type, PLUGIN_DISPLAY_SCREEN_MSG) << d;
    ASSERT_EQ(r["late"].size(), 2u) << d;
    EXPECT_EQ(r["late"][1].Text(), "Bulk Label Request Timed out") << d;
}

} // namespace
