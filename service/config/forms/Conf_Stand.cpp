#include "service/config/forms/Conf_Stand.h"

#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "service/config/forms/Conf.h"

#include <QTabWidget>
#include <QWidget>

namespace Conf {

TPageConfStand::TPageConfStand(QTabWidget *pages)
{
    Sheet = fk::make<QWidget>(nullptr, "ConfStand");
    pages->addTab(Sheet, QStringLiteral("Стандартная"));
}

void TPageConfStand::Reset()
{
    FormulaChosen = false;
    TPShown = false;
}

void TPageConfStand::ShowProbes(bool)
{
}

TStdPage TPageConfStand::Page() const
{
    return TStdPage();
}

} // namespace Conf

bool TConfig::CheckConf()
{
    if (!PageConfStand->FormulaChosen) {
        dlg::ShowMessage(QStringLiteral("Выберите формулу"));
        return false;
    }
    if (PageConfStand->TPShown)
        return true;
    InputTP_On();
    return false;
}

void TConfig::InputTP_On()
{
    PageConfStand->TPShown = true;
}

void TConfig::InputTP_Off()
{
    PageConfStand->TPShown = false;
}
