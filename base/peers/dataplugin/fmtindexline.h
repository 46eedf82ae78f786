/*
 * fmtindexline - one line of the data plug-in's fmtindex, "KIND START END NAME": the name as
 * it is, or in double quotes with a backslash before a quote or a backslash (as std::quoted
 * writes it) when it holds a newline, a quote or a backslash, starts with a space or is empty.
 */
#ifndef HV_DATAPLUGIN_FMTINDEXLINE_H
#define HV_DATAPLUGIN_FMTINDEXLINE_H

#include <stdint.h>

#include <iomanip>
#include <istream>
#include <ostream>
#include <string>

inline void FmtIndexWrite(std::ostream& out, const std::string& kind, int64_t start, int64_t end,
                          const std::string& name) {
    /* the line made whole and written once: a line is written for every entry of a backup */
    std::string line = kind + " " + std::to_string(start) + " " + std::to_string(end) + " ";
    if (name.empty() || name[0] == ' ' || name.find_first_of("\n\"\\") != std::string::npos) {
        out << line << std::quoted(name) << "\n";
        return;
    }
    line += name;
    line += '\n';
    out.write(line.data(), std::streamsize(line.size()));
}

inline bool FmtIndexRead(std::istream& in, std::string& kind, int64_t& start, int64_t& end,
                         std::string& name) {
    if (!(in >> kind >> start >> end) || in.get() != ' ')
        return false;
    if (in.peek() == '"') {
        if (!(in >> std::quoted(name)))
            return false;
        in.ignore(1); /* its newline */
        return true;
    }
    return bool(std::getline(in, name));
}

#endif
