/*
 * layoutrecords - the check program's table of the device, media, client, domain, log, policy
 * and report layouts (see layoutrecords.cpp).
 */
#ifndef HV_GUI_MOTIF_TESTS_LAYOUTRECORDS_H
#define HV_GUI_MOTIF_TESTS_LAYOUTRECORDS_H

#include <string>

#include <X11/Intrinsic.h>

Widget ShowRecordLayout(const std::string& layout, Display* display, const char* name, bool preload,
                        Widget* top);

#endif
