#include "services/text/VoiceCommandService.h"

#include "TestEnvironment.h"

Q_DECLARE_METATYPE(VoiceCommand)

class VoiceCommandServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void detect_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<VoiceCommand>("expected");
        using C = VoiceCommand;
        // Exact stage after normalisation.
        QTest::newRow("punctuated") << "Scratch that." << C::scratchThat;
        QTest::newRow("shouted, blanks around") << "  SCRATCH THAT!  " << C::scratchThat;
        QTest::newRow("delete word") << "Delete last word" << C::deleteWord;
        QTest::newRow("clear all") << "Start over." << C::clearAll;
        QTest::newRow("paste") << "Pasted here" << C::paste;
        QTest::newRow("cut") << "Cut it!" << C::cut;
        QTest::newRow("stop") << "stop" << C::stop;
        QTest::newRow("straight apostrophe") << "I'm done" << C::stop;
        QTest::newRow("typographic apostrophe") << QStringLiteral("I\u2019m done") << C::none;
        QTest::newRow("select all") << "Highlight everything" << C::selectAll;
        QTest::newRow("new line") << "New line." << C::pressEnter;
        QTest::newRow("enter") << "enter" << C::pressEnter;
        QTest::newRow("copy after punctuation removal") << "Copy...?" << C::copy;
        QTest::newRow("inner punctuation removed") << "scratch, that" << C::scratchThat;
        QTest::newRow("line break inside outer blanks") << "\n copy \n" << C::copy;
        // Prefix stage: at most 9 characters past the phrase.
        QTest::newRow("prefix, 19 chars") << "scratch that please" << C::scratchThat;
        QTest::newRow("prefix, 21 chars") << "scratch that 12345678" << C::scratchThat;
        // Where the prefix and contains stages disagree: a copy chunk holding a scratch phrase is
        // copy while it runs at most 9 characters past "copy", then the scratch set comes first.
        QTest::newRow("prefix reach, 13 chars") << "copyundo that" << C::copy;
        QTest::newRow("past prefix reach, 14 chars") << "copy undo that" << C::scratchThat;
        QTest::newRow("copy-paste: copy set first") << "copy-paste" << C::copy;
        QTest::newRow("delete this word: no prefix stage for deleteWord") << "delete this word" << C::scratchThat;
        // Contains stage, below 40 characters, in set order.
        QTest::newRow("copy past prefix reach") << "copy the file to the desktop" << C::copy;
        QTest::newRow("earlier set wins") << "copy it and then undo that" << C::scratchThat;
        QTest::newRow("inside a word: cut") << "shortcut" << C::cut;
        QTest::newRow("inside a word: copy") << "photocopy" << C::copy;
        QTest::newRow("delete word inside") << "please delete word" << C::deleteWord;
        QTest::newRow("39 chars contains") << QStringLiteral("x").repeated(26) + " scratch that" << C::scratchThat;
        QTest::newRow("40 chars") << QStringLiteral("x").repeated(27) + " scratch that" << C::none;
        // Length counts characters, not UTF-16 units: 35 emoji are 70 units.
        QTest::newRow("emoji count once") << QStringLiteral("\U0001F600").repeated(35) + "cut" << C::cut;
        // Suffix stage for select all only.
        QTest::newRow("suffix select all") << "please select all" << C::selectAll;
        QTest::newRow("select all not at end") << "select all of it" << C::none;
        // Whole-chunk-only commands.
        QTest::newRow("stop in a sentence") << "stop the music" << C::none;
        QTest::newRow("press enter now") << "press enter now" << C::none;
        QTest::newRow("new line inside text") << "then a new line here" << C::none;
        // Full lower-casing: the Kelvin sign becomes "k", so this is "backspace".
        QTest::newRow("kelvin sign") << QStringLiteral("BAC\u212ASPACE") << C::deleteWord;
        QTest::newRow("empty") << "" << C::none;
        QTest::newRow("blank") << " \t\n " << C::none;
        QTest::newRow("plain text") << "hello world" << C::none;
    }

    void detect()
    {
        QFETCH(QString, text);
        QFETCH(VoiceCommand, expected);
        QCOMPARE(VoiceCommandService::detect(text), expected);
    }

    // Every phrase on its own gives its command, so a misspelt or missing phrase shows.
    void everyPhraseAloneIsItsCommand_data()
    {
        QTest::addColumn<QString>("phrases");
        QTest::addColumn<VoiceCommand>("expected");
        using C = VoiceCommand;
        QTest::newRow("scratch") << "scratch that|scratch this|undo that|undo this|delete that|delete this|"
                                    "remove that|remove this|never mind|nevermind"
                                 << C::scratchThat;
        QTest::newRow("delete word") << "delete word|delete last word|backspace|back space" << C::deleteWord;
        QTest::newRow("clear all") << "clear all|clear everything|delete all|delete everything|start over|erase all"
                                   << C::clearAll;
        QTest::newRow("copy") << "copy|copy that|copy this|copy it|copy all|copied|copied that|copies that" << C::copy;
        QTest::newRow("paste") << "paste|paste here|paste it|paste this|pasted|pasted here" << C::paste;
        QTest::newRow("cut") << "cut|cut that|cut this|cut it" << C::cut;
        QTest::newRow("stop") << "stop|stop recording|stop listening|stop now|i'm done|im done|that's it|thats it"
                              << C::stop;
        QTest::newRow("select all") << "select all|select everything|highlight all|highlight everything" << C::selectAll;
        QTest::newRow("press enter") << "press enter|hit enter|press return|hit return|new line|next line|enter"
                                     << C::pressEnter;
    }

    void everyPhraseAloneIsItsCommand()
    {
        QFETCH(QString, phrases);
        QFETCH(VoiceCommand, expected);
        for (const QString& phrase : phrases.split(QLatin1Char('|'))) {
            QVERIFY2(VoiceCommandService::detect(phrase) == expected, qPrintable(phrase));
            QVERIFY2(VoiceCommandService::detect(phrase.toUpper() + QLatin1Char('.')) == expected, qPrintable(phrase));
        }
    }

    void phraseSetsAreDisjointAndLowerCase()
    {
        const QList<const QSet<QString>*> sets = {
            &VoiceCommandService::scratchPhrases(),   &VoiceCommandService::deleteWordPhrases(),
            &VoiceCommandService::clearAllPhrases(),  &VoiceCommandService::copyPhrases(),
            &VoiceCommandService::pastePhrases(),     &VoiceCommandService::cutPhrases(),
            &VoiceCommandService::stopPhrases(),      &VoiceCommandService::selectAllPhrases(),
            &VoiceCommandService::pressEnterPhrases(),
        };
        const QList<int> sizes = {10, 4, 6, 8, 6, 4, 8, 4, 7};
        QSet<QString> all;
        for (int i = 0; i < sets.size(); ++i) {
            QCOMPARE(sets[i]->size(), sizes[i]);
            for (const QString& phrase : *sets[i]) {
                QCOMPARE(phrase, phrase.toLower());
                QVERIFY2(!all.contains(phrase), qPrintable(phrase));
                all.insert(phrase);
            }
        }
    }
};

MURMORA_TEST_MAIN(VoiceCommandServiceTest)
#include "VoiceCommandServiceTest.moc"
