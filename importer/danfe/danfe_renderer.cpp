/*
 * Lays out and paints the DANFE form with Qt, in millimetres on a page of kPageWidthMm by
 * kPageHeightMm. Constructing a DanfeRenderer runs Impl::layout once. It builds the bar code,
 * wraps every item row, splits the additional information between page 1's box and continuation
 * lines, and paginates both into Page records. Painting only reads that result: paintPage scales
 * one page into a target rectangle, and Impl::paint draws the full form on page 1, the header and
 * rows on later pages, and any continuation. print and writePdf run paintPage over a paged device.
 */
#include "importer/danfe/danfe_renderer.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

#include "importer/danfe/barcode.h"

namespace korvan::danfe {

namespace {

// Everything is laid out in millimetres; the painter works in hundredths of a millimetre, so that
// fonts get whole pixel sizes fine enough for any point size (fonts are sized in the painter's
// units, the same on every device).
constexpr double kUnit = 100.0;
constexpr double kMargin = 5.0;
// Many rows end with a box of kWidth minus the others, so each row spans exactly kLeft to kRight.
constexpr double kLeft = kMargin, kRight = kPageWidthMm - kMargin, kWidth = kRight - kLeft;
constexpr double kBottom = kPageHeightMm - kMargin;

constexpr double kRow = 7.5;          // a field box: label and one line of value
constexpr double kTitle = 3.2;        // a group's title above its boxes
constexpr double kHeaderTop = 5.0;    // the header on pages 2 onwards
constexpr double kStubHeight = 16.0;  // the receipt stub, page 1
// The issuer, DANFE and key boxes are 32 mm high, followed by the operation/protocol row and the
// registrations row; header() draws exactly this height.
constexpr double kHeaderHeight = 32.0 + 2 * kRow;
constexpr double kColumnHeader = 6.0;
// Height of the DADOS ADICIONAIS boxes; page1ItemsBottom, bottom() and the wrapping in layout()
// all depend on it.
constexpr double kAdditionalBox = 30.0;

constexpr double kItemPt = 6.0;       // item lines
constexpr double kCellPad = 0.6;     // inside a box, left and right
constexpr double kRowPad = 0.35;     // above and below an item line

const QString kEllipsis = QStringLiteral("…");

// Uses the explicit size, so the conversion does not stop at an embedded null.
QString q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Qt metrics come in painter units (hundredths of a millimetre); the cached fields are divided by
// kUnit into the millimetres the layout uses.
struct Font {
    QFont font;
    QFontMetricsF metrics;
    double ascent, descent, height;   // millimetres

    explicit Font(const QFont& f)
        : font(f), metrics(f), ascent(metrics.ascent() / kUnit), descent(metrics.descent() / kUnit),
          height(metrics.height() / kUnit)
    {
    }
    double width(const QString& s) const { return metrics.horizontalAdvance(s) / kUnit; }
};

// Fonts by size (tenths of a point) and weight: one narrow sans-serif family for the whole form.
class Fonts {
public:
    const Font& get(double pt, bool bold = false)
    {
        // Sizes are rounded to tenths, with 1 pt as the floor. The key doubles the tenths and adds
        // one for bold, so 5.5 pt bold is 111 and 5.5 pt regular is 110.
        const int tenths = std::max(10, int(std::lround(pt * 10)));
        const int key = tenths * 2 + (bold ? 1 : 0);
        auto it = cache_.find(key);
        if (it != cache_.end()) return *it->second;
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setStretch(QFont::Condensed);
        // Points become painter units: 6 pt is 6 × 25.4 / 72 ≈ 2.117 mm, or about 212 hundredths.
        f.setPixelSize(std::max(1, int(std::lround(tenths / 10.0 * 25.4 / 72.0 * kUnit))));
        f.setBold(bold);
        f.setHintingPreference(QFont::PreferNoHinting);
        f.setKerning(false);
        // Entries are never removed, so the returned reference stays valid as long as the cache.
        // Line, Block and the current-font pointer keep such addresses.
        return *cache_.emplace(key, std::make_unique<Font>(f)).first->second;
    }

private:
    std::map<int, std::unique_ptr<Font>> cache_;
};

// A text set on one line: the font it fits with (down to a least size), cut with "…" when even
// that is too wide.
struct Line {
    const Font* font = nullptr;
    QString text;
};

Line fitLine(Fonts& fonts, const QString& text, double width, double pt, double minPt, bool bold = false)
{
    // Tries the given size, then every half point below it down to minPt, and elides at minPt when
    // nothing fits. With pt below minPt, only minPt is tried.
    for (double s = pt;; s -= 0.5) {
        const Font& f = fonts.get(std::max(s, minPt), bold);
        if (f.width(text) <= width) return {&f, text};
        if (s <= minPt) {
            // elidedText measures in painter units, hence the width converted back from
            // millimetres.
            return {&f, f.metrics.elidedText(text, Qt::ElideRight, width * kUnit)};
        }
    }
}

// Greedy word wrap; a word wider than the line is broken between characters. At most `maxLines`
// lines, the last one ending in "…" when text was left out.
QStringList wrap(const Font& f, const QString& text, double width, int maxLines, bool* brokeWord = nullptr)
{
    QStringList lines;
    // An empty text or a zero line limit yields no lines.
    if (text.isEmpty() || maxLines <= 0) return lines;
    const double w = width * kUnit;
    auto advance = [&](const QString& s) { return f.metrics.horizontalAdvance(s); };
    const double space = advance(QStringLiteral(" "));
    // Only blanks separate words, and runs of blanks collapse into one.
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString line;
    double lineWidth = 0;
    bool cut = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        QString word = words[i];
        double ww = advance(word);
        if (!line.isEmpty()) {
            if (lineWidth + space + ww <= w) {
                line += QLatin1Char(' ') + word;
                lineWidth += space + ww;
                continue;
            }
            lines << line;
            line.clear();
            // The limit is reached while words remain, so the text is marked cut.
            if (lines.size() >= maxLines) {
                cut = true;
                break;
            }
        }
        // Reported before splitting. A one-character word is kept whole, even when wider than the
        // line, and never counts as broken.
        if (ww > w && word.size() > 1 && brokeWord) *brokeWord = true;
        while (ww > w && word.size() > 1) {   // a word longer than the line: as much as fits
            // Binary search for the longest prefix that fits. lo starts at 1, so each piece has at
            // least one character and the loop always advances.
            qsizetype lo = 1, hi = word.size() - 1;
            while (lo < hi) {
                const qsizetype mid = (lo + hi + 1) / 2;
                if (advance(word.left(mid)) <= w) lo = mid;
                else hi = mid - 1;
            }
            lines << word.left(lo);
            word = word.mid(lo);
            ww = advance(word);
            if (lines.size() >= maxLines) {
                cut = true;
                break;
            }
        }
        if (cut) break;
        line = word;
        lineWidth = ww;
    }
    if (!cut && !line.isEmpty()) lines << line;
    if (cut) {
        // Characters come off the last line until it fits with the ellipsis; trailing blanks are
        // trimmed before the ellipsis is added.
        QString last = lines.last();
        while (!last.isEmpty() && advance(last + kEllipsis) > w) last.chop(1);
        lines.last() = last.trimmed() + kEllipsis;
    }
    return lines;
}

// A text wrapped into a box: the largest size from `pt` down to `minPt` at which all of it fits
// without breaking a word, else the least size with the lines that fit.
struct Block {
    const Font* font = nullptr;
    QStringList lines;
};

Block wrapFit(Fonts& fonts, const QString& text, double width, double height, double pt, double minPt, bool bold = false)
{
    for (double s = pt;; s -= 0.5) {
        const Font& f = fonts.get(std::max(s, minPt), bold);
        // The epsilon keeps an exact multiple, such as 27 mm for 2.7 mm lines, from losing a line
        // to rounding; at least one line is allowed.
        const int maxLines = std::max(1, int(std::floor(height / f.height + 1e-6)));
        // At the least size the text is accepted as wrapped, cut to the lines that fit.
        if (s <= minPt) return {&f, wrap(f, text, width, maxLines)};
        bool broken = false;
        // One extra line is allowed so that overflow shows as a longer list. A size is chosen only
        // when the text fits and no word had to be split.
        QStringList lines = wrap(f, text, width, maxLines + 1, &broken);
        if (lines.size() <= maxLines && !broken) return {&f, lines};
    }
}

// ---- the item table -------------------------------------------------------------------------

struct Column {
    const char* label;
    double width;
    Qt::Alignment align;
};

// Code, description (the rest of the width), NCM, CST/CSOSN, CFOP, unit, quantity, unit value,
// total, ICMS base, ICMS, IPI, ICMS and IPI rates.
constexpr int kColumns = 14;
// Built once. The description column gets the width the fixed columns leave, and "\n" in a label
// separates its header lines.
const std::array<Column, kColumns>& columns()
{
    static const std::array<Column, kColumns> c = [] {
        std::array<Column, kColumns> a = {{
            {"CÓDIGO\nPRODUTO", 16.0, Qt::AlignLeft},
            {"DESCRIÇÃO DO PRODUTO / SERVIÇO", 0, Qt::AlignLeft},
            {"NCM/SH", 11.0, Qt::AlignHCenter},
            {"O/CST\nCSOSN", 7.5, Qt::AlignHCenter},
            {"CFOP", 7.0, Qt::AlignHCenter},
            {"UN", 7.0, Qt::AlignHCenter},
            {"QUANT.", 13.0, Qt::AlignRight},
            {"VALOR\nUNIT.", 14.0, Qt::AlignRight},
            {"VALOR\nTOTAL", 15.0, Qt::AlignRight},
            {"B.CÁLC.\nICMS", 14.0, Qt::AlignRight},
            {"VALOR\nICMS", 12.5, Qt::AlignRight},
            {"VALOR\nIPI", 11.5, Qt::AlignRight},
            {"ALÍQ.\nICMS", 7.5, Qt::AlignRight},
            {"ALÍQ.\nIPI", 7.5, Qt::AlignRight},
        }};
        // The description's width is still 0 here, so this sums only the other thirteen columns.
        double fixed = 0;
        for (const Column& col : a) fixed += col.width;
        a[1].width = kWidth - fixed;
        return a;
    }();
    return c;
}

struct ItemRow {
    QStringList code, description;
    std::array<Line, kColumns> cells;   // the one-line cells (code and description not used)
    // The taller of code and description in lines, plus padding above and below; pagination adds
    // these heights.
    double height = 0;
};

struct Page {
    // Half-open ranges into rows and extraLines; equal ends mean none.
    int firstItem = 0, endItem = 0;          // item lines on this page
    int firstExtra = 0, endExtra = 0;        // lines of the additional information continued here
    double itemsTop = 0, itemsBottom = 0;    // the rows' area
    double extraTop = 0;                     // where the continuation's title begins
};

} // namespace

struct DanfeRenderer::Impl {
    Danfe data;
    mutable Fonts fonts;
    // The painting methods are const, so the cache and the last font set on the painter are
    // mutable. text() compares this pointer to skip setFont.
    mutable const Font* current = nullptr;   // the font last given to the painter
    Barcode barcode;
    // The message of a failed bar code build, drawn where the bars would be.
    QString barcodeError;
    std::vector<ItemRow> rows;
    Block additional;              // the box of page 1
    QStringList extraLines;        // what does not fit it
    const Font* extraFont = nullptr;
    std::vector<Page> pages;

    // Page 1's heights that depend on the document.
    double installmentsHeight = 0;

    // The whole layout is fixed here, before any painting; the painting methods only read it.
    explicit Impl(Danfe d) : data(std::move(d)) { layout(); }

    void layout();
    double page1ItemsTop() const;
    double page1ItemsBottom() const;

    // ---- painting ----
    void paint(QPainter& p, int index) const;
    void watermark(QPainter& p) const;
    void stub(QPainter& p) const;
    void header(QPainter& p, double y, int index) const;
    double recipient(QPainter& p, double y) const;
    double installments(QPainter& p, double y) const;
    double taxes(QPainter& p, double y) const;
    double carrier(QPainter& p, double y) const;
    void items(QPainter& p, const Page& page, bool first) const;
    void bottom(QPainter& p) const;
    void continuation(QPainter& p, const Page& page) const;

    // Drawing primitives in millimetres.
    void box(QPainter& p, double x, double y, double w, double h) const;
    void text(QPainter& p, const Font& f, double x, double baseline, const QString& s) const;
    void aligned(QPainter& p, const Line& l, double x, double w, double baseline, Qt::Alignment a) const;
    void field(QPainter& p, double x, double y, double w, double h, const char* label, const std::string& value,
               Qt::Alignment align = Qt::AlignLeft, double pt = 7.5, bool bold = false) const;
    void title(QPainter& p, double y, const char* s) const;
    void block(QPainter& p, const Block& b, double x, double y, double w, Qt::Alignment align) const;
};

// ---- layout ---------------------------------------------------------------------------------

double DanfeRenderer::Impl::page1ItemsTop() const
{
    // These sums must follow the order and heights paint() uses on page 1. Without a bill: 5 + 16
    // + 3 + 47 = 71, recipient to 96.7, taxes to 114.9, carrier to 140.6, rows from 149.8 mm.
    double y = kHeaderTop + kStubHeight + 3.0 + kHeaderHeight;        // stub, cut line, header
    y += kTitle + 3 * kRow;                                           // recipient
    y += installmentsHeight;                                          // installments
    y += kTitle + 2 * kRow;                                           // taxes
    y += kTitle + 3 * kRow;                                           // carrier and volumes
    return y + kTitle + kColumnHeader;
}

double DanfeRenderer::Impl::page1ItemsBottom() const
{
    // Room is kept for the DADOS ADICIONAIS title and box, the ISSQN group when present, and a 1
    // mm gap; bottom() draws upwards from kBottom with the same heights.
    return kBottom - kTitle - kAdditionalBox - (data.hasIssqn ? kTitle + kRow : 0) - 1.0;
}

void DanfeRenderer::Impl::layout()
{
    try {
        // Only a key of exactly 44 digits gets a bar code. Any other key leaves the area blank,
        // with no error message.
        if (data.key.size() == 44 && data.key.find_first_not_of("0123456789") == std::string::npos)
            barcode = code128c(data.key);
    } catch (const std::exception& e) {
        // A throwing encoder does not stop the layout; its message is shown in place of the bars.
        barcodeError = QString::fromUtf8(e.what());
    }

    // Installments: up to eight boxes a row and three rows; a bill without installments one row.
    const size_t dups = data.installments.size();
    // Rows of eight, rounded up and capped at three, each 8.5 mm: ten installments make (10 + 7) /
    // 8 = 2 rows, so 3.2 + 17 = 20.2 mm. A bill with a number or net value but no installments
    // takes one 5.5 mm line.
    if (dups > 0) installmentsHeight = kTitle + double(std::min<size_t>(3, (dups + 7) / 8)) * 8.5;
    else if (!data.invoiceNumber.empty() || !data.invoiceNet.empty()) installmentsHeight = kTitle + 5.5;

    // Item rows: code and description wrapped, the other cells on one line each.
    const auto& cols = columns();
    const Font& itemFont = fonts.get(kItemPt);
    const double lineHeight = itemFont.height;
    // The rows' area on pages 2 onwards, from below the column titles down to kBottom.
    const double otherArea = kBottom - (kHeaderTop + kHeaderHeight + kTitle + kColumnHeader);
    // A description gets one line less than that area holds, between 1 and 40 lines.
    const int maxDescriptionLines = std::max(1, std::min(40, int(otherArea / lineHeight) - 1));
    rows.reserve(data.items.size());
    for (const Item& it : data.items) {
        ItemRow r;
        // The code wraps in its column to four lines at most; the last line ends in an ellipsis
        // when text is cut.
        r.code = wrap(itemFont, q(it.code), cols[0].width - 2 * kCellPad, 4);
        r.description = wrap(itemFont, q(it.description), cols[1].width - 2 * kCellPad, maxDescriptionLines);
        // Code and description have no one-line cell. The loop below starts at column 2, so the
        // two nulls are never read.
        const std::string* values[kColumns] = {nullptr,      nullptr,       &it.ncm,      &it.cst,       &it.cfop,
                                               &it.unit,     &it.quantity,  &it.unitValue, &it.total,    &it.icmsBase,
                                               &it.icmsValue, &it.ipiValue, &it.icmsRate, &it.ipiRate};
        for (int c = 2; c < kColumns; ++c) {
            const QString v = q(*values[c]);
            const double w = cols[size_t(c)].width - 2 * kCellPad;
            // A value that fits at the item size is kept as it is. Otherwise it shrinks by half
            // points down to 4 pt and is elided there.
            r.cells[size_t(c)] = itemFont.width(v) <= w ? Line{&itemFont, v} : fitLine(fonts, v, w, kItemPt, 4.0);
        }
        const qsizetype lines = std::max<qsizetype>({1, r.code.size(), r.description.size()});
        // Two description lines of height h give 2h + 0.7 mm.
        r.height = double(lines) * lineHeight + 2 * kRowPad;
        rows.push_back(std::move(r));
    }

    // The additional information: what fits page 1's box, the rest continued after the items.
    const double infoWidth = kWidth * 0.68 - 2 * kCellPad;
    // 3 mm of the box stay free for its label.
    const double infoHeight = kAdditionalBox - 3.0;
    const QString info = q(data.additionalInfo);
    additional = wrapFit(fonts, info, infoWidth, infoHeight, 7.0, 5.5);
    const Font& small = fonts.get(5.5);
    const int boxLines = std::max(1, int(std::floor(infoHeight / small.height + 1e-6)));
    // Overflow is possible only when wrapFit settled at 5.5 pt (the same cached Font) with the box
    // full. The text is then wrapped again without a limit to find what is left.
    if (additional.lines.size() >= boxLines && additional.font == &small) {
        const QStringList all = wrap(small, info, infoWidth, 100000);
        if (all.size() > boxLines) {
            // The box takes the first lines of the unlimited wrap, which replaces wrapFit's
            // ellipsis line; the rest become continuation lines.
            additional.lines = all.mid(0, boxLines);
            extraLines = all.mid(boxLines);
            // The continuation spans the whole width: re-wrap what is left.
            extraLines = wrap(small, extraLines.join(QLatin1Char(' ')), kWidth - 2 * kCellPad, 100000);
            extraFont = &small;
        }
    }

    // Pagination.
    Page first;
    first.itemsTop = page1ItemsTop();
    first.itemsBottom = page1ItemsBottom();
    const double otherTop = kHeaderTop + kHeaderHeight + kTitle + kColumnHeader;
    int i = 0;
    // A line taller than what is left of page 1 waits for the next page; a later page always takes
    // its first line (no line is taller than that page's area).
    auto fill = [&](Page& page, bool takesFirst) {
        page.firstItem = i;
        double y = page.itemsTop;
        while (i < int(rows.size()) &&
               (y + rows[size_t(i)].height <= page.itemsBottom + 1e-6 || (takesFirst && i == page.firstItem))) {
            y += rows[size_t(i)].height;
            ++i;
        }
        page.endItem = i;
        page.extraTop = y + 1.0;
    };
    // Page 1 may take no rows when its first row is taller than the room left; it exists even
    // without items.
    fill(first, false);
    pages.push_back(first);
    while (i < int(rows.size())) {
        Page p;
        p.itemsTop = otherTop;
        p.itemsBottom = kBottom;
        fill(p, true);
        pages.push_back(p);
    }
    int e = 0;
    const int extraCount = int(extraLines.size());
    while (e < extraCount) {
        // Page 1 never takes continuation lines; only a later last page can, else a new page is
        // made.
        Page* page = pages.size() > 1 ? &pages.back() : nullptr;
        double top = page ? page->extraTop : 0;
        // Page 1's bottom holds its own boxes: the continuation starts on a page of its own.
        if (!page || (kBottom - top - kTitle - 2 * kCellPad) / extraFont->height < 2) {
            Page p;
            // A page without items: its empty rows' area sits 1 mm under the header, and its item
            // range is empty at the end of rows, so items() skips it.
            p.itemsTop = p.itemsBottom = kHeaderTop + kHeaderHeight + 1.0;
            p.firstItem = p.endItem = int(rows.size());
            p.extraTop = p.itemsTop;
            pages.push_back(p);
            page = &pages.back();
            top = page->extraTop;
        }
        // The lines that fit below top after the title and padding; at least one is assigned, so e
        // always grows.
        const int fits = int(std::floor((kBottom - top - kTitle - 2 * kCellPad) / extraFont->height + 1e-6));
        page->firstExtra = e;
        e = std::min(extraCount, e + std::max(1, fits));
        page->endExtra = e;
    }
}

// ---- painting -------------------------------------------------------------------------------

void DanfeRenderer::Impl::box(QPainter& p, double x, double y, double w, double h) const
{
    p.drawRect(QRectF(x * kUnit, y * kUnit, w * kUnit, h * kUnit));
}

void DanfeRenderer::Impl::text(QPainter& p, const Font& f, double x, double baseline, const QString& s) const
{
    // An empty text draws nothing and leaves the font unchanged.
    if (s.isEmpty()) return;
    // setFont is called only when the font differs from the last one set. Fonts keeps addresses
    // stable, so comparing pointers identifies a size and weight.
    if (current != &f) {
        p.setFont(f.font);
        current = &f;
    }
    p.drawText(QPointF(x * kUnit, baseline * kUnit), s);
}

void DanfeRenderer::Impl::aligned(QPainter& p, const Line& l, double x, double w, double baseline, Qt::Alignment a) const
{
    if (!l.font || l.text.isEmpty()) return;
    double at = x;
    // Left alignment draws at x; right and centre alignment use the measured width.
    if (a & (Qt::AlignRight | Qt::AlignHCenter)) {
        const double tw = l.font->width(l.text);
        at = a & Qt::AlignRight ? x + w - tw : x + (w - tw) / 2;
    }
    text(p, *l.font, at, baseline, l.text);
}

void DanfeRenderer::Impl::field(QPainter& p, double x, double y, double w, double h, const char* label,
                                const std::string& value, Qt::Alignment align, double pt, bool bold) const
{
    box(p, x, y, w, h);
    // The label is set small at the top, shrinking from 5 pt to 3.5 pt within the box width less 1
    // mm.
    const Line l = fitLine(fonts, QString::fromUtf8(label), w - 1.0, 5.0, 3.5);
    text(p, *l.font, x + 0.6, y + 0.4 + l.font->ascent, l.text);
    // The value may shrink from pt to 4 pt before eliding. It sits near the box bottom, raised by
    // part of the font's descent.
    const Line v = fitLine(fonts, q(value), w - 1.4, pt, 4.0, bold);
    aligned(p, v, x + 0.7, w - 1.4, y + h - 1.0 - v.font->descent * 0.6, align);
}

void DanfeRenderer::Impl::title(QPainter& p, double y, const char* s) const
{
    const Font& f = fonts.get(5.5, true);
    // Bold 5.5 pt at the left margin, with its baseline 0.7 mm above the boxes the title heads.
    text(p, f, kLeft, y + kTitle - 0.7, QString::fromUtf8(s));
}

void DanfeRenderer::Impl::block(QPainter& p, const Block& b, double x, double y, double w, Qt::Alignment align) const
{
    // The first baseline is one ascent below y, and each further line is one font height lower.
    double baseline = y + b.font->ascent;
    for (const QString& line : b.lines) {
        aligned(p, Line{b.font, line}, x, w, baseline, align);
        baseline += b.font->height;
    }
}

void DanfeRenderer::Impl::watermark(QPainter& p) const
{
    QString s = q(data.watermark);
    // A homologation document always gets "SEM VALOR FISCAL", followed by the status line when
    // there is one. With neither, nothing is drawn.
    if (data.homologation) s = QStringLiteral("SEM VALOR FISCAL") + (s.isEmpty() ? QString() : QStringLiteral(" — ") + s);
    if (s.isEmpty()) return;
    // The text is fitted into 230 × 80 mm, from 26 pt down to 12 pt bold. It is drawn centred on
    // the point (105, 178) mm, rotated 35° counterclockwise, in translucent red.
    const double w = 230, h = 80;
    const Block b = wrapFit(fonts, s, w, h, 26, 12, true);
    p.save();
    p.translate(105 * kUnit, 178 * kUnit);
    p.rotate(-35);
    p.setPen(QColor(200, 0, 0, 50));
    // Starting half the block's height above the origin centres it vertically on the rotated
    // point.
    const double total = double(b.lines.size()) * b.font->height;
    block(p, b, -w / 2, -total / 2, w, Qt::AlignHCenter);
    p.restore();
}

void DanfeRenderer::Impl::stub(QPainter& p) const
{
    // The receipt takes all but the right 40 mm, which holds the number and series box.
    const double y = kHeaderTop, wide = kWidth - 40;
    box(p, kLeft, y, wide, kStubHeight / 2);
    std::string receipt = "RECEBEMOS DE " + data.issuer.name +
                          " OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL ELETRÔNICA INDICADA AO LADO. EMISSÃO: " +
                          data.issueDate + " VALOR TOTAL: R$ " + data.invoiceTotal + " DESTINATÁRIO: " + data.recipient.name;
    if (!data.recipient.street.empty()) receipt += " - " + data.recipient.street;
    if (!data.recipient.city.empty()) receipt += " - " + data.recipient.city + "-" + data.recipient.uf;
    // The receipt text fills the upper half, shrinking from 5.5 to 4 pt; the lower half holds the
    // two empty signature fields.
    block(p, wrapFit(fonts, q(receipt), wide - 1.2, kStubHeight / 2 - 0.8, 5.5, 4.0), kLeft + 0.6, y + 0.4, wide - 1.2,
          Qt::AlignLeft);
    field(p, kLeft, y + kStubHeight / 2, 40, kStubHeight / 2, "DATA DE RECEBIMENTO", "");
    field(p, kLeft + 40, y + kStubHeight / 2, wide - 40, kStubHeight / 2, "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", "");
    const double x = kLeft + wide;
    box(p, x, y, 40, kStubHeight);
    aligned(p, fitLine(fonts, QStringLiteral("NF-e"), 38, 11, 8, true), x, 40, y + 5.0, Qt::AlignHCenter);
    aligned(p, fitLine(fonts, QStringLiteral("Nº ") + q(data.number), 38, 8, 5, true), x, 40, y + 10.0, Qt::AlignHCenter);
    aligned(p, fitLine(fonts, QStringLiteral("SÉRIE ") + q(data.series), 38, 8, 5, true), x, 40, y + 14.0, Qt::AlignHCenter);
    // The cut line.
    p.save();
    QPen pen = p.pen();
    pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    // The dashed line sits 1.5 mm below the stub, in the middle of the 3 mm gap before the header.
    const double cut = y + kStubHeight + 1.5;
    p.drawLine(QPointF(kLeft * kUnit, cut * kUnit), QPointF(kRight * kUnit, cut * kUnit));
    p.restore();
}

void DanfeRenderer::Impl::header(QPainter& p, double y, int index) const
{
    // Issuer.
    const double issuerW = 82, danfeW = 33, keyX = kLeft + issuerW + danfeW, keyW = kRight - keyX;
    box(p, kLeft, y, issuerW, 32);
    const Line label = fitLine(fonts, QStringLiteral("IDENTIFICAÇÃO DO EMITENTE"), issuerW - 1, 5, 4);
    text(p, *label.font, kLeft + 0.6, y + 0.4 + label.font->ascent, label.text);
    // Name, address, city and telephone, one under the other, the whole centred in the box.
    const Block name = wrapFit(fonts, q(data.issuer.name), issuerW - 3, 12.0, 10, 6.5, true);
    std::string address = data.issuer.street;
    if (!data.issuer.district.empty()) address += " - " + data.issuer.district;
    if (!data.issuer.cep.empty()) address += " - CEP " + data.issuer.cep;
    std::string city = data.issuer.city + (data.issuer.uf.empty() ? "" : " - " + data.issuer.uf);
    if (!data.issuer.phone.empty()) city += "   Fone: " + data.issuer.phone;
    const Block a = wrapFit(fonts, q(address), issuerW - 3, 9.0, 7, 4.5);
    const Line c = fitLine(fonts, q(city), issuerW - 3, 7, 4.5);
    const double nameH = double(name.lines.size()) * name.font->height, addressH = double(a.lines.size()) * a.font->height;
    const double gap = 1.5;
    // The three parts are centred in the 29 mm below the label. A name of 8 mm, an address of 6 mm
    // and a city of 3 mm leave (29 − 8 − 1.5 − 6 − 3) / 2 = 5.25 mm above; when they overflow,
    // they start 2.5 mm down.
    double top = y + 2.5 + std::max(0.0, (29.0 - nameH - gap - addressH - c.font->height) / 2);
    block(p, name, kLeft + 1.5, top, issuerW - 3, Qt::AlignHCenter);
    top += nameH + gap;
    block(p, a, kLeft + 1.5, top, issuerW - 3, Qt::AlignHCenter);
    top += addressH;
    aligned(p, c, kLeft + 1.5, issuerW - 3, top + c.font->ascent, Qt::AlignHCenter);

    // The DANFE box.
    const double dx = kLeft + issuerW;
    box(p, dx, y, danfeW, 32);
    aligned(p, fitLine(fonts, QStringLiteral("DANFE"), danfeW - 2, 12, 8, true), dx, danfeW, y + 5.0, Qt::AlignHCenter);
    const Block doc = wrapFit(fonts, QStringLiteral("DOCUMENTO AUXILIAR DA NOTA FISCAL ELETRÔNICA"), danfeW - 3, 5.5, 5.5, 4.5);
    block(p, doc, dx + 1.5, y + 6.3, danfeW - 3, Qt::AlignHCenter);
    const Font& small = fonts.get(6.0);
    text(p, small, dx + 2.0, y + 15.0, QStringLiteral("0 - ENTRADA"));
    text(p, small, dx + 2.0, y + 18.0, QStringLiteral("1 - SAÍDA"));
    // A 6 mm box beside the 0/1 legend shows tpNF as the document has it.
    box(p, dx + danfeW - 8.5, y + 12.3, 6, 6);
    aligned(p, fitLine(fonts, q(data.direction), 5.5, 10, 5, true), dx + danfeW - 8.5, 6, y + 17.0, Qt::AlignHCenter);
    aligned(p, fitLine(fonts, QStringLiteral("Nº ") + q(data.number), danfeW - 2, 8, 5, true), dx, danfeW, y + 23.0,
            Qt::AlignHCenter);
    aligned(p, fitLine(fonts, QStringLiteral("SÉRIE ") + q(data.series), danfeW - 2, 8, 5, true), dx, danfeW, y + 26.5,
            Qt::AlignHCenter);
    // The sheet count includes pages that only continue the additional information.
    aligned(p, fitLine(fonts, QStringLiteral("FOLHA %1/%2").arg(index + 1).arg(pages.size()), danfeW - 2, 7.5, 5, true),
            dx, danfeW, y + 30.3, Qt::AlignHCenter);

    // The access key: bar code, the key in groups of four, where to check it.
    box(p, keyX, y, keyW, 32);
    // The bars keep a 4.5 mm margin on each side.
    const double barsW = keyW - 9, barsX = keyX + 4.5, barsY = y + 1.5, barsH = 11.0;
    if (!barcode.bars.empty()) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (const Bar& b : barcode.bars)
            p.drawRect(QRectF((barsX + b.x * barsW) * kUnit, barsY * kUnit, b.width * barsW * kUnit, barsH * kUnit));
        p.restore();
    } else if (!barcodeError.isEmpty()) {
        block(p, wrapFit(fonts, barcodeError, barsW, barsH, 6, 4.5), barsX, barsY + 2, barsW, Qt::AlignHCenter);
    }
    field(p, keyX, y + 14.0, keyW, 8.0, "CHAVE DE ACESSO", data.keyGroups, Qt::AlignHCenter, 8.5, true);
    const Block check = wrapFit(fonts,
                                QStringLiteral("Consulta de autenticidade no portal nacional da NF-e "
                                               "www.nfe.fazenda.gov.br/portal ou no site da Sefaz Autorizadora"),
                                keyW - 4, 9, 7, 5);
    block(p, check, keyX + 2, y + 23.0, keyW - 4, Qt::AlignHCenter);

    // Nature of the operation and protocol; state registrations and CNPJ.
    y += 32;
    field(p, kLeft, y, issuerW + danfeW, kRow, "NATUREZA DA OPERAÇÃO", data.operation);
    field(p, keyX, y, keyW, kRow, "PROTOCOLO DE AUTORIZAÇÃO DE USO", data.protocol, Qt::AlignHCenter, 7.5, true);
    y += kRow;
    const double third = kWidth / 3;
    field(p, kLeft, y, third, kRow, "INSCRIÇÃO ESTADUAL", data.issuer.ie);
    field(p, kLeft + third, y, third, kRow, "INSCRIÇÃO ESTADUAL DO SUBST. TRIBUT.", data.issuer.ieSt);
    field(p, kLeft + 2 * third, y, third, kRow, "CNPJ / CPF", data.issuer.cnpjCpf);
}

double DanfeRenderer::Impl::recipient(QPainter& p, double y) const
{
    title(p, y, "DESTINATÁRIO / REMETENTE");
    y += kTitle;
    const Party& r = data.recipient;
    // Each row ends with a 30 mm date or time column, and the middle box takes what the others
    // leave.
    const double dateW = 30;
    field(p, kLeft, y, 120, kRow, "NOME / RAZÃO SOCIAL", r.name);
    field(p, kLeft + 120, y, kWidth - 120 - dateW, kRow, "CNPJ / CPF", r.cnpjCpf);
    field(p, kRight - dateW, y, dateW, kRow, "DATA DA EMISSÃO", data.issueDate, Qt::AlignHCenter);
    y += kRow;
    field(p, kLeft, y, 95, kRow, "ENDEREÇO", r.street);
    field(p, kLeft + 95, y, 50, kRow, "BAIRRO / DISTRITO", r.district);
    field(p, kLeft + 145, y, kWidth - 145 - dateW, kRow, "CEP", r.cep, Qt::AlignHCenter);
    field(p, kRight - dateW, y, dateW, kRow, "DATA DA SAÍDA/ENTRADA", data.exitDate, Qt::AlignHCenter);
    y += kRow;
    field(p, kLeft, y, 75, kRow, "MUNICÍPIO", r.city);
    field(p, kLeft + 75, y, 40, kRow, "FONE / FAX", r.phone);
    field(p, kLeft + 115, y, 10, kRow, "UF", r.uf, Qt::AlignHCenter);
    field(p, kLeft + 125, y, kWidth - 125 - dateW, kRow, "INSCRIÇÃO ESTADUAL", r.ie);
    field(p, kRight - dateW, y, dateW, kRow, "HORA DA SAÍDA/ENTRADA", data.exitTime, Qt::AlignHCenter);
    return y + kRow;
}

double DanfeRenderer::Impl::installments(QPainter& p, double y) const
{
    // With no bill and no installments, nothing is drawn and y is unchanged, matching
    // page1ItemsTop, which added nothing.
    if (installmentsHeight <= 0) return y;
    title(p, y, data.installments.empty() ? "FATURA" : "FATURA / DUPLICATAS");
    y += kTitle;
    if (data.installments.empty()) {
        box(p, kLeft, y, kWidth, 5.5);
        std::string s = "FATURA Nº " + data.invoiceNumber + "   VALOR ORIGINAL: R$ " + data.invoiceOriginal +
                        "   DESCONTO: R$ " + data.invoiceDiscount + "   VALOR LÍQUIDO: R$ " + data.invoiceNet;
        aligned(p, fitLine(fonts, q(s), kWidth - 2, 7, 4.5), kLeft + 1, kWidth - 2, y + 3.8, Qt::AlignLeft);
        return y + 5.5;
    }
    const size_t n = data.installments.size();
    // At most 24 cells, eight per row.
    const size_t shown = std::min<size_t>(n, 24);
    const double cellW = kWidth / 8, cellH = 8.5;
    const Font& f = fonts.get(6.0);
    for (size_t i = 0; i < shown; ++i) {
        const double x = kLeft + double(i % 8) * cellW, cy = y + double(i / 8) * cellH;
        box(p, x, cy, cellW, cellH);
        // Past 24 installments, the 24th cell becomes a summary in place of one installment: 30
        // installments show 23 and "E MAIS 7 DUPLICATAS".
        if (i + 1 == shown && shown < n) {
            aligned(p, fitLine(fonts, QStringLiteral("E MAIS %1 DUPLICATAS").arg(n - shown + 1), cellW - 1.2, 6, 4),
                    x + 0.6, cellW - 1.2, cy + 5.0, Qt::AlignHCenter);
            break;
        }
        const Installment& d = data.installments[i];
        const QString lines[3] = {QStringLiteral("Nº ") + q(d.number), QStringLiteral("Venc. ") + q(d.dueDate),
                                  QStringLiteral("R$ ") + q(d.value)};
        double baseline = cy + 0.4 + f.ascent;
        for (const QString& l : lines) {
            // Each line is measured at 6 pt first; only a line that is too wide goes through
            // fitLine down to 4 pt.
            aligned(p, f.width(l) <= cellW - 1.2 ? Line{&f, l} : fitLine(fonts, l, cellW - 1.2, 6, 4), x + 0.6, cellW - 1.2,
                    baseline, Qt::AlignLeft);
            baseline += f.height;
        }
    }
    // Based on installmentsHeight, so the next section starts where page1ItemsTop expects, however
    // many rows were filled.
    return y + installmentsHeight - kTitle;
}

double DanfeRenderer::Impl::taxes(QPainter& p, double y) const
{
    title(p, y, "CÁLCULO DO IMPOSTO");
    y += kTitle;
    struct Cell {
        const char* label;
        const std::string& value;
    };
    const Cell first[] = {{"BASE DE CÁLC. DO ICMS", data.icmsBase},     {"VALOR DO ICMS", data.icmsValue},
                          {"BASE DE CÁLC. ICMS S.T.", data.icmsStBase}, {"VALOR DO ICMS SUBST.", data.icmsStValue},
                          {"V. IMP. IMPORTAÇÃO", data.importTax},       {"VALOR DO PIS", data.pisValue},
                          {"V. TOTAL PRODUTOS", data.productsTotal}};
    const Cell second[] = {{"VALOR DO FRETE", data.freight},        {"VALOR DO SEGURO", data.insurance},
                           {"DESCONTO", data.discount},            {"OUTRAS DESPESAS", data.otherCosts},
                           {"VALOR TOTAL IPI", data.ipiValue},     {"VALOR DA COFINS", data.cofinsValue},
                           {"V. TOTAL DA NOTA", data.invoiceTotal}};
    // Seven equal columns; the last one in each row, the products total and the invoice total, is
    // bold.
    const double w = kWidth / 7;
    for (int i = 0; i < 7; ++i) {
        field(p, kLeft + i * w, y, w, kRow, first[i].label, first[i].value, Qt::AlignRight, 7.5, i == 6);
        field(p, kLeft + i * w, y + kRow, w, kRow, second[i].label, second[i].value, Qt::AlignRight, 7.5, i == 6);
    }
    return y + 2 * kRow;
}

double DanfeRenderer::Impl::carrier(QPainter& p, double y) const
{
    title(p, y, "TRANSPORTADOR / VOLUMES TRANSPORTADOS");
    y += kTitle;
    field(p, kLeft, y, 62, kRow, "NOME / RAZÃO SOCIAL", data.carrierName);
    field(p, kLeft + 62, y, 34, kRow, "FRETE POR CONTA", data.freightBy);
    field(p, kLeft + 96, y, 22, kRow, "CÓDIGO ANTT", data.vehicleRntc);
    field(p, kLeft + 118, y, 22, kRow, "PLACA DO VEÍCULO", data.vehiclePlate);
    field(p, kLeft + 140, y, 10, kRow, "UF", data.vehicleUf, Qt::AlignHCenter);
    field(p, kLeft + 150, y, kWidth - 150, kRow, "CNPJ / CPF", data.carrierCnpjCpf);
    y += kRow;
    field(p, kLeft, y, 96, kRow, "ENDEREÇO", data.carrierAddress);
    field(p, kLeft + 96, y, 44, kRow, "MUNICÍPIO", data.carrierCity);
    field(p, kLeft + 140, y, 10, kRow, "UF", data.carrierUf, Qt::AlignHCenter);
    field(p, kLeft + 150, y, kWidth - 150, kRow, "INSCRIÇÃO ESTADUAL", data.carrierIe);
    y += kRow;
    field(p, kLeft, y, 25, kRow, "QUANTIDADE", data.volumeQuantity, Qt::AlignRight);
    field(p, kLeft + 25, y, 37, kRow, "ESPÉCIE", data.volumeKind);
    field(p, kLeft + 62, y, 40, kRow, "MARCA", data.volumeBrand);
    field(p, kLeft + 102, y, 32, kRow, "NUMERAÇÃO", data.volumeNumbering);
    field(p, kLeft + 134, y, 33, kRow, "PESO BRUTO", data.grossWeight, Qt::AlignRight);
    field(p, kLeft + 167, y, kWidth - 167, kRow, "PESO LÍQUIDO", data.netWeight, Qt::AlignRight);
    return y + kRow;
}

void DanfeRenderer::Impl::items(QPainter& p, const Page& page, bool first) const
{
    // A later page without item rows has no table; page 1 always draws the table, even when it is
    // empty.
    if (page.firstItem == page.endItem && !first) return;
    const auto& cols = columns();
    const double headTop = page.itemsTop - kColumnHeader;
    title(p, headTop - kTitle, "DADOS DOS PRODUTOS / SERVIÇOS");
    // The frame reaches the area's bottom on page 1 (the boxes under it are fixed) and the last
    // line elsewhere.
    double end = page.itemsTop;
    for (int i = page.firstItem; i < page.endItem; ++i) end += rows[size_t(i)].height;
    // On page 1 the frame reaches itemsBottom; elsewhere it ends after the last row.
    if (first) end = page.itemsBottom;
    box(p, kLeft, headTop, kWidth, end - headTop);
    p.drawLine(QPointF(kLeft * kUnit, page.itemsTop * kUnit), QPointF(kRight * kUnit, page.itemsTop * kUnit));
    const Font& head = fonts.get(5.0);
    double x = kLeft;
    for (size_t c = 0; c < cols.size(); ++c) {
        // Vertical separators run from the column titles down to the frame's end.
        if (c > 0) p.drawLine(QPointF(x * kUnit, headTop * kUnit), QPointF(x * kUnit, end * kUnit));
        const QStringList parts = QString::fromUtf8(cols[c].label).split(QLatin1Char('\n'));
        // One or two title lines, centred vertically in the header band.
        double baseline = headTop + (kColumnHeader - double(parts.size()) * head.height) / 2 + head.ascent;
        for (const QString& part : parts) {
            aligned(p, fitLine(fonts, part, cols[c].width - 0.6, 5.0, 3.5), x + 0.3, cols[c].width - 0.6, baseline,
                    Qt::AlignHCenter);
            baseline += head.height;
        }
        x += cols[c].width;
    }

    const Font& f = fonts.get(kItemPt);
    // Row separators are 0.1 mm and grey; the frame's pen is restored after each one.
    QPen thin = p.pen();
    thin.setColor(QColor(170, 170, 170));
    thin.setWidthF(0.1 * kUnit);
    const QPen normal = p.pen();
    double y = page.itemsTop;
    for (int i = page.firstItem; i < page.endItem; ++i) {
        const ItemRow& r = rows[size_t(i)];
        // Code, description and the one-line cells all start on the row's first baseline.
        const double baseline = y + kRowPad + f.ascent;
        double lineBase = baseline;
        for (const QString& l : r.code) {
            text(p, f, kLeft + kCellPad, lineBase, l);
            lineBase += f.height;
        }
        lineBase = baseline;
        const double descX = kLeft + cols[0].width + kCellPad;
        for (const QString& l : r.description) {
            text(p, f, descX, lineBase, l);
            lineBase += f.height;
        }
        double cx = kLeft + cols[0].width + cols[1].width;
        for (size_t c = 2; c < cols.size(); ++c) {
            aligned(p, r.cells[c], cx + kCellPad, cols[c].width - 2 * kCellPad, baseline, cols[c].align);
            cx += cols[c].width;
        }
        y += r.height;
        // Separators go only between rows of this page.
        if (i + 1 < page.endItem) {
            p.setPen(thin);
            p.drawLine(QPointF(kLeft * kUnit, y * kUnit), QPointF(kRight * kUnit, y * kUnit));
            p.setPen(normal);
        }
    }
}

void DanfeRenderer::Impl::bottom(QPainter& p) const
{
    // Mirrors page1ItemsBottom: the ISSQN group, when present, sits just above DADOS ADICIONAIS.
    double y = kBottom - kTitle - kAdditionalBox;
    if (data.hasIssqn) {
        y -= kTitle + kRow;
        title(p, y, "CÁLCULO DO ISSQN");
        y += kTitle;
        const double w = kWidth / 4;
        field(p, kLeft, y, w, kRow, "INSCRIÇÃO MUNICIPAL", data.municipalRegistration);
        field(p, kLeft + w, y, w, kRow, "VALOR TOTAL DOS SERVIÇOS", data.servicesTotal, Qt::AlignRight);
        field(p, kLeft + 2 * w, y, w, kRow, "BASE DE CÁLCULO DO ISSQN", data.issqnBase, Qt::AlignRight);
        field(p, kLeft + 3 * w, y, w, kRow, "VALOR DO ISSQN", data.issqnValue, Qt::AlignRight);
        y += kRow;
    }
    title(p, y, "DADOS ADICIONAIS");
    y += kTitle;
    const double infoW = kWidth * 0.68;
    std::string label = "INFORMAÇÕES COMPLEMENTARES";
    // The label names the first page that holds continuation lines.
    for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i].endExtra > pages[i].firstExtra) {
            label += " (CONTINUA NA FOLHA " + std::to_string(i + 1) + ")";
            break;
        }
    field(p, kLeft, y, infoW, kAdditionalBox, label.c_str(), "");
    // The text starts 2.6 mm below the box top, under the label; its lines were fixed in layout().
    if (additional.font) block(p, additional, kLeft + kCellPad, y + 2.6, infoW - 2 * kCellPad, Qt::AlignLeft);
    field(p, kLeft + infoW, y, kWidth - infoW, kAdditionalBox, "RESERVADO AO FISCO", "");
}

void DanfeRenderer::Impl::continuation(QPainter& p, const Page& page) const
{
    if (page.firstExtra == page.endExtra) return;
    const double top = page.extraTop;
    title(p, top, "DADOS ADICIONAIS (CONTINUAÇÃO)");
    // The box is as tall as its lines plus padding.
    const double h = double(page.endExtra - page.firstExtra) * extraFont->height + 2 * kCellPad;
    box(p, kLeft, top + kTitle, kWidth, h);
    Block b{extraFont, extraLines.mid(page.firstExtra, page.endExtra - page.firstExtra)};
    block(p, b, kLeft + kCellPad, top + kTitle + kCellPad, kWidth - 2 * kCellPad, Qt::AlignLeft);
}

void DanfeRenderer::Impl::paint(QPainter& p, int index) const
{
    // A 0.2 mm black mitred pen and no brush are the base state; sections that change these save
    // and restore the painter.
    QPen pen(Qt::black);
    pen.setWidthF(0.2 * kUnit);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The record of the last font set is cleared before and after the watermark. A new painter, or
    // the watermark's save/restore, may hold a different font than the one recorded.
    current = nullptr;
    watermark(p);
    current = nullptr;
    p.setPen(pen);
    const Page& page = pages[size_t(index)];
    // Page 1 draws its sections in the order page1ItemsTop adds them, and each section returns the
    // y below it.
    if (index == 0) {
        stub(p);
        double y = kHeaderTop + kStubHeight + 3.0;
        header(p, y, index);
        y += kHeaderHeight;
        y = recipient(p, y);
        y = installments(p, y);
        y = taxes(p, y);
        y = carrier(p, y);
        items(p, page, true);
        bottom(p);
    } else {
        // Later pages have no stub; the header starts at kHeaderTop, where layout()'s otherTop
        // expects it.
        header(p, kHeaderTop, index);
        items(p, page, false);
    }
    continuation(p, page);
}

// ---- the public face --------------------------------------------------------------------------

DanfeRenderer::DanfeRenderer(Danfe danfe) : d_(std::make_unique<Impl>(std::move(danfe))) {}
DanfeRenderer::~DanfeRenderer() = default;

const Danfe& DanfeRenderer::danfe() const { return d_->data; }
int DanfeRenderer::pageCount() const { return int(d_->pages.size()); }

void DanfeRenderer::paintPage(QPainter& painter, int index, const QRectF& target) const
{
    // An index outside the pages, or an empty target, is ignored.
    if (index < 0 || index >= pageCount() || target.isEmpty()) return;
    // One scale for both axes, the smaller of the two, so the whole page fits; the leftover space
    // is split equally on both sides.
    const double scale = std::min(target.width() / kPageWidthMm, target.height() / kPageHeightMm);
    painter.save();
    painter.translate(target.x() + (target.width() - kPageWidthMm * scale) / 2,
                      target.y() + (target.height() - kPageHeightMm * scale) / 2);
    // After this, painter units are hundredths of a millimetre, the unit all the drawing code
    // uses.
    painter.scale(scale / kUnit, scale / kUnit);
    // Drawing beyond the page, such as the rotated watermark, is cut at its edges.
    painter.setClipRect(QRectF(0, 0, kPageWidthMm * kUnit, kPageHeightMm * kUnit), Qt::IntersectClip);
    d_->paint(painter, index);
    painter.restore();
}

void DanfeRenderer::print(QPagedPaintDevice& device, int from, int to) const
{
    // from and to are 1-based sheets. A to of 0 or less, or past the end, means the last page; a
    // from below 1 means the first.
    const int last = to <= 0 || to > pageCount() ? pageCount() : to;
    const int firstPage = std::max(1, from);
    // A4 portrait with no margins, so the device's whole area is the page.
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&device)) throw std::runtime_error("não foi possível começar a impressão do DANFE");
    for (int i = firstPage; i <= last; ++i) {
        // A new sheet is started before every page after the first.
        if (i > firstPage && !device.newPage()) throw std::runtime_error("não foi possível começar uma nova folha do DANFE");
        paintPage(painter, i - 1, QRectF(0, 0, device.width(), device.height()));
    }
    painter.end();
}

void DanfeRenderer::writePdf(const QString& path) const
{
    {
        // Opening the path for writing first (which truncates an existing file) reports an
        // unwritable path with the file's own error text. The file is closed before QPdfWriter
        // opens it.
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly))
            throw std::runtime_error("não foi possível gravar o arquivo " + path.toStdString() + ": " +
                                     probe.errorString().toStdString());
    }
    QPdfWriter writer(path);
    // At 600 dpi the device's width and height are in those pixels, and paintPage scales the
    // millimetre layout to them.
    writer.setResolution(600);
    writer.setCreator(QStringLiteral("ImportacaoXML"));
    writer.setTitle(QStringLiteral("DANFE ") + q(d_->data.key));
    print(writer);
}

} // namespace korvan::danfe
