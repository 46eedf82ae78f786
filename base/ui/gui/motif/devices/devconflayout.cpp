/*
 * devconflayout - the widget tables and create functions of the device configuration
 * assistant's pages (see devconflayout.h).
 */
#include "devconflayout.h"

#include <iterator>

#include <Xm/Xm.h>

#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }

namespace {

#define TITLE_CHILD                                                                                          \
    R(XmNchildType, XmFRAME_TITLE_CHILD), R(XmNchildHorizontalAlignment, XmALIGNMENT_BEGINNING)
#define SPIN_TEXT                                                                                            \
    R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmaxLength, 5),       \
        R(XmNcolumns, 5), R(XmNmarginHeight, 3), R(XmNmarginWidth, 3)
#define SPIN_BUTTON R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP)

// clang-format off
const LayoutWidgetT kFirstRows[] = {
    {0, "ADC_firstPageForm", LK_Form, nullptr, {R(XmNwidth, 361), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {1, "ADC_serverLab", LK_Label, "ADC_firstPageForm", {}, "t=form+20 l=form+4", "labelString=Server", "", 0},
    {2, "ADC_serverNameLab", LK_Label, "ADC_firstPageForm", {}, "t=form+20 l=@ADC_serverLab+10", "labelString=Some Server Name", "", 0},
    {3, "ADC_forceScanTog", LK_ToggleButton, "ADC_firstPageForm", {}, "t=form+340 l=form+4", "labelString=Re-scan for devices\tselectColor=red", "", 0},
    {4, "ADC_devTypeFrame", LK_Frame, "ADC_firstPageForm", {}, "t=@ADC_serverLab+4 l=form+4 r=form+4", "", "", 0},
    {5, "ADC_devTypeLab", LK_Label, "ADC_devTypeFrame", {TITLE_CHILD}, "", "labelString=Select Device Type", "", 0},
    {6, "ADC_devTypeForm", LK_Form, "ADC_devTypeFrame", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {7, "ADC_devTypeRad", LK_RadioBox, "ADC_devTypeForm", {R(XmNpacking, XmPACK_TIGHT)}, "t=form b=form l=form r=form", "", "", 0},
    {8, "ADC_libTog", LK_ToggleButtonGadget, "ADC_devTypeRad", {}, "", "labelString=Library\tselectColor=red", "", 0},
    {9, "ADC_standAloneTog", LK_ToggleButtonGadget, "ADC_devTypeRad", {}, "", "labelString=Standalone Drive\tselectColor=red", "", 0},
    {10, "ADC_clientFrame", LK_Frame, "ADC_firstPageForm", {}, "t=@ADC_devTypeFrame+4 b=@ADC_forceScanTog+4 l=form+4 r=form+4", "", "", 0},
    {11, "ADC_clientLab", LK_Label, "ADC_clientFrame", {TITLE_CHILD, R(XmNchildVerticalAlignment, XmALIGNMENT_BASELINE_TOP)}, "", "labelString=Select Client", "", 0},
    {12, "ADC_clientForm", LK_Form, "ADC_clientFrame", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {13, "ADC_clientDa", LK_DrawingArea, "ADC_clientForm", {}, "t=form b=@ADC_horizScroll l=form r=@ADC_vertScroll", "background=white", "", 0},
    {14, "ADC_vertScroll", LK_ScrollBar, "ADC_clientForm", {}, "t=form b=@ADC_horizScroll r=form", "", "", 0},
    {15, "ADC_horizScroll", LK_ScrollBar, "ADC_clientForm", {R(XmNheight, 15), R(XmNorientation, XmHORIZONTAL)}, "b=form l=form r=form+15", "", "", 0},
};

const LayoutWidgetT kSecondRows[] = {
    {0, "ADC_secondPageForm", LK_Form, nullptr, {R(XmNwidth, 361), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {-1, "ADC_2foundTextLab", LK_Label, "ADC_secondPageForm", {}, "t=form+20 l=form+10", "labelString=Halvoren has found the following device", "", 0},
    {1, "ADC_2serverTextLab", LK_Label, "ADC_secondPageForm", {}, "t=@ADC_2foundTextLab+10 l=form+10", "labelString=Server", "", 0},
    {2, "ADC_2clientTextLab", LK_Label, "ADC_secondPageForm", {}, "t=@ADC_2serverTextLab+3 l=form+10", "labelString=Client", "", 0},
    {3, "ADC_2deviceTextLab", LK_Label, "ADC_secondPageForm", {}, "t=@ADC_2clientTextLab+3 l=form+10", "labelString=Device", "", 0},
    {-1, "label5", LK_Label, "ADC_secondPageForm", {}, "t=@ADC_2deviceTextLab+3 l=~ADC_2deviceTextLab", "labelString=Type", "ADC_secondPageForm.", 0},
    {4, "ADC_2serverLab", LK_Label, "ADC_secondPageForm", {}, "t=~ADC_2serverTextLab l=@ADC_2serverTextLab+10", "", "", 0},
    {5, "ADC_2clientLab", LK_Label, "ADC_secondPageForm", {}, "t=~ADC_2clientTextLab l=~ADC_2serverLab", "", "", 0},
    {6, "ADC_2DeviceLab", LK_Label, "ADC_secondPageForm", {}, "t=~ADC_2deviceTextLab l=~ADC_2clientLab", "", "", 0},
    {-1, "ADC_2useWithHVTextLab", LK_Label, "ADC_secondPageForm", {}, "t=@label5+10 l=form+10", "labelString=Do you wish to configure this device for use with Halvoren", "", 0},
    {7, "ADC_dontAskTog", LK_ToggleButton, "ADC_secondPageForm", {}, "t=@ADC_2useWithHVTextLab+10 l=form+10", "labelString=Do not ask again for this device\tselectColor=red", "", 0},
    {8, "ADC_2typeLab", LK_Label, "ADC_secondPageForm", {}, "t=~label5 l=~ADC_2DeviceLab", "", "", 0},
};

const LayoutWidgetT kThirdRows[] = {
    {0, "ADC_thirdPageForm", LK_Form, nullptr, {R(XmNwidth, 361), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {1, "ADC_addLIbTextLab", LK_Label, "ADC_thirdPageForm", {}, "t=form+10 l=form+10", "labelString=Add Device", "", 0},
    {2, "ADC_3serverTextLab", LK_Label, "ADC_thirdPageForm", {}, "t=@ADC_addLIbTextLab+10 l=form+10", "labelString=Server", "", 0},
    {3, "ADC_3clientTextLab", LK_Label, "ADC_thirdPageForm", {}, "t=@ADC_3serverTextLab+3 l=~ADC_3serverTextLab", "labelString=Client", "", 0},
    {4, "ADC_3deviceTextLab", LK_Label, "ADC_thirdPageForm", {}, "t=@ADC_3clientTextLab+3 l=~ADC_3clientTextLab", "labelString=Device", "", 0},
    {5, "ADC_3serverLab", LK_Label, "ADC_thirdPageForm", {}, "t=~ADC_3serverTextLab l=@ADC_3serverTextLab+10", "", "", 0},
    {6, "ADC_3clientLab", LK_Label, "ADC_thirdPageForm", {}, "t=~ADC_3clientTextLab l=~ADC_3serverLab", "", "", 0},
    {7, "ADC_3deviceLab", LK_Label, "ADC_thirdPageForm", {}, "t=~ADC_3deviceTextLab l=~ADC_3clientLab", "", "", 0},
    {8, "ADC_3nameTextLab", LK_Label, "ADC_thirdPageForm", {}, "t=@ADC_3deviceTextLab+10 l=form+10", "labelString=Name", "", 0},
    {9, "ADC_3nameText", LK_TextField, "ADC_thirdPageForm", {R(XmNmarginHeight, 1), R(XmNmarginWidth, 1)}, "t=~ADC_3nameTextLab l=~ADC_3deviceLab r=~form-352", "", "", 0},
    {10, "ADC_3confPerfOptsTog", LK_ToggleButton, "ADC_thirdPageForm", {}, "t=@ADC_3nameTextLab+20 l=form+10", "labelString=Configure Performance Options\tselectColor=red", "", 0},
    {11, "ADC_3scanSharedTog", LK_ToggleButton, "ADC_thirdPageForm", {}, "t=@ADC_3confPerfOptsTog l=form+10", "labelString=Scan clients for remote/shared drives\tselectColor=red", "", 0},
    {12, "ADC_3forceScanTog", LK_ToggleButton, "ADC_thirdPageForm", {}, "t=@ADC_3scanSharedTog l=form+10", "labelString=Force device scan on clients\tselectColor=red", "", 0},
};

const LayoutWidgetT kFourthRows[] = {
    {0, "ADC_fourthPageForm", LK_Form, nullptr, {R(XmNwidth, 361), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {1, "ADC_4perfOptsTextLab", LK_Label, "ADC_fourthPageForm", {}, "t=form+20 l=form+10", "labelString=Drive Performance options", "", 0},
    {2, "ADC_4nameTextLab", LK_Label, "ADC_fourthPageForm", {}, "t=@ADC_4perfOptsTextLab+10 l=~ADC_4perfOptsTextLab", "labelString=Name", "", 0},
    {3, "ADC_4serverTextLab", LK_Label, "ADC_fourthPageForm", {}, "t=@ADC_4nameTextLab+3 l=~ADC_4nameTextLab", "labelString=Server", "", 0},
    {4, "ADC_4clientTextLab", LK_Label, "ADC_fourthPageForm", {}, "t=@ADC_4serverTextLab+3 l=~ADC_4serverTextLab", "labelString=Client", "", 0},
    {5, "ADC_4deviceTextLab", LK_Label, "ADC_fourthPageForm", {}, "t=@ADC_4clientTextLab+3 l=~ADC_4clientTextLab", "labelString=Device", "", 0},
    {6, "ADC_4nameLab", LK_Label, "ADC_fourthPageForm", {}, "t=~ADC_4nameTextLab l=@ADC_4nameTextLab+20", "", "", 0},
    {7, "ADC_4serverLab", LK_Label, "ADC_fourthPageForm", {}, "t=~ADC_4serverTextLab l=~ADC_4nameLab", "", "", 0},
    {8, "ADC_4clientLab", LK_Label, "ADC_fourthPageForm", {}, "t=~ADC_4clientTextLab l=~ADC_4serverLab", "", "", 0},
    {9, "ADC_4deviceLab", LK_Label, "ADC_fourthPageForm", {}, "t=~ADC_4deviceTextLab b=~ADC_4deviceTextLab l=~ADC_4clientLab", "", "", 0},
    {10, "ADC_4memForTFBufTextLab", LK_Label, "ADC_fourthPageForm", {}, "t=@ADC_4deviceLab+20 l=~ADC_4deviceTextLab", "labelString=Amount of memory to assign to transfer buffers (Kb)", "", 0},
    {11, "ADC_4mediaBlockSizeTextLab", LK_Label, "ADC_fourthPageForm", {}, "t=~ADC_4MedBlockSpinFrame l=~ADC_4memForTFBufTextLab", "labelString=Media block size (Kb)", "", 0},
    {12, "ADC_4bufferMemSpinFrame", LK_Frame, "ADC_fourthPageForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=~ADC_4memForTFBufTextLab l=@ADC_4memForTFBufTextLab+10", "", "", 0},
    {13, "ADC_4bufferMemSpinForm", LK_Form, "ADC_4bufferMemSpinFrame", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {14, "ADC_4bufferMemSpinTxt", LK_TextField, "ADC_4bufferMemSpinForm", {SPIN_TEXT}, "t=form l=form", "background=white\tvalue=0", "", 0},
    {15, "ADC_4bufferMemSpinIncBut", LK_PushButton, "ADC_4bufferMemSpinForm", {SPIN_BUTTON}, "t=form b=%50 l=@ADC_4bufferMemSpinTxt", "", "", 0},
    {16, "ADC_4bufferMemSpinDecBut", LK_PushButton, "ADC_4bufferMemSpinForm", {SPIN_BUTTON}, "t=%50 b=form l=@ADC_4bufferMemSpinTxt", "", "", 0},
    {17, "ADC_4MedBlockSpinFrame", LK_Frame, "ADC_fourthPageForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=@ADC_4bufferMemSpinFrame l=~ADC_4bufferMemSpinFrame", "", "", 0},
    {18, "ADC_4MedBlockSpinForm", LK_Form, "ADC_4MedBlockSpinFrame", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {19, "ADC_4MedBlockSpinTxt", LK_TextField, "ADC_4MedBlockSpinForm", {SPIN_TEXT}, "t=form l=form", "background=white\tvalue=0", "", 0},
    {20, "ADC_4MedBlockSpinIncBut", LK_PushButton, "ADC_4MedBlockSpinForm", {SPIN_BUTTON}, "t=form b=%50 l=@ADC_4MedBlockSpinTxt", "", "", 0},
    {21, "ADC_4MedBlockSpinDecBut", LK_PushButton, "ADC_4MedBlockSpinForm", {SPIN_BUTTON}, "t=%50 b=form l=@ADC_4MedBlockSpinTxt", "", "", 0},
    {22, "ADC_4adviceBut", LK_PushButton, "ADC_fourthPageForm", {}, "t=@ADC_4mediaBlockSizeTextLab+10 l=@ADC_4mediaBlockSizeTextLab", "labelString=Advice", "", 0},
};

const LayoutWidgetT kFifthRows[] = {
    {0, "ADC_fifthPageForm", LK_Form, nullptr, {R(XmNwidth, 361), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {1, "ADC_5nameTextLab", LK_Label, "ADC_fifthPageForm", {}, "t=form+20 l=form+10", "labelString=Name", "", 0},
    {2, "ADC_5serverTextLab", LK_Label, "ADC_fifthPageForm", {}, "t=@ADC_5nameTextLab+3 l=~ADC_5nameTextLab", "labelString=Server", "", 0},
    {3, "ADC_5clientTextLab", LK_Label, "ADC_fifthPageForm", {}, "t=@ADC_5serverTextLab+3 l=~ADC_5serverTextLab", "labelString=Client", "", 0},
    {4, "ADC_5deviceTextLab", LK_Label, "ADC_fifthPageForm", {}, "t=@ADC_5clientTextLab+3 l=~ADC_5clientTextLab", "labelString=Device", "", 0},
    {5, "ADC_5drivesTextLab", LK_Label, "ADC_fifthPageForm", {}, "t=@ADC_5deviceTextLab+3 l=~ADC_5deviceTextLab", "labelString=Drives", "", 0},
    {6, "ADC_5nameLab", LK_Label, "ADC_fifthPageForm", {}, "t=~ADC_5nameTextLab l=@ADC_5nameTextLab+20", "labelString=<>", "", 0},
    {7, "ADC_5serverLab", LK_Label, "ADC_fifthPageForm", {}, "t=~ADC_5serverTextLab l=~ADC_5nameLab", "labelString=<>", "", 0},
    {8, "ADC_5clientLab", LK_Label, "ADC_fifthPageForm", {}, "t=~ADC_5clientTextLab l=~ADC_5serverLab", "labelString=<>", "", 0},
    {9, "ADC_5deviceLab", LK_Label, "ADC_fifthPageForm", {}, "t=~ADC_5deviceTextLab l=~ADC_5clientLab", "labelString=<>", "", 0},
    {10, "ADC_5drivesLab", LK_Label, "ADC_fifthPageForm", {}, "t=~ADC_5drivesTextLab l=~ADC_5deviceLab", "labelString=<>", "", 0},
    {11, "ADC_addedTextLab", LK_Label, "ADC_fifthPageForm", {}, "t=@ADC_5drivesLab+20 l=@ADC_5drivesTextLab", "labelString=Device added successfully", "", 0},
};

const LayoutWidgetT kSepClientRows[] = {
    {0, "ADC_sepClientMainForm", LK_Form, nullptr, {R(XmNmappedWhenManaged, True), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {1, "ADC_separateClientFrame", LK_Frame, "ADC_sepClientMainForm", {}, "t=form b=form l=form r=form", "", "", 0},
    {2, "ADC_separateClientLab", LK_Label, "ADC_separateClientFrame", {TITLE_CHILD, R(XmNchildVerticalAlignment, XmALIGNMENT_BASELINE_TOP)}, "", "labelString=Select Client", "", 0},
    {3, "ADC_separateClientForm", LK_Form, "ADC_separateClientFrame", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {4, "ADC_separateClientDa", LK_DrawingArea, "ADC_separateClientForm", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=form b=@ADC_sepHorizScroll l=form r=@ADC_sepVertScroll", "background=white", "", 0},
    {5, "ADC_sepVertScroll", LK_ScrollBar, "ADC_separateClientForm", {}, "t=form b=@ADC_sepHorizScroll r=form", "", "", 0},
    {6, "ADC_sepHorizScroll", LK_ScrollBar, "ADC_separateClientForm", {R(XmNheight, 15), R(XmNorientation, XmHORIZONTAL)}, "b=form l=form r=form+15", "", "", 0},
};
// clang-format on

#define TABLE(function, slots, rows)                                                                         \
    { function, slots, rows, static_cast<int>(std::size(rows)), nullptr, 0, "ADC_" }

} // namespace

extern "C" {

const LayoutTableT gAssistFirstPageLayout =
    TABLE("create_ADC_firstPageForm", ADC_FIRST_WIDGET_COUNT, kFirstRows);
const LayoutTableT gAssistSecondPageLayout =
    TABLE("create_ADC_secondPageForm", ADC_SECOND_WIDGET_COUNT, kSecondRows);
const LayoutTableT gAssistThirdPageLayout =
    TABLE("create_ADC_thirdPageForm", ADC_THIRD_WIDGET_COUNT, kThirdRows);
const LayoutTableT gAssistFourthPageLayout =
    TABLE("create_ADC_fourthPageForm", ADC_FOURTH_WIDGET_COUNT, kFourthRows);
const LayoutTableT gAssistFifthPageLayout =
    TABLE("create_ADC_fifthPageForm", ADC_FIFTH_WIDGET_COUNT, kFifthRows);
const LayoutTableT gAssistSepClientLayout =
    TABLE("create_ADC_sepClientMainForm", ADC_SEPCLIENT_WIDGET_COUNT, kSepClientRows);

/* create_ADC_firstPageForm - the device type and client page, in panel 0: 16 handles */
Widget* create_ADC_firstPageForm(Widget details) {
    return LayoutBuild(&gAssistFirstPageLayout, details);
}

void free_ADC_firstPageForm(Widget* record) {
    LayoutFree(record);
}

/* create_ADC_secondPageForm - the found-device question, in panel 1: 9 handles */
Widget* create_ADC_secondPageForm(Widget details) {
    return LayoutBuild(&gAssistSecondPageLayout, details);
}

void free_ADC_secondPageForm(Widget* record) {
    LayoutFree(record);
}

/* create_ADC_thirdPageForm - the device's name and scan choices, in panel 2: 13 handles */
Widget* create_ADC_thirdPageForm(Widget details) {
    return LayoutBuild(&gAssistThirdPageLayout, details);
}

void free_ADC_thirdPageForm(Widget* record) {
    LayoutFree(record);
}

/* create_ADC_fourthPageForm - the drive performance options, in panel 3: 23 handles */
Widget* create_ADC_fourthPageForm(Widget details) {
    return LayoutBuild(&gAssistFourthPageLayout, details);
}

void free_ADC_fourthPageForm(Widget* record) {
    LayoutFree(record);
}

/* create_ADC_fifthPageForm - the summary of the added device, in panel 4: 12 handles */
Widget* create_ADC_fifthPageForm(Widget details) {
    return LayoutBuild(&gAssistFifthPageLayout, details);
}

void free_ADC_fifthPageForm(Widget* record) {
    LayoutFree(record);
}

/* create_ADC_sepClientMainForm - the separate client tree page: 7 handles */
Widget* create_ADC_sepClientMainForm(Widget parent) {
    return LayoutBuild(&gAssistSepClientLayout, parent);
}

void free_ADC_sepClientMainForm(Widget* record) {
    LayoutFree(record);
}

} // extern "C"
