// Reading model files: what a good file yields, and a clear InvalidModel error (never a crash or
// an out-of-bounds read) for every kind of damage.

#include "engine/EngineError.h"
#include "engine/Model.h"
#include "engine/ModelWeights.h"
#include "engine/SpecialTokens.h"

#include "EngineFixtures.h"
#include "TestEnvironment.h"

#include <cstdint>

namespace {

// Offset of the record header of a tensor: the 12 header bytes and extents come before the name.
int recordOffset(const QByteArray& file, const QByteArray& name, int nDims)
{
    const int at = file.indexOf(name);
    return at < 0 ? -1 : at - 12 - 4 * nDims;
}

void putI32(QByteArray& file, int offset, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        file[offset + i] = char((uint32_t(value) >> (8 * i)) & 0xFF);
}

} // namespace

class ModelLoaderTest : public QObject
{
    Q_OBJECT

private:
    QByteArray m_good;

    QString loadError(const QByteArray& bytes)
    {
        try {
            whisper::Model::loadFromMemory(bytes.constData(), std::size_t(bytes.size()), "test.bin");
        } catch (const whisper::EngineError& e) {
            if (e.kind() != whisper::EngineError::Kind::InvalidModel)
                return QStringLiteral("wrong kind: ") + QString::fromUtf8(e.what());
            return QString::fromUtf8(e.what());
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_good = readFixture(engineData(QStringLiteral("very-small-mixed.bin")));
        QVERIFY(m_good.size() > 1000000);
    }

    void readsAGoodFile()
    {
        const auto model = whisper::Model::load(engineData(QStringLiteral("very-small-mixed.bin")).toStdString());
        const auto& h = model->hyperParameters();
        QCOMPARE(h.nVocab, 51865);
        QCOMPARE(h.nAudioState, 32);
        QCOMPARE(h.nAudioLayer, 2);
        QCOMPARE(h.nMels, 80);
        QVERIFY(model->isMultilingual());
        QCOMPARE(model->melFilters().size(), std::size_t(80 * 201));
        QCOMPARE(model->vocabulary().tokenBytes(220), std::string_view(" "));
        QCOMPARE(model->weights().tokenEmbedding.type, whisper::ElementType::Q4_0);
        QCOMPARE(model->weights().tokenEmbedding.rows, 51865);

        const auto v3 = whisper::Model::load(engineData(QStringLiteral("smallest-v3-q8_0.bin")).toStdString());
        QCOMPARE(v3->hyperParameters().nMels, 128);
        QCOMPARE(v3->vocabulary().languageToken("hi"), std::optional<int>(50276));
    }

    void specialTokensFollowTheVocabularySize_data()
    {
        QTest::addColumn<int>("nVocab");
        QTest::addColumn<int>("eot");
        QTest::addColumn<int>("transcribe");
        QTest::addColumn<int>("noSpeech");
        QTest::addColumn<int>("noTimestamps");
        QTest::newRow("english-only") << 51864 << 50256 << 50358 << 50361 << 50362;
        QTest::newRow("multilingual") << 51865 << 50257 << 50359 << 50362 << 50363;
        QTest::newRow("large-v3") << 51866 << 50257 << 50360 << 50363 << 50364;
    }

    void specialTokensFollowTheVocabularySize()
    {
        QFETCH(int, nVocab);
        const auto t = whisper::SpecialTokens::forVocabularySize(nVocab);
        QTEST(t.endOfText, "eot");
        QCOMPARE(t.startOfTranscript, t.endOfText + 1);
        QTEST(t.transcribe, "transcribe");
        QTEST(t.noSpeech, "noSpeech");
        QTEST(t.noTimestamps, "noTimestamps");
        QCOMPARE(t.timestampBegin, t.noTimestamps + 1);
    }

    void damagedFilesGiveClearErrors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");

        QTest::newRow("empty") << QByteArray() << "bad magic";
        QTest::newRow("not a model") << QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) << "bad magic";
        QTest::newRow("header only") << m_good.left(30) << "truncated (hyper-parameters)";
        QTest::newRow("cut in the mel bank") << m_good.left(5000) << "truncated (mel filters)";
        QTest::newRow("cut in the vocabulary") << m_good.left(200000) << "truncated (vocabulary)";
        QTest::newRow("cut in a tensor") << m_good.left(m_good.size() - 10) << "truncated (tensor 'decoder.ln.bias')";
        const int lastRecord = recordOffset(m_good, "decoder.ln.bias", 1);
        QTest::newRow("tensor missing") << m_good.left(lastRecord) << "tensor 'decoder.ln.bias' is missing";
        QTest::newRow("tensor twice") << m_good + m_good.mid(lastRecord) << "'decoder.ln.bias' appears twice";

        QByteArray widths = m_good;
        putI32(widths, 4 + 4 * 6, 64); // n_text_state
        QTest::newRow("widths differ") << widths << "text and audio widths differ";
        QByteArray vocab = m_good;
        putI32(vocab, 4, 1000);
        QTest::newRow("vocabulary size") << vocab << "n_vocab = 1000";
        const int vocabularyCount = 4 + 11 * 4 + 8 + 80 * 201 * 4; // after magic, hyper-parameters, mel bank
        QByteArray negativeCount = m_good;
        putI32(negativeCount, vocabularyCount, -1);
        QTest::newRow("negative vocabulary count") << negativeCount << "vocabulary count -1 is outside 0..51865";
        QByteArray largeCount = m_good;
        putI32(largeCount, vocabularyCount, 60000);
        QTest::newRow("vocabulary count above n_vocab") << largeCount << "vocabulary count 60000 is outside 0..51865";
        QByteArray heads = m_good;
        putI32(heads, 4 + 4 * 3, 5);
        QTest::newRow("heads") << heads << "not a multiple of the head count";

        const int conv = recordOffset(m_good, "encoder.conv1.weight", 3);
        QByteArray shape = m_good;
        putI32(shape, conv + 12 + 4, 81); // ne[1] = n_mels
        QTest::newRow("wrong shape") << shape << "'encoder.conv1.weight' has shape [3, 81, 32], expected [3, 80, 32]";
        QByteArray kType = m_good;
        putI32(kType, conv + 8, 12); // a K-quant
        QTest::newRow("unsupported type") << kType << "unsupported element type 12";
        QByteArray quantVector = m_good;
        putI32(quantVector, conv + 8, 8);
        QTest::newRow("quantized convolution") << quantVector << "must be f32 or f16, not q8_0";
        QByteArray dims = m_good;
        putI32(dims, conv, 7);
        QTest::newRow("dimension count") << dims << "7 dimensions";
        QByteArray negative = m_good;
        putI32(negative, conv + 12, -3);
        QTest::newRow("negative extent") << negative << "extent of -3";
        QByteArray name = m_good;
        putI32(name, conv + 4, 1 << 30);
        QTest::newRow("huge name") << name << "name of 1073741824 bytes";
        QByteArray unknown = m_good;
        unknown.replace("encoder.conv1.weight", "encoder.convX.weight");
        QTest::newRow("unknown tensor") << unknown << "unexpected tensor 'encoder.convX.weight'";
    }

    void damagedFilesGiveClearErrors()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString error = loadError(bytes);
        QVERIFY2(error.startsWith(QStringLiteral("test.bin: ")) && error.contains(message), qPrintable(error));
    }

    // Every prefix of the header and a spread of later ones (through the mel bank, the vocabulary
    // and the tensors) fails cleanly.
    void everyTruncationFails()
    {
        for (int length = 4; length < m_good.size(); length += length < 400 ? 1 : 7919) {
            const QString error = loadError(m_good.left(length));
            QVERIFY2(error.contains(QStringLiteral("truncated")) || error.contains(QStringLiteral("missing")),
                     qPrintable(QString::number(length) + QStringLiteral(": ") + error));
        }
    }

    void committedBrokenFileAndMissingPath()
    {
        try {
            whisper::Model::load(engineData(QStringLiteral("broken-truncated.bin")).toStdString());
            QFAIL("a truncated file loaded");
        } catch (const whisper::EngineError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("file is truncated")), e.what());
        }
        QVERIFY_THROWS_EXCEPTION(whisper::EngineError, whisper::Model::load("/nonexistent/ggml-base.bin"));
    }
};

MURMORA_TEST_MAIN(ModelLoaderTest)
#include "ModelLoaderTest.moc"
