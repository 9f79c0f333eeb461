/*
 * Shows message boxes, input, file and print dialogs, and turns print documents into PDF. A dialog
 * call describes what it wants and looks for someone to answer: first the innermost living
 * Responder, which plays back prepared answers, then the presenter function installed for that
 * kind of dialog. With neither, the call is reported through unanswered() and returns as if the
 * dialog had been closed or cancelled. The responder, the presenters and the failure sink are
 * file-wide variables, so presenters must be set before the first dialog is to appear on screen.
 * PDF pages are drawn in memory first and reach the disk in one checked write.
 */
#include "common/Messages.h"

#include "common/FileWrite.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QUrl>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <utility>

namespace dlg {

// ---- responder -----------------------------------------------------------------

struct Responder::Data
{
    // One prepared answer. fragment is looked for in the dialog's text and caption; fileName also
    // carries typed text for an input box and a printer name for the print setup.
    struct Expectation
    {
        QString fragment;
        int answer;
        QString fileName;
    };
    // Answers that must be used, in this order; each is removed when it matches, and those left
    // over count as failures.
    QList<Expectation> queue;
    // Answers that may be used any number of times or not at all.
    QList<Expectation> allowed;
    // Each dialog that reached this responder, the unexpected ones included.
    QList<Shown> shown;
    QStringList failures;
    std::function<void(const Shown &)> handler;
    // The responder that was active before this one, made active again by the destructor. This
    // forms a stack, so responders must be destroyed in the reverse order of their making.
    Responder *previous = nullptr;
    std::source_location where;
};

namespace {

// Top of the stack of responders; null when dialogs go to the presenters.
Responder *g_responder = nullptr;
ResponderFailureSink g_failureSink = nullptr;
BoxPresenter g_presenter;
InputPresenter g_input;
FilePresenter g_file;
PrintPresenter g_print;

const char *kindName(Shown::Kind k)
{
    switch (k) {
    case Shown::Box: return "message box";
    case Shown::Message: return "message";
    case Shown::Dlg: return "message dialog";
    case Shown::Input: return "input box";
    case Shown::OpenFile: return "open dialog";
    case Shown::SaveFile: return "save dialog";
    case Shown::Print: return "print dialog";
    case Shown::Preview: return "preview";
    case Shown::Printing: return "printing";
    case Shown::Document: return "document";
    }
    return "dialog";
}

} // namespace

// To be asked before respond(), which uses the responder without testing for null.
bool ResponderAccess::active()
{
    return g_responder != nullptr;
}

ResponderAccess::Reply ResponderAccess::respond(Shown::Kind kind, const QString &caption, const QString &text)
{
    return respond(Shown{kind, caption, text});
}

// Finds the answer for one dialog: the head of the queue first, then the allowed answers, else a
// failure is noted and the reply stays unanswered, which callers treat as closed or cancelled.
ResponderAccess::Reply ResponderAccess::respond(const Shown &s)
{
    Responder *r = g_responder;
    Responder::Data *d = r->d;
    const Shown::Kind kind = s.kind;
    const QString &caption = s.caption;
    const QString &text = s.text;
    d->shown.append(s);
    // Before the matching, so an expectation added by the handler already counts for this dialog.
    if (d->handler)
        d->handler(s);
    const QString what = QStringLiteral("%1 \"%2\": %3").arg(QLatin1String(kindName(kind)), caption, text);
    Reply reply;
    auto answer = [&](const Responder::Data::Expectation &e) {
        reply.answered = true;
        reply.answer = e.answer;
        reply.fileName = e.fileName;
        return reply;
    };
    auto matches = [&](const QString &fragment) { return text.contains(fragment) || caption.contains(fragment); };
    // Only the head is tried. With "A" and "B" expected and B shown first, the failure says that
    // "A" was expected, and both stay in the queue unless an allowed answer fits B.
    if (!d->queue.isEmpty() && matches(d->queue.first().fragment))
        return answer(d->queue.takeFirst());
    // Not removed on a match, unlike the queue's entries.
    for (const Responder::Data::Expectation &e : std::as_const(d->allowed))
        if (matches(e.fragment))
            return answer(e);
    if (d->queue.isEmpty())
        d->failures.append(QStringLiteral("unexpected ") + what);
    else
        d->failures.append(QStringLiteral("expected a dialog with \"%1\", got %2").arg(d->queue.first().fragment, what));
    return reply;
}

// Notes a failure found by the code that uses a reply, such as an answer the dialog does not
// offer. Without a responder it does nothing.
void ResponderAccess::fail(const QString &message)
{
    if (g_responder)
        g_responder->d->failures.append(message);
}

namespace {

// A dialog with neither a responder nor the dialog layer to show it: in a test (a
// failure sink is set) a failure of the running test, elsewhere a line in the log.
void unanswered(Shown::Kind kind, const QString &caption, const QString &text, const char *taken)
{
    if (g_failureSink) {
        // No responder exists whose place of creation could be named, so this place is given
        // instead.
        g_failureSink({QStringLiteral("%1 \"%2\": %3 shown with no responder").arg(QLatin1String(kindName(kind)), caption, text)},
                      __FILE__, __LINE__);
        return;
    }
    qWarning("%s: %s (no dialog layer; %s)", qPrintable(caption), qPrintable(text), taken);
}

} // namespace

// Takes over the dialogs from the responder active so far, until destroyed. where is kept so that
// failures can be reported at the place that made it.
Responder::Responder(std::source_location where) : d(new Data)
{
    d->where = where;
    d->previous = g_responder;
    g_responder = this;
}

Responder::~Responder()
{
    // Collected while the data still exists; what was expected but not shown is included.
    const QStringList f = failures();
    // Before the report, so a dialog shown by the sink would go to the outer responder and not to
    // this one.
    g_responder = d->previous;
    const std::source_location where = d->where;
    delete d;
    if (f.isEmpty())
        return;
    if (g_failureSink) {
        g_failureSink(f, where.file_name(), int(where.line()));
        return;
    }
    for (const QString &line : f)
        qWarning("dialog responder: %s", qPrintable(line));
}

// Hands back the former sink, so a caller can restore it afterwards.
ResponderFailureSink SetResponderFailureSink(ResponderFailureSink sink)
{
    return std::exchange(g_failureSink, sink);
}

// Returns the responder itself, so that several expectations can be chained in the order the
// dialogs will appear.
Responder &Responder::expect(const QString &textFragment, int answer, const QString &fileName)
{
    d->queue.append({textFragment, answer, fileName});
    return *this;
}

Responder &Responder::allow(const QString &textFragment, int answer, const QString &fileName)
{
    d->allowed.append({textFragment, answer, fileName});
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

// Builds the list anew at each call: noted failures first, then one line for each expectation
// still waiting. Nothing is cleared.
QStringList Responder::failures() const
{
    QStringList out = d->failures;
    for (const Data::Expectation &e : std::as_const(d->queue))
        out.append(QStringLiteral("expected dialog not shown: \"%1\"").arg(e.fragment));
    return out;
}

// Clears the queue along with the failures, as otherwise the destructor would report the same
// waiting expectations again. Allowed answers and the record of shown dialogs stay.
QStringList Responder::takeFailures()
{
    const QStringList out = failures();
    d->failures.clear();
    d->queue.clear();
    return out;
}

int Responder::pending() const
{
    return int(d->queue.size());
}

// ---- presenter -----------------------------------------------------------------

void SetPresenters(BoxPresenter box, InputPresenter input, FilePresenter file)
{
    g_presenter = std::move(box);
    g_input = std::move(input);
    g_file = std::move(file);
}

void SetPrintPresenter(PrintPresenter print)
{
    g_print = std::move(print);
}

namespace {

bool offered(const QList<BoxButton> &buttons, int id)
{
    for (const BoxButton &b : buttons)
        if (b.id == id)
            return true;
    return false;
}

QString buttonList(const QList<BoxButton> &buttons)
{
    QStringList names;
    for (const BoxButton &b : buttons)
        names.append(b.text);
    return names.join(QLatin1Char('/'));
}

// The responder's answer, the presenter's, or (with neither) the close value.
int present(Shown::Kind kind, const BoxRequest &box)
{
    if (ResponderAccess::active()) {
        const ResponderAccess::Reply r = ResponderAccess::respond(kind, box.caption, box.text);
        if (!r.answered)
            return box.closeValue;
        // A plain message has one button and its result is not used, so whatever number was
        // prepared is not checked.
        if (kind == Shown::Message)
            return box.closeValue;
        // 0 stands for the default button, so defaultIndex has to be a valid index into buttons.
        if (r.answer == 0)
            return box.buttons.at(box.defaultIndex).id;
        // An answer without a button is noted as a failure, yet still returned to the caller.
        if (!offered(box.buttons, r.answer))
            ResponderAccess::fail(QStringLiteral("answer %1 is not a button of \"%2\" (%3)")
                                      .arg(r.answer).arg(box.text, buttonList(box.buttons)));
        return r.answer;
    }
    if (!g_presenter) {
        unanswered(kind, box.caption, box.text, "taken as closed");
        return box.closeValue;
    }
    return g_presenter(box);
}

QList<BoxButton> boxButtons(unsigned flags)
{
    const QString ok = QStringLiteral("ОК"), cancel = QStringLiteral("Отмена");
    // The low four bits choose the set of buttons, the next four the icon (see boxIcon); an
    // unknown set gets a single OK.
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
int boxCloseValue(const QList<BoxButton> &buttons)
{
    if (offered(buttons, IDCANCEL))
        return IDCANCEL;
    if (offered(buttons, IDNO))
        return IDNO;
    // A box with only OK closes as IDOK. Abort/Retry/Ignore has neither Cancel nor No, so closing
    // it gives IDCANCEL, a value none of its buttons has.
    return buttons.size() == 1 ? buttons.front().id : IDCANCEL;
}

int defaultButtonIndex(unsigned flags, qsizetype count)
{
    qsizetype i = 0;
    if (flags & MB_DEFBUTTON3)
        i = 2;
    else if (flags & MB_DEFBUTTON2)
        i = 1;
    // A default beyond the last button falls back to the first: MB_DEFBUTTON3 with MB_YESNO gives
    // i = 2 against count 2, hence 0.
    return int(i < count ? i : 0);
}

BoxIcon boxIcon(unsigned flags)
{
    switch (flags & 0xF0) {
    case MB_ICONERROR: return BoxIcon::Error;
    case MB_ICONQUESTION: return BoxIcon::Question;
    case MB_ICONWARNING: return BoxIcon::Warning;
    case MB_ICONINFORMATION: return BoxIcon::Information;
    default: return BoxIcon::None;
    }
}

QString applicationTitle()
{
    const QString display = QGuiApplication::applicationDisplayName();
    return display.isEmpty() ? QCoreApplication::applicationName() : display;
}

QList<BoxButton> dlgButtons(unsigned buttons)
{
    // The order of this table is the order of the buttons, whatever the flags' values: mbCancel |
    // mbNo | mbYes gives Yes, No, Cancel.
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
    QList<BoxButton> out;
    for (const auto &b : all)
        if (buttons & b.flag)
            out.append({QLatin1String(b.text), b.result});
    return out;
}

} // namespace

int MessageBox(const QString &text, const QString &caption, unsigned flags)
{
    BoxRequest box;
    box.icon = boxIcon(flags);
    box.caption = caption;
    box.text = text;
    box.buttons = boxButtons(flags);
    // The close value and the default index are worked out from the buttons, so these must be
    // filled in first.
    box.closeValue = boxCloseValue(box.buttons);
    box.defaultIndex = defaultButtonIndex(flags, box.buttons.size());
    return present(Shown::Box, box);
}

void ShowMessage(const QString &text)
{
    BoxRequest box;
    box.caption = applicationTitle();
    box.text = text;
    box.buttons = {{QStringLiteral("OK"), mrOk}};
    box.closeValue = mrOk;
    present(Shown::Message, box);
}

int MessageDlg(const QString &text, TMsgDlgType type, unsigned buttons, QWidget *centreOn)
{
    BoxRequest box;
    box.centreOn = centreOn;
    box.text = text;
    switch (type) {
    case mtWarning: box.caption = QStringLiteral("Warning"); box.icon = BoxIcon::Warning; break;
    case mtError: box.caption = QStringLiteral("Error"); box.icon = BoxIcon::Error; break;
    case mtInformation: box.caption = QStringLiteral("Information"); box.icon = BoxIcon::Information; break;
    case mtConfirmation: box.caption = QStringLiteral("Confirm"); box.icon = BoxIcon::Question; break;
    case mtCustom: box.caption = applicationTitle(); break;
    }
    box.buttons = dlgButtons(buttons);
    // A box without buttons could not be answered, and the default index needs at least one.
    if (box.buttons.isEmpty())
        box.buttons.append({QStringLiteral("OK"), mrOk});
    // Default: OK, else Yes, else the first; closing: Cancel, else No, else OK.
    box.defaultIndex = 0;
    // For Yes, No and OK together the default is OK at index 2; for Yes and No it is Yes at index
    // 0.
    for (qsizetype i = 0; i < box.buttons.size(); ++i)
        if (box.buttons[i].id == mrOk) {
            box.defaultIndex = int(i);
            break;
        }
    if (box.buttons[box.defaultIndex].id != mrOk)
        for (qsizetype i = 0; i < box.buttons.size(); ++i)
            if (box.buttons[i].id == mrYes) {
                box.defaultIndex = int(i);
                break;
            }
    int closeValue = offered(box.buttons, mrCancel) ? mrCancel : offered(box.buttons, mrNo) ? mrNo : mrOk;
    // With Retry and Ignore alone none of Cancel, No and OK is offered; closing then gives
    // mrCancel, which no button returns.
    if (!offered(box.buttons, closeValue))
        closeValue = mrCancel;
    box.closeValue = closeValue;
    return present(Shown::Dlg, box);
}

// True when the input was accepted. With a responder, value changes only then and takes the
// reply's fileName as the typed text; the prompt serves as the text to match.
bool InputQuery(const QString &caption, const QString &prompt, QString &value)
{
    if (ResponderAccess::active()) {
        const ResponderAccess::Reply r = ResponderAccess::respond(Shown::Input, caption, prompt);
        if (!r.answered || r.answer == IDCANCEL)
            return false;
        value = r.fileName;
        return true;
    }
    if (!g_input) {
        unanswered(Shown::Input, caption, prompt, "taken as cancelled");
        return false;
    }
    return g_input(caption, prompt, value);
}

namespace {

// Common route of the open and save dialogs. An empty result means cancelled, so an accepting
// reply without a file name looks the same to the caller.
QString fileDialog(const FileRequest &req)
{
    if (ResponderAccess::active()) {
        // The starting folder or file name stands as the dialog's text, so an expectation can
        // match it as well as the title.
        Shown shown{req.save ? Shown::SaveFile : Shown::OpenFile, req.title, req.start};
        shown.filterIndex = req.filterIndex;
        shown.defaultExt = req.defaultExt;
        const ResponderAccess::Reply r = ResponderAccess::respond(shown);
        if (!r.answered || r.answer == IDCANCEL)
            return QString();
        return r.fileName;
    }
    if (!g_file) {
        unanswered(req.save ? Shown::SaveFile : Shown::OpenFile, req.title, req.start, "taken as cancelled");
        return QString();
    }
    return g_file(req);
}

} // namespace

QString OpenFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                     const QString &defaultExt, int filterIndex)
{
    // dir takes the place of start in the request, where SaveFileName puts the suggested file
    // name.
    return fileDialog({false, parent, title, dir, filter, defaultExt, filterIndex});
}

QString SaveFileName(QWidget *parent, const QString &title, const QString &fileName, const QString &filter,
                     const QString &defaultExt, int filterIndex)
{
    return fileDialog({true, parent, title, fileName, filter, defaultExt, filterIndex});
}

// ---- printing ------------------------------------------------------------------

namespace {

PrintSetupPresenter g_printSetup;
PreviewPresenter g_preview;
PrinterPresenter g_printer;

bool desktopOpen(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// Unlike the presenters it has a working default, so documents open without any set-up.
DocumentOpener g_opener = desktopOpen;

bool isDestination(int answer)
{
    return answer == pdPrinter || answer == pdPreview || answer == pdFile;
}

// To be checked before drawing: pageLayoutOf and the page loop call pageSize and paintPage without
// testing them.
bool usable(const PrintDocument &doc)
{
    return doc.pageCount > 0 && doc.pageSize && doc.paintPage;
}

} // namespace

QPageLayout pageLayoutOf(const PrintDocument &doc, int page)
{
    const QSizeF s = doc.pageSize(page);
    const bool landscape = s.width() > s.height();
    // The size is given upright and the direction apart, as QPageLayout turns the page itself: 11
    // × 8 inches becomes 8 × 11 with Landscape. A square page counts as portrait.
    const QSizeF portrait(qMin(s.width(), s.height()), qMax(s.width(), s.height()));
    return QPageLayout(QPageSize(portrait, QPageSize::Inch), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
}

QImage PaperImage(const QSizeF &inches, double dpi)
{
    // Rounded up so that no edge of the paper is cut off: 8.3 × 11.7 inches at 96 dpi gives 797 ×
    // 1124 pixels. At least one pixel each way, as an image of zero size would be null.
    QImage img(std::max(1, int(std::ceil(inches.width() * dpi))), std::max(1, int(std::ceil(inches.height() * dpi))),
               QImage::Format_RGB32);
    // Dots per metre from dots per inch: 96 / 0.0254 gives 3780. A painter on the image takes its
    // resolution from this, which font sizes in points depend on.
    img.setDotsPerMeterX(qRound(dpi / 0.0254));
    img.setDotsPerMeterY(qRound(dpi / 0.0254));
    img.fill(Qt::white);
    return img;
}

void SetPrintPresenters(PrintSetupPresenter setup, PreviewPresenter preview, PrinterPresenter printer)
{
    g_printSetup = std::move(setup);
    g_preview = std::move(preview);
    g_printer = std::move(printer);
}

bool PrintSetupDialog(const QString &caption, const PrintDocument &doc, PrintSetup &setup)
{
    if (ResponderAccess::active()) {
        const ResponderAccess::Reply r = ResponderAccess::respond(Shown::Print, caption, doc.title);
        if (!r.answered || r.answer == IDCANCEL)
            return false;
        // 0 keeps the destination already in setup; other answers have to be one of the pd*
        // destinations.
        if (r.answer != 0) {
            if (!isDestination(r.answer)) {
                ResponderAccess::fail(QStringLiteral("answer %1 is not a print destination (\"%2\")").arg(r.answer).arg(caption));
                return false;
            }
            setup.destination = r.answer;
        }
        // The meaning of the reply's fileName depends on the destination. An empty file name keeps
        // the one in setup, while an empty printer name is stored and stands for the default
        // printer.
        if (setup.destination == pdFile && !r.fileName.isEmpty())
            setup.fileName = r.fileName;
        else if (setup.destination == pdPrinter)
            setup.printerName = r.fileName;
        return true;
    }
    if (!g_printSetup) {
        unanswered(Shown::Print, caption, doc.title, "taken as cancelled");
        return false;
    }
    return g_printSetup(caption, doc, setup);
}

void PrintPreview(const QString &caption, const PrintDocument &doc, bool maximised)
{
    if (ResponderAccess::active()) {
        const ResponderAccess::Reply r = ResponderAccess::respond(Shown::Preview, caption, doc.title);
        // A file name in the reply asks for the previewed document as a PDF, so that a test can
        // look at the pages.
        if (r.answered && !r.fileName.isEmpty() && !WritePdf(doc, r.fileName))
            ResponderAccess::fail(QStringLiteral("preview \"%1\": could not write %2").arg(caption, r.fileName));
        return;
    }
    if (!g_preview) {
        unanswered(Shown::Preview, caption, doc.title, "not shown");
        return;
    }
    g_preview(caption, doc, maximised);
}

bool PrintToPrinter(const QString &statusCaption, const PrintDocument &doc, const PrintSetup &setup)
{
    if (ResponderAccess::active()) {
        const QString printer = setup.printerName.isEmpty() ? QStringLiteral("default printer") : setup.printerName;
        // The text is "printer: title", so an expectation can check which printer was chosen.
        const ResponderAccess::Reply r =
            ResponderAccess::respond(Shown::Printing, statusCaption, printer + QStringLiteral(": ") + doc.title);
        if (!r.answered || r.answer == IDCANCEL)
            return false;
        // Without a file name the printing simply counts as done; with one, the result is that of
        // writing the PDF.
        return r.fileName.isEmpty() || WritePdf(doc, r.fileName);
    }
    if (!g_printer) {
        unanswered(Shown::Printing, statusCaption, doc.title, "not printed");
        return false;
    }
    return g_printer(statusCaption, doc, setup);
}

// Draws the document into memory; empty when there is nothing to draw or a step failed.
QByteArray PdfBytes(const PrintDocument &doc)
{
    if (!usable(doc))
        return QByteArray();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    bool ok = true;
    {
        // The inner block ends the writer before the buffer is read. The painter is declared after
        // the writer so that it is destroyed first, also on the early return.
        QPdfWriter writer(&buffer);
        // Pages are painted in units of 1/1200 inch: 8 × 11 inches measure 9600 × 13200.
        writer.setResolution(1200);
        writer.setTitle(doc.title);
        writer.setCreator(applicationTitle());
        // Before begin(), so that it applies to the first page; for later pages the layout is
        // likewise set before newPage().
        writer.setPageLayout(pageLayoutOf(doc, 0));
        QPainter painter;
        if (!painter.begin(&writer))
            return QByteArray();
        for (int i = 0; i < doc.pageCount && ok; ++i) {
            if (i > 0) {
                writer.setPageLayout(pageLayoutOf(doc, i));
                ok = writer.newPage();
            }
            // Keeps a page's pen, font or transformation from carrying over to the next one.
            painter.save();
            doc.paintPage(painter, i);
            painter.restore();
        }
        // end() stands first so that it is called even when a page has already failed.
        ok = painter.end() && ok;
    }
    return ok ? buffer.data() : QByteArray();
}

bool WritePdf(const PrintDocument &doc, const QString &fileName, QString *why)
{
    // why may be null here; a missing file name is reported ahead of a document without pages.
    if (fileName.isEmpty() || !usable(doc)) {
        if (why)
            *why = fileName.isEmpty() ? QStringLiteral("Не указано имя файла") : QStringLiteral("Нет страниц для печати");
        return false;
    }
    // Drawn before the file is touched, so a failed drawing leaves an older file as it was.
    const QByteArray pdf = PdfBytes(doc);
    if (pdf.isEmpty()) {
        if (why)
            *why = QStringLiteral("Не удалось нарисовать страницы");
        return false;
    }
    // QPdfWriter does not see a short write; the bytes in memory are written checked
    return common::WriteWholeFile(fileName, pdf, why);
}

bool OpenDocument(const QString &path)
{
    if (ResponderAccess::active()) {
        // The caption is empty, so an expectation has to match the path.
        const ResponderAccess::Reply r = ResponderAccess::respond(Shown::Document, QString(), path);
        return r.answered && r.answer != IDCANCEL;
    }
    // A missing opener is only logged; it does not go to the failure sink as a dialog without a
    // presenter does.
    if (!g_opener) {
        qWarning("%s: no document opener", qPrintable(path));
        return false;
    }
    return g_opener(path);
}

// Returns the former opener for restoring later. An empty opener is allowed and makes OpenDocument
// return false.
DocumentOpener SetDocumentOpener(DocumentOpener opener)
{
    DocumentOpener previous = std::move(g_opener);
    g_opener = std::move(opener);
    return previous;
}

PrintChoice PrintDialog(const PrintRequest &request)
{
    PrintChoice choice;
    // The responder's route has no way to change the orientation, so the requested one is returned
    // with the choice.
    choice.landscape = request.landscape;
    if (ResponderAccess::active()) {
        const ResponderAccess::Reply r = ResponderAccess::respond(Shown::Print, request.title, request.title);
        if (!r.answered || r.answer == IDCANCEL)
            return choice;
        choice.accepted = true;
        // The file name alone decides: with one the choice is printing to a file, without one the
        // printer.
        choice.toFile = !r.fileName.isEmpty();
        choice.fileName = r.fileName;
        return choice;
    }
    if (!g_print) {
        unanswered(Shown::Print, request.title, request.title, "taken as cancelled");
        return choice;
    }
    return g_print(request);
}

} // namespace dlg
