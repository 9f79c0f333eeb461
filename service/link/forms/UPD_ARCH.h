#pragma once
// Device-archive window "Архивы УПД": the sectors of the data-transfer device, the
// archives of the copy a sector holds, the conversion of that copy into an archive
// file by the archive read (service/link/ArchRead.h), clearing sectors and the
// start date. The device itself is read through service/link/UPD_ARCH_Copy.h.
#include "service/link/ArchRead.h"
#include "service/link/forms/ReadPanel.h"
#include "service/link/UPD_ARCH_Copy.h"

#include <QString>
#include <QWidget>

class QDateEdit;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;
class QAction;

class TForm8 : public QWidget, public TArchReadPanel
{
    Q_OBJECT
public:
    explicit TForm8(QWidget *parent = nullptr);
    ~TForm8() override;

    // The main window's "База данных" for the data-transfer device (ArchBusy set):
    // creates and shows the window unless it exists and reads the sector list. Null
    // when the list failed (the window is gone, ArchBusy cleared).
    static TForm8 *OpenFromMainWindow();

    // ---- controls ----
    QLabel *Label6;            // list title
    QTreeWidget *ListView1;    // sectors, then the archives of a sector
    QMenu *PopupMenu1;         // the sector list's menu
    QAction *N1;               // "Очистка выбранных секторов"
    QLabel *Label1;            // count of sectors or wait text
    QLabel *Label2;            // the count or the spinner
    QPushButton *GetBD_UPD;    // "Чтение БД"
    QPushButton *ClearList;    // "Очистка сектора"
    QPushButton *Beg_Date;     // "Нач.дата"
    QPushButton *BackList;     // "Назад"
    QPushButton *ExitRdb_UPD;  // "Выход"
    QPushButton *Button1;      // "Прервать"
    QFrame *DTWin;             // start date
    QDateEdit *DateTimePicker1;  // the start date
    QPushButton *Button2;      // "Записать дату"
    QPushButton *Button3;      // "Стереть дату "
    // Panel1, Capt, Stage, CurrTime, Repit, Accomplish, BtSkip, BtStop ("Стоп"), StatusBar1
    // and StatusPanels come from TArchReadPanel.
    QProgressBar *ProgressBar2;  // the read's progress, in Panel1

    // ---- routines ----
    bool FillListArh_UPD();
    bool FillList_UPD();
    void ClearBd();
    void BackToList_UPD();
    // Image of a list row (UPD_ARCH::Image).
    static int RowImage(const QTreeWidgetItem *item);
    // The list shows the sectors (else one sector's archives).
    bool showsSectors() const { return m_sectorMode; }
    int selectedSector() const { return m_selected; }
    // File of the last conversion, its full name.
    QString archFileName() const { return m_read.fileName(); }

    // ---- what a read shows (the rest as TArchReadPanel shows it) ----
    void ReadStarted() override;

Q_SIGNALS:
    // The window closed because the sector list could not be read again: the text
    // for the main window's status.
    void listLost(const QString &text);

public Q_SLOTS:
    void ListView1Click();
    void GetBD_UPDClick();
    void ClearListClick();
    void N1Click();
    void Beg_DateClick();
    void Button2Click();
    void Button3Click();
    void BackListClick();
    void Button1Click();
    void BtStopClick();
    void BtSkipClick();
    void ExitRdb_UPDClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void spin();
    void archiveColumns();
    // The clean-up of an archive list that ended early.
    void listEnded(bool cleared);
    void convert();
    void clearSectors();
    // The sector list again; the window closes when it cannot be read.
    bool relist();

    UPD_ARCH::UpdCopy m_copy;
    Arhiv::ArchRead m_read{*this};
    bool m_sectorMode = true;
    int m_selected = -1;
    bool m_spin = false;
};

extern TForm8 *Form8;
