/*
 * NAME
 *      screens_fuzz - fuzz target of the screen readers: the values a process reads back from
 *      the GUI's answer to a screen, and the write-back of an option screen into its stanzas
 *
 * DESCRIPTION
 *      LLVMFuzzerTestOneInput takes the first byte of an input to choose the reader and the
 *      rest as the serialised object the GUI sends back. Even: a PLUGIN_SCREEN_CALLBACK, from
 *      which every value is read by user tag (as a boolean, an integer, a string and a
 *      password) and the item of each tag and the entries of each list are looked up. Odd:
 *      the item TREE of an option screen, written back into a fresh copy of the option
 *      stanzas the screen was built from (ScreenFuzzOptions), as answered or as cancelled
 *      by the next bit. Results must be documented codes and every option takes its tag;
 *      reading past the bytes given, or an item read as a kind it is not, is the
 *      sanitizers' to find. A fault ends the process with abort().
 */
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/tree.h"
#include "fuzzsupport.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"
#include "plugin/plgstnzscreen.h"

namespace {

constexpr int32_t kTags = 12; /* user tags read back: the options' and a few beyond */

struct Option {
    const char* title;
    std::vector<std::pair<const char*, std::vector<const char*>>> keys;
};

/* The options of every type the option screens build, shown and hidden, edited and not. */
const std::vector<Option> kOptions = {
    {"Name", {{"Type", {"String"}}, {"Label", {"Name"}}, {"Value", {"alpha"}}, {"Tab Name", {"Main"}}}},
    {"Hidden", {{"Type", {"String"}}, {"View Level", {"5"}}, {"Value", {"hidden"}}}},
    {"Period", {{"Type", {"Range"}}, {"Value", {"120"}}, {"Multiplier", {"60"}}, {"Range", {"0", "600"}}}},
    {"Mode", {{"Type", {"Combo"}}, {"Range", {"fast", "slow", "off"}}, {"Value", {"slow"}}}},
    {"Enabled", {{"Type", {"CheckBox"}}, {"Value", {"true"}}, {"Tab Name", {"More"}}}},
    {"Secret", {{"Type", {"NewPassword"}}, {"Value", {"s3cret"}}}},
    {"Given", {{"Type", {"GetPassword"}}, {"Value", {"given"}}, {"Edit Level", {"9"}}}},
    {"Text", {{"Type", {"String"}}, {"Width", {"40"}}, {"Height", {"3"}}, {"Default", {"d"}}}},
};

void readCallback(PluginScreenCallbackO* callback) {
    for (int32_t tag = 0; tag < kTags; tag++) {
        int32_t number = 0;
        char* text = nullptr;
        FuzzCheck(PlgGetBooleanByUserTag(&number, callback, tag) <= 1);
        FuzzCheck(PlgGetIntegerByUserTag(&number, callback, tag) <= 1);
        FuzzCheck(PlgGetStringByUserTag(&text, callback, tag) <= 1);
        MemFree(&text);
        FuzzCheck(PlgGetPasswordByUserTag(&text, callback, tag, "key") <= 1);
        MemFree(&text);
        int32_t id = PlgGetScreenItemIdFromUserTag(callback, tag);
        for (int32_t n = 0; n < 3; n++) {
            ScreenItemO* item = nullptr;
            FuzzCheck(PlgGetScreenListItem(&item, callback->tree, id, n) <= 1);
        }
        void* value = nullptr;
        FuzzCheck(PlgGetScreenTreeItemValueFromUserTag(&value, callback->tree, tag) <= 1);
        ObjRelease(&value);
    }
}

} // namespace

/* ScreenFuzzOptions - a fresh list of the option stanzas (the seed writer builds its screen
 * from the same list) */
ListO* ScreenFuzzOptions() {
    ListO* options = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
    FuzzCheck(options != nullptr);
    for (const Option& o : kOptions) {
        StnzT* stanza = nullptr;
        FuzzCheck(StnzCreate(&stanza, "Options", o.title, 4) == 1);
        for (const auto& [keyword, values] : o.keys) {
            StnzKeyT* key = nullptr;
            FuzzCheck(StnzCreateKey(&key, keyword, 2) == 1);
            for (const char* v : values)
                FuzzCheck(StnzAddValueToKey(&key, v) == 1);
            FuzzCheck(StnzAddKeyToStanza(&stanza, &key) == 1);
        }
        ObjStanzaO* object = ObjStanzaNew(stanza);
        FuzzCheck(ListPushLastItemInternal(options, reinterpret_cast<void**>(&object)) == 1);
    }
    return options;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStart();
    if (size < 2 || size > (1u << 20))
        return 0;
    std::vector<uint8_t> body(data + 1, data + size);
    const int32_t length = int32_t(body.size());
    if (data[0] % 2 == 0) {
        void* object = nullptr;
        if (ObjReconstructObjectFromMemory(&object, body.data(), length, PLUGIN_SCREEN_CALLBACK_MAGIC) > 0 &&
            object != nullptr)
            readCallback(static_cast<PluginScreenCallbackO*>(object));
        ObjRelease(&object);
        return 0;
    }
    void* tree = nullptr;
    if (ObjReconstructObjectFromMemory(&tree, body.data(), length, TREE_MAGIC) <= 0 || tree == nullptr) {
        ObjRelease(&tree);
        return 0;
    }
    ListO* options = ScreenFuzzOptions();
    int32_t counter = 0;
    int32_t r = PlgScreenUpdateStanzaListFromDisplayTree(&counter, static_cast<TreeO*>(tree), options,
                                                         (data[0] >> 1) % 2);
    FuzzCheck(r == 0 || r == 1);
    FuzzCheck(r == 0 || counter == int32_t(kOptions.size()));
    ObjRelease(&options);
    ObjRelease(&tree);
    return 0;
}
