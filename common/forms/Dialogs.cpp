#include "common/forms/Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QWidget>
#include <QtDebug>

#include <utility>
#include <vector>

namespace dlg {

namespace {

QWidget *activeParent()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) ? QApplication::activeWindow() : nullptr;
}

bool canShowWidgets()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        return true;
    qWarning("dialog without a QApplication; answered as cancelled");
    return false;
}

QMessageBox::Icon qtIcon(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::Error: return QMessageBox::Critical;
    case BoxIcon::Question: return QMessageBox::Question;
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Shows a box with the given buttons; returns the id of the one pressed, or the
// close value when the box was closed otherwise.
int runBox(const BoxRequest &req)
{
    if (!canShowWidgets())
        return req.closeValue;
    QMessageBox box(req.centreOn ? req.centreOn : activeParent());
    box.setIcon(qtIcon(req.icon));
    box.setWindowTitle(req.caption);
    box.setText(req.text);
    std::vector<std::pair<QAbstractButton *, int>> map;
    for (qsizetype i = 0; i < req.buttons.size(); ++i) {
        const BoxButton &b = req.buttons[i];
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
        if (b.id == IDCANCEL || b.id == IDABORT)
            role = QMessageBox::RejectRole;
        else if (b.id == IDNO)
            role = QMessageBox::NoRole;
        else if (b.id == IDYES)
            role = QMessageBox::YesRole;
        QPushButton *pb = box.addButton(b.text, role);
        map.emplace_back(pb, b.id);
        if (int(i) == req.defaultIndex)
            box.setDefaultButton(pb);
        if (b.id == req.closeValue)
            box.setEscapeButton(pb);
    }
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    for (const auto &[button, id] : map)
        if (button == clicked)
            return id;
    return req.closeValue;
}

bool runInput(const QString &caption, const QString &prompt, QString &value)
{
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

} // namespace

// ---- file dialogs --------------------------------------------------------------

QString qtFileFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts.at(i).trimmed();
        QStringList masks;
        for (const QString &m : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString t = m.trimmed();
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
        if (name.isEmpty())
            name = masks.join(QLatin1Char(' '));
        out.append(QStringLiteral("%1 (%2)").arg(name, masks.join(QLatin1Char(' '))));
    }
    return out.join(QLatin1String(";;"));
}

namespace {

QString runFileDialog(const FileRequest &req)
{
    if (!canShowWidgets())
        return QString();
    QFileDialog d(req.parent ? req.parent : activeParent(), req.title, req.start, qtFileFilter(req.filter));
    d.setAcceptMode(req.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(req.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QString ext = req.defaultExt;
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    if (!ext.isEmpty())
        d.setDefaultSuffix(ext);
    if (d.exec() != QDialog::Accepted)
        return QString();
    return d.selectedFiles().value(0);
}

} // namespace

void InstallDialogLayer()
{
    SetPresenters(runBox, runInput, runFileDialog);
    SetDocumentPresenter([](const QString &fileName) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
    });
}

} // namespace dlg
