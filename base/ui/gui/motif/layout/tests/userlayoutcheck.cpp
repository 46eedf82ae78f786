/*
 * userlayoutcheck - hvguiuserlayoutcheck, the check program of the user properties and remote
 * configurator layouts: builds one of them with the fallback table installed, says what its
 * record holds, shows it, writes its widget dump and waits to be judged.
 *
 *      hvguiuserlayoutcheck --dump FILE userprops|uptu|uptg|uptp|uptn|remoteconfig
 *
 * Standard output, one line each: "slots N kept K" (the record's size and its non-null
 * handles), "names A B ..." (the widget names of the slots in order), "managed T R" (1 when
 * the top widget is managed, then the number of other slots that are not), and per case:
 * userprops "main N kept K", "main names ..." and "pictures P M" (1 when the Save button and
 * the icon got a picture, M the pictures made by a second load); uptg and uptp "policy
 * LIST WORD" for each list; remoteconfig "work W" (1 when the content form is the scrolled
 * window's work area). Last "ready 0xWINDOW" once the dump is written; each SIGUSR1 writes it
 * again. The free companions are each given a null record first.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

#include "checkprog.h"
#include "remconflayout.h"
#include "userpropslayout.h"

namespace {

/* Say - the record's lines: its slots, names and what is managed */
void Say(const Widget* record, int slots) {
    int kept = 0, unmanaged = 0;
    std::string names;
    for (int i = 0; i < slots; i++) {
        kept += record[i] != nullptr ? 1 : 0;
        names += std::string(" ") + (record[i] != nullptr ? XtName(record[i]) : "-");
        if (i > 0 && record[i] != nullptr && !XtIsManaged(record[i]))
            unmanaged++;
    }
    std::printf("slots %d kept %d\nnames%s\nmanaged %d %d\n", slots, kept, names.c_str(),
                XtIsManaged(record[0]) ? 1 : 0, unmanaged);
}

/* Policies - each list's size policy by its word */
void Policies(const Widget* record, int slots) {
    for (int i = 0; i < slots; i++) {
        if (record[i] == nullptr || !XmIsList(record[i]))
            continue;
        unsigned char policy = 0;
        XtVaGetValues(record[i], XmNlistSizePolicy, &policy, nullptr);
        std::printf("policy %s %s\n", XtName(record[i]),
                    policy == XmVARIABLE   ? "variable"
                    : policy == XmCONSTANT ? "constant"
                                           : "resize-if-possible");
    }
}

/* HiddenTop - a realised, unmapped application shell to be a window's parent */
Widget HiddenTop(Display* display, const char* name) {
    Widget top = XtAppCreateShell(name, "halvoren", applicationShellWidgetClass, display, nullptr, 0);
    XtVaSetValues(top, XmNwidth, 10, XmNheight, 10, XmNmappedWhenManaged, False, nullptr);
    XtRealizeWidget(top);
    return top;
}

/* WaitViewable - runs the Xt loop until a shell's window is viewable */
void WaitViewable(XtAppContext app, Widget shell) {
    for (;;) {
        if (XtIsRealized(shell)) {
            XWindowAttributes a;
            if (XGetWindowAttributes(XtDisplay(shell), XtWindow(shell), &a) && a.map_state == IsViewable)
                break;
        }
        XtAppProcessEvent(app, XtIMAll);
    }
    CheckSettle(XtDisplay(shell), app);
}

} // namespace

int main(int argc, char** argv) {
    std::string dump, layout;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc)
            dump = argv[++i];
        else
            layout = argv[i];
    }
    XtAppContext app = nullptr;
    Display* display = CheckOpenDisplay(&app, argv);
    if (display == nullptr)
        return 255;
    free_UP_userPropsShell(nullptr);
    free_UP_mainPropsForm(nullptr);
    free_UPTU_userDetailsForm(nullptr);
    free_UPTG_groupMembershipFormX(nullptr);
    free_UPTP_privilegesForm(nullptr);
    free_UPTN_notifProfileForm(nullptr);
    free_WS_winShell(nullptr);

    Widget shown = nullptr;
    const struct {
        const char* name;
        Widget* (*create)(Widget);
        int slots;
    } pages[] = {{"uptu", create_UPTU_userDetailsForm, UPTU_WIDGET_COUNT},
                 {"uptg", create_UPTG_groupMembershipFormX, UPTG_WIDGET_COUNT},
                 {"uptp", create_UPTP_privilegesForm, UPTP_WIDGET_COUNT},
                 {"uptn", create_UPTN_notifProfileForm, UPTN_WIDGET_COUNT}};
    if (layout == "userprops") {
        Widget top = HiddenTop(display, argv[0]);
        Widget* w = create_UP_userPropsShell(top);
        Widget* form = reinterpret_cast<Widget*>(w[1]);
        /* Slot 1 is a record, not a widget: its top form stands for it. */
        Widget said[UP_WIDGET_COUNT] = {w[0], form[0]};
        Say(said, UP_WIDGET_COUNT);
        int kept = 0;
        std::string names;
        for (int i = 0; i < UP_MAIN_WIDGET_COUNT; i++) {
            kept += form[i] != nullptr ? 1 : 0;
            names += std::string(" ") + (form[i] != nullptr ? XtName(form[i]) : "-");
        }
        std::printf("main %d kept %d\nmain names%s\n", UP_MAIN_WIDGET_COUNT, kept, names.c_str());
        Pixmap save = XmUNSPECIFIED_PIXMAP, icon = XmUNSPECIFIED_PIXMAP;
        XtVaGetValues(form[25], XmNlabelPixmap, &save, nullptr);
        XtVaGetValues(w[0], XmNiconPixmap, &icon, nullptr);
        int before = gUserPropsShellUnit.made;
        init_UP_userPropsShell_pixmaps(form[0]);
        std::printf(
            "pictures %d %d\n",
            save != XmUNSPECIFIED_PIXMAP && save != 0 && icon != XmUNSPECIFIED_PIXMAP && icon != 0 ? 1 : 0,
            gUserPropsShellUnit.made - before);
        shown = w[0];
        XtPopup(shown, XtGrabNone);
        free_UP_userPropsShell(w);
    } else if (layout == "remoteconfig") {
        Widget top = HiddenTop(display, argv[0]);
        Widget* w = create_WS_winShell(top);
        Say(w, WS_WIDGET_COUNT);
        Widget work = nullptr;
        XtVaGetValues(w[13], XmNworkWindow, &work, nullptr);
        std::printf("work %d\n", work == w[14] ? 1 : 0);
        shown = w[0];
        XtPopup(shown, XtGrabNone);
        free_WS_winShell(w);
    } else {
        for (const auto& p : pages) {
            if (layout != p.name)
                continue;
            shown = XtAppCreateShell(argv[0], "halvoren", applicationShellWidgetClass, display, nullptr, 0);
            Widget holder = XmCreateForm(shown, const_cast<char*>("pageHolder"), nullptr, 0);
            Widget* page = p.create(holder);
            Say(page, p.slots);
            Policies(page, p.slots);
            XtVaSetValues(page[0], XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                          XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
            XtManageChild(page[0]);
            XtManageChild(holder);
            XtRealizeWidget(shown);
            LayoutFree(page);
        }
    }
    if (shown == nullptr) {
        std::fprintf(stderr, "usage: %s --dump FILE userprops|uptu|uptg|uptp|uptn|remoteconfig\n", argv[0]);
        return 2;
    }
    std::fflush(stdout);
    WaitViewable(app, shown);
    CheckArmDump(shown, dump.empty() ? nullptr : dump.c_str());
    std::printf("ready 0x%lx\n", static_cast<unsigned long>(XtWindow(shown)));
    std::fflush(stdout);
    XtAppMainLoop(app);
    return 0;
}
