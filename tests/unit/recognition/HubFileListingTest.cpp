#include "TestEnvironment.h"

#include "platform/UserDefaults.h"
#include "services/recognition/HubFileListing.h"
#include "services/recognition/ModelHubSource.h"

#include <stdexcept>

class HubFileListingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsFilesWithTheirChecksums()
    {
        // The shape the hub's tree API answers with (fields it adds are ignored).
        const QByteArray page = R"([
          {"type":"directory","oid":"1","size":0,"path":"samples"},
          {"type":"file","oid":"2","size":1234,"path":"README.md"},
          {"type":"file","oid":"3","size":77691713,"path":"ggml-tiny.bin","xetHash":"ab",
           "lfs":{"oid":"BE07E048E1E599AD46341C8D2A135645097A538221678B7ACDD1B1919C6E1B21","size":77691713,"pointerSize":134}},
          {"type":"file","size":10,"path":"ggml-odd.bin","lfs":{"oid":"not-a-hash","size":10}},
          {"type":"file","size":-1,"path":"negative.bin"},
          {"type":"file","size":1.5,"path":"fraction.bin"},
          {"type":"file","path":"nosize.bin"},
          {"type":"file","size":5}
        ])";
        HubFileListing listing;
        listing.addPage(page);
        QCOMPARE(listing.entries().size(), 3);

        const std::optional<HubFileEntry> tiny = listing.find("ggml-tiny.bin");
        QVERIFY(tiny);
        QCOMPARE(tiny->size, 77691713);
        QCOMPARE(tiny->sha256, "be07e048e1e599ad46341c8d2a135645097a538221678b7acdd1b1919c6e1b21");
        QCOMPARE(listing.find("README.md")->sha256, QString());
        QCOMPARE(listing.find("ggml-odd.bin")->sha256, QString());
        QVERIFY(!listing.find("samples"));
        QVERIFY(!listing.find("GGML-TINY.BIN"));

        listing.addPage(R"([{"type":"file","size":7,"path":"ggml-base.bin","lfs":{"oid":")" + QByteArray(64, 'c')
                        + R"(","size":7}}])");
        QCOMPARE(listing.find("ggml-base.bin")->sha256, QString(64, 'c'));
        QVERIFY(listing.find("ggml-tiny.bin"));
    }

    // Sizes and names beyond any model file are a broken listing's, not a file to fetch.
    void implausibleEntriesAreSkipped()
    {
        const QByteArray page = "["
                                "{\"type\":\"file\",\"size\":77691713,\"path\":\"ggml-tiny.bin\"},"
                                "{\"type\":\"file\",\"size\":1000000000000,\"path\":\"ggml-huge.bin\"},"
                                "{\"type\":\"file\",\"size\":10,\"path\":\"ggml-lfs-huge.bin\",\"lfs\":{\"oid\":\""
                                + QByteArray(64, 'c') + "\",\"size\":5e13}},"
                                "{\"type\":\"file\",\"size\":10,\"path\":\"" + QByteArray(2000, 'p') + "\"}"
                                "]";
        HubFileListing listing;
        listing.addPage(page);
        QCOMPARE(listing.entries().size(), 1);
        QVERIFY(listing.find("ggml-tiny.bin"));
    }

    void aListingOfTooManyFilesIsRefused()
    {
        const auto pageOf = [](int files, int first) {
            QByteArray page = "[";
            for (int i = 0; i < files; ++i)
                page += (i ? "," : "") + QByteArray("{\"type\":\"file\",\"size\":1,\"path\":\"f") + QByteArray::number(first + i) + "\"}";
            return page + "]";
        };
        HubFileListing listing;
        listing.addPage(pageOf(6000, 0));
        QCOMPARE(listing.entries().size(), 6000);
        try {
            listing.addPage(pageOf(6000, 6000));
            QFAIL("a listing of 12000 files was taken");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("The model hub's file listing holds more than 10000 files"));
        }
    }

    void refusesWhatIsNotAListing_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("html error page") << QByteArray("<html>502 Bad Gateway</html>");
        QTest::newRow("object") << QByteArray(R"({"error":"Repository not found"})");
        QTest::newRow("truncated") << QByteArray(R"([{"type":"file","size":)");
        QTest::newRow("empty body") << QByteArray();
    }

    void refusesWhatIsNotAListing()
    {
        QFETCH(QByteArray, page);
        HubFileListing listing;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, listing.addPage(page));
    }

    void nextPageFromLinkHeader_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("next");
        const QString none;
        QTest::newRow("absolute") << QByteArray(R"(<https://hub.example/api/models/o/r/tree/main?cursor=abc>; rel="next")")
                                  << "https://hub.example/api/models/o/r/tree/main?cursor=abc";
        QTest::newRow("relative, after prev")
            << QByteArray(R"(</api/x?cursor=p>; rel="prev", </api/x?cursor=n,1>; rel="next")")
            << "http://127.0.0.1:8080/api/x?cursor=n,1";
        QTest::newRow("unquoted, several relations") << QByteArray(R"(</n>; title="a"; rel=next)")
                                                     << "http://127.0.0.1:8080/n";
        QTest::newRow("quoted list") << QByteArray(R"(</n>; rel="last next")") << "http://127.0.0.1:8080/n";
        QTest::newRow("only prev") << QByteArray(R"(</p>; rel="prev")") << none;
        QTest::newRow("nextish") << QByteArray(R"(</p>; rel="nextpage")") << none;
        QTest::newRow("empty") << QByteArray() << none;
    }

    void nextPageFromLinkHeader()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, next);
        const std::optional<QUrl> url =
            HubFileListing::nextPage(header, QUrl("http://127.0.0.1:8080/api/models/o/r/tree/main"));
        QCOMPARE(url ? url->toString() : QString(), next);
    }

    // The repository id becomes part of the store's paths, so only owner/name forms are taken.
    void repositoryIdSetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("used");
        const QString fallback = "ggerganov/whisper.cpp";
        QTest::newRow("absent") << QString() << fallback;
        QTest::newRow("another repository") << "someone/whisper-ggml_v2" << "someone/whisper-ggml_v2";
        QTest::newRow("parent folder") << "../etc" << fallback;
        QTest::newRow("dot dot name") << "owner/.." << fallback;
        QTest::newRow("absolute") << "/owner/name" << fallback;
        QTest::newRow("three parts") << "a/b/c" << fallback;
        QTest::newRow("one part") << "whisper.cpp" << fallback;
        QTest::newRow("space") << "own er/name" << fallback;
        QTest::newRow("backslash") << "owner\\x/name" << fallback;
    }

    void repositoryIdSetting()
    {
        QFETCH(QString, stored);
        QFETCH(QString, used);
        if (stored.isNull())
            UserDefaults::standard().remove(kModelHubRepositorySetting);
        else
            UserDefaults::standard().set(kModelHubRepositorySetting, stored);
        QCOMPARE(ModelHubSource::fromSettings().repositoryId, used);
    }

    void hubAddresses()
    {
        UserDefaults::standard().remove(kModelHubEndpointSetting);
        UserDefaults::standard().remove(kModelHubRepositorySetting);
        ModelHubSource source = ModelHubSource::fromSettings();
        QCOMPARE(source.fileListingUrl().toString(),
                 "https://huggingface.co/api/models/ggerganov/whisper.cpp/tree/main?recursive=false");
        QCOMPARE(source.fileUrl("ggml-base.bin").toString(),
                 "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.bin");

        UserDefaults::standard().set(kModelHubEndpointSetting, QStringLiteral("http://127.0.0.1:9000/mirror/"));
        source = ModelHubSource::fromSettings();
        QCOMPARE(source.fileUrl("ggml-tiny.bin").toString(),
                 "http://127.0.0.1:9000/mirror/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin");
    }
};

MURMORA_TEST_MAIN(HubFileListingTest)
#include "HubFileListingTest.moc"
