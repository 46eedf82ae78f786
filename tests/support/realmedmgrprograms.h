/*
 * realmedmgrprograms - the programs.cfg stanzas of the built media manager ("Media Manager",
 * process 4) and of the device and changer managers it starts on demand, and its start-of-day
 * stanza; for the tests that run the real media manager with or without a seeded drive
 * (realmedmgr.h, the auditor's media tests).
 * Test tooling, a fixture.
 */
#ifndef HV_TESTS_REALMEDMGRPROGRAMS_H
#define HV_TESTS_REALMEDMGRPROGRAMS_H

#include <string>

#include "hvmachine.h"

namespace realmedmgr {

/* The programs.cfg stanzas of the real media, device and changer managers. */
inline std::string Programs() {
    return hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr")) +
           hvtest::ProgramStanza("Device Manager", hvtest::BuiltProgram("hvdevmgr")) +
           hvtest::ProgramStanza("Changer Manager", hvtest::BuiltProgram("hvchgmgr"));
}

/* The media manager at start of day, waited for until it is ready. */
inline std::string StartOfDay(int runOrder) {
    return hvtest::StartOfDayStanza("Media Manager", runOrder, true);
}

} // namespace realmedmgr

#endif
