/* Shared declarations of the open BIOS kernel: hardware ports, the kernel tables the runtime
 * reads (table of tables at 0x100, PCB, TCBs, EvCBs), and the services one module offers the
 * others. Only the target build includes this header; the portable logic has its own headers. */
#ifndef OB_KERNEL_H
#define OB_KERNEL_H

#include "ob_types.h"
#include "ob_events.h"
#include "ob_threads.h"

#define OB_IO8(a) (*(volatile uint8_t*)(a))
#define OB_IO16(a) (*(volatile uint16_t*)(a))
#define OB_IO32(a) (*(volatile uint32_t*)(a))

/* Interrupt controller and serial console (expansion 2, channel A transmit). */
#define OB_I_STAT 0x1F801070u
#define OB_I_MASK 0x1F801074u
#define OB_TTY_PORT 0x1F802023u

/* Table of tables in low RAM: base address and byte size of each control-block array. */
#define OB_TT_EXCB 0x100u
#define OB_TT_PCB 0x108u
#define OB_TT_TCB 0x110u
#define OB_TT_EVCB 0x120u
#define OB_BOOT_ARG 0x180u

#define OB_MAX_EVCB 32u
#define OB_MAX_TCB 8u
#define OB_DEFAULT_STACK 0x801FFF00u

/* Kernel state shared between modules. */
extern ObEventTable g_ob_events;
extern ObThreadTable g_ob_threads;
extern uint32_t g_ob_pcb[1];
extern volatile uint32_t g_ob_vsync_count;
extern uint32_t* g_ob_exit_hook;
/* The A0 table, at 0x200 as programs expect it (entries are function addresses). */
extern void (*ob_a0_table[0xB5])(void);

/* Console (ob_printf.c). */
int ob_putchar(int c);
int ob_puts(const char* s);
int ob_printf(const char* fmt, ...);
int ob_vprintf(const char* fmt, __builtin_va_list ap);

/* Interrupts, timers and the exception chain (ob_irq.c). */
void ob_irq_init(void);
uint32_t ob_exception_dispatch(void);
void ob_unresolved_exception(void);
uint32_t* ob_reset_entry_int(void);
void ob_hook_entry_int(uint32_t* hook);
int ob_sys_enq_int_rp(int prio, uint32_t* elem);
int ob_sys_deq_int_rp(int prio, uint32_t* elem);
uint32_t ob_change_clear_rcnt(uint32_t t, uint32_t flag);
int ob_init_timer(uint32_t t, uint32_t reload, uint32_t flags);
int ob_get_timer(uint32_t t);
int ob_enable_timer_irq(uint32_t t);
int ob_disable_timer_irq(uint32_t t);
int ob_restart_timer(uint32_t t);
void ob_wait_vsyncs(uint32_t n);

/* Pads and memory cards (ob_pad_card.c). */
void ob_pad_card_vblank(void);
int ob_init_pad2(uint8_t* b1, uint32_t s1, uint8_t* b2, uint32_t s2);
int ob_start_pad2(void);
int ob_stop_pad2(void);
int ob_pad_init2(uint32_t type, uint32_t* dest, uint32_t u1, uint32_t u2);
uint32_t ob_pad_dr(void);
int ob_init_card2(uint32_t pad_enable);
int ob_start_card2(void);
int ob_stop_card2(void);
int ob_bu_init(void);
int ob_card_info(uint32_t port);
int ob_card_read(uint32_t port, uint32_t sector, uint8_t* dst);
int ob_card_write(uint32_t port, uint32_t sector, const uint8_t* src);
int ob_card_status(uint32_t slot);
int ob_card_wait(uint32_t slot);
int ob_card_chan(void);
int ob_new_card(void);

/* CD-ROM controller (ob_cdrom.c). */
int ob_cd_init(void);
int ob_cd_read_sectors(uint32_t lba, uint32_t count, void* dst);
int ob_cd_get_status(void);

/* Boot, load and execute (ob_boot.c). */
int ob_load_test(const char* path, uint8_t* headerbuf);
int ob_load(const char* path, uint8_t* headerbuf);
int ob_exec(uint8_t* headerbuf, uint32_t a0, uint32_t a1);
int ob_load_exec(const char* path, uint32_t stackbase, uint32_t stackoffset);
void ob_flush_cache(void);
int ob_set_conf(uint32_t evcb, uint32_t tcb, uint32_t stacktop);
void ob_get_conf(uint32_t* evcb, uint32_t* tcb, uint32_t* stacktop);
int ob_shell(void);
void ob_system_error(uint32_t type, uint32_t code);

/* Memory allocation (ob_heap.c). */
void ob_init_heap(void* addr, uint32_t size);
void* ob_malloc(uint32_t size);
void ob_free(void* p);
void* ob_calloc(uint32_t n, uint32_t size);
void* ob_realloc(void* p, uint32_t size);

/* Exception vector and A0/B0/C0 trampolines in low RAM (ob_boot.c). */
void ob_install_vectors(void);

/* Assembly (ob_entry.S). */
uint32_t ob_call_event_handler(uint32_t handler);
uint32_t ob_syscall_change_thread(uint32_t tcb);
void ob_return_from_exception(void);
uint32_t ob_exec_enter(uint32_t entry, uint32_t* ctx);
void ob_flush_icache(void);
uint32_t ob_enter_critical(void);
void ob_exit_critical(void);

#endif
