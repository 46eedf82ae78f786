// The client management, domain management and backup screens as a new operator meets them, on
// an Xvfb of the case's own with the GUI's fallback table installed as the GUI installs it: at
// the size their resources give and, for the two management screens, 800 pixels wide, every
// labelled control on show (labels, buttons, toggles, text fields) lies inside each of its
// containers up to its window, and none is overlapped by a sibling on show.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/ScrolledW.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "core/objbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "coretest.h"
#include "fallback.h"
#include "guibackup.h"
#include "guiclients.h"
#include "guidomain.h"
#include "hvtest.h"
#include "screenfit.h"
#include "xctltest.h"

namespace {

/* Path - the widget's names from its shell down */
std::string Path(Widget w) {
    std::string path = XtName(w);
    for (Widget at = XtParent(w); at != nullptr && !XtIsShell(at); at = XtParent(at))
        path = std::string(XtName(at)) + "." + path;
    return path;
}

/* RootBox - where the widget stands on the screen (a gadget in its parent's window) */
hvtest::FitBox RootBox(Widget w) {
    Widget holder = XtIsWidget(w) ? w : XtParent(w);
    int x = 0, y = 0;
    Window ignored;
    XTranslateCoordinates(XtDisplay(holder), XtWindow(holder), DefaultRootWindow(XtDisplay(holder)), 0, 0, &x,
                          &y, &ignored);
    if (!XtIsWidget(w))
        x += w->core.x, y += w->core.y;
    return hvtest::FitBox{x, y, w->core.width, w->core.height};
}

/* OnShow - managed and, for a widget, viewable (a gadget: its parent is) */
bool OnShow(Widget w) {
    if (!XtIsManaged(w))
        return false;
    Widget holder = XtIsWidget(w) ? w : XtParent(w);
    if (!XtIsRealized(holder))
        return false;
    XWindowAttributes a;
    return XGetWindowAttributes(XtDisplay(holder), XtWindow(holder), &a) && a.map_state == IsViewable;
}

/* Labelled - a text field, a button of any kind, or a label that shows a text (a label that
   only shows a picture, the logo, is decoration) */
bool Labelled(Widget w) {
    if (XmIsTextField(w) || XmIsPushButton(w) || XmIsPushButtonGadget(w) || XmIsToggleButton(w) ||
        XmIsToggleButtonGadget(w) || XmIsCascadeButton(w) || XmIsCascadeButtonGadget(w))
        return true;
    if (!XmIsLabel(w) && !XmIsLabelGadget(w))
        return false;
    unsigned char type = XmSTRING;
    XmString text = nullptr;
    XtVaGetValues(w, XmNlabelType, &type, XmNlabelString, &text, nullptr);
    const bool shows = type == XmSTRING && text != nullptr && !XmStringEmpty(text);
    XmStringFree(text);
    return shows;
}

std::vector<Widget> Children(Widget w) {
    std::vector<Widget> kids;
    if (!XtIsComposite(w))
        return kids;
    WidgetList list = nullptr;
    Cardinal count = 0;
    XtVaGetValues(w, XmNchildren, &list, XmNnumChildren, &count, nullptr);
    kids.assign(list, list + count);
    return kids;
}

/* ScrolledAway - the clip window of an automatic scrolled window: what is inside it scrolls,
   so a control need only lie inside the scrolled work area */
bool ScrolledAway(Widget w) {
    Widget parent = XtParent(w);
    if (parent == nullptr || !XmIsScrolledWindow(parent))
        return false;
    Widget clip = nullptr;
    XtVaGetValues(parent, XmNclipWindow, &clip, nullptr);
    return clip == w;
}

/* Collect - the widget and, when it is on show, what it holds, as the fit check takes them;
   a widget that is not on show has no place on the screen to measure */
void Collect(Widget w, int parent, std::vector<hvtest::FitWidget>* out) {
    hvtest::FitWidget taken;
    taken.path = Path(w);
    taken.shown = OnShow(w);
    taken.labelled = Labelled(w);
    taken.clip = ScrolledAway(w);
    taken.parent = parent;
    if (taken.shown)
        taken.box = RootBox(w);
    const int at = int(out->size());
    out->push_back(taken);
    if (taken.shown)
        for (Widget kid : Children(w))
            Collect(kid, at, out);
}

/* The toolkit's warnings while the screens are made and sized (a Form's contradictory
   constraints among them) */
std::string gWarnings;
void Warned(String message) {
    gWarnings += std::string(message) + "\n";
}

/* A screen as the operator opens it: its shell on show. A screen is made once, as in the GUI:
   a later case of the same screen sizes the same window. */
struct Fit {
    const char* name;
    Widget (*open)(Widget top);
    int width;             /* 0: the size its resources give */
    const char* mustCheck; /* a control the case must find on show */
};

Widget OpenClients(Widget top) {
    static Widget shell = nullptr;
    if (shell == nullptr) {
        GuiInitClientMgmnt(top);
        GuiOpenClientMgmntScreen(top, nullptr, nullptr);
        GuiClientMgmntScreen* s = GuiClientMgmntScreenRecord();
        shell = s != nullptr ? s->widgets[0] : nullptr;
    }
    return shell;
}

Widget OpenDomains(Widget top) {
    static Widget shell = nullptr;
    if (shell == nullptr) {
        GuiInitServerMgmnt(top);
        GuiOpenServerMgmntScreen(top, nullptr, nullptr);
        GuiServerMgmntScreen* s = GuiServerMgmntScreenRecord();
        shell = s != nullptr ? s->widgets[0] : nullptr;
    }
    return shell;
}

/* OpenBackup - the first backup screen on its Advanced Options tab, the local machine its server */
Widget OpenBackup(Widget top) {
    static Widget shell = nullptr;
    if (shell == nullptr) {
        GuiInitBackupScreens(top);
        GuiBackupScreen* s = GuiBackupScreenAt(0);
        if (s == nullptr)
            return nullptr;
        const char* server = SysLocalMachineName();
        GuiReplaceComboList(s->serverCombo, &server, 1, 0);
        GuiComboSelectItem(s->serverCombo, server);
        XtPopup(s->widgets[BK_backupShell], XtGrabNone);
        GuiSelectTab(s->tabs, 5);
        shell = s->widgets[BK_backupShell];
    }
    return shell;
}

const Fit kFits[] = {
    {"clients as given", OpenClients, 0, "CL_findMachineBut"},
    {"clients at 800", OpenClients, 800, "CL_findMachineBut"},
    {"domains as given", OpenDomains, 0, "SR_findMachineBut"},
    {"domains at 800", OpenDomains, 800, "SR_findMachineBut"},
    {"backup advanced options as given", OpenBackup, 0, "BKT_usingTargetSetLab"},
};

class ScreenFit : public hvtest::CoreTest, public XScreen {
protected:
    ScreenFit() {
        traceLevel_ = TRACE_LIBVERBOSE;
        checkBlocks_ = false; /* Motif's and the kinds' first uses stay */
    }
    void SetUp() override {
        home.write("config/configure.cfg", "[Machine]\nName=testhost\n\n");
        home.write("config/version.cfg", "[Details]\nHVVersion=7000\n\n");
        home.write("config/gui.cfg", "[Servers]\nNames=testhost\nLegacy Servers=testhost\n\n"
                                     "[Config]\nKeep=1\nJob Refresh Rate In Milliseconds=5000\n\n");
        hvtest::CoreTest::SetUp();
        ASSERT_TRUE(xs.ok()) << "Xvfb did not start";
        setenv("LANG", "C", 1);
        setenv("LC_ALL", "C", 1);
        /* As the GUI opens its display: the fallback table under the class "halvoren". */
        XtToolkitInitialize();
        app = XtCreateApplicationContext();
        XtAppSetFallbackResources(app, const_cast<String*>(gFallbackResources));
        XtAppSetWarningHandler(app, Warned);
        int argc = 1;
        static char name[] = "hvguidisplay";
        char* argv[] = {name, nullptr};
        Display* display = XtOpenDisplay(app, nullptr, name, "halvoren", nullptr, 0, &argc, argv);
        ASSERT_NE(display, nullptr);
        top = XtAppCreateShell(name, "halvoren", applicationShellWidgetClass, display, nullptr, 0);
        XtVaSetValues(top, XmNwidth, 10, XmNheight, 10, XmNmappedWhenManaged, False, nullptr);
        GuiInitLoadBmps(top);
        XtRealizeWidget(top);
    }
    void TearDown() override {
        objects_ = ObjCount(); /* the screens live as long as the GUI */
        CloseScreen();
        hvtest::CoreTest::TearDown();
    }

    hvtest::TempHome home;
};

TEST_F(ScreenFit, EveryLabelledControlOnShowLiesInsideItsWindowAndOverlapsNoSibling) {
    for (const Fit& fit : kFits) {
        SCOPED_TRACE(fit.name);
        Widget shell = fit.open(top);
        ASSERT_NE(shell, nullptr);
        XtPopup(shell, XtGrabNone);
        ASSERT_TRUE(Pump([&] { return Viewable(shell); }));
        if (fit.width > 0) {
            XtVaSetValues(shell, XmNwidth, fit.width, nullptr);
            ASSERT_TRUE(Pump([&] { return shell->core.width == fit.width; }));
        }
        Settle();
        std::vector<hvtest::FitWidget> widgets;
        Collect(shell, -1, &widgets);
        int checked = 0;
        const std::string faults = hvtest::FitFaults(widgets, 0, &checked);
        EXPECT_EQ(faults, "") << RootBox(shell).Text() << ", " << checked << " controls checked";
        EXPECT_EQ(gWarnings, "");
        gWarnings.clear();
        Widget must = XtNameToWidget(shell, (std::string("*") + fit.mustCheck).c_str());
        ASSERT_NE(must, nullptr) << fit.mustCheck;
        EXPECT_TRUE(OnShow(must)) << fit.mustCheck << " is not on show";
        std::string shot = std::string("screenfit-") + fit.name;
        std::replace(shot.begin(), shot.end(), ' ', '-');
        xs.Screenshot(shot);
        XtPopdown(shell); /* the screenshot of the next case shows its own window alone */
        ASSERT_TRUE(Pump([&] { return !Viewable(shell); }));
    }
}

} // namespace
