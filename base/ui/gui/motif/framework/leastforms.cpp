/*
 * leastforms - the least forms of the screens and services the start-up calls before they
 * are built (see leastforms.h). Each traces under "GUI" and keeps what it is given.
 */
#include "leastforms.h"

#include <Xm/Xm.h>

#include "hv/tracemodule.h"

HV_TRACE_MODULE("GUI")

namespace {

void Keep(const char* name, Widget parent) {
    gLeastFormsParent = parent;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "%s: screens under %p", name, static_cast<void*>(parent));
}

} // namespace

extern "C" {

Widget gLeastFormsParent;

/* GuiInitAddSimpleDevMgmnt - keeps the parent of the screens it will make */
void GuiInitAddSimpleDevMgmnt(Widget parent) {
    Keep("GuiInitAddSimpleDevMgmnt", parent);
}

/* GuiInitHistoricReports - keeps the parent of the screens it will make */
void GuiInitHistoricReports(Widget parent) {
    Keep("GuiInitHistoricReports", parent);
}

} // extern "C"
