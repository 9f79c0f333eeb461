/*
 * Gives the device windows their shared way of attaching a poll step to the link, and the message
 * for a model no window serves. Both take what they need from ConsoleState at the moment of the
 * call.
 */
#include "console/link/DeviceWindow.h"

#include "common/Messages.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "console/link/ConsoleState.h"
#include "console/link/ConsoleTexts.h"
#include "console/link/KorvexIni.h"
#include "console/link/LinkPort.h"

void TDeviceWindow::ReportNotServed(int modelIndex)
{
    ConnectFrm::ReportNotSupported(modelIndex);
}

// Without a link nothing happens. The poll is suspended before its interval, priority and step are
// replaced, and resumed only when all three are set.
void TDeviceWindow::BindPoll(TLinkPort *link, std::function<void(QObject *Sender)> step)
{
    if (!link)
        return;
    const KorvexIni::TCommonSettings &s = ConsoleState::Settings();
    link->SuspendPoll();
    common::ProcessMessages();
    // Settings() can be changed freely, so the range is applied again here: a period of 5 becomes
    // 10. Clamping before the cast also keeps a negative value from turning into a huge unsigned
    // one.
    link->SetPollInterval(unsigned(KorvexIni::Period.clamp(s.period)));
    link->SetPollPriority(KorvexIni::Priority.clamp(s.priority));
    link->BindPollStep(std::move(step));
    link->ResumePoll();
    common::ProcessMessages();
}

namespace ConnectFrm {

void ReportNotSupported(int modelIndex)
{
    // An index outside the model list gives an empty name, and the message is still shown.
    const QString name = ModelName(modelIndex);
    QString text = ConsoleState::Extended()
                       ? common::Format(QStringLiteral("На данный момент тип %s не поддерживается "), {name})
                       : common::Format(QStringLiteral("Тип %s не поддерживается "), {name});
    text += QStringLiteral("\r\n      Версия ") + ConsoleTexts::Version() + QStringLiteral(" от ")
            + ConsoleTexts::VersionDate() + QStringLiteral("     \r\n") + ConsoleTexts::SupportLine()
            + QStringLiteral("\r\n");
    dlg::MessageDlg(text, dlg::mtInformation, 0);
}

} // namespace ConnectFrm
