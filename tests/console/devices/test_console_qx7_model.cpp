// The QX-7 device model and the virtual device unit it is one of, without widgets:
// display codes, state word 2's locks and summation, the calibration table and its
// limits, the computed table, the parameter bridge and the end of an exchange, over
// a settings window made of values.
#include <QtTest>

#include "common/IniFile.h"
#include "common/SysUtils.h"
#include "console/devices/QX7Y.h"
#include "console/devices/VUnitBase.h"
#include "tests/console/devices/ProbeSettingsView.h"

#include <QTemporaryDir>

#include <memory>

// The model is driven through its setters, and the results are read both from the model and from
// the value-only window attached to it. Before each test init builds a new window and a new model
// and connects them; a test then presets cells, flags or the point count, makes its call and
// compares. Window cells are keyed {column, row} with rows from 1, while the model's arrays start
// at 0. The unit tests near the end create TVirtualUnitBase objects directly and depend on the
// shared unit counter. The declaration below lets the summation enum travel through the data
// tables.
Q_DECLARE_METATYPE(TQX7YSummation)

class TestConsoleQX7Model : public QObject
{
    Q_OBJECT

    std::unique_ptr<TQX7Y> m_model;
    // The model holds a pointer to this window. Members are destroyed in reverse order, the window
    // before the model, so cleanup drops the model while the window still exists.
    TProbeSettingsView m_view;

private Q_SLOTS:
    // Runs before each test and each data row. The window is replaced while no model is attached
    // to it, and the model is attached last.
    void init()
    {
        VUnit::Reset();
        // The separator is shared by the whole process; texts such as "1.234600E-003" are expected
        // with a point whatever the locale.
        common::SetDecimalSeparator(QLatin1Char('.'));
        m_view = TProbeSettingsView();
        m_model = std::make_unique<TQX7Y>();
        m_model->AttachSettingsWindow(&m_view);
    }
    void cleanup() { m_model.reset(); }

    // Fixes the starting values the other tests build on, such as the count of 14 that a refused
    // count falls back to, and checks that attaching links both sides: the window knows its model
    // and has its three handlers.
    void construction()
    {
        QCOMPARE(m_view.model, m_model.get());
        QCOMPARE(m_model->CountOfTable(), 14);
        QCOMPARE(m_model->IndexOfTable(), 1);
        QCOMPARE(m_model->Caption(), QStringLiteral("QX-7"));
        QVERIFY(m_model->QX7YCompatible());
        QVERIFY(!m_model->IO_Ok());
        QCOMPARE(m_model->T_Count(), 8);   // the computed table gets 8 point rows
        QVERIFY(m_view.OnReadRequest && m_view.OnWriteRequest && m_view.OnWriteParameter);
        QVERIFY(!m_view.shown);   // the settings window stays hidden
    }

    // The code runs are contiguous. Capitals start at 0x0B and, without Ё, their 32 letters end at
    // 0x2A; small letters start at 0x4B and, with ё at 0x51, their 33 letters end at 0x6B.
    void displayCodes_data()
    {
        QTest::addColumn<QByteArray>("codes");
        QTest::addColumn<QString>("text");
        const auto pad = [](const QString &s) { return s.leftJustified(16); };
        // The length is given because the array starts with a zero byte, where the constructor
        // would otherwise stop and yield an empty array.
        QTest::newRow("digits, blank, rest blank") << QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 11)
                                                   << pad(QStringLiteral("0123456789 "));
        QTest::newRow("capitals without Ё") << QByteArray("\x0B\x10\x11\x2A") << pad(QStringLiteral("АЕЖЯ"));
        QTest::newRow("signs") << QByteArray("\x2B\x2C\x2D\x30\x3F") << pad(QStringLiteral("DF!)«"));
        QTest::newRow("latin capitals") << QByteArray("\x40\x4A") << pad(QStringLiteral("GQ"));
        QTest::newRow("small letters with ё") << QByteArray("\x4B\x50\x51\x52\x6B") << pad(QStringLiteral("аеёжя"));
        QTest::newRow("small latin") << QByteArray("\x6C\x7E") << pad(QStringLiteral("bz"));
        // 0xC8 is negative where char is signed, so the lookup must treat the code as unsigned to
        // find it above 127.
        QTest::newRow("127 and above are blanks") << QByteArray("\x7F\xC8\x01") << pad(QStringLiteral("  1"));
        QTest::newRow("longer than 16: cut") << QByteArray(20, '\x07') << QString(16, QLatin1Char('7'));
    }
    void displayCodes()
    {
        QFETCH(QByteArray, codes);
        QFETCH(QString, text);
        // Collecting the texts in a list proves that one SetDisplay call raises one event,
        // carrying the padded text.
        QStringList shown;
        m_model->OnChangeDisplay = [&](TQX7Y *, const QString &d) { shown << d; };
        m_model->SetDisplay(codes);
        QCOMPARE(m_model->Display(), text);
        QCOMPARE(shown, QStringList{text});
        QCOMPARE(m_model->DisplayEditText, text);
    }

    // Bit 0 is the lock and bit 1 the platform lock. Bit 6 means ready, and summing needs bit 17
    // together with bit 6: 0x20040 is summing, while 0x20000 alone is none.
    void stateWord2_data()
    {
        QTest::addColumn<quint32>("word");
        QTest::addColumn<TQX7YSummation>("summation");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("lockedPlatforma");
        QTest::newRow("0x40 ready") << 0x40u << ksReady << false << false;
        QTest::newRow("0x20040 summing") << 0x20040u << ksSummation << false << false;
        QTest::newRow("0x20000 none") << 0x20000u << ksNone << false << false;
        QTest::newRow("0x3 both locks") << 0x3u << ksNone << true << true;
        QTest::newRow("0x2 platform lock") << 0x2u << ksNone << false << true;
    }
    void stateWord2()
    {
        QFETCH(quint32, word);
        QFETCH(TQX7YSummation, summation);
        QFETCH(bool, locked);
        QFETCH(bool, lockedPlatforma);
        m_model->SetStateWord2(word);
        QCOMPARE(m_view.word2, word);
        QCOMPARE(m_model->Summation(), summation);
        QCOMPARE(m_model->Locked(), locked);
        QCOMPARE(m_model->LockedPlatforma(), lockedPlatforma);
        // the platform lock disables the flag masks
        QCOMPARE(m_view.flagMasksEnabled, !lockedPlatforma);
        QVERIFY(m_view.writeButtonUpdates >= 2);
        // the locks are the meter's state, also without a window
        TQX7Y bare;
        // No window is attached to this model, so the setter has to work without one.
        bare.SetStateWord2(word);
        QCOMPARE(bare.Locked(), locked);
        QCOMPARE(bare.LockedPlatforma(), lockedPlatforma);
    }

    // Bits 0 to 16 are kept. The four top bits of the input are dropped, which leaves 0x1FFFF.
    void stateWord1Has17Bits()
    {
        m_model->SetStateWord1(0x1FFFFu | 0xF0000000u);
        QCOMPARE(m_model->StateWord1(), 0x1FFFFu);
    }

    // The accepted range is 2 to 15, and the rows sit on both sides of each end.
    void countOfTable_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("kept");
        QTest::newRow("16 refused") << 16 << 14;
        QTest::newRow("1 refused") << 1 << 14;
        QTest::newRow("15") << 15 << 15;
        QTest::newRow("2") << 2 << 2;
    }
    // After a refused 16 the two counts differ: the table still has 14 points while the shadow
    // reads 16.
    void countOfTable()
    {
        QFETCH(int, count);
        QFETCH(int, kept);
        m_model->HardLoading = true;
        m_model->SetCountOfTable(count);
        QCOMPARE(m_model->CountOfTable(), kept);
        QCOMPARE(m_model->ShadowCount, count);   // the shadow takes it, accepted or not
    }

    // The steps build on each other: compatibility must be switched off before index 15 is
    // accepted, and index 3 then selects the row that the later cells are read from.
    void computedTable()
    {
        m_model->SetT_Index(15);
        QCOMPARE(m_model->T_Index(), 1);          // refused while compatible
        m_model->SetQX7YCompatible(false);
        m_model->SetT_Index(15);
        QCOMPARE(m_model->T_Index(), 15);
        QCOMPARE(m_model->T_Count(), 16);         // grown to 16 point rows
        m_model->SetT_Index(3);
        m_model->SetT_Pogr(2);
        QCOMPARE(m_view.result.value({3, 3}), QStringLiteral("2"));
        // The cell already holds 2, so the new 4 is not stored as it is: the cell becomes 3, the
        // mean of the two.
        m_model->SetT_Pogr(4);
        QCOMPARE(m_view.result.value({3, 3}), QStringLiteral("3"));
        QCOMPARE(m_model->T_Pogr(), 3.0f);
        m_view.flagsP = 0x80;                     // with shunting the error moves to column 4
        m_model->SetT_Pogr(8);
        // Column 4 was still empty, so 8 goes in unchanged.
        QCOMPARE(m_view.result.value({4, 3}), QStringLiteral("8"));
        // Column 1 of the selected row 3 is the cell that T_Gi reads.
        m_view.result[{1, 3}] = QStringLiteral("x");
        QCOMPARE(m_model->T_Gi(), 0.0f);          // not a number reads 0
    }

    // Setting the value it already has must stay silent: two calls with 2.5 give one event of each
    // kind.
    void outlayEventsOnce()
    {
        int changes = 0, states = 0;
        m_model->OnChange = [&](TQX7Y *, float, float) { ++changes; };
        m_model->OnChangeState = [&](TQX7Y *) { ++states; };
        m_model->SetOutlay(2.5f);
        m_model->SetOutlay(2.5f);
        QCOMPARE(changes, 1);
        QCOMPARE(states, 1);
    }

    // A parameter is read from the window's text. Blanks around it are dropped and both comma and
    // point are taken as the separator, although init set the point.
    void parameterBridge_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("no place (10)") << 10 << QString() << 0.0;
        QTest::newRow("comma") << 40 << QStringLiteral(" 1,5 ") << 1.5;
        QTest::newRow("point") << 41 << QStringLiteral("2.25") << 2.25;
        // The whole text must be a number; the leading 1.2 is not used.
        QTest::newRow("not a number") << 42 << QStringLiteral("1.2.3") << 0.0;
    }
    void parameterBridge()
    {
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(double, value);
        // With an empty text no entry is made, so the window has no such parameter at all.
        if (!text.isEmpty())
            m_view.params[index] = text;
        m_view.shown = true;
        m_model->SetEEPR_Index(index);
        QCOMPARE(m_model->EEPR_Value(), value);
        QCOMPARE(m_view.gauge, index);   // the gauge follows while the window is shown
    }

    void strToFloatSafe_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("value");
        QTest::newRow("comma") << QStringLiteral("2,5") << 2.5f;
        QTest::newRow("blanks") << QStringLiteral("  -3.75  ") << -3.75f;
        // This is the form the calibration grid is filled with, so a text written there can be
        // read back.
        QTest::newRow("exponent") << QStringLiteral("1.234600E-003") << 0.0012346f;
        QTest::newRow("empty") << QString() << 0.0f;
        QTest::newRow("text") << QStringLiteral("abc") << 0.0f;
    }
    void strToFloatSafe()
    {
        QFETCH(QString, text);
        QFETCH(float, value);
        QCOMPARE(QX7Y::StrToFloatSafe(text), value);
    }

    // IO_Ok ends the exchange: both requests cleared, the outcome on the window.
    void exchangeEnd_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("shown");
        QTest::newRow("done") << true << true;
        QTest::newRow("failed") << false << true;
        QTest::newRow("hidden window") << true << false;
    }
    void exchangeEnd()
    {
        QFETCH(bool, ok);
        QFETCH(bool, shown);
        m_view.shown = shown;
        // The yellow lamp and the visible progress bar are set first so that a change, or its
        // absence, can be seen afterwards.
        m_view.lamp = TExchangeLamp::Yellow;
        m_view.progressVisible = true;
        m_model->Gi[0] = 0.0012346f;
        m_model->Ge[0] = 1.5f;
        // The pending read is what makes the end of the exchange refresh the grid, so it must be
        // set before SetIO_Ok. Here the refresh also follows a failed exchange.
        m_model->SetReadIndex(2);
        m_model->WriteIndex = 3;
        m_model->SetIO_Ok(ok);
        QCOMPARE(m_model->ReadIndex(), 0);
        QCOMPARE(m_model->WriteIndex, 0);
        QCOMPARE(m_model->IO_Ok(), ok);
        QVERIFY(!m_view.progressVisible);
        // a pending read refreshed the calibration grid from the arrays
        QCOMPARE(m_view.calibr.value({1, 1}), QStringLiteral("1.234600E-003"));
        // Column 2 has ten decimals and is padded on the left to 17 characters, unlike the
        // exponent form in column 1.
        QCOMPARE(m_view.calibr.value({2, 1}), QStringLiteral("     1.5000000000"));
        QVERIFY(!m_view.calibr.contains({3, 1}));   // Shs only while shunting is on
        // With the window hidden, the lamp and the status text are left alone, but the requests,
        // the progress bar and the grid above are handled all the same.
        if (!shown) {
            QCOMPARE(m_view.lamp, TExchangeLamp::Yellow);
            QVERIFY(m_view.status.isEmpty());
        } else if (ok) {
            QCOMPARE(m_view.lamp, TExchangeLamp::Green);
            QCOMPARE(m_view.status, QStringLiteral("Обмен данными завершен"));
        } else {
            QCOMPARE(m_view.lamp, TExchangeLamp::Red);
            QCOMPARE(m_view.status, QStringLiteral("Ошибка обмена данных! Повторите операцию."));
        }
    }

    // A grid of more points than the meter's table (loaded from a file) keeps them
    // through the end of any other read and the window's showing; the end of the
    // table's own read shows the meter's table.
    void longerGridKeptExceptByTheTableRead_data()
    {
        QTest::addColumn<int>("read");
        QTest::addColumn<bool>("refilled");
        QTest::newRow("state read") << 1 << false;
        QTest::newRow("parameter read") << 3 << false;
        QTest::newRow("table read") << int(TQX7Y::ReadTableIndex) << true;
    }
    void longerGridKeptExceptByTheTableRead()
    {
        QFETCH(int, read);
        QFETCH(bool, refilled);
        // The table has 15 points and the grid 20, so whichever count is left at the end tells
        // which of the two won.
        m_model->SetCountOfTable(15);
        m_view.pointCount = 20;
        for (int r = 1; r <= 20; ++r)
            m_view.calibr[{1, r}] = QString::number(r);
        m_model->ShowSettings();
        QCOMPARE(m_view.pointCount, 20);
        m_model->SetReadIndex(read);
        m_model->SetIO_Ok(true);
        QCOMPARE(m_view.pointCount, refilled ? 15 : 20);
        // A refill lowers the point count to 15 but does not clear the rows beyond it, so row 20
        // still has its text.
        QCOMPARE(m_view.calibr.value({1, 20}), QStringLiteral("20"));
        if (!refilled)
            QCOMPARE(m_view.calibr.value({1, 1}), QStringLiteral("1"));
    }

    // The calibration page's write takes the point count and the grid into the arrays.
    void writeRequestTakesTheGrid()
    {
        m_view.pointCount = 3;
        m_view.calibr[{1, 1}] = QStringLiteral("0,5");
        m_view.calibr[{2, 1}] = QStringLiteral("10");
        // A text that is not a number is taken as 0, whereas an empty cell leaves the array as it
        // was.
        m_view.calibr[{1, 2}] = QStringLiteral("oops");
        m_model->Ge[1] = 7;   // an empty cell keeps its value
        // The page's Tag 2 goes out as WriteIndex 3.
        m_view.Tag = 2;
        int calls = 0;
        // WriteIndex is checked inside the callback, while the request is under way. A callback
        // that never ran would check nothing, hence the call count.
        m_model->OnReadWrite = [&](TQX7Y *m) {
            ++calls;
            QCOMPARE(m->WriteIndex, 3);
        };
        m_model->DoWriteRequest(&m_view);
        QCOMPARE(calls, 1);
        QCOMPARE(m_model->CountOfTable(), 3);
        QCOMPARE(m_model->Gi[0], 0.5f);
        QCOMPARE(m_model->Ge[0], 10.0f);
        QCOMPARE(m_model->Gi[1], 0.0f);
        QCOMPARE(m_model->Ge[1], 7.0f);
        QCOMPARE(m_model->Tag, 1);
    }

    // ---- the virtual unit

    void unitNumbering()
    {
        // The counter is reset again here, so that numbering starts at 1 even if the model made by
        // init has taken a number.
        VUnit::Reset();
        TVirtualUnitBase a;
        QCOMPARE(a.TotalNumber, 1);
        QCOMPARE(a.StrName(), QStringLiteral("№1 Виртуальное устройство"));
        TVirtualUnitBase b;
        QCOMPARE(b.TotalNumber, 2);
        QVERIFY(a.ProcessGUID != b.ProcessGUID);
        QCOMPARE(m_model->GetStrName(), QString());   // the QX-7 model has no name
    }

    // The units are on the heap so that the head of the chain can be destroyed before the unit
    // after it.
    void unitChains()
    {
        auto a = std::make_unique<TVirtualUnitBase>();
        auto b = std::make_unique<TVirtualUnitBase>();
        b->SetLinkEnabled(true);
        b->LinkDragDrop(b.get(), a.get());   // A goes after B
        QCOMPARE(b->Next(), a.get());
        QCOMPARE(a->Previous(), b.get());
        QCOMPARE(a->ChainHead(), b.get());
        // A destroyed unit must take itself out of the chain, or A would keep a dangling pointer
        // to it.
        b.reset();
        QCOMPARE(a->Previous(), nullptr);
        // a drop of a unit on itself changes nothing
        a->SetLinkEnabled(true);
        // Linking is enabled first, so the refusal comes from the unit being its own target.
        // Accepting the drop would close the chain into a ring.
        a->LinkDragDrop(a.get(), a.get());
        QCOMPARE(a->Next(), nullptr);
        QVERIFY(!a->AcceptsDrop(a.get()));
    }

    void unitViews()
    {
        TVirtualUnitBase u;
        int changes = 0;
        u.OnChangeViewState = [&](TVirtualUnitBase *) { ++changes; };
        // Without WithScroll the request is ignored and raises no event, as the zero count shows.
        u.SetViewState(vuMaximized);
        QCOMPARE(u.ViewState(), vuNormal);   // views change only WithScroll
        QCOMPARE(changes, 0);
        u.SetWithScroll(true);
        u.SetViewState(vuMaximized);
        QCOMPARE(u.ViewState(), vuMaximized);
        QCOMPARE(u.UnitHeight(), u.HeightMax());
        QCOMPARE(changes, 1);
        // a key's Tag becomes the result
        u.SetResult(12);
        QCOMPARE(u.BtnResult(), 12);
        QCOMPARE(u.Tag, 1);
    }

    void unitProjectFile()
    {
        // Declared before the ini object, so the folder is removed after that object is gone.
        QTemporaryDir dir;
        TIniFile ini(dir.filePath(QStringLiteral("p.VPP")));
        TVirtualUnitBase u;
        u.SetUnitTop(40);
        u.SetUnitLeft(70);
        u.SetNumber(5);
        u.SetComments(QStringLiteral("Котельная"));
        // The section is named after the index passed, 3, and not after the unit's number, 5.
        u.SaveToIni(ini, 3);
        const QString section = QStringLiteral("Виртуальное устройство3");
        // The key X holds the top and Y the left. Saving and loading must both keep this pairing,
        // or stored projects would open with the two swapped.
        QCOMPARE(ini.ReadInteger(section, QStringLiteral("X"), -1), 40);   // the top
        QCOMPARE(ini.ReadInteger(section, QStringLiteral("Y"), -1), 70);   // the left
        QCOMPARE(ini.ReadString(section, QStringLiteral("Идентификатор"), QString()), u.ProcessGUID);
        TVirtualUnitBase v;
        // Read after v was constructed, so the increase by one checked below comes from
        // LoadFromIni alone.
        const int counted = VUnit::UnitCounter;
        v.LoadFromIni(ini, 3);
        QCOMPARE(v.UnitTop(), 40);
        QCOMPARE(v.UnitLeft(), 70);
        QCOMPARE(v.Number(), 5);
        QCOMPARE(v.Comments(), QStringLiteral("Котельная"));
        // The stored identifier replaces the one v received when it was created, so a loaded unit
        // keeps its identity.
        QCOMPARE(v.ProcessGUID, u.ProcessGUID);
        QCOMPARE(VUnit::UnitCounter, counted + 1);
        // a missing section: number n, no comment, the unit keeps its identifier
        TVirtualUnitBase w;
        const QString own = w.ProcessGUID;
        w.LoadFromIni(ini, 9);
        QCOMPARE(w.Number(), 1);
        QCOMPARE(w.ProcessGUID, own);
    }
};

// Supplies main with a core application, so the tests need no display. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestConsoleQX7Model)
#include "test_console_qx7_model.moc"
