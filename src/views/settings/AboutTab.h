#pragma once

#include "services/update/UpdateService.h"

#include <QString>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

// The settings window's "About" tab: the program's icon, name and version, where voice data is
// processed, a check for a newer version on request, and the maker's credit with a link to the
// maker's web page. Main thread only.
class AboutTab final : public QWidget
{
    Q_OBJECT

public:
    // The maker's web page and the short title its link shows. Only an http or https address with
    // a host is opened; any other stored address gives way to the default.
    static inline const QString makerPageSetting = QStringLiteral("makerPageURL");
    static inline const QString makerPageDefault = QStringLiteral("https://korvane.com");
    static inline const QString makerTitleSetting = QStringLiteral("makerPageTitle");
    static inline const QString makerTitleDefault = QStringLiteral("korvane.com");

    explicit AboutTab(UpdateService& updates = UpdateService::shared(), QWidget* parent = nullptr);

    static QUrl makerPage();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void checkForUpdates();
    void showCheckState();
    void showMakerLink();

    UpdateService& m_updates;
    // From the press of the button until the check it started has ended.
    bool m_checkingUpdate = false;
    // Once a check started here has ended.
    bool m_checkedOnce = false;
    QPushButton* m_check = nullptr;
    QLabel* m_latest = nullptr;
    QLabel* m_link = nullptr;
};
