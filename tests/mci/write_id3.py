# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes an ID3v2.3 or 2.4 tag with mutagen, for the tag reader's tests.

write_id3.py FILE VERSION ENCODING FIELD=VALUE...
VERSION 3 or 4; ENCODING latin1, utf16 (with a byte order mark), utf16be or utf8; FIELD one of
title, artist, albumartist, album, track (artist and albumartist may repeat: the frame's values),
picture=TYPE:MIME:PATH (may repeat), chapter=ID:START:END:TITLE (a CHAP frame, times in ms; no TIT2
sub-frame for an empty title) and toc=ID:FLAGS:CHILD,CHILD... (a CTOC frame; FLAGS holds t for
top-level, o for ordered).
"""
import sys

from mutagen.id3 import APIC, CHAP, CTOC, ID3, TALB, TIT2, TPE1, TPE2, TRCK, CTOCFlags, Encoding

FRAMES = {"title": TIT2, "artist": TPE1, "albumartist": TPE2, "album": TALB, "track": TRCK}
ENCODINGS = {"latin1": Encoding.LATIN1, "utf16": Encoding.UTF16, "utf16be": Encoding.UTF16BE,
             "utf8": Encoding.UTF8}


def main(path, version, encoding, *fields):
    encoding = ENCODINGS[encoding]
    values = {}
    tag = ID3()
    for field in fields:
        name, value = field.split("=", 1)
        if name == "picture":
            kind, mime, picture = value.split(":", 2)
            with open(picture, "rb") as f:
                tag.add(APIC(encoding=encoding, mime=mime, type=int(kind), desc=f"picture {len(tag)}", data=f.read()))
        elif name == "chapter":
            element, start, end, title = value.split(":", 3)
            titles = [TIT2(encoding=encoding, text=[title])] if title else []
            tag.add(CHAP(element_id=element, start_time=int(start), end_time=int(end), sub_frames=titles))
        elif name == "toc":
            element, letters, children = value.split(":", 2)
            flags = (CTOCFlags.TOP_LEVEL if "t" in letters else 0) | (CTOCFlags.ORDERED if "o" in letters else 0)
            tag.add(CTOC(element_id=element, flags=flags, child_element_ids=children.split(","), sub_frames=[]))
        else:
            values.setdefault(name, []).append(value)
    for name, text in values.items():
        tag.add(FRAMES[name](encoding=encoding, text=text))
    # v2.3 has no multi-valued frames; mutagen joins values with "/" there.
    tag.save(path, v2_version=int(version), v1=0, padding=lambda info: 0)


if __name__ == "__main__":
    main(*sys.argv[1:])
