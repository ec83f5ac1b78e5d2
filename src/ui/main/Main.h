#pragma once

#include <QByteArray>
#include <QList>
#include <QPersistentModelIndex>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <utility>

class QCheckBox;
class QGroupBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class QKeyEvent;
class LevelMeter;
class SpectrumImage;
class TOKRightDlg;
class TAboutBox;

// The main window: settings panel, information panel with the spectrum strip,
// control panel and file list. Everything runs on the GUI thread.
//
// Its methods are spread over several sources by concern: Main.cpp (layout,
// start and end, folder choosers), MainSettings.cpp, MainScan.cpp,
// MainPlayback.cpp, MainMonitor.cpp, MainKeys.cpp, MainMoves.cpp,
// MainRename.cpp, MainTags.cpp, MainSpectrum.cpp and MainSpoken.cpp (what a
// screen reader is told of playback).
class TFormAF : public QWidget
{
    Q_OBJECT

public:
    // appDir is the folder the settings file belongs to; empty means the
    // executable's folder. Tests pass a temporary folder.
    explicit TFormAF(const QString &appDir = QString(), QWidget *parent = nullptr);
    // As above, with the version word that start-up checks given instead of
    // asked of the audio engine (so that tests see the refusal).
    TFormAF(const QString &appDir, uint32_t engineVersion, QWidget *parent = nullptr);
    ~TFormAF() override;

    // The two other windows of the program, created after this one.
    void setMoveDialog(TOKRightDlg *dialog) { m_moveDialog = dialog; }
    void setAboutBox(TAboutBox *box) { m_aboutBox = box; }

    // True when start-up refused to go on (wrong audio engine version); the
    // program then ends without showing the window.
    bool startupFailed() const { return m_startupFailed; }

    // Where the settings file is written to (and read from, unless the
    // program's folder is read-only and its file is read until then).
    QString settingsPath() const { return m_settingsPath; }

    // The folder the list was last scanned from, as a path (the moves cut the
    // source-relative tail with it, not with the current text of EDir).
    QByteArray scannedDir() const { return m_scannedDir; }

    // --- settings panel GBInit
    QGroupBox *GBInit = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *EDir = nullptr;
    QPushButton *BGetDir = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *BExit = nullptr;
    QCheckBox *CBSubDir = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *EDelDir = nullptr;
    QPushButton *BDelDir = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *EDirTo = nullptr;
    QPushButton *BDirTo = nullptr;
    QCheckBox *CBDirSave = nullptr;
    QCheckBox *CBSpectrum = nullptr;
    QPushButton *Button1 = nullptr;

    // --- information panel GBInf
    QGroupBox *GBInf = nullptr;
    QLabel *LTitle = nullptr;
    QLabel *LArtist = nullptr;
    QLabel *LAlbum = nullptr;
    QLabel *LYear = nullptr;
    QLabel *LComment = nullptr;
    QLabel *LGenre = nullptr;
    QGroupBox *GBspectrum = nullptr;
    QFrame *PISpectrum = nullptr;
    SpectrumImage *ISpectrum = nullptr;
    QFrame *PISUpr = nullptr;
    QSlider *TBISpectrum = nullptr;

    // --- control panel GBUprFile
    QGroupBox *GBUprFile = nullptr;
    QPushButton *BPause = nullptr;
    QSlider *TBVolume = nullptr;
    LevelMeter *PBL = nullptr;
    LevelMeter *PBR = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *LTime = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *LTimeTek = nullptr;
    QSlider *TBPos = nullptr;
    QSpinBox *SpinEditMP = nullptr;

    // --- file list GBFile
    QGroupBox *GBFile = nullptr;
    QListWidget *LBFiles = nullptr;

    QTimer *Timer1 = nullptr;

    // --- main window state
    bool IsPlaying = false;
    bool LoopMode = false;
    uint32_t Channel = 0;
    int32_t SpecColumn = 0;
    float FFTData[4096] = {};
    int InfHeight = 512;
    // The window's design height, and the least heights that a window lower
    // than its design leaves the spectrum group and the file list panel
    // (FormResize).
    static constexpr int kDesignClientHeight = 741;
    static constexpr int kSpectrumLeast = 32;
    static constexpr int kListLeast = 64;
    QString TagTitle;
    QString TagArtist;
    QString TagAlbum;
    QString TagYear;

    // --- start and end (Main.cpp)
    void FormCreate();
    void FormDestroy();

    // --- playback (MainPlayback.cpp)
    void PlaySelected();
    void StopPlayback();
    void TogglePause();
    void SeekForward();
    void SeekBackward();

    // --- moves (MainMoves.cpp, MainRename.cpp)
    void MoveToDeleted();
    void MoveToLibrary();
    // How a move with rename ended, and the key whose press closed its
    // dialog: together they decide whether that key has a command left to
    // run in this window (MainKeys.cpp).
    struct RenameEnd
    {
        enum How {
            Moved, // the file is moved, and no message was shown
            Cancelled, // the dialog closed without an accepted name
            Refused, // a message box said why (target taken, move refused)
            Stopped, // stopped without a word (no entry, no library root)
        };
        How how = Stopped;
        int closingKey = 0; // Enter or Escape that closed the dialog, 0 none
    };
    RenameEnd MoveWithRename();
    // The cleaning of a new file name, on its bytes (movename::sanitizedFileName).
    static QByteArray SanitizeFileName(const QByteArray &s);
    void AfterMoveReselect(int index);
    // False when it had to show the move error for the companion.
    bool CompanionMove(const QByteArray &source, const QByteArray &target);
    // Whether the companion of source, if it has one, can be moved beside
    // target: a move whose companion would stay behind is refused as a whole.
    bool CompanionCanFollow(const QByteArray &source, const QByteArray &target) const;
    // The entry's path below the scanned folder, beginning with a separator.
    QByteArray SourceRelativeTail(const QByteArray &entry) const;

    // --- tags (MainTags.cpp)
    void ShowTagsV2();
    void ShowTagsV1();

    // --- spectrum (MainSpectrum.cpp)
    void ClearSpectrum();
    void DrawSpectrumColumn();

    // --- the monitor (MainMonitor.cpp)
    // Brings Timer1 to the pace that playback now needs: a resting monitor
    // ticks again. Every change of playback the window makes calls it; code
    // that sets IsPlaying or LoopMode itself calls it after.
    void wakeMonitor();

    // --- keys (MainKeys.cpp)
    // Key-up handler: vk is the Windows virtual-key code, shift the Shift
    // state at the release.
    void FormKeyUp(int vk, bool shift);

    // The file list's item index: its selected row, -1 when none. Setting it
    // from the program does not run LBFilesClick; the user's clicks and arrow
    // keys do.
    int listIndex() const;
    void setListIndex(int index);
    // The row of the selected file, -1 when the list is empty or nothing is
    // selected: the operations on the selected file then find nothing to do.
    int selectedRow() const;
    // Every entry of the file list holds its file's path exactly as the
    // system gave it (the item's text shows it, see fsys::displayText): every
    // file operation on an entry uses these bytes.
    static constexpr int kPathRole = Qt::UserRole;
    // The path a folder field (EDir, EDelDir, EDirTo) names: the path it was
    // filled with while its text is unchanged, else its text's UTF-8 bytes
    // (fsys::pathForText). setFolderPath shows a path in a field.
    static QByteArray folderPath(const QLineEdit *field);
    static void setFolderPath(QLineEdit *field, const QByteArray &path);
    // The full path of entry row, empty when there is no such entry.
    QByteArray entryPath(int row) const;
    // The selected entry's full path, empty when none.
    QByteArray selectedPath() const;

    // What a screen reader hears (MainSpoken.cpp): the window's name, the
    // part of its caption that says what the program does; and the state of
    // playback, "a05.mp3, играет" ("пауза", "остановлено", "конец файла",
    // with ", повтор" in loop mode), empty before anything played. Told on
    // the focused list entry as its description, or on the window, once for
    // each change.
    QString spokenCaption() const;
    QString spokenState() const;

    // --- the path given on the command line (MainOpen.cpp)
    // A folder becomes the source folder and is scanned, as choosing it and
    // then scanning would; a file makes its folder the source, scans it and
    // selects the file's entry. Taken byte for byte.
    void openPath(const QByteArray &path);

signals:
    // Playback started, stopped, paused or resumed, a new file or the one
    // that plays (MainPlayback.cpp): the desktop's player panel follows it.
    void playbackChanged();

public slots:
    void BExitClick();
    void Button1Click();
    void BGetDirClick();
    void BDelDirClick();
    void BDirToClick();
    void Button2Click();
    void BPauseClick();
    void LBFilesClick();
    void LBFilesDblClick();
    void TBVolumeChange();
    void Timer1Timer();
    void FormResize();
    void CBSpectrumClick();
    void ISpectrumClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // While one lives, changes of the list's selection are the program's own
    // (emptying, filling, removing a row, setting the index), not a click:
    // LBFilesClick does not run. Nests; the earlier state comes back at the end.
    class ProgramSelects
    {
    public:
        explicit ProgramSelects(TFormAF &form)
            : m_flag(form.m_programSelects)
            , m_before(std::exchange(m_flag, true))
        { }
        ~ProgramSelects() { m_flag = m_before; }
        ProgramSelects(const ProgramSelects &) = delete;
        ProgramSelects &operator=(const ProgramSelects &) = delete;

    private:
        bool &m_flag;
        bool m_before;
    };

    void buildWindow();
    void startSpokenState();
    void tellState();
    // The tag labels in two columns across the tag area's width.
    void placeTagLabels(int areaWidth);
    // What a screen reader hears of the controls whose text or neighbours do
    // not say what they are.
    void nameForScreenReaders();
    // Key preview: sees every key release inside this window (MainKeys.cpp).
    void installKeyPreview();
    // Shift+Ins: the move with rename, then the command of the key that
    // closed its dialog (MainKeys.cpp).
    void moveWithRenameByKey();
    void readSettings();
    void writeSettings();
    QString chooseFolder(const QString &current);
    // Window caption written by the monitor only when its text changes.
    void setCaptionIfChanged(const QString &caption);
    // "Ошибка переноса файла!(Error) " with the path, in a message box.
    void ShowMoveError(const QByteArray &path);
    // A file's companion is the file's whole name with this appended
    // (a.mp3.seg for a.mp3), beside it.
    static constexpr char kCompanionSuffix[] = ".seg";

    TOKRightDlg *m_moveDialog = nullptr;
    // The keys whose press this window saw and whose release it has not yet
    // acted on (MainKeys.cpp).
    QList<quint32> m_keysDown;
    TAboutBox *m_aboutBox = nullptr;
    QString m_appDir;
    QString m_settingsPath;
    // Why the settings file could not be read at start; empty when it was
    // read or was not there. Such a file is not written over at exit.
    QString m_settingsUnread;
    QByteArray m_scannedDir;
    uint32_t m_engineVersion = 0;
    bool m_startupFailed = false;
    bool m_destroyed = false;
    bool m_programSelects = false; // see ProgramSelects
    int m_lastPositionSeconds = -1; // last value shown in LTimeTek, -1 none
    int64_t m_captionCpuHundredths = -1; // CPU figure in the caption, -1 none
    bool m_captionLoop = false; // the caption carries " Loop "
    int64_t m_shownAtNs = 0; // when the monitor last drew meters and caption, 0 never
    // The monitor's timer is off because nothing it shows can change until
    // playback does (MainMonitor.cpp), not because a tick is running.
    bool m_monitorResting = false;
    // The spoken state (MainSpoken.cpp): the watch, the file it is about, and
    // what was told last.
    QTimer *m_stateWatch = nullptr;
    QByteArray m_playingPath; // the path PlaySelected last started
    uint32_t m_spokenChannel = 0;
    QString m_spokenFile;
    QString m_spokenText;
    bool m_spokenLoop = false;
    QPersistentModelIndex m_describedEntry;
};
