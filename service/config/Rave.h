#pragma once
// The report engine of the service program. A project (TRvProject) holds named
// reports; the program creates further reports at run time, each with pages in
// inches that carry text, rectangle and line components placed in inches from the
// page's top-left corner. Pages print along their go-to chain. A print engine
// (TRvSystem) runs a report: set-up dialog, preview, printer or PDF file, all
// through the dialog layer. No project file is read: the reports are defined here.
#include "common/Messages.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QFont;
class QPainter;

namespace Rave {

// Paper of a new page: A4 portrait, in inches.
inline constexpr double A4Width = 8.27;
inline constexpr double A4Height = 11.69;

enum TOrientation { poPortrait, poLandscape };

class TRavePage;
class TRaveReport;

struct TPaintState;

// What a component needs to know while its page is printed.
struct TPrintContext
{
    int PageNo = 1;       // 1-based position in the printed chain
    int TotalPages = 1;   // pages in the printed chain
    // While a page paints its components in one run: the font and pen they left on
    // the painter, so that each sets only what differs (null: each sets its own).
    TPaintState *State = nullptr;
};

// One element of a page. Left, Top, Width and Height are inches from the page's
// top-left corner.
class TRaveComponent
{
public:
    virtual ~TRaveComponent();
    TRaveComponent &operator=(const TRaveComponent &) = delete;

    // Makes the component a child of page, which then owns it; it leaves its
    // previous page first. Null leaves the component without a page (the caller
    // owns it again).
    void setParent(TRavePage *page);
    TRavePage *Parent() const { return m_parent; }

    virtual void paint(QPainter &painter, const TPrintContext &context) const = 0;
    // A copy of the component, on no page.
    virtual std::unique_ptr<TRaveComponent> copy() const = 0;

    double Left = 0;
    double Top = 0;
    double Width = 0;
    double Height = 0;

protected:
    TRaveComponent() = default;
    // The place and size; the copy is on no page.
    TRaveComponent(const TRaveComponent &other)
        : Left(other.Left), Top(other.Top), Width(other.Width), Height(other.Height)
    {
    }

private:
    friend class TRavePage;
    TRavePage *m_parent = nullptr;
};

// A single line of text; the engine sizes it from its font (extent()). Top is the
// top of the line, the baseline lies one ascent lower.
class TRaveText : public TRaveComponent
{
public:
    TRaveText() = default;
    void paint(QPainter &painter, const TPrintContext &context) const override;
    std::unique_ptr<TRaveComponent> copy() const override;

    // The text as printed: Text, followed by the total of printed pages when
    // AppendTotalPages is set (the "of N" of a page label, known only once every
    // page is laid out).
    QString printedText(const TPrintContext &context) const;
    // Width and height of the printed text in inches (total pages taken as given).
    QSizeF extent(const TPrintContext &context = {}) const;
    // The font as painted (Windows faces replaced by installed ones), point size set.
    QFont font() const;

    QString Text;
    QString FontName = QStringLiteral("Arial");
    double FontSize = 10;          // points
    bool Bold = false;
    QColor FontColor = Qt::black;
    bool AppendTotalPages = false;
};

// A rectangle outline; no fill.
class TRaveRectangle : public TRaveComponent
{
public:
    TRaveRectangle() = default;
    void paint(QPainter &painter, const TPrintContext &context) const override;
    std::unique_ptr<TRaveComponent> copy() const override;

    QColor BorderColor = Qt::black;
    double BorderWidth = 1;        // points
};

// A straight line from (Left, Top) to (Left + Width, Top + Height).
class TRaveLine : public TRaveComponent
{
public:
    TRaveLine() = default;
    void paint(QPainter &painter, const TPrintContext &context) const override;
    std::unique_ptr<TRaveComponent> copy() const override;

    QColor LineColor = Qt::black;
    double LineWidth = 1;          // points
};

// One page of a report: paper size in inches, orientation, components in the order
// they were made (later ones print over earlier ones), and the page that printing
// continues with. The components are packed values (a fixed record each in one
// array, a text's characters in one buffer, one byte each where they fit) followed
// by objects: placed as values they take two thirds of an object's memory or less
// and print the same.
class TRavePage
{
public:
    TRavePage(TRaveReport *report, const QString &name);
    ~TRavePage();
    TRavePage(const TRavePage &) = delete;
    TRavePage &operator=(const TRavePage &) = delete;

    TRaveReport *Report() const { return m_report; }
    TOrientation Orientation() const { return m_orientation; }
    // Turning the page swaps its width and height.
    void setOrientation(TOrientation orientation);

    int ComponentCount() const { return int(m_packed.size() + m_components.size()); }
    // For those who inspect a page: a copy of a component (null past the end), and
    // copies of the components of one kind, in order. Looking leaves the page as it is.
    std::unique_ptr<const TRaveComponent> Component(int index) const;
    template<class T>
    std::vector<std::unique_ptr<const T>> componentsOf() const
    {
        std::vector<std::unique_ptr<const T>> out;
        for (int i = 0; i < ComponentCount(); ++i)
            if (std::unique_ptr<TRaveComponent> c = copyOf(i); dynamic_cast<T *>(c.get()))
                out.emplace_back(static_cast<T *>(c.release()));
        return out;
    }
    // Texts among the components.
    int TextCount() const;

    // Holds the components made so far as packed values, from the first up to one of
    // another kind than text, rectangle and line, one whose place or size a float
    // does not hold exactly, or one of a style or text the page cannot number (those
    // stay objects, as do all after them). Components made later are objects again,
    // printed after the packed ones.
    void Pack();
    bool Packed() const { return !m_packed.empty(); }
    // Room for as many packed components and characters of text as another page
    // holds (a page of the same layout grows without moving them).
    void ReserveLike(const TRavePage &other);
    // A text in the given size of "Arial", a rectangle or a line (black, one point),
    // made as Conf's report elements make them, placed at once as packed values when
    // every component before is one (as an object after an object).
    void AddText(const QString &text, float left, float top, int size, bool bold, bool totalPages = false);
    // The same of a text in Latin-1, without making a QString of it first.
    void AddText(QLatin1StringView text, float left, float top, int size, bool bold, bool totalPages = false);
    void AddRectangle(float left, float top, float width, float height);
    void AddLine(float left, float top, float width, float height);

    // Paints the page at the painter's device resolution, the origin at the
    // paper's top-left corner.
    void paint(QPainter &painter, const TPrintContext &context) const;

    QString Name;
    double PageWidth = A4Width;
    double PageHeight = A4Height;
    TRavePage *GotoPage = nullptr;

private:
    friend class TRaveComponent;
    // What packed components have in common, held once a page: kind, size in points
    // (a line's or border's width for the shapes), colour, font (index in m_fonts)
    // and the text's flags.
    struct TPackedStyle
    {
        float Size;
        QRgb Color;
        quint16 Font;
        quint8 Kind;
        quint8 Flags;
        bool operator==(const TPackedStyle &) const = default;
    };
    // One packed component: its place and size (a text's are 0: the engine sizes
    // it), its style, and a text's characters in m_chars.
    struct TPacked
    {
        float Left, Top, Width, Height;
        quint32 Chars;          // where a text's characters start
        quint32 Style : 8;      // index in m_styles
        quint32 Wide : 1;       // two bytes a character (else one, Latin-1)
        quint32 Length : 23;    // a text's characters
    };
    static_assert(sizeof(TPacked) == 24);
    // Component index as an object of its own, on no page.
    std::unique_ptr<TRaveComponent> copyOf(int index) const;
    // A packed component as the object it stands for: one of the three given, its
    // fields set (for painting), or one of its own on no page.
    TRaveComponent &asObject(const TPacked &p, TRaveText &text, TRaveRectangle &rectangle, TRaveLine &line) const;
    std::unique_ptr<TRaveComponent> object(const TPacked &p) const;
    // Index of a style among the page's (-1: the page holds no more of them).
    int styleIndex(const TPackedStyle &style);
    // Appends one packed component; false (nothing appended) when it cannot be held.
    bool packText(const TPackedStyle &style, float left, float top, const QChar *wide, const char *latin1,
                  qsizetype size);
    bool packShape(const TPackedStyle &style, float left, float top, float width, float height);
    // A black Arial text packed (wide or Latin-1); false when it must be an object.
    bool packPlainText(float left, float top, int size, bool bold, bool totalPages, const QChar *wide,
                       const char *latin1, qsizetype length);
    template <class Shape>
    void addShape(quint8 kind, float left, float top, float width, float height);

    TRaveReport *m_report;
    TOrientation m_orientation = poPortrait;
    std::vector<TPacked> m_packed;
    std::vector<char> m_chars;
    std::vector<TPackedStyle> m_styles;
    int m_recentStyles[2] = {-1, -1};   // the styles found last, the latest first
    QStringList m_fonts;
    std::vector<std::unique_ptr<TRaveComponent>> m_components;   // after the packed ones
};

// A report: its pages (made with the report, first page first) and the printed
// chain that starts at the first page and follows the go-to pages.
class TRaveReport
{
public:
    TRaveReport(const QString &name, const QString &fullName);
    ~TRaveReport();
    TRaveReport(const TRaveReport &) = delete;
    TRaveReport &operator=(const TRaveReport &) = delete;

    TRavePage *FirstPage() const { return m_pages.front().get(); }
    // A further page (A4 portrait); it prints only once a printed page names it
    // as its go-to page.
    TRavePage *CreatePage();
    int PageCount() const { return int(m_pages.size()); }

    // The pages in printing order: the first page, then each page's go-to page
    // until a page has none (or names a page already printed).
    QList<TRavePage *> PrintOrder() const;

    // The printed chain as a document for the print dialogs.
    dlg::PrintDocument Document(const QString &title = QString()) const;
    bool WritePdf(const QString &fileName) const;
    // Page index (printing order) as an image at dpi dots per inch, white paper.
    QImage RenderPage(int index, double dpi) const;

    QString Name;
    QString FullName;

private:
    std::vector<std::unique_ptr<TRavePage>> m_pages;
};

// The print engine: how a report is run. The defaults are the engine's own
// ("Output Options", "Report Preview", "Report Status", set-up shown, preview
// proposed); a window sets its captions once.
class TRvSystem
{
public:
    // Runs report: the set-up dialog when AllowSetup (else DefaultDest), then the
    // preview, the printer or the PDF file. false when cancelled or failed.
    bool Execute(const TRaveReport &report);

    QString TitleSetup = QStringLiteral("Output Options");
    QString TitlePreview = QStringLiteral("Report Preview");
    QString TitleStatus = QStringLiteral("Report Status");
    QString DocumentTitle;            // job name; empty: the report's full name
    bool AllowSetup = true;
    int DefaultDest = dlg::pdPreview; // dlg::PrintDestination
    QString OutputFileName;           // proposed PDF file
    bool PreviewMaximized = false;
    std::function<void()> OnBeforePrint;   // printer or file, before the first page
    std::function<void()> OnAfterPrint;    // printer or file, after the last page
    std::function<void()> OnPreviewShow;   // before the preview opens
    // Set, a PDF file is written on a thread of its own (the window's messages
    // served meanwhile) and this is told on the window's thread, from the start
    // (0 written) and every 10 ms or so until the file is in place, how many of the
    // pages are written; false while pages are left stops the writing, and no file
    // is written then (no message either).
    std::function<bool(int written, int pages)> OnPageWritten;
    // Where the last Execute sent its report (dlg::PrintDestination; 0 when it was
    // cancelled before one was chosen).
    int LastDestination = 0;

private:
    // The document as a PDF file, OnPageWritten told how far the pages are; false
    // with stopped set when it said stop, else with the reason in why.
    bool writePaced(const dlg::PrintDocument &doc, const QString &file, QString &why, bool &stopped) const;
};

// Runs work on a thread of its own and serves the window's messages until it has
// ended, calling meanwhile (when given) on the caller's thread every 10 ms or so and
// once after the end;
// for a long step of an output whose objects the window leaves alone meanwhile (a
// PDF's pages written, a workbook packed and put in place). What work throws is
// thrown again on the caller's thread.
void RunAside(const std::function<void()> &work, const std::function<void()> &meanwhile = {});

// Opens the faces the reports print in ("Arial", "Times New Roman", "Courier New",
// regular and bold) and draws a line in each, so that the first report of a session
// does not wait for the font files. Cheap once done; called while a window that
// prints reports is idle.
void PrepareFonts();

// The report project: the reports "Report" and "Map_Report" (each with an empty
// A4 first page), the reports made at run time, project parameters, and the print
// engine that runs the active report.
class TRvProject
{
public:
    TRvProject();
    ~TRvProject();
    TRvProject(const TRvProject &) = delete;
    TRvProject &operator=(const TRvProject &) = delete;

    // Loads the project's reports; a no-op when open.
    void Open();
    // Unloads the project with the reports made at run time.
    void Close();
    bool Active() const { return m_active; }

    // Makes the report of that name (or full name) active, loading the project
    // first; false when the project has none.
    bool SelectReport(const QString &name, bool fullName);
    TRaveReport *ActiveReport() const { return m_activeReport; }
    // A new report with its first page, made the active report.
    TRaveReport *NewReport();
    int ReportCount() const { return int(m_reports.size()); }
    // Drops the reports made at run time with their pages (when the active report is
    // one of them, none is active after).
    void DropMadeReports();

    void SetParam(const QString &name, const QString &value);
    QString GetParam(const QString &name) const;
    QStringList ParamNames() const { return m_params.keys(); }

    // Runs the active report through Engine (the project's own engine when none
    // is set); false when there is no active report, or cancelled or failed.
    bool Execute();

    QString ProjectFile = QStringLiteral("Report.rav");
    TRvSystem *Engine = nullptr;

private:
    bool m_active = false;
    std::vector<std::unique_ptr<TRaveReport>> m_reports;
    TRaveReport *m_activeReport = nullptr;
    int m_madeReports = 0;
    QMap<QString, QString> m_params;
    TRvSystem m_ownEngine;
};

} // namespace Rave
