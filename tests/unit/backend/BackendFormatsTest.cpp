#include "services/backend/BackendConfiguration.h"
#include "services/backend/BackendError.h"
#include "services/backend/BackendHttp.h"
#include "services/backend/TranscriptInsert.h"
#include "services/backend/TranscriptRow.h"

#include "ServerTextShapes.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonArray rows(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

const char* kId = "\"id\":\"6f1c2a9e-2b7d-4c39-9a51-0d4be6a8f0c1\"";

}  // namespace

class BackendFormatsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void configuration_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("url");  // empty: offline-only
        QTest::addColumn<QString>("key");

        const QStringList env{"SUPABASE_URL=https://env.example", "SUPABASE_ANON_KEY=env-key"};
        QTest::newRow("environment only") << QVariantMap{} << env << "https://env.example" << "env-key";
        QTest::newRow("build values win")
            << QVariantMap{{"SupabaseURL", "https://build.example"}, {"SupabaseAnonKey", "build-key"}} << env
            << "https://build.example" << "build-key";
        QTest::newRow("empty build URL wins over the environment")
            << QVariantMap{{"SupabaseURL", ""}} << env << "" << "";
        QTest::newRow("URL stored as a number counts as absent")
            << QVariantMap{{"SupabaseURL", 42}} << env << "https://env.example" << "env-key";
        QTest::newRow("URL from the build, key from the environment")
            << QVariantMap{{"SupabaseURL", "https://build.example"}} << QStringList{"SUPABASE_ANON_KEY=env-key"}
            << "https://build.example" << "env-key";
        QTest::newRow("empty key") << QVariantMap{} << QStringList{"SUPABASE_URL=https://env.example", "SUPABASE_ANON_KEY="}
                                   << "" << "";
        QTest::newRow("no key") << QVariantMap{} << QStringList{"SUPABASE_URL=https://env.example"} << "" << "";
        QTest::newRow("URL that does not parse")
            << QVariantMap{} << QStringList{"SUPABASE_URL=http://exa mple.org", "SUPABASE_ANON_KEY=k"} << "" << "";
        QTest::newRow("nothing is trimmed")
            << QVariantMap{} << QStringList{"SUPABASE_URL=https://env.example", "SUPABASE_ANON_KEY= k "}
            << "https://env.example" << " k ";
    }

    void configuration()
    {
        QFETCH(QVariantMap, info);
        QFETCH(QStringList, environment);
        QFETCH(QString, url);
        QFETCH(QString, key);
        QProcessEnvironment env;
        for (const QString& entry : environment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        const std::optional<BackendConfiguration> configuration = BackendConfiguration::resolve(info, env);
        QCOMPARE(bool(configuration), !url.isEmpty());
        if (configuration) {
            QCOMPARE(configuration->url, url);
            QCOMPARE(configuration->anonKey, key);
        }
    }

    void rowDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");

        const QByteArray id(kId);
        const QByteArray created = "\"created_at\":\"2026-03-01T12:34:56.123456+00:00\"";
        QTest::newRow("minimal row") << "[{" + id + ",\"raw_text\":\"r\"," + created + "}]" << true;
        QTest::newRow("nulls and unknown keys") << "[{" + id + ",\"raw_text\":\"r\",\"cleaned_text\":null,\"user_id\":\"x\","
                                                     + created + "}]" << true;
        QTest::newRow("database date form") << "[{" + id + ",\"raw_text\":\"r\",\"created_at\":\"2026-03-01 12:34:56+00\"}]"
                                            << true;
        QTest::newRow("missing created_at") << "[{" + id + ",\"raw_text\":\"r\"}]" << false;
        QTest::newRow("null raw_text") << "[{" + id + ",\"raw_text\":null," + created + "}]" << false;
        QTest::newRow("id not a UUID") << "[{\"id\":\"7\",\"raw_text\":\"r\"," + created + "}]" << false;
        QTest::newRow("word_count not an integer") << "[{" + id + ",\"raw_text\":\"r\",\"word_count\":2.5," + created + "}]"
                                                   << false;
        QTest::newRow("title not a text") << "[{" + id + ",\"raw_text\":\"r\",\"title\":3," + created + "}]" << false;
        // Counts and durations no real dictation has fail like a missing column.
        const auto counts = [&](const char* values) {
            return "[{" + id + ",\"raw_text\":\"r\"," + QByteArray(values) + "," + created + "}]";
        };
        QTest::newRow("zero counts and duration") << counts("\"word_count\":0,\"char_count\":0,\"duration_seconds\":0") << true;
        QTest::newRow("counts and duration at their bounds")
            << counts("\"word_count\":1000000,\"char_count\":10000000,\"duration_seconds\":86400") << true;
        QTest::newRow("negative word_count") << counts("\"word_count\":-1") << false;
        QTest::newRow("word_count -9e15") << counts("\"word_count\":-9e15") << false;
        QTest::newRow("negative char_count") << counts("\"char_count\":-40") << false;
        QTest::newRow("negative duration") << counts("\"duration_seconds\":-5") << false;
        QTest::newRow("word_count beyond any dictation") << counts("\"word_count\":1000001") << false;
        QTest::newRow("char_count beyond any dictation") << counts("\"char_count\":10000001") << false;
        QTest::newRow("duration beyond a day") << counts("\"duration_seconds\":86401") << false;
        QTest::newRow("word_count 9e15") << counts("\"word_count\":9e15") << false;
        QTest::newRow("one bad row fails all")
            << "[{" + id + ",\"raw_text\":\"r\"," + created + "},{" + id + ",\"raw_text\":\"r\",\"created_at\":\"soon\"}]"
            << false;
    }

    void rowDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        try {
            const QList<TranscriptRow> decoded = TranscriptRow::decodeList(QJsonDocument::fromJson(json).array());
            QVERIFY(decodes);
            QVERIFY(decoded.first().created_at.isValid());
        } catch (const BackendError& error) {
            QVERIFY2(!decodes, error.what());
            QCOMPARE(error.kind(), BackendError::Kind::Decoding);
        }
    }

    void rowFieldsDecode()
    {
        const QList<TranscriptRow> decoded = TranscriptRow::decodeList(rows(
            "[{\"id\":\"6f1c2a9e-2b7d-4c39-9a51-0d4be6a8f0c1\",\"title\":\"T\",\"raw_text\":\"r\",\"cleaned_text\":null,"
            "\"language\":\"en\",\"duration_seconds\":12,\"char_count\":40,"
            "\"created_at\":\"2026-03-01T12:34:56.123+01:00\"}]"));
        QCOMPARE(decoded.size(), 1);
        const TranscriptRow& row = decoded.first();
        QCOMPARE(row.id, QUuid::fromString(QStringLiteral("6f1c2a9e-2b7d-4c39-9a51-0d4be6a8f0c1")));
        QCOMPARE(row.title, std::optional(QStringLiteral("T")));
        QVERIFY(!row.cleaned_text);
        QVERIFY(!row.word_count);
        QCOMPARE(row.duration_seconds, std::optional<qint64>(12));
        QCOMPARE(row.created_at.toUTC(), QDateTime(QDate(2026, 3, 1), QTime(11, 34, 56, 123), Qt::UTC));
    }

    // Cloud history rows are shown, copied and pasted, so their texts arrive without control
    // characters.
    void controlCharactersInRowTexts_data()
    {
        addServerTextShapeRows();
    }
    void controlCharactersInRowTexts()
    {
        QFETCH(QString, sent);
        QFETCH(QString, cleaned);
        const QJsonObject row{{QStringLiteral("id"), QStringLiteral("6f1c2a9e-2b7d-4c39-9a51-0d4be6a8f0c1")},
                              {QStringLiteral("title"), sent},
                              {QStringLiteral("raw_text"), sent},
                              {QStringLiteral("cleaned_text"), sent},
                              {QStringLiteral("created_at"), QStringLiteral("2026-03-01T12:34:56Z")}};
        const TranscriptRow decoded = TranscriptRow::decodeList(QJsonArray{row}).first();
        QCOMPARE(decoded.title, std::optional(cleaned));
        QCOMPARE(decoded.raw_text, cleaned);
        QCOMPARE(decoded.cleaned_text, std::optional(cleaned));
    }

    void insertLeavesAbsentValuesOut()
    {
        TranscriptInsert row;
        row.title = TranscriptInsert::titleFor(QStringLiteral("Hello there."));
        row.raw_text = QStringLiteral("hello there");
        row.cleaned_text = QStringLiteral("Hello there.");
        row.language = QStringLiteral("en");
        row.model_used = QStringLiteral("base");
        row.word_count = 2;
        row.char_count = 12;
        const QJsonObject json = row.toJson();
        QCOMPARE(json.size(), 9);
        QVERIFY(!json.contains("llm_cleanup_model") && !json.contains("duration_seconds"));
        QCOMPARE(json.value("source").toString(), QStringLiteral("mac"));
        QCOMPARE(json.value("kind").toString(), QStringLiteral("dictation"));
        QCOMPARE(json.value("word_count").toInteger(), 2);
        QVERIFY(!json.contains("id") && !json.contains("created_at") && !json.contains("user_id"));
    }

    void title_data()
    {
        QTest::addColumn<QString>("cleaned");
        QTest::addColumn<QString>("title");  // "<none>": no title

        const QString seventy = QString(QLatin1Char('a')).repeated(58) + QStringLiteral(" b") + QString(10, QLatin1Char('c'));
        QTest::newRow("70 characters") << seventy << QString(QLatin1Char('a')).repeated(58) + QStringLiteral(" b");
        QTest::newRow("cut falls on a blank") << QString(QLatin1Char('x')).repeated(59) + QStringLiteral(" yz")
                                              << QString(QLatin1Char('x')).repeated(59);
        QTest::newRow("leading blanks count against the 60")
            << QString(10, QLatin1Char(' ')) + QString(60, QLatin1Char('d')) << QString(50, QLatin1Char('d'));
        QTest::newRow("only spaces") << QStringLiteral("    ") << "<none>";
        QTest::newRow("line breaks trimmed") << QStringLiteral("\n Hi \n") << QStringLiteral("Hi");
        QTest::newRow("emoji count as one character each")
            << QString(QStringLiteral("👍🏽")).repeated(61) << QString(QStringLiteral("👍🏽")).repeated(60);
    }

    void title()
    {
        QFETCH(QString, cleaned);
        QFETCH(QString, title);
        const std::optional<QString> result = TranscriptInsert::titleFor(cleaned);
        if (title == QLatin1String("<none>"))
            QVERIFY(!result);
        else
            QCOMPARE(result, std::optional(title));
        QVERIFY(!TranscriptInsert::titleFor(std::nullopt));
    }

    void serverErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");

        QTest::newRow("auth, versioned") << 403 << QByteArray("{\"code\":\"bad_jwt\",\"message\":\"invalid JWT\"}")
                                         << "bad_jwt" << "invalid JWT";
        QTest::newRow("auth, legacy") << 403
                                      << QByteArray("{\"code\":403,\"error_code\":\"bad_jwt\",\"msg\":\"invalid JWT\",\"error_id\":\"e\"}")
                                      << "bad_jwt" << "invalid JWT";
        QTest::newRow("OAuth form") << 400
                                    << QByteArray("{\"error\":\"invalid_grant\",\"error_description\":\"Invalid Refresh Token\"}")
                                    << "invalid_grant" << "Invalid Refresh Token";
        QTest::newRow("REST layer") << 401
                                    << QByteArray("{\"code\":\"PGRST303\",\"details\":null,\"hint\":null,\"message\":\"JWT expired\"}")
                                    << "PGRST303" << "JWT expired";
        QTest::newRow("gateway without a body") << 502 << QByteArray("<html>bad gateway</html>") << ""
                                                << "The backend answered with status 502.";
    }

    void serverErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QFETCH(QString, message);
        HttpResponse response;
        response.statusCode = status;
        response.body = body;
        const BackendError error = BackendHttp::errorFromResponse(response);
        QCOMPARE(error.kind(), BackendError::Kind::Server);
        QCOMPARE(error.status(), status);
        QCOMPARE(error.code(), code);
        QCOMPARE(error.description(), message);
    }
};

MURMORA_TEST_MAIN(BackendFormatsTest)
#include "BackendFormatsTest.moc"
