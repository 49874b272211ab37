/*
 * Draws the standard buttons' glyphs at run time with QPainter, each as a vector symbol laid out
 * in a unit box that the painter scales to the pixmap. A requested name is split into a base kind
 * and an optional trailing "2" that selects the second generation. The base looks up a drawing
 * lambda in a static table, draw() renders it at 24 or 32 pixels (the second generation with an
 * offset translucent shadow), and glyph() caches the pixmap under the full name so each glyph is
 * painted once. glyphNames() reads a separate fixed array, which must list the same 24 bases as
 * the table.
 */
#include "toolkit/glyphs.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace korvan::toolkit {

namespace {

// Colours by role, shared by both generations so a kind reads the same everywhere.
const QColor kGreen(0x2e, 0x8b, 0x3a);
const QColor kBlue(0x1f, 0x5f, 0xb4);
const QColor kRed(0xc0, 0x2b, 0x2b);
const QColor kOrange(0xd9, 0x7a, 0x10);
const QColor kGrey(0x55, 0x5d, 0x66);
const QColor kPaper(0xfb, 0xfb, 0xf4);

// Draws a symbol into the unit box (0,0)-(1,1) in colour `c`; the painter is already scaled.
using Symbol = std::function<void(QPainter&, const QColor& c)>;

// Round caps and joins on every outline. The width is in unit-box units because callers draw after
// scaling: with the 24-pixel glyph's 16-pixel box, the default 0.12 comes out at about 1.9 pixels.
QPen stroke(const QColor& c, qreal w = 0.12)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A filled triangle spanning x0..x1 horizontally and 0.15..0.85 vertically, with its apex at
// mid-height. With right true it points right: for 0.2, 0.8 the points are (0.2,0.15), (0.8,0.5),
// (0.2,0.85).
void triangle(QPainter& p, const QColor& c, bool right, qreal x0, qreal x1)
{
    QPolygonF t;
    if (right)
        t << QPointF(x0, 0.15) << QPointF(x1, 0.5) << QPointF(x0, 0.85);
    else
        t << QPointF(x1, 0.15) << QPointF(x0, 0.5) << QPointF(x1, 0.85);
    // The outline is a darker shade of the fill so the edge stays visible against the fill when
    // anti-aliased.
    p.setPen(stroke(c.darker(130), 0.05));
    p.setBrush(c);
    p.drawPolygon(t);
}

// A solid bar 0.14 wide with the same 0.15..0.85 height as triangle(), so a bar and a triangle
// side by side line up for the first and last record symbols.
void bar(QPainter& p, const QColor& c, qreal x)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(x, 0.15, 0.14, 0.7));
}

// A sheet with its top-right corner folded. The fold is 30% of the rectangle's width: 0.192 of the
// box for the default rectangle. The path cuts that corner off, and the two lines afterwards draw
// the crease of the fold.
void page(QPainter& p, const QColor& c, QRectF r = QRectF(0.18, 0.05, 0.64, 0.9))
{
    QPainterPath path;
    const qreal fold = r.width() * 0.3;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setPen(stroke(c, 0.06));
    p.setBrush(kPaper);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// The handle starts 0.72 radius along each axis, about 1.02 radius along the diagonal, so it
// begins just outside the rim. It runs 0.9 radius further along each axis. The lens fill is
// semi-transparent so whatever lies beneath still shows through.
void magnifier(QPainter& p, const QColor& c, QPointF centre, qreal radius)
{
    p.setPen(stroke(c, 0.11));
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(centre, radius, radius);
    const QPointF handle = centre + QPointF(radius * 0.72, radius * 0.72);
    p.setPen(stroke(c, 0.16));
    p.drawLine(handle, handle + QPointF(radius * 0.9, radius * 0.9));
}

// The paper going in is drawn first so the body covers its lower edge. The paper coming out is
// drawn after the body so it overlaps the body. Both text lines sit on the outgoing sheet.
void printer(QPainter& p, const QColor& c)
{
    p.setPen(stroke(c, 0.05));
    p.setBrush(kPaper);
    p.drawRect(QRectF(0.28, 0.08, 0.44, 0.3));              // paper in
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0.08, 0.36, 0.84, 0.36), 0.08, 0.08);   // body
    p.setBrush(kPaper);
    p.drawRect(QRectF(0.26, 0.6, 0.48, 0.32));              // paper out
    p.setPen(stroke(c, 0.04));
    p.drawLine(QPointF(0.34, 0.72), QPointF(0.66, 0.72));
    p.drawLine(QPointF(0.34, 0.82), QPointF(0.6, 0.82));
}

// Every size is relative to r so the same calculator fits any rectangle. The display covers
// 10%..30% of the height. The 3x3 keys start at 15%, 40% and 65% of the width (each 18% wide) and
// at 40%, 58% and 76% of the height (each 12% high), so the last row ends at 88%.
void calculator(QPainter& p, const QColor& c, QRectF r)
{
    p.setPen(stroke(c.darker(140), 0.05));
    p.setBrush(c);
    p.drawRoundedRect(r, 0.06, 0.06);
    p.setBrush(QColor(0xd8, 0xf0, 0xd0));
    p.drawRect(QRectF(r.left() + r.width() * 0.15, r.top() + r.height() * 0.1, r.width() * 0.7,
                      r.height() * 0.2));
    p.setPen(Qt::NoPen);
    p.setBrush(kPaper);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            p.drawRect(QRectF(r.left() + r.width() * (0.15 + col * 0.25),
                              r.top() + r.height() * (0.4 + row * 0.18), r.width() * 0.18,
                              r.height() * 0.12));
}

// The symbol of each kind (by glyph name without the generation suffix).
const QHash<QString, Symbol>& symbols()
{
    // A function-local static, built once on first use. Each key is a base name without the
    // generation suffix. Each lambda takes the colour parameter but draws with the fixed role
    // colours above.
    static const QHash<QString, Symbol> table = {
        {"eIncluir", [](QPainter& p, const QColor&) {
             p.setPen(stroke(kGreen, 0.22));
             p.drawLine(QPointF(0.5, 0.15), QPointF(0.5, 0.85));
             p.drawLine(QPointF(0.15, 0.5), QPointF(0.85, 0.5));
         }},
        {"eAlterar", [](QPainter& p, const QColor&) {
             // The rotation is wrapped in save/restore so the 45-degree turn about the centre does
             // not leak into later drawing on the same painter. The pencil body and its pale tip
             // are drawn in the rotated frame, centred on the origin.
             p.save();
             p.translate(0.5, 0.5);
             p.rotate(45);
             p.setPen(stroke(kOrange.darker(150), 0.05));
             p.setBrush(kOrange);
             p.drawRect(QRectF(-0.12, -0.45, 0.24, 0.68));
             QPolygonF tip;
             tip << QPointF(-0.12, 0.23) << QPointF(0.12, 0.23) << QPointF(0, 0.45);
             p.setBrush(kPaper);
             p.drawPolygon(tip);
             p.restore();
         }},
        {"eCancelar", [](QPainter& p, const QColor&) {
             p.setPen(stroke(kRed, 0.09));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(0.1, 0.1, 0.8, 0.8));
             p.setPen(stroke(kRed, 0.14));
             p.drawLine(QPointF(0.33, 0.33), QPointF(0.67, 0.67));
             p.drawLine(QPointF(0.67, 0.33), QPointF(0.33, 0.67));
         }},
        {"eGravar", [](QPainter& p, const QColor&) {
             p.setPen(stroke(kBlue.darker(140), 0.05));
             p.setBrush(kBlue);
             p.drawRoundedRect(QRectF(0.1, 0.1, 0.8, 0.8), 0.06, 0.06);
             p.setBrush(kPaper);
             p.drawRect(QRectF(0.28, 0.1, 0.44, 0.28));
             p.drawRect(QRectF(0.22, 0.55, 0.56, 0.35));
             p.setBrush(kBlue.darker(140));
             p.drawRect(QRectF(0.56, 0.14, 0.1, 0.2));
         }},
        {"eExcluir", [](QPainter& p, const QColor&) {
             p.setPen(stroke(kRed.darker(130), 0.06));
             p.setBrush(kRed);
             QPolygonF can;
             can << QPointF(0.22, 0.3) << QPointF(0.78, 0.3) << QPointF(0.7, 0.92) << QPointF(0.3, 0.92);
             p.drawPolygon(can);
             p.drawRect(QRectF(0.14, 0.18, 0.72, 0.1));
             p.drawRect(QRectF(0.4, 0.08, 0.2, 0.1));
             p.setPen(stroke(kPaper, 0.05));
             for (qreal x : {0.4, 0.5, 0.6})
                 p.drawLine(QPointF(x, 0.4), QPointF(x, 0.82));
         }},
        {"ePrimeiro", [](QPainter& p, const QColor&) { bar(p, kBlue, 0.14); triangle(p, kBlue, false, 0.3, 0.86); }},
        {"eAnterior", [](QPainter& p, const QColor&) { triangle(p, kBlue, false, 0.2, 0.8); }},
        {"eProximo", [](QPainter& p, const QColor&) { triangle(p, kBlue, true, 0.2, 0.8); }},
        {"eUltimo", [](QPainter& p, const QColor&) { triangle(p, kBlue, true, 0.14, 0.7); bar(p, kBlue, 0.72); }},
        {"ePesquisar", [](QPainter& p, const QColor&) { magnifier(p, kBlue, QPointF(0.42, 0.42), 0.26); }},
        {"eAtualizar", [](QPainter& p, const QColor&) {
             p.setPen(stroke(kGreen, 0.12));
             p.setBrush(Qt::NoBrush);
             // Arc angles are in sixteenths of a degree: the arc starts at 100 degrees and sweeps
             // 280, ending at 20 degrees. That leaves an 80-degree gap at the top right, where the
             // arrow head is placed.
             p.drawArc(QRectF(0.15, 0.15, 0.7, 0.7), 100 * 16, 280 * 16);
             QPolygonF head;
             head << QPointF(0.36, 0.02) << QPointF(0.62, 0.16) << QPointF(0.38, 0.32);
             p.setPen(Qt::NoPen);
             p.setBrush(kGreen);
             p.drawPolygon(head);
         }},
        {"eFechar", [](QPainter& p, const QColor&) {
             p.setPen(stroke(kGrey, 0.06));
             p.setBrush(QColor(0xa0, 0x6a, 0x3c));
             p.drawRect(QRectF(0.2, 0.08, 0.5, 0.84));                  // door
             p.setBrush(kGrey);
             p.drawEllipse(QPointF(0.6, 0.52), 0.05, 0.05);             // knob
             p.setPen(stroke(kGrey, 0.06));
             p.drawLine(QPointF(0.7, 0.92), QPointF(0.88, 0.92));
         }},
        {"eVoltar", [](QPainter& p, const QColor&) {
             // A curve from the lower right up to the left, finished by a head whose point is at x
             // 0.08, so the arrow turns back towards the left.
             QPainterPath arrow;
             arrow.moveTo(0.8, 0.8);
             arrow.cubicTo(0.8, 0.35, 0.55, 0.35, 0.3, 0.35);
             p.setPen(stroke(kBlue, 0.13));
             p.setBrush(Qt::NoBrush);
             p.drawPath(arrow);
             QPolygonF head;
             head << QPointF(0.08, 0.35) << QPointF(0.36, 0.12) << QPointF(0.36, 0.58);
             p.setPen(Qt::NoPen);
             p.setBrush(kBlue);
             p.drawPolygon(head);
         }},
        {"eConfirma", [](QPainter& p, const QColor&) {
             p.setPen(stroke(kGreen, 0.18));
             p.setBrush(Qt::NoBrush);
             QPolygonF tick;
             tick << QPointF(0.15, 0.52) << QPointF(0.4, 0.78) << QPointF(0.86, 0.2);
             p.drawPolyline(tick);
         }},
        {"eSair", [](QPainter& p, const QColor&) {
             p.setPen(stroke(kGrey, 0.08));
             p.setBrush(Qt::NoBrush);
             // An open frame whose right side has a gap between y 0.25 and 0.75. The red arrow
             // drawn next passes out through that gap.
             p.drawPolyline(QPolygonF() << QPointF(0.55, 0.25) << QPointF(0.55, 0.1) << QPointF(0.1, 0.1)
                                        << QPointF(0.1, 0.9) << QPointF(0.55, 0.9) << QPointF(0.55, 0.75));
             p.setPen(stroke(kRed, 0.13));
             p.drawLine(QPointF(0.32, 0.5), QPointF(0.75, 0.5));
             QPolygonF head;
             head << QPointF(0.95, 0.5) << QPointF(0.68, 0.28) << QPointF(0.68, 0.72);
             p.setPen(Qt::NoPen);
             p.setBrush(kRed);
             p.drawPolygon(head);
         }},
        {"eImprimir", [](QPainter& p, const QColor&) { printer(p, kGrey); }},
        {"eVisualiza", [](QPainter& p, const QColor&) {
             page(p, kGrey);
             QPainterPath eye;
             eye.moveTo(0.22, 0.6);
             eye.quadTo(0.5, 0.3, 0.78, 0.6);
             eye.quadTo(0.5, 0.9, 0.22, 0.6);
             p.setPen(stroke(kBlue, 0.05));
             p.setBrush(Qt::white);
             p.drawPath(eye);
             p.setBrush(kBlue);
             p.drawEllipse(QPointF(0.5, 0.6), 0.09, 0.09);
         }},
        {"ePreview", [](QPainter& p, const QColor&) {
             page(p, kGrey, QRectF(0.1, 0.05, 0.6, 0.85));
             magnifier(p, kBlue, QPointF(0.5, 0.5), 0.2);
         }},
        {"eGrafico", [](QPainter& p, const QColor&) {
             p.setPen(stroke(kGrey, 0.05));
             p.drawLine(QPointF(0.1, 0.9), QPointF(0.92, 0.9));
             p.drawLine(QPointF(0.1, 0.9), QPointF(0.1, 0.08));
             // Three bars whose bottoms sit at 0.88, just above the axis at 0.9. For example, i =
             // 1 gives x 0.44 and a top at 0.88 - 0.7 = 0.18.
             const QColor colours[] = {kBlue, kGreen, kOrange};
             const qreal heights[] = {0.4, 0.7, 0.55};
             p.setPen(Qt::NoPen);
             for (int i = 0; i < 3; ++i) {
                 p.setBrush(colours[i]);
                 p.drawRect(QRectF(0.2 + i * 0.24, 0.88 - heights[i], 0.17, heights[i]));
             }
         }},
        {"eCONFIG_IMPRESSORA", [](QPainter& p, const QColor&) {
             printer(p, kGrey);
             p.setPen(stroke(kOrange.darker(130), 0.04));
             p.setBrush(kOrange);
             p.drawEllipse(QPointF(0.78, 0.22), 0.17, 0.17);
             p.setBrush(kPaper);
             p.drawEllipse(QPointF(0.78, 0.22), 0.06, 0.06);
         }},
        {"eCALCULADORA", [](QPainter& p, const QColor&) { calculator(p, kGrey, QRectF(0.2, 0.06, 0.6, 0.88)); }},
        {"eCALC_FITA", [](QPainter& p, const QColor&) {
             p.setPen(stroke(kGrey, 0.04));
             p.setBrush(kPaper);
             p.drawRect(QRectF(0.56, 0.04, 0.34, 0.56));
             for (qreal y : {0.16, 0.28, 0.4})
                 p.drawLine(QPointF(0.62, y), QPointF(0.84, y));
             calculator(p, kGrey, QRectF(0.08, 0.3, 0.56, 0.66));
         }},
        {"eCD", [](QPainter& p, const QColor&) {
             // A radial gradient from a pale centre offset towards the top left to a darker rim
             // gives the disc its shine. The small white circle drawn afterwards is the hole.
             QRadialGradient g(QPointF(0.4, 0.4), 0.5);
             g.setColorAt(0, QColor(0xf4, 0xf4, 0xff));
             g.setColorAt(1, QColor(0xb8, 0xc4, 0xd8));
             p.setPen(stroke(kGrey, 0.04));
             p.setBrush(g);
             p.drawEllipse(QPointF(0.5, 0.5), 0.42, 0.42);
             p.setBrush(Qt::white);
             p.drawEllipse(QPointF(0.5, 0.5), 0.1, 0.1);
         }},
        {"eNovo", [](QPainter& p, const QColor&) {
             page(p, kGrey);
             p.setPen(stroke(kGreen, 0.12));
             p.drawLine(QPointF(0.5, 0.42), QPointF(0.5, 0.78));
             p.drawLine(QPointF(0.32, 0.6), QPointF(0.68, 0.6));
         }},
    };
    return table;
}

// The order in which the kinds' glyphs are listed (the kinds' own order).
const char* const kBaseNames[] = {
    "eIncluir", "eAlterar", "eCancelar", "eGravar", "eExcluir", "ePrimeiro", "eAnterior", "eProximo",
    "eUltimo", "ePesquisar", "eAtualizar", "eFechar", "eVoltar", "eConfirma", "eSair", "eImprimir",
    "eVisualiza", "ePreview", "eGrafico", "eCONFIG_IMPRESSORA", "eCALCULADORA", "eCALC_FITA", "eCD", "eNovo",
};

// The unit box is the pixmap minus a margin on each side: 24 - 2*4 = 16 pixels for the first
// generation and 32 - 2*5 = 22 for the second.
QPixmap draw(const Symbol& symbol, bool secondGeneration)
{
    // Each glyph leaves a transparent margin: the buttons' negative spacings let the caption run
    // into it.
    const int size = secondGeneration ? 32 : 24;
    const qreal margin = secondGeneration ? 5 : 4;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal box = size - 2 * margin;
    if (secondGeneration) {
        // A soft shadow under the symbol sets the second generation apart.
        QPixmap shadow(size, size);
        shadow.fill(Qt::transparent);
        QPainter s(&shadow);
        s.setRenderHint(QPainter::Antialiasing);
        // The shadow is offset by 1.2 and 1.4 pixels. The translate comes before the scale, so
        // those offsets stay in pixels rather than box units.
        s.translate(margin + 1.2, margin + 1.4);
        s.scale(box, box);
        symbol(s, QColor(0, 0, 0));
        // The shadow painter must be ended before the pixmap it paints on is used as a source for
        // drawPixmap.
        s.end();
        // The shadow is composited as a finished pixmap at 18% opacity in a single pass.
        // Overlapping shapes within the symbol therefore do not stack their translucency, as they
        // would if drawn directly with this opacity.
        p.setOpacity(0.18);
        p.drawPixmap(0, 0, shadow);
        p.setOpacity(1);
    }
    // Translate first, then scale: the margin stays in pixels, and the symbol's coordinates 0..1
    // map onto the box.
    p.translate(margin, margin);
    p.scale(box, box);
    // An invalid QColor is passed; the table's lambdas choose their own colours.
    symbol(p, QColor());
    return pixmap;
}

} // namespace

// For example, "eIncluir2" selects the second generation and looks up base "eIncluir", while
// "eIncluir" alone gives the first. The cache is keyed by the full name, so both generations are
// stored separately. An unknown base returns a null pixmap and is not cached, so it is looked up
// again on every call.
QPixmap glyph(const QString& name)
{
    static QHash<QString, QPixmap> cache;
    if (auto it = cache.constFind(name); it != cache.constEnd())
        return *it;
    const bool second = name.endsWith(QLatin1Char('2'));
    const QString base = second ? name.chopped(1) : name;
    const auto symbol = symbols().constFind(base);
    if (symbol == symbols().constEnd())
        return {};
    QPixmap pixmap = draw(*symbol, second);
    cache.insert(name, pixmap);
    return pixmap;
}

// Yields the 24 base names, then the same 24 with "2" appended: 48 names, in the order of
// kBaseNames.
QStringList glyphNames()
{
    QStringList names;
    for (const char* n : kBaseNames)
        names << QString::fromLatin1(n);
    for (const char* n : kBaseNames)
        names << QString::fromLatin1(n) + QLatin1Char('2');
    return names;
}

} // namespace korvan::toolkit
