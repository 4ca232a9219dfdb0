#include "services/desktop/HotkeyService.h"

#include "log/LogFile.h"
#include "log/LogText.h"
#include "platform/GlobalHotkeys.h"
#include "platform/KeyModifiers.h"
#include "platform/ModifierKeyMonitor.h"
#include "platform/UserDefaults.h"

#include <QElapsedTimer>

#include <cmath>
#include <exception>
#include <limits>
#include <optional>

namespace {

constexpr quint32 signatureMRMR = ('M' << 24) | ('R' << 16) | ('M' << 8) | 'R';
constexpr quint32 toggleIdentifier = 1;
constexpr quint32 repasteIdentifier = 2;
constexpr quint32 repasteKeyCode = 9;
constexpr quint32 repasteModifiers = 4864;
constexpr quint32 defaultKeyCode = 2;
constexpr quint32 defaultModifiers = 256;
constexpr double toggleDebounce = 0.3;
constexpr double pttDebounce = 0.1;
constexpr int pttDebounceMs = 100;
constexpr double distantPast = -std::numeric_limits<double>::infinity();

const QString keyCodeKey = QStringLiteral("hotkeyKeyCode");
const QString modifiersKey = QStringLiteral("hotkeyModifiers");
const QString pttKeyKey = QStringLiteral("pttKey");

qint64 storedInteger(const QString& key)
{
    return UserDefaults::standard().integerValue(key).value_or(0);
}

quint32 hotkeyKeyCode()
{
    // 0 is the A key's code: only a missing (or impossible, negative) code means the default D.
    const std::optional<qint64> code = UserDefaults::standard().integerValue(keyCodeKey);
    return code && *code >= 0 ? quint32(*code) : defaultKeyCode;
}

quint32 hotkeyModifiers()
{
    const qint64 mask = storedInteger(modifiersKey);
    return mask < 1 ? defaultModifiers : quint32(mask);
}

// The callbacks belong to the application; nothing they throw may unwind into the event loop.
void invokeGuarded(const HotkeyService::Callback& callback)
{
    if (!callback)
        return;
    try {
        callback();
    } catch (const std::exception& error) {
        logToFile(QStringLiteral("Hotkey callback failed: ") + outsideText(QString::fromUtf8(error.what())));
    } catch (...) {
        logToFile(QStringLiteral("Hotkey callback failed"));
    }
}

HotkeyService::Clock monotonicClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return double(timer->nsecsElapsed()) / 1e9; };
}

}  // namespace

HotkeyService::HotkeyService(QObject* parent)
    : HotkeyService(GlobalHotkeys::system(), ModifierKeyMonitor::system(), monotonicClock(), parent)
{
}

HotkeyService::HotkeyService(GlobalHotkeys& hotkeys, ModifierKeyMonitor& modifierKeys, Clock clock,
                             QObject* parent)
    : QObject(parent)
    , m_hotkeys(hotkeys)
    , m_modifierKeys(modifierKeys)
    , m_clock(std::move(clock))
    , m_lastFireTime(distantPast)
    , m_lastPTTEventTime(distantPast)
{
    m_pttSettleTimer.setSingleShot(true);
    connect(&m_pttSettleTimer, &QTimer::timeout, this, &HotkeyService::settlePTTState);
}

HotkeyService::~HotkeyService()
{
    unregister();
    m_hotkeys.setPressedHandler({});
}

void HotkeyService::registerHotkeys(Callback onToggle, Callback onRepaste)
{
    m_onToggle = std::move(onToggle);
    m_onRepaste = std::move(onRepaste);
    m_hotkeys.setPressedHandler([this](quint32 signature, quint32 identifier) {
        handleHotkeyPressed(signature, identifier);
    });
    registerHotkey();
    registerRepasteHotkey();
}

void HotkeyService::registerHotkey()
{
    // A second registration replaces the first instead of grabbing the keys twice.
    if (m_hotkeyRef != 0)
        m_hotkeys.unregisterHotkey(m_hotkeyRef);
    const GlobalHotkeys::Registration registration =
        m_hotkeys.registerHotkey(hotkeyKeyCode(), hotkeyModifiers(), signatureMRMR, toggleIdentifier);
    m_hotkeyRef = registration.handle;
    m_hotkeyRefused = registration.status != 0;
    if (!m_hotkeyRefused) {
        logToFile(QStringLiteral("Hotkey registered: ") + displayString());
        return;
    }
    logToFile(QStringLiteral("Hotkey registration FAILED (status ") + QString::number(registration.status) +
              QStringLiteral(") for ") + displayString() + QStringLiteral(" — combo may be owned by another app"));
    Q_EMIT hotkeyRefused();
}

void HotkeyService::registerRepasteHotkey()
{
    if (m_repasteHotkeyRef != 0)
        m_hotkeys.unregisterHotkey(m_repasteHotkeyRef);
    const GlobalHotkeys::Registration registration = m_hotkeys.registerHotkey(
        repasteKeyCode, repasteModifiers, signatureMRMR, repasteIdentifier);
    m_repasteHotkeyRef = registration.handle;
    if (registration.status == 0) {
        logToFile(QStringLiteral("Re-paste hotkey registered: ⌃⇧⌘V"));
    } else {
        logToFile(QStringLiteral("Re-paste hotkey registration FAILED (status ") +
                  QString::number(registration.status) +
                  QStringLiteral(") — combo may be owned by another app"));
    }
}

void HotkeyService::unregisterHotkeys()
{
    if (m_hotkeyRef != 0) {
        m_hotkeys.unregisterHotkey(m_hotkeyRef);
        m_hotkeyRef = 0;
    }
    if (m_repasteHotkeyRef != 0) {
        m_hotkeys.unregisterHotkey(m_repasteHotkeyRef);
        m_repasteHotkeyRef = 0;
    }
}

void HotkeyService::handleHotkeyPressed(quint32 signature, quint32 identifier)
{
    if (signature != signatureMRMR)
        return;
    if (m_captureHandler) {
        const bool toggle = identifier == toggleIdentifier;
        const quint32 keyCode = toggle ? hotkeyKeyCode() : repasteKeyCode;
        const quint32 modifiers = toggle ? hotkeyModifiers() : repasteModifiers;
        // Copied: the handler usually ends the capture and so clears itself.
        const CaptureHandler handler = m_captureHandler;
        if (handler(keyCode, modifiers))
            return;
    }
    if (identifier == toggleIdentifier) {
        const double now = m_clock();
        if (now - m_lastFireTime > toggleDebounce) {
            m_lastFireTime = now;
            invokeGuarded(m_onToggle);
        }
    } else if (identifier == repasteIdentifier) {
        invokeGuarded(m_onRepaste);
    }
}

void HotkeyService::updateHotkey(quint32 keyCode, quint32 modifiers)
{
    UserDefaults::standard().set(keyCodeKey, qint64(keyCode));
    UserDefaults::standard().set(modifiersKey, qint64(modifiers));
    unregisterHotkeys();
    registerHotkey();
    registerRepasteHotkey();
    logToFile(QStringLiteral("Hotkey updated to: ") + displayString());
}

void HotkeyService::setCaptureHandler(CaptureHandler handler)
{
    m_captureHandler = std::move(handler);
}

void HotkeyService::registerPTT(Callback onPress, Callback onRelease)
{
    unregisterPTT();
    m_pttOnPress = std::move(onPress);
    m_pttOnRelease = std::move(onRelease);
    const PTTKey key = pttKey();
    if (key == PTTKey::disabled) {
        logToFile(QStringLiteral("PTT disabled — no monitor installed"));
        return;
    }
    m_pttKeyCode = keyCode(key);
    m_pttModifierFlag = modifierMask(key);
    m_pttMonitor = m_modifierKeys.addFlagsChangedMonitor(
        [this](int eventKeyCode, quint64 flags) { handleFlagsChanged(eventKeyCode, flags); });
    logToFile(QStringLiteral("PTT registered: ") + displayName(key) + QStringLiteral(" (keyCode ") +
              QString::number(m_pttKeyCode) + QStringLiteral(")"));
}

void HotkeyService::handleFlagsChanged(int eventKeyCode, quint64 flags)
{
    if (eventKeyCode != m_pttKeyCode)
        return;
    const bool pressed =
        (flags & m_pttModifierFlag & ModifierFlag::deviceIndependentMask) == m_pttModifierFlag;
    const double now = m_clock();
    if (now - m_lastPTTEventTime <= pttDebounce) {
        logToFile(QStringLiteral("PTT debounced: duplicate flagsChanged within ") +
                  QString::number(pttDebounceMs) + QStringLiteral("ms"));
        // A change inside the window (a short tap) is not lost: the key's real state is read
        // once the window has passed.
        if (pressed != m_pttIsHeld) {
            const double remaining = m_lastPTTEventTime + pttDebounce - now;
            m_pttSettleTimer.start(int(std::ceil(remaining * 1000.0)) + 1);
        }
        return;
    }
    m_lastPTTEventTime = now;
    setPTTHeld(pressed);
}

void HotkeyService::settlePTTState()
{
    if (m_pttMonitor == 0)
        return;
    const quint64 flags = m_modifierKeys.currentModifierFlags();
    const bool pressed =
        (flags & m_pttModifierFlag & ModifierFlag::deviceIndependentMask) == m_pttModifierFlag;
    if (pressed == m_pttIsHeld)
        return;
    m_lastPTTEventTime = m_clock();
    setPTTHeld(pressed);
}

void HotkeyService::setPTTHeld(bool held)
{
    if (held == m_pttIsHeld)
        return;
    m_pttIsHeld = held;
    invokeGuarded(held ? m_pttOnPress : m_pttOnRelease);
}

void HotkeyService::updatePTTKey(PTTKey key)
{
    setPttKey(key);
    if (m_pttOnPress && m_pttOnRelease)
        registerPTT(m_pttOnPress, m_pttOnRelease);
    else
        logToFile(QStringLiteral("PTT reregister skipped: no callbacks set"));
    logToFile(QStringLiteral("PTT key updated to: ") + displayName(key));
}

void HotkeyService::unregisterPTT()
{
    if (m_pttMonitor != 0) {
        m_modifierKeys.removeMonitor(m_pttMonitor);
        m_pttMonitor = 0;
    }
    m_pttSettleTimer.stop();
    m_pttIsHeld = false;
}

void HotkeyService::unregister()
{
    unregisterHotkeys();
    unregisterPTT();
    m_onToggle = nullptr;
    m_onRepaste = nullptr;
}

PTTKey HotkeyService::pttKey() const
{
    const std::optional<QString> raw = UserDefaults::standard().stringValue(pttKeyKey);
    return raw ? pttKeyFromRaw(*raw).value_or(defaultPTTKey) : defaultPTTKey;
}

void HotkeyService::setPttKey(PTTKey key)
{
    UserDefaults::standard().set(pttKeyKey, rawValue(key));
}

QString HotkeyService::displayString() const
{
    // The keys a PC keyboard has, in its order: Ctrl, Alt, Shift, Super. The mask's Command bit
    // is the Super key here and its Option bit Alt.
    const qint64 mask = storedInteger(modifiersKey);
    QStringList parts;
    if (mask > 0 && (mask & HotkeyModifier::control))
        parts << QStringLiteral("Ctrl");
    if (mask > 0 && (mask & HotkeyModifier::option))
        parts << QStringLiteral("Alt");
    if (mask > 0 && (mask & HotkeyModifier::shift))
        parts << QStringLiteral("Shift");
    if (mask <= 0 || (mask & HotkeyModifier::command))
        parts << QStringLiteral("Super");
    parts << keyName(hotkeyKeyCode());
    return parts.join(QStringLiteral(" + "));
}

QString HotkeyService::keyName(quint32 keyCode)
{
    // ANSI letter and digit keys, in virtual key code order of each character.
    static const char* const letters = "ASDFHGZXCV?BQWERYT";
    static const struct {
        quint32 code;
        const char* name;
    } named[] = {
        {31, "O"}, {32, "U"}, {34, "I"}, {35, "P"}, {37, "L"}, {38, "J"}, {40, "K"}, {45, "N"},
        {46, "M"}, {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {23, "5"}, {22, "6"}, {26, "7"},
        {28, "8"}, {25, "9"}, {29, "0"}, {36, "Return"}, {49, "Space"}, {122, "F1"}, {120, "F2"},
        {99, "F3"}, {118, "F4"}, {96, "F5"}, {97, "F6"}, {98, "F7"}, {100, "F8"}, {101, "F9"},
        {109, "F10"}, {103, "F11"}, {111, "F12"},
    };
    if (keyCode <= 17 && letters[keyCode] != '?')
        return QString(QChar(letters[keyCode]));
    for (const auto& entry : named) {
        if (entry.code == keyCode)
            return QString::fromLatin1(entry.name);
    }
    return QStringLiteral("Key(") + QString::number(keyCode) + QStringLiteral(")");
}
