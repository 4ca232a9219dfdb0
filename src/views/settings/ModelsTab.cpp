#include "views/settings/ModelsTab.h"

#include "models/AppState.h"
#include "platform/UserDefaults.h"
#include "services/recognition/TranscriptionService.h"
#include "views/common/AccessibleWidgets.h"
#include "views/common/ModelLoad.h"
#include "views/common/ViewStyle.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

using ViewStyle::TextStyle;

namespace {

const QString silenceKey = QStringLiteral("silenceThreshold");
constexpr double chunkMinimum = 2.0;
constexpr double chunkStep = 0.5;
constexpr int chunkSteps = 12;  // 2 to 8 s
constexpr float silenceStep = 0.002f;
constexpr int silenceFirst = 1;  // 0.002
constexpr int silenceLast = 25;  // 0.05
constexpr float silenceDefault = 0.04f;
constexpr int progressSteps = 1000;

float storedSilence(const UserDefaults& defaults)
{
    const float value = float(defaults.numberValue(silenceKey).value_or(0.0));
    return value > 0 ? value : silenceDefault;
}

QLabel* boxedLabel()
{
    auto* label = new QLabel;
    // 80 wide, or as wide as the longest label needs in this font.
    label->setFixedWidth(qMax(80, label->fontMetrics().horizontalAdvance(QStringLiteral("Silence: 0.000")) + 6));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

ModelsTab::ModelsTab(AppState& appState, QWidget* parent)
    : ModelsTab(appState, UserDefaults::standard(), parent)
{
}

ModelsTab::ModelsTab(AppState& appState, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_defaults(defaults)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto* form = new QFormLayout;
    // The pop-up keeps the width of its items, as the platform's pop-up buttons do.
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    m_model = new QComboBox;
    AccessibleWidgets::nameComboBox(*m_model, QStringLiteral("Active Model"));
    for (WhisperModelSize size : allWhisperModelSizes)
        m_model->addItem(displayName(size), rawValue(size));
    form->addRow(QStringLiteral("Active Model"), m_model);
    layout->addLayout(form);

    m_progressRow = new QWidget;
    {
        auto* row = new QVBoxLayout(m_progressRow);
        row->setContentsMargins(0, 0, 0, 0);
        m_progress = new QProgressBar;
        m_progress->setRange(0, progressSteps);
        m_progress->setTextVisible(false);
        row->addWidget(m_progress);
        row->addWidget(new QLabel(QStringLiteral("Downloading...")));
    }
    layout->addWidget(m_progressRow);

    auto* installed = new QGroupBox(QStringLiteral("Installed Models"));
    auto* rows = new QVBoxLayout(installed);
    for (size_t i = 0; i < allWhisperModelSizes.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(displayName(allWhisperModelSizes[i])));
        row->addStretch();
        m_installed[i] = ViewStyle::label(QString(), TextStyle::caption);
        m_installed[i]->setWordWrap(false);
        row->addWidget(m_installed[i]);
        rows->addLayout(row);
    }
    layout->addWidget(installed);

    auto* advanced = new QGroupBox(QStringLiteral("Advanced"));
    auto* items = new QVBoxLayout(advanced);
    {
        auto* row = new QHBoxLayout;
        m_chunkLabel = boxedLabel();
        m_chunk = new QSlider(Qt::Horizontal);
        m_chunk->setRange(0, chunkSteps);
        m_chunk->setPageStep(1);
        m_chunk->setAccessibleName(QStringLiteral("Chunk length"));
        row->addWidget(m_chunkLabel);
        row->addWidget(m_chunk, 1);
        items->addLayout(row);
    }
    {
        auto* row = new QHBoxLayout;
        m_silenceLabel = boxedLabel();
        m_silence = new QSlider(Qt::Horizontal);
        m_silence->setRange(silenceFirst, silenceLast);
        m_silence->setPageStep(1);
        m_silence->setAccessibleName(QStringLiteral("Silence threshold"));
        row->addWidget(m_silenceLabel);
        row->addWidget(m_silence, 1);
        items->addLayout(row);
    }
    items->addWidget(ViewStyle::label(QStringLiteral("Lower = more sensitive, Higher = less background noise."),
                                      TextStyle::caption, ViewStyle::secondaryColor()));
    layout->addWidget(advanced);
    layout->addStretch();

    connect(m_model, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        const WhisperModelSize chosen = allWhisperModelSizes[size_t(index)];
        if (chosen == m_appState.selectedModel())
            return;
        m_appState.setSelectedModel(chosen);
        startModelLoad(m_appState);
    });
    connect(m_chunk, &QSlider::valueChanged, this, [this](int position) {
        m_appState.setChunkDuration(chunkMinimum + chunkStep * position);
        refresh();
    });
    connect(m_silence, &QSlider::valueChanged, this, [this](int position) {
        m_defaults.set(silenceKey, double(float(position) * silenceStep));
        refresh();
    });
    // What the tab shows changes while it is open: the recognition service appears at start-up, a
    // load starts and ends (loaded or failed) and the size may be chosen in the menu.
    for (auto changed : {&AppState::transcriptionServiceChanged, &AppState::isModelDownloadingChanged,
                         &AppState::isModelLoadedChanged, &AppState::modelLoadFailedChanged,
                         &AppState::selectedModelChanged})
        connect(&m_appState, changed, this, &ModelsTab::refresh);
    connect(&m_appState, &AppState::modelDownloadProgressChanged, this, &ModelsTab::showProgress);

    refresh();
}

void ModelsTab::showProgress()
{
    m_progressRow->setVisible(m_appState.isModelDownloading());
    m_progress->setValue(int(qBound(0.0, m_appState.modelDownloadProgress(), 1.0) * progressSteps));
}

void ModelsTab::refresh()
{
    {
        const QSignalBlocker blocker(m_model);
        m_model->setCurrentIndex(m_model->findData(rawValue(m_appState.selectedModel())));
    }
    showProgress();
    const bool haveRecognition = m_appState.transcriptionService() != nullptr;
    for (size_t i = 0; i < allWhisperModelSizes.size(); ++i) {
        const bool downloaded = haveRecognition && TranscriptionService::isModelDownloaded(allWhisperModelSizes[i]);
        m_installed[i]->setText(downloaded ? QStringLiteral("Downloaded") : QStringLiteral("Not downloaded"));
        ViewStyle::setTextColor(*m_installed[i], downloaded ? ViewStyle::green() : ViewStyle::secondaryColor());
    }
    const double chunk = m_appState.chunkDuration();
    m_chunkLabel->setText(QStringLiteral("Chunk: ") + QString::asprintf("%.1f", chunk) + QStringLiteral("s"));
    {
        const QSignalBlocker blocker(m_chunk);
        m_chunk->setValue(int(std::lround((chunk - chunkMinimum) / chunkStep)));
    }
    const float silence = storedSilence(m_defaults);
    m_silenceLabel->setText(QStringLiteral("Silence: ") + QString::asprintf("%.3f", double(silence)));
    {
        const QSignalBlocker blocker(m_silence);
        m_silence->setValue(int(std::lround(silence / silenceStep)));
    }
}

void ModelsTab::showEvent(QShowEvent* event)
{
    refresh();
    QWidget::showEvent(event);
}
