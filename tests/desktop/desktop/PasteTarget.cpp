// Another application for the paste tests: one window whose focused widget is a text field
// ("field" and "readonly") or a button ("button"). Prints "ready" once focused and
// "text:<value>" whenever the field changes.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("field");
    QTextStream out(stdout);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Paste target"));
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(QStringLiteral("Typed "), &window);
    field->setAccessibleName(QStringLiteral("target field"));
    field->setReadOnly(mode == QLatin1String("readonly"));
    auto* button = new QPushButton(QStringLiteral("Button"), &window);
    layout->addWidget(field);
    layout->addWidget(button);
    QObject::connect(field, &QLineEdit::textChanged, &window, [&out](const QString& text) {
        out << "text:" << text << Qt::endl;
    });
    window.resize(400, 120);
    window.show();
    window.activateWindow();
    QWidget* focus = mode == QLatin1String("button") ? static_cast<QWidget*>(button) : field;
    focus->setFocus();
    field->end(false);
    QTimer::singleShot(100, &window, [&out] { out << "ready" << Qt::endl; });
    return app.exec();
}
