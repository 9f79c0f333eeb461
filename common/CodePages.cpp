#include "common/CodePages.h"

#include <QHash>
#include <QStringDecoder>
#include <QtDebug>

#include <array>

namespace common {

namespace {

// One single-byte code page as two tables, built once from the converter of that
// name: byte -> character, character -> byte.
class CodePage
{
public:
    explicit CodePage(const char *name)
    {
        QStringDecoder decoder(name);
        if (!decoder.isValid())
            qWarning("code page %s is not available; bytes above 0x7F pass as Latin-1", name);
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            QString s;
            if (decoder.isValid())
                s = decoder.decode(QByteArrayView(&byte, 1));
            // The lower half is ASCII: the IBM tables swap some control codes
            // (0x1A, 0x1C, 0x7F), which the meters and files never mean.
            char16_t c = (b >= 0x80 && s.size() == 1) ? s.at(0).unicode() : char16_t(b);
            // A byte the code page leaves undefined decodes to a substitute character.
            if (b >= 0x80 && (c == 0xFFFD || c == 0x1A))
                c = 0xFFFD;
            m_toUnicode[b] = c;
            if (c != 0xFFFD && !m_fromUnicode.contains(c))
                m_fromUnicode.insert(c, quint8(b));
        }
    }

    QByteArray encode(const QString &text) const
    {
        QByteArray out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < 0x80) {
                out.append(char(c));
                continue;
            }
            // A character outside the basic plane is one '?', not two.
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            const auto it = m_fromUnicode.constFind(c);
            out.append(it == m_fromUnicode.cend() ? '?' : char(it.value()));
        }
        return out;
    }

    QString decode(const QByteArray &bytes) const
    {
        QString out(bytes.size(), Qt::Uninitialized);
        QChar *p = out.data();
        for (qsizetype i = 0; i < bytes.size(); ++i)
            p[i] = QChar(m_toUnicode[quint8(bytes.at(i))]);
        return out;
    }

private:
    std::array<char16_t, 256> m_toUnicode{};
    QHash<char16_t, quint8> m_fromUnicode;
};

const CodePage &cp1251()
{
    static const CodePage cp("windows-1251");
    return cp;
}

const CodePage &cp866()
{
    static const CodePage cp("IBM866");
    return cp;
}

} // namespace

QByteArray toCp1251(const QString &text) { return cp1251().encode(text); }
QString fromCp1251(const QByteArray &bytes) { return cp1251().decode(bytes); }
QByteArray toCp866(const QString &text) { return cp866().encode(text); }
QString fromCp866(const QByteArray &bytes) { return cp866().decode(bytes); }

bool fitsCp1251(const QString &text)
{
    return fromCp1251(toCp1251(text)) == text;
}

bool looksLikeUtf8(const QByteArray &bytes)
{
    bool nonAscii = false;
    for (char c : bytes)
        if (quint8(c) >= 0x80) {
            nonAscii = true;
            break;
        }
    if (!nonAscii)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

} // namespace common
