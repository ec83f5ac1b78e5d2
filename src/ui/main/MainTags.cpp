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

// The selected file's tag of the reader's kind; null when there is no
// readable selected file. The reader lives only for the display's call.
template<typename Reader>
std::unique_ptr<Reader> ReadSelectedTag(const TFormAF &form)
{
    auto reader = std::make_unique<Reader>();
    QByteArray path;
    if (!SelectedFileReadable(form, path))
        return nullptr;
    reader->ReadTagFrom(path);
    return reader;
}

// One tag's texts as the panel shows them.
struct PanelTexts
{
    QString title;
    QString artist;
    QString album;
    QString year;
    QString comment;
    QString genre;
};

template<typename Reader>
PanelTexts ShownTexts(const Reader &reader, const QByteArray &genre)
{
    return { TagText::toDisplay(reader.TitleText), TagText::toDisplay(reader.ArtistText),
        TagText::toDisplay(reader.AlbumText), TagText::toDisplay(reader.YearText),
        TagText::toDisplay(reader.CommentText), TagText::toDisplay(genre) };
}

// How many characters each label may show, label text included; 0 for no
// cap. The genre is never capped.
struct PanelCaps
{
    int title = 0;
    int artist = 0;
    int album = 0;
    int year = 0;
    int comment = 0;
};

QString Capped(const QString &text, int cap)
{
    return cap > 0 ? text.left(cap) : text;
}

// Fills the six labels and keeps the four texts a new name is made of.
void ShowOnPanel(
    TFormAF &form, const PanelTexts &tag, const QString &commentLabel, const PanelCaps &caps)
{
    SetTagLabel(form.LTitle, Capped(QStringLiteral("Title  ") + tag.title, caps.title));
    SetTagLabel(form.LArtist, Capped(QStringLiteral("Artist  ") + tag.artist, caps.artist));
    SetTagLabel(form.LAlbum, Capped(QStringLiteral("Album  ") + tag.album, caps.album));
    SetTagLabel(form.LYear, Capped(QStringLiteral("Year  ") + tag.year, caps.year));
    SetTagLabel(form.LComment, Capped(commentLabel + tag.comment, caps.comment));
    SetTagLabel(form.LGenre, QStringLiteral("Genre  ") + tag.genre);
    form.TagTitle = tag.title;
    form.TagArtist = tag.artist;
    form.TagAlbum = tag.album;
    form.TagYear = tag.year;
}

} // namespace

void TFormAF::ShowTagsV2()
{
    try {
        const auto reader = ReadSelectedTag<TID3v2>(*this);
        if (!reader)
            return;
        ShowOnPanel(*this, ShownTexts(*reader, reader->GenreText), QStringLiteral("Comment  "),
            PanelCaps {});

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
        const auto reader = ReadSelectedTag<TID3v1>(*this);
        if (!reader)
            return;
        // Each cap is the label text plus the field's full width, counted in
        // characters: a decoded field is never longer than its bytes.
        ShowOnPanel(*this, ShownTexts(*reader, reader->GenreName()),
            QStringLiteral("Comment  v1  "), PanelCaps { 37, 38, 37, 10, 43 });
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
