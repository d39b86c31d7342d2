/* The one atomic whole-file writer of the programs, callable from C and C++: settings, game.toml
 * edits, sidecars, options and memory cards all replace their files through it. atomic_file.h
 * wraps it for C++ callers. */
#ifndef ZANDREL_ATOMIC_WRITE_H
#define ZANDREL_ATOMIC_WRITE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces path with `length` bytes: a unique temporary in the same folder, written whole,
 * fsync'd, closed with the result checked, then renamed over the target. The temporary takes the
 * replaced file's permission bits (a new file gets 0666 less the umask); a symbolic link is
 * written through to the file it names. Returns 0; or -1 with path left exactly as it was, no
 * temporary left behind, and *err (when err is not null) set to a malloc'd one-line cause such as
 * "cannot write '<path>': No space left on device", which the caller frees. */
int zandrel_write_file_atomic(const char* path, const void* bytes, size_t length, char** err);

#ifdef __cplusplus
}
#endif

#endif
