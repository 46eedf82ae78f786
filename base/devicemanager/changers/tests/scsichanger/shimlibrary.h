/*
 * shimlibrary - hvchgmgr run by a test machine under sgsim's shim: Options are the machine
 * options whose "Library Manager" is the shim, OneDriveLibrary writes a blank tape image in
 * the home and returns sgsim's table of one drive and a library of four slots and one port
 * with cartridge HVT001L5 in slot 1, and WriteShim writes the shim that runs hvchgmgr.
 */
#ifndef HV_DEVMGR_TESTS_SHIMLIBRARY_H
#define HV_DEVMGR_TESTS_SHIMLIBRARY_H

#include <string>

#include "hvmachine.h"
#include "hvtest.h"
#include "sgsimrun.h"

namespace shimlibrary {

inline hvtest::MachineOptions Options() {
    hvtest::MachineOptions options;
    options.programs = hvtest::ProgramStanza("Library Manager", "bin/hvchgmgr-shim.sh");
    return options;
}

inline std::string OneDriveLibrary(const std::string& home) {
    std::string image = home + "/t.img";
    hvtest::WriteFile(image, std::string("HVSGTAPE\xff\xff\xff\xff", 12));
    return "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001\n"
           "changer lib0 sg=1 btl=0:0:5:0 serial=LIB00001 slots=4 ports=1 drives=drv0\n"
           "medium HVT001L5 image=" +
           image + " slot=lib0:1\n";
}

inline bool WriteShim(hvsg::SgSim& sim, const std::string& home) {
    return sim.WriteWrapper(home + "/bin/hvchgmgr-shim.sh", hvtest::BuiltProgram("hvchgmgr"));
}

} // namespace shimlibrary

#endif
