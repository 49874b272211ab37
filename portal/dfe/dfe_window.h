#pragma once
// TfrmDfe ("Notas da SEFAZ (DF-e)"): the company's certificate, one distribution on request, and
// the DFENOTAS rows with the recipient's events. A window of its own until the inbox of the day's
// invoices shows these rows itself; everything it does goes through the headless classes of this
// folder, and every message through the toolkit's dialog routine.
//
//   - "&Certificado...": the A1 file chosen (kept in the program INI for the company), opened with
//     its password (asked once per run) and checked against the company's CNPJ and dates;
//   - "Consultar &SEFAZ": one distribution; the rows and the status line (what arrived, when the
//     next query is allowed) shown again;
//   - on the selected row: "Ci&ência" (only a summary on hand), "C&onfirmação",
//     "&Desconhecimento", "Operação &não Realizada" (its justification asked); the row's menu
//     (right button) holds the same four;
//   - "&Importar": a row with its full XML handed to the import (the window's `importa` hook).
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

#include "portal/dfe/manifestacao.h"
#include "portal/dfe/registro.h"
#include "portal/dfe/sessao.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace korvan::company {
class Clock;
class Company;
}

namespace korvan::portal::dfe {

class TfrmDfe : public QWidget {
    Q_OBJECT
public:
    // `company` and `clock` must outlive the window; `iniPath` is the program INI.
    TfrmDfe(company::Company& company, QString iniPath, const company::Clock& clock, QWidget* parent = nullptr);
    ~TfrmDfe() override;

    // Seams: the certificate's file dialog, the justification box (nothing: cancelled) and the
    // import of a full invoice.
    std::function<QString()> escolheArquivo;
    std::function<std::optional<QString>()> pedeJustificativa;
    std::function<void(const std::filesystem::path&)> importa;

    // Reads the company and the settings; false (message shown) when the company cannot be asked
    // about (no CNPJ or state).
    bool FormCreate();

    void btnCertificadoClick();
    void btnConsultarClick();
    void manifesta(TipoManifestacao tipo);
    void btnImportarClick();

    // The rows shown and the one selected (-1 none); selects row `i`.
    QTableWidget* grade() const { return grade_; }
    void seleciona(int i);
    QString situacao() const;
    QPushButton* botao(const QString& nome) const;

    // The row's status text as the grid shows it ("Somente resumo", "Completa", "Cancelada", ...).
    static QString textoSituacao(const NotaDfe& n);

private:
    void atualiza();
    void atualizaBotoes();
    std::optional<NotaDfe> notaSelecionada() const;

    SessaoDfe sessao_;
    std::vector<NotaDfe> notas_;

    QLabel* lblCertificado_ = nullptr;
    QPlainTextEdit* situacao_ = nullptr;
    QTableWidget* grade_ = nullptr;
    QPushButton *btnCertificado_ = nullptr, *btnConsultar_ = nullptr, *btnCiencia_ = nullptr, *btnConfirmacao_ = nullptr,
                *btnDesconhecimento_ = nullptr, *btnNaoRealizada_ = nullptr, *btnImportar_ = nullptr;
};

} // namespace korvan::portal::dfe
