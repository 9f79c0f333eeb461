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
    TToggleSet ToggleSet() const { return m_toggleSet; }
    void SetToggleSet(TToggleSet s) { m_toggleSet = s; }
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment a);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool on);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    int FlashTime() const { return m_flashTime; }   // stored only
    void SetFlashTime(int ms) { m_flashTime = ms; }
    bool AutoToggle() const { return m_autoToggle; }
    void SetAutoToggle(bool on) { m_autoToggle = on; }
    // Background behind the caption (the control's Color).
    QColor Color() const { return m_color; }
    void SetColor(const QColor &c);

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
    bool m_autoSize = false;
    QString m_caption;
    int m_flashTime = 0;
    bool m_autoToggle = true;
    QColor m_color;
};
