// Device templates in a temporary home: the scan, the choice of a device's template
// (longest prefix, ties to the first in scan order, exact vendors, the vendor's default,
// alternative strings from the identification string) and full templates with masters
// that name each other, the global template, accumulating media types and "Discard".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/stnzfile.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "coretest.h"
#include "hvtest.h"
#include "plugin/plgdevices.h"

namespace {

// Runs the device template functions against small template files written under a temporary home.
// The constructor writes templates whose vendors and products overlap; the first test scans them
// into one list and tries vendor and product pairs against it. The second test works on
// identification strings held in a stanza list and uses none of the files. The third adds
// templates that name each other, merges them, counts the merges in the trace and takes the result
// through reload and update. paths() and pathOf() turn items into plain strings, so expected
// results can be written as relative paths.
class PlgDevices : public hvtest::CoreTest {
protected:
    // home is a member, so it exists before this body runs, and the files are in place before
    // SetUp.
    PlgDevices() {
        checkBlocks_ = false;
        traceLevel_ = 3; /* library verbose: the merge traces are counted */
        // The extra lines go straight after Product, so "Default=true" still belongs to [Device];
        // the last newline leaves the blank line that ends the stanza.
        auto tape = [](const std::string& vendor, const std::string& product, const std::string& more = "") {
            return "[Device]\nType=SCSI Tape\nVendor=" + vendor + "\nProduct=" + product + "\n" + more + "\n";
        };
        home.write("devices/a_short.tpl", tape("HP", "Ultrium"));
        // Two products in one value, each tried as a prefix. "Ultrium 3" has 9 characters and
        // beats the 7 of "Ultrium" in a_short.tpl.
        home.write("devices/b_long.tpl", tape("HP", "Ultrium 3,Ultrium 5"));
        // Ties with b_long.tpl on "Ultrium 3" and comes later in the scan, so it is reached only
        // when selected by its path.
        home.write("devices/c_tie.tpl", tape("HP", "Ultrium 3"));
        home.write("devices/f_alt.tpl", tape("IBM", "ULT3580"));
        // Vendor and product would match, but the type differs, so the scan for type 1 must leave
        // it out.
        home.write("devices/lib.tpl", "[Device]\nType=SCSI Library\nVendor=HP\nProduct=Ultrium\n\n");
        // Holds a valid tape template under another suffix; the scan goes by the file name and
        // must pass it over.
        home.write("devices/readme.txt", tape("HP", "Ultrium 3 long"));
        home.write("devices/UPPER.TPL", tape("X", "Y"));
        home.write("devices/sub/d_default.tpl", tape("HP", "Nothing", "Default=true\n"));
        // "Ultrium 3 4" is a longer prefix than "Ultrium 3", so this file would win for "HP" too
        // if vendors were compared without regard to case.
        home.write("devices/sub/e_case.tpl", tape("hp", "Ultrium 3 4"));
    }
    std::vector<std::string> paths(ListO* list) {
        std::vector<std::string> out;
        for (ListNodeO* n = list->first; n; n = n->next) {
            // The item holds its path as a value list; the joined string made from it belongs to
            // the caller and is freed after the copy.
            char* path = PathRelativeFromValueList(static_cast<GuiTemplateItemO*>(n->item)->path);
            out.push_back(path);
            MemFree(&path);
        }
        return out;
    }
    std::string pathOf(GuiTemplateItemO* item) {
        // A null item becomes "none", so the table can state a missing match or default as text.
        if (item == nullptr)
            return "none";
        char* path = PathRelativeFromValueList(item->path);
        std::string text = path;
        MemFree(&path);
        return text;
    }
    hvtest::TempHome home;
};

TEST_F(PlgDevices, ScanAndMatch) {
    EXPECT_STREQ(DevicesTypeString(7), "Virtual Library");
    EXPECT_EQ(DevicesTypeString(9), nullptr);
    ListO* none = nullptr;
    EXPECT_EQ(DevicesGetTemplates(&none, 0), 0);
    ListO* list = nullptr;
    ASSERT_EQ(DevicesGetTemplates(&list, 1), 1);
    // The order is part of the result, since ties go to the first. Capitals sort before small
    // letters, which puts UPPER.TPL at the front, and its suffix counts in capitals too.
    EXPECT_EQ(paths(list),
              (std::vector<std::string>{"devices/UPPER.TPL", "devices/a_short.tpl", "devices/b_long.tpl",
                                        "devices/c_tie.tpl", "devices/f_alt.tpl", "devices/sub/d_default.tpl",
                                        "devices/sub/e_case.tpl"}));
    struct Case {
        const char* vendor;
        const char* product;
        const char* altVendor;
        const char* altProduct;
        std::string match;
        std::string dflt;
    };
    const std::string dflt = "devices/sub/d_default.tpl";
    // Worked example: "Ultrium 2" begins with "Ultrium" but not with "Ultrium 3", so a_short.tpl
    // is the match. An empty product begins with no listed product, yet the vendor's default is
    // still returned.
    for (const Case& c : {
             /* the longest prefix wins; of two equally long, the first in scan order */
             Case{"HP", "Ultrium 3-SCSI", nullptr, nullptr, "devices/b_long.tpl", dflt},
             Case{"HP", "Ultrium 2", nullptr, nullptr, "devices/a_short.tpl", dflt},
             /* a vendor differing in case matches nothing of the other's */
             Case{"HP", "Ultrium 3 4 drive", nullptr, nullptr, "devices/b_long.tpl", dflt},
             Case{"hp", "Ultrium 3 4 drive", nullptr, nullptr, "devices/sub/e_case.tpl", "none"},
             /* no product matches: the vendor's default comes back alone */
             Case{"HP", "Zzz", nullptr, nullptr, "none", dflt},
             /* alternative strings win over the reported ones; one empty string keeps them out */
             Case{"HP", "Ultrium 3", "IBM", "ULT3580-TD3", "devices/f_alt.tpl", dflt},
             Case{"HP", "Ultrium 3", "IBM", "", "devices/b_long.tpl", dflt},
             Case{"HP", "", nullptr, nullptr, "none", dflt},
         }) {
        GuiTemplateItemO* match = nullptr;
        GuiTemplateItemO* vendorDefault = nullptr;
        // Match and default are separate results: the default is filled in even when a product
        // matched.
        ASSERT_EQ(DevicesGetMatchAlt(&match, &vendorDefault, nullptr, list, c.vendor, c.product, c.altVendor,
                                     c.altProduct, nullptr),
                  1);
        EXPECT_EQ(pathOf(match), c.match) << c.vendor << " " << c.product;
        EXPECT_EQ(pathOf(vendorDefault), c.dflt) << c.vendor << " " << c.product;
        ObjRelease(&match);
        ObjRelease(&vendorDefault);
    }
    GuiTemplateItemO* selected = nullptr;
    // The third result is looked up by path alone: c_tie.tpl is found although no product is a
    // prefix of "x".
    ASSERT_EQ(DevicesGetMatch(nullptr, nullptr, &selected, list, "HP", "x", "devices/c_tie.tpl"), 1);
    EXPECT_EQ(pathOf(selected), "devices/c_tie.tpl");
    ObjRelease(&selected);
    // A null vendor makes the call fail, even with a good list and no results asked for.
    EXPECT_EQ(DevicesGetMatch(nullptr, nullptr, nullptr, list, nullptr, "x", nullptr), 0);
    ObjRelease(&list);
}

TEST_F(PlgDevices, AlternativeStringsFromTheIdentificationString) {
    struct Case {
        const char* identification;
        int vendorResult;
        std::string vendor;
        int productResult;
        std::string product;
    };
    // The vendor takes the first 8 characters and the product the next 16, without trailing
    // blanks; "5AT0" after them belongs to neither. Eight leading blanks mean no vendor, but the
    // product is still found.
    for (const Case& c : {Case{"IBM     ULT3580-TD3     5AT0", 1, "IBM", 1, "ULT3580-TD3"},
                          Case{"        ULT3580", 0, "", 1, "ULT3580"}, Case{"QUANTUM", 1, "QUANTUM", 0, ""},
                          Case{"HP      ", 1, "HP", 0, ""}}) {
        StnzDynamicListO* device = nullptr;
        ASSERT_EQ(ObjCreate(&device, StnzDynamicListO, STNZ_DYNAMIC_LIST_MAGIC, STNZ_DYNAMIC_LIST_FORMAT,
                            MemGetDefaultPoolId()),
                  1);
        ListCreateFromPool(&device->list, OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
        StnzListSetKeywordFromString(device->list, "Device", "Identification", "String", c.identification, 1);
        char* vendor = nullptr;
        char* product = nullptr;
        EXPECT_EQ(DevicesGetAltVendor(&vendor, device), c.vendorResult) << c.identification;
        EXPECT_EQ(DevicesGetAltProduct(&product, device), c.productResult) << c.identification;
        // A part that was not found may leave a null pointer, which std::string cannot take, so it
        // is compared as an empty text.
        EXPECT_EQ(std::string(vendor != nullptr ? vendor : ""), c.vendor) << c.identification;
        EXPECT_EQ(std::string(product != nullptr ? product : ""), c.product) << c.identification;
        MemFree(&vendor);
        MemFree(&product);
        ObjRelease(&device);
    }
}

TEST_F(PlgDevices, FullTemplateWithMastersGlobalsAndDiscard) {
    // The order of the keys in [Templates] matters: m1.tpl is merged before m2.tpl, which settles
    // who supplies Extra.
    home.write("devices/t/base.tpl", "[Device]\nType=SCSI Tape\nVendor=V\nSpeed=1\n\n"
                                     "[Templates]\nfirst=devices,t,m1.tpl\nsecond=devices,t,m2.tpl\n\n"
                                     "[Options]\nDiscard=true\nA=1\n\n[Media]\nMedia Type=LTO1\n\n");
    // The small-letter [device] still merges into [Device], as the value of Extra shows below.
    home.write("devices/t/m1.tpl", "[device]\nSpeed=2\nExtra=m1\n\n[Templates]\nother=devices,t,m2.tpl\n\n"
                                   "[Options]\nB=2\n\n[Media]\nMedia Type=LTO2\n\n");
    // Points back to m1.tpl and to the template itself, so a merge that did not remember visited
    // files would go round in a circle. [Added] exists in no other file and must come through
    // whole.
    home.write("devices/t/m2.tpl", "[Device]\nExtra=m2\nMore=m2\n\n[Templates]\nback=devices,t,m1.tpl\n"
                                   "self=devices,t,base.tpl\n\n[Media]\nMedia Type=LTO3\n\n[Added]\nn=1\n\n");
    // Not named by any template, yet merged after the masters: its Speed loses to the value
    // already there, while Global is new and is added.
    home.write("devices/globals.tpl", "[Device]\nGlobal=g\nSpeed=9\n\n[Media]\nMedia Type=LTOG\n\n");
    ListO* path = nullptr;
    ListCreateFromPool(&path, OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    // A template path is a list of its parts, the same form that "Master" holds later.
    for (const char* part : {"devices", "t", "base.tpl"}) {
        ObjStringO* text = nullptr;
        ObjStringCreate(&text, part);
        ListAddLastItem(path, text);
        ObjRelease(&text);
    }
    ListO* full = nullptr;
    ASSERT_EQ(DeviceGetFullTemplate(&full, path), 1);
    // The "(none)" default makes a missing keyword show up as such in a failed comparison.
    auto value = [&](ListO* list, const char* title, const char* key) {
        char* text = nullptr;
        StnzListGetString(&text, list, nullptr, title, key, "(none)");
        std::string out = text != nullptr ? text : "";
        MemFree(&text);
        return out;
    };
    EXPECT_EQ(value(full, "Device", "Speed"), "1");  /* the template's own value wins */
    EXPECT_EQ(value(full, "Device", "Extra"), "m1"); /* an earlier master over a later one */
    EXPECT_EQ(value(full, "Device", "More"), "m2");
    EXPECT_EQ(value(full, "Device", "Global"), "g");
    EXPECT_EQ(value(full, "Added", "n"), "1");
    StnzT* options = nullptr;
    ASSERT_EQ(StnzListFindStanza(&options, full, nullptr, "Options"), 1);
    // Discard empties the stanza across the merge: A=1 from the template and B=2 from m1.tpl are
    // both gone, and Discard itself stays.
    ASSERT_EQ(options->keyCount, 1);
    EXPECT_STREQ(options->keys[0]->keyword, "Discard");
    StnzT* media = nullptr;
    ASSERT_EQ(StnzListFindStanza(&media, full, nullptr, "Media"), 1);
    std::vector<std::string> types;
    // Media Type does not follow the first-value-wins rule: the types of the files are collected
    // as separate keys, in merge order.
    for (int32_t i = 0; i < media->keyCount; ++i)
        types.push_back(media->keys[i]->values[0]);
    EXPECT_EQ(types, (std::vector<std::string>{"LTO1", "LTO2", "LTO3", "LTOG"}));
    StnzKeyT* master = nullptr;
    // No file contains this key; the merge adds it to record the template's path, which reload and
    // update need to find the template again.
    ASSERT_EQ(StnzListGetKey(&master, full, nullptr, "Templates", "Master"), 1);
    ASSERT_EQ(master->valueCount, 3);
    EXPECT_STREQ(master->values[2], "base.tpl");
    int merges = 0;
    // Matches lines that start with the prefix. The count depends on the trace level set in the
    // constructor.
    for (const std::string& line : hvtest::TracedLines())
        merges += line.rfind("DeviceMergeFile: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(merges, 2); /* m1 and m2 once each, though they name each other and the template */

    // Reload builds the full template again from "Master"; an update keeps edited keys.
    StnzListSetKeywordFromString(full, nullptr, "Device", "Speed", "7", 1);
    ASSERT_EQ(DeviceReloadFullTemplate(full), 1);
    // Speed was set to 7 just before, so 1 shows that a reload drops edits.
    EXPECT_EQ(value(full, "Device", "Speed"), "1");
    ListO* edited = nullptr;
    ListCreateFromPool(&edited, OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
    // The list starts with just the template's path and one edited key; Extra and Global can come
    // only from the update.
    StnzListSetKeywordFromValueList(edited, nullptr, "Templates", "Master", path, 1);
    StnzListSetKeywordFromString(edited, nullptr, "Device", "Speed", "7", 1);
    ASSERT_EQ(DeviceUpdateFullTemplate(edited), 1);
    EXPECT_EQ(value(edited, "Device", "Speed"), "7");
    EXPECT_EQ(value(edited, "Device", "Extra"), "m1");
    EXPECT_EQ(value(edited, "Device", "Global"), "g");
    ListO* noMaster = nullptr;
    ListCreateFromPool(&noMaster, OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
    // Without "Master" there is no template to build from, so both calls return 0.
    EXPECT_EQ(DeviceUpdateFullTemplate(noMaster), 0);
    EXPECT_EQ(DeviceReloadFullTemplate(noMaster), 0);
    ObjRelease(&noMaster);
    ObjRelease(&edited);
    ObjRelease(&full);
    ObjRelease(&path);
}

} // namespace
