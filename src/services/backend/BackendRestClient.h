#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

// The hosted backend's REST layer over its tables (base "/rest/v1"). Blocking calls that throw
// BackendError; `bearer` is the signed-in user's access token, whose user the backend's row
// rules apply to.
class BackendRestClient
{
public:
    BackendRestClient(QUrl projectUrl, QString apiKey);

    // The named columns of at most `limit` rows, ordered by `orderColumn` descending with nulls
    // last; no count is asked for.
    QJsonArray selectNewest(const QString& table, const QStringList& columns, const QString& orderColumn,
                            int limit, const QString& bearer) const;
    // Inserts one row and asks for nothing back.
    void insert(const QString& table, const QJsonObject& row, const QString& bearer) const;

private:
    QUrl tableUrl(const QString& table) const;

    const QUrl m_projectUrl;
    const QString m_apiKey;
};
