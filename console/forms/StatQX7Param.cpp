// The settings window's page "Параметры расчета": the flag masks, the parameter
// table with its colours, the edit of one parameter and the parameter file.
#include "console/forms/StatQX7Frm.h"

#include "common/ConvertText.h"
#include "common/SysUtils.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "console/devices/QX7Params.h"
#include "console/devices/QX7Y.h"
#include "console/widgets/BitMask.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Start values in the order of kMaskNames, used when the page is built and again when it is
// cleared. As bits, 192 sets 6 and 7, 255 sets all eight, and 30 sets 1 to 4.
constexpr quint32 kMaskStart[8] = {192, 255, 255, 255, 255, 0, 0, 30};
const char *const kMaskNames[8] = {"FE_ON1", "FE_ON2", "FE_ON3", "FE_ON4", "FE_ON5", "FLAGS_P", "FLAGS_N", "FLAGS_G"};

// A number no single holds, refused in the words of the other refusals.
QString tooLarge(const QString &text)
{
    return ConvertText::Refused(text, QStringLiteral("число слишком велико"));
}

// Every line gets a closing '\r', the last one too.
QString hintLines(std::initializer_list<const char *> lines)
{
    QString s;
    for (const char *l : lines)
        s += QString::fromUtf8(l) + QLatin1Char('\r');
    return s;
}

QString maskHint(int i)
{
    // i is the index of the mask in kMaskNames, not a parameter number. The masks 1 to 4 get an
    // empty hint.
    switch (i) {
    case 0:
        return hintLines({"Бит 0 = 0 - Регистрация события G1<min выключена", "Бит 1       - Резерв",
                          "Бит 2 = 0 - Регистрация события G2<min выключена", "Бит 3       - Резерв",
                          "Бит 4 = 0 - Регистрация события t3<min выключена", "Бит 5       - Резерв",
                          "Бит 6       - Резерв", "Бит 7       - Резерв"});
    case 5:
        return hintLines({"Бит 0 = 1 - датчик P1 абсолютного давления", "Бит 1 = 1 - датчик P2 абсолютного давления",
                          "Бит 2 = 1 - датчик P3 абсолютного давления", "Бит 3 = 1 - датчик P4 абсолютного давления",
                          "Бит 4 = 1 - Pбар - измеряемое", "Бит 5 = 1 - архивирование: Рбар",
                          "Бит 6 = 1 - выдача на дисплей Р: абсолютного", "Бит 7 = 1 - контроль шунтирования"});
    case 6:
        return hintLines(
            {"Бит 0 = 0 - коэфф. для погружных ПР: вводимый  коэфф",
             "Бит 1 = 0 - режимы интеграторов: несинхронизированный счет массы и количества теплоты",
             "Бит 2 = 0 - режим измерения Тгвс в QX-7-5:измеряемая модулем ЛУФ ",
             "Бит 3 = 0 - счет реверса G1 в M2 (V2) для расходомера: выключен", "Бит 4 = 0 - ПР: электромагнитный",
             "Бит 5 = 0 - Px:измеряемое значение", "Бит 6 = 0 - плотность: расчитанное по t и P значение",
             "Бит 7 = 0 - режим пустых труб в QX-7-4..QX-7-6: нет потока"});
    case 7:
        return hintLines({"Бит 0 = 1 - счет в приборе: остановлен", "Бит 1 = 1 - на дисплее: массовые величины",
                          "Бит 2 = 1 - t холодной воды: программируется",
                          "Бит 3 = 1 - архивация M / V или выдача на АТЧВ: масса",
                          "Бит 4 = 1 - характеристики термопреобразователей:1.3851",
                          "Бит 5 = 0 - осреднение расхода:осреднение по 16 сек",
                          "Бит 6 = 0 - связь с модулем LON: выключена",
                          "Бит 7 = 0 - тип преобразователя расхода: полнопроходный"});
    default: return QString();
    }
}

} // namespace

// ---- the table control

void TEepromGrid::DrawCell(QPainter &p, int col, int row, const QRect &rect, const TDrawState &state)
{
    // Fixed and selected cells keep the base drawing, so the selection stays visible over the
    // coloured rows.
    if (state.fixed || state.selected || !OnCellColor) {
        TStringGrid::DrawCell(p, col, row, rect, state);
        return;
    }
    // This replaces the base drawing completely, so the background, the pen and the text all have
    // to be set here.
    p.fillRect(rect, OnCellColor(col, row));
    p.setPen(palette().color(QPalette::Text));
    DrawCellText(p, rect, Cells(col, row));
}

void TEepromGrid::keyPressEvent(QKeyEvent *event)
{
    // Enter is taken only when a handler is set, and it does not reach the base table, which would
    // handle the key in its own way as well.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && OnKeyDown) {
        OnKeyDown(event->key());
        event->accept();
        return;
    }
    TStringGrid::keyPressEvent(event);
}

// ---- building and setting up

void TStatQX7Form::buildParamPage()
{
    auto *pl = new QVBoxLayout(tsParam);
    PanelParam = fk::make<QWidget>(tsParam, "PanelParam");
    pl->addWidget(PanelParam);
    auto *pg = new QGridLayout(PanelParam);
    pg->addWidget(fk::make<QLabel>(PanelParam, "Label3", QStringLiteral("Флаги включения ошибок:")), 0, 0, 1, 2);
    pg->addWidget(fk::make<QLabel>(PanelParam, "Label4", QStringLiteral("Флаги режима работы прибора:  ")), 0, 2, 1,
                  2);
    static const char *const rowLabels[8] = {"1", "2", "3", "4", "5", "<P>", "<N>", "<G>"};
    static const char *const labelNames[8] = {"LabelFE1", "LabelFE2", "LabelFE3", "LabelFE4",
                                              "LabelFE5", "LabelFP",  "LabelFN",  "LabelFG"};
    // Holds all eight masks in index order until they are handed out to FE_ON and the three FLAGS
    // members below.
    std::array<TBitMask *, 8> masks{};
    for (int i = 0; i < 8; ++i) {
        TBitMask *m = fk::make<TBitMask>(PanelParam, kMaskNames[i]);
        m->SetSize(8);
        // The start value is set before the change signals are connected further down, so building
        // the page cannot ask for a parameter write.
        m->SetValue(kMaskStart[i]);
        m->SetHint(maskHint(i));
        // The parameter number travels with the widget: FE_ON1Change reads it from the sender to
        // know what to write.
        m->setProperty("Tag", QX7Params::MaskParam(i));
        masks[size_t(i)] = m;
        const int col = i < 5 ? 0 : 2;
        // Masks 0 to 4 fill rows 1 to 5 on the left, masks 5 to 7 rows 1 to 3 on the right: index
        // 5 gives 5 - 4 = 1. Row 0 holds the two headings.
        const int row = i < 5 ? i + 1 : i - 4;
        // plain text: "<P>" is no paragraph mark
        auto *label = fk::make<QLabel>(PanelParam, labelNames[i], QString::fromLatin1(rowLabels[i]));
        label->setTextFormat(Qt::PlainText);
        pg->addWidget(label, row, col);
        pg->addWidget(m, row, col + 1);
    }
    for (int i = 0; i < 5; ++i) {
        FE_ON[size_t(i)] = masks[size_t(i)];
        // These five stay disabled, as SetFlagMasksEnabled switches the three FLAGS masks only.
        FE_ON[size_t(i)]->SetEnabled(false);
    }
    FLAGS_P = masks[5];
    FLAGS_N = masks[6];
    FLAGS_G = masks[7];
    connect(FE_ON[2], &TBitMask::OnChange, this, &TStatQX7Form::FE_ON1Change);
    connect(FLAGS_P, &TBitMask::OnChange, this, &TStatQX7Form::FLAGS_PChange);
    connect(FLAGS_N, &TBitMask::OnChange, this, &TStatQX7Form::FLAGS_NChange);
    connect(FLAGS_G, &TBitMask::OnChange, this, &TStatQX7Form::FLAGS_GChange);

    pg->addWidget(fk::make<QLabel>(PanelParam, "Label5", QStringLiteral("Таблица параметров:")), 6, 0, 1, 4);
    EEPROM_Grid = fk::make<TEepromGrid>(PanelParam, "EEPROM_Grid");
    EEPROM_Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    EEPROM_Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    EEPROM_Grid->OnCellColor = [this](int col, int row) { return ParameterCellColor(col, row); };
    EEPROM_Grid->OnKeyDown = [this](int key) { EEPROM_GridKeyDown(key); };
    // The signal gives the row first and the handler takes the column first, hence the swap. The
    // previous cell is not needed.
    connect(EEPROM_Grid, &QTableWidget::currentCellChanged, this,
            [this](int row, int col, int, int) { EEPROM_GridSelectCell(col, row); });
    // A double click on the cell that is already current raises no currentCellChanged. After
    // clearParamPage has set FParamRow to 0, the row would be unknown without this explicit
    // selection.
    connect(EEPROM_Grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int col) {
        EEPROM_GridSelectCell(col, row);
        EEPROM_GridDblClick();
    });
    pg->addWidget(EEPROM_Grid, 7, 0, 1, 4);
    pg->setRowStretch(7, 1);
    auto *gaugeLab = fk::make<QLabel>(PanelParam, "Label6", QStringLiteral("Процесс обработки параметров"));
    gaugeLab->hide();
    pg->addWidget(gaugeLab, 8, 0, 1, 4);
    Gauge1 = fk::make<QProgressBar>(PanelParam, "Gauge1");
    // GaugeMaxValue gives this upper end to the callers and SetGaugeProgress clamps to it, so the
    // range is set in this one place.
    Gauge1->setRange(0, 115);
    Gauge1->hide();
    pg->addWidget(Gauge1, 9, 0, 1, 4);
}

void TStatQX7Form::setupParamTable()
{
    EEPROM_Grid->SetColCount(4);
    // One row more than there are parameters: row 0 is the heading, and the parameters start at
    // row 1.
    EEPROM_Grid->SetRowCount(QX7Params::RowCount + 1);
    EEPROM_Grid->SetFixedRows(1);
    EEPROM_Grid->SetFixedCols(2);
    EEPROM_Grid->SetCells(0, 0, QStringLiteral("№"));
    EEPROM_Grid->SetCells(1, 0, QStringLiteral("Параметр"));
    EEPROM_Grid->SetCells(2, 0, QStringLiteral("Заводское значение"));
    EEPROM_Grid->SetCells(3, 0, QStringLiteral("Значение прибора"));
    EEPROM_Grid->SetColWidths(0, 25);
    // The name column takes what the others leave, but at least 100 pixels: a table 600 wide gives
    // 320, one 300 wide would give 20 and gets 100.
    EEPROM_Grid->SetColWidths(1, qMax(100, EEPROM_Grid->width() - 280));
    EEPROM_Grid->SetColWidths(2, 110);
    EEPROM_Grid->SetColWidths(3, 110);
    int row = 1;
    // The row counts positions while r.Number is the parameter's own number. The two need not
    // agree, so later code finds a row through GridRow and a number through column 0.
    for (const QX7Params::TParamRow &r : QX7Params::Rows())
        SetParameterRow(r.Number, row++, QString::fromUtf8(r.Name), QString::fromUtf8(r.Factory));
    for (int r = 0; r < EEPROM_Grid->RowCount(); ++r)
        EEPROM_Grid->SetRowHeights(r, 15);
}

void TStatQX7Form::SetParameterRow(int number, int row, const QString &name, const QString &factory)
{
    // Column 0 is more than a label: EEPROM_GridDblClick reads the parameter number back from it.
    // Column 3, the device's value, is left alone here.
    EEPROM_Grid->SetCells(0, row, QString::number(number));
    EEPROM_Grid->SetCells(1, row, name);
    EEPROM_Grid->SetCells(2, row, factory);
}

void TStatQX7Form::clearParamPage()
{
    // Starts at 1 to keep the heading; the factory values in column 2 stay as well.
    for (int r = 1; r < EEPROM_Grid->RowCount(); ++r)
        EEPROM_Grid->SetCells(3, r, QString());
    for (int i = 0; i < 8; ++i)
        parameterMask(QX7Params::MaskParam(i))->SetValue(kMaskStart[i]);
    UpdateShsColumns();   // no shunting known for the new meter yet
    // Row 0 means that no parameter is selected, and EEPROM_GridDblClick refuses it. The table's
    // own current cell is not moved.
    FParamRow = 0;
    EEPROM_Grid->viewport()->update();
}

void TStatQX7Form::SetPanelParamVisible(bool on)
{
    PanelParam->setVisible(on);
}

// ---- the page as the parameters' store

TBitMask *TStatQX7Form::parameterMask(int n) const
{
    // Null means that the parameter has no mask, and the callers then turn to the table. The
    // subtraction ties the masks 0 to 4 to the parameters 2 to 6: n = 2 gives FE_ON[0], n = 6
    // gives FE_ON[4].
    switch (QX7Params::MaskIndex(n)) {
    case 0: case 1: case 2: case 3: case 4: return FE_ON.at(size_t(n - 2));
    case 5: return FLAGS_P;
    case 6: return FLAGS_N;
    case 7: return FLAGS_G;
    default: return nullptr;
    }
}

QString TStatQX7Form::GetParameterText(int n) const
{
    // A mask is given as a decimal number, a table parameter as the text on show.
    if (TBitMask *m = parameterMask(n))
        return QString::number(m->Value());
    // GridRow answers 0 for a parameter without a row. That cannot clash with a real one, since
    // row 0 is the heading; the result is then an empty string.
    if (const int r = QX7Params::GridRow(n))
        return EEPROM_Grid->Cells(3, r);
    return QString();
}

void TStatQX7Form::SetParameterValue(int n, double value)
{
    if (TBitMask *m = parameterMask(n)) {
        // The shunting bit is read before the mask changes, so the two states can be compared
        // afterwards: 0 to 128 updates the columns, 128 to 129 does not. A value is rounded and
        // cut to its low eight bits, so 3.6 becomes 4 and 300 becomes 44.
        const bool shs = FLAGS_P->Value() & 0x80u;
        // a value with no whole number in 64 bits leaves the mask as it is
        if (const auto whole = common::WholeAs<qint64>(std::round(value)))
            m->SetValue(quint32(*whole) & 0xFFu);
        // the calibration page's Shs column follows the shunting bit at once
        if (m == FLAGS_P && shs != bool(FLAGS_P->Value() & 0x80u))
            UpdateShsColumns();
        return;
    }
    // The text is made with FLAGS_P as it stands now; a later change of that mask does not rewrite
    // the rows already filled. A number without a row is ignored.
    if (const int r = QX7Params::GridRow(n))
        EEPROM_Grid->SetCells(3, r, QX7Params::RowText(n, value, quint8(FLAGS_P->Value())));
}

quint8 TStatQX7Form::FlagsPValue() const
{
    return quint8(FLAGS_P->Value());
}

void TStatQX7Form::SetFlagsPValue(quint8 v)
{
    FLAGS_P->SetValue(v);
}

void TStatQX7Form::SetFlagMasksEnabled(bool on)
{
    // Only these three can be opened for editing; the FE_ON masks keep the state given to them in
    // buildParamPage.
    FLAGS_P->SetEnabled(on);
    FLAGS_N->SetEnabled(on);
    FLAGS_G->SetEnabled(on);
}

void TStatQX7Form::RepaintParameters()
{
    // The colours are worked out while a cell is drawn, so a repaint is enough to bring them up to
    // date.
    EEPROM_Grid->viewport()->update();
}

void TStatQX7Form::SetGaugeProgress(int v)
{
    // A progress bar ignores a value outside its range and would stand still, so the value is
    // clamped: 130 shows as 115, -1 as 0.
    Gauge1->setValue(qBound(Gauge1->minimum(), v, Gauge1->maximum()));
}

int TStatQX7Form::GaugeMaxValue() const
{
    return Gauge1->maximum();
}

QColor TStatQX7Form::ParameterCellColor(int col, int row) const
{
    if (row < 1 || col < 2)
        return QColor(0xF0, 0xF0, 0xF0);   // fixed cells
    // Both value columns of a row get the same colour, since the column plays no part from here
    // on. ValuesDiffer decides what counts as different, not a plain comparison of the strings.
    const bool differ = QX7Params::ValuesDiffer(EEPROM_Grid->Cells(2, row), EEPROM_Grid->Cells(3, row));
    return differ ? QColor(Qt::yellow) : QColor(Qt::white);
}

// ---- selection and editing

void TStatQX7Form::EEPROM_GridSelectCell(int ACol, int ARow)
{
    Q_UNUSED(ACol);
    // Only the row matters, as a row is one parameter. This is the row that EEPROM_GridDblClick
    // edits, whether it is called by mouse or by Enter.
    FParamRow = ARow;
}

void TStatQX7Form::EEPROM_GridKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        EEPROM_GridDblClick();
}

void TStatQX7Form::EEPROM_GridDblClick()
{
    // A locked platform stops the edit before any question is asked. Without a model the edit goes
    // on.
    if (m_model && m_model->LockedPlatforma())
        return;
    // The header row holds no parameter (Enter before any selection).
    if (FParamRow < 1 || FParamRow >= EEPROM_Grid->RowCount())
        return;
    bool numberOk = false;
    // The number comes from the cell, not from the row index, because the two can differ.
    const int n = EEPROM_Grid->Cells(0, FParamRow).toInt(&numberOk);
    if (!numberOk)
        return;
    // The question opens with the present value, and text brings back the answer. Up to the final
    // Yes the table is not touched, so every return on the way leaves the old value on show.
    QString text = EEPROM_Grid->Cells(3, FParamRow);
    if (!dlg::InputQuery(QStringLiteral("Изменение параметра ") + EEPROM_Grid->Cells(0, FParamRow),
                         QStringLiteral("Новое значение"), text))
        return;
    text = text.trimmed();
    // The check runs before the write question, so the user is never asked to confirm a value that
    // would be refused.
    switch (QX7Params::CheckEdit(n, text)) {
    case QX7Params::TEditCheck::Ok: break;
    case QX7Params::TEditCheck::NotNumber:
        dlg::MessageDlg(ConvertText::NotNumber(text), dlg::mtError, dlg::mbOK, this);
        return;
    case QX7Params::TEditCheck::OutOfRange:
        // A byte parameter is told its limits 0..255; for the others being out of range means that
        // the number is too large.
        dlg::MessageDlg(QX7Params::IsByte(n)
                            ? common::Format(QStringLiteral("Значение параметра %d (%s) вне пределов 0..255.\r\n"
                                                            "Параметр не записан."),
                                             {n, text})
                            : tooLarge(text),
                        dlg::mtError, dlg::mbOK, this);
        return;
    }
    if (dlg::MessageDlg(QStringLiteral("Записать параметр в прибор?"), dlg::mtConfirmation, dlg::mbYes | dlg::mbNo,
                        this)
        != dlg::mrYes)
        return;
    // The text goes into the table before the request, so a handler that reads the value through
    // GetParameterText(n) gets the new one.
    EEPROM_Grid->SetCells(3, FParamRow, text);
    RequestParameterWrite(n);
}

void TStatQX7Form::RequestParameterWrite(int n)
{
    // The handler receives only the form, so the number must be stored before the call.
    FWriteParamNo = n;
    if (OnWriteParameter)
        OnWriteParameter(this);
}

void TStatQX7Form::FE_ON1Change()
{
    // Changes of the mask while the model is locked are not passed on as writes.
    if (m_model && m_model->Locked())
        return;
    // sender() is set only during a signal; a direct call finds no mask and requests nothing.
    if (auto *mask = qobject_cast<TBitMask *>(sender()))
        RequestParameterWrite(mask->property("Tag").toInt());
}

void TStatQX7Form::FLAGS_PChange()
{
    // The literal is the number of the FLAGS_P parameter. Its bit 7 is the shunting bit, so the
    // Shs columns are brought up to date after the request.
    RequestParameterWrite(28);
    UpdateShsColumns();
}

void TStatQX7Form::FLAGS_NChange()
{
    RequestParameterWrite(29);
}

void TStatQX7Form::FLAGS_GChange()
{
    RequestParameterWrite(30);
}

// ---- the parameter file

void TStatQX7Form::loadParameterFile(const QString &file)
{
    // A value the parameter cannot hold is refused as an edit of it would be: it is
    // neither shown nor written later.
    const QMap<int, double> values = QX7Params::ReadEepFile(file);
    // Refusals are collected and shown in one message at the end, so one bad value neither stops
    // the loading nor opens a box of its own.
    QStringList refused;
    // The map runs in ascending order of parameter numbers, and so do the lines of the message.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int n = it.key();
        if (QX7Params::InRange(n, it.value())) {
            SetParameterValue(n, it.value());
            continue;
        }
        const QString text = common::FloatToStr(it.value());
        refused << (QX7Params::IsByte(n)
                        ? common::Format(QStringLiteral("Значение параметра %d (%s) вне пределов 0..255."), {n, text})
                        : tooLarge(text));
    }
    // The page counts as filled even when some values were refused. The message comes after the
    // repaint request and the button update, so it does not hold them up.
    SetPageFilled(pgParam, true);
    RepaintParameters();
    UpdateWriteButton();
    if (!refused.isEmpty())
        dlg::MessageDlg(refused.join(QStringLiteral("\r\n"))
                            + (refused.size() == 1 ? QStringLiteral("\r\nПараметр не загружен.")
                                                   : QStringLiteral("\r\nЭти параметры не загружены.")),
                        dlg::mtError, dlg::mbOK, this);
}

void TStatQX7Form::saveParameterFile(const QString &file)
{
    QString error;
    // The writer asks for each value through the callback, so the file gets what the page shows at
    // this moment, edits included.
    if (!QX7Params::WriteEepFile(file, [this](int n) { return GetParameterText(n); }, &error))
        dlg::MessageDlg(QStringLiteral("Файл ") + file + QStringLiteral(" не записан: ") + error, dlg::mtError,
                        dlg::mbOK, this);
}
