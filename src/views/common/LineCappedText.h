#pragma once

#include <QStringList>
#include <QWidget>

// Text wrapped to the widget's width and cut after a number of lines; the last line shown ends
// in an ellipsis when text was left out. A line break in the text starts a new line.
class LineCappedText final : public QWidget
{
    Q_OBJECT

public:
    // How wide the text asks to be.
    enum class Width {
        // 400 pixels whatever the text, and it gives up all of it when space is short: for rows
        // that span their list.
        fixed,
        // As wide as the text up to 480 pixels, and never narrower than eight characters.
        fitsText,
    };

    LineCappedText(const QString& text, int maxLines, Width width = Width::fixed, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // The lines drawn at a width, the last one elided when the text goes on.
    QStringList linesForWidth(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QString m_text;
    const int m_maxLines;
    const Width m_width;
};
