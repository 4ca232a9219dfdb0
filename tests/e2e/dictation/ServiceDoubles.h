#pragma once

#include "LocalHttpServer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <mutex>
#include <string>
#include <vector>

// The cloud speech service on 127.0.0.1, in its wire form: POST /openai/v1/audio/transcriptions
// with a multipart form whose "file" part is a WAV recording, answered with {"text": ...}.
class SpeechServiceDouble
{
public:
    SpeechServiceDouble()
    {
        m_http.server().Post("/openai/v1/audio/transcriptions",
                             [this](const httplib::Request& req, httplib::Response& res) {
                                 std::lock_guard lock(m_mutex);
                                 const auto file = req.files.find("file");
                                 m_recordings.push_back(file == req.files.end() ? std::string() : file->second.content);
                                 m_authorizations.push_back(req.get_header_value("Authorization"));
                                 res.status = m_status;
                                 res.set_content(m_body, "application/json");
                             });
        m_http.start();
    }

    QString baseUrl() const { return m_http.baseUrl(); }

    void answer(int status, const QString& text)
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_body = status == 200 ? QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson().toStdString()
                               : std::string(R"({"error":{"message":"internal error"}})");
    }

    // The WAV file of each request, in order.
    std::vector<std::string> recordings() const
    {
        std::lock_guard lock(m_mutex);
        return m_recordings;
    }
    std::vector<std::string> authorizations() const
    {
        std::lock_guard lock(m_mutex);
        return m_authorizations;
    }

private:
    mutable std::mutex m_mutex;
    int m_status = 200;
    std::string m_body;
    std::vector<std::string> m_recordings;
    std::vector<std::string> m_authorizations;
    LocalHttpServer m_http;  // last: it stops serving before the state above goes away
};

// A chat-completions language model on 127.0.0.1 (the OpenAI wire form: POST /v1/chat/completions,
// answered with choices[0].message.content).
class LanguageModelDouble
{
public:
    LanguageModelDouble()
    {
        m_http.server().Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(req.body);
            const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                                      {QStringLiteral("content"), m_answer}};
            const QJsonObject body{
                {QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                                                   {QStringLiteral("message"), message},
                                                                   {QStringLiteral("finish_reason"), QStringLiteral("stop")}}}}};
            res.set_content(QJsonDocument(body).toJson().toStdString(), "application/json");
        });
        m_http.start();
    }

    QString baseUrl() const { return m_http.baseUrl(); }

    void answer(const QString& content)
    {
        std::lock_guard lock(m_mutex);
        m_answer = content;
    }

    // The user message of each request (the text sent for clean-up, in its <text> wrapper).
    QStringList userMessages() const
    {
        std::lock_guard lock(m_mutex);
        QStringList texts;
        for (const std::string& body : m_requests) {
            const QJsonArray messages = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object()
                                            .value(QStringLiteral("messages")).toArray();
            for (const QJsonValue& m : messages)
                if (m.toObject().value(QStringLiteral("role")).toString() == QLatin1String("user"))
                    texts << m.toObject().value(QStringLiteral("content")).toString();
        }
        return texts;
    }

private:
    mutable std::mutex m_mutex;
    QString m_answer;
    std::vector<std::string> m_requests;
    LocalHttpServer m_http;
};
