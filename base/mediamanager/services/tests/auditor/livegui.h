/*
 * livegui - the GUI script client logged on to the running media manager as an account, for the
 * live tests of the media manager's GUI services
 *
 * SYNOPSIS
 *      int status = livegui::RunAs(home, notes, "admin", hvtest::kAdminPassword, steps);
 *
 * DESCRIPTION
 *      RunAs runs the script client in a child of the test, logged on, its notes in the
 *      notes file and its replies below the machine's home, and gives its exit status (0 when
 *      every step was answered), or -1 when it outlived 90 s.
 */
#ifndef HV_MEDIAMANAGER_TESTS_AUDITOR_LIVEGUI_H
#define HV_MEDIAMANAGER_TESTS_AUDITOR_LIVEGUI_H

#include <chrono>
#include <string>
#include <vector>

#include "hvtest.h"
#include "guiscript.h"

namespace livegui {

inline int RunAs(const std::string& home, const std::string& notes, const char* account, const char* password,
                 const std::vector<hvtest::GuiScriptStep>& steps) {
    hvtest::GuiScript script;
    script.service = "Media Manager";
    script.notes = notes;
    script.replies = home;
    script.account = account;
    script.password = password;
    script.steps = steps;
    int pid = hvtest::StartChild([script] { return hvtest::RunGuiScript(script); });
    return hvtest::WaitExit(pid, std::chrono::seconds(90));
}

} // namespace livegui

#endif
