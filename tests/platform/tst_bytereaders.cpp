// The byte readers every parser of file contents reads through: a file's
// reads, served from its block or not, and memory's keep one contract at every
// offset, and only regular files open.
#include "Bytes.h"
#include "TagBytes.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>

using namespace tagbytes;

// Checks that a reader over an open file and one over a byte array answer the same reads alike,
// and that opening refuses what is not a regular file. initTestCase runs first and builds the byte
// array and its copy on disk, which the later tests only read and compare against. Each data
// function feeds rows to the test of the same name, and refuses_data also makes the pipe and the
// folder that its rows point at.
class TestByteReaders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();

private:
    QTemporaryDir m_dir;
    QString m_path;
    QByteArray m_bytes;
};

void TestByteReaders::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_bytes.resize(10000);
    // The i / 251 term keeps the pattern from repeating every 256 bytes: index 0 holds 0, but
    // index 256 holds 1 (1792 + 1, modulo 256), so a read that is 256 bytes off is noticed.
    for (int i = 0; i < m_bytes.size(); ++i)
        m_bytes[i] = char(i * 7 + i / 251);
    m_path = m_dir.filePath(QStringLiteral("bytes.mp3"));
    QVERIFY(writeFile(m_path, m_bytes));
}

// Two reads in a row on one reader, so that the second meets the block the
// first left behind; the memory reader must give the same answers.
void TestByteReaders::reads_data()
{
    QTest::addColumn<qint64>("firstOffset");
    QTest::addColumn<qint64>("firstCount");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("inside the block") << 0ll << 10ll << 100ll << 50ll << 50ll;
    // The rows count on a block of 4096 bytes starting at offset 0, so 4095 is its last byte and
    // 20 bytes from 4090 run past it.
    QTest::newRow("block's last byte") << 0ll << 10ll << 4095ll << 1ll << 1ll;
    QTest::newRow("across the block's end") << 0ll << 10ll << 4090ll << 20ll << 20ll;
    QTest::newRow("before the block") << 5000ll << 10ll << 4999ll << 10ll << 10ll;
    QTest::newRow("larger than a block") << 0ll << 10ll << 3ll << 9000ll << 9000ll;
    QTest::newRow("up to the end") << 9000ll << 10ll << 9990ll << 10ll << 10ll;
    // Only 5 of the 10 bytes exist between 9995 and 10000: a short read returns what there is and
    // is no error.
    QTest::newRow("across the end") << 9990ll << 4ll << 9995ll << 10ll << 5ll;
    QTest::newRow("at the end") << 0ll << 10ll << 10000ll << 5ll << 0ll;
    QTest::newRow("beyond the end") << 0ll << 10ll << 20000ll << 1ll << 0ll;
    QTest::newRow("nothing asked") << 0ll << 10ll << 20000ll << 0ll << 0ll;
    QTest::newRow("negative offset") << 0ll << 10ll << -1ll << 5ll << -1ll;
    QTest::newRow("negative count") << 0ll << 10ll << 5ll << -5ll << -1ll;
}

void TestByteReaders::reads()
{
    QFETCH(qint64, firstOffset);
    QFETCH(qint64, firstCount);
    QFETCH(qint64, offset);
    QFETCH(qint64, count);
    QFETCH(qint64, expected);

    byteio::FileReader file;
    QVERIFY(fsys::openBytes(file, m_path));
    auto memory = fsys::memoryBytes(m_bytes);
    for (byteio::Reader *reader :
        { static_cast<byteio::Reader *>(&file), static_cast<byteio::Reader *>(&memory) }) {
        const char *which = reader == &file ? "file" : "memory";
        QCOMPARE(reader->size(), int64_t(m_bytes.size()));
        QByteArray first(firstCount, 0);
        QCOMPARE(reader->readAt(firstOffset, first.data(), firstCount), firstCount);
        QCOMPARE(first, m_bytes.mid(firstOffset, firstCount));

        // Eight spare bytes follow the requested ones, and a negative count still gets those
        // eight. With count 10 and expected 5, the buffer has 18 bytes and the last 13 must still
        // be 0x5A; with expected -1 the whole buffer must be untouched.
        QByteArray out(std::max<qint64>(count, 0) + 8, '\x5A');
        QVERIFY2(reader->readAt(offset, out.data(), count) == expected, which);
        if (expected > 0)
            QVERIFY2(out.left(expected) == m_bytes.mid(offset, expected), which);
        // Nothing is written beyond what arrived.
        QVERIFY2(out.mid(std::max<qint64>(expected, 0))
                == QByteArray(out.size() - std::max<qint64>(expected, 0), '\x5A'),
            which);
    }
}

void TestByteReaders::refuses_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("error");

    const QString fifo = m_dir.filePath(QStringLiteral("pipe.mp3"));
    // A plain blocking open of a pipe for reading waits until a writer comes, so a reader that did
    // not refuse it could hang here.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = m_dir.filePath(QStringLiteral("folder.mp3"));
    QVERIFY(QDir().mkpath(folder));
    QTest::newRow("pipe") << fifo << int(ENXIO);
    QTest::newRow("folder") << folder << int(EISDIR);
    QTest::newRow("device") << QStringLiteral("/dev/null") << int(ENXIO);
    QTest::newRow("missing") << m_dir.filePath(QStringLiteral("missing.mp3")) << int(ENOENT);
    // Cut at the zero, this path would name the existing bytes.mp3 and open, so only a check of
    // the whole name gives EINVAL.
    QTest::newRow("zero in the name") << m_path + QChar(0) + QStringLiteral(".mp3") << int(EINVAL);
    QTest::newRow("empty") << QString() << int(ENOENT);
}

void TestByteReaders::refuses()
{
    QFETCH(QString, path);
    // Taken before the open, so that a descriptor left behind by a refused open shows in the last
    // comparison.
    const int filesBefore = openFileCount();
    byteio::FileReader reader;
    const fsys::Result opened = fsys::openBytes(reader, path);
    QVERIFY(!opened);
    QTEST(opened.error(), "error");
    QVERIFY(!reader.isOpen());
    QCOMPARE(reader.size(), int64_t(0));
    char byte;
    QCOMPARE(reader.readAt(0, &byte, 1), int64_t(-1));
    QCOMPARE(openFileCount(), filesBefore);
}

QTEST_GUILESS_MAIN(TestByteReaders)
#include "tst_bytereaders.moc"
