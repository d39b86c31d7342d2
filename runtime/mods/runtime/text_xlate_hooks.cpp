// Text capture and replacement while the game runs: pointer arguments of every dispatched
// function that name a Shift-JIS text with a translation are redirected to a translated copy on
// the guest stack; labels, messages and separators named by address are rewritten in place;
// VRAM patches land after uploads; the debug server reads statistics and the capture dump.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu_state.h"
#include "gpu_backend.h"
#include "psx_dirty_ram.h"
#include "psx_memory.h"
#include "text_xlate.h"
#include "text_xlate_internal.h"
#include "psx_env.h"

namespace ZandrelV4::xlate {

namespace {

// Works from the dispatch hook: it reads the text behind each argument register, hashes its bytes,
// records it in g_inv when capturing and looks it up in g_table when applying. A match is encoded
// into a slot below the stack pointer and the register is changed to point there, leaving the
// original text alone. On every 512th counted call the hook also runs the in-place passes that
// still have pending entries. g_mtx guards the tables and the capture list; the passes take it
// themselves, while functions ending in _locked expect the caller to hold it.
constexpr uint32_t kScratchBelowSp = 2304;
// Room of one scratch copy: up to 512 bytes and a two-byte terminator, kept 8-aligned.
constexpr uint32_t kScratchSlot = 520;
// Limit on distinct texts in g_inv; once it is reached new texts are dropped, but known ones are
// still counted.
constexpr size_t kMaxCaptured = 60000;

std::atomic<uint64_t> g_calls{0};
// Also read by the dispatch loop to learn whether replace_register made a copy.
std::atomic<uint64_t> g_hits{0};
// Start addresses of the last 32 copies, 0 for an unused place. They let the hook recognise its
// own output when the game passes it on to another function.
uint32_t g_scratch_ring[32] = {};
std::atomic<uint32_t> g_scratch_pos{0};

// Tests bits 23 to 28 only, so the first 8 MiB of every 512 MiB segment pass: 0x00010000,
// 0x80010000 and 0xA0010000 do, the scratchpad at 0x1F800000 does not. Address 0 passes too.
bool usable(uint32_t a) { return (a & 0x1F800000u) == 0; }
uint8_t* at(uint8_t* ram, uint32_t a) { return ram + ((a & 0x1FFFFFFFu) & g_psx_ram_mask); }
// 0xFF is no lead byte, so an FF FF terminator cannot be taken for the start of a character.
bool lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

void write_bytes(uint8_t* ram, uint32_t addr, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (usable(addr + static_cast<uint32_t>(i)))
      *at(ram, addr + static_cast<uint32_t>(i)) = bytes[i];
}

// An empty pattern never matches. Testing the two ends is enough, because the windows that usable
// accepts lie 512 MiB apart and no text spans that gap.
bool ram_equals(uint8_t* ram, uint32_t addr, const std::vector<uint8_t>& bytes) {
  if (bytes.empty() || !usable(addr) || !usable(addr + static_cast<uint32_t>(bytes.size()) - 1))
    return false;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (*at(ram, addr + static_cast<uint32_t>(i)) != bytes[i]) return false;
  return true;
}

// The passes call this after write_bytes, so the host pointer handed on already shows the new
// bytes.
void bless(uint8_t* ram, uint32_t addr, uint32_t length) {
  dirty_ram_text_bless(addr & 0x1FFFFFFFu, at(ram, addr), length);
}

// Labels and in-place messages: the character map, low byte first; `message` keeps line feeds
// and page/colour controls as the game's message codes.
std::vector<uint8_t> label_encode(const std::string& text, bool message, size_t limit) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size();) {
    const uint32_t cp = utf8_next(text, i);
    uint8_t pair[2];
    if (message && cp == 10) {
      pair[0] = 0xFE, pair[1] = 0xFF;
    } else if (message && cp == 12) {
      pair[0] = 0x30, pair[1] = 0xFC;
    } else if (message && cp == 13) {
      pair[0] = 0x10, pair[1] = 0xFC;
    } else {
      // Control characters still left here become the ideographic space. Codes are stored low byte
      // first, so the Shift-JIS space 0x8140 lies in RAM as 40 81, the pair the passes pad with.
      const uint16_t code = sj_fullwidth(cp < 0x20 ? 0x3000 : cp);
      pair[0] = static_cast<uint8_t>(code), pair[1] = static_cast<uint8_t>(code >> 8);
    }
    // Stops on a pair boundary, so a limit never leaves half a character.
    if (out.size() + 2 > limit) break;
    out.insert(out.end(), pair, pair + 2);
  }
  return out;
}

// A label is rewritten once its original bytes are found at its address; until then it counts as
// pending and is tried again. When the count reaches 0 the hook stops calling the pass.
void glyph_pass(uint8_t* ram) {
  std::lock_guard<std::mutex> lock(g_mtx);
  int32_t pending = 0;
  for (GlyphLabel& l : g_glyph_labels) {
    if (l.patched || l.text.empty() || l.width == 0) continue;
    if (l.width < l.src.size() || !ram_equals(ram, l.addr, l.src) ||
        !usable(l.addr + l.width - 1)) {
      ++pending;
      continue;
    }
    // An odd width loses its last byte: 9 gives 8, room for four characters. A shorter text is
    // padded with spaces so that nothing of the old label stays visible in that room.
    const size_t even = l.width & ~1u;
    std::vector<uint8_t> out = label_encode(l.text, false, even);
    if (out.empty()) {
      ++pending;
      continue;
    }
    while (out.size() + 2 <= even) out.insert(out.end(), {0x40, 0x81});
    write_bytes(ram, l.addr, out.data(), out.size());
    bless(ram, l.addr, static_cast<uint32_t>(out.size()));
    l.patched = true;
  }
  g_glyph_pending = pending;
}

void message_pass(uint8_t* ram) {
  std::lock_guard<std::mutex> lock(g_mtx);
  int32_t pending = 0;
  for (MsgInplace& m : g_msg_inplace) {
    if (m.patched || m.text.empty() || m.src.empty()) continue;
    if (!ram_equals(ram, m.addr, m.src)) {
      ++pending;
      continue;
    }
    // The source length is the room for text. With 7 source bytes and five characters, 10 bytes
    // are cut to 8 and then 6; no padding pair fits after that.
    const size_t n = m.src.size();
    std::vector<uint8_t> out = label_encode(m.text, true, SIZE_MAX);
    while (out.size() > n) out.resize(out.size() >= 2 ? out.size() - 2 : 0);
    // Nothing fits, for instance with a one-byte source, so the entry is closed instead of being
    // retried forever.
    if (out.empty()) {
      m.patched = true;
      continue;
    }
    if (m.term != 0)
      while (out.size() + 2 <= n) out.insert(out.end(), {0x40, 0x81});
    // The terminator is added after cutting and padding, so it can land beyond the source bytes:
    // with 8 of them, FF FF goes to offsets 8 and 9.
    if (m.term == 2) out.insert(out.end(), {0xFF, 0xFF});
    if (m.term == 1) out.push_back(0);
    write_bytes(ram, m.addr, out.data(), out.size());
    // The length is the text plus two bytes whatever the terminator: 8 text bytes give 10 for term
    // 0, 1 and 2 alike.
    bless(ram, m.addr,
          static_cast<uint32_t>(out.size() -
                                (m.term == 2   ? 2
                                 : m.term == 1 ? 1
                                               : 0) +
                                2));
    m.patched = true;
  }
  g_msg_inplace_pending = pending;
}

// Turns a full-width space (40 81) into FF FF, the terminator sj_read_record reports as term 2, so
// one run of text becomes two. The length is unchanged and nothing after it moves.
void separator_pass(uint8_t* ram) {
  std::lock_guard<std::mutex> lock(g_mtx);
  int32_t pending = 0;
  for (NulSep& s : g_msg_seps) {
    if (s.done) continue;
    if (usable(s.addr) && usable(s.addr + 1) && *at(ram, s.addr) == 0x40 &&
        *at(ram, s.addr + 1) == 0x81) {
      const uint8_t ff[2] = {0xFF, 0xFF};
      write_bytes(ram, s.addr, ff, 2);
      bless(ram, s.addr, 2);
      s.done = true;
    } else {
      ++pending;
    }
  }
  g_msg_sep_pending = pending;
}

}  // namespace

bool sj_first_byte_textish(uint8_t b) {
  return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF) || lead(b);
}

// Copies the text without its terminator into buf, which needs 512 bytes, and returns 1 with the
// length and terminator kind (1 NUL, 2 FF FF). On 0 buf and term may already have been written, so
// ignore them.
int sj_read_record(uint8_t* ram, uint32_t addr, uint8_t* buf, uint32_t* length, int32_t* term) {
  if (!usable(addr) || !sj_first_byte_textish(*at(ram, addr))) return 0;
  uint32_t consumed = 0, doubles = 0, counted = 0;
  for (;;) {
    if (consumed >= 512) return 0;
    const uint32_t a = addr + consumed;
    // Running out of usable memory ends the text just as a NUL does.
    if (!usable(a) || *at(ram, a) == 0) {
      *term = 1;
      break;
    }
    const uint8_t b = *at(ram, a);
    if (b == 0xFF && usable(a + 1) && *at(ram, a + 1) == 0xFF) {
      *term = 2;
      break;
    }
    if (lead(b) && usable(a + 1) && trail(*at(ram, a + 1))) {
      if (consumed + 2 > 511) return 0;
      buf[consumed] = b;
      buf[consumed + 1] = *at(ram, a + 1);
      consumed += 2;
      ++doubles;
      ++counted;
      continue;
    }
    // A text may have 511 bytes if its terminator follows; one more byte rejects it.
    if (consumed + 1 > 511) return 0;
    buf[consumed++] = b;
    if ((b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF)) ++counted;
  }
  // Filters out short accidental matches: "AB" fails and "ABC" passes, as do two double-byte
  // characters, or one with two ASCII letters.
  if (doubles < 2 && counted < 3) return 0;
  *length = consumed;
  return 1;
}

// Stricter than sj_read_record, to keep binary data out of the capture. At least 80% of the pairs
// must have common lead bytes, and those pairs must fill half the text: three of them pass in 10
// bytes (12 >= 10) but not in 14.
bool sj_capture_worthy(const uint8_t* s, uint32_t n) {
  if (n < 4) return false;
  uint32_t doubles = 0, common = 0, kana = 0;
  for (uint32_t i = 0; i + 1 < n;) {
    if (lead(s[i]) && trail(s[i + 1])) {
      ++doubles;
      const uint8_t l = s[i], t = s[i + 1];
      if ((l >= 0x81 && l <= 0x83) || (l >= 0x88 && l <= 0x9F) || (l >= 0xE0 && l <= 0xEA))
        ++common;
      // Trail bytes from 0x4F on count under lead 0x82, which takes in full-width digits and
      // letters as well as hiragana.
      if (l == 0x83 || (l == 0x82 && t > 0x4E)) ++kana;
      i += 2;
    } else {
      i += 1;
    }
  }
  return doubles >= 1 && kana >= 2 && 5 * common >= 4 * doubles && 4 * common >= n;
}

// The caller holds g_mtx. Unless forced, a patch must lie wholly inside the rectangle: an upload
// of x 0, w 64 covers a patch at x 60 of width 4, but not 5. Even when forced, it is drawn only
// where VRAM still shows the expected pixels.
int vram_patches_apply_locked(int x, int y, int w, int h, bool force) {
  int count = 0;
  for (VramPatch& p : g_vram_patches) {
    if (!force && !(x <= p.x && y <= p.y && p.x + p.w <= x + w && p.y + p.h <= y + h)) continue;
    bool match = true;
    for (int r = 0; r < p.h && match; ++r)
      for (int c = 0; c < p.w && match; ++c)
        match = gr_vram_read(p.x + c, p.y + r) == p.expect[static_cast<size_t>(r * p.w + c)];
    if (!match) continue;
    for (int r = 0; r < p.h; ++r)
      for (int c = 0; c < p.w; ++c)
        gr_vram_write(p.x + c, p.y + r, p.pixels[static_cast<size_t>(r * p.w + c)]);
    ++p.applied;
    ++count;
  }
  return count;
}

}  // namespace ZandrelV4::xlate

using namespace ZandrelV4::xlate;

namespace {

// Covers the whole copy, so a pointer advanced into the middle of a translated text is recognised
// too.
bool in_recent_scratch(uint32_t addr) {
  for (uint32_t s : g_scratch_ring)
    if (s != 0 && s <= addr && addr < s + 516) return true;
  return false;
}

// The environment is read on the first call only; later changes have no effect.
bool allow_nul() {
  static const bool on = [] {
    const char* v = psx_env("PSX_XLATE_ALLOW_NUL");
    return v && v[0] == '1';
  }();
  return on;
}

// Copies the translation of one register's text below the stack in its own slot and points the
// register at it.
void replace_register(uint8_t* ram, CPUState* cpu, int reg, uint32_t sp, uint32_t slot,
                      const uint8_t* rec, uint32_t len, int32_t rec_term, const TableEntry& entry) {
  // NUL ends much binary data as well, so such a text is refused if it holds control bytes other
  // than 0A and 10. Pairs are stepped over whole, and FF FF texts skip the test.
  if (rec_term != 2 && !allow_nul()) {
    for (uint32_t i = 0; i < len; ++i) {
      const uint8_t b = rec[i];
      if (lead(b)) {
        if (i + 1 >= len) break;
        if (trail(rec[i + 1])) ++i;
        continue;
      }
      if (b < 0x20 && b != 0x0A && b != 0x10) return;
    }
  }
  std::vector<uint8_t> encoded;
  sj_transcode(entry.text, encoded);
  if (encoded.empty()) return;
  // Term 1 in the table means "end as the original did"; other values override the terminator
  // found in RAM.
  const int32_t kind = entry.term == 1 ? rec_term : entry.term;
  std::vector<uint8_t> out;
  for (uint8_t b : encoded) {
    // A line feed has a code only in FF FF texts and is left out of the others.
    if (b == 0x0A) {
      if (kind == 2) out.insert(out.end(), {0xFE, 0xFF});
    } else if (b == 0x0C) {
      out.insert(out.end(), {0x30, 0xFC});
    } else if (b == 0x0D) {
      out.insert(out.end(), {0x10, 0xFC});
    } else {
      out.push_back(b);
    }
  }
  if (out.empty() || out.size() > 512 || sp < 0x80001000u) return;
  // Slot 3 starts 2304 + 3 * 520 = 3864 bytes below sp, less than the 0x1000 demanded above, so it
  // stays at or over 0x80000000. Slot 0 leaves the called function about 1790 bytes of stack
  // before it reaches the copy.
  const uint32_t below = kScratchBelowSp + slot * kScratchSlot;
  if (sp - below < 0x80000000u || !usable(sp - below)) return;
  const uint32_t scratch = (sp - below) & ~7u;
  if (!usable(scratch + static_cast<uint32_t>(out.size()) + 2)) return;
  if (kind == 2) {
    out.insert(out.end(), {0xFF, 0xFF});
  } else {
    out.push_back(0);
  }
  write_bytes(ram, scratch, out.data(), out.size());
  g_scratch_ring[g_scratch_pos.fetch_add(1) % 32] = scratch;
  cpu->gpr[reg] = scratch;
  ++g_hits;
}

}  // namespace

extern "C" void text_xlate_on_dispatch(CPUState* cpu, uint32_t pc) {
  const bool capture = g_capture_on, apply = g_apply_armed;
  if (!capture && !apply) return;
  uint8_t* ram = memory_get_ram_ptr();
  if (!ram || !cpu) return;
  const uint64_t old = g_calls.fetch_add(1);
  // fetch_add returns the old value, so the passes run on the very first counted call, then on the
  // 513th and so on.
  if (apply && (old & 511u) == 0) {
    if (g_glyph_pending > 0) glyph_pass(ram);
    if (g_msg_inplace_pending > 0) message_pass(ram);
    if (g_msg_sep_pending > 0) separator_pass(ram);
  }
  const uint32_t sp = cpu->gpr[29];
  // Grows only when a copy is made, so the four argument registers use slots 0 to 3 at most and
  // never share one.
  uint32_t slot = 0;
  uint8_t rec[512];
  for (int reg = 4; reg <= 7; ++reg) {
    const uint32_t addr = cpu->gpr[reg];
    if (!usable(addr) || !sj_first_byte_textish(*at(ram, addr)) || in_recent_scratch(addr))
      continue;
    uint32_t len = 0;
    int32_t term = 1;
    if (!sj_read_record(ram, addr, rec, &len, &term)) continue;
    // The terminator is not hashed, so the same text ended by NUL or by FF FF shares one entry.
    const uint64_t hash = text_hash(rec, len);
    if (capture) {
      // Captures only where a text begins: at the edge of usable memory or after a NUL or FF FF.
      // Otherwise a pointer moving through a string would record each of its tails. Replacement
      // has no such condition.
      const bool starts =
          !usable(addr - 1) || *at(ram, addr - 1) == 0 ||
          (usable(addr - 2) && *at(ram, addr - 1) == 0xFF && *at(ram, addr - 2) == 0xFF);
      if (starts && sj_capture_worthy(rec, len)) {
        std::lock_guard<std::mutex> lock(g_mtx);
        if (auto it = g_inv.find(hash); it != g_inv.end()) {
          // A repeat refreshes the address and callers; frame keeps the first sighting.
          it->second.addr = addr, it->second.pc = pc, it->second.ra = cpu->gpr[31];
          ++it->second.count;
        } else if (g_inv.size() < kMaxCaptured) {
          CapRec r;
          // At most 96 bytes are kept while len holds the full length, so a dump's hex can be
          // shorter than its len.
          r.stored = static_cast<uint8_t>(std::min<uint32_t>(len, 96));
          std::memcpy(r.bytes, rec, r.stored);
          r.len = static_cast<uint16_t>(len);
          r.addr = addr, r.pc = pc, r.ra = cpu->gpr[31];
          r.frame = static_cast<uint32_t>(s_frame_count);
          r.count = 1;
          r.term = term;
          r.xl = g_table.count(hash) != 0;
          g_inv.emplace(hash, r);
        }
      }
    }
    if (apply) {
      TableEntry entry;
      {
        std::lock_guard<std::mutex> lock(g_mtx);
        const auto it = g_table.find(hash);
        if (it == g_table.end()) continue;
        // Copied under the lock, so replace_register can run without it and a table reload cannot
        // change the entry meanwhile.
        entry = it->second;
      }
      const uint64_t hits_before = g_hits;
      replace_register(ram, cpu, reg, sp, slot, rec, len, term, entry);
      if (g_hits != hits_before) ++slot;
    }
  }
}

namespace {

// Appends formatted text, counting a piece cut at the end with its full length.
struct JsonOut {
  char* buf;
  int cap;
  int len = 0;
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    // With cap 16 and len 10, a 9-character piece writes 5 characters and a NUL and makes len 19;
    // from then on room is 0 and pieces are only counted.
    const int room = len < cap ? cap - len : 0;
    const int n =
        std::vsnprintf(room > 0 ? buf + len : nullptr, static_cast<size_t>(room), fmt, ap);
    va_end(ap);
    if (n > 0) len += n;
  }
};

std::string json_escape(const std::string& s) {
  std::string out;
  // The unsigned type keeps UTF-8 bytes from 0x80 up out of the control-character branch, so they
  // pass unchanged.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

// A null sub means "stats", and an unknown one gives the capture dump. A result of cap or more
// means the text was cut.
extern "C" int text_xlate_debug_json(const char* sub, char* buf, int cap) {
  if (!buf || cap < 1) return 0;
  const std::string cmd = sub ? sub : "stats";
  std::lock_guard<std::mutex> lock(g_mtx);
  JsonOut o{buf, cap};
  if (cmd == "reload") {
    load_tables_locked();
    o.add("{\"reloaded\":true,\"entries\":%zu}", g_table.size());
  } else if (cmd == "stats") {
    size_t glyph_patched = 0, msg_patched = 0;
    unsigned long long vram_applied = 0;
    for (const GlyphLabel& l : g_glyph_labels) glyph_patched += l.patched;
    for (const MsgInplace& m : g_msg_inplace) msg_patched += m.patched;
    for (const VramPatch& p : g_vram_patches) vram_applied += p.applied;
    o.add(
        "{\"lang\":\"%s\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%"
        "zu,\"calls\":%llu,"
        "\"hits\":%llu,\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,\"vram_"
        "patches\":%zu,"
        "\"vram_applied\":%llu,\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_"
        "pending\":%d}",
        json_escape(g_lang).c_str(), g_apply_armed ? "true" : "false",
        g_capture_on ? "true" : "false", g_table.size(), g_inv.size(),
        static_cast<unsigned long long>(g_calls.load()),
        static_cast<unsigned long long>(g_hits.load()), g_glyph_labels.size(), glyph_patched,
        g_glyph_pending.load(), g_vram_patches.size(), vram_applied, g_msg_inplace.size(),
        msg_patched, g_msg_inplace_pending.load());
  } else if (cmd == "vpatch") {
    // The empty rectangle is ignored because force is set.
    const int now = g_apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
    o.add("{\"applied_now\":%d,\"patches\":[", now);
    bool first = true;
    for (const VramPatch& p : g_vram_patches) {
      if (o.len >= cap - 159) break;
      o.add("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", first ? "" : ",", p.x, p.y,
            p.w, p.h, static_cast<unsigned long long>(p.applied));
      first = false;
    }
    o.add("]}");
  } else if (cmd == "glyph") {
    o.add("[");
    bool first = true;
    if (cap > 256) {
      for (const GlyphLabel& l : g_glyph_labels) {
        if (o.len >= cap - 255) break;
        o.add("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"%s\"}", first ? "" : ",",
              l.addr, l.width, l.patched ? "true" : "false", json_escape(l.text).c_str());
        first = false;
      }
    }
    o.add("]");
  } else {
    // The "todo" sub-command lists only the captured texts that no table translates yet.
    const bool untranslated_only = cmd == "todo";
    o.add("[");
    bool first = true;
    for (const auto& [hash, r] : g_inv) {
      if (untranslated_only && r.xl) continue;
      // An entry needs at most about 345 bytes, 192 of them hex digits, so the reserve leaves room
      // for it and the closing bracket.
      if (o.len >= cap - 511) break;
      o.add(
          "%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,"
          "\"count\":%llu,"
          "\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
          first ? "" : ",", static_cast<unsigned long long>(hash), r.addr, r.pc, r.ra, r.len,
          static_cast<unsigned long long>(r.count), r.term == 2 ? "ffff" : "nul",
          r.xl ? "true" : "false");
      first = false;
      for (uint8_t i = 0; i < r.stored && o.len < cap - 4; ++i) o.add("%02x", r.bytes[i]);
      o.add("\"}");
    }
    o.add("]");
  }
  return o.len;
}
