// Another application for the paste tests: one window whose focused widget is a text field
// ("field" and "readonly") or a button ("button"). Prints "ready" once focused, "text:<value>"
// whenever the field changes and, for each paste shortcut the field takes,
// "paste:<sent>:<received>:<fetched>:<text>": the X server's time of the key press (milliseconds,
// on the monotonic clock under Xvfb), this program's monotonic clock in milliseconds when the key
// press reached the field and when the clipboard's text had arrived, and that text. A test tells
// from them a target too slow to take a paste in time from a paste the program got wrong.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>

namespace {

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class ReportingField final : public QLineEdit
{
public:
    ReportingField(const QString& text, QTextStream& out, QWidget* parent)
        : QLineEdit(text, parent)
        , m_out(out)
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (isReadOnly() || !event->matches(QKeySequence::Paste)) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        const qint64 received = monotonicMs();
        const QString fetched = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
        m_out << "paste:" << event->timestamp() << ':' << received << ':' << monotonicMs()
              << ':' << fetched << Qt::endl;
        insert(fetched);
    }

private:
    QTextStream& m_out;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("field");
    QTextStream out(stdout);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Paste target"));
    auto* layout = new QVBoxLayout(&window);
    auto* field = new ReportingField(QStringLiteral("Typed "), out, &window);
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
