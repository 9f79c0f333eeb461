#pragma once
// Message boxes, input boxes and file dialogs as the widget-free code asks for them.
// Every dialog of both programs goes through here: a test Responder answers it;
// otherwise the presenter that the program installed (the dialog layer of
// common/forms, InstallDialogLayer) shows it; with neither, the text goes to the log
// and the dialog counts as cancelled.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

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

// The class library's plain message: caption is the application's title, button "OK".
void ShowMessage(const QString &text);

// The class library's message dialog: captions "Warning", "Error", "Information",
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

// File dialogs; an empty result means the user cancelled. filter is the class
// library's form "Text|*.txt|All|*.*" (pairs of caption and masks).
QString OpenFileName(QWidget *parent, const QString &title, const QString &dir,
                     const QString &filter, const QString &defaultExt = QString());
QString SaveFileName(QWidget *parent, const QString &title, const QString &fileName,
                     const QString &filter, const QString &defaultExt = QString());

// Opens a document (a help file, a report) with the desktop's application for it;
// false when it could not be opened.
bool OpenDocument(const QString &fileName);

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
    QString filter;      // the class library's form
    QString defaultExt;
};
using FilePresenter = std::function<QString(const FileRequest &)>;
void SetPresenters(BoxPresenter box, InputPresenter input, FilePresenter file);
// Opens a document; true when it was opened.
using DocumentPresenter = std::function<bool(const QString &fileName)>;
void SetDocumentPresenter(DocumentPresenter open);
bool HasPresenters();

// ---- tests ----
// One shown dialog as the responder sees it.
struct Shown {
    enum Kind { Box, Message, Dlg, Input, OpenFile, SaveFile, Print, Preview, Document } kind;
    QString caption;
    QString text;
};
// While a Responder exists every dialog is answered by it instead of being shown.
// expect() queues answers in order; a dialog with no queued answer, or whose text
// (or caption) does not contain the queued fragment, is recorded in failures() and
// answered with Cancel/No/empty, and the queued answer waits for the next dialog.
// The onShow handler is called with each dialog before it is answered, so it may act
// while "the dialog is up". Responders nest; a destroyed one prints its failures.
// A document to open is shown with the file name as text; it counts as opened
// unless the answer is IDCANCEL.
// For input and file dialogs an answer of IDCANCEL (mrCancel) cancels; an empty
// file name cancels a file dialog. Answer 0 on a box or dialog is its default button.
class Responder
{
public:
    Responder();
    ~Responder();
    Responder(const Responder &) = delete;
    Responder &operator=(const Responder &) = delete;
    // answer: an ID*/mr* value for boxes and dialogs, ignored for ShowMessage;
    // fileName for file dialogs, value for input boxes.
    Responder &expect(const QString &textFragment, int answer = 0, const QString &fileName = QString());
    Responder &onShow(std::function<void(const Shown &)> handler);
    const QList<Shown> &shown() const;   // every dialog shown so far, in order
    QStringList failures() const;         // unexpected dialogs and unmet expectations
    int pending() const;                  // expectations not yet used
private:
    friend class ResponderAccess;
    struct Data;
    Data *d;
};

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
    static void fail(const QString &message);
};

} // namespace dlg
