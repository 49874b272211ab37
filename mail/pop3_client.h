#pragma once
// A POP3 client for reading a mailbox, over libcurl: the number of messages, one message's header
// ("TOP n 0") and one whole message ("RETR n"). Nothing is sent and nothing is deleted.
//
//     Pop3Client pop({.host = "pop.firma.com.br", .port = 995, .user = "nfe@firma.com.br",
//                     .password = senha, .security = Pop3Security::ImplicitTls},
//                    [] { QCoreApplication::processEvents(); return !cancelado; });
//     const int n = pop.messageCount();          // logs in on first use
//     const std::string header = pop.header(n);  // raw header lines of the newest message
//
// TLS is 1.2 or newer, and the server's certificate is always verified, against the system's CA
// store and the settings' CA file (a firm's own server); a certificate that does not verify ends
// the call with MailError::Kind::Certificate naming the host. The one connection is kept between
// calls (one login per client) and closed by disconnect() or the destructor.
//
// Every call runs on libcurl's multi interface: the pump is called before the call starts and
// after every wait for the server (at most a tenth of a second each, where libcurl's own progress
// callback would come only about once a second), so the window lets its events run there; a pump
// that returns false cancels the call (MailError::Kind::Cancelled): the transfer is taken away
// from libcurl, which closes its connection. The password is
// handed to libcurl only: it never appears in a message, a log or a command line.
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace korvan::mail {

enum class Pop3Security {
    Plain,        // no TLS at all (a firm's internal server)
    ImplicitTls,  // TLS from the first byte (POP3S)
};

struct Pop3Settings {
    QString host;
    int port = 995;
    QString user;
    QString password;            // clear text; sent to the server as UTF-8, never shown
    Pop3Security security = Pop3Security::ImplicitTls;
    QString caFile;              // extra trusted CA certificates (PEM); empty: the system's only
};

// Lets the caller's events run while a call waits; false cancels the call.
using Pump = std::function<bool()>;

// A failure of the mail work, with its Portuguese message for the user.
class MailError : public std::runtime_error {
public:
    enum class Kind {
        Settings,     // the account cannot be used as it is (no host, bad port)
        Connection,   // host not found, refused, timed out
        Certificate,  // the server's certificate did not verify
        Tls,          // no TLS 1.2 or newer with the server
        Login,        // user or password refused
        Protocol,     // the server's answers (a message missing, a reply not understood)
        TooLarge,     // an answer larger than the client accepts
        Cancelled,    // the pump returned false
        File,         // writing a received file
        Busy,         // asked again while a reception or reading waits for the server
    };
    MailError(Kind kind, const QString& message);
    Kind kind() const { return kind_; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind kind_;
};

class Pop3Client {
public:
    // The largest answer accepted: a header listing and a whole message.
    static constexpr size_t kMaxHeaderBytes = 1u << 20;
    static constexpr size_t kMaxMessageBytes = 64u << 20;

    explicit Pop3Client(Pop3Settings settings, Pump pump = {});
    ~Pop3Client();
    Pop3Client(const Pop3Client&) = delete;
    Pop3Client& operator=(const Pop3Client&) = delete;

    const Pop3Settings& settings() const { return settings_; }

    // The number of messages in the mailbox (its listing).
    int messageCount();
    // The header lines of message `number` (1 = oldest), as the server keeps them.
    std::string header(int number);
    // The whole message `number`, as the server keeps it.
    std::string message(int number);

    // True after a call succeeded, until a failure or disconnect() (the server may still have
    // closed an idle connection meanwhile: libcurl then logs in again on its own).
    bool connected() const;
    // Closes the connection (a later call logs in again).
    void disconnect();

private:
    std::string perform(const std::string& path, const char* customRequest, size_t limit);
    [[noreturn]] void fail(int code, bool cancelled) const;
    void setUp();

    struct Handles;
    Pop3Settings settings_;
    Pump pump_;
    std::unique_ptr<Handles> h_;
};

} // namespace korvan::mail
