#pragma once
// xBase expressions over the raw records of one table: index keys, FOR conditions and filters.
//
// Field names (without regard to case, an "ALIAS->" in front is ignored), text literals in '..',
// ".." or [..], numbers, dates {^yyyy-mm-dd} / {dd/mm/yyyy} / {}, logicals .T. .F.; "+" and "-" on
// texts (the "-" form moves the left side's trailing blanks to the end), arithmetic on numbers and
// dates; comparisons = == <> # != < > <= >= $ with the xBase rule that "=" compares over the
// length of the right side; .AND. .OR. .NOT. (also AND, OR, NOT and !); and the functions UPPER,
// LOWER, SUBSTR, LEFT, RIGHT, STR, STRZERO, DTOS, DTOC, CTOD, VAL, TRIM, RTRIM, LTRIM, ALLTRIM, PADL,
// PADR, IIF, EMPTY, YEAR, MONTH, DAY, CDOW, CMONTH, LEN, DESCEND, TRANSFORM (the pictures @! @E @Z
// @R and 9 # A X N ! masks), DELETED and RECNO. UPPER and LOWER change the ASCII letters only, as
// the ERP's engine does. Fields read through the field codec: a blank or unreadable value is the
// type's empty value. An unknown function is an ExprError, so nothing is written under it.
//
// Character values are bytes in the table's code page.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/dbf_file.h"
#include "store/error.h"
#include "store/value.h"

namespace korvan::store {

// An expression that cannot be compiled: unknown function or field, syntax, or types that do not
// match. The message names the culprit.
class ExprError : public StoreError {
public:
    using StoreError::StoreError;
};

namespace expr_detail { struct Node; }

class Expression {
public:
    // Compiles `text` for records of `schema` (field positions are taken now; the schema need not
    // outlive the expression). Throws ExprError.
    Expression(std::string_view text, const TableSchema& schema);
    ~Expression();
    Expression(Expression&&) noexcept;
    Expression& operator=(Expression&&) noexcept;
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;

    const std::string& text() const { return text_; }
    // 'C', 'N', 'D' or 'L'.
    char type() const;
    // The most bytes a character result can have (the key length of a tag on it); 8 for numbers
    // and dates, 1 for logicals.
    int width() const;

    // Evaluates on `record` (the raw record, deletion flag first) numbered `recno`. Not reentrant:
    // the expression keeps scratch space between calls.
    Value evaluate(const uint8_t* record, uint32_t recno) const;
    // For logical expressions (FOR conditions, filters); throws ExprError for other types.
    bool isTrue(const uint8_t* record, uint32_t recno) const;
    // Appends the index key of the record: character results padded with blanks or cut to
    // `keyLength`, the others in their 8-byte or 1-byte key form.
    void appendKey(const uint8_t* record, uint32_t recno, int keyLength, std::string& out) const;

    // The field positions when the expression is exactly field names joined with '+' (in that
    // order; one field alone counts), else empty: the one test of "a key of plain fields" that
    // the index planner (index_plan.h) makes.
    const std::vector<int>& joinedFields() const { return joined_; }

private:
    std::string text_;
    std::unique_ptr<expr_detail::Node> root_;
    std::vector<int> joined_;
    bool plainChars_ = false;   // joined_ are all character fields: keys are their bytes
};

} // namespace korvan::store
