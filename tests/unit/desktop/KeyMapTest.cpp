#include "TestEnvironment.h"

#include "platform/KeyModifiers.h"
#include "platform/NativeKeys.h"
#include "platform/linux/X11KeyMap.h"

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
};

MURMORA_TEST_MAIN(KeyMapTest)
#include "KeyMapTest.moc"
