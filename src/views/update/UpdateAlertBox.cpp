#include "views/update/UpdateAlertBox.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

UpdateAlertPresenter::Choice UpdateAlertBox::runUpdateAlert(const QString& message, const QString& informativeText)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("Murmora"));
    // The version and the notes come from the server: shown as text, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    box.setInformativeText(informativeText);
    // The box gives its format to the main text only.
    for (QLabel* label : box.findChildren<QLabel*>())
        if (label->text() == informativeText)
            label->setTextFormat(Qt::PlainText);
    QPushButton* download = box.addButton(QStringLiteral("Download Update"), QMessageBox::AcceptRole);
    // Escape and closing the window mean "Later": nothing changes.
    QPushButton* later = box.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    QPushButton* skip = box.addButton(QStringLiteral("Skip This Version"), QMessageBox::DestructiveRole);
    box.setDefaultButton(download);
    box.setEscapeButton(later);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    if (box.clickedButton() == download)
        return Choice::DownloadUpdate;
    if (box.clickedButton() == skip)
        return Choice::SkipThisVersion;
    return Choice::Later;
}

void UpdateAlertBox::openInBrowser(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}
