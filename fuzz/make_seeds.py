#!/usr/bin/env python3
"""Writes the hand-made seed inputs under fuzz/corpus/ (png, jpeg, font, tokenizer, input, wav,
text_bitmap, truetype).

The Ogg Vorbis seeds need an encoder: make_ogg_seeds.cpp writes them.

Each seed is small and aimed at one path of a loader: every PNG colour type and bit
depth, interlacing, transparency, cut-off data; baseline, progressive, greyscale and
restart-marker JPEGs; font headers at and past their limits, cut-off cells; tokenizer
texts with every token class, escapes and characters that start no token. Run it again
after changing it; the files are checked in so that the fuzzers need no generator.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


# ---- PNG ------------------------------------------------------------------------------

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, colour, depth, rows, interlace=0, extra=b"", after=b""):
    """rows: the filtered scanlines (filter byte included), already in pass order."""
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra +
            chunk(b"IDAT", zlib.compress(b"".join(rows))) + after + chunk(b"IEND", b""))


def plain_rows(height, row):
    return [b"\x00" + row(y) for y in range(height)]


def png_seeds():
    write("png", "rgb_1x1.png", png(1, 1, 2, 8, [b"\x00\x10\x20\x30"]))
    write("png", "rgba_2x2.png", png(2, 2, 6, 8, plain_rows(2, lambda y: bytes([y * 90, 40, 200, 0, 7, 8, 9, 255]))))
    palette = chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255])) + chunk(b"tRNS", b"\x00\x80")
    write("png", "palette_trns_3x1.png", png(3, 1, 3, 8, [b"\x00\x00\x01\x02"], extra=palette))
    write("png", "grey1_9x2.png", png(9, 2, 0, 1, plain_rows(2, lambda y: bytes([0xA5 ^ y, 0x80]))))
    write("png", "grey_alpha_2x1.png", png(2, 1, 4, 8, [b"\x00\x11\x22\x33\x44"]))
    write("png", "rgb16_2x1.png", png(2, 1, 2, 16, [b"\x00" + bytes(range(1, 13))]))
    # Sub, Up, Average and Paeth filters, one row each.
    filtered = [bytes([f]) + bytes((f * 37 + i * 11) & 0xFF for i in range(12)) for f in (1, 2, 3, 4)]
    write("png", "filters_4x4.png", png(4, 4, 2, 8, filtered))
    # Adam7 on 3x3 RGB, the rows of the passes that are not empty, in pass order: pass 1
    # and pass 4 one pixel, pass 5 one row of 2, pass 6 two rows of 1, pass 7 one row of 3.
    widths = [1, 1, 2, 1, 1, 3]
    adam7 = [b"\x00" + bytes((17 * n + i) & 0xFF for i in range(3 * w)) for n, w in enumerate(widths)]
    write("png", "interlaced_3x3.png", png(3, 3, 2, 8, adam7, interlace=1))
    text = chunk(b"tEXt", b"Comment\x00seed") + chunk(b"gAMA", struct.pack(">I", 45455))
    write("png", "chunks_after_data.png", png(1, 1, 2, 8, [b"\x00\x01\x02\x03"], after=text))
    whole = png(4, 4, 2, 8, plain_rows(4, lambda y: bytes(range(y, y + 12))))
    write("png", "cut_in_data.png", whole[:-20])
    write("png", "cut_in_header.png", whole[:20])
    write("png", "signature_only.png", whole[:8])


# ---- JPEG -----------------------------------------------------------------------------
# Flat 8x8 pictures coded by hand: every DC difference is category 0 and every block ends
# at once, so one 1-bit Huffman code ("0") serves for each table.

def marker(code, body):
    return bytes([0xFF, code]) + struct.pack(">H", len(body) + 2) + body


def jpeg(components, progressive=False, restart=0, width=8, height=8):
    ids = list(range(1, components + 1))
    out = b"\xff\xd8" + marker(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    out += marker(0xDB, b"\x00" + bytes([1] * 64))
    sof = struct.pack(">BHHB", 8, height, width, components) + b"".join(bytes([i, 0x11, 0]) for i in ids)
    out += marker(0xC2 if progressive else 0xC0, sof)
    one_code = bytes([1] + [0] * 15) + b"\x00"
    out += marker(0xC4, b"\x00" + one_code) + marker(0xC4, b"\x10" + one_code)
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    if restart:
        out += marker(0xDD, struct.pack(">H", restart))

    def scan(comps, ss, se, bits_per_block):
        header = bytes([len(comps)]) + b"".join(bytes([i, 0x00]) for i in comps) + bytes([ss, se, 0])
        body = b""
        intervals = [blocks] if not restart else [min(restart, blocks - s) for s in range(0, blocks, restart)]
        for n, count in enumerate(intervals):
            bits = count * bits_per_block * (len(comps) if ss == 0 else 1)
            body += bytes([0x00] * (bits // 8)) + (bytes([0xFF >> (bits % 8)]) if bits % 8 else b"")
            if n + 1 < len(intervals):
                body += bytes([0xFF, 0xD0 + n % 8])
        return marker(0xDA, header) + body

    if progressive:
        out += scan(ids, 0, 0, 1)  # DC of every component
        for i in ids:
            out += scan([i], 1, 63, 1)  # an end-of-band run per block
    else:
        out += scan(ids, 0, 63, 2)
    return out + b"\xff\xd9"


def jpeg_seeds():
    write("jpeg", "grey_8x8.jpg", jpeg(1))
    write("jpeg", "colour_8x8.jpg", jpeg(3))
    write("jpeg", "colour_16x8_restart.jpg", jpeg(3, restart=1, width=16))
    write("jpeg", "progressive_8x8.jpg", jpeg(3, progressive=True))
    write("jpeg", "cmyk_8x8.jpg", jpeg(4))
    write("jpeg", "cut_in_header.jpg", jpeg(3)[:60])
    write("jpeg", "no_end_marker.jpg", jpeg(3)[:-2])


# ---- fonts ----------------------------------------------------------------------------

def font(rows, cols, fill=0, cells=None, magic=-100, extra=b""):
    head = struct.pack("<iiii", magic, rows, cols, fill)
    if cells is None:
        cells = 128 * rows * cols
    return head + b"".join(struct.pack("<i", i) for i in range(cells)) + extra


def font_seeds():
    write("font", "empty_0x0.font", font(0, 0))
    write("font", "counting_2x3.font", font(2, 3))
    write("font", "cut_cells_2x3.font", font(2, 3, fill=-5, cells=100, extra=b"\x01\x02"))
    write("font", "header_only_64x64.font", font(64, 64, fill=0x11223344, cells=0))
    write("font", "cut_row_20x30.font", font(20, 30, fill=9, cells=700, extra=b"\x05"))
    write("font", "rows_250.font", font(250, 2, fill=3, cells=10))
    write("font", "rows_251.font", font(251, 1, cells=0))
    write("font", "cols_negative.font", font(1, -1))
    write("font", "magic_100.font", font(1, 1, magic=100))
    write("font", "cut_header.font", font(3, 3)[:9])


# ---- tokenizer ------------------------------------------------------------------------

TEXTS = {
    "assignment.txt": b"x1_y = 3.14;\n",
    "operators.txt": b"a+=b i++ a<<b a&&b !! != === (( (= ** -= | |= ^= >= <= @@ \\\\ .. ## $$ %% //= :: := ;; ,= ~~ ``\n",
    "numbers.txt": b"1.2.3 .5 12abc -3 007 99999999999999999999999999999999999999999999\n",
    "strings.txt": b"\"a\\n\\t\\\"\\\\\\q\" \"it's\" '' \"open\n",
    "lines.txt": b"a\n  b\tc\r\nd\n\n\t e",
    "unknown.txt": b"? \x01\x7f\x80\xff\r\x00 x",
    "escape_at_end.txt": b"\"abc\\",
    # A client's changes to the class table: FF, count, (character, class) pairs, text.
    "table_edits.txt": b"\xff\x04 \x01?\x04\x00\x03x\x09a ? b\x00c x",
    # A line feed that a client made a letter: identifiers then run across lines.
    "line_feed_letter.txt": b"\xff\x01\n\x02ab\ncd\n\n e\t9\n",
}


def tokenizer_seeds():
    for name, text in TEXTS.items():
        write("tokenizer", name, text)


# ---- input recordings -------------------------------------------------------------------

def recording(body, frames, events, version=1):
    text = b"qel-input %d\n" % version + body
    return text + b"end %d %d %08x\n" % (frames, events, zlib.crc32(text))


HEAD = b"mouse 5 6 1\nmods 64\nkeys 2 97 276\npads 0\nevents\n"
PAD_HEAD = (b"mouse 0 0 0\nmods 0\nkeys 0\npads 2\n"
            b"pad 2 3 1 Stick%20One%25\naxes -32768 77\nbuttons 0 1 0\nhats 4\n"
            b"pad 0 0 0 -\naxes\nbuttons\nhats\nevents\n")
EVERY_KIND = (b"0 key_down 98 1 66\n0 key_up 98 0 0\n1 key_down 0 0 55357\n1 key_down 0 0 56832\n"
              b"1 mouse_move 10 11 -3 4 1\n2 mouse_down 1 10 11\n2 mouse_up 1 10 11\n2 mouse_down 4 1 1\n"
              b"2 mouse_up 5 1 1\n3 pad_axis 0 1 -9\n3 pad_button_down 0 2\n3 pad_button_up 0 2\n"
              b"3 pad_hat 0 0 8\n4 resize -1 70000\n4 focus 0 2\n5 quit\n")


def input_seeds():
    write("input", "every_kind.rec", recording(HEAD + EVERY_KIND, 6, 16))
    write("input", "pads.rec", recording(PAD_HEAD + EVERY_KIND, 7, 16))
    write("input", "no_events.rec", recording(HEAD, 1, 0))
    many = b"".join(b"0 mouse_move %d %d 1 -1 0\n" % (i, 300 - i) for i in range(300))
    write("input", "full_queue.rec", recording(HEAD + many + b"1 quit\n", 2, 301))
    write("input", "empty_frames.rec", recording(HEAD + b"9 quit\n", 100, 1))
    write("input", "many_frames.rec", recording(HEAD, 2000000000, 0))
    write("input", "version_2.rec", recording(HEAD, 1, 0, version=2))
    whole = recording(HEAD + EVERY_KIND, 6, 16)
    write("input", "cut_in_events.rec", whole[:len(whole) // 2])
    write("input", "bad_checksum.rec", whole[:-3] + b"00\n")


# ---- WAV ------------------------------------------------------------------------------

def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def wav_chunk(kind, body, declared=None):
    size = len(body) if declared is None else declared
    return kind + struct.pack("<I", size) + body + (b"\x00" if len(body) % 2 else b"")


def fmt(channels, rate, bits, tag=1, block=None, extensible=False):
    block = channels * bits // 8 if block is None else block
    body = struct.pack("<HHIIHH", 0xFFFE if extensible else tag, channels, rate, rate * block, block, bits)
    if extensible:
        body += struct.pack("<HHI", 22, bits, 3) + struct.pack("<H", tag) + b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"
    return wav_chunk(b"fmt ", body)


def wav_seeds():
    ramp16 = b"".join(struct.pack("<h", (i * 997) % 65536 - 32768) for i in range(64))
    ramp8 = bytes(range(0, 256, 4))
    write("wav", "stereo16_48k.wav", riff(fmt(2, 48000, 16), wav_chunk(b"data", ramp16)))
    write("wav", "mono8_8k.wav", riff(fmt(1, 8000, 8), wav_chunk(b"data", ramp8)))
    write("wav", "mono16_22k_odd.wav", riff(fmt(1, 22050, 16), wav_chunk(b"data", ramp16[:34])))
    write("wav", "six_channels.wav", riff(fmt(6, 44100, 16), wav_chunk(b"data", ramp16[:60])))
    write("wav", "extensible.wav", riff(fmt(2, 96000, 16, extensible=True), wav_chunk(b"data", ramp16)))
    write("wav", "list_before_fmt.wav", riff(wav_chunk(b"LIST", b"INFOabc"), fmt(2, 48000, 16), wav_chunk(b"data", ramp16)))
    write("wav", "data_claims_4g.wav", riff(fmt(2, 48000, 16), wav_chunk(b"data", ramp16, 0xFFFFFFFF)))
    write("wav", "data_before_fmt.wav", riff(wav_chunk(b"data", ramp16), fmt(2, 48000, 16)))
    write("wav", "block_lies.wav", riff(fmt(2, 48000, 16, block=3), wav_chunk(b"data", ramp16)))
    write("wav", "float_tag.wav", riff(fmt(2, 48000, 32, tag=3), wav_chunk(b"data", ramp16)))
    write("wav", "no_data.wav", riff(fmt(1, 48000, 16)))


# ---- text faces: BDF, PSF and TrueType ---------------------------------------------------

def bdf_font(glyphs, ascent=7, descent=1, extra=""):
    out = "STARTFONT 2.1\nFONT seed\nSIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 -1\n" + extra
    out += "STARTPROPERTIES 2\nFONT_ASCENT %d\nFONT_DESCENT %d\nENDPROPERTIES\nCHARS %d\n" % (ascent, descent, len(glyphs))
    for cp, (w, h, xo, yo, rows) in glyphs.items():
        out += "STARTCHAR u%04X\nENCODING %d\nSWIDTH 500 0\nDWIDTH %d 0\nBBX %d %d %d %d\nBITMAP\n" % (cp, cp, w + 1, w, h, xo, yo)
        out += "".join("%0*X\n" % ((w + 7) // 8 * 2, r) for r in rows)
        out += "ENDCHAR\n"
    return (out + "ENDFONT\n").encode()


def psf1(height, unicode_table):
    mode = 0x02 if unicode_table else 0x00
    body = bytes((g * 37 + r * 11) & 0xFF for g in range(256) for r in range(height))
    table = b""
    if unicode_table:
        for g in range(256):
            table += struct.pack("<H", 0x400 + g) + (b"\xfe\xff" + struct.pack("<HH", 0x41, 0x301) if g == 65 else b"") + b"\xff\xff"
    return bytes([0x36, 0x04, mode, height]) + body + table


def psf2(width, height, count, table):
    row = (width + 7) // 8
    body = bytes((g * 13 + i) & 0xFF for g in range(count) for i in range(row * height))
    head = struct.pack("<IIIIIIII", 0x864AB572, 0, 32, 1 if table else 0, count, row * height, height, width)
    return head + body + table


def sfnt(tables):
    tags = sorted(tables)
    n = len(tags)
    entry = max(i for i in range(8) if 2 ** i <= n)
    out = struct.pack(">IHHHH", 0x00010000, n, 16 * 2 ** entry, entry, 16 * n - 16 * 2 ** entry)
    offset = 12 + 16 * n
    records, data = b"", b""
    for tag in tags:
        body = tables[tag]
        records += struct.pack(">4sIII", tag, sum(struct.unpack(">%dI" % ((len(body) + 3) // 4), body + b"\0" * (-len(body) % 4))) & 0xFFFFFFFF, offset + len(data), len(body))
        data += body + b"\0" * (-len(body) % 4)
    return out + records + data


def simple_glyph(contours):
    points = [p for c in contours for p in c]
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    out = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for c in contours:
        end += len(c)
        out += struct.pack(">H", end)
    out += struct.pack(">H", 0) + bytes([1] * len(points))
    px = py = 0
    dx = b"".join(struct.pack(">h", p[0] - q) for p, q in zip(points, [0] + xs[:-1]))
    dy = b"".join(struct.pack(">h", p[1] - q) for p, q in zip(points, [0] + ys[:-1]))
    return out + dx + dy


def truetype(kern=True):
    box = [(50, 0), (50, 700), (450, 700), (450, 0)]
    hole = [(150, 100), (350, 100), (350, 600), (150, 600)]
    tri = [(0, 0), (300, 700), (600, 0)]
    glyphs = [simple_glyph([box, hole]), simple_glyph([tri]), simple_glyph([box])]
    # glyph 3: a composite of glyph 2 and glyph 1 moved right
    glyphs.append(struct.pack(">hhhhh", -1, 0, 0, 900, 700) + struct.pack(">HHbb", 0x0002 | 0x0020, 2, 0, 0) +
                  struct.pack(">HHbb", 0x0002, 1, 100, 0))
    glyf, loca = b"", []
    for g in glyphs:
        loca.append(len(glyf) // 2)
        glyf += g + b"\0" * (len(g) % 2)
    loca.append(len(glyf) // 2)
    n = len(glyphs)
    head = struct.pack(">IIIIHHQQhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, 1000, 0, 0, 0, 0, 900, 700,
                       0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 1000, 0, 0, 900, 1, 0, 0, 0, 0, 0, 0, 0, n)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, n, 8, 2, 16, 3, 2, 0, 0, 0, 0, 0, 0, 2, 1)
    hmtx = b"".join(struct.pack(">Hh", a, 0) for a in (500, 600, 500, 1000))
    segs = [(65, 67, 1 - 65), (0xFFFF, 0xFFFF, 1)]
    sc = len(segs)
    sub = struct.pack(">HHHHHHH", 4, 16 + 8 * sc, 0, 2 * sc, 2, 0, 2 * sc - 2)
    sub += b"".join(struct.pack(">H", e) for _, e, _ in segs) + b"\0\0"
    sub += b"".join(struct.pack(">H", s0) for s0, _, _ in segs)
    sub += b"".join(struct.pack(">h", d) for _, _, d in segs) + b"\0\0" * sc
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
    tables = {b"head": head, b"hhea": hhea, b"maxp": maxp, b"hmtx": hmtx, b"cmap": cmap,
              b"loca": b"".join(struct.pack(">H", o) for o in loca), b"glyf": glyf}
    if kern:
        pairs = [(1, 2, -80), (2, 1, -40)]
        body = struct.pack(">HHHH", len(pairs), 12, 1, 0) + b"".join(struct.pack(">HHh", *p) for p in pairs)
        tables[b"kern"] = struct.pack(">HHHHH", 0, 1, 0, 6 + len(body), 0x0001) + body
    return sfnt(tables)


def text_seeds():
    write("text_bitmap", "small.bdf", bdf_font({65: (5, 7, 0, 0, [0x20, 0x50, 0x88, 0xF8, 0x88, 0x88, 0x00]),
                                                 0x3A9: (7, 8, 0, -1, [0x7C, 0x82, 0x82, 0x82, 0x44, 0x28, 0xEE, 0x00]),
                                                 0xFFFD: (8, 8, -1, -1, [0xFF] * 8)}))
    write("text_bitmap", "wide.bdf", bdf_font({0x2500: (12, 3, 0, 2, [0xFFF0, 0x0000, 0xFFF0])}, ascent=4, descent=0))
    write("text_bitmap", "no_ascent.bdf", b"STARTFONT 2.1\nFONTBOUNDINGBOX 4 4 0 0\nCHARS 1\nSTARTCHAR a\nENCODING 97\n"
          b"BBX 4 4 0 0\nBITMAP\nF0\n90\n90\nF0\nENDCHAR\nENDFONT\n")
    write("text_bitmap", "psf1_plain.psf", psf1(8, False))
    write("text_bitmap", "psf1_table.psf", psf1(6, True))
    table = b"".join(chr(0x41 + g).encode() + (b"\xce\xa9" if g == 1 else b"") + b"\xfe" + b"e\xcc\x81" + b"\xff"
                     for g in range(4))
    write("text_bitmap", "psf2_table.psf", psf2(10, 12, 4, table))
    write("text_bitmap", "psf2_plain.psf", psf2(8, 4, 16, b""))
    write("truetype", "tiny.ttf", truetype(kern=True))
    write("truetype", "tiny_nokern.ttf", truetype(kern=False))
    font = truetype()
    write("truetype", "tiny.ttc", struct.pack(">4sIII", b"ttcf", 0x00010000, 1, 16) +
          sfnt_at(font, 16))


def sfnt_at(font, at):
    """The font with its table offsets moved by `at` bytes (to sit inside a collection)."""
    n = struct.unpack(">H", font[4:6])[0]
    out = bytearray(font)
    for i in range(n):
        o = 12 + 16 * i + 8
        out[o:o + 4] = struct.pack(">I", struct.unpack(">I", font[o:o + 4])[0] + at)
    return bytes(out)


if __name__ == "__main__":
    png_seeds()
    jpeg_seeds()
    font_seeds()
    tokenizer_seeds()
    input_seeds()
    wav_seeds()
    text_seeds()
