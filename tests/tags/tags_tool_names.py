#!/usr/bin/python3
"""zamvero-tags takes its file names as bytes, as the window does.

A file whose name is Windows-1251 (not UTF-8) is read like any other and its
"file" line shows the name as the window shows it; a missing file of such a
name is reported by that name.

usage: tags_tool_names.py PATH-TO-ZAMVERO-TAGS
"""
import os
import subprocess
import sys
import tempfile


def id3v1(title):
    """A 128-byte ID3v1.1 tag with a title, track 7 and genre 17."""
    field = lambda b, n: b[:n].ljust(n, b"\0")
    return (b"TAG" + field(title, 30) + field(b"Band", 30) + field(b"", 30) + b"1999"
            + field(b"", 28) + b"\0\x07" + b"\x11")


def main():
    tool = sys.argv[1]
    failures = []

    def check(cond, what):
        print(("ok     " if cond else "FAILED ") + what)
        if not cond:
            failures.append(what)

    with tempfile.TemporaryDirectory(prefix="zamvero-tags-") as work:
        folder = os.fsencode(work)
        song = "Песня".encode("cp1251")
        path = folder + b"/" + song + b".mp3"
        with open(path, "wb") as f:
            f.write(b"\xff\xfb\x90\x00" + bytes(413) + id3v1(song))
        shown = work + "/Песня.mp3"

        for args in ([], ["--raw"]):
            result = subprocess.run([os.fsencode(tool)] + [os.fsencode(a) for a in args]
                                    + [path], capture_output=True)
            out = result.stdout.decode("utf-8")
            what = " ".join(args + ["a Windows-1251 name"])
            check(result.returncode == 0, "%s: read (exit %d, %r)"
                  % (what, result.returncode, result.stderr))
            check("file: %s\n" % shown in out, "%s: the file line shows the name" % what)
            check("v1.HasTag: true\n" in out, "%s: the ID3v1 tag was found" % what)
            title = "%CF%E5%F1%ED%FF" if args else "Песня"
            check("v1.TitleText: %s\n" % title in out, "%s: the title is the tag's" % what)

        missing = folder + b"/" + "Нет".encode("cp1251") + b".mp3"
        result = subprocess.run([os.fsencode(tool), path, missing], capture_output=True)
        check(result.returncode == 1, "a missing file fails (exit %d)" % result.returncode)
        check(result.stderr.decode("utf-8") == "zamvero-tags: cannot read %s/Нет.mp3\n" % work,
              "it is named as the window names it: %r" % result.stderr)
        check(result.stdout.decode("utf-8").count("v1.HasTag: true\n") == 1,
              "the file beside it is still read")

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
