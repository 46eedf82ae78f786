/* The backup window with its selection, advanced options, target and schedule pages made by
   the table-driven builder, next to a plain loop that calls the same Motif creators with the
   same creation resources over the same rows and manages the same widgets, with neither
   attachments nor pictures; each round destroys its shell. On an Xvfb of the benchmark's own. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <X11/Shell.h>
#include <Xm/CascadeB.h>
#include <Xm/DialogS.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PanedW.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/ScrolledW.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>
#include <Xm/BulletinB.h>
#include <Xm/Xm.h>

#include "backuptabslayout.h"
#include "schedlayout.h"
#include "xdisplay.h"

namespace {

// One X server, application context and unmapped top shell shared by both benchmarks. top stays
// null when the server is not ok, and both benchmarks test it before using anything else here.
struct Screen {
    hvtest::XServer server;
    XtAppContext app = nullptr;
    Widget top = nullptr;

    Screen() {
        if (!server.ok())
            return;
        int argc = 1;
        static char name[] = "guilayoutsbench";
        char* argv[] = {name, nullptr};
        top = XtOpenApplication(&app, "halvoren", nullptr, 0, &argc, argv, nullptr,
                                applicationShellWidgetClass, nullptr, 0);
        // Xt refuses to realise a shell of zero width or height, and this one has no child to take
        // a size from.
        XtVaSetValues(top, XmNwidth, 10, XmNheight, 10, XmNmappedWhenManaged, False, nullptr);
        XtRealizeWidget(top);
        // The pictures are made here once, so this work falls outside both timed loops.
        create_backupPixmaps(top);
        create_SHT_schedulePixmaps(top);
    }
};

Screen& TheScreen() {
    // Built on the first call, which each benchmark makes before its loop, so starting the server
    // is never timed.
    static Screen screen;
    return screen;
}


/* Plain - one table's rows made by their creators with their plain resources; the top */
Widget Plain(const LayoutTableT* table, Widget parent) {
    // Runs parallel to the rows: made[i] is the widget of row i. Parents are looked up here, so a
    // parent's row must precede its children's, and the table needs at least one row for the
    // return.
    std::vector<Widget> made(static_cast<size_t>(table->count), nullptr);
    for (int i = 0; i < table->count; i++) {
        const LayoutWidgetT& row = table->rows[i];
        std::vector<Arg> args;
        for (const LayoutResT& r : row.res) {
            if (r.name == nullptr)
                break;
            // The value is passed to Xt unchanged, so the other kinds are left out; plain ones may
            // still follow them.
            if (r.how != LV_PLAIN && r.how != LV_STRING)
                continue;
            Arg a;
            XtSetArg(a, const_cast<char*>(r.name), static_cast<XtArgVal>(r.value));
            args.push_back(a);
        }
        Widget under = parent;
        // The search runs backwards, so the nearest earlier row wins when a name repeats: with
        // rows 2 and 5 of one name, row 7 gets made[5]. Without a match the widget goes under the
        // caller's parent.
        if (row.parent != nullptr)
            for (int p = i - 1; p >= 0; p--)
                if (table->rows[p].name != nullptr && std::strcmp(table->rows[p].name, row.parent) == 0) {
                    under = made[static_cast<size_t>(p)];
                    break;
                }
        // This row creates nothing: it stands for the parent of the widget just before it, as a
        // Motif scrolled list has a scrolled window around it. It therefore cannot be row 0.
        if (row.kind == LK_ListWindow) {
            made[static_cast<size_t>(i)] = made[static_cast<size_t>(i - 1)] != nullptr
                                               ? XtParent(made[static_cast<size_t>(i - 1)])
                                               : nullptr;
            continue;
        }
        Widget w = row.kind == LK_TopLevelShell
                       ? XtCreatePopupShell(row.name, topLevelShellWidgetClass, under, args.data(),
                                            static_cast<Cardinal>(args.size()))
                       : LayoutCreatorOf(row.kind)(under, const_cast<char*>(row.name), args.data(),
                                             static_cast<Cardinal>(args.size()));
        made[static_cast<size_t>(i)] = w;
        // Managing the child of a Motif dialog shell would pop the dialog up, and a pulldown menu
        // is posted by its cascade button, so these stay unmanaged. Row 0 is returned unmanaged
        // too.
        if (i > 0 && row.kind != LK_PulldownMenu && row.kind != LK_DialogShell && !XtIsShell(under))
            XtManageChild(w);
    }
    return made[0];
}

void BM_BackupWindowByTheBuilder(benchmark::State& state) {
    Screen& s = TheScreen();
    if (s.top == nullptr) {
        state.SkipWithError("no Xvfb");
        return;
    }
    for (auto _ : state) {
        Widget* window = create_BK_backupShell(s.top);
        // The pages' parent is taken by position, so this index must follow any change in the
        // order of the window's handles.
        Widget tabs = window[35];
        Widget* pages[] = {create_selectionTab(tabs), create_BKT_adOptsTab(tabs), create_BKT_targetTab(tabs),
                           create_scheduleTab(tabs)};
        // The pages are descendants of the shell and are destroyed with it; window[0] has to be
        // read before window is freed.
        XtDestroyWidget(window[0]);
        for (Widget* page : pages)
            free_BKT_adOptsTab(page);
        free_BK_backupShell(window);
        // Pending events are drained within the timed round, so none carry over into the next.
        while (XtAppPending(s.app))
            XtAppProcessEvent(s.app, XtIMAll);
    }
    state.counters["widgets"] = gBackupShellLayout.count + gBackupSelectionTabLayout.count +
                                gBackupAdOptsTabLayout.count + gBackupTargetTabLayout.count +
                                gScheduleTabLayout.count;
}

void BM_BackupWindowByAPlainLoop(benchmark::State& state) {
    Screen& s = TheScreen();
    if (s.top == nullptr) {
        state.SkipWithError("no Xvfb");
        return;
    }
    for (auto _ : state) {
        Widget shell = Plain(&gBackupShellLayout, s.top);
        // The leading star finds the name at any depth below the shell.
        Widget tabs = XtNameToWidget(shell, "*BK_tabForm");
        for (const LayoutTableT* page : {&gBackupSelectionTabLayout, &gBackupAdOptsTabLayout,
                                         &gBackupTargetTabLayout, &gScheduleTabLayout})
            Plain(page, tabs);
        // Plain holds its widgets in a local vector, so no handle arrays remain to be freed.
        XtDestroyWidget(shell);
        while (XtAppPending(s.app))
            XtAppProcessEvent(s.app, XtIMAll);
    }
}

} // namespace

BENCHMARK(BM_BackupWindowByTheBuilder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupWindowByAPlainLoop)->Unit(benchmark::kMillisecond);
