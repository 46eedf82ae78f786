/*
 * startup - what the controls of one display share, made once at a program's start-up: the
 * font and drawing GC of the tree holders (GuiCreateGcsAndFonts), the watch cursor of busy
 * windows (GuiInitProgress), the colours of the list rows' colour sets (GuiInitWizzyLines)
 * and the pictures of the tree holders' boxes (GuiInitTree).
 *
 * Each part is made for the display of the widget it is given and kept until that display
 * closes (a close hook of the display forgets it), so a program that opens a display again
 * never draws with resources of the old connection. A control made before its part exists
 * makes its own, as before start-up.
 */
#include <map>

#include <X11/cursorfont.h>
#include <Xm/Xm.h>

#include "xcontrols/xcontrols.h"
#include "xctlpriv.h"

/* Last: the display's close hook is declared only here, beside macros that must not reach the
   C++ headers above. */
#include <X11/Xlibint.h>
#undef min
#undef max

namespace xctl {

namespace {

std::map<Display*, Look>& Looks() {
    static std::map<Display*, Look> looks;
    return looks;
}

/* DisplayClosing - forgets a display's shared parts; the server frees its own with the link */
int DisplayClosing(Display* display, XExtCodes*) {
    auto it = Looks().find(display);
    if (it != Looks().end()) {
        if (it->second.font != nullptr)
            XFreeFontInfo(nullptr, it->second.font, 1);
        Looks().erase(it);
    }
    return 0;
}

/* TheFont - the first font of a widget's render table, or null */
XFontStruct* WidgetFont(Widget widget) {
    XmRenderTable table = nullptr;
    XtVaGetValues(widget, XmNrenderTable, &table, nullptr);
    if (table == nullptr)
        return nullptr;
    XmStringTag* tags = nullptr;
    int count = XmRenderTableGetTags(table, &tags);
    XFontStruct* found = nullptr;
    for (int i = 0; i < count && found == nullptr; i++) {
        XmRendition rendition = XmRenderTableGetRendition(table, tags[i]);
        XmFontType type = XmFONT_IS_FONT;
        XtPointer font = nullptr;
        char* name = nullptr;
        Arg args[3];
        XtSetArg(args[0], XmNfontType, &type);
        XtSetArg(args[1], XmNfont, &font);
        XtSetArg(args[2], XmNfontName, &name);
        XmRenditionRetrieve(rendition, args, 3);
        /* A copy of its own, so the shared font outlives the label's render table. */
        if (type == XmFONT_IS_FONT && name != nullptr && name != reinterpret_cast<char*>(XmAS_IS))
            found = XLoadQueryFont(XtDisplay(widget), name);
        XmRenditionFree(rendition);
    }
    for (int i = 0; i < count; i++)
        XtFree(tags[i]);
    XtFree(reinterpret_cast<char*>(tags));
    return found;
}

} // namespace

/* FindLook - a display's shared parts, or null before any was made */
Look* FindLook(Display* display) {
    auto it = Looks().find(display);
    return it != Looks().end() ? &it->second : nullptr;
}

/* MakeLook - a display's shared parts, made empty with the display's close hook at first use */
Look& MakeLook(Display* display) {
    auto it = Looks().find(display);
    if (it != Looks().end())
        return it->second;
    XExtCodes* codes = XAddExtension(display);
    if (codes != nullptr)
        XESetCloseDisplay(display, codes->extension, DisplayClosing);
    return Looks()[display];
}

/* NamedPixel - a named colour of a screen's default colormap, or the fallback */
Pixel NamedPixel(Widget widget, const char* name, Pixel fallback) {
    XColor exact, screen;
    if (XAllocNamedColor(XtDisplay(widget), DefaultColormapOfScreen(XtScreen(widget)), name, &screen, &exact))
        return screen.pixel;
    return fallback;
}

} // namespace xctl

/* GuiCreateGcsAndFonts - makes the font and GC the tree holders draw with, in the label's font */
extern "C" void GuiCreateGcsAndFonts(Widget label) {
    if (label == nullptr)
        return;
    Display* display = XtDisplay(label);
    xctl::Look& look = xctl::MakeLook(display);
    if (look.gc != nullptr)
        return;
    look.font = xctl::WidgetFont(label);
    if (look.font == nullptr)
        look.font = XLoadQueryFont(display, "fixed");
    Pixel foreground = BlackPixelOfScreen(XtScreen(label));
    XtVaGetValues(label, XmNforeground, &foreground, nullptr);
    look.grey = xctl::NamedPixel(label, "grey50", foreground);
    XGCValues values{};
    unsigned long mask = 0;
    if (look.font != nullptr) {
        values.font = look.font->fid;
        mask |= GCFont;
    }
    look.gc = XCreateGC(display, RootWindowOfScreen(XtScreen(label)), mask, &values);
}

/* GuiInitProgress - makes the cursor that busy windows show while work is in progress */
extern "C" void GuiInitProgress(Widget shell) {
    if (shell == nullptr)
        return;
    xctl::Look& look = xctl::MakeLook(XtDisplay(shell));
    if (look.watch == 0)
        look.watch = XCreateFontCursor(XtDisplay(shell), XC_watch);
}
