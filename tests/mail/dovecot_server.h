/*
 * Everything dovecot needs is built inside one mkdtemp folder before it starts: keys and
 * certificates from openssl, a passwd-file with plain passwords and one Maildir per user, two
 * distinct ports, then a dovecot.conf that puts base_dir, state_dir and the log in that same
 * folder. The constructor then launches dovecot through the shell and polls both ports until they
 * accept a connection. Any failure once the folder exists runs stop() and rethrows, so neither a
 * master nor the folder outlives a failed start. stop() finds the master through run/master.pid,
 * which lands there because base_dir is dir/run, and clears dir_ so that a second call does
 * nothing.
 */
#pragma once
// A real dovecot POP3 server on 127.0.0.1 for the mail tests: its own configuration, users and
// Maildirs in a temporary folder, a test CA made with openssl at start (and a second CA that signs
// nothing), plain POP3 and POP3S on free unprivileged ports. The destructor stops the server and
// removes the folder, so a test program that holds one in a GoogleTest environment stops it also
// when its tests fail.
//
// As root the mail processes run as `nobody` (dovecot refuses uid 0 for mail).
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/run_command.h"

namespace korvan::test {

class DovecotServer {
public:
    // One POP3 user; each entry of messages becomes one file in the Maildir's new folder.
    struct Mailbox {
        std::string user;
        std::string password;
        std::vector<std::string> messages;   // raw messages, oldest first
    };

    // The order is required: the certificates must exist before writeConfig names them, and both
    // ports must be chosen before writeConfig writes them into the listeners.
    explicit DovecotServer(const std::vector<Mailbox>& mailboxes)
    {
        namespace fs = std::filesystem;
        // mkdtemp replaces the six X's in place with a unique suffix and creates the folder with
        // mode 0700.
        char tmpl[] = "/tmp/korvan-dovecot-XXXXXX";
        if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
        dir_ = tmpl;
        // Widened so that dovecot processes running under another uid, such as nobody when the
        // test runs as root, can enter the folder.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                  | fs::perms::others_read | fs::perms::others_exec);
        try {
            makeCertificates();
            writeMailboxes(mailboxes);
            pop3Port_ = freePort();
            pop3sPort_ = freePort();
            while (pop3sPort_ == pop3Port_) pop3sPort_ = freePort();
            writeConfig();
            const std::string d = quoted(dir_.string());
            // The command's output is appended to dir/out, which callers print when start fails; a
            // non-zero status throws with both out and the dovecot log.
            if (run("dovecot -c " + d + "/dovecot.conf </dev/null >>" + d + "/out 2>&1") != 0)
                throw std::runtime_error("dovecot did not start: " + readFile(dir_ / "out") + readFile(dir_ / "dovecot.log"));
            // A zero exit does not mean the listeners accept yet, so each port is polled before
            // the constructor returns.
            waitUntilListening(pop3Port_, dir_ / "dovecot.log");
            waitUntilListening(pop3sPort_, dir_ / "dovecot.log");
        } catch (...) {
            // Stops whatever master already wrote its pid file and removes the folder before the
            // original exception propagates.
            stop();
            throw;
        }
    }

    // Copying is deleted because two copies would both stop the same master and remove the same
    // folder.
    ~DovecotServer() { stop(); }
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    int pop3Port() const { return pop3Port_; }
    int pop3sPort() const { return pop3sPort_; }
    // The CA that signed the server's certificate, and one that signed nothing of it.
    std::filesystem::path caFile() const { return dir_ / "ca.pem"; }
    std::filesystem::path otherCaFile() const { return dir_ / "other-ca.pem"; }
    // The message files of a user's mailbox (new and cur).
    size_t storedMessages(const std::string& user) const
    {
        // Counts regular files in new and cur together, since Maildir moves a message from new to
        // cur once it has been seen; tmp is not counted.
        size_t n = 0;
        for (const char* sub : {"new", "cur"})
            for (const auto& e : std::filesystem::directory_iterator(dir_ / "home" / user / "Maildir" / sub))
                n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    std::string log() const { return readFile(dir_ / "dovecot.log"); }

    // A port of 127.0.0.1 that nothing listens on now.
    static int freePort()
    {
        // Binding port 0 lets the kernel pick an unused port, which getsockname reads back into a.
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no free port");
        ::close(s);
        // ntohs turns the network-order port read back by getsockname into a host-order int.
        return ntohs(a.sin_port);
    }

    static void waitUntilListening(int port, const std::filesystem::path& log)
    {
        // Up to 200 attempts 50 ms apart, about 10 seconds, before giving up with the dovecot log
        // in the error.
        for (int attempt = 0; attempt < 200; ++attempt) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(s);
            if (up) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("dovecot is not listening on port " + std::to_string(port) + ": " + readFile(log));
    }

    // Stops the dovecot whose master wrote `pidFile`, waiting for it to end.
    static void stopMaster(const std::filesystem::path& pidFile)
    {
        std::ifstream in(pidFile);
        pid_t pid = 0;
        // Nothing is done when the pid file is missing, unreadable or holds no positive pid; kill
        // with signal 0 sends nothing and only tells whether the process still exists.
        if (in >> pid && pid > 0 && ::kill(pid, SIGTERM) == 0) {
            // 400 checks 25 ms apart give the master about 10 seconds to end after SIGTERM.
            for (int attempt = 0; attempt < 400 && ::kill(pid, 0) == 0; ++attempt)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            // A master that did not stop in 10 s is not left running after the test.
            if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
        }
    }


    // Reads the file as raw bytes; a missing file gives an empty string, so error messages can
    // append logs that were never written.
    static std::string readFile(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Wraps the text in single quotes for the shell and turns each embedded quote into '\''
    // (close, escaped quote, reopen): it's becomes 'it'\''s'.
    static std::string quoted(const std::string& s)
    {
        std::string out = "'";
        for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

private:
    // Truncates any existing file; the stream check after writing turns an open or write failure
    // into an exception.
    static void writeFile(const std::filesystem::path& p, const std::string& text)
    {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + p.string());
    }

    // Runs inside dir_, so the relative file names given to openssl are created in the temporary
    // folder; the combined output goes into the exception text.
    void openssl(const std::string& args) const
    {
        std::string out;
        if (run("cd " + quoted(dir_.string()) + " && openssl " + args + " 2>&1", &out) != 0)
            throw std::runtime_error("openssl " + args + ": " + out);
    }

    // Two self-signed P-256 CAs with unencrypted keys (-nodes), valid two days; only ca.pem signs
    // the server certificate, so a client that trusts only other-ca.pem cannot verify the server.
    void makeCertificates() const
    {
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        openssl("req -x509 " + ec + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Korvan Teste CA'");
        openssl("req -x509 " + ec + " -keyout other-ca.key -out other-ca.pem -days 2 -subj '/CN=Outra CA'");
        writeFile(dir_ / "server.ext",
                  "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        openssl("req " + ec + " -keyout server.key -out server.csr -subj '/CN=localhost'");
        // -CAcreateserial writes ca.srl next to ca.pem to supply the certificate's serial number.
        openssl("x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
                "-extfile server.ext");
    }

    void writeMailboxes(const std::vector<Mailbox>& mailboxes) const
    {
        namespace fs = std::filesystem;
        std::string users;
        for (const Mailbox& m : mailboxes) {
            // A passwd-file line with the password in the {PLAIN} scheme and every later field
            // empty; uid, gid and home come from the static userdb in writeConfig.
            users += m.user + ":{PLAIN}" + m.password + "::::::\n";
            const fs::path maildir = dir_ / "home" / m.user / "Maildir";
            // tmp is created too, since a Maildir needs all three subfolders.
            for (const char* sub : {"new", "cur", "tmp"}) fs::create_directories(maildir / sub);
            // Dovecot numbers new messages in the order of the time at the start of their names.
            for (size_t i = 0; i < m.messages.size(); ++i)
                writeFile(maildir / "new" / (std::to_string(1700000000 + i) + ".M" + std::to_string(i) + "P1.korvan"),
                          m.messages[i]);
        }
        writeFile(dir_ / "users", users);
        if (::getuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody) throw std::runtime_error("no user nobody");
            for (const auto& e : fs::recursive_directory_iterator(dir_ / "home"))
                if (::lchown(e.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) throw std::runtime_error("chown");
            // recursive_directory_iterator does not yield its starting folder, so home itself is
            // chowned after the loop; lchown changes links themselves rather than their targets.
            if (::lchown((dir_ / "home").c_str(), nobody->pw_uid, nobody->pw_gid) != 0) throw std::runtime_error("chown");
        }
    }

    void writeConfig() const
    {
        const std::string d = dir_.string();
        std::string owner, users;
        // As root the userdb owner is nobody with group nogroup, or a group named nobody when
        // nogroup does not exist; otherwise the caller's numeric uid and gid are used and the
        // caller's name also becomes the login and internal user.
        if (::getuid() == 0) {
            const group* g = ::getgrnam("nogroup");
            owner = std::string("uid=nobody gid=") + (g ? "nogroup" : "nobody");
        } else {
            const passwd* me = ::getpwuid(::getuid());
            const std::string name = me ? me->pw_name : std::to_string(::getuid());
            owner = "uid=" + std::to_string(::getuid()) + " gid=" + std::to_string(::getgid());
            users = "default_login_user = " + name + "\ndefault_internal_user = " + name + "\n";
        }
        // The < prefix makes dovecot read the certificate and key from those files; plaintext
        // authentication is allowed so tests can log in on the unencrypted port.
        writeFile(dir_ / "dovecot.conf",
                  users +
                  "protocols = pop3\n"
                  "listen = 127.0.0.1\n"
                  "base_dir = " + d + "/run\n"
                  "state_dir = " + d + "/state\n"
                  "log_path = " + d + "/dovecot.log\n"
                  "ssl = yes\n"
                  "ssl_cert = <" + d + "/server.pem\n"
                  "ssl_key = <" + d + "/server.key\n"
                  "ssl_min_protocol = TLSv1.2\n"
                  "disable_plaintext_auth = no\n"
                  "auth_mechanisms = plain login\n"
                  // Refused logins are answered at once and do not slow down the next tests.
                  "auth_failure_delay = 0\n"
                  "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
                  "mail_location = maildir:~/Maildir\n"
                  "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " + d + "/users\n}\n"
                  "userdb {\n  driver = static\n  args = " + owner + " home=" + d + "/home/%u\n}\n"
                  "service pop3-login {\n"
                  "  inet_listener pop3 {\n    port = " + std::to_string(pop3Port_) + "\n  }\n"
                  "  inet_listener pop3s {\n    port = " + std::to_string(pop3sPort_) + "\n    ssl = yes\n  }\n"
                  "}\n");
    }

    // An empty dir_ means already stopped; remove_all with an error_code reports failure there
    // instead of throwing out of the destructor.
    void stop()
    {
        if (dir_.empty()) return;
        stopMaster(dir_ / "run" / "master.pid");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        dir_.clear();
    }

    // Root of everything the server uses; empty once stop() has run.
    std::filesystem::path dir_;
    int pop3Port_ = 0;
    int pop3sPort_ = 0;
};

} // namespace korvan::test
