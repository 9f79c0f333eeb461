// a window may reach another through its global
#include "service/link/forms/Panel.h"
#include "ui_Panel.h"

void showPanel()
{
    Form1->Show();
}
