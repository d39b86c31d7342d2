/* The mounted disc as the CD-ROM controller model holds it: plain functions over an opaque
 * handle to one PS1::ISOReader. Sectors returned here pass through the registered sector filter
 * (the mods' disc patches); a null handle is "no disc" (no sectors, one track, zero LBAs).
 * Main (guest) thread only. */
#ifndef PSX_ISO_H
#define PSX_ISO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxIsoReader* IsoHandle;

/* Rewrites a sector just read, in place: raw 0 with 2048 user-data bytes, raw 1 with a 2352-byte
 * frame. Never makes the read fail. */
typedef void (*IsoSectorFilter)(uint32_t lba, int raw, uint8_t* buffer, int length);
/* Start-up sets the one filter; null (the default) returns sectors as stored. */
void iso_set_sector_filter(IsoSectorFilter filter);

/* Null when path is null or the image does not mount. */
IsoHandle iso_open(const char* path);
/* 1 when the 2048 user-data bytes were read (and patched); 0 for no disc, length < 2048 or a failed read. */
int iso_read_sector(IsoHandle handle, uint32_t lba, uint8_t* buffer, int length);
/* 1 when the whole 2352-byte frame was read (and patched); 0 for no disc, length < 2352 or a failed read. */
int iso_read_raw_sector(IsoHandle handle, uint32_t lba, uint8_t* buffer, int length);
uint32_t iso_sector_count(IsoHandle handle);
int iso_track_count(IsoHandle handle);
uint32_t iso_track_start_lba(IsoHandle handle, int track);
uint32_t iso_track_pregap_lba(IsoHandle handle, int track);
int iso_track_is_audio(IsoHandle handle, int track);
/* Unmounts and frees; nothing for null. */
void iso_close(IsoHandle handle);

#ifdef __cplusplus
}

namespace PS1 {
class ISOReader;
}
/* The reader behind a handle (null for null), for C++ users that need the image as stored. */
PS1::ISOReader* iso_reader_of(IsoHandle handle);
#endif

#endif /* PSX_ISO_H */
