// What a screen reader hears of the playback state. The labels that show the
// state (the control panel's caption, the times) never have the focus, so a
// screen reader does not read their changes: the state is told on the object
// that has the focus instead, once for each change.
#include "Main.h"

#include "Bass.h"
#include "Paths.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QListWidget>
#include <QTimer>

namespace {

// The main window is heard as a frame, named by the part of its caption that
// says what the program is doing: the program's name and the loop marker,
// without the processor figure, which changes all the time.
class MainWindowAccessible : public QAccessibleWidget
{
public:
    explicit MainWindowAccessible(TFormAF *form)
        : QAccessibleWidget(form, QAccessible::Window)
    { }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const TFormAF *>(object())->spokenCaption();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *mainWindowAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("TFormAF"))
        return new MainWindowAccessible(static_cast<TFormAF *>(object));
    return nullptr;
}

} // namespace

QString TFormAF::spokenCaption() const
{
    // The caption the window had before the monitor's first frame, and the
    // monitor's own (which has its own spelling) up to its figure.
    QString caption = windowTitle();
    const qsizetype figure = caption.indexOf(QStringLiteral("  CPU%"));
    if (figure >= 0)
        caption.truncate(figure);
    if (LoopMode)
        caption += QStringLiteral(", Loop");
    return caption;
}

QString TFormAF::spokenState() const
{
    if (m_spokenFile.isEmpty())
        return QString();
    QString state;
    if (!IsPlaying) {
        state = QStringLiteral("остановлено");
    } else {
        switch (BASS_ChannelIsActive(Channel)) {
        case bass::kPlaying:
            state = QStringLiteral("играет");
            break;
        case bass::kPaused:
            state = QStringLiteral("пауза");
            break;
        default:
            state = QStringLiteral("конец файла");
            break;
        }
    }
    QString text = m_spokenFile + QStringLiteral(", ") + state;
    if (LoopMode)
        text += QStringLiteral(", повтор");
    return text;
}

void TFormAF::startSpokenState()
{
    QAccessible::installFactory(mainWindowAccessible);
    // A light watch of its own, apart from the monitor: it looks at the state
    // ten times a second and speaks only when it differs from what was told.
    // It runs while a file is live (which may end by itself) and from each
    // play, pause or stop until that is told; an idle window runs nothing.
    m_stateWatch = new QTimer(this);
    m_stateWatch->setInterval(100);
    connect(m_stateWatch, &QTimer::timeout, this, &TFormAF::tellState);
    connect(this, &TFormAF::playbackChanged, m_stateWatch, [this] {
        if (!m_stateWatch->isActive())
            m_stateWatch->start();
    });
    m_stateWatch->start();
}

void TFormAF::tellState()
{
    // The file the state is about: the one that plays, or played last.
    if (IsPlaying && Channel != m_spokenChannel) {
        m_spokenChannel = Channel;
        m_spokenFile = fsys::displayText(fsys::fileName(m_playingPath));
    }
    const bool loopChanged = LoopMode != m_spokenLoop;
    m_spokenLoop = LoopMode;
    if (loopChanged) {
        QAccessibleEvent named(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
    }
    // Nothing plays and all is told: nothing changes until the next play.
    if (!IsPlaying)
        m_stateWatch->stop();
    const QString state = spokenState();
    if (state == m_spokenText)
        return;
    m_spokenText = state;

    // On the focused entry of the list, as its description; elsewhere (a
    // track bar) on the window. The entry told before forgets it.
    if (m_describedEntry.isValid())
        LBFiles->model()->setData(m_describedEntry, QVariant(), Qt::AccessibleDescriptionRole);
    m_describedEntry = QPersistentModelIndex();
    const QModelIndex current = LBFiles->currentIndex();
    if (QApplication::focusWidget() == LBFiles && current.isValid()) {
        m_describedEntry = current;
        LBFiles->model()->setData(current, state, Qt::AccessibleDescriptionRole);
        QAccessibleEvent told(LBFiles, QAccessible::DescriptionChanged);
        told.setChild(current.row());
        QAccessible::updateAccessibility(&told);
    } else {
        setAccessibleDescription(state);
    }
}
