/*
 * fallback - the fallback rows that no layout function's table holds, the order of the
 * table's blocks, and the list of layout tables whose rows the generator adds.
 *
 * The blocks: 1 the sizes of the top-level windows (height first), 2 the GUI's
 * application-wide colours and fonts, 3 the configurator's, then one block per screen
 * family in the order below. Sample server names are "halvoren-server".
 */
#include "fallback.h"

#include <iterator>

#include "aboutlayout.h"
#include "accesslayout.h"
#include "adddevlayout.h"
#include "assistlayout.h"
#include "backuptabslayout.h"
#include "clientlayout.h"
#include "deflayout.h"
#include "devconflayout.h"
#include "devmgmtlayout.h"
#include "domainlayout.h"
#include "jobmgmtlayout.h"
#include "loglayout.h"
#include "logonlayout.h"
#include "mainlayout.h"
#include "medmgmtlayout.h"
#include "policylayout.h"
#include "progresslayout.h"
#include "remconflayout.h"
#include "reportlayout.h"
#include "restorelayout.h"
#include "schedlayout.h"
#include "setdlglayout.h"
#include "statuslayout.h"
#include "userpropslayout.h"

namespace {

// Expands to three separate array elements, one each for labels, buttons and text, so std::size
// counts them as three rows. Both arguments must be string literals, because the rows are joined
// by literal concatenation. With "HLP_helpShell" the first element becomes
// "halvoren*HLP_helpShell.labelFontList: " followed by the font pattern. The macro ends without a
// comma, so the call needs its own.
#define SHELL_FONTS(shell, font)                                                                             \
    "halvoren*" shell ".labelFontList: " font, "halvoren*" shell ".buttonFontList: " font,                   \
        "halvoren*" shell ".textFontList: " font

// One Motif font set written as a single literal. Semicolons separate the patterns and the closing
// colon tells Motif that the entry is a font set and not a single font, so both kinds of mark must
// survive an edit. The later patterns add Japanese, Korean and Chinese character sets to the
// Helvetica one. Write it straight after "fontList:" with no comma, or the row splits in two.
#define FONT_SET                                                                                             \
    "*helv*med*r*normal*12*;-misc-fixed-medium-r-normal--14-*-*-*-*-*-jisx0208.1983-0;"                      \
    "*-medium-r-normal--*-*-*-*-*-*-ksc5601.1987-0;*-medium-r-normal--*-*-*-*-*-*-gb2312.1980-0;"            \
    "-misc-fixed-medium-r-normal--14-*-*-*-*-*-jisx0201.1976-0;"                                             \
    "-misc-fixed-medium-r-normal--14-*-*-*-*-*-jisx0212.1990-0:"

// Each window takes a pair of rows, for example toplevel at 400 high and 596 wide. The name after
// the star must be spelled exactly as the shell widget is named, since a row that matches no
// widget is silently ignored by the X resource manager. The star lets the shell sit at any depth
// below the application.
const char* const kSizes[] = {
    "halvoren*toplevel.height:400",
    "halvoren*toplevel.width:596",
    "halvoren*BK_backupShell.height:660",
    "halvoren*BK_backupShell.width:630",
    "halvoren*RS_restoreShell.height:660",
    "halvoren*RS_restoreShell.width:630",
    "halvoren*CL_clientMgmntShell.height:450",
    "halvoren*CL_clientMgmntShell.width:480",
    "halvoren*SR_serverMgmntShell.height:450",
    "halvoren*SR_serverMgmntShell.width:480",
    "halvoren*DVM_devMgmntShell.height:450",
    "halvoren*DVM_devMgmntShell.width:600",
    "halvoren*AD_addDevShell.height:550",
    "halvoren*AD_addDevShell.width:630",
    "halvoren*ASD_addSimpleDevShell.height:550",
    "halvoren*ASD_addSimpleDevShell.width:630",
    "halvoren*ST_statusShell.height:760",
    "halvoren*ST_statusShell.width:600",
    "halvoren*MED_mediaMgmntShell.height:500",
    "halvoren*MED_mediaMgmntShell.width:750",
    "halvoren*JB_jobShell.height:500",
    "halvoren*JB_jobShell.width:750",
    "halvoren*LG_logShell.height:500",
    "halvoren*LG_logShell.width:630",
    "halvoren*HLP_helpShell.height:1000",
    "halvoren*HLP_helpShell.width:600",
};

// The broad rows give way to the more specific ones: for a widget inside toolTip,
// "halvoren*toolTip*background" beats "halvoren*background", so it is wheat and not grey. A dot
// before the resource binds it to that widget alone, so da itself is white while a child of da
// still falls back to #c0c0c0. In "*.input" the star wins over the dot, so the name matches at any
// depth.
const char* const kGuiWide[] = {
    "halvoren*background:#c0c0c0",
    "halvoren*foreground:black",
    "halvoren*toolTip*background:wheat",
    "halvoren*toolTip*foreground:black",
    "halvoren*fontList:" FONT_SET,
    "halvoren*da.background:white",
    "halvoren*deviceDa.background:white",
    "halvoren*DF_toggle.selectColor:red",
    "halvoren*.input.background:white",
    "halvoren*.comboInput.background:white",
    "halvoren*textstyles.fontList:-*-helvetica-bold-r-normal-*-12*",
};

// The first component of a row is matched against the application itself, so an application named
// hvconfigurator does not pick up the halvoren* rows by name and needs its own copies. The two
// colours equal those in kGuiWide and the fonts share FONT_SET; a change of the common look has to
// be made to the colours in both arrays.
const char* const kConfiguratorWide[] = {
    "hvconfigurator*background:#c0c0c0",
    "hvconfigurator*foreground:black",
    "hvconfigurator*fontList:" FONT_SET,
};

// The dots demand direct parentage: CON_configOkBut must be a child of CON_rowcol1, itself a child
// of CON_mainForm, so putting another container between them stops the row from matching. Names
// ending in Lab are fixed captions, while machineName, ipAddress, HvStatus and the like are value
// fields that read "Unknown" until something sets their labelString. Keep the comma after each
// row: without it the compiler joins two rows into one string and the count drops by one without
// an error.
const char* const kConfigurator[] = {
    "hvconfigurator.title: Configurator",
    "hvconfigurator*CON_mainForm.CON_rowcol1.CON_configOkBut.labelString: Ok",
    "hvconfigurator*CON_mainForm.CON_rowcol1.CON_configCancelBut.labelString: Cancel",
    "hvconfigurator*CON_mainForm.CON_rowcol1.CON_configApplyBut.labelString: Apply",
    "hvconfigurator*CON_machinePageForm.CON_machNameLab.labelString: Machine Name",
    "hvconfigurator*CON_machinePageForm.CON_machIdLab.labelString: Machine ID",
    "hvconfigurator*CON_machinePageForm.CON_networkNameLab.labelString: Network Name(s)",
    "hvconfigurator*CON_machinePageForm.CON_IPAddrLab.labelString: IP Address(es)",
    "hvconfigurator*CON_machinePageForm.CON_hvVersionLab.labelString: Version",
    "hvconfigurator*CON_machinePageForm.CON_osVersionLab.labelString: O.S. Version",
    "hvconfigurator*CON_machinePageForm.machineName.labelString: Unknown",
    "hvconfigurator*CON_machinePageForm.machineId.labelString: Unknown",
    "hvconfigurator*CON_machinePageForm.networkName.labelString: Unknown",
    "hvconfigurator*CON_machinePageForm.ipAddress.labelString: Unknown",
    "hvconfigurator*CON_machinePageForm.hvVersion.labelString: Unknown",
    "hvconfigurator*CON_machinePageForm.osVersion.labelString: Unknown",
    "hvconfigurator*CON_servicePageForm.CON_currentStateLab.labelString: Current State",
    "hvconfigurator*CON_servicePageForm.HvStatus.labelString: Unknown",
    "hvconfigurator*CON_servicePageForm.CON_stopHalvorenBut.labelString: Stop Service",
    "hvconfigurator*CON_servicePageForm.CON_startHalvorenBut.labelString: Start Service",
    "hvconfigurator*CON_pluginPageForm.CON_installSoftBut.labelString: Install Software",
    "hvconfigurator*CON_pluginPageForm.CON_installedPackagesLab.labelString: Installed Packages",
    "hvconfigurator*CON_pluginPageForm.CON_removeSoftwareBut.labelString: Remove Software",
};

// The same two rows open kTitleAndFonts, and both arrays are listed in kGroups. In an X resource
// database a later row with the same name replaces the earlier one, so change the title or icon
// name in both places; while they agree, the order of the blocks makes no difference to the
// result.
const char* const kTitle[] = {
    "halvoren.title: Halvoren",
    "halvoren.iconName: Halvoren",
};

// The dot after the application name binds these fonts to the top-level shell itself. They do not
// reach the resources of other shells, which is why the separate windows get their own three rows
// through SHELL_FONTS.
const char* const kTitleAndFonts[] = {
    "halvoren.title: Halvoren",
    "halvoren.iconName: Halvoren",
    "halvoren.labelFontList: *helv*med*r*normal*12*",
    "halvoren.buttonFontList: *helv*med*r*normal*12*",
    "halvoren.textFontList: *helv*med*r*normal*12*",
};

// The SHELL_FONTS line stands among ordinary rows because it expands to three of them. The menu
// rows do not name HLP_helpShell; they match on a parent called "menu" or HLP_menuBar plus an HLP_
// button name, so the prefix is what keeps them from touching the menus of other screens. The
// window's height and width are in kSizes.
const char* const kHelp[] = {
    "halvoren*HLP_helpShell.title: Halvoren Help",
    "halvoren*HLP_helpShell.iconName: Halvoren Help",
    SHELL_FONTS("HLP_helpShell", "*helv*med*r*normal*12*"),
    "halvoren*HLP_menuBar.HLP_filecascade.labelString: File",
    "halvoren*HLP_menuBar.HLP_filecascade.mnemonic: F",
    "halvoren*HLP_menuBar.HLP_actionCascade.labelString: Go",
    "halvoren*HLP_menuBar.HLP_actionCascade.mnemonic: A",
    "halvoren*menu.HLP_menuCloseButton.labelString: Close",
    "halvoren*menu.HLP_menuCloseButton.mnemonic: x",
    "halvoren*menu.HLP_menuBackButton.labelString: Back",
    "halvoren*menu.HLP_menuBackButton.mnemonic: r",
    "halvoren*menu.HLP_menuForwardButton.labelString: Forward",
    "halvoren*menu.HLP_menuForwardButton.mnemonic: r",
    "halvoren*menu.HLP_menuContentsButton.labelString: Contents",
    "halvoren*menu.HLP_menuContentsButton.mnemonic: r",
    "halvoren*menu.HLP_menuIndexButton.labelString: Index",
    "halvoren*menu.HLP_menuIndexButton.mnemonic: r",
    "halvoren*HLP_toolBackButton.labelString: B",
    "halvoren*HLP_toolForwardButton.labelString: B",
    "halvoren*HLP_toolContentsButton.labelString: B",
    "halvoren*HLP_toolIndexButton.labelString: B",
    "halvoren*HLP_timeDate.labelString: <>",
};

// Three entries make five rows: the title, the icon name and the three font rows. kSizes has no
// pair for this shell, so its size is not set from this file.
const char* const kGlobalNotification[] = {
    "halvoren*GNOT_globalNotificationShell.title: Global notification",
    "halvoren*GNOT_globalNotificationShell.iconName: Global notification",
    SHELL_FONTS("GNOT_globalNotificationShell", "*helv*med*r*normal*12*"),
};

// Six literals make four rows, because a literal ending in "labelString: " has no comma and joins
// the text on the next line. XmMenuShell is Motif's class name for a menu's shell, and a component
// may match by class as well as by name. Every level from DEF_BasicDefsForm down is joined by a
// dot, so a change in the menu's nesting breaks all four rows.
const char* const kBasicFrameMenus[] = {
    "halvoren*DEF_BasicDefsForm.DEF_menuBar.XmMenuShell.DEF_viewMenu.PRM_menuProdReportsBut.labelString: "
    "Produced reports",
    "halvoren*DEF_BasicDefsForm.DEF_menuBar.XmMenuShell.DEF_viewMenu.PRM_menuSortBut.labelString: Sort",
    "halvoren*DEF_BasicDefsForm.DEF_menuBar.XmMenuShell.DEF_viewMenu.PRM_menuFieldSelectBut.labelString: "
    "Field Selection",
    "halvoren*DEF_BasicDefsForm.DEF_menuBar.XmMenuShell.DEF_viewMenu.PRM_menuFilterBut.labelString: Filter",
};

/* The one row every DEF_comboEdit shares, the basic frame's and the report filter page's:
   the frame's own rows run under DEF_BasicDefsForm. */
const char* const kSharedCombo[] = {
    "halvoren*DEF_comboEdit.value: halvoren-server",
};

// A resource value runs to the end of its row, so the space in the colour name "ghost white" needs
// no quoting. Naming the widget makes this row win over the grey of "halvoren*background" in
// kGuiWide.
const char* const kClientGroups[] = {
    "halvoren*ACTC_clientGroupsDa.background: ghost white",
    "halvoren*ACTC_addClientGroupsButton.labelString: Add Client Group",
};

// The doubled backslash puts a backslash and an n into the row, which the resource manager turns
// into a line break: "Load\\nTemplate" shows on two lines. A single backslash would put a real
// newline in the string, which ends a resource row early. In the list rows commas separate the
// items, and itemCount must equal their number: three for "Server 1,Server 2,Development", four
// for the template lists. Change both rows together.
const char* const kTemplates[] = {
    "halvoren*SLT_loadBackupShell.title: Load Template",
    SHELL_FONTS("SLT_loadBackupShell", "*helv*bold*r*normal*14*"),
    "halvoren*SLT_saveAsBackupShell.title: Save As",
    SHELL_FONTS("SLT_saveAsBackupShell", "*helv*bold*r*normal*14*"),
    SHELL_FONTS("SLT_saveAsWarningShell", "*helv*bold*r*normal*14*"),
    "halvoren*SLT_saveAsWarningDialog.messageString: Template name already exists.\\nDo you wish to "
    "overwrite it ?",
    "halvoren*SLT_saveAsWarningDialog.okLabelString: OK",
    "halvoren*SLT_saveAsWarningDialog.helpLabelString: Help",
    "halvoren*SLT_loadFromServerLab.labelString: Load from server",
    "halvoren*SLT_loadOptionsLab.labelString: Load Options",
    "halvoren*SLT_existingTenplatesLab.labelString: Existing Templates",
    "halvoren*SLT_saveTabsLab.labelString: Save Tabs",
    "halvoren*SLT_enterTemplateNameLab.labelString: Enter tempate name",
    "halvoren*SLT_existingTemplatesLab.labelString: Existing Templates",
    "halvoren*SLT_saveToServerLab.labelString: Save to server",
    "halvoren*SLT_loadTplateBut.labelString: Load\\nTemplate",
    "halvoren*SLT_cancelLoadTplateBut.labelString: Cancel",
    "halvoren*SLT_helpLoadTplateBut.labelString: Help",
    "halvoren*SLT_saveTplateBut.labelString: Save\\nTemplate",
    "halvoren*SLT_cancelSaveTplateBut.labelString: Cancel",
    "halvoren*SLT_helpSaveTplateBut.labelString: Help",
    "halvoren*SLT_selectionLdBkupChk.labelString: Selection",
    "halvoren*SLT_selectionLdBkupChk.selectColor: red",
    "halvoren*SLT_selectionSavBkChk.labelString: Selection",
    "halvoren*SLT_selectionSavBkChk.selectColor: red",
    "halvoren*SLT_backupOptsLdBkupChk.labelString: Backup Options",
    "halvoren*SLT_backupOptsLdBkupChk.selectColor: red",
    "halvoren*SLT_bkOptsSavBkChk.labelString: Backup Options",
    "halvoren*SLT_bkOptsSavBkChk.selectColor: red",
    "halvoren*SLT_scheduleLdBkupChk.labelString: Schedule",
    "halvoren*SLT_scheduleLdBkupChk.selectColor: red",
    "halvoren*SLT_scheduleSavBkChk.labelString: Schedule",
    "halvoren*SLT_scheduleSavBkChk.selectColor: red",
    "halvoren*SLT_targetLdBkupChk.labelString: Target",
    "halvoren*SLT_targetLdBkupChk.selectColor: red",
    "halvoren*SLT_targetSavBkChk.labelString: Target",
    "halvoren*SLT_targetSavBkChk.selectColor: red",
    "halvoren*SLT_adOptsLdBkupChk.labelString: Advanced Options",
    "halvoren*SLT_adOptsLdBkupChk.selectColor: red",
    "halvoren*SLT_adOptsSavBkChk.labelString: Advanced Options",
    "halvoren*SLT_adOptsSavBkChk.selectColor: red",
    "halvoren*SLT_svrLoadTplateList.background: white",
    "halvoren*SLT_svrLoadTplateList.itemCount: 3",
    "halvoren*SLT_svrLoadTplateList.items: Server 1,Server 2,Development",
    "halvoren*SLT_svrSaveTemplateListInput.background: white",
    "halvoren*SLT_svrSaveTemplateListInput.itemCount: 3",
    "halvoren*SLT_svrSaveTemplateListInput.items: Server 1,Server 2,Development",
    "halvoren*SLT_tplateListLdBackupInput.background: white",
    "halvoren*SLT_tplateListLdBackupInput.itemCount: 4",
    "halvoren*SLT_tplateListLdBackupInput.items: Monday,Tuesday,Accounts Daily,Accounts Weekend",
    "halvoren*SLT_tplateListSavBk.background: white",
    "halvoren*SLT_tplateListSavBk.itemCount: 4",
    "halvoren*SLT_tplateListSavBk.items: Monday,Tuesday,Accounts Daily,Accounts Weekend",
    "halvoren*SLT_svrLoadTplateSelInput.background: white",
    "halvoren*SLT_saveTemplateSelectionInput.background: white",
    "halvoren*SLT_tplateNameSaveBk.background: white",
};

/* A slot groups page of the add device screen that no screen creates. */
const char* const kSlotGroups[] = {
    "halvoren*ADT_numGroupsLab.labelString: Number of  groups",
    "halvoren*ADT_numGroupsInput.background: white",
    "halvoren*ADT_groupNameLab.labelString: Group Name",
    "halvoren*ADT_slotRangeLab.labelString: Slot Range",
    "halvoren*ADT_fromSlotLab.labelString: From Slot",
    "halvoren*ADT_toSlotLab.labelString: To Slot",
    "halvoren*ADT_reserveCleaningSlotsChk.labelString: Reserve Cleaning Slots",
    "halvoren*ADT_reserveCleaningSlotsChk.selectColor: red",
    "halvoren*ADT_cleanToInput.background: white",
};

/* A report fields page that no screen creates. */
const char* const kReportFields[] = {
    "halvoren*RTLT_availableFieldsLab.labelString: Available fields",
    "halvoren*RTLT_bottomLab.labelString: Selected components",
    "halvoren*RTLT_downButton.labelString: Down",
    "halvoren*RTLT_upButton.labelString: Up",
    "halvoren*RTLT_removeButton.labelString: Remove",
};

// Fills the members of FallbackGroupT by position: family, rows, count. GROUP("title", kTitle)
// gives "title", the array and 2. The second argument must be a real array, as std::size does not
// compile for a plain pointer; the count therefore follows the array whenever rows are added or
// removed.
#define GROUP(family, rows)                                                                                  \
    { family, rows, static_cast<int>(std::size(rows)) }

// A new row array has no effect until it has an entry here. The family string is the key that ties
// a group to its place in kOrder, and the position in this list is not the table order: "ADT_" is
// thirteenth here but ninth there. A key need not be the prefix of its rows, as "DEF2_" shows,
// whose rows start with DEF_ names and stand apart from the "DEF_" block.
const FallbackGroupT kGroups[] = {
    GROUP("sizes", kSizes),
    GROUP("gui", kGuiWide),
    GROUP("configurator", kConfiguratorWide),
    GROUP("ACTC_", kClientGroups),
    GROUP("DEF_", kSharedCombo),
    GROUP("CON_", kConfigurator),
    GROUP("GNOT_", kGlobalNotification),
    GROUP("HLP_", kHelp),
    GROUP("title", kTitle),
    GROUP("titlefonts", kTitleAndFonts),
    GROUP("DEF2_", kBasicFrameMenus),
    GROUP("SLT_", kTemplates),
    GROUP("ADT_", kSlotGroups),
    GROUP("RTLT_", kReportFields),
};

/* The blocks in table order; a family not named here goes at the end. */
const char* const kOrder[] = {
    "sizes", "gui",   "configurator", "AB_",  "AC_",   "ACTC_", "ACTU_",      "AD_",   "ADT_",  "ASD_",
    "ADC_",  "BK_",   "BKT_",         "DEF_", "CL_",   "CON_",  "DVM_",       "GNOT_", "HLP_",  "JFT_",
    "JB_",   "title", "LD_",          "LGN_", "LG_",   "MD_",   "titlefonts", "MN_",   "MED_",  "PW_",
    "PLE_",  "PEVT_", "DEF2_",        "PRG_", "RTLT_", "RCT_",  "RFT_",       "RS_",   "RST_",  "SLT_",
    "SHT_",  "SR_",   "SET_",         "ST_",  "UL_",   "UP_",   "UPTG_",      "UPTU_", "UPTP_", "WS_",
};

// clang-format off
const LayoutTableT* const kTables[] = {
    &gAboutShellLayout,
    &gBasicDefsShellLayout,   &gUserAccessShellLayout, &gUsersTabLayout,         &gUserLevelShellLayout,
    &gLoadingShellLayout,     &gLogonShellLayout,      &gMainShellLayout,        &gPasswordShellLayout,
    &gProgressShellLayout,    &gAssistMainFormLayout,  &gAssistSepClientLayout,  &gAssistFirstPageLayout,
    &gAssistSecondPageLayout, &gAssistThirdPageLayout, &gAssistFourthPageLayout, &gAssistFifthPageLayout,
    /* The job road: backup, schedule, set dialogs, restore, job management, status. */
    &gBackupShellLayout,      &gBackupSetFormLayout,   &gManageSchedShellLayout, &gManageTargetShellLayout,
    &gBackupAdOptsTabLayout,  &gBackupTargetTabLayout, &gBackupSelectionTabLayout, &gScheduleTabLayout,
    &gSetModifyShellLayout,   &gSetDeleteShellLayout,  &gSetLoadShellLayout,     &gSetSaveShellLayout,
    &gRestoreShellLayout,     &gRestoreSearchShellLayout, &gRestoreRenameShellLayout, &gRestoreSelectionTabLayout,
    &gRestoreTargetTabLayout, &gRestoreAdOptsTabLayout, &gJobShellLayout,        &gStatusShellLayout,
    /* The devices, media, clients, domains, logs, policies and reports. */
    &gAddDevShellLayout,      &gLibrayTabLayout,       &gDrivesTabLayout,        &gOverviewTabLayout,
    &gAddSimpleDevShellLayout, &gClientMgmntShellLayout, &gClientFormLayout,     &gMachineDetailsShellLayout,
    &gDevMgmntShellLayout,    &gDeviceTabLayout,       &gMediaTabLayout,         &gLogShellLayout,
    &gPurgeShellLayout,       &gSourceShellLayout,     &gDumpShellLayout,        &gSaveTagShellLayout,
    &gTagViewShellLayout,     &gLogFilterShellLayout,  &gMediaMgmntShellLayout,  &gPolEditScreenLayout,
    &gPolEventsShellLayout,   &gComponentTabLayout,    &gFilterTabLayout,        &gServerMgmntShellLayout,
    /* The user properties screen and its pages, and the remote configurator. */
    &gUserPropsShellLayout,   &gMainPropsFormLayout,   &gUserDetailsFormLayout,  &gGroupMembershipFormLayout,
    &gPrivilegesFormLayout,   &gNotifProfileFormLayout, &gRemoteConfigShellLayout,
};
// clang-format on

} // namespace

extern "C" {

/* GuiFallbackOwnRows - the row groups that no layout table holds */
const FallbackGroupT* GuiFallbackOwnRows(int* count) {
    *count = static_cast<int>(std::size(kGroups));
    // The count is the number of groups, not of rows; each group carries its own row count. It is
    // written without a check, so the caller must pass a valid pointer. The array is constant and
    // lives as long as the program, so the caller must not free it.
    return kGroups;
}

/* GuiFallbackFamilyOrder - the order of the table's blocks */
const char* const* GuiFallbackFamilyOrder(int* count) {
    *count = static_cast<int>(std::size(kOrder));
    // There is no null entry at the end, so the caller has to stop at the count. The list also
    // names families with no group in kGroups, such as "BK_", so a lookup there may find nothing.
    // The underscore is part of the key and keeps "AD_" distinct from "ADT_".
    return kOrder;
}

/* GuiLayoutTables - every layout table whose rows go into the fallback table */
const LayoutTableT* const* GuiLayoutTables(int* count) {
    *count = static_cast<int>(std::size(kTables));
    // The entries are addresses of tables defined with their layouts, so nothing is copied and the
    // array itself is ready before any run-time initialisation. A new layout adds no rows until
    // its address is put in kTables. As with the other two lists, the count is the only end
    // marker.
    return kTables;
}

} // extern "C"
