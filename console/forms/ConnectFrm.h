#pragma once
// Connection window of the console: one device's settings (model, address, comment,
// link kind and link parameters) and the state of the console's single link, which
// the window owns (TConnectLink) and hands its settings after every change.
#include "common/LinkKind.h"
#include "console/link/ConnectLink.h"

#include <QDialog>
#include <QString>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QWidget;
class THexEdit;

class TConnectForm : public QDialog
{
    Q_OBJECT
public:
    explicit TConnectForm(QWidget *parent = nullptr);
    ~TConnectForm() override;

    // The link this window shows and edits.
    TConnectLink *Link() const { return m_link.get(); }

    QTabWidget *PageControl1 = nullptr;    // the pages "Прибор" and "Подключение"
    // ---- page "Прибор"
    QComboBox *cbModelExt = nullptr;       // all ModelCount models (extended mode)
    QComboBox *cbModel = nullptr;          // the first ShortModelCount models
    THexEdit *NetAddr = nullptr;           // network address, 8 hex digits
    QCheckBox *cbUseSubNetAddr = nullptr;  // hidden
    QSpinBox *SubNetAddr = nullptr;        // hidden, -1 = none
    QPlainTextEdit *Memo1 = nullptr;       // comment
    QPushButton *SearchBtn = nullptr;
    // ---- page "Подключение"
    QGroupBox *rbTypeOfConnection = nullptr;   // "Тип": ConnectionKind()/SetConnectionKind()
    QStackedWidget *pcConnection = nullptr;    // one page per link kind, no tabs
    QWidget *tsSerial = nullptr;
    QWidget *tsTCP = nullptr;
    QWidget *tsBroker = nullptr;
    QComboBox *ComPort_Number = nullptr;
    QComboBox *cbBaud = nullptr;
    QComboBox *cbParity = nullptr;
    QCheckBox *tbAutoComList = nullptr;
    QCheckBox *cbModem = nullptr;
    QLineEdit *edtTelNum = nullptr;
    QLineEdit *TCPPort_IP = nullptr;
    QSpinBox *TCPPort_Number = nullptr;
    QLineEdit *ZANDORBROKER_IP = nullptr;
    QSpinBox *ZANDORBROKER_Port = nullptr;
    QLineEdit *NODX_ID = nullptr;
    QComboBox *NODX_Port = nullptr;
    QComboBox *NODX_Baud = nullptr;
    QSpinBox *TimeOutEdt = nullptr;            // ms
    QPushButton *btnConnect = nullptr;         // hidden
    QPushButton *btnDisconnect = nullptr;      // hidden
    // ---- window buttons
    QPushButton *StartBtn = nullptr;           // "Сохранить", result Yes
    QPushButton *BitBtn2 = nullptr;            // "Отмена"
    QPushButton *btnShowTerm = nullptr;        // "Терминал"

    // ---- settings of the window
    // Everything the controls hold; setting them goes through the controls (which
    // bring values into their ranges) and on to the link.
    ConnectFrm::TConnectionSettings ConnectionSettings() const;
    void SetConnectionSettings(const ConnectFrm::TConnectionSettings &s);
    common::LinkKind ConnectionKind() const;   // rbTypeOfConnection's item
    void SetConnectionKind(common::LinkKind kind);
    qint32 NetAddrValue() const;
    void SetNetAddrValue(qint32 value);
    int ModelIndex() const;                    // chosen in the list shown
    void SetModelIndex(int index);             // in the list shown
    bool Extended() const;                     // the console's extended mode
    int TimeoutMs() const;                     // TimeOutEdt in whole ms

    // ---- link
    bool Connected() const;
    void ConnectError(const QString &Text);
    void ToLog(const QString &Text);
    void ShowStatus(const QString &Text);

public Q_SLOTS:
    void btnConnectClick();
    void btnDisconnectClick();
    void SearchBtnClick();
    void tbAutoComListClick();
    void cbModelExtChange();
    void rbTypeOfConnectionClick();
    void cbModemClick();
    void cbUseSubNetAddrClick();
    void cbBaudChange();
    void StartBtnClick();
    void BitBtn2Click();
    void btnShowTermClick();
    // Shows the full model list in extended mode, the short one otherwise.
    void ShowModelList(bool extended);

protected:
    void FormCreate();
    void FormShow();
    void showEvent(QShowEvent *e) override;

private:
    void search();
    void buildWindow();
    void syncLink();                // the controls' settings to the link
    void netAddrFound(qint32 value);

    std::unique_ptr<TConnectLink> m_link;
    QButtonGroup *m_kindGroup = nullptr;
    bool m_loading = false;         // controls being set from settings: no syncs
};

extern TConnectForm *ConnectForm;
