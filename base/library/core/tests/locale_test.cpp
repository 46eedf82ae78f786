// Locale catalogues: the line format, catalogues found by number under the test's home, the
// built-in texts for English or no locale, the double-byte switch of the string primitives,
// plug-in catalogues read on a miss, and numbered texts between machines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/strbase.h"
#include "hvtest.h"

namespace fs = std::filesystem;

namespace {

const std::string kFixtures = std::string(HV_SOURCE_DIR) + "/base/library/core/tests/data/locale/";

// Takes a new string from the library and frees it.
std::string take(char* text) {
    std::string out = text != nullptr ? text : "<null>";
    MemFree(&text);
    return out;
}

// The form a numbered text travels in: text, the character 127, the number.
std::string numbered(const char* text, int32_t number) {
    return std::string(text) + char(LOCALE_ID_SEPARATOR) + std::to_string(number);
}

// A home with a configured locale and its catalogues in place before the context starts
// (the home directory and the configured locale are read at start-up).
class Locale : public ::testing::Test {
protected:
    void configure(const char* locale) const {
        if (locale != nullptr)
            home.write("config/configure.cfg", std::string("[Locale]\nCatalog=") + locale + "\n");
    }
    void install(const std::string& fixture, const std::string& locale, const std::string& file) const {
        home.write("locale/" + locale + "/" + file, hvtest::ReadFile(kFixtures + fixture));
    }
    void start() const { ASSERT_EQ(ContextInitialize(), 1); }

    hvtest::TempHome home;
};

struct LineCase {
    const char* line;
    int32_t isEntry;
    int32_t number;
    const char* text;
};

void checkLines(const std::vector<LineCase>& cases) {
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<char> buffer(c.line, c.line + strlen(c.line) + 1);
        LocaleCacheEntryT entry = {0, nullptr};
        ASSERT_EQ(LocaleLineIsEntry(&entry, buffer.data()), c.isEntry);
        if (c.isEntry) {
            EXPECT_EQ(entry.number, c.number);
            EXPECT_EQ(take(entry.text), c.text);
        } else {
            EXPECT_EQ(entry.text, nullptr);
        }
    }
}

} // namespace

TEST_F(Locale, LinesDecodeByTheCatalogueFormat) {
    start();
    checkLines({
        {"12 \"a\\tb\"", 1, 12, "a\tb"},
        {"1 \"a\\tb\"", 0, 0, nullptr},
        {"0 \"zero\"", 0, 0, nullptr},
        {"2 \"\"", 1, 2, ""},
        {"12\"a\"", 0, 0, nullptr},
        {" 12 \"a\"", 0, 0, nullptr},
        {"-12 \"a\"", 0, 0, nullptr},
        {"+12 \"a\"", 0, 0, nullptr},
        {"12\t\"a\"", 0, 0, nullptr},
        {"12 no quote at all", 0, 0, nullptr},
        {"12 \"no closing quote", 0, 0, nullptr},
        {"12 \"escaped close\\\"", 0, 0, nullptr},
        {"12 words before \"text\" words after \"more\"", 1, 12, "text"},
        {"12 \"\\101\"", 1, 12, "A"},
        {"12 \"\\x41\"", 1, 12, "A"},
        {"12 \"\\x4a\\x4A\"", 1, 12, "JJ"},
        {"12 \"\\xq\"", 1, 12, "xq"},
        {"12 \"\\x\"", 1, 12, "x"},
        {"12 \"\\q\"", 1, 12, "q"},
        {"12 \"\\18\"", 1, 12, "\0018"},
        {"12 \"\\1012\"", 1, 12, "A2"},
        {"12 \"\\a\\b\\f\\n\\r\\t\\v\"", 1, 12, "\a\b\f\n\r\t\v"},
        {"12 \"say \\\"hi\\\" \\\\ ok\"", 1, 12, "say \"hi\" \\ ok"},
        {"2147483647 \"max\"", 1, 2147483647, "max"},
        {"2147483648 \"past 32 bits\"", 0, 0, nullptr},
        {"99999999999999999999 \"far past\"", 0, 0, nullptr},
    });
}

TEST_F(Locale, DoubleByteTrailBytesAreNeverQuotesOrBackslashes) {
    start();
    // Single-byte: the backslash escapes the closing quote, the 0x22 byte closes the text.
    checkLines({
        {"12 \"\x95\\\"", 0, 0, nullptr},
        {"13 \"\x81\"x\"", 1, 13, "\x81"},
    });
    EXPECT_EQ(LocaleSetLocale("Japanese"), 0); // no catalogue, but the switch is on
    checkLines({
        {"12 \"\x95\\\"", 1, 12, "\x95\\"},
        {"13 \"\x81\"x\"", 1, 13, "\x81\"x"},
        {"14 \"\x95\\\\t\"", 1, 14, "\x95\\\t"},
    });
}

TEST_F(Locale, ConfiguredCatalogueIsFoundByNumber) {
    configure("Test");
    install("test-locale.ctl", "Test", "locale.ctl");
    start();

    char* name = nullptr;
    ASSERT_EQ(LocaleGetLocale(&name), 1);
    EXPECT_EQ(take(name), "Test");
    EXPECT_EQ(LocaleIsDBCSLeadByte(0x95), 0);

    struct Case {
        const char* dflt;
        int32_t number;
        const char* expected;
    };
    const Case cases[] = {
        {"Open", 5, "Open the catalogue"},
        {"Twelve", 12, "first twelve"}, // the first entry of a number wins
        {"Twenty", 20, "Tab\there"},    // words around the quoted text are ignored
        {"Say", 21, "Say \"hi\" \\ done"},
        {"One", 1, "One"},      // below 2: always the default
        {"Blank", 22, "Blank"}, // malformed lines are skipped
        {"Quote", 23, "Quote"},
        {"Unclosed", 24, "Unclosed"},
        {"Missing", 99, "Missing"},
        {nullptr, 98, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(take(LocaleGetString(c.dflt, c.number)), c.expected);
        EXPECT_STREQ(LocaleGetStaticString(c.dflt, c.number), c.expected);
    }

    // A miss caches its default: the same number keeps its first default.
    EXPECT_STREQ(LocaleGetStaticString("Other", 99), "Missing");
    // The static text is the cache's own, handed out without a copy.
    EXPECT_EQ(LocaleGetStaticString("x", 5), LocaleGetStaticString("y", 5));

    // Setting the locale to its own current name must not read freed memory.
    EXPECT_EQ(LocaleSetLocale(gtHvContext.locale.locale), 1);
    EXPECT_EQ(take(LocaleGetString("Open", 5)), "Open the catalogue");
}

TEST_F(Locale, EnglishOrNoLocaleUsesTheBuiltInTexts) {
    install("test-locale.ctl", "English", "locale.ctl"); // never read
    install("test-locale.ctl", "Test", "locale.ctl");

    {
        // No configuration at all.
        start();
        char* name = nullptr;
        EXPECT_EQ(LocaleGetLocale(&name), 0);
        EXPECT_EQ(take(LocaleGetString("Open", 5)), "Open");
        EXPECT_STREQ(LocaleGetStaticString(nullptr, 5), "");
    }

    // English, set after a catalogue was in use, drops it.
    ASSERT_EQ(LocaleSetLocale("Test"), 1);
    EXPECT_EQ(take(LocaleGetString("Open", 5)), "Open the catalogue");
    EXPECT_EQ(LocaleSetLocale("English"), 1);
    EXPECT_EQ(gtHvContext.locale.catalogue, nullptr);
    EXPECT_EQ(take(LocaleGetString("Open", 5)), "Open");
    char* name = nullptr;
    ASSERT_EQ(LocaleGetLocale(&name), 1);
    EXPECT_EQ(take(name), "English");

    EXPECT_EQ(LocaleSetLocale(nullptr), 1);
    EXPECT_EQ(LocaleGetLocale(&name), 0);
    EXPECT_EQ(take(LocaleGetString("Open", 5)), "Open");
}

TEST_F(Locale, EnglishFromConfigurationUsesTheBuiltInTexts) {
    configure("English");
    install("test-locale.ctl", "English", "locale.ctl");
    start();
    EXPECT_EQ(gtHvContext.locale.catalogue, nullptr);
    EXPECT_EQ(take(LocaleGetString("Open", 5)), "Open");
}

TEST_F(Locale, DoubleByteLocaleSwitchesTheStringPrimitives) {
    configure("Japanese");
    install("japanese-locale.ctl", "Japanese", "locale.ctl");
    start();

    const char kanji[] = "\x95\x5c\x8c\xea"; // two Shift-JIS characters
    EXPECT_EQ(gtHvContext.locale.leadByteState, 1);
    EXPECT_EQ(LocaleIsDBCSLeadByte(0x95), 1);
    EXPECT_EQ(LocaleIsDBCSLeadByte(0x5c), 0);
    EXPECT_EQ(StrCharCount(kanji), 2);
    EXPECT_EQ(StrNextCharMatch(kanji, '\\'), nullptr); // the trail byte is no backslash

    // The catalogue was read with the double-byte reader: both trail bytes stayed text.
    EXPECT_EQ(take(LocaleGetString("Language", 12)), kanji);
    EXPECT_EQ(take(LocaleGetString("Quote", 13)), "\x81\"x");

    // Every other name is single-byte, whether or not its catalogue exists.
    for (const char* other : {"Test", "japanese", "Korean ", "Chinese"}) {
        SCOPED_TRACE(other);
        LocaleSetLocale(other);
        const bool doubleByte = std::string(other) == "Chinese";
        EXPECT_EQ(LocaleIsDBCSLeadByte(0x95), doubleByte ? 1 : 0);
        EXPECT_EQ(StrCharCount(kanji), doubleByte ? 2 : 4);
    }
    for (const char* name : {"JapaneseEUC", "ChineseSimp", "Korean"}) {
        SCOPED_TRACE(name);
        LocaleSetLocale(name);
        EXPECT_EQ(StrCharCount(kanji), 2);
    }
}

TEST_F(Locale, MissingCatalogueKeepsThePreviousOne) {
    configure("Test");
    install("test-locale.ctl", "Test", "locale.ctl");
    start();

    EXPECT_EQ(LocaleSetLocale("Japanese"), 0);
    EXPECT_EQ(gtHvContext.locale.leadByteState, 1);
    EXPECT_EQ(take(LocaleGetString("Open", 5)), "Open the catalogue");
    char* name = nullptr;
    ASSERT_EQ(LocaleGetLocale(&name), 1);
    EXPECT_EQ(take(name), "Japanese");
}

TEST_F(Locale, LocaleNameNeverLeavesTheLocaleDirectory) {
    configure("Test");
    install("test-locale.ctl", "Test", "locale.ctl");
    // Catalogues a path-like name would reach outside <home>/locale.
    home.write("locale.ctl", "5 \"from the home directory\"\n");
    home.write("x/locale.ctl", "5 \"from a sibling directory\"\n");
    start();

    for (const char* name : {"..", "../x", "Test/../..", ".", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LocaleSetLocale(name), 0);
        EXPECT_EQ(take(LocaleGetString("Open", 5)), "Open the catalogue");
    }
}

TEST_F(Locale, PluginCatalogueIsReadOnAMiss) {
    configure("Test");
    install("test-locale.ctl", "Test", "locale.ctl");
    install("test-locale1001.ctl", "Test", "locale1001.ctl");
    start();

    const int32_t seven = 1001 * LOCALE_PLUGIN_FACTOR + 7;
    const int32_t five = 1001 * LOCALE_PLUGIN_FACTOR + 5;
    const int32_t nine = 1001 * LOCALE_PLUGIN_FACTOR + 9;
    EXPECT_EQ(take(LocaleGetString("Seven", seven)), "Plug-in seven");

    // Five is not in the file: its default is cached and the file is not read for it again.
    EXPECT_EQ(take(LocaleGetString("Five", five)), "Five");
    home.write("locale/Test/locale1001.ctl",
               std::to_string(five) + " \"New five\"\n" + std::to_string(nine) + " \"Nine\"\n");
    EXPECT_EQ(take(LocaleGetString("Five", five)), "Five");
    // Another number of the plug-in that misses reads the file again.
    EXPECT_EQ(take(LocaleGetString("Nine", nine)), "Nine");

    // A plug-in without a catalogue, and ids of 1000 and below, give the defaults.
    EXPECT_EQ(LocaleReadPluginLocale(1002), 0);
    EXPECT_EQ(take(LocaleGetString("Absent", 1002 * LOCALE_PLUGIN_FACTOR + 1)), "Absent");
    home.write("locale/Test/locale1000.ctl",
               std::to_string(1000 * LOCALE_PLUGIN_FACTOR + 1) + " \"never\"\n");
    EXPECT_EQ(take(LocaleGetString("Low", 1000 * LOCALE_PLUGIN_FACTOR + 1)), "Low");
}

TEST_F(Locale, UkEnglishNeverReadsPluginCatalogues) {
    configure("UK English");
    install("test-locale.ctl", "UK English", "locale.ctl");
    install("test-locale1001.ctl", "UK English", "locale1001.ctl");
    start();

    EXPECT_EQ(take(LocaleGetString("Open", 5)), "Open the catalogue");
    EXPECT_EQ(LocaleReadPluginLocale(1001), 1);
    EXPECT_EQ(take(LocaleGetString("Seven", 1001 * LOCALE_PLUGIN_FACTOR + 7)), "Seven");
}

TEST_F(Locale, NumberedTextsBetweenMachines) {
    configure("Test");
    install("test-locale.ctl", "Test", "locale.ctl");
    start();

    EXPECT_EQ(take(LocaleCreateStringWithId("Disk", 734)), numbered("Disk", 734));
    EXPECT_EQ(take(LocaleCreateStringWithId("Disk", INT32_MIN)), numbered("Disk", INT32_MIN));
    EXPECT_EQ(take(LocaleCreateStringWithId("", 7)), "");
    EXPECT_EQ(take(LocaleCreateStringWithId(nullptr, 7)), "");

    EXPECT_EQ(take(LocaleResolveStringWithId(nullptr, "peer")), "");
    EXPECT_EQ(take(LocaleResolveStringWithId("", "peer")), "");
    EXPECT_EQ(take(LocaleResolveStringWithId("Plain text", "peer")), "Plain text");
    EXPECT_EQ(take(LocaleResolveStringWithId(numbered("Disk", 734).c_str(), nullptr)), "Disk");
    // A machine that nothing is known about is treated as an old one.
    EXPECT_EQ(take(LocaleResolveStringWithId(numbered("Disk", 734).c_str(), "unknown")), "Disk");
}

// The catalogue text is shown only for a sender of version 7040 or later, as the machine table
// tells it.
TEST_F(Locale, NumberedTextsFollowTheSendersVersion) {
    configure("Test");
    install("test-locale.ctl", "Test", "locale.ctl");
    start();
    home.write("etc/machines.dat", "[peer]\nHVVersion=7040\n\n[old]\nHVVersion=6003\n\n");
    EXPECT_EQ(take(LocaleResolveStringWithId(numbered("Disk", 734).c_str(), "peer")), "Ko");
    EXPECT_EQ(take(LocaleResolveStringWithId(numbered("Disk", 735).c_str(), "peer")), "Disk");
    EXPECT_EQ(take(LocaleResolveStringWithId(numbered("Disk", 734).c_str(), "old")), "Disk");
}

TEST_F(Locale, ReleaseDropsTheCatalogue) {
    configure("Test");
    install("test-locale.ctl", "Test", "locale.ctl");
    start();
    ASSERT_NE(gtHvContext.locale.catalogue, nullptr);
    LocaleReleaseThread(&gtHvContext);
    EXPECT_EQ(gtHvContext.locale.catalogue, nullptr);
    EXPECT_EQ(gtHvContext.locale.locale, nullptr);
    EXPECT_EQ(take(LocaleGetString("Open", 5)), "Open");
    LocaleReleaseThread(&gtHvContext); // a second release does nothing
}
