#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QPixmap>

class QAbstractButton;
class QWidget;

// The looks the account views share, on top of the windows' common style: the text styles with
// a weight, symbol pixmaps in one colour, the cards' translucent rounded background and a
// spinner.
namespace AccountLook {

enum class TextStyle { Title2, Title3, Headline, Body, Callout, Caption };

QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
QColor secondaryColor();
void setTextColor(QWidget* widget, const QColor& color);

// A symbol of the shared symbol table as a `size`-pixel silhouette in `color`.
QPixmap symbol(const QString& symbolName, int size, const QColor& color);

}  // namespace AccountLook

// A translucent rounded card, with an optional one-pixel border.
class CardFrame final : public QFrame
{
public:
    explicit CardFrame(qreal radius, QWidget* parent = nullptr);
    void setBorderColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    QColor m_border;
};

// A small turning progress spinner.
class Spinner final : public QWidget
{
public:
    explicit Spinner(int size, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size;
    int m_timer = 0;
    int m_angle = 0;
};
