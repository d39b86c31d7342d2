/* Console output: every byte goes to the serial console port (expansion 2, channel A
 * transmit), which the runtime forwards to the host's TTY capture. printf takes the console's
 * conversions (c s d i D u U o O p x X n) and options ('-', '+', space, '#', '0', width, '*',
 * precision, '.*', h, l, L). */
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

/* One conversion's options. */
typedef struct {
    int left, alt, half, width, prec;
    char sign, pad;
} ObFmtSpec;

/* Reads the options between '%' and the conversion letter, in any order as the console's
 * printf takes them ('-' also after the width); '*' and '.*' take an int argument, a negative
 * width meaning left-aligned. Returns the conversion letter's position. */
static const char* ob_parse_spec(const char* fmt, ObFmtSpec* sp, va_list* ap) {
    *sp = (ObFmtSpec){0, 0, 0, 0, -1, 0, ' '};
    for (;; fmt++) {
        char f = *fmt;
        if (f == '-') {
            sp->left = 1;
        } else if (f == '+') {
            sp->sign = '+';
        } else if (f == ' ') {
            if (sp->sign == 0) sp->sign = ' ';
        } else if (f == '#') {
            sp->alt = 1;
        } else if (f == '0') {
            sp->pad = '0';
        } else if (f >= '1' && f <= '9') {
            sp->width = 0;
            for (; *fmt >= '0' && *fmt <= '9'; fmt++) sp->width = sp->width * 10 + (*fmt - '0');
            fmt--;
        } else if (f == '*') {
            int w = va_arg(*ap, int);
            if (w < 0) {
                sp->left = 1;
                w = -w;
            }
            sp->width = w;
        } else if (f == '.') {
            sp->prec = 0;
            if (fmt[1] == '*') {
                int p = va_arg(*ap, int);
                sp->prec = p < 0 ? -1 : p;
                fmt++;
            } else {
                for (; fmt[1] >= '0' && fmt[1] <= '9'; fmt++)
                    sp->prec = sp->prec * 10 + (fmt[1] - '0');
            }
        } else if (f == 'h') {
            sp->half = 1;
        } else if (f == 'l' || f == 'L') {
            sp->half = 0;
        } else {
            return fmt;
        }
    }
}

static int ob_repeat(char c, int n) {
    for (int i = 0; i < n; i++) ob_putchar(c);
    return n > 0 ? n : 0;
}

/* Prefix (sign or 0x), zeros, then the body, padded to the width. */
static int ob_emit_field(const ObFmtSpec* sp, const char* prefix, int zeros, const char* body,
                         int len) {
    int plen = 0;
    while (prefix[plen]) plen++;
    int fill = sp->width - plen - zeros - len;
    int n = 0;
    if (!sp->left && sp->pad == '0' && sp->prec < 0) {
        zeros += fill > 0 ? fill : 0;
        fill = 0;
    }
    if (!sp->left) n += ob_repeat(' ', fill);
    for (int i = 0; i < plen; i++) ob_putchar(prefix[i]);
    n += plen + ob_repeat('0', zeros);
    for (int i = 0; i < len; i++) ob_putchar(body[i]);
    n += len;
    if (sp->left) n += ob_repeat(' ', fill);
    return n;
}

static int ob_emit_number(const ObFmtSpec* sp, char c, uint32_t v) {
    static const char k_lower[] = "0123456789abcdef", k_upper[] = "0123456789ABCDEF";
    int is_signed = c == 'd' || c == 'i' || c == 'D';
    uint32_t base = (c == 'o' || c == 'O') ? 8u : (c == 'x' || c == 'X' || c == 'p') ? 16u : 10u;
    if (sp->half && c != 'D' && c != 'U' && c != 'O' && c != 'p')
        v = is_signed ? (uint32_t)(int32_t)(int16_t)v : (v & 0xFFFFu);
    char prefix[3] = {0, 0, 0};
    if (is_signed && (int32_t)v < 0) {
        prefix[0] = '-';
        v = 0u - v;
    } else if (is_signed && sp->sign) {
        prefix[0] = sp->sign;
    }
    char num[12];
    int len = 0;
    uint32_t rest = v;
    do {
        num[sizeof num - 1 - len++] = (c == 'X' ? k_upper : k_lower)[rest % base];
        rest /= base;
    } while (rest != 0);
    if (sp->prec == 0 && v == 0) len = 0;
    int zeros = sp->prec > len ? sp->prec - len : 0;
    if (sp->alt && base == 16u && v != 0) {
        prefix[0] = '0';
        prefix[1] = c == 'X' ? 'X' : 'x';
    } else if (sp->alt && base == 8u && zeros == 0 && (len == 0 || num[sizeof num - len] != '0')) {
        zeros = 1;
    }
    return ob_emit_field(sp, prefix, zeros, &num[sizeof num - len], len);
}

int ob_vprintf(const char* fmt, va_list ap) {
    int total = 0;
    va_list args;
    va_copy(args, ap);
    for (; *fmt; fmt++) {
        if (*fmt != '%') {
            ob_putchar(*fmt);
            total++;
            continue;
        }
        ObFmtSpec sp;
        fmt = ob_parse_spec(fmt + 1, &sp, &args);
        char c = *fmt;
        if (c == 0) break;
        if (c == 's') {
            const char* s = va_arg(args, const char*);
            if (s == NULL) s = "<NULL>";
            int len = 0;
            while (s[len] && (sp.prec < 0 || len < sp.prec)) len++;
            sp.pad = ' ';
            sp.prec = -1;
            total += ob_emit_field(&sp, "", 0, s, len);
        } else if (c == 'c') {
            char ch = (char)va_arg(args, int);
            sp.pad = ' ';
            sp.prec = -1;
            total += ob_emit_field(&sp, "", 0, &ch, 1);
        } else if (c == 'n') {
            void* dst = va_arg(args, void*);
            if (dst && sp.half)
                *(uint16_t*)dst = (uint16_t)total;
            else if (dst)
                *(uint32_t*)dst = (uint32_t)total;
        } else if (c == 'd' || c == 'i' || c == 'D' || c == 'u' || c == 'U' || c == 'x' ||
                   c == 'X' || c == 'o' || c == 'O' || c == 'p') {
            total += ob_emit_number(&sp, c, va_arg(args, uint32_t));
        } else {
            ob_putchar(c);
            total++;
        }
    }
    va_end(args);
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
