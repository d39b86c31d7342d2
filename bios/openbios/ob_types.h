/* Fixed-width types for the open BIOS. The portable logic (events, threads, ISO9660, SYSTEM.CNF,
 * PS-X EXE headers) builds both for the console and for the host tests, so it uses only these. */
#ifndef OB_TYPES_H
#define OB_TYPES_H

#include <stddef.h>
#include <stdint.h>

#endif
