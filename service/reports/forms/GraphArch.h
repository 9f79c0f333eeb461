#pragma once
// "Временные диаграммы": the chosen curves of the hourly, daily or shift archive on one
// chart, with printing and the window's initial size.
#include "service/reports/Report_Graph.h"

#include <QDialog>

class QChart;
class QChartView;
class QLabel;
class QListWidget;
class QStatusBar;
class QToolBar;
class QToolButton;

class TGraphArch : public QDialog
{
public:
    explicit TGraphArch(QWidget *parent = nullptr);

    // Rebuilds the chart from the series read (FormShow).
    void ShowData(const Report_::TGraphData &data);
    void PrintGraph();
    void ToolButton3Click();

    QChart *Chart1 = nullptr;
    QChartView *Chart1View = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QToolButton *ToolButton1 = nullptr, *ToolButton2 = nullptr, *ToolButton3 = nullptr, *ToolButton5 = nullptr;
    QLabel *Capt_ = nullptr;
    QListWidget *EventNameList = nullptr;
    QStatusBar *StatusBar1 = nullptr;

private:
    QRect m_initial;
};

// Installs the window as the report commands' diagram presenter; the window is made on
// the first "График" and shown modally each time.
void InstallGraphArch(QWidget *parent);
