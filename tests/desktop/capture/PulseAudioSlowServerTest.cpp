#include "TestEnvironment.h"
#include "platform/AudioEngine.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

int unixSocket(const QByteArray& path, bool listening)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);
    const bool ok = listening ? bind(fd, raw, sizeof address) == 0 && listen(fd, 4) == 0
                              : connect(fd, raw, sizeof address) == 0;
    if (!ok) {
        close(fd);
        return -1;
    }
    return fd;
}

// A sound server that answers late: each connection is accepted at once, but its bytes reach the
// real server only after `delay`, longer than the engine waits for a connection.
class SlowServerProxy
{
public:
    SlowServerProxy(QByteArray listenPath, QByteArray serverPath, std::chrono::milliseconds delay)
        : m_serverPath(std::move(serverPath)), m_delay(delay)
    {
        m_listener = unixSocket(listenPath, true);
        if (m_listener >= 0)
            m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~SlowServerProxy()
    {
        m_stop = true;
        if (m_acceptor.joinable())
            m_acceptor.join();
        for (std::thread& relay : m_relays)
            relay.join();
        if (m_listener >= 0)
            close(m_listener);
    }
    bool listening() const { return m_listener >= 0; }
    // Pieces of the server's answers passed on to the client so far.
    int serverReplies() const { return m_serverReplies; }

private:
    void acceptLoop()
    {
        while (!m_stop) {
            pollfd waiting{m_listener, POLLIN, 0};
            if (poll(&waiting, 1, 50) > 0) {
                const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    m_relays.emplace_back([this, client] { relay(client); });
            }
        }
    }
    void relay(int client)
    {
        const auto until = std::chrono::steady_clock::now() + m_delay;
        while (!m_stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        const int server = m_stop ? -1 : unixSocket(m_serverPath, false);
        char buffer[65536];
        while (!m_stop && server >= 0) {
            pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(ends, 2, 50) <= 0)
                continue;
            bool closed = false;
            for (int i = 0; i < 2 && !closed; ++i) {
                if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t got = read(ends[i].fd, buffer, sizeof buffer);
                closed = got <= 0 || write(ends[1 - i].fd, buffer, std::size_t(got)) != got;
                if (!closed && i == 1)
                    ++m_serverReplies;
            }
            if (closed)
                break;
        }
        if (server >= 0)
            close(server);
        close(client);
    }

    QByteArray m_serverPath;
    std::chrono::milliseconds m_delay;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_serverReplies{0};
    std::thread m_acceptor;
    std::vector<std::thread> m_relays;  // touched by the acceptor only until it is joined
};

}  // namespace

// A sound server that completes the connection only after the engine has stopped waiting for it:
// the engine must still follow the default source once the connection is ready.
class PulseAudioSlowServerTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    static QString pactl(const QStringList& arguments, const QByteArray& server)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(server));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("pactl"), arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

private Q_SLOTS:
    void followsTheDefaultSourceOfALateConnection()
    {
        const QByteArray realServer = qgetenv("PULSE_SERVER");
        if (!realServer.startsWith("unix:"))
            QSKIP("needs the session's sound server on a unix socket");
        const QString originalSource = pactl({QStringLiteral("get-default-source")}, realServer);
        QVERIFY(!originalSource.isEmpty());

        const QByteArray proxyPath = m_dir.filePath(QStringLiteral("slow-native")).toUtf8();
        SlowServerProxy proxy(proxyPath, realServer.mid(5), 3500ms);
        QVERIFY(proxy.listening());
        // Shared memory would pass descriptors beside the bytes, which the proxy does not carry.
        const QString config = m_dir.filePath(QStringLiteral("client.conf"));
        {
            QFile file(config);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("autospawn = no\nenable-shm = no\nenable-memfd = no\n");
        }
        qputenv("PULSE_CLIENTCONFIG", config.toUtf8());
        qputenv("PULSE_SERVER", "unix:" + proxyPath);
        const auto restore = qScopeGuard([&] {
            pactl({QStringLiteral("set-default-source"), originalSource}, realServer);
            qputenv("PULSE_SERVER", realServer);
            qunsetenv("PULSE_CLIENTCONFIG");
        });

        std::atomic<int> changes{0};
        {
            const std::shared_ptr<AudioEngine> engine = AudioEngine::createSystem();  // gives up after 1 s
            engine->setDefaultInputChangeHandler([&changes] { ++changes; });
            // The handshake is two answers (authorisation, client name); then the context is ready.
            QTRY_VERIFY_WITH_TIMEOUT(proxy.serverReplies() >= 2, 10000);
            QTest::qWait(500);
            QCOMPARE(engine->defaultInputName().status, 0);
            QCOMPARE(changes.load(), 0);

            pactl({QStringLiteral("set-default-source"), QStringLiteral("speaker.monitor")}, realServer);
            QTRY_VERIFY_WITH_TIMEOUT(changes > 0, 5000);
            engine->setDefaultInputChangeHandler({});
        }
    }
};

MURMORA_TEST_MAIN(PulseAudioSlowServerTest)
#include "PulseAudioSlowServerTest.moc"
