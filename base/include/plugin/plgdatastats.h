/*
 * NAME
 *      plgdatastats - a data channel's statistics as a screen attached to one log message
 *
 * SYNOPSIS
 *      void PlgDataChannelLogStatistics(DataChannelO* channel, const char* title);
const char* PlgBlockedHistogramLabel(int32_t bucket);
 *      const char* PlgBlockedHistogramLabel(int32_t bucket);
 *
 * DESCRIPTION
 *      Only a channel that keeps statistics (option "Data Channel" of section "Statistics")
 *      is reported. The screen lists the buffer requests, the waits and their histogram
 *      (buckets with a count only), the block size and the data moved, the compression of a
 *      socket channel that compressed, and the buffering of the channel's type. It goes to
 *      the log as the attachment of message 100060 (level 16) under the channel's session,
 *      headed by the title, or by "Data channel send statistics" / "Data channel receive
 *      statistics" by the channel's direction.
 *
 *      PlgBlockedHistogramLabel gives the localised label of a wait histogram row: bucket 0 is
 *      "Blocked less than a millisecond", bucket k waits of 2^(k-1) to 2^k - 1 milliseconds, and
 *      bucket 16 "Blocked more than 32767 milliseconds"; NULL for any other bucket.
 */
#ifndef HV_PLUGIN_PLGDATASTATS_H
#define HV_PLUGIN_PLGDATASTATS_H

#include "core/datachannel.h"

#ifdef __cplusplus
extern "C" {
#endif

void PlgDataChannelLogStatistics(DataChannelO* channel, const char* title);
const char* PlgBlockedHistogramLabel(int32_t bucket);

#ifdef __cplusplus
}
#endif

#endif
