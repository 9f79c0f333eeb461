#pragma once
#include <QFrame>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// Panel with the list of meter numbers on a network ("Приборы в сети"), placed on
// a window at (left, top). Its owner binds WriteButton and CancelButton.
class TListPanel : public QFrame
{
    Q_OBJECT
public:
    TListPanel(QWidget *parent, int left, int top);

    QLabel *Title;
    QListWidget *List;
    QLabel *EntryLabel;
    QLineEdit *Entry;
    QPushButton *AddButton;    // "<< Добавить" (also Enter in Entry)
    QPushButton *DelButton;    // "Удалить >>"
    QPushButton *WriteButton;  // "Запись"
    QPushButton *CancelButton; // "Отмена"
    QLabel *PeriodLabel;
    QLineEdit *Period;         // monitoring period, s

    // Empties the list and fills it from the settings file's address list.
    void Reload();
    // Numbers in the list, in order.
    QStringList Numbers() const;
    // Takes the list and the period over into the settings and writes the settings
    // file. False, with the conversion message, when the period is not a count.
    bool TakeOver();

public Q_SLOTS:
    void AddClick();
    void DelClick();
};
