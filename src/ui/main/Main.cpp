// The main window: its controls, start and end, and the folder choosers.
#include "Main.h"

#include "About.h"
#include "Bass.h"
#include "LevelMeter.h"
#include "MoveRenFile.h"
#include "Panel.h"
#include "Paths.h"
#include "PlacedLayout.h"
#include "PlainTextLabel.h"
#include "Rules.h"
#include "SpectrumImage.h"
#include "Startup.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <functional>

namespace {

// Design values of the window.
constexpr int kClientWidth = 734;
constexpr int kClientHeight = 741;
constexpr int kInitHeight = 97;
constexpr int kInfDesignHeight = 512;
constexpr int kUprHeight = 56;
constexpr int kItemHeight = 16;
// The narrowest the window may be made: the folder fields have given what they
// can (see the settings panel), and Help, kept to the right edge, just clears
// the spectrum check box.
constexpr int kSmallestWidth = 590;
// The tag labels: two columns of design width 356 at 8 and 368 in the tag
// area, which share a narrower area between them.
constexpr int kTagLeft = 8;
constexpr int kTagGap = 4;
constexpr int kTagWidth = 356;
constexpr int kTagRight = 6;

// Colours of the panels, by their roles.
const QColor kSkyBlue(166, 202, 240);
const QColor kMoneyGreen(192, 220, 192);
const QColor kNavy(0, 0, 128);
const QColor kCaptionGreen(0, 128, 0);
// The classic system's caption colours: the file-list panel has the active
// one, the list the inactive one, so the list stands out from its panel. Fixed,
// not taken from the desktop theme, whose highlight colours may be one colour.
const QColor kActiveCaption(10, 36, 106);
const QColor kInactiveCaption(128, 128, 128);

// The file list: every entry is a full path beginning with '/', so a type-ahead
// search would jump on the keypad's '/': typed characters never move the
// selection.
//
// Entering the list with the keyboard leaves it without a current entry when
// none is selected, as list boxes of the original toolkit do: the first arrow
// key, Home or PgUp then selects the first entry instead of skipping over it.
// End and PgDn act on that first key too, as from the first entry: End selects
// the last entry, PgDn the one a page below the first (the item view alone
// would take every key without a current entry to the first one).
//
// A double click anywhere in the list, also on the empty part below the last
// entry, is the list's double-click event (the item view reports only those on
// an entry).
class FileList : public QListWidget
{
public:
    using QListWidget::QListWidget;
    void keyboardSearch(const QString &) override { }
    std::function<void()> onDoubleClick;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        if (currentIndex().isValid() || count() == 0
            || (action != MoveEnd && action != MovePageDown))
            return QListWidget::moveCursor(action, modifiers);
        if (action == MoveEnd)
            return model()->index(count() - 1, 0);
        // A page down from the first entry, made current only for the
        // measure: nobody hears of it, and no entry is current afterwards.
        const QSignalBlocker quiet(selectionModel());
        selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
        const QModelIndex next = QListWidget::moveCursor(action, modifiers);
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return next;
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        QListWidget::mouseDoubleClickEvent(event);
        if (event->button() == Qt::LeftButton && onDoubleClick)
            onDoubleClick();
    }
    void focusInEvent(QFocusEvent *event) override
    {
        const bool hadCurrent = currentIndex().isValid();
        QListWidget::focusInEvent(event);
        if (!hadCurrent && selectedItems().isEmpty())
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    // The entry that becomes current is heard by its file name first (see
    // rules::spokenEntry) when the view announces it. The scan gives every
    // entry its spoken text only while a screen reader listens; this covers
    // a reader started after the scan.
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override
    {
        QListWidgetItem *entry = itemFromIndex(current);
        if (entry && !entry->data(Qt::AccessibleTextRole).isValid()) {
            const QVariant path = entry->data(TFormAF::kPathRole);
            entry->setData(Qt::AccessibleTextRole,
                rules::spokenEntry(
                    path.isValid() ? path.toByteArray() : fsys::pathFromText(entry->text())));
        }
        QListWidget::currentChanged(current, previous);
    }
};

// A time label is heard with its caption ("Текущая позиция 0:05"), not as a
// bare number: its accessible name is the caption and the time it shows, read
// when asked, so that the label's own announcement of a new text carries both.
constexpr char kSpokenCaption[] = "zamveroSpokenCaption";

class CaptionedLabelAccessible : public QAccessibleWidget
{
public:
    explicit CaptionedLabelAccessible(QLabel *label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    { }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        const auto *label = static_cast<const QLabel *>(object());
        const QString caption = label->property(kSpokenCaption).toString();
        const QString time = label->text().trimmed();
        return time.isEmpty() ? caption : caption + u' ' + time;
    }
};

QAccessibleInterface *captionedLabelAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("QLabel") && object->property(kSpokenCaption).isValid())
        return new CaptionedLabelAccessible(static_cast<QLabel *>(object));
    return nullptr;
}

// The label's text with a trailing colon left out: "Папка:" names a field as
// "Папка".
QString withoutColon(const QLabel *label)
{
    QString text = label->text().trimmed();
    if (text.endsWith(u':'))
        text.chop(1);
    return text;
}

// The position bar. The monitor sets it whenever the played second changes;
// on a long file many seconds put the handle on the same pixels (an hour over
// 200 pixels moves it once in 18 seconds), and those values ask for no
// repaint: the bar draws its groove and handle from the handle's place only.
class PositionBar : public QSlider
{
public:
    using QSlider::QSlider;

protected:
    void sliderChange(SliderChange change) override
    {
        if (change == SliderValueChange && m_shownHandle.isValid() && handle() == m_shownHandle)
            return;
        QSlider::sliderChange(change);
    }
    void paintEvent(QPaintEvent *event) override
    {
        m_shownHandle = handle();
        QSlider::paintEvent(event);
    }

private:
    QRect handle() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    }

    QRect m_shownHandle; // where the last paint drew the handle
};

// Rows of the file list are 16 pixels high. An entry too long for the list
// is shortened in the middle (the view's elide mode), so that the start of the
// path and the whole file name, the part that tells files apart, stay in
// sight; its tooltip then shows the full path. The entry's text and the text
// a screen reader hears keep the full path.
class FixedHeightDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(kItemHeight);
        return size;
    }
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip || !index.isValid()
            || index.data(Qt::ToolTipRole).isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        // The style leaves a few pixels of margin beside the text.
        if (option.fontMetrics.horizontalAdvance(text) <= option.rect.width() - 8)
            QToolTip::hideText();
        else
            QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
        return true;
    }
};

void paintPanel(QWidget *panel, const QColor &background, const QColor &text)
{
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, text);
    panel->setPalette(pal);
    panel->setAutoFillBackground(true);
}

void paintButtonText(QPushButton *button, const QColor &text)
{
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, text);
    button->setPalette(pal);
}

QFont tahoma(int points, bool bold = false)
{
    QFont font(QStringLiteral("Tahoma"), points);
    font.setBold(bold);
    return font;
}

} // namespace

TFormAF::TFormAF(const QString &appDir, QWidget *parent)
    : TFormAF(appDir, BASS_GetVersion(), parent)
{ }

TFormAF::TFormAF(const QString &appDir, uint32_t engineVersion, QWidget *parent)
    : QWidget(parent)
    , m_appDir(appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir)
    , m_engineVersion(engineVersion)
{
    setObjectName(QStringLiteral("FormAF"));
    QAccessible::installFactory(captionedLabelAccessible);
    buildWindow();
    FormCreate();
    installKeyPreview();
    if (!m_startupFailed) {
        Timer1->start();
        startSpokenState();
    }
}

TFormAF::~TFormAF()
{
    FormDestroy();
}

void TFormAF::buildWindow()
{
    setWindowTitle(QStringLiteral("Сортировка аудио-файлов"));
    setFont(tahoma(8));
    resize(kClientWidth, kClientHeight);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto named = [](auto *widget, const char *name) {
        widget->setObjectName(QLatin1String(name));
        return widget;
    };

    // --- settings panel
    GBInit = named(new Panel(QStringLiteral("Настройка"), this), "GBInit");
    GBInit->setFixedHeight(kInitHeight);
    paintPanel(GBInit, kSkyBlue, Qt::black);
    GBInit->setFont(tahoma(9));
    Label1 = named(new QLabel(QStringLiteral("Папка:"), GBInit), "Label1");
    EDir = named(new QLineEdit(QStringLiteral("EDir"), GBInit), "EDir");
    BGetDir = named(new QPushButton(QStringLiteral("Выбрать"), GBInit), "BGetDir");
    Button2 = named(new QPushButton(QStringLiteral("Сканировать"), GBInit), "Button2");
    BExit = named(new QPushButton(QStringLiteral("Выход"), GBInit), "BExit");
    CBSubDir = named(new QCheckBox(QStringLiteral("С подкаталогами"), GBInit), "CBSubDir");
    Label4 = named(new QLabel(QStringLiteral("Папка для удаляемых файлов"), GBInit), "Label4");
    EDelDir = named(new QLineEdit(QStringLiteral("EDelDir"), GBInit), "EDelDir");
    BDelDir = named(new QPushButton(QStringLiteral("Выбрать"), GBInit), "BDelDir");
    Label5 = named(new QLabel(QStringLiteral("Куда будем переносить файлы:"), GBInit), "Label5");
    EDirTo = named(new QLineEdit(QStringLiteral("EDirTo"), GBInit), "EDirTo");
    BDirTo = named(new QPushButton(QStringLiteral("Выбрать"), GBInit), "BDirTo");
    CBDirSave
        = named(new QCheckBox(QStringLiteral("Сохр. имена подкаталогов"), GBInit), "CBDirSave");
    CBSpectrum = named(new QCheckBox(QStringLiteral("Вычислять спектр "), GBInit), "CBSpectrum");
    Button1 = named(new QPushButton(QStringLiteral("Help"), GBInit), "Button1");
    for (QPushButton *b : { Button2, BExit, BDelDir })
        paintButtonText(b, kCaptionGreen);
    // Design places in the panel; Exit and Help keep to the right edge.
    auto *initPlaces = new PlacedLayout(GBInit, { kClientWidth, kInitHeight });
    initPlaces->place(Label1, { 8, 19, 44, 17 }, PlacedLayout::TopLeft);
    initPlaces->place(EDir, { 54, 16, 270, 22 }, PlacedLayout::TopLeft);
    initPlaces->place(BGetDir, { 328, 15, 70, 24 }, PlacedLayout::TopLeft);
    initPlaces->place(Button2, { 402, 15, 90, 24 }, PlacedLayout::TopLeft);
    initPlaces->place(BExit, { kClientWidth - 8 - 75, 15, 75, 24 }, PlacedLayout::TopRight);
    initPlaces->place(CBSubDir, { 498, 18, 145, 19 }, PlacedLayout::TopLeft);
    initPlaces->place(Label4, { 8, 45, 204, 17 }, PlacedLayout::TopLeft);
    initPlaces->place(EDelDir, { 214, 42, 110, 22 }, PlacedLayout::TopLeft);
    initPlaces->place(BDelDir, { 328, 41, 70, 24 }, PlacedLayout::TopLeft);
    initPlaces->place(CBSpectrum, { 402, 44, 160, 19 }, PlacedLayout::TopLeft);
    initPlaces->place(Button1, { kClientWidth - 8 - 75, 41, 75, 24 }, PlacedLayout::TopRight);
    initPlaces->place(Label5, { 8, 71, 204, 17 }, PlacedLayout::TopLeft);
    initPlaces->place(EDirTo, { 214, 68, 110, 22 }, PlacedLayout::TopLeft);
    initPlaces->place(BDirTo, { 328, 67, 70, 24 }, PlacedLayout::TopLeft);
    initPlaces->place(CBDirSave, { 402, 70, 220, 19 }, PlacedLayout::TopLeft);
    // Narrower than the design, the folder fields give width and the controls
    // right of them move with them, so that Exit and Help never cover a check
    // box.
    initPlaces->giveWidth(EDir, 120);
    initPlaces->giveWidth(EDelDir, 50);
    initPlaces->giveWidth(EDirTo, 50);
    column->addWidget(GBInit);

    // --- information panel
    GBInf = named(new Panel(QStringLiteral("Информация"), this), "GBInf");
    GBInf->setFixedHeight(kInfDesignHeight);
    paintPanel(GBInf, palette().color(QPalette::Dark), kNavy);
    GBInf->setFont(tahoma(10));
    auto *infColumn = new QVBoxLayout(GBInf);
    infColumn->setContentsMargins(2, 0, 2, 2);
    infColumn->setSpacing(0);
    auto *tagArea = new QWidget(GBInf);
    tagArea->setObjectName(QStringLiteral("tagArea"));
    // The tag labels show texts from the files: never read as markup.
    LTitle = plainTextLabel(tagArea, "LTitle", QStringLiteral("Title"));
    LArtist = plainTextLabel(tagArea, "LArtist", QStringLiteral("Artist"));
    LAlbum = plainTextLabel(tagArea, "LAlbum", QStringLiteral("Album"));
    LYear = plainTextLabel(tagArea, "LYear", QStringLiteral("Year"));
    LComment = plainTextLabel(tagArea, "LComment", QStringLiteral("Comment"));
    LGenre = plainTextLabel(tagArea, "LGenre", QStringLiteral("Genre"));
    placeTagLabels(kClientWidth - 4); // FormResize follows the window
    // The four rows of tags whole; the spectrum below takes the rest.
    tagArea->setFixedHeight(4 * 17);
    infColumn->addWidget(tagArea);

    GBspectrum = named(new Panel(QStringLiteral("Спектр"), GBInf), "GBspectrum");
    // Below the tags the spectrum takes what the panel's height leaves.
    GBspectrum->setMinimumHeight(kSpectrumLeast);
    auto *spectrumRow = new QHBoxLayout(GBspectrum);
    spectrumRow->setContentsMargins(2, 2, 2, 2);
    spectrumRow->setSpacing(0);
    PISpectrum = named(new QFrame(GBspectrum), "PISpectrum");
    auto *imageBox = new QVBoxLayout(PISpectrum);
    imageBox->setContentsMargins(0, 0, 0, 0);
    ISpectrum = named(new SpectrumImage(PISpectrum), "ISpectrum");
    imageBox->addWidget(ISpectrum);
    spectrumRow->addWidget(PISpectrum, 1);
    PISUpr = named(new QFrame(GBspectrum), "PISUpr");
    PISUpr->setFixedWidth(42);
    auto *sliderBox = new QVBoxLayout(PISUpr);
    sliderBox->setContentsMargins(0, 0, 0, 0);
    TBISpectrum = named(new QSlider(Qt::Vertical, PISUpr), "TBISpectrum");
    TBISpectrum->setRange(1, 300);
    TBISpectrum->setValue(10);
    // A vertical track bar of the design grows downwards.
    TBISpectrum->setInvertedAppearance(true);
    TBISpectrum->setInvertedControls(true);
    sliderBox->addWidget(TBISpectrum, 0, Qt::AlignHCenter);
    spectrumRow->addWidget(PISUpr);
    infColumn->addWidget(GBspectrum, 1);
    column->addWidget(GBInf);

    // --- control panel
    GBUprFile = named(new Panel(QStringLiteral("Управление "), this), "GBUprFile");
    GBUprFile->setFixedHeight(kUprHeight);
    paintPanel(GBUprFile, kMoneyGreen, Qt::black);
    BPause = named(new QPushButton(QStringLiteral("Pause"), GBUprFile), "BPause");
    TBVolume = named(new QSlider(Qt::Horizontal, GBUprFile), "TBVolume");
    TBVolume->setRange(0, 20);
    TBVolume->setValue(10);
    PBL = named(new LevelMeter(GBUprFile), "PBL");
    PBR = named(new LevelMeter(GBUprFile), "PBR");
    for (LevelMeter *meter : { PBL, PBR }) {
        meter->setRange(0, 100);
        meter->setValue(0);
    }
    Label2 = named(new QLabel(QStringLiteral("Длит."), GBUprFile), "Label2");
    LTime = named(new QLabel(GBUprFile), "LTime");
    Label3 = named(new QLabel(QStringLiteral("Тек.поз."), GBUprFile), "Label3");
    LTimeTek = named(new QLabel(GBUprFile), "LTimeTek");
    LTime->setFont(tahoma(9, true));
    LTimeTek->setFont(tahoma(9, true));
    TBPos = named(new PositionBar(Qt::Horizontal, GBUprFile), "TBPos");
    TBPos->setRange(0, 10);
    TBPos->setValue(0);
    SpinEditMP = named(new QSpinBox(GBUprFile), "SpinEditMP");
    SpinEditMP->setRange(2, 100);
    SpinEditMP->setValue(10);
    SpinEditMP->setToolTip(QStringLiteral("Масштаб перемещения по клавишам + и -"));
    // Design places in the panel; the spin edit keeps to the right edge, and
    // the position bar stretches between the labels and the spin edit (never
    // narrower than 20 pixels).
    auto *uprPlaces = new PlacedLayout(GBUprFile, { kClientWidth, kUprHeight });
    uprPlaces->place(BPause, { 8, 20, 56, 26 }, PlacedLayout::TopLeft);
    uprPlaces->place(TBVolume, { 68, 22, 96, 22 }, PlacedLayout::TopLeft);
    uprPlaces->place(PBL, { 168, 20, 90, 11 }, PlacedLayout::TopLeft);
    uprPlaces->place(PBR, { 168, 34, 90, 11 }, PlacedLayout::TopLeft);
    uprPlaces->place(Label2, { 264, 24, 34, 17 }, PlacedLayout::TopLeft);
    uprPlaces->place(LTime, { 298, 24, 56, 17 }, PlacedLayout::TopLeft);
    uprPlaces->place(Label3, { 354, 24, 52, 17 }, PlacedLayout::TopLeft);
    uprPlaces->place(LTimeTek, { 406, 24, 56, 17 }, PlacedLayout::TopLeft);
    constexpr int kPosLeft = 466;
    uprPlaces->place(
        TBPos, { kPosLeft, 22, kClientWidth - 8 - 52 - 6 - kPosLeft, 22 }, PlacedLayout::Stretch);
    TBPos->setMinimumWidth(20);
    uprPlaces->place(SpinEditMP, { kClientWidth - 8 - 52, 21, 52, 24 }, PlacedLayout::TopRight);
    column->addWidget(GBUprFile);

    // --- file list
    GBFile = named(
        new Panel(QStringLiteral(
                      "Файлы (клавиши управления  Enter,Esc,Space,Del,Ins,Shift-Ins,+,-,/,*,5)"),
            this),
        "GBFile");
    paintPanel(GBFile, kActiveCaption, Qt::green);
    auto *fileBox = new QVBoxLayout(GBFile);
    fileBox->setContentsMargins(2, 2, 2, 2);
    auto *fileList = new FileList(GBFile);
    fileList->onDoubleClick = [this] { LBFilesDblClick(); };
    LBFiles = named(fileList, "LBFiles");
    LBFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    LBFiles->setUniformItemSizes(true);
    LBFiles->setItemDelegate(new FixedHeightDelegate(LBFiles));
    LBFiles->setTextElideMode(Qt::ElideMiddle);
    LBFiles->setFont(tahoma(10));
    // Two entries at least; a low window gives the rest of its height.
    LBFiles->setMinimumHeight(2 * kItemHeight + 2 * LBFiles->frameWidth());
    {
        QPalette pal = LBFiles->palette();
        pal.setColor(QPalette::Base, kInactiveCaption);
        pal.setColor(QPalette::Text, Qt::cyan);
        LBFiles->setPalette(pal);
    }
    fileBox->addWidget(LBFiles);
    column->addWidget(GBFile, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(5);
    Timer1->setTimerType(Qt::PreciseTimer);

    // Tab order: the settings panel, the spectrum brightness (skipped while
    // hidden), the file list, then the control panel.
    const QList<QWidget *> order { EDir, BGetDir, Button2, BExit, CBSubDir, EDelDir, BDelDir,
        EDirTo, BDirTo, CBDirSave, CBSpectrum, Button1, TBISpectrum, LBFiles, BPause, TBPos,
        TBVolume, SpinEditMP };
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    for (QWidget *w : { static_cast<QWidget *>(Label1), static_cast<QWidget *>(Label4) })
        w->setFocusPolicy(Qt::NoFocus);
    EDir->setFocus();

    connect(BExit, &QPushButton::clicked, this, &TFormAF::BExitClick);
    connect(Button1, &QPushButton::clicked, this, &TFormAF::Button1Click);
    connect(BGetDir, &QPushButton::clicked, this, &TFormAF::BGetDirClick);
    connect(BDelDir, &QPushButton::clicked, this, &TFormAF::BDelDirClick);
    connect(BDirTo, &QPushButton::clicked, this, &TFormAF::BDirToClick);
    connect(Button2, &QPushButton::clicked, this, &TFormAF::Button2Click);
    connect(BPause, &QPushButton::clicked, this, &TFormAF::BPauseClick);
    connect(CBSpectrum, &QCheckBox::clicked, this, &TFormAF::CBSpectrumClick);
    connect(ISpectrum, &SpectrumImage::clicked, this, &TFormAF::ISpectrumClick);
    connect(TBVolume, &QSlider::valueChanged, this, &TFormAF::TBVolumeChange);
    connect(Timer1, &QTimer::timeout, this, &TFormAF::Timer1Timer);
    // A resting monitor (MainMonitor.cpp) ticks again with every change of
    // playback, whatever made it.
    connect(this, &TFormAF::playbackChanged, this, &TFormAF::wakeMonitor);
    // The user's clicks and arrow keys change the selection and show the tag;
    // an index set by the program (ProgramSelects) does not.
    connect(LBFiles, &QListWidget::currentRowChanged, this, [this](int) {
        if (!m_programSelects)
            LBFilesClick();
    });

    // The panels follow the window's width; a long caption (the playing file's
    // path in GBUprFile) is cut at the edge instead of widening the window.
    for (QGroupBox *panel : { GBInit, GBInf, GBUprFile, GBFile })
        panel->setSizePolicy(QSizePolicy::Ignored, panel->sizePolicy().verticalPolicy());
    setMinimumWidth(kSmallestWidth);

    nameForScreenReaders();
}

void TFormAF::nameForScreenReaders()
{
    // A control without a name of its own is otherwise heard by its panel's
    // caption ("Настройка", "Управление "), and the three «Выбрать» buttons
    // alike. Each folder field and its button by the label beside it.
    struct Folder
    {
        QLabel *label;
        QLineEdit *field;
        QPushButton *choose;
    };
    for (const Folder &f : { Folder { Label1, EDir, BGetDir }, Folder { Label4, EDelDir, BDelDir },
             Folder { Label5, EDirTo, BDirTo } }) {
        f.field->setAccessibleName(withoutColon(f.label));
        f.choose->setAccessibleName(
            f.choose->text() + QStringLiteral(": ") + withoutColon(f.label));
    }
    LBFiles->setAccessibleName(QStringLiteral("Файлы"));
    TBPos->setAccessibleName(QStringLiteral("Позиция воспроизведения"));
    TBVolume->setAccessibleName(QStringLiteral("Громкость"));
    PBL->setAccessibleName(QStringLiteral("Уровень, левый канал"));
    PBR->setAccessibleName(QStringLiteral("Уровень, правый канал"));
    SpinEditMP->setAccessibleName(QStringLiteral("Масштаб перемещения"));
    GBspectrum->setAccessibleName(GBspectrum->title());
    TBISpectrum->setAccessibleName(QStringLiteral("Яркость спектра"));
    ISpectrum->setAccessibleName(QStringLiteral("Спектрограмма"));
    // The captions "Длит." and "Тек.поз." in full words, and each time with
    // its caption.
    struct Time
    {
        QLabel *caption;
        QLabel *time;
        QString words;
    };
    for (const Time &t : { Time { Label2, LTime, QStringLiteral("Длительность") },
             Time { Label3, LTimeTek, QStringLiteral("Текущая позиция") } }) {
        t.caption->setAccessibleName(t.words);
        t.time->setProperty(kSpokenCaption, t.words);
    }
}

void TFormAF::placeTagLabels(int areaWidth)
{
    // Each column its design width, or half the area where that is narrower.
    const int width = qBound(0, (areaWidth - kTagLeft - kTagGap - kTagRight) / 2, kTagWidth);
    const int step = 17;
    int row = 0;
    for (QLabel *label : { LTitle, LArtist, LAlbum, LYear })
        label->setGeometry(kTagLeft, step * row++, width, step);
    row = 0;
    for (QLabel *label : { LComment, LGenre })
        label->setGeometry(kTagLeft + width + kTagGap, step * row++, width, step);
}

void TFormAF::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The layout places ISpectrum before the strip rebuilds its picture.
    if (QLayout *l = layout())
        l->activate();
    if (GBInf->layout())
        GBInf->layout()->activate();
    if (GBspectrum->layout())
        GBspectrum->layout()->activate();
    FormResize();
}

void TFormAF::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Closing the main window ends the program, even while the move dialog or
    // the About window is hidden but alive.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

int TFormAF::listIndex() const
{
    const QList<QListWidgetItem *> selected = LBFiles->selectedItems();
    if (selected.isEmpty())
        return -1;
    return LBFiles->row(selected.first());
}

void TFormAF::setListIndex(int index)
{
    const ProgramSelects own(*this);
    if (index < 0 || index >= LBFiles->count()) {
        LBFiles->clearSelection();
        LBFiles->setCurrentRow(-1);
    } else {
        LBFiles->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    }
}

int TFormAF::selectedRow() const
{
    return LBFiles->count() == 0 ? -1 : listIndex();
}

QByteArray TFormAF::entryPath(int row) const
{
    const QListWidgetItem *item = LBFiles->item(row);
    if (!item)
        return QByteArray();
    // An entry added by its text alone (the scan always gives the path)
    // stands for the text's UTF-8 path.
    const QVariant path = item->data(kPathRole);
    return path.isValid() ? path.toByteArray() : fsys::pathFromText(item->text());
}

QByteArray TFormAF::selectedPath() const
{
    return entryPath(listIndex());
}

void TFormAF::FormCreate()
{
    // The settings give the three folders; a missing or broken file is
    // reported here, before anything plays.
    readSettings();
    InfHeight = GBInf->height();
    IsPlaying = false;
    LoopMode = false;
    // The spectrum picture is as wide as the image control once the layout
    // has placed it, and 1024 rows high.
    if (QLayout *l = layout())
        l->activate();
    ISpectrum->rebuildPicture(ISpectrum->width());
    ClearSpectrum();
    // An engine of another interface level would misread the program's
    // calls: the window refuses to start rather than play wrongly.
    if (!startup::versionAccepted(m_engineVersion)) {
        QMessageBox::information(this, QString(),
            QStringLiteral("An incorrect version of BASS.DLL was loaded. Need >=2.3 не "
                           "корректная версия BASS.DLL. Необходима версия не ниже 2.3  "));
        m_startupFailed = true;
        return;
    }
    // The engine starts on the default output; a failure is reported and the
    // window works on without sound: scanning and moving need none.
    if (!BASS_Init(bass::kDefaultDevice, 44100, 0, this, nullptr))
        QMessageBox::information(this, QString(),
            QStringLiteral("Error initializing audio! ошибка "
                           "инициализации аудио!"));
    // The spectrum view follows its check box; the panel gets its height.
    GBspectrum->setVisible(CBSpectrum->isChecked());
    FormResize();
}

void TFormAF::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    Timer1->stop();
    writeSettings();
    StopPlayback();
    BASS_Free();
}

void TFormAF::BExitClick()
{
    close();
}

void TFormAF::Button1Click()
{
    if (m_aboutBox)
        m_aboutBox->exec();
}

QString TFormAF::chooseFolder(const QString &current)
{
    const QString chosen
        = QFileDialog::getExistingDirectory(this, QStringLiteral(" Выбор каталога "), current,
            QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    if (!chosen.isEmpty())
        return chosen;
    // Cancelled: the field's text when it named a folder, otherwise nothing.
    return QFileInfo(current).isDir() ? current : QString();
}

void TFormAF::BGetDirClick()
{
    LBFiles->clear();
    StopPlayback();
    const QString folder = chooseFolder(EDir->text());
    if (!folder.isEmpty())
        EDir->setText(folder);
}

void TFormAF::BDelDirClick()
{
    const QString folder = chooseFolder(EDelDir->text());
    if (!folder.isEmpty())
        EDelDir->setText(folder);
}

void TFormAF::BDirToClick()
{
    const QString folder = chooseFolder(EDirTo->text());
    if (!folder.isEmpty())
        EDirTo->setText(folder);
}
