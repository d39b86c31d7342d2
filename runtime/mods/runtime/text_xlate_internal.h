// Translation tables and the capture map shared by the loader and the run-time hooks. Every
// member is guarded by g_mtx except the gates the hooks read first (the two switches, the pending
// counters and the VRAM patch count), which the loader writes under the mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZandrelV4::xlate {

struct TableEntry {
  std::string text;
  int32_t term = 1;  // 0 none, 1 keep the text's own terminator, 2 force 0xFF 0xFF
};

struct GlyphLabel {
  uint32_t addr = 0;
  uint32_t width = 0;
  std::vector<uint8_t> src;
  std::string text;
  bool patched = false;
};

struct VramPatch {
  int32_t x = 0, y = 0, w = 0, h = 0;
  std::vector<uint16_t> expect;
  std::vector<uint16_t> pixels;
  uint64_t applied = 0;
};

struct MsgInplace {
  uint32_t addr = 0;
  std::vector<uint8_t> src;
  std::string text;
  int32_t term = 1;
  bool patched = false;
};

struct NulSep {
  uint32_t addr = 0;
  bool done = false;
};

struct CapRec {
  uint8_t bytes[96] = {};
  uint8_t stored = 0;
  uint16_t len = 0;
  uint32_t addr = 0, pc = 0, ra = 0, frame = 0;
  uint64_t count = 0;
  int32_t term = 1;
  bool xl = false;
};

extern std::string g_lang;
extern std::mutex g_mtx;
extern std::atomic<bool> g_capture_on;
extern std::atomic<bool> g_apply_armed;
extern std::unordered_map<uint64_t, TableEntry> g_table;
extern std::vector<GlyphLabel> g_glyph_labels;
extern std::vector<VramPatch> g_vram_patches;
extern std::vector<MsgInplace> g_msg_inplace;
extern std::vector<NulSep> g_msg_seps;
extern std::atomic<int32_t> g_glyph_pending;
extern std::atomic<int32_t> g_msg_inplace_pending;
extern std::atomic<int32_t> g_msg_sep_pending;
extern std::atomic<int32_t> g_vram_patch_n;
extern std::unordered_map<uint64_t, CapRec> g_inv;

uint64_t text_hash(const uint8_t* bytes, size_t length);
std::vector<uint8_t> hex_to_bytes(const std::string& text);
std::vector<uint16_t> hex_to_halfwords(const std::string& text);
// Appends the Shift-JIS encoding of the UTF-8 text (lead byte first unless PSX_XLATE_LE is 1).
void sj_transcode(const std::string& utf8, std::vector<uint8_t>& out);
// The full-width Shift-JIS code of one code point (the character map of whole-text translations).
uint16_t sj_fullwidth(uint32_t code_point);
// Decodes one UTF-8 code point at text[i], advancing i (the loader's lenient rules).
uint32_t utf8_next(const std::string& text, size_t& i);
void load_tables_locked();
// Shift-JIS records in guest RAM: a byte that may start text, one record read (its length and
// terminator), and whether a record is worth capturing.
bool sj_first_byte_textish(uint8_t b);
int sj_read_record(uint8_t* ram, uint32_t addr, uint8_t* buf, uint32_t* length, int32_t* term);
bool sj_capture_worthy(const uint8_t* s, uint32_t n);
// Draws the translated glyph patches over the VRAM rectangle (all of them when force); g_mtx held.
int vram_patches_apply_locked(int x, int y, int w, int h, bool force);

}  // namespace ZandrelV4::xlate
