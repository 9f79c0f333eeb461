#pragma once
// What the tests of the console's windows share: the windows made as the program
// makes them, on a settings file of the test's own, and a device-list item told in
// one line.
#include "common/CodePages.h"
#include "common/LinkKind.h"
#include "console/Korvex.h"
#include "console/forms/StartFrm.h"
#include "console/link/KorvexIni.h"
#include "console/link/UserItem.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace cwin {

using common::LinkKind;

// The console's windows on a settings file of their own, created as the program
// creates them; the start sequence is left to the test.
class Console
{
public:
    explicit Console(const QByteArray &iniText = QByteArray())
    {
        if (!iniText.isEmpty())
            writeFile(iniText);
        KorvexIni::SetFileName(iniPath());
        Korvex::CreateForms();
        StartForm->Timer2->stop();
        StartForm->SetArguments({});
    }
    ~Console() { close(); }

    void close()
    {
        if (StartForm)
            Korvex::FreeForms();
    }
    void reopen()
    {
        close();
        Korvex::CreateForms();
        StartForm->Timer2->stop();
        StartForm->SetArguments({});
    }

    QString iniPath() const { return dir.filePath(QStringLiteral("Korvex.INI")); }
    void writeFile(const QByteArray &text)
    {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString fileText() const
    {
        QFile f(iniPath());
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return common::fromCp1251(f.readAll());
    }

    QTemporaryDir dir;
};

// An item in one line: the model, the link and its fields, the time-out and the
// addresses.
inline QString describe(const TUserItem &it)
{
    static const char *const kinds[] = {"serial", "tcp", "broker"};
    const LinkKind kind = common::linkKindFromInt(it.typeOfConnect);
    QString s = QStringLiteral("unit=%1 kind=%2").arg(it.typeOfUnit).arg(QLatin1String(kinds[common::toInt(kind)]));
    switch (kind) {
    case LinkKind::Serial: s += QStringLiteral(" port=%1 baud=%2").arg(it.Port).arg(it.Baud, 0, 16); break;
    case LinkKind::Tcp: s += QStringLiteral(" ip=%1 port=%2").arg(it.IP_Addr).arg(it.Port); break;
    case LinkKind::Broker:
        s += QStringLiteral(" ip=%1 port=%2 hw=%3 dk=%4 baud=%5")
                 .arg(it.IP_Addr).arg(it.Port).arg(it.Hardware_ID).arg(it.DK_Port).arg(it.Baud);
        break;
    }
    return s + QStringLiteral(" to=%1 addr=%2 sub=%3")
                   .arg(it.timeOut).arg(quint32(it.NetAddr), 0, 16).arg(it.SubNetAddr);
}

} // namespace cwin
