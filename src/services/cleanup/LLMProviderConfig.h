#pragma once

#include "services/cleanup/LLMProvider.h"

#include <QMap>
#include <QString>
#include <QUrl>

// How to reach one language-model provider. Built on demand: the endpoint's host comes from the
// provider's endpoint setting (see ServiceEndpoints.h), read at each call.
struct LLMProviderConfig
{
    QUrl url;
    QString model;
    QString authHeader;  // the header that carries the key
    QString authPrefix;  // put before the key in that header; may be empty
    QMap<QString, QString> extraHeaders;
    bool isAnthropic = false;  // messages form; otherwise chat-completions form

    static LLMProviderConfig config(LLMProvider provider);

    // The user-defaults key holding the provider's base address, and its production value.
    static QString endpointSetting(LLMProvider provider);
    static QString endpointDefault(LLMProvider provider);
};
