#include "platform/linux/CanberraSystemSounds.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <canberra.h>

#include <cmath>

namespace {

// The theme's sound file for an event, if the freedesktop theme is installed.
bool themeHasEvent(const QString& event)
{
    for (const QString& suffix : {QStringLiteral(".oga"), QStringLiteral(".ogg"), QStringLiteral(".wav")}) {
        const QString relative = QStringLiteral("sounds/freedesktop/stereo/") + event + suffix;
        if (!QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative).isEmpty())
            return true;
    }
    return false;
}

}  // namespace

CanberraSystemSounds::CanberraSystemSounds()
{
    if (ca_context_create(&m_context) != CA_SUCCESS) {
        m_context = nullptr;
        return;
    }
    ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Murmora", CA_PROP_APPLICATION_ID,
                            "org.murmora.Murmora", CA_PROP_CANBERRA_XDG_THEME_NAME, "freedesktop",
                            nullptr);
}

CanberraSystemSounds::~CanberraSystemSounds()
{
    if (m_context)
        ca_context_destroy(m_context);
}

QString CanberraSystemSounds::themeEventFor(const QString& name)
{
    if (name == QLatin1String("Tink"))
        return QStringLiteral("message");
    if (name == QLatin1String("Pop"))
        return QStringLiteral("complete");
    return {};
}

bool CanberraSystemSounds::play(const QString& name, double volume)
{
    const QString event = themeEventFor(name);
    if (event.isEmpty() || !themeHasEvent(event))
        return false;

    std::lock_guard guard(m_mutex);
    if (!m_context)
        return true;  // the sound exists; the machine just has nowhere to play it
    // libcanberra takes the volume in decibels.
    const double decibels = volume > 0 ? 20.0 * std::log10(volume) : -96.0;
    const QByteArray eventId = event.toUtf8();
    const QByteArray volumeText = QByteArray::number(decibels, 'f', 2);
    ca_context_play(m_context, 0, CA_PROP_EVENT_ID, eventId.constData(), CA_PROP_CANBERRA_VOLUME,
                    volumeText.constData(), CA_PROP_CANBERRA_CACHE_CONTROL, "volatile", nullptr);
    return true;
}

SystemSounds& SystemSounds::system()
{
    static CanberraSystemSounds sounds;
    return sounds;
}
