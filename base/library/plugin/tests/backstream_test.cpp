// Backup and restore streams end to end: our data plug-in, under the stand-in job manager,
// writes bytes through a backup stream to the file-backed stand-in drive across segments and
// pieces of media, and reads extents back through a restore stream. dd, cmp, sha256sum and
// openssl judge what comes back; the drive's and the job manager's notes show the exchange.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/datachannel.h"
#include "fakedevmgr.h"
#include "fakejobmgr.h"
#include "plgtest.h"
#include "plugin/backstream.h"
#include "plugin/reststream.h"
#include "logread.h"
#include "streamtest.h"

namespace {

using streamtest::randomFile;
using streamtest::sameFiles;

std::string sha256(const std::string& path) {
    return hvtest::RunProgram("/usr/bin/sha256sum", {path}).out.substr(0, 64);
}

/* The bytes dd cuts from the source for each "FIRST LAST" line of the list, one after another. */
void ddExtents(const std::string& source, const std::string& list, const std::string& out) {
    std::string script =
        "while read a b; do dd if='" + source +
        "' iflag=skip_bytes,count_bytes skip=$a count=$((b - a + 1)) bs=1M status=none; done < '" + list +
        "' > '" + out + "'";
    ASSERT_EQ(hvtest::RunProgram("/bin/sh", {"-c", script}).status, 0);
}

class Streams : public streamtest::StreamFixture {};

/* Extents of a source of the size: random places, lengths up to maxLength, in random order. */
std::string extentList(const std::string& path, int64_t size, int count, int64_t maxLength, uint32_t seed) {
    std::mt19937_64 random(seed);
    std::string text;
    for (int i = 0; i < count; i++) {
        int64_t length = 1 + int64_t(random() % uint64_t(maxLength));
        int64_t first = int64_t(random() % uint64_t(size - length + 1));
        text += std::to_string(first) + " " + std::to_string(first + length - 1) + "\n";
    }
    hvtest::WriteFile(path, text);
    return path;
}

class BigRun : public Streams, public ::testing::WithParamInterface<int32_t> {};

// 512 MiB in pieces of random size onto media of 200 MiB takes three pieces of media; a
// thousand random extents come back as dd cuts them, and the whole stream as sha256sum sees
// the source. Shared memory meets the end of media by the drive's warning (cut inside a
// block), the socket by the space the drive reported.
TEST_P(BigRun, HalfAGigabyteAcrossThreePiecesOfMediaComesBackExtentByExtent) {
    const int64_t size = int64_t(512) << 20;
    const std::string source = home().file("source.bin");
    randomFile(source, size, 512);
    hvtest::FakeDevMgrScript dev = drive(GetParam(), 65536, int64_t(200) << 20);
    if (GetParam() == DATA_CHANNEL_SHMEM)
        dev.earlyWarning = (int64_t(1) << 20) + 12345;
    const std::string list = extentList(home().file("extents.txt"), size, 1000, 64 << 10, 7);
    run(dev, {"backup", "send " + source + " 99 200000", "close", "restore",
              "extents " + list + " " + home().file("extents.out"),
              "extent 0 " + std::to_string(size - 1) + " " + home().file("whole.out"), "restoreclose"});
    EXPECT_EQ(plugin("send "), std::vector<std::string>{"send 1 " + std::to_string(size)});
    EXPECT_EQ(plugin("extents "), std::vector<std::string>{"extents 1 1000"});
    std::vector<std::string> continued;
    for (const std::string& c : jobNoted("continuation "))
        if (c.size() > 2 && c.substr(c.size() - 2) == " 1")
            continued.push_back(c);
    EXPECT_EQ(continued, (std::vector<std::string>{"continuation 2 1", "continuation 3 1"}));
    EXPECT_TRUE(devNoted("overrun").empty());
    const std::string expected = home().file("extents.dd");
    ddExtents(source, list, expected);
    EXPECT_TRUE(sameFiles(home().file("extents.out"), expected));
    EXPECT_EQ(sha256(home().file("whole.out")), sha256(source));
}

INSTANTIATE_TEST_SUITE_P(Channels, BigRun, ::testing::Values(DATA_CHANNEL_SHMEM, DATA_CHANNEL_TCP),
                         [](const auto& info) { return info.param == DATA_CHANNEL_SHMEM ? "shm" : "tcp"; });

// The drive's mark falls in the middle of block 11 and it takes three more blocks before it
// warns: three and a half blocks never reached the media. They are read back from the
// channel's sections and go first onto the new media: three full blocks, then the half block
// that the next writes fill; the restore is byte-identical.
TEST_F(Streams, AWarningThreeAndAHalfBlocksBehindIsReplayedOnTheNextMedia) {
    const int32_t block = 4096;
    /* room enough that the space the drive reports never runs out before its warning */
    hvtest::FakeDevMgrScript dev = drive(DATA_CHANNEL_SHMEM, block, block * 21 / 2 + 8 * block);
    dev.earlyWarning = 8 * block;
    dev.warnHold = 3;
    dev.sections = 6; /* the two blocks before the mark, the split one and three more fill them */
    dev.holdBack = 2;
    dev.noteBlocks = true;
    const std::string source = home().file("source.bin");
    randomFile(source, 30 * block + 100, 35);
    run(dev,
        {"backup", "send " + source + " 3 1000", "close", "restore",
         "extent 0 " + std::to_string(30 * block + 99) + " " + home().file("whole.out"), "restoreclose"});
    ASSERT_FALSE(devNoted("warn ").empty());
    EXPECT_EQ(devNoted("warn ")[0], "warn " + std::to_string(block * 21 / 2));
    EXPECT_TRUE(traced("Have 14336 bytes of unwritten data"));
    // the new media is asked for from the first byte the old one lacks, with room for four
    // times what is to be sent again
    std::vector<std::string> media = jobNoted("media ");
    ASSERT_GE(media.size(), 2u);
    EXPECT_EQ(media[1], "media 43008 0 57344 1");
    EXPECT_TRUE(sameFiles(home().file("whole.out"), source));
    std::vector<hvtest::FakeSegment> catalog = hvtest::ReadFakeCatalog(media_);
    ASSERT_GE(catalog.size(), 2u); /* the second piece of media fills up the same way */
    EXPECT_EQ(catalog[0].length, 43008);
    EXPECT_EQ(catalog[1].start, 43008);
    EXPECT_EQ(catalog[1].media, 2);
    // the second connection's first blocks: three full ones sent again, then the fourth
    // (half read back, half new) full as well
    std::vector<std::string> notes = hvtest::LinesStartingWith(devNotes_, "");
    size_t second = 0;
    for (size_t i = 0, offered = 0; i < notes.size(); i++)
        if (notes[i] == "offered 1" && ++offered == 2)
            second = i;
    ASSERT_GT(second, 0u);
    ASSERT_GT(notes.size(), second + 4);
    for (size_t i = 1; i <= 4; i++)
        EXPECT_EQ(notes[second + i], "block 0 4096") << i;
}

// A warning for exactly what was sent leaves nothing to replay: the request just ends, the
// warning is answered, and one piece of media holds everything.
TEST_F(Streams, AWarningAtThePositionEndsTheRequestWithoutReplay) {
    const int32_t block = 4096;
    hvtest::FakeDevMgrScript dev = drive(DATA_CHANNEL_SHMEM, block, 14 * block);
    dev.earlyWarning = 4 * block;
    const std::string source = home().file("source.bin");
    randomFile(source, 10 * block, 10);
    run(dev, {"backup", "send " + source + " 5 3000", "close", "restore",
              "extent 0 " + std::to_string(10 * block - 1) + " " + home().file("whole.out"), "restoreclose"});
    EXPECT_EQ(devNoted("warn "), std::vector<std::string>{"warn " + std::to_string(10 * block)});
    EXPECT_TRUE(traced("Have no pending data so just end request"));
    EXPECT_FALSE(traced("bytes of unwritten data"));
    EXPECT_EQ(devNoted("eom reply").size(), 1u);
    EXPECT_TRUE(jobNoted("continuation ").empty());
    EXPECT_TRUE(sameFiles(home().file("whole.out"), source));
}

// Segments on request: a second end of segment in a row sends nothing; a truncate sends the
// reset block and tells the job manager, and writing goes on from the new position; close
// sends the end of the request.
TEST_F(Streams, SegmentEndsTruncateAndCloseAsTheDriveSeesThem) {
    const int32_t block = 4096;
    hvtest::FakeDevMgrScript dev = drive(DATA_CHANNEL_TCP, block, int64_t(64) << 20);
    dev.noteBlocks = true;
    const std::string first = home().file("first.bin"), second = home().file("second.bin");
    randomFile(first, 5 * block + 10, 1);
    randomFile(second, 3 * block + 7, 2);
    run(dev, {"backup", "send " + first + " 1 700", "endsegment", "endsegment", "position", "truncate 8000",
              "position", "send " + second + " 2 900", "close", "restore",
              "extent 0 " + std::to_string(8000 + 3 * block + 6) + " " + home().file("whole.out"),
              "restoreclose"});
    EXPECT_EQ(plugin("endsegment "), (std::vector<std::string>{"endsegment 1", "endsegment 1"}));
    EXPECT_TRUE(traced("Already at the end of a segment/BOB"));
    EXPECT_EQ(plugin("truncate "), std::vector<std::string>{"truncate 1"});
    EXPECT_EQ(plugin("position "),
              (std::vector<std::string>{"position 1 " + std::to_string(5 * block + 10), "position 1 8000"}));
    EXPECT_EQ(jobNoted("truncate "), std::vector<std::string>{"truncate 8000"});
    EXPECT_EQ(devNoted("reset "), std::vector<std::string>{"reset 8000"});
    EXPECT_EQ(devNoted("segment "),
              (std::vector<std::string>{"segment 0 " + std::to_string(5 * block + 10),
                                        "segment 8000 " + std::to_string(3 * block + 7)}));
    // the end of the request goes out last, before the close
    std::vector<std::string> notes = hvtest::LinesStartingWith(devNotes_, "");
    auto close = std::find(notes.begin(), notes.end(), "close");
    ASSERT_NE(close, notes.end());
    ASSERT_NE(close, notes.begin());
    EXPECT_EQ(*(close - 1), "block 3 0");
    // what the restore reads is the first part up to 8000 and the second after it
    const std::string expected = hvtest::ReadFile(first).substr(0, 8000) + hvtest::ReadFile(second);
    EXPECT_TRUE(hvtest::ReadFile(home().file("whole.out")) == expected);
}

// Writing in place through BackupStreamGetSpace gives the same stream as copying.
TEST_F(Streams, InPlaceWritesMakeTheSameStream) {
    hvtest::FakeDevMgrScript dev = drive(DATA_CHANNEL_SHMEM, 8192, int64_t(64) << 20);
    const std::string source = home().file("source.bin");
    randomFile(source, 300000, 4);
    run(dev,
        {"backup", "inplace " + source, "close", "restore", "extent 0 299999 " + home().file("whole.out"),
         "extent 100 199 " + home().file("part.out"), "restoreclose"});
    EXPECT_TRUE(sameFiles(home().file("whole.out"), source));
    EXPECT_TRUE(hvtest::ReadFile(home().file("part.out")) == hvtest::ReadFile(source).substr(100, 100));
    EXPECT_EQ(devNoted("position 100 100 set").size(), 1u) << "the device is positioned at the extent";
}

// A device manager that dies in the middle of a backup makes the next write fail.
TEST_F(Streams, ADeviceManagerKilledMidStreamFailsTheNextWrite) {
    hvtest::FakeDevMgrScript dev = drive(DATA_CHANNEL_SHMEM, 4096, int64_t(1) << 30);
    dev.noteBlocks = true;
    const std::string source = home().file("source.bin");
    randomFile(source, int64_t(64) << 20, 3);
    run(dev, {"backup", "send " + source + " 4 60000", "send " + source + " 4 60000", "close"}, {},
        [&](int devChild) {
            ASSERT_TRUE(
                hvtest::WaitFor([&] { return devNoted("block ").size() >= 20; }, std::chrono::seconds(120)));
            kill(devChild, SIGKILL);
        });
    std::vector<std::string> sends = plugin("send ");
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].substr(0, 7), "send 0 ");
    EXPECT_EQ(sends[1].substr(0, 7), "send 0 ");
}

// A stream that is down still answers the drive's warning.
TEST_F(Streams, AWarningToAStreamThatIsDownIsAnswered) {
    hvtest::FakeDevMgrScript dev = drive(DATA_CHANNEL_SHMEM, 4096, 100); /* less than a block */
    dev.sends.push_back({0, DEVMGR_EOM_WARNING_REQUEST_MSG, [] {
                             struct Warning {
                                 int64_t position;
                                 void* object;
                                 int32_t value;
                             }* w = nullptr;
                             ObjCreate(&w, Warning, DEVMGR_EOM_WARNING_REQUEST_MAGIC,
                                       DEVMGR_EOM_WARNING_REQUEST_FORMAT, MemGetDefaultPoolId());
                             return static_cast<void*>(w);
                         }});
    const std::string source = home().file("source.bin");
    randomFile(source, 10000, 5);
    run(dev, {"backup", "send " + source + " 1 5000", "restore", "close"});
    EXPECT_EQ(plugin("send ").at(0).substr(0, 7), "send 0 ");
    EXPECT_TRUE(traced("Insufficient (or no) space on channel"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return !devNoted("eom reply").empty(); }));
}

// The NDMP path as the streams see it: a stop takes Position from the segment's start and the
// bytes written there; an end-of-window request for a position beyond the window's extent is
// answered false and asks for no media.
TEST_F(Streams, NdmpStopAndAWindowRequestBeyondTheExtent) {
    hvtest::FakeDevMgrScript dev = drive(DATA_CHANNEL_TCP, 4096, int64_t(1) << 20);
    dev.replies.push_back({DEVMGR_NDMP_TRANSFER_STOP_REQUEST_MSG, DEVMGR_NDMP_TRANSFER_STOP_REPLY_MSG, [] {
                               DevMgrNdmpTransferResultsO* r = nullptr;
                               ObjCreate(&r, DevMgrNdmpTransferResultsO, DEVMGR_NDMP_TRANSFER_RESULTS_MAGIC,
                                         DEVMGR_NDMP_TRANSFER_RESULTS_FORMAT, MemGetDefaultPoolId());
                               r->written = 1000;
                               r->freeSpace = 5000;
                               r->startOfSegment = 7000;
                               r->position = 3;
                               r->blockSize = 4096;
                               r->success = 1;
                               return static_cast<void*>(r);
                           }});
    dev.sends.push_back({-1, DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_MSG, [] {
                             DevMgrNdmpTransferEndOfWindowRequestO* w = nullptr;
                             ObjCreate(&w, DevMgrNdmpTransferEndOfWindowRequestO,
                                       DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REQUEST_MAGIC,
                                       DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REQUEST_FORMAT,
                                       MemGetDefaultPoolId());
                             w->position = 999999;
                             return static_cast<void*>(w);
                         }});
    const std::string source = home().file("source.bin");
    randomFile(source, 10000, 9);
    run(dev, {"backup", "send " + source + " 1 3000", "flush", "ndmpstop", "close", "restore",
              "ndmpwindow 100 50", "windowstop", "restoreclose"});
    EXPECT_EQ(plugin("ndmpstop "), std::vector<std::string>{"ndmpstop 1 8000"});
    EXPECT_EQ(plugin("ndmpwindow "), std::vector<std::string>{"ndmpwindow 1"});
    EXPECT_EQ(plugin("windowstop "), std::vector<std::string>{"windowstop 1"});
    EXPECT_EQ(devNoted("ndmp 100 50 ndmphost 3 set").size(), 1u);
    EXPECT_EQ(devNoted("window reply "), std::vector<std::string>{"window reply 0"});
    EXPECT_TRUE(traced("Request for data outside NDMP extent, No Media"));
    std::vector<std::string> reads;
    for (const std::string& m : jobNoted("media "))
        if (m.size() > 2 && m.substr(m.size() - 2) == " 0")
            reads.push_back(m);
    EXPECT_EQ(reads, std::vector<std::string>{"media 100 149 0 0"}) << "only the window's own media request";
}

/* NDMP transfer results as the drive reports them. */
std::function<void*()> transferResults(int64_t startOfSegment, int64_t written, int32_t success = 1) {
    return [=] {
        DevMgrNdmpTransferResultsO* r = nullptr;
        ObjCreate(&r, DevMgrNdmpTransferResultsO, DEVMGR_NDMP_TRANSFER_RESULTS_MAGIC,
                  DEVMGR_NDMP_TRANSFER_RESULTS_FORMAT, MemGetDefaultPoolId());
        r->startOfSegment = startOfSegment;
        r->written = written;
        r->freeSpace = 0;
        r->position = 1;
        r->blockSize = 4096;
        r->success = success;
        return static_cast<void*>(r);
    };
}

std::function<void*()> boolean(int32_t value) {
    return [=] { return static_cast<void*>(ObjBooleanNew(value)); };
}

/* The notes that begin with one of the prefixes, in the order they came. */
std::vector<std::string> notedInOrder(const std::string& file, const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const std::string& line : hvtest::LinesStartingWith(file, ""))
        for (const std::string& p : prefixes)
            if (line.rfind(p, 0) == 0) {
                out.push_back(line);
                break;
            }
    return out;
}

// Over an NDMP channel the transfer starts only once the drive has seen the start mark go by
// on the mover and said yes (2404): the start request follows the go-ahead, and a "no" fails
// the start and takes the stream down without asking the drive.
TEST_F(Streams, NdmpTransferStartWaitsForTheDrivesGoAhead) {
    struct Case {
        const char* what;
        int32_t enabled;
        std::string started;
        std::vector<std::string> order;
    } cases[] = {
        {"enabled", 1, "ndmpstart 1 1", {"eod 0 6", "sent 2404", "ndmp 0 0 ndmphost 3 set"}},
        {"refused", 0, "ndmpstart 0 0", {"eod 0 6", "sent 2404"}},
    };
    for (const Case& c : cases) {
        hvtest::WriteFile(home().file("dataplugin/notes"), "");
        hvtest::WriteFile(devNotes_, "");
        hvtest::FakeDevMgrScript dev = drive(DATA_CHANNEL_NDMP, 4096, int64_t(1) << 20);
        dev.sends.push_back({-2, DEVMGR_NDMP_TRANSFER_ENABLED_MSG, boolean(c.enabled)});
        run(dev, {"backup", "ndmpstart", "close"});
        EXPECT_EQ(plugin("ndmpstart "), std::vector<std::string>{c.started}) << c.what;
        EXPECT_EQ(notedInOrder(devNotes_, {"eod 0 6", "sent ", "ndmp "}), c.order) << c.what;
        EXPECT_FALSE(devNoted("mover request ").empty()) << c.what;
        EXPECT_EQ(traced("Failed to start NDMP data transfer"), c.enabled == 0) << c.what;
    }
}

// The media fills while the NDMP server sends: the drive reports 7000 of the 12288 bytes sent
// (10000 bytes padded to whole blocks) as written (2591). The stream tells the drive to carry
// on onto new media (2409, type 1) at its Position, asks the job manager for media from the
// first byte the old one lacks, since the bytes in transit go again, and a later stop takes
// Position from the drive.
TEST_F(Streams, NdmpMediaFullDuringATransferAsksForMediaFromWhatWasWritten) {
    hvtest::FakeDevMgrScript dev = drive(DATA_CHANNEL_NDMP, 4096, int64_t(1) << 20);
    dev.sends.push_back({-2, DEVMGR_NDMP_TRANSFER_ENABLED_MSG, boolean(1)});
    dev.sends.push_back({-1, DEVMGR_SEGMENT_ENDED_MSG, transferResults(0, 7000)});
    dev.replies.push_back(
        {DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_MSG, DEVMGR_NDMP_TRANSFER_CONTINUE_REPLY_MSG, nullptr});
    dev.replies.push_back({DEVMGR_NDMP_TRANSFER_STOP_REQUEST_MSG, DEVMGR_NDMP_TRANSFER_STOP_REPLY_MSG,
                           transferResults(7000, 3500)});
    const std::string source = home().file("source.bin");
    randomFile(source, 10000, 11);
    run(dev, {"backup", "send " + source + " 1 3000", "ndmpstart", "ndmpstop", "close"});
    EXPECT_EQ(plugin("send "), std::vector<std::string>{"send 1 10000"});
    EXPECT_EQ(plugin("ndmpstart "), std::vector<std::string>{"ndmpstart 1 1"});
    EXPECT_EQ(devNoted("mover 12288").size(), 1u) << "the data went to the mover raw, in whole blocks";
    EXPECT_EQ(devNoted("continue "), std::vector<std::string>{"continue 12288 1"});
    std::vector<std::string> writes;
    for (const std::string& m : jobNoted("media "))
        if (m.size() > 2 && m.substr(m.size() - 2) == " 1")
            writes.push_back(m);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].substr(0, 11), "media 7000 ") << "InTransit is taken off the request";
    EXPECT_TRUE(traced("Sending FORCE RESCHEDULE flag with request"));
    EXPECT_EQ(plugin("ndmpstop "), std::vector<std::string>{"ndmpstop 1 10500"});
}

// A restore window over an NDMP channel: a seek places the device at the position asked for;
// an abort or a reset is passed to the drive and leaves the stream down, so that a later seek
// fails without reaching the drive.
TEST_F(Streams, NdmpRestoreSeekThenAbortOrResetLeavesTheStreamDown) {
    struct Case {
        const char* op;
        int32_t request;
        int32_t reply;
    } cases[] = {
        {"windowabort", DEVMGR_NDMP_TRANSFER_ABORT_REQUEST_MSG, DEVMGR_NDMP_TRANSFER_ABORT_REPLY_MSG},
        {"windowreset", DEVMGR_NDMP_TRANSFER_RESET_REQUEST_MSG, DEVMGR_NDMP_TRANSFER_RESET_REPLY_MSG},
    };
    for (const Case& c : cases) {
        hvtest::WriteFile(home().file("dataplugin/notes"), "");
        hvtest::WriteFile(devNotes_, "");
        hvtest::WriteFile(media_ + "/catalog", "0 10000 segment-1 1 0\n"); /* the mover's media */
        randomFile(media_ + "/segment-1", 10000, 12);
        hvtest::FakeDevMgrScript dev = drive(DATA_CHANNEL_NDMP, 4096, int64_t(1) << 20);
        dev.replies.push_back({c.request, c.reply, nullptr});
        const std::string source = home().file("source.bin");
        randomFile(source, 10000, 12);
        run(dev, {"backup", "send " + source + " 1 3000", "close", "restore", "ndmpwindow 100 50",
                  "ndmpseek 120 30", c.op, "ndmpseek 0 10", "restoreclose"});
        EXPECT_EQ(plugin("ndmpwindow "), std::vector<std::string>{"ndmpwindow 1"}) << c.op;
        EXPECT_EQ(plugin("ndmpseek "), (std::vector<std::string>{"ndmpseek 1", "ndmpseek 0"})) << c.op;
        EXPECT_EQ(plugin(std::string(c.op) + " "), std::vector<std::string>{std::string(c.op) + " 0"});
        EXPECT_EQ(devNoted("position "), std::vector<std::string>{"position 120 30 set"}) << c.op;
        EXPECT_EQ(devNoted("request " + std::to_string(c.request)).size(), 1u) << c.op;
    }
}

class Encrypted : public Streams {
protected:
    void SetUp() override {
        Streams::SetUp();
        hvtest::WriteFile(home().file("config/encryption.cfg"),
                          "[Client]\nIs Secure=TRUE\nKey String=" + std::string(kPhrase) + "\n");
        chmod(home().file("config/encryption.cfg").c_str(), 0600);
    }
    static constexpr const char* kPhrase = "Correct horse battery";

    std::string keyHex() const {
        const std::string phrase = home().file("phrase.txt");
        hvtest::WriteFile(phrase, kPhrase);
        return hvtest::RunProgram("/usr/bin/openssl", {"md5", "-r", phrase}).out.substr(0, 32);
    }

    std::vector<hvtest::LoggedRecord> logged(int32_t id) const {
        std::vector<hvtest::LoggedRecord> out;
        for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(records_))
            if (r.logId == id)
                out.push_back(r);
        return out;
    }
};

// An encrypted run across a change of media: a data block cut from a segment file deciphers
// under openssl to the source at its position; an extent from 13 is positioned at 8 with its
// 5 leading bytes dropped; the whole restore is byte-identical.
TEST_F(Encrypted, BlocksOnTheMediaAreCast128UnderTheDigestOfThePhrase) {
    const int32_t block = 4096;
    hvtest::FakeDevMgrScript dev = drive(DATA_CHANNEL_SHMEM, block, 12 * block);
    dev.earlyWarning = 2 * block; /* the mark on a block boundary */
    dev.warnHold = 2;
    const std::string source = home().file("source.bin");
    const int64_t size = 25 * block + 333;
    randomFile(source, size, 77);
    hvtest::FakeJobMgrScript job;
    job.recordPhrase = kPhrase;
    run(dev,
        {"backup", "send " + source + " 6 2500", "close", "restore",
         "extent 13 113 " + home().file("part.out"),
         "extent 0 " + std::to_string(size - 1) + " " + home().file("whole.out"), "restoreclose"},
        job);
    EXPECT_EQ(plugin("restore "), std::vector<std::string>{"restore 1"});
    EXPECT_FALSE(jobNoted("continuation 2 1").empty()) << "the run crosses a change of media";
    std::vector<hvtest::FakeSegment> catalog = hvtest::ReadFakeCatalog(media_);
    ASSERT_GE(catalog.size(), 2u);
    // block 3 of the first segment, cut with dd and deciphered by openssl
    const std::string cut = home().file("cut.bin"), plain = home().file("plain.bin");
    ASSERT_EQ(hvtest::RunProgram("/bin/sh", {"-c", "dd if='" + media_ + "/" + catalog[0].file + "' of='" +
                                                       cut + "' bs=4096 skip=3 count=1 status=none"})
                  .status,
              0);
    hvtest::RunResult openssl = hvtest::RunProgram(
        "/usr/bin/openssl", {"enc", "-d", "-cast5-ecb", "-nopad", "-K", keyHex(), "-provider", "legacy",
                             "-provider", "default", "-in", cut, "-out", plain});
    ASSERT_EQ(openssl.status, 0) << openssl.err;
    EXPECT_TRUE(hvtest::ReadFile(plain) == hvtest::ReadFile(source).substr(3 * block, block));
    EXPECT_TRUE(hvtest::ReadFile(cut) != hvtest::ReadFile(plain));
    EXPECT_EQ(devNoted("position 8 112 set").size(), 1u);
    EXPECT_TRUE(hvtest::ReadFile(home().file("part.out")) == hvtest::ReadFile(source).substr(13, 101));
    EXPECT_TRUE(sameFiles(home().file("whole.out"), source));
}

// A restore under another pass phrase logs 100110 and makes no stream; a backup record that
// cannot be fetched fails the restore (log 100114) instead of handing out ciphertext.
TEST_F(Encrypted, ARestoreThatCannotDecipherMakesNoStream) {
    struct Case {
        const char* what;
        std::string phrase;
        bool noRecord;
        int32_t logId;
    } cases[] = {
        {"another pass phrase", "Correct horse batterz", false, 100110},
        {"no backup record", kPhrase, true, 100114},
    };
    for (const Case& c : cases) {
        hvtest::FakeDevMgrScript dev = drive(DATA_CHANNEL_TCP, 4096, int64_t(1) << 20);
        const std::string source = home().file("source.bin");
        randomFile(source, 5000, 1);
        hvtest::WriteFile(home().file("dataplugin/notes"), "");
        hvtest::WriteFile(devNotes_, "");
        hvtest::FakeJobMgrScript job;
        job.recordPhrase = c.phrase;
        job.noRecord = c.noRecord;
        run(dev,
            {"backup", "send " + source + " 1 1000", "close", "restore", "extent 0 99 " + home().file("x")},
            job);
        EXPECT_EQ(plugin("restore "), std::vector<std::string>{"restore 0"}) << c.what;
        EXPECT_EQ(plugin("extent "), std::vector<std::string>{"extent 0"}) << c.what;
        EXPECT_TRUE(hvtest::WaitFor([&] { return !logged(c.logId).empty(); })) << c.what;
    }
}

} // namespace
