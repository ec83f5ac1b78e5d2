// Rules of playback, the monitor and the key table that need no window.
#include "KeyMap.h"
#include "Main.h"
#include "Rules.h"

#include <QKeyEvent>
#include <QLocale>
#include <QtTest>

using keymap::KeyCommand;

// Checks the plain functions in rules and keymap against tables of expected values, without
// building a window. Qt Test pairs each slot with the slot of the same name ending in _data and
// runs it once per row, so a failure names its row; the two slots without such a partner run once.
// A row's values pass by column name: the data slot declares the columns, and QFETCH reads them
// back with the same name and type. The tests share no members, so no slot relies on another
// having run.
class TestPlaybackRules : public QObject
{
    Q_OBJECT

private slots:
    void spokenEntry_data();
    void spokenEntry();
    void timeText_data();
    void timeText();
    void wholeSeconds_data();
    void wholeSeconds();
    void seekStep_data();
    void seekStep();
    void cpuText_data();
    void cpuText();
    void monitorCaptionLoopMarker();
    void followDecision_data();
    void followDecision();
    void meters_data();
    void meters();
    void playingCaption_data();
    void playingCaption();
    void channelTypeNameOfUnknownIsEmpty();
    void keyCodes_data();
    void keyCodes();
    void keyTable_data();
    void keyTable();
};

void TestPlaybackRules::timeText_data()
{
    // The column type must be exactly the one QFETCH asks for in timeText(), and each row must
    // stream its values in the order the columns are added; Qt Test checks both only at run time.
    QTest::addColumn<uint>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0u << " 0:00";
    QTest::newRow("59 s") << 59u << " 0:59";
    QTest::newRow("one minute") << 60u << " 1:00";
    // 245 is 4 * 60 + 5, and the seconds are padded to two digits. The leading space is part of
    // the expected text.
    QTest::newRow("245 s") << 245u << " 4:05";
    // There is no hours field: 3725 s is 62 * 60 + 5 and stays 62:05 instead of becoming 1:02:05.
    QTest::newRow("minutes unbounded") << 3725u << " 62:05";
    // The top of a 32-bit uint: 71582788 * 60 = 4294967280, which leaves 15 seconds.
    QTest::newRow("largest count") << 4294967295u << " 71582788:15";
}

void TestPlaybackRules::timeText()
{
    QFETCH(uint, seconds);
    QFETCH(QString, text);
    QCOMPARE(rules::timeText(seconds), text);
}

void TestPlaybackRules::wholeSeconds_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<uint>("whole");
    QTest::newRow("truncated, not rounded") << 245.999 << 245u;
    QTest::newRow("below one second") << 0.999 << 0u;
    // A negative double cannot be converted to an unsigned type with a defined result, so the rule
    // has to settle on 0 before converting. The same holds for the NaN row.
    QTest::newRow("negative") << -3.5 << 0u;
    QTest::newRow("not a number") << std::nan("") << 0u;
    // A value too large for uint is held at the largest uint, not wrapped.
    QTest::newRow("past the range") << 1e12 << 4294967295u;
}

void TestPlaybackRules::wholeSeconds()
{
    QFETCH(double, seconds);
    QFETCH(uint, whole);
    QCOMPARE(rules::wholeSeconds(seconds), whole);
}

void TestPlaybackRules::seekStep_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("divisor");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("forward");
    QTest::addColumn<int>("backward");
    QTest::newRow("300 s by 10") << 300 << 10 << 100 << 130 << 70;
    QTest::newRow("30 s by 10") << 30 << 10 << 10 << 13 << 7;
    // 9 / 10 is 0 in whole numbers, so the step is 0 and the position stays at 4 both ways.
    QTest::newRow("shorter than the divisor") << 9 << 10 << 4 << 4 << 4;
    QTest::newRow("minus at the start") << 300 << 10 << 0 << 30 << 0;
    // The step is 30, so forward would give 320 and is held at the maximum of 300, while backward
    // gives the plain 260.
    QTest::newRow("plus near the end") << 300 << 10 << 290 << 300 << 260;
    // 245 / 100 drops its fraction and gives a step of 2, hence 52 and 48.
    QTest::newRow("divisor 100") << 245 << 100 << 50 << 52 << 48;
    // The step is 2147483647 / 2 = 1073741823. Added to 2147483000 it no longer fits an int, so
    // the sum must be limited without overflowing first; backward is the exact difference,
    // 1073741177.
    QTest::newRow("no overflow at int max")
        << 2147483647 << 2 << 2147483000 << 2147483647 << 1073741177;
}

void TestPlaybackRules::seekStep()
{
    QFETCH(int, maximum);
    QFETCH(int, divisor);
    QFETCH(int, position);
    QFETCH(int, forward);
    QFETCH(int, backward);
    const int step = rules::seekStep(maximum, divisor);
    // One step serves both directions, with only its sign changed. The upper limit matters going
    // forward and 0 going backward, so a row covers both ends of the range.
    QCOMPARE(rules::steppedPosition(position, step, maximum), forward);
    QCOMPARE(rules::steppedPosition(position, -step, maximum), backward);
}

void TestPlaybackRules::cpuText_data()
{
    QTest::addColumn<double>("cpu");
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "C"
                          << "0.00";
    QTest::newRow("zero, comma locale") << 0.0 << "ru_RU"
                                        << "0,00";
    // The rows agree with rounding to four significant digits first and then printing two
    // decimals. Here both come to 12.35; from 100 upwards the first rounding shows.
    QTest::newRow("two decimals") << 12.3456 << "C"
                                  << "12.35";
    QTest::newRow("small") << 0.004 << "C"
                           << "0.00";
    QTest::newRow("rounds up to 100") << 99.996 << "C"
                                      << "100.00";
    // Four significant digits of 123.456 are 123.5, and the second decimal is then filled with 0.
    // Rounding straight to two decimals would give 123.46 and fail.
    QTest::newRow("four digits: one decimal") << 123.456 << "C"
                                              << "123.50";
    QTest::newRow("four digits, comma locale") << 123.456 << "de_DE"
                                               << "123,50";
    QTest::newRow("four digits: none") << 1234.56 << "C"
                                       << "1235.00";
    // The Russian locale changes the decimal sign to a comma, but its thousands separator must
    // stay out of the text.
    QTest::newRow("no group separator") << 1234.56 << "ru_RU"
                                        << "1235,00";
    // With five digits before the point the fourth significant digit is the tens, so 12345.6
    // becomes 12350.
    QTest::newRow("four digits: tens") << 12345.6 << "C"
                                       << "12350.00";
}

void TestPlaybackRules::cpuText()
{
    QFETCH(double, cpu);
    QFETCH(QString, localeName);
    QFETCH(QString, text);
    // The locale is passed in by name, so the result does not depend on the settings of the
    // machine running the test.
    QCOMPARE(rules::cpuText(cpu, QLocale(localeName)), text);
}

void TestPlaybackRules::monitorCaptionLoopMarker()
{
    const QLocale c(QLocale::C);
    QCOMPARE(
        rules::monitorCaption(1.5, false, c), QStringLiteral("Сотировка аудио-файлов  CPU%  1.50"));
    // The loop marker is appended after the number, and its trailing space is part of the text
    // compared.
    QCOMPARE(rules::monitorCaption(1.5, true, c),
        QStringLiteral("Сотировка аудио-файлов  CPU%  1.50 Loop "));
}

void TestPlaybackRules::followDecision_data()
{
    QTest::addColumn<uint>("play");
    QTest::addColumn<int>("bar");
    QTest::addColumn<bool>("barFollows");
    QTest::newRow("in step") << 50u << 50 << true;
    QTest::newRow("bar 2 s ahead") << 50u << 52 << true;
    // The limit is inclusive and the same on both sides: a difference of 3 still lets the bar
    // follow, 4 does not.
    QTest::newRow("bar 3 s ahead") << 50u << 53 << true;
    QTest::newRow("bar 4 s ahead") << 50u << 54 << false;
    QTest::newRow("bar 10 s ahead") << 50u << 60 << false;
    QTest::newRow("bar 3 s behind") << 50u << 47 << true;
    QTest::newRow("bar 4 s behind") << 50u << 46 << false;
    // The difference is formed exactly, unsigned against signed.
    QTest::newRow("huge play position") << 4294967295u << 2147483647 << false;
    // 0 - (-3) is 3, just within the limit. Converted to unsigned, -3 would become 4294967293 and
    // the row would come out false.
    QTest::newRow("negative bar") << 0u << -3 << true;
}

void TestPlaybackRules::followDecision()
{
    QFETCH(uint, play);
    QFETCH(int, bar);
    QFETCH(bool, barFollows);
    // Only BarFollowsStream counts as true; the test does not tell other results apart.
    QCOMPARE(rules::followDecision(play, bar) == rules::Follow::BarFollowsStream, barFollows);
}

void TestPlaybackRules::meters_data()
{
    QTest::addColumn<uint>("level");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::newRow("silence") << 0u << 0 << 0;
    QTest::newRow("327 left") << 327u << 0 << 0;
    // The readings agree with whole steps of 328: 327 gives 0 and 328 gives 1.
    QTest::newRow("328 left") << 328u << 1 << 0;
    QTest::newRow("32767 left") << 32767u << 99 << 0;
    // The low 16 bits hold the left level and the high 16 bits the right one: 32767 / 328 gives 99
    // on the left, 328 / 328 gives 1 on the right.
    QTest::newRow("halves apart") << ((328u << 16) | 32767u) << 99 << 1;
    // 32768 / 328 is 99.9 and is cut to 99, so this level does not reach 100.
    QTest::newRow("full scale") << ((32768u << 16) | 32768u) << 99 << 99;
    // Each half is 65535, which would give 199 in steps of 328; the meter stops at 100.
    QTest::newRow("held at 100") << 0xFFFFFFFFu << 100 << 100;
}

void TestPlaybackRules::meters()
{
    QFETCH(uint, level);
    QFETCH(int, left);
    QFETCH(int, right);
    QCOMPARE(rules::meterLeft(level), left);
    QCOMPARE(rules::meterRight(level), right);
}

void TestPlaybackRules::playingCaption_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<QString>("caption");
    const QString head = QStringLiteral("Управление  /music/a b.mp3 (default playback rate-44100 "
                                        "channels-2 ");
    QTest::newRow("Ogg Vorbis") << 0x10002u << head + "\"Ogg Vorbis\" )";
    QTest::newRow("MPEG layer 1") << 0x10003u << head + "\"MPEG layer 1\" )";
    QTest::newRow("MPEG layer 2") << 0x10004u << head + "\"MPEG layer 2\" )";
    QTest::newRow("MPEG layer 3") << 0x10005u << head + "\"MPEG layer 3\" )";
    QTest::newRow("Audio IFF") << 0x10006u << head + "\"Audio IFF\" )";
    QTest::newRow("Wave") << 0x40000u << head + "\"Wave\" )";
    QTest::newRow("PCM WAVE") << 0x50001u << head + "\"PCM WAVE\" )";
    QTest::newRow("Floating-point WAVE") << 0x50003u << head + "\"Floating-point WAVE\" )";
    // An unknown type contributes an empty name, so the space ending the head meets the one before
    // the bracket. The code lies between two known ones, so a match by range would fail here.
    QTest::newRow("unknown: two spaces") << 0x50002u << head + " )";
    QTest::newRow("zero") << 0u << head + " )";
}

void TestPlaybackRules::playingCaption()
{
    QFETCH(uint, type);
    QFETCH(QString, caption);
    // The path, rate and channel count are fixed here and repeated in the head built by
    // playingCaption_data(); change them together.
    QCOMPARE(rules::playingCaption(QStringLiteral("/music/a b.mp3"), 44100, 2, type), caption);
}

void TestPlaybackRules::channelTypeNameOfUnknownIsEmpty()
{
    // QString compares null and empty strings as equal, so either result passes.
    QCOMPARE(rules::channelTypeName(0x12345), QString());
    // The quotation marks belong to the name itself, not to the caption around it.
    QCOMPARE(rules::channelTypeName(0x10005), QStringLiteral("\"MPEG layer 3\""));
}

void TestPlaybackRules::keyCodes_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("keypad"); // Qt::KeypadModifier
    QTest::addColumn<quint32>("keysym"); // nativeVirtualKey(); 0 for none
    QTest::addColumn<int>("vk");
    // A keypad key gives one code however it is told from the main keyboard's:
    // by the modifier alone (a synthetic event), by its keysym and the
    // modifier (X11), and by its keysym alone (Wayland, where Qt 6.4 leaves
    // the modifier off).
    const auto keypad = [](const char *name, int key, quint32 keysym, int vk) {
        // The name goes through "%s" because addRow() takes a printf format. With keysym 0, the
        // modifier is the only sign of the keypad.
        QTest::addRow("%s", name) << key << true << 0u << vk;
        QTest::addRow("%s, X11", name) << key << true << keysym << vk;
        // Here the modifier is missing, so the keysym alone must tell the keypad key from the main
        // one.
        QTest::addRow("%s, Wayland", name) << key << false << keysym << vk;
    };
    // A main keyboard key, without and with its keysym.
    const auto main = [](const char *name, int key, quint32 keysym, int vk) {
        QTest::addRow("%s", name) << key << false << 0u << vk;
        QTest::addRow("%s, keysym", name) << key << false << keysym << vk;
    };
    // Num Lock changes both the Qt key and the keysym of the same physical key: 12 when off, 101
    // when on. keyTable_data() gives only 12 a command.
    keypad("keypad 5, Num Lock off", Qt::Key_Clear, 0xff9d /* XK_KP_Begin */, 12);
    keypad("keypad 5, Num Lock on", Qt::Key_5, 0xffb5 /* XK_KP_5 */, 101);
    keypad("keypad Enter", Qt::Key_Enter, 0xff8d /* XK_KP_Enter */, 13);
    keypad("keypad 0, Num Lock off", Qt::Key_Insert, 0xff9e /* XK_KP_Insert */, 45);
    keypad("keypad 0, Num Lock on", Qt::Key_0, 0xffb0 /* XK_KP_0 */, 96);
    keypad("keypad point, Num Lock off", Qt::Key_Delete, 0xff9f /* XK_KP_Delete */, 46);
    keypad("keypad point, Num Lock on", Qt::Key_Period, 0xffae /* XK_KP_Decimal */, 110);
    keypad("keypad *", Qt::Key_Asterisk, 0xffaa /* XK_KP_Multiply */, 106);
    keypad("keypad +", Qt::Key_Plus, 0xffab /* XK_KP_Add */, 107);
    keypad("keypad -", Qt::Key_Minus, 0xffad /* XK_KP_Subtract */, 109);
    keypad("keypad /", Qt::Key_Slash, 0xffaf /* XK_KP_Divide */, 111);
    keypad("keypad 8, Num Lock off", Qt::Key_Up, 0xff97 /* XK_KP_Up */, 38);
    // This key has no code and yields 0, though the main = key yields 187. Recognising the keypad
    // must not fall back to the main code.
    keypad("keypad =", Qt::Key_Equal, 0xffbd /* XK_KP_Equal */, 0);
    main("main 5", Qt::Key_5, 0x35 /* XK_5 */, 53);
    main("Return", Qt::Key_Return, 0xff0d /* XK_Return */, 13);
    main("Esc", Qt::Key_Escape, 0xff1b /* XK_Escape */, 27);
    main("Space", Qt::Key_Space, 0x20 /* XK_space */, 32);
    main("Ins", Qt::Key_Insert, 0xff63 /* XK_Insert */, 45);
    main("Del", Qt::Key_Delete, 0xffff /* XK_Delete */, 46);
    // The same Qt key as keypad + but a different code, 187 against 107; only 107 has a command in
    // keyTable_data().
    main("main +", Qt::Key_Plus, 0x2b /* XK_plus */, 187);
    main("main =", Qt::Key_Equal, 0x3d /* XK_equal */, 187);
    main("main -", Qt::Key_Minus, 0x2d /* XK_minus */, 189);
    // The code is that of the digit 8 key, not the keypad's 106.
    main("main *", Qt::Key_Asterisk, 0x2a /* XK_asterisk */, 56);
    main("main /", Qt::Key_Slash, 0x2f /* XK_slash */, 191);
    main("Down", Qt::Key_Down, 0xff54 /* XK_Down */, 40);
    main("A", Qt::Key_A, 0x61 /* XK_a */, 65);
    // Its keysym is one above that of keypad =, 0xffbd, so a keypad range reaching one value too
    // far would catch F1.
    main("F1", Qt::Key_F1, 0xffbe /* XK_F1, right after the keypad's block */, 112);
    main("F8", Qt::Key_F8, 0xffc5 /* XK_F8 */, 119);
    main("unknown", Qt::Key_LaunchMail, 0x1008ff19 /* XF86XK_Mail */, 0);
}

void TestPlaybackRules::keyCodes()
{
    QFETCH(int, key);
    QFETCH(bool, keypad);
    QFETCH(quint32, keysym);
    QFETCH(int, vk);
    const Qt::KeyboardModifiers mods = keypad ? Qt::KeypadModifier : Qt::NoModifier;
    QCOMPARE(keymap::virtualKeyCode(key, mods, keysym), vk);
    // Shift and Ctrl do not change the code.
    QCOMPARE(
        keymap::virtualKeyCode(key, mods | Qt::ShiftModifier | Qt::ControlModifier, keysym), vk);
    // The event's keysym is its native virtual key.
    const QKeyEvent event(QEvent::KeyRelease, key, mods, 0, keysym, 0);
    // The overload taking an event must give the same code as the call with separate values. The
    // event carries 0 as scan code and native modifiers, so neither can help to find the key.
    QCOMPARE(keymap::virtualKeyCode(event), vk);
}

void TestPlaybackRules::keyTable_data()
{
    QTest::addColumn<int>("vk");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<KeyCommand>("command");
    QTest::newRow("12") << 12 << false << KeyCommand::LoopPlay;
    QTest::newRow("12 shift") << 12 << true << KeyCommand::LoopPlay;
    QTest::newRow("13") << 13 << false << KeyCommand::Play;
    QTest::newRow("13 shift") << 13 << true << KeyCommand::Play;
    QTest::newRow("27") << 27 << false << KeyCommand::Stop;
    QTest::newRow("32") << 32 << true << KeyCommand::TogglePause;
    QTest::newRow("45") << 45 << false << KeyCommand::MoveToLibrary;
    // Among the codes tried with and without Shift, 45 is the one where Shift selects another
    // command; 12, 13 and 46 keep theirs.
    QTest::newRow("45 shift") << 45 << true << KeyCommand::MoveWithRename;
    QTest::newRow("46") << 46 << false << KeyCommand::MoveToDeleted;
    QTest::newRow("46 shift") << 46 << true << KeyCommand::MoveToDeleted;
    QTest::newRow("106") << 106 << false << KeyCommand::VolumeUp;
    QTest::newRow("107") << 107 << false << KeyCommand::SeekForward;
    QTest::newRow("109") << 109 << true << KeyCommand::SeekBackward;
    QTest::newRow("111") << 111 << false << KeyCommand::VolumeDown;
    // Codes that keyCodes_data() shows for real keys but that must do nothing: keypad 5 acts only
    // with Num Lock off, and the main + and - do not seek.
    QTest::newRow("101 keypad 5 Num Lock on") << 101 << false << KeyCommand::None;
    QTest::newRow("53 main 5") << 53 << false << KeyCommand::None;
    QTest::newRow("187 main +") << 187 << false << KeyCommand::None;
    QTest::newRow("189 main -") << 189 << false << KeyCommand::None;
    // 0 is what virtualKeyCode() gives for a key it does not know, so such a key must reach no
    // command.
    QTest::newRow("0") << 0 << false << KeyCommand::None;
}

void TestPlaybackRules::keyTable()
{
    QFETCH(int, vk);
    QFETCH(bool, shift);
    QFETCH(KeyCommand, command);
    QCOMPARE(keymap::commandForKey(vk, shift), command);
}

// A file-list entry is heard by its file name first, then its folder, each
// shown by the list's rule for a path's bytes.
void TestPlaybackRules::spokenEntry_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("spoken");
    QTest::newRow("nested") << QByteArray("/music/in/Rock/a.mp3")
                            << QStringLiteral("a.mp3, папка /music/in/Rock");
    // Cutting at the last slash leaves "/" as the folder, which is spoken as it stands.
    QTest::newRow("in the root") << QByteArray("//a.mp3") << QStringLiteral("a.mp3, папка /");
    QTest::newRow("UTF-8") << QStringLiteral("/музыка/Песня.ogg").toUtf8()
                           << QStringLiteral("Песня.ogg, папка /музыка");
    // These name bytes are not valid UTF-8, so they must be read as Windows-1251. The last hex
    // escape ends at the dot; a hex digit placed right after it would be taken into the escape.
    QTest::newRow("Windows-1251 name")
        << QByteArray("/in/\xcf\xe5\xf1\xed\xff.mp3") << QStringLiteral("Песня.mp3, папка /in");
    // Without a slash there is no folder, and the comma and the folder word are left out too.
    QTest::newRow("no folder") << QByteArray("a.wav") << QStringLiteral("a.wav");
}

void TestPlaybackRules::spokenEntry()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, spoken);
    QCOMPARE(rules::spokenEntry(path), spoken);
}

// Creates a QCoreApplication only, which is enough for values such as QKeyEvent and QLocale. A
// test that builds a widget would need QTEST_MAIN.
QTEST_GUILESS_MAIN(TestPlaybackRules)
#include "tst_playback_rules.moc"
