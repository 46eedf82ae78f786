/*
 * NAME
 *      plgdatastats - a data channel's statistics as a screen attached to one log message
 *
 * DESCRIPTION
 *      The channel keeps twenty 32-bit counters when statistics are on: requests, blocked
 *      requests, milliseconds blocked, then a histogram of waits (0 ms, 1 ms, 2-3 ms, ...,
 *      16384-32767 ms, more). The screen holds a heading label, a two-column row/column
 *      layout of {name, value} labels and a closing OK button. Counter rows 0-2 are always
 *      shown, histogram rows only above zero; quantities are shown as data quantities.
 *
 * DIAGNOSTICS
 *      Nothing reaches the caller: a channel without statistics leaves only the trace.
 */
#include "plugin/plgdatastats.h"

#include <stdio.h>

#include "core/locale.h"
#include "core/log.h"
#include "core/objkinds.h"
#include "core/trace.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgstring.h"

HV_TRACE_MODULE("DATACHNL")

namespace {

using hv::ScopedObject;

struct Row {
    int32_t id;
    const char* text;
};

/* Histogram rows, counters 3 to 19. */
const Row kHistogram[] = {{833, "Blocked less than a millisecond"},
                          {834, "Blocked 1 millisecond"},
                          {835, "Blocked between 2 and 3 milliseconds"},
                          {836, "Blocked between 4 and 7 milliseconds"},
                          {837, "Blocked between 8 and 15 milliseconds"},
                          {838, "Blocked between 16 and 31 milliseconds"},
                          {839, "Blocked between 32 and 63 milliseconds"},
                          {840, "Blocked between 64 and 127 milliseconds"},
                          {841, "Blocked between 128 and 255 milliseconds"},
                          {842, "Blocked between 256 and 511 milliseconds"},
                          {843, "Blocked between 512 and 1023 milliseconds"},
                          {844, "Blocked between 1024 and 2047 milliseconds"},
                          {845, "Blocked between 2048 and 4095 milliseconds"},
                          {846, "Blocked between 4096 and 8191 milliseconds"},
                          {847, "Blocked between 8192 and 16383 milliseconds"},
                          {848, "Blocked between 16384 and 32767 milliseconds"},
                          {849, "Blocked more than 32767 milliseconds"}};

const char* text(const Row& row) {
    return LocaleGetStaticString(row.text, row.id);
}

void attach(PlgScreenO* screen, int32_t id, int32_t side, int32_t type, int32_t value, int32_t target,
            int32_t offset) {
    PositionO* position = nullptr;
    ScreenItemO* item = PlgGetScreenItem(screen, id);
    if (item != nullptr && item->position != nullptr) {
        PlgSetPosition(item->position, side, type, value, target, offset);
        return;
    }
    if (PlgCreatePosition(&position, screen, id)) {
        PlgSetPosition(position, side, type, value, target, offset);
        ObjRelease(&position);
    }
}

/* Rows of {name, value} labels into the layout. */
struct Rows {
    PlgScreenO* screen;
    int32_t layout;
    void pair(const char* name, const char* value) const {
        int32_t id = -1;
        PlgCreateLabel(screen, &id, layout, name);
        id = -1;
        PlgCreateLabel(screen, &id, layout, value);
    }
    void number(const Row& row, int32_t value) const {
        int32_t id = -1;
        PlgCreateLabel(screen, &id, layout, text(row));
        id = -1;
        PlgCreateIntegerLabel(screen, &id, layout, value);
    }
    void quantity(const Row& row, int64_t bytes) const {
        char value[128];
        PlgStringDataQuantity(value, sizeof value, bytes);
        pair(text(row), value);
    }
};

void addRows(const Rows& rows, DataChannelO* channel, const uint8_t* counters) {
    auto counter = [counters](int index) { return int32_t(hv::GetLe32(counters + index * 4)); };
    rows.number({830, "Times requested buffer"}, counter(DATA_STATS_REQUESTS));
    rows.number({831, "Total times blocked"}, counter(DATA_STATS_BLOCKED));
    rows.number({832, "Time Blocked (msec)"}, counter(DATA_STATS_BLOCKED_MS));
    for (int index = DATA_STATS_UNDER_1MS; index <= DATA_STATS_OVER_32767MS; index++)
        if (counter(index) > 0)
            rows.number(kHistogram[index - DATA_STATS_UNDER_1MS], counter(index));
    rows.pair(" ", " ");
    rows.quantity({850, "Block size"}, channel->blockSize);
    rows.quantity({851, "Data transferred"}, channel->bytesTransferred);
    if (channel->type == DATA_CHANNEL_TCP) {
        if (channel->bytesTransferred > channel->bytesOnWire && channel->bytesOnWire > 0) {
            char ratio[64];
            snprintf(ratio, sizeof ratio, "%.2f:1",
                     double(channel->bytesTransferred) / double(channel->bytesOnWire));
            rows.pair(text({852, "Network compression"}), ratio);
        }
        int32_t buffer = DataChannelGetTcpBufferSize(channel);
        if (buffer != 0)
            rows.quantity({853, "Network buffer size"}, buffer);
    } else if (channel->type == DATA_CHANNEL_SHMEM) {
        auto* q = static_cast<DataChannelShmemQualifierO*>(channel->qualifier);
        if (ObjCheckType(q, DATA_CHANNEL_SHMEM_QUALIFIER_MAGIC))
            rows.quantity({854, "Shared memory buffer size"}, int64_t(q->sections) * channel->blockSize);
    }
}

} // namespace

extern "C" {

const char* PlgBlockedHistogramLabel(int32_t bucket) {
    if (bucket < 0 || bucket >= int32_t(sizeof kHistogram / sizeof kHistogram[0]))
        return nullptr;
    return text(kHistogram[bucket]);
}

void PlgDataChannelLogStatistics(DataChannelO* channel, const char* title) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "DataChannelLogStatistics(%p,%s)", static_cast<void*>(channel),
                hv::orNull(title));
    if (channel == nullptr || !ObjCheckType(channel, DATA_CHANNEL_MAGIC) ||
        channel->statistics.size < DATA_CHANNEL_STATS_SIZE || channel->statistics.data == nullptr)
        return;
    const char* heading = title != nullptr ? title
                          : channel->sends ? LocaleGetStaticString("Data channel send statistics", 826)
                                           : LocaleGetStaticString("Data channel receive statistics", 827);
    ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    PlgSetScreenTitle(screen.p, LocaleGetStaticString("Data channel statistics", 828));
    int32_t label = -1, layout = -1, button = -1;
    if (PlgCreateLabel(screen.p, &label, 0, heading)) {
        attach(screen.p, label, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
        attach(screen.p, label, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5);
    }
    bool haveLayout = PlgCreateRowColMgr(screen.p, &layout, 0, 2, 1) == 1;
    if (haveLayout)
        addRows(Rows{screen.p, layout}, channel, static_cast<const uint8_t*>(channel->statistics.data));
    if (PlgCreatePushButton(screen.p, &button, 0, LocaleGetStaticString("  OK  ", 829))) {
        PlgAddAction(screen.p, button, button, PLG_ACTION_CLOSE);
        attach(screen.p, button, PLG_SIDE_LEFT, PLG_ATTACH_PARENT, 0, 0, 0);
        attach(screen.p, button, PLG_SIDE_BOTTOM, PLG_ATTACH_PERCENT, 100, 0, 5);
    }
    if (haveLayout) {
        attach(screen.p, layout, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, label, 10);
        attach(screen.p, layout, PLG_SIDE_BOTTOM, PLG_ATTACH_ITEM, 0, button, 10);
        attach(screen.p, layout, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
        attach(screen.p, layout, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
    }
    LogMessageWithContext(100060, 16, &channel->channelId, screen.p, "%s", heading);
}

} // extern "C"
