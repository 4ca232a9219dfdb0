#pragma once

#include "FakeModelHub.h"
#include "MurmoraProgram.h"
#include "TextFieldWindow.h"
#include "XdotoolRunner.h"

#include <QFile>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

// What the end-to-end tests share: the committed speech test model, served by a local model hub
// as the file of the selected size ("base"), and the built program pointed at that hub.

// Runs a helper that verifies, and ends the test when it failed.
#define STEP(...)                                                                                  \
    do {                                                                                           \
        __VA_ARGS__;                                                                               \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

inline QByteArray speechTestModel()
{
    QFile file(qEnvironmentVariable("MURMORA_TEST_DATA") + QStringLiteral("/speech/model-f16.bin"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline const QString kModelFile = QStringLiteral("ggml-base.bin");

// What every dictation test starts from: the headless session's microphone, and a local hub that
// serves the speech test model.
inline void serveTheSpeechTestModel(std::unique_ptr<FakeModelHub>& hub)
{
    QVERIFY2(!qEnvironmentVariable("HEADLESS_MIC_FEED_SINK").isEmpty(),
             "run inside the headless desktop session (scripts/headless-session.sh)");
    const QByteArray model = speechTestModel();
    QVERIFY(!model.isEmpty());
    hub = std::make_unique<FakeModelHub>();
    hub->publish(kModelFile, model);
}

inline void pointAtHub(MurmoraProgram& program, const FakeModelHub& hub)
{
    program.setSetting(QStringLiteral("modelHubEndpointBase"), hub.baseUrl());
    program.setSetting(QStringLiteral("selectedModel"), QStringLiteral("base"));
}

// What every dictation test ends with: the key up (a failed step may leave it down), the log of a
// failed test shown, the other application and the program ended. False when the program did not
// end cleanly.
inline bool endDictationTest(std::unique_ptr<MurmoraProgram>& program, std::unique_ptr<TextFieldWindow>& window)
{
    runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")});
    if (program && QTest::currentTestFailed())
        qWarning().noquote() << program->diagnostics();
    window.reset();
    const bool ended = !program || program->stop();
    program.reset();
    return ended;
}

// Start-up is over once its task has logged its last line (the model is then loaded or given up).
inline bool waitForSetup(const MurmoraProgram& program)
{
    return program.waitForLog(QStringLiteral("Setup done. Model loaded: "), 60000, 2).has_value();
}

// Whether the log holds lines starting with each prefix, in this order (other lines between).
inline bool logHoldsInOrder(const QStringList& log, const QStringList& prefixes, QString* missing = nullptr)
{
    qsizetype at = 0;
    for (const QString& prefix : prefixes) {
        while (at < log.size() && !log.at(at).startsWith(prefix))
            ++at;
        if (at == log.size()) {
            if (missing)
                *missing = prefix;
            return false;
        }
        ++at;
    }
    return true;
}

// The test model reads its phrases right most of the time, but on a busy machine it now and then
// takes one word for a neighbour ("hello emma" for "hello mary"). Recognised words are therefore
// compared with a tolerance: at most one word in four changed, left out or added. What a test is
// about (how many pastes, which keys, what was kept or dropped) is still compared exactly.
inline bool soundsLike(const QString& expected, const QString& heard)
{
    const QStringList want = expected.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList got = heard.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Word-level edit distance, one row at a time.
    std::vector<qsizetype> row(std::size_t(got.size()) + 1);
    for (qsizetype j = 0; j <= got.size(); ++j)
        row[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= want.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= got.size(); ++j) {
            const qsizetype above = row[std::size_t(j)];
            const qsizetype replace = diagonal + (want.at(i - 1) == got.at(j - 1) ? 0 : 1);
            row[std::size_t(j)] = std::min({above + 1, row[std::size_t(j - 1)] + 1, replace});
            diagonal = above;
        }
    }
    return !got.isEmpty() && row.back() <= std::max<qsizetype>(1, want.size() / 4);
}

// Waits until the field holds `before` and one paste of a text that sounds like `punctuated` (a
// paste ends in a space), and gives the pasted text without its space; empty when none came.
inline QString waitForPasteOf(TextFieldWindow& window, const QString& punctuated,
                              const QString& before = QStringLiteral("Typed "))
{
    QString pasted;
    window.waitForText(
        [&](const QString& field) {
            if (field.size() <= before.size() || !field.startsWith(before) || !field.endsWith(QLatin1Char(' ')))
                return false;
            pasted = field.mid(before.size()).chopped(1);
            return soundsLike(punctuated, pasted);
        },
        10000);
    return soundsLike(punctuated, pasted) ? pasted : QString();
}
