#!/usr/bin/env python3
"""Scales the app icon to the square sizes of the icon theme.

    scale_icon.py SOURCE.png OUTPUT_FOLDER SIZE...

Writes OUTPUT_FOLDER/SIZExSIZE/apps/org.quillmoor.Notebook.png for every SIZE,
each replaced atomically. Needs Debian's python3-pil.
"""
import os
import sys

from PIL import Image


def main():
    source, folder, *sizes = sys.argv[1:]
    with Image.open(source) as image:
        image = image.convert("RGBA")
        for size in map(int, sizes):
            target = os.path.join(folder, f"{size}x{size}", "apps")
            os.makedirs(target, exist_ok=True)
            output = os.path.join(target, "org.quillmoor.Notebook.png")
            scaled = image if image.size == (size, size) else image.resize((size, size), Image.LANCZOS)
            scaled.save(output + ".tmp", format="PNG")
            os.replace(output + ".tmp", output)


main()
