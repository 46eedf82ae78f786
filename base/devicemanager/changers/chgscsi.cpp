/*
 * chgscsi - the SCSI medium changer driver (see chgscsi.h).
 *
 * Every command goes through ChgScsiCmd, which turns status and sense into CHG_* codes. All
 * fields of commands and answers are big-endian.
 *
 * ELEMENT ADDRESS ASSIGNMENT PAGE (MODE SENSE(6) page 0x1D, 24 bytes asked, no descriptors)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     mode parameter header
 *      4       2     page code 0x1D, page length
 *      6       2+2   first medium transport element, number of them
 *      10      2+2   first storage element, number
 *      14      2+2   first import/export element, number
 *      18      2+2   first data transfer element, number
 *
 * READ ELEMENT STATUS ANSWER
 *      0       2     first element address reported
 *      2       2     number of elements reported
 *      5       3     report length (bytes behind the 8-byte header)
 *      8       1     element type code of the first page
 *      9       1     bit 7: primary volume tags present
 *      10      2     descriptor length
 *      13      3     bytes of descriptors in the page
 *      16            descriptors: 0-1 address, 2 flags (bit 0 full, 2 exception, 3 access,
 *                    ports 4-5 in/out), 4-5 ASC/ASCQ, 9 bit 7 source valid, 10-11 source,
 *                    12-47 primary volume tag when present
 *      The walk stays within the smaller of 8 + report length and the allocation length.
 */
#include "chgscsi.h"

#include <string.h>
#include <strings.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnzlist.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "devtemplates.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgdevices.h"
#include "plugin/plgpath.h"
#include "scsi/scsicdb.h"
#include "scsi/scsilut.h"
#include "scsi/scsiopen.h"

// Runs a SCSI tape library through one context per device, which ChgScsiCheck creates on demand
// and brings online by reading the geometry, initialising the elements and reading the whole
// inventory. Two flags in it steer the rest: bOnline, set once that inventory has been read, and
// bAttention, a latch that stops further commands until it is cleared. Moves, aligns and port
// operations classify addresses by the ranges of the last geometry read, so they depend on an
// earlier check having got that far. Sense data sits in the handle's one command record and has to
// be examined before another command is sent. The device scan at the end builds tree nodes with a
// short-lived context of its own.
HV_TRACE_MODULE("CHGSCSI")

namespace {

using hvscsi::GetBe16;
using hvscsi::GetBe24;
using hvscsi::Prepare;
using hvscsi::PutBe16;
using hvscsi::PutBe24;
using hvscsi::SetData;

// Size of the first, probing read when the options give none. That answer need not hold all
// elements, since its header is enough to size the second read.
constexpr int32_t kProbeSize = 252;
// The shortest descriptor the parser accepts: 12 bytes cover everything up to the source address
// at offsets 10 and 11. With volume tags the 36 tag bytes follow, hence 12 + 36 = 48. Raising an
// offset read in ChgScsiParseElement means raising these limits too.
constexpr int32_t kDescriptorMin = 12;
constexpr int32_t kDescriptorWithTags = 48;
constexpr int32_t kVolumeTagLength = 36;

enum : int32_t { kTypeAll = 0, kTypeArm = 1 };

const char* tf(int32_t on) {
    return on ? "TRUE" : "FALSE";
}

void pause1() {
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

/* A deadline in whole seconds, for the retries that have no count of their own. */
class Deadline {
public:
    // A time-out of zero or less counts as one second, so a handle without a usable time-out still
    // gives its retry loop a short but finite run.
    explicit Deadline(int32_t seconds)
        : end_(std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 1)) {}
    bool over() const { return std::chrono::steady_clock::now() >= end_; }

private:
    // Taken from the steady clock, so setting the system time neither cuts a retry short nor
    // stretches it.
    std::chrono::steady_clock::time_point end_;
};

// Checks the magic of both the device and its inner descriptor before the cast, and returns null
// for anything else. The pointer is borrowed: no reference is taken, so callers must not release
// it.
ChgFdO* chgOf(DevMgrDevFdO* device) {
    if (device == nullptr || !ObjCheckType(device, DEVMGR_DEVFD_MAGIC) || device->oDeviceFd == nullptr ||
        !ObjCheckType(device->oDeviceFd, CHG_FD_MAGIC))
        return nullptr;
    return static_cast<ChgFdO*>(device->oDeviceFd);
}

// Holds only after a command that ended in CHECK CONDITION. ChgScsiCmd zeroes the sense bytes
// before each attempt, so the value belongs to the last command that was really sent.
int32_t senseKey(const ChgScsiContextO* context) {
    return context->handle->command->sense[2] & 0x0F;
}

// Joins the additional sense code and its qualifier into one number for comparing, for instance
// 0x28 and 0x01 into 0x2801.
int32_t ascq(const ChgScsiContextO* context) {
    const uint8_t* s = context->handle->command->sense;
    return int32_t(s[12]) << 8 | s[13];
}

const char* keyName(const ChgScsiContextO* context) {
    const char* name = ScsiLookup(senseKey(context), 3);
    return name != nullptr ? name : "";
}

const char* statusName(int32_t code) {
    const char* name = ScsiLookup(code, 1);
    return name != nullptr ? name : "";
}

/* traceFailure - "Got sense ..." for CHECK CONDITION, "Unexpected status ..." for the rest
 * but 273; each names the operation */
void traceFailure(const ChgScsiContextO* context, int32_t result, const char* operation) {
    // A unit attention gets no line here because ChgScsiCmd has already traced its sense and taken
    // the library offline. The sense is read at this point, so call this before sending another
    // command.
    if (result == CHG_CHECK_CONDITION)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got sense %s ASC %04x from %s", keyName(context),
                    unsigned(ascq(context)), operation);
    else if (result != 0 && result != CHG_UNIT_ATTENTION)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected status %s from %s", statusName(result), operation);
}

int32_t option(ListO* options, const char* category, const char* title, int32_t dflt) {
    // Preset to the default, so a lookup that stores nothing still yields a defined value.
    int32_t value = dflt;
    StnzOptionGetBoolean(&value, options, category, title, dflt);
    return value;
}

int32_t integerOption(ListO* options, const char* category, const char* title, int32_t dflt) {
    int32_t value = dflt;
    StnzOptionGetInteger(&value, options, category, title, dflt);
    return value;
}

/* ---- Commands ---- */

int32_t testUnitReady(ChgScsiContextO* context) {
    // TEST UNIT READY consists of zero bytes, so no CDB byte is set after Prepare.
    Prepare(context->handle, 6, context->handle->shortTimeout);
    return ChgScsiCmd(context);
}

int32_t preventAllow(ChgScsiContextO* context, int32_t prevent) {
    ScsiCmdO* c = Prepare(context->handle, 6, context->handle->shortTimeout);
    c->cdb[0] = 0x1E;
    c->cdb[4] = uint8_t(prevent ? 1 : 0);
    return ChgScsiCmd(context);
}

/* removal - PREVENT or ALLOW when the library wants it, else nothing (0) */
int32_t removal(ChgScsiContextO* context, int32_t prevent) {
    // Returning 0 when the option is off lets callers treat "not wanted" and "done" alike, so
    // their sequences carry on without a special case.
    return context->bPreventMediaRemoval ? preventAllow(context, prevent) : 0;
}

int32_t initializeElementStatus(ChgScsiContextO* context) {
    ScsiCmdO* c = Prepare(context->handle, 6, context->handle->longTimeout);
    c->cdb[0] = 0x07;
    // Bit 7 of the last byte asks the library to skip its barcode scan, matching byte 9 of the
    // ranged form below.
    c->cdb[5] = uint8_t(context->bSuppressBarcodes ? 0x80 : 0);
    return ChgScsiCmd(context);
}

// Initialises count elements from address first, without disturbing the rest of the inventory.
// Barcodes are skipped when the library's option says so or when the caller does, as
// ChgScsiMoveMedia does when it just wants a drive's state refreshed.
int32_t initializeRange(ChgScsiContextO* context, int32_t first, int32_t count, bool skipBarcodes) {
    ScsiCmdO* c = Prepare(context->handle, 10, context->handle->mediumTimeout);
    c->cdb[0] = 0xE7;
    c->cdb[1] = 0x01;
    PutBe16(&c->cdb[2], first);
    PutBe16(&c->cdb[6], count);
    c->cdb[9] = uint8_t(context->bSuppressBarcodes || skipBarcodes ? 0x80 : 0);
    return ChgScsiCmd(context);
}

int32_t readElementStatus(ChgScsiContextO* context, int32_t type, int32_t first, int32_t count,
                          uint8_t* buffer, int32_t size, bool volumeTags, int32_t extraByte = -1,
                          int32_t extraBit = 0) {
    ScsiCmdO* c = Prepare(context->handle, 12, context->handle->mediumTimeout);
    c->cdb[0] = 0xB8;
    // The element type takes the low four bits and the volume tag request bit 4, so drives (4)
    // with tags give 0x14.
    c->cdb[1] = uint8_t((type & 0x0F) | (volumeTags ? 0x10 : 0));
    PutBe16(&c->cdb[2], first);
    PutBe16(&c->cdb[4], count);
    PutBe24(&c->cdb[7], size);
    // Lets ChmDriveSerial set one more request bit, taken from a device template. Index 0 is the
    // operation code and 11 the last byte of this CDB, so other values, such as the default -1,
    // set nothing. With byte 6 and bit 0, CDB byte 6 is ORed with 0x01.
    if (extraByte >= 1 && extraByte <= 11)
        c->cdb[extraByte] = uint8_t(c->cdb[extraByte] | (1 << extraBit));
    // Cleared beforehand so that a transfer shorter than asked for leaves zeros. The callers then
    // see a report length of 0 rather than stale bytes.
    memset(buffer, 0, size_t(size));
    SetData(c, buffer, size, SCSI_DIR_IN);
    return ChgScsiCmd(context);
}

/* moveMedium - MOVE MEDIUM (0xA5) or the VLS align (0xE5) with the given byte 11 */
int32_t moveMedium(ChgScsiContextO* context, uint8_t op, int32_t source, int32_t destination, uint8_t flags) {
    ScsiCmdO* c = Prepare(context->handle, 12, context->handle->mediumTimeout);
    c->cdb[0] = op;
    // Address 0 leaves the choice of the transport element to the library. Libraries with "Needs
    // Arm Address" set get the first arm from the geometry instead, so setRanges must have run for
    // them.
    PutBe16(&c->cdb[2], context->bNeedsArmAddress ? context->lFirstArm : 0);
    PutBe16(&c->cdb[4], source);
    PutBe16(&c->cdb[6], destination);
    // Ordinary moves and aligns pass 0. The port operations pass 0x40 to extend the entry/exit
    // port and 0x80 to pull it back, with the first port as both source and destination.
    c->cdb[11] = flags;
    return ChgScsiCmd(context);
}

/* ---- Context ---- */

void readOptions(ChgScsiContextO* x, ListO* o) {
    // Ties each context field to its option and trace name, so a new boolean option needs one more
    // row and no other code here. All rows default to 0 except bPreventMediaRemoval: a library
    // with no options set is locked against removal while online.
    struct Row {
        int32_t ChgScsiContextO::*field;
        const char* category;
        const char* title;
        int32_t dflt;
        const char* name;
    };
    static const Row rows[] = {
        {&ChgScsiContextO::bPreventMediaRemoval, "SCSI Library", "Prevent Media Removal", 1,
         "bPreventMediaRemoval"},
        {&ChgScsiContextO::bEEPortExtends, "Library", "Entry/Exit Port Extends", 0, "bEEPortExtends"},
        {&ChgScsiContextO::bHasInitializeWithRange, "SCSI Library", "Has Initialize with Range", 0,
         "bHasInitializeWithRange"},
        {&ChgScsiContextO::bInitializeOnCloseEEPort, "SCSI Library", "Initialize On Close EEPort", 0,
         "bInitializeOnCloseEEPort"},
        {&ChgScsiContextO::bEEPortLocksArm, "Library", "Entry/Exit Port Locks Arm", 0, "bEEPortLocksArm"},
        {&ChgScsiContextO::bDoesAutoInitialize, "SCSI Library", "Does Auto Initialize", 0,
         "bDoesAutoInitialize"},
        {&ChgScsiContextO::bSuppressVolumeTags, "SCSI Library", "Suppress Volume Tags", 0,
         "bSuppressVolumeTags"},
        {&ChgScsiContextO::bSuppressBarcodes, "SCSI Library", "Suppress Barcodes", 0, "bSuppressBarcodes"},
        {&ChgScsiContextO::bNeedsArmAddress, "SCSI Library", "Needs Arm Address", 0, "bNeedsArmAddress"},
        {&ChgScsiContextO::bIgnoreEEPortAccesses, "SCSI Library", "Ignore EEPort accesses", 0,
         "bIgnoreEEPortAccesses"},
        {&ChgScsiContextO::bIgnoreEEPorts, "SCSI Library", "Ignore EEPorts", 0, "bIgnoreEEPorts"},
        {&ChgScsiContextO::bIgnoreInPorts, "SCSI Library", "Ignore In Ports", 0, "bIgnoreInPorts"},
        {&ChgScsiContextO::bIgnoreOutPorts, "SCSI Library", "Ignore Out Ports", 0, "bIgnoreOutPorts"},
        {&ChgScsiContextO::bIgnoreAccessBitOnDrives, "SCSI Library", "Ignore Access Bit On Drives", 0,
         "bIgnoreAccessBitOnDrives"},
        {&ChgScsiContextO::bIgnoreAccessBitOnPorts, "SCSI Library", "Ignore Access Bit On Ports", 0,
         "bIgnoreAccessBitOnPorts"},
        {&ChgScsiContextO::bUseHomeAddress, "SCSI Library", "Use Home Address", 0, "bUseHomeAddress"},
        {&ChgScsiContextO::bDoNotOverlapCommands, "Library", "Do Not Overlap Commands", 0,
         "bDoNotOverlapCommands"},
        {&ChgScsiContextO::bIgnoreGoingReady, "SCSI Library", "Ignore Going Ready", 0, "bIgnoreGoingReady"},
        {&ChgScsiContextO::bIgnoreMediaChange, "SCSI Library", "Ignore Media Change", 0,
         "bIgnoreMediaChange"},
        {&ChgScsiContextO::bReadElementStatusInit, "SCSI Library", "Read Element Status to initialize", 0,
         "bReadElementStatusInit"},
        {&ChgScsiContextO::bNoBarcodeInEEPort, "SCSI Library", "Cannot read barcode in EE port", 0,
         "bNoBarcodeInEEPort"},
        {&ChgScsiContextO::bIgnoreModeChange, "SCSI Library", "Ignore Mode Change", 0, "bIgnoreModeChange"},
    };
    for (const Row& r : rows) {
        x->*r.field = option(o, r.category, r.title, r.dflt);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s = %s", r.name, tf(x->*r.field));
    }
    ListO* prefixes = nullptr;
    StnzOptionGetValueList(&prefixes, o, "Library", "Clean Barcode");
    std::string shown;
    // This walk builds the trace text alone. Items without a string are skipped, and a null list
    // gives an empty text.
    for (ListNodeO* n = prefixes != nullptr ? prefixes->first : nullptr; n != nullptr; n = n->next)
        if (const char* p = ObjGetString(n->item); p != nullptr)
            shown += std::string(shown.empty() ? "" : ",") + p;
    // The context takes over the list reference; dropContext gives it back.
    x->oCleanPrefixes = prefixes;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "pstrClean = %s", shown.c_str());
}

// Ends the life of the context and all it holds. The handle and prefix list are reached through
// the context and so go first. The field is then cleared, because a null oContext is what tells
// ChgScsiCheck to open the library again.
void dropContext(ChgFdO* chg) {
    auto* context = static_cast<ChgScsiContextO*>(chg->oContext);
    if (context == nullptr)
        return;
    ObjRelease(&context->handle);
    ObjRelease(&context->oCleanPrefixes);
    ObjRelease(&context);
    chg->oContext = nullptr;
}

// Expects first address and count in turn for arms, slots, ports and drives. Slots starting at
// 1000 with a count of 40 give 1000 to 1039. A count of 0 puts the last address one below the
// first, an empty range that no address matches.
void setRanges(ChgScsiContextO* context, ChgFdO* chg, const int32_t g[8]) {
    context->lFirstArm = g[0];
    context->lLastArm = g[0] + g[1] - 1;
    context->lFirstSlot = g[2];
    context->lLastSlot = g[2] + g[3] - 1;
    context->lFirstPort = g[4];
    context->lLastPort = g[4] + g[5] - 1;
    context->lFirstDrive = g[6];
    context->lLastDrive = g[6] + g[7] - 1;
    // The counts are kept on the device as well, since ChgScsiCheck compares them with a fresh
    // geometry to notice a change.
    if (chg != nullptr) {
        chg->lSlots = g[3];
        chg->lPorts = g[5];
        chg->lDrives = g[7];
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%ld arms %ld Drives %ld Slots %ld Ports", long(g[1]), long(g[7]),
                long(g[3]), long(g[5]));
}

/* readType - the elements of one type over its whole range into list */
bool readType(ChgScsiContextO* context, int32_t type, ListO* list) {
    int32_t first = type == CHG_ELEMENT_STORAGE ? context->lFirstSlot
                    : type == CHG_ELEMENT_PORT  ? context->lFirstPort
                                                : context->lFirstDrive;
    int32_t last = type == CHG_ELEMENT_STORAGE ? context->lLastSlot
                   : type == CHG_ELEMENT_PORT  ? context->lLastPort
                                               : context->lLastDrive;
    // The count comes back out of the stored range, 1039 - 1000 + 1 = 40, so setRanges has to run
    // before this.
    return ChmGetElementsStatus(context, type, first, last - first + 1, list) != 0;
}

/* goOnline - geometry, initialisation and the whole inventory into list */
int32_t goOnline(DevMgrDevFdO* device, ChgScsiContextO* context, ListO* list) {
    ChgFdO* chg = chgOf(device);
    int32_t g[8] = {};
    // Geometry comes first because both the ranges and the decision which element types to read
    // depend on it.
    int32_t result = GchScsiGetGeometry(context, g);
    if (result != 0) {
        traceFailure(context, result, "GetChgGeometry");
        return result;
    }
    setRanges(context, chg, g);
    // A library that takes stock by itself is spared the initialisation, and with it the extra
    // status read.
    if (!context->bDoesAutoInitialize) {
        auto init = [&] {
            int32_t r = initializeElementStatus(context);
            if (r == 0 && context->bReadElementStatusInit) {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Issue ReadElementStatus as part of Initialize");
                uint8_t probe[kProbeSize];
                // One element of any type is requested purely for its effect on the library; the
                // answer in the probe buffer is not looked at.
                r = readElementStatus(context, kTypeAll, 0, 1, probe, kProbeSize,
                                      !context->bSuppressVolumeTags);
            }
            return r;
        };
        result = init();
        // Sense key 5 (illegal request) with 0x8501 is taken to mean that this library will not
        // initialise with barcodes. Both barcodes and volume tags are switched off and the
        // initialisation is tried once more. The flags stay off for the life of the context, and
        // the test on bSuppressBarcodes prevents a repeat.
        if (result == CHG_CHECK_CONDITION && senseKey(context) == 5 && ascq(context) == 0x8501 &&
            !context->bSuppressBarcodes) {
            context->bSuppressBarcodes = 1;
            context->bSuppressVolumeTags = 1;
            result = init();
        }
        if (result != 0) {
            traceFailure(context, result, "InitializeElementStatus");
            return result;
        }
    }
    for (int32_t type :
         {int32_t(CHG_ELEMENT_STORAGE), int32_t(CHG_ELEMENT_PORT), int32_t(CHG_ELEMENT_DRIVE)}) {
        int32_t count = type == CHG_ELEMENT_STORAGE ? g[3] : type == CHG_ELEMENT_PORT ? g[5] : g[7];
        // A type with no elements is not asked for. One failed read abandons the attempt with
        // bOnline still 0, so the next check starts again from the geometry.
        if (count != 0 && !readType(context, type, list))
            return CHG_FAILED;
    }
    // Set last, after all reads succeeded, because ChgScsiCheck uses this flag to decide whether
    // the list may be sent as the inventory.
    context->bOnline = 1;
    context->bNeedsOnline = 0;
    if (chg != nullptr)
        chg->bOnline = 1;
    return 0;
}

// The caller owns the list and must release it, which also gives up the list's references to its
// items.
ListO* newList() {
    return ListNewFromPool(0, MemGetDefaultPoolId());
}

/* rangeOf - the element type an address falls in (-1 outside every range) */
int32_t typeOfAddress(const ChgScsiContextO* x, int32_t address) {
    // Arms have no range here, so an arm address yields -1 and is refused as a source or
    // destination. With slots 1000 to 1039 and drives 500 to 503, address 501 is a drive and 700
    // belongs to nothing.
    if (address >= x->lFirstSlot && address <= x->lLastSlot)
        return CHG_ELEMENT_STORAGE;
    if (address >= x->lFirstDrive && address <= x->lLastDrive)
        return CHG_ELEMENT_DRIVE;
    if (address >= x->lFirstPort && address <= x->lLastPort)
        return CHG_ELEMENT_PORT;
    return -1;
}

/* addressText - null when both are valid, else the refusal */
const char* addressText(const ChgElementStatusResultO* source, const ChgElementStatusResultO* destination) {
    // A null record means it could not be created; a negative type means the address lies outside
    // the ranges. Both count as invalid. The texts returned are constants, so setText copies them.
    bool badSource = source == nullptr || source->lType < 0;
    bool badDestination = destination == nullptr || destination->lType < 0;
    if (badSource && badDestination)
        return "Invalid source and destination addresses";
    if (badSource)
        return "Invalid source address";
    if (badDestination)
        return "Invalid destination address";
    return nullptr;
}

void setText(char** text, const char* value) {
    // Callers that want no text pass null. Otherwise any earlier text is freed before the new one
    // is stored, and a null value leaves the text cleared.
    if (text == nullptr)
        return;
    if (*text != nullptr)
        MemFree(text);
    *text = value != nullptr ? StrDuplicateIntoPool(value, MemGetDefaultPoolId()) : nullptr;
}

// Takes over the caller's reference to record and drops the one the slot held, so the caller must
// not release record afterwards.
void replaceRecord(ChgElementStatusResultO** slot, ChgElementStatusResultO* record) {
    ObjRelease(slot);
    *slot = record;
}

/* rereadElement - the element's status read again; null when the read fails */
ChgElementStatusResultO* rereadElement(ChgScsiContextO* context, const ChgElementStatusResultO* element) {
    ListO* list = newList();
    ChgElementStatusResultO* found = nullptr;
    // The parser refines ports into import and export types, but the library knows a single port
    // type. Without mapping back, the type check on the answer in ChmGetElementsStatus would
    // reject the page.
    int32_t type = element->lType == CHG_ELEMENT_IMPORT_PORT || element->lType == CHG_ELEMENT_EXPORT_PORT
                       ? CHG_ELEMENT_PORT
                       : element->lType;
    // The list can be empty even after a good read, because the parser leaves out ports the
    // options say to ignore. That also gives null.
    if (ChmGetElementsStatus(context, type, element->lAddress, 1, list) && list->first != nullptr) {
        found = static_cast<ChgElementStatusResultO*>(list->first->item);
        // Releasing the list would take the element with it, so the caller gets a reference of its
        // own.
        ObjIncRefCount(found);
    }
    ObjRelease(&list);
    return found;
}

/* startMove - the context of a move or align with its two element records filled in; null
 * (and the refusal text, when the addresses are refused) when it cannot go ahead */
ChgScsiContextO* startMove(DevMgrDevFdO* device, DevMgrMoveMediaO* request, DevMgrMoveMediaResultO* result,
                           char** text) {
    // Works from the stored ranges and sends no command. Both records are filled in even when the
    // move is then refused, so the result still shows which addresses were meant. Without a
    // context, request or result no refusal text is set.
    ChgScsiContextO* context = ChgScsiContextOf(device);
    if (context == nullptr || request == nullptr || result == nullptr)
        return nullptr;
    replaceRecord(&result->oSource, ChgScsiElementFromAddress(context, request->lSource));
    replaceRecord(&result->oDestination, ChgScsiElementFromAddress(context, request->lDestination));
    if (const char* refused = addressText(result->oSource, result->oDestination); refused != nullptr) {
        setText(text, refused);
        return nullptr;
    }
    return context;
}

/* rereadBoth - both records replaced by what the library reports now */
void rereadBoth(ChgScsiContextO* context, DevMgrMoveMediaResultO* result) {
    // When the new read fails, the earlier record stays in place. The slots are therefore not
    // emptied here, which ChgScsiMoveMedia relies on when it looks at the source afterwards.
    for (ChgElementStatusResultO** slot : {&result->oSource, &result->oDestination})
        if (ChgElementStatusResultO* now = rereadElement(context, *slot); now != nullptr)
            replaceRecord(slot, now);
}

bool prefixMatches(const ChgScsiContextO* context, const std::string& barcode) {
    for (ListNodeO* n = context->oCleanPrefixes != nullptr ? context->oCleanPrefixes->first : nullptr;
         n != nullptr; n = n->next) {
        const char* prefix = ObjGetString(n->item);
        size_t length = prefix != nullptr ? strlen(prefix) : 0;
        // Case is ignored and the barcode must be at least as long as the prefix: "CLN" matches
        // "cln001" but not "CL". An empty prefix is passed over, as it would otherwise match every
        // tape and mark it as a cleaning cartridge.
        if (length > 0 && barcode.size() >= length && strncasecmp(barcode.c_str(), prefix, length) == 0)
            return true;
    }
    return false;
}

} // namespace

extern "C" {

// Gives null before the library has been opened and after its context was dropped, so each
// operation using it also learns whether there is anything to work with. The pointer is borrowed.
ChgScsiContextO* ChgScsiContextOf(DevMgrDevFdO* device) {
    ChgFdO* chg = chgOf(device);
    if (chg == nullptr || chg->oContext == nullptr || !ObjCheckType(chg->oContext, CHG_SCSI_CONTEXT_MAGIC))
        return nullptr;
    return static_cast<ChgScsiContextO*>(chg->oContext);
}

void ChgScsiRegisterKinds(void) {
    ObjTemplateT* made = nullptr;
    ObjTemplateCreateInternal(&made, int32_t(sizeof(ChgScsiContextO)), CHG_SCSI_CONTEXT_MAGIC,
                              CHG_SCSI_CONTEXT_FORMAT, nullptr);
}

// May be called repeatedly: the status goes out just on the step from online to offline, so the
// manager hears of it once however many callers notice the fault. Clearing bPortOpen also ends the
// tolerance ChgScsiCmd grants while a port is open.
void ChgScsiGoOffline(DevMgrDevFdO* device, ChgScsiContextO* context) {
    if (context == nullptr)
        return;
    if (context->bOnline)
        ChgSendStatus(device, CHG_STATUS_OFFLINE, nullptr);
    context->bOnline = 0;
    context->bNeedsOnline = 1;
    context->bPortOpen = 0;
    if (ChgFdO* chg = chgOf(device); chg != nullptr)
        chg->bOnline = 0;
}

// Sends the command prepared in the handle and repeats it while the condition is a passing one.
// Returns 0, a CHG_* code or the raw SCSI status. A unit attention that the options don't excuse
// takes the library offline and sets the latch.
int32_t ChgScsiCmd(ChgScsiContextO* context) {
    if (context == nullptr || context->handle == nullptr || context->handle->command == nullptr)
        return CHG_FAILED;
    // With the latch set nothing is sent, so a sequence such as a move followed by two status
    // reads fails quickly instead of working with an inventory that may no longer be true.
    if (context->bAttention)
        return CHG_UNIT_ATTENTION;
    ScsiFdO* handle = context->handle;
    ScsiCmdO* c = handle->command;
    /* The retries (BUSY, ignored unit attentions, going ready) are bounded by the handle's
     * medium time-out; the library is then taken offline. */
    Deadline bound(handle->mediumTimeout);
    int32_t result = CHG_FAILED;
    for (;;) {
        // Status and sense are reset for every attempt, so a retry that succeeds can't be judged
        // by what the previous one left.
        c->status = 0;
        memset(c->sense, 0, SCSI_SENSE_LENGTH);
        // Three characters for each of at most 16 CDB bytes, plus the terminator.
        char cdb[16 * 3 + 1];
        HexDumpMem(c->cdb, c->cdbLength, cdb);
        const char* name = ScsiLookup(c->cdb[0], 0);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "CMD %s [ %s ]", name != nullptr ? name : "", cdb);
        // The command did not get through at all. This is not retried here; ChgScsiCheck reacts to
        // the code by closing the device and opening it anew on its next call.
        if (handle->transport == nullptr || handle->transport(handle, c) != 0) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "CMD failed: errno %ld", long(handle->lastError));
            result = CHG_DEV_OS_FAILED;
            break;
        }
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "CMD STATUS '%s' [%x] ", statusName(c->status),
                    unsigned(c->status));
        bool again = false, wait = false;
        if (c->status == 0) {
            result = 0;
        } else if (c->status == 8) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "CMD BUSY RETRY");
            again = wait = true;
            // This value is what the caller gets if the library is still busy when the deadline
            // passes.
            result = 8;
        } else if (c->status != 2) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected return %d from SCSI command", int(c->status));
            result = c->status;
        } else {
            const uint8_t* s = c->sense;
            int32_t key = s[2] & 0x0F;
            int32_t code = ascq(context);
            const char* text = ScsiLookup(code, 4);
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "CMD SENSE KEY '%s' [%x] - ASC %02x ASCQ %02x",
                        keyName(context), unsigned(key), unsigned(s[12]), unsigned(s[13]));
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "CMD SENSE INFO '%s'", text != nullptr ? text : "");
            // Bit 7 of byte 15 says that the following field pointer is valid. Bytes 16 and 17
            // name the faulty byte, bit 6 tells command from data, and bit 3 says whether the low
            // three bits name a bit. With byte 15 at 0xCA the command is wrong at bit 2.
            if (s[15] & 0x80) {
                const char* where = (s[15] & 0x40) ? "Command" : "Data";
                long field = long(GetBe16(&s[16]));
                if (s[15] & 0x08)
                    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s at bit %ld of byte %ld is in error", where,
                                long(s[15] & 7), field);
                else
                    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s at byte %ld is in error", where, field);
            }
            result = CHG_CHECK_CONDITION;
            // A recovered error means that the command was carried out, so it counts as success.
            if (key == 1) {
                result = 0;
            } else if (key == 2) {
                // Not ready is waited out only while the port is open and "Ignore Going Ready" is
                // set. Otherwise the caller gets CHG_CHECK_CONDITION at once and can read the
                // sense itself, as ChgScsiPreventEntryExit does in its own wait.
                again = wait = context->bPortOpen && context->bIgnoreGoingReady &&
                               (code == 0x0401 || code == 0x0407 || code == 0x5A01);
            } else if (key == 6) {
                // Attentions that are expected or excused by an option: a possible media change,
                // access to the port while it is open, and a mode change. Reporting an attention
                // normally clears it in the device, so the command is repeated without a pause.
                again = (context->bIgnoreMediaChange && code == 0x2800) ||
                        ((context->bPortOpen || context->bIgnoreEEPortAccesses) &&
                         (code == 0x2801 || code == 0x2B14)) ||
                        (context->bIgnoreModeChange && code == 0x2A01);
                if (!again) {
                    result = CHG_UNIT_ATTENTION;
                    // Set before going offline and kept after this call returns.
                    // ChgScsiStatusChanged reads it to tell the manager that something happened.
                    context->bAttention = 1;
                    ChgScsiGoOffline(gtChgMgr.device, context);
                }
            }
        }
        if (!again)
            break;
        if (wait)
            pause1();
        // Tested after the pause, so at least one attempt is made however short the time-out. The
        // result of the last attempt is returned, not a code of its own.
        if (bound.over()) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Retries took longer than %ld seconds",
                        long(handle->mediumTimeout));
            ChgScsiGoOffline(gtChgMgr.device, context);
            break;
        }
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "0x%x = ChgScsiCmd(%p)", unsigned(result),
                static_cast<void*>(context));
    return result;
}

// Fills counts with four pairs of first address and number, which makes the odd indexes the
// counts: 1 arms, 3 slots, 5 ports, 7 drives. On failure counts is left untouched.
int32_t GchScsiGetGeometry(ChgScsiContextO* context, int32_t counts[8]) {
    uint8_t d[24];
    ScsiCmdO* c = Prepare(context->handle, 6, context->handle->mediumTimeout);
    c->cdb[0] = 0x1A;
    // Suppresses block descriptors. With them the page would start further on and the fixed
    // offsets below would read the wrong bytes.
    c->cdb[1] = 0x08;
    c->cdb[2] = 0x1D;
    c->cdb[4] = sizeof d;
    memset(d, 0, sizeof d);
    SetData(c, d, sizeof d, SCSI_DIR_IN);
    int32_t result = ChgScsiCmd(context);
    if (result != 0)
        return result;
    /* arms, slots, ports, drives as the page orders them */
    for (int i = 0; i < 8; ++i)
        counts[i] = GetBe16(&d[6 + 2 * i]);
    return 0;
}

// Turns one descriptor into an element record appended to list. Returns 0 when the descriptor is
// too short or no record can be made, and 1 otherwise, including when the options leave the
// element out. It may itself send a command for an element with an unread barcode; d must
// therefore point to memory that command does not reuse, as the caller's own buffer does.
int32_t ChgScsiParseElement(ChgScsiContextO* context, ListO* list, int32_t type, const uint8_t* d,
                            int32_t length, int32_t volumeTags, int32_t* reread) {
    if (length < kDescriptorMin || (volumeTags && length < kDescriptorWithTags))
        return 0;
    ChgElementStatusResultO* e = nullptr;
    if (ObjCreate(&e, ChgElementStatusResultO, CHG_ELEMENT_STATUS_RESULT_MAGIC,
                  CHG_ELEMENT_STATUS_RESULT_FORMAT, MemGetDefaultPoolId()) != 1)
        return 0;
    e->lType = type;
    e->lAddress = GetBe16(&d[0]);
    e->lHome = -1;
    e->lBarcodeState = CHG_BARCODE_NO_STATE;
    int32_t flags = d[2];
    int32_t code = int32_t(d[4]) << 8 | d[5];
    const char* label = type == CHG_ELEMENT_STORAGE ? "Storage Slot %ld physical %ld, ASC %lx status %x"
                        : type == CHG_ELEMENT_PORT  ? "Import/Export Slot %ld physical %ld, ASC %lx status %x"
                                                   : "Data Transfer Slot %ld physical %ld, ASC %lx status %x";
    int32_t first = type == CHG_ELEMENT_STORAGE ? context->lFirstSlot
                    : type == CHG_ELEMENT_PORT  ? context->lFirstPort
                                                : context->lFirstDrive;
    // Numbers start at 1 within the type: with the first slot at 1000, address 1005 is slot 6.
    e->lNumber = e->lAddress - first + 1;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, label, long(e->lNumber), long(e->lAddress), long(code),
                unsigned(flags));
    if (type == CHG_ELEMENT_PORT) {
        // Bit 4 alone means that the port can just be exported through, bit 5 alone that it can
        // just be imported through. With both or neither set it stays a plain port.
        if ((flags & 0x30) == 0x10)
            e->lType = CHG_ELEMENT_EXPORT_PORT;
        else if ((flags & 0x30) == 0x20)
            e->lType = CHG_ELEMENT_IMPORT_PORT;
    }
    bool cleaning = false, examine = true;
    // An exception is judged by its code. Some codes settle the state, and examine is cleared so
    // the flag bits can't overwrite it. Others merely explain a barcode, and the flag bits still
    // decide. Unlisted codes mark the element as being in error.
    if (flags & 0x04) {
        switch (code) {
        case 0x3003:
            // A cleaning cartridge says nothing about full or empty, so the flags are still
            // examined and the barcode state is overridden at the end.
            cleaning = true;
            break;
        case 0x3B11:
            e->lState = CHG_STATE_NO_ACCESS;
            examine = false;
            break;
        case 0x3B12:
        case 0x8002:
        case 0x8302:
        case 0x8304:
            e->lState = CHG_STATE_NO_MAGAZINE;
            flags &= ~0x01;
            examine = false;
            break;
        case 0x8300:
            // The library has not read this element's label, so a ranged initialisation is sent
            // for the one slot or port. If it succeeds, *reread makes ChmGetElementsStatus discard
            // this pass and ask again. Drives are not initialised this way.
            if (volumeTags) {
                if (type == CHG_ELEMENT_PORT && context->bNoBarcodeInEEPort)
                    ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                                "No InitializeElementStatusWithRange as No Barcode read in EEport set");
                else if ((type == CHG_ELEMENT_STORAGE || type == CHG_ELEMENT_PORT) &&
                         initializeRange(context, e->lAddress, 1, false) == 0 && reread != nullptr)
                    *reread = 1;
            }
            break;
        case 0x3B13:
        case 0x3B14:
        case 0x8301:
        case 0x8303:
        case 0x8308:
        case 0x8309:
            break;
        default:
            e->lState = CHG_STATE_ERROR;
            examine = false;
        }
    }
    if (examine) {
        // Some libraries report drives or ports as not accessible although they can be used; the
        // two options make the parser trust the full bit regardless.
        bool ignoreAccess = (context->bIgnoreAccessBitOnPorts && type == CHG_ELEMENT_PORT) ||
                            (context->bIgnoreAccessBitOnDrives && type == CHG_ELEMENT_DRIVE);
        if (!(flags & 0x08) && !ignoreAccess) {
            e->lState = CHG_STATE_NO_ACCESS;
            e->lBarcodeState = CHG_BARCODE_NOT_REPORTED;
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Element/Barcode status unavailable");
        } else if (flags & 0x01) {
            e->lState = CHG_STATE_FULL;
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Element status full");
            // The order matters: without tags bytes 12 onwards may not exist, and with a label
            // exception they hold no usable barcode. The tag is therefore read last, after those
            // cases are settled.
            if (!volumeTags) {
                e->lBarcodeState = CHG_BARCODE_NOT_REPORTED;
            } else if (code == 0x8300) {
                e->lBarcodeState = CHG_BARCODE_NO_STATE;
            } else if (code == 0x8301 || code == 0x8308) {
                e->lBarcodeState = CHG_BARCODE_UNREADABLE;
            } else if (code == 0x8309) {
                e->lBarcodeState = CHG_BARCODE_NONE;
            } else if (d[12] == 0) {
                e->lBarcodeState = CHG_BARCODE_NONE;
            } else {
                const char* tag = reinterpret_cast<const char*>(&d[12]);
                // The tag field need not be terminated, so the length is capped at 36 bytes.
                std::string text(tag, strnlen(tag, kVolumeTagLength));
                size_t from = text.find_first_not_of(' ');
                // Surrounding blanks are padding and go: "  A00012  " becomes "A00012". A tag of
                // blanks alone counts as no barcode.
                text =
                    from == std::string::npos ? "" : text.substr(from, text.find_last_not_of(' ') - from + 1);
                if (text.empty()) {
                    e->lBarcodeState = CHG_BARCODE_NONE;
                } else {
                    e->pszBarcode = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
                    e->lBarcodeState = prefixMatches(context, text) ? CHG_BARCODE_CLEANING : CHG_BARCODE_READ;
                    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Barcode is '%s'", text.c_str());
                }
            }
            // Bit 7 of byte 9 says that the source address is valid. Only then does lHome name the
            // slot the tape came from; otherwise it stays -1.
            if (context->bUseHomeAddress && type == CHG_ELEMENT_DRIVE && (d[9] & 0x80)) {
                e->lHome = GetBe16(&d[10]);
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set home address to %ld", long(e->lHome));
            }
        } else {
            e->lState = CHG_STATE_EMPTY;
            e->lBarcodeState = CHG_BARCODE_NONE;
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Element/Barcode status empty/none");
        }
        if (cleaning)
            e->lBarcodeState = CHG_BARCODE_CLEANING;
    }
    // The in and out options look at the refined type, so a port that works both ways survives
    // them. bIgnoreEEPorts looks at the reported type and drops ports of all three kinds.
    bool dropped = (context->bIgnoreInPorts && e->lType == CHG_ELEMENT_IMPORT_PORT) ||
                   (context->bIgnoreOutPorts && e->lType == CHG_ELEMENT_EXPORT_PORT) ||
                   (context->bIgnoreEEPorts && type == CHG_ELEMENT_PORT);
    if (!dropped && list != nullptr)
        ListAddLastItem(list, e);
    // Gives up this function's own reference, whether or not the element went into the list.
    ObjRelease(&e);
    return 1;
}

// Reads the status of count elements in two steps, a small read to learn the size and then a full
// one. Returns 1 and appends to list only when a whole answer was parsed; on failure list is left
// as it was.
int32_t ChmGetElementsStatus(ChgScsiContextO* context, int32_t type, int32_t first, int32_t count,
                             ListO* list) {
    ListO* options = context->handle->options;
    int32_t probeSize = integerOption(options, "SCSI Library", "Read Element Status Buffer Size", 0);
    if (probeSize == 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Using original code to get elements");
        probeSize = kProbeSize;
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Using new code to get elements");
        // Sixteen bytes are the status header plus the first page header, the least a probe may
        // ask for. Negative settings end up here as well.
        if (probeSize < 16)
            probeSize = 16;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Using %ld buffer size to get space requirments",
                    long(probeSize));
    }
    bool tags = !context->bSuppressVolumeTags;
    bool done = false;
    auto read = [&](uint8_t* buffer, int32_t size) {
        int32_t r = readElementStatus(context, type, first, count, buffer, size, tags);
        if (r == CHG_CHECK_CONDITION)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got sense %s ASC %04x from ReadElementStatus",
                        keyName(context), unsigned(ascq(context)));
        else
            traceFailure(context, r, "ReadElementStatus");
        return r == 0;
    };
    // The second pass exists for elements whose labels were initialised during the first. Errors
    // leave the loop at once, and if the second pass asks for yet another read the function
    // returns 0.
    for (int attempt = 0; attempt < 2 && !done; ++attempt) {
        std::vector<uint8_t> probe(size_t(probeSize), 0);
        if (!read(probe.data(), probeSize))
            break;
        int32_t reportLength = GetBe24(&probe[5]);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "lFirst %ld lCount %ld lReportLength %ld",
                    long(GetBe16(&probe[0])), long(GetBe16(&probe[2])), long(reportLength));
        // Fewer than 8 bytes behind the header cannot hold even a page header, so there is nothing
        // to size the second read by.
        if (reportLength < 8) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                        "Invaild reponse lFirst %ld not %ld, lCount %ld not %ld, lReportLength %ld < 8",
                        long(GetBe16(&probe[0])), long(first), long(GetBe16(&probe[2])), long(count),
                        long(reportLength));
            break;
        }
        // The report length leaves out the 8-byte header. For 40 slots with 52-byte descriptors it
        // is 8 + 40 * 52 = 2088, so 2096 bytes are requested.
        int32_t allocation = reportLength + 8;
        std::vector<uint8_t> full(size_t(allocation), 0);
        if (!read(full.data(), allocation))
            break;
        /* Only the bytes this answer says it holds, and never more than were asked for. */
        int32_t received = GetBe24(&full[5]) + 8;
        if (received > allocation)
            received = allocation;
        if (received < 16) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Element status answer of %ld bytes has no page",
                        long(received));
            break;
        }
        const uint8_t* page = &full[8];
        int32_t elements = GetBe16(&full[2]);
        int32_t pageTags = (page[1] & 0x80) ? 1 : 0;
        int32_t length = GetBe16(&page[2]);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "lCount %ld lElementLength %ld ValidTags %s ElementType %d",
                    long(elements), long(length), tf(pageTags), int(page[0]));
        // Only the first page is walked, and it must be of the requested type, since its
        // descriptors are parsed and numbered as that type.
        if (page[0] != type) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected element type %d expected %ld", int(page[0]),
                        long(type));
            break;
        }
        if (length < kDescriptorMin || (pageTags && length < kDescriptorWithTags)) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Element descriptor length %ld too short", long(length));
            break;
        }
        // Elements gather in a list of their own, so an answer broken off or due for another read
        // leaves nothing behind in the caller's list.
        ListO* found = newList();
        int32_t reread = 0;
        bool whole = true;
        for (int32_t i = 0; i < elements; ++i) {
            // Computed in 64 bits, since both factors can reach 65535 and their product exceeds 32
            // bits. With 52-byte descriptors element 0 starts at 16 and element 39 at 2044.
            int64_t at = 16 + int64_t(i) * length;
            if (at + length > received) {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Element %ld lies past the %ld bytes received",
                            long(i), long(received));
                whole = false;
                break;
            }
            ChgScsiParseElement(context, found, type, &full[size_t(at)], length, pageTags, &reread);
        }
        // An answer that ended early is dropped whole rather than passed on as a shorter
        // inventory.
        if (whole && !reread) {
            if (list != nullptr)
                ListAppend(list, found);
            done = true;
        }
        ObjRelease(&found);
        if (!whole)
            break;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s = ChmGetElementsStatus(%p, %p, %ld, %ld, %ld) %ld", tf(done),
                static_cast<void*>(context), static_cast<void*>(list), long(type), long(first), long(count),
                long(list != nullptr ? list->count : 0));
    return done ? 1 : 0;
}

// Builds a record from the address alone, without asking the library. State -1 marks it as not
// read yet, and an address outside all ranges gets type and number -1, which addressText turns
// into a refusal. The caller owns the record.
ChgElementStatusResultO* ChgScsiElementFromAddress(ChgScsiContextO* context, int32_t address) {
    ChgElementStatusResultO* e = nullptr;
    if (ObjCreate(&e, ChgElementStatusResultO, CHG_ELEMENT_STATUS_RESULT_MAGIC,
                  CHG_ELEMENT_STATUS_RESULT_FORMAT, MemGetDefaultPoolId()) != 1)
        return nullptr;
    e->lType = typeOfAddress(context, address);
    e->lState = -1;
    e->lAddress = address;
    e->lHome = -1;
    e->lBarcodeState = CHG_BARCODE_NO_STATE;
    int32_t first = e->lType == CHG_ELEMENT_STORAGE ? context->lFirstSlot
                    : e->lType == CHG_ELEMENT_DRIVE ? context->lFirstDrive
                                                    : context->lFirstPort;
    e->lNumber = e->lType < 0 ? -1 : address - first + 1;
    return e;
}

int32_t ChgScsiOpen(DevMgrDevFdO* device) {
    ChgFdO* chg = chgOf(device);
    if (chg == nullptr)
        return CHG_FAILED;
    ListO* lut = nullptr;
    StnzOptionGetValueList(&lut, device->oOptions, "Device", "lut");
    if (lut != nullptr && lut->count > 0) {
        std::string path;
        // The option's values are path components, joined with slashes: "conf" and "sense" give
        // "conf/sense".
        for (ListNodeO* n = lut->first; n != nullptr; n = n->next)
            if (const char* part = ObjGetString(n->item); part != nullptr)
                path += std::string(path.empty() ? "" : "/") + part;
        ScsiInitialiseSenseInfo(path.c_str());
    }
    ObjRelease(&lut);
    // An existing context is kept with its flags, and only the handle is opened again. Options are
    // read when the context is made, so changes to them take effect after a close or a failed
    // open.
    if (chg->oContext == nullptr) {
        ChgScsiContextO* context = nullptr;
        if (ObjCreate(&context, ChgScsiContextO, CHG_SCSI_CONTEXT_MAGIC, CHG_SCSI_CONTEXT_FORMAT,
                      MemGetDefaultPoolId()) != 1)
            return CHG_FAILED;
        readOptions(context, device->oOptions);
        context->bNeedsOnline = 1;
        context->handle = ScsiCreateFdObject(chg->pszPath, device->oOptions);
        // Stored before the handle is tested, because dropContext finds the context through this
        // field.
        chg->oContext = context;
        if (context->handle == nullptr) {
            dropContext(chg);
            return CHG_FAILED;
        }
    }
    auto* context = static_cast<ChgScsiContextO*>(chg->oContext);
    int32_t result = ScsiOpen(context->handle);
    // Dropping the context after a failed open makes the next check begin afresh, with newly read
    // options.
    if (result != 0)
        dropContext(chg);
    return result;
}

int32_t ChgScsiClose(DevMgrDevFdO* device) {
    ChgFdO* chg = chgOf(device);
    ChgScsiContextO* context = ChgScsiContextOf(device);
    if (chg == nullptr || context == nullptr || context->handle == nullptr)
        return CHG_FAILED;
    // Lifts the lock while the handle is still open, so the library's door isn't left locked. The
    // outcome is ignored because closing goes ahead regardless.
    removal(context, 0);
    int32_t result = ScsiClose(context->handle);
    dropContext(chg);
    return result;
}

// The periodic check. Depending on the answer to TEST UNIT READY it brings the library online,
// compares its geometry or takes it offline, and it sends the manager the matching status. It also
// opens the device on first use and after a transport failure.
int32_t ChgScsiCheck(DevMgrDevFdO* device) {
    ChgFdO* chg = chgOf(device);
    if (chg == nullptr) {
        ChgSendStatus(device, CHG_STATUS_INVALID_DEVICE, nullptr);
        return CHG_FAILED;
    }
    if (chg->oContext == nullptr) {
        int32_t opened = ChgScsiOpen(device);
        if (opened != 0) {
            ChgSendStatus(device, CHG_STATUS_OPEN_FAILED, nullptr);
            return opened;
        }
    }
    ChgScsiContextO* context = ChgScsiContextOf(device);
    if (context == nullptr)
        return CHG_FAILED;
    // No command is sent while an extending port is out, nor, with "Do Not Overlap Commands", at
    // any time the library is online. In that second case trouble is noticed by the other
    // operations, whose commands can take the library offline.
    if ((context->bEEPortExtends && context->bPortOpen) ||
        (context->bOnline && context->bDoNotOverlapCommands))
        return 0;
    int32_t result = testUnitReady(context);
    if (result == 0 && !context->bOnline) {
        // Locked before the inventory is read, so that nobody can change the contents through the
        // door while it is being taken.
        removal(context, 1);
        ListO* list = newList();
        goOnline(device, context, list);
        // The flag decides, since goOnline sets it only after the inventory is complete. Otherwise
        // the list may be partial and is thrown away.
        if (context->bOnline)
            ChgSendStatus(device, CHG_STATUS_ONLINE, list);
        ObjRelease(&list);
    } else if (result == 0) {
        int32_t g[8] = {};
        result = GchScsiGetGeometry(context, g);
        if (result != 0)
            return result;
        // Just the three counts are compared. Growing from 40 to 60 slots reports all 60 slots,
        // but no ports or drives.
        bool slots = g[3] != chg->lSlots, ports = g[5] != chg->lPorts, drives = g[7] != chg->lDrives;
        if (slots || ports || drives) {
            // Must precede the reads below, because readType takes its addresses from the stored
            // ranges.
            setRanges(context, chg, g);
            ListO* list = newList();
            // A type whose count did not change, or fell to 0, passes without a read. The first
            // read that fails stops the others, and no status is sent.
            bool read = (!slots || g[3] == 0 || readType(context, CHG_ELEMENT_STORAGE, list)) &&
                        (!ports || g[5] == 0 || readType(context, CHG_ELEMENT_PORT, list)) &&
                        (!drives || g[7] == 0 || readType(context, CHG_ELEMENT_DRIVE, list));
            if (read)
                ChgSendStatus(device, CHG_STATUS_GEOMETRY_CHANGED, list);
            ObjRelease(&list);
        }
    } else if (result == CHG_CHECK_CONDITION) {
        // The sense is evaluated before the move that pulls the port back, as that command
        // overwrites it. Code 0x0403 means that manual intervention is needed, and with an
        // extending port an open port is taken as the cause.
        if (senseKey(context) != 2)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected sense %s ASC %04x from Test Unit Ready",
                        keyName(context), unsigned(ascq(context)));
        else if (ascq(context) == 0x0403 && context->bEEPortExtends)
            moveMedium(context, 0xA5, context->lFirstPort, context->lFirstPort, 0x80);
        ChgScsiGoOffline(device, context);
    } else if (result == CHG_DEV_OS_FAILED) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got a DEV_OS_FAILED from Test Unit ready");
        // Going offline still uses the context, so it has to come before the drop. With the
        // context gone, the next check opens the device again.
        ScsiClose(context->handle);
        ChgScsiGoOffline(device, context);
        dropContext(chg);
    } else if (result == CHG_UNIT_ATTENTION) {
        // ChgScsiCmd has already gone offline. Clearing the latch lets commands through again, so
        // the next check can bring the library online with a fresh inventory.
        context->bAttention = 0;
        return CHG_UNIT_ATTENTION;
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected status %s from Test UnitReady",
                    statusName(result));
        ChgScsiGoOffline(device, context);
    }
    return result;
}

// Checks the addresses, sends the move and then reads both elements again, so that result shows
// what the library reports now rather than what was intended. A failed move refreshes the records
// too.
int32_t ChgScsiMoveMedia(DevMgrDevFdO* device, DevMgrMoveMediaO* request, DevMgrMoveMediaResultO* result,
                         char** text) {
    ChgScsiContextO* context = startMove(device, request, result, text);
    if (context == nullptr)
        return CHG_FAILED;
    // A drive can report no access until the library looks at it again. It is re-initialised up to
    // three times, without barcodes, and the move is attempted whatever the outcome. A failed read
    // also ends the loop.
    if (context->bHasInitializeWithRange && result->oSource->lType == CHG_ELEMENT_DRIVE) {
        for (int i = 0; i < 3; ++i) {
            ChgElementStatusResultO* now = rereadElement(context, result->oSource);
            bool noAccess = now != nullptr && now->lState == CHG_STATE_NO_ACCESS;
            ObjRelease(&now);
            if (!noAccess)
                break;
            initializeRange(context, request->lSource, 1, true);
        }
    }
    int32_t code = moveMedium(context, 0xA5, request->lSource, request->lDestination, 0);
    int32_t returnsCleaning = option(context->handle->options, "Library", "Returns cleaning tape to slot", 0);
    // The sense of the move has to be used up here, since the status reads below send further
    // commands.
    if (code == 0) {
        setText(text, nullptr);
    } else if (code == CHG_CHECK_CONDITION && returnsCleaning && ascq(context) == 0x3003) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Cleaning tape returned to slot automatically");
        code = CHG_CLEANING_RETURNED;
    } else {
        traceFailure(context, code, "MoveMedia");
    }
    bool moved = code == 0;
    rereadBoth(context, result);
    // The move succeeded and yet the source is full, so the library put the cleaning tape back by
    // itself. This test needs the refreshed record: if the read failed the state is still -1 and
    // the plain success stands.
    if (moved && returnsCleaning && result->oSource->lState == CHG_STATE_FULL)
        code = CHG_CLEANING_RETURNED;
    return code;
}

int32_t ChgScsiAlign(DevMgrDevFdO* device, DevMgrMoveMediaO* request, DevMgrMoveMediaResultO* result,
                     char** text) {
    ChgScsiContextO* context = startMove(device, request, result, text);
    if (context == nullptr)
        return CHG_FAILED;
    // Follows the same path as a move, with the align operation code and without the cleaning tape
    // cases.
    int32_t code = moveMedium(context, 0xE5, request->lSource, request->lDestination, 0);
    if (code == 0)
        setText(text, nullptr);
    else
        traceFailure(context, code, "AlignElements");
    rereadBoth(context, result);
    return code;
}

int32_t ChgScsiAllowEntryExit(DevMgrDevFdO* device) {
    ChgScsiContextO* context = ChgScsiContextOf(device);
    if (context == nullptr)
        return CHG_FAILED;
    int32_t result = removal(context, 0);
    if (result != 0)
        return result;
    // Set before the port is extended, because the extension may itself raise an import/export
    // attention. With the flag set ChgScsiCmd repeats the command; without it the library would go
    // offline.
    context->bPortOpen = 1;
    if (context->bEEPortExtends) {
        result = moveMedium(context, 0xA5, context->lFirstPort, context->lFirstPort, 0x40);
        if (result == CHG_UNIT_ATTENTION)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got a fatal unit attention");
        else
            traceFailure(context, result, "MoveMedia");
        if (result != 0) {
            // Undoes both steps, so a port that could not be extended leaves the library locked
            // and counted as closed.
            removal(context, 1);
            context->bPortOpen = 0;
        }
    }
    return result;
}

// Locks the library, pulls in the port if it extends, waits until the library is ready and reads
// the ports into the list. bPortOpen stays set until then, so attentions caused by closing the
// port are still tolerated.
int32_t ChgScsiPreventEntryExit(DevMgrDevFdO* device, ListO* ports) {
    ChgScsiContextO* context = ChgScsiContextOf(device);
    ChgFdO* chg = chgOf(device);
    if (context == nullptr || chg == nullptr)
        return CHG_FAILED;
    int32_t result = removal(context, 1);
    if (result != 0)
        return result;
    if (context->bEEPortExtends)
        traceFailure(context, moveMedium(context, 0xA5, context->lFirstPort, context->lFirstPort, 0x80),
                     "MoveMedia");
    /* The library becomes ready again after the port closed: bounded by the medium time-out. */
    Deadline bound(context->handle->mediumTimeout);
    for (;;) {
        // Repeated on each round, as a library that is just becoming ready may not have kept the
        // earlier lock. Its result is not needed; the test that follows decides.
        removal(context, 1);
        result = testUnitReady(context);
        if (result != CHG_CHECK_CONDITION)
            break;
        // Only "becoming ready" (key 2, 0x0401) is worth waiting for. Other sense data ends the
        // wait and is returned as CHG_CHECK_CONDITION, with the port still counted as open.
        if (senseKey(context) != 2 || ascq(context) != 0x0401) {
            if (senseKey(context) != 2)
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected sense %s ASC %04x from Test Unit Ready",
                            keyName(context), unsigned(ascq(context)));
            break;
        }
        if (bound.over()) {
            ChgScsiGoOffline(device, context);
            break;
        }
        pause1();
    }
    if (result != 0 && result != CHG_CHECK_CONDITION && result != CHG_UNIT_ATTENTION)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected status %s from Test UnitReady",
                    statusName(result));
    if (result != 0)
        return result;
    context->bPortOpen = 0;
    if (chg->lPorts > 0) {
        // With the option set, the ports are initialised first so that the status read below
        // reports their present contents. The range starts at the first port and covers all of
        // them.
        bool initFailed = context->bInitializeOnCloseEEPort &&
                          initializeRange(context, context->lFirstPort, chg->lPorts, false) != 0;
        if (!initFailed && !readType(context, CHG_ELEMENT_PORT, ports))
            return CHG_FAILED;
    }
    return 0;
}

// Consumes the latch: 0 means that an attention had been pending, CHG_FAILED that nothing changed
// or no context exists. A second call in a row therefore reports no change. Since ChgScsiCmd has
// normally gone offline already, the offline status is not sent twice.
int32_t ChgScsiStatusChanged(DevMgrDevFdO* device) {
    ChgScsiContextO* context = ChgScsiContextOf(device);
    if (context == nullptr)
        return CHG_FAILED;
    int32_t was = context->bAttention;
    if (was)
        ChgScsiGoOffline(device, context);
    context->bAttention = 0;
    return was ? 0 : CHG_FAILED;
}

int32_t ChgScsiIsReady(DevMgrDevFdO* device) {
    ChgScsiContextO* context = ChgScsiContextOf(device);
    // Answers from the flag without sending a command, so it tells the state as of the last
    // command or check.
    return context != nullptr && context->bOnline ? 0 : CHG_FAILED;
}

// Reads the drives' serial numbers from a place in the element descriptor that the device template
// names, and creates key with one value per bay. Returns 0, with no key made, when the template
// gives no offset or length, a read fails or all the serials are blank.
int32_t ChmDriveSerial(StnzKeyT** key, ChgScsiContextO* context, int32_t first, int32_t count,
                       ListO* templateOptions) {
    int32_t offset = integerOption(templateOptions, "Drive Serial Numbers", "Offset", 0);
    int32_t length = integerOption(templateOptions, "Drive Serial Numbers", "Length", 0);
    bool found = false;
    if (offset >= 1 && length >= 1 && key != nullptr && context != nullptr) {
        bool tags = !option(templateOptions, "Drive Serial Numbers", "Suppress Volume Tags", 0);
        ListO* request = nullptr;
        StnzOptionGetValueList(&request, templateOptions, "Drive Serial Numbers", "Request Serial Numbers");
        int32_t byte = -1, bit = 0;
        // Two values name a CDB byte and a bit to set in the request; "6" and "0" set bit 0 of
        // byte 6. The bit is cut to 0 to 7. With fewer values byte stays -1 and nothing extra is
        // set.
        if (request != nullptr && request->count >= 2) {
            const char* b = ObjGetString(request->first->item);
            const char* t = ObjGetString(request->first->next->item);
            byte = b != nullptr ? atoi(b) : -1;
            bit = t != nullptr ? atoi(t) & 7 : 0;
        }
        ObjRelease(&request);
        int32_t probeSize =
            integerOption(templateOptions, "SCSI Library", "Read Element Status Buffer Size", 16);
        if (probeSize < 16)
            probeSize = 16;
        std::vector<uint8_t> probe(size_t(probeSize), 0);
        int32_t r = readElementStatus(context, CHG_ELEMENT_DRIVE, first, count, probe.data(), probeSize, tags,
                                      byte, bit);
        traceFailure(context, r, "ReadElementStatus");
        int32_t reportLength = r == 0 ? GetBe24(&probe[5]) : 0;
        std::vector<uint8_t> full;
        if (r == 0 && reportLength >= 8) {
            full.assign(size_t(reportLength + 8), 0);
            r = readElementStatus(context, CHG_ELEMENT_DRIVE, first, count, full.data(), int32_t(full.size()),
                                  tags, byte, bit);
            traceFailure(context, r, "ReadElementStatus");
        }
        // Zero when either read failed, so the parsing below is skipped without a test of its own.
        // As in ChmGetElementsStatus, the claimed length is cut to the buffer.
        int32_t received = r == 0 && full.size() >= 16 ? GetBe24(&full[5]) + 8 : 0;
        if (received > int32_t(full.size()))
            received = int32_t(full.size());
        if (received >= 16 && full[8] == CHG_ELEMENT_DRIVE) {
            int32_t descriptor = GetBe16(&full[10]);
            int32_t elements = GetBe16(&full[2]);
            std::vector<std::string> serials;
            int32_t bays = 0;
            // The field must lie within one descriptor, or it would run into the next drive's.
            // Offset 52 with length 12 needs descriptors of at least 64 bytes.
            if (descriptor >= offset + length)
                for (int32_t i = 0; i < elements; ++i) {
                    int64_t at = 16 + int64_t(i) * descriptor;
                    if (at + descriptor > received)
                        break;
                    const char* field = reinterpret_cast<const char*>(&full[size_t(at + offset)]);
                    std::string serial(field, strnlen(field, size_t(length)));
                    // For a field of blanks the search finds nothing and the sum wraps to 0, which
                    // erases the whole string as intended.
                    serial.erase(serial.find_last_not_of(' ') + 1);
                    serials.push_back(serial);
                    // Remembers the last bay that has a serial. Blank ones before it are kept to
                    // preserve positions: "A1", "", "B7", "" gives bays 3 and the values "A1", "",
                    // "B7".
                    if (!serial.empty())
                        bays = i + 1;
                }
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Max Bay is %ld", long(bays));
            if (bays > 0 && StnzCreateKey(key, "Value", bays) == 1) {
                for (int32_t bay = 1; bay <= bays; ++bay) {
                    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Add Serial Number '%s' for Bay %ld",
                                serials[size_t(bay - 1)].c_str(), long(bay));
                    StnzAddValueToKey(key, serials[size_t(bay - 1)].c_str());
                }
                found = true;
            }
        }
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s = ChmDriveSerial(%p, %p)", tf(found), static_cast<void*>(key),
                static_cast<void*>(context));
    return found ? 1 : 0;
}

} // extern "C"

/* ---- Device scan ---- */

namespace {

constexpr int32_t kLibraryNodeType = 1005020;

GuiTreeDataO* libraryNode(const char* name, DevMgrDevFdO* device) {
    GuiTreeDataO* data = nullptr;
    if (ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()) != 1)
        return nullptr;
    data->view.value = kLibraryNodeType;
    data->view.text = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    data->server = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
    data->flag1 = 1;
    // The tree node holds a reference of its own, so the scan can release the device once the node
    // is built.
    ObjIncRefCount(device);
    data->object2 = device;
    return data;
}

/* addStanza - a stanza [category:title] with a "Value" key, put in front of the list or at its end */
void addStanza(ListO* options, const char* category, const char* title, StnzKeyT** value, bool front) {
    StnzT* stanza = nullptr;
    if (StnzCreate(&stanza, category, title, 2) != 1) {
        // The key is taken over in either case: released here, or handed to the stanza below.
        // Callers must not release it after this call.
        StnzReleaseKey(value);
        return;
    }
    StnzAddKeyToStanza(&stanza, value);
    ObjStanzaO* item = ObjStanzaNew(stanza);
    if (front)
        ListPushFirstItemInternal(options, reinterpret_cast<void**>(&item));
    else
        ListPushLastItemInternal(options, reinterpret_cast<void**>(&item));
}

/* autoScan - the matching template and, through it, the drive serial numbers */
void autoScan(DevMgrDevFdO* device, ChgFdO* chg, ChgScsiContextO* context) {
    // Looks for a template by vendor and product and stops quietly when none matches. The context
    // must already hold the first drive address and chg the drive count, as both go into the
    // request for serial numbers.
    ListO* templates = DevTemplatesGetList(CHG_LIBRARY_SCSI);
    GuiTemplateItemO *match = nullptr, *dflt = nullptr, *selected = nullptr;
    if (templates == nullptr ||
        DevicesGetMatch(&match, &dflt, &selected, templates, chg->pszVendor, chg->pszProduct, nullptr) != 1 ||
        match == nullptr) {
        ObjRelease(&dflt);
        ObjRelease(&selected);
        return;
    }
    StnzKeyT* name = nullptr;
    // Put in front, so it comes before the stanzas copied from the handle. The serial numbers go
    // to the end.
    if (StnzCreateKeyFromValueList(&name, "Value", match->path) == 1)
        addStanza(device->oOptions, "Device", "Auto Scan Template", &name, true);
    ListO* full = nullptr;
    if (DeviceGetFullTemplate(&full, match->path) == 1 && full != nullptr) {
        StnzKeyT* serials = nullptr;
        if (ChmDriveSerial(&serials, context, context->lFirstDrive, chg->lDrives, full))
            addStanza(device->oOptions, "Library", "Drive Serial Numbers", &serials, false);
    }
    ObjRelease(&full);
    ObjRelease(&match);
    ObjRelease(&dflt);
    ObjRelease(&selected);
}

/* ChgScsiMakeDeviceNode - one medium changer found by the scan, added under the root */
void makeDeviceNode(ScsiFdO* handle, void* user) {
    auto* search = static_cast<ChgSearchContextT*>(user);
    // The low five bits hold the SCSI device type, and 8 is a medium changer. Higher bits are
    // flags: 0x108 passes this test and gets the Ndmp service name below.
    if (handle == nullptr || (handle->deviceType & 0x1F) != 8 || search == nullptr)
        return;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Make device node");
    std::string name = std::string(handle->path != nullptr ? handle->path : "") + " (" +
                       (handle->vendor != nullptr ? handle->vendor : "") + " " +
                       (handle->product != nullptr ? handle->product : "") + ")";
    DevMgrDevFdO* device = nullptr;
    ChgFdO* chg = nullptr;
    ChgScsiContextO* context = nullptr;
    MemPoolId pool = MemGetDefaultPoolId();
    if (ObjCreate(&device, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, pool) != 1 ||
        ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, pool) != 1 ||
        ObjCreate(&context, ChgScsiContextO, CHG_SCSI_CONTEXT_MAGIC, CHG_SCSI_CONTEXT_FORMAT, pool) != 1) {
        ObjRelease(&device);
        ObjRelease(&chg);
        return;
    }
    // A copy, because autoScan adds stanzas for this library that must not show up in the handle's
    // own options.
    ListDuplicate(&device->oOptions, handle->options);
    if (device->oOptions == nullptr)
        device->oOptions = newList();
    device->pszName = StrDuplicateIntoPool(name.c_str(), pool);
    device->pszService =
        StrDuplicateIntoPool((handle->deviceType & 0x100) ? "Ndmp Library Manager" : "Library Manager", pool);
    device->lType = CHG_LIBRARY_SCSI;
    device->pszMachine = StrDuplicateIntoPool(SysLocalMachineName(), pool);
    chg->pszPath = StrDuplicateIntoPool(handle->path, pool);
    chg->pszVendor = StrDuplicateIntoPool(handle->vendor != nullptr ? handle->vendor : "", pool);
    chg->pszProduct = StrDuplicateIntoPool(handle->product != nullptr ? handle->product : "", pool);
    // The device takes over the reference to chg, which is why chg is not released separately at
    // the end.
    device->oDeviceFd = chg;
    // The handle belongs to the scan. The extra reference balances the release through the context
    // further down.
    ObjIncRefCount(handle);
    context->handle = handle;
    context->bSuppressVolumeTags = option(device->oOptions, "SCSI Library", "Suppress Volume Tags", 0);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Get device geometry");
    int32_t g[8] = {};
    int32_t result = CHG_FAILED;
    Deadline bound(handle->mediumTimeout);
    for (;;) {
        result = GchScsiGetGeometry(context, g);
        bool attention =
            result == CHG_UNIT_ATTENTION || (result == CHG_CHECK_CONDITION && senseKey(context) == 6);
        // A device found by a scan often reports an attention first, for example after a reset.
        // The latch has to be cleared on each round, or ChgScsiCmd would return without sending
        // anything and the loop would spin until the deadline.
        context->bAttention = 0;
        if (!attention || bound.over())
            break;
    }
    // Failure to read the geometry does not drop the library: it is still added to the tree, just
    // without counts, template or serial numbers.
    if (result == 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got %ld drive bays %ld slots, %ld EEPorts", long(g[7]),
                    long(g[3]), long(g[5]));
        context->lFirstDrive = g[6];
        context->lLastDrive = g[6] + g[7] - 1;
        chg->lDrives = g[7];
        chg->lSlots = g[3];
        chg->lPorts = g[5];
        if (search->autoScan)
            autoScan(device, chg, context);
    } else if (result == CHG_CHECK_CONDITION) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got sense %s ASC %04x from GetChgGeometry", keyName(context),
                    unsigned(ascq(context)));
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Big error");
    }
    // The context served this scan alone and was not attached to the device. Opening the library
    // later creates a new one with all its options.
    ObjRelease(&context->handle);
    ObjRelease(&context);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Add %s to tree", name.c_str());
    GuiTreeDataO* data = libraryNode(name.c_str(), device);
    if (data != nullptr && search->root != nullptr)
        TreePushItem(reinterpret_cast<void**>(&data), search->root, TREE_LAST_CHILD);
    ObjRelease(&data);
    // Reports each library as soon as it is found, so a listener can follow a long scan. The text
    // is the same name the tree node carries.
    if (search->channel != nullptr) {
        ObjStringO* text = ObjStringNew(name.c_str());
        MsgSendObject(search->channel, DEVMGR_FOUND_DEVICE_MSG, text);
        ObjRelease(&text);
    }
    ObjRelease(&device);
}

} // namespace

extern "C" {

int32_t ChgScsiScanDevices(void* search) {
    if (search == nullptr)
        return CHG_FAILED;
    // Passes the search record through as the callback's user pointer. Finding no changer is not
    // an error, so 0 says merely that the scan ran.
    ScsiScanDevices(makeDeviceNode, search);
    return 0;
}

// The entries are matched to ChgOps by position. Several share a signature, such as open and close
// or move and align, so swapping two of them would compile and call the wrong operation.
const ChgOps gtChgScsiOps = {
    ChgScsiOpen,
    ChgScsiClose,
    ChgScsiCheck,
    ChgScsiScanDevices,
    ChgScsiMoveMedia,
    ChgScsiAllowEntryExit,
    ChgScsiPreventEntryExit,
    ChgScsiStatusChanged,
    ChgScsiAlign,
    ChgScsiIsReady,
};

} // extern "C"
