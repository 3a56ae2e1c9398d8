#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Small INI reader/writer bound to one file and a current section. Reads never fail: without a file, a
// section or a key they return the default. Writes go straight to the file and report failures as
// kit::Error; without a file they go nowhere.
//
// The file is read on every call and rewritten line by line on every write, so other lines (comments,
// hand-written values such as "1,5") stay as they are. Section and key names compare without regard to
// case, as in any INI file; a relative file name lies in AppPaths::appDir().
class TQyxIni : public QObject {
    Q_OBJECT
public:
    explicit TQyxIni(QObject *parent = nullptr);
    ~TQyxIni() override;

    // A non-empty name binds the file (replacing the previous one); an empty name unbinds.
    void setFileName(const QString &fileName);
    QString fileName() const { return m_fileName; }
    bool isBound() const { return !m_path.isEmpty(); }
    // The file that is read and written (absolute); empty when unbound.
    QString filePath() const { return m_path; }
    void setSection(const QString &section) { m_section = section; }
    QString section() const { return m_section; }

    QString ReadString(const QString &key) const; // "" by default
    bool ReadBool(const QString &key) const;      // false by default; "1"/"true" are true
    int ReadInteger(const QString &key) const;    // -9999 by default and for text that is no integer
    // Empty when there is no file.
    QStringList ReadSections() const;
    QStringList ReadSection(const QString &section) const;
    // Whether the current section holds the key.
    bool ValueExists(const QString &key) const;

    void WriteString(const QString &key, const QString &value);
    void WriteInteger(const QString &key, int value);
    void WriteBool(const QString &key, bool value); // written as 1/0
    void DeleteKey(const QString &section, const QString &key);

private:
    // The raw text of the key in the current section; false when there is none.
    bool read(const QString &key, QString &value) const;
    void write(const QString &key, const QString &value);

    QString m_fileName;
    QString m_path;
    QString m_section;
};
