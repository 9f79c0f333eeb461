#pragma once
// The run-time "Стандартная" page of the configuration window (wizard page 2): a new
// project's formula with its scheme picture, the supply and return pipes with their
// flow transducers, the make-up transducer and the temperature and pressure channels,
// for immersion sensors.
#include "service/config/Conf_Image.h"
#include "service/config/forms/Conf_Controls.h"

#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QObject;
class QTabWidget;
class QWidget;

namespace Conf {

// One pipe: diameter and flow limits, and the serials of its three flow transducers.
// Controls lie in the group box Group ("DipConf1" supply, "DipConf2" return): "PipeD",
// "PipeGmax", "PipeGmin", "Luf1".."Luf3", their labels with "Label" appended.
class TDipConf
{
public:
    TDipConf(QWidget *parent, const QString &caption, int left, int top, const QString &name);
    TDipConf(const TDipConf &) = delete;
    TDipConf &operator=(const TDipConf &) = delete;

    void SetVisible(bool on);
    bool Visible() const;
    // Empties the three values and the three serials.
    void Clear();

    QGroupBox *Group;
    QLineEdit *D, *Gmax, *Gmin;         // "Диаметр", "Gmax", "Gmin"
    QLabel *DLabel, *GmaxLabel, *GminLabel;
    QLabel *LufLabel;                   // "Номера ЛУФ:"
    std::array<std::unique_ptr<TEdits>, 3> Luf;   // "ЛУФ(v1)".."ЛУФ(v3)"
};

// A temperature row t1..t4: transducer, its channel and the sensor type.
class TCanT
{
public:
    TCanT(QWidget *parent, int n, int left, int top);
    TCanT(const TCanT &) = delete;
    TCanT &operator=(const TCanT &) = delete;
    void SetVisible(bool on);
    bool Visible() const;

    std::unique_ptr<TComboBoxs> Luf, Channel, Type;   // "TSource<n>", "TChannel<n>", "TType<n>"
};

// A pressure row P1..P3: transducer, its channel and the sensor range.
class TCanP
{
public:
    TCanP(QWidget *parent, int n, int left, int top);
    TCanP(const TCanP &) = delete;
    TCanP &operator=(const TCanP &) = delete;
    void SetVisible(bool on);
    bool Visible() const;

    std::unique_ptr<TComboBoxs> Luf, Channel, Range;  // "PSource<n>", "PChannel<n>", "PType<n>"
};

// "Каналы температур и давлений" (group box "TPConf").
class TTPConf
{
public:
    explicit TTPConf(QWidget *parent);
    TTPConf(const TTPConf &) = delete;
    TTPConf &operator=(const TTPConf &) = delete;

    QGroupBox *Group;
    std::array<std::unique_ptr<TCanT>, 4> T;
    std::array<std::unique_ptr<TCanP>, 3> P;
};

class TPageConfStand
{
public:
    explicit TPageConfStand(QTabWidget *pages);
    ~TPageConfStand();
    TPageConfStand(const TPageConfStand &) = delete;
    TPageConfStand &operator=(const TPageConfStand &) = delete;

    QWidget *Sheet;                         // "Стандартная" (objectName "ConfStand")
    std::unique_ptr<TComboBoxs> Formula;    // "Формула" ("StdFormulaNo")
    QList<int> FormulaRows;                 // catalogue row of each list position
    QLabel *Picture;                        // the scheme ("SchemeImage"), 535 × 330
    QCheckBox *SingleChannel;               // "Одноканальный РМ"
    std::unique_ptr<TDipConf> Supply;       // "Подающий трубопровод"
    std::unique_ptr<TDipConf> Return;       // "Обратный трубопровод"
    std::unique_ptr<TEdits> MakeUp;         // "Подпитка" ("MakeUp")
    std::unique_ptr<TTPConf> TP;

    bool FormulaChosen = false;
    bool TPShown = false;                   // the T/P block is shown

    // Where the pictures "Images/TSch<n>.wmf" are looked for: the scheme folder (the
    // current directory when the window was made), then the program's own folder,
    // where they are installed.
    QString SchemeDir;
    QString PictureFile;                    // the picture shown; empty: none
    bool PictureMissing = false;            // the missing-picture text is shown

    // Empties the page and fills the formula list for the system kind.
    void Reset();
    void FormulaSelect(int item);
    void ShowScheme(int n);
    void SingleChannelClick();
    // A click into the Gmax or Gmin box of the supply (return) pipe.
    void DiameterChange();
    void ReturnDiameterChange();
    // Shows or hides the second and third ЛУФ boxes of both pipes.
    void ShowProbes(bool three);
    // Fills the T/P block's transducer lists with the serials shown, makes the
    // scheme's default choices and shows the block.
    void ShowTP();
    // Hides the T/P block and clears its flag.
    void HideTP();
    // Parses the page the check reads: the transducer numbers and the pipes' values
    // of what is shown into ConfStand; false (after its message) at the first box
    // that is empty or holds no valid value.
    bool Check();
    // What the page shows, for the new configuration.
    TStdPage Page() const;

private:
    void pipeClick(int pipe);
    // Shows picture n of the scheme folder, or the missing-picture text.
    void loadPicture(int n);
    void clearPicture();
    QString findPicture(int n) const;

    std::unique_ptr<QObject> m_clicks;      // the Gmax and Gmin boxes' clicks
};

} // namespace Conf
