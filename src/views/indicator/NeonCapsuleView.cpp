#include "views/indicator/NeonCapsuleView.h"

#include "platform/UserDefaults.h"

#include <QEasingCurve>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

#include <cmath>

namespace {

const QColor recordingColor = QColor::fromRgbF(0.0f, 0.9f, 1.0f);
const QColor processingColor = QColor::fromRgbF(0.6f, 0.4f, 1.0f);
const QColor idleColor = QColor::fromRgbF(0.2f, 1.0f, 0.5f);

const QString pulseKey = QStringLiteral("pulse");
const QString glowPulseKey = QStringLiteral("glowPulse");
const QString waveKey = QStringLiteral("wave");
const QString wavePosKey = QStringLiteral("wavePos");

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The ease-in curve (0.42, 0, 1, 1) and its time reverse, which the way back of an
// auto-reversing animation follows.
QEasingCurve easeIn(bool reversed)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    if (reversed)
        curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    else
        curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(1.0, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// A soft glow of the given radius around a rounded shape.
void paintGlow(QPainter& painter, const QRectF& shape, qreal cornerRadius, const QColor& color,
               qreal radius, qreal opacity)
{
    if (radius <= 0 || opacity <= 0)
        return;
    const int steps = std::max(2, int(std::ceil(radius)));
    painter.setPen(Qt::NoPen);
    for (int i = steps; i >= 1; --i) {
        const qreal grow = radius * i / steps;
        const qreal falloff = 1.0 - qreal(i) / (steps + 1);
        painter.setBrush(withAlpha(color, opacity * falloff * falloff / steps * 2.0));
        painter.drawRoundedRect(shape.adjusted(-grow, -grow, grow, grow), cornerRadius + grow,
                                cornerRadius + grow);
    }
}

}  // namespace

NeonCapsuleView::NeonCapsuleView(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    setUpLayers();
    setUpLabel();
    setUpBars();
}

NeonCapsuleView::~NeonCapsuleView()
{
    // The animations write into the elements as they go away, so they go first.
    qDeleteAll(findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly));
}

void NeonCapsuleView::setUpLayers()
{
    m_currentColor = idleColor;
    m_capsule.frame = QRectF(0, 0, width(), height);
    m_capsule.background = QColor::fromRgbF(0, 0, 0, 0.85f);
    m_capsule.shadowColor = idleColor;
    m_capsule.shadowRadius = 8;
    m_capsule.shadowOpacity = 0.3;

    m_dot.frame = QRectF(14, 14, 8, 8);
    m_dot.background = idleColor;
    m_dot.shadowColor = idleColor;
    m_dot.shadowRadius = 5;
    m_dot.shadowOpacity = 0.9;
}

void NeonCapsuleView::setUpLabel()
{
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);  // the user's own label, never markup
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setBold(true);
    font.setPixelSize(11);
    m_label->setFont(font);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setGeometry(toQt(QRectF(30, 9, m_labelWidth, 18)).toRect());
}

void NeonCapsuleView::setUpBars()
{
    m_waveBars.resize(waveBarCount);
    for (int i = 0; i < waveBarCount; ++i) {
        Layer& bar = m_waveBars[i];
        bar.frame = QRectF(140 + 5 * i, 15, 2.5, 6);
        bar.background = idleColor;
        bar.opacity = 0;
    }
}

QString NeonCapsuleView::labelText() const
{
    return m_label->text();
}

QRectF NeonCapsuleView::labelFrame() const
{
    return QRectF(30, 9, m_labelWidth, 18);
}

QRectF NeonCapsuleView::toQt(const QRectF& frame) const
{
    return QRectF(frame.x(), height - frame.y() - frame.height(), frame.width(), frame.height());
}

void NeonCapsuleView::update(bool isRecording, bool isProcessing)
{
    QColor color = idleColor;
    QString text = QStringLiteral("READY");
    if (isRecording) {
        color = recordingColor;
        text = UserDefaults::standard().stringValue(QStringLiteral("listeningLabel")).value_or(QString());
        if (text.isEmpty())
            text = QStringLiteral("Korvane");
    } else if (isProcessing) {
        color = processingColor;
        text = QStringLiteral("AI TYPING");
    }
    m_currentColor = color;

    m_dot.background = color;
    m_dot.shadowColor = color;
    m_capsule.shadowColor = color;

    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, color);
    m_label->setPalette(palette);
    m_label->setText(text);
    m_labelWidth = m_label->sizeHint().width();

    const int viewWidth = int(std::ceil(m_labelWidth)) + 54 + (isRecording ? 34 : 0);
    resize(viewWidth, height);
    if (QWidget* window = parentWidget())
        window->resize(viewWidth, height);
    m_capsule.frame = QRectF(0, 0, viewWidth, height);
    m_label->setGeometry(toQt(labelFrame()).toRect());

    for (int i = 0; i < waveBarCount; ++i) {
        Layer& bar = m_waveBars[i];
        bar.frame = QRectF(m_labelWidth + 38 + 5 * i, 15, 2.5, 6);
        bar.background = color;
        bar.opacity = isRecording ? 1 : 0;
    }

    if (isRecording) {
        startPulse();
        startWaveAnimation();
    } else if (isProcessing) {
        startPulse();
        for (Layer& bar : m_waveBars) {
            removeAnimation(bar, waveKey);
            removeAnimation(bar, wavePosKey);
        }
    } else {
        removeAnimation(m_dot, pulseKey);
        removeAnimation(m_capsule, glowPulseKey);
        for (Layer& bar : m_waveBars) {
            removeAnimation(bar, waveKey);
            removeAnimation(bar, wavePosKey);
        }
    }
    QWidget::update();
}

void NeonCapsuleView::startPulse()
{
    if (m_dot.animations.value(pulseKey))
        return;
    addAnimation(m_dot, pulseKey, 1.0, 0.3, 0.8, true,
                 [](Layer& layer, std::optional<qreal> value) { layer.animatedOpacity = value; });
    addAnimation(m_capsule, glowPulseKey, 0.3, 0.7, 1.2, true,
                 [](Layer& layer, std::optional<qreal> value) { layer.animatedShadowOpacity = value; });
}

void NeonCapsuleView::startWaveAnimation()
{
    for (int i = 0; i < waveBarCount; ++i) {
        Layer& bar = m_waveBars[i];
        if (bar.animations.value(waveKey))
            continue;
        const qreal duration = 0.3 + 0.06 * i;
        addAnimation(bar, waveKey, 4, 16, duration, true,
                     [](Layer& layer, std::optional<qreal> value) { layer.animatedHeight = value; });
        // Holds the bar's vertical centre while its height changes.
        addAnimation(bar, wavePosKey, 18, 18, duration, false,
                     [](Layer& layer, std::optional<qreal> value) { layer.animatedCenterY = value; });
        bar.shadowColor = m_currentColor;
        bar.shadowRadius = 3;
        bar.shadowOpacity = 0.6;
    }
}

void NeonCapsuleView::addAnimation(Layer& layer, const QString& key, qreal from, qreal to,
                                   qreal duration, bool easeInTiming,
                                   std::function<void(Layer&, std::optional<qreal>)> apply)
{
    // Forward, then the same way back, forever.
    auto* group = new QSequentialAnimationGroup(this);
    const int ms = int(std::lround(duration * 1000));
    for (bool back : {false, true}) {
        auto* half = new QVariantAnimation(group);
        half->setStartValue(back ? to : from);
        half->setEndValue(back ? from : to);
        half->setDuration(ms);
        if (easeInTiming)
            half->setEasingCurve(easeIn(back));
        Layer* target = &layer;
        connect(half, &QVariantAnimation::valueChanged, this, [this, target, apply](const QVariant& value) {
            apply(*target, value.toReal());
            QWidget::update();
        });
        group->addAnimation(half);
    }
    group->setLoopCount(-1);
    // Taking the animation away shows the element's own value again.
    Layer* target = &layer;
    connect(group, &QObject::destroyed, this, [target, apply] { apply(*target, std::nullopt); });
    layer.animations.insert(key, group);
    apply(layer, from);
    group->start();
}

void NeonCapsuleView::removeAnimation(Layer& layer, const QString& key)
{
    if (QPointer<QAbstractAnimation> animation = layer.animations.take(key))
        delete animation.data();
}

const NeonCapsuleView::Layer* NeonCapsuleView::layer(const QString& element) const
{
    if (element == QLatin1String("dot"))
        return &m_dot;
    if (element == QLatin1String("capsule"))
        return &m_capsule;
    if (element.startsWith(QLatin1String("bar"))) {
        bool ok = false;
        const int index = element.mid(3).toInt(&ok);
        if (ok && index >= 0 && index < waveBarCount)
            return &m_waveBars[index];
    }
    return nullptr;
}

QStringList NeonCapsuleView::animationKeys(const QString& element) const
{
    QStringList keys;
    if (const Layer* found = layer(element)) {
        for (auto it = found->animations.cbegin(); it != found->animations.cend(); ++it) {
            if (it.value())
                keys << it.key();
        }
    }
    keys.sort();
    return keys;
}

const QAbstractAnimation* NeonCapsuleView::animation(const QString& element, const QString& key) const
{
    const Layer* found = layer(element);
    return found ? found->animations.value(key).data() : nullptr;
}

void NeonCapsuleView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The capsule's glow shows through its translucent background.
    const QRectF capsule = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
    const qreal glow = m_capsule.animatedShadowOpacity.value_or(m_capsule.shadowOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(m_capsule.shadowColor, glow * 0.15));
    painter.drawRoundedRect(capsule, 18, 18);
    painter.setBrush(m_capsule.background);
    painter.setPen(QPen(withAlpha(m_currentColor, 0.5), 1.2));
    painter.drawRoundedRect(capsule, 18, 18);

    const qreal dotOpacity = m_dot.animatedOpacity.value_or(m_dot.opacity);
    const QRectF dot = toQt(m_dot.frame);
    painter.setOpacity(dotOpacity);
    paintGlow(painter, dot, 4, m_dot.shadowColor, m_dot.shadowRadius, m_dot.shadowOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_dot.background);
    painter.drawEllipse(dot);

    for (const Layer& bar : m_waveBars) {
        if (bar.opacity <= 0)
            continue;
        const qreal barHeight = bar.animatedHeight.value_or(bar.frame.height());
        const qreal centerY = bar.animatedCenterY.value_or(bar.frame.center().y());
        const QRectF frame(bar.frame.x(), centerY - barHeight / 2, bar.frame.width(), barHeight);
        const QRectF shape = toQt(frame);
        painter.setOpacity(bar.opacity);
        paintGlow(painter, shape, 1.5, bar.shadowColor, bar.shadowRadius, bar.shadowOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(bar.background);
        painter.drawRoundedRect(shape, 1.5, 1.5);
    }
}
