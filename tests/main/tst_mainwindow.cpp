// The main window at start and exit: captions, settings file, focus, resize,
// the folder choosers.
#include "LevelMeter.h"
#include "Main.h"
#include "ModalAnswerer.h"
#include "Program.h"
#include "Startup.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPaintEngine>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Answers what start-up shows and notes it in order: each message box's text
// (the box is then answered with OK) and each showing of the main window
// (which is then closed, so that the program's message loop ends).
class StartupWatcher : public QObject
{
public:
    StartupWatcher() { qApp->installEventFilter(this); }
    ~StartupWatcher() override { qApp->removeEventFilter(this); }
    QStringList seen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (auto *box = qobject_cast<QMessageBox *>(widget)) {
            seen << QStringLiteral("message: ") + box->text();
            QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
        } else if (widget->isWindow() && widget->objectName() == QLatin1String("FormAF")) {
            seen << QStringLiteral("window");
            QTimer::singleShot(0, widget, &QWidget::close);
        }
        return false;
    }
};

// A paint device that keeps the texts drawn on it: what a widget shows of its
// texts, after the style has shortened them to fit.
class TextRecorder : public QPaintDevice
{
public:
    explicit TextRecorder(QSize size)
        : m_size(size)
    { }
    QStringList texts() const { return m_engine.texts; }
    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(m);
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        Engine()
            : QPaintEngine(QPaintEngine::AllFeatures)
        { }
        QStringList texts;
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override { }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { }
        void drawPath(const QPainterPath &) override { }
        void drawTextItem(const QPointF &, const QTextItem &item) override { texts << item.text(); }
        Type type() const override { return QPaintEngine::User; }
    };
    QSize m_size;
    mutable Engine m_engine;
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void captions_data();
    void captions();
    void designState();
    void noSettingsFileTakesProgramFolder();
    void settingsFileFillsFields();
    void unreadableSettingsFileIsReported();
    void exitWritesExactBytes();
    void exitWriteFailureIsReported();
    void versionCheck_data();
    void versionCheck();
    void noSoundServerIsReportedThenWindowOpens();
    void wrongVersionEndsWithoutWindow();
    void commandLine_data();
    void commandLine();
    void focusStartsInEDirAndTabsInOrder();
    void resizeKeepsRightEdgeControls();
    void longCaptionDoesNotWidenWindow();
    void longEntryShowsFileName();
    void levelMetersDrawnAsProgressBars_data();
    void levelMetersDrawnAsProgressBars();
    void firstKeyInListSelectsFirstEntry_data();
    void firstKeyInListSelectsFirstEntry();
    void folderChooserCancelled();
};

void TestMainWindow::captions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("GBInit") << "GBInit"
                            << "Настройка";
    QTest::newRow("Label1") << "Label1"
                            << "Папка:";
    QTest::newRow("BGetDir") << "BGetDir"
                             << "Выбрать";
    QTest::newRow("Button2") << "Button2"
                             << "Сканировать";
    QTest::newRow("BExit") << "BExit"
                           << "Выход";
    QTest::newRow("CBSubDir") << "CBSubDir"
                              << "С подкаталогами";
    QTest::newRow("Label4") << "Label4"
                            << "Папка для удаляемых файлов";
    QTest::newRow("BDelDir") << "BDelDir"
                             << "Выбрать";
    QTest::newRow("Label5") << "Label5"
                            << "Куда будем переносить файлы:";
    QTest::newRow("BDirTo") << "BDirTo"
                            << "Выбрать";
    QTest::newRow("CBDirSave") << "CBDirSave"
                               << "Сохр. имена подкаталогов";
    QTest::newRow("CBSpectrum") << "CBSpectrum"
                                << "Вычислять спектр ";
    QTest::newRow("Button1") << "Button1"
                             << "Help";
    QTest::newRow("GBInf") << "GBInf"
                           << "Информация";
    QTest::newRow("LTitle") << "LTitle"
                            << "Title";
    QTest::newRow("LArtist") << "LArtist"
                             << "Artist";
    QTest::newRow("LAlbum") << "LAlbum"
                            << "Album";
    QTest::newRow("LYear") << "LYear"
                           << "Year";
    QTest::newRow("LComment") << "LComment"
                              << "Comment";
    QTest::newRow("LGenre") << "LGenre"
                            << "Genre";
    QTest::newRow("GBspectrum") << "GBspectrum"
                                << "Спектр";
    QTest::newRow("GBUprFile") << "GBUprFile"
                               << "Управление ";
    QTest::newRow("BPause") << "BPause"
                            << "Pause";
    QTest::newRow("Label2") << "Label2"
                            << "Длит.";
    QTest::newRow("LTime") << "LTime"
                           << "";
    QTest::newRow("Label3") << "Label3"
                            << "Тек.поз.";
    QTest::newRow("LTimeTek") << "LTimeTek"
                              << "";
    QTest::newRow("GBFile") << "GBFile"
                            << "Файлы (клавиши управления  "
                               "Enter,Esc,Space,Del,Ins,Shift-Ins,+,-,/,*,5)";
}

void TestMainWindow::captions()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    TFormAF form(tmp.path());
    QObject *control = form.findChild<QObject *>(name);
    QVERIFY2(control, qPrintable(name));
    QString shown;
    if (auto *box = qobject_cast<QGroupBox *>(control))
        shown = box->title();
    else if (auto *label = qobject_cast<QLabel *>(control))
        shown = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        shown = button->text();
    QCOMPARE(shown, text);
}

void TestMainWindow::designState()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    TFormAF form(tmp.path());
    QCOMPARE(form.windowTitle(), QString("Сортировка аудио-файлов"));
    QVERIFY(!form.CBSubDir->isChecked());
    QVERIFY(!form.CBDirSave->isChecked());
    QVERIFY(!form.CBSpectrum->isChecked());
    QVERIFY(!form.IsPlaying);
    QVERIFY(!form.LoopMode);
    QCOMPARE(form.Channel, 0u);
    QCOMPARE(form.SpecColumn, 0);
    QCOMPARE(form.InfHeight, 512);
    QCOMPARE(form.GBInit->height(), 97);
    QCOMPARE(form.GBUprFile->height(), 56);
    QCOMPARE(form.TBVolume->minimum(), 0);
    QCOMPARE(form.TBVolume->maximum(), 20);
    QCOMPARE(form.TBVolume->value(), 10);
    QCOMPARE(form.TBPos->minimum(), 0);
    QCOMPARE(form.TBPos->maximum(), 10);
    QCOMPARE(form.TBPos->value(), 0);
    QCOMPARE(form.TBISpectrum->minimum(), 1);
    QCOMPARE(form.TBISpectrum->maximum(), 300);
    QCOMPARE(form.TBISpectrum->value(), 10);
    QCOMPARE(form.SpinEditMP->minimum(), 2);
    QCOMPARE(form.SpinEditMP->maximum(), 100);
    QCOMPARE(form.SpinEditMP->value(), 10);
    QCOMPARE(form.SpinEditMP->toolTip(), QString("Масштаб перемещения по клавишам + и -"));
    QCOMPARE(form.Timer1->interval(), 5);
    QCOMPARE(form.Timer1->timerType(), Qt::PreciseTimer);
    QVERIFY(form.Timer1->isActive());
    QCOMPARE(form.LBFiles->count(), 0);
    QCOMPARE(form.listIndex(), -1);
    // The file-list panel in the classic active-caption colour with lime text,
    // the list in the inactive-caption colour with aqua text: two colours, so
    // the list stands out from its panel whatever the desktop theme.
    QCOMPARE(form.GBFile->palette().color(QPalette::Window), QColor(10, 36, 106));
    QCOMPARE(form.GBFile->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    QCOMPARE(form.LBFiles->palette().color(QPalette::Base), QColor(128, 128, 128));
    QCOMPARE(form.LBFiles->palette().color(QPalette::Text), QColor(0, 255, 255));
}

void TestMainWindow::noSettingsFileTakesProgramFolder()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    TFormAF form(tmp.path());
    QCOMPARE(form.EDir->text(), tmp.path());
    QCOMPARE(form.EDelDir->text(), QString("EDelDir"));
    QCOMPARE(form.EDirTo->text(), QString("EDirTo"));
    QCOMPARE(form.settingsPath(), tmp.filePath("ops.txt"));
}

void TestMainWindow::settingsFileFillsFields()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(writeAll(tmp.filePath("ops.txt"), "EDIRTO.text=/lib\nEDir.Text=/in=box\r\nfoo\r\n"));
    TFormAF form(tmp.path());
    QCOMPARE(form.EDir->text(), QString("/in=box"));
    QCOMPARE(form.EDelDir->text(), QString());
    QCOMPARE(form.EDirTo->text(), QString("/lib"));
}

void TestMainWindow::unreadableSettingsFileIsReported()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // A folder in the file's place exists but cannot be read as a file.
    QVERIFY(QDir().mkpath(tmp.filePath("ops.txt")));
    ModalAnswerer answerer;
    TFormAF form(tmp.path());
    QCOMPARE(answerer.texts.size(), 1);
    QVERIFY2(answerer.texts.first().startsWith(tmp.filePath("ops.txt") + ": "),
        qPrintable(answerer.texts.first()));
    // Start-up goes on with the design texts.
    QCOMPARE(form.EDir->text(), QString("EDir"));
    QCOMPARE(form.EDelDir->text(), QString("EDelDir"));
    QCOMPARE(form.EDirTo->text(), QString("EDirTo"));
    QVERIFY(form.Timer1->isActive());
}

void TestMainWindow::exitWritesExactBytes()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    {
        TFormAF form(tmp.path());
        form.EDir->setText("/входящие");
        form.EDelDir->clear();
    }
    QCOMPARE(readAll(tmp.filePath("ops.txt")),
        QByteArray("EDir.Text=/входящие\r\nEDelDir.Text=\r\nEDirTo.Text=EDirTo\r\n"));
    // And the next start reads them back.
    TFormAF again(tmp.path());
    QCOMPARE(again.EDir->text(), QString("/входящие"));
    QCOMPARE(again.EDelDir->text(), QString());
    QCOMPARE(again.EDirTo->text(), QString("EDirTo"));
}

void TestMainWindow::exitWriteFailureIsReported()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    ModalAnswerer answerer;
    {
        TFormAF form(tmp.path());
        // The file's place taken by a folder after start: the write must fail.
        QVERIFY(QDir().mkpath(tmp.filePath("ops.txt")));
    }
    QCOMPARE(answerer.texts.size(), 1);
    QVERIFY2(answerer.texts.first().startsWith(tmp.filePath("ops.txt") + ": "),
        qPrintable(answerer.texts.first()));
}

void TestMainWindow::versionCheck_data()
{
    QTest::addColumn<uint>("word");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("2.3") << 0x02030000u << true;
    QTest::newRow("2.3 with build number") << 0x02030a07u << true;
    QTest::newRow("2.2") << 0x02020000u << false;
    QTest::newRow("2.4 is refused too") << 0x02040000u << false;
    QTest::newRow("nothing") << 0u << false;
}

void TestMainWindow::versionCheck()
{
    QFETCH(uint, word);
    QTEST(startup::versionAccepted(word), "accepted");
}

// Without a sound server the start-up message comes first, then the window
// opens all the same.
void TestMainWindow::noSoundServerIsReportedThenWindowOpens()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // An address that refuses at once: a socket path with nothing there.
    const QByteArray audio = qgetenv("ZAMVERO_AUDIO");
    qunsetenv("ZAMVERO_AUDIO");
    qputenv("PULSE_SERVER", "unix:" + tmp.filePath("no-server").toUtf8());
    const auto restore = qScopeGuard([&] {
        qputenv("ZAMVERO_AUDIO", audio);
        qunsetenv("PULSE_SERVER");
    });

    StartupWatcher watcher;
    QCOMPARE(runProgram(tmp.path()), 0);
    QCOMPARE(watcher.seen,
        QStringList({ QStringLiteral("message: Error initializing audio! ошибка инициализации "
                                     "аудио!"),
            QStringLiteral("window") }));
}

// Another interface level of the audio engine: the message, then the program
// ends without its window ever opening.
void TestMainWindow::wrongVersionEndsWithoutWindow()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    StartupWatcher watcher;
    QCOMPARE(runProgram(tmp.path(), 0x02040000u), 1);
    QCOMPARE(watcher.seen,
        QStringList { QStringLiteral("message: An incorrect version of BASS.DLL was loaded. "
                                     "Need >=2.3 не корректная версия BASS.DLL. Необходима "
                                     "версия не ниже 2.3  ") });
}

// The program itself, started with Qt's own single-dash options: they reach
// Qt and the window opens, while -v and -h still answer on the terminal. A
// broken style sheet given with -stylesheet is the sign that the window is
// being built: Qt complains about it as it styles the first control.
void TestMainWindow::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("answer"); // a pattern for standard output; empty: the window
    QTest::newRow("-stylesheet alone") << QStringList() << QString();
    QTest::newRow("-reverse") << QStringList { "-reverse" } << QString();
    QTest::newRow("-style") << QStringList { "-style", "Fusion" } << QString();
    QTest::newRow("-platform") << QStringList { "-platform", "offscreen" } << QString();
    QTest::newRow("-display") << QStringList { "-display", ":0" } << QString();
    QTest::newRow("-v") << QStringList { "-v" } << "^zamvero \\d+\\.\\d+\\.\\d+\\n$";
    QTest::newRow("--version") << QStringList { "--version" } << "^zamvero \\d+\\.\\d+\\.\\d+\\n$";
    QTest::newRow("-h") << QStringList { "-h" } << "^Usage: .*ZAMVERO_AUDIO=none";
    QTest::newRow("--help") << QStringList { "--help" } << "^Usage: .*ZAMVERO_AUDIO=none";
    QTest::newRow("--help names the path and the media keys")
        << QStringList { "--help" }
        << "^Usage: \\S+ \\[options\\] \\[PATH\\]\\n.*Open with.*Media keys";
}

void TestMainWindow::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, answer);
    const QString binary = qEnvironmentVariable("ZAMVERO_BINARY");
    QVERIFY2(QFileInfo(binary).isExecutable(), qPrintable(binary));
    // From a folder of its own, so that its settings file stays there.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString program = tmp.filePath("zamvero");
    QVERIFY(QFile::copy(binary, program));
    QVERIFY(writeAll(tmp.filePath("broken.qss"), "QWidget { color: }}} {{"));

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ZAMVERO_AUDIO", "none");
    run.setProcessEnvironment(env);
    const QStringList probe { "-stylesheet", tmp.filePath("broken.qss") };
    run.start(program, answer.isEmpty() ? arguments + probe : arguments);
    QVERIFY(run.waitForStarted());
    QByteArray out;
    QByteArray err;
    auto read = [&] {
        out += run.readAllStandardOutput();
        err += run.readAllStandardError();
    };
    const auto end = qScopeGuard([&] {
        if (run.state() != QProcess::NotRunning) {
            run.kill();
            run.waitForFinished();
        }
    });

    if (!answer.isEmpty()) {
        QVERIFY(run.waitForFinished(30000));
        read();
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        QVERIFY2(QRegularExpression(answer, QRegularExpression::DotMatchesEverythingOption)
                     .match(QString::fromUtf8(out))
                     .hasMatch(),
            out.constData());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT((read(), err.contains("Could not parse application stylesheet"))
            || run.state() == QProcess::NotRunning,
        60000);
    read();
    QVERIFY2(run.state() == QProcess::Running, (out + err).constData());
    QCOMPARE(out, QByteArray());
}

void TestMainWindow::focusStartsInEDirAndTabsInOrder()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    TFormAF form(tmp.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form.EDir));

    // Tab runs through the settings panel, the list, then the control panel;
    // the hidden spectrum brightness bar is skipped.
    const QList<QWidget *> expected { form.BGetDir, form.Button2, form.BExit, form.CBSubDir,
        form.EDelDir, form.BDelDir, form.EDirTo, form.BDirTo, form.CBDirSave, form.CBSpectrum,
        form.Button1, form.LBFiles, form.BPause, form.TBPos, form.TBVolume };
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), next->objectName());
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(form.SpinEditMP->isAncestorOf(QApplication::focusWidget())
        || QApplication::focusWidget() == form.SpinEditMP);
}

void TestMainWindow::resizeKeepsRightEdgeControls()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    TFormAF form(tmp.path());
    form.resize(734, 741);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const int exitGap = form.width() - form.BExit->geometry().right();
    const int helpGap = form.width() - form.Button1->geometry().right();
    const int spinGap = form.width() - form.SpinEditMP->geometry().right();
    const int posWidth = form.TBPos->width();
    const int editWidth = form.EDir->width();

    form.resize(934, 741);
    QTRY_COMPARE(form.width(), 934);
    QCOMPARE(form.width() - form.BExit->geometry().right(), exitGap);
    QCOMPARE(form.width() - form.Button1->geometry().right(), helpGap);
    QCOMPARE(form.width() - form.SpinEditMP->geometry().right(), spinGap);
    QCOMPARE(form.TBPos->width(), posWidth + 200);
    QCOMPARE(form.EDir->width(), editWidth);
    for (QWidget *panel : { form.GBInit, form.GBInf, form.GBUprFile, form.GBFile })
        QCOMPARE(panel->width(), 934);
}

// The level meters look exactly like the progress bars of the design: text-less
// bars drawn by the style, in the control panel's colours.
void TestMainWindow::levelMetersDrawnAsProgressBars_data()
{
    QTest::addColumn<int>("value");
    QTest::newRow("silent") << 0;
    QTest::newRow("part") << 37;
    QTest::newRow("full") << 100;
}

void TestMainWindow::levelMetersDrawnAsProgressBars()
{
    QFETCH(int, value);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    TFormAF form(tmp.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *bar = new QProgressBar(form.GBUprFile);
    bar->setRange(0, 100);
    bar->setTextVisible(false);
    // Compared as the panel shows them: the meter covers its rectangle with
    // the panel's own pixels where the bar's rounded corners let them through.
    const auto shown = [&form](const QRect &place) {
        return form.GBUprFile->grab(place).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
    };
    for (LevelMeter *meter : { form.PBL, form.PBR }) {
        bar->setGeometry(meter->geometry());
        meter->setValue(value);
        bar->setValue(value);
        QCOMPARE(meter->value(), value);
        bar->hide();
        const QImage fromMeter = shown(meter->geometry());
        meter->hide();
        bar->show();
        const QImage fromBar = shown(meter->geometry());
        meter->show();
        QCOMPARE(fromMeter, fromBar);
    }
}

void TestMainWindow::longCaptionDoesNotWidenWindow()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    TFormAF form(tmp.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const int width = form.width();
    form.GBUprFile->setTitle("Управление  " + QString(300, QChar('x')));
    QTest::qWait(50);
    QCOMPARE(form.width(), width);
    QCOMPARE(form.GBUprFile->width(), width);
}

// A path too long for the list is shortened in its middle: the start of the
// path and the whole file name show; the entry's text keeps the whole path,
// and its tooltip shows it.
void TestMainWindow::longEntryShowsFileName()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    TFormAF form(tmp.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // 300 characters: the folders fill what the file name leaves.
    const QString name = QStringLiteral("/a05.mp3");
    QString path = QStringLiteral("/music/inbox");
    while (path.size() + name.size() < 300)
        path += QStringLiteral("/folder ") + QString::number(path.size());
    path = path.left(300 - name.size()) + name;
    QCOMPARE(path.size(), 300);
    form.LBFiles->addItem(path);
    form.LBFiles->addItem(QStringLiteral("/music/short.mp3"));

    // The view lays its entries out on its next turn of the event loop.
    QTRY_VERIFY(!form.LBFiles->visualItemRect(form.LBFiles->item(1)).isEmpty());
    QApplication::processEvents();
    QWidget *viewport = form.LBFiles->viewport();
    TextRecorder shown(viewport->size());
    viewport->render(&shown);
    const QStringList texts = shown.texts();
    QVERIFY2(texts.size() >= 2, qPrintable(texts.join(u'|')));
    const QString first = texts.first();
    QVERIFY2(first.size() < path.size(), qPrintable(first));
    QVERIFY2(first.startsWith(QStringLiteral("/music/inbox")), qPrintable(first));
    QVERIFY2(first.endsWith(QStringLiteral("/a05.mp3")), qPrintable(first));
    QVERIFY(texts.contains(QStringLiteral("/music/short.mp3")));
    QCOMPARE(form.LBFiles->item(0)->text(), path);

    // The tooltip over the long entry is its whole path; the short one has none.
    const QRect rect = form.LBFiles->visualItemRect(form.LBFiles->item(0));
    QHelpEvent tip(QEvent::ToolTip, rect.center(), viewport->mapToGlobal(rect.center()));
    QApplication::sendEvent(viewport, &tip);
    QTRY_COMPARE(QToolTip::text(), path);
}

// Entering a list that has no current entry (freshly scanned, nothing
// selected), by Tab or by a click on its empty part: the first key acts as
// from the first entry. The arrows, Home and PgUp select the first entry
// instead of skipping over it; End selects the last one, PgDn the one a page
// below the first.
void TestMainWindow::firstKeyInListSelectsFirstEntry_data()
{
    QTest::addColumn<QString>("entry"); // "Tab" or "click"
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("selects"); // "first", "last" or "page"
    for (const char *entry : { "Tab", "click" }) {
        QTest::addRow("%s, Down", entry) << entry << int(Qt::Key_Down) << "first";
        QTest::addRow("%s, Up", entry) << entry << int(Qt::Key_Up) << "first";
        QTest::addRow("%s, Home", entry) << entry << int(Qt::Key_Home) << "first";
        QTest::addRow("%s, PgUp", entry) << entry << int(Qt::Key_PageUp) << "first";
        QTest::addRow("%s, End", entry) << entry << int(Qt::Key_End) << "last";
        QTest::addRow("%s, PgDn", entry) << entry << int(Qt::Key_PageDown) << "page";
    }
}

void TestMainWindow::firstKeyInListSelectsFirstEntry()
{
    QFETCH(QString, entry);
    QFETCH(int, key);
    QFETCH(QString, selects);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    TFormAF form(tmp.path());
    QStringList paths;
    for (int i = 0; i < 200; ++i)
        paths << QStringLiteral("/%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Where PgDn goes from the first entry, in this list as it is shown.
    form.LBFiles->addItems(paths);
    form.setListIndex(0);
    QTest::keyClick(form.LBFiles, Qt::Key_PageDown);
    const int page = form.listIndex();
    QVERIFY(page > 0 && page < paths.size() - 1);
    // The list as a scan leaves it: filled anew, nothing selected.
    form.LBFiles->clear();
    form.LBFiles->addItems(paths.mid(0, entry == QLatin1String("click") ? 3 : paths.size()));
    form.setListIndex(-1);

    form.Button1->setFocus();
    if (entry == QLatin1String("Tab")) {
        QTest::keyClick(form.Button1, Qt::Key_Tab);
    } else {
        // Below the last of three entries.
        QWidget *view = form.LBFiles->viewport();
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, view->height() - 5));
    }
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form.LBFiles));
    QCOMPARE(form.listIndex(), -1);
    QTest::keyClick(form.LBFiles, Qt::Key(key));
    const int last = form.LBFiles->count() - 1;
    const int expected = selects == QLatin1String("first") ? 0
        : selects == QLatin1String("last")                 ? last
                                                           : qMin(page, last);
    QCOMPARE(form.listIndex(), expected);
    // The list goes on from there.
    QTest::keyClick(form.LBFiles, Qt::Key_Up);
    QCOMPARE(form.listIndex(), qMax(expected - 1, 0));
}

void TestMainWindow::folderChooserCancelled()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    TFormAF form(tmp.path());
    form.EDir->setText(tmp.path());
    form.EDelDir->setText("/no/such/folder");
    form.LBFiles->addItems({ "/a.mp3", "/b.mp3" });
    form.setListIndex(1);

    ModalAnswerer answerer;
    form.BGetDirClick();
    QCOMPARE(answerer.texts, QStringList { " Выбор каталога " });
    QCOMPARE(form.LBFiles->count(), 0);
    QCOMPARE(form.EDir->text(), tmp.path());

    // A cancelled chooser whose field named no folder keeps the field too.
    form.BDelDirClick();
    QCOMPARE(form.EDelDir->text(), QString("/no/such/folder"));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
