/*
 * guihelppage - opens a help page of <home>/help in a browser (see guiclock.h).
 */
#include "guiclock.h"

#include "core/memory.h"
#include "core/pathwrappers.h"
#include "guiservices.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("GUIHELP")

/* GuiOpenHelpPage - opens the help page named by the client data */
extern "C" void GuiOpenHelpPage(Widget widget, XtPointer page, XtPointer) {
    char* path = PathHomeBuild("help", static_cast<const char*>(page), nullptr);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Open help screen for file %s", path != nullptr ? path : "(null)");
    GuiLaunchBrowser(widget, nullptr, path, nullptr, nullptr, nullptr, nullptr);
    if (path != nullptr)
        MemFree(&path);
}
