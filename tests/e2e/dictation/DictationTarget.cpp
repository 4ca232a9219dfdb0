// Another application for the dictation tests: one window whose multi-line text field holds the
// keyboard focus. Prints "ready" once focused, "text:<JSON string>" whenever the field's text
// changes, and "key:<keys>" for every key press other than a modifier that reaches the field,
// written with exactly the modifiers that were down ("key:Ctrl+C", "key:Return"), but "probe" for
// F12, which the tests send to learn how soon the window takes a key. Given
// "--clipboard <text>", it first copies that text, as a user would have, and prints
// "clipboard:<JSON string>" whenever the clipboard's text changes.
#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QTextStream>
#include <QTimer>

namespace {

QString jsonString(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

bool isModifier(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

class KeyRecorder : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F12 && !key->isAutoRepeat()) {
                out() << "probe" << Qt::endl;
            } else if (!isModifier(key->key()) && !key->isAutoRepeat()) {
                const QKeyCombination combination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key()));
                out() << "key:" << QKeySequence(combination).toString(QKeySequence::PortableText) << Qt::endl;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QPlainTextEdit field;
    field.setWindowTitle(QStringLiteral("Dictation target"));
    field.setAccessibleName(QStringLiteral("target field"));
    field.setPlainText(QStringLiteral("Typed "));
    KeyRecorder recorder;
    field.installEventFilter(&recorder);
    QObject::connect(&field, &QPlainTextEdit::textChanged, &field,
                     [&field] { out() << "text:" << jsonString(field.toPlainText()) << Qt::endl; });
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--clipboard")); at > 0 && at + 1 < arguments.size()) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(arguments.at(at + 1));
        QObject::connect(clipboard, &QClipboard::dataChanged, &field,
                         [clipboard] { out() << "clipboard:" << jsonString(clipboard->text()) << Qt::endl; });
    }
    field.resize(500, 200);
    field.show();
    field.activateWindow();
    field.setFocus();
    field.moveCursor(QTextCursor::End);
    QTimer::singleShot(100, &field, [] { out() << "ready" << Qt::endl; });
    return app.exec();
}
