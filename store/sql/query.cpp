#include "store/sql/query.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>

#include "store/field_codec.h"
#include "store/path.h"
#include "store/sql/connection_impl.h"

namespace korvan::store::sql {
namespace {

std::string_view trimBoth(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// Text read as a number: the empty text is 0.
bool parseDouble(std::string_view text, double& out)
{
    out = 0;
    return parseNumberText(text, out) != Parsed::Invalid;
}

// As "%.15g" writes it (to_chars with a precision is printf's conversion, without its cost).
std::string formatDouble(double d)
{
    char b[40];
    const auto r = std::to_chars(b, b + sizeof b, d, std::chars_format::general, 15);
    return std::string(b, r.ptr);
}

} // namespace

Query::Query(Connection& connection) : conn_(connection) {}
Query::~Query() = default;

void Query::setText(std::string_view text)
{
    close();
    text_.assign(text);
    params_.clear();
    bound_.clear();
}

void Query::addLine(std::string_view line)
{
    close();
    if (!text_.empty()) text_ += "\n";
    text_.append(line);
    params_.clear();
    bound_.clear();
}

void Query::clearText() { setText({}); }

namespace {
template <class V>
void store(std::vector<V>& params, std::vector<bool>& bound, int position, V value)
{
    if (position < 1) throw StoreError("Parâmetro " + std::to_string(position) + " inválido: os parâmetros são numerados a partir de 1");
    if (params.size() < size_t(position)) {
        params.resize(size_t(position));
        bound.resize(size_t(position), false);
    }
    params[size_t(position - 1)] = std::move(value);
    bound[size_t(position - 1)] = true;
}
} // namespace

void Query::bindText(int position, std::string_view value) { store(params_, bound_, position, Cell(std::string(value))); }
void Query::bindFloat(int position, double value) { store(params_, bound_, position, Cell(value)); }
void Query::bindInteger(int position, int64_t value) { store(params_, bound_, position, Cell(value)); }
void Query::bindNull(int position) { store(params_, bound_, position, Cell()); }

void Query::bindDate(int position, const Date& value)
{
    if (value.isNull()) {
        bindNull(position);
        return;
    }
    char b[16];
    std::snprintf(b, sizeof b, "%02d/%02d/%04d", value.day, value.month, value.year);
    bindText(position, b);
}

void Query::open()
{
    close();
    run();
    active_ = true;
    pos_ = 0;
    bof_ = true;
}

void Query::close()
{
    endStatement();
    aside_ = -1;
    asideCells_.clear();
    locatable_ = -1;
    locatedBody_.clear();
    locatorsRead_ = false;
    locators_.clear();
    byRecord_ = Statement();
    counted_ = -1;
    liveSql_.clear();
    active_ = false;
    names_.clear();
    cells_.clear();
    rows_ = 0;
    pos_ = 0;
    bof_ = true;
}

void Query::stopFetching() const
{
    // The current row is read first when it is far past the rows read (moveTo left it for later).
    if (stepping_ && active_ && pos_ >= rows_ && int(pos_) != aside_) {
        try {
            hasRow(pos_);
        } catch (const StoreError&) {
        }
    }
    endStatement();
}

void Query::endStatement() const
{
    live_ = Statement();   // finalized: its tables' locks go with it
    stepping_ = false;
}

bool Query::hasRow(size_t row) const
{
    if (row < rows_ || int(row) == aside_) return true;
    // A row a little past those read is stepped to; a far one read by itself (by its record when
    // the statement tells it, a look-up, else skipping the rows before it).
    if (farRow(row)) {
        if (readByRecord(row)) return true;
        return readAside(row);
    }
    return fetchTo(int(row));
}

bool Query::farRow(size_t row) const
{
    return stepping_ && (row >= rows_ + kFarAhead || (row >= rows_ + kNearAhead && rowsByPosition()));
}

bool Query::rowsByPosition() const { return stepping_ && locatable(); }

bool Query::locatable() const
{
    if (locatable_ >= 0) return locatable_ == 1;
    locatable_ = 0;
    if (!stepping_) return false;
    std::optional<std::string> body = withRowLocator(statementBody());
    if (!body) return false;
    locatedBody_ = std::move(*body);
    // Prepared once to prove it: a first table without records of its own (a view) has no rowid.
    Connection::Impl& d = *conn_.d_;
    try {
        Statement probe(d.prepareNew(overLocated("SELECT korvan_k_"), text_));
    } catch (const SqlError&) {
        locatedBody_.clear();
        return false;
    }
    locatable_ = 1;
    return true;
}

// As overResult, over the statement with its first column telling each row's record (korvan_k_).
std::string Query::overLocated(std::string_view select) const { return over(locatedBody_, true, select); }

void Query::readLocators() const
{
    if (locatorsRead_ || !locatable()) return;
    Connection::Impl& d = *conn_.d_;
    Statement st(d.prepareNew(overLocated("SELECT korvan_k_"), text_));
    bindAll(st.get());
    std::vector<int64_t> records;
    if (counted_ >= 0) records.reserve(size_t(counted_));
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) records.push_back(sqlite3_column_int64(st.get(), 0));
    if (rc != SQLITE_DONE) throw SqlError(d.describeError(), text_);
    locators_ = std::move(records);
    locatorsRead_ = true;
}

// Row `row` read by its record: the statement restricted to the rows of that record, which
// must be exactly one (a join that gives a record twice leaves the row to readAside).
bool Query::readByRecord(size_t row) const
{
    if (!locatable()) return false;
    Connection::Impl& d = *conn_.d_;
    if (d.db != liveDb_) return false;
    readLocators();
    if (row >= locators_.size()) return false;
    if (!byRecord_.get()) {
        std::string select = "SELECT ";
        for (size_t c = 0; c < names_.size(); ++c) select += (c ? ",c" : "c") + std::to_string(c);
        byRecord_ = Statement(d.prepareNew(overLocated(select) + " WHERE korvan_k_ = ?", text_));
    }
    sqlite3_stmt* st = byRecord_.get();
    bindAll(st, 1);
    sqlite3_bind_int64(st, sqlite3_bind_parameter_count(st), locators_[row]);
    std::vector<Cell> cells(names_.size());
    int rc = sqlite3_step(st);
    bool one = rc == SQLITE_ROW;
    if (one) {
        for (int c = 0; c < int(names_.size()); ++c) keepCell(st, c, cells[size_t(c)]);
        rc = sqlite3_step(st);
        one = rc == SQLITE_DONE;
    }
    const bool failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
    const std::string error = failed ? d.describeError() : std::string();
    sqlite3_reset(st);   // its tables' locks go
    if (failed) throw SqlError(error, text_);
    if (!one) return false;
    asideCells_ = std::move(cells);
    aside_ = int(row);
    return true;
}

// Column `column` of the row `st` stands on into `cell` (a text kept in the cell's own string).
void Query::keepCell(sqlite3_stmt* st, int column, Cell& cell) const
{
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER: cell = int64_t(sqlite3_column_int64(st, column)); break;
    case SQLITE_FLOAT: cell = sqlite3_column_double(st, column); break;
    case SQLITE_NULL: cell = std::monostate(); break;
    default: {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
        const size_t bytes = size_t(sqlite3_column_bytes(st, column));
        if (auto* s = std::get_if<std::string>(&cell)) s->assign(t ? t : "", bytes);
        else cell = std::string(t ? t : "", bytes);
    }
    }
}

// Row `row` of a query read on demand, far past the rows read: by a statement of its own that
// skips the rows before it without computing their columns, kept apart from the rows read.
bool Query::readAside(size_t row) const
{
    Connection::Impl& d = *conn_.d_;
    std::string select = "SELECT ";
    for (size_t c = 0; c < names_.size(); ++c) select += (c ? ",c" : "c") + std::to_string(c);
    Statement st(d.prepareNew(overResult(select) + " LIMIT 1 OFFSET " + std::to_string(row), text_));
    bindAll(st.get());
    const int rc = sqlite3_step(st.get());
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) throw SqlError(d.describeError(), text_);
    std::vector<Cell> cells(names_.size());
    for (int c = 0; c < int(names_.size()); ++c) {
        switch (sqlite3_column_type(st.get(), c)) {
        case SQLITE_INTEGER: cells[size_t(c)] = int64_t(sqlite3_column_int64(st.get(), c)); break;
        case SQLITE_FLOAT: cells[size_t(c)] = sqlite3_column_double(st.get(), c); break;
        case SQLITE_NULL: break;
        default: {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), c));
            cells[size_t(c)] = std::string(t ? t : "", size_t(sqlite3_column_bytes(st.get(), c)));
        }
        }
    }
    asideCells_ = std::move(cells);
    aside_ = int(row);
    return true;
}

const Query::Cell& Query::cellOf(size_t row, size_t column) const
{
    return row < rows_ ? cells_[row * names_.size() + column] : asideCells_[column];
}

void Query::bindAll(sqlite3_stmt* st, int extra) const
{
    const int wanted = sqlite3_bind_parameter_count(st) - extra;
    for (int i = 1; i <= wanted; ++i)
        if (size_t(i) > bound_.size() || !bound_[size_t(i - 1)])
            throw SqlError("o parâmetro " + std::to_string(i) + " não recebeu valor", text_);
    if (bound_.size() > size_t(wanted))
        throw SqlError("o comando tem " + std::to_string(wanted) + " parâmetro(s), mas recebeu " + std::to_string(bound_.size()), text_);
    for (int i = 1; i <= wanted; ++i) {
        const Cell& v = params_[size_t(i - 1)];
        if (auto* s = std::get_if<std::string>(&v)) sqlite3_bind_text(st, i, s->data(), int(s->size()), SQLITE_TRANSIENT);
        else if (auto* n = std::get_if<int64_t>(&v)) sqlite3_bind_int64(st, i, *n);
        else if (auto* f = std::get_if<double>(&v)) sqlite3_bind_double(st, i, *f);
        else sqlite3_bind_null(st, i);
    }
}

// Steps `st` once: its row appended to cells_ (true), or the end (false). Throws SqlError.
bool Query::stepRow(sqlite3_stmt* st, int cols) const
{
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) throw SqlError(conn_.d_->describeError(), text_);
    for (int c = 0; c < cols; ++c) {
        switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER: cells_.emplace_back(int64_t(sqlite3_column_int64(st, c))); break;
        case SQLITE_FLOAT: cells_.emplace_back(sqlite3_column_double(st, c)); break;
        case SQLITE_NULL: cells_.emplace_back(); break;
        default: {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            cells_.emplace_back(std::string(t ? t : "", size_t(sqlite3_column_bytes(st, c))));
        }
        }
    }
    ++rows_;
    return true;
}

void Query::run()
{
    Connection::Impl& d = *conn_.d_;
    try {
        d.connect();
    } catch (const StoreError& e) {
        throw SqlError(e.what(), text_);
    }
    for (int attempt = 0;; ++attempt) {
        // The statement cache entry stays put while the statement runs (only disconnecting or a
        // new text clears the cache).
        const RewrittenStatement& rw = d.rewrite(text_);
        try {
            d.ensureTables(rw.tables);
        } catch (const StoreError& e) {
            throw SqlError(e.what(), text_);
        }
        // On demand the statement is a copy of its own: it stays half-way while other statements
        // (the same text included) run.
        Statement own;
        sqlite3_stmt* st = nullptr;
        try {
            if (onDemand_) {
                own = Statement(d.prepareNew(rw.sql, text_));
                st = own.get();
            } else {
                st = d.cached(rw.sql, text_);
            }
        } catch (const SqlError&) {
            // A column or table the statement names may have appeared since the table was registered.
            if (attempt == 0 && d.recoverChanged(rw.tables)) continue;
            throw;
        }
        bindAll(st);
        const int cols = sqlite3_column_count(st);
        // The column names of the statement run last are kept: a statement run again (a look-up
        // by a new value) has the same ones, compared rather than made again.
        bool sameNames = namesKept_.size() == size_t(cols);
        for (int c = 0; sameNames && c < cols; ++c) sameNames = namesKept_[size_t(c)] == sqlite3_column_name(st, c);
        if (!sameNames) {
            namesKept_.clear();
            for (int c = 0; c < cols; ++c) namesKept_.emplace_back(sqlite3_column_name(st, c));
        }
        cells_.clear();   // emptied by close()
        rows_ = 0;
        d.host.lastError.clear();
        try {
            if (onDemand_) {
                // The first row now, so that a statement that cannot run fails here as any other.
                stepping_ = stepRow(st, cols);
                if (stepping_) {
                    live_ = std::move(own);
                    liveDb_ = d.db;
                    liveSql_ = rw.sql;
                }
            } else {
                while (stepRow(st, cols)) {}
            }
        } catch (const SqlError&) {
            endStatement();
            if (!onDemand_) {
                sqlite3_reset(st);
                sqlite3_clear_bindings(st);
            }
            cells_.clear();
            rows_ = 0;
            if (attempt == 0 && d.recoverStale()) continue;
            throw;
        }
        if (!onDemand_) {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
        names_ = namesKept_;
        return;
    }
}

bool Query::fetchTo(int row) const
{
    if (row < 0) return false;
    while (stepping_ && rows_ <= size_t(row)) {
        if (conn_.d_->db != liveDb_) {   // the connection was closed under the statement
            endStatement();
            break;
        }
        try {
            if (!stepRow(live_.get(), int(names_.size()))) endStatement();
        } catch (const SqlError&) {
            endStatement();
            throw;
        }
    }
    return size_t(row) < rows_;
}

void Query::fetchAll() const { fetchTo(INT_MAX - 1); }

// The statement read on demand, in SQLite's form, without a final semicolon.
std::string_view Query::statementBody() const
{
    std::string_view sql = liveSql_;
    while (!sql.empty() && (sql.back() == ';' || std::isspace(static_cast<unsigned char>(sql.back())))) sql.remove_suffix(1);
    return sql;
}

// A statement over this query's result, its columns named c0, c1, ... by position: SQLite
// flattens it into the query's own, so that it computes only what `select` uses, in the
// query's order (or in any order, without the statement's final ORDER BY, when `ordered` is
// false: a count).
std::string Query::overResult(std::string_view select, bool ordered) const
{
    std::string_view sql = statementBody();
    if (!ordered) sql = withoutFinalOrderBy(sql);
    return over(sql, false, select);
}

// `select` over `body` named korvan_result_, its columns c0, c1, ... (after korvan_k_, the
// record of each row, when `located`).
std::string Query::over(std::string_view body, bool located, std::string_view select) const
{
    std::string s = located ? "WITH korvan_result_(korvan_k_," : "WITH korvan_result_(";
    for (size_t c = 0; c < names_.size(); ++c) s += (c ? ",c" : "c") + std::to_string(c);
    s += ") AS (\n";
    s += body;
    s += "\n) ";
    s += select;
    s += " FROM korvan_result_";
    return s;
}

int Query::recordCount() const
{
    if (!stepping_) return int(rows_);
    if (counted_ < 0) {
        Connection::Impl& d = *conn_.d_;
        // The same statement without its columns and without its final order, which changes no
        // count: counted by count(*) once the order is gone (SQLite then flattens it into the
        // aggregate), else stepped (count(*) would keep the columns of a statement with an
        // order, which SQLite does not flatten into an aggregate).
        const std::string_view sql = statementBody();
        const bool aggregate = withoutFinalOrderBy(sql).size() < sql.size();
        Statement count(d.prepareNew(aggregate ? overResult("SELECT count(*)", false) : overResult("SELECT 1"), text_));
        bindAll(count.get());
        long long n = 0;
        int rc;
        if (aggregate) {
            rc = sqlite3_step(count.get());
            if (rc == SQLITE_ROW) {
                n = sqlite3_column_int64(count.get(), 0);
                rc = sqlite3_step(count.get());
            }
        } else {
            while ((rc = sqlite3_step(count.get())) == SQLITE_ROW) ++n;
        }
        if (rc != SQLITE_DONE) throw SqlError(d.describeError(), text_);
        counted_ = n;
    }
    // The files may have changed between the two statements: never fewer than the rows read.
    return int(std::max<long long>(counted_, (long long)rows_));
}

void Query::readColumn(int column, std::vector<Cell>& out) const
{
    out.clear();
    if (!active_ || column < 0 || size_t(column) >= names_.size()) return;
    if (!stepping_) {
        out.reserve(rows_);
        for (size_t r = 0; r < rows_; ++r) out.push_back(cells_[r * names_.size() + size_t(column)]);
        return;
    }
    if (counted_ >= 0) out.reserve(size_t(counted_));
    readColumns({column}, [&](const std::vector<Cell>& row) { out.push_back(row[0]); });
}

void Query::readColumns(const std::vector<int>& columns, const std::function<void(const std::vector<Cell>&)>& row) const
{
    if (!active_ || columns.empty()) return;
    for (int c : columns)
        if (c < 0 || size_t(c) >= names_.size()) throw StoreError("Coluna " + std::to_string(c + 1) + " fora do resultado da consulta");
    std::vector<Cell> cells(columns.size());
    if (!stepping_) {
        for (size_t r = 0; r < rows_; ++r) {
            for (size_t i = 0; i < columns.size(); ++i) cells[i] = cells_[r * names_.size() + size_t(columns[i])];
            row(cells);
        }
        return;
    }
    Connection::Impl& d = *conn_.d_;
    // The first pass over the whole result also reads each row's record, when the statement
    // tells it (rows by position from then on).
    const bool locate = !locatorsRead_ && locatable();
    std::string select = locate ? "SELECT korvan_k_" : "SELECT ";
    for (size_t i = 0; i < columns.size(); ++i) select += (i || locate ? ",c" : "c") + std::to_string(columns[i]);
    Statement st(d.prepareNew(locate ? overLocated(select) : overResult(select), text_));
    bindAll(st.get());
    const int first = locate ? 1 : 0;
    std::vector<int64_t> records;
    if (locate && counted_ >= 0) records.reserve(size_t(counted_));
    long long n = 0;
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        if (locate) records.push_back(sqlite3_column_int64(st.get(), 0));
        for (int i = 0; i < int(columns.size()); ++i) keepCell(st.get(), first + i, cells[size_t(i)]);
        row(cells);
        ++n;
    }
    if (rc != SQLITE_DONE) throw SqlError(d.describeError(), text_);
    if (counted_ < 0) counted_ = n;
    if (locate) {
        locators_ = std::move(records);
        locatorsRead_ = true;
    }
}

bool Query::first()
{
    pos_ = 0;
    bof_ = true;
    return active_ && (rows_ > 0 || fetchTo(0));
}

bool Query::next()
{
    if (eof()) return false;
    ++pos_;
    bof_ = false;
    return !eof();
}

bool Query::prior()
{
    if (!active_ || pos_ == 0) {
        bof_ = true;
        return false;
    }
    --pos_;
    bof_ = pos_ == 0;
    return true;
}

bool Query::last()
{
    if (!active_) return false;
    fetchAll();
    if (rows_ == 0) return false;
    pos_ = rows_ - 1;
    bof_ = false;
    return true;
}

bool Query::hasField(std::string_view name) const
{
    for (const auto& n : names_)
        if (equalsNoCase(n, name)) return true;
    return false;
}

const Query::Cell& Query::cell(std::string_view field) const
{
    if (!active_) throw StoreError("A consulta está fechada: não há campo " + std::string(field) + " para ler");
    size_t col = names_.size();
    for (size_t i = 0; i < names_.size(); ++i)
        if (equalsNoCase(names_[i], field)) { col = i; break; }
    if (col == names_.size()) throw StoreError("Campo '" + std::string(field) + "' não encontrado no resultado da consulta");
    if (!hasRow(pos_)) throw StoreError("A consulta não tem registro atual para ler o campo " + std::string(field));
    return cellOf(pos_, col);
}

const Query::Cell& Query::valueAt(int column) const
{
    if (!active_) throw StoreError("A consulta está fechada: não há coluna para ler");
    if (column < 0 || size_t(column) >= names_.size()) throw StoreError("Coluna " + std::to_string(column + 1) + " fora do resultado da consulta");
    if (!hasRow(pos_)) throw StoreError("A consulta não tem registro atual para ler");
    return cellOf(pos_, size_t(column));
}

const Query::Cell& Query::valueAt(int row, int column) const
{
    if (!active_) throw StoreError("A consulta está fechada: não há coluna para ler");
    if (column < 0 || size_t(column) >= names_.size()) throw StoreError("Coluna " + std::to_string(column + 1) + " fora do resultado da consulta");
    if (row < 0 || !hasRow(size_t(row))) throw StoreError("Linha " + std::to_string(row + 1) + " fora do resultado da consulta");
    return cellOf(size_t(row), size_t(column));
}

bool Query::moveTo(int row)
{
    if (!active_ || row < 0) return false;
    if (farRow(size_t(row)) && row != aside_) {
        // Far past the rows read (a list sorted by another column, say): the row is read when
        // a field of it is, or when reading stops, by itself.
        if (row >= recordCount()) return false;
    } else if (!(size_t(row) < rows_ || row == aside_ || fetchTo(row))) {
        return false;
    }
    pos_ = size_t(row);
    bof_ = row == 0;
    return true;
}

std::string Query::cellText(const Cell& v)
{
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
    if (auto* f = std::get_if<double>(&v)) return formatDouble(*f);
    return {};
}

std::string Query::asString(std::string_view field) const { return cellText(cell(field)); }

double Query::asFloat(std::string_view field) const
{
    const Cell& v = cell(field);
    if (auto* n = std::get_if<int64_t>(&v)) return double(*n);
    if (auto* f = std::get_if<double>(&v)) return *f;
    if (auto* s = std::get_if<std::string>(&v)) {
        double d;
        if (!parseDouble(*s, d)) throw StoreError("O valor '" + *s + "' do campo " + std::string(field) + " não é um número");
        return d;
    }
    return 0;
}

int64_t Query::asInteger(std::string_view field) const
{
    const Cell& v = cell(field);
    if (auto* n = std::get_if<int64_t>(&v)) return *n;
    if (auto* f = std::get_if<double>(&v)) return std::llround(*f);
    if (auto* s = std::get_if<std::string>(&v)) {
        double d = 0;
        std::string decimal;
        const Parsed r = parseNumberText(*s, d, &decimal);
        if (r == Parsed::Invalid) throw StoreError("O valor '" + *s + "' do campo " + std::string(field) + " não é um número");
        int64_t i = 0;
        auto [p, ec] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), i);
        if (r == Parsed::Ok && ec == std::errc() && p == decimal.data() + decimal.size()) return i;
        return std::llround(d);
    }
    return 0;
}

Date Query::asDate(std::string_view field) const
{
    const Cell& v = cell(field);
    if (std::holds_alternative<std::monostate>(v)) return {};
    const auto* s = std::get_if<std::string>(&v);
    if (!s) throw StoreError("O campo " + std::string(field) + " não é uma data");
    std::string_view t = trimBoth(*s);
    if (t.size() > 10 && t[10] == ' ') t = t.substr(0, 10);   // a date with its time
    Date d;
    if (t.size() == 8 || parseDateText(t, d) == Parsed::Invalid)
        throw StoreError("O valor '" + *s + "' do campo " + std::string(field) + " não é uma data");
    return d;
}

bool Query::isBlank(std::string_view field) const
{
    const Cell& v = cell(field);
    if (std::holds_alternative<std::monostate>(v)) return true;
    if (auto* s = std::get_if<std::string>(&v)) return s->empty();
    return false;
}

std::optional<std::string> firstValue(Query& query, std::string_view sql, std::string_view field,
                                      const std::vector<std::string>& values)
{
    query.close();
    query.setText(sql);
    for (size_t i = 0; i < values.size(); ++i) query.bindText(int(i) + 1, values[i]);
    query.open();
    if (query.recordCount() == 0) return std::nullopt;
    return query.asString(field);
}

std::optional<std::string> firstValue(Connection& connection, std::string_view sql, std::string_view field,
                                      const std::vector<std::string>& values)
{
    Query q(connection);
    return firstValue(q, sql, field, values);
}

} // namespace korvan::store::sql
