#pragma once
#include <QString>
#include <QStringList>
#include <memory>

// Settings file with the Windows profile-file semantics: sections and keys compare
// case-insensitively, a value is the raw text to the end of its line (no quoting,
// no escapes, blanks around '=' dropped), the order of sections and keys is kept,
// the file is code page 1251 with CR LF (a file that is valid UTF-8 with non-ASCII
// bytes is read as UTF-8; a text with characters 1251 lacks is written as UTF-8, so
// none of them turns into "?"), Booleans are written 1/0 and read as "0" false, any other
// number true. A missing file, section or key gives the default.
//
// Every Write*/Erase*/Delete* call writes the whole file through at once (to a
// temporary file renamed into place) and returns false when that fails; the text
// stays in memory either way. lastError() tells the reason of the last failure
// ("Не удалось записать файл <name>: <cause>").
class TIniFile
{
public:
    explicit TIniFile(const QString &fileName);
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    QString FileName() const;

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    int ReadInteger(const QString &section, const QString &key, int def) const;   // decimal or $hex / 0x hex
    bool ReadBool(const QString &section, const QString &key, bool def) const;
    double ReadFloat(const QString &section, const QString &key, double def) const; // "." or ","

    bool WriteString(const QString &section, const QString &key, const QString &value);
    bool WriteInteger(const QString &section, const QString &key, int value);
    bool WriteBool(const QString &section, const QString &key, bool value);
    bool WriteFloat(const QString &section, const QString &key, double value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString &section) const;   // key names in file order
    bool EraseSection(const QString &section);
    bool DeleteKey(const QString &section, const QString &key);

    // Several writes as one file write: between BeginUpdate and EndUpdate the
    // Write* calls only change memory; EndUpdate writes once and returns its result.
    void BeginUpdate();
    bool EndUpdate();

    QString lastError() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};
