/*
 * guireportshow - the split panel, row moves and report display of the report screens (see
 * guireportshow.h). A shown report's directory travels to the browser's close routine in an
 * OBJ_STRING that the launcher holds; the close routine checks it again before removing.
 */
#include "guireportshow.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "guiservices.h"
#include "hv/names.h"
#include "hv/tracemodule.h"
#include "reports/reputil.h"

// Builds the two-pane Motif form of the report screens, moves a list row together with its item,
// and hands a produced report to the browser. GuiHSplitPanelCreate allocates the panel record and
// runs Half once for each pane; the other panel calls find their widgets through that record, so
// it must exist first and GuiHSplitPanelDestroy comes last. On the report side, CheckedDirectory
// turns a bare name into a real path. GuiShowReportOutput uses it before the browser starts and
// ReportClosed uses it again when the window goes, with the path carried between them in a
// reference-counted string.
HV_TRACE_MODULE("SPLITPANEL")

namespace {

// Motif form positions are hundredths of the form's height unless the fraction base is changed, so
// the upper pane takes 48 percent and the lower 52. Both frames attach to this one value, which
// keeps their edges together when the form is resized.
constexpr int kSplitPosition = 48;

// The child type constraint makes the frame draw this label in its border instead of treating it
// as the work area. A null text gives an empty title.
Widget Title(Widget frame, const char* text) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text != nullptr ? text : ""));
    Widget label = XtVaCreateManagedWidget("frameTitle", xmLabelWidgetClass, frame, XmNlabelString, s,
                                           XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
    // The label widget keeps its own copy of the compound string, so this one can go at once.
    XmStringFree(s);
    return label;
}

/* Half - one titled frame with its radio box, button row and content form */
void Half(Widget base, bool top, const char* title, bool buttons, bool radio, HSplitPanelWidgets* w) {
    // The prefix makes the widget names, for example "topFrame" and "topFrameForm", and X resource
    // settings match on these names. Xt interns a name at creation, so the one string can be
    // reused for the next widget.
    const char* prefix = top ? "top" : "bottom";
    std::string name = std::string(prefix) + "Frame";
    Widget frame =
        top ? XtVaCreateManagedWidget(name.c_str(), xmFrameWidgetClass, base, XmNtopAttachment, XmATTACH_FORM,
                                      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                      XmNbottomAttachment, XmATTACH_POSITION, XmNbottomPosition,
                                      kSplitPosition, nullptr)
            : XtVaCreateManagedWidget(name.c_str(), xmFrameWidgetClass, base, XmNtopAttachment,
                                      XmATTACH_POSITION, XmNtopPosition, kSplitPosition, XmNleftAttachment,
                                      XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment,
                                      XmATTACH_FORM, nullptr);
    Widget label = Title(frame, title);
    name = std::string(prefix) + "FrameForm";
    Widget form = XtVaCreateManagedWidget(name.c_str(), xmFormWidgetClass, frame, nullptr);
    // Both stay null when not asked for and are stored that way. Side then returns null, and the
    // add functions refuse to create a button there.
    Widget radioBox = nullptr;
    Widget buttonRow = nullptr;
    if (radio) {
        name = std::string(prefix) + "RadioBox";
        // The convenience function returns an unmanaged widget, unlike the XtVaCreateManagedWidget
        // calls around it, so it is managed separately after its attachments are set.
        radioBox = XmCreateRadioBox(form, const_cast<char*>(name.c_str()), nullptr, 0);
        XtVaSetValues(radioBox, XmNorientation, XmHORIZONTAL, XmNpacking, XmPACK_COLUMN, XmNradioAlwaysOne,
                      True, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
        XtManageChild(radioBox);
    }
    if (buttons) {
        name = std::string(prefix) + "ButtonRowCol";
        // Top and left are left unattached, so the row keeps its natural size and is not stretched
        // across the pane.
        buttonRow = XtVaCreateManagedWidget(name.c_str(), xmRowColumnWidgetClass, form, XmNorientation,
                                            XmHORIZONTAL, XmNnumColumns, 1, XmNbottomAttachment,
                                            XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    }
    name = std::string(prefix) + "ContentForm";
    Widget content = XtVaCreateManagedWidget(name.c_str(), xmFormWidgetClass, form, XmNleftAttachment,
                                             XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    // The content form was created with only its sides attached, because its upper and lower
    // neighbours depend on which of the two optional widgets exist.
    if (radioBox != nullptr)
        XtVaSetValues(content, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, radioBox, nullptr);
    else
        XtVaSetValues(content, XmNtopAttachment, XmATTACH_FORM, nullptr);
    if (buttonRow != nullptr)
        XtVaSetValues(content, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, buttonRow, nullptr);
    else
        XtVaSetValues(content, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    if (top) {
        w->topFrame = frame, w->topLabel = label, w->topFrameForm = form, w->topContent = content;
        w->topRadioBox = radioBox, w->topButtons = buttonRow;
    } else {
        w->bottomFrame = frame, w->bottomLabel = label, w->bottomFrameForm = form, w->bottomContent = content;
        w->bottomRadioBox = radioBox, w->bottomButtons = buttonRow;
    }
}

// Any nonzero bottom picks the lower half. The result is null when that half was created without
// the requested box or row, and the callers treat this like a missing panel.
Widget Side(HSplitPanel* panel, int32_t bottom, bool radio) {
    HSplitPanelWidgets* w = panel->widgets;
    if (radio)
        return bottom ? w->bottomRadioBox : w->topRadioBox;
    return bottom ? w->bottomButtons : w->topButtons;
}

/* ---- Report display ---- */

/* Resolved - the real path of an existing directory, or empty */
std::string Resolved(const std::string& path) {
    // With a buffer supplied by the caller, realpath may write up to PATH_MAX bytes.
    char resolved[PATH_MAX];
    // It fails when a component of the path is missing, so an empty result also means that the
    // path does not exist.
    if (realpath(path.c_str(), resolved) == nullptr)
        return "";
    return resolved;
}

/* CheckedDirectory - the report's directory when it is a real directory (not a link) right
   below the reports directory's "output"; empty otherwise */
std::string CheckedDirectory(const char* name) {
    // The name is joined to a path further down, so separators and the like have to be ruled out
    // before anything else happens.
    if (!hv::IsLeafName(name)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Refusing report name '%s': not one path component",
                    name != nullptr ? name : "(null)");
        return "";
    }
    char* output = nullptr;
    if (RepPathBuild(&output, "output", nullptr) != 1 || output == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create path to report");
        return "";
    }
    // The base is resolved first so that the later prefix test compares two real paths. If the
    // reports directory were reached through a link, an unresolved base would never match the
    // resolved candidate.
    const std::string outputDir = Resolved(output);
    MemFree(&output);
    if (outputDir.empty()) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create path to report");
        return "";
    }
    const std::string candidate = outputDir + "/" + name;
    struct stat info {};
    // With lstat a link is reported as a link. Plain stat would follow it and accept a link that
    // points to some other directory.
    if (lstat(candidate.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Refusing report '%s': not a directory of its own", name);
        return "";
    }
    const std::string real = Resolved(candidate);
    // The slash is part of the compared prefix. With the base /r/output, /r/output2 differs at the
    // tenth character and is refused. The search then starts after that slash, so /r/output/a
    // passes and /r/output/a/b is refused for lying deeper.
    if (real.empty() || real.compare(0, outputDir.size() + 1, outputDir + "/") != 0 ||
        real.find('/', outputDir.size() + 1) != std::string::npos) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Refusing report '%s': outside %s", name, outputDir.c_str());
        return "";
    }
    return real;
}

// Callback of the nftw walk. The depth-first flag makes a directory arrive as FTW_DP after its
// contents, so rmdir finds it emptied; every other kind of entry, links included, goes to unlink.
int RemoveEntry(const char* path, const struct stat*, int flag, struct FTW*) {
    const int result = flag == FTW_DP ? rmdir(path) : unlink(path);
    if (result != 0)
        ModuleTrace(1, errno, TRACE_ALWAYS, "Failed to remove %s", path);
    // Zero continues the walk even after a failure, so the remaining entries are still tried. An
    // entry that stays behind also makes the rmdir of its parent fail, which is traced in turn.
    return 0;
}

/* ReportClosed - the browser's window went: the report's directory goes with it */
void ReportClosed(void* object) {
    // The browser launcher passes back an untyped pointer, so the object's type is verified before
    // its text is read.
    auto* held = static_cast<ObjStringO*>(object);
    if (!ObjCheckType(held, OBJ_STRING_MAGIC) || held->text == nullptr)
        return;
    // Only the last component is taken from the held path and the rest is derived anew:
    // /r/output/job7 gives "job7".
    const char* slash = strrchr(held->text, '/');
    /* Checked again: the directory may have been swapped for a link while the browser ran. */
    const std::string directory = slash != nullptr ? CheckedDirectory(slash + 1) : std::string();
    // The fresh result must also equal the held path. It can differ when the reports directory now
    // resolves to another place, and then nothing is deleted.
    if (directory.empty() || directory != held->text) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Report directory %s not removed", held->text);
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Removing report directory %s", directory.c_str());
    /* FTW_PHYS: links inside are removed as links, never followed. */
    nftw(directory.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace

extern "C" {

/* GuiHSplitPanelCreate - the two titled halves on a parent form */
HSplitPanel* GuiHSplitPanelCreate(Widget parent, const char* topTitle, const char* bottomTitle,
                                  int32_t topButtons, int32_t bottomButtons, int32_t topRadio,
                                  int32_t bottomRadio) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Creating HSplitPanel widgets");
    // The braces zero the record, so the toggle starts as null, which the toggle functions take to
    // mean not added yet.
    auto* panel = new (std::nothrow) HSplitPanel{};
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to allocate memory for panel");
        return nullptr;
    }
    panel->widgets = new (std::nothrow) HSplitPanelWidgets{};
    // A null parent leaves by the same exit as a failed allocation. Deleting a null widgets
    // pointer has no effect.
    if (panel->widgets == nullptr || parent == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to allocate memory for panel widgets");
        delete panel->widgets;
        delete panel;
        return nullptr;
    }
    HSplitPanelWidgets* w = panel->widgets;
    // The base is created unmanaged, so the panes and the caller's own widgets can be built before
    // GuiHSplitPanelShow lays everything out at once.
    w->base = XtVaCreateWidget("baseForm", xmFormWidgetClass, parent, XmNtopAttachment, XmATTACH_FORM,
                               XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                               XmNrightAttachment, XmATTACH_FORM, nullptr);
    if (w->base == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to allocate memory for HSplitPanel");
        delete w;
        delete panel;
        return nullptr;
    }
    // Only the value 1 switches an optional part on; any other number counts as off.
    Half(w->base, true, topTitle, topButtons == 1, topRadio == 1, w);
    Half(w->base, false, bottomTitle, bottomButtons == 1, bottomRadio == 1, w);
    return panel;
}

void GuiHSplitPanelShow(HSplitPanel* panel) {
    if (panel == nullptr || panel->widgets == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to display null panel");
        return;
    }
    XtManageChild(panel->widgets->base);
}

// Unmanaging keeps the widgets and their contents, so a later GuiHSplitPanelShow brings the panel
// back as it was.
void GuiHSplitPanelHide(HSplitPanel* panel) {
    if (panel == nullptr || panel->widgets == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to hide null panel");
        return;
    }
    XtUnmanageChild(panel->widgets->base);
}

/* GuiHSplitPanelAddRadioButton - a toggle of one half's radio box */
Widget GuiHSplitPanelAddRadioButton(HSplitPanel* panel, const char* label, int32_t bottom,
                                    XtCallbackProc armed, XtPointer data) {
    // A null box stands for a null panel as well as for a half created without a radio box; in
    // both cases no toggle is made.
    Widget box = panel != nullptr && panel->widgets != nullptr ? Side(panel, bottom, true) : nullptr;
    if (box == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to add radio button to null panel");
        return nullptr;
    }
    XmString s = XmStringCreateLocalized(const_cast<char*>(label != nullptr ? label : ""));
    Widget toggle =
        XtVaCreateManagedWidget("radioButton", xmToggleButtonWidgetClass, box, XmNlabelString, s, nullptr);
    XmStringFree(s);
    // The arm callback runs when the mouse button goes down, before the toggle changes its value.
    // A handler that queries the state at that moment still reads the old one.
    if (armed != nullptr)
        XtAddCallback(toggle, XmNarmCallback, armed, data);
    return toggle;
}

/* GuiHSplitPanelAddPushButton - a button of one half's button row */
Widget GuiHSplitPanelAddPushButton(HSplitPanel* panel, const char* label, int32_t bottom,
                                   XtCallbackProc activated, XtPointer data) {
    Widget row = panel != nullptr && panel->widgets != nullptr ? Side(panel, bottom, false) : nullptr;
    if (row == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to add push button to null panel");
        return nullptr;
    }
    XmString s = XmStringCreateLocalized(const_cast<char*>(label != nullptr ? label : ""));
    // The label doubles as the widget name, so the name follows the text, including a translated
    // one.
    Widget button = XtVaCreateManagedWidget(label != nullptr ? label : "button", xmPushButtonWidgetClass, row,
                                            XmNlabelString, s, nullptr);
    XmStringFree(s);
    if (activated != nullptr)
        XtAddCallback(button, XmNactivateCallback, activated, data);
    return button;
}

// Callers parent their own controls to this form. It belongs to the panel and is destroyed with
// it, taking those children along.
Widget GuiHSplitPanelGetTopContent(HSplitPanel* panel) {
    if (panel == nullptr || panel->widgets == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to return top content form for null panel");
        return nullptr;
    }
    return panel->widgets->topContent;
}

Widget GuiHSplitPanelGetBottomContent(HSplitPanel* panel) {
    if (panel == nullptr || panel->widgets == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to return bottom content form for null panel");
        return nullptr;
    }
    return panel->widgets->bottomContent;
}

/* GuiHSplitPanelAddConditionToggle - "Apply condition filters" in the lower frame */
Widget GuiHSplitPanelAddConditionToggle(HSplitPanel* panel) {
    if (panel == nullptr || panel->widgets == nullptr)
        return nullptr;
    // The record has room for one toggle, so a repeated call returns the existing widget.
    if (panel->toggle != nullptr)
        return panel->toggle;
    XmString s =
        XmStringCreateLocalized(const_cast<char*>(LocaleGetStaticString("Apply condition filters", 4232)));
    // The parent is the frame's form and not the content form. The toggle sits at the bottom left,
    // on the same edge as the button row at the right.
    panel->toggle = XtVaCreateManagedWidget(
        "DF_toggle", xmToggleButtonWidgetClass, panel->widgets->bottomFrameForm, XmNlabelString, s,
        XmNleftAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    XmStringFree(s);
    return panel->toggle;
}

int32_t GuiHSplitPanelSetToggle(HSplitPanel* panel, int32_t flag) {
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Passed invalid panel");
        return 0;
    }
    if (panel->toggle == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "unexpected toggle widget not initialised");
        return 0;
    }
    // The last argument suppresses the value changed callback, so setting the state from code does
    // not look like a user's click.
    XmToggleButtonSetState(panel->toggle, flag == 1 ? True : False, False);
    return 1;
}

// A panel without a toggle reads as 0, the same as a toggle that is off.
int32_t GuiHSplitPanelGetToggle(HSplitPanel* panel) {
    if (panel == nullptr || panel->toggle == nullptr)
        return 0;
    return XmToggleButtonGetState(panel->toggle) ? 1 : 0;
}

/* GuiHSplitPanelDestroy - the widgets and both records */
void GuiHSplitPanelDestroy(HSplitPanel** panel) {
    if (panel == nullptr || *panel == nullptr)
        return;
    // Destroying the base takes all its descendants, the toggle included. When this runs inside a
    // callback, Xt completes the destruction only after the callback returns, while the two
    // records are deleted at once.
    if ((*panel)->widgets != nullptr && (*panel)->widgets->base != nullptr)
        XtDestroyWidget((*panel)->widgets->base);
    delete (*panel)->widgets;
    delete *panel;
    *panel = nullptr;
}

/* GuiReportsMoveRow - the selected row and its list item one place up or down */
int32_t GuiReportsMoveRow(GuiWizzyT* control, ListO* list, int32_t up) {
    if (control == nullptr || list == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to move item , passed bad args");
        return 0;
    }
    if (GuiWizzyRowCount(control) == 0) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Source wizzy list is empty");
        return 0;
    }
    int32_t count = 0;
    // The array is the caller's to release with free, on the empty path too.
    GuiWizzySelectedRowT* selected = GuiGetSelectedWizzyRows(control, &count);
    if (selected == nullptr || count < 1) {
        free(selected);
        ModuleTrace(1, 0, TRACE_ALWAYS, "Error in getting selected wizzy row when moving rows");
        return 0;
    }
    // The number is copied out before the array is freed. With several rows selected only the
    // first one moves.
    const int32_t row = selected[0].row;
    free(selected);
    // Moving row 0 up asks for row -1. When GuiWizzySwitchRows refuses, the function ends before
    // the item list is touched.
    const int32_t other = up == 1 ? row - 1 : row + 1;
    if (!GuiWizzySwitchRows(control, row, other))
        return 0;
    // The selection follows the moved row, so pressing the button again moves the same row
    // further.
    GuiSelectWizzyRow(control, other);
    void* mine = nullptr;
    void* theirs = nullptr;
    // Rows count from 0 and list items from 1. Moving row 2 up gives other 1, so items 3 and 2 are
    // fetched.
    if (ListGetNthItem(&mine, list, row + 1) != 1 || mine == nullptr ||
        ListGetNthItem(&theirs, list, other + 1) != 1 || theirs == nullptr) {
        ObjRelease(&mine);
        ModuleTrace(1, 0, TRACE_ALWAYS,
                    "Failed to get corresponding list item after wizzy list swap succeeded, Error lists will "
                    "not match");
        return 1;
    }
    // Both items are in hand before either position is overwritten. The writes cross them over,
    // and the references obtained by the lookups are dropped afterwards.
    ListSetNthItem(theirs, list, row + 1);
    ListSetNthItem(mine, list, other + 1);
    ObjRelease(&mine);
    ObjRelease(&theirs);
    return 1;
}

/* GuiReportOutputDirectory - the checked directory of a produced report */
int32_t GuiReportOutputDirectory(char** out, const char* name) {
    // The output is cleared before the check, so a refused name leaves the caller with null and
    // not an old pointer.
    if (out == nullptr)
        return 0;
    *out = nullptr;
    const std::string directory = CheckedDirectory(name);
    if (directory.empty())
        return 0;
    *out = StrDuplicateIntoPool(directory.c_str(), MemGetDefaultPoolId());
    return *out != nullptr ? 1 : 0;
}

/* GuiShowReportOutput - a produced report in the browser, its directory removed on close */
void GuiShowReportOutput(Widget parent, const char* name, int32_t html) {
    if (name == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Passed invalid reports directory");
        return;
    }
    char* directory = nullptr;
    if (!GuiReportOutputDirectory(&directory, name))
        return;
    const std::string page = std::string(directory) + (html == 1 ? "/output.html" : "/output.txt");
    ObjStringO* held = ObjStringNew(directory);
    MemFree(&directory);
    // Without this object the close routine would not know what to remove, so the browser is not
    // started.
    if (held == nullptr)
        return;
    GuiLaunchBrowser(
        parent, nullptr, page.c_str(), ReportClosed, nullptr, held,
        LocaleGetStaticString(
            "Closing this window will delete this report. The browser will not be able to reload it.", 4366));
    ObjRelease(&held);
}

} // extern "C"
