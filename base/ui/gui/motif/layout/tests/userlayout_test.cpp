/* The layouts of the user properties window, its four pages and the remote configurator's
   window, made by their check program on an Xvfb of the case's own with the fallback table
   installed, judged by the program's account of each record, its widget dump, xprop, xwininfo,
   an import pixel and xrdb. */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "checkkit.h"
#include "hvtest.h"

namespace {

using checkkit::Field;
using checkkit::Line;

// Each case starts the check program through Show and then judges that one run from several sides:
// Printed reads the program's own account, Got looks a widget up in the dump, and Prop and the
// pixel probes ask the X server about the live window. Show therefore has to come first, and a
// second Show in the same case moves all of these on to the new layout. The geometry checks mostly
// compare widgets with each other rather than with fixed screen positions, so they do not depend
// on where the shell lands.
class UserLayouts : public checkkit::CheckTest {
protected:
    /* Show - the check program on a layout; its shell's window once ready */
    std::string Show(const std::string& layout) {
        // A case may call Show several times, so the previous program is stopped before the next
        // one starts.
        Stop();
        // The counter goes into the name, so a layout shown twice in one case, as uptg is in the
        // pages case, gets a different name each time.
        Files(layout + std::to_string(starts++));
        // EXPECT is used because the ASSERT macros return void and cannot stand in a function that
        // returns a string. A failed launch is recorded here and the function runs on; callers
        // stop the case themselves with ASSERT_FALSE on an empty result.
        EXPECT_TRUE(Launch("hvguiuserlayoutcheck", {"--dump", dumpFile, layout}))
            << layout << " was not shown";
        std::string ready = Ready();
        // The window id starts at the seventh character of the ready line. An empty line gives an
        // empty result, since substr(6) on a string shorter than six characters would throw.
        return ready.empty() ? "" : ready.substr(6);
    }

    /* Printed - what follows a prefix in the program's output */
    std::string Printed(const std::string& prefix) const {
        // The prefix has to open the line, so "names " does not pick up a line that starts "main
        // names ". Prefixes are passed with their trailing blank, which keeps it out of the
        // returned text.
        std::vector<std::string> lines = hvtest::LinesStartingWith(out, prefix);
        // Only the first matching line counts. The "(none)" text matches no expected value, so an
        // absent line shows up as an ordinary mismatch instead of an index past the end.
        return lines.empty() ? "(none)" : lines[0].substr(prefix.size());
    }

    // Returns xprop's output as it stands, property name and type included, so callers search it
    // for a fragment instead of comparing the whole. Titles are sought with their quotes, which
    // rules out a longer title that merely contains the expected one.
    std::string Prop(const std::string& window, const std::string& name) const {
        return xs.Tool("xprop", {"-id", window, name}).out;
    }

    /* Got - the dump line of a path's end, failing the case when there is none */
    Line Got(const std::string& suffix) const {
        // The suffix is the tail of a widget's path, usually parent and name, such as
        // "menuBar.UP_filecascade". A leading dot, as in ".UP_mainPropsForm", makes the match
        // begin at a whole name.
        Line line = Entry(suffix);
        EXPECT_FALSE(line.empty()) << suffix << " is not in the dump";
        if (line.size() < 10)
            line.resize(10, "0");
        // The line has at least ten fields by now, so indexes 0 to 9 can be read without a check.
        // The padding is "0" because it parses both as a decimal and as a hexadecimal number: a
        // missing widget fails its comparisons but does not throw out of the case.
        return line;
    }

    // In the dump, fields 5 and 6 are x and y, and 7 and 8 are width and height, all decimal.
    // Field 3 is the map state and must be compared as text, since stoi throws on a word. Field 9
    // is the window id in hexadecimal and is parsed with stoul at base 16 instead.
    static int N(const Line& line, int field) { return std::stoi(line[static_cast<size_t>(field)]); }

    /* Percent - where a form's position attachment falls, rounded as the form rounds it */
    static int Percent(const Line& form, int position) { return (N(form, 7) * position + 50) / 100; }
};

TEST_F(UserLayouts, UserPropertiesShellHoldsTheMainFormRecordUnmanagedWithItsTitles) {
    std::string window = Show("userprops");
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(Printed("slots "), "2 kept 2");
    EXPECT_EQ(Printed("names "), "UP_userPropsShell UP_mainPropsForm");
    /* The shell stays unmanaged; slot 1 is a record whose top form is managed. */
    EXPECT_EQ(Printed("managed "), "0 0");
    // "main names " also starts with "main ", so this relies on the program printing the count
    // line before the names line. The count equals the number of names expected below, so a widget
    // added to the record changes both.
    EXPECT_EQ(Printed("main "), "27 kept 27");
    EXPECT_EQ(Printed("main names "),
              "UP_mainPropsForm UP_logo menuBar UP_filecascade UP_fileMenu UP_menuSaveButton "
              "UP_menuCloseButton UP_viewCascade UP_viewMenu UP_menuUserDetailsButton UP_menuGrpMemButton "
              "UP_menuUserPrivButton UP_menuNotProfButton UP_helpCascade UP_helpMenu "
              "UP_menuCurrentTopicButton UP_menuButton UP_botForm menuTipFrame UP_tipBar UP_logonNameFrame "
              "UP_logonNameLabel UP_timeFrame UP_timeDate UP_tabForm UP_toolSaveButton UP_serverLabel");
    EXPECT_EQ(Printed("pictures "), "1 0") << "the Save button or the icon has no picture, or a second "
                                              "load made pictures again";
    EXPECT_NE(Prop(window, "WM_NAME").find("\"Halvoren User Properties\""), std::string::npos);
    EXPECT_NE(Prop(window, "WM_ICON_NAME").find("\"Halvoren User Properties\""), std::string::npos);

    EXPECT_EQ(Field(Got("menuBar.UP_filecascade"), "label"), "File");
    EXPECT_EQ(Field(Got("menuBar.UP_viewCascade"), "label"), "View");
    EXPECT_EQ(Field(Got("menuBar.UP_helpCascade"), "label"), "Help");
    EXPECT_EQ(Field(Got("UP_fileMenu.UP_menuSaveButton"), "label"), "Save User");
    EXPECT_EQ(Field(Got("UP_viewMenu.UP_menuNotProfButton"), "label"), "Notification Profile");
    EXPECT_EQ(Field(Got("UP_helpMenu.UP_menuButton"), "label"), "Help Contents");
    EXPECT_EQ(Field(Got("UP_timeFrame.UP_timeDate"), "label"), "");
    EXPECT_EQ(Got("UP_botForm.menuTipFrame")[3], "unmapped");
    /* The tool row sits under the menu bar, the tab area under the tool row, the status bar at
       the foot. */
    Line bar = Got("UP_mainPropsForm.menuBar"), tools = Got("UP_mainPropsForm.form3");
    Line content = Got("UP_mainPropsForm.UP_contentForm"), foot = Got("UP_mainPropsForm.UP_botForm");
    Line main = Got(".UP_mainPropsForm");
    // A widget's lower edge is its y plus its height. The tool row begins 5 pixels below the menu
    // bar's lower edge, and the content form 5 below the tool row's.
    EXPECT_EQ(N(tools, 6), N(bar, 6) + N(bar, 8) + 5);
    EXPECT_EQ(N(content, 6), N(tools, 6) + N(tools, 8) + 5);
    // No gap here: the content ends on the very row where the status bar begins, and the status
    // bar ends with the main form.
    EXPECT_EQ(N(content, 6) + N(content, 8), N(foot, 6));
    EXPECT_EQ(N(foot, 6) + N(foot, 8), N(main, 6) + N(main, 8));
    EXPECT_EQ(Got("form3.UP_toolSaveButton")[3], "viewable");
    xs.Screenshot("guiuserlayout-userprops");
}

TEST_F(UserLayouts, PagesReturnTheirTopFormUnmanagedAndTheirSlotsInTableOrder) {
    struct Page {
        const char* layout;
        const char* slots;
        const char* names;
    };
    // The names are compared as one string, so order and spelling both count. The client group
    // lists come member first, the media group lists not-member first. Odd spellings such as
    // UPTUdetailsWkStnText, without the underscore, are the widgets' real names and have to stay
    // in step with the dump paths and resource lines used further down.
    const Page pages[] = {
        {"uptu", "37 kept 37",
         "UPTU_userDetailsForm UPTU_idFrame UPTU_idFrameLabel UPTU_idForm UPTU_idAccountLabel "
         "UPTU_idAccountText UPTU_idNameLabel UPTU_idNameText UPTU_emailFrame UPTU_emailForm "
         "UPTU_emailLabel1 "
         "UPTU_emailText1 UPTU_emailLabel2 UPTU_emailText2 UPTU_emailLabel3 UPTU_emailText3 "
         "UPTU_emailFrameLabel UPTU_contactFrame UPTU_contactForm UPTU_contactTelLabel UPTU_contactTelText "
         "UPTU_contactCellLabel UPTU_contactCellText UPTU_contactFaxLabel UPTU_contactFaxText "
         "UPTU_contactPagerLabel UPTU_contactPagerText UPTU_contactFrameLabel UPTU_detailsFrame "
         "UPTU_detailsForm UPTU_detailsWkStnLabel UPTUdetailsWkStnText UPTU_detailsDescLabel "
         "UPTU_detailsDescText UPTU_detailsLocLabel UPTU_detailsLocText UPTU_detailsFrameLabel"},
        {"uptg", "26 kept 26",
         "UPTG_groupMembershipFormX clientGroupsFrame clientGroupsForm UPTG_clientGrpMemOfLabel "
         "UPTG_clientGrpNotMemOfLabel clientGrpMemberListSW clientGrpMemberList clientGrpNotMemberListSW "
         "clientGrpNotMemberList UPTG_clientGrpMemOfAllToggle UPTG_localAccessOnlyTog "
         "UPTG_clientGrpLeftArrowButton UPTG_clientGrpRightArrowButton UPTG_clientGrpLabel "
         "UPTG_mediaGroupsFrame UPTG_mediaGroupsForm UPTG_mediaGrpMemOfLabel UPTG_mediaGrpNotMemOfLabel "
         "mediaGrpNotMemberListSW mediaGrpNotMemberList mediaGrpMemberListSW mediaGrpMemberList "
         "UPTG_mediaGrpMemOfAllToggle UPTG_mediaGrpLeftArrowButton UPTG_mediaGrpRightArrowButton "
         "UPTG_mediaGrpLabel"},
        {"uptp", "37 kept 37",
         "UPTP_privilegesForm UPTP_privFlagsFrame UPTP_privFlagsForm UPTP_privFlagsAllToggle "
         "privsGrantedListSW privsGrantedList privsDeniedListSW privsDeniedList UPTP_privFlagsGrantedLabel "
         "UPTP_privFlagsDeniedLabel UPTP_privAddPrivButton UPTP_privRemovePrivButton UPTP_privFlagsLabel "
         "UPTP_quotasMediaFrame UPTP_quotasGbForm quotasMedUsageRadBox UPTP_quoteasMedInfiniteToggle "
         "UPTP_quotasMedUpToToggle UPTP_quotasMedUsageLabel UPTP_gbLabel UPTP_quotasGbText "
         "UPTP_quotasGbArrowUpButton UPTP_quotasGbArrowDownButton UPTP_MediaQuotaLabel UPTP_quotasJobsFrame "
         "UPTP_quotasJobsForm quotasJobCntRadBox UPTP_quotasJobCntInfiniteToggle UPTP_quotasJobCntUpToToggle "
         "UPTP_quotasJobCntLabel UPTP_jobsLabel UPTP_quotasJobsText UPTP_quotasJobsArrowUpButton "
         "UPTP_quotasJobsArrowDownButton UPTP_JobQuotaLabel UPTP_loadPresetBut UPTP_savePresetBut"},
        {"uptn", "1 kept 1", "UPTN_notifProfileForm"}};
    // Each page gets a program run of its own. An ASSERT leaves the whole case, so a page that
    // does not show also ends the checks of the pages after it, while a wrong count or name lets
    // the loop go on.
    for (const Page& page : pages) {
        SCOPED_TRACE(page.layout);
        ASSERT_FALSE(Show(page.layout).empty());
        EXPECT_EQ(Printed("slots "), page.slots);
        EXPECT_EQ(Printed("names "), page.names);
        EXPECT_EQ(Printed("managed "), "0 0") << "the top form is managed, or a widget under it is not";
    }
    /* The member list of the client groups alone keeps its size variable. */
    ASSERT_FALSE(Show("uptg").empty());
    std::vector<std::string> policies = hvtest::LinesStartingWith(out, "policy ");
    // The whole vector is compared, so an extra, missing or reordered policy line fails as well as
    // a changed policy.
    EXPECT_EQ(policies, (std::vector<std::string>{"policy clientGrpMemberList variable",
                                                  "policy clientGrpNotMemberList resize-if-possible",
                                                  "policy mediaGrpNotMemberList resize-if-possible",
                                                  "policy mediaGrpMemberList resize-if-possible"}));
    ASSERT_FALSE(Show("uptp").empty());
    EXPECT_EQ(
        hvtest::LinesStartingWith(out, "policy "),
        (std::vector<std::string>{"policy privsGrantedList constant", "policy privsDeniedList constant"}));
}

TEST_F(UserLayouts, UserDetailsPageStandsInTwoColumnsOfLabelAndField) {
    ASSERT_FALSE(Show("uptu").empty());
    EXPECT_EQ(N(Got(".UPTU_userDetailsForm"), 7), 488);
    EXPECT_EQ(N(Got(".UPTU_userDetailsForm"), 8), 488);
    EXPECT_EQ(Field(Got("UPTU_idForm.UPTU_idAccountLabel"), "label"), "Account:");
    EXPECT_EQ(Field(Got("UPTU_contactForm.UPTU_contactFaxLabel"), "label"), "FAX:");
    EXPECT_EQ(Field(Got("UPTU_detailsFrame.UPTU_detailsFrameLabel"), "label"), "Details:");
    /* Label 95 wide, field 140 four to its right, the second column ten right of the field. */
    struct Row {
        const char *label, *field, *second, *secondField;
    };
    const Row rows[] = {{"UPTU_idForm.UPTU_idAccountLabel", "UPTU_idForm.UPTU_idAccountText",
                         "UPTU_idForm.UPTU_idNameLabel", "UPTU_idForm.UPTU_idNameText"},
                        {"UPTU_emailForm.UPTU_emailLabel1", "UPTU_emailForm.UPTU_emailText1",
                         "UPTU_emailForm.UPTU_emailLabel2", "UPTU_emailForm.UPTU_emailText2"},
                        {"UPTU_contactForm.UPTU_contactTelLabel", "UPTU_contactForm.UPTU_contactTelText",
                         "UPTU_contactForm.UPTU_contactCellLabel", "UPTU_contactForm.UPTU_contactCellText"},
                        {"UPTU_detailsForm.UPTU_detailsWkStnLabel", "UPTU_detailsForm.UPTUdetailsWkStnText",
                         "UPTU_detailsForm.UPTU_detailsDescLabel", "UPTU_detailsForm.UPTU_detailsDescText"}};
    // With a label at x 10, the field is expected at 10 + 95 + 4 = 109, the second label at 109 +
    // 140 + 10 = 259 and the second field at 259 + 95 + 4 = 358. Each position is worked out from
    // the measured x of the widget before it, so one misplaced widget does not fail the whole row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Line label = Got(row.label), field = Got(row.field), second = Got(row.second);
        Line secondField = Got(row.secondField);
        EXPECT_EQ(N(label, 7), 95);
        EXPECT_EQ(N(field, 7), 140);
        EXPECT_EQ(N(field, 5), N(label, 5) + 95 + 4);
        EXPECT_EQ(N(second, 5), N(field, 5) + 140 + 10);
        EXPECT_EQ(N(secondField, 5), N(second, 5) + 95 + 4);
    }
    /* The third e-mail, fax, pager and location fields hang under the field above them. */
    EXPECT_EQ(N(Got("UPTU_emailForm.UPTU_emailText3"), 5), N(Got("UPTU_emailForm.UPTU_emailText1"), 5));
    Line tel = Got("UPTU_contactForm.UPTU_contactTelText"), fax = Got("UPTU_contactForm.UPTU_contactFaxText");
    // The fax field is checked for its height on the page, 4 pixels below the telephone field; the
    // others in this group are checked only for sharing the x of the field above.
    EXPECT_EQ(N(fax, 6), N(tel, 6) + N(tel, 8) + 4);
    EXPECT_EQ(N(Got("UPTU_contactForm.UPTU_contactPagerText"), 5),
              N(Got("UPTU_contactForm.UPTU_contactCellText"), 5));
    EXPECT_EQ(N(Got("UPTU_detailsForm.UPTU_detailsLocText"), 5),
              N(Got("UPTU_detailsForm.UPTUdetailsWkStnText"), 5));
    /* The fields' background is ghost white. */
    Line account = Got("UPTU_idForm.UPTU_idAccountText");
    // The point probed is the middle of the field, away from the border and shadow at its edges,
    // where another colour would be read.
    EXPECT_EQ(xs.PixelAt(std::stoul(account[9], nullptr, 16), N(account, 7) / 2, N(account, 8) / 2),
              "#F8F8FF");
    xs.Screenshot("guiuserlayout-uptu");
}

TEST_F(UserLayouts, MembershipAndPrivilegePagesSplitTheirListsAtFortyFiveAndFiftyFive) {
    ASSERT_FALSE(Show("uptg").empty());
    Line form = Got("clientGroupsFrame.clientGroupsForm");
    Line member = Got("clientGroupsForm.clientGrpMemberListSW"),
         other = Got("clientGroupsForm.clientGrpNotMemberListSW");
    EXPECT_EQ(N(form, 7), 492);
    /* Dump positions are the root window's. */
    EXPECT_EQ(N(member, 5) + N(member, 7) - N(form, 5), Percent(form, 45));
    // At the form's width of 492, position 45 gives (22140 + 50) / 100 = 221 and position 55 gives
    // (27060 + 50) / 100 = 271. The member list has to end at 221 and the other to start at 271,
    // leaving 50 pixels between them for the arrow buttons.
    EXPECT_EQ(N(other, 5) - N(form, 5), Percent(form, 55));
    EXPECT_EQ(N(other, 6), N(member, 6));
    EXPECT_EQ(N(other, 8), N(member, 8));
    /* "Not member of:" and "Local access only" line up on the not-member list's left edge. */
    EXPECT_EQ(N(Got("clientGroupsForm.UPTG_clientGrpNotMemOfLabel"), 5), N(other, 5));
    EXPECT_EQ(N(Got("clientGroupsForm.UPTG_localAccessOnlyTog"), 5), N(other, 5));
    EXPECT_EQ(Field(Got("rowcol7.UPTG_clientGrpLeftArrowButton"), "label"), "<-");
    EXPECT_EQ(Field(Got("rowcol7.UPTG_clientGrpRightArrowButton"), "label"), "->");
    EXPECT_EQ(Field(Got("clientGroupsForm.UPTG_clientGrpMemOfAllToggle"), "label"),
              "User is a member of all client groups");
    EXPECT_EQ(Field(Got("UPTG_mediaGroupsFrame.UPTG_mediaGrpLabel"), "label"), "Media Groups");
    EXPECT_EQ(N(Got("UPTG_groupMembershipFormX.UPTG_mediaGroupsFrame"), 6) -
                  N(Got(".UPTG_groupMembershipFormX"), 6),
              256);
    Line list = Got("clientGrpMemberListSW.clientGrpMemberList");
    EXPECT_EQ(xs.PixelAt(std::stoul(list[9], nullptr, 16), N(list, 7) / 2, N(list, 8) / 2), "#F8F8FF");
    xs.Screenshot("guiuserlayout-uptg");

    // This replaces the uptg run, so everything wanted from that page has to be read above this
    // point.
    ASSERT_FALSE(Show("uptp").empty());
    Line flags = Got("UPTP_privFlagsForm.form2");
    Line granted = Got("form2.privsGrantedListSW"), denied = Got("form2.privsDeniedListSW");
    // The form's width is not fixed here as it was for the client groups; Percent works from
    // whatever width the dump gives.
    EXPECT_EQ(N(granted, 5) + N(granted, 7) - N(flags, 5), Percent(flags, 45));
    EXPECT_EQ(N(denied, 5) - N(flags, 5), Percent(flags, 55));
    EXPECT_EQ(N(granted, 6) - N(flags, 6), 25);
    EXPECT_EQ(N(Got("form2.UPTP_privFlagsDeniedLabel"), 5), N(denied, 5));
    /* The quota fields beside their 16 wide arrows. */
    Line gb = Got("form3.UPTP_quotasGbText"), up = Got("form3.UPTP_quotasGbArrowUpButton");
    EXPECT_EQ(N(gb, 7), 60);
    EXPECT_EQ(N(up, 7), 16);
    // The arrow touches the field, with no gap between them.
    EXPECT_EQ(N(up, 5), N(gb, 5) + N(gb, 7));
    EXPECT_EQ(Field(Got("quotasMedUsageRadBox.UPTP_quoteasMedInfiniteToggle"), "label"), "Infinite");
    EXPECT_EQ(Field(Got("quotasJobCntRadBox.UPTP_quotasJobCntUpToToggle"), "label"), "Up to");
    EXPECT_EQ(Field(Got("rowcol6.UPTP_loadPresetBut"), "label"), "Load Preset");
    EXPECT_EQ(Field(Got("rowcol6.UPTP_savePresetBut"), "label"), "Save Preset");
    /* The media and job quota frames side by side, the presets' column at the right. */
    Line media = Got("UPTP_privilegesForm.UPTP_quotasMediaFrame"),
         jobs = Got("UPTP_privilegesForm.UPTP_quotasJobsFrame");
    EXPECT_EQ(N(jobs, 5), N(media, 5) + N(media, 7) + 5);
    // The two frames are aligned at their lower edges; their tops are not compared.
    EXPECT_EQ(N(jobs, 6) + N(jobs, 8), N(media, 6) + N(media, 8));
    Line page = Got(".UPTP_privilegesForm"), presets = Got("UPTP_privilegesForm.rowcol6");
    EXPECT_EQ(N(presets, 5) + N(presets, 7), N(page, 7) - 5);
    xs.Screenshot("guiuserlayout-uptp");
}

TEST_F(UserLayouts, RemoteConfiguratorHoldsItsContentFormInTheScrolledWindow) {
    std::string window = Show("remoteconfig");
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(Printed("slots "), "15 kept 15");
    EXPECT_EQ(Printed("names "),
              "WS_winShell WS_winShellForm WS_toolbarFrame WS_toolBarForm WS_logo WS_tipNameTimeForm "
              "WS_menuTipFrame WS_tipBar WS_logonNameFrame WS_logonNameLabel WS_timeFrame WS_timeDate "
              "WS_bottomForm scrolledWin1 WS_contentForm");
    EXPECT_EQ(Printed("managed "), "0 0");
    EXPECT_EQ(Printed("work "), "1");
    EXPECT_NE(Prop(window, "WM_NAME").find("\"Remote configurator\""), std::string::npos);
    // The property prints over several lines, so one fragment is sought. The minimum is advice to
    // a window manager which the X server does not enforce, so it is a separate matter from the
    // form's width of 600 checked below.
    std::string hints = Prop(window, "WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 630 by 300"), std::string::npos) << hints;
    EXPECT_EQ(Field(Got("WS_timeFrame.WS_timeDate"), "label"), "");
    EXPECT_EQ(Got("WS_tipNameTimeForm.WS_menuTipFrame")[3], "unmapped");
    Line sw = Got("WS_winShellForm.scrolledWin1");
    EXPECT_EQ(N(Got(".WS_winShellForm"), 7), 600);
    EXPECT_EQ(N(sw, 7), 600);
    /* The scrolled window stands between the tool bar and the bottom form. */
    Line tools = Got("WS_winShellForm.WS_toolbarFrame"), bottom = Got("WS_winShellForm.WS_bottomForm");
    EXPECT_EQ(N(sw, 6), N(tools, 6) + N(tools, 8));
    EXPECT_EQ(N(sw, 6) + N(sw, 8), N(bottom, 6));
    // Together with the two checks above, this makes the tool bar, scrolled window, bottom form
    // and tip form a stack without gaps or overlaps.
    EXPECT_EQ(N(bottom, 6) + N(bottom, 8), N(Got("WS_winShellForm.WS_tipNameTimeForm"), 6));
    xs.Screenshot("guiuserlayout-remoteconfig");
}

TEST_F(UserLayouts, TheirRowsLoadInTheResourceManagerByTheirPaths) {
    // The file is used twice: xrdb parses it, and at the end it is read as plain text to find the
    // empty labels, where a name is followed by a blank and the end of the line.
    std::string table = home.file("halvoren.ad");
    ASSERT_EQ(hvtest::RunProgram(hvtest::BuiltProgram("hvguilayoutcheck"), {"--write-table", table}).status,
              0);
    // With -n xrdb prints the result instead of loading it into the server, and -nocpp keeps the C
    // preprocessor away from the table's text.
    hvtest::RunResult loaded = xs.Tool("xrdb", {"-n", "-nocpp", table});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    // xrdb prints a tab between name and value, hence the \t in each entry. The search is for a
    // substring, so an entry's value need only begin with the one given here.
    for (const char* spec : {
             "halvoren*UP_userPropsShell.title:\tHalvoren User Properties",
             "halvoren*UP_userPropsShell.labelFontList:\t*helv*med*r*normal*12*",
             "halvoren*UP_userPropsShell.textFontList:\t*helv*med*r*normal*12*",
             "halvoren*UP_mainPropsForm.menuBar.UP_filecascade.labelString:\tFile",
             "halvoren*UP_mainPropsForm.menuBar.XmMenuShell.UP_fileMenu.UP_menuSaveButton.labelString:\tSave "
             "User",
             "halvoren*UP_mainPropsForm.menuBar.XmMenuShell.UP_viewMenu.UP_menuNotProfButton.mnemonic:\tS",
             "halvoren*UP_mainPropsForm.menuBar.XmMenuShell.UP_helpMenu.UP_menuCurrentTopicButton."
             "accelerator:\t<Key>F1",
             "halvoren*UP_mainPropsForm*UP_toolSaveButton.labelString:\tS",
             "halvoren*UPTU_idAccountLabel.labelString:\tAccount:",
             "halvoren*UPTUdetailsWkStnText.background:\tghost white",
             "halvoren*clientGrpMemberListSW.clientGrpMemberList.background:\tghost white",
             "halvoren*privsDeniedListSW.privsDeniedList.background:\tghost white",
             "halvoren*UPTG_localAccessOnlyTog.selectColor:\tred3",
             "halvoren*UPTP_quoteasMedInfiniteToggle.labelString:\tInfinite",
             "halvoren*WS_winShell.title:\tRemote configurator",
             "halvoren*WS_winShell.buttonFontList:\t*helv*med*r*normal*12*",
         })
        EXPECT_NE(loaded.out.find(spec), std::string::npos) << spec << " is not in\n" << loaded.out;
    /* The empty labels: the time and the quota arrows. */
    for (const char* name :
         {"halvoren*UP_mainPropsForm*UP_timeDate.labelString:",
          "halvoren*WS_winShellForm.WS_tipNameTimeForm.WS_timeFrame.WS_timeDate.labelString:",
          "halvoren*UPTP_quotasGbArrowUpButton.labelString:"})
        EXPECT_NE(hvtest::ReadFile(table).find(std::string(name) + " \n"), std::string::npos) << name;
}

} // namespace
