#include "TestEnvironment.h"

#include "platform/KeyModifiers.h"
#include "platform/NativeKeys.h"
#include "platform/linux/X11KeyMap.h"

#include <optional>

Q_DECLARE_METATYPE(std::optional<int>)

// The program's key codes and X keysyms, both ways.
class KeyMapTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysymsOfNamedKeys_data()
    {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<quint32>("keysym");
        const QList<std::pair<int, quint32>> rows = {
            {0, 'a'},     {2, 'd'},     {9, 'v'},     {8, 'c'},     {7, 'x'},     {40, 'k'},
            {18, '1'},    {29, '0'},    {36, 0xff0d}, {49, ' '},    {122, 0xffbe}, {111, 0xffc9},
            {58, 0xffe9}, {61, 0xffea}, {54, 0xffec}, {55, 0xffeb}, {60, 0xffe2}, {59, 0xffe3}};
        for (const auto& [code, sym] : rows)
            QTest::addRow("%d", code) << code << sym;
    }
    void keysymsOfNamedKeys()
    {
        QFETCH(int, keyCode);
        QFETCH(quint32, keysym);
        QCOMPARE(X11KeyMap::keysymForKeyCode(keyCode), keysym);
        QCOMPARE(X11KeyMap::keyCodeForKeysym(keysym), keyCode);
    }

    void unknownAndSpecialKeys()
    {
        QCOMPARE(X11KeyMap::keysymForKeyCode(63), std::nullopt);  // fn: no X key
        QCOMPARE(X11KeyMap::keysymForKeyCode(10), std::nullopt);
        QCOMPARE(X11KeyMap::keyCodeForKeysym(0), std::nullopt);
        QCOMPARE(keyCodeForNativeVirtualKey('K'), 40);  // shifted letters are the same key
        QCOMPARE(X11KeyMap::keyCodeForKeysym(0xfe03), 61);  // AltGr sits on right Option
        QCOMPARE(X11KeyMap::modifierFlagForKeyCode(61), ModifierFlag::option);
        QCOMPARE(X11KeyMap::modifierFlagForKeyCode(54), ModifierFlag::command);
        QCOMPARE(X11KeyMap::modifierFlagForKeyCode(2), 0u);
    }

    void keysOfQtKeyEvents_data()
    {
        QTest::addColumn<quint32>("nativeKey");
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<std::optional<int>>("keyCode");
        QTest::newRow("letter without native key") << 0u << int(Qt::Key_K) << std::optional<int>(40);
        QTest::newRow("A is code 0") << 0u << int(Qt::Key_A) << std::optional<int>(0);
        QTest::newRow("shifted digit") << 0u << int(Qt::Key_Exclam) << std::optional<int>(18);
        QTest::newRow("shifted punctuation") << 0u << int(Qt::Key_Question) << std::optional<int>(44);
        QTest::newRow("Escape") << 0u << int(Qt::Key_Escape) << std::optional<int>(53);
        QTest::newRow("F5") << 0u << int(Qt::Key_F5) << std::optional<int>(96);
        QTest::newRow("Up") << 0u << int(Qt::Key_Up) << std::optional<int>(126);
        QTest::newRow("native key wins") << quint32('j') << int(Qt::Key_K) << std::optional<int>(38);
        QTest::newRow("unknown native key falls back") << 0x21u << int(Qt::Key_Exclam) << std::optional<int>(18);
        QTest::newRow("no code") << 0u << int(Qt::Key_VolumeUp) << std::optional<int>();
    }
    void keysOfQtKeyEvents()
    {
        QFETCH(quint32, nativeKey);
        QFETCH(int, qtKey);
        QFETCH(std::optional<int>, keyCode);
        QCOMPARE(keyCodeForKeyEvent(nativeKey, qtKey), keyCode);
    }
};

MURMORA_TEST_MAIN(KeyMapTest)
#include "KeyMapTest.moc"
