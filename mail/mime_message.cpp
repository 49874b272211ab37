/*
 * Turns raw message bytes into a MimeMessage by running a GMime parser whose fallback for
 * undeclared 8-bit headers is UTF-8 and then Windows-1252. It copies the header fields and then
 * calls walk, which goes down the body depth-first and gives each leaf the next partCount index.
 * Each leaf becomes an attachment or a text part, or is skipped. The small helpers copy GMime's C
 * strings and memory streams into QString and std::string, and free whatever GMime hands over. The
 * two date formatters convert the parsed date to local time only when it is shown.
 */
#include "mail/mime_message.h"

#include <gmime/gmime.h>

#include <mutex>

namespace korvan::mail {

namespace {

void gmimeInit()
{
    // g_mime_init runs once per process, even if parseMessage is called from several threads, and
    // always before GMime is used.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Multiparts nested deeper than this are not walked (no real message comes near it).
constexpr int kMaxDepth = 32;

// Text in `charset` as Unicode: the declared charset when it converts, else UTF-8 when the bytes
// are valid UTF-8, else Windows-1252, else Latin-1 (which takes any byte).
QString toUnicode(const std::string& bytes, const char* charset)
{
    // On failure the GError is cleared and false is returned, leaving out untouched; on success
    // the GLib buffer is copied into out and freed.
    auto convert = [&](const char* from, QString& out) {
        gsize written = 0;
        GError* error = nullptr;
        gchar* text = g_convert(bytes.data(), gssize(bytes.size()), "UTF-8", from, nullptr, &written, &error);
        if (!text) {
            g_clear_error(&error);
            return false;
        }
        out = QString::fromUtf8(text, qsizetype(written));
        g_free(text);
        return true;
    };
    QString out;
    // The declared name is mapped to its iconv name first; a null or empty charset goes straight
    // to the UTF-8 check, so Latin-1 bytes such as a lone 0xE1 with no charset end up converted as
    // Windows-1252.
    if (charset && *charset && convert(g_mime_charset_iconv_name(charset), out)) return out;
    if (g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr))
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    if (convert("WINDOWS-1252", out)) return out;
    // Latin-1 maps each byte to one character, so this last step cannot fail; it is reached only
    // when Windows-1252 conversion rejects a byte.
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

QString fromUtf8(const char* s)
{
    // GMime getters return null for absent values, and that becomes an empty QString.
    return s ? QString::fromUtf8(s) : QString();
}

// Takes a string that GLib allocated, copies it, then frees it; a null pointer gives an empty
// QString.
QString takeUtf8(char* s)
{
    QString out = fromUtf8(s);
    g_free(s);
    return out;
}

QStringList splitLines(QString text)
{
    // CRLF is replaced before lone CR so that "\r\n" counts as one break: "a\r\nb\r\n" becomes
    // "a\nb\n", which splits into ["a","b",""].
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Only one trailing empty entry is dropped, so "a\n\n" keeps a blank second line: ["a",""].
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

std::string streamBytes(GMimeStream* stream)
{
    // The stream must be a GMimeStreamMem; its bytes are copied, so the result outlives the
    // stream.
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return array ? std::string(reinterpret_cast<const char*>(array->data), array->len) : std::string();
}

std::string decodedContent(GMimePart* part)
{
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper) return {};
    GMimeStream* stream = g_mime_stream_mem_new();
    // A part without content gives empty bytes; otherwise the content is decoded into a memory
    // stream that is freed after the copy.
    g_mime_data_wrapper_write_to_stream(wrapper, stream);   // undoes base64 / quoted-printable
    std::string bytes = streamBytes(stream);
    g_object_unref(stream);
    return bytes;
}

QString mimeType(GMimeObject* object)
{
    GMimeContentType* type = g_mime_object_get_content_type(object);
    // Lowercased, so "Text/Plain" compares as "text/plain"; the string GMime allocates is freed by
    // takeUtf8.
    return type ? takeUtf8(g_mime_content_type_get_mime_type(type)).toLower() : QString();
}

// The file name of an enclosed message: its disposition's, else its content type's.
QString enclosedFileName(GMimeObject* object)
{
    if (GMimeContentDisposition* d = g_mime_object_get_content_disposition(object))
        if (const char* name = g_mime_content_disposition_get_parameter(d, "filename"); name && *name)
            return fromUtf8(name);
    if (GMimeContentType* t = g_mime_object_get_content_type(object))
        if (const char* name = g_mime_content_type_get_parameter(t, "name"); name && *name) return fromUtf8(name);
    return {};
}

void walk(GMimeObject* object, MimeMessage& out, int depth)
{
    if (GMIME_IS_MULTIPART(object)) {
        // Multipart containers take no index themselves; past 32 levels their children are dropped
        // without spending any index.
        if (depth >= kMaxDepth) return;
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) walk(g_mime_multipart_get_part(multipart, i), out, depth + 1);
        return;
    }
    // The index is taken before the kind is known, so skipped parts still advance partCount and
    // later indexes keep following the message's part order.
    const int index = out.partCount++;
    // An enclosed message is kept in its serialized form, headers and body together; without a
    // name it is dropped, but its index is already spent.
    if (GMIME_IS_MESSAGE_PART(object)) {
        const QString name = enclosedFileName(object);
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (name.isEmpty() || !inner) return;
        GMimeStream* stream = g_mime_stream_mem_new();
        g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, stream);
        out.attachments.push_back({index, name, mimeType(object), streamBytes(stream)});
        g_object_unref(stream);
        return;
    }
    if (!GMIME_IS_PART(object)) return;
    GMimePart* part = GMIME_PART(object);
    const char* fileName = g_mime_part_get_filename(part);
    if ((fileName && *fileName) || g_mime_part_is_attachment(part)) {
        out.attachments.push_back({index, fromUtf8(fileName), mimeType(object), decodedContent(part)});
        return;
    }
    // Other unnamed parts that are not text, such as images, fall through and only consume their
    // index.
    if (GMIME_IS_TEXT_PART(object)) {
        const char* charset = nullptr;
        if (GMimeContentType* t = g_mime_object_get_content_type(object))
            charset = g_mime_content_type_get_parameter(t, "charset");
        out.texts.push_back({index, mimeType(object), splitLines(toUnicode(decodedContent(part), charset))});
    }
}

QString addressText(InternetAddressList* list)
{
    if (!list || internet_address_list_length(list) == 0) return {};
    // The addresses come back in display form, not re-encoded, for example "Nome
    // <endereco@dominio>".
    return takeUtf8(internet_address_list_to_string(list, nullptr, FALSE));
}

// Only bare addresses are collected, and empty ones are dropped; groups are flattened up to four
// levels, and deeper groups are ignored.
void appendAddresses(InternetAddressList* list, QStringList& out, int depth = 0)
{
    if (!list) return;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            const QString addr = fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
            if (!addr.isEmpty()) out << addr;
        } else if (INTERNET_ADDRESS_IS_GROUP(a) && depth < 4) {
            appendAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out, depth + 1);
        }
    }
}

} // namespace

const MimeAttachment* MimeMessage::attachment(int index) const
{
    // Matches on the part index, not on the vector position, because skipped parts leave gaps;
    // returns null when no attachment has that index.
    for (const MimeAttachment& a : attachments)
        if (a.index == index) return &a;
    return nullptr;
}

MimeMessage parseMessage(std::string_view raw)
{
    gmimeInit();
    MimeMessage out;
    GMimeParserOptions* options = g_mime_parser_options_new();
    // Header text in raw 8 bits (no encoded words) is taken as UTF-8 when it is, else Windows-1252.
    const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(options, fallback);
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    // An unreadable message gives null, so every field stays empty; the cleanup below still runs.
    GMimeMessage* message = g_mime_parser_construct_message(parser, options);
    if (message) {
        GMimeObject* object = GMIME_OBJECT(message);
        out.from = addressText(g_mime_message_get_from(message));
        // If no address parses from From, the raw header trimmed is shown instead.
        if (out.from.isEmpty()) out.from = fromUtf8(g_mime_object_get_header(object, "From")).trimmed();
        out.subject = fromUtf8(g_mime_message_get_subject(message));
        if (GDateTime* date = g_mime_message_get_date(message)) {
            const qint64 seconds = g_date_time_to_unix(date);
            const int offset = int(g_date_time_get_utc_offset(date) / G_TIME_SPAN_SECOND);
            // The date keeps its own UTC offset: -03:00 is -10800000000 µs, which divided by
            // G_TIME_SPAN_SECOND is -10800 s; only the formatters convert it to local time.
            out.date = QDateTime::fromSecsSinceEpoch(seconds, Qt::OffsetFromUTC, offset);
        }
        appendAddresses(g_mime_message_get_cc(message), out.cc);
        if (const char* receipt = g_mime_object_get_header(object, "Disposition-Notification-To")) {
            InternetAddressList* list = internet_address_list_parse(options, receipt);
            // The receipt header is parsed as an address list; if no address comes out, the raw
            // text trimmed is kept.
            out.receiptTo = addressText(list);
            if (list) g_object_unref(list);
            if (out.receiptTo.isEmpty()) out.receiptTo = fromUtf8(receipt).trimmed();
        }
        // Walking starts at depth 0, so a body that is not multipart becomes part 0.
        if (GMimeObject* body = g_mime_message_get_mime_part(message)) walk(body, out, 0);
        g_object_unref(message);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    g_mime_parser_options_free(options);
    return out;
}

QString longDateText(const QDateTime& date)
{
    if (!date.isValid()) return {};
    static const char* const months[] = {"jan", "fev", "mar", "abr", "mai", "jun",
                                         "jul", "ago", "set", "out", "nov", "dez"};
    // Months 1 to 12 index the table 0 to 11: a local date of 5 March 2026 at 14:07:09 gives "05
    // mar 2026 14:07:09".
    const QDateTime local = date.toLocalTime();
    return QStringLiteral("%1 %2 %3 %4")
        .arg(local.date().day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[local.date().month() - 1]))
        .arg(local.date().year(), 4, 10, QLatin1Char('0'))
        .arg(local.time().toString(QStringLiteral("HH:mm:ss")));
}

QString shortDateText(const QDateTime& date)
{
    return date.isValid() ? date.toLocalTime().date().toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

} // namespace korvan::mail
