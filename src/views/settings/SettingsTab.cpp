#include "views/settings/SettingsTab.h"

#include "platform/UserDefaults.h"

namespace {

const QString schemaVersionKey = QStringLiteral("settingsTabSchemaVersion");
const QString lastTabKey = QStringLiteral("settingsLastTab");
constexpr qint64 schemaVersion = 1;

}  // namespace

QString rawValue(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::home: return QStringLiteral("home");
    case SettingsTab::general: return QStringLiteral("general");
    case SettingsTab::models: return QStringLiteral("models");
    case SettingsTab::llm: return QStringLiteral("llm");
    case SettingsTab::history: return QStringLiteral("history");
    case SettingsTab::about: return QStringLiteral("about");
    case SettingsTab::account: return QStringLiteral("account");
    }
    return QString();
}

std::optional<SettingsTab> settingsTabFromRaw(const QString& raw)
{
    for (SettingsTab tab : allSettingsTabs) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

QString title(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::home: return QStringLiteral("Home");
    case SettingsTab::general: return QStringLiteral("General");
    case SettingsTab::models: return QStringLiteral("Models");
    case SettingsTab::llm: return QStringLiteral("AI Cleanup");
    case SettingsTab::history: return QStringLiteral("History");
    case SettingsTab::about: return QStringLiteral("About");
    case SettingsTab::account: return QStringLiteral("Account");
    }
    return QString();
}

QString symbolName(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::home: return QStringLiteral("house.fill");
    case SettingsTab::general: return QStringLiteral("gear");
    case SettingsTab::models: return QStringLiteral("cpu");
    case SettingsTab::llm: return QStringLiteral("sparkles");
    case SettingsTab::history: return QStringLiteral("clock.arrow.circlepath");
    case SettingsTab::about: return QStringLiteral("info.circle");
    case SettingsTab::account: return QStringLiteral("person.crop.circle");
    }
    return QString();
}

SettingsTab rememberedSettingsTab(UserDefaults& defaults)
{
    if (defaults.integerValue(schemaVersionKey).value_or(0) < schemaVersion) {
        defaults.set(schemaVersionKey, schemaVersion);
        defaults.set(lastTabKey, rawValue(SettingsTab::home));
        return SettingsTab::home;
    }
    const std::optional<QString> last = defaults.stringValue(lastTabKey);
    return last ? settingsTabFromRaw(*last).value_or(SettingsTab::home) : SettingsTab::home;
}

void rememberSettingsTab(UserDefaults& defaults, SettingsTab tab)
{
    defaults.set(lastTabKey, rawValue(tab));
}
