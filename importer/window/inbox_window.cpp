/*
 * Builds the "Notas a importar" dialog: a grid of the invoices the inbox scanner finds in the
 * standard and user folders, in files dropped on the import window, and in the company's DF-e
 * record read through the SessaoDfe session. atualiza is the single refresh path. It turns the
 * DF-e record into InboxDfe rows, scans, sorts newest first, hands rows_ to the grid through an
 * InboxRows source, restores the focus, rewrites both labels and rebuilds the watch. The watcher's
 * timer, the session's atualizada callback, folder edits and the Atualizar button all end in
 * atualiza. abre stores the chosen file in escolhido_ and accepts the dialog.
 */
#include "importer/window/inbox_window.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "company/clock.h"
#include "company/company.h"
#include "company/ini_file.h"
#include "importer/company_access.h"
#include "importer/window/work_table_rows.h"
#include "portal/dfe/configuracao.h"
#include "portal/dfe/sessao.h"
#include "toolkit/input_query.h"
#include "toolkit/guard.h"
#include "toolkit/buttons.h"
#include "toolkit/data_grid.h"
#include "toolkit/dialogs.h"
#include "toolkit/grid_export.h"

namespace korvan::window {

namespace fs = std::filesystem;
using importer::InboxRow;
using toolkit::DialogType;
using toolkit::messageDialogPt;

namespace {

// The grid's columns: field, caption, width.
struct Coluna {
    const char* campo;
    const char* titulo;
    int largura;
};
// Column order here is the grid's column order. It must stay aligned with the enum below, whose
// values index this table; InboxRows::text, valueType and valueFormat look columns up by those
// values.
const Coluna kColunas[] = {
    {"EMISSAO", "Emissão", 82},      {"FORNECEDOR", "Fornecedor", 220}, {"CADASTRADO", "Cadastrado", 70},
    {"NUMERO", "Número", 60},        {"SERIE", "Série", 40},            {"TOTAL", "Valor", 90},
    {"LAYOUT", "Layout", 46},        {"SITUACAO", "Situação", 260},     {"LANCADA", "Já lançada", 80},
    {"ASSOCIADOS", "Associados", 80}, {"MANIFESTACAO", "Manifestação", 170}, {"CHAVE", "Chave de acesso", 300},
    {"ARQUIVO", "Arquivo", 260},
};
// One value per entry of kColunas, in the same order: cEmissao is 0 and cArquivo is 12.
enum {
    cEmissao, cFornecedor, cCadastrado, cNumero, cSerie, cTotal, cLayout, cSituacao, cLancada, cAssociados, cManifestacao,
    cChave, cArquivo
};

// The rows of the scan, any row at once.
class InboxRows : public toolkit::RowSource {
public:
    // Holds a reference to the window's rows_, not a copy, so the vector must outlive this source.
    // atualiza builds a new source after each scan. Column names are the kColunas field names.
    explicit InboxRows(const std::vector<InboxRow>& rows) : rows_(rows)
    {
        for (const Coluna& c : kColunas) names_.emplace_back(c.campo);
    }
    int columnCount() const override { return int(names_.size()); }
    const std::string& columnName(int column) const override { return names_.at(size_t(column)); }
    bool numericColumn(int column) const override { return column == cNumero || column == cTotal; }
    // Emissão is typed as a date, Número and Valor as numbers, and every other column as text.
    // valueFormat gives Valor the currency spreadsheet format and Emissão dd/mm/yyyy.
    toolkit::ValueType valueType(int column) const override
    {
        return column == cEmissao ? toolkit::ValueType::Date
                                  : numericColumn(column) ? toolkit::ValueType::Number : toolkit::ValueType::Text;
    }
    std::string valueFormat(int column) const override
    {
        return column == cTotal ? spreadsheetFormat(ColumnFormat::Currency) : column == cEmissao ? "dd/mm/yyyy" : "";
    }
    bool formattedColumn(int column) const override { return column == cTotal; }
    void rewind() override { next_ = 0; }
    // Sequential read after rewind. Each call returns the next row and remembers its index in
    // current_, so a following readValues gives the raw values of that same row. Past the end it
    // returns false and leaves out untouched.
    bool readRow(const std::vector<int>& columns, std::vector<std::string>& out) override
    {
        if (next_ >= rows_.size()) return false;
        current_ = int(next_);
        readAt(int(next_++), columns, out);
        return true;
    }
    void readValues(const std::vector<int>& columns, std::vector<std::string>& out) override
    {
        readValuesAt(current_, columns, out);
    }
    int rowsKnown() const override { return int(rows_.size()); }
    void readAt(int row, const std::vector<int>& columns, std::vector<std::string>& out) override
    {
        out.clear();
        for (int c : columns) out.push_back(text(rows_.at(size_t(row)), c));
    }
    // Raw values: Valor becomes a plain two-decimal number, so 1234.5 gives "1234.50", and it
    // stays empty on an unreadable row. Every other column falls back to the displayed text.
    void readValuesAt(int row, const std::vector<int>& columns, std::vector<std::string>& out) override
    {
        out.clear();
        for (int c : columns) {
            const InboxRow& r = rows_.at(size_t(row));
            if (c == cTotal) {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%.2f", r.total);
                out.push_back(r.legivel() ? buf : "");
            } else {
                out.push_back(text(r, c));
            }
        }
    }

    // Displayed text of one cell. An unreadable row fills only Situação (with the read error) and
    // Arquivo (the bare file name); its other cells are empty. Já lançada shows Sim with the
    // invoice code in parentheses. A column outside the enum gives empty text.
    static std::string text(const InboxRow& r, int column)
    {
        if (!r.legivel()) {
            if (column == cSituacao) return "Arquivo ilegível: " + r.error;
            if (column == cArquivo) return r.file.filename().string();
            return {};
        }
        switch (column) {
        case cEmissao: return r.emissao;
        case cFornecedor: return r.fornecedor;
        case cCadastrado: return r.cadastrado ? "Sim" : "Não";
        case cNumero: return r.numero;
        case cSerie: return r.serie;
        case cTotal: return formatNumber(r.total, ColumnFormat::Currency).toStdString();
        case cLayout: return r.layout;
        case cSituacao: return r.situacao;
        case cLancada: return r.lancada ? "Sim (" + r.codigoNf + ")" : "Não";
        case cAssociados: return r.associacaoTexto();
        case cManifestacao: return r.manifestacao;
        case cChave: return r.key;
        case cArquivo: return r.file.filename().string();
        default: return {};
        }
    }

private:
    const std::vector<InboxRow>& rows_;
    std::vector<std::string> names_;
    size_t next_ = 0;
    int current_ = 0;
};

// The kind is applied only when one other than eCustom is given, and a null texto leaves the
// caption alone. The button has no parent until a layout takes it.
toolkit::TeBitBtn2* botao(const char* nome, const char* texto, toolkit::TKindPersonalizado tipo = toolkit::eCustom)
{
    auto* b = new toolkit::TeBitBtn2;
    b->setObjectName(QString::fromLatin1(nome));
    if (tipo != toolkit::eCustom) b->setKindPersonalizado(tipo);
    if (texto) b->setCaption(toolkit::displayLineBreaks(QString::fromUtf8(texto)));
    return b;
}

// Path to QString through the path's own string. It is used for INI values, dialog arguments,
// labels and watcher paths alike.
QString nativo(const fs::path& p) { return QString::fromStdString(p.string()); }

// The same invoice in the rows read again: by its key (a summary whose XML arrived is the file's
// row now), else by its file.
bool mesmaNota(const InboxRow& a, const InboxRow& b)
{
    // If either row has a key, only the keys decide. A summary row with key K and no file matches
    // the later file row with key K, while a keyed row never matches a keyless one. Two keyless
    // rows match only by equal path.
    if (!a.key.empty() || !b.key.empty()) return a.key == b.key;
    return a.file == b.file;
}

// The DF-e record's rows as the scanner takes them.
std::vector<importer::InboxDfe> linhasDfe(const std::vector<portal::dfe::NotaDfe>& notas)
{
    using portal::dfe::TipoManifestacao;
    // One InboxDfe per NotaDfe, in the record's order.
    std::vector<importer::InboxDfe> out;
    out.reserve(notas.size());
    for (const portal::dfe::NotaDfe& n : notas) {
        importer::InboxDfe d;
        d.key = n.chave;
        d.resumo = n.situacao == "R";
        // Situation "R" marks a summary. The emission keeps only its first ten characters, so a
        // timestamp beginning year-month-day keeps just that date part.
        d.emissaoIso = n.emissao.substr(0, 10);
        d.fornecedor = n.emitente.toStdString();
        d.cnpj = n.cnpjEmitente;
        // With no end pointer, text that does not parse as a number gives 0.
        d.total = std::strtod(n.valor.c_str(), nullptr);
        d.cancelada = n.cancelada;
        d.denegada = n.sitNFe == "2";
        if (!n.manifestacao.empty()) {
            // Four codes are shown by the name nomeManifestacao gives their TipoManifestacao; any
            // other code keeps its own text. atoi returns 0 for non-numeric text, which also falls
            // to the raw text. The event status follows in parentheses, so name N with status S
            // reads "N (S)".
            const int tipo = std::atoi(n.manifestacao.c_str());
            const QString nome = tipo == 210200 || tipo == 210210 || tipo == 210220 || tipo == 210240
                                     ? portal::dfe::nomeManifestacao(TipoManifestacao(tipo))
                                     : QString::fromStdString(n.manifestacao);
            d.manifestacao = (nome + QStringLiteral(" (%1)").arg(QString::fromStdString(n.manifStat))).toStdString();
        }
        out.push_back(std::move(d));
    }
    return out;
}

// A summary's own colour, apart from the files' statuses.
const QColor kCorResumo(0xd8, 0xe6, 0xf6);

} // namespace

// Order matters. access_ is built and configured before the scanner that is built on it, the
// session is opened before its callbacks are set, and the grid, labels, buttons and watcher all
// exist before the final atualiza, which uses each of them.
TfrmNotasImportar::TfrmNotasImportar(company::Company& company, const QString& programIniPath, std::vector<fs::path> padrao,
                                     std::vector<fs::path> arquivos, QWidget* parent, const company::Clock* clock)
    : QDialog(parent), company_(company), iniPath_(programIniPath), padrao_(std::move(padrao)), arquivos_(std::move(arquivos))
{
    setObjectName(QStringLiteral("frmNotasImportar"));
    setWindowTitle(QStringLiteral("Notas a importar"));
    setFont(QFont(QStringLiteral("Tahoma")));
    resize(1100, 460);

    access_ = std::make_unique<importer::CompanyAccess>(company_);
    // A system INI that cannot be read never stops the window from opening. Both settings are
    // handed over as raw strings.
    try {
        const company::IniFile ini(company_.systemIniPath());
        access_->readNfeSettings(ini.readString(QStringLiteral("NFE"), QStringLiteral("TamanhoMaximoXML")).toStdString(),
                                 ini.readString(QStringLiteral("NFE"), QStringLiteral("CertificadosConfiaveis")).toStdString());
    } catch (const std::exception&) {   // the defaults stand
    }
    scanner_ = std::make_unique<importer::InboxScanner>(*access_);
    sefaz_ = std::make_unique<portal::dfe::SessaoDfe>(company_, iniPath_, clock ? *clock : company::systemClock(), this);
    // abre's result is kept as the reason the session is unavailable. situacaoSefaz, consultaSefaz
    // and escolheCertificado show it whenever aberta() is false.
    sefazIndisponivel_ = sefaz_->abre();
    // Called by the session when it needs a justification. Cancelling the input dialog yields
    // nullopt; the length stated in the prompt is not checked here.
    sefaz_->pedeJustificativa = []() -> std::optional<QString> {
        QString texto;
        if (!toolkit::inputQuery(QStringLiteral("Operação não Realizada"),
                                 QStringLiteral("Justificativa (de 15 a 255 caracteres):"), texto))
            return std::nullopt;
        return texto;
    };
    // Whenever the session calls atualizada, the whole list is rebuilt.
    sefaz_->atualizada = [this] { atualiza(); };

    // Seams with dialog defaults. Replacing them lets the add-folder and export paths run without
    // a file dialog; an empty result means cancelled.
    escolhePasta = [this](const QString& inicial) {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("Pasta de notas a importar"), inicial);
    };
    escolheExportacao = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Exportar"), QStringLiteral("NotasAImportar.xlsx"),
                                            QStringLiteral("Planilha (*.xlsx);;HTML (*.html);;XML (*.xml);;Texto (*.txt)"));
    };

    grade = new toolkit::DataGrid;
    grade->setObjectName(QStringLiteral("grdNotas"));
    for (const Coluna& c : kColunas) grade->addColumn(QString::fromUtf8(c.titulo), c.campo, c.largura);
    // Each row in the colour of its status, as the import window shows it.
    grade->setRowTint([this](int row) -> QColor {
        // An index outside rows_ gets an invalid colour. Precedence: unreadable or red status
        // first, then already launched (grey), then summary-only, then amber, else green. So a
        // launched invoice with an amber status shows grey.
        if (row < 0 || size_t(row) >= rows_.size()) return {};
        const InboxRow& r = rows_[size_t(row)];
        if (!r.legivel() || r.cor == importer::AuthorizationStatus::Color::Red) return QColor(0xf6, 0xd0, 0xd0);
        if (r.lancada) return QColor(0xdc, 0xdc, 0xdc);
        if (r.somenteResumo) return kCorResumo;
        if (r.cor == importer::AuthorizationStatus::Color::Amber) return QColor(0xfb, 0xe8, 0xc0);
        return QColor(0xd6, 0xf0, 0xd6);
    });
    toolkit::guardedConnect(grade, &toolkit::DataGrid::rowActivated, this, [this] { abre(); });
    // The row's menu: the company's events on that invoice.
    grade->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    toolkit::guardedConnect(grade->view(), &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // A click outside any row does nothing. The clicked row is focused first so that
        // menuLinha, through linhaAtual, builds the menu for that row. The menu is destroyed when
        // the lambda returns after exec.
        const int linha = grade->view()->indexAt(p).row();
        if (linha < 0) return;
        grade->setFocusedRow(linha);
        if (auto menu = menuLinha()) menu->exec(grade->view()->viewport()->mapToGlobal(p));
    });

    lblPastas = new QLabel;
    lblPastas->setObjectName(QStringLiteral("lblPastas"));
    lblPastas->setWordWrap(true);
    lblPastas->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The kind is applied inside botao before the caption is set here, so this caption is the last
    // one applied.
    btnAbrir = botao("btnAbrir", "&Abrir", toolkit::eConfirmar);
    btnAbrir->setCaption(QStringLiteral("&Abrir"));
    btnAdicionar = botao("btnAdicionar", "Adicionar\r\n&Pasta");
    btnRemover = botao("btnRemover", "&Remover\r\nPasta");
    btnAtualizar = botao("btnAtualizar", "A&tualizar", toolkit::eAtualizar);
    btnAtualizar->setCaption(QStringLiteral("A&tualizar"));
    btnExportar = botao("btnExportar", "E&xportar");
    btnConsultar = botao("btnConsultar", "Consultar\r\n&SEFAZ");
    btnCertificado = botao("btnCertificado", "&Certificado");
    btnFechar = botao("btnFechar", "&Fechar", toolkit::eFechar);
    btnFechar->setCaption(QStringLiteral("&Fechar"));
    toolkit::guardedConnect(btnAbrir, &QPushButton::clicked, this, [this] { abre(); });
    toolkit::guardedConnect(btnAtualizar, &QPushButton::clicked, this, [this] { atualiza(); });
    toolkit::guardedConnect(btnExportar, &QPushButton::clicked, this, [this] { exporta(); });
    toolkit::guardedConnect(btnConsultar, &QPushButton::clicked, this, [this] { consultaSefaz(); });
    toolkit::guardedConnect(btnCertificado, &QPushButton::clicked, this, [this] { escolheCertificado(); });
    toolkit::guardedConnect(btnFechar, &QPushButton::clicked, this, [this] { reject(); });
    toolkit::guardedConnect(btnAdicionar, &QPushButton::clicked, this, [this] {
        const auto user = pastasDoUsuario();
        // The folder dialog starts at the last user folder, or with no start when there are none.
        // A cancelled dialog adds nothing.
        const QString pasta = escolhePasta(user.empty() ? QString() : nativo(user.back()));
        if (!pasta.isEmpty()) adicionaPasta(fs::path(pasta.toStdString()));
    });
    toolkit::guardedConnect(btnRemover, &QPushButton::clicked, this, [this] {
        // The folder of the focused row's file, when it is one of the user's.
        const InboxRow* r = linhaAtual();
        const auto user = pastasDoUsuario();
        // Comparison is exact path equality. A file in a subfolder of a user folder, or in a
        // standard folder, is refused.
        if (!r || std::find(user.begin(), user.end(), r->file.parent_path()) == user.end()) {
            messageDialogPt(QStringLiteral("A pasta deste arquivo não foi adicionada pelo usuário."), DialogType::Warning);
            return;
        }
        removePasta(r->file.parent_path());
    });

    auto* botoes = new QHBoxLayout;
    for (auto* b : {btnAbrir, btnAtualizar, btnAdicionar, btnRemover, btnExportar}) botoes->addWidget(b);
    botoes->addStretch();
    botoes->addWidget(btnConsultar);
    botoes->addWidget(btnCertificado);
    botoes->addSpacing(12);
    botoes->addWidget(btnFechar);
    lblSefaz = new QLabel;
    lblSefaz->setObjectName(QStringLiteral("lblSefaz"));
    lblSefaz->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grade, 1);
    layout->addWidget(lblPastas);
    layout->addWidget(lblSefaz);
    layout->addLayout(botoes);

    // A folder that changes is read again once it is quiet for a moment.
    espera_.setSingleShot(true);
    // Each change restarts the 400 ms single shot. A burst of changes, such as a file written in
    // pieces, costs one rescan 400 ms after the last of them.
    espera_.setInterval(400);
    toolkit::guardedConnect(&espera_, &QTimer::timeout, this, [this] { atualiza(); });
    toolkit::guardedConnect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { espera_.start(); });
    toolkit::guardedConnect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { espera_.start(); });

    atualiza();
}

TfrmNotasImportar::~TfrmNotasImportar() = default;

// Reads Pasta1, Pasta2, ... in order and stops at the first missing key. A blank value is skipped
// without ending the list, so the keys gravaPastas empties are ignored. Values are trimmed.
std::vector<fs::path> TfrmNotasImportar::pastasDoUsuario() const
{
    std::vector<fs::path> out;
    const company::IniFile ini(iniPath_);
    for (int n = 1;; ++n) {
        const QString chave = QStringLiteral("Pasta%1").arg(n);
        if (!ini.valueExists(QString::fromLatin1(importer::kInboxSection), chave)) break;
        const QString v = ini.readString(QString::fromLatin1(importer::kInboxSection), chave).trimmed();
        if (!v.isEmpty()) out.emplace_back(v.toStdString());
    }
    return out;
}

std::vector<fs::path> TfrmNotasImportar::pastas() const { return importer::inboxFolders(padrao_, pastasDoUsuario()); }

void TfrmNotasImportar::gravaPastas(const std::vector<fs::path>& pastas)
{
    try {
        company::IniFile ini(iniPath_);
        const QString secao = QString::fromLatin1(importer::kInboxSection);
        size_t n = 0;
        // Rewrites Pasta1..PastaN from the list, then empties each existing key from PastaN+1
        // upward until one is missing. Shrinking from three folders to two writes Pasta1 and
        // Pasta2, empties Pasta3 and stops at the missing Pasta4. Failures are shown, not thrown,
        // and callers still rescan.
        for (; n < pastas.size(); ++n) ini.writeString(secao, QStringLiteral("Pasta%1").arg(n + 1), nativo(pastas[n]));
        // Keys past the list are emptied, so the list ends where it should.
        for (size_t k = n + 1; ini.valueExists(secao, QStringLiteral("Pasta%1").arg(k)); ++k)
            ini.writeString(secao, QStringLiteral("Pasta%1").arg(k), QString());
    } catch (const std::exception& e) {
        messageDialogPt(QString::fromUtf8(e.what()), DialogType::Error);
    }
}

void TfrmNotasImportar::adicionaPasta(const fs::path& pasta)
{
    auto user = pastasDoUsuario();
    // A folder already listed is not added twice, though the list is still written and rescanned.
    if (std::find(user.begin(), user.end(), pasta) == user.end()) user.push_back(pasta);
    gravaPastas(user);
    atualiza();
}

void TfrmNotasImportar::removePasta(const fs::path& pasta)
{
    auto user = pastasDoUsuario();
    // Removes every equal entry. A folder not in the list leaves it as it was.
    user.erase(std::remove(user.begin(), user.end(), pasta), user.end());
    gravaPastas(user);
    atualiza();
}

void TfrmNotasImportar::observa()
{
    // The watch is cleared and rebuilt on every rescan, so added, removed and newly created
    // folders are picked up. Folders are added only when they exist as directories; dropped files
    // and the DF-e table are added whatever their state.
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
    if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
    QStringList caminhos;
    for (const fs::path& p : pastas()) {
        std::error_code ec;
        if (fs::is_directory(p, ec)) caminhos << nativo(p);
    }
    for (const fs::path& p : arquivos_) caminhos << nativo(p);
    // The DF-e record: a query run elsewhere (another window, an unattended --dfe) shows here too.
    if (const fs::path notas = sefaz_->tabelaNotas(); !notas.empty()) caminhos << nativo(notas);
    if (!caminhos.isEmpty()) watcher_.addPaths(caminhos);
}

void TfrmNotasImportar::atualiza()
{
    // A copy, not the pointer: rows_ is replaced by the scan, so the focused invoice is kept by
    // value and found again with mesmaNota.
    const std::optional<InboxRow> antes = linhaAtual() ? std::optional<InboxRow>(*linhaAtual()) : std::nullopt;
    try {
        std::vector<importer::InboxDfe> dfe;
        try {
            dfe = linhasDfe(sefaz_->notas());
        } catch (const std::exception& e) {   // the files are listed all the same
            sefazIndisponivel_ = QString::fromUtf8(e.what());
        }
        // If the scan throws, the error is shown and rows_ keeps the previous list. The sort, grid
        // and labels below still run, and leituras_ counts the attempt.
        rows_ = scanner_->scan(pastas(), arquivos_, dfe);
    } catch (const std::exception& e) {
        messageDialogPt(QString::fromUtf8(e.what()), DialogType::Error);
    }
    ++leituras_;
    // Newest first.
    std::stable_sort(rows_.begin(), rows_.end(), [](const InboxRow& a, const InboxRow& b) { return a.emissaoIso > b.emissaoIso; });
    grade->setSource(std::make_unique<InboxRows>(rows_));
    // Focus goes to the last row equal to the previous focus, else to row 0. The min keeps it
    // inside the grid's row count.
    int foco = 0;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (antes && mesmaNota(rows_[i], *antes)) foco = int(i);
    if (grade->rowCount() > 0) grade->setFocusedRow(std::min(foco, grade->rowCount() - 1));

    QStringList lista;
    for (const fs::path& p : pastas()) {
        std::error_code ec;
        // A listed folder that is not a directory is marked "(não existe)". The label gives the
        // total rows and how many are pronta().
        lista << nativo(p) + (fs::is_directory(p, ec) ? QString() : QStringLiteral(" (não existe)"));
    }
    const int prontas = int(std::count_if(rows_.begin(), rows_.end(), [](const InboxRow& r) { return r.pronta(); }));
    lblPastas->setText(QStringLiteral("%1 nota(s), %2 pronta(s) para importar.  Pastas: %3")
                           .arg(rows_.size())
                           .arg(prontas)
                           .arg(lista.join(QStringLiteral("; "))));
    lblSefaz->setText(situacaoSefaz());
    observa();
}

QString TfrmNotasImportar::situacaoSefaz() const
{
    // A closed session shows only the stored reason. Otherwise the parts are the certificate text,
    // the last distribution's counts unless it was blocked, and the next allowed time or that a
    // query is allowed now. They are joined by ".  " and end with a period.
    if (!sefaz_->aberta()) return QStringLiteral("Consulta à SEFAZ indisponível: ") + sefazIndisponivel_;
    QStringList partes;
    partes << sefaz_->textoCertificado();
    if (const portal::dfe::ResultadoDistribuicao* r = sefaz_->ultimaDistribuicao(); r && !r->bloqueada)
        partes << QStringLiteral("Última consulta: %1 completa(s), %2 resumo(s), %3 evento(s)")
                      .arg(r->completas)
                      .arg(r->resumos)
                      .arg(r->eventos);
    const QDateTime proxima = sefaz_->proximaConsulta();
    partes << (proxima.isValid() ? QStringLiteral("Próxima consulta à SEFAZ permitida a partir de ") +
                                       proxima.toString(QStringLiteral("dd/MM/yyyy HH:mm"))
                                 : QStringLiteral("Consulta à SEFAZ permitida agora"));
    return partes.join(QStringLiteral(".  ")) + QLatin1Char('.');
}

void TfrmNotasImportar::consultaSefaz()
{
    // Both SEFAZ actions refuse with the stored reason when the session is closed, and call
    // nothing on it.
    if (!sefaz_->aberta()) {
        messageDialogPt(sefazIndisponivel_, DialogType::Error);
        return;
    }
    sefaz_->distribui();   // the rows read again before its messages (`atualizada`)
    lblSefaz->setText(situacaoSefaz());
}

void TfrmNotasImportar::escolheCertificado()
{
    if (!sefaz_->aberta()) {
        messageDialogPt(sefazIndisponivel_, DialogType::Error);
        return;
    }
    // The certificate choice changes what situacaoSefaz reports, so the label is rewritten.
    sefaz_->escolheCertificado();
    lblSefaz->setText(situacaoSefaz());
}

std::unique_ptr<QMenu> TfrmNotasImportar::menuLinha()
{
    using portal::dfe::TipoManifestacao;
    const InboxRow* r = linhaAtual();
    auto menu = std::make_unique<QMenu>();   // owned by the caller alone
    // Events need a readable row with a 44-character key that is not cancelled, plus an open
    // session; otherwise all four actions show disabled. A summary row with a valid key enables
    // all four, while a full invoice enables all but Ciência.
    const bool nota = r && r->legivel() && r->key.size() == 44 && !r->cancelada && sefaz_->aberta();
    for (auto tipo : {TipoManifestacao::Ciencia, TipoManifestacao::Confirmacao, TipoManifestacao::Desconhecimento,
                      TipoManifestacao::NaoRealizada}) {
        // Each action runs manifesta under toolkit::guard, so it acts on whichever row is focused
        // when it fires.
        QAction* a = menu->addAction(portal::dfe::nomeManifestacao(tipo), this,
                                     [this, tipo] { toolkit::guard([&] { manifesta(tipo); }); });
        // "Ciência" asks for the full XML: only a summary needs it.
        a->setEnabled(nota && (tipo != TipoManifestacao::Ciencia || r->somenteResumo));
    }
    return menu;
}

void TfrmNotasImportar::manifesta(portal::dfe::TipoManifestacao tipo)
{
    const InboxRow* r = linhaAtual();
    // Nothing is sent when no row is focused or its key is empty.
    if (!r || r->key.empty()) return;
    const std::string chave = r->key;   // the rows are read again while it is sent
    sefaz_->manifesta(chave, tipo);
    lblSefaz->setText(situacaoSefaz());
}

const InboxRow* TfrmNotasImportar::linhaAtual() const
{
    // The grid's focused row goes through the model's sourceRow to an index in rows_. Any result
    // outside rows_ gives null.
    const int row = grade->model()->sourceRow(grade->focusedRow());
    return row >= 0 && size_t(row) < rows_.size() ? &rows_[size_t(row)] : nullptr;
}

void TfrmNotasImportar::abre()
{
    const InboxRow* r = linhaAtual();
    if (!r) return;
    // Unreadable rows and summary-only rows are refused with a warning, so only a readable full
    // invoice closes the dialog.
    if (!r->legivel()) {
        messageDialogPt(QStringLiteral("O arquivo %1 não pode ser lido:\r%2")
                            .arg(nativo(r->file.filename()), QString::fromStdString(r->error)),
                        DialogType::Warning);
        return;
    }
    if (r->somenteResumo) {
        messageDialogPt(QStringLiteral("Só o resumo desta nota chegou da SEFAZ. Dê \"Ciência da Operação\" (botão direito "
                                       "sobre a nota) e consulte a SEFAZ de novo para receber o XML completo."),
                        DialogType::Warning);
        return;
    }
    // escolhido_ is set before accept, so the caller can read it after exec returns.
    escolhido_ = nativo(r->file);
    accept();
}

void TfrmNotasImportar::exporta()
{
    QString arquivo = escolheExportacao().trimmed();
    if (arquivo.isEmpty()) return;
    // The format comes from the chosen name. When exportFormatFor finds none, .xlsx is appended
    // and a spreadsheet is written, so "notas" with no format becomes "notas.xlsx".
    auto formato = toolkit::exportFormatFor(fs::path(arquivo.toStdString()));
    if (!formato) {
        arquivo += QStringLiteral(".xlsx");
        formato = toolkit::ExportFormat::Xlsx;
    }
    try {
        // The window title goes along with the file and format. Export errors are shown, not
        // thrown.
        grade->exportTo(fs::path(arquivo.toStdString()), *formato, windowTitle().toStdString());
    } catch (const std::exception& e) {
        messageDialogPt(QString::fromUtf8(e.what()), DialogType::Error);
    }
}

} // namespace korvan::window
