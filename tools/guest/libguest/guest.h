/* Freestanding support of guest test programs: console output through the expansion-2 serial
   port, PASS/FAIL report lines, and the memory functions the compiler may call. */
#ifndef ZANDREL_GUEST_H
#define ZANDREL_GUEST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Host builds of guest programs (differential runs, tests of this library) define
   ZANDREL_GUEST_HOST and supply the byte sink that replaces the console port. */
#ifdef ZANDREL_GUEST_HOST
void zandrel_guest_host_putchar(char c);
#endif

void guest_putchar(char c);
void guest_puts(const char* s); /* writes s and a newline */
/* %c %s %d %i %u %x %X %p %%, with optional '0' flag and width; no floating point. */
void guest_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/* "PASS name" / "FAIL name detail" report lines; guest_check returns cond. */
void guest_pass(const char* name);
void guest_fail(const char* name, const char* detail);
int guest_check(const char* name, int cond);

#ifdef ZANDREL_GUEST_HOST
#include <string.h>
#else
void* memcpy(void* dst, const void* src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* s);
#endif

#ifdef __cplusplus
}
#endif

#endif
