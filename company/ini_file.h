#pragma once
// An INI file read and written the way Windows profile files behave: section and key names match
// without regard to case, a missing file, section or key reads as the default (the empty text
// unless one is given), the first of two equal keys wins, a value enclosed in double quotes is
// read without them, and a write creates the file, the section and the key as needed while
// keeping every other line (comments included).
//
// The file is read again on every call and written at once, so two IniFile objects on the same
// file always agree. Text in the file is Windows-1252 (a file that starts with a UTF-8 byte-order
// mark is read and written as UTF-8); the interface is UTF-8 QString.
//
//     IniFile ini(u"C:\\Sis\\KORVAN.INI"_s);          // Windows-style or native path
//     QString dir = ini.readString("AMBIENTE", "DIRXMLENT");
//     IniFile(programDir + "/ImportacaoXML.ini").writeString("DIRETORIO", "CAMINHO", path);
#include <QString>

#include <filesystem>

namespace korvan::company {

class IniFile {
public:
    // `path` is mapped through the store's path rules (drive letters, backslashes, any letter case).
    explicit IniFile(const QString& path);

    const std::filesystem::path& path() const { return path_; }

    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    // Throws std::runtime_error (Portuguese text naming the file) when the file cannot be written.
    void writeString(const QString& section, const QString& key, const QString& value);

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;

private:
    std::filesystem::path path_;
};

} // namespace korvan::company
