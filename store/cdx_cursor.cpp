// CdxCursor: positions in a tag's order, moves, and the soft seek.
#include "store/cdx.h"

#include <algorithm>
#include <cstring>

#include "store/cdx_pages.h"

namespace korvan::store {

using namespace cdx_detail;

// ---- CdxCursor ------------------------------------------------------------------------------

bool CdxCursor::settle(Node* leaf, size_t index)
{
    CdxFile& f = *tag_->file_;
    size_t guard = f.fileEnd_ / kPage + 1;
    // Empty leaves exist only as an empty root; skip them anyway.
    while (index >= leaf->n()) {
        if (leaf->right == kNone || guard-- == 0) {
            valid_ = false;
            return false;
        }
        leaf = tag_->load(leaf->right);
        index = 0;
    }
    valid_ = true;
    leaf_ = leaf->offset;
    index_ = index;
    epoch_ = f.epoch_;
    key_.assign(reinterpret_cast<const char*>(leaf->key(index)), size_t(leaf->keyLen));
    recno_ = leaf->recnos[index];
    return true;
}

bool CdxCursor::relocate()
{
    Node* leaf = tag_->descendFull(key_, recno_, nullptr);
    const auto* k = reinterpret_cast<const uint8_t*>(key_.data());
    size_t i = lowerBoundFull(*leaf, k, recno_);
    bool same = i < leaf->n() && leaf->entryIs(i, k, recno_);
    std::string oldKey = key_;
    uint32_t oldRec = recno_;
    if (!settle(leaf, i)) {
        // Past the end: remember where we were so prior() can come back.
        key_ = oldKey;
        recno_ = oldRec;
        return false;
    }
    return same;
}

bool CdxCursor::step(bool forward)
{
    CdxFile& f = *tag_->file_;
    if (!valid_)
        return false;
    if (epoch_ != f.epoch_) {
        bool same = relocate();
        if (!valid_) {
            if (forward)
                return false;
            // Everything from our key on is gone: the last entry is the one before.
            Node* leaf = tag_->edgeLeaf(true);
            if (leaf->n() == 0)
                return false;
            return settle(leaf, leaf->n() - 1);
        }
        if (!same) {
            // Resting on the first entry after the old one.
            if (forward)
                return true;
        }
    }
    Node* leaf = tag_->load(leaf_);
    const auto* k = reinterpret_cast<const uint8_t*>(key_.data());
    const int kl = tag_->info_.keyLength;
    if (forward) {
        if (index_ + 1 < leaf->n())
            return settle(leaf, index_ + 1);
        if (leaf->right == kNone) {
            valid_ = false;
            return false;
        }
        // Entries are unique and ordered, so a link that does not lead further is a cycle.
        Node* next = tag_->load(leaf->right);
        if (next->n() > 0 && compareEntry(next->key(0), next->recnos[0], k, recno_, kl) <= 0)
            f.corrupt("ciclo entre as folhas da tag " + tag_->info_.name);
        return settle(next, 0);
    }
    if (index_ > 0)
        return settle(leaf, index_ - 1);
    size_t guard = f.fileEnd_ / kPage + 1;
    while (leaf->left != kNone && guard-- > 0) {
        leaf = tag_->load(leaf->left);
        if (leaf->n() > 0) {
            if (compareEntry(leaf->key(leaf->n() - 1), leaf->recnos.back(), k, recno_, kl) >= 0)
                f.corrupt("ciclo entre as folhas da tag " + tag_->info_.name);
            return settle(leaf, leaf->n() - 1);
        }
    }
    valid_ = false;
    return false;
}

bool CdxCursor::first()
{
    CdxFile::ReadLock r(*tag_->file_);
    bool desc = tag_->info_.descending;
    Node* leaf = tag_->edgeLeaf(desc);
    if (leaf->n() == 0) {
        valid_ = false;
        return false;
    }
    return settle(leaf, desc ? leaf->n() - 1 : 0);
}

bool CdxCursor::last()
{
    CdxFile::ReadLock r(*tag_->file_);
    bool desc = tag_->info_.descending;
    Node* leaf = tag_->edgeLeaf(!desc);
    if (leaf->n() == 0) {
        valid_ = false;
        return false;
    }
    return settle(leaf, desc ? 0 : leaf->n() - 1);
}

bool CdxCursor::next()
{
    CdxFile::ReadLock r(*tag_->file_);
    return step(!tag_->info_.descending);
}

bool CdxCursor::prior()
{
    CdxFile::ReadLock r(*tag_->file_);
    return step(tag_->info_.descending);
}

bool CdxCursor::seek(std::string_view probe)
{
    CdxFile::ReadLock r(*tag_->file_);
    const size_t m = std::min(probe.size(), size_t(tag_->info_.keyLength));
    const auto* p = reinterpret_cast<const uint8_t*>(probe.data());
    const bool desc = tag_->info_.descending;
    // Ascending: the first entry whose prefix >= probe. Descending (walked backwards): the last
    // entry whose prefix <= probe, found as the one before the first entry whose prefix > probe.
    Node* n = tag_->load(tag_->root_);
    bool beyond = false;   // every entry is below the bound
    for (int depth = 0; !n->leaf(); ++depth) {
        if (depth > 32 || n->n() == 0)
            tag_->file_->corrupt("árvore da tag " + tag_->info_.name + " inválida");
        size_t i = boundPrefix(*n, p, m, desc);
        if (i == n->n()) {
            beyond = true;
            break;
        }
        n = tag_->load(n->children[i]);
    }
    if (!desc) {
        if (beyond || !settle(n, boundPrefix(*n, p, m, false)))
            return valid_ = false;
    } else {
        if (beyond) {
            Node* leaf = tag_->edgeLeaf(true);
            if (leaf->n() == 0)
                return valid_ = false;
            settle(leaf, leaf->n() - 1);
        } else {
            size_t i = boundPrefix(*n, p, m, true);
            if (i < n->n())
                settle(n, i);
            else if (!settle(n, i))
                return valid_ = false;
            if (!step(false))
                return false;
        }
    }
    return valid_ && std::memcmp(key_.data(), p, m) == 0;
}

} // namespace korvan::store
