/*
 * Implements the settings view's interface with plain fields, so that a test can prepare what a
 * device reads from its window and check what the device wrote there. The device comes in through
 * the overridden methods, the test through the public fields, and both meet in the same values.
 * Setters with an empty body leave no trace, and a few getters give a fixed answer. The marks of
 * filled pages are inherited and are changed here through clearFillMarks and SetPageFilled. Lists
 * such as pagesCleared, results and monitorLines keep the order of the calls.
 */
#pragma once
// A settings window without widgets for device tests: every control is a value,
// every operation is counted, the parameters live in a map as the parameter page
// would show them.
#include "console/devices/QX7SettingsView.h"
#include "console/devices/QX7Y.h"

#include <QHash>
#include <QMap>
#include <QStringList>

// The fields hardly depend on each other: SetShown(false) clears no page, and SetPointCount leaves
// the cells of calibr beyond the new count in place. A test that needs such a state sets it up
// itself.
class TProbeSettingsView : public TQX7SettingsView
{
public:
    // Set by SetModel and never deleted here; whoever passes the model keeps it alive.
    TQX7Y *model = nullptr;
    bool shown = true;
    int page = pgState;
    bool needReadLimits = true;
    quint32 word1 = 0, word2 = 0;
    int calcMode = -1, curMode = -1;
    QMap<int, QString> params;      // parameter texts; 7..25 have no place
    quint8 flagsP = 0;
    bool flagMasksEnabled = true;
    int gauge = 0;
    int pointCount = 8;
    // Keyed by column, then row, like result and monitorCells; a cell never written reads as an
    // empty string.
    QHash<QPair<int, int>, QString> calibr;
    int resultRows = 9;
    QHash<QPair<int, int>, QString> result;
    TExchangeLamp lamp = TExchangeLamp::Green;
    QString status;
    bool progressVisible = false;
    int progress = 0, progressMax = 100;
    QString information;
    bool errLab = false;
    QMap<int, float> lowerLimits, upperLimits;
    QHash<QPair<int, int>, QString> monitorCells;
    QMap<int, double> monitorValues;
    QStringList monitorLines;
    int adc[AdcEntries] = {};
    int adcLines = 0;
    int operation = 0;
    QStringList results;
    double runValues[4] = {};
    int endReads = 0, endWrites = 0, sorts = 0, writeButtonUpdates = 0;
    bool monGraphTab = false;
    // Hides the progress panel ("Прервать операцию") once progress reaches this.
    int cancelAt = -1;
    // Counts ClearPages only; single pages cleared through ClearPage are listed in pagesCleared
    // instead.
    int pageClears = 0;

    void ClearPages() override
    {
        ++pageClears;
        params.clear();
        clearFillMarks();
    }
    QList<int> pagesCleared;   // ClearPage, in turn
    void ClearPage(int p) override
    {
        // Recorded before anything else, so a page cleared twice is listed twice.
        pagesCleared << p;
        // Only the parameter page has contents to drop here, the shown texts and the inherited
        // Params; another page just loses its filled mark.
        if (p == pgParam) {
            params.clear();
            Params.Clear();
        }
        SetPageFilled(p, false);
    }

    void SetModel(TQX7Y *m) override { model = m; }
    bool IsShown() const override { return shown; }
    void SetShown(bool on) override { shown = on; }
    void SetSaveFolder(const QString &) override {}
    void SetSaveFileName(const QString &) override {}
    int ActivePage() const override { return page; }
    bool NeedReadLimits() const override { return needReadLimits; }
    void EndRead() override { ++endReads; }
    void EndWrite() override { ++endWrites; }
    void SetLufButton(bool, bool) override {}
    quint32 StateWord1Mask() const override { return word1; }
    void SetStateWord1Mask(quint32 m) override { word1 = m; }
    void SetStateWord2Mask(quint32 m) override { word2 = m; }
    void SetCalcModeIndex(int i) override { calcMode = i; }
    int CurModeIndex() const override { return curMode; }
    void SetCurModeIndex(int i) override { curMode = i; }
    void SetPanelStateVisible(bool) override {}
    void SetPanelParamVisible(bool) override {}
    QString GetParameterText(int n) const override
    {
        // Parameter 28 has its one home in flagsP, so its text and FlagsPValue cannot disagree. A
        // number never written gives an empty text.
        if (n == 28)
            return QString::number(flagsP);
        return params.value(n);
    }
    void SetParameterValue(int n, double v) override
    {
        // A value for 28 is narrowed to a byte. Numbers 7 to 25 and those above 117 are dropped
        // silently: 6 and 26 are stored, 7 and 118 are not. Nine significant digits are enough to
        // get the same single float back from the text.
        if (n == 28)
            flagsP = quint8(v);
        else if ((n < 7 || n > 25) && n <= 117)
            params[n] = QString::number(v, 'g', 9);
    }
    quint8 FlagsPValue() const override { return flagsP; }
    void SetFlagsPValue(quint8 v) override { flagsP = v; }
    void SetFlagMasksEnabled(bool on) override { flagMasksEnabled = on; }
    void RepaintParameters() override {}
    void SetGaugeProgress(int v) override { gauge = v; }
    int GaugeMaxValue() const override { return 115; }
    int PointCount() const override { return pointCount; }
    void SetPointCount(int n) override { pointCount = n; }
    QString CalibrCell(int c, int r) const override { return calibr.value({c, r}); }
    void SetCalibrCell(int c, int r, const QString &t) override { calibr[{c, r}] = t; }
    void SortCalibr() override { ++sorts; }
    int ResultRowCount() const override { return resultRows; }
    // At least two rows remain: a call with 0 leaves 2, a call with 9 leaves 9.
    void SetResultRowCount(int n) override { resultRows = qMax(n, 2); }
    QString ResultCell(int c, int r) const override { return result.value({c, r}); }
    void SetResultCell(int c, int r, const QString &t) override { result[{c, r}] = t; }
    void UpdateWriteButton() override { ++writeButtonUpdates; }
    void UpdateShsColumns() override {}
    void SetCompatibleFormats(bool) override {}
    void RecomputeDeviations() override {}
    void SetLamp(TExchangeLamp l) override { lamp = l; }
    void SetStatusText(const QString &t) override { status = t; }
    bool ProgressVisible() const override { return progressVisible; }
    void SetProgressVisible(bool on) override { progressVisible = on; }
    int Progress() const override { return progress; }
    void SetProgress(int p) override
    {
        progress = p;
        // Progress is stored first, so a test still sees the value at which the panel went. With
        // cancelAt at 50, SetProgress(49) leaves the panel as it was and SetProgress(50) hides it;
        // a negative cancelAt never hides it.
        if (cancelAt >= 0 && p >= cancelAt)
            progressVisible = false;
    }
    void SetProgressMax(int m) override { progressMax = m; }
    void SetInformationText(const QString &t) override { information = t; }
    void SetErrLabVisible(bool on) override { errLab = on; }
    // Only the cells go; monitorValues, monitorLines and the limits outlive a reset.
    void ResetMonitoring() override { monitorCells.clear(); }
    void SetChannelRow(int, int) override {}
    void SetChannelLimit(int k, bool upper, float v) override { (upper ? upperLimits : lowerLimits)[k] = v; }
    void SetMonitorCell(int c, int r, const QString &t) override { monitorCells[{c, r}] = t; }
    // Keeps the latest value of each k, not the series.
    void UpdateMonitorValue(int k, double v) override { monitorValues[k] = v; }
    void AddMonitorLine(const QString &t) override { monitorLines << t; }
    void TrimTrend() override {}
    bool TrendAxisAutomatic() const override { return true; }
    double TrendAxisMaximum() const override { return 0; }
    void SetTrendAxisAutomatic() override {}
    void SetMonGraphTabVisible(bool on) override { monGraphTab = on; }
    // The index is not checked here: it must lie in 0 to AdcEntries - 1, for SetAdcCode as well.
    int AdcCode(int i) const override { return adc[i]; }
    void SetAdcCode(int i, int v) override { adc[i] = v; }
    void AddAdcLine() override { ++adcLines; }
    void SelectOperation(int item) override { operation = item; }
    void ClearResults() override { results.clear(); }
    void AddResultLine(const QString &l) override { results << l; }
    void SetRunValues(double t, double gi, double ge, double shs) override
    {
        runValues[0] = t;
        runValues[1] = gi;
        runValues[2] = ge;
        runValues[3] = shs;
    }
};
