// Every session speaks to its own meter from its first frame on. The console goes
// through one device list of QX-7, QX-7M, VIST, VKT-7 and TSRV meters, each with an
// address other than the one before, round after round; "Подключиться" is clicked
// while the poll of the session before waits for an answer, as a user clicks it.
// Every frame written to the wire is checked against the meter at the other end of
// the connection it went out on, and the first frame of each session finds the
// connecting text on the display and the link watchdog running.
#include <QtTest>

#include "common/LinkKind.h"
#include "console/Korvex.h"
#include "console/devices/Another_Frm_Proto.h"
#include "console/devices/QX7Panel.h"
#include "console/forms/AnotherFrm.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/DopSetFrm.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/QX7M_Frm.h"
#include "console/forms/StartFrm.h"
#include "console/forms/UserFrm.h"
#include "console/link/ConnectLink.h"
#include "console/link/KorvexIni.h"
#include "emulator/ForeignLink.h"
#include "emulator/MeterEmulator.h"
#include "tests/common/TimeScale.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

enum class Family { QX7, QX7M, Vist, Vkt7, Tsrv };

struct Meter
{
    Family family;
    int model;          // index in the model list
    quint32 address;    // the device list's address: the meter's number or bus address
    quint16 port = 0;   // its emulator on loopback TCP
};

QString hex(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex(' '));
}

quint32 le32(const QByteArray &f)
{
    return quint8(f[0]) | quint32(quint8(f[1])) << 8 | quint32(quint8(f[2])) << 16 | quint32(quint8(f[3])) << 24;
}

// Why frame f cannot be for meter m; empty when it is.
QString misfit(const Meter &m, const QByteArray &f)
{
    switch (m.family) {
    case Family::QX7:
    case Family::QX7M:
        if (f.size() != 16)
            return QStringLiteral("not a QX-7 family frame");
        return le32(f) == m.address ? QString() : QStringLiteral("to %1").arg(le32(f), 8, 16, QLatin1Char('0'));
    case Family::Vist:
        if (!f.endsWith('\r') || f.startsWith("\xFF\xFF"))
            return QStringLiteral("not a VIST command");
        if (f.startsWith("CALL ") && f.mid(5).trimmed().toUInt() != m.address)
            return QStringLiteral("calls another meter");
        return QString();
    case Family::Vkt7:
        if (!f.startsWith("\xFF\xFF") || !Another_Frm::CheckCRC(f.mid(2)))
            return QStringLiteral("not a VKT-7 frame");
        return quint8(f[2]) == m.address % 100 ? QString() : QStringLiteral("to another address");
    case Family::Tsrv:
        if (f.startsWith("\xFF\xFF") || !Another_Frm::CheckCRC(f))
            return QStringLiteral("not a Modbus frame");
        return quint8(f[0]) == (m.address & 0xFF) ? QString() : QStringLiteral("to another address");
    }
    return QStringLiteral("?");
}

} // namespace

class TestConsoleSessionStart : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<emu::MeterEmulator>> m_meters;
    std::vector<std::unique_ptr<emu::ForeignEmulator>> m_foreign;
    std::vector<Meter> m_list;

    quint16 startQX7(emu::Model model, quint32 number)
    {
        emu::Options o;
        o.model = model;
        o.number = QStringLiteral("%1").arg(number, 8, 16, QLatin1Char('0'));
        o.oldType = 3;
        auto e = std::make_unique<emu::MeterEmulator>(o);
        if (!e->listenTcp())
            return 0;
        e->faults().delayMs = 30;   // a poll spends its time waiting for answers
        m_meters.push_back(std::move(e));
        return m_meters.back()->tcpPort();
    }
    quint16 startForeign(emu::ForeignKind kind, quint32 address)
    {
        emu::ForeignOptions o;
        o.kind = kind;
        o.address = address;
        auto e = std::make_unique<emu::ForeignEmulator>(o);
        if (!e->listenTcp())
            return 0;
        e->faults().delayMs = 30;
        m_foreign.push_back(std::move(e));
        return m_foreign.back()->tcpPort();
    }

    // The device list's items, one per meter, on the meters' TCP ports.
    void fillList()
    {
        TConnectForm &c = *ConnectForm;
        c.SetConnectionKind(common::LinkKind::Tcp);
        c.TCPPort_IP->setText(QStringLiteral("127.0.0.1"));
        c.TimeOutEdt->setValue(300);
        UserForm->SetCount(int(m_list.size()));
        for (int i = 0; i < int(m_list.size()); ++i) {
            UserForm->SetCurrent(i);
            c.SetModelIndex(m_list[size_t(i)].model);
            c.SetNetAddrValue(qint32(m_list[size_t(i)].address));
            c.TCPPort_Number->setValue(m_list[size_t(i)].port);
            QVERIFY(UserForm->StoreItem());
        }
    }

    // What the session's window shows, and whether its link watchdog runs.
    static QString displayOf(Family f)
    {
        switch (f) {
        case Family::QX7: return QX7_Form->StaticText1->text();
        case Family::QX7M: return QX7M_Form->StaticText1->text();
        default: return Another_Form->memDisplay->toPlainText();
        }
    }
    static bool watchdogRuns(Family f)
    {
        switch (f) {
        case Family::QX7: return QX7_Form->Panel()->Timer1->isActive();
        case Family::QX7M: return QX7M_Form->Timer1Active();
        default: return Another_Form->Timer1->isActive();
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        KorvexIni::SetFileName(m_dir.filePath(QStringLiteral("Korvex.INI")));
    }
    void cleanupTestCase()
    {
        if (StartForm)
            Korvex::FreeForms();
        KorvexIni::Reset();
    }

    void everyFrameGoesToTheSessionsMeter()
    {
        m_list = {
            {Family::QX7, 3, 0x11111111},   {Family::QX7M, 9, 0x22222222}, {Family::Vist, 10, 17},
            {Family::QX7, 3, 0x33333333},   {Family::Vkt7, 11, 23},        {Family::QX7M, 9, 0x44444444},
            {Family::Tsrv, 35, 5},
        };
        for (Meter &m : m_list) {
            switch (m.family) {
            case Family::QX7: m.port = startQX7(emu::Model::OldQX7, m.address); break;
            case Family::QX7M: m.port = startQX7(emu::Model::QX7M, m.address); break;
            case Family::Vist: m.port = startForeign(emu::ForeignKind::Vist, m.address); break;
            case Family::Vkt7: m.port = startForeign(emu::ForeignKind::Vkt7, m.address); break;
            case Family::Tsrv: m.port = startForeign(emu::ForeignKind::Tsrv, m.address); break;
            }
            QVERIFY(m.port != 0);
        }

        Korvex::CreateForms();
        StartForm->Timer2->stop();
        StartForm->SetExtended(true);
        DopSetForm->PeriodEdt->setValue(10);
        DopSetForm->RepratsEdt->setValue(1);
        fillList();
        TConnectLink *link = ConnectForm->Link();

        constexpr int rounds = 3;
        const int sessions = rounds * int(m_list.size());
        int current = -1;                  // the session clicked last
        std::vector<int> frames(size_t(sessions), 0);
        std::vector<QString> firstDisplay(static_cast<size_t>(sessions));
        std::vector<int> watchdog(size_t(sessions), -1);
        QStringList wrong;
        bool clickArmed = false;

        const auto clickConnect = [&] {
            ++current;
            const int row = current % int(m_list.size());
            UserForm->show();
            UserForm->GridView1->setCurrentCell(row, 0);
            QTest::mouseClick(UserForm->btnConnect, Qt::LeftButton);
        };
        QObject scope;   // the checks go with this function
        connect(link, &TLinkPort::SentLogged, &scope, [&](const QByteArray &f) {
            const quint16 port = link->ClientSocket1->state() == QAbstractSocket::ConnectedState
                                     ? link->ClientSocket1->peerPort() : 0;
            if (port == 0)
                return;   // nothing goes on the wire
            for (const Meter &m : m_list) {
                if (m.port != port)
                    continue;
                const QString why = misfit(m, f);
                if (!why.isEmpty() && wrong.size() < 20)
                    wrong << QStringLiteral("session %1: %2 (%3)").arg(current).arg(hex(f), why);
            }
            if (current < 0 || port != m_list[size_t(current % int(m_list.size()))].port)
                return;
            const Family family = m_list[size_t(current % int(m_list.size()))].family;
            if (frames[size_t(current)]++ == 0) {
                firstDisplay[size_t(current)] = displayOf(family);
                watchdog[size_t(current)] = watchdogRuns(family) ? 1 : 0;
            }
            // A few requests in, the next session is clicked while this one waits.
            if (frames[size_t(current)] >= 4 && !clickArmed && current + 1 < sessions) {
                clickArmed = true;
                QTimer::singleShot(5, &scope, [&] {
                    clickConnect();
                    clickArmed = false;
                });
            }
        });

        clickConnect();
        QTRY_VERIFY_WITH_TIMEOUT(current == sessions - 1 && frames[size_t(current)] >= 4, qxt::scaled(60000));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        for (int i = 0; i < sessions; ++i) {
            const QString what = QStringLiteral("session %1").arg(i);
            QVERIFY2(frames[size_t(i)] > 0, qPrintable(what));
            QCOMPARE(firstDisplay[size_t(i)], QStringLiteral("ПОДКЛЮЧЕНИЕ...."));
            QVERIFY2(watchdog[size_t(i)] == 1, qPrintable(what));
        }
    }
};

QTEST_MAIN(TestConsoleSessionStart)
#include "test_console_session_start.moc"
