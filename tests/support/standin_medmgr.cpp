/*
 * NAME
 *      standin_medmgr - the idle stand-in media manager
 *
 * DESCRIPTION
 *      It writes its pid to $HVHOME/standin-medmgr.pid so that a test can end it.
 */
#include "standin_medmgr.h"

#include <stdlib.h>
#include <unistd.h>

#include "core/msgwait.h"
#include "core/procbase.h"
#include "hvmachine.h"
#include "hvtest.h"

namespace hvtest {

std::string StandinMediaManagerProgram() {
    return ProgramStanza("Media Manager", "bin/medmgr.sh");
}

std::string StandinMediaManagerStartOfDay(int runOrder) {
    return StartOfDayStanza("Media Manager", runOrder, true);
}

int RunStandinMediaManager(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE,
                            "Stand-in media manager", PROC_TAG_END))
        return 10;
    const char* home = getenv("HVHOME");
    WriteFile(std::string(home != nullptr ? home : ".") + "/standin-medmgr.pid",
              std::to_string(getpid()) + "\n");
    ProcSendSODReady(1);
    /* The process manager's kill ends the wait (its default handler exits the process). */
    for (;;)
        MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, nullptr);
}

} // namespace hvtest
