/*
 * wizzy - multi-column lists ("wizzy lines"): a title line over a scrolled XmList whose items
 * are tabbed compound strings, one segment per column, so Motif aligns the columns at the tab
 * stops made from the column widths.
 *
 * The rows (texts, icon, colour set, the caller's data, "sortvalue_%d" integers) live in the
 * control in the order shown; the XmList holds only their strings, and each row's icon is drawn
 * beside it on a strip left of the list, following the list as it scrolls. Each row's data is handed
 * once to the destructor when the row leaves the list. A list sorted once keeps its criterion:
 * later rows go to their sorted place (after equal ones), otherwise they go to the end.
 *
 * While its refresh is off (GuiDisableWizzyRefresh), the control takes rows in and moves them
 * without handing each to the XmList; GuiWizzyRefresh then shows them all in one call. The
 * selection and the rows' positions are asked of an up-to-date list: a call that needs them
 * brings the list up to date first, and a click on a list not yet up to date is ignored.
 *
 * A list made on a parent that has its width already keeps to that width: columns wider than it
 * scroll sideways under a horizontal scroll bar, and the title line, clipped to the list's width,
 * moves with them. A list made on a parent without a width yet starts as wide as its columns.
 * Alone in a form, the list fills the form and follows it when the window is resized.
 *
 * A column is never narrower than its title, and a column without a width takes its title's
 * (the caller pads a title with blanks to widen it). A cell wider than its column widens the
 * column, so that every cell starts at its title's tab stop: Motif draws a text that runs past
 * its tab stop on into the next column.
 *
 * Column settings file (a stanza file, rewritten through ".new", fsync and rename):
 *      [Columns]
 *        Width <column> = <pixels>
 */
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/ScrollBar.h>
#include <X11/IntrinsicP.h>

#include "xcontrols/xcontrols.h"
#include "xctlpriv.h"

namespace {

struct Row {
    std::vector<std::string> texts;
    Pixmap icon = 0;
    int32_t colourSet = 0;
    void* data = nullptr;
    std::map<int32_t, int32_t> sortValues;
};

const char* const kSetTags[] = {"hvrow", "hvset1", "hvset2", "hvset3"};
const char* const kSetColours[] = {nullptr, "blue", "dark green", "grey40"};
constexpr int32_t kDefaultWidth = 100;
/* Width of the strip left of the rows where their icons are drawn. */
constexpr int kIconWidth = 20;
/* Room left after a title or a cell before the next column starts, in characters. */
constexpr int kGapCharacters = 2;

struct IconShape {
    unsigned width = 0, height = 0, depth = 0;
};

} // namespace

struct GuiWizzy : public xctl::Control {
    Widget form = nullptr;
    Widget title = nullptr;
    Widget titleClip = nullptr; /* the title line's window, as wide as the list */
    bool bounded = false;       /* the list keeps to its parent's width and scrolls sideways */
    Widget list = nullptr;
    int32_t columns = 0;
    int32_t maximumRows = 0;
    std::vector<int32_t> widths;
    std::vector<std::string> titles;
    std::vector<Row> rows;
    GuiWizzyDestructorT destructor = nullptr;
    GuiWizzyRowRoutineT action = nullptr;
    void* actionData = nullptr;
    GuiWizzyRowRoutineT methods = nullptr;
    void* methodsData = nullptr;
    bool sorted = false;
    int32_t sortKind = 0, sortColumn = 0, sortAscending = 1;
    Widget icons = nullptr; /* the icon strip */
    Display* display = nullptr;
    GC iconGc = nullptr;
    XtIntervalId iconsDue = 0;
    XFontStruct* font = nullptr;   /* the rows' font, to measure titles and cells */
    XmRenderTable table = nullptr; /* the rendition of the current tab stops */
    bool held = false;             /* refresh off: rows kept, the XmList not told */
    bool stale = false;            /* the XmList does not show the rows as they are */
    bool widthsDue = false;        /* a column grew while the refresh was off */

    ~GuiWizzy() override {
        if (iconsDue != 0)
            XtRemoveTimeOut(iconsDue);
        if (iconGc != nullptr)
            XFreeGC(display, iconGc);
        if (font != nullptr)
            XFreeFont(display, font);
        if (table != nullptr)
            XmRenderTableFree(table);
        if (destructor != nullptr)
            for (Row& row : rows)
                destructor(row.data);
    }

    std::string describe() const override {
        std::string out = "rows=" + std::to_string(rows.size()) + "\twidths=";
        for (size_t i = 0; i < widths.size(); i++)
            out += (i ? "|" : "") + std::to_string(widths[i]);
        int* positions = nullptr;
        int count = 0;
        std::vector<bool> selected(rows.size());
        if (XmListGetSelectedPos(list, &positions, &count)) {
            for (int i = 0; i < count; i++)
                if (positions[i] >= 1 && positions[i] <= static_cast<int>(rows.size()))
                    selected[positions[i] - 1] = true;
            XtFree(reinterpret_cast<char*>(positions));
        }
        for (size_t r = 0; r < rows.size(); r++) {
            out += "\trow" + std::to_string(r) + "=";
            for (size_t c = 0; c < rows[r].texts.size(); c++)
                out += (c ? "|" : "") + xctl::DumpEscape(rows[r].texts[c]);
            out += "/" + std::to_string(selected[r] ? 1 : 0) + "/" + std::to_string(rows[r].colourSet);
        }
        return out + placement();
    }

    /* placement - where the titles and the cells of the rows on show stand on the screen:
       "heads=" each title's span "x0-x1" in root x, "cells=" per shown row "row:x,x,..." the
       root x at which each of its cells is drawn, measured by Motif from the row's string */
    std::string placement() const;
};

namespace {

/* SetColour - the foreground of a colour set, allocated once a display (GuiInitWizzyLines) */
Pixel SetColour(Widget widget, size_t set) {
    if (set >= std::size(kSetColours) || kSetColours[set] == nullptr)
        return XmUNSPECIFIED_PIXEL;
    xctl::Look& look = xctl::MakeLook(XtDisplay(widget));
    if (!look.setAllocated[set]) {
        look.setColours[set] = xctl::NamedPixel(widget, kSetColours[set], XmUNSPECIFIED_PIXEL);
        look.setAllocated[set] = true;
    }
    return look.setColours[set];
}

/* TextWidth - the width of a text in the rows' font */
int TextWidth(const GuiWizzyT* wizzy, const std::string& text) {
    if (wizzy->font == nullptr)
        return static_cast<int>(text.size()) * 6;
    return XTextWidth(wizzy->font, text.data(), static_cast<int>(text.size()));
}

int Gap(const GuiWizzyT* wizzy) {
    return TextWidth(wizzy, std::string(kGapCharacters, '0'));
}

/* FitWidth - the width a column needs for a text and the gap after it */
int32_t FitWidth(const GuiWizzyT* wizzy, const std::string& text) {
    return static_cast<int32_t>(TextWidth(wizzy, text) + Gap(wizzy));
}

/* RenderTable - one rendition per colour set, each with the tab stops of the column widths */
XmRenderTable RenderTable(GuiWizzyT* wizzy) {
    std::vector<XmTab> tabs;
    int32_t position = 0;
    for (int32_t c = 0; c + 1 < wizzy->columns; c++) {
        position += wizzy->widths[c];
        tabs.push_back(XmTabCreate(position, XmPIXELS, XmABSOLUTE, XmALIGNMENT_BEGINNING, nullptr));
    }
    XmTabList tabList = tabs.empty() ? nullptr : XmTabListInsertTabs(nullptr, tabs.data(), tabs.size(), 0);
    for (XmTab tab : tabs)
        XmTabFree(tab);
    XmRenderTable table = nullptr;
    for (size_t set = 0; set < std::size(kSetTags); set++) {
        Arg args[6];
        int n = 0;
        XtSetArg(args[n], XmNfontName, const_cast<char*>("fixed"));
        n++;
        XtSetArg(args[n], XmNfontType, XmFONT_IS_FONT);
        n++;
        XtSetArg(args[n], XmNloadModel, XmLOAD_IMMEDIATE);
        n++;
        XtSetArg(args[n], XmNtabList, tabList);
        n++;
        Pixel colour = SetColour(wizzy->list, set);
        XtSetArg(args[n], XmNrenditionForeground, colour);
        n++;
        XmRendition rendition = XmRenditionCreate(wizzy->list, const_cast<char*>(kSetTags[set]), args, n);
        table = XmRenderTableAddRenditions(table, &rendition, 1, XmMERGE_REPLACE);
        XmRenditionFree(rendition);
    }
    if (tabList != nullptr)
        XmTabListFree(tabList);
    return table;
}

/* FitTitles - the title line's window as high as the line, and as wide as it when the list
   takes the width of its columns */
void FitTitles(GuiWizzyT* wizzy) {
    /* The line takes the size its text asks for: the window it sits in grants nothing itself. */
    XtWidgetGeometry wanted{};
    XtQueryGeometry(wizzy->title, nullptr, &wanted);
    Dimension width = (wanted.request_mode & CWWidth) ? wanted.width : wizzy->title->core.width;
    Dimension height = (wanted.request_mode & CWHeight) ? wanted.height : wizzy->title->core.height;
    width = std::max<Dimension>(width, 1);
    height = std::max<Dimension>(height, 1);
    XtResizeWidget(wizzy->title, width, height, wizzy->title->core.border_width);
    if (wizzy->bounded)
        XtVaSetValues(wizzy->titleClip, XmNheight, std::max<Dimension>(height, 1), nullptr);
    else
        XtVaSetValues(wizzy->titleClip, XmNwidth, std::max<Dimension>(width, 1), XmNheight,
                      std::max<Dimension>(height, 1), nullptr);
}

/* ApplyWidths - sets the tab stops of the title line and the list */
void ApplyWidths(GuiWizzyT* wizzy) {
    XmRenderTable table = RenderTable(wizzy);
    XtVaSetValues(wizzy->list, XmNrenderTable, table, nullptr);
    XtVaSetValues(wizzy->title, XmNrenderTable, table, nullptr);
    if (wizzy->table != nullptr)
        XmRenderTableFree(wizzy->table);
    wizzy->table = table;
    FitTitles(wizzy);
}

/* WidenForCells - widens each column but the last to hold its cell of a row: 1 when one grew */
bool WidenForCells(GuiWizzyT* wizzy, const std::vector<std::string>& texts) {
    bool grew = false;
    for (int32_t c = 0; c + 1 < wizzy->columns && c < static_cast<int32_t>(texts.size()); c++) {
        const int32_t needed = FitWidth(wizzy, texts[c]);
        if (needed > wizzy->widths[c]) {
            wizzy->widths[c] = needed;
            grew = true;
        }
    }
    return grew;
}

/* TextOrigin - the x at which the list draws its rows' texts, and the title line's margin
   that starts the titles there too */
Dimension TextOrigin(Widget list) {
    Dimension margin = 0, highlight = 0, shadow = 0;
    XtVaGetValues(list, XmNlistMarginWidth, &margin, XmNhighlightThickness, &highlight, XmNshadowThickness,
                  &shadow, nullptr);
    return static_cast<Dimension>(margin + highlight + shadow);
}

/* TitlesFollow - the title line moved with the list's horizontal scroll, so that each title
   stays over its column */
void TitlesFollow(Widget, XtPointer clientData, XtPointer callData) {
    auto* wizzy = static_cast<GuiWizzyT*>(clientData);
    const auto* scrolled = static_cast<XmScrollBarCallbackStruct*>(callData);
    if (wizzy->title != nullptr && scrolled != nullptr)
        XtMoveWidget(wizzy->title, static_cast<Position>(-scrolled->value), 0);
}

/* TabParse - the parse table that turns a tab of a line into a tab component */
XmParseTable TabParse() {
    static XmParseTable table = [] {
        XmString tab = XmStringComponentCreate(XmSTRING_COMPONENT_TAB, 0, nullptr);
        Arg args[4];
        XtSetArg(args[0], XmNpattern, const_cast<char*>("\t"));
        XtSetArg(args[1], XmNpatternType, XmCHARSET_TEXT);
        XtSetArg(args[2], XmNsubstitute, tab);
        XtSetArg(args[3], XmNincludeStatus, XmINSERT);
        static XmParseMapping mapping = XmParseMappingCreate(args, 4);
        XmStringFree(tab);
        return &mapping;
    }();
    return table;
}

/* TabbedString - the compound string of a line of column texts in a colour set, made in one
   parse of the texts joined by tabs (a tab inside a text shows as a space) */
XmString TabbedString(const std::vector<std::string>& texts, int32_t colourSet) {
    const char* tag = kSetTags[colourSet >= 1 && colourSet <= 3 ? colourSet : 0];
    std::string line;
    for (size_t c = 0; c < texts.size(); c++) {
        if (c > 0)
            line += '\t';
        size_t start = line.size();
        line += texts[c];
        std::replace(line.begin() + static_cast<std::ptrdiff_t>(start), line.end(), '\t', ' ');
    }
    return XmStringParseText(const_cast<char*>(line.c_str()), nullptr, const_cast<char*>(tag), XmCHARSET_TEXT,
                             TabParse(), 1, nullptr);
}

/* RowBefore - the order of the list's sort criterion */
bool RowBefore(const GuiWizzyT* wizzy, const Row& a, const Row& b) {
    int compare = 0;
    int32_t column = wizzy->sortColumn;
    if (wizzy->sortKind == GUI_SORT_VALUE) {
        auto va = a.sortValues.find(column), vb = b.sortValues.find(column);
        int32_t x = va != a.sortValues.end() ? va->second : 0;
        int32_t y = vb != b.sortValues.end() ? vb->second : 0;
        compare = x < y ? -1 : x > y ? 1 : 0;
    } else {
        const std::string& x = column < static_cast<int32_t>(a.texts.size()) ? a.texts[column] : "";
        const std::string& y = column < static_cast<int32_t>(b.texts.size()) ? b.texts[column] : "";
        compare = x.compare(y);
    }
    return wizzy->sortAscending ? compare < 0 : compare > 0;
}

/* DrawIcons - paints the icons of the shown rows beside them on the strip */
void DrawIcons(GuiWizzyT* wizzy) {
    Widget strip = wizzy->icons;
    if (strip == nullptr || !XtIsRealized(strip) || !XtIsRealized(wizzy->list))
        return;
    Display* display = wizzy->display;
    Window window = XtWindow(strip);
    XClearWindow(display, window);
    if (wizzy->iconGc == nullptr)
        wizzy->iconGc = XCreateGC(display, window, 0, nullptr);
    Pixel foreground = 0, background = 0;
    XtVaGetValues(wizzy->list, XmNforeground, &foreground, nullptr);
    XtVaGetValues(strip, XmNbackground, &background, nullptr);
    XSetForeground(display, wizzy->iconGc, foreground);
    XSetBackground(display, wizzy->iconGc, background);
    int topPosition = 1, visible = 0;
    XtVaGetValues(wizzy->list, XmNtopItemPosition, &topPosition, XmNvisibleItemCount, &visible, nullptr);
    int count = static_cast<int>(wizzy->rows.size());
    unsigned depth = static_cast<unsigned>(DefaultDepthOfScreen(XtScreen(strip)));
    for (int position = std::max(1, topPosition); position <= count && position < topPosition + visible + 1;
         position++) {
        Pixmap icon = wizzy->rows[position - 1].icon;
        Position x = 0, y = 0;
        Dimension width = 0, height = 0;
        if (icon == 0 || !XmListPosToBounds(wizzy->list, position, &x, &y, &width, &height))
            continue;
        /* Asked each time: the caller may free a picture and make another under its id. */
        IconShape shape;
        Window root;
        int ix, iy;
        unsigned border;
        if (!XGetGeometry(display, icon, &root, &ix, &iy, &shape.width, &shape.height, &border, &shape.depth))
            continue;
        int drawnWidth = std::min<int>(static_cast<int>(shape.width), kIconWidth);
        int drawnHeight = std::min<int>(static_cast<int>(shape.height), height);
        int stripX = 0, stripY = 0;
        Window child;
        XTranslateCoordinates(display, XtWindow(wizzy->list), window, 0, y, &stripX, &stripY, &child);
        int atX = (kIconWidth - drawnWidth) / 2, atY = stripY + (height - drawnHeight) / 2;
        if (shape.depth == 1)
            XCopyPlane(display, icon, window, wizzy->iconGc, 0, 0, drawnWidth, drawnHeight, atX, atY, 1);
        else if (shape.depth == depth)
            XCopyArea(display, icon, window, wizzy->iconGc, 0, 0, drawnWidth, drawnHeight, atX, atY);
    }
}

void IconsDue(XtPointer clientData, XtIntervalId*) {
    auto* wizzy = static_cast<GuiWizzyT*>(clientData);
    wizzy->iconsDue = 0;
    DrawIcons(wizzy);
}

/* ScheduleIcons - draws the icons once the list has taken in its changes (a fill of many rows
   draws them once) */
void ScheduleIcons(GuiWizzyT* wizzy) {
    if (wizzy->icons != nullptr && wizzy->iconsDue == 0)
        wizzy->iconsDue = XtAppAddTimeOut(XtWidgetToApplicationContext(wizzy->list), 0, IconsDue, wizzy);
}

void IconsExposed(Widget, XtPointer clientData, XtPointer) {
    DrawIcons(static_cast<GuiWizzyT*>(clientData));
}

void RowsMoved(Widget, XtPointer clientData, XtPointer) {
    ScheduleIcons(static_cast<GuiWizzyT*>(clientData));
}

/* ListOrStripGone - a list or strip destroyed before its form draws no more icons */
void ListOrStripGone(Widget, XtPointer clientData, XtPointer) {
    auto* wizzy = static_cast<GuiWizzyT*>(clientData);
    if (wizzy->iconsDue != 0)
        XtRemoveTimeOut(wizzy->iconsDue);
    wizzy->iconsDue = 0;
    wizzy->icons = nullptr;
}

/* Refill - shows every row again, in the control's order */
void Refill(GuiWizzyT* wizzy) {
    ScheduleIcons(wizzy);
    XmListDeleteAllItems(wizzy->list);
    std::vector<XmString> strings;
    strings.reserve(wizzy->rows.size());
    for (const Row& row : wizzy->rows)
        strings.push_back(TabbedString(row.texts, row.colourSet));
    if (!strings.empty())
        XmListAddItemsUnselected(wizzy->list, strings.data(), static_cast<int>(strings.size()), 0);
    for (XmString s : strings)
        XmStringFree(s);
}

/* Sync - the XmList brought up to date with the rows, in one fill, when it is behind them; the
   top row shown stays where it was */
void Sync(GuiWizzyT* wizzy) {
    if (wizzy->widthsDue) {
        wizzy->widthsDue = false;
        ApplyWidths(wizzy);
    }
    if (!wizzy->stale)
        return;
    wizzy->stale = false;
    int top = 1;
    XtVaGetValues(wizzy->list, XmNtopItemPosition, &top, nullptr);
    Refill(wizzy);
    const int count = static_cast<int>(wizzy->rows.size());
    if (count > 0)
        XmListSetPos(wizzy->list, std::clamp(top, 1, count));
}

void DefaultAction(Widget, XtPointer clientData, XtPointer callData) {
    auto* wizzy = static_cast<GuiWizzyT*>(clientData);
    auto* cb = static_cast<XmListCallbackStruct*>(callData);
    if (wizzy->stale)
        return;
    int32_t row = cb->item_position - 1;
    if (wizzy->action != nullptr && row >= 0 && row < static_cast<int32_t>(wizzy->rows.size()))
        wizzy->action(wizzy, row, wizzy->rows[row].data, wizzy->actionData);
}

/* MethodsPress - button 3 on a row selects it and asks the owner for its methods */
void MethodsPress(Widget list, XtPointer clientData, XEvent* event, Boolean*) {
    auto* wizzy = static_cast<GuiWizzyT*>(clientData);
    if (event->type != ButtonPress || event->xbutton.button != Button3 || wizzy->methods == nullptr ||
        wizzy->stale)
        return;
    int position = XmListYToPos(list, static_cast<Position>(event->xbutton.y));
    int32_t row = position - 1;
    if (row < 0 || row >= static_cast<int32_t>(wizzy->rows.size()))
        return;
    if (!XmListPosSelected(list, position)) {
        XmListDeselectAllItems(list);
        XmListSelectPos(list, position, False);
    }
    wizzy->methods(wizzy, row, wizzy->rows[row].data, wizzy->methodsData);
}

bool ValidRow(GuiWizzyT* wizzy, int32_t row) {
    return wizzy != nullptr && row >= 0 && row < static_cast<int32_t>(wizzy->rows.size());
}

/* WriteSafely - replaces a file through ".new", fsync, rename and a flush of the directory */
bool WriteSafely(const std::string& path, const std::string& content) {
    std::string fresh = path + ".new";
    struct stat old {};
    mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    fchmod(fd, mode); /* the new file keeps the old one's mode, whatever the umask */
    bool ok =
        write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(fresh.c_str(), path.c_str()) != 0) {
        unlink(fresh.c_str());
        return false;
    }
    std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    int dfd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

/* RootX - the root x of a widget's left edge */
int RootX(Widget widget) {
    if (widget == nullptr || !XtIsRealized(widget))
        return 0;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(XtDisplay(widget), XtWindow(widget), DefaultRootWindow(XtDisplay(widget)), 0, 0, &x,
                          &y, &child);
    return x;
}

} // namespace

std::string GuiWizzy::placement() const {
    if (table == nullptr || !XtIsRealized(list) || !XtIsRealized(title))
        return "";
    const int origin = TextOrigin(list);
    std::string heads = "\theads=";
    int stop = 0;
    for (int32_t c = 0; c < columns; c++) {
        const int start = RootX(title) + origin + stop;
        stop += widths[c];
        heads += (c ? "," : "") + std::to_string(start) + "-" + std::to_string(RootX(title) + origin + stop);
    }
    /* The list draws its rows from its origin less the sideways scroll. */
    int scrolled = 0;
    Widget sideways = nullptr;
    XtVaGetValues(XtParent(list), XmNhorizontalScrollBar, &sideways, nullptr);
    if (sideways != nullptr && XtIsManaged(sideways))
        XtVaGetValues(sideways, XmNvalue, &scrolled, nullptr);
    int top = 1, visible = 0;
    XtVaGetValues(list, XmNtopItemPosition, &top, XmNvisibleItemCount, &visible, nullptr);
    std::string cells = "\tcells=";
    const int count = static_cast<int>(rows.size());
    for (int position = std::max(1, top); position <= count && position < top + visible; position++) {
        const Row& row = rows[position - 1];
        cells += (position > top ? ";" : "") + std::to_string(position - 1) + ":";
        std::vector<std::string> before;
        for (size_t c = 0; c < row.texts.size(); c++) {
            /* The texts before the cell and the tab that ends the last of them. */
            std::vector<std::string> lead = before;
            int x = 0;
            if (!lead.empty()) {
                lead.push_back("");
                XmString prefix = TabbedString(lead, row.colourSet);
                x = XmStringWidth(table, prefix);
                XmStringFree(prefix);
            }
            cells += (c ? "," : "") + std::to_string(RootX(list) + origin - scrolled + x);
            before.push_back(row.texts[c]);
        }
    }
    return heads + cells;
}

/* GuiInitWizzyLines - allocates the colours of the rows' colour sets once for the display, so
   that lists made later and every change of their column widths take them as they are */
extern "C" void GuiInitWizzyLines(Widget top) {
    if (top == nullptr)
        return;
    for (size_t set = 0; set < std::size(kSetColours); set++)
        SetColour(top, set);
}

/* GuiCreateWizzyLines - builds a list of columns with their widths and titles on a parent */
extern "C" GuiWizzyT* GuiCreateWizzyLines(Widget parent, int32_t columns, const int32_t* widths,
                                          const char** titles, int32_t maximumRows) {
    if (parent == nullptr || columns < 1 || columns > 64)
        return nullptr;
    auto* wizzy = new GuiWizzyT;
    wizzy->columns = columns;
    wizzy->maximumRows = maximumRows > 0 ? maximumRows : INT32_MAX;
    wizzy->display = XtDisplay(parent);
    wizzy->font = XLoadQueryFont(wizzy->display, "fixed");
    for (int32_t c = 0; c < columns; c++) {
        std::string title = titles != nullptr && titles[c] != nullptr ? titles[c] : "";
        const int32_t fit = FitWidth(wizzy, title);
        const bool sized = widths != nullptr && widths[c] > 0;
        wizzy->widths.push_back(sized ? std::max(widths[c], fit) : title.empty() ? kDefaultWidth : fit);
        wizzy->titles.push_back(title);
    }
    Dimension given = 0;
    XtVaGetValues(parent, XmNwidth, &given, nullptr);
    wizzy->bounded = given > 2 * kIconWidth;
    /* Alone in a form, the list is the form's content: it fills it and follows its size. */
    bool alone = XmIsForm(parent);
    if (alone) {
        CompositeWidget holder = reinterpret_cast<CompositeWidget>(parent);
        for (Cardinal i = 0; i < holder->composite.num_children; i++)
            if (XtIsManaged(holder->composite.children[i]) && !holder->composite.children[i]->core.being_destroyed)
                alone = false;
    }
    Arg place[6];
    int placed = 0;
    if (wizzy->bounded) {
        XtSetArg(place[placed], XmNwidth, given);
        placed++;
    }
    if (alone)
        for (const char* side : {XmNtopAttachment, XmNbottomAttachment, XmNleftAttachment, XmNrightAttachment}) {
            XtSetArg(place[placed], const_cast<char*>(side), XmATTACH_FORM);
            placed++;
        }
    wizzy->form = XtCreateManagedWidget("wizzy", xmFormWidgetClass, parent, place, placed);
    wizzy->titleClip = XtVaCreateManagedWidget(
        "wizzyTitleClip", xmDrawingAreaWidgetClass, wizzy->form, XmNwidth, 1, XmNheight, 1, XmNmarginWidth, 0,
        XmNmarginHeight, 0, XmNresizePolicy, XmRESIZE_NONE, XmNtraversalOn, False, XmNtopAttachment,
        XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, kIconWidth, XmNrightAttachment,
        XmATTACH_FORM, nullptr);
    wizzy->title = XtVaCreateManagedWidget("wizzyTitles", xmLabelWidgetClass, wizzy->titleClip, XmNalignment,
                                           XmALIGNMENT_BEGINNING, XmNx, 0, XmNy, 0, XmNmarginLeft, 4, nullptr);
    wizzy->icons = XtVaCreateManagedWidget(
        "wizzyIcons", xmDrawingAreaWidgetClass, wizzy->form, XmNwidth, kIconWidth, XmNmarginWidth, 0,
        XmNmarginHeight, 0, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, wizzy->titleClip,
        XmNleftAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    /* The list keeps the width it is given, however long its rows: a list that grew with its
       rows would push its vertical bar out of a window the window manager keeps to its size. */
    Arg args[6];
    int n = 0;
    XtSetArg(args[n], XmNselectionPolicy, XmEXTENDED_SELECT);
    n++;
    XtSetArg(args[n], XmNvisibleItemCount, 10);
    n++;
    XtSetArg(args[n], XmNscrollBarDisplayPolicy, XmSTATIC);
    n++;
    XtSetArg(args[n], XmNlistSizePolicy, XmCONSTANT);
    n++;
    wizzy->list = XmCreateScrolledList(wizzy->form, const_cast<char*>("wizzyList"), args, n);
    const Dimension origin = TextOrigin(wizzy->list);
    Dimension titleMargin = 0, titleHighlight = 0, titleShadow = 0;
    XtVaGetValues(wizzy->title, XmNmarginWidth, &titleMargin, XmNhighlightThickness, &titleHighlight,
                  XmNshadowThickness, &titleShadow, nullptr);
    const int titleLeft = static_cast<int>(origin) - titleMargin - titleHighlight - titleShadow;
    XtVaSetValues(wizzy->title, XmNmarginLeft, static_cast<Dimension>(std::max(titleLeft, 0)), nullptr);
    if (!wizzy->bounded) {
        int columnsWidth = 0;
        for (int32_t width : wizzy->widths)
            columnsWidth += width;
        XtVaSetValues(wizzy->list, XmNwidth, static_cast<Dimension>(columnsWidth + 2 * origin), nullptr);
    } else {
        /* The list, its vertical bar and the space between them make up the parent's width. */
        Widget upright = nullptr;
        Dimension spacing = 0, barWidth = 0;
        XtVaGetValues(XtParent(wizzy->list), XmNverticalScrollBar, &upright, XmNspacing, &spacing, nullptr);
        if (upright != nullptr)
            XtVaGetValues(upright, XmNwidth, &barWidth, nullptr);
        const int room = static_cast<int>(given) - kIconWidth - static_cast<int>(barWidth) - static_cast<int>(spacing);
        XtVaSetValues(wizzy->list, XmNwidth, static_cast<Dimension>(std::max(room, kIconWidth)), nullptr);
        XtVaSetValues(wizzy->titleClip, XmNrightOffset, static_cast<int>(barWidth) + static_cast<int>(spacing),
                      nullptr);
    }
    XtVaSetValues(XtParent(wizzy->list), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, wizzy->titleClip,
                  XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, wizzy->icons, XmNrightAttachment,
                  XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(wizzy->list);
    XtAddCallback(wizzy->icons, XmNexposeCallback, IconsExposed, wizzy);
    XtAddCallback(wizzy->icons, XmNdestroyCallback, ListOrStripGone, wizzy);
    XtAddCallback(wizzy->list, XmNdestroyCallback, ListOrStripGone, wizzy);
    /* The list scrolls first (its callbacks come before these), then the icons follow. */
    Widget bar = nullptr;
    XtVaGetValues(XtParent(wizzy->list), XmNverticalScrollBar, &bar, nullptr);
    if (bar != nullptr)
        for (const char* reason :
             {XmNvalueChangedCallback, XmNdragCallback, XmNincrementCallback, XmNdecrementCallback,
              XmNpageIncrementCallback, XmNpageDecrementCallback, XmNtoTopCallback, XmNtoBottomCallback})
            XtAddCallback(bar, reason, RowsMoved, wizzy);
    for (const char* reason : {XmNextendedSelectionCallback, XmNbrowseSelectionCallback})
        XtAddCallback(wizzy->list, reason, RowsMoved, wizzy);
    Widget sideways = nullptr;
    XtVaGetValues(XtParent(wizzy->list), XmNhorizontalScrollBar, &sideways, nullptr);
    if (sideways != nullptr)
        for (const char* reason :
             {XmNvalueChangedCallback, XmNdragCallback, XmNincrementCallback, XmNdecrementCallback,
              XmNpageIncrementCallback, XmNpageDecrementCallback, XmNtoTopCallback, XmNtoBottomCallback})
            XtAddCallback(sideways, reason, TitlesFollow, wizzy);
    XmString heading = TabbedString(wizzy->titles, 0);
    XtVaSetValues(wizzy->title, XmNlabelString, heading, nullptr);
    XmStringFree(heading);
    ApplyWidths(wizzy);
    XtAddCallback(wizzy->list, XmNdefaultActionCallback, DefaultAction, wizzy);
    XtAddEventHandler(wizzy->list, ButtonPressMask, False, MethodsPress, wizzy);
    xctl::RegisterControl(wizzy->form, wizzy, true);
    xctl::RegisterControl(wizzy->list, wizzy, false);
    return wizzy;
}

/* GuiVaAddWizzyRow - adds a row of column texts and optional "sortvalue_%d" integers */
extern "C" int32_t GuiVaAddWizzyRow(GuiWizzyT* wizzy, void* rowData, Pixmap icon, int32_t colourSet, ...) {
    if (wizzy == nullptr || static_cast<int32_t>(wizzy->rows.size()) >= wizzy->maximumRows)
        return -1;
    Row row;
    row.icon = icon;
    row.colourSet = colourSet;
    row.data = rowData;
    va_list ap;
    va_start(ap, colourSet);
    for (int32_t c = 0; c < wizzy->columns; c++) {
        const char* text = va_arg(ap, const char*);
        row.texts.push_back(text != nullptr ? text : "");
    }
    while (const char* name = va_arg(ap, const char*)) {
        int32_t value = va_arg(ap, int32_t);
        int column = -1;
        char extra = 0;
        if (sscanf(name, "sortvalue_%d%c", &column, &extra) == 1 && column >= 0)
            row.sortValues[column] = value;
    }
    va_end(ap);
    if (!wizzy->held)
        Sync(wizzy);
    auto at = wizzy->rows.end();
    if (wizzy->sorted)
        at = std::upper_bound(wizzy->rows.begin(), wizzy->rows.end(), row,
                              [wizzy](const Row& a, const Row& b) { return RowBefore(wizzy, a, b); });
    int32_t number = static_cast<int32_t>(at - wizzy->rows.begin());
    if (wizzy->held) {
        if (WidenForCells(wizzy, row.texts))
            wizzy->widthsDue = true;
        wizzy->rows.insert(at, std::move(row));
        wizzy->stale = true;
        ScheduleIcons(wizzy);
        return number;
    }
    if (WidenForCells(wizzy, row.texts))
        ApplyWidths(wizzy);
    XmString line = TabbedString(row.texts, row.colourSet);
    wizzy->rows.insert(at, std::move(row));
    XmListAddItemUnselected(wizzy->list, line, number + 1);
    ScheduleIcons(wizzy);
    XmStringFree(line);
    return number;
}

/* GuiEmptyWizzy - takes every row out, handing each row's data to the destructor once */
extern "C" int32_t GuiEmptyWizzy(GuiWizzyT* wizzy) {
    if (wizzy == nullptr)
        return 0;
    std::vector<Row> gone;
    gone.swap(wizzy->rows);
    XmListDeleteAllItems(wizzy->list);
    wizzy->stale = false;
    ScheduleIcons(wizzy);
    if (wizzy->destructor != nullptr)
        for (Row& row : gone)
            wizzy->destructor(row.data);
    return 1;
}

/* GuiWizzySwitchRows - exchanges two rows */
extern "C" int32_t GuiWizzySwitchRows(GuiWizzyT* wizzy, int32_t first, int32_t second) {
    if (!ValidRow(wizzy, first) || !ValidRow(wizzy, second))
        return 0;
    if (!wizzy->held)
        Sync(wizzy);
    std::swap(wizzy->rows[first], wizzy->rows[second]);
    ScheduleIcons(wizzy);
    if (wizzy->held) {
        wizzy->stale = true;
        return 1;
    }
    for (int32_t row : {first, second}) {
        XmString line = TabbedString(wizzy->rows[row].texts, wizzy->rows[row].colourSet);
        XmListReplaceItemsPosUnselected(wizzy->list, &line, 1, row + 1);
        XmStringFree(line);
    }
    return 1;
}

extern "C" int32_t GuiWizzyRowCount(GuiWizzyT* wizzy) {
    return wizzy != nullptr ? static_cast<int32_t>(wizzy->rows.size()) : 0;
}

extern "C" const char* GuiWizzyRowText(GuiWizzyT* wizzy, int32_t row, int32_t column) {
    if (!ValidRow(wizzy, row) || column < 0 || column >= wizzy->columns)
        return nullptr;
    return wizzy->rows[row].texts[column].c_str();
}

extern "C" void* GuiWizzyRowData(GuiWizzyT* wizzy, int32_t row) {
    return ValidRow(wizzy, row) ? wizzy->rows[row].data : nullptr;
}

/* GuiSelectWizzyRow - makes one row the selection */
extern "C" int32_t GuiSelectWizzyRow(GuiWizzyT* wizzy, int32_t row) {
    if (!ValidRow(wizzy, row))
        return 0;
    Sync(wizzy);
    XmListDeselectAllItems(wizzy->list);
    XmListSelectPos(wizzy->list, row + 1, False);
    return 1;
}

/* GuiGetSelectedWizzyRows - the selected rows with their data, in list order */
extern "C" GuiWizzySelectedRowT* GuiGetSelectedWizzyRows(GuiWizzyT* wizzy, int32_t* count) {
    if (count != nullptr)
        *count = 0;
    if (wizzy == nullptr || count == nullptr)
        return nullptr;
    Sync(wizzy);
    int* positions = nullptr;
    int selected = 0;
    if (!XmListGetSelectedPos(wizzy->list, &positions, &selected) || selected <= 0)
        return nullptr;
    auto* out = static_cast<GuiWizzySelectedRowT*>(
        calloc(static_cast<size_t>(selected), sizeof(GuiWizzySelectedRowT)));
    for (int i = 0; out != nullptr && i < selected; i++) {
        int32_t row = positions[i] - 1;
        if (!ValidRow(wizzy, row))
            continue;
        out[*count].row = row;
        out[*count].rowData = wizzy->rows[row].data;
        (*count)++;
    }
    XtFree(reinterpret_cast<char*>(positions));
    return out;
}

extern "C" void GuiWizzyAddDestructor(GuiWizzyT* wizzy, GuiWizzyDestructorT destructor) {
    if (wizzy != nullptr)
        wizzy->destructor = destructor;
}

/* GuiAddWizzyActionCallback - names the routine of a double click on a row */
extern "C" void GuiAddWizzyActionCallback(GuiWizzyT* wizzy, GuiWizzyRowRoutineT routine, void* data) {
    if (wizzy == nullptr)
        return;
    wizzy->action = routine;
    wizzy->actionData = data;
}

/* GuiWizzyEnableMethods - names the routine asked for the methods of a row (button 3) */
extern "C" void GuiWizzyEnableMethods(GuiWizzyT* wizzy, GuiWizzyRowRoutineT routine, void* data) {
    if (wizzy == nullptr)
        return;
    wizzy->methods = routine;
    wizzy->methodsData = data;
}

/* GuiWizzySort - orders the rows by a column's texts (kind 1) or "sortvalue_%d" integers (kind 8) */
extern "C" int32_t GuiWizzySort(GuiWizzyT* wizzy, int32_t kind, int32_t column, int32_t ascending) {
    if (wizzy == nullptr || (kind != GUI_SORT_TEXT && kind != GUI_SORT_VALUE) || column < 0 ||
        column >= wizzy->columns)
        return 0;
    wizzy->sorted = true;
    wizzy->sortKind = kind;
    wizzy->sortColumn = column;
    wizzy->sortAscending = ascending != 0;
    std::stable_sort(wizzy->rows.begin(), wizzy->rows.end(),
                     [wizzy](const Row& a, const Row& b) { return RowBefore(wizzy, a, b); });
    if (wizzy->held) {
        wizzy->stale = true;
        return 1;
    }
    Refill(wizzy);
    wizzy->stale = false;
    return 1;
}

/* GuiWizzyGetSort - the criterion the list keeps its rows in, when it was ever sorted */
extern "C" int32_t GuiWizzyGetSort(GuiWizzyT* wizzy, int32_t* kind, int32_t* column, int32_t* ascending) {
    if (wizzy == nullptr || !wizzy->sorted)
        return 0;
    if (kind != nullptr)
        *kind = wizzy->sortKind;
    if (column != nullptr)
        *column = wizzy->sortColumn;
    if (ascending != nullptr)
        *ascending = wizzy->sortAscending ? 1 : 0;
    return 1;
}

extern "C" int32_t GuiSetWizzyColumnWidth(GuiWizzyT* wizzy, int32_t column, int32_t width) {
    if (wizzy == nullptr || column < 0 || column >= wizzy->columns || width < 1 || width > 10000)
        return 0;
    wizzy->widths[column] = width;
    ApplyWidths(wizzy);
    return 1;
}

extern "C" int32_t GuiGetWizzyColumnWidth(GuiWizzyT* wizzy, int32_t column) {
    if (wizzy == nullptr || column < 0 || column >= wizzy->columns)
        return -1;
    return wizzy->widths[column];
}

/* GuiSaveWizzyColumnSettings - writes the column widths to a settings file: 1 when written */
extern "C" int32_t GuiSaveWizzyColumnSettings(GuiWizzyT* wizzy, const char* path) {
    if (wizzy == nullptr || path == nullptr || *path == '\0')
        return 0;
    std::string content = "[Columns]\n";
    for (int32_t c = 0; c < wizzy->columns; c++)
        content += "  Width " + std::to_string(c) + " = " + std::to_string(wizzy->widths[c]) + "\n";
    return WriteSafely(path, content) ? 1 : 0;
}

/* GuiRestoreWizzyColSettings - takes the column widths of a settings file: 1 when it held any */
extern "C" int32_t GuiRestoreWizzyColSettings(GuiWizzyT* wizzy, const char* path) {
    if (wizzy == nullptr || path == nullptr)
        return 0;
    std::ifstream in(path);
    if (!in)
        return 0;
    std::string line;
    bool inColumns = false;
    int taken = 0;
    std::vector<int32_t> widths = wizzy->widths;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        if (line[start] == '[') {
            inColumns = line.compare(start, 9, "[Columns]") == 0;
            continue;
        }
        int column = -1, width = 0;
        char extra = 0;
        if (inColumns && sscanf(line.c_str() + start, "Width %d = %d %c", &column, &width, &extra) == 2 &&
            column >= 0 && column < wizzy->columns && width >= 1 && width <= 10000) {
            widths[column] = width;
            taken++;
        }
    }
    if (taken == 0)
        return 0;
    wizzy->widths = widths;
    ApplyWidths(wizzy);
    return 1;
}

/* GuiDisableWizzyRefresh - the rows added, moved or sorted from now on are not shown until
   GuiWizzyRefresh */
extern "C" void GuiDisableWizzyRefresh(GuiWizzyT* wizzy) {
    if (wizzy != nullptr)
        wizzy->held = true;
}

/* GuiEnableWizzyRefresh - changes to the rows show again as they are made (the rows taken in
   meanwhile show at the next GuiWizzyRefresh or change) */
extern "C" void GuiEnableWizzyRefresh(GuiWizzyT* wizzy) {
    if (wizzy != nullptr)
        wizzy->held = false;
}

/* GuiWizzyRefresh - shows the rows as they are; with scroll 1 the list shows its first row at the
   top, with 0 the top row stays where it was */
extern "C" void GuiWizzyRefresh(GuiWizzyT* wizzy, int32_t scroll) {
    if (wizzy == nullptr)
        return;
    Sync(wizzy);
    if (scroll == 1 && !wizzy->rows.empty())
        XmListSetPos(wizzy->list, 1);
}

extern "C" Widget GuiWizzyListWidget(GuiWizzyT* wizzy) {
    return wizzy != nullptr ? wizzy->list : nullptr;
}

extern "C" GuiWizzyT* GuiWizzyFromWidget(Widget widget) {
    return dynamic_cast<GuiWizzyT*>(xctl::FindControl(widget));
}
