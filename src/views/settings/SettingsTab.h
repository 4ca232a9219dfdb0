#pragma once

#include <QString>

#include <array>
#include <optional>

class UserDefaults;

// The tabs of the settings window, in tab-bar order. The raw value is the case name.
enum class SettingsTab {
    home,
    general,
    models,
    llm,
    history,
    about,
    account,
};

inline constexpr std::array<SettingsTab, 7> allSettingsTabs{
    SettingsTab::home,    SettingsTab::general, SettingsTab::models,  SettingsTab::llm,
    SettingsTab::history, SettingsTab::about,   SettingsTab::account,
};

QString rawValue(SettingsTab tab);
// Exact, case-sensitive match of a raw value; any other text gives nothing.
std::optional<SettingsTab> settingsTabFromRaw(const QString& raw);
// The tab bar's title ("AI Cleanup") and symbol name ("sparkles").
QString title(SettingsTab tab);
QString symbolName(SettingsTab tab);

// The tab a new settings window starts on. A store that has never seen the remembered-tab scheme
// ("settingsTabSchemaVersion" below 1 or absent) is moved to it (version 1, last tab home) and
// starts on home; otherwise the stored "settingsLastTab", or home when it names no tab.
SettingsTab rememberedSettingsTab(UserDefaults& defaults);
// Stores the tab the user chose last.
void rememberSettingsTab(UserDefaults& defaults, SettingsTab tab);
