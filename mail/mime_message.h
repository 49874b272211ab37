#pragma once
// A received e-mail read through GMime: what the mailbox window lists and shows of it.
//
// Headers are decoded (encoded words, RFC 2231 file names, undeclared 8-bit text taken as UTF-8
// or else Windows-1252), bodies decoded from base64 or quoted-printable, and every text converted
// from its charset to UTF-8. The message is walked depth-first through its multiparts; every leaf
// part gets the next index, counted from 0:
//   - an attachment: a part with a file name or an "attachment" disposition (an enclosed message
//     with a file name too); its decoded bytes are kept for saving;
//   - a text part: any other text/* part, its text split into lines;
//   - anything else (an enclosed message without a name, an unnamed image) keeps its index and is
//     skipped.
// A message's own body that is not multipart is its only part (index 0).
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

namespace korvan::mail {

struct MimeTextPart {
    int index = 0;
    QString contentType;   // "text/plain", "text/html"
    QStringList lines;     // the decoded text, line by line (no final empty line)
};

struct MimeAttachment {
    int index = 0;
    QString fileName;      // as the message names it (decoded, not yet made safe)
    QString contentType;   // "application/xml", ...
    std::string content;   // the decoded bytes
};

struct MimeMessage {
    QString from;          // the sender as the header gives it: "Nome <endereco@dominio>"
    QString subject;
    QDateTime date;        // invalid when the message has no readable date
    QStringList cc;        // the addresses of the copy list, in order
    QString receiptTo;     // the read-receipt address (Disposition-Notification-To) as text
    std::vector<MimeTextPart> texts;
    std::vector<MimeAttachment> attachments;
    int partCount = 0;     // leaf parts, every kind

    const MimeAttachment* attachment(int index) const;
};

// Reads a whole message or only its header (the answer to "TOP n 0"). Never throws: what cannot
// be read stays empty.
MimeMessage parseMessage(std::string_view raw);

// A date as the reading area shows it, in local time: "dd mmm yyyy hh:mm:ss" with the Portuguese
// month abbreviation ("05 mar 2026 14:07:09"); empty for an invalid date.
QString longDateText(const QDateTime& date);
// A date as the message list shows it, in local time: "dd/MM/yyyy"; empty for an invalid date.
QString shortDateText(const QDateTime& date);

} // namespace korvan::mail
