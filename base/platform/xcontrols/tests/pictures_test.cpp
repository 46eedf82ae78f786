/* Pictures and the widget dump under an Xvfb of their own: bitmaps that ImageMagick writes
   show their colour on a label, and the dump agrees with what xwininfo reports of the screen. */
#include "xctltest.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "xcontrols/xdump.h"

namespace {

// std::getline drops the separator and keeps empty fields in the middle, but a separator at the
// very end adds no empty last part: "a", tab, tab, "b", tab gives "a", "" and "b". An empty line
// gives an empty vector.
std::vector<std::string> Split(const std::string& line, char by) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, by))
        out.push_back(part);
    return out;
}

} // namespace

TEST_F(XControls, BitmapsShowTheirColourOnALabelAndDamagedOnesAreRefused) {
    hvtest::TempHome home;
    // The same red is stored once as direct colour and once through a palette, so both ways of
    // reading a bitmap must end in the same pixel on the screen.
    struct {
        const char* name;
        const char* type;
    } pictures[] = {{"red24.bmp", "truecolor"}, {"red8.bmp", "palette"}};
    Widget row =
        XtVaCreateManagedWidget("row", xmRowColumnWidgetClass, top, XmNorientation, XmHORIZONTAL, nullptr);
    std::vector<Widget> labels;
    for (auto& p : pictures) {
        std::string path = home.file(p.name);
        // The "BMP3:" prefix settles the file format for convert whatever the file is called. The
        // exit status is asserted so that a failed conversion stops the test here and is not taken
        // for a fault of the reader.
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/env",
                                     {"convert", "-size", "16x16", "xc:red", "-type", p.type, "BMP3:" + path})
                      .status,
                  0);
        Pixmap pixmap = 0;
        ASSERT_EQ(GuiReadBmpFile(&pixmap, path.c_str()), 1) << p.name;
        ASSERT_NE(pixmap, 0u);
        // With both margins at 0 the label fits closely round the picture. Labels are pushed in
        // the order of the pictures array, which lets the loop below use one index for both.
        labels.push_back(XtVaCreateManagedWidget(p.name, xmLabelWidgetClass, row, XmNlabelType, XmPIXMAP,
                                                 XmNlabelPixmap, pixmap, XmNmarginWidth, 0, XmNmarginHeight,
                                                 0, nullptr));
    }
    // XtWindow gives no window before the widgets are realized, so the pixels can only be read
    // after this.
    Realize();
    Settle();
    xs.Screenshot("pictures");
    for (size_t i = 0; i < labels.size(); i++) {
        Widget label = labels[i];
        // The centre is read because it lies inside the picture, clear of any border the label
        // draws round it.
        EXPECT_EQ(xs.PixelAt(XtWindow(label), label->core.width / 2, label->core.height / 2), "#FF0000")
            << pictures[i].name;
    }

    /* A truncated copy, a missing file and a directory give 0 and leave the output alone. */
    std::string whole = hvtest::ReadFile(home.file("red24.bmp"));
    // Ten bytes are cut from the end, so the header stays whole and still announces pixel data
    // that the file no longer holds in full.
    hvtest::WriteFile(home.file("short.bmp"), whole.substr(0, whole.size() - 10));
    for (const std::string& bad : {home.file("short.bmp"), home.file("absent.bmp"), home.path()}) {
        // A marker value that no reader wrote: finding it again after the call shows that a failed
        // read did not touch the output.
        Pixmap pixmap = 12345;
        EXPECT_EQ(GuiReadBmpFile(&pixmap, bad.c_str()), 0) << bad;
        EXPECT_EQ(pixmap, 12345u) << bad;
    }
}

TEST_F(XControls, WidgetDumpAgreesWithTheServer) {
    hvtest::TempHome home;
    std::string dumpFile = home.file("widgets.dump");
    // The environment belongs to the whole process, so the end of the test removes the variable
    // again.
    setenv("HVGUI_DUMP", dumpFile.c_str(), 1);
    Widget form =
        XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 600, XmNheight, 400, nullptr);
    Widget button =
        XtVaCreateManagedWidget("okButton", xmPushButtonWidgetClass, form, XmNx, 10, XmNy, 10, nullptr);
    // The callback must be a plain function pointer, so the lambda can capture nothing and counts
    // in a static. It is set to 0 by hand because the initialiser runs once, even if the test is
    // repeated in the same process.
    static int pressed = 0;
    pressed = 0;
    XtAddCallback(
        button, XmNactivateCallback, [](Widget, XtPointer, XtPointer) { pressed++; }, nullptr);
    Widget field =
        XtVaCreateManagedWidget("nameField", xmTextFieldWidgetClass, form, XmNx, 10, XmNy, 60, nullptr);
    XmTextFieldSetString(field, const_cast<char*>("abc"));
    Widget toggle = XtVaCreateManagedWidget("retryToggle", xmToggleButtonWidgetClass, form, XmNx, 10, XmNy,
                                            110, XmNset, True, nullptr);
    Widget comboForm =
        XtVaCreateManagedWidget("serverCombo", xmFormWidgetClass, form, XmNx, 200, XmNy, 10, nullptr);
    GuiComboT* combo = GuiCreateComboAndWidgets(comboForm, nullptr, "Server");
    const char* servers[] = {"alpha", "beta"};
    GuiReplaceComboList(combo, servers, 2, 0);
    GuiComboSelectItem(combo, "beta");
    Widget tabForm = XtVaCreateManagedWidget("tabHolder", xmFormWidgetClass, form, XmNx, 200, XmNy, 100,
                                             XmNwidth, 300, XmNheight, 200, nullptr);
    // The second title holds a tab, the character that separates fields in the dump. The dump has
    // to write it as a backslash and a "t", or the line would split in the wrong place.
    const char* titles[] = {"One", "Two\tTabbed"};
    GuiTabsT* tabs = GuiCreateTabs(tabForm, 2, titles);
    GuiSelectTab(tabs, 2);
    (void)toggle;
    // This has to come before the first kill below: without a handler, SIGUSR1 ends the process.
    GuiStartWidgetDump(top);
    Realize();
    Settle();

    ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
    ASSERT_TRUE(Pump([&] { return std::filesystem::exists(dumpFile); })) << "SIGUSR1 wrote no dump";
    xs.Screenshot("dump");
    std::map<std::string, std::vector<std::string>> byPath;
    std::istringstream in(hvtest::ReadFile(dumpFile));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = Split(line, '\t');
        // The checks below read up to f[9]: path in 0, class in 1, map state in 3, place on the
        // root in 5 and 6, width and height in 7 and 8, and the window in hexadecimal in 9. Named
        // values such as "set=1" follow.
        ASSERT_GE(f.size(), 10u) << line;
        byPath[f[0]] = f;
    }
    ASSERT_TRUE(byPath.count("xctltest.form.okButton"));
    // Puts a tab after each field, the last one included, so a pattern with a tab at both ends
    // matches whole fields only: "set=1" is not found in "set=10". A path the dump lacks gives an
    // empty text, in which no pattern is found.
    auto fields = [&](const std::string& path) {
        std::string joined;
        for (auto& f : byPath[path])
            joined += f + "\t";
        return joined;
    };
    EXPECT_NE(fields("xctltest.form.okButton").find("\tXmPushButton\t1\tviewable\t1\t"), std::string::npos);
    EXPECT_NE(fields("xctltest.form.okButton").find("\tlabel=okButton\t"), std::string::npos);
    EXPECT_NE(fields("xctltest.form.nameField").find("\tvalue=abc\t"), std::string::npos);
    EXPECT_NE(fields("xctltest.form.retryToggle").find("\tset=1\t"), std::string::npos);
    // The choice counts from one: "beta" is the second item, so it is dumped as 2.
    EXPECT_NE(
        fields("xctltest.form.serverCombo.comboText").find("\tcombo_items=alpha|beta\tcombo_choice=2\t"),
        std::string::npos);
    EXPECT_NE(fields("xctltest.form.tabHolder.tabBar").find("\ttab_current=2\ttab_titles=One|Two\\tTabbed\t"),
              std::string::npos);
    // Page 2 was selected, so the first page exists as a widget but its window is unmapped.
    EXPECT_NE(fields("xctltest.form.tabHolder.tabForm1").find("\t0\tunmapped\t"), std::string::npos);

    /* Every mapped widget stands where the server says its window is. */
    hvtest::RunResult tree = xs.Tool("xwininfo", {"-tree", "-root"});
    ASSERT_EQ(tree.status, 0);
    std::map<unsigned long, std::string> geometry;
    std::istringstream windows(tree.out);
    while (std::getline(windows, line)) {
        size_t id = line.find("0x");
        if (id == std::string::npos || line.find("Root window id") != std::string::npos)
            continue;
        unsigned long window = std::stoul(line.substr(id), nullptr, 16);
        // Names and classes stand before the last closing bracket and may hold digits or plus
        // signs, so the geometry is read only from behind it.
        size_t close = line.rfind(')');
        if (close == std::string::npos)
            close = line.find(':');
        std::istringstream rest(line.substr(close + 1));
        /* "WxH+x+y  +X+Y": the size with the place in the parent, then the place on the root. */
        std::string placed, absolute;
        rest >> placed >> absolute;
        // For "120x30+10+10  +15+40" this keeps "120x30 +15+40". The place in the parent is
        // dropped because the dump gives places on the root.
        geometry[window] = placed.substr(0, placed.find_first_of("+-")) + " " + absolute;
    }
    int compared = 0;
    for (auto& [path, f] : byPath) {
        if (f[3] != "viewable")
            continue;
        unsigned long window = std::stoul(f[9], nullptr, 16);
        ASSERT_TRUE(geometry.count(window)) << path << " window " << f[9] << " is not on the server";
        std::string expected = f[7] + "x" + f[8] + " +" + f[5] + "+" + f[6];
        EXPECT_EQ(geometry[window], expected) << path;
        compared++;
    }
    // Keeps the loop from passing without having compared anything, for instance if no widget were
    // dumped as viewable.
    EXPECT_GT(compared, 10);

    /* A widget found by name in the dump is driven where the dump places it. */
    auto& ok = byPath["xctltest.form.okButton"];
    ClickAt(std::stoi(ok[5]) + std::stoi(ok[7]) / 2, std::stoi(ok[6]) + std::stoi(ok[8]) / 2);
    EXPECT_TRUE(Pump([] { return pressed == 1; }));

    /* A second signal rewrites the file with what changed meanwhile. */
    XmTextFieldSetString(field, const_cast<char*>("xyz"));
    // The first dump is removed so that the wait below can only be ended by a newly written file.
    std::filesystem::remove(dumpFile);
    ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
    ASSERT_TRUE(Pump([&] { return std::filesystem::exists(dumpFile); }));
    EXPECT_NE(hvtest::ReadFile(dumpFile).find("xctltest.form.nameField\tXmTextField"), std::string::npos);
    EXPECT_NE(hvtest::ReadFile(dumpFile).find("\tvalue=xyz"), std::string::npos);
    unsetenv("HVGUI_DUMP");
}

TEST_F(XControls, LocalisedResourcesOfTheLanguageWinOverTheProgramsOwn) {
    hvtest::TempHome home;
    home.write("config/X11/C/XctlTest", "*okButton.labelString: Accept\n");
    EXPECT_EQ(GuiLocaleLoadResources(XtDisplay(top), "XctlTest"), 1);
    // Seen from the C directory this path leads back to the file just loaded, so the 0 comes from
    // the form of the name and not from a missing file.
    EXPECT_EQ(GuiLocaleLoadResources(XtDisplay(top), "../C/XctlTest"), 0);
    EXPECT_EQ(GuiLocaleLoadResources(XtDisplay(top), "Absent"), 0);
    // Xt looks resources up while it creates a widget, so the button is made after the load. No
    // label is passed here, since an argument would win over the resource database.
    Widget button = XtVaCreateManagedWidget("okButton", xmPushButtonWidgetClass, top, nullptr);
    XmString label = nullptr;
    // Motif hands out a copy of the label string, which is why it is freed below.
    XtVaGetValues(button, XmNlabelString, &label, nullptr);
    char* text = static_cast<char*>(
        XmStringUnparse(label, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    EXPECT_STREQ(text, "Accept");
    XtFree(text);
    XmStringFree(label);
}
