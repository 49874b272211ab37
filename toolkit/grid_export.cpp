#include "toolkit/grid_export.h"

#include <QSaveFile>
#include <QString>
#include <QXmlStreamWriter>

#include <xlsxwriter.h>

#include <charconv>
#include <stdexcept>

namespace korvan::toolkit {

namespace fs = std::filesystem;

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

[[noreturn]] void fail(const fs::path& file, const std::string& why)
{
    throw std::runtime_error("Não foi possível exportar para " + file.string() + ": " + why);
}

// A sheet name the spreadsheet formats accept: at most 31 characters, none of []:*?/\.
std::string sheetName(const std::string& title)
{
    QString name = qs(title).trimmed();
    for (QChar& c : name)
        if (QStringLiteral("[]:*?/\\").contains(c)) c = QLatin1Char('_');
    if (name.isEmpty()) name = QStringLiteral("Planilha1");
    return name.left(31).toStdString();
}

void writeXlsx(const ExportTable& t, const fs::path& file)
{
    const std::string path = file.string();
    lxw_workbook* wb = workbook_new(path.c_str());
    if (!wb) fail(file, "a planilha não pôde ser criada");
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheetName(t.title).c_str());
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    const int cols = int(t.columns.size());
    for (int c = 0; c < cols; ++c) {
        const ExportColumn& col = t.columns[size_t(c)];
        // Spreadsheet widths are in characters of the default font (about 7 pixels each).
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), std::max(4.0, col.width / 7.0), nullptr);
        worksheet_write_string(ws, 0, lxw_col_t(c), col.caption.c_str(), bold);
    }
    worksheet_freeze_panes(ws, 1, 0);
    for (int r = 0; r < t.rowCount; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::string text = t.text(r, c);
            if (text.empty()) continue;
            const auto row = lxw_row_t(r + 1);
            if (t.columns[size_t(c)].numeric)
                if (auto n = numberFromText(text)) {
                    worksheet_write_number(ws, row, lxw_col_t(c), *n, nullptr);
                    continue;
                }
            // A cell holds at most 32767 characters.
            const std::string cell = qs(text).left(32767).toStdString();
            worksheet_write_string(ws, row, lxw_col_t(c), cell.c_str(), nullptr);
        }
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR) fail(file, lxw_strerror(err));
}

// Writes through a QSaveFile: the old file stays whole until the new one is complete.
template <class Write>
void saveFile(const fs::path& file, Write write)
{
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly)) fail(file, out.errorString().toStdString());
    write(out);
    if (!out.commit()) fail(file, out.errorString().toStdString());
}

void writeXmlSpreadsheet(const ExportTable& t, const fs::path& file)
{
    saveFile(file, [&](QSaveFile& out) {
        const QString ss = QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet");
        QXmlStreamWriter x(&out);
        x.setAutoFormatting(true);
        x.writeStartDocument();
        x.writeProcessingInstruction(QStringLiteral("mso-application"), QStringLiteral("progid=\"Excel.Sheet\""));
        // Elements in the default namespace, attributes with the "ss" prefix of the same one.
        x.writeStartElement(QStringLiteral("Workbook"));
        x.writeDefaultNamespace(ss);
        x.writeNamespace(ss, QStringLiteral("ss"));
        x.writeStartElement(QStringLiteral("Styles"));
        x.writeStartElement(QStringLiteral("Style"));
        x.writeAttribute(ss, QStringLiteral("ID"), QStringLiteral("cabecalho"));
        x.writeEmptyElement(QStringLiteral("Font"));
        x.writeAttribute(ss, QStringLiteral("Bold"), QStringLiteral("1"));
        x.writeEndElement();
        x.writeEndElement();
        x.writeStartElement(QStringLiteral("Worksheet"));
        x.writeAttribute(ss, QStringLiteral("Name"), qs(sheetName(t.title)));
        x.writeStartElement(QStringLiteral("Table"));
        for (const ExportColumn& col : t.columns) {
            x.writeEmptyElement(QStringLiteral("Column"));
            x.writeAttribute(ss, QStringLiteral("Width"), QString::number(col.width * 0.75));   // points
        }
        auto cell = [&](const QString& type, const QString& value, bool header) {
            x.writeStartElement(QStringLiteral("Cell"));
            if (header) x.writeAttribute(ss, QStringLiteral("StyleID"), QStringLiteral("cabecalho"));
            x.writeStartElement(QStringLiteral("Data"));
            x.writeAttribute(ss, QStringLiteral("Type"), type);
            x.writeCharacters(value);
            x.writeEndElement();
            x.writeEndElement();
        };
        x.writeStartElement(QStringLiteral("Row"));
        for (const ExportColumn& col : t.columns) cell(QStringLiteral("String"), qs(col.caption), true);
        x.writeEndElement();
        for (int r = 0; r < t.rowCount; ++r) {
            x.writeStartElement(QStringLiteral("Row"));
            for (int c = 0; c < int(t.columns.size()); ++c) {
                const std::string text = t.text(r, c);
                std::optional<double> n;
                if (t.columns[size_t(c)].numeric) n = numberFromText(text);
                if (n) cell(QStringLiteral("Number"), QString::number(*n, 'g', 15), false);
                else cell(QStringLiteral("String"), qs(text), false);
            }
            x.writeEndElement();
        }
        x.writeEndElement();   // Table
        x.writeEndElement();   // Worksheet
        x.writeEndElement();   // Workbook
        x.writeEndDocument();
        if (x.hasError()) fail(file, "erro de gravação");
    });
}

void writeHtml(const ExportTable& t, const fs::path& file)
{
    saveFile(file, [&](QSaveFile& out) {
        QString h;
        h += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>");
        h += qs(t.title).toHtmlEscaped();
        h += QStringLiteral("</title>\n</head>\n<body>\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n<tr>");
        for (const ExportColumn& col : t.columns)
            h += QStringLiteral("<th width=\"%1\">%2</th>").arg(col.width).arg(qs(col.caption).toHtmlEscaped());
        h += QStringLiteral("</tr>\n");
        for (int r = 0; r < t.rowCount; ++r) {
            h += QStringLiteral("<tr>");
            for (int c = 0; c < int(t.columns.size()); ++c) {
                h += t.columns[size_t(c)].numeric ? QStringLiteral("<td align=\"right\">") : QStringLiteral("<td>");
                h += qs(t.text(r, c)).toHtmlEscaped();
                h += QStringLiteral("</td>");
            }
            h += QStringLiteral("</tr>\n");
        }
        h += QStringLiteral("</table>\n</body>\n</html>\n");
        out.write(h.toUtf8());
    });
}

// Tab-separated, one line per row after a line of captions, CR LF line ends, UTF-8 with its byte
// order mark (so that spreadsheet programs and editors recognise the encoding). Tabs and line
// breaks inside a text become blanks.
void writeText(const ExportTable& t, const fs::path& file)
{
    saveFile(file, [&](QSaveFile& out) {
        std::string s = "\xEF\xBB\xBF";
        auto field = [&](const std::string& v) {
            for (char ch : v) s += (ch == '\t' || ch == '\r' || ch == '\n') ? ' ' : ch;
        };
        for (size_t c = 0; c < t.columns.size(); ++c) {
            if (c) s += '\t';
            field(t.columns[c].caption);
        }
        s += "\r\n";
        for (int r = 0; r < t.rowCount; ++r) {
            for (int c = 0; c < int(t.columns.size()); ++c) {
                if (c) s += '\t';
                field(t.text(r, c));
            }
            s += "\r\n";
        }
        out.write(s.data(), qint64(s.size()));
    });
}

} // namespace

std::optional<double> numberFromText(const std::string& text)
{
    size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    if (b == e) return std::nullopt;
    std::string t = text.substr(b, e - b);
    if (t.find('.') == std::string::npos)
        for (char& c : t)
            if (c == ',') c = '.';
    const char* p = t.data();
    if (*p == '+') ++p;
    double v = 0;
    auto [end, ec] = std::from_chars(p, t.data() + t.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

std::optional<ExportFormat> exportFormatFor(const fs::path& file)
{
    const QString ext = QString::fromStdString(file.extension().string()).toLower();
    if (ext == QLatin1String(".xlsx")) return ExportFormat::Xlsx;
    if (ext == QLatin1String(".html") || ext == QLatin1String(".htm")) return ExportFormat::Html;
    if (ext == QLatin1String(".xml")) return ExportFormat::Xml;
    if (ext == QLatin1String(".txt")) return ExportFormat::Text;
    return std::nullopt;
}

void exportTable(const ExportTable& table, const fs::path& file, ExportFormat format)
{
    if (!table.text && table.rowCount > 0) throw std::logic_error("exportTable: no text function");
    switch (format) {
    case ExportFormat::Xlsx: writeXlsx(table, file); break;
    case ExportFormat::Html: writeHtml(table, file); break;
    case ExportFormat::Xml: writeXmlSpreadsheet(table, file); break;
    case ExportFormat::Text: writeText(table, file); break;
    }
}

} // namespace korvan::toolkit
