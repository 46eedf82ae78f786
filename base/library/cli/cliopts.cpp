/*
 * NAME
 *      cliopts - options of the command-line tools: getopt wrappers, parameter files, fields
 *      from a delimited text
 *
 * DESCRIPTION
 *      A parameter file drives a tool exactly as its command line does: each option line is
 *      turned into a two- or three-word argv that the tool parses with its own option
 *      table. The words are kept here, not in the caller's argv, so they stay valid until
 *      the next line is read.
 */
#include "cli/cliopts.h"

#include <string.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/strbase.h"

namespace {

/* The words of the last option line read. */
std::string gOption;
std::string gValue;

bool blank(char c) {
    return c == ' ' || c == '\t';
}

/* nextOptionLine - the next line that holds an option, its ends cut; false at the end */
bool nextOptionLine(FILE* file, std::string& line) {
    char buffer[CLI_PARAM_LINE_MAX + 1];
    while (fgets(buffer, sizeof buffer, file) != nullptr) {
        buffer[strcspn(buffer, "\r\n")] = '\0';
        const char* start = buffer;
        while (blank(*start))
            ++start;
        if (*start == '\0' || *start == '#')
            continue;
        line = start;
        return true;
    }
    return false;
}

/* splitValues - the values of the text between its delimiters; a delimiter that ends the
 * text closes the last value and opens none */
std::vector<std::string> splitValues(const char* text, char delimiter) {
    std::vector<std::string> values;
    std::string current;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == delimiter) {
            values.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    if (!current.empty() || *text == '\0' || text[strlen(text) - 1] != delimiter)
        values.push_back(current);
    return values;
}

/* setField - the value into one field; false when the field cannot take it */
bool setField(void* object, const ObjFieldT& field, const std::string& value) {
    char* at = static_cast<char*>(object) + field.offset;
    switch (field.type) {
    case OBJ_FIELD_BOOLEAN: {
        int32_t flag = 0;
        if (!StrToBoolean(value.c_str(), &flag) && !StrToInteger(value.c_str(), &flag))
            return false;
        *reinterpret_cast<int32_t*>(at) = flag != 0;
        return true;
    }
    case OBJ_FIELD_INTEGER: {
        int32_t number = 0;
        if (!StrToInteger(value.c_str(), &number))
            return false;
        *reinterpret_cast<int32_t*>(at) = number;
        return true;
    }
    case OBJ_FIELD_STRING: {
        char** text = reinterpret_cast<char**>(at);
        if (*text != nullptr)
            MemFree(text);
        if (value != "NULL")
            *text = StrDuplicateIntoPool(value.c_str(), MemGetDefaultPoolId());
        return true;
    }
    default:
        printf("Cannot set field with '%s' - unsupported type\n", value.c_str());
        return false;
    }
}

} // namespace

/* HVGetOpt - the next short option */
int HVGetOpt(int argc, char* const argv[], const char* options) {
    return getopt(argc, argv, options);
}

/* HVGetOptLong - the next option, long ones after "--" */
int HVGetOptLong(int argc, char* const argv[], const char* options, const struct option* longOptions,
                 int* index) {
    return getopt_long(argc, argv, options, longOptions, index);
}

/* HVGetOptLongOnly - the next option, long ones also after a single "-" */
int HVGetOptLongOnly(int argc, char* const argv[], const char* options, const struct option* longOptions,
                     int* index) {
    return getopt_long_only(argc, argv, options, longOptions, index);
}

/* HVGetOptIndex - the parser's index into argv */
int HVGetOptIndex(void) {
    return optind;
}

/* HVIncrementOptIndex - skips one word of argv */
int HVIncrementOptIndex(void) {
    return ++optind;
}

/* HVGetOptArg - the argument of the last option */
char* HVGetOptArg(void) {
    return optarg;
}

/* GetOptionFromParamFile - the next option line of a parameter file as argv[1] and argv[2] */
int32_t GetOptionFromParamFile(FILE* file, int* argc, char** argv) {
    if (file == nullptr || argc == nullptr || argv == nullptr)
        return 0;
    std::string line;
    if (!nextOptionLine(file, line))
        return 0;
    size_t end = 0;
    while (end < line.size() && !blank(line[end]))
        ++end;
    gOption = (line[0] == '-' ? "" : "-") + line.substr(0, end);
    size_t value = end;
    while (value < line.size() && blank(line[value]))
        ++value;
    argv[1] = gOption.data();
    *argc = 2;
    if (value < line.size()) {
        gValue = line.substr(value);
        argv[2] = gValue.data();
        *argc = 3;
    }
    argv[*argc] = nullptr;
    optind = 0;
    return 1;
}

/* UpdatePluginInfo - the object's fields from one delimited text, in format order */
int32_t UpdatePluginInfo(void* object, const char* text, int delimiter) {
    ObjDbDataT* layout = ObjCheck(object) ? ObjGetDbData(object) : nullptr;
    if (layout == nullptr || text == nullptr)
        return 0;
    std::vector<std::string> values = splitValues(text, char(delimiter));
    for (size_t i = 0; i < values.size(); i++) {
        if (int32_t(i) >= layout->fieldCount) {
            printf("Too many fields specified for object: '%s'\n", text);
            return 0;
        }
        if (values[i].empty())
            continue;
        if (!setField(object, layout->fields[i], values[i]))
            return 0;
    }
    return 1;
}

/* BuildDate - when the library was built */
char* BuildDate(void) {
    return StrDuplicateIntoPool(__DATE__ " " __TIME__, MemGetDefaultPoolId());
}

/* DisplayPitErrorMessage - the cached plug-in table is too old for the request */
int32_t DisplayPitErrorMessage(void) {
    fputs("The PIT for the requested system out of date.\n", stderr);
    fputs("Access the required system with the GUI backup screen and try again\n", stderr);
    return 2;
}
