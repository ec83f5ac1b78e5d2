#include "About.h"

#include "HelpText.h"
#include "WindowPlacement.h"

#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <qdrawutil.h>

namespace {

constexpr int kClientWidth = 472;
constexpr int kClientHeight = 394;
constexpr int kPanel1Height = 137;
// On a screen lower than the window the help text gives height (it scrolls),
// down to a few of its lines.
constexpr int kLeastHeight = kPanel1Height + 80;

// A panel with two one-pixel bevels: lowered outside, raised inside.
class BevelPanel : public QFrame
{
public:
    explicit BevelPanel(QWidget *parent)
        : QFrame(parent)
    {
        setContentsMargins(2, 2, 2, 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        qDrawShadePanel(&painter, rect(), palette(), true, 1);
        qDrawShadePanel(&painter, rect().adjusted(1, 1, -1, -1), palette(), false, 1);
    }
};

} // namespace

TAboutBox::TAboutBox(QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
            | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About+Help"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    // A fixed frame: no resizing, no minimise or maximise box. Centred over
    // the main window each time it is shown (showEvent).
    setFixedSize(kClientWidth, kClientHeight);
    setSizeGripEnabled(false);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel1 = new BevelPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(kPanel1Height);
    column->addWidget(Panel1);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 8, 169, 123);
    ProgramIcon->setScaledContents(true);
    // Decoded from the JPEG data compiled into the program; without Qt's JPEG
    // plugin the place simply stays empty.
    QImageReader reader(pictureResource(), "jpeg");
    ProgramIcon->setPixmap(QPixmap::fromImage(reader.read()));

    ProductName
        = new QLabel(QStringLiteral("Zamvero - отбраковка и сортировка аудио-файлов"), Panel1);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    ProductName->setGeometry(188, 16, 276, 36);
    ProductName->setWordWrap(true);

    Version = new QLabel(creditLine(), Panel1);
    Version->setObjectName(QStringLiteral("Version"));
    // The credit line is one line: no wrapping, and one line high.
    Version->setTextFormat(Qt::PlainText);
    Version->setWordWrap(false);
    Version->setGeometry(188, 56, 276, Version->sizeHint().height());

    OKButton = new QPushButton(QStringLiteral("OK"), Panel1);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(380, 102, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *memoBox = new QVBoxLayout(Panel2);
    memoBox->setContentsMargins(4, 4, 4, 4);
    column->addWidget(Panel2, 1);

    Memo1 = new QPlainTextEdit(Panel2);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // Read-only, but the text can still be selected and copied.
    Memo1->setReadOnly(true);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setPlainText(helpText());
    memoBox->addWidget(Memo1);

    // Names for screen readers: the picture and the help text say nothing of
    // themselves.
    ProgramIcon->setAccessibleName(QStringLiteral("Картинка программы"));
    Memo1->setAccessibleName(QStringLiteral("Справка"));

    OKButton->setFocus();
}

QString TAboutBox::pictureResource()
{
    return QStringLiteral(":/about/ProgramIcon.jpg");
}

void TAboutBox::showEvent(QShowEvent *event)
{
    // Over the main window, and on the screen even when the main window is
    // partly off it.
    // Fixed at its design size, or smaller where the screen is smaller.
    const QWidget *over = parentWidget() ? parentWidget()->window() : nullptr;
    setFixedSize(QSize(kClientWidth, kClientHeight)
                     .boundedTo(clientRoom(this, over))
                     .expandedTo(QSize(0, kLeastHeight)));
    centreWindow(this, over);
    QDialog::showEvent(event);
}

void TAboutBox::OKButtonClick()
{
    accept();
}
