/*
 * guiglobalnotif - the global notification screens (see guinotify.h).
 */
#include "guinotify.h"

#include <cstring>

#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/memory.h"
#include "hv/tracemodule.h"
#include "screenholder.h"

// Keeps a small set of reusable windows, each editing the global notification profile of one
// server through a notification panel. A window is built once and stays in the holder: closing it
// clears only its panel, and a later opening finds the hidden window and gives it a fresh panel.
// The basic screen's callbacks carry a screen number rather than a pointer, and Global turns that
// number back into the record through the holder. GuiInitGlobalNotifications has to run first,
// since it makes the holder and stores the parent used for new windows and warnings.
HV_TRACE_MODULE("GLOBNOT")

namespace {

ScreenHolder gScreens;
bool gInitialised = false;
Widget gParent = nullptr;

// The client data is the screen number itself held in the pointer's bits, not an address, so it is
// cast back through intptr_t. The result is null when the holder gives no record, and each
// callback tests for that.
GuiGlobalNotifScreenT* Global(XtPointer client) {
    auto number = static_cast<int32_t>(reinterpret_cast<intptr_t>(client));
    GuiGlobalNotifScreenT* g = GuiGlobalNotificationScreen(number);
    if (g == nullptr)
        ModuleTrace(1, 0, TRACE_ALWAYS, "Got null globalNotifScreen from screenholder for index %ld",
                    static_cast<long>(number));
    return g;
}

void GlobalClosed(Widget, XtPointer client, XtPointer) {
    if (GuiGlobalNotifScreenT* g = Global(client)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Clearing screen");
        // Passing the field's address leaves g->panel null, so a save or server change on this
        // screen does nothing until the next opening makes a new panel.
        GuiNotificationPanelClear(&g->panel);
    }
}

void GlobalSave(Widget, XtPointer client, XtPointer) {
    if (GuiGlobalNotifScreenT* g = Global(client))
        GuiNotificationPanelSave(g->panel);
}

void GlobalServer(Widget, XtPointer client, XtPointer) {
    GuiGlobalNotifScreenT* g = Global(client);
    if (g == nullptr)
        return;
    const char* server = GuiBasicScreenGetServerName(g->screen);
    if (server == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unable to get server name in combo callback");
        return;
    }
    // This also asks the newly chosen server for its profile. With a null panel, as after a failed
    // creation, the call returns at once.
    GuiNotificationPanelSetServer(g->panel, server);
}

void SetUpGlobal(GuiGlobalNotifScreenT* g) {
    GuiBasicScreenT* b = g->screen;
    GuiBasicScreenModifyEditMenu(b, 1);
    GuiBasicScreenModifyViewMenu(b, 1);
    GuiBasicScreenModifyAcceptMenu(b, 1);
    GuiBasicScreenModifyNewButton(b, 1);
    GuiBasicScreenModifyLoadButton(b, 1);
    GuiBasicScreenModifyRunButton(b, 1);
    GuiBasicScreenRedrawToolbar(b);
    GuiBasicScreenModifyJobTitle(b, eGuiWidgetHide);
    GuiBasicScreenSetCloseCallback(b, GlobalClosed);
    GuiBasicScreenAddSaveCallback(b, GlobalSave,
                                  LocaleGetStaticString("Save the global notification profile", 3975));
    GuiBasicScreenSetServerCallback(b, GlobalServer);
    GuiBasicScreenSetSize(b, 550, 600);
    Widget pane = nullptr;
    GuiBasicScreenGetContentPane(&pane, b);
    const char* titles[] = {LocaleGetStaticString("Global Notification Profile", 3976)};
    // The tabs are made once per window, while each opening puts a new panel into the form of this
    // single tab.
    g->tabs = GuiCreateTabs(pane, 1, titles);
}

} // namespace

extern "C" {

/* GuiInitGlobalNotifications - the holder of the global notification screens */
void GuiInitGlobalNotifications(Widget parent) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Initialising global notification screen");
    gInitialised = newScreenHolder(&gScreens, GUI_GLOBAL_NOTIF_SCREENS) != 0;
    if (!gInitialised)
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create screenholder in guiglobalnotifications");
    gParent = parent;
}

/* GuiOpenGlobalNotificationScreen - the main window's opener */
void GuiOpenGlobalNotificationScreen(Widget, XtPointer, XtPointer) {
    if (!gInitialised) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to open notification screen, initialisation failed");
        return;
    }
    GuiGlobalNotifScreenT* g = nullptr;
    for (int32_t i = 0; i < getScreenHolderCount(&gScreens); i++) {
        auto* held = static_cast<GuiGlobalNotifScreenT*>(getScreenFromHolder(&gScreens, i));
        if (held != nullptr && !GuiBasicScreenGetVisibility(held->screen)) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL,
                        "Found popped down global notification screen, screen number %ld",
                        static_cast<long>(i));
            g = held;
            break;
        }
    }
    // A new window is built only when no hidden one was found and the holder still has room; with
    // all four on display the request ends in the warning below.
    if (g == nullptr && roomInScreenHolder(&gScreens)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Creating new global notification screen");
        g = static_cast<GuiGlobalNotifScreenT*>(
            MemAllocateFromPool(static_cast<int64_t>(sizeof(GuiGlobalNotifScreenT)), MemGetDefaultPoolId()));
        if (g == nullptr) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to allocate memory for new global notification screen");
            return;
        }
        // The zeroed record has a null panel, which lets the clearing step further down run on a
        // new screen as well as on a reused one.
        std::memset(g, 0, sizeof *g);
        // The number is the count before this screen is added: 0 for the first, 3 for the fourth.
        // Callbacks look the record up by it, so it must equal the slot the holder gives the
        // screen.
        g->number = getScreenHolderCount(&gScreens);
        g->screen = GuiBasicScreenCreate(gParent, reinterpret_cast<void*>(static_cast<intptr_t>(g->number)),
                                         LocaleGetStaticString("Global notification", 3973));
        SetUpGlobal(g);
        addScreenToHolder(&gScreens, g);
    } else if (g == nullptr) {
        XBell(XtDisplay(gParent), 100);
        GuiDisplayDialogBox(GUI_DIALOG_WARNING, gParent,
                            LocaleGetStaticString("Too many Global Notifications screens open", 3974),
                            nullptr);
        return;
    }
    GuiBasicScreenRefreshServers(g->screen);
    GuiNotificationPanelClear(&g->panel);
    // User mode 0 and a null uid select the global profile. The shell and the busy count are
    // borrowed from the basic screen, not copied.
    g->panel = GuiNotificationPanelCreate(
        GuiGetTabForm(g->tabs, 1), g->number, GuiBasicScreenGetServerName(g->screen),
        GuiBasicScreenGetShell(g->screen), GuiBasicScreenGetBusyCount(g->screen), 0,
        GuiBasicScreenGetUserName(g->screen), nullptr);
    if (g->panel == nullptr)
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create notification panel");
    else
        GuiNotificationPanelLoad(g->panel);
    GuiBasicScreenDisplay(g->screen);
}

/* GuiCloseAllNotificationScreens - every global notification screen closed */
void GuiCloseAllNotificationScreens(void) {
    for (int32_t i = 0; gInitialised && i < getScreenHolderCount(&gScreens); i++)
        if (auto* g = static_cast<GuiGlobalNotifScreenT*>(getScreenFromHolder(&gScreens, i)))
            GuiBasicScreenClose(g->screen, 1);
}

/* GuiGlobalNotificationScreen - a global notification screen's record, or null */
GuiGlobalNotifScreenT* GuiGlobalNotificationScreen(int32_t number) {
    return gInitialised ? static_cast<GuiGlobalNotifScreenT*>(getScreenFromHolder(&gScreens, number))
                        : nullptr;
}

} // extern "C"
