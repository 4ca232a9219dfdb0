#include "DebugLogLines.h"
#include "TestEnvironment.h"
#include "platform/AudioEngine.h"
#include "services/capture/AudioCaptureService.h"

#include <QTemporaryDir>

#include <cstdlib>

// Without a sound server the system engine has no input: every call answers at once, nothing
// hangs, and the capture reports the missing input.
class PulseAudioWithoutServerTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        const QByteArray server = "unix:" + m_dir.filePath(QStringLiteral("no-server")).toUtf8();
        setenv("PULSE_SERVER", server.constData(), 1);
    }

    void engineHasNoInput()
    {
        const std::shared_ptr<AudioEngine> engine = AudioEngine::createSystem();
        const AudioInputFormat format = engine->inputFormat();
        QCOMPARE(format.sampleRate, 0.0);
        QCOMPARE(format.channels, 0u);
        QVERIFY(engine->defaultInputName().status != 0);
        QVERIFY_THROWS_EXCEPTION(AudioEngineError, engine->start());
        QVERIFY(!engine->isRunning());
        engine->removeTap();
        engine->stop();
        engine->reset();
    }

    void captureReportsNoInputDevice()
    {
        clearDebugLog();
        AudioCaptureService service;
        QVERIFY(service.getCurrentInputDeviceName().startsWith(QStringLiteral("Unknown (error ")));
        service.configureForCloudMode(false);
        try {
            service.startRecording(2.0, 0.04f, [](std::vector<float>) {});
            QFAIL("the start should throw");
        } catch (const AudioError& error) {
            QCOMPARE(error.kind(), AudioError::Kind::noInputDevice);
        }
        // The reconnect tries three times, then gives up with the same error.
        std::optional<std::exception_ptr> failure;
        service.reconnect([&](std::exception_ptr error) { failure = error; });
        QTRY_VERIFY_WITH_TIMEOUT(failure.has_value(), 15000);
        QVERIFY_THROWS_EXCEPTION(AudioError, std::rethrow_exception(*failure));
        QCOMPARE(debugLogCount(QStringLiteral("All reconnect attempts failed!")), 1);
    }
};

MURMORA_TEST_MAIN(PulseAudioWithoutServerTest)
#include "PulseAudioWithoutServerTest.moc"
