#include "store/cdx_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "store/cdx.h"
#include "store/cdx_pages.h"
#include "store/codepage.h"
#include "store/error.h"
#include "store/expr.h"
#include "store/fault.h"
#include "store/key_encoding.h"
#include "store/key_pass.h"
#include "store/table.h"

namespace korvan::store {

namespace {

struct Compiled {
    CdxFile::TagSpec tagSpec;          // key length as the expression calls for
    int headerKeyLength = 0;           // as the tag's header says
    std::unique_ptr<Expression> key, cond;
};

Compiled compile(CdxTag& tag, const TableSchema& schema)
{
    Compiled c;
    const TagInfo& info = tag.info();
    c.key = std::make_unique<Expression>(info.keyExpr, schema);
    if (!info.forExpr.empty()) {
        c.cond = std::make_unique<Expression>(info.forExpr, schema);
        if (c.cond->type() != 'L')
            throw ExprError("Condição FOR não lógica: \"" + info.forExpr + "\"");
    }
    tag.setKeyType(c.key->type());
    c.tagSpec.name = info.name;
    c.tagSpec.keyExpr = info.keyExpr;
    c.tagSpec.forExpr = info.forExpr;
    c.tagSpec.keyType = c.key->type();
    // Numeric and date keys are always 8 bytes, logical 1; a character key may be cut shorter than
    // its expression (to the largest key a page takes).
    const char type = c.key->type();
    c.headerKeyLength = info.keyLength;
    c.tagSpec.keyLength = type == 'C' ? std::min(info.keyLength, std::max(1, std::min(c.key->width(), kCdxMaxKeyLength)))
                        : type == 'L' ? 1 : 8;
    c.tagSpec.unique = info.unique;
    c.tagSpec.descending = info.descending;
    return c;
}

// The keys the table calls for, in storage order.
void expectedKeys(Table& table, const Compiled& c, std::string& keys, std::vector<uint32_t>& recnos)
{
    const int kl = c.tagSpec.keyLength;
    collectKeys(table, *c.key, c.cond.get(), kl, keys, recnos);
    sortKeyRun(keys, recnos, kl, c.tagSpec.unique);
}

// A key as the report shows it: UTF-8 text for character keys.
std::string show(std::string_view key, char type, CodePage cp)
{
    std::string t = keyText(key, type);
    return "\"" + (type == 'C' ? toUtf8(t, cp) : t) + "\"";
}

} // namespace

std::vector<TagCheck> checkIndexFile(Table& table, const std::filesystem::path& path, size_t maxProblems)
{
    auto file = CdxFile::open(path, !table.exclusive());
    std::vector<TagCheck> out;
    for (CdxTag* tag : file->tags()) {
        TagCheck r;
        r.tag = tag->name();
        Compiled c = compile(*tag, table.schema());
        const int kl = c.tagSpec.keyLength;
        if (kl != c.headerKeyLength) {
            r.problems.push_back("tamanho de chave " + std::to_string(c.headerKeyLength) + " no cabeçalho, a expressão \"" +
                                 c.tagSpec.keyExpr + "\" pede " + std::to_string(kl) + "; reconstrua o índice");
            out.push_back(std::move(r));
            continue;
        }
        // Leaves other engines could not write back: entries narrower than they ever write.
        size_t narrow = 0;
        uint32_t firstNarrow = 0;
        int narrowest = cdx_detail::kMinEntryBytes;
        tag->forEachLeaf([&](uint32_t offset, size_t entries, int entryBytes) {
            if (entries == 0 || entryBytes >= cdx_detail::kMinEntryBytes)
                return;
            if (narrow++ == 0)
                firstNarrow = offset;
            narrowest = std::min(narrowest, entryBytes);
        });
        if (narrow > 0)
            r.problems.push_back(std::to_string(narrow) + (narrow == 1 ? " folha" : " folhas") + " com entradas de " +
                                 std::to_string(narrowest) + " bytes (a primeira na página " +
                                 std::to_string(firstNarrow) + "), que outros programas não conseguem regravar; "
                                 "reconstrua o índice");
        const char type = c.tagSpec.keyType;
        const CodePage cp = table.schema().codePage;
        std::string want;
        std::vector<uint32_t> wantRec;
        expectedKeys(table, c, want, wantRec);
        r.expected = uint32_t(wantRec.size());

        std::string got;
        std::vector<uint32_t> gotRec;
        size_t misplaced = 0, extraLines = 0;
        auto note = [&](std::string line) {
            if (r.problems.size() < maxProblems)
                r.problems.push_back(std::move(line));
            else
                ++extraLines;
        };
        tag->forEach(false, [&](std::string_view k, uint32_t recno) {
            if (!gotRec.empty()) {
                int cmp = std::memcmp(got.data() + got.size() - size_t(kl), k.data(), size_t(kl));
                if (cmp > 0 || (cmp == 0 && gotRec.back() >= recno)) {
                    ++misplaced;
                    note("fora de ordem: registro " + std::to_string(recno) + " chave " + show(k, type, cp) +
                         " depois do registro " + std::to_string(gotRec.back()));
                }
            }
            got.append(k);
            gotRec.push_back(recno);
            return true;
        });
        r.found = uint32_t(gotRec.size());

        // Compare as sorted sets: what is expected but absent, and what is there but not expected.
        std::vector<size_t> order(gotRec.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        if (misplaced)
            std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                int c2 = std::memcmp(got.data() + a * size_t(kl), got.data() + b * size_t(kl), size_t(kl));
                return c2 != 0 ? c2 < 0 : gotRec[a] < gotRec[b];
            });
        size_t i = 0, j = 0;
        while (i < wantRec.size() || j < order.size()) {
            int cmp;
            if (i == wantRec.size())
                cmp = 1;
            else if (j == order.size())
                cmp = -1;
            else {
                cmp = std::memcmp(want.data() + i * size_t(kl), got.data() + order[j] * size_t(kl), size_t(kl));
                if (cmp == 0)
                    cmp = wantRec[i] < gotRec[order[j]] ? -1 : wantRec[i] > gotRec[order[j]] ? 1 : 0;
            }
            if (cmp == 0) {
                ++i;
                ++j;
            } else if (cmp < 0) {
                note("faltando: registro " + std::to_string(wantRec[i]) + " chave " +
                     show(std::string_view(want).substr(i * size_t(kl), size_t(kl)), type, cp));
                ++i;
            } else {
                note("sobrando: registro " + std::to_string(gotRec[order[j]]) + " chave " +
                     show(std::string_view(got).substr(order[j] * size_t(kl), size_t(kl)), type, cp));
                ++j;
            }
        }
        if (r.expected != r.found)
            note("contagem: " + std::to_string(r.found) + " chaves no índice, " + std::to_string(r.expected) +
                 " esperadas");
        if (extraLines)
            r.problems.push_back("... e mais " + std::to_string(extraLines) + " problemas");
        out.push_back(std::move(r));
    }
    return out;
}

void reindexFile(Table& table, const std::filesystem::path& path)
{
    if (!table.exclusive())
        throw StoreError("A tabela " + table.name() + " precisa estar aberta em modo exclusivo para reconstruir o índice " +
                         path.filename().string());
    // The tag definitions first, before anything is written: only the tag directory and the tag
    // headers are needed (the trees may be damaged). The old file stays as it is until the new
    // one, complete and on disk, takes its name.
    std::vector<Compiled> tags;
    struct stat old {};
    {
        auto file = CdxFile::openForRepair(path);
        for (CdxTag* tag : file->tags())
            tags.push_back(compile(*tag, table.schema()));
        if (::stat(path.c_str(), &old) != 0)
            throw StoreError("Não foi possível ler o índice " + path.filename().string() + ": " + systemErrorText(errno));
    }
    std::vector<std::string> keys(tags.size());
    std::vector<std::vector<uint32_t>> recnos(tags.size());
    for (size_t t = 0; t < tags.size(); ++t)
        expectedKeys(table, tags[t], keys[t], recnos[t]);

    // Beside the old file, in the same folder (a rename never crosses file systems). The name is
    // fixed: the table is ours alone, and a file left by a rebuild killed earlier is written over.
    const std::filesystem::path fresh = path.string() + ".tmp";
    // Undo journals (see cdx.cpp) belong to the file they were written for: one left for an
    // earlier temporary file, or for the old file (read-only, so never played back), must not be
    // played back over the new one.
    ::unlink((fresh.string() + ".undo").c_str());
    try {
        auto file = CdxFile::create(fresh, false);
        for (size_t t = 0; t < tags.size(); ++t) {
            file->buildTag(tags[t].tagSpec, keys[t], recnos[t]);
            std::string().swap(keys[t]);
            std::vector<uint32_t>().swap(recnos[t]);
        }
        file->syncToDisk();
        file.reset();
        ::chmod(fresh.c_str(), old.st_mode & 07777);
        if (::chown(fresh.c_str(), old.st_uid, old.st_gid) != 0) {
            // Only the owner's group or root may give it away: the new file stays ours.
        }
        ::unlink((path.string() + ".undo").c_str());
        if (fault::writeFails() || ::rename(fresh.c_str(), path.c_str()) != 0)
            throw StoreError("Não foi possível substituir o índice " + path.filename().string() + ": " +
                             systemErrorText(errno));
    } catch (...) {
        ::unlink(fresh.c_str());
        throw;
    }
    // The new name on disk too: a crash now finds the new file or the old one, whole.
    const std::filesystem::path dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    if (int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    table.reopenIndexFile(path);
}

} // namespace korvan::store
