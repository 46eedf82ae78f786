/*
 * NAME
 *      standin_scriptplugin - a stand-in "Script Plugin": runs the named script, returns its code
 *
 * SYNOPSIS
 *      options.programs += hvtest::ProgramStanza("Script Plugin", "bin/scriptplugin.sh");
 *      if (role.name == "scriptplugin") _exit(hvtest::RunStandinScriptPlugin(role.id));
 *
 * DESCRIPTION
 *      Started by a job manager's task, it connects to the job manager, asks for its
 *      selection tree (JMGR_REQUEST_SELECTION_TREE_MSG) and finds the JOB_SCRIPT_SPEC at
 *      its root: it runs "/bin/sh -c 'NAME ARGUMENTS'" in $HVHOME and returns the script's
 *      exit code as its exit status (2 when no tree came within 20 seconds or the script
 *      could not run), then disconnects. Each run appends "script NAME ARGUMENTS CODE" to
 *      $HVHOME/scriptplugin.rec. Retired when the real script plug-in lands.
 */
#ifndef HV_TESTS_STANDIN_SCRIPTPLUGIN_H
#define HV_TESTS_STANDIN_SCRIPTPLUGIN_H

#include <string>

namespace hvtest {

int RunStandinScriptPlugin(const std::string& id);

} // namespace hvtest

#endif
