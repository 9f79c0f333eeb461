#include "service/link/forms/Arhiv.h"

#include "common/Bcd.h"
#include "common/PumpWait.h"
#include "common/forms/Dialogs.h"
#include "common/SysUtils.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"
#include "service/link/QX_7M_State.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>

#include <cstring>

using namespace ArchFile;

TForm4 *Form4 = nullptr;

namespace Arhiv {

ArchStateRow ArchState[ArchiveCount];
const QString ArchNames[ArchiveCount] = {
    QStringLiteral("Часовой"), QStringLiteral("Суточный"), QStringLiteral("Месячный"),
    QStringLiteral("Годовой"), QStringLiteral("Событий"),
};
Header ArchHeader;
qint64 LinkNanos = 0;

void SetHeaderIdent(const quint8 addr[4], quint8 modelChar, const QByteArray &version)
{
    ArchHeader.setModel("QX-7M");
    ArchHeader.data()[5] = 0;
    ArchHeader.setModelChar(modelChar);
    ArchHeader.data()[7] = 0;
    ArchHeader.setMeterNumber(addr);
    ArchHeader.setVersion(version.left(6));
}

QString RepeatText()
{
    const qint64 repeats = qint64(Connection::Attempts) - Connection::GoodAnswers;
    const qint64 percent = Connection::Attempts > 0 ? repeats * 100 / Connection::Attempts : 0;
    return QStringLiteral("Повторов: %1    %2%").arg(repeats).arg(percent);
}

quint16 OldestIndex(int archive, bool wrapped, quint16 newest, quint16 top)
{
    if (!wrapped)
        return 0;
    if (archive == Events) {
        // events are kept in blocks of 32: the oldest is the start of the next block
        const quint32 next = (quint32(newest) + 31) & 0xFFE0;
        return next > top ? 0 : quint16(next);
    }
    return newest == top ? 0 : quint16(newest + 1);
}

QStringList CurrentValueNames()
{
    if (QX_7M::CurrentValueNames.size() == 21)
        return QX_7M::CurrentValueNames;
    return QX_7M::StandardValueNames();
}

void Reset()
{
    std::fill(std::begin(ArchState), std::end(ArchState), ArchStateRow());
    ArchHeader = Header();
    LinkNanos = 0;
}

} // namespace Arhiv

using namespace Arhiv;

namespace {

// Answer byte n (of the meter frame).
const quint8 *ans(int n)
{
    return Connection::RxBuf + Connection::FrameOffset + n;
}
quint8 ansByte(int n)
{
    return *ans(n);
}

QString dateTimeText(const quint8 *p, const char *gap)
{
    return QString::asprintf("%.2d-%.2d-%.2d%s%.2d:%.2d:%.2d", p[0], p[1], p[2], gap, p[3], p[4], p[5]);
}

QString fmt85(float v)
{
    return common::Format(QStringLiteral("%8.5f"), {double(v)});
}

QIcon listImage(int index)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 12: // no data
        p.setPen(Qt::gray);
        p.drawRect(2, 2, 11, 11);
        break;
    case 13: // wrapped
        p.setBrush(QColor(230, 140, 20));
        p.setPen(Qt::darkGray);
        p.drawEllipse(2, 2, 11, 11);
        break;
    default: // holds data, not wrapped
        p.setBrush(QColor(40, 160, 60));
        p.setPen(Qt::darkGray);
        p.drawRect(2, 2, 11, 11);
        break;
    }
    return QIcon(pm);
}

QDate dateOf(const quint8 *p, bool &ok)
{
    const int y = p[2] <= 50 ? 2000 + p[2] : 1900 + p[2];
    const QDate d(y, p[1], p[0]);
    ok = d.isValid();
    return d;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, const QRect &geo)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geo);
    return l;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text, const QRect &geo)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geo);
    return b;
}

QString stageText(int a, int left)
{
    return QStringLiteral("Архив - ") + ArchNames[a] + QLatin1Char(' ') + QString::number(left)
           + QStringLiteral(" зап. осталось.");
}

} // namespace

// ---- window -------------------------------------------------------------------

TForm4::TForm4(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Архив"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(560, 470);

    Label2 = label(this, "Label2", QString(), QRect(8, 10, 400, 20));

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(8, 40, 544, 145);
    ListView1->setRootIsDecorated(false);
    ListView1->setHeaderLabels({QStringLiteral("Архив"), QStringLiteral("Кол-во зап."),
                                QStringLiteral("Начальная дата"), QStringLiteral("Конечная дата")});

    ListView2 = new QTreeWidget(this);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setRootIsDecorated(false);
    placeValues(false);
    connect(ListView2, &QTreeWidget::itemDoubleClicked, this, [this] { ListView2DblClick(); });

    Read_Diap = new QCheckBox(QStringLiteral("Задать диапазон считывания:"), this);
    Read_Diap->setObjectName(QStringLiteral("Read_Diap"));
    Read_Diap->setGeometry(8, 292, 300, 22);
    connect(Read_Diap, &QCheckBox::clicked, this, &TForm4::Read_DiapClick);

    Diap_Panel = new QFrame(this);
    Diap_Panel->setObjectName(QStringLiteral("Diap_Panel"));
    Diap_Panel->setGeometry(8, 318, 360, 60);
    Diap_Panel->setFrameShape(QFrame::StyledPanel);
    Label3 = label(Diap_Panel, "Label3", QStringLiteral("Начальная дата"), QRect(8, 4, 160, 18));
    Label4 = label(Diap_Panel, "Label4", QStringLiteral("Конечная дата"), QRect(184, 4, 160, 18));
    Arch_Beg = new QDateEdit(Diap_Panel);
    Arch_Beg->setObjectName(QStringLiteral("Arch_Beg"));
    Arch_Beg->setGeometry(8, 26, 160, 24);
    Arch_Beg->setCalendarPopup(true);
    Arch_End = new QDateEdit(Diap_Panel);
    Arch_End->setObjectName(QStringLiteral("Arch_End"));
    Arch_End->setGeometry(184, 26, 160, 24);
    Arch_End->setCalendarPopup(true);
    Diap_Panel->setVisible(false);

    BDToFile = button(this, "BDToFile", QStringLiteral("Считать в файл"), QRect(382, 300, 170, 28));
    BExit = button(this, "BExit", QStringLiteral("Выход"), QRect(382, 338, 170, 28));
    connect(BDToFile, &QPushButton::clicked, this, &TForm4::GetBdClick);
    connect(BExit, &QPushButton::clicked, this, &TForm4::BExitClick);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 288, 544, 150);
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setAutoFillBackground(true);
    Capt = label(Panel1, "Capt", QString(), QRect(8, 4, 528, 18));
    QFont bold = Capt->font();
    bold.setBold(true);
    Capt->setFont(bold);
    Stage = label(Panel1, "Stage", QString(), QRect(8, 24, 528, 18));
    CurrTime = label(Panel1, "CurrTime", QString(), QRect(8, 44, 528, 18));
    Repit = label(Panel1, "Repit", QString(), QRect(8, 64, 280, 18));
    Accomplish = label(Panel1, "Accomplish", QString(), QRect(300, 64, 236, 18));
    ProgressBar1 = new QProgressBar(Panel1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(8, 88, 528, 18);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    BtSkip = button(Panel1, "BtSkip", QStringLiteral("Пропустить"), QRect(300, 114, 114, 28));
    BtStop = button(Panel1, "BtStop", QStringLiteral("Прервать"), QRect(422, 114, 114, 28));
    connect(BtSkip, &QPushButton::clicked, this, &TForm4::BtSkipClick);
    connect(BtStop, &QPushButton::clicked, this, &TForm4::BtStopClick);
    Panel1->setVisible(false);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, 448, 560, 22);
    StatusBar1->setSizeGripEnabled(false);
    for (int i = 0; i < 2; ++i) {
        StatusPanels[i] = new QLabel(StatusBar1);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusBar1->addWidget(StatusPanels[i], i == 0 ? 0 : 1);
    }
    StatusPanels[0]->setMinimumWidth(220);
}

TForm4::~TForm4()
{
    if (Form4 == this)
        Form4 = nullptr;
}

bool TForm4::OpenFromMainWindow(const QString &adrText)
{
    if (Form4) {
        Form4->raise();
        Form4->activateWindow();
        return true;
    }
    Form4 = new TForm4;
    Form4->setWindowTitle(QStringLiteral("Архив ВУ ") + adrText);
    Form4->show();
    if (Form4->FillChildForm2())
        return true;
    Form4 = nullptr; // FillListArh closed it
    dlg::ShowMessage(Connection::ReadStop ? QStringLiteral("Загрузка архива прервана")
                                          : QStringLiteral("Сбой по связи!"));
    return false;
}

void TForm4::placeValues(bool enlarged)
{
    m_enlarged = enlarged;
    if (enlarged) {
        ListView2->setGeometry(8, 40, 544, 390);
        ListView2->raise();
    } else {
        ListView2->setGeometry(8, 192, 544, 89);
    }
}

void TForm4::setReadControls(bool enabled)
{
    BDToFile->setEnabled(enabled);
    BExit->setEnabled(enabled);
    Read_Diap->setEnabled(enabled);
}

void TForm4::setProgress(double v)
{
    m_progress = v;
    ProgressBar1->setValue(qBound(0, int(v), 100));
}

void TForm4::TimeTextStatus(const QString &Text, int Seconds, int Panel)
{
    StatusPanels[Panel]->setText(Text);
    StatusPanels[Panel]->repaint();
    if (Seconds != -1) {
        common::PumpWait(Seconds * 1000);
        StatusPanels[Panel]->clear();
    }
}

QString TForm4::PanelText(int Panel) const
{
    return StatusPanels[Panel]->text();
}

void TForm4::UpdateFormLoad(double Value, const QString &TimeText, const QString &StageText,
                            const QString &RepeatText)
{
    setProgress(Value);
    Accomplish->setText(QStringLiteral("Выполнено: %1%").arg(ProgressBar1->value()));
    CurrTime->setText(TimeText);
    Stage->setText(StageText);
    Repit->setText(RepeatText);
    common::ProcessMessages();
}

bool TForm4::UpdateFormLoad2(const QString &RepeatText)
{
    Repit->setText(RepeatText);
    common::ProcessMessages();
    return !Connection::ReadStop;
}

int TForm4::RowImage(const QTreeWidgetItem *item)
{
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

// ---- list ---------------------------------------------------------------------

bool TForm4::FillChildForm2()
{
    setReadControls(false);
    ProgressBar1->setVisible(true);
    return GetDB();
}

bool TForm4::GetDB()
{
    Connection::Attempts = 0;
    Connection::GoodAnswers = 0;
    if (!FillListArh())
        return false;
    setReadControls(true);
    TimeTextStatus(QStringLiteral("Считаны содержание архива и мгновенные значения!"), -1, 1);
    return true;
}

bool TForm4::FillListArh()
{
    TimeTextStatus(QStringLiteral("Считывается заголовок БД!"), -1, 0);
    ListView1->clear();
    m_busy = true;
    const bool ok = FillList();
    m_busy = false;
    if (!ok)
        close();
    return ok;
}

bool TForm4::FillList()
{
    Connection::ReadStop = false;
    BtSkip->setVisible(false);
    Accomplish->setVisible(false);
    CurrTime->setVisible(false);
    Panel1->setVisible(true);
    placeValues(false);
    ListView1->setColumnWidth(0, 75);
    ListView1->setColumnWidth(1, 90);
    ListView1->setColumnWidth(2, 130);
    ListView1->setColumnWidth(3, 130);
    ListView2->clear();
    setProgress(0);

    for (int a = 0; a < ArchiveCount; ++a) {
        ArchStateRow &st = ArchState[a];
        st = ArchStateRow();
        if (!Prot_::ReadArchState(a))
            return false;
        if (!UpdateFormLoad2(RepeatText()))
            return false;
        st.flags = ansByte(5);
        const quint16 newest = GetU16(ans(6));
        const quint16 top = GetU16(ans(8));
        int image = 12;
        QString first, last;
        if (st.flags & FlagData) {
            const bool wrapped = st.flags & FlagWrapped;
            image = wrapped ? 13 : 14;
            st.count = wrapped ? quint16(top + 1) : quint16(newest + 1);
            st.newest = newest;
            st.oldest = OldestIndex(a, wrapped, newest, top);

            if (!Prot_::ReadArchRecord(a, st.oldest, 0)) {
                if (ansByte(4) != Prot_::StNoData)
                    return false;
                st.count = 0; // the meter holds no record there: no row
                continue;
            }
            quint8 firstDt[6], lastDt[6];
            std::memcpy(firstDt, ans(5), 6);
            first = dateTimeText(firstDt, " ");
            if (!UpdateFormLoad2(RepeatText()))
                return false;
            if (!Prot_::ReadArchRecord(a, st.newest, 0))
                return false;
            std::memcpy(lastDt, ans(5), 6);
            last = dateTimeText(lastDt, " ");
            if (!UpdateFormLoad2(RepeatText()))
                return false;

            if (a == Daily) {
                bool ok1 = false, ok2 = false;
                const QDate d1 = dateOf(firstDt, ok1), d2 = dateOf(lastDt, ok2);
                if (ok1 && ok2) {
                    Arch_Beg->setDateRange(d1, d2);
                    Arch_Beg->setDate(d1);
                    Arch_End->setDateRange(d1, d2);
                    Arch_End->setDate(d2);
                } else {
                    dlg::ShowMessage(QStringLiteral("Invalid argument to date encode"));
                }
            }
        }
        auto *item = new QTreeWidgetItem(ListView1, {ArchNames[a], QString::number(st.count), first, last});
        item->setIcon(0, listImage(image));
        item->setData(0, Qt::UserRole, image);
        ListView1->repaint();
        setProgress(m_progress + 3);
    }
    if (!CurrentVal())
        return false;
    setReadControls(true);
    BtSkip->setVisible(true);
    Accomplish->setVisible(true);
    CurrTime->setVisible(true);
    Panel1->setVisible(false);
    return true;
}

bool TForm4::CurrentVal()
{
    TimeTextStatus(QStringLiteral("Считываются мгновенные значения..."), -1, 0);
    const quint8 zeros[6] = {};
    if (!Prot_::Control(Prot_::CtlClock, zeros) || !UpdateFormLoad2(RepeatText()))
        return false;
    Label2->setText(dateTimeText(ans(6), "    "));

    QStringList columns{QStringLiteral("Формула")};
    int codes[HeatSystems];
    for (int k = 0; k < HeatSystems; ++k) {
        if (!Prot_::ReadCurrent(0x10, k, 0) || !UpdateFormLoad2(RepeatText()))
            return false;
        codes[k] = ansByte(7);
        columns << ((codes[k] & 0x3F) == 0x3F ? QStringLiteral("Нет")
                                               : QString::asprintf("%2d - %2d", codes[k] / 16 + 1, codes[k] % 16 + 1));
        setProgress(m_progress + 3);
    }
    ListView2->setColumnCount(columns.size());
    ListView2->setHeaderLabels(columns);
    for (int c = 0; c < columns.size(); ++c)
        ListView2->setColumnWidth(c, 100);

    const QStringList names = CurrentValueNames();
    for (int row = 0; row < 21; ++row) {
        auto *item = new QTreeWidgetItem(ListView2, {names.value(row)});
        for (int k = 0; k < HeatSystems; ++k) {
            const int code = codes[k];
            const bool special = code == 7 || code == 15;
            int param = row;
            if (special && row <= 5) {
                static const int remap[6] = {-1, 8, 9, 0, 18, 19};
                param = row == 0 ? (code == 7 ? 12 : 10) : remap[row];
            }
            if (!Prot_::ReadCurrent(0, k, param) || !UpdateFormLoad2(RepeatText()))
                return false;
            float v = GetFloat(ans(8));
            if (param < 7)
                v += GetFloat(ans(12));
            QString text;
            if (code == 255) {
                text = QStringLiteral("-");
            } else if (special) {
                static const char *const vNames[3] = {"v1 = ", "v2 = ", "v3 = "};
                static const char *const gNames[3] = {"g1 = ", "g2 = ", "g3 = "};
                if (row <= 2)
                    text = QLatin1String(vNames[row]) + fmt85(v);
                else if (row <= 5)
                    text = code == 7 ? QStringLiteral("-") : QLatin1String(gNames[row - 3]) + fmt85(v);
                else if (row == 8 || row == 9 || row == 10 || row == 18 || row == 19)
                    text = QStringLiteral("-");
                else if ((row == 12 || row == 13) && code == 7)
                    text = QStringLiteral("-");
                else
                    text = fmt85(v);
            } else {
                text = fmt85(v);
            }
            item->setText(k + 1, text);
        }
        setProgress(m_progress + 4);
    }

    if (!Prot_::ReadCurrent(0, 0, 21))
        return false;
    if (ansByte(4) != Prot_::StAbsent) {
        auto *item = new QTreeWidgetItem(ListView2, {QStringLiteral("tатм")});
        item->setText(1, fmt85(GetFloat(ans(8))));
    }
    return UpdateFormLoad2(RepeatText());
}

// ---- reading ------------------------------------------------------------------

void TForm4::GetBdClick()
{
    if (m_busy)
        return;
    m_busy = true;
    setReadControls(false);
    LinkNanos = 0;
    m_merge = false;
    m_linkFailed = false;
    m_headDone = false;
    m_current = -1;
    std::fill(std::begin(m_done), std::end(m_done), false);

    if (!Read_Diap->isChecked()) {
        if (FileUse()) {
            Panel1->setVisible(true);
            if (Fill_Head_Mass()) {
                m_headDone = true;
                Fill_Body_Mass();
            }
            endRead();
        }
    } else if (CreateDiapArchFile()) {
        endRead();
    }
    m_older.close();
    Panel1->setVisible(false);
    setReadControls(true);
    m_busy = false;
    if (m_closeAfterRead)
        close();
}

bool TForm4::FileUse()
{
    const QString name = FileBaseName(Prot_::DevAddr);
    QX_7M::ArchDir = QDir::currentPath() + QLatin1Char('/');
    m_fileName = QX_7M::ArchDir + name + Extension;
    m_merge = false;
    if (QFileInfo::exists(m_fileName)) {
        const int r = dlg::MessageBox(QStringLiteral("Файл архива прибора №") + name + QStringLiteral(" уже сущесвует! ")
                                          + QStringLiteral("\r")
                                          + QStringLiteral("Да - дополнить новыми записями. Нет - удалить и создать новый"),
                                      QStringLiteral("Сообщение"), dlg::MB_YESNOCANCEL | dlg::MB_ICONQUESTION);
        if (r != dlg::IDYES && r != dlg::IDNO)
            return false;
        if (r == dlg::IDYES) {
            // the older file must be whole and of this meter before it is extended
            if (!m_older.open(m_fileName)) {
                dlg::MessageBox(m_older.error() + QStringLiteral(" Дополнение файла невозможно."),
                                QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
                return false;
            }
            if (!m_older.sameMeter(Prot_::DevAddr)) {
                const QString other = common::bcd4ToText(m_older.reader().header().meterNumber());
                m_older.close();
                dlg::MessageBox(QStringLiteral("Файл ") + m_fileName + QStringLiteral(" содержит архив другого прибора (№")
                                    + other + QStringLiteral("). Дополнение файла невозможно."),
                                QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
                return false;
            }
            m_merge = true;
        }
    }
    if (!m_out.create(m_fileName)) {
        m_older.close();
        m_merge = false;
        dlg::MessageBox(m_out.error(), QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
        return false;
    }
    return true;
}

bool TForm4::CreateDiapArchFile()
{
    // the pickers stay usable during the read: the period is the one asked for now
    m_rangeBeg = Arch_Beg->date();
    m_rangeEnd = Arch_End->date();
    const QString name = FileBaseName(Prot_::DevAddr) + RangeSuffix(m_rangeBeg);
    QX_7M::ArchDir = QDir::currentPath() + QLatin1Char('/');
    m_fileName = QX_7M::ArchDir + name + Extension;
    m_merge = false;
    if (QFileInfo::exists(m_fileName)) {
        const int r = dlg::MessageBox(QStringLiteral("Файл ") + name + QStringLiteral(".qx7 ") + QStringLiteral("уже сушествует. Продолжить?"),
                                      QStringLiteral("Сообщение"), dlg::MB_YESNO | dlg::MB_ICONQUESTION);
        if (r != dlg::IDYES)
            return false;
    }
    if (!m_out.create(m_fileName)) {
        dlg::MessageBox(m_out.error(), QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
        return false;
    }
    Panel1->setVisible(true);
    if (Fill_Head_Mass_Diap()) {
        m_headDone = true;
        Fill_Body_Mass_Diap();
    }
    return true;
}

bool TForm4::request(const std::function<bool()> &command)
{
    QElapsedTimer t;
    t.start();
    const bool ok = command();
    LinkNanos += t.nsecsElapsed();
    if (!ok)
        m_linkFailed = true;
    return ok;
}

bool TForm4::writeOut(const void *data, qint64 len)
{
    return m_out.write(data, len);
}

bool TForm4::Fill_Head_Mass()
{
    return readHead(Prot_::DevQX7M);
}

bool TForm4::Fill_Head_Mass_Diap()
{
    return readHead(true);
}

bool TForm4::readHead(bool withConfig)
{
    TimeTextStatus(QString(), -1, 0);
    m_linkFailed = false;
    Connection::ReadStop = false;
    Connection::ReadSkip = false;
    Connection::Attempts = 0;
    Connection::GoodAnswers = 0;
    Capt->setText(QStringLiteral("Загрузка заголовка архива"));
    BtSkip->setEnabled(false);
    setProgress(0);
    ArchHeader.clearFrom(22);
    // the file is this meter's whatever the identification left in the header
    ArchHeader.setMeterNumber(Prot_::DevAddr);
    if (ArchHeader.model().isEmpty())
        ArchHeader.setModel("QX-7M");

    auto finish = [this](bool result) {
        Repit->setText(RepeatText());
        setProgress(0);
        Accomplish->setText(QStringLiteral("0%"));
        if (!result && Connection::ReadStop)
            setReadControls(true);
        return result;
    };
    auto step = [this](double add, const QString &stage) {
        UpdateFormLoad(m_progress + add, CurrTime->text(), stage, RepeatText());
        return !Connection::ReadStop;
    };

    for (int k = 0; k < HeatSystems; ++k) {
        if (!request([&] { return Prot_::ReadCurrent(0x10, k, 0); }))
            return finish(false);
        ArchHeader.setFormula(k, ansByte(7));
        for (int i = 0; i < CurrentParams; ++i) {
            if (!request([&] { return Prot_::ReadCurrent(0, k, i); }))
                return finish(false);
            ArchHeader.setCurrentValue(k, i, GetFloat(ans(8)));
            if (!step(1.14, QStringLiteral("Читаем текущие мгновенные значения")))
                return finish(false);
        }
    }
    const quint8 zeros[6] = {};
    if (!request([&] { return Prot_::Control(Prot_::CtlClock, zeros); }))
        return finish(false);
    ArchHeader.setDateTime(ans(6));
    if (!step(2, QStringLiteral("Читаем дату-время")))
        return finish(false);

    if (!writeOut(ArchHeader.data(), HeaderSize))
        return finish(false);
    if (withConfig) {
        for (int addr = 0; addr < ConfigSize; addr += 16) {
            if (!request([&] { return Prot_::ReadMem(16, quint32(addr)); }))
                return finish(false);
            if (!writeOut(ans(5), 16))
                return finish(false);
            if (!step(1.2, QStringLiteral("Читаем конфигурацию вычислителя")))
                return finish(false);
        }
    }
    ArchHeader.setFirstRecordOffset(quint16(m_out.pos()));
    if (!m_out.writeHeader(ArchHeader))
        return finish(false);
    TimeTextStatus(QStringLiteral("Заголовок архива считан"), -1, 0);
    return finish(true);
}

void TForm4::FindPrevEnd(int a)
{
    m_older.FindPrevEnd(a);
}

qint64 TForm4::MoveRecords(int a)
{
    return m_older.MoveRecords(a, m_out);
}

bool TForm4::Fill_Body_Mass()
{
    return readBody(false);
}

bool TForm4::Fill_Body_Mass_Diap()
{
    return readBody(true);
}


bool TForm4::readBody(bool range)
{
    Capt->setText(QStringLiteral("Загрузка архива"));
    BtSkip->setEnabled(true);
    TimeTextStatus(QString(), -1, 0);
    Connection::ReadStop = false;
    m_linkFailed = false;

    for (int a = 0; a < ArchiveCount; ++a) {
        m_current = a;
        const bool merge = m_merge && a < Events;
        if (m_merge)
            FindPrevEnd(a);
        const ArchStateRow &st = ArchState[a];
        const qint64 areaStart = m_out.pos();
        qint64 written = 0;
        if ((st.flags & FlagData) && st.count > 0) {
            if (range)
                written = walkRange(a);
            else if (a == Events)
                written = walkEvents(st.count);
            else
                written = walkRecords(a, st.newest, st.count, -1, merge);
        } else {
            m_done[a] = true;
            // the meter has nothing of this archive: the older file's entries stay
            if (m_merge)
                written = qMax<qint64>(0, MoveRecords(a));
        }
        Connection::ReadSkip = false;
        ArchHeader.setArea(a, written > 0 ? quint32(areaStart) : 0, quint32(written));
        if (Connection::ReadStop || m_linkFailed || m_out.failed())
            break;
    }
    m_out.writeHeader(ArchHeader);
    return !Connection::ReadStop;
}

qint64 TForm4::walkRecords(int a, int start, int steps, int stopAt, bool merge)
{
    using Connection::ReadSkip;
    using Connection::ReadStop;
    const int count = ArchState[a].count;
    quint8 rec[RecordSize];
    qint64 written = 0;
    int w = start;
    for (int n = 0; n < steps; ++n) {
        if (ReadStop)
            return written;
        if (ReadSkip)
            break;
        ArchState[a].work = quint16(w);
        if (!request([&] { return Prot_::ReadArchRecord(a, w, 0); }))
            return written;
        std::memcpy(rec, ans(5), RecordHeadSize);
        // the older file goes on from here; this record is already in it
        if (merge && m_older.MatchesNewest(a, rec))
            break;
        showProgress(n == 0 || n + 1 == steps, n * 100 / steps, rec, a, steps - n);
        if (ReadStop)
            return written;
        if (ReadSkip)
            break;
        bool skipped = false;
        for (int k = 0; k < HeatSystems && !skipped; ++k) {
            quint8 *block = rec + BlockOffset(k);
            if (!request([&] { return Prot_::ReadArchRecord(a, w, 8 + k); }))
                return written;
            std::memcpy(block, ans(5), BlockFirstPart);
            if (!request([&] { return Prot_::ReadArchRecord(a, w, 4 + k); }))
                return written;
            std::memcpy(block + BlockFirstPart, ans(5), BlockSecondPart);
            if (ReadStop)
                return written;
            skipped = ReadSkip;
        }
        if (skipped)
            break; // the record in hand is left out whole
        if (!writeOut(rec, RecordSize))
            return written;
        ++written;
        const int next = w == 0 ? count - 1 : w - 1;
        if (next == stopAt)
            break;
        w = next;
    }
    m_done[a] = true;
    if (merge) {
        const qint64 moved = MoveRecords(a);
        if (moved > 0)
            written += moved;
    }
    return written;
}

void TForm4::showProgress(bool always, int percent, const quint8 *dateTime, int a, int left)
{
    // the texts follow at most every 40 ms (and at an archive's first and last entry):
    // painting them for every record would take longer than reading it
    if (always || !m_shown.isValid() || m_shown.elapsed() >= 40) {
        UpdateFormLoad(percent, dateTimeText(dateTime, "    "), stageText(a, left), RepeatText());
        m_shown.restart();
    } else {
        common::ProcessMessages();
    }
}

qint64 TForm4::walkRange(int a)
{
    const ArchStateRow &st = ArchState[a];
    const QDate beg = m_rangeBeg;
    if (!request([&] { return Prot_::FindArchByDate(a, beg.day(), beg.month(), beg.year() % 2000); }))
        return 0;
    if (a == Events) {
        // the event archive is asked like the others but always read whole
        const QDate end = m_rangeEnd;
        if (!request([&] { return Prot_::FindArchByDate(a, end.day(), end.month(), end.year() % 2000); }))
            return 0;
        return walkEvents(st.count);
    }
    if (ansByte(5) != 0) {
        dlg::ShowMessage(QStringLiteral("Не найдена запись начала диапазона."));
        m_done[a] = true;
        return 0;
    }
    int s = GetU16(ans(6));
    const QDate startDate(2000 + ansByte(10), ansByte(9), ansByte(8));
    if (a == Hourly || a == Daily)
        s = s > 0 ? s - 1 : ((st.flags & FlagWrapped) ? st.count - 1 : -1);

    const QDate end = a == Hourly ? m_rangeEnd.addDays(1) : m_rangeEnd;
    if (!request([&] { return Prot_::FindArchByDate(a, end.day(), end.month(), end.year() % 2000); }))
        return 0;
    if (ansByte(5) != 0) {
        dlg::ShowMessage(QStringLiteral("Не найдена запись конца диапазона."));
        m_done[a] = true;
        return 0;
    }
    int e = GetU16(ans(6));
    if (a == Hourly)
        e = e > 0 ? e - 1 : st.count - 1;
    if (m_rangeEnd < startDate || e >= st.count) {
        m_done[a] = true;
        return 0;
    }
    // records outside the period are not asked for: walk from e towards the oldest
    const int fromNewest = (int(st.newest) - e + st.count) % st.count;
    return walkRecords(a, e, st.count - fromNewest, s, false);
}

qint64 TForm4::walkEvents(int count)
{
    using Connection::ReadSkip;
    using Connection::ReadStop;
    const ArchStateRow &st = ArchState[Events];
    qint64 written = 0;
    int w = st.newest;
    bool single = true;
    quint8 got[8 * EventSize];
    for (int n = 0; n < count;) {
        if (ReadStop)
            return written;
        if (ReadSkip)
            break;
        ArchState[Events].work = quint16(w);
        const bool one = single || w % 8 != 0;
        if (!request([&] { return Prot_::ReadArchRecord(Events, w, one ? 0 : 4); }))
            return written;
        int take = 1;
        if (one) {
            std::memcpy(got, ans(5), EventSize);
        } else {
            // eight events come oldest first: newest first in the file, and never
            // more than the archive holds
            for (int i = 0; i < 8; ++i)
                std::memcpy(got + EventSize * i, ans(5 + EventSize * (7 - i)), EventSize);
            take = qMin(8, count - n);
        }
        showProgress(n == 0 || n + (one ? 1 : 8) >= count, n * 100 / count, got, Events, count - n);
        if (ReadStop)
            return written;
        if (ReadSkip)
            break;
        if (!writeOut(got, qint64(take) * EventSize))
            return written;
        written += take;
        n += one ? 1 : 8;
        if (w == 0) {
            w = qMax(0, count - 8);
            single = false;
        } else if (w % 8 == 0) {
            w -= 8;
            single = false;
        } else {
            w -= 1;
        }
    }
    m_done[Events] = true;
    return written;
}

void TForm4::appendOlderRest()
{
    // a kept partial merge: the older file's records of every archive the read did
    // not finish follow what was read, so none of them is lost; its events stand in
    // when none of the meter's were read
    for (int a = 0; a < ArchiveCount; ++a) {
        if (m_done[a] || (a == Events && ArchHeader.areaCount(a) > 0))
            continue;
        FindPrevEnd(a);
        const quint32 had = ArchHeader.areaCount(a);
        const qint64 start = had > 0 ? ArchHeader.areaOffset(a) : m_out.pos();
        const qint64 moved = MoveRecords(a);
        if (moved < 0)
            return;
        if (had + moved > 0)
            ArchHeader.setArea(a, quint32(start), quint32(had + moved));
        m_done[a] = true;
    }
}

void TForm4::endRead()
{
    const QString writeFailText = QStringLiteral("Ошибка записи файла архива.");
    auto writeFailed = [&]() {
        const QString why = m_out.error();
        m_out.discard();
        m_older.close();
        TimeTextStatus(writeFailText, -1, 1);
        dlg::MessageBox(why, QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
    };
    auto commit = [&]() {
        m_older.close();
        if (!m_out.commit()) {
            writeFailed();
            return false;
        }
        return true;
    };

    if (m_out.failed()) {
        writeFailed();
    } else if (!Connection::ReadStop && !m_linkFailed) {
        if (commit())
            TimeTextStatus(QStringLiteral("Данные архива считаны"), -1, 1);
    } else {
        const QString text = Connection::ReadStop ? QStringLiteral("Загрузка архива прервана.")
                                                  : QStringLiteral("Сбой по связи.");
        TimeTextStatus(text, -1, 1);
        if (!m_headDone) {
            // nothing of the archives was read: the file that was there stays
            m_out.discard();
            m_older.close();
        } else if (dlg::MessageBox(text + QStringLiteral(" Записи архива считаны не полностью. Сохранить?"),
                                   QStringLiteral("Сообщение"), dlg::MB_YESNO | dlg::MB_ICONQUESTION)
                   == dlg::IDYES) {
            if (m_merge) {
                appendOlderRest();
                m_out.writeHeader(ArchHeader);
            }
            if (m_out.failed())
                writeFailed();
            else
                commit();
        } else {
            m_out.discard();
            m_older.close();
        }
    }
    m_merge = false;
    Panel1->setVisible(false);
    setReadControls(true);
}

// ---- buttons ------------------------------------------------------------------

void TForm4::BtStopClick()
{
    Connection::ReadStop = true;
}

void TForm4::BtSkipClick()
{
    Connection::ReadSkip = true;
}

void TForm4::BExitClick()
{
    close();
}

void TForm4::Read_DiapClick()
{
    Diap_Panel->setVisible(Read_Diap->isChecked());
}

void TForm4::ListView2DblClick()
{
    placeValues(!m_enlarged);
}

void TForm4::closeEvent(QCloseEvent *event)
{
    if (m_busy) {
        // a read is under way: it stops at the next request, asks what to keep, and
        // the window closes after it
        Connection::ReadStop = true;
        m_closeAfterRead = true;
        event->ignore();
        return;
    }
    FormClose();
    QWidget::closeEvent(event);
}

void TForm4::FormClose()
{
    if (Form4 == this)
        Form4 = nullptr;
    QX_7M::ArchBusy = false;
}
