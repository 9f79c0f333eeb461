/*
 * Shows message boxes, a text prompt and file dialogs through Qt widgets, or answers them from a
 * script with nothing on screen. Each of these calls first looks for an active Responder; if there
 * is one, the dialog is recorded, matched against the front of its queue and answered from there.
 * Otherwise a QApplication must exist, or the call gives its cancelled result. The active
 * responder is one global pointer without locking, so the calls belong on one thread.
 */
#include "common/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <QtDebug>

#include <utility>
#include <vector>

namespace dlg {

// ---- responder -----------------------------------------------------------------

struct Responder::Data
{
    // One scripted reply: fragment is looked for in the dialog's text and caption, answer is the
    // button id to return (0 for a box's default button), and fileName also carries the typed text
    // of an input box.
    struct Expectation
    {
        QString fragment;
        int answer;
        QString fileName;
    };
    // Consumed from the front only, so expectations must be queued in the order the dialogs
    // appear.
    QList<Expectation> queue;
    QList<Shown> shown;
    QStringList failures;
    std::function<void(const Shown &)> handler;
    // The responder active before this one. It becomes active again on destruction, so nested
    // responders must be destroyed in reverse order of construction.
    Responder *previous = nullptr;
};

namespace {

// Not owned; set by the Responder's constructor and destructor. Null means that dialogs go to the
// screen.
Responder *g_responder = nullptr;

const char *kindName(Shown::Kind k)
{
    switch (k) {
    case Shown::Box: return "message box";
    case Shown::Message: return "message";
    case Shown::Dlg: return "message dialog";
    case Shown::Input: return "input box";
    case Shown::OpenFile: return "open dialog";
    case Shown::SaveFile: return "save dialog";
    }
    return "dialog";
}

// What the responder gave for one dialog.
struct Reply
{
    bool answered = false; // false: unexpected, answer as if cancelled
    int answer = 0;
    QString fileName;
};

QWidget *activeParent()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) ? QApplication::activeWindow() : nullptr;
}

// The cast also fails for a null instance, so a call made before the application object exists
// gets a warning here instead of Qt aborting on the first widget.
bool canShowWidgets()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        return true;
    qWarning("dialog without a QApplication; answered as cancelled");
    return false;
}

} // namespace

class ResponderAccess
{
public:
    static Responder *active() { return g_responder; }

    // Needs an active responder. A mismatch records a failure and leaves the expectation at the
    // front, so a later dialog may still match it.
    static Reply respond(Shown::Kind kind, const QString &caption, const QString &text)
    {
        Responder *r = g_responder;
        Responder::Data *d = r->d;
        Shown s{kind, caption, text};
        d->shown.append(s);
        // Runs before the queue is read, so a handler that calls expect() can still supply the
        // answer to this very dialog.
        if (d->handler)
            d->handler(s);
        const QString what = QStringLiteral("%1 \"%2\": %3").arg(QLatin1String(kindName(kind)), caption, text);
        Reply reply;
        if (d->queue.isEmpty()) {
            d->failures.append(QStringLiteral("unexpected ") + what);
            return reply;
        }
        // A copy, since removeFirst() below would leave a reference dangling.
        const Responder::Data::Expectation e = d->queue.first();
        // An empty fragment is contained in any text, so it accepts whatever dialog comes next.
        if (!text.contains(e.fragment) && !caption.contains(e.fragment)) {
            d->failures.append(QStringLiteral("expected a dialog with \"%1\", got %2").arg(e.fragment, what));
            return reply;
        }
        d->queue.removeFirst();
        reply.answered = true;
        reply.answer = e.answer;
        reply.fileName = e.fileName;
        return reply;
    }

    static void fail(const QString &message)
    {
        g_responder->d->failures.append(message);
    }
};

Responder::Responder() : d(new Data)
{
    d->previous = g_responder;
    g_responder = this;
}

Responder::~Responder()
{
    const QStringList f = failures();
    for (const QString &line : f)
        qWarning("dialog responder: %s", qPrintable(line));
    g_responder = d->previous;
    delete d;
}

Responder &Responder::expect(const QString &textFragment, int answer, const QString &fileName)
{
    d->queue.append({textFragment, answer, fileName});
    return *this;
}

Responder &Responder::onShow(std::function<void(const Shown &)> handler)
{
    d->handler = std::move(handler);
    return *this;
}

const QList<Shown> &Responder::shown() const
{
    return d->shown;
}

// Expectations still queued are added to the copy only, so a call made midway lists them as not
// shown, and a later call drops those met since.
QStringList Responder::failures() const
{
    QStringList out = d->failures;
    for (const Data::Expectation &e : std::as_const(d->queue))
        out.append(QStringLiteral("expected dialog not shown: \"%1\"").arg(e.fragment));
    return out;
}

int Responder::pending() const
{
    return int(d->queue.size());
}

// ---- message boxes -------------------------------------------------------------

namespace {

struct Button
{
    QString text;
    int id;
};

// The low four bits of flags choose the set. The order matters, because MB_DEFBUTTON2 and
// MB_DEFBUTTON3 count positions in it. An unlisted value gives a single OK, so the list is never
// empty.
std::vector<Button> boxButtons(unsigned flags)
{
    const QString ok = QStringLiteral("ОК"), cancel = QStringLiteral("Отмена");
    switch (flags & 0x0F) {
    case MB_OKCANCEL: return {{ok, IDOK}, {cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QStringLiteral("Прервать"), IDABORT}, {QStringLiteral("Повторить"), IDRETRY},
                {QStringLiteral("Пропустить"), IDIGNORE}};
    case MB_YESNOCANCEL: return {{QStringLiteral("Да"), IDYES}, {QStringLiteral("Нет"), IDNO}, {cancel, IDCANCEL}};
    case MB_YESNO: return {{QStringLiteral("Да"), IDYES}, {QStringLiteral("Нет"), IDNO}};
    case MB_RETRYCANCEL: return {{QStringLiteral("Повторить"), IDRETRY}, {cancel, IDCANCEL}};
    default: return {{ok, IDOK}};
    }
}

// The value of closing a box without a button: Cancel where there is one.
int boxCloseValue(const std::vector<Button> &buttons)
{
    for (const Button &b : buttons)
        if (b.id == IDCANCEL)
            return IDCANCEL;
    for (const Button &b : buttons)
        if (b.id == IDNO)
            return IDNO;
    // A lone OK closes as IDOK. A larger set with neither Cancel nor No, such as
    // Abort/Retry/Ignore, gives IDCANCEL, which is none of its buttons.
    return buttons.size() == 1 ? buttons.front().id : IDCANCEL;
}

int defaultButtonIndex(unsigned flags, std::size_t count)
{
    std::size_t i = 0;
    if (flags & MB_DEFBUTTON3)
        i = 2;
    else if (flags & MB_DEFBUTTON2)
        i = 1;
    // A position past the end falls back to the first button: MB_DEFBUTTON3 on a Yes/No box gives
    // i = 2 with count 2, so 0.
    return int(i < count ? i : 0);
}

QMessageBox::Icon boxIcon(unsigned flags)
{
    switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// Shows a box with the given buttons; returns the id of the one pressed, or
// closeValue when the box was closed otherwise.
int runBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption, const QString &text,
           const std::vector<Button> &buttons, int defaultIndex, int closeValue)
{
    QMessageBox box(parent);
    box.setIcon(icon);
    box.setWindowTitle(caption);
    box.setText(text);
    // For custom buttons exec() returns an opaque value, so each button is kept with its id and
    // the clicked one is looked up here.
    std::vector<std::pair<QAbstractButton *, int>> map;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const Button &b = buttons[i];
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
        if (b.id == IDCANCEL || b.id == IDABORT)
            role = QMessageBox::RejectRole;
        else if (b.id == IDNO)
            role = QMessageBox::NoRole;
        else if (b.id == IDYES)
            role = QMessageBox::YesRole;
        QPushButton *pb = box.addButton(b.text, role);
        map.emplace_back(pb, b.id);
        if (int(i) == defaultIndex)
            box.setDefaultButton(pb);
        // Escape and the window's close control then act as a press of this button. When no button
        // has closeValue, Qt's own choice of an escape button stands.
        if (b.id == closeValue)
            box.setEscapeButton(pb);
    }
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    for (const auto &[button, id] : map)
        if (button == clicked)
            return id;
    return closeValue;
}

bool offered(const std::vector<Button> &buttons, int id)
{
    for (const Button &b : buttons)
        if (b.id == id)
            return true;
    return false;
}

QString buttonList(const std::vector<Button> &buttons)
{
    QStringList names;
    for (const Button &b : buttons)
        names.append(b.text);
    return names.join(QLatin1Char('/'));
}

} // namespace

int MessageBox(const QString &text, const QString &caption, unsigned flags)
{
    const std::vector<Button> buttons = boxButtons(flags);
    const int closeValue = boxCloseValue(buttons);
    const int defIndex = defaultButtonIndex(flags, buttons.size());
    if (ResponderAccess::active()) {
        const Reply r = ResponderAccess::respond(Shown::Box, caption, text);
        if (!r.answered)
            return closeValue;
        // Answer 0 presses the default button: for MB_YESNOCANCEL with MB_DEFBUTTON2, defIndex is
        // 1 and the result is IDNO.
        if (r.answer == 0)
            return buttons[std::size_t(defIndex)].id;
        // An answer the box does not offer is recorded as a failure but still returned to the
        // caller.
        if (!offered(buttons, r.answer))
            ResponderAccess::fail(QStringLiteral("answer %1 is not a button of the box \"%2\" (%3)")
                                      .arg(r.answer).arg(text, buttonList(buttons)));
        return r.answer;
    }
    if (!canShowWidgets())
        return closeValue;
    return runBox(activeParent(), boxIcon(flags), caption, text, buttons, defIndex, closeValue);
}

void ShowMessage(const QString &text)
{
    const QString caption = QCoreApplication::instance() && !QGuiApplication::applicationDisplayName().isEmpty()
                                ? QGuiApplication::applicationDisplayName()
                                : QCoreApplication::applicationName();
    if (ResponderAccess::active()) {
        // The reply is dropped as there is nothing to return, yet the message still uses up a
        // matching expectation or is recorded as a failure.
        ResponderAccess::respond(Shown::Message, caption, text);
        return;
    }
    if (!canShowWidgets())
        return;
    runBox(activeParent(), QMessageBox::NoIcon, caption, text, {{QStringLiteral("OK"), mrOk}}, 0, mrOk);
}

namespace {

// Buttons come out in the order of the table, however the flags were combined; bits outside the
// table are ignored.
std::vector<Button> dlgButtons(unsigned buttons)
{
    static const struct
    {
        unsigned flag;
        const char *text;
        int result;
    } all[] = {
        {mbYes, "Yes", mrYes},       {mbNo, "No", mrNo},          {mbOK, "OK", mrOk},
        {mbCancel, "Cancel", mrCancel}, {mbAbort, "Abort", mrAbort}, {mbRetry, "Retry", mrRetry},
        {mbIgnore, "Ignore", mrIgnore}, {mbAll, "All", mrAll},
    };
    std::vector<Button> out;
    for (const auto &b : all)
        if (buttons & b.flag)
            out.push_back({QLatin1String(b.text), b.result});
    return out;
}

} // namespace

int MessageDlg(const QString &text, TMsgDlgType type, unsigned buttons, QWidget *centreOn)
{
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type) {
    case mtWarning: caption = QStringLiteral("Warning"); icon = QMessageBox::Warning; break;
    case mtError: caption = QStringLiteral("Error"); icon = QMessageBox::Critical; break;
    case mtInformation: caption = QStringLiteral("Information"); icon = QMessageBox::Information; break;
    case mtConfirmation: caption = QStringLiteral("Confirm"); icon = QMessageBox::Question; break;
    case mtCustom:
        caption = QGuiApplication::applicationDisplayName().isEmpty() ? QCoreApplication::applicationName()
                                                                       : QGuiApplication::applicationDisplayName();
        break;
    }
    std::vector<Button> list = dlgButtons(buttons);
    // Keeps the list non-empty, which the indexing by defIndex below relies on.
    if (list.empty())
        list.push_back({QStringLiteral("OK"), mrOk});
    // Default: OK, else Yes, else the first; closing: Cancel, else No, else OK.
    int defIndex = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == mrOk) {
            defIndex = int(i);
            break;
        }
    // With no OK, defIndex is still 0 here and moves only if there is a Yes. Yes and No alone thus
    // default to mrYes and close as mrNo.
    if (list[std::size_t(defIndex)].id != mrOk)
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].id == mrYes) {
                defIndex = int(i);
                break;
            }
    int closeValue = offered(list, mrCancel) ? mrCancel : offered(list, mrNo) ? mrNo : mrOk;
    // Without Cancel, No or OK, as with Abort and Retry alone, the closing value is mrCancel
    // although no button has it.
    if (!offered(list, closeValue))
        closeValue = mrCancel;

    if (ResponderAccess::active()) {
        const Reply r = ResponderAccess::respond(Shown::Dlg, caption, text);
        if (!r.answered)
            return closeValue;
        if (r.answer == 0)
            return list[std::size_t(defIndex)].id;
        if (!offered(list, r.answer))
            ResponderAccess::fail(QStringLiteral("answer %1 is not a button of the dialog \"%2\" (%3)")
                                      .arg(r.answer).arg(text, buttonList(list)));
        return r.answer;
    }
    if (!canShowWidgets())
        return closeValue;
    return runBox(centreOn ? centreOn : activeParent(), icon, caption, text, list, defIndex, closeValue);
}

// On entry value is the text first shown in the widget; it is changed only when the call returns
// true.
bool InputQuery(const QString &caption, const QString &prompt, QString &value)
{
    if (ResponderAccess::active()) {
        const Reply r = ResponderAccess::respond(Shown::Input, caption, prompt);
        if (!r.answered || r.answer == IDCANCEL)
            return false;
        // Any scripted answer but IDCANCEL, 0 included, accepts the text.
        value = r.fileName;
        return true;
    }
    if (!canShowWidgets())
        return false;
    QInputDialog d(activeParent());
    d.setWindowTitle(caption);
    d.setLabelText(prompt);
    d.setTextValue(value);
    d.setOkButtonText(QStringLiteral("OK"));
    d.setCancelButtonText(QStringLiteral("Cancel"));
    if (d.exec() != QDialog::Accepted)
        return false;
    value = d.textValue();
    return true;
}

// ---- file dialogs --------------------------------------------------------------

QString qtFileFilter(const QString &filter)
{
    // The filter alternates names and masks: "Text files (*.txt)|*.txt|All|*.*" becomes "Text
    // files (*.txt);;All (*)".
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Stepping by pairs drops a last name that has no masks; an empty filter gives an empty
    // result.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts.at(i).trimmed();
        QStringList masks;
        for (const QString &m : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString t = m.trimmed();
            // To Qt "*.*" would match only names with a dot, so it becomes "*".
            if (!t.isEmpty())
                masks.append(t == QLatin1String("*.*") ? QStringLiteral("*") : t);
        }
        if (masks.isEmpty())
            masks.append(QStringLiteral("*"));
        // "Text files (*.txt)": the masks in the name are shown once.
        if (name.endsWith(QLatin1Char(')'))) {
            const qsizetype open = name.lastIndexOf(QLatin1Char('('));
            if (open >= 0)
                name = name.left(open).trimmed();
        }
        // A name that was nothing but its masks, such as "(*.bmp)", is empty by now and shows them
        // instead: "*.bmp (*.bmp)".
        if (name.isEmpty())
            name = masks.join(QLatin1Char(' '));
        out.append(QStringLiteral("%1 (%2)").arg(name, masks.join(QLatin1Char(' '))));
    }
    return out.join(QLatin1String(";;"));
}

namespace {

// An empty result means cancelled. A script is matched against the title and the start path, and
// its fileName is returned as it stands, without the default extension added.
QString runFileDialog(bool save, QWidget *parent, const QString &title, const QString &start, const QString &filter,
                      const QString &defaultExt)
{
    if (ResponderAccess::active()) {
        const Reply r = ResponderAccess::respond(save ? Shown::SaveFile : Shown::OpenFile, title, start);
        if (!r.answered || r.answer == IDCANCEL)
            return QString();
        return r.fileName;
    }
    if (!canShowWidgets())
        return QString();
    QFileDialog d(parent ? parent : activeParent(), title, start, qtFileFilter(filter));
    d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving may name a file that does not exist yet; opening accepts only an existing one.
    d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QString ext = defaultExt;
    // Both ".txt" and "txt" give the suffix "txt", which Qt adds to a name typed without one.
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    if (!ext.isEmpty())
        d.setDefaultSuffix(ext);
    if (d.exec() != QDialog::Accepted)
        return QString();
    // value(0) gives an empty string for an empty list, where indexing would be out of range.
    return d.selectedFiles().value(0);
}

} // namespace

QString OpenFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                     const QString &defaultExt)
{
    return runFileDialog(false, parent, title, dir, filter, defaultExt);
}

// Only a name is chosen here; creating and writing the file is left to the caller.
QString SaveFileName(QWidget *parent, const QString &title, const QString &fileName, const QString &filter,
                     const QString &defaultExt)
{
    return runFileDialog(true, parent, title, fileName, filter, defaultExt);
}

} // namespace dlg
