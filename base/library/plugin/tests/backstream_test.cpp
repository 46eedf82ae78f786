// Backup and restore streams end to end: our data plug-in, under the real job manager, writes
// bytes through a backup stream to a disk-file drive of the real media, device and changer
// managers, across segments and pieces of media, and reads extents back through a restore
// stream that the media manager's catalogue places (in the same job, once the backup's index
// and record are stored). dd, cmp, sha256sum, openssl and the python
// walker of the disk media format judge what comes back and what lies on the media.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

using streamtest::Segment;

std::vector<Segment> segmentsOnMedia(const std::vector<std::string>& media) {
    return streamtest::SegmentsOnMedia(media);
}

class Streams : public streamtest::StreamFixture {};

/* The drive warns of the end of each 256 MiB medium 248 MiB before it. */
class BigRun : public Streams {
protected:
    int64_t earlyWarningKiB() const override { return 248 << 10; }
};

// 20 MiB in pieces of random size onto media whose drive warns after 8 MiB takes three pieces
// of media: the drive's own early warning (2444, over the shared memory that the device
// manager offers a local plug-in) ends each, typically while the plug-in has filled every
// section of the channel, so the blocks the drive did not take, the oldest one included, are
// read back from the sections and go first onto the next medium, which the media manager has the library
// move into the drive. Random extents, in random order across the media, come back as dd cuts
// them, and the whole stream as sha256sum sees the source; the walker finds segments on all
// three media that add up to the stream.
TEST_F(BigRun, TwentyMebibytesAcrossThreePiecesOfMediaComeBackExtentByExtent) {
    const int64_t size = int64_t(20) << 20;
    const std::string source = home().file("source.bin");
    randomFile(source, size, 512);
    const std::string list = extentList(home().file("extents.txt"), size, 12, 64 << 10, 7);
    run({"backup", "send " + source + " 99 200000", "close", "storeindex", "restore",
         "extents " + list + " " + home().file("extents.out"),
         "extent 0 " + std::to_string(size - 1) + " " + home().file("whole.out"), "restoreclose"});
    EXPECT_EQ(plugin("send "), std::vector<std::string>{"send 1 " + std::to_string(size)});
    EXPECT_EQ(plugin("extents "), std::vector<std::string>{"extents 1 12"});
    const std::string expected = home().file("extents.dd");
    ddExtents(source, list, expected);
    EXPECT_TRUE(sameFiles(home().file("extents.out"), expected));
    EXPECT_EQ(sha256(home().file("whole.out")), sha256(source));
    std::vector<Segment> segments = segmentsOnMedia(media());
    std::vector<std::string> holding;
    int64_t total = 0;
    for (const Segment& s : segments) {
        total += s.length;
        if (std::find(holding.begin(), holding.end(), s.medium) == holding.end())
            holding.push_back(s.medium);
    }
    EXPECT_EQ(holding.size(), 3u);
    EXPECT_EQ(total, size);
    // the warning came from the drive; whatever the plug-in had sent beyond it was found again
    // (how much that is depends on how far ahead of the drive the plug-in was)
    EXPECT_TRUE(traced("EOM Position "));
    EXPECT_TRUE(traced("bytes of unwritten data") || traced("Have no pending data so just end request"));
    EXPECT_FALSE(traced("Scanned all sections but did not find all the data"));
}

// Segments on request: a second end of segment in a row sends nothing; a truncate goes back to
// the position, writing goes on from there, and the restore reads the first part up to the
// truncate and the second after it. On the medium the segments hold what was kept.
TEST_F(Streams, SegmentEndsTruncateAndClose) {
    const int32_t block = 4096;
    const std::string first = home().file("first.bin"), second = home().file("second.bin");
    randomFile(first, 5 * block + 10, 1);
    randomFile(second, 3 * block + 7, 2);
    run({"backup", "send " + first + " 1 700", "endsegment", "endsegment", "position", "truncate 8000",
         "position", "send " + second + " 2 900", "close", "storeindex", "restore",
         "extent 0 " + std::to_string(8000 + 3 * block + 6) + " " + home().file("whole.out"),
         "restoreclose"});
    EXPECT_EQ(plugin("endsegment "), (std::vector<std::string>{"endsegment 1", "endsegment 1"}));
    EXPECT_TRUE(traced("Already at the end of a segment/BOB"));
    EXPECT_EQ(plugin("truncate "), std::vector<std::string>{"truncate 1"});
    EXPECT_EQ(plugin("position "),
              (std::vector<std::string>{"position 1 " + std::to_string(5 * block + 10), "position 1 8000"}));
    const std::string expected = hvtest::ReadFile(first).substr(0, 8000) + hvtest::ReadFile(second);
    EXPECT_TRUE(hvtest::ReadFile(home().file("whole.out")) == expected);
}

// Writing in place through BackupStreamGetSpace gives the same stream as copying, and an
// extent of it comes back alone.
TEST_F(Streams, InPlaceWritesMakeTheSameStream) {
    const std::string source = home().file("source.bin");
    randomFile(source, 300000, 4);
    run({"backup", "inplace " + source, "close", "storeindex", "restore",
         "extent 0 299999 " + home().file("whole.out"), "extent 100 199 " + home().file("part.out"),
         "restoreclose"});
    EXPECT_TRUE(sameFiles(home().file("whole.out"), source));
    EXPECT_TRUE(hvtest::ReadFile(home().file("part.out")) == hvtest::ReadFile(source).substr(100, 100));
}

// A stream closed in the middle of a block: the drive writes the last block whole, and the
// segment cut from the medium is the stream's bytes followed by zeros only, never the bytes
// an earlier block left in the section.
TEST_F(Streams, TheLastShortBlockIsZeroAfterTheStreamsBytes) {
    const std::string source = home().file("source.bin");
    const int64_t size = 300000 + 123;
    randomFile(source, size, 6);
    run({"backup", "send " + source + " 5 9000", "close"});
    EXPECT_EQ(plugin("send "), std::vector<std::string>{"send 1 " + std::to_string(size)});
    const std::string segment = hvtest::ReadFile(segmentFile(1));
    ASSERT_GT(segment.size(), size_t(size));
    EXPECT_TRUE(segment.compare(0, size_t(size), hvtest::ReadFile(source)) == 0);
    const std::string tail = segment.substr(size_t(size));
    EXPECT_EQ(tail.find_first_not_of('\0'), std::string::npos) << tail.size() << " bytes after the stream's";
}

// A device manager killed by pid in the middle of a backup makes the next write fail.
TEST_F(Streams, ADeviceManagerKilledMidStreamFailsTheNextWrite) {
    const std::string source = home().file("source.bin");
    randomFile(source, int64_t(64) << 20, 3);
    const std::string fifo = home().file("slow.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    /* the plug-in's second send reads the FIFO, which this test feeds only once the first
     * send is done and the device manager is gone: the kill falls between two writes */
    run({"backup", "send " + source + " 4 60000", "send " + fifo + " 4 60000", "send " + source + " 4 60000",
         "close"},
        [&] {
            ASSERT_TRUE(hvtest::WaitFor([&] { return !plugin("send ").empty(); }, std::chrono::seconds(120)));
            std::vector<int> devmgrs = hvtest::DescendantPids(hvtest::BuiltProgram("hvdevmgr"));
            ASSERT_FALSE(devmgrs.empty());
            for (int pid : devmgrs)
                kill(pid, SIGKILL);
            /* the plug-in stops reading once its write to the dead device manager fails, so
             * the rest of these bytes may find no reader: that must end the write, not this
             * process */
            struct sigaction ignore {
            }, before{};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGPIPE, &ignore, &before);
            FILE* f = fopen(fifo.c_str(), "w");
            ASSERT_NE(f, nullptr);
            fputs(std::string(100000, 'x').c_str(), f);
            fclose(f);
            sigaction(SIGPIPE, &before, nullptr);
        });
    std::vector<std::string> sends = plugin("send ");
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(sends[0].substr(0, 7), "send 1 ");
    EXPECT_EQ(sends[2].substr(0, 7), "send 0 ");
}

class Encrypted : public Streams {
protected:
    void SetUp() override {
        Streams::SetUp();
        if (HasFatalFailure())
            return;
        setPhrase(kPhrase);
    }
    /* the client's encryption on, with the phrase typed in (the plug-in library moves it to
     * its secure form at first use) */
    void setPhrase(const std::string& phrase) const {
        hvtest::WriteFile(home().file("config/encryption.cfg"),
                          "[Client]\nIs Secure=TRUE\nKey String=" + phrase + "\n");
        chmod(home().file("config/encryption.cfg").c_str(), 0600);
    }
    static constexpr const char* kPhrase = "Correct horse battery";

    std::string keyHex() const {
        const std::string phrase = home().file("phrase.txt");
        hvtest::WriteFile(phrase, kPhrase);
        return hvtest::RunProgram("/usr/bin/openssl", {"md5", "-r", phrase}).out.substr(0, 32);
    }
};

// An encrypted run: a data block cut from the medium deciphers under openssl (CAST-128 under
// the MD5 digest of the pass phrase) to the source at its position, and differs from it. The
// stored record marks the stream encrypted, so the restore of the same job deciphers: an
// extent from 13 is positioned at 8 (the cipher's unit) with its 5 leading bytes dropped, and
// the whole restore equals the source.
TEST_F(Encrypted, BlocksOnTheMediaAreCast128UnderTheDigestOfThePhrase) {
    const std::string source = home().file("source.bin");
    const int64_t size = int64_t(3) << 20;
    randomFile(source, size, 77);
    run({"backup", "send " + source + " 6 2500", "close", "storeindex", "restore",
         "extent 13 113 " + home().file("part.out"),
         "extent 0 " + std::to_string(size - 1) + " " + home().file("whole.out"), "restoreclose"});
    EXPECT_EQ(plugin("send "), std::vector<std::string>{"send 1 " + std::to_string(size)});
    EXPECT_EQ(plugin("restore "), std::vector<std::string>{"restore 1"});
    std::vector<Segment> segments = segmentsOnMedia(media());
    ASSERT_FALSE(segments.empty());
    const Segment& s = segments[0];
    ASSERT_GE(s.length, 4 * int64_t(s.blockSize));
    // block 3 of the stream, cut with dd and deciphered by openssl
    const std::string cut = home().file("cut.bin"), plain = home().file("plain.bin");
    ASSERT_EQ(hvtest::RunProgram("/bin/sh",
                                 {"-c", "dd if='" + s.medium + "' of='" + cut +
                                            "' iflag=skip_bytes bs=" + std::to_string(s.blockSize) +
                                            " skip=" + std::to_string(s.data + 3 * int64_t(s.blockSize)) +
                                            " count=1 status=none"})
                  .status,
              0);
    hvtest::RunResult openssl = hvtest::RunProgram(
        "/usr/bin/openssl", {"enc", "-d", "-cast5-ecb", "-nopad", "-K", keyHex(), "-provider", "legacy",
                             "-provider", "default", "-in", cut, "-out", plain});
    ASSERT_EQ(openssl.status, 0) << openssl.err;
    EXPECT_TRUE(hvtest::ReadFile(plain) ==
                hvtest::ReadFile(source).substr(3 * size_t(s.blockSize), s.blockSize));
    EXPECT_TRUE(hvtest::ReadFile(cut) != hvtest::ReadFile(plain));
    EXPECT_TRUE(traced("Offset == 8, Decryption Leading == 5"));
    EXPECT_TRUE(hvtest::ReadFile(home().file("part.out")) == hvtest::ReadFile(source).substr(13, 101));
    EXPECT_TRUE(sameFiles(home().file("whole.out"), source));
}

/* An encrypted run onto media whose drive warns of the end of each 256 MiB medium 8 MiB in. */
class EncryptedBigRun : public Encrypted {
protected:
    int64_t earlyWarningKiB() const override { return 248 << 10; }
};

// A stream cut back to 4003 (3 past a multiple of the cipher's 8 bytes) goes on from there: its
// blocks are enciphered from 4003, and the drive's end-of-media warning falls at 3 modulo 8 as
// well, where the next medium's segment starts. The restore reads each segment from its own
// start, so the whole stream, across both boundaries, and an extent from 13 bytes into the new
// segment come back equal under cmp.
TEST_F(EncryptedBigRun, SegmentsStartingOffTheCipherUnitAreReadFromTheirStart) {
    const std::string first = home().file("first.bin"), second = home().file("second.bin");
    randomFile(first, 5000, 8);
    const int64_t cut = 4003, size = int64_t(10) << 20;
    randomFile(second, size, 9);
    const int64_t last = cut + size - 1;
    run({"backup", "send " + first + " 1 700", "truncate " + std::to_string(cut),
         "send " + second + " 2 3000", "close", "storeindex", "restore",
         "extent 0 " + std::to_string(last) + " " + home().file("whole.out"),
         "extent " + std::to_string(cut + 13) + " " + std::to_string(cut + 112) + " " +
             home().file("part.out"),
         "restoreclose"});
    EXPECT_EQ(plugin("truncate "), std::vector<std::string>{"truncate 1"});
    EXPECT_EQ(plugin("extent "), (std::vector<std::string>{"extent 1", "extent 1"}));
    std::smatch warned;
    const std::string all = plgtest::HomeTraces(home());
    ASSERT_TRUE(std::regex_search(all, warned, std::regex("EOM Position ([0-9]+)"))) << "no warning";
    EXPECT_EQ(std::stoll(warned[1]) % 8, 3) << warned[0];
    std::vector<std::string> media;
    for (const Segment& s : segmentsOnMedia(this->media()))
        if (std::find(media.begin(), media.end(), s.medium) == media.end())
            media.push_back(s.medium);
    EXPECT_EQ(media.size(), 2u);
    const std::string expected = home().file("expected.bin");
    hvtest::WriteFile(expected, hvtest::ReadFile(first).substr(0, size_t(cut)) + hvtest::ReadFile(second));
    EXPECT_TRUE(sameFiles(home().file("whole.out"), expected));
    EXPECT_TRUE(hvtest::ReadFile(home().file("part.out")) == hvtest::ReadFile(second).substr(13, 100));
}

// Restore jobs of an encrypted backup, each selecting it as the restore screen does, so that
// the job manager fetches its record from the media manager: under the phrase it was made with
// the stream deciphers and comes back equal; under another phrase the restore logs 100110 and
// makes no stream; for a backup the media database does not hold the record cannot be had and
// the restore fails with 100114 instead of handing the ciphertext out as data.
TEST_F(Encrypted, ARestoreJobDeciphersOnlyUnderThePhraseOfTheRecord) {
    const std::string source = home().file("source.bin");
    const int64_t size = 200000;
    randomFile(source, size, 5);
    run({"backup", "send " + source + " 3 1000", "close", "storeindex"});
    std::vector<std::string> stored = plugin("storeindex ");
    ASSERT_EQ(stored.size(), 1u);
    std::istringstream words(stored[0]);
    std::string op, ok, backupId, streamId;
    words >> op >> ok >> backupId >> streamId;
    ASSERT_EQ(ok, "1") << stored[0];
    ASSERT_EQ(backupId.size(), 40u) << stored[0];
    struct Case {
        const char* what;
        std::string phrase;
        bool knownBackup;
        int32_t logId; /* 0: the restore succeeds */
    } cases[] = {
        {"the phrase of the backup", kPhrase, true, 0},
        {"another pass phrase", "Correct horse batterz", true, 100110},
        {"a backup the media database does not hold", kPhrase, false, 100114},
    };
    auto count = [&](int32_t id) {
        size_t n = 0;
        for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home().path()))
            n += r.logId == id ? 1 : 0;
        return n;
    };
    for (const Case& c : cases) {
        const size_t before = c.logId != 0 ? count(c.logId) : 0;
        setPhrase(c.phrase);
        const std::string out = home().file("restored.out");
        unlink(out.c_str());
        std::string selected = backupId;
        if (!c.knownBackup) /* one hexadecimal digit of the id changed */
            selected[0] = selected[0] == '0' ? '1' : '0';
        restore({"restore " + streamId, "extent 0 " + std::to_string(size - 1) + " " + out, "restoreclose"},
                selected);
        if (c.logId == 0) {
            EXPECT_EQ(plugin("restore "), std::vector<std::string>{"restore 1"}) << c.what;
            EXPECT_TRUE(sameFiles(out, source)) << c.what;
            continue;
        }
        EXPECT_EQ(plugin("restore "), std::vector<std::string>{"restore 0"}) << c.what;
        EXPECT_EQ(plugin("extent "), std::vector<std::string>{"extent 0"}) << c.what;
        EXPECT_TRUE(hvtest::WaitFor([&] { return count(c.logId) > before; })) << c.what;
    }
}

// A restore in the job that made the backup before its record was stored has no record to
// learn the stream's encryption from: log 100114, no stream, nothing handed out.
TEST_F(Encrypted, ARestoreWithoutTheRecordMakesNoStream) {
    const std::string source = home().file("source.bin");
    randomFile(source, 5000, 1);
    run({"backup", "send " + source + " 1 1000", "close", "restore", "extent 0 99 " + home().file("x")});
    EXPECT_EQ(plugin("restore "), std::vector<std::string>{"restore 0"});
    EXPECT_EQ(plugin("extent "), std::vector<std::string>{"extent 0"});
    EXPECT_TRUE(hvtest::WaitFor([&] { return logged(100114); }));
    struct stat st;
    EXPECT_TRUE(stat(home().file("x").c_str(), &st) != 0 || st.st_size == 0);
}

} // namespace

namespace {

// A stream that asks for its block size records it, with its size and format, in the backup's
// index; the record the job manager keeps of that index then makes a copy of the stream that
// asks for the same block size again and lands on the media whole. The plug-in's progress memory
// counts the backup in whole blocks and ends with the stream, then counts a restore's bytes
// exactly.
TEST_F(Streams, ACopyTakesTheBlockSizeAndFormatTheRecordKeptOfItsStream) {
    constexpr int64_t kSize = 200000, kBlock = 32768;
    const std::string source = home().file("source.bin"), out = home().file("restored.out");
    randomFile(source, kSize, 21);
    run({"backup", "progress", "blocksize " + std::to_string(kBlock), "send " + source + " 1 5000", "flush",
         "position", "details", "close", "storeindex", "progressread", "restore", "progress",
         "extent 0 " + std::to_string(kSize - 1) + " " + out, "extent 1000 1999 " + out, "progressread",
         "restoreclose", "duplicate", "send " + source + " 2 7000", "close"});
    EXPECT_EQ(plugin("blocksize "), std::vector<std::string>{"blocksize 1"});
    EXPECT_EQ(plugin("details "), std::vector<std::string>{"details 1"});
    EXPECT_EQ(plugin("progress "), (std::vector<std::string>{"progress 1", "progress 1"}));
    EXPECT_EQ(plugin("close "), (std::vector<std::string>{"close 1", "close 1"}));
    const std::vector<std::string> copies = plugin("duplicate ");
    ASSERT_EQ(copies.size(), 1u);
    /* the record's entry: the size the stream had sent (its flush sent a whole block) and the
     * block size it asked for; the copy joined the record's stream */
    std::smatch got;
    ASSERT_TRUE(
        std::regex_match(copies[0], got, std::regex("duplicate 1 ([0-9a-f]+) ([0-9]+) ([0-9]+) ([0-9]+)")))
        << copies[0];
    EXPECT_EQ(plugin("position "), std::vector<std::string>{"position 1 " + std::string(got[2])});
    EXPECT_EQ(got[3], std::to_string(kBlock));
    EXPECT_EQ(got[4], "2");
    EXPECT_EQ(plugin("extent "), (std::vector<std::string>{"extent 1", "extent 1"}));
    const std::string sent = hvtest::ReadFile(source);
    EXPECT_TRUE(hvtest::ReadFile(out) == sent + sent.substr(1000, 1000));
    /* the backup's progress: whole blocks, ended with the stream; the restore's: its bytes */
    const std::vector<std::string> progress = plugin("progressread ");
    ASSERT_EQ(progress.size(), 2u);
    std::smatch backup;
    ASSERT_TRUE(std::regex_match(progress[0], backup, std::regex("progressread 1 backup ([0-9]+) 1 started")))
        << progress[0];
    const int64_t counted = std::stoll(backup[1]);
    EXPECT_EQ(counted % kBlock, 0) << counted;
    EXPECT_GE(counted, kSize);
    EXPECT_EQ(progress[1], "progressread 1 restore " + std::to_string(kSize + 1000) + " 0 started");
    /* the stream and its copy lie on the media in blocks of the size asked for, the copy
     * holding what was sent into it */
    const std::vector<Segment> segments = segmentsOnMedia(media());
    ASSERT_EQ(segments.size(), 2u);
    for (const Segment& s : segments)
        EXPECT_EQ(s.blockSize, kBlock) << s.medium;
    EXPECT_TRUE(hvtest::ReadFile(segmentFile(2)).substr(0, size_t(kSize)) == sent);
}

} // namespace

namespace {

/* count - how often the text holds what */
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// A seek while the device still sends the extent being read: with resynchronisation on, a start
// a little ahead inside the data coming is reached by spacing over it, without positioning the
// device again; a start behind what was handed out positions anew. Without it every seek waits for the rest
// of the extent and positions again. Either way the bytes are those of the stream (with resynchronisation the
// blocks the device still sends of the old positioning are skipped, not handed out).
TEST_F(Streams, ASeekInsideTheIncomingDataIsServedBySpacingWhenResynchronising) {
    struct Case {
        bool sync;
        size_t positionings;
        size_t spaced;
    };
    const Case cases[] = {{true, 2, 1}, {false, 3, 0}};
    const std::string source = home().file("source.bin");
    randomFile(source, 300000, 23);
    const std::string sent = hvtest::ReadFile(source);
    run({"backup", "send " + source + " 1 5000", "close", "storeindex"});
    const std::vector<std::string> stored = plugin("storeindex ");
    ASSERT_EQ(stored.size(), 1u);
    std::istringstream words(stored[0]);
    std::string op, ok, backupId, streamId;
    words >> op >> ok >> backupId >> streamId;
    ASSERT_EQ(ok, "1") << stored[0];
    for (const Case& c : cases) {
        const std::string out = home().file(c.sync ? "sync.out" : "plain.out");
        const std::string before = traces("hvdataplugin");
        std::vector<std::string> script = {"restore " + streamId, "peek 1000 199999 500 " + out,
                                           "extent 1600 1999 " + out, "extent 100 199 " + out,
                                           "restoreclose"};
        if (c.sync)
            script.insert(script.begin() + 1, "sync");
        restore(script, backupId);
        EXPECT_EQ(plugin("peek "), std::vector<std::string>{"peek 1"}) << c.sync;
        EXPECT_EQ(plugin("extent "), (std::vector<std::string>{"extent 1", "extent 1"})) << c.sync;
        EXPECT_TRUE(hvtest::ReadFile(out) ==
                    sent.substr(1000, 500) + sent.substr(1600, 400) + sent.substr(100, 100))
            << c.sync;
        const std::string after = traces("hvdataplugin");
        auto added = [&](const std::string& what) { return count(after, what) - count(before, what); };
        EXPECT_EQ(added("Set Device to Read position"), c.positionings) << c.sync;
        EXPECT_EQ(added("No need for new extent, continuing"), c.spaced) << c.sync;
    }
}

} // namespace

namespace {

// The drives a stream takes, as devmgr.cfg's "Clients" stanza says: with "Available Only" the
// stream asks the network manager which machines are up before each media request and hands
// the job manager the device clients item that names them with its media request; without it
// the request carries no such item and the network manager is not asked. Either way the stream reaches the
// media.
TEST_F(Streams, OnlyMachinesUpAreNamedWhenTheClientsStanzaSaysAvailableOnly) {
    struct Case {
        const char* stanza;
        size_t asked;
    };
    const Case cases[] = {{"[Clients]\nAvailable Only=TRUE\n", 1}, {"[Clients]\nAvailable Only=FALSE\n", 0}};
    const std::string source = home().file("source.bin"), out = home().file("back.out");
    randomFile(source, 70000, 25);
    for (const Case& c : cases) {
        home().write("config/devmgr.cfg", c.stanza);
        unlink(out.c_str());
        const std::string plugBefore = traces("hvdataplugin");
        run({"backup", "clients", "send " + source + " 1 5000", "close", "storeindex", "restore",
             "extent 0 69999 " + out, "restoreclose"});
        EXPECT_EQ(plugin("clients "), std::vector<std::string>{"clients 1"}) << c.stanza;
        EXPECT_EQ(plugin("extent "), std::vector<std::string>{"extent 1"}) << c.stanza;
        EXPECT_TRUE(sameFiles(source, out)) << c.stanza;
        const std::string plug = traces("hvdataplugin");
        const std::string answer = "Got message type NMGR_GET_DETAILS_ALL_MACHINES_RESULT_MSG";
        EXPECT_EQ(count(plug, answer) - count(plugBefore, answer), c.asked) << c.stanza;
        /* the plug-in makes the kind's first object only for the item of its request */
        const std::string item = "Add a new template MEDMGR_DEVICE_CLIENTS";
        EXPECT_EQ(count(plug, item) - count(plugBefore, item), c.asked) << c.stanza;
    }
}

} // namespace

namespace {

using streamtest::randomFile;
using streamtest::sameFiles;
using streamtest::Segment;

/* A backup whose stream asks for the block size (0: asks for none) on a blank medium. */
class BlockSizes : public streamtest::StreamFixture, public ::testing::WithParamInterface<int32_t> {};

// Whatever block size a stream asks for, the medium it was written to is read again: the
// restore gets the drive and the stream comes back equal under cmp. The medium keeps its
// label's block size for the chain of segments, so a later backup in the default size appends
// behind that stream and comes back too, and the walker of the disk format finds both segments,
// each holding its stream's bytes in whole blocks of the size it was written in.
TEST_P(BlockSizes, ABackupInTheBlockSizeItAskedForRestoresEqualAndALaterOneAppendsBehindIt) {
    const int32_t block = GetParam();
    const int32_t written = block > 0 ? block : 32768;
    const int64_t size = 3 * int64_t(written) + 321, later = 70000;
    const std::string source = home().file("source.bin"), out = home().file("restored.out");
    const std::string second = home().file("second.bin"), secondOut = home().file("second.out");
    const std::string part = home().file("part.out");
    randomFile(source, size, uint64_t(written) + 5);
    randomFile(second, later, 77);
    std::vector<std::string> script = {"backup"};
    if (block > 0)
        script.push_back("blocksize " + std::to_string(block));
    script.insert(script.end(),
                  {"send " + source + " 1 7000", "close", "storeindex", "restore",
                   "extent 0 " + std::to_string(size - 1) + " " + out,
                   "extent " + std::to_string(size - 5000) + " " + std::to_string(size - 1) + " " + part,
                   "restoreclose"});
    run(script);
    EXPECT_EQ(plugin("send "), std::vector<std::string>{"send 1 " + std::to_string(size)});
    EXPECT_EQ(plugin("extent "), (std::vector<std::string>{"extent 1", "extent 1"}));
    EXPECT_TRUE(sameFiles(out, source));
    EXPECT_TRUE(hvtest::ReadFile(part) == hvtest::ReadFile(source).substr(size_t(size - 5000)));
    run({"backup", "send " + second + " 2 9000", "close", "storeindex", "restore",
         "extent 0 " + std::to_string(later - 1) + " " + secondOut, "restoreclose"});
    EXPECT_EQ(plugin("extent "), std::vector<std::string>{"extent 1"});
    EXPECT_TRUE(sameFiles(secondOut, second));
    const std::vector<Segment> segments = segmentsOnMedia(media());
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].medium, segments[1].medium);
    EXPECT_EQ(segments[0].length, (size + written - 1) / written * written);
    EXPECT_EQ(segments[1].length % 32768, 0);
    EXPECT_TRUE(hvtest::ReadFile(segmentFile(1)).substr(0, size_t(size)) == hvtest::ReadFile(source));
    EXPECT_TRUE(hvtest::ReadFile(segmentFile(2)).substr(0, size_t(later)) == hvtest::ReadFile(second));
}

// Around the usual sizes: a multiple of the drive's 4096-byte blocks below and above 65536
// (their data ends off a block of the label), 65536 itself and 1 MiB.
INSTANTIATE_TEST_SUITE_P(Streams, BlockSizes, ::testing::Values(0, 61440, 65536, 69632, 1 << 20));

// The largest multiple of 4096 that a data block can say it holds restores equal as well.
TEST_F(Streams, TheLargestBlockSizeADataBlockCanHoldRestoresEqual) {
    constexpr int32_t kBlock = 16773120;
    const int64_t size = 2 * int64_t(kBlock) + 4321;
    const std::string source = home().file("source.bin"), out = home().file("restored.out");
    randomFile(source, size, 31);
    run({"backup", "blocksize " + std::to_string(kBlock), "send " + source + " 1 7000", "close", "storeindex",
         "restore", "extent 0 " + std::to_string(size - 1) + " " + out, "restoreclose"});
    EXPECT_EQ(plugin("send "), std::vector<std::string>{"send 1 " + std::to_string(size)});
    EXPECT_EQ(plugin("extent "), std::vector<std::string>{"extent 1"});
    EXPECT_TRUE(sameFiles(out, source));
    const std::vector<Segment> segments = segmentsOnMedia(media());
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].length, 3 * int64_t(kBlock));
}

} // namespace
