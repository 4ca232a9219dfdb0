#pragma once

#include "FakeModelHub.h"
#include "MurmoraProgram.h"
#include "TextFieldWindow.h"
#include "XdotoolRunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

// What the end-to-end tests share: the committed speech test model, served by a local model hub
// as the file of the selected size ("base"), and the built program pointed at that hub.

// Set where a helper skipped the test (QSKIP ends only the helper); cleared as the test ends.
inline bool g_testSkipped = false;

// Runs a helper that verifies, and ends the test when it failed or skipped it.
#define STEP(...)                                                                                  \
    do {                                                                                           \
        __VA_ARGS__;                                                                               \
        if (QTest::currentTestFailed() || g_testSkipped)                                           \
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
    g_testSkipped = false;
    runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")});
    if (program && QTest::currentTestFailed())
        qWarning().noquote() << program->diagnostics();
    window.reset();
    const bool ended = !program || program->stop();
    program.reset();
    return ended;
}

// A paste needs the other application to take the program's Ctrl+V and ask for the text within
// the 3 s the program waits for that, and a machine can be too busy for it: then the paste fails,
// as it should, and the test could not tell that from a fault of the program. How long the window
// takes now to take a key (F12, which it reports apart), from xdotool's start; -1 when never.
inline qint64 keyTakingTime(TextFieldWindow& window)
{
    const int before = window.probesTaken();
    QElapsedTimer taking;
    taking.start();
    if (!runXdotool({QStringLiteral("key"), QStringLiteral("F12")}))
        return -1;
    if (!waitUntil([&] { return window.probesTaken() > before; }, 10000))
        return -1;
    return taking.elapsed();
}
// Half the program's wait: a window slower than that now may well miss it in a moment.
constexpr qint64 kSlowestKeyTakingMs = 1500;

// Skips the test, saying why, when the machine is too busy for the other application to take a
// paste in time. Run before the dictation, and again where a paste was not taken.
#define SKIP_IF_THE_TARGET_TAKES_KEYS_TOO_SLOWLY(window)                                            \
    do {                                                                                           \
        const qint64 keyTakenAfter = keyTakingTime(window);                                        \
        qInfo("the other application took a key in %lld ms", keyTakenAfter);                      \
        if (keyTakenAfter < 0)                                                                     \
            QFAIL("the other application took no key in 10 s: the keyboard focus is elsewhere");   \
        if (keyTakenAfter > kSlowestKeyTakingMs) {                                                 \
            g_testSkipped = true;                                                                  \
            QSKIP(qPrintable(QStringLiteral("the machine is too busy for a paste: the other "         \
                                            "application took %1 ms to take a key (at most %2 ms)") \
                                 .arg(keyTakenAfter)                                               \
                                 .arg(kSlowestKeyTakingMs)));                                      \
        }                                                                                          \
    } while (false)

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
