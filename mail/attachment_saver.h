#pragma once
// Saving a received attachment into the company's archive folder, where the import window takes
// it from. The name comes from a stranger's e-mail and the bytes too, so:
//   - the name is reduced to a bare file name (the last part after any "/" or "\", control
//     characters removed, blanks trimmed; "." and ".." are no names);
//   - only an NF-e is saved: well-formed XML whose root element is nfeProc, NFe or enviNFe;
//   - an existing file of that name (compared without regard to case, as on the ERP's drives) is
//     never overwritten: the name alone recognises an invoice received before;
//   - a missing archive folder is created.
#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

namespace korvan::mail {

// The bare, safe file name of an attachment's name; empty when nothing usable is left.
QString safeAttachmentName(const QString& name);

// True when `bytes` are a well-formed XML document whose root element (its local name) is
// nfeProc, NFe or enviNFe.
bool looksLikeNfe(std::string_view bytes);

enum class SaveStatus {
    Saved,
    Duplicate,   // a file of that name is already in the folder
    NotNfe,      // the content is not an NF-e
    BadName,     // nothing usable in the name
};

struct SavedAttachment {
    SaveStatus status = SaveStatus::BadName;
    QString fileName;                  // the safe name (empty for BadName)
    std::filesystem::path path;        // the file written (Saved), or the one found (Duplicate)
};

// Saves `content` under the safe form of `name` in `folder`. A file that cannot be written throws
// MailError (Kind::File) and leaves no partial file behind.
SavedAttachment saveAttachment(const std::filesystem::path& folder, const QString& name, const std::string& content);

} // namespace korvan::mail
