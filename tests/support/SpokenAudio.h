#pragma once

#include "EndsWithTest.h"
#include "MurmoraProgram.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryFile>

#include <cstdint>
#include <optional>
#include <vector>

// Speech for the desktop session's virtual microphone: espeak-ng speech resampled by sox to
// 16 kHz mono 16-bit (as the speech test model's corpus was made), played with paplay into the
// session's microphone feed. The feed is 16 kHz mono, so the program hears these samples.
namespace spoken {

// The default English voice at a middle speed and pitch; the test model transcribes the sentences
// of its grammar in it when the speech starts within about half a second of the audio.
struct Voice
{
    QString name = QStringLiteral("en-us");
    int wordsPerMinute = 160;
    int pitch = 50;
};

inline std::optional<QByteArray> run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return std::nullopt;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// The spoken text as 16 kHz samples; none when espeak-ng or sox fails.
inline std::optional<std::vector<int16_t>> synthesise(const QString& text, const Voice& voice = {})
{
    const auto wav = run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice.name, QStringLiteral("-s"),
                                                       QString::number(voice.wordsPerMinute), QStringLiteral("-p"),
                                                       QString::number(voice.pitch), QStringLiteral("--stdout"), text});
    if (!wav)
        return std::nullopt;
    const auto raw = run(QStringLiteral("sox"),
                         {QStringLiteral("-t"), QStringLiteral("wav"), QStringLiteral("-"), QStringLiteral("-t"),
                          QStringLiteral("raw"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-e"),
                          QStringLiteral("signed"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"),
                          QStringLiteral("1"), QStringLiteral("-")},
                         *wav);
    if (!raw || raw->isEmpty())
        return std::nullopt;
    std::vector<int16_t> samples(std::size_t(raw->size()) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(uint8_t(raw->at(qsizetype(2 * i)))) | uint16_t(uint8_t(raw->at(qsizetype(2 * i + 1)))) << 8);
    return samples;
}

inline void appendSilence(std::vector<int16_t>& samples, double seconds)
{
    samples.insert(samples.end(), std::size_t(seconds * 16000), int16_t(0));
}

// A canonical 16 kHz mono 16-bit WAV file.
inline QByteArray wavFile(const std::vector<int16_t>& samples)
{
    auto le = [](QByteArray& out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char((value >> (8 * i)) & 0xff));
    };
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    QByteArray out("RIFF");
    le(out, 36 + dataBytes, 4);
    out.append("WAVEfmt ");
    le(out, 16, 4);
    le(out, 1, 2);
    le(out, 1, 2);
    le(out, 16000, 4);
    le(out, 32000, 4);
    le(out, 2, 2);
    le(out, 16, 2);
    out.append("data");
    le(out, dataBytes, 4);
    for (int16_t s : samples)
        le(out, uint16_t(s), 2);
    return out;
}

// Plays the samples into a sink of the session's sound server and returns once they have been
// played, keeping the event loop running meanwhile. False when paplay fails.
inline bool playInto(const QString& sink, const std::vector<int16_t>& samples)
{
    if (sink.isEmpty())
        return false;
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/murmora-speech-XXXXXX.wav"));
    if (!file.open() || file.write(wavFile(samples)) < 0 || !file.flush())
        return false;
    // The whole clip goes to the server before it plays: a player that must top the stream up
    // while it plays falls behind on a busy machine, and the gaps garble the words.
    const qint64 bufferMs = qint64(samples.size()) / 16 + 1000;
    QProcess player;
    endWithTest(player);
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink,
                                            QStringLiteral("--latency-msec=") + QString::number(bufferMs), file.fileName()});
    if (!player.waitForStarted(5000))
        return false;
    waitUntil([&] { return player.state() == QProcess::NotRunning; }, 60000);
    return player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
}

// Plays the samples into the session's microphone feed (false when there is none).
inline bool playIntoMicrophone(const std::vector<int16_t>& samples)
{
    return playInto(qEnvironmentVariable("HEADLESS_MIC_FEED_SINK"), samples);
}

}  // namespace spoken
