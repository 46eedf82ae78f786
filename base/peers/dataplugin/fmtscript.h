/*
 * fmtscript - the data plug-in's operations through the media-format calls: trees written in
 * either format with an index of where each entry lies, restored from that index, and the
 * entries of a stream listed in order (see README.md for the operations).
 */
#ifndef HV_DATAPLUGIN_FMTSCRIPT_H
#define HV_DATAPLUGIN_FMTSCRIPT_H

#include <sstream>
#include <string>

#include "plugin/backstream.h"
#include "plugin/reststream.h"

/* The result line of an "fmt..." operation, or an empty string for another operation. */
std::string FmtScriptStep(const std::string& op, std::istringstream& words, BackupStreamO* backup,
                          RestoreStreamO* restore, const std::string& dir);
/* The name of the entry a restore could not read back whole, or "" when none failed. */
const std::string& FmtScriptUnreadEntry();
/* What a restore read but could not make where it restores to (the first such entry by name,
 * with why, and how many there were), or "" when it made every entry it read. */
std::string FmtScriptUnmadeEntries();
/* Releases what the operations kept. */
void FmtScriptEnd();

#endif
