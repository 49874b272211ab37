/*
 * Checks an e-mail attachment and stores it as a file. safeAttachmentName cuts the name down to
 * its last path part. looksLikeNfe parses the bytes with QXmlStreamReader and checks the root
 * element. saveAttachment runs both checks before touching the disk. Only then does it create the
 * folder, look for a match that ignores case, and open the file exclusively to write, sync and
 * close it. Any failure after the file exists removes the file before MailError is thrown.
 */
#include "mail/attachment_saver.h"

#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mail/pop3_client.h"

namespace korvan::mail {

namespace fs = std::filesystem;

QString safeAttachmentName(const QString& name)
{
    QString bare = name;
    // The later of the two separators wins, so both Unix and Windows paths lose their folders: in
    // "a\b/c.xml" '/' is at 3 and '\' at 1, so the cut is 3 and "c.xml" remains. With no separator
    // both give -1 and the name stays whole.
    const qsizetype cut = std::max(bare.lastIndexOf(QLatin1Char('/')), bare.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0) bare = bare.mid(cut + 1);
    QString clean;
    clean.reserve(bare.size());
    // Drops control characters and the Unicode replacement character (U+FFFD). Every other
    // character, spaces included, is kept.
    for (QChar c : bare)
        if (c.category() != QChar::Other_Control && c != QChar(0xFFFD)) clean += c;   // C0, DEL, C1
    // Trimming comes after the filter, so a name made only of blanks or controls ends empty.
    // saveAttachment reports that as BadName.
    clean = clean.trimmed();
    // After the cut, "." and ".." would name the folder itself or its parent, so they count as no
    // name.
    if (clean == QLatin1String(".") || clean == QLatin1String("..")) return {};
    return clean;
}

bool looksLikeNfe(std::string_view bytes)
{
    // fromRawData wraps the bytes without copying, so `bytes` must stay alive for the whole parse,
    // which ends inside this function.
    QXmlStreamReader xml(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())));
    bool rootSeen = false, nfe = false;
    // The loop reads to the end even after a good root, so a syntax error anywhere in the document
    // is still caught by hasError below.
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && !rootSeen) {
            rootSeen = true;
            const auto root = xml.name();
            // xml.name() is the local name, so a namespace prefix on the root does not change the
            // match.
            nfe = root == QLatin1String("nfeProc") || root == QLatin1String("NFe") || root == QLatin1String("enviNFe");
            if (!nfe) return false;
        }
    }
    // An empty or prolog-only document never reaches a root, so nfe stays false and the content is
    // rejected.
    return nfe && !xml.hasError();
}

namespace {

// The entry of `folder` whose name equals `name` without regard to case.
fs::path findCaseless(const fs::path& folder, const QString& name)
{
    // An unreadable folder is reported through `ec` and leaves the loop with no entries, so the
    // search returns an empty path instead of throwing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const QString entry = QString::fromStdString(e.path().filename().string());
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return e.path();
    }
    return {};
}

// Turns an errno value into a MailError of kind File, with the path and the system's text for that
// error.
[[noreturn]] void fileError(const fs::path& path, int error)
{
    throw MailError(MailError::Kind::File, QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                                               .arg(QString::fromStdString(path.string()),
                                                    QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace

SavedAttachment saveAttachment(const fs::path& folder, const QString& name, const std::string& content)
{
    SavedAttachment out;
    out.fileName = safeAttachmentName(name);
    // A name with nothing left returns with the default status BadName and no path.
    if (out.fileName.isEmpty()) return out;
    // The content check comes before any disk work, so a rejected attachment never creates the
    // archive folder.
    if (!looksLikeNfe(content)) {
        out.status = SaveStatus::NotNfe;
        return out;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) fileError(folder, ec.value());
    // The search ignores case, so it catches "NOTA.XML" when "nota.xml" is being saved. O_EXCL
    // alone would not catch that on a case-sensitive file system.
    if (fs::path existing = findCaseless(folder, out.fileName); !existing.empty()) {
        out.status = SaveStatus::Duplicate;
        out.path = existing;
        return out;
    }
    out.path = folder / out.fileName.toStdString();
    // O_EXCL: a file that appeared meanwhile is not overwritten; O_NOFOLLOW: no link is followed.
    const int fd = ::open(out.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        // EEXIST means a file of this exact name appeared between the search and the open. It is
        // reported as a duplicate, with the path already set.
        if (errno == EEXIST) {
            out.status = SaveStatus::Duplicate;
            return out;
        }
        fileError(out.path, errno);
    }
    size_t done = 0;
    // write may store fewer bytes than asked, so the loop advances by n until all the content is
    // written. EINTR retries the same call.
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO is given as the error.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(out.path.c_str());
            fileError(out.path, error);
        }
        done += size_t(n);
    }
    // fsync and close both run before either result is checked, so the descriptor is closed even
    // when the sync fails. The sync error is reported first if there is one.
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (synced || closed) {
        ::unlink(out.path.c_str());
        fileError(out.path, synced ? synced : closed);
    }
    out.status = SaveStatus::Saved;
    return out;
}

} // namespace korvan::mail
