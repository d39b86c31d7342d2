// Shared piece of the debug-server tests: one request line dispatched the way the server does,
// and its reply read back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "debug_internal.h"
#include "debug_reply.h"

namespace debug_test {

// The reply to `req` without its line end ("" when none was written); a reply that does not
// end in one fails the test.
inline std::string command_reply(const std::string& req) {
    dbg_reply_begin();
    dbg_dispatch(req.c_str());
    dbg_reply_end(1);
    std::string reply(dbg_reply_text(), dbg_reply_len());
    if (!reply.empty()) {
        EXPECT_EQ(reply.back(), '\n') << reply;
        reply.pop_back();
    }
    return reply;
}

}  // namespace debug_test
