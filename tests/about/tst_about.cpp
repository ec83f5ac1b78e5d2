// The About and help window: its frame and controls, the compiled-in JPEG
// picture and the help text.
#include "About.h"
#include "HelpText.h"

#include <QApplication>
#include <QClipboard>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

// The help text tests need no window; the others build their own TAboutBox on the stack, so no
// state passes from one test to the next.
class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    void helpTextHead_data();
    void helpTextHead();
    void helpTextShape();
    void pictureIsAColourJpeg();
    void windowFrameAndControls();
    void memoIsReadOnlyButSelectable();
    void closesByButtonAndEnter();
    void centredOverTheMainWindow();
    void reopensWithTheSameScroll();
};

void TestAbout::helpTextHead_data()
{
    // QFETCH finds the columns by these names and types, so helpTextHead() must use the same ones.
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("text");
    // The key list, byte for byte (UTF-8).
    const char *const head[] = {
        " Клавиши управления:",
        "",
        "  Enter-проигрывание файла,",
        "  Esc - отменить проигрывание,",
        "  Space- пауза,",
        "  Del- \"удалить\", перенести файл в папку для удаленных файлов,",
        "  Ins, перенести файл в корневую папку ,",
        "  Shift-Ins -перенести файл в любую из  папок находящуюся внутри ",
        "                  корневой папки. Есть возможность изменить имя файла,",
        "                  взяв его из тэгов,",
        " +   -при прослушивании вызывает перемотку вперед,",
        "  -    -при прослушивании вызывает перемотку назад,",
        "  /    - уменьшает громкость,",
        " *    - увеличивает громкость,",
        " 5    - автоматическое проигрывание аудио-файлов из списка с зацикливанием списка.",
        "",
        "  Подробнее:",
    };
    int n = 1;
    for (const char *text : head) {
        // Rows are numbered from 1, so a failure names the line as a reader counts it.
        QTest::addRow("line %d", n) << n << QByteArray(text);
        ++n;
    }
}

void TestAbout::helpTextHead()
{
    QFETCH(int, line);
    QFETCH(QByteArray, text);
    const QStringList lines = helpTextLines();
    // QVERIFY leaves the function on failure, which keeps the index below in range when the text
    // is too short.
    QVERIFY(lines.size() >= line);
    QCOMPARE(lines[line - 1].toUtf8(), text);
}

void TestAbout::helpTextShape()
{
    const QStringList lines = helpTextLines();
    QCOMPARE(lines.size(), 99);
    // Both continuation lines of the Shift-Ins entry start their text after 18 blanks. The index
    // counts UTF-16 units, not UTF-8 bytes, so Cyrillic letters count once.
    QCOMPARE(lines[8].indexOf(QStringLiteral("корневой")), 18);
    QCOMPARE(lines[9].indexOf(QStringLiteral("взяв")), 18);
    for (int i = 0; i < lines.size(); ++i) {
        QVERIFY2(lines[i].size() <= 87,
            qPrintable(
                QStringLiteral("line %1 has %2 characters").arg(i + 1).arg(lines[i].size())));
        QVERIFY2(!lines[i].contains(QLatin1Char('\n')) && !lines[i].contains(QLatin1Char('\r')),
            qPrintable(QStringLiteral("line %1 holds a line break").arg(i + 1)));
    }
    // Paragraphs of the guide are separated by one or three empty lines.
    int run = 0;
    // Index 17 is the first line after the 17 lines of the key list, which helpTextHead() compares
    // one by one.
    for (int i = 17; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) {
            ++run;
            continue;
        }
        // run is 0 between two neighbouring lines of text. A run is judged when the next line of
        // text ends it; the credit line, checked below not to be empty, ends the last one.
        QVERIFY2(run == 0 || run == 1 || run == 3,
            qPrintable(QStringLiteral("%1 empty lines before line %2").arg(run).arg(i + 1)));
        run = 0;
    }
    // It ends with an empty line and the credit line.
    QCOMPARE(lines[97], QString());
    QCOMPARE(lines[98], creditLine());
    QVERIFY(!creditLine().isEmpty());
    // The memo holds exactly these lines.
    QCOMPARE(helpText().split(QLatin1Char('\n')), lines);
    // The key list appears once more in the guide, unindented.
    QVERIFY(lines.mid(17).contains(QStringLiteral("Ins - перенести файл в корневую папку ,")));
    QVERIFY(lines.mid(17).contains(QStringLiteral("Esc - отменить проигрывание,")));
}

void TestAbout::pictureIsAColourJpeg()
{
    QImageReader reader(TAboutBox::pictureResource());
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(204, 154));
    QVERIFY(!image.isGrayscale());

    TAboutBox box;
    // The label keeps the picture at its full 204 x 154; scaling to the label's own 169 x 123
    // happens when it is painted.
    const QPixmap shown = box.ProgramIcon->pixmap();
    QCOMPARE(shown.size(), QSize(204, 154));
}

void TestAbout::windowFrameAndControls()
{
    TAboutBox box;
    QCOMPARE(box.windowTitle(), QStringLiteral("About+Help"));
    QCOMPARE(box.size(), QSize(472, 394));
    // Minimum and maximum equal to the size mean that the user cannot resize the window.
    QCOMPARE(box.minimumSize(), QSize(472, 394));
    QCOMPARE(box.maximumSize(), QSize(472, 394));
    QVERIFY(!(box.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(box.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(box.windowFlags() & Qt::WindowCloseButtonHint);
    // family() returns the name that was asked for, not the font found for it, so this holds on a
    // machine without that font.
    QCOMPARE(box.font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(box.font().pointSize(), 8);

    box.show();
    // Geometry is read after the window is exposed, when pending layout work has been done.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.Panel1->geometry(), QRect(0, 0, 472, 137));
    QCOMPARE(box.Panel2->geometry(), QRect(0, 137, 472, 394 - 137));
    QCOMPARE(box.ProgramIcon->geometry(), QRect(8, 8, 169, 123));
    QVERIFY(box.ProgramIcon->hasScaledContents());
    QCOMPARE(
        box.ProductName->text(), QStringLiteral("Zamvero - отбраковка и сортировка аудио-файлов"));
    // The picture starts at x 8 and is 169 wide, so it covers 8 to 176 and the text may start at
    // 177.
    QVERIFY(box.ProductName->x() >= 169 + 8);
    QCOMPARE(box.Version->text(), creditLine());
    QVERIFY(box.Version->y() > box.ProductName->y());
    // The credit line is one line: whole, and no taller than one line of text.
    const QFontMetrics credit = box.Version->fontMetrics();
    QVERIFY(!box.Version->wordWrap());
    // Without word wrap a text wider than the label would be cut off, so its measured width must
    // fit; the message gives that width.
    QVERIFY2(credit.horizontalAdvance(box.Version->text()) <= box.Version->contentsRect().width(),
        qPrintable(QString::number(credit.horizontalAdvance(box.Version->text()))));
    QVERIFY(box.Version->height() >= credit.height());
    QVERIFY(box.Version->height() < 2 * credit.lineSpacing());
    QCOMPARE(box.OKButton->text(), QStringLiteral("OK"));
    QVERIFY(box.OKButton->isDefault());
    QVERIFY(box.Memo1->isVisible());
    // A widget's geometry is relative to its parent. Adding Panel2's position brings the memo into
    // the window's coordinates: a memo at y 0 in the panel lies at y 137 in the window.
    QVERIFY(box.Panel2->geometry().contains(box.Memo1->geometry().translated(box.Panel2->pos())));
    QCOMPARE(box.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(box.Memo1->toPlainText(), helpText());
    box.close();
}

void TestAbout::memoIsReadOnlyButSelectable()
{
    TAboutBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(box.Memo1->isReadOnly());
    box.Memo1->setFocus();
    // Typing, Delete and Backspace are the ways a key could change the text; the comparison after
    // them covers the three at once.
    QTest::keyClicks(box.Memo1, QStringLiteral("xyz"));
    QTest::keyClick(box.Memo1, Qt::Key_Delete);
    QTest::keyClick(box.Memo1, Qt::Key_Backspace);
    QCOMPARE(box.Memo1->toPlainText(), helpText());

    // Select all and copy.
    QApplication::clipboard()->clear();
    // The clipboard was emptied first, so the text found in it below must come from this copy.
    QTest::keyClick(box.Memo1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box.Memo1, Qt::Key_C, Qt::ControlModifier);
    // selectedText() has U+2029 where the text has a line break, so the two strings differ but
    // their lengths agree. The clipboard gets ordinary line breaks and is compared as text.
    QCOMPARE(box.Memo1->textCursor().selectedText().size(), helpText().size());
    QCOMPARE(QApplication::clipboard()->text(), helpText());
}

void TestAbout::closesByButtonAndEnter()
{
    TAboutBox box;
    int result = -1;
    // exec() blocks until the dialog closes, so the click is queued beforehand and delivered by
    // the dialog's own event loop.
    QTimer::singleShot(0, &box, [&] { QTest::mouseClick(box.OKButton, Qt::LeftButton); });
    result = box.exec();
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(box.isHidden());

    // Enter closes it through the default button, even from the memo.
    QTimer::singleShot(0, &box, [&] {
        // With the focus in the memo, the key reaches the memo first; it must pass it on to the
        // dialog, or exec() would not return.
        box.Memo1->setFocus();
        QTest::keyClick(box.Memo1, Qt::Key_Return);
    });
    result = box.exec();
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(box.isHidden());
}

void TestAbout::centredOverTheMainWindow()
{
    QWidget mainWindow;
    mainWindow.setGeometry(120, 90, 734, 741);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    TAboutBox box(&mainWindow);
    // The same box is shown twice, so a position worked out only at construction or at the first
    // showing fails in the second round.
    for (int round = 0; round < 2; ++round) {
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // Frame geometry includes the title bar and borders, so whole windows are compared, not
        // their client areas.
        const QPoint offset = box.frameGeometry().center() - mainWindow.frameGeometry().center();
        // The allowance is the sum of both distances: an offset of 2, -2 gives 4 and passes, 3, 2
        // gives 5 and fails. Halving odd sizes can cost a pixel.
        QVERIFY2(offset.manhattanLength() <= 4,
            qPrintable(QStringLiteral("off by %1, %2").arg(offset.x()).arg(offset.y())));
        box.close();
        // The main window moves; the next showing follows it.
        mainWindow.move(60, 40);
    }
}

void TestAbout::reopensWithTheSameScroll()
{
    TAboutBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QScrollBar *bar = box.Memo1->verticalScrollBar();
    QVERIFY(bar->maximum() > 0); // 99 lines never fit
    // Halfway down, a reset to the top or a jump to the end would both show up as a different
    // value.
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    box.close();
    // Closing only hides this box, as it lives on the stack; showing it again must neither refill
    // the memo nor move its scroll bar.
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(bar->value(), scrolled);
    QCOMPARE(box.Memo1->toPlainText(), helpText());
}

// This main creates a QApplication, which the widgets and the clipboard need; a GUI-less one would
// not do.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
