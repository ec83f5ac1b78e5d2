// The settings file: reading rules and the exact bytes written.
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void serializeExactBytes_data();
    void serializeExactBytes();
    void writeReplacesAtomically();
    void writeFailureGivesReason();
    void location_data();
    void location();
};

void TestSettings::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("delDir");
    QTest::addColumn<QString>("dirTo");

    QTest::newRow("fixed order, CR LF")
        << QByteArray("EDir.Text=/a\r\nEDelDir.Text=/b\r\nEDirTo.Text=/c\r\n") << "/a"
        << "/b"
        << "/c";
    QTest::newRow("other order, other case")
        << QByteArray("edirto.text=/c\r\nEDELDIR.TEXT=/b\r\nedir.TEXT=/a\r\n") << "/a"
        << "/b"
        << "/c";
    QTest::newRow("LF and lone CR end lines")
        << QByteArray("EDir.Text=/a\nEDelDir.Text=/b\rEDirTo.Text=/c") << "/a"
        << "/b"
        << "/c";
    QTest::newRow("empty file") << QByteArray() << ""
                                << ""
                                << "";
    QTest::newRow("missing name empties its field")
        << QByteArray("EDir.Text=/a\r\nEDirTo.Text=/c\r\n") << "/a"
        << ""
        << "/c";
    QTest::newRow("value keeps everything after the first =")
        << QByteArray("EDir.Text=/x=y==z\r\n") << "/x=y==z"
        << ""
        << "";
    QTest::newRow("first match wins")
        << QByteArray("EDir.Text=/first\r\nEDir.Text=/second\r\n") << "/first"
        << ""
        << "";
    QTest::newRow("line without = matches nothing")
        << QByteArray("EDir.Text\r\nEDir.Text=/a\r\n") << "/a"
        << ""
        << "";
    QTest::newRow("blanks are kept") << QByteArray("EDir.Text= /a \r\n") << " /a "
                                     << ""
                                     << "";
    QTest::newRow("name with blanks does not match") << QByteArray("EDir.Text =/a\r\n") << ""
                                                     << ""
                                                     << "";
    QTest::newRow("UTF-8 value") << QByteArray("EDir.Text=/музыка/входящие\r\n")
                                 << "/музыка/входящие"
                                 << ""
                                 << "";
}

void TestSettings::parse()
{
    QFETCH(QByteArray, bytes);
    const settings::Folders f = settings::parse(bytes);
    QTEST(f.dir, "dir");
    QTEST(f.delDir, "delDir");
    QTEST(f.dirTo, "dirTo");
}

void TestSettings::serializeExactBytes_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("delDir");
    QTest::addColumn<QString>("dirTo");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("design texts") << "EDir"
                                  << "EDelDir"
                                  << "EDirTo"
                                  << QByteArray("EDir.Text=EDir\r\nEDelDir.Text=EDelDir\r\n"
                                                "EDirTo.Text=EDirTo\r\n");
    QTest::newRow("empty fields") << ""
                                  << ""
                                  << ""
                                  << QByteArray("EDir.Text=\r\nEDelDir.Text=\r\nEDirTo.Text=\r\n");
    QTest::newRow("UTF-8 without byte-order mark")
        << "/входящие"
        << "/брак"
        << "/музыка"
        << QByteArray("EDir.Text=/входящие\r\nEDelDir.Text=/брак\r\nEDirTo.Text=/музыка\r\n");
}

void TestSettings::serializeExactBytes()
{
    QFETCH(QString, dir);
    QFETCH(QString, delDir);
    QFETCH(QString, dirTo);
    const QByteArray written = settings::serialize({ dir, delDir, dirTo });
    QTEST(written, "bytes");
    // What is written reads back the same.
    const settings::Folders back = settings::parse(written);
    QCOMPARE(back.dir, dir);
    QCOMPARE(back.delDir, delDir);
    QCOMPARE(back.dirTo, dirTo);
}

void TestSettings::writeReplacesAtomically()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath("ops.txt");
    QString error;
    QVERIFY(settings::writeFile(path, "old contents that are longer\r\n", &error));
    QVERIFY(settings::writeFile(path, "new\r\n", &error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("new\r\n"));
    // Only the file itself is left behind, no temporary copies.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "ops.txt" });
}

void TestSettings::writeFailureGivesReason()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // A folder standing where the file should be cannot be replaced.
    const QString path = tmp.filePath("ops.txt");
    QVERIFY(QDir().mkpath(path));
    QString error;
    QVERIFY(!settings::writeFile(path, "x", &error));
    QVERIFY(!error.isEmpty());
}

void TestSettings::location_data()
{
    // %T stands for a temporary folder, %T/usr for a system folder in the
    // rows that give their own system folders; "system" rows use the real ones.
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QStringList>("systemRoots");
    QTest::addColumn<bool>("beside");

    const QStringList standIn { "%T/usr", "%T/opt" };
    QTest::newRow("a folder of its own") << "%T/build" << standIn << true;
    QTest::newRow("a folder below a system folder") << "%T/usr/bin" << standIn << false;
    QTest::newRow("deeper below a system folder") << "%T/opt/zamvero/bin" << standIn << false;
    QTest::newRow("a system folder itself") << "%T/opt" << standIn << false;
    QTest::newRow("a name that only begins like one") << "%T/usr2/bin" << standIn << true;
    QTest::newRow("a link into a system folder") << "%T/link" << standIn << false;
    QTest::newRow("a missing folder") << "%T/missing" << standIn << false;
    // Run as root these are writable: they must not be written all the same.
    QTest::newRow("/usr/bin") << "/usr/bin" << settings::systemFolders() << false;
    QTest::newRow("/bin") << "/bin" << settings::systemFolders() << false;
    QTest::newRow("/usr/local/bin") << "/usr/local/bin" << settings::systemFolders() << false;
}

void TestSettings::location()
{
    QFETCH(QString, appDir);
    QFETCH(QStringList, systemRoots);
    QFETCH(bool, beside);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    for (const char *folder : { "build", "usr/bin", "opt/zamvero/bin", "usr2/bin" })
        QVERIFY(QDir(tmp.path()).mkpath(folder));
    QVERIFY(QFile::link(tmp.filePath("usr/bin"), tmp.filePath("link")));
    appDir.replace("%T", tmp.path());
    systemRoots.replaceInStrings("%T", tmp.path());
    qputenv("XDG_CONFIG_HOME", tmp.filePath("config").toUtf8());

    const QString path = settings::filePath(appDir, systemRoots);
    QCOMPARE(path, beside ? appDir + "/ops.txt" : tmp.filePath("config") + "/zamvero/ops.txt");
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
