#include "platform/linux/CanberraSystemSounds.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <canberra.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Sounds asked for while the player is held up beyond these are dropped: a start or stop sound
// heard long after the fact tells the user nothing.
constexpr std::size_t maxWaitingSounds = 2;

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

// The playing thread and what it is asked to play. The thread owns the libcanberra context and
// shares this state with the sounds object, so either may end first.
struct CanberraSystemSounds::Player
{
    struct Sound
    {
        QByteArray eventId;
        QByteArray decibels;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Sound> waiting;
    bool closing = false;

    void run()
    {
        ca_context* context = nullptr;
        if (ca_context_create(&context) == CA_SUCCESS) {
            ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Murmora", CA_PROP_APPLICATION_ID,
                                    "org.murmora.Murmora", CA_PROP_CANBERRA_XDG_THEME_NAME, "freedesktop",
                                    nullptr);
        } else {
            context = nullptr;  // the machine has nowhere to play: sounds are taken and dropped
        }
        while (true) {
            Sound sound;
            {
                std::unique_lock guard(mutex);
                wake.wait(guard, [this] { return closing || !waiting.empty(); });
                if (closing)
                    break;
                sound = std::move(waiting.front());
                waiting.pop_front();
            }
            if (context)
                ca_context_play(context, 0, CA_PROP_EVENT_ID, sound.eventId.constData(), CA_PROP_CANBERRA_VOLUME,
                                sound.decibels.constData(), CA_PROP_CANBERRA_CACHE_CONTROL, "volatile", nullptr);
        }
        if (context)
            ca_context_destroy(context);
    }
};

CanberraSystemSounds::CanberraSystemSounds() : m_player(std::make_shared<Player>())
{
    // Detached: a thread held up by a hung sound server must not hold up the program's exit.
    std::thread([player = m_player] { player->run(); }).detach();
}

CanberraSystemSounds::~CanberraSystemSounds()
{
    {
        std::lock_guard guard(m_player->mutex);
        m_player->closing = true;
    }
    m_player->wake.notify_all();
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

    // libcanberra takes the volume in decibels.
    const double decibels = volume > 0 ? 20.0 * std::log10(volume) : -96.0;
    {
        std::lock_guard guard(m_player->mutex);
        if (m_player->waiting.size() >= maxWaitingSounds)
            return true;
        m_player->waiting.push_back({event.toUtf8(), QByteArray::number(decibels, 'f', 2)});
    }
    m_player->wake.notify_one();
    return true;
}

SystemSounds& SystemSounds::system()
{
    static CanberraSystemSounds sounds;
    return sounds;
}
