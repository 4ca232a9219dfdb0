#pragma once

#include <QWidget>

#include <array>

class AppState;
class QComboBox;
class QLabel;
class QProgressBar;
class QSlider;
class QWidget;
class UserDefaults;

// The Models tab: the active model (a change starts its load), the progress of a running load,
// which sizes are on disk, and the chunk length and silence threshold of the capture.
class ModelsTab : public QWidget
{
    Q_OBJECT

public:
    ModelsTab(AppState& appState, QWidget* parent = nullptr);
    ModelsTab(AppState& appState, UserDefaults& defaults, QWidget* parent = nullptr);

    // Reads every setting and the models on disk again, as showing the tab does.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showProgress();

    AppState& m_appState;
    UserDefaults& m_defaults;
    QComboBox* m_model = nullptr;
    QWidget* m_progressRow = nullptr;
    QProgressBar* m_progress = nullptr;
    std::array<QLabel*, 5> m_installed{};
    QLabel* m_chunkLabel = nullptr;
    QSlider* m_chunk = nullptr;
    QLabel* m_silenceLabel = nullptr;
    QSlider* m_silence = nullptr;
};
