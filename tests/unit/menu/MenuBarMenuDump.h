#pragma once

#include <QAction>
#include <QMenu>
#include <QStringList>

// A menu as lines: "---" for a separator, "~" before a disabled item, "[x] " or "[ ] " before a
// check item, "Title >" for a submenu, and the text as the user reads it (mnemonic escapes undone).
inline QStringList dumpMenu(const QMenu& menu)
{
    QStringList lines;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            lines << QStringLiteral("---");
            continue;
        }
        QString line = action->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
        if (action->menu())
            line += QStringLiteral(" >");
        if (action->isCheckable())
            line.prepend(action->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] "));
        if (!action->isEnabled())
            line.prepend(QLatin1Char('~'));
        lines << line;
    }
    return lines;
}

inline QAction* findAction(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text().replace(QStringLiteral("&&"), QStringLiteral("&")) == text)
            return action;
    }
    return nullptr;
}
