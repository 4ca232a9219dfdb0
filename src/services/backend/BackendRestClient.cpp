#include "services/backend/BackendRestClient.h"

#include "services/backend/BackendHttp.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <algorithm>

namespace {

// A row is two texts of one dictation and a few numbers: under 16 KiB even for a dictation of
// several minutes, and most are far shorter.
constexpr qint64 kMaxBytesPerRow = 16 * 1024;
constexpr qint64 kMaxBytesBesidesRows = 64 * 1024;

}  // namespace

BackendRestClient::BackendRestClient(QUrl projectUrl, QString apiKey)
    : m_projectUrl(std::move(projectUrl)), m_apiKey(std::move(apiKey))
{
}

QUrl BackendRestClient::tableUrl(const QString& table) const
{
    return BackendHttp::url(m_projectUrl, QStringLiteral("/rest/v1/") + QString::fromLatin1(QUrl::toPercentEncoding(table)));
}

QJsonArray BackendRestClient::selectNewest(const QString& table, const QStringList& columns,
                                           const QString& orderColumn, int limit, const QString& bearer) const
{
    QUrl url = tableUrl(table);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("select"), columns.join(QLatin1Char(',')));
    query.addQueryItem(QStringLiteral("order"), orderColumn + QStringLiteral(".desc.nullslast"));
    query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    url.setQuery(query);
    HttpRequest request = BackendHttp::request("GET", url, m_apiKey, bearer);
    request.maxBodyBytes = kMaxBytesBesidesRows + kMaxBytesPerRow * std::max(limit, 0);
    return BackendHttp::jsonArray(BackendHttp::send(request));
}

void BackendRestClient::insert(const QString& table, const QJsonObject& row, const QString& bearer) const
{
    HttpRequest request = BackendHttp::request("POST", tableUrl(table), m_apiKey, bearer);
    request.setHeader("Prefer", "return=minimal");
    request.setJsonBody(QJsonDocument(row));
    BackendHttp::send(request);
}
