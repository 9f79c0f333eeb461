#pragma once
// Pictures of the QX-7 settings window's tool bar and menus, drawn in code.
#include <QIcon>

namespace StatQX7Images {

enum TImage {
    imgLoad,          // "Загрузить": an open folder
    imgSave,          // "Сохранить": a diskette
    imgRead,          // "Считать": an arrow out of the meter
    imgWrite,         // "Записать": an arrow into the meter
    imgWriteLocked,   // "Записать" while the meter is locked: a padlock
    imgGraph          // "График": a curve over axes
};

QIcon Image(TImage which);
// The write button's picture as the window's image index: 0 write, 8 locked.
constexpr int WriteImageIndex(bool locked) { return locked ? 8 : 0; }

} // namespace StatQX7Images
