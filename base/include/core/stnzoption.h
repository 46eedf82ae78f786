/*
 * NAME
 *      stnzoption - option stanzas: options kept one per stanza, grouped by category
 *
 * SYNOPSIS
 *      int32_t StnzOptionGetAll(ListO* out, ListO* options);
 *      int32_t StnzOptionGetCatagory(ListO* out, ListO* options, const char* category);
 *      int32_t StnzOptionGetInteger(int32_t* out, ListO* options, const char* category, const char* name,
 *                                   int32_t dflt);
 *      int32_t StnzOptionSetBoolean(ListO* options, const char* category, const char* name, int32_t value);
 *
 * DESCRIPTION
 *      An option list is a stanza list in which every option is one stanza that has a
 *      category: the category groups options, the title is the option's name and the first
 *      value of the key "Value" is the option's value. Stanzas without a category are never
 *      options, and an option stanza without a "Value" key counts as missing.
 *
 *      The first option in list order whose title matches the name is the one read (titles
 *      compare without regard to the case of a to z); an absent category matches every
 *      category. The getters accept an absent option list (nothing is found) but fail on an
 *      argument that is not a LIST. Options are never created here: setting a missing option
 *      fails and changes nothing.
 *
 *      GetAll and GetCatagory append new references to the option items to the caller's
 *      existing output list.
 */
#ifndef HV_CORE_STNZOPTION_H
#define HV_CORE_STNZOPTION_H

#include <stdint.h>

#include "core/list.h"
#include "core/stnz.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t StnzOptionGetAll(ListO* out, ListO* options);
int32_t StnzOptionGetCatagory(ListO* out, ListO* options, const char* category);

int32_t StnzOptionGetBoolean(int32_t* out, ListO* options, const char* category, const char* name,
                             int32_t dflt);
int32_t StnzOptionGetInteger(int32_t* out, ListO* options, const char* category, const char* name,
                             int32_t dflt);
/* The default is given as its low and high 32-bit halves. */
int32_t StnzOptionGetInt64(int64_t* out, ListO* options, const char* category, const char* name,
                           uint32_t dfltLow, int32_t dfltHigh);
/* *out is a new string owned by the caller. */
int32_t StnzOptionGetString(char** out, ListO* options, const char* category, const char* name,
                            const char* dflt);
/* A missing option succeeds and leaves *out as it was. */
int32_t StnzOptionGetValueList(ListO** out, ListO* options, const char* category, const char* name);

int32_t StnzOptionSetBoolean(ListO* options, const char* category, const char* name, int32_t value);

#ifdef __cplusplus
}
#endif

#endif
