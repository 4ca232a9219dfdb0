#include "views/update/UpdateAlertBox.h"

#include "TestEnvironment.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

class UpdateAlertBoxTest : public QObject
{
    Q_OBJECT

private:
    // Answers the next modal box once it is up: clicks the named button, or presses Escape.
    void answerWith(const QString& button)
    {
        QTimer::singleShot(0, this, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                answerWith(button);  // not shown yet
                return;
            }
            m_seenText = box->text();
            m_seenInformative = box->informativeText();
            for (QLabel* label : box->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    m_seenFormats << label->textFormat();
            for (QAbstractButton* b : box->buttons())
                m_seenButtons << b->text();
            if (button.isEmpty()) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button)
                    b->click();
        });
    }

    QString m_seenText;
    QString m_seenInformative;
    QStringList m_seenButtons;
    QList<Qt::TextFormat> m_seenFormats;

private Q_SLOTS:
    void init()
    {
        m_seenButtons.clear();
        m_seenFormats.clear();
    }

    void buttons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("choice");
        using C = UpdateAlertPresenter::Choice;
        QTest::newRow("download") << "Download Update" << int(C::DownloadUpdate);
        QTest::newRow("later") << "Later" << int(C::Later);
        QTest::newRow("skip") << "Skip This Version" << int(C::SkipThisVersion);
        QTest::newRow("escape means later") << "" << int(C::Later);
    }

    void buttons()
    {
        QFETCH(QString, button);
        QFETCH(int, choice);
        UpdateAlertBox alert;
        answerWith(button);
        const auto chosen = alert.runUpdateAlert(QStringLiteral("Murmora v9.1.0 Available"), QStringLiteral("Notes"));
        QCOMPARE(int(chosen), choice);
        QCOMPARE(m_seenText, QStringLiteral("Murmora v9.1.0 Available"));
        QCOMPARE(m_seenInformative, QStringLiteral("Notes"));
        QCOMPARE(m_seenButtons.size(), 3);
        QVERIFY(m_seenButtons.contains(QStringLiteral("Download Update")));
        QVERIFY(m_seenButtons.contains(QStringLiteral("Skip This Version")));
        // The version and the notes come from the server: shown as text, never as markup.
        QCOMPARE(m_seenFormats, QList<Qt::TextFormat>(2, Qt::PlainText));
    }
};

MURMORA_TEST_GUI_MAIN(UpdateAlertBoxTest)
#include "UpdateAlertBoxTest.moc"
