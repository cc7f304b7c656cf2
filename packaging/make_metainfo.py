#!/usr/bin/env python3
"""Fills the AppStream template: the releases come from the change log.

    make_metainfo.py TEMPLATE CHANGELOG SCREENSHOT_BASE_URL OUTPUT

Each "## VERSION（DATE）" section of the change log becomes a release; its
paragraphs and "- " items become the release description, and each "### TITLE"
a paragraph "TITLE：" ahead of its items. The output is replaced atomically.
"""
import os
import re
import sys
from xml.sax.saxutils import escape

HEADING = re.compile(r"^## +(\S+?) *[（(] *(\d{4}-\d{2}-\d{2}) *[）)] *$")


def text(line):
    return escape(line.replace("`", "").strip())


def releases(changelog):
    found = []  # [version, date, [(kind, text)]]
    for raw in changelog.splitlines():
        line = raw.rstrip()
        match = HEADING.match(line)
        if match:
            found.append([match.group(1), match.group(2), []])
        elif line.startswith("## "):
            sys.exit(f"change log: a release heading needs its date: {line!r}")
        elif not found or not line.strip():
            continue
        elif line.startswith("### "):
            found[-1][2].append(("p", text(line[4:]) + "："))
        elif line.startswith("- "):
            found[-1][2].append(("li", text(line[2:])))
        else:
            found[-1][2].append(("p", text(line)))
    if not found:
        sys.exit("change log: no release")
    out = []
    for version, date, blocks in found:
        out.append(f'    <release version="{escape(version)}" date="{date}">')
        out.append("      <description>")
        in_list = False
        for kind, body in blocks:
            if kind == "li" and not in_list:
                out.append("        <ul>")
                in_list = True
            elif kind != "li" and in_list:
                out.append("        </ul>")
                in_list = False
            indent = "          " if kind == "li" else "        "
            out.append(f"{indent}<{kind}>{body}</{kind}>")
        if in_list:
            out.append("        </ul>")
        out.append("      </description>")
        out.append("    </release>")
    return "\n".join(out)


def main():
    template, changelog, base_url, output = sys.argv[1:5]
    with open(template, encoding="utf-8") as f:
        body = f.read()
    with open(changelog, encoding="utf-8") as f:
        body = body.replace("@RELEASES@", releases(f.read()))
    body = body.replace("@SCREENSHOT_BASE_URL@", escape(base_url.rstrip("/")))
    temporary = output + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(body)
    os.replace(temporary, output)


main()
