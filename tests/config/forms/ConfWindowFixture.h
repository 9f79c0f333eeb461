#pragma once
// Shared set-up of the configuration window's tests: a temporary current directory,
// a fresh model, one window, configuration files written from images, and helpers
// that act on the window's controls as a user would.
#include "common/forms/Dialogs.h"
#include "common/SysUtils.h"
#include "service/config/Conf_Files.h"
#include "service/config/Conf_Formulas.h"
#include "service/config/Conf_Image.h"
#include "service/config/Conf_Model.h"
#include "service/config/forms/Conf.h"
#include "service/config/forms/Conf_PageQ.h"
#include "service/config/forms/Conf_Pages.h"
#include "service/link/Prot_.h"
#include "service/link/QX_7M_State.h"
#include "tests/config/ConfFixtures.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QAction>
#include <QtTest>

#include <memory>

namespace cw {

// The question of a modified configuration.
inline const QString kAccept = QStringLiteral("Принять?");

// The realistic image with every channel of heat systems 1 ("1-1") and 3 ("3-6") on a
// transducer that is present, so that it opens without a dangling reference.
inline Conf::TConfImage meterImage()
{
    Conf::TConfImage im = fx::realImage();
    fx::putDesc(im, 2, 37, quint16(fx::gField(0, 4, 0) | fx::gField(1, 1, 1) | fx::gField(2, 3, 2) | 0x8000),
                quint16(fx::pField(0, 6, 1) | fx::pField(1, 4, 0) | fx::pField(2, 1, 1) | 1 << 13 | 1 << 15),
                fx::tField(0, 6, 0) | fx::tField(1, 6, 1) | fx::tField(2, 4, 0) | fx::tField(3, 1, 2) | 4u << 24);
    return im;
}

// The memory beyond the image as a meter might hold it, and its firmware text.
inline QByteArray cfgFile(const Conf::TConfImage &image, bool withVersion = true)
{
    QByteArray f(Conf::ConfMemorySize, 0);
    for (int i = Conf::ConfImageSize; i < Conf::ConfMemorySize; ++i)
        f[i] = char(i * 7 + 3);
    std::memcpy(f.data(), image.data(), Conf::ConfImageSize);
    if (withVersion)
        f.append("7M-2.4", 6);
    return f;
}

inline bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Fixture
{
public:
    Fixture()
    {
        QVERIFY(dir.isValid());
        m_oldDir = QDir::currentPath();
        QDir::setCurrent(dir.path());
        common::SetDecimalSeparator(QLatin1Char('.'));
        Conf::Reset();
        Prot_::Reset();
        QX_7M::Reset();
        Conf::InitConfig();
        w = std::make_unique<TConfig>();
        Config = w.get();
    }
    ~Fixture()
    {
        w.reset();
        QDir::setCurrent(m_oldDir);
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // "Считать конфигурацию из файла" with the file chosen in the open dialog.
    bool open(const QString &name)
    {
        dlg::Responder r;
        r.expect(QString(), dlg::IDOK, path(name)).expect(QStringLiteral("Выбран файл "));
        w->PrepareSetup();
        w->show();
        w->Button3->click();
        if (!r.failures().isEmpty()) {
            qWarning("%s", qPrintable(r.failures().join(QLatin1Char('\n'))));
            return false;
        }
        return w->WizardPage == 3;
    }

    // A configuration file written from image and opened.
    bool openImage(const Conf::TConfImage &image, const QString &name = QStringLiteral("12345678.cfg"))
    {
        return writeFile(path(name), cfgFile(image)) && open(name);
    }

    Conf::TCont &cont(int hs) { return *w->PageConfQ->Cont[hs]; }
    Conf::TPageConfComPar &common() { return *w->PageConfComPar; }

    // A control of heat system hs (1..4) found by its name under its group box.
    template<class T>
    T *in(int hs, const char *name)
    {
        auto *box = w->findChild<QGroupBox *>(QStringLiteral("Cont%1").arg(hs));
        return box ? box->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    QLineEdit *edit(int hs, const char *name) { return in<QLineEdit>(hs, name); }
    QComboBox *list(int hs, const char *name) { return in<QComboBox>(hs, name); }

    QTemporaryDir dir;
    std::unique_ptr<TConfig> w;

private:
    QString m_oldDir;
};

// Transducers in slots 1, 4 and 6 (list positions 0, 1, 2); heat system 1 gets the
// given formula with G1..G3 (by default) and its t and P channels on those slots.
inline Conf::TConfImage imageWith(quint8 code,
                                  quint16 gWord = quint16(fx::gField(0, 1, 0) | fx::gField(1, 4, 0) | fx::gField(2, 6, 0)))
{
    Conf::TConfImage im = fx::realImage();
    fx::putDesc(im, 0, code, gWord, quint16(fx::pField(0, 1, 0) | fx::pField(1, 4, 1) | fx::pField(2, 6, 0)),
                fx::tField(0, 1, 0) | fx::tField(1, 4, 1) | fx::tField(2, 6, 2) | fx::tField(3, 1, 1));
    return im;
}

// Shows an image as if it had been opened from fileName in the fixture's folder.
inline void show(Fixture &f, const Conf::TConfImage &im, const QString &fileName = QStringLiteral("12345678.cfg"))
{
    Conf::ConfImage = im;
    Conf::UnPackConfImage();
    Conf::ConfFileName = f.path(fileName);
    f.w->PictConf();
}

// Chooses item index in a list as the user does.
inline void choose(QComboBox *box, int index)
{
    QVERIFY(box);
    QVERIFY2(index < box->count(), qPrintable(box->objectName()));
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

inline void choose(Conf::TComboBoxs &list, int index)
{
    choose(list.Box, index);
}

inline void type(QLineEdit *e, const QString &text)
{
    QVERIFY(e);
    e->setText(text);
}

// Verifies that a responder met its script.
#define CW_RESPONDED(r)                                                                   \
    do {                                                                                  \
        QVERIFY2((r).failures().isEmpty(), qPrintable((r).failures().join(QLatin1Char('\n')))); \
    } while (false)

} // namespace cw
