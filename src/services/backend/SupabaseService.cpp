#include "services/backend/SupabaseService.h"

#include "log/LogFile.h"
#include "log/LogText.h"
#include "platform/Keychain.h"
#include "services/backend/BackendError.h"
#include "services/backend/BackgroundTask.h"

namespace {

const QString kTable = QStringLiteral("transcripts");

void log(const QString& message)
{
    logToFile(QStringLiteral("SupabaseService: ") + message);
}

}  // namespace

SupabaseService& SupabaseService::shared()
{
    static SupabaseService instance(
        BackendConfiguration::resolve(BackendConfiguration::buildInfo(), QProcessEnvironment::systemEnvironment()),
        Keychain::system());
    return instance;
}

SupabaseService::SupabaseService(const std::optional<BackendConfiguration>& configuration, Keychain& keychain,
                                 BackendClient::Clock clock)
{
    if (!configuration) {
        log(QStringLiteral("no config — running offline-only"));
        return;
    }
    m_client = std::make_shared<BackendClient>(QUrl(configuration->url, QUrl::StrictMode), configuration->anonKey,
                                               keychain, std::move(clock));
    log(QStringLiteral("initialized (url=") + outsideText(configuration->url) + QLatin1Char(')'));
}

QFuture<std::optional<BackendUser>> SupabaseService::currentUser() const
{
    if (!m_client)
        return QtFuture::makeReadyFuture(std::optional<BackendUser>());
    return runInBackground([client = m_client]() -> std::optional<BackendUser> {
        try {
            if (const std::optional<BackendSession> session = client->session())
                return session->backendUser();
        } catch (const std::exception&) {
        }
        return std::nullopt;
    });
}

QFuture<bool> SupabaseService::sendSignInCode(const QString& email) const
{
    if (!m_client)
        return QtFuture::makeReadyFuture(false);
    return runInBackground([client = m_client, email] {
        try {
            client->sendOtp(email);
        } catch (const BackendError& error) {
            log(QStringLiteral("OTP send failed — ") + outsideText(error.description()));
            return false;
        }
        log(QStringLiteral("OTP sent to ") + outsideText(email));
        return true;
    });
}

QFuture<std::optional<BackendUser>> SupabaseService::verifySignInCode(const QString& email, const QString& code) const
{
    if (!m_client)
        return QtFuture::makeReadyFuture(std::optional<BackendUser>());
    return runInBackground([client = m_client, email, code]() -> std::optional<BackendUser> {
        try {
            const BackendUser user = client->verifyOtp(email, code).backendUser();
            log(QStringLiteral("signed in as ")
                + (user.email ? outsideText(*user.email) : QStringLiteral("<no email>")));
            return user;
        } catch (const BackendError& error) {
            log(QStringLiteral("OTP verify failed — ") + outsideText(error.description()));
            return std::nullopt;
        }
    });
}

QFuture<void> SupabaseService::signOut() const
{
    if (!m_client)
        return QtFuture::makeReadyFuture();
    return runInBackground([client = m_client] {
        try {
            client->signOut();
            log(QStringLiteral("signed out"));
        } catch (const BackendError& error) {
            log(QStringLiteral("signOut error — ") + outsideText(error.description()));
        }
    });
}

std::shared_ptr<BackendAuthEventStream> SupabaseService::authStateChanges() const
{
    auto stream = std::make_shared<BackendAuthEventStream>();
    if (m_client) {
        // Subscribing loads the stored session first, which blocks.
        runInBackground([client = m_client, stream] { client->subscribe(stream); });
    }
    return stream;
}

QFuture<QList<SupabaseService::TranscriptRow>> SupabaseService::fetchMyTranscripts(int limit) const
{
    if (!m_client)
        return QtFuture::makeExceptionalFuture<QList<TranscriptRow>>(std::make_exception_ptr(SupabaseServiceError()));
    return runInBackground([client = m_client, limit] {
        try {
            return TranscriptRow::decodeList(client->selectNewest(kTable, TranscriptRow::columns(),
                                                                  QStringLiteral("created_at"), limit));
        } catch (const BackendError& error) {
            log(QStringLiteral("fetch transcripts failed — ") + outsideText(error.description()));
            throw;
        }
    });
}

QFuture<bool> SupabaseService::saveTranscript(const QString& rawText, const std::optional<QString>& cleanedText,
                                              const std::optional<QString>& language,
                                              const std::optional<QString>& modelUsed,
                                              const std::optional<QString>& llmCleanupModel,
                                              const std::optional<qint64>& durationSeconds,
                                              const std::optional<qint64>& wordCount,
                                              const std::optional<qint64>& charCount) const
{
    if (!m_client)
        return QtFuture::makeReadyFuture(false);
    TranscriptInsert row;
    row.title = TranscriptInsert::titleFor(cleanedText);
    row.raw_text = rawText;
    row.cleaned_text = cleanedText;
    row.language = language;
    row.model_used = modelUsed;
    row.llm_cleanup_model = llmCleanupModel;
    row.duration_seconds = durationSeconds;
    row.word_count = wordCount;
    row.char_count = charCount;
    return runInBackground([client = m_client, row] {
        try {
            client->insert(kTable, row.toJson());
        } catch (const BackendError& error) {
            if (error.kind() == BackendError::Kind::Cancelled)
                log(QStringLiteral("save transcript abandoned at quit — the local history keeps the dictation"));
            else
                log(QStringLiteral("save transcript failed — ") + outsideText(error.description()));
            return false;
        }
        log(QStringLiteral("saved transcript (")
            + (row.char_count ? QString::number(*row.char_count) : QStringLiteral("unknown")) + QStringLiteral(" chars)"));
        return true;
    });
}
