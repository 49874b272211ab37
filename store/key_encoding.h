#pragma once
// Index keys as the CDX format stores them, so that a plain byte comparison gives the tag order:
// character keys are the bytes in the table's code page, blank-padded or cut to the key length;
// numeric keys are the 8-byte big-endian double with the sign bit flipped (every byte inverted
// when negative); dates are the Julian day number in that same numeric form (the empty date is 0,
// first); logicals are 'T' or 'F'.
#include <cstdint>
#include <string>
#include <string_view>

#include "store/value.h"

namespace korvan::store {

// Longest key a CDX tag can hold.
constexpr int kCdxMaxKeyLength = 240;

// The byte that fills the end of a key and whose trailing run a compressed leaf leaves out:
// a blank for character keys, zero for the others.
inline uint8_t keyPadByte(char keyType) { return keyType == 'C' ? uint8_t(' ') : uint8_t(0); }

// Appends the 8-byte order-preserving form of `d` (negative zero is stored as zero).
void appendNumberKey(double d, std::string& out);
double decodeNumberKey(const uint8_t* p);

// Appends the key of `v` for a tag of `keyType` ('C', 'N', 'D', 'L') and `keyLength`. A Char value
// is padded with blanks or cut; a Number or Date gives its 8 bytes. Throws StoreError when the
// value's kind does not suit the key type.
void appendKey(const Value& v, char keyType, int keyLength, std::string& out);
std::string encodeKey(const Value& v, char keyType, int keyLength);

// The readable form of a stored key, for listings: C the bytes with trailing blanks removed,
// N the number, D "YYYYMMDD" ("" for the empty date), L "T"/"F".
std::string keyText(std::string_view key, char keyType);

// A number as xBase prints it in listings: the shortest text that reads back as the same double.
std::string numberText(double d);

} // namespace korvan::store
