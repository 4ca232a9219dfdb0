#pragma once

#include <QString>
#include <QUrl>

// Every outside service's address is a setting: the user-defaults key holds the service's base
// address ("https://api.groq.com", optionally with a leading path) and the code passes the real
// production default, so the program talks to production unless the setting says otherwise and
// tests point a service at a local server ("http://127.0.0.1:8080"). The setting is read at
// every call. HttpClient refuses plain http to anything but loopback, so a changed setting can
// never send a key over plain http to another host.
//
//   const QUrl url = endpointUrl(QStringLiteral("deepSeekEndpointBase"),
//                                QStringLiteral("https://api.deepseek.com"),
//                                QStringLiteral("/chat/completions"));

// The stored base when it is an http(s) address with a host, otherwise productionDefault.
QUrl endpointBase(const QString& settingKey, const QString& productionDefault);

// The base with path appended to its own path ("/v1" + "/chat/completions").
QUrl endpointUrl(const QString& settingKey, const QString& productionDefault, const QString& path);

// Groq's API host serves both the speech service and a chat provider, so both use one setting.
inline const QString kGroqEndpointSetting = QStringLiteral("groqEndpointBase");
inline const QString kGroqEndpointDefault = QStringLiteral("https://api.groq.com");
