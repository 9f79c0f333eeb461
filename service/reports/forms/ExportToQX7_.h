#pragma once
// The export window ("Экспорт в файл *.qx7"): the stored meters, the chosen meter's
// stored range, the period panel and the export of the meter's records to an archive
// file (service/reports/ExportToQX7_File). The main block creates it once and hands it
// to the main window, whose "Экспорт в файл xq7" shows it modally.
#include "service/reports/DM.h"
#include "service/reports/ExportToQX7_File.h"

#include <QDialog>
#include <optional>

class QDateEdit;
class QEventLoop;
class QFrame;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

class TExportToQX7 : public QDialog, public ExportToQX7_::ExportView
{
    Q_OBJECT
public:
    // dm: the data module whose connection the window opens while it is shown.
    explicit TExportToQX7(QWidget *parent = nullptr, TDM_ *dm = nullptr);
    ~TExportToQX7() override;

    QLabel *Label1;            // "Список приборов"
    QListWidget *ListQX;
    QPushButton *Export_;      // "Экспорт "
    QLabel *Label2;            // "Дата начала"
    QLabel *Label3;            // "Дата окончания"
    QDateEdit *DateBeg_, *DateEnd_;
    QFrame *Export_Panel_;
    QLabel *Label4;            // "Выберите период"
    QLabel *Label5;            // "Дата начала"
    QLabel *Label6;            // "Дата окончания"
    QDateEdit *Export_DBeg, *Export_DEnd;
    QPushButton *Button1;      // "Ok"
    QLabel *Label7;            // "Идёт обработка. Ждите..."
    QListWidget *ListTables_;
    QProgressBar *ProgressBar1; // the export's progress

    void FormShow();
    void FormClose();
    void ListQXClick();
    void Export_Click();
    void Button1Click();

    // ExportView
    void ShowWorking(bool shown) override;
    void SetProgress(int value) override;

    // The period panel waits for "Ok" (tests look at it).
    bool Waiting() const { return m_wait != nullptr; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void endWait();

    TDM_ *m_dm;
    bool m_ownDm = false;
    std::optional<ExportToQX7_::TMeterRow> m_meter;
    QEventLoop *m_wait = nullptr;
    bool m_waitEnded = false;
    bool m_writing = false;
};

// The window the main block creates (the last of its windows).
extern TExportToQX7 *ExportToQX7;
