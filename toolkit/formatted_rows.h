#pragma once
// FormattedRows: any row source with some of its columns shown in the Brazilian notation of values
// (br_format.h): money "R$ 2.490,00", unit values and quantities "1.234,50", percentages
// "18,00%", dates "05/03/2024". The texts the grid shows, filters and searches by are the
// formatted ones; the values behind them (what the source gives) are what the grid sorts and
// exports by, so those columns are formatted columns of the grid (grid_source.h). Every other
// column, the count, reading on demand and the cursor are the source's own.
//
//     auto rows = std::make_unique<FormattedRows>(std::make_unique<QueryRows>(query),
//                                                 ColumnFormats{{"VENDANORM", DisplayFormat::money()},
//                                                               {"SALATUAL", DisplayFormat::quantity(3)}});
//     grid->setSource(std::move(rows));
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/br_format.h"
#include "toolkit/grid_source.h"

namespace korvan::toolkit {

// Display formats by column name (without regard to case); a name the source lacks is ignored.
using ColumnFormats = std::vector<std::pair<std::string, DisplayFormat>>;

class FormattedRows : public RowSource {
public:
    FormattedRows(std::unique_ptr<RowSource> source, const ColumnFormats& formats);

    RowSource& source() const { return *source_; }
    // The format of a column (plain when none was given).
    const DisplayFormat& format(int column) const { return formats_.at(size_t(column)); }

    int columnCount() const override { return source_->columnCount(); }
    const std::string& columnName(int column) const override { return source_->columnName(column); }
    bool numericColumn(int column) const override;
    ValueType valueType(int column) const override;
    std::string valueFormat(int column) const override;
    bool formattedColumn(int column) const override;

    void rewind() override { source_->rewind(); }
    bool readRow(const std::vector<int>& columns, std::vector<std::string>& out) override;
    void readValues(const std::vector<int>& columns, std::vector<std::string>& out) override;
    void setCurrent(int row) override { source_->setCurrent(row); }

    int rowsKnown() const override { return source_->rowsKnown(); }
    void readAt(int row, const std::vector<int>& columns, std::vector<std::string>& out) override;
    void readValuesAt(int row, const std::vector<int>& columns, std::vector<std::string>& out) override;
    ValueType valueTypeOfAll(int column) override;
    bool readColumn(int column, std::vector<std::string>& out) override;
    bool readColumns(const std::vector<int>& columns,
                     const std::function<void(const std::vector<std::string_view>&)>& row) override;
    int rowsAtHand() const override { return source_->rowsAtHand(); }
    bool rowsByPosition() const override { return source_->rowsByPosition(); }

private:
    bool formats(int column) const { return column >= 0 && size_t(column) < formats_.size() && formats_[size_t(column)].kind != DisplayFormat::Plain; }
    void formatInPlace(const std::vector<int>& columns, std::vector<std::string>& texts) const;

    std::unique_ptr<RowSource> source_;
    std::vector<DisplayFormat> formats_;            // by column
    std::vector<std::string> lastValues_;           // the values of the row readRow read last
    std::vector<int> lastColumns_;                  // ... of these columns
    // A formatted column read whole (readColumn): its values kept for readValuesAt.
    std::vector<std::vector<std::string>> wholeValues_;   // by column; empty when not read
};

} // namespace korvan::toolkit
