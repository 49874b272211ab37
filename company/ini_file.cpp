#include "company/ini_file.h"

// Header-only use: no character conversion (the file is converted here), templates compiled in.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

#include "store/codepage.h"
#include "store/path.h"

namespace korvan::company {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Section and key names compared without regard to ASCII case; several keys of one name are kept
// so that the first one read is the one returned, as Windows does.
struct Loaded {
    CSimpleIniA ini{/*isUtf8*/ false, /*multiKey*/ true, /*multiLine*/ false};
    bool utf8 = false;      // the file had a UTF-8 byte-order mark
    bool crlf = true;       // line ends to write (a file without CR keeps bare LF)
};

std::string readBytes(const std::filesystem::path& p, bool& exists)
{
    std::ifstream in(p, std::ios::binary);
    exists = bool(in);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void load(const std::filesystem::path& p, Loaded& out)
{
    out.ini.SetQuotes(true);
    out.ini.SetSpaces(false);
    bool exists = false;
    std::string bytes = readBytes(p, exists);
    if (!exists) return;
    if (bytes.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) {
        out.utf8 = true;
        bytes.erase(0, kUtf8Bom.size());
    } else {
        bytes = store::toUtf8(bytes, store::CodePage::Win1252);
    }
    out.crlf = bytes.find('\n') == std::string::npos || bytes.find("\r\n") != std::string::npos;
    out.ini.LoadData(bytes);
}

std::string utf8(const QString& s) { return s.toStdString(); }

} // namespace

IniFile::IniFile(const QString& path) : path_(store::resolvePath(path.toStdString())) {}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    Loaded f;
    load(path_, f);
    const char* v = f.ini.GetValue(utf8(section).c_str(), utf8(key).c_str(), nullptr);
    return v ? QString::fromStdString(v) : def;
}

bool IniFile::sectionExists(const QString& section) const
{
    Loaded f;
    load(path_, f);
    return f.ini.GetSection(utf8(section).c_str()) != nullptr;
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    Loaded f;
    load(path_, f);
    return f.ini.GetValue(utf8(section).c_str(), utf8(key).c_str(), nullptr) != nullptr;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    Loaded f;
    load(path_, f);
    const std::string sec = utf8(section), v = utf8(value);
    // An existing key keeps its spelling, as Windows does.
    std::string k = utf8(key);
    CSimpleIniA::TNamesDepend keys;
    if (f.ini.GetAllKeys(sec.c_str(), keys))
        for (const auto& e : keys)
            if (store::equalsNoCase(e.pItem, k)) {
                k = e.pItem;
                break;
            }
    if (f.ini.SetValue(sec.c_str(), k.c_str(), v.c_str(), nullptr, /*forceReplace*/ true) < 0)
        throw std::runtime_error("Não foi possível gravar no arquivo " + path_.string());

    std::string text;
    f.ini.Save(text, /*addSignature*/ false);
    // One blank line between sections is enough.
    for (size_t at; (at = text.find("\n\n\n")) != std::string::npos;) text.erase(at, 1);
    if (f.crlf) {
        std::string out;
        out.reserve(text.size() + text.size() / 16);
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
            out += text[i];
        }
        text = std::move(out);
    }
    if (f.utf8) text.insert(0, kUtf8Bom);
    else text = store::fromUtf8(text, store::CodePage::Win1252);

    std::error_code ec;
    if (!path_.parent_path().empty() && !std::filesystem::exists(path_.parent_path(), ec))
        throw std::runtime_error("Não foi possível gravar no arquivo " + path_.string());
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    out.close();
    if (!out) throw std::runtime_error("Não foi possível gravar no arquivo " + path_.string());
}

} // namespace korvan::company
