/*
 * Writes an ExportTable (column captions, widths, value types and number formats, plus per-cell
 * text and optional value callbacks) as xlsx through libxlsxwriter, as an XML spreadsheet or HTML
 * through Qt, or as tab-separated text. cellAt() decides for each cell whether it goes out as
 * empty, number, date or text. The xlsx, XML and text writers use it, so typed columns carry real
 * values; HTML uses only display texts. exportFormatFor() picks the format from the file extension
 * and exportTable() dispatches to the writer. Failures throw std::runtime_error naming the file,
 * and the three Qt-based writers replace the target only through QSaveFile.
 */
#include "toolkit/grid_export.h"

#include <QDate>
#include <QSaveFile>
#include <QString>
#include <QXmlStreamWriter>

#include <xlsxwriter.h>

#include <charconv>
#include <stdexcept>

namespace korvan::toolkit {

namespace fs = std::filesystem;

namespace {

// Passes the explicit size, so the whole std::string is converted from UTF-8, including any
// embedded NUL characters.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Always throws; callers rely on it never returning.
[[noreturn]] void fail(const fs::path& file, const std::string& why)
{
    throw std::runtime_error("Não foi possível exportar para " + file.string() + ": " + why);
}

// A sheet name the spreadsheet formats accept: at most 31 characters, none of []:*?/\.
std::string sheetName(const std::string& title)
{
    // Trims, then replaces each forbidden character with an underscore: "Vendas 1/2" becomes
    // "Vendas 1_2". An empty result gets a default name. The 31-character cut is made on the
    // QString, so it counts UTF-16 units rather than UTF-8 bytes.
    QString name = qs(title).trimmed();
    for (QChar& c : name)
        if (QStringLiteral("[]:*?/\\").contains(c)) c = QLatin1Char('_');
    if (name.isEmpty()) name = QStringLiteral("Planilha1");
    return name.left(31).toStdString();
}

// How a cell is written: empty, a text, a number or a date; `text` is what a text file holds (the
// value's text for numbers and dates).
struct Cell {
    enum class Kind { Empty, Text, Number, Date } kind = Kind::Empty;
    std::string text;
    double number = 0;
    DateValue date;
};

// For a non-text column, the raw value is read (or the display text when the table has no value
// callback). If that value is blank, the cell is empty even when its display text is not. A value
// that parses becomes a number or a date, keeping the value text for text files. Otherwise the
// cell falls through to the display text. For example, a number column whose value is "2490.00"
// becomes Number 2490 with text "2490.00", while the value "n/d" becomes a text cell.
Cell cellAt(const ExportTable& t, int row, int column)
{
    const ExportColumn& col = t.columns[size_t(column)];
    if (col.type != ValueType::Text) {
        std::string v = t.value ? t.value(row, column) : t.text(row, column);
        if (v.find_first_not_of(' ') == std::string::npos) return {};
        if (col.type == ValueType::Number)
            if (const auto n = numberFromText(v)) return {Cell::Kind::Number, std::move(v), *n, {}};
        if (col.type == ValueType::Date)
            if (const auto d = dateFromText(v)) return {Cell::Kind::Date, std::move(v), 0, *d};
    }
    std::string text = t.text(row, column);
    if (text.empty()) return {};
    return {Cell::Kind::Text, std::move(text), 0, {}};
}

// The number format a column's cells carry: its own, or the day/month/year of dates.
std::string numberFormat(const ExportColumn& col)
{
    // A date column without its own format still gets day/month/year. An empty result means the
    // cells carry no number format.
    if (col.format.empty() && col.type == ValueType::Date) return "dd/mm/yyyy";
    return col.format;
}

// libxlsxwriter writes to the path itself, so this writer does not go through QSaveFile.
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
    // Freezing below row 0 keeps the bold caption row in view while scrolling. Data rows start at
    // 1.
    worksheet_freeze_panes(ws, 1, 0);
    // One format object per column, created once and shared by all its cells. It stays nullptr
    // where the column has no number format.
    std::vector<lxw_format*> formats(size_t(cols), nullptr);
    for (int c = 0; c < cols; ++c)
        if (const std::string code = numberFormat(t.columns[size_t(c)]); !code.empty()) {
            formats[size_t(c)] = workbook_add_format(wb);
            format_set_num_format(formats[size_t(c)], code.c_str());
        }
    for (int r = 0; r < t.rowCount; ++r)
        for (int c = 0; c < cols; ++c) {
            const Cell cell = cellAt(t, r, c);
            const auto row = lxw_row_t(r + 1);
            switch (cell.kind) {
            case Cell::Kind::Empty: break;
            case Cell::Kind::Number: worksheet_write_number(ws, row, lxw_col_t(c), cell.number, formats[size_t(c)]); break;
            case Cell::Kind::Date: {
                // The fields are year, month, day, hour, minute and second; the time is set to
                // midnight.
                lxw_datetime d{cell.date.year, cell.date.month, cell.date.day, 0, 0, 0};
                worksheet_write_datetime(ws, row, lxw_col_t(c), &d, formats[size_t(c)]);
                break;
            }
            case Cell::Kind::Text: {
                // A cell holds at most 32767 characters.
                const std::string text = qs(cell.text).left(32767).toStdString();
                worksheet_write_string(ws, row, lxw_col_t(c), text.c_str(), nullptr);
                break;
            }
            }
        }
    // workbook_close is where the file is actually written and the workbook freed. Its error code
    // is the only point where write failures surface.
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR) fail(file, lxw_strerror(err));
}

// Writes through a QSaveFile: the old file stays whole until the new one is complete.
template <class Write>
void saveFile(const fs::path& file, Write write)
{
    // If write throws, out is destroyed without commit. QSaveFile then discards the temporary file
    // and leaves the old file untouched.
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
        // This processing instruction makes spreadsheet programs open the .xml file as a workbook
        // instead of as plain XML.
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
        // One style per column with a number format ("c" + its index).
        std::vector<QString> styles(t.columns.size());
        for (size_t c = 0; c < t.columns.size(); ++c) {
            const std::string code = numberFormat(t.columns[c]);
            if (code.empty()) continue;
            styles[c] = QStringLiteral("c%1").arg(c);
            x.writeStartElement(QStringLiteral("Style"));
            x.writeAttribute(ss, QStringLiteral("ID"), styles[c]);
            x.writeEmptyElement(QStringLiteral("NumberFormat"));
            x.writeAttribute(ss, QStringLiteral("Format"), qs(code));
            x.writeEndElement();
        }
        x.writeEndElement();
        x.writeStartElement(QStringLiteral("Worksheet"));
        x.writeAttribute(ss, QStringLiteral("Name"), qs(sheetName(t.title)));
        x.writeStartElement(QStringLiteral("Table"));
        for (const ExportColumn& col : t.columns) {
            x.writeEmptyElement(QStringLiteral("Column"));
            // Pixels times 0.75 gives points at 96 pixels per inch: 100 pixels becomes 75 points.
            x.writeAttribute(ss, QStringLiteral("Width"), QString::number(col.width * 0.75));   // points
        }
        // An empty type writes a bare Cell element with no Data child. Empty cells must still be
        // written, because the rows give no cell indexes: each cell's column is its position in
        // the row.
        auto cell = [&](const QString& type, const QString& value, const QString& style) {
            x.writeStartElement(QStringLiteral("Cell"));
            if (!style.isEmpty()) x.writeAttribute(ss, QStringLiteral("StyleID"), style);
            if (!type.isEmpty()) {
                x.writeStartElement(QStringLiteral("Data"));
                x.writeAttribute(ss, QStringLiteral("Type"), type);
                x.writeCharacters(value);
                x.writeEndElement();
            }
            x.writeEndElement();
        };
        x.writeStartElement(QStringLiteral("Row"));
        for (const ExportColumn& col : t.columns) cell(QStringLiteral("String"), qs(col.caption), QStringLiteral("cabecalho"));
        x.writeEndElement();
        for (int r = 0; r < t.rowCount; ++r) {
            x.writeStartElement(QStringLiteral("Row"));
            for (int c = 0; c < int(t.columns.size()); ++c) {
                const Cell v = cellAt(t, r, c);
                const QString& style = styles[size_t(c)];
                switch (v.kind) {
                case Cell::Kind::Empty: cell({}, {}, {}); break;
                // Fifteen significant digits keep a double's decimal value without spurious
                // trailing digits such as 0.1 turning into 0.1000000000000000055.
                case Cell::Kind::Number: cell(QStringLiteral("Number"), QString::number(v.number, 'g', 15), style); break;
                case Cell::Kind::Date:
                    // The format wants an ISO timestamp: 5 March 2024 becomes
                    // 2024-03-05T00:00:00.000, with zero padding to 4, 2 and 2 digits.
                    cell(QStringLiteral("DateTime"),
                         QStringLiteral("%1-%2-%3T00:00:00.000")
                             .arg(v.date.year, 4, 10, QLatin1Char('0'))
                             .arg(v.date.month, 2, 10, QLatin1Char('0'))
                             .arg(v.date.day, 2, 10, QLatin1Char('0')),
                         style);
                    break;
                case Cell::Kind::Text: cell(QStringLiteral("String"), qs(v.text), {}); break;
                }
            }
            x.writeEndElement();
        }
        x.writeEndElement();   // Table
        x.writeEndElement();   // Worksheet
        x.writeEndElement();   // Workbook
        x.writeEndDocument();
        // fail() throws inside the lambda, before saveFile reaches commit, so a stream error
        // leaves the old file in place.
        if (x.hasError()) fail(file, "erro de gravação");
    });
}

// Uses only the display texts, HTML-escaped; number columns are right-aligned. The whole document
// is built in memory, then written as UTF-8 in one call.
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
                h += t.columns[size_t(c)].type == ValueType::Number ? QStringLiteral("<td align=\"right\">") : QStringLiteral("<td>");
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
// order mark (so that spreadsheet programs and editors recognise the encoding); numbers and dates
// as their values' texts. Tabs and line breaks inside a text become blanks.
void writeText(const ExportTable& t, const fs::path& file)
{
    saveFile(file, [&](QSaveFile& out) {
        std::string s = "\xEF\xBB\xBF";
        auto field = [&](const std::string& v) {
            // Byte-wise replacement is sound for UTF-8, because tab, CR and LF bytes never occur
            // inside a multi-byte sequence.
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
                // Numbers and dates go out as their value texts and other columns as display
                // texts. A blank value gives an empty field.
                field(cellAt(t, r, c).text);
            }
            s += "\r\n";
        }
        out.write(s.data(), qint64(s.size()));
    });
}

} // namespace

// Trims spaces only. If the text has no '.', each ',' becomes '.', so "2,5" parses as 2.5 and
// "1,234" as 1.234. "1.234,50" keeps its comma and is rejected. Only fixed notation is parsed, so
// "1e5" fails, and the whole trimmed text must be consumed.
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
    // A leading '+' is skipped because from_chars does not accept one. A lone "+" then leaves
    // nothing to parse and fails.
    if (*p == '+') ++p;
    double v = 0;
    auto [end, ec] = std::from_chars(p, t.data() + t.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

// Accepts exactly dd/mm/yyyy after trimming: 10 characters with slashes at positions 2 and 5.
// QDate then rejects impossible days, so "31/02/2024" gives nullopt.
std::optional<DateValue> dateFromText(const std::string& text)
{
    const QString t = qs(text).trimmed();
    if (t.size() != 10 || t[2] != QLatin1Char('/') || t[5] != QLatin1Char('/')) return std::nullopt;
    bool okD = false, okM = false, okY = false;
    const DateValue d{t.mid(6, 4).toInt(&okY), t.mid(3, 2).toInt(&okM), t.left(2).toInt(&okD)};
    if (!okD || !okM || !okY || !QDate(d.year, d.month, d.day).isValid()) return std::nullopt;
    return d;
}

// The extension is compared lowercased, so "Relatorio.XLSX" is xlsx. Only the last extension
// counts, and a file with any other extension or none gives nullopt.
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
    // Every writer reads display texts, so the text callback is required whenever there are rows.
    // With zero rows only the captions are written, so it may be missing.
    if (!table.text && table.rowCount > 0) throw std::logic_error("exportTable: no text function");
    switch (format) {
    case ExportFormat::Xlsx: writeXlsx(table, file); break;
    case ExportFormat::Html: writeHtml(table, file); break;
    case ExportFormat::Xml: writeXmlSpreadsheet(table, file); break;
    case ExportFormat::Text: writeText(table, file); break;
    }
}

} // namespace korvan::toolkit
