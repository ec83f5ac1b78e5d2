/*
 * Checks how raw tag bytes become display text: valid UTF-8 is decoded as such, and other bytes
 * are read as Windows-1251. Each row gives the bytes, the expected isValidUtf8 answer and the
 * expected toDisplay text, and one test function compares both.
 */
#include "TagText.h"

#include <QTest>

class TestTagText : public QObject
{
    Q_OBJECT

private slots:
    void toDisplay_data();
    void toDisplay();
};

void TestTagText::toDisplay_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << true << QString();
    QTest::newRow("ASCII") << QByteArray("Rock & Roll") << true << QStringLiteral("Rock & Roll");
    QTest::newRow("UTF-8 Cyrillic")
        << QStringLiteral("Ёлка").toUtf8() << true << QStringLiteral("Ёлка");
    QTest::newRow("UTF-8 four-byte")
        << QByteArray("\xF0\x9F\x8E\xB5") << true << QString::fromUtf8("\xF0\x9F\x8E\xB5");
    QTest::newRow("Windows-1251") << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2 \xB8\xE6") << false
                                  << QStringLiteral("Привет ёж");
    // C0 AF is a two-byte form of "/", which UTF-8 forbids, so the bytes become two Windows-1251
    // letters.
    QTest::newRow("overlong UTF-8 is not UTF-8")
        << QByteArray("\xC0\xAF") << false << QStringLiteral("АЇ");
    // D0 starts a two-byte sequence that never ends, so the whole string falls back and D0 reads
    // as a Cyrillic letter.
    QTest::newRow("cut UTF-8 sequence") << QByteArray("ab\xD0") << false << QStringLiteral("abР");
    QTest::newRow("unassigned 0x98") << QByteArray("a\x98z") << false << QStringLiteral("a\uFFFDz");
    QTest::newRow("UTF-8 byte order mark dropped")
        << QByteArray("\xEF\xBB\xBFRock") << true << QStringLiteral("Rock");
    QTest::newRow("byte order mark alone") << QByteArray("\xEF\xBB\xBF") << true << QString();
    QTest::newRow("two marks dropped")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << true << QStringLiteral("x");
    // The mark is dropped only from valid UTF-8. The lone CF makes this string invalid, so all
    // four bytes show as characters.
    QTest::newRow("mark before Windows-1251 is text")
        << QByteArray("\xEF\xBB\xBF\xCF") << false << QStringLiteral("п»їП");
    QTest::newRow("zero byte kept") << QByteArray(
        "A\0B", 3) << true << QString(QStringLiteral("A") + QChar(0) + QStringLiteral("B"));
}

void TestTagText::toDisplay()
{
    QFETCH(QByteArray, bytes);
    QTEST(TagText::isValidUtf8(bytes), "utf8");
    QTEST(TagText::toDisplay(bytes), "text");
}

QTEST_GUILESS_MAIN(TestTagText)
#include "tst_tagtext.moc"
