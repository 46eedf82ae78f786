/*
 * NAME
 *      pvmodel - what the process viewer reads of the process manager's shared memory
 *
 * SYNOPSIS
 *      PvModel model;
 *      model.Attach(table, base, size);       the slot count, the local table copy
 *      model.CopyTable();                     the whole table, once a refresh
 *      model.BuildEntries(&entries);          one PROCESS_ENTRY per used slot, in slot order
 *      PvListChanges(shown, entries);         what the list widget must replace, drop, add
 *      model.Counters(entry, counters);       the six counters of the entry's slot
 *      model.TraceText(entry, &text, &state); the formatted trace lines, when they moved
 *      model.TraceLevel(entry, &level);       word 3 of the entry's ring header
 *      model.SetTraceLevel(entry, level);     the one word the viewer writes
 *
 * DESCRIPTION
 *      The viewer never touches another process's memory directly: every read goes through
 *      ShmCopy into memory of its own, so a block that vanishes under it is a failed copy and
 *      not a crash. The table and the slots are laid out as shm.h has them. Offsets and sizes
 *      read from the table or from a ring header are checked against the attached block
 *      before anything is copied from there: a slot whose process block does not lie inside
 *      the block is left out of the list, and a ring whose size runs past it is a failed copy.
 *
 *      An entry's list text is "%6ld %s" of the process id and the slot's title. The trace
 *      text is one "%8s %-8.8s %4d %2d %s\n" line per record (time of day, module tag, trace
 *      point id, level, text), newest first as TraceWalkBuffer walks them, each added only
 *      while it fits into PV_TRACE_TEXT_SIZE bytes with the terminator.
 *
 *      KIND           MAGIC       FORMAT      BODY (ours, 64-bit)
 *      PROCESS_ENTRY  0xce78efe9  s;o;i;p;p;  ProcessEntryO  40
 *
 * DIAGNOSTICS
 *      Copy failures are returned; the viewer ends on them. Nothing here exits.
 */
#ifndef HV_PVIEW_PVMODEL_H
#define HV_PVIEW_PVMODEL_H

#include <stdint.h>

#include <string>
#include <vector>

#include "core/msgbase.h"
#include "core/trace.h"

#define PV_TRACE_TEXT_SIZE 32768
#define PV_TITLE_TEXT_FORMAT "%6ld %s"

/* PROCESS_ENTRY, format "s;o;i;p;p;": one listed process. */
typedef struct ProcessEntryO {
    char* text;           /* s: the list text */
    MsgAddressO* address; /* o: the process on this machine */
    int32_t state;        /* i: the slot's process state */
    void* traceBuffer;    /* p: the ring header in the shared block */
    void* block;          /* p: the process block in the shared block */
} ProcessEntryO;

#define PROCESS_ENTRY_FORMAT "s;o;i;p;p;"

/* The entries of one refresh, each one reference, released with the vector. */
class PvEntries {
public:
    PvEntries() = default;
    PvEntries(const PvEntries&) = delete;
    PvEntries& operator=(const PvEntries&) = delete;
    PvEntries(PvEntries&& other) noexcept : items(std::move(other.items)) {}
    PvEntries& operator=(PvEntries&& other) noexcept;
    ~PvEntries() { Clear(); }
    void Clear();
    std::vector<ProcessEntryO*> items;
};

/* What the list widget must do to show a new list (positions from 1). */
struct PvListChange {
    std::vector<int> replaced; /* positions whose text changed */
    int deleteFrom = 0;        /* first surplus position to delete, 0 for none */
    int deleteCount = 0;
    int addFrom = 0; /* first new entry to add at the end, 0 for none */
};

PvListChange PvListChanges(const PvEntries& shown, const PvEntries& fresh);

/* The trace view's outcome of one look at the ring. */
enum PvTraceResult { PV_TRACE_FAILED = 0, PV_TRACE_UNCHANGED = 1, PV_TRACE_CHANGED = 2 };

class PvModel {
public:
    /* The slot count from the first bytes of the table, and the local copy sized for it. */
    bool Attach(const void* table, void* base, int64_t blockSize);
    bool CopyTable();
    /* One entry per used slot of the last copy, in slot order. */
    bool BuildEntries(PvEntries* out) const;
    int32_t SlotCount() const { return slots_; }

    bool Counters(const ProcessEntryO* entry, int32_t out[6]) const;
    /* The trace text when the ring's newest sequence differs from the one last shown. */
    PvTraceResult TraceText(const ProcessEntryO* entry, std::string* text);
    void ForgetTraceSequence() { lastSequence_ = -1; }
    bool TraceLevel(const ProcessEntryO* entry, int32_t* level) const;
    bool SetTraceLevel(const ProcessEntryO* entry, int32_t level) const;

private:
    bool insideBlock(const void* at, int64_t bytes) const;

    const unsigned char* table_ = nullptr;
    unsigned char* base_ = nullptr;
    int64_t blockSize_ = 0;
    int32_t slots_ = 0;
    std::vector<unsigned char> tableCopy_;
    std::vector<unsigned char> ringCopy_; /* grown when a larger ring is met */
    int32_t lastSequence_ = -1;
};

/* PvFormatTrace - the trace text of a consistent ring (its header and records) */
std::string PvFormatTrace(TraceBufferT* ring);

#endif
