// Time of a model download from a hub on 127.0.0.1 and of its SHA-256 check (OpenSSL, and Qt's
// for comparison), for a file of the
// given size (default 148 MB, the base model).
//
//   bench_model_download [megabytes]
#include "FakeModelHub.h"

#include "platform/XdgPlaces.h"
#include "services/recognition/FileDigest.h"
#include "services/recognition/ModelDownloader.h"
#include "services/recognition/ModelStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    setenv("HOME", home.path().toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8().constData(), 1);
    setenv("XDG_STATE_HOME", (home.path() + "/state").toUtf8().constData(), 1);
    const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 148;

    QByteArray content(megabytes * 1000 * 1000, Qt::Uninitialized);
    quint64 state = 88172645463325252ull;
    for (qsizetype i = 0; i + 8 <= content.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(content.data() + i, &state, 8);
    }
    FakeModelHub hub;
    hub.publish(QStringLiteral("ggml-base.bin"), content);
    const ModelHubSource source{QUrl(hub.baseUrl()), hub.repositoryId()};

    QElapsedTimer timer;
    timer.start();
    const QString folder = ModelDownloader::downloadVariant(WhisperModelSize::base, source, {});
    const double total = timer.nsecsElapsed() / 1e9;

    const QString path = QDir(folder).filePath(QStringLiteral("ggml-base.bin"));
    timer.restart();
    sha256OfFile(path);
    const double digest = timer.nsecsElapsed() / 1e9;

    // For comparison: Qt's own SHA-256.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    timer.restart();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    const double qtDigest = timer.nsecsElapsed() / 1e9;

    std::printf("file %lld MB: download + verify %.2f s (%.0f MB/s); SHA-256 alone %.3f s (%.0f MB/s); "
                "Qt's SHA-256 %.2f s (%.0f MB/s)\n",
                static_cast<long long>(megabytes), total, megabytes / total, digest, megabytes / digest, qtDigest,
                megabytes / qtDigest);
    return 0;
}
