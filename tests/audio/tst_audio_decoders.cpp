// Stream creation on every supported format: exact lengths, type codes, and
// the files that must be refused or must end early without harm.

#include "Bass.h"
#include "ByteReader.h"
#include "Decoder.h"
#include "Tools.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using support::fixture;

uint32_t create(const QString &path)
{
    const QByteArray bytes = path.toUtf8();
    return BASS_StreamCreateFile(0, bytes.constData(), 0, 0, bass::kStreamPrescan);
}

// Decodes the whole file and counts the frames that really come out.
uint64_t decodedFrames(const QString &path)
{
    auto decoder = audio::openDecoder(path.toStdString(), true);
    if (!decoder)
        return 0;
    std::vector<float> buffer(4096 * decoder->format().channels);
    uint64_t total = 0;
    while (size_t got = decoder->read(buffer.data(), 4096))
        total += got;
    return total;
}

QString speakerName(audio::Speaker speaker)
{
    using S = audio::Speaker;
    switch (speaker) {
    case S::Mono:
        return "M";
    case S::FrontLeft:
        return "FL";
    case S::FrontRight:
        return "FR";
    case S::FrontCenter:
        return "FC";
    case S::Lfe:
        return "LFE";
    case S::BackLeft:
        return "BL";
    case S::BackRight:
        return "BR";
    case S::BackCenter:
        return "BC";
    case S::SideLeft:
        return "SL";
    case S::SideRight:
        return "SR";
    case S::Aux:
        return "AUX";
    default:
        return QString("?%1").arg(int(speaker));
    }
}

} // namespace

class TestAudioDecoders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::exists(fixture("pcm16.wav")));
        QCOMPARE(BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr), 1);
    }
    void cleanupTestCase() { BASS_Free(); }

    void version() { QCOMPARE(BASS_GetVersion() >> 16, 0x0203u); }

    void lengthAndType_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("frames"); // of the source; -1 when the codec pads
        QTest::addColumn<uint>("rate");
        QTest::addColumn<uint>("channels");
        QTest::addColumn<uint>("type");

        QTest::newRow("16-bit PCM") << "pcm16.wav" << 66150LL << 44100u << 2u << bass::kTypeWavePcm;
        QTest::newRow("24-bit PCM") << "pcm24.wav" << 48000LL << 48000u << 1u << bass::kTypeWavePcm;
        QTest::newRow("float") << "float.wav" << 44100LL << 44100u << 2u << bass::kTypeWaveFloat;
        QTest::newRow("IMA ADPCM") << "adpcm.wav" << -1LL << 22050u << 1u << bass::kTypeWaveOther;
        QTest::newRow("GSM 6.10") << "gsm.wav" << -1LL << 8000u << 1u << bass::kTypeWaveOther;
        QTest::newRow("AIFF") << "aiff.aiff" << 44100LL << 44100u << 2u << bass::kTypeAiff;
        QTest::newRow("MP3 CBR") << "cbr.mp3" << 88200LL << 44100u << 2u << bass::kTypeMpegLayer3;
        QTest::newRow("MP3 VBR") << "vbr.mp3" << 88200LL << 44100u << 2u << bass::kTypeMpegLayer3;
        QTest::newRow("MP3 big ID3v2")
            << "id3big.mp3" << 88200LL << 44100u << 2u << bass::kTypeMpegLayer3;
        QTest::newRow("MP3 after junk")
            << "junk.mp3" << 88200LL << 44100u << 2u << bass::kTypeMpegLayer3;
        QTest::newRow("three MP3 frames and an ID3v1 tag")
            << "tiny.mp3" << -1LL << 44100u << 2u << bass::kTypeMpegLayer3;
        QTest::newRow("MP2") << "layer2.mp2" << -1LL << 44100u << 2u << bass::kTypeMpegLayer2;
        QTest::newRow("MP1") << "layer1.mp1" << 44160LL << 44100u << 2u << bass::kTypeMpegLayer1;
        // The 24 kHz second half plays resampled to the first half's rate.
        QTest::newRow("MP3 44.1 kHz joined to 24 kHz")
            << "joined.mp3" << -1LL << 44100u << 2u << bass::kTypeMpegLayer3;
        QTest::newRow("Ogg Vorbis")
            << "vorbis.ogg" << 88200LL << 44100u << 2u << bass::kTypeOggVorbis;
        // Opus counts 48 kHz frames whatever rate the encoder was fed.
        QTest::newRow("Ogg Opus") << "opus.ogg" << 96000LL << 48000u << 2u << bass::kTypeOggVorbis;
        QTest::newRow("Ogg Opus from 44.1 kHz")
            << "opus44k.ogg" << 48000LL << 48000u << 1u << bass::kTypeOggVorbis;
        // Both play, and last, only as far as the first link's layout and count go.
        QTest::newRow("Ogg Opus chained to a mono link")
            << "opuschain.ogg" << 96000LL << 48000u << 2u << bass::kTypeOggVorbis;
        QTest::newRow("Ogg Opus twice over")
            << "opustwice.ogg" << 96000LL << 48000u << 2u << bass::kTypeOggVorbis;
        QTest::newRow("Ogg Opus of mapping family 255")
            << "opus255.ogg" << 48000LL << 48000u << 3u << bass::kTypeOggVorbis;
        QTest::newRow("Ogg Vorbis chained to a 22.05 kHz link")
            << "vorbischain.ogg" << 132300LL << 44100u << 2u << bass::kTypeOggVorbis;
        QTest::newRow("Ogg Vorbis twice over")
            << "vorbistwice.ogg" << 132300LL << 44100u << 2u << bass::kTypeOggVorbis;
        QTest::newRow("245 s MP3") << "long245.mp3" << -1LL << 8000u << 1u << bass::kTypeMpegLayer3;
        QTest::newRow("empty WAV") << "empty.wav" << 0LL << 44100u << 2u << bass::kTypeWavePcm;
        // A data size never filled in: the audio runs to the end of the file.
        QTest::newRow("WAV, data size 0")
            << "zerodata.wav" << 44100LL << 44100u << 1u << bass::kTypeWavePcm;
        QTest::newRow("WAV, data size 0xFFFFFFFF")
            << "pipe.wav" << 44100LL << 44100u << 1u << bass::kTypeWavePcm;
        QTest::newRow("WAV, data size past the end")
            << "bigdata.wav" << 44100LL << 44100u << 1u << bass::kTypeWavePcm;
        // An empty data chunk with a chunk after it is a finished, empty file.
        QTest::newRow("WAV, data size 0, a chunk after it")
            << "emptylist.wav" << 0LL << 44100u << 1u << bass::kTypeWavePcm;
        QTest::newRow("RF64") << "rf64.wav" << 44100LL << 44100u << 1u << bass::kTypeWavePcm;
    }

    void lengthAndType()
    {
        QFETCH(QString, file);
        QFETCH(qint64, frames);
        QFETCH(uint, rate);
        QFETCH(uint, channels);
        QFETCH(uint, type);

        const uint32_t h = create(fixture(file));
        QVERIFY(h != 0);
        ChannelInfo info {};
        QCOMPARE(BASS_ChannelGetInfo(h, &info), 1);
        QCOMPARE(info.rate, rate);
        QCOMPARE(info.channels, channels);
        QCOMPARE(info.type, type);
        QCOMPARE(info.flags, bass::kStreamPrescan);

        // The length is exactly what decoding delivers, in 16-bit frame bytes at
        // the file's own rate, and the source's own length where the codec keeps it.
        const uint64_t length = BASS_ChannelGetLength(h);
        QCOMPARE(length % (channels * 2), 0u);
        QCOMPARE(length / (channels * 2), decodedFrames(fixture(file)));
        if (frames >= 0)
            QCOMPARE(length, uint64_t(frames) * channels * 2);
        QCOMPARE(BASS_StreamFree(h), 1);
    }

    // A seek lands on the very frame asked for: what follows it is what a
    // straight decode gives at that place.
    void seekIsFrameExact_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<float>("tolerance");
        QTest::newRow("WAV") << "pcm16.wav" << 0.0f;
        QTest::newRow("WAV, data size 0") << "zerodata.wav" << 0.0f;
        QTest::newRow("AIFF") << "aiff.aiff" << 0.0f;
        QTest::newRow("IMA ADPCM") << "adpcm.wav" << 0.0f;
        // libsndfile cannot seek in it: the decoder decodes forward instead.
        QTest::newRow("GSM 6.10") << "gsm.wav" << 0.0f;
        QTest::newRow("Ogg Vorbis") << "vorbis.ogg" << 1e-4f;
        // mpg123 decodes a few frames before the target to refill its reservoir.
        QTest::newRow("MP3") << "cbr.mp3" << 1e-3f;
        QTest::newRow("MP2") << "layer2.mp2" << 1e-3f;
        QTest::newRow("MP1") << "layer1.mp1" << 1e-3f;
        QTest::newRow("MP3 of two rates") << "joined.mp3" << 1e-6f;
        // Opus decodes from half a second before the target, by when its
        // state has settled on what a straight decode has.
        QTest::newRow("Ogg Opus") << "opus.ogg" << 1e-4f;
    }

    void seekIsFrameExact()
    {
        QFETCH(QString, file);
        QFETCH(float, tolerance);
        auto decoder = audio::openDecoder(fixture(file).toStdString(), true);
        QVERIFY(decoder);
        const size_t channels = decoder->format().channels;
        std::vector<float> whole(size_t(decoder->lengthFrames()) * channels);
        size_t done = 0;
        while (size_t got
            = decoder->read(whole.data() + done * channels, size_t(decoder->lengthFrames()) - done))
            done += got;
        QCOMPARE(uint64_t(done), decoder->lengthFrames());

        // Off by one frame matches worse than the frame itself: the place is
        // exact even where a codec's state after a seek differs a little.
        const auto worstFrom = [&](const std::vector<float> &part, uint64_t at) {
            float worst = 0;
            for (size_t i = 0; i < part.size(); ++i)
                worst = std::max(worst, std::abs(part[i] - whole[size_t(at) * channels + i]));
            return worst;
        };
        for (const uint64_t target : { uint64_t(12345), uint64_t(done / 2 + 7), uint64_t(1) }) {
            QVERIFY(decoder->seek(target));
            std::vector<float> part(1000 * channels);
            QCOMPARE(decoder->read(part.data(), 1000), size_t(1000));
            const float worst = worstFrom(part, target);
            QVERIFY2(worst <= tolerance,
                qPrintable(QString("frame %1: off by %2").arg(target).arg(worst)));
            QVERIFY(worst < worstFrom(part, target - 1));
            QVERIFY(worst < worstFrom(part, target + 1));
        }
        // The end itself is a valid place to be, with nothing after it.
        QVERIFY(decoder->seek(decoder->lengthFrames()));
        std::vector<float> rest(64 * channels);
        QCOMPARE(decoder->read(rest.data(), 64), size_t(0));
    }

    // Bytes in memory open as the same bytes in a file do, through every
    // family and the engine's own ways of reading: the format and speakers,
    // the length and every sample, and the samples after seeks forward and
    // back (GSM decodes forward and opens its bytes again; the MP3 of two
    // rates measures by decoding and seeks with a fresh handle).
    void memoryOpensAsTheFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("WAV") << "pcm16.wav";
        QTest::newRow("WAV, data size 0") << "zerodata.wav";
        QTest::newRow("GSM 6.10") << "gsm.wav";
        QTest::newRow("AIFF without a layout chunk") << "aiff7.aiff";
        QTest::newRow("Ogg Vorbis chained to a 22.05 kHz link") << "vorbischain.ogg";
        QTest::newRow("Ogg Opus chained to a mono link") << "opuschain.ogg";
        QTest::newRow("Ogg Opus of mapping family 255") << "opus255.ogg";
        QTest::newRow("MP3 VBR") << "vbr.mp3";
        QTest::newRow("MP3 44.1 kHz joined to 24 kHz") << "joined.mp3";
        QTest::newRow("MP2") << "layer2.mp2";
    }

    void memoryOpensAsTheFile()
    {
        QFETCH(QString, file);
        QFile source(fixture(file));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        auto fromFile = audio::openDecoder(fixture(file).toStdString(), true);
        auto fromMemory = audio::openDecoder(
            std::make_shared<byteio::MemoryReader>(bytes.constData(), bytes.size()), true);
        QVERIFY(fromFile && fromMemory);
        const audio::SourceFormat &f = fromFile->format();
        const audio::SourceFormat &m = fromMemory->format();
        QCOMPARE(m.rate, f.rate);
        QCOMPARE(m.channels, f.channels);
        QCOMPARE(m.type, f.type);
        QCOMPARE(m.bits, f.bits);
        QCOMPARE(m.speakers, f.speakers);
        QCOMPARE(fromMemory->lengthFrames(), fromFile->lengthFrames());
        QVERIFY(fromFile->lengthFrames() > 4000);

        const auto readAll = [&](audio::Decoder &d, size_t frames) {
            std::vector<float> out(frames * f.channels);
            size_t done = 0;
            while (done < frames)
                if (size_t got
                    = d.read(out.data() + done * f.channels, std::min<size_t>(frames - done, 1000)))
                    done += got;
                else
                    break;
            out.resize(done * f.channels);
            return out;
        };
        const uint64_t length = fromFile->lengthFrames();
        const std::vector<float> whole = readAll(*fromFile, size_t(length));
        QCOMPARE(uint64_t(whole.size() / f.channels), length);
        QVERIFY(readAll(*fromMemory, size_t(length)) == whole);
        for (const uint64_t target : { length / 2, uint64_t(1234), length - 100, uint64_t(0) }) {
            QVERIFY(fromFile->seek(target));
            QVERIFY(fromMemory->seek(target));
            const std::vector<float> expected = readAll(*fromFile, 2000);
            QVERIFY(!expected.empty());
            QVERIFY2(readAll(*fromMemory, 2000) == expected,
                qPrintable(QString("after a seek to %1").arg(target)));
        }
    }

    // A read error part way (a disk that cannot read a block) ends the file
    // there: what came before it is what the whole file has, and the decoder
    // then stops rather than spinning or playing noise. (An MP3 or Ogg file
    // whose second half cannot be read is refused at the open: the frame
    // check and the Ogg length read across it.)
    void readErrorEndsTheFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("WAV") << "pcm16.wav";
        QTest::newRow("WAV, data size 0") << "zerodata.wav";
    }

    void readErrorEndsTheFile()
    {
        // The bytes, but for a read that reaches past `failFrom`, which fails.
        class FailingReader final : public byteio::Reader
        {
        public:
            FailingReader(const QByteArray &bytes, int64_t failFrom)
                : m_bytes(bytes.constData(), bytes.size())
                , m_failFrom(failFrom)
            { }
            int64_t size() const override { return m_bytes.size(); }
            int64_t readAt(int64_t offset, void *buffer, int64_t count) override
            {
                if (count > 0 && offset + count > m_failFrom)
                    return -1;
                return m_bytes.readAt(offset, buffer, count);
            }

        private:
            byteio::MemoryReader m_bytes;
            int64_t m_failFrom;
        };

        QFETCH(QString, file);
        QFile source(fixture(file));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        auto whole = audio::openDecoder(
            std::make_shared<byteio::MemoryReader>(bytes.constData(), bytes.size()), false);
        auto broken
            = audio::openDecoder(std::make_shared<FailingReader>(bytes, bytes.size() / 2), false);
        QVERIFY(whole && broken);
        const size_t channels = whole->format().channels;
        std::vector<float> expected(4096 * channels);
        std::vector<float> got(4096 * channels);
        uint64_t frames = 0;
        for (int zeros = 0; zeros < 3;) {
            const size_t n = broken->read(got.data(), 4096);
            if (n == 0) {
                ++zeros; // stays ended
                continue;
            }
            QCOMPARE(whole->read(expected.data(), n), n);
            QVERIFY2(
                std::equal(got.begin(), got.begin() + ptrdiff_t(n * channels), expected.begin()),
                qPrintable(QString("frame %1").arg(frames)));
            frames += n;
        }
        QVERIFY(frames > 0);
        QVERIFY2(frames < whole->lengthFrames() * 3 / 4, qPrintable(QString::number(frames)));
    }

    // Each channel's speaker as the output is told it: from the file's own
    // mask or layout chunk, in whatever order its chunks come, else the
    // format's standard order.
    void speakers_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("speakers");
        QTest::newRow("stereo WAV") << "pcm16.wav"
                                    << "FL FR";
        QTest::newRow("mono WAV") << "pcm24.wav"
                                  << "M";
        QTest::newRow("4-channel WAV without a mask") << "speakers4.wav"
                                                      << "FL FR BL BR";
        QTest::newRow("WAV mask 5.1 side") << "speakers6.wav"
                                           << "FL FR FC LFE SL SR";
        QTest::newRow("WAV mask 7.1") << "speakers8.wav"
                                      << "FL FR FC LFE BL BR SL SR";
        // A mask that places no channel says nothing: the standard order.
        QTest::newRow("stereo WAV, mask 0") << "maskzero.wav"
                                            << "FL FR";
        QTest::newRow("stereo AIFF") << "aiff.aiff"
                                     << "FL FR";
        QTest::newRow("quad AIFF, layout chunk first") << "chanfirst4.aiff"
                                                       << "FL FR BL BR";
        QTest::newRow("quad AIFF, common chunk first") << "commfirst4.aiff"
                                                       << "FL FR BL BR";
        QTest::newRow("5.1 AIFF, layout chunk first") << "chanfirst6.aiff"
                                                      << "FL FR FC LFE BL BR";
        QTest::newRow("5.1 AIFF, common chunk first") << "commfirst6.aiff"
                                                      << "FL FR FC LFE BL BR";
        QTest::newRow("6-channel Vorbis") << "speakers6.ogg"
                                          << "FL FC FR BL BR LFE";
        // Channels a file leaves without a place take the standard order's
        // speakers: a stereo sink plays no channel without one.
        QTest::newRow("Opus, mapping family 255") << "opus255.ogg"
                                                  << "FL FC FR";
        QTest::newRow("mono Opus, mapping family 255") << "opus255mono.ogg"
                                                       << "M";
        QTest::newRow("7-channel AIFF without a layout chunk") << "aiff7.aiff"
                                                               << "FL FR FC LFE BC SL SR";
        QTest::newRow("4-channel WAV, mask of two") << "mask2of4.wav"
                                                    << "FL FR BL BR";
    }

    void speakers()
    {
        QFETCH(QString, file);
        QFETCH(QString, speakers);
        auto decoder = audio::openDecoder(fixture(file).toStdString(), true);
        QVERIFY(decoder);
        const audio::SourceFormat &f = decoder->format();
        const audio::SpeakerLayout layout = audio::resolveLayout(f.speakers, f.type, f.channels);
        QStringList names;
        for (uint32_t c = 0; c < f.channels; ++c)
            names << speakerName(layout[c]);
        QCOMPARE(names.join(' '), speakers);
    }

    // Channels left without a place take the standard order's speakers that
    // no placed channel has, in order.
    void unplacedChannelsTakeTheStandardOrder_data()
    {
        QTest::addColumn<QString>("stated");
        QTest::addColumn<uint>("type");
        QTest::addColumn<QString>("speakers");
        QTest::newRow("WAV, back pair placed")
            << "BL BR AUX AUX" << bass::kTypeWavePcm << "BL BR FL FR";
        QTest::newRow("WAV, centre placed") << "FC AUX AUX" << bass::kTypeWavePcm << "FC FL FR";
        QTest::newRow("Vorbis, none placed")
            << "AUX AUX AUX AUX AUX" << bass::kTypeOggVorbis << "FL FC FR BL BR";
        QTest::newRow("AIFF, 5 channels") << "" << bass::kTypeAiff << "FL FR FC BL BR";
        QTest::newRow("AIFF, 8 channels") << "" << bass::kTypeAiff << "FL FR FC LFE BL BR SL SR";
        QTest::newRow("mono") << "AUX" << bass::kTypeWavePcm << "M";
        QTest::newRow("all placed") << "SL SR" << bass::kTypeWavePcm << "SL SR";
    }

    void unplacedChannelsTakeTheStandardOrder()
    {
        QFETCH(QString, stated);
        QFETCH(uint, type);
        QFETCH(QString, speakers);
        const uint32_t channels = uint32_t(speakers.split(' ').size());
        audio::SpeakerLayout layout {};
        const QStringList names = stated.split(' ', Qt::SkipEmptyParts);
        for (int c = 0; c < names.size(); ++c)
            for (int s = 0; s <= int(audio::Speaker::Aux); ++s)
                if (speakerName(audio::Speaker(s)) == names[c])
                    layout[size_t(c)] = audio::Speaker(s);
        const audio::SpeakerLayout resolved = audio::resolveLayout(layout, type, channels);
        QStringList got;
        for (uint32_t c = 0; c < channels; ++c)
            got << speakerName(resolved[c]);
        QCOMPARE(got.join(' '), speakers);
    }

    // After a seek the frames are those of a decode from the start at that
    // place: 200 ms after each of ten seeks, forward and back, against the
    // straight decode.
    void seekHeardAsContinuous_data()
    {
        QTest::addColumn<QString>("file");
        // Low bit rates: frames lean on data in the frames before them.
        QTest::newRow("MP3, 32 kbps mono 48 kHz") << "seek48k.mp3";
        QTest::newRow("MP3, VBR with quiet stretches") << "seekvbr.mp3";
        QTest::newRow("MP3, 128 kbps stereo") << "cbr.mp3";
        QTest::newRow("Ogg Vorbis, 22.05 kHz") << "vorbis22k.ogg";
        QTest::newRow("Ogg Vorbis, 44.1 kHz") << "vorbis.ogg";
        QTest::newRow("Ogg Vorbis, clock starting at 384") << "vorbislate.ogg";
        QTest::newRow("Ogg Opus") << "opus.ogg";
        QTest::newRow("Ogg Opus, mapping family 255") << "opus255.ogg";
        QTest::newRow("WAV") << "pcm16.wav";
    }

    void seekHeardAsContinuous()
    {
        QFETCH(QString, file);
        auto decoder = audio::openDecoder(fixture(file).toStdString(), true);
        QVERIFY(decoder);
        const size_t channels = decoder->format().channels;
        const size_t length = size_t(decoder->lengthFrames());
        std::vector<float> whole(length * channels);
        size_t done = 0;
        while (size_t got = decoder->read(whole.data() + done * channels, length - done))
            done += got;
        QCOMPARE(done, length);

        // A fresh decoder seeks, as a playing stream does, from wherever its
        // last read left it.
        decoder = audio::openDecoder(fixture(file).toStdString(), true);
        QVERIFY(decoder);
        const size_t span = decoder->format().rate / 5;
        QVERIFY(length > span);
        for (int i = 0; i < 10; ++i) {
            // Spread over the file, back and forth, off any frame or page grid.
            const size_t target = (size_t(i * 7 % 10) * (length - span)) / 10 + size_t(i) * 97;
            QVERIFY(decoder->seek(target));
            std::vector<float> part(span * channels);
            size_t got = 0;
            while (size_t n = decoder->read(part.data() + got * channels, span - got))
                got += n;
            QCOMPARE(got, span);
            double signal = 0;
            double error = 0;
            for (size_t k = 0; k < part.size(); ++k) {
                const double want = whole[target * channels + k];
                signal += want * want;
                error += (part[k] - want) * (part[k] - want);
            }
            const double snr = error == 0 ? 999 : 10 * std::log10(signal / error);
            QVERIFY2(snr >= 90,
                qPrintable(QString("seek to %1: %2 dB").arg(target).arg(snr, 0, 'f', 1)));
        }
    }

    // A chained or self-joined Ogg file lasts, plays and seeks alike: played
    // from near its end it stops at its length, and a seek to its length ends
    // it there; beyond the length there is nowhere to go.
    void chainedOggEndsAtItsLength_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("Vorbis chained to another rate") << "vorbischain.ogg";
        QTest::newRow("Vorbis twice over") << "vorbistwice.ogg";
        QTest::newRow("Opus chained to another layout") << "opuschain.ogg";
        QTest::newRow("Opus twice over") << "opustwice.ogg";
    }

    void chainedOggEndsAtItsLength()
    {
        QFETCH(QString, file);
        const uint32_t h = create(fixture(file));
        QVERIFY(h != 0);
        const uint64_t length = BASS_ChannelGetLength(h);
        const uint64_t nearEnd
            = BASS_ChannelSeconds2Bytes(h, float(BASS_ChannelBytes2Seconds(h, length) - 0.3));
        QCOMPARE(BASS_ChannelSetPosition(h, nearEnd), 1);
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QTRY_COMPARE_WITH_TIMEOUT(BASS_ChannelIsActive(h), bass::kStopped, 10000);
        QCOMPARE(BASS_ChannelGetPosition(h), length);

        QCOMPARE(BASS_ChannelSetPosition(h, 0), 1);
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QCOMPARE(BASS_ChannelIsActive(h), bass::kPlaying);
        QCOMPARE(BASS_ChannelSetPosition(h, length + 4096), 0);
        QCOMPARE(BASS_ChannelSetPosition(h, length), 1);
        QTRY_COMPARE_WITH_TIMEOUT(BASS_ChannelIsActive(h), bass::kStopped, 10000);
        QCOMPARE(BASS_ChannelGetPosition(h), length);
        BASS_StreamFree(h);
    }

    // A file libsndfile cannot seek in seeks forward and back while it plays,
    // plays on to its end, and plays again from its start.
    void unseekableCodecSeeksAndPlaysOn()
    {
        const uint32_t h = create(fixture("gsm.wav"));
        QVERIFY(h != 0);
        const uint64_t length = BASS_ChannelGetLength(h);
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        const auto seconds
            = [h] { return BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h)); };
        for (const float target : { 2.0f, 0.5f, 1.5f }) {
            QCOMPARE(BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, target)), 1);
            QTRY_VERIFY_WITH_TIMEOUT(seconds() > target + 0.4, 10000);
            QCOMPARE(BASS_ChannelIsActive(h), bass::kPlaying);
            QVERIFY(seconds() < target + 1.2);
        }
        QTRY_COMPARE_WITH_TIMEOUT(BASS_ChannelIsActive(h), bass::kStopped, 10000);
        QCOMPARE(BASS_ChannelGetPosition(h), length);
        QCOMPARE(BASS_ChannelSetPosition(h, 0), 1);
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QTRY_VERIFY_WITH_TIMEOUT(seconds() > 0.4, 10000);
        QCOMPARE(BASS_ChannelIsActive(h), bass::kPlaying);
        BASS_StreamFree(h);
    }

    void longFileLastsItsSeconds()
    {
        // Other parts of the program show this file as 4:05.
        const uint32_t h = create(fixture("long245.mp3"));
        QVERIFY(h != 0);
        QCOMPARE(int(BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h))), 245);
        const uint32_t s = create(fixture("short.wav"));
        QCOMPARE(int(BASS_ChannelBytes2Seconds(s, BASS_ChannelGetLength(s))), 0);
        BASS_StreamFree(h);
        BASS_StreamFree(s);
    }

    // A 44.1 kHz file joined to a 24 kHz one lasts both its halves, and the
    // length is what decoding delivers (checked with the other lengths above).
    void joinedRatesLastBothParts()
    {
        const uint32_t h = create(fixture("joined.mp3"));
        QVERIFY(h != 0);
        const double seconds = BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h));
        QVERIFY2(seconds > 1.95 && seconds < 2.15, qPrintable(QString::number(seconds)));
        BASS_StreamFree(h);
    }

    // Non-finite samples come out as silence; everything else as stored.
    void nonFiniteSamplesBecomeSilence()
    {
        auto decoder = audio::openDecoder(fixture("nan.wav").toStdString(), true);
        QVERIFY(decoder);
        std::vector<float> samples(size_t(decoder->lengthFrames()) * 2);
        QCOMPARE(decoder->read(samples.data(), size_t(decoder->lengthFrames())),
            size_t(decoder->lengthFrames()));
        int silenced = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            QVERIFY2(std::isfinite(samples[i]), qPrintable(QString::number(i)));
            if (i % 97 == 0 || i % 101 == 0 || i % 103 == 0) {
                QCOMPARE(samples[i], 0.0f);
                ++silenced;
            } else {
                const float v
                    = float(0.501 * std::sin(2 * std::numbers::pi * 440 * double(i / 2) / 44100));
                QVERIFY(std::abs(samples[i] - v) < 1e-6f);
            }
        }
        QVERIFY(silenced > 5000);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("text named .mp3") << fixture("text.mp3");
        QTest::newRow("random bytes named .mp3") << fixture("random.mp3");
        QTest::newRow("zeros named .mp3") << fixture("zeros.mp3");
        QTest::newRow("executable") << QCoreApplication::applicationFilePath();
        QTest::newRow("gzip named .mp3") << fixture("gzip.mp3");
        QTest::newRow("PNG named .mp3") << fixture("png.mp3");
        QTest::newRow("FLAC named .mp3") << fixture("flac.mp3");
        QTest::newRow("AAC (ADTS) named .mp3") << fixture("aac.mp3");
        QTest::newRow("AAC in MP4 named .mp3") << fixture("m4a.mp3");
        QTest::newRow("WMA named .mp3") << fixture("wma.mp3");
        // Three good MP3 frames are not enough when noise follows them.
        QTest::newRow("three MP3 frames, then noise") << fixture("shortrun.mp3");
        QTest::newRow("six MP2 frames, then noise") << fixture("shortrun.mp2");
        QTest::newRow("missing file") << fixture("no-such-file.mp3");
        QTest::newRow("folder") << qEnvironmentVariable("ZAMVERO_FIXTURES");
    }

    void refused()
    {
        QFETCH(QString, path);
        QCOMPARE(create(path), 0u);
    }

    void refusedByContentNotName()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Zero bytes, and a WAV header that claims what is not there.
        const QString empty = dir.filePath("empty.mp3");
        QFile f(empty);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(create(empty), 0u);
        // A pipe is refused at once instead of waiting for a writer.
        const QString pipe = dir.filePath("pipe.mp3");
        QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QCOMPARE(create(pipe), 0u);
        // A real MP3 under a .wav name still plays as MPEG layer 3.
        const QString renamed = dir.filePath("really-mp3.wav");
        QVERIFY(QFile::copy(fixture("cbr.mp3"), renamed));
        const uint32_t h = create(renamed);
        QVERIFY(h != 0);
        ChannelInfo info {};
        BASS_ChannelGetInfo(h, &info);
        QCOMPARE(info.type, bass::kTypeMpegLayer3);
        BASS_StreamFree(h);
    }

    void truncated_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("fullFrames");
        QTest::newRow("MP3") << "trunc.mp3" << 88200LL;
        QTest::newRow("WAV") << "trunc.wav" << 66150LL;
        QTest::newRow("Ogg") << "trunc.ogg" << 176400LL;
    }

    // A cut file opens, and decoding stops at the cut instead of making up data.
    void truncated()
    {
        QFETCH(QString, file);
        QFETCH(qint64, fullFrames);
        const uint32_t h = create(fixture(file));
        QVERIFY(h != 0);
        ChannelInfo info {};
        BASS_ChannelGetInfo(h, &info);
        const uint64_t frames = BASS_ChannelGetLength(h) / (info.channels * 2);
        QVERIFY(frames > 0);
        QVERIFY(frames < uint64_t(fullFrames));
        QCOMPARE(decodedFrames(fixture(file)), frames);
        BASS_StreamFree(h);
    }

    // Damaged copies of each format: every one is refused or decodes to some end.
    // The sanitizer build turns any bad memory access into a failure.
    void damaged_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("MP3") << "cbr.mp3";
        QTest::newRow("MP2") << "layer2.mp2";
        QTest::newRow("MP1") << "layer1.mp1";
        QTest::newRow("MP3 of two rates") << "joined.mp3";
        QTest::newRow("Ogg") << "vorbis.ogg";
        QTest::newRow("Opus") << "opus.ogg";
        QTest::newRow("Opus, mapping family 255") << "opus255.ogg";
        QTest::newRow("AIFF, layout chunk first") << "chanfirst6.aiff";
        QTest::newRow("WAV with a channel mask") << "speakers6.wav";
        QTest::newRow("WAV, data size 0") << "zerodata.wav";
        QTest::newRow("WAV") << "pcm16.wav";
        QTest::newRow("ADPCM") << "adpcm.wav";
        QTest::newRow("GSM 6.10") << "gsm.wav";
        QTest::newRow("AIFF") << "aiff.aiff";
    }

    void damaged()
    {
        QFETCH(QString, file);
        QFile source(fixture(file));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray original = source.readAll();
        QVERIFY(original.size() > 1000);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QRandomGenerator random(0x5eed + original.size());
        for (int round = 0; round < 40; ++round) {
            QByteArray bytes = original;
            // Headers live near the start, so damage lands there more often.
            const int span = round % 2 ? int(bytes.size()) : std::min<int>(bytes.size(), 512);
            for (int i = 0, n = 1 + random.bounded(16); i < n; ++i)
                bytes[random.bounded(span)] = char(random.bounded(256));
            if (round % 5 == 4)
                bytes.truncate(random.bounded(int(bytes.size())));
            const QString path = dir.filePath(QString::number(round));
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
            out.close();

            const uint32_t h = create(path);
            if (h != 0) {
                decodedFrames(path);
                QCOMPARE(BASS_ChannelPlay(h, 0), 1);
                BASS_ChannelGetLevel(h);
                QCOMPARE(BASS_StreamFree(h), 1);
            }
        }
    }

    void conversions()
    {
        const uint32_t h = create(fixture("pcm16.wav")); // 44100 Hz, 2 channels
        QVERIFY(h != 0);
        QCOMPARE(BASS_ChannelBytes2Seconds(h, 176400), 1.0);
        QCOMPARE(BASS_ChannelBytes2Seconds(h, 264600), 1.5);
        QCOMPARE(BASS_ChannelSeconds2Bytes(h, 1.0f), 176400u);
        // Rounded down to a whole frame of four bytes.
        QCOMPARE(BASS_ChannelSeconds2Bytes(h, 0.00001f), 0u);
        QCOMPARE(BASS_ChannelSeconds2Bytes(h, 0.5f / 44100 * 3), 4u);
        QCOMPARE(BASS_ChannelSeconds2Bytes(h, -1.0f), 0u);
        BASS_StreamFree(h);

        const uint32_t m = create(fixture("pcm24.wav")); // 48000 Hz mono, 24-bit source
        QCOMPARE(BASS_ChannelSeconds2Bytes(m, 1.0f), 96000u);
        QCOMPARE(BASS_ChannelBytes2Seconds(m, 96000), 1.0);
        BASS_StreamFree(m);
    }

    void deadHandles()
    {
        const uint32_t h = create(fixture("pcm16.wav"));
        QVERIFY(h != 0);
        QCOMPARE(BASS_StreamFree(h), 1);
        for (uint32_t dead : { h, 0u }) {
            QCOMPARE(BASS_StreamFree(dead), 0);
            QCOMPARE(BASS_ChannelPlay(dead, 0), 0);
            QCOMPARE(BASS_ChannelIsActive(dead), bass::kStopped);
            QCOMPARE(BASS_ChannelGetLength(dead), 0u);
            QCOMPARE(BASS_ChannelGetPosition(dead), 0u);
            QCOMPARE(BASS_ChannelSetPosition(dead, 0), 0);
            QCOMPARE(BASS_ChannelGetLevel(dead), 0u);
            ChannelInfo info {};
            QCOMPARE(BASS_ChannelGetInfo(dead, &info), 0);
            float fft[1024];
            QCOMPARE(BASS_ChannelGetData(dead, fft, bass::kDataFft2048), 0u);
        }
        // A fresh stream never reuses a freed handle.
        const uint32_t again = create(fixture("pcm16.wav"));
        QVERIFY(again != 0 && again != h);
        BASS_StreamFree(again);
    }

    void needsInit()
    {
        BASS_Free();
        QCOMPARE(create(fixture("pcm16.wav")), 0u);
        QCOMPARE(BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr), 1);
        QCOMPARE(BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr), 0); // already
        const uint32_t h = create(fixture("pcm16.wav"));
        QVERIFY(h != 0);
        // Freeing the engine frees its streams.
        BASS_Free();
        QCOMPARE(BASS_ChannelIsActive(h), bass::kStopped);
        QCOMPARE(BASS_ChannelGetLength(h), 0u);
        QCOMPARE(BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr), 1);
    }
};

QTEST_GUILESS_MAIN(TestAudioDecoders)
#include "tst_audio_decoders.moc"
