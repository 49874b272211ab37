/*
 * Shows a DANFE page by page for viewing, printing and saving as PDF. DanfePage paints one page at
 * a given zoom and keeps the rendered image until its size, page or zoom changes. TfrmDanfe holds
 * the page index, the zoom and a fit-to-width flag. Every button, shortcut and zoom choice changes
 * that state and then calls atualiza, which refreshes the page label, the buttons and the zoom
 * list, then calls folha->mostra. While fit-to-width is on, each resize computes the zoom again.
 * Printing and saving ask through the escolheImpressora and escolheArquivoPdf callables, which the
 * constructor sets to Qt dialogs.
 */
#include "importer/window/danfe_preview.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "importer/danfe/danfe_renderer.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/guard.h"

namespace korvan::window {

namespace {

// Every zoom set by defineZoom or ajustaLargura is clamped to this range.
constexpr double kMinZoom = 0.25, kMaxZoom = 4.0;
// ampliar and reduzir step through these presets, so the list must stay in ascending order.
const double kZooms[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0};

toolkit::TeBitBtn2* button(const char* name, toolkit::TKindPersonalizado kind, const char* caption = nullptr)
{
    // The button is created without a parent; adding it to the window's layout makes the window
    // its parent.
    auto* b = new toolkit::TeBitBtn2;
    b->setObjectName(QString::fromLatin1(name));
    b->setKindPersonalizado(kind);
    if (caption) b->setCaption(QString::fromUtf8(caption));
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// 1.25 gives "125%", and 0.333 gives "33%".
QString percent(double zoom) { return QString::number(int(std::lround(zoom * 100))) + QLatin1Char('%'); }

} // namespace

// ---- the page -----------------------------------------------------------------------------------

DanfePage::DanfePage(const danfe::DanfeRenderer& renderer, QWidget* parent) : QWidget(parent), renderer_(renderer)
{
    setObjectName(QStringLiteral("folha"));
    // paintEvent covers the whole widget with the image, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DanfePage::mostra(int index, double zoom)
{
    index_ = index;
    zoom_ = zoom;
    // Clearing the image makes the next paint render again, even when the new page has the same
    // size as the old one.
    imagem_ = QImage();
    // The scroll area keeps the widget at its own size, so the widget is resized here to the new
    // paper size.
    resize(sizeHint());
    updateGeometry();
    update();
}

QSize DanfePage::sizeHint() const
{
    // The paper's real size on this screen, times the zoom.
    const double dotsPerMm = logicalDpiX() / 25.4 * zoom_;
    return QSize(int(std::lround(danfe::kPageWidthMm * dotsPerMm)), int(std::lround(danfe::kPageHeightMm * dotsPerMm)));
}

void DanfePage::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    // The image is sized in device pixels: a widget of 800×1100 at ratio 2 gets a 1600×2200 image,
    // drawn over 800×1100 logical pixels.
    const QSize size = this->size() * ratio;
    // Only a size change, or an image cleared by mostra, renders again. Repaints while scrolling
    // reuse the cached image.
    if (imagem_.size() != size) {
        imagem_ = QImage(size, QImage::Format_RGB32);
        imagem_.setDevicePixelRatio(ratio);
        imagem_.fill(Qt::white);
        QPainter p(&imagem_);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        renderer_.paintPage(p, index_, QRectF(QPointF(0, 0), QSizeF(this->size())));
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), imagem_);
}

// ---- the window ---------------------------------------------------------------------------------

TfrmDanfe::TfrmDanfe(std::shared_ptr<const danfe::DanfeRenderer> renderer, QWidget* parent)
    : QDialog(parent), renderer_(std::move(renderer))
{
    setObjectName(QStringLiteral("frmDanfe"));
    const danfe::Danfe& d = renderer_->danfe();
    setWindowTitle(QStringLiteral("DANFE - NF-e %1 série %2").arg(QString::fromStdString(d.number), QString::fromStdString(d.series)));

    // The printer dialog offers only pages 1 to pageCount and reports whether the user accepted.
    escolheImpressora = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        dialog.setWindowTitle(QStringLiteral("Imprimir DANFE"));
        dialog.setMinMax(1, renderer_->pageCount());
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        return dialog.exec() == QDialog::Accepted;
    };
    // Returns an empty name when the user cancels, which salvaPdf treats as nothing to do.
    escolheArquivoPdf = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Salvar DANFE em PDF"), suggested,
                                            QStringLiteral("Arquivos PDF (*.pdf)"));
    };

    btnPrimeira = button("btnPrimeira", toolkit::ePrimeiro);
    btnAnterior = button("btnAnterior", toolkit::eAnterior);
    btnProxima = button("btnProxima", toolkit::eProximo);
    btnUltima = button("btnUltima", toolkit::eUltimo);
    btnPrimeira->setHint(QStringLiteral("Primeira folha (Ctrl+Home)"));
    btnAnterior->setHint(QStringLiteral("Folha anterior (Page Up)"));
    btnProxima->setHint(QStringLiteral("Próxima folha (Page Down)"));
    btnUltima->setHint(QStringLiteral("Última folha (Ctrl+End)"));
    lblPagina = new QLabel;
    lblPagina->setObjectName(QStringLiteral("lblPagina"));
    lblPagina->setMinimumWidth(90);
    lblPagina->setAlignment(Qt::AlignCenter);
    cbZoom = new QComboBox;
    cbZoom->setObjectName(QStringLiteral("cbZoom"));
    // Item 0 carries 0.0 as its data: the activated handler reads a value of 0 or less as
    // fit-to-width.
    cbZoom->addItem(QStringLiteral("Largura da folha"), 0.0);
    for (double z : kZooms) cbZoom->addItem(percent(z), z);
    cbZoom->setToolTip(QStringLiteral("Zoom (Ctrl++ amplia, Ctrl+- reduz)"));
    btnImprimir = button("btnImprimir", toolkit::eImprimir);
    btnImprimir->setHint(QStringLiteral("Imprimir o DANFE (Ctrl+P)"));
    btnSalvarPdf = button("btnSalvarPdf", toolkit::eGravar, "&Salvar PDF");
    btnSalvarPdf->setHint(QStringLiteral("Salvar o DANFE num arquivo PDF"));
    btnFechar = button("btnFechar", toolkit::eFechar);

    toolkit::guardedConnect(btnPrimeira, &QPushButton::clicked, this, [this] { primeiraPagina(); });
    toolkit::guardedConnect(btnAnterior, &QPushButton::clicked, this, [this] { paginaAnterior(); });
    toolkit::guardedConnect(btnProxima, &QPushButton::clicked, this, [this] { proximaPagina(); });
    toolkit::guardedConnect(btnUltima, &QPushButton::clicked, this, [this] { ultimaPagina(); });
    // activated is emitted only on a user's choice, so the setCurrentIndex call in atualiza does
    // not trigger this handler again.
    toolkit::guardedConnect(cbZoom, &QComboBox::activated, this, [this](int i) {
        const double z = cbZoom->itemData(i).toDouble();
        if (z <= 0) ajustaLargura();
        else defineZoom(z);
    });
    toolkit::guardedConnect(btnImprimir, &QPushButton::clicked, this, [this] { imprime(); });
    toolkit::guardedConnect(btnSalvarPdf, &QPushButton::clicked, this, [this] { salvaPdf(); });
    toolkit::guardedConnect(btnFechar, &QPushButton::clicked, this, &QDialog::reject);
    // The keys act wherever the focus is (before the zoom list or the scroll area take them).
    auto key = [this](const QKeySequence& sequence, void (TfrmDanfe::*action)()) {
        // The shortcut belongs to the dialog, so it fires wherever the focus is inside the window.
        auto* shortcut = new QShortcut(sequence, this);
        toolkit::guardedConnect(shortcut, &QShortcut::activated, this, action);
    };
    key(QKeySequence(Qt::Key_PageDown), &TfrmDanfe::proximaPagina);
    key(QKeySequence(Qt::Key_PageUp), &TfrmDanfe::paginaAnterior);
    key(QKeySequence(Qt::CTRL | Qt::Key_Home), &TfrmDanfe::primeiraPagina);
    key(QKeySequence(Qt::CTRL | Qt::Key_End), &TfrmDanfe::ultimaPagina);
    key(QKeySequence(Qt::CTRL | Qt::Key_Plus), &TfrmDanfe::ampliar);
    // Ctrl+= also enlarges, as on many keyboards "+" needs Shift.
    key(QKeySequence(Qt::CTRL | Qt::Key_Equal), &TfrmDanfe::ampliar);
    key(QKeySequence(Qt::CTRL | Qt::Key_Minus), &TfrmDanfe::reduzir);
    key(QKeySequence(Qt::CTRL | Qt::Key_P), &TfrmDanfe::imprime);

    folha = new DanfePage(*renderer_);
    area = new QScrollArea;
    area->setObjectName(QStringLiteral("area"));
    area->setBackgroundRole(QPalette::Dark);
    area->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The scroll area takes ownership of the page widget.
    area->setWidget(folha);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(6, 6, 6, 2);
    bar->addWidget(btnPrimeira);
    bar->addWidget(btnAnterior);
    bar->addWidget(lblPagina);
    bar->addWidget(btnProxima);
    bar->addWidget(btnUltima);
    bar->addSpacing(12);
    bar->addWidget(cbZoom);
    bar->addStretch();
    bar->addWidget(btnImprimir);
    bar->addWidget(btnSalvarPdf);
    bar->addWidget(btnFechar);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(bar);
    layout->addWidget(area, 1);

    resize(900, 760);
    // The fit is computed before the window is laid out, but ajustada_ stays set, so the resize on
    // showing fits the page again at the real width.
    ajustaLargura();
}

TfrmDanfe::~TfrmDanfe() = default;

void TfrmDanfe::mostraPagina(int index)
{
    // The index is clamped to the pages that exist. With zero pages it becomes 0. Every page
    // change scrolls back to the top.
    pagina_ = std::clamp(index, 0, std::max(0, renderer_->pageCount() - 1));
    atualiza();
    area->verticalScrollBar()->setValue(0);
}

void TfrmDanfe::ultimaPagina() { mostraPagina(renderer_->pageCount() - 1); }

void TfrmDanfe::defineZoom(double factor)
{
    // An explicit zoom leaves fit-to-width, so later resizes keep this zoom.
    ajustada_ = false;
    zoom_ = std::clamp(factor, kMinZoom, kMaxZoom);
    atualiza();
}

void TfrmDanfe::ajustaLargura()
{
    ajustada_ = true;
    // The view's width less a vertical scroll bar's, shown or not: a long page always has one.
    const int available = area->width() - 2 * area->frameWidth() - area->verticalScrollBar()->sizeHint().width() - 2;
    const double pageWidth = danfe::kPageWidthMm / 25.4 * folha->logicalDpiX();
    // A width of 50 or less, as in a window not yet laid out, falls back to zoom 1.0.
    zoom_ = std::clamp(available > 50 ? available / pageWidth : 1.0, kMinZoom, kMaxZoom);
    atualiza();
}

void TfrmDanfe::ampliar()
{
    // Takes the first preset above the current zoom: 1.1 goes to 1.25. The 1e-6 margin keeps 1.0
    // from stepping to 1.0 itself. Beyond 3.0 the zoom grows by 1.25 up to the 4.0 clamp.
    for (double z : kZooms)
        if (z > zoom_ + 1e-6) return defineZoom(z);
    defineZoom(zoom_ * 1.25);
}

void TfrmDanfe::reduzir()
{
    // Mirrors ampliar: 1.1 goes to 1.0. Below 0.5 the zoom is divided by 1.25 (0.5 gives 0.4) down
    // to the 0.25 clamp.
    for (auto it = std::rbegin(kZooms); it != std::rend(kZooms); ++it)
        if (*it < zoom_ - 1e-6) return defineZoom(*it);
    defineZoom(zoom_ / 1.25);
}

void TfrmDanfe::atualiza()
{
    const int count = renderer_->pageCount();
    // The index is zero-based and shown counting from 1, so with no pages the label reads "Folha 1
    // de 0".
    lblPagina->setText(QStringLiteral("Folha %1 de %2").arg(pagina_ + 1).arg(count));
    btnPrimeira->setEnabled(pagina_ > 0);
    btnAnterior->setEnabled(pagina_ > 0);
    btnProxima->setEnabled(pagina_ + 1 < count);
    btnUltima->setEnabled(pagina_ + 1 < count);
    // Looks for the preset equal to the zoom, skipping item 0.
    int shown = 0;
    for (int i = 1; i < cbZoom->count(); ++i)
        if (std::abs(cbZoom->itemData(i).toDouble() - zoom_) < 1e-6) shown = i;
    // A zoom that is not a preset and not fit-to-width, such as 3.75, is shown as "375%" on item
    // 0. The item's data stays 0.0, so choosing that item fits the width again.
    if (!ajustada_ && shown == 0) {
        cbZoom->setItemText(0, percent(zoom_));
    } else {
        cbZoom->setItemText(0, QStringLiteral("Largura da folha"));
        // In fit-to-width mode, item 0 is selected even when the fitted zoom equals a preset.
        if (ajustada_) shown = 0;
    }
    cbZoom->setCurrentIndex(shown);
    folha->mostra(pagina_, zoom_);
}

void TfrmDanfe::imprime()
{
    // A full-page printer places the drawing at the edge of the paper instead of inside the
    // printer's margins.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(windowTitle());
    printer.setFullPage(true);
    printer.setFromTo(1, renderer_->pageCount());
    // Without a chooser, or when the user cancels, nothing is printed.
    if (!escolheImpressora || !escolheImpressora(printer)) return;
    int from = 1, to = renderer_->pageCount();
    if (printer.printRange() == QPrinter::PageRange) {
        // A page range with no start begins at 1, and one with no end runs to the last page. A
        // range of 2 to 3 prints those two pages.
        from = std::max(1, printer.fromPage());
        to = printer.toPage() > 0 ? printer.toPage() : to;
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        // Prints only the page on screen, converted to the printer's one-based numbering.
        from = to = pagina_ + 1;
    }
    try {
        renderer_->print(printer, from, to);
    } catch (const std::exception& e) {
        toolkit::messageDialogPt(QStringLiteral("Não foi possível imprimir o DANFE.\r") + QString::fromUtf8(e.what()),
                                 toolkit::DialogType::Error);
    }
}

void TfrmDanfe::salvaPdf()
{
    // The suggested name is "NFe" followed by the access key.
    const QString suggested = QStringLiteral("NFe%1.pdf").arg(QString::fromStdString(renderer_->danfe().key));
    const QString file = escolheArquivoPdf ? escolheArquivoPdf(suggested) : QString();
    if (file.isEmpty()) return;
    try {
        renderer_->writePdf(file);
    } catch (const std::exception& e) {
        toolkit::messageDialogPt(QStringLiteral("Não foi possível salvar o DANFE.\r") + QString::fromUtf8(e.what()),
                                 toolkit::DialogType::Error);
    }
}

void TfrmDanfe::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // While fit-to-width is on, every resize computes the zoom again.
    if (ajustada_) ajustaLargura();
}

} // namespace korvan::window
