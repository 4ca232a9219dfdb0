#pragma once

#include <QList>
#include <QWidget>

class AppState;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QTextEdit;
class SecureAPIKeyField;

// The settings window's "AI Cleanup" tab: the clean-up and smart-lists switches, the provider,
// the output mode, the seven API keys and the custom instructions and vocabulary.
//
// A thin editor: every control shows the model's setting as read when the tab is shown, and a
// change by the user is written back at once (keys once typing pauses). A control set from
// the stored value writes nothing, so a stored value the model does not know stays stored until
// the user picks another. Main thread only.
class LLMTab final : public QWidget
{
    Q_OBJECT

public:
    explicit LLMTab(AppState& appState, QWidget* parent = nullptr);

    // Reads every setting anew into its control; runs each time the tab is shown.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildProviderBox();
    QWidget* buildOutputModeBox();
    QWidget* buildKeysBox();
    QWidget* buildInstructionsBox();
    QWidget* buildVocabularyBox();
    void showOutputModeHelp();

    AppState& m_appState;
    QCheckBox* m_cleanup = nullptr;
    QCheckBox* m_smartLists = nullptr;
    QComboBox* m_provider = nullptr;
    QButtonGroup* m_outputMode = nullptr;
    QLabel* m_outputModeHelp = nullptr;
    QList<SecureAPIKeyField*> m_keyFields;
    QTextEdit* m_instructions = nullptr;
    QTextEdit* m_vocabulary = nullptr;
};
