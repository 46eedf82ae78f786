/*
 * NAME
 *      plgstring - display texts for byte counts, elapsed times and transfer rates
 *
 * SYNOPSIS
 *      void    PlgStringDataQuantity(char* buffer, int32_t size, int64_t bytes);
 *      int32_t PlgStringElapseTime(char* buffer, int32_t size, int32_t seconds);
 *      int32_t PlgStringTransferRate(char* buffer, int32_t size, int64_t bytes, int32_t seconds);
 *
 * DESCRIPTION
 *      Each formats into a work buffer of 1024 bytes, clears the caller's buffer to its full
 *      size and copies the text in, cut to fit (the terminator always fits). Unit words come
 *      from the locale catalogue (941 to 958). Quantities use binary units (1 K = 1024); a
 *      whole number of units is shown without decimals, any other with two. A missing buffer
 *      or a size below 1 does nothing (the two with a result return 0).
 */
#ifndef HV_PLUGIN_PLGSTRING_H
#define HV_PLUGIN_PLGSTRING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void PlgStringDataQuantity(char* buffer, int32_t size, int64_t bytes);
int32_t PlgStringElapseTime(char* buffer, int32_t size, int32_t seconds);
int32_t PlgStringTransferRate(char* buffer, int32_t size, int64_t bytes, int32_t seconds);

#ifdef __cplusplus
}
#endif

#endif
