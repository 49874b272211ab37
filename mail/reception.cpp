/*
 * Runs a mailbox reception for a host window. receive() clears all state, then walks the accounts
 * that are active and belong to the company named in the data path, counts each mailbox and lists
 * the headers of its newest messages as rows. read() fetches one row's whole message into current_
 * and read_, and save() writes an attachment of that message. Pop3Client objects are made per
 * account index on first use and share pump(), so cancel_ and the host's events reach every wait.
 * BusyGuard makes receive, read and save exclusive: one asked from inside the pump throws
 * Kind::Busy.
 */
#include "mail/reception.h"

#include <stdexcept>

#include "mail/attachment_saver.h"

namespace korvan::mail {

const QString Reception::kSeparator =
    QStringLiteral("* * * * * * * * * * * * * * * * * * * * * * * * * *");

Reception::Reception(ReceptionHost& host, ReceptionSettings settings)
    : host_(host), settings_(std::move(settings))
{
}

Reception::~Reception() = default;

// Marks the reception busy for one call; a second call while it waits for the server is refused.
struct Reception::BusyGuard {
    explicit BusyGuard(bool& busy) : busy_(busy)
    {
        if (busy_)
            throw MailError(MailError::Kind::Busy, QStringLiteral("Aguarde: a recepção dos e-mails ainda está em andamento."));
        busy_ = true;
    }
    ~BusyGuard() { busy_ = false; }
    bool& busy_;
};

bool Reception::pump()
{
    // cancel_ is checked on both sides of the host's pump, so a cancel() made by an event that ran
    // inside it turns this same pump into false instead of waiting for the next one.
    return !cancel_ && host_.pump() && !cancel_;
}

void Reception::cancel()
{
    // A cancel is only recorded while a call runs, and receive() and read() clear cancel_ on
    // entry.
    if (busy_) cancel_ = true;
}

// Example: "C:\SIS\FIRMA03" finds "\FIRMA" at 6, and mid(12) gives "03"; the 6 skipped is the
// length of "\FIRMA" or "/FIRMA".
QString Reception::firmaOfPath(const QString& companyDataPath)
{
    // The company folder's name is "FIRMA" + its number; a native path ("/x/SIS/FIRMA1") too.
    qsizetype at = companyDataPath.indexOf(QLatin1String("\\FIRMA"), 0, Qt::CaseInsensitive);
    if (at < 0) at = companyDataPath.indexOf(QLatin1String("/FIRMA"), 0, Qt::CaseInsensitive);
    if (at < 0) return {};
    QString rest = companyDataPath.mid(at + 6);
    // A path ending in "FIRMA" yields an empty, non-null text that matches accounts whose firma is
    // blank. Null is kept only for a path without FIRMA, which receive() uses to skip every
    // account.
    if (rest.isNull()) rest = QLatin1String("");
    return rest;
}

Pop3Security Reception::securityFor(const QString& modSsl, int port)
{
    // Port 995 with blank MODSSL gives ImplicitTls, and port 110 gives Plain. Any non-blank MODSSL
    // gives ImplicitTls, whatever method it names.
    if (modSsl.trimmed().isEmpty()) return port == 995 ? Pop3Security::ImplicitTls : Pop3Security::Plain;
    return Pop3Security::ImplicitTls;
}

Pop3Settings Reception::pop3Settings(const MailboxAccount& account, const QString& caFile)
{
    // Host and login are trimmed; the password is passed as stored.
    return {.host = account.servPop3.trimmed(),
            .port = account.portPop3,
            .user = account.email.trimmed(),
            .password = account.password,
            .security = securityFor(account.modSsl, account.portPop3),
            .caFile = caFile};
}

Pop3Client& Reception::client(size_t account)
{
    // operator[] adds an empty slot for a new index, filled on first use. accounts_.at throws
    // out_of_range for an index past the accounts.
    auto& slot = clients_[account];
    if (!slot)
        slot = std::make_unique<Pop3Client>(pop3Settings(accounts_.at(account), settings_.caFile),
                                            [this] { return pump(); });
    return *slot;
}

void Reception::disconnect()
{
    // While busy, clearing would destroy the client whose call is waiting in the pump, so the
    // running call is cancelled instead.
    if (busy_) cancel();
    else clients_.clear();
}

void Reception::receive(const std::vector<MailboxAccount>& accounts, const QString& countText)
{
    // The guard comes first, so a nested receive() is refused before it can clear the running
    // one's state.
    BusyGuard guard(busy_);
    cancel_ = false;
    // Old connections are closed, so every reception logs in again.
    clients_.clear();
    rows_.clear();
    current_.reset();
    read_ = {};
    accounts_ = accounts;

    // Whatever happens, the reception ends with the wait window closed and the status ready.
    struct Done {
        ReceptionHost& host;
        ~Done()
        {
            host.status(QStringLiteral("Pronto. "));
            host.endWait();
        }
    } done{host_};

    const QString firma = firmaOfPath(settings_.companyDataPath);
    int received = 0;
    for (size_t i = 0; i < accounts_.size(); ++i) {
        const MailboxAccount& a = accounts_[i];
        if (a.status.trimmed() != QLatin1String("A")) continue;
        // A null firma skips every account, leaving received at 0 and showing the no-accounts
        // message.
        if (firma.isNull() || a.firma.trimmed() != firma) continue;
        ++received;
        const QString email = a.email.trimmed();
        host_.status(QStringLiteral(" Recebendo de ") + email + QStringLiteral(" .Aguarde...."));
        host_.wait(QStringLiteral("Aguarde - conectando a ") + email);
        Pop3Client& pop = client(i);
        // Logs in on first use. A failure throws out of receive(), keeping the rows of the earlier
        // accounts.
        const int n = pop.messageCount();
        host_.wait(QStringLiteral("Aguarde - Mensagems encontradas .:") + QString::number(n));
        if (n > 0) list(i, n, countText);
        else host_.message(MessageKind::Information, QStringLiteral("Não há novas mensagens no servidor!!"));
    }
    if (received == 0)
        host_.message(MessageKind::Information,
                      QStringLiteral("Não existem emails cadastrados para receber mensagens"));
}

void Reception::list(size_t account, int count, const QString& countText)
{
    bool ok = false;
    // Parsed only for an account with messages, so a bad count throws Settings only when a mailbox
    // is not empty.
    int m = countText.trimmed().toInt(&ok);
    if (!ok)
        throw MailError(MailError::Kind::Settings,
                        QStringLiteral("'%1' não é um valor inteiro válido.").arg(countText));
    if (m > count) m = count;
    Pop3Client& pop = client(account);
    const QString conta = accounts_[account].email.trimmed();
    // The newest m messages, oldest of them first.
    for (int id = count - m + 1; m > 0 && id <= count; ++id) {
        // Checked before each header, so a cancel ends the listing between messages and keeps the
        // rows already added.
        if (!pump()) throw MailError(MailError::Kind::Cancelled, QStringLiteral("Recepção cancelada pelo usuário."));
        const MimeMessage header = parseMessage(pop.header(id));
        rows_.push_back({.account = account,
                         .conta = conta,
                         .remetente = header.from,
                         .assunto = header.subject,
                         .data = shortDateText(header.date),
                         .id = id});
        host_.rowAdded(rows_.size() - 1);
    }
}

const ReadMessage& Reception::read(size_t row)
{
    BusyGuard guard(busy_);
    cancel_ = false;
    MessageRow& r = rows_.at(row);
    // Cleared before the fetch, so after a failure current() is null and save() returns nothing.
    current_.reset();
    read_ = {};
    r.lido = true;
    Pop3Client& pop = client(r.account);
    // A row whose account is not connected (never yet, or its connection closed by a failure, a
    // cancel or disconnect()) is read over a new connection to that account, the status saying
    // so until the message is there, or the read failed.
    struct Connecting {
        ReceptionHost* host = nullptr;
        ~Connecting()
        {
            if (host) host->status(QStringLiteral("Pronto"));
        }
    } connecting;
    // Only a reconnect sets the "Pronto" status that the guard writes on leaving, on success or
    // throw.
    if (!pop.connected()) {
        host_.status(QStringLiteral("Aguarde - conectando a ") + r.conta);
        connecting.host = &host_;
    }
    const std::string raw = pop.message(r.id);

    current_ = parseMessage(raw);
    const MimeMessage& m = *current_;
    read_.de = m.from;
    read_.assunto = m.subject;
    read_.data = longDateText(m.date);
    read_.para = m.cc.join(QStringLiteral(", ")) + m.receiptTo;
    for (const MimeTextPart& t : m.texts) {
        read_.corpo << kSeparator;
        read_.corpo << t.lines;
    }
    // The part index is kept as save() needs it to find the attachment again.
    for (const MimeAttachment& a : m.attachments) read_.anexos.push_back({a.fileName, a.contentType, a.index});
    return read_;
}

std::optional<std::filesystem::path> Reception::save(int partIndex, const std::filesystem::path& archiveFolder)
{
    BusyGuard guard(busy_);
    // No message read, or no attachment selected: nothing happens and nothing is shown.
    if (partIndex < 0 || !current_) return std::nullopt;
    const MimeAttachment* a = current_->attachment(partIndex);
    if (!a) return std::nullopt;
    const SavedAttachment saved = saveAttachment(archiveFolder, a->fileName, a->content);
    // Only Saved returns a path. Every other status shows its warning and falls through to
    // nullopt.
    switch (saved.status) {
    case SaveStatus::Saved:
        return saved.path;
    case SaveStatus::Duplicate:
        host_.message(MessageKind::Warning, QStringLiteral("Arquivo já foi importado anteriormente!"));
        break;
    case SaveStatus::NotNfe:
        host_.message(MessageKind::Warning,
                      QStringLiteral("O anexo \"%1\" não é o XML de uma NF-e e não foi gravado.").arg(saved.fileName));
        break;
    case SaveStatus::BadName:
        host_.message(MessageKind::Warning, QStringLiteral("O anexo não tem um nome de arquivo que possa ser gravado."));
        break;
    }
    return std::nullopt;
}

} // namespace korvan::mail
