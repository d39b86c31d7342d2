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

/* Bytes of the target's name a temporary's name carries (the rest is cut, to stay under NAME_MAX). */
#define ZANDREL_ATOMIC_TEMP_NAME_BYTES 96

/* Removes the temporaries the writer above left in `folder` when a run ended between creating one
 * and renaming it (a kill, a power cut): entries named exactly as it names them
 * (".<target>.tmp-<16 hex digits>") whose target name (as carried, see above) `owned` accepts, regular files only (never
 * a link or a folder), last modified at least `min_age_seconds` ago (0 for a caller that knows no
 * other writer is at work there). Returns how many were removed, or -1 when the folder cannot be
 * read. */
int zandrel_remove_stale_temporaries(const char* folder,
                                     int (*owned)(const char* target, void* ctx), void* ctx,
                                     unsigned min_age_seconds);

#ifdef __cplusplus
}
#endif

#endif
