// CdxTag: descent to a leaf, insert and erase with splits and merges, exact look-ups and walks.
#include "store/cdx.h"

#include <algorithm>
#include <cstring>

#include "store/cdx_pages.h"
#include "store/error.h"
#include "store/key_encoding.h"

namespace korvan::store {

using namespace cdx_detail;

// ---- CdxTag: descent, insert, erase ---------------------------------------------------------

void CdxTag::setKeyType(char type)
{
    info_.keyType = type;
    // Keys of different types pad with different bytes, and the pad changes how leaves are
    // compressed.
    uint8_t pad = keyPadByte(type);
    if (pad != pad_) {
        pad_ = pad;
        // Pages decoded with the other pad byte are wrong: start afresh.
        if (file_->dirty_.empty()) {
            file_->cache_.clear();
            ++file_->epoch_;
        }
    }
}

Node* CdxTag::load(uint32_t offset) { return file_->node(offset, *this); }

void CdxTag::setRoot(uint32_t offset)
{
    // Only flags are set here: the new root offset and the file's changed state are recorded for a
    // later write.
    root_ = offset;
    rootDirty_ = true;
    file_->changed_ = true;
}

// Each interior entry holds the largest entry of its child, as afterInsert and afterErase keep it.
// The first entry not below (key, recno) therefore names the only child that can hold it.
Node* CdxTag::descendFull(std::string_view key, uint32_t recno, std::vector<Step>* path)
{
    const auto* k = reinterpret_cast<const uint8_t*>(key.data());
    Node* n = load(root_);
    for (int depth = 0; !n->leaf(); ++depth) {
        // More than 32 levels or an empty interior page can only come from a damaged file.
        if (depth > 32 || n->n() == 0)
            file_->corrupt("árvore da tag " + info_.name + " inválida");
        size_t i = lowerBoundFull(*n, k, recno);
        // A pair above every entry goes to the last child, where it would be appended.
        if (i == n->n())
            i = n->n() - 1;
        // The (node, index) steps let insert and erase fix parent entries and split or merge on
        // the way back up.
        if (path)
            path->push_back({n, i});
        n = load(n->children[i]);
    }
    return n;
}

bool CdxTag::fits(const Node& n) const
{
    if (n.leaf())
        return leafBytes(n.keys.data(), n.recnos.data(), 0, n.n(), n.keyLen, pad_) <= kLeafSpace;
    return int(n.n()) <= interiorCapacity(n.keyLen);
}

bool CdxTag::underfull(const Node& n) const
{
    // Below a third of the space, afterErase tries to merge the node with a sibling.
    if (n.leaf())
        return leafBytes(n.keys.data(), n.recnos.data(), 0, n.n(), n.keyLen, pad_) < kLeafSpace / 3;
    return int(n.n()) < interiorCapacity(n.keyLen) / 3;
}

size_t CdxTag::chooseSplit(const Node& n, bool atEnd) const
{
    const size_t count = n.n();
    if (!n.leaf()) {
        // For an interior node, appends at the end keep the left node full and move one entry. The
        // clamp keeps both halves non-empty, so count must be at least 2.
        size_t s = atEnd ? count - 1 : count / 2;
        return std::clamp<size_t>(s, 1, count - 1);
    }
    auto ok = [&](size_t s) {
        return leafBytes(n.keys.data(), n.recnos.data(), 0, s, n.keyLen, pad_) <= kLeafSpace &&
               leafBytes(n.keys.data(), n.recnos.data(), s, count, n.keyLen, pad_) <= kLeafSpace;
    };
    // When inserting at the end, the left leaf stays packed and only the new last entry moves to
    // the new page.
    if (atEnd && ok(count - 1))
        return count - 1;
    // Even split by bytes, then the nearest split point where both halves fit.
    int total = leafBytes(n.keys.data(), n.recnos.data(), 0, count, n.keyLen, pad_);
    // The right half's first entry loses its shared prefix, so the two halves together can need
    // more bytes than the whole. The outward search from the byte midpoint handles that.
    size_t s = 1;
    while (s < count - 1 && leafBytes(n.keys.data(), n.recnos.data(), 0, s, n.keyLen, pad_) < total / 2)
        ++s;
    for (size_t d = 0; d < count; ++d) {
        if (s >= d && s - d >= 1 && ok(s - d))
            return s - d;
        if (s + d <= count - 1 && ok(s + d))
            return s + d;
    }
    // Reached only when no split point lets both halves fit.
    file_->corrupt("folha da tag " + info_.name + " não pode ser dividida");
}

bool CdxTag::insert(std::string_view key, uint32_t recno)
{
    if (int(key.size()) != info_.keyLength)
        throw StoreError("Chave de tamanho errado para a tag " + info_.name);
    CdxFile::WriteLock w(*file_);
    std::vector<Step> path;
    Node* leaf = descendFull(key, recno, &path);
    const auto* k = reinterpret_cast<const uint8_t*>(key.data());
    size_t i = lowerBoundFull(*leaf, k, recno);
    // The same key and record number already present leave the tree unchanged and return false.
    // The write lock is still committed.
    if (i < leaf->n() && leaf->entryIs(i, k, recno)) {
        w.commit();
        return false;
    }
    leaf->insertAt(i, k, recno, 0);
    file_->markDirty(leaf);
    // atEnd is true only for an entry appended as the last of the rightmost leaf, which is the
    // case where chooseSplit keeps the left leaf full.
    afterInsert(path, leaf, i + 1 == leaf->n() && leaf->right == kNone);
    w.commit();
    return true;
}

void CdxTag::afterInsert(std::vector<Step>& path, Node* node, bool atEnd)
{
    for (;;) {
        if (fits(*node)) {
            // The node's largest entry may have changed: carry it up while it is the last.
            while (!path.empty()) {
                // A parent entry that already matches stops the climb, because nothing above it
                // can have changed.
                auto [parent, idx] = path.back();
                path.pop_back();
                size_t last = node->n() - 1;
                if (parent->entryIs(idx, node->key(last), node->recnos[last]))
                    return;
                parent->setEntry(idx, node->key(last), node->recnos[last]);
                file_->markDirty(parent);
                node = parent;
            }
            return;
        }
        size_t split = chooseSplit(*node, atEnd);
        // The new right sibling inherits the leaf flag but never the root flag.
        Node* right = file_->allocNode(*this, uint16_t(node->attr & ~kRoot));
        node->moveTail(split, *right);
        // The new page is linked between node and its old right neighbour, keeping the sibling
        // chain that forEach walks.
        right->right = node->right;
        right->left = node->offset;
        if (node->right != kNone) {
            Node* after = load(node->right);
            after->left = right->offset;
            file_->markDirty(after);
        }
        node->right = right->offset;
        file_->markDirty(node);
        if (path.empty()) {
            // Splitting the root adds a level: the new root holds one entry per half, each being
            // that half's largest entry.
            Node* root = file_->allocNode(*this, kRoot);
            node->attr = uint16_t(node->attr & ~kRoot);
            right->attr = uint16_t(right->attr & ~kRoot);
            root->insertAt(0, node->key(node->n() - 1), node->recnos.back(), node->offset);
            root->insertAt(1, right->key(right->n() - 1), right->recnos.back(), right->offset);
            setRoot(root->offset);
            return;
        }
        auto [parent, idx] = path.back();
        path.pop_back();
        // The left half's largest entry shrank, so its parent entry is reset and the right half's
        // entry is inserted just after it.
        parent->setEntry(idx, node->key(node->n() - 1), node->recnos.back());
        parent->insertAt(idx + 1, right->key(right->n() - 1), right->recnos.back(), right->offset);
        file_->markDirty(parent);
        // The parent counts as at its end when the new entry is its last and it has no right
        // sibling.
        atEnd = idx + 2 == parent->n() && parent->right == kNone;
        node = parent;
    }
}

bool CdxTag::erase(std::string_view key, uint32_t recno)
{
    // A key of the wrong length cannot be in the tag, so false is returned without taking the
    // lock.
    if (int(key.size()) != info_.keyLength)
        return false;
    CdxFile::WriteLock w(*file_);
    std::vector<Step> path;
    const auto* k = reinterpret_cast<const uint8_t*>(key.data());
    Node* leaf = descendFull(key, recno, &path);
    size_t i = lowerBoundFull(*leaf, k, recno);
    if (i == leaf->n() || !leaf->entryIs(i, k, recno)) {
        w.commit();
        return false;
    }
    leaf->eraseAt(i);
    file_->markDirty(leaf);
    // The entry after the removed one now shares fewer leading bytes with its new neighbour, so
    // the leaf can need more room than before: a full leaf then splits as on an insert.
    if (fits(*leaf))
        afterErase(path, leaf);
    else
        afterInsert(path, leaf, false);
    w.commit();
    return true;
}

void CdxTag::unlink(Node* node)
{
    if (node->left != kNone) {
        Node* l = load(node->left);
        l->right = node->right;
        file_->markDirty(l);
    }
    if (node->right != kNone) {
        Node* r = load(node->right);
        r->left = node->left;
        file_->markDirty(r);
    }
}

void CdxTag::tryMerge(Node* parent, size_t idx, Node* node)
{
    // For leaves the pair is joined in a temporary node, so the prefix shared across the seam is
    // counted as it would be encoded.
    auto combinedFits = [&](const Node& a, const Node& b) {
        if (!a.leaf())
            return int(a.n() + b.n()) <= interiorCapacity(a.keyLen);
        Node tmp;
        tmp.keyLen = a.keyLen;
        tmp.attr = kLeaf;
        tmp.keys = a.keys;
        tmp.keys.insert(tmp.keys.end(), b.keys.begin(), b.keys.end());
        tmp.recnos = a.recnos;
        tmp.recnos.insert(tmp.recnos.end(), b.recnos.begin(), b.recnos.end());
        return fits(tmp);
    };
    // The left sibling is tried first and the right sibling second. Both come from the same
    // parent, so merges never cross parents.
    if (idx > 0) {
        Node* left = load(parent->children[idx - 1]);
        if (combinedFits(*left, *node)) {
            // The survivor is always the left page of the pair. Its parent entry takes the new
            // largest entry, and the emptied right page is unlinked, freed and dropped from the
            // parent.
            node->moveTail(0, *left);
            parent->setEntry(idx - 1, left->key(left->n() - 1), left->recnos.back());
            unlink(node);
            file_->markDirty(left);
            file_->freePage(node->offset);
            parent->eraseAt(idx);
            file_->markDirty(parent);
            return;
        }
    }
    if (idx + 1 < parent->n()) {
        Node* right = load(parent->children[idx + 1]);
        if (combinedFits(*node, *right)) {
            right->moveTail(0, *node);
            parent->setEntry(idx, node->key(node->n() - 1), node->recnos.back());
            unlink(right);
            file_->markDirty(node);
            file_->freePage(right->offset);
            parent->eraseAt(idx + 1);
            file_->markDirty(parent);
        }
    }
}

void CdxTag::afterErase(std::vector<Step>& path, Node* node)
{
    while (!path.empty()) {
        auto [parent, idx] = path.back();
        path.pop_back();
        // An emptied node leaves its parent, which can in turn become empty or underfull on the
        // next pass up.
        if (node->n() == 0) {
            unlink(node);
            file_->freePage(node->offset);
            parent->eraseAt(idx);
            file_->markDirty(parent);
        } else {
            size_t last = node->n() - 1;
            // After removing the last entry, the node's largest entry is smaller, so the parent
            // entry is brought down to match.
            if (!parent->entryIs(idx, node->key(last), node->recnos[last])) {
                parent->setEntry(idx, node->key(last), node->recnos[last]);
                file_->markDirty(parent);
            }
            if (underfull(*node))
                tryMerge(parent, idx, node);
        }
        node = parent;
    }
    // `node` is the root: an interior root with one child hands the root to it.
    while (!node->leaf() && node->n() == 1) {
        Node* child = load(node->children[0]);
        child->attr = uint16_t(child->attr | kRoot);
        child->left = child->right = kNone;
        file_->markDirty(child);
        setRoot(child->offset);
        file_->freePage(node->offset);
        node = child;
    }
    // An interior root left with no entries turns into an empty leaf root.
    if (!node->leaf() && node->n() == 0) {
        node->attr = kRoot | kLeaf;
        node->clear();
        file_->markDirty(node);
    }
}

uint32_t CdxTag::firstRecnoOf(std::string_view key)
{
    CdxFile::ReadLock r(*file_);
    if (int(key.size()) != info_.keyLength)
        return 0;
    // Searching for (key, 0) lands on the first entry with that key, because no record number
    // sorts below 0.
    Node* leaf = descendFull(key, 0, nullptr);
    const auto* k = reinterpret_cast<const uint8_t*>(key.data());
    size_t i = lowerBoundFull(*leaf, k, 0);
    // Past the end of this leaf, the first candidate is the right sibling's first entry.
    if (i == leaf->n()) {
        if (leaf->right == kNone)
            return 0;
        leaf = load(leaf->right);
        i = 0;
        if (leaf->n() == 0)
            return 0;
    }
    // A return of 0 means no entry has this key.
    return std::memcmp(leaf->key(i), k, size_t(info_.keyLength)) == 0 ? leaf->recnos[i] : 0;
}

bool CdxTag::contains(std::string_view key, uint32_t recno)
{
    CdxFile::ReadLock r(*file_);
    if (int(key.size()) != info_.keyLength)
        return false;
    Node* leaf = descendFull(key, recno, nullptr);
    const auto* k = reinterpret_cast<const uint8_t*>(key.data());
    size_t i = lowerBoundFull(*leaf, k, recno);
    // Both the key and the record number have to match.
    return i < leaf->n() && leaf->entryIs(i, k, recno);
}

Node* CdxTag::edgeLeaf(bool last)
{
    Node* n = load(root_);
    for (int depth = 0; !n->leaf(); ++depth) {
        // The same depth and empty-node checks as descendFull protect against a damaged tree.
        if (depth > 32 || n->n() == 0)
            file_->corrupt("árvore da tag " + info_.name + " inválida");
        n = load(last ? n->children.back() : n->children.front());
    }
    return n;
}

void CdxTag::forEach(bool tagOrder, const std::function<bool(std::string_view, uint32_t)>& f)
{
    CdxFile::ReadLock r(*file_);
    // A descending tag walked in tag order starts at the rightmost leaf, follows left links, and
    // reads each leaf from its end.
    bool backwards = tagOrder && info_.descending;
    Node* leaf = edgeLeaf(backwards);
    // No chain can hold more leaves than the file has pages, so exceeding that bound means a loop.
    size_t guard = file_->fileEnd_ / kPage + 1;
    const int kl = info_.keyLength;
    for (;;) {
        if (guard-- == 0)
            file_->corrupt("ciclo entre as folhas da tag " + info_.name);
        if (!leaf->leaf())
            file_->corrupt("página " + std::to_string(leaf->offset) + " não é folha");
        size_t n = leaf->n();
        for (size_t j = 0; j < n; ++j) {
            size_t i = backwards ? n - 1 - j : j;
            // A false return from f ends the walk early.
            if (!f(std::string_view(reinterpret_cast<const char*>(leaf->key(i)), size_t(kl)), leaf->recnos[i]))
                return;
        }
        uint32_t next = backwards ? leaf->left : leaf->right;
        if (next == kNone)
            return;
        Node* after = load(next);
        if (n > 0 && after->n() > 0) {
            const size_t last = backwards ? 0 : n - 1, first = backwards ? after->n() - 1 : 0;
            // The next leaf's first visited entry must lie strictly beyond the previous leaf's
            // last in walk order. Anything else means the chain loops back or is out of order.
            int c = compareEntry(after->key(first), after->recnos[first], leaf->key(last), leaf->recnos[last], kl);
            if (backwards ? c >= 0 : c <= 0)
                file_->corrupt("ciclo entre as folhas da tag " + info_.name);
        }
        leaf = after;
    }
}

uint32_t CdxTag::count()
{
    uint32_t c = 0;
    // Visits every entry, so the cost grows with the size of the tag.
    forEach(false, [&](std::string_view, uint32_t) {
        ++c;
        return true;
    });
    return c;
}

void CdxTag::collectPages(std::vector<uint32_t>& pages)
{
    // Pages are collected breadth-first, one level at a time, starting from the root. No lock is
    // taken here.
    std::vector<uint32_t> level{root_};
    // Visiting more pages than the file holds means a child pointer forms a cycle.
    size_t guard = file_->fileEnd_ / kPage + 1;
    while (!level.empty()) {
        std::vector<uint32_t> next;
        for (uint32_t off : level) {
            if (guard-- == 0)
                file_->corrupt("árvore da tag " + info_.name + " com ciclo");
            Node* n = load(off);
            pages.push_back(off);
            if (!n->leaf())
                next.insert(next.end(), n->children.begin(), n->children.end());
        }
        level.swap(next);
    }
}

void CdxTag::forEachLeaf(const std::function<void(uint32_t offset, size_t entries, int entryBytes)>& f)
{
    CdxFile::ReadLock lock(*file_);
    std::vector<uint32_t> pages;
    collectPages(pages);
    for (uint32_t off : pages) {
        const Node* n = load(off);
        // Reports each leaf with its entry count and the bytes per entry it was read with.
        if (n->leaf())
            f(off, n->n(), n->entryBytes);
    }
}

} // namespace korvan::store
