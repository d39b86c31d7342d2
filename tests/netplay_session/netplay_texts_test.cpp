// Texts of a session's end and of a failed start, and the boot-mismatch deadline.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "psx_netplay.h"

namespace {

// An id without a message must give a null pointer, not an empty string, so the two outcomes stay
// distinguishable. The table marks such ids with a null text.
TEST(NetplayTexts, ExitReasons) {
    const struct {
        const char* id;
        const char* text;
    } cases[] = {
        {"netplay_boot_mismatch",
         "The match ended: the players' consoles started differently (different BIOS image or "
         "boot settings)."},
        {"netplay_peer_disconnect",
         "The match ended: the other player left or stopped responding."},
        {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
        {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
        {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
        {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
        {"netplay_escape", nullptr},
        {"netplay_boot", nullptr},
        {"", nullptr},
    };
    for (const auto& k : cases) {
        const char* got = netplay_exit_reason_text(k.id);
        // The null rows need a pointer comparison; the others compare characters, since equal
        // texts may sit at different addresses.
        if (k.text)
            EXPECT_STREQ(got, k.text) << k.id;
        else
            EXPECT_EQ(got, nullptr) << k.id;
    }
    // A null id is accepted as input and gives null, just like an id without a message.
    EXPECT_EQ(netplay_exit_reason_text(nullptr), nullptr);
}

// Runs the formatter on a local buffer and returns what it wrote. The size must lie between 1 and
// 192: a larger one would let the formatter write past the buffer, and with 0 nothing is written,
// so no terminator would stop the string constructor.
std::string failure(int code, int lib, const char* bind, const char* peer, int stage, int err,
                    const char* err_text, size_t size = 192) {
    char out[192];
    // The filler holds no zero byte, so the result ends in the right place only if the formatter
    // writes its own terminator.
    std::memset(out, 'q', sizeof out);
    netplay_start_failure_text(code, lib, bind, peer, stage, err, err_text, out, size);
    return std::string(out);
}

TEST(NetplayTexts, StartFailureMessages) {
    const std::string long_host(70, 'h');
    // Kept as a named string because the table stores only its c_str() pointer, which must stay
    // valid until the loop is done.
    const std::string long_host_bind = long_host + ":7777";
    // The rows fix the order of decisions: a missing library comes first, then the code, and for
    // code -3 the stage and the system error. At stage 1 the errors 98, 10013 and 49 each add
    // their own explanation, while 5 gets the bare sentence. The port is cut to five characters,
    // so 1234567 shows as 12345, but a 70-character host empties both host and port. Error text
    // holding a tab is dropped and the number stays.
    const struct {
        int code, lib;
        const char* bind;
        const char* peer;
        int stage, err;
        const char* err_text;
        const char* expect;
    } cases[] = {
        {-1, 0, "0.0.0.0:7777", "", -1, 0, "",
         "This build has no netplay: it was built without the netplay library."},
        {-3, 0, ":7777", "", 1, 98, "",  // no library wins over everything
         "This build has no netplay: it was built without the netplay library."},
        {-3, 1, ":7777", "", 1, 98, nullptr,
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 98). Another program or "
         "the operating system holds that port. Choose another port and start again."},
        {-3, 1, "192.168.100.200:1234567", "", 1, 10013, "",
         "Netplay could not open UDP port 12345 on 192.168.100.200 (system error 10013). The "
         "operating system does not allow this port. Choose another port and start again."},
        {-3, 1, "10.1.1.1:9000", "", 1, 49, "",
         "Netplay could not listen on 10.1.1.1 (system error 49). That address is not one of this "
         "computer's addresses. Check the listen address and start again."},
        {-3, 1, "10.1.1.1:9000", "", 1, 5, "Input/output error",
         "Netplay could not open UDP port 9000 on 10.1.1.1 (system error 5: Input/output error)."},
        {-3, 1, "10.1.1.1:9000", "", 1, 5, "bad\ttext",
         "Netplay could not open UDP port 9000 on 10.1.1.1 (system error 5)."},
        {-3, 1, "nocolon", "", 1, 5, "",  // no colon: empty host and port
         "Netplay could not open UDP port  on  (system error 5)."},
        {-3, 1, long_host_bind.c_str(), "", 1, 5, "",
         "Netplay could not open UDP port  on  (system error 5)."},
        {-3, 1, "what", "", 2, 0, "",
         "Netplay could not start: \"what\" is not an address and a port to listen on."},
        {-3, 1, "0.0.0.0:7777", "", 3, 24, "Too many open files",
         "Netplay could not open a network socket (system error 24: Too many open files)."},
        {-3, 1, "0.0.0.0:7777", nullptr, 4, 0, "",
         "Netplay could not start: the other player's address \"\" could not be used."},
        {-3, 1, nullptr, "p", 9, 0, "", "Netplay could not start its connection on ."},
        {-4, 1, "0.0.0.0:7777", "", -1, 0, "", "Netplay could not start the online connection."},
        {-7, 1, "0.0.0.0:7777", "", -1, 0, "", "Netplay could not start (code -7)."},
    };
    for (const auto& k : cases) {
        // The left side is a std::string, so this compares contents, not pointers.
        EXPECT_EQ(failure(k.code, k.lib, k.bind, k.peer, k.stage, k.err, k.err_text), k.expect)
            << k.code << " stage " << k.stage << " err " << k.err;
    }

    // An over-long system error text is left out of the detail.
    std::string long_err(81, 'e');
    // At 81 characters the text is dropped whole rather than shortened; only the number remains.
    EXPECT_EQ(failure(-3, 1, "0.0.0.0:1", "", 3, 1, long_err.c_str()),
              "Netplay could not open a network socket (system error 1).");
    // Cut to the size; nothing at all without a buffer or with size 0.
    EXPECT_EQ(failure(-1, 0, "", "", -1, 0, "", 10), "This buil");
    // This case needs its own buffer with known contents, because the helper reads its buffer back
    // as a string.
    char untouched[4] = "abc";
    netplay_start_failure_text(-1, 0, "", "", -1, 0, "", untouched, 0);
    EXPECT_STREQ(untouched, "abc");
    // There is nothing to compare here: the call passes if it returns without writing through the
    // null pointer.
    netplay_start_failure_text(-1, 0, "", "", -1, 0, "", nullptr, 16);
}

// A start tick of 0 means that no mismatch was seen, so the first row stays 0 although 5000 ms
// exceed the grace. The elapsed time is an unsigned difference and survives the wrap: 3000 -
// 0xFFFFFF00 is 3256, which is at least 3000.
TEST(NetplayTexts, BootMismatchDeadline) {
    const struct {
        uint32_t since, now, grace;
        int final;
    } cases[] = {
        {0, 5000, 3000, 0},     // no mismatch
        {1000, 4000, 3000, 1},  // exactly the grace
        {1000, 3999, 3000, 0},
        {0xFFFFFF00u, 3000, 3000, 1},  // the millisecond tick wrapped
    };
    for (const auto& k : cases) {
        EXPECT_EQ(netplay_boot_mismatch_final(k.since, k.now, k.grace), k.final)
            << k.since << " " << k.now;
    }
}

}  // namespace
