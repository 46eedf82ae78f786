/*
 * NAME
 *      scsilut - the lookup tables that turn SCSI codes into words
 *
 * DESCRIPTION
 *      Rows 0-3 of gatScsiRefTable are built in: row 0 has one entry per operation code in code
 *      order, row 3 one per sense key, so ScsiFastLookup may index them. Row 4 is the sense
 *      text table: 1024 entries allocated cleared on first use and kept at the same address
 *      for the life of the process; at most 1023 are filled, so the last entry always ends
 *      the table. A reload empties it in place. The texts are the process's own copies (C
 *      heap, like the table), not pool blocks, since they live as long as the process.
 *
 * .LUT LINE
 *      "<asc> <ascq> <text>": two hexadecimal numbers (a 0x prefix is accepted), a blank and
 *      the text to the end of the line. Lines that do not begin with two hexadecimal numbers
 *      are comments; lines longer than 1023 bytes are cut there.
 */
#include "scsi/scsilut.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <string>

#include "core/filesys.h"
#include "core/pathwrappers.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("SCSI")

namespace {

constexpr const char kUnknown[] = "<UNKNOWN>";

struct Named {
    int32_t key;
    const char* text;
};

constexpr Named kOperationNames[] = {
    {0x00, "TEST UNIT READY"},
    {0x01, "REZERO/REWIND"},
    {0x02, "REQUEST BLOCK ADDRESS"},
    {0x03, "REQUEST SENSE"},
    {0x04, "FORMAT"},
    {0x05, "READ BLOCK LIMITS"},
    {0x07, "INITIALISE ELEMENT STATUS"},
    {0x08, "READ"},
    {0x09, "RECEIVE"},
    {0x0A, "WRITE"},
    {0x0B, "SEEK"},
    {0x0C, "SEEK BLOCK"},
    {0x0F, "READ REVERSE"},
    {0x10, "WRITE FILEMARKS"},
    {0x11, "SPACE"},
    {0x12, "INQUIRY"},
    {0x13, "VERIFY"},
    {0x14, "RECOVER BUFFERED DATA"},
    {0x15, "MODE SELECT"},
    {0x16, "RESERVE UNIT"},
    {0x17, "RELEASE UNIT"},
    {0x18, "COPY"},
    {0x19, "ERASE"},
    {0x1A, "MODE SENSE"},
    {0x1B, "LOAD/UNLOAD"},
    {0x1C, "RECEIVE DIAG RESULTS"},
    {0x1D, "SEND DIAGNOSTIC"},
    {0x1E, "PREVENT/ALLOW MEDIA REMOVAL"},
    {0x24, "SET WINDOW"},
    {0x25, "READ CAPACITY"},
    {0x28, "READ(10)"},
    {0x2A, "WRITE(10)"},
    {0x2B, "POSITION TO ELEMENT"},
    {0x2C, "SEEK(10)"},
    {0x2D, "READ UPDATED BLOCK"},
    {0x2E, "WRITE AND VERIFY(10)"},
    {0x2F, "VERIFY(10)"},
    {0x30, "SEARCH DATA HIGH(10)"},
    {0x31, "OBJECT POSTION"},
    {0x32, "SEARCH DATA LOW(10)"},
    {0x33, "SET LIMITS(10)"},
    {0x34, "READ POSITION"},
    {0x35, "SYNCHRONIZE CACHE"},
    {0x36, "LOCK UNLOCK CACHE"},
    {0x37, "READ DEFECT DATA"},
    {0x38, "MEDIUM SCAN"},
    {0x39, "COMPARE"},
    {0x3A, "COPY AND VERIFY"},
    {0x3B, "WRITE BUFFER"},
    {0x3C, "READ BUFFER"},
    {0x3D, "UPDATE BLOCK"},
    {0x3E, "READ LONG"},
    {0x3F, "WRITE LONG"},
    {0x40, "CHANGE DEFINITION"},
    {0x41, "WRITE SAME"},
    {0x42, "READ SUB-CHANNEL"},
    {0x43, "READ TOC"},
    {0x44, "READ HEADER"},
    {0x45, "PLAY AUDIO"},
    {0x47, "PLAY AUDIO MSF"},
    {0x48, "PLAY AUDIO TRACK INDEX"},
    {0x49, "PLAY TRACK RELATIVE"},
    {0x4B, "PAUSE RESUME"},
    {0x4C, "LOG SELECT"},
    {0x4D, "LOG SENSE"},
    {0x55, "MODE SELECT (10)"},
    {0x5A, "MODE SENSE (10)"},
    {0xA5, "MOVE MEDIUM"},
    {0xA6, "EXCHANGE MEDIUM"},
    {0xA8, "READ(12)"},
    {0xA9, "PLAY TRACK RELATIVE(12)"},
    {0xAA, "SEND MESSAGE(12)"},
    {0xAC, "ERASE(12)"},
    {0xAE, "WRITE AND VERIFY(12)"},
    {0xAF, "VERIFY(12)"},
    {0xB0, "SEARCH DATA HIGH(12)"},
    {0xB1, "SEARCH DATA EQUAL(12)"},
    {0xB2, "SEARCH DATA LOW(12)"},
    {0xB3, "SET LIMITS(12)"},
    {0xB5, "REQUEST VOLUME ELEMENT ADDRESS"},
    {0xB6, "SEND VOLUME TAG"},
    {0xB7, "READ DEFECT DATA(12)"},
    {0xB8, "READ ELEMENT STATUS"},
    {0xE7, "INITIALISE ELEMENT STATUS WITH RANGE"},
};

ScsiLookupEntryT gStatusNames[] = {
    {0x00, "GOOD", ""},
    {0x02, "CHECK CONDITION", ""},
    {0x04, "CONDITION MET", ""},
    {0x08, "BUSY", ""},
    {0x10, "INTERMEDIATE", ""},
    {0x14, "INTERMEDIATE-CONDITION MET", ""},
    {0x18, "RESERVATION CONFLICT", ""},
    {0x22, "COMMAND TERMINATED", ""},
    {0x28, "QUEUE FULL", ""},
    {-1, nullptr, nullptr},
};

ScsiLookupEntryT gDeviceTypeNames[] = {
    {0, "Direct access", ""}, {1, "Sequential access", ""}, {2, "Printer", ""},
    {3, "Processor", ""},     {4, "Write-once", ""},        {5, "CD-ROM", ""},
    {6, "Scanner", ""},       {7, "Optical memory", ""},    {8, "Medium changer", ""},
    {9, "Communication", ""}, {-1, nullptr, nullptr},
};

ScsiLookupEntryT gSenseKeyNames[] = {
    {0, "NO SENSE", ""},        {1, "RECOVERED ERROR", ""},  {2, "NOT READY", ""},
    {3, "MEDIUM ERROR", ""},    {4, "HARDWARE ERROR", ""},   {5, "ILLEGAL REQUEST", ""},
    {6, "UNIT ATTENTION", ""},  {7, "DATA PROTECT", ""},     {8, "BLANK CHECK", ""},
    {9, "VENDOR SPECIFIC", ""}, {10, "COPY ABORTED", ""},    {11, "ABORTED COMMAND", ""},
    {12, "EQUAL", ""},          {13, "VOLUME OVERFLOW", ""}, {14, "MISCOMPARE", ""},
    {15, "RESERVED", ""},       {-1, nullptr, nullptr},
};

/* One entry per operation code in code order, then the end marker. */
std::array<ScsiLookupEntryT, 257> makeOperationNames() {
    std::array<ScsiLookupEntryT, 257> rows{};
    for (int32_t code = 0; code < 256; ++code)
        rows[code] = {code, kUnknown, ""};
    for (const Named& n : kOperationNames)
        rows[n.key].text = n.text;
    rows[256] = {-1, nullptr, nullptr};
    return rows;
}

std::array<ScsiLookupEntryT, 257> gOperationNames = makeOperationNames();

/* Entries filled by the current load: shared by the extra file and generic.lut. */
int32_t gSenseCount = 0;

/* parseLine - ASC, ASCQ and the text of one .lut line; false for a comment */
bool parseLine(const char* line, int32_t* key, std::string* text) {
    unsigned long asc = 0, ascq = 0;
    int consumed = 0;
    if (sscanf(line, "%lx %lx%n", &asc, &ascq, &consumed) != 2)
        return false;
    const char* rest = line + consumed;
    while (*rest == ' ' || *rest == '\t')
        ++rest;
    size_t n = strcspn(rest, "\r\n");
    if (n == 0)
        return false;
    *key = int32_t(((asc & 0xFF) << 8) | (ascq & 0xFF));
    text->assign(rest, n);
    return true;
}

/* ScsiLoadLookupFile - append the lines of one file to the sense text table */
void loadLookupFile(const char* path) {
    FILE* stream = nullptr;
    if (path != nullptr && FileSysFOpen(&stream, path, 0x201) == 1 && stream != nullptr) {
        char line[1024];
        while (gSenseCount < SCSI_SENSE_TABLE_SIZE - 1 && fgets(line, sizeof line, stream) != nullptr) {
            bool whole = strchr(line, '\n') != nullptr || feof(stream);
            /* An overlong line is cut: its rest is not read as a line of its own. */
            if (!whole) {
                int c;
                while ((c = fgetc(stream)) != EOF && c != '\n') {
                }
            }
            int32_t key;
            std::string text;
            if (!parseLine(line, &key, &text))
                continue;
            ScsiLookupEntryT& e = gatScsiSenseInfoLookup[gSenseCount];
            e.key = key;
            e.text = strdup(text.c_str());
            e.extra = "";
            ++gSenseCount;
        }
        FileSysFClose(&stream);
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "SenseInfoLookup contains %ld entrys", long(gSenseCount));
}

} // namespace

extern "C" {

ScsiLookupEntryT* gatScsiRefTable[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
ScsiLookupEntryT* gatScsiSenseInfoLookup = nullptr;

int32_t ScsiInitLookupTables(const char* extraFile) {
    ModuleTrace(2, 0, TRACE_LIBNORMAL, "ScsiInitLookupTables(%s)", hv::orNull(extraFile));
    ScsiInitialiseSenseInfo(extraFile);
    ScsiInitTableRef();
    return 0;
}

int32_t ScsiInitialiseSenseInfo(const char* extraFile) {
    if (gatScsiSenseInfoLookup == nullptr) {
        /* Never freed: row 4 points here for the life of the process. */
        gatScsiSenseInfoLookup =
            static_cast<ScsiLookupEntryT*>(calloc(SCSI_SENSE_TABLE_SIZE, sizeof(ScsiLookupEntryT)));
        if (gatScsiSenseInfoLookup == nullptr)
            return 0;
    } else {
        for (int32_t i = 0; i < SCSI_SENSE_TABLE_SIZE; ++i) {
            ScsiLookupEntryT& e = gatScsiSenseInfoLookup[i];
            free(const_cast<char*>(e.text));
            e = {0, nullptr, nullptr};
        }
    }
    gSenseCount = 0;
    if (extraFile != nullptr) {
        hv::PoolString path(PathHomeBuild(extraFile, nullptr));
        loadLookupFile(path.p);
    }
    hv::PoolString generic(PathHomeBuild("devices", "generic.lut", nullptr));
    loadLookupFile(generic.p);
    return 0;
}

int32_t ScsiInitTableRef(void) {
    gatScsiRefTable[0] = gOperationNames.data();
    gatScsiRefTable[1] = gStatusNames;
    gatScsiRefTable[2] = gDeviceTypeNames;
    gatScsiRefTable[3] = gSenseKeyNames;
    gatScsiRefTable[4] = gatScsiSenseInfoLookup;
    return 0;
}

const char* ScsiLookup(int32_t key, int32_t row) {
    if (row < 0 || row > 4)
        return kUnknown;
    const ScsiLookupEntryT* table = gatScsiRefTable[row];
    if (table == nullptr || table[0].text == nullptr)
        return kUnknown;
    for (const ScsiLookupEntryT* e = table; e->text != nullptr; ++e)
        if (e->key == key)
            return e->text;
    return kUnknown;
}

const char* ScsiFastLookup(int32_t index, int32_t row) {
    /* Callers index rows that always hold the entry (sense keys 0-15); a row not yet set
     * up answers as an unknown code rather than through a null table. */
    if (row < 0 || row > 4 || gatScsiRefTable[row] == nullptr)
        return kUnknown;
    return gatScsiRefTable[row][index].text;
}

} // extern "C"
