/* Console side of the demo: the BIOS calls (demo_bios.S), the GTE helpers (demo_gte.S), the
 * I/O ports it touches, and the GPU drawing helpers (demo_gpu.c). */
#ifndef DEMO_PLATFORM_H
#define DEMO_PLATFORM_H

#include <stdint.h>

#include "demo_logic.h"

#define IO8(a) (*(volatile uint8_t*)(a))
#define IO16(a) (*(volatile uint16_t*)(a))
#define IO32(a) (*(volatile uint32_t*)(a))

#define GPU_DATA 0x1F801810u
#define GPU_STAT 0x1F801814u
#define DMA_DPCR 0x1F8010F0u
#define SPU_REG(off) IO16(0x1F801C00u + (off))

/* Events: classes, specs and modes as the kernel takes them. */
#define EV_CLASS_VSYNC 0xF2000003u
#define EV_CLASS_RCNT2 0xF2000002u
#define EV_CLASS_CARD 0xF0000011u
#define EV_SPEC_COUNTER 0x0002u
#define EV_SPEC_CARD_DONE 0x0004u
#define EV_MODE_CALL 0x1000u
#define EV_MODE_MARK 0x2000u

/* A0 */
int bios_open(const char* name, uint32_t mode);
int bios_lseek(int fd, int32_t offset, uint32_t whence);
int bios_read(int fd, void* dst, uint32_t len);
int bios_close(int fd);
int bios_printf(const char* fmt, ...);
int bios_cd_get_lbn(const char* name);
int bios_cd_read_sector(uint32_t count, uint32_t sector, void* dst);
/* B0 */
int bios_init_timer(uint32_t t, uint32_t reload, uint32_t flags);
int bios_get_timer(uint32_t t);
int bios_enable_timer_irq(uint32_t t);
int bios_disable_timer_irq(uint32_t t);
uint32_t bios_open_event(uint32_t cls, uint32_t spec, uint32_t mode, uint32_t (*handler)(void));
uint32_t bios_close_event(uint32_t ev);
uint32_t bios_wait_event(uint32_t ev);
uint32_t bios_test_event(uint32_t ev);
uint32_t bios_enable_event(uint32_t ev);
uint32_t bios_disable_event(uint32_t ev);
int bios_init_pad2(uint8_t* buf1, uint32_t size1, uint8_t* buf2, uint32_t size2);
int bios_start_pad2(void);
int bios_stop_pad2(void);
int bios_card_write(uint32_t port, uint32_t sector, const void* src);
int bios_card_read(uint32_t port, uint32_t sector, void* dst);

/* GTE */
void gte_enable(void);
void gte_set_matrix(const int16_t (*rot)[3]);
void gte_set_translation(const int32_t tr[3]);
void gte_set_screen(int32_t ofx, int32_t ofy, uint32_t h);
uint32_t gte_rtps(const DemoVec3* v, uint32_t* sz);

/* Glyphs of the characters 0x20..0x7F, 8 rows each, bit 0 leftmost (generated demo_font.c). */
extern const uint8_t k_demo_font[96][8];

/* GPU (demo_gpu.c) */
#define SCREEN_W 320
#define SCREEN_H 240
void gpu_init_display(void);
void gpu_upload_font(void);
/* Drawing goes to the buffer at VRAM row y0 (0 or SCREEN_H); display shows the other. */
void gpu_set_draw_buffer(int y0);
void gpu_show_buffer(int y0);
void gpu_fill(int x, int y, int w, int h, uint32_t rgb);
void gpu_flat_triangle(const int16_t xy[6], uint32_t rgb);
void gpu_gouraud_quad(const int16_t xy[8], const uint32_t rgb[4]);
void gpu_text(int x, int y, const char* s);
/* Waits for the GPU to take commands again; 0 on timeout. */
int gpu_wait_idle(void);
/* Reads one 15-bit pixel back from VRAM through the GPU. */
uint16_t gpu_read_pixel(int x, int y);

#endif
