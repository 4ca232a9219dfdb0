#include "AppStateFixture.h"
#include "DebugLogLines.h"
#include "FakeFocusedTextReader.h"
#include "FakeKeyEvents.h"
#include "FakeModifierKeyMonitor.h"
#include "FakeNotificationCenter.h"
#include "StoredFileShapes.h"
#include "TestEnvironment.h"
#include "services/desktop/AutoTypeService.h"
#include "models/HistoryFormat.h"

#include <QDir>
#include <QSignalSpy>

namespace {

const QString historyKey = QStringLiteral("transcriptionHistory");

TranscriptionEntry entry(const QString& original, const QString& cleaned, qint64 unixMs = 1'700'000'000'250)
{
    TranscriptionEntry e;
    e.originalText = original;
    e.cleanedText = cleaned;
    e.timestamp = QDateTime::fromMSecsSinceEpoch(unixMs, Qt::UTC);
    return e;
}

QList<TranscriptionEntry> entries(int count)
{
    QList<TranscriptionEntry> list;
    for (int i = 0; i < count; ++i)
        list << entry(QString::number(i), QString::number(i));
    return list;
}

}  // namespace

class HistoryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The copies kept aside are expected to be the owner's whatever umask this process has.
    void initTestCase() { ::umask(022); }

    void encodesTheStoredForm()
    {
        TranscriptionEntry e = entry(QStringLiteral("a/b \"q\"\n"), QStringLiteral("é\t"), 978'307'200'500);
        e.id = QUuid::fromString(QStringLiteral("0e1d9f5c-7a1b-4c2d-8e3f-a0b1c2d3e4f5"));
        QCOMPARE(HistoryFormat::encode({e}),
                 QByteArray("[{\"id\":\"0E1D9F5C-7A1B-4C2D-8E3F-A0B1C2D3E4F5\",\"originalText\":\"a\\/b \\\"q\\\"\\n\","
                            "\"cleanedText\":\"\xc3\xa9\\t\",\"timestamp\":0.5}]"));
        QCOMPARE(HistoryFormat::encode({}), QByteArray("[]"));
    }

    void textsAndTimesSurviveARoundTrip()
    {
        const QList<TranscriptionEntry> original{
            entry(QStringLiteral("say \"hi\" \\ / ok"), QStringLiteral("line one\nline two\r\n\u0001")),
            entry(QStringLiteral("😀 emoji"), QStringLiteral("नमस्ते दुनिया"), 978'307'200'000),
            entry(QString(), QString(), 1'234'567'890'123),
        };
        const std::optional<QList<TranscriptionEntry>> decoded = HistoryFormat::decode(HistoryFormat::encode(original));
        QVERIFY(decoded);
        QCOMPARE(decoded->size(), original.size());
        for (qsizetype i = 0; i < original.size(); ++i) {
            QCOMPARE(decoded->at(i).id, original.at(i).id);
            QCOMPARE(decoded->at(i).originalText, original.at(i).originalText);
            QCOMPARE(decoded->at(i).cleanedText, original.at(i).cleanedText);
            QCOMPARE(decoded->at(i).timestamp, original.at(i).timestamp);
        }
    }

    void readsLowerCaseIdsWholeTimestampsAndAnyMemberOrder()
    {
        const QByteArray stored(
            "[ {\"timestamp\": 100, \"cleanedText\": \"c\", \"extra\": [1], \"originalText\": \"o\","
            " \"id\": \"0e1d9f5c-7a1b-4c2d-8e3f-a0b1c2d3e4f5\"} ]");
        const std::optional<QList<TranscriptionEntry>> decoded = HistoryFormat::decode(stored);
        QVERIFY(decoded);
        QCOMPARE(decoded->size(), 1);
        QCOMPARE(decoded->at(0).id, QUuid::fromString(QStringLiteral("0E1D9F5C-7A1B-4C2D-8E3F-A0B1C2D3E4F5")));
        QCOMPARE(decoded->at(0).timestamp, QDateTime::fromSecsSinceEpoch(978'307'300, Qt::UTC));
    }

    // A record's time is kept as stored whatever the clock says: a dictation made while the clock
    // was wrong, or a start with the clock wrong, shows every record and saves each back. Only a
    // number that is no date of the calendar's years leaves its record out, alone, with one line.
    void recordTimesAreJudgedByTheCalendarNotTheClock_data()
    {
        QTest::addColumn<double>("timestamp");
        QTest::addColumn<bool>("readable");
        const double day = 24 * 60 * 60;
        const double now = double(QDateTime::currentSecsSinceEpoch() - 978'307'200);
        const auto since2001 = [](int year) {
            return double(QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch() - 978'307'200);
        };
        QTest::newRow("dated 1997") << since2001(1997) + 1e5 << true;
        QTest::newRow("three days ahead") << now + 3 * day << true;
        // A start with the clock at 1999 finds today's records 27 years ahead of it.
        QTest::newRow("27 years ahead, as with the clock at 1999") << now + 27 * 365 * day << true;
        QTest::newRow("the first moment of the year 1") << since2001(1) << true;
        QTest::newRow("the last second of 9999") << since2001(10000) - 1 << true;
        QTest::newRow("a second before the year 1") << since2001(1) - 1 << false;
        QTest::newRow("the year 10000") << since2001(10000) << false;
        QTest::newRow("1e20") << 1e20 << false;
        QTest::newRow("1e300") << 1e300 << false;
        QTest::newRow("-1e300") << -1e300 << false;
    }
    void recordTimesAreJudgedByTheCalendarNotTheClock()
    {
        QFETCH(double, timestamp);
        QFETCH(bool, readable);
        QByteArray stored("[{\"id\":\"0E1D9F5C-7A1B-4C2D-8E3F-A0B1C2D3E4F5\",\"originalText\":\"o\",\"cleanedText\":\"c\","
                          "\"timestamp\":100},{\"id\":\"0E1D9F5C-7A1B-4C2D-8E3F-A0B1C2D3E4F6\",\"originalText\":\"odd\","
                          "\"cleanedText\":\"odd\",\"timestamp\":");
        stored += QByteArray::number(timestamp, 'g', 17) + "}]";

        AppStateFixture f([&](UserDefaults& d) { d.set(historyKey, stored); });
        AppState model(MODEL_ARGS(f));
        clearDebugLog();
        model.loadHistory();
        QCOMPARE(model.transcriptionHistory().size(), readable ? 2 : 1);
        QCOMPARE(model.transcriptionHistory().first().originalText, QStringLiteral("o"));
        const QStringList lines = debugLogLines().filter(QStringLiteral("History:"));
        QCOMPARE(lines.size(), readable ? 0 : 1);
        if (!readable)
            QVERIFY2(lines.first().contains(QStringLiteral("record 2 ")), qPrintable(lines.first()));

        model.setTranscriptionHistory(QList{entry(QStringLiteral("new"), QStringLiteral("New."))} +
                                      model.transcriptionHistory());
        model.saveHistory();
        const std::optional<QList<TranscriptionEntry>> saved = HistoryFormat::decode(*f.defaults.dataValue(historyKey));
        QVERIFY(saved);
        QCOMPARE(saved->size(), readable ? 3 : 2);
        if (readable) {
            // The time as stored, to the millisecond.
            const double seconds = double(saved->at(2).timestamp.toMSecsSinceEpoch()) / 1000.0 - 978'307'200;
            QCOMPARE(seconds, std::round(timestamp * 1000.0) / 1000.0);
        }
        const QStringList kept = QDir(f.dir.path()).entryList({QStringLiteral("transcriptionHistory-unreadable-*.json")});
        QCOMPARE(kept.size(), readable ? 0 : 1);
    }

    // A stored value that is no JSON array is not a history at all.
    void rejectsWhatIsNoList_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("not JSON") << QByteArray("nope");
        QTest::newRow("an object") << QByteArray("{}");
        QTest::newRow("a number") << QByteArray("1");
        QTest::newRow("cut short") << QByteArray("[{\"id\":");
    }
    void rejectsWhatIsNoList()
    {
        QFETCH(QByteArray, stored);
        QVERIFY(!HistoryFormat::decode(stored));
    }

    // One record that cannot be read costs only itself: the nine others are in view and in the
    // next save, one line names its place, and the stored list as found is kept aside once.
    void anUnreadableRecordIsLeftOutAlone_data()
    {
        QTest::addColumn<QByteArray>("odd");
        QTest::addColumn<QString>("reason");
        const QByteArray id("\"id\":\"0E1D9F5C-7A1B-4C2D-8E3F-A0B1C2D3E4F5\"");
        QTest::newRow("no object") << QByteArray("1") << "not an object";
        QTest::newRow("null") << QByteArray("null") << "not an object";
        QTest::newRow("missing text") << "{" + id + ",\"originalText\":\"o\",\"timestamp\":1}" << "\"cleanedText\"";
        QTest::newRow("text of wrong type") << "{" + id + ",\"originalText\":1,\"cleanedText\":\"c\",\"timestamp\":1}"
                                            << "\"originalText\"";
        QTest::newRow("timestamp as text") << "{" + id + ",\"originalText\":\"o\",\"cleanedText\":\"c\",\"timestamp\":\"1\"}"
                                           << "\"timestamp\"";
        QTest::newRow("missing timestamp") << "{" + id + ",\"originalText\":\"o\",\"cleanedText\":\"c\"}" << "\"timestamp\"";
        QTest::newRow("time no date") << "{" + id + ",\"originalText\":\"o\",\"cleanedText\":\"c\",\"timestamp\":1e300}"
                                      << "\"timestamp\"";
        QTest::newRow("id no UUID") << QByteArray("{\"id\":\"abc\",\"originalText\":\"o\",\"cleanedText\":\"c\",\"timestamp\":1}")
                                    << "\"id\"";
        QTest::newRow("id in braces")
            << QByteArray("{\"id\":\"{0E1D9F5C-7A1B-4C2D-8E3F-A0B1C2D3E4F5}\",\"originalText\":\"o\",\"cleanedText\":\"c\","
                          "\"timestamp\":1}")
            << "\"id\"";
    }
    void anUnreadableRecordIsLeftOutAlone()
    {
        QFETCH(QByteArray, odd);
        QFETCH(QString, reason);
        const QList<TranscriptionEntry> readable = entries(9);
        // The odd record goes fourth of ten.
        QByteArray stored = HistoryFormat::encode(readable);
        qsizetype at = -1;
        for (int i = 0; i < 4; ++i)
            at = stored.indexOf("{\"id\"", at + 1);
        stored.insert(at, odd + ',');

        AppStateFixture f([&](UserDefaults& d) { d.set(historyKey, stored); });
        AppState model(MODEL_ARGS(f));
        clearDebugLog();
        model.loadHistory();
        QCOMPARE(model.transcriptionHistory(), readable);
        const QStringList lines = debugLogLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral("1 of 10")) && lines.first().contains(QStringLiteral("record 4 ("))
                     && lines.first().contains(reason),
                 qPrintable(lines.first()));

        const TranscriptionEntry dictated = entry(QStringLiteral("new"), QStringLiteral("New."));
        model.setTranscriptionHistory(QList{dictated} + model.transcriptionHistory());
        model.saveHistory();
        QCOMPARE(HistoryFormat::decode(*f.defaults.dataValue(historyKey)), std::optional(QList{dictated} + readable));
        model.saveHistory();
        const QStringList kept = QDir(f.dir.path()).entryList({QStringLiteral("transcriptionHistory-unreadable-*.json")});
        QCOMPARE(kept.size(), 1);
        QFile keptFile(QDir(f.dir.path()).filePath(kept.first()));
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), stored);
    }

    void loadKeepsEverythingAndSaveStoresTheFirstHundred()
    {
        AppStateFixture f([](UserDefaults& d) { d.set(historyKey, HistoryFormat::encode(entries(150))); });
        AppState model(MODEL_ARGS(f));
        QSignalSpy changed(&model, &AppState::transcriptionHistoryChanged);
        model.loadHistory();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.transcriptionHistory().size(), 150);
        QCOMPARE(model.transcriptionHistory().first().originalText, QStringLiteral("0"));

        model.saveHistory();
        QCOMPARE(model.transcriptionHistory().size(), 150);
        const auto stored = HistoryFormat::decode(*f.defaults.dataValue(historyKey));
        QCOMPARE(stored->size(), 100);
        QCOMPARE(stored->last().originalText, QStringLiteral("99"));
    }

    void loadFromAnotherThreadPublishesOnTheModelsThread()
    {
        AppStateFixture f([](UserDefaults& d) { d.set(historyKey, HistoryFormat::encode(entries(3))); });
        AppState model(MODEL_ARGS(f));
        QThread* notifiedOn = nullptr;
        connect(&model, &AppState::transcriptionHistoryChanged, &model, [&] { notifiedOn = QThread::currentThread(); });
        std::unique_ptr<QThread> loader(QThread::create([&] { model.loadHistory(); }));
        loader->start();
        QTRY_COMPARE(model.transcriptionHistory().size(), 3);
        loader->wait();
        QCOMPARE(notifiedOn, model.thread());
    }

    void clearEmptiesTheListAndRemovesTheKey()
    {
        AppStateFixture f([](UserDefaults& d) { d.set(historyKey, HistoryFormat::encode(entries(2))); });
        AppState model(MODEL_ARGS(f));
        model.loadHistory();
        model.clearHistory();
        QVERIFY(model.transcriptionHistory().isEmpty());
        QVERIFY(!f.defaults.contains(historyKey));

        AppState relaunched(MODEL_ARGS(f));
        relaunched.loadHistory();
        QVERIFY(relaunched.transcriptionHistory().isEmpty());
    }

    void unreadableStoredHistoryIsKeptBeforeASaveReplacesIt()
    {
        const QByteArray unreadable("{\"not\": \"an array\"}");
        AppStateFixture f([&](UserDefaults& d) { d.set(historyKey, unreadable); });
        AppState model(MODEL_ARGS(f));
        clearDebugLog();  // earlier tests may have kept a copy of the same name in a folder of their own
        model.loadHistory();
        QVERIFY(model.transcriptionHistory().isEmpty());
        QCOMPARE(f.defaults.dataValue(historyKey), std::optional<QByteArray>(unreadable));  // load leaves it

        model.setTranscriptionHistory({entry(QStringLiteral("new"), QStringLiteral("New."))});
        model.saveHistory();
        QCOMPARE(HistoryFormat::decode(*f.defaults.dataValue(historyKey))->size(), 1);

        const QStringList kept = QDir(f.dir.path()).entryList({QStringLiteral("transcriptionHistory-unreadable-*.json")});
        QCOMPARE(kept.size(), 1);
        QFile keptFile(QDir(f.dir.path()).filePath(kept.first()));
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), unreadable);
        QCOMPARE(debugLogLines().filter(kept.first()).size(), 1);

        // The next save finds a readable value and keeps nothing more.
        model.saveHistory();
        QCOMPARE(QDir(f.dir.path()).entryList({QStringLiteral("transcriptionHistory-unreadable-*.json")}).size(), 1);
    }

    // Every shape of stored history the program cannot read is kept in a file of its own, with
    // one line, before the next save replaces it: also an entry the settings store itself could
    // not read (data that is no base64, a type it does not know).
    void unreadableStoredShapesAreKeptBeforeASaveReplacesThem_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("data that is no base64") << QByteArray(R"({"type":"data","value":"%%% not base64 %%%"})")
                                                << QByteArray(R"({"type":"data","value":"%%% not base64 %%%"})");
        QTest::newRow("an array") << QByteArray(R"({"type":"array"})") << QByteArray(R"({"type":"array"})");
        QTest::newRow("data that is no history")
            << QByteArray(R"({"type":"data","value":"eyJub3QiOiAiYW4gYXJyYXkifQ=="})")
            << QByteArray(R"({"not": "an array"})");
        QTest::newRow("text") << QByteArray(R"({"type":"string","value":"hand edited"})") << QByteArray("hand edited");
    }
    void unreadableStoredShapesAreKeptBeforeASaveReplacesThem()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"transcriptionHistory\":" + stored + "}");
        }
        AppStateFixture f;
        UserDefaults defaults(path);
        AppState model(defaults, f.keychain, f.sounds, f.pasteboard, f.accessibility);
        model.loadHistory();
        QVERIFY(model.transcriptionHistory().isEmpty());

        clearDebugLog();
        model.setTranscriptionHistory({entry(QStringLiteral("new"), QStringLiteral("New."))});
        model.saveHistory();
        QCOMPARE(HistoryFormat::decode(defaults.dataValue(historyKey).value_or(QByteArray()))->size(), 1);

        const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("transcriptionHistory-unreadable-*.json")});
        QCOMPARE(copies.size(), 1);
        QFile copy(QDir(dir.path()).filePath(copies.first()));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), kept);
        QCOMPARE(modeOf(copy.fileName()), 0600);
        QCOMPARE(debugLogLines().size(), 1);
        QVERIFY2(debugLogLines().first().contains(copies.first()), qPrintable(debugLogLines().first()));
    }

    void repastePutsTheNewestCleanedTextOnTheClipboard()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        f.pasteboard.text = QStringLiteral("the user's clipboard");
        model.repasteLastDictation();
        QCOMPARE(f.pasteboard.text, std::optional<QString>(QStringLiteral("the user's clipboard")));
        QCOMPARE(debugLogLines().filter(QStringLiteral("Re-paste")).last(),
                 QStringLiteral("Re-paste ignored — history is empty"));

        model.setTranscriptionHistory({entry(QStringLiteral("new one"), QStringLiteral("New one.")),
                                       entry(QStringLiteral("old"), QStringLiteral("Old."))});
        model.repasteLastDictation();
        QCOMPARE(f.pasteboard.text, std::optional<QString>(QStringLiteral("New one.")));
        QCOMPARE(debugLogLines().last(), QStringLiteral("Re-pasted last dictation (8 chars)"));

        // Characters as people count them: a thumbs-up with its skin tone is one.
        model.setTranscriptionHistory({entry(QStringLiteral("ok"), QStringLiteral("\U0001F44D\U0001F3FD ok"))});
        model.repasteLastDictation();
        QCOMPARE(debugLogLines().last(), QStringLiteral("Re-pasted last dictation (4 chars)"));

        model.setTranscriptionHistory({entry(QStringLiteral("x"), QString())});
        model.repasteLastDictation();
        QCOMPARE(f.pasteboard.text, std::optional<QString>(QString()));
        QCOMPARE(debugLogLines().last(), QStringLiteral("Re-pasted last dictation (0 chars)"));
    }

    void repasteHandsTheTextWithoutASpaceToThePasteServiceAndKeepsTheUsersClipboard()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        FakeKeyEvents keyEvents;
        FakeModifierKeyMonitor modifierKeys;
        FakeFocusedTextReader focusedText;
        FakeNotificationCenter notifications;
        AutoTypeService autoType(
            {f.accessibility, f.pasteboard, keyEvents, modifierKeys, focusedText, notifications});
        model.setAutoTypeService(&autoType);
        // The receiving field shows the pasted text as soon as the paste shortcut arrives.
        keyEvents.onKeystroke = [&](int, quint64) { focusedText.field = FocusedText{f.pasteboard.fetch().value_or(QString()), {}}; };

        clearDebugLog();
        f.pasteboard.text = QStringLiteral("the user's clipboard");
        model.setTranscriptionHistory({entry(QStringLiteral("hello"), QStringLiteral("Hello."))});
        model.repasteLastDictation();
        QTRY_COMPARE(keyEvents.sent.size(), 1);
        QCOMPARE(focusedText.field->value, QStringLiteral("Hello."));
        // As after a dictation's paste, the user gets back what they had copied.
        QTRY_VERIFY(debugLogLines().contains(QStringLiteral("pasteText — clipboard restored")));
        QCOMPARE(f.pasteboard.text, std::optional<QString>(QStringLiteral("the user's clipboard")));
        QVERIFY(notifications.posted.isEmpty());
    }
};

MURMORA_TEST_MAIN(HistoryTest)
#include "HistoryTest.moc"
