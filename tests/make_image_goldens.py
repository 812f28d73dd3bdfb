#!/usr/bin/python3
"""Writes tests/data/image_goldens.csv: what an independent decoder (Pillow, Debian's
python3-pil) sees in every valid third-party test image, as the library's surfaces hold
them: R, G, B bytes plus alpha 255, row by row, hashed with 64-bit FNV-1a.

The library's choices for images that are not 8-bit RGB(A) are mirrored here: palette
and grey expand to R, G, B; alpha and tRNS are ignored; 16-bit samples keep their high
byte; CMYK converts to RGB. A file the decoder decodes only once told to accept a
truncated stream is listed as "truncated"; one it refuses even then, as "refused".

Run from the repository root (the command that made the checked-in file):
    /usr/bin/python3 tests/make_image_goldens.py ../shared/testdata > tests/data/image_goldens.csv
"""
import csv
import os
import sys
import warnings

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


def entry(root, rel):
    for status, accept_truncated in (("ok", False), ("truncated", True)):
        ImageFile.LOAD_TRUNCATED_IMAGES = accept_truncated
        try:
            with Image.open(os.path.join(root, rel)) as im:
                im.load()
                return [rel, status, im.size[0], im.size[1], "%016x" % fnv1a64(surface_bytes(im))]
        except Exception:  # noqa: BLE001 - any refusal is the answer
            pass
    return [rel, "refused", "", "", ""]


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
    print("# file,status,width,height,fnv1a64 of the R,G,B,255 pixels; made with Pillow by")
    print("# /usr/bin/python3 tests/make_image_goldens.py ../shared/testdata > tests/data/image_goldens.csv")
    for rel in files:
        out.writerow(entry(root, rel))


if __name__ == "__main__":
    main()
