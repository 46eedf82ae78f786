/*
 * logonlayout - the widget tables, pictures and create functions of the loading screen, the
 * logon dialog and the server password prompt. Each unit has its own copy of the application
 * icon; the logon dialog's picture is 114 x 100 in 62 colours.
 */
#include "logonlayout.h"

#include <iterator>

#include <Xm/Xm.h>

#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }

namespace {

const LayoutIconT kAppIcon[] = {{50, 50, 14, 1}};
const LayoutIconT kLogonIcons[] = {{50, 50, 14, 1}, {114, 100, 62, 2}};

Pixmap gLoadingPixmaps[1];
Pixmap gLogonPixmaps[2];
Pixmap gPasswordPixmaps[1];

// clang-format off
const LayoutWidgetT kLoadingRows[] = {
    {0, nullptr, LK_ApplicationShell, nullptr, {R(XmNwidth, 200), R(XmNheight, 70), R(XmNallowShellResize, False), R(XmNminWidth, 200), R(XmNminHeight, 70), {XmNargc, 0, LV_ARGC}, {XmNargv, 0, LV_ARGV}}, "", "", "", 0},
    {-1, "form1", LK_Form, "^", {R(XmNshadowThickness, 2), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {-1, "LD_loadingHalvorenLab", LK_Label, "form1", {}, "t=form+10 l=form+5 r=form+5", "labelString=Loading Halvoren Gui", "", 0},
    {1, "LD_loadingMessage", LK_Label, "form1", {R(XmNy, 38)}, "t=@LD_loadingHalvorenLab+10 l=form+5 r=form+5", "labelString=Initializing", "", 0},
};

const LayoutWidgetT kLogonRows[] = {
    {0, "LGN_logonShell", LK_TopLevelShell, nullptr, {R(XmNallowShellResize, True), R(XmNoverrideRedirect, False), R(XmNinput, True), R(XmNdeleteResponse, XmDESTROY), R(XmNkeyboardFocusPolicy, XmEXPLICIT)}, "", "title=Halvoren Logon\ticonName=Halvoren Logon", "", 0},
    {1, "LGN_logonShellForm", LK_Form, "^", {R(XmNresizePolicy, XmRESIZE_GROW), R(XmNallowOverlap, True), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "LGN_logoFrame", LK_Frame, "LGN_logonShellForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=form+10 l=form+16 r=~form-136", "", "", 0},
    {3, "LGN_logo", LK_Label, "LGN_logoFrame", {R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "", "", "", 0},
    {4, "LGN_userLabel", LK_Label, "LGN_logonShellForm", {R(XmNalignment, XmALIGNMENT_BEGINNING)}, "t=form+96 l=form+144", "labelString=User:", "LGN_logonShellForm.", 0},
    {5, "LGN_userTxtField", LK_TextField, "LGN_logonShellForm", {}, "t=form+88 l=~LGN_passTxtField r=form+15", "background=ghost white", "LGN_logonShellForm.", 0},
    {6, "LGN_passLabel", LK_Label, "LGN_logonShellForm", {R(XmNalignment, XmALIGNMENT_BEGINNING)}, "t=form+136 l=~LGN_userLabel", "labelString=Password:", "LGN_logonShellForm.", 0},
    {7, "LGN_passTxtField", LK_TextField, "LGN_logonShellForm", {}, "t=form+128 l=@LGN_passLabel+15 r=form+15", "background=ghost white", "LGN_logonShellForm.", 0},
    {8, "LGN_instructLabel", LK_Label, "LGN_logonShellForm", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNlabelType, XmSTRING), R(XmNrecomputeSize, True)}, "b=~form-80 l=~LGN_userLabel r=form+15", "labelString=Please enter a Halvoren username and password\\nto begin your Halvoren session.", "LGN_logonShellForm.", 0},
    {9, "LGN_buttonForm", LK_Form, "LGN_logonShellForm", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=form+168 l=~LGN_passTxtField r=form+15", "", "", 0},
    {10, "LGN_okButton", LK_PushButton, "LGN_buttonForm", {R(XmNrecomputeSize, True)}, "t=form l=form r=%30", "labelString=OK", "LGN_logonShellForm*", 0},
    {11, "LGN_cancButton", LK_PushButton, "LGN_buttonForm", {R(XmNx, 68), R(XmNrecomputeSize, True)}, "t=form l=%34 r=%65", "labelString=Cancel", "LGN_logonShellForm*", 0},
    {12, "LGN_quitButton", LK_PushButton, "LGN_buttonForm", {R(XmNx, 135), R(XmNrecomputeSize, True)}, "t=form l=%68 r=form", "labelString=Quit", "LGN_logonShellForm*", 0},
    {13, "LGN_serverLabel", LK_Label, "LGN_logonShellForm", {R(XmNalignment, XmALIGNMENT_BEGINNING)}, "t=form+8 b=~form-32 l=~LGN_instructLabel", "labelString=Welcome to :", "LGN_logonShellForm.", 0},
    {14, "LGN_serverName", LK_Label, "LGN_logonShellForm", {}, "t=~LGN_serverLabel b=~LGN_serverLabel l=~LGN_userTxtField r=form+15", "", "", 0},
    {15, "LGN_logonToggle", LK_ToggleButton, "LGN_logonShellForm", {}, "t=@LGN_buttonForm b=form+10 l=~LGN_logoFrame", "labelString=Use this logon from now on\tselectColor=dark red", "LGN_logonShellForm.", 0},
};

const LayoutWidgetT kPasswordRows[] = {
    {0, "PW_passwordShell", LK_DialogShell, nullptr, {R(XmNallowShellResize, True), R(XmNminWidth, 300), R(XmNminHeight, 100)}, "", "title=Halvoren Password Required", "", 0},
    {1, "passwordDialog", LK_Form, "^", {R(XmNmarginWidth, 5), R(XmNmarginHeight, 5), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {-1, "PW_connectToLabel", LK_Label, "passwordDialog", {}, "t=form+5 l=form+5", "labelString=Connecting to machine :", "", 0},
    {-1, "PW_enterPasswordLabel", LK_Label, "passwordDialog", {}, "t=@PW_connectToLabel+13 l=form+5", "labelString=Enter password", "", 0},
    {2, "PW_machineNameLab", LK_Label, "passwordDialog", {}, "t=form+5 l=@PW_connectToLabel", "labelString=xxx", "", 0},
    {3, "PW_passwordInput", LK_TextField, "passwordDialog", {R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=@PW_connectToLabel+10 l=@PW_enterPasswordLabel+5 r=form+5", "background=white", "", 0},
    {-1, "rowcol1", LK_RowColumn, "passwordDialog", {R(XmNorientation, XmHORIZONTAL)}, "b=form+5 r=form+5", "", "", 0},
    {4, "PW_passwordOkBut", LK_PushButton, "rowcol1", {R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=OK", "", 0},
    {5, "PW_passwordCancelBut", LK_PushButton, "rowcol1", {R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=Cancel", "", 0},
    {6, "PW_savePasswordChk", LK_ToggleButton, "passwordDialog", {}, "t=@PW_passwordInput+8 l=form+5", "labelString=Save Password\tselectColor=red", "", 0},
};
// clang-format on

constexpr int Count(const LayoutWidgetT* begin, const LayoutWidgetT* end) {
    return static_cast<int>(end - begin);
}

} // namespace

extern "C" {

Widget gLoadingShell;
Widget gLoadingMessage;

LayoutUnitT gLoadingShellUnit = {"LD_loadingShell", kAppIcon, 1, gLoadingPixmaps, 0, 0};
LayoutUnitT gLogonShellUnit = {"LGN_logonShell", kLogonIcons, 2, gLogonPixmaps, 0, 0};
LayoutUnitT gPasswordShellUnit = {"PW_passwordShell", kAppIcon, 1, gPasswordPixmaps, 0, 0};

const LayoutTableT gLoadingShellLayout = {
    "create_LD_loadingShell", 2, kLoadingRows, Count(std::begin(kLoadingRows), std::end(kLoadingRows)),
    &gLoadingShellUnit,       1, "LD_"};
const LayoutTableT gLogonShellLayout = {"create_LGN_logonShell",
                                        LGN_WIDGET_COUNT,
                                        kLogonRows,
                                        Count(std::begin(kLogonRows), std::end(kLogonRows)),
                                        &gLogonShellUnit,
                                        1,
                                        "LGN_"};
const LayoutTableT gPasswordShellLayout = {"create_PW_passwordShell",
                                           PW_WIDGET_COUNT,
                                           kPasswordRows,
                                           Count(std::begin(kPasswordRows), std::end(kPasswordRows)),
                                           &gPasswordShellUnit,
                                           1,
                                           "PW_"};

/* init_LD_loadingShell_pixmaps - makes the loading screen's picture on the first call */
void init_LD_loadingShell_pixmaps(Widget any) {
    LayoutLoadPixmaps(&gLoadingShellUnit, any);
}

/* init_LGN_logonShell_pixmaps - makes the logon dialog's pictures on the first call */
void init_LGN_logonShell_pixmaps(Widget any) {
    LayoutLoadPixmaps(&gLogonShellUnit, any);
}

/* init_PW_passwordShell_pixmaps - makes the password prompt's picture on the first call */
void init_PW_passwordShell_pixmaps(Widget any) {
    LayoutLoadPixmaps(&gPasswordShellUnit, any);
}

/* create_LD_loadingShell - makes the loading screen and fills its two program-wide handles */
void create_LD_loadingShell(Display* display, char* appName, int argc, char** argv) {
    Widget record[2];
    LayoutBuildInto(&gLoadingShellLayout, nullptr, display, appName, argc, argv, record);
    gLoadingShell = record[0];
    gLoadingMessage = record[1];
}

/* create_LGN_logonShell - makes a logon dialog under a parent: 16 handles */
Widget* create_LGN_logonShell(Widget parent) {
    return LayoutBuild(&gLogonShellLayout, parent);
}

/* free_LGN_logonShell - releases a logon dialog's record */
void free_LGN_logonShell(Widget* record) {
    LayoutFree(record);
}

/* create_PW_passwordShell - makes a password prompt under a parent: 7 handles */
Widget* create_PW_passwordShell(Widget parent) {
    return LayoutBuild(&gPasswordShellLayout, parent);
}

/* free_PW_passwordShell - releases a password prompt's record */
void free_PW_passwordShell(Widget* record) {
    LayoutFree(record);
}

} // extern "C"
