#!/usr/bin/env python3
"""Draws the launcher's pictures with Pillow: the box-art placeholder, the controller pictures,
the brand marks, the disc-verdict icons, the memory card, the cartridges and the accessory pak
(32-bit TGA), and the country-flag sheet (PNG). Flat shapes in the project's own colours, so they
read at any size. Usage: make_launcher_images.py <out folder>"""
import os
import sys

from PIL import Image, ImageDraw

INK = (233, 236, 245, 255)
DEEP = (18, 24, 40, 255)
BODY = (58, 66, 88, 255)
EDGE = (92, 104, 136, 255)
ACCENT = (46, 125, 255, 255)
OK = (70, 227, 155, 255)
WARN = (245, 178, 60, 255)
BAD = (241, 82, 82, 255)
MUTED = (126, 138, 163, 255)
CLEAR = (0, 0, 0, 0)


def canvas(w, h, fill=CLEAR):
    img = Image.new("RGBA", (w, h), fill)
    return img, ImageDraw.Draw(img)


def save_tga(img, folder, name):
    img.save(os.path.join(folder, name), format="TGA")


def boxart():
    img, d = canvas(300, 400, DEEP)
    d.rectangle((0, 0, 299, 399), outline=EDGE, width=4)
    d.rectangle((24, 24, 275, 250), fill=(28, 40, 72, 255))
    # A stylised iron gate under a moon: the game's name, without its art.
    d.ellipse((170, 44, 236, 110), fill=(230, 214, 160, 255))
    for x in range(48, 260, 28):
        d.rectangle((x, 120, x + 8, 250), fill=(120, 130, 156, 255))
        d.polygon([(x - 4, 124), (x + 4, 104), (x + 12, 124)], fill=(120, 130, 156, 255))
    d.rectangle((40, 150, 262, 160), fill=(120, 130, 156, 255))
    d.rectangle((24, 270, 275, 330), fill=ACCENT)
    d.text((44, 290), "FERROWRATH", fill=INK)
    d.text((44, 350), "Recompiled", fill=MUTED)
    return img


def pad(kind):
    img, d = canvas(320, 200)
    d.rounded_rectangle((20, 40, 300, 150), radius=48, fill=BODY, outline=EDGE, width=3)
    d.ellipse((16, 90, 120, 196), fill=BODY, outline=EDGE, width=3)
    d.ellipse((200, 90, 304, 196), fill=BODY, outline=EDGE, width=3)
    d.rounded_rectangle((40, 60, 280, 140), radius=30, fill=BODY)
    # D-pad
    d.rectangle((62, 78, 78, 126), fill=DEEP)
    d.rectangle((46, 94, 94, 110), fill=DEEP)
    # Face buttons: triangle, circle, cross, square
    for (cx, cy, col) in ((250, 74, OK), (276, 100, BAD), (250, 126, ACCENT), (224, 100, (220, 120, 200, 255))):
        d.ellipse((cx - 11, cy - 11, cx + 11, cy + 11), fill=DEEP, outline=col, width=3)
    d.rectangle((128, 96, 148, 104), fill=DEEP)
    d.rectangle((172, 96, 192, 104), fill=DEEP)
    if kind == "analog":
        for cx in (118, 202):
            d.ellipse((cx - 20, 120, cx + 20, 160), fill=DEEP, outline=EDGE, width=3)
    d.rounded_rectangle((40, 28, 110, 44), radius=6, fill=BODY, outline=EDGE, width=2)
    d.rounded_rectangle((210, 28, 280, 44), radius=6, fill=BODY, outline=EDGE, width=2)
    return img


def brand(text_colour):
    img, d = canvas(96, 64)
    d.rounded_rectangle((2, 2, 93, 61), radius=12, fill=DEEP, outline=EDGE, width=2)
    d.polygon([(18, 14), (78, 14), (78, 22), (34, 48), (78, 48), (78, 52), (18, 52), (18, 44), (62, 18), (18, 18)],
              fill=text_colour)
    return img


def verdict(kind):
    img, d = canvas(64, 64)
    colour = {"ok": OK, "warn": WARN, "bad": BAD, "none": MUTED}[kind]
    d.ellipse((2, 2, 61, 61), fill=DEEP, outline=colour, width=5)
    if kind == "ok":
        d.line([(17, 33), (28, 44), (47, 21)], fill=colour, width=7)
    elif kind == "warn":
        d.rectangle((28, 14, 35, 38), fill=colour)
        d.rectangle((28, 44, 35, 51), fill=colour)
    elif kind == "bad":
        d.line([(20, 20), (43, 43)], fill=colour, width=7)
        d.line([(20, 43), (43, 20)], fill=colour, width=7)
    else:
        d.ellipse((22, 22, 41, 41), outline=colour, width=5)
    return img


def memcard():
    img, d = canvas(148, 164)
    d.polygon([(4, 4), (112, 4), (144, 36), (144, 160), (4, 160)], fill=BODY, outline=EDGE)
    d.rectangle((20, 24, 100, 70), fill=DEEP)
    d.text((30, 40), "MEMORY", fill=INK)
    d.text((36, 52), "CARD", fill=INK)
    for i in range(8):
        d.rectangle((18 + i * 15, 130, 26 + i * 15, 156), fill=(200, 170, 80, 255))
    return img


def cart(colour):
    img, d = canvas(64, 64)
    d.rounded_rectangle((8, 4, 56, 60), radius=6, fill=colour, outline=EDGE, width=2)
    d.rectangle((16, 12, 48, 34), fill=DEEP)
    return img


def tpak():
    img, d = canvas(88, 112)
    d.rounded_rectangle((4, 4, 84, 108), radius=10, fill=BODY, outline=EDGE, width=3)
    d.rectangle((16, 16, 72, 60), fill=DEEP)
    return img


# Plain three-band flags by ISO country code: (code, vertical bands, the three colours).
FLAGS = [
    ("FR", True, ((0, 85, 164), (255, 255, 255), (239, 65, 53))),
    ("IT", True, ((0, 146, 70), (255, 255, 255), (206, 43, 55))),
    ("IE", True, ((22, 155, 98), (255, 255, 255), (255, 136, 62))),
    ("BE", True, ((0, 0, 0), (253, 218, 36), (239, 51, 64))),
    ("DE", False, ((0, 0, 0), (221, 0, 0), (255, 206, 0))),
    ("NL", False, ((174, 28, 40), (255, 255, 255), (33, 70, 139))),
    ("AT", False, ((200, 16, 46), (255, 255, 255), (200, 16, 46))),
    ("HU", False, ((205, 42, 62), (255, 255, 255), (67, 111, 77))),
]
CELL_W, CELL_H = 16, 12


def flags():
    # The sheet the launcher reads: 26 x 26 cells, row = the code's first letter, column = its
    # second; a cell left transparent means no flag for that code.
    img, d = canvas(26 * CELL_W, 26 * CELL_H)
    for code, vertical, colours in FLAGS:
        x0 = (ord(code[1]) - ord("A")) * CELL_W
        y0 = (ord(code[0]) - ord("A")) * CELL_H
        for i, colour in enumerate(colours):
            if vertical:
                box = (x0 + i * CELL_W // 3, y0, x0 + (i + 1) * CELL_W // 3 - 1, y0 + CELL_H - 1)
            else:
                box = (x0, y0 + i * CELL_H // 3, x0 + CELL_W - 1, y0 + (i + 1) * CELL_H // 3 - 1)
            d.rectangle(box, fill=colour + (255,))
    return img


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_launcher_images.py <out folder>")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    save_tga(boxart(), out, "boxart.tga")
    save_tga(pad("plain"), out, "pad.tga")
    save_tga(pad("analog"), out, "pad_analog.tga")
    save_tga(pad("digital"), out, "pad_digital.tga")
    save_tga(brand(ACCENT), out, "brand_psx.tga")
    save_tga(brand(INK), out, "brand_mark.tga")
    for kind in ("ok", "warn", "bad", "none"):
        save_tga(verdict(kind), out, "verdict_%s.tga" % kind)
    save_tga(memcard(), out, "memcard.tga")
    for name, colour in (("empty", MUTED), ("red", BAD), ("blue", ACCENT), ("yellow", WARN), ("green", OK)):
        save_tga(cart(colour), out, "cart_%s.tga" % name)
    save_tga(tpak(), out, "tpak_empty.tga")
    flags().save(os.path.join(out, "flags.png"), format="PNG")


if __name__ == "__main__":
    main()
