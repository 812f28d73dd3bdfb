#!/usr/bin/python3
"""Writes tests/data/image_goldens.csv: what an independent decoder (Pillow, Debian's
python3-pil) sees in every valid third-party test image, as the library's surfaces hold
them: R, G, B bytes plus alpha 255, row by row, hashed with 64-bit FNV-1a.

A sixth column, for every PNG with transparency (an alpha channel or a tRNS chunk), hashes
the R, G, B, A pixels that qel::image::load with keep_alpha gives: the alpha channel's
high byte, or A = 0 where tRNS makes a palette entry, grey level or colour transparent
(compared with the full stored samples, as the PNG format defines it), 255 elsewhere. The
stored samples that tRNS needs are taken from Pillow where it keeps them; for 16-bit RGB,
which Pillow reduces to 8 bits, from a small decoder of the image data here.

The library's choices for images that are not 8-bit RGB(A) are mirrored here: palette
and grey expand to R, G, B; alpha and tRNS are ignored; 16-bit samples keep their high
byte; CMYK converts to RGB. A file the decoder decodes only once told to accept a
truncated stream is listed as "truncated"; one it refuses even then, as "refused".

Run from the repository root (the command that made the checked-in file):
    /usr/bin/python3 tests/image/make_image_goldens.py ../shared/testdata > tests/data/image_goldens.csv
"""
import csv
import os
import struct
import sys
import warnings
import zlib

from PIL import Image, ImageFile

FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3
MASK = (1 << 64) - 1


def fnv1a64(data):
    h = FNV_OFFSET
    for byte in data:
        h = ((h ^ byte) * FNV_PRIME) & MASK
    return h


def surface_bytes(im):
    """The image as R, G, B, 255 bytes."""
    if im.mode in ("I", "I;16", "I;16B"):
        # 16-bit grey: Pillow keeps the full sample; the surface keeps its high byte.
        grey = bytes(v >> 8 for v in im.getdata())
        rgb = Image.frombytes("L", im.size, grey).convert("RGB")
    elif im.mode in ("LA", "RGBA"):
        rgb = im.convert("RGBA").convert("RGB") if im.mode == "LA" else im.convert("RGB")
    else:
        rgb = im.convert("RGB")  # 1, L, P (tRNS ignored), RGB, CMYK
    data = rgb.tobytes()
    out = bytearray(len(data) // 3 * 4)
    out[0::4] = data[0::3]
    out[1::4] = data[1::3]
    out[2::4] = data[2::3]
    out[3::4] = b"\xff" * (len(data) // 3)
    return bytes(out)


def png_chunks(path):
    """(type, data) of every chunk of the PNG file at path."""
    with open(path, "rb") as f:
        data = f.read()
    pos, chunks = 8, []
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunks.append((kind.decode("latin-1"), data[pos + 8:pos + 8 + length]))
        pos += 12 + length
    return chunks


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def samples_16bit_rgb(chunks, width, height):
    """The R, G, B samples of a non-interlaced 16-bit RGB PNG, one tuple a pixel."""
    raw = zlib.decompress(b"".join(d for k, d in chunks if k == "IDAT"))
    bpp, stride = 6, width * 6
    prev, pixels, pos = bytearray(stride), [], 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 0xFF
        for x in range(width):
            pixels.append(struct.unpack(">3H", bytes(line[x * 6:x * 6 + 6])))
        prev = line
    return pixels


def rgba_bytes(path, im):
    """The R, G, B, A pixels of a PNG with transparency, or None for one without."""
    chunks = png_chunks(path)
    ihdr = next(d for k, d in chunks if k == "IHDR")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", ihdr)
    trns = next((d for k, d in chunks if k == "tRNS"), None)
    if colour in (4, 6):  # an alpha channel: Pillow keeps the high byte of 16-bit samples
        data = im.convert("RGBA").tobytes()
        return data
    if trns is None:
        return None
    rgb = surface_bytes(im)  # R, G, B, 255
    out = bytearray(rgb)
    if colour == 3:
        indices = list(im.getdata())
        for i, index in enumerate(indices):
            out[i * 4 + 3] = trns[index] if index < len(trns) else 255
    elif colour == 0:
        key = struct.unpack(">H", trns[:2])[0]
        if depth == 16:
            stored = list(im.getdata())  # Pillow keeps the full 16-bit sample
        else:
            scale = 255 // ((1 << depth) - 1)  # Pillow widens 1, 2 and 4-bit grey to 0-255
            stored = [v // scale for v in im.convert("L").getdata()]
        for i, value in enumerate(stored):
            out[i * 4 + 3] = 0 if value == key else 255
    elif colour == 2:
        key = struct.unpack(">3H", trns[:6])
        if depth == 16:
            assert interlace == 0, "the small decoder reads only non-interlaced images"
            stored = samples_16bit_rgb(chunks, width, height)
        else:
            stored = list(im.convert("RGB").getdata())
        for i, value in enumerate(stored):
            out[i * 4 + 3] = 0 if tuple(value) == key else 255
    return bytes(out)


def entry(root, rel):
    for status, accept_truncated in (("ok", False), ("truncated", True)):
        ImageFile.LOAD_TRUNCATED_IMAGES = accept_truncated
        try:
            with Image.open(os.path.join(root, rel)) as im:
                im.load()
                row = [rel, status, im.size[0], im.size[1], "%016x" % fnv1a64(surface_bytes(im))]
                rgba = rgba_bytes(os.path.join(root, rel), im) if rel.endswith(".png") else None
                return row + ["" if rgba is None else "%016x" % fnv1a64(rgba)]
        except Exception:  # noqa: BLE001 - any refusal is the answer
            pass
    return [rel, "refused", "", "", "", ""]


def main():
    warnings.simplefilter("ignore")  # Pillow's advice on palette transparency
    root = sys.argv[1] if len(sys.argv) > 1 else "../shared/testdata"
    files = []
    with open(os.path.join(root, "pngsuite", "EXPECTED.tsv")) as table:
        for row in csv.reader(table, delimiter="\t"):
            if row and not row[0].startswith("#") and row[6] == "no":
                files.append("pngsuite/" + row[0])
    with open(os.path.join(root, "jpeg", "EXPECTED.tsv")) as table:
        for row in csv.reader(table, delimiter="\t"):
            if row and not row[0].startswith("#"):
                files.append("jpeg/" + row[0])
    files += ["photos/coffee.png", "photos/chelsea.png", "photos/retina.jpg"]

    out = csv.writer(sys.stdout, lineterminator="\n")
    print("# file,status,width,height,fnv1a64 of the R,G,B,255 pixels,fnv1a64 of the R,G,B,A pixels kept with")
    print("# their transparency (PNGs with an alpha channel or tRNS only); made with Pillow by")
    print("# /usr/bin/python3 tests/image/make_image_goldens.py ../shared/testdata > tests/data/image_goldens.csv")
    for rel in files:
        out.writerow(entry(root, rel))


if __name__ == "__main__":
    main()
