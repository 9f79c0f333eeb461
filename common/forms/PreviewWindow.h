#pragma once
// The print preview of the dialog layer: the document's pages one under another,
// each sized from the document when the window opens and painted only once it comes
// into sight (its picture kept while there is room), so the first page shows at
// once whatever the page count; printed pages are painted when printed. A tool bar
// zooms (to the width, the whole page, in and out), moves between pages ("из N"
// beside the page number) and prints.
#include "common/Messages.h"

#include <QDialog>
#include <QImage>
#include <QRect>

#include <list>
#include <map>
#include <vector>

class QLabel;
class QScrollArea;
class QSpinBox;
class QVBoxLayout;

namespace dlg {

// Names of the preview's controls (objectName), for tests; page i (from 1) is
// "PreviewPage<i>".
namespace preview {
inline constexpr char Dialog[] = "PreviewDialog";
inline constexpr char Scroll[] = "PreviewScroll";
inline constexpr char FitWidth[] = "PreviewFitWidth";
inline constexpr char FitPage[] = "PreviewFitPage";
inline constexpr char ZoomIn[] = "PreviewZoomIn";
inline constexpr char ZoomOut[] = "PreviewZoomOut";
inline constexpr char First[] = "PreviewFirst";
inline constexpr char Prev[] = "PreviewPrev";
inline constexpr char PageBox[] = "PreviewPageBox";
inline constexpr char PageCount[] = "PreviewPageCount";
inline constexpr char Next[] = "PreviewNext";
inline constexpr char Last[] = "PreviewLast";
inline constexpr char Print[] = "PreviewPrint";
inline constexpr char PagePrefix[] = "PreviewPage";
} // namespace preview

class PreviewWindow : public QDialog
{
public:
    // doc must outlive the window.
    PreviewWindow(const QString &caption, const PrintDocument &doc, QWidget *parent = nullptr);

    // The page shown at the top of the view (from 0), and going to one.
    int CurrentPage() const;
    void ShowPage(int page);
    // Zoom: 1 is the paper's own size at the screen's resolution.
    double Zoom() const { return m_zoom; }
    // Pages painted so far, in the order they were painted (a page painted again
    // after its picture was dropped counts again).
    const std::vector<int> &Painted() const { return m_painted; }

    // Paints page i into the widget's painter (its picture made when missing).
    void PaintPage(QPainter &painter, int page);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    enum Mode { FitToWidth, FitToPage, Custom };
    void setZoom(Mode mode, double zoom = 1);
    void fit();
    void pageSizes();
    void scrolled();
    void place();
    void print();
    QSize pixels(int page) const;
    const QImage &picture(int page);

    const PrintDocument &m_doc;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_sheet = nullptr;
    QVBoxLayout *m_layout = nullptr;
    std::vector<QWidget *> m_pages;
    QSpinBox *m_pageBox = nullptr;
    QLabel *m_count = nullptr;
    Mode m_mode = FitToWidth;
    double m_zoom = 1;
    double m_ratio = 1;          // device pixels per logical pixel
    bool m_sizing = false;
    // the page the view is kept at: the one gone to, or at the top since the user
    // scrolled; the view moved by the window itself leaves it
    int m_current = 0;
    bool m_placing = false;
    // pictures of pages at the current zoom, the most recently used last
    std::map<int, QImage> m_pictures;
    std::list<int> m_used;
    qint64 m_bytes = 0;
    std::vector<int> m_painted;
    QRect m_over;                // what the window is centred over
    bool m_placedShown = false;  // placed again at its first showing
};

} // namespace dlg
