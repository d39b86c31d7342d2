/* The CD-ROM controller's sector position as the CD-ROM transfer history records it: the last
 * sector read, the size and read position of the sector being delivered, its mode. */
#include <string.h>

#include "cdrom.h"
#include "dma_internal.h"

void dma_cdrom_view(DmaCdromView* out) {
    CdromDebugSnapshot s;
    memset(&s, 0, sizeof s);
    cdrom_debug_snapshot(&s);
    out->last_lba = (uint32_t)s.last_sector_lba;
    out->sector_bytes = (uint32_t)(s.slot_size > 0 ? s.slot_size : s.last_sector_size);
    out->read_pos = (uint32_t)s.slot_pos;
    out->sector_mode = s.last_sector_mode ? s.last_sector_mode : s.mode_reg;
    out->data_left = s.slot_unread ? 1u : 0u;
}
