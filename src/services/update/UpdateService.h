#pragma once

#include "services/update/UpdateManifest.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class UpdateAlertPresenter;

// Finds out whether a newer version has been published: fetches the release manifest from the
// product web site (the dynamic endpoint, then the static file), compares versions, remembers a
// skipped version and offers the update alert. Automatic checks run at most every six hours.
//
// The result properties change on the main thread only; checkForUpdates() may be called from
// any thread and its future finishes after they are assigned.
class UpdateService final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY latestVersionChanged)

public:
    using Clock = std::function<QDateTime()>;

    // The product web site's address (scheme, host, optional path) is this setting.
    static inline const QString siteSetting = QStringLiteral("updateSiteEndpointBase");
    static inline const QString siteDefault = QStringLiteral("https://murmora.app");
    static inline const QString lastCheckDateKey = QStringLiteral("updateLastCheckDate");
    static inline const QString skippedVersionKey = QStringLiteral("updateSkippedVersion");
    static constexpr double checkInterval = 21600;  // seconds between automatic checks

    // Created on first use and kept for the run; it lives on the application's main thread.
    static UpdateService& shared();

    // `clock` gives the current time (tests pass their own).
    explicit UpdateService(Clock clock = &QDateTime::currentDateTimeUtc, QObject* parent = nullptr);

    // With `force` false the six-hour throttle and the skipped version apply; with true neither.
    QFuture<void> checkForUpdates(bool force);
    // Tries the dynamic endpoint, then the static file; none when neither gives a manifest.
    QFuture<std::optional<UpdateManifest>> fetchManifest() const;

    // True when `version` is greater than `other`, comparing dot-separated integers.
    static bool isNewer(const QString& version, const QString& other);
    static QString currentVersion();

    QString apiURL() const;
    QString fallbackURL() const;

    bool updateAvailable() const { return m_updateAvailable; }
    QString latestVersion() const { return m_latestVersion; }
    QString releaseNotes() const { return m_releaseNotes; }
    QString downloadURL() const { return m_downloadURL; }

    // The view that shows the alert; without one, showUpdateAlert() does nothing.
    void setAlertPresenter(UpdateAlertPresenter* presenter) { m_presenter = presenter; }
    // Main thread: runs the modal alert while an update is available.
    void showUpdateAlert();

Q_SIGNALS:
    void updateAvailableChanged();
    void latestVersionChanged();

private:
    void applyManifest(const std::optional<UpdateManifest>& manifest, bool force);
    void setUpdateAvailable(bool available);
    void setLatestVersion(const QString& version);

    const Clock m_clock;
    UpdateAlertPresenter* m_presenter = nullptr;
    bool m_updateAvailable = false;
    QString m_latestVersion;
    QString m_releaseNotes;
    QString m_downloadURL;
};
