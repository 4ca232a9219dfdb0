#pragma once

#include "services/backend/BackendAuthEventStream.h"
#include "services/backend/BackendClient.h"
#include "services/backend/BackendConfiguration.h"
#include "services/backend/BackendUser.h"
#include "services/backend/SupabaseServiceError.h"
#include "services/backend/TranscriptInsert.h"
#include "services/backend/TranscriptRow.h"

#include <QFuture>
#include <QList>

#include <memory>
#include <optional>

class Keychain;

// The program's one gateway to the hosted backend: e-mail code sign-in, the signed-in user,
// sign-in events, and the table "transcripts". Without a configuration it runs offline-only and
// every operation gives its neutral result (the read throws SupabaseServiceError) without a
// request or a log line. Every operation runs off the calling thread; none shows anything.
class SupabaseService
{
public:
    using TranscriptRow = ::TranscriptRow;

    // Created on first use from the build configuration and the environment, with the session
    // in the desktop's secret store; kept for the run.
    static SupabaseService& shared();

    // The program uses shared(); tests build their own. Logs which of the two modes it runs in.
    SupabaseService(const std::optional<BackendConfiguration>& configuration, Keychain& keychain,
                    BackendClient::Clock clock = &QDateTime::currentDateTimeUtc);
    SupabaseService(const SupabaseService&) = delete;
    SupabaseService& operator=(const SupabaseService&) = delete;

    bool isConfigured() const { return m_client != nullptr; }

    // The signed-in user; none when signed out or on any failure. Never fails.
    QFuture<std::optional<BackendUser>> currentUser() const;
    QFuture<bool> sendSignInCode(const QString& email) const;
    QFuture<std::optional<BackendUser>> verifySignInCode(const QString& email, const QString& code) const;
    // Never fails; a failure is logged.
    QFuture<void> signOut() const;
    // Starts with initialSession; offline-only, it never yields.
    std::shared_ptr<BackendAuthEventStream> authStateChanges() const;
    // Newest first; throws the client's BackendError, or SupabaseServiceError offline-only.
    QFuture<QList<TranscriptRow>> fetchMyTranscripts(int limit) const;
    // Adds "mac", "dictation" and the title; true when the row was stored.
    QFuture<bool> saveTranscript(const QString& rawText, const std::optional<QString>& cleanedText,
                                 const std::optional<QString>& language, const std::optional<QString>& modelUsed,
                                 const std::optional<QString>& llmCleanupModel,
                                 const std::optional<qint64>& durationSeconds, const std::optional<qint64>& wordCount,
                                 const std::optional<qint64>& charCount) const;

private:
    std::shared_ptr<BackendClient> m_client;
};
