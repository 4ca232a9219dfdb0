#include "views/common/SymbolIcons.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>

#include <array>

namespace {

struct Entry
{
    const char* symbol;
    const char* themeName;
};

// Each symbol beside the closest freedesktop (symbolic) icon; the themes that lack one fall back
// to the bundled drawing of the same name.
constexpr std::array<Entry, 28> table{{
    {"mic", "audio-input-microphone-symbolic"},
    {"mic.fill", "microphone-sensitivity-high-symbolic"},
    {"mic.circle.fill", "audio-input-microphone-symbolic"},
    {"waveform", "audio-x-generic-symbolic"},
    {"waveform.circle", "audio-x-generic-symbolic"},
    {"house.fill", "go-home-symbolic"},
    {"gear", "emblem-system-symbolic"},
    {"cpu", "computer-symbolic"},
    {"cpu.fill", "computer-symbolic"},
    {"sparkles", "starred-symbolic"},
    {"clock.arrow.circlepath", "document-open-recent-symbolic"},
    {"info.circle", "dialog-information-symbolic"},
    {"person.crop.circle", "avatar-default-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"xmark.circle.fill", "process-stop-symbolic"},
    {"hand.raised.circle.fill", "preferences-system-privacy-symbolic"},
    {"circle", "radio-symbolic"},
    {"eye", "view-reveal-symbolic"},
    {"eye.slash", "view-conceal-symbolic"},
    {"checkmark.seal.fill", "emblem-default-symbolic"},
    {"envelope.circle.fill", "mail-unread-symbolic"},
    {"key.fill", "dialog-password-symbolic"},
    {"wifi.slash", "network-wireless-offline-symbolic"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"text.word.spacing", "format-justify-fill-symbolic"},
    {"speedometer", "power-profile-performance-symbolic"},
    {"calendar", "x-office-calendar-symbolic"},
}};

const Entry* find(const QString& symbol)
{
    for (const Entry& entry : table) {
        if (symbol == QLatin1String(entry.symbol))
            return &entry;
    }
    return nullptr;
}

}  // namespace

namespace SymbolIcons {

QString themeName(const QString& symbol)
{
    const Entry* entry = find(symbol);
    return entry ? QString::fromLatin1(entry->themeName) : QString();
}

QString fallbackPath(const QString& symbol)
{
    return find(symbol) ? QStringLiteral(":/symbols/") + symbol + QStringLiteral(".svg") : QString();
}

QStringList symbols()
{
    QStringList names;
    for (const Entry& entry : table)
        names << QString::fromLatin1(entry.symbol);
    return names;
}

QIcon icon(const QString& symbol)
{
    const Entry* entry = find(symbol);
    if (!entry)
        return QIcon();
    return QIcon::fromTheme(QString::fromLatin1(entry->themeName), QIcon(fallbackPath(symbol)));
}

QIcon icon(const QString& symbol, const QColor& tint)
{
    QIcon tinted;
    for (const int size : {16, 22, 24, 32})
        tinted.addPixmap(pixmap(symbol, size, tint, qApp->devicePixelRatio()));
    return tinted;
}

QPixmap pixmap(const QString& symbol, int size, const QColor& tint, qreal devicePixelRatio)
{
    const QIcon source = icon(symbol);
    if (source.isNull())
        return QPixmap();
    QPixmap drawn = source.pixmap(QSize(size, size), devicePixelRatio);
    if (!tint.isValid() || drawn.isNull())
        return drawn;
    QPainter painter(&drawn);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), drawn.deviceIndependentSize().toSize()), tint);
    return drawn;
}

}  // namespace SymbolIcons
