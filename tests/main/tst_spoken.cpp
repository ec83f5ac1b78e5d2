// What a screen reader is told of playback: each change of the state (play,
// pause, resume, stop, the end of the file, loop mode on and off) raises one
// event on the focused list entry, whose description then says the file and
// the state; with the focus on a track bar the window is told. The window is
// a frame named by its caption without the processor figure.
#include "Main.h"
#include "VirtualKey.h"
#include "WavWriter.h"

#include <QAccessible>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

class TestSpoken : public QObject
{
    Q_OBJECT

private slots:
    void stateToldOnceOnTheFocusedEntry();
    void stateToldOnTheWindowElsewhere();
    void windowIsAFrameNamedByItsCaption();
};

namespace {

// The descriptions told on the list's entries, in order: each tell sets the
// focused entry's description once (the screen reader's event goes with it;
// tests/accessibility hears those over the bus).
struct ToldOnEntries
{
    QStringList texts;
    explicit ToldOnEntries(QListWidget *list)
    {
        QObject::connect(list->model(), &QAbstractItemModel::dataChanged, list,
            [this](const QModelIndex &first, const QModelIndex &, const QList<int> &roles) {
                const QString text = first.data(Qt::AccessibleDescriptionRole).toString();
                if (roles.contains(Qt::AccessibleDescriptionRole) && !text.isEmpty())
                    texts << text;
            });
    }
};

struct Window
{
    QTemporaryDir tmp;
    std::unique_ptr<TFormAF> form;
    QString folder;

    Window()
    {
        folder = tmp.path() + QStringLiteral("/music");
        QVERIFY(QDir().mkpath(folder));
        // Short files, so that the end comes soon.
        QVERIFY(support::writeFile(folder + QStringLiteral("/a05.wav"), support::toneWav(2.0)));
        QVERIFY(support::writeFile(folder + QStringLiteral("/b06.wav"), support::toneWav(0.6)));
        form = std::make_unique<TFormAF>(tmp.path());
        form->EDir->setText(folder);
        form->Button2Click();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        form->LBFiles->setFocus();
        form->setListIndex(0);
        QTRY_VERIFY(form->LBFiles->hasFocus());
    }
};

} // namespace

void TestSpoken::stateToldOnceOnTheFocusedEntry()
{
    Window w;
    if (QTest::currentTestFailed())
        return;
    QListWidget *list = w.form->LBFiles;
    ToldOnEntries told(list);
    auto heard = [&] { return told.texts; };

    w.form->FormKeyUp(keymap::kVkReturn, false);
    QTRY_COMPARE(heard(), QStringList { "a05.wav, играет" });
    QCOMPARE(list->item(0)->data(Qt::AccessibleDescriptionRole).toString(),
        QStringLiteral("a05.wav, играет"));
    w.form->FormKeyUp(keymap::kVkSpace, false); // pause
    QTRY_COMPARE(heard().size(), 2);
    w.form->FormKeyUp(keymap::kVkSpace, false); // and resume
    QTRY_COMPARE(heard().size(), 3);
    w.form->FormKeyUp(keymap::kVkEscape, false);
    QTRY_COMPARE(heard().size(), 4);
    QCOMPARE(heard(),
        (QStringList {
            "a05.wav, играет", "a05.wav, пауза", "a05.wav, играет", "a05.wav, остановлено" }));

    // Played to its end.
    w.form->FormKeyUp(keymap::kVkReturn, false);
    QTRY_COMPARE(heard().size(), 6);
    QCOMPARE(heard().mid(4), (QStringList { "a05.wav, играет", "a05.wav, конец файла" }));

    // Loop mode on (keypad 5 plays in loop mode), then off by the next key.
    told.texts.clear();
    w.form->FormKeyUp(keymap::kVkClear, false);
    QTRY_VERIFY(!heard().isEmpty());
    QCOMPARE(heard().first(), QStringLiteral("a05.wav, играет, повтор"));
    w.form->FormKeyUp(keymap::kVkEscape, false);
    QTRY_VERIFY(heard().last().endsWith(QStringLiteral(", остановлено")));

    // Nothing more is told while nothing changes, however often the monitor
    // ticks; and the entry told before keeps no stale state.
    const int count = heard().size();
    QTest::qWait(500);
    QCOMPARE(heard().size(), count);
    list->setCurrentRow(1);
    w.form->FormKeyUp(keymap::kVkReturn, false);
    QTRY_VERIFY(heard().contains(QStringLiteral("b06.wav, играет")));
    QVERIFY(!list->item(0)->data(Qt::AccessibleDescriptionRole).isValid()
        || list->item(0)->data(Qt::AccessibleDescriptionRole).toString().isEmpty());
    w.form->FormKeyUp(keymap::kVkEscape, false);
}

void TestSpoken::stateToldOnTheWindowElsewhere()
{
    Window w;
    if (QTest::currentTestFailed())
        return;
    w.form->TBVolume->setFocus();
    QTRY_VERIFY(w.form->TBVolume->hasFocus());
    ToldOnEntries told(w.form->LBFiles);
    w.form->FormKeyUp(keymap::kVkReturn, false);
    QTRY_COMPARE(w.form->accessibleDescription(), QStringLiteral("a05.wav, играет"));
    QVERIFY(told.texts.isEmpty());
    w.form->FormKeyUp(keymap::kVkEscape, false);
}

void TestSpoken::windowIsAFrameNamedByItsCaption()
{
    Window w;
    if (QTest::currentTestFailed())
        return;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w.form.get());
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Window);
    // The monitor's caption carries the processor figure; the name does not.
    QTRY_VERIFY(w.form->windowTitle().contains(QStringLiteral("CPU%")));
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Сотировка аудио-файлов"));
    w.form->LoopMode = true;
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Сотировка аудио-файлов, Loop"));
    w.form->LoopMode = false;
}

QTEST_MAIN(TestSpoken)
#include "tst_spoken.moc"
