/*
 * mmc - sgsim's MMC optical drive: a DVD-RAM drive (or a DVD-ROM drive) with its disc
 *
 * The disc is an image file of 2048-byte blocks. Blocks never written since the disc was
 * made are blank: a READ that touches one ends in BLANK CHECK (08/00/05), as a recorder
 * answers for an unrecorded area. The drive's state is given by its table line (see
 * mmc.cpp): no disc (02/3A/00 to every media command), a disc spinning up (02/04/01 to the
 * next commands), a tray that cannot load (02/53/00 to START STOP UNIT), a write-protected
 * disc, and the write-cache (page 0x08, WCE) and forced write-verify (page 0x20, FrcVfy)
 * settings that MODE SELECT changes. Page 0x2A reports the drive's capabilities: DVD-RAM
 * read and write for a DVD-RAM drive, DVD-ROM read only for a DVD-ROM drive. LOG SENSE
 * answers the write (0x02) and read (0x03) error counter pages, whose counters a test sets
 * from the table line or with the "counter" control line, and which count the bytes moved.
 */
#ifndef HV_PLATFORM_SG_MMC_H
#define HV_PLATFORM_SG_MMC_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "sgsim.h"

namespace sgsim {

class Mmc : public Device {
public:
    Mmc();
    ~Mmc() override;
    void exec(Cmd& c) override;
    /* The table line's keys (text, and their values as numbers where they are numbers);
     * false with a note saying what is wrong. */
    bool configure(const std::map<std::string, std::string>& keys,
                   const std::map<std::string, uint64_t>& numbers, std::string& note);
    /* One counter of an error counter page (0x02 write, 0x03 read), parameter 0 to 6;
     * false for another page or parameter. */
    bool setCounter(uint8_t page, uint16_t code, uint64_t value);

    static constexpr uint16_t kCounters = 7; /* parameters 0000h to 0006h */
    static constexpr uint16_t kBytesProcessed = 5, kUncorrected = 6;

    static constexpr uint32_t kBlock = 2048;

private:
    bool ready(Cmd& c);
    void startStop(Cmd& c);
    void readWrite(Cmd& c, bool write);
    void modeSense(Cmd& c);
    void modeSelect(Cmd& c);
    void configuration(Cmd& c);
    void logSense(Cmd& c);
    std::vector<uint8_t> page(uint8_t code) const;

    int fd_ = -1;
    uint64_t blocks_ = 0;
    std::vector<bool> written_; /* per block: recorded since the disc was made */
    bool rom_ = false;          /* a DVD-ROM drive: reads only, page 0x2A without DVD-RAM */
    bool disc_ = true;          /* a disc is in the drive */
    bool discOut_ = false;      /* ejected: a load brings the same disc back */
    int spinup_ = 0;            /* media commands still answered "becoming ready" */
    int spinupAfterLoad_ = 0;   /* the same after each load */
    bool loadFails_ = false;    /* START STOP UNIT load answers 02/53/00 */
    bool prevent_ = false;
    bool writeProtect_ = false;
    bool wce_ = false;
    bool frcvfy_ = false;
    uint64_t writeCounters_[kCounters] = {}; /* page 0x02 */
    uint64_t readCounters_[kCounters] = {};  /* page 0x03 */
};

} // namespace sgsim

#endif
