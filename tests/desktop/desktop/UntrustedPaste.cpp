// Pastes on whatever display DISPLAY names, then reports what the program saw:
// "trusted:<0|1>" and, once the paste has settled, "clipboard:<text>".
#include "services/desktop/AutoTypeService.h"
#include "platform/AccessibilityTrust.h"

#include <QApplication>
#include <QClipboard>
#include <QTextStream>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QString text = argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("words ");
    out << "trusted:" << (AccessibilityTrust::system().isProcessTrusted() ? 1 : 0) << Qt::endl;
    QGuiApplication::clipboard()->setText(QStringLiteral("previous clip"));
    AutoTypeService service;
    service.pasteText(text);
    QTimer::singleShot(AutoTypeService::checkDelayMs + AutoTypeService::restoreDelayMs + 300, &app, [&] {
        out << "clipboard:" << QGuiApplication::clipboard()->text() << Qt::endl;
        app.quit();
    });
    return app.exec();
}
