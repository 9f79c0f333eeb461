/*
 * Runs the configuration page of the standard formulas: the user picks a formula, fills in the
 * boxes of the pipes its scheme shows, and then assigns transducer channels to temperature and
 * pressure rows. Reset fills the formula list from the system kind and immersion setting in
 * ConfStand, so those must be set before it runs. FormulaSelect stores the chosen number and
 * scheme there, and ShowScheme decides from the scheme which pipes, boxes and rows are shown.
 * Check validates the shown boxes and copies the pipe values to ConfStand, ShowTP offers the
 * entered transducers in the channel rows, and Page returns a snapshot of it all. An edit of a
 * transducer number hides the channel rows again through HideTP.
 */
#include "service/config/forms/Conf_Stand.h"

#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "common/SysUtils.h"
#include "service/config/Conf_Formulas.h"
#include "service/config/Conf_Model.h"
#include "service/config/WmfPlayer.h"
#include "service/link/QX_7M_State.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QWidget>

#include <cfloat>
#include <cmath>

namespace Conf {

namespace {

constexpr int kHeight = 19;
// Both the label's size and the size a metafile is rendered at, so the picture is shown unscaled.
const QSize kPictureSize(535, 330);
const QColor kMaroon(0x80, 0x00, 0x00);
const QColor kGreen(0x00, 0x80, 0x00);
const QString kNoPicture = QStringLiteral("Файл с рисунком схемы не найден в подкаталоге /images.");

void setPointSize(QWidget *w, int size)
{
    // Changes a copy of the widget's own font, so its family and style stay as they were.
    QFont f = w->font();
    f.setPointSize(size);
    w->setFont(f);
}

void colour(TComboBoxs &list, const QColor &c)
{
    // Styles differ in which of the two roles they draw a combo box's text with, so both get the
    // colour.
    QPalette p = list.Box->palette();
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    list.Box->setPalette(p);
}

// A box of a pipe with its caption, whose right edge lies 5 pixels left of it.
QLineEdit *pipeBox(QGroupBox *group, const char *name, int top, const QString &caption, QLabel *&label)
{
    auto *e = fk::place<QLineEdit>(group, name, QRect(110, top, 55, kHeight));
    setPointSize(e, 9);
    label = fk::make<QLabel>(group, QLatin1String(name) + QStringLiteral("Label"), caption);
    setPointSize(label, 9);
    label->adjustSize();
    // The width is measured after the font is set, as the hint depends on it. A caption 60 wide
    // goes to x = 110 - 60 - 5 = 45 and ends at 105.
    const int w = label->sizeHint().width();
    label->setGeometry(e->x() - w - 5, top, w, kHeight);
    return e;
}

// Calls back on a mouse press into any of the boxes it watches.
class ClickWatch : public QObject
{
public:
    std::function<void(QObject *)> OnClick;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Watches the press itself because a line edit has no clicked signal.
        if (event->type() == QEvent::MouseButtonPress && OnClick)
            OnClick(watched);
        // The event is passed on, so the box still takes the focus and places its cursor.
        return false;
    }
};

// Empties an edit box without the change handlers hearing of it.
void empty(QLineEdit *e)
{
    // HideTP does not hear of it either, so a caller that empties transducer boxes must hide the
    // channel rows itself, as Reset does.
    const QSignalBlocker block(e);
    e->clear();
}

} // namespace

// ---- TDipConf ----

TDipConf::TDipConf(QWidget *parent, const QString &caption, int left, int top, const QString &name)
{
    Group = fk::place<QGroupBox>(parent, name, QRect(left, top, 195, 218), caption);
    setPointSize(Group, 11);
    D = pipeBox(Group, "PipeD", 26, QStringLiteral("Диаметр"), DLabel);
    Gmax = pipeBox(Group, "PipeGmax", 50, QStringLiteral("Gmax"), GmaxLabel);
    Gmin = pipeBox(Group, "PipeGmin", 74, QStringLiteral("Gmin"), GminLabel);
    LufLabel = fk::make<QLabel>(Group, "LufLabel", QStringLiteral("Номера ЛУФ:"));
    setPointSize(LufLabel, 10);
    LufLabel->adjustSize();
    LufLabel->move(12, 100);
    // One box per probe, at tops 124, 149 and 174. ShowProbes hides the second and third where a
    // pipe has a single probe.
    for (int v = 0; v < 3; ++v)
        Luf[size_t(v)] = std::make_unique<TEdits>(70, 124 + 25 * v, 70, Group, QStringLiteral("ЛУФ(v%1)").arg(v + 1), 10,
                                                  QStringLiteral("Luf%1").arg(v + 1));
}

void TDipConf::SetVisible(bool on)
{
    Group->setVisible(on);
}

bool TDipConf::Visible() const
{
    // Asks for the group's own hidden flag, not isVisible, which would also be false while another
    // tab covers the page. Check and Page rely on this to tell which pipes belong to the scheme.
    return !Group->isHidden();
}

void TDipConf::Clear()
{
    for (QLineEdit *e : {D, Gmax, Gmin})
        empty(e);
    for (auto &l : Luf)
        empty(l->Edit);
}

// ---- channel rows ----

TCanT::TCanT(QWidget *parent, int n, int left, int top)
{
    Luf = std::make_unique<TComboBoxs>(left, top, 70, parent, QStringLiteral("t%1").arg(n), QStringLiteral("TSource%1").arg(n));
    Channel = std::make_unique<TComboBoxs>(left + 74, top, 34, parent, QString(), QStringLiteral("TChannel%1").arg(n));
    Type = std::make_unique<TComboBoxs>(left + 112, top, 140, parent, QString(), QStringLiteral("TType%1").arg(n));
    Channel->SetItems(ChannelNames);
    Type->SetItems(TSensorNames);
    // The same starting choices are restored by Reset; change both together. The items have to be
    // set before one can be selected.
    Channel->Select(0);
    Type->Select(1);
    colour(*Channel, kMaroon);
    colour(*Type, kMaroon);
}

void TCanT::SetVisible(bool on)
{
    Luf->SetVisible(on);
    Channel->SetVisible(on);
    Type->SetVisible(on);
}

bool TCanT::Visible() const
{
    // The transducer list stands for the whole row, since SetVisible switches its three lists
    // together.
    return Luf->Visible();
}

TCanP::TCanP(QWidget *parent, int n, int left, int top)
{
    Luf = std::make_unique<TComboBoxs>(left, top, 70, parent, QStringLiteral("P%1").arg(n), QStringLiteral("PSource%1").arg(n));
    Channel = std::make_unique<TComboBoxs>(left + 74, top, 34, parent, QString(), QStringLiteral("PChannel%1").arg(n));
    Range = std::make_unique<TComboBoxs>(left + 112, top, 140, parent, QString(), QStringLiteral("PType%1").arg(n));
    // Pressure channels are the transducer's first two.
    Channel->SetItems(ChannelNames.mid(0, 2));
    Range->SetItems(PRangeNames);
    Channel->Select(0);
    Range->Select(0);
    colour(*Channel, kGreen);
    colour(*Range, kGreen);
}

void TCanP::SetVisible(bool on)
{
    Luf->SetVisible(on);
    Channel->SetVisible(on);
    Range->SetVisible(on);
}

bool TCanP::Visible() const
{
    return Luf->Visible();
}

TTPConf::TTPConf(QWidget *parent)
{
    Group = fk::place<QGroupBox>(parent, "TPConf", QRect(2, 395, 570, 133), QStringLiteral("Каналы температур и давлений"));
    setPointSize(Group, 11);
    // Temperature rows stand on the left at tops 30, 55, 80 and 105; the three pressure rows share
    // the first three heights on the right.
    for (int n = 0; n < 4; ++n)
        T[size_t(n)] = std::make_unique<TCanT>(Group, n + 1, 30, 30 + 25 * n);
    for (int n = 0; n < 3; ++n)
        P[size_t(n)] = std::make_unique<TCanP>(Group, n + 1, 315, 30 + 25 * n);
}

// ---- the page ----

TPageConfStand::TPageConfStand(QTabWidget *pages)
{
    // Made without a parent: addTab puts the sheet into the tab widget, which then owns it.
    Sheet = fk::make<QWidget>(nullptr, "ConfStand");
    pages->addTab(Sheet, QStringLiteral("Стандартная"));

    Formula = std::make_unique<TComboBoxs>(80, 5, 473, Sheet, QStringLiteral("Формула"), QStringLiteral("StdFormulaNo"));
    Formula->OnSelect = [this](int item) { FormulaSelect(item); };

    Picture = fk::place<QLabel>(Sheet, "SchemeImage", QRect(QPoint(20, 30), kPictureSize));
    Picture->setScaledContents(true);

    SingleChannel = fk::place<QCheckBox>(Sheet, "SingleChannel", QRect(562, 7, 173, 17), QStringLiteral("Одноканальный РМ"));
    SingleChannel->hide();
    // Uses clicked, not toggled, so that setChecked in Reset does not load a picture or show rows.
    QObject::connect(SingleChannel, &QCheckBox::clicked, Sheet, [this] { SingleChannelClick(); });

    Supply = std::make_unique<TDipConf>(Sheet, QStringLiteral("Подающий трубопровод"), 575, 30, QStringLiteral("DipConf1"));
    Return = std::make_unique<TDipConf>(Sheet, QStringLiteral("Обратный трубопровод"), 575, 255, QStringLiteral("DipConf2"));
    Supply->SetVisible(false);
    Return->SetVisible(false);

    MakeUp = std::make_unique<TEdits>(640, 501, 70, Sheet, QStringLiteral("Подпитка"), 10, QStringLiteral("MakeUp"));
    // The make-up box does not mark the configuration modified.
    QObject::disconnect(MakeUp->Edit, &QLineEdit::textChanged, nullptr, nullptr);
    MakeUp->SetVisible(false);

    TP = std::make_unique<TTPConf>(Sheet);
    TP->Group->hide();

    // A transducer number changed: the channel lists no longer show it, the next
    // "Далее >>" checks the page again and rebuilds them.
    for (TDipConf *pipe : {Supply.get(), Return.get()}) {
        // The three boxes of each pipe are connected whether shown or not.
        for (auto &box : pipe->Luf)
            QObject::connect(box->Edit, &QLineEdit::textChanged, Sheet, [this] { HideTP(); });
    }
    // Has to follow the disconnect above, which drops every connection of this signal and would
    // take this one with it.
    QObject::connect(MakeUp->Edit, &QLineEdit::textChanged, Sheet, [this] { HideTP(); });

    auto watch = std::make_unique<ClickWatch>();
    // The filter is installed on four boxes only, so whatever is not one of the supply pipe's two
    // belongs to the return pipe.
    watch->OnClick = [this](QObject *box) {
        if (box == Supply->Gmax || box == Supply->Gmin)
            DiameterChange();
        else
            ReturnDiameterChange();
    };
    for (QLineEdit *e : {Supply->Gmax, Supply->Gmin, Return->Gmax, Return->Gmin})
        e->installEventFilter(watch.get());
    // The member keeps the filter alive after the constructor; Qt drops a destroyed filter, and
    // the clicks would no longer be noticed.
    m_clicks = std::move(watch);
}

TPageConfStand::~TPageConfStand() = default;

void TPageConfStand::Reset()
{
    // Brings the page to the state of a new project. The items and FormulaRows are emptied
    // together because FormulaSelect uses an item's position as an index into FormulaRows.
    Formula->Clear();
    FormulaRows.clear();

    Supply->SetVisible(false);
    Supply->Clear();
    Return->SetVisible(false);
    Return->Clear();
    MakeUp->SetVisible(false);
    empty(MakeUp->Edit);
    HideTP();
    // A new project starts with two channels and no pipe values of an earlier one.
    SingleChannel->setChecked(false);
    SingleChannel->hide();
    // Assigning {} sets the values of both pipes to zero.
    ConfStand.PipeD = {};
    ConfStand.PipeGmax = {};
    ConfStand.PipeGmin = {};
    ConfStand.StdFormulaNo = 0;
    ConfStand.StdScheme = 0;

    for (auto &t : TP->T) {
        t->Luf->Clear();
        t->Channel->Select(0);
        t->Type->Select(1);
    }
    for (auto &p : TP->P) {
        p->Luf->Clear();
        p->Channel->Select(0);
        p->Range->Select(0);
    }

    // The catalogue group of the system kind; with immersion sensors only the
    // formulas that have a scheme.
    const int group = qBound(0, ConfStand.SystemKind, 3);
    // Row 0 of the catalogue belongs to no group, so counting starts at 1. Group 2, for example,
    // starts at 1 plus the sizes of groups 0 and 1.
    int firstRow = 1;
    for (int g = 0; g < group; ++g)
        firstRow += FormulaGroupSizes[size_t(g)];
    QStringList texts;
    for (int row = firstRow; row < firstRow + FormulaGroupSizes[size_t(group)]; ++row) {
        const TFormulList &f = FormulaCatalog[size_t(row)];
        if (ConfStand.Immersion == 1 && f.Scheme == 255)
            continue;
        texts.append(f.Text);
        // Added in step with the text, so item i of the list is catalogue row FormulaRows[i] even
        // when rows without a scheme were left out.
        FormulaRows.append(row);
    }
    Formula->SetItems(texts);

    clearPicture();
    FormulaChosen = false;
    TPShown = false;
}

void TPageConfStand::FormulaSelect(int item)
{
    // Also covers -1, no item chosen; the formula stored before then stays.
    if (item < 0 || item >= FormulaRows.size())
        return;
    const TFormulList &row = FormulaCatalog[size_t(FormulaRows.at(item))];
    ConfStand.StdFormulaNo = row.Number;
    ConfStand.StdScheme = row.Scheme;
    FormulaChosen = true;
    // Without immersion sensors only the number and scheme are stored, and neither the picture nor
    // the pipes change here.
    if (ConfStand.Immersion == 1)
        ShowScheme(row.Scheme);
}

void TPageConfStand::ShowScheme(int n)
{
    const bool single = SingleChannel->isChecked();
    // The scheme's own picture is looked for first, even when the single-channel one is wanted.
    // Picture 8 is the single-channel variant of scheme 0; for the other schemes the check box has
    // no effect on the picture.
    if (findPicture(n).isEmpty())
        loadPicture(n);          // the missing-picture text
    else
        loadPicture(n == 0 && single ? 8 : n);

    ShowProbes(ConfStand.ThreeProbe == 1);
    Supply->SetVisible(true);
    // Shows the first two rows of each kind; the second ones are decided again after the switch.
    for (int r : {0, 1}) {
        TP->T[size_t(r)]->SetVisible(true);
        TP->P[size_t(r)]->SetVisible(true);
    }
    HideTP();
    // Only scheme 0 has a single-channel form. The box may stay checked while hidden, which is why
    // Page also asks whether it is hidden.
    SingleChannel->setVisible(n == 0);

    // Starts from the full layout, and the cases take away what a scheme lacks. Scheme 2 keeps
    // everything, 4 has no return pipe and 6 no make-up. Scheme 0 has no make-up and only two rows
    // of each kind, or one row and no return pipe when single-channel.
    bool returnPipe = true, makeUp = true, second = true, more = true;
    switch (n) {
    case 0:
        returnPipe = !single;
        makeUp = false;
        second = !single;
        more = false;
        break;
    case 4:
        returnPipe = false;
        break;
    case 6:
        makeUp = false;
        break;
    default:
        break;
    }
    Return->SetVisible(returnPipe);
    MakeUp->SetVisible(makeUp);
    TP->T[1]->SetVisible(second);
    TP->P[1]->SetVisible(second);
    TP->T[2]->SetVisible(more);
    TP->T[3]->SetVisible(more);
    TP->P[2]->SetVisible(more);
}

void TPageConfStand::SingleChannelClick()
{
    // Repeats what ShowScheme does for scheme 0. The make-up box and the later rows need no
    // change, as they are already hidden while this check box can be clicked.
    const bool on = SingleChannel->isChecked();
    Return->SetVisible(!on);
    TP->T[1]->SetVisible(!on);
    TP->P[1]->SetVisible(!on);
    loadPicture(on ? 8 : 0);
    HideTP();
}

void TPageConfStand::DiameterChange()
{
    pipeClick(0);
}

void TPageConfStand::ReturnDiameterChange()
{
    pipeClick(1);
}

void TPageConfStand::pipeClick(int pipe)
{
    // Proposes Gmax and Gmin from the diameter when one of their boxes is clicked. Both go by the
    // square of D, and Gmax is 25 times Gmin.
    TDipConf &p = pipe == 0 ? *Supply : *Return;
    if (p.D->text().isEmpty()) {
        dlg::ShowMessage(QStringLiteral("Не задан D"));
        return;
    }
    // A filled Gmax is never overwritten. After a change of D the user has to empty Gmax and click
    // again to get new values.
    if (!p.Gmax->text().isEmpty())
        return;
    double d = 0;
    const bool ok = common::TryStrToFloat(p.D->text(), d) && std::isfinite(d) && std::fabs(d) <= FLT_MAX;
    // For D = 100 the area is 28.26, which gives Gmax 141.30 and Gmin 5.65. It is computed before
    // the result of the conversion is tested, and dropped if that failed.
    const long double area = 0.002826L * d * d;
    const float gmax = float(area * 5);
    const float gmin = float(area * 0.2L);
    // D can fit a float while Gmax does not: 1e30 passes the range test above, but its square
    // times the factors is far beyond FLT_MAX.
    if (!ok || !std::isfinite(gmax)) {
        dlg::ShowMessage(QStringLiteral("Ошибка ввода D"));
        return;
    }
    ConfStand.PipeD[size_t(pipe)] = float(d);
    ConfStand.PipeGmax[size_t(pipe)] = gmax;
    ConfStand.PipeGmin[size_t(pipe)] = gmin;
    // The boxes get two decimals, and Check later reads them back. For D = 100 the exact Gmin
    // 5.652 stored above is then replaced by 5.65.
    p.Gmax->setText(common::Format(QStringLiteral("%0.2f"), {double(gmax)}));
    p.Gmin->setText(common::Format(QStringLiteral("%0.2f"), {double(gmin)}));
}

void TPageConfStand::ShowProbes(bool three)
{
    // Sets the boxes of the return pipe even while that pipe is hidden, so a box's own flag does
    // not tell whether it is in use.
    for (TDipConf *pipe : {Supply.get(), Return.get()}) {
        pipe->Luf[1]->SetVisible(three);
        pipe->Luf[2]->SetVisible(three);
    }
}

void TPageConfStand::HideTP()
{
    // The rows keep their choices while hidden. Clearing TPShown marks the lists as out of date
    // until ShowTP runs again.
    TP->Group->hide();
    TPShown = false;
}

bool TPageConfStand::Check()
{
    // Returns false after the message so that a failing test can report and leave in one
    // statement.
    const auto fail = [](const QString &message) {
        dlg::ShowMessage(message);
        return false;
    };
    // A transducer number: one to eight decimal digits, as the meter keeps it.
    const auto luf = [&fail](const TEdits &box, const QString &missing) {
        // Only a box without any text counts as missing. One holding just spaces goes on to the
        // format test, which gets the trimmed text.
        if (box.Text().isEmpty())
            return fail(missing);
        if (!LufSerialTextValid(box.Text().trimmed()))
            return fail(QStringLiteral("Ошибка ввода номеров ЛУФ"));
        return true;
    };
    // A pipe value: a number that a float holds, not negative; D and Gmax above 0.
    const auto value = [&fail](const QLineEdit *box, const QString &missing, const QString &bad, bool positive,
                               float &out) {
        if (box->text().isEmpty())
            return fail(missing);
        double v = 0;
        // The limit is FLT_MAX because the value is kept as a float, although it is parsed as a
        // double.
        if (!common::TryStrToFloat(box->text(), v) || !std::isfinite(v) || v > FLT_MAX || v < 0
            || (positive && v == 0))
            return fail(bad);
        out = float(v);
        return true;
    };

    // Collected in locals first, so a page that fails halfway leaves ConfStand untouched. A hidden
    // return pipe is never read and its values stay 0.
    std::array<float, 2> d{}, gmax{}, gmin{};
    const auto pipe = [&](int p, const QString &where) {
        const TDipConf &dip = p == 0 ? *Supply : *Return;
        for (int v = 0; v < 3; ++v) {
            // The first transducer is required for each checked pipe, the second and third only
            // where they are shown.
            if ((v == 0 || dip.Luf[size_t(v)]->Visible())
                && !luf(*dip.Luf[size_t(v)], QStringLiteral("Не задан номер ЛУФ(v%1) ").arg(v + 1) + where))
                return false;
        }
        // The && chain stops at the first bad value, so the user gets one message at a time, in
        // the order D, Gmax, Gmin.
        return value(dip.D, QStringLiteral("Не задан диаметр ") + where, QStringLiteral("Ошибка ввода D ") + where, true,
                     d[size_t(p)])
               && value(dip.Gmax, QStringLiteral("Не задан Gmax ") + where, QStringLiteral("Ошибка ввода Gmax ") + where,
                        true, gmax[size_t(p)])
               && value(dip.Gmin, QStringLiteral("Не задан Gmin ") + where, QStringLiteral("Ошибка ввода Gmin ") + where,
                        false, gmin[size_t(p)]);
    };
    if (!pipe(0, QStringLiteral("на прямой")))
        return false;
    // The return pipe is tested only when the scheme shows it; otherwise text left in its boxes
    // would block the page.
    if (Return->Visible() && !pipe(1, QStringLiteral("на обратке")))
        return false;
    if (MakeUp->Visible() && !luf(*MakeUp, QStringLiteral("Не задан номер ЛУФ на подпитке")))
        return false;

    // What the boxes show goes into the configuration; a hidden pipe gives none.
    ConfStand.PipeD = d;
    ConfStand.PipeGmax = gmax;
    ConfStand.PipeGmin = gmin;
    return true;
}

TStdPage TPageConfStand::Page() const
{
    TStdPage page;
    for (int v = 0; v < 3; ++v) {
        const TEdits &s = *Supply->Luf[size_t(v)];
        // A box counts as used only if its pipe is shown too, since ShowProbes may leave a box
        // shown within a hidden pipe. The text is trimmed as in Check.
        page.Supply[size_t(v)] = {Supply->Visible() && s.Visible(), s.Text().trimmed()};
        const TEdits &r = *Return->Luf[size_t(v)];
        page.Return[size_t(v)] = {Return->Visible() && r.Visible(), r.Text().trimmed()};
    }
    page.MakeUp = {MakeUp->Visible(), MakeUp->Text().trimmed()};
    page.SingleChannel = !SingleChannel->isHidden() && SingleChannel->isChecked();
    for (int n = 0; n < 4; ++n) {
        const TCanT &t = *TP->T[size_t(n)];
        // Hidden rows are included with their choices; the leading flag tells the reader of the
        // page to pass over them.
        page.TRows[size_t(n)] = {t.Visible(), t.Luf->Index(), t.Channel->Index(), t.Type->Index()};
    }
    for (int n = 0; n < 3; ++n) {
        const TCanP &p = *TP->P[size_t(n)];
        page.PRows[size_t(n)] = {p.Visible(), p.Luf->Index(), p.Channel->Index(), p.Range->Index()};
    }
    return page;
}

QString TPageConfStand::findPicture(int n) const
{
    const QString name = QStringLiteral("Images/TSch%1.wmf").arg(n);
    for (const QString &dir : {SchemeDir, QX_7M::ProgramDir()}) {
        // An empty name would make QDir search the current directory.
        if (dir.isEmpty())
            continue;
        const QString path = QDir(dir).filePath(name);
        QFile f(path);
        // Opening the file, not just testing that it exists, lets an unreadable one in the first
        // directory fall through to the second. An empty result means that neither has it.
        if (f.open(QIODevice::ReadOnly))
            return path;
    }
    return QString();
}

void TPageConfStand::loadPicture(int n)
{
    const QString file = findPicture(n);
    const Wmf::Metafile picture = file.isEmpty() ? Wmf::Metafile() : Wmf::Metafile::fromFile(file);
    // A file that is found but cannot be read as a metafile ends like a missing one, with the text
    // in place of the picture.
    if (picture.isValid()) {
        Picture->setPixmap(QPixmap::fromImage(picture.render(kPictureSize)));
        PictureFile = file;
        PictureMissing = false;
        return;
    }
    QImage text(kPictureSize, QImage::Format_ARGB32_Premultiplied);
    text.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is turned into a pixmap.
        QPainter painter(&text);
        painter.setFont(Picture->font());
        painter.setPen(Qt::black);
        // The point given to drawText is on the baseline; adding the ascent puts the top of the
        // text 10 pixels below the edge.
        painter.drawText(QPointF(10, 10 + QFontMetricsF(Picture->font()).ascent()), kNoPicture);
    }
    Picture->setPixmap(QPixmap::fromImage(text));
    PictureFile.clear();
    PictureMissing = true;
}

void TPageConfStand::clearPicture()
{
    Picture->clear();
    PictureFile.clear();
    // Without a scheme there is nothing to miss, so this state differs from the one loadPicture
    // leaves when a file is not found.
    PictureMissing = false;
}

namespace {

// A default choice of a channel row: position in its transducer list and channel
// item; -1 leaves the row's choice as it was.
struct TPChoice
{
    int luf = -1;
    int channel = -1;
};
// The choices for rows 2 to 4 under one scheme and probe count. The first rows are not listed, as
// ShowTP sets them alike for every scheme.
struct TPDefaults
{
    int scheme;
    int threeProbe;
    TPChoice t2, p2, t3, p3, t4;
};
// Positions follow the order in which ShowTP lists the shown boxes. In scheme 2 with three probes
// the supply pipe has 0 to 2, the return pipe 3 to 5 and the make-up 6; with one probe they are 0,
// 1 and 2. So {6, 1} and {2, 1} both mean the make-up transducer's second channel.
constexpr TPDefaults kDefaults[] = {
    {0, 1, {3, 0}, {3, 0}, {}, {}, {}},
    {0, 0, {1, 0}, {1, 0}, {}, {}, {}},
    {2, 1, {0, 1}, {3, 0}, {6, 0}, {6, 0}, {6, 1}},
    {2, 0, {0, 1}, {1, 0}, {2, 0}, {2, 0}, {2, 1}},
    {4, 1, {0, 1}, {1, 0}, {3, 0}, {3, 0}, {3, 1}},
    {4, 0, {0, 1}, {0, 1}, {1, 0}, {1, 0}, {1, 1}},
    {6, 1, {3, 0}, {3, 0}, {0, 1}, {4, 0}, {3, 1}},
    {6, 0, {1, 0}, {1, 0}, {1, 1}, {1, 1}, {1, 1}},
};

void choose(TComboBoxs &luf, TComboBoxs &channel, const TPChoice &c)
{
    // The transducer position decides for both lists; an entry left as {} changes neither.
    if (c.luf < 0)
        return;
    luf.Select(c.luf);
    channel.Select(c.channel);
}

} // namespace


void TPageConfStand::ShowTP()
{
    // The transducers shown, in the order of their boxes; hidden boxes leave no gap.
    QStringList items;
    for (auto &box : Supply->Luf) {
        if (box->Visible())
            items.append(box->Text());
    }
    if (Return->Visible()) {
        for (auto &box : Return->Luf) {
            if (box->Visible())
                items.append(box->Text());
        }
    }
    // The make-up comes last, and the positions in kDefaults count on that.
    if (MakeUp->Visible())
        items.append(MakeUp->Text());

    const auto refill = [&items](TComboBoxs &list) {
        // Keeps the chosen position, not the serial: if the number in a box was edited, the row
        // follows the box to its new number.
        const int chosen = list.Index();
        list.SetItems(items);
        list.Select(chosen);
    };
    for (auto &t : TP->T)
        refill(*t->Luf);
    for (auto &p : TP->P)
        refill(*p->Luf);

    TTPConf &tp = *TP;
    // The first temperature and pressure rows go back to the first transducer and channel on each
    // call, whatever was chosen before.
    choose(*tp.T[0]->Luf, *tp.T[0]->Channel, {0, 0});
    choose(*tp.P[0]->Luf, *tp.P[0]->Channel, {0, 0});
    for (const TPDefaults &d : kDefaults) {
        // Any ThreeProbe value other than 1 counts as a single probe. At most one entry matches;
        // for a scheme without an entry, rows 2 to 4 keep their choices.
        if (d.scheme != ConfStand.StdScheme || d.threeProbe != (ConfStand.ThreeProbe == 1 ? 1 : 0))
            continue;
        choose(*tp.T[1]->Luf, *tp.T[1]->Channel, d.t2);
        choose(*tp.P[1]->Luf, *tp.P[1]->Channel, d.p2);
        choose(*tp.T[2]->Luf, *tp.T[2]->Channel, d.t3);
        choose(*tp.P[2]->Luf, *tp.P[2]->Channel, d.p3);
        choose(*tp.T[3]->Luf, *tp.T[3]->Channel, d.t4);
    }
    // Shown only once the lists are filled; the flag stays set until HideTP or Reset clears it.
    tp.Group->show();
    TPShown = true;
}

} // namespace Conf
