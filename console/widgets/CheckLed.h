#pragma once
#include <QColor>
#include <QWidget>

// A round lamp with a caption; a click, Enter or Space steps it through its toggle
// colours (or switches it on and off).
enum TLEDColor { LedBlue, LedCyan, LedGreen, LedMagenta, LedRed, LedWhite, LedYellow, LedOff };

// A set of TLEDColor, bit c for colour c.
class TToggleSet
{
public:
    constexpr TToggleSet() = default;
    constexpr TToggleSet(std::initializer_list<TLEDColor> colours)
    {
        for (TLEDColor c : colours)
            m_bits |= quint8(1u << c);
    }
    constexpr bool contains(TLEDColor c) const { return m_bits & (1u << c); }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr bool operator==(const TToggleSet &o) const = default;

private:
    quint8 m_bits = 0;
};

class TCheckLED : public QWidget
{
    Q_OBJECT
public:
    enum TAlignment { taLeftJustify, taRightJustify };

    explicit TCheckLED(QWidget *parent = nullptr);

    TLEDColor LEDColor() const { return m_ledColor; }
    void SetLEDColor(TLEDColor c);
    bool Lighted() const { return m_lighted; }
    void SetLighted(bool on);
    // The colours a click steps through; empty: a click switches the lamp on and off.
    void SetToggleSet(TToggleSet s) { m_toggleSet = s; }
    void SetAlignment(TAlignment a);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);

    // The lamp's square in the control.
    QRect LampRect() const;
    // Fill, rim, gloss and focus-cross colours of the lamp as it stands.
    struct TLampColours { QColor fill, rim, gloss, cross; };
    TLampColours LampColours() const;

    // What a click, Enter or Space does.
    void Toggle();

Q_SIGNALS:
    void OnClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fitToCaption();

    TLEDColor m_ledColor = LedBlue;
    bool m_lighted = true;
    TToggleSet m_toggleSet;
    TAlignment m_alignment = taLeftJustify;
    QString m_caption;
    // Background behind the caption: the window colour the lamp was made with.
    const QColor m_color;
};
