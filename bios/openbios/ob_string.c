/* Memory, string, character and number helpers of the A0 vector (and the compiler's own
 * memcpy/memset/memmove/memcmp). Correct forms: memmove handles overlap, memcmp and bcmp
 * compare unsigned bytes, strstr finds every match. */
#include "ob_types.h"

/* Plain byte loops over caller-owned memory, with the larger routines built on the smaller ones:
   the BSD-style names forward to the mem functions, the scanners share strchr, and strtol and
   ob_atoi end up in strtoul. Nothing here allocates, so the caller provides room for every result.
   Two pieces of state outlast a call, the resume point of strtok and the random seed, and both are
   shared by all callers. The sort and search helpers know elements only by their width and the
   caller's comparison. */
void* memcpy(void* dst, const void* src, size_t n) {
    uint8_t* d = dst;
    const uint8_t* s = src;
    while (n--) *d++ = *s++;
    return dst;
}

void* memset(void* dst, int c, size_t n) {
    uint8_t* d = dst;
    while (n--) *d++ = (uint8_t)c;
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    uint8_t* d = dst;
    const uint8_t* s = src;
    /* The copy direction keeps overlapping source bytes from being overwritten before they are
       read. Moving "abcd" one byte up has d above s, so 'd' moves first; going forward would
       spread 'a' over everything. Equal pointers need no copy. */
    if (d < s) {
        while (n--) *d++ = *s++;
    } else if (d > s) {
        while (n--) d[n] = s[n];
    }
    return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
    const uint8_t* x = a;
    const uint8_t* y = b;
    for (size_t i = 0; i < n; i++)
        if (x[i] != y[i]) return (int)x[i] - (int)y[i];
    return 0;
}

void* memchr(const void* src, int c, size_t n) {
    const uint8_t* s = src;
    for (size_t i = 0; i < n; i++)
        if (s[i] == (uint8_t)c) return (void*)(s + i);
    return NULL;
}

/* Source comes first here, the reverse of memmove's argument order. */
void ob_bcopy(const void* src, void* dst, size_t n) { memmove(dst, src, n); }
void ob_bzero(void* dst, size_t n) { memset(dst, 0, n); }
int ob_bcmp(const void* a, const void* b, size_t n) { return memcmp(a, b, n); }

size_t strlen(const char* s) {
    size_t n = 0;
    if (!s) return 0;
    while (s[n]) n++;
    return n;
}

char* strcpy(char* d, const char* s) {
    char* r = d;
    /* The assignment is also the loop test, so the terminator is copied before the loop ends. */
    while ((*d++ = *s++) != 0) {}
    return r;
}

char* strncpy(char* d, const char* s, size_t n) {
    size_t i = 0;
    for (; i < n && s[i]; i++) d[i] = s[i];
    /* Zeros fill the rest of the n bytes. When s has n or more characters there is no rest, and d
       is left without a terminator. */
    for (; i < n; i++) d[i] = 0;
    return d;
}

char* strcat(char* d, const char* s) {
    strcpy(d + strlen(d), s);
    return d;
}

/* Appends at most n characters and then a terminator, so d needs room for its old length plus n +
   1 bytes. */
char* strncat(char* d, const char* s, size_t n) {
    char* e = d + strlen(d);
    size_t i = 0;
    for (; i < n && s[i]; i++) e[i] = s[i];
    e[i] = 0;
    return d;
}

int strcmp(const char* a, const char* b) {
    while (*a && *a == *b) {
        a++;
        b++;
    }
    /* Bytes are compared as unsigned, so 0x80 and above sort after ASCII whether or not char is
       signed. */
    return (int)(uint8_t)*a - (int)(uint8_t)*b;
}

int strncmp(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (a[i] != b[i] || a[i] == 0) return (int)(uint8_t)a[i] - (int)(uint8_t)b[i];
    }
    return 0;
}

char* strchr(const char* s, int c) {
    for (;; s++) {
        /* The match is tested before the end of the string, so searching for 0 finds the
           terminator. */
        if (*s == (char)c) return (char*)s;
        if (*s == 0) return NULL;
    }
}

char* strrchr(const char* s, int c) {
    const char* r = NULL;
    for (;; s++) {
        if (*s == (char)c) r = s;
        if (*s == 0) return (char*)r;
    }
}

char* strpbrk(const char* s, const char* list) {
    for (; *s; s++)
        if (strchr(list, *s)) return (char*)s;
    return NULL;
}

/* The s[n] test is needed because strchr would find a 0 in the list's own terminator, and the
   count would run past the end of s. */
size_t strspn(const char* s, const char* list) {
    size_t n = 0;
    while (s[n] && strchr(list, s[n])) n++;
    return n;
}

size_t strcspn(const char* s, const char* list) {
    size_t n = 0;
    while (s[n] && !strchr(list, s[n])) n++;
    return n;
}

/* Where the next strtok(NULL, ...) resumes; NULL once the string is used up. */
static char* s_strtok_next;

/* Cuts tokens in place, so s must be writable. With "a,,b" and ",", the first call returns "a" and
   resumes at the second comma; the next call skips that comma and returns "b"; the third returns
   NULL. */
char* strtok(char* s, const char* list) {
    if (s == NULL) s = s_strtok_next;
    if (s == NULL) return NULL;
    s += strspn(s, list);
    if (*s == 0) {
        s_strtok_next = NULL;
        return NULL;
    }
    char* e = s + strcspn(s, list);
    if (*e) {
        *e = 0;
        s_strtok_next = e + 1;
    } else {
        s_strtok_next = NULL;
    }
    return s;
}

char* strstr(const char* s, const char* sub) {
    size_t n = strlen(sub);
    if (n == 0) return (char*)s;
    /* strncmp stops at a terminator, so a tail of s shorter than sub fails to match without
       reading beyond it. */
    for (; *s; s++)
        if (strncmp(s, sub, n) == 0) return (char*)s;
    return NULL;
}

int toupper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
int tolower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

int ob_todigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = toupper(c);
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    /* Larger than any usable base, so the d >= base test in strtoul ends the number at this
       character. */
    return 9999999;
}

uint32_t strtoul(const char* s, char** end, int base) {
    while (*s == ' ' || *s == '\t' || *s == '\n') s++;
    if (*s == '+') s++;
    /* The prefix picks the base only when the caller passes 0: "0x1F" gives 31, "017" gives 15 and
       "17" gives 17. An explicit base 16 also skips "0x". */
    if ((base == 0 || base == 16) && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s += 2;
        base = 16;
    } else if (base == 0 && s[0] == '0') {
        base = 8;
    } else if (base == 0) {
        base = 10;
    }
    uint32_t v = 0;
    for (;; s++) {
        int d = ob_todigit(*s);
        if (d >= base) break;
        /* Values past 32 bits wrap; no overflow is reported. */
        v = v * (uint32_t)base + (uint32_t)d;
    }
    if (end) *end = (char*)s;
    return v;
}

int32_t strtol(const char* s, char** end, int base) {
    while (*s == ' ' || *s == '\t' || *s == '\n') s++;
    int neg = 0;
    if (*s == '-') {
        neg = 1;
        s++;
    }
    /* The minus sign is already consumed, so strtoul sees only the magnitude and also sets end. */
    uint32_t v = strtoul(s, end, base);
    return neg ? -(int32_t)v : (int32_t)v;
}

int32_t ob_atoi(const char* s) { return strtol(s, NULL, 10); }
int32_t ob_abs(int32_t v) { return v < 0 ? -v : v; }

static uint32_t s_rand_state = 0x24040001u;

int ob_rand(void) {
    s_rand_state = s_rand_state * 1103515245u + 12345u;
    /* Bits 16 to 30 of the state, giving 0 to 32767; the low bits of such a generator repeat with
       short periods. */
    return (int)((s_rand_state >> 16) & 0x7FFFu);
}

void ob_srand(uint32_t seed) { s_rand_state = seed; }

typedef int (*ObCmp)(const void*, const void*);

static void ob_swap(uint8_t* a, uint8_t* b, uint32_t w) {
    while (w--) {
        uint8_t t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

/* Insertion sort: small, stable, no recursion on the kernel stack. */
void ob_qsort(void* base, uint32_t nel, uint32_t width, ObCmp cmp) {
    uint8_t* b = base;
    /* Elements before i are already sorted, and element i is swapped down until its neighbour is
       not greater. Equal elements never swap, which keeps their order. Time grows with the square
       of nel on unsorted input. */
    for (uint32_t i = 1; i < nel; i++)
        for (uint32_t j = i; j > 0 && cmp(b + (j - 1) * width, b + j * width) > 0; j--)
            ob_swap(b + (j - 1) * width, b + j * width, width);
}

void* ob_bsearch(const void* key, const void* base, uint32_t nel, uint32_t width, ObCmp cmp) {
    uint32_t lo = 0, hi = nel;
    /* The match, if present, lies in [lo, hi). The array must be sorted in the order cmp uses; cmp
       gets the key first. With 5 elements the first probe is index 2, then 1 or 4. */
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2u;
        const uint8_t* e = (const uint8_t*)base + mid * width;
        int c = cmp(key, e);
        if (c == 0) return (void*)e;
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return NULL;
}

void* ob_lsearch(const void* key, const void* base, uint32_t nel, uint32_t width, ObCmp cmp) {
    for (uint32_t i = 0; i < nel; i++) {
        const uint8_t* e = (const uint8_t*)base + i * width;
        if (cmp(key, e) == 0) return (void*)e;
    }
    return NULL;
}
