/* ISO9660 look-up for the CD boot: finds a file by its path ("\DIR\NAME.EXT;1", '/' also
 * accepted, version optional) from the primary volume descriptor at sector 16. */
#ifndef OB_ISO9660_H
#define OB_ISO9660_H

#include "ob_types.h"

#define OB_ISO_SECTOR 2048u

enum {
    OB_ISO_OK = 0,
    OB_ISO_READ_ERROR = -1,
    OB_ISO_NO_VOLUME = -2,
    OB_ISO_NOT_FOUND = -3,
    OB_ISO_BAD_PATH = -4,
    OB_ISO_BAD_RECORD = -5,
};

/* Reads one 2048-byte user-data sector; returns 0 on success. */
typedef int (*ObIsoReadFn)(void* ctx, uint32_t lba, uint8_t* buf);

typedef struct ObIsoFile {
    uint32_t lba;
    uint32_t size;
    uint32_t is_dir;
} ObIsoFile;

/* scratch holds one sector. Returns OB_ISO_OK and fills out, or a negative code. */
int ob_iso_find(ObIsoReadFn rd, void* ctx, const char* path, ObIsoFile* out, uint8_t* scratch);
/* Case-insensitive name match; a query without ";version" matches any version. */
int ob_iso_name_matches(const uint8_t* rec_name, uint32_t rec_len, const char* q, uint32_t q_len);

#endif
