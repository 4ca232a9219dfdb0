#include "platform/SystemSettings.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {

// The settings programs of the common desktops, each with its page names.
struct SettingsProgram
{
    const char* program;
    const char* privacyPage;
    const char* soundPage;
};

constexpr SettingsProgram programs[] = {
    {"gnome-control-center", "privacy", "sound"},
    {"cinnamon-settings", "privacy", "sound"},
    {"systemsettings", "kcm_access", "kcm_pulseaudio"},
};

class DesktopSystemSettings final : public SystemSettings
{
public:
    void open(Page page) override
    {
        for (const SettingsProgram& candidate : programs) {
            const QString path = QStandardPaths::findExecutable(QString::fromLatin1(candidate.program));
            if (path.isEmpty())
                continue;
            const char* name = page == Page::privacy ? candidate.privacyPage : candidate.soundPage;
            QProcess::startDetached(path, {QString::fromLatin1(name)});
            return;
        }
    }
};

}  // namespace

SystemSettings& SystemSettings::system()
{
    static DesktopSystemSettings settings;
    return settings;
}
