#pragma once
// The sheets "Конфигурация ЛУФ" (the calculator's eight flow-transducer slots) and
// "Общие параметры" (the common parameters) of the configuration editor.
#include "service/config/forms/Conf_Controls.h"

#include <array>
#include <functional>
#include <memory>

class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QWidget;

namespace Conf {

class TPageConfLUF
{
public:
    explicit TPageConfLUF(QTabWidget *pages);
    TPageConfLUF(const TPageConfLUF &) = delete;
    TPageConfLUF &operator=(const TPageConfLUF &) = delete;

    QWidget *Sheet;             // "Конфигурация ЛУФ" (objectName "ConfLUF")
    QTreeWidget *LufView;       // "№ пп", "Зав.№ ЛУФ"
    QFrame *LufPanel;
    QLineEdit *LufEdit;
    QPushButton *LufAdd;        // "Добавить"
    QPushButton *LufDelete;     // "Удалить"
    QPushButton *LufClose;      // "Закрыть"
    int SelectedRow = -1;

    // Eight rows, the serial of each slot in use (PictConf).
    void Fill();
    QString RowSerial(int row) const;

    void LufViewClick();
    void LufViewDblClick();
    void LufAddClick();
    void LufDeleteClick();
    void LufCloseClick();
};

class TPageConfComPar
{
public:
    explicit TPageConfComPar(QTabWidget *pages);
    TPageConfComPar(const TPageConfComPar &) = delete;
    TPageConfComPar &operator=(const TPageConfComPar &) = delete;

    QWidget *Sheet;             // "Общие параметры" (objectName "ConfComPar")
    std::unique_ptr<TComboBoxs> UpdSpeed, HourlyOff, EventsOff;
    QGroupBox *Periphery;       // "Периферия:"
    QRadioButton *Periphery0;   // "АТЧВ"
    QRadioButton *Periphery1;   // "LON "
    std::unique_ptr<TComboBoxs> FlowMode;      // "Расход:"
    std::unique_ptr<TComboBoxs> LonProtocol;   // "Протокол:"
    std::unique_ptr<TEdits> Ro;
    QGroupBox *TaGroup;         // "Настройка Ta"
    std::unique_ptr<TComboBoxs> TaSource, TaChannel, TaType;
    std::unique_ptr<TComboBoxs> T3IndicationOff, ImmersionOff;
    std::unique_ptr<TLabels> PrintAdapterLabel;
    std::unique_ptr<TEdits> PrintAdapterText;
    QGroupBox *PolyGroup;       // "Полиномы датчиков давления"
    std::array<std::array<std::unique_ptr<TEdits>, 3>, 4> Poly;   // type 0..3, Pa0..Pa2

    // Shows the model's common parameters (PictConf).
    void ShowConf();
    // The Ta type of the chosen transducer channel.
    void ShowTaType();

    void PeripheryClick(int periphery);
    void TaSourceSelect(int item);
    void TaChannelSelect(int item);

    // The sheet's show event: rebuilds the lists after a change of the transducer list.
    std::function<void()> SheetShow;
};

} // namespace Conf
