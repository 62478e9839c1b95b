#!/usr/bin/python3
"""Draws the program's icon: a ticket on the window's background colour.

Writes icon.png (256x256, 32-bit RGBA) and tolquen.ico, an icon file holding that PNG as its one image.
Run with Debian's /usr/bin/python3 (python3-pil).
"""
import pathlib
import struct

from PIL import Image, ImageDraw

SIZE = 256
HERE = pathlib.Path(__file__).resolve().parent


def draw() -> Image.Image:
    # Drawn at four times the size and scaled down, for smooth edges.
    scale = 4
    big = SIZE * scale
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    pen = ImageDraw.Draw(image)
    pen.rounded_rectangle((0, 0, big - 1, big - 1), radius=48 * scale, fill=(27, 38, 54, 255))
    # The ticket: a warm card with a notch on each side and a perforation line.
    left, top, right, bottom = 36 * scale, 76 * scale, 220 * scale, 180 * scale
    pen.rounded_rectangle((left, top, right, bottom), radius=14 * scale, fill=(246, 183, 60, 255))
    notch = 16 * scale
    middle = (top + bottom) // 2
    for x in (left, right):
        pen.ellipse((x - notch, middle - notch, x + notch, middle + notch), fill=(0, 0, 0, 0))
    stub = 168 * scale
    for y in range(top + 10 * scale, bottom - 8 * scale, 14 * scale):
        pen.rectangle((stub - 2 * scale, y, stub + 2 * scale, y + 7 * scale), fill=(27, 38, 54, 255))
    # A "T" on the main part of the ticket.
    ink = (27, 38, 54, 255)
    pen.rectangle((62 * scale, 98 * scale, 142 * scale, 114 * scale), fill=ink)
    pen.rectangle((94 * scale, 98 * scale, 110 * scale, 160 * scale), fill=ink)
    return image.resize((SIZE, SIZE), Image.LANCZOS)


def write_ico(png: bytes, path: pathlib.Path) -> None:
    # ICONDIR, one ICONDIRENTRY (0 stands for 256), then the PNG itself.
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(png), 6 + 16)
    path.write_bytes(header + entry + png)


def main() -> None:
    png_path = HERE / "icon.png"
    draw().save(png_path, format="PNG", optimize=True)
    write_ico(png_path.read_bytes(), HERE / "tolquen.ico")


if __name__ == "__main__":
    main()
