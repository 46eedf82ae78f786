// The stand-in judged by programs that were written for the real drivers: sg3-utils, mtx,
// mt-st, dd and python's os module, run under the shim against one sgsim.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "hv/bytes.h"
#include "hvtest.h"
#include "sgsimrun.h"

namespace {

using hvsg::FindProgram;
using hvsg::SgSim;

/* tapeImage - a cartridge image: files of blocks of the given sizes, each file ended by a filemark */
void tapeImage(const std::string& path, const std::vector<std::vector<uint32_t>>& files) {
    // An image is the eight-byte mark, then one record per block: a little-endian 32-bit length
    // and that many bytes. Three blocks of 1024, a filemark, two of 4096 and a filemark come to 8
    // + 3 * 1028 + 4 + 2 * 4100 + 4 = 11300 bytes.
    std::string img = "HVSGTAPE";
    uint8_t word[4];
    for (const auto& blocks : files) {
        for (uint32_t len : blocks) {
            hv::PutLe32(word, len);
            img.append(reinterpret_cast<char*>(word), 4);
            // The fill letter follows from the length, so blocks of different sizes differ in
            // content as well: 1024 % 26 is 10, giving 'k', and 4096 % 26 is 14, giving 'o'.
            img.append(len, char('a' + len % 26));
        }
        // A filemark is a length word of all ones with no data behind it.
        hv::PutLe32(word, 0xFFFFFFFFu);
        img.append(reinterpret_cast<char*>(word), 4);
    }
    hvtest::WriteFile(path, img);
}

// i * 7 alone repeats every 256 bytes and would make all 512-byte blocks alike. Adding the block
// number i / 512 sets neighbours apart: block 0 starts with 0, block 1 with 1. The whole pattern
// comes round again after 256 blocks, 128 KiB.
std::string pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + i / 512) & 0xFF);
    return s;
}

// Gives each test its own directory, cartridge and disk images and a simulator started on them, so
// moves, writes and faults in one test do not show in the next.
class SgTools : public ::testing::Test {
protected:
    // A fatal failure here, also one raised inside start(), makes gtest skip the test body, so the
    // tests can use sim_ without checking it.
    void SetUp() override {
        for (const char* tool : {"sg_inq", "sg_vpd", "sg_raw", "sg_dd", "mtx", "mt-st"})
            if (FindProgram(tool).empty())
                FAIL() << tool << " is not installed (scripts/setup.sh installs it)";
        // The images come before start(), since the table names them by path. t1 has two files, of
        // three and two blocks; t2 has three files of one block each.
        tapeImage(home_.file("t1.img"), {{1024, 1024, 1024}, {4096, 4096}});
        tapeImage(home_.file("t2.img"), {{512}, {512}, {512}});
        hvtest::WriteFile(home_.file("disk.img"), pattern(1 << 20));
        start(table());
    }
    // Only drv0 belongs to the changer; drv1 stands alone with its cartridge already in. The tests
    // depend on the numbers here: four slots and one port make the port element 5 for mtx, drv1 is
    // reached as both sg4 and nst1, and disk d0 as both sg2 and raw1.
    std::string table() const {
        return "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001 vendor=HVSIM product=SIMTAPE-L5 "
               "revision=0105\n"
               "tape drv1 sg=4 nst=1 btl=0:0:3:0 serial=DRV00002 capacity=64K ew=16K\n"
               "changer lib0 sg=1 btl=0:0:5:0 serial=LIB00001 product=SIMLIB slots=4 ports=1 drives=drv0\n"
               "medium HV0001L5 image=" +
               home_.file("t1.img") +
               " slot=lib0:1\n"
               "medium HV0002L5 image=" +
               home_.file("t2.img") +
               " slot=lib0:2\n"
               "medium HVWP01L5 image=" +
               home_.file("t3.img") +
               " port=lib0:1 wp=1\n"
               "medium SCR001L5 image=" +
               home_.file("t4.img") +
               " drive=drv1\n"
               "disk d0 sg=2 raw=1 btl=0:0:6:0 serial=DISK0001 image=" +
               home_.file("disk.img") +
               "\n"
               "dvd o0 sg=3 btl=0:0:7:0 serial=DVD00001 image=" +
               home_.file("dvd.img") + " size=4M\n";
    }
    // ASSERT_TRUE returns from this function only, so a caller that does more after start() would
    // carry on with a simulator that is not ok.
    void start(const std::string& text) {
        sim_ = std::make_unique<SgSim>(home_.path(), text);
        ASSERT_TRUE(sim_->ok()) << sim_->error();
    }
    hvtest::RunResult run(const std::string& tool, const std::vector<std::string>& args) {
        return sim_->run(tool, args);
    }
    hvtest::RunResult python(const std::string& code) { return run("python3", {"-c", code}); }

    // Declared before sim_ and therefore destroyed after it: the simulator object goes first,
    // while the directory it was given is still held.
    hvtest::TempHome home_;
    std::unique_ptr<SgSim> sim_;
};

TEST_F(SgTools, SgInqAndSgVpdReadWhatTheTableHolds) {
    struct Case {
        const char* node;
        const char* type;
        const char* vendor;
        const char* product;
        const char* serial;
    } cases[] = {
        {"/dev/sg0", "tape", "HVSIM", "SIMTAPE-L5", "DRV00001"},
        {"/dev/sg1", "medium changer", "HVSIM", "SIMLIB", "LIB00001"},
        {"/dev/sg2", "disk", "HVSIM", "SIMDISK", "DISK0001"},
        {"/dev/sg3", "cd/dvd", "HVSIM", "SIMDVDRAM", "DVD00001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        auto inq = run("sg_inq", {c.node});
        ASSERT_EQ(inq.status, 0) << inq.err;
        EXPECT_NE(inq.out.find(std::string("Peripheral device type: ") + c.type), std::string::npos)
            << inq.out;
        EXPECT_NE(inq.out.find(std::string("Vendor identification: ") + c.vendor), std::string::npos)
            << inq.out;
        EXPECT_NE(inq.out.find(std::string("Product identification: ") + c.product), std::string::npos)
            << inq.out;
        auto vpd = run("sg_vpd", {"--page=0x80", c.node});
        ASSERT_EQ(vpd.status, 0) << vpd.err;
        EXPECT_NE(vpd.out.find(std::string("Unit serial number: ") + c.serial), std::string::npos) << vpd.out;
    }
    // Only drv0 has a revision in the table, so this field is checked apart from the loop.
    EXPECT_NE(run("sg_inq", {"/dev/sg0"}).out.find("Product revision level: 0105"), std::string::npos);
    /* Every command reached the node's log. */
    auto log = sim_->log("sg0");
    ASSERT_FALSE(log.empty());
    // 12 is the INQUIRY opcode. Only the first six characters are compared, which leaves the
    // allocation length to sg_inq.
    EXPECT_EQ(log.front().compare(0, 6, "CDB 12"), 0) << log.front();
}

TEST_F(SgTools, SgRawAndSgDdMoveDiskDataBothWays) {
    auto cap =
        run("sg_raw", {"-r", "8", "/dev/sg2", "25", "00", "00", "00", "00", "00", "00", "00", "00", "00"});
    ASSERT_EQ(cap.status, 0) << cap.err;
    // READ CAPACITY(10) answers with the last LBA, not the count, followed by the block length,
    // both big-endian: 0x7ff is 2047 and 0x200 is 512. Both output streams are searched, so it
    // does not matter which one sg_raw prints the dump to.
    EXPECT_NE((cap.out + cap.err).find("00 00 07 ff 00 00 02 00"), std::string::npos)
        << cap.out << cap.err; /* 2048 blocks of 512 */
    auto dvd =
        run("sg_raw", {"-r", "8", "/dev/sg3", "25", "00", "00", "00", "00", "00", "00", "00", "00", "00"});
    // The table's size=4M divided into 2048-byte blocks gives 2048 of them, so the last LBA is
    // again 0x7ff while the length becomes 0x800.
    EXPECT_NE((dvd.out + dvd.err).find("00 00 07 ff 00 00 08 00"), std::string::npos)
        << dvd.out << dvd.err; /* 2048 blocks of 2048 */

    auto profile =
        run("sg_raw", {"-r", "8", "/dev/sg3", "46", "00", "00", "00", "00", "00", "00", "00", "08", "00"});
    // GET CONFIGURATION starts with a length that leaves out its own four bytes. A length of 4
    // therefore means the header alone, whose last two bytes hold the current profile, 0x0012.
    EXPECT_NE((profile.out + profile.err).find("00 00 00 04 00 00 00 12"), std::string::npos) /* DVD-RAM */
        << profile.out << profile.err;

    std::string out = home_.file("copy.bin");
    auto rd = run("sg_dd", {"if=/dev/sg2", "of=" + out, "bs=512", "count=2048"});
    ASSERT_EQ(rd.status, 0) << rd.err;
    // 2048 blocks of 512 are the whole 1 MiB disk. Comparing inside EXPECT_TRUE keeps a mismatch
    // from printing both megabytes.
    EXPECT_TRUE(hvtest::ReadFile(out) == pattern(1 << 20));

    std::string in = home_.file("in.bin");
    hvtest::WriteFile(in, std::string(4096, 'Z'));
    // seek counts output blocks, so the 8 * 512 = 4096 bytes land at byte 100 * 512 = 51200, the
    // offset at which the image and the raw node are read below.
    auto wr = run("sg_dd", {"if=" + in, "of=/dev/sg2", "bs=512", "count=8", "seek=100"});
    ASSERT_EQ(wr.status, 0) << wr.err;
    /* The data reached the image, through the loop device when sgsim could bind one. */
    std::string notes;
    ASSERT_EQ(sim_->control("notes", &notes), 0);
    EXPECT_NE(notes.find("disk d0: "), std::string::npos) << notes;
    EXPECT_TRUE(hvtest::ReadFile(home_.file("disk.img")).substr(100 * 512, 4096) == std::string(4096, 'Z'))
        << notes;
    /* The raw node shows the same data as the generic node wrote. */
    auto py = python("import os\n"
                     "fd = os.open('/dev/raw/raw1', os.O_RDWR)\n"
                     "os.lseek(fd, 100 * 512, 0)\n"
                     "d = os.read(fd, 4096)\n"
                     "print('same' if d == b'Z' * 4096 else 'differ')\n"
                     "try:\n"
                     "    os.lseek(fd, 3, 0); os.read(fd, 512)\n"
                     "except OSError as e:\n"
                     "    print('unaligned', e.errno)\n");
    EXPECT_NE(py.out.find("same"), std::string::npos) << py.out << py.err;
    // Offset 3 is not a multiple of the 512-byte sector, and a raw node refuses such a read with
    // EINVAL, which is 22.
    EXPECT_NE(py.out.find("unaligned 22"), std::string::npos) << py.out << py.err;
    /* A read past the end of the disk is refused, not wrapped. */
    auto past =
        run("sg_raw", {"-r", "512", "/dev/sg2", "28", "00", "00", "00", "08", "00", "00", "00", "01", "00"});
    // The READ(10) asks for one block at LBA 0x800 = 2048, the first one after the last valid LBA,
    // 2047.
    EXPECT_NE(past.err.find("Illegal Request"), std::string::npos) << past.out << past.err;
}

TEST_F(SgTools, MtxSeesTheLibraryAndItsMovesReachTheDrive) {
    auto st = run("mtx", {"-f", "/dev/sg1", "status"});
    ASSERT_EQ(st.status, 0) << st.err;
    // mtx counts the import/export port among the slots, so slots=4 and ports=1 show as five.
    EXPECT_NE(st.out.find("1 Drives, 5 Slots ( 1 Import/Export )"), std::string::npos) << st.out;
    EXPECT_NE(st.out.find("Data Transfer Element 0:Empty"), std::string::npos) << st.out;
    EXPECT_NE(st.out.find("Storage Element 1:Full :VolumeTag=HV0001L5"), std::string::npos) << st.out;
    EXPECT_NE(st.out.find("Storage Element 2:Full :VolumeTag=HV0002L5"), std::string::npos) << st.out;
    EXPECT_NE(st.out.find("Storage Element 3:Empty"), std::string::npos) << st.out;
    EXPECT_NE(st.out.find("Storage Element 5 IMPORT/EXPORT:Full :VolumeTag=HVWP01L5"), std::string::npos)
        << st.out;

    auto empty = run("mt-st", {"-f", "/dev/nst0", "status"});
    // Without a cartridge the status call itself still works; DR_OPEN is how the tape driver
    // reports the empty drive.
    EXPECT_NE(empty.out.find("DR_OPEN"), std::string::npos) << empty.out;

    ASSERT_EQ(run("mtx", {"-f", "/dev/sg1", "load", "1", "0"}).status, 0);
    st = run("mtx", {"-f", "/dev/sg1", "status"});
    // The drive must remember where its cartridge came from: mtx takes the source slot from the
    // element status, not from the load command run before it.
    EXPECT_NE(st.out.find("Data Transfer Element 0:Full (Storage Element 1 Loaded):VolumeTag = HV0001L5"),
              std::string::npos)
        << st.out;
    EXPECT_NE(st.out.find("Storage Element 1:Empty"), std::string::npos) << st.out;
    /* The drive now holds the cartridge's two files. */
    auto drive = run("mt-st", {"-f", "/dev/nst0", "status"});
    EXPECT_NE(drive.out.find("ONLINE"), std::string::npos) << drive.out;
    // One filemark forward from the beginning of t1 passes its three blocks and stops at the first
    // block of the second file.
    ASSERT_EQ(run("mt-st", {"-f", "/dev/nst0", "fsf", "1"}).status, 0);
    EXPECT_NE(run("mt-st", {"-f", "/dev/nst0", "status"}).out.find("File number=1, block number=0"),
              std::string::npos);

    /* A full drive or an empty source is refused; nothing moves. */
    EXPECT_NE(run("mtx", {"-f", "/dev/sg1", "load", "2", "0"}).status, 0);
    // Slot 3 is empty in the table, so there is nothing to take from it. The load just before
    // fails for the other reason: slot 1's cartridge is still in drive 0.
    EXPECT_NE(run("mtx", {"-f", "/dev/sg1", "transfer", "3", "4"}).status, 0);

    // Slot 1 was emptied by the load, so it can take the cartridge back. That this works also
    // shows the two refused moves left the drive's contents alone.
    ASSERT_EQ(run("mtx", {"-f", "/dev/sg1", "unload", "1", "0"}).status, 0);
    st = run("mtx", {"-f", "/dev/sg1", "status"});
    EXPECT_NE(st.out.find("Data Transfer Element 0:Empty"), std::string::npos) << st.out;
    EXPECT_NE(st.out.find("Storage Element 1:Full :VolumeTag=HV0001L5"), std::string::npos) << st.out;
    EXPECT_NE(run("mt-st", {"-f", "/dev/nst0", "status"}).out.find("DR_OPEN"), std::string::npos);
}

TEST_F(SgTools, ReadElementStatusCarriesDriveSerialsAndAlignIsAccepted) {
    /* Data transfer elements with DVCID: the drive's serial behind the descriptor. */
    auto res = run("sg_raw", {"-r", "200", "/dev/sg1", "b8", "04", "00", "00", "00", "10", "01", "00", "00",
                              "c8", "00", "00"});
    ASSERT_EQ(res.status, 0) << res.err;
    // In the CDB, 04 selects data transfer elements, 01 in byte 6 is DVCID and c8 allows 200
    // bytes, the same figure as -r 200.
    EXPECT_NE((res.out + res.err).find("DRV00001"), std::string::npos) << res.out << res.err;
    /* An allocation shorter than the report cuts it; the header still counts the whole report. */
    auto cut = run("sg_raw", {"-r", "16", "/dev/sg1", "b8", "10", "00", "00", "00", "10", "00", "00", "00",
                              "10", "00", "00"});
    ASSERT_EQ(cut.status, 0) << cut.err;
    // Sixteen bytes hold just the eight-byte report header and the eight-byte header of the first
    // element page, so the cut falls before any descriptor.
    EXPECT_NE((cut.out + cut.err).find("Received 16 bytes"), std::string::npos) << cut.out << cut.err;
    auto align = run("sg_raw", {"/dev/sg1", "e5", "00", "00", "00", "00", "00"});
    EXPECT_EQ(align.status, 0) << align.err;
    auto log = sim_->log("sg1");
    ASSERT_FALSE(log.empty());
    // The log keeps arrival order and writes a CDB as lower-case hex bytes. The last entry is the
    // align command only as long as nothing else is sent to sg1 before the log is read.
    EXPECT_EQ(log.back(), "CDB e5 00 00 00 00 00");
}

TEST_F(SgTools, MtStPositionsAndTheTapeDriverReadsBlocks) {
    ASSERT_EQ(run("mtx", {"-f", "/dev/sg1", "load", "1", "0"}).status, 0);
    auto status = run("mt-st", {"-f", "/dev/nst0", "status"});
    EXPECT_NE(status.out.find("File number=0, block number=0"), std::string::npos) << status.out;
    // Block size 0 is the driver's variable-block mode, which the reads further down rely on: each
    // read() returns one block at its recorded length.
    EXPECT_NE(status.out.find("Tape block size 0 bytes. Density code 0x58"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("BOT"), std::string::npos) << status.out;

    // t1 has exactly two filemarks, so this stops behind the second one, at the end of the
    // recorded data.
    ASSERT_EQ(run("mt-st", {"-f", "/dev/nst0", "fsf", "2"}).status, 0);
    EXPECT_NE(run("mt-st", {"-f", "/dev/nst0", "status"}).out.find("File number=2, block number=0"),
              std::string::npos);
    // Spacing backwards stops on the near side of the filemark it reaches, here behind the third
    // block of file 0 and not at the beginning of the tape. BOT therefore shows only after the
    // rewind.
    ASSERT_EQ(run("mt-st", {"-f", "/dev/nst0", "bsf", "2"}).status, 0);
    ASSERT_EQ(run("mt-st", {"-f", "/dev/nst0", "rewind"}).status, 0);
    EXPECT_NE(run("mt-st", {"-f", "/dev/nst0", "status"}).out.find("BOT"), std::string::npos);
    /* Spacing past the recorded data fails as the driver reports it. */
    EXPECT_NE(run("mt-st", {"-f", "/dev/nst0", "fsf", "5"}).status, 0);
    auto log = sim_->log("nst0");
    // Looks for a whole line, not a part of one, so a different count or one more CDB byte would
    // not match.
    auto has = [&log](const std::string& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    };
    EXPECT_TRUE(has("MT MTBSF 2"));
    // bsf 2 appears in the log twice, as the driver call and as the SPACE command made from it.
    // Code 01 means filemarks, and the count is 24-bit two's complement: ff ff fe is -2.
    EXPECT_TRUE(has("CDB 11 01 ff ff fe 00"));
    EXPECT_TRUE(has("MT MTREW 1"));

    /* Variable blocks through read(): a short block, a longer one than asked, a filemark. */
    ASSERT_EQ(run("mt-st", {"-f", "/dev/nst0", "rewind"}).status, 0);
    auto py = python("import os\n"
                     "fd = os.open('/dev/nst0', os.O_RDONLY)\n"
                     "print('n', len(os.read(fd, 32768)))\n"
                     "try:\n"
                     "    os.read(fd, 100)\n"
                     "except OSError as e:\n"
                     "    print('long', e.errno)\n"
                     "print('n', len(os.read(fd, 32768)))\n"
                     "print('fm', len(os.read(fd, 32768)))\n"
                     "print('next', len(os.read(fd, 32768)))\n"
                     "os.read(fd, 8192); os.read(fd, 8192)\n"
                     "print('eod', len(os.read(fd, 32768)))\n"
                     "try:\n"
                     "    os.read(fd, 100)\n"
                     "except OSError as e:\n"
                     "    print('after', e.errno)\n");
    // The 100-byte read meets the second 1024-byte block and fails with ENOMEM (12), yet the tape
    // moves past that block, so the next read returns the third. Then come the filemark as 0 and
    // the first 4096 block. The two unprinted reads take the second 4096 block and its filemark.
    // At the end of data the first read returns 0 and the one after it EIO (5).
    EXPECT_EQ(py.out, "n 1024\nlong 12\nn 1024\nfm 0\nnext 4096\neod 0\nafter 5\n") << py.err;
}

TEST_F(SgTools, WritesThroughTheTapeNodeReachTheCartridge) {
    /* drv1 holds a scratch cartridge of 64 KiB with early warning 16 KiB before the end. */
    std::string data = home_.file("blocks.bin");
    hvtest::WriteFile(data, std::string(40 * 1024, 'Q'));
    auto dd = run("dd", {"if=" + data, "of=/dev/nst1", "bs=8192"});
    // The five blocks of 8 KiB make 40 KiB, short of the early warning at 64 - 16 = 48 KiB, so EOT
    // must not show yet.
    ASSERT_EQ(dd.status, 0) << dd.err;
    auto st = run("mt-st", {"-f", "/dev/nst1", "status"});
    EXPECT_NE(st.out.find("File number=1, block number=0"), std::string::npos)
        << st.out; /* filemark on close */
    EXPECT_EQ(st.out.find("EOT"), std::string::npos) << st.out;
    /* Past early warning the writes still land and the driver reports EOT; past the end: no space. */
    auto more = run("dd", {"if=/dev/zero", "of=/dev/nst1", "bs=8192", "count=8"});
    // The nst node does not rewind on close, so this dd goes on behind the first 40 KiB. Eight
    // more blocks would need 104 KiB on a 64 KiB cartridge, so dd has to run into the end.
    EXPECT_NE(more.status, 0);
    EXPECT_NE(more.err.find("No space left on device"), std::string::npos) << more.err;
    EXPECT_NE(run("mt-st", {"-f", "/dev/nst1", "status"}).out.find("EOT"), std::string::npos);

    /* Fixed blocks: the block size set through the driver shows in the status and the mode page. */
    ASSERT_EQ(run("mt-st", {"-f", "/dev/nst1", "setblk", "1024"}).status, 0);
    EXPECT_NE(run("mt-st", {"-f", "/dev/nst1", "status"}).out.find("Tape block size 1024 bytes"),
              std::string::npos);
    auto mode = run("sg_raw", {"-r", "12", "/dev/sg4", "1a", "00", "00", "00", "0c", "00"});
    // After the four-byte mode header comes the block descriptor: density 58, three bytes of block
    // count, a reserved byte and the block length 00 04 00 = 1024. The double space is sg_raw's
    // gap after the eighth byte of a dump row. Reading through sg4 shows that setblk on nst1
    // reached the drive itself.
    EXPECT_NE((mode.out + mode.err).find("58 00 00 00  00 00 04 00"), std::string::npos)
        << mode.out << mode.err;

    /* A write-protected cartridge cannot be opened for writing. */
    ASSERT_EQ(run("mtx", {"-f", "/dev/sg1", "load", "5", "0"}).status, 0);
    // Element 5 is the import/export port, where the table puts the cartridge with wp=1.
    EXPECT_NE(run("mt-st", {"-f", "/dev/nst0", "status"}).out.find("WR_PROT"), std::string::npos);
    auto wp = run("dd", {"if=" + data, "of=/dev/nst0", "bs=8192", "count=1"});
    EXPECT_NE(wp.status, 0);
    // The refusal is EROFS, the error the tape driver gives when a protected cartridge is opened
    // for writing.
    EXPECT_NE(wp.err.find("Read-only file system"), std::string::npos) << wp.err;
}

/* logCounters - the counters of a log page from sg_logs --hex, by parameter code in order */
std::vector<uint64_t> logCounters(const hvtest::RunResult& r) {
    // Rebuilds the page's bytes from the hex dump first and takes the parameters apart afterwards,
    // because a parameter may run over the end of a dump line.
    std::vector<uint8_t> page;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // Whatever stands behind column 56 is dropped, so two-letter words in a text column there
        // cannot be mistaken for bytes.
        std::istringstream words(line.substr(0, std::min<size_t>(line.size(), 56)));
        std::string word;
        words >> word; /* the offset */
        while (words >> word)
            if (word.size() == 2 && isxdigit(uint8_t(word[0])) && isxdigit(uint8_t(word[1])))
                page.push_back(uint8_t(std::stoul(word, nullptr, 16)));
    }
    std::vector<uint64_t> values;
    // The first four bytes are the page header. A parameter has four bytes of its own, the last
    // being the value's length, then the value with its high byte first: length 4 with 00 01 83 e8
    // gives 99304. Each round advances by at least four, so the loop ends even on zero lengths,
    // and a value cut off by the page's end is built from the bytes that are there.
    for (size_t at = 4; at + 4 <= page.size();) {
        size_t len = page[at + 3];
        uint64_t v = 0;
        for (size_t i = 0; i < len && at + 4 + i < page.size(); ++i)
            v = v << 8 | page[at + 4 + i];
        values.push_back(v);
        at += 4 + len;
    }
    return values;
}

TEST_F(SgTools, ALoadIsReportedOnceOnTheFirstCommandAfterIt) {
    ASSERT_EQ(run("mtx", {"-f", "/dev/sg1", "load", "1", "0"}).status, 0);
    /* INQUIRY passes a pending unit attention by; the next command takes it, whatever it is. */
    ASSERT_EQ(run("sg_inq", {"/dev/sg0"}).status, 0);
    // A MODE SENSE stands in for any ordinary command: it fails with the load's unit attention,
    // and that uses the condition up, so the TEST UNIT READY after it succeeds.
    auto mode = run("sg_raw", {"-r", "12", "/dev/sg0", "1a", "00", "00", "00", "0c", "00"});
    EXPECT_NE(mode.status, 0);
    EXPECT_NE((mode.out + mode.err).find("Unit Attention"), std::string::npos) << mode.out << mode.err;
    auto turs = run("sg_turs", {"/dev/sg0"});
    EXPECT_EQ(turs.status, 0) << turs.out << turs.err;

    ASSERT_EQ(run("mtx", {"-f", "/dev/sg1", "unload", "1", "0"}).status, 0);
    ASSERT_EQ(run("mtx", {"-f", "/dev/sg1", "load", "2", "0"}).status, 0);
    turs = run("sg_turs", {"/dev/sg0"});
    EXPECT_NE(turs.status, 0);
    // The first letter is left out so that both "Unit attention" and "unit attention" match.
    EXPECT_NE((turs.out + turs.err).find("nit attention"), std::string::npos) << turs.out << turs.err;
    EXPECT_EQ(run("sg_turs", {"/dev/sg0"}).status, 0);
    /* REQUEST SENSE hands the condition over as its data. */
    ASSERT_EQ(run("mtx", {"-f", "/dev/sg1", "unload", "2", "0"}).status, 0);
    ASSERT_EQ(run("mtx", {"-f", "/dev/sg1", "load", "1", "0"}).status, 0);
    auto sense = run("sg_raw", {"-r", "18", "/dev/sg0", "03", "00", "00", "00", "12", "00"});
    // Fixed-format sense: key 06 in byte 2 is UNIT ATTENTION, and 28 00 in bytes 12 and 13 says
    // the medium may have changed. Handing it over this way clears it as well, which the sg_turs
    // that follows checks.
    EXPECT_NE((sense.out + sense.err).find("70 00 06 00 00 00 00 0a  00 00 00 00 28 00"), std::string::npos)
        << sense.out << sense.err;
    EXPECT_EQ(run("sg_turs", {"/dev/sg0"}).status, 0);
}

TEST_F(SgTools, TheDataLogPageCountsDataBytesAndFixedReadsOfOtherBlocksFail) {
    /* No cartridge: nothing moved. */
    auto logs = run("sg_logs", {"--page=0x0c", "/dev/sg0"});
    ASSERT_EQ(logs.status, 0) << logs.err;
    EXPECT_NE(logs.out.find("Data bytes received with WRITE commands: 0 GB"), std::string::npos) << logs.out;
    // Runs sg_logs anew on each call, so every comparison sees the counters as they stand at that
    // moment.
    auto counters = [this] { return logCounters(run("sg_logs", {"--page=0x0c", "--hex", "/dev/sg0"})); };
    EXPECT_EQ(counters(), (std::vector<uint64_t>{0, 0, 0, 0}));

    /* Written: the blocks' data, not the image's framing; nothing read yet. */
    ASSERT_EQ(run("mtx", {"-f", "/dev/sg1", "load", "1", "0"}).status, 0);
    std::string data = home_.file("blocks.bin");
    hvtest::WriteFile(data, pattern(3 * 32768 + 1000));
    auto dd = run("dd", {"if=" + data, "of=/dev/nst0", "bs=32768"});
    ASSERT_EQ(dd.status, 0) << dd.err;
    // The three full blocks and the short last one of 1000 bytes make 3 * 32768 + 1000 = 99304.
    // The first two counters belong to writing and the last two to reading. Length words and the
    // filemark in the image would push the figure higher if they were counted.
    EXPECT_EQ(counters(), (std::vector<uint64_t>{99304, 99304, 0, 0}));

    // The rewind is needed because nst0 stays behind the filemark written when dd closed it;
    // without it the read would find no block.
    ASSERT_EQ(run("mt-st", {"-f", "/dev/nst0", "rewind"}).status, 0);
    dd = run("dd", {"if=/dev/nst0", "of=/dev/null", "bs=32768", "count=1"});
    ASSERT_EQ(dd.status, 0) << dd.err;
    EXPECT_EQ(counters(), (std::vector<uint64_t>{99304, 99304, 32768, 32768}));

    /* Fixed 1024-byte blocks over a 32768-byte block: the read fails, nothing is handed over. */
    ASSERT_EQ(run("mt-st", {"-f", "/dev/nst0", "setblk", "1024"}).status, 0);
    dd = run("dd", {"if=/dev/nst0", "of=" + home_.file("out.bin"), "bs=1024", "count=1"});
    EXPECT_NE(dd.status, 0);
    EXPECT_NE(dd.err.find("Input/output error"), std::string::npos) << dd.err;
    EXPECT_EQ(hvtest::ReadFile(home_.file("out.bin")).size(), 0u);
    auto st = run("mt-st", {"-f", "/dev/nst0", "status"});
    // Block 0 was read by the earlier dd and block 1 by the failed one. The failed read still
    // passes its block, so the position is 2 and not 1.
    EXPECT_NE(st.out.find("File number=0, block number=2"), std::string::npos) << st.out;

    /* A fresh load starts the counters again. */
    ASSERT_EQ(run("mtx", {"-f", "/dev/sg1", "unload", "1", "0"}).status, 0);
    ASSERT_EQ(run("mtx", {"-f", "/dev/sg1", "load", "2", "0"}).status, 0);
    // Taken here on purpose: the next command to the drive is the LOG SENSE of counters(), which
    // would otherwise be the one to fail.
    EXPECT_NE(run("sg_turs", {"/dev/sg0"}).status, 0); /* the load's unit attention */
    EXPECT_EQ(counters(), (std::vector<uint64_t>{0, 0, 0, 0}));
}

TEST_F(SgTools, FaultScriptsAreSeenBySgRaw) {
    // Each row scripts one fault and names the text sg_raw must print for it. In the row with raw
    // sense data the last three bytes, cb 00 04, are the field pointer: cb marks it valid, places
    // it in the CDB and carries bit 3, and 00 04 is the byte, hence "byte 4 bit 3".
    struct Case {
        const char* fault;
        const char* expectOut; /* in sg_raw's output or errors */
        bool fails;
    } cases[] = {
        {"fault sg2 op=00 status=08 count=1", "Busy", true},
        {"fault sg2 op=00 status=18 count=1", "Reservation Conflict", true},
        {"fault sg2 op=00 key=05 asc=24 ascq=00 status=02 count=1", "Invalid field in cdb", true},
        {"fault sg2 op=00 status=02 sense=700005000000000a00000000240000cb0004",
         "Error in Command: byte 4 bit 3", true},
        {"fault sg2 op=00 eio=1 count=1", "Input/output error", true},
        {"fault sg2 op=00 host=7 count=1", "DID_ERROR", true},
        {"fault sg2 op=12 status=08 count=-1", "Good", false}, /* matches INQUIRY only */
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // The fault is set just before the command it is meant for, with no other command to sg2
        // in between that could use it up.
        ASSERT_EQ(sim_->control(c.fault), 0);
        auto r = run("sg_raw", {"/dev/sg2", "00", "00", "00", "00", "00", "00"});
        EXPECT_EQ(r.status != 0, c.fails) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.expectOut), std::string::npos) << r.out << r.err;
        /* A fault used up leaves the node as it was. */
        auto after = run("sg_raw", {"/dev/sg2", "00", "00", "00", "00", "00", "00"});
        // The sense row gives no count, yet this second command must succeed, so a fault without a
        // count lasts for one command. The count=-1 row passes because its op=12 does not match
        // opcode 00.
        EXPECT_EQ(after.status, 0) << after.out << after.err;
        // Removes what a row leaves behind, such as the INQUIRY fault with count=-1, so that rows
        // do not affect one another.
        ASSERT_EQ(sim_->control("clearfaults sg2"), 0);
    }
    // The log still holds the commands of all the rows above; it is emptied so that the size check
    // below counts three commands and no more.
    sim_->clearLog("sg2");
    /* BUSY, BUSY, then the device itself answers. */
    ASSERT_EQ(sim_->control("fault sg2 op=00 status=08 count=2"), 0);
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        auto r = run("sg_raw", {"/dev/sg2", "00", "00", "00", "00", "00", "00"});
        seen.push_back(r.status == 0 ? "good" : "busy");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"busy", "busy", "good"}));
    // Three entries for three commands: those answered by the fault script are logged like the one
    // the device answered.
    EXPECT_EQ(sim_->log("sg2").size(), 3u);
    /* A script can answer with data of its own: a serial-number page whose length byte claims
     * more than the device sends, as a broken device might. */
    ASSERT_EQ(sim_->control("fault sg2 op=12 data=008000c841424344"), 0);
    auto page = run("sg_raw", {"-r", "252", "/dev/sg2", "12", "01", "80", "00", "fc", "00"});
    EXPECT_NE((page.out + page.err).find("Received 8 bytes"), std::string::npos) << page.out << page.err;
    // The length byte c8 claims 200 bytes of serial number, but only the four bytes 41 42 43 44
    // follow. The transfer count stays at the 8 bytes really sent, although 252 (fc) were asked
    // for.
    EXPECT_NE((page.out + page.err).find("00 80 00 c8 41 42 43 44"), std::string::npos)
        << page.out << page.err;
    /* Control lines that do not parse are refused. */
    EXPECT_NE(sim_->control("fault sg9 status=08"), 0);
    EXPECT_NE(sim_->control("fault sg0 colour=blue"), 0);
    EXPECT_NE(sim_->control("fault sg0 data=0g"), 0);
}

TEST_F(SgTools, ADelayedCommandHoldsOnlyItsOwnNode) {
    ASSERT_EQ(sim_->control("fault sg2 op=00 delay=3000 count=1"), 0);
    // run() returns an exit status and so has to wait for its program. This command must still be
    // under way while another node is asked, so it is started directly, between Enter and Leave.
    sim_->Enter();
    int slow = hvtest::StartProgram(FindProgram("sg_raw"), {"/dev/sg2", "00", "00", "00", "00", "00", "00"});
    SgSim::Leave();
    ASSERT_GT(slow, 0);
    /* The delayed command has reached sgsim: its CDB is logged before the delay. */
    ASSERT_TRUE(hvtest::WaitFor([&] { return !sim_->log("sg2").empty(); }));
    /* Meanwhile another node (and the changer's view of the drive) answers at once. */
    auto inq = run("sg_inq", {"/dev/sg1"});
    EXPECT_EQ(inq.status, 0) << inq.err;
    // With WNOHANG a return of 0 means the child is still running. It has not been reaped then, so
    // WaitExit can still collect its status below.
    EXPECT_EQ(waitpid(slow, nullptr, WNOHANG), 0)
        << "the delayed command finished before the other node answered";
    // The delay only postpones the answer: the command must still end with status 0.
    EXPECT_EQ(hvtest::WaitExit(slow, std::chrono::seconds(30)), 0);
}

TEST_F(SgTools, NodesAreListedAndStatedAsCharacterDevices) {
    auto py = python("import os, stat\n"
                     "names = sorted(n for n in os.listdir('/dev') if n.startswith(('sg', 'nst', 'raw')))\n"
                     "print(' '.join(names))\n"
                     "print(' '.join(sorted(os.listdir('/dev/raw'))))\n"
                     "for p in ('/dev/sg1', '/dev/nst1', '/dev/raw/raw1'):\n"
                     "    s = os.stat(p)\n"
                     "    print(p, stat.S_ISCHR(s.st_mode), os.major(s.st_rdev), os.minor(s.st_rdev))\n"
                     "fd = os.open('/dev/sg3', os.O_RDWR | os.O_NONBLOCK)\n"
                     "s = os.fstat(fd)\n"
                     "print('fstat', os.major(s.st_rdev), os.minor(s.st_rdev))\n"
                     "print('missing', os.path.exists('/dev/sg9'))\n");
    ASSERT_EQ(py.status, 0) << py.err;
    // The sorted listing has to show the table's nodes plus the raw directory and rawctl, and
    // nothing else whose name starts with sg, nst or raw.
    EXPECT_NE(py.out.find("nst0 nst1 raw rawctl sg0 sg1 sg2 sg3 sg4\nraw1\n"), std::string::npos) << py.out;
    EXPECT_NE(py.out.find("/dev/sg1 True 21 1\n"), std::string::npos) << py.out;
    // Major 9 is the SCSI tape driver's, and its no-rewind nodes have 128 added to the minor, so
    // nst1 is 128 + 1 = 129.
    EXPECT_NE(py.out.find("/dev/nst1 True 9 129\n"), std::string::npos) << py.out;
    EXPECT_NE(py.out.find("/dev/raw/raw1 True 162 1\n"), std::string::npos) << py.out;
    // fstat goes through an open descriptor instead of a path, and must give the same kind of
    // numbers: 21 for the sg driver and 3 for sg3.
    EXPECT_NE(py.out.find("fstat 21 3\n"), std::string::npos) << py.out;
    EXPECT_NE(py.out.find("missing False\n"), std::string::npos) << py.out;
}

TEST(SgTable, RefusesTablesThatDoNotHoldTogether) {
    hvtest::TempHome home;
    // Each table breaks one rule: a node used twice, a drive or changer that no line declares, a
    // value that does not parse, an unknown statement, a bad fault line. The complaint is matched
    // as a part of the error text, so the wording around it may change.
    struct Case {
        const char* table;
        const char* complaint;
    } cases[] = {
        {"tape a sg=0\ntape b sg=0\n", "/dev/sg0 named twice"},
        {"changer c sg=1 slots=2 drives=nosuch\n", "no tape drive nosuch"},
        {"tape a sg=0\nmedium X image=/nonexistent/x slot=c:1\n", "bad slot"},
        {"tape a sg=0 blocksize=junk\n", "bad blocksize"},
        {"wibble a\n", "unknown statement wibble"},
        {"tape a sg=0\nfault sg0 status=zz\n", "bad status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // The simulator lives for one row only, so the next row starts its own in the same
        // directory. The checks are EXPECT, so one table wrongly accepted does not keep the rest
        // from being tried.
        SgSim sim(home.path(), c.table);
        EXPECT_FALSE(sim.ok());
        EXPECT_NE(sim.error().find(c.complaint), std::string::npos) << sim.error();
    }
}

} // namespace
