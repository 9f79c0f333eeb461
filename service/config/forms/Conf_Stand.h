#pragma once
// The run-time "Стандартная" page of the configuration window (wizard page 2), on
// which a new project's formula, pipes and channels are chosen for immersion sensors.
// For now the page is empty: no formula can be chosen, so its check answers
// "Выберите формулу" and the new configuration gets no transducers.
#include "service/config/Conf_Image.h"

class QTabWidget;
class QWidget;

namespace Conf {

class TPageConfStand
{
public:
    explicit TPageConfStand(QTabWidget *pages);
    TPageConfStand(const TPageConfStand &) = delete;
    TPageConfStand &operator=(const TPageConfStand &) = delete;

    QWidget *Sheet;             // "Стандартная" (objectName "ConfStand")
    bool FormulaChosen = false;
    bool TPShown = false;       // the T/P block is shown

    // Empties the page and fills the formula list for the system kind.
    void Reset();
    // Shows or hides the second and third ЛУФ boxes of both pipes.
    void ShowProbes(bool three);
    // What the page shows, for the new configuration.
    TStdPage Page() const;
};

} // namespace Conf
