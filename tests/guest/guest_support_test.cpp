// The guest support library compiled for the host: report-line formatting, the memory
// functions and the MIPS I 64-bit helpers, checked against the host's own arithmetic. The C
// sources are built with their libc and libgcc names renamed to zg_* so they cannot stand in
// for the host's.
#include "guest.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" {
// These declarations are written by hand, and C linkage carries no parameter types, so a signature
// that drifts from its definition would still link.
void* zg_memcpy(void* dst, const void* src, size_t n);
void* zg_memmove(void* dst, const void* src, size_t n);
void* zg_memset(void* dst, int c, size_t n);
int zg_memcmp(const void* a, const void* b, size_t n);
uint64_t zg_udivdi3(uint64_t n, uint64_t d);
uint64_t zg_umoddi3(uint64_t n, uint64_t d);
int64_t zg_divdi3(int64_t n, int64_t d);
int64_t zg_moddi3(int64_t n, int64_t d);
uint64_t zg_ashldi3(uint64_t v, int s);
uint64_t zg_lshrdi3(uint64_t v, int s);
int64_t zg_ashrdi3(int64_t v, int s);
}

namespace {

// Collects the characters the library emits; shared by the putchar hook and console_of.
std::string g_console;

}  // namespace

// Defined outside the unnamed namespace and with C linkage so that the library's C code can link
// to it.
extern "C" void zandrel_guest_host_putchar(char c) { g_console += c; }

namespace {

// Clearing first keeps one case's output out of the next. The plain function pointer means that
// only lambdas without captures can be passed.
std::string console_of(void (*emit)()) {
    g_console.clear();
    emit();
    return g_console;
}

TEST(GuestSupport, ReportLinesAndFormatting) {
    struct Case {
        void (*emit)();
        const char* text;
    };
    // An empty detail must leave no trailing space, and a width counts the minus sign (-42 in five
    // places is -0042). The unsupported %-3d is expected back as literal text; it stands last, so
    // the case doesn't depend on whether its argument is consumed.
    const Case cases[] = {
        {[] { guest_pass("hello"); }, "PASS hello\n"},
        {[] { guest_fail("div", "got 3"); }, "FAIL div got 3\n"},
        {[] { guest_fail("div", ""); }, "FAIL div\n"},
        {[] { guest_check("yes", 1), guest_check("no", 0); }, "PASS yes\nFAIL no\n"},
        {[] { guest_puts("line"); }, "line\n"},
        {[] { guest_printf("%d %d %d", 0, -7, INT32_MIN); }, "0 -7 -2147483648"},
        {[] { guest_printf("%u %x %X", 4294967295u, 0xbeefu, 0xbeefu); }, "4294967295 beef BEEF"},
        {[] { guest_printf("[%08X][%5d][%05d][%-3d]", 0x1234u, -42, -42, 7); },
         "[00001234][  -42][-0042][%-3d]"},
        {[] { guest_printf("%s|%4s|%c|%%|%p", "ab", "x", 'Q', (void*)0x1F802023); },
         "ab|   x|Q|%|0x1f802023"},
        {[] {
             // The volatile pointer is read at run time, which hides the null from the compiler.
             const char* volatile none = nullptr;
             guest_printf("%s", none);
         },
         "(null)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(console_of(c.emit), c.text);
    }
}

TEST(GuestSupport, MemoryFunctions) {
    unsigned char buf[64];
    for (int i = 0; i < 64; ++i) buf[i] = static_cast<unsigned char>(i);
    // The ranges share 38 bytes with the destination higher, so an ascending byte copy would keep
    // repeating values 1 and 2.
    zg_memmove(buf + 3, buf + 1, 40);  // overlapping, forwards
    for (int i = 0; i < 40; ++i) ASSERT_EQ(buf[3 + i], i + 1);
    // This builds on the first move: buf[5] now holds 3, hence the expected i + 3.
    zg_memmove(buf + 1, buf + 5, 20);  // overlapping, backwards
    for (int i = 0; i < 20; ++i) ASSERT_EQ(buf[1 + i], i + 3);

    unsigned char a[37], b[37];
    // Four starting offsets cover every alignment within a word, and a length of 30 leaves a
    // two-byte tail. Even at offset 3 the fill ends at 33, so the last four bytes of a must stay
    // zero.
    for (size_t off = 0; off < 4; ++off) {
        zg_memset(a, 0, sizeof a);
        zg_memset(a + off, 0xA5, 30);
        for (size_t i = 0; i < sizeof a; ++i)
            ASSERT_EQ(a[i], (i >= off && i < off + 30) ? 0xA5 : 0) << off << " " << i;
        zg_memcpy(b, a + off, 30);
        EXPECT_EQ(zg_memcmp(b, a + off, 30), 0);
    }
    // Only the sign of the result is checked, not its size.
    EXPECT_LT(zg_memcmp("abc", "abd", 3), 0);
    EXPECT_GT(zg_memcmp("b", "a", 1), 0);
    EXPECT_EQ(zg_memcmp("x", "y", 0), 0);
}

TEST(GuestSupport, SixtyFourBitHelpersMatchTheHost) {
    // As signed values the top four are -1, INT64_MIN, -7 and -1000000007.
    const uint64_t values[] = {0,
                               1,
                               2,
                               3,
                               7,
                               10,
                               0xFFFFFFFFu,
                               0x100000000ull,
                               0x123456789ABCDEFull,
                               1000000007ull,
                               0x7FFFFFFFFFFFFFFFull,
                               0xFFFFFFFFFFFFFFFFull,
                               0x8000000000000000ull,
                               0xFFFFFFFFFFFFFFF9ull,
                               0xFFFFFFFFC46535F9ull};
    for (uint64_t n : values) {
        for (uint64_t d : values) {
            if (d == 0) continue;
            SCOPED_TRACE(::testing::Message() << n << " / " << d);
            EXPECT_EQ(zg_udivdi3(n, d), n / d);
            EXPECT_EQ(zg_umoddi3(n, d), n % d);
            // The same bits are reused as signed operands, so the large values also test negative
            // division, which truncates: -7 by 2 gives -3, remainder -1.
            const auto sn = static_cast<int64_t>(n), sd = static_cast<int64_t>(d);
            // Placed after the unsigned checks so that this pair still goes through them.
            if (sn == INT64_MIN && sd == -1) continue;  // overflows in C as well
            EXPECT_EQ(zg_divdi3(sn, sd), sn / sd);
            EXPECT_EQ(zg_moddi3(sn, sd), sn % sd);
        }
        // Counts stop at 63 because the host's own shift by 64 is undefined. The range crosses 32,
        // where bits pass wholly from one half to the other.
        for (int s = 0; s < 64; ++s) {
            SCOPED_TRACE(::testing::Message() << n << " shift " << s);
            EXPECT_EQ(zg_ashldi3(n, s), n << s);
            EXPECT_EQ(zg_lshrdi3(n, s), n >> s);
            // The sign bit must be copied in from the top, which rounds down: -7 shifted by 1 is
            // -4, unlike the -3 of division.
            EXPECT_EQ(zg_ashrdi3(static_cast<int64_t>(n), s), static_cast<int64_t>(n) >> s);
        }
    }
}

}  // namespace
