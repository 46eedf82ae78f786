/*
 * sgsim - shared declarations of the SCSI device daemon
 *
 * A Sim holds every device of one test: tapes, changers, optical and raw disks, and LUNs of
 * an iSCSI target. Nodes (/dev/sgN, /dev/nstN, /dev/raw/rawN) point at devices, so the same
 * tape is reached as a generic node and as a tape node, and a changer's move is seen by the
 * drive it loads. One mutex (Sim::lock) guards all device state; each connection runs on its
 * own thread and takes it for every request.
 *
 * A Cmd is one SCSI command as the generic driver carries it: CDB, data out, room for data in,
 * and afterwards the status byte, fixed-format sense, host status and data in.
 */
#ifndef HV_PLATFORM_SG_SGSIM_H
#define HV_PLATFORM_SG_SGSIM_H

#include <stdint.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sgsim {

struct Cmd {
    std::vector<uint8_t> cdb;
    std::vector<uint8_t> out; /* data to the device */
    uint32_t inLen = 0;       /* room for data from the device */
    std::vector<uint8_t> in;  /* data from the device, at most inLen bytes */
    uint8_t status = 0;       /* SCSI status byte */
    std::vector<uint8_t> sense;
    uint16_t host = 0; /* host status (DID_...) */
    int err = 0;       /* errno when the command never reached the device */
};

/* Sense helpers: fixed format, 18 bytes. */
void SetCheck(Cmd& c, uint8_t key, uint8_t asc, uint8_t ascq, uint8_t flags = 0, int32_t info = 0,
              bool infoValid = false);
inline void IllegalRequest(Cmd& c, uint8_t asc = 0x24, uint8_t ascq = 0) {
    SetCheck(c, 0x05, asc, ascq);
}
void PutBe16(uint8_t* p, uint32_t v);
void PutBe24(uint8_t* p, uint32_t v);
void PutBe32(uint8_t* p, uint32_t v);
void PutBe64(uint8_t* p, uint64_t v);
uint32_t GetBe16(const uint8_t* p);
uint32_t GetBe24(const uint8_t* p);
uint32_t GetBe32(const uint8_t* p);
uint64_t GetBe64(const uint8_t* p);
/* Copies data into the command's data in, bounded by the allocation length. */
void Reply(Cmd& c, const std::vector<uint8_t>& data);

struct Address {
    int host = 0, channel = 0, id = 0, lun = 0;
};

/* Device - one SCSI target the nodes reach */
class Device {
public:
    virtual ~Device() = default;
    std::string name;
    std::string vendor = "HVSIM", product = "DEVICE", revision = "0001", serial;
    uint8_t type = 0;
    bool removable = false;
    Address address;
    /* Carries out one command; the caller holds Sim::lock. */
    virtual void exec(Cmd& c);
    /* Answers the commands every device knows; false when the operation is not one of them. */
    bool common(Cmd& c);
    void inquiry(Cmd& c);
};

/* Medium - a cartridge: an image file, its barcode, and where it is */
struct Medium {
    std::string barcode;
    std::string image;
    int cleanUses = -1; /* a cleaning cartridge's uses left; -1: a data cartridge */
    bool writeProtect = false;
};

class Tape;

/* Tape - an SSC sequential-access device with its image-file cartridge */
class Tape : public Device {
public:
    Tape();
    void exec(Cmd& c) override;
    /* Changer side: a cartridge enters (threaded at once) or leaves the drive. */
    bool insert(Medium* m);
    bool removable_now() const { return !prevent; }
    Medium* eject();
    Medium* medium() const { return medium_; }

    /* Tape-driver side (st emulation): positions and counters kept by the driver. */
    struct Position {
        long fileno = 0, blkno = 0, lba = 0;
        bool bot = false, eod = false, eof = false, eot = false, online = false, wp = false;
        bool present = false;
    };
    Position position() const;
    uint32_t blockSize = 0;
    uint8_t density = 0x58;
    uint64_t capacity = 64u << 20;
    uint64_t earlyWarning = 1u << 20;
    bool needsCleaning = false;

private:
    struct Rec {
        bool filemark;
        uint32_t len;
        uint64_t offset; /* of the record's length word in the image */
    };
    bool load();
    void unload();
    bool ready(Cmd& c);
    void read6(Cmd& c);
    void write6(Cmd& c);
    void writeFilemarks(Cmd& c);
    void space(Cmd& c);
    void modeSense(Cmd& c);
    void modeSelect(Cmd& c);
    void logSense(Cmd& c);
    void reportDensity(Cmd& c);
    void readPosition(Cmd& c);
    bool appendRecord(const uint8_t* data, uint32_t len, bool filemark);
    bool truncateHere();
    uint64_t used() const;
    bool readBlock(size_t index, std::vector<uint8_t>& data);

    Medium* medium_ = nullptr;
    bool threaded_ = false;
    bool prevent = false;
    bool unitAttention_ = false;
    bool cleanExpired_ = false; /* the cleaning cartridge in the drive had no uses left */
    std::vector<Rec> recs_;
    size_t pos_ = 0;
    uint64_t end_ = 0; /* image bytes in use */
    /* Data bytes moved since the cartridge was loaded or the log was reset (page 0x0C). */
    uint64_t bytesWritten_ = 0;
    uint64_t bytesRead_ = 0;
};

/* Changer - an SMC medium changer over Tape drives */
class Changer : public Device {
public:
    Changer();
    void exec(Cmd& c) override;
    struct Element {
        uint16_t address;
        uint8_t kind; /* 1 transport, 2 storage, 3 import/export, 4 data transfer */
        Medium* medium = nullptr;
        Tape* drive = nullptr;
        uint16_t source = 0;
        bool sourceValid = false;
    };
    std::vector<Element> elements;
    void build(int slots, int ports, const std::vector<Tape*>& drives);
    Element* at(uint16_t address);
    Medium* contents(const Element& e) const { return e.drive ? e.drive->medium() : e.medium; }

private:
    void readElementStatus(Cmd& c);
    void moveMedium(Cmd& c);
    void modeSense(Cmd& c);
};

/* Disk - a direct-access disk or an MMC DVD-RAM drive over an image file or a loop device */
class Disk : public Device {
public:
    ~Disk() override;
    void exec(Cmd& c) override;
    bool open(const std::string& image, uint64_t bytes, bool loop, std::string& note);
    /* Data on a block device the caller made (its size is the device's). */
    bool openDevice(const std::string& device, std::string& note);
    int64_t pread(uint8_t* p, size_t n, uint64_t offset);
    int64_t pwrite(const uint8_t* p, size_t n, uint64_t offset);
    uint32_t blockLen = 512;
    uint64_t bytes = 0;
    bool optical = false;
    int fd = -1;
    std::string backing; /* the image file, or the loop device behind it */

private:
    void readWrite(Cmd& c, bool write, uint64_t lba, uint32_t count);
};

/* Remote - a LUN of an iSCSI target; commands are carried through unchanged */
class Remote : public Device {
public:
    ~Remote() override;
    void exec(Cmd& c) override;
    std::string portal, target;
    int remoteLun = 0;

private:
    bool connect();
    void* ctx_ = nullptr;
    /* A tape LUN's block length as set by MODE SELECT here (the target has none of its own),
     * and whether one was set. */
    uint32_t blockLen_ = 0;
    bool blockSet_ = false;
    bool selectBlockLength(Cmd& c);
    bool fixedTransfer(Cmd& c);
    void send(Cmd& c);
};

/* Fault - one entry of a node's fault script */
struct Fault {
    int op = -1;     /* operation code it matches; -1 any */
    int status = -1; /* status byte to answer instead of the device; -1: let the device answer */
    std::vector<uint8_t> sense;
    std::vector<uint8_t> data; /* answered as the device's data (GOOD unless a status is given) */
    int count = 1;             /* commands it applies to; -1 for ever */
    int after = 0;             /* matching commands let through before it applies */
    int delayMs = 0;
    bool eio = false; /* the driver call fails with EIO */
    int host = 0;
};

enum class NodeKind { Generic, Tape, Raw, RawCtl };

/* Node - one device node of the table */
struct Node {
    std::string path;
    NodeKind kind;
    uint32_t major, minor;
    Device* device;
    std::deque<Fault> faults;
    std::string logFile;
    int logFd = -1; /* logFile, opened at the first line */
    /* generic driver settings of the node */
    int reserved = 32768;
    int timeout = 6000;
    /* tape driver state */
    bool lastWrite = false;
    bool atEod = false;
    bool eof = false;
};

struct Sim {
    std::mutex lock;
    int version = 30536;
    std::string logDir;
    std::vector<std::unique_ptr<Device>> devices;
    std::deque<Medium> media;
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<std::string> notes; /* what sgsim chose where the table left it a choice */
    Node* find(const std::string& path);
    Device* device(const std::string& name);
};

/* Table text to a Sim; false with a message naming the line. */
bool LoadTable(Sim& sim, const std::string& text, std::string& error);
/* One "fault NODE key=value ..." line (table and control connection). */
bool ParseFault(Sim& sim, const std::string& line, std::string& error);

/* Node-level driver behaviour (generic and tape drivers, raw devices); each appends its log. */
void Log(Sim& sim, Node& node, const std::string& line);
/* Empties a node's log (Sim::lock held). */
void ClearLog(Sim& sim, Node& node);
/* A command through the node: fault script first, then the device. Takes Sim::lock itself. */
void Execute(Sim& sim, Node& node, Cmd& c);

/* Open - one open of a node (one connection of the shim) */
struct Open {
    Node* node = nullptr;
    int flags = 0;
    int64_t offset = 0;                       /* raw devices */
    std::deque<std::vector<uint8_t>> replies; /* answers of the 36-byte interface */
    int nextCmdLen = 0;
};

int32_t NodeOpen(Sim& sim, Open& o);
void NodeClose(Sim& sim, Open& o);
int32_t NodeRead(Sim& sim, Open& o, uint32_t n, std::vector<uint8_t>& data);
int32_t NodeWrite(Sim& sim, Open& o, const uint8_t* p, size_t n);
int64_t NodeLseek(Sim& sim, Open& o, int64_t offset, int whence);
/* fsync of a raw node: the block device (or image) behind it. */
int32_t NodeSync(Sim& sim, Open& o);
/* One ioctl: request fields from the shim in, result fields out (layouts in sgwire.h). */
std::vector<uint8_t> NodeIoctl(Sim& sim, Open& o, const uint8_t* body, size_t n);

} // namespace sgsim

#endif
