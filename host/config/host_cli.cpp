// Command-line parser of the game program: a table of options, path values joined over blanks
// (the longest run of words that names something on disk), PSX_HEADLESS and the 32-bit
// environment number reader. An unknown option, an option without its value or a value the
// option does not know is an error that start-up reports, never a word silently dropped or taken
// as a path.
#include "host_cli.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "host_settings.h"

namespace {

namespace fs = std::filesystem;

// The bind and peer endpoints live in 64-byte fields of the netplay configuration.
constexpr size_t k_endpoint_max_chars = 63;

enum class OptionValue { none, path, word };

struct CliState {
  HostCommandLine& out;
  PsxNetplayConfig& netplay;
};

using OptionApply = void (*)(CliState&, const char* value);

struct CliOption {
  const char* name;
  OptionValue value;
  OptionApply apply;
};

// A number option's word must be a whole decimal number in range: "x" or "2y" would otherwise
// read as 0 or 2 and join a session on a seat the player never asked for.
bool decimal_in(CliState& s, const char* option, const char* word, long long lo, long long hi,
                long long& out) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(word, &end, 10);
  if (end != word && *end == '\0' && errno == 0 && v >= lo && v <= hi) {
    out = v;
    return true;
  }
  if (s.out.error.empty())
    s.out.error = std::string("option ") + option + " takes a whole number from " +
                  std::to_string(lo) + " to " + std::to_string(hi) + ", not '" + word + "'";
  return false;
}

template <int32_t PsxNetplayConfig::*Field>
void net_int(CliState& s, const char* option, const char* word) {
  long long v = 0;
  s.netplay.enabled = 1;
  if (decimal_in(s, option, word, INT32_MIN, INT32_MAX, v))
    s.netplay.*Field = static_cast<int32_t>(v);
}

// Copies an endpoint text into its fixed field. A longer word keeps its first 63 characters and
// says so, since a silently shortened address would bind or connect somewhere unintended.
void set_endpoint(char (&field)[64], const char* option, const char* word) {
  static_assert(sizeof field == k_endpoint_max_chars + 1);
  const size_t len = std::strlen(word);
  if (len > k_endpoint_max_chars) {
    std::fprintf(stderr, "zandrel: %s value longer than %zu characters cut to its first %zu: %s\n",
                 option, k_endpoint_max_chars, k_endpoint_max_chars, word);
  }
  const size_t n = len > k_endpoint_max_chars ? k_endpoint_max_chars : len;
  std::memcpy(field, word, n);
  field[n] = '\0';
}

struct RendererName {
  const char* name;
  int request;
};
constexpr std::array<RendererName, 3> k_renderer_names = {{
    {"software", 0},
    {"opengl", 1},
    {"vulkan", 2},
}};

const std::array<CliOption, 21> k_cli_options = {{
    {"--help", OptionValue::none, [](CliState& s, const char*) { s.out.help = true; }},
    {"-h", OptionValue::none, [](CliState& s, const char*) { s.out.help = true; }},
    // Answered before the command line is read (the setup self-check); accepted here.
    {"--setup-selfcheck", OptionValue::none, [](CliState&, const char*) {}},
    {"--bios", OptionValue::path,
     [](CliState& s, const char* v) {
       s.out.bios_path = v;
       s.out.bios_chosen = true;
     }},
    {"--game", OptionValue::path, [](CliState& s, const char* v) { s.out.game_config_path = v; }},
    {"--disc", OptionValue::path, [](CliState& s, const char* v) { s.out.disc_path = v; }},
    {"--memcard-dir", OptionValue::path, [](CliState& s, const char* v) { s.out.memcard_dir = v; }},
    {"--debug-port", OptionValue::word, [](CliState& s, const char* v) { s.out.debug_port = v; }},
    {"--renderer", OptionValue::word,
     [](CliState& s, const char* v) {
       for (const RendererName& r : k_renderer_names) {
         if (std::strcmp(v, r.name) == 0) {
           s.out.renderer_request = r.request;
           return;
         }
       }
       // A value the option does not know stops start-up like an unknown option.
       if (s.out.error.empty())
         s.out.error =
             std::string("option --renderer takes software, opengl or vulkan, not '") + v + "'";
     }},
    {"--window-title", OptionValue::word,
     [](CliState& s, const char* v) { s.out.window_title = v; }},
    {"--netplay-query", OptionValue::word,
     [](CliState& s, const char*) { s.out.force_launcher = true; }},
    {"--launcher", OptionValue::none,
     [](CliState& s, const char*) { s.out.force_launcher = true; }},
    {"--no-launcher", OptionValue::none,
     [](CliState& s, const char*) { s.out.no_launcher = true; }},
    {"--headless", OptionValue::none,
     [](CliState& s, const char*) {
       host_settings().headless = 1;
       s.out.no_launcher = true;
     }},
    {"--netplay", OptionValue::none, [](CliState& s, const char*) { s.netplay.enabled = 1; }},
    {"--net-slot", OptionValue::word,
     [](CliState& s, const char* v) { net_int<&PsxNetplayConfig::slot>(s, "--net-slot", v); }},
    {"--net-input-player", OptionValue::word,
     [](CliState& s, const char* v) {
       net_int<&PsxNetplayConfig::input_player>(s, "--net-input-player", v);
     }},
    {"--net-bind", OptionValue::word,
     [](CliState& s, const char* v) {
       s.netplay.enabled = 1;
       set_endpoint(s.netplay.bind, "--net-bind", v);
     }},
    {"--net-peer", OptionValue::word,
     [](CliState& s, const char* v) {
       s.netplay.enabled = 1;
       set_endpoint(s.netplay.peer, "--net-peer", v);
     }},
    {"--net-delay", OptionValue::word,
     [](CliState& s, const char* v) { net_int<&PsxNetplayConfig::delay>(s, "--net-delay", v); }},
    {"--net-session-id", OptionValue::word,
     [](CliState& s, const char* v) {
       long long id = 0;
       s.netplay.enabled = 1;
       if (decimal_in(s, "--net-session-id", v, 0, UINT32_MAX, id))
         s.netplay.session_id = static_cast<uint32_t>(id);
     }},
}};

const CliOption* find_option(const char* word) {
  for (const CliOption& o : k_cli_options) {
    if (std::strcmp(word, o.name) == 0) return &o;
  }
  return nullptr;
}

// Any file type counts; a query that fails (no permission, name too long) counts as absent.
bool names_something(const std::string& candidate) {
  std::error_code ec;
  return fs::exists(fs::status(candidate, ec));
}

bool starts_with_double_dash(const char* word) { return word[0] == '-' && word[1] == '-'; }

}  // namespace

const char* host_read_path_value(int argc, char** argv, int& i,
                                 std::vector<std::string>& arg_store) {
  const int start = i + 1;
  if (start >= argc || argv[start] == nullptr) return nullptr;
  std::string candidate;
  int match = -1;
  std::string matched;
  for (int j = start; j < argc; ++j) {
    if (!candidate.empty()) candidate += ' ';
    candidate += argv[j];
    if (names_something(candidate)) {
      match = j;
      matched = candidate;
    }
    // A following option ends the value; the first value word is taken whatever it looks like.
    if (j + 1 < argc && starts_with_double_dash(argv[j + 1])) break;
  }
  if (match < 0) {
    match = start;
    matched = argv[start];
  }
  i = match;
  arg_store.push_back(std::move(matched));
  return arg_store.back().c_str();
}

void host_parse_command_line(int argc, char** argv, std::vector<std::string>& arg_store,
                             HostCommandLine& out, PsxNetplayConfig& netplay) {
  // At most one stored value per word: reserving now means no later push_back moves (and so
  // invalidates) a text already handed out.
  const size_t room = argc > 0 ? static_cast<size_t>(argc) : 0;
  if (arg_store.capacity() - arg_store.size() < room) arg_store.reserve(arg_store.size() + room);
  CliState state{out, netplay};
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    const CliOption* option = find_option(word);
    if (option != nullptr && option->value != OptionValue::none && i + 1 >= argc) {
      if (out.error.empty()) out.error = std::string("option ") + word + " needs a value";
      continue;
    }
    if (option != nullptr) {
      const char* value = nullptr;
      if (option->value == OptionValue::path) {
        value = host_read_path_value(argc, argv, i, arg_store);
      } else if (option->value == OptionValue::word) {
        value = argv[++i];
      }
      option->apply(state, value);
      continue;
    }
    if (word[0] == '-') {
      if (out.error.empty()) out.error = std::string("unknown option ") + word;
      continue;
    }
    if (!out.bios_chosen) {
      out.bios_path = word;
      out.bios_chosen = true;
      continue;
    }
    std::fprintf(stderr,
                 "zandrel: ignoring unexpected positional argument after BIOS selection: %s\n",
                 word);
  }
}

const char* host_usage_text() {
  return "Usage: Ferrowrath_Recompiled [options] [BIOS file]\n"
         "\n"
         "  --bios <file>            BIOS image to boot (also the first bare argument)\n"
         "  --game <game.toml>       game configuration (default: game.toml beside the program\n"
         "                           or in a folder above it)\n"
         "  --disc <image>           disc image: .cue, .chd, .bin, .img, .iso\n"
         "  --memcard-dir <folder>   folder for memory cards and other writable state\n"
         "  --renderer <name>        software, opengl or vulkan\n"
         "  --window-title <text>    window title\n"
         "  --headless               run without a window (also PSX_HEADLESS=1)\n"
         "  --launcher, --no-launcher\n"
         "                           show or skip the launcher\n"
         "  --netplay, --net-slot <n>, --net-input-player <n>, --net-delay <n>,\n"
         "  --net-session-id <n>, --net-bind <addr>, --net-peer <addr>\n"
         "                           netplay session (this build has no transport)\n"
         "  --netplay-query <word>   open the launcher\n"
         "  --debug-port <n>         start the loopback debug server on port n (0: 4370)\n"
         "  --setup-selfcheck        print the setup self-check report and end\n"
         "  -h, --help               print this text and end\n"
         "\n"
         "Path values may contain blanks without quoting. Exit code 0 after a normal end, 1 after\n"
         "a start-up failure or a fatal stop (the reason is printed and kept in\n"
         "psx_last_run_report.json).\n";
}

void host_apply_headless_env(HostCommandLine& out) {
  const char* v = std::getenv("PSX_HEADLESS");
  if (v == nullptr || v[0] == '\0' || v[0] == '0') return;
  host_settings().headless = 1;
  out.no_launcher = true;
}

uint32_t host_env_u32(const char* name, uint32_t def) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] == '\0') return def;
  return static_cast<uint32_t>(std::strtoul(v, nullptr, 0) & 0xFFFFFFFFul);
}
