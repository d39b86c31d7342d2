/* The registered device table of psx_device_hooks.h (its forwarders are inline there): a table
 * of unset entries stands in until the devices register theirs. */
#include "psx_device_hooks.h"

#include <string.h>

static const PsxDeviceHooks k_no_devices;
const PsxDeviceHooks* g_psx_device_hooks = &k_no_devices;

void psx_core_register_device_hooks(const PsxDeviceHooks* hooks) {
    g_psx_device_hooks = hooks ? hooks : &k_no_devices;
}

void psx_device_serial_facts(PsxSerialFacts* out) {
    memset(out, 0, sizeof *out);
    if (PSX_DEVICE_HOOK(serial_facts)) PSX_DEVICE_HOOK(serial_facts)(out);
}
