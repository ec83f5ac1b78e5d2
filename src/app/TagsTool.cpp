// zamvero-tags FILE...: prints the fields of both tag readers for each file,
// one field a line, for checking tags by hand and for scripted comparisons.
// File names are taken as the bytes given, as the window takes the names it
// lists, so a name that is not UTF-8 is read like any other; the "file" line
// shows it as the window does.
//
// Texts are shown as the program shows them (UTF-8 when valid, otherwise
// Windows-1251), with control characters written as \xNN so that every
// field stays on its line. With --raw, texts are printed as the readers hold
// them, percent-encoded, so that a script can compare bytes exactly.
#include "ID3v1.h"
#include "ID3v2.h"
#include "Paths.h"
#include "TagText.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>
#include <cstring>

namespace {

bool g_raw = false;

// A text as UTF-8 with its control characters (and the backslash) written as
// \xNN, so that it stays on its line.
QByteArray escaped(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const auto u = uint8_t(c);
        if (u < 32 || u == 127 || c == '\\')
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}

QByteArray shown(const QByteArray &bytes)
{
    if (g_raw)
        return bytes.toPercentEncoding();
    return escaped(TagText::toDisplay(bytes));
}

void line(const char *name, const QByteArray &value)
{
    std::fwrite(name, 1, std::strlen(name), stdout);
    std::fputs(": ", stdout);
    std::fwrite(value.constData(), 1, size_t(value.size()), stdout);
    std::fputc('\n', stdout);
}

void number(const char *name, long long value)
{
    line(name, QByteArray::number(value));
}

bool printFile(const QByteArray &path)
{
    line("file", escaped(fsys::displayText(path)));

    TID3v2 v2;
    const bool v2Read = v2.ReadTagFrom(path);
    line("v2.read", v2Read ? "true" : "false");
    line("v2.HasTag", v2.HasTag ? "true" : "false");
    number("v2.MajorVersion", v2.MajorVersion);
    number("v2.TagLength", v2.TagLength);
    line("v2.TitleText", shown(v2.TitleText));
    line("v2.ArtistText", shown(v2.ArtistText));
    line("v2.AlbumText", shown(v2.AlbumText));
    number("v2.TrackNumber", v2.TrackNumber);
    line("v2.TrackText", shown(v2.TrackText));
    line("v2.YearText", shown(v2.YearText));
    line("v2.GenreText", shown(v2.GenreText));
    line("v2.CommentText", shown(v2.CommentText));
    line("v2.ComposerText", shown(v2.ComposerText));
    line("v2.EncodedByText", shown(v2.EncodedByText));
    line("v2.RightsText", shown(v2.RightsText));
    line("v2.LanguageText", shown(v2.LanguageText));
    line("v2.UrlText", shown(v2.UrlText));
    line("v2.OrigArtistText", shown(v2.OrigArtistText));

    TID3v1 v1;
    const bool v1Read = v1.ReadTagFrom(path);
    line("v1.read", v1Read ? "true" : "false");
    line("v1.HasTag", v1.HasTag ? "true" : "false");
    number("v1.VersionCode", v1.VersionCode);
    line("v1.TitleText", shown(v1.TitleText));
    line("v1.ArtistText", shown(v1.ArtistText));
    line("v1.AlbumText", shown(v1.AlbumText));
    line("v1.YearText", shown(v1.YearText));
    line("v1.CommentText", shown(v1.CommentText));
    number("v1.TrackNumber", v1.TrackNumber);
    number("v1.GenreCode", v1.GenreCode);
    line("v1.GenreName", shown(v1.GenreName()));
    std::fputc('\n', stdout);
    return v2Read || v1Read;
}

} // namespace

int main(int argc, char **argv)
{
    QList<QByteArray> files;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--raw") {
            g_raw = true;
        } else if (options && (arg == "-h" || arg == "--help")) {
            std::puts("usage: zamvero-tags [--raw] FILE...");
            return 0;
        } else if (options && arg.startsWith('-') && arg.size() > 1) {
            std::fprintf(stderr, "zamvero-tags: unknown option %s\n", argv[i]);
            return 2;
        } else {
            files << arg;
        }
    }
    if (files.isEmpty()) {
        std::fputs("usage: zamvero-tags [--raw] FILE...\n", stderr);
        return 2;
    }
    int status = 0;
    for (const QByteArray &path : files) {
        if (!printFile(path)) {
            std::fprintf(stderr, "zamvero-tags: cannot read %s\n",
                escaped(fsys::displayText(path)).constData());
            status = 1;
        }
    }
    std::fflush(stdout);
    return status;
}
