/*
 * Wraps POP3 access in one libcurl easy handle that is driven through a multi handle, so that each
 * command runs in a loop calling the caller's pump between polls of at most 100 ms. The multi
 * handle's cache holds one connection, and that keeps the session open between calls. The
 * constructor checks the settings, starts libcurl once and builds the URL, credentials and TLS
 * options. perform runs one command, collecting the reply into the buffer up to a byte limit, and
 * on failure throws a MailError through fail. messageCount, header and message issue the requests;
 * disconnect drops the cached connection.
 */
#include "mail/pop3_client.h"

#include <curl/curl.h>

#include <mutex>

namespace korvan::mail {

MailError::MailError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString()), kind_(kind)
{
}

namespace {

void globalInit()
{
    static std::once_flag once;
    // curl_global_init must come before any libcurl handle is made, so it runs once before setUp.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A pause between two looks at the transfer: short enough for the window to stay responsive.
constexpr int kPollMilliseconds = 100;

} // namespace

// Holds the libcurl handles and the state of one call; the write callback reaches it through
// CURLOPT_WRITEDATA.
struct Pop3Client::Handles {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    CURLU* url = nullptr;
    // libcurl writes the detail of a failure here; it is cleared before each call so an old
    // message is never reported.
    char error[CURL_ERROR_SIZE] = {};
    std::string buffer;
    // The most bytes one call may collect; it is set anew by each perform.
    size_t limit = 0;
    bool overflow = false;
    bool cancelled = false;   // the pump answered false
    bool used = false;        // a call has succeeded on the current connection

    ~Handles()
    {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);   // closes the kept connection (QUIT)
        if (url) curl_url_cleanup(url);
    }

    // Refuses a chunk that would pass the limit: with a limit of 1000 and 900 bytes held, a
    // 200-byte chunk makes 1100, so overflow is flagged; reaching exactly 1000 is accepted.
    static size_t write(char* data, size_t size, size_t count, void* self)
    {
        auto* h = static_cast<Handles*>(self);
        const size_t n = size * count;
        if (h->buffer.size() + n > h->limit) {
            h->overflow = true;
            return 0;   // libcurl ends the transfer with CURLE_WRITE_ERROR
        }
        h->buffer.append(data, n);
        return n;
    }
};

Pop3Client::Pop3Client(Pop3Settings settings, Pump pump)
    : settings_(std::move(settings)), pump_(std::move(pump)), h_(std::make_unique<Handles>())
{
    // Trimmed before the checks, so a host of spaces counts as missing.
    settings_.host = settings_.host.trimmed();
    settings_.user = settings_.user.trimmed();
    if (settings_.host.isEmpty())
        throw MailError(MailError::Kind::Settings,
                        QStringLiteral("O servidor POP3 da conta %1 não foi informado.").arg(settings_.user));
    if (settings_.port < 1 || settings_.port > 65535)
        throw MailError(MailError::Kind::Settings,
                        QStringLiteral("A porta POP3 %1 da conta %2 não é válida.").arg(settings_.port).arg(settings_.user));
    globalInit();
    setUp();
}

Pop3Client::~Pop3Client() = default;

void Pop3Client::setUp()
{
    Handles& h = *h_;
    h.multi = curl_multi_init();
    h.easy = curl_easy_init();
    h.url = curl_url();
    // If any handle fails to be made, the throw destroys h_, and its destructor frees the handles
    // that were made.
    if (!h.multi || !h.easy || !h.url)
        throw MailError(MailError::Kind::Connection, QStringLiteral("Não foi possível preparar a conexão POP3."));

    // Only ImplicitTls uses pop3s; every other setting connects as plain pop3 with
    // CURLUSESSL_NONE.
    const bool tls = settings_.security == Pop3Security::ImplicitTls;
    const std::string host = settings_.host.toStdString();
    const std::string port = std::to_string(settings_.port);
    // The URL is built part by part: a host name cannot smuggle a path, a user or another scheme.
    if (curl_url_set(h.url, CURLUPART_SCHEME, tls ? "pop3s" : "pop3", 0) != CURLUE_OK
        || curl_url_set(h.url, CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK
        || curl_url_set(h.url, CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK)
        throw MailError(MailError::Kind::Settings,
                        QStringLiteral("O servidor POP3 \"%1\" da conta %2 não é um nome de servidor válido.")
                            .arg(settings_.host, settings_.user));

    CURL* e = h.easy;
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "pop3,pop3s");
    // Keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, h.error);
    const std::string user = settings_.user.toStdString();
    std::string password = settings_.password.toStdString();
    curl_easy_setopt(e, CURLOPT_USERNAME, user.c_str());   // libcurl keeps its own copies
    curl_easy_setopt(e, CURLOPT_PASSWORD, password.c_str());
    // The local copy of the password is blanked once libcurl holds its own.
    std::fill(password.begin(), password.end(), '\0');
    curl_easy_setopt(e, CURLOPT_USE_SSL, tls ? long(CURLUSESSL_ALL) : long(CURLUSESSL_NONE));
    // TLS 1.2 is the lowest version accepted, and both the certificate chain and the host name are
    // checked.
    curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.caFile.isEmpty()) {
        const std::string ca = settings_.caFile.toStdString();
        curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
    }
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, 60L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Handles::write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &h);
    // The cache keeps at most one connection, so successive calls reuse the same POP3 session.
    curl_multi_setopt(h.multi, CURLMOPT_MAXCONNECTS, 1L);
}

std::string Pop3Client::perform(const std::string& path, const char* customRequest, size_t limit)
{
    Handles& h = *h_;
    // The path picks the command: "/" lists, "/n" retrieves message n, and a custom request such
    // as "TOP n 0" replaces it; nullptr sets it back to the default.
    curl_url_set(h.url, CURLUPART_PATH, path.c_str(), 0);
    curl_easy_setopt(h.easy, CURLOPT_CURLU, h.url);
    curl_easy_setopt(h.easy, CURLOPT_CUSTOMREQUEST, customRequest);
    // The per-call state is reset so that an earlier overflow, cancel or error message does not
    // carry into this call.
    h.buffer.clear();
    h.limit = limit;
    h.overflow = false;
    h.cancelled = false;
    h.error[0] = '\0';

    curl_multi_add_handle(h.multi, h.easy);
    CURLcode result = CURLE_OK;
    for (;;) {
        // The pump runs before the first look and after every wait: a call can always be
        // cancelled, even one the server answers at once.
        if (!h.cancelled && pump_ && !pump_()) h.cancelled = true;
        if (h.cancelled) {
            // Taking a transfer away before its end closes its connection.
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        curl_multi_perform(h.multi, &running);
        bool done = false;
        int queued = 0;
        // Every queued message is drained; only the DONE message of this easy handle ends the
        // loop.
        while (CURLMsg* m = curl_multi_info_read(h.multi, &queued))
            if (m->msg == CURLMSG_DONE && m->easy_handle == h.easy) {
                result = m->data.result;
                done = true;
            }
        if (done) break;
        // Waits at most 100 ms for socket activity, so the pump runs again soon even while the
        // server is silent.
        curl_multi_poll(h.multi, nullptr, 0, kPollMilliseconds, nullptr);
    }
    curl_multi_remove_handle(h.multi, h.easy);
    // fail always throws, so the success lines below never run after an error; the connection then
    // counts as unused.
    if (result != CURLE_OK) {
        h.used = false;
        h.buffer.clear();
        fail(result, h.cancelled);
    }
    h.used = true;
    return std::move(h.buffer);
}

void Pop3Client::fail(int code, bool cancelled) const
{
    using K = MailError::Kind;
    const QString host = settings_.host;
    // libcurl's own error text is used when it wrote one, otherwise the generic text for the code.
    const QString detail = QString::fromUtf8(h_->error[0] ? h_->error : curl_easy_strerror(CURLcode(code)));
    // The cancel check comes first, so a cancelled call reports Cancelled whatever code the abort
    // produced.
    if (cancelled || code == CURLE_ABORTED_BY_CALLBACK)
        throw MailError(K::Cancelled, QStringLiteral("Recepção cancelada pelo usuário."));
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
        throw MailError(K::Certificate,
                        QStringLiteral("O certificado do servidor %1 não pôde ser verificado: a conexão foi recusada. (detalhe: %2)")
                            .arg(host, detail));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED:
        throw MailError(K::Tls,
                        QStringLiteral("Não foi possível estabelecer uma conexão segura (TLS 1.2 ou superior) com o servidor %1. (detalhe: %2)")
                            .arg(host, detail));
    case CURLE_SSL_CACERT_BADFILE:
        throw MailError(K::Settings,
                        QStringLiteral("O arquivo de certificados %1 não pôde ser lido.").arg(settings_.caFile));
    case CURLE_COULDNT_RESOLVE_HOST:
        throw MailError(K::Connection, QStringLiteral("O servidor %1 não foi encontrado.").arg(host));
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        throw MailError(K::Connection, QStringLiteral("Não foi possível comunicar com o servidor %1, porta %2. (detalhe: %3)")
                                           .arg(host)
                                           .arg(settings_.port)
                                           .arg(detail));
    case CURLE_LOGIN_DENIED:
        throw MailError(K::Login, QStringLiteral("O servidor %1 recusou o usuário %2 ou a senha da conta.")
                                      .arg(host, settings_.user));
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_QUOTE_ERROR:
        throw MailError(K::Protocol,
                        QStringLiteral("O servidor %1 recusou o pedido ou deu uma resposta inesperada (a mensagem pode ter sido "
                                       "apagada por outro programa). Receba os e-mails novamente.")
                            .arg(host));
    case CURLE_WRITE_ERROR:
        // A write error counts as TooLarge only when the callback refused the data; any other
        // write error falls through to the generic Protocol error.
        if (h_->overflow)
            throw MailError(K::TooLarge, QStringLiteral("A mensagem do servidor %1 é maior que o limite aceito.").arg(host));
        break;
    default:
        break;
    }
    // Every code not mapped above ends here as a Protocol error with libcurl's detail.
    throw MailError(K::Protocol, QStringLiteral("Erro na comunicação com o servidor %1: %2").arg(host, detail));
}

int Pop3Client::messageCount()
{
    // The listing has one line "number size" per message.
    const std::string list = perform("/", nullptr, kMaxHeaderBytes * 8);
    int count = 0;
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find('\n', pos);
        if (end == std::string::npos) end = list.size();
        const std::string line = list.substr(pos, end - pos);
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') ++count;
        pos = end + 1;
    }
    return count;
}

std::string Pop3Client::header(int number)
{
    // POP3 numbers messages from 1, so anything lower is refused before contacting the server.
    if (number < 1)
        throw MailError(MailError::Kind::Protocol, QStringLiteral("Mensagem %1 inexistente.").arg(number));
    // TOP with 0 lines returns the header alone, up to the header limit.
    const std::string top = "TOP " + std::to_string(number) + " 0";
    return perform("/", top.c_str(), kMaxHeaderBytes);
}

std::string Pop3Client::message(int number)
{
    if (number < 1)
        throw MailError(MailError::Kind::Protocol, QStringLiteral("Mensagem %1 inexistente.").arg(number));
    return perform("/" + std::to_string(number), nullptr, kMaxMessageBytes);
}

bool Pop3Client::connected() const
{
    // True only after a call has succeeded; any failure or disconnect sets it back to false.
    return h_->used;
}

void Pop3Client::disconnect()
{
    // A new multi handle drops the old one's connection cache (QUIT sent on the way).
    if (h_->multi) curl_multi_cleanup(h_->multi);
    h_->multi = curl_multi_init();
    curl_multi_setopt(h_->multi, CURLMOPT_MAXCONNECTS, 1L);
    h_->used = false;
}

} // namespace korvan::mail
