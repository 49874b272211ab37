#pragma once
// The demo generator's mailbox served by dovecot with the configuration it writes, in a temporary
// folder of its own; the destructor stops the server and removes the folder.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/mail/dovecot_server.h"
#include "tools/demo/demo_mailbox.h"

namespace korvan::test {

namespace fs = std::filesystem;

// The demo's dovecot, started from the written configuration and stopped at the end of the test.
class ServedDemo {
public:
    ServedDemo()
    {
        char tmpl[] = "/tmp/korvan-demo-mail-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                   | fs::perms::others_read | fs::perms::others_exec);
        mailbox = korvan::demo::writeMailbox(root_ / "CORREIO", DovecotServer::freePort());
        const std::string d = DovecotServer::quoted(mailbox.dir.string());
        started_ = run("dovecot -c " + d + "/dovecot.conf </dev/null >>" + d + "/out 2>&1") == 0;
        if (started_) DovecotServer::waitUntilListening(mailbox.port, mailbox.dir / "dovecot.log");
    }
    ~ServedDemo()
    {
        DovecotServer::stopMaster(mailbox.dir / "run" / "master.pid");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    bool started() const { return started_; }
    fs::path root() const { return root_; }

    korvan::demo::DemoMailbox mailbox;

private:
    fs::path root_;
    bool started_ = false;
};

} // namespace korvan::test
