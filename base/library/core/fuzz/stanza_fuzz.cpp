/*
 * NAME
 *      stanza_fuzz - fuzz target of stanza files: load, rewrite, load again
 *
 * DESCRIPTION
 *      The input is the text of a stanza file. It is loaded as a list of stanzas; where it
 *      loads:
 *
 *      - the list is saved over a second file by the safe rewrite and loaded from there: the
 *        two loads agree (categories, titles, keywords and every value, byte for byte);
 *      - a stanza of our own is added to the original file and then replaced by another
 *        version of itself, which rewrites the file through the stanzas it copies: loaded
 *        again, the file holds the first load's stanzas unchanged, and ours as replaced.
 *
 *      A file that does not load is not an error; nothing may crash, and the ".new" file of
 *      a rewrite never remains (the ".lck" file stays by design).
 */
#include <stdint.h>
#include <unistd.h>

#include <string>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "fuzzsupport.h"

namespace {

constexpr const char* kOurCategory = "FuzzCheck";
constexpr const char* kOurTitle = "Added by the fuzz target";

void field(std::string& out, const char* text) {
    if (text == nullptr) {
        out += "-;";
        return;
    }
    std::string s(text);
    out += std::to_string(s.size()) + ":" + s + ";";
}

/* dump - the stanzas of a list, every string with its length; ours left out */
std::string dump(ListO* list, bool* ours) {
    std::string out;
    *ours = false;
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next) {
        const StnzT* stanza = static_cast<ObjStanzaO*>(node->item)->stanza;
        if (stanza == nullptr) {
            out += "null\n";
            continue;
        }
        std::string one;
        field(one, stanza->category);
        field(one, stanza->title);
        one += "\n";
        for (int32_t k = 0; k < stanza->keyCount; k++) {
            const StnzKeyT* key = stanza->keys[k];
            field(one, key->keyword);
            one += std::to_string(key->valueCount) + "=";
            for (int32_t v = 0; v < key->valueCount; v++)
                field(one, key->values[v]);
            one += "\n";
        }
        if (stanza->category != nullptr && std::string(stanza->category) == kOurCategory &&
            stanza->title != nullptr && std::string(stanza->title) == kOurTitle) {
            FuzzCheck(!*ours); // added once
            *ours = true;
            continue;
        }
        out += one;
    }
    return out;
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

void noLeftovers(const std::string& path) {
    FuzzCheck(!exists(path + ".new"));
}

StnzT* ourStanza(const char* value) {
    StnzT* stanza = nullptr;
    FuzzCheck(StnzCreate(&stanza, kOurCategory, kOurTitle, 2) == 1);
    FuzzCheck(StnzSetKeywordFromString(&stanza, "Value", value, 1) == 1);
    return stanza;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& home = FuzzStart();
    if (size > (1u << 16))
        return 0;
    std::string original = home + "/tmp/original.cfg";
    std::string saved = home + "/tmp/saved.cfg";
    FuzzCheck(FuzzWrite(original, data, size));
    ListO* first = nullptr;
    if (StnzLoadStanzaListFromFile(&first, original.c_str()) != 1) {
        ObjRelease(&first);
        unlink(original.c_str());
        return 0;
    }
    bool ours = false;
    std::string before = dump(first, &ours);

    // Saved over another file and loaded again: the same stanzas.
    FuzzCheck(StnzSaveStanzaListToFile(first, saved.c_str()) == 1);
    noLeftovers(saved);
    ListO* second = nullptr;
    FuzzCheck(StnzLoadStanzaListFromFile(&second, saved.c_str()) == 1);
    bool oursAgain = false;
    FuzzCheck(dump(second, &oursAgain) == before && oursAgain == ours);
    ObjRelease(&second);

    // A rewrite through another stanza leaves the others as they were.
    if (!ours) {
        StnzT* added = ourStanza("first");
        StnzT* replaced = ourStanza("second");
        FuzzCheck(StnzAddStanzaToFile(added, original.c_str()) == 1);
        FuzzCheck(StnzReplaceStanzaInFile(replaced, original.c_str()) == 1);
        noLeftovers(original);
        ListO* third = nullptr;
        FuzzCheck(StnzLoadStanzaListFromFile(&third, original.c_str()) == 1);
        bool found = false;
        FuzzCheck(dump(third, &found) == before);
        FuzzCheck(found);
        StnzT* back = nullptr;
        FuzzCheck(StnzLoadStanzaFromFile(&back, original.c_str(), kOurCategory, kOurTitle) == 1);
        char* value = nullptr;
        FuzzCheck(StnzGetString(back, "Value", nullptr, &value) == 1 && value != nullptr &&
                  std::string(value) == "second");
        ObjRelease(&third);
        StnzRelease(&back);
        StnzRelease(&added);
        StnzRelease(&replaced);
        MemFree(&value);
    }
    ObjRelease(&first);
    unlink(original.c_str());
    unlink(saved.c_str());
    return 0;
}
