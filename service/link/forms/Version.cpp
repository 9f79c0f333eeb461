/*
 * Builds the About dialog in its constructor: five centred text lines beside a standard system
 * icon, with an OK button underneath. A click on the button goes through Button1Click to close().
 * The global Form9 pointer is declared null here and the constructor does not set it; the
 * destructor only clears it.
 */
#include "service/link/forms/Version.h"

#include "common/forms/FormKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TForm9 *Form9 = nullptr;

TForm9::TForm9(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form9"));
    setWindowTitle(QStringLiteral("О программе"));

    Label1 = fk::make<QLabel>(this, "Label1", QStringLiteral("Программа считывания, базы данных, распечатки"));
    Label2 = fk::make<QLabel>(this, "Label2", QStringLiteral("и мониторинга параметров тепло/водопотребления"));
    Label3 = fk::make<QLabel>(this, "Label3", QStringLiteral("для теплосчетчиков/расходомеров"));
    Label4 = fk::make<QLabel>(this, "Label4", QStringLiteral("QX-7М,QX-7-Б1(DR-7-Б1),QX-7-Б3(DR-7-Б3)."));
    Label5 = fk::make<QLabel>(this, "Label5", QStringLiteral("Версия 05.08.16"));
    for (QLabel *l : {Label1, Label2, Label3, Label4, Label5})
        l->setAlignment(Qt::AlignCenter);
    // The font is copied from the label, so family and size stay and only the weight changes.
    QFont bold = Label5->font();
    bold.setBold(true);
    Label5->setFont(bold);

    Image1 = fk::make<QLabel>(this, "Image1");
    Image1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    Image1->setAlignment(Qt::AlignCenter);

    Button1 = fk::make<QPushButton>(this, "Button1", QStringLiteral("OK"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TForm9::Button1Click);

    auto *texts = new QVBoxLayout;
    for (QLabel *l : {Label1, Label2, Label3, Label4, Label5})
        texts->addWidget(l);
    auto *top = new QHBoxLayout;
    top->addWidget(Image1);
    top->addLayout(texts);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addStretch();
    // Passing this installs the layout on the dialog; the nested layouts added below then belong
    // to it and need no delete.
    auto *all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(buttons);
    // The size hint is taken last, once the layouts hold every widget.
    setFixedSize(sizeHint());
}

TForm9::~TForm9()
{
    // The test keeps the pointer intact if Form9 refers to another instance.
    if (Form9 == this)
        Form9 = nullptr;
}

void TForm9::Button1Click()
{
    close();
}
