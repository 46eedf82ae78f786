/*
 * layoutcheck - hvguilayoutcheck, the layout check program: builds one layout of the GUI with
 * the fallback table installed, shows it, writes its widget dump and waits to be judged by
 * xprop, xwininfo and import; or writes the fallback table out.
 *
 *      hvguilayoutcheck [--no-configurator] [--hide-errors] --dump FILE
 *                       main|loading|logon|password|progress|adc1..adc5|adcsep
 *      hvguilayoutcheck --write-table FILE
 *      hvguilayoutcheck [--dump FILE] [--insensitive NAME] create_FUNCTION
 *                                                         a layout of the table check's list
 *      hvguilayoutcheck --check-tables                    every layout of that list, judged
 *      hvguilayoutcheck --preloads DIR                    the preloads, their pictures in DIR
 *      hvguilayoutcheck --names FILE
 *
 * Standard output, one line each: "slots N kept K" (the record's size and its non-null
 * handles), "pixmaps made N" after the unit's loader was called once more, "second P" for
 * the logon dialog made a second time (P: 1 when it shows the same picture), and last
 * "warnings N" with the toolkit's warnings so far and "ready 0xWINDOW" with the window of the
 * layout's shell once the dump is written. It runs until it is signalled; each SIGUSR1 writes
 * the dump again. --no-configurator leaves the "hvconfigurator" rows out of the table. --names
 * writes every widget name the layout tables make, one a line. The device, media, client,
 * domain, log, policy and report layouts come from the table of layoutrecords.cpp
 * (--no-preload: the add device pages made before the start-up's picture preload). The progress dialog also
 * prints "text editable E cursor C rows R" of its error details; --hide-errors unmanages their scrolled
 * window before it shows. adcN shows an assistant panel's frame with page N in its details form, adcsep the
 * separate client page; both print the frame's "frame N kept K" first.
 *
 * A create_ name runs the start-up's preloads, shows that layout as tests/tablecheck.h does
 * (the kept widget of that name made insensitive first), prints "slot N NAME" of each slot,
 * "userData NAME TEXT" of each widget its table gives a string, "pixmaps made N" after the
 * unit's loader was called again with the record's last widget, then "ready". --check-tables shows every
 * layout of the list at once, writes tablecheck's fault lines and "checked FUNCTION slots S
 * rows R faults F" for each, and ends. --preloads runs the schedule, backup and restore
 * preloads, prints "preload NAME made N", destroys their shells as the start-up does,
 * prints "again made N" of a second round of the units' loaders given widgets deep in a
 * page, writes each of their pictures as DIR/UNIT-N.xpm and ends. "visual" loads the backup
 * tabs' pictures from a widget deep under an application shell of another visual and colormap, prints
 * "deep pixel P own Q default R" and ends.
 */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "adddevlayout.h"
#include "assistlayout.h"
#include "backuptabslayout.h"
#include "devconflayout.h"
#include "fallback.h"
#include "layoutrecords.h"
#include "logonlayout.h"
#include "mainlayout.h"
#include "progresslayout.h"
#include "restorelayout.h"
#include "schedlayout.h"
#include "tablecheck.h"
#include "xcontrols/xdump.h"

namespace {

int Kept(const Widget* record, int slots) {
    int kept = 0;
    for (int i = 0; i < slots; i++)
        kept += record[i] != nullptr ? 1 : 0;
    return kept;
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
    XSync(XtDisplay(shell), False);
    while (XtAppPending(app))
        XtAppProcessEvent(app, XtIMAll);
}

/* HiddenTop - a realised, unmapped application shell to be a dialog's parent */
Widget HiddenTop(Display* display, const char* name) {
    Widget top = XtAppCreateShell(name, "halvoren", applicationShellWidgetClass, display, nullptr, 0);
    XtVaSetValues(top, XmNwidth, 10, XmNheight, 10, XmNmappedWhenManaged, False, nullptr);
    XtRealizeWidget(top);
    return top;
}

/* Warned - counts the toolkit's warnings (a Form's contradictory constraints, a list's items
   against its count) and shows them as Xt would */
int gWarnings = 0;
void Warned(String message) {
    gWarnings++;
    std::fprintf(stderr, "Warning: %s\n", message);
}

/* AddLine - a writer that collects lines */
void AddLine(const char* text, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

/* WriteXpm - a picture's XPM data as a file */
bool WriteXpm(const LayoutIconT& icon, const std::string& name, const std::string& path) {
    std::vector<std::string> lines;
    LayoutIconLines(&icon, AddLine, &lines);
    std::ofstream out(path);
    out << "/* XPM */\nstatic char *" << name << "[] = {\n";
    for (size_t i = 0; i < lines.size(); i++)
        out << "\"" << lines[i] << "\"" << (i + 1 < lines.size() ? "," : "") << "\n";
    out << "};\n";
    return static_cast<bool>(out.flush());
}

/* Preloads - the start-up's preloads, a second round of their loaders, their pictures */
int Preloads(Widget top, const std::string& dir) {
    struct {
        const char* name;
        void (*preload)(Widget);
        Widget* holder;
        LayoutUnitT* unit;
        void (*loader)(Widget);
    } preloads[] = {{"SHT_schedulePixmaps", create_SHT_schedulePixmaps, &SHT_schedulePixmaps,
                     &gScheduleTabUnit, init_scheduleTab_pixmaps},
                    {"backupPixmaps", create_backupPixmaps, &backupPixmaps, &gBackupTabsUnit,
                     init_BKT_backupSetForm_pixmaps},
                    {"restorePixmaps", create_restorePixmaps, &restorePixmaps, &gRestoreTabsUnit,
                     init_restoAdOptsTab_pixmaps}};
    for (auto& p : preloads) {
        int before = p.unit->made;
        p.preload(top);
        std::printf("preload %s made %d\n", p.name, p.unit->made - before);
        XtDestroyWidget(*p.holder);
        *p.holder = nullptr;
    }
    /* Pages made after the preload: their loaders, given a widget deep in them, make nothing. */
    Widget form = XmCreateForm(top, const_cast<char*>("pageForm"), nullptr, 0);
    Widget* schedule = create_scheduleTab(form);
    Widget* target = create_BKT_targetTab(form);
    Widget* restore = create_restoSelectionTab(form);
    int before = 0, after = 0;
    for (auto& p : preloads)
        before += p.unit->made;
    init_scheduleTab_pixmaps(schedule[SHT_WIDGET_COUNT - 1]);
    init_BKT_backupSetForm_pixmaps(target[BKT_TARGET_WIDGET_COUNT - 1]);
    init_restoAdOptsTab_pixmaps(restore[RST_SELECTION_WIDGET_COUNT - 1]);
    for (auto& p : preloads)
        after += p.unit->made;
    std::printf("again made %d\n", after - before);
    LayoutFree(schedule);
    LayoutFree(target);
    LayoutFree(restore);
    int count = 0;
    const CheckedLayoutT* layouts = CheckedLayouts(&count);
    std::vector<LayoutUnitT*> units;
    for (int i = 0; i < count; i++) {
        LayoutUnitT* unit = layouts[i].table->unit;
        bool known = unit == nullptr;
        for (LayoutUnitT* u : units)
            known = known || u == unit;
        if (!known)
            units.push_back(unit);
    }
    for (LayoutUnitT* unit : units)
        for (int i = 0; i < unit->count; i++) {
            std::string name = std::string(unit->name) + "-" + std::to_string(i + 1);
            if (!WriteXpm(unit->icons[i], "icon" + std::to_string(i + 1), dir + "/" + name + ".xpm"))
                return 1;
        }
    std::printf("units %zu\n", units.size());
    return 0;
}

/* VisualLoad - a unit's loader given a widget deep under an application shell of the screen's
   other visual and a colormap of its own: prints "deep pixel P own Q default R", the picture's first
   pixel and the pixel of its colour (#c0c0c0) in the shell's colormap and in the default one */
int VisualLoad(Widget top) {
    Display* display = XtDisplay(top);
    XVisualInfo want;
    std::memset(&want, 0, sizeof want);
    want.screen = DefaultScreen(display);
    want.c_class = DirectColor;
    want.depth = 24;
    int found = 0;
    XVisualInfo* info =
        XGetVisualInfo(display, VisualScreenMask | VisualClassMask | VisualDepthMask, &want, &found);
    if (info == nullptr || found == 0) {
        std::printf("no other visual\n");
        return 3;
    }
    Visual* visual = info[0].visual;
    Colormap own = XCreateColormap(display, RootWindow(display, want.screen), visual, AllocNone);
    /* The loader works from the topmost ancestor: an application shell of that visual. */
    Widget shell = XtVaAppCreateShell("visualTop", "halvoren", applicationShellWidgetClass, display,
                                      XmNvisual, visual, XmNcolormap, own, XmNdepth, 24, nullptr);
    Widget form = XmCreateForm(shell, const_cast<char*>("pageForm"), nullptr, 0);
    Widget* page = create_BKT_backupSetForm(form);
    init_BKT_backupSetForm_pixmaps(page[BKT_SET_WIDGET_COUNT - 1]);
    XImage* image = XGetImage(display, gBackupTabsUnit.pixmaps[0], 0, 0, 1, 1, AllPlanes, ZPixmap);
    unsigned long deep = image != nullptr ? XGetPixel(image, 0, 0) : 0;
    if (image != nullptr)
        XDestroyImage(image);
    XColor ownColour{}, defaultColour{};
    ownColour.red = ownColour.green = ownColour.blue = 0xc0c0;
    defaultColour = ownColour;
    XAllocColor(display, own, &ownColour);
    XAllocColor(display, DefaultColormap(display, want.screen), &defaultColour);
    std::printf("deep pixel %lx own %lx default %lx\n", deep, ownColour.pixel, defaultColour.pixel);
    XFree(info);
    LayoutFree(page);
    return 0;
}

/* CheckTables - shows every layout of the table check and judges each against its table */
int CheckTables(XtAppContext app, Display* display, const char* name) {
    int count = 0;
    const CheckedLayoutT* layouts = CheckedLayouts(&count);
    Widget top = HiddenTop(display, name);
    /* As at start-up: the pages rely on their units' preloads. */
    for (auto* preload :
         {create_SHT_schedulePixmaps, create_backupPixmaps, create_restorePixmaps, create_addDevPixmaps})
        preload(top);
    std::vector<Widget*> records;
    std::vector<Widget> shells;
    for (int i = 0; i < count; i++) {
        Widget shown = nullptr;
        records.push_back(CheckedLayoutShow(&layouts[i], top, &shown));
        shells.push_back(shown);
    }
    for (Widget shell : shells)
        WaitViewable(app, shell);
    int faults = 0;
    for (int i = 0; i < count; i++) {
        const LayoutTableT* table = layouts[i].table;
        Widget parent = layouts[i].parent == CP_PAGE ? XtParent(records[static_cast<size_t>(i)][0]) : top;
        int f = CheckLayoutTable(table, parent, records[static_cast<size_t>(i)], true, stdout);
        std::printf("checked %s slots %d rows %d faults %d\n", table->function, table->slots, table->count,
                    f);
        faults += f;
        LayoutFree(records[static_cast<size_t>(i)]);
    }
    std::fflush(stdout);
    return faults == 0 ? 0 : 1;
}

Pixmap LabelPixmap(Widget w) {
    Pixmap p = 0;
    XtVaGetValues(w, XmNlabelPixmap, &p, nullptr);
    return p;
}

} // namespace

int main(int argc, char** argv) {
    bool configurator = true, hideErrors = false, checkTables = false, preload = true;
    std::string dump, table, names, layout, preloads, insensitive;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--no-configurator") == 0)
            configurator = false;
        else if (std::strcmp(argv[i], "--hide-errors") == 0)
            hideErrors = true;
        else if (std::strcmp(argv[i], "--no-preload") == 0)
            preload = false;
        else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc)
            dump = argv[++i];
        else if (std::strcmp(argv[i], "--insensitive") == 0 && i + 1 < argc)
            insensitive = argv[++i];
        else if (std::strcmp(argv[i], "--check-tables") == 0)
            checkTables = true;
        else if (std::strcmp(argv[i], "--preloads") == 0 && i + 1 < argc)
            preloads = argv[++i];
        else if (std::strcmp(argv[i], "--write-table") == 0 && i + 1 < argc)
            table = argv[++i];
        else if (std::strcmp(argv[i], "--names") == 0 && i + 1 < argc)
            names = argv[++i];
        else
            layout = argv[i];
    }
    if (!names.empty()) {
        /* Every widget name a create function makes, and the scrolled windows Motif names. */
        std::ofstream out(names);
        int count = 0;
        const LayoutTableT* const* tables = GuiLayoutTables(&count);
        for (int t = 0; t < count; t++)
            for (int r = 0; r < tables[t]->count; r++) {
                const LayoutWidgetT& row = tables[t]->rows[r];
                if (row.name == nullptr)
                    continue;
                out << row.name << "\n";
                if (row.kind == LK_ScrolledList || row.kind == LK_ScrolledText)
                    out << row.name << "SW\n";
            }
        return out.flush() ? 0 : 1;
    }
    if (!table.empty()) {
        std::ofstream out(table);
        for (int i = 0; gFallbackResources[i] != nullptr; i++)
            out << gFallbackResources[i] << "\n";
        return out.flush() ? 0 : 1;
    }
    std::vector<String> rows;
    for (int i = 0; gFallbackResources[i] != nullptr; i++)
        if (configurator || std::strncmp(gFallbackResources[i], "hvconfigurator", 14) != 0)
            rows.push_back(const_cast<String>(gFallbackResources[i]));
    rows.push_back(nullptr);

    XtToolkitInitialize();
    XtAppContext app = XtCreateApplicationContext();
    XtAppSetFallbackResources(app, rows.data());
    XtAppSetWarningHandler(app, Warned);
    int xargc = 1;
    Display* display = XtOpenDisplay(app, nullptr, argv[0], "halvoren", nullptr, 0, &xargc, argv);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: can't open display\n", argv[0]);
        return 255;
    }
    Widget shown = nullptr, top = nullptr;
    if (checkTables)
        return CheckTables(app, display, argv[0]);
    if (!preloads.empty())
        return Preloads(HiddenTop(display, argv[0]), preloads);
    if (layout == "visual")
        return VisualLoad(HiddenTop(display, argv[0]));
    if (const CheckedLayoutT* checked = CheckedLayoutNamed(layout.c_str())) {
        top = HiddenTop(display, argv[0]);
        for (auto* preload :
             {create_SHT_schedulePixmaps, create_backupPixmaps, create_restorePixmaps, create_addDevPixmaps})
            preload(top);
        const LayoutTableT* t = checked->table;
        Widget* w = CheckedLayoutShow(checked, top, &shown);
        std::printf("slots %d kept %d\n", t->slots, Kept(w, t->slots));
        for (int i = 0; i < t->slots; i++)
            std::printf("slot %d %s\n", i, w[i] != nullptr ? XtName(w[i]) : "(none)");
        if (!insensitive.empty())
            for (int i = 0; i < t->slots; i++)
                if (w[i] != nullptr && insensitive == XtName(w[i]))
                    XtSetSensitive(w[i], False);
        for (int i = 0; i < t->count; i++)
            for (const LayoutResT& r : t->rows[i].res)
                if (r.name != nullptr && r.how == LV_STRING) {
                    Widget one = Kept(w, t->slots) > 0 && t->rows[i].slot >= 0 ? w[t->rows[i].slot] : nullptr;
                    XtPointer data = nullptr;
                    if (one != nullptr)
                        XtVaGetValues(one, XmNuserData, &data, nullptr);
                    std::printf("userData %s %s\n", t->rows[i].name,
                                data != nullptr ? static_cast<const char*>(data) : "(none)");
                }
        if (t->unit != nullptr) {
            int before = t->unit->made;
            LayoutLoadPixmaps(t->unit, w[t->slots - 1]);
            std::printf("pixmaps made %d\n", t->unit->made - before);
        }
        LayoutFree(w);
    } else if (layout == "main") {
        create_MN_mainShell(display, argv[0], xargc, argv);
        std::printf("slots %d kept %d\n", MN_WIDGET_COUNT, Kept(gMainWindowWidgets, MN_WIDGET_COUNT));
        int before = gMainShellUnit.made;
        init_MN_mainShell_pixmaps(gMainWindowWidgets[65]);
        std::printf("pixmaps made %d\n", gMainShellUnit.made - before);
        top = shown = gMainWindowWidgets[0];
        XtRealizeWidget(shown);
    } else if (layout == "loading") {
        create_LD_loadingShell(display, argv[0], xargc, argv);
        Widget record[2] = {gLoadingShell, gLoadingMessage};
        std::printf("slots 2 kept %d\n", Kept(record, 2));
        int before = gLoadingShellUnit.made;
        init_LD_loadingShell_pixmaps(gLoadingMessage);
        std::printf("pixmaps made %d\n", gLoadingShellUnit.made - before);
        top = shown = gLoadingShell;
        XtRealizeWidget(shown);
    } else if (layout == "logon" || layout == "password") {
        top = XtAppCreateShell(argv[0], "halvoren", applicationShellWidgetClass, display, nullptr, 0);
        XtVaSetValues(top, XmNwidth, 10, XmNheight, 10, XmNmappedWhenManaged, False, nullptr);
        XtRealizeWidget(top);
        if (layout == "logon") {
            Widget* first = create_LGN_logonShell(top);
            std::printf("slots %d kept %d\n", LGN_WIDGET_COUNT, Kept(first, LGN_WIDGET_COUNT));
            int before = gLogonShellUnit.made;
            Widget* second = create_LGN_logonShell(top);
            std::printf("pixmaps made %d\n", gLogonShellUnit.made - before);
            std::printf("second %d\n", LabelPixmap(second[3]) == LabelPixmap(first[3]) ? 1 : 0);
            XtDestroyWidget(second[0]);
            free_LGN_logonShell(second);
            free_LGN_logonShell(nullptr);
            shown = first[0];
            XtPopup(shown, XtGrabNone);
            free_LGN_logonShell(first);
        } else {
            Widget* prompt = create_PW_passwordShell(top);
            std::printf("slots %d kept %d\n", PW_WIDGET_COUNT, Kept(prompt, PW_WIDGET_COUNT));
            int before = gPasswordShellUnit.made;
            init_PW_passwordShell_pixmaps(prompt[3]);
            std::printf("pixmaps made %d\n", gPasswordShellUnit.made - before);
            shown = prompt[0];
            XtManageChild(prompt[1]);
            free_PW_passwordShell(prompt);
        }
    } else if (layout == "progress") {
        top = HiddenTop(display, argv[0]);
        Widget* w = create_PRG_progressShell(top);
        std::printf("slots %d kept %d\n", PRG_WIDGET_COUNT, Kept(w, PRG_WIDGET_COUNT));
        Boolean editable = True, cursor = True;
        short rows = 0;
        XtVaGetValues(w[4], XmNeditable, &editable, XmNcursorPositionVisible, &cursor, XmNrows, &rows,
                      nullptr);
        std::printf("text editable %d cursor %d rows %d\n", editable ? 1 : 0, cursor ? 1 : 0, rows);
        if (hideErrors)
            XtUnmanageChild(w[3]);
        shown = w[0];
        XtManageChild(w[1]);
        free_PRG_progressShell(w);
    } else if (layout.rfind("adc", 0) == 0) {
        top = XtAppCreateShell(argv[0], "halvoren", applicationShellWidgetClass, display, nullptr, 0);
        Widget master = XmCreateForm(top, const_cast<char*>("ADC_masterForm"), nullptr, 0);
        Widget* frame = create_ADC_mainForm(master);
        std::printf("frame %d kept %d\n", ADC_MAIN_WIDGET_COUNT, Kept(frame, ADC_MAIN_WIDGET_COUNT));
        XtVaSetValues(frame[0], XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
        const struct {
            const char* name;
            Widget* (*create)(Widget);
            int slots;
        } pages[] = {{"adc1", create_ADC_firstPageForm, ADC_FIRST_WIDGET_COUNT},
                     {"adc2", create_ADC_secondPageForm, ADC_SECOND_WIDGET_COUNT},
                     {"adc3", create_ADC_thirdPageForm, ADC_THIRD_WIDGET_COUNT},
                     {"adc4", create_ADC_fourthPageForm, ADC_FOURTH_WIDGET_COUNT},
                     {"adc5", create_ADC_fifthPageForm, ADC_FIFTH_WIDGET_COUNT},
                     {"adcsep", create_ADC_sepClientMainForm, ADC_SEPCLIENT_WIDGET_COUNT}};
        Widget* page = nullptr;
        for (const auto& p : pages)
            if (layout == p.name) {
                page = p.create(frame[1]);
                std::printf("slots %d kept %d\n", p.slots, Kept(page, p.slots));
            }
        if (page == nullptr)
            return 2;
        XtManageChild(page[0]);
        XtManageChild(frame[0]);
        XtManageChild(master);
        shown = top;
        XtRealizeWidget(top);
        free_ADC_mainForm(frame);
        LayoutFree(page);
    } else if ((shown = ShowRecordLayout(layout, display, argv[0], preload, &top)) != nullptr) {
    } else {
        std::fprintf(stderr,
                     "usage: %s [--no-configurator] --dump FILE main|loading|logon|password|progress|adcN\n",
                     argv[0]);
        return 2;
    }
    WaitViewable(app, shown);
    if (!dump.empty()) {
        GuiWriteWidgetDump(top, dump.c_str());
        setenv("HVGUI_DUMP", dump.c_str(), 1);
        GuiStartWidgetDump(top);
    }
    std::printf("warnings %d\n", gWarnings);
    std::printf("ready 0x%lx\n", static_cast<unsigned long>(XtWindow(shown)));
    std::fflush(stdout);
    XtAppMainLoop(app);
    return 0;
}
