/*
 * repproducedint - stored report pieces that the output wrapper and the stored report reader
 * share inside the library (C++ only, never exported).
 *
 * AdoptStoredRecords(control, stored)   the stored records and filtered-out records move from
 *                                       stored into the control (its class table must exist),
 *                                       replacing what the control held
 */
#ifndef HV_REPORTS_REPPRODUCEDINT_H
#define HV_REPORTS_REPPRODUCEDINT_H

#include "reports/repproduced.h"

namespace hvrep {

void AdoptStoredRecords(RepControlO* control, RepStoredRecordsO* stored);

} // namespace hvrep

#endif
