#pragma once
// TfrmDanfe ("DANFE"): the DANFE of the loaded NF-e on screen, one page at a time, with zoom and
// page navigation, printing through the system's printer dialog and saving as a PDF file. The
// drawing is the headless renderer's (importer/danfe); the window only shows it.
//
//     TfrmDanfe preview(std::make_shared<danfe::DanfeRenderer>(danfe), parent);
//     preview.exec();
//
// Keys: Page Up / Page Down (and Ctrl+Home / Ctrl+End) move between pages; Ctrl++ and Ctrl+-
// zoom; Ctrl+P prints; Esc closes. Every message goes through the toolkit's dialog routine.
#include <QDialog>
#include <QImage>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPrinter;
class QScrollArea;

namespace korvan::danfe {
class DanfeRenderer;
}

namespace korvan::toolkit {
class TeBitBtn2;
}

namespace korvan::window {

class DanfePage;

class TfrmDanfe : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDanfe(std::shared_ptr<const danfe::DanfeRenderer> renderer, QWidget* parent = nullptr);
    ~TfrmDanfe() override;

    const danfe::DanfeRenderer& renderer() const { return *renderer_; }

    // The page shown, from 0; moves keep it between the first and the last page.
    int pagina() const { return pagina_; }
    void mostraPagina(int index);
    void primeiraPagina() { mostraPagina(0); }
    void paginaAnterior() { mostraPagina(pagina_ - 1); }
    void proximaPagina() { mostraPagina(pagina_ + 1); }
    void ultimaPagina();

    // Zoom as a factor of the page's real size (1.0: 100%), kept between 25% and 400%.
    double zoom() const { return zoom_; }
    void defineZoom(double factor);
    void ajustaLargura();   // the page's width fills the view
    void ampliar();
    void reduzir();

    // "Im&primir": the system's printer dialog, then the pages it asks for.
    void imprime();
    // "&Salvar PDF": the file dialog, then the DANFE written there.
    void salvaPdf();

    // Seams: the printer dialog (false when cancelled) and the save dialog ("" when cancelled).
    std::function<bool(QPrinter& printer)> escolheImpressora;
    std::function<QString(const QString& suggested)> escolheArquivoPdf;

    toolkit::TeBitBtn2* btnPrimeira;
    toolkit::TeBitBtn2* btnAnterior;
    toolkit::TeBitBtn2* btnProxima;
    toolkit::TeBitBtn2* btnUltima;
    QLabel* lblPagina;            // "Folha 1 de 3"
    QComboBox* cbZoom;
    toolkit::TeBitBtn2* btnImprimir;
    toolkit::TeBitBtn2* btnSalvarPdf;
    toolkit::TeBitBtn2* btnFechar;
    QScrollArea* area;
    DanfePage* folha;             // the page drawn at the zoom

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void atualiza();

    std::shared_ptr<const danfe::DanfeRenderer> renderer_;
    int pagina_ = 0;
    double zoom_ = 1.0;
    bool ajustada_ = true;        // the zoom follows the view's width
};

// The page at the chosen zoom, drawn once into an image and shown from there while scrolling.
class DanfePage : public QWidget {
    Q_OBJECT
public:
    DanfePage(const danfe::DanfeRenderer& renderer, QWidget* parent = nullptr);
    void mostra(int index, double zoom);
    QSize sizeHint() const override;
    // The image last drawn (empty before the first paint).
    const QImage& imagem() const { return imagem_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const danfe::DanfeRenderer& renderer_;
    int index_ = 0;
    double zoom_ = 1.0;
    QImage imagem_;
};

} // namespace korvan::window
