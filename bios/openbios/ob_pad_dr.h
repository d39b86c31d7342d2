/* PAD_dr's conversion of one pad's reply (see ob_pad_dr.c). */
#ifndef OB_PAD_DR_H
#define OB_PAD_DR_H

#include "ob_types.h"

/* The halfword PAD_dr gives for a pad: its two button bytes, first byte high, for a digital pad
 * (ID 41h) as they are, for ID 23h with the unused bits released and analogue I/II as buttons;
 * FFFFh for any other ID or no pad. */
uint32_t ob_pad_dr_halfword(const uint8_t* reply);

#endif /* OB_PAD_DR_H */
