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

void Opened(const char* name, XtPointer client) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "%s %ld", name, static_cast<long>(reinterpret_cast<intptr_t>(client)));
}

} // namespace

extern "C" {

Widget gLeastFormsParent;

/* GuiInitRestoreMgmnt - keeps the parent of the screens it will make */
void GuiInitRestoreMgmnt(Widget parent) {
    Keep("GuiInitRestoreMgmnt", parent);
}

/* GuiInitAddDevMgmnt - keeps the parent of the screens it will make */
void GuiInitAddDevMgmnt(Widget parent) {
    Keep("GuiInitAddDevMgmnt", parent);
}

/* GuiInitAddSimpleDevMgmnt - keeps the parent of the screens it will make */
void GuiInitAddSimpleDevMgmnt(Widget parent) {
    Keep("GuiInitAddSimpleDevMgmnt", parent);
}

/* GuiInitReportEditor - keeps the parent of the screens it will make */
void GuiInitReportEditor(Widget parent) {
    Keep("GuiInitReportEditor", parent);
}

/* GuiInitHistoricReports - keeps the parent of the screens it will make */
void GuiInitHistoricReports(Widget parent) {
    Keep("GuiInitHistoricReports", parent);
}

/* GuiInitPolicyMgmnt - keeps the parent of the screens it will make */
void GuiInitPolicyMgmnt(Widget parent) {
    Keep("GuiInitPolicyMgmnt", parent);
}

/* GuiOpenRestoreScreen - the screen's opener */
void GuiOpenRestoreScreen(Widget, XtPointer client, XtPointer) {
    Opened("GuiOpenRestoreScreen", client);
}

/* GuiOpenPolicyMgmntScreen - the screen's opener */
void GuiOpenPolicyMgmntScreen(Widget, XtPointer client, XtPointer) {
    Opened("GuiOpenPolicyMgmntScreen", client);
}

/* GuiOpenReportEditor - the report editor's opener */
void GuiOpenReportEditor(const char* server, int32_t report) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "GuiOpenReportEditor %s %ld", server != nullptr ? server : "(null)",
                static_cast<long>(report));
}

} // extern "C"
