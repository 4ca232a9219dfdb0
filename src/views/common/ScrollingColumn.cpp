#include "views/common/ScrollingColumn.h"

#include <QApplication>
#include <QScrollArea>
#include <QVBoxLayout>

QVBoxLayout* addScrollingColumn(QWidget& tab, int spacing, std::optional<QMargins> margins,
                                Qt::ScrollBarPolicy verticalBar)
{
    auto* outer = new QVBoxLayout(&tab);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab moves through the content, which scrolls to the focused control; the area itself is
    // no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(verticalBar);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    if (margins)
        column->setContentsMargins(*margins);
    column->setSpacing(spacing);
    scroll->setWidget(content);
    keepFocusInView(*scroll);
    return column;
}

void keepFocusInView(QScrollArea& area)
{
    // The area scrolls by itself only when Tab moves between two of its own controls.
    QObject::connect(qApp, &QApplication::focusChanged, &area, [&area](QWidget*, QWidget* now) {
        // A click moving the control from under the pointer would lose the click's release.
        if (!now || QGuiApplication::mouseButtons() != Qt::NoButton)
            return;
        QWidget* content = area.widget();
        if (content && content->isAncestorOf(now) && area.isVisible())
            area.ensureWidgetVisible(now);
    });
}
