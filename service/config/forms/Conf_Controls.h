#pragma once
// The small control wrappers every configuration page is built from: an edit box
// with its caption, a drop-down list bound to one value of the model, a label, a
// radio button. Each owns nothing but the controls it creates, which belong to the
// page they are placed on; every change the user makes marks the configuration
// modified (Conf::ConfModified).
#include <QString>
#include <QStringList>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QStyle;
class QWidget;

namespace Conf {

// The configuration window's lists and tool bar are drawn with it: a drop-down arrow
// that leaves a list its text, a tool bar without inner margins.
QStyle *CompactStyle();

// An edit box (height 19) with its caption label, whose right edge lies 5 pixels
// left of the box. It remembers the text it was last shown with, so that the input
// check takes a value back only when the user changed it.
class TEdits
{
public:
    TEdits(int left, int top, int width, QWidget *parent, const QString &caption, int fontSize,
           const QString &name);
    TEdits(const TEdits &) = delete;
    TEdits &operator=(const TEdits &) = delete;

    void SetVisible(bool on);
    bool Visible() const;
    void SetCaption(const QString &caption);
    QString Caption() const;

    // Shows text as the model's value (remembered as shown).
    void Show(const QString &text);
    QString Text() const;
    // The text differs from what Show put there.
    bool Changed() const;

    QLineEdit *Edit;
    QLabel *Label;

private:
    void placeLabel();
    QString m_shown;
};

// A list that cannot be typed into (height 19, font 8), with its caption label placed
// like TEdits' label. Choosing an item stores its index (Store) and marks the
// configuration modified, unless a handler (OnSelect) replaces that.
class TComboBoxs
{
public:
    TComboBoxs(int left, int top, int width, QWidget *parent, const QString &caption, const QString &name);
    TComboBoxs(const TComboBoxs &) = delete;
    TComboBoxs &operator=(const TComboBoxs &) = delete;

    void SetVisible(bool on);
    bool Visible() const;
    void SetCaption(const QString &caption);
    QString Caption() const;

    void SetItems(const QStringList &items);   // nothing selected afterwards
    void Clear();                              // items and text
    void Select(int index);                    // -1 or an index past the items: nothing
    int Index() const;
    bool ShowsText() const;                    // an item is shown

    std::function<void(int)> Store;            // the bound value
    std::function<void(int)> OnSelect;         // replaces Store and the modified mark

    QComboBox *Box;
    QLabel *Label;

private:
    void placeLabel();
};

// A bound int as Store.
std::function<void(int)> bindTo(int &value);

class TLabels
{
public:
    TLabels(int left, int top, int fontSize, QWidget *parent, const QString &text, const QString &name);
    QLabel *Label;
};

class TRadioButtons
{
public:
    TRadioButtons(int left, int top, int fontSize, QGroupBox *group, const QString &caption, const QString &name);
    QRadioButton *Button;
};

} // namespace Conf
