#include "views/settings/LLMTab.h"

#include "models/AppState.h"
#include "models/OutputMode.h"
#include "services/cleanup/LLMProvider.h"
#include "views/common/AccessibleWidgets.h"
#include "views/common/ScrollingColumn.h"
#include "views/common/ViewStyle.h"
#include "views/settings/LLMTabKeyField.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString outputModeTitle(OutputMode mode)
{
    switch (mode) {
    case OutputMode::raw:
        return QStringLiteral("Raw");
    case OutputMode::clean:
        return QStringLiteral("Clean (default)");
    case OutputMode::summary:
        return QStringLiteral("Summary");
    }
    return {};
}

QString outputModeHelp(OutputMode mode)
{
    switch (mode) {
    case OutputMode::raw:
        return QStringLiteral("Paste exactly as transcribed.");
    case OutputMode::clean:
        return QStringLiteral("LLM polishes punctuation + grammar.");
    case OutputMode::summary:
        return QStringLiteral("LLM compresses to 30-50% length.");
    }
    return {};
}

QString providerItemText(LLMProvider provider)
{
    const QString dot = QStringLiteral(" \u00b7 ");
    return displayName(provider) + dot + llmModelDisplayName(provider) + dot + latencyLabel(provider);
}

// A small line in the secondary colour, wrapping when the tab is narrow.
QLabel* caption(const QString& text, QWidget* parent)
{
    return ViewStyle::label(text, ViewStyle::TextStyle::caption, ViewStyle::secondaryColor(), parent);
}

// A titled box whose content is a column with 4 points above and below it.
QVBoxLayout* groupBox(const QString& title, int spacing, QGroupBox*& box, QWidget* parent)
{
    box = new QGroupBox(title, parent);
    auto* column = new QVBoxLayout(box);
    const QMargins margins = column->contentsMargins();
    column->setContentsMargins(margins.left(), 4, margins.right(), 4);
    column->setSpacing(spacing);
    return column;
}

// A plain-text field with a rounded frame that grows with its text from two to four lines and
// scrolls beyond that.
class GrowingTextEdit final : public QTextEdit
{
public:
    explicit GrowingTextEdit(const QString& placeholder, QWidget* parent) : QTextEdit(parent)
    {
        setAcceptRichText(false);
        setTabChangesFocus(true);
        setPlaceholderText(placeholder);
        ViewStyle::setPlaceholderColor(*this);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(document(), &QTextDocument::contentsChanged, this, &GrowingTextEdit::fitHeight);
        fitHeight();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QTextEdit::resizeEvent(event);
        fitHeight();
    }

private:
    void fitHeight()
    {
        const int line = fontMetrics().lineSpacing();
        const int margins = int(2 * document()->documentMargin()) + 2 * frameWidth();
        const int content = int(document()->size().height()) - int(2 * document()->documentMargin());
        const int lines = std::clamp((content + line - 1) / std::max(line, 1), 2, 4);
        const int height = lines * line + margins;
        if (height != this->height())
            setFixedHeight(height);
    }
};

}  // namespace

LLMTab::LLMTab(AppState& appState, QWidget* parent) : QWidget(parent), m_appState(appState)
{
    QVBoxLayout* column = addScrollingColumn(*this, 16);
    column->addWidget(buildProviderBox());
    column->addWidget(buildOutputModeBox());
    column->addWidget(buildKeysBox());
    column->addWidget(buildInstructionsBox());
    column->addWidget(buildVocabularyBox());
    column->addStretch(1);
}

QWidget* LLMTab::buildProviderBox()
{
    QGroupBox* box = nullptr;
    QVBoxLayout* column = groupBox(QStringLiteral("Provider"), 8, box, this);

    m_cleanup = new QCheckBox(QStringLiteral("Enable LLM text cleanup"), box);
    connect(m_cleanup, &QCheckBox::clicked, this, [this](bool on) { m_appState.setLlmCleanupEnabled(on); });
    column->addWidget(m_cleanup, 0, Qt::AlignLeft);

    m_smartLists = new QCheckBox(QStringLiteral("Smart lists"), box);
    connect(m_smartLists, &QCheckBox::clicked, this, [this](bool on) { m_appState.setSmartListsEnabled(on); });
    column->addWidget(m_smartLists, 0, Qt::AlignLeft);

    QLabel* listsCaption = caption(QStringLiteral("Format spoken lists as bullet points (needs AI cleanup on)"), box);
    listsCaption->setContentsMargins(20, 0, 0, 0);
    column->addWidget(listsCaption);

    auto* providerRow = new QHBoxLayout;
    auto* providerLabel = new QLabel(QStringLiteral("Provider"), box);
    m_provider = new QComboBox(box);
    AccessibleWidgets::nameComboBox(*m_provider, QStringLiteral("Provider"));
    for (LLMProvider provider : allLLMProviders)
        m_provider->addItem(providerItemText(provider));
    providerLabel->setBuddy(m_provider);
    // Only a choice by the user is stored; showing the stored choice writes nothing.
    connect(m_provider, &QComboBox::activated, this,
            [this](int index) { m_appState.setSelectedLLMProvider(allLLMProviders.at(size_t(index))); });
    providerRow->addWidget(providerLabel);
    providerRow->addWidget(m_provider);
    providerRow->addStretch(1);
    column->addLayout(providerRow);
    return box;
}

QWidget* LLMTab::buildOutputModeBox()
{
    QGroupBox* box = nullptr;
    QVBoxLayout* column = groupBox(QStringLiteral("Output Mode"), 6, box, this);

    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(new QLabel(QStringLiteral("Output"), box));
    // A segmented control: segments of one width side by side in one frame, the selected one
    // filled with the highlight colour.
    auto* segmentBar = new QWidget(box);
    // The selected segment's label reads on the highlight, darkened (or lightened) for it.
    const QColor selectedText = segmentBar->palette().color(QPalette::HighlightedText);
    const QColor selectedFill = ViewStyle::legibleFill(segmentBar->palette().color(QPalette::Highlight), selectedText);
    segmentBar->setStyleSheet(QStringLiteral(
        "QPushButton { padding: 3px 12px; border: 1px solid palette(mid); border-left: none;"
        " background: palette(button); color: palette(button-text); }"
        "QPushButton[segment=\"first\"] { border-left: 1px solid palette(mid);"
        " border-top-left-radius: 5px; border-bottom-left-radius: 5px; }"
        "QPushButton[segment=\"last\"] { border-top-right-radius: 5px; border-bottom-right-radius: 5px; }"
        "QPushButton:checked { background: %1; color: %2; border-color: %1; }")
                                  .arg(selectedFill.name(), selectedText.name()));
    auto* segments = new QHBoxLayout(segmentBar);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_outputMode = new QButtonGroup(box);
    m_outputMode->setExclusive(true);
    int segmentWidth = 0;
    for (size_t i = 0; i < allOutputModes.size(); ++i) {
        auto* segment = new QPushButton(outputModeTitle(allOutputModes[i]), segmentBar);
        segment->setCheckable(true);
        if (i == 0)
            segment->setProperty("segment", QStringLiteral("first"));
        else if (i + 1 == allOutputModes.size())
            segment->setProperty("segment", QStringLiteral("last"));
        m_outputMode->addButton(segment, int(i));
        segments->addWidget(segment);
        segmentWidth = std::max(segmentWidth, segment->sizeHint().width());
    }
    for (QAbstractButton* segment : m_outputMode->buttons())
        segment->setFixedWidth(segmentWidth);
    connect(m_outputMode, &QButtonGroup::idClicked, this, [this](int id) {
        m_appState.setOutputMode(allOutputModes.at(size_t(id)));
        showOutputModeHelp();
    });
    modeRow->addWidget(segmentBar);
    modeRow->addStretch(1);
    column->addLayout(modeRow);

    m_outputModeHelp = caption(QString(), box);
    column->addWidget(m_outputModeHelp);
    return box;
}

QWidget* LLMTab::buildKeysBox()
{
    QGroupBox* box = nullptr;
    QVBoxLayout* column = groupBox(QStringLiteral("API Keys"), 6, box, this);
    for (LLMProvider provider : allLLMProviders) {
        SecureAPIKeyField::Binding key{
            [this, provider] { return m_appState.apiKey(provider); },
            [this, provider](const QString& text) { m_appState.setApiKey(provider, text); },
        };
        auto* field = new SecureAPIKeyField(displayName(provider), std::move(key), box);
        m_keyFields << field;
        column->addWidget(field);
    }
    // The keychain's keys reach the model after the tab may have been drawn.
    connect(&m_appState, &AppState::apiKeysChanged, this, [this] {
        for (SecureAPIKeyField* field : m_keyFields)
            field->refresh();
    });
    column->addSpacing(4);
    QLabel* fallback = caption(
        QStringLiteral("Selected provider tried first, others as fallback. Also reads ~/.config/murmora/.env"), box);
    fallback->setAlignment(Qt::AlignHCenter);
    column->addWidget(fallback);
    return box;
}

QWidget* LLMTab::buildInstructionsBox()
{
    QGroupBox* box = nullptr;
    QVBoxLayout* column = groupBox(QStringLiteral("Custom Instructions"), 4, box, this);
    m_instructions = new GrowingTextEdit(QStringLiteral("e.g. \"Professional tone\", \"Keep it casual\""), box);
    connect(m_instructions, &QTextEdit::textChanged, this,
            [this] { m_appState.setCustomStyleInstructions(m_instructions->toPlainText()); });
    column->addWidget(m_instructions);
    column->addWidget(caption(QStringLiteral("Appended to the LLM system prompt for style/tone control."), box));
    return box;
}

QWidget* LLMTab::buildVocabularyBox()
{
    QGroupBox* box = nullptr;
    QVBoxLayout* column = groupBox(QStringLiteral("Custom Vocabulary"), 4, box, this);
    m_vocabulary = new GrowingTextEdit(QStringLiteral("e.g. Kubernetes, Terraform, Netlify, Vite"), box);
    connect(m_vocabulary, &QTextEdit::textChanged, this,
            [this] { m_appState.setCustomVocabulary(m_vocabulary->toPlainText()); });
    column->addWidget(m_vocabulary);
    // The words are kept for the user; nothing in recognition or clean-up reads them yet, so the
    // caption promises nothing more.
    column->addWidget(caption(QStringLiteral("Comma-separated words you use often."), box));
    return box;
}

void LLMTab::refresh()
{
    m_cleanup->setChecked(m_appState.llmCleanupEnabled());
    m_smartLists->setChecked(m_appState.smartListsEnabled());

    const LLMProvider provider = m_appState.selectedLLMProvider();
    m_provider->setCurrentIndex(int(std::find(allLLMProviders.begin(), allLLMProviders.end(), provider)
                                    - allLLMProviders.begin()));

    showOutputModeHelp();

    for (SecureAPIKeyField* field : m_keyFields)
        field->refresh();

    // Setting a field's text is no edit by the user: nothing is written back.
    const auto load = [](QTextEdit* edit, const QString& text) {
        if (edit->toPlainText() == text)
            return;
        const QSignalBlocker blocker(edit);
        edit->setPlainText(text);
    };
    load(m_instructions, m_appState.customStyleInstructions());
    load(m_vocabulary, m_appState.customVocabulary());
}

void LLMTab::showOutputModeHelp()
{
    const OutputMode mode = m_appState.outputMode();
    const int id = int(std::find(allOutputModes.begin(), allOutputModes.end(), mode) - allOutputModes.begin());
    m_outputMode->button(id)->setChecked(true);
    m_outputModeHelp->setText(outputModeHelp(mode));
}

void LLMTab::showEvent(QShowEvent* event)
{
    refresh();
    QWidget::showEvent(event);
}
