/* Reading files a user may have put anywhere (save-state slots and thumbnails, mod manifests,
 * toolchain packs, shard manifests): opened without blocking, so a FIFO or a device at the path
 * cannot hang the program, and refused unless they are regular files. Also the check of values
 * that become path components. Callable from C and C++. */
#ifndef ZANDREL_USER_FILE_H
#define ZANDREL_USER_FILE_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens path for reading (O_NONBLOCK during the open, cleared after; close-on-exec). Returns the
 * descriptor, or -1 with errno set and, when why is given, a one-line reason such as "'<path>' is a
 * folder, not a file" or "cannot open '<path>': No such file or directory". */
int zandrel_user_file_open(const char* path, char* why, size_t why_size);
/* The same as a stdio stream ("rb"); NULL with errno and the reason as above. */
FILE* zandrel_user_file_fopen(const char* path, char* why, size_t why_size);

/* Whether a value may stand as one path component: 1 to max_length characters of A-Z, a-z, 0-9,
 * '.', '_' and '-', and neither "." nor "..". */
int zandrel_path_component_ok(const char* value, size_t max_length);

#ifdef __cplusplus
}
#endif

#endif
