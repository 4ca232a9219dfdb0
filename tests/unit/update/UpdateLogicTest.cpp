#include "services/update/UpdateManifest.h"
#include "services/update/UpdateService.h"

#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>

class UpdateLogicTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isNewer_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("newer");

        QTest::newRow("1.10 > 1.9") << "1.10" << "1.9" << true;
        QTest::newRow("1.9 < 1.10") << "1.9" << "1.10" << false;
        QTest::newRow("1.2 == 1.2.0") << "1.2" << "1.2.0" << false;
        QTest::newRow("1.2.0.1 > 1.2") << "1.2.0.1" << "1.2" << true;
        QTest::newRow("2 > 1.9.9") << "2" << "1.9.9" << true;
        QTest::newRow("suffix piece dropped") << "1.2.3-beta" << "1.2" << false;
        QTest::newRow("empty pieces dropped") << "1..3" << "1.2" << true;
        QTest::newRow("leading plus") << "+2.0" << "1.0" << true;
        QTest::newRow("negative piece") << "1.-1" << "1.0" << false;
        QTest::newRow("blank piece is not a number") << "1. 5" << "1.4" << false;
        QTest::newRow("overflowing piece dropped") << "1.99999999999999999999" << "1.1" << false;
        QTest::newRow("equal") << "0.1.0" << "0.1.0" << false;
        QTest::newRow("garbage against version") << "abc" << "0.0.1" << false;
    }

    void isNewer()
    {
        QFETCH(QString, version);
        QFETCH(QString, other);
        QFETCH(bool, newer);
        QCOMPARE(UpdateService::isNewer(version, other), newer);
    }

    void manifestDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");  // empty: decodes

        QTest::newRow("complete") << QByteArray("{\"version\":\"1.4.2\",\"downloadURL\":\"https://x/d\",\"releaseNotes\":\"n\", \"minimumOS\":\"12\",\"releaseDate\":\"2026-01-01\",\"sha256\":\"ab\",\"extra\":1}") << QString();
        QTest::newRow("optional null") << QByteArray("{\"version\":\"1\",\"downloadURL\":\"u\",\"releaseNotes\":\"\",\"sha256\":null}")
                                       << QString();
        QTest::newRow("lacks releaseNotes") << QByteArray("{\"version\":\"1\",\"downloadURL\":\"u\"}")
                                            << QStringLiteral("The manifest lacks the member \"releaseNotes\".");
        QTest::newRow("version is a number") << QByteArray("{\"version\":2,\"downloadURL\":\"u\",\"releaseNotes\":\"n\"}")
                                             << QStringLiteral("The manifest's member \"version\" is not a string.");
        QTest::newRow("required null") << QByteArray("{\"version\":\"1\",\"downloadURL\":null,\"releaseNotes\":\"n\"}")
                                       << QStringLiteral("The manifest lacks the member \"downloadURL\".");
        QTest::newRow("optional of another type")
            << QByteArray("{\"version\":\"1\",\"downloadURL\":\"u\",\"releaseNotes\":\"n\",\"minimumOS\":14}")
            << QStringLiteral("The manifest's member \"minimumOS\" is not a string.");
        QTest::newRow("array") << QByteArray("[]") << QStringLiteral("The manifest is not a JSON object.");
        QTest::newRow("html error page") << QByteArray("<html>") << QStringLiteral("*");
        // The version is shown in the menu and the alert and stored when skipped: it must look like one.
        QTest::newRow("pre-release version") << QByteArray("{\"version\":\"1.2.3-beta+7\",\"downloadURL\":\"u\",\"releaseNotes\":\"n\"}")
                                             << QString();
        QTest::newRow("version of prose")
            << QByteArray("{\"version\":\"latest and greatest\",\"downloadURL\":\"u\",\"releaseNotes\":\"n\"}")
            << QStringLiteral("The manifest's member \"version\" is not a version number.");
        QTest::newRow("version too long")
            << QByteArray("{\"version\":\"1." + QByteArray(40, '9') + "\",\"downloadURL\":\"u\",\"releaseNotes\":\"n\"}")
            << QStringLiteral("The manifest's member \"version\" is not a version number.");
        QTest::newRow("empty version") << QByteArray("{\"version\":\"\",\"downloadURL\":\"u\",\"releaseNotes\":\"n\"}")
                                       << QStringLiteral("The manifest's member \"version\" is not a version number.");
        QTest::newRow("download address too long")
            << QByteArray("{\"version\":\"2\",\"downloadURL\":\"https://x/" + QByteArray(3000, 'a') + "\",\"releaseNotes\":\"n\"}")
            << QStringLiteral("The manifest's member \"downloadURL\" is too long.");
    }

    void manifestDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        try {
            const UpdateManifest manifest = UpdateManifest::decode(json);
            QVERIFY2(error.isEmpty(), "decoded a manifest that should fail");
            QVERIFY(!manifest.version.isEmpty());
        } catch (const UpdateManifestError& e) {
            QVERIFY2(!error.isEmpty(), e.what());
            if (error != QLatin1String("*"))
                QCOMPARE(e.description(), error);
        }
    }

    void manifestKeepsEveryMember()
    {
        const UpdateManifest m = UpdateManifest::decode(
            "{\"version\":\"1.4.2\",\"downloadURL\":\"https://x/d\",\"releaseNotes\":\"Fixes.\",\"releaseDate\":\"2026-01-01\"}");
        QCOMPARE(m.version, QStringLiteral("1.4.2"));
        QCOMPARE(m.downloadURL, QStringLiteral("https://x/d"));
        QCOMPARE(m.releaseNotes, QStringLiteral("Fixes."));
        QCOMPARE(m.releaseDate, std::optional<QString>(QStringLiteral("2026-01-01")));
        QVERIFY(!m.minimumOS && !m.sha256);
    }

    // The notes fill a modal alert: a page of them is shown, a book is cut.
    void longReleaseNotesAreCut()
    {
        const auto notesOf = [](const QString& notes) {
            return UpdateManifest::decode(QJsonDocument(QJsonObject{{"version", "2.0"}, {"downloadURL", "https://x/d"},
                                                                    {"releaseNotes", notes}})
                                              .toJson())
                .releaseNotes;
        };
        const QString page = QString(3999, QLatin1Char('n')) + QStringLiteral("é");
        QCOMPARE(notesOf(page), page);
        const QString cut = notesOf(page + QString(1'000'000, QLatin1Char('x')));
        QCOMPARE(cut, page + QStringLiteral("…"));
    }
};

MURMORA_TEST_MAIN(UpdateLogicTest)
#include "UpdateLogicTest.moc"
