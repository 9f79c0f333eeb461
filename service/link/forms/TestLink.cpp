/*
 * Serves two tests with one window, chosen by QX_7M::TestMode each time it is shown: 0 gives the
 * link test on Button1, other values the flash test on Button2 with its page map. A test runs
 * inside the click handler of its button, and its progress reports run waiting messages, so a stop
 * or a close arrives while the test is still on the stack. These only set flags: ReadStop and
 * FlashStop end the loops, and m_closeAfterTest makes the handler close the window once the test
 * has returned. m_running marks that span.
 */
#include "service/link/forms/TestLink.h"

#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "common/forms/KeepOnEscape.h"
#include "service/link/Connection.h"
#include "service/link/QX_7M_State.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

#include <cmath>

TForm5 *Form5 = nullptr;

namespace {
constexpr int FormWidth = 420;
constexpr int Rows = 64; // rows of the page map
} // namespace

TForm5::TForm5(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form5"));
    setModal(true);
    // A test is stopped by its "Стоп", the window closed by its close box (which ends
    // a running test first); Escape does neither.
    fk::keepOnEscape(this);

    Label1 = fk::place<QLabel>(this, "Label1", QRect(8, 8, 120, 18));
    Label3 = fk::place<QLabel>(this, "Label3", QRect(132, 8, 60, 18));
    Label2 = fk::place<QLabel>(this, "Label2", QRect(8, 28, 120, 18));
    Label4 = fk::place<QLabel>(this, "Label4", QRect(132, 28, 60, 18));
    Label5 = fk::place<QLabel>(this, "Label5", QRect(8, 48, 120, 18));
    Label6 = fk::place<QLabel>(this, "Label6", QRect(132, 48, 60, 18));
    Label7 = fk::place<QLabel>(this, "Label7", QRect(8, 360, 120, 14));
    Label8 = fk::place<QLabel>(this, "Label8", QRect(132, 360, 120, 14));
    Label7->setVisible(false);
    Label8->setVisible(false);

    Button1 = fk::place<QPushButton>(this, "Button1", QRect(308, 8, 100, 28), QStringLiteral("Пуск"));
    // Lies exactly over Button1; FormShow makes only one of the two visible.
    Button2 = fk::place<QPushButton>(this, "Button2", QRect(308, 8, 100, 28), QStringLiteral("Пуск"));
    // Otherwise Enter in the dialog could press a start button.
    for (QPushButton *b : {Button1, Button2})
        b->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TForm5::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm5::Button2Click);

    SModeTest = fk::place<QGroupBox>(this, "SModeTest", QRect(198, 2, 104, 66), QStringLiteral("Режим тестирования"));
    FullTest = fk::place<QRadioButton>(SModeTest, "FullTest", QRect(8, 20, 90, 18), QStringLiteral("Полное"));
    QuickTest = fk::place<QRadioButton>(SModeTest, "QuickTest", QRect(8, 42, 90, 18), QStringLiteral("Быстрое"));
    FullTest->setChecked(true);

    ProgressBar1 = fk::place<QProgressBar>(this, "ProgressBar1", QRect(8, 74, 404, 16));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);

    Image1 = fk::place<QLabel>(this, "Image1", QRect(8, 96, 401, 265));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    StatusBar1 = fk::place<QStatusBar>(this, "StatusBar1", QRect(0, 376, FormWidth, 24));
    StatusBar1->setSizeGripEnabled(false);
    StatusPanels[0] = fk::make<QLabel>(StatusBar1, "StatusPanel0");
    StatusPanels[1] = fk::make<QLabel>(StatusBar1, "StatusPanel1");
    StatusPanels[0]->setMinimumWidth(140);
    StatusPanels[1]->setMinimumWidth(50);
    StatusBar1->addWidget(StatusPanels[0], 0);
    StatusBar1->addWidget(StatusPanels[1], 1);

    // At 125 high the window ends below the progress bar, whose lower edge is at 90, and cuts off
    // most of the map area. The flash test needs 400, the status bar's 376 plus its height of 24.
    setFixedSize(FormWidth, 125);
}

TForm5::~TForm5()
{
    if (Form5 == this)
        Form5 = nullptr;
}

void TForm5::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TForm5::FormShow()
{
    Label3->setText(QStringLiteral("0"));
    Label4->setText(QStringLiteral("0"));
    Label6->setText(QStringLiteral("0"));
    if (QX_7M::TestMode == 0) {
        setFixedSize(FormWidth, 125);
        setWindowTitle(QStringLiteral("Тест связи"));
        Button1->setText(QStringLiteral("Пуск"));
        Button1->setVisible(true);
        Button2->setVisible(false);
        Label1->setText(QStringLiteral("Всего"));
        Label2->setText(QStringLiteral("Количество сбоев"));
        Label5->setText(QStringLiteral("% сбоев"));
        for (QWidget *w : std::initializer_list<QWidget *>{StatusBar1, SModeTest, Image1})
            w->setVisible(false);
        return;
    }
    setFixedSize(FormWidth, 400);
    setWindowTitle(QStringLiteral("Тест Flash"));
    Button1->setVisible(false);
    Button2->setText(QStringLiteral("Пуск"));
    Button2->setVisible(true);
    Label1->setText(QStringLiteral("Всего секторов"));
    Label2->setText(QStringLiteral("Сектор"));
    Label5->setText(QStringLiteral("Всего страниц"));
    Label7->setVisible(false);
    Label8->setVisible(false);
    // These stay hidden unless the start succeeds, so after a failure the window shows no map and
    // no mode choice, and "Пуск" stays disabled.
    for (QWidget *w : std::initializer_list<QWidget *>{StatusBar1, SModeTest, Image1})
        w->setVisible(false);

    // the test starts only on a chip of a known type found now
    m_flashReady = false;
    Button2->setEnabled(false);
    int type = -1;
    // type is filled in by the call and is used here only to name the unsupported chip in the
    // message.
    switch (TestLink::StartFlashTest(type)) {
    case TestLink::StartResult::Ok:
        Label3->setText(QString::number(TestLink::Geometry.sectors));
        Label6->setText(QString::number(TestLink::Geometry.pages));
        StatusBar1->setVisible(true);
        SModeTest->setVisible(true);
        FullTest->setChecked(true);
        Image1->setVisible(true);
        InitSquare();
        m_flashReady = true;
        Button2->setEnabled(true);
        break;
    case TestLink::StartResult::UnknownType:
        dlg::ShowMessage(common::Format(QStringLiteral("Тип микросхемы Flash (%d) не поддерживается: тест не выполняется."),
                                        {type}));
        break;
    case TestLink::StartResult::LinkFailed:
        break; // StartFlashTest said so
    }
}

// ---- link test ------------------------------------------------------------------------

void TForm5::Button1Click()
{
    // The caption is the state: anything but "Пуск" means this click is a stop, arriving from the
    // message processing of the running loop.
    if (Button1->text() != QStringLiteral("Пуск")) {
        Connection::ReadStop = true; // the running loop ends at its next request
        return;
    }
    if (m_running)
        return;
    m_running = true;
    // A flag left over from an earlier stop or close would end the new run early.
    Connection::ReadStop = false;
    Button1->setText(QStringLiteral("Стоп"));
    ProgressBar1->setValue(0);
    // i counts the requests made and good those that succeeded, so i = 10 with good = 8 shows 10
    // in all and 2 failures. The bar gets i - 1, which leaves it at 0 on the first report.
    TestLink::RunLinkTest([this](int i, int good) {
        Label3->setText(QString::number(i));
        Label4->setText(QString::number(i - good));
        Label6->setText(TestLink::FailurePercent(i, good));
        ProgressBar1->setValue(i - 1);
        // Clicks on "Стоп" and the close box are handled here, between requests; without it the
        // window would stand still until the test ended.
        common::ProcessMessages();
    });
    Button1->setText(QStringLiteral("Пуск"));
    // Must be cleared before the reject below, which would otherwise take the test as still
    // running and put the close off again.
    m_running = false;
    if (m_closeAfterTest) {
        m_closeAfterTest = false;
        reject();
    }
}

// ---- flash test -----------------------------------------------------------------------

void TForm5::Button2Click()
{
    if (Button2->text() != QStringLiteral("Пуск")) {
        Button2->setText(QStringLiteral("Пуск"));
        // The button already reads "Пуск" although the test is still finishing, so it stays
        // disabled until RunFlashTest has returned.
        Button2->setEnabled(false);
        // Paints the changed button before control goes back to the test.
        common::ProcessMessages();
        TestLink::FlashStop = true; // the test ends after the page in hand is restored
        return;
    }
    if (m_running || !m_flashReady)
        return;
    // every page is overwritten; a link failure in the middle can leave one blank
    if (dlg::MessageBox(QStringLiteral("Тест Flash записывает и восстанавливает каждую страницу памяти прибора. "
                                       "При сбое связи во время теста содержимое страницы может быть утеряно. "
                                       "Начать тест?"),
                        QStringLiteral("Сообщение"), dlg::MB_YESNO | dlg::MB_ICONQUESTION)
        != dlg::IDYES)
        return;
    m_running = true;
    Button2->setText(QStringLiteral("Стоп"));
    TestLink::FlashStop = false;
    Label4->setText(QStringLiteral("0"));
    StatusPanels[0]->setText(QStringLiteral("Тестировние Flash"));
    // The mode is read once, when the test starts, so the choice is locked until the test is over.
    FullTest->setEnabled(false);
    QuickTest->setEnabled(false);
    // Draws the map empty again, removing the filled cells of an earlier run.
    InitSquare();

    // The first argument is true for the quick test, that is, when "Полное" is not chosen. The
    // window itself receives the reports, through SectorReached and PagePassed, and the call
    // returns when the test has ended or been stopped.
    TestLink::RunFlashTest(!FullTest->isChecked(), *this);

    ProgressBar1->setValue(0);
    StatusPanels[0]->clear();
    StatusPanels[1]->clear();
    Button2->setText(QStringLiteral("Пуск"));
    Button2->setEnabled(true);
    FullTest->setEnabled(true);
    QuickTest->setEnabled(true);
    m_running = false;
    if (m_closeAfterTest) {
        m_closeAfterTest = false;
        reject();
    }
}

void TForm5::SectorReached(int sector)
{
    Label4->setText(QString::number(sector));
}

void TForm5::PagePassed(int p, int percent, const QString &status)
{
    ProgressBar1->setValue(percent);
    // Pen and brush are both blue, so the cell becomes solid, while cells not yet passed stay
    // white with a blue outline.
    DrawPix_(p, Qt::blue, Qt::blue);
    StatusPanels[1]->setText(status);
    // Lets the map be painted and a stop or close be noticed after each page.
    common::ProcessMessages();
}

// ---- page map ------------------------------------------------------------------------

void TForm5::cellGeometry(int &columns, int &width, int &height) const
{
    // With 64 rows this gives 128 * 64 = 8192 cells for Selection 3 and 64 * 64 = 4096 otherwise.
    // Cell sizes are rounded to whole pixels: a label of 401 by 265 gives a width of 6 (or 3 with
    // 128 columns) and a height of 4.
    columns = TestLink::Selection == 3 ? 128 : 64;
    width = int(std::nearbyint(double(Image1->width()) / columns));
    height = int(std::nearbyint(double(Image1->height()) / Rows));
}

void TForm5::InitSquare()
{
    int columns = 0, w = 0, h = 0;
    cellGeometry(columns, w, h);
    m_picture = QPixmap(Image1->size());
    m_picture.fill(Qt::white);
    {
        // The inner block destroys the painter before the pixmap is handed to the label.
        QPainter p(&m_picture);
        p.setPen(Qt::blue);
        p.setBrush(Qt::white);
        for (int row = 0; row < Rows; ++row)
            for (int col = 0; col < columns; ++col)
                p.drawRect(QRect(col * w, row * h, w - 1, h - 1));
    }
    // Trims the label to whole cells: 401 by 265 becomes 384 by 256. Later calls compute the same
    // cell sizes from the trimmed label (384 / 64 = 6, 256 / 64 = 4), so repeating this changes
    // nothing and DrawPix_ hits the cells drawn here.
    const int width = 64 * int(std::nearbyint(Image1->width() / 64.0));
    const int height = 64 * int(std::nearbyint(Image1->height() / 64.0));
    Image1->resize(width, height);
    Image1->setPixmap(m_picture);
}

void TForm5::DrawPix_(int Page, const QColor &PenColour, const QColor &BrushColour)
{
    // There is no picture before the first InitSquare, and a painter cannot work on a null pixmap.
    if (m_picture.isNull())
        return;
    int columns = 0, w = 0, h = 0;
    cellGeometry(columns, w, h);
    {
        QPainter p(&m_picture);
        p.setPen(PenColour);
        p.setBrush(BrushColour);
        // Pages count from 0, left to right and then down. Page 130 with 64 columns falls in
        // column 2, row 2, at pixel 12, 8 for cells of 6 by 4.
        p.drawRect(QRect(Page % columns * w, Page / columns * h, w - 1, h - 1));
    }
    Image1->setPixmap(m_picture);
}

// ---- closing ---------------------------------------------------------------------------

void TForm5::reject()
{
    if (m_running) {
        // the test in hand ends first (a flash page is restored before)
        Connection::ReadStop = true;
        // Both stop flags are set because this does not check which of the two tests is running.
        TestLink::FlashStop = true;
        m_closeAfterTest = true;
        return;
    }
    FormClose();
    QDialog::reject();
}

void TForm5::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        Connection::ReadStop = true;
        TestLink::FlashStop = true;
        m_closeAfterTest = true;
        // Keeps the window open for now; the click handler closes it through reject when the test
        // has returned.
        event->ignore();
        return;
    }
    FormClose();
    QDialog::closeEvent(event);
}

void TForm5::FormClose()
{
    // May run twice in one close, because QDialog::closeEvent calls reject; setting the bar to 0
    // again does no harm.
    ProgressBar1->setValue(0);
}
