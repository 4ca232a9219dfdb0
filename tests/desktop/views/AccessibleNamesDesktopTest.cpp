#include "EndsWithTest.h"
#include "BackendDouble.h"
#include "ScreenReaderWalk.h"
#include "TargetLines.h"
#include "TestEnvironment.h"
#include "XdotoolRunner.h"

#include <QProcess>

#include <atspi/atspi.h>

#include <memory>

namespace {

// One element of a window as a screen reader reads it over AT-SPI.
struct Element {
    QString role;
    QString name;
    bool checked = false;
    bool selected = false;
};

// The roles of what a person operates; each of these needs a name of its own.
bool isControl(const QString& role)
{
    static const QStringList controls{
        QStringLiteral("push button"), QStringLiteral("toggle button"), QStringLiteral("check box"),
        QStringLiteral("radio button"), QStringLiteral("combo box"),     QStringLiteral("text"),
        QStringLiteral("password text"), QStringLiteral("slider"),      QStringLiteral("spin button"),
        QStringLiteral("list item"),   QStringLiteral("page tab"),      QStringLiteral("link"),
        QStringLiteral("entry")};
    return controls.contains(role);
}

QString takeString(gchar* text)
{
    const QString result = QString::fromUtf8(text ? text : "");
    g_free(text);
    return result;
}

void collect(AtspiAccessible* node, int depth, QList<Element>& into)
{
    if (depth > 40)
        return;
    Element element;
    element.role = takeString(atspi_accessible_get_role_name(node, nullptr));
    element.name = takeString(atspi_accessible_get_name(node, nullptr));
    if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
        element.checked = atspi_state_set_contains(states, ATSPI_STATE_CHECKED);
        element.selected = atspi_state_set_contains(states, ATSPI_STATE_SELECTED);
        g_object_unref(states);
    }
    into << element;
    const gint count = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < count; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr)) {
            collect(child, depth + 1, into);
            g_object_unref(child);
        }
    }
}

// Every element of every window of the process, read from the desktop's accessibility tree.
QList<Element> elementsOf(qint64 pid)
{
    QList<Element> elements;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!application)
            continue;
        if (atspi_accessible_get_process_id(application, nullptr) == guint(pid))
            collect(application, 0, elements);
        g_object_unref(application);
    }
    g_object_unref(desktop);
    return elements;
}

QStringList describe(const QList<Element>& elements)
{
    QStringList lines;
    for (const Element& element : elements)
        if (isControl(element.role) || element.role == QLatin1String("label"))
            lines << QStringLiteral("%1 \"%2\"%3%4")
                         .arg(element.role, QString(element.name).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                              element.checked ? QStringLiteral(" checked") : QString(),
                              element.selected ? QStringLiteral(" selected") : QString());
    return lines;
}

// What a screen reader must find: a role and a name (a name ending in "*" gives its start only),
// and for a choice whether it is the chosen one.
struct Expected {
    const char* role;
    const char* name;
    enum { any, on, off } state = any;

    bool matches(const Element& element) const
    {
        const QString wanted = QString::fromUtf8(name);
        return element.role == QLatin1String(role) &&
               (wanted.endsWith(QLatin1Char('*')) ? element.name.startsWith(wanted.chopped(1)) : element.name == wanted);
    }
    bool stateHolds(const Element& element) const
    {
        return state == any || (element.checked || element.selected) == (state == on);
    }
};

// What changes in the window under a screen reader: a command to the target, or keys pressed
// ("key <keys>"); then the target's reports that say the change is done ("<prefix>:<value>").
struct Change {
    QString input;
    QStringList done;
};

// Enough History entries for the list to need its scroll bar.
QString manyEntries()
{
    QStringList texts;
    for (int entry = 1; entry <= 30; ++entry)
        texts << QStringLiteral("Walk entry %1.").arg(entry, 2, 10, QLatin1Char('0'));
    return texts.join(QLatin1Char('|'));
}

}  // namespace

Q_DECLARE_METATYPE(QList<Expected>)
Q_DECLARE_METATYPE(QList<Change>)

// Every window read through AT-SPI as a screen reader reads it: each control is named by what it
// is for, in the words of its visible label; no two controls of a window share a name; the chosen
// row of a list says so; row texts can be read.
class AccessibleNamesDesktopTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QProcess> m_target;
    QStringList m_lines;
    std::unique_ptr<BackendDouble> m_backend;

    void startTarget(const QString& program, const QStringList& arguments, const QString& readyLine)
    {
        m_lines.clear();
        m_target = std::make_unique<QProcess>();
        m_target->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        collectLines(*m_target, m_lines);
        endWithTest(*m_target);
        m_target->start(program, arguments);
        QVERIFY(m_target->waitForStarted());
        // A start-up on a loaded machine, not a bound of the program.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(m_lines.cbegin(), m_lines.cend(),
                                             [&](const QString& line) { return line.startsWith(readyLine); }),
                                 60000);
    }
    bool key(const QString& keys) { return runXdotool({QStringLiteral("key"), keys}); }
    bool targetRuns() { return m_target->state() != QProcess::NotRunning && !m_target->waitForFinished(0); }
    bool reported(const QString& line) const
    {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        return lastWith(m_lines, line.left(colon + 1)) == line.mid(colon + 1);
    }

    // The window's elements once the expected ones are all there as expected: the bridge may
    // still be publishing a window that was just shown, or a change.
    QList<Element> settledElements(const QList<Expected>& expected)
    {
        QList<Element> elements;
        QTest::qWaitFor(
            [&] {
                elements = elementsOf(m_target->processId());
                return std::all_of(expected.cbegin(), expected.cend(), [&](const Expected& e) {
                    return std::any_of(elements.cbegin(), elements.cend(),
                                       [&](const Element& element) { return e.matches(element) && e.stateHolds(element); });
                });
            },
            15000);
        return elements;
    }

private Q_SLOTS:
    // 0 is a connection made; 2 is no accessibility bus (and 1, an earlier call, tells neither).
    void initTestCase() { QVERIFY2(atspi_init() == 0, "needs the session's AT-SPI bus"); }
    void cleanup()
    {
        if (m_target) {
            m_target->kill();
            m_target->waitForFinished();
            m_target.reset();
        }
        m_backend.reset();
    }

    void everyControlIsNamedForWhatItDoes_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QList<Expected>>("expected");
        QTest::newRow("settings") << QStringLiteral("settings")
                                  << QList<Expected>{
                                         {"page tab", "General"},
                                         {"push button", "Change hotkey"},
                                         {"combo box", "Push-to-talk key"},
                                         {"text", "Capsule label"},
                                         {"combo box", "Active Model"},
                                         {"slider", "Chunk length"},
                                         {"slider", "Silence threshold"},
                                         {"combo box", "Provider"},
                                         {"password text", "Groq API key"},
                                         {"push button", "Show Groq API key"},
                                         {"password text", "DeepSeek API key"},
                                         {"push button", "Show DeepSeek API key"},
                                         {"text", "Search history"},
                                         {"list item", "Ship it, now.*"},
                                         {"label", "Raw: ship it, now."},
                                         {"text", "Search dictations"},
                                     };
        QTest::newRow("first run, model step")
            << QStringLiteral("onboarding")
            << QList<Expected>{{"radio button", "Tiny (~75 MB)", Expected::off},
                               {"radio button", "Base (~140 MB)", Expected::on},
                               {"radio button", "Large V3 (~3 GB)", Expected::off},
                               {"push button", "Start Using Murmora"}};
        QTest::newRow("first run, another model chosen")
            << QStringLiteral("onboarding small")
            << QList<Expected>{{"radio button", "Base (~140 MB)", Expected::off},
                               {"radio button", "Small (~460 MB)", Expected::on}};
        // The sheet keeps the controls of all its steps.
        QTest::newRow("sign-in")
            << QStringLiteral("signin")
            << QList<Expected>{{"text", "Email address"}, {"push button", "Close"}, {"push button", "Send code"},
                               {"text", "Code"}, {"push button", "Verify"}, {"push button", "Resend code"}};
    }
    void everyControlIsNamedForWhatItDoes()
    {
        QFETCH(QString, window);
        QFETCH(QList<Expected>, expected);
        if (window == QLatin1String("settings")) {
            startTarget(QStringLiteral(SETTINGS_WINDOW_TARGET), {}, QStringLiteral("window:"));
        } else if (window.startsWith(QLatin1String("onboarding"))) {
            startTarget(QStringLiteral(VIEWS_TARGET), {QStringLiteral("onboarding")}, QStringLiteral("ready"));
            // Return on the first step, Space on the second, as a person reaches the model step.
            QVERIFY(key(QStringLiteral("Return")));
            QTRY_COMPARE_WITH_TIMEOUT(lastWith(m_lines, QStringLiteral("step:")), QStringLiteral("1"), 5000);
            QVERIFY(key(QStringLiteral("space")));
            QTRY_COMPARE_WITH_TIMEOUT(lastWith(m_lines, QStringLiteral("step:")), QStringLiteral("2"), 5000);
            if (window.endsWith(QLatin1String("small"))) {
                for (int press = 0; press < 8 && !lastWith(m_lines, QStringLiteral("focus:")).startsWith("Small");
                     ++press) {
                    const qsizetype seen = m_lines.size();
                    QVERIFY(key(QStringLiteral("Tab")));
                    (void)QTest::qWaitFor([&] { return m_lines.size() > seen; }, 2000);
                }
                QVERIFY(key(QStringLiteral("space")));
                QTRY_COMPARE_WITH_TIMEOUT(lastWith(m_lines, QStringLiteral("model:")), QStringLiteral("small"), 5000);
            }
        } else {
            m_backend = std::make_unique<BackendDouble>();
            startTarget(QStringLiteral(VIEWS_TARGET), {window, m_backend->url(), m_backend->apiKey()},
                        QStringLiteral("ready"));
        }

        const QList<Element> elements = settledElements(expected);
        QStringList faults;
        for (const Expected& e : expected) {
            const auto found = std::find_if(elements.cbegin(), elements.cend(),
                                            [&](const Element& element) { return e.matches(element); });
            if (found == elements.cend())
                faults << QStringLiteral("no %1 \"%2\"").arg(QLatin1String(e.role), QString::fromUtf8(e.name));
            else if (!e.stateHolds(*found))
                faults << QStringLiteral("\"%1\" does not say whether it is chosen").arg(found->name);
        }
        QStringList names;
        for (const Element& element : elements) {
            if (!isControl(element.role))
                continue;
            if (element.name.trimmed().isEmpty())
                faults << QStringLiteral("an unnamed %1").arg(element.role);
            else if (names.contains(element.name))
                faults << QStringLiteral("two controls named \"%1\"").arg(element.name);
            names << element.name;
        }
        if (!faults.isEmpty()) {
            // The whole tree, a line each: a failure message would be cut short.
            for (const QString& line : describe(elements))
                qInfo().noquote() << line;
            for (const QString& fault : faults)
                qInfo().noquote() << "FAULT:" << fault;
            QFAIL("the window's controls are not all named for what they do (see FAULT lines)");
        }
    }

    void aScreenReaderAskingByItsOldCountsNeverEndsTheProgram_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QList<Change>>("changes");
        const Change filled{QStringLiteral("history ") + manyEntries(), {QStringLiteral("historyBar:shown")}};
        QList<Change> everyTab{filled};
        for (const char* raw : {"home", "general", "models", "llm", "about", "account", "history"}) {
            const QLatin1String tab(raw);
            everyTab << Change{QStringLiteral("tab ") + tab, {QStringLiteral("tab:") + tab}};
        }
        QTest::newRow("settings, every tab") << QStringLiteral("settings") << everyTab;
        QTest::newRow("settings, History filtered")
            << QStringLiteral("settings")
            << QList<Change>{filled,
                             {QStringLiteral("search entry 07"),
                              {QStringLiteral("historyRows:1"), QStringLiteral("historyBar:hidden")}},
                             {QStringLiteral("search no such words"), {QStringLiteral("historyRows:0")}},
                             {QStringLiteral("search "),
                              {QStringLiteral("historyRows:30"), QStringLiteral("historyBar:shown")}}};
        QTest::newRow("History list, its scroll bar hides")
            << QStringLiteral("history")
            << QList<Change>{{QStringLiteral("history ") + manyEntries(), {QStringLiteral("bar:shown")}},
                             {QStringLiteral("history One entry left."), {QStringLiteral("bar:hidden")}}};
        QTest::newRow("first run, every step")
            << QStringLiteral("onboarding")
            << QList<Change>{{QStringLiteral("key Return"), {QStringLiteral("step:1")}},
                             {QStringLiteral("key space"), {QStringLiteral("step:2")}}};
    }
    // The walk keeps the counts it read across each change, asks for children by them (the
    // count of a part that has since shrunk, and one past it), then reads the tree again for the
    // next change.
    void aScreenReaderAskingByItsOldCountsNeverEndsTheProgram()
    {
        QFETCH(QString, window);
        QFETCH(QList<Change>, changes);
        if (window == QLatin1String("settings"))
            startTarget(QStringLiteral(SETTINGS_WINDOW_TARGET), {}, QStringLiteral("window:"));
        else
            startTarget(QStringLiteral(VIEWS_TARGET), {window}, QStringLiteral("ready"));

        ScreenReaderWalk walk(m_target->processId(), [this] { return targetRuns(); });
        QVERIFY2(walk.read(), "the program is not on the desktop's accessibility tree");
        for (const Change& change : changes) {
            if (change.input.startsWith(QLatin1String("key ")))
                QVERIFY(key(change.input.mid(4)));
            else
                m_target->write(change.input.toUtf8() + '\n');
            QTRY_VERIFY2_WITH_TIMEOUT(std::all_of(change.done.cbegin(), change.done.cend(),
                                                  [this](const QString& line) { return reported(line); }),
                                      qPrintable(QStringLiteral("\"%1\" not done").arg(change.input.left(40))), 60000);
            const QString diedAt = walk.askCountedChildren();
            if (!diedAt.isEmpty()) {
                m_target->waitForFinished(5000);
                QFAIL(qPrintable(QStringLiteral("the program ended (%1, code %2) when a screen reader, after \"%3\", "
                                                "asked for %4")
                                     .arg(m_target->exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                                                        : QStringLiteral("exited"))
                                     .arg(m_target->exitCode())
                                     .arg(change.input.left(40), diedAt)));
            }
            if (&change != &changes.constLast())
                walk.read();
        }
        qInfo().noquote() << QStringLiteral("%1 elements counted, %2 children asked for by old counts")
                                 .arg(walk.elementsCounted())
                                 .arg(walk.questionsAsked());
    }
};

MURMORA_TEST_GUI_MAIN(AccessibleNamesDesktopTest)
#include "AccessibleNamesDesktopTest.moc"
