#pragma once
// The console's model of one QX-7 calculator: its calibration table, its display,
// its state words and lock switches, the parameter bridge into the settings
// window, the computed table, and the page exchange it asks of the front panel
// (ReadIndex / WriteIndex, ended by IO_Ok).
#include "console/devices/QX7Numbers.h"
#include "console/devices/VUnitBase.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <functional>

class TQX7SettingsView;
class TQX7Y;

enum TQX7YSummation { ksNone, ksSummation, ksReady };

// Colours of the panel face as 0xRRGGBB.
using TColor = quint32;
namespace QX7Colors {
constexpr TColor clRed = 0xFF0000, clYellow = 0xFFFF00, clGray = 0x808080, clLime = 0x00FF00,
                 clSilver = 0xC0C0C0, clBlue = 0x0000FF, clScrollBar = 0xC8C8C8;
}

using TOnChangeEvent = std::function<void(TQX7Y *Sender, float AVolume, float AOutlay)>;
using TOnChangeVisibleEvent = std::function<void(TQX7Y *Sender, bool AVisible)>;
using TOnChangeDisplayEvent = std::function<void(TQX7Y *Sender, const QString &ADisplay)>;
using TOnChangeOperationModeEvent = std::function<void(TQX7Y *Sender, quint8 AMode)>;
using TOnChangeCommonEvent = std::function<void(TQX7Y *Sender, bool AState)>;
using TModelNotify = std::function<void(TQX7Y *Sender)>;

namespace QX7Y {

constexpr int TableSize = 25;        // calibration points 0..24
constexpr int DisplaySize = 16;
constexpr int MinCount = 2;          // CountOfTable
constexpr int MaxCount = 15;
constexpr int CompatibleMaxPoint = 14;   // T_Index while QX7YCompatible
constexpr float NoLimit = -1e10f;    // a monitor limit without a parameter

// Meter display code (0..127) to character.
QChar DisplayCodeTable(quint8 code);
// Captions of the state words' bits (17 and 32).
const QStringList &StateWord1Captions();
const QStringList &StateWord2Captions();

using QX7Numbers::StrToFloatSafe;
using QX7Numbers::TryStrictFloat;

} // namespace QX7Y

class TQX7Y : public TVirtualUnitBase
{
public:
    TQX7Y();
    ~TQX7Y() override;

    // The settings window, created by the front-panel window and handed in; the
    // model installs its request handlers in it. nullptr detaches it.
    void AttachSettingsWindow(TQX7SettingsView *window);
    TQX7SettingsView *SettingsWindow() const { return m_window; }

    void ShowSettings();
    void ShowTables();

    // ---- spare and panel-face values
    void SetOutlay(float v);
    TColor VisibleColor = QX7Colors::clLime;
    TColor InVisibleColor = QX7Colors::clSilver;
    TColor BodyColor = QX7Colors::clSilver;
    TColor CaptionColor = QX7Colors::clBlue;
    TColor SummationColor = QX7Colors::clRed;
    TColor ReadyColor = QX7Colors::clYellow;
    TColor TextColor = QX7Colors::clGray;
    TColor Color = QX7Colors::clScrollBar;
    bool Active = false;
    bool WithBorder = true;
    bool VisiblePercent = false;
    float PercentPogr = 0;
    bool InErrState = false;
    bool CommonOutlay = false;     // the common-outlay box
    bool VisibleCommon = true;
    QString DisplayEditText;       // the display edit and its hint

    TOnChangeEvent OnChange;
    TOnChangeDisplayEvent OnChangeDisplay;
    TModelNotify OnChangeState;
    TModelNotify OnChangeNetAddr;
    TOnChangeVisibleEvent OnChangeVisibleForm;
    TModelNotify OnReadWrite;
    TOnChangeCommonEvent OnChangeCommonEvent;             // declared, never raised
    TOnChangeOperationModeEvent OnChangeOperationMode;    // declared, never raised

    // ---- calibration table
    std::array<float, QX7Y::TableSize> Shs{};
    std::array<float, QX7Y::TableSize> Gi{};
    std::array<float, QX7Y::TableSize> Ge{};
    std::array<float, QX7Y::TableSize> ShadowGe{};
    std::array<float, QX7Y::TableSize> ShadowGi{};
    std::array<float, QX7Y::TableSize> ShadowShs{};
    int ShadowCount = 0;
    bool HardLoading = false;
    int IndexOfTable() const { return m_indexOfTable; }
    void SetIndexOfTable(int i);
    int CountOfTable() const { return m_countOfTable; }
    void SetCountOfTable(int n);   // 2..15; with HardLoading also ShadowCount
    float CurValue() const { return Gi[size_t(m_indexOfTable)]; }
    void SetCurValue(float v);
    float AbsValue() const { return Ge[size_t(m_indexOfTable)]; }
    void SetAbsValue(float v);
    float ShsValue() const { return Shs[size_t(m_indexOfTable)]; }
    void SetShsValue(float v);

    // ---- display
    std::array<quint8, QX7Y::DisplaySize> DisplayCodes{};
    // Raw codes (up to 16); missing positions and codes of 127 and above become blanks.
    void SetDisplay(const QByteArray &codes);
    QString Display() const;   // always 16 characters
    int DisplayCursorPos = 0;

    // ---- identity and state
    QString Version() const { return m_version; }
    void SetVersion(const QString &v);
    TQX7YSummation Summation() const { return m_summation; }
    void SetSummation(TQX7YSummation s);
    bool QX7YCompatible() const { return m_compatible; }
    void SetQX7YCompatible(bool b);
    // The meter number (the number edit's value); its text is hexadecimal.
    int NetAddr() const { return m_netAddr; }
    void SetNetAddr(int n);
    QString NetAddrText() const;
    bool Locked() const { return m_locked; }
    void SetLocked(bool on);
    bool LockedPlatforma() const { return m_lockedPlatforma; }
    void SetLockedPlatforma(bool on);

    // ---- the settings window's controls as values (neutral without a window)
    void SetCalcMode(int i);
    void SetCurMode(int i);
    quint32 StateWord1() const;
    void SetStateWord1(quint32 v);   // 17 bits
    void SetStateWord2(quint32 v);   // also the locks and the summation state
    // The parameter bridge: parameter EEPR_Index as the window holds it.
    int EEPR_Index() const { return m_eeprIndex; }
    void SetEEPR_Index(int n);
    double EEPR_Value() const;
    void SetEEPR_Value(double v);
    quint8 FLAG_P() const;
    void SetFLAG_P(quint8 v);
    bool SHS_Active() const;
    void SetSHS_Active(bool on);

    // ---- computed table (Result_Grid)
    int T_Count() const;
    void SetT_Count(int n);
    int T_Index() const;
    void SetT_Index(int n);
    float T_Gi() const;
    float T_Pogr() const;
    void SetT_Pogr(float v);
    float T_Time = 0;

    // ---- page exchange
    int ReadIndex() const { return m_readIndex; }
    // The end of a read (0) refills the calibration grid from the arrays. A grid
    // that holds more points than the meter's table (a file of up to 25 points)
    // keeps them, unless the read was the meter's table itself.
    void SetReadIndex(int v);
    static constexpr int ReadTableIndex = 2;
    int WriteIndex = 0;
    bool IO_Ok() const { return m_ioOk; }
    // Ends the exchange: both requests cleared, the outcome shown in the window.
    void SetIO_Ok(bool b);
    void DoReadRequest(TQX7SettingsView *Sender);
    void DoWriteRequest(TQX7SettingsView *Sender);
    void DoWriteParameter(TQX7SettingsView *Sender);

    // ---- spare members, stored only
    bool LoadSettings = false;
    bool MonMustStored = false;
    quint8 SubVer = 0;
    quint8 Ver = 0;
    quint8 OperationMode = 0;
    quint8 TypePPR_ID = 0;
    qint32 ID = 0;
    float MonVl = 0;
    float MonGi = 0;
    float MonT = 0;
    quint16 Alpha = 0;
    quint16 Y = 0;

    // ---- the unit's operations
    QString GetStrName() override { return QString(); }
    void StorePositions() override;
    void ShowNormal() override;
    void ShowMaximized() override;

private:
    bool gridHoldsMorePoints() const;
    void changed();
    void gridToTable();   // the calibration grid's rows into the arrays

    TQX7SettingsView *m_window = nullptr;
    int FT_Index = 0;
    float m_outlay = 0;
    int m_indexOfTable = 1;
    int m_countOfTable = 14;
    QString m_version;
    TQX7YSummation m_summation = ksNone;
    bool m_compatible = true;
    int m_netAddr = 0;
    bool m_locked = false;
    bool m_lockedPlatforma = false;
    int m_eeprIndex = 0;
    int m_readIndex = 0;
    bool m_ioOk = false;
};
