/* Stand-in for the mods' disc sector patch (subsystem 14) until mods exist: no mod plan is
 * active, so every sector reaches the guest as the image stores it. */
#include <stdint.h>

void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, int length) {
    (void)lba; (void)raw; (void)buffer; (void)length;
}
