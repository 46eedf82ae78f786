/*
 * mtfscript - the data plug-in's operations in media format 2: trees written through the
 * MTF to-stream writers with an index of where each entry lies, read back through the
 * stream parsers at those positions (see README.md for the operations).
 */
#ifndef HV_DATAPLUGIN_MTFSCRIPT_H
#define HV_DATAPLUGIN_MTFSCRIPT_H

#include <sstream>
#include <string>

#include "plugin/backstream.h"
#include "plugin/reststream.h"

/* The result line of an "mtf..." operation, or an empty string for another operation. */
std::string MtfScriptStep(const std::string& op, std::istringstream& words, BackupStreamO* backup,
                          RestoreStreamO* restore, const std::string& dir);
/* Releases what the operations kept. */
void MtfScriptEnd();

#endif
