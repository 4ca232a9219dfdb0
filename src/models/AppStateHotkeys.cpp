#include "models/AppState.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/desktop/AutoTypeService.h"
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
    // The output learns of the push-to-talk key at once and whatever the press then starts: a
    // press refused while the previous dictation finishes still holds the key down over that
    // dictation's paste, which would otherwise go out under it as Ctrl+Alt+V.
    auto pushToTalk = [model = QPointer<AppState>(this), queued](bool held, void (AppState::*step)()) {
        return [model, held, next = queued(step)] {
            if (!model)
                return;
            if (AutoTypeService* output = model->autoTypeService())
                output->setPushToTalkHeld(held);
            next();
        };
    };
    // Before the registration, which may already be refused; the General tab registers again.
    connect(hotkeys, &HotkeyService::hotkeyRefused, this, &AppState::notifyHotkeyRefused, Qt::UniqueConnection);
    hotkeys->registerHotkeys(queued(&AppState::toggleRecording), queued(&AppState::repasteLastDictation));
    hotkeys->registerPTT(pushToTalk(true, &AppState::handlePTTPress), pushToTalk(false, &AppState::handlePTTRelease));
}

void AppState::notifyHotkeyRefused()
{
    if (m_hotkeyRefusalNotified)
        return;
    m_hotkeyRefusalNotified = true;
    notificationCenter().postWhenAuthorized(
        QStringLiteral("hotkey-taken"), QStringLiteral("Murmora"),
        hotkeyDisplayString() +
            QStringLiteral(" is taken by another program, so it cannot start a dictation. "
                           "Choose another hotkey in Settings → General."));
}
