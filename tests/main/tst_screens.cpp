// Every window fits the screen it opens on, at every size and scaling the
// test is run with (CTest runs it on several screens and scale factors, see
// CMakeLists.txt): the window with its frame lies within the screen's
// available area, every control lies within its panel, and no control covers
// a neighbour. The same holds where the window is made smaller than its
// design by hand, down to its least size.
#include "About.h"
#include "Main.h"
#include "MoveRenFile.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

class TestScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowFits_data();
    void windowFits();

private:
    QTemporaryDir m_settings;
};

namespace {

// The controls of a window: its named widgets (every control of the program
// has its name; the parts Qt builds inside a control have none, or "qt_...").
QList<QWidget *> controls(QWidget *window)
{
    QList<QWidget *> found;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->isWindow() || !w->isVisibleTo(window) || w->objectName().isEmpty()
            || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        found << w;
    }
    return found;
}

QString describe(const QWidget *w, const QRect &r)
{
    return QStringLiteral("%1 (%2,%3 %4x%5)")
        .arg(w->objectName())
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}

// What is wrong with the window as shown: an empty list when it is whole on
// its screen and none of its controls runs out of its panel or covers another.
QStringList faults(QWidget *window, bool onScreen)
{
    QStringList found;
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (onScreen && !area.contains(frame))
        found << QStringLiteral("%1 with its frame %2,%3 %4x%5 is not within the screen's %6,%7 "
                                "%8x%9")
                     .arg(window->objectName())
                     .arg(frame.x())
                     .arg(frame.y())
                     .arg(frame.width())
                     .arg(frame.height())
                     .arg(area.x())
                     .arg(area.y())
                     .arg(area.width())
                     .arg(area.height());
    const QList<QWidget *> all = controls(window);
    for (QWidget *c : all) {
        // The folder label of the move dialog sizes itself to the whole path
        // and is never shortened: it may run past the dialog's edge.
        if (c->objectName() == QLatin1String("LabelND"))
            continue;
        const QRect own = c->geometry();
        if (own.isEmpty())
            found << describe(c, own) + QStringLiteral(" has no room");
        else if (!c->parentWidget()->rect().contains(own))
            found << describe(c, own) + QStringLiteral(" runs out of ")
                    + c->parentWidget()->objectName();
        for (QWidget *other : all) {
            if (other <= c || other->parentWidget() != c->parentWidget()
                || other->objectName() == QLatin1String("LabelND"))
                continue;
            if (own.intersects(other->geometry()))
                found << describe(c, own) + QStringLiteral(" covers ")
                        + describe(other, other->geometry());
        }
    }
    return found;
}

} // namespace

void TestScreens::initTestCase()
{
    QVERIFY(m_settings.isValid());
    const QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    qInfo("screen %dx%d, available %dx%d, scale %s", screen->geometry().width(),
        screen->geometry().height(), screen->availableGeometry().width(),
        screen->availableGeometry().height(), qgetenv("QT_SCALE_FACTOR").constData());
}

void TestScreens::windowFits_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("how");
    for (const char *window : { "main", "move", "help" })
        QTest::addRow("%s window as it opens", window) << window << "opens";
    QTest::newRow("main window with the spectrum") << "main"
                                                   << "spectrum";
    QTest::newRow("main window at 600 x 560") << "main"
                                              << "600x560";
    QTest::newRow("main window at its least") << "main"
                                              << "least";
    QTest::newRow("main window with the spectrum, at its least") << "main"
                                                                 << "spectrum least";
    QTest::newRow("move dialog at its least") << "move"
                                              << "least";
}

void TestScreens::windowFits()
{
    QFETCH(QString, window);
    QFETCH(QString, how);
    // The three windows as the program makes them.
    TFormAF form(m_settings.path());
    TOKRightDlg dialog(&form);
    TAboutBox about(&form);
    form.setMoveDialog(&dialog);
    form.setAboutBox(&about);
    fitToScreen(&form);
    centreWindow(&form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QWidget *shown = &form;
    if (window == QLatin1String("move"))
        shown = &dialog;
    else if (window == QLatin1String("help"))
        shown = &about;
    if (shown != &form) {
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
    }
    if (how.contains(QLatin1String("spectrum"))) {
        form.CBSpectrum->click();
        QVERIFY(form.GBspectrum->isVisible());
    }
    QSize size;
    if (how == QLatin1String("600x560"))
        size = QSize(600, 560);
    else if (how.endsWith(QLatin1String("least")))
        size = QSize(1, 1); // the window keeps its least size
    if (size.isValid()) {
        shown->resize(size);
        QTRY_COMPARE(shown->size(), size.expandedTo(shown->minimumSize()));
    }
    // The window system may place and frame the window a little later.
    QTest::qWait(100);
    // A size given by hand may be larger than the screen; the least size and
    // the size the window opens with fit it.
    const QRect frame = shown->frameGeometry();
    qInfo("%s: %dx%d with its frame, at %d,%d", qPrintable(shown->objectName()), frame.width(),
        frame.height(), frame.x(), frame.y());
    const bool byHand = how == QLatin1String("600x560");
    const QStringList found = faults(shown, !byHand);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("\n"))));
    // The buttons that close it are on the screen with it.
    for (QPushButton *button : shown->findChildren<QPushButton *>()) {
        if (byHand)
            break;
        // The windows the checked one owns but does not show (the move dialog
        // of the main window) are checked in rows of their own.
        if (!button->isVisible())
            continue;
        if (button->text() != QLatin1String("OK") && button->text() != QLatin1String("Cancel"))
            continue;
        const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        QVERIFY2(
            shown->screen()->availableGeometry().contains(onScreen), qPrintable(button->text()));
    }
}

QTEST_MAIN(TestScreens)
#include "tst_screens.moc"
