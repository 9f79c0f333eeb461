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

    TEditBase NumBase() const { return FNumBase; }
    void SetNumBase(TEditBase base);

    // Reading parses the text (saturating at FFFFFFFF) and applies the range.
    int Value() const;
    // Writing formats the text and raises OnWrite; a read-only edit ignores it.
    void SetValue(int value);

    int MinValue() const { return FMinValue; }
    void SetMinValue(int value);
    int MaxValue() const { return FMaxValue; }
    void SetMaxValue(int value);
    bool Validate() const { return FValidate; }
    void SetValidate(bool value);
    bool AllowUnitedBase() const { return FAllowUnitedBase; }
    void SetAllowUnitedBase(bool value) { FAllowUnitedBase = value; }
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool value) { FAutoSelect = value; }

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

    TEditBase FNumBase = ebHex;
    int FMinValue = 0;
    int FMaxValue = 0;
    bool FValidate = true;
    bool FAllowUnitedBase = true;
    bool FAutoSelect = true;
    QString FLastGood;

    // Every live edit, newest at the head of the list.
    THexEdit *FNewer = nullptr;
    THexEdit *FOlder = nullptr;
    static THexEdit *HexEditList;
};
