#pragma once
// The hive text format: one UTF-8 text file per hive.
//
// Lines starting with "#" or ";" are comments. Every key, every level of its
// path included, has a header line "[Software\Vendor\Product]" (the hive's
// root is "[]"), followed by one line per value:
//   "Name"=sz:"text"          REG_SZ (stored without its terminating zero)
//   "Name"=expand_sz:"text"   REG_EXPAND_SZ
//   "Name"=dword:0000002a     REG_DWORD, hexadecimal
//   "Name"=hex:01,02,ff       REG_BINARY
//   "Name"=hex(11):...        any other type (decimal type number), raw bytes
//   @=...                     the key's default (unnamed) value
// Inside quotes \\ \" \n \r \t and \xHH stand for the characters they escape.
// Keys and values are matched without regard to case and keep the spelling
// they were first written with.
//
// Pure functions on text and values: no files, no locks, no environment.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/api/registry.h"

namespace platform::registry {

struct Value {
    std::u16string name;  // "" is the key's default value
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::u16string path;  // "" is the hive's root
    std::vector<Value> values;
};

struct Hive {
    std::vector<Key> keys;
};

// Reads a hive from its text. Never fails: lines it cannot read are skipped,
// and the hive's root is always there.
Hive ParseHive(std::string_view text);
// The text of a hive; ParseHive of it gives the same keys and values back.
std::string WriteHive(const Hive& hive);

Key* FindKey(Hive& hive, std::u16string_view path);
Value* FindValue(Key& key, std::u16string_view name);
// Adds every missing level of `path`; returns the key and whether it was new.
// Existing levels keep their spelling.
std::pair<Key*, bool> AddKey(Hive& hive, std::u16string_view path);

// Joins a sub key path to a key's path, dropping empty levels ("A\\B\" = "A\B").
// Null when a level holds a control character, which the text form cannot keep.
std::optional<std::u16string> JoinPath(std::u16string_view base, std::u16string_view subKey);

// REG_SZ and REG_EXPAND_SZ, kept as text.
bool IsStringType(DWORD type);
// String data: the text's UTF-16LE bytes and a terminating zero.
std::vector<BYTE> TextBytes(std::u16string_view text);
// The text of string data: up to its first zero unit (an odd last byte is dropped).
std::u16string BytesText(const BYTE* data, size_t size);

}  // namespace platform::registry
