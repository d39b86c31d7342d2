// Netplay helpers that need no transport: endpoint texts, UDP port probes on the loopback address
// and the moderation list with its moderation.ini file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher_golden.h"
#include "netplay/launcher_moderation.h"
#include "netplay/launcher_udp.h"
#include "temp_dir.h"

using namespace launcher_test;

namespace {

// Holds a UDP port on 127.0.0.1 for the test's lifetime; port 0 picks a free one.
struct HeldPort {
    int fd = -1, port = 0;
    // The port is stored just after a successful bind, so a port of 0 tells the test that nothing
    // is held. It is read back from the socket, which also gives the number when the system chose
    // it. The constructor has no other way to report a failure.
    explicit HeldPort(int want = 0) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(want));
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~HeldPort() { close(fd); }
};

TEST(LauncherEndpointTest, PortOfAnEndpoint) {
    // The answer is 7777 whenever no port from 1 to 65535 can be read: a null or missing text, 0,
    // a negative number or one too large for an int. The number starts after the last colon, so
    // "a:1:2" gives 2 and the colons inside "[::1]" do no harm. Reading stops at the first
    // character that is not a digit.
    struct Case {
        const char* text;
        int port;
    } cases[] = {{nullptr, 7777},      {"", 7777},           {"host", 7777},
                 {"host:", 7777},      {"host:0", 7777},     {"host:70000", 7777},
                 {"host:8000x", 8000}, {"[::1]:9000", 9000}, {"a:1:2", 2},
                 {"h:65535", 65535},   {"h:-5", 7777},       {"h:99999999999999999", 7777}};
    for (const Case& k : cases)
        EXPECT_EQ(launcher_endpoint_port(k.text), k.port) << (k.text ? k.text : "(null)");
}

TEST(LauncherEndpointTest, SetThePortOfAnEndpoint) {
    // The size is what the function is told, while the real buffer always has 64 bytes, so the
    // small sizes can be tried without a real overflow. An endpoint without a host gets 0.0.0.0. A
    // port outside 1 to 65535 gives -1 and leaves the text alone.
    struct Case {
        const char* before;
        size_t size;
        int port, result;
        const char* after;
    } cases[] = {
        {"", 64, 9000, 0, "0.0.0.0:9000"},
        {"example.org", 64, 9000, 0, "example.org:9000"},
        {":1234", 64, 9000, 0, "0.0.0.0:9000"},
        {"10.0.0.1:1234", 64, 8, 0, "10.0.0.1:8"},
        {"10.0.0.1:1234", 64, 0, -1, "10.0.0.1:1234"},
        {"10.0.0.1:1234", 64, 65536, -1, "10.0.0.1:1234"},
        {"abc", 3, 80, -1, "abc"},
        {"abcdef:1", 8, 80, -1, "abcdef:"},  // cut to the buffer
    };
    for (const Case& k : cases) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", k.before);
        EXPECT_EQ(launcher_endpoint_set_port(buf, k.size, k.port), k.result) << k.before;
        EXPECT_STREQ(buf, k.after) << k.before;
    }
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 80), -1);
}

TEST(LauncherUdpTest, ProbesSeeAPortHeldOnLoopback) {
    HeldPort held;
    ASSERT_GT(held.port, 0);
    EXPECT_EQ(launcher_udp_port_available(held.port), 0);
    EXPECT_EQ(launcher_udp_port_available(0), 0);
    EXPECT_EQ(launcher_udp_port_available(65536), 0);
    // The search begins with the held port itself, so a result has to be one of the next three.
    // With a single try there is nothing left after the held port, and the answer is -1.
    int next = launcher_udp_find_free_port(held.port, 4);
    EXPECT_GT(next, held.port);
    EXPECT_EQ(launcher_udp_find_free_port(held.port, 1), -1);
    // The probe closed its socket: the port it found can be held at once.
    HeldPort again(next);
    EXPECT_EQ(again.port, next);
}

TEST(LauncherUdpTest, SearchStartAndEnd) {
    HeldPort top(65535);
    // Some other program may hold port 65535; then the bind failed, top.port is 0 and the check is
    // skipped.
    if (top.port == 65535) {
        EXPECT_EQ(launcher_udp_find_free_port(65535, 10), -1);  // one try, then the end
    }
    // Zeros ask for the defaults, a start at 7777 and 32 tries. A result of -1 is accepted because
    // all 32 ports can be busy on the machine that runs the test.
    int from_default = launcher_udp_find_free_port(0, 0);
    EXPECT_TRUE(from_default == -1 || (from_default >= 7777 && from_default < 7777 + 32));
}

TEST(LauncherUdpTest, GuestBindText) {
    char small[15];
    EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
    char buf[32];
    if (launcher_udp_prepare_guest_bind(buf, sizeof buf) == 0) {
        int port = launcher_endpoint_port(buf);
        // The guest's range has 32 ports and starts one above the default port 7777, which it
        // leaves to a host on the same machine.
        EXPECT_GE(port, 7778);
        EXPECT_LE(port, 7809);
        EXPECT_EQ(std::strncmp(buf, "0.0.0.0:", 8), 0);
    }
}

// The moderation functions work on one list for the whole process. Each test therefore starts with
// a load from its own temporary folder, which replaces what an earlier test left there.
class LauncherModerationTest : public ::testing::Test {
  protected:
    zandrel_test::TempDir dir{"launcher-moderation"};
    std::string file() { return (dir / "moderation.ini").string(); }
};

TEST_F(LauncherModerationTest, WritesTheGoldenFileAndReadsItBack) {
    recomp_moderation_load(dir.path().c_str());
    EXPECT_EQ(recomp_moderation_count(), 0);
    recomp_moderation_set("acc-1", "Alice", 1);
    recomp_moderation_set("acc-2", "Bob", 2);
    recomp_moderation_set("acc-3", "Carol", 2);
    // Setting a known id changes its entry and adds none: acc-3 goes from blocked (2) to ignored
    // (1) and takes the new label.
    recomp_moderation_set("acc-3", "Carol the third", 1);
    recomp_moderation_set("acc-3", "", 1);  // an empty label keeps the old one
    EXPECT_EQ(slurp_file(file()), golden_text("moderation.ini"));
    for (bool windows : {false, true}) {
        dir.write("moderation.ini",
                  windows ? crlf(golden_text("moderation.ini")) : golden_text("moderation.ini"));
        recomp_moderation_load(dir.path().c_str());
        ASSERT_EQ(recomp_moderation_count(), 3);
        EXPECT_EQ(recomp_moderation_level("acc-2"), 2);
        EXPECT_EQ(recomp_moderation_is_ignored("acc-1"), 1);
        EXPECT_EQ(recomp_moderation_is_blocked("acc-1"), 0);
        EXPECT_EQ(recomp_moderation_is_ignored("ACC-1"), 0);  // ids are case-sensitive
        char id[8], label[4];
        int level = 0;
        // acc-3 was added third but comes back at index 1, because the file groups entries by
        // level and the ignored ones are read first. The label buffer has 4 bytes, so "Carol the
        // third" is cut to "Car" and its terminator.
        EXPECT_EQ(recomp_moderation_get(1, id, sizeof id, label, sizeof label, &level), 1);
        EXPECT_STREQ(id, "acc-3");
        EXPECT_STREQ(label, "Car");
        EXPECT_EQ(level, 1);
        EXPECT_EQ(recomp_moderation_get(3, id, sizeof id, nullptr, 0, nullptr), 0);
        EXPECT_EQ(recomp_moderation_save(), 0);
        // A load followed by a save must give the same bytes, also when the file was read with
        // CR-LF line ends.
        EXPECT_EQ(slurp_file(file()), golden_text("moderation.ini"));
    }
}

TEST_F(LauncherModerationTest, ReadRules) {
    // Each odd line tests one rule: an entry before any section, a section name in the wrong case,
    // an id without an equals sign but with spaces around it, an empty id and one of 40
    // characters. Of these, lone-id alone is kept.
    std::string text =
        "x = before any section\n[Ignored]\nup = case differs\n[ignored]\n  lone-id  \n=nokey\n" +
        std::string(40, 'k') + " = too long\n[blocked]\n";
    // The table holds 512 entries and lone-id takes the first, which leaves 511 places: b0 to b510
    // fit and b511 does not.
    for (int i = 0; i < 520; ++i) text += "b" + std::to_string(i) + " = n\n";
    dir.write("moderation.ini", text);
    recomp_moderation_load(dir.path().c_str());
    EXPECT_EQ(recomp_moderation_count(), 512);
    EXPECT_EQ(recomp_moderation_level("x"), 0);
    EXPECT_EQ(recomp_moderation_level("up"), 0);
    EXPECT_EQ(recomp_moderation_level("lone-id"), 1);
    EXPECT_EQ(recomp_moderation_level("b510"), 2);
    EXPECT_EQ(recomp_moderation_level("b511"), 0);  // the 513th entry is not read
    recomp_moderation_set("new", "full", 1);        // a full table takes nothing more
    EXPECT_EQ(recomp_moderation_level("new"), 0);
}

TEST_F(LauncherModerationTest, RemovalAndBlockedList) {
    recomp_moderation_load(dir.path().c_str());
    recomp_moderation_set("a", "A", 2);
    recomp_moderation_set("b", "B", 2);
    recomp_moderation_set("c", "C", 2);
    char buf[4] = "zzz";
    // The result is the length of the full list, "a;b;c", however little fits. With 4 bytes the
    // text is cut to three characters and a terminator, and a null buffer of size 0 just measures.
    EXPECT_EQ(recomp_moderation_blocked_list(buf, sizeof buf), 5u);
    EXPECT_STREQ(buf, "a;b");
    EXPECT_EQ(recomp_moderation_blocked_list(nullptr, 0), 5u);
    char one[1] = {'z'};
    EXPECT_EQ(recomp_moderation_blocked_list(one, 1), 5u);
    EXPECT_EQ(one[0], '\0');
    // Level 0 removes an entry. The last one fills its place, so an index is not a lasting handle
    // and the order changes.
    recomp_moderation_set("a", nullptr, 0);
    char id[40];
    ASSERT_EQ(recomp_moderation_get(0, id, sizeof id, nullptr, 0, nullptr), 1);
    EXPECT_STREQ(id, "c");  // the last entry moved into the gap
    // An empty id is not stored, so the count stays at the two entries that are left.
    recomp_moderation_set("", "nobody", 2);
    EXPECT_EQ(recomp_moderation_count(), 2);
}

TEST_F(LauncherModerationTest, AnUnwritableFileKeepsTheChangeInMemory) {
    recomp_moderation_load((dir / "missing-folder").string().c_str());
    // The folder does not exist, so the entry cannot reach a file; it must still count for the
    // rest of the run.
    recomp_moderation_set("a", "A", 1);
    EXPECT_EQ(recomp_moderation_level("a"), 1);
    EXPECT_EQ(recomp_moderation_save(), -1);
}

}  // namespace
