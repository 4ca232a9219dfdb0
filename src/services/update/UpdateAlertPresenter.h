#pragma once

#include <QString>
#include <QUrl>

// How the update checker reaches the user: a view implements it with a modal message box.
// Both calls happen on the main thread.
class UpdateAlertPresenter
{
public:
    enum class Choice { DownloadUpdate, Later, SkipThisVersion };

    virtual ~UpdateAlertPresenter() = default;

    // Brings the program to the front and runs an informational alert with the buttons
    // "Download Update", "Later" and "Skip This Version", in that order; returns the one chosen.
    virtual Choice runUpdateAlert(const QString& message, const QString& informativeText) = 0;
    // Opens an http or https address in the default browser.
    virtual void openInBrowser(const QUrl& url) = 0;
};
