#include "platform/UserDefaults.h"

#include "ImmutableFolder.h"
#include "StoredFileShapes.h"
#include "TestEnvironment.h"
#include "platform/XdgPlaces.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

enum class Refusal { fullDisk, lockedFolder };
enum class Shape { fifo, symlinkToFifo, symlinkToFile, linkIntoMissingFolder, tooLarge };
enum class Retry { nextChange, flush };

}  // namespace

Q_DECLARE_METATYPE(Refusal)
Q_DECLARE_METATYPE(Retry)
Q_DECLARE_METATYPE(Shape)

class UserDefaultsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The modes the tests expect of new files are those under the usual umask, whatever this
    // process was started with.
    void initTestCase() { ::umask(022); }

    void init()
    {
        m_dir.emplace();
        m_path = m_dir->filePath(QStringLiteral("settings.json"));
    }

    void cleanup()
    {
        if (!m_locked.isEmpty())
            setImmutable(m_locked, false);
        if (!m_mounted.isEmpty())
            ::umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
        m_locked.clear();
        m_mounted.clear();
        m_dir.reset();
    }

    void typesSurviveARestart()
    {
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
        {
            UserDefaults store(m_path);
            store.set(QStringLiteral("flag"), true);
            store.set(QStringLiteral("count"), qint64{9'007'199'254'740'993});  // beyond a double's 2^53
            store.set(QStringLiteral("ratio"), 0.04);
            store.set(QStringLiteral("text"), QStringLiteral("true"));
            store.set(QStringLiteral("blob"), QByteArray("\x00\xffjson", 6));
            store.set(QStringLiteral("when"), date);
        }
        UserDefaults store(m_path);
        QCOMPARE(store.boolValue(QStringLiteral("flag")), std::optional<bool>(true));
        QCOMPARE(store.integerValue(QStringLiteral("count")), std::optional<qint64>(9'007'199'254'740'993));
        QCOMPARE(store.numberValue(QStringLiteral("ratio")), std::optional<double>(0.04));
        QCOMPARE(store.stringValue(QStringLiteral("text")), std::optional<QString>(QStringLiteral("true")));
        QCOMPARE(store.dataValue(QStringLiteral("blob")), std::optional<QByteArray>(QByteArray("\x00\xffjson", 6)));
        QCOMPARE(store.dateValue(QStringLiteral("when")), std::optional<QDateTime>(date));
    }

    void typedReadsDoNotConvert()
    {
        UserDefaults store(m_path);
        store.set(QStringLiteral("flag"), QStringLiteral("true"));
        store.set(QStringLiteral("count"), qint64{3});
        QVERIFY(!store.boolValue(QStringLiteral("flag")));
        QVERIFY(!store.stringValue(QStringLiteral("count")));
        QCOMPARE(store.numberValue(QStringLiteral("count")), std::optional<double>(3.0));
        QVERIFY(!store.value(QStringLiteral("absent")));
    }

    void removeDeletesTheKeyOnDisk()
    {
        {
            UserDefaults store(m_path);
            store.set(QStringLiteral("a"), true);
            store.set(QStringLiteral("b"), true);
            store.remove(QStringLiteral("a"));
        }
        UserDefaults store(m_path);
        QVERIFY(!store.contains(QStringLiteral("a")));
        QVERIFY(store.contains(QStringLiteral("b")));
    }

    void unreadableFileIsKeptAsideAndStoreStartsEmpty()
    {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ this is not json");
        file.close();

        QStringList diagnostics;
        UserDefaults store(m_path, [&](const QString& line) { diagnostics << line; });
        QVERIFY(!store.contains(QStringLiteral("anything")));
        QCOMPARE(diagnostics.size(), 1);

        const QStringList aside = QDir(m_dir->path()).entryList({QStringLiteral("settings.json.unreadable-*")});
        QCOMPARE(aside.size(), 1);
        QFile kept(m_dir->filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{ this is not json"));

        store.set(QStringLiteral("x"), true);
        QVERIFY(UserDefaults(m_path).boolValue(QStringLiteral("x")).value_or(false));
    }

    void aFileThatCannotBeOpenedIsKeptAsideToo()
    {
        // A folder in the file's place cannot be opened as a file, even by the super-user.
        QVERIFY(QDir().mkpath(m_path));
        QVERIFY(QFile(m_path + QStringLiteral("/inside")).open(QIODevice::WriteOnly));
        QStringList diagnostics;
        UserDefaults store(m_path, [&](const QString& line) { diagnostics << line; });
        QCOMPARE(diagnostics.size(), 1);
        const QStringList aside = QDir(m_dir->path()).entryList({QStringLiteral("settings.json.unreadable-*")});
        QCOMPARE(aside.size(), 1);
        QVERIFY(QFile::exists(m_dir->filePath(aside.first()) + QStringLiteral("/inside")));

        store.set(QStringLiteral("x"), true);
        QVERIFY(UserDefaults(m_path).boolValue(QStringLiteral("x")).value_or(false));
    }

    // The settings hold the dictated history: the file and the folders the store creates are the
    // owner's alone, and a file left open to others by an earlier run is closed on opening.
    void filesAndFoldersAreOwnerOnly()
    {
        const QString folder = m_dir->filePath(QStringLiteral("new"));
        m_path = folder + QStringLiteral("/deeper/settings.json");
        UserDefaults(m_path).set(QStringLiteral("a"), true);
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(folder + QStringLiteral("/deeper")), 0700);
        QCOMPARE(modeOf(m_path), 0600);

        QVERIFY(setMode(m_path, 0644));
        UserDefaults store(m_path);
        QCOMPARE(modeOf(m_path), 0600);
        QVERIFY(store.boolValue(QStringLiteral("a")).value_or(false));
        QVERIFY(setMode(m_path, 0664));
        store.set(QStringLiteral("b"), true);  // a save keeps no mode it finds
        QCOMPARE(modeOf(m_path), 0600);
    }

    // The program's own settings folder is made the owner's on first use; the shared folder it
    // sits in is not touched.
    void theStandardStoreClosesItsFolder()
    {
        const QString folder = XdgPlaces::appConfigDir();
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(setMode(XdgPlaces::configHome(), 0755));
        QVERIFY(setMode(folder, 0755));
        const QString path = folder + QStringLiteral("/settings.json");
        UserDefaults(path).set(QStringLiteral("a"), true);
        QVERIFY(setMode(path, 0644));

        QVERIFY(UserDefaults::standard().boolValue(QStringLiteral("a")).value_or(false));
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(XdgPlaces::configHome()), 0755);
    }

    // Whatever is found in the file's place, opening the store ends at once: only a regular file
    // (also behind a symbolic link) of a sane size is read; anything else is moved aside with one
    // line, and the store starts empty and saves a regular file again.
    void storedFileShapes_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<bool>("read");
        QTest::newRow("FIFO") << Shape::fifo << false;
        QTest::newRow("symbolic link to a FIFO") << Shape::symlinkToFifo << false;
        QTest::newRow("over 64 MB of valid settings") << Shape::tooLarge << false;
        QTest::newRow("symbolic link into a missing folder") << Shape::linkIntoMissingFolder << false;
        QTest::newRow("symbolic link to a regular file") << Shape::symlinkToFile << true;
    }
    void storedFileShapes()
    {
        QFETCH(Shape, shape);
        QFETCH(bool, read);
        const QByteArray settings("{\"flag\":{\"type\":\"bool\",\"value\":true}}");
        const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
        switch (shape) {
        case Shape::fifo:
            QVERIFY(makeFifo(m_path));
            break;
        case Shape::symlinkToFifo:
            QVERIFY(makeFifo(elsewhere));
            QVERIFY(makeSymlink(elsewhere, m_path));
            break;
        case Shape::symlinkToFile: {
            QFile target(elsewhere);
            QVERIFY(target.open(QIODevice::WriteOnly));
            target.write(settings);
            target.close();
            QVERIFY(makeSymlink(elsewhere, m_path));
            break;
        }
        case Shape::linkIntoMissingFolder:
            QVERIFY(makeSymlink(m_dir->filePath(QStringLiteral("missing/settings.json")), m_path));
            break;
        case Shape::tooLarge: {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(settings);
            file.write(QByteArray(64 * 1024 * 1024, ' '));
            file.close();
            break;
        }
        }

        QStringList diagnostics;
        std::optional<UserDefaults> store;
        const bool ended = finishesWithin(std::chrono::seconds(10), [&] {
            store.emplace(m_path, [&](const QString& line) { diagnostics << line; });
        }, {m_path, elsewhere});
        QVERIFY2(ended, "opening the store did not end within 10 s");
        QCOMPARE(store->boolValue(QStringLiteral("flag")).value_or(false), read);

        const QStringList aside = QDir(m_dir->path()).entryList({QStringLiteral("settings.json.unreadable-*")},
                                                                 QDir::AllEntries | QDir::System);
        QCOMPARE(aside.size(), read ? 0 : 1);
        QCOMPARE(diagnostics.size(), read ? 0 : 1);
        if (!read) {
            QVERIFY2(diagnostics.first().contains(aside.first()), qPrintable(diagnostics.first()));
            // A copy kept aside holds the settings as much as the file did: the owner's alone.
            const QFileInfo kept(m_dir->filePath(aside.first()));
            if (kept.isFile() && !kept.isSymLink())
                QCOMPARE(modeOf(kept.filePath()), 0600);
        }

        store->set(QStringLiteral("x"), true);
        QVERIFY(QFileInfo(m_path).isFile());
        QVERIFY(UserDefaults(m_path).boolValue(QStringLiteral("x")).value_or(false));
    }

    // A settings file that links to a file of the user's own is read and saved through the link,
    // and that file keeps the mode its owner gave it: the program tightens only what it opens
    // without following a link.
    void aLinkedFileOfTheUsersOwnKeepsItsMode()
    {
        const QString target = m_dir->filePath(QStringLiteral("dotfiles-settings.json"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"flag\":{\"type\":\"bool\",\"value\":true}}");
        file.close();
        QVERIFY(setMode(target, 0644));
        QVERIFY(makeSymlink(target, m_path));

        UserDefaults store(m_path);
        QVERIFY(store.boolValue(QStringLiteral("flag")).value_or(false));
        QCOMPARE(modeOf(target), 0644);
        store.set(QStringLiteral("x"), true);
        QVERIFY(QFileInfo(m_path).isSymLink());
        QCOMPARE(modeOf(target), 0644);
        QVERIFY(UserDefaults(m_path).boolValue(QStringLiteral("x")).value_or(false));
    }

    // As the super-user, a settings file that links to another user's file is read, but that
    // file is neither tightened nor replaced by one of root's: the save is refused, said once.
    void aSaveThroughALinkToAnotherUsersFileIsRefused()
    {
        if (::geteuid() != 0)
            QSKIP("needs the super-user, to give a file to another user");
        const QByteArray theirs("{\"flag\":{\"type\":\"bool\",\"value\":true}}");
        const QString target = m_dir->filePath(QStringLiteral("theirs.json"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(theirs);
        file.close();
        QVERIFY(setMode(target, 0644));
        QVERIFY(::chown(QFile::encodeName(target).constData(), 65534, 65534) == 0);
        QVERIFY(makeSymlink(target, m_path));

        QStringList diagnostics;
        UserDefaults store(m_path, [&](const QString& line) { diagnostics << line; });
        QVERIFY(store.boolValue(QStringLiteral("flag")).value_or(false));
        QCOMPARE(modeOf(target), 0644);
        store.set(QStringLiteral("x"), true);
        store.set(QStringLiteral("y"), true);
        QCOMPARE(fileBytes(target), theirs);
        QCOMPARE(QFileInfo(target).ownerId(), 65534u);
        QVERIFY(QFileInfo(m_path).isSymLink());
        QCOMPARE(diagnostics.size(), 1);
        QVERIFY2(diagnostics.first().contains(m_path) && diagnostics.first().contains(QStringLiteral("another user")),
                 qPrintable(diagnostics.first()));
    }

    void entriesOfAnUnknownShapeAreKeptUntilReplaced()
    {
        const QByteArray future("{\"type\":\"colour\",\"value\":\"#ff0000\"}");
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"flag\":{\"type\":\"bool\",\"value\":true},\"accent\":" + future + ",\"handEdited\":true}");
        file.close();

        const auto onDisk = [this] {
            QFile stored(m_path);
            return stored.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(stored.readAll()).object() : QJsonObject();
        };
        {
            UserDefaults store(m_path);
            QVERIFY(!store.contains(QStringLiteral("accent")));
            QVERIFY(!store.boolValue(QStringLiteral("handEdited")));
            store.set(QStringLiteral("other"), true);  // a save that does not touch them keeps them
        }
        QCOMPARE(onDisk().value(QStringLiteral("accent")), QJsonDocument::fromJson(future).object());
        QCOMPARE(onDisk().value(QStringLiteral("handEdited")), QJsonValue(true));

        UserDefaults store(m_path);
        QVERIFY(store.boolValue(QStringLiteral("flag")).value_or(false));
        store.set(QStringLiteral("accent"), QStringLiteral("red"));
        store.remove(QStringLiteral("handEdited"));
        QCOMPARE(UserDefaults(m_path).stringValue(QStringLiteral("accent")), std::optional<QString>("red"));
        QVERIFY(!onDisk().contains(QStringLiteral("handEdited")));
    }

    void concurrentWritersLoseNothing()
    {
        UserDefaults store(m_path);
        QList<int> keys(200);
        std::iota(keys.begin(), keys.end(), 0);
        QtConcurrent::blockingMap(keys, [&store](int i) {
            store.set(QStringLiteral("key%1").arg(i), qint64{i});
        });
        UserDefaults reopened(m_path);
        for (int i : keys)
            QCOMPARE(reopened.integerValue(QStringLiteral("key%1").arg(i)), std::optional<qint64>(i));
    }

    // A save the disk refuses leaves the file as it was and says where and why; the change is
    // kept and written by the next save that can be made: the next change, or the one at quit.
    void aRefusedSaveKeepsTheFileAndIsRetried_data()
    {
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<Retry>("retry");
        QTest::addColumn<int>("reason");
        QTest::newRow("full disk, next change") << Refusal::fullDisk << Retry::nextChange << ENOSPC;
        QTest::newRow("full disk, flush") << Refusal::fullDisk << Retry::flush << ENOSPC;
        QTest::newRow("locked folder, next change") << Refusal::lockedFolder << Retry::nextChange << EPERM;
        QTest::newRow("locked folder, flush") << Refusal::lockedFolder << Retry::flush << EPERM;
    }
    void aRefusedSaveKeepsTheFileAndIsRetried()
    {
        QFETCH(Refusal, refusal);
        QFETCH(Retry, retry);
        QFETCH(int, reason);
        const QString folder = m_dir->filePath(QStringLiteral("store"));
        QVERIFY(QDir().mkpath(folder));
        if (refusal == Refusal::fullDisk) {
            if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=256k") != 0)
                QSKIP("mounting a small tmpfs is not permitted here");
            m_mounted = folder;
        }
        m_path = folder + QStringLiteral("/settings.json");
        QStringList diagnostics;
        UserDefaults store(m_path, [&](const QString& line) { diagnostics << line; });
        store.set(QStringLiteral("pttKey"), QStringLiteral("rightShift"));
        const QByteArray before = fileBytes(m_path);
        QVERIFY(!before.isEmpty());

        QFile filler(folder + QStringLiteral("/filler"));
        if (refusal == Refusal::fullDisk) {
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'x');
            while (filler.write(block) > 0) {
            }
            filler.close();
        } else {
            if (!setImmutable(folder, true))
                QSKIP("this file system has no immutable attribute");
            m_locked = folder;
        }

        const QByteArray history(4000, 'h');
        store.set(QStringLiteral("transcriptionHistory"), history);
        QCOMPARE(fileBytes(m_path), before);
        QCOMPARE(diagnostics.size(), 1);
        QVERIFY2(diagnostics.first().contains(m_path), qPrintable(diagnostics.first()));
        QVERIFY2(diagnostics.first().contains(QString::fromLocal8Bit(std::strerror(reason))),
                 qPrintable(diagnostics.first()));
        QCOMPARE(store.dataValue(QStringLiteral("transcriptionHistory")), std::optional<QByteArray>(history));

        if (refusal == Refusal::fullDisk) {
            QVERIFY(filler.remove());
        } else {
            QVERIFY(setImmutable(folder, false));
            m_locked.clear();
        }
        if (retry == Retry::nextChange)
            store.set(QStringLiteral("soundsEnabled"), false);
        else
            store.flush();
        QCOMPARE(diagnostics.size(), 1);
        UserDefaults reopened(m_path);
        QCOMPARE(reopened.dataValue(QStringLiteral("transcriptionHistory")), std::optional<QByteArray>(history));
        QCOMPARE(reopened.stringValue(QStringLiteral("pttKey")), std::optional<QString>(QStringLiteral("rightShift")));
        QCOMPARE(reopened.boolValue(QStringLiteral("soundsEnabled")),
                 retry == Retry::nextChange ? std::optional<bool>(false) : std::nullopt);
    }

private:
    std::optional<QTemporaryDir> m_dir;
    QString m_path;
    QString m_mounted;  // a tmpfs this test mounted
    QString m_locked;   // a folder this test made immutable
};

MURMORA_TEST_MAIN(UserDefaultsTest)
#include "UserDefaultsTest.moc"
