#include "TagText.h"

#include "Paths.h"

#include <QStringDecoder>

namespace TagText {

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

QString toDisplay(const QByteArray &bytes)
{
    // The rule for names, applied to the whole text (a '/' in a title is no
    // separator), and a UTF-8 byte order mark that some writers put first is
    // no part of the text (Windows-1251 has no such character).
    QString text = fsys::eightBitText(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace TagText
