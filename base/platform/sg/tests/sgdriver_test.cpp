// The driver interfaces a SCSI library calls, spoken by python (its os and fcntl modules are
// plain calls into the C library) and by a sanitized test process, and the tape commands as
// sg_raw sees them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <scsi/sg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>

#include "hv/bytes.h"
#include "hvtest.h"
#include "sgsimrun.h"

namespace {

using hvsg::FindProgram;
using hvsg::SgSim;

// Writes the image as an 8-byte magic, then each block as a little-endian length and that many
// bytes; 0xFFFFFFFF in place of a length is a filemark and ends each inner list. {{1024, 1024},
// {2048}} gives three blocks, two filemarks and 8 + 2056 + 4 + 2052 + 4 = 4124 bytes.
void tapeImage(const std::string& path, const std::vector<std::vector<uint32_t>>& files) {
    std::string img = "HVSGTAPE";
    uint8_t word[4];
    for (const auto& blocks : files) {
        for (uint32_t len : blocks) {
            hv::PutLe32(word, len);
            img.append(reinterpret_cast<char*>(word), 4);
            img.append(len, 'x');
        }
        hv::PutLe32(word, 0xFFFFFFFFu);
        img.append(reinterpret_cast<char*>(word), 4);
    }
    hvtest::WriteFile(path, img);
}

// SetUp prepares the tape and disk images; a test then calls start() with the driver version it
// wants, and only after that may it use python(), sgRaw() or logged(), which all need sim_.
class SgDriver : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing tool shows as
        // this message.
        for (const char* tool : {"python3", "sg_inq", "sg_raw", "mtx"})
            if (FindProgram(tool).empty())
                FAIL() << tool << " is not installed (scripts/setup.sh installs it)";
        tapeImage(home_.file("t1.img"), {{1024, 1024}, {2048}});
        std::string disk(1 << 20, 0);
        // Every byte of a 512-byte block holds the low byte of the block number, so a test can
        // tell which block it got: block 1 reads 1, block 390 reads 390 - 256 = 134. The disk has
        // 2048 blocks.
        for (size_t i = 0; i < disk.size(); ++i)
            disk[i] = char(i / 512);
        hvtest::WriteFile(home_.file("disk.img"), disk);
    }
    // Device d0 gets two nodes, sg2 and sg7. The tape starts loaded in the drive, and the cleaning
    // cartridge waits in slot 2 of the changer.
    void start(int version) {
        std::string table = "version " + std::to_string(version) +
                            "\n"
                            "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001\n"
                            "changer lib0 sg=1 btl=0:0:5:0 serial=LIB00001 slots=4 drives=drv0\n"
                            "medium HV0001L5 image=" +
                            home_.file("t1.img") +
                            " drive=drv0\n"
                            "medium CLN001L1 clean=1 slot=lib0:2\n"
                            "disk d0 sg=2 btl=1:2:6:3 serial=DISK0001 image=" +
                            home_.file("disk.img") +
                            "\n"
                            "node /dev/sg7 d0\n";
        sim_ = std::make_unique<SgSim>(home_.path(), table);
        ASSERT_TRUE(sim_->ok()) << sim_->error();
    }
    hvtest::RunResult python(const std::string& code) { return sim_->run("python3", {"-c", prelude + code}); }
    // The whole log line must match, so the arguments are checked along with the name of the call.
    bool logged(const std::string& node, const std::string& line) {
        auto log = sim_->log(node);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Both output streams are joined so that a test can search for a text without caring which one
    // it went to. The exit status is dropped.
    std::string sgRaw(const std::vector<std::string>& args) {
        auto r = sim_->run("sg_raw", args);
        return r.out + r.err;
    }

    // Put in front of each script. In old(), five 4-byte fields and 16 bytes of sense make the
    // 36-byte header. The fifth word holds bit fields: the status is 5 bits from bit 1, already
    // shifted right, so CHECK CONDITION (2) reads as 1; the driver status is 8 bits from bit 14.
    static constexpr const char* prelude = R"(
import os, struct, fcntl, errno
def old(fd, cdb, reply):
    # the 36-byte header interface: header, CDB; the answer is header and data
    os.write(fd, struct.pack('<iiiiI16s', 36 + len(cdb), 36 + reply, 7, 0, 0, b'') + bytes(cdb))
    r = os.read(fd, 36 + reply)
    plen, rlen, pid, result, bits = struct.unpack('<iiiiI', r[:20])
    return result, (bits >> 1) & 0x1f, (bits >> 14) & 0xff, r[20:36], r[36:]
def intget(fd, req):
    b = bytearray(4)
    fcntl.ioctl(fd, req, b)
    return struct.unpack('<i', b)[0]
def intset(fd, req, v):
    return fcntl.ioctl(fd, req, struct.pack('<i', v))
)";

    hvtest::TempHome home_;
    // Declared after home_ and so destroyed first, while the directory with the table and images
    // still exists.
    std::unique_ptr<SgSim> sim_;
};

TEST_F(SgDriver, OldDriverSpeaksOnlyTheHeaderInterfaceWithItsReserve) {
    start(20135);
    /* Below version 30000 there is no SG_IO: tools built on it fail. */
    EXPECT_NE(sim_->run("sg_inq", {"/dev/sg2"}).status, 0);
    // The first large read asks for more than the 32768-byte reserve and gets errno 12, ENOMEM.
    // After the reserve is raised to 200704 the same CDB works: 0x0187 is 391 blocks, 391 * 512 =
    // 200192 bytes. These requests have the 36-byte header and are sent by the shim as plain
    // writes.
    auto py = python(R"(
fd = os.open('/dev/sg2', os.O_RDWR | os.O_NONBLOCK)
print('version', intget(fd, 0x2282))
print('reserve', intget(fd, 0x2272))
res, st, drv, sense, data = old(fd, [0x12, 0, 0, 0, 36, 0], 36)
print('inquiry', res, st, data[8:13].decode())
try:
    old(fd, [0x28, 0, 0, 0, 0, 0, 0, 0x01, 0x87, 0], 200704)   # 391 blocks = 200192 bytes
except OSError as e:
    print('too big', e.errno)
intset(fd, 0x2275, 200704)
print('reserve', intget(fd, 0x2272))
res, st, drv, sense, data = old(fd, [0x28, 0, 0, 0, 0, 0, 0, 0x01, 0x87, 0], 200192)
print('read', res, st, len(data), data[0], data[512], data[390 * 512])
res, st, drv, sense, data = old(fd, [0x28, 0, 0, 0, 0x08, 0, 0, 0, 1, 0], 512)
print('past end', res, st, drv, sense[0] & 0x70, sense[2] & 0xf, sense[12])
intset(fd, 0x2201, 60000)
print('timeout', fcntl.ioctl(fd, 0x2202))
)");
    ASSERT_EQ(py.status, 0) << py.err;
    // In the past-end line, 1 is CHECK CONDITION, 8 the driver's mark that sense is present, 112
    // is 0x70, key 5 is ILLEGAL REQUEST and 33 is 0x21, address out of range.
    EXPECT_EQ(py.out, "version 20135\n"
                      "reserve 32768\n"
                      "inquiry 0 0 HVSIM\n"
                      "too big 12\n"
                      "reserve 200704\n"
                      "read 0 0 200192 0 1 134\n"
                      "past end 0 1 8 112 5 33\n"
                      "timeout 60000\n");
    EXPECT_TRUE(logged("sg2", "SG_SET_RESERVED_SIZE 200704"));
    EXPECT_TRUE(logged("sg2", "SG_SET_TIMEOUT 60000"));

    /* A fault that fails the driver call shows as error 5 in the answer's result field. */
    ASSERT_EQ(sim_->control("fault sg2 op=00 eio=1"), 0);
    // Two TEST UNIT READY commands in a row: the fault is used up by the first, and the second has
    // to succeed.
    py = python(R"(
fd = os.open('/dev/sg2', os.O_RDWR)
print(old(fd, [0, 0, 0, 0, 0, 0], 0)[:2])
print(old(fd, [0, 0, 0, 0, 0, 0], 0)[:2])
)");
    EXPECT_EQ(py.out, "(5, 0)\n(0, 0)\n") << py.err;

    /* The version is the daemon's to change: from 30000 on, SG_IO works. */
    ASSERT_EQ(sim_->control("version 30536"), 0);
    EXPECT_EQ(sim_->run("sg_inq", {"/dev/sg2"}).status, 0);
}

TEST_F(SgDriver, AddressesAndOneDeviceOnTwoNodes) {
    start(30536);
    // The second line for each node takes the packed address word apart as id, lun, channel and
    // host, then prints the host again from its own ioctl, so the two sources are checked against
    // each other.
    auto py = python(R"(
for node in ('/dev/sg2', '/dev/sg7', '/dev/sg0'):
    fd = os.open(node, os.O_RDONLY | os.O_NONBLOCK)
    b = bytearray(32)
    fcntl.ioctl(fd, 0x2276, b)                    # SG_GET_SCSI_ID
    print(node, struct.unpack('<iiiii', b[:20]))
    w = bytearray(8)
    fcntl.ioctl(fd, 0x5382, w)                    # SCSI_IOCTL_GET_IDLUN
    word = struct.unpack('<i', w[:4])[0]
    print(word & 0xff, (word >> 8) & 0xff, (word >> 16) & 0xff, (word >> 24) & 0xff, intget(fd, 0x5386))
    os.close(fd)
try:
    os.open('/dev/sg5', os.O_RDWR)
except OSError as e:
    print('absent', e.errno)
fd = os.open('/dev/sg2', os.O_RDWR)
try:
    fcntl.ioctl(fd, 0x5401, bytearray(64))           # TCGETS: not a terminal
except OSError as e:
    print('tcgets', e.errno)
)");
    ASSERT_EQ(py.status, 0) << py.err;
    // The fifth number of a node line is the device type, 0 for the disk and 1 for the tape. sg5
    // is not in the table, so the open reaches the real /dev and gives ENOENT (2); TCGETS gives
    // ENOTTY (25).
    EXPECT_EQ(py.out, "/dev/sg2 (1, 2, 6, 3, 0)\n6 3 2 1 1\n"
                      "/dev/sg7 (1, 2, 6, 3, 0)\n6 3 2 1 1\n"
                      "/dev/sg0 (0, 0, 4, 0, 1)\n4 0 0 0 0\n"
                      "absent 2\n"
                      "tcgets 25\n");
    /* Both nodes reach the same disk: same serial. */
    EXPECT_NE(sim_->run("sg_inq", {"/dev/sg7"}).out.find("Unit serial number: DISK0001"), std::string::npos);
}

TEST_F(SgDriver, TapeNodeIoctlsAndPassThrough) {
    start(30536);
    // The ioctl numbers carry the argument size in their upper half: 0x30 is the 48 bytes of the
    // status structure, 0x08 the 8 bytes of the other two. The buffers in get(), pos() and op()
    // have to match.
    auto py = python(R"(
MTIOCTOP, MTIOCGET, MTIOCPOS = 0x40086d01, 0x80306d02, 0x80086d03
fd = os.open('/dev/nst0', os.O_RDWR)
def get():
    b = bytearray(48)
    fcntl.ioctl(fd, MTIOCGET, b)
    t, resid, dsreg, gstat, erreg, fileno, blkno = struct.unpack('<qqqqqii', b)
    return hex(t), fileno, blkno, bool(gstat & 0x40000000), bool(gstat & 0x08000000), bool(gstat & 0x01000000)
def pos():
    b = bytearray(8)
    fcntl.ioctl(fd, MTIOCPOS, b)
    return struct.unpack('<q', b)[0]
def op(o, n):
    try:
        return fcntl.ioctl(fd, MTIOCTOP, bytearray(struct.pack('<hxxi', o, n)), True)
    except OSError as e:
        return 'errno %d' % e.errno
print('start', get())                       # type, file, block, BOT, EOD, ONLINE
print('fsf', op(1, 1), get(), pos())        # past the first filemark
print('eod', op(12, 0), get(), pos())       # MTEOM
print('bsf', op(2, 2), get(), pos())        # back over both filemarks
print('bsr', op(4, 5), pos())               # only two blocks before: stops at the beginning
def send(cdb, outlen, data=b''):
    b = bytearray(struct.pack('<II', len(data), outlen) + bytes(cdb) + data + bytes(max(outlen, 16)))
    r = fcntl.ioctl(fd, 1, b)
    return r, bytes(b[8:8 + max(outlen, 16)])
r, d = send([0x12, 0, 0, 0, 36, 0], 36)
print('inquiry', r, d[8:13].decode(), d[0])
r, d = send([0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0], 20)
print('position', r, d[0] & 0x80, struct.unpack('>I', d[4:8])[0])
op(12, 0)
r, d = send([0x08, 0, 0, 0x80, 0, 0], 32768)
print('read at eod', hex(r), d[0] & 0x70, d[2] & 0xf, d[12], d[13])
)");
    ASSERT_EQ(py.status, 0) << py.err;
    // The tape is block, block, filemark, block, filemark, so positions run from 0 to 5. One
    // filemark forward is 3 and the end of data 5. Two filemarks back stops before the first one,
    // at 2, which is file 0, block 2. Five blocks back meets the beginning after two: errno 5 and
    // position 0.
    EXPECT_EQ(py.out, "start ('0x72', 0, 0, True, False, True)\n"
                      "fsf 0 ('0x72', 1, 0, False, False, True) 3\n"
                      "eod 0 ('0x72', 2, 0, False, True, True) 5\n"
                      "bsf 0 ('0x72', 0, 2, False, False, True) 2\n"
                      "bsr errno 5 0\n"
                      "inquiry 0 HVSIM 1\n"
                      "position 0 128 0\n"
                      "read at eod 0x8000002 112 8 0 5\n");
    EXPECT_TRUE(logged("nst0", "MT MTBSF 2"));
    // The MTBSF 2 above as the device received it: SPACE with code 1 for filemarks and a count of
    // -2, which is ff ff fe in 24-bit two's complement.
    EXPECT_TRUE(logged("nst0", "CDB 11 01 ff ff fe 00"));
    EXPECT_TRUE(logged("nst0", "CDB 12 00 00 00 24 00"));
}

TEST_F(SgDriver, TapeCommandsAsSgRawSeesThem) {
    start(30536);
    /* A variable READ(6) of 32768 meeting a 1024-byte block: ILI and the residue. */
    std::string r = sgRaw({"-r", "32768", "/dev/sg0", "08", "00", "00", "80", "00", "00"});
    // The information field is the length asked for less the length found: 32768 - 1024 = 31744,
    // or 0x7c00.
    EXPECT_NE(r.find("Info fld=0x7c00 [31744]"), std::string::npos) << r;
    EXPECT_NE(r.find("ILI"), std::string::npos) << r;
    /* The same with SILI: no CHECK CONDITION, the short block is the answer. */
    r = sgRaw({"-r", "32768", "/dev/sg0", "08", "02", "00", "80", "00", "00"});
    // The previous read moved past the first block, so this one gets the second 1024-byte block.
    // These steps depend on the tape position left by the ones before.
    EXPECT_NE(r.find("Received 1024 bytes"), std::string::npos) << r;
    /* Then the filemark. */
    r = sgRaw({"-r", "32768", "/dev/sg0", "08", "00", "00", "80", "00", "00"});
    EXPECT_NE(r.find("Filemark detected"), std::string::npos) << r;
    /* Fixed blocks of 2048 meet the 2048-byte block, then end of data: residue in blocks. */
    std::string params = home_.file("mode.bin");
    // A 4-byte header, whose last byte gives the 8 bytes of block descriptor that follow; the
    // descriptor ends with the block length 00 08 00, which is 2048. The size 12 is given
    // explicitly because a string literal with zero bytes would otherwise end at the first.
    hvtest::WriteFile(params, std::string("\x00\x00\x10\x08\x00\x00\x00\x00\x00\x00\x08\x00", 12));
    r = sgRaw({"-s", "12", "-i", params, "/dev/sg0", "15", "10", "00", "00", "0c", "00"});
    ASSERT_NE(r.find("Good"), std::string::npos) << r;
    // Two fixed blocks are asked for, 4096 bytes, but the second file has just one before its
    // filemark.
    r = sgRaw({"-r", "4096", "/dev/sg0", "08", "01", "00", "00", "02", "00"});
    EXPECT_NE(r.find("Filemark detected"), std::string::npos) << r;
    r = sgRaw({"-r", "4096", "/dev/sg0", "08", "01", "00", "00", "02", "00"});
    EXPECT_NE(r.find("Blank Check"), std::string::npos) << r;
    EXPECT_NE(r.find("End-of-data detected"), std::string::npos) << r;
    // No block was left to read, so the residue is the full count of 2. In fixed mode it counts
    // blocks, not bytes as in the variable read above.
    EXPECT_NE(r.find("Info fld=0x2 [2]"), std::string::npos) << r;
    /* Pages: capacity log page, density report, TapeAlert. */
    r = sgRaw({"-r", "64", "/dev/sg0", "4d", "00", "71", "00", "00", "00", "00", "00", "40", "00"});
    EXPECT_NE(r.find("Good"), std::string::npos) << r;
    r = sgRaw({"-r", "56", "/dev/sg0", "44", "00", "00", "00", "00", "00", "00", "00", "38", "00"});
    EXPECT_NE(r.find("Simulated ta"), std::string::npos) << r;
    /* Fixed blocks whose count times size passes 32 bits are refused, not wrapped round. */
    hvtest::WriteFile(params, std::string("\x00\x00\x10\x08\x00\x00\x00\x00\x00\x80\x00\x00", 12));
    // The block length is now 00 80 00 00 read from its last three bytes, 0x800000. The commands
    // below ask for 0x200 blocks: 512 * 8388608 is exactly 2^32, which in 32 bits would come out
    // as 0 and look like an empty transfer.
    ASSERT_NE(sgRaw({"-s", "12", "-i", params, "/dev/sg0", "15", "10", "00", "00", "0c", "00"}).find("Good"),
              std::string::npos);
    r = sgRaw({"/dev/sg0", "0a", "01", "00", "02", "00", "00"});
    EXPECT_NE(r.find("Illegal Request"), std::string::npos) << r;
    r = sgRaw({"-r", "16", "/dev/sg0", "08", "01", "00", "02", "00", "00"});
    EXPECT_NE(r.find("Illegal Request"), std::string::npos) << r;
    /* An unknown operation is refused by the device, not by the driver. */
    r = sgRaw({"/dev/sg0", "c7", "00", "00", "00", "00", "00"});
    EXPECT_NE(r.find("Invalid command operation code"), std::string::npos) << r;
}

TEST_F(SgDriver, CleaningCartridgeIsWornOut) {
    start(30536);
    // The data tape has to leave the drive before another cartridge can be loaded.
    ASSERT_EQ(sim_->run("mtx", {"-f", "/dev/sg1", "unload", "1", "0"}).status, 0);
    // The table gives the cartridge clean=1, so the first load cleans and the second finds it used
    // up. Each pass puts it back in slot 2, where the next one loads it from.
    for (const char* expect : {"Cleaning cartridge installed", "Cleaning failure"}) {
        SCOPED_TRACE(expect);
        ASSERT_EQ(sim_->run("mtx", {"-f", "/dev/sg1", "load", "2", "0"}).status, 0);
        sgRaw({"/dev/sg0", "00", "00", "00", "00", "00", "00"}); /* takes the unit attention */
        std::string r = sgRaw({"/dev/sg0", "00", "00", "00", "00", "00", "00"});
        EXPECT_NE(r.find("Not Ready"), std::string::npos) << r;
        EXPECT_NE(r.find(expect), std::string::npos) << r;
        ASSERT_EQ(sim_->run("mtx", {"-f", "/dev/sg1", "unload", "2", "0"}).status, 0);
    }
}

/* A sanitized program (this test itself, run again under the shim) reaches the nodes: the way
 * the SCSI library's own tests will run. */
TEST(SgUnderShim, SanitizedProcessUsesTheNodes) {
    // The test runs in two roles. The outer run has no socket in its environment, starts the
    // simulator and runs this same binary with sim.env(); that inner run takes this branch and
    // returns, so it does not start another.
    if (getenv("HV_SGSIM_SOCKET")) {
        int fd = open("/dev/sg0", O_RDWR | O_NONBLOCK);
        ASSERT_GE(fd, 0) << strerror(errno);
        struct stat st;
        ASSERT_EQ(fstat(fd, &st), 0);
        EXPECT_EQ(major(st.st_rdev), 21u);
        int version = 0;
        ASSERT_EQ(ioctl(fd, SG_GET_VERSION_NUM, &version), 0);
        EXPECT_EQ(version, 30536);
        unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0}, data[36] = {}, sense[32] = {};
        sg_io_hdr_t h{};
        h.interface_id = 'S';
        h.dxfer_direction = SG_DXFER_FROM_DEV;
        h.cmd_len = 6;
        h.cmdp = cdb;
        h.dxferp = data;
        h.dxfer_len = sizeof data;
        h.sbp = sense;
        h.mx_sb_len = sizeof sense;
        h.timeout = 5000;
        ASSERT_EQ(ioctl(fd, SG_IO, &h), 0);
        EXPECT_EQ(h.status, 0);
        // The vendor name of an INQUIRY answer starts at byte 8.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 5), "HVSIM");
        /* The write/read form of the same request. */
        h.dxferp = data;
        // Cleared so that the text checked below can only come from the second command. The shim
        // fills this buffer during the write; the read brings back the header.
        memset(data, 0, sizeof data);
        ASSERT_EQ(write(fd, &h, sizeof h), ssize_t(sizeof h));
        sg_io_hdr_t back{};
        ASSERT_EQ(read(fd, &back, sizeof back), ssize_t(sizeof back));
        EXPECT_EQ(back.status, 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 5), "HVSIM");
        close(fd);
        return;
    }
    hvtest::TempHome home;
    SgSim sim(home.path(), "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001\n");
    ASSERT_TRUE(sim.ok()) << sim.error();
    char self[4096] = {};
    // readlink does not terminate its result. The zeroed array and the size less one leave a zero
    // at the end.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    auto r = hvtest::RunProgram(self, {"--gtest_filter=SgUnderShim.SanitizedProcessUsesTheNodes"}, sim.env());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // A filter that matches no test also ends with status 0, so the output must show that one test
    // really ran.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    // One line for each of the two INQUIRY commands; the open and the version query are not
    // counted.
    EXPECT_EQ(sim.log("sg0").size(), 2u);
}

} // namespace
