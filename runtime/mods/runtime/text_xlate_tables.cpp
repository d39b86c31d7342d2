// Translation tables: the TOML files of the translations folder read into the text table, the
// label, in-place message, separator and VRAM patch lists, for the active language; the text
// hash, hex decoding and the UTF-8 to Shift-JIS encoder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "psx_dispatch_hook_gate.h"
#include "text_xlate.h"
#include "text_xlate_internal.h"
#include "toml_read.h"
#include "psx_env.h"

namespace fs = std::filesystem;

namespace ZandrelV4::xlate {

// Also the off switch: when it is empty, "jp" or "off", the loader still reads text entries but
// arms nothing.
std::string g_lang = "en";
// Filled by text_xlate_init alone. While it is empty, load_tables_locked leaves all the lists
// empty and applying off.
static std::string g_dir;
std::mutex g_mtx;
std::atomic<bool> g_capture_on{false};
std::atomic<bool> g_apply_armed{false};
std::unordered_map<uint64_t, TableEntry> g_table;
std::vector<GlyphLabel> g_glyph_labels;
std::vector<VramPatch> g_vram_patches;
std::vector<MsgInplace> g_msg_inplace;
std::vector<NulSep> g_msg_seps;
std::atomic<int32_t> g_glyph_pending{0};
std::atomic<int32_t> g_msg_inplace_pending{0};
std::atomic<int32_t> g_msg_sep_pending{0};
std::atomic<int32_t> g_vram_patch_n{0};
// Keyed by the same text_hash as g_table, so a reload can refresh xl by looking each key up there.
// The records themselves survive reloads.
std::unordered_map<uint64_t, CapRec> g_inv;

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Looks at the first character alone: "1" and "10" count as on, while an unset, empty or "true"
// variable counts as off.
bool env_first_is_one(const char* name) {
  const char* v = psx_env(name);
  return v && v[0] == '1';
}

// Null covers both a missing key and a row that is not a table. The pointer leads into the parsed
// value, so it must not outlive it.
const toml::value* find(const toml::value& row, const std::string& key) {
  if (!row.is_table()) return nullptr;
  const auto& table = row.as_table();
  const auto it = table.find(key);
  return it == table.end() ? nullptr : &it->second;
}

// A value of the wrong type gives the fallback, just as a missing key does.
std::string string_or(const toml::value& row, const std::string& key, const std::string& fallback) {
  const toml::value* v = find(row, key);
  return v && v->is_string() ? std::string(v->as_string()) : fallback;
}

int64_t integer_or(const toml::value& row, const std::string& key, int64_t fallback) {
  const toml::value* v = find(row, key);
  return v && v->is_integer() ? v->as_integer() : fallback;
}

// The text for the language: its own key when present, else `en` (suffix "_hex" for pixels).
std::string language_text(const toml::value& row, const std::string& suffix) {
  // Presence decides, not content. For the language "fr", a row with an empty fr text and an en
  // text gives "", and the row is then skipped instead of being shown in English.
  if (find(row, g_lang + suffix)) return string_or(row, g_lang + suffix, "");
  return string_or(row, "en" + suffix, "");
}

// Null when the file has no such array, so a file may hold just some of the lists.
const std::vector<toml::value>* rows(const toml::value& file, const char* name) {
  const toml::value* v = find(file, name);
  return v && v->is_array() ? &v->as_array() : nullptr;
}

// The first line of an error text (the TOML library's messages go on with source excerpts).
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// For the closing log line only. entries counts rows, so a source text given twice counts as two
// though g_table keeps one.
struct Counts {
  size_t entries = 0, labels = 0, patches = 0, files = 0;
};

// The rows of one file, kept apart until the whole file has been read.
struct FileRows {
  // A list and not a map, so that the rows keep their file order and take_rows can let the last
  // duplicate win.
  std::vector<std::pair<uint64_t, TableEntry>> entries;
  std::vector<MsgInplace> messages;
  std::vector<GlyphLabel> labels;
  std::vector<VramPatch> patches;
  std::vector<NulSep> separators;
};

// One file's rows; a row that is not a table throws, and the caller then drops the whole file.
FileRows read_file_rows(const toml::value& file, bool no_apply) {
  FileRows out;
  if (const auto* list = rows(file, "entry")) {
    for (const toml::value& row : *list) {
      if (!row.is_table()) throw std::runtime_error("an entry row is not a table");
      if (!find(row, "src_hex")) continue;
      const std::vector<uint8_t> src = hex_to_bytes(string_or(row, "src_hex", ""));
      // hex_to_bytes also returns nothing for a bad digit, so a mistyped src_hex drops this row
      // but not the file.
      if (src.empty()) continue;
      const std::string text = language_text(row, "");
      if (text.empty()) continue;
      const std::string term_text = string_or(row, "term", "nul");
      // An unknown word means 1, the same as the default "nul". Only the all-lower and all-upper
      // spellings of ffff are recognised.
      const int32_t term = (term_text == "ffff" || term_text == "FFFF") ? 2
                           : term_text == "none"                        ? 0
                                                                        : 1;
      const uint32_t ram_addr = static_cast<uint32_t>(integer_or(row, "ram_addr", 0));
      // A row with ram_addr lands in both lists: once as a message at a fixed address, once as an
      // entry found by the hash of its source bytes.
      if (ram_addr != 0) out.messages.push_back({ram_addr, src, text, term, false});
      out.entries.push_back({text_hash(src.data(), src.size()), {text, term}});
    }
  }
  // Entries and messages are read before this return even when nothing may be applied: the hashes
  // in g_table are still needed to mark captured records as translated.
  if (no_apply) return out;
  if (const auto* list = rows(file, "glyph_label")) {
    for (const toml::value& row : *list) {
      if (!row.is_table()) throw std::runtime_error("a glyph_label row is not a table");
      if (!find(row, "addr") || !find(row, "src_hex")) continue;
      const std::vector<uint8_t> src = hex_to_bytes(string_or(row, "src_hex", ""));
      if (src.empty()) continue;
      const std::string text = language_text(row, "");
      if (text.empty()) continue;
      const uint32_t addr = static_cast<uint32_t>(integer_or(row, "addr", 0));
      const uint32_t width = static_cast<uint32_t>(integer_or(row, "width", 0));
      // The width must cover at least the source bytes: a 10-byte source with width 8 is dropped.
      if (addr == 0 || width == 0 || width < src.size()) continue;
      out.labels.push_back({addr, width, src, text, false});
    }
  }
  if (const auto* list = rows(file, "vram_patch")) {
    for (const toml::value& row : *list) {
      if (!row.is_table()) throw std::runtime_error("a vram_patch row is not a table");
      if (!find(row, "src_hex")) continue;
      VramPatch p;
      // The defaults for missing keys are chosen to fail the range check below, so a patch without
      // its full rectangle is skipped.
      p.x = static_cast<int32_t>(integer_or(row, "x", -1));
      p.y = static_cast<int32_t>(integer_or(row, "y", -1));
      p.w = static_cast<int32_t>(integer_or(row, "w", 0));
      p.h = static_cast<int32_t>(integer_or(row, "h", 0));
      // Summed wide: a hand-written x near the int32 limit must not wrap into range.
      if (p.x < 0 || p.y < 0 || p.w < 1 || p.h < 1 || int64_t{p.x} + p.w > 1024 ||
          int64_t{p.y} + p.h > 512)
        continue;
      p.expect = hex_to_halfwords(string_or(row, "src_hex", ""));
      p.pixels = hex_to_halfwords(language_text(row, "_hex"));
      const size_t n = static_cast<size_t>(p.w) * static_cast<size_t>(p.h);
      // Both strings must fill the rectangle exactly: a 16 by 8 patch needs 128 halfwords, which
      // is 512 hex digits each. Bad hex gives size 0 and fails here too.
      if (p.expect.size() != n || p.pixels.size() != n) continue;
      out.patches.push_back(std::move(p));
    }
  }
  if (const auto* list = rows(file, "msg_sep")) {
    for (const toml::value& row : *list) {
      if (!row.is_table()) throw std::runtime_error("a msg_sep row is not a table");
      const uint32_t addr = static_cast<uint32_t>(integer_or(row, "addr", 0));
      if (addr != 0) out.separators.push_back({addr, false});
    }
  }
  return out;
}

// Call with g_mtx held, and only once the whole file has been read, since nothing here can be
// undone.
void take_rows(FileRows& file, Counts& counts) {
  // Assignment lets a later row replace an earlier one with the same hash. Across files the later
  // file read wins, and directory order is unspecified.
  for (auto& [hash, entry] : file.entries) g_table[hash] = std::move(entry);
  // The loops move the contents of the elements, not the lists, so these sizes hold before and
  // after.
  counts.entries += file.entries.size();
  counts.labels += file.labels.size();
  counts.patches += file.patches.size();
  for (auto& m : file.messages) g_msg_inplace.push_back(std::move(m));
  for (auto& l : file.labels) g_glyph_labels.push_back(std::move(l));
  for (auto& p : file.patches) g_vram_patches.push_back(std::move(p));
  for (auto& n : file.separators) g_msg_seps.push_back(n);
}

}  // namespace

// Xor first, then multiply, so the order of the bytes matters. Captured records are matched
// against g_table by this value, so changing the seed or the steps means changing every user of
// the keys together.
uint64_t text_hash(const uint8_t* bytes, size_t length) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (size_t i = 0; i < length; ++i) {
    h ^= bytes[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

std::vector<uint8_t> hex_to_bytes(const std::string& text) {
  std::vector<uint8_t> out;
  if (text.size() < 2) return out;
  // Strict pairs with no separators: "8260" gives 82 60, "82 60" gives nothing because of the
  // space, and an odd last digit is ignored.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = hex_digit(text[i]);
    const int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::vector<uint16_t> hex_to_halfwords(const std::string& text) {
  const std::vector<uint8_t> bytes = hex_to_bytes(text);
  if (bytes.empty() || bytes.size() % 2) return {};
  std::vector<uint16_t> out(bytes.size() / 2);
  // Low byte first, as halfwords lie in guest memory: "1F7C" becomes 0x7C1F.
  for (size_t k = 0; k < out.size(); ++k)
    out[k] = static_cast<uint16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8);
  return out;
}

// i must be below text.size(). Every path advances i by at least one, which is what ends the loop
// in sj_transcode.
uint32_t utf8_next(const std::string& text, size_t& i) {
  const uint8_t b0 = static_cast<uint8_t>(text[i]);
  const size_t left = text.size() - i;
  if (b0 < 0x80) {
    i += 1;
    return b0;
  }
  if (b0 >= 0xC0 && b0 <= 0xDF && left >= 2) {
    // Continuation bytes are masked but not checked. C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    const uint32_t cp = (b0 & 0x1Fu) << 6 | (static_cast<uint8_t>(text[i + 1]) & 0x3Fu);
    i += 2;
    return cp;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && left >= 3) {
    const uint32_t cp = (b0 & 0x0Fu) << 12 | (static_cast<uint8_t>(text[i + 1]) & 0x3Fu) << 6 |
                        (static_cast<uint8_t>(text[i + 2]) & 0x3Fu);
    i += 3;
    return cp;
  }
  // Stray continuation bytes, cut-off sequences and four-byte forms end here one byte at a time,
  // so a four-byte character becomes four spaces.
  i += 1;
  return 0x3000;  // maps to the full-width space
}

uint16_t sj_fullwidth(uint32_t cp) {
  // Full-width forms fold to ASCII first, so U+FF21 and 'A' share one path: 0xFF21 - 0xFEE0 =
  // 0x41.
  if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
  // 'A' is 0x41 and 0x41 + 0x1F = 0x60, giving 0x8260. Lower case needs one more, 0x61 + 0x20 =
  // 0x81, giving 0x8281.
  if (cp >= 'A' && cp <= 'Z') return static_cast<uint16_t>(0x8200 | (cp + 0x1F));
  if (cp >= 'a' && cp <= 'z') return static_cast<uint16_t>(0x8200 | (cp + 0x20));
  if (cp >= '0' && cp <= '9') return static_cast<uint16_t>(0x8200 | (cp + 0x1F));
  switch (cp) {
    case 0x21: return 0x8149;
    case 0x22: return 0x8168;
    case 0x24: return 0x8190;
    case 0x25: return 0x8193;
    case 0x26: return 0x8195;
    case 0x27: return 0x8166;
    case 0x28: return 0x8169;
    case 0x29: return 0x816A;
    case 0x2A: return 0x8196;
    case 0x2B: return 0x817B;
    case 0x2C: return 0x8143;
    case 0x2D: return 0x817C;
    case 0x2E: return 0x8144;
    case 0x2F: return 0x815E;
    case 0x3A: return 0x8146;
    case 0x3B: return 0x8147;
    case 0x3C: return 0x8183;
    case 0x3D: return 0x8181;
    case 0x3E: return 0x8184;
    case 0x3F: return 0x8148;
    case 0x40: return 0x8197;
    case 0x5B: return 0x816D;
    case 0x5D: return 0x816E;
    case 0x5F: return 0x8151;
    // Whatever has no case above becomes a full-width space, including '#', accented letters, kana
    // and kanji.
    default: return 0x8140;
  }
}

void sj_transcode(const std::string& utf8, std::vector<uint8_t>& out) {
  // Read once, on the first call; later changes of the variable have no effect.
  static const bool le = env_first_is_one("PSX_XLATE_LE");
  for (size_t i = 0; i < utf8.size();) {
    const uint32_t cp = utf8_next(utf8, i);
    // Line feed, form feed and carriage return stay single bytes, so the output is not always two
    // bytes per character: "A" and a line feed give 82 60 0A. No terminator is added.
    if (cp == 10 || cp == 12 || cp == 13) {
      out.push_back(static_cast<uint8_t>(cp));
      continue;
    }
    const uint16_t code = sj_fullwidth(cp);
    const uint8_t lead = static_cast<uint8_t>(code >> 8), trail = static_cast<uint8_t>(code);
    out.push_back(le ? trail : lead);
    out.push_back(le ? lead : trail);
  }
}

// Nothing to capture and nothing to apply: the dispatch path skips the hook.
static void sync_dispatch_gate() {
  psx_dispatch_hook_set_idle(PSX_DISPATCH_HOOK_TRANSLATION, !g_capture_on && !g_apply_armed);
}

// The caller holds g_mtx, which is not recursive, so this must not lock it again. Safe to repeat:
// each call rebuilds the lists from the folder, with their patched and done flags cleared.
void load_tables_locked() {
  g_table.clear();
  g_glyph_labels.clear();
  g_vram_patches.clear();
  g_msg_inplace.clear();
  g_msg_seps.clear();
  // Zeroed before the lists are refilled, because hooks read these counters without the mutex: at
  // zero, text_xlate_vram_upload returns without waiting for the load.
  g_glyph_pending = g_msg_inplace_pending = g_msg_sep_pending = g_vram_patch_n = 0;
  for (auto& [hash, rec] : g_inv) rec.xl = false;
  std::error_code ec;
  if (g_dir.empty() || !fs::exists(g_dir, ec)) {
    g_apply_armed = false;
    sync_dispatch_gate();
    return;
  }
  const bool no_apply = g_lang.empty() || g_lang == "jp" || g_lang == "off";
  Counts counts;
  // With ec given, a folder that cannot be opened yields no entries instead of throwing.
  // Subfolders are not searched, and the extension must be lower case.
  for (const fs::directory_entry& e : fs::directory_iterator(g_dir, ec)) {
    std::error_code type_ec;
    if (!e.is_regular_file(type_ec) || e.path().extension() != ".toml") continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string text =
        in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
    if (!in || in.bad()) {
      std::fprintf(stderr, "[xlate] skipped %s: cannot read the file\n", e.path().string().c_str());
      continue;
    }
    // A file that cannot be read whole is skipped whole, with a message: a table written by hand
    // is either in force or visibly not, never half applied.
    try {
      const toml::value file = parse_toml_text(text, e.path().string());
      // Throws before take_rows touches any shared list, which is what keeps a bad file from being
      // half applied.
      FileRows file_rows = read_file_rows(file, no_apply);
      ++counts.files;
      take_rows(file_rows, counts);
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "[xlate] skipped %s: %s\n", e.path().string().c_str(),
                   first_line(ex.what()).c_str());
    }
  }
  // Published only now that the lists are complete.
  g_glyph_pending = static_cast<int32_t>(g_glyph_labels.size());
  g_msg_inplace_pending = static_cast<int32_t>(g_msg_inplace.size());
  g_msg_sep_pending = static_cast<int32_t>(g_msg_seps.size());
  g_vram_patch_n = static_cast<int32_t>(g_vram_patches.size());
  g_apply_armed =
      !no_apply && (!g_table.empty() || !g_glyph_labels.empty() || !g_vram_patches.empty() ||
                    !g_msg_inplace.empty() || !g_msg_seps.empty());
  // Captured records may be older than this load, so their flags are worked out again against the
  // new table.
  for (auto& [hash, rec] : g_inv) rec.xl = g_table.count(hash) != 0;
  // Must follow the change of g_apply_armed, on which the gate depends.
  sync_dispatch_gate();
  std::fprintf(stderr,
               "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace "
               "from %zu file(s) in %s (lang=%s apply=%s)\n",
               counts.entries, counts.labels, counts.patches, g_msg_inplace.size(), counts.files,
               g_dir.c_str(), g_lang.c_str(), g_apply_armed ? "on" : "off");
}

}  // namespace ZandrelV4::xlate

using namespace ZandrelV4::xlate;

// PSX_LANG beats the argument; when both are null or empty the current language stays. Always
// returns 0, even if no table was loaded.
extern "C" int text_xlate_init(const char* folder, const char* language) {
  const char* env_lang = psx_env("PSX_LANG");
  std::lock_guard<std::mutex> lock(g_mtx);
  if (env_lang && *env_lang)
    g_lang = env_lang;
  else if (language && *language)
    g_lang = language;
  if (folder && *folder) g_dir = (fs::path(folder) / "translations").string();
  if (const char* cap = psx_env("PSX_XLATE_CAPTURE")) {
    // Set before load_tables_locked, whose last steps pass the switch on to the dispatch gate.
    // Values starting with neither 1 nor 0 leave it as it was.
    if (cap[0] == '1') g_capture_on = true;
    if (cap[0] == '0') g_capture_on = false;
  }
  load_tables_locked();
  return 0;
}

// Unlike in text_xlate_init, a null or empty language is taken as given and turns applying off. A
// set PSX_LANG still wins.
extern "C" void text_xlate_set_language(const char* language) {
  const char* env_lang = psx_env("PSX_LANG");
  const std::string lang = env_lang && *env_lang ? env_lang : language ? language : "";
  std::lock_guard<std::mutex> lock(g_mtx);
  // An unchanged language skips the reload, so edited files are not picked up this way.
  if (lang == g_lang) return;
  g_lang = lang;
  load_tables_locked();
}
