// GP0 command-stream builders and texture fixtures shared by the hardware renderers'
// differential tests (each stream is drawn by the software back end and by the renderer under
// test, and the VRAM of both compared), and the streams every renderer must draw exactly as the
// software rasteriser at 1x.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace diffstreams {

using Words = std::vector<uint32_t>;

// Packs a vertex as two 11-bit two's complement fields, y in the upper half. The masks keep a
// negative x from spilling into y: xy(-20, -10) gives 0x07F607EC.
inline uint32_t xy(int x, int y) { return (uint32_t)(y & 0x7FF) << 16 | (uint32_t)(x & 0x7FF); }
// Red sits in the low byte, so rgb(200, 40, 90) is 0x5A28C8.
inline uint32_t rgb(int r, int g, int b) {
    return (uint32_t)(b & 255) << 16 | (uint32_t)(g & 255) << 8 | (uint32_t)(r & 255);
}
// The mask keeps the colour out of the opcode byte. In drawing opcodes the value 2 turns on
// semi-transparency, and in textured ones the value 1 selects raw texels without colour
// modulation; the streams OR these in.
inline uint32_t cmd(uint32_t op, uint32_t color) { return op << 24 | (color & 0xFFFFFF); }
// The upper half depends on the vertex: in a textured polygon the first one carries the CLUT, the
// second the texture page, and later ones leave it 0. A sprite has only the CLUT there.
inline uint32_t uvw(int u, int v, uint32_t hi) {
    return hi << 16 | (uint32_t)(v & 255) << 8 | (uint32_t)(u & 255);
}
// x counts in steps of 16 pixels and its low four bits are dropped. clut(0, 480) is 0x7800 and
// clut(0, 481) is 0x7840.
inline uint32_t clut(int x, int y) { return (uint32_t)((y & 511) << 6 | ((x >> 4) & 63)); }
// Texture page attribute: x in 64-pixel units, y 0/1, semi mode, depth 0 4-bit 1 8-bit 2 15-bit.
inline uint32_t page(int px, int py, int semi, int depth) {
    // page(8, 0, 0, 2) is 0x108: column 8 * 64 = 512, 15-bit texels. Nothing above bit 8 can be
    // set, so a draw mode made from this value leaves dithering (bit 9) off.
    return (uint32_t)(px & 15) | (uint32_t)(py & 1) << 4 | (uint32_t)(semi & 3) << 5 |
           (uint32_t)(depth & 3) << 7;
}

inline void add(Words& w, std::initializer_list<uint32_t> l) {
    w.insert(w.end(), l.begin(), l.end());
}

// Draw mode (E1) with the texture page bits, and the other environment words.
inline void env(Words& w, uint32_t draw_mode, int mask_set = 0, int mask_check = 0) {
    // Resets the texture window and drawing offset and opens the drawing area to all of VRAM;
    // shifts bind before the ORs, so the E4 word is 0xE407FFFF. The mask settings apply to
    // transfers as well, which is why the builders call textures() first: the other order could
    // alter the fixtures.
    add(w, {0xE1000000u | (draw_mode & 0x7FF), 0xE2000000u, 0xE3000000u,
            0xE4000000u | xy(1023, 511) >> 16 << 10 | 1023u, 0xE5000000u,
            0xE6000000u | (uint32_t)(mask_set ? 1 : 0) | (uint32_t)(mask_check ? 2 : 0)});
}

// The GPU fills in 16-pixel columns, so x and width should be multiples of 16 if the filled area
// is to match the arguments. The drawing area, offset and mask settings do not affect a fill.
inline void fill(Words& w, int x, int y, int wd, int ht, uint32_t color) {
    add(w, {cmd(0x02, color), xy(x, y), (uint32_t)ht << 16 | (uint32_t)wd});
}

// CPU-to-VRAM transfer of w x h pixels from a generator.
inline void upload(Words& w, int x, int y, int wd, int ht,
                   const std::function<uint16_t(int, int)>& px) {
    // The mask reduces the position to 10 bits of x and 9 bits of y. The size is not clipped, so a
    // transfer may run over the edge of VRAM and wrap.
    add(w, {0xA0000000u, xy(x, y) & 0x01FF03FFu, (uint32_t)ht << 16 | (uint32_t)wd});
    std::vector<uint16_t> p;
    for (int r = 0; r < ht; ++r)
        for (int c = 0; c < wd; ++c) p.push_back(px(c, r));
    // Pixels travel two to a word, so an odd count needs a filler; without it the packing loop
    // would read past the end of the vector. The first pixel of a pair goes in the low half.
    if (p.size() & 1) p.push_back(0);
    for (size_t i = 0; i < p.size(); i += 2) w.push_back((uint32_t)p[i] | (uint32_t)p[i + 1] << 16);
}

// A 15-bit pattern with some zero (transparent) texels and some with bit 15 set.
inline uint16_t pattern15(int c, int r) {
    // Three different slopes make a swapped axis or an off-by-one texel visible. For c = 1, r = 2
    // the components are 5, 11 and 11, giving 0x2D65.
    uint16_t v =
        (uint16_t)(((c * 3 + r) & 31) | ((c + r * 5) & 31) << 5 | ((c * 7 + r * 2) & 31) << 10);
    // Returns before bit 15 can be set: only 0x0000 is transparent, while 0x8000 would be drawn as
    // black.
    if ((c + r) % 11 == 0) return 0;
    // In a semi-transparent textured primitive only texels with bit 15 blend and the others are
    // drawn opaque. Alternating runs of four exercise both within one primitive.
    if ((c ^ r) & 4) v |= 0x8000;
    return v;
}

// Texture fixtures: a 15-bit page at (512, 0), 4-bit indices at (576, 0), 8-bit at (640, 0),
// CLUTs on rows 480 (16 entries at x 0) and 481 (256 entries at x 0), and a backdrop of colour
// in the drawing region to blend over.
inline void textures(Words& w) {
    // The three pages differ in width in VRAM, 64, 16 and 32 halfwords, but each covers 64 x 64
    // texels at its own depth.
    upload(w, 512, 0, 64, 64, pattern15);
    // The multiplication spreads the sum over four 4-bit indices. A sum of 5 gives 0x5555, while a
    // sum of 18 carries and gives 0x3332, so neighbouring texels differ.
    upload(w, 576, 0, 16, 64,
           [](int c, int r) { return (uint16_t)((c * 5 + r * 3) * 0x1111 & 0xFFFF); });
    upload(w, 640, 0, 32, 64, [](int c, int r) { return (uint16_t)((c * 37 + r * 11) & 0xFFFF); });
    // Entry 0 is transparent, and so is entry 10, where the pattern itself yields 0 (13 + 9 is a
    // multiple of 11). Odd entries carry bit 15 and therefore blend.
    upload(w, 0, 480, 16, 1,
           [](int c, int) { return c == 0 ? 0 : pattern15(c + 3, 9) | (c & 1 ? 0x8000 : 0); });
    upload(w, 0, 481, 256, 1, [](int c, int) { return c % 17 == 0 ? 0 : pattern15(c, c >> 3); });
    // Every third band of 16 rows, starting with rows 32 to 47, has bit 15 set. With mask checking
    // on, drawing must leave those bands untouched.
    upload(w, 0, 0, 256, 240, [](int c, int r) {
        return (uint16_t)((c >> 3) | (r >> 3) << 5 | ((c + r) >> 4 & 31) << 10 |
                          ((r / 16) % 3 == 2 ? 0x8000 : 0));
    });
}

// build appends a complete stream, fixtures included, so streams can be run in isolation. Names
// repeat across blending modes and texel depths; a name alone does not identify a variant.
struct Stream {
    const char* name;
    std::function<void(Words&)> build;
};

// The five blending selections of a draw: opaque, then semi-transparency modes 0 to 3.
inline const int kSemiModes[5] = {-1, 0, 1, 2, 3};

inline std::vector<Stream> untextured_streams() {
    std::vector<Stream> out;
    for (int semi : kSemiModes) {
        // Untextured primitives take their blending mode from bits 5 and 6 of the draw mode word.
        // The opaque case is -1 and is replaced by 0 before the shift.
        const uint32_t mode = semi < 0 ? 0 : (uint32_t)semi << 5;
        const uint32_t s = semi < 0 ? 0 : 2;
        // The builders run after this loop has finished, so they capture the mode and opcode bit
        // by value; references would dangle.
        out.push_back(
            {"flat triangle and quad", [=](Words& w) {
                 textures(w);
                 env(w, mode);
                 add(w, {cmd(0x20 | s, rgb(200, 40, 90)), xy(10, 12), xy(120, 30), xy(40, 150)});
                 // A quad lists its corners in Z order and is drawn as two triangles sharing the
                 // second and third vertices. With semi-transparency on, a shared edge drawn twice
                 // would show as a line blended twice.
                 add(w, {cmd(0x28 | s, rgb(30, 220, 128)), xy(130, 20), xy(240, 10), xy(140, 200),
                         xy(250, 230)});
                 add(w,
                     {cmd(0x20 | s, rgb(255, 255, 255)), xy(5, 200), xy(250, 190), xy(100, 239)});
             }});
        out.push_back({"rectangles of every size", [=](Words& w) {
                           textures(w);
                           env(w, mode);
                           // Only opcode 0x60 carries a size word, height in the upper half: 45
                           // wide and 37 high. The next three have sizes fixed by their opcodes, 1
                           // x 1, 8 x 8 and 16 x 16, and an extra word would be taken as the next
                           // command.
                           add(w, {cmd(0x60 | s, rgb(250, 100, 10)), xy(20, 20), 37u << 16 | 45u});
                           add(w, {cmd(0x68 | s, rgb(10, 250, 100)), xy(90, 30)});
                           add(w, {cmd(0x70 | s, rgb(100, 10, 250)), xy(100, 40)});
                           add(w, {cmd(0x78 | s, rgb(128, 128, 128)), xy(120, 50)});
                       }});
        out.push_back(
            {"lines, shaded lines and a one-pixel line", [=](Words& w) {
                 textures(w);
                 env(w, mode);
                 // The lines cover a shallow slope, a steep one running upwards and a nearly flat
                 // one running right to left, since stepping and rounding depend on the major axis
                 // and direction.
                 add(w, {cmd(0x40 | s, rgb(255, 0, 0)), xy(3, 5), xy(200, 77)});
                 add(w, {cmd(0x40 | s, rgb(0, 255, 0)), xy(50, 200), xy(60, 10)});
                 add(w, {cmd(0x40 | s, rgb(0, 0, 255)), xy(210, 100), xy(10, 101)});
                 add(w, {cmd(0x50 | s, rgb(255, 0, 0)), xy(20, 30), rgb(0, 0, 255), xy(180, 220)});
                 add(w,
                     {cmd(0x50 | s, rgb(0, 255, 255)), xy(240, 5), rgb(255, 255, 0), xy(100, 6)});
                 // Both ends coincide, so the length is zero; one pixel must still be drawn,
                 // without a division by that length.
                 add(w, {cmd(0x40 | s, rgb(255, 255, 255)), xy(77, 88), xy(77, 88)});
             }});
        out.push_back({"Gouraud triangle and quad", [=](Words& w) {
                           textures(w);
                           env(w, mode);
                           // The first colour shares the command word; each later vertex is
                           // preceded by a colour word of its own.
                           add(w, {cmd(0x30 | s, rgb(255, 0, 0)), xy(10, 10), rgb(0, 255, 0),
                                   xy(200, 40), rgb(0, 0, 255), xy(60, 220)});
                           add(w, {cmd(0x38 | s, rgb(250, 250, 0)), xy(150, 100), rgb(0, 90, 250),
                                   xy(250, 110), rgb(250, 0, 250), xy(140, 230), rgb(20, 20, 20),
                                   xy(255, 239)});
                       }});
    }
    return out;
}

inline std::vector<Stream> textured_streams() {
    std::vector<Stream> out;
    // The 15-bit source has no CLUT, so its row 0 is only a placeholder that the GPU ignores. The
    // other two pair a page column with the row holding its palette.
    struct Src {
        int depth;
        int px;
        int clut_y;
    } srcs[3] = {{2, 8, 0}, {0, 9, 480}, {1, 10, 481}};
    for (const Src& src : srcs) {
        for (int semi : kSemiModes) {
            const uint32_t sbit = semi < 0 ? 0 : 2;
            // Holds the blending mode as well as the page, because textured polygons take both
            // from their own page word, not from the draw mode set before them.
            const uint32_t pg = page(src.px, 0, semi < 0 ? 0 : semi, src.depth);
            const uint32_t cl = clut(0, src.clut_y);
            out.push_back(
                {"sprites (1:1, 8x8, 16x16, raw)", [=](Words& w) {
                     textures(w);
                     // Sprites have no page word, so the page must come from the draw mode here.
                     env(w, pg);
                     add(w, {cmd(0x64 | sbit, rgb(128, 128, 128)), xy(10, 10), uvw(3, 5, cl),
                             50u << 16 | 60u});
                     add(w, {cmd(0x64 | sbit, rgb(200, 90, 40)), xy(80, 20), uvw(0, 0, cl),
                             64u << 16 | 64u});
                     // Raw sprite: the dark colour must have no effect, and a renderer that
                     // modulated it would come out almost black. In the modulated sprites 128 is
                     // the neutral value.
                     add(w, {cmd(0x65 | sbit, rgb(10, 10, 10)), xy(150, 10), uvw(10, 20, cl),
                             30u << 16 | 40u});
                     add(w, {cmd(0x74 | sbit, rgb(128, 128, 128)), xy(200, 100), uvw(8, 8, cl)});
                     add(w, {cmd(0x7C | sbit, rgb(255, 255, 255)), xy(210, 120), uvw(16, 16, cl)});
                 }});
            out.push_back({"textured quads mapped 1:1 and mirrored", [=](Words& w) {
                               textures(w);
                               // Sets page 0 on purpose different from the page in the second
                               // vertex, so the quads are right only if the polygon's own word is
                               // used.
                               env(w, 0);
                               // u runs from 0 to 64 over 64 pixels, one texel per pixel. The
                               // right and bottom edges are not drawn, so texel 64, outside the
                               // fixture, is not sampled.
                               add(w, {cmd(0x2C | sbit, rgb(128, 128, 128)), xy(20, 100),
                                       uvw(0, 0, cl), xy(84, 100), uvw(64, 0, pg), xy(20, 164),
                                       uvw(0, 64, 0), xy(84, 164), uvw(64, 64, 0)});
                               // u falls from 63 to 0 over 64 pixels, a step slightly under one
                               // texel, which makes this quad sensitive to how a renderer rounds
                               // interpolated coordinates.
                               add(w, {cmd(0x2D | sbit, 0), xy(100, 100), uvw(63, 0, cl),
                                       xy(164, 100), uvw(0, 0, pg), xy(100, 150), uvw(63, 50, 0),
                                       xy(164, 150), uvw(0, 50, 0)});
                           }});
            out.push_back(
                {"shaded textured triangle, raw and modulated", [=](Words& w) {
                     textures(w);
                     env(w, 0);
                     add(w, {cmd(0x34 | sbit, rgb(255, 128, 64)), xy(10, 10), uvw(0, 0, cl),
                             rgb(64, 255, 128), xy(70, 10), uvw(60, 0, pg), rgb(128, 64, 255),
                             xy(10, 70), uvw(0, 60, 0)});
                     add(w, {cmd(0x24 | sbit, rgb(128, 128, 128)), xy(100, 10), uvw(0, 0, cl),
                             xy(160, 10), uvw(60, 0, pg), xy(100, 70), uvw(0, 60, 0)});
                     add(w, {cmd(0x25 | sbit, rgb(128, 128, 128)), xy(170, 10), uvw(0, 0, cl),
                             xy(230, 10), uvw(60, 0, pg), xy(170, 70), uvw(0, 60, 0)});
                 }});
        }
    }
    out.push_back(
        {"texture window on sprites", [](Words& w) {
             textures(w);
             env(w, page(8, 0, 0, 2));
             // Fields count in 8 texels: mask x 2, mask y 1, offset x 1, offset y 3. Masked bits
             // are replaced by those of the offset, so u = 20 becomes 4 and v = 2 becomes 10.
             add(w, {0xE2000000u | 2u | 1u << 5 | 1u << 10 | 3u << 15});
             add(w, {cmd(0x65, 0), xy(10, 10), uvw(0, 0, 0), 60u << 16 | 80u});
             add(w, {0xE2000000u | 31u | 31u << 5 | 5u << 10 | 9u << 15});
             add(w, {cmd(0x64, rgb(128, 128, 128)), xy(100, 10), uvw(0, 0, 0), 60u << 16 | 80u});
         }});
    // Semi-transparent sprites over each other, in the modes blended in one pass: a renderer that
    // batches them must keep their order (the first one averages, the others add over it; an
    // average over an average is left out, as the hardware renderers' colour targets keep the
    // half level the first one leaves).
    out.push_back({"overlapping semi-transparent sprites in one batch", [](Words& w) {
                       textures(w);
                       env(w, page(8, 0, 0, 2));
                       const int modes[6] = {0, 1, 3, 1, 3, 1};
                       for (int i = 0; i < 6; ++i) {
                           add(w, {0xE1000000u | page(8, 0, modes[i], 2)});
                           // Sprites are 36 wide and move by 9, so up to four lie over one another
                           // and a wrong order changes the result.
                           add(w, {cmd(0x66, rgb(128, 128, 128)), xy(20 + i * 9, 150 + i * 5),
                                   uvw(i * 7, i * 4, 0), 30u << 16 | 36u});
                       }
                   }});
    // Renderers may draw a batch whose primitives share one texel depth with a program made for
    // it: here the depth changes from sprite to sprite, and a texture window comes and goes,
    // with nothing else that would end the batch.
    out.push_back({"sprites of every texel depth and window in one batch", [](Words& w) {
                       textures(w);
                       env(w, page(8, 0, 0, 2));
                       const struct {
                           int px, depth, clut_y;
                       } pages[3] = {{9, 0, 480}, {10, 1, 481}, {8, 2, 0}};
                       for (int i = 0; i < 12; ++i) {
                           const auto& p = pages[i % 3];
                           add(w, {0xE1000000u | page(p.px, 0, 0, p.depth)});
                           // The window is on for i = 3, 7 and 11, which fall on the 4-bit, 8-bit
                           // and 15-bit page in turn, so each depth is drawn both with and without
                           // it.
                           add(w, {0xE2000000u | (i % 4 == 3 ? 2u | 1u << 5 | 1u << 10 : 0u)});
                           // A step of 24 for a width of 22 keeps the sprites apart, so a
                           // difference points to texel fetching, not to drawing order.
                           add(w, {cmd(0x64, rgb(128, 128, 128)), xy(10 + i * 24, 140),
                                   uvw(i * 5, i * 3, clut(0, p.clut_y)), 20u << 16 | 22u});
                       }
                   }});
    return out;
}

inline std::vector<Stream> mask_streams() {
    std::vector<Stream> out;
    for (int semi : kSemiModes) {
        const uint32_t sbit = semi < 0 ? 0 : 2;
        const uint32_t mode = semi < 0 ? 0 : (uint32_t)semi << 5;
        const uint32_t pg = page(8, 0, semi < 0 ? 0 : semi, 2);
        out.push_back(
            {"set then check: flat, textured and lines", [=](Words& w) {
                 textures(w);
                 // With mask set on, the red rectangle leaves bit 15 in its pixels. The following
                 // words switch to checking alone, and later drawing must then spare that
                 // rectangle as well as the marked backdrop bands.
                 env(w, mode, 1, 0);
                 add(w, {cmd(0x60, rgb(255, 0, 0)), xy(10, 100), 20u << 16 | 40u});
                 add(w, {0xE6000000u | 2u});
                 add(w, {cmd(0x60 | sbit, rgb(0, 255, 0)), xy(0, 0), 240u << 16 | 100u});
                 add(w, {cmd(0x20 | sbit, rgb(0, 0, 255)), xy(20, 90), xy(90, 95), xy(30, 200)});
                 add(w, {cmd(0x40 | sbit, rgb(255, 255, 0)), xy(0, 110), xy(120, 111)});
                 add(w, {0xE6000000u | 3u});
                 // The draw mode still selects page 0 in 4-bit depth, so this sprite samples the
                 // drawing region itself, palette included. Earlier primitives must have reached
                 // VRAM before it reads.
                 add(w, {cmd(0x64 | sbit, rgb(128, 128, 128)), xy(40, 20), uvw(0, 0, 0),
                         64u << 16 | 64u});
                 add(w, {0xE1000000u | pg});
                 add(w, {cmd(0x64 | sbit, rgb(128, 128, 128)), xy(120, 40), uvw(0, 0, 0),
                         64u << 16 | 64u});
                 add(w, {0xE6000000u | 2u});
                 // Paints over what is not protected, so the final picture shows which pixels hold
                 // bit 15.
                 add(w, {cmd(0x60, rgb(9, 9, 9)), xy(0, 0), 239u << 16 | 255u});
             }});
    }
    return out;
}

inline std::vector<Stream> vram_edge_streams() {
    return {
        {"fill across the right and bottom edges",
         [](Words& w) {
             textures(w);
             // Wraps both ways: 1008 + 32 passes 1024 by 16 columns and 500 + 24 passes 512 by 12
             // rows.
             fill(w, 1008, 500, 32, 24, rgb(0xF8, 0x80, 0x08));
             fill(w, 1020 & ~15, 10, 48, 8, rgb(8, 255, 8));
         }},
        {"copy across every edge",
         [](Words& w) {
             textures(w);
             // Words are source, destination and size. The three copies cross the right edge at
             // the source, the bottom edge at the source, and both edges at the destination.
             add(w, {0x80000000u, xy(1000, 200), xy(0, 300), 20u << 16 | 100u});
             add(w, {0x80000000u, xy(0, 500), xy(300, 0), 24u << 16 | 64u});
             add(w, {0x80000000u, xy(10, 10), xy(1000, 500), 30u << 16 | 50u});
         }},
        {"overlapping copies in both directions",
         [](Words& w) {
             textures(w);
             // Source and destination overlap, so the result depends on the order in which pixels
             // are read and written. A renderer copying through a temporary image may differ from
             // one working in place.
             add(w, {0x80000000u, xy(0, 0), xy(5, 3), 100u << 16 | 100u});
             add(w, {0x80000000u, xy(20, 40), xy(10, 30), 60u << 16 | 60u});
             add(w, {0x80000000u, xy(0, 100), xy(0, 101), 50u << 16 | 40u});
         }},
        {"copy with mask set and check",
         [](Words& w) {
             textures(w);
             env(w, 0, 1, 1);
             add(w, {0x80000000u, xy(512, 0), xy(300, 0), 64u << 16 | 64u});
             add(w, {0x80000000u, xy(0, 0), xy(0, 0) | 400u, 200u << 16 | 100u});
         }},
        {"transfer across the corner, then drawing over it",
         [](Words& w) {
             textures(w);
             // Only 24 columns and 12 rows fit before the corner; the rest wraps to the other
             // three corners of VRAM.
             upload(w, 1000, 500, 48, 24, pattern15);
             env(w, 0);
             add(w, {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u});
             // Semi-transparent, so it must read back the pixels just transferred. It ends exactly
             // at column 1024, while the rows past 511 are clipped by the drawing area and do not
             // wrap.
             add(w, {cmd(0x62, rgb(200, 200, 200)), xy(990, 490), 30u << 16 | 34u});
         }},
        {"drawing area and offset clip",
         [](Words& w) {
             textures(w);
             env(w, 0);
             // The area is inclusive, columns 30 to 200 and rows 20 to 150, and the offset (10, 5)
             // is added before clipping. The sprite at (150, 100) thus starts at (160, 105) and
             // keeps 41 of its 80 columns and 46 rows.
             add(w, {0xE3000000u | 30u | 20u << 10, 0xE4000000u | 200u | 150u << 10,
                     0xE5000000u | 10u | 5u << 11});
             add(w, {cmd(0x20, rgb(250, 250, 0)), xy(-20, -10), xy(400, 30), xy(10, 300)});
             add(w, {cmd(0x40, rgb(0, 250, 250)), xy(0, 0), xy(300, 200)});
             add(w, {cmd(0x64, rgb(128, 128, 128)), xy(150, 100), uvw(0, 0, 0), 80u << 16 | 80u});
         }},
    };
}

// Streams to draw with the bilinear texture filter on, for every texture depth: sprites,
// stretched sprites and 1:1 quads; then a mirrored quad and a shaded triangle, which only a
// renderer that walks spans as the software rasteriser does draws exactly alike.
inline std::vector<Stream> filtered_streams() {
    std::vector<Stream> out;
    for (int depth = 0; depth < 3; ++depth) {
        // Maps depth 0, 1 and 2 to page columns 9, 10 and 8, where textures() put the matching
        // fixture. The stream cannot turn the filter on; the caller has to do that.
        const uint32_t pg = page(8 + (depth == 0 ? 1 : depth == 1 ? 2 : 0), 0, 0, depth);
        const uint32_t cl = clut(0, depth == 0 ? 480 : 481);
        out.push_back(
            {"filtered sprites and quads", [=](Words& w) {
                 textures(w);
                 env(w, pg);
                 add(w,
                     {cmd(0x64, rgb(128, 128, 128)), xy(10, 10), uvw(3, 5, cl), 50u << 16 | 60u});
                 add(w, {cmd(0x7C, rgb(200, 90, 40)), xy(100, 20), uvw(16, 16, cl)});
                 add(w, {cmd(0x2C, rgb(128, 128, 128)), xy(20, 100), uvw(0, 0, cl), xy(84, 100),
                         uvw(64, 0, pg), xy(20, 164), uvw(0, 64, 0), xy(84, 164), uvw(64, 64, 0)});
             }});
        out.push_back({"filtered mirrored quad and shaded triangle", [=](Words& w) {
                           textures(w);
                           env(w, pg);
                           add(w, {cmd(0x2D, 0), xy(100, 100), uvw(63, 0, cl), xy(164, 100),
                                   uvw(0, 0, pg), xy(100, 150), uvw(63, 50, 0), xy(164, 150),
                                   uvw(0, 50, 0)});
                           add(w, {cmd(0x34, rgb(255, 128, 64)), xy(170, 100), uvw(0, 0, cl),
                                   rgb(64, 255, 128), xy(230, 110), uvw(60, 0, pg),
                                   rgb(128, 64, 255), xy(175, 170), uvw(0, 60, 0)});
                       }});
    }
    return out;
}

}  // namespace diffstreams
