#pragma once
// The demo mailbox: a Maildir with three e-mails of the demo company's suppliers, each carrying one
// of the sample invoices (nfeProc, NFe and enviNFe), and a dovecot configuration that serves it
// as plain POP3 on 127.0.0.1, so the mailbox window can be tried without a mail provider:
//
//     <dir>/Maildir/new/...       the three messages
//     <dir>/dovecot.conf, usuarios
//
//     dovecot -c <dir>/dovecot.conf            (as root the mail is read as `nobody`)
//     kill $(cat <dir>/run/master.pid)
#include <filesystem>
#include <string>
#include <vector>

namespace korvan::demo {

struct DemoMailbox {
    std::filesystem::path dir;
    std::filesystem::path config;     // dovecot.conf
    std::string user;                 // the account's e-mail, also its login
    std::string password;             // the demo's own fixed password
    int port = 0;                     // plain POP3 on 127.0.0.1
    std::vector<std::string> messages;   // as written, oldest first
};

// The three supplier e-mails, oldest first (each a whole message with its XML attachment).
std::vector<std::string> demoMailMessages();

// Writes the mailbox and its server configuration into `dir` (replacing what was there). Throws
// std::runtime_error (Portuguese text) when a file cannot be written.
DemoMailbox writeMailbox(const std::filesystem::path& dir, int port = 11110);

} // namespace korvan::demo
