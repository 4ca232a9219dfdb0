#include "EndsWithTest.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"

#include "platform/FocusedTextReader.h"
#include "services/desktop/AutoTypeService.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <chrono>
#include <optional>
#include <vector>

namespace {

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One paste shortcut as the target took it (see PasteTarget.cpp).
struct TakenPaste {
    quint32 sent = 0;  // the X server's time of the key press
    qint64 received = 0;
    qint64 fetched = 0;
    QString text;
};

std::optional<TakenPaste> takenPaste(const QString& line)
{
    const QStringList parts = line.split(QLatin1Char(':'));
    if (parts.size() < 5 || parts[0] != QLatin1String("paste"))
        return std::nullopt;
    return TakenPaste{quint32(parts[1].toULongLong()), parts[2].toLongLong(), parts[3].toLongLong(),
                      parts.mid(4).join(QLatin1Char(':'))};
}

// What the program said of one paste.
struct Report {
    bool landed = false;  // verified or unverifiable, and the clipboard handed back
    bool failed = false;
    bool clipboardGivenBack = false;
};

}  // namespace

// Pastes into another application's text field while every processor is busy. The target logs
// each paste shortcut it takes, when, and the text it fetched; the test judges the program by
// that, not by how fast the machine is: a paste reported landed must have landed; one reported
// failed must not have been fetched within the program's window; the clipboard comes back after a
// landed paste, and never as a text the program pasted. A target too slow to take its key press
// within that window (or still taking the previous one when a paste begins) is the machine's
// slowness: such pastes are listed apart and not judged.
class LoadedPasteDesktopTest : public QObject
{
    Q_OBJECT

    static constexpr int pastes = 100;
    // Within Qt Test's five minutes for a test function, with time left for judging.
    static constexpr qint64 pastingBudgetMs = 180000;

    QProcess m_burner;
    QProcess m_target;
    QString m_targetText;
    bool m_targetReady = false;
    std::vector<TakenPaste> m_taken;

    static QString word(int index) { return QStringLiteral("w%1 ").arg(index, 3, 10, QLatin1Char('0')); }

    // What the program's log says of each paste, in order.
    static std::vector<Report> reports()
    {
        std::vector<Report> result;
        for (const QString& line : debugLogLines()) {
            if (line.startsWith(QLatin1String("pasteText (Cmd+V)")))
                result.emplace_back();
            else if (result.empty())
                continue;
            else if (line.startsWith(QStringLiteral("pasteText — clipboard")))
                result.back().landed = true;
            else if (line.startsWith(QLatin1String("pasteText: FAILED")))
                result.back().failed = true;
        }
        return result;
    }

    // How long after the shortcut the target took it; from the paste's start where the X server's
    // clock is not the monotonic one (then the program's own delay counts in).
    static qint64 lateness(const TakenPaste& taken, qint64 started, qint64 moment)
    {
        const qint64 sinceSent = qint32(quint32(moment) - taken.sent);
        return std::abs(sinceSent) < 600000 ? sinceSent : moment - started;
    }

    // The shortcut the target took for the paste that ran from `started` until `ended`: the one
    // the X server stamped in that time (a key press the target took as typing has no line), or,
    // where its clock is not the monotonic one, the paste's place in the order.
    std::optional<TakenPaste> takenFor(int index, qint64 started, std::optional<qint64> ended) const
    {
        bool comparable = false;
        for (const TakenPaste& taken : m_taken) {
            const qint64 sinceStart = qint32(taken.sent - quint32(started));
            comparable = comparable || std::abs(sinceStart) < 600000;
            if (sinceStart >= 0 && (!ended || sinceStart < *ended - started))
                return taken;
        }
        if (!comparable && index < int(m_taken.size()))
            return m_taken[index];
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        connect(&m_target, &QProcess::readyReadStandardOutput, this, [this] {
            while (m_target.canReadLine()) {
                const QString line = QString::fromUtf8(m_target.readLine()).chopped(1);
                if (line == QLatin1String("ready"))
                    m_targetReady = true;
                else if (line.startsWith(QLatin1String("text:")))
                    m_targetText = line.mid(5);
                else if (const std::optional<TakenPaste> taken = takenPaste(line))
                    m_taken.push_back(*taken);
            }
        });
        // Below the load's priority, the target lags behind even where processors are plenty.
        endWithTest(m_target);
        m_target.start(QStringLiteral("nice"), {QStringLiteral("-n"), QStringLiteral("10"), QStringLiteral(PASTE_TARGET),
                                               QStringLiteral("field")});
        QVERIFY(m_target.waitForStarted());
        // A machine too busy to bring the target up is not one to judge pastes on.
        if (!QTest::qWaitFor([this] { return m_targetReady; }, 60000))
            QSKIP("the machine is too slow: the target did not show its window within 60 s");
        QElapsedTimer reading;
        reading.start();
        bool readable = FocusedTextReader::system().focusedText().has_value();
        while (!readable && reading.elapsed() < 30000) {
            QTest::qWait(100);
            readable = FocusedTextReader::system().focusedText().has_value();
        }
        if (!readable)
            QSKIP(qPrintable(QStringLiteral("the machine is too slow: the target's field was not readable over the "
                                            "accessibility bus after %1 s")
                                 .arg(reading.elapsed() / 1000)));
        endWithTest(m_burner);
        m_burner.start(QStringLiteral(CPU_BURNER), {QStringLiteral("4")});
        QVERIFY(m_burner.waitForStarted());
    }
    void cleanupTestCase()
    {
        for (QProcess* process : {&m_burner, &m_target}) {
            process->kill();
            process->waitForFinished();
        }
    }

    void everyPasteReportedAsItWent()
    {
        clearDebugLog();
        const QString userClipboard = QStringLiteral("the user's own clipboard");
        QGuiApplication::clipboard()->setText(userClipboard);
        AutoTypeService service;
        QString expected = QStringLiteral("Typed ");
        std::vector<qint64> started;
        std::vector<bool> clipboardBack;
        int failedSoFar = 0;
        QElapsedTimer pasting;
        pasting.start();
        for (int i = 0; i < pastes && pasting.elapsed() < pastingBudgetMs; ++i) {
            started.push_back(monotonicMs());
            service.pasteText(word(i));
            expected += word(i);
            QTRY_VERIFY_WITH_TIMEOUT(debugLogCount(QStringLiteral("pasteText — clipboard")) +
                                             debugLogCount(QStringLiteral("pasteText: FAILED")) ==
                                         i + 1,
                                     20000);
            clipboardBack.push_back(QGuiApplication::clipboard()->text() == userClipboard);
            // A failed paste leaves its text there for the user, as the user would find it.
            const bool failedNow = debugLogCount(QStringLiteral("pasteText: FAILED")) > failedSoFar;
            failedSoFar += failedNow ? 1 : 0;
            if (!clipboardBack.back() && !failedNow)
                QGuiApplication::clipboard()->setText(userClipboard);
        }
        m_burner.kill();
        m_burner.waitForFinished();
        // A paste taken late still lands: give the field time to catch up.
        const int done = int(started.size());
        (void)QTest::qWaitFor([&] { return m_targetText == expected && int(m_taken.size()) >= done; }, 10000);

        const std::vector<Report> said = reports();
        QCOMPARE(int(said.size()), done);
        QStringList faults;
        QStringList machineSlow;
        int landed = 0;
        int failed = 0;
        for (int i = 0; i < done; ++i) {
            const Report& report = said[i];
            landed += report.landed ? 1 : 0;
            failed += report.failed ? 1 : 0;
            const QString name = QStringLiteral("paste %1").arg(i);
            const std::optional<qint64> ended = i + 1 < done ? std::optional(started[i + 1]) : std::nullopt;
            const std::optional<TakenPaste> found = takenFor(i, started[i], ended);
            if (!found) {
                machineSlow << name + QStringLiteral(": the target never took its shortcut");
                continue;
            }
            const TakenPaste& taken = *found;
            const qint64 tookAfter = lateness(taken, started[i], taken.received);
            if (tookAfter > AutoTypeService::fetchWaitLimitMs) {
                machineSlow << name + QStringLiteral(": the target took its shortcut after %1 ms").arg(tookAfter);
                continue;
            }
            const std::optional<TakenPaste> before = i > 0 ? takenFor(i - 1, started[i - 1], started[i]) : std::nullopt;
            if (i > 0 && (!before || before->fetched > started[i])) {
                machineSlow << name + QStringLiteral(": the target was still taking the paste before");
                continue;
            }
            const qint64 fetchedAfter = lateness(taken, started[i], taken.fetched);
            if (report.failed && fetchedAfter > AutoTypeService::fetchWaitLimitMs) {
                // The target asked for the text in time, but its request came after the window.
                machineSlow << name + QStringLiteral(": the text arrived in the target %1 ms after the shortcut")
                                          .arg(fetchedAfter);
                continue;
            }
            if (taken.text != word(i))
                faults << name + QStringLiteral(": reported %1, the target was given \"%2\" %3 ms after the shortcut")
                                     .arg(report.failed ? QStringLiteral("failed") : QStringLiteral("landed"), taken.text)
                                     .arg(fetchedAfter);
            else if (report.failed)
                faults << name + QStringLiteral(": reported failed, but the target fetched it %1 ms after the shortcut")
                                     .arg(fetchedAfter);
            if (report.landed && m_targetText.count(word(i)) != 1)
                faults << name + QStringLiteral(": reported landed, in the field %1 times").arg(m_targetText.count(word(i)));
            if (report.landed && !clipboardBack[i])
                faults << name + QStringLiteral(": reported landed, the user's clipboard not given back");
        }
        qInfo("%d pastes under load: %d reported landed, %d reported failed; %lld faults of the program, %lld "
              "pastes the machine was too slow for",
              done, landed, failed, qlonglong(faults.size()), qlonglong(machineSlow.size()));
        for (const QString& slow : machineSlow)
            qInfo("machine too slow: %s", qPrintable(slow));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        if (done - machineSlow.size() < pastes / 4)
            QSKIP(qPrintable(QStringLiteral("the machine was too slow: %1 of %2 pastes made, %3 of them too slow "
                                            "for the target, too few left to judge the program")
                                 .arg(done)
                                 .arg(pastes)
                                 .arg(machineSlow.size())));
    }
};

MURMORA_TEST_GUI_MAIN(LoadedPasteDesktopTest)
#include "LoadedPasteDesktopTest.moc"
