/*
 * xctlpriv - what the units of the X controls library share: the register of controls by
 * widget, text helpers and the dump's field escaping.
 *
 * Each control is a C++ object registered under its widgets and deleted by the destroy callback
 * of its main widget, so a screen that destroys its widgets releases its controls.
 */
#ifndef HV_XCONTROLS_XCTLPRIV_H
#define HV_XCONTROLS_XCTLPRIV_H

#include <string>

#include <Xm/Xm.h>

namespace xctl {

class Control {
public:
    virtual ~Control() = default;
    /* The control's fields for the widget dump. */
    virtual std::string describe() const = 0;
};

/* Registers a control under a widget; the control dies with owner's widget. */
void RegisterControl(Widget widget, Control* control, bool owner);
Control* FindControl(Widget widget);
/* Forgets a control under all its widgets without deleting it; the caller deletes it. */
void UnregisterControl(Control* control);

/* A widget's text (XmText, XmTextField) as a string. */
std::string WidgetText(Widget widget);
void SetWidgetText(Widget widget, const std::string& text);
XmString MakeXmString(const std::string& text);
std::string FromXmString(XmString string);

/* What the controls of one display share (startup.cpp): zero or null until made. */
struct Look {
    XFontStruct* font = nullptr; /* GuiCreateGcsAndFonts */
    GC gc = nullptr;
    Pixel grey = 0;
    Cursor watch = 0;         /* GuiInitProgress, or the first busy window */
    Pixel setColours[4] = {}; /* GuiInitWizzyLines: the colour sets' foregrounds */
    bool setAllocated[4] = {};
    /* GuiInitTree: bitmaps of a closed and an open box and an empty and a ticked tick box */
    Pixmap boxes[4] = {};
};
Look* FindLook(Display* display);
Look& MakeLook(Display* display);
Pixel NamedPixel(Widget widget, const char* name, Pixel fallback);

/* A value escaped for one tab-separated field: tab, newline and backslash as \t, \n, \\. */
std::string DumpEscape(const std::string& text);

} // namespace xctl

#endif
