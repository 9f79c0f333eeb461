/*
 * Creates the captioned controls of the configuration pages and keeps values set by the program
 * apart from those the user enters. An edit box does this by comparing its text with the one last
 * passed to Show. A list does it by reacting only to Qt's activated signal, which program
 * selections do not emit, and by blocking signals while it is refilled. A user's choice goes
 * either to OnSelect alone or to Store followed by the modified mark. Captions are placed from the
 * control's position, so each caption change places the label anew.
 */
#include "service/config/forms/Conf_Controls.h"

#include "common/forms/FormKit.h"
#include "service/config/Conf_Model.h"

#include <QApplication>
#include <QComboBox>
#include <QProxyStyle>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>

namespace Conf {

namespace {

constexpr int kHeight = 19;

void setPointSize(QWidget *w, int size)
{
    QFont f = w->font();
    f.setPointSize(size);
    w->setFont(f);
}

// The caption's right edge 5 pixels left of the control.
void placeBeside(QLabel *label, const QWidget *control)
{
    // The size is taken after the text and font are set. For a control at x = 100 and a caption 40
    // wide, the label starts at 55 and ends 5 pixels before the control.
    label->adjustSize();
    const int w = label->sizeHint().width();
    label->setGeometry(control->x() - w - 5, control->y(), w, kHeight);
}

// The window's style with a narrower drop-down arrow, so a list 73 pixels wide shows
// a whole eight-digit serial, and tool bars without inner margins, so a bar 20 pixels
// high holds its 16-pixel pictures whole.
class TCompactStyle : public QProxyStyle
{
public:
    static constexpr int ArrowWidth = 13;
    int pixelMetric(PixelMetric m, const QStyleOption *o, const QWidget *w) const override
    {
        if (m == PM_ToolBarItemMargin || m == PM_ToolBarFrameWidth || m == PM_ToolBarItemSpacing)
            return 0;
        return QProxyStyle::pixelMetric(m, o, w);
    }
    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex *o, SubControl sc, const QWidget *w) const override
    {
        QRect r = QProxyStyle::subControlRect(cc, o, sc, w);
        if (cc != CC_ComboBox || (sc != SC_ComboBoxArrow && sc != SC_ComboBoxEditField))
            return r;
        const QRect arrow = QProxyStyle::subControlRect(cc, o, SC_ComboBoxArrow, w);
        // gain is what the base style's arrow has beyond 13 pixels. With a 20-pixel arrow it is 7:
        // the arrow's left edge and the text field's right edge both move right by 7, so they
        // still meet. A narrower arrow gives 0 and changes nothing.
        const int gain = std::max(0, arrow.width() - ArrowWidth);
        if (sc == SC_ComboBoxArrow)
            r.setLeft(r.left() + gain);
        else
            r.setRight(r.right() + gain);
        return r;
    }
};

} // namespace

QStyle *CompactStyle()
{
    // All lists share one style, since a widget does not own the style set on it. The application
    // owns it, and QPointer becomes null once it is deleted, so no dangling pointer is returned.
    static QPointer<QStyle> style;
    if (!style) {
        style = new TCompactStyle;
        style->setParent(qApp);
    }
    return style;
}

// ---- TEdits ----

TEdits::TEdits(int left, int top, int width, QWidget *parent, const QString &caption, int fontSize,
               const QString &name)
{
    Edit = fk::place<QLineEdit>(parent, name, QRect(left, top, width, kHeight));
    setPointSize(Edit, fontSize);
    Label = fk::make<QLabel>(parent, name + QStringLiteral("Label"), caption);
    setPointSize(Label, fontSize);
    placeLabel();
    // textChanged also fires for setText, so Show sets ConfModified when it alters the text. Code
    // that fills boxes must clear the flag afterwards if the filling is not to count.
    QObject::connect(Edit, &QLineEdit::textChanged, Edit, [] { ConfModified = true; });
}

void TEdits::placeLabel()
{
    placeBeside(Label, Edit);
}

void TEdits::SetVisible(bool on)
{
    Edit->setVisible(on);
    Label->setVisible(on);
}

bool TEdits::Visible() const
{
    // isHidden asks for the control's own state, so a box switched on still counts as visible
    // while its page is not shown.
    return !Edit->isHidden();
}

void TEdits::SetCaption(const QString &caption)
{
    Label->setText(caption);
    placeLabel();
}

QString TEdits::Caption() const
{
    return Label->text();
}

void TEdits::Show(const QString &text)
{
    Edit->setText(text);
    m_shown = text;
}

QString TEdits::Text() const
{
    return Edit->text();
}

bool TEdits::Changed() const
{
    // Typing a character and deleting it again counts as unchanged here, although ConfModified
    // stays set.
    return Edit->text() != m_shown;
}

// ---- TComboBoxs ----

TComboBoxs::TComboBoxs(int left, int top, int width, QWidget *parent, const QString &caption, const QString &name)
{
    Box = fk::place<QComboBox>(parent, name, QRect(left, top, width, kHeight));
    Box->setEditable(false);
    Box->setStyle(CompactStyle());
    setPointSize(Box, 8);
    Label = fk::make<QLabel>(parent, name + QStringLiteral("Label"), caption);
    setPointSize(Label, 8);
    placeLabel();
    if (caption.isEmpty())
        Label->hide();
    // Only a choice of the user counts, not a selection made by the program.
    QObject::connect(Box, &QComboBox::activated, Box, [this](int index) {
        // A handler in OnSelect must store the value and set ConfModified itself if the choice is
        // to count.
        if (OnSelect) {
            OnSelect(index);
            return;
        }
        if (Store)
            Store(index);
        ConfModified = true;
    });
}

void TComboBoxs::placeLabel()
{
    placeBeside(Label, Box);
}

void TComboBoxs::SetVisible(bool on)
{
    Box->setVisible(on);
    // An empty caption keeps its label hidden. A list created without a caption and given one
    // later shows it only after the next SetVisible(true).
    Label->setVisible(on && !Label->text().isEmpty());
}

bool TComboBoxs::Visible() const
{
    return !Box->isHidden();
}

void TComboBoxs::SetCaption(const QString &caption)
{
    Label->setText(caption);
    placeLabel();
}

QString TComboBoxs::Caption() const
{
    return Label->text();
}

void TComboBoxs::SetItems(const QStringList &items)
{
    const QSignalBlocker block(Box);
    Box->clear();
    Box->addItems(items);
    // Adding items to an empty list makes Qt select the first one, so the selection is removed
    // while signals are still blocked.
    Box->setCurrentIndex(-1);
}

void TComboBoxs::Clear()
{
    const QSignalBlocker block(Box);
    Box->clear();
}

void TComboBoxs::Select(int index)
{
    const QSignalBlocker block(Box);
    Box->setCurrentIndex(index >= 0 && index < Box->count() ? index : -1);
}

int TComboBoxs::Index() const
{
    return Box->currentIndex();
}

bool TComboBoxs::ShowsText() const
{
    return Box->currentIndex() >= 0 && !Box->currentText().isEmpty();
}

std::function<void(int)> bindTo(int &value)
{
    // The reference is kept, not the value, so the bound int must outlive the list that uses this
    // function.
    return [&value](int index) { value = index; };
}

// ---- TLabels, TRadioButtons ----

TLabels::TLabels(int left, int top, int fontSize, QWidget *parent, const QString &text, const QString &name)
{
    Label = fk::make<QLabel>(parent, name, text);
    setPointSize(Label, fontSize);
    Label->adjustSize();
    Label->move(left, top);
}

TRadioButtons::TRadioButtons(int left, int top, int fontSize, QGroupBox *group, const QString &caption,
                             const QString &name)
{
    Button = fk::make<QRadioButton>(group, name, caption);
    setPointSize(Button, fontSize);
    Button->adjustSize();
    Button->move(left, top);
}

} // namespace Conf
