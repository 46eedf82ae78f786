/*
 * layoutrecords - the check program's table of the device, media, client, domain, log, policy
 * and report layouts: each shown by its kind (a window popped up, a dialog shown by managing
 * slot 1, a page managed in a form of its own), with the record's size and kept handles
 * printed as "slots N kept K" and, for a unit with pictures, "pixmaps made N" after its loader
 * ran once more. The add device pages print "arrow P" (1 when their drop-down arrow shows a
 * picture); they are made after the start-up preload unless it is left out.
 */
#include "layoutrecords.h"

#include <cstdio>
#include <string>

#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "adddevlayout.h"
#include "clientlayout.h"
#include "devmgmtlayout.h"
#include "domainlayout.h"
#include "loglayout.h"
#include "medmgmtlayout.h"
#include "policylayout.h"
#include "reportlayout.h"

namespace {

enum ShownAs { WINDOW, DIALOG, PAGE };

struct Entry {
    const char* layout;
    Widget* (*create)(Widget);
    const LayoutTableT* table;
    ShownAs as;
    void (*loader)(Widget);
};

const Entry kEntries[] = {
    {"adddev", create_AD_addDevShell, &gAddDevShellLayout, WINDOW, init_AD_addDevShell_pixmaps},
    {"library", create_librayTab, &gLibrayTabLayout, PAGE, nullptr},
    {"drives", create_drivesTab, &gDrivesTabLayout, PAGE, nullptr},
    {"overview", create_ADT_overviewTab, &gOverviewTabLayout, PAGE, nullptr},
    {"addsimple", create_ASD_addSimpleDevShell, &gAddSimpleDevShellLayout, WINDOW,
     init_ASD_addSimpleDevShell_pixmaps},
    {"clients", create_CL_clientMgmntShell, &gClientMgmntShellLayout, WINDOW, init_CL_clientForm_pixmaps},
    {"clientpage", create_CL_clientForm, &gClientFormLayout, PAGE, nullptr},
    {"machine", create_MD_machineDetailsShell, &gMachineDetailsShellLayout, DIALOG,
     init_MD_machineDetailsShell_pixmaps},
    {"devices", create_DVM_devMgmntShell, &gDevMgmntShellLayout, WINDOW, init_mediaTab_pixmaps},
    {"devicepage", create_deviceTab, &gDeviceTabLayout, PAGE, nullptr},
    {"mediapage", create_mediaTab, &gMediaTabLayout, PAGE, nullptr},
    {"media", create_MED_mediaMgmntShell, &gMediaMgmntShellLayout, WINDOW, init_MED_mediaMgmntShell_pixmaps},
    {"domains", create_SR_serverMgmntShell, &gServerMgmntShellLayout, WINDOW,
     init_SR_serverMgmntShell_pixmaps},
    {"log", create_LG_logShell, &gLogShellLayout, WINDOW, init_LG_saveTagShell_pixmaps},
    {"purge", create_LG_purgeShell, &gPurgeShellLayout, DIALOG, init_LG_saveTagShell_pixmaps},
    {"source", create_LG_sourceShell, &gSourceShellLayout, DIALOG, init_LG_saveTagShell_pixmaps},
    {"dump", create_LG_dumpShell, &gDumpShellLayout, DIALOG, init_LG_saveTagShell_pixmaps},
    {"savetag", create_LG_saveTagShell, &gSaveTagShellLayout, DIALOG, init_LG_saveTagShell_pixmaps},
    {"tagview", create_LG_tagViewShell, &gTagViewShellLayout, DIALOG, init_LG_saveTagShell_pixmaps},
    {"logfilter", create_LG_logFilterShell, &gLogFilterShellLayout, DIALOG, init_LG_saveTagShell_pixmaps},
    {"policy", create_PLE_polEditScreen, &gPolEditScreenLayout, WINDOW, init_PLE_polEditScreen_pixmaps},
    {"events", create_PEVT_polEventsShell, &gPolEventsShellLayout, DIALOG, init_PEVT_polEventsShell_pixmaps},
    {"components", create_RCT_componentTabForm, &gComponentTabLayout, PAGE, nullptr},
    {"filter", create_RFT_filterTabForm, &gFilterTabLayout, PAGE, nullptr},
};

Widget ApplicationShell(Display* display, const char* name) {
    return XtAppCreateShell(name, "halvoren", applicationShellWidgetClass, display, nullptr, 0);
}

} // namespace

/* ShowRecordLayout - makes and shows one layout of the table; the widget to wait for, or null */
Widget ShowRecordLayout(const std::string& layout, Display* display, const char* name, bool preload,
                        Widget* top) {
    const Entry* entry = nullptr;
    for (const Entry& e : kEntries)
        if (layout == e.layout)
            entry = &e;
    if (entry == nullptr)
        return nullptr;
    *top = ApplicationShell(display, name);
    Widget parent = *top;
    if (entry->as == PAGE) {
        parent = XmCreateForm(*top, const_cast<char*>("pageHolder"), nullptr, 0);
        XtManageChild(parent);
    } else {
        XtVaSetValues(*top, XmNwidth, 10, XmNheight, 10, XmNmappedWhenManaged, False, nullptr);
        XtRealizeWidget(*top);
    }
    if (preload) {
        /* As the start-up does: the holder goes at once, the pictures stay. */
        create_addDevPixmaps(*top);
        XtDestroyWidget(addDevPixmaps);
    }
    Widget* w = entry->create(parent);
    int kept = 0;
    for (int i = 0; i < entry->table->slots; i++)
        kept += w[i] != nullptr ? 1 : 0;
    std::printf("slots %d kept %d\n", entry->table->slots, kept);
    if (entry->loader != nullptr && entry->table->unit != nullptr) {
        int before = entry->table->unit->made;
        entry->loader(w[entry->table->slots - 1]);
        std::printf("pixmaps made %d\n", entry->table->unit->made - before);
    }
    Widget arrow = layout == "library" ? w[6] : layout == "drives" ? w[14] : nullptr;
    if (arrow != nullptr) {
        Pixmap p = XmUNSPECIFIED_PIXMAP;
        XtVaGetValues(arrow, XmNlabelPixmap, &p, nullptr);
        std::printf("arrow %d\n", p != XmUNSPECIFIED_PIXMAP && p != None ? 1 : 0);
    }
    Widget shown = nullptr;
    if (entry->as == WINDOW) {
        shown = w[0];
        XtPopup(shown, XtGrabNone);
    } else if (entry->as == DIALOG) {
        shown = w[0];
        XtManageChild(w[1]);
        /* A dialog created unmapped is the screen's to map. */
        Boolean mapped = True;
        XtVaGetValues(shown, XmNmappedWhenManaged, &mapped, nullptr);
        if (!mapped)
            XtMapWidget(shown);
    } else {
        XtManageChild(w[0]);
        XtRealizeWidget(*top);
        shown = *top;
    }
    LayoutFree(w);
    return shown;
}
