#pragma once
#include <QLineEdit>

// Edit box for a 32-bit value in base 16, 10, 8 or 2. Its key filter keeps the
// text to digits of the radix; the radix may be shared by all such edits.
enum TEditBase { ebHex, ebDec, ebOct, ebBin };

class THexEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit THexEdit(QWidget *parent = nullptr);
    ~THexEdit() override;

    TEditBase NumBase() const { return m_numBase; }
    void SetNumBase(TEditBase base);

    // Reading parses the text (saturating at FFFFFFFF) and applies the range.
    int Value() const;
    // Writing formats the text and raises OnWrite; a read-only edit ignores it.
    void SetValue(int value);

    // The range, applied only when both bounds are non-zero; setting a bound
    // writes the value again, ranged.
    void SetMinValue(int value);
    void SetMaxValue(int value);
    bool AllowUnitedBase() const { return m_allowUnitedBase; }
    void SetAllowUnitedBase(bool value) { m_allowUnitedBase = value; }

    // Radix of the edit's base.
    static int Radix(TEditBase base);
    // Text to number: digits from the last one, weight saturating at 2^32, the sum
    // at 4294967295; an empty text is 0. The bits as a 32-bit Integer.
    static quint32 ParseText(const QString &text, TEditBase base);
    // Number to text: unsigned, most significant digit first, no leading zeros.
    static QString FormatValue(quint32 value, TEditBase base);

    // The text would be accepted: digits of the radix only and, while the edit
    // has no focus, a value that the range leaves alone.
    bool IsAcceptable(const QString &text) const;

Q_SIGNALS:
    void OnWrite();

protected:
    // The key after the Russian-layout mapping and upper-casing; '\b' is Backspace.
    virtual bool IsValidKey(QChar key);

    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    quint32 Ranged(quint32 v) const;
    QString TextWithout(bool afterCaret) const;     // the text after a delete
    QString TextWithInsert(const QString &s) const; // s in place of the selection
    bool PasteAcceptable() const;
    void TextEdited(const QString &text);

    TEditBase m_numBase = ebHex;
    int m_minValue = 0;
    int m_maxValue = 0;
    bool m_allowUnitedBase = true;
    QString m_lastGood;

    // Every live edit, newest at the head of the list.
    THexEdit *m_newer = nullptr;
    THexEdit *m_older = nullptr;
    static THexEdit *HexEditList;
};
