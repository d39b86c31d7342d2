/* Guest console: bytes stored to 0x1F802023 (expansion region 2, serial channel A transmit)
   reach the host's guest console, which prints them line by line. */
#include "guest.h"

#include <stdarg.h>

/* Formats text and sends it out one byte at a time. All output ends in guest_putchar, which a host
   build redirects to its own sink, so the formatting code is the same in both builds. guest_printf
   walks the format and hands numbers to put_unsigned, which builds digits in a stack buffer and
   passes them to put_padded. The report functions are thin layers over guest_printf. Nothing is
   buffered between calls. */
#define GUEST_CONSOLE_PORT ((volatile uint8_t*)0x1F802023)

#ifdef ZANDREL_GUEST_HOST
void guest_putchar(char c) { zandrel_guest_host_putchar(c); }
#else
/* The volatile access keeps the compiler from merging or dropping successive stores to the same
   address. */
void guest_putchar(char c) { *GUEST_CONSOLE_PORT = (uint8_t)c; }
#endif

static void put_string(const char* s) {
    while (*s) guest_putchar(*s++);
}

void guest_puts(const char* s) {
    put_string(s);
    guest_putchar('\n');
}

/* Pads on the left only; text longer than width is written whole, never cut. */
static void put_padded(const char* digits, int len, int width, char pad) {
    for (; width > len; --width) guest_putchar(pad);
    for (int i = 0; i < len; ++i) guest_putchar(digits[i]);
}

/* Unsigned in base 10 or 16 with 32-bit arithmetic only: no 64-bit division helper needed. */
static void put_unsigned(uint32_t v, unsigned base, int upper, int width, char pad, int negative) {
    static const char lower_digits[] = "0123456789abcdef";
    static const char upper_digits[] = "0123456789ABCDEF";
    const char* set = upper ? upper_digits : lower_digits;
    /* Ten decimal digits of a 32-bit value plus a sign need 11 bytes; no terminator is stored,
       since the length is passed along. */
    char buf[12];
    int n = 0;
    /* Fills the buffer from its end, lowest digit first; testing after the body makes zero print
       as "0". */
    do {
        buf[sizeof buf - 1 - n++] = set[v % base];
        v /= base;
    } while (v != 0);
    if (negative) {
        /* The sign must precede zero padding but follow spaces: -42 gives "-0042" for %05d and "
           -42" for %5d. */
        if (pad == '0') {
            guest_putchar('-');
            --width;
        } else {
            buf[sizeof buf - 1 - n++] = '-';
        }
    }
    put_padded(buf + sizeof buf - n, n, width, pad);
}

void guest_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    for (; *fmt; ++fmt) {
        if (*fmt != '%') {
            guest_putchar(*fmt);
            continue;
        }
        ++fmt;
        char pad = ' ';
        int width = 0;
        if (*fmt == '0') {
            pad = '0';
            ++fmt;
        }
        while (*fmt >= '0' && *fmt <= '9') width = width * 10 + (*fmt++ - '0');
        switch (*fmt) {
        case 'c': guest_putchar((char)va_arg(ap, int)); break;
        case 's': {
            const char* s = va_arg(ap, const char*);
            if (!s) s = "(null)";
            put_padded(s, (int)strlen(s), width, ' ');
            break;
        }
        case 'd':
        case 'i': {
            int32_t v = va_arg(ap, int32_t);
            /* Negating in unsigned arithmetic avoids signed overflow: INT32_MIN becomes
               2147483648. */
            put_unsigned(v < 0 ? 0u - (uint32_t)v : (uint32_t)v, 10, 0, width, pad, v < 0);
            break;
        }
        case 'u': put_unsigned(va_arg(ap, uint32_t), 10, 0, width, pad, 0); break;
        case 'x': put_unsigned(va_arg(ap, uint32_t), 16, 0, width, pad, 0); break;
        case 'X': put_unsigned(va_arg(ap, uint32_t), 16, 1, width, pad, 0); break;
        case 'p':
            put_string("0x");
            put_unsigned((uint32_t)(uintptr_t)va_arg(ap, void*), 16, 0, 8, '0', 0);
            break;
        case '%': guest_putchar('%'); break;
        /* Stepping back lets the loop's ++fmt land on the terminator again instead of running past
           it. */
        case '\0': --fmt; break; /* a lone '%' ends the format */
        default:
            guest_putchar('%');
            guest_putchar(*fmt);
            break;
        }
    }
    va_end(ap);
}

void guest_pass(const char* name) { guest_printf("PASS %s\n", name); }

void guest_fail(const char* name, const char* detail) {
    if (detail && *detail)
        guest_printf("FAIL %s %s\n", name, detail);
    else
        guest_printf("FAIL %s\n", name);
}

int guest_check(const char* name, int cond) {
    if (cond)
        guest_pass(name);
    else
        guest_fail(name, "");
    return cond;
}
