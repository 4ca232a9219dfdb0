#pragma once

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractAnimation;
class QLabel;

// The floating indicator's capsule: a glowing status dot, a short label and, while recording,
// five animated level bars. Three looks: recording (cyan, the "listeningLabel" setting or
// "Korvane"), processing (purple, "AI TYPING") and idle (green, "READY").
//
// Geometry follows the capsule's design in points with the origin at the bottom-left corner;
// painting converts to Qt's top-left origin. Animations are kept by key per element ("pulse" on
// the dot, "glowPulse" on the capsule, "wave" and "wavePos" on each bar); each is added only when
// its key is absent, and a change of look removes exactly the ones the new look does not use.
class NeonCapsuleView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int height = 36;
    static constexpr int waveBarCount = 5;

    explicit NeonCapsuleView(const QRect& frame, QWidget* parent = nullptr);
    ~NeonCapsuleView() override;

    // Sets the look of the two flags (isRecording wins) and resizes the view and its window.
    void update(bool isRecording, bool isProcessing);
    using QWidget::update;

    QColor currentColor() const { return m_currentColor; }
    QString labelText() const;
    // In the capsule's bottom-left coordinates.
    QRectF labelFrame() const;
    QRectF dotFrame() const { return m_dot.frame; }
    QRectF waveBarFrame(int index) const { return m_waveBars[index].frame; }
    qreal waveBarOpacity(int index) const { return m_waveBars[index].opacity; }
    QColor waveBarShadowColor(int index) const { return m_waveBars[index].shadowColor; }
    // The running animations of an element: "dot", "capsule" or "bar0".."bar4".
    QStringList animationKeys(const QString& element) const;
    const QAbstractAnimation* animation(const QString& element, const QString& key) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // One drawn element with the animated values it shows on top of its own.
    struct Layer {
        QRectF frame;
        QColor background;
        qreal opacity = 1.0;
        QColor shadowColor;
        qreal shadowRadius = 0.0;
        qreal shadowOpacity = 0.0;
        std::optional<qreal> animatedOpacity;
        std::optional<qreal> animatedShadowOpacity;
        std::optional<qreal> animatedHeight;
        std::optional<qreal> animatedCenterY;
        QHash<QString, QPointer<QAbstractAnimation>> animations;
    };

    void setUpLayers();
    void setUpLabel();
    void setUpBars();
    void startPulse();
    void startWaveAnimation();
    void addAnimation(Layer& layer, const QString& key, qreal from, qreal to, qreal duration,
                      bool easeIn, std::function<void(Layer&, std::optional<qreal>)> apply);
    void removeAnimation(Layer& layer, const QString& key);
    const Layer* layer(const QString& element) const;
    QRectF toQt(const QRectF& frame) const;

    QLabel* m_label = nullptr;
    Layer m_capsule;
    Layer m_dot;
    std::vector<Layer> m_waveBars;
    QColor m_currentColor;
    qreal m_labelWidth = 110;
};
