/* Console output: every byte goes to the serial console port (expansion 2, channel A
 * transmit), which the runtime forwards to the host's TTY capture. printf supports
 * %d %i %u %x %X %o %c %s %p %% with '-', '0', width, precision for %s, and the l/h sizes. */
#include <stdarg.h>

#include "ob_kernel.h"

int ob_putchar(int c) {
    OB_IO8(OB_TTY_PORT) = (uint8_t)c;
    return c & 0xFF;
}

int ob_puts(const char* s) {
    if (s == NULL) s = "<NULL>";
    while (*s) ob_putchar(*s++);
    ob_putchar('\n');
    return 1;
}

static int ob_emit_padded(const char* s, int len, int width, int left, char pad) {
    int n = 0;
    if (!left)
        for (; len + n < width; n++) ob_putchar(pad);
    for (int i = 0; i < len; i++) ob_putchar(s[i]);
    n += len;
    if (left)
        for (; n < width; n++) ob_putchar(' ');
    return n;
}

int ob_vprintf(const char* fmt, va_list ap) {
    int total = 0;
    char num[16];
    for (; *fmt; fmt++) {
        if (*fmt != '%') {
            ob_putchar(*fmt);
            total++;
            continue;
        }
        fmt++;
        int left = 0, width = 0, prec = -1;
        char pad = ' ';
        for (;; fmt++) {
            if (*fmt == '-')
                left = 1;
            else if (*fmt == '0')
                pad = '0';
            else
                break;
        }
        for (; *fmt >= '0' && *fmt <= '9'; fmt++) width = width * 10 + (*fmt - '0');
        if (*fmt == '.') {
            prec = 0;
            for (fmt++; *fmt >= '0' && *fmt <= '9'; fmt++) prec = prec * 10 + (*fmt - '0');
        }
        while (*fmt == 'l' || *fmt == 'h') fmt++;
        char c = *fmt;
        if (c == 0) break;
        if (c == 's') {
            const char* s = va_arg(ap, const char*);
            if (s == NULL) s = "<NULL>";
            int len = 0;
            while (s[len] && (prec < 0 || len < prec)) len++;
            total += ob_emit_padded(s, len, width, left, ' ');
        } else if (c == 'c') {
            char ch = (char)va_arg(ap, int);
            total += ob_emit_padded(&ch, 1, width, left, ' ');
        } else if (c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'o' ||
                   c == 'p') {
            uint32_t v = va_arg(ap, uint32_t);
            uint32_t base = (c == 'x' || c == 'X' || c == 'p') ? 16u : (c == 'o' ? 8u : 10u);
            int neg = (c == 'd' || c == 'i') && (int32_t)v < 0;
            if (neg) v = (uint32_t)(-(int32_t)v);
            const char* digits = (c == 'X') ? "0123456789ABCDEF" : "0123456789abcdef";
            int len = 0;
            do {
                num[sizeof num - 1 - len++] = digits[v % base];
                v /= base;
            } while (v != 0);
            if (neg) {
                if (pad == '0' && !left) {
                    ob_putchar('-');
                    total++;
                    if (width > 0) width--;
                } else {
                    num[sizeof num - 1 - len++] = '-';
                }
            }
            total += ob_emit_padded(&num[sizeof num - len], len, width, left, left ? ' ' : pad);
        } else {
            ob_putchar(c);
            total++;
        }
    }
    return total;
}

int ob_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = ob_vprintf(fmt, ap);
    va_end(ap);
    return n;
}

/* Console reads: the console port has no receiver here, so input is empty. */
int ob_getchar(void) { return -1; }

char* ob_gets(char* dst) {
    if (dst) dst[0] = 0;
    return dst;
}
