/*
 * tablecheck - the table-driven check of the layouts (see tablecheck.h). It reads the tree
 * Motif built with the Intrinsics alone and parses the attachment notation itself, so that
 * a fault of the builder shows as a difference rather than being repeated.
 */
#include "tablecheck.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <Xm/Form.h>
#include <Xm/MenuShell.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "aboutlayout.h"
#include "accesslayout.h"
#include "adddevlayout.h"
#include "assistlayout.h"
#include "backuptabslayout.h"
#include "clientlayout.h"
#include "deflayout.h"
#include "devconflayout.h"
#include "devmgmtlayout.h"
#include "domainlayout.h"
#include "jobmgmtlayout.h"
#include "loglayout.h"
#include "logonlayout.h"
#include "medmgmtlayout.h"
#include "policylayout.h"
#include "reportlayout.h"
#include "restorelayout.h"
#include "schedlayout.h"
#include "setdlglayout.h"
#include "statuslayout.h"

namespace {

/* CreateAbout - the about dialog as a record of its four globals, so that it is judged like
   the layouts that return one */
Widget* CreateAbout(Widget parent) {
    // The create function leaves its widgets in globals rather than in a record, so it has to run
    // before the four reads below.
    create_AB_aboutShell(parent);
    // The order of the entries matters: CheckSlots compares entry n with the widget of the row
    // whose slot is n, and CheckedLayoutShow takes entry 0 as the shell and, under a dialog shell,
    // entry 1 as the form to manage. The block comes from XtMalloc, so XtFree is what releases it.
    Widget* record = reinterpret_cast<Widget*>(XtMalloc(sizeof(Widget) * AB_WIDGET_COUNT));
    record[0] = AB_aboutShell;
    record[1] = AB_aboutDialog;
    record[2] = AB_logo;
    record[3] = AB_versionText;
    return record;
}

// clang-format off
const CheckedLayoutT kLayouts[] = {
    {&gAboutShellLayout, CreateAbout, CP_WIDGET},
    {&gBackupShellLayout, create_BK_backupShell, CP_WIDGET},
    {&gBackupSetFormLayout, create_BKT_backupSetForm, CP_PAGE},
    {&gManageSchedShellLayout, create_BKT_manageSchedShell, CP_WIDGET},
    {&gManageTargetShellLayout, create_BKT_manageTargetShell, CP_WIDGET},
    {&gBackupAdOptsTabLayout, create_BKT_adOptsTab, CP_PAGE},
    {&gBackupTargetTabLayout, create_BKT_targetTab, CP_PAGE},
    {&gBackupSelectionTabLayout, create_selectionTab, CP_PAGE},
    {&gScheduleTabLayout, create_scheduleTab, CP_PAGE},
    {&gSetModifyShellLayout, create_SET_setModifyShell, CP_WIDGET},
    {&gSetDeleteShellLayout, create_SET_setDeleteShell, CP_WIDGET},
    {&gSetLoadShellLayout, create_SET_setLoadShell, CP_WIDGET},
    {&gSetSaveShellLayout, create_SET_setSaveShell, CP_WIDGET},
    {&gRestoreShellLayout, create_RS_restoreShell, CP_WIDGET},
    {&gRestoreSearchShellLayout, create_RS_searchShell, CP_WIDGET},
    {&gRestoreRenameShellLayout, create_RS_renameShell, CP_WIDGET},
    {&gRestoreSelectionTabLayout, create_restoSelectionTab, CP_PAGE},
    {&gRestoreTargetTabLayout, create_restoTargetTab, CP_PAGE},
    {&gRestoreAdOptsTabLayout, create_restoAdOptsTab, CP_PAGE},
    {&gJobShellLayout, create_JB_jobShell, CP_WIDGET},
    {&gStatusShellLayout, create_ST_statusShell, CP_WIDGET},
    /* The layouts built before them, on the same builder; the progress dialog is left out, as
       its create function places and manages its error area itself after the build. */
    {&gBasicDefsShellLayout, create_DEF_BasicDefsShell, CP_WIDGET},
    {&gLogonShellLayout, create_LGN_logonShell, CP_WIDGET},
    {&gPasswordShellLayout, create_PW_passwordShell, CP_WIDGET},
    {&gUserAccessShellLayout, create_AC_userAccessShell, CP_WIDGET},
    {&gUsersTabLayout, create_ACTU_usersTab, CP_PAGE},
    {&gAssistMainFormLayout, create_ADC_mainForm, CP_PAGE},
    {&gAssistFirstPageLayout, create_ADC_firstPageForm, CP_PAGE},
    {&gAssistSecondPageLayout, create_ADC_secondPageForm, CP_PAGE},
    {&gAssistThirdPageLayout, create_ADC_thirdPageForm, CP_PAGE},
    {&gAssistFourthPageLayout, create_ADC_fourthPageForm, CP_PAGE},
    {&gAssistFifthPageLayout, create_ADC_fifthPageForm, CP_PAGE},
    {&gAssistSepClientLayout, create_ADC_sepClientMainForm, CP_PAGE},
    /* The devices, media, clients, domains, logs, policies and reports. */
    {&gAddDevShellLayout, create_AD_addDevShell, CP_WIDGET},
    {&gLibrayTabLayout, create_librayTab, CP_PAGE},
    {&gDrivesTabLayout, create_drivesTab, CP_PAGE},
    {&gOverviewTabLayout, create_ADT_overviewTab, CP_PAGE},
    {&gAddSimpleDevShellLayout, create_ASD_addSimpleDevShell, CP_WIDGET},
    {&gClientMgmntShellLayout, create_CL_clientMgmntShell, CP_WIDGET},
    {&gClientFormLayout, create_CL_clientForm, CP_PAGE},
    {&gMachineDetailsShellLayout, create_MD_machineDetailsShell, CP_WIDGET},
    {&gDevMgmntShellLayout, create_DVM_devMgmntShell, CP_WIDGET},
    {&gDeviceTabLayout, create_deviceTab, CP_PAGE},
    {&gMediaTabLayout, create_mediaTab, CP_PAGE},
    {&gMediaMgmntShellLayout, create_MED_mediaMgmntShell, CP_WIDGET},
    {&gServerMgmntShellLayout, create_SR_serverMgmntShell, CP_WIDGET},
    {&gLogShellLayout, create_LG_logShell, CP_WIDGET},
    {&gPurgeShellLayout, create_LG_purgeShell, CP_WIDGET},
    {&gSourceShellLayout, create_LG_sourceShell, CP_WIDGET},
    {&gDumpShellLayout, create_LG_dumpShell, CP_WIDGET},
    {&gSaveTagShellLayout, create_LG_saveTagShell, CP_WIDGET},
    {&gTagViewShellLayout, create_LG_tagViewShell, CP_WIDGET},
    {&gLogFilterShellLayout, create_LG_logFilterShell, CP_WIDGET},
    {&gPolEditScreenLayout, create_PLE_polEditScreen, CP_WIDGET},
    {&gPolEventsShellLayout, create_PEVT_polEventsShell, CP_WIDGET},
    {&gComponentTabLayout, create_RCT_componentTabForm, CP_PAGE},
    {&gFilterTabLayout, create_RFT_filterTabForm, CP_PAGE},
};
// clang-format on

/* The class each kind's creator makes. */
const char* ClassOf(int kind) {
    // CheckState compares the answer with the class name in the widget's own class record, so the
    // spelling must be Motif's. A scrolled list or text answers with its inner widget, because
    // that is what Candidates finds for such a row; the window around it is judged through
    // LK_ListWindow.
    switch (kind) {
    case LK_ApplicationShell:
        return "ApplicationShell";
    case LK_TopLevelShell:
        return "TopLevelShell";
    case LK_DialogShell:
        return "XmDialogShell";
    case LK_Form:
        return "XmForm";
    case LK_Label:
        return "XmLabel";
    case LK_PushButton:
        return "XmPushButton";
    case LK_ToggleButton:
        return "XmToggleButton";
    case LK_ToggleButtonGadget:
        return "XmToggleButtonGadget";
    case LK_TextField:
        return "XmTextField";
    case LK_Text:
    case LK_ScrolledText:
        return "XmText";
    case LK_ScrolledList:
        return "XmList";
    case LK_Frame:
        return "XmFrame";
    case LK_Separator:
        return "XmSeparator";
    case LK_ScrollBar:
        return "XmScrollBar";
    case LK_DrawingArea:
        return "XmDrawingArea";
    case LK_ScrolledWindow:
    case LK_ListWindow:
        return "XmScrolledWindow";
    // Motif makes radio boxes, menu bars and pulldown panes as row-columns with other settings, so
    // the class name cannot tell these four kinds apart.
    case LK_RowColumn:
    case LK_RadioBox:
    case LK_MenuBar:
    case LK_PulldownMenu:
        return "XmRowColumn";
    case LK_BulletinBoard:
        return "XmBulletinBoard";
    case LK_CascadeButton:
        return "XmCascadeButton";
    case LK_MessageBox:
        return "XmMessageBox";
    case LK_PanedWindow:
        return "XmPanedWindow";
    default:
        // No widget class has this name, so a kind without a case here comes out as a class fault
        // in CheckState instead of passing unnoticed.
        return "?";
    }
}

// Shells are popped up rather than managed by a parent, so CheckState leaves these kinds out of
// its managed, mapped and viewable comparisons.
bool IsShellKind(int kind) {
    return kind == LK_ApplicationShell || kind == LK_TopLevelShell || kind == LK_DialogShell;
}

/* Kids - a widget's children and popup children in creation order */
std::vector<Widget> Kids(Widget w) {
    std::vector<Widget> kids;
    // Only a composite has the children array; reading it from another widget would take unrelated
    // memory for a list.
    if (XtIsComposite(w)) {
        CompositeWidget c = reinterpret_cast<CompositeWidget>(w);
        for (Cardinal i = 0; i < c->composite.num_children; i++)
            kids.push_back(c->composite.children[i]);
    }
    // Popup shells are kept apart from the ordinary children. Without them neither dialog shells
    // nor the menu shells that hold pulldown panes would be found.
    for (Cardinal i = 0; i < w->core.num_popups; i++)
        kids.push_back(w->core.popup_list[i]);
    return kids;
}

// A null name matches nothing, so a row without a name never picks up a widget by accident.
bool NameIs(Widget w, const char* name) {
    return name != nullptr && std::strcmp(XtName(w), name) == 0;
}

/* Candidates - the widgets of a row's name its creator can have made under a parent */
std::vector<Widget> Candidates(Widget parent, const LayoutWidgetT& row) {
    // The result keeps creation order, which Resolve relies on to hand out widgets of one name in
    // the order of their rows. The class is not looked at here; a widget of the right name and the
    // wrong class is left for CheckState to report.
    std::vector<Widget> found, kids = Kids(parent);
    /* An automatic scrolled window moves its work area into its clip window. */
    if (XmIsScrolledWindow(parent)) {
        // The clip window stays null when the scrolled window does not scroll by itself; its work
        // area is then among the direct children already.
        Widget clip = nullptr;
        XtVaGetValues(parent, XmNclipWindow, &clip, nullptr);
        if (clip != nullptr)
            for (Widget kid : Kids(clip))
                kids.push_back(kid);
    }
    for (Widget kid : kids) {
        // Motif's convenience creators for scrolled lists and texts put the widget inside a
        // scrolled window named after it with "SW" added. A row "log" is therefore sought as "log"
        // inside "logSW", and a plain child called "log" is not mistaken for it.
        if (row.kind == LK_ScrolledList || row.kind == LK_ScrolledText) {
            std::string window = std::string(row.name) + "SW";
            if (NameIs(kid, window.c_str()))
                for (Widget inner : Kids(kid))
                    if (NameIs(inner, row.name))
                        found.push_back(inner);
        } else if (row.kind == LK_PulldownMenu) {
            // A pulldown pane is not a direct child: it sits in a menu shell among the parent's
            // popups. The shell's own name is ignored, and its children are searched by name
            // because a shell can hold more than one pane.
            if (XmIsMenuShell(kid))
                for (Widget inner : Kids(kid))
                    if (NameIs(inner, row.name))
                        found.push_back(inner);
        } else if (NameIs(kid, row.name)) {
            found.push_back(kid);
        }
    }
    return found;
}

// The state of one comparison. Resolve must run first, since it sizes and fills the widgets that
// the other checks index by row; the checks of a single row also expect that row's widget not to
// be null.
struct Checker {
    const LayoutTableT* table;
    FILE* out;
    int faults = 0;
    // Entry i is the widget found for row i of the table, or null when none was found.
    std::vector<Widget> widgets;

    // Writes one line per fault and counts it, then lets the check go on, so that a single run
    // reports as many differences as it can find.
    void Fault(int row, const std::string& what) {
        const char* name = table->rows[row].name;
        std::fprintf(out, "fault %s %s: %s\n", table->function, name != nullptr ? name : "(shell)",
                     what.c_str());
        faults++;
    }

    /* ParentRow - the nearest earlier row of a row's parent name, -1 for the argument */
    int ParentRow(int row) const {
        // Searching backwards settles repeated names: with "form" in rows 2 and 7, a row 9 whose
        // parent is "form" belongs to row 7. The name "^" stands for row 0. A parent must come
        // before its children, and -2 marks a name that no earlier row has, kept apart from the -1
        // of the argument.
        const char* name = table->rows[row].parent;
        if (name == nullptr)
            return -1;
        if (std::strcmp(name, "^") == 0)
            return 0;
        for (int i = row - 1; i >= 0; i--)
            if (table->rows[i].name != nullptr && std::strcmp(table->rows[i].name, name) == 0)
                return i;
        return -2;
    }

    /* Row - the row whose widget a name means from a row on: nearest earlier, then later */
    int Row(const char* name, int from) const {
        // The search includes the starting row itself. Unlike ParentRow it goes on to later rows,
        // and -1 here means that no row has the name.
        for (int i = from; i >= 0; i--)
            if (table->rows[i].name != nullptr && std::strcmp(table->rows[i].name, name) == 0)
                return i;
        for (int i = from + 1; i < table->count; i++)
            if (table->rows[i].name != nullptr && std::strcmp(table->rows[i].name, name) == 0)
                return i;
        return -1;
    }

    /* Other - the row an attachment of row i names, as the builder finds it: never row i
       itself, nor the list or text whose scrolled window row i is */
    int Other(const char* name, int i) const {
        // Tells which rows must not be taken as the target. If row i is the list window "logSW",
        // the list "log" inside it is passed over, as a window cannot be attached to its own
        // contents; the name then means another "log" further away.
        auto mine = [&](int j) {
            if (j == i)
                return true;
            const LayoutWidgetT& self = table->rows[i];
            const LayoutWidgetT& row = table->rows[j];
            return self.kind == LK_ListWindow &&
                   (row.kind == LK_ScrolledList || row.kind == LK_ScrolledText) && row.name != nullptr &&
                   std::string(row.name) + "SW" == self.name;
        };
        // Earlier rows win over later ones, but a later row is allowed, because an attachment may
        // name a widget that the table lists further down.
        for (int j = i; j >= 0; j--)
            if (!mine(j) && table->rows[j].name != nullptr && std::strcmp(table->rows[j].name, name) == 0)
                return j;
        for (int j = i + 1; j < table->count; j++)
            if (!mine(j) && table->rows[j].name != nullptr && std::strcmp(table->rows[j].name, name) == 0)
                return j;
        return -1;
    }

    /* Placed - the widget that a form places for a row: a list's or text's scrolled window */
    Widget Placed(int row) const {
        // The row's widget is the inner list or text, while the form's child, and so the value of
        // an attachment resource, is the scrolled window around it. The result is null when the
        // row's widget was not found.
        Widget w = widgets[static_cast<size_t>(row)];
        int kind = table->rows[row].kind;
        if (w != nullptr && (kind == LK_ScrolledList || kind == LK_ScrolledText))
            return XtParent(w);
        return w;
    }

    // Matches rows to widgets from the top down, so that a parent's widget is known before its
    // children are looked for.
    void Resolve(Widget parent) {
        widgets.assign(static_cast<size_t>(table->count), nullptr);
        // Counts the widgets already given out for a parent and a name. Two rows "sep" under one
        // form thus get the first and the second "sep" created there, not the same one twice.
        std::map<std::pair<Widget, std::string>, size_t> seen;
        for (int i = 0; i < table->count; i++) {
            const LayoutWidgetT& row = table->rows[i];
            int p = ParentRow(i);
            if (p == -2) {
                Fault(i, "its parent row is missing");
                continue;
            }
            // A null parent leaves this row null as well, without a fault of its own: a form that
            // was not made is reported once, not again for the rows inside it.
            Widget under = p < 0 ? parent : widgets[static_cast<size_t>(p)];
            if (under == nullptr)
                continue;
            // The row describes a window that came into being with its list, so it is reached
            // through the list: "logSW" loses its last two letters, "log" is looked up, and the
            // parent of that widget is the window. The name must end in those two letters, and the
            // list's row must come first, since a later one is still null at this point.
            if (row.kind == LK_ListWindow) {
                std::string list = row.name;
                list.resize(list.size() - 2);
                int l = Row(list.c_str(), i);
                if (l < 0 || widgets[static_cast<size_t>(l)] == nullptr) {
                    Fault(i, "no list or text of that name was made");
                    continue;
                }
                widgets[static_cast<size_t>(i)] = XtParent(widgets[static_cast<size_t>(l)]);
                continue;
            }
            // An application shell in row 0 is not looked for under the argument. Its entry stays
            // null, and CheckLayoutTable passes over null entries.
            if (i == 0 && row.kind == LK_ApplicationShell)
                continue;
            std::vector<Widget> found = Candidates(under, row);
            /* A list and a field of one name under one form are counted apart. */
            bool scrolled = row.kind == LK_ScrolledList || row.kind == LK_ScrolledText;
            // This is a reference into the map, starting at 0 for a new key, so the increment
            // below is remembered for the next row of the same name.
            size_t& n = seen[{under, std::string(row.name) + (scrolled ? "SW" : "")}];
            // More rows than widgets of a name ends here: with two "sep" created, the third row
            // finds the count at 2 and is reported as not made.
            if (n >= found.size()) {
                Fault(i, "not made under " + std::string(XtName(under)));
                continue;
            }
            widgets[static_cast<size_t>(i)] = found[n++];
        }
    }

    /* ExpectManaged - the rule: shells, the top of a page and a dialog's form stay unmanaged
       until shown (the show manages them) */
    bool ExpectManaged(int i, bool shown) const {
        // A row that the table marks as unmanaged stays so even when the layout is shown.
        const LayoutWidgetT& row = table->rows[i];
        if (row.unmanaged || IsShellKind(row.kind))
            return false;
        int p = ParentRow(i);
        // Showing a layout manages the top of a page, or the form directly in the dialog shell of
        // row 0. The form of a further dialog shell, say a shell in row 12 with its form in row
        // 13, is not touched by that and is expected to be unmanaged in both cases.
        if (p < 0 || table->rows[p].kind == LK_DialogShell)
            return shown && (p < 0 || p == 0);
        return true;
    }

    // Gives the value the table sets for a resource, or the caller's default when the row does not
    // set it as a plain value. The list ends at the first entry without a name, or at the end of
    // the array if it is full.
    long Plain(const LayoutWidgetT& row, const char* name, long otherwise) const {
        for (const LayoutResT& r : row.res) {
            if (r.name == nullptr)
                break;
            if (r.how == LV_PLAIN && std::strcmp(r.name, name) == 0)
                return r.value;
        }
        return otherwise;
    }

    // Compares class, slot range, managing and mapping, and on a shown layout also asks the X
    // server whether the window is really viewable. The shell must be mapped by then, or the
    // widgets inside it would be reported as not viewable.
    void CheckState(int i, bool shown) {
        Widget w = widgets[static_cast<size_t>(i)];
        const LayoutWidgetT& row = table->rows[i];
        if (std::strcmp(XtClass(w)->core_class.class_name, ClassOf(row.kind)) != 0)
            Fault(i,
                  std::string("class ") + XtClass(w)->core_class.class_name + ", not " + ClassOf(row.kind));
        if (row.slot >= table->slots)
            Fault(i, "slot out of the record");
        /* A pulldown is Motif's once its cascade holds it: it manages and maps it when posted. */
        if (row.kind == LK_PulldownMenu)
            return;
        bool managed = XtIsManaged(w);
        if (!IsShellKind(row.kind) && managed != ExpectManaged(i, shown))
            Fault(i, managed ? "managed" : "not managed");
        // Mapping when managed is the toolkit's default, so a row that says nothing expects True.
        // Gadgets are left out of the comparison because they have no window and no such field.
        bool mapped = Plain(row, XmNmappedWhenManaged, True) != 0;
        if (XtIsWidget(w) && !IsShellKind(row.kind) && (w->core.mapped_when_managed != 0) != mapped)
            Fault(i, mapped ? "not mapped when managed" : "mapped when managed");
        if (shown && XtIsWidget(w) && XtIsRealized(w) && !IsShellKind(row.kind)) {
            /* Viewable exactly when it and every ancestor up to the shell are managed and mapped. */
            bool viewable = true;
            // A widget can be managed and still be out of sight through an ancestor: a managed
            // label in an unmanaged form is expected not to be viewable. The walk stops below the
            // shell. Being covered or clipped does not matter, as the server's map state takes
            // account of mapping alone.
            for (Widget a = w; a != nullptr && !XtIsShell(a); a = XtParent(a))
                viewable = viewable && XtIsManaged(a) && (!XtIsWidget(a) || a->core.mapped_when_managed);
            XWindowAttributes attributes;
            if (XGetWindowAttributes(XtDisplay(w), XtWindow(w), &attributes) &&
                (attributes.map_state == IsViewable) != viewable)
                Fault(i, viewable ? "its window is not viewable" : "its window is viewable");
        }
    }

    // Reads the row's attachment text, made of parts such as "t=form+5" or "l=@name+3" with a
    // space between them, and compares the four sides with what the form holds for the widget.
    void CheckAttachments(int i) {
        const LayoutWidgetT& row = table->rows[i];
        int p = ParentRow(i);
        Widget w = widgets[static_cast<size_t>(i)];
        // These rows have no attachments of their own to compare. The form places the window of a
        // list or text, not the widget inside; the resources exist only on children of a form; and
        // a cascade button uses the same text for its sub-menu, which CheckResources reads.
        if (row.kind == LK_ScrolledList || row.kind == LK_ScrolledText || p < 0 ||
            table->rows[p].kind != LK_Form || row.kind == LK_CascadeButton)
            return;
        struct Side {
            char letter;
            const char *attachment, *widget, *offset, *position;
        } sides[] = {{'t', XmNtopAttachment, XmNtopWidget, XmNtopOffset, XmNtopPosition},
                     {'b', XmNbottomAttachment, XmNbottomWidget, XmNbottomOffset, XmNbottomPosition},
                     {'l', XmNleftAttachment, XmNleftWidget, XmNleftOffset, XmNleftPosition},
                     {'r', XmNrightAttachment, XmNrightWidget, XmNrightOffset, XmNrightPosition}};
        std::string text = row.attach != nullptr ? row.attach : "";
        for (const Side& side : sides) {
            // A side that the text leaves out must be unattached on the widget too. For the offset
            // and position, -1 means that the table gives none, and they are then not compared.
            unsigned char want = XmATTACH_NONE;
            Widget wantWidget = nullptr;
            int wantOffset = -1, wantPosition = -1;
            size_t at = std::string::npos;
            // Finds the part for this side by its letter and the equals sign after it. The loop
            // does not stop at a match, so the last part counts if a side is given twice.
            for (size_t pos = 0; pos < text.size();) {
                size_t end = text.find(' ', pos);
                if (end == std::string::npos)
                    end = text.size();
                if (text[pos] == side.letter && pos + 1 < end && text[pos + 1] == '=')
                    at = pos;
                pos = end + 1;
            }
            if (at != std::string::npos) {
                size_t end = text.find(' ', at);
                std::string target =
                    text.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
                // The search starts at the second character, past the marker. In "@list+4" the
                // sign is at index 5, the offset becomes 4 and the target is cut to "@list". A
                // name with a plus or minus in it would be cut the same way.
                size_t sign = target.find_first_of("+-", 1);
                if (sign != std::string::npos) {
                    wantOffset = std::atoi(target.c_str() + sign);
                    target.resize(sign);
                }
                if (target == "form") {
                    want = XmATTACH_FORM;
                } else if (target == "~form") {
                    want = XmATTACH_OPPOSITE_FORM;
                } else if (target[0] == '%') {
                    // "%50" attaches at position 50 of the form, and "%50+2" adds an offset of 2,
                    // which has already been cut off above.
                    want = XmATTACH_POSITION;
                    wantPosition = std::atoi(target.c_str() + 1);
                } else {
                    // The marker "@" attaches to the facing edge of the other widget; another
                    // marker in its place means the same edge. The name begins after the marker.
                    want = target[0] == '@' ? XmATTACH_WIDGET : XmATTACH_OPPOSITE_WIDGET;
                    int other = Other(target.c_str() + 1, i);
                    if (other < 0) {
                        // With no target to compare against, the rest of this side is skipped, and
                        // the loop goes on with the next one.
                        Fault(i, "attaches to " + target + ", no row of that name");
                        continue;
                    }
                    wantWidget = Placed(other);
                }
            }
            // The toolkit writes as many bytes as the resource has, so these types must match
            // Motif's: one byte for an attachment, a pointer for the widget, an int for offset and
            // position.
            unsigned char attachment = 0;
            Widget toWidget = nullptr;
            int offset = 0, position = 0;
            XtVaGetValues(w, side.attachment, &attachment, side.widget, &toWidget, side.offset, &offset,
                          side.position, &position, nullptr);
            std::string label = std::string(1, side.letter);
            if (attachment != want)
                Fault(i,
                      label + " attachment " + std::to_string(attachment) + ", not " + std::to_string(want));
            // The expected widget is also null when the target's row was not resolved; comparing
            // then would only add a second fault for the same cause.
            if (wantWidget != nullptr && toWidget != wantWidget)
                Fault(i, label + " is attached to " + (toWidget != nullptr ? XtName(toWidget) : "nothing"));
            if (wantOffset >= 0 && offset != wantOffset)
                Fault(i, label + " offset " + std::to_string(offset) + ", not " + std::to_string(wantOffset));
            if (wantPosition >= 0 && position != wantPosition)
                Fault(i, label + " position " + std::to_string(position));
        }
    }

    /* ResourceSize - the size and kind of a resource of a widget's class or its parent's
       constraints, 0 when neither has it */
    static Cardinal ResourceSize(Widget w, const char* name, bool* isUnsigned) {
        // The widget's own class is asked first, then the constraints its parent's class adds, as
        // a form does for attachments. A name found in the first pass ends the search.
        for (int pass = 0; pass < 2; pass++) {
            XtResourceList list = nullptr;
            Cardinal count = 0;
            if (pass == 0)
                XtGetResourceList(XtClass(w), &list, &count);
            else if (XtParent(w) != nullptr && XtIsConstraint(XtParent(w)))
                XtGetConstraintResourceList(XtClass(XtParent(w)), &list, &count);
            // The size is kept in a local so that the copied list can be freed before returning.
            Cardinal size = 0;
            for (Cardinal i = 0; i < count; i++)
                if (std::strcmp(list[i].resource_name, name) == 0) {
                    size = list[i].resource_size;
                    *isUnsigned = std::strstr(list[i].resource_type, "Dimension") != nullptr ||
                                  std::strcmp(list[i].resource_type, XmRBoolean) == 0;
                }
            XtFree(reinterpret_cast<char*>(list));
            if (size != 0)
                return size;
        }
        /* A text keeps its input and output resources (rows, columns, resizeWidth) in Motif's
           secondary blocks. */
        XmSecondaryResourceData* blocks = nullptr;
        // The loop below runs to its end even after a match, because the caller owns each block
        // and its resource list and must free them; the test for a size of 0 keeps the first
        // match.
        Cardinal size = 0;
        int count = static_cast<int>(XmGetSecondaryResourceData(XtClass(w), &blocks));
        for (int b = 0; b < count; b++) {
            for (Cardinal i = 0; i < blocks[b]->num_resources; i++)
                if (size == 0 && std::strcmp(blocks[b]->resources[i].resource_name, name) == 0) {
                    size = blocks[b]->resources[i].resource_size;
                    *isUnsigned =
                        std::strstr(blocks[b]->resources[i].resource_type, "Dimension") != nullptr ||
                        std::strcmp(blocks[b]->resources[i].resource_type, XmRBoolean) == 0;
                }
            XtFree(reinterpret_cast<char*>(blocks[b]->resources));
            XtFree(reinterpret_cast<char*>(blocks[b]));
        }
        XtFree(reinterpret_cast<char*>(blocks));
        return size;
    }

    // Reads back what the row sets and compares it by how the value is stored: strings by their
    // text, pictures by their pixmap, and the rest as numbers of the resource's own size.
    void CheckResources(int i) {
        const LayoutWidgetT& row = table->rows[i];
        Widget w = widgets[static_cast<size_t>(i)];
        for (const LayoutResT& r : row.res) {
            if (r.name == nullptr)
                break;
            /* Geometry is the form's and the window manager's once laid out; shells' sizes are
               read by the size cases. */
            if (!std::strcmp(r.name, XmNx) || !std::strcmp(r.name, XmNy) || !std::strcmp(r.name, XmNwidth) ||
                !std::strcmp(r.name, XmNheight) || r.how == LV_ARGC || r.how == LV_ARGV)
                continue;
            // The table's value is an address kept in an integer. The characters are compared, not
            // the addresses, since the widget may hold a copy of its own.
            if (r.how == LV_STRING) {
                XtPointer data = nullptr;
                XtVaGetValues(w, r.name, &data, nullptr);
                const char* want = reinterpret_cast<const char*>(r.value);
                if (data == nullptr || std::strcmp(static_cast<const char*>(data), want) != 0)
                    Fault(i, std::string(r.name) + " is not \"" + want + "\"");
                continue;
            }
            if (r.how == LV_PIXMAP) {
                Pixmap pixmap = 0;
                XtVaGetValues(w, r.name, &pixmap, nullptr);
                // Pictures are numbered from 1, so value 1 means the first pixmap of the unit, and
                // 0 or a number above the count is a fault. The two placeholder pixmaps are
                // refused even if the unit holds the same value; otherwise a picture that failed
                // to load would match itself.
                LayoutUnitT* unit = table->unit;
                if (unit == nullptr || r.value < 1 || r.value > unit->count)
                    Fault(i, std::string(r.name) + " names no picture of the unit");
                else if (pixmap != unit->pixmaps[r.value - 1] || pixmap == XmUNSPECIFIED_PIXMAP ||
                         pixmap == None)
                    Fault(i, std::string(r.name) + " is not picture " + std::to_string(r.value));
                continue;
            }
            bool isUnsigned = false;
            Cardinal size = ResourceSize(w, r.name, &isUnsigned);
            /* A gadget keeps its margins and spacing in Motif's cache, out of the list. */
            if (size == 0 && !XtIsWidget(w) &&
                (std::strncmp(r.name, "margin", 6) == 0 || std::strcmp(r.name, XmNspacing) == 0))
                size = sizeof(Dimension), isUnsigned = true;
            if (size == 0) {
                /* The vendor shell's extension keeps Motif's shell resources out of the list,
                   and a text keeps its input and output resources in parts of their own. */
                if (!XtIsShell(w) && !XmIsText(w))
                    Fault(i, std::string(r.name) + " is no resource of its class");
                // Without a size the value could not be read back in the right width, so the
                // comparison is left out.
                continue;
            }
            /* A list whose window the table gives a height shows what fits in it. */
            if (std::strcmp(r.name, XmNvisibleItemCount) == 0 && i + 1 < table->count &&
                table->rows[i + 1].kind == LK_ListWindow && Plain(table->rows[i + 1], XmNheight, -1) > 0)
                continue;
            /* An aligned work area row-column sets its entries' alignment. */
            if (std::strcmp(r.name, XmNalignment) == 0 && XmIsRowColumn(XtParent(w))) {
                // With this on, the parent decides the alignment, and the value in the entry's row
                // says nothing about the result.
                Boolean aligned = False;
                XtVaGetValues(XtParent(w), XmNisAligned, &aligned, nullptr);
                if (aligned)
                    continue;
            }
            // The toolkit fills only as many bytes as the resource has. Reading the member of that
            // same size gives the right number on either byte order, which reading the long would
            // not.
            union {
                char c;
                short s;
                int i;
                long l;
            } got;
            std::memset(&got, 0, sizeof got);
            XtVaGetValues(w, r.name, &got, nullptr);
            long value = 0, want = r.value;
            // Both sides are narrowed to the resource's size before the comparison. For a two-byte
            // Dimension, a table value of -1 and a stored 65535 both become 65535 and agree; for a
            // signed two-byte resource both stay -1.
            switch (size) {
            case 1:
                value = static_cast<unsigned char>(got.c), want = static_cast<unsigned char>(r.value);
                break;
            case 2:
                value = isUnsigned ? static_cast<unsigned short>(got.s) : got.s;
                want = isUnsigned ? static_cast<unsigned short>(r.value) : static_cast<short>(r.value);
                break;
            case 4:
                value = got.i, want = static_cast<int>(r.value);
                break;
            default:
                value = got.l;
                break;
            }
            /* A toggle widens its left margin to hold its indicator. */
            if (std::strcmp(r.name, XmNmarginLeft) == 0 &&
                (XmIsToggleButton(w) || XmIsToggleButtonGadget(w)) && value >= want)
                continue;
            if (value != want)
                Fault(i, std::string(r.name) + " " + std::to_string(value) + ", not " + std::to_string(want));
        }
        if (row.kind == LK_CascadeButton && row.attach != nullptr &&
            std::strncmp(row.attach, "sub=", 4) == 0) {
            // The resource holds the pulldown pane itself, not the menu shell around it, which is
            // also what Candidates finds for a pulldown row.
            Widget menu = nullptr;
            XtVaGetValues(w, XmNsubMenuId, &menu, nullptr);
            int m = -1;
            // The search begins after the cascade button, so the pane's row must come later in the
            // table; the first one of that name is taken. A pane that was not resolved is a fault
            // here too.
            for (int j = i + 1; j < table->count && m < 0; j++)
                if (table->rows[j].name != nullptr && std::strcmp(table->rows[j].name, row.attach + 4) == 0)
                    m = j;
            if (m < 0 || menu == nullptr || menu != widgets[static_cast<size_t>(m)])
                Fault(i, "its sub-menu is not " + std::string(row.attach + 4));
        }
    }

    // Checks the record the create function returned, which must have at least as many entries as
    // the table has slots.
    void CheckSlots(const Widget* record) {
        std::vector<int> owners(static_cast<size_t>(table->slots), 0);
        for (int i = 0; i < table->count; i++) {
            int slot = table->rows[i].slot;
            // A negative slot means that the widget is not kept in the record. One beyond the end
            // is reported in CheckState and must not be used as an index here.
            if (slot < 0 || slot >= table->slots)
                continue;
            // The row counts as the slot's owner even when its widget was not found, so a missing
            // widget does not make the slot look unowned as well.
            owners[static_cast<size_t>(slot)]++;
            if (widgets[static_cast<size_t>(i)] != nullptr && record[slot] != widgets[static_cast<size_t>(i)])
                Fault(i, "slot " + std::to_string(slot) + " holds another widget");
        }
        /* A slot of no row is one the create function fills itself after the build. */
        for (int s = 0; s < table->slots; s++)
            if (owners[static_cast<size_t>(s)] > 1 ||
                (owners[static_cast<size_t>(s)] == 0 && record[s] == nullptr)) {
                // Written directly because Fault names a row, and this fault belongs to a slot
                // that has none or several; the count must therefore be raised here too.
                std::fprintf(out, "fault %s slot %d: %d rows\n", table->function, s,
                             owners[static_cast<size_t>(s)]);
                faults++;
            }
    }
};

} // namespace

// Hands out the static table itself, with its length taken from the array so that a new entry is
// counted without further change. The caller has nothing to free.
const CheckedLayoutT* CheckedLayouts(int* count) {
    *count = static_cast<int>(sizeof kLayouts / sizeof kLayouts[0]);
    return kLayouts;
}

/* CheckedLayoutNamed - the checked layout of a create function's name, or null */
const CheckedLayoutT* CheckedLayoutNamed(const char* function) {
    // The comparison is exact and uses the name stored in the layout's table, not that of the
    // function pointer beside it; the two differ if an entry pairs them wrongly.
    for (const CheckedLayoutT& layout : kLayouts)
        if (std::strcmp(layout.table->function, function) == 0)
            return &layout;
    return nullptr;
}

/* CheckedLayoutShow - makes a layout under a top and shows it */
Widget* CheckedLayoutShow(const CheckedLayoutT* layout, Widget top, Widget* shown) {
    // A page is not a window by itself, so it gets a popup shell with a form in it. The page's
    // parent is that form, and it is the form, not the top, that CheckLayoutTable needs as the
    // parent of a page.
    if (layout->parent == CP_PAGE) {
        Widget holder = XtCreatePopupShell("pageHolder", topLevelShellWidgetClass, top, nullptr, 0);
        XtVaSetValues(holder, XmNwidth, 700, XmNheight, 640, nullptr);
        Widget form = XmCreateForm(holder, const_cast<char*>("pageForm"), nullptr, 0);
        Widget* record = layout->create(form);
        // Attached on its four sides, the page fills the holder's form and is laid out at a known
        // size.
        XtVaSetValues(record[0], XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
        // The create function leaves the page's top unmanaged, as ExpectManaged assumes. It and
        // the form are managed before the popup, so the window appears with its contents laid out.
        XtManageChild(record[0]);
        XtManageChild(form);
        XtPopup(holder, XtGrabNone);
        *shown = holder;
        return record;
    }
    // A dialog shell shows itself when its form is managed, which is why entry 1 of the record
    // must be that form; other shells are popped up directly.
    Widget* record = layout->create(top);
    if (layout->table->rows[0].kind == LK_DialogShell)
        XtManageChild(record[1]);
    else
        XtPopup(record[0], XtGrabNone);
    /* A shell its table makes unmapped (the policy events dialog) is its screen's to map. */
    Boolean mapped = True;
    // Popping up a shell with this resource off realizes it but does not map it, so its window
    // would stay hidden and the viewable checks would report its contents.
    XtVaGetValues(record[0], XmNmappedWhenManaged, &mapped, nullptr);
    if (!mapped)
        XtMapWidget(record[0]);
    *shown = record[0];
    // The record is passed on as the create function made it; nothing here frees it.
    return record;
}

/* CheckLayoutTable - compares a built layout with its table; the number of faults */
int CheckLayoutTable(const LayoutTableT* table, Widget parent, const Widget* record, bool shown, FILE* out) {
    // The parent must be the widget that was given to the create function, and the flag must say
    // whether the layout has been shown, since both the managed and the viewable expectations
    // depend on it. A result of 0 means that no difference was found.
    Checker c{table, out, 0, {}};
    c.Resolve(parent);
    for (int i = 0; i < table->count; i++) {
        // Rows without a widget were dealt with in Resolve, and the checks below would read
        // through the null pointer.
        if (c.widgets[static_cast<size_t>(i)] == nullptr)
            continue;
        c.CheckState(i, shown);
        c.CheckAttachments(i);
        c.CheckResources(i);
    }
    c.CheckSlots(record);
    return c.faults;
}
