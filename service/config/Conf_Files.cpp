/*
 * Turns the bytes of a configuration file into the global model and back. Loading by name opens
 * the file and passes it to the overload for an open device, which checks it and hands the bytes
 * to the one that decodes them into ConfImage, LufSlots and FirmwareVersion. Saving goes the other
 * way: the model is packed into ConfImage, which is laid over either a blank memory or a copy of
 * the source file. Failures are shown to the user here, so callers need only the returned bool.
 */
#include "service/config/Conf_Files.h"

#include "common/CodePages.h"
#include "common/FileWrite.h"
#include "common/Messages.h"
#include "service/config/Conf_Image.h"
#include "service/config/Conf_Model.h"

#include <QDir>
#include <QFile>
#include <QIODevice>

#include <bit>
#include <cerrno>
#include <cstring>

namespace Conf {

namespace {

const QString kErrorCaption = QStringLiteral("Ошибка");

void showError(const QString &text)
{
    dlg::MessageBox(text, kErrorCaption, dlg::MB_OK | dlg::MB_ICONERROR);
}

void refuseSize(const QString &fileName, qint64 size)
{
    showError(QStringLiteral("Файл %1 не является файлом конфигурации: его размер %2 байт, а должен быть %3 или %4 байт.")
                  .arg(QDir::toNativeSeparators(fileName))
                  .arg(size)
                  .arg(ConfMemorySize)
                  .arg(ConfFileSize));
}

// Joins four bytes lowest first, whatever the host's byte order: 00 00 80 3F becomes 0x3F800000,
// which is 1.0. The quint8 cast keeps a byte above 0x7F from spreading its sign. Keeping offset +
// 3 inside the array is the caller's task.
float floatAt(const QByteArray &bytes, int offset)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(bytes.at(offset + i))) << (8 * i);
    return std::bit_cast<float>(v);
}

void putFloatAt(QByteArray &bytes, int offset, float f)
{
    const quint32 v = std::bit_cast<quint32>(f);
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char(quint8(v >> (8 * i)));
}

// The whole file; on failure the system's error code.
bool readWhole(const QString &fileName, QByteArray &contents, int &code)
{
    QFile f(fileName);
    // Cleared so that a value left by an earlier call is not reported; when it stays 0, Qt's own
    // error number is used.
    errno = 0;
    if (!f.open(QIODevice::ReadOnly)) {
        code = errno != 0 ? errno : int(f.error());
        return false;
    }
    errno = 0;
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        code = errno != 0 ? errno : int(f.error());
        return false;
    }
    contents = data;
    return true;
}

} // namespace

bool UnPackFileConf(const QByteArray &contents, const QString &fileName)
{
    const qsizetype size = contents.size();
    if (size != ConfMemorySize && size != ConfFileSize) {
        refuseSize(fileName, size);
        return false;
    }

    std::memcpy(ConfImage.data(), contents.constData(), ConfImageSize);
    // The last slot's GMax ends at byte 824 + 188 * 7 + 3 = 2143, inside even the shorter
    // 2512-byte file.
    for (int i = 0; i < 8; ++i) {
        LufSlots[i].GMin = floatAt(contents, GMinOffset(i));
        LufSlots[i].GMax = floatAt(contents, GMaxOffset(i));
    }
    UnPackConfImage();

    // The length is tested first because the shorter file has no byte 2512. A first version byte
    // of 0xFF counts as no version.
    if (size == ConfFileSize && quint8(contents.at(ConfMemorySize)) != 0xFF)
        FirmwareVersion = common::fromCp1251(contents.mid(ConfMemorySize, ConfVersionSize));
    else
        FirmwareVersion = QStringLiteral(" ");
    return true;
}

bool UnPackFileConf(QIODevice &file)
{
    QString name;
    if (auto *f = qobject_cast<QFile *>(&file))
        name = f->fileName();
    // A sequential device cannot seek and is refused here.
    if (!file.isReadable() || !file.seek(0)) {
        showError(QStringLiteral("Не удалось прочитать файл %1.").arg(QDir::toNativeSeparators(name)));
        return false;
    }
    // A file of another size is refused before it is read, however large it is.
    const qint64 size = file.size();
    if (size != ConfMemorySize && size != ConfFileSize) {
        refuseSize(name, size);
        return false;
    }
    // One byte more than the longest allowed length is requested, so a file that grew after size()
    // gives a different count: 2518 expected, 2519 read.
    const QByteArray contents = file.read(ConfFileSize + 1);
    if (contents.size() != size) {
        showError(QStringLiteral("Не удалось прочитать файл %1.").arg(QDir::toNativeSeparators(name)));
        return false;
    }
    return UnPackFileConf(contents, name);
}

bool UnPackFileConf(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        showError(QStringLiteral("Не удалось открыть файл %1.").arg(QDir::toNativeSeparators(fileName)));
        return false;
    }
    return UnPackFileConf(f);
}

bool PackFileConf(QWidget *parent)
{
    const QString proposed = QDir::currentPath() + QLatin1Char('/')
                             + (NewProject ? QStringLiteral("00000001.cfg") : ConfName + QStringLiteral("_2.cfg"));
    const QString name = dlg::SaveFileName(parent, QStringLiteral("Задайте файл конфигурации"),
                                           QDir::toNativeSeparators(proposed),
                                           QStringLiteral("Файлы конфигурации|*.cfg|Все файлы|*.*"),
                                           QStringLiteral("cfg"));
    if (name.isEmpty())
        return false;

    QByteArray contents;
    if (NewProject) {
        contents = QByteArray(ConfMemorySize, char(0xFF));
    } else {
        // Without its source the image would land on whatever memory the chosen
        // file holds: report the failed copy and write nothing.
        int code = 0;
        if (!readWhole(ConfFileName, contents, code)) {
            dlg::ShowMessage(QStringLiteral("Ошибка! Вот ее код: ") + QString::number(code));
            return false;
        }
    }

    // Refreshes ConfImage from the model, so it must come before the copy below.
    PackConfImage();
    // Only a source shorter than the image is grown; a longer one keeps its length and its bytes
    // past the image.
    if (contents.size() < ConfImageSize)
        contents.resize(ConfImageSize);
    std::memcpy(contents.data(), ConfImage.data(), ConfImageSize);
    // The ranges start at 820, past the image's 640 bytes, so the copy above does not carry them.
    // For an existing project they stay as the source file has them.
    if (NewProject) {
        for (int i = 0; i < 8; ++i) {
            putFloatAt(contents, GMinOffset(i), LufSlots[i].GMin);
            putFloatAt(contents, GMaxOffset(i), LufSlots[i].GMax);
        }
    }

    // Written beside the target and renamed over it, so a failure keeps the old file.
    QString reason;
    if (!common::WriteWholeFile(name, contents, &reason)) {
        showError(QStringLiteral("Файл конфигурации %1 не записан.\n%2").arg(QDir::toNativeSeparators(name), reason));
        return false;
    }

    ConfSaveName = name;
    dlg::ShowMessage(QStringLiteral("Создан файл конфигурации \n") + QDir::toNativeSeparators(name));
    return true;
}

} // namespace Conf
