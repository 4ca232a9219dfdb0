#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QPixmap>

class QAbstractButton;
class QWidget;

// The Linux forms of the looks the account views share: macOS text styles as sizes relative to
// the application font, the secondary text colour, symbol pixmaps in one colour, and the cards'
// translucent rounded background.
namespace AccountLook {

enum class TextStyle { Title2, Title3, Headline, Body, Callout, Caption };

// The application font scaled as `style` relates to the 13-point body text of macOS.
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
QColor secondaryColor(const QWidget* widget);
void setTextColor(QWidget* widget, const QColor& color);

// A symbol of the system's symbol set as a `size`-pixel silhouette in `color`.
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
