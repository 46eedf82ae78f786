/*
 * layout - builds a layout from its constant table, loads a unit's pictures once, writes a
 * table's fallback rows, and offers the cb_ procedures of the layout library.
 *
 * The builder keeps the order of a layout function: record, top widget, the unit's pictures,
 * every other widget in table order, then attachments (a child may attach to a sibling made
 * after it) and cascade sub-menus, then managing bottom-up, each parent's children together.
 * Names in a table are resolved within the table, nearest earlier row first, so a name made
 * twice in one tree ("menu") is always the one made last before the reference.
 *
 * The pictures' pixel data is made from each picture's size and colour count (one character
 * per pixel, the first colour #c0c0c0 and the second black); the drawing itself is ours.
 */
#include "layout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/xpm.h>
#include <Xm/BulletinB.h>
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
#include <Xm/Xm.h>

/* LayoutCreatorOf - the Motif convenience creator of a kind (shells are made apart) */
extern "C" LayoutCreatorT LayoutCreatorOf(int kind) {
    switch (kind) {
    case LK_DialogShell:
        return XmCreateDialogShell;
    case LK_Form:
        return XmCreateForm;
    case LK_Label:
        return XmCreateLabel;
    case LK_PushButton:
        return XmCreatePushButton;
    case LK_ToggleButton:
        return XmCreateToggleButton;
    case LK_ToggleButtonGadget:
        return XmCreateToggleButtonGadget;
    case LK_TextField:
        return XmCreateTextField;
    case LK_Text:
        return XmCreateText;
    case LK_ScrolledText:
        return XmCreateScrolledText;
    case LK_ScrolledList:
        return XmCreateScrolledList;
    case LK_Frame:
        return XmCreateFrame;
    case LK_Separator:
        return XmCreateSeparator;
    case LK_ScrollBar:
        return XmCreateScrollBar;
    case LK_DrawingArea:
        return XmCreateDrawingArea;
    case LK_ScrolledWindow:
        return XmCreateScrolledWindow;
    case LK_RowColumn:
        return XmCreateRowColumn;
    case LK_RadioBox:
        return XmCreateRadioBox;
    case LK_BulletinBoard:
        return XmCreateBulletinBoard;
    case LK_MenuBar:
        return XmCreateMenuBar;
    case LK_PulldownMenu:
        return XmCreatePulldownMenu;
    case LK_CascadeButton:
        return XmCreateCascadeButton;
    case LK_MessageBox:
        return XmCreateMessageBox;
    case LK_PanedWindow:
        return XmCreatePanedWindow;
    default:
        return nullptr;
    }
}

namespace {


bool IsShell(int kind) {
    return kind == LK_ApplicationShell || kind == LK_TopLevelShell || kind == LK_DialogShell;
}

/* IsScrolled - a kind whose creator puts the widget in a scrolled window of its own */
bool IsScrolled(int kind) {
    return kind == LK_ScrolledList || kind == LK_ScrolledText;
}

bool IsPixmapResource(const LayoutResT& r) {
    return r.how == LV_PIXMAP;
}

/* Build - the state of one create call */
struct Build {
    const LayoutTableT* table;
    std::vector<Widget> made; /* per row */

    bool Named(int i, const char* name) const {
        return table->rows[i].name != nullptr && std::strcmp(table->rows[i].name, name) == 0;
    }

    /* Self - whether row i is the row self or the list or text whose scrolled window self is */
    bool Self(int i, int self) const {
        if (i == self)
            return true;
        if (self < 0)
            return false;
        Widget w = made[static_cast<size_t>(i)], own = made[static_cast<size_t>(self)];
        return w != nullptr && own != nullptr && (w == own || XtParent(w) == own);
    }

    /* Find - the widget of a name: the nearest earlier row first, or the nearest later one
       first when laterFirst (a cascade's menu is made after it) */
    Widget Find(const char* name, int from, bool laterFirst = false, int self = -1) const {
        for (int pass = 0; pass < 2; pass++) {
            if ((pass == 0) != laterFirst) {
                for (int i = from; i >= 0; i--)
                    if (!Self(i, self) && Named(i, name))
                        return made[static_cast<size_t>(i)];
            } else {
                for (int i = from + 1; i < table->count; i++)
                    if (!Self(i, self) && Named(i, name))
                        return made[static_cast<size_t>(i)];
            }
        }
        /* "NAMESW" is the scrolled window that the creator of a scrolled row NAME made. */
        size_t n = std::strlen(name);
        if (n > 2 && std::strcmp(name + n - 2, "SW") == 0) {
            std::string base(name, n - 2);
            for (int i = 0; i < table->count; i++)
                if (Named(i, base.c_str()) && IsScrolled(table->rows[i].kind))
                    return XtParent(made[static_cast<size_t>(i)]);
        }
        return nullptr;
    }

    /* ParentRow - the row of a row's parent, the nearest earlier row of that name */
    int ParentRow(int row) const {
        const char* name = table->rows[row].parent;
        if (name == nullptr)
            return -1;
        if (std::strcmp(name, "^") == 0)
            return 0;
        for (int i = row - 1; i >= 0; i--)
            if (table->rows[i].name != nullptr && std::strcmp(table->rows[i].name, name) == 0)
                return i;
        return -1;
    }

    Pixmap Picture(long number) const {
        LayoutUnitT* unit = table->unit;
        if (unit == nullptr || number < 1 || number > unit->count)
            return XmUNSPECIFIED_PIXMAP;
        return unit->pixmaps[number - 1];
    }
};

/* CreationArgs - the resources of a row that go to its creator */
std::vector<Arg> CreationArgs(const LayoutWidgetT& row, int argc, char** argv) {
    std::vector<Arg> args;
    for (const LayoutResT& r : row.res) {
        if (r.name == nullptr)
            break;
        if (IsPixmapResource(r))
            continue;
        Arg a;
        XtArgVal v = static_cast<XtArgVal>(r.value);
        if (r.how == LV_ARGC)
            v = static_cast<XtArgVal>(argc);
        else if (r.how == LV_ARGV)
            v = reinterpret_cast<XtArgVal>(argv);
        XtSetArg(a, const_cast<char*>(r.name), v);
        args.push_back(a);
    }
    return args;
}

/* Resource - the plain value a row sets for a resource, or -1 */
long Resource(const LayoutWidgetT& row, const char* name) {
    for (const LayoutResT& r : row.res) {
        if (r.name == nullptr)
            break;
        if (r.how == LV_PLAIN && std::strcmp(r.name, name) == 0)
            return r.value;
    }
    return -1;
}

/* FixedSize - a shell whose minimum and maximum sizes are equal starts at that size: without
   a window manager nothing else would hold it to its hints */
void FixedSize(const LayoutWidgetT& row, std::vector<Arg>& args) {
    long width = Resource(row, XmNminWidth), height = Resource(row, XmNminHeight);
    if (width <= 0 || height <= 0 || width != Resource(row, XmNmaxWidth) ||
        height != Resource(row, XmNmaxHeight))
        return;
    Arg a;
    XtSetArg(a, XmNwidth, width);
    args.push_back(a);
    XtSetArg(a, XmNheight, height);
    args.push_back(a);
}

/* SetPictures - sets a row's picture resources, right after it is made */
void SetPictures(const Build& b, const LayoutWidgetT& row, Widget w) {
    std::vector<Arg> args;
    for (const LayoutResT& r : row.res) {
        if (r.name == nullptr)
            break;
        if (!IsPixmapResource(r))
            continue;
        Arg a;
        XtSetArg(a, const_cast<char*>(r.name), static_cast<XtArgVal>(b.Picture(r.value)));
        args.push_back(a);
    }
    if (!args.empty())
        XtSetValues(w, args.data(), static_cast<Cardinal>(args.size()));
}

/* Attach - sets one row's form attachments from its compact text */
void Attach(const Build& b, int index) {
    const LayoutWidgetT& row = b.table->rows[index];
    if (row.attach == nullptr || row.attach[0] == '\0')
        return;
    std::vector<Arg> args;
    std::string text = row.attach;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string item = text.substr(pos, end - pos);
        pos = end + 1;
        if (item.size() < 3 || item[1] != '=')
            continue;
        const char* attachment = nullptr;
        const char* toWidget = nullptr;
        const char* offsetName = nullptr;
        const char* positionName = nullptr;
        switch (item[0]) {
        case 't':
            attachment = XmNtopAttachment, toWidget = XmNtopWidget, offsetName = XmNtopOffset,
            positionName = XmNtopPosition;
            break;
        case 'b':
            attachment = XmNbottomAttachment, toWidget = XmNbottomWidget, offsetName = XmNbottomOffset,
            positionName = XmNbottomPosition;
            break;
        case 'l':
            attachment = XmNleftAttachment, toWidget = XmNleftWidget, offsetName = XmNleftOffset,
            positionName = XmNleftPosition;
            break;
        case 'r':
            attachment = XmNrightAttachment, toWidget = XmNrightWidget, offsetName = XmNrightOffset,
            positionName = XmNrightPosition;
            break;
        default:
            continue;
        }
        std::string target = item.substr(2);
        long offset = 0;
        bool hasOffset = false;
        size_t sign = target.find_first_of("+-", 1);
        if (sign != std::string::npos) {
            offset = std::strtol(target.c_str() + sign, nullptr, 10);
            hasOffset = true;
            target.resize(sign);
        }
        Arg a;
        if (target == "form") {
            XtSetArg(a, const_cast<char*>(attachment), XmATTACH_FORM);
            args.push_back(a);
        } else if (target == "~form") {
            XtSetArg(a, const_cast<char*>(attachment), XmATTACH_OPPOSITE_FORM);
            args.push_back(a);
        } else if (target[0] == '%') {
            XtSetArg(a, const_cast<char*>(attachment), XmATTACH_POSITION);
            args.push_back(a);
            XtSetArg(a, const_cast<char*>(positionName), std::atoi(target.c_str() + 1));
            args.push_back(a);
        } else if (target[0] == '@' || target[0] == '~') {
            /* A widget never attaches to itself, nor a list's window to its list: "input" under
               "input" is the one before. */
            Widget other = b.Find(target.c_str() + 1, index, false, index);
            /* A sibling list or text is placed by the scrolled window its creator made. */
            if (other != nullptr && (XmIsList(other) || XmIsText(other)) && XtParent(other) != nullptr &&
                XmIsScrolledWindow(XtParent(other)))
                other = XtParent(other);
            XtSetArg(a, const_cast<char*>(attachment),
                     target[0] == '@' ? XmATTACH_WIDGET : XmATTACH_OPPOSITE_WIDGET);
            args.push_back(a);
            XtSetArg(a, const_cast<char*>(toWidget), reinterpret_cast<XtArgVal>(other));
            args.push_back(a);
        } else {
            continue;
        }
        if (hasOffset) {
            XtSetArg(a, const_cast<char*>(offsetName), offset);
            args.push_back(a);
        }
    }
    if (args.empty())
        return;
    /* A scrolled row's constraints belong to the scrolled window, the form's child. */
    Widget w = b.made[static_cast<size_t>(index)];
    if (IsScrolled(row.kind))
        w = XtParent(w);
    XtSetValues(w, args.data(), static_cast<Cardinal>(args.size()));
}

/* SubMenu - sets a cascade button's pulldown menu, which its attachment text names "sub=" */
void SubMenu(const Build& b, int index) {
    const char* attach = b.table->rows[index].attach;
    if (attach == nullptr || std::strncmp(attach, "sub=", 4) != 0)
        return;
    if (Widget menu = b.Find(attach + 4, index, true))
        XtVaSetValues(b.made[static_cast<size_t>(index)], XmNsubMenuId, menu, nullptr);
}

/* ListWindow - the scrolled window of the nearest earlier list or text a window row names */
Widget ListWindow(const Build& b, int index) {
    std::string name = b.table->rows[index].name;
    for (int i = index - 1; i >= 0; i--) {
        const LayoutWidgetT& row = b.table->rows[i];
        if ((row.kind == LK_ScrolledList || row.kind == LK_ScrolledText) && row.name != nullptr &&
            name == std::string(row.name) + "SW")
            return XtParent(b.made[static_cast<size_t>(i)]);
    }
    return nullptr;
}

/* Managed - whether the rule leaves a row's widget managed */
bool Managed(const Build& b, int index) {
    const LayoutWidgetT& row = b.table->rows[index];
    if (row.unmanaged || IsShell(row.kind) || row.kind == LK_PulldownMenu)
        return false;
    int parent = b.ParentRow(index);
    if (parent < 0)
        return false; /* the top container of a page or panel: the screen logic manages it */
    if (b.table->rows[parent].kind == LK_DialogShell)
        return false; /* a dialog is shown by managing its form */
    return true;
}

/* ManageAll - manages the children bottom-up, each parent's together, parents in table
   order; each row's parent and depth are found once */
void ManageAll(const Build& b) {
    size_t count = static_cast<size_t>(b.table->count);
    std::vector<int> parent(count), depth(count, 0);
    int deepest = 0;
    for (size_t i = 0; i < count; i++) {
        parent[i] = b.ParentRow(static_cast<int>(i));
        /* A parent row comes before its children, so its depth is known. */
        if (parent[i] >= 0 && static_cast<size_t>(parent[i]) < i)
            depth[i] = depth[static_cast<size_t>(parent[i])] + 1;
        deepest = std::max(deepest, depth[i]);
    }
    std::vector<std::vector<Widget>> children(count);
    for (int level = deepest; level >= 1; level--) {
        for (size_t i = 0; i < count; i++)
            if (depth[i] == level && Managed(b, static_cast<int>(i)) && b.made[i] != nullptr)
                children[static_cast<size_t>(parent[i])].push_back(b.made[i]);
        for (std::vector<Widget>& group : children) {
            /* A list's or a pulldown's own parent is the window its creator made: children go
               to XtManageChildren per real parent. */
            while (!group.empty()) {
                Widget real = XtParent(group[0]);
                std::vector<Widget> same, rest;
                for (Widget w : group)
                    (XtParent(w) == real ? same : rest).push_back(w);
                XtManageChildren(same.data(), static_cast<Cardinal>(same.size()));
                group.swap(rest);
            }
        }
    }
}

/* XpmLines - the XPM text of one picture: rings of its colours where they fit, else stripes */
std::vector<std::string> XpmLines(const LayoutIconT& icon) {
    static const char kChars[] =
        ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+@$%&*=-;:<>,/?!~^";
    int n = icon.colours;
    if (n < 1)
        n = 1;
    if (n > static_cast<int>(sizeof(kChars) - 1))
        n = static_cast<int>(sizeof(kChars) - 1);
    std::vector<std::string> lines;
    char head[64];
    std::snprintf(head, sizeof head, "%d %d %d 1", icon.width, icon.height, n);
    lines.emplace_back(head);
    for (int c = 0; c < n; c++) {
        char colour[32];
        if (c == 0)
            std::snprintf(colour, sizeof colour, "%c c #c0c0c0", kChars[c]);
        else if (c == 1)
            std::snprintf(colour, sizeof colour, "%c c #000000", kChars[c]);
        else
            std::snprintf(colour, sizeof colour, "%c c #%02x%02x%02x", kChars[c],
                          (c * 53 + icon.picture * 17) % 256, (c * 97) % 256, (c * 151 + 40) % 256);
        lines.emplace_back(colour);
    }
    int rings = (std::min(icon.width, icon.height) + 1) / 2;
    for (int y = 0; y < icon.height; y++) {
        std::string row(static_cast<size_t>(icon.width), kChars[0]);
        for (int x = 0; x < icon.width; x++) {
            int ring = std::min(std::min(x, icon.width - 1 - x), std::min(y, icon.height - 1 - y));
            int c = rings >= n ? ring % n : (x + y) % n;
            row[static_cast<size_t>(x)] = kChars[c];
        }
        lines.push_back(row);
    }
    return lines;
}

} // namespace

extern "C" {

/* LayoutBuildInto - makes a table's widgets and stores the kept handles into a record */
void LayoutBuildInto(const LayoutTableT* table, Widget parent, Display* display, const char* appName,
                     int argc, char** argv, Widget* record) {
    Build b{table, std::vector<Widget>(static_cast<size_t>(table->count), nullptr)};
    for (int i = 0; i < table->slots; i++)
        record[i] = nullptr;
    for (int i = 0; i < table->count; i++) {
        const LayoutWidgetT& row = table->rows[i];
        std::vector<Arg> args = CreationArgs(row, argc, argv);
        if (row.kind == LK_ListWindow) {
            Widget w = b.made[static_cast<size_t>(i)] = ListWindow(b, i);
            if (w != nullptr && !args.empty())
                XtSetValues(w, args.data(), static_cast<Cardinal>(args.size()));
            if (row.slot >= 0 && row.slot < table->slots)
                record[row.slot] = w;
            continue;
        }
        if (i == 0 && IsShell(row.kind))
            FixedSize(row, args);
        Widget under = parent;
        int p = b.ParentRow(i);
        if (p >= 0)
            under = b.made[static_cast<size_t>(p)];
        Widget w = nullptr;
        if (row.kind == LK_ApplicationShell)
            w = XtAppCreateShell(row.name != nullptr ? row.name : appName, "halvoren",
                                 applicationShellWidgetClass, display, args.data(),
                                 static_cast<Cardinal>(args.size()));
        else if (row.kind == LK_TopLevelShell)
            w = XtCreatePopupShell(row.name, topLevelShellWidgetClass, under, args.data(),
                                   static_cast<Cardinal>(args.size()));
        else
            w = LayoutCreatorOf(row.kind)(under, const_cast<char*>(row.name), args.data(),
                                    static_cast<Cardinal>(args.size()));
        b.made[static_cast<size_t>(i)] = w;
        if (i == 0 && IsShell(row.kind) && table->unit != nullptr) {
            LayoutLoadPixmaps(table->unit, w);
            if (table->iconPixmap > 0)
                XtVaSetValues(w, XmNiconPixmap, b.Picture(table->iconPixmap), nullptr);
        }
        SetPictures(b, row, w);
        if (row.slot >= 0 && row.slot < table->slots)
            record[row.slot] = w;
    }
    for (int i = 0; i < table->count; i++) {
        int p = b.ParentRow(i);
        if (table->rows[i].kind == LK_CascadeButton)
            SubMenu(b, i);
        else if (p >= 0 && table->rows[p].kind == LK_Form)
            Attach(b, i);
    }
    ManageAll(b);
}

/* LayoutBuild - makes a table's widgets under a parent and returns the new record */
Widget* LayoutBuild(const LayoutTableT* table, Widget parent) {
    Widget* record =
        reinterpret_cast<Widget*>(XtMalloc(static_cast<Cardinal>(sizeof(Widget) * table->slots)));
    LayoutBuildInto(table, parent, parent != nullptr ? XtDisplay(parent) : nullptr, nullptr, 0, nullptr,
                    record);
    return record;
}

/* LayoutFree - releases a record, not its widgets */
void LayoutFree(Widget* record) {
    if (record != nullptr)
        XtFree(reinterpret_cast<char*>(record));
}

/* LayoutLoadPixmaps - makes a unit's pictures on the first call */
void LayoutLoadPixmaps(LayoutUnitT* unit, Widget any) {
    if (unit == nullptr || unit->loaded)
        return;
    unit->loaded = 1;
    Widget top = any;
    while (XtParent(top) != nullptr)
        top = XtParent(top);
    XpmAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    XtVaGetValues(top, XtNcolormap, &attributes.colormap, XtNdepth, &attributes.depth, XtNvisual,
                  &attributes.visual, nullptr);
    /* A shell that copies its visual from its parent reports none: that is the screen's. */
    if (attributes.visual == nullptr)
        attributes.visual = DefaultVisualOfScreen(XtScreen(top));
    attributes.closeness = 40000;
    attributes.valuemask = XpmCloseness | XpmColormap | XpmDepth | XpmVisual;
    Display* display = XtDisplay(top);
    Window root = RootWindowOfScreen(XtScreen(top));
    for (int i = 0; i < unit->count; i++) {
        std::vector<std::string> lines = XpmLines(unit->icons[i]);
        std::vector<char*> data;
        for (std::string& line : lines)
            data.push_back(line.data());
        Pixmap pixmap = 0;
        int result = XpmCreatePixmapFromData(display, root, data.data(), &pixmap, nullptr, &attributes);
        unit->pixmaps[i] = result == XpmSuccess ? pixmap : XmUNSPECIFIED_PIXMAP;
        unit->made++;
    }
}

/* LayoutFallbackRows - hands each default row of a table to a writer; the number of rows */
int LayoutFallbackRows(const LayoutTableT* table, void (*row)(const char* line, void* context),
                       void* context) {
    int rows = 0;
    for (int i = 0; i < table->count; i++) {
        const LayoutWidgetT& w = table->rows[i];
        if (w.defaults == nullptr || w.defaults[0] == '\0' || w.name == nullptr)
            continue;
        std::string text = w.defaults;
        size_t pos = 0;
        while (pos <= text.size()) {
            size_t end = text.find('\t', pos);
            if (end == std::string::npos)
                end = text.size();
            std::string item = text.substr(pos, end - pos);
            pos = end + 1;
            size_t eq = item.find('=');
            if (eq == std::string::npos)
                continue;
            std::string line = "halvoren*";
            if (w.rowPrefix != nullptr)
                line += w.rowPrefix;
            line += w.name;
            line += ".";
            line += item.substr(0, eq);
            line += ": ";
            line += item.substr(eq + 1);
            row(line.c_str(), context);
            rows++;
        }
    }
    return rows;
}

/* LayoutIconLines - hands each string of a picture's XPM data to a writer; their number */
int LayoutIconLines(const LayoutIconT* icon, void (*line)(const char* text, void* context), void* context) {
    std::vector<std::string> lines = XpmLines(*icon);
    for (const std::string& text : lines)
        line(text.c_str(), context);
    return static_cast<int>(lines.size());
}

/* Target - the widget a cb_ procedure's client data points to, or null */
static Widget Target(XtPointer client) {
    Widget* handle = static_cast<Widget*>(client);
    return handle != nullptr ? *handle : nullptr;
}

/* cb_manage_widget - manages the widget the client data points to */
void cb_manage_widget(Widget, XtPointer client, XtPointer) {
    if (Widget w = Target(client))
        XtManageChild(w);
}

/* cb_unmanage_widget - unmanages the widget the client data points to */
void cb_unmanage_widget(Widget, XtPointer client, XtPointer) {
    if (Widget w = Target(client))
        XtUnmanageChild(w);
}

/* cb_popup_shell - pops up the shell the client data points to */
void cb_popup_shell(Widget, XtPointer client, XtPointer) {
    if (Widget w = Target(client))
        XtPopup(w, XtGrabNone);
}

/* cb_popdown_shell - pops down the shell the client data points to */
void cb_popdown_shell(Widget, XtPointer client, XtPointer) {
    if (Widget w = Target(client))
        XtPopdown(w);
}

/* cb_map_widget - maps the window of the widget the client data points to */
void cb_map_widget(Widget, XtPointer client, XtPointer) {
    if (Widget w = Target(client))
        XMapWindow(XtDisplay(w), XtWindow(w));
}

/* cb_unmap_widget - unmaps the window of the widget the client data points to */
void cb_unmap_widget(Widget, XtPointer client, XtPointer) {
    if (Widget w = Target(client))
        XUnmapWindow(XtDisplay(w), XtWindow(w));
}

/* cb_set_sensitive - makes the widget the client data points to sensitive */
void cb_set_sensitive(Widget, XtPointer client, XtPointer) {
    if (Widget w = Target(client))
        XtSetSensitive(w, True);
}

/* cb_set_insensitive - makes the widget the client data points to insensitive */
void cb_set_insensitive(Widget, XtPointer client, XtPointer) {
    if (Widget w = Target(client))
        XtSetSensitive(w, False);
}

} // extern "C"
