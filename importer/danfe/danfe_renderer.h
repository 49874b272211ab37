#pragma once
// The DANFE of one NF-e in the portrait layout of the NF-e manual, drawn with QPainter (Qt Gui, no
// widgets: it runs under the offscreen platform with a QGuiApplication). The pages are laid out
// once, when the renderer is made; then any page can be painted on any device: a PDF file, a
// printer, the preview window.
//
//     const DanfeRenderer danfe(readDanfe(doc, status));
//     danfe.writePdf("nota.pdf");                          // throws std::runtime_error
//     danfe.paintPage(painter, 0, widget->rect());         // the preview
//
// Page 1: the receipt stub, the header (issuer, the DANFE box with entry/exit, number, series and
// page, the access key with its CODE-128C bar code, nature of the operation, protocol, state
// registrations), recipient, installments, tax totals, carrier and volumes, the item lines, ISSQN
// and the additional information. Further pages repeat the header and go on with the item lines;
// additional information that does not fit its box goes on after the last line. A text too long
// for its box is set smaller, then wrapped or cut with "…"; nothing spills out of its box.
// When the invoice is not authorised, its status line lies across every page as a watermark.
#include <QRectF>
#include <QString>

#include <memory>

#include "importer/danfe/danfe_data.h"

class QPainter;
class QPagedPaintDevice;

namespace korvan::danfe {

class DanfeRenderer {
public:
    // Lays the pages out (fonts must be available: a QGuiApplication exists).
    explicit DanfeRenderer(Danfe danfe);
    ~DanfeRenderer();
    DanfeRenderer(const DanfeRenderer&) = delete;
    DanfeRenderer& operator=(const DanfeRenderer&) = delete;

    const Danfe& danfe() const;
    int pageCount() const;

    // Paints page `index` (from 0) into `target` (the painter's coordinates), scaled to fit with
    // the page's proportions (A4 portrait) and centred. The page is not filled: the caller's
    // background shows (white paper).
    void paintPage(QPainter& painter, int index, const QRectF& target) const;

    // Pages `from` to `to` (counted from 1; 0 for the last) on a paged device (a QPdfWriter, a
    // QPrinter), A4 portrait. Throws std::runtime_error when the device cannot be painted on.
    void print(QPagedPaintDevice& device, int from = 1, int to = 0) const;
    // The whole DANFE as a PDF file. Throws std::runtime_error (Portuguese text) when the file
    // cannot be written.
    void writePdf(const QString& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// A4 portrait, in millimetres.
inline constexpr double kPageWidthMm = 210.0, kPageHeightMm = 297.0;

} // namespace korvan::danfe
