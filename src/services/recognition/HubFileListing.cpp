#include "services/recognition/HubFileListing.h"

#include "services/recognition/FileDigest.h"
#include "services/recognition/ModelDownloadError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Ten times the largest Whisper model (3.1 GB): a size beyond it is a broken listing's.
constexpr qint64 kMaxFileSize = 32LL * 1024 * 1024 * 1024;
// A repository of models holds a few dozen files; the bound keeps a hostile listing's pages
// from piling up in memory.
constexpr qsizetype kMaxEntries = 10000;
constexpr qsizetype kMaxPathLength = 1024;

// JSON numbers are doubles; a size is usable only when it is a whole number of plausible size.
std::optional<qint64> fileSize(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number < 0 || number > double(kMaxFileSize) || number != static_cast<double>(static_cast<qint64>(number)))
        return std::nullopt;
    return static_cast<qint64>(number);
}

}  // namespace

void HubFileListing::addPage(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        throw ModelDownloadError(QStringLiteral("The model hub's file listing could not be read"));

    for (const QJsonValue& item : document.array()) {
        const QJsonObject object = item.toObject();
        if (object.value(QStringLiteral("type")).toString() != QStringLiteral("file"))
            continue;
        HubFileEntry entry;
        entry.path = object.value(QStringLiteral("path")).toString();
        const std::optional<qint64> size = fileSize(object.value(QStringLiteral("size")));
        if (entry.path.isEmpty() || entry.path.size() > kMaxPathLength || !size)
            continue;
        entry.size = *size;

        const QJsonObject lfs = object.value(QStringLiteral("lfs")).toObject();
        const QString oid = lfs.value(QStringLiteral("oid")).toString().toLower();
        if (isSha256Hex(oid))
            entry.sha256 = oid;
        if (lfs.contains(QStringLiteral("size"))) {
            const std::optional<qint64> lfsSize = fileSize(lfs.value(QStringLiteral("size")));
            if (!lfsSize)
                continue;
            entry.size = *lfsSize;
        }
        if (m_entries.size() == kMaxEntries) {
            throw ModelDownloadError(
                QStringLiteral("The model hub's file listing holds more than %1 files").arg(kMaxEntries));
        }
        m_entries.append(entry);
    }
}

std::optional<HubFileEntry> HubFileListing::find(const QString& path) const
{
    for (const HubFileEntry& entry : m_entries) {
        if (entry.path == path)
            return entry;
    }
    return std::nullopt;
}

std::optional<QUrl> HubFileListing::nextPage(const QByteArray& linkHeader, const QUrl& pageUrl)
{
    // Link: <url>; rel="next", <url>; rel="prev"
    static const QRegularExpression link(QStringLiteral(R"(<([^>]*)>([^<]*))"));
    static const QRegularExpression rel(QStringLiteral(R"re(;\s*rel\s*=\s*(?:"([^"]*)"|([^\s;,]+)))re"),
                                        QRegularExpression::CaseInsensitiveOption);
    auto it = link.globalMatch(QString::fromUtf8(linkHeader));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QRegularExpressionMatch relation = rel.match(match.captured(2));
        if (!relation.hasMatch())
            continue;
        const QString relations = relation.captured(1) + relation.captured(2);
        if (!relations.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(QStringLiteral("next"), Qt::CaseInsensitive))
            continue;
        const QUrl target = pageUrl.resolved(QUrl(match.captured(1)));
        if (target.isValid())
            return target;
    }
    return std::nullopt;
}
