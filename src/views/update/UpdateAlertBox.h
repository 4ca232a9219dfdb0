#pragma once

#include "services/update/UpdateAlertPresenter.h"

// The update alert as a modal message box, and the browser through the desktop's URL handler.
// Give one to UpdateService::setAlertPresenter() at start-up.
class UpdateAlertBox final : public UpdateAlertPresenter
{
public:
    Choice runUpdateAlert(const QString& message, const QString& informativeText) override;
    void openInBrowser(const QUrl& url) override;
};
