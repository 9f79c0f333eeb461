#include "service/config/forms/Conf_ParamQX7.h"

#include "common/FileWrite.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "service/config/Conf_ParamQX7.h"
#include "service/config/Conf_Transfer.h"
#include "service/link/Prot_.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QTreeWidget>

using namespace Conf;

TParamQX7::TParamQX7(QWidget *parent, TStatusBar status)
    : m_parent(parent), m_status(std::move(status))
{
}

TParamQX7::~TParamQX7()
{
    delete Panel.data();
}

bool TParamQX7::Shown() const
{
    return Panel && Panel->isVisible();
}

void TParamQX7::build()
{
    Panel = fk::place<QFrame>(m_parent, "ParamQX7", QRect(10, 30, 440, 165));
    Panel->setFrameShape(QFrame::StyledPanel);
    Panel->setAutoFillBackground(true);
    Label = fk::place<QLabel>(Panel, "ParamQX7Label", QRect(10, 5, 320, 15),
                              QStringLiteral("Параметры прибора QX-7(DR-7))"));
    ListView = fk::place<QTreeWidget>(Panel, "ParamQX7List", QRect(10, 20, 325, 123));
    ListView->setRootIsDecorated(false);
    ListView->setHeaderLabels({QStringLiteral("№ пар"), QStringLiteral("Значение пар"), QStringLiteral("Байты")});
    fitColumns();
    ReadButton = fk::place<QPushButton>(Panel, "ParamQX7Read", QRect(355, 30, 75, 25), QStringLiteral("Считать"));
    CloseButton = fk::place<QPushButton>(Panel, "ParamQX7Close", QRect(355, 70, 75, 25), QStringLiteral("Закрыть"));
    ProgressBar = fk::place<QProgressBar>(Panel, "ParamQX7Progress", QRect(10, 148, 325, 8));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    QObject::connect(ReadButton, &QPushButton::clicked, Panel, [this] { ReadParams(); });
    QObject::connect(CloseButton, &QPushButton::clicked, Panel, [this] { CloseClick(); });
}

bool TParamQX7::Create()
{
    if (m_reading)
        return false;
    if (!Panel)
        build();
    Panel->show();
    Panel->raise();
    for (int p = 0; p < 2; ++p)
        m_savedStatus[p] = m_status.PanelText ? m_status.PanelText(p) : QString();
    ReadParams();
    return true;
}

void TParamQX7::fitColumns()
{
    // The layout's widths, or wider where the header's text or a value shown needs
    // it (the style draws a header's text inside a margin on either side). What the
    // list then needs more than its box (beside the vertical scroll bar its rows
    // always have) comes back from columns wider than their own texts, the first
    // first; a list still too wide scrolls sideways rather than cut a value.
    const int widths[3] = {95, 95, 115};
    QHeaderView *header = ListView->header();
    header->setStretchLastSection(false);
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    int need[3];
    int want[3];
    int total = 0;
    for (int i = 0; i < 3; ++i) {
        const int text = header->fontMetrics().horizontalAdvance(ListView->headerItem()->text(i)) + 2 * margin + 2;
        ListView->resizeColumnToContents(i);   // the header's and the rows' own need
        need[i] = std::max(text, ListView->columnWidth(i));
        want[i] = std::max(widths[i], need[i]);
        total += want[i];
    }
    const int room = ListView->contentsRect().width()
                     - ListView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ListView);
    for (int i = 0, over = total - room; i < 3 && over > 0; ++i) {
        const int give = std::min(over, want[i] - need[i]);
        want[i] -= give;
        over -= give;
    }
    for (int i = 0; i < 3; ++i)
        if (ListView->columnWidth(i) != want[i])
            ListView->setColumnWidth(i, want[i]);
}

void TParamQX7::setButtons(bool enabled)
{
    ReadButton->setEnabled(enabled);
    CloseButton->setEnabled(enabled);
}

void TParamQX7::ReadParams()
{
    if (m_reading || !Panel)
        return;
    m_reading = true;
    // The main window may go while a request waits: keep to the panel's lifetime.
    const QPointer<QFrame> panel = Panel;
    ListView->clear();
    fitColumns();
    setButtons(false);
    if (m_status.TimeTextStatus)
        m_status.TimeTextStatus(QStringLiteral("Считываются параметры. Ждите..."), -1, 1);

    const QString name = MeterConfFileName(Prot_::DevAddr);
    const QString path = QDir::current().absoluteFilePath(name);
    // An older file of the name is replaced only when the user agrees.
    const bool go = !QFileInfo::exists(path)
                    || dlg::MessageBox(QStringLiteral("Файл ") + name
                                           + QStringLiteral(" уже есть в рабочей директории. Перезаписать?"),
                                       QStringLiteral("Сообщение"), dlg::MB_YESNO)
                           == dlg::IDYES;
    if (go) {
        QSaveFile file(path);
        QString why;
        if (!common::OpenSaveFile(file, &why)) {
            dlg::ShowMessage(QStringLiteral("Ошибка при создании файла ") + name + QLatin1Char('\n') + why);
        } else {
            bool complete = true;
            bool written = true;
            const QList<TOldParam> params = OldMeterParams(Prot_::OldMeterType);
            auto next = params.cbegin();
            for (int n = 0; n <= OldParamLast; ++n) {
                if (next != params.cend() && next->Num == n) {
                    const TOldParam &p = *next++;
                    QByteArray data(p.Len, '\0');
                    const bool got = Prot_::ReadParam(data.data(), p.Num, p.Len);
                    if (!panel)
                        return;
                    if (!got) {
                        dlg::ShowMessage(QStringLiteral("Сбой чтения параметр") + QLatin1Char('a') + QLatin1Char(' ')
                                         + QString::number(p.Num));
                        complete = false;
                        break;
                    }
                    auto *row = new QTreeWidgetItem(ListView);
                    row->setText(0, QString::number(p.Num));
                    row->setText(1, OldParamValueText(p, data));
                    row->setText(2, OldParamBytesText(p, data));
                    fitColumns();
                    const QByteArray line = OldParamLine(p, data);
                    written = written && common::WriteAll(file, line.constData(), line.size(), &why);
                }
                if (n >= 1 && (n < 7 || n > 25))
                    ProgressBar->setValue(OldParamProgress(n));
            }
            // The file keeps what was read, also after a failed request; one cut
            // short by the disk leaves an older file as it was.
            if (!written || !common::CommitFile(file, &why))
                dlg::ShowMessage(QStringLiteral("Ошибка при создании файла ") + name + QLatin1Char('\n') + why);
            else if (complete)
                dlg::ShowMessage(QStringLiteral("Параметры успешно считаны"));
        }
    }
    if (!panel)
        return;
    ProgressBar->setValue(0);
    setButtons(true);
    if (m_status.TimeTextStatus)
        for (int p = 0; p < 2; ++p)
            m_status.TimeTextStatus(m_savedStatus[p], -1, p);
    m_reading = false;
}

void TParamQX7::CloseClick()
{
    if (m_reading || !Panel)
        return;
    Panel->hide();
    // the click that got here comes from a child of the panel
    Panel->deleteLater();
    Panel = nullptr;
    Label = nullptr;
    ListView = nullptr;
    ReadButton = nullptr;
    CloseButton = nullptr;
    ProgressBar = nullptr;
}
