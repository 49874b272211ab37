// `korvan-dbf index ...`: CDX index files from the command line.
//
//   korvan-dbf index list INDEXFILE
//   korvan-dbf index create TABLE INDEXFILE TAG EXPR [--for EXPR] [--descending] [--unique]
//   korvan-dbf index dump TABLE INDEXFILE TAG
//   korvan-dbf index check TABLE INDEXFILE ...
//   korvan-dbf index reindex TABLE INDEXFILE ...
//
// "--oem" (CP850) or "--ansi" (Windows-1252) anywhere forces the table's code page (what dump
// prints for character keys); otherwise the header's language byte names it, CP850 when it does not.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "store/cdx.h"
#include "store/cdx_check.h"
#include "store/codepage.h"
#include "store/error.h"
#include "store/expr.h"
#include "store/key_encoding.h"
#include "store/path.h"
#include "store/table.h"

using namespace korvan::store;

namespace {

// Runs the "korvan-dbf index" verbs. runIndexCommand strips --oem and --ansi from anywhere in the
// arguments, takes the first remaining word as the verb, and dispatches to cmdList, cmdCreate,
// cmdDump, cmdCheck or cmdReindex. Each of these resolves index names through indexPath. Tables
// open through openTable: shared and read-only for dump and check, exclusive and writable for
// create and reindex. --ansi is kept in the file-wide forcedCodePage, while --oem travels as a
// flag and wins when both are given.
const char* const kIndexUsage =
    "uso:\n"
    "  korvan-dbf index list ARQUIVO_INDICE\n"
    "  korvan-dbf index create TABELA ARQUIVO_INDICE TAG EXPRESSAO [--for EXPRESSAO] [--descending] [--unique]\n"
    "  korvan-dbf index dump TABELA ARQUIVO_INDICE TAG\n"
    "  korvan-dbf index check TABELA ARQUIVO_INDICE ...\n"
    "  korvan-dbf index reindex TABELA ARQUIVO_INDICE ...\n"
    "  (--oem / --ansi: texto da tabela em CP850 / Windows-1252)\n";

int indexUsage()
{
    std::cerr << kIndexUsage;
    return 2;
}

// "CLIENTES", with no such file and no extension, becomes CLIENTES.cdx looked up in the current
// folder. An existing path, or one with an extension, is returned as resolved.
std::filesystem::path indexPath(const std::string& arg)
{
    std::filesystem::path p = resolvePath(arg);
    if (!std::filesystem::exists(p) && !p.has_extension())
        p = findFile(p.parent_path().empty() ? "." : p.parent_path(), p.filename().string() + ".cdx");
    return p;
}

// Set only by --ansi in runIndexCommand and read by openTable. Left empty, it lets the header's
// byte decide.
std::optional<CodePage> forcedCodePage;

std::unique_ptr<Table> openTable(const std::string& arg, bool oem, bool exclusive)
{
    OpenOptions o;
    o.oem = true;
    if (oem) o.codePage = CodePage::Cp850;
    else o.codePage = forcedCodePage;
    o.mode = exclusive ? ShareMode::Exclusive : ShareMode::Shared;
    // Exclusive access is the only writable mode; a shared open is always read-only.
    o.readOnly = !exclusive;
    return Table::open(arg, o);
}

int cmdList(const std::vector<std::string>& a)
{
    if (a.size() != 1)
        return indexUsage();
    auto file = CdxFile::open(indexPath(a[0]), true);
    // Prints one tab-separated line per tag, with unique and descending shown only when set. No
    // table is opened.
    for (CdxTag* tag : file->tags()) {
        const TagInfo& t = tag->info();
        std::cout << t.name << "\tkey=" << t.keyExpr << "\tfor=" << t.forExpr << "\tlen=" << t.keyLength;
        if (t.unique)
            std::cout << "\tunique";
        if (t.descending)
            std::cout << "\tdescending";
        std::cout << "\n";
    }
    return 0;
}

// index create TABLE INDEXFILE TAG EXPR [--for EXPR] [--descending] [--unique]
int cmdCreate(const std::vector<std::string>& args, bool oem)
{
    std::vector<std::string> a;
    TagOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--for" && i + 1 < args.size())
            options.forExpr = args[++i];
        else if (args[i] == "--descending")
            options.descending = true;
        else if (args[i] == "--unique")
            options.unique = true;
        else if (args[i].rfind("--", 0) == 0)
            return indexUsage();
        else
            a.push_back(args[i]);
    }
    // Exactly four positional arguments, with any other "--" word refused; an expression with
    // spaces must be quoted as one argument.
    if (a.size() != 4)
        return indexUsage();
    auto table = openTable(a[0], oem, true);
    createIndexTag(*table, indexPath(a[1]), a[2], a[3], options);
    return 0;
}

int cmdDump(const std::vector<std::string>& a, bool oem)
{
    if (a.size() != 3)
        return indexUsage();
    auto table = openTable(a[0], oem, false);
    auto file = CdxFile::open(indexPath(a[1]), true);
    CdxTag* tag = file->findTag(a[2]);
    if (!tag)
        throw StoreError("Tag " + a[2] + " não existe em " + file->displayName());
    // The key expression is compiled against the table's schema only to learn its type, which the
    // tag needs to decode its stored keys.
    Expression key(tag->info().keyExpr, table->schema());
    const char type = key.type();
    tag->setKeyType(type);
    const CodePage cp = table->schema().codePage;
    std::string out;
    tag->forEach(true, [&](std::string_view k, uint32_t recno) {
        out += std::to_string(recno);
        out += '\t';
        // Only character keys are converted to UTF-8 from the table's code page; others print as
        // keyText gives them.
        out += type == 'C' ? toUtf8(keyText(k, type), cp) : keyText(k, type);
        out += '\n';
        // The output is flushed past 65536 bytes, as in the table dump.
        if (out.size() > 1 << 16) {
            std::cout << out;
            out.clear();
        }
        return true;
    });
    std::cout << out;
    return 0;
}

int cmdCheck(const std::vector<std::string>& a, bool oem)
{
    if (a.size() < 2)
        return indexUsage();
    auto table = openTable(a[0], oem, false);
    bool bad = false;
    // Bytes past the records counted: a writer killed before its count. Other engines that count
    // records from the file size read them as a record that no tag holds.
    table->file().lockHeader(true);
    table->file().refreshCount();
    const DbfFile::Tail tail = table->file().tail();
    table->file().unlockHeader();
    if (tail.bytes > 0) {
        bad = true;
        const uint64_t len = uint64_t(table->schema().recordLength);
        // Whole records are bytes divided by record length: a 250-byte tail with 100-byte records
        // reports 2.
        std::cout << table->name() << ": " << tail.bytes << " bytes além dos " << table->file().recordCount()
                  << " registros contados (" << tail.bytes / len << " registro(s) inteiro(s) que uma inclusão "
                  << "interrompida deixou); a próxima inclusão os remove\n";
    }
    for (size_t i = 1; i < a.size(); ++i) {
        const auto path = indexPath(a[i]);
        // Every tag of every named file is checked. A clean tag prints its key count; a bad one
        // prints each problem indented.
        for (const TagCheck& r : checkIndexFile(*table, path)) {
            std::string where = path.filename().string() + " " + r.tag;
            if (r.ok()) {
                std::cout << where << ": ok, " << r.found << " chaves\n";
                continue;
            }
            bad = true;
            std::cout << where << ": " << r.problems.size() << " problemas (" << r.found << " chaves, "
                      << r.expected << " esperadas)\n";
            for (const auto& p : r.problems)
                std::cout << "  " << p << "\n";
        }
    }
    // Status 1 when any tag failed or a tail was found.
    return bad ? 1 : 0;
}

int cmdReindex(const std::vector<std::string>& a, bool oem)
{
    if (a.size() < 2)
        return indexUsage();
    auto table = openTable(a[0], oem, true);
    // Files are rebuilt in the order given; an exception stops the remaining ones.
    for (size_t i = 1; i < a.size(); ++i)
        reindexFile(*table, indexPath(a[i]));
    return 0;
}

} // namespace

int runIndexCommand(const std::vector<std::string>& args)
{
    bool oem = false;
    std::vector<std::string> a;
    for (const auto& s : args) {
        // Options are removed wherever they appear, so "index list --oem X" still sees one
        // positional argument.
        if (s == "--oem")
            oem = true;
        else if (s == "--ansi")
            forcedCodePage = CodePage::Win1252;
        else
            a.push_back(s);
    }
    if (a.empty())
        return indexUsage();
    const std::string verb = a[0];
    a.erase(a.begin());
    // Help is checked after the options are stripped, so "--oem help" also prints it.
    if (verb == "--help" || verb == "-h" || verb == "help") {
        std::cout << kIndexUsage;
        return 0;
    }
    if (verb == "list")
        return cmdList(a);
    if (verb == "create")
        return cmdCreate(a, oem);
    if (verb == "dump")
        return cmdDump(a, oem);
    if (verb == "check")
        return cmdCheck(a, oem);
    if (verb == "reindex")
        return cmdReindex(a, oem);
    return indexUsage();
}
