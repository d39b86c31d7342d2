/* SYSTEM.CNF parsing and PS-X EXE header checks. A BOOT path that does not fit is refused
 * rather than cut, and an EXE whose text would overwrite the kernel or run past RAM is refused. */
#include "ob_syscnf.h"

/* Turns the boot disc's two inputs, the configuration text and the executable's header, into
   checked structures. The text is walked line by line as pointer ranges, so the helpers take an
   end pointer and need no terminator; each "key = value" line is split at its first '=' and sent
   to the BOOT or the hexadecimal parser. The header path decodes little-endian words and then
   range-checks the text and the entry. Both parsers report problems through negative codes and may
   have filled part of the output by then. */
static int ob_is_space(char c) { return c == ' ' || c == '\t'; }
static char ob_upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; }

/* Stops at the first character that is not a hex digit, so "10" gives 16 and an empty value gives
   0. Beyond eight digits only the last eight count. */
static uint32_t ob_parse_hex(const char* s, const char* end) {
    uint32_t v = 0;
    while (s < end && ob_is_space(*s)) s++;
    if (end - s >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
    for (; s < end; s++) {
        char c = ob_upper(*s);
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = (uint32_t)(c - '0');
        else if (c >= 'A' && c <= 'F')
            d = (uint32_t)(c - 'A' + 10);
        else
            break;
        v = (v << 4) | d;
    }
    return v;
}

/* The name must be given in upper case, since only the key is folded. Both must end together, so
   neither "BOO" nor "BOOTS" matches "BOOT". */
static int ob_key_is(const char* k, const char* kend, const char* name) {
    while (k < kend && *name) {
        if (ob_upper(*k) != *name) return 0;
        k++;
        name++;
    }
    return k == kend && *name == 0;
}

/* BOOT value: optional device ("cdrom:" or "cdrom0:"), the path, then arguments. */
static int ob_parse_boot(const char* v, const char* end, ObSysCnf* out) {
    while (v < end && ob_is_space(*v)) v++;
    const char* path_end = v;
    while (path_end < end && !ob_is_space(*path_end)) path_end++;
    const char* colon = NULL;
    /* Only the path part is searched, so a colon in the arguments is not taken for a device
       prefix. */
    for (const char* c = v; c < path_end; c++)
        if (*c == ':') {
            colon = c;
            break;
        }
    if (colon) {
        if (!ob_key_is(v, colon, "CDROM") && !ob_key_is(v, colon, "CDROM0"))
            return OB_CNF_BAD_DEVICE;
        v = colon + 1;
    }
    /* For "cdrom:\NAME.EXE;1 args" the path is "\NAME.EXE;1", 11 characters. The limit leaves room
       for the terminator, so 63 characters is the longest path accepted. */
    uint32_t n = (uint32_t)(path_end - v);
    if (n == 0) return OB_CNF_NO_BOOT;
    if (n >= OB_SYSCNF_PATH_MAX) return OB_CNF_PATH_TOO_LONG;
    for (uint32_t i = 0; i < n; i++) out->boot[i] = v[i];
    out->boot[n] = 0;
    const char* a = path_end;
    while (a < end && ob_is_space(*a)) a++;
    const char* a_end = end;
    while (a_end > a && ob_is_space(a_end[-1])) a_end--;
    uint32_t an = (uint32_t)(a_end - a);
    /* Longer arguments are cut to 127 characters, unlike the path. */
    if (an >= OB_SYSCNF_ARG_MAX) an = OB_SYSCNF_ARG_MAX - 1u; /* arguments are advisory */
    for (uint32_t i = 0; i < an; i++) out->arg[i] = a[i];
    out->arg[an] = 0;
    return OB_CNF_OK;
}

int ob_syscnf_parse(const char* text, uint32_t len, ObSysCnf* out) {
    /* Defaults go in first, so a key that is absent keeps its value here. */
    out->boot[0] = 0;
    out->arg[0] = 0;
    out->tcb = 4;
    out->event = 0x10;
    out->stack = 0x801FFF00u;
    int have_boot = 0;
    const char* p = text;
    const char* end = text + len;
    while (p < end) {
        const char* line_end = p;
        /* Either CR or LF ends a line; a CR LF pair just adds an empty line, which has no '=' and
           is skipped. */
        while (line_end < end && *line_end != '\n' && *line_end != '\r' && *line_end != 0)
            line_end++;
        const char* eq = p;
        while (eq < line_end && *eq != '=') eq++;
        if (eq < line_end) {
            const char* k = p;
            while (k < eq && ob_is_space(*k)) k++;
            const char* kend = eq;
            while (kend > k && ob_is_space(kend[-1])) kend--;
            const char* v = eq + 1;
            /* The first good BOOT line wins and later ones are ignored. A bad one ends the parse
               at once, so settings below it are not read. */
            if (ob_key_is(k, kend, "BOOT") && !have_boot) {
                int r = ob_parse_boot(v, line_end, out);
                if (r != OB_CNF_OK) return r;
                have_boot = 1;
            } else if (ob_key_is(k, kend, "TCB")) {
                out->tcb = ob_parse_hex(v, line_end);
            } else if (ob_key_is(k, kend, "EVENT")) {
                out->event = ob_parse_hex(v, line_end);
            } else if (ob_key_is(k, kend, "STACK")) {
                out->stack = ob_parse_hex(v, line_end);
            }
        }
        /* A zero byte ends the text even when len covers more. */
        if (line_end < end && *line_end == 0) break;
        p = line_end + 1;
    }
    return have_boot ? OB_CNF_OK : OB_CNF_NO_BOOT;
}

/* Built byte by byte, so the header needs no alignment. */
static uint32_t ob_le32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

int ob_exe_parse(const uint8_t* hdr, ObExeHeader* out, uint32_t ram_bytes) {
    static const char magic[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
    for (int i = 0; i < 8; i++)
        if (hdr[i] != (uint8_t)magic[i]) return OB_EXE_BAD_MAGIC;
    out->pc0 = ob_le32(&hdr[0x10]);
    out->gp0 = ob_le32(&hdr[0x14]);
    out->t_addr = ob_le32(&hdr[0x18]);
    out->t_size = ob_le32(&hdr[0x1C]);
    out->d_addr = ob_le32(&hdr[0x20]);
    out->d_size = ob_le32(&hdr[0x24]);
    out->b_addr = ob_le32(&hdr[0x28]);
    out->b_size = ob_le32(&hdr[0x2C]);
    out->s_addr = ob_le32(&hdr[0x30]);
    out->s_size = ob_le32(&hdr[0x34]);
    /* Drops the segment bits, so 0x80010000 and 0xA0010000 both become 0x10000 and compare with
       RAM offsets. */
    uint32_t lo = out->t_addr & 0x1FFFFFFFu;
    /* The order matters: once lo is known to be below ram_bytes, the subtraction cannot wrap, and
       no sum is formed that could overflow. With 0x200000 bytes of RAM and text at 0x10000, the
       largest size accepted is 0x1F0000. */
    if (out->t_size == 0 || lo < 0x10000u || lo >= ram_bytes || out->t_size > ram_bytes - lo)
        return OB_EXE_BAD_TEXT;
    uint32_t pc = out->pc0 & 0x1FFFFFFFu;
    /* The entry must be word-aligned, as MIPS instructions are, and lie inside the text just
       checked. */
    if ((out->pc0 & 3u) != 0 || pc < lo || pc - lo >= out->t_size) return OB_EXE_BAD_ENTRY;
    return OB_EXE_OK;
}
