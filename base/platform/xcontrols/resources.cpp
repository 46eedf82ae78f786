/*
 * resources - the localised X resources of a program class.
 *
 * The file $HVHOME/config/X11/<language>/<class> (language from LC_ALL, LC_MESSAGES or LANG
 * up to its first '_' or '.', "C" when none) is merged over the display's resource database,
 * so its values win over the program's fallbacks. A leaf name only: a class or language with
 * '/' or ".." is refused.
 */
#include <cstdlib>
#include <string>

#include <X11/Xresource.h>

#include "xcontrols/xcontrols.h"

namespace {

std::string Language() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        if (value != nullptr && *value != '\0') {
            std::string language = value;
            return language.substr(0, language.find_first_of("_."));
        }
    }
    return "C";
}

bool IsLeaf(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

} // namespace

/* GuiLocaleLoadResources - merges a class's localised resources: 1 when a file was read */
extern "C" int32_t GuiLocaleLoadResources(Display* display, const char* className) {
    const char* home = getenv("HVHOME");
    if (display == nullptr || className == nullptr || home == nullptr || !IsLeaf(className))
        return 0;
    std::string language = Language();
    if (!IsLeaf(language))
        return 0;
    std::string path = std::string(home) + "/config/X11/" + language + "/" + className;
    XrmDatabase database = XrmGetDatabase(display);
    XrmDatabase file = XrmGetFileDatabase(path.c_str());
    if (file == nullptr)
        return 0;
    if (database == nullptr)
        XrmSetDatabase(display, file);
    else
        XrmMergeDatabases(file, &database);
    return 1;
}
