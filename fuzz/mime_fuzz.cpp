// Reads arbitrary bytes as a received e-mail and puts every attachment through the checks that
// come before saving it: any input ends in a message (maybe empty), never in a crash.
#include <cstdint>
#include <string_view>

#include "mail/attachment_saver.h"
#include "mail/mime_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto m = korvan::mail::parseMessage(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)korvan::mail::longDateText(m.date);
    (void)korvan::mail::shortDateText(m.date);
    for (const auto& a : m.attachments) {
        const QString name = korvan::mail::safeAttachmentName(a.fileName);
        if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QLatin1String(".."))
            __builtin_trap();
        (void)korvan::mail::looksLikeNfe(a.content);
    }
    return 0;
}
