#include "models/AppState.h"

#include "platform/UserDefaults.h"
#include "services/desktop/HotkeyService.h"

#include <QMetaObject>
#include <QPointer>

PTTKey AppState::pttKey() const
{
    if (HotkeyService* hotkeys = hotkeyService())
        return hotkeys->pttKey();
    const QString raw = m_defaults.stringValue(QStringLiteral("pttKey")).value_or(QString());
    return pttKeyFromRaw(raw).value_or(defaultPTTKey);
}

void AppState::setPttKey(PTTKey value)
{
    writeString("pttKey", rawValue(value));
    if (HotkeyService* hotkeys = hotkeyService())
        hotkeys->updatePTTKey(value);
}

QString AppState::hotkeyDisplayString() const
{
    HotkeyService* hotkeys = hotkeyService();
    return hotkeys ? hotkeys->displayString() : QString();
}

void AppState::registerHotkeyHandlers()
{
    HotkeyService* hotkeys = hotkeyService();
    if (!hotkeys)
        return;
    auto queued = [model = QPointer<AppState>(this)](void (AppState::*step)()) {
        return [model, step] {
            if (model)
                QMetaObject::invokeMethod(model.data(), step, Qt::QueuedConnection);
        };
    };
    hotkeys->registerHotkeys(queued(&AppState::toggleRecording), queued(&AppState::repasteLastDictation));
    hotkeys->registerPTT(queued(&AppState::handlePTTPress), queued(&AppState::handlePTTRelease));
}
