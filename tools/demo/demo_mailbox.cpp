/*
 * Turns the first three sample invoices into complete MIME e-mails and lays them out as a POP3
 * mailbox served by dovecot. demoMailMessages pairs each of three fixed senders with samples 0 to
 * 2 and builds each text through message, which base64-encodes both the body and the XML
 * attachment. writeMailbox stores those texts as Maildir files under dir/home/<user>/Maildir and
 * writes a passwd-file holding the single account. It then decides who owns the mail and writes a
 * dovecot.conf that points at both. Message order, file names and dates all follow the same index,
 * so the mailbox lists the mails oldest first.
 */
#include "tools/demo/demo_mailbox.h"

#include <QByteArray>
#include <QDateTime>

#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

#include "tools/demo/nfe_samples.h"

namespace fs = std::filesystem;

namespace korvan::demo {

namespace {

// The account's login and address, written into the To header, the passwd-file and the returned
// DemoMailbox.
constexpr const char* kUser = "notas@valeverde.test";
constexpr const char* kPassword = "demo1234";

// Base64 of the raw bytes, broken into lines of at most 76 characters as MIME requires for base64
// bodies, each ending in a newline; a 100-byte input gives 136 characters, so one line of 76 and
// one of 60.
std::string base64Lines(const std::string& bytes)
{
    const QByteArray b64 = QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64();
    std::string out;
    for (qsizetype i = 0; i < b64.size(); i += 76) out += b64.mid(i, 76).toStdString() + "\n";
    return out;
}

// An RFC 2047 encoded-word, so sender names and subjects with accented letters can stand in a
// header that otherwise takes only ASCII.
std::string encodedWord(const std::string& text)
{
    return "=?UTF-8?B?" + QByteArray(text.data(), qsizetype(text.size())).toBase64().toStdString() + "?=";
}

struct Sender {
    std::string name, address, subject, body;
};

// n is used both as the boundary suffix and as the Message-ID local part, so each of the three
// messages gets distinct ones; the Message-ID domain is whatever follows the sender address's '@'.
std::string message(const Sender& s, const SampleInvoice& invoice, const QDateTime& date, int n)
{
    const std::string boundary = "=_korvan_demo_" + std::to_string(n);
    return "From: " + encodedWord(s.name) + " <" + s.address + ">\n"
           "To: Compras Vale Verde <" + std::string(kUser) + ">\n"
           "Subject: " + encodedWord(s.subject) + "\n"
           "Date: " + date.toString(Qt::RFC2822Date).toStdString() + "\n"
           "Message-ID: <demo-" + std::to_string(n) + "@" + s.address.substr(s.address.find('@') + 1) + ">\n"
           "MIME-Version: 1.0\n"
           "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n"
           "\n"
           "--" + boundary + "\n"
           "Content-Type: text/plain; charset=UTF-8\n"
           "Content-Transfer-Encoding: base64\n"
           "\n" + base64Lines(s.body) +
           "--" + boundary + "\n"
           "Content-Type: application/xml; name=\"" + invoice.fileName + "\"\n"
           "Content-Disposition: attachment; filename=\"" + invoice.fileName + "\"\n"
           "Content-Transfer-Encoding: base64\n"
           "\n" + base64Lines(invoice.xml) +
           "--" + boundary + "--\n";
}

// Binary mode and truncation write the text byte for byte over any earlier file; the stream is
// checked only after writing, which catches both a failed open and a failed write.
void writeFile(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("Não foi possível gravar " + p.string());
}

} // namespace

std::vector<std::string> demoMailMessages()
{
    const std::vector<SampleInvoice> samples = sampleInvoices();
    const Sender senders[] = {
        {"Distribuidora Paulista de Ferragens", "nfe@ferragenspaulista.test",
         "NF-e da Distribuidora Paulista de Ferragens",
         "Prezados,\n\nsegue em anexo o XML da nota fiscal eletrônica do seu pedido.\n\n"
         "Atenciosamente,\nFaturamento - Distribuidora Paulista de Ferragens\n"},
        {"Embalagens Contagem", "faturamento@embalagenscontagem.test",
         "Nota fiscal - Embalagens Contagem",
         "Boa tarde,\n\nenviamos a NF-e das caixas de papelão. Qualquer dúvida estamos à disposição.\n\n"
         "Embalagens Contagem Indústria e Comércio\n"},
        {"Eletro Equipamentos Ribeirão", "nfe@eletroribeirao.test",
         "Lote de NF-e - Eletro Equipamentos Ribeirão",
         "Prezado cliente,\n\nem anexo o lote com as notas do equipamento e da instalação.\n\n"
         "Eletro Equipamentos Ribeirão Ltda\n"},
    };
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<std::string> out;
    // Dates are i - 3 hours from now, so the messages get now minus 3h, 2h and 1h while n runs 1
    // to 3; samples.at throws if fewer than three samples exist.
    for (int i = 0; i < 3; ++i)
        out.push_back(message(senders[i], samples.at(size_t(i)), now.addSecs(qint64(i - 3) * 3600), i + 1));
    return out;
}

DemoMailbox writeMailbox(const fs::path& dir, int port)
{
    DemoMailbox r;
    r.dir = fs::absolute(dir);
    r.config = r.dir / "dovecot.conf";
    r.user = kUser;
    r.password = kPassword;
    r.port = port;
    r.messages = demoMailMessages();

    const fs::path home = r.dir / "home";
    const fs::path maildir = home / r.user / "Maildir";
    std::error_code ec;
    // Earlier messages are wiped first; errors land in ec and are ignored, so a missing Maildir is
    // not a failure.
    fs::remove_all(maildir, ec);
    for (const char* sub : {"new", "cur", "tmp"}) fs::create_directories(maildir / sub);
    // Dovecot numbers new messages in the order of the time at the start of their names.
    const long long base = QDateTime::currentSecsSinceEpoch();
    for (size_t i = 0; i < r.messages.size(); ++i)
        writeFile(maildir / "new" / (std::to_string(base + qint64(i)) + ".M" + std::to_string(i) + "P1.korvan-demo"),
                  r.messages[i]);
    // One passwd-file line, user:{PLAIN}password followed by empty fields, which the passdb block
    // below reads with scheme=PLAIN.
    writeFile(r.dir / "usuarios", r.user + ":{PLAIN}" + r.password + "::::::\n");

    // Dovecot refuses to read mail as root: then the mail is nobody's.
    std::string owner, users;
    if (::getuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) throw std::runtime_error("O usuário nobody não existe neste sistema.");
        // recursive_directory_iterator does not yield home itself, hence the separate lchown of
        // home below; lchown changes links themselves rather than their targets.
        for (const auto& e : fs::recursive_directory_iterator(home))
            if (::lchown(e.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
                throw std::runtime_error("Não foi possível passar " + e.path().string() + " ao usuário nobody.");
        if (::lchown(home.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            throw std::runtime_error("Não foi possível passar " + home.string() + " ao usuário nobody.");
        // The group is nogroup where that group exists, otherwise nobody.
        owner = std::string("uid=nobody gid=") + (::getgrnam("nogroup") ? "nogroup" : "nobody");
    } else {
        const passwd* me = ::getpwuid(::getuid());
        const std::string name = me ? me->pw_name : std::to_string(::getuid());
        owner = "uid=" + std::to_string(::getuid()) + " gid=" + std::to_string(::getgid());
        // For an ordinary user, dovecot's login and internal processes run as that same user and
        // the userdb uses the caller's uid and gid.
        users = "default_login_user = " + name + "\ndefault_internal_user = " + name + "\n";
    }
    const std::string d = r.dir.string();
    // The userdb home ends in %u, the login, which yields the dir/home/<user> path the Maildir was
    // written under, and ~/Maildir finds it there; the pop3s listener on port 0 leaves only the
    // plain one.
    writeFile(r.config, users +
                            "protocols = pop3\n"
                            "listen = 127.0.0.1\n"
                            "base_dir = " + d + "/run\n"
                            "state_dir = " + d + "/state\n"
                            "log_path = " + d + "/dovecot.log\n"
                            "ssl = no\n"
                            "disable_plaintext_auth = no\n"
                            "auth_mechanisms = plain login\n"
                            "mail_location = maildir:~/Maildir\n"
                            "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " + d + "/usuarios\n}\n"
                            "userdb {\n  driver = static\n  args = " + owner + " home=" + d + "/home/%u\n}\n"
                            "service pop3-login {\n  inet_listener pop3 {\n    port = " + std::to_string(port) +
                            "\n  }\n  inet_listener pop3s {\n    port = 0\n  }\n}\n");
    return r;
}

} // namespace korvan::demo
