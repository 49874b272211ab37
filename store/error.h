#pragma once
// Errors of the table store. Messages are Portuguese, for the user, and name the table and the
// field involved; the program shows them after its own fixed text.
#include <stdexcept>
#include <string>

namespace korvan::store {

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A record or the table is held by another process and could not be locked without waiting.
class LockError : public StoreError {
public:
    using StoreError::StoreError;
};

// An index file whose pages contradict themselves (a page linked back into its own walk, a page past
// the end, a key no expression can give): reading on would give wrong answers; it must be rebuilt.
class DamagedIndexError : public StoreError {
public:
    using StoreError::StoreError;
};

// The system's error `err` (an errno value) said in Portuguese, for the messages above; an error
// without a translation keeps the system's text after its number.
std::string systemErrorText(int err);

} // namespace korvan::store
