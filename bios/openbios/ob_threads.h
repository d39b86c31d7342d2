/* Thread control blocks (TCB) in the layout the runtime's scheduler reads: 192-byte entries at
 * the address stored in low RAM word 0x110 (byte size at 0x114); the process control block's
 * first word, reached through word 0x108, is the address of the current TCB. */
#ifndef OB_THREADS_H
#define OB_THREADS_H

#include "ob_types.h"

#define OB_TCB_FREE 0x1000u
#define OB_TCB_USED 0x4000u
#define OB_TH_HANDLE_BASE 0xFF000000u
#define OB_TH_FAIL 0xFFFFFFFFu
/* Saved SR of a new thread: the pushed form of IEc = 1 with IM2, so the thread starts with
 * interrupts on (the retail kernel leaves this word uninitialised). */
#define OB_TCB_NEW_SR 0x00000404u
/* SR.CU2: a new thread may use the GTE when the thread that opened it could. */
#define OB_SR_CU2 0x40000000u

typedef struct ObTCB {
    uint32_t status;
    uint32_t mode;
    uint32_t reg[32]; /* r0..r31; r0 and r26 unused */
    uint32_t epc;     /* resume PC */
    uint32_t hi;
    uint32_t lo;
    uint32_t sr; /* pushed form */
    uint32_t cause;
    uint32_t unused[9];
} ObTCB;

typedef struct ObThreadTable {
    volatile ObTCB* base;
    uint32_t count;
} ObThreadTable;

/* Marks every TCB free and makes TCB 0 the running boot thread. */
void ob_threads_reset(ObThreadTable* t);
/* caller_sr: the opening thread's SR, of which the new thread takes CU2. */
uint32_t ob_thread_open(ObThreadTable* t, uint32_t pc, uint32_t sp, uint32_t gp,
                        uint32_t caller_sr);
uint32_t ob_thread_close(ObThreadTable* t, uint32_t handle);
/* The TCB of a handle that names a used TCB, else null. */
volatile ObTCB* ob_thread_tcb(ObThreadTable* t, uint32_t handle);
uint32_t ob_thread_free_slot(const ObThreadTable* t);

#endif
