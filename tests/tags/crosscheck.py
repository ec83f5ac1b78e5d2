#!/usr/bin/python3
"""Cross-check of Zamvero's tag readers against files written by real taggers.

    crosscheck.py ZAMVERO_TAGS WORKDIR      write the files, compare, exit 1 on a mismatch
    crosscheck.py --make-only WORKDIR       only write the files (fuzzing seeds)

The files are tagged with eyeD3 (2.3 and 2.4), id3v2, lame, ffmpeg and mutagen, in
Latin-1, UTF-16 with byte-order mark, UTF-16BE and UTF-8, with Cyrillic text in each;
a few are built here from frames that mutagen wrote: an extended header, an
unsynchronised tag (whole tag in 2.3, frame by frame in 2.4), a version 2.2 tag, a 2.3
tag with 2.2's three-letter frame IDs and a zero byte (as iTunes 12.1 wrote them), and
the shapes other writers give their tags: version 2.4 frame sizes written as plain
integers after a cover, the extended-header flag set with no extended header, 16-bit
comment and link descriptions in both byte orders, grouped frames.

Where mutagen cannot read a shape (it takes a frame's group byte for its text
encoding), the expected values come from a twin file with the same frames ungrouped.

For every file, title, artist, album, year, comment and genre printed by
`zamvero-tags --raw` must equal what mutagen reads, after the readers' own rules:
the first 500 bytes of a frame body, texts trimmed of bytes 0..32 at both ends,
TIT1/TOAL/TDRC standing in for an empty TIT2/TALB/TYER, genre references "(n)"
dropped, the last COMM frame winning, 16-bit units whose low byte is 0xFF left out.
8-bit texts are compared as bytes (the readers keep them raw), 16-bit texts as UTF-8.
The ID3v1 trailer is compared with mutagen's ID3v1 parser.
"""

import math
import os
import shutil
import struct
import subprocess
import sys
import urllib.parse
import wave
import zlib

from mutagen.id3 import (APIC, COMM, ID3, TALB, TCON, TDRC, TENC, TIT1, TIT2, TPE1, TRCK, TYER,
                         WXXX, ID3NoHeaderError)
from mutagen.id3._id3v1 import ParseID3v1

CYR_TITLE = "Группа крови"
CYR_ARTIST = "Кино"
CYR_ALBUM = "Звезда по имени Солнце"
CYR_COMMENT = "Любимая песня"
CYR_GENRE = "Русский рок"

UTF8_ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")


def run(cmd, **kw):
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=UTF8_ENV,
                            **kw)
    if result.returncode != 0:
        raise SystemExit("crosscheck: %r failed:\n%s" % (cmd, result.stderr.decode(errors="replace")))
    return result


# ---------------------------------------------------------------- raw tag helpers

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def unsyncsafe(b):
    return (b[0] & 0x7F) << 21 | (b[1] & 0x7F) << 14 | (b[2] & 0x7F) << 7 | (b[3] & 0x7F)


def unsynchronise(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] == 0 or data[i + 1] >= 0xE0):
            out.append(0)
    return bytes(out)


def split_file(path):
    """(version, frames [(id, flags, payload)], audio) of a file with a plain 2.3/2.4 tag."""
    data = open(path, "rb").read()
    assert data[:3] == b"ID3" and data[5] == 0, path
    version = data[3]
    size = unsyncsafe(data[6:10])
    body, audio = data[10:10 + size], data[10 + size:]
    frames, i = [], 0
    while i + 10 <= len(body) and body[i] != 0:
        fid = body[i:i + 4]
        n = unsyncsafe(body[i + 4:i + 8]) if version == 4 else struct.unpack(">I", body[i + 4:i + 8])[0]
        frames.append((fid, body[i + 8:i + 10], body[i + 10:i + 10 + n]))
        i += 10 + n
    return version, frames, audio


def frame_bytes(version, fid, flags, payload):
    size = syncsafe(len(payload)) if version == 4 else struct.pack(">I", len(payload))
    return fid + size + flags + payload


def tag_bytes(version, flags, body, padding=64):
    body += bytes(padding)
    return b"ID3" + bytes([version, 0, flags]) + syncsafe(len(body)) + body


# ---------------------------------------------------------------- the fixtures

def make_audio(workdir):
    wav = os.path.join(workdir, "tone.wav")
    with wave.open(wav, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i * 0.35)))
                               for i in range(2000)))
    base = os.path.join(workdir, "base.mp3")
    run(["lame", "--quiet", "-b", "16", wav, base])
    cover = os.path.join(workdir, "cover.jpg")
    run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=48x48",
         "-frames:v", "1", cover])
    return base, cover


def make_fixtures(workdir):
    os.makedirs(workdir, exist_ok=True)
    files = os.path.join(workdir, "files")
    shutil.rmtree(files, ignore_errors=True)
    os.makedirs(files)
    base, cover = make_audio(workdir)
    made = []

    def fresh(name):
        path = os.path.join(files, name + ".mp3")
        shutil.copyfile(base, path)
        made.append(path)
        return path

    # eyeD3, version 2.3: Latin-1, and UTF-16 with a cover written before the title.
    run(["eyeD3", "-Q", "--to-v2.3", "--encoding", "latin1", "-t", "Café au lait",
         "-a", "Zoë Ångström", "-A", "Déjà vu", "-Y", "1999", "-c", "Très bien",
         "-G", "Jazz", "-n", "4", fresh("eyed3_v23_latin1")])
    run(["eyeD3", "-Q", "--to-v2.3", "--encoding", "utf16", "-t", CYR_TITLE, "-a", CYR_ARTIST,
         "-A", CYR_ALBUM, "-Y", "1988", "-c", CYR_COMMENT, "-G", CYR_GENRE,
         "--add-image", cover + ":FRONT_COVER", fresh("eyed3_v23_utf16_cover")])
    # eyeD3, version 2.4: UTF-8, UTF-16 and UTF-16BE.
    for enc in ("utf8", "utf16", "utf16-be"):
        run(["eyeD3", "-Q", "--to-v2.4", "--encoding", enc, "-t", CYR_TITLE, "-a", CYR_ARTIST,
             "-A", CYR_ALBUM, "--recording-date", "2004-05-01", "-c", CYR_COMMENT,
             "-G", CYR_GENRE, fresh("eyed3_v24_" + enc.replace("-", ""))])

    # id3v2 (version 2.3, 8-bit frames): plain ASCII, Windows-1251 bytes and UTF-8 bytes
    # as a Russian user's terminal hands them over.
    run(["id3v2", "-t", "Plain Title", "-a", "Plain Artist", "-A", "Plain Album", "-y", "2001",
         "-c", "Plain comment", "-g", "17", "-T", "3/12", fresh("id3v2_ascii")])
    for name, codec in (("id3v2_cp1251", "cp1251"), ("id3v2_utf8_bytes", "utf-8")):
        run([b"id3v2", b"-t", CYR_TITLE.encode(codec), b"-a", CYR_ARTIST.encode(codec),
             b"-A", CYR_ALBUM.encode(codec), b"-y", b"1986", b"-c", CYR_COMMENT.encode(codec),
             b"-g", b"17", os.fsencode(fresh(name))])

    # lame (version 2.3 and an ID3v1 trailer): Latin-1 and UTF-16.
    src = fresh("lame_latin1")
    os.remove(src)
    made.pop()
    wav = os.path.join(workdir, "tone.wav")
    run(["lame", "--quiet", "-b", "16", "--id3v2-latin1", "--add-id3v2", "--tt", "Crème brûlée",
         "--ta", "Lame Artist", "--tl", "Lame Album", "--ty", "2003", "--tc", "Lame comment",
         "--tg", "Blues", "--tn", "5", wav, src])
    made.append(src)
    dst = os.path.join(files, "lame_utf16.mp3")
    run(["lame", "--quiet", "-b", "16", "--id3v2-utf16", "--tt", CYR_TITLE, "--ta", CYR_ARTIST,
         "--tl", CYR_ALBUM, "--ty", "1990", "--tc", CYR_COMMENT, "--tg", "Rock", wav, dst])
    made.append(dst)

    # ffmpeg: version 2.3 (UTF-16 for Cyrillic) with a cover, and version 2.4 (UTF-8).
    for version in ("3", "4"):
        dst = os.path.join(files, "ffmpeg_v2%s.mp3" % version)
        cmd = ["ffmpeg", "-loglevel", "error", "-y", "-i", base]
        if version == "3":
            cmd += ["-i", cover, "-map", "0:a", "-map", "1:v", "-disposition:v", "attached_pic"]
        cmd += ["-c", "copy", "-id3v2_version", version, "-metadata", "title=" + CYR_TITLE,
                "-metadata", "artist=" + CYR_ARTIST, "-metadata", "album=" + CYR_ALBUM,
                "-metadata", "date=1991", "-metadata", "genre=" + CYR_GENRE, dst]
        run(cmd)
        made.append(dst)

    # mutagen: each encoding, a cap-sized title, TIT1 and TDRC standing in.
    def mutagen_file(name, version, enc, frames):
        path = fresh(name)
        tag = ID3()
        for f in frames:
            tag.add(f)
        tag.save(path, v2_version=version)
        return path

    def texts(enc, year_frame):
        return [TIT2(encoding=enc, text=CYR_TITLE), TPE1(encoding=enc, text=CYR_ARTIST),
                TALB(encoding=enc, text=CYR_ALBUM), year_frame,
                TCON(encoding=enc, text="(17)" + CYR_GENRE),
                COMM(encoding=enc, lang="rus", desc="", text=CYR_COMMENT)]

    mutagen_file("mutagen_v23_utf16", 3, 1, texts(1, TYER(encoding=1, text="1984")))
    mutagen_file("mutagen_v24_utf16be", 4, 2, texts(2, TDRC(encoding=2, text="1985-03-02")))
    mutagen_file("mutagen_v24_utf8", 4, 3, texts(3, TDRC(encoding=3, text="1987")))
    mutagen_file("mutagen_v24_latin1", 4, 0,
                 [TIT2(encoding=0, text="Naïve"), TPE1(encoding=0, text="Señor"),
                  TDRC(encoding=0, text="2010-10-10"), TCON(encoding=0, text="Pop"),
                  COMM(encoding=0, lang="eng", desc="", text="Ça va")])
    mutagen_file("mutagen_v24_cap", 4, 3,
                 [TIT2(encoding=3, text="Ж" * 400), TPE1(encoding=1, text="ё" * 300),
                  TALB(encoding=0, text="a" * 700)])
    mutagen_file("mutagen_v23_fallbacks", 3, 1,
                 [TIT1(encoding=1, text=CYR_TITLE), TDRC(encoding=1, text="1999-12-31"),
                  TPE1(encoding=0, text="Fallback"), TRCK(encoding=0, text="7/9")])

    # Built from mutagen's frames: the cover before the title, then in turn an extended
    # header, whole-tag and per-frame unsynchronisation.
    src = mutagen_file("mutagen_v23_cover_first", 3, 1, [])
    tag = ID3()
    for f in [APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=open(cover, "rb").read())] \
            + texts(1, TYER(encoding=1, text="1981")):
        tag.add(f)
    tag.save(src, v2_version=3)
    version, frames, audio = split_file(src)
    apic = [f for f in frames if f[0] == b"APIC"]
    rest = [f for f in frames if f[0] != b"APIC"]
    ordered = b"".join(frame_bytes(3, *f) for f in apic + rest)
    open(src, "wb").write(tag_bytes(3, 0, ordered) + audio)

    crc = struct.pack(">I", zlib.crc32(ordered) & 0xFFFFFFFF)
    ext23 = struct.pack(">I", 10) + b"\x80\x00" + struct.pack(">I", 64) + crc
    path = os.path.join(files, "hand_v23_extended.mp3")
    open(path, "wb").write(tag_bytes(3, 0x40, ext23 + ordered) + audio)
    made.append(path)

    path = os.path.join(files, "hand_v23_unsync.mp3")
    body = unsynchronise(ordered + bytes(64))
    open(path, "wb").write(b"ID3\x03\x00\x80" + syncsafe(len(body)) + body + audio)
    made.append(path)

    src = mutagen_file("hand_v24_source", 4, 1, [])
    tag = ID3()
    for f in [APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=open(cover, "rb").read())] \
            + texts(1, TDRC(encoding=1, text="1982")):
        tag.add(f)
    tag.save(src, v2_version=4)
    version, frames, audio = split_file(src)
    os.remove(src)
    made.remove(src)
    v4frames = [f for f in frames if f[0] == b"APIC"] + [f for f in frames if f[0] != b"APIC"]

    plain = b"".join(frame_bytes(4, *f) for f in v4frames)
    path = os.path.join(files, "hand_v24_extended.mp3")
    open(path, "wb").write(tag_bytes(4, 0x40, syncsafe(6) + b"\x01\x00" + plain) + audio)
    made.append(path)

    per_frame = b""
    for n, (fid, flags, payload) in enumerate(v4frames):
        if n % 2:
            per_frame += frame_bytes(4, fid, bytes([flags[0], flags[1] | 0x03]),
                                     syncsafe(len(payload)) + unsynchronise(payload))
        else:
            per_frame += frame_bytes(4, fid, bytes([flags[0], flags[1] | 0x02]),
                                     unsynchronise(payload))
    path = os.path.join(files, "hand_v24_unsync_frames.mp3")
    open(path, "wb").write(tag_bytes(4, 0, per_frame) + audio)
    made.append(path)

    # Version 2.2, built by hand: mutagen reads it but never writes it.
    def f22(fid, payload):
        return fid + struct.pack(">I", len(payload))[1:] + payload
    v22 = (f22(b"TT2", b"\x01\xff\xfe" + CYR_TITLE.encode("utf-16-le") + b"\x00\x00")
           + f22(b"TP1", b"\x00" + CYR_ARTIST.encode("cp1251"))
           + f22(b"TAL", b"\x00Old Format")
           + f22(b"PIC", b"\x00JPG\x03\x00" + open(cover, "rb").read())
           + f22(b"TYE", b"\x001977")
           + f22(b"TCO", b"\x00(17)")
           + f22(b"COM", b"\x01eng\xff\xfe\x00\x00\xff\xfe" + CYR_COMMENT.encode("utf-16-le")))
    path = os.path.join(files, "hand_v22.mp3")
    open(path, "wb").write(tag_bytes(2, 0, v22) + open(base, "rb").read())
    made.append(path)

    # Version 2.4 with frame sizes as plain integers, the cover first, as a widely used
    # player long wrote them, with a 16-bit comment description of its own.
    src = mutagen_file("hand_v24_plain_sizes", 4, 1, [])
    tag = ID3()
    for f in [APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=open(cover, "rb").read()),
              TIT2(encoding=1, text=CYR_TITLE), TPE1(encoding=1, text=CYR_ARTIST),
              TALB(encoding=1, text=CYR_ALBUM), TDRC(encoding=0, text="2008"),
              TCON(encoding=1, text=CYR_GENRE),
              COMM(encoding=1, lang="eng", desc="iTunNORM", text=CYR_COMMENT)]:
        tag.add(f)
    tag.save(src, v2_version=4)
    version, frames, audio = split_file(src)
    ordered = [f for f in frames if f[0] == b"APIC"] + [f for f in frames if f[0] != b"APIC"]
    plain_sized = b"".join(fid + struct.pack(">I", len(payload)) + flags + payload
                           for fid, flags, payload in ordered)
    open(src, "wb").write(tag_bytes(4, 0, plain_sized) + audio)

    # The extended-header flag set, the first frame right after the tag header.
    for version, frames in ((3, b"".join(frame_bytes(3, *f) for f in apic + rest)),
                            (4, b"".join(frame_bytes(4, *f) for f in v4frames))):
        path = os.path.join(files, "hand_v2%d_ext_flag_no_header.mp3" % version)
        open(path, "wb").write(tag_bytes(version, 0x40, frames) + audio)
        made.append(path)

    # Non-empty 16-bit descriptions of comments and links: UTF-16 with either byte-order
    # mark, and UTF-16BE. Each description ends in a letter.
    mutagen_file("mutagen_v23_comment_desc_utf16", 3, 1,
                 texts(1, TYER(encoding=1, text="1983"))[:-1]
                 + [COMM(encoding=1, lang="rus", desc="Comment", text=CYR_COMMENT),
                    WXXX(encoding=1, desc="Home page", url="http://example.org/kino")])
    mutagen_file("mutagen_v24_comment_desc_utf16be", 4, 2,
                 texts(2, TDRC(encoding=2, text="1984"))[:-1]
                 + [COMM(encoding=2, lang="rus", desc="iTunNORM", text=CYR_COMMENT),
                    WXXX(encoding=2, desc="Site", url="http://example.org/")])
    src = mutagen_file("hand_v23_comment_desc_fffe", 3, 1, texts(1, TYER(encoding=1, text="1985")))
    version, frames, audio = split_file(src)
    comment_be = (b"\x01rus" + "\ufeffComment".encode("utf-16-be") + b"\0\0"
                  + "\ufeff".encode("utf-16-be") + CYR_COMMENT.encode("utf-16-be"))
    frames = [f for f in frames if f[0] != b"COMM"] + [(b"COMM", b"\0\0", comment_be)]
    open(src, "wb").write(tag_bytes(3, 0, b"".join(frame_bytes(3, *f) for f in frames)) + audio)

    # iTunes 12.1: version 2.3 frame headers whose IDs are version 2.2's three letters and
    # a zero byte.
    src = mutagen_file("hand_v23_itunes12", 3, 1,
                       texts(1, TYER(encoding=1, text="2015"))
                       + [TENC(encoding=0, text="iTunes 12.1.0.71")])
    version, frames, audio = split_file(src)
    short = {b"TIT2": b"TT2", b"TPE1": b"TP1", b"TALB": b"TAL", b"TYER": b"TYE",
             b"TCON": b"TCO", b"COMM": b"COM", b"TENC": b"TEN"}
    frames = [(short.get(fid, fid[:3]) + b"\0", flags, payload) for fid, flags, payload in frames]
    open(src, "wb").write(tag_bytes(3, 0, b"".join(frame_bytes(3, *f) for f in frames)) + audio)

    # Grouped version 2.4 frames: a group byte before the data, before a data-length
    # indicator, and under per-frame unsynchronisation; the twin has the frames plain.
    twin = os.path.join(workdir, "twin_v24_grouped.mp3")
    shutil.copyfile(base, twin)
    tag = ID3()
    for f in texts(3, TDRC(encoding=3, text="1986")):
        tag.add(f)
    tag.save(twin, v2_version=4)
    version, frames, audio = split_file(twin)
    grouped = b""
    for n, (fid, flags, payload) in enumerate(frames):
        if n % 3 == 0:
            grouped += frame_bytes(4, fid, bytes([flags[0], flags[1] | 0x40]), b"\x7f" + payload)
        elif n % 3 == 1:
            grouped += frame_bytes(4, fid, bytes([flags[0], flags[1] | 0x41]),
                                   b"\x02" + syncsafe(len(payload)) + payload)
        else:
            grouped += frame_bytes(4, fid, bytes([flags[0], flags[1] | 0x42]),
                                   unsynchronise(b"\xff" + payload))
    path = os.path.join(files, "hand_v24_grouped.mp3")
    open(path, "wb").write(tag_bytes(4, 0, grouped) + audio)
    made.append(path)
    TWINS[path] = twin
    return made


# Files whose expected values are read from another file: path -> twin.
TWINS = {}


# ---------------------------------------------------------------- what mutagen reads

def trimmed(b):
    start, end = 0, len(b)
    while start < end and b[start] <= 32:
        start += 1
    while end > start and b[end - 1] <= 32:
        end -= 1
    return b[start:end]


def value_bytes(frame, values, room):
    """The bytes our reader makes of a text whose encoded form may take `room` bytes."""
    enc = int(frame.encoding)
    if enc in (0, 3):
        raw = "\0".join(values).encode("latin-1" if enc == 0 else "utf-8")
        return trimmed(raw[:room])
    units = room // 2 - (1 if enc == 1 else 0)  # the byte-order mark takes a unit
    text = values[0].encode("utf-16-le")[:units * 2].decode("utf-16-le", "replace")
    text = "".join(c for c in text if ord(c) & 0xFF != 0xFF)
    return trimmed(text.encode("utf-8"))


def frame_text(tag, fid):
    frames = tag.getall(fid)
    if not frames:
        return None, b""
    frame = frames[-1]
    values = [str(v) for v in frame.text]
    return frame, value_bytes(frame, values, 499)


def expected_v2(path):
    try:
        # ID3v1 frames are not merged in: the trailer is compared on its own.
        tag = ID3(path, translate=False, load_v1=False)
    except ID3NoHeaderError:
        return {k: b"" for k in V2_FIELDS}
    # mutagen gives version 2.2 frames their 2.3 names; TOR becomes TORY.
    date_id = "TORY" if tag.version < (2, 3, 0) else "TDRC"
    ids = dict(zip(["title", "title1", "artist", "album", "album1", "year", "date", "genre",
                    "comment"],
                   ["TIT2", "TIT1", "TPE1", "TALB", "TOAL", "TYER", date_id, "TCON", "COMM"]))
    out = {}
    out["title"] = frame_text(tag, ids["title"])[1] or frame_text(tag, ids["title1"])[1]
    out["artist"] = frame_text(tag, ids["artist"])[1]
    out["album"] = frame_text(tag, ids["album"])[1] or frame_text(tag, ids["album1"])[1]
    year = frame_text(tag, ids["year"])[1]
    if not year:
        frame, date = frame_text(tag, ids["date"])
        year = date[:4] if frame is None or int(frame.encoding) == 0 else \
            date.decode("utf-8", "replace")[:4].encode("utf-8")
    out["year"] = year
    genre = frame_text(tag, ids["genre"])[1]
    out["genre"] = genre[genre.rfind(b")") + 1:] if b")" in genre else genre
    comments = tag.getall(ids["comment"])
    if comments:
        c = comments[-1]
        assert len(str(c)) < 100, "keep comments short: the check does not cap them"
        out["comment"] = value_bytes(c, [str(v) for v in c.text], 10 ** 6)
    else:
        out["comment"] = b""
    # A link's URL is 8-bit whatever the encoding of its description.
    links = tag.getall("WXXX")
    out["url"] = trimmed(links[-1].url.encode("latin-1")) if links else b""
    return out


def expected_v1(path):
    with open(path, "rb") as f:
        f.seek(-128, 2)
        frames = ParseID3v1(f.read(128))
    if frames is None:
        return None

    def text(fid):
        return str(frames[fid]).encode("latin-1") if fid in frames else b""
    return {"title": text("TIT2"), "artist": text("TPE1"), "album": text("TALB"),
            "year": text("TDRC"), "comment": text("COMM"),
            "genre": text("TCON") or b"255"}


FIELDS = ["title", "artist", "album", "year", "comment", "genre"]
V2_FIELDS = FIELDS + ["url"]


def ours(tool, paths):
    out = run([tool, "--raw"] + paths).stdout.decode("utf-8")
    result, current = {}, None
    for line in out.split("\n"):
        if not line:
            continue
        key, _, value = line.partition(": ")
        if key == "file":
            current = result.setdefault(value, {})
        else:
            current[key] = urllib.parse.unquote_to_bytes(value)
    return result


def v1_normalised(b):
    return b.split(b"\0")[0].strip()


def check_fixtures(paths):
    """The files must show what they stand for, or a pass would prove less than it says."""
    by_name = {os.path.splitext(os.path.basename(p))[0]: p for p in paths}

    def encoding(name, fid="TIT2"):
        return int(ID3(by_name[name], translate=False, load_v1=False).getall(fid)[0].encoding)

    def raw(name):
        return open(by_name[name], "rb").read()
    wanted = {("eyed3_v23_latin1", 0), ("eyed3_v23_utf16_cover", 1), ("eyed3_v24_utf8", 3),
              ("eyed3_v24_utf16", 1), ("eyed3_v24_utf16be", 2), ("id3v2_cp1251", 0),
              ("lame_latin1", 0), ("lame_utf16", 1), ("ffmpeg_v23", 1), ("ffmpeg_v24", 3),
              ("mutagen_v23_utf16", 1), ("mutagen_v24_utf16be", 2), ("mutagen_v24_utf8", 3),
              ("mutagen_v24_latin1", 0)}
    problems = ["%s: TIT2 encoding %d, not %d" % (n, encoding(n), e)
                for n, e in sorted(wanted) if encoding(n) != e]
    for name in ("eyed3_v23_utf16_cover", "mutagen_v23_cover_first", "hand_v23_unsync",
                 "hand_v24_unsync_frames", "hand_v24_extended"):
        data = raw(name)
        if not 0 <= data.find(b"APIC") < data.find(b"TIT2"):
            problems.append(name + ": the cover does not come before the title")
    for name, flags in (("hand_v23_extended", 0x40), ("hand_v24_extended", 0x40),
                        ("hand_v23_unsync", 0x80)):
        if raw(name)[5] != flags:
            problems.append(name + ": header flags %#x" % raw(name)[5])
    for name in ("hand_v23_unsync", "hand_v24_unsync_frames"):
        if b"\xff\x00" not in raw(name)[10:2000]:
            problems.append(name + ": nothing was unsynchronised")
    if raw("hand_v22")[3] != 2:
        problems.append("hand_v22: not version 2")
    data = raw("hand_v24_plain_sizes")
    size = data[14:18]
    if data[3] != 4 or data[10:14] != b"APIC" or struct.unpack(">I", size)[0] == unsyncsafe(size):
        problems.append("hand_v24_plain_sizes: no plain size that reads otherwise as syncsafe")
    for name in ("hand_v23_ext_flag_no_header", "hand_v24_ext_flag_no_header"):
        if raw(name)[5] != 0x40 or raw(name)[10:14] != b"APIC":
            problems.append(name + ": not a frame right after a header flagged extended")
    for name, enc in (("mutagen_v23_comment_desc_utf16", 1), ("hand_v24_plain_sizes", 1),
                      ("mutagen_v24_comment_desc_utf16be", 2), ("hand_v23_comment_desc_fffe", 1)):
        c = ID3(by_name[name], translate=False, load_v1=False).getall("COMM")[-1]
        if int(c.encoding) != enc or not c.desc or not c.desc[-1].isalpha():
            problems.append(name + ": no 16-bit comment description ending in a letter")
    if b"COMM" not in raw("hand_v23_comment_desc_fffe") or \
            b"\x01rus\xfe\xff" not in raw("hand_v23_comment_desc_fffe"):
        problems.append("hand_v23_comment_desc_fffe: the description is not big-endian")
    for name in ("mutagen_v23_comment_desc_utf16", "mutagen_v24_comment_desc_utf16be"):
        links = ID3(by_name[name], translate=False, load_v1=False).getall("WXXX")
        if not links or int(links[0].encoding) not in (1, 2) or not links[0].desc:
            problems.append(name + ": no 16-bit link description")
    data = raw("hand_v23_itunes12")
    if data[3] != 3 or b"TIT2" in data or not all(i + b"\0" in data for i in (b"TT2", b"TP1",
                                                                               b"TAL", b"COM")):
        problems.append("hand_v23_itunes12: not version 2.3 with three-letter frame IDs")
    data = raw("hand_v24_grouped")
    i, grouped = 10, 0
    while data[i] != 0:
        grouped += bool(data[i + 9] & 0x40)
        i += 10 + unsyncsafe(data[i + 4:i + 8])
    if grouped < 6:
        problems.append("hand_v24_grouped: %d grouped frames" % grouped)
    for p in problems:
        print("FIXTURE " + p)
    return len(problems)


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "--make-only":
        for p in make_fixtures(args[1]):
            print(p)
        return 0
    if len(args) != 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    tool, workdir = args
    paths = make_fixtures(workdir)
    got = ours(tool, paths)
    failures = check_fixtures(paths)
    v2map = {"title": "v2.TitleText", "artist": "v2.ArtistText", "album": "v2.AlbumText",
             "year": "v2.YearText", "comment": "v2.CommentText", "genre": "v2.GenreText",
             "url": "v2.UrlText"}
    for path in paths:
        failures_before = failures
        name = os.path.basename(path)
        mine = got.get(path)
        if mine is None:
            print("FAIL %s: no output" % name)
            failures += 1
            continue
        want = expected_v2(TWINS.get(path, path))
        if not want["title"]:
            print("FAIL %s: the fixture has no title, the check would prove nothing" % name)
            failures += 1
        for field in V2_FIELDS:
            if mine[v2map[field]] != want[field]:
                print("FAIL %s v2 %s: ours %r, mutagen %r" % (name, field, mine[v2map[field]],
                                                              want[field]))
                failures += 1
        v1 = expected_v1(path)
        if (v1 is not None) != (mine["v1.HasTag"] == b"true"):
            print("FAIL %s v1: tag presence differs" % name)
            failures += 1
        elif v1 is not None:
            for field in FIELDS:
                if field == "genre":
                    ok = mine["v1.GenreCode"] == v1["genre"]
                    value = mine["v1.GenreCode"]
                else:
                    value = mine["v1.%sText" % field.capitalize()]
                    ok = v1_normalised(value) == v1[field]
                if not ok:
                    print("FAIL %s v1 %s: ours %r, mutagen %r" % (name, field, value, v1[field]))
                    failures += 1
        print("%s %s" % ("ok  " if failures == failures_before else "FAIL", name))
    print("crosscheck: %d files, %d mismatches" % (len(paths), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
