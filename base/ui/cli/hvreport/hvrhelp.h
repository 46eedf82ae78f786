/*
 * NAME
 *      hvrhelp - the report tool's help pages
 *
 * SYNOPSIS
 *      int32_t HvrShowHelp(int argc, char** argv);
 *      void    HvrPrintTable(const std::vector<std::vector<std::string>>& rows);
 *
 * DESCRIPTION
 *      HvrShowHelp writes the banner and the page of the topic named after "-help" (the
 *      long page for "-help" alone or an unknown word, the short syntax page without any
 *      word at all) to standard output. The pages of the classes, templates, fields, header
 *      and footer fields and output types ask the server ("-server", else this machine when
 *      it is a server) through a session of their own. It gives 1, the tool's exit status.
 *
 *      HvrPrintTable writes rows (the first the headings) with every column padded with
 *      blanks to the width of its widest entry.
 *
 * DIAGNOSTICS
 *      Trace tag HVRHELP. A server that does not answer within 30 seconds, or refuses, gives
 *      its "Error - Server" text on standard output and the page ends there.
 */
#ifndef HV_UI_CLI_HVREPORT_HVRHELP_H
#define HV_UI_CLI_HVREPORT_HVRHELP_H

#include <stdint.h>

#include <string>
#include <vector>

int32_t HvrShowHelp(int argc, char** argv);
void HvrPrintTable(const std::vector<std::vector<std::string>>& rows);

#endif
