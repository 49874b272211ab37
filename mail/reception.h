#pragma once
// The mailbox reception without its window: receiving the active accounts of the company, the
// message list, reading one message and saving one attachment into the archive folder. The window
// (TfrmEmail) shows what this class gives and answers its host; tests drive it the same way.
//
//     Reception r(host, {.companyDataPath = "C:\\SIS\\FIRMA1", .caFile = caDoIni});
//     r.receive(contasDoCadastro, barUltimo->text());   // the rows, one per listed message
//     const ReadMessage& m = r.read(linha);             // "De.:", "Para.:", memo, attachments
//     if (auto salvo = r.save(m.anexos[0].index, pastaXml)) ... // hand the file over
//
// Each row is read over a connection to its own account (every account received keeps its own
// connection until the next reception or the object's end). The host's pump lets window events
// run while the server is waited for: a receive(), read() or save() asked from there, while one is
// running, is refused with MailError (Kind::Busy). Failures of the mail work are
// MailError exceptions, for the window to show; the messages of the reception itself (no
// account, empty mailbox, duplicate or refused attachment) go to the host.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "mail/mime_message.h"
#include "mail/pop3_client.h"

namespace korvan::mail {

// An account of the registry (CADEMAIL) as the caller read it, the password already in clear.
struct MailboxAccount {
    int codigo = 0;          // CODIGO
    QString email;           // EMAIL: the address, also the POP3 login
    QString status;          // STATUS: "A" active, "I" inactive
    QString servPop3;        // SERV_POP3
    int portPop3 = 0;        // PORT_POP3
    QString modSsl;          // MODSSL: "", "sslvTLSv1", "sslvSSLv2", "sslvSSLv23", "sslvSSLv3"
    QString firma;           // FIRMA as text ("3"; empty when blank)
    QString password;        // SENHA unscrambled: never shown or logged
};

enum class MessageKind { Information, Warning, Error };

// What the reception asks of its window.
class ReceptionHost {
public:
    virtual ~ReceptionHost() = default;
    // A message box with OK (through the toolkit's dialog routine in the window).
    virtual void message(MessageKind kind, const QString& text) = 0;
    // The status bar's first panel.
    virtual void status(const QString& text) = 0;
    // The wait window shown (when hidden) with this text line, repainted at once.
    virtual void wait(const QString& text) = 0;
    // The wait window closed.
    virtual void endWait() = 0;
    // Lets pending window events run; false asks to cancel what is running.
    virtual bool pump() = 0;
    // A row appended to the message list.
    virtual void rowAdded(size_t row) {}
};

// One row of the message list.
struct MessageRow {
    size_t account = 0;      // index into accounts()
    QString conta;           // "Conta": the account's login
    QString remetente;       // "Remetente": the sender as the header gives it
    QString assunto;         // "Assunto"
    QString data;            // "Data": dd/MM/yyyy
    int id = 0;              // "ID": the message number on the server
    bool lido = false;       // read in this window (image 41, else 19)
};

struct AttachmentItem {
    QString fileName;        // caption
    QString contentType;
    int index = 0;           // the part's index in the message, from 0
};

// The reading area of one message.
struct ReadMessage {
    QString de;              // "De.:"
    QString para;            // "Para.:": the copy list's addresses, then the read-receipt address
    QString assunto;         // "Assunto.:"
    QString data;            // "Data.:": dd mmm yyyy hh:mm:ss
    QStringList corpo;       // the memo's lines: per text part, the separator line and its lines
    std::vector<AttachmentItem> anexos;
};

struct ReceptionSettings {
    QString companyDataPath;   // "C:\SIS\FIRMA1": whose accounts are received
    QString caFile;            // extra CA certificates for the firm's own server (PEM); may be empty
};

class Reception {
public:
    // The separator line before each text part in the memo.
    static const QString kSeparator;

    Reception(ReceptionHost& host, ReceptionSettings settings);
    ~Reception();

    // The text that follows "\FIRMA" in a company data path ("C:\SIS\FIRMA03" gives "03"), empty
    // without "\FIRMA".
    static QString firmaOfPath(const QString& companyDataPath);
    // The connection an account asks for: MODSSL empty means no TLS, except on port 995 (POP3S);
    // every stored SSL method means implicit TLS (1.2 or newer).
    static Pop3Security securityFor(const QString& modSsl, int port);
    static Pop3Settings pop3Settings(const MailboxAccount& account, const QString& caFile);

    // Receives every active account of this company, in the given order, listing the newest
    // `countText` messages of each; the rows start again empty. Throws MailError (the reception
    // ends at that account; Kind::Settings for a count that is not a whole number); the
    // wait window is closed and the status reads "Pronto. " either way.
    void receive(const std::vector<MailboxAccount>& accounts, const QString& countText);

    const std::vector<MailboxAccount>& accounts() const { return accounts_; }
    const std::vector<MessageRow>& rows() const { return rows_; }

    // Reads the whole message of `row` over its account's connection; the row becomes read. When
    // that account is not connected (its connection closed by a failure, a cancel or disconnect())
    // it is connected again, the status reading "Aguarde - conectando a " + the row's account and
    // then "Pronto" (also when the read fails). Throws MailError (nothing is kept then).
    const ReadMessage& read(size_t row);
    // The message last read: whose attachments save() writes.
    const MimeMessage* current() const { return current_ ? &*current_ : nullptr; }

    // Saves the attachment of the message last read whose part index is `partIndex` into
    // `archiveFolder` (created when missing). Returns the file written, or nothing after the
    // reason was shown (a duplicate: "Arquivo já foi importado anteriormente!"; not an NF-e; no
    // usable name). A negative index (no attachment selected) does nothing. Throws MailError when
    // the file cannot be written.
    std::optional<std::filesystem::path> save(int partIndex, const std::filesystem::path& archiveFolder);

    // Closes every connection; asked while a call waits for the server (from the host's pump), it
    // ends that call instead, as cancel() does.
    void disconnect();
    // Asks the running receive() or read() to end: its next pump answers false (Kind::Cancelled).
    void cancel();
    bool busy() const { return busy_; }

private:
    Pop3Client& client(size_t account);
    void list(size_t account, int count, const QString& countText);
    struct BusyGuard;

    ReceptionHost& host_;
    ReceptionSettings settings_;
    std::vector<MailboxAccount> accounts_;
    std::vector<MessageRow> rows_;
    std::map<size_t, std::unique_ptr<Pop3Client>> clients_;
    std::optional<MimeMessage> current_;
    ReadMessage read_;
    bool busy_ = false;
    bool cancel_ = false;
    bool pump();
};

} // namespace korvan::mail
