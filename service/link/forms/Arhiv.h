#pragma once
// Archive window of a QX-7M: the state of its five archives, its clock and current
// values, and the reading of the archives into an archive file (all records, only a
// period, or merged into the older file of the same meter).
#include "service/link/ArchFile.h"

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <functional>

class QCheckBox;
class QDateEdit;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTreeWidget;

namespace Arhiv {

// One row of the archive state table (also filled by the device-archive window).
struct ArchStateRow
{
    quint16 flags = 0;   // 0x20 the archive holds data, 0x80 it has wrapped
    quint16 oldest = 0;
    quint16 newest = 0;
    quint16 count = 0;
    quint16 work = 0;    // index being read
};
inline constexpr quint16 FlagData = 0x20;
inline constexpr quint16 FlagWrapped = 0x80;
extern ArchStateRow ArchState[ArchFile::ArchiveCount];

// "Часовой", "Суточный", "Месячный", "Годовой", "Событий".
extern const QString ArchNames[ArchFile::ArchiveCount];

// Header of the file being written; the identification puts in the model text,
// model character, meter number and firmware version (SetHeaderIdent), the reads
// fill the rest.
extern ArchFile::Header ArchHeader;
// Presets ArchHeader for an identified QX-7M or ЭВК: "QX-7M", the identify answer's
// model character, the meter's address and its six version characters.
void SetHeaderIdent(const quint8 addr[4], quint8 modelChar, const QByteArray &version);

// "Повторов: " with the frames sent again since the counters were cleared and their
// share of all frames sent (0% while none was sent).
QString RepeatText();

// Time the last read (from "Считать в файл") spent in meter commands: sending,
// waiting for and taking the answers.
extern qint64 LinkNanos;

// Oldest index of a listed archive from the state answer's newest and top indexes.
quint16 OldestIndex(int archive, bool wrapped, quint16 newest, quint16 top);

// Current-value names, rows 0..20 of the value table.
QStringList CurrentValueNames();

// The state table, the header and the time counter as at start-up (tests).
void Reset();

} // namespace Arhiv

class TForm4 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm4(QWidget *parent = nullptr);
    ~TForm4() override;

    // Opens the archive window for the identified QX-7M (the main window's "База
    // данных" after it has set ArchBusy): creates the window captioned "Архив ВУ " +
    // adrText unless it exists, shows it and reads its list. On failure the window is
    // gone and "Сбой по связи!" (or "Загрузка архива прервана") is shown; false.
    static bool OpenFromMainWindow(const QString &adrText);

    // ---- controls ----
    QLabel *Label2;            // calculator clock
    QTreeWidget *ListView1;    // archive list
    QTreeWidget *ListView2;    // current values
    QPushButton *BDToFile;     // "Считать в файл"
    QPushButton *BExit;        // "Выход"
    QCheckBox *Read_Diap;      // "Задать диапазон считывания:"
    QFrame *Diap_Panel;
    QLabel *Label3;            // "Начальная дата"
    QDateEdit *Arch_Beg;
    QLabel *Label4;            // "Конечная дата"
    QDateEdit *Arch_End;
    QFrame *Panel1;            // progress panel
    QLabel *Capt;
    QLabel *Stage;
    QLabel *CurrTime;
    QLabel *Repit;
    QLabel *Accomplish;
    QProgressBar *ProgressBar1;
    QPushButton *BtSkip;       // "Пропустить"
    QPushButton *BtStop;       // "Прервать"
    QStatusBar *StatusBar1;
    QLabel *StatusPanels[2];

    // ---- routines ----
    bool FillChildForm2();
    bool GetDB();
    bool FillListArh();
    bool FillList();
    bool CurrentVal();
    // Chooses the file of a whole read ("<six digits>.qx7" in the current directory)
    // and asks about an existing one; false when the read does not take place.
    bool FileUse();
    bool CreateDiapArchFile();
    bool Fill_Head_Mass();
    bool Fill_Head_Mass_Diap();
    bool Fill_Body_Mass();
    bool Fill_Body_Mass_Diap();
    void FindPrevEnd(int a);
    qint64 MoveRecords(int a);
    void UpdateFormLoad(double Value, const QString &TimeText, const QString &StageText,
                        const QString &RepeatText);
    bool UpdateFormLoad2(const QString &RepeatText);
    void TimeTextStatus(const QString &Text, int Seconds, int Panel);
    QString PanelText(int Panel) const;

    // Image of an archive list row: 12 no data, 13 wrapped, 14 not wrapped.
    static int RowImage(const class QTreeWidgetItem *item);
    bool enlargedValues() const { return m_enlarged; }

    // File of the last read, its full name.
    QString archFileName() const { return m_fileName; }

public Q_SLOTS:
    void GetBdClick();
    void BtStopClick();
    void BtSkipClick();
    void BExitClick();
    void Read_DiapClick();
    void ListView2DblClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool readHead(bool withConfig);
    bool readBody(bool range);
    // Reads up to `steps` records of archive a from index `start` towards the oldest,
    // ending before index stopAt; in merge mode the older file's area follows.
    // Returns the entries written.
    qint64 walkRecords(int a, int start, int steps, int stopAt, bool merge);
    qint64 walkRange(int a);
    qint64 walkEvents(int count);
    // Runs one meter command; a failure marks the link as failed.
    bool request(const std::function<bool()> &command);
    bool writeOut(const void *data, qint64 len);
    void showProgress(bool always, int percent, const quint8 *dateTime, int a, int left);
    void appendOlderRest();
    void endRead();
    void setProgress(double v);
    void setReadControls(bool enabled);
    void placeValues(bool enlarged);
    void FormClose();

    ArchFile::Writer m_out;
    ArchFile::OlderFile m_older;
    QString m_fileName;
    bool m_merge = false;
    bool m_linkFailed = false;
    bool m_headDone = false;
    bool m_busy = false;
    bool m_closeAfterRead = false;
    bool m_enlarged = false;
    QDate m_rangeBeg;          // period of a range read, taken when it starts
    QDate m_rangeEnd;
    double m_progress = 0;
    QElapsedTimer m_shown;     // when the progress texts last changed
    int m_current = -1;        // archive being read
    bool m_done[ArchFile::ArchiveCount] = {};
};

extern TForm4 *Form4;
