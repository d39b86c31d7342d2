// A client of the game program's debug server for the black-box tests: one request line per
// connection to 127.0.0.1, with the token the program wrote to its writable-state folder.
#pragma once

#include <filesystem>
#include <string>

namespace blackbox {

// A loopback port nobody is bound to right now, outside the kernel's ephemeral range so that
// parallel tests do not take it first (0 when none could be had).
int free_port();

// Sends `{"token":"<token>",<fields>}` to the server on `port`; the reply line, empty when the
// connection failed.
std::string debug_request(int port, const std::string& token, const std::string& fields);

// The token the program wrote to `state_dir`/debug_token (its first line; empty when absent).
std::string debug_token_in(const std::filesystem::path& state_dir);

// Sends one request once the server is up (its token file written and the port answering), for
// up to two minutes; the reply line, empty when it never answered.
std::string debug_request_when_up(const std::filesystem::path& state_dir, int port,
                                  const std::string& fields);

// Whether `file` holds `text` within `seconds` (read again every 50 ms): for the lines of a run
// still going, which ProgramCopy::run writes to the folder's .stdout.
bool wait_for_text(const std::filesystem::path& file, const std::string& text, int seconds);

}  // namespace blackbox
