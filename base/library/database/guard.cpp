/*
 * NAME
 *      guard - what the library does with an exception that reaches an entry point
 *
 * DESCRIPTION
 *      Every extern "C" entry point runs its body through DbGuard (dbint.h). An exception
 *      that gets that far (memory exhausted, a container refusing a size) is traced with
 *      the entry point's name and what it said, and turned into the read error code; the entry point then
 * returns its failure value. Nothing crosses into C.
 */
#include <exception>
#include <new>

#include "core/tracefile.h"
#include "dbint.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("DBGD");

void DbCaught(const char* entry) noexcept {
    const char* what = "unknown exception";
    try {
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    ModuleTrace(1, 1, TRACE_ALWAYS, "%s stopped by an exception: %s", entry, what);
    IndxSetError(INDX_ERROR_READ);
}
