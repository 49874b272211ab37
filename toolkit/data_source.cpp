/*
 * Each move, edit, post or cancel on the table ends in recordChanged(), which first calls
 * notifyState() so that links hear of a switch between browsing and editing before the record
 * change, then tells every link and emits dataChanged(). DataLink::setDataSource keeps links_ in
 * step with each link's source_ pointer, and whichever side is destroyed first clears the other.
 * Loops over links_ run on a copy, so a link that detaches itself from a callback does not disturb
 * the loop.
 */
#include "toolkit/data_source.h"

#include <algorithm>

#include "store/table.h"

namespace korvan::toolkit {

// Detaching here keeps the source from ever calling a destroyed link.
DataLink::~DataLink() { setDataSource(nullptr); }

void DataLink::setDataSource(DataSource* source)
{
    // Setting the same source again returns here, so a link is never listed twice.
    if (source == source_)
        return;
    if (source_) {
        auto& links = source_->links_;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
    }
    source_ = source;
    if (source_)
        source_->links_.push_back(this);
}

DataSource::DataSource(QObject* parent) : QObject(parent) {}

DataSource::~DataSource()
{
    // source_ is cleared before sourceDestroyed(), so a link that calls setDataSource from there
    // does not touch this dying source's list.
    const auto links = links_;
    for (DataLink* link : links) {
        link->source_ = nullptr;
        link->sourceDestroyed();
    }
}

void DataSource::setTable(store::Table* table)
{
    table_ = table;
    // The new state is recorded without being announced, so notifyState() inside recordChanged()
    // stays silent and only the signal below tells of it.
    wasEditing_ = editing();
    recordChanged();
    Q_EMIT stateChanged();
}

bool DataSource::canModify() const { return table_ && !table_->readOnly(); }

bool DataSource::editing() const { return table_ && table_->state() != store::Table::State::Browse; }

// A record number of zero or an end-of-table position both count as no record.
bool DataSource::hasRecord() const { return table_ && table_->recno() != 0 && !table_->eof(); }

bool DataSource::edit()
{
    if (autoEdit_ && canModify() && !editing() && hasRecord()) {
        table_->edit();
        recordChanged();   // the record is read again under its lock
    }
    return editing();
}

void DataSource::startEdit()
{
    if (table_ && !editing()) {
        table_->edit();
        recordChanged();
    }
}

void DataSource::append()
{
    if (!table_)
        return;
    table_->append();
    notifyState();
    recordChanged();
}

void DataSource::updateRecord()
{
    const auto links = links_;
    for (DataLink* link : links)
        link->updateData();
}

void DataSource::post()
{
    if (!editing())
        return;
    // An exception from a link's updateData() leaves before table_->post(), so the table stays
    // editing with the values written so far.
    updateRecord();
    table_->post();
    notifyState();
    recordChanged();
}

void DataSource::cancel()
{
    if (!table_)
        return;
    table_->cancel();
    notifyState();
    recordChanged();
}

// Each move announces the record even when it fails or there is no table, so links always re-read.
bool DataSource::first() { bool ok = table_ && table_->first(); recordChanged(); return ok; }
bool DataSource::last() { bool ok = table_ && table_->last(); recordChanged(); return ok; }
bool DataSource::next() { bool ok = table_ && table_->next(); recordChanged(); return ok; }
bool DataSource::prior() { bool ok = table_ && table_->prior(); recordChanged(); return ok; }

void DataSource::setFieldText(std::string_view field, std::string_view text)
{
    if (!table_)
        return;
    const int i = table_->fieldIndex(field);
    table_->setString(i, text);
    // Passing the field index lets links bound to other fields skip the update.
    recordChanged(i);
}

void DataSource::clearField(std::string_view field)
{
    if (!table_)
        return;
    const int i = table_->fieldIndex(field);
    table_->clear(i);
    recordChanged(i);
}

void DataSource::recordChanged(int field)
{
    notifyState();
    const auto links = links_;
    for (DataLink* link : links)
        link->recordChanged(field);
    Q_EMIT dataChanged();
}

void DataSource::notifyState()
{
    const bool now = editing();
    // Links and the signal hear only of a real change of state, not of every record change.
    if (now == wasEditing_)
        return;
    wasEditing_ = now;
    const auto links = links_;
    for (DataLink* link : links)
        link->stateChanged();
    Q_EMIT stateChanged();
}

} // namespace korvan::toolkit
