#pragma once
// Message boxes, input boxes and file dialogs as the widget-free code asks for them.
// Every dialog of both programs goes through here: a test Responder answers it;
// otherwise the presenter that the program installed (the dialog layer of
// common/forms, InstallDialogLayer) shows it; with neither, the text goes to the log
// (in a test program, to the failure sink below) and the dialog counts as cancelled.
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <source_location>

class QPainter;
class QWidget;

namespace dlg {

// System message box (the service program's "Сообщение"/"Ошибка" boxes), with the
// Windows flag values; buttons read "ОК", "Да", "Нет", "Отмена".
enum : unsigned {
    MB_OK = 0x00, MB_OKCANCEL = 0x01, MB_ABORTRETRYIGNORE = 0x02, MB_YESNOCANCEL = 0x03,
    MB_YESNO = 0x04, MB_RETRYCANCEL = 0x05,
    MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };
int MessageBox(const QString &text, const QString &caption, unsigned flags);

// The plain message: caption is the application's title, button "OK".
void ShowMessage(const QString &text);

// The message dialog: captions "Warning", "Error", "Information",
// "Confirm" (the application's title for mtCustom), English buttons. Returns the
// mr* value of the button pressed (the Cancel, else No, else OK value when closed).
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3,
    mbAbort = 1u << 4, mbRetry = 1u << 5, mbIgnore = 1u << 6, mbAll = 1u << 7,
};
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
             mrYes = 6, mrNo = 7, mrAll = 8 };
int MessageDlg(const QString &text, TMsgDlgType type, unsigned buttons, QWidget *centreOn = nullptr);

// Input box; returns false on Cancel and leaves value unchanged.
bool InputQuery(const QString &caption, const QString &prompt, QString &value);

// File dialogs; an empty result means the user cancelled. filter is written as
// pairs of caption and masks, "Text|*.txt|All|*.*"; filterIndex
// (from 1) is the pair selected when the dialog opens.
QString OpenFileName(QWidget *parent, const QString &title, const QString &dir,
                     const QString &filter, const QString &defaultExt = QString(), int filterIndex = 1);
QString SaveFileName(QWidget *parent, const QString &title, const QString &fileName,
                     const QString &filter, const QString &defaultExt = QString(), int filterIndex = 1);

// ---- printing ----
// A document as the print dialogs see it: its pages in printing order, each with
// its paper size in inches (width × height, landscape when wider than high),
// painted on request. The painter works on the target device at the device's own
// resolution, with the origin at the paper's top-left corner.
struct PrintDocument
{
    QString title;                                     // job name
    int pageCount = 0;
    std::function<QSizeF(int page)> pageSize;
    std::function<void(QPainter &painter, int page)> paintPage;
};
// Where a document goes. The values are also the answers a test gives the print
// set-up dialog (0: the destination the dialog proposes; IDCANCEL: cancelled).
enum PrintDestination : int { pdPrinter = 10, pdPreview = 11, pdFile = 12 };
struct PrintSetup
{
    int destination = pdPreview;
    QString fileName;      // pdFile: the PDF to write
    QString printerName;   // pdPrinter: empty for the default printer
    int copies = 1;
};
// The print set-up dialog: printer, preview or file. setup comes in with the
// proposed choice and goes out with the user's; false when cancelled. A test
// answers with a destination and, for pdFile, the file name (for pdPrinter the
// printer's name).
bool PrintSetupDialog(const QString &caption, const PrintDocument &doc, PrintSetup &setup);
// The preview window, from which the user may print. A test's answer with a file
// name stands for printing from the preview into that file (PDF).
void PrintPreview(const QString &caption, const PrintDocument &doc, bool maximised = false);
// Prints on a printer; statusCaption titles the progress. false when the printer
// could not be used. A test answers it; a file name in the answer receives what the
// printer would print (PDF).
bool PrintToPrinter(const QString &statusCaption, const PrintDocument &doc, const PrintSetup &setup);
// Writes the document as a PDF file, every page at its own size: painted into
// memory, then written whole through a checked write, so a failure (a full disk)
// leaves an older file as it was. false with the reason in *why.
bool WritePdf(const PrintDocument &doc, const QString &fileName, QString *why = nullptr);
// The document as the bytes of a PDF file (empty when it has no page).
QByteArray PdfBytes(const PrintDocument &doc);
// The paper of one page of doc, without margins.
QPageLayout pageLayoutOf(const PrintDocument &doc, int page);
// White paper of inches at dpi dots per inch, as an image to paint a page on.
QImage PaperImage(const QSizeF &inches, double dpi);

// Opens a document with the desktop's application (a test answers it with the
// path in the expected fragment; IDCANCEL answers that it could not). Without a responder the opener does it; the
// default opener asks the desktop; SetDocumentOpener replaces it and returns the
// one it replaced.
bool OpenDocument(const QString &path);
using DocumentOpener = std::function<bool(const QString &path)>;
DocumentOpener SetDocumentOpener(DocumentOpener opener);
// Print dialog with "print to file" offered. The choice: the printer (empty: the
// default one), or a file, which the caller writes as a PDF.
struct PrintRequest
{
    QWidget *parent = nullptr;
    QString title;
    bool landscape = false;  // orientation proposed
};
struct PrintChoice
{
    bool accepted = false;   // false: cancelled
    bool toFile = false;     // "print to file" ticked
    QString fileName;        // with toFile
    QString printerName;     // without toFile; empty: the default printer
    bool landscape = false;  // orientation chosen
};
PrintChoice PrintDialog(const PrintRequest &request);

// ---- presenters (installed by the dialog layer) ----
struct BoxButton
{
    QString text;
    int id;
};
enum class BoxIcon { None, Error, Question, Warning, Information };
struct BoxRequest
{
    QWidget *centreOn = nullptr;  // null: the active window
    BoxIcon icon = BoxIcon::None;
    QString caption;
    QString text;
    QList<BoxButton> buttons;
    int defaultIndex = 0;
    int closeValue = 0;           // answer when the box is closed without a button
};
// Shows the box and returns the id of the button pressed (closeValue when closed).
using BoxPresenter = std::function<int(const BoxRequest &)>;
// Shows the input box; false on Cancel.
using InputPresenter = std::function<bool(const QString &caption, const QString &prompt, QString &value)>;
// Shows a file dialog; the chosen name, empty when cancelled.
struct FileRequest
{
    bool save = false;
    QWidget *parent = nullptr;
    QString title;
    QString start;       // folder or proposed name
    QString filter;      // pairs of caption and masks, "Text|*.txt|All|*.*"
    QString defaultExt;
    int filterIndex = 1; // the pair selected at opening, from 1
};
using FilePresenter = std::function<QString(const FileRequest &)>;
void SetPresenters(BoxPresenter box, InputPresenter input, FilePresenter file);
using PrintPresenter = std::function<PrintChoice(const PrintRequest &)>;
void SetPrintPresenter(PrintPresenter print);
// Print dialogs and the printer: shown by the dialog layer of common/forms, which
// alone may link the print support.
using PrintSetupPresenter = std::function<bool(const QString &caption, const PrintDocument &, PrintSetup &)>;
using PreviewPresenter = std::function<void(const QString &caption, const PrintDocument &, bool maximised)>;
using PrinterPresenter = std::function<bool(const QString &statusCaption, const PrintDocument &, const PrintSetup &)>;
void SetPrintPresenters(PrintSetupPresenter setup, PreviewPresenter preview, PrinterPresenter printer);

// ---- tests ----
// One shown dialog as the responder sees it.
struct Shown {
    // Print: the print set-up dialog; Printing: a job sent to a printer;
    // Document: a document opened with the desktop's application (text: its path).
    enum Kind { Box, Message, Dlg, Input, OpenFile, SaveFile, Print, Preview, Printing, Document } kind;
    QString caption;
    QString text;
    // File dialogs: the filter pair selected at opening (from 1) and the default
    // extension; 0 and empty for the others.
    int filterIndex = 0;
    QString defaultExt;
};
// While a Responder exists every dialog is answered by it instead of being shown.
// expect() queues answers in order; a dialog with no queued answer, or whose text
// (or caption) does not contain the queued fragment, is recorded in failures() and
// answered with Cancel/No/empty, and the queued answer waits for the next dialog.
// allow() names a dialog that may come any number of times, or not at all (damaged
// input that may or may not be refused): it is answered without a failure when it is
// not the one the queue waits for.
// The onShow handler is called with each dialog before it is answered, so it may act
// while "the dialog is up". Responders nest.
// A destroyed responder hands the failures nobody took (takeFailures) to the failure
// sink: the tests' kit points it at the running test's failure, so an unexpected or
// unmet dialog fails the test; without a sink they are printed as warnings.
// A document to open is shown with the file name as text; it counts as opened
// unless the answer is IDCANCEL.
// For input and file dialogs an answer of IDCANCEL (mrCancel) cancels; an empty
// file name cancels a file dialog. A print dialog answered IDCANCEL is cancelled;
// with a file name it prints to that file, else to the default printer. Answer 0 on a box or dialog is its default button.
class Responder
{
public:
    // where: the place the responder was made, named by the failures it reports.
    explicit Responder(std::source_location where = std::source_location::current());
    ~Responder();
    Responder(const Responder &) = delete;
    Responder &operator=(const Responder &) = delete;
    // answer: an ID*/mr* value for boxes and dialogs, ignored for ShowMessage;
    // fileName for file dialogs, value for input boxes.
    Responder &expect(const QString &textFragment, int answer = 0, const QString &fileName = QString());
    // A dialog whose text or caption contains textFragment (any dialog when it is
    // empty) may come, any number of times; answered as expect() would.
    Responder &allow(const QString &textFragment, int answer = 0, const QString &fileName = QString());
    Responder &onShow(std::function<void(const Shown &)> handler);
    const QList<Shown> &shown() const;   // every dialog shown so far, in order
    QStringList failures() const;         // unexpected dialogs and unmet expectations
    // The failures, which the caller now answers for: they are cleared, the unmet
    // expectations dropped, and the destructor reports none of them.
    QStringList takeFailures();
    int pending() const;                  // expectations not yet used
private:
    friend class ResponderAccess;
    struct Data;
    Data *d;
};

// Receives the failures of a destroyed responder (file and line: where it was made),
// and a dialog shown with neither a responder nor a presenter, at once. A plain
// function pointer, so that it may be set while the program starts.
using ResponderFailureSink = void (*)(const QStringList &failures, const char *file, int line);
// Sets the sink (null: print warnings) and returns the one it replaced.
ResponderFailureSink SetResponderFailureSink(ResponderFailureSink sink);

// What the dialog layer asks of the active responder.
class ResponderAccess
{
public:
    struct Reply
    {
        bool answered = false; // false: unexpected, answer as if cancelled
        int answer = 0;
        QString fileName;
    };
    static bool active();
    static Reply respond(Shown::Kind kind, const QString &caption, const QString &text);
    static Reply respond(const Shown &shown);
    static void fail(const QString &message);
};

} // namespace dlg
