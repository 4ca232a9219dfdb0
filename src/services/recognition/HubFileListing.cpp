#include "services/recognition/HubFileListing.h"

#include "services/recognition/ModelDownloadError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

bool isSha256Hex(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return pattern.match(text).hasMatch();
}

// JSON numbers are doubles; a size is usable only when it is a whole number that fits.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number < 0 || number > 9.0e15 || number != static_cast<double>(static_cast<qint64>(number)))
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
        const std::optional<qint64> size = wholeNumber(object.value(QStringLiteral("size")));
        if (entry.path.isEmpty() || !size)
            continue;
        entry.size = *size;

        const QJsonObject lfs = object.value(QStringLiteral("lfs")).toObject();
        const QString oid = lfs.value(QStringLiteral("oid")).toString().toLower();
        if (isSha256Hex(oid))
            entry.sha256 = oid;
        if (const std::optional<qint64> lfsSize = wholeNumber(lfs.value(QStringLiteral("size"))))
            entry.size = *lfsSize;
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
