// The configuration window's commands with the meter: the configuration read from
// it, the default image and an edited configuration written into it.
#include "service/config/forms/Conf.h"

#include "common/PumpWait.h"
#include "common/forms/Dialogs.h"
#include "service/config/Conf_Files.h"
#include "service/config/Conf_Image.h"
#include "service/config/Conf_Transfer.h"
#include "service/link/Prot_.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <cstring>

using namespace Conf;

namespace {

const QString kCaption = QStringLiteral("Настройка конфигурации");
const QString kMessage = QStringLiteral("Сообщение");

// The hourglass while it lives.
struct WaitCursor
{
    // Qt stacks override cursors, so each one set needs exactly one restore. A copy of this object
    // would restore twice, hence the deleted copy operations.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

QString numberText(const quint8 addr[4])
{
    QString name = MeterConfFileName(addr);
    name.chop(4);
    return name;
}

} // namespace

void TConfig::SetHost(THost host)
{
    m_host = std::move(host);
}

void TConfig::showStatus(const QString &text)
{
    StatusPanel->setText(text);
    // repaint draws at once instead of waiting for the event loop, so the text is on screen before
    // a long transfer begins.
    StatusPanel->repaint();
}

// Ends a transfer and carries out a close that was asked for while it ran. m_transfer is reset
// before close(), so code reacting to the close finds no transfer running, and m_closeAsked is
// cleared so that the request is served once.
void TConfig::endTransfer(bool close)
{
    m_transfer = Transfer::None;
    if (close || m_closeAsked) {
        m_closeAsked = false;
        this->close();
        common::ProcessMessages();
    }
}

// Allows a write only while Prot_::DevAddr still holds the address of the meter the host
// identified. Without the host's callback there is nothing to compare and the write goes ahead. An
// empty text means that no objection was found.
bool TConfig::meterStillIdentified()
{
    if (!m_host.IdentifiedMeter)
        return true;
    quint8 identified[4] = {};
    QString version;
    QString text;
    if (!m_host.IdentifiedMeter(identified, version))
        text = QStringLiteral("Конфигурация не записана: прибор не найден. Найдите прибор и повторите.");
    else if (std::memcmp(identified, Prot_::DevAddr, 4) != 0)
        text = QStringLiteral("Конфигурация не записана: адрес прибора ") + numberText(identified)
               + QStringLiteral(" изменён другим окном на ") + numberText(Prot_::DevAddr)
               + QStringLiteral(". Найдите прибор заново и повторите запись.");
    if (text.isEmpty())
        return true;
    dlg::MessageBox(text, QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
    return false;
}

// ---- read from the meter ----

void TConfig::Button4Click()
{
    NewProject = false;
    setWindowTitle(kCaption + QLatin1Char('.'));
    setMapEntries(false);
    WaitCursor wait;
    // These three buttons return to the state they had before the read, whatever its result, while
    // Button4 is always enabled again.
    const bool b3 = Button3->isEnabled();
    const bool b6 = Button6->isEnabled();
    const bool b8 = Button8->isEnabled();
    for (QPushButton *b : {Button3, Button6, Button8, Button4})
        b->setEnabled(false);
    // When a close was asked for during the read, the wizard does not move to page 3; endTransfer
    // at the end closes the window instead.
    if (ReadConfFromCont() && !m_closeAsked) {
        WizardPage = 3;
        WizardFirstPage = 3;
        showPage(3);
        Button1->setEnabled(false);
        Button2->setEnabled(true);
        Button10->setEnabled(true);
    }
    ConfPage1->setEnabled(true);
    Button4->setEnabled(true);
    Button3->setEnabled(b3);
    Button6->setEnabled(b6);
    Button8->setEnabled(b8);
    endTransfer(false);
}

bool TConfig::ReadConfFromCont()
{
    const QString name = MeterConfFileName(Prot_::DevAddr);
    const QString path = QDir::current().absoluteFilePath(name);
    // The question comes before any data is read, and every answer except Yes leaves the existing
    // file as it is.
    if (QFileInfo::exists(path)
        && dlg::MessageBox(QStringLiteral("Файл ") + name + QStringLiteral(" уже есть в рабочей директории. Перезаписать?"),
                           kMessage, dlg::MB_YESNO)
               != dlg::IDYES)
        return false;

    // The trailer names the firmware of the meter read: the one the main window
    // identified, not that of a file opened since.
    QString version = FirmwareVersion;
    quint8 identified[4] = {};
    QString identVersion;
    // The identified version counts only when its address matches the meter being read; otherwise
    // the trailer keeps FirmwareVersion.
    if (m_host.IdentifiedMeter && m_host.IdentifiedMeter(identified, identVersion)
        && std::memcmp(identified, Prot_::DevAddr, 4) == 0)
        version = identVersion;

    showStatus(QStringLiteral("Считывается конфигурация. Ждите ..."));
    // The flag is cleared before Button5 is enabled, so an abort left over from an earlier read
    // cannot stop this one. The transfer receives a function that returns the flag's current
    // value.
    ConfAbort = false;
    Button5->setEnabled(true);
    QString error;
    m_transfer = Transfer::Read;
    const TReadResult r = ReadConfMemory(
        path, VersionTrailer(version),
        {[this](int percent) { ProgressBar1->setValue(percent); }, [] { return ConfAbort; }}, &error);
    m_transfer = Transfer::None;
    // Every way out from here on runs this, so the progress bar, the status line and Button5 do
    // not stay in their transfer state.
    auto finish = [this] {
        ProgressBar1->setValue(0);
        showStatus(QString());
        Button5->setEnabled(false);
    };
    switch (r) {
    case TReadResult::Aborted:
        finish();
        return false;
    case TReadResult::LinkFailed:
        finish();
        dlg::ShowMessage(QStringLiteral("Конфигурация не считана"));
        return false;
    case TReadResult::FileFailed:
        finish();
        dlg::MessageBox(QStringLiteral("Файл ") + name + QStringLiteral(" не записан.\n") + error,
                        QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
        return false;
    case TReadResult::Read:
        break;
    }
    // ConfFileName takes the new path only after the file has been unpacked; on failure this
    // method leaves the name as it was.
    if (!UnPackFileConf(path)) {
        finish();
        return false;
    }
    ConfFileName = path;
    PictConf();
    // There is nothing left to abort, so Button5 goes off before the message box opens. The
    // success text stays in the status line behind the box until finish() clears it.
    Button5->setEnabled(false);
    showStatus(QStringLiteral("Конфигурация считана"));
    dlg::MessageBox(QStringLiteral("Конфигурация считана в файл ") + ConfName + QStringLiteral(".cfg"), kMessage,
                    dlg::MB_OK);
    ShowSheetQ();
    finish();
    return true;
}

// ---- zeroing ----

void TConfig::Button6Click()
{
    ConfPage1->setEnabled(false);
    if (dlg::MessageBox(QStringLiteral("При обнулении данные конфигурации будут потеряны. Выполнить?"), kMessage,
                        dlg::MB_YESNO | dlg::MB_ICONQUESTION)
        == dlg::IDYES) {
        WaitCursor wait;
        // the model stays as it is
        ConfImage = ConfImageDefault;
        // ConfImage is not put back afterwards, so it holds the default image even when the write
        // fails or is refused at its start.
        WriteConfToCont();
    }
    ConfPage1->setEnabled(true);
}

// ---- write to the meter ----

void TConfig::Button10Click()
{
    ConfPage6->setEnabled(false);
    {
        // The inner block restores the cursor before the page is enabled again.
        WaitCursor wait;
        WriteConfToCont();
    }
    ConfPage6->setEnabled(true);
}

void TConfig::WriteConfToCont()
{
    // m_transfer also serves as a lock: a write requested while another transfer runs returns at
    // once. The meter is checked before any button is disabled, so an early return has nothing to
    // undo.
    if (m_transfer != Transfer::None || !meterStillIdentified())
        return;
    m_transfer = Transfer::Write;
    // What is written is the image as it stands now; the wizard's buttons wait.
    const TConfImage image = ConfImage;
    // The states are saved because the wizard may have either button disabled already, and
    // enabling both afterwards would open a step it had closed.
    const bool back = Button1->isEnabled();
    const bool next = Button2->isEnabled();
    Button1->setEnabled(false);
    Button2->setEnabled(false);

    showStatus(QStringLiteral("Записывается конфигурация. Ждите ..."));
    int sent = 0;
    // The second callback is left empty, so unlike the read this transfer does not look at
    // ConfAbort. sent receives the count that decides below whether the warning about a mixed
    // configuration is added.
    const TWriteResult r = WriteConfImage(image,
                                          {[this](int percent) {
                                               ProgressBar1->setValue(percent);
                                               ProgressBar2->setValue(percent);
                                           },
                                           {}},
                                          &sent);
    // A write that stops after its first block leaves the meter with a mixture of the
    // new and the old configuration (a block whose answer was lost may be in too).
    const QString mixed = QStringLiteral("\nПрибор может содержать часть новой и часть прежней конфигурации. "
                                         "Запишите конфигурацию ещё раз, прежде чем пользоваться прибором.");
    bool restarted = false;
    if (r == TWriteResult::LinkFailed) {
        showStatus(QString());
        dlg::ShowMessage(QStringLiteral("Конфигурация не записана") + mixed);
    } else if (r == TWriteResult::WriteProtected) {
        // With sent at 0 or 1 the user is only told to lift the protection; from 2 on the warning
        // is added, since earlier blocks may already be in the meter. A failed link always brings
        // the warning.
        dlg::ShowMessage(QStringLiteral("Снимите защиту от записи и повторите.") + (sent > 1 ? mixed : QString()));
    } else {
        // && makes the clock depend on the answer: it is set only after Yes, with the time taken
        // once the box has closed. A failure here is only reported, and the restart follows all
        // the same.
        if (dlg::MessageBox(QStringLiteral("Синхронизировать <Дату/Время> с <Датой/Время> компьютера?"), kMessage,
                            dlg::MB_YESNO | dlg::MB_ICONQUESTION)
                == dlg::IDYES
            && !SetMeterClock(QDateTime::currentDateTime()))
            dlg::ShowMessage(QStringLiteral("Сбой при смене Даты/Времи"));
        // The meter restarts whatever it answers; the link follows it to 9600 baud.
        RestartMeter();
        if (m_host.RestartTail)
            m_host.RestartTail();
        // Only a completed write gets here, and the flag makes endTransfer close the window.
        restarted = true;
    }
    ProgressBar1->setValue(0);
    ProgressBar2->setValue(0);
    showStatus(QString());
    // The buttons are restored before endTransfer, which may close the window. After a failed
    // write the window stays open for another try, unless a close was asked for meanwhile.
    Button1->setEnabled(back);
    Button2->setEnabled(next);
    endTransfer(restarted);
}
