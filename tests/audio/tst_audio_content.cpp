// The content checks of the audio engine over the fuzzers' kept inputs: every
// seed of their corpora and every input that ever failed, in this build (and
// so under the sanitizers of the sanitizer build), with what the fuzzers check.

#include "AudioContentChecks.h"
#include "Decoder.h"
#include "DecoderChecks.h"
#include "StreamCodes.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TestAudioContent : public QObject
{
    Q_OBJECT

private slots:
    void keptInputs_data()
    {
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("path");
        const QDir fuzz(qEnvironmentVariable("ZAMVERO_FUZZ_DATA"));
        QVERIFY(fuzz.exists("corpus"));
        int rows = 0;
        for (const QString kept : { "corpus", "regressions" }) {
            for (const QString check : { "mpegframes", "filelayout", "oggchoice", "decoders" }) {
                const QDir dir(fuzz.filePath(kept + '/' + check));
                for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
                    QTest::newRow(qPrintable(kept + '/' + check + '/' + name))
                        << check << dir.filePath(name);
                    ++rows;
                }
            }
        }
        QVERIFY(rows > 0);
    }

    void keptInputs()
    {
        QFETCH(QString, check);
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
        const auto size = size_t(bytes.size());
        if (check == "mpegframes") {
            QVERIFY(contentchecks::mpegFrames(data, size));
        } else if (check == "filelayout") {
            for (uint32_t channels = 1; channels <= audio::kMaxChannels; ++channels)
                QVERIFY2(contentchecks::fileLayout(data, size, channels),
                    qPrintable(QString::number(channels)));
        } else if (check == "decoders") {
            QVERIFY(decoderchecks::decoders(data, size));
        } else {
            QVERIFY(contentchecks::oggChoice(data, size));
        }
    }

    // The decoder fuzzer's seeds open, from memory as the fuzzer reads them,
    // as what they are named: each keeps the fuzzer at the door of the path
    // it was cut for (a seed that stopped opening would still pass the
    // replay above, which accepts a refusal).
    void decoderSeedsOpen_data()
    {
        QTest::addColumn<QString>("seed");
        QTest::addColumn<uint32_t>("type");
        QTest::addColumn<uint32_t>("channels");
        QTest::newRow("AIFF") << "aiff" << bass::kTypeAiff << 1u;
        QTest::newRow("AIFF, 7 channels") << "aiff-7ch-no-layout" << bass::kTypeAiff << 7u;
        QTest::newRow("GSM 6.10") << "gsm-wav" << bass::kTypeWaveOther << 1u;
        QTest::newRow("WAV") << "pcm16-wav" << bass::kTypeWavePcm << 1u;
        QTest::newRow("MP3") << "mp3-no-prescan" << bass::kTypeMpegLayer3 << 1u;
        QTest::newRow("MP3, pre-scanned") << "mp3-prescan" << bass::kTypeMpegLayer3 << 1u;
        QTest::newRow("MP3 of two rates") << "mp3-rate-change" << bass::kTypeMpegLayer3 << 1u;
        // Two encoder runs joined, each with its own Info frame, which is what
        // makes the pre-scan report a stream of joined parts: only then is
        // the rate walked again, measured by decoding and seeked resampled.
        QTest::newRow("MP3 of two rates, two Info frames")
            << "mp3-joined-rates" << bass::kTypeMpegLayer3 << 1u;
        QTest::newRow("Opus chain") << "opus-chain" << bass::kTypeOggVorbis << 1u;
        QTest::newRow("Opus, family 255") << "opus-family255" << bass::kTypeOggVorbis << 1u;
        QTest::newRow("Vorbis chain") << "vorbis-chain" << bass::kTypeOggVorbis << 1u;
    }

    void decoderSeedsOpen()
    {
        QFETCH(QString, seed);
        QFile file(qEnvironmentVariable("ZAMVERO_FUZZ_DATA") + "/corpus/decoders/" + seed);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.size() > 1);
        // The first byte steers the fuzzer's run; its bit 0 asks for the pre-scan.
        const auto d = audio::openDecoder(
            std::make_shared<byteio::MemoryReader>(bytes.constData() + 1, bytes.size() - 1),
            bytes[0] & 1);
        QVERIFY(d);
        QTEST(d->format().type, "type");
        QTEST(d->format().channels, "channels");
        QVERIFY(d->lengthFrames() > 0);
    }

    // The seeds are what they are named: the checks find in them what the
    // program finds in the files they were cut from.
    void seedsAreRecognised()
    {
        const QDir corpus(qEnvironmentVariable("ZAMVERO_FUZZ_DATA") + "/corpus");
        const auto read = [&](const QString &name) {
            QFile file(corpus.filePath(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray layer3 = read("mpegframes/layer3-5frames");
        byteio::MemoryReader mp3(layer3.constData(), layer3.size());
        const auto first = audio::findFirstFrame(mp3);
        QVERIFY(first);
        QCOMPARE(first->header.layer, 3);
        QVERIFY(!audio::rateChanges(mp3, *first));
        const QByteArray joined = read("mpegframes/rate-change");
        byteio::MemoryReader both(joined.constData(), joined.size());
        const auto start = audio::findFirstFrame(both);
        QVERIFY(start);
        QVERIFY(audio::rateChanges(both, *start));

        const QByteArray chan = read("filelayout/aiff-descriptions"); // L R Ls Rs
        byteio::MemoryReader aiff(chan.constData(), chan.size());
        using S = audio::Speaker;
        const audio::SpeakerLayout quad = audio::aiffFileLayout(aiff, 4);
        QVERIFY(std::equal(quad.begin(), quad.begin() + 4,
            std::begin({ S::FrontLeft, S::FrontRight, S::BackLeft, S::BackRight })));
        const QByteArray bitmap = read("filelayout/aiff-bitmap"); // bits 0 1 4 5
        byteio::MemoryReader aifc(bitmap.constData(), bitmap.size());
        QCOMPARE(audio::aiffFileLayout(aifc, 4), quad);
        const QByteArray rifx = read("filelayout/rifx-mask"); // mask 3, big-endian
        byteio::MemoryReader wav(rifx.constData(), rifx.size());
        const audio::SpeakerLayout stereo = audio::waveFileLayout(wav, 2);
        QVERIFY(stereo[0] == S::FrontLeft && stereo[1] == S::FrontRight);

        const QByteArray opus = read("oggchoice/opus-family-255");
        byteio::MemoryReader ogg(opus.constData(), opus.size());
        QCOMPARE(audio::opusPageAsFamily1(ogg).size(), size_t(opus.size()));
        const QByteArray vorbis = read("oggchoice/vorbis");
        QVERIFY(audio::familyOf(reinterpret_cast<const unsigned char *>(vorbis.constData()),
                    size_t(vorbis.size()))
            == audio::Family::Vorbis);
    }
};

QTEST_GUILESS_MAIN(TestAudioContent)
#include "tst_audio_content.moc"
