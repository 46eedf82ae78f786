/*
 * pvmodel - the process viewer's copies of the process table, its slots and trace rings
 * (see pvmodel.h). Words of the table and the slots are little-endian and read through the
 * byte helpers; the ring header is the trace library's own structure.
 */
#include "pvmodel.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/shm.h"
#include "core/strbase.h"
#include "hv/bytes.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("PVMODEL")

namespace {

/* Only the slot count is wanted first; 20 bytes also cover the first slot's entry. */
constexpr int32_t kTableHeadCopy = 20;

int32_t word(const unsigned char* at) {
    return int32_t(hv::GetLe32(at));
}

/* newEntry - a PROCESS_ENTRY of a used slot, or null */
ProcessEntryO* newEntry(int32_t pid, int32_t state, unsigned char* block, const char* title) {
    ProcessEntryO* entry = nullptr;
    if (!ObjCreate(&entry, ProcessEntryO, PROCESS_ENTRY_MAGIC, PROCESS_ENTRY_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    char text[SHM_SLOT_TITLE_SIZE + 16];
    snprintf(text, sizeof text, PV_TITLE_TEXT_FORMAT, long(pid), title);
    entry->text = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
    entry->state = state;
    entry->block = block;
    entry->traceBuffer = block + SHM_SLOT_TRACE_AT;
    if (entry->text == nullptr ||
        !MsgCreateAddress(&entry->address, MsgGetMachineName(MsgLocalAddress()), pid)) {
        ObjRelease(&entry);
        return nullptr;
    }
    return entry;
}

struct Formatting {
    std::string text;
};

/* formatRecord - one record's line, while it fits */
int32_t formatRecord(const TraceEntryT* entry, int32_t, void* argument) {
    auto* f = static_cast<Formatting*>(argument);
    time_t when = time_t(uint32_t(entry->time));
    struct tm local {};
    char clock[16] = "";
    if (localtime_r(&when, &local) != nullptr)
        strftime(clock, sizeof clock, "%H:%M:%S", &local);
    char tag[TRACE_TAG_LENGTH + 1];
    memcpy(tag, entry->module, TRACE_TAG_LENGTH);
    tag[TRACE_TAG_LENGTH] = '\0';
    /* The text lies inside the entry's length; the walk has checked that length. */
    const char* body = reinterpret_cast<const char*>(entry) + TRACE_ENTRY_HEAD;
    size_t room =
        size_t(entry->length) > size_t(TRACE_ENTRY_HEAD) ? size_t(entry->length) - TRACE_ENTRY_HEAD : 0;
    std::string message(body, strnlen(body, room));
    char line[PV_TRACE_TEXT_SIZE];
    int n = snprintf(line, sizeof line, "%8s %-8.8s %4d %2d %s\n", clock, tag, int(entry->id),
                     int(entry->level), message.c_str());
    if (n < 0 || f->text.size() + size_t(n) + 1 > size_t(PV_TRACE_TEXT_SIZE))
        return 0;
    f->text.append(line, size_t(n));
    return 1;
}

} // namespace

/* PvEntries::operator= - takes over another list's references */
PvEntries& PvEntries::operator=(PvEntries&& other) noexcept {
    if (this != &other) {
        Clear();
        items = std::move(other.items);
    }
    return *this;
}

/* PvEntries::Clear - releases every entry */
void PvEntries::Clear() {
    for (ProcessEntryO*& entry : items)
        ObjRelease(&entry);
    items.clear();
}

/* PvListChanges - the replacements, deletions and additions from one list to the next */
PvListChange PvListChanges(const PvEntries& shown, const PvEntries& fresh) {
    PvListChange change;
    size_t common = std::min(shown.items.size(), fresh.items.size());
    for (size_t i = 0; i < common; i++)
        if (strcmp(shown.items[i]->text, fresh.items[i]->text) != 0)
            change.replaced.push_back(int(i + 1));
    if (fresh.items.size() < shown.items.size()) {
        change.deleteFrom = int(common + 1);
        change.deleteCount = int(shown.items.size() - common);
    } else if (fresh.items.size() > shown.items.size()) {
        change.addFrom = int(common + 1);
    }
    return change;
}

/* PvModel::insideBlock - the bytes lie within the attached block */
bool PvModel::insideBlock(const void* at, int64_t bytes) const {
    auto* p = static_cast<const unsigned char*>(at);
    return base_ != nullptr && bytes >= 0 && p >= base_ && p - base_ <= blockSize_ &&
           bytes <= blockSize_ - (p - base_);
}

/* PvModel::Attach - the slot count and the local table copy */
bool PvModel::Attach(const void* table, void* base, int64_t blockSize) {
    unsigned char head[kTableHeadCopy];
    if (table == nullptr || base == nullptr || !ShmCopy(head, table, kTableHeadCopy))
        return false;
    int32_t slots = word(head + SHM_TABLE_COUNT_AT);
    /* Each slot of the table names a process block inside the block: no more slots than
     * the block holds process blocks of the smallest size. */
    if (slots < 0 || int64_t(slots) * SHM_SLOT_TRACE_AT > blockSize) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Process table of %ld slots does not fit a block of %lld bytes",
                    long(slots), static_cast<long long>(blockSize));
        return false;
    }
    table_ = static_cast<const unsigned char*>(table);
    base_ = static_cast<unsigned char*>(base);
    blockSize_ = blockSize;
    slots_ = slots;
    tableCopy_.assign(size_t(SHM_TABLE_SIZE(slots)), 0);
    return true;
}

/* PvModel::CopyTable - the whole table into the local copy */
bool PvModel::CopyTable() {
    if (table_ == nullptr)
        return false;
    return ShmCopy(tableCopy_.data(), table_, int32_t(tableCopy_.size())) != 0;
}

/* PvModel::BuildEntries - one entry per used slot of the copy, in slot order */
bool PvModel::BuildEntries(PvEntries* out) const {
    out->Clear();
    for (int32_t i = 0; i < slots_; i++) {
        const unsigned char* at = tableCopy_.data() + SHM_TABLE_ENTRIES_AT + i * SHM_TABLE_ENTRY_SIZE;
        int32_t pid = word(at + SHM_ENTRY_PROCESS_ID);
        if (pid <= 0)
            continue;
        int32_t offset = word(at + SHM_ENTRY_SLOT_OFFSET);
        unsigned char* block = base_ + offset;
        if (offset < 0 || !insideBlock(block, SHM_SLOT_TRACE_AT + TRACE_BUFFER_HEAD)) {
            ModuleTrace(2, 1, TRACE_ALWAYS, "Slot %ld of process %ld lies outside the block (%ld)", long(i),
                        long(pid), long(offset));
            continue;
        }
        char title[SHM_SLOT_TITLE_SIZE];
        if (!ShmCopy(title, block, SHM_SLOT_TITLE_SIZE))
            return false;
        title[SHM_SLOT_TITLE_SIZE - 1] = '\0';
        ProcessEntryO* entry = newEntry(pid, word(at + SHM_ENTRY_STATE), block, title);
        if (entry == nullptr)
            return false;
        out->items.push_back(entry);
    }
    return true;
}

/* PvModel::Counters - the six counters of the entry's slot */
bool PvModel::Counters(const ProcessEntryO* entry, int32_t out[6]) const {
    ShmSlotT slot;
    if (entry == nullptr || !ShmCopy(&slot, entry->block, int32_t(sizeof slot)))
        return false;
    for (int32_t i = 0; i < SHM_SLOT_COUNTER_COUNT; i++)
        out[i] = ShmSlotGetCounter(&slot, i);
    return true;
}

/* PvModel::TraceText - the ring's lines when its newest sequence has moved */
PvTraceResult PvModel::TraceText(const ProcessEntryO* entry, std::string* text) {
    TraceBufferT head;
    if (entry == nullptr || !ShmCopy(&head, entry->traceBuffer, TRACE_BUFFER_HEAD))
        return PV_TRACE_FAILED;
    int64_t whole = int64_t(TRACE_BUFFER_HEAD) + head.capacity;
    if (head.capacity < 0 || !insideBlock(entry->traceBuffer, whole)) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "Trace buffer of %ld bytes runs past the block", long(head.capacity));
        return PV_TRACE_FAILED;
    }
    if (ringCopy_.size() < size_t(whole))
        ringCopy_.resize(size_t(whole));
    if (!ShmCopy(ringCopy_.data(), entry->traceBuffer, int32_t(whole)))
        return PV_TRACE_FAILED;
    auto* ring = reinterpret_cast<TraceBufferT*>(ringCopy_.data());
    if (ring->capacity != head.capacity)
        return PV_TRACE_UNCHANGED; /* resized between the two copies: read again next time */
    if (ring->capacity == 0)
        return PV_TRACE_UNCHANGED;
    int32_t sequence = TraceCurrentSequenceNumber(ring);
    if (sequence == lastSequence_)
        return PV_TRACE_UNCHANGED;
    *text = PvFormatTrace(ring);
    lastSequence_ = sequence;
    return PV_TRACE_CHANGED;
}

/* PvFormatTrace - the trace text of a consistent ring */
std::string PvFormatTrace(TraceBufferT* ring) {
    Formatting f;
    TraceWalkBuffer(ring, formatRecord, &f);
    return std::move(f.text);
}

/* PvModel::TraceLevel - word 3 of the entry's ring header */
bool PvModel::TraceLevel(const ProcessEntryO* entry, int32_t* level) const {
    TraceBufferT head;
    if (entry == nullptr || !ShmCopy(&head, entry->traceBuffer, TRACE_BUFFER_HEAD))
        return false;
    *level = head.level;
    return true;
}

/* PvModel::SetTraceLevel - writes word 3 of the entry's ring header; the process traces by it */
bool PvModel::SetTraceLevel(const ProcessEntryO* entry, int32_t level) const {
    if (entry == nullptr)
        return false;
    auto* head = static_cast<TraceBufferT*>(entry->traceBuffer);
    return ShmCopy(&head->level, &level, int32_t(sizeof level)) != 0;
}
