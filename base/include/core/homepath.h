/*
 * NAME
 *      homepath - whether a path really lies inside a directory or the home, links resolved
 *
 * SYNOPSIS
 *      int32_t PathResolvesInside(const char* directory, const char* path);
 *      int32_t PathIsInsideHome(const char* path);
 *
 * DESCRIPTION
 *      A check of the text of a path ("no .. component") says nothing about where the path
 *      leads once its symbolic links are followed: a link in the home that points outside
 *      takes every path through it outside. These checks resolve first, then compare
 *      whole components.
 *
 *      PathResolvesInside gives 1 when the path, every link in it resolved, is the
 *      directory (resolved as well) or lies below it. A path that does not exist yet is
 *      judged by its nearest existing parent: that parent is resolved, and each missing
 *      component after it must be a plain name that nothing occupies yet (not "..", not a
 *      dangling link, which a write would follow). A relative path is taken from the
 *      directory. 0 for anything else, a null or empty argument, or a directory that does
 *      not exist.
 *
 *      PathIsInsideHome is the same check against the home directory (PathGetHomeDir).
 *
 *      A check answers for the moment it is made; a caller that then creates or removes
 *      the file still opens it without following a last link where that matters.
 */
#ifndef HV_CORE_HOMEPATH_H
#define HV_CORE_HOMEPATH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t PathResolvesInside(const char* directory, const char* path);
int32_t PathIsInsideHome(const char* path);

#ifdef __cplusplus
}
#endif

#endif
