#pragma once
#include <QString>

namespace Report_ {

// What an import shows; the report window implements it.
class ImportView
{
public:
    virtual ~ImportView() = default;
    // The load-mode panel with its text ("В базе данных имеется архив прибора №…"):
    // waits for one of its four buttons and returns its mode (LoadReplace, LoadFill,
    // LoadAppend or LoadCancel).
    virtual int AskLoadMode(const QString &selectText) = 0;
    // The busy panel (clears GraphArch::AbortRequested) and its end (sets it).
    virtual void StartProgress() = 0;
    virtual void StopProgress() = 0;
    // "Прервать" and the step text shown with the busy panel.
    virtual void ShowAbortAndStep() = 0;
    // The progress bar at 0 and shown, or hidden.
    virtual void ShowProgressBar(bool shown) = 0;
    // Text of the step in hand (W_Current).
    virtual void SetStep(const QString &text) = 0;
    virtual QString Step() const = 0;
    virtual void SetAbortEnabled(bool enabled) = 0;
};

} // namespace Report_
