#pragma once
// What the QX-7 device model, its exchange and its poll step need of the QX-7
// settings window (TStatQX7Form, console/forms): its pages' controls as values and
// the operations of its pages. The window implements it; a model without a window
// reads neutral values and does nothing.
#include "console/devices/QX7Params.h"

#include <QString>
#include <array>
#include <functional>

class TQX7Y;
class TQX7SettingsView;

using TSettingsEvent = std::function<void(TQX7SettingsView *Sender)>;

// The exchange lamp CheckLED1.
enum class TExchangeLamp { Green, Red, Yellow };

class TQX7SettingsView
{
public:
    // Pages of PageControl1 (tsState .. tsMonTable).
    enum TPage { pgState = 0, pgGrade = 1, pgParam = 2, pgMon = 3, pgMonGraph = 4, pgADC = 5, pgMonTable = 6 };
    static constexpr int ChannelCount = 16;   // monitor channels of command 7B
    static constexpr int AdcEntries = 14;     // FAdcCodes 0..13

    virtual ~TQX7SettingsView() = default;

    // ---- installed by the model, raised by the window and the poll step
    TSettingsEvent OnReadRequest;
    TSettingsEvent OnWriteRequest;
    TSettingsEvent OnWriteParameter;
    int Tag = 0;              // page of the pending page exchange
    int FWriteParamNo = 0;    // parameter the one-parameter write sends
    // The bytes the meter gave for each parameter in this session.
    QX7Params::TParamStore Params;

    // ---- session: a new session forgets the previous meter
    // Every page cleared, the fill marks and Params reset.
    virtual void ClearPages() = 0;
    // Page p (state, calibration table, parameters) cleared and no longer filled (for
    // the parameters, Params too): what a read whose answers may have been other
    // requests' showed is gone, and nothing of it goes back to the meter.
    virtual void ClearPage(int p) = 0;
    // Page p holds data of this session (a completed read or a file load); the pages
    // go to the meter only then.
    bool PageFilled(int p) const { return p >= 0 && p < 7 && m_filled[size_t(p)]; }
    void SetPageFilled(int p, bool on)
    {
        if (p >= 0 && p < 7)
            m_filled[size_t(p)] = on;
    }

    // ---- the window
    virtual void SetModel(TQX7Y *model) = 0;
    virtual bool IsShown() const = 0;
    virtual void SetShown(bool on) = 0;
    virtual void SetSaveFolder(const QString &folder) = 0;
    virtual void SetSaveFileName(const QString &name) = 0;
    virtual int ActivePage() const = 0;
    virtual bool NeedReadLimits() const = 0;   // FNeedReadLimits
    virtual void EndRead() = 0;
    virtual void EndWrite() = 0;
    // The ЛУФ button btnLUF follows the panel's menu item.
    virtual void SetLufButton(bool down, bool enabled) = 0;

    // ---- page "Состояние"
    virtual quint32 StateWord1Mask() const = 0;   // Monitor_StateWord1
    virtual void SetStateWord1Mask(quint32 mask) = 0;
    virtual void SetStateWord2Mask(quint32 mask) = 0;   // Monitor_StateWord2
    virtual void SetCalcModeIndex(int i) = 0;           // ComboBox1
    virtual int CurModeIndex() const = 0;         // ComboBox2
    virtual void SetCurModeIndex(int i) = 0;
    virtual void SetPanelStateVisible(bool on) = 0;

    // ---- page "Параметры расчета"
    virtual void SetPanelParamVisible(bool on) = 0;
    // Text of parameter n in the window; empty for numbers without a place.
    virtual QString GetParameterText(int n) const = 0;
    virtual void SetParameterValue(int n, double value) = 0;
    virtual quint8 FlagsPValue() const = 0;       // FLAGS_P
    virtual void SetFlagsPValue(quint8 v) = 0;
    virtual void SetFlagMasksEnabled(bool on) = 0; // FLAGS_P, FLAGS_N, FLAGS_G
    virtual void RepaintParameters() = 0;          // EEPROM_Grid
    virtual void SetGaugeProgress(int v) = 0;      // Gauge1
    virtual int GaugeMaxValue() const = 0;

    // ---- page "Градуировка"
    // The point count editor CountOfPointEdt; setting it resizes and relabels the table.
    virtual int PointCount() const = 0;
    virtual void SetPointCount(int n) = 0;
    virtual QString CalibrCell(int col, int row) const = 0;   // Calibr_Grid
    virtual void SetCalibrCell(int col, int row, const QString &text) = 0;
    virtual void SortCalibr() = 0;
    virtual int ResultRowCount() const = 0;                     // Result_Grid
    // Row count n (at least 2), one fixed row, rows 1..8 labelled, the headers of columns 1..3.
    virtual void SetResultRowCount(int n) = 0;
    virtual QString ResultCell(int col, int row) const = 0;
    virtual void SetResultCell(int col, int row, const QString &text) = 0;
    virtual void UpdateWriteButton() = 0;
    virtual void UpdateShsColumns() = 0;
    virtual void SetCompatibleFormats(bool on) = 0;
    virtual void RecomputeDeviations() = 0;

    // ---- exchange indication
    virtual void SetLamp(TExchangeLamp lamp) = 0;   // CheckLED1
    virtual void SetStatusText(const QString &text) = 0;   // StatusBar1
    virtual bool ProgressVisible() const = 0;       // Panel8
    virtual void SetProgressVisible(bool on) = 0;
    virtual int Progress() const = 0;               // ProgressBar1
    virtual void SetProgress(int pos) = 0;
    virtual void SetProgressMax(int max) = 0;
    virtual void SetInformationText(const QString &text) = 0;   // InformationLab
    virtual void SetErrLabVisible(bool on) = 0;                 // ErrLab

    // ---- monitoring pages
    virtual void ResetMonitoring() = 0;
    // Channel record k (1..16): its row and limits (-1e10: none).
    virtual void SetChannelRow(int k, int row) = 0;
    virtual void SetChannelLimit(int k, bool upper, float value) = 0;
    // PGrid row k, column col (2 lower limit, 3 upper limit).
    virtual void SetMonitorCell(int col, int row, const QString &text) = 0;
    virtual void UpdateMonitorValue(int k, double value) = 0;
    virtual void AddMonitorLine(const QString &text) = 0;
    virtual void TrimTrend() = 0;
    virtual bool TrendAxisAutomatic() const = 0;   // bottom axis of MonChart
    virtual double TrendAxisMaximum() const = 0;   // as a date-time in days
    virtual void SetTrendAxisAutomatic() = 0;
    virtual void SetMonGraphTabVisible(bool on) = 0;
    virtual int AdcCode(int i) const = 0;          // FAdcCodes
    virtual void SetAdcCode(int i, int v) = 0;
    virtual void AddAdcLine() = 0;

    // ---- measurement run
    virtual void SelectOperation(int item) = 0;    // OperationBox
    virtual void ClearResults() = 0;               // Result126_Memo
    virtual void AddResultLine(const QString &line) = 0;
    virtual void SetRunValues(double t, double gi, double ge, double shs) = 0;   // T_Edt, Gi_Edt, Ge_Edt, Shs_Edt

protected:
    void clearFillMarks()
    {
        m_filled.fill(false);
        Params.Clear();
    }

private:
    std::array<bool, 7> m_filled{};
};
