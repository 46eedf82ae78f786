/*
 * NAME
 *      hvsetup - installs one distribution file on this machine through a four-page X wizard
 *
 * SYNOPSIS
 *      hvsetup [X toolkit options]
 *
 * DESCRIPTION
 *      A navy bulletin board "setupBB" covers the screen; the pages welcome, filename, details
 *      and install stand centred on it, one shown at a time. The file page's path is read
 *      (one module, or a module of the older shape and its extension list, converted) and its
 *      title shown; the details page's Next installs it with the plug-in library's installer
 *      (PlgAddModule), as addmodule does, with no daemon needed. The results page says how it
 *      went. Every Cancel and the results page's Exit end the program.
 *
 * DIAGNOSTICS
 *      Status 0 after Cancel or Exit; 255 when the display cannot be opened. Traced to
 *      hvsetup.log; X protocol errors are traced and otherwise ignored. The widget dump
 *      (HVGUI_DUMP) is armed.
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include <Xm/BulletinB.h>
#include <Xm/FileSB.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/MwmUtil.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include "core/context.h"
#include "core/filesys.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plginstall.h"
#include "plugin/plgpackage.h"
#include "xcontrols/xcontrols.h"
#include "xcontrols/xdump.h"

HV_TRACE_MODULE("HVSETUP")

namespace {

constexpr int kNoDisplay = 255;
constexpr int kTraceBufferSize = 32768;

const char* gFallbackResources[] = {
    "hvsetup*background:#c0c0c0",
    "hvsetup*foreground:black",
    "hvsetup*.input.background:white",
    "hvsetup*.comboInput.background:white",
    "hvsetup*setupBB.background:#000080",
    "hvsetup*fontList:-*-helvetica-medium-r-normal--12-*-*-*-*-*-iso8859-1",
    nullptr,
};

enum Page { kWelcome, kFile, kDetails, kResults, kPages };

struct Setup {
    XtAppContext app = nullptr;
    Widget shell = nullptr;
    Widget frames[kPages] = {};
    Widget input = nullptr;
    Widget detailsText = nullptr;
    Widget installText = nullptr;
    Widget fileDialog = nullptr;
    hv::ScopedObject<DistributionModuleExO> module; /* the file read last */
};

Setup& S() {
    static Setup setup;
    return setup;
}

/* text - a catalogue text, its default when the catalogue has none */
std::string text(const char* dflt, int32_t id) {
    hv::PoolString found(LocaleGetString(dflt, id));
    return found.p != nullptr ? found.p : dflt;
}

/* setLabel - shows a text in a label, a line break at each "\n" */
void setLabel(Widget label, const std::string& value) {
    XmString shown =
        XmStringCreateLtoR(const_cast<char*>(value.c_str()), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(label, XmNlabelString, shown, nullptr);
    XmStringFree(shown);
}

/* showPage - manages one page's frame and unmanages the others */
void showPage(Page page) {
    for (int i = 0; i < kPages; i++)
        if (i != page)
            XtUnmanageChild(S().frames[i]);
    XtManageChild(S().frames[page]);
}

/* xError - X protocol errors are traced and ignored */
int xError(Display*, XErrorEvent* event) {
    ModuleTrace(1, 0, TRACE_ALWAYS, "X11 operation %d:%d failed (code %d)", event->request_code,
                event->minor_code, event->error_code);
    return 0;
}

/* moreBytesFollow - whether the stream has bytes after its position */
bool moreBytesFollow(FILE* stream) {
    struct stat status;
    long position = ftell(stream);
    return fstat(fileno(stream), &status) == 0 && position >= 0 && position < status.st_size;
}

/* errorText - "%s\n\n\n%s\n%s" of the three parts */
std::string errorText(const std::string& first, const std::string& second, const std::string& third) {
    return first + "\n\n\n" + second + "\n" + third;
}

/* readDistribution - the file's module in the extended shape; an empty text when read */
std::string readDistribution(const std::string& path, hv::ScopedObject<DistributionModuleExO>* out) {
    FILE* stream = nullptr;
    if (!FileSysFOpen(&stream, path.c_str(), FILE_MODE_READ | FILE_MODE_BINARY)) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Cannot open '%s'", path.c_str());
        return errorText(text("Installation Error", 2478),
                         text("Failed to read module distribution object from", 2479), path);
    }
    hv::ScopedObject<void> first;
    hv::ScopedObject<void> second;
    bool read = ObjReconstructFromFP(first.out(), stream) == 1;
    if (read && moreBytesFollow(stream))
        read = ObjReconstructFromFP(second.out(), stream) == 1;
    FileSysFClose(&stream);
    bool ok = false;
    if (read && PlgInstallHasShape(first.p, DISTRIBUTION_MODULE_EX_MAGIC, DISTRIBUTION_MODULE_EX_FORMAT)) {
        out->fresh();
        out->p = static_cast<DistributionModuleExO*>(first.take());
        ok = true;
    } else if (read) {
        ListO* extensions = ObjCheckType(second.p, LIST_MAGIC) ? static_cast<ListO*>(second.p) : nullptr;
        ok = PlgInstallConvertDist(out->fresh(), static_cast<DistributionModuleO*>(first.p), extensions) == 1;
    }
    if (!ok || out->p == nullptr || !PlgInstallHasShape(out->p->details, 0, DISTRIBUTION_INFO_FORMAT)) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "No distribution object in '%s'", path.c_str());
        out->fresh();
        return errorText(text("Installation Error", 2476), path,
                         text("Does not appear to be a valid module distribution object", 2477));
    }
    return "";
}

/* FileNext - reads the typed path: its title on the details page, or the error on the results page */
void FileNext(Widget, XtPointer, XtPointer) {
    char* typed = XmTextFieldGetString(S().input);
    std::string path = typed != nullptr ? typed : "";
    XtFree(typed);
    std::string failure = readDistribution(path, &S().module);
    if (!failure.empty()) {
        setLabel(S().installText, failure);
        showPage(kResults);
        return;
    }
    setLabel(S().detailsText, hv::orNull(S().module.p->details->name));
    showPage(kDetails);
}

/* DetailsNext - installs the module read and shows how it went */
void DetailsNext(Widget, XtPointer, XtPointer) {
    char* error = nullptr;
    int32_t restartNeeded = 0;
    std::string result;
    if (PlgAddModule(S().module.p, &error, &restartNeeded) == 1) {
        result = restartNeeded
                     ? text("Installation completed.\n\nYou will need to restart Halvoren before the "
                            "installed items\nmay be used.",
                            2480)
                     : text("Installation completed.", 2481);
        if (error != nullptr)
            result += "\n" + text("Warning: ", 2482) + error;
    } else {
        result = text("Failed to install module distribution object.", 2483) + "\n" + hv::orNull(error);
    }
    MemFree(&error);
    setLabel(S().installText, result);
    showPage(kResults);
}

void End(Widget, XtPointer, XtPointer) {
    exit(0);
}

void ShowWelcome(Widget, XtPointer, XtPointer) {
    showPage(kWelcome);
}

void ShowFile(Widget, XtPointer, XtPointer) {
    showPage(kFile);
}

/* Browse - the file selection dialog; its OK puts the chosen path into the input */
void BrowseOk(Widget dialog, XtPointer, XtPointer call) {
    auto* chosen = static_cast<XmFileSelectionBoxCallbackStruct*>(call);
    char* path = nullptr;
    if (chosen != nullptr && chosen->value != nullptr)
        path = static_cast<char*>(XmStringUnparse(chosen->value, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT,
                                                  nullptr, 0, XmOUTPUT_ALL));
    if (path != nullptr) {
        XmTextFieldSetString(S().input, path);
        XtFree(path);
    }
    XtUnmanageChild(dialog);
}

void BrowseCancel(Widget dialog, XtPointer, XtPointer) {
    XtUnmanageChild(dialog);
}

void Browse(Widget, XtPointer, XtPointer) {
    if (S().fileDialog == nullptr) {
        S().fileDialog = XmCreateFileSelectionDialog(S().shell, const_cast<char*>("filesb"), nullptr, 0);
        XtVaSetValues(XtParent(S().fileDialog), XmNtitle, "File Selection", nullptr);
        XtAddCallback(S().fileDialog, XmNokCallback, BrowseOk, nullptr);
        XtAddCallback(S().fileDialog, XmNcancelCallback, BrowseCancel, nullptr);
    }
    XtManageChild(S().fileDialog);
}

/* button - a push button of a page's row with its action */
Widget button(Widget row, const char* name, const char* label, XtCallbackProc action) {
    XmString shown = XmStringCreateLocalized(const_cast<char*>(label));
    Widget b = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, row, XmNlabelString, shown, nullptr);
    XmStringFree(shown);
    XtAddCallback(b, XmNactivateCallback, action, nullptr);
    return b;
}

/* page - a frame holding a form with a title, a separator above a row of buttons, and its body
 * between them; the form is given back, its row in *row */
Widget page(Widget board, const char* name, const char* title, Widget* row, Page index) {
    std::string frameName = std::string(name) + "Frame";
    Widget frame =
        XtVaCreateWidget(frameName.c_str(), xmFrameWidgetClass, board, XmNshadowType, XmSHADOW_OUT, nullptr);
    S().frames[index] = frame;
    /* The page keeps its size whatever its texts: a short result must not shrink it under its row. */
    Widget form = XtVaCreateManagedWidget(name, xmFormWidgetClass, frame, XmNfractionBase, 100,
                                          XmNresizePolicy, XmRESIZE_NONE, nullptr);
    Widget heading = XtVaCreateManagedWidget("title", xmLabelWidgetClass, form, XmNtopAttachment,
                                             XmATTACH_FORM, XmNtopOffset, 10, XmNleftAttachment,
                                             XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    setLabel(heading, title);
    *row = XtVaCreateManagedWidget("buttons", xmRowColumnWidgetClass, form, XmNorientation, XmHORIZONTAL,
                                   XmNpacking, XmPACK_COLUMN, XmNbottomAttachment, XmATTACH_FORM,
                                   XmNbottomOffset, 8, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 8,
                                   nullptr);
    XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, form, XmNbottomAttachment, XmATTACH_WIDGET,
                            XmNbottomWidget, *row, XmNbottomOffset, 6, XmNleftAttachment, XmATTACH_FORM,
                            XmNrightAttachment, XmATTACH_FORM, nullptr);
    return form;
}

/* body - a label of a page's body, below its title */
Widget body(Widget form, const char* name, const std::string& value, int top) {
    Widget label = XtVaCreateManagedWidget(
        name, xmLabelWidgetClass, form, XmNtopAttachment, XmATTACH_POSITION, XmNtopPosition, top,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 20, XmNrightAttachment, XmATTACH_FORM,
        XmNrightOffset, 20, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
    setLabel(label, value);
    return label;
}

/* createWidgets - the board and its four pages, the welcome page shown */
void createWidgets() {
    Widget board = XtVaCreateManagedWidget("setupBB", xmBulletinBoardWidgetClass, S().shell, XmNmarginWidth,
                                           0, XmNmarginHeight, 0, XmNresizePolicy, XmRESIZE_NONE, nullptr);
    const std::string heading = "Halvoren Plugin Installation";
    Widget row = nullptr;

    Widget welcome = page(board, "welcome", heading.c_str(), &row, kWelcome);
    body(welcome, "welcomeText",
         "Welcome to the Halvoren Plugin Installation program.\nThis may be used to install additional "
         "Halvoren\ncomponents on your computer",
         20);
    body(welcome, "copyright",
         "This program is protected by copyright law. Copying or distributing it,\nor any part of it, "
         "without permission is not allowed.",
         55);
    button(row, "welcomeNext", "Next >", ShowFile);
    button(row, "welcomeCancel", "Cancel", End);

    Widget file = page(board, "filename", heading.c_str(), &row, kFile);
    Widget prompt =
        body(file, "fileText", "Enter the filename of the Halvoren distribution object to be\ninstalled", 20);
    S().input = XtVaCreateManagedWidget("input", xmTextFieldWidgetClass, file, XmNtopAttachment,
                                        XmATTACH_WIDGET, XmNtopWidget, prompt, XmNtopOffset, 12,
                                        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 20,
                                        XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 20, nullptr);
    button(row, "fileBack", "< Back", ShowWelcome);
    button(row, "fileNext", "Next >", FileNext);
    button(row, "fileCancel", "Cancel", End);
    button(row, "fileBrowse", "Browse ...", Browse);

    Widget details = page(board, "details", heading.c_str(), &row, kDetails);
    Widget caption = body(details, "detailsLabel", "This install file contains the following items", 20);
    S().detailsText =
        XtVaCreateManagedWidget("detailsText", xmLabelWidgetClass, details, XmNtopAttachment, XmATTACH_WIDGET,
                                XmNtopWidget, caption, XmNtopOffset, 12, XmNleftAttachment, XmATTACH_FORM,
                                XmNleftOffset, 40, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
    button(row, "detailsBack", "< Back", ShowFile);
    button(row, "detailsNext", "Next >", DetailsNext);
    button(row, "detailsCancel", "Cancel", End);

    Widget results = page(board, "install", "Installation results", &row, kResults);
    S().installText = body(results, "installText", "", 20);
    button(row, "installExit", "Exit", End);

    XtManageChild(S().frames[kWelcome]);
}

/* placePages - every page the size of the welcome page, centred on the screen */
void placePages(int width, int height) {
    const Dimension pageWidth = 560, pageHeight = 340;
    for (Widget frame : S().frames)
        XtVaSetValues(frame, XmNx, (width - pageWidth) / 2, XmNy, (height - pageHeight) / 2, XmNwidth,
                      pageWidth, XmNheight, pageHeight, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    ContextInitialize();
    XSetErrorHandler(xError);
    XtSetLanguageProc(nullptr, nullptr, nullptr);
    XtToolkitInitialize();
    Setup& s = S();
    s.app = XtCreateApplicationContext();
    XtAppSetFallbackResources(s.app, const_cast<String*>(gFallbackResources));
    int xargc = argc;
    Display* display = XtOpenDisplay(s.app, nullptr, "hvsetup", "hvsetup", nullptr, 0, &xargc, argv);
    if (display == nullptr) {
        printf("%s: can't open display, exiting...", argv[0]);
        return kNoDisplay;
    }
    auto* buffer = static_cast<int32_t*>(MemAllocateFromPool(kTraceBufferSize, MemGetDefaultPoolId()));
    buffer[0] = kTraceBufferSize - 16;
    TraceSetBuffer(reinterpret_cast<TraceBufferT*>(buffer));
    TraceToFile("hvsetup.log");
    GuiLocaleLoadResources(display, "hvsetup");

    s.shell = XtVaAppCreateShell("hvsetup", "hvsetup", applicationShellWidgetClass, display,
                                 XmNmwmDecorations, MWM_DECOR_BORDER, XmNtitle, "hvsetup", nullptr);
    createWidgets();
    int width = DisplayWidth(display, DefaultScreen(display));
    int height = DisplayHeight(display, DefaultScreen(display));
    XtVaSetValues(s.shell, XmNx, 0, XmNy, 0, XmNwidth, width, XmNheight, height, nullptr);
    GuiStartWidgetDump(s.shell); /* armed before a window is shown */
    XtRealizeWidget(s.shell);
    placePages(width, height);
    XtVaSetValues(s.shell, XmNx, 0, XmNy, 0, XmNwidth, width, XmNheight, height, nullptr);
    XtAppMainLoop(s.app);
    return 0;
}
