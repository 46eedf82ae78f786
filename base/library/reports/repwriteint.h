/*
 * repwriteint - the record writer's pieces that the renderers and the output core share
 * inside the library (C++ only, never exported).
 *
 * AppendEscaped(out, text)        the text in the process's escaping mode
 * CopyLiteral(out, at, fields)    RepCopyTextToNextFieldDS into a std::string
 * TypedText(out, type, value)     RepTypedDataToText into a std::string (1, 0 or 3)
 * FieldText(out, field, value, variableWidth)   RepFieldToTextDS, escaped, appended
 */
#ifndef HV_REPORTS_REPWRITEINT_H
#define HV_REPORTS_REPWRITEINT_H

#include <string>

#include "reports/repwrite.h"

namespace hvrep {

void AppendEscaped(std::string& out, const std::string& text);
const char* CopyLiteral(std::string& out, const char* at, ListO* formatFields);
int32_t TypedText(std::string& out, int32_t type, const void* value);
bool FieldText(std::string& out, const RepFieldO* field, const RepRecordFieldO* value, bool variableWidth);

} // namespace hvrep

#endif
