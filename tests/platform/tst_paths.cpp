#include "Paths.h"

#include <QtTest>

class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void terms_data();
    void terms();
    void tail_data();
    void tail();
};

void TestPaths::terms_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("ext");

    QTest::newRow("full path") << "/in/Rock/a.mp3"
                               << "a.mp3"
                               << "/in/Rock/"
                               << ".mp3";
    QTest::newRow("no separator") << "a.b.mp3"
                                  << "a.b.mp3"
                                  << ""
                                  << ".mp3";
    QTest::newRow("colon is ordinary") << "/in/C:a.mp3"
                                       << "C:a.mp3"
                                       << "/in/"
                                       << ".mp3";
    QTest::newRow("dot only in folder") << "/in.d/readme"
                                        << "readme"
                                        << "/in.d/"
                                        << "";
    QTest::newRow("double separator") << "//a.ogg"
                                      << "a.ogg"
                                      << "//"
                                      << ".ogg";
    QTest::newRow("trailing separator") << "/in/"
                                        << ""
                                        << "/in/"
                                        << "";
    QTest::newRow("companion") << "/in/a.mp3.seg"
                               << "a.mp3.seg"
                               << "/in/"
                               << ".seg";
}

void TestPaths::terms()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, folder);
    QFETCH(QString, ext);
    QCOMPARE(fsys::fileName(path), name);
    QCOMPARE(fsys::folderPart(path), folder);
    QCOMPARE(fsys::extension(path), ext);
    QCOMPARE(fsys::joinPath("/", "a.mp3"), QStringLiteral("//a.mp3"));
}

void TestPaths::tail_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("scanned");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<QString>("subfolders");

    QTest::newRow("subfolders") << "/in/Rock/Live/a.mp3"
                                << "/in"
                                << "/Rock/Live/a.mp3"
                                << "/Rock/Live";
    QTest::newRow("top level") << "/in/a.mp3"
                               << "/in"
                               << "/a.mp3"
                               << "";
    QTest::newRow("scanned text ends in separator") << "/in//Rock/a.mp3"
                                                    << "/in/"
                                                    << "/Rock/a.mp3"
                                                    << "/Rock";
    QTest::newRow("scanned from root") << "//a.mp3"
                                       << "/"
                                       << "/a.mp3"
                                       << "";
    QTest::newRow("scanned from empty text") << "/a.mp3"
                                             << ""
                                             << "/a.mp3"
                                             << "";
    // Only whole folder names count: /in does not contain /inbox.
    QTest::newRow("prefix of a longer folder") << "/inbox/Rock/a.mp3"
                                               << "/in"
                                               << "/a.mp3"
                                               << "";
    QTest::newRow("other folder") << "/elsewhere/x/a.mp3"
                                  << "/in"
                                  << "/a.mp3"
                                  << "";
    QTest::newRow("case differs") << "/IN/Rock/a.mp3"
                                  << "/in"
                                  << "/a.mp3"
                                  << "";
}

void TestPaths::tail()
{
    QFETCH(QString, entry);
    QFETCH(QString, scanned);
    QFETCH(QString, tail);
    QFETCH(QString, subfolders);
    QCOMPARE(fsys::sourceRelativeTail(entry, scanned), tail);
    QCOMPARE(fsys::subfolderPart(tail), subfolders);
}

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
