/* One module's row in the machine's life cycle: its name, its power-on reset and the pair that
 * saves and takes back its state. The type sits at the bottom of the layers so that the machine,
 * which holds the rows, and the save-state container, which walks them, name the same row. */
#ifndef PSX_MACHINE_MODULE_H
#define PSX_MACHINE_MODULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The table must outlive the process's runs. */
typedef struct PsxMachineModule {
    const char* name;
    /* Puts the module's state at its power-on values. */
    void (*reset)(void);
    /* Writes the module's state into out and returns its length; out NULL returns the length
     * alone. NULL: the module's state is not saved apart (it has no state a run keeps, or the
     * save-state container writes it with the CPU record, RAM or VRAM). */
    uint32_t (*save)(uint8_t* out);
    /* Takes back a state save wrote; 0 when the bytes are not one (the state is then
     * unchanged or reset). NULL exactly when save is NULL. */
    int (*load)(const uint8_t* in, uint32_t length);
} PsxMachineModule;

#ifdef __cplusplus
}
#endif

#endif
