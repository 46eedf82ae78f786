/*
 * treeholder - a tree drawn on a drawing area, and the methods menu of its nodes.
 *
 * The holder draws the open part of its TREE one node a row: an open/close box for nodes with
 * children, a tick box showing the node's tick state (GUI_TREE_DATA "selection", above 1 is
 * ticked), and the node's real name, grey when the node is disabled (flag4), inverse when it
 * is the holder's selected node. A press on the box opens or closes the node; a press on the
 * row selects it; a double press calls the node routine with 1 (the default action), a press of
 * button 3 with 0 and the pointer's root position (the methods menu); the selection routines run
 * after each press that selects a node, before the node routine. A press on the tick box of a
 * node that is not disabled marks the owner's selection tree, when the holder was given one,
 * and selects nothing. The trees stay the caller's; the holder keeps no reference to them and
 * forgets its selected node at a new tree.
 *
 * GuiPopupCreateMenu pops up a menu of a LIST of PIT_METHOD, one item a method, each item's
 * userData its PIT_METHOD. A click posts it as a press held and released on an item does:
 * the release of a click that comes after the menu is up does not end it.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/DrawingA.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/tree.h"
#include "core/treewalk.h"
#include "gui/guisel.h"
#include "gui/guitree.h"
#include "xcontrols/xcontrols.h"
#include "xctlpriv.h"

namespace {

constexpr int kMinRowHeight = 18;
constexpr int kIndent = 18;
/* The box pictures of GuiInitTree, in the shared look's order. */
constexpr int kBoxClosed = 0, kBoxOpen = 1, kTickEmpty = 2, kTickSet = 3;
constexpr int kBoxSize = 10, kTickSize = 12;

GuiTreeDataO* DataOf(TreeNodeO* node) {
    if (node == nullptr || node->object == nullptr ||
        !ObjCheckTypeInternal(node->object, GUI_TREE_DATA_MAGIC))
        return nullptr;
    return static_cast<GuiTreeDataO*>(node->object);
}

std::string NameOf(TreeNodeO* node) {
    GuiTreeDataO* data = DataOf(node);
    const char* name = data != nullptr ? GuiGetNodeRealName(data) : nullptr;
    return name != nullptr ? name : "";
}

/* ShownOf - the text a node's row shows: its display name, which may say more than the name
   the node is found by (a slot and the media in it, a relocation) */
std::string ShownOf(TreeNodeO* node) {
    GuiTreeDataO* data = DataOf(node);
    char* text = nullptr;
    int32_t utf8 = 0; /* the row is drawn with an 8-bit font */
    if (data == nullptr || GuiTreeItemName(&text, data, &utf8) == nullptr)
        return NameOf(node);
    std::string shown = text;
    MemFree(&text);
    return shown;
}

int DepthOf(TreeNodeO* node) {
    int depth = 0;
    for (TreeNodeO* up = node->parent; up != nullptr; up = up->parent)
        depth++;
    return depth;
}

/* Collect - the nodes of a tree in pre-order, only under open nodes when asked */
void Collect(TreeNodeO* first, bool onlyOpen, std::vector<TreeNodeO*>& out) {
    for (TreeNodeO* node = first; node != nullptr; node = node->next) {
        out.push_back(node);
        if (!onlyOpen || node->open)
            Collect(node->firstChild, onlyOpen, out);
    }
}

} // namespace

struct GuiTreeHolder : public xctl::Control {
    Widget area = nullptr;
    Widget hScroll = nullptr;
    Widget vScroll = nullptr;
    int32_t viewType = 0;
    int32_t ownerIndex = 0;
    TreeO* tree = nullptr;
    TreeO* selection = nullptr; /* the owner's selection tree the tick boxes mark, or null */
    GuiTreeNodeRoutineT routine = nullptr;
    TreeNodeO* selected = nullptr;
    GC gc = nullptr;
    XFontStruct* font = nullptr;
    bool sharedLook = false; /* gc and font are the display's (GuiCreateGcsAndFonts) */
    int rowHeight = kMinRowHeight;
    Pixel foreground = 0, background = 0, grey = 0;
    int top = 0, left = 0;
    TreeNodeO* lastPressed = nullptr;
    Time lastPress = 0;
    std::vector<std::pair<GuiTreeSelectionRoutineT, void*>> selectionRoutines;

    ~GuiTreeHolder() override {
        if (sharedLook)
            return;
        if (gc != nullptr)
            XFreeGC(XtDisplay(area), gc);
        if (font != nullptr)
            XFreeFont(XtDisplay(area), font);
    }

    std::vector<TreeNodeO*> Shown() const {
        std::vector<TreeNodeO*> nodes;
        if (tree != nullptr)
            Collect(tree->first, true, nodes);
        return nodes;
    }

    std::string describe() const override {
        std::string out = "tree_view=" + std::to_string(viewType) +
                          "\ttree_owner=" + std::to_string(ownerIndex) +
                          "\ttree_row=" + std::to_string(rowHeight) + "," + std::to_string(top);
        std::vector<TreeNodeO*> nodes;
        if (tree != nullptr)
            Collect(tree->first, false, nodes);
        for (TreeNodeO* node : nodes) {
            std::string path;
            for (TreeNodeO* up = node; up != nullptr; up = up->parent)
                path = "/" + NameOf(up) + path;
            GuiTreeDataO* data = DataOf(node);
            out += "\tnode=" + xctl::DumpEscape(path) +
                   "/tick=" + std::to_string(data ? data->selection : 0) +
                   "/open=" + std::to_string(node->open ? 1 : 0) +
                   "/selected=" + std::to_string(node == selected ? 1 : 0) +
                   "/grey=" + std::to_string(data && data->flag4 ? 1 : 0);
            /* what the row shows, when it is not just the node's name */
            if (const std::string shown = ShownOf(node); shown != NameOf(node))
                out += "\tnode_text=" + xctl::DumpEscape(path) + "=" + xctl::DumpEscape(shown);
        }
        return out;
    }
};

namespace {

/* Picture - copies a box picture of GuiInitTree in the holder's colours: false without one */
bool Picture(GuiTreeHolderT* holder, Window window, int which, int x, int y) {
    xctl::Look* look = xctl::FindLook(XtDisplay(holder->area));
    if (look == nullptr || look->boxes[which] == 0)
        return false;
    int size = which < kTickEmpty ? kBoxSize : kTickSize;
    Display* display = XtDisplay(holder->area);
    XSetBackground(display, holder->gc, holder->background);
    XCopyPlane(display, look->boxes[which], window, holder->gc, 0, 0, size, size, x, y, 1);
    return true;
}

/* Draw - paints the open part of the tree from the scrolled position */
void Draw(GuiTreeHolderT* holder) {
    if (!XtIsRealized(holder->area))
        return;
    Display* display = XtDisplay(holder->area);
    Window window = XtWindow(holder->area);
    XClearWindow(display, window);
    std::vector<TreeNodeO*> nodes = holder->Shown();
    Dimension width = holder->area->core.width;
    for (size_t r = 0; r < nodes.size(); r++) {
        TreeNodeO* node = nodes[r];
        int rowHeight = holder->rowHeight;
        int y = static_cast<int>(r) * rowHeight - holder->top;
        if (y + rowHeight < 0 || y > holder->area->core.height)
            continue;
        int x = DepthOf(node) * kIndent + 4 - holder->left;
        GuiTreeDataO* data = DataOf(node);
        XSetForeground(display, holder->gc, holder->foreground);
        int boxY = y + (rowHeight - kBoxSize) / 2, tickY = y + (rowHeight - kTickSize) / 2;
        if (node->firstChild != nullptr &&
            !Picture(holder, window, node->open ? kBoxOpen : kBoxClosed, x, boxY)) {
            XDrawRectangle(display, window, holder->gc, x, boxY, 9, 9);
            XDrawLine(display, window, holder->gc, x + 2, boxY + 4, x + 7, boxY + 4);
            if (!node->open)
                XDrawLine(display, window, holder->gc, x + 4, boxY + 2, x + 4, boxY + 7);
        }
        bool ticked = data != nullptr && data->selection > 1;
        if (!Picture(holder, window, ticked ? kTickSet : kTickEmpty, x + 14, tickY)) {
            XDrawRectangle(display, window, holder->gc, x + 14, tickY, 11, 11);
            if (ticked)
                XFillRectangle(display, window, holder->gc, x + 17, tickY + 3, 6, 6);
        }
        std::string name = ShownOf(node);
        int ascent = holder->font != nullptr ? holder->font->ascent : 10;
        int descent = holder->font != nullptr ? holder->font->descent : 3;
        int baseline = y + (rowHeight - ascent - descent) / 2 + ascent;
        if (node == holder->selected) {
            XFillRectangle(display, window, holder->gc, x + 30, y, width, rowHeight);
            XSetForeground(display, holder->gc, holder->background);
        } else if (data != nullptr && data->flag4) {
            XSetForeground(display, holder->gc, holder->grey);
        }
        XDrawString(display, window, holder->gc, x + 32, baseline, name.c_str(),
                    static_cast<int>(name.size()));
    }
    if (holder->vScroll != nullptr) {
        int total = std::max<int>(static_cast<int>(nodes.size()) * holder->rowHeight, 1);
        int slider = std::max(1, std::min<int>(total, holder->area->core.height));
        holder->top = std::max(0, std::min(holder->top, total - slider));
        XtVaSetValues(holder->vScroll, XmNminimum, 0, XmNmaximum, total, XmNsliderSize, slider, XmNvalue,
                      holder->top, nullptr);
    }
}

void Exposed(Widget, XtPointer clientData, XtPointer callData) {
    auto* cb = static_cast<XmDrawingAreaCallbackStruct*>(callData);
    if (cb->event == nullptr || cb->event->xexpose.count == 0)
        Draw(static_cast<GuiTreeHolderT*>(clientData));
}

void Scrolled(Widget bar, XtPointer clientData, XtPointer callData) {
    auto* holder = static_cast<GuiTreeHolderT*>(clientData);
    auto* cb = static_cast<XmScrollBarCallbackStruct*>(callData);
    (bar == holder->vScroll ? holder->top : holder->left) = cb->value;
    Draw(holder);
}

/* Pressed - opens, closes, selects or acts on the node under the pointer */
void Pressed(Widget, XtPointer clientData, XEvent* event, Boolean*) {
    auto* holder = static_cast<GuiTreeHolderT*>(clientData);
    if (event->type != ButtonPress)
        return;
    std::vector<TreeNodeO*> nodes = holder->Shown();
    int row = (event->xbutton.y + holder->top) / holder->rowHeight;
    if (row < 0 || row >= static_cast<int>(nodes.size()))
        return;
    TreeNodeO* node = nodes[row];
    int x = DepthOf(node) * kIndent + 4 - holder->left;
    const XButtonEvent& press = event->xbutton;
    if (press.button == Button1 && node->firstChild != nullptr && press.x >= x - 2 && press.x <= x + 11) {
        TreeNodeToggleOpen(node);
        Draw(holder);
        return;
    }
    GuiTreeDataO* data = DataOf(node);
    if (press.button == Button1 && holder->selection != nullptr && data != nullptr && !data->flag4 &&
        press.x >= x + 13 && press.x <= x + 26) {
        /* The tick changes the states of the node's branch and ancestors, and may show marked
           nodes the tree lacked: all of it is drawn again. */
        GuiProcessTickAreaSelected(holder->selection, node);
        GuiTreeRefresh(holder);
        return;
    }
    holder->selected = node;
    Draw(holder);
    if (press.button == Button1 || press.button == Button3) {
        /* A copy: a routine may add another, or the node routine may replace the tree. */
        auto routines = holder->selectionRoutines;
        for (auto& [routine, data] : routines)
            routine(holder, node, data);
    }
    if (press.button == Button3) {
        if (holder->routine != nullptr)
            holder->routine(node, holder->viewType, holder->ownerIndex, press.x_root, press.y_root, 0);
        return;
    }
    if (press.button != Button1)
        return;
    bool twice =
        holder->lastPressed == node &&
        press.time - holder->lastPress <= static_cast<Time>(XtGetMultiClickTime(XtDisplay(holder->area)));
    holder->lastPressed = twice ? nullptr : node;
    holder->lastPress = press.time;
    if (twice && holder->routine != nullptr)
        holder->routine(node, holder->viewType, holder->ownerIndex, press.x_root, press.y_root, 1);
}

int32_t OpenOne(void*, TreeNodeO* node) {
    TreeNodeOpen(node);
    return TREE_WALK_CONTINUE;
}

struct MenuChoice {
    GuiMethodRoutineT routine;
    void* data;
    Widget menu = nullptr;
    XButtonPressedEvent where{}; /* the posting press, its place the menu's */
    bool chosen = false;         /* an item was activated */
    bool again = false;          /* posted a second time, after a click */
    XtIntervalId pending = 0;    /* the second post, not yet made */
};

void MethodChosen(Widget item, XtPointer clientData, XtPointer) {
    auto* choice = static_cast<MenuChoice*>(clientData);
    choice->chosen = true;
    XtPointer method = nullptr;
    XtVaGetValues(item, XmNuserData, &method, nullptr);
    if (choice->routine != nullptr)
        choice->routine(static_cast<PitMethodO*>(method), choice->data);
}

void MenuGone(Widget, XtPointer clientData, XtPointer) {
    auto* choice = static_cast<MenuChoice*>(clientData);
    if (choice->pending != 0)
        XtRemoveTimeOut(choice->pending);
    delete choice;
}

/* PostAgain - the second post after a click; an item activated by the same release (its
   callbacks run after the menu's pop-down) ends the menu instead */
void PostAgain(XtPointer clientData, XtIntervalId*) {
    auto* choice = static_cast<MenuChoice*>(clientData);
    choice->pending = 0;
    if (choice->chosen) {
        XtDestroyWidget(XtParent(choice->menu));
        return;
    }
    XmMenuPosition(choice->menu, &choice->where);
    XtManageChild(choice->menu);
}

void PoppedDown(Widget shell, XtPointer clientData, XtPointer) {
    auto* choice = static_cast<MenuChoice*>(clientData);
    /* A click posts the menu. Posted while the button is still held (the methods came before
       the release), the release of that click takes it down again: a release within the
       multi-click time of the posting press brings it back once, to stay until an item or a
       press elsewhere ends it. A longer press that ends off the items ends the menu. */
    Display* display = XtDisplay(shell);
    Time released = XtLastTimestampProcessed(display);
    bool click = choice->where.time != CurrentTime && released >= choice->where.time &&
                 released - choice->where.time <= Time(XtGetMultiClickTime(display));
    if (click && !choice->again && !choice->chosen) {
        choice->again = true;
        choice->pending = XtAppAddTimeOut(XtWidgetToApplicationContext(shell), 0, PostAgain, choice);
        return;
    }
    /* The menu is made for one pop-up; it goes once it is down. */
    XtDestroyWidget(shell);
}

} // namespace

/* GuiInitTree - draws the pictures of the holders' open/close and tick boxes once for a display */
extern "C" void GuiInitTree(Widget top) {
    if (top == nullptr)
        return;
    Display* display = XtDisplay(top);
    xctl::Look& look = xctl::MakeLook(display);
    if (look.boxes[kBoxClosed] != 0)
        return;
    Window root = RootWindowOfScreen(XtScreen(top));
    for (int which = kBoxClosed; which <= kTickSet; which++) {
        int size = which < kTickEmpty ? kBoxSize : kTickSize;
        look.boxes[which] = XCreatePixmap(display, root, size, size, 1);
    }
    GC gc = XCreateGC(display, look.boxes[kBoxClosed], 0, nullptr);
    for (int which = kBoxClosed; which <= kTickSet; which++) {
        int size = which < kTickEmpty ? kBoxSize : kTickSize;
        Pixmap box = look.boxes[which];
        XSetForeground(display, gc, 0);
        XFillRectangle(display, box, gc, 0, 0, size, size);
        XSetForeground(display, gc, 1);
        XDrawRectangle(display, box, gc, 0, 0, size - 1, size - 1);
        if (which == kBoxClosed || which == kBoxOpen)
            XDrawLine(display, box, gc, 2, 4, 7, 4);
        if (which == kBoxClosed)
            XDrawLine(display, box, gc, 4, 2, 4, 7);
        if (which == kTickSet)
            XFillRectangle(display, box, gc, 3, 3, 6, 6);
    }
    XFreeGC(display, gc);
}

/* GuiCreateTreeHolder - draws a tree on a drawing area and reports presses on its nodes */
extern "C" GuiTreeHolderT* GuiCreateTreeHolder(Widget area, Widget hScroll, Widget vScroll, int32_t viewType,
                                               int32_t ownerIndex, TreeO* tree, GuiTreeNodeRoutineT routine) {
    if (area == nullptr)
        return nullptr;
    auto* holder = new GuiTreeHolderT;
    holder->area = area;
    holder->hScroll = hScroll;
    holder->vScroll = vScroll;
    holder->viewType = viewType;
    holder->ownerIndex = ownerIndex;
    holder->tree = tree;
    holder->routine = routine;
    Display* display = XtDisplay(area);
    XtVaGetValues(area, XmNforeground, &holder->foreground, XmNbackground, &holder->background, nullptr);
    xctl::Look* look = xctl::FindLook(display);
    if (look != nullptr && look->gc != nullptr) {
        holder->sharedLook = true;
        holder->gc = look->gc;
        holder->font = look->font;
        holder->grey = look->grey;
    } else {
        holder->font = XLoadQueryFont(display, "fixed");
        holder->grey = xctl::NamedPixel(area, "grey50", holder->foreground);
        XGCValues values{};
        unsigned long mask = 0;
        if (holder->font != nullptr) {
            values.font = holder->font->fid;
            mask |= GCFont;
        }
        holder->gc = XCreateGC(display, RootWindowOfScreen(XtScreen(area)), mask, &values);
    }
    /* A row is as high as the font needs and at least as high as the boxes. */
    if (holder->font != nullptr)
        holder->rowHeight = std::max(kMinRowHeight, holder->font->ascent + holder->font->descent + 4);
    XtAddCallback(area, XmNexposeCallback, Exposed, holder);
    XtAddEventHandler(area, ButtonPressMask, False, Pressed, holder);
    for (Widget bar : {hScroll, vScroll})
        if (bar != nullptr) {
            XtAddCallback(bar, XmNvalueChangedCallback, Scrolled, holder);
            XtAddCallback(bar, XmNdragCallback, Scrolled, holder);
        }
    xctl::RegisterControl(area, holder, true);
    return holder;
}

/* GuiTreeHolderSetTree - shows another tree (or none) */
extern "C" void GuiTreeHolderSetTree(GuiTreeHolderT* holder, TreeO* tree) {
    if (holder == nullptr)
        return;
    holder->tree = tree;
    holder->selected = nullptr;
    holder->lastPressed = nullptr;
    holder->top = 0;
    Draw(holder);
}

extern "C" TreeO* GuiTreeHolderTree(GuiTreeHolderT* holder) {
    return holder != nullptr ? holder->tree : nullptr;
}

extern "C" int32_t GuiTreeHolderViewType(GuiTreeHolderT* holder) {
    return holder != nullptr ? holder->viewType : 0;
}

/* GuiTreeRefresh - draws the tree again after its nodes changed */
extern "C" void GuiTreeRefresh(GuiTreeHolderT* holder) {
    if (holder == nullptr)
        return;
    std::vector<TreeNodeO*> nodes;
    if (holder->tree != nullptr)
        Collect(holder->tree->first, false, nodes);
    if (std::find(nodes.begin(), nodes.end(), holder->selected) == nodes.end())
        holder->selected = nullptr;
    if (std::find(nodes.begin(), nodes.end(), holder->lastPressed) == nodes.end())
        holder->lastPressed = nullptr;
    Draw(holder);
}

/* GuiFindSelectedNode - the node last pressed in the holder, or null */
extern "C" TreeNodeO* GuiFindSelectedNode(GuiTreeHolderT* holder) {
    return holder != nullptr ? holder->selected : nullptr;
}

/* GuiSelectNode - makes a node of the holder's tree its selected node and redraws: 1, or 0 for a
   node the tree does not hold */
extern "C" int32_t GuiSelectNode(GuiTreeHolderT* holder, TreeNodeO* node) {
    if (holder == nullptr || node == nullptr || holder->tree == nullptr)
        return 0;
    std::vector<TreeNodeO*> nodes;
    Collect(holder->tree->first, false, nodes);
    if (std::find(nodes.begin(), nodes.end(), node) == nodes.end())
        return 0;
    holder->selected = node;
    Draw(holder);
    return 1;
}

/* GuiOpenNode - a tree walk routine that opens every node it is given */
extern "C" int32_t GuiOpenNode(void* cookie, TreeNodeO* node) {
    return OpenOne(cookie, node);
}

extern "C" GuiTreeHolderT* GuiTreeHolderFromWidget(Widget widget) {
    return dynamic_cast<GuiTreeHolderT*>(xctl::FindControl(widget));
}

/* GuiTreeAddSelectionCB - a routine called after each press that selects a node */
extern "C" void GuiTreeAddSelectionCB(GuiTreeHolderT* holder, GuiTreeSelectionRoutineT routine, void* data) {
    if (holder != nullptr && routine != nullptr)
        holder->selectionRoutines.emplace_back(routine, data);
}

/* GuiTreeHolderSetSelection - the selection tree the tick boxes mark, or none */
extern "C" void GuiTreeHolderSetSelection(GuiTreeHolderT* holder, TreeO* selection) {
    if (holder != nullptr)
        holder->selection = selection;
}

/* GuiPopupCreateMenu - pops up a menu of methods at a root position: the menu, or null */
extern "C" Widget GuiPopupCreateMenu(ListO* methods, Widget parent, int32_t x, int32_t y,
                                     GuiMethodRoutineT routine, void* data) {
    if (methods == nullptr || parent == nullptr || methods->first == nullptr)
        return nullptr;
    Widget menu = XmCreatePopupMenu(parent, const_cast<char*>("methodsMenu"), nullptr, 0);
    auto* choice = new MenuChoice{routine, data};
    XtAddCallback(menu, XmNdestroyCallback, MenuGone, choice);
    int index = 0;
    for (ListNodeO* at = methods->first; at != nullptr; at = at->next) {
        if (at->item == nullptr || !ObjCheckTypeInternal(at->item, PIT_METHOD_MAGIC))
            continue;
        auto* method = static_cast<PitMethodO*>(at->item);
        XmString label = xctl::MakeXmString(method->name != nullptr ? method->name : "");
        std::string name = "method" + std::to_string(++index);
        Widget item = XtVaCreateManagedWidget(name.c_str(), xmPushButtonWidgetClass, menu, XmNlabelString,
                                              label, XmNuserData, method, nullptr);
        XmStringFree(label);
        XtAddCallback(item, XmNactivateCallback, MethodChosen, choice);
    }
    choice->menu = menu;
    XtAddCallback(XtParent(menu), XmNpopdownCallback, PoppedDown, choice);
    XButtonPressedEvent where{};
    /* Posted from a press (button 3 on a node), the menu is placed by that very event, as Motif
       expects: it keeps a menu posted by a click only when it knows the posting press. */
    XEvent* last = XtLastEventProcessed(XtDisplay(parent));
    if (last != nullptr && last->type == ButtonPress)
        where = last->xbutton;
    else
        where.time = XtLastTimestampProcessed(XtDisplay(parent));
    where.type = ButtonPress;
    where.x_root = x;
    where.y_root = y;
    choice->where = where;
    XmMenuPosition(menu, &where);
    XtManageChild(menu);
    return menu;
}
