#pragma once

#include "AppStateFixture.h"
#include "models/AppState.h"

#include <QDir>
#include <QTest>
#include <QWidget>

// A model over its own settings file, an in-memory keychain and clipboard.
struct TabFixture : AppStateFixture
{
    AppState appState{MODEL_ARGS(*this)};
};

// The first child of `parent` of type T whose text() is `text`.
template <typename T>
T* childWithText(QWidget& parent, const QString& text)
{
    for (T* child : parent.findChildren<T*>())
        if (child->text() == text)
            return child;
    return nullptr;
}

// Writes the widget as drawn, at its own size, into the screenshot folder for a person to look at.
inline void saveDrawing(QWidget& widget, const QString& name)
{
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QCoreApplication::processEvents();
    const QString folder = QStringLiteral(MURMORA_SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(widget.grab().save(folder + QLatin1Char('/') + name));
}

// The same, at the settings window's content size.
inline void saveScreenshot(QWidget& widget, const QString& name)
{
    widget.resize(880, 580);
    saveDrawing(widget, name);
}
