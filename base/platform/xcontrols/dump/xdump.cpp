/*
 * xdump - the widget dump: on SIGUSR1, one line per widget of the program's tree written to
 * the file HVGUI_DUMP names (see xdump.h for the line).
 *
 * The signal handler only notices the signal (XtNoticeSignal is safe there); the file is
 * written from the Xt loop, where widgets may be read. Positions and map states come from the
 * server, so the dump says where a widget really is on the screen.
 */
#include "xcontrols/xdump.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <X11/IntrinsicP.h>
#include <X11/CompositeP.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include "xcontrols/xcontrols.h"

namespace {

Widget gTop = nullptr;
XtSignalId gSignal = 0;
std::string gPath;

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

std::string PlainText(XmString string) {
    if (string == nullptr)
        return {};
    char* text = static_cast<char*>(
        XmStringUnparse(string, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string out = text != nullptr ? text : "";
    XtFree(text);
    return out;
}

/* Where - the map state, root position and window of a widget, gadgets through their parent */
void Where(Widget widget, std::string& map, int& x, int& y, Window& window) {
    map = "none";
    x = y = 0;
    window = 0;
    Display* display = XtDisplayOfObject(widget); /* a gadget has no screen of its own */
    bool gadget = !XtIsWidget(widget);
    Widget holder = gadget ? XtParent(widget) : widget;
    if (!XtIsRealized(holder))
        return;
    Window ignored;
    int dx = gadget ? widget->core.x : 0, dy = gadget ? widget->core.y : 0;
    XTranslateCoordinates(display, XtWindow(holder), DefaultRootWindow(display), dx, dy, &x, &y, &ignored);
    if (gadget)
        return;
    window = XtWindow(widget);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes))
        map = attributes.map_state == IsViewable     ? "viewable"
              : attributes.map_state == IsUnviewable ? "unviewable"
                                                     : "unmapped";
}

/* Line - one widget's line of the dump */
std::string Line(Widget widget, const std::string& path) {
    std::string map;
    int x, y;
    Window window;
    Where(widget, map, x, y, window);
    char head[256];
    snprintf(head, sizeof head, "\t%s\t%d\t%s\t%d\t%d\t%d\t%u\t%u\t0x%lx",
             XtClass(widget)->core_class.class_name, XtIsManaged(widget) ? 1 : 0, map.c_str(),
             XtIsSensitive(widget) ? 1 : 0, x, y, static_cast<unsigned>(widget->core.width),
             static_cast<unsigned>(widget->core.height), static_cast<unsigned long>(window));
    std::string line = Escape(path) + head;
    if (XmIsLabel(widget) || XmIsLabelGadget(widget)) {
        XmString label = nullptr;
        XtVaGetValues(widget, XmNlabelString, &label, nullptr);
        line += "\tlabel=" + Escape(PlainText(label));
        XmStringFree(label);
        unsigned char type = XmSTRING;
        XtVaGetValues(widget, XmNlabelType, &type, nullptr);
        if (type == XmPIXMAP)
            line += "\tpixmap=1"; /* the label shows a picture, not its text */
    }
    if (XmIsMessageBox(widget)) {
        XmString message = nullptr;
        XtVaGetValues(widget, XmNmessageString, &message, nullptr);
        line += "\tlabel=" + Escape(PlainText(message));
        XmStringFree(message);
    }
    if (XmIsTextField(widget) || XmIsText(widget)) {
        char* value = XmIsTextField(widget) ? XmTextFieldGetString(widget) : XmTextGetString(widget);
        line += "\tvalue=" + Escape(value != nullptr ? value : "");
        XtFree(value);
    }
    if (XmIsToggleButton(widget) || XmIsToggleButtonGadget(widget))
        line += std::string("\tset=") + (XmToggleButtonGetState(widget) ? "1" : "0");
    if (XmIsList(widget)) {
        XmStringTable items = nullptr;
        int count = 0;
        XtVaGetValues(widget, XmNitems, &items, XmNitemCount, &count, nullptr);
        std::string rows;
        for (int i = 0; i < count; i++)
            rows += (i > 0 ? "\n" : "") + PlainText(items[i]);
        line += "\titems=" + Escape(rows);
        int* positions = nullptr;
        int selected = 0;
        std::string chosen;
        if (XmListGetSelectedPos(widget, &positions, &selected)) {
            for (int i = 0; i < selected; i++)
                chosen += (i > 0 ? "," : "") + std::to_string(positions[i]);
            XtFree(reinterpret_cast<char*>(positions));
        }
        line += "\tselected=" + chosen;
        std::string bounds;
        for (int i = 1; i <= count; i++) {
            Position rx = 0, ry = 0;
            Dimension rw = 0, rh = 0;
            if (XmListPosToBounds(widget, i, &rx, &ry, &rw, &rh))
                bounds += (bounds.empty() ? "" : ";") + std::to_string(i) + ":" + std::to_string(rx) + "," +
                          std::to_string(ry) + "," + std::to_string(rw) + "," + std::to_string(rh);
        }
        line += "\trows=" + bounds;
    }
#ifndef HV_XDUMP_WITHOUT_CONTROLS
    if (char* control = GuiDescribeControl(widget)) {
        line += "\t";
        line += control;
        free(control);
    }
#endif
    return line + "\n";
}

/* Walk - dumps a widget, its children and its popups */
void Walk(Widget widget, const std::string& parentPath, std::string& out) {
    if (widget->core.being_destroyed)
        return;
    std::string path = parentPath.empty() ? XtName(widget) : parentPath + "." + XtName(widget);
    out += Line(widget, path);
    if (XtIsComposite(widget)) {
        CompositeWidget composite = reinterpret_cast<CompositeWidget>(widget);
        for (Cardinal i = 0; i < composite->composite.num_children; i++)
            Walk(composite->composite.children[i], path, out);
    }
    for (Cardinal i = 0; XtIsWidget(widget) && i < widget->core.num_popups; i++)
        Walk(widget->core.popup_list[i], path, out);
}

void DumpNow(XtPointer, XtSignalId*) {
    if (gTop != nullptr)
        GuiWriteWidgetDump(gTop, gPath.c_str());
}

void OnSignal(int) {
    XtNoticeSignal(gSignal);
}

} // namespace

/* GuiWriteWidgetDump - writes the dump of a widget tree to a file at once */
extern "C" int GuiWriteWidgetDump(Widget top, const char* path) {
    if (top == nullptr || path == nullptr || *path == '\0')
        return 0;
    XSync(XtDisplay(top), False);
    std::string out;
    Walk(top, "", out);
    std::string fresh = std::string(path) + ".new";
    int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    bool ok = write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
    ok = close(fd) == 0 && ok;
    if (!ok || rename(fresh.c_str(), path) != 0) {
        unlink(fresh.c_str());
        return 0;
    }
    return 1;
}

/* GuiStartWidgetDump - arms the dump on SIGUSR1 when HVGUI_DUMP names a file */
extern "C" void GuiStartWidgetDump(Widget top) {
    const char* path = getenv("HVGUI_DUMP");
    if (top == nullptr || path == nullptr || *path == '\0' || gTop != nullptr)
        return;
    gTop = top;
    gPath = path;
    gSignal = XtAppAddSignal(XtWidgetToApplicationContext(top), DumpNow, nullptr);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
}
