#pragma once
// Parameter panel of an older QX-7 calculator or DR-7 flow meter on the main window
// ("Параметры прибора QX-7(DR-7))"): the device's parameters read by number, listed
// and written into a text file named like a configuration file read from that meter.
#include <QPointer>
#include <QString>
#include <functional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QWidget;

class TParamQX7
{
public:
    // What the panel uses of the main window's status bar (panels 0 and 1).
    struct TStatusBar
    {
        std::function<QString(int panel)> PanelText;
        // TForm1::TimeTextStatus: the text stays while seconds is -1.
        std::function<void(const QString &text, int seconds, int panel)> TimeTextStatus;
    };

    // The panel is built on parent (the main window's client) by Create.
    TParamQX7(QWidget *parent, TStatusBar status);
    ~TParamQX7();
    TParamQX7(const TParamQX7 &) = delete;
    TParamQX7 &operator=(const TParamQX7 &) = delete;

    // Builds the panel unless it is there, brings it to the front, saves the status
    // texts and reads the parameters. Refused (false) while a read runs.
    bool Create();
    // "Считать": lists the parameters of the device's type and writes the dump file.
    void ReadParams();
    // "Закрыть": hides the panel and frees its controls.
    void CloseClick();

    bool Reading() const { return m_reading; }
    bool Shown() const;

    QPointer<QFrame> Panel;
    QLabel *Label = nullptr;
    QTreeWidget *ListView = nullptr;
    QPushButton *ReadButton = nullptr;    // "Считать"
    QPushButton *CloseButton = nullptr;   // "Закрыть"
    QProgressBar *ProgressBar = nullptr;

private:
    void build();
    void fitColumns();
    void setButtons(bool enabled);

    QWidget *m_parent;
    TStatusBar m_status;
    QString m_savedStatus[2];
    bool m_reading = false;
};
