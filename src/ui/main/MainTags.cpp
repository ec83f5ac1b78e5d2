// The tag display of the information panel.
#include "Main.h"

#include "FileSystem.h"
#include "ID3v1.h"
#include "ID3v2.h"
#include "Paths.h"
#include "TagText.h"
#include "Trimmed.h"

#include <QLabel>
#include <QListWidget>
#include <QLocale>

#include <memory>
#include <new>

namespace {

// Each display reads the selected file only when there is one: an empty
// list, no selection or a vanished file keep the labels as they are.
bool SelectedFileReadable(const TFormAF &form, QByteArray &path)
{
    if (form.selectedRow() < 0)
        return false;
    path = form.selectedPath();
    return fsys::fileExists(path);
}

// Tag texts come from the file: the labels are plain-text labels
// (plainTextLabel), so a title such as "<img src=...>" loads nothing.
void SetTagLabel(QLabel *label, const QString &text)
{
    label->setText(text);
}

} // namespace

void TFormAF::ShowTagsV2()
{
    // The reader lives only for this call and goes away on every path.
    try {
        auto reader = std::make_unique<TID3v2>();
        QByteArray path;
        if (!SelectedFileReadable(*this, path))
            return;
        reader->ReadTagFrom(path);

        const QString title = TagText::toDisplay(reader->TitleText);
        const QString artist = TagText::toDisplay(reader->ArtistText);
        const QString album = TagText::toDisplay(reader->AlbumText);
        const QString year = TagText::toDisplay(reader->YearText);
        SetTagLabel(LTitle, QStringLiteral("Title  ") + title);
        SetTagLabel(LArtist, QStringLiteral("Artist  ") + artist);
        SetTagLabel(LAlbum, QStringLiteral("Album  ") + album);
        SetTagLabel(LYear, QStringLiteral("Year  ") + year);
        SetTagLabel(
            LComment, QStringLiteral("Comment  ") + TagText::toDisplay(reader->CommentText));
        SetTagLabel(LGenre, QStringLiteral("Genre  ") + TagText::toDisplay(reader->GenreText));
        TagTitle = title;
        TagArtist = artist;
        TagAlbum = album;
        TagYear = year;

        // A tag with nothing to name the piece by gives way to the ID3v1 tag.
        if (fsys::trimmed(TagTitle + TagArtist + TagAlbum + TagYear).isEmpty())
            ShowTagsV1();
    } catch (const std::bad_alloc &) {
        // Out of memory: the display stays as it was, as for an unreadable
        // file. Nothing else here throws.
    }
}

void TFormAF::ShowTagsV1()
{
    try {
        auto reader = std::make_unique<TID3v1>();
        QByteArray path;
        if (!SelectedFileReadable(*this, path))
            return;
        reader->ReadTagFrom(path);

        const QString title = TagText::toDisplay(reader->TitleText);
        const QString artist = TagText::toDisplay(reader->ArtistText);
        const QString album = TagText::toDisplay(reader->AlbumText);
        const QString year = TagText::toDisplay(reader->YearText);
        // Each cap is the label text plus the field's full width, counted in
        // characters: a decoded field is never longer than its bytes.
        SetTagLabel(LTitle, (QStringLiteral("Title  ") + title).left(37));
        SetTagLabel(LArtist, (QStringLiteral("Artist  ") + artist).left(38));
        SetTagLabel(LAlbum, (QStringLiteral("Album  ") + album).left(37));
        SetTagLabel(LYear, (QStringLiteral("Year  ") + year).left(10));
        SetTagLabel(LComment,
            (QStringLiteral("Comment  v1  ") + TagText::toDisplay(reader->CommentText)).left(43));
        SetTagLabel(LGenre, QStringLiteral("Genre  ") + TagText::toDisplay(reader->GenreName()));
        TagTitle = title;
        TagArtist = artist;
        TagAlbum = album;
        TagYear = year;
    } catch (const std::bad_alloc &) {
        // As in ShowTagsV2.
    }
}

void TFormAF::LBFilesClick()
{
    if (selectedRow() < 0)
        return;
    const QString extension = fsys::displayText(fsys::extension(selectedPath()));
    const QLocale locale = QLocale::system();
    if (locale.toUpper(extension) == locale.toUpper(QStringLiteral(".mp3")))
        ShowTagsV2();
}
