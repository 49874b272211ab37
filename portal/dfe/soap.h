#pragma once
// One SOAP 1.2 request to a service of the national environment: HTTPS only (libcurl), the
// server's certificate and name always verified (the system's CA store, plus a CA file when the
// settings name one), TLS 1.2 or newer, the company's A1 certificate as the client certificate.
#include <string>

namespace korvan::portal::dfe {

struct Certificado;

// Sends `envelope` (a whole soap12:Envelope) to `url` with the SOAP action `acao`; returns the
// answer's body. Throws DfeError with a Portuguese message when the service cannot be reached, the
// TLS handshake fails, the answer is not HTTP 200 or is larger than 20 MB.
std::string enviaSoap(const std::string& url, const std::string& acao, const std::string& envelope,
                      const Certificado& certificado, const std::string& arquivoCA);

// The envelope around `dados` (the service's nfeDadosMsg content): inside the element `operacao`
// of the WSDL namespace `wsdl`, or, with `operacao` empty, nfeDadosMsg itself in that namespace.
std::string envelopeSoap(const std::string& wsdl, const std::string& operacao, const std::string& dados);

} // namespace korvan::portal::dfe
