#pragma once

#include "EndsWithTest.h"
#include "MurmoraProgram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>

#include <optional>

// The dictation tests' other application (tests/e2e/dictation/DictationTarget.cpp), run as a
// process of its own: its text field holds the keyboard focus; this side follows what the field
// holds and which keys reached it.
class TextFieldWindow
{
public:
    explicit TextFieldWindow(QString binary)
        : m_binary(std::move(binary))
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            while (m_process.canReadLine())
                take(QString::fromUtf8(m_process.readLine()).chopped(1));
        });
    }
    ~TextFieldWindow()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    TextFieldWindow(const TextFieldWindow&) = delete;
    TextFieldWindow& operator=(const TextFieldWindow&) = delete;

    // Starts the window and waits until its field has the focus. With `clipboard`, the window
    // first copies that text and follows the clipboard from then on.
    bool start(const std::optional<QString>& clipboard = std::nullopt)
    {
        if (clipboard)
            m_clipboard = *clipboard;
        endWithTest(m_process);
        m_process.start(m_binary, clipboard ? QStringList{QStringLiteral("--clipboard"), *clipboard} : QStringList{});
        return m_process.waitForStarted(10000) && waitUntil([this] { return m_ready; }, 10000);
    }

    // What the field holds; it starts as "Typed ".
    QString text() const { return m_text; }
    // The keys that reached the field, in order ("Return", "Ctrl+C", "Ctrl+V").
    QStringList keys() const { return m_keys; }
    // The clipboard's text as the window last saw it (started with a clipboard only).
    QString clipboard() const { return m_clipboard; }
    // How many of the tests' probe keys (F12, left out of keys()) reached the field.
    int probesTaken() const { return m_probesTaken; }

    bool waitForText(const QString& expected, int timeoutMs)
    {
        return waitUntil([&] { return m_text == expected; }, timeoutMs);
    }
    bool waitForText(const std::function<bool(const QString&)>& holds, int timeoutMs)
    {
        return waitUntil([&] { return holds(m_text); }, timeoutMs);
    }

private:
    void take(const QString& line)
    {
        if (line == QLatin1String("ready")) {
            m_ready = true;
        } else if (line.startsWith(QLatin1String("text:"))) {
            const QJsonDocument parsed = QJsonDocument::fromJson(("[" + line.mid(5) + "]").toUtf8());
            m_text = parsed.array().at(0).toString();
        } else if (line.startsWith(QLatin1String("clipboard:"))) {
            m_clipboard = QJsonDocument::fromJson(("[" + line.mid(10) + "]").toUtf8()).array().at(0).toString();
        } else if (line.startsWith(QLatin1String("key:"))) {
            m_keys << line.mid(4);
        } else if (line == QLatin1String("probe")) {
            ++m_probesTaken;
        }
    }

    QString m_binary;
    QProcess m_process;
    bool m_ready = false;
    QString m_text = QStringLiteral("Typed ");
    QStringList m_keys;
    QString m_clipboard;
    int m_probesTaken = 0;
};
