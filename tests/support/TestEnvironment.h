#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

// Points HOME and the XDG folders at a fresh temporary folder for the whole test process, so no
// test reads or writes the user's settings, keys, log or models.
class IsolatedEnvironment
{
public:
    IsolatedEnvironment()
    {
        const QByteArray root = m_dir.path().toUtf8();
        setenv("HOME", root.constData(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
        setenv("XDG_STATE_HOME", (root + "/state").constData(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    }
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Like QTEST_GUILESS_MAIN / QTEST_MAIN, inside an IsolatedEnvironment.
#define MURMORA_TEST_MAIN_WITH(AppClass, TestObject)                                               \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        IsolatedEnvironment isolatedEnvironment;                                                   \
        AppClass app(argc, argv);                                                                  \
        TestObject testObject;                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&testObject, argc, argv);                                              \
    }

#define MURMORA_TEST_MAIN(TestObject) MURMORA_TEST_MAIN_WITH(QCoreApplication, TestObject)
#define MURMORA_TEST_GUI_MAIN(TestObject) MURMORA_TEST_MAIN_WITH(QApplication, TestObject)
