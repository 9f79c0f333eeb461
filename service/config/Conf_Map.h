#pragma once
// The parameter map of the configuration in memory: the calculator, its common
// parameters and every heat system with a formula, line by line. Each item of a
// line knows where it stands on the printed page and how it is typed into the
// document. The printed form is laid out on a report, the document form is an
// OpenDocument text. Both only read the model.
#include <QList>
#include <QString>
#include <QStringList>

class QTextDocument;

namespace Rave {
class TRaveReport;
}

namespace Conf {

struct TMapItem
{
    QString Text;       // as printed
    double X = 0;       // inches from the page's left edge
    QString Typed;      // as typed into the document, with its tabs
};

struct TMapLine
{
    enum Kind {
        Title, Calculator, Section, Common, SystemTitle, Separator, Flow, H, Tx, Dt, Temperature,
        PressureCommon, Pressure, Gap, Empty,
    };
    Kind LineKind = Gap;
    QList<TMapItem> Items;
    int Size = 10;          // printed font size, points
    int TypedSize = 10;     // document font size, points
    bool Bold = false;
    bool Underline = false; // document only
    double Before = 0;      // inches left free above the line on the page
    double After = 0.16;    // inches the next line starts lower
    bool Printed = true;    // false: the document's empty lines
    bool Typed = true;      // false: the page's separators and gaps

    // The line as typed, without its paragraph end.
    QString TypedText() const;
};

// The map of the model as it stands now.
QList<TMapLine> MapLines();

// Inches of a printed page left free at its bottom; a line that would reach into
// it goes to the next page.
inline constexpr double MapBottomMargin = 0.5;
inline constexpr double MapTop = 0.5;

// The printed form: the lines placed on the report's first page from the top
// (y 0.5), further pages made and chained when a page is full; a heat system's
// title and separator stay with its first line. Returns the pages used.
int FillMapReport(Rave::TRaveReport &report);

// The document form, typed paragraph by paragraph as the map's lines give it.
void BuildMapDocument(QTextDocument &doc);
// The document form written as an OpenDocument text (replaced in one step); false
// with the reason in *why when it could not be written (an older file stays).
bool WriteMapDocument(const QString &fileName, QString *why = nullptr);

} // namespace Conf
