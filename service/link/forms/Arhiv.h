#pragma once
// Archive window of a QX-7M: the state of its five archives, its clock and current
// values, and the reading of the archives into an archive file (all records, only a
// period, or merged into the older file of the same meter) by the archive read of
// service/link/ArchRead.h, whose progress it shows.
#include "service/link/ArchRead.h"
#include "service/link/forms/ReadPanel.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QDateEdit;
namespace fk {
class DateRefusals;
}
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTreeWidget;

class TForm4 : public QWidget, public TArchReadPanel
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
    // Panel1, Capt, Stage, CurrTime, Repit, Accomplish, BtSkip, BtStop ("Прервать"), StatusBar1
    // and StatusPanels come from TArchReadPanel.
    QProgressBar *ProgressBar1;  // the read's progress, in Panel1

    // ---- routines ----
    bool FillChildForm2();
    bool GetDB();
    bool FillListArh();
    bool FillList();
    bool CurrentVal();
    bool UpdateFormLoad2(const QString &RepeatText);

    // Image of an archive list row: 12 no data, 13 wrapped, 14 not wrapped.
    static int RowImage(const class QTreeWidgetItem *item);
    bool enlargedValues() const { return m_enlarged; }

    // File of the last read, its full name.
    QString archFileName() const { return m_read.fileName(); }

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
    void setReadControls(bool enabled);
    void placeValues(bool enlarged);

    Arhiv::ArchRead m_read{*this};
    bool m_enlarged = false;
    // dates typed into Arch_Beg or Arch_End outside the daily archive's period
    fk::DateRefusals *m_refusals = nullptr;
};

extern TForm4 *Form4;
