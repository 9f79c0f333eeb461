// a window may use Qt Widgets
#include "common/forms/Dialogs.h"

#include <QMessageBox>
