/*
 * schedlayout - the widget tables and create functions of the schedule page of the job screens (see
 * schedlayout.h).
 */
#include "schedlayout.h"

#include <iterator>
#include <string>

#include <Xm/DialogS.h>
#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }
#define S(name, text)                                                                                        \
    { name, reinterpret_cast<long>(text), LV_STRING }

namespace {

const LayoutIconT kScheduleTabUnitIcons[] = {{7, 3, 2, 7}, {7, 3, 2, 8}};
Pixmap gScheduleTabUnitPixmaps[2];

// clang-format off
const LayoutWidgetT kScheduleRows[] = {
    {0, "scheduleTab", LK_ScrolledWindow, nullptr, {R(XmNwidth, 565), R(XmNheight, 335), R(XmNshadowThickness, 0), R(XmNscrollingPolicy, XmAUTOMATIC)}, "", "", "", 0},
    {-1, "form1", LK_Form, "scheduleTab", {R(XmNmarginWidth, 5), R(XmNmarginHeight, 5)}, "", "", "", 0},
    {1, "SHT_repeatOptionToggleRadBox", LK_RadioBox, "form1", {R(XmNx, 0), R(XmNy, 0), R(XmNorientation, XmHORIZONTAL), R(XmNpacking, XmPACK_TIGHT)}, "t=form l=form", "", "", 0},
    {2, "SHT_immediateTog", LK_ToggleButtonGadget, "SHT_repeatOptionToggleRadBox", {S(XmNuserData, "Run Now")}, "", "labelString=Immediate\tselectColor=red", "", 0},
    {3, "SHT_onceTog", LK_ToggleButtonGadget, "SHT_repeatOptionToggleRadBox", {S(XmNuserData, "Schedule")}, "", "labelString=Once\tselectColor=red", "", 0},
    {4, "SHT_repeatTog", LK_ToggleButtonGadget, "SHT_repeatOptionToggleRadBox", {}, "", "labelString=Repeating\tselectColor=red", "", 0},
    {5, "SHT_triggerTog", LK_ToggleButtonGadget, "SHT_repeatOptionToggleRadBox", {}, "", "labelString=Triggered\tselectColor=red", "", 0},
    {6, "repeatOptions", LK_Frame, "form1", {}, "t=@SHT_repeatOptionToggleRadBox l=form r=form", "", "", 0},
    {-1, "SHT_repeatOptsLab", LK_Label, "repeatOptions", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Schedule Options", "", 0},
    {-1, "form2", LK_Form, "repeatOptions", {}, "", "", "", 0},
    {7, "shed", LK_Form, "form2", {}, "t=form l=form", "", "", 0},
    {8, "SHT_timeForm", LK_Form, "shed", {}, "t=form+10 l=form+10", "", "", 0},
    {-1, "SHT_runAtLab", LK_Label, "SHT_timeForm", {R(XmNx, 0), R(XmNy, 5)}, "t=form+5 l=form", "labelString=Run at", "", 0},
    {9, "SHT_startHourInput", LK_TextField, "SHT_timeForm", {R(XmNx, 40), R(XmNy, 0), R(XmNshadowThickness, 2), R(XmNmaxLength, 2), R(XmNcolumns, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@SHT_runAtLab", "background=white", "", 0},
    {-1, "SHT_colonLab", LK_Label, "SHT_timeForm", {R(XmNx, 68), R(XmNy, 5)}, "t=form+5 l=@SHT_startHourInput", "labelString=:", "", 0},
    {10, "SHT_startMinInput", LK_TextField, "SHT_timeForm", {R(XmNx, 75), R(XmNy, 0), R(XmNshadowThickness, 2), R(XmNmaxLength, 2), R(XmNcolumns, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@SHT_colonLab", "background=white", "", 0},
    {11, "SHT_timeUpBut", LK_PushButton, "SHT_timeForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1), PX(XmNlabelInsensitivePixmap, 1)}, "t=form+2 l=@SHT_startMinInput", "", "", 0},
    {12, "SHT_timeDownBut", LK_PushButton, "SHT_timeForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "b=form+2 l=@SHT_startMinInput", "", "", 0},
    {13, "SHT_dateForm", LK_Form, "shed", {}, "t=form+10 l=@SHT_timeForm+20", "", "", 0},
    {14, "SHT_fromDateLabel", LK_Label, "SHT_dateForm", {R(XmNx, 0), R(XmNy, 5)}, "t=form+5 l=form", "labelString=From", "", 0},
    {15, "SHT_startDayInput", LK_TextField, "SHT_dateForm", {R(XmNx, 32), R(XmNy, 0), R(XmNshadowThickness, 2), R(XmNmaxLength, 2), R(XmNcolumns, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@SHT_fromDateLabel", "background=white", "", 0},
    {-1, "SHT_slash1Lab", LK_Label, "SHT_dateForm", {R(XmNx, 60), R(XmNy, 5)}, "t=form+5 l=@SHT_startDayInput", "labelString=/", "", 0},
    {16, "SHT_startMonthInput", LK_TextField, "SHT_dateForm", {R(XmNx, 68), R(XmNy, 0), R(XmNshadowThickness, 2), R(XmNmaxLength, 5), R(XmNcolumns, 4), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@SHT_slash1Lab", "background=white", "", 0},
    {-1, "SHT_slash2Lab", LK_Label, "SHT_dateForm", {R(XmNx, 110), R(XmNy, 5)}, "t=form+5 l=@SHT_startMonthInput", "labelString=/", "", 0},
    {17, "SHT_startYearInput", LK_TextField, "SHT_dateForm", {R(XmNx, 118), R(XmNy, 0), R(XmNshadowThickness, 2), R(XmNmaxLength, 4), R(XmNcolumns, 4), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@SHT_slash2Lab", "background=white", "", 0},
    {18, "SHT_dateUpBut", LK_PushButton, "SHT_dateForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1), PX(XmNlabelInsensitivePixmap, 1)}, "t=form+2 l=@SHT_startYearInput", "", "", 0},
    {19, "SHT_dateDownBut", LK_PushButton, "SHT_dateForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "b=form+2 l=@SHT_startYearInput", "", "", 0},
    {-1, "SHT_methodLab", LK_Label, "shed", {R(XmNx, 20), R(XmNy, 47)}, "t=@SHT_timeForm+10 l=form+20", "labelString=Method", "", 0},
    {-1, "SHT_optionsLab", LK_Label, "shed", {R(XmNx, 188), R(XmNy, 47)}, "t=@SHT_timeForm+10 l=@radioBox1+40", "labelString=Options", "", 0},
    {-1, "radioBox1", LK_RadioBox, "shed", {R(XmNx, 20), R(XmNy, 75), R(XmNwidth, 74), R(XmNheight, 92), R(XmNpacking, XmPACK_TIGHT)}, "t=@SHT_methodLab+10 l=form+20", "", "", 0},
    {20, "SHT_everydayTog", LK_ToggleButtonGadget, "radioBox1", {S(XmNuserData, "Never")}, "", "labelString=Every Day\tselectColor=red", "", 0},
    {21, "SHT_daysOfWeekTog", LK_ToggleButtonGadget, "radioBox1", {S(XmNuserData, "Weekly")}, "", "labelString=Days of week\tselectColor=red", "", 0},
    {22, "SHT_daysOfMonthTog", LK_ToggleButtonGadget, "radioBox1", {S(XmNuserData, "Monthly")}, "", "labelString=Days of month\tselectColor=red", "", 0},
    {23, "SHT_everyTog", LK_ToggleButtonGadget, "radioBox1", {S(XmNuserData, "Every")}, "", "labelString=Every ...\tselectColor=red", "", 0},
    {24, "everydayOpts", LK_BulletinBoard, "shed", {R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "t=@SHT_optionsLab+10 b=form l=~SHT_optionsLab r=form", "", "", 0},
    {25, "SHT_everyOptsForm", LK_Form, "shed", {R(XmNshadowThickness, 0)}, "t=@SHT_optionsLab+10 b=form l=~SHT_optionsLab r=form", "", "", 0},
    {-1, "SHT_everyLabel", LK_Label, "SHT_everyOptsForm", {R(XmNx, 0), R(XmNy, 49)}, "t=form+49 l=form", "labelString=Every", "SHT_everyOptsForm.", 0},
    {-1, "frame1", LK_Frame, "SHT_everyOptsForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+45 l=@SHT_everyLabel", "", "SHT_everyOptsForm.", 0},
    {-1, "form7", LK_Form, "frame1", {}, "", "", "SHT_everyOptsForm*", 0},
    {26, "SHT_everyNumInput", LK_TextField, "form7", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmaxLength, 3), R(XmNcolumns, 3), R(XmNmarginHeight, 4), R(XmNmarginWidth, 3)}, "t=form l=form", "background=white", "SHT_everyOptsForm*", 0},
    {27, "SHT_everyUpBut", LK_PushButton, "form7", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1)}, "t=form b=%50 l=@SHT_everyNumInput", "", "SHT_everyOptsForm*", 0},
    {28, "SHT_everyDownBut", LK_PushButton, "form7", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2)}, "t=%50 b=form l=@SHT_everyNumInput", "", "SHT_everyOptsForm*", 0},
    {-1, "radioBox2", LK_RadioBox, "SHT_everyOptsForm", {R(XmNx, 83), R(XmNy, 0), R(XmNwidth, 100), R(XmNheight, 130)}, "t=form l=@frame1", "", "SHT_everyOptsForm.", 0},
    {29, "SHT_everyHourTog", LK_ToggleButtonGadget, "radioBox2", {S(XmNuserData, "Hours")}, "", "labelString=Hour(s)\tselectColor=red", "SHT_everyOptsForm*", 0},
    {30, "SHT_everyDayTog", LK_ToggleButtonGadget, "radioBox2", {S(XmNuserData, "Days")}, "", "labelString=Day(s)\tselectColor=red", "SHT_everyOptsForm*", 0},
    {31, "SHT_everyWeekTog", LK_ToggleButtonGadget, "radioBox2", {S(XmNuserData, "Weeks")}, "", "labelString=Week(s)\tselectColor=red", "SHT_everyOptsForm*", 0},
    {32, "SHT_everyMonthTog", LK_ToggleButtonGadget, "radioBox2", {S(XmNuserData, "Months")}, "", "labelString=Month(s)\tselectColor=red", "SHT_everyOptsForm*", 0},
    {33, "SHT_daysOfWeekOptsForm", LK_Form, "shed", {}, "t=@SHT_optionsLab+10 b=form l=~SHT_optionsLab r=form", "", "", 0},
    {-1, "SHT_daysOfWeekRowCol", LK_RowColumn, "SHT_daysOfWeekOptsForm", {R(XmNx, 0), R(XmNy, 0), R(XmNnumColumns, 1), R(XmNspacing, 0), R(XmNentryBorder, 0), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNpacking, XmPACK_COLUMN)}, "t=form l=form", "", "", 0},
    {34, "SHT_sunTog", LK_ToggleButton, "SHT_daysOfWeekRowCol", {S(XmNuserData, "Sun"), R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 2), R(XmNshadowThickness, 0), R(XmNnavigationType, XmTAB_GROUP), R(XmNmarginWidth, 1), R(XmNmarginHeight, 1), R(XmNspacing, 4)}, "", "labelString=Sunday\tselectColor=red", "", 0},
    {35, "SHT_monTog", LK_ToggleButton, "SHT_daysOfWeekRowCol", {S(XmNuserData, "Mon"), R(XmNx, 0), R(XmNy, 24), R(XmNhighlightThickness, 2), R(XmNshadowThickness, 0), R(XmNnavigationType, XmTAB_GROUP), R(XmNmarginWidth, 1), R(XmNmarginHeight, 1), R(XmNspacing, 4)}, "", "labelString=Monday\tselectColor=red", "", 0},
    {36, "SHT_tuesTog", LK_ToggleButton, "SHT_daysOfWeekRowCol", {S(XmNuserData, "Tues"), R(XmNx, 0), R(XmNy, 48), R(XmNhighlightThickness, 2), R(XmNshadowThickness, 0), R(XmNnavigationType, XmTAB_GROUP), R(XmNmarginWidth, 1), R(XmNmarginHeight, 1), R(XmNspacing, 4)}, "", "labelString=Tuesday\tselectColor=red", "", 0},
    {37, "SHT_wedTog", LK_ToggleButton, "SHT_daysOfWeekRowCol", {S(XmNuserData, "Wed"), R(XmNx, 0), R(XmNy, 72), R(XmNhighlightThickness, 2), R(XmNshadowThickness, 0), R(XmNnavigationType, XmTAB_GROUP), R(XmNmarginWidth, 1), R(XmNmarginHeight, 1), R(XmNspacing, 4)}, "", "labelString=Wednesday\tselectColor=red", "", 0},
    {38, "SHT_thurTog", LK_ToggleButton, "SHT_daysOfWeekRowCol", {S(XmNuserData, "Thu"), R(XmNx, 0), R(XmNy, 96), R(XmNhighlightThickness, 2), R(XmNshadowThickness, 0), R(XmNnavigationType, XmTAB_GROUP), R(XmNmarginWidth, 1), R(XmNmarginHeight, 1), R(XmNspacing, 4)}, "", "labelString=Thursday\tselectColor=red", "", 0},
    {39, "SHT_friTog", LK_ToggleButton, "SHT_daysOfWeekRowCol", {S(XmNuserData, "Fri"), R(XmNx, 0), R(XmNy, 120), R(XmNhighlightThickness, 2), R(XmNshadowThickness, 0), R(XmNnavigationType, XmTAB_GROUP), R(XmNmarginWidth, 1), R(XmNmarginHeight, 1), R(XmNspacing, 4)}, "", "labelString=Friday\tselectColor=red", "", 0},
    {40, "SHT_satTog", LK_ToggleButton, "SHT_daysOfWeekRowCol", {S(XmNuserData, "Sat"), R(XmNx, 0), R(XmNy, 144), R(XmNhighlightThickness, 2), R(XmNshadowThickness, 0), R(XmNnavigationType, XmTAB_GROUP), R(XmNmarginWidth, 1), R(XmNmarginHeight, 1), R(XmNspacing, 4)}, "", "labelString=Saturday\tselectColor=red", "", 0},
    {-1, "frame2", LK_Frame, "SHT_daysOfWeekOptsForm", {}, "t=form l=@SHT_daysOfWeekRowCol+20", "", "", 0},
    {-1, "SHT_weeksInMonthLabel", LK_Label, "frame2", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Weeks in Month", "", 0},
    {-1, "form3", LK_Form, "frame2", {}, "", "", "", 0},
    {-1, "radioBox3", LK_RadioBox, "form3", {R(XmNshadowThickness, 0), R(XmNborderWidth, 0), R(XmNnumColumns, 1), R(XmNspacing, 0), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0)}, "t=form l=form", "", "", 0},
    {41, "SHT_allTog", LK_ToggleButtonGadget, "radioBox3", {R(XmNshadowThickness, 0), R(XmNmarginWidth, 1), R(XmNmarginHeight, 1), R(XmNspacing, 4)}, "", "labelString=All\tselectColor=red", "", 0},
    {42, "SHT_selectedTog", LK_ToggleButtonGadget, "radioBox3", {R(XmNshadowThickness, 0), R(XmNmarginWidth, 1), R(XmNmarginHeight, 1), R(XmNspacing, 4)}, "", "labelString=Selected\tselectColor=red", "", 0},
    {-1, "rowcol2", LK_RowColumn, "form3", {R(XmNnumColumns, 1), R(XmNspacing, 0), R(XmNentryBorder, 0), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0)}, "t=@radioBox3 l=form+30", "", "", 0},
    {43, "SHT_firstTog", LK_ToggleButton, "rowcol2", {S(XmNuserData, "1"), R(XmNhighlightThickness, 2), R(XmNshadowThickness, 0), R(XmNmarginWidth, 1), R(XmNmarginHeight, 1), R(XmNspacing, 4)}, "", "labelString=First\tselectColor=red", "", 0},
    {44, "SHT_secondTog", LK_ToggleButton, "rowcol2", {S(XmNuserData, "2"), R(XmNhighlightThickness, 2), R(XmNshadowThickness, 0), R(XmNmarginWidth, 1), R(XmNmarginHeight, 1), R(XmNspacing, 4)}, "", "labelString=Second\tselectColor=red", "", 0},
    {45, "SHT_thirdTog", LK_ToggleButton, "rowcol2", {S(XmNuserData, "3"), R(XmNhighlightThickness, 2), R(XmNshadowThickness, 0), R(XmNmarginWidth, 1), R(XmNmarginHeight, 1), R(XmNspacing, 4)}, "", "labelString=Third\tselectColor=red", "", 0},
    {46, "SHT_fourthTog", LK_ToggleButton, "rowcol2", {S(XmNuserData, "4"), R(XmNhighlightThickness, 2), R(XmNshadowThickness, 0), R(XmNmarginWidth, 1), R(XmNmarginHeight, 1), R(XmNspacing, 4)}, "", "labelString=Fourth\tselectColor=red", "", 0},
    {47, "SHT_lastTog", LK_ToggleButton, "rowcol2", {S(XmNuserData, "Last"), R(XmNhighlightThickness, 2), R(XmNshadowThickness, 0), R(XmNmarginWidth, 1), R(XmNmarginHeight, 1), R(XmNspacing, 4)}, "", "labelString=Last\tselectColor=red", "", 0},
    {48, "SHT_daysOfMonthOptsForm", LK_Form, "shed", {}, "t=@SHT_optionsLab+10 b=form l=~SHT_optionsLab r=form", "", "", 0},
    {-1, "rowcol1", LK_RowColumn, "SHT_daysOfMonthOptsForm", {R(XmNnumColumns, 5), R(XmNspacing, 0), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNorientation, XmHORIZONTAL), R(XmNpacking, XmPACK_COLUMN)}, "t=form l=form", "", "", 0},
    {49, "SHT_dom1Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "1")}, "", "labelString=1\tselectColor=red", "", 0},
    {50, "SHT_dom2Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "2")}, "", "labelString=2\tselectColor=red", "", 0},
    {51, "SHT_dom3Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "3")}, "", "labelString=3\tselectColor=red", "", 0},
    {52, "SHT_dom4Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "4")}, "", "labelString=4\tselectColor=red", "", 0},
    {53, "SHT_dom5Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "5")}, "", "labelString=5\tselectColor=red", "", 0},
    {54, "SHT_dom6Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "6")}, "", "labelString=6\tselectColor=red", "", 0},
    {55, "SHT_dom7Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "7")}, "", "labelString=7\tselectColor=red", "", 0},
    {56, "SHT_dom8Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "8")}, "", "labelString=8\tselectColor=red", "", 0},
    {57, "SHT_dom9Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "9")}, "", "labelString=9\tselectColor=red", "", 0},
    {58, "SHT_dom10Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "10")}, "", "labelString=10\tselectColor=red", "", 0},
    {59, "SHT_dom11Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "11")}, "", "labelString=11\tselectColor=red", "", 0},
    {60, "SHT_dom12Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "12")}, "", "labelString=12\tselectColor=red", "", 0},
    {61, "SHT_dom13Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "13")}, "", "labelString=13\tselectColor=red", "", 0},
    {62, "SHT_dom14Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "14")}, "", "labelString=14\tselectColor=red", "", 0},
    {63, "SHT_dom15Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "15")}, "", "labelString=15\tselectColor=red", "", 0},
    {64, "SHT_dom16Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "16")}, "", "labelString=16\tselectColor=red", "", 0},
    {65, "SHT_dom17Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "17")}, "", "labelString=17\tselectColor=red", "", 0},
    {66, "SHT_dom18Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "18")}, "", "labelString=18\tselectColor=red", "", 0},
    {67, "SHT_dom19Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "19")}, "", "labelString=19\tselectColor=red", "", 0},
    {68, "SHT_dom20Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "20")}, "", "labelString=20\tselectColor=red", "", 0},
    {69, "SHT_dom21Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "21")}, "", "labelString=21\tselectColor=red", "", 0},
    {70, "SHT_dom22Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "22")}, "", "labelString=22\tselectColor=red", "", 0},
    {71, "SHT_dom23Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "23")}, "", "labelString=23\tselectColor=red", "", 0},
    {72, "SHT_dom24Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "24")}, "", "labelString=24\tselectColor=red", "", 0},
    {73, "SHT_dom25Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "25")}, "", "labelString=25\tselectColor=red", "", 0},
    {74, "SHT_dom26Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "26")}, "", "labelString=26\tselectColor=red", "", 0},
    {75, "SHT_dom27Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "27")}, "", "labelString=27\tselectColor=red", "", 0},
    {76, "SHT_dom28Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "28")}, "", "labelString=28\tselectColor=red", "", 0},
    {77, "SHT_dom29Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "29")}, "", "labelString=29\tselectColor=red", "", 0},
    {78, "SHT_dom30Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "30")}, "", "labelString=30\tselectColor=red", "", 0},
    {79, "SHT_dom31Tog", LK_ToggleButton, "rowcol1", {S(XmNuserData, "31")}, "", "labelString=31\tselectColor=red", "", 0},
    {80, "SHT_domLastTog", LK_ToggleButton, "SHT_daysOfMonthOptsForm", {}, "t=@rowcol1 l=form", "labelString=Last\tselectColor=red", "", 0},
    {81, "SHT_triggerForm", LK_Form, "form2", {}, "t=form l=form", "", "", 0},
    {-1, "SHT_triggerNameLabel", LK_Label, "SHT_triggerForm", {}, "t=form+5 l=form+5", "labelString=Trigger Name", "", 0},
    {82, "SHT_triggerNameInput", LK_TextField, "SHT_triggerForm", {R(XmNhighlightThickness, 2), R(XmNshadowThickness, 2), R(XmNmaxLength, 64), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form+5 l=@SHT_triggerNameLabel+5", "background=white", "", 0},
    {-1, "form6", LK_Form, "form1", {R(XmNx, 0), R(XmNy, 405), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNautoUnmanage, False), R(XmNhorizontalSpacing, 0), R(XmNverticalSpacing, 0)}, "t=@SHT_jobOptionsFrame l=form r=form", "", "", 0},
    {-1, "SHT_scheduleSetLab", LK_Label, "form6", {}, "t=form+10 l=form+5", "labelString=Schedule Set", "", 0},
    {-1, "SHT_scheduleSetNameFrame", LK_Frame, "form6", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+10 l=@SHT_scheduleSetLab+10", "", "", 0},
    {83, "SHT_scheduleSetNameTxt", LK_Label, "SHT_scheduleSetNameFrame", {R(XmNwidth, 200), R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, False)}, "", "labelString=<>", "SHT_scheduleSetNameFrame.", 0},
    {84, "SHT_scheduleSetLoadBut", LK_PushButton, "form6", {R(XmNshadowThickness, 2)}, "t=form+10 l=@SHT_scheduleSetNameFrame+15", "labelString=Load", "", 0},
    {85, "SHT_scheduleSetSaveBut", LK_PushButton, "form6", {R(XmNshadowThickness, 2)}, "t=form+10 l=@SHT_scheduleSetLoadBut+10", "labelString=Save As", "", 0},
    {86, "SHT_scheduleSetDeleteBut", LK_PushButton, "form6", {R(XmNshadowThickness, 2)}, "t=form+10 l=@SHT_scheduleSetSaveBut+10", "labelString=Delete", "", 0},
    {87, "SHT_scheduleSetModifyChk", LK_ToggleButton, "form6", {}, "t=form+10 l=@SHT_scheduleSetDeleteBut+10", "labelString=Modify\tselectColor=red", "", 0},
    {88, "SHT_jobOptionsFrame", LK_Frame, "form1", {}, "t=@repeatOptions l=form r=form", "", "", 0},
    {89, "SHT_jobOptionsFrameLab", LK_Label, "SHT_jobOptionsFrame", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Job Options", "", 0},
    {90, "SHT_jobOptionsForm", LK_Form, "SHT_jobOptionsFrame", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {91, "SHT_jobRetriesTog", LK_ToggleButton, "SHT_jobOptionsForm", {R(XmNheight, 26), R(XmNhighlightThickness, 1), R(XmNmarginTop, 1), R(XmNmarginBottom, 0), R(XmNmarginHeight, 0), R(XmNalignment, XmALIGNMENT_CENTER), R(XmNrecomputeSize, True), R(XmNspacing, 1)}, "t=form+8 b=@SHT_jobPriorityLabel l=form+5", "labelString=Job Retries\\n\tselectColor=red", "", 0},
    {-1, "frame4", LK_Frame, "SHT_jobOptionsForm", {R(XmNx, 94), R(XmNy, 8), R(XmNshadowType, XmSHADOW_IN)}, "t=~SHT_jobRetriesTog l=@SHT_jobRetriesTog+5", "", "", 0},
    {92, "SHT_retriesSpinForm", LK_Form, "frame4", {R(XmNresizePolicy, XmRESIZE_ANY)}, "", "", "", 0},
    {93, "SHT_retriesNumInput", LK_TextField, "SHT_retriesSpinForm", {R(XmNx, 0), R(XmNy, 0), R(XmNheight, 23), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmaxLength, 3), R(XmNcolumns, 3), R(XmNmarginHeight, 4), R(XmNmarginWidth, 3)}, "t=form l=form", "background=white", "", 0},
    {94, "SHT_retriesUpBut", LK_PushButton, "SHT_retriesSpinForm", {R(XmNheight, 12), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1)}, "t=~SHT_retriesNumInput l=@SHT_retriesNumInput", "", "", 0},
    {95, "SHT_retriesDownBut", LK_PushButton, "SHT_retriesSpinForm", {R(XmNheight, 12), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2)}, "b=~SHT_retriesNumInput l=@SHT_retriesNumInput", "", "", 0},
    {96, "SHT_jobPriorityLabel", LK_Label, "SHT_jobOptionsForm", {}, "t=form+43 l=form+22", "labelString=Job Priority", "", 0},
    {-1, "frame5", LK_Frame, "SHT_jobOptionsForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=~SHT_jobPriorityLabel l=@SHT_jobPriorityLabel+5", "", "", 0},
    {97, "SHT_prioritySpinForm", LK_Form, "frame5", {R(XmNresizePolicy, XmRESIZE_ANY)}, "", "", "", 0},
    {98, "SHT_priorityNumInput", LK_TextField, "SHT_prioritySpinForm", {R(XmNx, 0), R(XmNy, 0), R(XmNheight, 23), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmaxLength, 3), R(XmNcolumns, 3), R(XmNmarginHeight, 4), R(XmNmarginWidth, 3)}, "t=form l=form", "background=white", "", 0},
    {99, "SHT_priorityUpBut", LK_PushButton, "SHT_prioritySpinForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1)}, "t=form b=%50 l=@SHT_priorityNumInput", "", "", 0},
    {100, "SHT_priorityDownBut", LK_PushButton, "SHT_prioritySpinForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2)}, "t=%50 b=form l=@SHT_priorityNumInput", "", "", 0},
    {101, "SHT_retryForm", LK_Form, "SHT_jobOptionsForm", {}, "t=~frame4 l=@frame4+5", "", "", 0},
    {102, "SHT_retryAfterLab", LK_Label, "SHT_retryForm", {R(XmNx, 0), R(XmNy, 5)}, "t=form+5 l=form", "labelString=Retry after", "", 0},
    {103, "SHT_retryHourInput", LK_TextField, "SHT_retryForm", {R(XmNx, 61), R(XmNy, 0), R(XmNshadowThickness, 2), R(XmNmaxLength, 2), R(XmNcolumns, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@SHT_retryAfterLab", "background=white", "", 0},
    {-1, "SHT_colonLab", LK_Label, "SHT_retryForm", {R(XmNx, 89), R(XmNy, 5)}, "t=form+5 l=@SHT_retryHourInput", "labelString=:", "", 0},
    {104, "SHT_retryMinuteInput", LK_TextField, "SHT_retryForm", {R(XmNx, 96), R(XmNy, 0), R(XmNshadowThickness, 2), R(XmNmaxLength, 2), R(XmNcolumns, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@SHT_colonLab", "background=white", "", 0},
    {105, "SHT_retryUpBut", LK_PushButton, "SHT_retryForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1), PX(XmNlabelInsensitivePixmap, 1)}, "t=form+2 l=@SHT_retryMinuteInput", "", "", 0},
    {106, "SHT_retryDownBut", LK_PushButton, "SHT_retryForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "b=form+2 l=@SHT_retryMinuteInput", "", "", 0},
    {107, "SHT_hoursMinsLab", LK_Label, "SHT_jobOptionsForm", {}, "t=~SHT_retryForm b=~SHT_retryForm l=@SHT_retryForm+5", "labelString=hours:minutes", "", 0},
    {108, "SHT_priorityExpLab", LK_Label, "SHT_jobOptionsForm", {}, "t=form+43 l=@frame5+5", "labelString=1 = highest priority, 100 = lowest priority", "", 0},
};
// clang-format on

/* WorkArea - gives a scrolled window its own scroll bars back with the named form as its work area */
void WorkArea(Widget window, const char* form) {
    Widget horizontal = nullptr, vertical = nullptr;
    XtVaGetValues(window, XmNhorizontalScrollBar, &horizontal, XmNverticalScrollBar, &vertical, nullptr);
    std::string path = std::string("*") + form;
    XmScrolledWindowSetAreas(window, horizontal, vertical, XtNameToWidget(window, path.c_str()));
}

} // namespace

extern "C" {

LayoutUnitT gScheduleTabUnit = {"scheduleTab", kScheduleTabUnitIcons, 2, gScheduleTabUnitPixmaps, 0, 0};

/* init_scheduleTab_pixmaps - makes the unit's pictures on the first call */
void init_scheduleTab_pixmaps(Widget any) {
    LayoutLoadPixmaps(&gScheduleTabUnit, any);
}

const LayoutTableT gScheduleTabLayout = {"create_scheduleTab",
                                         SHT_WIDGET_COUNT,
                                         kScheduleRows,
                                         static_cast<int>(std::size(kScheduleRows)),
                                         &gScheduleTabUnit,
                                         0,
                                         "SHT_"};

Widget SHT_schedulePixmaps;

/* create_SHT_schedulePixmaps - makes the unit's holder shell and its pictures with it */
void create_SHT_schedulePixmaps(Widget parent) {
    Arg args[1];
    XtSetArg(args[0], XmNallowShellResize, True);
    SHT_schedulePixmaps = XmCreateDialogShell(parent, const_cast<char*>("SHT_schedulePixmaps"), args, 1);
    LayoutLoadPixmaps(&gScheduleTabUnit, SHT_schedulePixmaps);
}

/* create_scheduleTab - the schedule page: 109 handles */
Widget* create_scheduleTab(Widget page) {
    Widget* w = LayoutBuild(&gScheduleTabLayout, page);
    WorkArea(w[0], "form1");
    return w;
}

void free_scheduleTab(Widget* record) {
    LayoutFree(record);
}

} // extern "C"
